/* Binary data kept in dictionaries as printable text.
 *
 * The bytes are read as a stream of bits, least significant bit of the first byte first; every
 * 6 bits (least significant first) become one character of
 * ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+" — (8 × count + 5) / 6
 * characters, the last padded with zero bits. The value stored under the key is an atom array
 * {byte count, type symbol, string object}, which JSON writes and reads back unchanged.
 *
 * C-compatible. */
#ifndef NOX_FORMATS_JSON_BINARYDATA_H
#define NOX_FORMATS_JSON_BINARYDATA_H

#include "core/kernel/kernel_types.h"

NOX_EXTERN_C_BEGIN

struct _dictionary;
struct _atomarray;

/* Stores `count` bytes of `data` under `key`: 0, or -1 when the text cannot be made. */
t_noxerr binarydata_appendtodictionary(const void *data, t_atom_long count, t_symbol *key, t_symbol *type,
                                       struct _dictionary *d);
/* Decodes such an array: 0 with a new zero-filled block of the byte count (kernel allocator,
 * the caller frees it), the count and the type; -1 on any failure. */
t_noxerr atomarray_decodebinarydata(struct _atomarray *x, char **data, t_atom_long *count, t_symbol **type);

NOX_EXTERN_C_END

#endif
