// The font panel object: targets, the watched view, writing the chosen font into the targets, and
// the recent and favourite font lists.
#include "jpatcherlib/graphics/fontpanel.h"

#include <math.h>
#include <string.h>

#include "core/formats/dictionary_io.h"
#include "core/kernel/atom.h"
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
#include "core/kernel/sysmem.h"
#include "core/shell/nox.h"
#include "core/shell/preferences.h"
#include "jpatcherlib/graphics/jfont.h"
#include "jpatcherlib/model/jpatcher_accessors.h"
#include "jpatcherlib/model/jpatchercontroller.h"
#include "jpatcherlib/model/jpatchercontroller_edits.h"
#include "system/cocoa_panels.h"

namespace {

// Casts any function through a plain function-pointer type to the kernel's method type, so
// functions of any signature can be registered.
template <typename F> method M(F f) { return reinterpret_cast<method>(reinterpret_cast<void (*)(void)>(f)); }

t_noxclass *s_class = nullptr;
// This is the single panel that the module's free functions act on. fontpanel_getinstance makes it
// on first use, and fontpanel_reset_internal frees it.
t_fontpanel *s_instance = nullptr;
t_object *s_nox = nullptr; // the global receiver, remembered when the class is made

t_symbol *S(const char *s) { return gensym(s); }

// ---- font lists ----

t_dictionary *read_list(const char *file)
{
    short path = 0;
    t_dictionary *d = nullptr;
    // The file is read from the preferences folder when that folder is found. Otherwise, or when
    // the read yields nothing, a new dictionary is returned, so a missing file starts an empty
    // list.
    if (preferences_path(nullptr, 1, &path) == 0)
        dictionary_read(file, path, &d);
    return d ? d : dictionary_new();
}

void add_name(t_dictionary *d, t_symbol *name)
{
    // Null dictionaries are ignored. Null names, names with no characters, _sym_nothing and names
    // already listed are skipped, so each font is listed once as a key whose value is
    // _sym_nothing.
    if (!d || !name || name == _sym_nothing || !*name->name || dictionary_hasentry(d, name))
        return;
    dictionary_appendsym(d, name, _sym_nothing);
}

// ---- targets ----

// An object's "fonttarget" values (none when it has no such attribute), freed with the reader.
struct FontTargets {
    long count = 0;
    t_atom *atoms = nullptr;
    explicit FontTargets(t_object *o)
    {
        // A failed read sets count to 0, so an object without the attribute is treated as having
        // no targets.
        if (object_attr_getvalueof(o, S("fonttarget"), &count, &atoms) != NOX_ERR_NONE)
            count = 0;
    }
    ~FontTargets()
    {
        if (atoms)
            sysmem_freeptr(atoms);
    }
    FontTargets(const FontTargets &) = delete;
    FontTargets &operator=(const FontTargets &) = delete;
};

// The panel is attached to each target as well, so that a target freed while the panel holds it
// (with no view watched to change the selection) leaves the list instead of being written into.
// One attachment serves an object that is also the watched view or `nox`.
bool is_target(t_fontpanel *x, t_object *o, long before = -1)
{
    // before limits the search to the first before slots. clear_targets uses this to ask whether
    // an earlier slot already held the same object.
    long n = before < 0 ? x->count : before;
    for (long i = 0; i < n; i++)
        if (x->targets[i] == o)
            return true;
    return false;
}

void clear_targets(t_fontpanel *x)
{
    for (long i = 0; i < x->count; i++) {
        t_object *t = x->targets[i];
        // Each distinct object is detached once, at its first slot. Objects that are also the view
        // or nox stay attached because that attachment is shared. For example, targets [A, B, A]
        // with view B detach A at slot 0 only and never detach B.
        if (t && t != x->view && t != s_nox && !is_target(x, t, i))
            object_detach_byptr(x, t);
    }
    if (x->targets)
        sysmem_freeptr(x->targets);
    x->targets = nullptr;
    x->count = 0;
}

void set_targets(t_fontpanel *x, long count, t_atom *av)
{
    clear_targets(x);
    if (count <= 0 || !av)
        return;
    x->targets = static_cast<t_object **>(sysmem_newptrclear(count * static_cast<long>(sizeof(t_object *))));
    if (!x->targets)
        return;
    for (long i = 0; i < count; i++)
        x->targets[i] = atom_gettype(av + i) == atomtype_obj ? static_cast<t_object *>(atom_getobj(av + i)) : nullptr;
    x->count = count;
    for (long i = 0; i < count; i++)
        if (x->targets[i])
            object_attach_byptr_register(x, x->targets[i], _sym_nobox);
}

void drop_target(t_fontpanel *x, t_object *o)
{
    for (long i = 0; i < x->count; i++)
        if (x->targets[i] == o)
            x->targets[i] = nullptr;
}

// The targets as object atoms, for "matchinspectees" (freed by the caller).
t_atom *target_atoms(t_fontpanel *x)
{
    if (x->count <= 0)
        return nullptr;
    // Null slots go out as null object atoms, so the array length still matches x->count.
    auto *av = static_cast<t_atom *>(sysmem_newptrclear(x->count * static_cast<long>(sizeof(t_atom))));
    if (av)
        for (long i = 0; i < x->count; i++)
            atom_setobj(av + i, x->targets[i]);
    return av;
}

bool is_clientwindow(t_object *o)
{
    // The attribute's presence is checked before it is read, so objects without it do not count as
    // client windows.
    return o && object_attr_get(o, S("fontpanel_isclientwindow")) &&
           object_attr_getlong(o, S("fontpanel_isclientwindow")) != 0;
}

// ---- the platform window ----

void platform_update(t_fontpanel *x)
{
    // Nothing is gathered while the platform window is hidden; m_show calls this again right after
    // showing it.
    if (!cocoa_utils_fontpanel_isvisible())
        return;
    t_symbol *name = nullptr;
    long face = 0, fixed = 0, mixed = 0;
    double size = 0;
    t_jrgba colour = {0, 0, 0, 1};
    bool first = true;
    // mixed is a bit set: 1 means names differ, 2 faces differ, 4 sizes differ. The loop stops
    // once it reaches 7, since nothing more can change. For example, two targets with the same
    // name but different sizes give 4.
    for (long i = 0; i < x->count && mixed != 7; i++) {
        t_object *t = x->targets[i];
        if (!t)
            continue;
        t_symbol *n = object_attr_getsym(t, S("fontname"));
        long f = object_attr_getlong(t, S("fontface"));
        double sz = object_attr_getfloat(t, S("fontsize"));
        if (first) {
            first = false;
            name = n;
            face = f;
            size = sz;
            // The fixed-width flag and colour are taken from the first non-null target only.
            fixed = is_clientwindow(t) ? object_attr_getlong(t, S("fontpanel_isfixedwidth")) : 0;
            double c[4] = {0, 0, 0, 1};
            // A colour with at least three components is accepted. With exactly three, alpha keeps
            // its default of 1.
            if (object_attr_get(t, S("textcolor")) && object_attr_getdouble_array(t, S("textcolor"), 4, c) >= 3)
                colour = {c[0], c[1], c[2], c[3]};
            continue;
        }
        if (n != name)
            mixed |= 1;
        if (f != face)
            mixed |= 2;
        if (sz != size)
            mixed |= 4;
    }
    // No selection is sent when there is no non-null target or the first one has an empty name.
    if (name && *name->name)
        cocoa_utils_fontpanel_setselection(name->name, &colour, fixed, mixed, size);
}

// ---- writing into the targets ----

// Whether the target's attribute already holds exactly these values.
bool holds(t_object *t, t_symbol *attr, long ac, t_atom *av)
{
    long n = 0;
    t_atom *cur = nullptr;
    // A value that cannot be read counts as different, so it gets written.
    if (object_attr_getvalueof(t, attr, &n, &cur) != NOX_ERR_NONE || !cur)
        return false;
    bool same = n == ac;
    // Values are compared atom by atom, and only when the counts match.
    for (long i = 0; same && i < n; i++)
        same = atom_equal(cur + i, av + i) != 0;
    sysmem_freeptr(cur);
    return same;
}

t_jpatchercontroller *box_controller(t_object *t)
{
    // Only boxes are written through a controller. fontpanel_setattr sets every other object's
    // attribute directly.
    if (!t || object_namespace(t) != _sym_box)
        return nullptr;
    // An object's patcher is kept in its extension under "#P"; a box keeps its own as "patcher".
    t_object *patcher = nullptr;
    // The "#P" lookup is tried first; the box's patcher attribute is used only when that lookup
    // fails.
    if (object_obex_lookup(t, S("#P"), &patcher) != NOX_ERR_NONE || !patcher)
        patcher = object_attr_get(t, S("patcher")) ? static_cast<t_object *>(object_attr_getobj(t, S("patcher")))
                                                   : nullptr;
    if (!patcher)
        return nullptr;
    return reinterpret_cast<t_jpatchercontroller *>(jpatcher_get_controller(patcher));
}

void tell_changed(t_fontpanel *x)
{
    // Every non-null target is told, including those whose values already matched.
    for (long i = 0; i < x->count; i++)
        if (x->targets[i])
            object_method(x->targets[i], S("fontinfochanged"));
}

void write_font(t_fontpanel *x, t_symbol *attr, long ac, t_atom *av)
{
    // Targets are told only when fontpanel_setattr reports that it wrote something.
    if (fontpanel_setattr(x, attr, ac, av))
        tell_changed(x);
}

// ---- messages ----

void m_set(t_fontpanel *x, long count, t_atom *av, t_object *view)
{
    // The view is set first, with check 0, so that the view's own selection does not replace the
    // targets passed here. A null view clears the targets before they are set again.
    fontpanel_setview(x, view, 0);
    fontpanel_settarget(x, count, av);
}

void m_show(t_fontpanel *x)
{
    // The targets stay as they are: the window is only brought up to date with them.
    cocoa_utils_fontpanel_show(1);
    if (x->count > 0)
        platform_update(x);
}

void m_hide(t_fontpanel *) { fontpanel_hide(); }

void detach_view(t_fontpanel *x)
{
    if (x->view && !is_target(x, x->view))
        object_detach_byptr(x, x->view);
    x->view = nullptr;
}

void nox_changed(t_fontpanel *x, t_symbol *name)
{
    t_object *nox = s_nox;
    // The name is that of the global receiver's modified attribute. Each font attribute is written
    // into the targets under the matching target attribute name.
    if (name == S("activewindow")) {
        fontpanel_activewindow(x, static_cast<t_object *>(object_attr_getobj(nox, name)));
    } else if (name == S("fontpanelfontname")) {
        t_symbol *font = object_attr_getsym(nox, name);
        // A chosen name is added to the recent list before it is written, and a null name is
        // written as _sym_nothing.
        fontpanel_addrecent(font);
        t_atom a;
        atom_setsym(&a, font ? font : _sym_nothing);
        write_font(x, S("fontname"), 1, &a);
    } else if (name == S("fontpanelfontsize")) {
        t_atom a;
        atom_setfloat(&a, object_attr_getfloat(nox, name));
        write_font(x, S("fontsize"), 1, &a);
    } else if (name == S("fontpanelfontface")) {
        t_atom a;
        atom_setlong(&a, object_attr_getlong(nox, name));
        write_font(x, S("fontface"), 1, &a);
    } else if (name == S("fontpanelfontcolor")) {
        long n = 0;
        t_atom *av = nullptr;
        // The colour is written into textcolor with as many atoms as it holds, and the atoms are
        // freed afterwards.
        if (object_attr_getvalueof(nox, name, &n, &av) == NOX_ERR_NONE && n > 0)
            write_font(x, S("textcolor"), n, av);
        if (av)
            sysmem_freeptr(av);
    } else if (name == S("quitting")) {
        // The platform window is hidden once quitting becomes non-zero.
        if (object_attr_getlong(nox, name))
            fontpanel_hide();
    }
}

void *m_notify(t_fontpanel *x, t_symbol *, t_symbol *msg, void *sender, void *data)
{
    if (msg == _sym_free) {
        if (x->view && sender == x->view) {
            // The view's slots are nulled and the view forgotten before clear_targets, so the
            // freed object is not detached. The remaining targets are then dropped because they
            // came from that view.
            drop_target(x, x->view); // a client window is its own target
            x->view = nullptr;
            clear_targets(x);
        } else if (sender) {
            // Any other sender that is freed loses only its own slots; the view and the other
            // targets stay.
            drop_target(x, static_cast<t_object *>(sender));
        }
        return nullptr;
    }
    if (msg == _sym_attr_modified && data) {
        t_symbol *name = static_cast<t_attr *>(data)->name;
        if (sender && sender == s_nox)
            nox_changed(x, name);
        else if (sender && sender == x->view && !x->dragging &&
                 (name == S("fonttarget") || name == S("selectedboxes") || name == S("editbox")))
            fontpanel_checkselection(x);
        return nullptr;
    }
    if (sender && sender == x->view) {
        if (msg == S("startdrag")) {
            x->dragging = 1;
        } else if (msg == S("enddrag")) {
            x->dragging = 0;
            fontpanel_checkselection(x);
        }
    }
    return nullptr;
}

// ---- client windows ----

t_noxerr client_getfonttarget(t_object *x, void *, long *ac, t_atom **av)
{
    char alloc = 0;
    if (atom_alloc(ac, av, &alloc) != NOX_ERR_NONE)
        return NOX_ERR_OUT_OF_MEM;
    // A client window reports itself as its only font target, so watching it as the view also
    // makes it the target.
    atom_setobj(*av, x);
    return NOX_ERR_NONE;
}

t_noxerr client_getisclientwindow(t_object *, void *, long *ac, t_atom **av)
{
    char alloc = 0;
    if (atom_alloc(ac, av, &alloc) != NOX_ERR_NONE)
        return NOX_ERR_OUT_OF_MEM;
    // Always reports 1, which is the value is_clientwindow tests for.
    atom_setlong(*av, 1);
    return NOX_ERR_NONE;
}

void *client_showcommand(t_object *window, t_symbol *, long, t_atom *, t_atom *rv)
{
    fontpanel_clientwindow_show(window);
    // The reply is set to 1 only when the caller passed a return slot.
    if (rv)
        atom_setlong(rv, 1);
    return nullptr;
}

void *client_hidecommand(t_object *window, t_symbol *, long, t_atom *, t_atom *rv)
{
    fontpanel_clientwindow_hide(window);
    if (rv)
        atom_setlong(rv, 1);
    return nullptr;
}

} // namespace

