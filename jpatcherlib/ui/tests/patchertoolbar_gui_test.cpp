// The patcher toolbar on screen (run under xvfb-run; without a display the tests skip themselves):
// the item ids of a definition, enabling and the faded look of disabled items, the refresh timer
// and editing transactions, the dial, captions, icons and clicks. Mouse events go through the
// window's peer.
#include <memory>
#include <string>
#include <vector>

#include "core/sched/qelem.h"
#include "jpatcherlib/components/tests/gui_helpers.h"
#include "jpatcherlib/model/jpatchercontroller.h"
#include "jpatcherlib/ui/NoxTopLevelWindow.h"
#include "jpatcherlib/ui/PatcherFrameComponent.h"
#include "jpatcherlib/ui/PatcherToolbarComponent.h"
#include "jpatcherlib/ui/PatcherToolbarItemComponent.h"
#include "jpatcherlib/ui/ToolbarCaptionComponent.h"
#include "jpatcherlib/ui/jwind.h"
#include "jpatcherlib/ui/tests/patcherview_fixture.h"
#include "jpatcherlib/ui/tests/toolbar_support.h"
#include "tests/support/display_guard.h"
#include "tests/support/model/patcher_test_boot.h"
#include "tests/support/model/patcher_test_classes.h"
#include "tests/support/test_kernel.h"

using namespace pvtest;
using components_test::mouseAt;
using components_test::pump;
using components_test::pumpUntil;

namespace {

// A plain desktop component (not a window that can be active) holding a toolbar of a definition.
struct LooseToolbar {
    explicit LooseToolbar(const char *name)
    {
        // The host sits at screen (100, 100) and is exactly the toolbar's 400 x 26, so the toolbar
        // fills it. addToDesktop(0) gives it a peer with no style flags, and mouse events can then
        // be sent to it directly.
        host.setBounds(100, 100, 400, 26);
        toolbar = std::make_unique<PatcherToolbarComponent>(nullptr, gensym(name));
        toolbar->setBounds(0, 0, 400, 26);
        host.addAndMakeVisible(*toolbar);
        host.addToDesktop(0);
        host.setVisible(true);
    }
    ~LooseToolbar()
    {
        // The toolbar is destroyed first, while its parent still has a peer. Only then does the
        // host leave the desktop.
        toolbar.reset();
        host.removeFromDesktop();
    }
    // Looks the item up by the symbol of its name. The tests assert that the result is non-null
    // before they use it.
    PatcherToolbarItemComponent *item(const char *name) const { return toolbar->getToolbarItemComponent(gensym(name)); }
    juce::Component host;
    std::unique_ptr<PatcherToolbarComponent> toolbar;
};

// The pixel at the centre of an item as it paints itself (over a transparent background).
juce::Colour centre_pixel(juce::Component *c)
{
    // The snapshot is taken over a transparent background, so the pixel's alpha is the item's own
    // opacity. A faded item gives about 77 (30 % of 255 is 76.5), and an enabled one gives 255.
    const juce::Image snap = c->createComponentSnapshot(c->getLocalBounds());
    return snap.getPixelAt(snap.getWidth() / 2, snap.getHeight() / 2);
}

// Gives a screen point because mouseAt sends its events to the peer in screen coordinates.
juce::Point<int> centre_on_screen(juce::Component *c) { return c->getScreenBounds().getCentre(); }

class ToolbarTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Without a display this skips the test, and the rest of SetUp and TearDown's GUI work
        // never runs. Otherwise gui holds the initialiser until the end of TearDown.
        OPEN_DISPLAY_OR_SKIP(gui);
        toolbartest::boot_views();
        icons = std::make_unique<toolbartest::IconFolder>();
        ASSERT_TRUE(icons->ok());
        // The command answers and the record of runs are global tables. They are cleared so that
        // each test starts with no answers set and no runs recorded.
        toolbartest::answers().clear();
        toolbartest::runs().clear();
        p = nox_test_patcher_new();
        ASSERT_NE(p, nullptr);
        // Views made from this patcher start at (200, 200), 400 x 300.
        p->p_defrect = {200., 200., 400., 300.};
    }
    void TearDown() override
    {
        // Freeing the patcher must also free its views, because the live view count is then
        // expected to be zero.
        if (p)
            object_free(p);
        EXPECT_EQ(patcherview_instancecount(), 0);
        // Checked states belong to the command, not the test. The dial test leaves tbgain at 127
        // and the caption test toggles tbplay, so both are put back to 0 here.
        jmenu_command_setstate(gensym("tbplay"), 0);
        jmenu_command_setstate(gensym("tbgain"), 0);
        icons.reset();
        // Lets queued messages and repaints run before the icons folder and the GUI initialiser
        // go.
        pump(10);
        gui.reset();
    }
    // A view of the patcher with the toolbar definition, shown in its window, the window active.
    t_object *shown(const char *toolbarid, bool statusbar = false)
    {
        // These are set on the patcher before make_view, so the view is built with this definition
        // and these bars.
        p->p_toolbarid = gensym(toolbarid);
        p->p_toolbarvisible = 1;
        p->p_statusbarvisible = statusbar ? 1 : 0;
        t_object *v = make_view(p);
        EXPECT_NE(v, nullptr);
        if (!v)
            return nullptr;
        toolbartest::show_active(v);
        return v;
    }
    static PatcherFrameComponent *frame(t_object *v) { return toolbartest::frame_of(v); }
    static NoxTopLevelWindow *window(t_object *v) { return toolbartest::window_of(v); }
    static PatcherToolbarItemComponent *item(t_object *v, const char *name)
    {
        // Gives null when there is no frame or no toolbar, as with a definition that has no items.
        PatcherToolbarComponent *t = frame(v) ? frame(v)->getToolbar() : nullptr;
        return t ? t->getToolbarItemComponent(gensym(name)) : nullptr;
    }
    // A click (press and release) through the window's peer.
    static void click(t_object *v, juce::Point<int> at)
    {
        // Moves to the point first, then presses and releases there, so the item sees the pointer
        // enter before the press. pump(20) lets the resulting run happen before the caller checks.
        mouseAt(window(v), at, false);
        mouseAt(window(v), at, true);
        mouseAt(window(v), at, false);
        pump(20);
    }

    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> gui;
    std::unique_ptr<toolbartest::IconFolder> icons;
    t_jpatcher *p = nullptr;
};

} // namespace

