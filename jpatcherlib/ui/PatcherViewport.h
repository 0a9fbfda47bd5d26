// The viewport of a canvas: scrolls its content component (which it owns), keeps the view position
// inside the content unless told otherwise, animates scrolls on a 33 ms timer and tells the view
// when the visible area changes ("visiblecanvasrectnotify"). Wheel steps scroll as far as the
// toolkit's viewport would, times the process-wide scroll multiplier. Main thread.
#ifndef NOX_JPATCHERLIB_UI_PATCHER_VIEWPORT_H
#define NOX_JPATCHERLIB_UI_PATCHER_VIEWPORT_H

#include <juce_gui_basics/juce_gui_basics.h>

class PatcherComponent;

class PatcherViewport : public juce::Viewport, private juce::Timer {
public:
    static constexpr int kTimerInterval = 33;

    // The millisecond time animated scrolls step by: the toolkit's millisecond counter, or the
    // clock a test sets (null sets it back); such a test calls timerCallback itself.
    using Clock = juce::uint32 (*)();
    static void setClock(Clock clock);
    static juce::uint32 now();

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
    bool isTimerRunning() const { return juce::Timer::isTimerRunning(); }
    // With both scroll bars taking room, paints the square where they meet through the default
    // look-and-feel when that is the application's.
    void paint(juce::Graphics &g) override;
    void mouseWheelMove(const juce::MouseEvent &e, const juce::MouseWheelDetails &wheel) override;

private:
    PatcherComponent *owner;
    juce::uint32 animationEnd = 0;
    int targetX = 0;
    int targetY = 0;
    bool keep = true;
};

#endif
