/* The objects that order, route, select, pack and unpack messages: "trigger" (alias "t"),
 * "route" (second name "routepass"), "messfilt", "select" (box names "select" and "sel", an
 * old-style class set up on its first instance), "pack" (second name "list") and "unpack".
 *
 * C-compatible. */
#ifndef NOX_INTERNALS_ROUTING_H
#define NOX_INTERNALS_ROUTING_H

#include "core/kernel/kernel_types.h"

NOX_EXTERN_C_BEGIN

void pack_initclass(void);
void unpack_initclass(void);
void trigger_initclass(void);
void route_initclass(void);

/* The constructors bound to the creator entries "unpack", "select" and "sel". */
void *unpack_new(t_symbol *s, long argc, t_atom *argv);
void *select_new(t_symbol *s, long argc, t_atom *argv);

/* An element argument of pack and unpack: the symbol "i" becomes the integer 0 and "f" the float
 * 0.0, in place; anything else stays. */
void unpack_hackargs(t_atom *a);

NOX_EXTERN_C_END

#endif
