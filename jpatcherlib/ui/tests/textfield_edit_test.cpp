// Editing the text of boxes without a display: beginning and ending through the view's messages,
// what reaches the box (settext, enter, the controller's retype), the keys that end an edit or not,
// the box's key filter, the editor's font and justification, the inserted text, the undo counts,
// and how typing fits an object box to its text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/kernel/atom.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/shell/preferences.h"
#include "jpatcherlib/graphics/jfont.h"
#include "jpatcherlib/model/jpatcher_accessors.h"
#include "jpatcherlib/model/jpatchercontroller.h"
#include "jpatcherlib/ui/BoxComponent.h"
#include "jpatcherlib/ui/PatcherComponent.h"
#include "jpatcherlib/ui/TextfieldComponent.h"
#include "jpatcherlib/ui/TextfieldTextEditor.h"
#include "jpatcherlib/ui/tests/patcherview_fixture.h"
#include "jpatcherlib/ui/tests/textfield_edit_box.h"
#include "jpatcherlib/ui/tests/textfield_scene.h"

namespace textfield_edit_test {

using namespace pvtest;
using KP = juce::KeyPress;

// An empty string is returned when the box has no text field or the field gives no text pointer.
std::string box_text(t_object *box)
{
    char *text = nullptr;
    long size = 0;
    if (t_object *tf = jbox_get_textfield(reinterpret_cast<t_jbox *>(box)))
        object_method(tf, gensym("gettextptr"), &text, &size);
    return text ? text : "";
}

// Keys are handed straight to the editor's keyPressed, with no focus or window needed, so these
// tests run without a display.
void type(TextfieldTextEditor *e, const std::string &text)
{
    for (char c : text)
        e->keyPressed(KP(c, juce::ModifierKeys(), static_cast<juce::juce_wchar>(c)));
}

// Boxes are made before view() in most tests, so the view is built over them; the loops that make
// a box on each pass make the view only once, on the first pass.
class TextfieldEditTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        tfscene::boot();
        tfedit::initclass();
        tfedit::record().reset();
        // One test changes the global autofixwidth option, so it is saved here and put back in
        // TearDown.
        savedAutofix = g_nox_options.autofixwidth;
        p = nox_test_patcher_new();
        ASSERT_NE(p, nullptr);
    }
    void TearDown() override
    {
        g_nox_options.autofixwidth = savedAutofix;
        if (v)
            object_free(v);
        object_free(p);
    }
    t_object *view()
    {
        v = make_view(p, "");
        // A 400 x 300 canvas gives the visible rectangle that the width fitting below is measured
        // against.
        canvas(v)->setBounds(0, 0, 400, 300);
        return v;
    }
    // A text box whose edits begin with the caret where the editor puts it (not all selected).
    tfedit::EditBox *editbox(const char *attrs = "@patching_rect 20 20 100 22", const char *text = "")
    {
        tfedit::EditBox *b = tfedit::make(p, attrs, text);
        if (b)
            textfield_set_selectallonedit(b->box.b_textfield, 0);
        return b;
    }
    BoxComponent *bv(void *box) { return boxview(v, static_cast<t_object *>(box)); }
    TextfieldTextEditor *editor(void *box)
    {
        BoxComponent *bc = bv(box);
        // Null when the box has no view or the view has no text field component, so callers can
        // test for an editor before using it.
        return bc && bc->getTextfieldComponent() ? bc->getTextfieldComponent()->getEditor() : nullptr;
    }
    // Begins the edit with the caret at the end of the text.
    void begin(void *box)
    {
        object_method(v, gensym("begineditbox"), box);
        if (TextfieldTextEditor *e = editor(box))
            e->moveCaretToEnd();
    }
    std::vector<std::string> &events() { return tfedit::record().events; }
    std::vector<std::string> entered()
    {
        std::vector<std::string> out;
        // rfind with start position 0 only matches at the beginning, so this keeps the events that
        // start with "enter".
        for (const std::string &e : events())
            if (e.rfind("enter", 0) == 0)
                out.push_back(e);
        return out;
    }
    t_jpatcher *p = nullptr;
    t_object *v = nullptr;
    char savedAutofix = 0;
};

// ---- beginning and ending ----

