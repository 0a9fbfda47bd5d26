// What the two fuzz targets of seq share: the start-up, and a sink for seq's output that stops
// the run when a byte out of range comes out.
#ifndef NOX_FUZZ_SEQ_FUZZ_COMMON_H
#define NOX_FUZZ_SEQ_FUZZ_COMMON_H

#include <stdlib.h>

#include "core/kernel/class.h"
#include "core/kernel/kernel_internal.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "tests/support/model/builtins_test_boot.h"

namespace nox_seq_fuzz {

inline void sink_int(t_object *, t_atom_long v)
{
    if (v < 0 || v > 255)
        abort();
}

inline void sink_bang(t_object *) {}

// Starts the built-in objects once and answers the sink class, registered under `name`.
inline t_noxclass *boot(const char *name)
{
    static t_noxclass *sink = nullptr;
    if (sink)
        return sink;
    builtins_test_boot();
    sink = class_new(name, nullptr, nullptr, sizeof(t_object), nullptr, 0);
    class_addmethod(sink, nox_kernel_internal::as_method(sink_int), "int", atomtype_long, 0);
    class_addmethod(sink, nox_kernel_internal::as_method(sink_bang), "bang", 0);
    return sink;
}

} // namespace nox_seq_fuzz

#endif
