// The patcher's views and windows: making and finding views, showing the patcher, the window
// commands (kept while no window view exists and replayed by the next show), the legacy "window"
// message, the help name, opening parents, and the Save and Save As rules.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/files/fileformat.h"
#include "core/files/filetypes.h"
#include "core/files/locatefile.h"
#include "core/files/loader.h"
#include "core/files/path.h"
#include "core/graphics/fontinfo.h"
#include "core/kernel/atom.h"
#include "core/kernel/attr.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/sysmem.h"
#include "core/kernel/hashtab.h"
#include "core/kernel/linklist.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/outlet.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysstring.h"
#include "core/kernel/typedmess.h"
#include "core/kernel/kernel_internal.h"
#include "core/sched/defer.h"
#include "jpatcherlib/model/jbox.h"
#include "jpatcherlib/model/jpatcher.h"
#include "jpatcherlib/model/jpatcher_accessors.h"
#include "jpatcherlib/model/jpatcher_internal.h"
#include "jpatcherlib/model/jpatcher_messages.h"
#include "jpatcherlib/model/jundo.h"

using namespace nox_model;

// M adapts a typed function to the generic method type that defer_low expects.
#define M(f) nox_kernel_internal::as_method(f)

namespace {

// This is a copy of the installed hooks. While it is zeroed, doselect and
// jpatcher_windowalreadyopen do nothing.
t_jpatcher_windowhooks s_windowhooks = {};

std::vector<t_object *> views_of(t_jpatcher *x)
{
    return list_snapshot<t_object>(x ? x->p_views : nullptr);
}

bool view_visible(t_object *v)
{
    return object_attr_getlong(v, gensym("visible")) != 0;
}

// A view without getframecomponent counts as unframed. Otherwise it is framed only when the method
// writes a non-null frame.
bool view_framed(t_object *v)
{
    t_object *frame = nullptr;
    if (!zgetfn(v, gensym("getframecomponent")))
        return false;
    object_method(v, gensym("getframecomponent"), &frame);
    return frame != nullptr;
}

t_jpatcher *parent_of(t_jpatcher *x)
{
    return x ? jpatcher_getparentpatcher(x) : nullptr;
}

// The outlet a thispatcher object publishes for the message being handled, or null.
void *thispatcher_outlet(const char *name)
{
    // The named symbol's binding is used only if it is an outlet. Any other binding gives null, so
    // the handler outputs nothing.
    t_object *o = gensym(name)->thing;
    return o && outlet_isoutlet(o) ? o : nullptr;
}

// These are the deferred bodies of m_front and m_frontnocheck. Only dofront asks jpatcher_vis_imp
// to move off-display views back on screen.
void dofront(t_jpatcher *x, t_symbol *, short, t_atom *) { jpatcher_vis_imp(x, 1); }
void dofrontnocheck(t_jpatcher *x, t_symbol *, short, t_atom *) { jpatcher_vis_imp(x, 0); }

// Only the view tied to the active top window is selected, and only if that view belongs to x.
// Otherwise nothing happens.
void doselect(t_jpatcher *x, t_symbol *, short, t_atom *)
{
    if (!s_windowhooks.activetopwindow)
        return;
    t_object *window = s_windowhooks.activetopwindow();
    if (!window)
        return;
    auto *assoc = static_cast<t_object *>(object_attr_getobj(window, gensym("assoc")));
    for (t_object *v : views_of(x))
        if (v == assoc) {
            object_method(v, gensym("select"));
            return;
        }
}

// A patcher inside a box is freed by freeing its box. A top-level patcher frees itself. m_dispose
// defers this, so the free happens after the current message returns.
void dodispose(t_jpatcher *x, t_symbol *, short, t_atom *)
{
    if (x->p_box)
        object_free(x->p_box);
    else
        object_free(&x->p_ob);
}

// The name without the suffix of a patcher file type.
std::string without_patcher_suffix(const char *name)
{
    std::string s = name ? name : "";
    const size_t dot = s.rfind('.');
    if (dot == std::string::npos || dot == 0)
        return s;
    uint32_t type = 0;
    if (fileformat_type(s.c_str(), &type) && (type == nox_filetypes::T_JSON || type == nox_filetypes::T_TEXT ||
                                              type == nox_filetypes::T_NOXB))
        s.erase(dot);
    return s;
}

// The name is copied into a writable buffer of MAX_PATH_CHARS, truncating if longer. A result of 0
// from locatefile_extended counts as found.
bool found_on_searchpath(const std::string &name)
{
    char buf[MAX_PATH_CHARS];
    short path = 0;
    uint32_t type = 0;
    strncpy_zero(buf, name.c_str(), MAX_PATH_CHARS);
    return locatefile_extended(buf, &path, &type, nullptr, 0) == 0;
}

// argv[1] must be the font name symbol, and argv[2], if numeric, sets the size. "Sans Serif" maps
// to the patcher's default font. A name the font map reports as mapped gets number -200. A font
// with no known number gets -100. The font state is allocated on first use with fontnum -1.
void setfont(t_jpatcher *x, long argc, t_atom *argv)
{
    if (argc < 2 || atom_gettype(argv + 1) != atomtype_sym)
        return;
    if (!x->p_fontstate) {
        x->p_fontstate = static_cast<t_jpatcher_fontstate *>(sysmem_newptrclear(sizeof(t_jpatcher_fontstate)));
        if (!x->p_fontstate)
            return;
        x->p_fontstate->fontnum = -1;
    }
    t_symbol *name = atom_getsym(argv + 1);
    t_symbol *font = nullptr;
    long number = -1;
    if (!std::strcmp(name->name, "Sans Serif")) {
        font = jpatcher_get_default_fontname(x);
        number = fontinfo_getnumber(font);
        if (number < 0)
            number = -100;
    } else {
        long mapped = 0;
        font = fontmap_getmapping(name, &mapped);
        if (mapped)
            number = -200;
        else {
            number = fontinfo_getnumber(font);
            if (number < 0)
                number = -100;
        }
    }
    x->p_fontstate->fontname = font;
    x->p_fontstate->fontnum = static_cast<short>(number);
    if (argc > 2 && (atom_gettype(argv + 2) == atomtype_long || atom_gettype(argv + 2) == atomtype_float))
        x->p_fontstate->fontsize = atom_getfloat(argv + 2);
}

} // namespace

