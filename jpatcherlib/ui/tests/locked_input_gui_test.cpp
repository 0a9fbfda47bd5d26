// Mouse and keys in a locked view on a real window (Xvfb): events synthesized through the
// window's peer take the toolkit's own hit testing and focus path.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <juce_gui_basics/juce_gui_basics.h>

#include "core/kernel/attr.h"
#include "core/kernel/attr_typed.h"
#include "jpatcherlib/components/tests/gui_helpers.h"
#include "jpatcherlib/graphics/jinput_internal.h"
#include "jpatcherlib/ui/PatcherContentComponent.h"
#include "jpatcherlib/ui/jbox_layer_images.h"
#include "jpatcherlib/ui/jbox_painters.h"
#include "jpatcherlib/ui/tests/input_box.h"
#include "tests/support/display_guard.h"
#include "tests/support/model/patcher_test_classes.h"

using namespace pvtest;
using components_test::HostWindow;
using components_test::mouseAt;
using components_test::pumpUntil;

namespace locked_input_gui_test {

// Log shared by the key hook and the tests. It is static so the hook can reach it, so SetUp clears
// it before each test.
std::vector<std::string> &key_downs()
{
    static std::vector<std::string> v;
    return v;
}
// Installed as the thing of "##keylistener##" in the key test. It records only the character, as
// decimal text, so 'a' is logged as "97".
void key_down_hook(t_atom_long character, t_atom_long, t_atom_long, t_atom_long)
{
    key_downs().push_back(std::to_string(character));
}

class LockedInputGuiTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        OPEN_DISPLAY_OR_SKIP(gui);
        p = input_test_begin();
        ASSERT_NE(p, nullptr);
        // The log outlives each test, so an earlier test's keys would otherwise still be in it.
        key_downs().clear();
    }
    void TearDown() override
    {
        // The key hook is taken down first so that nothing freed below can reach it. The global
        // modifier state is reset because the synthesized presses may leave a button flag set for
        // the next test.
        gensym("##keylistener##")->thing = nullptr;
        juce::ModifierKeys::currentModifiers = juce::ModifierKeys();
        // The window goes before the view whose canvas it holds as a child, and the view goes
        // before the patcher it was made from.
        window.reset();
        if (v)
            object_free(v);
        if (p)
            object_free(p);
        // The keys-down state is static and shared by every canvas, so a key left down would carry
        // into the next test.
        PatcherComponent::clearKeysDown();
    }
    // The view's canvas over a focused window at (100, 100), 400 x 300.
    PatcherComponent *show()
    {
        v = make_view(p);
        EXPECT_NE(v, nullptr);
        window = std::make_unique<HostWindow>("locked input", juce::Rectangle<int>(100, 100, 400, 300));
        // The canvas fills the whole window, so every canvas point the tests use lies inside the
        // window.
        canvas(v)->setBounds(0, 0, 400, 300);
        window->addAndMakeVisible(canvas(v));
        // The window must be active for the focus and key tests to reach the canvas through the
        // peer.
        EXPECT_TRUE(window->showActive());
        return canvas(v);
    }
    InputBox *box(const char *attrs)
    {
        // The attributes follow the class name. The result is null if creation fails, which each
        // test checks with an ASSERT.
        return reinterpret_cast<InputBox *>(newobject_sprintf(&p->p_ob, "@noxclass pvinputbox %s", attrs));
    }
    // The screen point of a canvas point.
    juce::Point<int> screen(double cx, double cy)
    {
        int sx = 0, sy = 0;
        canvas(v)->canvasToScreen(cx, cy, sx, sy);
        return {sx, sy};
    }
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> gui;
    std::unique_ptr<HostWindow> window;
    t_jpatcher *p = nullptr;
    t_object *v = nullptr;
};

