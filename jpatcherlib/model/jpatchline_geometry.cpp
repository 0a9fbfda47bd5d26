// Where a cord runs: its end points on the boxes, its bend points (the trail block), the snapping
// of a bend point toward its neighbour, the straight first and last segments, and the edits of
// bend points ("insertsegment", "removesegment", "setmidpoint", "offsetmidpoints", "movesegment",
// "straighten", the "midpoints" setter).
#include <cmath>
#include <cstring>

#include "core/kernel/atom.h"
#include "core/kernel/sysmem.h"
#include "jpatcherlib/model/jbox_ports.h"
#include "jpatcherlib/model/jpatchline.h"
#include "jpatcherlib/model/jpatchline_internal.h"

using namespace nox_model;

namespace {

// The block never grows past this many points (the "midpoints" attribute's 1,024 values).
constexpr long kMaxPoints = static_cast<long>(kMaxPointValues / 2);
// Inserting into a full block grows it by this many points.
constexpr long kGrowBy = 20;
// The straight-end window: this many pixels on each side of the end's x (open interval).
constexpr double kStraightWindow = 6.;

// Allocates a zeroed block for `capacity` points, so `count` starts at 0. It answers null when the
// allocation fails and leaves the cord's current block alone.
t_jpatchline_trail *new_trail(long capacity)
{
    // The size is the header up to `points` plus `capacity` points, so the one-point array in the
    // struct is not counted twice. For example, capacity 30 gives the offset of `points` plus 30
    // points.
    size_t bytes = offsetof(t_jpatchline_trail, points) + sizeof(t_pt) * static_cast<size_t>(capacity);
    auto *t = static_cast<t_jpatchline_trail *>(sysmem_newptrclear(static_cast<t_ptr_size>(bytes)));
    if (t)
        t->capacity = capacity;
    return t;
}

} // namespace

// The block that lies inside the cord's own allocation (`first_trail`) is never passed to
// sysmem_freeptr, since it goes away with the cord itself. Any other block is freed here.
void nox_model::trail_release(t_jpatchline *x)
{
    if (x->trail && x->trail != first_trail(x))
        sysmem_freeptr(x->trail);
    x->trail = nullptr;
}

namespace {

// Answers zero for a null cord or a cord with no block, so callers can test the count before
// touching points_of, which needs a block.
long count_of(const t_jpatchline *x) { return x && x->trail ? x->trail->count : 0; }
t_pt *points_of(t_jpatchline *x) { return x->trail->points; }

// Falls back to (0, 0) when jpatchline_getstartpoint finds no start, so callers always get a
// point.
t_pt start_point(t_jpatchline *x)
{
    t_pt p = {0., 0.};
    jpatchline_getstartpoint(x, &p.x, &p.y);
    return p;
}

t_pt end_point(t_jpatchline *x)
{
    t_pt p = {0., 0.};
    jpatchline_getendpoint(x, &p.x, &p.y);
    return p;
}

// The interval is open: with the end at x 100 the window holds 94 < c < 106, so 94 and 106
// themselves do not count.
bool in_window(double c, double centre) { return centre - kStraightWindow < c && c < centre + kStraightWindow; }

} // namespace

// ---- end points ------------------------------------------------------------------------------------

long jpatchline_getstartpoint(t_jpatchline *x, double *px, double *py)
{
    // The start is the horizontal middle of the outlet's placement rectangle, one pixel above its
    // bottom, offset by the box's patching rectangle. Without a source box the first bend point
    // stands in for the start. Answers 0 when a point was found and -1 otherwise, with both
    // outputs then 0.
    double sx = 0., sy = 0.;
    long result = -1;
    if (x && x->box1) {
        t_rect r;
        // A non-zero answer from the placement leaves the result at -1 even though the box exists.
        if (jbox_ioplacement(x->box1, nullptr, x->outletnum, &r, nullptr, 1) == 0) {
            sx = x->box1->b_patching_rect.x + r.x + r.width * 0.5;
            sy = x->box1->b_patching_rect.y + r.y + r.height - 1.;
            result = 0;
        }
    } else if (count_of(x) > 0) {
        sx = x->trail->points[0].x;
        sy = x->trail->points[0].y;
        result = 0;
    }
    if (px)
        *px = sx;
    if (py)
        *py = sy;
    return result;
}

