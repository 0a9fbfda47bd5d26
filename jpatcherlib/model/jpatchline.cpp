// Patch cords: the class "jpatchline", making a cord from boxes or from its dictionary form,
// plugging its kernel connection in (and the outlet's fan-out order after it), unplugging,
// freeing, the connection protocol "patchlineupdate", colour, hiding, disabling, the cord's
// attributes and messages, its dictionary form, and the painters registered by message type.
#include "jpatcherlib/model/jpatchline.h"
#include "jpatcherlib/model/jpatcher_connect.h"
#include "jpatcherlib/model/jnewobj.h"

#include <cstddef>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/files/translation.h"
#include "core/kernel/atom.h"
#include "core/kernel/attr.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/class.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/connection.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/inlet.h"
#include "core/kernel/linklist.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/outlet.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/kernel/typedmess.h"
#include "core/kernel/kernel_internal.h"
#include "core/shell/post.h"
#include "jpatcherlib/model/jbox_ports.h"
#include "jpatcherlib/model/jpatcher.h"
#include "jpatcherlib/model/jpatcher_internal.h"
#include "jpatcherlib/model/jpatchline_internal.h"
#include "jpatcherlib/model/jpatchline_draw.h"
#include "jpatcherlib/model/wiretap.h"

using namespace nox_model;

// Every function handed to the kernel below passes through this, turning it into the kernel's
// method pointer type, for the class's constructor and destructor, attribute accessors and
// messages alike.
#define M(f) nox_kernel_internal::as_method(f)


