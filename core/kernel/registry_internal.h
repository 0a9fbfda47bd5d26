/* Private seam of the registry (C++ only): the allocator of registration records, replaceable by
 * tests to exercise the out-of-memory path. */
#ifndef NOX_KERNEL_REGISTRY_INTERNAL_H
#define NOX_KERNEL_REGISTRY_INTERNAL_H

#include <atomic>
#include <cstddef>

#include "core/kernel/class.h"
#include "core/kernel/object.h"

namespace nox_registry_internal {

using t_allocfn = void *(*)(t_noxclass *c);

/* The function that allocates reg_object records (object_alloc unless replaced). */
t_allocfn &reg_object_allocator();

/* The block of an obex record holds one pointer more after the record: the object's
 * registration (its t_reg_object) while it is registered, null otherwise. The registry sets and
 * clears it inside the global critical region; a notification reads it instead of looking the
 * object's name up in its name space's table. */
constexpr size_t kObexRecordRoom = sizeof(t_obex_record) + sizeof(void *);

inline std::atomic_ref<void *> obex_registration(t_obex_record *rec)
{
    return std::atomic_ref<void *>(*reinterpret_cast<void **>(rec + 1));
}

/* The name space and name of an obex record are written by registration and unregistration
 * (inside the global critical region) and read by notifications on any thread without it, so
 * every access is atomic. A reader racing an unregistration may see either field already null:
 * the look-up by the pair then finds nothing and a null sender name is delivered as is. */
inline t_symbol *obex_name_space(t_obex_record *rec)
{
    return std::atomic_ref<t_symbol *>(rec->name_space).load(std::memory_order_acquire);
}

inline t_symbol *obex_name(t_obex_record *rec)
{
    return std::atomic_ref<t_symbol *>(rec->name).load(std::memory_order_acquire);
}

inline void obex_set_names(t_obex_record *rec, t_symbol *name_space, t_symbol *name)
{
    std::atomic_ref<t_symbol *>(rec->name_space).store(name_space, std::memory_order_release);
    std::atomic_ref<t_symbol *>(rec->name).store(name, std::memory_order_release);
}

/* The memory a notification sent by x reads first: its obex record, its registration and the
 * copy of its clients there, and each copied client with its obex record; one address per line
 * of memory, at most `room`. Answers how many. For a caller that notifies many scattered objects
 * in turn and asks the processor for the next one's lines ahead (a prefetch never faults, so an
 * address kept from an earlier call that no longer holds is harmless). Reads what a notification
 * reads, with the same atomic accesses; sends nothing. */
int notify_lines(t_object *x, const void **out, int room);

} // namespace nox_registry_internal

#endif
