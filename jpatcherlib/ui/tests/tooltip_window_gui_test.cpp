// The application's tooltip window on a real display (Xvfb): the tip after the client's delay,
// tracking (shown at once, kept through a press, gone on leaving), the hide on a press without
// tracking, and the tip's picture in the stock look. The window's steps are driven with a clock
// of the test's.
#include <memory>

#include "jpatcherlib/components/tests/gui_helpers.h"
#include "jpatcherlib/ui/TrackingTooltipWindow.h"
#include "jpatcherlib/ui/tests/patcherview_fixture.h"
#include "tests/support/display_guard.h"

using namespace pvtest;

namespace tooltip_window_gui_test {

// A tooltip client that also gives its own delay, so the window's getDelayFor can prefer it; each
// test sets tip and ownDelay on the fixture's box.
struct TipBox : juce::Component, juce::TooltipClient, TooltipDelayClient {
    juce::String tip;
    int ownDelay = 0;
    juce::String getTooltip() override { return tip; }
    int getDelayBeforeTipAppears() override { return ownDelay; }
};

// A client without a delay of its own, so getDelayFor must fall back to the window's 700 ms.
struct PlainTip : juce::Component, juce::TooltipClient {
    juce::String getTooltip() override { return "plain"; }
};

class TooltipWindowTest : public ::testing::Test {
protected:
    // Skips the test when no display can be opened, and installs the stock look as the default,
    // keeping the previous one for TearDown. It then shows a host window with the box inside and
    // rests the mouse on the box, so getTooltipComponent finds the box.
    void SetUp() override
    {
        OPEN_DISPLAY_OR_SKIP(gui);
        previousLook = &juce::LookAndFeel::getDefaultLookAndFeel();
        juce::LookAndFeel::setDefaultLookAndFeel(&stock);
        window = std::make_unique<components_test::HostWindow>("tips", juce::Rectangle<int>(100, 100, 300, 200));
        box.tip = "A tip";
        box.setBounds(20, 20, 100, 50);
        window->addAndMakeVisible(box);
        ASSERT_TRUE(window->showActive());
        // The window's own delay is 700 ms; the expected values in the delay test are this number.
        tips = std::make_unique<TrackingTooltipWindow>(nullptr, 700);
        tips->setLookAndFeel(&stock);
        // The mouse rests on the box.
        components_test::mouseAt(window.get(), box.getScreenPosition() + juce::Point<int>(30, 20), false);
        // Waits up to 2000 ms until the desktop's main mouse source reports the moved position;
        // until then update could still see the mouse somewhere other than the box.
        ASSERT_TRUE(components_test::pumpUntil([&] {
            return juce::Desktop::getInstance().getMainMouseSource().getScreenPosition().roundToInt() ==
                   box.getScreenPosition() + juce::Point<int>(30, 20);
        }, 2000));
    }
    // currentModifiers is global, so a press left by a test would still be held in the next one.
    // The tip window goes before the host window, and the default look is restored before the GUI
    // is shut down.
    void TearDown() override
    {
        juce::ModifierKeys::currentModifiers = juce::ModifierKeys();
        tips.reset();
        window.reset();
        juce::LookAndFeel::setDefaultLookAndFeel(previousLook);
        gui.reset();
    }
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> gui;
    juce::LookAndFeel_V4 stock;
    juce::LookAndFeel *previousLook = nullptr;
    std::unique_ptr<components_test::HostWindow> window;
    // A member of the fixture that the host window shows as a child.
    TipBox box;
    std::unique_ptr<TrackingTooltipWindow> tips;
};

TEST_F(TooltipWindowTest, TheClientsOwnDelayOrTheWindows)
{
    struct Case {
        int own;
        int want;
    } cases[] = {{200, 200}, {0, 700}, {1500, 1500}};
    for (const Case &k : cases) {
        box.ownDelay = k.own;
        EXPECT_EQ(tips->getDelayFor(&box), k.want) << k.own;
    }
    PlainTip plain;
    EXPECT_EQ(tips->getDelayFor(&plain), 700) << "a client without a delay of its own";
    EXPECT_EQ(tips->getDelayFor(nullptr), 700);

    box.ownDelay = 200;
    EXPECT_EQ(tips->getTooltipComponent(), &box);
    // The test's clock is passed straight in: 10000 starts the wait, 10150 is 150 ms on (under the
    // 200 ms delay), and 10250 is 250 ms on (past it).
    tips->update(10000);
    EXPECT_FALSE(tips->isVisible());
    tips->update(10150);
    EXPECT_FALSE(tips->isVisible()) << "150 ms: not yet";
    tips->update(10250);
    EXPECT_TRUE(tips->isVisible()) << "after the client's 200 ms";
    EXPECT_EQ(tips->getTipShowing(), "A tip");
}

TEST_F(TooltipWindowTest, APressHidesTheTipUnlessTracking)
{
    tips->update(10000);
    tips->update(10800);
    ASSERT_TRUE(tips->isVisible());
    // Sets the global modifiers to a held left button, so update sees a press without any mouse
    // event.
    juce::ModifierKeys::currentModifiers = juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier);
    tips->update(10900);
    EXPECT_FALSE(tips->isVisible()) << "not tracking: a press hides the tip";

    juce::ModifierKeys::currentModifiers = juce::ModifierKeys();
    tips->startTracking();
    EXPECT_EQ(tips->hideWhenMouseIsClicked(), false);
    EXPECT_EQ(tips->hideWhenMouseMoves(), false);
    tips->trackMouse(&box);
    EXPECT_TRUE(tips->isVisible()) << "tracking shows the tip at once";
    juce::ModifierKeys::currentModifiers = juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier);
    // Two steps 100 ms apart with the button held: without tracking, this would hide the tip.
    tips->update(20000);
    tips->update(20100);
    EXPECT_TRUE(tips->isVisible()) << "a press while tracking keeps it";
    tips->stopTracking();
    EXPECT_FALSE(tips->isVisible()) << "leaving stops tracking and hides it";
    EXPECT_FALSE(tips->isTracking());

    // A component that is not a tooltip client; trackMouse with it or with null must show nothing.
    juce::Component nothing;
    tips->trackMouse(nullptr);
    tips->trackMouse(&nothing);
    EXPECT_FALSE(tips->isVisible()) << "no client: nothing shown";
}

TEST_F(TooltipWindowTest, AShownTipMatchesItsPicture)
{
    tips->startTracking();
    tips->trackMouse(&box);
    ASSERT_TRUE(tips->isVisible());
    // A snapshot at scale 1 of the whole tip, drawn with the stock look set in SetUp, so the
    // picture does not depend on the application's look.
    const juce::Image picture = tips->createComponentSnapshot(tips->getLocalBounds(), true, 1.0f);
    expect_picture(picture, "tooltip_window.png");
    tips->stopTracking();
}

} // namespace tooltip_window_gui_test
