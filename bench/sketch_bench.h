// The sketch the sketch benchmarks draw into: 256 x 256, with or without supersampling, in one of
// its default states ("default2d", "default3d", "ortho3d"); null when it cannot be made.
#ifndef NOX_BENCH_SKETCH_BENCH_H
#define NOX_BENCH_SKETCH_BENCH_H

#include "core/kernel/atom.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "jpatcherlib/graphics/sketch/sketch.h"
#include "tests/support/test_kernel.h"

namespace nox_bench {

inline t_sketch *make_sketch(bool fsaa, const char *state)
{
    nox_test_boot();
    sketch_init();
    t_atom av[2];
    atom_setlong(av, 256);
    atom_setlong(av + 1, 256);
    auto *x = static_cast<t_sketch *>(object_new_typed(gensym("nobox"), gensym("sketch"), 2, av));
    if (x) {
        object_method(x, gensym("nofsaa"), reinterpret_cast<void *>(fsaa ? 0L : 1L));
        object_method_typed(x, gensym(state), 0, nullptr, nullptr);
    }
    return x;
}

} // namespace nox_bench

#endif
