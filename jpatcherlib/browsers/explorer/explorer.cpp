// The object explorer's window: the class and its preferences, building the window patcher and its
// boxes from box texts, the layout, the two content views and the zoom, the target and placing the
// window near it, making objects, the twelve commands, the notifications, closing, and the
// floating opener.
#include "jpatcherlib/browsers/explorer/explorer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/files/translation.h"
#include "core/kernel/atom.h"
#include "core/kernel/atom_internal.h"
#include "core/kernel/attr.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/class.h"
#include "core/kernel/classlookup.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/registry.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysstring.h"
#include "core/kernel/typedmess.h"
#include "core/sched/defer.h"
#include "core/shell/jmenu.h"
#include "core/shell/post.h"
#include "core/shell/preferences.h"
#include "jpatcherlib/browsers/explorer/explorer_internal.h"
#include "jpatcherlib/graphics/jfont.h"
#include "jpatcherlib/graphics/jgraphics.h"
#include "jpatcherlib/model/jbox.h"
#include "jpatcherlib/model/jpatcher.h"
#include "jpatcherlib/model/jpatcher_accessors.h"
#include "jpatcherlib/model/windowpatcher.h"

// Builds and runs the object explorer, a class registered in the box namespace whose instance owns
// a window patcher filled with labels, tag buttons, a category button, a filter field, rules, a
// details pane and one content view that lists either icons or names. The first explorer_show
// builds the window, then explorer_setcontent and explorer_resized place the boxes; later calls
// only bring the window forward. The instance attaches to its boxes, its view, its target and the
// application object, and explorer_notify routes their free, attribute and mouse notifications.
// The static record from explorer_settings is read and written by the preferences, and each new
// instance seeds itself from it.
char g_explorer_createobjectbox = 0;

