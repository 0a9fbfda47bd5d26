// Model-level test classes: the recording view, user-interface test boxes, the fixed-metrics
// text field, and patchers made from JSON text.
#include "tests/support/model/patcher_test_classes.h"

#include <cstddef>
#include <string>
#include <vector>

#include "core/formats/jsonreader.h"
#include "core/formats/jsonwriter.h"
#include "core/kernel/atom.h"
#include "core/kernel/attr.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/class.h"
#include "core/kernel/classlookup.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/linklist.h"
#include "core/kernel/object.h"
#include "core/kernel/outlet.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/kernel/kernel_internal.h"
#include "core/sched/qelem.h"
#include "jpatcherlib/model/jbox.h"

// Casts a C function to the kernel's method type, for class_new and class_addmethod.
#define M(f) nox_kernel_internal::as_method(f)

// The state of both view classes, "nox_testview" and "patcherview". events and objects are
// parallel: entry i of objects belongs to event i. taken keeps the objects of the latest take. The
// three vectors are made in the constructors and deleted in view_free. The font target and
// selected box arrays hold at most 8 objects each, with their counts in fonttargetcount and
// selectedcount.
struct NoxTestView {
    t_object ob;
    std::vector<std::string> *events;
    std::vector<t_object *> *objects;
    std::vector<t_object *> *taken;
    char visible;
    char presentation;
    char viewownswindow;
    double zoomfactor;
    double rect[4];
    char locked;
    char framed;
    char listwindow;
    long fonttargetcount;
    t_object *fonttarget[8]; // what the view's font edits apply to
    long selectedcount;
    t_object *selectedboxes[8];
    t_object *owner;
    t_object *patcher;
};

