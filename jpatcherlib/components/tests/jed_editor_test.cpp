// The code editor components without a display: the tokeniser a syntax picks, the dirty state,
// normalising line endings, tab expansion, the gutter's digits, automatic indentation, the
// double-click token, highlight ranges, annotations from dictionaries and how they follow
// scrolling, and the status line's texts and error status.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <juce_gui_extra/juce_gui_extra.h>

#include "core/kernel/dictionary.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "jpatcherlib/components/CodeTokenisers.h"
#include "jpatcherlib/components/JedCodeAnnotationComponent.h"
#include "jpatcherlib/components/JedFrameComponent.h"
#include "jpatcherlib/components/JedTextEditor.h"
#include "jpatcherlib/components/NoxLookAndFeel.h"
#include "jpatcherlib/components/tests/jed_test_owner.h"
#include "tests/support/scoped_translation.h"
#include "tests/support/test_kernel.h"

namespace jed_editor_test {

using namespace jed_test;

// Each test boots the kernel and collects every owner it makes in owners; heard and status are
// handed to each owner by pointer, so a test reads the owner's messages from heard and sets its
// error status through status. Editors made in a test body are destroyed when the body ends,
// before TearDown frees the owners they point at.
class JedEditorTest : public ::testing::Test {
protected:
    void SetUp() override { nox_test_boot(); }
    void TearDown() override
    {
        // Owners are freed only here, after every editor of the test body is gone, so no editor
        // outlives the owner object it was given.
        for (JedTestOwner *o : owners)
            object_free(o);
    }
    // Every call adds a new owner and keeps the earlier ones alive, so owners.back() is always the
    // owner just made.
    JedTestOwner *owner(const char *syntax)
    {
        owners.push_back(new_jed_test_owner(syntax, &heard, &status));
        return owners.back();
    }
    // An editor laid out at 400 x 200.
    std::unique_ptr<JedTextEditor> editor(const char *syntax, const juce::String &text = {})
    {
        // The editor gets a pointer to the owner's ob; since the owner stays in owners until
        // TearDown, the pointer stays valid for the editor's whole life.
        auto e = std::make_unique<JedTextEditor>(&owner(syntax)->ob);
        // Only the annotation component gets bounds; it lays out the gutter and the code editor
        // inside itself, as the gutter test shows with code.getX() equal to the gutter width.
        e->getAnnotationComponent().setBounds(0, 0, 400, 200);
        e->setText(text);
        return e;
    }

