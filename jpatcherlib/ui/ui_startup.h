/* Start-up of the interface layer: binds its classes into the patcher library's start-up table
 * (jpatcherlib/model/jpatcher_startup.h) by step name. Call it before the kernel start-up runs,
 * beside the model layer's registration (the application does both). C-compatible. */
#ifndef NOX_JPATCHERLIB_UI_UI_STARTUP_H
#define NOX_JPATCHERLIB_UI_UI_STARTUP_H

#include "core/kernel/kernel_types.h"

NOX_EXTERN_C_BEGIN

void nox_startup_register_ui(void);

NOX_EXTERN_C_END

#endif
