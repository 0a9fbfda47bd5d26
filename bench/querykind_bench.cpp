// Each named query's statement on a file database of 20,000 objects, run through its kind (the
// database interface: statement translation, bound values, the result object) against the same
// SQL prepared, bound and stepped directly in SQLite on the same file. Prints the ratios (target:
// at most 1.5). Both sides run on the calling thread, so each iteration is timed by the thread's
// processor time: on a loaded machine wall-clock time mostly measured the other programs.
#include <benchmark/benchmark.h>

#include <sqlite3.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "core/files/db.h"
#include "core/files/pathcache.h"
#include "core/kernel/linklist.h"
#include "jpatcherlib/browsers/querykind.h"
#include "system/sysfolders.h"
#include "tests/support/test_kernel.h"

namespace {

// Large enough that each query reads thousands of rows, so per-row costs dominate the timing.
constexpr long kObjects = 20000;
constexpr long kStatements = 12; // the ten kinds, then the audio and stage queries

std::string g_folder, g_file;
t_object *g_db = nullptr;           // keeps the database open under its name
// Filled by querykind_init in boot, which aborts unless it holds exactly ten kinds; BM_Kind
// reaches them by indexes 0 to 9.
t_linklist *g_kinds = nullptr;

// Four tables, an index on objects.file_id_ext, and the four roles numbered 1 to 4 that objects
// refer to by role_id_ext.
const char *const kSchema =
    "CREATE TABLE files (file_id INTEGER PRIMARY KEY NOT NULL, path_id_ext INTEGER, type_id_ext INTEGER, filename "
    "VARCHAR(256), date_created VARCHAR(256), date_modified VARCHAR(256), size INTEGER, validity INTEGER);"
    "CREATE TABLE objects (object_id INTEGER PRIMARY KEY NOT NULL, file_id_ext INTEGER, name VARCHAR(256), "
    "role_id_ext INTEGER, typed_usage_count INTEGER, flags INTEGER, tags TEXT, description TEXT);"
    "CREATE TABLE metadata (metadata_id INTEGER PRIMARY KEY NOT NULL, object_id_ext INTEGER, class VARCHAR(256), "
    "data TEXT, object_name VARCHAR(256), object_role_id_ext INTEGER);"
    "CREATE TABLE roles (role_id INTEGER PRIMARY KEY NOT NULL, rolename VARCHAR(256), show_suffix INTEGER);"
    "CREATE INDEX objects_file_id_ext ON objects (file_id_ext);"
    "INSERT INTO roles (role_id, rolename) VALUES (1, 'patcher'), (2, 'object'), (3, 'audiofile'), (4, 'codegen');";

// A file database of kObjects objects with tags spread over them, written directly.
void fill(sqlite3 *db)
{
    // Tag t goes on object i when (i + t) % (t + 2) == 0: "bpatcher" (t 0) on every even i, "dsp"
    // (t 8) on i = 2, 12, 22 and so on, about one in ten.
    static const char *const tags[] = {"bpatcher", "abstraction", "pfft", "poly", "midi", "vog", "quiver", "lux", "dsp"};
    sqlite3_exec(db, kSchema, nullptr, nullptr, nullptr);
    // One transaction around all the inserts, so SQLite does not commit each row separately.
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt *file = nullptr, *object = nullptr, *meta = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO files (file_id, filename, validity) VALUES (?1, ?2, ?3)", -1, &file, nullptr);
    // ?1 fills both object_id and file_id_ext, so object i belongs to file i.
    sqlite3_prepare_v2(db,
                       "INSERT INTO objects (object_id, file_id_ext, name, role_id_ext, typed_usage_count, flags) "
                       "VALUES (?1, ?1, ?2, ?3, 0, ?4)",
                       -1, &object, nullptr);
    sqlite3_prepare_v2(db, "INSERT INTO metadata (object_id_ext, class, data) VALUES (?1, 'tag', ?2)", -1, &meta, nullptr);
    for (long i = 1; i <= kObjects; i++) {
        // Multiples of 7 get the "stage.thing" prefix and multiples of 11 a trailing "~": i = 77
        // gives "stage.thing77~".
        std::string name = (i % 7 == 0 ? "stage.thing" : "file") + std::to_string(i) + (i % 11 == 0 ? "~" : "");
        sqlite3_bind_int64(file, 1, i);
        sqlite3_bind_text(file, 2, name.c_str(), -1, SQLITE_TRANSIENT);
        // Files for multiples of 13 get validity -1; all others get 0.
        sqlite3_bind_int64(file, 3, i % 13 == 0 ? -1 : 0);
        sqlite3_step(file);
        // Each statement is reset after its step so it can be bound again for the next row.
        sqlite3_reset(file);
        sqlite3_bind_int64(object, 1, i);
        sqlite3_bind_text(object, 2, name.c_str(), -1, SQLITE_TRANSIENT);
        // Roles cycle 2, 3, 4, 1: i = 4 gives role 1, "patcher".
        sqlite3_bind_int64(object, 3, 1 + i % 4);
        // Flags are 8 on multiples of 17 and 0 otherwise.
        sqlite3_bind_int64(object, 4, i % 17 == 0 ? 8 : 0);
        sqlite3_step(object);
        sqlite3_reset(object);
        for (long t = 0; t < 9; t++)
            if ((i + t) % (t + 2) == 0) {
                sqlite3_bind_int64(meta, 1, i);
                sqlite3_bind_text(meta, 2, tags[t], -1, SQLITE_STATIC);
                sqlite3_step(meta);
                sqlite3_reset(meta);
            }
    }
    sqlite3_finalize(file);
    sqlite3_finalize(object);
    sqlite3_finalize(meta);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
}

// Builds everything once; each benchmark calls it first, and later calls return at once.
void boot()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    nox_test_boot();
    g_folder = nox_bench::scratch_folder("/tmp/nox-querykind-bench-XXXXXX");
    g_file = g_folder + "/files.db3";
    sqlite3 *db = nullptr;
    // The file is written and closed by SQLite directly before the kernel opens it under its own
    // name.
    sqlite3_open(g_file.c_str(), &db);
    fill(db);
    sqlite3_close(db);
    pathcache_db_enable(1);
    if (db_open(gensym("__nox5db__"), g_file.c_str(), &g_db) != 0)
        std::abort();
    querykind_init(&g_kinds);
    if (!g_kinds || linklist_getsize(g_kinds) != 10)
        std::abort();
}

