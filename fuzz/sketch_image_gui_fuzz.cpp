// Fuzz target: the image object reading a file of arbitrary bytes, then resampling, chroma keying
// and transposing it. The first 16 bytes are the parameters (scale width and height, the key
// colour, tolerance, fade and the two alphas); the rest is the file. Any file must be read or
// refused, and every operation must leave a consistent picture, without fault.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "bitwrap/bitwrap.h"
#include "core/kernel/atom.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "jpatcherlib/graphics/sketch/sketch_image.h"
#include "tests/support/test_kernel.h"

namespace {

std::string s_file;

void check(const t_sketch_image *x)
{
    if (x->image && (x->image->width != x->width || x->image->height != x->height || !x->image->data))
        abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    nox_test_boot();
    bitwrap_init();
    sketch_image_init();
    char tmpl[] = "/tmp/noxsketchimagefuzz-XXXXXX";
    if (!mkdtemp(tmpl))
        abort();
    s_file = std::string(tmpl) + "/in.img";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (s_file.empty())
        LLVMFuzzerInitialize(nullptr, nullptr);
    if (size < 16)
        return 0;
    const uint8_t *p = data;
    data += 16, size -= 16;
    {
        std::ofstream f(s_file, std::ios::binary | std::ios::trunc);
        f.write(reinterpret_cast<const char *>(data), static_cast<std::streamsize>(size));
    }
    t_atom a;
    atom_setsym(&a, gensym(s_file.c_str()));
    auto *x = static_cast<t_sketch_image *>(object_new_typed(gensym("nobox"), gensym("sketch_image"), 1, &a));
    if (!x)
        abort();
    check(x);
    // Sizes from -64 to 447: the clamp to 4 and ordinary sizes both come up.
    t_atom sc[2];
    atom_setlong(sc, static_cast<long>(p[0] | ((p[1] & 1) << 8)) - 64);
    atom_setlong(sc + 1, static_cast<long>(p[2] | ((p[3] & 1) << 8)) - 64);
    object_method_typed(x, gensym("scale"), 2, sc, nullptr);
    check(x);
    // Parameters from -2 to 2 in steps of 1/64 (below 0 and above 1 must be clamped).
    t_atom ch[7];
    for (int i = 0; i < 7; i++)
        atom_setfloat(ch + i, (static_cast<int>(p[4 + i]) - 128) / 64.0);
    object_method_typed(x, gensym("alphachroma"), 7, ch, nullptr);
    check(x);
    const long w = x->width, h = x->height;
    object_method_typed(x, gensym("swapxy"), 0, nullptr, nullptr);
    check(x);
    if (x->image && (x->width != h || x->height != w))
        abort();
    if (p[11] & 1)
        object_method(x, gensym("get_image_surface"));
    object_free(x);
    nox_test_console_clear();
    return 0;
}
