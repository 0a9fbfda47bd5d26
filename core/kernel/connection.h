/* Connections between outlets and inlets.
 *
 * A connection record (class "dll") joins one outlet to one receiver: an object (its leftmost
 * inlet), an inlet record, or another outlet. An outlet's list holds its connections newest first;
 * an inlet record keeps a second list of the connections that lead to it. Connections of typed
 * outlets cache the receiver's method for the type, so delivery needs no lookup.
 *
 * C-compatible. */
#ifndef NOX_KERNEL_CONNECTION_H
#define NOX_KERNEL_CONNECTION_H

#include <stdint.h>
#include "core/kernel/kernel_types.h"

NOX_EXTERN_C_BEGIN

struct _outlet;
struct _inlet;

enum {
    DLL_FLAG_MONITOR = 0x1,     /* the record's "monitor" is told of every message */
    DLL_FLAG_WATCHPOINT = 0x2,  /* the step debugger stops before this connection */
    DLL_FLAG_REMOVED = 0x100    /* unlinked during a delivery; freed when the delivery returns */
};

/* dll: a connection record (full object header; its obex holds the monitor). */
typedef struct _dll {
    t_object d_ob;
    struct _dll *d_next;
    struct _dll *d_prev;
    void *d_target;   /* outlet list: the receiver; inlet list: the outlet-side record */
    method d_fn;      /* outlet list: cached method (typed outlets); inlet list: the outlet */
    uint64_t d_flags; /* DLL_FLAG_ bits */
} t_dll;

t_atom_long outlet_add(struct _outlet *x, void *receiver);
t_atom_long outlet_canadd(struct _outlet *x, void *receiver);
t_atom_long outlet_rm(struct _outlet *x, void *receiver);
/* Puts the outlet's connections in the order of the receivers given (a receiver connected n
 * times may be named up to n times, its connections taken in their present order); those not
 * named follow, in their present order. A delivery running meanwhile on
 * another thread sees a proper list at every moment (it may serve one connection twice or not
 * at all). 0, or -1 for a dead outlet. */
t_atom_long outlet_reorder(struct _outlet *x, long count, void *const *receivers);
void *outlet_addmonitor(struct _outlet *x, t_object *monitor, void *receiver, t_symbol *key,
                        t_atom_long flags);
void outlet_removemonitor(struct _outlet *x, void *receiver, t_symbol *key, t_atom_long flags);

t_atom_long outlet_docheck(struct _outlet *x, void *receiver);
t_atom_long outlet_doadd(struct _outlet *x, void *receiver);
t_atom_long outlet_dorm(struct _outlet *x, void *receiver);
t_atom_long chainapply(struct _outlet *x, void *receiver, t_atom_long (*step)(struct _outlet *, void *));

void inlet_notify(struct _inlet *x, struct _outlet *outlet, t_dll *record);
void inlet_print(struct _inlet *x);

t_dll *dll_new(t_dll *next);
void dll_free(t_dll *x);
void dll_relink(t_dll *x, t_dll *head);
void dll_notify(t_dll *x, t_symbol *key, t_symbol *s, short argc, t_atom *argv);
void dll_addentry(t_dll *x, t_atom_long flags, t_symbol *key, t_object *monitor);
void dll_removeentry(t_dll *x, t_atom_long flags, t_symbol *key);
void dll_initclass(void);

NOX_EXTERN_C_END

#endif
