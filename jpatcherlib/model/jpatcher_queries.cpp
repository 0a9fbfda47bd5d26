// Box queries: filters over an atom array of boxes, position and z-order sorts, the nearest box,
// hit-testing, nearest inlets and outlets, the next box in an arrow direction, the span of a set
// of boxes, neighbours, connected boxes, the cords touching or inside a set, and the palette query
// on a patcher dictionary. A caller giving no boxes means every box, in list order.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_set>
#include <vector>

#include "core/graphics/jgraphics_types.h"
#include "core/kernel/atom.h"
#include "core/kernel/atomarray.h"
#include "core/kernel/attr.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/linklist.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/shell/post.h"
#include "jpatcherlib/model/jbox.h"
#include "jpatcherlib/model/jbox_ports.h"
#include "jpatcherlib/model/jpatcher.h"
#include "jpatcherlib/model/jpatcher_internal.h"
#include "jpatcherlib/model/jpatcher_messages.h"
#include "jpatcherlib/model/jpatchline.h"
#include "jpatcherlib/model/jpatchline_draw.h"

using namespace nox_model;

namespace {

t_symbol *kind_of(t_object *view)
{
    return view && object_attr_getlong(view, gensym("presentation")) ? ps_presentation_rect : ps_patching_rect;
}

t_rect rect_of(t_jbox *b, t_symbol *which)
{
    t_rect r{};
    jbox_getrect(b, which, &r);
    return r;
}

std::vector<t_jbox *> all_boxes(t_jpatcher *x) { return list_snapshot<t_jbox>(x ? x->p_boxes : nullptr); }

std::vector<t_jpatchline *> all_lines(t_jpatcher *x) { return list_snapshot<t_jpatchline>(x ? x->p_lines : nullptr); }

// The boxes named by the atoms (object atoms), or every box when none are given.
std::vector<t_jbox *> given_boxes(t_jpatcher *x, long count, t_atom *atoms)
{
    // Atoms that name no box are dropped, so a non-empty list whose atoms all fail to resolve
    // gives an empty vector, not every box.
    if (count <= 0 || !atoms)
        return all_boxes(x);
    std::vector<t_jbox *> v;
    for (long i = 0; i < count; i++)
        if (auto *b = reinterpret_cast<t_jbox *>(jpatcher_boxfromatom(x, atoms + i)))
            v.push_back(b);
    return v;
}

// Keeps, in order and in place, the atoms whose box passes.
template <class Test> t_noxerr keep(t_jpatcher *x, long *count, t_atom *atoms, Test test)
{
    // A null or non-positive count succeeds with nothing changed, and atoms may then be null.
    if (!count || *count <= 0)
        return NOX_ERR_NONE;
    if (!atoms)
        return NOX_ERR_GENERIC;
    // The write index never passes the read index, so only slots already read are overwritten. For
    // example, with 4 atoms where only those at 0 and 2 pass, they move to slots 0 and 1 and
    // *count becomes 2.
    long kept = 0;
    for (long i = 0; i < *count; i++) {
        auto *b = reinterpret_cast<t_jbox *>(jpatcher_boxfromatom(x, atoms + i));
        if (b && test(b))
            atoms[kept++] = atoms[i];
    }
    *count = kept;
    return NOX_ERR_NONE;
}

// The types must match exactly, so a long 3 and a float 3.0 differ. Types other than the four
// listed are compared by the raw bytes of their value.
bool same_atom(const t_atom &a, const t_atom &b)
{
    if (a.type != b.type)
        return false;
    switch (a.type) {
    case atomtype_long: return a.value.w_long == b.value.w_long;
    case atomtype_float: return a.value.w_float == b.value.w_float;
    case atomtype_sym: return a.value.w_sym == b.value.w_sym;
    case atomtype_obj: return a.value.w_obj == b.value.w_obj;
    default: return std::memcmp(&a.value, &b.value, sizeof a.value) == 0;
    }
}

bool numeric(const t_atom &a) { return a.type == atomtype_long || a.type == atomtype_float; }

// Reads a long as a double; any other type is read as a float, so callers check numeric() first.
double number(const t_atom &a) { return a.type == atomtype_long ? static_cast<double>(a.value.w_long) : a.value.w_float; }

// op 0 passes when every value equals the attribute's value at the same index. op -1 passes when
// the attribute is less than the value, and op 1 when it is not less (greater or equal). The
// attribute must hold exactly count values. negate is applied last, so a box that failed on an
// error or an unknown op passes when negated.
bool queryattr_test(t_jbox *b, t_symbol *name, long op, long negate, long count, t_atom *values)
{
    long ac = 0;
    t_atom *av = nullptr;
    bool pass = false;
    if (object_attr_getvalueof(&b->b_ob, name, &ac, &av) == NOX_ERR_NONE && ac == count) {
        if (op == 0) {
            pass = true;
            for (long i = 0; i < count; i++)
                pass = pass && same_atom(av[i], values[i]);
        } else if (op == -1 || op == 1) {
            if (count != 1) {
                error("jpatcher_queryattr: can't test array attr in this way");
            } else if (!numeric(av[0]) || !numeric(values[0])) {
                error("jpatcher_queryattr: not meaningful on this data type");
            } else {
                // Two longs are compared as integers, so large longs lose no precision. A mixed
                // pair is compared as doubles: attribute long 5 against value float 5.0 under op 1
                // gives less false, so it passes.
                const bool less = av[0].type == atomtype_long && values[0].type == atomtype_long
                                      ? av[0].value.w_long < values[0].value.w_long
                                      : number(av[0]) < number(values[0]);
                pass = op == -1 ? less : !less;
            }
        } else {
            error("jpatcher_queryattr: unknown attr_op");
        }
    }
    // The attribute's atoms are freed on every path, including size mismatch and error.
    if (av)
        sysmem_freeptr(av);
    return negate ? !pass : pass;
}

// Squared distance from the point to the nearest point of the rect, zero inside or on it. For the
// rect x 10, w 20, y 0, h 10 and the point (35, 15): dx = 5, dy = 5, result 50.
double dist2(const t_rect &r, double x, double y)
{
    const double dx = x < r.x ? r.x - x : x > r.x + r.width ? x - (r.x + r.width) : 0;
    const double dy = y < r.y ? r.y - y : y > r.y + r.height ? y - (r.y + r.height) : 0;
    return dx * dx + dy * dy;
}

// Sets *count before allocating. An empty list gives null with count 0, and a failed allocation
// also resets count to 0. The returned array belongs to the caller, who frees it with
// sysmem_freeptr.
t_atom *copy_out(const std::vector<t_object *> &objects, long *count)
{
    *count = static_cast<long>(objects.size());
    if (objects.empty())
        return nullptr;
    auto *av = static_cast<t_atom *>(sysmem_newptr(static_cast<t_ptr_size>(objects.size() * sizeof(t_atom))));
    if (!av) {
        *count = 0;
        return nullptr;
    }
    for (size_t i = 0; i < objects.size(); i++)
        atom_setobj(av + i, objects[i]);
    return av;
}

// Measures each port of each given box, except source, from the point to the port's centre, which
// is the box origin plus the centre of the port's placement rect. Returns -1 only for a null
// patcher, otherwise 0 even when nothing matched; *outbox is then null and *outnum is -1.
long nearest_io(t_jpatcher *x, t_object *view, long count, t_atom *atoms, t_jbox **outbox, long *outnum, double px,
                double py, bool outlets, t_jbox *source, long sourcenum)
{
    if (outbox)
        *outbox = nullptr;
    if (outnum)
        *outnum = -1;
    if (!x)
        return -1;
    double best = 1e10;
    for (t_jbox *b : given_boxes(x, count, atoms)) {
        if (b == source)
            continue;
        t_rect box{};
        // When the view's rect can't be had, the stored rect of the view's kind is used.
        if (jbox_get_rect_for_view(b, view, &box) != NOX_ERR_NONE)
            box = rect_of(b, kind_of(view));
        const long n = outlets ? jbox_numoutlets(b) : jbox_numinlets(b);
        for (long j = 0; j < n; j++) {
            // In every call in this file the box holding the inlet comes first, and the outlet
            // number comes before the inlet number. So an inlet search asks whether source's
            // outlet sourcenum can reach b's inlet j, and an outlet search asks whether b's outlet
            // j can reach source's inlet sourcenum.
            if (source) {
                const bool ok = outlets ? jbox_outletcanconnecttoinlet(source, b, j, sourcenum)
                                        : jbox_outletcanconnecttoinlet(b, source, sourcenum, j);
                if (!ok)
                    continue;
            }
            t_rect r{};
            // A nonzero return from the placement call skips that port.
            if (jbox_ioplacement(b, view, j, &r, nullptr, outlets ? 1 : 0) != 0)
                continue;
            const double cx = box.x + r.x + r.width / 2, cy = box.y + r.y + r.height / 2;
            const double d = (px - cx) * (px - cx) + (py - cy) * (py - cy);
            // Strict less-than: on equal distances the first port met, in list order, is kept.
            if (d < best) {
                best = d;
                if (outbox)
                    *outbox = b;
                if (outnum)
                    *outnum = j;
            }
        }
    }
    return 0;
}

} // namespace

