/* The database interface: a thin procedural road to the SQL database object ("sqlite", see
 * core/files/sqlitedb.h), its results and views, for the file database, the browsers and external
 * objects. Each function sends one message to the database, result or view object and answers
 * what it answers.
 *
 * Values are never written into SQL text: db_query and db_query_silent turn their printf-style
 * format into a prepared statement (core/files/db_statement.h). A quoted literal holding
 * conversions becomes one bound text; a numeric conversion outside quotes binds a number; "%s"
 * outside quotes is accepted only for a plain name or number, else the statement is refused (-1,
 * a line in the system log). A statement longer than 4,095 characters with its values in place
 * is not sent: "DB: Query Overrun!" goes to the system log and the answer is -1.
 *
 * Date strings read "%4u-%02u-%02u %02u:%02u:%02u"; seconds count as the kernel's dates do.
 *
 * C-compatible. */
#ifndef NOX_FILES_DB_H
#define NOX_FILES_DB_H

#include "core/kernel/kernel_types.h"

NOX_EXTERN_C_BEGIN

typedef t_object t_database;
typedef t_object t_db_result;
typedef t_object t_db_view;

/* Longest statement sent, in characters (a 4,096-byte buffer with its terminator). */
#define DB_QUERY_MAXLENGTH 4095

t_noxerr db_open(t_symbol *dbname, const char *fullpath, t_database **db);
t_noxerr db_close(t_database **db);

t_noxerr db_query(t_database *db, t_db_result **dbresult, const char *sql, ...);
t_noxerr db_query_silent(t_database *db, t_db_result **dbresult, const char *sql, ...);
t_noxerr db_query_getlastinsertid(t_database *db, long *id);
t_noxerr db_query_table_new(t_database *db, const char *tablename);
t_noxerr db_query_table_addcolumn(t_database *db, const char *tablename, const char *columnname,
                                  const char *columntype, const char *flags);

t_noxerr db_transaction_start(t_database *db);
t_noxerr db_transaction_end(t_database *db);
t_noxerr db_transaction_flush(t_database *db);

t_noxerr db_view_create(t_database *db, const char *sql, t_db_view **dbview);
t_noxerr db_view_remove(t_database *db, t_db_view **dbview);
t_noxerr db_view_getresult(t_db_view *dbview, t_db_result **result);
t_noxerr db_view_setquery(t_db_view *dbview, char *newquery);

char **db_result_nextrecord(t_db_result *result);
t_noxerr db_result_reset(t_db_result *result);
t_noxerr db_result_clear(t_db_result *result);
long db_result_numrecords(t_db_result *result);
long db_result_numfields(t_db_result *result);
char *db_result_fieldname(t_db_result *result, long fieldindex);
char *db_result_string(t_db_result *result, long recordindex, long fieldindex);
long db_result_long(t_db_result *result, long recordindex, long fieldindex);
float db_result_float(t_db_result *result, long recordindex, long fieldindex);
t_ptr_uint db_result_datetimeinseconds(t_db_result *result, long recordindex, long fieldindex);

/* Writes the date string of the seconds into the buffer (at least 20 bytes); answers the
 * characters written. */
long db_util_datetostring(const t_ptr_uint datetime_seconds, char *string);
/* Reads a date string; stores and answers the seconds (0 for a text that is not a date). */
t_ptr_uint db_util_stringtodate(const char *string, t_ptr_uint *date);

NOX_EXTERN_C_END

#endif
