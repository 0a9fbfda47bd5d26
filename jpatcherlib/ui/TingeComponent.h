// A fading highlight over a canvas rectangle: the rectangle grown by 4 on every side, filled light
// green at alpha 0.5 with corners of 9 x zoom, on the canvas's overlay layer, taking no clicks.
// Unless kept, it starts to fade 1000 ms after it shows, by 0.05 every 100 ms, and deletes itself
// once faded; a kept tinge stays until asked to fade. The fade steps on the timer's ticks only
// (tests call timerCallback themselves). Main thread.
#ifndef NOX_JPATCHERLIB_UI_TINGE_COMPONENT_H
#define NOX_JPATCHERLIB_UI_TINGE_COMPONENT_H

#include <juce_gui_basics/juce_gui_basics.h>

#include "core/graphics/jgraphics_types.h"
#include "jpatcherlib/ui/ZoomableComponent.h"

class PatcherComponent;

class TingeComponent : public ZoomableComponent, public juce::Timer {
public:
    static constexpr int kFadeDelay = 1000; // ms from showing to the first fade step
    static constexpr int kFadeInterval = 100;
    static constexpr double kFadeStep = 0.05;
    static constexpr double kAlpha = 0.5;

    TingeComponent(const t_rect *r, PatcherComponent *canvas);
    ~TingeComponent() override;

    // Joins the canvas's overlay layer, shown and laid out, at full tinge; unless keep, the fade
    // starts after kFadeDelay.
    void show(bool keep);
    // Starts fading now (a kept tinge's end).
    void fade();

    double getAlpha() const { return alpha; }
    bool isFading() const { return fading; }
    const t_rect &getRect() const { return rect; }

    void timerCallback() override;
    using ZoomableComponent::paint;
    void paint(juce::Graphics &g) override;
    void getBoundsCanvasRelative(double &x, double &y, double &width, double &height) override;

private:
    t_rect rect;
    double alpha = kAlpha;
    bool fading = false;
    PatcherComponent *canvas;
};

#endif