// ---- filters ----------------------------------------------------------------------------------

t_noxerr jpatcher_queryattr(t_jpatcher *x, t_symbol *name, long op, long negate, long valuecount, t_atom *values,
                            long *count, t_atom *atoms)
{
    // values may be null only when no values are compared.
    if (!name || (valuecount > 0 && !values))
        return NOX_ERR_GENERIC;
    return keep(x, count, atoms, [&](t_jbox *b) { return queryattr_test(b, name, op, negate, valuecount, values); });
}

t_noxerr jpatcher_ptintersectsboxrect(t_jpatcher *x, t_pt pt, t_symbol *which, long *count, t_atom *atoms)
{
    if (!which)
        return NOX_ERR_GENERIC;
    return keep(x, count, atoms, [&](t_jbox *b) {
        const t_rect r = rect_of(b, which);
        // Half-open test: the right and bottom edges are outside. With x 0 and width 10, a point
        // at x 10 fails.
        return pt.x >= r.x && pt.x < r.x + r.width && pt.y >= r.y && pt.y < r.y + r.height;
    });
}

t_noxerr jpatcher_rectintersectsboxrect(t_jpatcher *x, t_rect rect, t_symbol *which, long *count, t_atom *atoms)
{
    if (!which)
        return NOX_ERR_GENERIC;
    return keep(x, count, atoms, [&](t_jbox *b) {
        const t_rect r = rect_of(b, which);
        return jgraphics_rectintersectsrect(&r, &rect) != 0;
    });
}

