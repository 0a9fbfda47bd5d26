/* The legacy box colour table: 16 entries of 16-bit red, green and blue, indexed 0 to 15.
 *
 * Only the look-up the patcher model needs is here: entries 1 to 15 hold the box colours 2 to 16
 * of the box palette (each 8-bit component c as c * 257); entry 0 holds no colour and matches
 * nothing. Reading and saving the table with the preferences belong to the graphics layer's box
 * colour module, which replaces this file. C-compatible. */
#ifndef NOX_GRAPHICS_BOXCOLOR_H
#define NOX_GRAPHICS_BOXCOLOR_H

#include "core/kernel/kernel_types.h"

NOX_EXTERN_C_BEGIN

/* The index 0 to 15 of the entry equal to the three 16-bit components, else -1. */
long boxcolor_rgb2index(long red, long green, long blue);

NOX_EXTERN_C_END

#endif
