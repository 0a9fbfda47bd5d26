// The posting side of the console pre-queue, used by object_poststring only.
#ifndef NOX_SHELL_CONSOLE_PREQUEUE_INTERNAL_H
#define NOX_SHELL_CONSOLE_PREQUEUE_INTERNAL_H

#include "core/kernel/kernel_types.h"

// Hands one line to the attached console, or appends it to the pre-queue when none is attached.
void console_prequeue_post(t_object *x, long kind, long flags, const char *text);

#endif