namespace {

t_noxclass *s_view_class = nullptr;

// Records one event as "channel:name" together with its object. For example, channel "box" with a
// symbol named "x" gives "box:x"; a null symbol gives "box:".
void record(NoxTestView *v, const char *channel, t_symbol *s, void *o)
{
    v->events->push_back(std::string(channel) + ":" + (s ? s->name : ""));
    v->objects->push_back(static_cast<t_object *>(o));
}

// The plain view takes no arguments; its flags stay as object_alloc left them, and its zoomfactor
// starts at 1.
void *view_new()
{
    auto *v = static_cast<NoxTestView *>(object_alloc(s_view_class));
    if (!v)
        return nullptr;
    v->events = new std::vector<std::string>;
    v->objects = new std::vector<t_object *>;
    v->taken = new std::vector<t_object *>;
    v->zoomfactor = 1.;
    return v;
}

// Shared by both view classes; pview_free calls it after unlinking.
void view_free(NoxTestView *v)
{
    delete v->events;
    delete v->objects;
    delete v->taken;
}

void *view_patchernotify(NoxTestView *v, t_symbol *s, void *o) { record(v, "patcher", s, o); return nullptr; }
void *view_boxnotify(NoxTestView *v, t_symbol *s, void *o) { record(v, "box", s, o); return nullptr; }
void *view_linenotify(NoxTestView *v, t_symbol *s, void *o) { record(v, "line", s, o); return nullptr; }
// Kernel notifications from an object the view is attached to.
void *view_notify(NoxTestView *v, t_symbol *, t_symbol *msg, void *sender, void *data)
{
    if (msg != gensym("attr_modified"))
        record(v, "notify", msg, data);
    (void)sender;
    return nullptr;
}

// The plain view has only the visible, presentation, viewownswindow, zoomfactor and rect
// attributes, a subset of the patcherview's.
void view_initclass()
{
    t_noxclass *c = class_new("nox_testview", M(view_new), M(view_free), sizeof(NoxTestView), nullptr, 0);
    class_addmethod(c, M(view_patchernotify), "patchernotify", atomtype_private, 0);
    class_addmethod(c, M(view_boxnotify), "boxnotify", atomtype_private, 0);
    class_addmethod(c, M(view_linenotify), "linenotify", atomtype_private, 0);
    class_addmethod(c, M(view_notify), "notify", atomtype_private, 0);
    class_addattr(c, attr_offset_new("visible", gensym("char"), 0, nullptr, nullptr, offsetof(NoxTestView, visible)));
    class_addattr(c, attr_offset_new("presentation", gensym("char"), 0, nullptr, nullptr, offsetof(NoxTestView, presentation)));
    class_addattr(c, attr_offset_new("viewownswindow", gensym("char"), 0, nullptr, nullptr, offsetof(NoxTestView, viewownswindow)));
    class_addattr(c, attr_offset_new("zoomfactor", gensym("float64"), 0, nullptr, nullptr, offsetof(NoxTestView, zoomfactor)));
    class_addattr(c, attr_offset_array_new("rect", gensym("float64"), 4, 0, nullptr, nullptr, 0, offsetof(NoxTestView, rect)));
    class_register(_sym_nobox, c);
    s_view_class = c;
}

// ---- the window view class "patcherview" ----

t_noxclass *s_patcherview_class = nullptr;

// Records "msg:" plus the selector, followed by a space and the arguments when there are any, with
// a null object. For example, "topmost" with "1" gives "msg:topmost 1".
void record_msg(NoxTestView *v, const char *sel, const std::string &args = "")
{
    v->events->push_back(std::string("msg:") + sel + (args.empty() ? "" : " " + args));
    v->objects->push_back(nullptr);
}

// Answers the atoms as text, or "" when there are no atoms or the conversion fails. The kernel's
// text buffer is freed after it is copied.
std::string atoms_text(long argc, t_atom *argv)
{
    char *text = nullptr;
    long size = 0;
    if (argc <= 0 || atom_gettext(argc, argv, &size, &text, 0) != NOX_ERR_NONE || !text)
        return "";
    std::string s = text;
    sysmem_freeptr(text);
    return s;
}

// Unlike the plain view, a patcherview starts visible, locked, framed and owning its window. The
// first atom is taken as the patcher and the second as the owner, each only when it is an object
// atom. The view links itself to the patcher only when one was given.
void *pview_new(t_symbol *, long argc, t_atom *argv)
{
    auto *v = static_cast<NoxTestView *>(object_alloc(s_patcherview_class));
    if (!v)
        return nullptr;
    v->events = new std::vector<std::string>;
    v->objects = new std::vector<t_object *>;
    v->taken = new std::vector<t_object *>;
    v->zoomfactor = 1.;
    v->viewownswindow = 1;
    v->visible = 1;
    v->locked = 1;
    v->framed = 1;
    v->listwindow = 1;
    if (argc > 0 && atom_gettype(argv) == atomtype_obj)
        v->patcher = static_cast<t_object *>(atom_getobj(argv));
    if (argc > 1 && atom_gettype(argv + 1) == atomtype_obj)
        v->owner = static_cast<t_object *>(atom_getobj(argv + 1));
    if (v->patcher)
        jpatcher_linkview(reinterpret_cast<t_jpatcher *>(v->patcher), &v->ob);
    return v;
}

// Unlinks from the patcher it linked to in pview_new, then frees the recording vectors.
void pview_free(NoxTestView *v)
{
    if (v->patcher)
        jpatcher_unlinkview(reinterpret_cast<t_jpatcher *>(v->patcher), &v->ob);
    view_free(v);
}

// Each message made by this macro is recorded by name, without its arguments.
#define PVIEW_MSG(name) \
    void *pview_##name(NoxTestView *v) { record_msg(v, #name); return nullptr; }
PVIEW_MSG(wclose)
PVIEW_MSG(moveifoffdisplay)
PVIEW_MSG(select)
PVIEW_MSG(vis)
#undef PVIEW_MSG
void *pview_window(NoxTestView *v, t_object *, void *argc, t_atom *argv)
{
    record_msg(v, "window", atoms_text(static_cast<long>(reinterpret_cast<t_ptr_int>(argc)), argv));
    return nullptr;
}
// The edited box is kept as the event's object.
void *pview_begineditbox(NoxTestView *v, t_object *box) { v->events->push_back("msg:begineditbox"); v->objects->push_back(box); return nullptr; }
// Both bounds arrive as pointer-sized integers. For example, 2 and 5 give
// "msg:seteditboxhighlightedregion 2 5".
void *pview_seteditboxhighlightedregion(NoxTestView *v, void *a, void *b)
{
    record_msg(v, "seteditboxhighlightedregion",
               std::to_string(reinterpret_cast<t_ptr_int>(a)) + " " + std::to_string(reinterpret_cast<t_ptr_int>(b)));
    return nullptr;
}
void *pview_topmost(NoxTestView *v, t_object *, void *n) { record_msg(v, "topmost", std::to_string(reinterpret_cast<t_ptr_int>(n))); return nullptr; }
// Answers the view itself as its frame while `framed` is set, and null otherwise.
void *pview_getframecomponent(NoxTestView *v, t_object **out)
{
    if (out)
        *out = v->framed ? &v->ob : nullptr;
    return nullptr;
}
// Records only the count, not the atoms, and answers the view's own object.
void *pview_tinge(NoxTestView *v, void *argc, t_atom *) { record_msg(v, "tinge", std::to_string(reinterpret_cast<t_ptr_int>(argc))); return &v->ob; }
void *pview_fadetinge(NoxTestView *v, t_object *) { record_msg(v, "fadetinge"); return nullptr; }
// The visible part of the canvas: the view's "rect".
void *pview_getvisiblecanvasrect(NoxTestView *v, t_rect *r)
{
    if (r)
        *r = {v->rect[0], v->rect[1], v->rect[2], v->rect[3]};
    return nullptr;
}
void *pview_dragactive(NoxTestView *v, void *flag)
{
    record_msg(v, "dragactive", std::to_string(reinterpret_cast<t_ptr_int>(flag)));
    return nullptr;
}
// A null text is recorded as empty, with the box as the event's object.
void *pview_insertboxtext(NoxTestView *v, t_object *box, const char *text)
{
    v->events->push_back(std::string("msg:insertboxtext ") + (text ? text : ""));
    v->objects->push_back(box);
    return nullptr;
}
// Any other selector is recorded with its arguments' text.
void *pview_anything(NoxTestView *v, t_symbol *s, long argc, t_atom *argv) { record_msg(v, s->name, atoms_text(argc, argv)); return nullptr; }

// The guard makes repeated calls do nothing. nox_test_patcher_classes_init does not call this;
// tests register the class through nox_test_patcherview_init.
void patcherview_initclass()
{
    if (s_patcherview_class)
        return;
    t_noxclass *c = class_new("patcherview", M(pview_new), M(pview_free), sizeof(NoxTestView), nullptr, atomtype_gimme, 0);
    class_addmethod(c, M(view_patchernotify), "patchernotify", atomtype_private, 0);
    class_addmethod(c, M(view_boxnotify), "boxnotify", atomtype_private, 0);
    class_addmethod(c, M(view_linenotify), "linenotify", atomtype_private, 0);
    class_addmethod(c, M(view_notify), "notify", atomtype_private, 0);
    class_addmethod(c, M(pview_wclose), "wclose", atomtype_private, 0);
    class_addmethod(c, M(pview_moveifoffdisplay), "moveifoffdisplay", atomtype_private, 0);
    class_addmethod(c, M(pview_select), "select", atomtype_private, 0);
    class_addmethod(c, M(pview_vis), "vis", atomtype_private, 0);
    class_addmethod(c, M(pview_window), "window", atomtype_private, 0);
    class_addmethod(c, M(pview_begineditbox), "begineditbox", atomtype_private, 0);
    class_addmethod(c, M(pview_seteditboxhighlightedregion), "seteditboxhighlightedregion", atomtype_private, 0);
    class_addmethod(c, M(pview_topmost), "topmost", atomtype_private, 0);
    class_addmethod(c, M(pview_getframecomponent), "getframecomponent", atomtype_private, 0);
    class_addmethod(c, M(pview_tinge), "tinge", atomtype_private, 0);
    class_addmethod(c, M(pview_fadetinge), "fadetinge", atomtype_private, 0);
    class_addmethod(c, M(pview_getvisiblecanvasrect), "getvisiblecanvasrect", atomtype_private, 0);
    class_addmethod(c, M(pview_dragactive), "dragactive", atomtype_private, 0);
    class_addmethod(c, M(pview_insertboxtext), "insertboxtext", atomtype_private, 0);
    class_addmethod(c, M(pview_anything), "anything", atomtype_gimme, 0);
    class_addattr(c, attr_offset_array_new("rect", gensym("float64"), 4, 0, nullptr, nullptr, 0, offsetof(NoxTestView, rect)));
    class_addattr(c, attr_offset_new("visible", gensym("char"), 0, nullptr, nullptr, offsetof(NoxTestView, visible)));
    class_addattr(c, attr_offset_new("presentation", gensym("char"), 0, nullptr, nullptr, offsetof(NoxTestView, presentation)));
    class_addattr(c, attr_offset_new("viewownswindow", gensym("char"), 0, nullptr, nullptr, offsetof(NoxTestView, viewownswindow)));
    class_addattr(c, attr_offset_new("zoomfactor", gensym("float64"), 0, nullptr, nullptr, offsetof(NoxTestView, zoomfactor)));
    class_addattr(c, attr_offset_new("locked", gensym("char"), 0, nullptr, nullptr, offsetof(NoxTestView, locked)));
    class_addattr(c, attr_offset_new("framed", gensym("char"), 0, nullptr, nullptr, offsetof(NoxTestView, framed)));
    // Array attributes of up to 8 objects, whose current length is kept in the count fields.
    class_addattr(c, attr_offset_array_new("fonttarget", gensym("object"), 8, 0, nullptr, nullptr,
                                           offsetof(NoxTestView, fonttargetcount), offsetof(NoxTestView, fonttarget)));
    class_addattr(c, attr_offset_array_new("selectedboxes", gensym("object"), 8, 0, nullptr, nullptr,
                                           offsetof(NoxTestView, selectedcount), offsetof(NoxTestView, selectedboxes)));
    class_addattr(c, attr_offset_new("listwindow", gensym("char"), 0, nullptr, nullptr, offsetof(NoxTestView, listwindow)));
    class_addattr(c, attr_offset_new("owner", gensym("object"), 0, nullptr, nullptr, offsetof(NoxTestView, owner)));
    class_addattr(c, attr_offset_new("patcher", gensym("object"), 0, nullptr, nullptr, offsetof(NoxTestView, patcher)));
    class_register(_sym_nobox, c);
    s_patcherview_class = c;
}

} // namespace

