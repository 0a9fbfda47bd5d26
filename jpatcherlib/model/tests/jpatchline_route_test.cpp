// Which segment of a cord a rectangle meets, and the "lineup" and "route" layouts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/kernel/atom.h"
#include "core/kernel/attr.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "jpatcherlib/model/astar.h"
#include "jpatcherlib/model/jpatcher.h"
#include "jpatcherlib/model/jpatchline.h"
#include "jpatcherlib/model/jpatchline_draw.h"
#include "tests/support/model/cord_test_classes.h"
#include "tests/support/model/patcher_test_boot.h"
#include "tests/support/model/patcher_test_classes.h"

namespace {

// Two boxes 60 x 20 joined by one cord; the start point is 9.5 right of the source box's left
// edge and 1 above its bottom, the end point 9.5 right of the destination's left edge on its top.
std::string patch(double x1, double y1, double x2, double y2, const std::string &more = "")
{
    // The extra text is placed inside the boxes array, so a non-empty more must begin with a
    // comma; %g prints the coordinates without trailing zeros.
    char buf[1024];
    std::snprintf(buf, sizeof(buf), R"({"patcher":{"boxes":[
  {"box":{"noxclass":"testcordbox","id":"obj-1","patching_rect":[%g,%g,60,20]}},
  {"box":{"noxclass":"testcordbox","id":"obj-2","patching_rect":[%g,%g,60,20]}}%s],
 "lines":[{"patchline":{"source":["obj-1",0],"destination":["obj-2",0]}}]}})",
                  x1, y1, x2, y2, more.c_str());
    return buf;
}

// The search always reads time 0 from this clock, so no time ever appears to pass.
double stopped_clock() { return 0.; }

class RouteTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        nox_test_boot_patcher();
        nox_test_cord_classes_init();
        // The search's time budget never runs out here (a loaded machine or a sanitizer build
        // could spend it): only the test that is about the budget moves the clock.
        astar_setclock(stopped_clock);
    }
    void TearDown() override
    {
        // The default clock is restored before the patcher is freed, so the next test starts with
        // no clock override.
        astar_setclock(nullptr);
        if (p)
            object_free(p);
    }
    // Loading frees any earlier patcher, so one test can load several layouts in turn.
    void load(const std::string &json)
    {
        if (p)
            object_free(p);
        p = nox_test_patcher_fromjson(json.c_str());
        ASSERT_TRUE(p);
        c = reinterpret_cast<t_jpatchline *>(jpatcher_getfirstline(p));
        ASSERT_TRUE(c);
    }
    // The bend points come back flattened as x, y pairs in trail order.
    std::vector<double> points()
    {
        std::vector<double> v;
        for (long i = 0; i < jpatchline_nummidpoints(c); i++) {
            v.push_back(c->trail->points[i].x);
            v.push_back(c->trail->points[i].y);
        }
        return v;
    }
    void set_points(const std::vector<double> &v)
    {
        std::vector<t_atom> a(v.size());
        for (size_t i = 0; i < v.size(); i++)
            atom_setfloat(&a[i], v[i]);
        jpatchline_settrail(c, static_cast<long>(a.size()), a.data());
    }
    // The rectangle goes in as four floats. r is preset to a symbol so that a long in it proves
    // hittest wrote it; the method returns 0 and r holds the segment index, with -1 for none.
    long hit(double x, double y, double w, double h)
    {
        t_atom a[4], r;
        atom_setfloat(a, x);
        atom_setfloat(a + 1, y);
        atom_setfloat(a + 2, w);
        atom_setfloat(a + 3, h);
        atom_setsym(&r, gensym("unset"));
        EXPECT_EQ(reinterpret_cast<intptr_t>(object_method(c, gensym("hittest"), 4L, a, &r)), 0);
        return atom_getlong(&r);
    }
    // Every segment of the drawn cord, start to end.
    std::vector<std::pair<t_pt, t_pt>> segments()
    {
        std::vector<t_pt> all;
        t_pt s, e;
        jpatchline_getstartpoint(c, &s.x, &s.y);
        jpatchline_getendpoint(c, &e.x, &e.y);
        all.push_back(s);
        for (long i = 0; i < jpatchline_nummidpoints(c); i++)
            all.push_back(c->trail->points[i]);
        all.push_back(e);
        std::vector<std::pair<t_pt, t_pt>> out;
        for (size_t i = 1; i < all.size(); i++)
            out.emplace_back(all[i - 1], all[i]);
        return out;
    }
    t_jpatcher *p = nullptr;
    t_jpatchline *c = nullptr;
};

