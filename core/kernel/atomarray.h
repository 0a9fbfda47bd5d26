/* The atom array: a growable list of atoms held as one kernel object (class "atomarray", name
 * space "nobox"), so that a list fits into a single object atom.
 *
 * Flag bit 1 (ATOMARRAY_FLAG_FREECHILDREN) makes the array own the objects held in its object
 * atoms: they are freed with object_free when the array is freed. No other operation frees
 * objects. Atoms are 64-bit throughout, so the "64" forms are the plain forms under another name.
 *
 * The array takes no lock; an array shared between threads is guarded by its users.
 *
 * C-compatible. */
#ifndef NOX_KERNEL_ATOMARRAY_H
#define NOX_KERNEL_ATOMARRAY_H

#include "core/kernel/kernel_types.h"

NOX_EXTERN_C_BEGIN

enum { ATOMARRAY_FLAG_FREECHILDREN = 0x1 };

typedef struct _atomarray {
    t_object ob;
    t_atom_long count; /* number of atoms */
    t_atom *atoms;     /* `count` atoms, or null when empty: up to four lie in the array's own
                          block, right after this record; more in a block of their own (kernel
                          allocator) */
    t_atom_long flags; /* ATOMARRAY_FLAG_ bits */
} t_atomarray;

typedef void (*t_atomarray_funallfn)(t_atom *a, void *arg);

void atomarray_init(void);

t_atomarray *atomarray_new(t_atom_long count, t_atom *atoms);
void atomarray_free(t_atomarray *x);
void atomarray_flags(t_atomarray *x, t_atom_long flags);
t_atom_long atomarray_getflags(t_atomarray *x);
t_atom_long atomarray_getsize(t_atomarray *x);
t_noxerr atomarray_getatoms(t_atomarray *x, long *count, t_atom **atoms);
t_noxerr atomarray_copyatoms(t_atomarray *x, long *count, t_atom **atoms);
t_noxerr atomarray_setatoms(t_atomarray *x, long count, t_atom *atoms);
void atomarray_appendatoms(t_atomarray *x, long count, t_atom *atoms);
void atomarray_appendatom(t_atomarray *x, t_atom *a);
t_noxerr atomarray_getindex(t_atomarray *x, t_atom_long index, t_atom *out);
t_noxerr atomarray_setindex(t_atomarray *x, t_atom_long index, t_atom *a);
void atomarray_chuckindex(t_atomarray *x, t_atom_long index);
void atomarray_clear(t_atomarray *x);
void atomarray_funall(t_atomarray *x, method fn, void *arg);
t_atomarray *atomarray_duplicate(t_atomarray *x);
t_atomarray *atomarray_clone(t_atomarray *x);
long atomarray_replaceargs(t_atomarray *x, long argc, t_atom *argv, char mark, long unmatched);
long atomarray_replacepoundargs(t_atomarray *x, long argc, t_atom *argv);
t_noxerr atomarray_serializeblob(t_atomarray *x, t_handle *out);
t_noxerr atomarray_deserializeblob(t_atomarray *x, long size, const char *text);

/* 64-bit forms: the plain forms. */
t_noxerr atomarray_getatoms64(t_atomarray *x, long *count, t_atom **atoms);
t_noxerr atomarray_setatoms64(t_atomarray *x, long count, t_atom *atoms);
void atom64_from_atom(t_atom *dst, const t_atom *src);
void atom_from_atom64(t_atom *dst, const t_atom *src);
t_noxerr atomarray_reset64(void);

NOX_EXTERN_C_END

#endif
