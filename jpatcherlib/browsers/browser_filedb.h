/* The browsers' one handle on the file database "__nox5db__", shared by the named queries, the
 * object information records and the completion query object. Opened on first need and kept.
 * Main thread only. */
#ifndef NOX_BROWSERS_BROWSER_FILEDB_H
#define NOX_BROWSERS_BROWSER_FILEDB_H

#include "core/kernel/kernel_types.h"

/* The handle, opened now when it is not yet open; null when the database cannot be opened (the
 * file database is not enabled, or its object cannot be made). */
t_object *browser_filedb(void);
/* Lets the handle go (tests: the next use opens it again). */
void browser_filedb_release_internal(void);

#endif
