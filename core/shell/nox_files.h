/* The file, path and file-database messages of `nox`, and its device-file and signed-text
 * messages.
 *
 * Opening by name: "openfile" binds a name to the patcher it loads; "openfilefront" keeps the
 * patcher in the open-by-name table instead (a name opened there once is brought to the front
 * the next time). `nox` listens to every patcher it opened this way and forgets it when the
 * patcher is freed, so no name and no table entry ever points at a freed patcher.
 *
 * The handlers of the file layer (search paths, formats, kinds, dialogs, the file database) are
 * bound here as they are; this module adds only what the receiver itself owns: the open-by-name
 * table, the flags of the file services and the two URL conversions.
 *
 * Services of higher layers are reached through hooks set at start-up: the recent-files lists
 * (model layer) and the image export of a patcher view (interface layer). Without a hook the
 * message does what it does with an empty list, or posts that there is no view.
 *
 * Main thread for the messages that open, show or close patchers; the tables are guarded by a
 * lock of this module, never held while a patcher is called. C-compatible. */
#ifndef NOX_SHELL_NOX_FILES_H
#define NOX_SHELL_NOX_FILES_H

#include "core/kernel/kernel_types.h"

NOX_EXTERN_C_BEGIN

struct _noxclass;
struct _nox;

/* ---- the message groups ------------------------------------------------------------------------ */

/* File, path and file-database messages, in binding order. */
void nox_bind_files(struct _noxclass *c);
/* "makeakzd", "dictionarytosignedtext", "signedtexttodictionary". */
void nox_bind_devicefiles(struct _noxclass *c);

/* ---- functions not bound to messages ----------------------------------------------------------- */

/* Saves the patcher bound to name: with a path text, into that file (split into folder and file
 * name); without (null or empty), into the file the patcher came from (its "filepath"). Posts
 * "savefile: no patcher associated with %s" when no patcher is bound to the name. */
void nox_savefileas(struct _nox *x, t_symbol *name, t_symbol *path);
void nox_savefile(struct _nox *x, t_symbol *name);

/* The text conversions for web addresses. size is the destination's size in bytes, terminator
 * included. Both answer 0, or -1 (with an empty destination when size > 0) when a text is
 * missing, size < 1 or the result would not fit.
 * nox_urlencode: every byte below 33, from 127 up, and each of # % ( ) < > [ \ ] ^ { | } ~
 * becomes "%" and two upper-case hexadecimal digits.
 * nox_localpath2url: "file:///" followed by a native absolute path (its leading "/" dropped)
 * encoded the same way, except that "/" separators stay; a ":" inside a name is encoded (%3A). */
long nox_urlencode(const char *source, char *destination, long size);
long nox_localpath2url(const char *source, char *destination, long size);

/* Replies "int" with the file-database flag to the object bound to reply. */
void nox_getenabledatabase(struct _nox *x, t_symbol *reply);

/* ---- hooks of higher layers ---------------------------------------------------------------------- */

/* The recent-files lists: the full paths as symbol atoms in a new array (sysmem_freeptr), count 0
 * and null when empty. */
typedef void (*t_nox_recentlist_fn)(long *count, t_atom **atoms);
void nox_setrecentlisthooks(t_nox_recentlist_fn files, t_nox_recentlist_fn projects);

/* The image export of a patcher view: the view, a file name (null: a save dialog asks), dots per
 * inch (0: the preference applies) and the area (all zeros: the span of all boxes). */
typedef void (*t_nox_exportimage_fn)(t_object *view, t_symbol *file, long dpi, double x, double y, double width,
                                     double height);
void nox_setexportimagehook(t_nox_exportimage_fn fn);

/* ---- state, for readers and tests --------------------------------------------------------------- */

/* The flags of the file services that only this module keeps. */
long nox_lowprioritycollectives(void);
long nox_userprefcfminstall(void);
/* The patcher kept under name in the open-by-name table, or null. */
t_object *nox_openfront_lookup(t_symbol *name);

NOX_EXTERN_C_END

#endif
