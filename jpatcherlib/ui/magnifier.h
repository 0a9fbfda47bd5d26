/* The magnifier: class "magnifier" in "nobox", one at a time, whose window (a round lens of 200 by
 * 200 pixels, PatcherMagnifierComponent) shows the patcher under the pointer at twice its size
 * through a second, window-less view of the same patcher. `nox`'s "magnifier" toggles it. The
 * magnifier listens to the magnified view and to its own view, and copies the presentation mode,
 * the locked state and the selections between them. Main thread. */
#ifndef NOX_JPATCHERLIB_UI_MAGNIFIER_H
#define NOX_JPATCHERLIB_UI_MAGNIFIER_H

#include "core/kernel/kernel_types.h"

#ifdef __cplusplus
class PatcherMagnifierComponent;
#else
typedef struct PatcherMagnifierComponent PatcherMagnifierComponent;
#endif

typedef struct _magnifier {
    t_object ob;
    PatcherMagnifierComponent *component; /* owned: the lens window */
    t_object *patcherview;                /* "patcherview": the magnified view */
    t_object *floatingpatcherview;        /* "floatingpatcherview": the magnifier's own view */
} t_magnifier;

NOX_EXTERN_C_BEGIN

/* Registers the class and its "notify" (once). */
void magnifier_initclass(void);
/* A magnifier and its window (hidden); registers the class on first use. */
t_object *magnifier_new(void);
/* Makes the single magnifier on first use and shows or hides its lens. */
void magnifier_toggle(void);
/* Frees the single magnifier when there is one (at quit). */
void magnifier_shutdown(void);
/* The single magnifier, or null. */
t_object *magnifier_get(void);

NOX_EXTERN_C_END

#endif