TEST_F(LockedInputGuiTest, AClickOnAnIgnoreclickBoxLandsOnTheCanvas)
{
    // The point (60, 55) lies inside b's rectangle. Because b ignores clicks, the toolkit's hit
    // test must skip it and find the canvas content below.
    InputBox *b = box("@patching_rect 40 40 80 30 @ignoreclick 1");
    InputBox *other = box("@patching_rect 200 40 80 30");
    PatcherComponent *c = show();
    ASSERT_TRUE(b && other);
    const auto at = screen(60., 55.);
    EXPECT_EQ(juce::Desktop::getInstance().findComponentAt(at), c->getContentComponent());
    // With false the pointer only moves to the point; the next call, with true, presses there.
    mouseAt(window.get(), at, false);
    mouseAt(window.get(), at, true);
    EXPECT_TRUE(c->isMouseDown()) << "the canvas below has the press";
    EXPECT_TRUE(pumpUntil([&] { return c->getContentComponent()->hasKeyboardFocus(false); }, 3000))
        << "and gives its content the focus";
    mouseAt(window.get(), at, false);
    EXPECT_FALSE(c->isMouseDown());
    // The other box takes its click.
    const auto on = screen(210., 50.);
    mouseAt(window.get(), on, false);
    mouseAt(window.get(), on, true);
    EXPECT_EQ(object_attr_getlong(v, gensym("unlockedinteraction")), 1);
    mouseAt(window.get(), on, false);
    EXPECT_EQ(object_attr_getlong(v, gensym("unlockedinteraction")), 0);
    // The log also holds moves, entries and leaves. Exactly two press entries, both from the other
    // box, show that the ignoreclick box got nothing.
    std::vector<std::string> presses;
    for (const std::string &s : input_log())
        if (s.rfind("mousedown", 0) == 0 || s.rfind("mouseup", 0) == 0)
            presses.push_back(s);
    EXPECT_EQ(presses, (std::vector<std::string>{"mousedown 10 10 16", "mouseup 10 10 16"}));
}

TEST_F(LockedInputGuiTest, AfterADeltaDragThePointerIsBackAtThePress)
{
    InputBox *b = box("@patching_rect 40 40 80 30");
    ASSERT_NE(b, nullptr);
    b->base.box.b_mousedragdelta = 1;
    show();
    const auto press = screen(60., 55.);
    mouseAt(window.get(), press, false);
    mouseAt(window.get(), press, true);
    // A drag with no movement gives a zero delta, and zero deltas are not sent.
    mouseAt(window.get(), press, true); // no movement: nothing sent
    // A move of 5, 3 from the press gives "mousedragdelta 5 3".
    mouseAt(window.get(), press.translated(5, 3), true);
    mouseAt(window.get(), press.translated(5, 3), false);
    std::vector<std::string> drags;
    for (const std::string &s : input_log())
        if (s.rfind("mouse", 0) == 0 && s.rfind("mousemove", 0) != 0 && s.rfind("mouseenter", 0) != 0 &&
            s.rfind("mouseleave", 0) != 0)
            drags.push_back(s);
    // The press at (60, 55) in a box at (40, 40) gives 20, 15. The release is also logged at 20,
    // 15 rather than at the moved point, because the pointer was put back.
    EXPECT_EQ(drags, (std::vector<std::string>{"mousedown 20 15 16", "mousedragdelta 5 3 16", "mouseup 20 15 16"}));
    // Putting the pointer back goes through the windowing system, so the test waits for the
    // position instead of reading it at once.
    EXPECT_TRUE(pumpUntil([&] { return juce::Desktop::getMousePosition() == press; }, 2000))
        << "the pointer is put back at the press point";
}

TEST_F(LockedInputGuiTest, AKeyTypedInTheWindowReachesTheKeyObjectsOnce)
{
    // The function pointer is stored as the symbol's thing, which is how the key objects' listener
    // is reached.
    gensym("##keylistener##")->thing = reinterpret_cast<t_object *>(key_down_hook);
    PatcherComponent *c = show();
    c->getContentComponent()->grabKeyboardFocus();
    ASSERT_TRUE(pumpUntil([&] { return c->getContentComponent()->hasKeyboardFocus(false); }, 3000));
    juce::ComponentPeer *peer = window->getPeer();
    ASSERT_NE(peer, nullptr);
    const juce::KeyPress a('a', juce::ModifierKeys(), 'a');
    // The press goes through the peer, so it reaches whichever component holds the focus.
    peer->handleKeyPress(a);
    // No key-up came between the two presses, so the second counts as a repeat and adds no
    // key-down.
    peer->handleKeyPress(a); // an automatic repeat: the key is still down
    EXPECT_EQ(key_downs(), std::vector<std::string>{"97"});
    // A key-up state change ends the held key, so the next press is a new key-down.
    peer->handleKeyUpOrDown(false);
    peer->handleKeyPress(a);
    EXPECT_EQ(key_downs(), (std::vector<std::string>{"97", "97"}));
}

} // namespace locked_input_gui_test