namespace {

// Casts any function pointer to the kernel's generic method type by way of a plain void function
// pointer, so functions with different signatures can be registered; each function must still
// match the arguments its caller passes.
template <typename F> method M(F f) { return reinterpret_cast<method>(reinterpret_cast<void (*)(void)>(f)); }
t_symbol *S(const char *s) { return gensym(s); }

t_noxclass *s_explorer_class = nullptr;
t_symbol *s_icon = nullptr, *s_category = nullptr;

constexpr double kFontSize = 11.6;
constexpr double kDetailsHeight = 90.;
constexpr long kLargestIcon = 100, kSmallestIcon = 25;

// Treats null, the shared empty symbol, a null name and a zero-length name alike as no name; the
// selection, command and font checks all rely on this.
bool empty(t_symbol *s) { return !s || s == _sym_nothing || !s->name || !s->name[0]; }

// The application object is whatever is bound to the nox symbol; the result is null when the
// symbol is missing.
t_object *nox_object() { return _sym_nox ? _sym_nox->thing : nullptr; }

// Null boxes are skipped, so explorer_resized can lay out a window in which some boxes failed to
// build.
void setrect(t_object *box, double x, double y, double w, double h)
{
    if (!box)
        return;
    const t_rect r = {x, y, w, h};
    jbox_set_patching_rect(box, &r);
}

// ---- preferences ----

struct LongPref {
    const char *name;
    const char *label;
    long *value;  // a long setting
    char *option; // or an on/off option
};

// The table is a function-local static, filled once from addresses in the settings record, so its
// pointers stay valid for the life of the program; all seven entries share one getter and one
// setter.
LongPref *longprefs(size_t *count)
{
    t_explorer_settings &s = explorer_settings();
    static LongPref prefs[] = {
        {"explorer_iconwidth", "Explorer Icon Width", &s.iconwidth, nullptr},
        {"explorer_iconheight", "Explorer Icon Height", &s.iconheight, nullptr},
        {"explorer_tab", "Explorer Tab", &s.viewkind, nullptr},
        {"explorer_createobjectbox", "Explorer Create Object Box", nullptr, &g_explorer_createobjectbox},
        {"explorer_hideaftercreate", "Explorer Hide After Create Object", nullptr, &s.hideaftercreate},
        {"explorer_movebelowtarget", "Explorer Show Below Target", nullptr, &s.movebelowtarget},
        {"explorer_listexamples", "Explorer List Patchers in Examples Folder", nullptr, &s.listexamples},
    };
    *count = sizeof prefs / sizeof prefs[0];
    return prefs;
}

// Finds an entry by comparing the attribute's name with each entry's name; an unknown name or a
// null attribute gives null, which makes the getter report an error and the setter ignore the
// value.
LongPref *pref_of(t_object *attr)
{
    auto *name = attr ? static_cast<t_symbol *>(object_method(attr, S("getname"))) : nullptr;
    size_t n = 0;
    LongPref *prefs = longprefs(&n);
    for (size_t i = 0; name && i < n; i++)
        if (std::strcmp(prefs[i].name, name->name) == 0)
            return prefs + i;
    return nullptr;
}

// Answers the saved window rectangle as four longs, dropping any fraction (100.7 becomes 100); an
// error from making room for the four atoms is passed back.
t_noxerr explorer_getrect_pref(t_object *, t_object *, long *ac, t_atom **av)
{
    if (t_noxerr err = nox_atom_getter_room(ac, av, 4))
        return err;
    for (int k = 0; k < 4; k++)
        atom_setlong(*av + k, static_cast<t_atom_long>(explorer_settings().rect[k]));
    return NOX_ERR_NONE;
}

// With fewer than four atoms the saved rectangle stays as it was, and success is still reported.
t_noxerr explorer_setrect_pref(t_object *, t_object *, long ac, t_atom *av)
{
    if (ac < 4 || !av)
        return NOX_ERR_NONE;
    for (int k = 0; k < 4; k++)
        explorer_settings().rect[k] = atom_getfloat(av + k);
    return NOX_ERR_NONE;
}

t_noxerr explorer_getlong_pref(t_object *, t_object *attr, long *ac, t_atom **av)
{
    LongPref *p = pref_of(attr);
    if (!p)
        return NOX_ERR_GENERIC;
    if (t_noxerr err = nox_atom_getter_room(ac, av, 1))
        return err;
    // An option is a char, so it is read through option whenever value is null.
    atom_setlong(*av, p->value ? *p->value : *p->option);
    return NOX_ERR_NONE;
}

t_noxerr explorer_setlong_pref(t_object *, t_object *attr, long ac, t_atom *av)
{
    LongPref *p = pref_of(attr);
    if (!p || ac < 1 || !av)
        return NOX_ERR_NONE;
    const t_atom_long v = atom_getlong(av);
    if (p->value)
        *p->value = static_cast<long>(v);
    else
        *p->option = v != 0;
    return NOX_ERR_NONE;
}

// Every explorer preference is defined as invisible in the Explorer group: the rectangle through
// its own four-value getter and setter, the startup option bound directly to its settings field,
// and each table entry through the shared long pair.
void explorer_definepreferences()
{
    const long flags = PREFERENCES_FLAG_INVISIBLE;
    preferences_define("explorer_rect", "atom", "Explorer Window Location", "rect", "Explorer", 0,
                       M(explorer_getrect_pref), M(explorer_setrect_pref), flags);
    preferences_defineoption("explorer_startup", "Explorer Window at Startup", "Explorer",
                             &explorer_settings().startup, nullptr, flags);
    size_t n = 0;
    LongPref *prefs = longprefs(&n);
    for (size_t i = 0; i < n; i++)
        preferences_define(prefs[i].name, "long", prefs[i].label, "", "Explorer", 0, M(explorer_getlong_pref),
                           M(explorer_setlong_pref), flags);
}

// ---- building the window ----

void explorer_constructpatcher(t_explorer *x)
{
    const double *saved = explorer_settings().rect;
    double r[4] = {saved[0], saved[1], saved[2], saved[3]};
    // A saved width of zero means no rectangle was ever stored, so the window opens at 200, 200
    // with a size of 600 by 400.
    if (r[2] == 0.) {
        r[0] = 200.;
        r[1] = 200.;
        r[2] = 600.;
        r[3] = 400.;
    }
    // The same value goes into red, green and blue, with alpha 1, for a light grey background.
    const double grey = 232. / 255.;
    // mayquote answers a shared buffer: copied before the next call.
    const std::string title = mayquote(str_tr("Object Explorer"));
    x->patcher = windowpatcher_new(dictionary_sprintf("@defrect %.6f %.6f %.6f %.6f @title %s @bgcolor %.6f %.6f %.6f "
                                                      "%.6f @presentation 0 @toolbarid explorerwindow",
                                                      r[0], r[1], r[2], r[3], title.c_str(), grey, grey, grey, 1.0),
                                   &x->ob, 0);
    if (!x->patcher) {
        object_error(&x->ob, "could not make the explorer's window");
        return;
    }
    // The window is locked and both scrollbars are off, because explorer_resized sizes every box
    // to fit the view.
    object_attr_setlong(x->patcher, S("locked"), 1);
    object_attr_setlong(x->patcher, S("enablehscroll"), 0);
    object_attr_setlong(x->patcher, S("enablevscroll"), 0);
}

std::string tr_quoted(const char *text) { return mayquote(str_tr(text)); }

// Each box is made at -100, -100 with a size of 1 by 1, and explorer_resized later gives it its
// real place. Of the boxes made here, only the category button and the filter field are attached;
// explorer_notify handles their mousedown and searchtext messages.
void explorer_constructobjects(t_explorer *x)
{
    // Box texts are built to their full length: a long font name is never cut short.
    const std::string f = explorer_quotedfont();
    const std::string category = tr_quoted("Category"), show = tr_quoted("Show"), filter = tr_quoted("Filter");
    const std::string annotation = tr_quoted("Click to show a menu of object categories");
    x->categorylabel = explorer_makebox(
        x, "@noxclass comment @patching_rect -100 -100 1 1 @fontsize 11.6 @fontname " + f + " @fontface bold @text " +
               category);
    x->itemcountlabel = explorer_makebox(
        x, "@noxclass comment @patching_rect -100 -100 1 1 @fontsize 11.6 @fontname " + f + " bold @text items");
    x->categorybutton = explorer_makebox(x, "@noxclass textbutton @patching_rect -100 -100 1 1 @text \xE2\x96\xBC "
                                            "@border 0 @fontname Arial @annotation " +
                                                annotation);
    x->filterfield = explorer_makebox(x, "@noxclass searchentry @patching_rect -100 -100 1 1 @deboss 1 @indent 3 "
                                         "@fontname " +
                                             f + " @fontsize 11.6 @emptytext " + filter);
    x->showlabel = explorer_makebox(
        x, "@noxclass comment @patching_rect -100 -100 1 1 @fontsize 11.6 @fontname " + f + " @fontface bold @text " +
               show);
    explorer_maketextbuttontags(x);
    // The three rules share one box text, and each pointer is filled through its address.
    for (t_object **rule : {&x->contentrule, &x->tagrule, &x->detailsrule})
        *rule = explorer_makebox(x, "@noxclass stage.line @patching_rect -100 -100 1 1");
    x->details = explorer_makebox(x, "@noxclass markup @fontsize 11.6 @border 8 @fontname " + f +
                                         " @patching_rect -100 -100 1 1 @bgcolor 0.87 0.894 0.917 1.");
    for (t_object *b : {x->categorybutton, x->filterfield})
        if (b)
            object_attach_byptr_register(x, b, _sym_box);
    x->detailsprepared = 0;
}

// Sends the patcher a window message with one symbol argument, or two when b is not null.
void sendwindow(t_object *patcher, const char *a, const char *b)
{
    t_atom av[2];
    atom_setsym(av, S(a));
    long ac = 1;
    if (b) {
        atom_setsym(av + 1, S(b));
        ac = 2;
    }
    typedmess(patcher, S("window"), ac, av);
}

// Records the application's active window before the explorer is shown, so that bringup can raise
// that window again afterwards; the result is null when there is no application object.
void remember_activewindow(t_explorer *x, t_object **active)
{
    *active = x->application ? static_cast<t_object *>(object_attr_getobj(x->application, S("activewindow")))
                             : nullptr;
}

// The window is moved (when the setting asks for it) before it is made visible. After that, the
// window that was active before is brought to the front again, provided it answers bringtofront.
void bringup(t_explorer *x, t_object *active)
{
    if (explorer_settings().movebelowtarget)
        explorer_moveneartarget(x);
    object_method(x->patcher, S("vis"));
    if (active && zgetfn(active, S("bringtofront")))
        object_method(active, S("bringtofront"));
}

// ---- closing and the deferred hide ----

void explorer_closewindow(t_explorer *x)
{
    // Saves the view's rectangle into the settings unless the explorer is in a drawer, and
    // detaches from everything it attached to. The patcher is not freed here: explorer_free frees
    // it afterwards, and when the patcher itself sends free this runs while it is already going
    // away.
    if (x->patcher) {
        // A drawer's view is no window: the saved rectangle stays the floating window's.
        if (t_object *v = explorer_isindrawer(x) ? nullptr : jpatcher_get_firstview(x->patcher)) {
            t_rect r;
            if (patcherview_get_rect(v, &r) == NOX_ERR_NONE) {
                double *saved = explorer_settings().rect;
                saved[0] = r.x;
                saved[1] = r.y;
                saved[2] = r.width;
                saved[3] = r.height;
            }
        }
        object_detach_byptr(x, x->patcher);
    }
    // These are the boxes attached elsewhere in this file; the tag buttons are let go by
    // explorer_cleartextbuttontags.
    for (t_object **o : {&x->view, &x->categorybutton, &x->filterfield, &x->content})
        if (*o)
            object_detach_byptr(x, *o);
    explorer_cleartextbuttontags(x);
    // Clearing the pointers makes the next explorer_show build a new window, since it tests
    // x->patcher, and stops explorer_notify from matching senders against boxes that are gone.
    for (t_object **o : {&x->patcher, &x->view, &x->categorylabel, &x->itemcountlabel, &x->showlabel,
                         &x->categorybutton, &x->filterfield, &x->content, &x->details, &x->contentrule, &x->tagrule,
                         &x->detailsrule})
        *o = nullptr;
    // The target is released and its point is zeroed, so explorer_moveneartarget does nothing
    // until settarget is called again.
    if (x->target) {
        object_attr_setobj(x->target, S("explorertarget"), nullptr);
        object_detach_byptr(x, x->target);
    }
    x->target = nullptr;
    x->targetx = x->targety = 0.;
    x->searchtext = _sym_nothing;
    x->querymenushowing = x->querymenupending = x->categorymenushowing = 0;
}

// Runs from the low-priority deferred queue, so the view closes after the create or drag
// notification that asked for it has returned, not in the middle of it.
void explorer_hidelater_cb(t_explorer *x, t_symbol *, short, t_atom *)
{
    if (x->view)
        object_method(x->view, S("close"));
}

void explorer_hidelater(t_explorer *x) { defer_low(x, M(explorer_hidelater_cb), nullptr, 0, nullptr); }

// ---- commands ----

bool iconview(t_explorer *x) { return x->viewkind == EXPLORER_VIEW_ICON; }

// Sets a menu command's state and answers 1, so any command that shows a state is always enabled.
long setstate(t_symbol *command, bool on)
{
    jmenu_command_setstate(command, on ? 1 : 0);
    return 1;
}

long en_showdetails(t_explorer *x, t_symbol *c) { return setstate(c, x->detailsshown); }
// Enabled only when a name is selected and there is an unlocked target view whose patcher is a box
// namespace. The enabled value is the name pointer cast to long, so it is nonzero whenever the
// command is allowed.
long en_makeone(t_explorer *x, t_symbol *)
{
    t_symbol *name = explorer_selectedname(x);
    if (empty(name))
        return 0;
    t_object *t = explorer_target(x);
    if (!t || patcherview_get_locked(t))
        return 0;
    t_object *p = patcherview_get_patcher(t);
    if (!p || !jpatcher_is_box_namespace(p))
        return 0;
    return reinterpret_cast<long>(name);
}
long en_selected(t_explorer *x, t_symbol *) { return empty(explorer_selectedname(x)) ? 0 : 1; }
long en_viewbyicon(t_explorer *x, t_symbol *c) { return setstate(c, iconview(x)); }
long en_viewbyname(t_explorer *x, t_symbol *c) { return setstate(c, x->viewkind == EXPLORER_VIEW_NAME); }
// Zoom in works only in icon view while the width is below 100, and zoom out only while it is
// above 25; a width of 100 disables zoom in. Only the width is checked, because the height moves
// in step with it.
long en_zoomin(t_explorer *x, t_symbol *) { return iconview(x) && x->iconwidth < kLargestIcon ? 1 : 0; }
long en_zoomout(t_explorer *x, t_symbol *) { return iconview(x) && x->iconwidth > kSmallestIcon ? 1 : 0; }
long en_createobjectbox(t_explorer *, t_symbol *c) { return setstate(c, g_explorer_createobjectbox); }
// The check state follows the setting, but the command is disabled in a drawer, where hiding and
// moving the window do not apply.
long en_hideaftercreate(t_explorer *x, t_symbol *c)
{
    jmenu_command_setstate(c, explorer_settings().hideaftercreate ? 1 : 0);
    return explorer_isindrawer(x) ? 0 : 1;
}
long en_movebelowtarget(t_explorer *x, t_symbol *c)
{
    jmenu_command_setstate(c, explorer_settings().movebelowtarget ? 1 : 0);
    return explorer_isindrawer(x) ? 0 : 1;
}
long en_listexamples(t_explorer *, t_symbol *c) { return setstate(c, explorer_settings().listexamples); }

long cmd_showdetails(t_explorer *x, t_symbol *, long, t_atom *, t_atom *)
{
    // After the flip, explorer_resized gives the 90-pixel details strip to the content view, or
    // takes it back.
    x->detailsshown = !x->detailsshown;
    explorer_resized(x);
    return 0;
}
long cmd_makeone(t_explorer *x, t_symbol *, long, t_atom *, t_atom *)
{
    explorer_createobject(x);
    return 0;
}
long cmd_help(t_explorer *x, t_symbol *, long, t_atom *, t_atom *)
{
    if (t_symbol *name = explorer_selectedname(x); !empty(name))
        classname_openhelp(name->name);
    return 0;
}
long cmd_reference(t_explorer *x, t_symbol *, long, t_atom *, t_atom *)
{
    if (t_symbol *name = explorer_selectedname(x); !empty(name))
        classname_openrefpage(name->name);
    return 0;
}
// Does nothing when this kind of view is already shown. Otherwise it builds the new content view
// scrolled to 0 and refilters it, so the new view shows the current filter.
void switchview(t_explorer *x, long kind)
{
    if (x->viewkind == kind && x->content)
        return;
    explorer_setcontent(x, kind, 0.);
    explorer_refilter(x);
}
long cmd_viewbyicon(t_explorer *x, t_symbol *, long, t_atom *, t_atom *)
{
    switchview(x, EXPLORER_VIEW_ICON);
    return 0;
}
long cmd_viewbyname(t_explorer *x, t_symbol *, long, t_atom *, t_atom *)
{
    switchview(x, EXPLORER_VIEW_NAME);
    return 0;
}
long cmd_zoomin(t_explorer *x, t_symbol *, long, t_atom *, t_atom *)
{
    explorer_iconzoomin(x);
    return 0;
}
long cmd_zoomout(t_explorer *x, t_symbol *, long, t_atom *, t_atom *)
{
    explorer_iconzoomout(x);
    return 0;
}
long cmd_createobjectbox(t_explorer *, t_symbol *, long, t_atom *, t_atom *)
{
    // The menu state follows on the next update through en_createobjectbox.
    g_explorer_createobjectbox = !g_explorer_createobjectbox;
    return 0;
}
long cmd_hideaftercreate(t_explorer *, t_symbol *, long, t_atom *, t_atom *)
{
    explorer_settings().hideaftercreate = !explorer_settings().hideaftercreate;
    return 0;
}
long cmd_movebelowtarget(t_explorer *, t_symbol *, long, t_atom *, t_atom *)
{
    explorer_settings().movebelowtarget = !explorer_settings().movebelowtarget;
    return 0;
}
long cmd_listexamples(t_explorer *x, t_symbol *, long, t_atom *, t_atom *)
{
    explorer_option_listexamples(x);
    return 0;
}

// ---- messages ----

void *explorer_show_method(t_explorer *x, t_ptr_int indrawer) { return explorer_show(x, static_cast<long>(indrawer)); }

void *explorer_linkaction_method(t_explorer *x, long ac, t_atom *av)
{
    explorer_linkaction(x, ac, av);
    return nullptr;
}

void *explorer_settarget_method(t_explorer *x, t_object *view, t_pt *pt)
{
    explorer_settarget(x, view, pt);
    return nullptr;
}

// Always marks the command as handled, and answers object_commandenabled's result packed into the
// pointer; a null command answers 0.
void *explorer_updatecommand(t_explorer *x, t_symbol *command, t_ptr_int *handled)
{
    if (handled)
        *handled = 1;
    return reinterpret_cast<void *>(static_cast<t_ptr_int>(command ? object_commandenabled(x, command) : 0));
}

// Any arguments to new are ignored.
void *explorer_new_typed(t_symbol *, long, t_atom *) { return explorer_new(); }

// The explorer lets go of everything it listens to and frees its window, so that nothing is left
// pointing at it.
void explorer_free(t_explorer *x)
{
    // The query menu is cancelled first. The patcher pointer is kept aside because
    // explorer_closewindow nulls it, and it is freed only after the detach, so its free
    // notification no longer reaches this object.
    explorer_cancelquerymenu(x);
    t_object *p = x->patcher;
    explorer_closewindow(x);
    if (p)
        object_free(p);
    if (x->application)
        object_detach_byptr(x, x->application);
    x->application = nullptr;
}

// The name of the attribute that a notification's data points to, or null when there is no data.
t_symbol *attrname(void *data) { return data ? static_cast<t_symbol *>(object_method(data, S("getname"))) : nullptr; }

} // namespace

