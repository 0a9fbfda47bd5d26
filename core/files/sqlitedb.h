/* The SQL database object over SQLite: the classes "sqlite" (one named database), "sqlite_result"
 * (the records of one query, fields as text) and "sqlite_view" (a query whose current result can
 * be taken), all in the "nobox" name space.
 *
 * Every object made with one "@db" name shares one connection; each use of the connection holds
 * its lock, so statements from several threads never interleave. Messages:
 *   sqlite         execstring (text, &result) -> long; getlastinsertid -> long;
 *                  starttransaction, endtransaction, flush, create_backup -> long;
 *                  createview (symbol) -> view; removeview (view);
 *                  attributes log, rambased, filename, db, changenotification.
 *   sqlite_result  numrecords, nextrecord -> char ** (null after the last), numfields,
 *                  fieldnamebyindex (index) -> char *, valuebyindex (record, field) -> char *,
 *                  reset, clear, export (file name symbol), import (file name symbol).
 *   sqlite_view    getresult (&result) -> long; attribute query.
 * A result handed back through a result variable belongs to the caller, who frees what the
 * variable holds at the end; a later call given the same variable reuses the result in it.
 *
 * C-compatible. */
#ifndef NOX_FILES_SQLITEDB_H
#define NOX_FILES_SQLITEDB_H

#include "core/kernel/kernel_types.h"

NOX_EXTERN_C_BEGIN

/* Registers the three classes in "nobox" (once). */
void sqlite_initclass(void);

NOX_EXTERN_C_END

#ifdef __cplusplus
#include <string>

/* A file name as the system opens it: the name conformed to a slash path from the root ("Root:/a"
 * and "/a" both give "/a"); the name unchanged when it cannot be conformed. */
std::string sqlite_systemfilename(const char *name);
#endif

#endif
