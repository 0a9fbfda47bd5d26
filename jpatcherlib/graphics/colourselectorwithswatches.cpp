// The selector with the 56 shared swatches.
#include "jpatcherlib/graphics/jcolourselector.h"
#include "jpatcherlib/graphics/swatches.h"

ColourSelectorWithSwatches::ColourSelectorWithSwatches(int f, int edgeGap, int markerGap)
    : JColourSelector(f, edgeGap, markerGap)
{
    setOpaque(true);
    setWantsKeyboardFocus(true);
    setBroughtToFrontOnMouseClick(true);
    setMouseClickGrabsKeyboardFocus(true);
    setName("Colour");
    setSize(300, 420);
}

int ColourSelectorWithSwatches::getNumSwatches() const
{
    // The shared swatches are loaded on first need. The count returned is always the fixed
    // SWATCHES_COUNT.
    swatches_ensureloaded();
    return SWATCHES_COUNT;
}

juce::Colour ColourSelectorWithSwatches::getSwatchColour(int index) const
{
    t_jrgba c;
    swatches_get(index, &c);
    // The stored t_jrgba components are cast to float here. setSwatchColour does the reverse, so
    // both methods read and write the same shared swatch store.
    return juce::Colour::fromFloatRGBA(static_cast<float>(c.red), static_cast<float>(c.green),
                                       static_cast<float>(c.blue), static_cast<float>(c.alpha));
}

void ColourSelectorWithSwatches::setSwatchColour(int index, const juce::Colour &c)
{
    t_jrgba rgba = {c.getFloatRed(), c.getFloatGreen(), c.getFloatBlue(), c.getFloatAlpha()};
    swatches_set(index, &rgba);
}
