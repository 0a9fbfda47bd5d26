// Shared internals of the transport and time-unit modules (not for other layers).
#ifndef NOX_ITMLIB_ITM_INTERNAL_H
#define NOX_ITMLIB_ITM_INTERNAL_H

#include "itmlib/itm.h"

// The unit symbols and the note-value table (from itm_initclass).
void itm_units_init(void);
// The "time" and "itm_interface" classes (from itm_initclass).
void itm_timeclasses_init(void);
double itm_internal_resolution(void);
// A time signature made usable: a numerator below 1 becomes 1, a denominator of 0 becomes 1 and
// a negative one its size.
void itm_timesig_normalise(t_atom_long *num, t_atom_long *den);

#endif
