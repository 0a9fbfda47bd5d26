// The database interface: each function sends one message to a database, result or view object.
// db_query and db_query_silent build a prepared statement from their format (db_statement.cpp).
#include "core/files/db.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/files/db_statement.h"
#include "core/files/sqlitedb.h"
#include "core/kernel/atom.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/shell/post.h"
#include "system/systime.h"

namespace {

// Narrows the pointer-sized answer of object_method to a long, which is how these functions read
// the number or error code an object method answers.
long answer(void *r) { return static_cast<long>(reinterpret_cast<intptr_t>(r)); }

// Sends a finished statement, unless it breaks the length rule.
t_noxerr send_statement(t_database *db, t_db_result **result, const DbStatement &st, bool silent)
{
    // The length rule is checked on `text`, the statement with its values printed in place, not on
    // `sql` with its "?N" markers. A short format that binds a 5,000-character text is therefore
    // refused.
    if (st.text.size() > DB_QUERY_MAXLENGTH) {
        cpost("DB: Query Overrun!\n");
        return -1;
    }
    // The statement goes by address to the database's "execbound" method, and the silent flag goes
    // as the pointer value 0 or 1. The database answers the error code.
    return answer(object_method(db, gensym("execbound"), &st, result, reinterpret_cast<void *>(silent ? 1 : 0)));
}

t_noxerr vquery(t_database *db, t_db_result **result, const char *format, va_list ap, bool silent)
{
    // Without a database, nothing is read from the arguments or sent, `result` is left as it was,
    // and the answer is 0.
    if (!db)
        return 0;
    // DbVaArgs works on its own copy of the list, so the va_end in db_query and db_query_silent
    // still ends the caller's list.
    DbVaArgs args(ap);
    DbStatement st;
    std::string error;
    // A refused statement sends nothing and binds nothing. Its reason goes to the system log.
    if (!dbstatement_fromformat(format, args, st, error)) {
        cpost("DB: statement refused: %s\n", error.c_str());
        return -1;
    }
    return send_statement(db, result, st, silent);
}

// Used only for statements these functions build themselves, with names already quoted. There are
// no binds, so `sql` and `text` are the same, and no result is asked for.
t_noxerr send_text(t_database *db, const std::string &sql, bool silent)
{
    if (!db)
        return 0;
    DbStatement st;
    st.sql = sql;
    st.text = sql;
    return send_statement(db, nullptr, st, silent);
}

} // namespace

// A handle that already holds a database is freed first, so the same handle can be opened again.
// On failure, *db is left null.
t_noxerr db_open(t_symbol *dbname, const char *fullpath, t_database **db)
{
    if (!db)
        return -1;
    if (*db) {
        object_free(*db);
        *db = nullptr;
    }
    t_atom av[6];
    long ac = 0;
    if (fullpath) {
        // The path is passed through sqlite_systemfilename before it becomes the @filename symbol.
        std::string file = sqlite_systemfilename(fullpath);
        atom_setsym(av + ac++, gensym("@rambased"));
        atom_setlong(av + ac++, 0);
        atom_setsym(av + ac++, gensym("@filename"));
        atom_setsym(av + ac++, gensym(file.c_str()));
    }
    atom_setsym(av + ac++, gensym("@db"));
    // A null name is sent as the empty symbol.
    atom_setsym(av + ac++, dbname ? dbname : gensym(""));
    *db = static_cast<t_database *>(object_new_typed(gensym("nobox"), gensym("sqlite"), ac, av));
    return *db ? 0 : -1;
}

// Clears the caller's handle, so a second call finds it null and does nothing. The answer is
// always 0.
t_noxerr db_close(t_database **db)
{
    if (db && *db) {
        object_free(*db);
        *db = nullptr;
    }
    return 0;
}

t_noxerr db_query(t_database *db, t_db_result **dbresult, const char *sql, ...)
{
    va_list ap;
    va_start(ap, sql);
    t_noxerr err = vquery(db, dbresult, sql, ap, false);
    va_end(ap);
    return err;
}

