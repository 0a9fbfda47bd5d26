// The stand-in box classes in a patcher view in a real window (run under xvfb-run; without a
// display the tests skip themselves): the text button, the search field and the tab strip used
// with mouse and keys delivered through the window's peer, the panel hidden, and a window holding
// one box of each class against its reference picture.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <juce_gui_basics/juce_gui_basics.h>

#include "core/kernel/outlet.h"
#include "core/kernel/connection.h"
#include "jpatcherlib/components/outside/tests/outside_fixture.h"
#include "jpatcherlib/components/tests/gui_helpers.h"
#include "jpatcherlib/ui/jbox_painters.h"
#include "jpatcherlib/ui/tests/patcherview_fixture.h"
#include "tests/support/display_guard.h"
#include "tests/support/reference_picture.h"

namespace outside_gui_test {

using namespace outsidetest;
using components_test::HostWindow;
using components_test::mouseAt;
using components_test::pump;

namespace {

using Strings = std::vector<std::string>;

class OutsideGuiTest : public OutsideTest {
protected:
    // The display is opened before anything of the toolkit starts (the graphics layer among it).
    void SetUp() override
    {
        OPEN_DISPLAY_OR_SKIP(gui);
        OutsideTest::SetUp();
        patcherview_initclass();
        jbox_painters_init();
    }
    void TearDown() override
    {
        if (window)
            window->removeAllChildren();
        window.reset();
        if (!root.empty())
            OutsideTest::TearDown(); // the patcher frees its views
        gui.reset();
    }
    // A view of the patcher shown over all of an active window w x h at (60, 60).
    void show(int w, int h)
    {
        view = pvtest::make_view(p, "");
        ASSERT_NE(view, nullptr);
        window = std::make_unique<HostWindow>("outside", juce::Rectangle<int>(60, 60, w, h));
        pvtest::canvas(view)->setBounds(0, 0, w, h);
        window->addAndMakeVisible(pvtest::canvas(view));
        ASSERT_TRUE(window->showActive());
        pump(50);
    }
    juce::Component *held(t_object *box)
    {
        juce::Component *c = nullptr;
        object_method(view, S("getcontainedcomponent"), box, &c);
        return c;
    }
    // A press and release at the point of the component (its centre by default), through the peer.
    void click(juce::Component *c, juce::Point<int> local = {-1, -1})
    {
        ASSERT_NE(c, nullptr);
        const juce::Point<int> at = local.x < 0 ? c->getScreenBounds().getCentre() : c->localPointToGlobal(local);
        mouseAt(window.get(), at, false);
        mouseAt(window.get(), at, true);
        mouseAt(window.get(), at, false);
        pump(20);
    }
    // Clicks into the component; where the shared X server did not hand the window the focus in
    // time, the component takes it (the keys still come through the peer).
    void focus(juce::Component *c)
    {
        click(c);
        if (!components_test::pumpUntil([c] { return c->hasKeyboardFocus(true); }, 500))
            c->grabKeyboardFocus();
        ASSERT_TRUE(c->hasKeyboardFocus(true));
        focused = c;
    }
    // Keys are meant for the component last focused. A shared X server can deliver a late focus
    // change of an earlier window at any time: that component takes the focus back before each
    // key, as a user's click would, and the key still goes through the peer's focus path.
    void key(const juce::KeyPress &k)
    {
        if (focused && !focused->hasKeyboardFocus(true))
            focused->grabKeyboardFocus();
        window->getPeer()->handleKeyPress(k);
        pump(5);
    }
    void type(const char *text)
    {
        for (const char *c = text; *c; c++)
            key(juce::KeyPress(*c, 0, static_cast<juce::juce_wchar>(*c)));
    }
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> gui;
    std::unique_ptr<HostWindow> window;
    t_object *view = nullptr;
    juce::Component *focused = nullptr;
};

TEST_F(OutsideGuiTest, TextButtonTellsPressAndReleaseThenSendsFromItsOutlet)
{
    t_object *box = make("@noxclass textbutton @patching_rect 20 20 160 24 @text Off @texton On");
    ASSERT_NE(box, nullptr);
    listen(box);
    t_object *receiver = receiver_new();
    owned.push_back(receiver);
    outlet_add(outlet_nth(box, 0), receiver);
    ASSERT_TRUE(outlet_connected(outlet_nth(box, 0), receiver));
    show(300, 100);
    juce::Component *button = held(box);
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->getTitle(), "Off");

