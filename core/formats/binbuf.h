/* The message buffer: the in-memory form of message text, a flat sequence of atoms in which
 * semicolons end messages and commas separate messages to the same receiver. Also the text
 * writer shared with box text (number forms, escaping and quoting of symbols), text and file
 * reading and writing, and evaluation of the buffer as messages.
 *
 * Storage is one handle: one type byte per atom, a zero byte, padding up to the values offset,
 * then one 8-byte value per atom that has one (integer, float, symbol, object, dollar
 * argument, dollar symbol), in atom order. Readers walk it with a cursor of two positions: the
 * index of the next type byte and the byte offset of the next value from the values offset.
 *
 * A buffer has no lock; one thread at a time uses it. C-compatible. */
#ifndef NOX_FORMATS_BINBUF_H
#define NOX_FORMATS_BINBUF_H

#include "core/kernel/kernel_types.h"

NOX_EXTERN_C_BEGIN

/* Most atoms one inserted message keeps, and the group size of text parsing. */
#define BINBUF_MAXMESSAGE 4096
/* Arguments of binbuf_eval: argument 0 (a per-call counter) and $1 .. $9. */
#define BINBUF_EVAL_ARGS 10

/* Flags of the symbol escaping: exempt commas (1) and semicolons (2). */
enum { BINBUF_ESC_NOCOMMA = 1, BINBUF_ESC_NOSEMI = 2 };

typedef struct _binbuf {
    t_object b_ob;
    t_handle b_text;     /* the storage */
    long b_valoffset;    /* size of the type area; always greater than b_count */
    long b_count;        /* atoms */
    long b_size;         /* bytes in use: b_valoffset + 8 per stored value */
} t_binbuf;

/* Set by any failed append; cleared at the start of each text parse. */
extern long g_binbuf_error;
/* The float display correction of the text writer (on at start). */
extern long g_binbuf_floatfix;

t_binbuf *binbuf_new(void);
void binbuf_free(t_binbuf *x);
void binbuf_clear(t_binbuf *x);
void *binbuf_set(t_binbuf *x, t_symbol *s, long argc, t_atom *argv);
void *binbuf_append(t_binbuf *x, t_symbol *s, long argc, t_atom *argv);
void binbuf_addsym(t_binbuf *x, t_symbol *s);
void *binbuf_insert(t_binbuf *x, t_symbol *s, long argc, t_atom *argv);
long binbuf_insq(t_binbuf *x, long argc, const t_atom *argv, long spare, long growonly);
void binbuf_inshandle(t_binbuf *x, t_handle h, long count);
void binbuf_version(t_binbuf *x);

long binbuf_getatom(t_binbuf *x, long *typeoffset, long *valueoffset, t_atom *a);
long binbuf_firstatom(t_binbuf *x, t_atom *a);
long binbuf_getint32(t_binbuf *x, long *typeoffset, long *valueoffset, int32_t *value);
long binbuf_getsemi(t_binbuf *x, long *typeoffset, long *valueoffset);
long binbuf_issym(t_binbuf *x, t_symbol *s);
long binbuf_countatoms(t_binbuf *x);
/* Removes the atoms between two cursors: [first, last) by type index, with their values. 0, or
 * -1 after an error message when the cursors do not describe a range of the buffer. */
long binbuf_delete(t_binbuf *x, long firsttype, long lasttype, long firstvalue, long lastvalue);
t_binbuf *binbuf_copyfrom(t_binbuf *x, long typeoffset, long valueoffset, long before);
long binbuf_subset(t_binbuf *x, t_binbuf *y);
long binbuf_chkload(t_binbuf *x);
long binbuf_misc(t_binbuf *x);
/* An integer table: a new handle of 64-bit integers and their count. 0, or 1 when the buffer
 * is not a table (or no memory). */
long binbuf_gethandle(t_binbuf *x, t_handle *h, long *count, t_symbol *table);

/* Text: the handle receives the text without a terminating zero; *size its length. 0, or 1
 * when out of memory. */
long binbuf_totext(t_binbuf *x, t_handle text, long *size);
long binbuf_text(t_binbuf *x, char **text, long length);
long binbuf_addtext(t_binbuf *x, char **text, long length);

/* Files. */
long binbuf_read(t_binbuf *x, const char *name, short path, long binary);
long binbuf_write(t_binbuf *x, const char *name, short path, long binary);
long binbuf_writefiletype(t_binbuf *x, const char *name, short path, long binary, uint32_t type);
long readtohandle(const char *name, short path, t_handle *h, long *size);
long binbuf_binread(const char *name);

/* Evaluation. */
void *binbuf_eval(t_binbuf *x, long argc, const t_atom *argv, t_object *receiver);
void *binbuf_eval_dynamic(t_binbuf *x, long argc, const t_atom *argv, t_object *receiver, long stacksize);
void *binbuf_make(t_binbuf *x, long argc, const t_atom *argv, t_object *receiver);
void *binbuf_loadeval(t_binbuf *x, long argc, const t_atom *argv, t_object *receiver);
void *binbuf_binload(const char *name, t_binbuf *x, long argc, const t_atom *argv);

/* ---- the text writer, shared with box text ---- */
/* Appends one atom's text to a block: *text (sysmem_newptr block or null) of *size bytes with
 * *len in use; grown as needed. 0, or -1 when out of memory. */
long binbuf_atomtext(const t_atom *a, char **text, long *len, long *size, long escflags);
/* Escapes a symbol's name into out (room bytes, always terminated); returns the length the
 * escaped text needs. */
long binbuf_escape(const char *name, char *out, long room, long escflags);
/* Quotes escaped text when it needs quotes (whitespace, or text the tokeniser would read as a
 * number) into out (room bytes, terminated); returns the length written. */
long requote(const char *escaped, char *out, long room);
/* Formats a float as the text writer does ("%f", trailing zeros trimmed, point kept, display
 * correction when on) into out (room bytes). Returns the length. */
long binbuf_floattext(double f, char *out, long room);
/* Converts symbol atoms in place as binbuf_set does ("$n" forms, separators, backslashes). */
void binbuf_convertsyms(long argc, t_atom *argv);

NOX_EXTERN_C_END

#endif
