// The bubble that shows the last message a cord's watchpoint saw, pointing at the cord's badge:
// a window of its own on the desktop, shown at once, removed 1500 ms after it was shown with a
// fade-out of 250 ms, with the bubble's activity light. Like every bubble it deletes itself: the
// cord view keeps it through a safe pointer. Main thread.
#ifndef NOX_JPATCHERLIB_UI_WATCHPOINT_DISPLAY_COMPONENT_H
#define NOX_JPATCHERLIB_UI_WATCHPOINT_DISPLAY_COMPONENT_H

#include "jpatcherlib/components/MyBubbleMessageComponent.h"

class PatchlineComponent;

class WatchpointDisplayComponent : public MyBubbleMessageComponent {
public:
    explicit WatchpointDisplayComponent(PatchlineComponent *cordView);

    // The watchpoint's "lastmessage" at the badge; nothing without a watchpoint, a message or a
    // badge.
    void show();

    int getMessageDuration() const { return messageDuration; }
    int getFadeOutTime() const { return fadeOutTime; }

private:
    PatchlineComponent *cordView;
};

#endif