// ---- the class and its instance --------------------------------------------------------------------

void fontpanel_initclass(void)
{
    // Once the class exists, further calls do nothing.
    if (s_class)
        return;
    t_noxclass *c = class_new("fontpanel", M(fontpanel_new), M(fontpanel_free), sizeof(t_fontpanel), nullptr,
                              atomtype_private, 0);
    class_addmethod(c, M(m_notify), "notify", atomtype_private, 0);
    class_addmethod(c, M(m_show), "show", atomtype_private, 0);
    class_addmethod(c, M(m_hide), "hide", atomtype_private, 0);
    class_addmethod(c, M(m_set), "set", atomtype_private, 0);
    class_register(_sym_nobox, c);
    s_class = c;
    s_nox = nox_get();
    // A refused change in the platform window puts the targets' font back through this refresh.
    cocoa_fontpanel_setrefresh(fontpanel_refresh);
}

t_fontpanel *fontpanel_new(long count, t_atom *targets, t_object *view)
{
    auto *x = static_cast<t_fontpanel *>(object_alloc(s_class));
    if (!x)
        return nullptr;
    set_targets(x, count, targets);
    x->view = view;
    x->dragging = 0;
    if (s_nox)
        object_attach_byptr_register(x, s_nox, _sym_nobox);
    if (view)
        object_attach_byptr_register(x, view, _sym_nobox);
    // The lists are read once per panel and are written back only by fontpanel_shutdown.
    x->recent = read_list(FONTPANEL_RECENT_FILENAME);
    x->favorites = read_list(FONTPANEL_FAVORITES_FILENAME);
    return x;
}

