// Segment intersection in single precision and lists of integer rectangles.
#include <gtest/gtest.h>

#include "core/graphics/jgraphics_geometry.h"

namespace {

// Each case gives two segments as x1 y1 x2 y2. Touching at either end counts as a crossing, while
// lines that are parallel or collinear never cross, even when they share a point or overlap.
TEST(SegmentIntersection, Table)
{
    struct Case {
        float a[4], b[4];
        long crosses;
        const char *what;
    } cases[] = {
        {{0, 0, 10, 10}, {0, 10, 10, 0}, 1, "an X crosses in the middle"},
        {{0, 0, 10, 0}, {10, 0, 20, 5}, 1, "the first's end is the other's start"},
        {{0, 0, 10, 0}, {20, 5, 10, 0}, 1, "the first's end is the other's end: the parameters reach 1"},
        {{10, 0, 0, 0}, {10, 0, 20, 0}, 0, "shared start on one line: parallel, never crosses"},
        {{0, 0, 10, 0}, {0, 1, 10, 1}, 0, "parallel"},
        {{0, 0, 10, 0}, {5, 0, 15, 0}, 0, "overlapping on one line"},
        {{0, 0, 10, 0}, {11, -5, 11, 5}, 0, "beyond the first's end"},
        {{0, 0, 10, 0}, {5, 1, 5, 5}, 0, "beyond the second's start"},
        {{0, 0, 10, 0}, {5, 0, 5, 5}, 1, "touching at a parameter of 0"},
    };
    for (const Case &k : cases) {
        float ix = -1, iy = -1;
        EXPECT_EQ(jgraphics_lines_intersect(k.a[0], k.a[1], k.a[2], k.a[3], k.b[0], k.b[1], k.b[2], k.b[3], &ix, &iy),
                  k.crosses)
            << k.what;
    }
    // The diagonals of the square from (0,0) to (10,10) meet halfway along both, at (5,5).
    float ix = 0, iy = 0;
    ASSERT_EQ(jgraphics_lines_intersect(0, 0, 10, 10, 0, 10, 10, 0, &ix, &iy), 1);
    EXPECT_FLOAT_EQ(ix, 5.f);
    EXPECT_FLOAT_EQ(iy, 5.f);
    // Null output pointers are accepted, and the answer is still 1.
    EXPECT_EQ(jgraphics_lines_intersect(0, 0, 10, 10, 0, 10, 10, 0, nullptr, nullptr), 1);
}

TEST(RectangleList, AddsUnmergedAndAnswersWhetherAnyMeets)
{
    t_jrectlist l;
    jrectlist_init(&l);
    // `empty` has width 0, so it is not stored. That is why only two rectangles are counted after
    // three adds.
    t_jrect_int a = {0, 0, 10, 10}, b = {5, 5, 10, 10}, empty = {50, 50, 0, 10};
    EXPECT_EQ(jrectlist_add(&l, &a), 0);
    EXPECT_EQ(jrectlist_add(&l, &b), 0);
    EXPECT_EQ(jrectlist_add(&l, &empty), 0);
    EXPECT_EQ(l.count, 2) << "overlapping rectangles are kept apart, empty ones left out";
    struct Case {
        t_jrect_int r;
        long meets;
        const char *what;
    } cases[] = {
        {{2, 2, 1, 1}, 1, "inside the first"},
        {{14, 14, 3, 3}, 1, "only the second"},
        {{10, 0, 3, 3}, 0, "touching the first's right edge"},
        {{15, 15, 3, 3}, 0, "touching the second's corner"},
        {{-3, -3, 3, 3}, 0, "touching the first's top-left corner"},
        {{2, 2, 0, 5}, 0, "an empty rectangle meets nothing"},
        {{50, 50, 2, 20}, 0, "where the empty one would have been"},
    };
    for (const Case &k : cases)
        EXPECT_EQ(jrectlist_intersects(&l, &k.r), k.meets) << k.what;
    // Adds 100 unit squares in a row at x 100 to 199, y 100. This pushes the list well past eight
    // rectangles and makes it grow.
    for (int i = 0; i < 100; i++) {
        t_jrect_int r = {100 + i, 100, 1, 1};
        ASSERT_EQ(jrectlist_add(&l, &r), 0);
    }
    EXPECT_EQ(l.count, 102);
    t_jrect_int far = {199, 100, 1, 1};
    EXPECT_EQ(jrectlist_intersects(&l, &far), 1) << "the list grew keeping every rectangle";
    // Past eight rectangles the queries go through the copy sorted by left edge; a wide
    // rectangle far to the left must still be found.
    t_jrect_int wide = {-1000, 500, 2000, 5};
    // The wide rectangle spans x -1000 to 1000 and y 500 to 505. So (900,503) is inside,
    // (1000,503) only touches its right edge, and a rectangle from -1500 with width 501 reaches
    // -999, one unit into it.
    ASSERT_EQ(jrectlist_add(&l, &wide), 0);
    const Case more[] = {{{199, 100, 1, 1}, 1, "the last of the row"}, {{200, 100, 5, 5}, 0, "just past it"},
                        {{150, 101, 60, 10}, 0, "below the row"}, {{99, 99, 2, 2}, 1, "the row's first"},
                        {{900, 503, 5, 5}, 1, "the wide one, far from its left edge"}, {{1000, 503, 5, 5}, 0, "past its right edge"},
                        {{-1500, 500, 501, 1}, 1, "reaching its left edge"}, {{12, 12, 1, 1}, 1, "the second"},
                        {{16, 0, 80, 4}, 0, "right of the first, above the second"}};
    // Checks each query against a linear scan of every stored rectangle, so the sorted path must
    // agree with the plain pairwise test.
    for (const Case &k : more) {
        long slow = 0;
        for (long i = 0; i < l.count; i++)
            slow |= jrect_int_intersects(l.rects + i, &k.r);
        EXPECT_EQ(slow, k.meets) << k.what;
        EXPECT_EQ(jrectlist_intersects(&l, &k.r), k.meets) << k.what;
    }
    // The wide rectangle, added last, is still last: the stored array keeps insertion order apart
    // from any sorted copy.
    EXPECT_EQ(l.rects[l.count - 1].x, -1000) << "kept in the order added";
    jrectlist_clear(&l);
    EXPECT_EQ(l.count, 0);
    // A cleared list meets nothing, and adding to a null list fails with -1.
    EXPECT_EQ(jrectlist_intersects(&l, &a), 0);
    EXPECT_EQ(jrectlist_add(nullptr, &a), -1);
}

} // namespace
