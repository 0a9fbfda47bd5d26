// Cord views and presentation on the screen (run under xvfb-run; without a display the tests skip
// themselves): a patcher with cords between background and foreground boxes and the same patcher
// switched to presentation against their reference pictures, the watched message's bubble at the
// cord's badge, and print's bubble beside its box.
#include <memory>

#include "core/kernel/sysmem.h"
#include "core/sched/qelem.h"
#include "core/sched/defer.h"
#include "jpatcherlib/components/MyBubbleMessageComponent.h"
#include "jpatcherlib/model/jpatcher_accessors.h"
#include "jpatcherlib/model/jpatchline.h"
#include "jpatcherlib/model/wiretap.h"
#include "jpatcherlib/ui/PatchlineBadgeComponent.h"
#include "jpatcherlib/ui/PatchlineComponent.h"
#include "jpatcherlib/ui/WatchpointDisplayComponent.h"
#include "jpatcherlib/ui/jbox_layer_images.h"
#include "jpatcherlib/ui/jbox_painters.h"
#include "jpatcherlib/ui/jpatchline_painter.h"
#include "jpatcherlib/ui/tests/patcherview_fixture.h"
#include "jpatcherlib/ui/ui_startup.h"
#include "tests/support/display_guard.h"
#include "tests/support/model/cord_test_classes.h"
#include "tests/support/model/patcher_test_boot.h"
#include "tests/support/model/patcher_test_classes.h"

using namespace pvtest;

namespace cordguitest {

void runloop(int ms) { juce::MessageManager::getInstance()->runDispatchLoopUntil(ms); }

// Runs the main-thread queue and the low-priority queue, then lets the window paint.
void pump()
{
    for (int i = 0; i < 10; i++) {
        sched_dequeue();
        sysqelem_dequeue();
        runloop(10);
    }
}

// Cord test boxes joined by cords, a painting box in the background behind the cords and one in
// the foreground that the blue cord runs under. "a" and "c" are in the presentation, at other
// places and sizes.
const char *kPatch = R"({"patcher":{"rect":[0,0,320,240],"boxanimatetime":0,"bgcolor":[1,1,1,1],"boxes":[
  {"box":{"noxclass":"pvpaintbox","id":"bg","patching_rect":[20,60,280,60],"background":1,"testflags":65536}},
  {"box":{"noxclass":"testcordbox","id":"a","patching_rect":[40,20,60,20],"numoutlets":2,"presentation":1,"presentation_rect":[180,150,100,30]}},
  {"box":{"noxclass":"testcordbox","id":"b","patching_rect":[200,180,60,20],"numinlets":2}},
  {"box":{"noxclass":"pvpaintbox","id":"c","patching_rect":[130,110,60,30],"testflags":65536,"presentation":1,"presentation_rect":[20,20,60,60]}}],
 "lines":[{"patchline":{"source":["a",0],"destination":["b",0],"color":[0.9,0.1,0.1,1]}},
  {"patchline":{"source":["a",1],"destination":["b",1],"color":[0.1,0.2,0.9,1],"midpoints":[160.0,60.0,160.0,160.0,245.0,160.0]}}]}})";

class PatchlineViewGuiTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        OPEN_DISPLAY_OR_SKIP(gui);
        nox_test_boot_patcher();
        static bool graphics = false;
        if (!graphics)
            jgraphics_init();
        graphics = true;
        patcherview_initclass();
        paintbox_initclass();
        jbox_layer_images_init();
        jbox_painters_init();
        jpatchline_painter_init();
        nox_test_cord_classes_init();
    }
    void TearDown() override
    {
        if (window)
            window->removeAllChildren();
        window.reset();
        if (p) {
            object_free(p);
            EXPECT_EQ(patcherview_instancecount(), 0);
        }
        gui.reset();
    }
    t_object *shown(const char *json, int w, int h)
    {
        p = nox_test_patcher_fromjson(json);
        if (!p)
            return nullptr;
        t_object *v = make_view(p, "");
        window = window_showing(v, 40, 40, w, h);
        // In front, so that bubbles show.
        window->setWantsKeyboardFocus(true);
        for (int i = 0; i < 100 && !juce::Process::isForegroundProcess(); i++) {
            window->toFront(true);
            window->grabKeyboardFocus();
            runloop(50);
        }
        runloop(50);
        return v;
    }
    juce::Image picture()
    {
        return window->createComponentSnapshot(window->getLocalBounds(), true, 1.f).convertedToFormat(juce::Image::ARGB);
    }
    t_object *box(const char *id) { return &jpatcher_getboxfromid(p, S(id))->b_ob; }
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> gui;
    std::unique_ptr<juce::Component> window;
    t_jpatcher *p = nullptr;
};

