// Parameter colours: the 24 named interface colours parameter objects draw in, their built-in
// values, the table of current values a host sequencer may replace ("colors_changed"), and the
// registration by which a box class declares that a colour attribute defaults to a named colour.
// One singleton of the nobox class "param_global" holds them, made on first use and released by
// parameter_free. Main thread. Model layer.
#ifndef NOX_PARAMETER_PARAM_COLORS_H
#define NOX_PARAMETER_PARAM_COLORS_H

#include "core/graphics/jgraphics_types.h"
#include "core/kernel/kernel_types.h"
#include "parameter/parameter.h"

struct _noxclass;
struct _dictionary;

// The number of named colours.
#define PARAM_COLOR_COUNT 24

// object_parameter_color_get and class_parameter_register_default_color, offered to external
// objects, are declared for C in parameter/parameter.h.

// The singleton, made when it does not exist yet.
t_object *param_global_get(void);
// Its messages, also bound as methods of the class.
void param_global_colors_changed(t_object *x, struct _dictionary *d);
t_symbol *param_global_index_to_colorname(t_object *x, long index);
long param_global_colorname_to_index(t_object *x, t_symbol *name);
t_object *param_global_getdefaults(t_object *x);
// Releases the colour table, the name list and the registrations, and unbinds their symbols.
void param_global_release(void);

#endif
