// Watches one box view on screen for the box's class: when the view or one of its parents moves,
// resizes or changes peer the box gets "boxscreenrectchanged" (box, view), and when the view's
// visibility changes "boxvisibilitychanged" (box, view, 1 or 0), each by direct call and only when
// the class answers it. The box view makes one only for such classes and owns it. Main thread.
#ifndef NOX_JPATCHERLIB_UI_MY_COMPONENT_MOVEMENT_WATCHER_H
#define NOX_JPATCHERLIB_UI_MY_COMPONENT_MOVEMENT_WATCHER_H

#include <juce_gui_basics/juce_gui_basics.h>

#include "core/kernel/kernel_types.h"

class BoxComponent;

class MyComponentMovementWatcher : public juce::ComponentMovementWatcher {
public:
    explicit MyComponentMovementWatcher(BoxComponent *owner);

    // Whether the box's class answers either watched message (the box view asks before making one).
    static bool wanted(t_object *box);

    void componentMovedOrResized(bool wasMoved, bool wasResized) override;
    void componentPeerChanged() override;
    void componentVisibilityChanged() override;
    using juce::ComponentMovementWatcher::componentMovedOrResized;
    using juce::ComponentMovementWatcher::componentVisibilityChanged;

private:
    BoxComponent *boxComponent;
};

#endif