void fontpanel_free(t_fontpanel *x)
{
    // Targets are cleared before the view is detached. clear_targets skips the view, and
    // detach_view then finds the view no longer among the targets and detaches it once.
    clear_targets(x);
    detach_view(x);
    if (s_nox)
        object_detach_byptr(x, s_nox);
    if (x->recent)
        object_free(x->recent);
    if (x->favorites)
        object_free(x->favorites);
    x->recent = x->favorites = nullptr;
}

t_fontpanel *fontpanel_getinstance(void)
{
    if (!s_instance) {
        fontpanel_initclass();
        // The panel made on first use starts with no targets and no view.
        s_instance = fontpanel_new(0, nullptr, nullptr);
    }
    return s_instance;
}

void fontpanel_reset_internal(void)
{
    if (s_instance)
        object_free(s_instance);
    s_instance = nullptr;
    // The next fontpanel_getinstance makes a new panel. s_nox is read again here, while s_class is
    // kept, so the class is not made twice.
    s_nox = nox_get();
}

// ---- targets and the watched view --------------------------------------------------------------------

void fontpanel_settarget(t_fontpanel *x, long count, t_atom *targets)
{
    if (!x)
        return;
    set_targets(x, count, targets);
    // The platform window is updated only when there are targets; an empty set leaves its
    // selection as it was.
    if (x->count > 0)
        platform_update(x);
}