namespace {

// Set only by jpatchline_initclass after the class is registered, so a null value both marks
// start-up as not yet done and makes a later call retry after a failed class_new; jpatchline_new
// allocates every cord from it.
t_noxclass *s_class = nullptr;
// Interned once in jpatchline_initclass; they are the dictionary keys, attribute names and
// notification names this file reads and writes.
t_symbol *ps_hidden, *ps_color, *ps_midpoints, *ps_disabled, *ps_source, *ps_destination,
    *ps_watchpoint_id, *ps_watchpoint_flags, *ps_patchlineupdate, *ps_pulsate, *ps_default_plcolor;

// Type symbol -> painter; made on the first registration, kept to the end.
std::unordered_map<t_symbol *, t_jpatchline_paintmethod> *s_sym2paintmethod = nullptr;

// The box an atom names in the patcher: a symbol through the current paste's renaming, then as an
// id, then as a scripting name; an object when it is (or is held by) a box of this patcher.
t_jbox *box_from_atom(t_jpatcher *p, const t_atom *a)
{
    if (atom_gettype(a) == atomtype_sym) {
        t_symbol *s = atom_getsym(a);
        // A null symbol or _sym_nothing names no box, which is also what
        // jpatchline_appendtodictionary writes for an end that has no box or no id.
        if (!s || s == _sym_nothing)
            return nullptr;
        // The symbol is first mapped through the patcher's current renaming and looked up as a box
        // id; only if that finds nothing is it tried as a scripting name.
        if (t_jbox *b = jpatcher_getboxfromid(p, jpatcher_getnamechange(p, s)))
            return b;
        return jpatcher_getnamedbox(p, s);
    }
    if (atom_gettype(a) == atomtype_obj) {
        // Atoms read from a file may hold any object (a nested dictionary): only a box of this
        // patcher, or the object a box of this patcher holds, names an end.
        t_jbox *b = jpatcher_getjboxfromobj(nullptr, static_cast<t_object *>(atom_getobj(a)));
        // A box belonging to another patcher is refused, so a cord never joins two patchers.
        if (b && box_patcher(b) == p)
            return b;
    }
    return nullptr;
}

// jpatchline_initboxandindex: the box and index of two atoms; fewer leave the box null.
void initboxandindex(t_jpatcher *p, long ac, const t_atom *av, t_jbox **box, long *index)
{
    *box = nullptr;
    *index = 0;
    // With fewer than two atoms the end stays absent (null box, index 0); jpatchline_new treats a
    // null box as a missing end rather than as an error.
    if (ac < 2 || !av)
        return;
    *box = box_from_atom(p, av);
    *index = static_cast<long>(atom_getlong(av + 1));
}

// A cord with no patcher has no views to tell, so notifications are dropped silently.
void notify(t_jpatchline *x, t_symbol *s)
{
    if (x->patcher)
        jpatcher_linenotify(x->patcher, &x->ob, s);
}

// A patcher being freed has taken its cords out of the list already and has no views left.
bool is_linked(t_jpatchline *x)
{
    // Checking membership in p_lines as well makes this false for a cord still being made, which
    // jpatchline_new links only after plug-in has succeeded.
    return x->patcher && !x->patcher->p_freeing && x->patcher->p_lines &&
           linklist_objptr2index(x->patcher->p_lines, x) >= 0;
}

// The patcher's default cord colour: its attribute, which a new patcher takes from the object
// defaults and a file may set.
void default_color(t_jpatchline *x, t_jrgba *c)
{
    // Opaque black is the answer when the cord has no patcher; otherwise the patcher's attribute
    // wins.
    jrgba_set(c, 0., 0., 0., 1.);
    if (x->patcher)
        *c = x->patcher->p_default_plcolor;
}

t_outlet *source_outlet(t_jpatchline *x)
{
    // For a box jbox_get_bogus reports, a missing outlet is made on demand so the cord can still
    // plug in; for any other box a missing outlet returns null and jpatchline_plugin refuses the
    // cord.
    t_outlet *o = jbox_getoutlet(x->box1, x->outletnum);
    if (!o && jbox_get_bogus(x->box1)) {
        jbogus_makeoutlet(x->box1, x->outletnum);
        o = jbox_getoutlet(x->box1, x->outletnum);
    }
    return o;
}

void *destination_inlet(t_jpatchline *x)
{
    // Same rule as source_outlet, for the destination end: a missing inlet is made only on a box
    // jbox_get_bogus reports.
    void *i = jbox_getinlet(x->box2, x->inletnum);
    if (!i && jbox_get_bogus(x->box2)) {
        jbogus_makeinlet(x->box2, x->inletnum);
        i = jbox_getinlet(x->box2, x->inletnum);
    }
    return i;
}

// ---- attribute accessors ----

t_noxerr get_startpoint(t_jpatchline *x, void *, long *ac, t_atom **av)
{
    // The return of jpatchline_getstartpoint is ignored here, so a point that cannot be found is
    // reported as 0 0.
    double p[2] = {0., 0.};
    jpatchline_getstartpoint(x, p, p + 1);
    return answer_floats(ac, av, p, 2);
}

t_noxerr get_endpoint(t_jpatchline *x, void *, long *ac, t_atom **av)
{
    double p[2] = {0., 0.};
    jpatchline_getendpoint(x, p, p + 1);
    return answer_floats(ac, av, p, 2);
}

t_noxerr get_nummidpoints(t_jpatchline *x, void *, long *ac, t_atom **av)
{
    return answer_long(ac, av, jpatchline_nummidpoints(x));
}

t_noxerr answer_points(long *ac, t_atom **av, const std::vector<double> &v)
{
    // An empty list answers zero atoms directly instead of handing answer_floats a count of zero.
    if (v.empty()) {
        *ac = 0;
        return NOX_ERR_NONE;
    }
    return answer_floats(ac, av, v.data(), static_cast<long>(v.size()));
}

t_noxerr get_midpoints(t_jpatchline *x, void *, long *ac, t_atom **av)
{
    std::vector<double> v;
    // Each midpoint adds an x and a y, and the loop stops before a pair would push the list past
    // kMaxPointValues, so long trails are cut off rather than overflowing.
    for (long i = 0, n = jpatchline_nummidpoints(x); i < n && v.size() + 2 <= kMaxPointValues; i++) {
        v.push_back(x->trail->points[i].x);
        v.push_back(x->trail->points[i].y);
    }
    return answer_points(ac, av, v);
}

t_noxerr set_midpoints(t_jpatchline *x, void *, long ac, t_atom *av)
{
    // Replacing the trail goes through jpatchline_notifychanged, which drops the cached path so
    // the next drawing rebuilds it from the new midpoints.
    jpatchline_settrail(x, ac, av);
    jpatchline_notifychanged(x);
    return NOX_ERR_NONE;
}

t_noxerr get_allpoints(t_jpatchline *x, void *, long *ac, t_atom **av)
{
    std::vector<double> v;
    double px, py;
    // The start pair is added only when there is a source box and its point is found; a cord with
    // only a destination starts directly with its midpoints.
    if (x->box1 && jpatchline_getstartpoint(x, &px, &py) == 0) {
        v.push_back(px);
        v.push_back(py);
    }
    // The bound of four values keeps room for the end pair after the midpoints, so the end point
    // survives when the trail has to be cut off.
    for (long i = 0, n = jpatchline_nummidpoints(x); i < n && v.size() + 4 <= kMaxPointValues; i++) {
        v.push_back(x->trail->points[i].x);
        v.push_back(x->trail->points[i].y);
    }
    if (x->box2 && jpatchline_getendpoint(x, &px, &py) == 0) {
        v.push_back(px);
        v.push_back(py);
    }
    return answer_points(ac, av, v);
}

t_noxerr get_box1(t_jpatchline *x, void *, long *ac, t_atom **av) { return answer_obj(ac, av, x->box1); }
t_noxerr get_box2(t_jpatchline *x, void *, long *ac, t_atom **av) { return answer_obj(ac, av, x->box2); }
// Pending is 1 exactly while there is no destination box; box1 alone does not decide it.
t_noxerr get_pending(t_jpatchline *x, void *, long *ac, t_atom **av) { return answer_long(ac, av, x->box2 ? 0 : 1); }
t_noxerr get_nextline(t_jpatchline *x, void *, long *ac, t_atom **av)
{
    return answer_obj(ac, av, jpatchline_nextline(x));
}
t_noxerr get_wiretap(t_jpatchline *x, void *, long *ac, t_atom **av) { return answer_obj(ac, av, x->wiretap); }
t_noxerr get_inlet(t_jpatchline *x, void *, long *ac, t_atom **av) { return answer_obj(ac, av, x->inlet); }
t_noxerr get_outlet(t_jpatchline *x, void *, long *ac, t_atom **av) { return answer_obj(ac, av, x->outlet); }

t_noxerr set_hidden(t_jpatchline *x, void *, long ac, t_atom *av)
{
    // Empty input is ignored without an error, leaving the hidden flag as it was.
    if (ac > 0 && av)
        jpatchline_sethidden(x, static_cast<long>(atom_getlong(av)));
    return NOX_ERR_NONE;
}

t_noxerr get_color(t_jpatchline *x, void *, long *ac, t_atom **av)
{
    // Reads the stored colour directly, unlike jpatchline_getcolor, which substitutes the
    // patcher's current default when the cord has no custom colour.
    double c[4] = {x->color.red, x->color.green, x->color.blue, x->color.alpha};
    return answer_floats(ac, av, c, 4);
}

t_noxerr set_color(t_jpatchline *x, void *, long ac, t_atom *av)
{
    t_jrgba c;
    // If the atoms do not convert, the cord keeps its colour and the attribute reports a generic
    // error.
    if (atoms_to_jrgba(ac, av, &c) != NOX_ERR_NONE)
        return NOX_ERR_GENERIC;
    jpatchline_setcolor(x, &c);
    return NOX_ERR_NONE;
}

t_noxerr get_wiretap_info(t_jpatchline *x, void *, long *ac, t_atom **av)
{
    // If attr_room fails, nothing is written and the error reports out of memory.
    if (!attr_room(2, ac, av))
        return NOX_ERR_OUT_OF_MEM;
    atom_setlong(*av, x->watchpoint_id);
    atom_setlong(*av + 1, x->watchpoint_flags);
    *ac = 2;
    return NOX_ERR_NONE;
}

t_noxerr set_wiretap_info(t_jpatchline *x, void *, long ac, t_atom *av)
{
    // Both the id and the flags are required; a single value is refused rather than pairing it
    // with a default.
    if (ac < 2 || !av)
        return NOX_ERR_GENERIC;
    jpatchline_setwiretapinfo(x, static_cast<long>(atom_getlong(av)), static_cast<long>(atom_getlong(av + 1)));
    return NOX_ERR_NONE;
}

t_noxerr set_disabled(t_jpatchline *x, void *, long ac, t_atom *av)
{
    if (ac > 0 && av)
        jpatchline_setdisabled(x, static_cast<long>(atom_getlong(av)));
    return NOX_ERR_NONE;
}

t_noxerr set_defpaintmethod(t_jpatchline *x, void *, long ac, t_atom *av)
{
    // Anything but a symbol clears the default type; the painter is chosen again at once, and
    // jpatchline_initpaintmethod uses this symbol only when the cord has no type of its own.
    x->defpaintmethod = ac > 0 && av && atom_gettype(av) == atomtype_sym ? atom_getsym(av) : nullptr;
    jpatchline_initpaintmethod(x);
    return NOX_ERR_NONE;
}

t_noxerr set_editactive(t_jpatchline *x, void *, long ac, t_atom *av)
{
    char v = ac > 0 && av && atom_getlong(av) ? 1 : 0;
    // Only a change acts, and it is announced as a colour change, so views repaint without a
    // message of their own.
    if (v != x->editactive) {
        x->editactive = v;
        notify(x, ps_color);
    }
    return NOX_ERR_NONE;
}

// Read-only attributes refuse every setting, code included (the kernel's flags only keep users
// from sending them).
t_noxerr refuse_set(t_jpatchline *, void *, long, t_atom *) { return NOX_ERR_GENERIC; }

// ---- messages ----

void *m_insertsegment(t_jpatchline *x, long index, double px, double py)
{
    // Each message wrapper returns the long result of its jpatchline_ function, cast through
    // intptr_t into the pointer a kernel method returns.
    return reinterpret_cast<void *>(static_cast<intptr_t>(jpatchline_insertsegment(x, index, px, py)));
}
void *m_removesegment(t_jpatchline *x, long index)
{
    return reinterpret_cast<void *>(static_cast<intptr_t>(jpatchline_removesegment(x, index)));
}
void *m_setmidpoint(t_jpatchline *x, long index, double px, double py)
{
    return reinterpret_cast<void *>(static_cast<intptr_t>(jpatchline_setmidpoint(x, index, px, py)));
}
void *m_offsetmidpoints(t_jpatchline *x, double dx, double dy)
{
    return reinterpret_cast<void *>(static_cast<intptr_t>(jpatchline_offsetmidpoints(x, dx, dy)));
}
void *m_movesegment(t_jpatchline *x, t_symbol *s, long ac, t_atom *av)
{
    return reinterpret_cast<void *>(static_cast<intptr_t>(jpatchline_movesegment(x, s, ac, av)));
}
void *m_straighten(t_jpatchline *x, t_symbol *s, long ac, t_atom *av)
{
    return reinterpret_cast<void *>(static_cast<intptr_t>(jpatchline_straighten(x, s, ac, av)));
}
void *m_completeconnection(t_jpatchline *x, t_object *box, long index)
{
    // A box object that is not a box of this cord's patcher becomes null, and
    // jpatchline_completeconnection then only checks the ends the cord already has.
    t_jbox *b = jpatcher_getjboxfromobj(nullptr, box);
    if (b && box_patcher(b) != x->patcher)
        b = nullptr;
    return reinterpret_cast<void *>(static_cast<intptr_t>(jpatchline_completeconnection(x, b, index)));
}
void *m_appendtodictionary(t_jpatchline *x, t_dictionary *d)
{
    jpatchline_appendtodictionary(x, d);
    return nullptr;
}
void *m_pulsate(t_jpatchline *x, long flag)
{
    jpatchline_pulsate(x, flag);
    return nullptr;
}

// ---- the attribute table ----

constexpr long RO = ATTR_SET_OPAQUE | ATTR_SET_OPAQUE_USER;
#define OFF(f) static_cast<long>(offsetof(t_jpatchline, f))

// A STORED row becomes an offset attribute that reads and writes its field in t_jpatchline
// directly, with optional get and set overrides; a COMPUTED row exists only through its accessors.
enum Kind { STORED, COMPUTED };
struct Row {
    const char *name;
    const char *type;
    long flags;
    Kind kind;
    long offset;
    method get;
    method set;
};

// Each row becomes one attribute of the class, added in this order; outletnum and inletnum are
// read-only here and change only through plug-in, completion and renumbering.
const Row kRows[] = {
    {"startpoint", "float64", RO, COMPUTED, 0, M(get_startpoint), nullptr},
    {"endpoint", "float64", RO, COMPUTED, 0, M(get_endpoint), nullptr},
    {"nummidpoints", "long", RO, COMPUTED, 0, M(get_nummidpoints), nullptr},
    {"midpoints", "float64", 0, COMPUTED, 0, M(get_midpoints), M(set_midpoints)},
    {"allpoints", "float64", RO, COMPUTED, 0, M(get_allpoints), nullptr},
    {"box1", "object", RO, COMPUTED, 0, M(get_box1), nullptr},
    {"box2", "object", RO, COMPUTED, 0, M(get_box2), nullptr},
    {"outletnum", "long", RO, STORED, OFF(outletnum), nullptr, nullptr},
    {"inletnum", "long", RO, STORED, OFF(inletnum), nullptr, nullptr},
    {"pending", "char", RO, COMPUTED, 0, M(get_pending), nullptr},
    {"hidden", "char", 0, STORED, OFF(hidden), nullptr, M(set_hidden)},
    {"color", "float64", 0, COMPUTED, 0, M(get_color), M(set_color)},
    {"straightthresh", "float64", 0, STORED, OFF(straightthresh), nullptr, nullptr},
    {"straightstart", "char", 0, STORED, OFF(straightstart), nullptr, nullptr},
    {"straightend", "char", 0, STORED, OFF(straightend), nullptr, nullptr},
    {"nextline", "object", RO, COMPUTED, 0, M(get_nextline), nullptr},
    {"wiretap", "object", RO, COMPUTED, 0, M(get_wiretap), nullptr},
    {"wiretap_info", "long", 0, COMPUTED, 0, M(get_wiretap_info), M(set_wiretap_info)},
    {"inlet", "object", RO, COMPUTED, 0, M(get_inlet), nullptr},
    {"outlet", "object", RO, COMPUTED, 0, M(get_outlet), nullptr},
    {"disabled", "char", 0, STORED, OFF(disabled), nullptr, M(set_disabled)},
    {"defpaintmethod", "symbol", 0, STORED, OFF(defpaintmethod), nullptr, M(set_defpaintmethod)},
    {"editactive", "char", 0, STORED, OFF(editactive), nullptr, M(set_editactive)},
};

// Sets an attribute from the dictionary's entry of that name, when there is one.
void attr_from_dictionary(t_jpatchline *x, t_dictionary *d, t_symbol *key)
{
    long ac = 0;
    t_atom *av = nullptr;
    // A missing key or a failed lookup leaves the attribute as the constructor set it.
    if (!dictionary_hasentry(d, key) || dictionary_getatoms(d, key, &ac, &av) != NOX_ERR_NONE || !av)
        return;
    if (!plain_atoms(ac, av))
        return; // a nested dictionary or array is no value of these attributes
    // The value goes through the attribute's setter, so "color" reaches jpatchline_setcolor and
    // "disabled" reaches jpatchline_setdisabled rather than only storing a field.
    object_attr_setvalueof(x, key, ac, av);
}

} // namespace

