/* Start-up registration of the built-in box classes. */
#ifndef NOX_INTERNALS_INTERNALS_H
#define NOX_INTERNALS_INTERNALS_H

#include "core/kernel/kernel_types.h"

NOX_EXTERN_C_BEGIN

/* Registers the built-in box classes, once; later calls do nothing. */
void internals_initclass(void);

/* The receiver of a built-in's "send" message (int, float, bag, pack): the object bound to the
 * symbol given as the first argument. A missing or non-symbol first argument reports "missing or
 * incorrect arguments to send" on x; nothing bound answers null without a report. */
t_object *internals_sendtarget(t_object *x, long argc, const t_atom *argv);

/* A count that box text gives (outlets, inlets) above most: posts "<what> <n> limited to <most>"
 * on x and answers most; any other n is answered as it is. Every such count has a bound so that a
 * few bytes of text cannot ask for millions of ports. */
t_atom_long internals_capcount(t_object *x, const char *what, t_atom_long n, t_atom_long most);

NOX_EXTERN_C_END

#endif