    // As a member, the JUCE GUI initialiser is built before SetUp and destroyed after TearDown, so
    // it spans every editor and owner of the test.
    juce::ScopedJuceInitialiser_GUI gui;
    std::vector<JedTestOwner *> owners;
    std::vector<std::string> heard;
    std::string status;
};

// Four syntaxes map to a tokeniser class; ".expr", ".txt" and a null syntax get none.
TEST_F(JedEditorTest, SyntaxPicksTheTokeniser)
{
    EXPECT_NE(dynamic_cast<JSCodeTokeniser *>(editor(".js")->getTokeniser()), nullptr);
    EXPECT_NE(dynamic_cast<LuaCodeTokeniser *>(editor(".lua")->getTokeniser()), nullptr);
    EXPECT_NE(dynamic_cast<ExprCodeTokeniser *>(editor(".luxexpr")->getTokeniser()), nullptr);
    EXPECT_NE(dynamic_cast<juce::CPlusPlusCodeTokeniser *>(editor(".cpp")->getTokeniser()), nullptr);
    EXPECT_EQ(editor(".expr")->getTokeniser(), nullptr);
    EXPECT_EQ(editor(".txt")->getTokeniser(), nullptr);
    EXPECT_EQ(editor(nullptr)->getTokeniser(), nullptr);
    // An editor with no owner has no tokeniser either, and setting text and typing must still
    // return with no owner to tell of the change.
    JedTextEditor ownerless(nullptr);
    EXPECT_EQ(ownerless.getTokeniser(), nullptr);
    ownerless.setText("no owner to tell");
    ownerless.getCodeEditor().insertTextAtCaret("x");
}

// dirty follows the undo position against the save point: an edit sets it to 1 and undoing back
// clears it, while setText makes a new save point, empties the undo history and puts the caret at
// 0.
TEST_F(JedEditorTest, DirtyFollowsTheSavePoint)
{
    auto e = editor(".js", "abc");
    JedTestOwner *o = owners.back();
    EXPECT_EQ(o->dirty, 0);
    e->getCodeEditor().insertTextAtCaret("x");
    EXPECT_EQ(o->dirty, 1);
    e->getCodeEditor().undo();
    EXPECT_EQ(o->dirty, 0);
    e->getCodeEditor().insertTextAtCaret("y");
    e->setText("fresh");
    EXPECT_EQ(o->dirty, 0);
    EXPECT_FALSE(e->getDocument().getUndoManager().canUndo());
    EXPECT_EQ(e->getCodeEditor().getCaretPos().getPosition(), 0);
}

// Only CR LF is folded into one end; any other CR becomes LF on its own, so "a\n\rb" gives two
// line ends.
TEST_F(JedEditorTest, NormalizeLineEndings)
{
    const struct {
        const char *in, *out;
    } cases[] = {
        {"a\r\nb", "a\nb"},
        {"a\rb\r", "a\nb\n"},
        {"a\r\r\nb", "a\n\nb"},
        {"a\n\rb", "a\n\nb"},
        {"x\r\ny", "x\ny"}, // the character after the last CR LF stays
        {"\r\n", "\n"},
        {"\r\r\n\n\r", "\n\n\n\n"}, // every kind of end, one after another
        {"", ""},
        {"\xC3\xA9\r\xE2\x82\xAC", "\xC3\xA9\n\xE2\x82\xAC"},
    };
    for (const auto &c : cases) {
        auto e = editor(".js", juce::String::fromUTF8(c.in));
        // Inserting and deleting one character keeps the text but leaves the save point, so dirty
        // is 1 before normalize runs.
        e->getDocument().insertText(0, "z");
        e->getDocument().deleteSection(0, 1); // the same text, changed since the save point
        ASSERT_EQ(owners.back()->dirty, 1);
        // normalize sets a new save point and leaves nothing to undo, so the owner hears dirty 0
        // even when no line ending changed.
        e->normalize();
        EXPECT_EQ(e->getDocument().getAllContent().toStdString(), c.out) << c.in;
        // The same from a string as from the document's lines.
        EXPECT_EQ(JedTextEditor::normalizedText(juce::String::fromUTF8(c.in)).toStdString(), c.out) << c.in;
        EXPECT_EQ(owners.back()->dirty, 0) << c.in;
        EXPECT_FALSE(e->getDocument().getUndoManager().canUndo()) << c.in;
    }
}

// The toolkit's strings read past the end of bytes that are not UTF-8: such bytes go in one
// Latin-1 character each, wherever text comes from outside.
TEST_F(JedEditorTest, BytesThatAreNotUTF8GoInAsLatin1)
{
    auto e = editor(".js");
    // The five bytes 0xFF, 0xFE, 'o', 'k', 0xC3 hold no complete UTF-8 sequence, so the three lone
    // bytes each become the character of the same value.
    e->getCodeEditor().insertUTF8("\xFF\xFEok\xC3", 5);
    const juce::juce_wchar want[] = {0xFF, 0xFE, 'o', 'k', 0xC3, 0};
    EXPECT_EQ(e->getDocument().getAllContent(), juce::String(juce::CharPointer_UTF32(want)));
    e->setText({});
    // Valid UTF-8 decodes normally: five bytes give three characters, and the document reads back
    // as the same five bytes.
    e->getCodeEditor().insertUTF8("\xC3\xA9t\xC3\xA9", 5);
    EXPECT_EQ(e->getDocument().getAllContent().toStdString(), "\xC3\xA9t\xC3\xA9");
    // A null pointer with length 3 is passed; nothing is checked after it, so the call only has to
    // return.
    e->getCodeEditor().insertUTF8(nullptr, 3);

    t_dictionary *d = dictionary_new();
    // "bad " is four characters and the two bytes after it start a three-byte sequence that never
    // ends; read as Latin-1 they add two characters, giving a message of length 6.
    dictionary_appendstring(d, gensym("msg"), "bad \xE2\x82");
    JedCodeAnnotation *a = annotation_component_add_annotation_to_editor(&e->getAnnotationComponent(), d);
    object_free(d);
    EXPECT_EQ(a->getMessage().length(), 6);

    // The token's two bytes also fail as UTF-8, so the Lua user function list receives the two
    // Latin-1 characters 0xF0 and 0x9F.
    syntax_addtoken(gensym(".lua"), "\xF0\x9F", 1);
    EXPECT_TRUE(LuaTokeniser::userFunctions.contains(juce::String::charToString(0xF0) + juce::String::charToString(0x9F)));
}

// Each tab pads to the next multiple of the size: in "ab\tc" at 4 the tab starts at column 2 and
// takes two spaces, while in "abcd\te" it starts at 4 and takes a full four to reach 8.
TEST_F(JedEditorTest, ConvertTabs)
{
    const struct {
        const char *in;
        int size;
        const char *out;
    } cases[] = {
        {"\tx", 4, "    x"},
        {"ab\tc", 4, "ab  c"},
        {"abcd\te", 4, "abcd    e"},
        {"\t\t", 3, "      "},
        {"a\tb\tc", 2, "a b c"},
        {"no tabs", 4, "no tabs"},
        {"", 4, ""},
        {"\xC3\xA9\tx", 4, "\xC3\xA9   x"}, // one character, however many bytes
        {"\tx", 0, " x"},                    // no tab size: one column
    };
    for (const auto &c : cases)
        EXPECT_EQ(convertTabs(juce::String::fromUTF8(c.in), c.size).toStdString(), c.out) << c.in << " / " << c.size;
}

// The gutter's width is digits times the character width plus 8, with at least four digits; the
// digit count is taken from the last line number in view and recomputed only when the annotation
// component lays out.
TEST_F(JedEditorTest, GutterWidensAtTenThousand)
{
    juce::String text;
    for (int i = 0; i < 10100; i++)
        text << "line\n";
    auto e = editor(".js", text);
    JedCodeAnnotationComponent &ac = e->getAnnotationComponent();
    JedCodeEditorComponent &code = e->getCodeEditor();
    JedLineNumberComponent &gutter = ac.getLineNumbers();
    const int visible = code.getNumLinesOnScreen();
    ASSERT_GT(visible, 2);
    EXPECT_EQ(gutter.getDigits(), 4);
    EXPECT_EQ(gutter.getWidth(), juce::roundToInt(4 * code.getCharWidth() + 8));

    // With visible lines on screen, scrolling to 10000 - visible - 3 makes first + visible + 2
    // come to 9,999, still four digits; one line further gives 10,000.
    code.scrollToLine(10000 - visible - 3); // first + visible + 2 = 9,999
    // resized is called by hand because scrolling alone does not update the digit count, as the
    // check after the next scroll shows.
    ac.resized();
    EXPECT_EQ(gutter.getDigits(), 4);
    code.scrollToLine(10000 - visible - 2); // 10,000
    EXPECT_EQ(gutter.getDigits(), 4);       // until the next layout
    ac.resized();
    EXPECT_EQ(gutter.getDigits(), 5);
    EXPECT_EQ(gutter.getWidth(), juce::roundToInt(5 * code.getCharWidth() + 8));
    // Once the gutter widens, the code editor moves to its right edge and takes the rest of the
    // 400 pixels.
    EXPECT_EQ(code.getX(), gutter.getWidth());
    EXPECT_EQ(code.getWidth(), 400 - gutter.getWidth());
}

// Return indents only with the caret at the end of a line or before its break: the new line gets
// the line's leading tabs plus one per "{", so "{ { }" gives two tabs and the "}" takes none away.
TEST_F(JedEditorTest, ReturnIndentsAfterTabsAndBraces)
{
    const struct {
        const char *syntax, *text;
        int caret;
        const char *want;
    } cases[] = {
        {".js", "\t\tif (a) {", 10, "\t\tif (a) {\n\t\t\t"},              // end of the last line
        {".js", "\t\tif (a) {\nb", 10, "\t\tif (a) {\n\t\t\t\nb"},        // before the line break
        {".js", "\t\tif (a) {", 4, "\t\tif\n (a) {"},                     // inside the line
        {".lua", "\tx", 2, "\tx\n\t"},
        {".js", "{ { }", 5, "{ { }\n\t\t"},                               // every brace counts
        {nullptr, "\t\tif (a) {", 10, "\t\tif (a) {\n"},                  // plain text: never
        {".txt", "\t{", 2, "\t{\n"},
    };
    for (const auto &c : cases) {
        auto e = editor(c.syntax, c.text);
        JedCodeEditorComponent &code = e->getCodeEditor();
        code.moveCaretTo(juce::CodeDocument::Position(e->getDocument(), c.caret), false);
        code.handleReturnKey();
        EXPECT_EQ(e->getDocument().getAllContent().toStdString(), c.want) << c.text << " at " << c.caret;
    }
}

// detectToken widens the range around the position: a number keeps its dots ("1.2.3" whole), a
// name stops at a dot, accented letters count as name characters, and whitespace gives an empty
// range.
TEST_F(JedEditorTest, DoubleClickTokenExtent)
{
    const struct {
        const char *text;
        int at;
        const char *want;
    } cases[] = {
        {"x = 3.14;", 6, "3.14"}, {"x = 3.14;", 4, "3.14"}, {"a.b", 2, "b"},     {"a.b", 0, "a"},
        {"foo_bar2 + 1", 3, "foo_bar2"}, {"_a.5", 1, "_a"},  {"1.2.3", 2, "1.2.3"}, {"x\ny", 2, "y"},
        {"  ", 1, ""}, {"x = \xC3\xA9t\xC3\xA9.5", 5, "\xC3\xA9t\xC3\xA9"},
    };
    for (const auto &c : cases) {
        auto e = editor(".js", juce::String::fromUTF8(c.text));
        juce::CodeDocument::Position start(e->getDocument(), c.at), end(start);
        e->getCodeEditor().detectToken(start, end);
        EXPECT_EQ(e->getDocument().getTextBetween(start, end).toStdString(), c.want) << c.text << " at " << c.at;
    }
}

TEST_F(JedEditorTest, HighlightRanges)
{
    auto e = editor(".js", "first line\nsecond\nthird\nfourth");
    JedCodeEditorComponent &code = e->getCodeEditor();
    const int h = code.getLineHeight();
    const auto one = code.highlightRectangles(1, 1, 1, 4);
    ASSERT_EQ(one.getNumRectangles(), 1);
    EXPECT_EQ(one.getRectangle(0).getHeight(), h);
    EXPECT_NEAR(one.getRectangle(0).getWidth(), 3 * code.getCharWidth(), 1.0);
    const auto three = code.highlightRectangles(0, 6, 3, 2);
    EXPECT_EQ(three.getBounds().getHeight(), 4 * h); // first, two between, last
    EXPECT_EQ(three.getBounds().getRight(), code.getWidth());
    EXPECT_EQ(code.highlightRectangles(0, 6, 1, 2).getBounds().getHeight(), 2 * h);

    // painted over the text in the highlight colour, until cleared
    code.setColour(juce::CodeEditorComponent::highlightColourId, juce::Colour(0xFF00FF00));
    // Each call paints the whole editor into a new image, so every check sees the highlight state
    // of that moment.
    auto pixel = [&code](juce::Point<int> p) {
        juce::Image image(juce::Image::ARGB, code.getWidth(), code.getHeight(), true);
        juce::Graphics g(image);
        code.paintEntireComponent(g, true);
        return image.getPixelAt(p.x, p.y);
    };
    const juce::Point<int> inside = code.highlightRectangles(2, 0, 2, 3).getBounds().getCentre();
    EXPECT_NE(pixel(inside), juce::Colour(0xFF00FF00));
    code.addHighlightRange(2, 0, 2, 3);
    EXPECT_EQ(pixel(inside), juce::Colour(0xFF00FF00));
    code.clearHighlightRanges();
    EXPECT_NE(pixel(inside), juce::Colour(0xFF00FF00));
}

TEST_F(JedEditorTest, ScrollBarsHaveTheClassicLook)
{
    auto e = editor(".lua");
    int bars = 0;
    for (juce::Component *c : e->getCodeEditor().getChildren())
        if (auto *bar = dynamic_cast<juce::ScrollBar *>(c)) {
            bars++;
            EXPECT_TRUE(NoxLookAndFeel::scrollBarClassicLook(*bar));
        }
    // The code editor has exactly two scroll bars among its children, and each has the classic
    // look.
    EXPECT_EQ(bars, 2);
}

TEST_F(JedEditorTest, AnnotationsFromDictionariesFollowScrolling)
{
    juce::String text;
    for (int i = 0; i < 60; i++)
        text << "\tline " << i << "\n";
    auto e = editor(".js", text);
    JedCodeAnnotationComponent &ac = e->getAnnotationComponent();
    JedCodeEditorComponent &code = e->getCodeEditor();

    t_dictionary *d = dictionary_new();
    dictionary_appendsym(d, gensym("type"), gensym("warning"));
    dictionary_appendlong(d, gensym("line"), 3);
    dictionary_appendlong(d, gensym("col"), 7);
    dictionary_appendstring(d, gensym("msg"), "unused variable");
    dictionary_appendstring(d, gensym("description"), "x is never read");
    JedCodeAnnotation *a = annotation_component_add_annotation_to_editor(&ac, d);
    object_free(d);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->getType(), JedCodeAnnotation::warning);
    EXPECT_EQ(a->getLine(), 3);
    EXPECT_EQ(a->getColumn(), 7);
    EXPECT_EQ(a->getMessage(), "unused variable");
    EXPECT_TRUE(a->hasDescription());
    EXPECT_EQ(a->getDescription(), "x is never read");

