/* The groups of messages of `nox`: each binds its messages to the class, in the order that
 * nox_initclass calls them. */
#ifndef NOX_SHELL_NOX_GROUPS_H
#define NOX_SHELL_NOX_GROUPS_H

#include "core/kernel/kernel_types.h"

NOX_EXTERN_C_BEGIN

struct _noxclass;

/* The messages that are accepted and do nothing. */
void nox_bind_nothing(struct _noxclass *c);
/* "midi" and "midilist". */
void nox_bind_midi(struct _noxclass *c);

/* File, path and file-database messages; device files and signed text (core/shell/nox_files.h). */
void nox_bind_files(struct _noxclass *c);
void nox_bind_devicefiles(struct _noxclass *c);

/* "updatemenu" (core/shell/jmenu.cpp). */
void nox_bind_menus(struct _noxclass *c);

NOX_EXTERN_C_END

#endif
