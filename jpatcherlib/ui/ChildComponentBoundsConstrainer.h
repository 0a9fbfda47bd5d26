/* Resize limits measured on one child component of a window instead of on the window: dragging a
 * left, right or top edge stops when the child reaches its minimum or maximum width or height; a
 * bottom-edge drag limits the window's own height. With no child nothing is limited. Main thread. */
#ifndef NOX_JPATCHERLIB_UI_CHILDCOMPONENTBOUNDSCONSTRAINER_H
#define NOX_JPATCHERLIB_UI_CHILDCOMPONENTBOUNDSCONSTRAINER_H

#include <juce_gui_basics/juce_gui_basics.h>

class ChildComponentBoundsConstrainer : public juce::ComponentBoundsConstrainer {
public:
    void setChild(juce::Component *c) { child = c; }
    juce::Component *getChild() const { return child.getComponent(); }

    void checkBounds(juce::Rectangle<int> &bounds, const juce::Rectangle<int> &previousBounds,
                     const juce::Rectangle<int> &limits, bool isStretchingTop, bool isStretchingLeft,
                     bool isStretchingBottom, bool isStretchingRight) override;

private:
    juce::Component::SafePointer<juce::Component> child;
};

#endif
