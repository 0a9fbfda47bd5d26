// The toolkit text editor laid over a box's text while it is edited (see TextfieldTextEditor.h).
#include "jpatcherlib/ui/TextfieldTextEditor.h"

#include <string>

#include "core/kernel/kernel_types.h"
#include "jpatcherlib/audiohost/outside_text.h"
#include "jpatcherlib/model/jpatcher_accessors.h"
#include "jpatcherlib/ui/BoxComponent.h"
#include "jpatcherlib/ui/PatcherComponent.h"
#include "jpatcherlib/ui/TextfieldComponent.h"

namespace {

using KP = juce::KeyPress;
using MK = juce::ModifierKeys;

// The edit shortcuts the toolkit's editor knows, recognised here first so that each sends its
// notification and keeps the undo counts.
enum class Shortcut { none, copy, cut, paste, undo, redo };

Shortcut shortcut_of(const KP &key)
{
    if (key == KP('c', MK::commandModifier, 0) || key == KP(KP::insertKey, MK::ctrlModifier, 0))
        return Shortcut::copy;
    if (key == KP('x', MK::commandModifier, 0) || key == KP(KP::deleteKey, MK::shiftModifier, 0))
        return Shortcut::cut;
    if (key == KP('v', MK::commandModifier, 0) || key == KP(KP::insertKey, MK::shiftModifier, 0))
        return Shortcut::paste;
    if (key == KP('z', MK::commandModifier, 0))
        return Shortcut::undo;
    if (key == KP('y', MK::commandModifier, 0) || key == KP('z', MK::commandModifier | MK::shiftModifier, 0))
        return Shortcut::redo;
    return Shortcut::none;
}

bool is_word_character(juce::juce_wchar c)
{
    if (juce::CharacterFunctions::isWhitespace(c))
        return false;
    // ASCII punctuation separates words; every other character (letters, digits, the rest of
    // Unicode) belongs to one.
    return c >= 128 || juce::CharacterFunctions::isLetterOrDigit(c) || c == '_';
}

// CR LF pairs as single line breaks, in one pass. (The toolkit's editor makes the same change
// itself, replacing one pair at a time, each time copying the rest of the text: a pasted text of
// many short lines took seconds.)
juce::String single_line_breaks(const juce::String &text)
{
    if (!text.contains("\r\n"))
        return text;
    std::u32string out;
    out.reserve(static_cast<size_t>(text.length()));
    for (auto p = text.getCharPointer(); !p.isEmpty();) {
        const juce::juce_wchar c = p.getAndAdvance();
        if (c == '\r' && *p == '\n')
            continue;
        out.push_back(static_cast<char32_t>(c));
    }
    out.push_back(0);
    return juce::String(juce::CharPointer_UTF32(reinterpret_cast<const juce::CharPointer_UTF32::CharType *>(out.data())));
}

} // namespace

TextfieldTextEditor::TextfieldTextEditor(BoxComponent *box, TextfieldComponent *field)
    : boxComponent(box), textfieldComponent(field), filter(*this)
{
    setInputFilter(&filter, false);
}

TextfieldTextEditor::~TextfieldTextEditor() { setInputFilter(nullptr, false); }

juce::String TextfieldTextEditor::Filter::filterNewText(juce::TextEditor &, const juce::String &newInput)
{
    editor.checkLongRun(newInput);
    if (newInput == " " && editor.spaceInserted()) {
        editor.inserted = {};
        return {};
    }
    editor.inserted = single_line_breaks(newInput);
    return editor.inserted;
}

// The toolkit's editor wraps a word longer than a line by laying the rest of the word out again
// for every line it fills, which for a pasted run of 100,000 characters takes minutes. Such a
// text is shown unwrapped (one long line, laid out once) for the rest of the edit.
void TextfieldTextEditor::checkLongRun(const juce::String &text)
{
    if (longRun || text.length() <= kLongRun)
        return;
    int run = 0;
    for (auto p = text.getCharPointer(); !p.isEmpty();) {
        run = juce::CharacterFunctions::isWhitespace(p.getAndAdvance()) ? 0 : run + 1;
        if (run > kLongRun) {
            longRun = true;
            wrapped = false;
            setMultiLine(true, false);
            return;
        }
    }
}

