// Placing a rectangle near a point and keeping it on the display: needs the display's geometry
// (run under xvfb-run; with no display the test skips itself).
#include <gtest/gtest.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include "jpatcherlib/graphics/jgraphics.h"
#include "tests/support/display_guard.h"

namespace {

TEST(GraphicsPlacement, RectKeptOnTheDisplay)
{
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> gui;
    OPEN_DISPLAY_OR_SKIP(gui);

    t_rect disp = {0, 0, 0, 0};
    jmonitor_getdisplayrect_forpoint(1, &disp, 100, 100);
    ASSERT_GT(disp.width, 200.);
    ASSERT_GT(disp.height, 200.);
    const double right = disp.x + disp.width, bottom = disp.y + disp.height;

    struct Case {
        long flags;
        double x, y;
        double ex, ey;
        const char *why;
    } cases[] = {
        {0x1 | 0x4, disp.x + 100, disp.y + 100, disp.x + 80, disp.y + 105, "centred below the point"},
        {0x20 | 0x8, disp.x + 100, disp.y + 100, disp.x + 105, disp.y + 75, "right of and above the point"},
        {0x1 | 0x2, right - 5, disp.y + 100, right - 40 - 10, disp.y + 90, "past the right edge: 10 inside"},
        {0x10 | 0x2, disp.x + 5, disp.y + 100, disp.x + 10, disp.y + 90, "past the left edge: 10 inside"},
        {0x1 | 0x4, disp.x + 100, bottom - 10, disp.x + 80, bottom - 20 - 10, "past the bottom: 10 inside"},
    };
    for (const auto &c : cases) {
        t_rect r = {0, 0, 40, 20};
        rect_positionrect(nullptr, &r, c.flags, 5, c.x, c.y);
        EXPECT_EQ(r.x, c.ex) << c.why;
        EXPECT_EQ(r.y, c.ey) << c.why;
        EXPECT_EQ(r.width, 40.);
    }

    // Anchored: the anchor's centre is the point; edges aligned with the anchor.
    const t_rect anchor = {disp.x + 200, disp.y + 100, 100, 50};
    t_rect r = {0, 0, 40, 20};
    rect_positionrect(&anchor, &r, 0x100 | 0x80, 0, -1, -1);
    EXPECT_EQ(r.x, anchor.x);
    EXPECT_EQ(r.y, anchor.y + 50 - 20);
    rect_positionrect(&anchor, &r, 0x40 | 0x200, 0, -1, -1);
    EXPECT_EQ(r.x, anchor.x + 100 - 40);
    EXPECT_EQ(r.y, anchor.y);

    // A point far off every display answers the nearest display.
    t_rect nearest = {0, 0, 0, 0};
    jmonitor_getdisplayrect_forpoint(0, &nearest, -100000, -100000);
    EXPECT_GT(nearest.width, 0.);
}

} // namespace
