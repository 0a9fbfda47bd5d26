// The sidebar drawer controller (see drawercontroller.h): the drawer's tab list, the tab clicks and
// the four tools behind them, the shared drawer width and the drawer's preferences.
#include "jpatcherlib/ui/drawercontroller.h"

#include <cstddef>
#include <cstring>

#include "appshell/noxwindow.h"
#include "core/files/filedialog.h"
#include "core/files/fileformat.h"
#include "core/files/translation.h"
#include "core/kernel/atom.h"
#include "core/kernel/attr.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/class.h"
#include "core/kernel/classlookup.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/object.h"
#include "core/kernel/registry.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/refpages/refpage.h"
#include "core/shell/preferences.h"
#include "core/kernel/method.h"
#include "jpatcherlib/model/jpatcher_accessors.h"
#include "jpatcherlib/ui/DrawerBarComponent.h"

namespace {

// Casts any function to the kernel's generic method type. It goes through a plain function pointer
// type first, so registration calls can take functions of any signature.
template <typename F> method M(F f) { return reinterpret_cast<method>(reinterpret_cast<void (*)(void)>(f)); }

// Symbols are compared by pointer below (drawercontroller_clicked matches a tab against the stored
// titles), so names must always come from here.
t_symbol *S(const char *s) { return gensym(s); }

// Set once by drawercontroller_initclass. While it is non-null, later calls to
// drawercontroller_initclass return at once.
t_noxclass *s_class = nullptr;
// One width for every drawer, kept here and in the preference "drawerwidth".
long s_drawerwidth = 400;
// The preferences' flags: both on until the preferences say otherwise.
char s_newpatchershowsdrawer = 1;
char s_helppatchershowsdrawer = 1;
// The tab titles, translated at class registration, in their built-in order.
t_symbol *s_explorer = nullptr, *s_inspector = nullptr, *s_reference = nullptr, *s_console = nullptr;
// Both hooks come from drawercontroller_setinspectorhooks. Until both are set,
// drawercontroller_inspector only records the tab name.
t_drawercontroller_inspectorsetup s_inspectorsetup = nullptr;
t_drawercontroller_inspectorvis s_inspectorvis = nullptr;

// Only valid for objects made by this class, which are laid out as t_drawercontroller.
t_drawercontroller *dc(t_object *x) { return reinterpret_cast<t_drawercontroller *>(x); }

// The view's "patcher" attribute. A null view gives null without asking anything.
t_object *patcher_of(t_object *view)
{
    return view ? static_cast<t_object *>(object_attr_getobj(view, S("patcher"))) : nullptr;
}

// The patcher's associated object, or null (also without a patcher).
t_object *assoc_of(t_drawercontroller *x)
{
    // Starts null, so a patcher that does not answer "getassoc" leaves the result null.
    t_object *assoc = nullptr;
    if (t_object *p = patcher_of(x->view))
        object_method(p, S("getassoc"), &assoc);
    return assoc;
}

// The view of the patcher's current tab; the view itself when it answers none.
t_object *currenttab_of(t_drawercontroller *x)
{
    // A view that does not answer "currenttabpatcherview", or answers null, stands for its own
    // tab.
    t_object *tab = nullptr;
    if (x->view && zgetfn(x->view, S("currenttabpatcherview")))
        object_method(x->view, S("currenttabpatcherview"), &tab);
    return tab ? tab : x->view;
}

// Asks the canvas view to show the tool view in its drawer. Without a canvas view nothing happens.
void opendrawer(t_drawercontroller *x, t_object *toolview)
{
    if (x->view)
        object_method(x->view, S("opendrawerwithpatcherview"), toolview);
}

// ---- attributes ----

t_noxerr answer_atoms(long *ac, t_atom **av, long n)
{
    // Allocates at least one atom, so a count of 0 still gets a buffer while *ac reports 0. A
    // failed or empty allocation is reported as out of memory.
    char alloc = 0;
    if (atom_alloc_array(n > 0 ? n : 1, ac, av, &alloc) != NOX_ERR_NONE || !*av)
        return NOX_ERR_OUT_OF_MEM;
    *ac = n;
    return NOX_ERR_NONE;
}

// "tabs": the associated object's "drawertabs" when it can be read, else the four titles.
t_noxerr get_tabs(t_drawercontroller *x, void *, long *ac, t_atom **av)
{
    // The associated object's list wins over the built-in titles. Each entry is copied as a
    // symbol, and the associated object's buffer is freed either way.
    if (t_object *assoc = assoc_of(x)) {
        long n = 0;
        t_atom *tabs = nullptr;
        if (object_attr_getvalueof(assoc, S("drawertabs"), &n, &tabs) == NOX_ERR_NONE && tabs) {
            const t_noxerr err = answer_atoms(ac, av, n);
            if (err == NOX_ERR_NONE)
                for (long i = 0; i < n; i++)
                    atom_setsym(*av + i, atom_getsym(tabs + i));
            sysmem_freeptr(tabs);
            return err;
        }
        // A failed read may still have handed back a buffer, so it is freed here before falling
        // back.
        if (tabs)
            sysmem_freeptr(tabs);
    }
    // The fallback is the four translated titles in the built-in order: explorer, inspector,
    // reference, console.
    const t_noxerr err = answer_atoms(ac, av, 4);
    if (err == NOX_ERR_NONE) {
        atom_setsym(*av, s_explorer);
        atom_setsym(*av + 1, s_inspector);
        atom_setsym(*av + 2, s_reference);
        atom_setsym(*av + 3, s_console);
    }
    return err;
}

// The object is ignored: every controller reports the one shared width.
t_noxerr get_drawerwidth(t_object *, void *, long *ac, t_atom **av)
{
    const t_noxerr err = answer_atoms(ac, av, 1);
    if (err == NOX_ERR_NONE)
        atom_setlong(*av, s_drawerwidth);
    return err;
}

// The first atom is read as a float and truncated. For example, 250.7 stores 250, and a negative
// value stores 0 through drawercontroller_setdrawerwidth. An empty list is refused.
t_noxerr set_drawerwidth(t_object *, void *, long ac, t_atom *av)
{
    if (ac < 1 || !av)
        return NOX_ERR_GENERIC;
    drawercontroller_setdrawerwidth(static_cast<long>(atom_getfloat(av)));
    return NOX_ERR_NONE;
}

// "activeview": the controller listens to the view it shows, so that its freeing clears it.
// The controller listens to each view it keeps once, whether as a tool, as "activeview" or both:
// it stops when no field holds the view any more.
bool keeps(t_drawercontroller *x, t_object *view)
{
    return view && (view == x->activeview || view == x->explorerview || view == x->consoleview ||
                    view == x->referenceview);
}

// The field is updated before the old view is checked. As a result, keeps() sees only the other
// fields. For example, if activeview and explorerview both hold V and activeview is cleared,
// explorerview still holds V, so V stays attached.
void replace(t_drawercontroller *x, t_object **field, t_object *view)
{
    if (*field == view)
        return;
    t_object *old = *field;
    *field = view;
    if (old && !keeps(x, old))
        object_detach_byptr(x, old);
    if (view)
        object_attach_byptr(x, view);
}

void setactiveview(t_drawercontroller *x, t_object *view) { replace(x, &x->activeview, view); }

// A missing atom or one that is not an object clears "activeview".
t_noxerr set_activeview(t_drawercontroller *x, void *, long ac, t_atom *av)
{
    setactiveview(x, ac > 0 && av && atom_gettype(av) == atomtype_obj ? static_cast<t_object *>(atom_getobj(av)) : nullptr);
    return NOX_ERR_NONE;
}

// "free" from the active view clears "activeview"; a tool view that goes is forgotten.
void *drawercontroller_notify(t_drawercontroller *x, t_symbol *, t_symbol *msg, void *sender, void *)
{
    // Only "free" with a sender is acted on. The fields are cleared directly rather than through
    // replace, so nothing is detached from a view that is going away.
    if (msg != _sym_free || !sender)
        return nullptr;
    if (sender == x->activeview)
        x->activeview = nullptr;
    for (t_object **tool : {&x->explorerview, &x->consoleview, &x->referenceview})
        if (*tool == sender)
            *tool = nullptr;
    return nullptr;
}

// ---- the tools ----

// The explorer bound to "##explorer##", made on first use; null while the class does not exist.
t_object *shared_explorer()
{
    // A bound object is returned as it stands. If the explorer class is not loaded, nothing is
    // bound, so the next call tries again.
    t_symbol *name = S("##explorer##");
    if (name->thing)
        return name->thing;
    if (!class_getifloaded(_sym_box, S("explorer")))
        return nullptr;
    auto *e = static_cast<t_object *>(object_new_typed(_sym_box, S("explorer"), 0, nullptr));
    if (e)
        name->thing = e;
    return e;
}

// The active view is cleared first. Each tool's field is then emptied and its listener dropped
// before the view is asked to close.
void *drawercontroller_free(t_drawercontroller *x)
{
    setactiveview(x, nullptr);
    // The inspector's view belongs to the inspector's controller.
    for (t_object **tool : {&x->explorerview, &x->consoleview, &x->referenceview}) {
        t_object *v = *tool;
        replace(x, tool, nullptr);
        if (v)
            object_method(v, S("close"));
    }
    return nullptr;
}

// Keeps a tool view and hears its freeing.
void keeptool(t_drawercontroller *x, t_object **slot, t_object *view) { replace(x, slot, view); }

// The first atom, when it is an object, is the canvas view the controller serves. The controller
// is registered under a unique name, and "activeviewname" starts as _sym_nothing.
void *drawercontroller_newinstance(t_symbol *, long argc, t_atom *argv)
{
    auto *x = static_cast<t_drawercontroller *>(object_alloc(s_class));
    if (!x)
        return nullptr;
    x->view = argc > 0 && argv && atom_gettype(argv) == atomtype_obj ? static_cast<t_object *>(atom_getobj(argv)) : nullptr;
    x->activeviewname = _sym_nothing;
    object_register(_sym_nobox, symbol_unique(), x);
    return x;
}

// The preference accessors forward to the attribute accessors, so the preference and the attribute
// read and write the same s_drawerwidth.
t_noxerr pref_get_drawerwidth(t_object *x, void *attr, long *ac, t_atom **av) { return get_drawerwidth(x, attr, ac, av); }

t_noxerr pref_set_drawerwidth(t_object *x, void *attr, long ac, t_atom *av) { return set_drawerwidth(x, attr, ac, av); }

} // namespace

