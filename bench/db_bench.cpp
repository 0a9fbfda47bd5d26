// The database interface against SQLite's own C interface: 100,000 insertions and 100,000
// selections by row id through db_query (format translated, values bound, result records made)
// and the same statements prepared, bound, stepped and finalized directly. Prints the overhead
// ratio of each pair (db_query / direct); the last lines are the machine-readable summary.
#include <benchmark/benchmark.h>

#include <sqlite3.h>

#include <cstring>

#include "bench/bench_support.h"
#include "core/files/db.h"
#include "core/files/sqlitedb.h"
#include "core/kernel/atom.h"
#include "core/kernel/attr.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"

namespace {

// Rows inserted, and ids selected, by each benchmark.
constexpr long kRows = 100000;

// Runs the kernel and sqlite class setup once per process, guarded by the static flag, so both
// db_query benchmarks may call open_db.
void boot()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    nox_bench::start_basics();
    attr_install_hooks();
    obex_init();
    cpost_init();
    post_init();
    sqlite_initclass();
}

// Creates a sqlite database object from four attribute atoms, @rambased 1 and @db with the given
// name, then makes sure table t exists and is empty, so each benchmark starts on an empty table.
t_database *open_db(const char *name)
{
    boot();
    t_atom av[4];
    atom_setsym(av, gensym("@rambased"));
    atom_setlong(av + 1, 1);
    atom_setsym(av + 2, gensym("@db"));
    atom_setsym(av + 3, gensym(name));
    auto *db = static_cast<t_database *>(object_new_typed(gensym("nobox"), gensym("sqlite"), 4, av));
    db_query(db, nullptr, "CREATE TABLE IF NOT EXISTS t (id INTEGER PRIMARY KEY, name TEXT, size INTEGER)");
    db_query(db, nullptr, "DELETE FROM t");
    return db;
}

// An in-memory SQLite connection with the same table layout as open_db, so both sides insert and
// select the same rows.
sqlite3 *open_direct()
{
    sqlite3 *db = nullptr;
    sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
    sqlite3_exec(db, "CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT, size INTEGER)", nullptr, nullptr, nullptr);
    return db;
}

// Returns a static buffer that each call overwrites, e.g. "file7.noxpat" for 7; the pointer is
// good only until the next call.
const char *name_of(long i)
{
    static char buf[32];
    snprintf(buf, sizeof buf, "file%ld.noxpat", i);
    return buf;
}

// Emptying the table is untimed; the 100,000 inserts share one transaction, with the name quoted
// into the statement text by the format.
void BM_DbQueryInsert(benchmark::State &state)
{
    t_database *db = open_db("bench-insert");
    for (auto _ : state) {
        state.PauseTiming();
        db_query(db, nullptr, "DELETE FROM t");
        state.ResumeTiming();
        db_transaction_start(db);
        for (long i = 0; i < kRows; i++)
            db_query(db, nullptr, "INSERT INTO t (name, size) VALUES ('%s', %ld)", name_of(i), i);
        db_transaction_end(db);
    }
    state.SetItemsProcessed(state.iterations() * kRows);
    db_close(&db);
}

// Prepares, binds, steps and finalizes a fresh statement for each row, the same steps counted as
// db_query's cost.
void BM_DirectInsert(benchmark::State &state)
{
    sqlite3 *db = open_direct();
    for (auto _ : state) {
        state.PauseTiming();
        sqlite3_exec(db, "DELETE FROM t", nullptr, nullptr, nullptr);
        state.ResumeTiming();
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        for (long i = 0; i < kRows; i++) {
            sqlite3_stmt *st = nullptr;
            sqlite3_prepare_v2(db, "INSERT INTO t (name, size) VALUES (?1, ?2)", -1, &st, nullptr);
            const char *n = name_of(i);
            // SQLITE_TRANSIENT makes SQLite copy the text, which is needed because name_of's
            // buffer changes on the next call.
            sqlite3_bind_text(st, 1, n, (int)strlen(n), SQLITE_TRANSIENT);
            sqlite3_bind_int64(st, 2, i);
            sqlite3_step(st);
            sqlite3_finalize(st);
        }
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    }
    state.SetItemsProcessed(state.iterations() * kRows);
    sqlite3_close(db);
}

// The rows are inserted once, untimed; on the emptied table the integer primary key gives them ids
// 1 to 100,000, the range the loop selects.
void BM_DbQuerySelect(benchmark::State &state)
{
    t_database *db = open_db("bench-select");
    db_transaction_start(db);
    for (long i = 0; i < kRows; i++)
        db_query(db, nullptr, "INSERT INTO t (name, size) VALUES ('%s', %ld)", name_of(i), i);
    db_transaction_end(db);
    t_db_result *r = nullptr;
    long sum = 0;
    for (auto _ : state)
        for (long i = 1; i <= kRows; i++) {
            // r is reused for each query and freed once after the loop.
            db_query(db, &r, "SELECT name, size FROM t WHERE id = %ld", i);
            // Each id should match one record, so after all iterations sum must equal iterations
            // times 100,000.
            sum += db_result_numrecords(r);
        }
    if (sum != state.iterations() * kRows)
        state.SkipWithError("missing rows");
    state.SetItemsProcessed(state.iterations() * kRows);
    object_free(r);
    db_close(&db);
}

void BM_DirectSelect(benchmark::State &state)
{
    sqlite3 *db = open_direct();
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    for (long i = 0; i < kRows; i++) {
        sqlite3_stmt *st = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO t (name, size) VALUES (?1, ?2)", -1, &st, nullptr);
        // A length of -1 lets SQLite read the text up to its terminating NUL.
        sqlite3_bind_text(st, 1, name_of(i), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int64(st, 2, i);
        sqlite3_step(st);
        sqlite3_finalize(st);
    }
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    long sum = 0;
    for (auto _ : state)
        for (long i = 1; i <= kRows; i++) {
            sqlite3_stmt *st = nullptr;
            sqlite3_prepare_v2(db, "SELECT name, size FROM t WHERE id = ?1", -1, &st, nullptr);
            sqlite3_bind_int64(st, 1, i);
            // Reads both columns of every returned row so the direct side does the work the result
            // records carry, and counts the rows.
            while (sqlite3_step(st) == SQLITE_ROW) {
                benchmark::DoNotOptimize(sqlite3_column_text(st, 0));
                benchmark::DoNotOptimize(sqlite3_column_text(st, 1));
                sum++;
            }
            sqlite3_finalize(st);
        }
    if (sum != state.iterations() * kRows)
        state.SkipWithError("missing rows");
    state.SetItemsProcessed(state.iterations() * kRows);
    sqlite3_close(db);
}

// Fixed iterations put "/iterations:5" into the benchmark names, which is why main's pairs use
// those names.
BENCHMARK(BM_DbQueryInsert)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_DirectInsert)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_DbQuerySelect)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_DirectSelect)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char **argv)
{
    // Each pair gives a label, the measured and the reference benchmark names, and the summary key
    // for their ratio.
    static const nox_bench::RatioPair pairs[] = {
        {"100,000 inserts", "BM_DbQueryInsert/iterations:5", "BM_DirectInsert/iterations:5", "db_insert_overhead"},
        {"100,000 selects by id", "BM_DbQuerySelect/iterations:5", "BM_DirectSelect/iterations:5", "db_select_overhead"},
    };
    static const nox_bench::RatioTable table = {"db_query ns", "direct ns", 24, 14, 0, 3};
    return nox_bench::run_and_print_ratios(argc, argv, pairs, 2, table);
}
