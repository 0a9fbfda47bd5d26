// The tabs of a patcher window on screen (run under xvfb-run; without a display the tests skip
// themselves): the tabbed component standing in the canvas's place, records kept across refreshes,
// activation, the menu tab, the bar's root-tab menu, and a window with tabs and a toolbar against
// its reference picture. Mouse events go through the window's peer.
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "core/sched/qelem.h"
#include "core/shell/nox.h"
#include "jpatcherlib/components/tests/gui_helpers.h"
#include "jpatcherlib/model/jpatchercontroller.h"
#include "jpatcherlib/ui/NoxTopLevelWindow.h"
#include "jpatcherlib/ui/PatcherFrameComponent.h"
#include "jpatcherlib/ui/PatcherFrameComponentFocusContainer.h"
#include "jpatcherlib/ui/PatcherTabbedComponent.h"
#include "jpatcherlib/ui/PatcherToolbarComponent.h"
#include "jpatcherlib/ui/PatcherToolbarItemComponent.h"
#include "jpatcherlib/ui/PatcherViewport.h"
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

// A press and release with modifier keys through the window's peer.
void clickWith(juce::Component *window, juce::Point<int> at, juce::ModifierKeys keys)
{
    // The global pointer is placed at the click point first, so code that asks where the mouse is
    // during the press or release sees the same point the peer is given.
    jmouse_setposition_global(at.x, at.y);
    // The peer takes points relative to the window, so the screen point is converted: a click at
    // screen (500, 300) in a window whose top left is at (200, 200) arrives as (300, 100).
    const auto local = window->getLocalPoint(nullptr, at).toFloat();
    // Two events: a press with the left button flag added, then a release with only the asked-for
    // keys, so the button going up is what the toolkit reads as the release.
    for (bool down : {true, false}) {
        const juce::ModifierKeys mods = down ? keys.withFlags(juce::ModifierKeys::leftButtonModifier) : keys;
        // Set for the event, so a handler that reads the current modifiers, such as one checking
        // for Control, sees the keys pressed with this click.
        juce::ModifierKeys::currentModifiers = mods;
        window->getPeer()->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, local, mods,
                                            juce::MouseInputSource::defaultPressure, 0.f,
                                            juce::Time::currentTimeMillis());
    }
    // Cleared afterwards, so a later click or test does not inherit Control.
    juce::ModifierKeys::currentModifiers = juce::ModifierKeys();
}

