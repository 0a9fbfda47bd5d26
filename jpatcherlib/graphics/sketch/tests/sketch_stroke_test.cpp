// Strokes of the sketch object: the pending stroke's life, points and parameters, the line strip
// and the ribbon's two modes, its edges, caps and texture coordinates, and the error report after
// the end cap.
#include <algorithm>
#include <cmath>
#include <string>

#include "jpatcherlib/graphics/sketch/sketch_stroke.h"
#include "jpatcherlib/graphics/sketch/tests/sketch_fixture.h"

namespace {

// What a recording held, kept after it ends.
struct SketchRecordingCopy {
    // Every call recorded, in order.
    std::vector<t_sketch_gl_call> calls;
    // Named entry-point calls, from which colours() picks the Color4fv ones.
    std::vector<t_sketch_gl_entrycall> entries;
    // Filters the calls by their one-letter op, keeping their order.
    std::vector<t_sketch_gl_call> only(char op) const
    {
        std::vector<t_sketch_gl_call> out;
        for (const auto &c : calls)
            if (c.op == op)
                out.push_back(c);
        return out;
    }
    // The primitive type of each begun primitive, in drawing order.
    std::vector<double> begins() const
    {
        std::vector<double> out;
        for (const auto &c : only('B'))
            out.push_back(c.a[0]);
        return out;
    }
    // The four components of each Color4fv call, in order.
    std::vector<std::vector<double>> colours() const
    {
        std::vector<std::vector<double>> out;
        for (const auto &e : entries)
            if (std::string(e.name) == "Color4fv")
                out.push_back({e.a[0], e.a[1], e.a[2], e.a[3]});
        return out;
    }
};

class SketchStrokeTest : public SketchTest {
protected:
    // A new sketch after default2d.
    t_sketch *sk()
    {
        t_sketch *x = make();
        send(x, "default2d");
        return x;
    }
    // The pending stroke, or null when none is open.
    static t_sketch_stroke *stroke(t_sketch *x) { return reinterpret_cast<t_sketch_stroke *>(x->stroke); }

