// The SQL database object and the database interface over it: shared named databases, results,
// views, transactions, the table helpers, the length rule, bound values and export/import.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/files/db.h"
#include "core/files/sqlitedb.h"
#include "core/kernel/atom.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/shell/post.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/test_kernel.h"

namespace {

std::mutex g_log_lock;
std::vector<std::string> g_log;

void log_tap(const char *text)
{
    std::lock_guard<std::mutex> g(g_log_lock);
    g_log.push_back(text ? text : "");
}

class DatabaseTest : public ScratchFolderTest {
protected:
    t_database *db = nullptr;

    void SetUp() override
    {
        nox_test_boot();
        ASSERT_TRUE(make_root("/tmp/noxdb-XXXXXX"));
        {
            std::lock_guard<std::mutex> g(g_log_lock);
            g_log.clear();
        }
        post_setlogtap(log_tap);
        ASSERT_EQ(open_memory("dbtest", &db), 0);
    }

    void TearDown() override
    {
        post_setlogtap(nullptr);
        db_close(&db);
        ScratchFolderTest::TearDown();
    }

    // A database of its own under the name, in memory.
    static long open_memory(const char *name, t_database **out)
    {
        t_atom av[4];
        atom_setsym(av, gensym("@rambased"));
        atom_setlong(av + 1, 1);
        atom_setsym(av + 2, gensym("@db"));
        atom_setsym(av + 3, gensym(name));
        *out = static_cast<t_database *>(object_new_typed(gensym("nobox"), gensym("sqlite"), 4, av));
        return *out ? 0 : -1;
    }

    bool logged(const std::string &fragment)
    {
        std::lock_guard<std::mutex> g(g_log_lock);
        for (const auto &l : g_log)
            if (l.find(fragment) != std::string::npos)
                return true;
        return false;
    }

    long count(t_database *d, const char *table)
    {
        t_db_result *r = nullptr;
        db_query(d, &r, "SELECT COUNT(*) FROM %s", table);
        long n = db_result_long(r, 0, 0);
        object_free(r);
        return n;
    }