// Each test starts from a root patcher holding two subpatchers, s0 and s1, titled "first" and
// "second", and puts them on tabs through their "showontab" attribute.
class TabsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Without a display the test is skipped here; gui keeps the toolkit running until TearDown
        // resets it.
        OPEN_DISPLAY_OR_SKIP(gui);
        toolbartest::boot_views();
        // Two subpatchers, s0 left of s1 (the tabs are sorted by their boxes' places).
        p = nox_test_patcher_fromjson(
            R"({"patcher":{"boxes":[)"
            R"({"box":{"id":"obj-1","noxclass":"newobj","text":"p s0","varname":"s0","patching_rect":[20,20,60,22],)"
            R"("patcher":{"boxes":[]}}},)"
            R"({"box":{"id":"obj-2","noxclass":"newobj","text":"p s1","varname":"s1","patching_rect":[120,20,60,22],)"
            R"("patcher":{"boxes":[]}}}]}})");
        ASSERT_NE(p, nullptr);
        s0 = sub("s0");
        s1 = sub("s1");
        ASSERT_TRUE(s0 && s1);
        // The titles become the tab names the tests compare against.
        object_attr_setsym(&s0->p_ob, gensym("title"), gensym("first"));
        object_attr_setsym(&s1->p_ob, gensym("title"), gensym("second"));
        p->p_defrect = {200., 200., 400., 300.};
    }
    void TearDown() override
    {
        // The chooser is static and can capture a test's locals by reference; it is cleared before
        // those locals are gone.
        PatcherTabbedComponent::setRootTabMenuChooser(nullptr);
        // The patcher goes first: the tab views belong to it, so a count of 0 afterwards shows
        // that no tab record kept a view alive.
        if (p)
            object_free(p);
        EXPECT_EQ(patcherview_instancecount(), 0);
        // Lets messages the freeing posted run while the toolkit is still up.
        pump(10);
        gui.reset();
    }
    t_jpatcher *sub(const char *varname) const
    {
        t_jbox *b = jpatcher_getnamedbox(p, gensym(varname));
        t_object *o = b ? jbox_getobject(b) : nullptr;
        // Null when there is no box of that name or its object is not a patcher; the cast happens
        // only after that check.
        return o && jpatcher_is_patcher(o) ? reinterpret_cast<t_jpatcher *>(o) : nullptr;
    }
    // The patcher's window, shown and active.
    t_object *shown()
    {
        t_object *v = make_view(p);
        EXPECT_NE(v, nullptr);
        if (!v)
            return nullptr;
        toolbartest::show_active(v);
        return v;
    }
    static void ontab(t_jpatcher *x, long on)
    {
        // The attribute change leaves work on the scheduler's queue; dequeuing it and then pumping
        // the toolkit means the tabs are up to date when ontab returns.
        object_attr_setlong(&x->p_ob, gensym("showontab"), on);
        sched_dequeue();
        pump(20);
    }
    // The window with the root tab as asked and the subpatchers on tabs; its tabs (null for none).
    PatcherTabbedComponent *showTabs(t_object *&v, long root, std::initializer_list<t_jpatcher *> onTabs)
    {
        // Set before the view is made, so the window is built with the root tab already on or off.
        object_attr_setlong(&p->p_ob, gensym("showrootpatcherontab"), root);
        v = shown();
        if (!v)
            return nullptr;
        for (t_jpatcher *x : onTabs)
            ontab(x, 1);
        // Null while nothing is on a tab, as in the first test before s0 is put on one.
        return tabs(v);
    }
    static PatcherFrameComponent *frame(t_object *v) { return toolbartest::frame_of(v); }
    static NoxTopLevelWindow *window(t_object *v) { return toolbartest::window_of(v); }
    static PatcherTabbedComponent *tabs(t_object *v) { return frame(v)->getTabs(); }
    static std::vector<std::string> names(PatcherTabbedComponent *t)
    {
        std::vector<std::string> out;
        for (const juce::String &s : t->getTabNames())
            out.push_back(s.toStdString());
        return out;
    }
    static juce::Point<int> tabCentre(PatcherTabbedComponent *t, int index)
    {
        // A screen point, which is what clickWith expects.
        return t->getTabbedButtonBar().getTabButton(index)->getScreenBounds().getCentre();
    }

    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> gui;
    t_jpatcher *p = nullptr, *s0 = nullptr, *s1 = nullptr;
};

} // namespace

