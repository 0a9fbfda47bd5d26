/* UTF-8 <-> UTF-16 conversion with normalisation to composed form (NFC), through ICU.
 * UTF-16 texts are arrays of host-order 16-bit units ending in a 0 unit, in memory blocks
 * (free with sysmem_freeptr). */
#pragma once

#include <stdint.h>

#include "core/kernel/kernel_types.h"

NOX_EXTERN_C_BEGIN

typedef uint16_t t_noxunichar;

t_noxunichar *UTF8ToUnicode(const char *text, long *length);
t_noxunichar *charset_utf8tounicode(const char *text, long *length);
char *UnicodeToUTF8(const t_noxunichar *units, long length, long *bytes);
char *charset_unicodetoutf8(const t_noxunichar *units, long length, long *bytes);

/* 1 with a new block holding the NFC form of the zero-terminated text (and its block size);
 * 0 when there is nothing to do (null, empty, plain ASCII, no out pointer, not valid UTF-8). */
long noxstring_conform(const char *text, long length, char **out, long *outsize);
/* The platform string here is a zero-terminated UTF-16 text. */
long noxstring_conform_cfstring(const t_noxunichar *string, char **out, long *outsize);

NOX_EXTERN_C_END