// The titles, the bar's click hook and the preferences are set up only on the first call. The
// preferences are defined only when the preferences class exists.
void drawercontroller_initclass(void)
{
    if (s_class)
        return;
    // "activeview" is set through replace so listening stays right. "activeviewname" is a plain
    // field read and written at its offset. "tabs" is read-only and computed. "drawerwidth" lives
    // in the shared static, and its offset of 0 is not used by its accessors.
    t_noxclass *c = class_new("drawercontroller", M(drawercontroller_newinstance), M(drawercontroller_free),
                              sizeof(t_drawercontroller), nullptr, atomtype_gimme, 0);
    class_addmethod(c, M(drawercontroller_notify), "notify", atomtype_private, 0);
    class_addattr(c, attr_offset_new("activeview", S("object"), 0, nullptr, M(set_activeview),
                                     offsetof(t_drawercontroller, activeview)));
    class_addattr(c, attr_offset_new("activeviewname", S("symbol"), 0, nullptr, nullptr,
                                     offsetof(t_drawercontroller, activeviewname)));
    class_addattr(c, attr_offset_new("tabs", S("symbol"), ATTR_SET_OPAQUE | ATTR_SET_OPAQUE_USER, M(get_tabs), nullptr, 0));
    class_addattr(c, attr_offset_new("drawerwidth", S("long"), 0, M(get_drawerwidth), M(set_drawerwidth), 0));
    class_register(_sym_nobox, c);
    s_class = c;
    s_explorer = gensym_tr("Explorer");
    s_inspector = gensym_tr("Inspector");
    s_reference = gensym_tr("Reference");
    s_console = gensym_tr("Nox");
    DrawerBarComponent::setClickedHook(drawercontroller_clicked);
    if (preferences_class()) {
        preferences_defineoption("newpatchershowsdrawer", "New Patcher Shows Sidebar", "Interface",
                                 &s_newpatchershowsdrawer, nullptr, PREFERENCES_FLAG_INVISIBLE);
        preferences_defineoption("helppatchershowsdrawer", "Help Patcher Shows Sidebar", "Interface",
                                 &s_helppatchershowsdrawer, nullptr, PREFERENCES_FLAG_INVISIBLE);
        preferences_define("drawerwidth", "long", "Patcher Drawer Width", "", "Drawer", 0, M(pref_get_drawerwidth),
                           M(pref_set_drawerwidth), PREFERENCES_FLAG_INVISIBLE);
    }
}

