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

#include "core/kernel/atom.h"
#include "core/kernel/kernel_types.h"

NOX_EXTERN_C_BEGIN

t_noxerr object_attr_setvalueof_internal(void *x, t_symbol *name, long ac, t_atom *av);

/* One integer or one symbol, as object_attr_setlong and object_attr_setsym give them. */
static inline t_noxerr object_attr_setlong_internal(void *x, t_symbol *name, t_atom_long v)
{
    t_atom a;
    atom_setlong(&a, v);
    return object_attr_setvalueof_internal(x, name, 1, &a);
}

static inline t_noxerr object_attr_setsym_internal(void *x, t_symbol *name, t_symbol *v)
{
    t_atom a;
    atom_setsym(&a, v);
    return object_attr_setvalueof_internal(x, name, 1, &a);
}

NOX_EXTERN_C_END

#endif
