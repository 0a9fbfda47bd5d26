// The browsers' database tests share a file database made in memory under its real name: the
// file database's tables, emptied for each test, and a few rows added per test. The browsers open
// their handle on it as they would on the real one.
#ifndef NOX_BROWSERS_TESTS_QUERYDB_FIXTURE_H
#define NOX_BROWSERS_TESTS_QUERYDB_FIXTURE_H

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "core/files/db.h"
#include "core/files/pathcache.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "jpatcherlib/browsers/browser_filedb.h"
#include "tests/support/model/patcher_test_boot.h"

namespace querydb_fixture {

// The file database's tables, as its schema makes them (only the columns the queries read matter).
inline const char *const kSchema[] = {
    "CREATE TABLE IF NOT EXISTS files (file_id INTEGER PRIMARY KEY NOT NULL, path_id_ext INTEGER, type_id_ext "
    "INTEGER, filename VARCHAR(256), date_created VARCHAR(256), date_modified VARCHAR(256), size INTEGER, "
    "validity INTEGER)",
    "CREATE TABLE IF NOT EXISTS objects (object_id INTEGER PRIMARY KEY NOT NULL, file_id_ext INTEGER, name "
    "VARCHAR(256), role_id_ext INTEGER, typed_usage_count INTEGER, flags INTEGER, tags TEXT, description TEXT)",
    "CREATE TABLE IF NOT EXISTS metadata (metadata_id INTEGER PRIMARY KEY NOT NULL, object_id_ext INTEGER, class "
    "VARCHAR(256), data TEXT, object_name VARCHAR(256), object_role_id_ext INTEGER)",
    "CREATE TABLE IF NOT EXISTS roles (role_id INTEGER PRIMARY KEY NOT NULL, rolename VARCHAR(256), show_suffix "
    "INTEGER)",
};

} // namespace querydb_fixture

class QueryDbTest : public ::testing::Test {
protected:
    t_object *db = nullptr;

    void SetUp() override
    {
        nox_test_boot_patcher();
        pathcache_db_enable(1);
        browser_filedb_release_internal();
        ASSERT_EQ(db_open(gensym("__nox5db__"), nullptr, &db), 0);
        for (const char *sql : querydb_fixture::kSchema)
            ASSERT_EQ(db_query(db, nullptr, sql), 0) << sql;
        for (const char *t : {"files", "objects", "metadata", "roles"})
            ASSERT_EQ(db_query(db, nullptr, "DELETE FROM %s", t), 0);
    }
    void TearDown() override
    {
        browser_filedb_release_internal();
        db_close(&db);
        pathcache_db_enable(0);
    }

    long role(const char *name)
    {
        t_object *r = nullptr;
        long id = 0;
        if (db_query(db, &r, "SELECT role_id FROM roles WHERE rolename = '%s'", name) == 0 && db_result_numrecords(r) > 0)
            id = db_result_long(r, 0, 0);
        if (r)
            object_free(r);
        if (!id) {
            db_query(db, nullptr, "INSERT INTO roles (rolename, show_suffix) VALUES ('%s', 0)", name);
            db_query_getlastinsertid(db, &id);
        }
        return id;
    }
    // One file holding one object of the role, with its tags; answers the object id.
    long add(const char *name, const char *rolename, std::initializer_list<const char *> tags = {}, long validity = 0,
             long flags = 0, long typed = 0)
    {
        long r = role(rolename), file = 0, object = 0;
        db_query(db, nullptr, "INSERT INTO files (filename, validity) VALUES ('%s', %ld)", name, validity);
        db_query_getlastinsertid(db, &file);
        db_query(db, nullptr,
                 "INSERT INTO objects (file_id_ext, name, role_id_ext, typed_usage_count, flags) VALUES (%ld, '%s', "
                 "%ld, %ld, %ld)",
                 file, name, r, typed, flags);
        db_query_getlastinsertid(db, &object);
        for (const char *t : tags)
            db_query(db, nullptr, "INSERT INTO metadata (object_id_ext, class, data) VALUES (%ld, 'tag', '%s')", object, t);
        return object;
    }
    long rows(const char *table)
    {
        t_object *r = nullptr;
        long n = -1;
        if (db_query(db, &r, "SELECT COUNT(*) FROM %s", table) == 0 && db_result_numrecords(r) > 0)
            n = db_result_long(r, 0, 0);
        if (r)
            object_free(r);
        return n;
    }
    // Every table still there with its rows.
    std::vector<long> tables() { return {rows("files"), rows("objects"), rows("metadata"), rows("roles")}; }

    static std::vector<std::string> names(long n, t_symbol **s)
    {
        std::vector<std::string> out;
        for (long i = 0; i < n && s; i++)
            out.push_back(s[i] ? s[i]->name : "<null>");
        return out;
    }
};

#endif