TEST_F(PatchlineViewGuiTest, CordsLieBetweenTheBoxLayersAndPresentationShowsOnlyItsBoxes)
{
    t_object *v = shown(kPatch, 320, 240);
    ASSERT_TRUE(v);
    ASSERT_EQ(canvas(v)->getPatchlineComponents().size(), 2u);
    // The cords are drawn over the background box; the blue one runs under the foreground box "c".
    const juce::Image patching = picture();
    expect_picture(patching, "patchline_views.png");
    object_attr_setlong(v, S("presentation"), 1);
    runloop(50);
    expect_picture(picture(), "patchline_views_presentation.png");
    object_attr_setlong(v, S("presentation"), 0);
    runloop(50);
    expect_picture(picture(), "patchline_views.png");
}

TEST_F(PatchlineViewGuiTest, AWatchedMessageShowsInABubbleAtTheBadge)
{
    t_object *v = shown(kPatch, 320, 240);
    ASSERT_TRUE(v);
    auto *cord = reinterpret_cast<t_jpatchline *>(jpatcher_getfirstline(p));
    ASSERT_TRUE(cord);
    PatchlineComponent *lc = canvas(v)->patchlineComponentFromLine(&cord->ob);
    ASSERT_TRUE(lc);
    // No badge: nothing.
    lc->watchpointGotMessage();
    EXPECT_EQ(lc->getWatchpointDisplay(), nullptr);
    jpatchline_addwiretap(cord, 0, WIRETAP_FLAG_WATCH);
    auto *tap = reinterpret_cast<t_wiretap *>(jpatchline_get_wiretap(&cord->ob));
    ASSERT_TRUE(tap && lc->getBadge());
    // A watchpoint that saw nothing yet: nothing shows.
    jpatcher_linenotify(p, &cord->ob, S("watchpoint_gotmessage"));
    pump();
    EXPECT_TRUE(!lc->getWatchpointDisplay() || !lc->getWatchpointDisplay()->isOnDesktop());
    // A message.
    tap->lastatoms = static_cast<t_atom *>(sysmem_newptr(2 * sizeof(t_atom)));
    tap->lastcount = 2;
    atom_setlong(tap->lastatoms, 440);
    atom_setsym(tap->lastatoms + 1, S("hello"));
    jpatcher_linenotify(p, &cord->ob, S("watchpoint_gotmessage"));
    pump();
    WatchpointDisplayComponent *d = lc->getWatchpointDisplay();
    ASSERT_TRUE(d);
    EXPECT_TRUE(d->isOnDesktop());
    EXPECT_TRUE(d->isVisible());
    EXPECT_EQ(d->getTarget(), lc->getBadge()) << "it points at the (invisible) badge";
    const auto badge = lc->getBadge()->getScreenBounds();
    EXPECT_LT(d->getScreenBounds().getCentre().getDistanceFrom(badge.getCentre()), 120);
    EXPECT_TRUE(d->getTextLayout().getNumLines() > 0);
    // Removed 1500 ms after it was shown, fading out over 250 ms.
    EXPECT_EQ(d->getMessageDuration(), 1500);
    EXPECT_EQ(d->getFadeOutTime(), 250);
    EXPECT_TRUE(d->isTimerRunning(MyBubbleMessageComponent::expiryTimer));
    EXPECT_EQ(d->getTimerInterval(MyBubbleMessageComponent::expiryTimer), 1500);
    juce::Component::SafePointer<WatchpointDisplayComponent> watch(d);
    d->timerCallback(MyBubbleMessageComponent::expiryTimer);
    ASSERT_TRUE(watch);
    EXPECT_EQ(watch->getTargetAlpha(), 0.) << "fading out";
    // The cord view takes the bubble with it.
    jpatchline_removewiretap(cord);
    object_free(cord);
    EXPECT_FALSE(watch);
}

TEST_F(PatchlineViewGuiTest, PrintsBubbleAppearsBesideItsBox)
{
    nox_startup_register_ui(); // sets print's bubble functions
    t_object *v = shown(R"({"patcher":{"rect":[0,0,320,240],"boxes":[
      {"box":{"noxclass":"newobj","id":"pr","text":"print here @popup 1","patching_rect":[60,100,100,22]}}]}})",
                        320, 240);
    ASSERT_TRUE(v);
    t_object *pr = box("pr");
    t_object *printer = jbox_get_object(pr);
    ASSERT_TRUE(printer && object_classname(printer) == S("print"));
    object_method(printer, S("bang"));
    pump();
    MyBubbleMessageComponent *bubble = nullptr;
    for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); i++)
        if (auto *b = dynamic_cast<MyBubbleMessageComponent *>(juce::Desktop::getInstance().getComponent(i)))
            bubble = b;
    ASSERT_TRUE(bubble) << "a bubble on the desktop";
    BoxComponent *bc = boxview(v, pr);
    EXPECT_EQ(bubble->getTarget(), bc);
    EXPECT_TRUE(bubble->isVisible());
    const auto at = bc->getScreenBounds(), b = bubble->getScreenBounds();
    EXPECT_FALSE(b.intersects(at.reduced(4))) << "beside the box, not over it";
    EXPECT_LT(b.getCentre().getDistanceFrom(at.getCentre()), 150);
    object_attr_setlong(printer, S("popup"), 0);
}

} // namespace cordguitest
