// The base of components laid out in canvas coordinates (see zoomable_component.h).
#include "jpatcherlib/ui/ZoomableComponent.h"

#include "jpatcherlib/ui/ZoomController.h"

ZoomableComponent::ZoomableComponent(ZoomController *controller) : zoomController(controller)
{
    static const juce::Identifier zoomable("ZoomableComponent");
    getProperties().set(zoomable, true);
}

ZoomableComponent::~ZoomableComponent() { deleteAllChildren(); }

void ZoomableComponent::paint(juce::Graphics &g) { paint(g, zoomController->getTransform()); }

void ZoomableComponent::paintOverChildren(juce::Graphics &g) { paintOverChildren(g, zoomController->getTransform()); }

void ZoomableComponent::updateComponentBounds()
{
    double x = 0., y = 0., w = 0., h = 0.;
    getBoundsCanvasRelative(x, y, w, h);
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    juce::Component *parent = getParentComponent();
    zoomController->canvasToComponentPosition(parent, x, y, x0, y0);
    zoomController->canvasToComponentPosition(parent, x + w, y + h, x1, y1);
    const juce::Rectangle<int> r(x0, y0, std::max(0, x1 - x0), std::max(0, y1 - y0));
    if (isVisible() && zoomController->getAnimationTime() != 0)
        zoomController->getAnimator().animateComponent(this, r, 1.f, zoomController->getAnimationTime(), false, 1.,
                                                       1.);
    else
        setBounds(r);
}