// ---- the class ----

t_explorer_settings &explorer_settings(void)
{
    // A single static record shared by every instance and by the preferences; these values hold
    // until the preferences set them.
    static t_explorer_settings s = {{100., 100., 450., 450.}, 1, 56, 56, 0, 1, 1, 0};
    return s;
}

void explorer_initclass(void)
{
    // Safe to call more than once: the class is registered only the first time.
    if (s_explorer_class)
        return;
    t_noxclass *c = class_new("explorer", M(explorer_new), M(explorer_free), sizeof(t_explorer), nullptr,
                              atomtype_private, 0);
    class_addtypedwrapper(c, M(explorer_new_typed), "new", atomtype_gimme, 0);
    class_addmethod(c, M(explorer_notify), "notify", atomtype_private, 0);
    class_addmethod(c, M(explorer_show_method), "show", atomtype_private, 0);
    class_addmethod(c, M(explorer_linkaction_method), "linkaction", atomtype_private, 0);
    class_addmethod(c, M(explorer_settarget_method), "settarget", atomtype_private, 0);
    class_addmethod(c, M(explorer_updatecommand), "updatecommand", atomtype_private, 0);
    struct Command {
        const char *name;
        method fn, enabler;
    };
    const Command commands[] = {
        {"showdetails", M(cmd_showdetails), M(en_showdetails)},
        {"makeone", M(cmd_makeone), M(en_makeone)},
        {"help", M(cmd_help), M(en_selected)},
        {"reference", M(cmd_reference), M(en_selected)},
        {"viewbyicon", M(cmd_viewbyicon), M(en_viewbyicon)},
        {"viewbyname", M(cmd_viewbyname), M(en_viewbyname)},
        {"iconzoomin", M(cmd_zoomin), M(en_zoomin)},
        {"iconzoomout", M(cmd_zoomout), M(en_zoomout)},
        {"explorer_option_createobjectbox", M(cmd_createobjectbox), M(en_createobjectbox)},
        {"explorer_option_hideaftercreate", M(cmd_hideaftercreate), M(en_hideaftercreate)},
        {"explorer_option_movebelowtarget", M(cmd_movebelowtarget), M(en_movebelowtarget)},
        {"explorer_option_listexamples", M(cmd_listexamples), M(en_listexamples)},
    };
    // Each of the twelve commands is registered with its enabler, which decides both whether it is
    // enabled and its checked state.
    for (const Command &cmd : commands)
        class_addcommand(c, cmd.fn, cmd.enabler, nullptr, cmd.name);
    class_addattr(c, attr_offset_new("ownerpatcherview", _sym_object, 0, nullptr, nullptr,
                                     offsetof(t_explorer, ownerpatcherview)));
    class_register(_sym_box, c);
    s_explorer_class = c;
    // These lookups create the symbols and translations ahead of use. Only s_icon and s_category
    // are kept, because explorer_viewnametoindex compares names with them by pointer.
    S("selectedname");
    S("dragrole");
    s_icon = gensym_tr("Icon");
    s_category = gensym_tr("Category");
    gensym_tr("Name");
    gensym_tr("Basic");
    S("selectedtab");
    explorer_definepreferences();
    explorer_inittags();
}