TEST_F(RouteTest, SegmentMeetsRectangle)
{
    // The rectangle spans x 100 to 150 and y 100 to 120. The cases show that a segment lying
    // wholly inside it does not count; only touching or crossing an edge does.
    const t_rect r = {100, 100, 50, 20};
    struct Case {
        t_pt a, b;
        long meets;
        const char *what;
    } cases[] = {
        {{90, 110}, {160, 110}, 1, "across, through left and right"},
        {{120, 90}, {120, 130}, 1, "down through top and bottom"},
        {{110, 105}, {140, 115}, 0, "wholly inside, touching no edge"},
        {{80, 90}, {95, 200}, 0, "both ends left of it"},
        {{90, 90}, {160, 95}, 0, "both ends above it"},
        {{90, 110}, {120, 110}, 1, "from outside to inside"},
        {{100, 100}, {100, 120}, 1, "along the left edge: parallel to it, but meeting the top edge at its start"},
        {{90, 90}, {100, 100}, 1, "ending on the corner the left edge starts at"},
    };
    for (const Case &k : cases)
        EXPECT_EQ(jpatchline_lineintersectsrect(&k.a, &k.b, &r), k.meets) << k.what;
}

TEST_F(RouteTest, HitTestFindsTheSegment)
{
    load(patch(100, 100, 100, 300)); // S (109.5, 119), E (109.5, 300)
    // The bends turn the straight drop into a detour out to x 200 and back.
    set_points({200, 150, 200, 250});
    ASSERT_EQ(points(), (std::vector<double>{200, 150, 200, 250}));
    struct Case {
        double x, y;
        long segment;
        const char *what;
    } cases[] = {
        {154, 133, 0, "on the way from the outlet to the first bend"},
        {200, 200, 1, "between the bend points"},
        {154, 275, 2, "from the last bend to the inlet"},
        {300, 300, -1, "nowhere near"},
    };
    for (const Case &k : cases)
        EXPECT_EQ(hit(k.x - 1.5, k.y - 1.5, 3, 3), k.segment) << k.what;

    // Fewer than four atoms: -1, and the result is left alone.
    t_atom a[3], r;
    for (t_atom &x : a)
        atom_setfloat(&x, 200);
    atom_setsym(&r, gensym("unset"));
    // With only three atoms, hittest returns -1 and leaves r as it was.
    EXPECT_EQ(jpatchline_hittest(c, 3, a, &r), -1);
    EXPECT_EQ(atom_getsym(&r), gensym("unset"));

    // Without bend points the drawn path is tested; with no drawing layer there is none.
    set_points({});
    // With no bend points and no drawing layer there is no path to hit.
    EXPECT_EQ(hit(108, 200, 3, 3), -1);
}

TEST_F(RouteTest, Lineup)
{
    load(patch(100, 300, 300, 100)); // inlet above the outlet: S (109.5, 319), E (309.5, 100)
    EXPECT_EQ(reinterpret_cast<intptr_t>(object_method(c, gensym("lineup"))), 0);
    // With the inlet above the outlet, the cord drops 10 below the start (319 to 329), crosses at
    // the middle x, (109.5 + 309.5) / 2 = 209.5, then rises to 10 above the end (100 to 90).
    EXPECT_EQ(points(), (std::vector<double>{109.5, 329, 209.5, 329, 209.5, 90, 309.5, 90}));
    load(patch(100, 100, 300, 300)); // below: S (109.5, 119), E (309.5, 300)
    jpatchline_lineup(c);
    // With the inlet below the outlet, there are two bends at the middle height, (119 + 300) / 2 =
    // 209.5, under the start x and the end x.
    EXPECT_EQ(points(), (std::vector<double>{109.5, 209.5, 309.5, 209.5}));
}

