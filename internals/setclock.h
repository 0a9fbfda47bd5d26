/* setclock: a named time base that other objects schedule their clocks on instead of the
 * scheduler's milliseconds. A box named "setclock" is made through the creator "#N"; the
 * old-style class "setclock" is set up on its first instance.
 *
 * The time-base functions take the setclock as an object (the thing of its name); a null setclock
 * stands for the scheduler's own clock. They run on the scheduler's thread, as the setclock does.
 *
 * C-compatible. */
#ifndef NOX_INTERNALS_SETCLOCK_H
#define NOX_INTERNALS_SETCLOCK_H

#include "core/kernel/kernel_types.h"
#include "core/sched/clock.h"

NOX_EXTERN_C_BEGIN

/* The constructor bound to the creator entry "setclock": name, [mode], [multiplier]. */
void *setclock_new(t_symbol *s, long argc, t_atom *argv);

/* Schedules c on the setclock, due at its time + ms (after every client due at or before that);
 * with no setclock, clock_fdelay on the scheduler. */
void setclock_fdelay(t_object *setclock, t_clock *c, double ms);
/* The same with an integer delay. */
void setclock_delay(t_object *setclock, t_clock *c, t_atom_long ms);
/* Takes c off whatever list holds it (clock_unset). */
void setclock_unset(t_object *setclock, t_clock *c);
/* The setclock's time: pass, add and mul its own time; ext the external time; smpte the external
 * SMPTE time; interp, an inactive setclock and no setclock the scheduler's current time. */
double setclock_fgettime(t_object *setclock);
/* The same, truncated to an integer. */
t_atom_long setclock_gettime(t_object *setclock);
/* The same, also stored in *out when out is not null. */
double setclock_getftime(t_object *setclock, double *out);

/* 1 when the setclock's mode is pass, ext or smpte. */
t_atom_long setclock_getmode(t_object *setclock);
/* Adds delta to the due time of every client waiting on the setclock. */
void setclock_reschedule(t_object *setclock, double delta);
/* Sets the due time of every client waiting on the setclock to t. */
void setclock_empty(t_object *setclock, double t);
/* Fills pairs of atoms, the name and the mode name of each setclock (newest first), as far as
 * room atoms go; answers the number of atoms filled. */
long setclock_listclocks(long room, t_atom *out);

NOX_EXTERN_C_END

#endif
