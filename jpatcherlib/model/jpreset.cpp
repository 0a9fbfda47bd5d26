// The preset box: its class and attributes, the slot list, store, recall and clear, the slot
// state and the point-to-slot grid, mouse behaviour, and the link to an outside storage object.
// The slot data, capture, saved form, files and the legacy holder are in jpreset_data.cpp.
#include "jpatcherlib/model/jpreset.h"

#include <utility>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "core/files/fileformat.h"
#include "core/files/translation.h"
#include "core/formats/binbuf.h"
#include "core/kernel/atom.h"
#include "core/kernel/atomarray.h"
#include "core/kernel/attr.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/class.h"
#include "core/kernel/classlookup.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/globalsymbol.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/outlet.h"
#include "core/kernel/registry.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/kernel/kernel_internal.h"
#include "core/sched/defer.h"
#include "core/shell/post.h"
#include "jpatcherlib/model/jpatcher.h"
#include "jpatcherlib/model/jpatcher_iterate.h"
#include "jpatcherlib/model/jpreset_internal.h"
#include "core/kernel/delivery_free.h"
#include "jpatcherlib/model/jbox_delete.h"
#include "parameter/param_colors.h"

using namespace jpreset_internal;

namespace {

// Wraps a function of any signature as a generic method pointer, for class_addmethod, attribute
// accessors and defer_low.
#define M(f) nox_kernel_internal::as_method(f)

// Set once by jpreset_initclass; jpreset_new makes no box while it is still null.
t_noxclass *s_jpreset_class = nullptr;

t_symbol *S(const char *s) { return gensym(s); }

// A preset counts as linked only when it has both a storage name other than "nothing" and the
// resolved storage object. Store, recall and clear then go to that object instead of to the local
// slots.
bool linked(const t_jpreset *x) { return x->j_storagename && x->j_storagename != _sym_nothing && x->j_storage; }

t_jpatcher *own_patcher(t_jpreset *x) { return reinterpret_cast<t_jpatcher *>(x->j_box.b_patcher); }

// Sends one integer under the given selector to the linked storage object, for "int" (recall),
// "store" and "delete".
void storage_send_long(t_jpreset *x, const char *sel, t_atom_long n)
{
    t_atom a;
    atom_setlong(&a, n);
    object_method_typed(x->j_storage, S(sel), 1, &a, nullptr);
}

// ---- colour attributes -------------------------------------------------------------------------------

struct ColourAttr {
    // The attribute's name, the byte offset of its t_jrgba field in t_jpreset, its default as four
    // numbers in text, and its inspector label.
    const char *name;
    size_t offset;
    const char *def;
    const char *label;
};

// jpreset_new writes each default into its field, and jpreset_initclass turns each entry into a
// four-float attribute with the same default.
const ColourAttr kColours[] = {
    {"bgcolor", offsetof(t_jpreset, j_bgcolor), ".94 .94 .94 1.", "Background Color"},
    {"bordercolor", offsetof(t_jpreset, j_bordercolor), "0.5 0.5 0.5 1.", "Border Color"},
    {"textcolor", offsetof(t_jpreset, j_textcolor), "0.5 0.5 0.5 1.", "Text Color"},
    {"circlecolor", offsetof(t_jpreset, j_circlecolor), "0.2 0.2 0.2 0.8", "Circle Color"},
    {"emptycolor", offsetof(t_jpreset, j_emptycolor), ".83 .83 .83 1.", "Empty Preset Location Color"},
    {"stored1", offsetof(t_jpreset, j_stored1), ".8 .8 .8 1.", "Stored Preset Color 1"},
    {"stored2", offsetof(t_jpreset, j_stored2), ".41 .41 .41 1.", "Stored Preset Color 2"},
    {"active1", offsetof(t_jpreset, j_active1), ".79 .83 1. 1.", "Active Preset Color 1"},
    {"active2", offsetof(t_jpreset, j_active2), ".55 .568 .82 1.", "Active Preset Color 2"},
    {"clicked1", offsetof(t_jpreset, j_clicked1), ".68 .937 .658 1.", "Clicked Preset Color 1"},
    {"clicked2", offsetof(t_jpreset, j_clicked2), ".576 .733 .514 1.", "Clicked Preset Color 2"},
};

void set_colour_text(t_jrgba *c, const char *text)
{
    double v[4] = {0, 0, 0, 1};
    std::sscanf(text, "%lf %lf %lf %lf", v, v + 1, v + 2, v + 3);
    *c = t_jrgba{v[0], v[1], v[2], v[3]};
}

// ---- integer attributes with a lower bound, which repaint ----

struct IntAttr {
    // The attribute's name, the offset of its t_atom_long field, the lowest value its setter
    // accepts, its default and its label.
    const char *name;
    size_t offset;
    t_atom_long min;
    t_atom_long def;
    const char *label;
};

// The index of each entry must match its setter in kIntSetters, because jpreset_initclass pairs
// the two arrays by index.
const IntAttr kInts[] = {
    {"bubblesize", offsetof(t_jpreset, j_bubblesize), 2, 9, "Bubble Size"},
    {"margin", offsetof(t_jpreset, j_margin), 0, 3, "Margin"},
    {"spacing", offsetof(t_jpreset, j_spacing), 0, 3, "Bubble Spacing"},
};

// The setter for kInts[I]. It raises a value below the minimum to the minimum and repaints; for
// example, bubblesize 1 is stored as 2. An empty call leaves the field alone.
template <int I> t_noxerr set_bounded(t_jpreset *x, void *, long ac, t_atom *av)
{
    if (!x || ac < 1 || !av)
        return NOX_ERR_NONE;
    const IntAttr &a = kInts[I];
    t_atom_long v = atom_getlong(av);
    *reinterpret_cast<t_atom_long *>(reinterpret_cast<char *>(x) + a.offset) = v < a.min ? a.min : v;
    redraw(x);
    return NOX_ERR_NONE;
}
// One instantiation per kInts entry, in the same order.
const method kIntSetters[] = {M(set_bounded<0>), M(set_bounded<1>), M(set_bounded<2>)};

// ---- linking to the storage object ---------------------------------------------------------------

void detach(t_jpreset *x);

// Binds the preset to the box named name in its own patcher. It attaches to that box, so its
// notifications reach m_notify, and records the box's object as storage. It then asks for
// "usedslotlist" and marks those slots stored, growing the list to reach them.
void attach(t_jpreset *x, t_symbol *name)
{
    t_jpatcher *p = own_patcher(x);
    if (!p || !name || name == _sym_nothing)
        return;
    t_jbox *b = jpatcher_resolvebox(p, name, nullptr);
    if (!b)
        return;
    t_object *o = jbox_getobject(b);
    if (!o)
        return;
    // This happens before any slot is marked, so a list that fails to arrive still leaves the link
    // in place.
    object_attach_byptr_register(x, b, _sym_box);
    x->j_storagename = name;
    x->j_storage = o;
    long ac = 0;
    t_atom *av = nullptr;
    object_method(o, S("usedslotlist"), &ac, &av);
    for (long i = 0; i < ac && av; i++) {
        t_atom_long n = atom_getlong(av + i);
        // Slot numbers below 1, or above JPRESET_MAXSLOTS, make slots_grow return null and are
        // skipped.
        if (t_preobj *slot = n > 0 ? slots_grow(x->j_slots, n) : nullptr)
            slot->p_stored = 1;
    }
    // The slot list is owned by the caller here and freed once read.
    if (av)
        sysmem_freeptr(av);
    redraw(x);
}

// Undoes attach and empties every local slot.
void detach(t_jpreset *x)
{
    t_jpatcher *p = own_patcher(x);
    if (x->j_storagename && x->j_storagename != _sym_nothing && p)
        if (t_jbox *b = jpatcher_resolvebox(p, x->j_storagename, nullptr))
            object_detach_byptr(x, b);
    // The link is dropped before the clear. With j_storage still set, jpreset_clear(x, -1) would
    // send "delete" to the storage object instead of emptying the local slots.
    x->j_storagename = _sym_nothing;
    x->j_storage = nullptr;
    jpreset_clear(x, -1);
}

// Runs from the low-priority queue that set_storage posted to. A missing or non-symbol argument
// unlinks. A name relinks only when the preset sits in a patcher; otherwise the old link stays.
// Watchers then hear that "pattrstorage" changed.
void *deferred_link(t_jpreset *x, t_symbol *, long argc, t_atom *argv)
{
    t_symbol *name = argc > 0 && atom_gettype(argv) == atomtype_sym ? atom_getsym(argv) : _sym_nothing;
    if (name == _sym_nothing) {
        detach(x);
    } else if (own_patcher(x)) {
        detach(x);
        attach(x, name);
    }
    object_notify(x, _sym_attr_modified, object_attr_get(x, S("pattrstorage")));
    return nullptr;
}

// Only the first atom is kept; no argument at all means "nothing". The link itself happens later
// through defer_low, so reading the attribute right after still gives the old name.
t_noxerr set_storage(t_jpreset *x, void *, long ac, t_atom *av)
{
    t_atom a;
    if (ac > 0 && av)
        a = av[0];
    else
        atom_setsym(&a, _sym_nothing);
    defer_low(x, M(deferred_link), nullptr, 1, &a);
    return NOX_ERR_NONE;
}

// When the caller passes no array, one atom is allocated for it. Otherwise the name is written
// into the caller's first atom.
t_noxerr get_storage(t_jpreset *x, void *, long *ac, t_atom **av)
{
    if (!ac || !av)
        return NOX_ERR_GENERIC;
    if (!*ac || !*av) {
        *av = static_cast<t_atom *>(sysmem_newptr(sizeof(t_atom)));
        if (!*av)
            return NOX_ERR_OUT_OF_MEM;
    }
    *ac = 1;
    atom_setsym(*av, x->j_storagename ? x->j_storagename : _sym_nothing);
    return NOX_ERR_NONE;
}

// ---- messages ----------------------------------------------------------------------------------------

void *m_float(t_jpreset *x, double f) { jpreset_int(x, static_cast<t_atom_long>(std::trunc(f))); return nullptr; }
// Recalls the current slot again. "list" does the same whatever the list holds.
void *m_bang(t_jpreset *x) { jpreset_execute(x, x->j_current); return nullptr; }
// The list's contents are ignored.
void *m_list(t_jpreset *x, t_symbol *, long, t_atom *) { return m_bang(x); }
// Slot 0 (the default argument) means the current slot; see target_slot.
void *m_store(t_jpreset *x, t_atom_long n) { jpreset_store(x, n); return nullptr; }
void *m_clear(t_jpreset *x, t_atom_long n) { jpreset_clear(x, n); return nullptr; }
// Passes -1, which jpreset_clear takes as "every slot".
void *m_clearall(t_jpreset *x) { jpreset_clear(x, -1); return nullptr; }
void *m_int(t_jpreset *x, t_atom_long n) { jpreset_int(x, n); return nullptr; }
// A call with no symbol stores "nothing".
void *m_name(t_jpreset *x, t_symbol *s) { x->j_filetype = s ? s : _sym_nothing; return nullptr; }
void *m_nothing(t_jpreset *) { return nullptr; }
// Until a hook is installed, "paint" draws nothing.
t_jpreset_painthook s_painthook = nullptr; // the interface layer's painter, installed at start-up

void *m_paint(t_jpreset *x, t_object *view)
{
    if (s_painthook)
        s_painthook(x, view);
    return nullptr;
}

// The corner size of 8 and border of 2 are fixed; only the colours come from attributes.
void *m_getdrawparams(t_jpreset *x, t_object *, t_jboxdrawparams *p)
{
    if (p) {
        p->d_cornersize = 8.f;
        p->d_bordersize = 2.f;
        p->d_bordercolor = x->j_bordercolor;
        p->d_boxfillcolor = x->j_bgcolor;
    }
    return nullptr;
}

// io 1 describes the inlet, io 2 the outlet at index 0 to 3; anything else gets an empty string.
void *m_assist(t_jpreset *, void *, long io, long index, char *text)
{
    if (!text)
        return nullptr;
    static const char *const outs[] = {"Connect to Objects to Include in a Preset", "Preset Number When Recalled",
                                       "Connect to Objects to Exclude From a Preset", "Preset Number When Stored"};
    const char *t = "";
    if (io == 1)
        t = "Store or Recall Presets";
    else if (io == 2 && index >= 0 && index < 4)
        t = str_tr(outs[index]);
    std::snprintf(text, ASSIST_STRING_MAXSIZE, "%s", t ? t : "");
    return nullptr;
}

// A "slot_modified" sent by the linked storage box rebuilds the stored marks: detach empties every
// slot, and attach marks again the ones the storage reports. Every other notification, including
// "slot_modified" from other senders, goes to the standard box handler.
void *m_notify(t_jpreset *x, t_symbol *s, t_symbol *msg, void *sender, void *data)
{
    if (msg == S("slot_modified") && linked(x) && sender &&
        jbox_getobject(static_cast<t_jbox *>(sender)) == x->j_storage) {
        t_symbol *name = x->j_storagename;
        detach(x);
        attach(x, name);
        return nullptr;
    }
    return jbox_notify(&x->j_box, s, msg, sender, data);
}

// "stdargs": a box made from typed text (x, y, width, height) takes the smaller bubble grid.
void *m_stdargs(t_dictionary *d, t_symbol *, long argc, t_atom *argv)
{
    // Arguments that are missing keep 0 0 100 40. For example, "stdargs 20 30" gives the rect 20
    // 30 100 40.
    if (!d)
        return nullptr;
    double r[4] = {0., 0., 100., 40.};
    for (long i = 0; i < 4 && i < argc && argv; i++)
        r[i] = atom_getfloat(argv + i);
    t_atom a[4];
    for (int i = 0; i < 4; i++)
        atom_setfloat(a + i, r[i]);
    // The old entry is deleted first so the dictionary holds a single patching_rect.
    dictionary_deleteentry(d, _sym_patching_rect);
    dictionary_appendatoms(d, _sym_patching_rect, 4, a);
    dictionary_appendlong(d, S("bubblesize"), 8);
    dictionary_appendlong(d, S("margin"), 4);
    dictionary_appendlong(d, S("spacing"), 2);
    return nullptr;
}

void *m_mousedown(t_jpreset *x, t_object *v, t_pt pt, long m) { jpreset_mousedown(x, v, pt, m); return nullptr; }
void *m_mouseup(t_jpreset *x, t_object *v, t_pt pt, long m) { jpreset_mouseup(x, v, pt, m); return nullptr; }
void *m_mousemove(t_jpreset *x, t_object *v, t_pt pt, long m) { jpreset_mousemove(x, v, pt, m); return nullptr; }
void *m_mouseleave(t_jpreset *x, t_object *v, t_pt pt, long m) { jpreset_mouseleave(x, v, pt, m); return nullptr; }
void *m_read(t_jpreset *x, t_symbol *s, long ac, t_atom *av) { jpreset_read(x, s, ac, av); return nullptr; }
void *m_write(t_jpreset *x, t_symbol *s, long ac, t_atom *av) { jpreset_write(x, s, ac, av); return nullptr; }
void *m_jsave(t_jpreset *x, t_dictionary *d) { jpreset_jsave(x, d); return nullptr; }
void *m_loadbang(t_jpreset *x) { jpreset_loadbang(x); return nullptr; }

// Store the records of one object by calling its "preset" method within a capture.
void capture_object(t_object *o, t_atomarray *into)
{
    // Objects with no "preset" method add nothing.
    method pm = zgetfn(o, _sym_preset);
    if (!pm)
        return;
    // Whatever the object emits during its "preset" call is collected between capture_begin and
    // capture_end and appended to into.
    Capture c = capture_begin();
    pm(o);
    capture_end(c, into);
}

// The state of one store walk: the preset doing it, its exclude outlet (null when nothing is
// connected to it), and the array that takes the records.
struct WalkStore {
    t_jpreset *x;
    t_outlet *exclude;
    t_atomarray *into;
};

// Called for each box of the preset's own patcher, not of its subpatchers. It skips boxes of class
// newobj, the preset itself, patchers, objects without a "preset" method, and objects wired to the
// exclude outlet by object or by box. Returning 0 keeps the walk going.
long store_visit(void *data, t_object *item)
{
    auto *w = static_cast<WalkStore *>(data);
    auto *b = reinterpret_cast<t_jbox *>(item);
    if (object_classname(b) == _sym_newobj)
        return 0;
    t_object *o = jbox_getobject(b);
    if (!o || o == &w->x->j_box.b_ob || jpatcher_is_patcher(o) || !zgetfn(o, _sym_preset))
        return 0;
    if (w->exclude && (outlet_connected(w->exclude, o) || outlet_connected(w->exclude, b)))
        return 0;
    capture_object(o, w->into);
    return 0;
}

} // namespace

