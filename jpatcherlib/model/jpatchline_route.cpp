// Which segment of a cord lies under a rectangle ("hittest"), and the two automatic layouts: the
// fixed "lineup" and "route", which finds a way around the patcher's boxes with an A* search on a
// grid of 3-pixel cells and turns the path's corners into bend points.
#include <cmath>
#include <cstdlib>
#include <vector>

#include "core/graphics/jgraphics_geometry.h"
#include "core/kernel/atom.h"
#include "core/kernel/linklist.h"
#include "core/kernel/object.h"
#include "core/kernel/sysmem.h"
#include "jpatcherlib/model/astar.h"
#include "jpatcherlib/model/jpatcher.h"
#include "jpatcherlib/model/jpatchline_draw.h"

namespace {

constexpr long kCell = 3;           // grid cell side, pixels
constexpr long kBudgetMs = 1500;    // time budget of one route search
constexpr long kMargin = 10;        // margin grown around each box
// Points farther out than this are not routed (their cells would not fit the search's keys).
constexpr double kCoordLimit = 1e9;

// What a cord holds while it routes: the boxes as hard obstacles and with their margins.
struct RouteData {
    t_jrectlist hard;
    t_jrectlist margin;
    long numboxes = 0;
    std::vector<t_jbox *> boxes;
    RouteData()
    {
        jrectlist_init(&hard);
        jrectlist_init(&margin);
    }
    ~RouteData()
    {
        jrectlist_clear(&hard);
        jrectlist_clear(&margin);
    }
};

long trunc_long(double v) { return static_cast<long>(v); }

bool routable(double v) { return std::isfinite(v) && std::fabs(v) < kCoordLimit; }

// Sets the bend points through the "midpoints" setter (snapping, straight ends, notification).
void set_points(t_jpatchline *x, const std::vector<t_pt> &pts)
{
    std::vector<t_atom> av(pts.size() * 2);
    for (size_t i = 0; i < pts.size(); i++) {
        atom_setfloat(&av[2 * i], pts[i].x);
        atom_setfloat(&av[2 * i + 1], pts[i].y);
    }
    jpatchline_settrail(x, static_cast<long>(av.size()), av.data());
}

void build_routedata(t_jpatchline *x, RouteData &rd)
{
    t_jpatcher *p = x->patcher;
    if (!p || !p->p_boxes)
        return;
    long n = static_cast<long>(linklist_getsize(p->p_boxes));
    rd.boxes.resize(static_cast<size_t>(n));
    n = static_cast<long>(linklist_makearray(p->p_boxes, reinterpret_cast<void **>(rd.boxes.data()), n));
    rd.boxes.resize(static_cast<size_t>(n));
    rd.numboxes = n;
    for (t_jbox *b : rd.boxes) {
        if (!b)
            continue;
        const t_rect &r = b->b_patching_rect;
        // A box that holds an end's box wholly (a panel behind it) is no obstacle.
        if (b != x->box1 && x->box1 && jgraphics_rectcontainsrect(&r, &x->box1->b_patching_rect))
            continue;
        if (b != x->box2 && x->box2 && jgraphics_rectcontainsrect(&r, &x->box2->b_patching_rect))
            continue;
        if (!routable(r.x) || !routable(r.y) || !routable(r.width) || !routable(r.height))
            continue;
        t_jrect_int h = {trunc_long(r.x), trunc_long(r.y), trunc_long(r.width), trunc_long(r.height)};
        jrectlist_add(&rd.hard, &h);
        t_jrect_int m = {h.x - kMargin, h.y - kMargin, h.width + 2 * kMargin, h.height + 2 * kMargin};
        if (m.width < 0)
            m.width = 0;
        if (m.height < 0)
            m.height = 0;
        jrectlist_add(&rd.margin, &m);
    }
}

} // namespace

// ---- hit testing -------------------------------------------------------------------------------------

long jpatchline_lineintersectsrect(const t_pt *a, const t_pt *b, const t_rect *r)
{
    if (!a || !b || !r)
        return 0;
    const double left = r->x, top = r->y, right = r->x + r->width, bottom = r->y + r->height;
    if ((a->x < left && b->x < left) || (a->y < top && b->y < top) || (a->x > right && b->x > right) ||
        (a->y > bottom && b->y > bottom))
        return 0;
    const float ax = static_cast<float>(a->x), ay = static_cast<float>(a->y);
    const float bx = static_cast<float>(b->x), by = static_cast<float>(b->y);
    const float l = static_cast<float>(left), t = static_cast<float>(top);
    const float rr = static_cast<float>(right), bb = static_cast<float>(bottom);
    // Left, top, bottom and right edges, in that order.
    const float edges[4][4] = {{l, t, l, bb}, {l, t, rr, t}, {l, bb, rr, bb}, {rr, t, rr, bb}};
    for (const auto &e : edges)
        if (jgraphics_lines_intersect(ax, ay, bx, by, e[0], e[1], e[2], e[3], nullptr, nullptr))
            return 1;
    return 0;
}