TEST_F(TabsTest, TabsStandInForTheCanvasAndLosingTheLastPutsItBack)
{
    // The root alone does not make tabs: they appear only once a subpatcher goes on one.
    object_attr_setlong(&p->p_ob, gensym("showrootpatcherontab"), 1);
    t_object *v = shown();
    ASSERT_NE(v, nullptr);
    PatcherFrameComponent *f = frame(v);
    EXPECT_EQ(f->getTabs(), nullptr);

    ontab(s0, 1);
    PatcherTabbedComponent *t = tabs(v);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->getTabbedButtonBar().getHeight(), 26);
    EXPECT_EQ(t->getParentComponent(), f->getContainer());
    ASSERT_EQ(t->getNumTabs(), 2) << "the root tab and the subpatcher's";
    // With exactly two tabs, the other tab's index is 1 - own.
    const int own = t->getIndexForPatcherview(v);
    ASSERT_GE(own, 0);
    EXPECT_EQ(t->getTabContentComponent(own), canvas(v)) << "the window's own canvas in the root tab";
    t_object *other = t->getPatcherviewForTab(1 - own);
    ASSERT_NE(other, nullptr);
    EXPECT_NE(other, v);
    EXPECT_EQ(pv(other)->frame, nullptr) << "a view of its own without a frame";
    EXPECT_EQ(pv(other)->holder, pv(v)->holder) << "in the same window";
    EXPECT_EQ(pv(other)->patcher, &s0->p_ob);
    EXPECT_EQ(patcherview_instancecount(), 2);

    // Taking the last subpatcher off its tab removes the tabbed component and hands the canvas
    // back to the container.
    ontab(s0, 0);
    EXPECT_EQ(f->getTabs(), nullptr);
    EXPECT_EQ(canvas(v)->getParentComponent(), f->getContainer());
    EXPECT_TRUE(canvas(v)->isVisible());
    // No bars are shown, so the canvas's height equals the frame's.
    EXPECT_EQ(canvas(v)->getBounds().getHeight(), f->getHeight()) << "the canvas fills the window again";
    EXPECT_EQ(patcherview_instancecount(), 1) << "the tab's view went with its record";
}

TEST_F(TabsTest, RefreshesKeepRecordsViewsScrollAndTheCurrentTab)
{
    t_object *v = nullptr;
    PatcherTabbedComponent *t = showTabs(v, 0, {s0, s1});
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(names(t), (std::vector<std::string>{"first", "second"}));
    t->setCurrentTabIndex(1);
    TabData *record = t->recordForContent(t->getTabContentComponent(1));
    ASSERT_NE(record, nullptr);
    t_object *view = record->tabView;
    PatcherViewport *vp = canvas(view)->getViewport();
    // The content is made large first; otherwise the viewport would clamp the position (30, 40) to
    // a smaller range.
    vp->getViewedComponent()->setSize(3000, 3000);
    vp->setViewPosition(30, 40);

    // A renamed title refreshes the tabs; the checks below show that the refresh keeps the records
    // rather than rebuilding them.
    object_attr_setsym(&s1->p_ob, gensym("title"), gensym("renamed"));
    sched_dequeue();
    pump(20);
    EXPECT_EQ(names(t), (std::vector<std::string>{"first", "renamed"}));
    EXPECT_EQ(t->recordForContent(t->getTabContentComponent(1)), record) << "the same record";
    EXPECT_EQ(record->tabView, view) << "and view";
    EXPECT_EQ(vp->getViewPosition(), juce::Point<int>(30, 40)) << "and scroll position";
    EXPECT_EQ(t->getCurrentTabIndex(), 1) << "the current tab stays";

    // The current tab's object gone: tab 0 becomes current.
    ontab(s1, 0);
    ASSERT_EQ(t->getNumTabs(), 1);
    EXPECT_EQ(t->getCurrentTabIndex(), 0);
    EXPECT_EQ(t->getCurrentTabPatcherview(), t->getPatcherviewForTab(0));
    EXPECT_EQ(pv(t->getCurrentTabPatcherview())->patcher, &s0->p_ob);
}

// A subpatcher deleted while its tab shows frees its own view: the tab goes without the record
// freeing that view a second time.
TEST_F(TabsTest, ADeletedSubpatcherTakesItsTabAndItsView)
{
    t_object *v = nullptr;
    PatcherTabbedComponent *t = showTabs(v, 1, {s0, s1});
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(t->getNumTabs(), 3);
    // Makes the last tab current; tabs are sorted by their boxes' places, so that is s1's, the one
    // deleted below.
    t->setCurrentTabIndex(t->getNumTabs() - 1);
    EXPECT_EQ(patcherview_instancecount(), 3);
    object_method(&p->p_ob, gensym("deleteobj"), jpatcher_getnamedbox(p, gensym("s1")));
    // Cleared because the subpatcher is freed with its box and must not be touched again.
    s1 = nullptr;
    sched_dequeue();
    pump(20);
    ASSERT_EQ(t->getNumTabs(), 2);
    EXPECT_EQ(patcherview_instancecount(), 2);
    EXPECT_EQ(names(t), (std::vector<std::string>{"unnamed (root)", "first"}));
    EXPECT_NE(t->getCurrentTabPatcherview(), nullptr);
}

