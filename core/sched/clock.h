/* Clocks: timed callbacks. A clock calls fn(arg) once when its scheduler's time reaches its wake
 * time; while the function runs the scheduler reports the clock's logical time (unless the clock
 * runs late by the slop or more), so clocks set from inside a callback stay exactly spaced.
 *
 * A clock is "set" exactly when c_holder is non-null: it then sits in the pending or every-poll
 * list whose head c_holder points at, or in a time base's list (below). Clocks may be set and unset from any thread.
 *
 * C-compatible. */
#ifndef NOX_SCHED_CLOCK_H
#define NOX_SCHED_CLOCK_H

#include "core/kernel/kernel_types.h"
#include "core/sched/scheduler.h"

NOX_EXTERN_C_BEGIN

typedef void (*t_clockfn)(void *arg);

/* Levels of the pending lists' skip-list index. */
#define NOX_CLOCK_LEVELS 9

/* clock: a kernel object of class "clock" with a two-word header. */
typedef struct _clock {
    struct _messlist *c_messlist; /* object header (short form) */
    t_ptr_int c_magic;
    struct _clock *c_next;        /* next clock of the list that holds this one */
    void *c_arg;                  /* passed to the function; the event context's object */
    t_clockfn c_fn;
    t_atom_long c_reserved;       /* 0; shown by sched_takedump */
    struct _clock **c_holder;     /* head of the list that holds the clock; null when not set */
    double c_wake;                /* wake time, ms */
    double c_logical;             /* the time reported while the function runs, ms */
    t_scheduler *c_scheduler;     /* never null */
    t_object *c_owner;            /* whose destruction removes the clock (when marked) */
    /* Private: the pending list is also indexed as a skip list, so that setting a clock costs a
     * logarithmic walk rather than a linear one. Level 0 is c_next; c_skip[i] is level i + 1. */
    t_atom_long c_level;          /* levels this clock takes part in (1..NOX_CLOCK_LEVELS) */
    struct _clock *c_skip[NOX_CLOCK_LEVELS - 1];
    /* Private: 1 while c_holder names a time-base list (below) rather than a scheduler's list. */
    t_atom_long c_timebase;
} t_clock;

t_clock *clock_new(void *arg, t_clockfn fn);
t_clock *clock_new_withscheduler(void *arg, t_clockfn fn, t_scheduler *s);
void clock_free(t_clock *c);
void clock_setowner(t_clock *c, t_object *owner);
void clock_unset(t_clock *c);

void clock_delay(t_clock *c, t_atom_long ms);
void clock_fdelay(t_clock *c, double ms);
void clock_fdelay2(t_clock *c, double ms, double offset);
void clock_set(t_clock *c, t_atom_long t);
void clock_fset(t_clock *c, double t);
void clock_fset2(t_clock *c, double t, double offset);
void clock_everytime_set(t_clock *c);
/* Calls the function inside an event context of class "class_scheduler". */
void clock_execute(t_clock *c);
/* 1 when the clock is set. */
t_atom_long clock_isset(t_clock *c);

/* The current time of the calling thread's current scheduler. The exported name is
 * "clock_gettime"; in C it is nox_clock_gettime, since the C library owns clock_gettime. */
t_atom_long nox_clock_gettime(void);
void clock_getftime(double *t);
void object_getftime(t_object *x, double *t);

/* ---- time-base lists ---------------------------------------------------------------------------
 * A time base of its own (a setclock) keeps its client clocks in a list outside the schedulers: a
 * chain of c_next sorted by due time (c_wake, in the time base's units), whose head the time base
 * owns. A clock on such a list is set (c_holder names the head, c_timebase is 1), and clock_unset
 * and clock_free take it off the list, as they do for a scheduler's list. The time base fires its
 * clocks itself, as its own time passes.
 *
 * One process-wide lock guards every time-base list; it is taken after the clock locks. Writers
 * of a clock's holder take the clock's locks first, so readers holding those see a stable holder. */

/* Takes c off whatever list holds it, then inserts it in the list at head with the given due
 * time, behind every clock due at or before it (first in, first out among equal due times). */
void clock_timebase_insert(t_clock **head, t_clock *c, double due);
/* Takes the first clock of the list off when it is due at or before t: answers 1 and gives its
 * function, argument and due time (copied while the list was locked); 0 when none is due. */
t_atom_long clock_timebase_take(t_clock **head, double t, t_clockfn *fn, void **arg, double *due);
/* Takes every clock off the list; none of them fires. */
void clock_timebase_clear(t_clock **head);
/* Held around a walk of a list (reading or changing due times; not its links). */
void clock_timebase_lock(void);
void clock_timebase_unlock(void);
/* Calls fn(arg) as a scheduler calls a clock's function (inside its event context). */
void clock_timebase_call(t_clockfn fn, void *arg);

NOX_EXTERN_C_END

#endif