long jpatchline_hittest(t_jpatchline *x, long argc, t_atom *argv, t_atom *result)
{
    if (!x || argc < 4 || !argv)
        return -1;
    t_rect r = {atom_getfloat(argv), atom_getfloat(argv + 1), atom_getfloat(argv + 2), atom_getfloat(argv + 3)};
    long hit = -1;
    long n = jpatchline_nummidpoints(x);
    // The midpoint count is the trail's: a cord with midpoints has a trail holding them.
    if (n > 0 && x->trail) {
        const t_pt *pts = x->trail->points;
        t_pt s = {0., 0.}, e = {0., 0.};
        jpatchline_getstartpoint(x, &s.x, &s.y);
        long last = n - 1;
        if (x->box2) {
            jpatchline_getendpoint(x, &e.x, &e.y);
            last = n;
        }
        for (long i = 0; i <= last && hit < 0; i++) {
            const t_pt &a = i == 0 ? s : pts[i - 1];
            const t_pt &b = i == n ? e : pts[i];
            if (jpatchline_lineintersectsrect(&a, &b, &r))
                hit = i;
        }
    } else if (jpatchline_pathhit(x, &r)) {
        hit = 0;
    }
    if (result)
        atom_setlong(result, hit);
    return 0;
}

// ---- layouts -------------------------------------------------------------------------------------------

long jpatchline_lineup(t_jpatchline *x)
{
    if (!x)
        return -1;
    double sx = 0., sy = 0., ex = 0., ey = 0.;
    jpatchline_getstartpoint(x, &sx, &sy);
    jpatchline_getendpoint(x, &ex, &ey);
    if (ey > sy) {
        double midy = (sy + ey) * 0.5;
        set_points(x, {{sx, midy}, {ex, midy}});
    } else {
        double midx = (sx + ex) * 0.5;
        set_points(x, {{sx, sy + 10.}, {midx, sy + 10.}, {midx, ey - 10.}, {ex, ey - 10.}});
    }
    return 0;
}

long jpatchline_movementcost(t_jpatchline *x, t_astar *search, t_astarnode *node, long cx, long cy, long direction)
{
    long base = astar_movementcost(search, node, cx, cy, direction);
    // Turning costs double; the start cell was reached by no move, so the first step turns.
    if (!node || !node->parent || node->direction != direction)
        base *= 2;
    auto *rd = x ? static_cast<RouteData *>(x->routedata) : nullptr;
    if (!rd)
        return base;
    t_jrect_int cell = {kCell * cx, kCell * cy, kCell, kCell};
    if (cell.x < 0 || cell.y < 0)
        return base * 10;
    if (jrectlist_intersects(&rd->hard, &cell))
        return base * 50;
    if (jrectlist_intersects(&rd->margin, &cell))
        return base * 2;
    return base;
}

long jpatchline_route(t_jpatchline *x)
{
    if (!x)
        return -1;
    double sx = 0., sy = 0., ex = 0., ey = 0.;
    jpatchline_getstartpoint(x, &sx, &sy);
    jpatchline_getendpoint(x, &ex, &ey);
    const long startx = trunc_long(sx) / kCell, goalx = trunc_long(ex) / kCell;
    // Ends the search cannot key (too far apart in x, or not numbers) get the fixed layout.
    if (!routable(sx) || !routable(sy) || !routable(ex) || !routable(ey) ||
        std::labs(goalx - startx) >= ASTAR_XRANGE) {
        jpatchline_lineup(x);
        return -1;
    }
    RouteData rd;
    build_routedata(x, rd);
    x->routedata = &rd;
    t_astar *search = astar_new(&x->ob, kBudgetMs);
    long err = -1;
    long count = 0;
    long *cells = nullptr;
    if (search) {
        search->orthogonal = 1;
        err = astar_process(search, startx, trunc_long(sy) / kCell + 1, goalx, trunc_long(ey) / kCell - 1);
        if (err == 0 && astar_getpath(search, &count, &cells) != 0)
            err = -1;
    }
    x->routedata = nullptr;
    if (search)
        object_free(search);
    if (err != 0 || count < 1) {
        if (cells)
            sysmem_freeptr(cells);
        jpatchline_lineup(x);
        return err != 0 ? err : -1;
    }
    // The start, every corner and the goal, in pixels.
    std::vector<t_pt> pts;
    auto at = [&](long i) { return t_pt{static_cast<double>(cells[2 * i] * kCell), static_cast<double>(cells[2 * i + 1] * kCell)}; };
    pts.push_back(at(0));
    for (long i = 1; i + 1 < count; i++) {
        long inx = cells[2 * i] - cells[2 * i - 2], iny = cells[2 * i + 1] - cells[2 * i - 1];
        long outx = cells[2 * i + 2] - cells[2 * i], outy = cells[2 * i + 3] - cells[2 * i + 1];
        if (inx != outx || iny != outy)
            pts.push_back(at(i));
    }
    pts.push_back(at(count - 1)); // a single cell is doubled
    sysmem_freeptr(cells);
    if (pts.size() == 2) {
        pts[1].y = pts[0].y;
    } else {
        if (pts[pts.size() - 1].x == pts[pts.size() - 2].x)
            pts.pop_back();
        if (pts.size() >= 2 && pts[0].x == pts[1].x)
            pts.erase(pts.begin());
    }
    pts.front().x = sx;
    pts.back().x = ex;
    set_points(x, pts);
    return 0;
}
