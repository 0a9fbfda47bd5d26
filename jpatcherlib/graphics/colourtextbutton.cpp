// A small text button of the selector's button row.
#include "jpatcherlib/graphics/jcolourselector.h"

ColourTextButton::ColourTextButton(const juce::String &label, int i)
    : juce::TextButton(label), font(juce::Font("Arial", 11.0f, juce::Font::bold)), id(i)
{
}
