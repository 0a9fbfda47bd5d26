/* The listeners every canvas registers (in this order: assistance, handle sizing, signal probe,
 * cord; the canvas tells them from the last, so they hear cord, probe, sizing, assistance; the
 * sizing listener is in SizingPatcherComponentListener.h):
 *
 * - the signal probe: while the mouse rests on a signal cord in a view it shows a bubble with the
 *   value flowing through the cord and a level meter, refreshed every 100 ms (the text every third
 *   tick, counted over all canvases);
 * - the assistance and cord listeners serve editing only (hints over inlets and outlets while
 *   connecting, hover highlight of cords); every view is locked, so they keep no state and never
 *   act, and they only delete themselves with their canvas.
 *
 * A probe begun on a cord that does not carry signals gets no bubble, but its source did start
 * probing: the listener remembers that cord and sends it "endprobe" when the mouse leaves it or its
 * view goes. Main thread. */
#ifndef NOX_JPATCHERLIB_UI_CANVASLISTENERS_H
#define NOX_JPATCHERLIB_UI_CANVASLISTENERS_H

#include <juce_gui_basics/juce_gui_basics.h>

#include "core/kernel/kernel_types.h"
#include "jpatcherlib/components/MyBubbleMessageComponent.h"
#include "jpatcherlib/ui/PatcherComponentListener.h"

class PatchlineComponent;

// The probe's bubble: the text and, below it, a meter of `segments` slots of 3 dB each, green,
// yellow and orange, and a red slot when the value reaches 1.
class SignalBubbleMessageComponent : public MyBubbleMessageComponent {
public:
    void setValue(double v) { value = v; }
    double getValue() const { return value; }
    int getSegments() const { return segments; }
    void paintExtraContent(juce::Graphics &g) override;
    // The segments lit for a value: 20 log10(max(v, 1e-6)) / 3 + n + 0.5, rounded half up, 0..n.
    static int litSegments(double value, int segments);
    // The colour of lit segment i of n.
    static juce::Colour segmentColour(int i, int segments);

private:
    double value = 0.;
    int32_t segments = 12;
};

class SignalProbePatcherComponentListener : public PatcherComponentListener, public juce::Timer {
public:
    explicit SignalProbePatcherComponentListener(PatcherComponent *canvas);
    ~SignalProbePatcherComponentListener() override;

    void freeingPatcherComponent(PatcherComponent *) override;
    void mouseEnterLine(PatcherComponent *) override;
    void mouseExitLine(PatcherComponent *) override;
    void mouseEnterLineLocked(PatcherComponent *c) override { mouseEnterLine(c); }
    void mouseExitLineLocked(PatcherComponent *c) override { mouseExitLine(c); }
    void freeingLine(PatcherComponent *, juce::Component *view) override;
    void timerCallback() override;

    // Asks the probe cord for its value: the first atom as "%.4f" when it is a number, else the
    // atoms as message text (63 characters at most); value = the second atom when it is a float.
    void getProbeValue(char *text, double &value);

    SignalBubbleMessageComponent *getBubble() const;
    PatchlineComponent *getProbeCord() const { return probeCord; }
    bool hasProbeStarted() const { return probeStarted; }
    // The text the bubble shows now.
    const juce::String &getShownText() const { return shownText; }
    // The refresh counter shared by every probe of the process (tests set it back).
    static int &refreshCounter();

private:
    static void askValue(t_object *cord, char *text, double &value);
    juce::Component::SafePointer<SignalBubbleMessageComponent> bubble;
    juce::String shownText;
    PatchlineComponent *probeCord = nullptr;
    bool probeStarted = false;
    // The cord whose source began a probe that got no bubble (not a signal cord): it is ended on
    // leaving, like the probe cord's.
    t_object *startedCord = nullptr;
    juce::Component *startedView = nullptr;
    PatcherComponent *canvas;
};

class AssistancePatcherComponentListener : public PatcherComponentListener {
public:
    void freeingPatcherComponent(PatcherComponent *) override { delete this; }
};

class PatchlinePatcherComponentListener : public PatcherComponentListener, public juce::Timer {
public:
    void freeingPatcherComponent(PatcherComponent *) override { delete this; }
    void timerCallback() override { stopTimer(); }
};

// Makes the canvas's own listeners and adds them in their order.
void canvas_add_standard_listeners(PatcherComponent *canvas);

#endif
