// Colour conversions and rectangle geometry of the graphics value records.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "core/graphics/jgraphics_types.h"
#include "core/kernel/atom.h"

// The fourth atom is 1.0, so alpha reads 1 with three atoms or four. `atomstojrgba` fills absent
// components with 0 and alpha with 1: zero atoms give opaque black, one atom gives red only.
TEST(GraphicsTypes, ColourFromAtoms)
{
    t_atom a[4];
    for (int i = 0; i < 4; i++)
        atom_setfloat(a + i, 0.25 * (i + 1));
    t_jrgba c = {9, 9, 9, 9};
    EXPECT_EQ(atoms_to_jrgba(2, a, &c), NOX_ERR_GENERIC);
    EXPECT_EQ(c.red, 9); // untouched with fewer than three
    EXPECT_EQ(atoms_to_jrgba(3, a, &c), NOX_ERR_NONE);
    EXPECT_EQ(c.alpha, 1.);
    EXPECT_EQ(atoms_to_jrgba(4, a, &c), NOX_ERR_NONE);
    EXPECT_EQ(c.alpha, 1.);
    EXPECT_EQ(c.blue, 0.75);
    atomstojrgba(0, nullptr, &c);
    EXPECT_TRUE(c.red == 0 && c.green == 0 && c.blue == 0 && c.alpha == 1);
    atomstojrgba(1, a, &c);
    EXPECT_TRUE(c.red == 0.25 && c.green == 0 && c.alpha == 1);
    t_atom out[4];
    t_jrgba d = {0.1, 0.2, 0.3, 0.4};
    // Writes four atoms, with alpha in the last one.
    jrgba_to_atoms(&d, out);
    EXPECT_EQ(atom_getfloat(out + 3), 0.4);
}

TEST(GraphicsTypes, RectangleGeometry)
{
    // `c` starts at x 10, exactly where `a` ends, so the two only touch and do not intersect.
    // `ptinrect` counts the left edge as inside and the right edge as outside.
    t_rect a = {0, 0, 10, 10}, b = {5, 5, 10, 10}, c = {10, 0, 5, 5}, inner = {2, 2, 3, 3};
    EXPECT_TRUE(jgraphics_rectintersectsrect(&a, &b));
    EXPECT_FALSE(jgraphics_rectintersectsrect(&a, &c)); // touching edges
    EXPECT_TRUE(jgraphics_rectcontainsrect(&a, &inner));
    EXPECT_FALSE(jgraphics_rectcontainsrect(&inner, &a));
    EXPECT_TRUE(rect_equal(&a, &a));
    EXPECT_TRUE(jgraphics_ptinrect({0, 0}, a));
    EXPECT_FALSE(jgraphics_ptinrect({10, 5}, a));
}