// Makes a plain "nox_testview" and links it to p when p is given, so the patcher's notifications
// reach it.
t_object *nox_test_view_new(t_jpatcher *p)
{
    auto *v = static_cast<t_object *>(view_new());
    if (v && p)
        jpatcher_linkview(p, v);
    return v;
}

// Unlinks from p when it is given, so p must be the patcher the view was linked to. The view is
// then freed.
void nox_test_view_free(t_jpatcher *p, t_object *view)
{
    if (p)
        jpatcher_unlinkview(p, view);
    object_free(view);
}

// Hands back the events and moves their objects into `taken`. After the swap, `objects` holds the
// previous take's objects, which clear drops. For example, events ["box:x"] with objects [b]
// answer ["box:x"], leave taken as [b], and leave both recording vectors empty.
std::vector<std::string> nox_test_view_take(t_object *view)
{
    auto *v = reinterpret_cast<NoxTestView *>(view);
    std::vector<std::string> out;
    out.swap(*v->events);
    v->taken->swap(*v->objects);
    v->objects->clear();
    return out;
}

// Answers a copy of the objects of the latest take, in the same order as the events it returned.
std::vector<t_object *> nox_test_view_objects(t_object *view)
{
    return *reinterpret_cast<NoxTestView *>(view)->taken;
}

