/* What the toolkit does not offer of the X window system: the caps-lock indicator, minimising a
 * window when no window manager runs (a bare X server, as tests use), and the transient-for hint
 * that ties a child window to its parent.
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

/* The child window's transient-for hint (WM_TRANSIENT_FOR): set to the parent window, a window
 * manager keeps the child above its parent; without a window manager nothing shows of it. Window
 * ids are the server's, so windows of the toolkit's own connection are named as they are.
 * associate answers 1 when it set the hint; disassociate answers 1 when it removed a hint the
 * child had; transientfor answers the parent the hint names, 0 when there is none. */
long sysxwindow_associatewithparent(unsigned long child, unsigned long parent);
long sysxwindow_disassociatefromparent(unsigned long child);
unsigned long sysxwindow_transientfor(unsigned long child);

/* The screen position of the window's top-left corner, as the server has it (also for a window
 * inside another, where the toolkit knows only the place in the parent). Answers 1 when found. */
long sysxwindow_rootposition(unsigned long window, long *x, long *y);

NOX_EXTERN_C_END

#endif
