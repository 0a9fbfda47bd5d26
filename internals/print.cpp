// print: the console line of each message, the name the console shows, and the popup bubble.
#include "internals/print.h"

#include <cstddef>
#include <cstring>
#include <mutex>

#include "core/kernel/atom.h"
#include "core/kernel/attr.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/class.h"
#include "core/kernel/globalsymbol.h"
#include "core/kernel/kernel_internal.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/kernel/sysstring.h"
#include "core/kernel/systhread.h"
#include "core/sched/qelem.h"
#include "core/shell/post.h"

namespace {

using nox_kernel_internal::as_method;

// Longest text posted, terminator excluded.
constexpr size_t kTextMax = POST_BUFSIZE - 1;

// p_popuptext is written by whichever thread sends the message and read by print_qfn on the main
// thread, so both sides take p_lock. The bubble view and the queue element exist only while
// `popup` is on.
struct t_print {
    t_object p_ob;
    t_atom p_name;            // a symbol or a number
    char p_popup;             // the attribute
    void *p_popupview;        // the bubble, made on demand
    char *p_popuptext;        // the last text posted while `popup` was on; guarded by p_lock
    t_qelem *p_qelem;         // shows the bubble on the main thread
    t_systhread_mutex p_lock; // guards p_popuptext between the sending and the main thread
};

t_noxclass *s_print_class = nullptr;
// g_hooks_lock guards g_hooks, which print_setpopuphooks may replace while bubbles run.
std::mutex g_hooks_lock;
t_print_popuphooks g_hooks = {};

// Returns a copy made under the lock, so callers invoke the hooks without holding it.
t_print_popuphooks hooks()
{
    std::lock_guard<std::mutex> g(g_hooks_lock);
    return g_hooks;
}

// The bubble: the box in the first view of its patcher, with the last text.
void print_qfn(void *arg)
{
    auto *x = static_cast<t_print *>(arg);
    // Does nothing when the user interface installed no show hook or no view was made. Without
    // those, `popup` on only stores the text.
    t_print_popuphooks h = hooks();
    if (!h.popup_show || !x->p_popupview)
        return;
    t_object *box = nullptr, *patcher = nullptr;
    object_obex_lookup(&x->p_ob, gensym("#B"), &box);
    object_obex_lookup(&x->p_ob, gensym("#P"), &patcher);
    if (!box || !patcher)
        return;
    auto *view = static_cast<t_object *>(object_attr_getobj(patcher, gensym("firstview")));
    if (!view)
        return;
    // The text is copied into a local buffer under the lock, so the show hook runs unlocked while
    // another thread may replace p_popuptext.
    char text[POST_BUFSIZE];
    systhread_mutex_lock(x->p_lock);
    strncpy_zero(text, x->p_popuptext ? x->p_popuptext : "", sizeof text);
    systhread_mutex_unlock(x->p_lock);
    h.popup_show(x->p_popupview, box, view, text);
}

// Posts the text and, with `popup` on, hands it to the bubble.
void print_emit(t_print *x, const char *text)
{
    // The console line is posted whether or not `popup` is on.
    object_post(x, "%s", text);
    if (!x->p_popup)
        return;
    size_t n = std::strlen(text);
    // The copy is allocated before taking the lock, and the old text is freed after releasing it.
    // If allocation fails, the bubble keeps its previous text and is not scheduled.
    char *copy = static_cast<char *>(sysmem_newptr(static_cast<t_ptr_size>(n + 1)));
    if (!copy)
        return;
    std::memcpy(copy, text, n + 1);
    systhread_mutex_lock(x->p_lock);
    char *old = x->p_popuptext;
    x->p_popuptext = copy;
    systhread_mutex_unlock(x->p_lock);
    if (old)
        sysmem_freeptr(old);
    // print_qfn runs later on the main thread and shows whatever text is current then, so rapid
    // messages may show only the last one.
    if (x->p_qelem)
        qelem_set(x->p_qelem);
}

void print_bang(t_print *x)
{
    print_emit(x, "bang");
}

void print_int(t_print *x, t_atom_long v)
{
    // 64 bytes hold any 64-bit integer in decimal: at most 19 digits plus a sign.
    char text[64];
    snprintf_zero(text, sizeof text, "%lld", static_cast<long long>(v));
    print_emit(x, text);
}

void print_float(t_print *x, double f)
{
    char text[POST_BUFSIZE];
    // "%f" always gives six decimals, so 0.5 posts "0.500000".
    snprintf_zero(text, sizeof text, "%f", f);
    print_emit(x, text);
}

// The atoms as text into text (room bytes, terminator included), symbols unquoted.
void atoms_text(long argc, t_atom *argv, char *text, long room)
{
    // Emptied first, so a list with no atoms posts an empty line.
    text[0] = '\0';
    if (room <= 1 || argc <= 0)
        return;
    atom_gettext(argc, argv, &room, &text, ATOM_GETTEXT_NOQUOTE);
}

void print_list(t_print *x, t_symbol *, long argc, t_atom *argv)
{
    char text[POST_BUFSIZE];
    atoms_text(argc, argv, text, sizeof text);
    print_emit(x, text);
}

// The selector, one blank, then the arguments; a selector of 2,047 characters or more alone, cut.
void print_anything(t_print *x, t_symbol *s, long argc, t_atom *argv)
{
    char text[POST_BUFSIZE];
    const char *sel = s ? s->name : "";
    size_t len = std::strlen(sel);
    // With "foo" and no arguments, len is 3 and text becomes "foo ". atoms_text then writes the
    // terminator at text + 4 with room POST_BUFSIZE - 4, so a trailing blank remains. At len =
    // kTextMax - 1 the room is 1, which still fits the terminator.
    if (len >= kTextMax) {
        std::memcpy(text, sel, kTextMax);
        text[kTextMax] = '\0';
    } else {
        std::memcpy(text, sel, len);
        text[len] = ' ';
        // What remains after the selector and its blank, terminator included.
        atoms_text(argc, argv, text + len + 1, static_cast<long>(POST_BUFSIZE - len - 1));
    }
    print_emit(x, text);
}

void print_dblclick(t_print *)
{
    post_show();
}

void print_assist(t_print *, void *, long kind, long, char *text)
{
    if (kind == 1 && text)
        strncpy_zero(text, " Anything to be Printed in Nox Window", ASSIST_STRING_MAXSIZE);
}

// The name the console shows: the symbol ("print" shows none) or a number's text.
t_symbol *print_postname(t_print *x)
{
    // A numeric name such as 3 is shown as its text "3".
    if (x->p_name.type == atomtype_sym) {
        t_symbol *s = x->p_name.value.w_sym;
        return (!s || s == gensym("print")) ? gensym("") : s;
    }
    return gensym(atom_string(&x->p_name));
}

void popup_off(t_print *x)
{
    t_print_popuphooks h = hooks();
    if (x->p_popupview && h.popup_free)
        h.popup_free(x->p_popupview);
    x->p_popupview = nullptr;
    if (x->p_qelem)
        qelem_free(x->p_qelem);
    x->p_qelem = nullptr;
}

t_noxerr print_attr_setpopup(t_print *x, void *, long argc, t_atom *argv)
{
    // Any nonzero integer means on; no arguments means off.
    char v = (argc > 0 && argv && atom_getlong(argv) != 0) ? 1 : 0;
    // An unchanged value returns early, so turning `popup` on twice never makes a second view or
    // queue element.
    if (v == x->p_popup)
        return NOX_ERR_NONE;
    if (v) {
        t_print_popuphooks h = hooks();
        // Without a popup_new hook the view stays null; the queue element is still made, and
        // print_qfn then returns early.
        if (!x->p_popupview && h.popup_new)
            x->p_popupview = h.popup_new();
        if (!x->p_qelem)
            x->p_qelem = qelem_new(x, print_qfn);
    } else {
        popup_off(x);
    }
    x->p_popup = v;
    return NOX_ERR_NONE;
}

void *print_new(t_symbol *, long argc, t_atom *argv)
{
    auto *x = static_cast<t_print *>(object_alloc(s_print_class));
    if (!x)
        return nullptr;
    if (systhread_mutex_new(&x->p_lock, 0) != 0) {
        object_free(x);
        return nullptr;
    }
    // argc is clamped to the short range that attr_args_offset and attr_args_process take.
    short ac = static_cast<short>(argc > 32767 ? 32767 : (argc < 0 ? 0 : argc));
    // The first argument names the object only if it comes before any attribute arguments.
    // Otherwise the name is "print", which print_postname shows as the empty symbol.
    if (attr_args_offset(ac, argv) >= 1 && argv[0].type != atomtype_none)
        x->p_name = argv[0];
    else
        atom_setsym(&x->p_name, gensym("print"));
    attr_args_process(x, ac, argv);
    return x;
}

void print_free(t_print *x)
{
    // The view and queue element go first, so the bubble is not shown from print_qfn after the
    // text is freed.
    popup_off(x);
    if (x->p_popuptext)
        sysmem_freeptr(x->p_popuptext);
    x->p_popuptext = nullptr;
    if (x->p_lock)
        systhread_mutex_free(x->p_lock);
}

} // namespace