// Keeps the boxes that could feed inlet inletnum of to, passing -1 as each tested box's outlet
// number.
t_noxerr jpatcher_inletcanconnect(t_jpatcher *x, t_jbox *to, long inletnum, long *count, t_atom *atoms)
{
    if (!to)
        return NOX_ERR_GENERIC;
    return keep(x, count, atoms, [&](t_jbox *b) { return jbox_outletcanconnecttoinlet(to, b, -1, inletnum) != 0; });
}

t_noxerr jpatcher_outletcanconnect(t_jpatcher *x, t_jbox *from, long outletnum, long *count, t_atom *atoms)
{
    if (!from)
        return NOX_ERR_GENERIC;
    // Keeps the boxes that outlet outletnum of from could feed, passing -1 as the tested box's
    // inlet number.
    return keep(x, count, atoms, [&](t_jbox *b) { return jbox_outletcanconnecttoinlet(b, from, outletnum, -1) != 0; });
}

t_noxerr jpatcher_apply_selector(t_jpatcher *x, t_jpatcher_selectorfn fn, void *data, long *count, t_atom *atoms)
{
    if (!fn)
        return NOX_ERR_GENERIC;
    // The callback gets the patcher, the box and data; a nonzero result keeps the box.
    return keep(x, count, atoms, [&](t_jbox *b) { return fn(x, b, data) != 0; });
}

t_noxerr jpatcher_excludemarkedboxes(t_jpatcher *x, long *count, t_atom *atoms)
{
    // Relies on temp marks the caller has already set; boxes carrying a mark are removed.
    return keep(x, count, atoms, [&](t_jbox *b) { return !jpatcher_box_checktemp(x, b); });
}

t_noxerr jpatcher_excludeboxes(t_jpatcher *x, long excount, t_atom *exatoms, long *count, t_atom *atoms)
{
    // The caller's temp marks are saved and cleared before the exclusions are marked, and restored
    // afterwards. With no exclusions nothing is marked, so every resolvable box is kept.
    jpatcher_box_pushtemp(x);
    jpatcher_box_cleartemp(x);
    if (excount > 0 && exatoms)
        jpatcher_box_marktemp(x, excount, exatoms);
    const t_noxerr err = jpatcher_excludemarkedboxes(x, count, atoms);
    jpatcher_box_poptemp(x);
    return err;
}

// ---- sorting ----------------------------------------------------------------------------------

static t_noxerr sort_by_edge(t_jpatcher *x, t_symbol *which, bool vertical, long ascending, long count, t_atom *atoms)
{
    // Fewer than two atoms are already sorted. The sort is stable, so boxes with equal edges keep
    // their input order.
    if (count < 2 || !atoms)
        return NOX_ERR_NONE;
    std::stable_sort(atoms, atoms + count, [&](const t_atom &a, const t_atom &b) {
        auto *ba = reinterpret_cast<t_jbox *>(jpatcher_boxfromatom(x, const_cast<t_atom *>(&a)));
        auto *bb = reinterpret_cast<t_jbox *>(jpatcher_boxfromatom(x, const_cast<t_atom *>(&b)));
        if (!ba || !bb)
            return false;
        const t_rect ra = rect_of(ba, which), rb = rect_of(bb, which);
        // Only the left or top edge is compared, not the centre or size. Descending order uses
        // greater-than.
        const double ea = vertical ? ra.y : ra.x, eb = vertical ? rb.y : rb.x;
        return ascending ? ea < eb : ea > eb;
    });
    return NOX_ERR_NONE;
}

t_noxerr jpatcher_sortboxes_byxpos_sym(t_jpatcher *x, t_symbol *which, long ascending, long count, t_atom *atoms)
{
    return sort_by_edge(x, which, false, ascending, count, atoms);
}

t_noxerr jpatcher_sortboxes_byypos_sym(t_jpatcher *x, t_symbol *which, long ascending, long count, t_atom *atoms)
{
    return sort_by_edge(x, which, true, ascending, count, atoms);
}

