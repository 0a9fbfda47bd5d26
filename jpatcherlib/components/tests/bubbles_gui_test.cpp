// Box pop-ups on a real X server (run under xvfb-run; without a display the tests skip
// themselves), with a pumped message loop: a pop-up's life (shown at once, held while the mouse
// rests on it, faded out and deleted), its target going away, the handle functions with a
// stand-in patcher view, a print box's bubble against its reference picture, and a covered
// target. Timings are asserted as lower bounds and order, never as exact times.
#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include <juce_gui_basics/juce_gui_basics.h>

#include "core/kernel/attr.h"
#include "core/kernel/class.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/sched/qelem.h"
#include "internals/print.h"
#include "jpatcherlib/components/PopupComponent.h"
#include "jpatcherlib/components/popup.h"
#include "jpatcherlib/components/tests/bubble_pictures.h"
#include "jpatcherlib/components/tests/gui_helpers.h"
#include "tests/support/display_guard.h"
#include "tests/support/model/builtins_test_boot.h"

namespace {

using namespace components_test;
using juce::uint32;

template <typename F> method M(F f) { return reinterpret_cast<method>(reinterpret_cast<void (*)(void)>(f)); }

// ---- a stand-in patcher view, its patcher and its boxes ---------------------------------------

using TestView = StandInView;

// A patcher whose attribute "firstview" is its view; also stands for a box.
struct TestPatcher {
    t_object ob;
    t_object *view;
};

t_noxclass *view_class() { return stand_in_view_class(); }

t_noxclass *patcher_class()
{
    static t_noxclass *const c = stand_in_class("bubble_test_patcher", sizeof(TestPatcher), "firstview", "object",
                                                offsetof(TestPatcher, view));
    return c;
}

// The pop-ups on the desktop, oldest first.
std::vector<PopupComponent *> popups()
{
    std::vector<PopupComponent *> out;
    auto &desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto *p = dynamic_cast<PopupComponent *>(desktop.getComponent(i)))
            out.push_back(p);
    return out;
}

// A window with a canvas holding two boxes.
class BubbleGuiTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        OPEN_DISPLAY_OR_SKIP(gui);
        builtins_test_boot();
        window = std::make_unique<HostWindow>("host", juce::Rectangle<int>(100, 100, 400, 300));
        canvas.setBounds(0, 0, 400, 300);
        box1.setBounds(60, 80, 80, 22);
        box2.setBounds(220, 150, 80, 22);
        canvas.addAndMakeVisible(box1);
        canvas.addAndMakeVisible(box2);
        window->addAndMakeVisible(canvas);
        ASSERT_TRUE(window->showActive()) << "the test window did not become active";

        view = static_cast<TestView *>(object_alloc(view_class()));
        view->canvas = &canvas;
        view->boxes = &boxes;
        boxobj1 = static_cast<t_object *>(object_alloc(patcher_class()));
        boxobj2 = static_cast<t_object *>(object_alloc(patcher_class()));
        boxes = {{boxobj1, &box1}, {boxobj2, &box2}};
    }
    void TearDown() override
    {
        for (PopupComponent *p : popups())
            delete p;
        cover.reset();
        window.reset();
        if (view) {
            object_free(boxobj1);
            object_free(boxobj2);
            object_free(view);
        }
        gui.reset();
    }

    // Pumps until the bubble is gone; answers the counter when its fade-out began and when it was
    // gone (0 when that was not seen).
    static std::pair<uint32, uint32> untilGone(juce::Component::SafePointer<PopupComponent> &p)
    {
        uint32 fadeStart = 0, gone = 0;
        pumpUntil([&] {
            const uint32 now = juce::Time::getMillisecondCounter();
            if (!p) {
                gone = now;
                return true;
            }
            if (!fadeStart && p->getTargetAlpha() == 0.0)
                fadeStart = now;
            return false;
        }, 15000);
        return {fadeStart, gone};
    }

    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> gui;
    std::unique_ptr<HostWindow> window, cover;
    juce::Component canvas, box1, box2;
    std::map<t_object *, juce::Component *> boxes;
    TestView *view = nullptr;
    t_object *boxobj1 = nullptr, *boxobj2 = nullptr;
};

