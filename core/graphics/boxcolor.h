/* The two legacy colour tables, whose colours are three unsigned 16-bit components.
 *
 * The box colour table: 16 entries that old objects address by index 0 to 15. Entries 1 to 15
 * can be redefined through `nox` ("boxcolor") and are kept in the text preference file
 * "noxboxcolors.txt" of the preferences folder, read back at start-up (boxcolor_init). Entry 0
 * never changes.
 *
 * The legacy palette: 48 fixed colours, index 0 to 47.
 *
 * Main thread for the changes; the look-ups read the components without a lock (each is one
 * 16-bit word). C-compatible. */
#ifndef NOX_GRAPHICS_BOXCOLOR_H
#define NOX_GRAPHICS_BOXCOLOR_H

#include "core/kernel/kernel_types.h"

NOX_EXTERN_C_BEGIN

/* One colour: red, green and blue, 0 to 65535. */
typedef struct _rgbcolor16 {
    unsigned short red;
    unsigned short green;
    unsigned short blue;
} t_rgbcolor16;

/* The number of entries of each table. */
enum { BOXCOLOR_COUNT = 16, PALETTE_COUNT = 48 };

/* Reads "noxboxcolors.txt" from the preferences folder, whose lines are "nox boxcolor ..."
 * messages; a missing folder or file leaves the table as it is. Answers the read's result (0, or
 * non-zero when nothing was read). */
long boxcolor_init(void);
/* For index 1 to 15: copies the colour into the entry and, when save is non-zero, writes the
 * whole table to the file. Any other index does nothing. */
void boxcolor_setcolor(long index, const t_rgbcolor16 *color, long save);
/* Writes the table to "noxboxcolors.txt" (creating the preferences folder when missing; without
 * one nothing is written). */
void boxcolor_saveprefs(void);
/* For index 0 to 15: posts the bug line "box_getcolor: we need a simple way to do this." and
 * copies the entry. Any other index does nothing. */
void box_getcolor(void *x, long index, t_rgbcolor16 *color);
/* The index of the first entry equal to the three components, else -1. */
long boxcolor_rgb2index(long red, long green, long blue);
/* Copies palette entry index (0 to 47; any other index copies nothing). */
void palette_getcolor(void *x, long index, t_rgbcolor16 *color);
/* The same as palette_getcolor. */
void patcher_getcolor(void *x, long index, t_rgbcolor16 *color);

/* Puts the box colour table back to its defaults (tests). */
void boxcolor_testreset(void);

NOX_EXTERN_C_END

#endif
