// The application look-and-feel on a real X server (run under xvfb-run; without a display the
// tests skip themselves): a window of widgets drawn active and inactive against reference
// pictures, a click through the window's peer on a back tab, and an open popup menu hovered
// through its peer.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include <juce_gui_basics/juce_gui_basics.h>

#include "core/shell/preferences.h"
#include "jpatcherlib/components/NoxLookAndFeel.h"
#include "jpatcherlib/components/tests/gui_helpers.h"
#include "jpatcherlib/components/tests/lookandfeel_pictures.h"
#include "jpatcherlib/graphics/jinput.h"
#include "tests/support/display_guard.h"
#include "tests/support/test_kernel.h"

namespace {

using namespace components_test;

// A status bar: the look-and-feel's status-bar painter with its window's active state.
struct StatusBar : juce::Component {
    void paint(juce::Graphics &g) override
    {
        // installed() gives null when the look-and-feel is not installed, and then nothing is
        // painted; the active flag comes from the window this bar sits in.
        if (auto *laf = NoxLookAndFeel::installed())
            laf->paintStatusBarBackground(g, getWidth(), getHeight(), false, NoxLookAndFeel::isInActiveWindow(this));
    }
};

// A window holding a tab bar, a viewport with both scroll bars and their corner, a sorted table
// header, two buttons and a status bar.
class WidgetWindow : public juce::TopLevelWindow {
public:
    // The false argument keeps the window off the desktop; SetUp adds it with taskbar flags once
    // it is built.
    WidgetWindow() : juce::TopLevelWindow("look", false)
    {
        setOpaque(true);
        setDropShadowEnabled(false);
        // An index of -1 appends each tab, so "First", "Second" and "?" take indices 0, 1 and 2.
        for (const char *t : {"First", "Second", "?"})
            tabs.addTab(t, juce::Colours::white, -1);
        tabs.setCurrentTabIndex(0);
        tabs.setBounds(0, 2, 300, 26);
        addAndMakeVisible(tabs);

        content.setSize(400, 400);
        // The viewport does not own the content; both are members, so they live as long as the
        // window.
        viewport.setViewedComponent(&content, false);
        viewport.setBounds(0, 34, 200, 120);
        addAndMakeVisible(viewport);
        // The corner is laid out only after the viewport has its bounds and content, which is when
        // both bars exist; content of 400 by 400 overflows 200 by 120 both ways.
        corner.layoutIn(viewport);

        header.addColumn("Name", 1, 100);
        header.addColumn("Size", 2, 80);
        header.setSortColumnId(1, true);
        header.setBounds(210, 34, 185, 22);
        addAndMakeVisible(header);

        on.setClickingTogglesState(true);
        on.setToggleState(true, juce::dontSendNotification);
        on.setBounds(210, 66, 80, 25);
        off.setBounds(295, 66, 80, 25);
        addAndMakeVisible(on);
        addAndMakeVisible(off);

        status.setBounds(0, 160, 400, 20);
        addAndMakeVisible(status);
        // The window is 400 by 180: the status bar at y 160 fills the last 20 rows.
        setBounds(60, 60, 400, 180);
    }
    void paint(juce::Graphics &g) override { g.fillAll(juce::Colours::white); }

    juce::TabbedButtonBar tabs{juce::TabbedButtonBar::TabsAtTop};
    juce::Viewport viewport;
    juce::Component content;
    NoxViewportCorner corner;
    juce::TableHeaderComponent header;
    juce::TextButton on{"On"}, off{"Off"};
    StatusBar status;
};

class LookAndFeelGuiTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // This skips the test when no display opens. Later steps, and the TearDown check on gui,
        // depend on whether that happened.
        OPEN_DISPLAY_OR_SKIP(gui);
        nox_test_boot();
        noxlookandfeel_install();
        // Mode 1 gives classic scroll bars 15 pixels thick; TearDown puts mode 2 back.
        preferences_setlong("setscrollbarmode", 1);
        window = std::make_unique<WidgetWindow>();
        window->setWantsKeyboardFocus(true);
        window->addToDesktop(juce::ComponentPeer::windowAppearsOnTaskbar);
        window->setVisible(true);
        // Focus is requested on every poll, because the window manager may not have mapped the
        // window on the first try.
        ASSERT_TRUE(pumpUntil([this] {
            window->grabKeyboardFocus();
            return window->isActiveWindow();
        })) << "the test window did not become active";
    }
    void TearDown() override
    {
        // The second window is destroyed before the test window, both while the look-and-feel is
        // still installed. It is uninstalled only when the display opened, since a skipped SetUp
        // never installed it.
        other.reset();
        window.reset();
        if (gui)
            noxlookandfeel_uninstall();
        preferences_setlong("setscrollbarmode", 2);
        gui.reset();
    }
    juce::Image snapshot() { return window->createComponentSnapshot(window->getLocalBounds(), true, 1.f); }

    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> gui;
    std::unique_ptr<WidgetWindow> window;
    std::unique_ptr<juce::TopLevelWindow> other;
};