// ---- definitions ----

TEST_F(ToolbarTest, ADefinitionGivesItsIdsAndOneWithoutItemsGivesNoToolbar)
{
    PatcherToolbarItemFactory ids(nullptr, nullptr, gensym("tbids"));
    juce::Array<int> set, all;
    // For "tbids" the default set keeps the definition's order, with -1 and -3 between the items.
    // The full list gives the positive ids first, then the negative ones.
    ids.getDefaultItemSet(set);
    ids.getAllToolbarItemIds(all);
    EXPECT_EQ(set, juce::Array<int>({1, -1, 3, -3, 5}));
    EXPECT_EQ(all, juce::Array<int>({1, 3, 5, -1, -3}));
    // Ids outside the definition, here 0 and 6 for items 1 to 5, create nothing.
    EXPECT_EQ(ids.createItem(0), nullptr);
    EXPECT_EQ(ids.createItem(6), nullptr);
    EXPECT_EQ(PatcherToolbarItemFactory(nullptr, nullptr, gensym("tbnothere")).getNumItems(), 0)
        << "a name no definition has: no items";

    // A view whose definition has no items: no toolbar, "toolbarvisible" 0, and later changes of
    // the definition's name do nothing.
    t_object *v = shown("tbnone");
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(frame(v)->getToolbar(), nullptr);
    EXPECT_EQ(object_attr_getlong(v, gensym("toolbarvisible")), 0);
    // Naming a definition that has items after the view was built still leaves the frame without a
    // toolbar.
    object_attr_setsym(v, gensym("toolbarid"), gensym("tbmain"));
    EXPECT_EQ(frame(v)->getToolbar(), nullptr);
}

