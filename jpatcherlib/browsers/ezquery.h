/* The query object of the file database ("ezquery", name space "box"), which the object box makes
 * by name for its completion lists.
 *
 * "sqlstring" (format, values...) runs db_query with the format and its values given as separate
 * atoms (symbols; at most EZQUERY_MAXVALUES; the format's only conversions are "%s" and "%%"), so every quoted "%s" is bound, never spliced. It
 * answers, through the typed call's result atom, a new atomarray of rows (each an atomarray of the
 * row's fields as symbols, a missing field as the empty symbol) that the caller frees with
 * object_free (the rows go with it), or nothing when the database is unavailable or the statement fails.
 * So the result answers "getsize" and "getatoms", and each row "getindex" 0 and 1.
 *
 * Main thread only. C-compatible. */
#ifndef NOX_BROWSERS_EZQUERY_H
#define NOX_BROWSERS_EZQUERY_H

#include "core/kernel/kernel_types.h"

NOX_EXTERN_C_BEGIN

#define EZQUERY_MAXVALUES 8

void ezquery_initclass(void);

NOX_EXTERN_C_END

#endif
