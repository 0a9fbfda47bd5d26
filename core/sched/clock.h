/* Clocks: timed callbacks. A clock calls fn(arg) once when its scheduler's time reaches its wake
 * time; while the function runs the scheduler reports the clock's logical time (unless the clock
 * runs late by the slop or more), so clocks set from inside a callback stay exactly spaced.
 *
 * A clock is "set" exactly when c_holder is non-null: it then sits in the pending or every-poll
 * list whose head c_holder points at. Clocks may be set and unset from any thread.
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

NOX_EXTERN_C_END

#endif