TEST_F(TabsTest, ChangingTabsActivatesThatTabsViewAndTheWindow)
{
    t_object *v = nullptr;
    PatcherTabbedComponent *t = showTabs(v, 1, {s0});
    ASSERT_NE(t, nullptr);
    // Starts on the window's own tab, so the switch below really changes the view.
    const int own = t->getIndexForPatcherview(v), other = 1 - own;
    t->setCurrentTabIndex(own);
    // When there is a nox object, its active window is cleared first, so the check below shows
    // that the tab change set it.
    t_object *nox = nox_get();
    if (nox)
        object_attr_setobj(nox, gensym("activewindow"), nullptr);
    t->setCurrentTabIndex(other);
    t_object *tv = t->getPatcherviewForTab(other);
    EXPECT_EQ(t->getCurrentContentComponent(), canvas(tv));
    EXPECT_EQ(object_attr_getlong(tv, gensym("active")), 1) << "the tab's view is activated";
    if (nox) {
        EXPECT_EQ(object_attr_getobj(nox, gensym("activewindow")), pv(v)->holder);
    }

}

TEST_F(TabsTest, TheMenuTabAsksForTheTabMenuAndTheCurrentTabStays)
{
    // The title "?" makes s1's tab the menu tab, which asks for the tab menu instead of becoming
    // current.
    object_attr_setsym(&s1->p_ob, gensym("title"), gensym("?"));
    t_object *v = nullptr;
    PatcherTabbedComponent *t = showTabs(v, 0, {s0, s1});
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(names(t), (std::vector<std::string>{"first", "?"}));
    ASSERT_EQ(t->getCurrentTabIndex(), 0);
    juce::Component *shownContent = t->getCurrentContentComponent();
    toolbartest::ViewMessageTap tap("tabmenu");
    const auto b = t->getTabbedButtonBar().getTabButton(1)->getScreenBounds();
    clickWith(window(v), b.getCentre(), {});
    pump(20);
    // The message carries the tab's name and its left and bottom screen coordinates: a tab at x
    // 240 with its bottom at 52 gives "tabmenu ? 240 52".
    EXPECT_EQ(toolbartest::ViewMessageTap::heard(),
              std::vector<std::string>{"tabmenu ? " + std::to_string(b.getX()) + " " + std::to_string(b.getBottom())});
    EXPECT_EQ(t->getCurrentTabIndex(), 0);
    EXPECT_EQ(t->getCurrentContentComponent(), shownContent) << "the previous tab keeps showing";
    EXPECT_FALSE(t->isMenuShowing());
}

