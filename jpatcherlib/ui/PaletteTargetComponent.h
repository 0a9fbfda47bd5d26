// The mark of the point at which a palette places a new object: a red 20 × 20 target on the
// canvas's overlay layer whose alpha swings between about 0.2 and 0.8, one step every 200 ms.
// Main thread.
#ifndef NOX_JPATCHERLIB_UI_PALETTE_TARGET_COMPONENT_H
#define NOX_JPATCHERLIB_UI_PALETTE_TARGET_COMPONENT_H

#include <juce_gui_basics/juce_gui_basics.h>

#include "jpatcherlib/ui/ZoomableComponent.h"

class PatcherComponent;

class PaletteTargetComponent : public ZoomableComponent, public juce::Timer {
public:
    static constexpr int kSize = 20;
    static constexpr int kInterval = 200; // ms between two steps of the alpha

    // The mark at the canvas point (x, y); the timer starts at once.
    PaletteTargetComponent(PatcherComponent *canvas, int x, int y);
    ~PaletteTargetComponent() override;

    // One step of the alpha (what each timer tick does), then a repaint.
    void step();
    double getAlpha() const { return alpha; }
    int getTargetX() const { return x; }
    int getTargetY() const { return y; }

    void timerCallback() override { step(); }
    using ZoomableComponent::paint;
    void paint(juce::Graphics &g) override;
    void getBoundsCanvasRelative(double &bx, double &by, double &bw, double &bh) override;

private:
    int size = kSize;
    int x, y;
    double alpha = 0.2;
    double stepSize = 0.1;
};

#endif
