// The current path in device space, arcs and shapes, hit tests and extents, free-standing paths,
// fill and stroke widths and dashes, the fast whole-pixel calls and diagonal hatching. Geometry
// is read from the path where pixels would be fragile.
#include "jpatcherlib/graphics/tests/jgraphics_test_fixture.h"

#include <cmath>

namespace jgraphics_path_test {

namespace {

using PathTest = GraphicsTest;

// A context on a cleared ARGB surface of w x h (zoomed when zoom is not 1), black source.
struct Canvas {
    // Owned by the Canvas and destroyed in the destructor, after the context that draws into it.
    t_jsurface *surface;
    t_jgraphics *g;
    // Only a zoom of exactly 1 takes the plain context; any other value, 2 in the stroke test,
    // builds a zoomed one so device pixels are zoom times user units.
    Canvas(int w, int h, double zoom = 1.)
        : surface(jgraphics_image_surface_create(JGRAPHICS_FORMAT_ARGB, w, h)),
          g(zoom == 1. ? jgraphics_create(surface) : jgraphics_create_zoomed(surface, zoom))
    {
    }
    // The context goes first because it draws into the surface, which must still exist while the
    // context is torn down.
    ~Canvas()
    {
        jgraphics_destroy(g);
        jgraphics_surface_destroy(surface);
    }
    // Tests read coverage through the alpha byte alone, so the source colour does not matter; 255
    // means fully inked and 0 untouched.
    int alpha(int x, int y) const { return surface->image.getPixelAt(x, y).getAlpha(); }
};

// Distance from a point to the current path (device coordinates).
double distanceToPath(t_jgraphics *g, double x, double y)
{
    // The nearest-point query works on a free path, so the current path is copied; the copy is
    // destroyed before returning and the context's path is left as it was.
    t_jpath *p = jgraphics_copy_path(g);
    // Null out-pointers ask only for the distance, not for the nearest point itself.
    double d = jgraphics_path_getnearestpoint(p, x, y, nullptr, nullptr);
    jgraphics_path_destroy(p);
    return d;
}

// Reads the end point of the path's first element, which for every path here is the opening move,
// so it gives where the path starts in device space.
juce::Point<float> firstPoint(const juce::Path &p)
{
    juce::Path::Iterator it(p);
    it.next();
    return {it.x1, it.y1};
}

TEST_F(PathTest, PointsAreKeptInDeviceSpace)
{
    // Scale 2 then a move to user (1, 1) must be stored as device (2, 2), while the current point
    // reads back as (1, 1) through the same transform.
    Canvas c(10, 10);
    jgraphics_scale(c.g, 2, 2);
    jgraphics_move_to(c.g, 1, 1);
    EXPECT_EQ(firstPoint(c.g->path), juce::Point<float>(2, 2));
    double x, y;
    jgraphics_get_current_point(c.g, &x, &y);
    EXPECT_DOUBLE_EQ(x, 1);
    EXPECT_DOUBLE_EQ(y, 1);

    // Under a total scale of 4, user (5, 5) lands at device (20, 20); restoring returns to scale 2
    // without touching the path, so the current point reads 20 / 2 = 10.
    jgraphics_save(c.g);
    jgraphics_scale(c.g, 2, 2);
    jgraphics_line_to(c.g, 5, 5); // device (20, 20)
    jgraphics_restore(c.g);
    EXPECT_EQ(c.g->path.getCurrentPosition(), juce::Point<float>(20, 20)) << "restoring moves nothing added";
    jgraphics_get_current_point(c.g, &x, &y);
    EXPECT_DOUBLE_EQ(x, 10) << "read back through the restored transform";

    // A relative step of 1 under scale 2 is 2 device units: (20, 20) becomes (22, 20).
    jgraphics_rel_line_to(c.g, 1, 0);
    EXPECT_EQ(c.g->path.getCurrentPosition(), juce::Point<float>(22, 20));
    // The move goes to device (22, 22), and the curve's relative end (0, 1) adds 2 more in y,
    // giving (22, 24).
    jgraphics_rel_move_to(c.g, 0, 1);
    jgraphics_rel_curve_to(c.g, 1, 0, 1, 1, 0, 1);
    EXPECT_EQ(c.g->path.getCurrentPosition(), juce::Point<float>(22, 24));
    jgraphics_new_path(c.g);
    EXPECT_TRUE(c.g->path.isEmpty());
}

TEST_F(PathTest, Arcs)
{
    const double pi = M_PI;
    // Each case arcs on a circle of radius 10 at the origin; passes is a point the arc must cross,
    // which shows the turning direction, and length is radius times sweep.
    struct Case {
        const char *why;
        bool negative;
        double a1, a2;
        juce::Point<float> start, end, passes;
        double length;
    } cases[] = {
        {"a quarter clockwise", false, 0, pi / 2, {10, 0}, {0, 10}, {7.07f, 7.07f}, 2 * pi * 10 / 4},
        {"end below start: three quarters", false, pi / 2, 0, {0, 10}, {10, 0}, {-10, 0}, 2 * pi * 10 * 3 / 4},
        {"a sweep of 7 is one circle", false, 0, 7, {10, 0}, {10, 0}, {-10, 0}, 2 * pi * 10},
        {"counter-clockwise three quarters", true, 0, pi / 2, {10, 0}, {0, 10}, {0, -10}, 2 * pi * 10 * 3 / 4},
        {"far-off angles turn as near ones", false, 1e7 * 2 * pi, 1e7 * 2 * pi + pi / 2, {10, 0}, {0, 10}, {7.07f, 7.07f},
         2 * pi * 10 / 4},
    };
    // For "end below start", pi / 2 to 0 gains a full turn, so the sweep is 3 pi / 2, passes (-10,
    // 0) and has length 15 pi. A sweep of 7 exceeds 2 pi and is cut to one circle.
    for (const auto &k : cases) {
        Canvas c(10, 10);
        if (k.negative)
            jgraphics_arc_negative(c.g, 0, 0, 10, k.a1, k.a2);
        else
            jgraphics_arc(c.g, 0, 0, 10, k.a1, k.a2);
        // Length and nearest-point queries take a free path, so the arc is copied out and
        // destroyed after the checks.
        t_jpath *p = jgraphics_copy_path(c.g);
        const auto s = firstPoint(p->path), e = p->path.getCurrentPosition();
        EXPECT_LT(s.getDistanceFrom(k.start), 0.1) << k.why;
        EXPECT_LT(e.getDistanceFrom(k.end), 0.1) << k.why;
        EXPECT_LT(jgraphics_path_getnearestpoint(p, k.passes.x, k.passes.y, nullptr, nullptr), 0.1) << k.why;
        EXPECT_NEAR(jgraphics_path_getlength(p), k.length, 0.1) << k.why;
        jgraphics_path_destroy(p);
    }

    // An infinite start angle and a NaN end angle are both tried on the same context; neither may
    // add a point.
    Canvas bad(10, 10);
    jgraphics_arc(bad.g, 0, 0, 10, INFINITY, 0);
    jgraphics_arc_negative(bad.g, 0, 0, 10, 0, NAN);
    EXPECT_TRUE(bad.g->path.isEmpty()) << "angles that are not numbers add nothing";
}

TEST_F(PathTest, ArcJoinsOnlyAfterASegment)
{
    Canvas c(10, 10);
    jgraphics_move_to(c.g, 50, 50);
    jgraphics_arc(c.g, 0, 0, 10, 0, M_PI / 2);
    // (30, 25) is the midpoint of the segment from (50, 50) to (10, 0), so it lies far from the
    // path only if no joining line was drawn.
    EXPECT_GT(distanceToPath(c.g, 30, 25), 5) << "no line from (50, 50) to the arc's start (10, 0)";

    jgraphics_new_path(c.g);
    jgraphics_move_to(c.g, 50, 50);
    jgraphics_line_to(c.g, 50, 0);
    jgraphics_arc(c.g, 0, 0, 10, 0, M_PI / 2);
    // (30, 0) lies on the line from (50, 0) to the arc's start (10, 0), which is added because a
    // segment came before the arc.
    EXPECT_LT(distanceToPath(c.g, 30, 0), 0.01) << "joined from (50, 0) to (10, 0)";

    jgraphics_new_path(c.g);
    // Translate 100 then scale x by 2: the radius-10 circle becomes an ellipse from device x 80 to
    // 120 and y -10 to 10.
    jgraphics_translate(c.g, 100, 0);
    jgraphics_scale(c.g, 2, 1);
    jgraphics_arc(c.g, 0, 0, 10, 0, 2 * M_PI);
    const auto b = c.g->path.getBounds();
    EXPECT_NEAR(b.getX(), 80, 0.1);
    EXPECT_NEAR(b.getWidth(), 40, 0.1) << "an ellipse twice as wide as high";
    EXPECT_NEAR(b.getHeight(), 20, 0.1);
}

TEST_F(PathTest, Shapes)
{
    Canvas c(10, 10);
    // An oval width of 200 exceeds the rectangle's width of 100, so the corners meet: (25, 0.3)
    // falls outside the curve, but one unit down, (25, 1.0), is inside.
    jgraphics_rectangle_rounded(c.g, 0, 0, 100, 20, 200, 8);
    EXPECT_EQ(c.g->path.getBounds(), juce::Rectangle<float>(0, 0, 100, 20));
    EXPECT_EQ(jgraphics_in_fill(c.g, 25, 0.3), 0) << "no straight top edge: corners span the width";
    EXPECT_EQ(jgraphics_in_fill(c.g, 25, 1.0), 1);

    jgraphics_new_path(c.g);
    jgraphics_rectangle_rounded(c.g, 0, 0, 100, 20, 0, 8);
    juce::Path plain;
    plain.addRectangle(0, 0, 100, 20);
    // Compares the whole path, not just the bounds, so any extra corner element would fail the
    // check.
    EXPECT_TRUE(c.g->path == plain) << "oval width 0: the plain rectangle";

    jgraphics_new_path(c.g);
    jgraphics_rectangle_rounded(c.g, 0, 0, 100, 20, 10, 8);
    // With oval width 10 the corner curve cuts off (0.5, 0.5), while the top edge at x = 50 is
    // straight and includes y = 0.5.
    EXPECT_EQ(jgraphics_in_fill(c.g, 0.5, 0.5), 0) << "a rounded corner";
    EXPECT_EQ(jgraphics_in_fill(c.g, 50, 0.5), 1) << "the straight top edge";

    t_pt mid = {50, 1}, corner = {1, 20};
    t_rect r = {0, 0, 100, 100};
    EXPECT_EQ(jgraphics_ptinroundedrect(mid, r, 10, 40), 1);
    EXPECT_EQ(jgraphics_ptinroundedrect(corner, r, 10, 40), 0);

    // Ellipse and oval agree and both follow the translation.
    for (bool oval : {false, true}) {
        Canvas e(10, 10);
        // The translation of 10 must show in the device bounds (10 to 30); user (10, 5) is the
        // shape's centre, so it must be inside.
        jgraphics_translate(e.g, 10, 0);
        (oval ? jgraphics_oval : jgraphics_ellipse)(e.g, 0, 0, 20, 10);
        const auto b = e.g->path.getBounds();
        EXPECT_NEAR(b.getX(), 10, 0.05) << oval;
        EXPECT_NEAR(b.getRight(), 30, 0.05) << oval;
        EXPECT_EQ(jgraphics_in_fill(e.g, 10, 5), 1) << oval;
    }

    Canvas rect(10, 10);
    jgraphics_rectangle(rect.g, 10, 20, 30, 40);
    double x1, y1, x2, y2;
    // Extents come back in user space as x1, y1, x2, y2: a rectangle at (10, 20) of size 30 x 40
    // spans to (40, 60).
    jgraphics_fill_extents(rect.g, &x1, &y1, &x2, &y2);
    EXPECT_EQ(std::vector<double>({x1, y1, x2, y2}), std::vector<double>({10, 20, 40, 60}));
    // The horizontal line at y = 30 reaches the left edge at x = 10 only when it runs to 15, not
    // when it stops at 5.
    EXPECT_EQ(jgraphics_path_intersects_line(rect.g, 0, 30, 15, 30), 1);
    EXPECT_EQ(jgraphics_path_intersects_line(rect.g, 0, 30, 5, 30), 0);
    jgraphics_new_path(rect.g);
    jgraphics_fill_extents(rect.g, &x1, &y1, &x2, &y2);
    // An empty path reports inverted extents, minimum 1e9 and maximum -1e9, so any union with real
    // extents keeps the real ones.
    EXPECT_EQ(std::vector<double>({x1, y1, x2, y2}), std::vector<double>({1e9, 1e9, -1e9, -1e9}));

    Canvas round(10, 10);
    jgraphics_scale(round.g, 2, 2);
    jgraphics_rectangle(round.g, 0, 0, 50, 10); // device (0, 0, 100, 20)
    jgraphics_path_roundcorners(round.g, 5);    // device units
    EXPECT_EQ(round.g->path.contains(0.5f, 0.5f), false) << "corner cut";
    EXPECT_EQ(round.g->path.contains(50.f, 0.5f), true);
    // A device radius of 10 centred at (10, 10) is 11.3 from (2, 2) and would cut it off; a radius
    // of 5 centred at (5, 5) is 4.2 away and keeps it.
    EXPECT_EQ(round.g->path.contains(2.f, 2.f), true) << "a radius of 5 device units, not 10";

    Canvas bubble(10, 10);
    jgraphics_bubble(bubble.g, 0, 0, 100, 50, 5, 50, 80, 0.5, 10, 2);
    // The arrow tip is given as (50, 80), below the 50-high body, so the bounds grow to a height
    // of 80.
    EXPECT_EQ(bubble.g->path.getBounds(), juce::Rectangle<float>(0, 0, 100, 80)) << "arrow tip below the body";
    // (50, 60) lies inside the arrow below the body's middle; (20, 60) is below the body but
    // beside the arrow.
    EXPECT_EQ(jgraphics_in_fill(bubble.g, 50, 60), 1);
    EXPECT_EQ(jgraphics_in_fill(bubble.g, 20, 60), 0);
}

TEST_F(PathTest, FreePathsAgreeOnAKnownPath)
{
    Canvas c(10, 10);
    jgraphics_move_to(c.g, 0, 0);
    jgraphics_line_to(c.g, 10, 0);
    jgraphics_line_to(c.g, 10, 10);
    jgraphics_line_to(c.g, 0, 10);
    jgraphics_close_path(c.g);
    t_jpath *p = jgraphics_copy_path(c.g);
    // A closed square of side 10 has a perimeter of 40, and the closing segment counts toward it.
    EXPECT_DOUBLE_EQ(jgraphics_path_getlength(p), 40);
    double x, y;
    // 15 along the path is 10 along the top edge plus 5 down the right edge: (10, 5).
    jgraphics_path_getpointalongpath(p, 15, &x, &y);
    EXPECT_EQ(std::make_pair(x, y), std::make_pair(10.0, 5.0));
    EXPECT_DOUBLE_EQ(jgraphics_path_getnearestpoint(p, 15, 5, &x, &y), 5);
    EXPECT_EQ(std::make_pair(x, y), std::make_pair(10.0, 5.0));
    EXPECT_EQ(jgraphics_path_contains(p, 5, 5), 1);
    EXPECT_EQ(jgraphics_path_contains(p, 15, 5), 0);
    EXPECT_EQ(jgraphics_path_intersectsline(p, 5, 5, 15, 5), 1);

    // A width-2 outline reaches 1 unit past each edge, so its bounds run from -1 to 11; the inside
    // of the square is not part of it.
    t_jpath *s = jgraphics_path_createstroked(p, 2, JGRAPHICS_LINE_JOIN_MITER, JGRAPHICS_LINE_CAP_BUTT);
    EXPECT_EQ(jgraphics_path_contains(s, 10.5, 5), 1) << "on the outline";
    EXPECT_EQ(jgraphics_path_contains(s, 5, 5), 0) << "the outline is hollow";
    EXPECT_EQ(s->path.getBounds(), juce::Rectangle<float>(-1, -1, 12, 12));

    Canvas d(10, 10);
    jgraphics_translate(d.g, 5, 0);
    // The free path's points are taken as user coordinates, so a translation of 5 moves its device
    // bounds to x 5 to 15.
    jgraphics_append_path(d.g, p);
    EXPECT_EQ(d.g->path.getBounds(), juce::Rectangle<float>(5, 0, 10, 10)) << "appended through the user transform";
    jgraphics_path_destroy(p);
    jgraphics_path_destroy(s);
    // Destroying a null path must be accepted and do nothing.
    jgraphics_path_destroy(nullptr);
}

// Rows of the column x whose pixel is fully inked.
int inkedRows(const Canvas &c, int x)
{
    // Counts only fully opaque pixels, so the antialiased rows at a stroke's edges are left out.
    int n = 0;
    for (int y = 0; y < c.surface->image.getHeight(); ++y)
        n += c.alpha(x, y) == 255;
    return n;
}

TEST_F(PathTest, StrokeWidthFollowsUserAndDeviceScale)
{
    for (double zoom : {1., 2.}) {
        Canvas c(200, 100, zoom);
        // A width of 2 under scale 3 is 6 device pixels, 12 at zoom 2; the line at user y 5
        // centres on device y 15 times zoom, so the row just above the centre, 14 or 29, must be
        // inked.
        jgraphics_scale(c.g, 3, 3);
        jgraphics_set_line_width(c.g, 2);
        jgraphics_move_to(c.g, 2, 5);
        jgraphics_line_to(c.g, 20, 5);
        jgraphics_stroke(c.g);
        EXPECT_EQ(inkedRows(c, 30), (int)(6 * zoom)) << zoom;
        EXPECT_EQ(c.alpha(30, (int)(15 * zoom) - 1), 255);
        // Stroking consumes the current path.
        EXPECT_TRUE(c.g->path.isEmpty());
    }
}

TEST_F(PathTest, DashesScaleWithTheUserTransform)
{
    for (double offset : {0., 3.}) {
        Canvas c(80, 20);
        // The dashes are set before the scale, yet 4 on and 2 off must come out as 8 and 4 device
        // pixels, so dash lengths are read through the transform in force at stroke time.
        double dashes[] = {4, 2};
        jgraphics_set_dash(c.g, dashes, 2, offset);
        jgraphics_scale(c.g, 2, 2);
        jgraphics_move_to(c.g, 0, 5);
        jgraphics_line_to(c.g, 30, 5);
        jgraphics_stroke(c.g);
        std::string runs;
        // Row 10 is user y 5 under scale 2, the stroke's centre line.
        for (int x = 0; x < 36; ++x)
            runs += c.alpha(x, 10) > 128 ? '#' : '.';
        EXPECT_EQ(runs, "########....########....########....") << "offset " << offset;
    }

    Canvas z(40, 20);
    double none[] = {0, 0};
    // Dashes that sum to zero length must not loop or leave a gap.
    jgraphics_set_dash(z.g, none, 2, 0);
    jgraphics_set_line_width(z.g, 2);
    jgraphics_move_to(z.g, 0, 5);
    jgraphics_line_to(z.g, 30, 5);
    jgraphics_stroke(z.g);
    EXPECT_EQ(z.alpha(15, 5), 255) << "dashes of no length stroke a solid line (and return)";
}

TEST_F(PathTest, FillPreserveAndFill)
{
    Canvas c(20, 20);
    jgraphics_set_source_rgba(c.g, 0, 0, 0, 0.5);
    jgraphics_rectangle(c.g, 0, 0, 10, 10);
    // Half-alpha black over transparent gives alpha 128; a second fill gives 0.5 + 0.5 x 0.5 =
    // 0.75 coverage, about 191, and shows the path survived the first fill.
    jgraphics_fill_preserve(c.g);
    const int once = c.alpha(5, 5);
    jgraphics_fill_preserve(c.g);
    EXPECT_NEAR(once, 128, 1);
    EXPECT_NEAR(c.alpha(5, 5), 191, 2) << "filled twice";
    EXPECT_FALSE(c.g->path.isEmpty());
    jgraphics_fill(c.g);
    EXPECT_TRUE(c.g->path.isEmpty());
    EXPECT_EQ(c.alpha(15, 15), 0);

    // The fill rule decides a self-overlapping path.
    Canvas e(20, 20);
    // Under even-odd the inner square is crossed twice and left empty, while the ring between the
    // two squares is filled.
    jgraphics_set_fill_rule(e.g, JGRAPHICS_FILL_RULE_EVEN_ODD);
    jgraphics_rectangle(e.g, 0, 0, 20, 20);
    jgraphics_rectangle(e.g, 5, 5, 10, 10);
    jgraphics_fill(e.g);
    EXPECT_EQ(e.alpha(10, 10), 0);
    EXPECT_EQ(e.alpha(2, 2), 255);
}

// Angles far apart at magnitudes where a turn no longer changes them: each arc ends (the
// rounding loops used to spin for ever) and adds at most one turn.
TEST_F(PathTest, ArcsOfFarApartHugeAnglesEnd)
{
    // The last pair is 1000 apart but far above the magnitude where adding 2 pi changes a double.
    const double pairs[][2] = {{1e17, -1e17}, {-1e17, 1e17}, {1e300, -1e300}, {3e16, 3e16 + 1e3}};
    for (const auto &a : pairs) {
        for (bool negative : {false, true}) {
            Canvas c(40, 40);
            if (negative)
                jgraphics_arc_negative(c.g, 20, 20, 10, a[0], a[1]);
            else
                jgraphics_arc(c.g, 20, 20, 10, a[0], a[1]);
            const auto b = c.g->path.getBounds();
            // A radius-10 arc at most one full turn stays within a 20 x 20 box; the small slack
            // allows for float rounding.
            EXPECT_TRUE(b.getWidth() <= 20.01f && b.getHeight() <= 20.01f) << a[0] << " " << a[1];
        }
    }
}

// A path ending with a move keeps that move (and its point) through the rounding of corners,
// which the toolkit alone read past the path's end for.
TEST_F(PathTest, RoundCornersOfAPathEndingWithAMove)
{
    Canvas c(40, 40);
    jgraphics_rectangle(c.g, 5, 5, 20, 20);
    // Two trailing moves: the rounding must keep the last one, so the current point stays (30,
    // 31).
    jgraphics_move_to(c.g, 2, 2);
    jgraphics_move_to(c.g, 30, 31);
    jgraphics_path_roundcorners(c.g, 4);
    double x = 0, y = 0;
    jgraphics_get_current_point(c.g, &x, &y);
    EXPECT_EQ(x, 30);
    EXPECT_EQ(y, 31);
    jgraphics_fill(c.g);
    EXPECT_EQ(c.alpha(15, 15), 255);
    // The rectangle's corner at (5, 5) is rounded with radius 4, so that pixel is only partly
    // covered.
    EXPECT_LT(c.alpha(5, 5), 128) << "the corner is rounded";

    // Going on after a close without a move: the toolkit continues from the subpath's start.
    Canvas z(40, 40);
    jgraphics_move_to(z.g, 5, 5);
    jgraphics_line_to(z.g, 35, 5);
    jgraphics_line_to(z.g, 35, 35);
    jgraphics_close_path(z.g);
    // After the close, the line starts again from the subpath's start (5, 5), so the rounded path
    // must stay inside 5 to 35 in both axes.
    jgraphics_line_to(z.g, 5, 35);
    jgraphics_line_to(z.g, 20, 20);
    jgraphics_path_roundcorners(z.g, 3);
    jgraphics_get_current_point(z.g, &x, &y);
    EXPECT_EQ(x, 20);
    EXPECT_EQ(y, 20);
    const auto b = z.g->path.getBounds();
    EXPECT_TRUE(b.getX() >= 5.f && b.getRight() <= 35.f && b.getY() >= 5.f && b.getBottom() <= 35.f);
    jgraphics_stroke(z.g);
    // (34, 20) lies on the stroked right edge, which runs from (35, 5) to (35, 35).
    EXPECT_GT(z.alpha(34, 20), 0);

    Canvas m(10, 10);
    // A path made only of moves has no corners; rounding must still leave the last move's point as
    // the current point.
    jgraphics_move_to(m.g, 1, 2);
    jgraphics_move_to(m.g, 3, 4);
    jgraphics_path_roundcorners(m.g, 2);
    jgraphics_get_current_point(m.g, &x, &y);
    EXPECT_EQ(x, 3);
    EXPECT_EQ(y, 4);
}

// A box mapped through huge entries whose products cancel is small exactly, but not after the
// toolkit's float rounding: it counts as beyond the range.
TEST_F(PathTest, TransformedBoxesAreBoundedTermByTerm)
{
    const juce::AffineTransform cancelling(0.f, 2.f, 1.63561e24f, 1.70168e9f, 99.f, 0.f);
    EXPECT_FALSE(jgraphics_transformed_fits_rasteriser({4.75778e16f, -8.17803e23f, 7.65f, 14.f}, cancelling));
    // A box 100 x 20 scaled by 2 stays far inside the range.
    EXPECT_TRUE(jgraphics_transformed_fits_rasteriser({10.f, 10.f, 100.f, 20.f}, juce::AffineTransform::scale(2.f)));
    // A shift of 5e6 already exceeds 2^22 = 4194304 pixels, even though the box itself is small.
    EXPECT_FALSE(jgraphics_transformed_fits_rasteriser({0.f, 0.f, 10.f, 10.f}, juce::AffineTransform::translation(5e6f, 0.f)));
    // A NaN transform never fits.
    EXPECT_FALSE(jgraphics_transformed_fits_rasteriser({0.f, 0.f, 10.f, 10.f}, juce::AffineTransform::scale(std::nanf(""))));
}

// A curve spanning 1e30 units is never flattened (that asked for gigabytes): hit tests answer 0,
// the extents are the control points' bounds, a stroke draws nothing.
TEST_F(PathTest, HugeCurvesAreNotFlattened)
{
    Canvas c(20, 20);
    jgraphics_move_to(c.g, 0, 0);
    jgraphics_curve_to(c.g, 1e30, 0, 0, 1e30, 10, 10);
    EXPECT_EQ(jgraphics_in_fill(c.g, 1, 1), 0);
    EXPECT_EQ(jgraphics_path_intersects_line(c.g, 0, 5, 20, 5), 0);
    double x1, y1, x2, y2;
    jgraphics_fill_extents(c.g, &x1, &y1, &x2, &y2);
    // The extents come from the control points: the minimum is the start point's 0 and the maximum
    // reaches near the 1e30 control point.
    EXPECT_EQ(x1, 0);
    EXPECT_GT(x2, 1e29);
    jgraphics_stroke(c.g);
    EXPECT_TRUE(c.g->path.isEmpty());
    EXPECT_EQ(c.alpha(5, 5), 0);
}

// Shapes beyond the rasteriser's fixed-point range (2^22 pixels) are not drawn, and still leave
// the path as fill and stroke do; shapes just inside it are.
TEST_F(PathTest, ShapesBeyondTheRasterisersRangeAreNotDrawn)
{
    // size is the side of a filled square and the length of a stroked line; width is the stroke
    // width; drawn says whether the stroke reaches pixel (5, 5).
    const struct {
        double size, width;
        bool drawn;
    } cases[] = {{4.0e6, 1, true}, {1.0e7, 1, false}, {1e30, 1, false}, {100, 1e8, false}};
    for (const auto &c : cases) {
        Canvas f(20, 20);
        jgraphics_rectangle(f.g, 0, 0, c.size, c.size);
        jgraphics_fill(f.g);
        // Even an undrawn fill clears the path, as a drawn one does.
        EXPECT_TRUE(f.g->path.isEmpty());
        EXPECT_EQ(f.alpha(5, 5), c.size < 5e6 ? 255 : 0) << c.size;

        Canvas s(20, 20);
        jgraphics_set_line_width(s.g, c.width);
        jgraphics_move_to(s.g, 0, 5.5);
        jgraphics_line_to(s.g, c.size, 5.5);
        jgraphics_stroke(s.g);
        EXPECT_TRUE(s.g->path.isEmpty());
        EXPECT_EQ(s.alpha(5, 5), c.drawn ? 255 : 0) << c.size << " " << c.width;
    }
}

TEST_F(PathTest, FastCallsDrawWholePixels)
{
    Canvas c(20, 20);
    jgraphics_set_source_rgba(c.g, 1, 0, 0, 1);
    // A one-pixel rectangle is added to the path before the fast fill, so the check below shows
    // the fast call leaves the path alone.
    jgraphics_rectangle(c.g, 0, 0, 1, 1); // left alone
    // The fast fill snaps to whole pixels: a rectangle from 0.5 of size 10 inks exactly pixels 1
    // to 10, with no partial edges.
    jgraphics_rectangle_fill_fast(c.g, 0.5, 0.5, 10, 10);
    juce::Rectangle<int> inked;
    // Grows a rectangle around every pixel with any alpha, to compare against the expected
    // whole-pixel block.
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x)
            if (c.alpha(x, y))
                inked = inked.isEmpty() ? juce::Rectangle<int>(x, y, 1, 1) : inked.getUnion({x, y, 1, 1});
    EXPECT_EQ(inked, juce::Rectangle<int>(1, 1, 10, 10));
    EXPECT_EQ(c.surface->image.getPixelAt(5, 5).getARGB(), 0xffff0000u);
    EXPECT_FALSE(c.g->path.isEmpty());