t_explorer *explorer_new(void)
{
    // Answers null until explorer_initclass has run.
    if (!s_explorer_class)
        return nullptr;
    auto *x = static_cast<t_explorer *>(object_alloc(s_explorer_class));
    if (!x)
        return nullptr;
    x->patcher = x->view = x->categorylabel = x->itemcountlabel = x->showlabel = nullptr;
    x->categorybutton = x->filterfield = x->content = x->details = nullptr;
    x->ownerpatcherview = x->contentrule = x->tagrule = x->detailsrule = nullptr;
    for (int i = 0; i < EXPLORER_TAGCOUNT; i++) {
        x->tagbuttons[i] = nullptr;
        x->tagstates[i] = 0;
    }
    // Every tag starts off except the first one.
    x->tagstates[0] = 1;
    x->application = nox_object();
    // If attaching fails, the application pointer is dropped, so explorer_free never detaches from
    // something it was not attached to.
    if (x->application && object_attach_byptr_register(x, x->application, _sym_nobox) != NOX_ERR_NONE)
        x->application = nullptr;
    const t_explorer_settings &s = explorer_settings();
    // A stored view kind of 0 falls back to the icon view.
    x->viewkind = s.viewkind ? s.viewkind : static_cast<long>(EXPLORER_VIEW_ICON);
    x->iconwidth = x->cellwidth = s.iconwidth;
    x->iconheight = x->cellheight = s.iconheight;
    x->detailsshown = 1;
    x->detailsprepared = 0;
    x->searchtext = nullptr;
    x->query = nullptr;
    x->querylabel = nullptr;
    explorer_initquery(x);
    x->querymenushowing = x->querymenupending = x->categorymenushowing = 0;
    x->target = nullptr;
    x->targetx = x->targety = 0.;
    x->querymenutimer = nullptr;
    return x;
}

