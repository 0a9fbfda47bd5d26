/* What the MIDI input and output objects share: their creation arguments (an optional port name
 * or letter, then up to two numbers), finding ports by name, menu item or after a deletion, and
 * their assistance texts.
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

struct _sysmidiport;

/* The port of that direction a name or letter chooses, with its abbreviation; null (abbreviation
 * untouched or 0) when the name matches no port. */
struct _sysmidiport *midi_namedport(t_symbol *name, long isinput, long *abbrev);
/* What replaces a deleted port: the port with the remembered abbreviation, else the first port of
 * that direction; null when none is left. */
struct _sysmidiport *midi_replacementport(long abbrev, long isinput);
/* The port of a menu item when the ports start at item `first`; null for the items before. */
struct _sysmidiport *midi_itemport(long item, long first, long isinput);
/* Copies an assistance text into the caller's 256-byte buffer (nothing when it is null). */
void midi_assistcopy(char *dst, const char *text);

NOX_EXTERN_C_END

#endif
