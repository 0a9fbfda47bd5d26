// The completion popup in a real window (Xvfb): a box of a patcher view is edited, the keys
// synthesized through the window's peer; the popup's place, size, picture and its closing.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <juce_gui_basics/juce_gui_basics.h>

#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/shell/preferences.h"
#include "jpatcherlib/components/tests/gui_helpers.h"
#include "jpatcherlib/model/jpatcher_accessors.h"
#include "jpatcherlib/ui/AutoCompletionComponent.h"
#include "jpatcherlib/ui/BoxComponent.h"
#include "jpatcherlib/ui/PatcherComponent.h"
#include "jpatcherlib/ui/PatcherContentComponent.h"
#include "jpatcherlib/ui/TextfieldComponent.h"
#include "jpatcherlib/ui/TextfieldTextEditor.h"
#include "jpatcherlib/ui/tests/autocompletion_owner.h"
#include "jpatcherlib/ui/tests/patcherview_fixture.h"
#include "jpatcherlib/ui/tests/textfield_scene.h"
#include "tests/support/display_guard.h"

namespace autocompletion_gui_test {

using namespace pvtest;
using components_test::HostWindow;
using components_test::pumpUntil;
using KP = juce::KeyPress;
using AC = AutoCompletionComponent;

// The test's window as a document window behaves: the keyboard focus coming back to the window
// goes on to the editor being edited. (Without a window manager the X server now and then takes
// the focus from the window and gives it back, and the window, not the editor, would get it.)
class EditingWindow : public HostWindow {
public:
    using HostWindow::HostWindow;
    std::function<juce::Component *()> editing;
    void focusGained(FocusChangeType) override
    {
        if (juce::Component *e = editing ? editing() : nullptr)
            e->grabKeyboardFocus();
    }
};

class AutoCompletionGuiTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        OPEN_DISPLAY_OR_SKIP(gui);
        tfscene::boot();
        actest::init_box_class();
        actest::use_small_list();
        actest::data().reset();
        tfedit::record().reset();
        AC::windowHSize = AC::windowVSize = 0;
        AC::textCompletionOpen = AC::nameMatchOpen = AC::descriptionsTagsOpen = 1;
        savedSwitch = g_nox_options.autocompletion;
        g_nox_options.autocompletion = 1;
        p = nox_test_patcher_new();
        ASSERT_NE(p, nullptr);
    }
    void TearDown() override
    {
        juce::ModifierKeys::currentModifiers = juce::ModifierKeys();
        if (v && b && bv())
            bv()->endEdit();
        window.reset();
        if (v)
            object_free(v);
        if (p)
            object_free(p);
        // The window system's notices of the closed windows go by before the next test opens its
        // own.
        pumpUntil([] { return false; }, 300);
        g_nox_options.autocompletion = savedSwitch;
        AC::windowHSize = AC::windowVSize = 0;
    }
    // A box at (40, 30), 160 x 22, in a focused window at (100, 100), 420 x 200, being edited.
    void edit(const char *text = "")
    {
        b = actest::make_box(p, "@patching_rect 40 30 160 22 @fontname Arial @fontsize 14", text);
        ASSERT_NE(b, nullptr);
        textfield_set_wantsreturn(b->box.b_textfield, 0); // return ends the edit, as in an object box
        v = make_view(p, "");
        ASSERT_NE(v, nullptr);
        window = std::make_unique<EditingWindow>("completion", juce::Rectangle<int>(100, 100, 420, 200));
        window->editing = [this]() -> juce::Component * { return bv() ? editor() : nullptr; };
        canvas(v)->setBounds(0, 0, 420, 200);
        window->addAndMakeVisible(canvas(v));
        ASSERT_TRUE(window->showActive());
        window->repaint();
        settlePointer();
        object_method(v, gensym("begineditbox"), &b->box.b_ob);
        ASSERT_NE(editor(), nullptr);
        ASSERT_TRUE(pumpUntil([&] { return editor()->hasKeyboardFocus(false); }, 3000));
        ASSERT_NE(popup(), nullptr) << "the box offers a completion object";
    }
    // The window system's late notices of the new window's place go by (a move closes the popup).
    // The pointer is left where it is: the X server is shared with the window tests that run
    // beside these, and their pictures must not find it over their windows.
    void settlePointer() { pumpUntil([] { return false; }, 300); }
    BoxComponent *bv() { return boxview(v, &b->box.b_ob); }
    TextfieldTextEditor *editor() { return bv() ? bv()->getTextfieldComponent()->getEditor() : nullptr; }
    AC *popup() { return bv() ? bv()->getTextfieldComponent()->getAutoCompletion() : nullptr; }
    void press(const KP &k)
    {
        window->getPeer()->handleKeyPress(k);
        pumpUntil([] { return false; }, 30);
    }
    void typeKeys(const std::string &text)
    {
        for (char c : text)
            press(KP(c, juce::ModifierKeys(), static_cast<juce::juce_wchar>(c)));
    }

    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> gui;
    std::unique_ptr<EditingWindow> window;
    t_jpatcher *p = nullptr;
    t_object *v = nullptr;
    tfedit::EditBox *b = nullptr;
    char savedSwitch = 1;
};

