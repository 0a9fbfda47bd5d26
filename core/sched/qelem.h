/* The poll of the global scheduler and the main-thread queue.
 *
 * The poll (sched_poll / sched_takepoll) runs the global scheduler at a given time: its every-poll
 * clocks, then up to the poll throttle rounds of one MIDI packet and one due clock. It holds the
 * global critical region throughout, entered by try-lock: a poll that finds it taken is skipped.
 *
 * The queue runs low-priority work on the main thread: queue elements that any thread may set,
 * run first in, first out by the main-thread tick (sched_dequeue), at most the queue throttle per
 * tick. The queue is guarded by one plain mutex, released while an element's function runs.
 *
 * C-compatible. */
#ifndef NOX_SCHED_QELEM_H
#define NOX_SCHED_QELEM_H

#include "core/kernel/kernel_types.h"

NOX_EXTERN_C_BEGIN

typedef void (*t_qelemfn)(void *arg);

/* qelem: a main-thread queue element. */
typedef struct _qelem {
    struct _qelem *q_next;
    void *q_arg;
    t_qelemfn q_fn;
    short q_set;       /* 1 while queued */
    t_object *q_owner; /* whose destruction removes the element */
} t_qelem;

/* The takeover record shared with the audio extension (the thing of "__takeover"); layout fixed:
 * ten 8-byte fields. */
typedef struct _takeover {
    void (*t_action)(void);            /* the takeover action */
    void (*t_settakeover)(void *p);    /* take over (non-null) or give back (null) */
    double t_time;                     /* the scheduler time the taker drives, ms */
    double t_samplesperms;
    double t_mspersample;
    double t_samplesperms2;
    double t_mspersample2;
    double *t_spare;
    t_atom_long t_word;
    char *t_overdrive;                 /* the overdrive flag */
} t_takeover;

extern t_takeover g_takeover;
/* The overdrive flag (1 on, 0 off); written by the application shell's "overdrive". */
extern char g_nox_overdrive;

/* ---- poll ----------------------------------------------------------------------------------- */

void sched_poll(long flag);
void sched_takepoll(long flag, double *time);
t_atom_long sched_setpollthrottle(t_atom_long n, t_atom_long *old);
t_atom_long sched_setqueuethrottle(t_atom_long n, t_atom_long *old);
double sched_setslop(double *old, double ms);
void sched_stop(void);
void sched_restart(void);
/* 1 while stopped. */
t_atom_long sched_isstopped(void);
void sched_suspend(void);
void sched_resume(void);
long sched_ignorecancel(long on);
void sched_resetcancel(void);
long sched_isinpoll(void);
long isr(void);
void sched_abort(void);
void sched_takedump(void);
void sched_printthreads(void);
void sched_ouch(void);

/* The variable published as the thing of "##suspend##": an outlet told of suspend (0) and
 * resume (1). */
extern void *g_sched_suspend_outlet;

/* ---- MIDI hooks ----------------------------------------------------------------------------- */

/* Set by the MIDI system when it starts; the poll skips MIDI while they are null.
 * rcvpacket takes one packet from the MIDI ring: port, bytes, time stamp (ms), byte count; 1 when
 * it took one. midipacket_scheduler dispatches one packet at the stamp's time. */
typedef struct _sched_midihooks {
    long (*usingdriver)(void);
    long (*rcvpacket)(void **port, unsigned char **bytes, double *stamp, long *count);
    void (*midipacket_scheduler)(void *port, unsigned char *bytes, long count, void *scheduler,
                                 double stamp);
} t_sched_midihooks;
/* Installs the hooks (null clears them) and binds "sched_midipacket_scheduler". */
void sched_setmidihooks(const t_sched_midihooks *hooks);

/* ---- time source ---------------------------------------------------------------------------- */

/* The fine clock in ms (monotonic): the system timer's time when the timer is present, else the
 * platform's monotonic clock. Tests install their own; null restores the default. */
void sched_settimesource(double (*fn)(void));
double sched_gettimesource(void);

/* ---- queue ---------------------------------------------------------------------------------- */

t_qelem *qelem_new(void *arg, t_qelemfn fn);
void qelem_set(t_qelem *q);
void qelem_front(t_qelem *q);
void qelem_unset(t_qelem *q);
void qelem_free(t_qelem *q);
void qelem_setowner(t_qelem *q, t_object *owner);
void qelem_idleset(t_qelem *q);
void qelem_idlefront(t_qelem *q);
void qelem_idleunset(t_qelem *q);
void qelem_idlefree(t_qelem *q);
void sched_dequeue(void);
void sched_purgeqelems(t_object *x);
long sched_isinqueue(void);
void *sched_disablequeue(void *value);
void sched_printqueue(void);
long sched_idledequeue(void);
/* Queued elements now. */
t_atom_long sched_queuelength(void);

/* ---- start-up and shut-down ----------------------------------------------------------------- */

/* The system timer and the MIDI system live above the kernel; the model layer hands them over
 * at start-up (before sched_init). Until then the poll keeps its own time from the monotonic
 * clock, and sched_start, sched_midiinit and sched_close do nothing. */
typedef struct _sched_timerhooks {
    void (*start)(void);
    void (*stop)(void);
    double (*gettime)(void);
    void (*takeaction)(void);
    void (*settakeover)(void *p);
    double *current_time; /* the timer time, read and written by the poll */
} t_sched_timerhooks;
/* Copies the hooks (null clears them) and refreshes what sched_init published from them. */
void sched_settimerhooks(const t_sched_timerhooks *hooks);
void sched_setmidisystemhooks(void (*init)(void), void (*stop)(void));

void sched_init(void);
void takeover_init(void);
void sched_midiinit(void);
void sched_start(void);
void sched_close(void);
/* Sets the takeover record's time. */
void takeover_settime(double t);

NOX_EXTERN_C_END

#endif