// ---- the slot list ---------------------------------------------------------------------------------

namespace jpreset_internal {

// The list starts empty; slots appear only through slots_grow.
t_preset_slots *slots_new() { return new t_preset_slots; }

void slots_free(t_preset_slots *s)
{
    if (!s)
        return;
    // An atom array goes with object_free: atomarray_free is only its class's free method, which
    // empties it and leaves the object itself allocated.
    for (t_preobj &p : s->slots)
        if (p.p_data)
            object_free(p.p_data);
    delete s;
}

// Slots are numbered from 1. Growing to n adds slots until there are n, each holding an array with
// a single 0, which recall treats as empty. For example, going from 2 slots to 5 adds 3. The
// pointer returned points into the vector, so any later growth leaves it dangling.
t_preobj *slots_grow(t_preset_slots *s, t_atom_long n)
{
    if (!s || n < 1 || n > JPRESET_MAXSLOTS)
        return nullptr;
    while (static_cast<t_atom_long>(s->slots.size()) < n) {
        t_atom zero;
        atom_setlong(&zero, 0);
        s->slots.push_back(t_preobj{0, atomarray_new(1, &zero)});
    }
    return &s->slots[static_cast<size_t>(n - 1)];
}

// Never grows: a slot number beyond the list, or below 1, gives null.
t_preobj *slots_get(t_preset_slots *s, t_atom_long n)
{
    if (!s || n < 1 || n > static_cast<t_atom_long>(s->slots.size()))
        return nullptr;
    return &s->slots[static_cast<size_t>(n - 1)];
}

void redraw(t_jpreset *x) { jbox_redraw(&x->j_box); }

// Maps each box, and the object inside it, to that box, for boxes of the preset's own patcher
// only. With a duplicate key, emplace keeps the first entry.
PatcherObjects patcher_objects(t_jpreset *x)
{
    PatcherObjects out;
    t_jpatcher *p = own_patcher(x);
    if (!p)
        return out;
    jpatcher_iterate(
        p,
        [](void *data, t_object *item) -> long {
            auto *m = static_cast<PatcherObjects *>(data);
            auto *b = reinterpret_cast<t_jbox *>(item);
            m->boxof.emplace(item, b);
            if (t_object *o = jbox_getobject(b))
                m->boxof.emplace(o, b);
            return 0;
        },
        &out, JPATCHER_ITERATE_BOXES, nullptr);
    return out;
}

// Collects every box and box object from the top patcher down through all its subpatchers, so
// recall can tell a record's object is still alive.
std::unordered_set<t_object *> reachable_objects(t_jpreset *x)
{
    std::unordered_set<t_object *> out;
    t_jpatcher *p = own_patcher(x);
    if (!p)
        return out;
    if (t_jpatcher *top = jpatcher_gettoppatcher(p))
        p = top;
    jpatcher_iterate(
        p,
        [](void *data, t_object *item) -> long {
            auto *set = static_cast<std::unordered_set<t_object *> *>(data);
            set->insert(item);
            if (t_object *o = jbox_getobject(reinterpret_cast<t_jbox *>(item)))
                set->insert(o);
            return 0;
        },
        &out, JPATCHER_ITERATE_BOXES | JPATCHER_ITERATE_DESCEND, nullptr);
    return out;
}

} // namespace jpreset_internal