TEST(GraphicsTypes, PointInRoundedRectangle)
{
    // The corner cases match an ellipse with radii `ow` and `oh`. With 10 and 40, the point (1,20)
    // gives 0.81 + 0.25 > 1 against the centre (10,40), so it is outside, while (5,30) gives 0.25
    // + 0.0625 and is inside. Sizes of 300 act as 50, half the side.
    const t_rect r = {0, 0, 100, 100};
    struct Case {
        double x, y, ow, oh;
        long inside;
        const char *why;
    } cases[] = {
        {50, 1, 10, 40, 1, "full-height middle band"},
        {1, 50, 10, 40, 1, "full-width middle band"},
        {1, 20, 10, 40, 0, "corner: outside the quarter ellipse"},
        {5, 30, 10, 40, 1, "corner: inside the quarter ellipse"},
        {0.5, 0.5, 3, 3, 0, "the very corner is cut off"},
        {2, 2, 3, 3, 1, "near the corner, inside the curve"},
        {0, 0, 0, 0, 1, "square corners: the rectangle"},
        {100, 50, 0, 0, 0, "right edge outside"},
        {50, 100, 0, 0, 0, "bottom edge outside"},
        {-1, 50, 3, 3, 0, "left of it"},
        {99.5, 99.5, 300, 300, 0, "corner sizes beyond half the side are limited"},
        {50, 50, 300, 300, 1, "and the centre is still inside"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(jgraphics_ptinroundedrect({c.x, c.y}, r, c.ow, c.oh), c.inside) << c.why;
}

// The expectations show a half-up rounding with a slight upward bias: 0.49999999 rounds to 1, but
// 0.4999 rounds to 0. Negative ties go toward zero, so -2.5 gives -2.
TEST(GraphicsTypes, RoundingHalvesUp)
{
    struct Case {
        double in;
        int32_t out;
    } cases[] = {
        {2.5, 3},   {-2.5, -2}, {0.49999999, 1}, {0.4999, 0},   {1.5, 2},       {-1.5, -1},
        {-0.6, -1}, {0., 0},    {254.99, 255},   {127.5, 128},  {-3.2, -3},     {1e9 + 0.5, 1000000000}, // the bias is below a double's step there: ties to even
    };
    for (const auto &c : cases)
        EXPECT_EQ(jgraphics_round(c.in), c.out) << c.in;
}

// True is answered as -1, all bits set, and false as 0. A first rectangle without width or height
// meets nothing, while an empty second rectangle inside the first both intersects and is
// contained.
TEST(GraphicsTypes, RectangleTestsAnswerAllBitsSet)
{
    struct Case {
        t_rect a, b;
        long intersects, contains;
        const char *why;
    } cases[] = {
        {{0, 0, 10, 10}, {10, 0, 10, 10}, 0, 0, "touching on the right edge"},
        {{0, 0, 10, 10}, {9, 9, 10, 10}, -1, 0, "one pixel of overlap"},
        {{0, 0, 0, 10}, {-5, 0, 10, 10}, 0, 0, "a first rectangle without width"},
        {{0, 0, 10, 0}, {0, -5, 10, 10}, 0, 0, "a first rectangle without height"},
        {{0, 0, 10, 10}, {5, 5, 0, 0}, -1, -1, "an empty rectangle inside counts"},
        {{0, 0, 10, 10}, {0, 0, 10, 10}, -1, -1, "the same rectangle"},
        {{0, 0, 10, 10}, {-1, 0, 5, 5}, -1, 0, "sticking out on the left"},
        {{0, 0, 10, 10}, {20, 20, 5, 5}, 0, 0, "apart"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(jgraphics_rectintersectsrect(&c.a, &c.b), c.intersects) << c.why;
        EXPECT_EQ(jgraphics_rectcontainsrect(&c.a, &c.b), c.contains) << c.why;
    }
    const t_rect r = {0, 0, 10, 10};
    EXPECT_EQ(jgraphics_ptinrect({0, 5}, r), 1);  // left edge inside
    EXPECT_EQ(jgraphics_ptinrect({10, 5}, r), 0); // right edge outside
}

TEST(GraphicsTypes, ColourRecordOperations)
{
    // Clipping limits each component to 0 to 1: -1 becomes 0 and 2 becomes 1.
    t_jrgba c = {-1, 0.5, 2, 1}, d = {0, 0, 0, 0};
    jgraphics_clip_rgba(&c);
    EXPECT_TRUE(c.red == 0 && c.green == 0.5 && c.blue == 1 && c.alpha == 1);
    jrgba_copy(&d, &c);
    EXPECT_EQ(jrgba_compare(&c, &d), 1);
    // A null destination or source makes the copy do nothing. Comparing with null answers 0.
    jrgba_copy(&d, nullptr); // nothing happens
    jrgba_copy(nullptr, &c);
    EXPECT_EQ(jrgba_compare(&c, nullptr), 0);
    // NaN never equals itself, so records with NaN alpha compare unequal.
    d.alpha = std::nan("");
    c.alpha = d.alpha;
    EXPECT_EQ(jrgba_compare(&c, &d), 0);
    // Integer and float atoms mix freely: 1, 0, 0.0 gives opaque red.
    t_atom a[3];
    atom_setlong(a, 1);
    atom_setlong(a + 1, 0);
    atom_setfloat(a + 2, 0.);
    EXPECT_EQ(atoms_to_jrgba(3, a, &c), NOX_ERR_NONE);
    EXPECT_TRUE(c.red == 1 && c.green == 0 && c.blue == 0 && c.alpha == 1); // opaque red
}

TEST(GraphicsTypes, MatrixIsSixDoublesInOrder)
{
    // The matrix is read as six consecutive doubles starting at `xx`, so its fields must stay in
    // this order with no padding between them.
    t_jmatrix m = {1, 2, 3, 4, 5, 6};
    const double *v = &m.xx;
    for (int i = 0; i < 6; i++)
        EXPECT_EQ(v[i], i + 1.);
}
