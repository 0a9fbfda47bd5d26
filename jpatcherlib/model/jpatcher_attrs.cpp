// The attributes of the patcher class, registered in their fixed order with their inspector
// metadata, and the getters and setters behind them. Every patcher is locked: the setter of
// `locked` reads its value and drops it.
#include <cstdio>
#include <cstring>
#include <string>

#include "core/files/path.h"
#include "core/kernel/atom.h"
#include "core/kernel/attr.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/class.h"
#include "core/kernel/atom.h"
#include "core/kernel/attr.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/sysmem.h"
#include "core/kernel/typedmess.h"
#include "core/kernel/hashtab.h"
#include "core/kernel/linklist.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/registry.h"
#include "core/kernel/symbol.h"
#include "core/kernel/kernel_internal.h"
#include "jpatcherlib/model/jpatcher.h"
#include "jpatcherlib/model/jpatcher_internal.h"
#include "jpatcherlib/model/jpatcher_save.h"
#include "jpatcherlib/model/jpatcher_messages.h"

using namespace nox_model;

namespace {

// Shared by every patcher rather than held in one: the boguscolor getter and setter read and write
// this value, which starts equal to the defaultname listed in the boguscolor row.
t_jrgba s_boguscolor = {0.73, 0.62, 0.52, 0.35};
// Set on the first call to jpatcher_get_boguscolor and never cleared.
bool s_bogus_looked_up = false;

// Passes getter, setter and message functions through as_method so they fit the method fields of
// Row and the registration calls.
#define M(f) nox_kernel_internal::as_method(f)
#define P(x) reinterpret_cast<t_jpatcher *>(x)

} // namespace

// Answers one symbol atom, with _sym_nothing standing in for a null symbol; if attr_room cannot
// make room for the atom, out-of-memory is returned and *ac is left as it was.
t_noxerr nox_model::answer_sym(long *ac, t_atom **av, t_symbol *s)
{
    if (!attr_room(1, ac, av))
        return NOX_ERR_OUT_OF_MEM;
    atom_setsym(*av, s ? s : _sym_nothing);
    *ac = 1;
    return NOX_ERR_NONE;
}