// Counts the slots in the list, empty ones included.
t_atom_long jpreset_slotcount(t_jpreset *x)
{
    return x && x->j_slots ? static_cast<t_atom_long>(x->j_slots->slots.size()) : 0;
}

t_preobj *jpreset_getslot(t_jpreset *x, t_atom_long n) { return x ? slots_get(x->j_slots, n) : nullptr; }

// ---- state and grid ----------------------------------------------------------------------------------

long jpreset_getstate(t_jpreset *x, t_atom_long slot)
{
    // State codes: 0 the slot being clicked, 1 the current slot, 2 stored, 3 empty. An empty slot
    // also reads 0 when a shift-click has armed it for storing.
    t_preobj *p = jpreset_getslot(x, slot);
    if (p && p->p_stored) {
        if (slot == x->j_clicked)
            return 0;
        return slot == x->j_current ? 1 : 2;
    }
    return x && x->j_armed && slot == x->j_clicked ? 0 : 3;
}

t_atom_long jpreset_pt2index(t_jpreset *x, t_pt pt)
{
    // The grid starts m pixels in from the box's edge, with cells p = bubblesize + spacing pixels
    // apart. With W 100, H 40, margin 3, bubblesize 9 and spacing 3, p is 12, columns is
    // trunc(97/12) = 8 and rows is trunc(37/12) = 3.
    const double W = x->j_box.b_patching_rect.width, H = x->j_box.b_patching_rect.height;
    const double m = static_cast<double>(x->j_margin);
    const double p = static_cast<double>(x->j_bubblesize + x->j_spacing);
    // A zero-pitch grid has no cells to divide, so every point maps to slot 1.
    if (p <= 0)
        return 1;
    t_atom_long columns = static_cast<t_atom_long>(std::trunc((W - m) / p));
    t_atom_long rows = static_cast<t_atom_long>(std::trunc((H - m) / p));
    // A box smaller than one bubble still has its first.
    if (columns < 1)
        columns = 1;
    if (rows < 1)
        rows = 1;
    // Points left of or above the grid go to the first column or row, and points past the end are
    // held to the last. With the numbers above, the point (30, 20) gives cx 2.25, so column 3, and
    // cy 1.42, so row 1; its slot is 1*8 + 3 = 11.
    double cx = (pt.x - m) / p, cy = (pt.y - m) / p;
    t_atom_long column = cx <= 0 ? 1 : static_cast<t_atom_long>(std::trunc(std::fmin(cx, columns - 1))) + 1;
    t_atom_long row = cy <= 0 ? 0 : static_cast<t_atom_long>(std::trunc(std::fmin(cy, rows - 1)));
    return row * columns + column;
}