    t_dictionary *empty = dictionary_new();
    JedCodeAnnotation *b = annotation_component_add_annotation_to_editor(&ac, empty);
    object_free(empty);
    EXPECT_EQ(b->getType(), JedCodeAnnotation::error);
    EXPECT_EQ(b->getLine(), 1);
    EXPECT_EQ(b->getColumn(), -1);
    EXPECT_TRUE(b->getMessage().isEmpty());
    EXPECT_FALSE(b->hasDescription());
    EXPECT_EQ(annotation_component_add_annotation_to_editor(&ac, nullptr), nullptr);
    EXPECT_EQ(ac.getNumAnnotations(), 2);

    const int h = code.getLineHeight();
    EXPECT_TRUE(a->getMarker().isVisible());
    EXPECT_EQ(a->getMarker().getBounds(), juce::Rectangle<int>(4, 2 * h, h, h));
    EXPECT_EQ(a->getBand().getBounds(), juce::Rectangle<int>(ac.getLineNumbers().getWidth(), 2 * h, code.getWidth(), h));
    // The band declines the point (5, 5), so clicks there go to the components beneath it.
    EXPECT_FALSE(a->getBand().hitTest(5, 5));

    code.scrollToLine(20);
    EXPECT_FALSE(a->getMarker().isVisible());
    EXPECT_FALSE(a->getBand().isVisible());
    code.scrollToLine(1);
    EXPECT_TRUE(a->getMarker().isVisible());
    EXPECT_EQ(a->getMarker().getY(), h);