namespace {

// ---- structure and state ----

t_noxerr attrsetlocked(t_jpatcher *x, void *, long ac, t_atom *av)
{
    (void)atom_getlong(ac > 0 ? av : nullptr); // read and dropped: every patcher stays locked
    return NOX_ERR_NONE;
}

t_noxerr attrgetpresentation(t_jpatcher *x, void *, long *ac, t_atom **av)
{
    // Answers whatever jpatcher_getpresentation gives, so a patcher without views can report -1
    // for on (see there).
    return answer_long(ac, av, jpatcher_getpresentation(x));
}

t_noxerr attrsetpresentation(t_jpatcher *x, void *, long ac, t_atom *av)
{
    // Any nonzero first atom counts as on; no atoms or a null av turn presentation off rather than
    // leaving it.
    jpatcher_setpresentation(x, ac > 0 && av ? atom_getlong(av) != 0 : 0);
    return NOX_ERR_NONE;
}

t_noxerr attrsetopeninpresentation(t_jpatcher *x, void *, long ac, t_atom *av)
{
    // A missing value leaves the flag alone and still reports success, with no redraw requested.
    if (ac < 1 || !av)
        return NOX_ERR_NONE;
    x->p_openinpresentation = static_cast<char>(atom_getlong(av));
    jpatcher_patchernotify(x, ps_redraw);
    return NOX_ERR_NONE;
}

t_noxerr attrgetcount(t_jpatcher *x, void *, long *ac, t_atom **av) { return answer_long(ac, av, jpatcher_getcount(x)); }
t_noxerr attrgetfgcount(t_jpatcher *x, void *, long *ac, t_atom **av) { return answer_long(ac, av, jpatcher_getfgcount(x)); }
t_noxerr attrgetbgcount(t_jpatcher *x, void *, long *ac, t_atom **av) { return answer_long(ac, av, jpatcher_getbgcount(x)); }
t_noxerr attrgetnumviews(t_jpatcher *x, void *, long *ac, t_atom **av) { return answer_long(ac, av, jpatcher_getnumviews(x)); }

// Counts only the views whose viewownswindow attribute is nonzero, while numviews counts all of
// them; with no view list the loop is skipped and 0 is answered.
t_noxerr attrgetnumwindowviews(t_jpatcher *x, void *, long *ac, t_atom **av)
{
    long n = 0;
    long count = x->p_views ? static_cast<long>(linklist_getsize(x->p_views)) : 0;
    for (long i = 0; i < count; i++) {
        auto *v = static_cast<t_object *>(linklist_getindex(x->p_views, i));
        if (v && object_attr_getlong(v, gensym("viewownswindow")))
            n++;
    }
    return answer_long(ac, av, n);
}

t_noxerr attrgetfirstobject(t_jpatcher *x, void *, long *ac, t_atom **av) { return answer_obj(ac, av, jpatcher_getfirstobject(x)); }
t_noxerr attrgetlastobject(t_jpatcher *x, void *, long *ac, t_atom **av) { return answer_obj(ac, av, jpatcher_getlastobject(x)); }
t_noxerr attrgetfirstline(t_jpatcher *x, void *, long *ac, t_atom **av) { return answer_obj(ac, av, jpatcher_getfirstline(x)); }
t_noxerr attrgetfirstview(t_jpatcher *x, void *, long *ac, t_atom **av) { return answer_obj(ac, av, first_view(x)); }

// ---- names and files ----

t_noxerr attrsettitle(t_jpatcher *x, void *, long ac, t_atom *av)
{
    char *text = nullptr;
    long size = 0;
    std::string t;
    // All atoms are joined into one text by atom_gettext and the kernel buffer is freed once
    // copied; with no atoms or a failed conversion the title is made from the still empty
    // std::string.
    if (ac > 0 && av && atom_gettext(ac, av, &size, &text, 2) == NOX_ERR_NONE && text) {
        t = text;
        sysmem_freeptr(text);
    }
    // Titles longer than 511 bytes are cut, so a 600-byte title keeps its first 511 bytes.
    if (t.size() > 511)
        t.resize(511);
    x->p_title = gensym(t.c_str());
    jpatcher_patchernotify(x, ps_title);
    return NOX_ERR_NONE;
}

t_noxerr attr_getfulltitle(t_jpatcher *x, void *, long *ac, t_atom **av)
{
    // An associated object that binds titleassoc decides the full title: it is called with the
    // associate and this patcher and its C string is interned; a null answer or no such method
    // falls back to the window title.
    if (x->p_assoc) {
        if (method m = zgetfn(x->p_assoc, gensym("titleassoc"))) {
            auto *s = static_cast<const char *>(m(x->p_assoc, x));
            if (s)
                return answer_sym(ac, av, gensym(s));
        }
    }
    long fromtitle = 0;
    return answer_sym(ac, av, jpatcher_get_windowtitle(x, &fromtitle));
}

t_noxerr attrgetfilename(t_jpatcher *x, void *, long *ac, t_atom **av) { return answer_sym(ac, av, jpatcher_getfilename(x)); }
t_noxerr attrgetfilepath(t_jpatcher *x, void *, long *ac, t_atom **av) { return answer_sym(ac, av, jpatcher_getfilepath(x)); }
t_noxerr attrgetsavefilepath(t_jpatcher *x, void *, long *ac, t_atom **av)
{
    return answer_sym(ac, av, jpatcher_getsavefilepath(x));
}
t_noxerr attrgetpathname(t_jpatcher *x, void *, long *ac, t_atom **av) { return answer_sym(ac, av, jpatcher_getpathname(x)); }

void set_noedit_tree(t_jpatcher *x, char on, int)
{
    // The flag is set on this patcher first, then the same value reaches each subpatcher through
    // the callback's data pointer.
    x->p_noedit = on;
    for_each_subpatcher(x, [](t_jpatcher *sub, void *v) {
        sub->p_noedit = *static_cast<char *>(v);
        return false;
    }, &on);
}

t_noxerr attrgetnoedit(t_jpatcher *x, void *, long *ac, t_atom **av)
{
    // Reads as on when set explicitly or when the patcher is an abstraction whose modification is
    // not allowed, even while p_noedit is 0.
    return answer_long(ac, av, x->p_noedit || (x->p_abstraction && !x->p_allowmod));
}

t_noxerr attrsetnoedit(t_jpatcher *x, void *, long ac, t_atom *av)
{
    // Only turning noedit on is accepted; a 0 or missing value is refused, so editing can be
    // restored only through m_allowedit.
    if (ac < 1 || !av || atom_getlong(av) == 0)
        return NOX_ERR_GENERIC;
    set_noedit_tree(x, 1, 0);
    return NOX_ERR_NONE;
}

void *m_noedit(t_jpatcher *x)
{
    // The noedit message takes no argument and turns editing off for the whole tree.
    set_noedit_tree(x, 1, 0);
    return nullptr;
}

void *m_allowedit(t_jpatcher *x, t_symbol *s)
{
    // Editing is restored across the subpatcher tree only for the argument please; any other
    // symbol, or none, leaves the tree as it is.
    if (s == gensym("please"))
        set_noedit_tree(x, 0, 0);
    return nullptr;
}

t_noxerr attrsetcollective(t_jpatcher *x, void *, long ac, t_atom *av)
{
    // Anything but a non-null object atom is refused and the old collective is kept.
    if (ac < 1 || !av || atom_gettype(av) != atomtype_obj || !atom_getobj(av))
        return NOX_ERR_GENERIC;
    x->p_collective = static_cast<t_object *>(atom_getobj(av));
    return NOX_ERR_NONE;
}

t_noxerr attrgetdirty(t_jpatcher *x, void *, long *ac, t_atom **av) { return answer_long(ac, av, jpatcher_getdirty(x)); }

t_noxerr attrsetdirty(t_jpatcher *, void *, long ac, t_atom *av)
{
    (void)atom_getlong(ac > 0 ? av : nullptr); // read and dropped
    return NOX_ERR_NONE;
}

t_noxerr attrsetbglocked(t_jpatcher *x, void *, long ac, t_atom *av)
{
    // A missing or zero value unlocks the background; listeners get a bglocked notification either
    // way.
    x->p_bglocked = ac > 0 && av && atom_getlong(av) != 0;
    jpatcher_patchernotify(x, gensym("bglocked"));
    return NOX_ERR_NONE;
}

// ---- window and view ----

t_noxerr attrgetrect(t_jpatcher *x, void *, long *ac, t_atom **av)
{
    t_rect r;
    jpatcher_getrect(x, &r);
    // answer_floats reads four doubles starting at r.x, in the order x, y, width, height.
    return answer_floats(ac, av, &r.x, 4);
}

t_noxerr attrsetrect(t_jpatcher *x, void *, long ac, t_atom *av)
{
    // Fewer than four values are refused; jpatcher_setrect sends the rect to the first view when
    // there is one, else into p_defrect.
    if (ac < 4 || !av)
        return NOX_ERR_GENERIC;
    t_rect r = {atom_getfloat(av), atom_getfloat(av + 1), atom_getfloat(av + 2), atom_getfloat(av + 3)};
    jpatcher_setrect(x, &r);
    return NOX_ERR_NONE;
}

t_noxerr attrsetopenrect(t_jpatcher *x, void *, long ac, t_atom *av)
{
    if (ac < 4 || !av)
        return NOX_ERR_GENERIC;
    // Stored directly, without going through the views; only a redraw is requested.
    x->p_openrect = {atom_getfloat(av), atom_getfloat(av + 1), atom_getfloat(av + 2), atom_getfloat(av + 3)};
    jpatcher_patchernotify(x, ps_redraw);
    return NOX_ERR_NONE;
}

t_noxerr attrsetdevicewidth(t_jpatcher *x, void *, long ac, t_atom *av)
{
    if (ac < 1 || !av)
        return NOX_ERR_GENERIC;
    // Fewer than one value is refused; deviceheight has no setter of its own and is stored by its
    // row's offset.
    x->p_devicewidth = atom_getfloat(av);
    jpatcher_patchernotify(x, ps_redraw);
    return NOX_ERR_NONE;
}

t_noxerr attrgetparentpatcher(t_jpatcher *x, void *, long *ac, t_atom **av) { return answer_obj(ac, av, jpatcher_getparentpatcher(x)); }
t_noxerr attrgettoppatcher(t_jpatcher *x, void *, long *ac, t_atom **av) { return answer_obj(ac, av, jpatcher_gettoppatcher(x)); }
t_noxerr attrgetnoxclass(t_jpatcher *x, void *, long *ac, t_atom **av) { return answer_sym(ac, av, jpatcher_getnoxclass(&x->p_ob)); }

t_noxerr attrgetparentclass(t_jpatcher *x, void *, long *ac, t_atom **av)
{
    // No parent class answers a null object atom instead of a symbol.
    t_symbol *s = jpatcher_getparentclass(x);
    if (!s)
        return answer_obj(ac, av, nullptr);
    return answer_sym(ac, av, s);
}

t_noxerr attrgetfiletype(t_jpatcher *x, void *, long *ac, t_atom **av) { return answer_sym(ac, av, jpatcher_getfiletype(x)); }

t_noxerr attrsetproject(t_jpatcher *x, void *, long ac, t_atom *av)
{
    // A non-object first atom, or none, means no project. A different old project is detached
    // before the new one is attached, and a new project also sets the toolbar id to
    // projectpatcher; clearing the project leaves the toolbar id as it was.
    t_object *project = ac > 0 && av && atom_gettype(av) == atomtype_obj ? static_cast<t_object *>(atom_getobj(av)) : nullptr;
    if (x->p_project && x->p_project != project)
        object_detach_byptr(x, x->p_project);
    x->p_project = project;
    if (project) {
        object_attach_byptr(x, project);
        x->p_toolbarid = gensym("projectpatcher");
    }
    return NOX_ERR_NONE;
}

// ---- colours ----

t_jrgba *colour_field(t_jpatcher *x, int which)
{
    // Index order matches the colour setters below, 0 background through 7 unlocked inlet/outlet
    // colour; any other index also lands on the unlocked one.
    switch (which) {
    case 0: return &x->p_bgcolor;
    case 1: return &x->p_editing_bgcolor;
    case 2: return &x->p_edit_framecolor;
    case 3: return &x->p_default_plcolor;
    case 4: return &x->p_default_sigplcolor;
    case 5: return &x->p_default_matrixplcolor;
    case 6: return &x->p_locked_iocolor;
    default: return &x->p_unlocked_iocolor;
    }
}

t_noxerr attrsetbgcolor(t_jpatcher *x, void *, long ac, t_atom *av)
{
    t_jrgba c;
    // Conversion is left to atomstojrgba and the result goes through jpatcher_setbgcolor, which
    // sends both background notifications.
    atomstojrgba(ac, av, &c);
    jpatcher_setbgcolor(x, &c);
    return NOX_ERR_NONE;
}

// The other colours convert three or four values; fewer leave the colour, and notify anyway.
t_noxerr set_converted(t_jpatcher *x, int which, long ac, t_atom *av)
{
    t_jrgba c;
    if (atoms_to_jrgba(ac, av, &c) == NOX_ERR_NONE)
        *colour_field(x, which) = c;
    return NOX_ERR_NONE;
}

void line_changed(void *line, void *patcher, void *, void *)
{
    // Used as the jpatcher_applytolines callback; the patcher arrives as the first data argument
    // and the line gets a linechanged notification.
    jpatcher_linenotify(static_cast<t_jpatcher *>(patcher), static_cast<t_object *>(line), ps_linechanged);
}

// Each of these setters converts into its field through set_converted and then notifies, even when
// conversion failed and the colour stayed as it was.
t_noxerr attrseteditingbgcolor(t_jpatcher *x, void *, long ac, t_atom *av) { set_converted(x, 1, ac, av); jpatcher_patchernotify(x, ps_bgcolor); return 0; }
t_noxerr attrseteditframecolor(t_jpatcher *x, void *, long ac, t_atom *av) { set_converted(x, 2, ac, av); jpatcher_patchernotify(x, ps_redraw); return 0; }
// The three default patchline colours notify lines through line_changed instead of sending a
// patcher notification.
t_noxerr attrsetdefaultplcolor(t_jpatcher *x, void *, long ac, t_atom *av) { set_converted(x, 3, ac, av); jpatcher_applytolines(x, line_changed, x, nullptr, nullptr); return 0; }
t_noxerr attrsetdefaultsigplcolor(t_jpatcher *x, void *, long ac, t_atom *av) { set_converted(x, 4, ac, av); jpatcher_applytolines(x, line_changed, x, nullptr, nullptr); return 0; }
t_noxerr attrsetdefaultmatrixplcolor(t_jpatcher *x, void *, long ac, t_atom *av) { set_converted(x, 5, ac, av); jpatcher_applytolines(x, line_changed, x, nullptr, nullptr); return 0; }
t_noxerr attrsetiocolor_locked(t_jpatcher *x, void *, long ac, t_atom *av) { set_converted(x, 6, ac, av); jpatcher_patchernotify(x, ps_redraw); return 0; }
t_noxerr attrsetiocolor_unlocked(t_jpatcher *x, void *, long ac, t_atom *av) { set_converted(x, 7, ac, av); jpatcher_patchernotify(x, ps_redraw); return 0; }

t_noxerr attrgetboguscolor(t_jpatcher *, void *, long *ac, t_atom **av)
{
    t_jrgba c;
    jpatcher_get_boguscolor(&c);
    // Four consecutive components from red onward are answered.
    return answer_floats(ac, av, &c.red, 4);
}

t_noxerr attrsetboguscolor(t_jpatcher *x, void *, long ac, t_atom *av)
{
    t_jrgba c;
    jpatcher_get_boguscolor(&c); // the one-time defaults lookup happens first
    // The colour is process-wide: a valid conversion changes it for every patcher, though only
    // this one is asked to redraw.
    if (atoms_to_jrgba(ac, av, &c) == NOX_ERR_NONE)
        s_boguscolor = c;
    jpatcher_patchernotify(x, ps_redraw);
    return NOX_ERR_NONE;
}

// ---- grid, editing, fonts ----

t_noxerr attrsetgridsize(t_jpatcher *x, void *, long ac, t_atom *av)
{
    if (ac < 1 || !av)
        return NOX_ERR_GENERIC;
    // One value sets both axes, so gridsize 16 becomes 16 by 16; a second value sets y separately.
    const double gx = atom_getfloat(av);
    jpatcher_setgridsize(x, gx, ac > 1 ? atom_getfloat(av + 1) : gx);
    return NOX_ERR_NONE;
}

t_noxerr set_onoff(t_jpatcher *x, char *field, long ac, t_atom *av, t_symbol *notify)
{
    if (ac < 1 || !av)
        return NOX_ERR_GENERIC;
    *field = atom_getlong(av) != 0;
    if (notify)
        jpatcher_patchernotify(x, notify);
    return NOX_ERR_NONE;
}

t_noxerr attrsetenablehscroll(t_jpatcher *x, void *, long ac, t_atom *av) { return set_onoff(x, &x->p_enablehscroll, ac, av, gensym("enablehscroll")); }
t_noxerr attrsetenablevscroll(t_jpatcher *x, void *, long ac, t_atom *av) { return set_onoff(x, &x->p_enablevscroll, ac, av, gensym("enablevscroll")); }
t_noxerr attrsettoolbarvisible(t_jpatcher *x, void *, long ac, t_atom *av) { return set_onoff(x, &x->p_toolbarvisible, ac, av, nullptr); }

t_noxerr attrsetstatusbarvisible(t_jpatcher *x, void *, long ac, t_atom *av)
{
    if (ac < 1 || !av)
        return NOX_ERR_GENERIC;
    t_atom_long v = atom_getlong(av);
    // Only 0, 1 and 2 are kept; anything else, such as 5 or -1, is stored as 0.
    x->p_statusbarvisible = static_cast<char>(v >= 0 && v <= 2 ? v : 0);
    return NOX_ERR_NONE;
}

t_noxerr attrsettoolbarid(t_jpatcher *x, void *, long ac, t_atom *av)
{
    if (ac < 1 || !av)
        return NOX_ERR_GENERIC;
    t_symbol *s = atom_getsym(av);
    // Setting the same id again returns early, with no notification.
    if (s == x->p_toolbarid)
        return NOX_ERR_NONE;
    x->p_toolbarid = s;
    // Without a toolbar model only the empty id turns the status bar off; a named toolbar's
    // definition flags are read once toolbars exist.
    if (x->p_statusbarvisible == 2 && (!s || s == _sym_nothing))
        x->p_statusbarvisible = 0;
    // The notification comes after both the id and any status bar change have been stored.
    jpatcher_patchernotify(x, gensym("toolbarid"));
    return NOX_ERR_NONE;
}

t_noxerr attrgetzoomfactor(t_jpatcher *x, void *, long *ac, t_atom **av)
{
    // Answered as a single float from jpatcher_getzoomfactor, which prefers the first view's
    // value.
    double z = jpatcher_getzoomfactor(x);
    return answer_floats(ac, av, &z, 1);
}

t_noxerr attrsetzoomfactor(t_jpatcher *x, void *, long ac, t_atom *av)
{
    if (ac < 1 || !av)
        return NOX_ERR_GENERIC;
    // Goes through jpatcher_setzoomfactor, so while views exist p_zoomfactor itself is not
    // written.
    jpatcher_setzoomfactor(x, atom_getfloat(av));
    return NOX_ERR_NONE;
}

t_noxerr attrgetshowontab(t_jpatcher *x, void *, long *ac, t_atom **av)
{
    return answer_long(ac, av, jpatcher_attrget_showontab(x));
}

t_noxerr attrsetshowontab(t_jpatcher *x, void *, long ac, t_atom *av)
{
    // A missing value passes 0 to jpatcher_attrset_showontab.
    jpatcher_attrset_showontab(x, ac > 0 && av ? atom_getlong(av) : 0);
    return NOX_ERR_NONE;
}

t_noxerr attrsetshowrootpatcherontab(t_jpatcher *x, void *, long ac, t_atom *av)
{
    jpatcher_set_showrootpatcherontab(x, ac > 0 && av && atom_getlong(av) != 0);
    return NOX_ERR_NONE;
}

t_noxerr attrsetglobalpatchername(t_jpatcher *x, void *, long ac, t_atom *av)
{
    // Without the global name table nothing changes and an error is answered.
    t_hashtab *t = globalname_table();
    if (!t)
        return NOX_ERR_GENERIC;
    // The old name is removed, and the field cleared, only when the table still maps it to this
    // patcher, so a name that another patcher now holds is left alone.
    if (x->p_globalpatchername && x->p_globalpatchername != _sym_nothing) {
        t_object *o = nullptr;
        if (hashtab_lookup(t, x->p_globalpatchername, &o) == NOX_ERR_NONE && o == &x->p_ob) {
            hashtab_chuckkey(t, x->p_globalpatchername);
            x->p_globalpatchername = _sym_nothing;
        }
    }
    // No value or an empty symbol stops after the removal step, so the patcher is left without a
    // registered global name.
    if (ac < 1 || !av)
        return NOX_ERR_NONE;
    t_symbol *s = atom_getsym(av);
    if (!s || s == _sym_nothing)
        return NOX_ERR_NONE;
    // A taken name gets a numbered suffix from jpatcher_uniqueglobalpatchername, and the field
    // holds the name actually stored, e.g. mix[1] when mix belongs to another patcher.
    t_symbol *u = jpatcher_uniqueglobalpatchername(x, s);
    hashtab_storeflags(t, u, &x->p_ob, HASHTAB_FLAG_KEEP);
    x->p_globalpatchername = u;
    return NOX_ERR_NONE;
}

// ---- registration ----

enum Kind { STORED, ARRAY, COMPUTED, ALIAS };

// One row per attribute: kind chooses the constructor in register_attributes, count matters only
// for ARRAY rows, offset is read for STORED, ARRAY and ALIAS rows, and meta is parsed by
// add_metadata.
struct Row {
    const char *name;
    const char *type;
    int count;       // array element count (ARRAY)
    long flags;
    Kind kind;
    long offset;     // STORED/ARRAY
    method get;
    method set;
    const char *meta; // "key=value|key|..." ; values for label/category/style/alias are symbols
};

// Flag words passed unchanged to the attribute constructors.
constexpr long RO = 0x202, PRIV = 0x300, PRIVRO = 0x302;
// Byte offset of a patcher field, for the offset-based constructors.
#define OFF(f) static_cast<long>(offsetof(t_jpatcher, f))

const char *kInvisible = "invisible";

// Attributes are registered in this order; each ALIAS row shares the offset of the default_ font
// field named in its alias metadata, so both names read and write the same field.
const Row kRows[] = {
    {"box", "object", 0, RO, STORED, OFF(p_box), nullptr, nullptr, kInvisible},
    {"locked", "char", 0, RO, STORED, OFF(p_locked), nullptr, M(attrsetlocked), kInvisible},
    {"presentation", "char", 0, 0, COMPUTED, 0, M(attrgetpresentation), M(attrsetpresentation), kInvisible},
    {"openinpresentation", "char", 0, 0, STORED, OFF(p_openinpresentation), nullptr, M(attrsetopeninpresentation),
     "label=Open in Presentation|category=View|style=onoff|basic"},
    {"count", "long", 0, RO, COMPUTED, 0, M(attrgetcount), nullptr, kInvisible},
    {"fgcount", "long", 0, RO, COMPUTED, 0, M(attrgetfgcount), nullptr, kInvisible},
    {"bgcount", "long", 0, RO, COMPUTED, 0, M(attrgetbgcount), nullptr, kInvisible},
    {"numviews", "long", 0, RO, COMPUTED, 0, M(attrgetnumviews), nullptr, kInvisible},
    {"numwindowviews", "long", 0, RO, COMPUTED, 0, M(attrgetnumwindowviews), nullptr, kInvisible},
    {"firstobject", "object", 0, RO, COMPUTED, 0, M(attrgetfirstobject), nullptr, kInvisible},
    {"lastobject", "object", 0, RO, COMPUTED, 0, M(attrgetlastobject), nullptr, kInvisible},
    {"firstline", "object", 0, RO, COMPUTED, 0, M(attrgetfirstline), nullptr, kInvisible},
    {"firstview", "object", 0, RO, COMPUTED, 0, M(attrgetfirstview), nullptr, kInvisible},

    {"title", "symbol", 0, 0, STORED, OFF(p_title), nullptr, M(attrsettitle), "label=Title"},
    {"fulltitle", "symbol", 0, RO, COMPUTED, 0, M(attr_getfulltitle), nullptr, kInvisible},
    {"name", "symbol", 0, RO, STORED, OFF(p_name), nullptr, nullptr, kInvisible},
    {"filename", "symbol", 0, 0, STORED, OFF(p_filename), M(attrgetfilename), nullptr, kInvisible},
    {"filepath", "symbol", 0, RO, COMPUTED, 0, M(attrgetfilepath), nullptr, "label=File Path"},
    {"vol", "long", 0, RO, STORED, OFF(p_vol), nullptr, nullptr, kInvisible},
    {"savefilepath", "symbol", 0, RO, COMPUTED, 0, M(attrgetsavefilepath), nullptr, kInvisible},
    {"pathname", "symbol", 0, PRIVRO, COMPUTED, 0, M(attrgetpathname), nullptr, kInvisible},
    {"fileversion", "long", 0, 0, STORED, OFF(p_fileversion), nullptr, nullptr, kInvisible},
    {"noedit", "char", 0, 0, COMPUTED, 0, M(attrgetnoedit), M(attrsetnoedit), kInvisible},
    {"collective", "object", 0, 0, STORED, OFF(p_collective), nullptr, M(attrsetcollective), kInvisible},
    {"cansave", "char", 0, RO, STORED, OFF(p_cansave), nullptr, nullptr, kInvisible},
    {"dirty", "char", 0, RO, COMPUTED, 0, M(attrgetdirty), M(attrsetdirty), kInvisible},
    {"bglocked", "char", 0, 0, STORED, OFF(p_bglocked), nullptr, M(attrsetbglocked), kInvisible},
    {"savingdefault", "char", 0, 0, STORED, OFF(p_savingdefault), nullptr, nullptr, kInvisible},

    {"rect", "float64", 4, 0, COMPUTED, 0, M(attrgetrect), M(attrsetrect), kInvisible},
    {"defrect", "float64", 4, 0, ARRAY, OFF(p_defrect), nullptr, nullptr, kInvisible},
    {"openrect", "float64", 4, 0, ARRAY, OFF(p_openrect), nullptr, M(attrsetopenrect),
     "label=Fixed Initial Window Location|category=View|style=rect"},
    {"devicewidth", "float64", 0, 0, STORED, OFF(p_devicewidth), nullptr, M(attrsetdevicewidth),
     "label=Device Width|category=View|invisible"},
    {"deviceheight", "float64", 0, 0, STORED, OFF(p_deviceheight), nullptr, nullptr, kInvisible},
    {"parentpatcher", "object", 0, RO, COMPUTED, 0, M(attrgetparentpatcher), nullptr, kInvisible},
    {"toppatcher", "object", 0, RO, COMPUTED, 0, M(attrgettoppatcher), nullptr, kInvisible},
    {"noxclass", "object", 0, RO, COMPUTED, 0, M(attrgetnoxclass), nullptr, kInvisible},
    {"parentclass", "object", 0, RO, COMPUTED, 0, M(attrgetparentclass), nullptr, kInvisible},
    {"controller", "object", 0, RO, STORED, OFF(p_controller), nullptr, nullptr, kInvisible},
    {"classnamespace", "symbol", 0, PRIV, STORED, OFF(p_classnamespace), nullptr, nullptr, kInvisible},
    {"filetype", "object", 0, RO, COMPUTED, 0, M(attrgetfiletype), nullptr, kInvisible},
    {"project", "object", 0, 0, STORED, OFF(p_project), nullptr, M(attrsetproject), kInvisible},

    {"bgcolor", "float64", 4, 0, ARRAY, OFF(p_bgcolor), nullptr, M(attrsetbgcolor),
     "label=Background Color|category=Color|style=rgba|defaultname=1. 1. 1. 1.|basic"},
    {"editing_bgcolor", "float64", 4, 0, ARRAY, OFF(p_editing_bgcolor), nullptr, M(attrseteditingbgcolor),
     "label=Unlocked Background Color|category=Color|style=rgba|defaultname=1. 1. 1. 1."},
    {"edit_framecolor", "float64", 4, 0, ARRAY, OFF(p_edit_framecolor), nullptr, M(attrseteditframecolor),
     "label=Text Editing Frame Color|category=Color|style=rgba|defaultname=0.294 0. 0.509 0.15"},
    {"default_plcolor", "float64", 4, 0, ARRAY, OFF(p_default_plcolor), nullptr, M(attrsetdefaultplcolor),
     "label=Default Patchline Color|category=Color|style=rgba|defaultname=.8 .8 .8 .9|invisible"},
    {"default_sigplcolor", "float64", 4, 0, ARRAY, OFF(p_default_sigplcolor), nullptr, M(attrsetdefaultsigplcolor),
     "label=Default Signal Patchline Color|category=Color|style=rgba|defaultname=0.854 1. 0.514 1.|invisible"},
    {"default_matrixplcolor", "float64", 4, 0, ARRAY, OFF(p_default_matrixplcolor), nullptr,
     M(attrsetdefaultmatrixplcolor),
     "label=Default Matrix Patchline Color|category=Color|style=rgba|defaultname=0.5 0.9 .5 1.|invisible"},
    {"locked_iocolor", "float64", 4, 0, ARRAY, OFF(p_locked_iocolor), nullptr, M(attrsetiocolor_locked),
     "label=Locked Inlet Outlet Color|category=Color|style=rgba|defaultname=.45 .45 .45 1.|invisible"},
    {"unlocked_iocolor", "float64", 4, 0, ARRAY, OFF(p_unlocked_iocolor), nullptr, M(attrsetiocolor_unlocked),
     "label=Unlocked Inlet Outlet Color|category=Color|style=rgba|defaultname=.33 .33 .33 1.|invisible"},
    {"boguscolor", "float64", 4, 0, COMPUTED, 0, M(attrgetboguscolor), M(attrsetboguscolor),
     "label=Bogus Object Color|category=Color|style=rgba|defaultname=0.73 0.62 0.52 0.35|invisible"},

    {"gridsize", "float64", 2, 0, ARRAY, OFF(p_gridsize), nullptr, M(attrsetgridsize), "label=Grid Size|category=Editing"},
    {"gridonopen", "char", 0, 0, STORED, OFF(p_gridonopen), nullptr, nullptr,
     "label=Show Grid on Open|category=View|style=enumindex|enumvals=default off on"},
    {"gridsnaponopen", "char", 0, 0, STORED, OFF(p_gridsnaponopen), nullptr, nullptr,
     "label=Snap to Grid on Open|category=View|style=enumindex|enumvals=default off on"},
    {"imprint", "char", 0, 0, STORED, OFF(p_imprint), nullptr, nullptr,
     "label=Save Default-Valued Object Attributes|category=Editing|style=onoff"},
    {"defaultfocusbox", "symbol", 0, 0, STORED, OFF(p_defaultfocusbox), nullptr, nullptr,
     "label=Default Focus Box|style=text_onesymbol|category=View"},
    {"enablehscroll", "char", 0, 0, STORED, OFF(p_enablehscroll), nullptr, M(attrsetenablehscroll),
     "label=Show Horizontal Scrollbar|category=View|style=onoff|basic"},
    {"enablevscroll", "char", 0, 0, STORED, OFF(p_enablevscroll), nullptr, M(attrsetenablevscroll),
     "label=Show Vertical Scrollbar|category=View|style=onoff|basic"},
    {"boxanimatetime", "int32", 0, 0, STORED, OFF(p_boxanimatetime), nullptr, nullptr,
     "label=Box Animate Time|category=Editing"},
    {"default_fontname", "symbol", 0, 0, STORED, OFF(p_default_fontname), nullptr, nullptr,
     "label=Default Font Name|category=Font|style=font|save|paint|basic"},
    {"fontname", "symbol", 0, 0, ALIAS, OFF(p_default_fontname), nullptr, nullptr,
     "label=Default Font Name|category=Font|style=font|save|paint|alias=default_fontname"},
    {"default_fontface", "int32", 0, 0, STORED, OFF(p_default_fontface), nullptr, nullptr,
     "label=Default Font Style|category=Font|style=enumindex|enumvals=regular bold italic \"bold italic\"|save|paint|basic"},
    {"fontface", "int32", 0, 0, ALIAS, OFF(p_default_fontface), nullptr, nullptr,
     "label=Default Font Style|category=Font|style=enumindex|enumvals=regular bold italic \"bold italic\"|save|paint|alias=default_fontface"},
    {"default_fontsize", "float64", 0, 0, STORED, OFF(p_default_fontsize), nullptr, nullptr,
     "label=Default Font Size|category=Font|style=enum|enumvals=8 9 10 11 12 13 14 16 18 20 24 30 36 48 64 72|save|paint|basic"},
    {"fontsize", "float64", 0, 0, ALIAS, OFF(p_default_fontsize), nullptr, nullptr,
     "label=Default Font Size|category=Font|style=enum|enumvals=8 9 10 11 12 13 14 16 18 20 24 30 36 48 64 72|save|paint|alias=default_fontsize"},

    {"statusbarvisible", "char", 0, 0, STORED, OFF(p_statusbarvisible), nullptr, M(attrsetstatusbarvisible),
     "label=Show Status Bar on Open|category=View|style=enumindex|enumvals=No Yes \"When Toolbar is Shown on Open\""},
    {"toolbarvisible", "char", 0, 0, STORED, OFF(p_toolbarvisible), nullptr, M(attrsettoolbarvisible),
     "label=Show Toolbar on Open|category=View|style=onoff"},
    {"toolbarid", "symbol", 0, 0, STORED, OFF(p_toolbarid), nullptr, M(attrsettoolbarid),
     "label=Toolbar ID|category=View|invisible"},
    {"savetoolbarid", "symbol", 0, 0, STORED, OFF(p_savetoolbarid), nullptr, nullptr, kInvisible},
    {"readonlytoolbarid", "symbol", 0, 0, STORED, OFF(p_readonlytoolbarid), nullptr, nullptr, kInvisible},
    {"importing", "char", 0, 0, STORED, OFF(p_importing), nullptr, nullptr, kInvisible},
    {"save_frozen_text", "char", 0, 0, STORED, OFF(p_save_frozen_text), nullptr, nullptr, kInvisible},
    {"zoomfactor", "float64", 0, 0, COMPUTED, 0, M(attrgetzoomfactor), M(attrsetzoomfactor), kInvisible},
    {"inlettargetwidth", "float64", 0, 0, STORED, OFF(p_inlettargetwidth), nullptr, nullptr,
     "label=Inlet/Outlet Width|paint|invisible"},
    {"inletscaleratio", "float64", 0, 0, STORED, OFF(p_inletscaleratio), nullptr, nullptr,
     "label=Inlet/Outlet Scale Ratio|paint|invisible"},
    {"inletinset", "float64", 0, 0, STORED, OFF(p_inletinset), nullptr, nullptr,
     "label=Inlet/Outlet Inset|paint|invisible"},
    {"showontab", "char", 0, 0, COMPUTED, 0, M(attrgetshowontab), M(attrsetshowontab),
     "label=Show on Parent Patcher Tab|style=onoff"},
    {"showrootpatcherontab", "char", 0, 0, STORED, OFF(p_showrootpatcherontab), nullptr,
     M(attrsetshowrootpatcherontab), "label=Show Root Patcher on Tab|style=onoff|invisible"},

    {"description", "symbol", 0, 0, STORED, OFF(p_description), nullptr, nullptr,
     "label=Description|category=Description|style=text_onesymbol|save"},
    {"digest", "symbol", 0, 0, STORED, OFF(p_digest), nullptr, nullptr,
     "label=Digest|category=Description|style=text_onesymbol|save"},
    {"tags", "symbol", 0, 0, STORED, OFF(p_tags), nullptr, nullptr,
     "label=Tags|category=Description|style=text_onesymbol|save"},
    {"saver", "object", 0, PRIV, STORED, OFF(p_saver), nullptr, nullptr, kInvisible},
    {"showcpuusage", "char", 0, 0, STORED, OFF(p_showcpuusage), nullptr, nullptr, kInvisible},
    {"ishelpfile", "char", 0, 0, STORED, OFF(p_ishelpfile), nullptr, nullptr, kInvisible},
    {"lockededit", "char", 0, 0, STORED, OFF(p_lockededit), nullptr, nullptr, ""},
    {"globalpatchername", "symbol", 0, 0, STORED, OFF(p_globalpatchername), nullptr,
     M(attrsetglobalpatchername), "label=Global Patcher Name|save"},
};

} // namespace

