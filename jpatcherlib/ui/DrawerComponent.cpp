/*
 * Builds the drawer around the view's drawer controller and keeps the controller's width equal to
 * the component's width. Every resize and every setContent end in the same layout: the bar across
 * the top, the content filling the rest, then the parent laid out again.
 */
#include "jpatcherlib/ui/DrawerComponent.h"

#include <cmath>

#include "core/kernel/attr.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/symbol.h"

DrawerComponent::DrawerComponent(PatcherFrameComponent *f, t_object *view) : frame(f)
{
    controller = view ? static_cast<t_object *>(object_attr_getobj(view, gensym("drawercontroller"))) : nullptr;
    bar = std::make_unique<DrawerBarComponent>(controller);
    addAndMakeVisible(*bar);
    double width = controller ? object_attr_getfloat(controller, gensym("drawerwidth")) : 0.;
    // A NaN, infinite or negative stored width starts the drawer at 0 wide.
    if (!std::isfinite(width) || width < 0.)
        width = 0.;
    setSize(juce::roundToInt(width), 0);
}

DrawerComponent::~DrawerComponent()
{
    if (juce::Component *c = content.getComponent())
        removeChildComponent(c);
}

void DrawerComponent::resized()
{
    if (controller)
        object_attr_setfloat(controller, gensym("drawerwidth"), getWidth());
    bar->setBounds(0, 0, getWidth(), bar->getHeight());
    if (juce::Component *c = content.getComponent())
        c->setBounds(0, bar->getHeight(), getWidth(), std::max(0, getHeight() - bar->getHeight()));
    if (juce::Component *parent = getParentComponent())
        parent->resized();
}

void DrawerComponent::setContent(juce::Component *c)
{
    // Setting the same component again keeps it as a child; only a different former component is
    // taken out.
    if (juce::Component *old = content.getComponent(); old && old != c)
        removeChildComponent(old);
    content = c;
    if (c) {
        c->setTopLeftPosition(0, 0);
        addAndMakeVisible(c);
    }
    resized();
}