t_object *explorer_show(t_explorer *x, long indrawer)
{
    t_object *active = nullptr;
    if (!x->patcher) {
        explorer_constructpatcher(x);
        if (!x->patcher)
            return nullptr;
        explorer_constructobjects(x);
        sendwindow(x->patcher, "flags", "float");
        sendwindow(x->patcher, "exec", nullptr);
        // In a drawer, a patcherview is made for the patcher with an empty symbol instead of
        // showing a floating window.
        if (indrawer) {
            t_atom a[2];
            atom_setobj(a, x->patcher);
            atom_setsym(a + 1, _sym_nothing);
            object_new_typed(_sym_nobox, S("patcherview"), 2, a);
        } else {
            remember_activewindow(x, &active);
            t_atom a[5];
            atom_setsym(a, S("constraincontent"));
            atom_setlong(a + 1, 300);
            atom_setlong(a + 2, 280);
            atom_setlong(a + 3, 3000);
            atom_setlong(a + 4, 3000);
            typedmess(x->patcher, S("window"), 5, a);
            bringup(x, active);
        }
        // The content view is made before the view is fetched, so the explorer_resized inside
        // explorer_setcontent returns early; that is why explorer_resized runs again after the
        // view is set.
        explorer_setcontent(x, x->viewkind, 0.);
        x->view = jpatcher_get_firstview(x->patcher);
        if (x->view) {
            object_attach_byptr_register(x, x->view, _sym_nobox);
            object_attr_setobj(x->view, S("owner"), &x->ob);
        }
        explorer_resized(x);
        explorer_updatetextbuttontags(x);
        explorer_refilter(x);
    } else if (!indrawer) {
        remember_activewindow(x, &active);
        bringup(x, active);
    }
    return x->view;
}