// ---- start-up ----------------------------------------------------------------------------------------

void jpatchline_initclass(void)
{
    // Start-up runs once; every later call returns here.
    if (s_class)
        return;
    ps_hidden = gensym("hidden");
    ps_color = gensym("color");
    ps_midpoints = gensym("midpoints");
    ps_disabled = gensym("disabled");
    ps_source = gensym("source");
    ps_destination = gensym("destination");
    ps_watchpoint_id = gensym("watchpoint_id");
    ps_watchpoint_flags = gensym("watchpoint_flags");
    ps_patchlineupdate = gensym("patchlineupdate");
    ps_pulsate = gensym("pulsate");
    ps_default_plcolor = gensym("default_plcolor");
    // ps_linechanged is one of the patcher's shared symbols; it is interned here if the patcher's
    // start-up has not run yet, since notifychanged sends it.
    if (!ps_linechanged)
        jpatcher_syms_init();
    // The constructor takes its arguments as a gimme list, parsed in jpatchline_new as patcher,
    // then either a dictionary or source and destination atoms.
    t_noxclass *c = class_new("jpatchline", M(jpatchline_new), M(jpatchline_free), nox_model::kCordBlockBytes, nullptr,
                              atomtype_gimme, 0);
    // On failure s_class stays null, so a later call tries again.
    if (!c)
        return;
    for (const Row &r : kRows) {
        t_symbol *type = gensym(r.type);
        // The comparison is exact: a row with RO plus other flags keeps its own setter.
        method set = r.flags == RO ? M(refuse_set) : r.set;
        t_object *a = r.kind == STORED ? attr_offset_new(r.name, type, r.flags, r.get, set, r.offset)
                                       : attribute_new(r.name, type, r.flags, r.get, set);
        if (a)
            class_addattr(c, a);
    }
    // appendtodictionary takes its dictionary as a private argument type rather than as an atom a
    // user could send.
    const char P = atomtype_private;
    class_addmethod(c, M(m_insertsegment), "insertsegment", atomtype_long, atomtype_float, atomtype_float, 0);
    class_addmethod(c, M(m_removesegment), "removesegment", atomtype_long, 0);
    class_addmethod(c, M(m_setmidpoint), "setmidpoint", atomtype_long, atomtype_float, atomtype_float, 0);
    class_addmethod(c, M(m_offsetmidpoints), "offsetmidpoints", atomtype_float, atomtype_float, 0);
    class_addmethod(c, M(m_movesegment), "movesegment", atomtype_gimme, 0);
    class_addmethod(c, M(m_straighten), "straighten", atomtype_gimme, 0);
    class_addmethod(c, M(m_completeconnection), "completeconnection", atomtype_obj, atomtype_long, 0);
    class_addmethod(c, M(m_appendtodictionary), "appendtodictionary", P, 0);
    class_addmethod(c, M(m_pulsate), "pulsate", atomtype_long, 0);
    // The drawing layer adds its methods before registration, so the class is complete when it
    // becomes visible.
    jpatchline_initdrawing(c);
    class_register(_sym_nobox, c);
    s_class = c;
}