TEST_F(TextfieldEditTest, BeginEditBoxMakesAnEditorOverTheTextAndEndEditBoxEntersIt)
{
    tfedit::EditBox *b = editbox("@patching_rect 20 20 100 22", "hello");
    view();
    ASSERT_EQ(box_text(&b->box.b_ob), "hello");
    BoxComponent *bc = bv(b);
    EXPECT_FALSE(bc->isEditing());
    begin(b);
    ASSERT_TRUE(bc->isEditing());
    EXPECT_EQ(canvas(v)->getEditedBox(), bc);
    EXPECT_EQ(object_attr_getobj(v, gensym("editbox")), &b->box.b_ob);
    // While editing, the field records the view doing the edit; after endeditbox it is cleared
    // back to null.
    EXPECT_EQ(reinterpret_cast<t_textfield *>(b->box.b_textfield)->editview, v);
    TextfieldTextEditor *e = editor(b);
    EXPECT_EQ(e->getText(), "hello");
    // The editor fills the text field component exactly.
    EXPECT_EQ(e->getBounds(), bc->getTextfieldComponent()->getLocalBounds());
    EXPECT_FALSE(bc->canSelect()) << "a box being edited is not selectable";
    type(e, "!");
    // A typed key reaches the box as "settext" with the whole new text, not just the key.
    EXPECT_EQ(events(), std::vector<std::string>{"settext hello!"});
    // endeditbox answers the component now standing for the box; for a text box it is the same
    // component.
    auto *answer = static_cast<SelectableComponent *>(object_method(v, gensym("endeditbox")));
    EXPECT_EQ(answer, bc) << "the same box stands in its place";
    EXPECT_FALSE(bc->isEditing());
    EXPECT_EQ(canvas(v)->getEditedBox(), nullptr);
    EXPECT_EQ(reinterpret_cast<t_textfield *>(b->box.b_textfield)->editview, nullptr);
    EXPECT_EQ(entered(), std::vector<std::string>{"enter hello!"});
}

TEST_F(TextfieldEditTest, AnEditThatChangedNothingCommitsNothing)
{
    // No key at all, and a key typed and deleted again: neither "enter" for a text box nor a
    // retype for an object box.
    t_jbox *obj = tfscene::text_box(p, "newobj", "@patching_rect 20 80 100 22", "pack 1 2");
    tfedit::EditBox *b = editbox();
    view();
    auto *c = reinterpret_cast<t_jpatchercontroller *>(p->p_controller);
    ASSERT_NE(c, nullptr);
    // The first pass ends each edit with no key at all; the second types "x" and deletes it,
    // leaving the same text as before.
    for (bool retyped : {false, true}) {
        SCOPED_TRACE(retyped);
        for (t_object *box : {&b->box.b_ob, &obj->b_ob}) {
            begin(box);
            ASSERT_NE(editor(box), nullptr);
            if (retyped) {
                type(editor(box), "x");
                // Backspace removes the "x", so the text equals what the edit began with.
                editor(box)->keyPressed(KP(KP::backspaceKey));
            }
            auto *now = static_cast<BoxComponent *>(object_method(v, gensym("endeditbox")));
            EXPECT_EQ(now, bv(box)) << "the box was not made again";
        }
        EXPECT_TRUE(entered().empty());
        EXPECT_EQ(box_text(&obj->b_ob), "pack 1 2");
        // Neither pass left anything on the controller's undo list.
        EXPECT_FALSE(jpatchercontroller_canundo(c));
    }
}

TEST_F(TextfieldEditTest, BeginningAnotherBoxsEditEndsTheFirst)
{
    tfedit::EditBox *a = editbox("@patching_rect 20 20 100 22", "a");
    tfedit::EditBox *b = editbox("@patching_rect 20 60 100 22", "b");
    view();
    begin(a);
    type(editor(a), "1");
    // Beginning b's edit ends a's first, which enters "a1" before b is edited.
    begin(b);
    EXPECT_FALSE(bv(a)->isEditing());
    EXPECT_TRUE(bv(b)->isEditing());
    EXPECT_EQ(canvas(v)->getEditedBox(), bv(b));
    EXPECT_EQ(entered(), std::vector<std::string>{"enter a1"});
}

