/* Time objects (class "time"): the companions that keep a time-valued attribute of an owner in
 * milliseconds and ticks, follow tempo and time-signature changes, and schedule the owner's events
 * on the scheduler (fixed units) or on the transport (tempo-relative units). An owner finds its
 * time objects through its time interface (class "itm_interface"), stored in its obex under
 * "time".
 *
 * C-compatible. */
#ifndef NOX_ITMLIB_ITM_TIME_H
#define NOX_ITMLIB_ITM_TIME_H

#include "core/kernel/kernel_types.h"
#include "core/sched/clock.h"
#include "itmlib/itm.h"

NOX_EXTERN_C_BEGIN

struct _noxclass;
typedef struct _itm_timetable t_itm_timetable;

typedef struct _timeobject {
    t_object tm_ob;
    double tm_ticks;
    double tm_ms;
    double tm_samples;
    double tm_lookahead;          /* stored negated */
    t_symbol *tm_unit;
    t_symbol *tm_name;            /* the attribute it serves */
    t_atom_long tm_flags;         /* TIME_FLAGS_ */
    t_object *tm_owner;
    t_clock *tm_clock;            /* scheduler clock, or null */
    t_itmclock *tm_tclock;        /* transport clock, or null */
    method tm_fn;                 /* the owner's callback: fn(owner, defer) */
    t_symbol *tm_eventlist;       /* the empty symbol by default */
    t_symbol *tm_mirror;          /* owner attribute kept equal to the value in ms, or null */
    double tm_next;               /* next event: ms (fixed) or ticks */
    struct _timeobject *tm_quantize;
    char tm_defer;
    char tm_listening;
    char tm_pending;
    t_atom_long tm_bar;
    t_atom_long tm_beat;
    t_atom_long tm_units;
    t_symbol *tm_binding;         /* the empty symbol by default */
} t_timeobject;

typedef struct _itm_interface {
    t_object ii_ob;
    t_itm_timetable *ii_table;    /* attribute name to time object */
    t_itm *ii_transport;          /* referenced */
} t_itm_interface;

t_timeobject *time_new(t_object *owner, t_symbol *name, method fn, t_atom_long flags);
t_noxerr class_time_addattr(struct _noxclass *c, const char *name, const char *label, t_atom_long flags);
t_noxerr time_setvalue(t_timeobject *x, t_symbol *s, long ac, t_atom *av);
t_noxerr itm_object_setparse(t_timeobject *x, long ac, t_atom *av);
double time_getms(t_timeobject *x);
double time_getticks(t_timeobject *x);
t_atom_long time_isfixedunit(t_timeobject *x);
void time_schedule(t_timeobject *x, t_timeobject *quantize);
void time_schedule_limit(t_timeobject *x, t_timeobject *quantize);
void time_now(t_timeobject *x, t_timeobject *quantize);
void time_stop(t_timeobject *x);
void time_tick(t_timeobject *x);
void time_mayschedule(t_timeobject *x, t_timeobject *quantize);
double time_calcquantize(t_timeobject *x, t_itm *t, t_timeobject *quantize);
void time_getphase(t_timeobject *x, double *phase, double *step, double *ticks);
void time_listen(t_timeobject *x, t_symbol *attribute, t_atom_long flags);
void time_updatemsattr(t_timeobject *x);
t_noxerr time_notify(t_timeobject *x, t_symbol *s, t_symbol *msg, void *sender, void *data);
void time_updatetimesignature(t_timeobject *x);
void time_enable_attributes(t_timeobject *x);
void time_setclock(t_timeobject *x, t_symbol *binding);
t_itm *time_getitm(t_timeobject *x);
t_timeobject *time_getnamed(t_object *owner, t_symbol *name);
void time_update(t_timeobject *x);

t_itm_interface *itm_interface_new(t_object *owner, t_symbol *transportname);
t_itm_interface *itm_interface_getnamed(t_object *owner);
void itm_interface_forall(t_itm_interface *x, void (*fn)(t_timeobject *time, void *arg), void *arg);

NOX_EXTERN_C_END

#endif
