/* Code libraries loaded at run time (the audio interface bundle and similar): a thin layer over
 * the dynamic loader, so the rest of the system never includes <dlfcn.h>. Any thread.
 * C-compatible. */
#ifndef NOX_SYSTEM_SYSLIBRARY_H
#define NOX_SYSTEM_SYSLIBRARY_H

#include "core/kernel/kernel_types.h"

NOX_EXTERN_C_BEGIN

typedef struct _syslibrary t_syslibrary;

/* Loads the shared library at an absolute path (its symbols kept local). Null when it cannot
 * be loaded; the loader's reason then goes to the system log. */
t_syslibrary *syslibrary_load(const char *path);
/* The address of an exported function or variable, or null. */
void *syslibrary_symbol(t_syslibrary *lib, const char *name);
/* Releases the library (null is ignored). */
void syslibrary_unload(t_syslibrary *lib);

/* The system's name and version from uname: release numbers (missing ones 0) and machine name
 * (up to size - 1 characters). Answers 0, or -1 when uname fails. */
long syslibrary_osversion(int *major, int *minor, int *patch, char *machine, long size);

NOX_EXTERN_C_END

#endif
