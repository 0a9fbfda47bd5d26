// Fuzz target: the system clipboard's readers over the in-memory backend. The same arbitrary
// bytes are the clipboard's text (read with and without a handle, its length checked against the
// text) and its "image/png" data (decoded into a surface, or refused with -1).
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "core/kernel/shims.h"
#include "core/kernel/sysmem.h"
#include "jpatcherlib/components/systemclip.h"
#include "jpatcherlib/graphics/jgraphics.h"
#include "tests/support/test_kernel.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    nox_test_boot();
    systemclip_memory_install();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const char *text = reinterpret_cast<const char *>(data);
    systemclip_memory_settext(text, static_cast<long>(size));
    evnum_incr();
    const size_t want = strnlen(text, size);
    long without = -5;
    const long r1 = systemclip_gettext(&without, nullptr);
    if ((r1 == 0) != (want > 0) || without != static_cast<long>(want))
        abort();
    t_handle h = sysmem_newhandle(0);
    long with = -5;
    const long r2 = systemclip_gettext(&with, h);
    if (r2 != r1 || with != without)
        abort();
    if (r2 == 0 && (sysmem_handlesize(h) != static_cast<t_ptr_size>(with + 1) || memcmp(*h, text, want) != 0))
        abort();
    sysmem_freehandle(h);

    systemclip_memory_setpng(data, static_cast<t_ptr_size>(size));
    t_jsurface *s = nullptr;
    const long r3 = systemclip_getimage(&s);
    if ((r3 == 0) != (s != nullptr) || (r3 != 0 && r3 != -1))
        abort();
    if (s) {
        if (jgraphics_image_surface_get_width(s) < 1 || jgraphics_image_surface_get_height(s) < 1)
            abort();
        jgraphics_surface_destroy(s);
        if (systemclip_getimage(nullptr) != 0)
            abort();
    }
    return 0;
}
