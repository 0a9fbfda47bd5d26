// The container that fills a patcher window's frame and holds its bars and canvas. It takes the
// keyboard focus only to pass it on (to the last focused component inside it, else the canvas),
// lets clicks reach its children only, and activates the current view when the focus enters it.
// Main thread only.
#ifndef NOX_JPATCHERLIB_UI_PATCHERFRAMECOMPONENTFOCUSCONTAINER_H
#define NOX_JPATCHERLIB_UI_PATCHERFRAMECOMPONENTFOCUSCONTAINER_H

#include <juce_gui_basics/juce_gui_basics.h>

class PatcherFrameComponent;

class PatcherFrameComponentFocusContainer : public juce::Component, public juce::FocusChangeListener {
public:
    explicit PatcherFrameComponentFocusContainer(PatcherFrameComponent *frame);
    ~PatcherFrameComponentFocusContainer() override;
    void focusGained(FocusChangeType) override;
    void focusOfChildComponentChanged(FocusChangeType) override;
    void globalFocusChanged(juce::Component *focused) override;

    juce::Component *getLastFocused() const { return lastFocused.getComponent(); }

private:
    PatcherFrameComponent *frame;
    juce::Component::SafePointer<juce::Component> lastFocused;
};

#endif