// ---- making --------------------------------------------------------------------------------------------

void *jpatchline_new(t_symbol *, long argc, t_atom *argv)
{
    // The first atom must be the owning patcher; without it nothing is made.
    if (argc < 1 || !argv)
        return nullptr;
    t_object *po = atom_gettype(argv) == atomtype_obj ? static_cast<t_object *>(atom_getobj(argv)) : nullptr;
    if (!po || !jpatcher_is_patcher(po)) {
        error("jpatchline_new: missing patcher");
        return nullptr;
    }
    auto *p = reinterpret_cast<t_jpatcher *>(po);
    t_dictionary *d = nullptr;
    // The dictionary form is used only for exactly two atoms with a dictionary second; any other
    // list is read as source box and outlet in atoms 1 and 2, then destination box and inlet in
    // atoms 3 and 4. Example: patcher, box id, 0, box id, 1 connects outlet 0 to inlet 1.
    if (argc == 2 && atom_gettype(argv + 1) == atomtype_obj &&
        object_classname_compare(atom_getobj(argv + 1), _sym_dictionary))
        d = static_cast<t_dictionary *>(atom_getobj(argv + 1));

    t_jbox *box1 = nullptr, *box2 = nullptr;
    long outletnum = 0, inletnum = 0;
    long ac = 0;
    t_atom *av = nullptr;
    if (d) {
        if (dictionary_getatoms(d, ps_source, &ac, &av) == NOX_ERR_NONE)
            initboxandindex(p, ac, av, &box1, &outletnum);
    } else {
        // initboxandindex reads only the first two of these atoms, so the destination atoms are
        // ignored here.
        initboxandindex(p, argc - 1, argv + 1, &box1, &outletnum);
    }
    if (box1 && !jbox_get_bogus(box1) && outletnum >= jbox_numoutlets(box1)) {
        // The cord is refused below, when plug-in finds no outlet.
        object_error(box1, "%s", str_tr("patchcord outlet out of range: deleting patchcord"));
    }
    ac = 0;
    av = nullptr;
    if (d) {
        if (dictionary_getatoms(d, ps_destination, &ac, &av) == NOX_ERR_NONE)
            initboxandindex(p, ac, av, &box2, &inletnum);
    } else if (argc >= 5) {
        initboxandindex(p, 2, argv + 3, &box2, &inletnum);
    }
    // At least one end must be named, and a named end with a negative index is refused; a cord
    // with only one end is kept as a one-ended cord.
    if ((!box1 && !box2) || (box1 && outletnum < 0) || (box2 && inletnum < 0))
        return nullptr;
    // A cord given twice (a file naming it twice) is made once: a second one would connect the
    // outlet to the inlet again and every message would go out twice.
    if (box1 && box2 && jpatcher_getpatchline(p, box1, outletnum, box2, inletnum)) {
        t_symbol *cls = object_classname(jbox_getobject(box2));
        object_warn(jbox_getobject(box1), "duplicate patchcord from outlet %ld to %s inlet %ld: made once",
                    outletnum + 1, cls ? cls->name : "", inletnum + 1);
        return nullptr;
    }

    auto *x = static_cast<t_jpatchline *>(object_alloc(s_class));
    if (!x)
        return nullptr;
    x->patcher = p;
    // The trail must exist before any midpoint is read or set; if it cannot be allocated, the
    // half-made cord is freed, and since it is not yet linked, no view hears of it.
    if (jpatchline_alloctrail(x, 10) != 0) {
        object_free(x);
        return nullptr;
    }
    x->box1 = box1;
    x->outletnum = outletnum;
    x->box2 = box2;
    x->inletnum = inletnum;
    // For a one-ended cord these pointers let jpatchline_gettype find a type for the painter; a
    // full cord has them cleared and set again by jpatchline_plugin.
    x->outlet = box1 ? jbox_getoutlet(box1, outletnum) : nullptr;
    x->inlet = box2 ? jbox_getinlet(box2, inletnum) : nullptr;
    // The straightening threshold starts at 6 and can be changed through the straightthresh
    // attribute.
    x->straightthresh = 6.;
    default_color(x, &x->color);

    // A cord with both ends is plugged in before it is shown; an out-of-range outlet or inlet, or
    // a failed outlet_add, frees it here.
    if (box1 && box2 && jpatchline_completeconnection(x, nullptr, 0) != 0) {
        object_free(x);
        return nullptr;
    }
    // Attributes are applied after plug-in: the colour is then compared with the patcher default
    // already set, and "disabled" removes the connection that plug-in just made.
    if (d) {
        for (t_symbol *k : {ps_hidden, ps_color, ps_midpoints, ps_disabled})
            attr_from_dictionary(x, d, k);
    }
    // The painter is chosen again after the attributes and for one-ended cords, which never
    // reached jpatchline_plugin.
    jpatchline_initpaintmethod(x);
    // Linking comes before "newobject", so is_linked holds from then on and views that heard of
    // the cord later hear "free".
    jpatcher_linkline(p, &x->ob);
    p->p_newestline = &x->ob;
    notify(x, ps_newobject);
    if (d) {
        t_atom id, flags;
        // A wiretap is restored only when both keys hold long atoms, and only after the cord is
        // linked and announced.
        if (dictionary_getatom(d, ps_watchpoint_id, &id) == NOX_ERR_NONE && atom_gettype(&id) == atomtype_long &&
            dictionary_getatom(d, ps_watchpoint_flags, &flags) == NOX_ERR_NONE &&
            atom_gettype(&flags) == atomtype_long) {
            jpatchline_addwiretap(x, static_cast<long>(atom_getlong(&id)), static_cast<long>(atom_getlong(&flags)));
        }
    }
    return x;
}

