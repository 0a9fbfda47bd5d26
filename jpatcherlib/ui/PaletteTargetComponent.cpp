// The palette's target mark (see PaletteTargetComponent.h).
#include "jpatcherlib/ui/PaletteTargetComponent.h"

#include "jpatcherlib/ui/PatcherComponent.h"

PaletteTargetComponent::PaletteTargetComponent(PatcherComponent *owner, int px, int py)
    : ZoomableComponent(owner->getZoomController()), x(px), y(py)
{
    // No clicks on the mark or on its children, so presses reach the canvas beneath it.
    setInterceptsMouseClicks(false, false);
    startTimer(kInterval);
}

PaletteTargetComponent::~PaletteTargetComponent() { stopTimer(); }

void PaletteTargetComponent::step()
{
    // The step flips only after the alpha passes 0.7 or drops below 0.3, so from 0.2 it climbs to
    // about 0.8 and falls back to about 0.2.
    alpha += stepSize;
    if (alpha > 0.7)
        stepSize = -0.1;
    else if (alpha < 0.3)
        stepSize = 0.1;
    repaint();
}

void PaletteTargetComponent::paint(juce::Graphics &g)
{
    const int w = getWidth(), h = getHeight();
    g.setColour(juce::Colour(255, 0, 0).withAlpha(static_cast<float>(alpha)));
    g.drawRoundedRectangle(2.f, 2.f, static_cast<float>(w - 4), static_cast<float>(h - 4), 6.f, 4.f);
    g.fillRoundedRectangle(static_cast<float>(w / 2 - 3), static_cast<float>(h / 2 - 3), 6.f, 6.f, 2.f);
}

void PaletteTargetComponent::getBoundsCanvasRelative(double &bx, double &by, double &bw, double &bh)
{
    // Canvas bounds with the given point as the top-left corner, not the centre, and kSize on each
    // side.
    bx = x;
    by = y;
    bw = size;
    bh = size;
}