TEST_F(TextfieldEditTest, EscapeNeitherEndsNorCancels)
{
    tfedit::EditBox *b = editbox("@patching_rect 20 20 100 22", "abc");
    view();
    begin(b);
    type(editor(b), "d");
    // The editor reports Escape as handled, yet the edit stays open with its text.
    EXPECT_TRUE(editor(b)->keyPressed(KP(KP::escapeKey)));
    // Running the dispatch loop lets any posted notice arrive before the edit is checked.
    juce::MessageManager::getInstance()->runDispatchLoopUntil(20); // the toolkit's posted notices
    ASSERT_TRUE(bv(b)->isEditing());
    EXPECT_EQ(editor(b)->getText(), "abcd");
    EXPECT_TRUE(entered().empty());
}

TEST_F(TextfieldEditTest, ReturnAndTabEndTheEditOnlyWhenTheFieldDoesNotWantThem)
{
    // Shift reverses the field's wish: with wantsReturn false, shift-return inserts a line break;
    // with it true, shift-return ends the edit.
    const struct {
        const char *name;
        bool wantsReturn, wantsTab;
        KP key;
        bool ends;
        const char *text; // the editor's text when the edit goes on
    } cases[] = {
        {"return, not wanted", false, false, KP(KP::returnKey), true, ""},
        {"shift-return, not wanted", false, false, KP(KP::returnKey, juce::ModifierKeys::shiftModifier, 0), false, "ab\n"},
        {"return, wanted", true, false, KP(KP::returnKey), false, "ab\n"},
        {"shift-return, wanted", true, false, KP(KP::returnKey, juce::ModifierKeys::shiftModifier, 0), true, ""},
        {"tab, not wanted", false, false, KP(KP::tabKey), true, ""},
        {"tab, wanted", false, true, KP(KP::tabKey, juce::ModifierKeys(), '\t'), false, "ab\t"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        tfedit::record().reset();
        tfedit::EditBox *b = editbox();
        // Each case makes a fresh box, but the view is made only once; later boxes are added while
        // the view exists.
        if (!v)
            view();
        // The flags must be set before begin() so the new editor is set up with them.
        textfield_set_wantsreturn(b->box.b_textfield, c.wantsReturn);
        textfield_set_wantstab(b->box.b_textfield, c.wantsTab);
        begin(b);
        type(editor(b), "ab");
        // Every key here is reported as handled, whether it ended the edit or went into the text.
        EXPECT_TRUE(editor(b)->keyPressed(c.key));
        EXPECT_EQ(bv(b)->isEditing(), !c.ends);
        if (c.ends) {
            EXPECT_EQ(entered(), std::vector<std::string>{"enter ab"});
        } else {
            EXPECT_EQ(editor(b)->getText(), c.text);
        }
        // Closes the edit the non-ending cases left open before the next case.
        object_method(v, gensym("endeditbox"));
    }
}

TEST_F(TextfieldEditTest, ABeginningKeyIsTheFirstTypedButReturnIsNot)
{
    tfedit::EditBox *b = editbox("@patching_rect 20 20 100 22", "");
    view();
    const KP x('x', juce::ModifierKeys(), 'x');
    // A key that begins the edit is also the first key typed, so the empty box holds "x".
    ASSERT_TRUE(bv(b)->beginEdit(&x));
    EXPECT_EQ(editor(b)->getText(), "x");
    bv(b)->endEdit();
    tfedit::record().reset();
    const KP ret(KP::returnKey);
    // Return begins the edit but is not typed: the text stays "x" and no "settext" reaches the
    // box.
    ASSERT_TRUE(bv(b)->beginEdit(&ret));
    EXPECT_EQ(editor(b)->getText(), "x");
    EXPECT_TRUE(events().empty());
}

// ---- the box's key filter ----

TEST_F(TextfieldEditTest, AKeyFilterAnswerOfZeroSwallowsTheKey)
{
    tfedit::EditBox *b = editbox("@patching_rect 20 20 100 22", "ab");
    view();
    begin(b);
    // An answer of 0 from the box's key filter swallows the key.
    tfedit::record().keyfilterAnswer = 0;
    EXPECT_TRUE(editor(b)->keyPressed(KP('c', juce::ModifierKeys(), 'c'))) << "consumed";
    EXPECT_EQ(editor(b)->getText(), "ab");
    // The filter saw the key's code, 'c', before swallowing it.
    EXPECT_EQ(tfedit::record().keyfilterCode, 'c');
    tfedit::record().keyfilterAnswer = 1;
    type(editor(b), "c");
    EXPECT_EQ(editor(b)->getText(), "abc");
    // Both keys, the swallowed and the typed one, went through the filter, giving 2 calls.
    EXPECT_EQ(tfedit::record().keyfilterCalls, 2);
}

TEST_F(TextfieldEditTest, ABoxViewDeletedByItsKeyFilterEndsTheHandling)
{
    tfedit::EditBox *b = editbox("@patching_rect 20 20 100 22", "ab");
    view();
    begin(b);
    TextfieldTextEditor *e = editor(b);
    // A SafePointer turns null when its component is deleted, so it shows whether the editor
    // outlived the key.
    juce::Component::SafePointer<TextfieldTextEditor> safe(e);
    // The filter frees the box on its next call and clears the flag first, so this happens only
    // once.
    tfedit::record().keyfilterFrees = true;
    EXPECT_TRUE(e->keyPressed(KP('c', juce::ModifierKeys(), 'c'))) << "the key counts as used";
    EXPECT_EQ(safe.getComponent(), nullptr) << "the editor went with the box view";
    EXPECT_EQ(canvas(v)->getEditedBox(), nullptr);
    // The canvas no longer has a component for the box, nor an edited box.
    EXPECT_EQ(canvas(v)->boxComponentFromBox(&b->box.b_ob), nullptr);
}

// ---- the editor's set-up ----

TEST_F(TextfieldEditTest, TheEditorsFontFollowsTheBoxAndTheZoom)
{
    const struct {
        const char *attrs;
        double zoom;
        const char *name;
        float height;
        bool bold, italic;
    } cases[] = {
        {"@patching_rect 20 20 100 40 @fontsize 12", 1., "", 12.f, false, false},
        {"@patching_rect 20 20 100 40 @fontname Arial @fontsize 10 @fontface 1", 2., "Arial", 20.f, true, false},
        {"@patching_rect 20 20 100 40 @fontname Arial @fontsize 10 @fontface 2", 1., "Arial", 10.f, false, true},
        {"@patching_rect 20 20 100 40 @fontname Arial @fontsize 9 @fontface 3", 1.5, "Arial", 13.5f, true, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.attrs);
        tfedit::EditBox *b = editbox(c.attrs, "text");
        if (!v)
            view();
        // A box without a font name: the editor's typeface is Courier.
        if (!c.name[0])
            b->box.b_fontname = gensym("");
        // Zoom is set before the edit begins, so the editor's font height is the box's font size
        // times the zoom times the global font scale: 9 at 1.5 gives 13.5.
        canvas(v)->ZoomTo(c.zoom);
        begin(b);
        const juce::Font f = editor(b)->getFont();
        EXPECT_EQ(f.getTypefaceName(), c.name[0] ? c.name : "Courier");
        EXPECT_FLOAT_EQ(f.getHeight(), c.height * static_cast<float>(jgraphics_getfontscale()));
        EXPECT_EQ(f.isBold(), c.bold);
        EXPECT_EQ(f.isItalic(), c.italic);
        EXPECT_FALSE(f.isUnderlined());
        object_method(v, gensym("endeditbox"));
        // The zoom is put back to 1 so the next case starts from it.
        canvas(v)->ZoomTo(1.);
    }
}

TEST_F(TextfieldEditTest, JustificationBitsMapToTheEditors)
{
    using J = juce::Justification;
    // Where two bits conflict, one wins: 6 (right and centred) gives right, and 16 with 32 (bottom
    // and vertically centred) gives bottom.
    const struct {
        long bits;
        int want;
    } cases[] = {
        {0, J::left | J::top},
        {2, J::right | J::top},
        {4, J::horizontallyCentred | J::top},
        {6, J::right | J::top},
        {16, J::left | J::bottom},
        {32, J::left | J::verticallyCentred},
        {4 | 32, J::horizontallyCentred | J::verticallyCentred},
        {2 | 16 | 32, J::right | J::bottom},
    };
    tfedit::EditBox *b = editbox();
    view();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.bits);
        // A new edit is begun after each change so the editor reads the new justification.
        textfield_set_justification(b->box.b_textfield, c.bits);
        begin(b);
        EXPECT_EQ(editor(b)->getJustificationType().getFlags(), c.want);
        object_method(v, gensym("endeditbox"));
    }
}

