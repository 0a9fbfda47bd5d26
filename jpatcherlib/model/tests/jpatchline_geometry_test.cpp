// Where a cord runs: end points on the boxes, bend points and their snapping, straight ends, and
// the edits of bend points.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/kernel/atom.h"
#include "core/kernel/attr.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/linklist.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "jpatcherlib/model/jpatcher.h"
#include "jpatcherlib/model/jpatchline.h"
#include "tests/support/model/cord_test_classes.h"
#include "tests/support/model/patcher_test_boot.h"
#include "tests/support/model/patcher_test_classes.h"

namespace {

// Source box at (100, 100), destination at (100, 300), both 60 x 20 with one inlet and outlet:
// the start point is (109.5, 119), the end point (109.5, 300).
const char *kPatch = R"({"patcher":{"boxes":[
  {"box":{"noxclass":"testcordbox","id":"obj-1","patching_rect":[100,100,60,20]}},
  {"box":{"noxclass":"testcordbox","id":"obj-2","patching_rect":[100,300,60,20]}}],
 "lines":[{"patchline":{"source":["obj-1",0],"destination":["obj-2",0]}}]}})";
constexpr double SX = 109.5, SY = 119, EX = 109.5, EY = 300;

class GeometryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // These setup calls run before every test, so each test gets a fresh patcher built from
        // kPatch whose single cord is held in c.
        nox_test_boot_patcher();
        nox_test_cord_classes_init();
        p = nox_test_patcher_fromjson(kPatch);
        ASSERT_TRUE(p);
        c = reinterpret_cast<t_jpatchline *>(jpatcher_getfirstline(p));
        ASSERT_TRUE(c);
    }
    void TearDown() override { object_free(p); }
    // Flattens the stored bend points into x, y, x, y order straight from trail, so the checks see
    // the values exactly as kept after any snapping or straightening.
    std::vector<double> points()
    {
        std::vector<double> v;
        for (long i = 0; i < jpatchline_nummidpoints(c); i++) {
            v.push_back(c->trail->points[i].x);
            v.push_back(c->trail->points[i].y);
        }
        return v;
    }
    // Goes through the "midpoints" attribute rather than writing trail directly, so the setter's
    // straight-end and block-growing logic runs; an empty vector clears every bend point.
    void set_points(const std::vector<double> &v)
    {
        std::vector<t_atom> a(v.size());
        for (size_t i = 0; i < v.size(); i++)
            atom_setfloat(&a[i], v[i]);
        // The atom count is twice the number of points, since each point takes an x and a y atom.
        object_attr_setvalueof(c, gensym("midpoints"), static_cast<long>(a.size()), a.data());
    }
    t_jpatcher *p = nullptr;
    t_jpatchline *c = nullptr;
};

TEST_F(GeometryTest, EndPoints)
{
    double x, y;
    // A return of 0 means the point was found; x and y are then the outlet point of the source
    // box.
    EXPECT_EQ(jpatchline_getstartpoint(c, &x, &y), 0);
    EXPECT_EQ(x, SX);
    EXPECT_EQ(y, SY);
    EXPECT_EQ(jpatchline_getendpoint(c, &x, &y), 0);
    EXPECT_EQ(x, EX);
    EXPECT_EQ(y, EY);
    long ac = 0;
    t_atom *av = nullptr;
    // With no bend points, allpoints holds only the start and end points, so 4 atoms: SX, SY, EX,
    // EY.
    ASSERT_EQ(object_attr_getvalueof(c, gensym("allpoints"), &ac, &av), NOX_ERR_NONE);
    ASSERT_EQ(ac, 4);
    EXPECT_EQ(atom_getfloat(av + 3), EY);
    // The caller owns the returned atom array and frees it here.
    sysmem_freeptr(av);
}