// A null text gives an empty patcher. A parse error, or a result that is not an object, gives
// null. Otherwise the parsed dictionary is passed to the "jpatcher" constructor and freed
// afterwards.
t_jpatcher *nox_test_patcher_fromjson(const char *json)
{
    if (!json)
        return nox_test_patcher_new();
    t_jsonreader *r = jsonreader_new();
    t_atom out;
    atom_setobj(&out, nullptr);
    t_noxerr e = jsonreader_parse(r, json, &out);
    object_free(r);
    if (e != NOX_ERR_NONE || atom_gettype(&out) != atomtype_obj || !atom_getobj(&out))
        return nullptr;
    t_atom arg;
    atom_setobj(&arg, atom_getobj(&out));
    auto *p = static_cast<t_jpatcher *>(object_new_typed(_sym_nobox, gensym("jpatcher"), 1, &arg));
    object_free(atom_getobj(&out));
    return p;
}

t_jpatcher *nox_test_patcher_new()
{
    return static_cast<t_jpatcher *>(object_new_typed(_sym_nobox, gensym("jpatcher"), 0, nullptr));
}

void nox_test_run_low() { sched_dequeue(); }

// Answers the dictionary as JSON text, or an empty string when the writer produced no output.
std::string nox_test_json(t_dictionary *d)
{
    t_jsonwriter *w = jsonwriter_new();
    jsonwriter_writedictionary(w, &d->ob);
    t_handle h = nullptr;
    jsonwriter_getoutput(w, &h);
    std::string s = h && *h ? std::string(*h) : std::string();
    object_free(w);
    return s;
}

void nox_test_patcherview_init() { patcherview_initclass(); }

