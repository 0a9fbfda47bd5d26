/* Small atom and method utilities of the patcher library: copying atom arrays, asking whether an
 * object's class really binds a selector, taking an object of a named class out of an atom, and
 * posting a dictionary or atoms to the console for inspection. C-compatible. */
#ifndef NOX_MODEL_JPATCHER_ATOMUTILS_H
#define NOX_MODEL_JPATCHER_ATOMUTILS_H

#include "core/kernel/kernel_types.h"

NOX_EXTERN_C_BEGIN

struct _dictionary;

/* Copies n atoms from src to dst. */
void atom_copy(long n, const t_atom *src, t_atom *dst);
/* The function the object's class binds to the selector, or null (never the kernel's fallback). */
method my_object_getmethod(void *x, t_symbol *s);
/* The object in the atom when it is a live kernel object of the named class, else null. */
t_object *atom_getobjclass(const t_atom *a, t_symbol *classname);
/* -1 for a null out or atoms, a count of 0 or an index not below the count (out untouched);
 * else *out is atom_getobjclass of that atom and the answer is 0 when one was found, -1 when not. */
t_noxerr atom_arg_getobjclass(t_object **out, long index, long argc, const t_atom *argv, t_symbol *classname);
/* Posts the dictionary as JSON text (nothing when no writer can be made). */
void postdictionary(struct _dictionary *d);
/* Posts one line: a blank, each atom's text in turn, a closing blank. */
void postargs(long argc, const t_atom *argv);

NOX_EXTERN_C_END

#endif
