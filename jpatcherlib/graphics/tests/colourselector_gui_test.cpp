// The colour selector shown next to a component on the screen and run modally (run under
// xvfb-run; with no display the test skips itself).
#include "jpatcherlib/graphics/jcolourselector.h"
#include "jpatcherlib/graphics/jgraphics.h"
#include "jpatcherlib/graphics/tests/colourselector_test_fixture.h"
#include "system/sysdisplay.h"
#include "tests/support/display_guard.h"

namespace {

// The display's atoms are made before the toolkit opens its connection.
class SwatchesOnScreenTest : public SwatchesTest {
protected:
    void SetUp() override
    {
        SKIP_WITHOUT_DISPLAY();
        if (sysdisplay_prepare() != 1)
            GTEST_SKIP() << "needs a display (run under xvfb-run)";
        SwatchesTest::SetUp();
    }
};

TEST_F(SwatchesOnScreenTest, ShowAtPlacesTheSelectorNextToTheComponentAndReturnsOnReturn)
{
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        GTEST_SKIP() << "display not reachable";

    juce::Component anchor;
    anchor.setBounds(100, 100, 60, 20);
    anchor.addToDesktop(0);
    anchor.setVisible(true);
    ColourSelectorWithSwatches sel(31, 4, 7);
    // Return leaves the modal loop.
    juce::MessageManager::callAsync([&sel] { sel.keyPressed(juce::KeyPress(juce::KeyPress::returnKey)); });
    sel.showAt(&anchor);
    EXPECT_FALSE(sel.isCurrentlyModal());
    EXPECT_TRUE(sel.isOnDesktop());

    const auto a = anchor.getScreenBounds();
    t_rect nearRect = {double(a.getX()), double(a.getY()), double(a.getWidth()), double(a.getHeight())};
    t_rect inside = {0, 0, 0, 0};
    jmonitor_getdisplayrect_forpoint(0, &inside, nearRect.x, nearRect.y);
    t_rect want = {0, 0, 300, 420};
    jgraphics_position_one_rect_near_another_rect_but_keep_inside_a_third_rect(&want, &nearRect, &inside);
    EXPECT_EQ(sel.getPosition(), juce::Point<int>(juce::roundToInt(want.x), juce::roundToInt(want.y)));
    EXPECT_FALSE(sel.getBounds().intersects(a));
    sel.removeFromDesktop();
    anchor.removeFromDesktop();
}

} // namespace