t_noxerr jpatcher_sortboxes_byxpos(t_jpatcher *x, t_object *view, long ascending, long count, t_atom *atoms)
{
    // The view chooses between the presentation and patching rects; a null view means patching.
    return jpatcher_sortboxes_byxpos_sym(x, kind_of(view), ascending, count, atoms);
}

t_noxerr jpatcher_sortboxes_byypos(t_jpatcher *x, t_object *view, long ascending, long count, t_atom *atoms)
{
    return jpatcher_sortboxes_byypos_sym(x, kind_of(view), ascending, count, atoms);
}

// Marks the given boxes, then walks the box list (back to front) or its reverse when frontfirst,
// and rewrites atoms with the marked boxes in that order. A box given twice is written once, and
// atoms naming no box are dropped. Slots after the last one written keep their old atoms, and
// count is not reported back.
t_noxerr jpatcher_sortboxes_byzorder(t_jpatcher *x, long frontfirst, long count, t_atom *atoms)
{
    if (count < 2 || !atoms)
        return NOX_ERR_NONE;
    jpatcher_box_pushtemp(x);
    jpatcher_box_cleartemp(x);
    jpatcher_box_marktemp(x, count, atoms);
    std::vector<t_jbox *> order = all_boxes(x);
    if (frontfirst)
        std::reverse(order.begin(), order.end());
    long k = 0;
    for (t_jbox *b : order)
        if (k < count && jpatcher_box_checktemp(x, b))
            atom_setobj(atoms + k++, b);
    // Restores the caller's temp marks.
    jpatcher_box_poptemp(x);
    return NOX_ERR_NONE;
}

// ---- searches ---------------------------------------------------------------------------------

t_noxerr jpatcher_nearestbox(t_jpatcher *x, t_object *view, long count, t_atom *atoms, t_jbox **out, double px,
                             double py)
{
    // *out is cleared first, so it is null whenever nothing is found, including for an empty list.
    if (out)
        *out = nullptr;
    if (!x)
        return NOX_ERR_GENERIC;
    t_symbol *which = kind_of(view);
    std::vector<t_jbox *> boxes = given_boxes(x, count, atoms);
    std::vector<t_atom> inside;
    for (t_jbox *b : boxes) {
        const t_rect r = rect_of(b, which);
        // Boxes holding the point win outright. Among them the frontmost is taken, by sorting them
        // front first and reading slot 0.
        if (px >= r.x && px < r.x + r.width && py >= r.y && py < r.y + r.height) {
            t_atom a;
            atom_setobj(&a, b);
            inside.push_back(a);
        }
    }
    if (!inside.empty()) {
        jpatcher_sortboxes_byzorder(x, 1, static_cast<long>(inside.size()), inside.data());
        if (out)
            *out = static_cast<t_jbox *>(atom_getobj(inside.data()));
        return NOX_ERR_NONE;
    }
    // Otherwise the box at the smallest squared distance wins. Ties keep the earlier box in the
    // list, and a distance of 1e10 or more is never picked.
    double best = 1e10;
    for (t_jbox *b : boxes) {
        const double d = dist2(rect_of(b, which), px, py);
        if (d < best) {
            best = d;
            if (out)
                *out = b;
        }
    }
    return NOX_ERR_NONE;
}

// The boxes are asked in the order repeated nearest-box searches would give them (each asked box
// marked and left out of the next search): the boxes holding the point front to back, then the
// others by distance, the earlier in the list first on equal distances. The order is computed once.
t_noxerr jpatcher_hittest(t_jpatcher *x, t_object *view, long *code, t_jbox **box, long *part, double px, double py)
{
    // All outputs are reset first, so a miss leaves code 0, a null box and part 0.
    if (code)
        *code = 0;
    if (box)
        *box = nullptr;
    if (part)
        *part = 0;
    if (!x)
        return NOX_ERR_GENERIC;
    t_symbol *which = kind_of(view);
    std::vector<t_jbox *> inside;
    std::vector<std::pair<double, t_jbox *>> outside;
    for (t_jbox *b : all_boxes(x)) {
        // Hidden boxes, boxes that ignore clicks, and background boxes while the patcher's
        // background is locked are never asked.
        if (b->b_hidden || b->b_ignoreclick || (x->p_bglocked && b->b_background))
            continue;
        const t_rect r = rect_of(b, which);
        if (px >= r.x && px < r.x + r.width && py >= r.y && py < r.y + r.height) {
            inside.push_back(b);
        } else {
            const double d = dist2(r, px, py);
            // A box whose squared distance reaches 1e10 (a distance of 1e5 or more) is never
            // asked.
            if (d < 1e10)
                outside.emplace_back(d, b);
        }
    }
    std::reverse(inside.begin(), inside.end()); // the box list runs back to front
    // Stable, so boxes at equal distance stay in list order.
    std::stable_sort(outside.begin(), outside.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });
    std::vector<t_jbox *> order(inside);
    for (const auto &entry : outside)
        order.push_back(entry.second);
    // The first box whose own hit test sets a nonzero code fills the outputs. The function
    // succeeds whether or not any box answered.
    for (t_jbox *b : order) {
        long c = 0, p = 0;
        jbox_hittest(b, view, &c, &p, px, py);
        if (c) {
            if (code)
                *code = c;
            if (box)
                *box = b;
            if (part)
                *part = p;
            break;
        }
    }
    return NOX_ERR_NONE;
}

