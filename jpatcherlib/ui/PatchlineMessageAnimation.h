// The dot that runs along a patch cord while the message debugger holds a message on it: after
// the cord starts pulsating it runs from the cord's start to the badge (or the middle of the cord)
// in 250 ms, rests there 500 ms and runs again; after the cord stops it runs on to the cord's end
// in 250 ms and deletes itself. It lives on the canvas's cord decoration layer and keeps its own
// copy of the cord's path. Time comes from the toolkit's millisecond counter, or from the clock a
// test sets (setClock). Main thread.
#ifndef NOX_JPATCHERLIB_UI_PATCHLINE_MESSAGE_ANIMATION_H
#define NOX_JPATCHERLIB_UI_PATCHLINE_MESSAGE_ANIMATION_H

#include <cstdint>

#include <juce_gui_basics/juce_gui_basics.h>

#include "jpatcherlib/ui/ZoomableComponent.h"

class PatchlineBadgeComponent;
class PatchlineComponent;

class PatchlineMessageAnimation : public ZoomableComponent, public juce::ChangeListener, public juce::Timer {
public:
    // Milliseconds now; null sets the toolkit's millisecond counter back.
    using Clock = uint32_t (*)();
    static void setClock(Clock clock);
    static uint32_t now();

    PatchlineMessageAnimation(PatchlineComponent *cordView, PatchlineBadgeComponent *badge);
    ~PatchlineMessageAnimation() override;

    // The cord started pulsating: runs (and repeats) from the start to the stop point.
    void triggerBreakpointAnimation();
    // The cord stopped: runs from the stop point to the end, then deletes itself.
    void triggerContinueAnimation();
    // A fresh copy of the cord's path.
    void updatePath();

    using ZoomableComponent::paint;
    void paint(juce::Graphics &g, const juce::AffineTransform &transform) override;
    void getBoundsCanvasRelative(double &x, double &y, double &width, double &height) override;
    void changeListenerCallback(juce::ChangeBroadcaster *) override;
    // One frame; deletes the animation at the end of a continue run.
    void timerCallback() override;

    // ---- read by tests ----
    float getDistance() const { return distance; }
    float getStartDistance() const { return startDistance; }
    float getEndDistance() const { return endDistance; }
    bool isLooping() const { return looping; }
    bool isHolding() const { return holding; }
    const juce::Path &getPath() const { return path; }
    // The badge's distance along the path while the badge is there, else half the path's length.
    float getStopPoint() const;

    static constexpr int holdTime = 500;
    static constexpr int frameInterval = 20;
    static constexpr int runTime = 250;

private:
    // A run from the cord's start to the stop point that repeats (fromStart), or from the stop
    // point to the end.
    void startRun(bool fromStart);

    PatchlineComponent *cordView;
    juce::Component::SafePointer<PatchlineBadgeComponent> badge;
    float dotSize = 14.f;
    juce::Path path;
    float startDistance = 0.f, endDistance = 0.f;
    uint32_t startTime = 0;
    bool looping = false;
    bool holding = false;
    float distance = 0.f;
};

#endif