TEST_F(TabsTest, AControlClickOnTheBarTogglesTheRootTabThroughTheController)
{
    t_object *v = nullptr;
    PatcherTabbedComponent *t = showTabs(v, 0, {s0});
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(t->getNumTabs(), 1);
    std::vector<bool> offered;
    // The chooser is told whether the root-tab item is ticked; returning 1 picks that item.
    PatcherTabbedComponent::setRootTabMenuChooser([&](bool ticked) {
        offered.push_back(ticked);
        return 1;
    });
    // On the bar beside the tab.
    const auto bar = t->getTabbedButtonBar().getScreenBounds();
    // Ten pixels inside the bar's right end, past the only tab, so the Control click lands on the
    // bar and not on a button.
    clickWith(window(v), {bar.getRight() - 10, bar.getCentreY()}, juce::ModifierKeys::ctrlModifier);
    // The chooser may be called later from the message loop, so the test waits for it; dequeuing
    // afterwards delivers the patcher's change to the tabs.
    ASSERT_TRUE(pumpUntil([&] { return !offered.empty(); }, 2000));
    sched_dequeue();
    pump(20);
    // Offered unticked, because the root tab was off when the bar was clicked.
    EXPECT_EQ(offered, std::vector<bool>{false});
    EXPECT_EQ(p->p_showrootpatcherontab, 1);
    ASSERT_EQ(t->getNumTabs(), 2) << "the root tab came with the patcher's notification";
    EXPECT_GE(t->getIndexForPatcherview(v), 0);
    // The toggle went through the patcher's controller, so it can be undone.
    EXPECT_EQ(jpatchercontroller_canundo(reinterpret_cast<t_jpatchercontroller *>(p->p_controller)), 1)
        << "an undoable edit";

    // A click without Control only changes tabs.
    offered.clear();
    clickWith(window(v), tabCentre(t, 1), {});
    pump(50);
    EXPECT_TRUE(offered.empty());
    EXPECT_EQ(t->getCurrentTabIndex(), 1);
}

TEST_F(TabsTest, AWindowWithTabsAndAToolbarMatchesItsPictureAndReactsToClicks)
{
    toolbartest::IconFolder icons;
    ASSERT_TRUE(icons.ok());
    // Cleared so the check at the end sees only this test's commands.
    toolbartest::runs().clear();
    toolbartest::answers().clear();
    // A box in the root and one in s0 give both tabs' canvases something to paint.
    newobject_sprintf(&p->p_ob, "@noxclass pvpaintbox @patching_rect 40 80 60 30");
    newobject_sprintf(&s0->p_ob, "@noxclass pvpaintbox @patching_rect 150 120 80 40");
    // Set on the patcher before the window is made, so the frame builds the toolbar named tbmain
    // and shows it.
    p->p_toolbarid = gensym("tbmain");
    p->p_toolbarvisible = 1;
    t_object *v = nullptr;
    PatcherTabbedComponent *t = showTabs(v, 1, {s0});
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(t->getNumTabs(), 2);
    const int own = t->getIndexForPatcherview(v), other = 1 - own;
    t->setCurrentTabIndex(own);
    PatcherToolbarComponent *bar = frame(v)->getToolbar();
    ASSERT_NE(bar, nullptr);
    // The bars paint the window's active state, so the window is brought to the front until it is
    // active before the picture is taken.
    ASSERT_TRUE(pumpUntil([&] {
        if (!window(v)->isActiveWindow())
            window(v)->toFront(true);
        return window(v)->isActiveWindow();
    }, 10000));
    bar->updateToolbar();
    pump(50);
    const juce::Image shot = frame(v)->createComponentSnapshot(frame(v)->getLocalBounds(), true, 1.f);
    expect_picture(shot, "patcher_tabs_toolbar.png");

    // A click on the other tab shows its canvas.
    clickWith(window(v), tabCentre(t, other), {});
    pump(50);
    EXPECT_EQ(t->getCurrentTabIndex(), other);
    EXPECT_EQ(t->getCurrentContentComponent(), canvas(t->getPatcherviewForTab(other)));
    EXPECT_TRUE(canvas(t->getPatcherviewForTab(other))->isShowing());
    // Only the current tab's content shows; the window's own canvas is hidden behind the other
    // tab.
    EXPECT_FALSE(canvas(v)->isShowing());

    // A click on a command item runs its command once.
    bar->updateToolbar();
    clickWith(window(v), bar->getToolbarItemComponent(gensym("tbplay"))->getScreenBounds().getCentre(), {});
    pump(20);
    // Exactly one entry: the click ran its command once.
    EXPECT_EQ(toolbartest::runs(), std::vector<std::string>{"tbplay"});
}
