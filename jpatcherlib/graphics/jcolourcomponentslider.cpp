// One colour component slider. Its text follows the owner's display mode: 1 integers 0-255,
// 2 fractions 0-1, 3 hexadecimal; typed text is read in the same mode and clamped.
#include <cstdio>
#include <cstdlib>

#include "jpatcherlib/graphics/jcolourselector.h"

JColourComponentSlider::JColourComponentSlider(JColourSelector &o, const juce::String &name)
    : juce::Slider(name), owner(o)
{
    setRange(0.0, 255.0, 1.0);
}

juce::String JColourComponentSlider::getTextFromValue(double value)
{
    char text[32] = "";
    const int n = static_cast<int>(value);
    switch (owner.getDisplayMode()) {
    case 1: std::snprintf(text, sizeof text, "%d", n); break;
    case 2: std::snprintf(text, sizeof text, "%.2f", value / 255.0); break;
    case 3: std::snprintf(text, sizeof text, "%X", static_cast<unsigned>(n)); break;
    default: break;
    }
    return text;
}

double JColourComponentSlider::getValueFromText(const juce::String &text)
{
    const char *t = text.toRawUTF8();
    switch (owner.getDisplayMode()) {
    case 1: return juce::jlimit(0L, 255L, std::strtol(t, nullptr, 10));
    case 2: return juce::jlimit(0.0, 1.0, std::strtod(t, nullptr)) * 255.0;
    case 3: return juce::jlimit(0L, 255L, std::strtol(t, nullptr, 16));
    default: return 0.0;
    }
}