    Canvas r(20, 20);
    // A width-2 border on (2, 2, 10, 10) inks columns 2 and 3 on the left and 10 and 11 on the
    // right; column 4 is inside and untouched.
    jgraphics_rectangle_draw_fast(r.g, 2, 2, 10, 10, 2);
    EXPECT_EQ(r.alpha(3, 6), 255);
    EXPECT_EQ(r.alpha(4, 6), 0);
    EXPECT_EQ(r.alpha(11, 6), 255);
    // A width-2 horizontal line at y = 16 inks rows 14 and 15, and row 17 stays clear.
    jgraphics_line_draw_fast(r.g, 0, 16, 20, 16, 2);
    EXPECT_EQ(r.alpha(10, 15), 255);
    EXPECT_EQ(r.alpha(10, 17), 0);
}

TEST_F(PathTest, DiagonalHatching)
{
    Canvas c(100, 100);
    jgraphics_diagonal_line_fill(c.g, 5, 0, 0, 100, 100);
    // On the middle row the 45-degree stripes cross at x = 12.5 k, each about 7 pixels across.
    for (int k = 1; k < 7; ++k) {
        const int centre = (int)std::floor(12.5 * k);
        EXPECT_GT(c.alpha(centre, 50), 200) << k;
        // Half a period, 6.25 pixels, past each stripe is the gap between stripes.
        EXPECT_EQ(c.alpha((int)std::floor(12.5 * k + 6.25), 50), 0) << k;
    }
    // (60, 40) lies on the stripe through (50, 50), so stripes rise to the right: down and to the
    // left is on the same stripe.
    EXPECT_GT(c.alpha(50 + 10, 50 - 10), 200) << "down and to the left";
    // The hatch must restore every state it saves.
    EXPECT_EQ(c.g->saved.size(), 0u);

    Canvas none(20, 20);
    jgraphics_diagonal_line_fill(none.g, 0, 0, 0, 20, 20);
    // The first call has spacing 0, the second a width of 0; neither may draw.
    jgraphics_diagonal_line_fill(none.g, 5, 0, 0, 0, 20);
    EXPECT_EQ(none.alpha(10, 10), 0) << "no spacing or no width draws nothing";
}

} // namespace

}  // namespace jgraphics_path_test
