/* Deferred and scheduled calls.
 *
 * A call fn(object, selector, count, atoms) packaged to run later: on the main thread through the
 * queue (defer and its variants), through the throttled system queue (defer_sys_low, meant for
 * redraws), after a delay or at a logical time on the object's scheduler (the schedule family),
 * or repeatedly as a spawned task. Each package copies the atoms and skips the call when its
 * object has been destroyed in the meantime.
 *
 * C-compatible. */
#ifndef NOX_SCHED_DEFER_H
#define NOX_SCHED_DEFER_H

#include "core/kernel/kernel_types.h"

NOX_EXTERN_C_BEGIN

struct _qelem;
struct _clock;

/* The function of a deferred or scheduled call: fn(object, selector, count, atoms). */
typedef void (*t_deferfn)(t_object *x, t_symbol *s, short argc, t_atom *argv);
/* The function of a spawned task: returns the delay to the next run (0 at once, < 0 done). */
typedef t_atom_long (*t_spawnfn)(t_object *x, t_symbol *s, short argc, t_atom *argv);
/* The clean-up of a spawned task: cleanup(task, selector, count, atoms). */
typedef void (*t_spawncleanupfn)(void *task, t_symbol *s, short argc, t_atom *argv);

/* Deferred-call record. */
typedef struct _defer {
    struct _messlist *d_messlist; /* object header (short form) */
    t_ptr_int d_magic;
    t_object *d_object;
    t_symbol *d_selector;
    method d_fn;
    short d_count;
    t_atom *d_atoms;
    void *d_qelem;               /* a t_qelem, or a t_sysqelem for defer_sys_low */
    short d_flags;               /* 1: put at the head with "idlepriority" */
    char d_watched;              /* liveness of d_object is tracked (no owner purge) */
    char d_dead;                 /* d_object was destroyed */
} t_defer;

/* Scheduled-call record. */
typedef struct _schedcall {
    struct _messlist *sc_messlist; /* object header (short form) */
    t_ptr_int sc_magic;
    t_object *sc_object;
    t_symbol *sc_selector;
    method sc_fn;
    short sc_count;
    t_atom *sc_atoms;
    struct _clock *sc_clock;
    struct _hashtab *sc_obex;      /* holds "#S" */
    char sc_defer;                 /* hand the call to defer when due */
} t_schedcall;

/* Spawned task. */
typedef struct _spawn {
    struct _messlist *sp_messlist; /* object header (short form) */
    t_ptr_int sp_magic;
    t_object *sp_object;
    t_symbol *sp_selector;
    t_spawnfn sp_fn;
    t_spawncleanupfn sp_cleanup;
    short sp_count;
    t_atom *sp_atoms;
    struct _qelem *sp_qelem;
    short sp_front;
    short sp_killed;
    t_atom_long sp_result;
    struct _clock *sp_clock;
    char sp_watched;
    char sp_dead;
} t_spawn;

/* System queue element (class "sysqelem"). */
typedef struct _sysqelem {
    t_object sq_ob;
    void *sq_p3;
    void *sq_p4;
    method sq_fn; /* called with (arg, element) */
    void *sq_arg;
    char sq_set;
} t_sysqelem;

/* ---- deferred calls ------------------------------------------------------------------------- */

void *defer(void *x, method fn, t_symbol *s, short argc, t_atom *argv);
void *defer_medium(void *x, method fn, t_symbol *s, short argc, t_atom *argv);
void *defer_low(void *x, method fn, t_symbol *s, short argc, t_atom *argv);
void *defer_front(void *x, method fn, t_symbol *s, short argc, t_atom *argv);
void *defer_sys_low(void *x, method fn, t_symbol *s, short argc, t_atom *argv);
void defer_exec(void *record);
/* The record class's free method: frees the atoms and releases the queue element. */
void defer_free(void *record);
void defer_init(void);
/* 1 when p is a live deferred-call record. */
t_atom_long defer_isrecord(void *p);
/* Object destruction: calls deferred for x without an owner will be skipped. */
void defer_objectfreed(t_object *x);

/* ---- system queue --------------------------------------------------------------------------- */

void sysqelem_initclass(void);
t_sysqelem *sysqelem_new(void *arg, method fn, void *p3, void *p4);
void sysqelem_set(t_sysqelem *e);
void sysqelem_unset(t_sysqelem *e);
void sysqelem_dequeue(void);
/* Elements waiting in the system queue now. */
t_atom_long sysqelem_queuelength(void);
t_atom_long sysqelem_setthrottle(t_atom_long n, t_atom_long *old);
/* The flush rate in ms (the shell's "refreshrate"); -1 only reads. Returns the old value. */
double sysqelem_setflushrate(double ms, double *old);

/* ---- scheduled calls ------------------------------------------------------------------------ */

void *schedule_delay(void *x, method fn, t_atom_long ms, t_symbol *s, short argc, t_atom *argv);
void *schedule_fdelay(void *x, method fn, double ms, t_symbol *s, short argc, t_atom *argv);
void *schedule(void *x, method fn, t_atom_long time, t_symbol *s, short argc, t_atom *argv);
void *schedulef(void *x, method fn, double time, t_symbol *s, short argc, t_atom *argv);
void *schedule_defer(void *x, method fn, t_atom_long ms, t_symbol *s, short argc, t_atom *argv);
void *schedule_fdefer(void *x, method fn, double ms, t_symbol *s, short argc, t_atom *argv);
void schedule_purgefree(void *record);
/* 1 when p is a live scheduled-call record. */
t_atom_long schedule_isrecord(void *p);

/* ---- spawned tasks -------------------------------------------------------------------------- */

void *spawn_new(void *x, t_spawnfn fn, t_spawncleanupfn cleanup, t_symbol *s, short argc, t_atom *argv,
                short front);
void spawn_kill(void *task);
void spawn_exec(void *task);
void spawn_tick(void *task);
void spawn_free(void *task);

/* ---- obsolete entries ----------------------------------------------------------------------- */

void *patchbox(void *p, ...);
void *ed_new(void *owner, ...);
void ed_vis(void *ed, ...);
void ed_settext(void *ed, ...);
void ed_open(void *ed, ...);
void ed_binbuf(void *ed, ...);
void ed_openfile(void *ed, ...);

NOX_EXTERN_C_END

#endif
