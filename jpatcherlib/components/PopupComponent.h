// A message bubble over one box: it takes the mouse (resting on it holds it), has an activity
// light, shows at once, stays 1500 ms and fades out over 250 ms before it deletes itself.
// Main thread only.
#ifndef NOX_JPATCHERLIB_COMPONENTS_POPUPCOMPONENT_H
#define NOX_JPATCHERLIB_COMPONENTS_POPUPCOMPONENT_H

#include "jpatcherlib/components/MyBubbleMessageComponent.h"

class PopupComponent : public MyBubbleMessageComponent {
public:
    // `box`: the box's view in a patcher canvas (not owned), or null: then the bubble takes each
    // text but is never placed or shown.
    explicit PopupComponent(juce::Component *box);
    ~PopupComponent() override;

    // Puts the bubble on the desktop (once) as a temporary window that ignores key presses, then
    // shows the text pointing at the box.
    void show(const juce::String &text);

    juce::Component *getBox() const { return box.getComponent(); }

private:
    juce::Component::SafePointer<juce::Component> box;
};

#endif
