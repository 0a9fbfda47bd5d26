// The QuickDraw-style layer: conversions of rectangles, points and 16-bit colours, the pen, the
// recording of regions and polygons, and what the drawing calls leave on an image surface.
#include <gtest/gtest.h>

#include <cmath>

#include "core/kernel/object.h"
#include "jpatcherlib/graphics/jgraphics.h"
#include "jpatcherlib/graphics/qd.h"
#include "jpatcherlib/graphics/tests/jgraphics_test_fixture.h"

namespace {

// Each test gets a fresh 100 by 100 white surface, a graphics context drawing on it and a qd bound
// to that context; TearDown frees them in the reverse order of their creation: qd, then context,
// then surface.
class QdTest : public GraphicsTest {
protected:
    t_jsurface *surface = nullptr;
    t_jgraphics *g = nullptr;
    t_qd *qd = nullptr;
    void SetUp() override
    {
        GraphicsTest::SetUp();
        // Runs on every SetUp, once per test, before qd_new makes the object.
        qd_initclass();
        surface = filledSurface(100, 100, juce::Colours::white);
        g = jgraphics_create(surface);
        qd = qd_new(g);
        ASSERT_NE(qd, nullptr);
    }
    void TearDown() override
    {
        object_free(qd);
        jgraphics_destroy(g);
        jgraphics_surface_destroy(surface);
    }
    // Whether the pixel is dark (drawn in black over white).
    bool dark(int x, int y) { return (argbAt(surface, x, y) & 0xff) < 0x80; }
};

TEST_F(QdTest, PointsAndRectanglesConvertByTruncation)
{
    Point p;
    // The expectations give 2.5 as 3 and -1.7 as -1, and the way back keeps 3 and -1.
    qd_TPtToPoint({2.5, -1.7}, &p);
    EXPECT_EQ(p.h, 3);
    EXPECT_EQ(p.v, -1);
    t_pt back;
    qd_PointToTPt(p, &back);
    EXPECT_EQ(back.x, 3);
    EXPECT_EQ(back.y, -1);

    Rect r;
    t_rect t = {0.9, 0, 10.9, 1};
    // The t_rect is x 0.9, width 10.9: the plain conversion expects right 11 (0.9 + 10.9 = 11.8,
    // cut to 11), the Zero variant right 10.
    qd_TRectToRect(&t, &r);
    EXPECT_EQ(r.left, 0);
    EXPECT_EQ(r.right, 11);
    EXPECT_EQ(r.top, 0);
    EXPECT_EQ(r.bottom, 1);
    qd_TRectToRectZero(&t, &r);
    EXPECT_EQ(r.left, 0);
    EXPECT_EQ(r.right, 10);

    qd_SetRect(&r, 10, 20, 30, 60);
    t_rect tr;
    // qd_SetRect takes left, top, right, bottom: (10, 20, 30, 60) gives width 20 and height 40.
    // Inset by (2, 3) gives (12, 23, 28, 57); the offset by (-2, -3) then gives (10, 20, 26, 54).
    qd_RectToTRect(&r, &tr);
    EXPECT_EQ(tr.x, 10);
    EXPECT_EQ(tr.y, 20);
    EXPECT_EQ(tr.width, 20);
    EXPECT_EQ(tr.height, 40);
    qd_InsetRect(&r, 2, 3);
    EXPECT_EQ(r.left, 12);
    EXPECT_EQ(r.bottom, 57);
    qd_OffsetRect(&r, -2, -3);
    Rect same;
    qd_SetRect(&same, 10, 20, 26, 54);
    EXPECT_TRUE(qd_EqualRect(&r, &same));

    // Edges again: (1, 2, 5, 10) is 4 wide and 8 high, and an inset of 1 on every side leaves 2 by
    // 6.
    qd_SetTRect(&tr, 1, 2, 5, 10);
    qd_InsetTRect(&tr, 1, 1);
    EXPECT_EQ(tr.width, 2);
    EXPECT_EQ(tr.height, 6);
    qd_OffsetTRect(&tr, 1, 0);
    t_rect nan = tr;
    nan.x = NAN;
    // The same rect compares unequal to itself once x is NaN, so the comparison goes by the values
    // and not by the pointers.
    EXPECT_FALSE(qd_EqualTRect(&nan, &nan));
    EXPECT_TRUE(qd_EqualTRect(&tr, &tr));
}

TEST_F(QdTest, RightAndBottomEdgesAreInside)
{
    Rect r;
    qd_SetRect(&r, 0, 0, 10, 20);
    // The point is packed with h in the high 16 bits and v in the low 16; the cast through
    // unsigned short keeps -1 as 0xFFFF instead of letting its sign fill the other half.
    auto packed = [](short h, short v) { return (static_cast<long>(static_cast<unsigned short>(h)) << 16) | static_cast<unsigned short>(v); };
    struct Case {
        short h, v;
        long inside;
    } cases[] = {{10, 20, 1}, {0, 0, 1}, {11, 5, 0}, {5, 21, 0}, {-1, 5, 0}};
    for (const Case &c : cases) {
        EXPECT_EQ(qd_PtInRect(packed(c.h, c.v), &r), c.inside) << c.h << "," << c.v;
        t_rect t = {0, 0, 10, 20};
        EXPECT_EQ(qd_TPtInTRect(&t, c.h, c.v), c.inside) << c.h << "," << c.v;
    }
}

TEST_F(QdTest, SixteenBitColoursRoundAndClamp)
{
    struct Case {
        double in;
        unsigned short out;
    } cases[] = {{1.0, 65535}, {0.5, 32768}, {0.0, 0}, {1.5, 65535}, {-0.2, 0}, {NAN, 0}};
    for (const Case &c : cases) {
        t_jrgba j = {c.in, c.in, c.in, 0.3};
        RGBColor rgb;
        qd_JRGBAToRGBColor(&j, &rgb);
        EXPECT_EQ(rgb.red, c.out) << c.in;
        EXPECT_EQ(rgb.blue, c.out) << c.in;
    }
    RGBColor half = {32768, 0, 65535};
    t_jrgba j;
    // The way back divides by 65535 and sets alpha to 1.
    qd_RGBColorToJRGBA(&half, &j);
    EXPECT_NEAR(j.red, 32768 / 65535., 1e-12);
    EXPECT_EQ(j.blue, 1);
    EXPECT_EQ(j.alpha, 1);

    qd_RGBForeColor(qd, &half);
    RGBColor got;
    qd_GetForeColor(qd, &got);
    EXPECT_EQ(got.red, 32768);
    qd_RGBBackColor(qd, &half);
    qd_GetBackColor(qd, &got);
    EXPECT_EQ(got.blue, 65535);
    qd_OpColor(qd, &half);
    qd_GetPortOpColor(qd, &got);
    EXPECT_EQ(got.red, 32768);
}

TEST_F(QdTest, ALineIsOffsetByHalfThePenWithSquareCaps)
{
    qd_PenSize(qd, 3, 3);
    qd_MoveTo(qd, 0, 0);
    qd_LineTo(qd, 10, 0);
    double px = 0, py = 0;
    qd_GetPenLoc(qd, &px, &py);
    // After LineTo, the pen stands at the line's end point.
    EXPECT_EQ(px, 10);
    // (1.5, 1.5) to (11.5, 1.5), 3 wide with square caps: x 0 to 13, y 0 to 3.
    for (int x : {0, 6, 12})
        for (int y : {0, 1, 2})
            EXPECT_TRUE(dark(x, y)) << x << "," << y;
    EXPECT_FALSE(dark(14, 1));
    EXPECT_FALSE(dark(6, 4));
    // The pen size stays in the context as its line width.
    EXPECT_EQ(jgraphics_get_line_width(g), 3);
}

TEST_F(QdTest, AnArcGoesClockwiseFromTwelve)
{
    Rect r;
    qd_SetRect(&r, 0, 0, 100, 100);
    qd_PenSize(qd, 4, 4);
    // Angle 0 is twelve o'clock and 90 is three. The circle is inset by half the 4-wide pen,
    // giving radius 48.
    qd_FrameArc(qd, &r, 0, 90);
    // The quarter from twelve to three o'clock on the pen-inset circle of radius 48 about (50, 50).
    const double k = 48 / std::sqrt(2.);
    // k is about 33.94, so this is pixel (83, 16), the 45-degree point of the quarter.
    EXPECT_TRUE(dark(static_cast<int>(50 + k), static_cast<int>(50 - k)));
    EXPECT_TRUE(dark(53, 2));
    EXPECT_TRUE(dark(97, 47));
    EXPECT_FALSE(dark(47, 2)); // before twelve o'clock
    EXPECT_FALSE(dark(97, 53)); // after three
    // The lower-right and upper-left diagonals lie outside the quarter.
    EXPECT_FALSE(dark(static_cast<int>(50 + k), static_cast<int>(50 + k)));
    EXPECT_FALSE(dark(static_cast<int>(50 - k), static_cast<int>(50 - k)));
}

TEST_F(QdTest, RegionsAndPolygonsAreRecordedPaths)
{
    qd_OpenPoly(qd);
    EXPECT_EQ(qd->recording, QD_RECORD_POLY);
    // While a polygon is recording, opening or closing a region changes nothing and closing gives
    // null.
    qd_OpenRgn(qd); // another kind while recording: nothing
    EXPECT_EQ(qd->recording, QD_RECORD_POLY);
    EXPECT_EQ(qd_CloseRgn(qd), nullptr);
    EXPECT_EQ(qd->recording, QD_RECORD_POLY);
    qd_MoveTo(qd, 10, 10);
    qd_LineTo(qd, 90, 10);
    qd_LineTo(qd, 50, 90);
    EXPECT_FALSE(dark(50, 10)); // recorded, not drawn
    // Set so the test can see that ClosePoly clears it.
    qd->polyword = 7;
    t_jpath *poly = qd_ClosePoly(qd);
    ASSERT_NE(poly, nullptr);
    EXPECT_EQ(qd->polyword, 0);
    EXPECT_EQ(qd->recording, QD_RECORD_NONE);
    // A second close, with nothing recording, gives null.
    EXPECT_EQ(qd_ClosePoly(qd), nullptr);
    qd_PaintPoly(qd, poly);
    // The filled triangle (10,10), (90,10), (50,90) holds (50, 40) but not (10, 80).
    EXPECT_TRUE(dark(50, 40));
    EXPECT_FALSE(dark(10, 80));
    qd_KillPoly(nullptr, poly);

    qd_OpenRgn(qd);
    qd_MoveTo(qd, 0, 0);
    qd_Line(qd, 5, 0);
    t_jpath *rgn = qd_CloseRgn(qd);
    EXPECT_NE(rgn, nullptr);
    qd_DisposeRgn(nullptr, rgn);
}

TEST_F(QdTest, EraseUsesTheBackgroundAndLeavesTheForeground)
{
    t_jrgba red = {1, 0, 0, 1}, blue = {0, 0, 1, 1};
    qd_SetForeJColor(qd, &red);
    qd_SetBackJColor(qd, &blue);
    Rect r;
    qd_SetRect(&r, 0, 0, 50, 50);
    qd_EraseRect(qd, &r);
    // The surface reads as ARGB: the erase filled with the background blue, the paint with the
    // foreground red.
    EXPECT_EQ(argbAt(surface, 10, 10), 0xff0000ffu);
    qd_SetRect(&r, 50, 50, 100, 100);
    qd_PaintRect(qd, &r);
    EXPECT_EQ(argbAt(surface, 60, 60), 0xffff0000u);
    qd_White(qd);
    t_jrgba f;
    qd_GetForeJColor(qd, &f);
    EXPECT_EQ(f.green, 1);
}

TEST_F(QdTest, CopyStateLeavesTheContextAndThePolygonWord)
{
    // A qd with no context starts with an operation colour of alpha 0.
    t_qd *other = qd_new(nullptr);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(other->opcolor.alpha, 0);
    qd_MoveTo(qd, 3, 4);
    qd_PenSize(qd, 2, 5);
    t_jrgba c = {0.1, 0.2, 0.3, 0.4};
    qd_SetOpJColor(qd, &c);
    qd->state[0] = 11;
    qd->stateshort[2] = 12;
    qd->polyword = 13;
    // The copy takes the pen, the operation colour and both state arrays, but not the polygon word
    // (back to 0) or the context (other's stays null).
    qd_copystate(other, qd);
    EXPECT_EQ(other->penx, 3);
    EXPECT_EQ(other->penheight, 5);
    EXPECT_EQ(other->opcolor.alpha, 0.4);
    EXPECT_EQ(other->state[0], 11);
    EXPECT_EQ(other->stateshort[2], 12);
    EXPECT_EQ(other->polyword, 0);
    EXPECT_EQ(other->context, nullptr);
    // A reset keeps the three state shorts and the operation colour's alpha.
    qd_initialize(other, g);
    EXPECT_EQ(other->penx, 0);
    EXPECT_EQ(other->penwidth, 1);
    EXPECT_EQ(other->stateshort[2], 12);
    EXPECT_EQ(other->opcolor.alpha, 0.4);
    EXPECT_EQ(other->opcolor.red, 0);
    EXPECT_EQ(other->context, g);
    object_free(other);
}

TEST_F(QdTest, PixelsOfASurface)
{
    RGBColor c = {65535, 0, 32768};
    qd_SetCPixel(surface, 5, 6, &c);
    RGBColor got;
    // The fractional point (5.9, 6.2) reads pixel (5, 6).
    qd_GetCPixel(surface, &got, 5.9, 6.2);
    EXPECT_EQ(got.red, 65535);
    EXPECT_EQ(got.green, 0);
    // The 8-bit blue comes back within one step of 257 of 32768.
    EXPECT_NEAR(got.blue, 32768, 257); // 8 bits a component in the surface
}

} // namespace