// A null argument clears every hook.
void jpatcher_setwindowhooks(const t_jpatcher_windowhooks *hooks)
{
    s_windowhooks = hooks ? *hooks : t_jpatcher_windowhooks{};
}

// The patcherview is created with the patcher and, only when given, its owner as a second
// argument.
t_object *jpatcher_makeview(t_jpatcher *x, t_object *owner)
{
    if (!x)
        return nullptr;
    t_atom a[2];
    atom_setobj(a, &x->p_ob);
    long n = 1;
    if (owner) {
        atom_setobj(a + 1, owner);
        n = 2;
    }
    return static_cast<t_object *>(object_new_typed(_sym_nobox, gensym("patcherview"), n, a));
}

// Only views whose viewownswindow attribute is nonzero are counted.
long jpatcher_numwindowviews(t_jpatcher *x)
{
    long n = 0;
    for (t_object *v : views_of(x))
        if (object_attr_getlong(v, gensym("viewownswindow")))
            n++;
    return n;
}

// A window view is made first, so queued window commands replayed below have a view to act on.
// With correct set, every view is moved back on screen if needed. The patcher is notified of
// "vis", and the first view is returned.
t_object *jpatcher_vis_imp(t_jpatcher *x, long correct)
{
    if (!x)
        return nullptr;
    if (jpatcher_numwindowviews(x) == 0)
        jpatcher_makeview(x, nullptr);
    if (x->p_vismessages) {
        // Taken first: a command replayed while there is still no window is queued again.
        auto *group = reinterpret_cast<t_jundo_commandgroup *>(x->p_vismessages);
        x->p_vismessages = nullptr;
        jundo_commandgroup_execute(group, &x->p_ob);
        object_free(group);
    }
    if (correct)
        for (t_object *v : views_of(x))
            object_method(v, gensym("moveifoffdisplay"));
    jpatcher_patchernotify(x, gensym("vis"));
    return first_view(x);
}

// Commands are appended in arrival order into one group, created on first use. The next
// jpatcher_vis_imp replays and frees the group.
void jpatcher_appendvismessage(t_jpatcher *x, t_symbol *s, long argc, t_atom *argv)
{
    if (!x || !s)
        return;
    if (!x->p_vismessages)
        x->p_vismessages = reinterpret_cast<t_object *>(jundo_commandgroup_new(nullptr));
    if (!x->p_vismessages)
        return;
    t_jundo_command *c = jundo_command_new(nullptr, s, argc, argv);
    if (c)
        jundo_commandgroup_append(reinterpret_cast<t_jundo_commandgroup *>(x->p_vismessages), &c->c_ob);
}

