/* Support information and developer diagnostics of `nox`.
 *
 * The support information is one dictionary, made once and bound to "#nox:supportinfo"; each
 * "copysupportinfotoclipboard" refreshes its live values and hands it to a "clipboard" object.
 * The diagnostics are small probes that post to the console, the debugger break (which traps only
 * with a debugger attached), the kernel's debug flag and an allocator benchmark that writes to
 * the system log. C-compatible. */
#ifndef NOX_SHELL_NOX_SUPPORT_H
#define NOX_SHELL_NOX_SUPPORT_H

#include "core/kernel/kernel_types.h"

NOX_EXTERN_C_BEGIN

struct _noxclass;
struct _dictionary;

/* The support dictionary (null before nox_initsupportinfo, or when it could not be made). */
struct _dictionary *nox_supportinfo(void);

/* One benchmark run on the calling thread, written to the system log. */
void nox_membench_run(void);
/* 1 while the benchmark's scheduler clock waits to fire. */
long nox_membench_pending(void);
/* Tests under the sanitizers only: the steps of each benchmark pass (0 restores the 10,240 the
   benchmark takes), since the sanitizers' allocators make its large blocks slow to take and give. */
void nox_membench_setsteps(long steps);

/* Binds the diagnostics (among the undocumented messages). */
void nox_bind_support(struct _noxclass *c);
/* Binds "copysupportinfotoclipboard", bound last without the undocumented property. */
void nox_bind_support_last(struct _noxclass *c);

NOX_EXTERN_C_END

#endif