    heard().clear();
    click(button);
    EXPECT_EQ(heard(), (Strings{"mousedown", "mouseup", "bang"}));
    EXPECT_EQ(object_attr_getlong(box, S("state")), 0);

    // A toggle: the click turns "state" on, sends it, and the button shows "texton".
    object_attr_setlong(box, S("mode"), 1);
    heard().clear();
    click(button);
    EXPECT_EQ(heard(), (Strings{"mousedown", "mouseup", "attr_modified state", "int 1"}));
    EXPECT_EQ(object_attr_getlong(box, S("state")), 1);
    EXPECT_EQ(button->getTitle(), "On");
    // The explorer writes the state back: the text follows.
    object_attr_setlong(box, S("state"), 0);
    EXPECT_EQ(button->getTitle(), "Off");

    // Released outside the button: the listeners hear it, nothing is sent.
    heard().clear();
    const juce::Point<int> in = button->getScreenBounds().getCentre();
    mouseAt(window.get(), in, false);
    mouseAt(window.get(), in, true);
    mouseAt(window.get(), in.translated(0, 60), true);
    mouseAt(window.get(), in.translated(0, 60), false);
    pump(20);
    EXPECT_EQ(heard(), (Strings{"mousedown", "mouseup"}));
    EXPECT_EQ(nox_test_console_take(), Strings{});
}

TEST_F(OutsideGuiTest, SearchFieldSendsItsTextOnReturnOrOnEveryKey)
{
    struct Case {
        const char *attrs;
        Strings typed;   // after "met"
        Strings entered; // after Return
        Strings cleared; // after clearing the field and Return
    };
    const Case cases[] = {
        {"@output_on_keypress 0 @repetitious 1", {}, {"searchtext [met]"}, {"searchtext []"}},
        {"@output_on_keypress 1 @repetitious 1", {"searchtext [m]", "searchtext [me]", "searchtext [met]"}, {},
         {"searchtext []"}},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.attrs);
        t_object *box = make((std::string("@noxclass searchentry @patching_rect 10 10 200 22 @emptytext Filter ") + k.attrs).c_str());
        ASSERT_NE(box, nullptr);
        listen(box);
        show(300, 60);
        auto *field = dynamic_cast<juce::TextEditor *>(held(box));
        ASSERT_NE(field, nullptr);
        EXPECT_EQ(field->getTextToShowWhenEmpty(), "Filter");
        focus(field);
        heard().clear();
        type("met");
        EXPECT_EQ(heard(), k.typed);
        heard().clear();
        key(juce::KeyPress(juce::KeyPress::returnKey));
        EXPECT_EQ(heard(), k.entered);
        heard().clear();
        key(juce::KeyPress('a', juce::ModifierKeys::commandModifier, 0));
        key(juce::KeyPress(juce::KeyPress::backspaceKey));
        key(juce::KeyPress(juce::KeyPress::returnKey));
        EXPECT_EQ(heard(), k.cleared);

        // A paste of 100,000 characters reaches the listener whole.
        const std::string big(100000, 'x');
        juce::SystemClipboard::copyTextToClipboard(big);
        heard().clear();
        key(juce::KeyPress('v', juce::ModifierKeys::commandModifier, 0));
        key(juce::KeyPress(juce::KeyPress::returnKey));
        ASSERT_FALSE(heard().empty());
        const std::string want = "searchtext [" + big + "]";
        EXPECT_EQ(heard().back().size(), want.size());
        EXPECT_TRUE(heard().back() == want) << "the text arrives changed";
        EXPECT_EQ(nox_test_console_take(), Strings{});

        window->removeAllChildren();
        window.reset();
        focused = nullptr;
        object_free(view);
        view = nullptr;
        object_free(box);
    }
}

TEST_F(OutsideGuiTest, SearchFieldWithoutRepeatsSendsAnUnchangedTextOnce)
{
    t_object *box = make("@noxclass searchentry @patching_rect 10 10 200 22 @output_on_keypress 0 @repetitious 0");
    ASSERT_NE(box, nullptr);
    listen(box);
    show(300, 60);
    focus(held(box));
    heard().clear();
    type("osc");
    key(juce::KeyPress(juce::KeyPress::returnKey));
    key(juce::KeyPress(juce::KeyPress::returnKey));
    EXPECT_EQ(heard(), Strings{"searchtext [osc]"});
}