// ---- recall, store, clear ----------------------------------------------------------------------------

namespace {

// Slot 0 of "store" and "clear": the current slot, or slot 1, which then becomes current.
t_atom_long target_slot(t_jpreset *x, t_atom_long n)
{
    // Any other value, -1 included, passes through unchanged.
    if (n != 0)
        return n;
    if (x->j_current <= 0)
        x->j_current = 1;
    return x->j_current;
}

} // namespace

// Sends the number out of outlet 1 and recalls it, but only for a stored slot or one armed by a
// shift-click. Empty slots, and numbers out of range, are dropped silently.
void jpreset_int(t_jpreset *x, t_atom_long n)
{
    if (!x || jpreset_getstate(x, n) >= 3)
        return;
    outlet_int(x->j_outlets[1], n);
    jpreset_execute(x, n);
}

void jpreset_execute(t_jpreset *x, t_atom_long n)
{
    if (!x)
        return;
    // Runs before the checks below, so even a rejected recall does the pending work.
    jpreset_pending(x);
    // j_busy stays set while records are sent, so a recall or store that the sent records trigger
    // is ignored.
    if (n <= 0 || x->j_busy)
        return;
    t_preobj *slot = jpreset_getslot(x, n);
    // A slot with an array holding fewer than two atoms is never played, yet still becomes current
    // below.
    if (!slot || !slot->p_data)
        return;
    // What the recall sends may delete boxes, this preset's own included: they stay allocated
    // until the recall is over.
    outlet_hold_begin();
    // A linked preset only tells the storage object which slot to recall.
    if (linked(x)) {
        storage_send_long(x, "int", n);
    } else {
        long ac = 0;
        t_atom *av = nullptr;
        // A copy: the objects the recall drives may change what the slot holds.
        if (atomarray_getsize(slot->p_data) >= 2 && atomarray_copyatoms(slot->p_data, &ac, &av) == NOX_ERR_NONE) {
            // Set only while the copied records are sent; see jpreset_busy checks in store and
            // clear.
            x->j_busy = 1;
            // A record's object may be deleted by what an earlier record sends. Boxes deleted
            // meanwhile stay allocated until the recall is over (the hold), so no object made
            // during the walk can take the address of one that went; and each record's object is
            // looked up again among the live ones whenever a box went since the last look.
            std::unordered_set<t_object *> live = reachable_objects(x);
            // The deletion counter lets the live set be rebuilt only after a box has actually
            // gone, not for every record.
            t_atom_ulong seen = jbox_deletecount();
            walk_records(ac, av, [&](Record r) {
                // The layout of a record: atom 1 is the object, atom 2 its class name, atom 3 the
                // selector, and the r.length - 4 atoms after that are the arguments.
                const t_atom *rec = av + r.at;
                if (atom_gettype(rec + 1) != atomtype_obj || atom_gettype(rec + 2) != atomtype_sym ||
                    atom_gettype(rec + 3) != atomtype_sym)
                    return;
                if (jbox_deletecount() != seen) {
                    seen = jbox_deletecount();
                    live = reachable_objects(x);
                }
                auto *o = static_cast<t_object *>(atom_getobj(rec + 1));
                // A record is skipped when its object is gone, or when that address now holds an
                // object of another class.
                if (!o || !live.count(o) || object_classname(o) != atom_getsym(rec + 2))
                    return;
                object_method_typed(o, atom_getsym(rec + 3), r.length - 4, const_cast<t_atom *>(rec + 4), nullptr);
            });
            x->j_busy = 0;
            sysmem_freeptr(av);
        }
    }
    // The slot becomes current even when it had no records to send.
    x->j_current = n;
    redraw(x);
    // The hold ends only after the redraw, so boxes deleted during the recall are released once
    // this preset is done using them.
    outlet_hold_end();
}

