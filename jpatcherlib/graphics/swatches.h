/* The 56 shared swatches of the colour selectors: one list for the whole application, read from
 * the preferences folder at the first swatch count request, written back there at shut-down when
 * it changed, and saved to or loaded from a file of the user's choice.
 *
 * Swatch file: {"swatches":[{"color":[r,g,b,a]}, ...]} with components 0 to 1, 56 entries.
 * Main thread. C-compatible. */
#ifndef NOX_JPATCHERLIB_GRAPHICS_SWATCHES_H
#define NOX_JPATCHERLIB_GRAPHICS_SWATCHES_H

#include "core/graphics/jgraphics_types.h"
#include "core/kernel/kernel_types.h"

NOX_EXTERN_C_BEGIN

#define SWATCHES_COUNT 56
#define SWATCHES_FILENAME "swatches.noxswatches"
#define SWATCHES_OLDFILENAME "swatches.noxpref"
#define SWATCHES_UNTITLED "untitled.noxswatches"

/* Reads the list from the preferences folder: the swatch file, else the older one; nothing when
 * the folder cannot be found. */
void swatches_init(void);
/* Reads a swatch file into the list: 0, or -1 when the file is missing, not JSON, or holds no
 * entries under "swatches". Entries whose "color" has fewer than four numbers are skipped. */
short swatches_read(const char *name, short path);
/* Writes the list as a swatch file; write errors are posted by the dictionary writer. 0. */
short swatches_write(const char *name, short path);
/* The shut-down step: writes the list to the preferences folder when it changed. */
void swatches_shutdown(void);

/* Reading once at first use: swatches_init unless done already in this run. */
void swatches_ensureloaded(void);
void swatches_get(long index, t_jrgba *colour);
/* Stores a colour into a swatch and marks the list changed. */
void swatches_set(long index, const t_jrgba *colour);
void swatches_setchanged(void);
long swatches_changed(void);

/* For tests: the default list back, the changed and loaded flags cleared. */
void swatches_reset_internal(void);

NOX_EXTERN_C_END

#endif