TEST_F(ToolbarTest, TheToolbarIsTheBottomOfTheWindowAndTheViewFindsItsItems)
{
    t_object *v = shown("tbmain");
    ASSERT_NE(v, nullptr);
    PatcherFrameComponent *f = frame(v);
    PatcherToolbarComponent *t = f->getToolbar();
    ASSERT_NE(t, nullptr);
    EXPECT_TRUE(t->isVisible());
    // The toolbar is a 26-pixel strip across the full width at the frame's bottom, and the canvas
    // ends where it begins.
    EXPECT_EQ(t->getBounds(), juce::Rectangle<int>(0, f->getHeight() - 26, f->getWidth(), 26));
    EXPECT_EQ(t->getToolkitToolbar().getWidth(), t->getWidth() - 16) << "the items' length is the width less 16";
    EXPECT_EQ(canvas(v)->getBottom(), f->getHeight() - 26);
    const juce::Rectangle<int> r(100, 100, 400, 300);
    // A canvas rectangle maps to frame bounds that are 26 taller: 300 becomes 326 and the origin
    // is unchanged.
    EXPECT_EQ(f->getBoundsForPatcherComponentBounds(r), juce::Rectangle<int>(100, 100, 400, 326));

    // got starts non-zero, so the unknown-name case shows that the method writes zeros rather than
    // leaving the rectangle alone.
    t_rect got = {1., 1., 1., 1.};
    object_method(v, gensym("gettoolbaritemscreenbounds"), gensym("tbgain"), &got);
    const auto b = item(v, "tbgain")->getScreenBounds();
    // The doubles are truncated to int and must equal the item's screen bounds exactly.
    EXPECT_EQ(juce::Rectangle<int>(int(got.x), int(got.y), int(got.width), int(got.height)), b);
    object_method(v, gensym("gettoolbaritemscreenbounds"), gensym("nosuchitem"), &got);
    EXPECT_TRUE(got.x == 0. && got.y == 0. && got.width == 0. && got.height == 0.);
}

// ---- enabling ----

TEST_F(ToolbarTest, InAnInactiveWindowItemsFadeUntilTheMouseComesOver)
{
    LooseToolbar loose("tbmain");
    // Waits up to 5 s for the host to show before reading pixels or moving the mouse.
    ASSERT_TRUE(pumpUntil([&] { return loose.host.isShowing(); }, 5000));
    toolbartest::answers()["tbplay"] = 1;
    toolbartest::answers()["tbgain"] = 0;
    PatcherToolbarItemComponent *play = loose.item("tbplay"), *gain = loose.item("tbgain"), *plain = loose.item("tbplain");
    ASSERT_TRUE(play && gain && plain);
    // Applies the answers. With the mouse outside a host that is not an active window, every item
    // stays disabled whatever its answer, including the item with no command.
    loose.toolbar->updateToolbar();
    for (auto *c : {play, gain, plain})
        EXPECT_FALSE(c->isEnabled()) << c->getItem()->t_name->name;
    const juce::Colour faded = centre_pixel(play);
    EXPECT_NEAR(faded.getAlpha(), 77, 3) << "30 % of full opacity";
    // A high red channel shows that the sampled pixel is the item's own drawing at reduced alpha,
    // not empty background.
    EXPECT_GT(faded.getRed(), 200);

    // The mouse over the toolbar: enabled as the commands say (an item without command is).
    mouseAt(&loose.host, centre_on_screen(play), false);
    pump(20);
    EXPECT_TRUE(loose.toolbar->isMouseInsideToolbar());
    EXPECT_TRUE(play->isEnabled());
    EXPECT_FALSE(gain->isEnabled()) << "its command answers disabled";
    EXPECT_TRUE(plain->isEnabled());
    // An enabled item paints at full opacity.
    EXPECT_EQ(centre_pixel(play).getAlpha(), 255);

    // From one item to the next the mouse stays inside; out of the toolbar, all fade again.
    mouseAt(&loose.host, centre_on_screen(plain), false);
    pump(20);
    EXPECT_TRUE(loose.toolbar->isMouseInsideToolbar());
    // Moves 30 pixels past the host's bottom-right corner, clear of every item.
    mouseAt(&loose.host, loose.host.getScreenBounds().getBottomRight() + juce::Point<int>(30, 30), false);
    pump(20);
    EXPECT_FALSE(loose.toolbar->isMouseInsideToolbar());
    EXPECT_FALSE(play->isEnabled());
}

