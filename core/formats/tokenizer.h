/* The text tokeniser: turns message text into atoms one at a time (integers, floats, symbols,
 * dollar arguments, dollar symbols, semicolons and commas). Two lexers share one entry: the
 * current lexer, which honours quoting and the separator flags, and the old lexer kept for
 * files of the old text format, chosen by a process-wide switch.
 *
 * A caller reads a whole text by calling an entry repeatedly with the same position until it
 * returns 0. The lexers keep no state of their own; the caller supplies a token buffer of
 * TOKEN_BUFSIZE bytes (null uses one owned by the calling thread). C-compatible. */
#ifndef NOX_FORMATS_TOKENIZER_H
#define NOX_FORMATS_TOKENIZER_H

#include <stddef.h>

#include "core/kernel/kernel_types.h"

NOX_EXTERN_C_BEGIN

/* Size of the token buffer; a token holds at most TOKEN_BUFSIZE - 1 characters. */
#define TOKEN_BUFSIZE 32768
#define TOKEN_MAXCHARS (TOKEN_BUFSIZE - 1)

/* Flags of the current lexer. */
enum {
    READATOM_COMMA_PLAIN = 1, /* the comma is an ordinary character */
    READATOM_SEMI_PLAIN = 2   /* the semicolon is an ordinary character */
};

/* Each reads the next atom of (*text)[*pos .. length) into *atom and advances *pos past it:
 * 1 when an atom was read, 0 at the end of the text (or at a zero byte where a token would
 * begin). */
short readatom(char *token, char **text, long *pos, long length, t_atom *atom);
/* Dispatches to the old lexer when the switch is on (the flags are then ignored). */
short readatom_flags(char *token, char **text, long *pos, long length, t_atom *atom, long flags);
short readatom_old(char *token, char **text, long *pos, long length, t_atom *atom);
short readatom_new_flags(char *token, char **text, long *pos, long length, t_atom *atom, long flags);

/* Reads every atom of a zero-terminated text into atoms. *count on entry is the array's room
 * when positive (atoms beyond it are read and dropped); 0 or less means the caller made the
 * array large enough for up to 32,767 atoms. On return *count holds the atoms stored. Returns
 * the last lexer result (0). */
short strtoatoms(const char *text, short *count, t_atom *atoms);

/* Sets the process-wide old-lexer switch; returns the previous setting. */
long cmdlex_setoldreadatom(long on);

/* Reads the next atom of text[0 .. length) from *pos with the current lexer and flags 0 (the
 * kernel's own text readers call it). 1 when an atom was read, 0 at the end. */
int nox_tokenizer_lex(const char *text, size_t length, size_t *pos, t_atom *atom);

/* Non-zero when text[0 .. length), read as one unquoted token, is a number (integer or float);
 * the text writer quotes such symbols. */
int nox_tokenizer_isnumber(const char *text, size_t length);

NOX_EXTERN_C_END

#endif
