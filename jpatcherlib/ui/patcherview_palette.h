/* The patcher view's object palette opener. Nothing in the system calls it: the view's
 * object-palette commands open the explorer instead. See docs/object-palette.md. Main thread
 * only. C-compatible. */
#ifndef NOX_JPATCHERLIB_UI_PATCHERVIEW_PALETTE_H
#define NOX_JPATCHERLIB_UI_PATCHERVIEW_PALETTE_H

#include "core/kernel/kernel_types.h"

NOX_EXTERN_C_BEGIN

/* On first use builds the object palette (objectpalette_startup with a zero rect) and keeps the
 * palette object and its patcher; then shows a patcher view of the palette patcher in a holder
 * window ("jpatcherholder") owned by the palette object, working for `view`. The palette view is
 * kept: a later call for the same target view shows it again, one for another target view frees
 * it and makes a new one. Answers the palette view, or null when it cannot be made. */
t_object *patcherview_initpalettepatcher(t_object *view);

/* Frees the palette view the opener keeps and forgets the palette (tests; call before
 * objectpalette_release_internal). */
void patcherview_releasepalette_internal(void);

NOX_EXTERN_C_END

#endif
