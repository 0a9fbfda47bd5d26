// The markup component: its hypertext, optional viewport, background and the link action.
#include "jpatcherlib/components/MarkupComponent.h"

#include "core/kernel/method.h"
#include "core/kernel/symbol.h"

MarkupComponent::MarkupComponent(t_object *ownerToUse, bool withViewport)
    : owner(ownerToUse), hypertext(std::make_unique<HypertextComponent>(withViewport))
{
    if (withViewport) {
        viewport = std::make_unique<juce::Viewport>();
        viewport->setWantsKeyboardFocus(false);
        viewport->setScrollBarsShown(true, false);
        // false: the viewport does not own the hypertext; the unique_ptr member does, which is why
        // the destructor detaches it before resetting either one.
        viewport->setViewedComponent(hypertext.get(), false);
        addAndMakeVisible(viewport.get());
    } else {
        addAndMakeVisible(hypertext.get());
    }
    // Removed first in the destructor, so no click can reach a component that is being torn down.
    hypertext->addLinkListener(this);
}

MarkupComponent::~MarkupComponent()
{
    hypertext->removeLinkListener(this);
    // The viewport must stop referring to the hypertext before either is destroyed, so the order
    // here is detach, drop the viewport, then drop the hypertext.
    if (viewport)
        viewport->setViewedComponent(nullptr, false);
    viewport.reset();
    hypertext.reset();
}

void MarkupComponent::setBorderSize(int n)
{
    borderSize = n;
    hypertext->setBorder(n, n);
    // resized lays the hypertext out again so that the new border takes effect at once.
    resized();
    repaint();
}

void MarkupComponent::resetViewPosition()
{
    if (viewport)
        viewport->setViewPosition(0, 0);
}

void MarkupComponent::setJustificationIndex(long j)
{
    hypertext->setJustification(j == 1   ? juce::Justification::horizontallyCentred
                                : j == 2 ? juce::Justification::right
                                         : juce::Justification::left);
}

void MarkupComponent::paint(juce::Graphics &g) { g.fillAll(backgroundColour); }

void MarkupComponent::resized()
{
    // With a viewport the hypertext's auto-height then sets its height to that of its text.
    if (viewport)
        viewport->setBounds(getLocalBounds());
    hypertext->setBounds(getLocalBounds());
}

void MarkupComponent::linkClicked(HypertextComponent *, juce::String &href)
{
    // With no owner a clicked link is dropped.
    if (owner)
        object_method(owner, gensym("action"), href.toRawUTF8());
}