    // Sends each line of text as a message, then ends the stroke while recording.
    static SketchRecordingCopy draw(t_sketch *x, std::initializer_list<const char *> lines);
};

// Only endstroke runs under the recording, so the copy holds just what ending the stroke drew; it
// is copied out before rec goes out of scope.
SketchRecordingCopy SketchStrokeTest::draw(t_sketch *x, std::initializer_list<const char *> lines)
{
    for (const char *l : lines)
        say(x, l);
    SketchRecording rec;
    say(x, "endstroke");
    return {rec.calls(), rec.entries()};
}

TEST_F(SketchStrokeTest, PendingStrokeLifecycle)
{
    t_sketch *x = sk();
    {
        SketchRecording rec;
        // Before any beginstroke, points, parameters and endstroke are all ignored.
        say(x, "strokepoint 1 2 3");
        say(x, "strokeparam color 1 0 0");
        say(x, "endstroke");
        EXPECT_TRUE(rec.entries().empty()) << "no stroke: nothing happens";
    }
    // Without a style the stroke is a line.
    say(x, "beginstroke");
    ASSERT_NE(x->stroke, nullptr);
    EXPECT_STREQ(object_classname(x->stroke)->name, "sketch_stroke_line");
    say(x, "strokepoint 0 0");
    say(x, "strokepoint 0.5 0");
    {
        SketchRecording rec;
        // Opening a stroke while one is pending draws the pending one first, as a line strip, then
        // replaces it.
        say(x, "beginstroke basic2d");
        EXPECT_EQ(rec.only('B').size(), 1u) << "the first stroke is drawn";
        EXPECT_EQ(rec.only('B')[0].a[0], GL_LINE_STRIP);
    }
    ASSERT_NE(x->stroke, nullptr);
    EXPECT_STREQ(object_classname(x->stroke)->name, "sketch_stroke_basic2d");
    say(x, "endstroke");
    // endstroke draws the stroke and drops it.
    EXPECT_EQ(x->stroke, nullptr);
    say(x, "beginstroke 5");
    EXPECT_STREQ(object_classname(x->stroke)->name, "sketch_stroke_line") << "any other style is a line";

    // Freeing the sketch frees a pending stroke without drawing it.
    t_sketch *y = sk();
    say(y, "beginstroke basic2d");
    say(y, "strokepoint 0 0");
    say(y, "strokepoint 1 0");
    SketchRecording rec;
    // Taken off the fixture's list before freeing, so the list holds no freed object.
    made.erase(std::find(made.begin(), made.end(), y));
    object_free(y);
    // The ribbon has two points, yet freeing draws nothing.
    EXPECT_TRUE(rec.only('B').empty());
}

TEST_F(SketchStrokeTest, OnePoint)
{
    t_sketch *x = sk();
    // A line of one point still opens a strip, only without vertices.
    auto line = draw(x, {"beginstroke", "strokepoint 0.5 0.5 0"});
    EXPECT_EQ(line.begins(), std::vector<double>{GL_LINE_STRIP});
    EXPECT_TRUE(line.only('V').empty()) << "an empty strip";
    auto ribbon = draw(x, {"beginstroke basic2d", "strokepoint 0.5 0.5"});
    EXPECT_TRUE(ribbon.calls.empty()) << "a ribbon needs two samples";
}

TEST_F(SketchStrokeTest, LineThroughThreePoints)
{
    t_sketch *x = sk();
    // Order 1 with 2 segments per span: the spans 0..1 and 1..2 give 3 vertices each, so x = 1
    // appears twice.
    auto r = draw(x, {"beginstroke", "strokeparam order 1", "strokeparam segments 2", "strokepoint 0 0 0",
                      "strokepoint 1 0 0", "strokepoint 2 0 0"});
    auto v = r.only('V');
    const double want[] = {0, 0.5, 1, 1, 1.5, 2};
    ASSERT_EQ(v.size(), 6u);
    for (size_t i = 0; i < 6; i++) {
        EXPECT_DOUBLE_EQ(v[i].a[0], want[i]) << i;
        EXPECT_EQ(v[i].a[1], 0);
    }
    EXPECT_EQ(r.colours().size(), 1u) << "a constant colour is set once";
    // The default colour is opaque black.
    EXPECT_EQ(r.colours()[0], (std::vector<double>{0, 0, 0, 1}));

    // Absent values keep the current point's; a colour changed after a point varies.
    auto c = draw(x, {"beginstroke", "strokeparam order 1", "strokeparam segments 1", "strokepoint 1 2 3",
                      "strokeparam color 1 0 0", "strokepoint 4", "strokeparam alpha 0.5", "strokepoint"});
    auto cv = c.only('V');
    ASSERT_EQ(cv.size(), 4u);
    EXPECT_EQ(cv[1].a[0], 4);
    EXPECT_EQ(cv[1].a[1], 2);
    EXPECT_EQ(cv[3].a[2], 3);
    auto cols = c.colours();
    ASSERT_EQ(cols.size(), 5u) << "the first sample, then one per vertex";
    // The first vertex keeps the black of the first point, the second takes the red, and the last
    // adds alpha 0.5.
    EXPECT_EQ(cols[1], (std::vector<double>{0, 0, 0, 1}));
    EXPECT_EQ(cols[2], (std::vector<double>{1, 0, 0, 1}));
    EXPECT_EQ(cols[4], (std::vector<double>{1, 0, 0, 0.5}));
}

TEST_F(SketchStrokeTest, OrderAndSegments)
{
    t_sketch *x = sk();
    say(x, "beginstroke basic2d");
    t_sketch_stroke *s = stroke(x);
    // A ribbon starts with the outline on and 20 segments.
    EXPECT_EQ(s->flags, SKETCH_STROKE_OUTLINE);
    EXPECT_EQ(s->segments, 20);
    // Orders are held to 1..64 and segments to at least 1; slices works like segments, and a
    // missing value, an unknown name or a number in place of the name changes neither.
    const struct {
        const char *text;
        long order, segments;
    } rows[] = {
        {"strokeparam order 100", 64, 20}, {"strokeparam order 0", 1, 20},  {"strokeparam order -5", 1, 20},
        {"strokeparam order 7", 7, 20},    {"strokeparam order", 7, 20},    {"strokeparam segments 0", 7, 1},
        {"strokeparam slices 9", 7, 9},    {"strokeparam segments", 7, 1},  {"strokeparam bogus 3", 7, 1},
        {"strokeparam 12", 7, 1},
    };
    for (const auto &r : rows) {
        say(x, r.text);
        EXPECT_EQ(s->curve->orders[0], r.order) << r.text;
        EXPECT_EQ(s->curve->orders[1], r.order) << r.text;
        EXPECT_EQ(s->segments, r.segments) << r.text;
        // Only the position dimensions 0 and 1 take the order.
        for (long d = 2; d < SKETCH_STROKE_RIBBON_DIMS; d++)
            EXPECT_EQ(s->curve->orders[d], 0) << r.text << ": constant dimensions stay constant";
    }
    // Parameters before the first point change values, not orders.
    say(x, "strokeparam color 1 0 0 0.5");
    say(x, "strokeparam scale 0.3");
    EXPECT_EQ(s->curve->orders[2], 0);
    EXPECT_EQ(s->current->values[6], 1) << "the outline colour follows the fill";
    EXPECT_EQ(s->current->values[9], 0.5);
    EXPECT_DOUBLE_EQ(s->current->values[10], 0.3);
    say(x, "strokepoint 0 0");
    // After a point, a parameter makes its dimension vary: texture's dimension 11 takes the
    // current order 7.
    say(x, "strokeparam texture 0.5");
    EXPECT_EQ(s->curve->orders[11], 7);
    // outcolor both sets its flag and makes dimension 6 vary, with the green at index 7 set to 1.
    say(x, "strokeparam outcolor 0 1");
    EXPECT_EQ(s->flags, SKETCH_STROKE_OUTLINE | SKETCH_STROKE_OUTCOLOR);
    EXPECT_EQ(s->curve->orders[6], 7);
    EXPECT_EQ(s->current->values[7], 1);
    say(x, "strokeparam color 0 0 1");
    EXPECT_EQ(s->current->values[6], 0) << "an outline colour of its own is kept";
    // Without a value each of these is ignored, outline included.
    for (const char *ignored : {"strokeparam scale", "strokeparam texture", "strokeparam alpha", "strokeparam outline"})
        say(x, ignored);
    EXPECT_EQ(s->flags, SKETCH_STROKE_OUTLINE | SKETCH_STROKE_OUTCOLOR);
    say(x, "strokeparam outline 0");
    EXPECT_EQ(s->flags, SKETCH_STROKE_OUTCOLOR);
    // closed needs no value to close the curve.
    say(x, "strokeparam closed");
    EXPECT_EQ(s->curve->flags & SPLINE_CURVE_CLOSED, SPLINE_CURVE_CLOSED);

    // The ribbon's parameters mean nothing to a line.
    say(x, "beginstroke");
    s = stroke(x);
    for (const char *ignored : {"strokeparam closed", "strokeparam outline 1", "strokeparam scale 2", "strokeparam outcolor 1"})
        say(x, ignored);
    // Neither the stroke nor its curve takes a flag.
    EXPECT_EQ(s->flags, 0);
    EXPECT_EQ(s->curve->flags, 0);
    say(x, "strokeparam alpha");
    EXPECT_EQ(s->current->values[6], 0) << "a line's alpha defaults to 0";
}

// Vertices of a straight horizontal ribbon: left points above, right points below the path.
TEST_F(SketchStrokeTest, RibbonEdges)
{
    t_sketch *x = sk();
    // Half the scale 0.2 puts each edge 0.1 off the path; three points at one segment per span
    // give 4 samples and 8 vertices, left then right.
    auto r = draw(x, {"beginstroke basic2d", "strokeparam scale 0.2", "strokeparam outline 0", "strokeparam order 1",
                      "strokeparam segments 1", "strokepoint -0.5 0", "strokepoint 0 0", "strokepoint 0.5 0"});
    EXPECT_EQ(r.begins(), std::vector<double>{GL_TRIANGLE_STRIP}) << "only the strip";
    auto v = r.only('V');
    ASSERT_EQ(v.size(), 8u);
    for (size_t i = 0; i < v.size(); i++) {
        EXPECT_NEAR(v[i].a[1], i % 2 == 0 ? 0.1 : -0.1, 1e-12) << i;
        EXPECT_EQ(v[i].a[2], 0);
    }
    EXPECT_TRUE(r.only('T').empty()) << "no texture coordinates without texturing";

    // A width that grows at the last point stretches the last offsets by the ratio.
    auto w = draw(x, {"beginstroke basic2d", "strokeparam scale 0.2", "strokeparam outline 0", "strokeparam order 1",
                      "strokeparam segments 1", "strokepoint 0 0", "strokepoint 1 0", "strokeparam scale 0.4",
                      "strokepoint 2 0"});
    auto wv = w.only('V');
    ASSERT_EQ(wv.size(), 8u);
    // The first three samples keep 0.1; only the last pair, at scale 0.4, sits 0.2 off.
    EXPECT_NEAR(wv[5].a[1], -0.1, 1e-12);
    EXPECT_NEAR(wv[6].a[1], 0.2, 1e-12);
    EXPECT_NEAR(wv[7].a[1], -0.2, 1e-12);

    // A vertical path puts the left points on the left.
    auto u = draw(x, {"beginstroke basic2d", "strokeparam scale 0.2", "strokeparam outline 0", "strokeparam order 1",
                      "strokepoint 0 0", "strokepoint 0 1"});
    auto uv = u.only('V');
    ASSERT_GE(uv.size(), 2u);
    // Going up +y, the left edge lies at x = -0.1.
    EXPECT_NEAR(uv[0].a[0], -0.1, 1e-12);
    EXPECT_NEAR(uv[1].a[0], 0.1, 1e-12);
}

TEST_F(SketchStrokeTest, RibbonModes)
{
    t_sketch *x = sk();
    // Colour before the first point: one strip and its outline loop, in one colour.
    auto one = draw(x, {"beginstroke basic2d", "strokeparam color 1 0 0", "strokepoint -0.5 0", "strokepoint 0 0.2",
                        "strokepoint 0.5 0"});
    // The outline is on by default, so a strip is followed by a line loop.
    EXPECT_EQ(one.begins(), (std::vector<double>{GL_TRIANGLE_STRIP, GL_LINE_LOOP}));
    EXPECT_EQ(one.colours(), (std::vector<std::vector<double>>{{1, 0, 0, 1}}));

    // Colour after the second point: segment mode, one strip per segment, colours varying.
    auto seg = draw(x, {"beginstroke basic2d", "strokeparam outline 0", "strokeparam order 1",
                        "strokeparam segments 1", "strokeparam color 1 0 0", "strokepoint -0.5 0",
                        "strokepoint 0 0", "strokeparam color 0 0 1", "strokepoint 0.5 0"});
    EXPECT_EQ(seg.begins(), std::vector<double>(3, GL_TRIANGLE_STRIP)) << "samples 4: three segments";
    auto cols = seg.colours();
    ASSERT_EQ(cols.size(), 6u) << "two colours per segment";
    EXPECT_EQ(cols.front(), (std::vector<double>{1, 0, 0, 1}));
    EXPECT_EQ(cols.back(), (std::vector<double>{0, 0, 1, 1}));

    // An outline colour of its own with the outline on: segment mode with caps at open ends.
    const char *base[] = {"beginstroke basic2d", "strokeparam order 1", "strokeparam segments 1",
                          "strokeparam outcolor 0 1 0", "strokepoint 0 0", "strokepoint 0.5 0"};
    // The same six lines each time; the closed variant inserts closed before the points.
    auto open = draw(x, {base[0], base[1], base[2], base[3], base[4], base[5]});
    EXPECT_EQ(open.begins(), (std::vector<double>{GL_TRIANGLE_STRIP, GL_LINES, GL_LINES, GL_LINES}))
        << "strip, start cap, sides, end cap";
    auto closed = draw(x, {base[0], base[1], base[2], base[3], "strokeparam closed", base[4], base[5]});
    auto cb = closed.begins();
    ASSERT_FALSE(cb.empty());
    EXPECT_EQ(std::count(cb.begin(), cb.end(), GL_LINES), std::count(cb.begin(), cb.end(), GL_TRIANGLE_STRIP))
        << "one pair of sides per segment and no caps";
}

TEST_F(SketchStrokeTest, RibbonTextureCoordinates)
{
    t_sketch *x = sk();
    // Texturing is on for the sketch, so the ribbon emits texture coordinates.
    say(x, "glenable texture");
    auto r = draw(x, {"beginstroke basic2d", "strokeparam outline 0", "strokeparam order 1", "strokeparam texture 0.25",
                      "strokepoint 0 0", "strokepoint 1 0"});
    auto t = r.only('T');
    // One texture coordinate per vertex: s is the constant texture value 0.25 and t alternates
    // across the ribbon.
    ASSERT_EQ(t.size(), r.only('V').size());
    for (size_t i = 0; i < t.size(); i++) {
        EXPECT_EQ(t[i].a[0], 0.25);
        EXPECT_EQ(t[i].a[1], i % 2 == 0 ? 0 : 1) << "left 0, right 1";
    }
    // Texturing with the outline on: segment mode.
    auto s = draw(x, {"beginstroke basic2d", "strokeparam order 1", "strokeparam segments 1", "strokepoint 0 0",
                      "strokepoint 1 0"});
    // With texturing and the outline both on, the same strip, start cap, sides and end cap as in
    // the outcolor case.
    EXPECT_EQ(s.begins(), (std::vector<double>{GL_TRIANGLE_STRIP, GL_LINES, GL_LINES, GL_LINES}));
    // Turns texturing back off on this sketch.
    say(x, "gldisable texture");
}

TEST_F(SketchStrokeTest, ErrorsAfterTheEndCapArePosted)
{
    t_sketch *x = sk();
    nox_test_console_clear();
    say(x, "glpopmatrix"); // an empty stack: an error waits
    draw(x, {"beginstroke basic2d", "strokeparam outcolor 1 0 0", "strokepoint 0 0", "strokepoint 1 0"});
    EXPECT_TRUE(nox_test_console_contains("YOWSER2")) << "the end cap reports what is pending";
    // After the report the GL error flag reads clear.
    EXPECT_EQ(sketch_gl()->GetError(), static_cast<GLenum>(GL_NO_ERROR));

    // A stroke too finely divided is refused with an error, not drawn.
    nox_test_console_clear();
    auto r = draw(x, {"beginstroke", "strokeparam segments 2000000000", "strokepoint 0 0", "strokepoint 1 1"});
    EXPECT_TRUE(r.calls.empty());
    EXPECT_TRUE(nox_test_console_contains("too fine")) << "an error says why nothing was drawn";
}

// A ribbon drawn into the pixels: red across the middle, white above and below.
TEST_F(SketchStrokeTest, RibbonPixels)
{
    t_sketch *x = sk();
    // Scale 0.5 makes a band 0.25 each side of y = 0 from x = -0.8 to 0.8, so the centre is
    // covered and the rows 2 from the top and bottom are not.
    draw(x, {"beginstroke basic2d", "strokeparam color 1 0 0", "strokeparam scale 0.5", "strokepoint -0.8 0",
             "strokepoint 0 0", "strokepoint 0.8 0"});
    SketchPx c = centre(x);
    EXPECT_TRUE(is_red(c)) << c.r << " " << c.g << " " << c.b << " " << c.a;
    EXPECT_TRUE(is_white(px(x, x->image->width / 2, 2)));
    EXPECT_TRUE(is_white(px(x, x->image->width / 2, x->image->height - 3)));
}

} // namespace