// ---- what the box is told ----

TEST_F(TextfieldEditTest, TheInsertedTextIsShownOnlyWhileTheBoxTakesTheChange)
{
    tfedit::EditBox *b = editbox();
    view();
    begin(b);
    type(editor(b), "q");
    ASSERT_EQ(tfedit::record().inserted.size(), 1u);
    // One key gives one "settext", during which the symbol shows the inserted "q"; afterwards the
    // symbol holds nothing again.
    EXPECT_EQ(tfedit::record().inserted[0], U"q");
    EXPECT_EQ(gensym("textfield_inserted")->thing, nullptr);
    // A paste of 40 characters shows the first 15.
    const juce::String forty = juce::String::repeatedString("0123456789", 4);
    editor(b)->pasteText(forty, true);
    ASSERT_EQ(tfedit::record().inserted.size(), 2u);
    // A paste of 40 characters shows only the first 15 while the box takes the change.
    EXPECT_EQ(tfedit::record().inserted[1], U"012345678901234");
    EXPECT_EQ(events().back(), "menu") << "the paste is told after the change";
    // A deletion inserts nothing.
    editor(b)->keyPressed(KP(KP::backspaceKey));
    // During a deletion's "settext" the symbol held nothing, so the record got an empty string.
    EXPECT_EQ(tfedit::record().inserted.back(), U"");
    EXPECT_EQ(gensym("textfield_inserted")->thing, nullptr);
}

