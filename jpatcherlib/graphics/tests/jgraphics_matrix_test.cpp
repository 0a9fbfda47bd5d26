// Matrices in single precision, the colour conversion to 8 bits, rectangle conversions and the
// placement of one rectangle near another.
#include <cmath>
#include <cstring>

#include "jpatcherlib/graphics/tests/jgraphics_test_fixture.h"

namespace {

// Tests for the single-precision matrix calls, the colour conversions between doubles and 8-bit
// channels, the rectangle conversions and the placement of one rectangle near another inside a
// third. Matrix calls append their operation to what the matrix already does, while calls on a
// graphics context prepend theirs. Table cases build a matrix, transform one point and compare the
// result within 1e-5.
TEST(GraphicsMatrix, OperationsAppendAndContextsPrepend)
{
    t_jmatrix m;
    jgraphics_matrix_init_translate(&m, 10, 0);
    jgraphics_matrix_scale(&m, 2, 2);
    double x = 1, y = 0;
    jgraphics_matrix_transform_point(&m, &x, &y);
    // Operations append: (1, 0) is translated to 11 and then scaled to 22.
    EXPECT_EQ(x, 22.);
    EXPECT_EQ(y, 0.);

    juce::ScopedJuceInitialiser_GUI gui;
    t_jgraphics *g = jgraphics_create(nullptr);
    jgraphics_translate(g, 10, 0);
    jgraphics_scale(g, 2, 2);
    x = 1, y = 0;
    jgraphics_user_to_device(g, &x, &y);
    // On a context the later scale applies first: 1 * 2 + 10 = 12.
    EXPECT_EQ(x, 12.);
    jgraphics_destroy(g);
}

TEST(GraphicsMatrix, TableOfMatrixOperations)
{
    struct Case {
        const char *why;
        void (*build)(t_jmatrix *);
        double x, y, ex, ey;
    } cases[] = {
        {"identity", [](t_jmatrix *m) { jgraphics_matrix_init_identity(m); }, 3, 4, 3, 4},
        {"scale", [](t_jmatrix *m) { jgraphics_matrix_init_scale(m, 2, 3); }, 3, 4, 6, 12},
        {"rotate a quarter turn (clockwise on screen)", [](t_jmatrix *m) { jgraphics_matrix_init_rotate(m, M_PI / 2); }, 1, 0, 0, 1},
        {"scale then translate",
         [](t_jmatrix *m) {
             jgraphics_matrix_init_scale(m, 2, 2);
             jgraphics_matrix_translate(m, 10, 0);
         },
         1, 0, 12, 0},
        {"translate then rotate",
         [](t_jmatrix *m) {
             jgraphics_matrix_init_translate(m, 1, 0);
             jgraphics_matrix_rotate(m, M_PI);
         },
         1, 0, -2, 0},
        {"multiply in place: m then n",
         [](t_jmatrix *m) {
             t_jmatrix n;
             jgraphics_matrix_init_translate(m, 5, 0);
             jgraphics_matrix_init_scale(&n, 3, 3);
             // The result may alias the first operand; translate by 5 then scale by 3 maps (1, 1)
             // to (18, 3).
             jgraphics_matrix_multiply(m, m, &n);
         },
         1, 1, 18, 3},
        {"multiply into the second operand",
         [](t_jmatrix *m) {
             t_jmatrix a;
             jgraphics_matrix_init_translate(&a, 5, 0);
             jgraphics_matrix_init_scale(m, 3, 3);
             // The result may also alias the second operand, with the same order and result.
             jgraphics_matrix_multiply(m, &a, m);
         },
         1, 1, 18, 3},
        {"singular matrix is not inverted",
         [](t_jmatrix *m) {
             // Its determinant is 1 * 4 - 2 * 2 = 0, so the invert leaves it as it was and (1, 0)
             // still maps to (1, 2).
             jgraphics_matrix_init(m, 1, 2, 2, 4, 0, 0);
             jgraphics_matrix_invert(m);
         },
         1, 0, 1, 2},
        {"inverse of a scale and translation",
         [](t_jmatrix *m) {
             // Forward it maps (1, 1) to (2 + 6, 4 + 8) = (8, 12), so the inverse maps (8, 12)
             // back to (1, 1).
             jgraphics_matrix_init(m, 2, 0, 0, 4, 6, 8);
             jgraphics_matrix_invert(m);
         },
         8, 12, 1, 1},
    };
    for (const auto &c : cases) {
        t_jmatrix m;
        c.build(&m);
        double x = c.x, y = c.y;
        jgraphics_matrix_transform_point(&m, &x, &y);
        EXPECT_NEAR(x, c.ex, 1e-5) << c.why;
        EXPECT_NEAR(y, c.ey, 1e-5) << c.why;
    }
    t_jmatrix s;
    jgraphics_matrix_init(&s, 1, 2, 2, 4, 0, 0);
    t_jmatrix before = s;
    jgraphics_matrix_invert(&s);
    // Compared bytewise, so even a partial write to a singular matrix would fail.
    EXPECT_EQ(std::memcmp(&s, &before, sizeof s), 0) << "a singular matrix keeps every value";
}

TEST(GraphicsMatrix, ColourConversionLimitsAndRounds)
{
    struct Case {
        double r, g, b, a;
        juce::uint32 argb;
    } cases[] = {
        {1.2, 0.5, -0.3, 0.25, 0x40ff8000},
        {0, 0, 0, 1, 0xff000000},
        {1. / 255., 127.5 / 255., 0.999, 0.5, 0x800180ff},
    };
    // Each channel is clamped to 0..1, scaled by 255 and rounded: 1.2 gives 0xff, -0.3 gives 0,
    // 0.25 gives 63.75 and so 0x40, 127.5 / 255 gives 0x80 and 0.999 gives 0xff.
    for (const auto &c : cases)
        EXPECT_EQ(juce_color_from_doubles(c.r, c.g, c.b, c.a).getARGB(), c.argb) << c.r << " " << c.g;
    const t_jrgba back = jrgba_from_juce_color(juce::Colour(0x80ff0033));
    EXPECT_EQ(back.red, 1.);
    EXPECT_EQ(back.blue, 0x33 / 255.);
    EXPECT_EQ(back.alpha, 0x80 / 255.);
}

TEST(GraphicsMatrix, RectangleConversionsTruncate)
{
    const t_rect r = {1.7, -1.7, 10.9, 5.2};
    juce::Rectangle<int> j;
    juce_rectangle_from_rect(&r, &j);
    // Truncation is toward zero, so -1.7 becomes -1 and 10.9 becomes 10.
    EXPECT_EQ(j, juce::Rectangle<int>(1, -1, 10, 5));
    t_rect back;
    rect_from_juce_rectangle(&j, &back);
    EXPECT_EQ(back.x, 1.);
    EXPECT_EQ(back.y, -1.);
    juce_rectangle_from_rect(nullptr, &j); // nothing happens
    // A null destination is tolerated as a null source is.
    rect_from_juce_rectangle(&j, nullptr);
}

TEST(GraphicsMatrix, PlacingNearAnotherRectangle)
{
    const t_rect inside = {100, 50, 400, 300}; // right edge 500, bottom 350
    // The rect goes below near, aligned with its left edge, if it fits inside. Otherwise it goes
    // above, then to the right, then to the left. If none fits, it goes to the third rect's
    // top-left corner. An x past the right edge is pulled back: 480 + 50 = 530 > 500, so x becomes
    // 500 - 50 = 450.
    struct Case {
        t_rect placed, near;
        double x, y;
        const char *why;
    } cases[] = {
        {{0, 0, 50, 20}, {200, 100, 60, 30}, 200, 130, "below"},
        {{0, 0, 50, 20}, {200, 320, 60, 30}, 200, 300, "above"},
        {{0, 0, 50, 290}, {200, 55, 60, 290}, 260, 55, "to the right"},
        {{0, 0, 50, 290}, {440, 55, 60, 290}, 390, 55, "to the left"},
        {{0, 0, 390, 295}, {120, 60, 300, 280}, 100, 50, "no room: the third rect's corner"},
        {{0, 0, 50, 20}, {480, 100, 60, 30}, 450, 130, "below, pushed back inside on the right"},
    };
    // Taken by copy because the call rewrites placed.
    for (auto c : cases) {
        jgraphics_position_one_rect_near_another_rect_but_keep_inside_a_third_rect(&c.placed, &c.near, &inside);
        EXPECT_EQ(c.placed.x, c.x) << c.why;
        EXPECT_EQ(c.placed.y, c.y) << c.why;
    }
}

} // namespace
