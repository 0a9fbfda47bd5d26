// The embedded patcher view in a real window (Xvfb): a fixture patcher holding a bpatcher in module
// mode with offset (20, 10) matches its reference picture; a click on an inner box, synthesized
// through the window's peer, reaches that box; a Control-Shift drag scrolls the inner patcher.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <juce_gui_basics/juce_gui_basics.h>

#include "core/kernel/attr.h"
#include "core/kernel/attr_typed.h"
#include "jpatcherlib/graphics/jinput.h"
#include "jpatcherlib/ui/tests/bpatcher_scene.h"
#include "system/event_state.h"
#include "tests/support/display_guard.h"

namespace bpatcher_gui_test {

using namespace bpscene;

// Read by key_hook whenever the event-state layer asks for a key; the drag test sets it before its
// mouse events and clears it after.
long g_keys = 0; // bit 1 command, bit 2 shift
// True for COMMAND only when the 1 bit is set and for SHIFT only when the 2 bit is set, so g_keys
// = 3 reads as both held.
long key_hook(t_eventstate_key k)
{
    return (k == EVENTSTATE_KEY_COMMAND && (g_keys & 1)) || (k == EVENTSTATE_KEY_SHIFT && (g_keys & 2));
}

// A mouse event at the screen point through the window's peer, with the modifier keys given.
void mouse_at(juce::Component *window, juce::Point<int> screen, bool down, juce::ModifierKeys keys = {})
{
    // Moved first, so code that reads the global mouse position while handling the event sees this
    // point.
    jmouse_setposition_global(screen.x, screen.y);
    // The left-button flag is added only for presses; a press at a new point after a press is what
    // the toolkit treats as a drag.
    const juce::ModifierKeys mods = keys.withFlags(down ? juce::ModifierKeys::leftButtonModifier : 0);
    // The toolkit's global modifier state is set to the same keys the event carries, so readers of
    // either agree.
    juce::ModifierKeys::currentModifiers = mods;
    // The peer takes window-local coordinates, so the screen point is converted through the window
    // before the event is sent.
    window->getPeer()->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse,
                                        window->getLocalPoint(nullptr, screen).toFloat(), mods,
                                        juce::MouseInputSource::defaultPressure, 0.f, juce::Time::currentTimeMillis());
}

class BPatcherGuiTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The test skips itself here when no display can be opened, before any boot.
        OPEN_DISPLAY_OR_SKIP(gui);
        boot();
        eventstate_setkeyhook(key_hook);
        g_keys = 0;
    }
    void TearDown() override
    {
        // Modifiers are cleared so that no held key leaks into the next test.
        juce::ModifierKeys::currentModifiers = juce::ModifierKeys();
        // The window goes before the view and then the patcher, in the reverse of the order show
        // makes them.
        window.reset();
        if (v)
            object_free(v);
        if (p)
            object_free(p);
        eventstate_setkeyhook(nullptr);
        // unboot runs only when gui is set, pairing it with the boot that SetUp reaches after the
        // display check.
        if (gui)
            unboot();
    }
    // Builds the fixture with extra attributes, a bare view and a 400 x 300 window at screen (60,
    // 60), then runs the message loop for 50 ms so the window is laid out before any query;
    // returns null if any step fails.
    BPatcherComponent *show(const char *more = "")
    {
        p = fixture(more);
        if (!p)
            return nullptr;
        v = make_bare_view(p);
        if (!v)
            return nullptr;
        window = window_showing(v, 60, 60, 400, 300);
        juce::MessageManager::getInstance()->runDispatchLoopUntil(50);
        return component_in(v, bp_of(p));
    }
    // The screen point of an inner canvas point.
    static juce::Point<int> inner_screen(BPatcherComponent *c, double cx, double cy)
    {
        int sx = 0, sy = 0;
        c->getEmbeddedCanvas()->canvasToScreen(cx, cy, sx, sy);
        return {sx, sy};
    }
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> gui;
    std::unique_ptr<juce::Component> window;
    t_jpatcher *p = nullptr;
    t_object *v = nullptr;
};

