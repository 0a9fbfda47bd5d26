/* The console's model: every posted line, from any thread, goes into a ring of 10,000 entries
 * under a mutex and becomes a row on the main thread, at most one immediate refresh per 200 ms of
 * scheduler time (a delayed one catches the rest). Rows are kept by the viewer ("noxviewer"),
 * which hands them in batches of 128 to its data view when one exists (made by class name,
 * "jdataview"); without one it keeps its rows all the same.
 *
 * The console object (class "jnoxwindow", "nobox") is made on first use and takes over the
 * pre-queue. Its window (the patcher and its box) belongs to the interface layer.
 *
 * Also here: revealing, flashing and inspecting an object in its patcher. C-compatible. */
#ifndef NOX_SHELL_CONSOLE_H
#define NOX_SHELL_CONSOLE_H

#include "core/kernel/kernel_types.h"

NOX_EXTERN_C_BEGIN

/* Ring size, and the most entries one refresh takes. */
#define CONSOLE_RINGSIZE 10000
/* Least time between two immediate refreshes (ms of scheduler time). */
#define CONSOLE_REFRESH_MS 200.0
/* Rows handed to the data view at once. */
#define CONSOLE_BATCH 128

/* One shown row (class "postrow", "nobox"). The posting object is forgotten when it is freed. */
typedef struct _postrow {
    t_object ob;
    t_object *object;
    t_symbol *name;
    char *text;
    long kind;
    long order;
} t_postrow;

void jnoxwindow_initclass(void);
/* The console, made on first use. */
t_object *jnoxwindow_getinstance(void);
/* The console when it exists (never makes it). */
t_object *jnoxwindow_get(void);
/* Frees the console (writing its column widths when it has any); later lines wait in the
 * pre-queue again. */
void jnoxwindow_shutdown(void);
/* Runs one refresh now (what the refresh queue element runs). */
void jnoxwindow_drain(void);

/* The viewer's rows, in order of arrival, and its selection (row indexes into that list). */
t_object *jnoxwindow_viewer(void);
long noxviewer_rowcount(t_object *viewer);
t_postrow *noxviewer_getrow(t_object *viewer, long index);
void noxviewer_select(t_object *viewer, long first, long count);
void noxviewer_selectall(t_object *viewer);
long noxviewer_selectedcount(t_object *viewer);
/* The colour of a row (kind and whether it is at an odd position): four components. */
void noxviewer_rowcolor(t_object *viewer, t_postrow *row, long odd, double *rgba);

/* Called with each new row's kind, shown name and text (the command-line driver prints them).
 * Null removes it. Main thread. */
typedef void (*t_console_rowhook)(long kind, t_symbol *name, const char *text);
void jnoxwindow_setrowhook(t_console_rowhook fn);

/* The rows the commands act on, from the interface layer: given the viewer's data view, answers
 * the number of rows selected where the user works (the active window's view of the console),
 * with a new array of them (sysmem_freeptr) in *rows; -1 when no view shows the data view, and
 * the commands then act on the selection set by noxviewer_select. Main thread. */
typedef long (*t_console_selectionfn)(t_object *dataview, void ***rows);
/* Selects every row where the user works; -1 when no view shows the data view. */
typedef long (*t_console_selectallfn)(t_object *dataview);
void jnoxwindow_setselectionhook(t_console_selectionfn fn, t_console_selectallfn selectall);

/* The console's window patcher (listened to: forgotten when it is freed), or null. */
void jnoxwindow_setpatcher(t_object *patcher);
t_object *jnoxwindow_getpatcher(void);
/* The saved column widths (a dictionary the console owns, or null) and the file they live in:
 * read when the console is made, written by jnoxwindow_shutdown. Setting replaces (and frees)
 * the one held. */
#define CONSOLE_STATEFILE "noxwindow.noxpref"
t_object *jnoxwindow_getstate(void);
void jnoxwindow_setstate(t_object *dictionary);
/* The console's font (default "Arial", 12). */
t_symbol *jnoxwindow_fontname(void);
double jnoxwindow_fontsize(void);
/* Name when not null, size when greater than 0. */
void jnoxwindow_setfont(t_symbol *name, double size);

/* ---- revealing objects -------------------------------------------------------------------------- */

/* The patcher view that shows the object (with open: opened when needed), or null. */
t_object *object_reveal(t_object *x, long open);
void object_show(long count, t_object **objects, void *data);
void object_show_ifvisible(long count, t_object **objects, void *data);
/* Sends "tinge" with the objects (at most 256), data, 1 and 1 to the view; its answer. */
void *object_tinge(t_object *view, long count, t_object **objects, void *data);
void object_inspect(long count, t_object **objects);
/* Sets both to 0. */
void post_getpos(short *x, short *y);

NOX_EXTERN_C_END

#endif
