/* The File Preferences window: the search-path slots as rows of a data view (slot number, name,
 * folder, subfolders flag), with the commands "addpath", "removepath", "listpaths" and
 * "revealinfinder" from its toolbar. A window object ("filepreferences", "nobox") without an
 * owner edits the path module's global slot table; with an owner it edits that object's search
 * paths through the "pathslot_..." messages the owner answers. The window is a locked patcher
 * holding one "fpviewer" box whose data view shows the slots. Main thread. */
#ifndef NOX_APPSHELL_FILEPREFERENCES_H
#define NOX_APPSHELL_FILEPREFERENCES_H

#include "core/kernel/kernel_types.h"

NOX_EXTERN_C_BEGIN

/* Registers "fpviewer" (box) and "filepreferences" (nobox) and makes filepreferences_update the
 * path module's refresh hook. Once. */
void filepreferences_initclass(void);
/* A window object for the owner (null: the global slot table); its window is not made yet. */
t_object *filepreferences_new(t_object *owner);
/* Makes the classes and the global window object when needed and shows its window. */
void filepreferences_show(void);
/* Shows the window object's window, making its patcher when it has none, and refreshes the rows. */
void filepreferences_doshow(t_object *x);
/* Refreshes the global window's rows when that window exists. */
void filepreferences_update(void);
/* Frees the global window object. */
void filepreferences_shutdown(void);
/* The global window object, or null. */
t_object *filepreferences_getglobal(void);
/* The window object's patcher and viewer box (null while its window does not exist). */
t_object *filepreferences_getpatcher(t_object *x);
t_object *filepreferences_getviewer(t_object *x);

NOX_EXTERN_C_END

#endif
