/* Calling a function with a list of atoms as real arguments: integers, symbols and object
 * pointers as word-size arguments, floats as doubles, in atom order. Only a fixed set of
 * argument shapes can be called: up to four arguments mixing words and doubles, five to eight
 * words. Any other shape is refused with an error and the function is not called.
 * C-compatible. */
#ifndef NOX_KERNEL_FUNCALL_H
#define NOX_KERNEL_FUNCALL_H

#include "core/kernel/kernel_types.h"

NOX_EXTERN_C_BEGIN

/* Shape code of an atom list: digit k (from the lowest) is 2 for a float atom, else 1. */
t_atom_ulong funcall_shape(long count, const t_atom *atoms);

/* Calls fn(obj, args...). The selector only names the call in the error message. */
void *ob_funcall(method fn, void *obj, t_symbol *s, long count, const t_atom *atoms);
/* Calls fn(args...); with no atoms fn gets one null argument. */
void *funcall(method fn, t_symbol *s, long count, const t_atom *atoms);

NOX_EXTERN_C_END

#endif