TEST_F(GeometryTest, SnappingABendPoint)
{
    struct Case {
        std::vector<double> before; // bend points set first (straightthresh 0, no snapping)
        double thresh;
        long index;
        double x, y;
        std::vector<double> after;
        const char *why;
    } cases[] = {
        {{200, 200}, 6, 0, SX + 20, SY + 3, {SX + 20, SY + 3}, "first point 3 below and 20 right: never level with the outlet"},
        {{200, 200}, 6, 0, SX + 4, SY + 20, {SX, SY + 20}, "first point 20 below and 4 right: x snaps to the outlet"},
        {{200, 200, 300, 250}, 6, 1, 230, 203, {200, 200, 230, 200}, "a later point snaps level with the one before"},
        {{200, 200, 300, 250}, 6, 1, 205, 260, {200, 200, 200, 260}, "or below it"},
        {{200, 200, 300, 250}, 6, 1, 230, 207, {200, 200, 230, 207}, "beyond the threshold nothing snaps"},
        {{200, 200, 300, 250}, 0, 1, 203, 300, {200, 200, 203, 300}, "threshold 0: no snapping"},
        {{200, 200, 300, 250, 400, 400}, 6, 99, 500, 500, {200, 200, 300, 250, 500, 500}, "an index past the end moves the last"},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.why);
        // The before points are set with snapping off so they are stored as written; only the one
        // move under test sees the threshold.
        c->straightthresh = 0;
        set_points(k.before);
        c->straightthresh = k.thresh;
        // In the "or below it" case, x 205 lies 5 from the previous point's x of 200, which is
        // within 6, so x becomes 200 while y 260 stays.
        EXPECT_EQ(jpatchline_setmidpoint(c, k.index, k.x, k.y), 0);
        EXPECT_EQ(points(), k.after);
    }
    set_points({});
    // With no bend points there is nothing to move, and setmidpoint reports -1.
    EXPECT_EQ(jpatchline_setmidpoint(c, 0, 1, 1), -1);
}

TEST_F(GeometryTest, StraightEnds)
{
    struct Case {
        std::vector<double> set;
        char start, end;
        std::vector<double> after;
        const char *why;
    } cases[] = {
        {{SX + 5, 150, 300, 200}, 1, 0, {SX, 150, 300, 200}, "first point 5 beside the outlet: kept vertical"},
        {{SX + 6, 150, 300, 200}, 0, 0, {SX + 6, 150, 300, 200}, "6 beside: the window is open"},
        {{300, 150, EX - 5, 250}, 0, 1, {300, 150, EX, 250}, "last point 5 beside the inlet"},
        {{300, 150, 400, 150}, 1, 1, {SX, 150, EX, 150}, "a level segment at an end is put above that end"},
        {{300, 150}, 0, 0, {300, 150}, "one point: nothing to straighten"},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.why);
        // In the first case, the first point at SX + 5 = 114.5 comes out at 109.5, and
        // straightstart is switched on by the setter itself.
        c->straightthresh = 0; // snapping off: only the straight ends act
        // Both flags are cleared each round because set_points may switch them on, and they would
        // otherwise carry into the next case.
        c->straightstart = c->straightend = 0;
        set_points(k.set);
        EXPECT_EQ(c->straightstart, k.start);
        EXPECT_EQ(c->straightend, k.end);
        EXPECT_EQ(points(), k.after);
    }
}

