// Fuzz target: SVG documents. Arbitrary bytes are read as an XML document and turned into a
// drawing; a drawing that comes back is measured and drawn into a 64 x 64 context under a
// transform, so every element the toolkit built is painted.
#include <stdint.h>
#include <stdlib.h>

#include <string>

#include <juce_gui_basics/juce_gui_basics.h>

#include "jpatcherlib/graphics/jgraphics.h"
#include "tests/support/test_kernel.h"
#include "fuzz/fuzz_toolkit.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // Opened for the whole run (fuzz_toolkit.h).
    nox_fuzz_open_toolkit();
    nox_test_boot();
    jgraphics_init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string text(reinterpret_cast<const char *>(data), size); // ended by a zero byte
    t_jsvg *svg = jsvg_create_from_xmlstring(text.c_str());
    if (!svg)
        return 0;
    double w = 0, h = 0;
    jsvg_get_size(svg, &w, &h);
    t_jsurface *target = jgraphics_image_surface_create(JGRAPHICS_FORMAT_ARGB, 64, 64);
    t_jgraphics *g = jgraphics_create(target);
    jsvg_render(svg, g);
    jgraphics_translate(g, 8, 8);
    jgraphics_scale(g, 0.5, 0.5);
    jsvg_render(svg, g);
    jgraphics_destroy(g);
    jgraphics_surface_destroy(target);
    jsvg_destroy(svg);
    return 0;
}
