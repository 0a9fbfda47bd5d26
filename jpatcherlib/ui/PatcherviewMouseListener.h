/* Objects that follow the mouse over a view's canvas ("addmouselistener"): each listener relays the
 * canvas's mouse events, and those of its children, to its target object as direct calls of the
 * target's "mousemove", "mouseenter", "mouseleave", "mousedown", "mousedrag", "mouseup",
 * "mousedoubleclick" and "mousewheel" methods, with (target, view, canvas x, canvas y, modifiers)
 * (the wheel adds its horizontal and vertical increments). A target without the method is not
 * called. A view's listeners live until "removemouselistener" for their target or the view's end.
 * Main thread. */
#ifndef NOX_JPATCHERLIB_UI_PATCHERVIEWMOUSELISTENER_H
#define NOX_JPATCHERLIB_UI_PATCHERVIEWMOUSELISTENER_H

#include <juce_gui_basics/juce_gui_basics.h>

#include "core/kernel/kernel_types.h"

class PatcherComponent;

class PatcherviewMouseListener : public juce::MouseListener {
public:
    PatcherviewMouseListener(t_object *view, PatcherComponent *canvas, t_object *target);
    ~PatcherviewMouseListener() override;
    t_object *getTarget() const { return target; }

    void mouseMove(const juce::MouseEvent &e) override { send("mousemove", e); }
    void mouseEnter(const juce::MouseEvent &e) override { send("mouseenter", e); }
    void mouseExit(const juce::MouseEvent &e) override { send("mouseleave", e); }
    void mouseDown(const juce::MouseEvent &e) override { send("mousedown", e); }
    void mouseDrag(const juce::MouseEvent &e) override { send("mousedrag", e); }
    void mouseUp(const juce::MouseEvent &e) override { send("mouseup", e); }
    void mouseDoubleClick(const juce::MouseEvent &e) override { send("mousedoubleclick", e); }
    void mouseWheelMove(const juce::MouseEvent &e, const juce::MouseWheelDetails &wheel) override;

private:
    void send(const char *selector, const juce::MouseEvent &e, const juce::MouseWheelDetails *wheel = nullptr);
    t_object *view;
    juce::Component::SafePointer<juce::Component> canvas;
    t_object *target;
};

/* "addmouselistener": 0, or -1 without view, canvas or object. */
long patcherview_addmouselistener(t_object *view, PatcherComponent *canvas, t_object *object);
/* "removemouselistener": removes every listener of the view for the object; 0 when one was
 * removed, else -1. */
long patcherview_removemouselistener(t_object *view, t_object *object);
/* The view's end: its listeners go. */
void patcherview_freemouselisteners(t_object *view);
/* The view's listeners (tests). */
int patcherview_countmouselisteners(t_object *view);

#endif
