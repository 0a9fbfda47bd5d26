/*
 * Draws the magnifier's settings button and passes a press to its listener. The button is a
 * rounded square shaded from white at the top to light grey at the bottom, with a black outline
 * and a black triangle pointing down. The press is reported on mouse down, not on release.
 */
#include "jpatcherlib/ui/SettingsButtonComponent.h"

// The button never takes keyboard focus.
SettingsButtonComponent::SettingsButtonComponent(SettingsButtonComponentListener *l) : listener(l)
{
    setWantsKeyboardFocus(false);
}

SettingsButtonComponent::~SettingsButtonComponent() = default;

void SettingsButtonComponent::mouseDown(const juce::MouseEvent &)
{
    // With a null listener a press does nothing.
    if (listener)
        listener->settingsButtonClicked();
}

void SettingsButtonComponent::paint(juce::Graphics &g)
{
    const float w = static_cast<float>(getWidth()), h = static_cast<float>(getHeight());
    const juce::Rectangle<float> r(0.f, 0.f, w, h);
    g.setGradientFill(juce::ColourGradient(juce::Colours::white, 0.f, 0.f, juce::Colours::lightgrey, 0.f, h, false));
    g.fillRoundedRectangle(r, 3.f);
    g.setColour(juce::Colours::black);
    // Reduced by half a pixel so that the 1-pixel stroke lies fully inside the bounds.
    g.drawRoundedRectangle(r.reduced(0.5f), 3.f, 1.f);
    juce::Path triangle;
    // The triangle spans 20% to 80% of the width at 30% of the height, with its tip at the middle
    // at 70% of the height.
    triangle.addTriangle(0.2f * w, 0.3f * h, 0.8f * w, 0.3f * h, 0.5f * w, 0.7f * h);
    g.fillPath(triangle);
}