// The format as SQLite text: "%%" is "%", the quoted "%s" the first parameter.
std::string direct_sql(const char *format)
{
    // Example: "name LIKE '%%~' AND role = '%s'" becomes "name LIKE '%~' AND role = ?1".
    std::string s = format;
    for (size_t at; (at = s.find("'%s'")) != std::string::npos;)
        s.replace(at, 4, "?1");
    // Moving on one character after each replacement turns each "%%" pair into one "%", so "%%%%"
    // becomes "%%" and not "%".
    for (size_t at = 0; (at = s.find("%%", at)) != std::string::npos; at++)
        s.replace(at, 2, "%");
    return s;
}

void BM_Kind(benchmark::State &state)
{
    boot();
    long index = state.range(0);
    auto *kind = index < 10 ? static_cast<t_querykind *>(linklist_getindex(g_kinds, index)) : nullptr;
    // Indexes 10 and 11 have no kind object; they call the audio or stage function with a null
    // kind.
    t_querykind_fn fn = kind ? kind->queryfn : index == 10 ? querykind_audio : querykind_stage;
    long rows = 0;
    for (auto _ : state) {
        // Thread CPU time is taken around the query, the read of its rows and the freeing of its
        // result, and is reported with SetIterationTime.
        double start = nox_bench::thread_cpu_seconds();
        t_object *r = nullptr;
        fn(kind, &r);
        // Read as "execute" reads them: a record at a time.
        rows = 0;
        while (char **rec = db_result_nextrecord(r)) {
            benchmark::DoNotOptimize(rec[0]);
            benchmark::DoNotOptimize(rec[1]);
            rows++;
        }
        object_free(r);
        state.SetIterationTime(nox_bench::thread_cpu_seconds() - start);
    }
    // Rows counted in the last iteration, shown beside BM_Direct's count for the same index so
    // both sides can be checked for the same result.
    state.counters["rows"] = static_cast<double>(rows);
}

void BM_Direct(benchmark::State &state)
{
    boot();
    long index = state.range(0);
    // The same statement index the kind runs, turned into plain SQLite text.
    std::string sql = direct_sql(querykind_statement_internal(index));
    sqlite3 *db = nullptr;
    // A second, read-only connection to the same file, apart from the kernel's open database.
    sqlite3_open_v2(g_file.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_FULLMUTEX, nullptr);
    long rows = 0;
    for (auto _ : state) {
        double start = nox_bench::thread_cpu_seconds();
        sqlite3_stmt *st = nullptr;
        // The statement is prepared again in every iteration, so parsing falls inside each timed
        // span.
        sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr);
        // Only statement 0 is given a bound value here: "patcher" for ?1.
        if (index == 0)
            sqlite3_bind_text(st, 1, "patcher", -1, SQLITE_STATIC);
        rows = 0;
        // Any result other than SQLITE_ROW, errors included, ends the loop.
        while (sqlite3_step(st) == SQLITE_ROW) {
            benchmark::DoNotOptimize(sqlite3_column_text(st, 0));
            benchmark::DoNotOptimize(sqlite3_column_text(st, 1));
            rows++;
        }
        sqlite3_finalize(st);
        state.SetIterationTime(nox_bench::thread_cpu_seconds() - start);
    }
    state.counters["rows"] = static_cast<double>(rows);
    sqlite3_close(db);
}

// Runs once for each index from 0 to 11; UseManualTime makes the reported time the CPU seconds set
// in each iteration.
BENCHMARK(BM_Kind)->DenseRange(0, kStatements - 1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Direct)->DenseRange(0, kStatements - 1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    static const char *const what[kStatements] = {"patcher (generic)", "bpatchers", "abstractions", "pfft",
                                                  "poly", "midi", "vog", "quiver", "dsp lux", "quiver lux",
                                                  "audio", "stage"};
    // pairs holds c_str pointers into names, so names is filled completely before the second loop
    // takes any pointer from it.
    static std::vector<std::string> names;
    static std::vector<nox_bench::RatioPair> pairs;
    names.reserve(3 * kStatements);
    for (long i = 0; i < kStatements; i++) {
        // Google Benchmark names a run "BM_Kind/3/manual_time" for argument 3 with manual time;
        // the ratio table finds the runs by these exact names.
        names.push_back("BM_Kind/" + std::to_string(i) + "/manual_time");
        names.push_back("BM_Direct/" + std::to_string(i) + "/manual_time");
        names.push_back(std::string("querykind_ratio_") + std::to_string(i));
    }
    for (long i = 0; i < kStatements; i++)
        pairs.push_back({what[i], names[3 * i].c_str(), names[3 * i + 1].c_str(), names[3 * i + 2].c_str()});
    static const nox_bench::RatioTable table = {"kind ns", "direct ns", 20, 14, 0, 2};
    int rc = nox_bench::run_and_print_ratios(argc, argv, pairs.data(), pairs.size(), table);
    // The scratch folder, with its database file, is removed only after every run has finished.
    sysfolders_deletetree(g_folder.c_str());
    return rc;
}
