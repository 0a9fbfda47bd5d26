/* opened: reports documents the application was asked to open but could not open itself (a file
 * of a type it does not handle, or a patcher file that failed to load). Each object may filter by
 * four-character file type ("----" for any) and may load a named patcher when such a document
 * arrives. An old-style class, set up on its first instance, made through the creator entry
 * "opened" (two optional symbols: the type and the patcher to load).
 *
 * C-compatible. */
#ifndef NOX_INTERNALS_OPENED_H
#define NOX_INTERNALS_OPENED_H

#include <stdint.h>

#include "core/kernel/kernel_types.h"

NOX_EXTERN_C_BEGIN

/* The creator entry's constructor: type filter and patcher to load, each the empty symbol when
 * absent. */
void *opened_new(t_symbol *type, t_symbol *patcher);

/* Hands a document to every opened object whose filter matches its type: each records it, loads
 * its patcher if it names one, and reports on the main thread. 1 when at least one took it. */
long opened_load(const char *name, short path, uint32_t type);

/* Installs opened_load as the loader's hook for documents it does not open (core/files/loader.h). */
void opened_sethook(void);

NOX_EXTERN_C_END

#endif