namespace nox_model {

// Adds "key=value|flag|..." metadata to a class attribute.
void add_metadata(t_noxclass *c, t_symbol *name, t_symbol *attrtype, const char *meta)
{
    // Null or empty metadata adds nothing.
    if (!meta || !*meta)
        return;
    std::string all(meta);
    size_t pos = 0;
    // Items are split on bars; after the last item pos is set one past the end to stop the loop,
    // and empty items from doubled or trailing bars are skipped.
    while (pos <= all.size()) {
        size_t bar = all.find('|', pos);
        std::string item = all.substr(pos, bar == std::string::npos ? std::string::npos : bar - pos);
        pos = bar == std::string::npos ? all.size() + 1 : bar + 1;
        if (item.empty())
            continue;
        size_t eq = item.find('=');
        std::string key = item.substr(0, eq);
        // A bare key becomes a long attribute of 1, e.g. basic or invisible.
        if (eq == std::string::npos) {
            class_attr_addattr_parse(c, name, key.c_str(), gensym("long"), 0, "1");
            continue;
        }
        std::string value = item.substr(eq + 1);
        // label, category, style and alias values are stored whole as one symbol, so Open in
        // Presentation stays a single symbol, blanks included.
        if (key == "label" || key == "category" || key == "style" || key == "alias") {
            t_atom a;
            atom_setsym(&a, gensym(value.c_str()));
            class_attr_addattr_atoms(c, name, key.c_str(), gensym("symbol"), 0, 1, &a);
        } else if (key == "defaultname") {
            class_attr_addattr_parse(c, name, key.c_str(), attrtype, 0, value.c_str());
        } else {
            class_attr_addattr_parse(c, name, key.c_str(), gensym("atom"), 0, value.c_str());
        }
    }
}

void register_attributes(t_noxclass *c)
{
    // A row whose constructor returns null is skipped, getting neither a class attribute nor
    // metadata.
    for (const Row &r : kRows) {
        t_symbol *type = gensym(r.type);
        t_object *a = nullptr;
        switch (r.kind) {
        case STORED:
        case ALIAS:
            // ALIAS rows are built like STORED ones; what marks them as aliases is the alias
            // metadata added below.
            a = attr_offset_new(r.name, type, r.flags, r.get, r.set, r.offset);
            break;
        case ARRAY:
            // Array attributes take r.count elements starting at the offset: four float64 for the
            // rect and colour rows, two for gridsize.
            a = attr_offset_array_new(r.name, type, r.count, r.flags, r.get, r.set, 0, r.offset);
            break;
        case COMPUTED:
            // COMPUTED rows have no offset, so reading and writing rely on their get and set
            // functions.
            a = attribute_new(r.name, type, r.flags, r.get, r.set);
            break;
        }
        if (!a)
            continue;
        class_addattr(c, a);
        // Metadata is added after class_addattr and in the attribute's declared type, which
        // defaultname parsing depends on.
        add_metadata(c, gensym(r.name), type, r.meta);
        // The clip filter needs the attribute already on the class, since it is fetched back by
        // name after class_addattr.
        if (!std::strcmp(r.name, "boxanimatetime"))
            attr_addfilter_clip(class_attr_get(c, gensym("boxanimatetime")), 1, 1, 0., 10000.);
        // The noedit and allowedit messages are registered together with the noedit row.
        if (!std::strcmp(r.name, "noedit")) {
            register_edit_messages(c, M(m_noedit), M(m_allowedit));
        }
    }
}

} // namespace nox_model