long jpatcher_nearestinlet(t_jpatcher *x, t_object *view, long count, t_atom *atoms, t_jbox **box, long *num,
                           double px, double py)
{
    // These four wrappers differ only in the port kind and whether a source's connectability
    // filters ports. They return -1 only for a null patcher.
    return nearest_io(x, view, count, atoms, box, num, px, py, false, nullptr, -1);
}

long jpatcher_nearestoutlet(t_jpatcher *x, t_object *view, long count, t_atom *atoms, t_jbox **box, long *num,
                            double px, double py)
{
    return nearest_io(x, view, count, atoms, box, num, px, py, true, nullptr, -1);
}

long jpatcher_nearestconnectableinlet(t_jpatcher *x, t_object *view, long count, t_atom *atoms, t_jbox *source,
                                      long outletnum, t_jbox **box, long *num, double px, double py)
{
    return nearest_io(x, view, count, atoms, box, num, px, py, false, source, outletnum);
}

long jpatcher_nearestconnectableoutlet(t_jpatcher *x, t_object *view, long count, t_atom *atoms, t_jbox *source,
                                       long inletnum, t_jbox **box, long *num, double px, double py)
{
    return nearest_io(x, view, count, atoms, box, num, px, py, true, source, inletnum);
}

t_jbox *jpatcher_findnextbox(t_jpatcher *x, t_object *view, t_jbox *from, long direction, long count, t_atom *atoms)
{
    // Directions: 1 is up, 2 down, 3 left, 4 right; any other value gives null.
    if (!x || !from || direction < 1 || direction > 4)
        return nullptr;
    t_symbol *which = kind_of(view);
    const t_rect s = rect_of(from, which);
    const double sl = s.x, st = s.y, sr = s.x + s.width, sb = s.y + s.height;
    t_jbox *best = nullptr;
    double bestdist = 0;
    bool bestaligned = false;
    for (t_jbox *b : given_boxes(x, count, atoms)) {
        if (b == from)
            continue;
        const t_rect r = rect_of(b, which);
        const double rl = r.x, rt = r.y, rr = r.x + r.width, rb = r.y + r.height;
        double d = 0;
        switch (direction) {
        // d is the gap from the source's edge to the far edge of the other box. If the boxes
        // overlap on that axis, d compares the same-side edges instead, so an overlapping box
        // still counts when it reaches further in the direction. For example, going up from top
        // 100, a box with bottom 80 has d 20.
        case 1: d = st - rb; if (d < 0) d = st - rt; break;
        case 2: d = rt - sb; if (d < 0) d = rb - sb; break;
        case 3: d = sl - rr; if (d < 0) d = sl - rl; break;
        default: d = rl - sr; if (d < 0) d = rr - sr; break;
        }
        // Boxes not at all beyond the source in the direction are ignored.
        if (d <= 0)
            continue;
        bool aligned;
        // Aligned means the box overlaps the source's span across the direction of travel.
        if (direction <= 2)
            aligned = (rl >= sl && rl <= sr) || (rr >= sl && rr <= sr) || (rl <= sl && rr >= sr);
        else
            aligned = (rt >= st && rt <= sb) || (rb >= st && rb <= sb) || (rt <= st && rb >= sb);
        // An aligned box beats an unaligned one at any distance. Otherwise the smaller d wins, and
        // with <= a later box wins ties. Going up, an aligned box 20 away beats an unaligned one 5
        // away.
        if (!best || (aligned && !bestaligned) || (aligned == bestaligned && d <= bestdist)) {
            best = b;
            bestdist = d;
            bestaligned = aligned;
        }
    }
    return best;
}

