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

// updateComponentBounds is defined in ZoomController.cpp, beside the conversions it makes.