TEST_F(ToolbarTest, TheRefreshRunsOnlyVisibleInAnActiveWindowOutsideTransactions)
{
    t_object *v = shown("tbmain");
    ASSERT_NE(v, nullptr);
    // Some window managers under Xvfb never activate a window. In that case the timer conditions
    // cannot be met and the test skips.
    if (!window(v)->isActiveWindow())
        GTEST_SKIP() << "the display does not activate windows";
    PatcherToolbarComponent *t = frame(v)->getToolbar();
    ASSERT_NE(t, nullptr);
    // The toolbar is visible in the active window and no transaction is open, so updateTimer
    // starts the refresh every 333 ms.
    t->updateTimer();
    EXPECT_TRUE(t->isTimerRunning());
    EXPECT_EQ(t->getTimerInterval(), 333);
    toolbartest::answers()["tbplay"] = 0;
    // timerCallback is called directly so each tick's effect is checked without waiting 333 ms.
    t->timerCallback();
    EXPECT_FALSE(item(v, "tbplay")->isEnabled()) << "a tick asks the commands";
    toolbartest::answers()["tbplay"] = 1;
    t->timerCallback();
    EXPECT_TRUE(item(v, "tbplay")->isEnabled());

    // A transaction pauses it without a last refresh; its end restarts it.
    auto *controller = reinterpret_cast<t_jpatchercontroller *>(p->p_controller);
    ASSERT_NE(controller, nullptr);
    // The update count is read before begintransaction so the test can show that pausing does no
    // refresh of its own.
    const long before = t->getFactory()->getUpdateCount();
    jpatchercontroller_begintransaction(controller, "test");
    EXPECT_FALSE(t->isTimerRunning());
    EXPECT_EQ(t->getFactory()->getUpdateCount(), before);
    jpatchercontroller_endtransaction(controller);
    EXPECT_TRUE(t->isTimerRunning());

    // Hidden: one last refresh, then no timer.
    const long shownCount = t->getFactory()->getUpdateCount();
    object_attr_setlong(v, gensym("toolbarvisible"), 0);
    // Hiding animates, so the test waits until the animation has ended and the toolbar is hidden
    // before checking the timer.
    ASSERT_TRUE(pumpUntil([&] { return !frame(v)->isAnimating() && !t->isVisible(); }, 5000));
    EXPECT_FALSE(t->isTimerRunning());
    // A larger count shows the one last refresh made while hiding.
    EXPECT_GT(t->getFactory()->getUpdateCount(), shownCount);
    object_attr_setlong(v, gensym("toolbarvisible"), 1);
    ASSERT_TRUE(pumpUntil([&] { return !frame(v)->isAnimating() && t->isVisible(); }, 5000));
    EXPECT_TRUE(t->isTimerRunning());

    // Another window active: the toolbar's window is not, and the timer stops; back in front, it
    // runs again.
    {
        // This window exists only inside the braces. Once it takes focus, the patcher window is
        // inactive and the timer must stop within 3 s.
        components_test::HostWindow other("other", {50, 50, 100, 100});
        ASSERT_TRUE(other.showActive());
        EXPECT_TRUE(pumpUntil([&] { return !t->isTimerRunning(); }, 3000));
        // tbplay still answers 1, yet the last refresh in an inactive window leaves it disabled.
        EXPECT_FALSE(item(v, "tbplay")->isEnabled()) << "the last refresh of an inactive window";
    }
    // Brings the patcher window back to the front after the other window is gone.
    toolbartest::show_active(v);
    EXPECT_TRUE(pumpUntil([&] { return t->isTimerRunning(); }, 3000));
}

// ---- the dial ----

