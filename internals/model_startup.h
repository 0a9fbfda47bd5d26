/* Start-up of the model layer: binds its steps of the start-up sequence by name, and hands the
 * kernel's scheduler the system timer and the MIDI system. Call it before nox_startup (the
 * application and the model-layer test programs do). C-compatible. */
#ifndef NOX_INTERNALS_MODEL_STARTUP_H
#define NOX_INTERNALS_MODEL_STARTUP_H

#include "core/kernel/kernel_types.h"

NOX_EXTERN_C_BEGIN

void nox_startup_register_model(void);

NOX_EXTERN_C_END

#endif
