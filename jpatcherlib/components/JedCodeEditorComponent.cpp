// The code editor's keys, automatic indentation, double-click token, paste, highlight ranges and
// notices.
#include "jpatcherlib/components/JedCodeEditorComponent.h"

#include "core/formats/compression.h"
#include "core/kernel/atom.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "jpatcherlib/audiohost/outside_text.h"
#include "jpatcherlib/components/CodeTokenisers.h"
#include "jpatcherlib/components/NoxLookAndFeel.h"
#include "jpatcherlib/model/jclipboard.h"

JedCodeEditorComponent::JedCodeEditorComponent(juce::CodeDocument &document, juce::CodeTokeniser *t)
    : juce::CodeEditorComponent(document, t), tokeniser(t)
{
    // Code is indented with tab characters: the automatic indentation inserts tabs, so the Tab
    // key does too.
    setTabSize(4, false);
    // The line numbers are the gutter beside the editor (JedLineNumberComponent), not the toolkit's.
    setLineNumbersShown(false);
    // Only the scroll bars that exist among the children at construction get the classic look.
    for (juce::Component *child : getChildren())
        if (auto *bar = dynamic_cast<juce::ScrollBar *>(child))
            NoxLookAndFeel::setScrollBarClassicLook(*bar, true);
}

JedCodeEditorComponent::~JedCodeEditorComponent() = default;

void JedCodeEditorComponent::setFont(const juce::Font &font)
{
    // The toolkit font is set first, so listeners see the new character width and line height when
    // notified.
    juce::CodeEditorComponent::setFont(font);
    callEach(listeners, [this](Listener &l) { l.codeEditorFontChanged(*this); });
}

void JedCodeEditorComponent::editorViewportPositionChanged()
{
    // Scrolling is forwarded as a first-line notice. The gutter repaints, and each annotation
    // repositions itself.
    callEach(listeners, [this](Listener &l) { l.codeEditorFirstLineChanged(*this); });
}

// ---- keys ----

bool JedCodeEditorComponent::keyPressed(const juce::KeyPress &key)
{
    // Command-V and Shift-Insert are not pasted here. The owner gets "paste" with this editor as
    // an object atom. Without an owner the key is consumed and nothing happens.
    if (key == juce::KeyPress('v', juce::ModifierKeys::commandModifier, 0)
        || key == juce::KeyPress(juce::KeyPress::insertKey, juce::ModifierKeys::shiftModifier, 0)) {
        if (owner) {
            t_atom a;
            atom_setobj(&a, this);
            object_method_typed(owner, gensym("paste"), 1, &a, nullptr);
        }
        return true;
    }
    // Command-Return only evaluates; it is consumed, so no new line is inserted.
    if (key == juce::KeyPress(juce::KeyPress::returnKey, juce::ModifierKeys::commandModifier, 0)) {
        callEach(jedListeners, [](JedListener &l) { l.evaluate(); });
        return true;
    }
    // The caret is remembered so that a key that moves it sends a change message, which the status
    // line listens for.
    const int caretBefore = getCaretPos().getPosition();
    const bool used = juce::CodeEditorComponent::keyPressed(key);
    if (key.getKeyCode() == juce::KeyPress::escapeKey && owner)
        object_method(owner, gensym("finddoneclicked"));
    if (getCaretPos().getPosition() != caretBefore)
        sendChangeMessage();
    return used;
}

// Return goes through insertNewLine so that the automatic indentation applies.
void JedCodeEditorComponent::handleReturnKey() { insertNewLine(getDocument().getNewLineCharacters()); }

void JedCodeEditorComponent::insertNewLine(const juce::String &newLine)
{
    if (!tokeniser) {
        insertTextAtCaret(newLine);
        return;
    }
    const juce::CodeDocument::Position caret = getCaretPos();
    const juce::String line = getDocument().getLine(caret.getLineNumber());
    const int length = line.length();
    const juce::juce_wchar at = caret.getCharacter();
    // For "abc\n" (length 4), a caret on the '\n' at index 3 indents. A caret on 'b' at index 1
    // satisfies 1 < 3 and gets a plain line break.
    if (at != '\n' && at != '\r' && caret.getIndexInLine() < length - 1) {
        insertTextAtCaret(newLine); // the caret is inside the line
        return;
    }
    // The indent is the leading tabs plus every '{' on the line; '}' does not reduce it. For
    // example, "\tif (x) {" gives 2 tabs.
    int tabs = 0;
    for (int i = 0; i < length && line[i] == '\t'; i++)
        tabs++;
    for (int i = 0; i < length; i++)
        tabs += line[i] == '{';
    insertTextAtCaret(newLine + juce::String::repeatedString("\t", tabs));
}

// ---- double click ----