// A null view gives no controller. The class is registered on demand before the instance is made.
t_object *drawercontroller_new(t_object *view)
{
    if (!view)
        return nullptr;
    drawercontroller_initclass();
    t_atom a;
    atom_setobj(&a, view);
    return static_cast<t_object *>(object_new_typed(_sym_nobox, S("drawercontroller"), 1, &a));
}

long drawercontroller_getdrawerwidth(void) { return s_drawerwidth; }

// Negative widths become 0; there is no upper bound.
void drawercontroller_setdrawerwidth(long width) { s_drawerwidth = width < 0 ? 0 : width; }

void drawercontroller_setinspectorhooks(t_drawercontroller_inspectorsetup setup, t_drawercontroller_inspectorvis vis)
{
    s_inspectorsetup = setup;
    s_inspectorvis = vis;
}

// The first symbol of the controller's "tabs". It is _sym_nothing when there is no object, the
// read fails, the list is empty or its first entry has no symbol.
t_symbol *drawercontroller_defaulttab(t_object *x)
{
    long ac = 0;
    t_atom *av = nullptr;
    t_symbol *first = _sym_nothing;
    if (x && object_attr_getvalueof(x, S("tabs"), &ac, &av) == NOX_ERR_NONE && av && ac > 0)
        if (t_symbol *s = atom_getsym(av))
            first = s;
    if (av)
        sysmem_freeptr(av);
    return first;
}

