// What the toolkit sees of a real display. Needs an X server (run under xvfb-run); with none it
// skips itself instead of failing.
#include <gtest/gtest.h>

#include <juce_gui_basics/juce_gui_basics.h>

TEST(ToolkitDisplay, PrimaryDisplayHasUsableArea)
{
    juce::ScopedJuceInitialiser_GUI gui;
    const char *d = getenv("DISPLAY");
    if (d == nullptr || *d == 0)
        GTEST_SKIP() << "no display";
    const auto *primary = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    if (primary == nullptr)
        GTEST_SKIP() << "display " << d << " not reachable";

    EXPECT_GE(primary->totalArea.getWidth(), 640);
    EXPECT_GE(primary->totalArea.getHeight(), 480);
    EXPECT_TRUE(primary->totalArea.contains(primary->userArea.getCentre()));
    EXPECT_GT(primary->scale, 0.0);
}