// Runs the statement without writing it to the statement log. The database's "log" attribute is
// left alone: several threads may run silent statements at once.
t_noxerr db_query_silent(t_database *db, t_db_result **dbresult, const char *sql, ...)
{
    va_list ap;
    va_start(ap, sql);
    t_noxerr err = vquery(db, dbresult, sql, ap, true);
    va_end(ap);
    return err;
}

// Stores 0 when there is no database. The answer is 0 whether or not an id was read.
t_noxerr db_query_getlastinsertid(t_database *db, long *id)
{
    if (id)
        *id = db ? answer(object_method(db, gensym("getlastinsertid"))) : 0;
    return 0;
}

// Makes the table with one key column named after the name without a trailing "s": "users" gives
// "user_id", and "class" gives "clas_id". The stem is cut to 255 characters first. Both names are
// quoted as identifiers.
t_noxerr db_query_table_new(t_database *db, const char *tablename)
{
    std::string name = tablename ? tablename : "";
    std::string stem = name.substr(0, 255);
    if (!stem.empty() && stem.back() == 's')
        stem.pop_back();
    return send_text(db,
                     "CREATE TABLE IF NOT EXISTS " + dbstatement_quoteidentifier(name.c_str()) + " ( " +
                         dbstatement_quoteidentifier((stem + "_id").c_str()) + " INTEGER PRIMARY KEY NOT NULL )",
                     false);
}

t_noxerr db_query_table_addcolumn(t_database *db, const char *tablename, const char *columnname,
                                  const char *columntype, const char *flags)
{
    // The names are quoted, but the column type and the flags are appended as written, as SQL
    // text. The statement is sent silent.
    std::string sql = "ALTER TABLE " + dbstatement_quoteidentifier(tablename) + " ADD COLUMN " +
                      dbstatement_quoteidentifier(columnname) + " " + (columntype ? columntype : "");
    if (flags)
        sql += std::string(" ") + flags;
    return send_text(db, sql, true);
}

// Each transaction call with a null database answers 0 without sending anything.
t_noxerr db_transaction_start(t_database *db) { return db ? answer(object_method(db, gensym("starttransaction"))) : 0; }

t_noxerr db_transaction_end(t_database *db) { return db ? answer(object_method(db, gensym("endtransaction"))) : 0; }

t_noxerr db_transaction_flush(t_database *db) { return db ? answer(object_method(db, gensym("flush"))) : 0; }

// *dbview is cleared before any check, so every failure leaves it null. A null or empty query is
// sent to "createview" as a null symbol.
t_noxerr db_view_create(t_database *db, const char *sql, t_db_view **dbview)
{
    if (!dbview)
        return -1;
    *dbview = nullptr;
    if (!db)
        return -1;
    t_symbol *query = sql && *sql ? gensym(sql) : nullptr;
    *dbview = static_cast<t_db_view *>(object_method(db, gensym("createview"), query));
    return *dbview ? 0 : -1;
}

// The caller's handle is cleared even when there is no database to tell, or no view.
t_noxerr db_view_remove(t_database *db, t_db_view **dbview)
{
    if (!dbview)
        return 0;
    if (db && *dbview)
        object_method(db, gensym("removeview"), *dbview);
    *dbview = nullptr;
    return 0;
}

t_noxerr db_view_getresult(t_db_view *dbview, t_db_result **result)
{
    if (!result || !dbview)
        return -1;
    return answer(object_method(dbview, gensym("getresult"), result));
}

t_noxerr db_view_setquery(t_db_view *dbview, char *newquery)
{
    if (!dbview)
        return -1;
    // A null query is set as the empty symbol.
    return object_attr_setsym(dbview, gensym("query"), gensym(newquery ? newquery : ""));
}

char **db_result_nextrecord(t_db_result *result)
{
    return result ? static_cast<char **>(object_method(result, gensym("nextrecord"))) : nullptr;
}

t_noxerr db_result_reset(t_db_result *result) { return result ? answer(object_method(result, gensym("reset"))) : 0; }