TEST_F(RouteTest, RouteGoesAroundABoxBetween)
{
    // obj-3 covers x 60 to 160 and y 180 to 220, so it lies right across the straight drop at x
    // 109.5.
    load(patch(100, 100, 100, 300, R"(,{"box":{"noxclass":"testcordbox","id":"obj-3","patching_rect":[60,180,100,40]}})"));
    const t_rect between = {60, 180, 100, 40};
    EXPECT_EQ(reinterpret_cast<intptr_t>(object_method(c, gensym("route"))), 0);
    ASSERT_GE(jpatchline_nummidpoints(c), 2);
    for (const auto &seg : segments())
        EXPECT_FALSE(jpatchline_lineintersectsrect(&seg.first, &seg.second, &between))
            << "(" << seg.first.x << "," << seg.first.y << ")-(" << seg.second.x << "," << seg.second.y << ")";
    bool beside = false;
    for (long i = 0; i < jpatchline_nummidpoints(c); i++)
        beside |= c->trail->points[i].x < 60 || c->trail->points[i].x > 160;
    // At least one bend point must lie left or right of obj-3, outside x 60 to 160.
    EXPECT_TRUE(beside);
    // After routing, the cord holds no route data.
    EXPECT_EQ(c->routedata, nullptr);
}

TEST_F(RouteTest, RouteWithoutCornersDropsToTheStartCell)
{
    load(patch(100, 100, 100, 300)); // straight down: start cell (36, 40)
    EXPECT_EQ(jpatchline_route(c), 0);
    // route returns 0 but leaves two identical bend points, one below the start y of 119.
    EXPECT_EQ(points(), (std::vector<double>{109.5, 120, 109.5, 120}));
}

double s_calls = 0;
// The first reading is 0 and every later one is 1501, so the search sees its time as spent by its
// first check.
double jumping_clock() { return s_calls++ == 0 ? 0. : 1501.; }

TEST_F(RouteTest, RouteFallsBackToLineup)
{
    load(patch(100, 300, 300, 100));
    jpatchline_lineup(c);
    // The lineup result is kept and the bend points cleared, so any points after a failed route
    // can only come from the fallback.
    const std::vector<double> lined = points();
    set_points({});
    s_calls = 0;
    astar_setclock(jumping_clock); // the budget has run out at the first look
    EXPECT_EQ(jpatchline_route(c), -1);
    EXPECT_EQ(points(), lined);

    // Ends more than 65,536 cells apart: the search's keys cannot tell the cells apart.
    astar_setclock(stopped_clock);
    // The destination sits more than 3 x 65,536 to the right, which puts the ends far enough apart
    // for route to fail with -1.
    load(patch(100, 300, 3 * 65536 + 200, 100));
    jpatchline_lineup(c);
    const std::vector<double> far = points();
    set_points({});
    EXPECT_EQ(jpatchline_route(c), -1);
    EXPECT_EQ(points(), far);
}

TEST_F(RouteTest, StepCostWithoutRouteData)
{
    load(patch(100, 100, 100, 300));
    t_astar *s = astar_new(&c->ob, 1500);
    t_astarnode *start = astarnode_new(), *next = astarnode_new();
    next->parent = start;
    next->direction = 5;
    next->y = 1;
    // start has no parent, so its step counts as a turn and costs 20; from next, which holds
    // direction 5, moving on in direction 5 costs 10 and changing to direction 3 costs 20.
    EXPECT_EQ(jpatchline_movementcost(c, s, start, 0, 1, 5), 20) << "the first step always turns";
    EXPECT_EQ(jpatchline_movementcost(c, s, next, 0, 2, 5), 10) << "straight on";
    EXPECT_EQ(jpatchline_movementcost(c, s, next, 1, 1, 3), 20) << "a turn";
    // The nodes are freed before the search they were costed against.
    object_free(start);
    object_free(next);
    object_free(s);
}

} // namespace