void TextfieldTextEditor::setWordWrap(bool on)
{
    wrapped = on && !longRun;
    setMultiLine(true, wrapped);
}

juce::String TextfieldTextEditor::textFromOutside(const char *data, size_t size) { return outside_text(data, size); }

bool TextfieldTextEditor::spaceInserted() { return textfieldComponent->handleSpaceBar(); }

void TextfieldTextEditor::checkTextChanged()
{
    const juce::String now = getText();
    if (now == reportedText) {
        inserted.clear();
        return;
    }
    reportedText = now;
    reportedLength = getTotalNumChars();
    juce::Component::SafePointer<TextfieldTextEditor> safe(this);
    textfieldComponent->editorTextChanged(*this);
    if (safe)
        inserted.clear();
}

template <typename F> void TextfieldTextEditor::undoableChange(F &&change)
{
    inserted.clear();
    newTransaction();
    change();
    // A change of length needs no comparison of the texts.
    if (getTotalNumChars() != reportedLength || getText() != reportedText) {
        undoCount++;
        redoCount = 0;
    }
}

bool TextfieldTextEditor::canUndo() const { return !isReadOnly() && isEnabled() && undoCount > 0; }

bool TextfieldTextEditor::canRedo() const { return !isReadOnly() && isEnabled() && redoCount > 0; }

void TextfieldTextEditor::reportChange(Notice notice, bool notify)
{
    juce::Component::SafePointer<TextfieldTextEditor> safe(this);
    checkTextChanged();
    if (safe && notify)
        (textfieldComponent->*notice)(*this);
}

void TextfieldTextEditor::stepHistory(bool undo, bool notify)
{
    if (isReadOnly())
        return;
    inserted.clear();
    int &from = undo ? undoCount : redoCount;
    int &to = undo ? redoCount : undoCount;
    if (from > 0 && (undo ? juce::TextEditor::undo() : juce::TextEditor::redo())) {
        from--;
        to++;
    } else {
        from = 0; // the toolkit's history has nothing more (it keeps a limited number of steps)
    }
    reportChange(undo ? &TextfieldComponent::textEditorTextUndone : &TextfieldComponent::textEditorTextRedone, notify);
}

void TextfieldTextEditor::cut(bool notify)
{
    if (isReadOnly())
        return;
    undoableChange([this] { juce::TextEditor::cut(); });
    reportChange(&TextfieldComponent::textEditorTextCut, notify);
}

void TextfieldTextEditor::pasteText(const juce::String &text, bool notify)
{
    if (isReadOnly() || text.isEmpty())
        return;
    undoableChange([this, &text] { insertTextAtCaret(text); });
    reportChange(&TextfieldComponent::textEditorTextPasted, notify);
}

void TextfieldTextEditor::forwardDelete()
{
    if (isReadOnly())
        return;
    undoableChange([this] { juce::TextEditor::keyPressed(KP(KP::deleteKey)); });
    checkTextChanged();
}

void TextfieldTextEditor::setTextWithoutNotification(const juce::String &text)
{
    checkLongRun(text);
    setText(text, false);
    reportedText = getText();
    reportedLength = getTotalNumChars();
    undoCount = redoCount = 0;
    inserted.clear();
}

void TextfieldTextEditor::replaceText(const juce::String &text)
{
    // The toolkit's clear forgets the undo history.
    clear();
    undoCount = redoCount = 0;
    setCaretPosition(0);
    undoableChange([this, &text] { insertTextAtCaret(text); });
    setCaretPosition(getTotalNumChars());
    checkTextChanged();
}

juce::String TextfieldTextEditor::getWordAtIndex(const juce::String &text, int index)
{
    const int length = text.length();
    if (index < 0 || index > length)
        return {};
    int start = index, end = index;
    while (start > 0 && is_word_character(text[start - 1]))
        start--;
    while (end < length && is_word_character(text[end]))
        end++;
    return text.substring(start, end);
}

