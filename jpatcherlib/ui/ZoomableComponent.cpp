// The base of components laid out in canvas coordinates (see zoomable_component.h).
#include "jpatcherlib/ui/ZoomableComponent.h"

#include "jpatcherlib/ui/ZoomController.h"
#include "jpatcherlib/ui/DesktopHooks.h"

const juce::Identifier &ZoomableComponent::propertyName()
{
    static const juce::Identifier zoomable("ZoomableComponent");
    return zoomable;
}

ZoomableComponent::ZoomableComponent(ZoomController *controller) : zoomController(controller)
{
    getProperties().set(propertyName(), true);
}

ZoomableComponent::~ZoomableComponent() { deleteAllChildren(); }

void ZoomableComponent::paint(juce::Graphics &g)
{
    const ScopedPaintContext nox_ec(this);
    paint(g, zoomController->getTransform());
}

void ZoomableComponent::paintOverChildren(juce::Graphics &g) { paintOverChildren(g, zoomController->getTransform()); }

void ZoomableComponent::updateComponentBounds()
{
    updateComponentBounds(zoomController->worldOffsetIn(getParentComponent()));
}

void ZoomableComponent::updateComponentBounds(juce::Point<int> off)
{
    double x = 0., y = 0., w = 0., h = 0.;
    getBoundsCanvasRelative(x, y, w, h);
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    // Both corners to world pixels, then by the parent's offset from the world.
    zoomController->canvasToWorld(x, y, x0, y0);
    zoomController->canvasToWorld(x + w, y + h, x1, y1);
    x0 += off.x;
    y0 += off.y;
    x1 += off.x;
    y1 += off.y;
    const juce::Rectangle<int> r(x0, y0, std::max(0, x1 - x0), std::max(0, y1 - y0));
    if (isVisible() && zoomController->getAnimationTime() != 0)
        zoomController->getAnimator().animateComponent(this, r, 1.f, zoomController->getAnimationTime(), false, 1.,
                                                       1.);
    else
        setBounds(r);
}
