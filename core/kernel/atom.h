/* Atoms: the kernel's typed values. Setters and getters with their conversions, small
 * allocation helpers, array copies, the textual forms of atoms (short debug text, display text
 * with quoting and escaping, parsing text back into atoms), format builders and readers, the
 * replacement of argument placeholders, and posting atoms to the console. C-compatible. */
#ifndef NOX_KERNEL_ATOM_H
#define NOX_KERNEL_ATOM_H

#include <stdarg.h>

#include "core/kernel/kernel_types.h"

NOX_EXTERN_C_BEGIN

/* Size of the text buffer behind atom_string (one per thread). */
#define ATOM_STRING_BUFSIZE 32768

/* Most atoms atom_setparse allocates for one text. */
#define ATOM_SETPARSE_MAXATOMS 1048576

/* Working capacity of atom_setformat when it allocates, and the most atoms one multi-atom
 * letter ('@', 'v', 'b', 'p') contributes. */
#define ATOM_SETFORMAT_MAXATOMS 2048

/* Flags of atom_gettext. */
enum {
    ATOM_GETTEXT_NOQUOTE = 2,        /* never quote or escape symbols */
    ATOM_GETTEXT_QUOTE = 4,          /* always quote symbols */
    ATOM_GETTEXT_COMMASEP = 8,       /* separate atoms with ", " */
    ATOM_GETTEXT_KEEPZEROS = 16,     /* keep trailing zeros of floats */
    ATOM_GETTEXT_TWELVEDIGITS = 32,  /* floats with twelve decimals */
    ATOM_GETTEXT_TWODIGITS = 64      /* floats with two decimals (unless 32) */
};

/* ---- setters and getters ---- */
t_noxerr atom_setlong(t_atom *a, t_atom_long b);
t_noxerr atom_setfloat(t_atom *a, double b);
t_noxerr atom_setsym(t_atom *a, t_symbol *b);
t_noxerr atom_setobj(t_atom *a, void *b);

long atom_gettype(const t_atom *a);
t_atom_long atom_getlong(const t_atom *a);
t_atom_float atom_getfloat(const t_atom *a);
t_atom_long atom_toint(const t_atom *a);
t_atom_float atom_tofloat(const t_atom *a);
long atom_getcharfix(const t_atom *a);
t_symbol *atom_getsym(const t_atom *a);
void *atom_getobj(const t_atom *a);

t_noxerr atom_arg_getlong(t_atom_long *c, long idx, long ac, const t_atom *av);
t_noxerr atom_arg_getfloat(float *c, long idx, long ac, const t_atom *av);
t_noxerr atom_arg_getdouble(double *c, long idx, long ac, const t_atom *av);
t_noxerr atom_arg_getsym(t_symbol **c, long idx, long ac, const t_atom *av);

long atomisstring(const t_atom *a);
long atomisatomarray(const t_atom *a);
long atomisdictionary(const t_atom *a);
long atom_equal(const t_atom *a, const t_atom *b);

/* ---- allocation ---- */
t_noxerr atom_alloc(long *ac, t_atom **av, char *alloc);
t_noxerr atom_alloc_array(long minsize, long *ac, t_atom **av, char *alloc);
t_noxerr copyatoms(long n, const t_atom *src, long *count, t_atom **dst);
t_atom *atom_dynamic_start(const t_atom *local_buf, long local_count, long n);
void atom_dynamic_end(const t_atom *local_buf, t_atom *used);

/* ---- array copies: (ac, atoms, count, plain array) ---- */
t_noxerr atom_setlong_array(long ac, t_atom *av, long count, const t_atom_long *vals);
t_noxerr atom_setplatformlong_array(long ac, t_atom *av, long count, const long *vals);
t_noxerr atom_setchar_array(long ac, t_atom *av, long count, const unsigned char *vals);
t_noxerr atom_setfloat_array(long ac, t_atom *av, long count, const float *vals);
t_noxerr atom_setdouble_array(long ac, t_atom *av, long count, const double *vals);
t_noxerr atom_setsym_array(long ac, t_atom *av, long count, t_symbol *const *vals);
t_noxerr atom_setobj_array(long ac, t_atom *av, long count, void *const *vals);
t_noxerr atom_setatom_array(long ac, t_atom *av, long count, const t_atom *vals);