t_noxerr jpatcher_boxspan(t_jpatcher *x, t_object *view, long count, t_atom *atoms, t_rect *out)
{
    // *out is zeroed before the null-patcher check, so callers get an empty rect even on that
    // error.
    if (!out)
        return NOX_ERR_GENERIC;
    *out = t_rect{0, 0, 0, 0};
    if (!x)
        return NOX_ERR_GENERIC;
    std::vector<t_jbox *> boxes = given_boxes(x, count, atoms);
    if (boxes.empty())
        return NOX_ERR_NONE;
    double l = 1e10, t = 1e10, r = -1e10, b = -1e10;
    bool any = false;
    // The view's mode is asked once, not for every box (jbox_hiddenforview and
    // jbox_get_rect_for_view ask it each time): a view's bounds are worked out from every box.
    const bool viewLocked =
        view && (object_attr_get(view, gensym("locked")) ? object_attr_getlong(view, gensym("locked")) != 0 : true);
    const bool viewPresentation = view && object_attr_getlong(view, gensym("presentation")) != 0;
    for (t_jbox *bx : boxes) {
        // With a view, hidden boxes are skipped in a locked view, and boxes not in presentation
        // are skipped in presentation mode.
        if (view && ((bx->b_hidden && viewLocked) || (viewPresentation && !bx->b_presentation)))
            continue;
        t_rect rc{};
        // With a view the rect comes straight from the box in the view's mode, and a failure skips
        // the box. Without a view the patching rect field is used.
        if (view ? jbox_get_rect_direct(bx, viewPresentation ? 1 : 0, &rc) != NOX_ERR_NONE : false)
            continue;
        if (!view)
            rc = bx->b_patching_rect;
        l = std::min(l, rc.x);
        t = std::min(t, rc.y);
        r = std::max(r, rc.x + rc.width);
        b = std::max(b, rc.y + rc.height);
        any = true;
    }
    // When no box contributed, every edge is 0, so the span is the empty rect at the origin before
    // cords are added.
    if (!any)
        l = t = r = b = 0;
    const bool presentation = view && object_attr_getlong(view, gensym("presentation"));
    // Here locked is read directly, without the default viewLocked applies.
    const bool locked = view && object_attr_getlong(view, gensym("locked"));
    if (!presentation) {
        // A set, not a search of the list for each cord: a view's bounds take every box and cord.
        const std::vector<t_jpatchline *> lines = all_lines(x);
        std::unordered_set<t_jbox *> given;
        if (!lines.empty())
            given.insert(boxes.begin(), boxes.end());
        for (t_jpatchline *line : lines) {
            // A cord counts only when both its boxes are among the given ones.
            if (!given.count(line->box1) || !given.count(line->box2))
                continue;
            // Hidden cords are left out only in a locked view.
            if (locked && line->hidden)
                continue;
            // A cord's bounds come with its path, made when it is first drawn or asked for: a cord
            // just pasted has none yet, and its empty bounds (at the origin) would stretch the
            // span there. Its path is made now when the drawing layer can; a cord still without
            // one lies between its boxes, inside their span.
            t_rect lb{};
            jpatchline_getbounds(line, &lb);
            if (lb.x == 0. && lb.y == 0. && lb.width == 0. && lb.height == 0.)
                continue;
            l = std::min(l, lb.x);
            t = std::min(t, lb.y);
            r = std::max(r, lb.x + lb.width);
            b = std::max(b, lb.y + lb.height);
        }
    }
    *out = t_rect{l, t, r - l, b - t};
    return NOX_ERR_NONE;
}

t_noxerr jpatcher_getneighbors(t_jpatcher *x, t_jbox *box, long flags, long maxcount, t_symbol **skip, long *count,
                               t_atom **out)
{
    if (count)
        *count = 0;
    if (out)
        *out = nullptr;
    // A non-positive maxcount is an error, after the outputs have been reset.
    if (!x || !box || !count || !out || maxcount <= 0)
        return NOX_ERR_GENERIC;
    const t_rect br = box->b_patching_rect;
    // The reference is the bottom centre of the box's patching rect. Each other box is measured
    // from its top centre with horizontal plus vertical distance. A box at x 0, y 0, w 40, h 20
    // gives (20, 20); a box at x 30, y 50, w 20 has top centre (40, 50), so d is 20 + 30 = 50.
    const double rx = br.x + br.width / 2, ry = br.y + br.height;
    std::vector<std::pair<t_jbox *, double>> held;
    for (t_jbox *b : all_boxes(x)) {
        // Unless flag bit 1 is set, boxes without inlets are left out.
        if (b == box || (!(flags & 1) && jbox_numinlets(b) <= 0))
            continue;
        bool skipped = false;
        t_object *o = jbox_getobject(b);
        // Checks the class of the box's object, or of the box itself when it has none.
        t_symbol *cls = object_classname(o ? o : &b->b_ob);
        // The skip list ends at a null entry or at a symbol with an empty name.
        for (long i = 0; skip && skip[i] && skip[i]->name[0]; i++)
            if (skip[i] == cls)
                skipped = true;
        if (skipped)
            continue;
        const t_rect r = b->b_patching_rect;
        const double d = std::fabs(r.y - ry) + std::fabs(r.x + r.width / 2 - rx);
        // The first maxcount boxes fill the list. After that, each box replaces the farthest held
        // box only when it is strictly closer. The output is in holding order, not sorted by
        // distance.
        if (static_cast<long>(held.size()) < maxcount) {
            held.emplace_back(b, d);
            continue;
        }
        auto worst = std::max_element(held.begin(), held.end(),
                                      [](const auto &a, const auto &c) { return a.second < c.second; });
        if (worst->second > d)
            *worst = {b, d};
    }
    std::vector<t_object *> objects;
    for (auto &[b, d] : held)
        objects.push_back(&b->b_ob);
    *out = copy_out(objects, count);
    return NOX_ERR_NONE;
}

