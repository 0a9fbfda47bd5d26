/* The debugger break: stops in an attached debugger, and only there.
 *
 * On Linux a debugger is attached when the kernel reports a tracer for the process (the
 * "TracerPid:" line of /proc/self/status is not 0). Without one a trap signal would end the
 * process, so the break then does nothing. Any thread. C-compatible. */
#ifndef NOX_SYSTEM_SYSDEBUG_H
#define NOX_SYSTEM_SYSDEBUG_H

#include "core/kernel/kernel_types.h"

NOX_EXTERN_C_BEGIN

/* The process id of the tracer attached to this process, or 0 when there is none (or the status
 * cannot be read). */
long sysdebug_tracerpid(void);
/* The tracer id read from the text of a process status file; 0 when the line is missing or
 * unreadable. */
long sysdebug_parsetracerpid(const char *status);
/* Raises a trap when a debugger is attached and answers 1; otherwise does nothing and answers 0. */
long sysdebug_break(void);

NOX_EXTERN_C_END

#endif