TEST_F(AutoCompletionGuiTest, TypingOpensThePopupUnderTheEditorAndItMatchesItsPicture)
{
    edit();
    typeKeys("pa");
    ASSERT_TRUE(pumpUntil([&] { return popup()->isOnDesktop() && popup()->isShowing(); }, 3000));
    EXPECT_EQ(editor()->getText(), "pack");
    EXPECT_EQ(editor()->getHighlightedRegion(), juce::Range<int>(2, 4));
    const juce::Rectangle<int> e = editor()->getScreenBounds();
    EXPECT_EQ(popup()->getScreenPosition(), juce::Point<int>(e.getX(), e.getBottom() + 4));
    EXPECT_EQ(popup()->getWidth(), 350);
    EXPECT_EQ(popup()->getHeight(), 207 + 20);
    EXPECT_EQ(popup()->getDesktopWindowStyleFlags() & 0x402, 0x402);
    EXPECT_FALSE(popup()->hasKeyboardFocus(true)) << "the editor keeps the keys";
    EXPECT_TRUE(editor()->hasKeyboardFocus(false));
    popup()->clickRow(AC::nameSection(0), 0);
    pumpUntil([] { return false; }, 50);
    popup()->repaint();
    pumpUntil([] { return false; }, 50);
    const juce::Image picture = popup()->createComponentSnapshot(popup()->getLocalBounds(), true, 1.f);
    expect_picture(picture.convertedToFormat(juce::Image::ARGB), "autocompletion_popup.png");
}

TEST_F(AutoCompletionGuiTest, TabWrapsThroughTheTypedTextAndReturnCommits)
{
    edit();
    typeKeys("pa");
    ASSERT_TRUE(pumpUntil([&] { return popup()->listBoxVisible(); }, 3000));
    const std::vector<std::string> texts = {"pack", "pak", "unpack", "pa", "pack"};
    for (const std::string &t : texts) {
        press(KP(KP::tabKey));
        EXPECT_EQ(editor()->getText(), juce::String(t));
    }
    EXPECT_TRUE(bv()->isEditing()) << "tab went to the list, not to the edit";
    press(KP(KP::tabKey, juce::ModifierKeys::shiftModifier, 0));
    EXPECT_EQ(editor()->getText(), "pa");
    press(KP(KP::downKey));
    EXPECT_EQ(editor()->getText(), "pack");
    press(KP(KP::returnKey));
    EXPECT_FALSE(bv()->isEditing());
    ASSERT_FALSE(tfedit::record().events.empty());
    EXPECT_EQ(tfedit::record().events.back(), "enter pack");
}

TEST_F(AutoCompletionGuiTest, EscapeFocusLossAndAMovedWindowCloseThePopup)
{
    edit();
    typeKeys("pa");
    ASSERT_TRUE(pumpUntil([&] { return popup()->isShowing(); }, 3000));
    press(KP(KP::escapeKey));
    EXPECT_FALSE(popup()->listBoxVisible());
    EXPECT_FALSE(popup()->isOnDesktop());
    for (int i = editor()->getTotalNumChars(); i > 0; i--)
        press(KP(KP::backspaceKey));
    ASSERT_EQ(editor()->getText(), "");
    typeKeys("pac");
    ASSERT_TRUE(pumpUntil([&] { return popup()->isShowing(); }, 3000));
    window->setTopLeftPosition(120, 110);
    ASSERT_TRUE(pumpUntil([&] { return !popup()->isShowing(); }, 3000)) << "moving the window closes it";
    press(KP(KP::backspaceKey));
    ASSERT_TRUE(pumpUntil([&] { return popup()->isShowing(); }, 3000));
    canvas(v)->getContentComponent()->grabKeyboardFocus();
    EXPECT_TRUE(pumpUntil([&] { return !popup()->isShowing(); }, 3000)) << "losing the focus closes it";
}