void TextfieldTextEditor::mouseDown(const juce::MouseEvent &e)
{
    juce::TextEditor::mouseDown(e);
    const juce::String text = getText();
    if (text.isEmpty())
        return;
    const int index = getCaretPosition();
    const juce::juce_wchar c = index < text.length() ? text[index] : text[text.length() - 1];
    boxComponent->textfieldComponentMouseDownOnCharacter(index, c, getWordAtIndex(text, index));
}

bool TextfieldTextEditor::keyPressed(const juce::KeyPress &key)
{
    juce::Component::SafePointer<TextfieldTextEditor> safe(this);
    TextfieldComponent *field = textfieldComponent;
    BoxComponent *box = boxComponent;
    const int code = key.getKeyCode();
    const MK mods = key.getModifiers();
    const bool plain = !mods.isAnyModifierKeyDown();
    // The auto-completion popup's keys: the space, the return and the arrows and tab while its
    // list shows.
    if (code == KP::spaceKey && plain && key.getTextCharacter() == ' ' && field->handleSpaceBar())
        return true;
    if (code == KP::returnKey && plain && field->handleReturnKey())
        return true;
    if ((code == KP::upKey || code == KP::downKey) && field->handleUpOrDownArrowKey(key))
        return true;
    if (code == KP::tabKey && field->handleTabKey(key))
        return true;
    // The box's own filter may change or refuse the key, or delete the box view.
    juce::KeyPress k = key;
    if (!box->keyPressedFilter(k) || !safe)
        return true;
    t_object *tf = field->getTextfield();
    bool wantsReturn = tf && textfield_get_wantsreturn(tf);
    const bool wantsTab = tf && textfield_get_wantstab(tf);
    const MK kmods = k.getModifiers();
    const bool isReturn = k.getKeyCode() == KP::returnKey &&
                          !(kmods.isCommandDown() || kmods.isCtrlDown() || kmods.isAltDown());
    if (isReturn && kmods.isShiftDown()) {
        // Shift-return is a return with the field's wish inverted.
        wantsReturn = !wantsReturn;
        k = KP(KP::returnKey, MK(), k.getTextCharacter());
    }
    const bool isTab = k.getKeyCode() == KP::tabKey && !(kmods.isCommandDown() || kmods.isCtrlDown() || kmods.isAltDown());
    if ((isReturn && !wantsReturn) || (isTab && !wantsTab)) {
        PatcherComponent *canvas = box->getPatcherComponent();
        if (!canvas || canvas->getLocked()) {
            box->endEdit();
            return true;
        }
        // Unlocked: the edit may replace the box; after a return the box now standing in its
        // place is selected, and the canvas keeps the keyboard focus.
        juce::Component::SafePointer<PatcherComponent> safeCanvas(canvas);
        SelectableComponent *now = canvas->getEditedBox() == box ? canvas->endEditBox() : (box->endEdit(), nullptr);
        if (safeCanvas && isReturn && now)
            canvas->getBoxSelection().selectOnly(now);
        if (safeCanvas && canvas->isParentOf(juce::Component::getCurrentlyFocusedComponent()))
            canvas->grabKeyboardFocus();
        return true;
    }
    switch (shortcut_of(k)) {
    case Shortcut::copy:
        copy();
        return true;
    case Shortcut::cut:
        box->menu_cut();
        return true;
    case Shortcut::paste: {
        const juce::String clip = juce::SystemClipboard::getTextFromClipboard();
        pasteBytes(clip.toRawUTF8(), clip.getNumBytesAsUTF8(), true);
        return true;
    }
    case Shortcut::undo:
        undoEdit(true);
        return true;
    case Shortcut::redo:
        redoEdit(true);
        return true;
    case Shortcut::none:
        break;
    }
    bool used = false;
    undoableChange([this, &k, &used] { used = juce::TextEditor::keyPressed(k); });
    checkTextChanged();
    // Every key but tab also reaches the auto-completion component.
    if (safe && k.getKeyCode() != KP::tabKey)
        field->editorKeyPressed(k);
    return used;
}
