/* What the toolkit does not offer of the X window system: the caps-lock indicator, and
 * minimising a window when no window manager runs (a bare X server, as tests use).
 *
 * The X library is loaded at run time, as the toolkit loads it; one connection of our own is
 * opened on first use and kept for the life of the process. Without a display every call answers
 * 0 and does nothing. Main thread. C-compatible. */
#ifndef NOX_SYSTEM_SYSXWINDOW_H
#define NOX_SYSTEM_SYSXWINDOW_H

#include "core/kernel/kernel_types.h"

NOX_EXTERN_C_BEGIN

/* 1 while the keyboard's caps-lock indicator is on, else 0. */
long sysxwindow_capslock(void);

/* 1 when a window manager runs on the display (it announces itself on the root window). */
long sysxwindow_haswindowmanager(void);

/* Minimises the X window the way a window manager would when none runs: marks it iconic in its
 * WM_STATE property and unmaps it. With a window manager it does nothing (the toolkit's request
 * goes to the manager). Answers 1 when it acted. */
long sysxwindow_iconify(unsigned long window);

NOX_EXTERN_C_END

#endif
