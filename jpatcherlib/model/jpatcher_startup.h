/* The patcher library's start-up: one call, jpatcher_api_init, made once by the kernel start-up
 * (between "boxcolor_init" and "preferences_startup"), runs the library's table of 60 steps in a
 * fixed order: its global symbols, the patcher class, the classes of the layers above the model
 * (views, graphics, components, browsers) and the ".json" file format.
 *
 * The table (names and order) lives here, in the model. Each layer binds its functions into it by
 * name before the start-up runs (the model in jpatcher_api_register_model, the interface layer in
 * its own registration); a step with no function is skipped and not logged. C-compatible. */
#ifndef NOX_MODEL_JPATCHER_STARTUP_H
#define NOX_MODEL_JPATCHER_STARTUP_H

#include "core/kernel/kernel_types.h"

NOX_EXTERN_C_BEGIN

typedef void (*t_jpatcher_stepfn)(void);

/* Runs the table once per process: for each step with a function, writes "startup call: %s\n"
 * with its name to the system log, then calls it. Later calls do nothing. */
void jpatcher_api_init(void);

/* Binds fn to the step of that name (null unbinds). Answers 0, or -1 for a name the table does
 * not have. Main thread, before the start-up runs. */
t_noxerr jpatcher_api_bind(const char *name, t_jpatcher_stepfn fn);
/* The function bound to the step of that name, or null. */
t_jpatcher_stepfn jpatcher_api_binding(const char *name);
/* The name of step index (0 to 59), or null past the last. */
const char *jpatcher_api_stepname(long index);

/* Binds the model layer's own steps (the symbols, the patcher class, the console's classes, the
 * file format); the model's start-up registration calls it. */
void jpatcher_api_register_model(void);

/* Runs the steps without the once-only flag (for tests that bind their own functions). */
void jpatcher_api_runsteps(void);

NOX_EXTERN_C_END

#endif