    std::vector<std::string> tables()
    {
        t_db_result *r = nullptr;
        db_query(db, &r, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name");
        std::vector<std::string> out;
        for (long i = 0; i < db_result_numrecords(r); i++)
            out.push_back(db_result_string(r, i, 0));
        object_free(r);
        return out;
    }
};

// Opening the fixture's name again with db_open gives a distinct object that reaches the same
// data. Closing that second object leaves the shared database usable through the first. A
// different name is a separate database, and table t does not exist in it.
TEST_F(DatabaseTest, ObjectsWithOneNameShareTheDatabase)
{
    t_database *other = nullptr;
    ASSERT_EQ(db_open(gensym("dbtest"), nullptr, &other), 0);
    // The objects differ even though the data they reach is shared.
    EXPECT_NE(other, db);
    EXPECT_EQ(db_query(db, nullptr, "CREATE TABLE t (a TEXT)"), 0);
    EXPECT_EQ(db_query(db, nullptr, "INSERT INTO t VALUES ('%s')", "shared"), 0);
    t_db_result *r = nullptr;
    EXPECT_EQ(db_query(other, &r, "SELECT a FROM t"), 0);
    ASSERT_EQ(db_result_numrecords(r), 1);
    EXPECT_STREQ(db_result_string(r, 0, 0), "shared");
    object_free(r);
    db_close(&other);
    // db_close takes the variable's address and leaves it null, so a later close through the same
    // variable has nothing left to free.
    EXPECT_EQ(other, nullptr);
    // The first object still has its database after the second is gone.
    EXPECT_EQ(count(db, "t"), 1);

    // Another name is another database.
    t_database *third = nullptr;
    ASSERT_EQ(open_memory("dbtest-other", &third), 0);
    // Table t was created only under "dbtest", so this SELECT under "dbtest-other" fails and
    // returns nonzero.
    EXPECT_NE(db_query(third, nullptr, "SELECT a FROM t"), 0);
    db_close(&third);
}

// Four threads each open their own object on "dbtest". Each inserts 10000 rows, sending odd i
// through its own object and even i through the fixture's shared db. No insert may fail, and the
// total must be 40000.
TEST_F(DatabaseTest, ManyThreadsInsertThroughOneName)
{
    ASSERT_EQ(db_query(db, nullptr, "CREATE TABLE n (thread INTEGER, i INTEGER, s TEXT)"), 0);
    constexpr int kThreads = 4, kInserts = 10000;
    std::atomic<int> failures{0}, wrong_ids{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; t++)
        threads.emplace_back([&, t] {
            t_database *mine = nullptr;
            if (db_open(gensym("dbtest"), nullptr, &mine) != 0) {
                failures++;
                return;
            }
            for (int i = 0; i < kInserts; i++) {
                if (db_query(i % 2 ? mine : db, nullptr, "INSERT INTO n VALUES (%d, %d, '%s')", t, i, "v") != 0)
                    failures++;
                if (i % 1000 == 0) { // each thread's own insertion, whatever the others did meanwhile
                    long id = 0;
                    // When i % 1000 == 0, i is even, so the row went in through db, yet the id is
                    // read through mine. For thread 3 at i = 2000, the row at that id must hold
                    // (3, 2000). The check therefore requires the last insert id to follow the
                    // calling thread rather than the object it was read from.
                    db_query_getlastinsertid(mine, &id);
                    t_db_result *r = nullptr;
                    db_query(mine, &r, "SELECT thread, i FROM n WHERE rowid = %ld", id);
                    if (db_result_long(r, 0, 0) != t || db_result_long(r, 0, 1) != i)
                        wrong_ids++;
                    object_free(r);
                }
            }
            db_close(&mine);
        });
    for (auto &th : threads)
        th.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(wrong_ids.load(), 0);
    // 4 threads times 10000 inserts gives 40000 rows.
    EXPECT_EQ(count(db, "n"), kThreads * kInserts);
}

// The execstring message runs SQL given as a C string. With a null result pointer it only
// executes, and here it runs two statements joined by ';'. With a result variable it fills it with
// a sqlite_result object whose records can be walked with a cursor or indexed directly.
TEST_F(DatabaseTest, ExecstringFillsAResult)
{
    ASSERT_EQ(db_query(db, nullptr, "CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT, size REAL)"), 0);
    t_object *r = nullptr;
    const char *setup = "INSERT INTO t (name, size) VALUES ('a', 1.5); INSERT INTO t (name, size) VALUES (NULL, 2)";
    // object_method returns a pointer-sized value; casting it back gives the error code, where 0
    // means success.
    EXPECT_EQ((long)(intptr_t)object_method(db, gensym("execstring"), setup, nullptr), 0);
    EXPECT_EQ((long)(intptr_t)object_method(db, gensym("execstring"), "SELECT id, name FROM t ORDER BY id", &r), 0);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(object_classname(r), gensym("sqlite_result"));
    EXPECT_EQ(db_result_numrecords(r), 2);
    EXPECT_EQ(db_result_numfields(r), 2);
    EXPECT_STREQ(db_result_fieldname(r, 0), "id");
    EXPECT_STREQ(db_result_fieldname(r, 1), "name");
    // There are 2 fields, so index 2 is past the end and yields null instead of failing.
    EXPECT_EQ(db_result_fieldname(r, 2), nullptr);
    // nextrecord hands back one array of field strings per record and advances a cursor. Integer
    // columns come back as text, for example "1".
    char **rec = db_result_nextrecord(r);
    ASSERT_NE(rec, nullptr);
    EXPECT_STREQ(rec[0], "1");
    EXPECT_STREQ(rec[1], "a");
    rec = db_result_nextrecord(r);
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(rec[1], nullptr); // SQL NULL
    EXPECT_EQ(db_result_nextrecord(r), nullptr);
    // Once past the last record the cursor stays there, and it keeps returning null until it is
    // reset.
    EXPECT_EQ(db_result_nextrecord(r), nullptr);
    // reset puts the cursor back on the first record, so the next nextrecord gives id "1" again.
    EXPECT_EQ(db_result_reset(r), 0);
    EXPECT_STREQ(db_result_nextrecord(r)[0], "1");
    // Direct indexing out of range returns null: record 5 of 2, and field 9 of 2.
    EXPECT_EQ(db_result_string(r, 5, 0), nullptr);
    EXPECT_EQ(db_result_string(r, 0, 9), nullptr);

    // The same variable again: the result in it is reused.
    t_object *held = r;
    EXPECT_EQ((long)(intptr_t)object_method(db, gensym("execstring"), "SELECT size FROM t", &r), 0);
    EXPECT_EQ(r, held);
    // The float reader parses the text "1.5" of the first size value.
    EXPECT_EQ(db_result_float(r, 0, 0), 1.5f);
    // A failing statement releases it.
    EXPECT_NE((long)(intptr_t)object_method(db, gensym("execstring"), "SELEC nonsense", &r), 0);
    // On a failed statement the held result is freed and the variable set to null. SQLite's error
    // text ("syntax error") goes to the log that the tap captures.
    EXPECT_EQ(r, nullptr);
    EXPECT_TRUE(logged("syntax error"));

    EXPECT_EQ(db_query(db, &r, "SELECT name FROM t"), 0);
    // clear empties the records but keeps the object, which the caller still frees.
    EXPECT_EQ(db_result_clear(r), 0);
    EXPECT_EQ(db_result_numrecords(r), 0);
    EXPECT_EQ(db_result_nextrecord(r), nullptr);
    object_free(r);
}

// Two names opened on one file give two separate connections, so b sees only what a has committed.
// Transaction brackets on a are counted: only the outermost end commits, and flush commits the
// pending work without closing the bracket.
TEST_F(DatabaseTest, LastInsertIdAndTransactions)
{
    std::string file = root + "/tx.db3";
    t_database *a = nullptr, *b = nullptr;
    ASSERT_EQ(db_open(gensym("tx-a"), file.c_str(), &a), 0);
    ASSERT_EQ(db_open(gensym("tx-b"), file.c_str(), &b), 0); // a second connection to the same file
    ASSERT_EQ(db_query(a, nullptr, "CREATE TABLE t (id INTEGER PRIMARY KEY, v TEXT)"), 0);
    ASSERT_EQ(db_query(a, nullptr, "INSERT INTO t (v) VALUES ('one')"), 0);
    long id = 0;
    // The first row in an empty INTEGER PRIMARY KEY table gets id 1.
    EXPECT_EQ(db_query_getlastinsertid(a, &id), 0);
    EXPECT_EQ(id, 1);

    EXPECT_EQ(db_transaction_start(a), 0);
    EXPECT_EQ(db_transaction_start(a), 0); // brackets nest
    ASSERT_EQ(db_query(a, nullptr, "INSERT INTO t (v) VALUES ('two')"), 0);
    // Inside an open bracket the last insert id still reports the new row, id 2.
    db_query_getlastinsertid(a, &id);
    EXPECT_EQ(id, 2);
    // This end closes only the inner bracket, so nothing is committed yet.
    EXPECT_EQ(db_transaction_end(a), 0);
    EXPECT_EQ(count(b, "t"), 1); // still inside the outer bracket
    EXPECT_EQ(db_transaction_flush(a), 0);
    EXPECT_EQ(count(b, "t"), 2); // written out, bracket still open
    ASSERT_EQ(db_query(a, nullptr, "INSERT INTO t (v) VALUES ('three')"), 0);
    // 'three' was inserted after the flush and stays invisible to b until the outer bracket ends.
    EXPECT_EQ(count(b, "t"), 2);
    EXPECT_EQ(db_transaction_end(a), 0);
    EXPECT_EQ(count(b, "t"), 3);
    EXPECT_NE(db_transaction_end(a), 0); // no bracket open

    // The backup lies beside the file and holds the data.
    EXPECT_EQ((long)(intptr_t)object_method(a, gensym("create_backup")), 0);
    sqlite3 *copy = nullptr;
    ASSERT_EQ(sqlite3_open_v2((file + ".backup").c_str(), &copy, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt *st = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(copy, "SELECT COUNT(*) FROM t", -1, &st, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(st, 0), 3);
    sqlite3_finalize(st);
    sqlite3_close(copy);
    // An in-memory database has nowhere to put one.
    EXPECT_NE((long)(intptr_t)object_method(db, gensym("create_backup")), 0);
    db_close(&a);
    db_close(&b);
}

// A file name prefixed with "Root:" is turned into the plain path. The database file appears at
// that path, and the filename attribute holds the path without the prefix.
TEST_F(DatabaseTest, OpenConformsTheFileName)
{
    t_database *d = nullptr;
    std::string file = root + "/conformed.db3";
    ASSERT_EQ(db_open(gensym("conform"), ("Root:" + file).c_str(), &d), 0);
    EXPECT_EQ(db_query(d, nullptr, "CREATE TABLE t (a)"), 0);
    EXPECT_EQ(access(file.c_str(), F_OK), 0);
    EXPECT_EQ(object_attr_getsym(d, gensym("filename")), gensym(file.c_str()));
    // db_open frees what the variable held.
    ASSERT_EQ(db_open(gensym("conform2"), nullptr, &d), 0);
    db_close(&d);
    // Closing a variable that is already null returns 0.
    EXPECT_EQ(db_close(&d), 0);
}

TEST_F(DatabaseTest, FileDatabaseArgumentsAndAJoiningObject)
{
    // The attribute arguments the file database gives, in its order; a second object names the
    // database alone and reaches the same file.
    std::string file = root + "/files.db3";
    // Ten atoms hold five attribute/value pairs: logging off, file based rather than in memory,
    // the file path, the shared name, and change notification off.
    t_atom av[10];
    atom_setsym(av, gensym("@log"));
    atom_setlong(av + 1, 0);
    atom_setsym(av + 2, gensym("@rambased"));
    atom_setlong(av + 3, 0);
    atom_setsym(av + 4, gensym("@filename"));
    atom_setsym(av + 5, gensym(file.c_str()));
    atom_setsym(av + 6, gensym("@db"));
    atom_setsym(av + 7, gensym("__dbtest_files__"));
    atom_setsym(av + 8, gensym("@changenotification"));
    atom_setlong(av + 9, 0);
    auto *owner = static_cast<t_database *>(object_new_typed(gensym("nobox"), gensym("sqlite"), 10, av));
    ASSERT_NE(owner, nullptr);
    // av + 6 passes only the "@db __dbtest_files__" pair. The joined object finds the open
    // database by name, and its insert lands in the owner's file.
    auto *joined = static_cast<t_database *>(object_new_typed(gensym("nobox"), gensym("sqlite"), 2, av + 6));
    ASSERT_NE(joined, nullptr);
    EXPECT_EQ(db_query(owner, nullptr, "CREATE TABLE t (a TEXT)"), 0);
    EXPECT_EQ(db_query(joined, nullptr, "INSERT INTO t VALUES ('%s')", "x"), 0);
    EXPECT_EQ(count(owner, "t"), 1);
    EXPECT_EQ(access(file.c_str(), F_OK), 0);
    object_free(joined);
    object_free(owner);
    // A file that cannot be opened makes no object.
    atom_setsym(av + 5, gensym((root + "/no/such/folder/x.db3").c_str()));
    atom_setsym(av + 7, gensym("__dbtest_nofile__"));
    EXPECT_EQ(object_new_typed(gensym("nobox"), gensym("sqlite"), 10, av), nullptr);
}

// A view keeps its query and reruns it. Each db_view_getresult reflects rows inserted since the
// last call and any query replaced through db_view_setquery.
TEST_F(DatabaseTest, Views)
{
    ASSERT_EQ(db_query(db, nullptr, "CREATE TABLE t (a INTEGER)"), 0);
    ASSERT_EQ(db_query(db, nullptr, "INSERT INTO t VALUES (1), (2), (3)"), 0);
    t_db_view *view = nullptr;
    ASSERT_EQ(db_view_create(db, "SELECT a FROM t WHERE a > 1", &view), 0);
    ASSERT_NE(view, nullptr);
    // The query text is stored as a symbol in the view's query attribute.
    EXPECT_EQ(object_attr_getsym(view, gensym("query")), gensym("SELECT a FROM t WHERE a > 1"));
    t_db_result *r = nullptr;
    EXPECT_EQ(db_view_getresult(view, &r), 0);
    EXPECT_EQ(db_result_numrecords(r), 2);
    ASSERT_EQ(db_query(db, nullptr, "INSERT INTO t VALUES (4)"), 0);
    EXPECT_EQ(db_view_getresult(view, &r), 0); // the current result
    EXPECT_EQ(db_result_numrecords(r), 3);
    // setquery replaces the stored query, and the next result uses it: all 4 rows, with no filter.
    EXPECT_EQ(db_view_setquery(view, (char *)"SELECT a FROM t"), 0);
    EXPECT_EQ(db_view_getresult(view, &r), 0);
    EXPECT_EQ(db_result_numrecords(r), 4);
    // A null output pointer is refused with -1.
    EXPECT_EQ(db_view_getresult(view, nullptr), -1);
    // db_view_remove takes the database and the view's address and nulls the variable. The caller
    // frees the result r afterwards.
    db_view_remove(db, &view);
    EXPECT_EQ(view, nullptr);
    object_free(r);

    // A view without a query has no result; views go with their database.
    t_database *d = nullptr;
    ASSERT_EQ(open_memory("views", &d), 0);
    // Creating a view with an empty query succeeds, but getting its result fails and leaves r
    // null.
    ASSERT_EQ(db_view_create(d, "", &view), 0);
    r = nullptr;
    EXPECT_NE(db_view_getresult(view, &r), 0);
    EXPECT_EQ(r, nullptr);
    db_close(&d);
    // A null database or a null view is refused with -1.
    EXPECT_EQ(db_view_create(nullptr, "SELECT 1", &view), -1);
    EXPECT_EQ(db_view_setquery(nullptr, (char *)"x"), -1);
}

// db_query_table_new makes a table whose only column is the table name plus "_id", set as the
// primary key. The third case checks that double quotes inside the name are carried into both the
// table and the column name.
TEST_F(DatabaseTest, TableHelpers)
{
    struct {
        const char *table, *key;
    } cases[] = {{"files", "file_id"}, {"data", "data_id"}, {"my \"odd\" table", "my \"odd\" table_id"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.table);
        EXPECT_EQ(db_query_table_new(db, c.table), 0);
        t_db_result *r = nullptr;
        ASSERT_EQ(db_query(db, &r, "SELECT name, pk, \"notnull\" FROM pragma_table_info('%s')", c.table), 0);
        ASSERT_EQ(db_result_numrecords(r), 1);
        EXPECT_STREQ(db_result_string(r, 0, 0), c.key);
        EXPECT_EQ(db_result_long(r, 0, 1), 1);
        object_free(r);
    }
    // The arguments are table, column, type and an optional constraint string; null means no
    // constraint.
    EXPECT_EQ(db_query_table_addcolumn(db, "files", "name", "TEXT", nullptr), 0);
    EXPECT_EQ(db_query_table_addcolumn(db, "files", "size", "INTEGER", "NOT NULL DEFAULT 0"), 0);
    t_db_result *r = nullptr;
    ASSERT_EQ(db_query(db, &r, "SELECT name, type, \"notnull\", dflt_value FROM pragma_table_info('files')"), 0);
    // Columns come back in creation order: 0 is files_id, 1 is name and 2 is size.
    ASSERT_EQ(db_result_numrecords(r), 3);
    EXPECT_STREQ(db_result_string(r, 1, 0), "name");
    EXPECT_STREQ(db_result_string(r, 1, 1), "TEXT");
    // name has no constraint, so notnull is 0. size has NOT NULL (notnull 1) and its default is
    // reported as the text "0".
    EXPECT_EQ(db_result_long(r, 1, 2), 0);
    EXPECT_STREQ(db_result_string(r, 2, 1), "INTEGER");
    EXPECT_EQ(db_result_long(r, 2, 2), 1);
    EXPECT_STREQ(db_result_string(r, 2, 3), "0");
    object_free(r);
}

// The number readers parse a field's leading number: "12ab" gives 12, "x" gives 0 and "2.5kg"
// gives 2.5. A NULL field gives 0 for both the long reader and the date reader.
TEST_F(DatabaseTest, ResultReadersAndDates)
{
    t_db_result *r = nullptr;
    ASSERT_EQ(db_query(db, &r, "SELECT '12ab', 'x', '2.5kg', '2021-03-04 05:06:07', NULL"), 0);
    EXPECT_EQ(db_result_long(r, 0, 0), 12);
    EXPECT_EQ(db_result_long(r, 0, 1), 0);
    EXPECT_EQ(db_result_float(r, 0, 2), 2.5f);
    EXPECT_EQ(db_result_long(r, 0, 4), 0);
    EXPECT_EQ(db_result_datetimeinseconds(r, 0, 4), 0u);
    // Text of the form "YYYY-MM-DD HH:MM:SS" converts to a nonzero count of seconds.
    t_ptr_uint seconds = db_result_datetimeinseconds(r, 0, 3);
    EXPECT_NE(seconds, 0u);
    char text[32];
    // datetostring writes 19 characters plus a terminator into the caller's buffer and returns the
    // length, so 32 bytes is enough.
    EXPECT_EQ(db_util_datetostring(seconds, text), 19);
    EXPECT_STREQ(text, "2021-03-04 05:06:07");
    t_ptr_uint back = 0;
    // stringtodate both returns the seconds and stores them through the pointer, and the round
    // trip gives back the same value.
    EXPECT_EQ(db_util_stringtodate(text, &back), seconds);
    EXPECT_EQ(back, seconds);
    // Text that is not a date yields 0.
    EXPECT_EQ(db_util_stringtodate("not a date", &back), 0u);
    object_free(r);
}

TEST_F(DatabaseTest, LengthRule)
{
    ASSERT_EQ(db_query(db, nullptr, "CREATE TABLE t (a TEXT)"), 0);
    // "INSERT INTO t VALUES ('" + value + "')": 25 characters around the value.
    std::string fits(4095 - 25, 'x'), over(4096 - 25, 'x');
    EXPECT_EQ(db_query(db, nullptr, "INSERT INTO t VALUES ('%s')", fits.c_str()), 0);
    EXPECT_FALSE(logged("DB: Query Overrun!"));
    EXPECT_EQ(db_query(db, nullptr, "INSERT INTO t VALUES ('%s')", over.c_str()), -1);
    EXPECT_TRUE(logged("DB: Query Overrun!"));
    // The silent variant refuses the same over-long statement, so only the first row is in the
    // table.
    EXPECT_EQ(db_query_silent(db, nullptr, "INSERT INTO t VALUES ('%s')", over.c_str()), -1);
    EXPECT_EQ(count(db, "t"), 1);
}

// With a null database, queries succeed as no-ops and leave the result null, and the last insert
// id is set to 0. Readers on a null result return 0 or null. db_open with no output variable is
// refused with -1.
TEST_F(DatabaseTest, NullDatabaseAndResult)
{
    t_db_result *r = nullptr;
    EXPECT_EQ(db_query(nullptr, &r, "SELECT 1"), 0);
    EXPECT_EQ(r, nullptr);
    EXPECT_EQ(db_query_silent(nullptr, nullptr, "SELECT 1"), 0);
    long id = 5;
    EXPECT_EQ(db_query_getlastinsertid(nullptr, &id), 0);
    EXPECT_EQ(id, 0);
    EXPECT_EQ(db_result_numrecords(nullptr), 0);
    EXPECT_EQ(db_result_numfields(nullptr), 0);
    EXPECT_EQ(db_result_nextrecord(nullptr), nullptr);
    EXPECT_EQ(db_result_string(nullptr, 0, 0), nullptr);
    EXPECT_EQ(db_result_long(nullptr, 0, 0), 0);
    EXPECT_EQ(db_open(gensym("x"), nullptr, nullptr), -1);
}

// A %s inside quotes is bound as data, not pasted into the SQL. Quotes, semicolons, comment
// markers, printf-like text and a column name are stored and read back unchanged, and the set of
// tables never changes.
TEST_F(DatabaseTest, ValuesAreBoundNeverSql)
{
    ASSERT_EQ(db_query(db, nullptr, "CREATE TABLE t (name TEXT, other TEXT)"), 0);
    std::vector<std::string> before = tables();
    const char *values[] = {"it's", "say \"hi\"", "a; DROP TABLE t; --", "-- comment", "100%", "%s %d %%",
                            "'); DELETE FROM t; --", "name", "\xc3\xa9t\xc3\xa9"};
    for (const char *v : values) {
        SCOPED_TRACE(v);
        // Each value fills both a single-quoted slot and a double-quoted slot.
        ASSERT_EQ(db_query(db, nullptr, "INSERT INTO t VALUES ('%s', \"%s\")", v, v), 0);
        t_db_result *r = nullptr;
        // Every value is distinct, so matching on the bound value finds exactly one row.
        ASSERT_EQ(db_query(db, &r, "SELECT name, other FROM t WHERE name = '%s'", v), 0);
        ASSERT_EQ(db_result_numrecords(r), 1);
        EXPECT_STREQ(db_result_string(r, 0, 0), v);
        // A double-quoted value equal to a column name is still the value.
        EXPECT_STREQ(db_result_string(r, 0, 1), v);
        object_free(r);
    }
    EXPECT_EQ(tables(), before);
    EXPECT_EQ(count(db, "t"), 9);

    // "%s" outside quotes: a plain name passes, anything else is refused and nothing runs.
    EXPECT_EQ(db_query(db, nullptr, "SELECT * FROM %s", "t"), 0);
    // "x; DROP TABLE t" is not a plain name, so the whole query is refused with -1 and "statement
    // refused" is logged.
    EXPECT_EQ(db_query(db, nullptr, "SELECT * FROM %s", "x; DROP TABLE t"), -1);
    EXPECT_TRUE(logged("statement refused"));
    EXPECT_EQ(tables(), before);
    // Values belong to one statement.
    EXPECT_EQ(db_query(db, nullptr, "INSERT INTO t VALUES ('%s', 'b'); DROP TABLE t", "a"), -1);
    EXPECT_EQ(tables(), before);
    // Still 9 rows: the INSERT before the extra statement did not run either.
    EXPECT_EQ(count(db, "t"), 9);
}

// With the log attribute set, db_query logs the statement with its values filled in, while
// db_query_silent logs nothing. changenotification starts at 0 for a database from open_memory and
// can be set to 1.
TEST_F(DatabaseTest, StatementLogAndSilentQueries)
{
    EXPECT_EQ(object_attr_setlong(db, gensym("log"), 1), 0);
    EXPECT_EQ(db_query(db, nullptr, "SELECT '%s' AS loud", "v1"), 0);
    EXPECT_TRUE(logged("SELECT 'v1' AS loud"));
    EXPECT_EQ(db_query_silent(db, nullptr, "SELECT '%s' AS quiet", "v2"), 0);
    EXPECT_FALSE(logged("quiet"));
    EXPECT_EQ(object_attr_getlong(db, gensym("log")), 1);
    object_attr_setlong(db, gensym("log"), 0);
    EXPECT_EQ(object_attr_getlong(db, gensym("changenotification")), 0);
    EXPECT_EQ(object_attr_setlong(db, gensym("changenotification"), 1), 0);
    EXPECT_EQ(object_attr_getlong(db, gensym("changenotification")), 1);
}

// A result exported to a JSON file and imported into a fresh sqlite_result gives the same field
// names and values, including SQL NULLs and a column name with a space.
TEST_F(DatabaseTest, ExportThenImportGivesEqualRecords)
{
    ASSERT_EQ(db_query(db, nullptr, "CREATE TABLE t (a TEXT, b TEXT, \"c d\" INTEGER)"), 0);
    // The values include separators, text starting with $, a quote and a backslash, tab and
    // newline, an empty string, and digit-only text. All of them must come back as the same
    // strings.
    const char *values[] = {";", ",", "$1", "$2x", "quote \" and \\ back", "tab\tnew\nline", "\xc3\xa9", "", "12"};
    for (const char *v : values)
        ASSERT_EQ(db_query(db, nullptr, "INSERT INTO t VALUES ('%s', NULL, %d)", v, 7), 0);
    t_db_result *r = nullptr;
    ASSERT_EQ(db_query(db, &r, "SELECT a, b, \"c d\" FROM t"), 0);
    std::string file = root + "/records.json";
    // export takes the file path as a symbol.
    EXPECT_EQ((long)(intptr_t)object_method(r, gensym("export"), gensym(file.c_str())), 0);

    // A sqlite_result made with no arguments holds nothing until import fills it.
    t_object *imported = static_cast<t_object *>(object_new_typed(gensym("nobox"), gensym("sqlite_result"), 0, nullptr));
    ASSERT_NE(imported, nullptr);
    t_atom a;
    atom_setsym(&a, gensym(file.c_str()));
    EXPECT_EQ(object_method_typed(imported, gensym("import"), 1, &a, nullptr), 0);
    ASSERT_EQ(db_result_numrecords(imported), db_result_numrecords(r));
    ASSERT_EQ(db_result_numfields(imported), 3);
    for (long f = 0; f < 3; f++)
        EXPECT_STREQ(db_result_fieldname(imported, f), db_result_fieldname(r, f));
    for (long i = 0; i < db_result_numrecords(r); i++)
        for (long f = 0; f < 3; f++) {
            const char *x = db_result_string(r, i, f), *y = db_result_string(imported, i, f);
            // A NULL field must import as null, not as an empty string.
            if (!x)
                EXPECT_EQ(y, nullptr);
            else
                EXPECT_STREQ(y, x) << "record " << i << " field " << f;
        }

    // A file that is not records leaves the result as it was.
    write("bad.json", "[1, 2");
    EXPECT_NE((long)(intptr_t)object_method(imported, gensym("import"), gensym((root + "/bad.json").c_str())), 0);
    // A missing file fails too, and after both failures the earlier records are still there.
    EXPECT_NE((long)(intptr_t)object_method(imported, gensym("import"), gensym((root + "/none.json").c_str())), 0);
    EXPECT_EQ(db_result_numrecords(imported), db_result_numrecords(r));
    object_free(imported);
    object_free(r);
}

} // namespace
