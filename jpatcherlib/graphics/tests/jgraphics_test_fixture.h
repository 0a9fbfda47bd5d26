// A toolkit set up for drawing into images (no display needed) and small helpers that read the
// pixels of a surface as 8-bit components.
#ifndef NOX_JPATCHERLIB_GRAPHICS_TESTS_JGRAPHICS_TEST_FIXTURE_H
#define NOX_JPATCHERLIB_GRAPHICS_TESTS_JGRAPHICS_TEST_FIXTURE_H

#include <gtest/gtest.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include "jpatcherlib/graphics/jgraphics_internal.h"
#include "tests/support/test_kernel.h"

class GraphicsTest : public ::testing::Test {
protected:
    void SetUp() override { nox_test_boot(); }
    juce::ScopedJuceInitialiser_GUI gui;
};

// The surface's pixel as unpremultiplied 0xAARRGGBB.
inline juce::uint32 argbAt(t_jsurface *s, int x, int y)
{
    return s->image.getPixelAt(x, y).getARGB();
}

// A surface of w x h filled with one colour.
inline t_jsurface *filledSurface(int w, int h, juce::Colour c)
{
    t_jsurface *s = jgraphics_image_surface_create(JGRAPHICS_FORMAT_ARGB, w, h);
    s->image.clear(s->image.getBounds(), c);
    return s;
}

#endif