void fontpanel_checkselection(t_fontpanel *x)
{
    if (!x || !x->view)
        return;
    // The view's fonttarget atoms are freed when t goes out of scope, after fontpanel_settarget
    // has copied the object pointers out of them.
    FontTargets t(x->view);
    fontpanel_settarget(x, t.count, t.atoms);
}

void fontpanel_setview(t_fontpanel *x, t_object *view, long check)
{
    if (!x)
        return;
    if (x->view) {
        // Setting the same view again changes nothing, and its selection is not re-read.
        if (view == x->view)
            return;
        // A window of the same objects (an inspector of the selected boxes) keeps the targets.
        if (view) {
            t_object *owner = object_attr_get(view, S("owner")) ? static_cast<t_object *>(object_attr_getobj(view, S("owner")))
                                                                 : nullptr;
            if (owner && zgetfn(owner, S("matchinspectees"))) {
                t_atom *av = target_atoms(x);
                // The owner is asked whether it shows the current targets, with the count passed
                // as a pointer-sized integer. A non-null answer keeps both the view and the
                // targets.
                void *same = object_method(owner, S("matchinspectees"),
                                           reinterpret_cast<void *>(static_cast<t_ptr_int>(x->count)), av);
                if (av)
                    sysmem_freeptr(av);
                if (same)
                    return;
            }
        }
        detach_view(x);
    }
    if (view) {
        // Only patcher views and client windows are watched. Any other view leaves the panel with
        // no view but keeps the current targets.
        if (object_classname(view) == S("patcherview") || is_clientwindow(view)) {
            x->view = view;
            object_attach_byptr_register(x, view, _sym_nobox);
            if (check)
                fontpanel_checkselection(x);
        } else {
            x->view = nullptr;
        }
    } else {
        x->view = nullptr;
        // A null view also drops the targets.
        clear_targets(x);
    }
}

