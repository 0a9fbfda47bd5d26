// Parameter colours: the 24 named interface colours parameter objects draw in, their built-in
// values, the table of current values a host sequencer may replace ("colors_changed"), and the
// registration by which a box class declares that a colour attribute defaults to a named colour.
// One singleton of the nobox class "param_global" holds them, made on first use and released by
// parameter_free. Main thread. Model layer.
#ifndef NOX_PARAMETER_PARAM_COLORS_H
#define NOX_PARAMETER_PARAM_COLORS_H

#include "core/graphics/jgraphics_types.h"
#include "core/kernel/kernel_types.h"

struct _noxclass;
struct _dictionary;

// The number of named colours.
#define PARAM_COLOR_COUNT 24

// Fills c with the named colour (the host's value when it sent one, else the built-in one): 0;
// -1 for a name outside the list, with only alpha set (to 1). The object is not read.
t_noxerr object_parameter_color_get(t_object *x, t_symbol *name, t_jrgba *c);
// Declares that the class's attribute defaults to the named colour (a named default
// "<class>_<attribute>" of the singleton's defaults object): 0.
t_noxerr class_parameter_register_default_color(struct _noxclass *c, t_symbol *attrname, t_symbol *colorname);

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