// ---- direct accessors -------------------------------------------------------------------------------

long jpatcher_getcount(t_jpatcher *x) { return x && x->p_boxes ? static_cast<long>(linklist_getsize(x->p_boxes)) : 0; }

long jpatcher_getbgcount(t_jpatcher *x)
{
    // jpatcher_getcount answers 0 for a null patcher or box list, so the loop never indexes a
    // missing list; a box is counted when box_background reports it as background.
    long n = 0, count = jpatcher_getcount(x);
    for (long i = 0; i < count; i++)
        if (box_background(linklist_getindex(x->p_boxes, i)))
            n++;
    return n;
}

// Foreground is whatever is not background, so the two counts add up to count.
long jpatcher_getfgcount(t_jpatcher *x) { return jpatcher_getcount(x) - jpatcher_getbgcount(x); }

long jpatcher_getnumviews(t_jpatcher *x) { return x && x->p_views ? static_cast<long>(linklist_getsize(x->p_views)) : 0; }

long jpatcher_getpresentation(t_jpatcher *x)
{
    // With a view, the first view's presentation is reduced to 0 or 1; without one the stored char
    // is read as signed, so the 0xff stored by jpatcher_setpresentation reads back as -1.
    if (t_object *v = first_view(x))
        return object_attr_getlong(v, gensym("presentation")) != 0;
    return static_cast<signed char>(x->p_presentation);
}