void fontpanel_activewindow(t_fontpanel *x, t_object *window)
{
    // The active window's associated object becomes the view, and check 1 reads its selection at
    // once.
    t_object *assoc = window ? static_cast<t_object *>(object_method(window, S("getassoc"))) : nullptr;
    fontpanel_setview(x, assoc, 1);
}

long fontpanel_setattr(t_fontpanel *x, t_symbol *attr, long ac, t_atom *av)
{
    if (!x || x->count <= 0)
        return 0;
    // The first slot alone decides the path. If it is null or not a box, every target is set
    // directly below.
    if (t_jpatchercontroller *c = box_controller(x->targets[0])) {
        t_atom *changed = static_cast<t_atom *>(sysmem_newptrclear(x->count * static_cast<long>(sizeof(t_atom))));
        if (!changed)
            return 0;
        long n = 0;
        for (long i = 0; i < x->count; i++)
            if (x->targets[i] && !holds(x->targets[i], attr, ac, av))
                atom_setobj(changed + n++, x->targets[i]);
        if (n > 0) {
            // All changed targets are set in one transaction named changefont.
            jpatchercontroller_begintransaction_localized(c, S("changefont"));
            jpatchercontroller_setattr(c, n, changed, attr, ac, av);
            jpatchercontroller_endtransaction(c);
        }
        sysmem_freeptr(changed);
        return n > 0 ? 1 : 0;
    }
    long set = 0;
    for (long i = 0; i < x->count; i++)
        if (x->targets[i]) {
            // The direct path writes without comparing, and reports 1 when any slot is non-null.
            object_attr_setvalueof(x->targets[i], attr, ac, av);
            set = 1;
        }
    return set;
}

// ---- the lists ---------------------------------------------------------------------------------------

void fontpanel_addrecent(t_symbol *name) { add_name(fontpanel_getinstance()->recent, name); }
// These list functions go through fontpanel_getinstance, so calling them makes the panel if it
// does not exist yet.
void fontpanel_addfavorite(t_symbol *name) { add_name(fontpanel_getinstance()->favorites, name); }
t_dictionary *fontpanel_getrecent(void) { return fontpanel_getinstance()->recent; }
t_dictionary *fontpanel_getfavorites(void) { return fontpanel_getinstance()->favorites; }

