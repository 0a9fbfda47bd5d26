// Editing the text of a box in a real window (Xvfb): clicks and keys synthesized through the
// window's peer take the toolkit's own hit testing and focus path; the box mid-edit is compared
// with a reference picture.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <juce_gui_basics/juce_gui_basics.h>

#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "jpatcherlib/components/tests/gui_helpers.h"
#include "jpatcherlib/model/jpatcher_accessors.h"
#include "jpatcherlib/ui/BoxComponent.h"
#include "jpatcherlib/ui/PatcherComponent.h"
#include "jpatcherlib/ui/PatcherContentComponent.h"
#include "jpatcherlib/ui/TextfieldComponent.h"
#include "jpatcherlib/ui/TextfieldTextEditor.h"
#include "jpatcherlib/ui/tests/patcherview_fixture.h"
#include "jpatcherlib/ui/tests/textfield_edit_box.h"
#include "jpatcherlib/ui/tests/textfield_scene.h"
#include "tests/support/display_guard.h"

namespace textfield_edit_gui_test {

using namespace pvtest;
using components_test::HostWindow;
using components_test::mouseAt;
using components_test::pumpUntil;
using KP = juce::KeyPress;

// Each test makes its boxes before show(), so the view and its canvas are built over boxes already
// in the patcher; the window, view and patcher are owned here and freed in TearDown.
class TextfieldEditGuiTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The display is opened before any patcher or class state is set up, and gui keeps the
        // toolkit's initialiser alive for the whole test.
        OPEN_DISPLAY_OR_SKIP(gui);
        tfscene::boot();
        tfedit::initclass();
        // The record is a single function-static object shared by every test, so without this
        // reset the events of an earlier test would show up in events().
        tfedit::record().reset();
        p = nox_test_patcher_new();
        ASSERT_NE(p, nullptr);
    }
    void TearDown() override
    {
        // The toolkit's modifier state is static, so synthesized presses could leave a button or
        // key held for the next test.
        juce::ModifierKeys::currentModifiers = juce::ModifierKeys();
        // Order matters: the window, which holds the canvas as a child, goes first, then the view
        // that owns the canvas, then the patcher that holds the boxes.
        window.reset();
        if (v)
            object_free(v);
        if (p)
            object_free(p);
    }
    // The view's canvas over a focused window at (100, 100), 300 x 120.
    PatcherComponent *show()
    {
        v = make_view(p, "");
        EXPECT_NE(v, nullptr);
        window = std::make_unique<HostWindow>("text editing", juce::Rectangle<int>(100, 100, 300, 120));
        // The canvas fills the window from its origin, so the canvas and window coordinates differ
        // only by the view's own mapping.
        canvas(v)->setBounds(0, 0, 300, 120);
        window->addAndMakeVisible(canvas(v));
        EXPECT_TRUE(window->showActive());
        // The first paint lays the boxes' text out.
        window->repaint();
        // A predicate that is never true makes pumpUntil run the message loop for its whole
        // timeout, long enough for the first paint.
        pumpUntil([] { return false; }, 50);
        return canvas(v);
    }
    // A text box at (40, 40), 160 x 24, with its text field's flags.
    tfedit::EditBox *box(const char *text, bool editonclick, bool wantsreturn, bool selectall)
    {
        // A fixed font and size keep the text layout the same from run to run, which the caret
        // checks and the reference picture rely on.
        tfedit::EditBox *b = tfedit::make(p, "@patching_rect 40 40 160 24 @fontname Arial @fontsize 14", text);
        if (b) {
            // The flags are set on the field after the box is made, before any view shows it.
            textfield_set_editonclick(b->box.b_textfield, editonclick);
            textfield_set_wantsreturn(b->box.b_textfield, wantsreturn);
            textfield_set_selectallonedit(b->box.b_textfield, selectall);
        }
        return b;
    }
    juce::Point<int> screen(double cx, double cy)
    {
        int sx = 0, sy = 0;
        canvas(v)->canvasToScreen(cx, cy, sx, sy);
        return {sx, sy};
    }
    void click(juce::Point<int> at)
    {
        // A move, a press, then a release at the same point: the first move lets the toolkit see
        // the pointer over the component before the button goes down.
        mouseAt(window.get(), at, false);
        mouseAt(window.get(), at, true);
        mouseAt(window.get(), at, false);
    }
    void typeKeys(const std::string &text)
    {
        for (char c : text)
            window->getPeer()->handleKeyPress(KP(c, juce::ModifierKeys(), static_cast<juce::juce_wchar>(c)));
    }
    BoxComponent *bv(tfedit::EditBox *b) { return boxview(v, &b->box.b_ob); }
    TextfieldTextEditor *editor(tfedit::EditBox *b) { return bv(b)->getTextfieldComponent()->getEditor(); }
    std::vector<std::string> &events() { return tfedit::record().events; }

    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> gui;
    std::unique_ptr<HostWindow> window;
    t_jpatcher *p = nullptr;
    t_object *v = nullptr;
};

