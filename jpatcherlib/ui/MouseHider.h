/* Hides the mouse cursor while the user types into a box and shows it again when the mouse moves
 * 4 pixels or more from where it was hidden, or a button is pressed or dragged. One instance for the
 * program (made on first use, kept to the end). Main thread. */
#ifndef NOX_JPATCHERLIB_UI_MOUSEHIDER_H
#define NOX_JPATCHERLIB_UI_MOUSEHIDER_H

#include <juce_gui_basics/juce_gui_basics.h>

class MouseHider : public juce::MouseListener {
public:
    static MouseHider &getInstance();
    ~MouseHider() override;

    // Hides the cursor (once) and listens to the desktop's mouse until it shows again.
    void hideUntilMouseMoves();
    // Shows the cursor when `screen` lies 4 pixels or more (the distance truncated) from the point
    // where it was hidden.
    void showIfMoved(juce::Point<int> screen);
    void showCursor();
    bool isCursorHidden() const { return cursorHidden; }

    void mouseMove(const juce::MouseEvent &e) override { showIfMoved(e.getScreenPosition()); }
    void mouseDown(const juce::MouseEvent &) override { showCursor(); }
    void mouseDrag(const juce::MouseEvent &) override { showCursor(); }

private:
    MouseHider() = default;
    bool cursorHidden = false;
    int hiddenX = 0, hiddenY = 0;
};

#endif
