/* Private seam of the registry (C++ only): the allocator of registration records, replaceable by
 * tests to exercise the out-of-memory path. */
#ifndef NOX_KERNEL_REGISTRY_INTERNAL_H
#define NOX_KERNEL_REGISTRY_INTERNAL_H

#include "core/kernel/class.h"

namespace nox_registry_internal {

using t_allocfn = void *(*)(t_noxclass *c);

/* The function that allocates reg_object records (object_alloc unless replaced). */
t_allocfn &reg_object_allocator();

} // namespace nox_registry_internal

#endif
