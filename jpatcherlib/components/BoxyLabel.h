// The label of a text label cell: shows the cell's text, opens a text editor for typing (by
// double click, Return or "editcell"), reports each committed text to its cell editor, and, when
// draggable, changes the cell's number by vertical drags (0.01 a pixel for a floating-point value,
// 1 for an integer), writing and reading back each step. While dragging the cursor is hidden and
// the pointer kept inside its monitor; at the end it returns to the press point.
#ifndef NOX_JPATCHERLIB_COMPONENTS_BOXYLABEL_H
#define NOX_JPATCHERLIB_COMPONENTS_BOXYLABEL_H

#include <juce_gui_basics/juce_gui_basics.h>

class DataTableComponent;

class BoxyLabel : public juce::Label, private juce::Timer {
public:
    BoxyLabel(const juce::String &name, const juce::String &text, DataTableComponent *cellEditor,
              juce::Label::Listener *listener);
    // Clears the owner's edit cell and closes an open text editor keeping its text, so a changed
    // text is still written to the client.
    ~BoxyLabel() override;

    // Sets the text; with notify also reports it as edited (so it is written to the client).
    void setText(const juce::String &text, bool notify);
    using juce::Label::setText;
    // Opens the text editor when the client lets the cell be edited, recording the edit cell.
    void showEditor();

    void setDraggable(bool draggable, bool floatingPoint)
    {
        this->draggable = draggable;
        this->floatingPoint = floatingPoint;
    }
    bool isDraggable() const { return draggable; }
    bool isFloatingPoint() const { return floatingPoint; }
    bool isDragging() const { return dragging; }

    // How long a press is held before the cell editor's notifyDrag runs.
    static constexpr int kHoldMs = 200;

    void mouseDown(const juce::MouseEvent &e) override;
    void mouseDrag(const juce::MouseEvent &e) override;
    void mouseUp(const juce::MouseEvent &e) override;
    void paint(juce::Graphics &g) override;
    void inputAttemptWhenModal() override;

protected:
    juce::TextEditor *createEditorComponent() override;
    void textWasEdited() override;

private:
    void timerCallback() override;
    // Keeps the pointer inside the monitor of the press point, shrunk by 10 on every side.
    void keepPointerOnScreen(juce::Point<int> pointer);

    DataTableComponent *cellEditor;
    juce::Label::Listener *listener;
    bool draggable = false;
    bool floatingPoint = false;
    bool dragging = false;
    bool mouseReleased = true;
    int lastY = 0;
    int intValue = 0;
    double doubleValue = 0.;
    juce::Point<int> pressPoint;
    juce::MouseCursor savedCursor;
};

#endif
