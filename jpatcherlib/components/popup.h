/* Text bubbles over boxes for kernel objects (the print object shows printed text this way): a
 * handle made by popup_new holds at most one bubble; popup_show shows a text in it, pointing at the
 * box in the given patcher view; popup_free deletes the bubble and the handle.
 *
 * The view is asked for its canvas ("patchercomponent") and for the box's view in it
 * ("boxcomponent"), both answered through a component pointer: a view without a canvas gets no
 * bubble. A bubble deletes itself after its message duration; the next text makes a new one.
 *
 * Main thread only. C-compatible. */
#ifndef NOX_JPATCHERLIB_COMPONENTS_POPUP_H
#define NOX_JPATCHERLIB_COMPONENTS_POPUP_H

#include "core/kernel/kernel_types.h"

NOX_EXTERN_C_BEGIN

/* A handle holding no bubble. */
void *popup_new(void);
/* Shows `text` (zero-terminated) in the handle's bubble at `box` in `view`. A bubble held for
 * another box or view is deleted first and one is made for this box. */
void popup_show(void *popup, t_object *box, t_object *view, const char *text);
/* Deletes the bubble the handle still holds, then the handle; null is ignored. */
void popup_free(void *popup);

NOX_EXTERN_C_END

#endif
