/* Freestanding string functions shared by the kernel and external objects: bounded copies,
 * appends and formatting that always leave a zero-terminated buffer, length-prefixed strings,
 * ASCII case handling, trimming and quoting, and the four-character-code printer. The random
 * numbers, rounding and byte order helpers are in sysmath.h (included here).
 *
 * All are reentrant except quotestring and OSTypeString, which answer in shared static buffers
 * (main thread only). C-compatible. */
#ifndef NOX_SYSSTRING_H
#define NOX_SYSSTRING_H

#include "core/kernel/kernel_types.h"
#include "core/kernel/sysmath.h"

#include <stdarg.h>

NOX_EXTERN_C_BEGIN

/* ---- bounded copies and formatting (size: buffer bytes, terminator included) ----------------- */
/* Copies at most size - 1 characters, always terminated; null when dst or src is null or size is 0. */
char *strncpy_zero(char *dst, const char *src, t_atom_long size);
/* Appends at most size - strlen(dst) - 1 characters; null (dst untouched) when size <= 0 or when
 * dst already holds size - 1 characters or more. */
char *strncat_zero(char *dst, const char *src, t_atom_long size);
/* Formats into buf, always terminated; returns the full length the text would have had
 * (0 when size is 0, negative on a format error). */
int snprintf_zero(char *buf, size_t size, const char *format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 3, 4)))
#endif
    ;
int vsnprintf_zero(char *buf, size_t size, const char *format, va_list args);
/* A new memory block holding a copy of s (null for null); free it with freestring. */
char *newstr(const char *s);
void freestring(char *s);
/* Formats the text, cuts it to 255 characters and writes it to the system log. */
void debug_printf(const char *format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

/* ---- length-prefixed strings: one length byte, then that many characters --------------------- */
void ctopcpy(unsigned char *dst, const char *src);
void ptoccpy(char *dst, const unsigned char *src);
void pstrcpy(const unsigned char *src, unsigned char *dst);
/* -1 when a sorts after b, 1 when before or when the lengths differ with a exhausted, 0 equal. */
short pstrcmp(const unsigned char *a, const unsigned char *b);

/* ---- ASCII case (only A-Z and a-z are touched) ------------------------------------------------ */
short char_islower(unsigned char c);
short char_isupper(unsigned char c);
unsigned char char_tolower(unsigned char c);
unsigned char char_toupper(unsigned char c);
void lower_string(char *s);
void upper_string(char *s);
void lowstrcpy(char *dst, const char *src);
short stringcasecmp(const char *a, const char *b);
int lowstrcmp(const char *a, const char *b);

/* ---- trimming and quoting --------------------------------------------------------------------- */
short eattrailingspaces(char *s);
void despace(char *s);
void truncate_zeros(char *s);
void debracket(char *s);
/* s in double quotes (in a shared buffer) when it holds white space; otherwise s itself. */
const char *quotestring(const char *s);
/* Writes src quoted into dst of dstsize bytes (see the notes in docs/memory-and-time.md).
 * Returns 0, or -1 when dst is null or too small (dst then holds an empty string). */
t_noxerr quotestring_copy(const char *src, char *dst, t_ptr_size dstsize, t_atom_long force);
/* The four characters of a code, most significant byte first, in a shared buffer. */
const char *OSTypeString(uint32_t code);

NOX_EXTERN_C_END

#endif
