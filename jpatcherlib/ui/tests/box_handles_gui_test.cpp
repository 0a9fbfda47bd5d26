// The sizing handles on a real window (Xvfb): a two-box patcher in presentation mode with one box
// selected shows its handles; a drag of the right handle synthesized through the window's peer
// sizes the box, snaps it to the other box's right edge with a guide mid-drag, and leaves it sized.
// The window is compared with reference pictures mid-drag and after the release.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <juce_gui_basics/juce_gui_basics.h>

#include "core/kernel/attr.h"
#include "core/shell/preferences.h"
#include "jpatcherlib/components/tests/gui_helpers.h"
#include "jpatcherlib/model/jpatchercontroller.h"
#include "jpatcherlib/ui/AlignmentGuideComponent.h"
#include "jpatcherlib/ui/BoxSizingComponent.h"
#include "jpatcherlib/ui/PatcherLayerComponent.h"
#include "jpatcherlib/ui/SizingPatcherComponentListener.h"
#include "jpatcherlib/ui/tests/patcherview_fixture.h"
#include "tests/support/display_guard.h"
#include "tests/support/model/patcher_test_classes.h"

using namespace pvtest;
using components_test::HostWindow;
using components_test::mouseAt;
using components_test::pump;

namespace box_handles_gui_test {

// Box a's presentation rectangle ends at x 140 with its middle at y 75; b's right edge is at 250.
// A boxanimatetime of 0 makes box changes immediate.
const char *kTwoBoxes = R"({"patcher":{"rect":[0,0,400,300],"boxanimatetime":0,"boxes":[
  {"box":{"noxclass":"pvpaintbox","id":"a","patching_rect":[10,10,50,20],"presentation":1,"presentation_rect":[60,60,80,30]}},
  {"box":{"noxclass":"pvpaintbox","id":"b","patching_rect":[10,50,50,20],"presentation":1,"presentation_rect":[100,160,150,40]}}]}})";

class BoxHandlesGuiTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        OPEN_DISPLAY_OR_SKIP(gui);
        cordview_boot();
        paintbox_initclass();
        // Layout bubbles are saved and turned off for the test; TearDown restores them.
        savedBubbles = g_nox_options.layoutbubbles;
        g_nox_options.layoutbubbles = 0;
        p = nox_test_patcher_fromjson(kTwoBoxes);
        ASSERT_NE(p, nullptr);
        v = make_view(p);
        ASSERT_NE(v, nullptr);
        c = canvas(v);
        // Guides go at once (no fading picture left in the window).
        savedFade = preferences_getlong("patcher_boxfadetime");
        preferences_setlong("patcher_boxfadetime", 0);
        // Snapping to objects is on and grid snapping off, so box b's edges are the only snap
        // targets.
        reinterpret_cast<t_patcherview *>(v)->snaptoobjects = 1;
        reinterpret_cast<t_patcherview *>(v)->gridsnap = 0;
        // Presentation mode is set and then applied to the content, so the boxes show their
        // presentation rectangles.
        object_attr_setlong(v, gensym("presentation"), 1);
        c->updateVisibilityOfContent(false, true);
        // The window's 320 × 240 matches the canvas bounds set next, so canvas points map straight
        // into the window.
        window = std::make_unique<HostWindow>("box handles", juce::Rectangle<int>(100, 100, 320, 240));
        c->setBounds(0, 0, 320, 240);
        window->addAndMakeVisible(c);
        // The window must be showing and active for the synthesized mouse events to reach the
        // handle.
        ASSERT_TRUE(window->showActive());
        t_atom a;
        atom_setsym(&a, gensym("a"));
        // Selecting a gives it handles; pump(50) lets the queued layout and repaints run before
        // the test checks them.
        c->setSelectedBoxes(1, &a);
        pump(50);
    }
    void TearDown() override
    {
        // The juce ModifierKeys::currentModifiers value is global to the process, so it is reset
        // to no buttons and no keys.
        juce::ModifierKeys::currentModifiers = juce::ModifierKeys();
        g_nox_options.layoutbubbles = savedBubbles;
        // savedFade is read only after v exists, so the preference is restored only in that case.
        if (v)
            preferences_setlong("patcher_boxfadetime", savedFade);
        // c is detached from the window before the window is destroyed, and the view and patcher
        // are freed after that.
        if (c && window)
            window->removeChildComponent(c);
        window.reset();
        if (v)
            object_free(v);
        if (p)
            object_free(p);
    }
    juce::Point<int> screen(double cx, double cy)
    {
        int sx = 0, sy = 0;
        c->canvasToScreen(cx, cy, sx, sy);
        return {sx, sy};
    }
    juce::Image picture()
    {
        // Pumps for 30 ms first, so pending repaints are in the snapshot.
        pump(30);
        return window->createComponentSnapshot(window->getLocalBounds(), true, 1.f);
    }
    t_rect rectOf(const char *id)
    {
        // Reads the model's presentation rectangle, not the view's bounds.
        t_rect r = {0., 0., 0., 0.};
        jbox_get_rect_for_sym(&jpatcher_getboxfromid(p, gensym(id))->b_ob, gensym("presentation_rect"), &r);
        return r;
    }

    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> gui;
    std::unique_ptr<HostWindow> window;
    t_jpatcher *p = nullptr;
    t_object *v = nullptr;
    PatcherComponent *c = nullptr;
    char savedBubbles = 0;
    t_atom_long savedFade = 0;
};