namespace {
// on arrives as an integer packed into the pointer argument, not as a pointer to one.
void set_view_presentation(t_object *v, void *on) { object_attr_setlong(v, gensym("presentation"), reinterpret_cast<t_atom_long>(on)); }
// z points at the caller's double, which lives for the whole loop.
void set_view_zoom(t_object *v, void *z) { object_attr_setfloat(v, gensym("zoomfactor"), *static_cast<double *>(z)); }
} // namespace

void jpatcher_setpresentation(t_jpatcher *x, long on)
{
    // Any nonzero value becomes 1; while views exist they get it through for_each_view and
    // p_presentation is left untouched, so the field holds the value only while no view exists.
    on = on != 0;
    if (jpatcher_getnumviews(x) > 0)
        for_each_view(x, set_view_presentation, reinterpret_cast<void *>(static_cast<intptr_t>(on)));
    else
        x->p_presentation = on ? static_cast<char>(0xff) : 0;
}

double jpatcher_getzoomfactor(t_jpatcher *x)
{
    // The first view's zoom wins when there is one; p_zoomfactor is read only while there are no
    // views, and jpatcher_setzoomfactor writes it only then.
    if (t_object *v = first_view(x))
        return object_attr_getfloat(v, gensym("zoomfactor"));
    return x->p_zoomfactor;
}