void jpreset_store(t_jpreset *x, t_atom_long n)
{
    // Casting to unsigned rejects negative slots as well: -1 becomes larger than JPRESET_MAXSLOTS.
    // A store during a recall is ignored.
    if (!x || static_cast<t_atom_ulong>(n) > JPRESET_MAXSLOTS || x->j_busy)
        return;
    jpreset_pending(x);
    n = target_slot(x, n);
    t_preobj *slot = slots_grow(x->j_slots, n);
    if (!slot)
        return;
    // The old records go even for a linked preset, whose data the storage object keeps.
    atomarray_clear(slot->p_data);
    if (linked(x)) {
        storage_send_long(x, "store", n);
    } else {
        auto *include = static_cast<t_outlet *>(x->j_outlets[0]);
        // When the include outlet has connections, only the objects it reaches are stored: each
        // one's reply to "preset" is captured.
        if (include && include->o_connections) {
            Capture c = capture_begin();
            outlet_anything_exact(include, _sym_preset, 0, nullptr);
            capture_end(c, slot->p_data);
        } else if (t_jpatcher *p = own_patcher(x)) {
            auto *exclude = static_cast<t_outlet *>(x->j_outlets[2]);
            WalkStore w{x, exclude && exclude->o_connections ? exclude : nullptr, slot->p_data};
            jpatcher_iterate(p, store_visit, &w, JPATCHER_ITERATE_BOXES, nullptr);
        }
    }
    // The capture may have grown the list: find the slot again.
    if ((slot = jpreset_getslot(x, n)))
        slot->p_stored = 1;
    // Storing does not change which slot is current.
    redraw(x);
}

