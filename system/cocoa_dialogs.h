/* The open, choose-folder and save dialogs of the platform layer: they translate between the
 * kernel's description of files (a path id and a file name, four-character types registered with
 * suffixes) and full paths, wildcard patterns and the document types of system/cocoa_doctypes.h,
 * and ask the file responder of system/sysalert.h (the toolkit's dialog in the application, the
 * scripted one in tests). While a dialog shows, the edit-menu override and the menu-mode flag are
 * on, so the menu bar's editing commands reach the dialog's text field.
 *
 * Main thread. C-compatible. */
#ifndef NOX_SYSTEM_COCOA_DIALOGS_H
#define NOX_SYSTEM_COCOA_DIALOGS_H

#include "core/kernel/kernel_types.h"

NOX_EXTERN_C_BEGIN

/* 0 when a file (a folder, with the folder flag) was chosen: its name into filename (room for
 * MAX_FILENAME_CHARS), its folder into path, its registered type into type (when given). 1 when
 * cancelled: path gets the folder the dialog showed last. startpath 0: no start folder. */
short cocoa_utils_openfiledialog(const char *title, short startpath, char *filename, short *path, uint32_t *type,
                                 const uint32_t *types, long ntypes, long folder);
/* 0 when a location was chosen (the file need not exist): its name, folder and the chosen format's
 * type. -1 when cancelled. view: the window to ask over (unused here: no sheets). */
short cocoa_utils_savedialog(t_object *view, char *filename, short *path, uint32_t *type, const uint32_t *types,
                             long ntypes, short startpath, const char *startname);

NOX_EXTERN_C_END

#endif