// This returns the first view that passes the visible and framed filters. Without
// JPATCHER_VIEW_OUTWARD only x is searched. With it, each parent is searched in turn until a view
// matches.
t_object *jpatcher_getview(t_jpatcher *x, long flags)
{
    for (t_jpatcher *p = x; p; p = parent_of(p)) {
        for (t_object *v : views_of(p)) {
            if ((flags & JPATCHER_VIEW_VISIBLE) && !view_visible(v))
                continue;
            if ((flags & JPATCHER_VIEW_FRAMED) && !view_framed(v))
                continue;
            return v;
        }
        if (!(flags & JPATCHER_VIEW_OUTWARD))
            break;
    }
    return nullptr;
}

// Index 0 opens the parent, 1 the grandparent, and so on. Climbing past the top opens nothing.
void jpatcher_openparentindex(t_jpatcher *x, long index)
{
    if (!x || index < 0)
        return;
    t_jpatcher *p = parent_of(x);
    for (long i = 0; p && i < index; i++)
        p = parent_of(p);
    if (p)
        object_method(&p->p_ob, gensym("vis"));
}

// Windows are scanned in order until the hook returns null. Only top-level patchers, those without
// a box, are matched, by exact filename. A path of 0 matches any volume.
t_jpatcher *jpatcher_windowalreadyopen(const char *filename, short path)
{
    if (!filename || !s_windowhooks.nthwindow)
        return nullptr;
    for (long i = 0;; i++) {
        t_object *window = s_windowhooks.nthwindow(i);
        if (!window)
            return nullptr;
        auto *view = static_cast<t_object *>(object_attr_getobj(window, gensym("assoc")));
        if (!view)
            continue;
        auto *p = reinterpret_cast<t_jpatcher *>(object_attr_getobj(view, gensym("patcher")));
        if (!p || !jpatcher_is_patcher(p) || p->p_box)
            continue;
        if (p->p_filename && !std::strcmp(p->p_filename->name, filename) && (path == 0 || p->p_vol == path))
            return p;
    }
}

// The first top-level, unfreed patcher with a window view whose filepath equals fullpath wins.
// Later entries return at once because found is already set.
t_object *jpatcher_findtoplevelwindow(const char *fullpath)
{
    t_hashtab *ids = patcherid_table();
    if (!fullpath || !ids)
        return nullptr;
    struct Find {
        const char *path;
        t_object *found;
    } f{fullpath, nullptr};
    hashtab_funall(
        ids,
        nox_kernel_internal::as_method(+[](t_hashtab_entry *e, Find *f) {
            auto *p = e ? reinterpret_cast<t_jpatcher *>(e->value) : nullptr;
            if (f->found || !p || p->p_box || p->p_freed || jpatcher_numwindowviews(p) == 0)
                return;
            t_symbol *fp = object_attr_getsym(&p->p_ob, gensym("filepath"));
            if (fp && !std::strcmp(fp->name, f->path))
                f->found = &p->p_ob;
        }),
        &f);
    return f.found;
}

// Binding #PO makes the next vpatcher_new return x instead of creating a patcher.
// jpatcher_unpreventwindow clears only #PO and leaves #P bound.
void jpatcher_preventwindow(t_jpatcher *x)
{
    gensym("#P")->thing = x ? &x->p_ob : nullptr;
    gensym("#PO")->thing = x ? &x->p_ob : nullptr;
}

void jpatcher_unpreventwindow(t_jpatcher *)
{
    gensym("#PO")->thing = nullptr;
}

void jpatcher_clearsetfont(t_jpatcher *x)
{
    if (x && x->p_fontstate)
        x->p_fontstate->fontnum = -1;
}

void jpatcher_clearlinecount(t_jpatcher *x)
{
    if (x)
        x->p_linecount = 0;
}

