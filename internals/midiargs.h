/* Creation arguments shared by the MIDI input and output objects: an optional port name or
 * letter, then up to two numbers.
 *
 * C-compatible. */
#ifndef NOX_INTERNALS_MIDIARGS_H
#define NOX_INTERNALS_MIDIARGS_H

#include "core/kernel/kernel_types.h"

NOX_EXTERN_C_BEGIN

/* Called with (port id, first number or 0, second number or 0, the number of atoms after a
 * skipped port symbol or placeholder, abbreviation, found); answers the new object. */
typedef void *(*t_midiargs_creator)(t_atom_long portid, t_atom_long first, t_atom_long second,
                                    long count, long abbrev, long found);

/* Parses the atoms and calls the creator; answers its result, or null (after posting
 * "%s: bad argument" with the class name) when an argument is neither a number nor a
 * placeholder. */
void *getmidiargs(t_midiargs_creator creator, long isinput, t_symbol *classname, long argc,
                  t_atom *argv);

NOX_EXTERN_C_END

#endif
