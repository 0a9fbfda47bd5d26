/* Box text: the counted atom array a box keeps for the text typed into it (an object box's
 * class name and arguments, a message box's contents). One memory block: a 64-bit atom count
 * followed by the atoms; never smaller than room for one atom. Every operation that changes the
 * number of atoms makes a new block, frees the old one and stores the new one through the
 * holder's pointer. No lock of its own. C-compatible. */
#ifndef NOX_FORMATS_BOXTEXT_H
#define NOX_FORMATS_BOXTEXT_H

#include "core/kernel/kernel_types.h"

NOX_EXTERN_C_BEGIN

struct _binbuf;

/* Most atoms tokenising keeps. */
#define ATOMBUF_MAXATOMS 4096

typedef struct _atombuf {
    t_atom_long a_argc;
    t_atom a_argv[1];
} t_atombuf;

t_atombuf *atombuf_new(long argc, const t_atom *argv);
void atombuf_free(t_atombuf *x);
long atombuf_count(const t_atombuf *x);
long atombuf_firstatom(const t_atombuf *x, t_atom *a);
long atombuf_next(const t_atombuf *x, long *index, t_atom *a);
void atombuf_subst(t_atombuf *x, const t_atom *a, long index);
long atombuf_misc(const t_atombuf *x);
void atombuf_set(t_atombuf *x, long start, long count);
void atombuf_append(t_atombuf **x, t_symbol *s, long argc, t_atom *argv);
void atombuf_prepend(t_atombuf **x, t_symbol *s, long argc, t_atom *argv);
void atombuf_replace(t_atombuf **x, t_symbol *s, long argc, t_atom *argv);
void atombuf_text(t_atombuf **x, char **text, long length);
void atombuf_text_flags(t_atombuf **x, char **text, long length, long flags);
long atombuf_totext(const t_atombuf *x, t_handle text, long *length);
long atombuf_totext_flags(const t_atombuf *x, t_handle text, long *length, long flags);
long atombuf_replaceargs(t_atombuf *x, long argc, const t_atom *argv, char marker, long flag);
long atombuf_replacepoundargs(t_atombuf *x, long argc, const t_atom *argv);
void *atombuf_eval(const t_atombuf *x, long argc, const t_atom *argv, t_object *receiver);
/* Atoms ready for the old patcher text into out (room atoms); returns the number written. */
long atombuf_save(const t_atombuf *x, t_atom *out, long room);
long atombuf_gethandle(long argc, const t_atom *argv, t_handle *h, long *count, t_symbol *table);
t_atombuf *atombuf_frombinbuf(struct _binbuf *b, long typeoffset, long valueoffset, long before);

NOX_EXTERN_C_END

#endif
