/* The messages of `nox` that move the mouse pointer ("movecursor", "pupdate") and set the
 * mouse-wheel scroll multiplier ("setscrollmultiplier"), and the legacy call `movecursor`.
 *
 * The pointer and the toolkit live in the interface layer, which the kernel does not include: the
 * interface layer installs the two hooks at start-up. Until then (and in headless programs) the
 * messages are accepted and do nothing. A pointer move asked for on another thread is handed to
 * the main thread. C-compatible. */
#ifndef NOX_SHELL_NOX_POINTER_H
#define NOX_SHELL_NOX_POINTER_H

#include "core/kernel/kernel_types.h"

NOX_EXTERN_C_BEGIN

struct _noxclass;

/* Moves the pointer to a global screen point (main thread). */
typedef void (*t_nox_pointerhook)(long x, long y);
/* Sets the process-wide scroll multiplier (any thread). */
typedef void (*t_nox_scrollmultiplierhook)(float factor);

/* Installs the hooks; null removes one. */
void nox_setpointerhooks(t_nox_pointerhook setposition, t_nox_scrollmultiplierhook setscrollmultiplier);

/* Moves the pointer to the point packed in one value: x is the value shifted right by 16, y its
 * low 16 bits taken as signed. */
void movecursor(t_atom_long packed);

/* Binds "movecursor" and "pupdate" to the class of `nox`. */
void nox_bind_pointer(struct _noxclass *c);
/* The handler of "setscrollmultiplier" (bound with the display settings). */
void *nox_setscrollmultiplier(t_object *x, double factor);

NOX_EXTERN_C_END

#endif
