/* Transports (class "itm"): named musical time in ticks, per scheduler, with tempo, time
 * signature, running state and a clock source; tasks (class "itmclock") set at tick positions;
 * and the time-unit conversions (ms, ticks, bars.beats.units, note values, hh:mm:ss, hz,
 * samples) with their printing and parsing.
 *
 * All work of a transport runs on its scheduler's thread; nothing here takes a lock of its own.
 *
 * C-compatible. */
#ifndef NOX_ITMLIB_ITM_H
#define NOX_ITMLIB_ITM_H

#include "core/kernel/kernel_types.h"
#include "core/sched/clock.h"
#include "core/sched/scheduler.h"

NOX_EXTERN_C_BEGIN

struct _itm;
struct _itmclock;

typedef void (*t_itm_ticksfn)(void *source, struct _itm *t, double *ticks);
typedef t_atom_long (*t_itm_statefn)(void *source, struct _itm *t);
typedef void (*t_itm_tempofn)(void *source, struct _itm *t, double *tempo);
typedef void (*t_itm_timesigfn)(void *source, struct _itm *t, t_atom_long *num, t_atom_long *den);
typedef void (*t_itm_srfn)(void *source, struct _itm *t, double *sr);

/* itm_clocksource: where a transport's ticks, state, tempo, time signature and rate come from. */
typedef struct _itm_clocksource {
    t_object cs_ob;
    t_itm_ticksfn cs_getticks;
    t_itm_statefn cs_getstate;
    t_symbol *cs_name;
    t_atom_long cs_reserved; /* 0 */
    t_itm_tempofn cs_gettempo;
    t_itm_timesigfn cs_gettimesignature;
    t_itm_srfn cs_getsr;
} t_itm_clocksource;

/* The task lists: ordered sequences of tasks (private implementation). */
typedef struct _itm_tasklist t_itm_tasklist;
typedef struct _itm_eventlists t_itm_eventlists;
typedef struct _itm_siblings t_itm_siblings;

typedef struct _itm {
    t_object t_ob;
    t_symbol *t_name;
    t_itm_tasklist *t_tasks;        /* ordinary tasks, sorted by tick, equal ticks in set order */
    t_itm_tasklist *t_permanent;    /* the default event list, sorted by tick */
    t_itm_siblings *t_siblings;     /* every transport of this name, one per scheduler (shared) */
    t_scheduler *t_scheduler;
    double t_reftime;               /* anchor: scheduler ms */
    double t_refpos;                /* anchor: ticks */
    double t_executing;             /* tick of the running task; 0 when none */
    t_clock *t_tickclock;
    t_clock *t_permclock;
    t_atom_long t_running;
    t_atom_long t_tasklimit;        /* 300 */
    struct _itmclock *t_lastperm;
    char t_debug;
    double t_tempo;                 /* internal tempo, bpm */
    double t_ticksperms;
    double t_mspertick;
    t_atom_long t_num;
    t_atom_long t_den;
    t_itm_eventlists *t_eventlists; /* event-list name to its list */
    t_itm_tasklist *t_curevents;    /* current event list, or null */
    char t_eventlistseek;
    char t_seekduringtask;
    void *t_plugsync;               /* 128-byte record */
    t_atom_long t_refcount;
    double t_permpoketick;          /* -1.0 at creation */
    t_itm_clocksource *t_source;
    t_symbol *t_sourcename;
    double t_origintick;
    t_atom_long t_originbar;
    t_atom_long t_originbeat;
    double t_originunits;
    char t_resetbarcount;
    double t_lastsettempo;
    char t_timesigchanged;
} t_itm;

typedef void (*t_itmclockfn)(void *arg);

typedef struct _itmclock {
    t_object c_ob;
    double c_tick;
    t_itmclockfn c_fn;
    void *c_spare;
    void *c_arg;
    t_atom_long c_permanent;
    t_atom_long c_period;
    t_symbol *c_eventlist;          /* list that holds a permanent task; null: the permanent list */
    t_itm *c_transport;             /* null while not set */
    t_object *c_timeobj;
    t_atom_long c_setwhilerunning;
} t_itmclock;

/* ---- lookup and lifetime ---- */
void itm_initclass(void);
void *itm_new(t_symbol *name, t_scheduler *s, t_symbol *sourcename);
t_itm *itm_getnamed(t_symbol *name, t_scheduler *s, t_symbol *sourcename, t_atom_long create);
t_itm *itm_getfromarg(t_object *o, t_symbol *name);
void itm_reference(t_itm *t);
void itm_dereference(t_itm *t);
void itm_free(t_itm *t);
t_itm *itm_getglobal(void);
t_symbol *itm_getname(t_itm *t);

/* ---- state and time ---- */
double itm_getticks(t_itm *t);
t_atom_long itm_getstate(t_itm *t);
double itm_gettempo(t_itm *t);
double itm_getsr(t_itm *t);
void itm_gettimesignature(t_itm *t, t_atom_long *num, t_atom_long *den);
void itm_pause(t_itm *t);
void itm_resume(t_itm *t);
void itm_sync(t_itm *t);
void itm_update(t_itm *t);
void itm_seek(t_itm *t, t_atom_long flag, double oldticks, double newticks);
void itm_settimesignature(t_itm *t, t_atom_long num, t_atom_long den);
void itm_setresolution(double ticks);
double itm_getresolution(void);
double itm_gettime(void);
double itm_nextunit(t_itm *t, double unit);
double itm_nextbeat(t_itm *t);
double itm_getfuturems(t_itm *t, double tick);
/* Sets the tick clock to fire when the transport reaches the tick: after the tick's scheduler
 * time less now, at once for a tick already past. Nothing while the transport is stopped. */