void print_setpopuphooks(const t_print_popuphooks *h)
{
    std::lock_guard<std::mutex> g(g_hooks_lock);
    // A null argument resets all three hooks to null, so print_qfn and popup_off then skip them.
    g_hooks = h ? *h : t_print_popuphooks{};
}

void print_initclass(void)
{
    // s_print_class is set only after registration succeeds, so a failed class_new lets a later
    // call try again.
    if (s_print_class)
        return;
    t_noxclass *c = class_new("print", as_method(print_new), as_method(print_free), sizeof(t_print), nullptr,
                              atomtype_gimme, 0);
    if (!c)
        return;
    class_addmethod(c, as_method(print_bang), "bang", 0);
    class_addmethod(c, as_method(print_int), "int", atomtype_long, 0);
    class_addmethod(c, as_method(print_float), "float", atomtype_float, 0);
    class_addmethod(c, as_method(print_list), "list", atomtype_gimme, 0);
    class_addmethod(c, as_method(print_anything), "anything", atomtype_gimme, 0);
    class_addmethod(c, as_method(print_dblclick), "dblclick", atomtype_private, 0);
    class_addmethod(c, as_method(print_assist), "assist", atomtype_private, 0);
    class_addmethod(c, as_method(print_postname), "postname", atomtype_private, 0);
    // `popup` is stored in p_popup through its offset but set through print_attr_setpopup, so the
    // view and queue element follow its value.
    class_addattr(c, attr_offset_new("popup", gensym("char"), 0, nullptr, as_method(print_attr_setpopup),
                                     offsetof(t_print, p_popup)));
    class_attr_addattr_parse(c, gensym("popup"), "default", gensym("char"), 0, "0");
    class_attr_addattr_parse(c, gensym("popup"), "style", gensym("symbol"), 0, "onoff");
    class_attr_addattr_parse(c, gensym("popup"), "label", gensym("symbol"), 0, "\"Popup When Message Received\"");
    class_attr_addattr_parse(c, gensym("popup"), "basic", gensym("long"), 0, "1");
    class_attr_addattr_parse(c, gensym("popup"), "category", gensym("symbol"), 0, "Behavior");
    class_register(gensym("box"), c);
    s_print_class = c;
}