void jpatcher_setzoomfactor(t_jpatcher *x, double z)
{
    if (jpatcher_getnumviews(x) > 0)
        for_each_view(x, set_view_zoom, &z);
    else
        x->p_zoomfactor = z;
}

void jpatcher_getrect(t_jpatcher *x, t_rect *r)
{
    if (t_object *v = first_view(x)) {
        double d[4] = {0, 0, 0, 0};
        // The view's rect is used only when all four values come back; otherwise p_defrect is
        // answered.
        if (object_attr_getdouble_array(v, gensym("rect"), 4, d) == 4) {
            *r = {d[0], d[1], d[2], d[3]};
            return;
        }
    }
    *r = x->p_defrect;
}

void jpatcher_setrect(t_jpatcher *x, const t_rect *r)
{
    // Only the first view gets the rect, and p_defrect is written only when no view exists.
    if (t_object *v = first_view(x)) {
        double d[4] = {r->x, r->y, r->width, r->height};
        object_attr_setdouble_array(v, gensym("rect"), 4, d);
        return;
    }
    x->p_defrect = *r;
}

void jpatcher_setbgcolor(t_jpatcher *x, const t_jrgba *c)
{
    // The colour is stored before both notifications, and object_notify passes a pointer to the
    // stored field, not to c.
    x->p_bgcolor = *c;
    jpatcher_patchernotify(x, ps_bgcolor);
    object_notify(x, ps_bgcolor, &x->p_bgcolor);
}

