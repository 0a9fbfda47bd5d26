/* The about box: a locked patcher window of 545 × 499 centred on the main display, holding the
 * version text, a link-styled button that copies support information to the clipboard (through a
 * hidden message box and cord to `nox`), the credits, the legal notice and the picture
 * "nox6about.png". Made again when its patcher was freed. Main thread. */
#ifndef NOX_APPSHELL_SYSABOUT_H
#define NOX_APPSHELL_SYSABOUT_H

#include "core/kernel/kernel_types.h"

NOX_EXTERN_C_BEGIN

/* Registers class "sysabout" and binds `nox`'s "about" to sysabout_show. Once. */
void sysabout_initclass(void);
/* Shows the about box (made when needed); answers the about object. */
t_object *sysabout_show(void);
/* The about object and its patcher, or null. */
t_object *sysabout_get(void);
t_object *sysabout_getpatcher(void);

NOX_EXTERN_C_END

#endif