TEST_F(ToolbarTest, ADialDraggedUpStopsAtItsRangeAndThePointerReturns)
{
    t_object *v = shown("tbmain");
    ASSERT_NE(v, nullptr);
    PatcherToolbarItemComponent *dial = item(v, "tbgain");
    ASSERT_NE(dial, nullptr);
    EXPECT_EQ(dial->getKind(), PatcherToolbarItemComponent::dial);
    // Refreshes before the drag so the dial takes its enabled state from its command.
    frame(v)->getToolbar()->updateToolbar();
    ASSERT_TRUE(dial->isEnabled());
    const juce::Point<int> start = centre_on_screen(dial);
    mouseAt(window(v), start, false);
    mouseAt(window(v), start, true);
    // Ten moves of 20 pixels each go up to 200 pixels above the press. Each step adds 20 to the
    // state: 20, 40 … 120 in six steps, then the seventh clamps to 127. The last three change
    // nothing and so run nothing, which makes seven runs in all.
    for (int dy = 20; dy <= 200; dy += 20)
        mouseAt(window(v), start - juce::Point<int>(0, dy), true);
    EXPECT_EQ(dial->getState(), 127);
    EXPECT_EQ(jcommand_lookup(gensym("tbgain"))->c_state, 127) << "the command's checked state follows";
    EXPECT_EQ(toolbartest::runs(), std::vector<std::string>(7, "tbgain"))
        << "one run per change: 20, 40 … 120, then 127; none at the stop";
    mouseAt(window(v), start - juce::Point<int>(0, 200), false);
    pump(20);
    // After the release the pointer must be back at the press point, not 200 pixels up.
    EXPECT_EQ(juce::Desktop::getMousePosition(), start) << "the pointer is put back where the drag began";

    // At the range the pointer points down and to the right: ink there, white down to the left.
    EXPECT_DOUBLE_EQ(PatcherToolbarItemComponent::pointerAngle(127, 127), 4.712389 + 0.7853982);
    EXPECT_DOUBLE_EQ(PatcherToolbarItemComponent::pointerAngle(0, 127), 0.7853982);
    const juce::Image snap = dial->createComponentSnapshot(dial->getLocalBounds());
    // d is an eighth of the dial's height. The two samples lie diagonally below-right, on the
    // pointer's ink, and below-left, on the white face.
    const int cx = snap.getWidth() / 2, cy = snap.getHeight() / 2, d = snap.getHeight() / 8;
    EXPECT_LT(snap.getPixelAt(cx + d, cy + d).getBrightness(), 0.5f);
    EXPECT_GT(snap.getPixelAt(cx - d, cy + d).getBrightness(), 0.8f);

    // A disabled command's dial does not move.
    toolbartest::answers()["tbgain"] = 0;
    toolbartest::runs().clear();
    mouseAt(window(v), start, true);
    mouseAt(window(v), start + juce::Point<int>(0, 30), true);
    mouseAt(window(v), start + juce::Point<int>(0, 30), false);
    EXPECT_EQ(dial->getState(), 127);
    EXPECT_TRUE(toolbartest::runs().empty());
}

// ---- captions and clicks ----

TEST_F(ToolbarTest, CaptionsFollowTheCheckedStateAndGoAboveNearTheScreensBottom)
{
    // With the status bar shown, the caption has to clear it as well as the item.
    t_object *v = shown("tbmain", true);
    ASSERT_NE(v, nullptr);
    // The window's bottom on the bottom of its monitor's work area.
    const auto monitor = frame(v)->getMonitorRect();
    auto wb = window(v)->getBounds();
    window(v)->setBounds(wb.withY(monitor.getBottom() - wb.getHeight()));
    pump(50);
    PatcherToolbarItemComponent *play = item(v, "tbplay");
    ASSERT_NE(play, nullptr);
    // Moving over the item creates its caption.
    mouseAt(window(v), centre_on_screen(play), false);
    pump(20);
    ToolbarCaptionComponent *caption = play->getCaption();
    ASSERT_NE(caption, nullptr);
    EXPECT_EQ(caption->getText(), "Start");
    const auto ib = play->getScreenBounds();
    // The caption's height less 4 is its frame height. The caption's top is expected that far,
    // plus 26 for the status bar, above the item's top.
    const int fh = caption->getHeight() - 4;
    EXPECT_EQ(caption->getScreenBounds().getY(), ib.getY() - fh - 26) << "above the item, clear of the status bar";

    // The state is set on the command and the toolbar is refreshed. The item's toggle state and
    // caption text then follow the command.
    jmenu_command_setstate(gensym("tbplay"), 1);
    frame(v)->getToolbar()->updateToolbar();
    EXPECT_TRUE(play->getToggleState());
    EXPECT_EQ(caption->getText(), "Stop") << "the down caption while checked";
    jmenu_command_setstate(gensym("tbplay"), 0);
    frame(v)->getToolbar()->updateToolbar();
    EXPECT_EQ(caption->getText(), "Start");

    // Leaving the item deletes the caption; an item that is neither command nor menu has none.
    PatcherToolbarItemComponent *plain = item(v, "tbplain");
    // Moving onto the plain item takes the pointer off tbplay.
    mouseAt(window(v), centre_on_screen(plain), false);
    pump(20);
    EXPECT_EQ(play->getCaption(), nullptr);
    EXPECT_EQ(plain->getCaption(), nullptr);
    // The plain item also has no icon image.
    EXPECT_FALSE(plain->hasIconImage());
}