void jpreset_clear(t_jpreset *x, t_atom_long n)
{
    // Accepts -1 (every slot), 0 (the current slot), or a slot number up to JPRESET_MAXSLOTS; a
    // clear during a recall is ignored.
    if (!x || n < -1 || n > JPRESET_MAXSLOTS || x->j_busy)
        return;
    n = target_slot(x, n);
    // A linked preset sends "delete" with the slot number, or with no argument when clearing all.
    if (linked(x)) {
        if (n > 0)
            storage_send_long(x, "delete", n);
        else
            object_method_typed(x->j_storage, S("delete"), 0, nullptr, nullptr);
    } else if (n == -1) {
        // Clearing all keeps the slots but empties them, so the slot count stays the same.
        for (t_preobj &p : x->j_slots->slots) {
            atomarray_clear(p.p_data);
            p.p_stored = 0;
        }
    } else if (t_preobj *slot = jpreset_getslot(x, n)) {
        atomarray_clear(slot->p_data);
        slot->p_stored = 0;
    }
    redraw(x);
    // The current mark is dropped when it pointed at a cleared slot; with n -1 every slot counts.
    if (n == -1 || n == x->j_current) {
        x->j_current = 0;
        redraw(x);
    }
}

// ---- mouse -------------------------------------------------------------------------------------------

void jpreset_mousemove(t_jpreset *x, t_object *, t_pt pt, long)
{
    // Repaints only when the pointer crosses into another slot.
    t_atom_long n = jpreset_pt2index(x, pt);
    if (n != x->j_hover) {
        x->j_hover = n;
        redraw(x);
    }
}

void jpreset_mouseleave(t_jpreset *x, t_object *, t_pt, long)
{
    // Hover 0 names no slot, since slot numbers start at 1.
    if (x->j_hover) {
        x->j_hover = 0;
        redraw(x);
    }
}

void jpreset_mousedown(t_jpreset *x, t_object *, t_pt pt, long modifiers)
{
    // Each click starts with no slot armed or clicked, so every stored slot reads as state 1 or 2
    // below.
    x->j_armed = 0;
    x->j_clicked = 0;
    t_atom_long n = jpreset_pt2index(x, pt);
    // Shift with option clears the slot under the pointer, and shift alone arms it to be stored on
    // release. A plain click recalls the slot if it is stored, sends its number first and marks it
    // clicked; a click on an empty slot does nothing.
    if ((modifiers & JPRESET_MOD_SHIFT) && (modifiers & JPRESET_MOD_OPTION)) {
        jpreset_clear(x, n);
    } else if (modifiers & JPRESET_MOD_SHIFT) {
        x->j_clicked = n;
        x->j_armed = 1;
        redraw(x);
    } else if (jpreset_getstate(x, n) <= 2) {
        outlet_int(x->j_outlets[1], n);
        jpreset_execute(x, n);
        x->j_clicked = n;
    }
}

void jpreset_mouseup(t_jpreset *x, t_object *, t_pt, long)
{
    // An armed click reports its slot on outlet 3 before storing into it.
    if (x->j_armed && x->j_clicked) {
        outlet_int(x->j_outlets[3], x->j_clicked);
        jpreset_store(x, x->j_clicked);
        x->j_armed = 0;
    }
    // Clears the clicked mark from a recall or a store so its highlight goes.
    if (x->j_clicked) {
        x->j_clicked = 0;
        redraw(x);
    }
}

// ---- life cycle --------------------------------------------------------------------------------------