TEST_F(TextfieldEditTest, UndoAndRedoFollowTheChanges)
{
    tfedit::EditBox *b = editbox("@patching_rect 20 20 100 22", "x");
    view();
    BoxComponent *bc = bv(b);
    EXPECT_FALSE(bc->canUndoTextEditing()) << "not editing";
    begin(b);
    EXPECT_FALSE(bc->canUndoTextEditing()) << "before the first change";
    EXPECT_FALSE(bc->canRedoTextEditing());
    EXPECT_FALSE(bc->canCutOrCopyTextEditing());
    EXPECT_TRUE(bc->canSelectAllTextEditing());
    type(editor(b), "yz");
    EXPECT_TRUE(bc->canUndoTextEditing());
    tfedit::record().reset();
    bc->menu_undo();
    // Typing "yz" made two undo steps; one undo removes only "z".
    EXPECT_EQ(editor(b)->getText(), "xy") << "one undo takes back one key";
    EXPECT_EQ(events(), (std::vector<std::string>{"settext xy", "menu"}));
    EXPECT_TRUE(bc->canRedoTextEditing());
    // The command-z shortcut undoes the remaining step, "y", leaving "x".
    editor(b)->keyPressed(KP('z', juce::ModifierKeys::commandModifier, 0)); // the shortcut
    EXPECT_EQ(editor(b)->getText(), "x");
    EXPECT_FALSE(bc->canUndoTextEditing());
    bc->menu_redo();
    // Two redos replay both keys, giving "xyz" with nothing left to redo.
    bc->menu_redo();
    EXPECT_EQ(editor(b)->getText(), "xyz");
    EXPECT_FALSE(bc->canRedoTextEditing());
    // "w" is typed then undone, back to "xyz"; select all then clear empties the text.
    type(editor(b), "w");
    bc->menu_undo();
    bc->menu_selectall();
    EXPECT_TRUE(bc->canCutOrCopyTextEditing());
    bc->menu_clear();
    EXPECT_EQ(editor(b)->getText(), "");
    // An empty text has nothing to select, but the clear itself can be undone.
    EXPECT_FALSE(bc->canSelectAllTextEditing());
    EXPECT_TRUE(bc->canUndoTextEditing());
    // Read-only: nothing to undo.
    textfield_set_readonly(b->box.b_textfield, 1);
    // notify_textsettings makes the editor take the field's new read-only setting, after which
    // undo is off.
    bc->notify_textsettings();
    EXPECT_FALSE(bc->canUndoTextEditing());
}

