/* The application's side of the patcher windows: the window class's start-up step, every window shows the main menu model as its
 * menu bar and takes its key mappings, a patcher that shows itself opens a window view, and
 * closing the last window by its close button runs the quit path (with no menu bar outside
 * windows, an application without windows could not be quit otherwise). Main thread. */
#ifndef NOX_APPSHELL_NOXWINDOWS_H
#define NOX_APPSHELL_NOXWINDOWS_H

void noxwindows_install(void);

#endif