// Save is disabled for noedit patchers and for abstractions that do not allow modification.
// Top-level patchers and those with a volume can save. A boxed subpatcher without a volume can
// save only with a non-empty savefilepath.
long jpatcher_save_disabled(t_jpatcher *x)
{
    if (!x)
        return 1;
    if (x->p_noedit || (x->p_abstraction && !x->p_allowmod))
        return 1;
    if (!x->p_box || x->p_vol)
        return 0;
    t_symbol *sfp = object_attr_getsym(&x->p_ob, gensym("savefilepath"));
    return !sfp || !sfp->name[0];
}

// Save As is disabled only when the patcher is locked in one of those ways and was also built from
// legacy arguments.
long jpatcher_saveas_disabled(t_jpatcher *x)
{
    if (!x)
        return 1;
    return (x->p_noedit || (x->p_abstraction && !x->p_allowmod)) && x->p_fromlegacyargs;
}

// buf receives at most 512 characters including the terminator. The name is taken from p_name
// without its suffix, else p_title, else "patcher". For a boxed patcher, a help file for that name
// is tried as .noxhelp and then .help. Failing both, the class of the box's object is used, or
// "patcher" for a newobj box or a box with no object.
void jpatcher_helpname(t_jpatcher *x, char *buf)
{
    if (!buf)
        return;
    buf[0] = 0;
    if (!x)
        return;
    std::string name;
    if (x->p_name && x->p_name->name[0])
        name = without_patcher_suffix(x->p_name->name);
    else if (x->p_title && x->p_title->name[0])
        name = x->p_title->name;
    else
        name = "patcher";
    if (x->p_box) {
        const std::string base = without_patcher_suffix(name.c_str());
        if (found_on_searchpath(base + ".noxhelp") || found_on_searchpath(base + ".help")) {
            name = base;
        } else {
            t_object *o = jbox_getobject(reinterpret_cast<t_jbox *>(x->p_box));
            t_symbol *cls = object_classname(x->p_box);
            if (cls == gensym("newobj") || !o)
                name = "patcher";
            else
                name = object_classname(o)->name;
        }
    }
    strncpy_zero(buf, name.c_str(), 512);
}

// ---- message handlers -----------------------------------------------------------------------------

