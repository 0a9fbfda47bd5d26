// The text boxes of a canvas shown in a window (run under xvfb-run; without a display the test
// skips itself): the window's pixels match the picture drawn without a display.
#include "jpatcherlib/ui/textfield.h"
#include "jpatcherlib/ui/tests/patcherview_fixture.h"
#include "jpatcherlib/ui/tests/textfield_scene.h"
#include "tests/support/display_guard.h"
#include "tests/support/model/patcher_test_boot.h"
#include "tests/support/model/patcher_test_classes.h"

using namespace pvtest;

namespace {

void runloop(int ms) { juce::MessageManager::getInstance()->runDispatchLoopUntil(ms); }

class TextfieldComponentGuiTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        OPEN_DISPLAY_OR_SKIP(gui);
        tfscene::boot();
        p = nox_test_patcher_new();
        ASSERT_NE(p, nullptr);
    }
    void TearDown() override
    {
        if (window)
            window->removeAllChildren();
        window.reset();
        if (p)
            object_free(p); // frees its views
        gui.reset();
    }
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> gui;
    std::unique_ptr<juce::Component> window;
    t_jpatcher *p = nullptr;
};

TEST_F(TextfieldComponentGuiTest, TextBoxesInAWindowMatchTheirPicture)
{
    tfscene::build(p);
    t_object *v = make_view(p, "");
    ASSERT_NE(v, nullptr);
    window = std::make_unique<juce::Component>();
    window->setBounds(40, 40, tfscene::kWidth, tfscene::kHeight);
    canvas(v)->setBounds(0, 0, tfscene::kWidth, tfscene::kHeight);
    window->addAndMakeVisible(canvas(v));
    window->addToDesktop(0);
    window->setVisible(true);
    runloop(50);
    ASSERT_NE(window->getPeer(), nullptr);
    // The first paint lays the boxes' text out, which may resize them.
    window->repaint();
    runloop(50);
    const juce::Image picture = window->createComponentSnapshot(window->getLocalBounds(), true, 1.f);
    expect_picture(picture.convertedToFormat(juce::Image::ARGB), "textfield_canvas.png");
}

} // namespace
