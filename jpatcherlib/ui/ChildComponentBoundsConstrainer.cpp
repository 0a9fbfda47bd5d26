// Resize limits measured on a child component (see ChildComponentBoundsConstrainer.h).
#include "jpatcherlib/ui/ChildComponentBoundsConstrainer.h"

#include <algorithm>

// The child's width or height changes by the same amount as the window's, so each branch clamps
// the child's would-be size and shifts the dragged window edge back by the excess. The limits
// rectangle is ignored.
void ChildComponentBoundsConstrainer::checkBounds(juce::Rectangle<int> &bounds, const juce::Rectangle<int> &previous,
                                                  const juce::Rectangle<int> &, bool isStretchingTop,
                                                  bool isStretchingLeft, bool isStretchingBottom,
                                                  bool isStretchingRight)
{
    juce::Component *c = child.getComponent();
    if (!c)
        return;
    const auto cb = c->getBounds();
    // Taking the max keeps the clamp range valid when the maximum is unset or below the minimum:
    // minW 100 with maxW 0 becomes 100..100.
    const int minW = getMinimumWidth(), maxW = std::max(minW, getMaximumWidth());
    const int minH = getMinimumHeight(), maxH = std::max(minH, getMaximumHeight());
    if (isStretchingLeft) {
        // The child's left edge moves with the window's; its right edge stays.
        const int wanted = cb.getX() + (bounds.getX() - previous.getX());
        // For example, with the child's right edge at 300, minW 100 and maxW 400, the child's left
        // may lie from −100 to 200. A wanted 250 is held at 200, so the window's left moves back
        // by 50.
        const int held = std::clamp(wanted, cb.getRight() - maxW, cb.getRight() - minW);
        bounds.setLeft(bounds.getX() + (held - wanted));
    } else if (isStretchingRight) {
        const int wanted = cb.getWidth() + (bounds.getWidth() - previous.getWidth());
        const int held = std::clamp(wanted, minW, maxW);
        // The window is resized by the same correction the child's width needed.
        bounds.setWidth(bounds.getWidth() + (held - wanted));
    }
    if (isStretchingTop) {
        const int wanted = cb.getY() + (bounds.getY() - previous.getY());
        const int held = std::clamp(wanted, cb.getBottom() - maxH, cb.getBottom() - minH);
        bounds.setTop(bounds.getY() + (held - wanted));
    } else if (isStretchingBottom) {
        // A bottom drag clamps the window's own height, not the child's.
        bounds.setHeight(std::clamp(bounds.getHeight(), minH, maxH));
    }
}
