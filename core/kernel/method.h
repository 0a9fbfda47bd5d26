/* Method lookup and calls by name: finding a selector in a class, calling an object's method by
 * name with word-size arguments or with atoms, calls along an inheritance chain, methods given
 * to a single object, and the value protocol (getvalueof / setvalueof). C-compatible. */
#ifndef NOX_KERNEL_METHOD_H
#define NOX_KERNEL_METHOD_H

#include "core/kernel/kernel_types.h"

NOX_EXTERN_C_BEGIN

struct _noxclass;
struct _messlist;

/* The answers "no method" (returns 0) and "yes" (returns 1) of function lookups. */
void *method_false(void *x, ...);
void *method_true(void *x, ...);

/* Lookup in a class. class_fastmess: the entry for the selector or null. class_mess: as
 * class_fastmess, but the built-in "nonmethod" entry for a null class or a class without a
 * method list and the built-in `free` entry for `free`. class_method: the function, object_free
 * for `free`, method_false when there is none. */
struct _messlist *class_fastmess(struct _noxclass *c, t_symbol *s);
struct _messlist *class_mess(struct _noxclass *c, t_symbol *s);
method class_method(struct _noxclass *c, t_symbol *s);

/* The function bound to a selector in the object's class, or null when there is none; nullfn
 * (with a bug report) for an invalid object. */
method zgetfn(t_object *x, t_symbol *s);

/* The function an object answers for a selector (class entry, attribute accessor, legacy
 * lookup), or method_false. */
method object_getmethod(void *x, t_symbol *s);

/* The method object for a selector: the object's own per-object methods first, then its
 * class's "methods" table; null when there is none. */
t_object *object_getmethod_object(t_object *x, t_symbol *s);

/* Call by name with up to eight word-size arguments; answers the method's result, 0 when the
 * object has no such method or is invalid. object_method_imp is the body with fixed arguments. */
void *object_method(void *x, t_symbol *s, ...);
void *object_method_imp(void *x, void *sym, void *p1, void *p2, void *p3, void *p4, void *p5,
                        void *p6, void *p7, void *p8);

/* Typed call with atoms and an optional result atom: 0, -1, or the result of a method with
 * type code 14 (gimme with result). A null selector takes the first symbol atom, or `list`. */
t_noxerr object_method_typed(void *x, t_symbol *s, long ac, t_atom *av, t_atom *rv);
t_noxerr object_method_typedfun(void *x, struct _messlist *mp, t_symbol *s, long ac, t_atom *av,
                                t_atom *rv);

/* The function bound to a selector for direct calls, or nullfn; and the object that really
 * answers the selector (a decorator's target). */
method object_method_direct_getmethod(t_object *x, t_symbol *sym);
void *object_method_direct_getobject(t_object *x, t_symbol *sym);

/* Calls along an inheritance chain, steered by the per-thread "class_stack" of the object, with
 * up to eight word-size arguments. The _imp forms are their bodies with fixed arguments. */
void *object_this_method(void *x, t_symbol *s, ...);
void *object_super_method(void *x, t_symbol *s, ...);
void *object_this_method_imp(void *x, t_symbol *s, void *p1, void *p2, void *p3, void *p4, void *p5,
                             void *p6, void *p7, void *p8);
void *object_super_method_imp(void *x, t_symbol *s, void *p1, void *p2, void *p3, void *p4, void *p5,
                              void *p6, void *p7, void *p8);
t_noxerr object_class_stack_set(t_object *x, struct _noxclass *c);
struct _noxclass *object_class_stack_get(t_object *x);

/* Per-object methods, kept in the obex under "methods". object_addmethod reads type codes as
 * ints up to a 0. Results: 0, -1 (not found), -2 (invalid object or no name). */
t_noxerr object_addmethod(t_object *x, method fn, const char *selector, ...);
t_noxerr object_addmethod_object(t_object *x, t_object *mo);
t_noxerr object_deletemethod(t_object *x, t_symbol *s);
t_noxerr object_chuckmethod(t_object *x, t_symbol *s);

/* Value protocol. Getters answer -2 for a null count or atoms pointer, setters for a zero count
 * or null atoms; otherwise the method's result. */
t_noxerr object_getvalueof(void *x, long *ac, t_atom **av);
t_noxerr object_setvalueof(void *x, long ac, t_atom *av);
t_noxerr object_getvalueof_ext(void *x, long *ac, t_atom **av, void *extra);
t_noxerr object_setvalueof_ext(void *x, long ac, t_atom *av, void *extra);

/* The `sendbox` method every box class gets at registration (type code 8). */
t_noxerr object_sendbox(t_object *x, t_symbol *s, long ac, t_atom *av);

/* Sends a message through the object's dump outlet ("dumpout" in its obex). */
void *object_obex_dumpout(void *x, t_symbol *s, long ac, t_atom *av);

/* Post the symbol's text for the object as a message or an error, from the main thread. */
void post_sym(void *x, t_symbol *s);
void error_sym(void *x, t_symbol *s);

/* Object boxes live in the patcher model, above the kernel; it hands the kernel these two
 * functions at start-up so that calls by name on an object box reach the object it holds:
 * isnewex (1 for an object box) and jbox_get_object (the object it holds, or null). */
void object_method_setboxhooks(long (*isnewex)(void *x), void *(*jbox_get_object)(void *box));

/* Fetches the video extension's entry points from the object bound to "quiver"; 1 when all
 * twelve were found (then never fetched again), else 0. */
long obex_qvr_init(void);

NOX_EXTERN_C_END

#endif