long jpatchline_completeconnection(t_jpatchline *x, t_jbox *box, long index)
{
    if (!x)
        return -1;
    // A plugged cord cannot be completed again; jpatchline_unplug must clear the flag first.
    if (x->plugged) {
        error("jpatchline_completeconnection: connection already completed.");
        return -1;
    }
    if (box) {
        // The given box fills the source when there is none; otherwise it always becomes the
        // destination, replacing any destination already set.
        if (!x->box1) {
            x->box1 = box;
            x->outletnum = index;
        } else {
            x->box2 = box;
            x->inletnum = index;
        }
        // Known to a running batch under its new end too.
        nox_model::linebatch_line_linked(x->patcher, &x->ob);
    }
    // Both ends are needed; a cord completed without a box still lacks the end it was missing.
    if (!x->box1 || !x->box2) {
        error("jpatchline_completeeconnection: not enough information.");
        return -1;
    }
    // A missing inlet is refused with a message here unless the box can make one on demand; an
    // outlet out of range fails quietly in jpatchline_plugin, since jpatchline_new has already
    // reported it.
    if (!jbox_getinlet(x->box2, x->inletnum) && !jbox_get_bogus(x->box2)) {
        object_error(x->box2, "%s", str_tr("patchcord inlet out of range: deleting patchcord"));
        return -1;
    }
    return jpatchline_plugin(x);
}

