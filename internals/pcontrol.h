/* pcontrol acts on the subpatchers connected to its outlet (`open`, `close`, `enable`) and loads
 * patcher files by name (`load`, `shroud`, `loadunique`). Every message is queued and runs on the
 * main thread. `enable` n [m] sends the connected subpatchers `setrock` with the count 2 and an
 * array of two integer atoms, n and m.
 *
 * C-compatible. */
#ifndef NOX_INTERNALS_PCONTROL_H
#define NOX_INTERNALS_PCONTROL_H

#include "core/kernel/kernel_types.h"

NOX_EXTERN_C_BEGIN

/* Registers "pcontrol", once. */
void pcontrol_initclass(void);

NOX_EXTERN_C_END

#endif
