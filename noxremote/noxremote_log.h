/* The remote-control code's diagnostic log: lines written to the system log (cpost) only while
 * its switch is on, each with the time of day in front. Any thread. C-compatible. */
#ifndef NOX_NOXREMOTE_LOG_H
#define NOX_NOXREMOTE_LOG_H

#include "core/kernel/kernel_types.h"
#include "core/shell/post.h"

NOX_EXTERN_C_BEGIN

/* Formats the line into 2,048 bytes and writes it, when the switch is on, as
 * "NOX (<seconds>.<microseconds>): " followed by two blanks per indent level and the line. */
void noxremote_cpost(long indent, const char *fmt, ...) NOX_PRINTF_FORMAT(2, 3);

/* The switch (off at start); the global receiver's "debugipc" sets it. */
void noxremote_setdebug(long on);
long noxremote_getdebug(void);

/* Reports a connection refused or closed for the security rules or the limits (no session
 * token, another user, too many connections, a header too long, a peer too slow) through the
 * console's error line, whatever the switch. A flood must not flood the console: at most one
 * line every 5 seconds is posted, telling how many refusals were not reported since. */
void noxremote_refusal(const char *fmt, ...) NOX_PRINTF_FORMAT(1, 2);

NOX_EXTERN_C_END

#endif