TEST_F(TextfieldEditGuiTest, ClickTypeAndReturnEnterTheText)
{
    tfedit::EditBox *b = box("", true, false, false);
    ASSERT_NE(b, nullptr);
    show();
    click(screen(60., 52.));
    ASSERT_TRUE(bv(b)->isEditing()) << "a click on an edit-on-click field begins the edit";
    // Focus reaches the editor through posted messages, so the test waits for it before typing.
    ASSERT_TRUE(pumpUntil([&] { return editor(b)->hasKeyboardFocus(false); }, 3000));
    typeKeys("abc");
    EXPECT_EQ(editor(b)->getText(), "abc");
    // The field was made with wantsreturn false, so Return ends the edit and the box is told
    // "enter" with the editor's text.
    window->getPeer()->handleKeyPress(KP(KP::returnKey));
    EXPECT_FALSE(bv(b)->isEditing());
    ASSERT_FALSE(events().empty());
    EXPECT_EQ(events().back(), "enter abc");
    EXPECT_EQ(tfedit::field_text(b), "abc");
}

TEST_F(TextfieldEditGuiTest, AClickSelectsAllOnReleaseButADragKeepsTheCaret)
{
    tfedit::EditBox *b = box("hello world", true, false, true);
    ASSERT_NE(b, nullptr);
    show();
    click(screen(60., 52.));
    ASSERT_TRUE(bv(b)->isEditing());
    // 11 is the length of "hello world": with selectallonedit the whole text is highlighted once
    // the button is released.
    EXPECT_EQ(editor(b)->getHighlightedRegion(), juce::Range<int>(0, 11)) << "a click selects all on release";
    // Ending the edit first makes the next press begin a new edit rather than move the caret in
    // the current one.
    object_method(v, gensym("endeditbox"));
    ASSERT_FALSE(bv(b)->isEditing());
    // Press, drag to the right, release: the selection is the drag's, not all of the text.
    const auto from = screen(50., 52.);
    mouseAt(window.get(), from, false);
    mouseAt(window.get(), from, true);
    ASSERT_TRUE(bv(b)->isEditing());
    // Moving 30 pixels right with the button held is a drag, so the release must not select all.
    mouseAt(window.get(), from.translated(30, 0), true);
    mouseAt(window.get(), from.translated(30, 0), false);
    ASSERT_TRUE(bv(b)->isEditing());
    EXPECT_NE(editor(b)->getHighlightedRegion(), juce::Range<int>(0, 11));
    const int caret = editor(b)->getCaretPosition();
    // The caret is strictly inside the text, neither at 0 nor at the end, 11.
    EXPECT_GT(caret, 0);
    EXPECT_LT(caret, 11);
}

