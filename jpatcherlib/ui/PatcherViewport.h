// The viewport of a canvas: scrolls its content component (which it owns), keeps the view position
// inside the content unless told otherwise, animates scrolls on a 33 ms timer and tells the view
// when the visible area changes ("visiblecanvasrectnotify"). Main thread.
#ifndef NOX_JPATCHERLIB_UI_PATCHER_VIEWPORT_H
#define NOX_JPATCHERLIB_UI_PATCHER_VIEWPORT_H

#include <juce_gui_basics/juce_gui_basics.h>

class PatcherComponent;

class PatcherViewport : public juce::Viewport, private juce::Timer {
public:
    static constexpr int kTimerInterval = 33;

    explicit PatcherViewport(PatcherComponent *owner);
    ~PatcherViewport() override;

    // While an animated scroll runs, only replaces its target; otherwise scrolls at once.
    void setViewPosition(int x, int y);
    // Stops a running animation; scrolls at once for ms 0, else animates over ms.
    void setViewPosition(int x, int y, int ms);
    // The target while an animated scroll runs, else the position shown.
    int getViewPositionX() const;
    int getViewPositionY() const;
    void setConstrainViewPosition(bool keepInside) { keep = keepInside; }
    bool getConstrainViewPosition() const { return keep; }
    // With keep-inside set: the position is clamped to 0 … max(0, content size - visible size).
    void constrainVisibleArea();
    bool isAnimating() const { return animationEnd != 0; }

    void visibleAreaChanged(const juce::Rectangle<int> &newVisibleArea) override;
    void timerCallback() override;

private:
    PatcherComponent *owner;
    juce::uint32 animationEnd = 0;
    int targetX = 0;
    int targetY = 0;
    bool keep = true;
};

#endif