TEST_F(ToolbarTest, AClickRunsTheCommandOnceAndAPlainItemOnlyTellsTheView)
{
    t_object *v = shown("tbmain");
    ASSERT_NE(v, nullptr);
    // The tap records every "toolbarclick" message the view receives, as its name followed by the
    // item's name.
    toolbartest::ViewMessageTap tap("toolbarclick");
    // Refreshes first so tbplay is enabled and takes the click.
    frame(v)->getToolbar()->updateToolbar();
    click(v, centre_on_screen(item(v, "tbplay")));
    EXPECT_EQ(toolbartest::runs(), std::vector<std::string>{"tbplay"});
    EXPECT_EQ(toolbartest::ViewMessageTap::heard(), std::vector<std::string>{"toolbarclick tbplay"});

    toolbartest::runs().clear();
    toolbartest::ViewMessageTap::heard().clear();
    // A plain item has no command, so the click records no run but the view still hears it.
    click(v, centre_on_screen(item(v, "tbplain")));
    EXPECT_TRUE(toolbartest::runs().empty());
    EXPECT_EQ(toolbartest::ViewMessageTap::heard(), std::vector<std::string>{"toolbarclick tbplain"});
}

TEST_F(ToolbarTest, AMenuItemFiresOnPressAndHidesItsCaptionOnClick)
{
    // Only the item's properties are read, so the host is not waited for.
    LooseToolbar loose("tbmenus");
    PatcherToolbarItemComponent *things = loose.item("tbthings");
    ASSERT_NE(things, nullptr);
    EXPECT_EQ(things->getCommand(), nullptr);
    EXPECT_TRUE(things->getTriggeredOnMouseDown());
    EXPECT_TRUE(things->hidesCaptionOnClick());
    EXPECT_EQ(things->getCaptionText(), "More Things");
}

// ---- icons ----

TEST_F(ToolbarTest, IconsLoadThroughTheProjectsReadersAndBadFilesLeaveText)
{
    // Clears the console so that only lines posted while these two toolbars load their icons are
    // counted.
    nox_test_console_clear();
    LooseToolbar main("tbmain");
    LooseToolbar loose("tbicons");
    ASSERT_TRUE(pumpUntil([&] { return loose.host.isShowing(); }, 5000));
    EXPECT_TRUE(main.item("tbplay")->hasIconImage()) << "PNG";
    EXPECT_TRUE(loose.item("tbmute")->hasIconImage()) << "SVG";
    const std::vector<NoxPostedLine> lines = nox_test_console_take_lines();
    struct Case {
        const char *item, *file;
    } cases[] = {{"tbcut", "tbtest_cut.png"}, {"tbzero", "tbtest_zero.png"}, {"tbgone", "tbtest_missing.png"}};
    for (const Case &c : cases) {
        EXPECT_FALSE(loose.item(c.item)->hasIconImage()) << c.item;
        long errors = 0;
        for (const NoxPostedLine &l : lines)
            errors += nox_test_kindname(l.kind) == "error" && l.text.find(c.file) != std::string::npos;
        EXPECT_EQ(errors, 1) << c.file;
    }
    // The SVG icon is drawn: blue at the item's centre, fully opaque once enabled.
    loose.toolbar->setIsMouseInside(true);
    const juce::Colour blue = centre_pixel(loose.item("tbmute"));
    EXPECT_GT(blue.getBlue(), 200);
    EXPECT_LT(blue.getRed(), 60);
}