void *jpreset_new(t_symbol *, long argc, t_atom *argv)
{
    // The first argument must be the box's dictionary; nothing is made without it or before the
    // class exists.
    if (!s_jpreset_class || argc < 1 || !argv || atom_gettype(argv) != atomtype_obj)
        return nullptr;
    auto *d = static_cast<t_dictionary *>(atom_getobj(argv));
    auto *x = static_cast<t_jpreset *>(object_alloc(s_jpreset_class));
    if (!x)
        return nullptr;
    if (jbox_new(&x->j_box, JPRESET_BOXFLAGS, argc, argv) != 0) {
        object_free(x);
        return nullptr;
    }
    x->j_box.b_firstin = &x->j_box.b_ob;
    // Outlets are made from index 3 down to 0, so outlet 0 is created last.
    for (int i = 3; i >= 0; i--)
        x->j_outlets[i] = outlet_new(x, nullptr);
    x->j_filetype = _sym_nothing;
    x->j_storagename = _sym_nothing;
    x->j_embed = 1;
    x->j_showtrack = 1;
    // The defaults are written before attr_dictionary_process, so the values saved in the
    // dictionary replace them.
    for (const IntAttr &a : kInts)
        *reinterpret_cast<t_atom_long *>(reinterpret_cast<char *>(x) + a.offset) = a.def;
    for (const ColourAttr &c : kColours)
        set_colour_text(reinterpret_cast<t_jrgba *>(reinterpret_cast<char *>(x) + c.offset), c.def);
    // A legacy holder made just before (old-format patchers) hands over its slots.
    t_object *holder = S("#X")->thing;
    // The holder is found through the binding of the symbol "#X". Its slot list is moved over and
    // its own pointer cleared, the binding is emptied and the holder freed, so no later box takes
    // it. j_convertpending records that the moved slots came this way.
    if (holder && object_classname(holder) == S("vpreset")) {
        auto *v = reinterpret_cast<t_vpreset *>(holder);
        x->j_slots = v->v_slots;
        v->v_slots = nullptr;
        S("#X")->thing = nullptr;
        object_free(v);
        x->j_convertpending = 1;
    } else {
        x->j_slots = slots_new();
    }
    attr_dictionary_process(x, d);
    jbox_ready(&x->j_box);
    return x;
}

// Detaches from the storage box, if linked, before the slots and the box go.
void jpreset_free(t_jpreset *x)
{
    if (!x)
        return;
    if (linked(x)) {
        if (t_jpatcher *p = own_patcher(x))
            if (t_jbox *b = jpatcher_resolvebox(p, x->j_storagename, nullptr))
                object_detach_byptr(x, b);
        x->j_storage = nullptr;
    }
    // slots_free also frees each slot's array.
    slots_free(x->j_slots);
    x->j_slots = nullptr;
    jbox_free(&x->j_box);
}

void jpreset_setpainthook(t_jpreset_painthook hook) { s_painthook = hook; }
t_jpreset_painthook jpreset_getpainthook(void) { return s_painthook; }

