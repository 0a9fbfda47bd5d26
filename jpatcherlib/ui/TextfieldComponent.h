// The text of a box on a canvas: a child of the box view covering the box's rectangle less the
// text field's margins. Idle, the box's text field paints itself in it. Editing, it hosts a text
// editor (TextfieldTextEditor) over the text, hands every change of the text to the box view, and
// when the edit ends commits the text: an object box's typing through the patcher's controller as
// one undoable retype, any other box by its "enter". It intercepts clicks while editing, or in a
// locked view when the text field's "editonclick" is set; otherwise clicks reach the box view.
// Main thread.
#ifndef NOX_JPATCHERLIB_UI_TEXTFIELD_COMPONENT_H
#define NOX_JPATCHERLIB_UI_TEXTFIELD_COMPONENT_H

#include <memory>

#include <juce_gui_basics/juce_gui_basics.h>

#include "core/kernel/kernel_types.h"
#include "jpatcherlib/ui/ZoomableComponent.h"

class AutoCompletionComponent;
class BoxComponent;
class TextfieldTextEditor;

class TextfieldComponent : public ZoomableComponent, public juce::TextEditor::Listener {
public:
    // The most characters of an entry that the symbol "textfield_inserted" shows.
    static constexpr int kInsertedMax = 15;

    TextfieldComponent(BoxComponent *box, ZoomController *controller);
    ~TextfieldComponent() override;

    void mouseDown(const juce::MouseEvent &e) override;
    void mouseDrag(const juce::MouseEvent &e) override;
    void mouseUp(const juce::MouseEvent &e) override;
    void resized() override;

    using ZoomableComponent::paint;
    void paint(juce::Graphics &g, const juce::AffineTransform &t) override;
    // The box view's rectangle less its margin of 3 and the text margins; nothing without a parent.
    void getBoundsCanvasRelative(double &x, double &y, double &width, double &height) override;

    // The editor's notifications. Escape and the loss of the keyboard focus do nothing: an edit
    // ends only by return, tab, another box's edit, the canvas, or the box view going away.
    // The toolkit's posted notice of a change: the editor reports what is new (nothing, when the
    // change was reported as it was made).
    void textEditorTextChanged(juce::TextEditor &editor) override;
    // A change of the edited text, reported by the editor as it is made.
    void editorTextChanged(TextfieldTextEditor &editor);
    void textEditorReturnKeyPressed(juce::TextEditor &editor) override;
    void textEditorEscapeKeyPressed(juce::TextEditor &) override {}
    void textEditorFocusLost(juce::TextEditor &) override {}
    void textEditorTextCut(juce::TextEditor &editor);
    void textEditorTextPasted(juce::TextEditor &editor);
    void textEditorTextUndone(juce::TextEditor &editor);
    void textEditorTextRedone(juce::TextEditor &editor);

    // Begins editing (the key, when given and not return, is the first one typed); ends and
    // commits it. The box view's beginEdit and endEdit wrap these.
    void beginEdit(const juce::KeyPress *key);
    void endEdit();
    // The box view goes away while editing: the editor goes without a commit (the text typed so
    // far is in the text field already), and the field forgets the view when the box is alive.
    void abandonEdit(bool boxAlive);

    void updateMouseInterception();
    // The text field's settings or text changed: shown again, and while editing the editor takes
    // them.
    void somethingChanged();

    // The auto-completion popup, made when an edit begins and the box offers a completion object
    // (jbox_get_autocompletion), deleted with the editor.
    void createAutoCompletion();
    void destroyAutoCompletion();
    AutoCompletionComponent *getAutoCompletion() const { return autoCompletion.get(); }
    // Its key hooks: the space accepts a filled-in name (and is still typed); tab and the up and
    // down arrows go to the list while it shows (true: the key is taken); return is never taken
    // (the editor's return key starts a new line, and the edit's own return handling closes it).
    bool handleSpaceBar();
    bool handleReturnKey();
    bool handleTabKey(const juce::KeyPress &key);
    bool handleUpOrDownArrowKey(const juce::KeyPress &key);
    // A key the editor handled (every key but tab), a press in the editor.
    void editorKeyPressed(const juce::KeyPress &key);
    void editorMouseDown();

    // The editor's text index under a point of this component, 0 when not editing.
    int getTextIndexAt(int x, int y) const;
    bool canCutOrCopy() const;
    bool canSelectAll() const;
    // Copies at most kInsertedMax characters of the text into the shared buffer and makes the
    // buffer (a zero-terminated array of juce::juce_wchar) the thing of "textfield_inserted";
    // null clears the thing.
    static void setGlobalInserted(const juce::String *text);

    bool isEditing() const { return editor != nullptr; }
    TextfieldTextEditor *getEditor() const { return editor.get(); }
    t_object *getTextfield() const { return textfield; }
    void setEditWhenUnlocked(bool on) { editWhenUnlocked = on; }
    bool getEditWhenUnlocked() const { return editWhenUnlocked; }
    bool getTextChanged() const { return textChanged; }

private:
    void createTextEditor();
    void destroyTextEditor();
    void initTextEditor();
    void initTextEditorParams();
    void initTextEditorBounds();
    void initTextEditorFont();
    void initTextEditorColors();
    void updateTextEditorText(bool forView);
    t_object *view() const;

    BoxComponent *boxComponent;
    std::unique_ptr<TextfieldTextEditor> editor;
    // Declared after the editor it listens to, so that it goes first.
    std::unique_ptr<AutoCompletionComponent> autoCompletion;
    t_object *textfield;
    bool textChanged = false;
    bool editWhenUnlocked = false;
    bool clickBeganEdit = false;
    // The text when the edit began: an edit ending with the same text commits nothing.
    juce::String textAtBegin;
};

#endif
