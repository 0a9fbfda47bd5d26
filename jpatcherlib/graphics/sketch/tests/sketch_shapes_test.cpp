// The sketch shapes: pixels of filled and framed circles, the pen after flat shapes, normals,
// slice counts and primitives of the surfaces, the rounded plane's radius clamp and arc angles.
#include <cmath>

#include "jpatcherlib/graphics/sketch/tests/sketch_fixture.h"

namespace {

using SketchShapesTest = SketchTest;

// Tolerance for vertex coordinates compared as doubles.
constexpr double kEps = 1e-6;

// Each 'B' call opens one primitive whose type is its first argument, so this counts the
// primitives drawn during the recording.
long count_begins(const SketchRecording &rec) { return static_cast<long>(rec.only('B').size()); }

TEST_F(SketchShapesTest, CirclesFillOrFrame)
{
    t_sketch *x = red();
    send(x, "circle", {0.5});
    // With radius 0.5 the filled disc covers the centre but not the corners.
    EXPECT_TRUE(is_red(centre(x)));
    EXPECT_TRUE(is_white(px(x, 0, 0)));
    EXPECT_TRUE(is_white(px(x, x->image->width - 1, x->image->height - 1)));
    t_sketch *y = red();
    send(y, "framecircle", {0.5});
    EXPECT_TRUE(is_white(centre(y)));
    // The frame passes through (0.5, 0): three quarters of the way across.
    EXPECT_TRUE(is_red(px(y, y->image->width * 3 / 4, y->image->height / 2)) ||
                is_red(px(y, y->image->width * 3 / 4 - 1, y->image->height / 2)));
}

TEST_F(SketchShapesTest, FlatShapesMoveThePenToTheirLastVertex)
{
    t_sketch *x = red();
    SketchRecording rec;
    // line is relative to the pen: two steps of +1 along x end at x = 2, each as its own primitive
    // of two vertices, so the second runs from 1 to 2.
    send(x, "line", {1, 0, 0});
    send(x, "line", {1, 0, 0});
    EXPECT_FLOAT_EQ(x->pen[0], 2);
    EXPECT_EQ(x->pen[1], 0);
    auto v = rec.only('V');
    ASSERT_EQ(v.size(), 4u);
    EXPECT_EQ(count_begins(rec), 2) << "two segments";
    EXPECT_DOUBLE_EQ(v[2].a[0], 1);
    EXPECT_DOUBLE_EQ(v[3].a[0], 2);

    const struct {
        const char *msg;
        std::initializer_list<double> args;
        float pen[3];
    } cases[] = {
        {"moveto", {1, 2, 3}, {1, 2, 3}},
        {"move", {1}, {2, 2, 3}},
        {"point", {0.5, 0.25}, {0.5, 0.25, 0}},
        {"lineto", {-1, -1, -1}, {-1, -1, -1}},
        {"linesegment", {0, 0, 0, 0.1, 0.2, 0.3}, {0.1f, 0.2f, 0.3f}},
        {"tri", {0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 1, 0}},
        {"frametri", {0, 0, 0, 1, 0, 0, 0, 0.5, 0}, {0, 0.5, 0}},
        {"framequad", {0, 0, 0, 1, 0, 0, 1, 1, 0, 0.25, 1, 0}, {0.25, 1, 0}},
        {"circle", {0.1}, {0.25, 1, 0}},
    };
    for (const auto &c : cases) {
        send(x, c.msg, c.args);
        for (int k = 0; k < 3; k++)
            EXPECT_FLOAT_EQ(x->pen[k], c.pen[k]) << c.msg << " " << k;
    }
}

TEST_F(SketchShapesTest, QuadAndTriNormals)
{
    t_sketch *x = red();
    {
        SketchRecording rec;
        // Only P1 is given; the nine missing coordinates read 0, so P2 to P4 sit at the origin and
        // the pen, at the last vertex, ends at x = 0.
        send(x, "quad", {0.5, 0.5, 0.5});
        auto v = rec.only('V');
        ASSERT_EQ(v.size(), 4u);
        EXPECT_EQ(rec.only('B')[0].a[0], GL_QUADS);
        for (int i = 1; i < 4; i++)
            for (int k = 0; k < 3; k++)
                EXPECT_EQ(v[i].a[k], 0) << "P" << i + 1 << " at the origin";
        EXPECT_EQ(x->pen[0], 0);
    }
    {
        // A counter-clockwise square faces +z at every vertex.
        SketchRecording rec;
        send(x, "quad", {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0});
        for (const auto &n : rec.only('N'))
            EXPECT_EQ(n.a[2], 1.0);
    }
    {
        SketchRecording rec;
        // All three vertices coincide, so the cross product of the edges is zero.
        send(x, "tri", {0.3, 0.3, 0.3, 0.3, 0.3, 0.3, 0.3, 0.3, 0.3});
        auto n = rec.only('N');
        ASSERT_EQ(n.size(), 3u);
        for (const auto &c : n)
            EXPECT_TRUE(c.a[0] == 0 && c.a[1] == 0 && c.a[2] == 0) << "a degenerate triangle has the zero normal";
    }
    // Normalising the zero vector must give zeros: a NaN component would make the sum NaN and fail
    // the comparison.
    float v[3] = {0, 0, 0};
    vector_3d_normalize(v);
    EXPECT_EQ(v[0] + v[1] + v[2], 0.f);
}

TEST_F(SketchShapesTest, ShapesliceSetsTheSubdivision)
{
    t_sketch *x = red();
    const struct {
        std::initializer_list<double> args;
        long slices[4];
    } cases[] = {{{}, {0, 0, 0, 0}}, {{10}, {10, 10, 10, 10}}, {{3, 4}, {3, 4, 3, 3}}, {{1, 2, 3, 4}, {1, 2, 3, 4}}};
    for (const auto &c : cases) {
        send(x, "shapeslice", c.args);
        for (int k = 0; k < 4; k++)
            EXPECT_EQ(x->slices[k], c.slices[k]);
    }

    // Back to zero slices for the empty-drawing checks.
    send(x, "shapeslice");
    {
        SketchRecording rec;
        for (const char *s : {"sphere", "cylinder", "torus", "cube", "plane"})
            send(x, s);
        EXPECT_TRUE(rec.calls().empty()) << "the solids draw nothing without slices";
        send(x, "circle");
        EXPECT_EQ(rec.only('V').size(), 2u) << "centre and one arc vertex: no segments";
    }
    // Cube cells per face edge: S0 / 2.
    for (long s0 : {10L, 7L}) {
        send(x, "shapeslice", {static_cast<double>(s0)});
        SketchRecording rec;
        send(x, "cube", {0.5});
        // Integer division: 10 gives 5 cells and 7 gives 3. Each face draws f strips of (f + 1) *
        // 2 vertices, so 10 means 30 primitives and 6 * 5 * 6 * 2 = 360 vertices, and 7 means 18
        // and 144.
        long f = s0 / 2;
        EXPECT_EQ(count_begins(rec), 6 * f) << s0;
        EXPECT_EQ(static_cast<long>(rec.only('V').size()), 6 * f * (f + 1) * 2) << s0;
        // Face 1 lies at z = +half-size, its first vertex at (X, -Y).
        auto v = rec.only('V');
        EXPECT_NEAR(v[0].a[0], 0.5, kEps);
        EXPECT_NEAR(v[0].a[1], -0.5, kEps);
        EXPECT_NEAR(v[0].a[2], 0.5, kEps);
    }
}

TEST_F(SketchShapesTest, SurfacesHaveTheirShapeAndPrimitive)
{
    t_sketch *x = red();
    // By the two-value rule the slices are 4, 3, 4, 4.
    send(x, "shapeslice", {4, 3});
    // Each surface draws S1 = 3 strips of (S0 + 1) * 2 = 10 vertices; the ellipse fans its centre
    // plus S0 + 1 = 5 arc vertices, and the framed one drops the centre.
    const struct {
        const char *msg;
        std::initializer_list<double> args;
        long prims, verts;
    } cases[] = {
        {"sphere", {0.5}, 3, 3 * 5 * 2}, {"cylinder", {0.5}, 3, 3 * 5 * 2}, {"torus", {0.5}, 3, 3 * 5 * 2},
        {"plane", {}, 3, 3 * 5 * 2},     {"ellipse", {0.5, 0.25}, 1, 6},    {"frameellipse", {}, 1, 5},
    };
    for (const auto &c : cases) {
        SketchRecording rec;
        send(x, c.msg, c.args);
        EXPECT_EQ(count_begins(rec), c.prims) << c.msg;
        EXPECT_EQ(static_cast<long>(rec.only('V').size()), c.verts) << c.msg;
    }
    {
        SketchRecording rec;
        send(x, "sphere", {0.5});
        // Every sphere vertex lies 0.5 from the origin.
        for (const auto &v : rec.only('V'))
            EXPECT_NEAR(std::sqrt(v.a[0] * v.a[0] + v.a[1] * v.a[1] + v.a[2] * v.a[2]), 0.5, kEps);
        EXPECT_EQ(rec.only('B')[0].a[0], GL_QUAD_STRIP);
    }
    {
        // A torus vertex lies at distance r from the ring.
        SketchRecording rec;
        send(x, "torus", {0.5, 0.1});
        for (const auto &v : rec.only('V')) {
            // The distance from the z axis minus the ring radius 0.5 is the offset in the ring's
            // plane; together with z it must make up the tube radius 0.1.
            double d = std::sqrt(v.a[0] * v.a[0] + v.a[1] * v.a[1]) - 0.5;
            EXPECT_NEAR(std::sqrt(d * d + v.a[2] * v.a[2]), 0.1, kEps);
        }
    }
    {
        // The cylinder runs from +L at radius 1 to -L at radius 2.
        SketchRecording rec;
        send(x, "cylinder", {1, 2, 0.5});
        auto v = rec.only('V');
        EXPECT_NEAR(v.front().a[2], 0.5, kEps);
        EXPECT_NEAR(std::hypot(v.front().a[0], v.front().a[1]), 1, kEps);
        EXPECT_NEAR(v.back().a[2], -0.5, kEps);
        EXPECT_NEAR(std::hypot(v.back().a[0], v.back().a[1]), 2, kEps);
    }
    // The pen and the orientation move the surfaces; the matrix is put back afterwards.
    send(x, "moveto", {0.5, 0, 0});
    // A 90 degree turn about z, with the circle placed at the pen.
    send(x, "shapeorient", {0, 0, 90});
    send(x, "circle", {0.2});
    GLdouble mv[16];
    // A translation left in the modelview matrix would show in mv[12].
    sketch_gl()->GetDoublev(GL_MODELVIEW_MATRIX, mv);
    EXPECT_DOUBLE_EQ(mv[12], 0);
    // worldtoscreen gives the pen's logical screen position; doubling maps it into the
    // supersampled memory, where the circle drawn at the pen must be red.
    auto s = ask(x, "worldtoscreen", {0.5, 0, 0});
    EXPECT_TRUE(is_red(px(x, static_cast<long>(s[0] * 2), static_cast<long>(s[1] * 2))));
}

TEST_F(SketchShapesTest, ShapeprimAndGlbeginNameTrianglesDifferently)
{
    t_sketch *x = red();
    const struct {
        const char *name;
        long prim;
    } cases[] = {
        {"triangle_strip", GL_QUAD_STRIP}, {"triangle_fan", GL_QUAD_STRIP}, {"tri_strip", GL_TRIANGLE_STRIP},
        {"tri_fan", GL_TRIANGLE_FAN},      {"points", GL_POINTS},           {"lines", GL_LINES},
        {"line_strip", GL_LINE_STRIP},     {"line_loop", GL_LINE_LOOP},     {"triangles", GL_TRIANGLES},
        {"quads", GL_QUADS},               {"polygon", GL_POLYGON},         {"tri_grid", GL_TRIANGLE_STRIP},
        {"quad_grid", GL_QUAD_STRIP},      {"nonsense", GL_QUAD_STRIP},
    };
    // "triangle_strip" and "triangle_fan" give the same GL_QUAD_STRIP as "nonsense", while
    // "tri_strip", "tri_fan" and the grid names pick their own primitive.
    for (const auto &c : cases) {
        sendsym(x, "shapeprim", c.name);
        EXPECT_EQ(x->prim, c.prim) << c.name;
    }
    SketchRecording rec;
    // glbegin, unlike shapeprim, takes "triangle_strip" as GL_TRIANGLE_STRIP.
    sendsym(x, "glbegin", "triangle_strip");
    send(x, "glend");
    EXPECT_EQ(rec.only('B')[0].a[0], GL_TRIANGLE_STRIP);
}

TEST_F(SketchShapesTest, RoundedPlaneClampsItsRadius)
{
    t_sketch *x = red();
    send(x, "shapeslice", {2, 2});
    // The radius is held to 0..min(W, H): 5 on 1 x 1 gives 1, -1 gives 0, 0.25 with height 0.1
    // gives 0.1; missing sizes are 1, and with no arguments r = 0.1.
    const struct {
        std::initializer_list<double> args;
        double r, w, h;
    } cases[] = {{{5, 1, 1}, 1, 1, 1}, {{-1}, 0, 1, 1}, {{0.25, 2, 0.1}, 0.1, 2, 0.1}, {{}, 0.1, 1, 1}};
    for (const auto &c : cases) {
        SketchRecording rec;
        send(x, "roundedplane", c.args);
        auto calls = rec.calls();
        // The first fan: centre (r - W, H - r), then its first arc vertex at angle pi.
        auto v = rec.only('V');
        ASSERT_GE(v.size(), 2u);
        // In the third case the centre is (0.1 - 2, 0.1 - 0.1) = (-1.9, 0), and the arc vertex at
        // pi lies r further left, at x = -W = -2.
        EXPECT_NEAR(v[0].a[0], c.r - c.w, kEps);
        EXPECT_NEAR(v[0].a[1], c.h - c.r, kEps);
        EXPECT_NEAR(v[1].a[0], -c.w, kEps);
        EXPECT_EQ(rec.only('B')[0].a[0], GL_TRIANGLE_FAN);
        // 4 corners, 4 edges, q inner rows.
        EXPECT_EQ(count_begins(rec), 4 + 4 + 2);
        // The plane lies flat, so every normal faces +z.
        for (const auto &n : rec.only('N'))
            EXPECT_EQ(n.a[2], 1.0);
    }
}

TEST_F(SketchShapesTest, ArcVerticesStepEvenlyFromStartToEnd)
{
    t_sketch *x = red();
    // Four slices split the 90 degrees into steps of 22.5.
    send(x, "shapeslice", {4});
    SketchRecording rec;
    send(x, "circle", {1, 0, 90});
    auto v = rec.only('V');
    // The fan's centre plus S0 + 1 = 5 arc vertices of radius 1, at 0, 22.5, 45, 67.5 and 90
    // degrees.
    ASSERT_EQ(v.size(), 6u);
    EXPECT_EQ(v[0].a[0], 0);
    EXPECT_EQ(v[0].a[1], 0);
    for (int i = 0; i < 5; i++) {
        double a = std::atan2(v[i + 1].a[1], v[i + 1].a[0]) * 180 / M_PI;
        EXPECT_NEAR(a, 22.5 * i, 1e-9) << i;
    }
    EXPECT_EQ(rec.only('B')[0].a[0], GL_TRIANGLE_FAN);
}

TEST_F(SketchShapesTest, ArgumentReadersTakeOnlyWhatIsThere)
{
    t_atom av[3];
    atom_setlong(av, 2);
    atom_setfloat(av + 1, 0.5);
    atom_setsym(av + 2, gensym("x"));
    float p[4] = {9, 9, 9, 9};
    // Reads four values from index 1 of 3 atoms: the float, the symbol as 0, and the two slots
    // past the end also set to 0 instead of keeping their 9.
    point_4d_atom_read(p, 1, 3, av);
    EXPECT_EQ(p[0], 0.5f);
    EXPECT_EQ(p[1], 0.f) << "a symbol reads 0";
    EXPECT_EQ(p[2], 0.f);
    EXPECT_EQ(p[3], 0.f);
    // From index 0 the long 2 reads as 2.0.
    point_2d_atom_read(p, 0, 3, av);
    EXPECT_EQ(p[0], 2.f);
    EXPECT_EQ(p[1], 0.5f);
    float n[3];
    const float a[3] = {0, 0, 0}, b[3] = {2, 0, 0}, c[3] = {2, 3, 0};
    // The edges (2, 0, 0) and (2, 3, 0) cross to (0, 0, 6), normalised to exactly (0, 0, 1).
    point_3d_calc_normal(n, a, b, c);
    EXPECT_EQ(n[2], 1.f);
}

} // namespace
