/* The X display before the toolkit opens it.
 *
 * The toolkit looks up some window-manager atoms (WM_PROTOCOLS, WM_DELETE_WINDOW, _NET_WM_STATE,
 * ...) only if they already exist, and then sets window properties with them. On an X server
 * without a window manager (a bare Xvfb, as tests and headless machines run) nobody has made
 * them, the lookup gives atom 0 and the first window ends the process with "BadAtom
 * (X_ChangeProperty)". `sysdisplay_prepare` makes those atoms exist and keeps its own connection
 * open for the life of the process (an X server without clients resets and forgets its atoms).
 *
 * Call it before the toolkit's first use of the display. Answers 1 when the display was reached
 * (or was prepared before), 0 when there is no display or no X library. Any thread; once. */
#ifndef NOX_SYSTEM_SYSDISPLAY_H
#define NOX_SYSTEM_SYSDISPLAY_H

#include "core/kernel/kernel_types.h"

NOX_EXTERN_C_BEGIN

long sysdisplay_prepare(void);
/* 1 once sysdisplay_prepare has reached the display, else 0: programs that never prepared it
 * (tests without windows) must not put windows on it. */
long sysdisplay_isprepared(void);

NOX_EXTERN_C_END

#endif