    // painted into an image: the band reads the line, the marker its font
    juce::Image image(juce::Image::ARGB, 400, 200, true);
    juce::Graphics g(image);
    ac.paintEntireComponent(g, true);

    // an annotation past the last line is never shown
    EXPECT_FALSE(ac.addAnnotation(JedCodeAnnotation::error, "far", 500, 0)->getMarker().isVisible());
    ac.clearAnnotations();
    EXPECT_EQ(ac.getNumAnnotations(), 0);
}

TEST_F(JedEditorTest, StatusLineTexts)
{
    // Lines are given 0-based and printed 1-based, hover line first; -1 drops that part, and a
    // hover part alone keeps its three trailing spaces.
    EXPECT_EQ(JedLineComponent::lineText(-1, -1), "");
    EXPECT_EQ(JedLineComponent::lineText(-1, 0), "Insertion Point Line: 1");
    EXPECT_EQ(JedLineComponent::lineText(4, 11), "Cursor Line: 5   Insertion Point Line: 12");
    EXPECT_EQ(JedLineComponent::lineText(2, -1), "Cursor Line: 3   ");
    {
        // The labels go through the translation table, which applies only while fr is in scope;
        // the English text returns after the block.
        ScopedTranslation fr("\"Cursor Line\" \"Ligne du pointeur\" \"Insertion Point Line\" \"Ligne du curseur\"\n");
        ASSERT_TRUE(fr.active());
        EXPECT_EQ(JedLineComponent::lineText(4, 11), "Ligne du pointeur: 5   Ligne du curseur: 12");
    }
    EXPECT_EQ(JedLineComponent::lineText(4, 11), "Cursor Line: 5   Insertion Point Line: 12");
}

