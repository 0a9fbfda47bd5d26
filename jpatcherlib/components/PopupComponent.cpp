/*
 * Builds the message bubble for one box and puts it on the desktop when shown; the constructor's
 * settings give it its mouse handling, timing and fade.
 */
#include "jpatcherlib/components/PopupComponent.h"

PopupComponent::PopupComponent(juce::Component *b) : box(b)
{
    setInterceptsMouseClicks(true, true);
    setUseActivityIndicator(true);
    setFadeTimes(0, 250);
    setMessageDuration(1500);
}

PopupComponent::~PopupComponent() = default;

void PopupComponent::show(const juce::String &text)
{
    if (!isOnDesktop())
        addToDesktop(juce::ComponentPeer::windowIsTemporary | juce::ComponentPeer::windowIgnoresKeyPresses);
    showAt(box.getComponent(), text);
}
