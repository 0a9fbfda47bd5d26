/* The "workspace" object (class "workspace" in "nobox"): file-manager services asked by name.
 * "revealinfinder" (path id, name) opens the folder that holds the file in the desktop's file
 * manager (`xdg-open`, the folder as its one argument). C-compatible. */
#ifndef NOX_FILES_WORKSPACE_H
#define NOX_FILES_WORKSPACE_H

#include "core/kernel/kernel_types.h"

NOX_EXTERN_C_BEGIN

/* Registers the class (once; later calls do nothing). */
void workspace_initclass(void);
/* Opens the folder path in the file manager: the opener's process id, or 0 when the folder has no
 * name on disk or the opener cannot be started. The file name only selects nothing: the desktop's
 * opener shows folders, not a file inside them. */
long workspace_revealinfinder(short path, const char *name);

NOX_EXTERN_C_END

#endif
