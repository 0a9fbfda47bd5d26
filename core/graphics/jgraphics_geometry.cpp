// Segment intersection and integer rectangle lists (see jgraphics_geometry.h).
#include "core/graphics/jgraphics_geometry.h"

#include <algorithm>
#include <cstring>

#include "core/kernel/sysmem.h"

// Example: (0,0)-(2,2) against (0,2)-(2,0) gives divisor 2*-2 - 2*2 = -8, ex 0, ey -2, t1 = (2*-2
// - 0)/-8 = 0.5 and t2 = (2*-2 - 0)/-8 = 0.5, so the crossing is (1,1).
long jgraphics_lines_intersect(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                               float *ix, float *iy)
{
    // This runs before the parallel test, so two collinear segments joined end to start still
    // cross at the join. Other shared endpoints go through the general test.
    if (x2 == x3 && y2 == y3) {
        if (ix)
            *ix = x2;
        if (iy)
            *iy = y2;
        return 1;
    }
    const float dx1 = x2 - x1, dy1 = y2 - y1, dx2 = x4 - x3, dy2 = y4 - y3;
    const float divisor = dx1 * dy2 - dx2 * dy1;
    if (divisor == 0.f)
        return 0; // parallel, or on one line
    const float ex = x1 - x3, ey = y1 - y3;
    const float t1 = (dx2 * ey - dy2 * ex) / divisor; // along the first segment
    const float t2 = (dx1 * ey - dy1 * ex) / divisor; // along the second
    // Written as a negation so that a NaN parameter also counts as no crossing.
    if (!(t1 >= 0.f && t1 <= 1.f && t2 >= 0.f && t2 <= 1.f))
        return 0;
    if (ix)
        *ix = x1 + dx1 * t1;
    if (iy)
        *iy = y1 + dy1 * t1;
    return 1;
}

void jrectlist_init(t_jrectlist *list)
{
    // Zeroes every field and frees nothing. jrectlist_clear frees first and then calls this.
    if (list)
        std::memset(list, 0, sizeof(*list));
}

namespace {

// Every change must call this, because make_index rebuilds the sorted copy only when byx is null.
void drop_index(t_jrectlist *list)
{
    if (list->byx)
        sysmem_freeptr(list->byx);
    list->byx = nullptr;
}

// The copy sorted by left edge; false when memory runs out (the caller then scans the list).
bool make_index(t_jrectlist *list)
{
    // An existing copy is taken as current; only drop_index makes it stale.
    if (list->byx)
        return true;
    auto *b = static_cast<t_jrect_int *>(sysmem_newptr(static_cast<t_ptr_size>(sizeof(t_jrect_int) * list->count)));
    if (!b)
        return false;
    std::memcpy(b, list->rects, sizeof(t_jrect_int) * static_cast<size_t>(list->count));
    // Sorted by x alone; rectangles with equal left edges may end up in any order.
    std::sort(b, b + list->count, [](const t_jrect_int &a, const t_jrect_int &c) { return a.x < c.x; });
    list->byx = b;
    return true;
}

} // namespace

void jrectlist_clear(t_jrectlist *list)
{
    if (!list)
        return;
    drop_index(list);
    if (list->rects)
        sysmem_freeptr(list->rects);
    jrectlist_init(list);
}

long jrectlist_add(t_jrectlist *list, const t_jrect_int *r)
{
    if (!list || !r)
        return -1;
    // An empty rectangle answers 0, like a stored one, but nothing is stored.
    if (r->width <= 0 || r->height <= 0)
        return 0;
    if (list->count >= list->capacity) {
        // Capacity doubles, starting at 16: 16, 32, 64 and so on. If allocation fails, the old
        // array stays as it was.
        long cap = list->capacity ? list->capacity * 2 : 16;
        auto *n = static_cast<t_jrect_int *>(sysmem_newptr(static_cast<t_ptr_size>(sizeof(t_jrect_int) * cap)));
        if (!n)
            return -4;
        if (list->count)
            std::memcpy(n, list->rects, sizeof(t_jrect_int) * static_cast<size_t>(list->count));
        if (list->rects)
            sysmem_freeptr(list->rects);
        list->rects = n;
        list->capacity = cap;
    }
    // Dropped after any growth and before the store, so a failed growth leaves the index valid.
    drop_index(list);
    list->rects[list->count++] = *r;
    // maxwidth only grows; it goes back to 0 only through clear.
    if (r->width > list->maxwidth)
        list->maxwidth = r->width;
    return 0;
}

long jrect_int_intersects(const t_jrect_int *a, const t_jrect_int *b)
{
    if (!a || !b || a->width <= 0 || a->height <= 0 || b->width <= 0 || b->height <= 0)
        return 0;
    // Compared as differences so that rectangles near the ends of the range do not overflow.
    const long long ax = a->x, ay = a->y, bx = b->x, by = b->y;
    // Widening ax first makes ax + a->width a long long sum. Example: (0,0,10,10) against
    // (10,0,5,5) gives 10 < 10 false, so touching edges answer 0.
    return ax < bx + b->width && bx < ax + a->width && ay < by + b->height && by < ay + a->height;
}

long jrectlist_intersects(const t_jrectlist *list, const t_jrect_int *r)
{
    if (!list || !r || list->count == 0 || r->width <= 0 || r->height <= 0)
        return 0;
    // A query on a const list may still allocate the sorted copy and store it in byx.
    auto *l = const_cast<t_jrectlist *>(list); // the sorted copy is a cache
    // Lists of fewer than 8 rectangles, or a failed copy, fall back to checking every rectangle.
    if (list->count < 8 || !make_index(l)) {
        for (long i = 0; i < list->count; i++)
            if (jrect_int_intersects(list->rects + i, r))
                return 1;
        return 0;
    }
    // Only rectangles whose left edge lies in (r.x - maxwidth, r.x + r.width) can overlap r.
    const long long lo = static_cast<long long>(r->x) - list->maxwidth;
    const long long hi = static_cast<long long>(r->x) + r->width;
    const t_jrect_int *end = l->byx + list->count;
    const t_jrect_int *begin = l->byx;
    // Finds the first rectangle with x > lo. Since the copy is sorted, the loop stops at the first
    // x >= hi.
    const t_jrect_int *it = std::upper_bound(begin, end, lo, [](long long v, const t_jrect_int &a) { return v < a.x; });
    for (; it != end && it->x < hi; ++it)
        if (jrect_int_intersects(it, r))
            return 1;
    return 0;
}
