/* The system timer and the audio takeover.
 *
 * A high-priority timer thread keeps the timer time g_timer_current_time: advanced by the
 * interval at every tick, pulled back to the host clock when it strays by more than one interval.
 * With overdrive on, every tick polls the global scheduler at the timer time; with it off the
 * main-thread tick polls. The audio extension can take the scheduler over through the record
 * published as the thing of "__takeover" (defined with the scheduler, core/sched/qelem.h).
 *
 * The scheduler reaches this module through weak references: g_timer_current_time,
 * systimer_start/stop/gettime, systimer_takeaction and sched_set_takeover.
 *
 * Shared state is read and written atomically (std::atomic_ref over the plain doubles and bytes
 * whose layout other code relies on). Transitions (take over, give back, overdrive changes) are
 * meant for the main thread.
 *
 * C-compatible. */
#ifndef NOX_TIMING_SYSTIMER_H
#define NOX_TIMING_SYSTIMER_H

#include "core/kernel/kernel_types.h"

NOX_EXTERN_C_BEGIN

/* The timer time (ms): the time of the next tick and the time the poll runs at. */
extern double g_timer_current_time;
/* The interval (ms): 0 until first set, never below g_timer_minincrement. */
extern double g_timer_increment;
/* The minimum interval: 1.0 ms. */
extern double g_timer_minincrement;

void systimer_start(void);
void systimer_stop(void);
t_atom_long systimer_started(void);
/* Milliseconds of the host clock since its origin. */
double systimer_gettime(void);
/* Sets the timer time to t and moves the origin so that systimer_gettime returns t now. */
void systimer_settime(double t);
/* Sets the interval; values below 1.0 ms give 1.0 ms. */
void systimer_setinterval(double ms);
void systimer_pollaction(void);
void systimer_takeaction(void);
/* Non-null p takes the scheduler over, null gives it back. */
void sched_set_takeover(void *p);
/* 1 while the audio extension has the scheduler. */
t_atom_long sched_istakenover(void);
/* Called by the application shell when overdrive changes from old to new. */
void sched_preempt(t_atom_long oldval, t_atom_long newval);
/* Hands this timer to the scheduler (sched_settimerhooks): its polls then run at the timer time,
 * and "sched_start" and the takeover record reach it. The model's start-up calls it; so does a
 * program that starts the scheduler without the model (a benchmark). */
void systimer_installschedhooks(void);

/* Obsolete: post that they are not supported and return 0. */
t_atom_long substack2(void);
t_atom_long inisr_set(t_atom_long v);
t_atom_long isr_set(t_atom_long v);

/* The platform timer task (a thread of our own on the monotonic clock). */
typedef struct _mactimer_task {
    void (*tm_callback)(void); /* the tick */
    t_atom_long tm_count;      /* ticks so far */
    t_atom_long tm_wakeup;     /* planned wake-up (ns of the monotonic clock); 0: count from now */
    t_atom_long tm_reserved;
} t_mactimer_task;

void mactimer_init(void);
double mactimer_gettime(void);
void mactimer_settime(double t);
/* One tick: resynchronise when more than an interval off, poll in overdrive, advance. */
void mactimer_isr(void);
void mactimer_start(void);
void mactimer_stop(void);
/* The task record (read it for its wake-up field and tick count). */
t_mactimer_task *mactimer_task(void);
void mactimer_statsclear(void);
void mactimer_statsprint(void);

NOX_EXTERN_C_END

#endif