// A new cord's bend-point block (capacity 10) lies in the cord's own block; each way of
// replacing it by a larger one (asking for more room, setting more points, inserting into a full
// block) keeps the points, and the cord frees whichever block it has (with the small-block heap
// off, a memory checker sees a free of the block inside the cord).
TEST_F(GeometryTest, BendPointBlockReplacedEachWayKeepsItsPointsAndIsFreedWithTheCord)
{
    // These are four points whose segments alternate between vertical and level.
    const std::vector<double> four = {200, 150, 200, 250, 300, 250, 300, 350};
    enum Way { Alloc, Set, Insert };
    for (Way way : {Alloc, Set, Insert}) {
        // The small-block heap is bypassed for each round and turned back on at the end, after
        // this round's patcher is freed.
        SCOPED_TRACE(way);
        sysmem_smallheap_bypass(1);
        t_jpatcher *q = nox_test_patcher_fromjson(kPatch);
        ASSERT_TRUE(q);
        auto *d = reinterpret_cast<t_jpatchline *>(jpatcher_getfirstline(q));
        ASSERT_TRUE(d && d->trail);
        EXPECT_EQ(d->trail->capacity, 10);
        EXPECT_EQ(d->trail->count, 0);
        // Asking for 5 when the capacity is already 10 leaves the block as it is and still returns
        // 0.
        EXPECT_EQ(jpatchline_alloctrail(d, 5), 0); // big enough: unchanged
        EXPECT_EQ(d->trail->capacity, 10);
        // The helpers work on c, so the swap points them at this round's cord; swapping back at
        // the end lets TearDown free the fixture's own cord.
        std::swap(c, d);
        c->straightthresh = 0; // no snapping, no straight ends: the points stay as set
        c->straightstart = c->straightend = 0;
        set_points(four);
        switch (way) {
        case Alloc:
            // Growing through alloctrail gives an empty block, so the four points are set again
            // before the final check.
            EXPECT_EQ(jpatchline_alloctrail(c, 40), 0); // a new, empty block
            EXPECT_EQ(c->trail->capacity, 40);
            EXPECT_EQ(jpatchline_nummidpoints(c), 0);
            set_points(four);
            break;
        case Set: {
            std::vector<double> many;
            for (int i = 0; i < 12; i++) {
                many.push_back(200);
                many.push_back(150 + 10 * i);
            }
            set_points(many);
            // Setting 12 points grows the capacity to exactly 12.
            EXPECT_EQ(c->trail->capacity, 12);
            set_points(four);
            break;
        }
        case Insert:
            // The four points already set plus six appended make ten, which fills the capacity of
            // 10.
            for (int i = 0; i < 6; i++) // up to ten points
                ASSERT_EQ(jpatchline_insertsegment(c, -1, 300, 260 + 10 * i), 0);
            EXPECT_EQ(c->trail->capacity, 10);
            ASSERT_EQ(jpatchline_insertsegment(c, -1, 300, 400), 0); // the eleventh point
            // One more point grows the capacity from 10 to 30, an increase of 20.
            EXPECT_EQ(c->trail->capacity, 30);
            EXPECT_EQ(jpatchline_nummidpoints(c), 11);
            set_points(four);
            break;
        }
        // Each way ends by setting the same four points, so this check shows the replacement block
        // holds them.
        EXPECT_EQ(points(), four);
        std::swap(c, d);
        // Freeing the patcher takes d's cord with it, together with whichever block that cord now
        // has.
        object_free(q);
        sysmem_smallheap_bypass(0);
    }
}

