/* Event state, the parts for tests and benchmarks. C-compatible. */
#ifndef NOX_SYSTEM_EVENT_STATE_INTERNAL_H
#define NOX_SYSTEM_EVENT_STATE_INTERNAL_H

#include "core/kernel/kernel_types.h"

NOX_EXTERN_C_BEGIN

/* CmdPeriodDown asks the hooks at most once per this many milliseconds and answers the last
 * answer in between. */
#define EVENTSTATE_CMDPERIOD_INTERVAL_MS 50

/* Sets that interval; 0 or less asks on every call (tests that change the keys between calls).
 * Installing a key or foreground hook, or setting the interval, forgets the kept answer. */
void eventstate_setcmdperiodinterval(long ms);

/* Command-period asked now, through the hooks, whatever the interval. */
short eventstate_cmdperiod_ask(void);

NOX_EXTERN_C_END

#endif
