// One swatch of the selector's grid: shows a swatch colour, makes it current on a click, or
// takes the current colour when the selector is storing.
#include <cstdio>

#include "jpatcherlib/graphics/jcolourselector.h"

// Keeps the owning selector, which supplies and stores the colour, and this swatch's zero-based
// index into the list it shows.
SwatchComponent::SwatchComponent(JColourSelector &o, int i) : owner(o), index(i) {}

void SwatchComponent::setHovered(bool on)
{
    // Repaints only when the hover state actually changes.
    if (hover != on) {
        hover = on;
        repaint();
    }
}

void SwatchComponent::mouseEnter(const juce::MouseEvent &) { setHovered(true); }
void SwatchComponent::mouseExit(const juce::MouseEvent &) { setHovered(false); }

void SwatchComponent::paint(juce::Graphics &g)
{
    const juce::Colour c = owner.getSwatchColour(index);
    auto area = getLocalBounds();
    // In storing mode a hovered swatch gets a 1-pixel black frame, and the fill shrinks by 2 on
    // each side, leaving a 1-pixel gap inside the frame.
    if (owner.getStoringMode() && hover) {
        g.setColour(juce::Colours::black);
        g.drawRect(area, 1);
        area = area.reduced(2);
    }
    // Uses 6-pixel checks of light grey and white, each overlaid with the colour: an opaque colour
    // covers both evenly, and a translucent one lets the checks show through.
    g.fillCheckerBoard(area.toFloat(), 6.0f, 6.0f, juce::Colour(0xffdddddd).overlaidWith(c),
                       juce::Colours::white.overlaidWith(c));
    if (hover) {
        char text[16];
        // The shown number is one-based, so index 0 reads "1".
        std::snprintf(text, sizeof text, "%d", index + 1);
        g.setColour(c.contrasting(1.0f));
        g.setFont(juce::Font(10.0f, juce::Font::bold));
        g.drawSingleLineText(text, 3, 9);
    }
}

void SwatchComponent::mouseDown(const juce::MouseEvent &)
{
    // While storing, a click ends storing and copies the selector's current colour into this
    // swatch. Otherwise the swatch colour becomes current, with 0 letting change listeners hear of
    // it.
    if (owner.getStoringMode()) {
        owner.turnOffStoringMode();
        owner.setSwatchColour(index, owner.getCurrentColour());
        repaint();
    } else {
        owner.setCurrentColour(owner.getSwatchColour(index), 0);
    }
}