// The associated object gets the click first. "activeviewname" is recorded only when such an
// object exists, and a nonzero "handled" stops here. Otherwise the tab is matched by pointer
// against the four titles; any other tab does nothing.
void drawercontroller_clicked(t_object *ob, t_symbol *tab)
{
    if (!ob || !tab)
        return;
    t_drawercontroller *x = dc(ob);
    if (t_object *assoc = assoc_of(x)) {
        x->activeviewname = tab;
        t_atom_long handled = 0;
        if (zgetfn(assoc, S("drawertabclicked")))
            object_method(assoc, S("drawertabclicked"), x->view, tab, &handled);
        if (handled)
            return;
    }
    if (tab == s_explorer)
        drawercontroller_objectexplorer(ob, 1, 0., 0.);
    else if (tab == s_inspector)
        drawercontroller_inspector(ob, 1, 0);
    else if (tab == s_reference)
        drawercontroller_reference(ob, 1);
    else if (tab == s_console)
        drawercontroller_noxwindow(ob, 1);
}

// With indrawer 0, the shared floating explorer is pointed at the view and the point, and the
// drawer is left alone.
void drawercontroller_objectexplorer(t_object *ob, long indrawer, double px, double py)
{
    if (!ob)
        return;
    t_drawercontroller *x = dc(ob);
    t_pt pt = {px, py};
    if (!indrawer) {
        if (t_object *e = shared_explorer()) {
            object_method(e, S("settarget"), x->view, &pt);
            object_method(e, S("show"), reinterpret_cast<void *>(0));
        }
        return;
    }
    x->activeviewname = s_explorer;
    // An existing explorer view leads back to its explorer through the view's "owner" attribute.
    t_object *explorer = x->explorerview ? static_cast<t_object *>(object_attr_getobj(x->explorerview, S("owner"))) : nullptr;
    if (!x->explorerview) {
        if (!class_getifloaded(_sym_box, S("explorer")))
            return;
        explorer = static_cast<t_object *>(object_new_typed(_sym_box, S("explorer"), 0, nullptr));
        if (!explorer)
            return;
        // "show" with 1 answers the explorer's view for the drawer. Without one, the new explorer
        // is freed and nothing opens.
        auto *v = static_cast<t_object *>(object_method(explorer, S("show"), reinterpret_cast<void *>(1)));
        if (!v) {
            object_free(explorer);
            return;
        }
        keeptool(x, &x->explorerview, v);
        object_attr_setobj(explorer, S("ownerpatcherview"), x->view);
    }
    if (explorer)
        object_method(explorer, S("settarget"), x->view, &pt);
    opendrawer(x, x->explorerview);
}