void fontpanel_shutdown(void)
{
    // A panel never made has read nothing and changed nothing: its files stay as they are. (Shut-down
    // runs after the object system's own, so no panel is made here.)
    t_fontpanel *x = s_instance;
    short path = 0;
    // Nothing is written without a panel or a preferences folder.
    if (!x || preferences_path(nullptr, 1, &path) != 0)
        return;
    if (x->recent)
        dictionary_write(x->recent, FONTPANEL_RECENT_FILENAME, path);
    if (x->favorites)
        dictionary_write(x->favorites, FONTPANEL_FAVORITES_FILENAME, path);
}

// ---- the platform window -----------------------------------------------------------------------------

void fontpanel_refresh(void)
{
    if (s_instance)
        platform_update(s_instance);
}

long fontpanel_isvisible(void) { return cocoa_utils_fontpanel_isvisible(); }
void fontpanel_hide(void) { cocoa_utils_fontpanel_show(0); }
void fontpanel_platform_makevisible(void *, long flag) { cocoa_utils_fontpanel_show(flag); }

t_symbol *fontpanel_enforce_fixedwidth(t_symbol *name)
{
    // A fixed-width name is kept. A null or proportional name is replaced by the default
    // fixed-width font's name.
    if (name && jfont_isfixedwidth(name->name))
        return name;
    return gensym(jfont_get_default_fixedwidth_name());
}

// ---- client windows ----------------------------------------------------------------------------------

void fontpanel_clientwindow_initclass(t_noxclass *c, long)
{
    if (!c)
        return;
    // fonttarget and fontpanel_isclientwindow carry the ATTR_SET_OPAQUE flags and have getters
    // only; they answer with the window itself and 1.
    class_addattr(c, attribute_new("fonttarget", _sym_object, ATTR_SET_OPAQUE | ATTR_SET_OPAQUE_USER,
                                   M(client_getfonttarget), nullptr));
    class_addattr(c, attribute_new("fontname", _sym_symbol, 0, nullptr, nullptr));
    class_addattr(c, attribute_new("fontface", _sym_char, 0, nullptr, nullptr));
    class_addattr(c, attribute_new("fontsize", _sym_float64, 0, nullptr, nullptr));
    class_addattr(c, attribute_new("fontcolor", _sym_float64, 0, nullptr, nullptr));
    class_addattr(c, attribute_new("fontpanel_isclientwindow", _sym_char, ATTR_SET_OPAQUE | ATTR_SET_OPAQUE_USER,
                                   M(client_getisclientwindow), nullptr));
    class_addattr(c, attribute_new("fontpanel_isfixedwidth", _sym_char, 0, nullptr, nullptr));
    class_addmethod(c, M(client_showcommand), "showfontpanel", atomtype_gimmeback, 0);
    class_addmethod(c, M(client_hidecommand), "hidefontpanel", atomtype_gimmeback, 0);
}

void fontpanel_clientwindow_getfontinfo(t_object *window, t_symbol **name, double *size, long *face)
{
    if (!window)
        return;
    if (name)
        *name = object_attr_getsym(window, S("fontname"));
    if (size)
        *size = object_attr_getfloat(window, S("fontsize"));
    if (face)
        *face = object_attr_getlong(window, S("fontface"));
}

void fontpanel_clientwindow_setfontinfo(t_object *window, t_symbol *name, long face, double size)
{
    if (!window)
        return;
    // A null name is stored as _sym_nothing.
    object_attr_setsym(window, S("fontname"), name ? name : _sym_nothing);
    object_attr_setlong(window, S("fontface"), face);
    object_attr_setfloat(window, S("fontsize"), size);
    t_fontpanel *x = s_instance;
    // The platform window is refreshed only when this window is the panel's sole target.
    if (x && x->count == 1 && x->targets[0] == window)
        platform_update(x);
}

void fontpanel_clientwindow_show(t_object *window)
{
    t_fontpanel *x = fontpanel_getinstance();
    if (!x || !window)
        return;
    FontTargets t(window);
    // The window's own fonttarget list and the window as view are sent through "set", and then the
    // panel is shown; the count is passed as a pointer-sized integer.
    object_method(x, S("set"), reinterpret_cast<void *>(static_cast<t_ptr_int>(t.count)), t.atoms, window);
    object_method(x, S("show"));
}

void fontpanel_clientwindow_hide(t_object *) { object_method(fontpanel_getinstance(), S("hide")); }
