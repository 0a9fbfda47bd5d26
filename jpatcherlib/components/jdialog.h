/* The dialog service: modal questions kernel code asks the user (a line of text, a name and a
 * password, a file to open, a name to save under, a folder, a box's text in an editor window).
 * Each blocks until the dialog closes and answers through out arguments. Every question goes
 * through the responder seam of system/sysalert.h: tests and the command-line driver answer from
 * the scripted queue, the application shows the toolkit dialogs (jdialog_install).
 *
 * Main thread. C-compatible. */
#ifndef NOX_JPATCHERLIB_COMPONENTS_JDIALOG_H
#define NOX_JPATCHERLIB_COMPONENTS_JDIALOG_H

#include "core/kernel/kernel_types.h"

NOX_EXTERN_C_BEGIN

/* The size of each buffer handed to jdialog_getnameandpassword, the terminator included. */
#define JDIALOG_NAMEANDPASSWORD_SIZE 256

/* One line of text: 1 when confirmed with *out a new block (sysmem_freeptr), else 0 and *out
 * untouched. The third argument is ignored. */
long jdialog_showtext(const char *prompt, const char *text, long unused, char **out);

/* The name-and-password dialog, its fields starting with the buffers' texts (null: empty). 1 when
 * "Connect" ended it, else 0. On 1 each buffer given (of JDIALOG_NAMEANDPASSWORD_SIZE bytes) gets
 * its field's text as UTF-8, cut at a whole character to fit; a field never changed gives an empty
 * text. A null buffer is never written. */
long jdialog_getnameandpassword(char *name, char *password);

/* The open panel: 0 when a file was chosen (its name into name, its folder into path, its type
 * into type), non-zero when cancelled. unused is ignored; prompt may be null. */
short jdialog_getfile(char *name, short *path, uint32_t *type, const uint32_t *typelist, short ntypes,
                      short startpath, const char *unused, const char *prompt);
/* The save panel (no title): 0 when a location was chosen, non-zero when cancelled; type keeps
 * its value when the panel reports no format. */
short jdialog_savefile(char *name, short *path, uint32_t *type, const uint32_t *typelist, short ntypes,
                       short startpath, const char *defaultname, const char *prompt, const char *message,
                       char flag);
/* The open panel in folder mode: 0 with the folder's own path id, non-zero when cancelled. */
short jdialog_choosefolder(short *path, short startpath);

/* Edits text in a modal editor window placed at the box's view in the patcher view (null: the
 * first view of the box's patcher). Bit 0 of flags: Return ends the editing (else it starts a new
 * line). 0 when confirmed, with *out a new block (sysmem_freeptr) when out is given; -1 when
 * cancelled (*out untouched) or when no view or no box view is there (nothing shown). */
long jdialog_boxeditorwindow(t_object *box, t_object *view, const char *label, const char *text, long flags,
                             char **out);

/* Makes the toolkit's dialogs answer the fields and multi-line text questions from now on. */
void jdialog_install(void);

NOX_EXTERN_C_END

#endif
