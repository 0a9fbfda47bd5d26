// The marker of the hue strip: an arrow on each side pointing inwards.
#include "jpatcherlib/graphics/jcolourselector.h"

JHueSelectorMarker::JHueSelectorMarker() { setInterceptsMouseClicks(false, false); }

void JHueSelectorMarker::paint(juce::Graphics &g)
{
    const float w = static_cast<float>(getWidth()), hgt = static_cast<float>(getHeight());
    juce::Path p;
    p.addTriangle(1.0f, 1.0f, w * 0.3f, hgt * 0.5f, 1.0f, hgt - 1.0f);
    p.addTriangle(w - 1.0f, 1.0f, w * 0.7f, hgt * 0.5f, w - 1.0f, hgt - 1.0f);
    g.setColour(juce::Colours::white.withAlpha(0.75f));
    g.fillPath(p);
    g.setColour(juce::Colours::black.withAlpha(0.75f));
    g.strokePath(p, juce::PathStrokeType(1.2f));
}
