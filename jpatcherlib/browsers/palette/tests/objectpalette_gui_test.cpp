// The object palette on a real X server (run under xvfb-run; without a display the tests skip
// themselves): the patcher view's palette opener shows the palette in its holder window over a
// fixture window, for a recording target view; mouse and keys are synthesized through the holder
// window's peer.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include <juce_gui_basics/juce_gui_basics.h>

#include "jpatcherlib/browsers/palette/tests/palette_fixture.h"
#include "jpatcherlib/graphics/jinput.h"
#include "jpatcherlib/ui/BoxComponent.h"
#include "jpatcherlib/ui/JPatcherHolderComponent.h"
#include "jpatcherlib/ui/PatcherClickScreen.h"
#include "jpatcherlib/ui/PatcherComponent.h"
#include "jpatcherlib/ui/jpatcherholder.h"
#include "jpatcherlib/ui/jwind.h"
#include "jpatcherlib/ui/patcherview.h"
#include "jpatcherlib/ui/patcherview_palette.h"
#include "jpatcherlib/ui/tests/patcherview_fixture.h"
#include "tests/support/display_guard.h"
#include "tests/support/reference_picture.h"

namespace palettetest {

void runloop(int ms) { juce::MessageManager::getInstance()->runDispatchLoopUntil(ms); }

class PaletteWindowTest : public PaletteTest {
protected:
    void SetUp() override
    {
        OPEN_DISPLAY_OR_SKIP(gui);
        PaletteTest::SetUp();
        // ready is reached only when the display check lets SetUp go on, so a skipped test leaves
        // it false and TearDown knows there is no palette, backdrop or class state to release.
        ready = true;
        patcherview_initclass();
        jwind_initclass();
        jpatcherholder_initclass();
        // The palette file is written before prototype_init5 runs, and its five entries show in
        // "All" as delay, metro, pack, pipe, print.
        write("object-palettes/basic.json",
              document({entry("print", R"("palette_category": ["Basic"])", "a.svg"),
                        entry("metro", R"("palette_category": ["Basic", "Time"])", "b.svg"),
                        entry("delay", R"("palette_category": ["Time", "Recent"])"),
                        entry("pack", R"("palette_category": ["Lists"])"), entry("pipe", "", "a.svg")}));
        // The model's palette_size box asks for a palette at 150, 160, 360 by 130; the first test
        // reads x 150 and width 360 back through the holder's "getrect".
        write("models/palette-model.json",
              document({R"({"box": {"noxclass": "comment", "palette_size": 1, "patching_rect": [150, 160, 360, 130]}})"}));
        prototype_init5();
        // An undecorated window at 100, 100, 500 by 320 stands behind the palette as the fixture
        // window.
        backdrop = std::make_unique<juce::DocumentWindow>("backdrop", juce::Colours::lightgrey, 0, true);
        backdrop->setUsingNativeTitleBar(false);
        backdrop->setTitleBarHeight(0);
        backdrop->setBounds(100, 100, 500, 320);
        backdrop->setVisible(true);
        runloop(20);
    }
    void TearDown() override
    {
        // When SetUp skipped, only the GUI initialiser the display check may have made is dropped.
        if (!ready) {
            gui.reset();
            return;
        }
        // The palette goes first, then the fixture and the backdrop, and the loop runs so the
        // closing windows finish before the GUI initialiser is dropped last.
        patcherview_releasepalette_internal();
        PaletteTest::TearDown();
        backdrop.reset();
        runloop(10);
        gui.reset();
    }
    // Opens the palette and waits until its window has the keyboard focus.
    bool open()
    {
        view = patcherview_initpalettepatcher(target);
        if (!view || !holder())
            return false;
        // Focus can arrive late on an X server, so the grab is retried up to 50 times, 20 ms
        // apart, about one second in all; visibility then decides the result.
        for (int i = 0; i < 50 && !window()->hasKeyboardFocus(true); i++) {
            window()->grabKeyboardFocus();
            runloop(20);
        }
        runloop(30);
        return window()->isVisible();
    }
    // The view's holder field is cast to the holder struct, whose window is the JUCE component
    // that takes the synthesized input.
    t_jpatcherholder *holder() const { return reinterpret_cast<t_jpatcherholder *>(pvtest::pv(view)->holder); }
    JPatcherHolderComponent *window() const { return holder()->window; }
    PatcherClickScreen *layer() const { return window()->getClickScreen(); }
    t_objectpalette *palette() const { return objectpalette_instance_internal(); }
    BoxComponent *boxview(t_object *b) const { return pvtest::boxview(view, b); }
    juce::Point<float> centre(juce::Component *c) const
    {
        // Maps the child's centre into the holder window's coordinates, the space handleMouseEvent
        // expects.
        return window()->getLocalPoint(c, c->getLocalBounds().getCentre()).toFloat();
    }
    void mouse(juce::Point<float> where, bool down)
    {
        // Every event gets a timestamp 40 ms after the last one, so the peer sees them in order.
        clock += 40;
        const juce::ModifierKeys mods(down ? juce::ModifierKeys::leftButtonModifier : 0);
        // The modifiers are set globally as well as passed, so code that reads the current
        // modifiers sees this event's button state.
        juce::ModifierKeys::currentModifiers = mods;
        juce::ComponentPeer *peer = window()->getPeer();
        // ASSERT in a void helper only returns from the helper; the calling test goes on.
        ASSERT_NE(peer, nullptr) << "the palette is not on the screen";
        const auto screen = window()->localPointToGlobal(where).roundToInt();
        // The global mouse position is moved to the same point so code that reads it agrees with
        // the event.
        jmouse_setposition_global(screen.x, screen.y);
        peer->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, where, mods,
                               juce::MouseInputSource::defaultPressure, 0.f, clock);
    }
    void clickAt(juce::Point<float> where)
    {
        // A one-second jump keeps successive clicks far apart in time so they are not joined into
        // a double click.
        clock += 1000;
        // A move without buttons, then the press; the release is sent only while the window still
        // has a peer, because a click on an icon hides the palette.
        mouse(where, false);
        mouse(where, true);
        if (window()->getPeer())
            mouse(where, false);
        runloop(10);
    }
    void typeKeys(const char *text)
    {
        for (const char *c = text; *c; c++) {
            // Each letter advances the palette's clock by 100 ms, well inside the one-second pause
            // that starts a new search, so "pr" is searched as one word.
            clock_now() += 100;
            juce::ComponentPeer *peer = window()->getPeer();
            ASSERT_NE(peer, nullptr);
            peer->handleKeyPress(juce::KeyPress(*c, juce::ModifierKeys(), static_cast<juce::juce_wchar>(*c)));
        }
        runloop(10);
    }

    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> gui;
    std::unique_ptr<juce::DocumentWindow> backdrop;
    t_object *view = nullptr;
    bool ready = false;
    int64_t clock = juce::Time::currentTimeMillis();
};