TEST_F(BubbleGuiTest, PopupShowsAtOnceStaysThenFadesOutAndDeletesItself)
{
    juce::Component::SafePointer<PopupComponent> p = new PopupComponent(&box1);
    const uint32 shown = juce::Time::getMillisecondCounter();
    p->show("hello");
    ASSERT_TRUE(p->isOnDesktop());
    EXPECT_TRUE(p->isVisible());
    EXPECT_EQ(p->getAlpha(), 1.0);
    EXPECT_EQ(p->getTarget(), &box1);
    // Beside its box.
    EXPECT_TRUE(p->getScreenBounds().expanded(8).intersects(box1.getScreenBounds()));

    const auto [fadeStart, gone] = untilGone(p);
    ASSERT_NE(gone, 0u) << "the bubble did not delete itself";
    ASSERT_NE(fadeStart, 0u) << "the bubble went without fading";
    EXPECT_GE(fadeStart - shown, 1450u);
    EXPECT_GE(gone - fadeStart, 230u);
}

TEST_F(BubbleGuiTest, MouseRestingOnThePopupHoldsItAndLeavingRestartsTheCountdown)
{
    juce::Component::SafePointer<PopupComponent> p = new PopupComponent(&box1);
    p->show("held");
    ASSERT_TRUE(p->isVisible());
    const juce::Point<int> on = p->getScreenBounds().getCentre();
    mouseAt(p.getComponent(), on, false);
    ASSERT_TRUE(pumpUntil([&] { return p && p->isMouseOverBubble(); }, 2000));

    pump(2000); // longer than the message duration
    ASSERT_NE(p.getComponent(), nullptr);
    EXPECT_EQ(p->getTargetAlpha(), 1.0) << "the bubble faded while the mouse rested on it";

    const uint32 left = juce::Time::getMillisecondCounter();
    mouseAt(window.get(), box2.getScreenBounds().getCentre(), false);
    ASSERT_TRUE(pumpUntil([&] { return p && !p->isMouseOverBubble(); }, 2000));
    const auto [fadeStart, gone] = untilGone(p);
    ASSERT_NE(gone, 0u);
    ASSERT_NE(fadeStart, 0u);
    EXPECT_GE(fadeStart - left, 1450u);
}

TEST_F(BubbleGuiTest, DeleteMeTwiceDoesNotRestartTheFade)
{
    juce::Component::SafePointer<PopupComponent> p = new PopupComponent(&box1);
    p->show("twice");
    p->deleteMe();
    EXPECT_EQ(p->getTargetAlpha(), 0.0);
    const uint32 end = p->getFadeEnd();
    // Time passes without the message loop, so the fade cannot end (and delete the bubble) before
    // the second call, however slow a loaded machine is; a restarted fade would end later.
    juce::Thread::sleep(60);
    ASSERT_NE(p.getComponent(), nullptr);
    p->deleteMe();
    EXPECT_EQ(p->getFadeEnd(), end);
    EXPECT_NE(untilGone(p).second, 0u);
}

TEST_F(BubbleGuiTest, ATargetDeletedHiddenOrTakenOffTheScreenDeletesItsBubble)
{
    const std::vector<std::pair<const char *, std::function<void(std::unique_ptr<juce::Component> &)>>> cases = {
        {"deleted", [](std::unique_ptr<juce::Component> &t) { t.reset(); }},
        {"hidden", [](std::unique_ptr<juce::Component> &t) { t->setVisible(false); }},
        {"removed from its window", [this](std::unique_ptr<juce::Component> &t) { canvas.removeChildComponent(t.get()); }},
    };
    for (const auto &[what, act] : cases) {
        auto target = std::make_unique<juce::Component>();
        target->setBounds(150, 200, 60, 20);
        canvas.addAndMakeVisible(*target);
        juce::Component::SafePointer<PopupComponent> p = new PopupComponent(target.get());
        p->show(what);
        ASSERT_TRUE(p && p->isVisible()) << what;
        act(target);
        EXPECT_EQ(p.getComponent(), nullptr) << what;
        delete p.getComponent();
    }
}

