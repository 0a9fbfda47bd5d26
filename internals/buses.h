/* Objects on the named buses: "send" (alias "s"), "receive" (alias "r"), "value" (alias "v"),
 * and "pvar", which stands in for a named box of its own patcher.
 *
 * C-compatible. */
#ifndef NOX_INTERNALS_BUSES_H
#define NOX_INTERNALS_BUSES_H

#include "core/kernel/kernel_types.h"

NOX_EXTERN_C_BEGIN

struct _scheduler;

void send_initclass(void);
void receive_initclass(void);
void value_initclass(void);
void pvar_initclass(void);

/* The value class (null before value_initclass). */
struct _noxclass *value_getclass(void);

/* Gives the class's "dblclick" method the label "Show Others" (the menu text of its entry). */
void buses_label_dblclick(struct _noxclass *c);

/* The scheduler an object being made belongs to: its patcher's (the patcher in its own obex, else
 * the one bound to "#P" while a patcher is being built), else the global scheduler. */
struct _scheduler *buses_creationscheduler(t_object *x);

/* The patcher tells its pvars when a box gets or loses a scripting name. Each acts only when the
 * name is the pvar's own: connect (when a box of that name exists), disconnect, or forget the
 * connection without removing cords (the box's outlets are going away). */
void pvar_connectsym(t_object *x, t_symbol *name);
void pvar_disconnectsym(t_object *x, t_symbol *name);
void pvar_clearconnectsym(t_object *x, t_symbol *name);
/* Sets the number of outlets forwarded: n, or 0 with "pvar: bad outlet count argument" when n is
 * negative; never more than the outlets the pvar was made with. */
void pvar_settabsize(t_object *x, t_atom_long n);

NOX_EXTERN_C_END

#endif