TEST_F(BoxHandlesGuiTest, DraggingTheRightHandleSnapsToTheOtherBoxWithAGuide)
{
    int shown = 0;
    PatcherLayerComponent *overlay = c->getLayer(PatcherComponent::Overlay);
    for (int i = 0; i < overlay->getNumChildComponents(); i++)
        if (auto *h = dynamic_cast<BoxSizingComponent *>(overlay->getChildComponent(i)))
            shown += h->isShowing();
    EXPECT_EQ(shown, 8) << "the selected box shows its eight handles";
    // The right handle sits on the middle of the right edge (140, 75).
    const juce::Point<int> press = screen(139., 75.);
    EXPECT_NE(dynamic_cast<BoxSizingComponent *>(juce::Desktop::getInstance().findComponentAt(press)), nullptr);
    // A move without a button, then a press at the same point, as a real click would come.
    mouseAt(window.get(), press, false);
    mouseAt(window.get(), press, true);
    // To 3 units short of b's right edge (250), in steps.
    for (int dx : {20, 60, 100, 107})
        mouseAt(window.get(), press.translated(dx, 0), true);
    // A raw offset of 107 puts the edge at 140 + 107 = 247, 3 short of 250. The snap carries it to
    // 250, so the width is 250 - 60 = 190.
    const t_rect mid = rectOf("a");
    EXPECT_DOUBLE_EQ(mid.width, 190.) << "the right edge jumped to 250";
    SizingPatcherComponentListener *s = nullptr;
    for (PatcherComponentListener *l : c->getPatcherComponentListeners())
        if (auto *k = dynamic_cast<SizingPatcherComponentListener *>(l))
            s = k;
    ASSERT_NE(s, nullptr);
    ASSERT_NE(s->getGuideX(), nullptr);
    EXPECT_TRUE(s->getGuideX()->isShowing());
    expect_picture(picture(), "box_handles_middrag.png");
    mouseAt(window.get(), press.translated(107, 0), false);
    // The guide is freed on release.
    EXPECT_EQ(s->getGuideX(), nullptr);
    EXPECT_DOUBLE_EQ(rectOf("a").width, 190.);
    // A single sized box gives the undo name "sizebox".
    EXPECT_STREQ(jpatchercontroller_topundoname(c->getController()), "sizebox");
    expect_picture(picture(), "box_handles_released.png");
}

TEST_F(BoxHandlesGuiTest, ABoxLeavingTheSelectionMidDragEndsTheGesture)
{
    const juce::Point<int> press = screen(139., 75.);
    mouseAt(window.get(), press, false);
    mouseAt(window.get(), press, true);
    mouseAt(window.get(), press.translated(20, 0), true);
    ASSERT_TRUE(c->isSizingBoxes());
    c->setSelectedBoxes(0, nullptr); // the handle under the mouse goes; no release reaches it
    // Clearing the selection ends the gesture at once: sizing stops, bounds updates resume and no
    // transaction stays open.
    EXPECT_FALSE(c->isSizingBoxes());
    EXPECT_FALSE(c->areBoundsUpdatesSuspended());
    EXPECT_EQ(jpatchercontroller_toptransactioncount(c->getController()), 0);
    mouseAt(window.get(), press.translated(20, 0), false);
    // The width reached before the selection changed is kept: 80 + 20 = 100. The later release
    // changes nothing.
    EXPECT_DOUBLE_EQ(rectOf("a").width, 100.);
}

} // namespace box_handles_gui_test