TEST_F(TextfieldEditTest, TheWordAroundAnIndex)
{
    const struct {
        const char *text;
        int index;
        const char *word;
    } cases[] = {
        {"pack 1 2", 0, "pack"}, {"pack 1 2", 2, "pack"}, {"pack 1 2", 4, "pack"}, {"pack 1 2", 5, "1"},
        {"a, bc", 3, "bc"},      {"a, bc", 2, ""},        {"", 0, ""},           {"über x", 1, "über"},
        {"abc", 9, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.text) + " @" + std::to_string(c.index));
        // A separator at the index (", " or a space) gives an empty word, as does an index past
        // the end; the end of a word still counts as in it, so index 4 of "pack 1 2" gives "pack".
        EXPECT_EQ(TextfieldTextEditor::getWordAtIndex(juce::String::fromUTF8(c.text), c.index),
                  juce::String::fromUTF8(c.word));
    }
}

TEST_F(TextfieldEditTest, TextFromOutsideIsTakenAsValidText)
{
    // Invalid UTF-8 (an object's text, the clipboard's bytes) is read byte by byte as Latin-1;
    // CR LF pairs become single line breaks.
    const struct {
        const char *name;
        std::string bytes;
        const char *text; // UTF-8 of what the editor holds
    } cases[] = {
        {"valid", "gain 0.5", "gain 0.5"},
        {"a stray continuation byte", "ab\x80", "ab\xC2\x80"},
        {"a cut sequence", "x\xE2\x82", "x\xC3\xA2\xC2\x82"},
        {"an invalid lead byte", "\xFF\xFE", "\xC3\xBF\xC3\xBE"},
        {"line breaks", "a\r\nb\rc\n", "a\nb\rc\n"},
    };
    tfedit::EditBox *b = editbox();
    view();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        tfedit::record().reset();
        // insertboxtext begins an edit with the raw bytes as the text.
        object_method(v, gensym("insertboxtext"), &b->box.b_ob, const_cast<char *>(c.bytes.c_str()));
        ASSERT_NE(editor(b), nullptr);
        EXPECT_EQ(editor(b)->getText().toStdString(), c.text);
        // Pasting the same bytes after them makes the editor hold the converted text twice.
        editor(b)->pasteBytes(c.bytes.data(), c.bytes.size(), true);
        EXPECT_EQ(editor(b)->getText().toStdString(), std::string(c.text) + c.text);
        EXPECT_EQ(events().back(), "menu");
        // The box's field gets the same converted text, so it only ever holds valid UTF-8.
        EXPECT_EQ(tfedit::field_text(b), std::string(c.text) + c.text) << "the box takes valid UTF-8";
        object_method(v, gensym("endeditbox"));
    }
}

TEST_F(TextfieldEditTest, ALongUnbrokenRunIsShownUnwrapped)
{
    tfedit::EditBox *b = editbox();
    view();
    begin(b);
    // The editor wraps words by default.
    ASSERT_TRUE(editor(b)->isWordWrapped());
    const int longRun = TextfieldTextEditor::kLongRun;
    // kLongRun words of five characters each, with spaces between, are many short runs, so
    // wrapping stays on.
    editor(b)->pasteText(juce::String::repeatedString("word ", longRun), true);
    EXPECT_TRUE(editor(b)->isWordWrapped()) << "many short words still wrap";
    // One run of kLongRun + 1 characters with no break turns wrapping off.
    editor(b)->pasteText(juce::String::repeatedString("x", longRun + 1), true);
    EXPECT_FALSE(editor(b)->isWordWrapped());
    EXPECT_TRUE(editor(b)->hasLongRun());
    bv(b)->notify_textsettings();
    // Re-reading the field's settings does not turn wrapping back on during the edit.
    EXPECT_FALSE(editor(b)->isWordWrapped()) << "for the rest of the edit";
    object_method(v, gensym("endeditbox"));
    begin(b);
    // A new edit of the same box starts unwrapped because its text still holds the run.
    EXPECT_FALSE(editor(b)->isWordWrapped()) << "the box's text has the run still";
}

