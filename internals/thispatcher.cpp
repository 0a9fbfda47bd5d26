// thispatcher: messages to the patcher that holds the box, replies through its outlets.
#include "internals/thispatcher.h"

#include <mutex>

#include "core/kernel/atom.h"
#include "core/kernel/atom_internal.h"
#include "core/kernel/class.h"
#include "core/kernel/globalsymbol.h"
#include "core/kernel/kernel_internal.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/outlet.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysstring.h"
#include "core/kernel/typedmess.h"
#include "core/sched/defer.h"

namespace {

using nox_kernel_internal::as_method;

struct t_thispatcher {
    t_object t_ob;
    // Captured once, when the object is made; while it is null every message is dropped in
    // thispatcher_doanything.
    t_object *t_patcher;
    short t_unused;
    // Kept as 0 or 1; when it is set, thispatcher_save writes the window lines and the savewindow
    // flag.
    short t_savewindow;
    // Both outlets are put into the global reply slots only for the length of one pass.
    void *t_right;
    void *t_left;
};

t_noxclass *s_thispatcher_class = nullptr;

t_symbol *sym_q() { return gensym("#Q"); }

// Runs from the deferred queue, never directly from thispatcher_anything.
void thispatcher_doanything(t_thispatcher *x, t_symbol *s, short argc, t_atom *argv)
{
    if (!x->t_patcher)
        return;
    t_symbol *left = gensym("g_thispatcher_out");
    t_symbol *right = gensym("g_thispatcher_out2");
    // A reply's handling may pass a message through another thispatcher: keep the outer slots.
    t_object *saved_left = left->thing;
    t_object *saved_right = right->thing;
    left->thing = static_cast<t_object *>(x->t_left);
    right->thing = static_cast<t_object *>(x->t_right);
    // If the patcher's handling reaches another thispatcher, that one saves these slot values and
    // restores them before returning here.
    typedmess(x->t_patcher, s, argc, argv);
    left->thing = saved_left;
    right->thing = saved_right;
}

void thispatcher_anything(t_thispatcher *x, t_symbol *s, long argc, t_atom *argv)
{
    // replace, patcher and wclose always go to the low queue. window also goes there unless this
    // object is the one bound to "#Q", as it is during loading. Every other selector goes to the
    // medium queue.
    const bool low = s == gensym("replace") || s == gensym("patcher") || s == gensym("wclose") ||
                     (s == gensym("window") && sym_q()->thing != &x->t_ob);
    const method fn = as_method(thispatcher_doanything);
    if (low)
        defer_low(x, fn, s, static_cast<short>(argc), argv);
    else
        defer_medium(x, fn, s, static_cast<short>(argc), argv);
}

void thispatcher_end(t_thispatcher *x)
{
    // An older thispatcher's `end` must not unbind a newer one, so the binding is cleared only
    // when it points at this object.
    if (sym_q()->thing == &x->t_ob)
        sym_q()->thing = nullptr;
}

void thispatcher_savewindow(t_thispatcher *x, t_atom_long v)
{
    // Any nonzero value is stored as 1.
    x->t_savewindow = v ? 1 : 0;
}

void thispatcher_save(t_thispatcher *x, void *b)
{
    if (!b)
        return;
    // Every line after "#N thispatcher" starts with "#Q", the symbol that a newly made thispatcher
    // binds to.
    binbuf_vinsert(b, "ss", gensym("#N"), gensym("thispatcher"));
    if (x->t_savewindow) {
        // The window line comes from the patcher, so without a patcher only the savewindow flag is
        // written.
        if (x->t_patcher)
            object_method(x->t_patcher, gensym("savewindow"), b, sym_q());
        binbuf_vinsert(b, "ssl", sym_q(), gensym("savewindow"), 1);
    }
    binbuf_vinsert(b, "ss", sym_q(), gensym("end"));
}

void thispatcher_assist(t_thispatcher *, void *, long kind, long index, char *text)
{
    if (!text)
        return;
    // Kind 1 is the inlet. For any other kind, index 0 gets the left-outlet text and every other
    // index gets the right-outlet text.
    const char *t = kind == 1 ? " Messages (write,dispose,etc.) to Send to Patcher"
                    : index == 0 ? " Output From window info Messages"
                                 : " Pathname If patcher Is a File";
    strncpy_zero(text, t, ASSIST_STRING_MAXSIZE);
}

void *thispatcher_new(void)
{
    auto *x = static_cast<t_thispatcher *>(object_alloc(s_thispatcher_class));
    if (!x)
        return nullptr;
    // "#P" names the patcher being filled; anything there that is not a live object leaves this
    // one without a patcher, and its messages go nowhere.
    t_object *p = gensym("#P")->thing;
    // A stale or foreign thing in "#P" is not trusted as a patcher.
    x->t_patcher = p && nox_object_isvalid(p) ? p : nullptr;
    x->t_unused = 0;
    x->t_savewindow = 0;
    x->t_right = outlet_new(x, nullptr);
    x->t_left = outlet_new(x, nullptr);
    // The newest thispatcher takes the binding from whatever held it before.
    sym_q()->thing = &x->t_ob;
    return x;
}

// A thispatcher freed before its `end` must not stay bound: a later "#Q" line would reach it.
void thispatcher_free(t_thispatcher *x)
{
    thispatcher_end(x);
}

} // namespace

void thispatcher_initclass(void)
{
    static std::once_flag once;
    // call_once keeps the class from being registered twice. If class_new fails,
    // s_thispatcher_class stays null.
    std::call_once(once, [] {
        t_noxclass *c = class_new("thispatcher", as_method(thispatcher_new), as_method(thispatcher_free),
                                  sizeof(t_thispatcher), nullptr, 0);
        if (!c)
            return;
        class_addmethod(c, as_method(thispatcher_end), "end", 0);
        class_addmethod(c, as_method(thispatcher_savewindow), "savewindow", atomtype_long, 0);
        class_addmethod(c, as_method(thispatcher_anything), "anything", atomtype_gimme, 0);
        class_addmethod(c, as_method(thispatcher_save), "save", atomtype_private, 0);
        class_addmethod(c, as_method(thispatcher_assist), "assist", atomtype_private, 0);
        class_register(gensym("box"), c);
        s_thispatcher_class = c;
    });
}
