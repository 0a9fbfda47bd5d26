// What the toolkit sees of a real display, and a real window shown, painted, snapshotted and
// closed. Needs an X server (run under xvfb-run); with none it skips itself instead of failing.
// The display is prepared first, as the program does at start-up: a bare X server lacks the
// window-manager atoms the toolkit's first window needs.
#include <gtest/gtest.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include "tests/support/display_guard.h"

namespace {

class ToolkitDisplay : public ::testing::Test {
protected:
    void SetUp() override
    {
        OPEN_DISPLAY_OR_SKIP(gui);
    }
    void TearDown() override { gui.reset(); }
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> gui;
};

TEST_F(ToolkitDisplay, PrimaryDisplayHasUsableArea)
{
    const auto *primary = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    EXPECT_GE(primary->totalArea.getWidth(), 640);
    EXPECT_GE(primary->totalArea.getHeight(), 480);
    EXPECT_TRUE(primary->totalArea.contains(primary->userArea.getCentre()));
    EXPECT_GT(primary->scale, 0.0);
}

// A window that fills itself with one colour and counts its paints.
struct PaintedWindow : juce::Component {
    int paints = 0;
    void paint(juce::Graphics &g) override
    {
        ++paints;
        g.fillAll(juce::Colour(0xff2080c0));
    }
};

TEST_F(ToolkitDisplay, RealWindowShowsPaintsSnapshotsAndCloses)
{
    PaintedWindow window;
    window.setBounds(40, 50, 120, 80);
    window.addToDesktop(juce::ComponentPeer::windowHasTitleBar);
    window.setVisible(true);
    ASSERT_NE(window.getPeer(), nullptr);
    for (int i = 0; i < 50 && window.paints == 0; ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
    EXPECT_TRUE(window.isShowing());
    EXPECT_GT(window.paints, 0); // the X server asked for a paint

    const juce::Image shot = window.createComponentSnapshot(window.getLocalBounds());
    ASSERT_TRUE(shot.isValid());
    EXPECT_EQ(shot.getWidth(), 120);
    EXPECT_EQ(shot.getPixelAt(60, 40).getARGB(), 0xff2080c0u);

    window.removeFromDesktop();
    EXPECT_EQ(window.getPeer(), nullptr);
    EXPECT_FALSE(window.isShowing());
}

} // namespace