long jpatchline_getendpoint(t_jpatchline *x, double *px, double *py)
{
    // Mirrors the start point: the end is the middle of the inlet's top edge, or the last bend
    // point when there is no destination box.
    double ex = 0., ey = 0.;
    long result = -1;
    if (x && x->box2) {
        t_rect r;
        if (jbox_ioplacement(x->box2, nullptr, x->inletnum, &r, nullptr, 0) == 0) {
            ex = x->box2->b_patching_rect.x + r.x + r.width * 0.5;
            ey = x->box2->b_patching_rect.y + r.y;
            result = 0;
        }
    } else if (count_of(x) > 0) {
        ex = x->trail->points[x->trail->count - 1].x;
        ey = x->trail->points[x->trail->count - 1].y;
        result = 0;
    }
    if (px)
        *px = ex;
    if (py)
        *py = ey;
    return result;
}

// ---- the trail block -------------------------------------------------------------------------------

long jpatchline_nummidpoints(t_jpatchline *x) { return count_of(x); }

// Capacities below 10 are raised to 10. A block already that large is kept as is, so asking for
// less never shrinks it. Answers -1 without a cord and -4 when a new block cannot be allocated.
long jpatchline_alloctrail(t_jpatchline *x, long capacity)
{
    if (!x)
        return -1;
    if (capacity < 10)
        capacity = 10;
    if (x->trail && x->trail->capacity >= capacity)
        return 0;
    t_jpatchline_trail *t = nullptr;
    // Only a cord with no block yet, asking for exactly the first capacity, reuses the space after
    // its record. The memset clears whatever count that space held.
    if (!x->trail && capacity == nox_model::kFirstTrailCapacity) {
        // A new cord's first block: the one in its own block.
        t = nox_model::first_trail(x);
        std::memset(t, 0, nox_model::kFirstTrailBytes);
        t->capacity = capacity;
    } else if (!(t = new_trail(capacity))) {
        return -4;
    }
    // The old block is released only after the new one exists, so a failed allocation leaves the
    // old points in place.
    nox_model::trail_release(x);
    x->trail = t;
    return 0;
}

// Needs an existing block (answers -1 without one) and refuses once the trail holds kMaxPoints
// points.
long jpatchline_insertsegment(t_jpatchline *x, long index, double px, double py)
{
    if (!x || !x->trail)
        return -1;
    long n = x->trail->count;
    if (n >= kMaxPoints)
        return -1;
    // A full block is replaced by one kGrowBy points larger: capacity 10 holding 10 points becomes
    // capacity 30 with the 10 points copied, and the old block is released after the copy.
    if (n >= x->trail->capacity) {
        t_jpatchline_trail *t = new_trail(x->trail->capacity + kGrowBy);
        if (!t)
            return -4;
        std::memcpy(t->points, x->trail->points, sizeof(t_pt) * static_cast<size_t>(n));
        t->count = n;
        nox_model::trail_release(x);
        x->trail = t;
    }
    // Any index outside 0..n-1 appends: on a trail of 4, index -1 or 4 puts the point at slot 4.
    if (index < 0 || index >= n)
        index = n;
    t_pt *pts = points_of(x);
    // Shifts the points from `index` on up one slot; the growth above guarantees the room.
    std::memmove(pts + index + 1, pts + index, sizeof(t_pt) * static_cast<size_t>(n - index));
    pts[index].x = px;
    pts[index].y = py;
    x->trail->count = n + 1;
    jpatchline_notifychanged(x);
    return 0;
}

