/* The owner's write of an attribute that is read-only to everyone else.
 *
 * object_attr_setvalueof refuses an attribute without a setter (flag ATTR_SET_OPAQUE) with -1: such
 * attributes are not written through the kernel's interface (inspectors, parameters, messages).
 * The object that owns one writes it with object_attr_setvalueof_internal, the same call without
 * that refusal.
 *
 * C-compatible. */
#ifndef NOX_KERNEL_ATTR_OWNER_H
#define NOX_KERNEL_ATTR_OWNER_H

#include "core/kernel/kernel_types.h"

NOX_EXTERN_C_BEGIN

t_noxerr object_attr_setvalueof_internal(void *x, t_symbol *name, long ac, t_atom *av);

NOX_EXTERN_C_END

#endif
