// The toolkit text editor laid over a box's text while it is edited. It adds what the box's text
// editing needs beyond the toolkit's own editor: a synchronous text-change notification (the
// toolkit posts its own one asynchronously), the text the last entry inserted, undo and redo
// counts from which canUndo and canRedo answer, cut, paste, undo and redo with notification, the
// word around an index, and a hook consulted before a lone space is inserted. Every insertion
// passes an input filter of the editor's own, which records it. Main thread.
#ifndef NOX_JPATCHERLIB_UI_TEXTFIELD_TEXT_EDITOR_H
#define NOX_JPATCHERLIB_UI_TEXTFIELD_TEXT_EDITOR_H

#include <cstring>

#include <juce_gui_basics/juce_gui_basics.h>

class BoxComponent;
class TextfieldComponent;

class TextfieldTextEditor : public juce::TextEditor {
public:
    TextfieldTextEditor(BoxComponent *box, TextfieldComponent *field);
    ~TextfieldTextEditor() override;

    void mouseDown(const juce::MouseEvent &e) override;
    // The key handling of a box's text (see the .cpp); true when the key was used.
    bool keyPressed(const juce::KeyPress &key) override;
    void focusGained(FocusChangeType cause) override { juce::TextEditor::focusGained(cause); }
    void focusLost(FocusChangeType cause) override { juce::TextEditor::focusLost(cause); }
    // Asked before a lone space is inserted: true drops the space.
    bool spaceInserted();

    // Whether an undo or a redo would change the text (false while read-only or disabled).
    bool canUndo() const;
    bool canRedo() const;
    // The editor's edit commands, each telling the field of the change (cut, paste, undo, redo)
    // and keeping the undo and redo counts. cut copies nothing: the box view copies first; a paste
    // inserts the given text (the clipboard's, for the paste command) in place of the highlighted.
    void cut(bool notify);
    void pasteText(const juce::String &text, bool notify);
    // The same with text from outside (the clipboard's bytes): see textFromOutside.
    void pasteBytes(const char *data, size_t size, bool notify) { pasteText(textFromOutside(data, size), notify); }
    // Text from outside the editor (the clipboard, the box's text, an object's UTF-8) as a toolkit
    // string: as UTF-8 when it is valid, else byte by byte as Latin-1. The toolkit's strings take
    // valid UTF-8 for granted and read past the end of anything else.
    static juce::String textFromOutside(const char *data, size_t size);
    static juce::String textFromOutside(const char *text) { return textFromOutside(text, text ? strlen(text) : 0); }
    void undoEdit(bool notify) { stepHistory(true, notify); }
    void redoEdit(bool notify) { stepHistory(false, notify); }
    void forwardDelete();

    // The text the last entry (a typed key, a paste, an insertion) put in, empty when it removed
    // text only or nothing has been entered since the last change was reported.
    const juce::String &getTextInsertedByTextEntry() const { return inserted; }
    // The word around the index: the run of characters that are neither white space nor
    // punctuation that holds the index (or ends just before it); empty when there is none.
    static juce::String getWordAtIndex(const juce::String &text, int index);

    // Replaces the text without telling anybody; the undo history starts again.
    void setTextWithoutNotification(const juce::String &text);
    // Clears the text, puts the caret at 0, inserts the text and leaves the caret after it; the
    // change is reported as an entry.
    void replaceText(const juce::String &text);
    // Reports a change of the text since the last report to the field, at once. The toolkit's own
    // notice of a change comes later (it is posted); the field answers it by calling this, which
    // finds nothing new by then.
    void checkTextChanged();

    // Word wrap as the field asks; it stays off for the rest of the edit once the text takes a run
    // of more than kLongRun characters without white space (see the .cpp).
    static constexpr int kLongRun = 1000;
    void setWordWrap(bool on);
    bool hasLongRun() const { return longRun; }
    bool isWordWrapped() const { return wrapped; }

    // Counts kept for canUndo and canRedo (tests).
    int getUndoCount() const { return undoCount; }
    int getRedoCount() const { return redoCount; }

private:
    struct Filter : juce::TextEditor::InputFilter {
        explicit Filter(TextfieldTextEditor &e) : editor(e) {}
        juce::String filterNewText(juce::TextEditor &, const juce::String &newInput) override;
        TextfieldTextEditor &editor;
    };
    // Runs an edit of the text as one undoable step: a new toolkit transaction first, so that every
    // change is undone by one undo, and the counts follow.
    template <typename F> void undoableChange(F &&change);
    // Reports the change, then (when asked) tells the field which command made it.
    using Notice = void (TextfieldComponent::*)(juce::TextEditor &);
    void reportChange(Notice notice, bool notify);
    // One step back (undo) or forward through the toolkit's history, the counts following.
    void stepHistory(bool undo, bool notify);
    // Notes a run longer than kLongRun in the text about to be taken, turning word wrap off.
    void checkLongRun(const juce::String &text);

    BoxComponent *boxComponent;
    TextfieldComponent *textfieldComponent;
    Filter filter;
    juce::String inserted;
    juce::String reportedText; // the text as last reported, and its length in characters
    int reportedLength = 0;
    bool longRun = false;
    bool wrapped = false;
    int undoCount = 0;
    int redoCount = 0;
};

#endif
