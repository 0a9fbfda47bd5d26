/* The dependencies window and the resolve-conflicts window: a record per owner patcher (classes
 * "dependencies" and "resolveconflicts", nobox) kept in the owner's object store, a locked window
 * patcher holding one viewer box ("dpviewer", "rcviewer") whose data view asks it for cells by
 * message, and the window preferences stored in the owner when the window closes. Main thread.
 * C-compatible. */
#ifndef NOX_PROJECTS_DEPENDENCIES_WINDOW_H
#define NOX_PROJECTS_DEPENDENCIES_WINDOW_H

#include "core/kernel/kernel_types.h"

NOX_EXTERN_C_BEGIN

/* Registers the classes (once). */
void dependencies_initclass(void);
/* Shows the owner's window (made on first use, else brought forward) and updates it. */
void dependencies_show(t_object *patcher);
void resolveconflicts_show(t_object *patcher);

/* The pop-up menu a double-click on a "sources" cell with several sources shows at the mouse (set
 * by the interface layer): the texts of items 1 … count in the named font (empty: the system
 * font) and size; answers the chosen item or 0. Without one such a double-click does nothing. */
typedef long (*t_dependencies_sourcemenu)(long count, const char **texts, const char *fontname, double fontsize);
void dependencies_setsourcemenu(t_dependencies_sourcemenu fn);

/* The open record of an owner (null without one), its window patcher, viewer box and row count. */
t_object *dependencies_get(t_object *patcher);
t_object *resolveconflicts_get(t_object *patcher);
t_object *dependencieswindow_patcher(t_object *record);
t_object *dependencieswindow_viewer(t_object *record);
long dependencieswindow_numrows(t_object *record);
/* The dependency of a dependencies window's row (from 1), or null. */
struct _dependency *dependencies_rowdependency(t_object *record, long row);
/* The rectangle (x, y, width, height) and flags (show objects, show folder contents) the next
 * window of the owner opens with. */
void dependencies_getprefs(t_object *patcher, double *rect, long *showobjects, long *showfoldercontents);
void resolveconflicts_getprefs(t_object *patcher, double *rect);

NOX_EXTERN_C_END

#endif
