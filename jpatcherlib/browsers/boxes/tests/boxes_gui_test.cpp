// Both browser boxes in a patcher window under Xvfb (without a display the tests skip themselves),
// driven by mouse events given to the window's peer: a click on an action button, a press and
// drag over the rolodex strip, the pointer moving over the strip and out again, and each window's
// picture.
#include "jpatcherlib/browsers/boxes/tests/boxes_fixture.h"
#include "tests/support/display_guard.h"

namespace boxes_gui_test {

using namespace boxes_test;

void runloop(int ms) { juce::MessageManager::getInstance()->runDispatchLoopUntil(ms); }

class BoxesGuiTest : public BoxesTest {
protected:
    void SetUp() override
    {
        OPEN_DISPLAY_OR_SKIP(gui);
        BoxesTest::SetUp();
    }
    void TearDown() override
    {
        if (window)
            window->removeAllChildren();
        window.reset();
        if (gui)
            BoxesTest::TearDown();
        runloop(10);
        gui.reset();
    }
    // A locked view of the patcher in its own window at (x, y).
    t_object *shown(int x, int y, int w, int h)
    {
        t_object *v = view();
        object_attr_setlong(v, S("locked"), 1);
        window = pvtest::window_showing(v, x, y, w, h);
        runloop(50);
        return v;
    }
    // The mouse through the window's peer, at a point of the window.
    void mouse(juce::Point<float> at, bool down)
    {
        auto *peer = window->getPeer();
        ASSERT_NE(peer, nullptr);
        t += 20;
        peer->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, at,
                               down ? juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier) : juce::ModifierKeys(),
                               juce::MouseInputSource::defaultPressure, 0.f, t);
        runloop(5);
    }
    juce::Point<float> inWindow(juce::Component *c, juce::Point<float> local) const
    {
        return window->getLocalPoint(c, local);
    }
    juce::Image picture()
    {
        runloop(30);
        return window->createComponentSnapshot(window->getLocalBounds(), true, 1.f).convertedToFormat(juce::Image::ARGB);
    }
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> gui;
    std::unique_ptr<juce::Component> window;
    juce::int64 t = juce::Time::currentTimeMillis();
};

TEST_F(BoxesGuiTest, ClickOnTheSecondActionButtonNotifiesItsAction)
{
    auto *x = reinterpret_cast<t_details *>(
        box("@noxclass details @patching_rect 20 20 320 140 @bgcolor 0.95 0.95 0.9 1 @titlecolor 0.1 0.1 0.4 1 "
            "@textcolor 0.2 0.2 0.2 1 @linkcolor 0.1 0.3 0.8 1 @button1 open Open @button2 help Help @button3 example Example"));
    ASSERT_NE(x, nullptr);
    shown(60, 60, 360, 180);
    ASSERT_NE(x->view, nullptr);
    listen(&x->box.b_ob);
    object_method(x, S("show"), S("drunk"), S("object"));
    runloop(20);
    juce::HyperlinkButton *b = x->view->button(1);
    ASSERT_NE(b, nullptr);
    ASSERT_TRUE(b->isShowing());
    const auto centre = inWindow(b, b->getLocalBounds().getCentre().toFloat());
    mouse(centre, false);
    mouse(centre, true);
    mouse(centre, false);
    runloop(30);
    ASSERT_EQ(count("action"), 1);
    EXPECT_EQ(heard.back().data, S("help"));
    expect_reference_picture(picture(), data_folder() + "/details_window.png");
}

TEST_F(BoxesGuiTest, PressAndDragOverTheStripChooseAndHoverTurnsTheLettersWhite)
{
    auto *x = reinterpret_cast<t_rolodex *>(box("@noxclass rolodex @patching_rect 20 20 36 286"));
    ASSERT_NE(x, nullptr);
    const t_jrgba dark = {0.3, 0.3, 0.35, 1.}; // so that white letters stand out from grey ones
    jpatcher_set_bgcolor(p, &dark);
    shown(60, 60, 120, 340);
    RolodexComponent *c = x->component;
    ASSERT_NE(c, nullptr);
    ASSERT_TRUE(c->isShowing());
    listen(&x->box.b_ob);
    const float th = c->getTabHeight();
    ASSERT_GT(th, 0.f);
    auto tab = [&](int i) { return inWindow(c, {10.f, i * th + th * 0.25f}); };
    const juce::Image before = picture();
    mouse(tab(3), false); // "C"
    EXPECT_TRUE(c->isHovering());
    const juce::Image hovered = picture();
    mouse(tab(3), true);
    for (int i = 4; i <= 6; i++)
        mouse(tab(i), true);
    mouse(tab(6), false);
    EXPECT_EQ(object_attr_getlong(x, S("selectedtab")), 6);
    EXPECT_EQ(count("attr_modified"), 4) << "C, D, E, F: one per change";
    mouse(inWindow(c, {c->getWidth() + 40.f, 10.f}), false);
    EXPECT_FALSE(c->isHovering());
    // The letter "A" (tab 1): grey before, white under the pointer, grey again after.
    auto brightest = [&](const juce::Image &im) {
        const auto r = window->getLocalArea(c, juce::Rectangle<int>(0, juce::roundToInt(th), c->getWidth(), juce::roundToInt(th)));
        int most = 0;
        for (int y = r.getY(); y < r.getBottom(); y++)
            for (int xx = r.getX(); xx < r.getRight(); xx++)
                most = std::max(most, static_cast<int>(im.getPixelAt(xx, y).getRed()));
        return most;
    };
    const juce::Image after = picture();
    EXPECT_GT(brightest(hovered), brightest(before));
    EXPECT_EQ(brightest(after), brightest(before));
    expect_reference_picture(after, data_folder() + "/rolodex_window.png");
}

} // namespace boxes_gui_test