// An empty trail is left alone and answers 0. An out-of-range index removes the last point, and
// the tail is moved down over the removed slot.
long jpatchline_removesegment(t_jpatchline *x, long index)
{
    long n = count_of(x);
    if (n == 0)
        return 0;
    if (index < 0 || index >= n)
        index = n - 1;
    t_pt *pts = points_of(x);
    std::memmove(pts + index, pts + index + 1, sizeof(t_pt) * static_cast<size_t>(n - index - 1));
    x->trail->count = n - 1;
    jpatchline_notifychanged(x);
    return 0;
}

// ---- snapping ----------------------------------------------------------------------------------------

long jpatchline_dosetmidpoint(t_jpatchline *x, long i, double px, double py)
{
    // Writes one point without notifying; an out-of-range index addresses the last point. With a
    // positive straightthresh the point snaps along the axis where it is nearer its reference.
    // With threshold 5 and reference (100, 200), the point (140, 203) has dx 40 > dy 3, so y
    // becomes 200. The point (102, 260) has dx 2 ≤ dy 60 and 2 ≤ 5, so x becomes 100.
    long n = count_of(x);
    if (n == 0)
        return -1;
    if (i < 0 || i >= n)
        i = n - 1;
    t_pt *pts = points_of(x);
    if (x->straightthresh > 0.) {
        // The reference is the previous point. For the first point it is the outlet's start point;
        // without a source box it is the next point, or the end point when there is only one
        // point.
        t_pt r;
        if (i > 0)
            r = pts[i - 1];
        else if (x->box1)
            r = start_point(x);
        else if (n >= 2)
            r = pts[1];
        else
            r = end_point(x);
        double dx = std::fabs(r.x - px), dy = std::fabs(r.y - py);
        if (dx > dy) {
            // The first point after an outlet is never snapped level with it.
            if ((i > 0 || !x->box1) && x->straightthresh >= dy)
                py = r.y;
        } else if (x->straightthresh >= dx) {
            px = r.x;
        }
    }
    pts[i].x = px;
    pts[i].y = py;
    return 0;
}

long jpatchline_setmidpoint(t_jpatchline *x, long index, double px, double py)
{
    // Notifies only when the point was written, so an empty trail sends nothing.
    long r = jpatchline_dosetmidpoint(x, index, px, py);
    if (r == 0)
        jpatchline_notifychanged(x);
    return r;
}

void jpatchline_settrail(t_jpatchline *x, long argc, t_atom *argv)
{
    if (!x)
        return;
    // Values come in x, y pairs. An odd trailing value is dropped, and more than kMaxPoints pairs
    // are cut to kMaxPoints.
    long n = argc > 0 && argv ? argc / 2 : 0;
    if (n > kMaxPoints)
        n = kMaxPoints;
    // A block that is too small is replaced with one of at least 10 points. If that allocation
    // fails, the trail is left untouched.
    if (!x->trail || x->trail->capacity < n) {
        t_jpatchline_trail *t = new_trail(n < 10 ? 10 : n);
        if (!t)
            return;
        nox_model::trail_release(x);
        x->trail = t;
    }
    x->trail->count = n;
    // Bend points read while a paste or duplicate runs move with the pasted boxes.
    t_pt off = patcher_pasteoffset(x->patcher);
    // Each point snaps against the point set just before it, so order matters: point i sees the
    // already-snapped point i-1.
    for (long i = 0; i < n; i++)
        jpatchline_dosetmidpoint(x, i, atom_getfloat(argv + 2 * i) + off.x, atom_getfloat(argv + 2 * i + 1) + off.y);
    // The ends are then aligned to the ports, and listeners are told once for the whole list.
    jpatchline_straightenends(x);
    jpatchline_notifychanged(x);
}

// ---- straight ends -----------------------------------------------------------------------------------

