// Fuzz target: image decoding from file data. Arbitrary bytes go to the toolkit's readers (over
// the system's PNG and JPEG libraries, and its GIF reader); a surface that comes back is drawn
// into a small context and encoded again as PNG, so its pixels are read through.
#include <stdint.h>
#include <stdlib.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include "core/kernel/sysmem.h"
#include "jpatcherlib/graphics/jgraphics_internal.h"
#include "tests/support/test_kernel.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    nox_test_boot();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    t_jsurface *s = jgraphics_image_surface_create_from_filedata(data, (unsigned long)size);
    if (!s)
        return 0;
    const long w = jgraphics_image_surface_get_width(s), h = jgraphics_image_surface_get_height(s);
    if (w < 1 || h < 1)
        abort();
    t_jsurface *target = jgraphics_image_surface_create(JGRAPHICS_FORMAT_ARGB, 32, 32);
    t_jgraphics *g = jgraphics_create(target);
    jgraphics_image_surface_draw(g, s, {0, 0, (double)w, (double)h}, {0, 0, 32, 32});
    jgraphics_set_source_surface(g, s, 3, 3);
    jgraphics_rectangle(g, 0, 0, 20, 20);
    jgraphics_fill(g);
    jgraphics_destroy(g);
    if (w * h <= 256 * 256) {
        void *png = nullptr;
        t_ptr_size n = 0;
        jgraphics_write_image_surface_to_filedata(s, 0, &png, &n);
        if (png)
            sysmem_freeptr(png);
    }
    jgraphics_surface_destroy(target);
    jgraphics_surface_destroy(s);
    return 0;
}