// ---- plugging -----------------------------------------------------------------------------------------

long jpatchline_plugin(t_jpatchline *x)
{
    if (!x || !x->box1 || !x->box2)
        return -1;
    // Clearing both pointers first means any failure below leaves neither set, and
    // jpatchline_unplug tests both before removing a connection.
    x->outlet = nullptr;
    x->inlet = nullptr;
    if (x->outletnum < 0 || x->inletnum < 0)
        return -1;
    t_outlet *o = source_outlet(x);
    if (!o)
        return -1;
    void *i = destination_inlet(x);
    if (!i)
        return -1;
    // A disabled cord is marked plugged without touching the outlet; jpatchline_setdisabled adds
    // the connection when the cord is enabled.
    if (!x->disabled && outlet_add(o, i) != 0) {
        t_object *src = jbox_getobject(x->box1);
        t_symbol *cls = object_classname(jbox_getobject(x->box2));
        object_error(src ? src : &x->box1->b_ob, str_trformat("error connecting outlet %d to %s inlet %d"),
                     static_cast<int>(x->outletnum + 1), cls ? cls->name : "", static_cast<int>(x->inletnum + 1));
        return -1;
    }
    // The steps after this depend on the cord being plugged with both pointers set: the wiretap
    // and painter read them, the outlet is sorted with the new connection present, and only then
    // are views and both end objects told.
    x->plugged = 1;
    x->outlet = o;
    x->inlet = i;
    jpatchline_wiretapplugged(x);
    jpatchline_initpaintmethod(x);
    jbox_sort_outlet(x->box1, o);
    jpatchline_straightenends(x);
    jpatchline_notifychanged(x);
    jpatchline_patchlineupdate(x, 1);
    return 0;
}

void jpatchline_unplug(t_jpatchline *x)
{
    if (!x)
        return;
    // Only a plugged cord holds both pointers; the flag is cleared and the ends are told with kind
    // 0 before the connection leaves the outlet.
    if (x->outlet && x->inlet) {
        x->plugged = 0;
        jpatchline_patchlineupdate(x, 0);
        // A disabled cord's connection was already removed by jpatchline_setdisabled, so removing
        // it again is skipped.
        if (!x->disabled)
            outlet_rm(x->outlet, x->inlet);
        x->outlet = nullptr;
        x->inlet = nullptr;
    }
    // Views are told even when nothing was plugged, so a cord that failed plug-in still drops its
    // cached path.
    jpatchline_notifychanged(x);
}

// ---- freeing ----------------------------------------------------------------------------------------

void jpatchline_free(t_jpatchline *x)
{
    if (x->plugged && x->box1 && x->box2) {
        jpatchline_endprobe(x); // a probe running on the cord ends with it
        jpatchline_unplug(x);
    }
    // Views hear "free" only of cords they heard "newobject" of: a cord refused while it was
    // being made was never shown.
    if (is_linked(x))
        notify(x, ps_free);
    // Unlinking and clearing p_newestline keep the patcher from holding a pointer to the freed
    // cord.
    jpatcher_unlinkline(x->patcher, &x->ob);
    if (x->patcher && x->patcher->p_newestline == &x->ob)
        x->patcher->p_newestline = nullptr;
    // The trail, path and wiretap go last, after unplugging and the notification that still
    // describe the cord.
    nox_model::trail_release(x);
    jpatchline_freepath(x);
    jpatchline_freewiretap(x);
}

