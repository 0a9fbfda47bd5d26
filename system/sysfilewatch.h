/* System file notifications on Linux: one inotify instance and one reader thread for the process,
 * one watch per watched folder (shared by every subscription of that folder).
 *
 * A subscription calls its function on the reader thread with message 1 (the directory-modified
 * notice) whenever an entry of the folder is created, deleted, moved, written or has its
 * attributes changed, and when the folder itself is deleted or moved. The function must return at
 * once (the file watcher only reschedules a clock). Once sysfilewatch_unsubscribe returns, the
 * function is not running and is never called again for that subscription.
 *
 * Any thread. C-compatible. */
#ifndef NOX_SYSTEM_SYSFILEWATCH_H
#define NOX_SYSTEM_SYSFILEWATCH_H

#include "core/kernel/kernel_types.h"

NOX_EXTERN_C_BEGIN

/* The message of a change inside a watched folder. */
#define SYSFILEWATCH_DIRECTORY_MODIFIED 1

typedef void (*t_sysfilewatch_fn)(long message, void *data);
typedef struct _sysfilewatch t_sysfilewatch;

/* Subscribes to the changes of a folder (a POSIX path). Null on failure, with the error (errno)
 * in *err when given. */
t_sysfilewatch *sysfilewatch_subscribe(const char *posixfolder, t_sysfilewatch_fn fn, void *data, long *err);
/* Ends a subscription (null does nothing). */
void sysfilewatch_unsubscribe(t_sysfilewatch *w);
/* The number of folders watched (for tests). */
long sysfilewatch_count(void);

NOX_EXTERN_C_END

#endif
