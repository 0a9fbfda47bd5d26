/* key and keyup: report every key pressed (key) or released (keyup) in a patcher window to all
 * instances at once. Each class owns four shared outlets (core/shell/keyevent.h), made with its
 * first instance and kept to the end of the process; every instance's outlets are connected to
 * them, the newest instance first. No inlet, no arguments.
 *
 * C-compatible. */
#ifndef NOX_INTERNALS_KEY_H
#define NOX_INTERNALS_KEY_H

#include "core/kernel/kernel_types.h"

NOX_EXTERN_C_BEGIN

/* Register "key" and "keyup" in "box", once each; later calls do nothing. */
void key_initclass(void);
void keyup_initclass(void);

NOX_EXTERN_C_END

#endif