void itm_poke(t_itm *t, double tick);
void itm_dump(t_itm *t);
void itm_dumpinternals(t_itm *t);
/* The "tempo" attribute's setter (0 on success, -1 when refused). */
t_noxerr itm_settempo(t_itm *t, double bpm);
/* The "clocksource" attribute's setter. */
t_noxerr itm_setclocksource(t_itm *t, t_symbol *name);
/* Notifications from the source ("updatestate", "tempo", "seek", "timesigchanged"). */
t_noxerr itm_notify(t_itm *t, t_symbol *s, t_symbol *msg, void *sender, void *data);

/* ---- clock sources ---- */
t_itm_clocksource *itm_clocksource_getnamed(t_symbol *name, t_atom_long create);
void itm_getclocksources(long *count, t_symbol ***names);
t_itm_clocksource *itm_clocksource_getdefault(t_symbol **name);
void itm_clocksource_setdefault(t_symbol *name);
t_atom_long itm_clocksource_isinternal(t_itm_clocksource *source);

/* ---- tasks ---- */
t_itmclock *itmclock_new(void *arg, t_object *timeobj, t_itmclockfn fn, void *spare,
                         t_atom_long permanent);
void itmclock_free(t_itmclock *c);
void itmclock_set(t_itmclock *c, t_itm *t, t_symbol *eventlist, double tick);
void itmclock_delay(t_itmclock *c, t_itm *t, t_symbol *eventlist, double period, double ticks);
void itmclock_unset(t_itmclock *c);

/* ---- event lists ---- */
void itm_switcheventlist(t_itm *t, t_symbol *name);
void itm_eventlistseek(t_itm *t);
void itm_deleteeventlist(t_itm *t, t_symbol *name);
void itm_geteventlistnames(t_itm *t, long *count, t_symbol ***names);

/* The data of a "timesigchanged" notification from a clock source. */
typedef struct _itm_timesigchange {
    t_atom_long num;
    t_atom_long den;
    double origintick;
    t_atom_long originbar;
} t_itm_timesigchange;

/* ---- plug-sync ---- */
void itm_syncproc(void *record);
void itm_plugsync_assign(t_itm *t);

/* ---- time units and conversions ---- */
double itm_tickstoms(t_itm *t, double ticks);
double itm_mstoticks(t_itm *t, double ms);
double itm_mstosamps(t_itm *t, double ms);
double itm_sampstoms(t_itm *t, double samples);
double itm_tickstosamps(t_itm *t, double ticks);
double itm_tickstosamples_tempo(double sr, double tempo, double ticks);
double itm_sampstoticks(t_itm *t, double samples);
double itm_samplestoticks_tempo(double samples, double sr, double tempo);
t_atom_long itm_isunitfixed(t_symbol *unit);
t_atom_long itm_validunit(t_symbol *unit);
void itm_barbeatunitstoticks(t_itm *t, t_atom_long bars, t_atom_long beats, double *ticks,
                             t_atom_long position, double units);
void itm_tickstobarbeatunits(t_itm *t, t_atom_long *bars, t_atom_long *beats, double *units,
                             t_atom_long position, double ticks);
/* The same two conversions in a time signature of num/den given here instead of the transport's
 * (a numerator below 1 counts as 1, a denominator of 0 as 1, a negative one as its size). A
 * position (position non-zero) still counts from the transport's origin; t may be null, then
 * the origin is bar 1, beat 1 at tick 0. */
void itm_barbeatunitstoticks_timesig(t_itm *t, t_atom_long num, t_atom_long den, t_atom_long bars,
                                     t_atom_long beats, double *ticks, t_atom_long position, double units);
void itm_tickstobarbeatunits_timesig(t_itm *t, t_atom_long num, t_atom_long den, t_atom_long *bars,
                                     t_atom_long *beats, double *units, t_atom_long position,
                                     double ticks);
void itm_format(t_itm *t, t_atom_long flags, t_symbol *unit, long *count, t_atom **atoms,
                double ms, double ticks);
/* bbu: when non-null, receives bar, beat and units as given; isbbu: 1 when they were. */
t_noxerr itm_parse(t_itm *t, long count, t_atom *atoms, t_atom_long flags, double *ticks,
                   double *ms, t_symbol **unit, t_atom_long *bbu, char *isbbu);
/* Note value lookups: ticks (at 480 per quarter) of a name, -1 when unknown; the name of a tick
 * count, or null. */
double itm_notevalue_ticks(t_symbol *name);
t_symbol *itm_notevalue_name(double ticks);

/* Time flags. */
enum {
    TIME_FLAGS_LOCATION = 0x0001,
    TIME_FLAGS_TICKSONLY = 0x0002,
    TIME_FLAGS_FIXEDONLY = 0x0004,
    TIME_FLAGS_LOOKAHEAD = 0x0008,
    TIME_FLAGS_USECLOCK = 0x0010,
    TIME_FLAGS_USEQELEM = 0x0020,
    TIME_FLAGS_FIXED = 0x0040,
    TIME_FLAGS_PERMANENT = 0x0080,
    TIME_FLAGS_TRANSPORT = 0x0100,
    TIME_FLAGS_EVENTLIST = 0x0200,
    TIME_FLAGS_CHECKSCHEDULE = 0x0400,
    TIME_FLAGS_LISTENTICKS = 0x0800,
    TIME_FLAGS_NOUNITS = 0x1000,
    TIME_FLAGS_BBUSOURCE = 0x2000,
    TIME_FLAGS_POSITIVE = 0x4000
};

NOX_EXTERN_C_END

#endif
