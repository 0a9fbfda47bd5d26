// The fading highlight over a canvas rectangle (see TingeComponent.h).
#include "jpatcherlib/ui/TingeComponent.h"

#include <algorithm>

#include "jpatcherlib/ui/PatcherComponent.h"
#include "jpatcherlib/ui/PatcherLayerComponent.h"

// When r is null the rectangle stays empty at the origin; otherwise it grows by 4 on each side, so
// (10, 20, 30, 40) becomes (6, 16, 38, 48).
TingeComponent::TingeComponent(const t_rect *r, PatcherComponent *owner)
    : ZoomableComponent(owner->getZoomController()), rect{0., 0., 0., 0.}, canvas(owner)
{
    if (r)
        rect = {r->x - 4., r->y - 4., r->width + 8., r->height + 8.};
    setInterceptsMouseClicks(false, false);
}

TingeComponent::~TingeComponent()
{
    stopTimer();
    // The canvas is told here, so a tinge that deletes itself in timerCallback reaches the canvas
    // the same way as one deleted from outside.
    canvas->forgetTinge(this);
}

void TingeComponent::show(bool keep)
{
    canvas->getLayer(PatcherComponent::Overlay)->addAndMakeVisible(this);
    updateComponentBounds();
    alpha = kAlpha;
    fading = false;
    if (!keep)
        startTimer(kFadeDelay);
}

void TingeComponent::fade()
{
    fading = true;
    startTimer(kFadeInterval);
}

void TingeComponent::timerCallback()
{
    // The first tick after show(false) comes kFadeDelay after showing; it switches the timer to
    // kFadeInterval and already takes the first step.
    if (!fading) {
        startTimer(kFadeInterval);
        fading = true;
    }
    repaint();
    // A fade of 0.5 takes ten ticks to reach 0, and the eleventh deletes the tinge, so the last
    // frame is painted at alpha 0.
    if (alpha > 0.) {
        // Ten steps from 0.5 end on 0 exactly (the sum of tenths would stop a hair above it).
        alpha -= kFadeStep;
        if (alpha < 1e-9)
            alpha = 0.;
    } else {
        // Nothing may touch a member after this, since the destructor has already run.
        delete this;
    }
}

void TingeComponent::paint(juce::Graphics &g)
{
    // std::max keeps the alpha handed to the colour from going below 0.
    g.setColour(juce::Colour(183, 255, 83).withAlpha(static_cast<float>(std::max(0., alpha))));
    g.fillRoundedRectangle(getLocalBounds().toFloat(), static_cast<float>(9. * canvas->getZoomFactor()));
}

void TingeComponent::getBoundsCanvasRelative(double &x, double &y, double &width, double &height)
{
    x = rect.x;
    y = rect.y;
    width = rect.width;
    height = rect.height;
}