TEST_F(BPatcherGuiTest, TheModuleShowsItsPatcherMovedByTheOffset)
{
    BPatcherComponent *c = show();
    ASSERT_NE(c, nullptr);
    ASSERT_NE(window->getPeer(), nullptr);
    // The module inset: 6 pixels on the left and right, 18 on the top and bottom.
    EXPECT_EQ(c->getEmbeddedCanvas()->getBounds(), juce::Rectangle<int>(6, 18, c->getWidth() - 12, c->getHeight() - 36));
    // 26 = 6 + 20 and 28 = 18 + 10: the inset plus the offset (20, 10).
    EXPECT_EQ(inner_point(c, 0., 0.), juce::Point<int>(26, 28)) << "the inset, then the offset";
    const juce::Image picture = window->createComponentSnapshot(window->getLocalBounds(), true, 1.f);
    expect_picture(picture.convertedToFormat(juce::Image::ARGB), "bpatcher_module_offset.png");
}

TEST_F(BPatcherGuiTest, AClickOnAnInnerBoxReachesIt)
{
    BPatcherComponent *c = show();
    ASSERT_NE(c, nullptr);
    input_log().clear();
    // Canvas (40, 45) lies inside box "a", which spans 10 to 70 across and 30 to 60 down.
    const juce::Point<int> at = inner_screen(c, 40., 45.);
    BoxComponent *inner = c->getEmbeddedCanvas()->boxComponentFromBox(
        reinterpret_cast<t_object *>(jpatcher_getnamedbox(reinterpret_cast<t_jpatcher *>(jbpatcher_getpatcher(bp_of(p))), S("a"))));
    ASSERT_NE(inner, nullptr);
    // The desktop's own hit test must find the inner box at that point, or the synthesized click
    // below would land elsewhere.
    EXPECT_EQ(juce::Desktop::getInstance().findComponentAt(at), inner);
    // A move, then a press and a release at the same point, so the mouse source has a position
    // before the press.
    mouse_at(window.get(), at, false);
    mouse_at(window.get(), at, true);
    mouse_at(window.get(), at, false);
    std::vector<std::string> presses;
    for (const std::string &s : input_log())
        if (s.rfind("mousedown", 0) == 0 || s.rfind("mouseup", 0) == 0)
            presses.push_back(s);
    // 30 15 is (40, 45) less the box's corner (10, 30): the box receives the press and the release
    // in its own coordinates.
    EXPECT_EQ(presses, (std::vector<std::string>{"mousedown 30 15 16", "mouseup 30 15 16"}));
}

TEST_F(BPatcherGuiTest, AControlShiftDragScrollsTheInnerPatcher)
{
    BPatcherComponent *c = show(R"(,"lockeddragscroll":1)");
    ASSERT_NE(c, nullptr);
    input_log().clear();
    const juce::Point<int> at = inner_screen(c, 40., 45.);
    const juce::Point<int> before = inner_point(c, 0., 0.);
    // The toolkit events carry control and shift, while key_hook is told command and shift through
    // g_keys = 3.
    const juce::ModifierKeys keys(juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::shiftModifier);
    g_keys = 3;
    // With lockeddragscroll and both keys held, the press must not reach the inner canvas's
    // content.
    EXPECT_NE(juce::Desktop::getInstance().findComponentAt(at), c->getEmbeddedCanvas()->getContentComponent())
        << "the press goes to the box behind the component";
    mouse_at(window.get(), at, false, keys);
    mouse_at(window.get(), at, true, keys);
    // Two drag steps, 8, 3 and then 15, 5 from the press, so the scroll follows the whole drag and
    // not only its last step.
    mouse_at(window.get(), at + juce::Point<int>(8, 3), true, keys);
    mouse_at(window.get(), at + juce::Point<int>(15, 5), true, keys);
    mouse_at(window.get(), at + juce::Point<int>(15, 5), false, keys);
    g_keys = 0;
    t_jbpatcher *b = bp_of(p);
    // 20 + 15 = 35 and 10 + 5 = 15: the fixture's offset plus the drag's total.
    EXPECT_EQ(b->j_offset[0], 35.);
    EXPECT_EQ(b->j_offset[1], 15.);
    EXPECT_EQ(inner_point(c, 0., 0.), before + juce::Point<int>(15, 5));
    // rfind(prefix, 0) tests for a prefix: no logged event may start with "mousedown".
    for (const std::string &s : input_log())
        EXPECT_NE(s.rfind("mousedown", 0), 0u) << "the inner box got no press: " << s;
}

} // namespace bpatcher_gui_test