void jpatcher_get_boguscolor(t_jrgba *c)
{
    if (!s_bogus_looked_up) {
        // The object-defaults instance is asked once per run; until it exists nothing is found.
        s_bogus_looked_up = true;
    }
    // A null c is allowed and only sets the looked-up flag.
    if (c)
        *c = s_boguscolor;
}

t_symbol *jpatcher_get_windowtitle(t_jpatcher *x, long *fromtitle)
{
    // A non-empty title wins and sets *fromtitle to 1; otherwise the name is answered, or
    // _sym_nothing when there is none, with *fromtitle 0. A null fromtitle is allowed.
    if (x->p_title && x->p_title != _sym_nothing) {
        if (fromtitle)
            *fromtitle = 1;
        return x->p_title;
    }
    if (fromtitle)
        *fromtitle = 0;
    return x->p_name ? x->p_name : _sym_nothing;
}

t_symbol *jpatcher_get_default_fontname(t_jpatcher *x) { return x->p_default_fontname; }
// The size passes through float before widening back to double, so 12.3 comes back as about
// 12.3000002.
double jpatcher_get_default_fontsize(t_jpatcher *x) { return static_cast<float>(x->p_default_fontsize); }
long jpatcher_get_default_fontface(t_jpatcher *x) { return x->p_default_fontface; }
long jpatcher_get_imprint(t_jpatcher *x) { return x->p_imprint; }

