// Start-up table access for the shell's own tests: the bound functions, and a reset that lets a
// test run the sequences again with recorders bound.
#ifndef NOX_SHELL_STARTUP_INTERNAL_H
#define NOX_SHELL_STARTUP_INTERNAL_H

#include "core/shell/startup.h"

// The function bound to a start-up or shut-down step (null when none or no such step).
t_startup_fn nox_startup_binding(const char *name);
t_startup_fn nox_shutdown_binding(const char *name);
t_startup_languagefn nox_startup_languagebinding();
// Shut-down step names in order (null after the last).
const char *nox_shutdown_stepname(long index);
// Sets whether start-up counts as run (0 or 1) and forgets that shut-down ran.
void nox_startup_testreset(long started);

#endif