// Needs the class registered by nox_test_patcherview_init. Only the patcher is passed, so `owner`
// stays unset, and `locked` is set after construction, replacing the default of 1.
t_object *nox_test_patcherview_new(t_jpatcher *p, long locked)
{
    t_atom a;
    atom_setobj(&a, p);
    auto *v = static_cast<t_object *>(object_new_typed(_sym_nobox, gensym("patcherview"), 1, &a));
    object_attr_setlong(v, gensym("locked"), locked);
    return v;
}

// Registers the plain view and the test box classes. The patcherview and text field classes have
// their own init functions.
void nox_test_patcher_classes_init()
{
    view_initclass();
    nox_test_box_classes_init();
}

// ---- user-interface test boxes ------------------------------------------------------------------

namespace {

// A test box: the jbox comes first, followed by the "custom" attribute.
struct TestBox {
    t_jbox box;
    long custom; // a class attribute of its own, saved
};

// Picks the jbox flags at construction. testtextbox has a fixed set. testuiboxflags and
// testuiboxbg read "testflags" from the box dictionary, giving 0 when there is none. Every other
// class gets JBOX_COLOR.
long class_flags(t_symbol *cls, t_dictionary *d)
{
    if (cls == gensym("testtextbox"))
        return JBOX_TEXTFIELD | JBOX_BINBUF | JBOX_FONTATTR | JBOX_TEXTJUSTIFICATIONATTR | JBOX_COLOR | JBOX_FIXWIDTH;
    if (cls == gensym("testuiboxflags") || cls == gensym("testuiboxbg")) {
        t_atom_long f = 0;
        if (d)
            dictionary_getlong(d, gensym("testflags"), &f);
        return static_cast<long>(f);
    }
    return JBOX_COLOR;
}

// One constructor serves all five test box classes: it finds its class through the symbol it was
// created under. The box is built with that class's flags, then gets a single outlet, then its
// attributes are processed before it is made ready.
void *testbox_new(t_symbol *s, long argc, t_atom *argv)
{
    t_noxclass *c = class_findbyname(_sym_box, s);
    auto *x = c ? static_cast<TestBox *>(object_alloc(c)) : nullptr;
    if (!x)
        return nullptr;
    t_dictionary *d = argc > 0 ? static_cast<t_dictionary *>(atom_getobj(argv)) : nullptr;
    if (jbox_new(&x->box, class_flags(s, d), argc, argv) != 0) {
        object_free(x);
        return nullptr;
    }
    x->box.b_firstin = &x->box.b_ob;
    outlet_new(x, nullptr);
    attr_dictionary_process(x, d);
    jbox_ready(&x->box);
    return x;
}

void testbox_free(TestBox *x) { jbox_free(&x->box); }
// Present only on "testoksize". It leaves the rect untouched and answers null.
void *testbox_oksize(TestBox *, t_rect *, t_symbol *) { return nullptr; }

// Each class gets a saved "custom" long attribute with default 0. Only the classes asked for get
// "oksize".
void testbox_initclass(const char *name, long flags, bool oksize)
{
    t_noxclass *c = class_new(name, M(testbox_new), M(testbox_free), sizeof(TestBox), nullptr, atomtype_gimme, 0);
    c->flags |= CLASS_FLAG_NEWDICTIONARY;
    jbox_initclass(c, flags);
    class_addattr(c, attr_offset_new("custom", gensym("long"), 0, nullptr, nullptr, offsetof(TestBox, custom)));
    class_attr_addattr_parse(c, gensym("custom"), "save", gensym("long"), 0, "1");
    class_attr_addattr_parse(c, gensym("custom"), "default", gensym("long"), 0, "0");
    if (oksize)
        class_addmethod(c, M(testbox_oksize), "oksize", atomtype_private, 0);
    class_register(_sym_box, c);
}

// ---- the fixed-metrics text field ----

struct TestTextField {
    t_object ob;
    std::string *text;
    char ready;
    char dontsave;
    long justification;
    double textcolor[4];
};

// Finds its own class by name, so it works only after textfield_initclass has registered it.
void *textfield_new(t_symbol *, long, t_atom *)
{
    t_noxclass *c = class_findbyname(_sym_nobox, gensym("textfield"));
    auto *x = static_cast<TestTextField *>(object_alloc(c));
    if (x) {
        x->text = new std::string;
        x->textcolor[3] = 1.;
    }
    return x;
}

void textfield_free(TestTextField *x) { delete x->text; }
// A null text clears the field.
void *textfield_settext(TestTextField *x, const char *t) { *x->text = t ? t : ""; return nullptr; }
// "gettextptr" (out text, out capacity or null): 0, or -1 without an out text.
void *textfield_gettextptr(TestTextField *x, char **text, long *capacity)
{
    if (!text)
        return reinterpret_cast<void *>(static_cast<t_ptr_int>(-1));
    *text = const_cast<char *>(x->text->c_str());
    if (capacity)
        *capacity = static_cast<long>(x->text->capacity());
    return nullptr;
}

// Characters of 7 pixels, lines of 14, margins of 2: at a width, the text wraps into
// ceil(chars / per-line) lines; the needed width is that of the longest line.
void *textfield_getlayoutinfo(TestTextField *x, void *, double *w, double *h, long *lines, double *minw, double *minh)
{
    long chars = static_cast<long>(x->text->size());
    long perline = static_cast<long>((*w - 4.) / 7.);
    if (perline < 1)
        perline = 1;
    long n = chars == 0 ? 1 : (chars + perline - 1) / perline;
    long longest = chars < perline ? chars : perline;
    *w = longest * 7. + 4.;
    *h = n * 14. + 4.;
    *lines = n;
    *minw = 11.;
    *minh = 18.;
    return nullptr;
}

// Registers "textfield" in the no-box namespace; only nox_test_textfield_init calls it.
void textfield_initclass()
{
    t_noxclass *c = class_new("textfield", M(textfield_new), M(textfield_free), sizeof(TestTextField), nullptr,
                              atomtype_gimme, 0);
    class_addmethod(c, M(textfield_settext), "settext", atomtype_private, 0);
    class_addmethod(c, M(textfield_gettextptr), "gettextptr", atomtype_private, 0);
    class_addmethod(c, M(textfield_getlayoutinfo), "getlayoutinfo", atomtype_private, 0);
    class_addattr(c, attr_offset_new("ready", gensym("char"), 0, nullptr, nullptr, offsetof(TestTextField, ready)));
    class_addattr(c, attr_offset_new("dontsave", gensym("char"), 0, nullptr, nullptr, offsetof(TestTextField, dontsave)));
    class_addattr(c, attr_offset_new("justification", gensym("long"), 0, nullptr, nullptr, offsetof(TestTextField, justification)));
    class_addattr(c, attr_offset_array_new("textcolor", gensym("float64"), 4, 0, nullptr, nullptr, 0, offsetof(TestTextField, textcolor)));
    class_register(_sym_nobox, c);
}

} // namespace

