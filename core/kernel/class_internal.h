/* Private glue between the class module and the object module (C++ only). */
#ifndef NOX_KERNEL_CLASS_INTERNAL_H
#define NOX_KERNEL_CLASS_INTERNAL_H

#include "core/kernel/class.h"


namespace nox_class_internal {

/* A function of any signature as a kernel method (methods are called with the receiver and the
 * arguments their codes declare). */
template <class F> inline method as_method(F f)
{
    return reinterpret_cast<method>(reinterpret_cast<void (*)(void)>(f));
}

/* The calling thread's inheritance slot: the class whose instance is being constructed through
 * class_super_construct, or null. */
t_noxclass *&inherit_slot();

/* The entry of the class's method list with that selector (from entry 1 to the terminator), or
 * null. */
t_messlist *find_entry(t_noxclass *c, t_symbol *selector);

/* Nonzero once obex_init has begun. */
bool obex_ready();

} // namespace nox_class_internal

#endif