TEST_F(AutoCompletionGuiTest, DoubleClickingANameCommitsItAndAResizeIsKept)
{
    edit();
    typeKeys("pa");
    ASSERT_TRUE(pumpUntil([&] { return popup()->isShowing(); }, 3000));
    popup()->setSize(420, 320);
    EXPECT_EQ(AC::windowHSize, 420);
    EXPECT_EQ(AC::windowVSize, 300);
    popup()->doubleClickRow(AC::nameSection(1), 0);
    ASSERT_TRUE(pumpUntil([&] { return !bv()->isEditing(); }, 3000));
    EXPECT_EQ(tfedit::record().events.back(), "enter unpack");
    // The next edit's popup keeps the user's size.
    object_method(v, gensym("begineditbox"), &b->box.b_ob);
    ASSERT_NE(popup(), nullptr);
    editor()->setText("", false);
    typeKeys("pr");
    ASSERT_TRUE(pumpUntil([&] { return popup()->isShowing(); }, 3000));
    EXPECT_EQ(popup()->getWidth(), 420);
    EXPECT_EQ(popup()->getHeight(), 320);
}

TEST_F(AutoCompletionGuiTest, ThePopupFollowsTheEditorWhenTheTextWraps)
{
    edit();
    typeKeys("pa");
    ASSERT_TRUE(pumpUntil([&] { return popup()->isShowing(); }, 3000));
    const int before = popup()->getScreenPosition().y;
    // A text too long for the box's width limit wraps and the editor grows.
    textfield_set_wordwrap(bv()->getTextfieldComponent()->getTextfield(), 1);
    editor()->setWordWrap(true);
    editor()->insertTextAtCaret(" 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24 25 26 27 28 29 30");
    editor()->checkTextChanged();
    pumpUntil([] { return false; }, 50);
    ASSERT_TRUE(popup()->isShowing());
    ASSERT_GT(editor()->getHeight(), 30) << "the text wrapped";
    EXPECT_GT(popup()->getScreenPosition().y, before);
    EXPECT_EQ(popup()->getScreenPosition().y, editor()->getScreenBounds().getBottom() + 4);
}

TEST_F(AutoCompletionGuiTest, ARealObjectBoxOffersTheRegisteredClassNames)
{
    // A patcher of a class name space of its own (the "box" name space completes from the file
    // database, which the tests do not fill), with classes registered in it.
    static const bool registered = [] {
        for (const char *n : {"print", "prepend", "pack"})
            class_register(gensym("nox_acns"), class_new(n, tfedit::fn(tfedit::editbox_new), nullptr,
                                                         sizeof(tfedit::EditBox), nullptr, atomtype_gimme, 0));
        return true;
    }();
    ASSERT_TRUE(registered);
    t_jbox *o = tfscene::text_box(p, "newobj", "@patching_rect 40 30 160 22", "");
    ASSERT_NE(o, nullptr);
    v = make_view(p, "");
    ASSERT_NE(v, nullptr);
    window = std::make_unique<EditingWindow>("completion", juce::Rectangle<int>(100, 100, 420, 200));
    canvas(v)->setBounds(0, 0, 420, 200);
    window->addAndMakeVisible(canvas(v));
    ASSERT_TRUE(window->showActive());
    settlePointer();
    object_method(v, gensym("begineditbox"), &o->b_ob);
    BoxComponent *view = boxview(v, &o->b_ob);
    window->editing = [view]() -> juce::Component * { return view->getTextfieldComponent()->getEditor(); };
    ASSERT_NE(view, nullptr);
    AC *ac = view->getTextfieldComponent()->getAutoCompletion();
    ASSERT_NE(ac, nullptr) << "the object box is its own completion object";
    ASSERT_TRUE(pumpUntil([&] { return view->getTextfieldComponent()->getEditor()->hasKeyboardFocus(false); }, 3000));
    p->p_classnamespace = gensym("nox_acns");
    typeKeys("pr");
    ASSERT_TRUE(pumpUntil([&] { return ac->listBoxVisible(); }, 3000));
    std::vector<std::string> names;
    for (int r = 0; r < ac->getNumRowsForSection(AC::nameSection(0)); r++) {
        juce::Image icon;
        juce::String name, text;
        ac->getSectionItem(AC::nameSection(0), r, icon, name, text);
        names.push_back(name.toStdString());
        EXPECT_TRUE(name.startsWith("pr")) << name;
        EXPECT_EQ(text, "") << "no class documentation: no digest";
    }
    EXPECT_NE(std::find(names.begin(), names.end(), "print"), names.end());
    EXPECT_EQ(ac->getNumRowsForSection(AC::nameSection(2)), 0);
    // The text it began with: the edit commits nothing (the stand-in classes make no boxes).
    view->getTextfieldComponent()->getEditor()->replaceText("");
    view->endEdit();
    p->p_classnamespace = gensym("box");
}

} // namespace autocompletion_gui_test