void jpatchline_straightenends(t_jpatchline *x)
{
    // Fewer than two bend points leave the cord and both straight flags untouched.
    long n = count_of(x);
    if (n < 2)
        return;
    t_pt *pts = points_of(x);
    t_pt s = start_point(x), e = end_point(x);
    // A level first segment has its first point moved to the start's x.
    if (pts[0].y == pts[1].y)
        pts[0].x = s.x;
    // The point tested against the start's column is pts[0] with a source box, and otherwise
    // pts[1], since pts[0] then stands in for the start itself.
    double c = x->box1 ? pts[0].x : pts[1].x;
    // Inside the window the straight-start flag is set and the point is moved onto the start's x;
    // outside it the flag is cleared. With start x 100, c 104 sets the flag and c 107 clears it.
    if (in_window(c, s.x)) {
        x->straightstart = 1;
        pts[0].x = s.x;
    } else {
        x->straightstart = 0;
    }
    // The end is handled the same way, on the last two points and the end's x.
    if (pts[n - 2].y == pts[n - 1].y)
        pts[n - 1].x = e.x;
    c = x->box2 ? pts[n - 1].x : pts[n - 2].x;
    if (in_window(c, e.x)) {
        x->straightend = 1;
        pts[n - 1].x = e.x;
    } else {
        x->straightend = 0;
    }
    // Applies the flags just set, again without notifying.
    jpatchline_dostraighten(x, 0);
}

void jpatchline_dostraighten(t_jpatchline *x, long notify)
{
    // Re-aligns the points that carry the straight-start and straight-end flags with the current
    // port positions. Listeners are told only when notify is set and at least one flag was
    // applied.
    long n = count_of(x);
    if (n < 2)
        return;
    t_pt *pts = points_of(x);
    bool set = false;
    if (x->straightstart) {
        t_pt s = start_point(x);
        (x->box1 ? pts[0] : pts[1]).x = s.x;
        set = true;
    }
    if (x->straightend) {
        t_pt e = end_point(x);
        (x->box2 ? pts[n - 1] : pts[n - 2]).x = e.x;
        set = true;
    }
    if (notify && set)
        jpatchline_notifychanged(x);
}

long jpatchline_straighten(t_jpatchline *x, t_symbol *, long argc, t_atom *argv)
{
    // Notifies unless a first argument is given and it is 0.
    long notify = !(argc > 0 && argv && atom_getlong(argv) == 0);
    jpatchline_dostraighten(x, notify);
    return 0;
}

// ---- moving ------------------------------------------------------------------------------------------

long jpatchline_offsetmidpoints(t_jpatchline *x, double dx, double dy)
{
    // Moves every bend point by (dx, dy), then puts the flagged straight points back on the port
    // columns. It notifies even when there are no points.
    if (!x)
        return 0;
    long n = count_of(x);
    t_pt *pts = n ? points_of(x) : nullptr;
    for (long i = 0; i < n; i++) {
        pts[i].x += dx;
        pts[i].y += dy;
    }
    jpatchline_dostraighten(x, 0);
    jpatchline_notifychanged(x);
    return 0;
}

long jpatchline_movesegment(t_jpatchline *x, t_symbol *, long argc, t_atom *argv)
{
    // The arguments are the index c of the segment's later point, dx, dy and an optional non-zero
    // free flag. The segment runs from point c-1 to point c, so c must be 1..n-1; otherwise the
    // answer is -1.
    if (!x || argc < 3 || !argv)
        return -1;
    long c = static_cast<long>(atom_getlong(argv));
    double dx = atom_getfloat(argv + 1), dy = atom_getfloat(argv + 2);
    bool free = argc > 3 && atom_getlong(argv + 3) != 0;
    long n = count_of(x);
    if (c < 1 || c >= n)
        return -1;
    t_pt *pts = points_of(x);
    // Unless free, the segment's direction limits the move. Points (50, 10) and (50, 80) moved by
    // (5, 7) go to (55, 10) and (55, 80); a diagonal segment takes both offsets.
    if (!free) {
        if (pts[c - 1].x == pts[c].x)
            dy = 0.; // a vertical segment moves sideways only
        else if (pts[c - 1].y == pts[c].y)
            dx = 0.; // a horizontal one up and down only
    }
    // Both end points of the segment move, so the neighbouring segments stretch to follow.
    for (long i : {c - 1, c}) {
        pts[i].x += dx;
        pts[i].y += dy;
    }
    jpatchline_notifychanged(x);
    return 0;
}