TEST_F(PaletteWindowTest, ShownOverTheWindowMatchesItsReferencePicture)
{
    ASSERT_TRUE(open());
    t_objectpalette *x = palette();
    ASSERT_NE(x, nullptr);
    EXPECT_TRUE(window()->isResizable()) << "the palette asks for a resizable holder";
    t_rect r = {0., 0., 0., 0.};
    object_method(holder(), S("getrect"), &r);
    EXPECT_EQ(r.x, 150.);
    EXPECT_EQ(r.width, 360.);
    // Nothing is highlighted right after opening.
    EXPECT_EQ(layer()->getTrackingBox(), nullptr);
    // A second call for the same target shows the same view.
    EXPECT_EQ(patcherview_initpalettepatcher(target), view);
    runloop(30);
    const juce::Image shot = window()->createComponentSnapshot(window()->getLocalBounds(), true, 1.f);
    expect_reference_picture(shot.convertedToFormat(juce::Image::ARGB), data_folder() + "/palette_window.png");
}

TEST_F(PaletteWindowTest, TypingClickingAndTheRecentTab)
{
    ASSERT_TRUE(open());
    t_objectpalette *x = palette();
    ASSERT_NE(x, nullptr);
    ASSERT_EQ(shown(x), "delay metro pack pipe print");
    // Typing "pr" highlights print.
    typeKeys("pr");
    // Box 4 is print, the last of the five in the order "delay metro pack pipe print".
    EXPECT_EQ(layer()->getTrackingBox(), box(x, 4));
    ASSERT_NE(layer()->getCaption(), nullptr);
    EXPECT_STREQ(layer()->getCaption()->name, "print");
    // A click on the "Recent" tab (the second of five) shows it.
    BoxComponent *tabview = boxview(x->tabstrip);
    ASSERT_NE(tabview, nullptr);
    juce::Component *tabs = tabview->getContainedComponent();
    ASSERT_NE(tabs, nullptr);
    // Five tabs share the strip's width with four 8-pixel gaps; the point is the centre of the
    // second tab. For a strip 336 wide, w is 60.8 and x is 99.2.
    const float w = (static_cast<float>(tabs->getWidth()) - 8.f * 4.f) / 5.f;
    const auto recent = window()->getLocalPoint(tabs, juce::Point<float>(w + 8.f + w / 2.f, tabs->getHeight() / 2.f));
    clickAt(recent);
    EXPECT_EQ(x->current, S("Recent"));
    EXPECT_EQ(object_attr_getlong(x->tabstrip, S("activetab")), 1);
    EXPECT_EQ(shown(x), "delay");
    EXPECT_TRUE(window()->isVisible()) << "the tab strip's click keeps the palette";
    // A click on an icon makes the object in the target view and hides the palette.
    made().clear();
    runloop(20);
    BoxComponent *delay = boxview(box(x, 0));
    ASSERT_NE(delay, nullptr);
    clickAt(centre(delay));
    ASSERT_FALSE(made().empty());
    // The click sends the new object's dictionary first, placed at 0 0 and brought to the front,
    // and "showtarget" last.
    EXPECT_EQ(made()[0], "newobjects {box: {noxclass: delay, patching_position: 0 0, orderfront: 1}}");
    EXPECT_EQ(made().back(), "showtarget");
    EXPECT_FALSE(window()->isVisible());
    // Opened for another target view: a view of its own working for that target, the same palette.
    t_object *second = target_new();
    view = patcherview_initpalettepatcher(second);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(holder()->targetview, second);
    EXPECT_EQ(palette(), x);
    runloop(30);
    EXPECT_TRUE(window()->isVisible());
    // The palette is released before the second target is freed, and view is cleared so no pointer
    // to the released view is left.
    patcherview_releasepalette_internal();
    view = nullptr;
    object_free(second);
}

} // namespace palettetest
