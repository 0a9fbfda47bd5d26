/* Schedulers: kernel objects that hold pending clocks in wake-time order, a list of clocks run at
 * every poll, and a logical time in milliseconds.
 *
 * There is one global scheduler (made by scheduler_init, whose timer lock is the global critical
 * region g_timer_critical), a main-thread scheduler made on first request, and further schedulers
 * made with scheduler_new. A scheduler either keeps its own clock list and is run by whoever owns
 * it (scheduler_run), or is chained to the global scheduler: its clocks then sit in the global
 * scheduler's pending list and see the global time.
 *
 * Locks: each scheduler has a clock lock (guards its lists; taken only around list changes, never
 * while a clock's function runs) and a timer lock (held for a whole run, entered by try-lock).
 * Order: timer lock before clock lock; when a scheduler is chained, its own clock lock is taken
 * before the global one. All are recursive critical regions.
 *
 * C-compatible. */
#ifndef NOX_SCHED_SCHEDULER_H
#define NOX_SCHED_SCHEDULER_H

#include "core/kernel/critical.h"
#include "core/kernel/kernel_types.h"

NOX_EXTERN_C_BEGIN

struct _clock;

/* scheduler: a kernel object of class "scheduler" ("nobox"), made only by scheduler_new. */
typedef struct _scheduler {
    t_object s_ob;
    t_object *s_owner;            /* the object whose destruction frees this scheduler */
    struct _clock *s_pending;     /* sorted by wake time, equal times in the order set */
    struct _clock *s_everypoll;   /* unsorted, newest first */
    double s_time;                /* logical time, ms; 0 until first read or set */
    t_critical s_clocklock;       /* guards both lists */
    t_critical s_timerlock;       /* held while the scheduler runs */
    t_atom_long s_chained;        /* non-zero when chained to the global scheduler */
    /* Private: heads of the pending list's skip-list levels 1.. (level 0 is s_pending). */
    struct _clock *s_skiphead[8];
    /* Private: the innermost every-poll walk in progress (guarded by s_clocklock). */
    void *s_pollwalk;
} t_scheduler;

/* The global scheduler. */
extern t_scheduler *g_global_scheduler;

t_scheduler *scheduler_new(void);
/* 0: the global scheduler; 1: the main-thread scheduler, made on first request. */
t_scheduler *scheduler_getglobal(t_atom_long which);
/* The calling thread's current scheduler (the global one when it has none). */
t_scheduler *scheduler_get(void);
/* Makes s current on the calling thread (null clears); returns the previous (global when none). */
t_scheduler *scheduler_set(t_scheduler *s);
/* The scheduler that serves an object: its "#S", else its patcher's "#S", else the global one. */
t_scheduler *scheduler_fromobject(t_object *x);
void scheduler_gettime(t_scheduler *s, double *t);
void scheduler_settime(t_scheduler *s, double t);
void scheduler_shift(t_scheduler *s, double ms);
/* Runs s up to time t. */
void scheduler_run(t_scheduler *s, double t);
/* The main-thread tick's run of the main-thread scheduler. */
void scheduler_tickmainthread(void);
void scheduler_chaintoglobal(t_scheduler *s, t_atom_long on);
/* The earliest wake time among the pending clocks of the global and the main-thread schedulers,
 * each read under its clock lock: 1 and the time in *t, or 0 (and *t untouched) when neither
 * holds a pending clock. Every-poll clocks do not count. */
t_atom_long scheduler_nextwaketime(double *t);
t_critical scheduler_get_timer_critical(t_scheduler *s);
/* Removes the pending clocks of s that the object owns. */
void scheduler_purgeclocks(t_scheduler *s, t_object *x);
t_atom_long scheduler_any_threads_possible(void);
t_atom_long scheduler_allchainedtoglobal(void);
/* Start-up (from obex_init): the class, the thread key, the global scheduler; installs the
 * object-system hooks. Calling it again does nothing. */
void scheduler_init(void);

/* The "owner" and "chaintoglobal" values, read and written as plain fields (attributes are not
 * available to this layer yet). */
t_object *scheduler_getowner(t_scheduler *s);
void scheduler_setowner(t_scheduler *s, t_object *owner);
t_atom_long scheduler_getchaintoglobal(t_scheduler *s);
void scheduler_setchaintoglobal(t_scheduler *s, t_atom_long on);

/* Live schedulers and chained schedulers. */
t_atom_long scheduler_count(void);
t_atom_long scheduler_chainedcount(void);

NOX_EXTERN_C_END

#endif