TEST_F(OutsideGuiTest, ClickOnATabChoosesIt)
{
    t_object *tab = make("@noxclass tab @patching_rect 10 10 300 22 @tabs All Recent Basic");
    ASSERT_NE(tab, nullptr);
    listen(tab);
    show(330, 60);
    juce::Component *strip = held(tab);
    ASSERT_NE(strip, nullptr);
    heard().clear();
    click(strip); // the middle of three tabs
    EXPECT_EQ(object_attr_getlong(tab, S("activetab")), 1);
    EXPECT_EQ(heard(), Strings{"attr_modified activetab"});
    heard().clear();
    click(strip); // already chosen
    EXPECT_EQ(heard(), Strings{});
    click(strip, {strip->getWidth() - 5, strip->getHeight() / 2});
    EXPECT_EQ(object_attr_getlong(tab, S("activetab")), 2);
}

// Texts from a patcher file need not be UTF-8: the placeholder and the tab names show such bytes as
// Latin-1 (the toolkit's strings would read past the end of them).
TEST_F(OutsideGuiTest, TextsThatAreNotUtf8ShowTheirBytes)
{
    t_object *field = make("@noxclass searchentry @patching_rect 10 10 200 22 @emptytext \xff\xfe");
    t_object *tab = make("@noxclass tab @patching_rect 10 40 300 22 @tabs \xe9t\xe9 B\xe4r Basic");
    ASSERT_NE(field, nullptr);
    ASSERT_NE(tab, nullptr);
    show(330, 80);
    auto *editor = dynamic_cast<juce::TextEditor *>(held(field));
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->getTextToShowWhenEmpty(), juce::String(juce::CharPointer_UTF8("\xc3\xbf\xc3\xbe")));
    const juce::Image picture = window->createComponentSnapshot(window->getLocalBounds(), true, 1.f);
    EXPECT_TRUE(picture.isValid());
}

TEST_F(OutsideGuiTest, HiddenPanelIsNotShown)
{
    t_object *panel = make("@noxclass panel @border 1 @rounded 0 @patching_rect 10 10 100 60");
    ASSERT_NE(panel, nullptr);
    show(200, 100);
    BoxComponent *bv = pvtest::boxview(view, panel);
    ASSERT_NE(bv, nullptr);
    EXPECT_TRUE(bv->isVisible());
    object_attr_setlong(panel, S("hidden"), 1);
    pump(20);
    EXPECT_FALSE(bv->isVisible());
}

TEST_F(OutsideGuiTest, WindowWithEveryClassMatchesItsReferencePicture)
{
    for (const char *text : {
             "@noxclass comment @patching_rect 20 20 160 20 @fontname Arial @fontsize 12 @text Category @bgcolor 1. 1. 0.8 1.",
             "@noxclass textbutton @patching_rect 20 50 160 22 @text Button @border 1",
             "@noxclass searchentry @patching_rect 20 85 200 22 @emptytext Filter @indent 3",
             "@noxclass stage.line @patching_rect 20 120 360 5",
             "@noxclass tab @patching_rect 20 135 360 22 @tabs All Recent Basic @activetab 1 @spacing_x 8 @round 18",
             "@noxclass fpic @patching_rect 20 170 64 64 @pic quadrants.png @autofit 1",
             "@noxclass fpic @patching_rect 100 170 64 64 @pic halves.svg @autofit 1",
             // made last, so stacked behind the others
             "@noxclass panel @patching_rect 5 5 390 290 @border 1 @rounded 0 @bordercolor 0.5 0.5 0.5 1. @bgcolor 0.95 0.95 0.97 1.",
         })
        ASSERT_NE(make(text), nullptr) << text;
    show(400, 300);
    pump(100);
    const juce::Image picture = window->createComponentSnapshot(window->getLocalBounds(), true, 1.f);
    expect_reference_picture(picture.convertedToFormat(juce::Image::ARGB), fixture_folder() + "/outside_window.png");
    EXPECT_EQ(nox_test_console_take(), Strings{});
}

} // namespace

} // namespace outside_gui_test
