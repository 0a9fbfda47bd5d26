// Conversions between the colour record and the toolkit's 8-bit colour.
#include "jpatcherlib/graphics/jgraphics_internal.h"

static juce::uint8 component8(double v)
{
    // Out-of-range inputs are pinned to the ends first, so 1.7 gives 255 and -0.2 gives 0.
    v = v < 0. ? 0. : (v > 1. ? 1. : v);
    return (juce::uint8)jgraphics_round(v * 255.);
}

juce::Colour juce_color_from_doubles(double red, double green, double blue, double alpha)
{
    return juce::Colour(component8(red), component8(green), component8(blue), component8(alpha));
}

juce::Colour juce_color_from_jrgba(const t_jrgba *c)
{
    // A null record yields a default-constructed Colour.
    return c ? juce_color_from_doubles(c->red, c->green, c->blue, c->alpha) : juce::Colour();
}

t_jrgba jrgba_from_juce_color(juce::Colour c)
{
    return {c.getRed() / 255., c.getGreen() / 255., c.getBlue() / 255., c.getAlpha() / 255.};
}

juce::Colour object_attr_juce_color(void *x, t_symbol *name)
{
    // Starts as opaque black, so this is what comes back if object_attr_getjrgba leaves c
    // untouched.
    t_jrgba c = {0., 0., 0., 1.};
    object_attr_getjrgba(x, name, &c);
    return juce_color_from_jrgba(&c);
}