t_noxerr atom_getlong_array(long ac, const t_atom *av, long count, t_atom_long *vals);
t_noxerr atom_getplatformlong_array(long ac, const t_atom *av, long count, long *vals);
t_noxerr atom_getchar_array(long ac, const t_atom *av, long count, unsigned char *vals);
t_noxerr atom_getfloat_array(long ac, const t_atom *av, long count, float *vals);
t_noxerr atom_getdouble_array(long ac, const t_atom *av, long count, double *vals);
t_noxerr atom_getsym_array(long ac, const t_atom *av, long count, t_symbol **vals);
t_noxerr atom_getobj_array(long ac, const t_atom *av, long count, void **vals);
t_noxerr atom_getatom_array(long ac, const t_atom *av, long count, t_atom *vals);

/* ---- text ---- */
/* Short text of one atom in a buffer of ATOM_STRING_BUFSIZE bytes owned by the calling thread;
 * the next call on the same thread overwrites it. */
const char *atom_string(const t_atom *a);
/* Appends the atom's text and a space to dst; dst must have room for it. */
void appendatom(const t_atom *a, char *dst);
/* Joins appendatom of each atom into dst (which must have room) and drops the final space;
 * returns the length before that space was dropped. */
long atoms_totext(char *dst, short count, const t_atom *atoms);
/* Debug text of one atom into buf (which must have room). */
void atomprint(const t_atom *a, char *buf);
t_noxerr atom_gettext(long ac, const t_atom *av, long *textsize, char **text, long flags);

/* Parse text into the caller's array. *count on entry is the array's capacity (it must be
 * positive); atoms beyond it are dropped with a warning. On return *count is the number of
 * atoms stored. Returns 0, or -1 for bad arguments or a text that did not fit. */
t_noxerr textToAtoms(const char *text, short *count, t_atom *atoms);
t_noxerr text_toatoms(const char *text, short *count, t_atom *atoms);
t_noxerr atom_setparse(long *ac, t_atom **av, const char *parsestr);

/* ---- format builders and readers ---- */
/* Builds atoms from values by the format. With a caller array (*ac > 0 and *av given) at most
 * *ac atoms are made into it; otherwise a new array of exactly the atoms made is allocated. */
t_noxerr atom_setformat(long *ac, t_atom **av, const char *fmt, ...);
t_noxerr atom_setformat_va(long *ac, t_atom **av, const char *fmt, va_list args);
/* Reads atoms into variables by the format. One-atom letters (a c l x d f o s z) take one
 * destination pointer (null skips the atom). Array letters (A C D F L O S X Z) take all remaining
 * atoms and two arguments: a long* holding the array's capacity on entry (receiving the number
 * stored), then the array; atoms beyond the capacity are left out and the result is -1. */
t_noxerr atom_getformat(long ac, const t_atom *av, const char *fmt, ...);
t_noxerr atom_getformat_va(long ac, const t_atom *av, const char *fmt, va_list args);
t_noxerr atom_setattrval(long *ac, t_atom **av, t_symbol *attrname, void *obj);
t_noxerr atom_setobjval(long *ac, t_atom **av, void *obj);
t_noxerr atom_setbinbuf(long *ac, t_atom **av, void *buf);

/* ---- placeholders ---- */
long atom_replacearg(t_atom *a, long argc, const t_atom *argv, char marker, long keepmissing, long keepstring);
t_noxerr object_replaceargs(void *x, long ac, t_atom *av, char marker, long keepmissing);

/* ---- posting ---- */
/* Posts the atom's text as one console line (nothing for atoms without text). */
void postatom(const t_atom *a);
/* Posts each atom on a line of its own; the count is read as unsigned 16-bit. */
void postatoms(short count, const t_atom *atoms);

NOX_EXTERN_C_END

#endif
