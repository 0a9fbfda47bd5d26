/* Outlets and message delivery.
 *
 * An outlet is the sending end of patch cords. Sending through it hands the message to each of
 * its connections in list order, synchronously and depth first on the calling thread. Every
 * sending call passes through a per-thread guard (depth and a stack limit); when the limit is
 * reached the thread unwinds and the outlets of the top-level patcher involved stay disabled
 * until the user dismisses the error that says so.
 *
 * Delivery tolerates receivers that remove connections of the sending outlet, delete inlets or
 * free objects (the sending object included) while they are being served: records removed
 * during a delivery are unlinked at once and freed when the outlet's last delivery returns.
 *
 * C-compatible. */
#ifndef NOX_KERNEL_OUTLET_H
#define NOX_KERNEL_OUTLET_H

#include "core/kernel/kernel_types.h"

NOX_EXTERN_C_BEGIN

struct _dll;
struct _inlet;
struct _noxclass;
struct _messlist;

enum {
    OUTLET_FLAG_RELAY = 0x01,    /* connections made on it are applied to its relay inlet's feeders */
    OUTLET_FLAG_DISABLED = 0x10  /* skipped by outlet_disint */
};

/* outlet: an instance of the class "outlet" (short header). */
typedef struct _outlet {
    struct _messlist *o_messlist;
    t_ptr_int o_magic;
    struct _dll *o_connections; /* first connection, or null */
    t_object *o_owner;          /* whose chain holds the outlet; may be null */
    t_symbol *o_type;           /* declared selector, null when untyped */
    struct _inlet *o_relay;     /* the inlet this outlet is chained to, or null */
    struct _outlet *o_next;     /* the owner's next outlet */
    char o_flags;               /* OUTLET_FLAG_ bits */
    short o_xpos;               /* x relative to the owner's box, patching mode (the box sets it) */
    t_ptr_int o_reserved[2];    /* cleared on every connection change, saved by substmess */
} t_outlet;

/* Making and freeing. */
t_outlet *c_outlet_new(void *owner, t_symbol *type);
t_outlet *outlet_append(void *owner, t_symbol *ignored, t_symbol *type);
void *outlet_new(void *owner, const char *name);
void *bangout(void *owner);
void *intout(void *owner);
void *floatout(void *owner);
void *listout(void *owner);
void outlet_free(t_outlet *x);
void outlet_delete(t_outlet *x);
struct _noxclass *outlet_getclass(void);
/* 1 when x is a live outlet. */
t_atom_long outlet_isoutlet(void *x);

/* Sending: (void *)1 when delivered to the connections, 0 when suppressed. */
void *outlet_bang(void *x);
void *outlet_int(void *x, t_atom_long n);
void *outlet_float(void *x, double f);
void *outlet_list(void *x, t_symbol *s, short argc, t_atom *argv);
void *outlet_anything(void *x, t_symbol *s, short argc, t_atom *argv);
void *outlet_anything_exact(void *x, t_symbol *s, short argc, t_atom *argv);
void *outlet_disint(void *x, t_atom_long n);
void *outlet_fixfix(void *x, t_atom_long a, t_atom_long b);
void *outlet_substmess(void *x, t_outlet *firstsubstitute, t_symbol *s, short argc, t_atom *argv);
/* As outlet_substmess, but only a receiver's leftmost inlet is served: a connection ending at
 * another inlet posts "grab: can only connect to leftmost inlet" and is skipped. */
void *outlet_substmess_leftmost(void *x, t_outlet *firstsubstitute, t_symbol *s, short argc, t_atom *argv);
void *outlet_fanmess(void *x, t_outlet *firstsubstitute, t_symbol *s, short argc, t_atom *argv);

/* Helpers for receivers. */
void nomess(void *object, t_symbol *s);
void stdlist(void *object, t_symbol *s, short argc, t_atom *argv);
void stdfloat(void *object, double f);
void *varmess(void *object, t_symbol *s, short n, void *a, void *b, void *c);
void substmess(void *object, t_outlet *stopoutlet, t_outlet *firstsubstitute, t_symbol *s, short argc,
               t_atom *argv);
/* The most outlets one substmess redirects; outlets past it keep their own connections and
 * the bug report "substmess: too many outlets" says so. */
#define SUBSTMESS_MAXOUTLETS 60

/* Queries and small operations. */
t_atom_long outlet_count(void *object);
t_outlet *outlet_nth(void *object, t_atom_long n);
t_atom_long outlet_ordinal(t_outlet *x);
void *outlet_get(t_outlet *x);
void outlet_call(t_outlet *x, void (*fn)(void *arg, void *receiver), void *arg);
t_atom_long outlet_connected(t_outlet *x, void *object);
t_atom_long outlet_enable(t_outlet *x, short on);
void outlet_msg(t_outlet *x, t_symbol *classname, t_symbol *s, void *a, void *b);
void outlet_notify(t_outlet *x);
t_atom_long outlet_s2(t_outlet *x, t_symbol *s);
void printobject(void *object);
void outlet_printout(t_outlet *x);

/* Overflow handling. */
t_object *object_top_patcher(t_object *x);
t_object *object_top_patcher_with_fallback(t_object *x);
void object_patcher_disableoutlets(t_object *x);
t_atom_long object_patcher_outletsdisabled(t_object *x);
void outlet_insideoverflow_increment(void);
void outlet_insideoverflow_decrement(void);
/* The current value of the overflow counter and the last overflow owner. */
t_atom_long outlet_insideoverflow_get(void);
t_object *outlet_lastoverflowowner(void);
void outlet_resume(void);
void outlet_thread_destroy(void);
/* The error shown when a patcher's outlets are switched off. */
#define OUTLET_OVERFLOW_TEXT "stack overflow -- outlets are disabled until this message is cleared"

/* What the patcher model provides to this layer. Each is null until that model sets it:
 * toppatcher         the top-level patcher that contains a patcher (null: the patcher itself);
 * outletsdisabled    the address of the patcher record's outlets-disabled byte (null: this
 *                    layer keeps the flag in a table of its own);
 * error_obtrusive    shows text in the patcher's window and sends listener "errordismissed"
 *                    when the user dismisses it (null: the text is posted as an error against
 *                    the object and nothing dismisses it). */
typedef struct _outlet_patcherhooks {
    t_object *(*toppatcher)(t_object *patcher);
    char *(*outletsdisabled)(t_object *patcher);
    void (*error_obtrusive)(t_object *patcher, t_object *object, const char *text, t_object *listener);
} t_outlet_patcherhooks;
void outlet_setpatcherhooks(const t_outlet_patcherhooks *hooks);

NOX_EXTERN_C_END

#ifdef __cplusplus
#include <cstddef>
static_assert(offsetof(t_outlet, o_connections) == 16 && offsetof(t_outlet, o_next) == 48 &&
                  offsetof(t_outlet, o_flags) == 56 && offsetof(t_outlet, o_xpos) == 58 &&
                  offsetof(t_outlet, o_reserved) == 64,
              "outlet record layout");
#endif

#endif