// ---- the view's messages ----

TEST_F(TextfieldEditTest, TheCaretAndHighlightMessages)
{
    tfedit::EditBox *b = editbox("@patching_rect 20 20 100 22", "abcdef");
    view();
    // typed builds one long atom for each argument and sends the typed form of the message.
    auto typed = [this](const char *sel, std::vector<long> args) {
        std::vector<t_atom> av(args.size());
        for (size_t i = 0; i < args.size(); i++)
            atom_setlong(&av[i], args[i]);
        t_atom rv;
        object_method_typed(v, gensym(sel), static_cast<long>(av.size()), av.data(), &rv);
    };
    // Without an edit nothing happens.
    typed("seteditboxcaretposition", {2});
    t_atom box;
    atom_setobj(&box, &b->box.b_ob);
    t_atom rv;
    object_method_typed(v, gensym("begineditbox"), 1, &box, &rv);
    ASSERT_TRUE(bv(b)->isEditing());
    TextfieldTextEditor *e = editor(b);
    typed("seteditboxcaretposition", {2});
    EXPECT_EQ(e->getCaretPosition(), 2);
    typed("seteditboxhighlightedregion", {1});
    EXPECT_TRUE(e->getHighlightedRegion().isEmpty()) << "one atom does nothing";
    typed("seteditboxhighlightedregion", {1, 4});
    EXPECT_EQ(e->getHighlightedRegion(), juce::Range<int>(1, 4));
    // -1 as the end means the end of the text, 6 for "abcdef".
    typed("seteditboxhighlightedregion", {2, -1});
    EXPECT_EQ(e->getHighlightedRegion(), juce::Range<int>(2, 6)) << "to the end";
    // The direct form, as objects send it.
    object_method(v, gensym("seteditboxhighlightedregion"), reinterpret_cast<void *>(0), reinterpret_cast<void *>(-1));
    EXPECT_EQ(e->getHighlightedRegion(), juce::Range<int>(0, 6));
    // The typed form of endeditbox writes the box that stands now into rv.
    object_method_typed(v, gensym("endeditbox"), 0, nullptr, &rv);
    EXPECT_FALSE(bv(b)->isEditing());
    EXPECT_EQ(atom_getobj(&rv), &b->box.b_ob) << "the box still stands: the answer is the box";
}

TEST_F(TextfieldEditTest, InsertBoxTextEditsWithTheTextEntered)
{
    tfedit::EditBox *b = editbox("@patching_rect 20 20 100 22", "old");
    view();
    // The box is selected first so the test can show that an edit clears the selection.
    canvas(v)->getBoxSelection().addToSelection(bv(b));
    object_method(v, gensym("insertboxtext"), &b->box.b_ob, const_cast<char *>("new text"));
    ASSERT_TRUE(bv(b)->isEditing());
    EXPECT_EQ(canvas(v)->boxselectcount(), 0);
    EXPECT_EQ(editor(b)->getText(), "new text");
    // The caret sits at the end of the inserted text, 8 for "new text".
    EXPECT_EQ(editor(b)->getCaretPosition(), 8);
    // Inserting tells the box "settext" once; "enter" only comes when the edit ends.
    EXPECT_EQ(events(), std::vector<std::string>{"settext new text"});
    object_method(v, gensym("endeditbox"));
    EXPECT_EQ(entered(), std::vector<std::string>{"enter new text"});
}

// ---- typing into an object box ----

// The needed size of the field's text at a width limit, as the box is fitted by it.
void needed(t_object *tf, double limit, double height, double &w, double &h, double &minw, double &minh)
{
    using LayoutFn = void *(*)(t_object *, void *, double *, double *, long *, double *, double *);
    // w and h go in as the width limit and the current height and come back as the text's needed
    // size, with the minimums in minw and minh.
    w = limit;
    h = height;
    // The field's getlayoutinfo method is fetched by name with zgetfn and called through a cast to
    // its argument list.
    reinterpret_cast<LayoutFn>(zgetfn(tf, gensym("getlayoutinfo")))(tf, reinterpret_cast<void *>(1), &w, &h, nullptr,
                                                                     &minw, &minh);
}

