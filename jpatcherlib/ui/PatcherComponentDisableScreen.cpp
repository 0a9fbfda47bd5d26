// The disabling veil of a canvas (see PatcherComponentDisableScreen.h).
#include "jpatcherlib/ui/PatcherComponentDisableScreen.h"

#include "jpatcherlib/ui/PatcherComponent.h"

PatcherComponentDisableScreen::PatcherComponentDisableScreen(PatcherComponent *owner) : canvas(owner)
{
    // Taking clicks for itself and its children keeps mouse events from reaching the canvas
    // beneath.
    setInterceptsMouseClicks(true, true);
    setAlwaysOnTop(true);
    setBounds(0, 0, canvas->getWidth(), canvas->getHeight());
    // Listening to the canvas lets componentMovedOrResized keep the cover at the canvas's size.
    canvas->addComponentListener(this);
}

// The canvas must still exist here, since the screen detaches from it.
PatcherComponentDisableScreen::~PatcherComponentDisableScreen() { canvas->removeComponentListener(this); }

void PatcherComponentDisableScreen::paint(juce::Graphics &g) { g.fillAll(juce::Colour(245, 245, 245).withAlpha(0.7f)); }

void PatcherComponentDisableScreen::componentMovedOrResized(juce::Component &c, bool, bool wasResized)
{
    // Only a resize of the canvas refits the cover; a move alone leaves it unchanged.
    if (wasResized && &c == canvas)
        setBounds(0, 0, canvas->getWidth(), canvas->getHeight());
}