void jpreset_initclass(void)
{
    // Repeated calls do nothing once the class exists.
    if (s_jpreset_class)
        return;
    t_noxclass *c = class_new("preset", M(jpreset_new), M(jpreset_free), sizeof(t_jpreset), nullptr,
                              atomtype_gimme, 0);
    // Instances receive their saved dictionary as their first argument, which jpreset_new
    // requires.
    c->flags |= CLASS_FLAG_NEWDICTIONARY;
    jbox_initclass(c, JBOX_FONTATTR);
    const int P = atomtype_private;
    class_addmethod(c, M(m_int), "int", atomtype_long, 0);
    class_addmethod(c, M(m_float), "float", atomtype_float, 0);
    class_addmethod(c, M(m_bang), "bang", 0);
    class_addmethod(c, M(m_list), "list", atomtype_gimme, 0);
    class_addmethod(c, M(m_store), "store", atomtype_deflong, 0);
    class_addmethod(c, M(m_clear), "clear", atomtype_deflong, 0);
    class_addmethod(c, M(m_clearall), "clearall", 0);
    class_addmethod(c, M(m_read), "read", atomtype_gimme, 0);
    class_addmethod(c, M(m_write), "write", atomtype_gimme, 0);
    class_addmethod(c, M(m_name), "name", atomtype_defsym, 0);
    class_addmethod(c, M(m_paint), "paint", P, 0);
    class_addmethod(c, M(m_mousedown), "mousedown", P, 0);
    class_addmethod(c, M(m_mouseup), "mouseup", P, 0);
    class_addmethod(c, M(m_mousemove), "mousemove", P, 0);
    class_addmethod(c, M(m_mouseleave), "mouseleave", P, 0);
    // "mousedrag" and "mouseenter" are answered but do nothing.
    class_addmethod(c, M(m_nothing), "mousedrag", P, 0);
    class_addmethod(c, M(m_nothing), "mouseenter", P, 0);
    class_addmethod(c, M(m_getdrawparams), "getdrawparams", P, 0);
    class_addmethod(c, M(m_notify), "notify", P, 0);
    class_addmethod(c, M(m_jsave), "jsave", P, 0);
    class_addmethod(c, M(m_assist), "assist", P, 0);
    class_addmethod(c, M(m_loadbang), "loadbang", P, 0);
    class_addmethod(c, M(m_stdargs), "stdargs", P, 0);

    // Matches the rect m_stdargs falls back on.
    class_attr_addattr_parse(c, _sym_patching_rect, "default", _sym_float64, 0, "0. 0. 100. 40.");
    class_addattr(c, attr_offset_new("embed", _sym_char, 0, nullptr, nullptr,
                                     static_cast<long>(offsetof(t_jpreset, j_embed))));
    class_addattr(c, attr_offset_new("showtrack", _sym_char, 0, nullptr, nullptr,
                                     static_cast<long>(offsetof(t_jpreset, j_showtrack))));
    struct Flag {
        const char *name, *label, *category;
    };
    // Both on/off flags get the same style, default on, and saving; they differ only in label and
    // category.
    for (Flag f : {Flag{"embed", "Save Preset in Patcher", "Behavior"}, Flag{"showtrack", "Show Preset Number", "Appearance"}}) {
        class_attr_addattr_parse(c, S(f.name), "style", _sym_symbol, 0, "onoff");
        class_attr_addattr_parse(c, S(f.name), "label", _sym_symbol, 0, str_tr(f.label));
        class_attr_addattr_parse(c, S(f.name), "category", _sym_symbol, 0, str_tr(f.category));
        class_attr_addattr_parse(c, S(f.name), "default", _sym_char, 0, "1");
        class_attr_addattr_parse(c, S(f.name), "save", _sym_long, 0, "1");
    }
    class_attr_addattr_parse(c, S("embed"), "basic", _sym_long, 0, "1");
    // Each bounded integer gets its clamping setter from kIntSetters at the same index, a default
    // written out from kInts, and "paint" so a change repaints.
    for (size_t i = 0; i < sizeof kInts / sizeof kInts[0]; i++) {
        const IntAttr &a = kInts[i];
        class_addattr(c, attr_offset_new(a.name, _sym_long, 0, nullptr, kIntSetters[i], static_cast<long>(a.offset)));
        char def[32];
        std::snprintf(def, sizeof def, "%ld", static_cast<long>(a.def));
        class_attr_addattr_parse(c, S(a.name), "default", _sym_long, 0, def);
        class_attr_addattr_parse(c, S(a.name), "label", _sym_symbol, 0, str_tr(a.label));
        class_attr_addattr_parse(c, S(a.name), "category", _sym_symbol, 0, str_tr("Appearance"));
        class_attr_addattr_parse(c, S(a.name), "save", _sym_long, 0, "1");
        class_attr_addattr_parse(c, S(a.name), "paint", _sym_long, 0, "1");
    }
    for (const ColourAttr &a : kColours) {
        class_addattr(c, attr_offset_array_new(a.name, _sym_float64, 4, 0, nullptr, nullptr, 0,
                                               static_cast<long>(a.offset)));
        class_attr_addattr_parse(c, S(a.name), "default", _sym_float64, 0, a.def);
        class_attr_addattr_parse(c, S(a.name), "label", _sym_symbol, 0, str_tr(a.label));
        class_attr_addattr_parse(c, S(a.name), "category", _sym_symbol, 0, str_tr("Color"));
        class_attr_addattr_parse(c, S(a.name), "style", _sym_symbol, 0, "rgba");
        class_attr_addattr_parse(c, S(a.name), "save", _sym_long, 0, "1");
        class_attr_addattr_parse(c, S(a.name), "paint", _sym_long, 0, "1");
    }
    class_attr_addattr_parse(c, S("bgcolor"), "basic", _sym_long, 0, "1");
    class_attr_addattr_parse(c, S("fontname"), "default", _sym_symbol, 0, "Arial");
    class_attr_addattr_parse(c, S("fontsize"), "default", _sym_float64, 0, "11.");
    class_attr_addattr_parse(c, S("fontface"), "default", _sym_long, 0, "1");
    // Reading and writing "pattrstorage" go through get_storage and set_storage, so the name and
    // the link stay together.
    class_addattr(c, attribute_new("pattrstorage", _sym_symbol, 0, M(get_storage), M(set_storage)));
    // Saved slot data comes back through a write-only attribute hidden from the inspector.
    class_addattr(c, attribute_new("preset_data", _sym_atom, 0, nullptr, M(jpreset_attr_setpresetdata)));
    class_attr_addattr_parse(c, S("preset_data"), "invisible", _sym_long, 0, "1");
    class_register(_sym_box, c);
    // Names the theme colour each colour attribute defaults to; textcolor maps to control_text_bg,
    // while clicked1 and clicked2 have no entry.
    for (const auto &[attr, color] :
         {std::pair{"bgcolor", "surface_bg"}, std::pair{"bordercolor", "control_bg"},
          std::pair{"textcolor", "control_text_bg"}, std::pair{"circlecolor", "surface_bg"},
          std::pair{"emptycolor", "control_bg"}, std::pair{"stored1", "contrast_frame"},
          std::pair{"stored2", "contrast_frame"}, std::pair{"active1", "control_selection"},
          std::pair{"active2", "control_selection"}})
        class_parameter_register_default_color(c, S(attr), S(color));
    // Set only after the class is complete and registered, so jpreset_new refuses to run on a
    // half-built class.
    s_jpreset_class = c;
    // The legacy holder class is set up along with this one.
    vpreset_initclass_internal();
    // This platform keeps no file types: the suffix of preset files names their type, JSON.
    fileformat_add(S(".noxpresets"), S("JSON"), 0, S("Preset file"), nullptr);
}