// ---- the connection protocol, renumbering ---------------------------------------------------------------

long jpatchline_patchlineupdate(t_jpatchline *x, long kind)
{
    // Within this file, kind 1 announces plugging and kind 0 unplugging; each end receives the
    // cord, the kind, source object, outlet number, destination object and inlet number, packed as
    // pointers.
    if (!x || !x->box1 || !x->box2)
        return -1;
    t_object *src = jbox_getobject(x->box1);
    t_object *dst = jbox_getobject(x->box2);
    // A cord from an object to itself reaches it twice, once as each end.
    for (t_object *o : {src, dst}) {
        if (!o)
            continue;
        // Only objects answering patchlineupdate are called; a box without an object is skipped.
        if (method m = zgetfn(o, ps_patchlineupdate))
            m(o, x, reinterpret_cast<void *>(static_cast<intptr_t>(kind)), src,
              reinterpret_cast<void *>(static_cast<intptr_t>(x->outletnum)), dst,
              reinterpret_cast<void *>(static_cast<intptr_t>(x->inletnum)));
    }
    return 0;
}

void jpatchline_updateinletnum(t_jpatchline *x, long notify_)
{
    // Renumbering finds the cord's stored inlet among box2's current inlets and takes its
    // position, so the number follows the connection after the box's inlets shift.
    if (!x || !x->plugged || !x->box2)
        return;
    for (long i = 0, n = jbox_numinlets(x->box2); i < n; i++) {
        if (jbox_getinlet(x->box2, i) == x->inlet) {
            x->inletnum = i;
            if (notify_)
                jpatchline_notifychanged(x);
            return;
        }
    }
    // When the inlet is gone the number is left unchanged and only an error is posted.
    error("jpatchline_updateinletnum: inlet not found");
}

void jpatchline_updateoutletnum(t_jpatchline *x, long notify_)
{
    if (!x || !x->plugged || !x->box1)
        return;
    // The same search over box1's outlets keeps outletnum pointing at the connected outlet.
    for (long i = 0, n = jbox_numoutlets(x->box1); i < n; i++) {
        if (jbox_getoutlet(x->box1, i) == x->outlet) {
            x->outletnum = i;
            if (notify_)
                jpatchline_notifychanged(x);
            return;
        }
    }
    error("jpatchline_updateoutletnum: outlet not found");
}

void jpatchline_notifychanged(t_jpatchline *x)
{
    if (!x)
        return;
    // Freeing the path here is what makes any change to ends or midpoints visible at the next
    // drawing.
    jpatchline_freepath(x); // the drawing layer rebuilds it when asked
    notify(x, ps_linechanged);
}

// ---- colour, hiding, pulsing, disabling ---------------------------------------------------------

void jpatchline_setcolor(t_jpatchline *x, const t_jrgba *c)
{
    if (!x || !c)
        return;
    x->color = *c;
    t_jrgba def;
    default_color(x, &def);
    // customcolor is 0 exactly when jrgba_compare reports a match with the patcher default, so
    // setting the default colour makes the cord follow the default again and leaves its colour out
    // of the dictionary unless the patcher has an imprint.
    x->customcolor = jrgba_compare(c, &def) ? 0 : 1;
    notify(x, ps_color);
}

void jpatchline_getcolor(t_jpatchline *x, t_jrgba *c)
{
    if (!x || !c)
        return;
    // A cord without a custom colour follows the patcher's default as it is now, not as it was
    // when the cord was made.
    if (x->customcolor)
        *c = x->color;
    else
        default_color(x, c);
}

void jpatchline_sethidden(t_jpatchline *x, long flag)
{
    if (!x)
        return;
    // Unlike disabling, hiding and pulsing notify even when the value is unchanged.
    x->hidden = flag ? 1 : 0;
    notify(x, ps_hidden);
}

void jpatchline_pulsate(t_jpatchline *x, long flag)
{
    if (!x)
        return;
    x->pulsate = flag ? 1 : 0;
    notify(x, ps_pulsate);
}

void jpatchline_setdisabled(t_jpatchline *x, long flag)
{
    if (!x)
        return;
    char v = flag ? 1 : 0;
    if (v == x->disabled)
        return; // only a change acts, and nobody hears of the same value
    x->disabled = v;
    // Disabling removes only the kernel connection; plugged, outlet and inlet stay set, so
    // enabling can add it back.
    if (v) {
        if (x->outlet && x->inlet)
            outlet_rm(x->outlet, x->inlet); // stays plugged and visible
    } else if (x->outlet && x->inlet) {
        // The connection comes back at the head of the outlet's list: the outlet is sorted
        // again, or the fan-out order would depend on the cord's history. Among connections it
        // ties with it comes first, as a newly made one does.
        if (outlet_add(x->outlet, x->inlet) == 0) {
            if (x->box1)
                jbox_sort_outlet(x->box1, x->outlet);
            jpatchline_wiretapplugged(x); // the new connection carries no monitor yet
        }
    } else if (x->box1 && x->box2) {
        jpatchline_plugin(x);
    }
    // Whatever changed, the outlet at the cord's number is told.
    if (x->box1)
        if (t_outlet *o = jbox_getoutlet(x->box1, x->outletnum))
            outlet_notify(o);
}