t_noxerr jpatcher_findconnected(t_jpatcher *x, long count, t_atom *atoms, long *outcount, t_atom **out)
{
    if (outcount)
        *outcount = 0;
    if (out)
        *out = nullptr;
    if (!x || !outcount || !out)
        return NOX_ERR_GENERIC;
    std::vector<t_jpatchline *> lines = all_lines(x);
    // With no cords the result is empty, without even the given boxes.
    if (lines.empty())
        return NOX_ERR_NONE;
    std::vector<t_jbox *> boxes = all_boxes(x);
    // Uses each box's b_temp directly, not the saved mark stack, clearing every box before marking
    // the seeds.
    for (t_jbox *b : boxes)
        b->b_temp = 0;
    for (long i = 0; i < count && atoms; i++)
        if (auto *b = reinterpret_cast<t_jbox *>(jpatcher_boxfromatom(x, atoms + i)))
            b->b_temp = 1;
    // Repeats until a full pass marks nothing new. Marks spread only from box1 to box2 of a cord,
    // so boxes that only feed the seeds are not reached.
    for (bool grew = true; grew;) {
        grew = false;
        for (t_jpatchline *l : lines)
            if (l->box1 && l->box2 && l->box1->b_temp && !l->box2->b_temp) {
                l->box2->b_temp = 1;
                grew = true;
            }
    }
    // The result lists the seeds and every reached box in box-list order.
    std::vector<t_object *> visited;
    for (t_jbox *b : boxes)
        if (b->b_temp) {
            visited.push_back(&b->b_ob);
            b->b_temp = 0;
        }
    // Marks are cleared on every box and the patcher's temp mark is reset, so temp marks the
    // caller held are lost.
    x->p_tempmark = 0;
    *out = copy_out(visited, outcount);
    return NOX_ERR_NONE;
}

// With both false, a cord counts when either end is in the set; with both true, only when both
// are. A cord from a given box to an outside box is therefore semi-connected but not fully
// connected.
static t_noxerr connected_lines(t_jpatcher *x, long count, t_atom *atoms, long *outcount, t_atom **out, bool both)
{
    if (outcount)
        *outcount = 0;
    if (out)
        *out = nullptr;
    if (!x || !outcount || !out)
        return NOX_ERR_GENERIC;
    // The caller's temp marks are saved and restored around the marking.
    jpatcher_box_pushtemp(x);
    jpatcher_box_cleartemp(x);
    if (count > 0 && atoms)
        jpatcher_box_marktemp(x, count, atoms);
    std::vector<t_object *> found;
    for (t_jpatchline *l : all_lines(x)) {
        const bool a = jpatcher_box_checktemp(x, l->box1) != 0, b = jpatcher_box_checktemp(x, l->box2) != 0;
        if (both ? (a && b) : (a || b))
            found.push_back(&l->ob);
    }
    jpatcher_box_poptemp(x);
    *out = copy_out(found, outcount);
    return NOX_ERR_NONE;
}

t_noxerr jpatcher_getsemiconnectedlines(t_jpatcher *x, long count, t_atom *atoms, long *outcount, t_atom **out)
{
    return connected_lines(x, count, atoms, outcount, out, false);
}

t_noxerr jpatcher_getfullyconnectedlines(t_jpatcher *x, long count, t_atom *atoms, long *outcount, t_atom **out)
{
    return connected_lines(x, count, atoms, outcount, out, true);
}

t_noxerr jpatcher_baglines(t_jpatcher *x, t_jbox *box, long *outcount, t_atom **out)
{
    if (outcount)
        *outcount = 0;
    if (out)
        *out = nullptr;
    if (!x || !box || !outcount || !out)
        return NOX_ERR_GENERIC;
    t_atom a;
    atom_setobj(&a, box);
    long n = 0;
    t_atom *lines = nullptr;
    // Gathers every cord touching the box and turns each into a dictionary. The temporary cord
    // array is freed whatever the conversion does.
    jpatcher_getsemiconnectedlines(x, 1, &a, &n, &lines);
    if (n <= 0)
        return NOX_ERR_NONE;
    t_atom *dicts = nullptr;
    const t_noxerr err = jpatcher_linestodictionaries(x, n, lines, &dicts);
    sysmem_freeptr(lines);
    if (err != NOX_ERR_NONE)
        return err;
    *outcount = n;
    *out = dicts;
    return NOX_ERR_NONE;
}

