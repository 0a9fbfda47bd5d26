/* String-list resources: numbered lists of short strings that old external objects keep the
 * texts of their inlet and outlet assistance in, stored in one table by resource number.
 *
 * A string list is one relocatable block (a handle, core/kernel/sysmem.h) in the old resource
 * layout: a 16-bit count, high byte first, then that many strings, each a length byte followed by
 * that many bytes (no terminator). Reads never go past the handle's size: a count larger than the
 * strings the block holds stops at the last whole string, and a string whose length byte runs
 * past the block counts as missing.
 *
 * The table refers to the lists; it does not own them. Whoever adds a list keeps it alive (and
 * unchanged) while it is stored. Any thread. C-compatible. */
#ifndef NOX_FILES_SYSRES_H
#define NOX_FILES_SYSRES_H

#include "core/kernel/kernel_types.h"

NOX_EXTERN_C_BEGIN

/* Room a string read from a list needs: 255 bytes and a terminator. */
#define SYSRES_STRINGMAX 256

/* Makes the table (it is also made on first use). */
void sysres_init(void);
/* Stores the list under the key; a later list with the same key replaces the earlier. 0, or -1
 * for a null list. */
t_noxerr sysres_addstring(t_handle list, t_atom_long key);
/* Copies string number index (from 1; 0 also gives the first) of the list stored under key into
 * out (SYSRES_STRINGMAX bytes) as a terminated string: 0, or -1 with out empty when there is no
 * such list or string. */
t_noxerr sysres_getstring(t_atom_long key, t_atom_long index, char *out);
/* The copying step of sysres_getstring on a given list. */
t_noxerr sysres_copyindex(t_handle list, t_atom_long index, char *out);

NOX_EXTERN_C_END

#endif
