/* Digests for the signed patcher text: the MD5 digest of a byte string as text.
 * Any thread. C-compatible. */
#ifndef NOX_FORMATS_COMPRESSION_H
#define NOX_FORMATS_COMPRESSION_H

#include "core/kernel/kernel_types.h"

NOX_EXTERN_C_BEGIN

/* The MD5 digest of count bytes as 32 lower-case hexadecimal digits in a new zero-terminated block
 * (sysmem_freeptr). 0, or -1 when an argument is missing or count is 0 or less. */
t_noxerr md5_hash(const void *bytes, long count, char **out);

NOX_EXTERN_C_END

#endif
