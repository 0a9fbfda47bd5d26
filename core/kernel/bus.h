/* Named message buses: the object behind send, receive and value.
 *
 * A bus is an instance of class "through" (name space "nobox") bound to a symbol's thing, with one
 * untyped outlet; receivers are connected to that outlet. For each scheduler that has receivers
 * the bus keeps a peer (same name, not bound to it). A message sent on one scheduler goes at once
 * to receivers on that scheduler (and, from the main thread, to every receiver); receivers on
 * another scheduler get a queued copy when their scheduler's clock reaches the sender's time.
 *
 * C-compatible. */
#ifndef NOX_KERNEL_BUS_H
#define NOX_KERNEL_BUS_H

#include "core/kernel/kernel_types.h"

NOX_EXTERN_C_BEGIN

struct _scheduler;
struct _clock;
struct _linklist;

typedef void (*t_through_completion)(void *arg);

typedef struct _through {
    t_object t_ob;
    t_symbol *t_name;              /* the symbol whose thing is the bus */
    int32_t t_refcount;            /* changed only by atomic additions */
    t_atom *t_values;              /* the value object's atoms, or null */
    t_atom_long t_valuecount;
    struct _scheduler *t_sched;    /* a peer's scheduler; null for the bus bound to the name */
    struct _linklist *t_peers;     /* peers (not owned), null until the first peer */
    struct _linklist *t_pending;   /* queued copies (owned); replaced when taken */
    struct _clock *t_clock;        /* fires through_sendpending on t_sched */
    void *t_outlet;                /* the untyped outlet */
} t_through;

/* Flags of a send. */
enum { THROUGH_FLAG_NOQUEUE = 0x1 };

void through_initclass(void);
t_through *through_new(t_symbol *name);
void through_detach(t_through *x);
void through_add(t_through *x, struct _scheduler *s, void *receiver);
void through_rm(t_through *x, struct _scheduler *s, void *receiver);
t_through *through_findpeer(t_through *x, struct _scheduler *s);

void through_scheduler_sendit(t_through *x, struct _scheduler *s, t_object *handler, t_atom_long flags,
                              t_symbol *sel, long argc, t_atom *argv);
void through_scheduler_sendit_extended(t_through *x, struct _scheduler *s, t_object *handler, t_atom_long flags,
                                       t_symbol *sel, long argc, t_atom *argv, t_through_completion done,
                                       void *arg);
void through_scheduler_bang(t_through *x, struct _scheduler *s, t_object *handler, t_atom_long flags);
void through_scheduler_int(t_through *x, struct _scheduler *s, t_object *handler, t_atom_long flags, t_atom_long n);
void through_scheduler_float(t_through *x, struct _scheduler *s, t_object *handler, t_atom_long flags, double f);
void through_scheduler_list(t_through *x, struct _scheduler *s, t_object *handler, t_atom_long flags,
                            t_symbol *sel, long argc, t_atom *argv);
void through_scheduler_anything(t_through *x, struct _scheduler *s, t_object *handler, t_atom_long flags,
                                t_symbol *sel, long argc, t_atom *argv);

/* The class's methods: send with the calling thread's scheduler, no handler, flags 0. */
void through_bang(t_through *x);
void through_int(t_through *x, t_atom_long n);
void through_float(t_through *x, double f);
void through_list(t_through *x, t_symbol *s, long argc, t_atom *argv);
void through_anything(t_through *x, t_symbol *s, long argc, t_atom *argv);

/* Immediate send through the bus's own outlet. */
void through_sendit(t_through *x, t_symbol *sel, long argc, t_atom *argv);
/* The clock function of a peer: sends its queued copies. */
void through_sendpending(t_through *x);
/* The stored message of the value objects. Every value object of a name may store and send it
 * from its own thread: these calls read and replace it under the bus's lock, and nothing else
 * should touch t_values while another thread may. */
/* Frees the value atoms and makes room for count (uninitialised) atoms; 0 on success. */
t_noxerr through_newdata(t_through *x, t_atom_long count);
/* Replaces the stored message with head (when not null) followed by argc atoms; 0 on success. */
t_noxerr through_setvalue(t_through *x, const t_atom *head, long argc, const t_atom *argv);
/* Copies the stored message: into buf when it has at most bufsize atoms, else into a new block
 * put in *heap, which the caller frees with sysmem_freeptr. Answers the count (0: none). */
long through_getvalue(t_through *x, t_atom *buf, long bufsize, t_atom **heap);
/* Lets the user jump to an object that uses the bus. */
void through_dblclick(t_through *x);
/* Shows the menu of a bus's users: count UTF-8 texts in, the chosen item (1 … count) out, 0 for
 * none. The interface layer installs it; without it through_dblclick does nothing. */
typedef long (*t_through_menuhook)(long count, const char **texts);
void through_setmenuhook(t_through_menuhook fn);
t_through_menuhook through_getmenuhook(void);
/* The walk over the patchers of the open windows (fn(patcher, arg) for each), which the model
 * installs; without it through_dblclick does nothing. */
typedef void (*t_through_eachdohook)(method fn, void *arg);
void through_seteachdohook(t_through_eachdohook fn);

NOX_EXTERN_C_END

#endif