namespace nox_model::msg {

void *m_makeview(t_jpatcher *x, t_object *owner) { return jpatcher_makeview(x, owner); }
void *m_vis(t_jpatcher *x) { return jpatcher_vis_imp(x, 1); }

// If the box holds a different object that has its own editobject, that object edits itself and no
// window is shown.
void *m_editobject(t_jpatcher *x)
{
    if (x->p_box) {
        t_object *o = jbox_getobject(reinterpret_cast<t_jbox *>(x->p_box));
        if (o && o != x->p_box && zgetfn(o, gensym("editobject"))) {
            object_method(o, gensym("editobject"));
            return nullptr;
        }
    }
    return jpatcher_vis_imp(x, 1);
}

void *m_front(t_jpatcher *x)
{
    defer_low(x, M(dofront), nullptr, 0, nullptr);
    return nullptr;
}

void *m_frontnocheck(t_jpatcher *x)
{
    defer_low(x, M(dofrontnocheck), nullptr, 0, nullptr);
    return nullptr;
}

// The first view is reused with the new owner. Only when there are no views is one made for the
// owner.
void *m_ownervis(t_jpatcher *x, t_object *owner)
{
    if (t_object *v = first_view(x))
        object_attr_setobj(v, gensym("owner"), owner);
    else
        jpatcher_makeview(x, owner);
    return jpatcher_vis_imp(x, 1);
}

void *m_wclose(t_jpatcher *x)
{
    for (t_object *v : views_of(x))
        object_method(v, gensym("wclose"));
    return nullptr;
}

void *m_select(t_jpatcher *x)
{
    defer_low(x, M(doselect), nullptr, 0, nullptr);
    return nullptr;
}

void *m_dispose(t_jpatcher *x)
{
    defer_low(x, M(dodispose), nullptr, 0, nullptr);
    return nullptr;
}

void *m_savewindow(t_jpatcher *x, void *a, void *b)
{
    if (t_object *v = first_view(x))
        object_method(v, gensym("savewindow"), a, b);
    return nullptr;
}

void *m_topmost(t_jpatcher *x, long v)
{
    if (t_object *view = first_view(x))
        object_method(view, gensym("topmost"), x, reinterpret_cast<void *>(static_cast<t_ptr_int>(v)));
    return nullptr;
}

void *m_fullscreen(t_jpatcher *x, long v)
{
    if (t_object *view = first_view(x))
        object_method(view, gensym("fullscreen"), x, reinterpret_cast<void *>(static_cast<t_ptr_int>(v)));
    return nullptr;
}

// An optional leading integer picks one view, and the next symbol is the message sent with the
// remaining atoms. For example, "view 1 zoom 2" sends "zoom 2" to view 1 only. An out-of-range
// index sends nothing. Without a selector, the view count is returned as the pointer value.
void *m_view(t_jpatcher *x, t_symbol *, long argc, t_atom *argv)
{
    std::vector<t_object *> views = views_of(x);
    long first = 0;
    long index = -1;
    if (argc > 0 && atom_gettype(argv) == atomtype_long) {
        index = static_cast<long>(atom_getlong(argv));
        first = 1;
    }
    if (argc <= first || atom_gettype(argv + first) != atomtype_sym)
        return reinterpret_cast<void *>(static_cast<t_ptr_int>(views.size()));
    t_symbol *sel = atom_getsym(argv + first);
    const short n = static_cast<short>(argc - first - 1);
    t_atom *rest = argv + first + 1;
    if (index >= 0) {
        if (index < static_cast<long>(views.size()))
            typedmess(views[static_cast<size_t>(index)], sel, n, rest);
    } else {
        for (t_object *v : views)
            typedmess(v, sel, n, rest);
    }
    return nullptr;
}

// linecount and setfont are always handled locally. With a view, the message is forwarded; for
// exec on a visible view both p_windowexec flags are set during the call, then [0] is cleared and
// [1] restored. Without a view, getsize reports p_defrect as corners, e.g. x 10 y 20 w 100 h 200
// gives "size 10 20 110 220". Other verbs are queued for the next show.
void *m_window(t_jpatcher *x, t_symbol *, long argc, t_atom *argv)
{
    if (argc < 1 || atom_gettype(argv) != atomtype_sym)
        return nullptr;
    t_symbol *verb = atom_getsym(argv);
    if (verb == gensym("linecount")) {
        if (argc > 1 && atom_gettype(argv + 1) == atomtype_long)
            x->p_linecount = atom_getlong(argv + 1);
        return nullptr;
    }
    if (verb == gensym("setfont")) {
        setfont(x, argc, argv);
        return nullptr;
    }
    if (t_object *v = first_view(x)) {
        const char saved = x->p_windowexec[1];
        if (verb == gensym("exec") && view_visible(v)) {
            x->p_windowexec[0] = 1;
            x->p_windowexec[1] = 1;
        }
        object_method(v, gensym("window"), x, reinterpret_cast<void *>(static_cast<t_ptr_int>(argc)), argv);
        x->p_windowexec[0] = 0;
        x->p_windowexec[1] = saved;
        return nullptr;
    }
    if (verb == gensym("getsize")) {
        if (void *out = thispatcher_outlet("g_thispatcher_out")) {
            const t_rect &r = x->p_defrect;
            t_atom a[5];
            atom_setsym(a, gensym("size"));
            atom_setlong(a + 1, static_cast<t_atom_long>(r.x));
            atom_setlong(a + 2, static_cast<t_atom_long>(r.y));
            atom_setlong(a + 3, static_cast<t_atom_long>(r.x + r.width));
            atom_setlong(a + 4, static_cast<t_atom_long>(r.y + r.height));
            outlet_anything(out, gensym("window"), 5, a);
        }
        return nullptr;
    }
    jpatcher_appendvismessage(x, gensym("window"), argc, argv);
    // For patchers built from legacy arguments, a "nogrow" word anywhere in the message hides the
    // status bar and toolbar.
    if (x->p_fromlegacyargs)
        for (long i = 0; i < argc; i++)
            if (atom_gettype(argv + i) == atomtype_sym && atom_getsym(argv + i) == gensym("nogrow")) {
                x->p_statusbarvisible = 0;
                x->p_toolbarvisible = 0;
                break;
            }
    return nullptr;
}

// With a view, editing begins on the box, and the highlighted region is set with arguments 0 and
// -1. Without a view, the box is queued as a moniker dictionary, and the dictionary branch above
// resolves it back to the box when the queue replays.
void *m_selectbox(t_jpatcher *x, t_symbol *, long argc, t_atom *argv)
{
    if (argc < 1 || atom_gettype(argv) != atomtype_obj)
        return nullptr;
    t_object *thing = static_cast<t_object *>(atom_getobj(argv));
    // A request replayed from the queue names its box by moniker.
    t_object *box = object_classname(thing) == gensym("dictionary") ? jpatcher_objectformoniker(x, thing) : thing;
    if (!box)
        return nullptr;
    if (t_object *v = first_view(x)) {
        object_method(v, gensym("begineditbox"), box);
        object_method(v, gensym("seteditboxhighlightedregion"), reinterpret_cast<void *>(0),
                      reinterpret_cast<void *>(static_cast<t_ptr_int>(-1)));
        return nullptr;
    }
    t_dictionary *moniker = jpatcher_monikerforobject(x, box);
    if (!moniker)
        return nullptr;
    t_atom a;
    atom_setobj(&a, moniker);
    jpatcher_appendvismessage(x, gensym("selectbox"), 1, &a);
    return nullptr;
}

// An index outside the view list gives null.
void *m_getnthview(t_jpatcher *x, long index)
{
    std::vector<t_object *> views = views_of(x);
    return index >= 0 && index < static_cast<long>(views.size()) ? views[static_cast<size_t>(index)] : nullptr;
}

void *m_helpname(t_jpatcher *x, char *buf)
{
    jpatcher_helpname(x, buf);
    return nullptr;
}

void *m_openparent(t_jpatcher *x)
{
    jpatcher_openparentindex(x, 0);
    return nullptr;
}

void *m_opentoppatcher(t_jpatcher *x)
{
    if (t_jpatcher *top = jpatcher_gettoppatcher(x))
        object_method(&top->p_ob, gensym("vis"));
    return nullptr;
}

// The folder of the patcher's file goes out the second thispatcher outlet with a trailing slash
// added if missing. Nothing is sent without a filename or when the path lookup fails.
void *m_path(t_jpatcher *x)
{
    void *out = thispatcher_outlet("g_thispatcher_out2");
    if (!out || !x->p_filename || !x->p_filename->name[0])
        return nullptr;
    char folder[MAX_PATH_CHARS];
    if (path_topathname(static_cast<short>(x->p_vol), "", folder) != 0)
        return nullptr;
    std::string text = folder;
    if (text.empty() || text.back() != '/')
        text += '/';
    outlet_anything(out, gensym(text.c_str()), 0, nullptr);
    return nullptr;
}

// The value is set only when the containing box has a border attribute. A top-level patcher
// ignores it.
void *m_border(t_jpatcher *x, long v)
{
    if (x->p_box && object_attr_get(x->p_box, gensym("border")))
        object_attr_setlong(x->p_box, gensym("border"), v);
    return nullptr;
}

void *m_offset(t_jpatcher *x, long a, long b)
{
    if (x->p_box && object_attr_get(x->p_box, gensym("offset"))) {
        t_atom av[2];
        atom_setlong(av, a);
        atom_setlong(av + 1, b);
        object_attr_setvalueof(x->p_box, gensym("offset"), 2, av);
    }
    return nullptr;
}

// The filename is used, falling back to the source filename. When both are empty, -1 is returned
// and nothing opens.
void *m_openoriginal(t_jpatcher *x)
{
    t_symbol *name = x->p_filename;
    if (!name || !name->name[0])
        name = x->p_sourcefilename;
    if (!name || !name->name[0])
        return reinterpret_cast<void *>(static_cast<t_ptr_int>(-1));
    if (t_object *p = jpatcher_load(name->name, static_cast<short>(x->p_vol), 0, nullptr))
        object_method(p, gensym("vis"));
    return nullptr;
}

// A nonzero *flag on entry means the item was chosen, so the original is opened. A zero *flag is a
// query: a boxed abstraction that disallows modification writes a label into the 256-byte buffer
// and sets *flag. For example, "[foo]" gives Open Original "foo".
void *m_contextmenu(t_jpatcher *x, long *flag, char *label)
{
    if (!flag)
        return nullptr;
    if (*flag) {
        m_openoriginal(x);
        return nullptr;
    }
    if (x->p_box && x->p_abstraction && !x->p_allowmod && label) {
        std::string name = x->p_name ? x->p_name->name : "";
        std::string bare;
        for (char c : name)
            if (c != '[' && c != ']')
                bare += c;
        std::snprintf(label, 256, "Open Original \"%s\"", bare.c_str());
        *flag = 1;
    }
    return nullptr;
}

} // namespace nox_model::msg