TEST_F(TextfieldEditTest, TypingWidensAnObjectBoxAndTheCommitIsOneUndoableRetype)
{
    // One pass with the autofixwidth option off and one with it on, each with a fresh box.
    for (bool autofix : {false, true}) {
        SCOPED_TRACE(autofix);
        g_nox_options.autofixwidth = autofix;
        // The box starts narrow (40) and far to the right (x 300), so typing must widen it and the
        // visible edge can cap it.
        t_jbox *obj = tfscene::text_box(p, "newobj", "@patching_rect 300 20 40 22", "pack 1 2");
        if (!v)
            view();
        auto *c = reinterpret_cast<t_jpatchercontroller *>(p->p_controller);
        t_rect before = {0., 0., 0., 0.};
        jbox_get_rect_for_view(&obj->b_ob, v, &before);
        begin(obj);
        TextfieldTextEditor *e = editor(obj);
        ASSERT_NE(e, nullptr);
        t_object *tf = obj->b_textfield;
        double lastWidth = before.width;
        // Keys go in one at a time, and the box's rectangle is checked after each.
        for (char ch : std::string(" 3 4 5 6 7 8 9 10 11 12 13 14 15")) {
            const double widthBefore = lastWidth;
            type(e, std::string(1, ch));
            t_rect r = {0., 0., 0., 0.};
            jbox_get_rect_for_view(&obj->b_ob, v, &r);
            EXPECT_GE(r.width, widthBefore) << "never narrower";
            t_rect visible = {0., 0., 0., 0.};
            object_method(v, gensym("getvisiblecanvasrect"), &visible);
            const bool fixes = autofix && textfield_get_autofixwidth(tf);
            // With autofix on, the limit is the room to the visible right edge less 5, at most
            // 600: a visible rect from 0 to 400 and a box at 300 give 95; otherwise it is the last
            // width.
            const double limit = fixes ? std::min(600., visible.x + visible.width - r.x - 5.) : widthBefore;
            double w, h, minw, minh;
            needed(tf, limit, r.height, w, h, minw, minh);
            // The width is only checked when the text needs more than the box had; then the box is
            // the needed width plus 3.
            if (w > widthBefore) {
                EXPECT_DOUBLE_EQ(r.width, w + 3.) << "widened to the needed width + 3";
            }
            EXPECT_DOUBLE_EQ(r.height, std::max(h, minh));
            lastWidth = r.width;
        }
        EXPECT_GT(lastWidth, before.width);
        const std::string typed = "pack 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15";
        EXPECT_EQ(box_text(&obj->b_ob), typed);
        // Ending the edit of an object box retypes it, so the answer is the component of a new
        // object, made.
        auto *now = static_cast<BoxComponent *>(object_method(v, gensym("endeditbox")));
        ASSERT_NE(now, nullptr);
        t_object *made = now->getObject();
        EXPECT_EQ(box_text(made), typed);
        EXPECT_EQ(canvas(v)->boxComponentFromBox(made), now);
        ASSERT_TRUE(jpatchercontroller_canundo(c));
        // The retype is undone as one step.
        EXPECT_EQ(jpatchercontroller_undo(c), NOX_ERR_NONE);
        // One undo gives back the old box with its text and rectangle.
        t_object *back = nullptr;
        // The undone box is a different object again, so it is found by its text.
        for (auto *o = reinterpret_cast<t_jbox *>(jpatcher_get_firstobject(&p->p_ob)); o; o = jbox_get_nextobject(o))
            if (box_text(&o->b_ob) == "pack 1 2")
                back = &o->b_ob;
        ASSERT_NE(back, nullptr);
        t_rect r = {0., 0., 0., 0.};
        jbox_get_rect_for_view(back, v, &r);
        EXPECT_EQ(r.x, before.x);
        EXPECT_EQ(r.width, before.width);
        EXPECT_FALSE(jpatchercontroller_canundo(c));
        // The old box is deleted so the next pass starts with no "pack 1 2" box in the patcher.
        object_method(p, gensym("deleteobj"), back);
    }
}

} // namespace textfield_edit_test
