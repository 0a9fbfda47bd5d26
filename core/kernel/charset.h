/* Character sets and Unicode text.
 *
 * The kernel keeps text as UTF-8. These functions convert between UTF-8 and the other character
 * sets the system meets (Mac Roman, Windows text, Shift-JIS, UTF-16), check and guess encodings,
 * count and step over UTF-8 characters. Conversion between character sets goes through the
 * nobox class "charset_converter", built on iconv. UTF-8/UTF-16 conversion with normalisation to
 * composed form lives in system/sysutf.h. */
#pragma once

#include "core/kernel/kernel_types.h"

NOX_EXTERN_C_BEGIN

typedef struct _charset_converter {
    t_object c_ob;
    void *c_cd;             /* iconv descriptor, null when not open */
    const char *c_from;     /* conversion-service name of the source encoding */
    const char *c_to;       /* conversion-service name of the target encoding */
} t_charset_converter;

/* Makes the nine encoding symbols and registers the converter class. */
void charset_init(void);

/* Encoding symbols: the symbol back for one of the nine encodings, else null. */
t_symbol *charset_encoding_checkvalid(t_symbol *enc);
/* The conversion-service name for an encoding symbol, or null. */
const char *charset_encoding_sym2enc(t_symbol *enc);

t_charset_converter *charset_converter_new(t_symbol *from, t_symbol *to);
void charset_converter_free(t_charset_converter *x);
t_noxerr charset_converter_convert(t_charset_converter *x, const char *text, long length, char **out,
                                   long *outlength);
t_noxerr charset_convert(t_symbol *from, const char *text, long length, t_symbol *to, char **out,
                         long *outlength);

char *charset_utf8tomacroman(const char *text, long length, long *outlength);
char *charset_macromantoutf8(const char *text, long length, long *outlength);
t_symbol *charset_utf8tomacroman_sym(t_symbol *s);
t_symbol *charset_macromantoutf8_sym(t_symbol *s);

/* 1 when the bytes are valid UTF-8 (overlong forms and encoded surrogates are refused);
 * a negative length scans up to the terminating zero. */
long charset_isvalidutf8(const char *text, long length, long *ascii);
t_symbol *charset_whichencoding(const char *text, long length, long *ascii);

long charset_utf8_count(const char *text, long *bytes);
char *charset_utf8_offset(char *text, long n, long *bytes);

NOX_EXTERN_C_END