void jpatcher_setdefaultgridsize(double x, double y)
{
    // Each axis is set only for values above 1, so (0.5, 8) changes y alone.
    if (x > 1.)
        g_defaultgrid[0] = x;
    if (y > 1.)
        g_defaultgrid[1] = y;
}

void jpatcher_getdefaultgridsize(double *x, double *y)
{
    // Null out-pointers are skipped.
    if (x)
        *x = g_defaultgrid[0];
    if (y)
        *y = g_defaultgrid[1];
}

t_symbol *jpatcher_uniqueglobalpatchername(t_jpatcher *x, t_symbol *name)
{
    t_hashtab *t = globalname_table();
    // A name is free when there is no table, when it is not in the table, or when this patcher
    // already holds it.
    auto free_for_me = [&](t_symbol *s) {
        t_object *o = nullptr;
        return !t || hashtab_lookup(t, s, &o) != NOX_ERR_NONE || o == &x->p_ob;
    };
    if (free_for_me(name))
        return name;
    // Suffixes are tried from 1 upward until a free one is found, so mix becomes mix[1], then
    // mix[2] if that too is taken.
    for (long i = 1;; i++) {
        char buf[1024];
        snprintf(buf, sizeof(buf), "%s[%ld]", name->name, i);
        t_symbol *s = gensym(buf);
        if (free_for_me(s))
            return s;
    }
}