// ---- accessors ---------------------------------------------------------------------------------------


t_jpatchline *jpatchline_nextline(t_jpatchline *x)
{
    if (!x || !x->patcher || !x->patcher->p_lines)
        return nullptr;
    void *next = nullptr;
    // The next cord in the patcher's list, or null at its end or when this cord is not in it.
    if (linklist_next(x->patcher->p_lines, x, &next) != NOX_ERR_NONE)
        return nullptr;
    return static_cast<t_jpatchline *>(next);
}

// ---- dictionary form -----------------------------------------------------------------------------------

void jpatchline_appendtodictionary(t_jpatchline *x, t_dictionary *d)
{
    if (!x || !d)
        return;
    t_atom a[2];
    // Ends are written as box id and number; a missing box or id is written as _sym_nothing, which
    // box_from_atom reads back as no box, so such a cord reloads without that end.
    atom_setsym(a, x->box1 && x->box1->b_id ? x->box1->b_id : _sym_nothing);
    atom_setlong(a + 1, x->outletnum);
    dictionary_appendatoms(d, ps_source, 2, a);
    atom_setsym(a, x->box2 && x->box2->b_id ? x->box2->b_id : _sym_nothing);
    atom_setlong(a + 1, x->inletnum);
    dictionary_appendatoms(d, ps_destination, 2, a);
    dictionary_appendlong(d, ps_hidden, x->hidden ? 1 : 0);
    // The colour is written from the stored value when the patcher has an imprint or the cord has
    // a custom colour; otherwise a reload takes the patcher default.
    if ((x->patcher && jpatcher_get_imprint(x->patcher)) || x->customcolor) {
        t_atom c[4];
        jrgba_to_atoms(&x->color, c);
        dictionary_appendatoms(d, ps_color, 4, c);
    }
    // Midpoints are written as a flat list of x y pairs, the form set_midpoints reads back; two
    // midpoints give four floats.
    long n = jpatchline_nummidpoints(x);
    if (n > 0) {
        std::vector<t_atom> pts(static_cast<size_t>(2 * n));
        for (long i = 0; i < n; i++) {
            atom_setfloat(&pts[2 * i], x->trail->points[i].x);
            atom_setfloat(&pts[2 * i + 1], x->trail->points[i].y);
        }
        dictionary_appendatoms(d, ps_midpoints, 2 * n, pts.data());
    }
    // The wiretap writes its own keys, which jpatchline_new reads back as watchpoint_id and
    // watchpoint_flags.
    jpatchline_appendwiretap(x, d);
    dictionary_appendlong(d, ps_disabled, x->disabled ? 1 : 0);
}

// ---- type and painters --------------------------------------------------------------------------------

t_symbol *outlet_gets2_nth(t_outlet *o, long n, t_object **owner, long *ordinal)
{
    // Relays through subpatcher inlet objects come with the inlet boxes; an outlet without a
    // relay is its own source.
    if (!o || n > 0)
        return nullptr;
    // Owner and ordinal are filled only when asked for, and only for the first entry.
    if (owner)
        *owner = o->o_owner;
    if (ordinal)
        *ordinal = static_cast<long>(outlet_ordinal(o));
    return o->o_type;
}

t_symbol *outlet_gets2(t_outlet *o, t_object **owner, long *ordinal) { return outlet_gets2_nth(o, 0, owner, ordinal); }

t_symbol *jpatchline_gettype(t_jpatchline *x)
{
    if (!x)
        return nullptr;
    if (x->outlet)
        return outlet_gets2(x->outlet, nullptr, nullptr);
    // Without an outlet the type comes from the inlet, but only if inlet_isinlet confirms the
    // pointer is an inlet.
    if (x->inlet && inlet_isinlet(x->inlet))
        return static_cast<t_inlet *>(x->inlet)->i_accepted;
    return nullptr;
}

long jpatchline_istype(t_jpatchline *x, t_symbol *type)
{
    if (!x)
        return 0;
    if (!x->outlet)
        return x->inlet && inlet_isinlet(x->inlet) && static_cast<t_inlet *>(x->inlet)->i_accepted == type;
    // The loop ends at the first null entry; with outlet_gets2_nth as written, only the outlet's
    // own type is compared.
    for (long n = 0;; n++) {
        t_symbol *t = outlet_gets2_nth(x->outlet, n, nullptr, nullptr);
        if (!t)
            return 0;
        if (t == type)
            return 1;
    }
}

void jpatchline_addpaintmethod(t_symbol *type, t_jpatchline_paintfn fn, long a, long b)
{
    if (!type)
        return;
    // Registering a type again replaces its painter in place.
    if (!s_sym2paintmethod)
        s_sym2paintmethod = new std::unordered_map<t_symbol *, t_jpatchline_paintmethod>;
    (*s_sym2paintmethod)[type] = t_jpatchline_paintmethod{fn, a, b};
}

void jpatchline_initpaintmethod(t_jpatchline *x)
{
    if (!x)
        return;
    // The painter is cleared first, so a cord whose type has no registered painter ends with none.
    x->paintmethod = nullptr;
    t_symbol *type = jpatchline_gettype(x);
    if (!type)
        type = x->defpaintmethod;
    if (!type || !s_sym2paintmethod)
        return;
    auto it = s_sym2paintmethod->find(type);
    // The cord keeps a pointer into the map; later insertions do not move the stored entry, and
    // re-registering its type changes the value the cord sees.
    if (it != s_sym2paintmethod->end())
        x->paintmethod = &it->second;
}
