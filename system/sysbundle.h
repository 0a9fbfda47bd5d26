/* Object bundles on Linux: a bundle folder ("name.kzo") and the shared object inside it that holds
 * the code. The bundle record is made when both exist; its executable is loaded with the dynamic
 * loader (immediate binding, symbols kept local) and its functions are found by name. Loaded
 * executables stay open until the process ends. Main thread. C-compatible. */
#ifndef NOX_SYSTEM_SYSBUNDLE_H
#define NOX_SYSTEM_SYSBUNDLE_H

#include "core/kernel/kernel_types.h"

NOX_EXTERN_C_BEGIN

typedef struct _sysbundle t_sysbundle;

/* A bundle record for the folder at an absolute path whose executable is the file at an absolute
 * path; null when the folder or the executable file does not exist. Nothing is loaded yet. */
t_sysbundle *sysbundle_new(const char *folder, const char *executable);
/* Loads the executable: 0, or -1 with the dynamic loader's reason (up to size - 1 bytes, one
 * line) in why. Loading twice does nothing more. */
t_noxerr sysbundle_loadexecutable(t_sysbundle *b, char *why, long size);
/* 1 once the executable is loaded. */
long sysbundle_isloaded(const t_sysbundle *b);
/* The address of a function the executable exports, or null (also before it is loaded). */
void *sysbundle_function(t_sysbundle *b, const char *name);
/* The folder and the executable, as given. */
const char *sysbundle_folder(const t_sysbundle *b);
const char *sysbundle_executable(const t_sysbundle *b);
/* Frees the record; a loaded executable is closed. (The class loader keeps loaded bundles for
 * the life of the process and releases only those that failed.) */
void sysbundle_release(t_sysbundle *b);

NOX_EXTERN_C_END

#endif