TEST_F(JedEditorTest, ErrorStatusNamesALine)
{
    auto e = editor(".js", "a\nb\nc");
    JedLineComponent line(&owners.back()->ob, e.get());
    line.setBounds(0, 0, 600, 20);
    EXPECT_EQ(line.getCaretLine(), 0);
    EXPECT_FALSE(line.getCaretPosition());
    e->getCodeEditor().moveCaretTo(juce::CodeDocument::Position(e->getDocument(), 4), false);
    EXPECT_TRUE(line.getCaretPosition());
    EXPECT_EQ(line.getCaretLine(), 2);

    EXPECT_EQ(line.getErrorStatus(), "");
    const struct {
        const char *status;
        std::vector<std::string> sent;
    } cases[] = {
        {"error at line 12", {"selectline 12"}},
        {"Line 12", {}},             // found only ignoring case: no number is read
        {"error at line", {}},       // nothing after the word
        {"line x", {}},
        {"line  7: bad", {"selectline 7"}},
        {"in line 3, line 9", {"selectline 3"}},
    };
    for (const auto &c : cases) {
        status = c.status;
        heard.clear();
        EXPECT_EQ(line.getErrorStatus(), c.status);
        line.selectErrorStatusLine();
        EXPECT_EQ(heard, c.sent) << c.status;
    }

    // the status's room: its width + 15, or the whole width past half of it
    status = "error at line 12";
    // The room is the text width plus 15 unless that exceeds half the component's width; a width
    // of (int)w makes it exceed, so the whole width is returned.
    const float w = JedLineComponent::statusFont().getStringWidthFloat("error at line 12") + 15.f;
    EXPECT_FLOAT_EQ(line.errorStatusWidth("error at line 12"), w);
    line.setBounds(0, 0, (int)w, 20);
    EXPECT_FLOAT_EQ(line.errorStatusWidth("error at line 12"), (float)(int)w);

    // without an owner there is no status and nothing is sent
    JedLineComponent lone(nullptr, e.get());
    // With no owner to ask, the error status is empty and selecting its line sends nothing.
    EXPECT_EQ(lone.getErrorStatus(), "");
    heard.clear();
    lone.selectErrorStatusLine();
    EXPECT_TRUE(heard.empty());
}

} // namespace jed_editor_test