TEST_F(BubbleGuiTest, HandleMakesABubblePerBoxAndANewOneAfterTheOldHasGone)
{
    void *handle = popup_new();
    ASSERT_NE(handle, nullptr);
    popup_show(handle, boxobj1, &view->ob, "one");
    std::vector<PopupComponent *> shown = popups();
    ASSERT_EQ(shown.size(), 1u);
    juce::Component::SafePointer<PopupComponent> first = shown[0];
    EXPECT_EQ(first->getBox(), &box1);
    EXPECT_TRUE(first->isVisible());

    // The same box again: the same bubble takes the text.
    popup_show(handle, boxobj1, &view->ob, "one again");
    EXPECT_EQ(popups(), shown);

    // Another box: the bubble at the first box goes and the text shows at the second.
    popup_show(handle, boxobj2, &view->ob, "two");
    EXPECT_EQ(first.getComponent(), nullptr);
    shown = popups();
    ASSERT_EQ(shown.size(), 1u);
    juce::Component::SafePointer<PopupComponent> second = shown[0];
    EXPECT_EQ(second->getBox(), &box2);
    EXPECT_TRUE(second->getScreenBounds().expanded(8).intersects(box2.getScreenBounds()));

    // Once the bubble has deleted itself, the next text makes a new one.
    second->deleteMe();
    EXPECT_NE(untilGone(second).second, 0u);
    EXPECT_TRUE(popups().empty());
    popup_show(handle, boxobj2, &view->ob, "three");
    shown = popups();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_TRUE(shown[0]->isVisible());

    popup_free(handle);
    EXPECT_TRUE(popups().empty());
    popup_free(nullptr);
}

TEST_F(BubbleGuiTest, AViewWithoutACanvasGetsNoBubble)
{
    view->canvas = nullptr;
    void *handle = popup_new();
    popup_show(handle, boxobj1, &view->ob, "nothing");
    popup_show(handle, boxobj1, nullptr, "nothing");
    EXPECT_TRUE(popups().empty());
    popup_free(handle);

    // A box without a component in the view: a bubble that takes the text but never shows.
    view->canvas = &canvas;
    handle = popup_new();
    t_object *stray = static_cast<t_object *>(object_alloc(patcher_class()));
    popup_show(handle, stray, &view->ob, "nowhere");
    ASSERT_EQ(popups().size(), 1u);
    EXPECT_FALSE(popups()[0]->isVisible());
    popup_free(handle);
    object_free(stray);
}

TEST_F(BubbleGuiTest, PrintBoxWithPopupShowsItsTextAtItsBox)
{
    const t_print_popuphooks hooks = {popup_new, popup_show, popup_free};
    print_setpopuphooks(&hooks);
    auto *patcher = static_cast<TestPatcher *>(object_alloc(patcher_class()));
    patcher->view = &view->ob;
    t_object *x = nox_test::box_new("print @popup 1");
    ASSERT_NE(x, nullptr);
    object_obex_store(x, gensym("#P"), &patcher->ob);
    object_obex_store(x, gensym("#B"), boxobj1);

    nox_test::send(x, "hello world");
    sched_dequeue();
    std::vector<PopupComponent *> shown = popups();
    ASSERT_EQ(shown.size(), 1u);
    PopupComponent *p = shown[0];
    EXPECT_EQ(p->getTarget(), &box1);
    EXPECT_TRUE(p->isVisible());
    EXPECT_TRUE(p->getScreenBounds().expanded(8).intersects(box1.getScreenBounds()));
    p->getActivityIndicator()->timerCallback(); // the light's 175 ms are up: a steady picture
    pump(50);
    expect_bubble_picture(p->createComponentSnapshot(p->getLocalBounds(), true, 1.f), "popup_print");

    object_free(x);
    EXPECT_TRUE(popups().empty()) << "the print object's handle kept its bubble";
    object_free(patcher);
    print_setpopuphooks(nullptr);
}

TEST_F(BubbleGuiTest, ATargetCoveredAtACornerByAnotherWindowGetsNoVisibleBubble)
{
    // Another window over the first box's top-left corner only.
    const juce::Rectangle<int> b1 = box1.getScreenBounds();
    cover = std::make_unique<HostWindow>("cover", juce::Rectangle<int>(b1.getX() - 20, b1.getY() - 10, 30, 20));
    cover->addToDesktop(juce::ComponentPeer::windowIsTemporary);
    cover->setVisible(true);
    pump(100);
    ASSERT_TRUE(juce::Process::isForegroundProcess());

    const struct {
        juce::Component *box;
        bool visible;
    } cases[] = {{&box1, false}, {&box2, true}};
    for (const auto &c : cases) {
        juce::Component::SafePointer<PopupComponent> p = new PopupComponent(c.box);
        p->show("covered?");
        EXPECT_EQ(p->isVisible(), c.visible) << (c.box == &box1 ? "covered box" : "free box");
        delete p.getComponent();
    }
}

} // namespace