t_noxerr db_result_clear(t_db_result *result) { return result ? answer(object_method(result, gensym("clear"))) : 0; }

long db_result_numrecords(t_db_result *result) { return result ? answer(object_method(result, gensym("numrecords"))) : 0; }

long db_result_numfields(t_db_result *result) { return result ? answer(object_method(result, gensym("numfields"))) : 0; }

char *db_result_fieldname(t_db_result *result, long fieldindex)
{
    if (!result)
        return nullptr;
    return static_cast<char *>(
        object_method(result, gensym("fieldnamebyindex"), reinterpret_cast<void *>(static_cast<intptr_t>(fieldindex))));
}

char *db_result_string(t_db_result *result, long recordindex, long fieldindex)
{
    if (!result)
        return nullptr;
    return static_cast<char *>(object_method(result, gensym("valuebyindex"),
                                             reinterpret_cast<void *>(static_cast<intptr_t>(recordindex)),
                                             reinterpret_cast<void *>(static_cast<intptr_t>(fieldindex))));
}

// The field text is read with "%ld". "12abc" gives 12, and a text with no leading number, or a
// missing field, gives 0.
long db_result_long(t_db_result *result, long recordindex, long fieldindex)
{
    long v = 0;
    if (const char *t = db_result_string(result, recordindex, fieldindex))
        sscanf(t, "%ld", &v);
    return v;
}

float db_result_float(t_db_result *result, long recordindex, long fieldindex)
{
    float v = 0;
    if (const char *t = db_result_string(result, recordindex, fieldindex))
        sscanf(t, "%f", &v);
    return v;
}

t_ptr_uint db_result_datetimeinseconds(t_db_result *result, long recordindex, long fieldindex)
{
    t_ptr_uint seconds = 0;
    if (const char *t = db_result_string(result, recordindex, fieldindex))
        db_util_stringtodate(t, &seconds);
    return seconds;
}

// The caller's buffer needs 20 bytes: 19 characters and the terminator.
long db_util_datetostring(const t_ptr_uint datetime_seconds, char *string)
{
    if (!string)
        return 0;
    t_datetime dt{};
    systime_secondstodate(static_cast<t_atom_long>(datetime_seconds), &dt);
    // Written whole into a local buffer, then at most 19 characters (the four-digit-year form)
    // into the caller's.
    char local[96];
    snprintf(local, sizeof local, "%4u-%02u-%02u %02u:%02u:%02u", static_cast<unsigned>(dt.year),
             static_cast<unsigned>(dt.month), static_cast<unsigned>(dt.day), static_cast<unsigned>(dt.hour),
             static_cast<unsigned>(dt.minute), static_cast<unsigned>(dt.second));
    // A year of five digits would make 20 characters. Only the first 19 are copied, so the last
    // seconds digit is dropped.
    size_t n = strnlen(local, 19);
    memcpy(string, local, n);
    string[n] = 0;
    return static_cast<long>(n);
}

// At least year, month and day must be read. Missing time fields stay 0, and each "%02u" reads at
// most two digits.
t_ptr_uint db_util_stringtodate(const char *string, t_ptr_uint *date)
{
    unsigned y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    t_ptr_uint seconds = 0;
    if (string && sscanf(string, "%4u-%02u-%02u %02u:%02u:%02u", &y, &mo, &d, &h, &mi, &s) >= 3) {
        t_datetime dt{};
        dt.year = static_cast<int32_t>(y);
        dt.month = static_cast<int32_t>(mo);
        dt.day = static_cast<int32_t>(d);
        dt.hour = static_cast<int32_t>(h);
        dt.minute = static_cast<int32_t>(mi);
        dt.second = static_cast<int32_t>(s);
        t_atom_long v = systime_datetoseconds(&dt);
        // A date at or before the kernel's zero gives 0, the same answer as a text that is not a
        // date.
        seconds = v > 0 ? static_cast<t_ptr_uint>(v) : 0;
    }
    if (date)
        *date = seconds;
    return seconds;
}