void explorer_resized(t_explorer *x)
{
    if (!x->view)
        return;
    t_rect vr;
    if (patcherview_get_rect(x->view, &vr) != NOX_ERR_NONE)
        return;
    // The layout follows the view's current width and height.
    const double W = vr.width, H = vr.height;
    t_symbol *font = explorer_systemfontname();
    t_jfont *plain = jfont_create(font->name, 0, 0, kFontSize);
    t_jfont *bold = jfont_create(font->name, 0, 1, kFontSize);
    double w = 0., c = 0., n = 0., h = 0.;
    // Bold "Show" and "Category" and plain "9999 Items", all at 11.6 points, set the label widths;
    // only the widths are kept, since h is overwritten by each measurement.
    jfont_text_measure(bold, str_tr("Show"), &w, &h);
    jfont_text_measure(bold, str_tr("Category"), &c, &h);
    char count[256];
    std::snprintf(count, sizeof count, "9999 %s", str_tr("Items"));
    jfont_text_measure(plain, count, &n, &h);
    jfont_destroy(plain);
    jfont_destroy(bold);

    setrect(x->showlabel, 5., 2., w + 10., 24.);
    double r = 0.;
    // Tags run left to right after the Show label with 3-pixel gaps and wrap to x 50, 24 pixels
    // lower, when the next one would pass W. For example, a Show width of 30 starts the first tag
    // at 48; a 60-wide tag ends at 108, so the next starts at 111; with W at 150, a 50-wide tag
    // would end at 161, so it moves to x 50 at y 28.
    double a = std::trunc(5. + (w + 10.) + 3.);
    for (long i = 0; i < explorer_tagcount(); i++) {
        const double t = std::trunc(explorer_tagwidth(x, i));
        if (a + t > W) {
            a = 50.;
            r += 24.;
        }
        setrect(x->tagbuttons[i], a, r + 4., t, 16.);
        a += std::trunc(t + 3.);
    }
    // r is the height added by wrapped tag rows, and it pushes every row below it down.
    setrect(x->tagrule, 0., r + 24., W, 1.);
    setrect(x->categorylabel, 5., r + 25., c + 10., 22.);
    // With c at 50, the label spans 5 to 65 and the button 65 to 85; the count label starts at
    // 100, and with n at 60 the filter starts at 185 and fills the rest of the width.
    const double buttonright = 5. + c + 10. + 20.;
    setrect(x->categorybutton, 5. + c + 10., r + 27., 20., 18.);
    const double countx = buttonright + 15., countw = 10. + n;
    setrect(x->itemcountlabel, countx, r + 26., countw, 22.);
    const double filterx = countx + countw + 15.;
    setrect(x->filterfield, filterx, r + 26., W - filterx, 20.);
    setrect(x->contentrule, 0., r + 48., W, 1.);
    const double top = r + 48.;
    // The content view fills the space from the second rule down to the details strip. With H at
    // 400 and no wrapping, it is 262 tall with details shown and 352 tall without.
    if (x->detailsshown) {
        setrect(x->content, 0., top, W, H - (top + kDetailsHeight));
        setrect(x->detailsrule, 0., H - kDetailsHeight, W, 1.);
        setrect(x->details, 0., H - kDetailsHeight, W, kDetailsHeight);
    } else {
        setrect(x->content, 0., top, W, H - top);
    }
    for (t_object *b : {x->detailsrule, x->details})
        if (b)
            object_attr_setlong(b, S("hidden"), x->detailsshown ? 0 : 1);
}

void explorer_setcontent(t_explorer *x, long kind, double scrollpos)
{
    if (!x->patcher)
        return;
    // The box is replaced only when the kind changes. The pointer is cleared before the detach and
    // free, so notifications that arrive during the free do not match it.
    if (x->content && kind != x->viewkind) {
        t_object *old = x->content;
        x->content = nullptr;
        object_detach_byptr(x, old);
        object_free(old);
    }
    if (!x->content) {
        const std::string f = explorer_quotedfont();
        // A new icon view takes its cell size from the instance, so a zoom survives switching
        // views.
        if (kind == EXPLORER_VIEW_ICON)
            x->content = explorer_makebox(x, "@noxclass iconpalette @patching_rect 0 0 100 100 @xsize " +
                                                 std::to_string(x->cellwidth) + " @ysize " +
                                                 std::to_string(x->cellheight) + " @fontname " + f);
        else
            x->content = explorer_makebox(x, "@noxclass obc @patching_rect 0 0 100 100 @fontname " + f);
    }
    // When the kind is unchanged and the box exists, it is only resized, scrolled and given the
    // default details.
    if (x->content) {
        object_attach_byptr_register(x, x->content, _sym_box);
        explorer_resized(x);
        object_attr_setfloat(x->content, S("scrollpos"), scrollpos);
        explorer_setdetails_default(x);
    }
    // The kind is recorded even when the box failed to build; switchview then builds again,
    // because content is null. The settings keep the last kind for new explorers.
    x->viewkind = kind;
    explorer_settings().viewkind = kind;
}

