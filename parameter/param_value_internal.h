// The value path's entry points that the record's own code calls: the stored value, the owner's
// "modified" notification, the ramps' tick and the record's clock and queue bodies.
#ifndef NOX_PARAMETER_PARAM_VALUE_INTERNAL_H
#define NOX_PARAMETER_PARAM_VALUE_INTERNAL_H

#include "parameter/param_object.h"

void param_object_parameter_setblobval(t_param_object *x, long count, t_atom *atoms);
void param_object_owner_modified(t_param_object *x);
void param_object_tick(t_param_object *x, long force, double now);
void param_object_tick_finish(t_param_object *x, double now);
void param_object_parameter_setlval(t_param_object *x, double linear);
void param_object_speedlim_tick(void *x);
void param_object_defer_task(void *x);

#endif
