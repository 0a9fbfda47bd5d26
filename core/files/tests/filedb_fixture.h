// The fixture of the file database's tests: a search path of scratch folders, starts and restarts
// of the database, queries, and the system log as the tests read it.
#ifndef NOX_FILES_TESTS_FILEDB_FIXTURE_H
#define NOX_FILES_TESTS_FILEDB_FIXTURE_H

#include "core/files/tests/files_fixture.h"

#include <algorithm>
#include <initializer_list>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "core/files/db.h"
#include "core/files/filekind.h"
#include "core/kernel/atom.h"
#include "core/files/pathcache.h"
#include "core/files/searchpath.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/shell/post.h"
#include "tests/support/tick_loop.h"

namespace filedb_fixture
{

inline std::mutex g_loglock;
inline std::vector<std::string> g_log;

inline void logtap(const char *text)
{
    std::lock_guard<std::mutex> l(g_loglock);
    g_log.push_back(text ? text : "");
}

using Rows = std::vector<std::vector<std::string>>;

// A full update has finished earlier in this process (the file browser opens only after the first).
inline bool finalisedbefore = false;

} // namespace filedb_fixture

using filedb_fixture::Rows;

// Defines file kinds (each a role) that keep no suffix in their object names.
inline void filedb_definekinds(std::initializer_list<const char *> kinds)
{
    for (const char *k : kinds) {
        t_atom av[3];
        atom_setsym(av, gensym(k));
        atom_setsym(av + 1, gensym("@showextension"));
        atom_setlong(av + 2, 0);
        filekind_define(nullptr, nullptr, 3, av);
    }
}

class FileDbTest : public FilesTest
{
  protected:
    t_pathlink *saved = nullptr;
    t_pathlink *ours = nullptr;

    void SetUp() override
    {
        FilesTest::SetUp();
        clearlog();
        post_setlogtap(filedb_fixture::logtap);
        saved = *path_getsearchlist();
        *path_getsearchlist() = nullptr;
        pathcache_setupdatesleep(0);
        if (gensym("###NOX_DB_READY###")->thing) filedb_fixture::finalisedbefore = true;
        gensym("###NOX_DB_READY###")->thing = nullptr;
    }
    void TearDown() override
    {
        pathcache_free();
        pathcache_db_enable(0);
        pathcache_db_log(1, 0);
        post_setlogtap(nullptr);
        path_freelist(path_getsearchlist());
        *path_getsearchlist() = saved;
        path_buildcache();
        FilesTest::TearDown();
    }

    static void clearlog()
    {
        std::lock_guard<std::mutex> l(filedb_fixture::g_loglock);
        filedb_fixture::g_log.clear();
    }
    static long logcount(const std::string &needle)
    {
        std::lock_guard<std::mutex> l(filedb_fixture::g_loglock);
        return std::count_if(filedb_fixture::g_log.begin(), filedb_fixture::g_log.end(),
                             [&](const std::string &s) { return s.find(needle) != std::string::npos; });
    }

    void write(const std::string &rel, const std::string &bytes = "{}")
    {
        std::ofstream(root + "/" + rel, std::ios::binary) << bytes;
    }
    // Makes folders under the scratch folder, each holding the files named, and puts them on the
    // search list in order.
    void searchpath(const std::vector<std::pair<std::string, std::vector<std::string>>> &folders)
    {
        t_pathlink **list = path_getsearchlist();
        for (const auto &f : folders) {
            mkdirs(f.first);
            for (const auto &file : f.second) write(f.first + "/" + file);
            short id = folder(f.first);
            ASSERT_NE(id, 0) << f.first;
            t_pathlink *l = pathlink_new(id, id, 0, 0);
            t_pathlink **end = list;
            while (*end) end = &(*end)->next;
            *end = l;
        }
        path_buildcache();
    }

    // One start: enable, open, wait for every worker.
    void start()
    {
        pathcache_db_enable(1);
        pathcache_new();
        pathcache_waitidle(nox_tickloop_tick);
    }
    void restart()
    {
        pathcache_free();
        path_buildcache(); // a new process sees the folders as they are now
        clearlog();
        start();
    }

    Rows query(const char *sql, const char *value = nullptr)
    {
        Rows rows;
        t_object *r = nullptr;
        pathcache_sql(&r, sql, value);
        if (!r) return rows;
        char **rec;
        long n = db_result_numfields(r);
        while ((rec = db_result_nextrecord(r))) {
            std::vector<std::string> row;
            for (long i = 0; i < n; ++i) row.push_back(rec[i] ? rec[i] : "<NULL>");
            rows.push_back(row);
        }
        object_free(r);
        return rows;
    }
    std::string one(const char *sql, const char *value = nullptr)
    {
        Rows r = query(sql, value);
        return r.empty() || r[0].empty() ? "" : r[0][0];
    }
    std::string validity(const char *file) { return one("SELECT validity FROM files WHERE filename = \"%s\"", file); }

    std::string dbfile()
    {
        char full[2048];
        EXPECT_EQ(pathcache_getfilepath(nullptr, nullptr, full), 0);
        return full;
    }
};

#endif