void explorer_iconzoomin(t_explorer *x)
{
    // Changes the size by one pixel per step with no bound here; en_zoomin and en_zoomout keep it
    // between 25 and 100.
    x->iconwidth++;
    x->iconheight++;
    explorer_seticonsize(x);
}

void explorer_iconzoomout(t_explorer *x)
{
    x->iconwidth--;
    x->iconheight--;
    explorer_seticonsize(x);
}

// The cell size follows the icon size and is stored in the settings, so new explorers start at
// this size; the content box is updated and redrawn only when it exists.
void explorer_seticonsize(t_explorer *x)
{
    x->cellwidth = x->iconwidth;
    x->cellheight = x->iconheight;
    explorer_settings().iconwidth = x->iconwidth;
    explorer_settings().iconheight = x->iconheight;
    if (!x->content)
        return;
    object_attr_setlong(x->content, S("xsize"), x->cellwidth);
    object_attr_setlong(x->content, S("ysize"), x->cellheight);
    jbox_redraw(reinterpret_cast<t_jbox *>(x->content));
}

void explorer_settarget(t_explorer *x, t_object *view, t_pt *pt)
{
    // Attaching happens only for a new view, so calling this again with the same view does not
    // attach twice. A null pt gives 0, 0, which explorer_moveneartarget treats as no point.
    if (x->target && x->target != view)
        object_detach_byptr(x, x->target);
    if (view && view != x->target)
        object_attach_byptr_register(x, view, _sym_nobox);
    x->target = view;
    x->targetx = pt ? pt->x : 0.;
    x->targety = pt ? pt->y : 0.;
}

t_object *explorer_target(t_explorer *x)
{
    // The target is worked out fresh each time from the active non-floating window's associated
    // view, not taken from x->target.
    t_object *app = x->application ? x->application : nox_object();
    auto *window = app ? static_cast<t_object *>(object_attr_getobj(app, S("activenonfloatingwindow"))) : nullptr;
    if (!window || !zgetfn(window, S("getassoc")))
        return nullptr;
    auto *view = static_cast<t_object *>(object_method(window, S("getassoc")));
    // When the active view is the explorer's own view, as in a drawer, the owner patcherview
    // stands in, or its current tab's view when it has tabs.
    if (view && view == x->view) {
        view = x->ownerpatcherview;
        if (view && zgetfn(view, S("currenttabpatcherview")))
            view = static_cast<t_object *>(object_method(view, S("currenttabpatcherview")));
    }
    // Anything other than an unlocked patcherview gives no target.
    if (!view || object_classname(view) != S("patcherview") || patcherview_get_locked(view))
        return nullptr;
    return view;
}

void explorer_moveneartarget(t_explorer *x)
{
    // A coordinate of exactly 0 counts as no point set, so nothing moves.
    if (explorer_isindrawer(x) || !x->target || x->targetx == 0. || x->targety == 0.)
        return;
    double fx = 0., fy = 0.;
    patcherview_canvas_to_screen(x->target, x->targetx, x->targety, &fx, &fy);
    const long sx = static_cast<long>(fx), sy = static_cast<long>(fy);
    t_rect wr = {0., 0., 0., 0.};
    if (x->view)
        patcherview_get_rect(x->view, &wr);
    else if (x->patcher)
        object_attr_get_rect(x->patcher, S("rect"), &wr);
    t_rect d = {0., 0., 0., 0.};
    jmonitor_getdisplayrect_forpoint(0, &d, static_cast<double>(sx), static_cast<double>(sy));
    const double w = wr.width;
    double h = wr.height;
    // The window is centred on the point, but never starts left of the display's left edge plus
    // 10.
    const double nx = std::max(sx - w / 2., d.x + 10.);
    double ny;
    // For a point at 500, 300 on a 1440 by 900 display, a 300-tall window goes below it at y 340.
    // A 600-tall window fits neither below (940 exceeds 900) nor above (-350), so it still goes to
    // y 340 but its height shrinks to 550.
    if (d.y + d.height > sy + h + 40.)
        ny = sy + 40.;
    else if (sy - (h + 50.) > d.y)
        ny = sy - (h + 50.);
    else {
        ny = sy + 40.;
        h = d.y + d.height - 10. - (sy + 40.);
    }
    const t_rect r = {nx, ny, w, h};
    if (x->view)
        patcherview_set_rect(x->view, &r);
    else if (x->patcher)
        object_attr_set_rect(x->patcher, S("rect"), &r);
}

void explorer_createobject(t_explorer *x)
{
    // Going through en_makeone applies the menu's rules to every route into this function,
    // including the makeone action notification.
    if (en_makeone(x, S("makeone")))
        explorer_makeobject(x, explorer_selectedname(x));
    if (explorer_settings().hideaftercreate && !explorer_isindrawer(x))
        explorer_hidelater(x);
}

void explorer_makeobject(t_explorer *x, t_symbol *name)
{
    t_object *t = explorer_target(x);
    if (!t || empty(name))
        return;
    t_atom a[4];
    atom_setsym(a, name);
    atom_setlong(a + 1, 1);
    long ac = 2;
    // The stored point is added only when the current target is the view passed to settarget;
    // otherwise the target is sent just the name and 1.
    if (t == x->target) {
        atom_setfloat(a + 2, x->targetx);
        atom_setfloat(a + 3, x->targety);
        ac = 4;
    }
    typedmess(t, S("insertincenter"), ac, a);
}

void explorer_makedragobject(t_explorer *x, void *drag)
{
    if (t_object *t = explorer_target(x))
        object_method(t, S("dragincenter"), drag);
}

