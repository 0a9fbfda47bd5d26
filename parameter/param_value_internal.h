// The value path's entry points that the record's own code calls: the stored value, the owner's
// "modified" notification, the ramps' tick and the record's clock and queue bodies.
#ifndef NOX_PARAMETER_PARAM_VALUE_INTERNAL_H
#define NOX_PARAMETER_PARAM_VALUE_INTERNAL_H

#include <atomic>
#include <cstddef>

#include "parameter/param_object.h"

void param_object_parameter_setblobval(t_param_object *x, long count, t_atom *atoms);
void param_object_owner_modified(t_param_object *x);
// Steps the ramps and hands the owner their output (now, later by the speed-limit clock, or on
// the main thread); answers whether either ramp still runs.
bool param_object_tick(t_param_object *x, long force, double now);
void param_object_tick_finish(t_param_object *x, double now);
void param_object_parameter_setlval(t_param_object *x, double linear);
void param_object_speedlim_tick(void *x);
void param_object_defer_task(void *x);
void param_object_set_automation_value(t_param_object *x, double linear);

// The ramps' fields and the automation value are read and written under the record's value lock
// (the host's thread starts ramps and ticks while the main thread restores and reads).
// Starts a ramp of `ramp` ms towards v (the whole difference at once for 0), for automation or
// modulation; answers the increment.
double param_object_ramp_start(t_param_object *x, bool automation, double v, double time, double ramp);
// True while either ramp still runs.
bool param_object_ramps_running(t_param_object *x);
double param_object_automation_value(t_param_object *x);
double param_object_linear_value(t_param_object *x);
// Sets the automation value with its ramp stopped and hands it to the owner as the linear value,
// with the setting count raised (no automation point is written).
void param_object_apply_automation_value(t_param_object *x, double linear);

// Asks the processor for the lines of a record that the value path reads (its header and the
// fields read for every value, which come first) ahead of their use: ticks and restores walk a
// thousand records scattered in memory, and each one's lines would otherwise be waited for.
inline void param_object_prefetch(const t_param_object *r)
{
    const char *p = reinterpret_cast<const char *>(r);
    constexpr size_t hot_end = offsetof(t_param_object, ahead_age) + 1;
    for (size_t off = 0; off < hot_end + 63; off += 64)
        __builtin_prefetch(p + off);
}

// Asks the processor for the lines the record's last output on the host thread notified
// through (`ahead`), so that the next output finds them in the caches.
inline void param_object_prefetch_ahead(t_param_object *r)
{
    for (const void *&slot : r->ahead) {
        const void *p = std::atomic_ref<const void *>(slot).load(std::memory_order_relaxed);
        if (!p)
            break;
        __builtin_prefetch(p);
    }
}

// Keeps in `ahead` the lines an output of the record notifies through, read after an output
// (they are in the caches then).
void param_object_remember_lines(t_param_object *r);

// The record of an object in parameter mode, found through its "valueof" attribute's
// parameter_owner (null without one).
t_param_object *param_record_through_valueof(t_object *owner);
// The record in an object's obex under "_parameter", or null.
t_param_object *param_record_of(t_object *owner);
// True when the object's parameter_enable is on.
bool param_mode_on(t_object *x);

// Hands `n` atoms to an attribute getter's caller: into its array when it gave one (at most its
// size), else into a new array that the caller frees.
t_noxerr param_give_atoms(long *ac, t_atom **av, long n, const t_atom *atoms);

// Brings the disabled states of the "valueof" sub-attributes and the owner's dummies up to date
// with the type and modes; after a type change also the enabled choices of the modes.
void param_mode_update_enabled(t_param_object *x, bool type_changed);
// Whether atoms fit an attribute of the type (numbers for numeric types, no object but a
// dictionary or atom array for others); posts an error from the owner when they do not.
bool param_atoms_fit(t_object *owner, t_symbol *name, t_symbol *type, long ac, t_atom *av);

#endif
