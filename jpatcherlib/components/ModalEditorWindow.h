// A small resizable window that edits a text for a component (a box in a patcher view, a data
// view's cell): a caption, a multi-line editor and OK and Cancel buttons. It opens 25 pixels right
// of and below the owner's top-left corner (kept on the owner's display), follows the owner when
// that moves, and runs as a modal loop ending with 1 for OK and 0 for Cancel; the caller reads the
// text with getEditorText and deletes the window.
//
// ModelessProgressDialog is a plain window meant to hold a progress display; nothing fills it.
#ifndef NOX_JPATCHERLIB_COMPONENTS_MODALEDITORWINDOW_H
#define NOX_JPATCHERLIB_COMPONENTS_MODALEDITORWINDOW_H

#include <functional>

#include <juce_gui_basics/juce_gui_basics.h>

class ModalEditorWindow;

class ModalEditorComponent : public juce::Component, public juce::Button::Listener, public juce::TextEditor::Listener {
public:
    ModalEditorComponent(ModalEditorWindow *window, const juce::String &text, const juce::String &caption,
                         bool returnKeyCommits);
    ~ModalEditorComponent() override;

    void mouseDown(const juce::MouseEvent &) override;
    void mouseDrag(const juce::MouseEvent &) override;
    void paint(juce::Graphics &) override;
    void resized() override;

    void textEditorReturnKeyPressed(juce::TextEditor &) override;
    void textEditorEscapeKeyPressed(juce::TextEditor &) override;
    void textEditorTextChanged(juce::TextEditor &) override {}
    void textEditorFocusLost(juce::TextEditor &) override {}

    void buttonClicked(juce::Button *) override;

    juce::TextEditor &getEditor() { return editor; }
    juce::TextButton &getOkButton() { return ok; }
    juce::TextButton &getCancelButton() { return cancel; }
    juce::Label &getCaption() { return caption; }

private:
    juce::TextEditor editor;
    juce::TextButton ok, cancel;
    juce::Label caption;
    ModalEditorWindow *window;
    int downX = 0, downY = 0;
};

class ModalEditorWindow : public juce::ResizableWindow, public juce::ComponentMovementWatcher {
public:
    static constexpr int kWidth = 418, kHeight = 260, kOffset = 25;

    // owner must not be null.
    ModalEditorWindow(juce::Component *owner, const juce::String &text, const juce::String &caption,
                      bool returnKeyCommits);
    ~ModalEditorWindow() override;

    void getEditorText(juce::String &out);
    ModalEditorComponent *getEditorComponent();

    void componentMovedOrResized(bool wasMoved, bool wasResized) override;
    void componentPeerChanged() override {}
    void componentVisibilityChanged() override {}
    // Where the window goes for an owner whose top-left corner is at (x, y) on the screen.
    static juce::Rectangle<int> placeFor(juce::Point<int> ownerTopLeft);

private:
    juce::Component *owner;
};

class ModelessProgressDialog : public juce::ResizableWindow {
public:
    // What the dialog would show: a message, a progress value and a cancel callback.
    class Content : public juce::Component {
    public:
        juce::TextEditor message;
        double progress = 0.;
        std::function<void()> cancelCallback;
    };

    explicit ModelessProgressDialog(const juce::String &title);
    ModelessProgressDialog(const juce::String &title, bool unused);

    void setProgress(double value);
    void setCancelCallback(std::function<void()> callback);
    void setMessage(const juce::String &text);

private:
    Content *content = nullptr; // never set
};

#endif