t_noxerr atom_copyargv(long count, const t_atom *atoms, t_atom **dest)
{
    // A count of 0 succeeds without touching dest.
    if (count == 0)
        return NOX_ERR_NONE;
    if (count < 0 || !atoms || !dest)
        return NOX_ERR_GENERIC;
    // A null *dest gets a new block. Otherwise the atoms are copied into the caller's block, which
    // must already hold count atoms.
    if (!*dest) {
        *dest = static_cast<t_atom *>(sysmem_newptr(static_cast<t_ptr_size>(count) * sizeof(t_atom)));
        if (!*dest)
            return NOX_ERR_OUT_OF_MEM;
    }
    // A plain byte copy of the atoms, so objects and symbols they name are shared, not duplicated.
    std::memcpy(*dest, atoms, static_cast<size_t>(count) * sizeof(t_atom));
    return NOX_ERR_NONE;
}

t_noxerr jpatcher_dictionary_query(t_dictionary *patcherdict, t_symbol **required, t_symbol **optional,
                                   long *outcount, t_atom **out)
{
    if (outcount)
        *outcount = 0;
    if (out)
        *out = nullptr;
    t_dictionary *p = nullptr;
    t_object *boxes = nullptr;
    // Fails unless the dictionary has a patcher subdictionary holding a boxes atom array.
    // Everything after that succeeds, even when no box matches.
    if (!patcherdict || dictionary_getdictionary(patcherdict, gensym("patcher"), reinterpret_cast<t_object **>(&p)) !=
                            NOX_ERR_NONE ||
        !p || dictionary_getatomarray(p, gensym("boxes"), &boxes) != NOX_ERR_NONE || !boxes)
        return NOX_ERR_GENERIC;
    long n = 0;
    t_atom *entries = nullptr;
    atomarray_getatoms(reinterpret_cast<struct _atomarray *>(boxes), &n, &entries);
    std::vector<t_object *> found;
    // Copies one key at a time so that keys missing from a dictionary are skipped. Key lists end
    // at a null symbol.
    auto copy_keys = [](t_symbol **keys, t_dictionary *from, t_dictionary *to) {
        for (long k = 0; from && keys && keys[k]; k++)
            if (dictionary_hasentry(from, keys[k])) {
                t_symbol *one[2] = {keys[k], nullptr};
                dictionary_copyentries(from, to, one);
            }
    };
    for (long i = 0; i < n; i++) {
        if (entries[i].type != atomtype_obj)
            continue;
        auto *entry = static_cast<t_dictionary *>(atom_getobj(entries + i));
        t_dictionary *box = nullptr;
        // Entries that are not dictionaries, or that have no box subdictionary, are skipped.
        if (!entry || object_classname(entry) != gensym("dictionary") ||
            dictionary_getdictionary(entry, gensym("box"), reinterpret_cast<t_object **>(&box)) != NOX_ERR_NONE ||
            !box)
            continue;
        t_dictionary *inst = nullptr;
        dictionary_getdictionary(box, gensym("instance_attributes"), reinterpret_cast<t_object **>(&inst));
        bool ok = true;
        // Each required key must be in the box or in its instance_attributes; one missing key
        // drops the box.
        for (long k = 0; required && required[k]; k++)
            if (!dictionary_hasentry(box, required[k]) && !(inst && dictionary_hasentry(inst, required[k])))
                ok = false;
        if (!ok)
            continue;
        // A failed allocation silently drops that box. Each dictionary made here goes to the
        // caller in the output array.
        t_dictionary *d = dictionary_new();
        if (!d)
            continue;
        copy_keys(required, box, d);
        copy_keys(required, inst, d);
        copy_keys(optional, box, d);
        copy_keys(optional, inst, d);
        found.push_back(&d->ob);
    }
    // Results are returned only when both out and outcount are given.
    if (out && outcount)
        *out = copy_out(found, outcount);
    return NOX_ERR_NONE;
}

// ---- message handlers ------------------------------------------------------------------------------

namespace nox_model::msg {

// The message handlers below call the query, drop its error code, and return null. Their outputs
// still carry the reset values when the query fails.
void *m_hittest(t_jpatcher *x, t_object *view, long *code, t_jbox **box, long *part, double px, double py)
{
    jpatcher_hittest(x, view, code, box, part, px, py);
    return nullptr;
}

void *m_boxspan(t_jpatcher *x, t_object *view, long count, t_atom *atoms, t_rect *out)
{
    jpatcher_boxspan(x, view, count, atoms, out);
    return nullptr;
}

void *m_getneighbors(t_jpatcher *x, t_jbox *box, long flags, long maxcount, t_symbol **skip, long *count, t_atom **out)
{
    jpatcher_getneighbors(x, box, flags, maxcount, skip, count, out);
    return nullptr;
}

void *m_findconnected(t_jpatcher *x, long count, t_atom *atoms, long *outcount, t_atom **out)
{
    jpatcher_findconnected(x, count, atoms, outcount, out);
    return nullptr;
}

void *m_baglines(t_jpatcher *x, t_jbox *box, long *outcount, t_atom **out)
{
    jpatcher_baglines(x, box, outcount, out);
    return nullptr;
}

} // namespace nox_model::msg