long explorer_isindrawer(t_explorer *x) { return x->ownerpatcherview ? 1 : 0; }

// Compares by pointer with the translated symbols made in explorer_initclass; any other name gives
// 0.
long explorer_viewnametoindex(t_symbol *name)
{
    if (name && name == s_icon)
        return EXPLORER_VIEW_ICON;
    if (name && name == s_category)
        return EXPLORER_VIEW_NAME;
    return 0;
}

t_noxclass *explorer_viewindextoclass(long index)
{
    if (index == EXPLORER_VIEW_ICON)
        return class_findbyname(_sym_box, S("iconpalette"));
    if (index == EXPLORER_VIEW_NAME)
        return class_findbyname(_sym_box, S("obc"));
    return nullptr;
}

void explorer_setsearchtext(t_explorer *x, t_symbol *text) { x->searchtext = text; }

void explorer_setselectedname(t_explorer *x, t_symbol *name, t_symbol *role) { explorer_setdetails(x, name, role); }

t_symbol *explorer_systemfontname(void)
{
    t_symbol *font = preferences_getsym("system_fontname");
    // An empty system_fontname preference falls back to Arial.
    return empty(font) ? S("Arial") : font;
}

std::string explorer_quotedfont(void) { return quotestring(explorer_systemfontname()->name); }

t_symbol *explorer_selectedname(t_explorer *x)
{
    return x->content ? object_attr_getsym(x->content, S("selectedname")) : nullptr;
}

t_object *explorer_makebox(t_explorer *x, const std::string &text)
{
    if (!x->patcher)
        return nullptr;
    // Made from the whole text (no formatting buffer to cut a long text short).
    t_object *b = nullptr;
    // The text is parsed into a box dictionary and nested under the box key for
    // newobject_fromdictionary. Only outer is freed once the append has been done; box is freed
    // only when outer could not be made.
    if (t_dictionary *box = dictionary_fromtext(text.c_str())) {
        if (t_dictionary *outer = dictionary_new()) {
            dictionary_appenddictionary(outer, S("box"), &box->ob);
            b = newobject_fromdictionary(x->patcher, outer);
            object_free(outer);
        } else {
            object_free(box);
        }
    }
    if (!b)
        object_error(&x->ob, "could not make a box of the explorer");
    return b;
}

void *explorer_notify(t_explorer *x, t_symbol *, t_symbol *msg, void *sender, void *data)
{
    if (!sender)
        return nullptr;
    // On free, the patcher's loss clears the whole window state, the target's loss drops the
    // target, and the application's loss forgets it.
    if (msg == _sym_free) {
        if (sender == x->patcher)
            explorer_closewindow(x);
        else if (sender == x->target) {
            object_detach_byptr(x, x->target);
            x->target = nullptr;
        } else if (sender == x->application) {
            x->application = nullptr;
        }
        return nullptr;
    }
    if (msg == _sym_attr_modified) {
        t_symbol *name = attrname(data);
        // A rect change on the floating view is saved to the settings and relaid out; in a drawer
        // it is only relaid out.
        if (sender == x->view && x->view && name == S("rect")) {
            t_rect r;
            if (patcherview_get_rect(x->view, &r) == NOX_ERR_NONE && !explorer_isindrawer(x)) {
                double *saved = explorer_settings().rect;
                saved[0] = r.x;
                saved[1] = r.y;
                saved[2] = r.width;
                saved[3] = r.height;
            }
            explorer_resized(x);
        } else if (sender == x->content && x->content && name == S("selectedname")) {
            explorer_setdetails(x, explorer_selectedname(x), object_attr_getsym(x->content, S("dragrole")));
        }
        return nullptr;
    }
    if (msg == S("searchtext") && sender == x->filterfield) {
        explorer_setsearchtext(x, static_cast<t_symbol *>(data));
        explorer_refilter(x);
    } else if (msg == S("fakedrag")) {
        explorer_makedragobject(x, data);
    } else if (msg == S("mouseup") && !x->querymenushowing && object_classname(static_cast<t_object *>(sender)) ==
                                                                   S("textbutton")) {
        explorer_tagclick(x, static_cast<t_object *>(sender));
    } else if (msg == S("mousedown") && sender == x->categorybutton) {
        explorer_categorymenu(x);
    } else if (msg == S("mousedown") && sender == x->tagbuttons[EXPLORER_QUERYTAG]) {
        explorer_armquerymenu(x);
    } else if (msg == S("action") && data == S("makeone")) {
        explorer_createobject(x);
    } else if (msg == S("dragobjectcreated")) {
        if (explorer_settings().hideaftercreate && !explorer_isindrawer(x))
            explorer_hidelater(x);
    } else if (msg == S("iconaltclicked")) {
        openhelp();
    } else if (msg == S("countchanged")) {
        explorer_updateitemcount(x);
    }
    return nullptr;
}

// One shared explorer is bound to the ##explorer## symbol and is made on first use if its class is
// registered. Every call retargets it to view at x, y and shows it floating, and the explorer
// object itself is returned, not its view.
t_object *explorer_openfloating(t_object *view, double x, double y)
{
    t_symbol *name = S("##explorer##");
    t_object *e = name->thing;
    if (!e) {
        if (!class_findbyname(_sym_box, S("explorer")))
            return nullptr;
        e = static_cast<t_object *>(object_new_typed(_sym_box, S("explorer"), 0, nullptr));
        if (!e)
            return nullptr;
        name->thing = e;
    }
    t_pt pt = {x, y};
    object_method(e, S("settarget"), view, &pt);
    object_method(e, S("show"), reinterpret_cast<void *>(0));
    return e;
}
