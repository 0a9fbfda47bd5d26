// The base of the views of model objects (see selectable_component.h).
#include "jpatcherlib/ui/SelectableComponent.h"

#include "jpatcherlib/ui/PatcherComponent.h"

SelectableComponent::SelectableComponent(PatcherComponent *owner)
    : ZoomableComponent(owner->getZoomController()), canvas(owner)
{
    static const juce::Identifier selected("selected");
    getProperties().set(selected, false);
}
