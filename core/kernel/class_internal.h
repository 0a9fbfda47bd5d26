/* Private glue between the class module and the object module (C++ only). */
#ifndef NOX_KERNEL_CLASS_INTERNAL_H
#define NOX_KERNEL_CLASS_INTERNAL_H

#include "core/kernel/class.h"
#include "core/kernel/kernel_internal.h"


namespace nox_class_internal {

using nox_kernel_internal::as_method;

/* The calling thread's inheritance slot: the class whose instance is being constructed through
 * class_super_construct, or null. */
t_noxclass *&inherit_slot();

/* The entry of the class's method list with that selector (from entry 1 to the terminator), or
 * null. */
t_messlist *find_entry(t_noxclass *c, t_symbol *selector);

/* Nonzero once obex_init has begun. */
bool obex_ready();

/* Makes the class's method objects that class_addmethod put off (see class.cpp). */
void make_deferred_methods(t_noxclass *c);

/* The class's cached "methods" table for a method lookup, made complete first when some of its
 * method objects were put off; null when the class caches none. */
struct _hashtab *methods_for_lookup(t_noxclass *c);

/* Makes the header of an instance of the class live: its method list, the magic number and,
 * unless the class has short headers, empty inlet and outlet chains. */
void init_header(t_object *x, t_noxclass *c);

} // namespace nox_class_internal

#endif