void JedCodeEditorComponent::detectToken(juce::CodeDocument::Position &start, juce::CodeDocument::Position &end)
{
    // The flags are shared by both passes: a point joins a number, never a name.
    bool letterSeen = false, underscoreSeen = false;
    auto accepted = [&](juce::juce_wchar c) {
        if (codeIsLetter(c)) {
            letterSeen = true;
            return true;
        }
        if (codeIsDigit(c))
            return true;
        if (c == '_') {
            underscoreSeen = true;
            return true;
        }
        // A point is taken only before any letter or underscore, so "3.14" is one token but
        // "obj.len" stops at the point.
        return c == '.' && !letterSeen && !underscoreSeen;
    };
    // The forward pass runs first, so letters right of the click already block a point on the way
    // back.
    while (end.getPosition() < getDocument().getNumCharacters() && accepted(end.getCharacter()))
        end.moveBy(1);
    // The backward pass restarts from the end and rescans the forward part too. It stops at the
    // line start, so it never crosses lines.
    start = end;
    while (start.getIndexInLine() > 0 && accepted(start.movedBy(-1).getCharacter()))
        start.moveBy(-1);
}

void JedCodeEditorComponent::mouseDoubleClick(const juce::MouseEvent &e)
{
    juce::CodeDocument::Position start(getPositionAt(e.x, e.y));
    const juce::juce_wchar c = start.getCharacter();
    const bool bracket = c == '(' || c == ')' || c == '[' || c == ']' || c == '{' || c == '}';
    // Triple clicks and brackets keep the toolkit's own double-click handling.
    if (e.getNumberOfClicks() > 2 || bracket) {
        juce::CodeEditorComponent::mouseDoubleClick(e);
        return;
    }
    juce::CodeDocument::Position end(start);
    detectToken(start, end);
    // Clicking just after a token selects it. For example, a click on the space after "foo" leaves
    // end there, and start walks back over "foo".
    selectRegion(start, end);
}

// ---- paste ----

void JedCodeEditorComponent::insertUTF8(const char *bytes, size_t length)
{
    // Null or empty input inserts nothing.
    if (!bytes || length == 0)
        return;
    // The toolkit's strings take valid UTF-8 for granted and read past the end of anything else:
    // other bytes go in one Latin-1 character each.
    insertTextAtCaret(outside_text(bytes, juce::jmin(length, (size_t)0x7FFFFFFF)));
}

void JedCodeEditorComponent::handlePaste()
{
    // A clipboard object is made for each paste and freed at the end.
    t_object *clip = static_cast<t_object *>(object_new(_sym_nobox, gensym("clipboard")));
    if (!clip)
        return;
    t_handle text = nullptr;
    object_method(clip, gensym("getdata"), &text, reinterpret_cast<void *>((t_ptr_int)CLIPBOARD_TEXT));
    // Null-termination makes the handle one byte longer, so length excludes the terminator.
    if (text && sysmem_nullterminatehandle(text) == NOX_ERR_NONE) {
        const t_atom_long length = (t_atom_long)sysmem_handlesize(text) - 1;
        t_handle inflated = nullptr;
        // Compressed patcher text is inflated into a new handle. If that fails, the raw text is
        // pasted instead.
        if (compression_istextcompressedjson(*text, length)) {
            inflated = sysmem_newhandle(0);
            if (inflated && compression_decompressjson(*text, length, inflated) != NOX_ERR_NONE) {
                sysmem_freehandle(inflated); // damaged: the compressed text itself is pasted
                inflated = nullptr;
            }
        }
        if (inflated)
            insertUTF8(*inflated, sysmem_handlesize(inflated) - 1);
        else
            insertUTF8(*text, (size_t)length);
        if (inflated)
            sysmem_freehandle(inflated);
    }
    // The text handle is freed even when null-termination failed.
    if (text)
        sysmem_freehandle(text);
    object_free(clip);
}

// ---- highlight ranges ----

void JedCodeEditorComponent::addHighlightRange(int startLine, int startIndex, int endLine, int endIndex)
{
    // Ranges are stored without checks and painted until clearHighlightRanges.
    highlights.push_back({startLine, startIndex, endLine, endIndex});
    repaint();
}

void JedCodeEditorComponent::clearHighlightRanges()
{
    highlights.clear();
    repaint();
}

juce::RectangleList<int> JedCodeEditorComponent::highlightRectangles(int startLine, int startIndex, int endLine,
                                                                    int endIndex) const
{
    juce::RectangleList<int> rects;
    auto &doc = getDocument();
    const juce::Rectangle<int> a = getCharacterBounds(juce::CodeDocument::Position(doc, startLine, startIndex));
    const juce::Rectangle<int> b = getCharacterBounds(juce::CodeDocument::Position(doc, endLine, endIndex));
    const int h = getLineHeight();
    if (startLine == endLine) {
        // jmax keeps a reversed range on one line at zero width.
        rects.add(a.getX(), a.getY(), juce::jmax(0, b.getX() - a.getX()), h);
        return rects;
    }
    rects.add(a.getX(), a.getY(), juce::jmax(0, getWidth() - a.getX()), h);
    if (b.getY() > a.getY() + h)
        rects.add(0, a.getY() + h, getWidth(), b.getY() - a.getY() - h);
    rects.add(0, b.getY(), b.getX(), h);
    return rects;
}

void JedCodeEditorComponent::paint(juce::Graphics &g)
{
    // Highlights are filled after the toolkit paints, so they lie over the text.
    juce::CodeEditorComponent::paint(g);
    if (highlights.empty())
        return;
    g.setColour(findColour(juce::CodeEditorComponent::highlightColourId));
    for (const Range &r : highlights)
        g.fillRectList(highlightRectangles(r.startLine, r.startIndex, r.endLine, r.endIndex));
}