// The selected boxes of the current tab go to the setup hook, with a count of 0 when none could be
// read.
void drawercontroller_inspector(t_object *ob, long indrawer, long edit)
{
    if (!ob)
        return;
    t_drawercontroller *x = dc(ob);
    if (indrawer)
        x->activeviewname = s_inspector;
    if (!s_inspectorsetup || !s_inspectorvis)
        return;
    t_object *tab = currenttab_of(x);
    long ac = 0;
    t_atom *av = nullptr;
    if (tab)
        object_attr_getvalueof(tab, S("selectedboxes"), &ac, &av);
    t_object *controller = s_inspectorsetup(tab, av ? ac : 0, av, indrawer);
    if (av)
        sysmem_freeptr(av);
    // The inspector's view is stored without replace, so the controller never listens to it or
    // closes it.
    if (controller)
        x->inspectorview = s_inspectorvis(controller, edit);
}

void drawercontroller_reference(t_object *ob, long indrawer)
{
    if (!ob)
        return;
    t_drawercontroller *x = dc(ob);
    if (indrawer)
        x->activeviewname = s_reference;
    // Stays empty when nothing names a page. An empty name keeps an existing reference view.
    char name[512] = "";
    if (t_object *tab = currenttab_of(x)) {
        long ac = 0;
        t_atom *av = nullptr;
        object_attr_getvalueof(tab, S("selectedboxes"), &ac, &av);
        if (av && ac > 0) {
            // The first selected box's object names its page (this edition leaves the name empty).
            auto *box = static_cast<t_object *>(atom_getobj(av));
            if (t_object *o = box ? jbox_get_object(box) : nullptr)
                object_gethelpfilename(o, name);
        } else if (t_object *p = patcher_of(tab)) {
            // The patcher's file name without the suffix of a patcher file.
            t_symbol *file = jpatcher_get_filename(p);
            if (file && file->name) {
                // Copies at most 511 characters and terminates at the end, so a long file name is
                // cut rather than left unterminated.
                std::strncpy(name, file->name, sizeof(name) - 1);
                name[sizeof(name) - 1] = 0;
                uint32_t types[TYPELIST_MAX];
                short count = 0;
                // The suffix is stripped only when it belongs to one of the patcher file types.
                typelist_make(types, TYPELIST_PATCHERS, &count);
                fileformat_stripsuffixnosub(name, types, count, 0);
            }
        }
        if (av)
            sysmem_freeptr(av);
    }
    // A named page always replaces the reference view with a new window. The old view is forgotten
    // before it is asked to close.
    if (name[0] || !x->referenceview) {
        if (t_object *old = x->referenceview) {
            keeptool(x, &x->referenceview, nullptr);
            object_method(old, S("close"));
        }
        if (class_getifloaded(_sym_nobox, S("refbarwindow"))) {
            t_atom args[3];
            atom_setsym(args, gensym(name));
            atom_setlong(args + 1, 0);
            atom_setobj(args + 2, x->view);
            if (auto *ref = static_cast<t_object *>(object_new_typed(_sym_nobox, S("refbarwindow"), 3, args)))
                keeptool(x, &x->referenceview,
                         static_cast<t_object *>(object_method(ref, S("makepatcherview"), reinterpret_cast<void *>(1))));
        }
    }
    x->activeviewname = s_reference;
    // With no reference view, the canvas view is asked to deactivate its drawer view instead of
    // opening an empty drawer.
    if (x->referenceview)
        opendrawer(x, x->referenceview);
    else if (x->view)
        object_method(x->view, S("deactivatedrawerview"), x->view);
}

// With indrawer 0, the console's own window is shown. Otherwise, the console view is made once and
// kept for later clicks.
void drawercontroller_noxwindow(t_object *ob, long indrawer)
{
    if (!ob)
        return;
    if (!indrawer) {
        jnoxwindow_show();
        return;
    }
    t_drawercontroller *x = dc(ob);
    x->activeviewname = s_console;
    if (!x->consoleview)
        keeptool(x, &x->consoleview, jnoxwindow_makeview(_sym_nothing));
    if (x->consoleview)
        opendrawer(x, x->consoleview);
}