TEST_F(TextfieldEditGuiTest, LosingTheKeyboardFocusDoesNotEndTheEdit)
{
    tfedit::EditBox *b = box("abc", false, false, false);
    ASSERT_NE(b, nullptr);
    PatcherComponent *c = show();
    // editonclick is false here, so the edit is begun by the view's message, not a click.
    object_method(v, gensym("begineditbox"), &b->box.b_ob);
    ASSERT_TRUE(pumpUntil([&] { return editor(b) && editor(b)->hasKeyboardFocus(false); }, 3000));
    // The focus moves to the patcher's content, away from the editor, while the edit is still
    // open.
    c->getContentComponent()->grabKeyboardFocus();
    ASSERT_TRUE(pumpUntil([&] { return c->getContentComponent()->hasKeyboardFocus(false); }, 3000));
    pumpUntil([] { return false; }, 30); // the toolkit's posted focus notice
    EXPECT_TRUE(bv(b)->isEditing());
    // No "enter" and no "settext": losing the focus told the box nothing.
    EXPECT_TRUE(events().empty());
}

TEST_F(TextfieldEditGuiTest, TheCutCommandCopiesThenCutsAndAPressNamesTheCharacter)
{
    tfedit::EditBox *b = box("abc def", true, false, false);
    ASSERT_NE(b, nullptr);
    show();
    object_method(v, gensym("begineditbox"), &b->box.b_ob);
    ASSERT_NE(editor(b), nullptr);
    // The region 0 to 2 covers "ab" in "abc def".
    object_method(v, gensym("seteditboxhighlightedregion"), reinterpret_cast<void *>(0), reinterpret_cast<void *>(2));
    // The clipboard holds other text first, so finding "ab" there afterwards proves the cut
    // copied.
    juce::SystemClipboard::copyTextToClipboard("before");
    bv(b)->menu_cut();
    EXPECT_EQ(juce::SystemClipboard::getTextFromClipboard(), "ab");
    EXPECT_EQ(editor(b)->getText(), "c def");
    // The box hears the remaining text through "settext", then "menu" because the change came from
    // a menu command.
    EXPECT_EQ(events(), (std::vector<std::string>{"settext c def", "menu"}));
    // The caret sits at 0 after the cut, so pasting "ab" there gives the old text back.
    bv(b)->menu_paste();
    EXPECT_EQ(editor(b)->getText(), "abc def");
    // A press in the editor names the character at the caret and its word.
    tfedit::record().reset();
    // Two pixels in from the editor's right edge is past the last character, so the index is the
    // text's length, 7.
    const int index = editor(b)->getTextIndexAt(editor(b)->getWidth() - 2, editor(b)->getHeight() / 2);
    ASSERT_EQ(index, 7) << "past the end of the text";
    const juce::Point<int> end = editor(b)->localPointToGlobal(juce::Point<int>(editor(b)->getWidth() - 2, 5));
    mouseAt(window.get(), end, false);
    mouseAt(window.get(), end, true);
    mouseAt(window.get(), end, false);
    // At index 7, past the end, the character named is the last one, 'f', and the word is "def".
    EXPECT_EQ(events(), std::vector<std::string>{"char 7 f def"});
}

TEST_F(TextfieldEditGuiTest, ABoxMidEditMatchesItsPicture)
{
    tfedit::EditBox *b = box("abc", false, false, false);
    ASSERT_NE(b, nullptr);
    show();
    object_method(v, gensym("begineditbox"), &b->box.b_ob);
    ASSERT_NE(editor(b), nullptr);
    // The caret blinks, so it is hidden to keep the snapshot the same each run.
    editor(b)->setCaretVisible(false);
    bv(b)->setTextHighlightedRegion(0, 2);
    EXPECT_EQ(editor(b)->getHighlightedRegion(), juce::Range<int>(0, 2));
    window->repaint();
    pumpUntil([] { return false; }, 50);
    // The highlight is drawn paler without the keyboard focus.
    ASSERT_TRUE(editor(b)->hasKeyboardFocus(true)) << "the box's editor lost the keyboard focus";
    // The snapshot covers the whole window at scale 1, then is turned into ARGB so its format
    // matches the reference picture's.
    const juce::Image picture = window->createComponentSnapshot(window->getLocalBounds(), true, 1.f);
    expect_picture(picture.convertedToFormat(juce::Image::ARGB), "textfield_edit_highlight.png");
}

} // namespace textfield_edit_gui_test
