/* The stand-ins for the box classes made from box text by the documentation and browser windows
 * and the About box ("comment", "textbutton", "searchentry", "stage.line", "panel", "tab",
 * "fpic"): docs/outside-box-classes.md. C-compatible. */
#ifndef NOX_JPATCHERLIB_COMPONENTS_OUTSIDE_OUTSIDE_H
#define NOX_JPATCHERLIB_COMPONENTS_OUTSIDE_OUTSIDE_H

#include "core/kernel/kernel_types.h"

NOX_EXTERN_C_BEGIN

/* Registers the seven classes in the "box" name space; later calls do nothing. */
void outside_initclasses(void);

NOX_EXTERN_C_END

#endif
