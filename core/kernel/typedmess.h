/* Typed message dispatch: delivering a selector and a list of atoms to a kernel object. The
 * method bound to the selector (or an attribute of that name, or the class's `anything`
 * method) is found, the atoms are checked and converted to the argument types the method
 * declared, and the method is called. Also here: the light method look-ups of old-style code,
 * the message evaluators (`aeval` over atoms, `eval` over the compact form of a message
 * buffer), the format builders, the legacy object maker bound to `#N` and a few legacy entry
 * points. C-compatible. */
#ifndef NOX_KERNEL_TYPEDMESS_H
#define NOX_KERNEL_TYPEDMESS_H

#include <stdarg.h>

#include "core/kernel/kernel_types.h"

NOX_EXTERN_C_BEGIN

struct _messlist;

/* Working area of `eval`, in atoms; also the most atoms one message may hold there. */
#define EVAL_WORKAREA_ATOMS 4096
/* Stack array of `aeval`, in atoms. */
#define AEVAL_STACK_ATOMS 257
/* Most atoms built by vfun / binbuf_vinsert. */
#define VFUN_MAXATOMS 32
/* Most converted arguments of one typed call (seven declared types and an end marker). */
#define TYPEDMESS_MAXARGS 8

/* Results of typedmess_checkandconverttypes. */
enum {
    TYPEDMESS_OK = 0,
    TYPEDMESS_BADARGS = -1,
    TYPEDMESS_EXTRAARGS = -2,
    TYPEDMESS_MISSINGARGS = -3
};

/* The newest object made through the legacy object maker, and the maker itself (the thing of
 * the symbol `#N` once the global receiver has started it). */
extern void *g_nox_newest;
extern t_object *g_nox_qnewobj;

void *typedmess(t_object *x, t_symbol *s, long argc, const t_atom *argv);
struct _messlist *typedmess_lookup(t_object *x, t_symbol *s, long exact);
void *typedmess_fun(t_object *x, struct _messlist *entry, t_symbol *s, long argc, const t_atom *argv);
/* Converts argv to the entry's declared types into out, which must hold TYPEDMESS_MAXARGS
 * atoms; *count receives the number of converted atoms. */
long typedmess_checkandconverttypes(struct _messlist *entry, long argc, const t_atom *argv, long *count,
                                    t_atom *out);

/* Light look-ups (zgetfn is declared with the other method look-ups in method.h). */
method getfn(t_object *x, t_symbol *s);
method egetfn(t_object *x, t_symbol *s);
struct _messlist *getml(t_object *x, t_symbol *s);
/* Does nothing; answers 0. */
void *nullfn(void *x, ...);

long ispound(const t_atom *a);

/* Builds atoms from the arguments by the format ('l' int, 'f' double, 's' symbol, 'o' object)
 * and returns fn(x, s, count, atoms). */
void *vfun(t_object *x, method fn, t_symbol *s, const char *fmt, ...);
void *binbuf_vinsert(void *b, const char *fmt, ...);
void *binbuf_valistinsert(void *b, const char *fmt, va_list args);

/* Evaluates the messages held in atoms. argv[1] .. argv[argc] are the arguments $1 .. $argc
 * (argv[0] is never read). `receiver`, when given, receives the first message. */
void *aeval(long count, const t_atom *atoms, long argc, const t_atom *argv, t_object *receiver);
/* The same over the compact form of a message buffer: type-code bytes from `text`, the 64-bit
 * values of codes 1, 2, 3, 12 and 13 in order from text + valueoffset. */
void *eval(const char *text, long valueoffset, long argc, const t_atom *argv, t_object *receiver);
void *eval_internal(const char *text, long valueoffset, long argc, const t_atom *argv, t_object *receiver,
                    t_atom *workarea, long limit);

/* Text of one atom given as type and value, for error messages, in a buffer owned by the
 * calling thread. */
const char *attostr(long type, const union word *value);

/* The legacy object maker. */
void c_qnew(void);
/* Binds a class's own constructor to the maker's entry of that selector ("f", "unpack", "sel"
 * ...), keeping the entry's argument types: the entry's stand-in is replaced in place. Bind before
 * the class is first made, so that a legacy class installed under the entry's name adopts the
 * real constructor. -1 when the maker or the entry does not exist. */
t_noxerr c_qnew_bind(const char *selector, method constructor);
void *qnew_getclass(void);
void *vtable_new(t_symbol *s, long argc, const t_atom *argv);

/* Legacy entry points. */
long table_get(t_symbol *s, char ***hp, long *sp);
long table_dirty(t_symbol *s);
void *tabfromhandle(void *h, ...);

/* A most-recently-used chain of things after a head node. */
typedef struct _symlist {
    void *thing;
    struct _symlist *next;
} t_symlist;
void symlist_insert(t_symlist *list, void *thing, long limit);
void *symlist_get(t_symlist *list, long index);

NOX_EXTERN_C_END

#endif