TEST_F(GeometryTest, EditingBendPoints)
{
    c->straightthresh = 0;
    // An index of -1 appends, so the points are (200 + i, 200 + 10i) for i from 0 to 9.
    for (int i = 0; i < 10; i++)
        ASSERT_EQ(jpatchline_insertsegment(c, -1, 200. + i, 200. + 10 * i), 0);
    EXPECT_EQ(c->trail->capacity, 10);
    EXPECT_EQ(jpatchline_insertsegment(c, 0, 150, 150), 0); // the eleventh grows the block by 20
    EXPECT_EQ(c->trail->capacity, 30);
    EXPECT_EQ(jpatchline_nummidpoints(c), 11);
    EXPECT_EQ(points()[0], 150);
    // Inserting at index 0 shifts the earlier first point (200, 200) to index 1, which is entries
    // 2 and 3 of the flat list.
    EXPECT_EQ(points()[2], 200);
    EXPECT_EQ(jpatchline_removesegment(c, 0), 0);
    // From 11 points, removing the front point and then the last, (209, 290), leaves 9 points,
    // ending at (208, 280).
    EXPECT_EQ(jpatchline_removesegment(c, 99), 0); // past the end: the last
    EXPECT_EQ(jpatchline_nummidpoints(c), 9);
    EXPECT_EQ(points().back(), 280);

    // Moving a segment: vertical ones move sideways only, level ones up and down only, unless freed.
    struct Case {
        // Segment k runs from bend point k-1 to bend point k. Segment 0 starts at the outlet and
        // segment n ends at the inlet, so only segments 1 to n-1 can be moved.
        std::vector<double> set;
        std::vector<t_atom_long> seg;
        double dx, dy;
        long result;
        std::vector<double> after;
        const char *why;
    } cases[] = {
        {{200, 150, 200, 250, 300, 250, 300, 350}, {1}, 5, 7, 0, {205, 150, 205, 250, 300, 250, 300, 350}, "vertical: sideways"},
        {{200, 150, 200, 250, 300, 250, 300, 350}, {1, 1}, 5, 7, 0, {205, 157, 205, 257, 300, 250, 300, 350}, "freed"},
        {{200, 150, 200, 250, 300, 250, 300, 350}, {2}, 5, 7, 0, {200, 150, 200, 257, 300, 257, 300, 350}, "level: up and down"},
        {{200, 150, 200, 250, 300, 250, 300, 350}, {0}, 5, 7, -1, {200, 150, 200, 250, 300, 250, 300, 350}, "segment 0 is not between bend points"},
        {{200, 150, 200, 250, 300, 250, 300, 350}, {4}, 5, 7, -1, {200, 150, 200, 250, 300, 250, 300, 350}, "segment n neither"},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.why);
        set_points(k.set);
        std::vector<t_atom> a(4);
        atom_setlong(&a[0], k.seg[0]);
        atom_setfloat(&a[1], k.dx);
        atom_setfloat(&a[2], k.dy);
        if (k.seg.size() > 1)
            atom_setlong(&a[3], k.seg[1]);
        // A fourth atom, when present, is the free flag. The object argument is passed as null.
        EXPECT_EQ(jpatchline_movesegment(c, nullptr, k.seg.size() > 1 ? 4 : 3, a.data()), k.result);
        EXPECT_EQ(points(), k.after);
    }
    // Fewer than three atoms is refused with -1.
    EXPECT_EQ(jpatchline_movesegment(c, nullptr, 2, nullptr), -1);

    set_points({200, 150, 300, 250});
    // Every bend point is shifted by the same offset: (200, 150) becomes (210, 140).
    EXPECT_EQ(jpatchline_offsetmidpoints(c, 10, -10), 0);
    EXPECT_EQ(points(), (std::vector<double>{210, 140, 310, 240}));
    set_points({});
    EXPECT_EQ(jpatchline_nummidpoints(c), 0);
}

TEST_F(GeometryTest, BendPointsReadDuringAPasteMoveWithIt)
{
    const char *clip = R"({"patcher":{"boxes":[
      {"box":{"noxclass":"testcordbox","id":"obj-1","patching_rect":[100,100,60,20]}},
      {"box":{"noxclass":"testcordbox","id":"obj-2","patching_rect":[100,300,60,20]}}],
     "lines":[{"patchline":{"source":["obj-1",0],"destination":["obj-2",0],"midpoints":[300.0,200.0,400.0,250.0]}}]}})";
    t_jpatcher *src = nox_test_patcher_fromjson(clip);
    ASSERT_TRUE(src);
    t_dictionary *d = dictionary_new();
    jpatcher_appendtodictionary(src, d);
    t_jpatcher *q = nox_test_patcher_new();
    q->p_pasteoffset[0] = 10;
    q->p_pasteoffset[1] = 20;
    // Pasting adds p_pasteoffset to the bend points read from the dictionary, so (300, 200)
    // becomes (310, 220).
    jpatcher_pastefromdictionary(q, d);
    // The paste offset is reset once the paste is done.
    q->p_pasteoffset[0] = q->p_pasteoffset[1] = 0;
    auto *l = reinterpret_cast<t_jpatchline *>(jpatcher_getfirstline(q));
    ASSERT_TRUE(l);
    ASSERT_EQ(jpatchline_nummidpoints(l), 2);
    EXPECT_EQ(l->trail->points[0].x, 310);
    EXPECT_EQ(l->trail->points[0].y, 220);
    EXPECT_EQ(l->trail->points[1].x, 410);
    EXPECT_EQ(l->trail->points[1].y, 270);
    // The pasted patcher, the source patcher and the dictionary are each freed on their own.
    object_free(q);
    object_free(src);
    object_free(d);
}

} // namespace
