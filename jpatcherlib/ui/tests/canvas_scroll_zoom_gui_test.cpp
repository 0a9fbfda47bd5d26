// The canvas zoomed, scrolled and tinged in a window (run under xvfb-run; without a display the
// test skips itself): 40 boxes at zoom 2, scrolled to one box that carries a tinge, against the
// reference picture.
#include <memory>

#include "jpatcherlib/graphics/jgraphics.h"
#include "jpatcherlib/ui/jbox_layer_images.h"
#include "jpatcherlib/ui/jbox_painters.h"
#include "jpatcherlib/ui/tests/scroll_zoom_scene.h"
#include "tests/support/display_guard.h"
#include "tests/support/model/patcher_test_boot.h"
#include "tests/support/model/patcher_test_classes.h"

using namespace pvtest;

namespace scrollzoomguitest {

// The window test keeps the graphics set-up to once per process, shows the scene in a real window
// and compares the window's picture with a reference picture.
class CanvasScrollZoomGuiTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Skips the test when no display can be opened, before anything is booted.
        OPEN_DISPLAY_OR_SKIP(gui);
        nox_test_boot_patcher();
        // The graphics layer is set up only in the first SetUp of the process; the class set-ups
        // below run in every test.
        static bool graphics = false;
        if (!graphics)
            jgraphics_init();
        graphics = true;
        patcherview_initclass();
        paintbox_initclass();
        jbox_layer_images_init();
        jbox_painters_init();
        p = nox_test_patcher_new();
        ASSERT_NE(p, nullptr);
    }
    void TearDown() override
    {
        // The window's children are detached before it is deleted, and the patcher is freed only
        // after that.
        if (window)
            window->removeAllChildren();
        window.reset();
        if (p) {
            object_free(p);
            // Checked only when a patcher was made, once freeing it has taken its views with it.
            EXPECT_EQ(patcherview_instancecount(), 0);
        }
        gui.reset();
    }
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> gui;
    std::unique_ptr<juce::Component> window;
    t_jpatcher *p = nullptr;
};

TEST_F(CanvasScrollZoomGuiTest, FortyBoxesZoomedScrolledAndTingedMatchTheirPicture)
{
    t_object *target = scroll_zoom_scene_boxes(p);
    ASSERT_NE(target, nullptr);
    t_object *v = make_view(p, "");
    ASSERT_NE(v, nullptr);
    // A 30 ms message loop after showing the window, so the view is laid out before the scene is
    // scrolled and zoomed.
    window = window_showing(v, 50, 50, 400, 300);
    juce::MessageManager::getInstance()->runDispatchLoopUntil(30);
    TingeComponent *t = scroll_zoom_scene_show(v, target);
    ASSERT_NE(t, nullptr);
    // A further 50 ms lets the window lay out and paint the scrolled, zoomed scene before the
    // snapshot.
    juce::MessageManager::getInstance()->runDispatchLoopUntil(50);
    ASSERT_NE(window->getPeer(), nullptr);
    // The snapshot is taken while the tinge still has its starting alpha, so the picture does not
    // depend on timing.
    EXPECT_EQ(t->getAlpha(), TingeComponent::kAlpha) << "before any fade";
    const juce::Image picture = window->createComponentSnapshot(window->getLocalBounds(), true, 1.f);
    expect_picture(picture.convertedToFormat(juce::Image::ARGB), "canvas_zoom_tinge_window.png");
}

} // namespace scrollzoomguitest