TEST_F(LookAndFeelGuiTest, WindowMatchesItsPictureActiveAndInactive)
{
    EXPECT_EQ(window->viewport.getScrollBarThickness(), 15);
    EXPECT_TRUE(window->corner.isVisible());
    // Pumping the message loop lets pending repaints finish before the snapshot.
    pump(100);
    expect_matches_picture(snapshot(), "window_active");

    // Another top-level window takes the focus: this one turns inactive and repaints greyer.
    other = std::make_unique<juce::TopLevelWindow>("other", false);
    other->setDropShadowEnabled(false);
    other->setBounds(500, 300, 60, 40);
    // A temporary window taking focus is enough to make the test window report itself inactive.
    other->addToDesktop(juce::ComponentPeer::windowIsTemporary);
    other->setVisible(true);
    ASSERT_TRUE(pumpUntil([this] {
        other->grabKeyboardFocus();
        return !window->isActiveWindow();
    }));
    pump(100);
    expect_matches_picture(snapshot(), "window_inactive");
}

TEST_F(LookAndFeelGuiTest, ClickOnABackTabBringsItToTheFront)
{
    auto *back = window->tabs.getTabButton(1);
    ASSERT_NE(back, nullptr);
    EXPECT_FALSE(back->isFrontTab());
    const juce::Point<int> at = back->getScreenBounds().getCentre();
    // The move, press and release go through the window's peer as real mouse input, so the tab
    // bar's own click handling selects the tab.
    mouseAt(window.get(), at, false);
    mouseAt(window.get(), at, true);
    mouseAt(window.get(), at, false);
    // Selection may only land after queued events run, so the loop is pumped until index 1 is
    // current.
    EXPECT_TRUE(pumpUntil([this] { return window->tabs.getCurrentTabIndex() == 1; }));
    EXPECT_TRUE(back->isFrontTab());
}

// The newest showing desktop window other than the test window: the menu window while it shows.
juce::Component *menuWindow(juce::Component *except)
{
    auto &desktop = juce::Desktop::getInstance();
    // The loop runs from the highest desktop index down, so the newest component is tried first;
    // components without a peer or not showing are passed over.
    for (int i = desktop.getNumComponents(); --i >= 0;)
        if (auto *c = desktop.getComponent(i); c && c != except && c->isShowing() && c->getPeer())
            return c;
    return nullptr;
}

TEST_F(LookAndFeelGuiTest, HoverInAnOpenMenuPaintsTheHighlight)
{
    NoxLookAndFeel *laf = NoxLookAndFeel::installed();
    // Fixed colours make the hover check below reliable: a blue of 190 against a red of 60 clears
    // the margin of 60.
    laf->setColour(juce::PopupMenu::highlightedBackgroundColourId, juce::Colour(60, 100, 190));
    laf->setColour(juce::PopupMenu::highlightedTextColourId, juce::Colours::white);
    laf->setColour(juce::PopupMenu::textColourId, juce::Colours::black);
    juce::PopupMenu sub;
    sub.addItem(11, "Inner");
    juce::PopupMenu menu;
    juce::PopupMenu::Item first("Open");
    first.itemID = 1;
    first.shortcutKeyDescription = "Ctrl+O";
    menu.addItem(std::move(first));
    menu.addSeparator();
    menu.addItem(2, "Ticked", true, true);
    menu.addSubMenu("More", sub);

    int result = -1;
    // The 1-by-1 target area at (120, 120) places the menu near that point; the callback stores
    // the chosen item ID.
    menu.showMenuAsync(juce::PopupMenu::Options().withTargetScreenArea({120, 120, 1, 1}),
                       [&result](int r) { result = r; });
    juce::Component *shown = nullptr;
    ASSERT_TRUE(pumpUntil([&] { return (shown = menuWindow(window.get())) != nullptr; }));
    pump(200);
    // The menu's items are the window's children, in order; hover the ticked one.
    ASSERT_GE(shown->getNumChildComponents(), 4);
    // Children 0 to 2 are "Open", the separator and "Ticked", so index 2 is the ticked item.
    auto *ticked = shown->getChildComponent(2);
    const juce::Point<int> at = ticked->getScreenBounds().getCentre();
    mouseAt(shown, at, false);
    pump(100);
    // The second move, one pixel along, is a fresh movement over the item after the pause.
    mouseAt(shown, at + juce::Point<int>(1, 0), false);
    // The probe sits 10 pixels in from the item's right edge and 3 down from its top, converted
    // from screen to menu coordinates.
    const juce::Point<int> probe = shown->getLocalPoint(nullptr, ticked->getScreenBounds().getTopLeft()) + juce::Point<int>(ticked->getWidth() - 10, 3);
    juce::Image picture;
    EXPECT_TRUE(pumpUntil([&] {
        picture = shown->createComponentSnapshot(shown->getLocalBounds(), true, 1.f);
        const juce::Colour c = picture.getPixelAt(probe.x, probe.y);
        // The item counts as highlighted once blue exceeds red by more than 60, which the text
        // colour black and the plain background do not reach.
        return c.getBlue() > c.getRed() + 60;
    })) << "the hovered item is not highlighted";
    expect_matches_picture(picture, "popup_window");
    juce::PopupMenu::dismissAllActiveMenus();
    pumpUntil([&] { return result >= 0; });
    // Dismissing all menus without a choice reports 0 to the callback.
    EXPECT_EQ(result, 0);
}

} // namespace
