/* The picture data holder: the class "picture" in "nobox" keeps the picture data that old text
 * patchers carry inline. The file makes one with the creator entry "picture" and fills it with
 * messages to "#K", to which the newest picture is bound: `replace n` makes room for n words,
 * `set i v ...` writes words from slot i on, and the write that reaches the last slot converts
 * the words written since the last conversion from the file's big-endian order. User-interface
 * objects take the data with `getpictdata`. No box, inlets or outlets.
 *
 * C-compatible. */
#ifndef NOX_INTERNALS_PICTURE_H
#define NOX_INTERNALS_PICTURE_H

#include "core/kernel/kernel_types.h"

NOX_EXTERN_C_BEGIN

/* Registers "picture" in "nobox", once; later calls do nothing. The object system's start-up
 * calls it (its picture hook). */
void picture_initclass(void);

/* The creator entry's constructor (arguments ignored): a picture with no data, bound to "#K". */
void *qpicture_new(t_symbol *s, long argc, t_atom *argv);

NOX_EXTERN_C_END

#endif
