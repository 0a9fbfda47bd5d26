/* The application's tooltip window. The toolkit's own tooltip window keeps its timer and its
 * lookup private, so this one is its own component and timer, with the toolkit's usual behaviour
 * (a tip appears when the mouse rests 700 ms on a component with a tooltip, goes when the mouse
 * leaves it, moves away quickly or clicks, drawn by the look-and-feel's tooltip methods) and four
 * differences:
 *
 * 1. the component described is getTooltipComponent()'s: the deepest visible component under the
 *    mouse with a non-empty tip, found over the desktop without hit-test overrides (box views
 *    answer their whole rectangle while it looks);
 * 2. while a button is down the tip is empty, but only when hideWhenMouseIsClicked();
 * 3. a click hides the tip only when hideWhenMouseIsClicked();
 * 4. a client that is a TooltipDelayClient naming a non-zero delay waits that long instead.
 *
 * Tracking (boxes with "hinttrack" in a locked view): trackMouse shows a component's tip at once
 * and, while tracking, presses and moves do not hide it. Main thread. */
#ifndef NOX_JPATCHERLIB_UI_TRACKINGTOOLTIPWINDOW_H
#define NOX_JPATCHERLIB_UI_TRACKINGTOOLTIPWINDOW_H

#include <juce_gui_basics/juce_gui_basics.h>

// A tooltip client that names its own delay (milliseconds; 0 takes the window's).
class TooltipDelayClient {
public:
    virtual ~TooltipDelayClient() = default;
    virtual int getDelayBeforeTipAppears() = 0;
};

class TrackingTooltipWindow : public juce::Component, private juce::Timer {
public:
    explicit TrackingTooltipWindow(juce::Component *parent = nullptr, int delayMs = 700);
    ~TrackingTooltipWindow() override;

    void startTracking();
    void stopTracking();
    void setTracking(bool on) { tracking = on; }
    bool isTracking() const { return tracking; }
    virtual bool hideWhenMouseMoves() { return !tracking; }
    virtual bool hideWhenMouseIsClicked() { return !tracking; }
    virtual juce::Component *getTooltipComponent();
    // Shows the component's tip at once (nothing for a null component or one that is not a
    // tooltip client).
    void trackMouse(juce::Component *component);
    void showFor(juce::Component &component);

    void displayTip(juce::Point<int> screenPosition, const juce::String &text);
    void hideTip();
    const juce::String &getTipShowing() const { return tipShowing; }
    // The wait before a tip of this component appears.
    int getDelayFor(juce::Component *component) const;
    // One step of the tooltip logic at `now` (milliseconds); the timer calls it.
    void update(juce::uint32 now);

    void paint(juce::Graphics &g) override;

private:
    void timerCallback() override { update(juce::Time::getApproximateMillisecondCounter()); }
    static juce::String tipOf(juce::Component *c);

    bool tracking = false;
    int delay;
    juce::Component *parentComponent;
    juce::String tipShowing, lastTipUnderMouse;
    juce::Component *lastComponentUnderMouse = nullptr;
    juce::Point<float> lastMousePos;
    juce::uint32 lastCompChangeTime = 0, lastHideTime = 0;
    int mouseClicks = 0;
};

// The application's tooltip window (made by patcherview_tooltip_start, deleted by its stop).
void patcherview_tooltip_start();
void patcherview_tooltip_stop();
TrackingTooltipWindow *patcherview_tooltip_window();
// Each does nothing without the window.
void patcherview_start_tooltip_tracking();
void patcherview_stop_tooltip_tracking();
void patcherview_set_tooltip_tracking(long flag);
long patcherview_get_tooltip_tracking();
void patcherview_track_tooltip_for_component(juce::Component *component);

#endif
