// The marker of the colour square: two concentric circles, dark outside and light inside.
#include "jpatcherlib/graphics/jcolourselector.h"

JColourSpaceMarker::JColourSpaceMarker() { setInterceptsMouseClicks(false, false); }

void JColourSpaceMarker::paint(juce::Graphics &g)
{
    g.setColour(juce::Colour::greyLevel(0.1f));
    g.drawEllipse(getLocalBounds().toFloat().reduced(1.0f), 1.0f);
    g.setColour(juce::Colour::greyLevel(0.9f));
    g.drawEllipse(getLocalBounds().toFloat().reduced(2.0f), 1.0f);
}
