// The badge of a patch cord (see PatchlineBadgeComponent.h).
#include "jpatcherlib/ui/PatchlineBadgeComponent.h"

#include "core/kernel/attr.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "jpatcherlib/graphics/jgraphics_internal.h"
#include "jpatcherlib/model/jpatcher_accessors.h"
#include "jpatcherlib/ui/PatchlineComponent.h"

const juce::Colour PatchlineBadgeComponent::breakColour(221, 70, 82);

PatchlineBadgeComponent::PatchlineBadgeComponent(PatchlineComponent *view)
    : ZoomableComponent(view->getZoomController()), cordView(view)
{
    // A black halo at 60% alpha, radius 2, with no offset.
    shadow.setShadowProperties(juce::DropShadow(juce::Colours::black.withAlpha(0.6f), 2, juce::Point<int>(0, 0)));
    setComponentEffect(&shadow);
    // Neither the badge nor its children take clicks, so they fall through to what lies beneath.
    setInterceptsMouseClicks(false, false);
    // Each broadcast from the cord view recomputes the bounds through changeListenerCallback. The
    // destructor unregisters so no callback reaches a deleted badge.
    cordView->addChangeListener(this);
}

PatchlineBadgeComponent::~PatchlineBadgeComponent()
{
    // The shadow is a member and is destroyed before the base component, so the component is made
    // to stop pointing at it first.
    setComponentEffect(nullptr);
    cordView->removeChangeListener(this);
}

void PatchlineBadgeComponent::getBoundsCanvasRelative(double &x, double &y, double &width, double &height)
{
    double x1 = 0., y1 = 0., x2 = 0., y2 = 0.;
    cordView->getLongestSegmentCanvasRelative(x1, y1, x2, y2);
    // Example: longest segment (0,0)–(100,40) gives midpoint (50,20) and bounds (42,12,18,18): 16
    // for the diameter plus 2.
    const double mx = (x1 + x2) * 0.5, my = (y1 + y2) * 0.5;
    x = mx - diameter / 2.;
    y = my - diameter / 2.;
    width = height = diameter + 2.;
    t_object *cord = cordView->getObject();
    if (auto *p = cord ? static_cast<t_jpath *>(object_method(cord, gensym("getpath"))) : nullptr)
        if (juce::Path *jp = jgraphics_juce_path_from_path(p)) {
            juce::Point<float> nearest;
            // Path::getNearestPoint returns the length along the path to the point nearest the
            // midpoint. Without a path or cord, distance keeps its previous value.
            distance = jp->getNearestPoint(juce::Point<float>(static_cast<float>(mx), static_cast<float>(my)), nearest);
        }
}

void PatchlineBadgeComponent::paint(juce::Graphics &g, const juce::AffineTransform &transform)
{
    t_object *cord = cordView->getObject();
    // Only a disabled cord's badge shows; a cord with just a watchpoint keeps an invisible one.
    if (!cord || jpatchline_get_hidden(cord) || object_attr_getlong(cord, gensym("disabled")) == 0)
        return;
    // The transform maps the badge's units to pixels at the current zoom. The disc fills the
    // top-left 16 units of the 18-unit box.
    g.addTransform(transform);
    const juce::Rectangle<float> disc(0.f, 0.f, diameter, diameter);
    g.setColour(breakColour.withAlpha(0.4f));
    g.fillEllipse(disc);
    // "Arial" when the system has it; the toolkit's fallback face otherwise.
    g.setFont(juce::Font("Arial", 14.f, juce::Font::bold));
    g.setColour(juce::Colours::white.withAlpha(0.4f));
    g.drawText("x", disc, juce::Justification::centred, false);
}
