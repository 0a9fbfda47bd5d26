// The file database over a search path of 500 folders holding 20,000 files (no sleep between
// folders): the first build of a new database and an unchanged second start, in files per second,
// against inserting the same file and object rows with prepared statements in one transaction
// through SQLite's C interface. Prints the ratios (file database / direct) at the end.
#include <benchmark/benchmark.h>

#include <sqlite3.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/files/pathcache.h"
#include "core/files/path.h"
#include "core/files/searchpath.h"
#include "tests/support/test_kernel.h"
#include "tests/support/tick_loop.h"

namespace {

constexpr int kFolders = 500;
constexpr int kPerFolder = 40;
constexpr long kFiles = (long)kFolders * kPerFolder;

std::string g_root;
double g_first = 0, g_second = 0, g_direct = 0; // files per second

void setup()
{
    if (!g_root.empty())
        return;
    // mkdtemp rewrites the trailing XXXXXX in place, so the template has to be a writable array
    // rather than a string literal.
    char tmpl[] = "/tmp/noxfiledb-bench-XXXXXX";
    g_root = mkdtemp(tmpl);
    // Both variables are set before nox_test_boot, so anything the boot derives from HOME or
    // XDG_CONFIG_HOME points inside the temporary root.
    setenv("HOME", g_root.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (g_root + "/config").c_str(), 1);
    nox_test_boot();
    t_pathlink **list = path_getsearchlist();
    path_freelist(list);
    // end always addresses the slot that takes the next link: first the list head, then the
    // previous link's next field. The folders are therefore linked in creation order.
    t_pathlink **end = list;
    // This builds 500 folders of 40 files each, 20,000 files named like obj7_12.noxpat, each
    // holding "{}".
    for (int f = 0; f < kFolders; ++f) {
        std::string dir = g_root + "/lib/f" + std::to_string(f);
        std::filesystem::create_directories(dir);
        for (int i = 0; i < kPerFolder; ++i)
            std::ofstream(dir + "/obj" + std::to_string(f) + "_" + std::to_string(i) + ".noxpat") << "{}";
        short id = 0;
        char name[MAX_FILENAME_CHARS];
        // This turns the folder's full path into the path id that the new search-list link is
        // built from.
        path_frompathname(dir.c_str(), &id, name);
        *end = pathlink_new(id, id, 0, 0);
        end = &(*end)->next;
    }
    // The cache is built only after the whole search list is linked, so it sees all 500 folders.
    path_buildcache();
    pathcache_setupdatesleep(0);
    // The database is enabled here, before any benchmark calls pathcache_new.
    pathcache_db_enable(1);
}

// This is the file that BM_FirstBuild deletes before each timed start, and that
// BM_UnchangedSecondStart deletes only once before its warm-up.
std::string dbfile()
{
    char full[2048];
    pathcache_getfilepath(nullptr, nullptr, full);
    return full;
}

void start()
{
    // pathcache_waitidle keeps driving the tick loop, so the timed span covers the work left
    // running after pathcache_new returns, not only the call itself.
    pathcache_new();
    pathcache_waitidle(nox_tickloop_tick);
}

void BM_FirstBuild(benchmark::State &state)
{
    setup();
    for (auto _ : state) {
        // Freeing the previous cache and deleting its database are excluded from timing, so only
        // start() is measured.
        state.PauseTiming();
        pathcache_free();
        unlink(dbfile().c_str());
        state.ResumeTiming();
        start();
    }
    // kIsRate divides the value by the measured time. For example, 3 iterations × 20,000 files =
    // 60,000, taken over 1.5 s, reports 40,000 files/s.
    state.counters["files_per_s"] = benchmark::Counter((double)kFiles * state.iterations(), benchmark::Counter::kIsRate);
}

void BM_UnchangedSecondStart(benchmark::State &state)
{
    setup();
    // This untimed warm-up builds the database once, so every timed start finds it already filled
    // and the tree unchanged.
    pathcache_free();
    unlink(dbfile().c_str());
    start();
    for (auto _ : state) {
        state.PauseTiming();
        // Only the in-memory cache is freed; the database file stays for the next start.
        pathcache_free();
        state.ResumeTiming();
        start();
    }
    state.counters["files_per_s"] = benchmark::Counter((double)kFiles * state.iterations(), benchmark::Counter::kIsRate);
}

// The same file and object rows inserted directly: prepared statements, one transaction.
void BM_DirectInsert(benchmark::State &state)
{
    setup();
    // The file lives inside g_root, so the remove_all in main deletes it too.
    std::string file = g_root + "/direct.db3";
    for (auto _ : state) {
        state.PauseTiming();
        unlink(file.c_str());
        sqlite3 *db = nullptr;
        sqlite3_open(file.c_str(), &db);
        sqlite3_exec(db,
                     "PRAGMA synchronous = OFF; PRAGMA journal_mode = OFF; PRAGMA page_size = 65536;"
                     "CREATE TABLE files (file_id INTEGER PRIMARY KEY NOT NULL, path_id_ext INTEGER, type_id_ext "
                     "INTEGER, filename VARCHAR(256), date_created VARCHAR(256), date_modified VARCHAR(256), size "
                     "INTEGER, validity INTEGER);"
                     "CREATE TABLE objects (object_id INTEGER PRIMARY KEY NOT NULL, file_id_ext INTEGER, name "
                     "VARCHAR(256), role_id_ext INTEGER, typed_usage_count INTEGER, flags INTEGER, tags TEXT, "
                     "description TEXT);",
                     nullptr, nullptr, nullptr);
        // Opening the file and creating the schema stay untimed. Preparing the statements, all of
        // the inserts and the commit are timed.
        state.ResumeTiming();
        sqlite3_stmt *fs = nullptr, *os = nullptr;
        sqlite3_prepare_v2(db,
                           "INSERT INTO files (filename, path_id_ext, type_id_ext, date_modified, date_created, "
                           "size, validity) VALUES (?1, ?2, ?3, ?4, ?5, ?6, 1)",
                           -1, &fs, nullptr);
        sqlite3_prepare_v2(db,
                           "INSERT INTO objects (name, file_id_ext, typed_usage_count, flags, tags, role_id_ext, "
                           "description) VALUES (?1, ?2, 0, 1, '', ?3, '')",
                           -1, &os, nullptr);
        // A single transaction covers all 40,000 inserts, one files row and one objects row for
        // each file.
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        char name[64];
        for (int f = 0; f < kFolders; ++f)
            for (int i = 0; i < kPerFolder; ++i) {
                snprintf(name, sizeof name, "obj%d_%d.noxpat", f, i);
                // SQLITE_TRANSIENT makes SQLite copy the text, because name is rewritten on each
                // pass and truncated before the object insert.
                sqlite3_bind_text(fs, 1, name, -1, SQLITE_TRANSIENT);
                sqlite3_bind_int(fs, 2, f + 1);
                sqlite3_bind_int(fs, 3, 5);
                // SQLITE_STATIC is enough here because the literal outlives both statements.
                sqlite3_bind_text(fs, 4, "2026-01-01 00:00:00", -1, SQLITE_STATIC);
                sqlite3_bind_text(fs, 5, "2026-01-01 00:00:00", -1, SQLITE_STATIC);
                sqlite3_bind_int(fs, 6, 2);
                sqlite3_step(fs);
                // Resetting lets the prepared statement run again on the next file; every
                // parameter is bound afresh each time.
                sqlite3_reset(fs);
                // The files row's id is read right after its step and becomes the object's
                // file_id_ext.
                sqlite3_int64 id = sqlite3_last_insert_rowid(db);
                // Seven characters are cut off, the length of ".noxpat". For example,
                // "obj3_12.noxpat" becomes "obj3_12".
                name[strlen(name) - 7] = 0;
                sqlite3_bind_text(os, 1, name, -1, SQLITE_TRANSIENT);
                sqlite3_bind_int64(os, 2, id);
                sqlite3_bind_int(os, 3, 4);
                sqlite3_step(os);
                sqlite3_reset(os);
            }
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_finalize(fs);
        sqlite3_finalize(os);
        // Closing the database is left out of the timing.
        state.PauseTiming();
        sqlite3_close(db);
        state.ResumeTiming();
    }
    state.counters["files_per_s"] = benchmark::Counter((double)kFiles * state.iterations(), benchmark::Counter::kIsRate);
}

class Collector : public benchmark::ConsoleReporter {
public:
    // The base reporter still prints each run. Its files_per_s value is also kept under the
    // benchmark whose name it contains.
    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &r : runs) {
            auto it = r.counters.find("files_per_s");
            if (it == r.counters.end())
                continue;
            double v = it->second.value;
            if (r.benchmark_name().find("FirstBuild") != std::string::npos) g_first = v;
            else if (r.benchmark_name().find("Unchanged") != std::string::npos) g_second = v;
            else if (r.benchmark_name().find("Direct") != std::string::npos) g_direct = v;
        }
    }
};

} // namespace

// Each benchmark gets a fixed 3 iterations and wall-clock time, so time spent waiting in
// pathcache_waitidle is counted as well.
BENCHMARK(BM_FirstBuild)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_UnchangedSecondStart)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_DirectInsert)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    Collector reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // The cache is freed before its temporary root is removed.
    pathcache_free();
    // This guards the divisions; if the direct benchmark was filtered out, no ratios are printed.
    // For example, 40,000 / 200,000 prints a ratio of 0.20.
    if (g_direct > 0) {
        printf("first build: %.0f files/s, direct insert: %.0f files/s, ratio %.2f\n", g_first, g_direct,
               g_first / g_direct);
        printf("unchanged second start: %.0f files/s, ratio to direct insert %.2f\n", g_second, g_second / g_direct);
    }
    // g_root is empty only if no benchmark ran setup, and then there is nothing to remove.
    if (!g_root.empty())
        std::filesystem::remove_all(g_root);
    benchmark::Shutdown();
    return 0;
}