// testuibox and testuiboxflags share JBOX_COLOR for their class. testuiboxflags still builds its
// boxes with the flags chosen by class_flags.
void nox_test_box_classes_init()
{
    testbox_initclass("testuibox", JBOX_COLOR, false);
    testbox_initclass("testuiboxflags", JBOX_COLOR, false);
    testbox_initclass("testuiboxbg", JBOX_COLOR | JBOX_IGNORELOCKCLICK | JBOX_BACKGROUND, false);
    testbox_initclass("testtextbox", JBOX_TEXTFIELD | JBOX_FONTATTR | JBOX_TEXTJUSTIFICATIONATTR | JBOX_COLOR | JBOX_FIXWIDTH, false);
    testbox_initclass("testoksize", JBOX_COLOR, true);
}

void nox_test_textfield_init() { textfield_initclass(); }

// Adds the patcher to the caller's dictionary under "#P" and passes that dictionary to the
// constructor. The caller keeps the dictionary and must free it.
t_jbox *nox_test_box_fromdictionary(t_jpatcher *p, const char *classname, t_dictionary *d)
{
    dictionary_appendobject_flags(d, gensym("#P"), &p->p_ob, 1);
    t_atom a;
    atom_setobj(&a, d);
    return static_cast<t_jbox *>(object_new_typed(_sym_box, gensym(classname), 1, &a));
}

// A missing or unparsable text gives an empty dictionary, which is freed once the box has been
// made.
t_jbox *nox_test_box_new(t_jpatcher *p, const char *classname, const char *attrtext)
{
    t_dictionary *d = dictionary_fromtext(attrtext ? attrtext : "");
    if (!d)
        d = dictionary_new();
    t_jbox *b = nox_test_box_fromdictionary(p, classname, d);
    object_free(d);
    return b;
}
