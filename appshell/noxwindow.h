/* The console's window: a locked patcher titled "Nox" holding one box ("noxviewerbox", "box")
 * that shows the viewer's data view, with the columns "order" ("#", hidden), "object" and
 * "message". The window's place, font name and size are preferences of `nox`; the data view's
 * column widths go to "noxwindow.noxpref" at shut-down. Main thread. */
#ifndef NOX_APPSHELL_NOXWINDOW_H
#define NOX_APPSHELL_NOXWINDOW_H

#include "core/kernel/kernel_types.h"

NOX_EXTERN_C_BEGIN

/* Registers "noxviewerbox", defines the window's preferences, binds `nox`'s "noxwindow" and
 * makes jnoxwindow_show the posting interface's way to show the console. Once. */
void noxwindow_initclass(void);
/* The shell's windows at start-up (the console's step): the console window, the about box and
 * the clue window. */
void shellwindows_initclass(void);
/* Makes the console when needed and shows its window (made at the saved rectangle). */
void jnoxwindow_show(void);
/* A further console view: a new console patcher and a view of it (container: the view's
 * container name, or null for a window of its own). */
t_object *jnoxwindow_makeview(t_symbol *container);
/* A view of the given patcher with the console as its owner, or null. */
t_object *jnoxwindow_makeviewforpatcher(t_object *patcher, t_symbol *container);
/* Sets up the console's data view (columns, font, the saved widths), as the first window showing
 * it does; nothing when it is already set up. */
void jnoxwindow_setupdataview(void);
/* The saved window rectangle (x, y, width, height). */
void jnoxwindow_getsavedrect(double *rect);

NOX_EXTERN_C_END

#endif
