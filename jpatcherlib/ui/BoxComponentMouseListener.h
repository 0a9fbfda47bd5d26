// The hover listener of one box view: in a locked view it drives the tooltip window's tracking for
// boxes with "hinttrack" (entering starts it, moving shows the box's tip at once and follows the
// box, dragging follows, leaving stops; a move over a box without "hinttrack" stops tracking that
// is on), and in every view it tells the patcher's box listeners "boxmousemove", "boxmouseenter"
// and "boxmouseleave" (listener, box). It listens to its box view only, not to the view's
// children; the box view owns it. Main thread.
#ifndef NOX_JPATCHERLIB_UI_BOX_COMPONENT_MOUSE_LISTENER_H
#define NOX_JPATCHERLIB_UI_BOX_COMPONENT_MOUSE_LISTENER_H

#include <juce_gui_basics/juce_gui_basics.h>

#include "core/kernel/kernel_types.h"

class BoxComponent;

class BoxComponentMouseListener : public juce::MouseListener {
public:
    explicit BoxComponentMouseListener(BoxComponent *owner);
    ~BoxComponentMouseListener() override;

    void mouseMove(const juce::MouseEvent &e) override;
    void mouseEnter(const juce::MouseEvent &e) override;
    void mouseExit(const juce::MouseEvent &e) override;
    void mouseDown(const juce::MouseEvent &) override {}
    void mouseDrag(const juce::MouseEvent &e) override;
    void mouseUp(const juce::MouseEvent &) override {}
    void mouseDoubleClick(const juce::MouseEvent &) override {}
    void mouseWheelMove(const juce::MouseEvent &, const juce::MouseWheelDetails &) override {}

    // Sends the selector with (listener, box) to every box listener of the box's patcher. The list
    // is copied first, so a listener may add or remove listeners (itself too) while it is told.
    static void tellBoxListeners(t_object *box, t_symbol *selector);

private:
    // Whether hint tracking applies: a locked view and a box with "hinttrack".
    bool locked() const;
    bool tracksHint() const;
    BoxComponent *boxComponent;
};

#endif
