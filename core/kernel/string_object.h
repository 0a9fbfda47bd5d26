/* The string object (class "string", name space "nobox"): text of any length held as
 * a kernel object, so that text that must not become a symbol can live in an atom or a
 * dictionary.
 *
 * `size` is always the size of the block `text` points to (the room, terminating zero
 * included); null text means a string made without text, which reads as empty text.
 * The object takes no lock; a string shared between threads is guarded by its users.
 *
 * C-compatible. */
#ifndef NOX_KERNEL_STRING_OBJECT_H
#define NOX_KERNEL_STRING_OBJECT_H

#include "core/kernel/kernel_types.h"

NOX_EXTERN_C_BEGIN

typedef struct _string {
    t_object ob;
    char *text;       /* NUL-terminated text (kernel allocator), or null */
    t_atom_long size; /* size in bytes of the block `text` points to */
} t_string;

void string_initclass(void);

t_string *string_new(const char *text);
void string_free(t_string *x);
const char *string_getptr(t_string *x);
void string_setptr(t_string *x, char *block);
void string_reserve(t_string *x, t_atom_long size);
void string_append(t_string *x, const char *more);
t_atom_long string_chop(t_string *x, t_atom_long n);
t_noxerr string_getvaluetext(t_string *x, long *size, char **out);
t_noxerr string_setvaluetext(t_string *x, const char *text);
t_noxerr string_setvalueof(t_string *x, long argc, t_atom *argv);
t_noxerr string_getvalueof(t_string *x, long *argc, t_atom **argv);
t_string *string_clone(t_string *x);
t_noxerr string_serializeblob(t_string *x, t_handle *out);
t_noxerr string_deserializeblob(t_string *x, long size, const char *data);

/* When `a` holds a string object, replaces it by the symbol of its text and frees the string.
 * Returns 1 when the atom was changed, else 0. */
long string_toatom(t_atom *a);

NOX_EXTERN_C_END

#endif
