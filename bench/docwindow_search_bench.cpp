// The documentation window's search: its four statements (vignettes, tutorials, reference pages,
// help patchers) over a file database of 5,000 documents, with the rows read into the page's
// records; against the same LIKE scans prepared directly in SQLite over a copy of the same
// tables, rows read the same way, in the same run. A rare word matches 1% of the documents, a
// common one 20%. Prints ours / direct for each (target: at most 1.5).
#include <benchmark/benchmark.h>

#include <sqlite3.h>
#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "core/files/db.h"
#include "core/files/filekind.h"
#include "core/files/path.h"
#include "core/files/pathcache.h"
#include "core/files/searchpath.h"
#include "core/kernel/atom.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "jpatcherlib/browsers/docs/docwindow.h"
#include "tests/support/test_kernel.h"
#include "tests/support/tick_loop.h"

namespace {

// Each document i gets the kind kKinds[i % 4], so 1,250 per kind. document(i) puts "common" into
// every fifth text (1,000 of them, the 20%) and "needle" into every hundredth (50, the 1%).
constexpr int kDocuments = 5000;
// The order is shared: index k names the statement g_statements[k], the role roles[k] in setup and
// the section results->sections[k] that both searches fill.
const char *const kKinds[] = {"vignette", "tutorial", "reffile", "helpfile"};

// Empty until setup has run. setup uses it to run only once, and main uses it to decide whether
// there is a folder to remove.
std::string g_root;
sqlite3 *g_direct = nullptr;
sqlite3_stmt *g_statements[4] = {};
// Adjusted real time, in milliseconds, of each iteration run, keyed by benchmark name with its
// "/real_time" suffix. Recorder fills it and main reads it.
std::map<std::string, double> g_times;

// Deterministic text of 60 words chosen by a linear congruential sequence seeded from i, plus the
// markers. For i = 0, as 0 is a multiple of both 5 and 100, "common" follows word 30 and "needle"
// follows word 40. None of the fourteen words holds either marker, so only the inserted ones
// match.
std::string document(int i)
{
    static const char *const words[] = {"Signal", "message", "patcher", "object", "audio", "Control", "list",
                                        "number", "symbol", "buffer", "window", "value", "output", "input"};
    std::string text;
    unsigned seed = (unsigned)i * 2654435761u;
    for (int w = 0; w < 60; ++w) {
        seed = seed * 1103515245u + 12345u;
        text += words[(seed >> 16) % 14];
        text += ' ';
        if (w == 30 && i % 5 == 0)
            text += "common ";
        if (w == 40 && i % 100 == 0)
            text += "needle ";
    }
    return text;
}

// Any failing statement ends the whole process with status 1, since the direct database cannot be
// half built. err may stay null, and is then printed as "?".
void exec(const char *sql)
{
    char *err = nullptr;
    if (sqlite3_exec(g_direct, sql, nullptr, nullptr, &err) != SQLITE_OK) {
        std::fprintf(stderr, "direct: %s: %s\n", sql, err ? err : "?");
        sqlite3_free(err);
        std::exit(1);
    }
}

// Copies the rows of a query of the file database into a table of the direct database.
void copy(const char *select, const char *insert, int columns)
{
    t_object *r = nullptr;
    pathcache_sql(&r, select);
    // With no result object nothing is copied, and the direct table stays empty.
    if (!r)
        return;
    sqlite3_stmt *st = nullptr;
    sqlite3_prepare_v2(g_direct, insert, -1, &st, nullptr);
    const long n = db_result_numrecords(r);
    for (long i = 0; i < n; i++) {
        for (int c = 0; c < columns; c++) {
            const char *v = db_result_string(r, i, c);
            // Every column is bound as text, a null one as the empty string. The INTEGER columns'
            // affinity turns numeric text back into integers, so the ids still match in the joins.
            // SQLITE_TRANSIENT has SQLite copy the string at once.
            sqlite3_bind_text(st, c + 1, v ? v : "", -1, SQLITE_TRANSIENT);
        }
        sqlite3_step(st);
        // Reset lets the one insert statement take the next row's bindings.
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    object_free(r);
}

void setup()
{
    // Every benchmark calls setup; only the first call builds the databases.
    if (!g_root.empty())
        return;
    // mkdtemp fills in the Xs in place, so the template must be a writable array.
    char tmpl[] = "/tmp/noxdocsearch-bench-XXXXXX";
    g_root = mkdtemp(tmpl);
    // Home and the config folder point into the scratch folder before the kernel boots.
    setenv("HOME", g_root.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (g_root + "/config").c_str(), 1);
    nox_test_boot();
    path_freelist(path_getsearchlist());
    // Each of the four kinds is defined as a file kind, with @showextension 0, before the path
    // cache is made. Their role ids are looked up by the same names below.
    for (const char *k : kKinds) {
        t_atom av[3];
        atom_setsym(av, gensym(k));
        atom_setsym(av + 1, gensym("@showextension"));
        atom_setlong(av + 2, 0);
        filekind_define(nullptr, nullptr, 3, av);
    }
    pathcache_setupdatesleep(0);
    pathcache_db_enable(1);
    pathcache_new();
    // Waits, ticking the test loop, until the cache is idle, before any row is inserted.
    pathcache_waitidle(nox_tickloop_tick);
    long roles[4];
    for (int k = 0; k < 4; ++k)
        roles[k] = pathcache_role_id(kKinds[k]);
    t_object *db = pathcache_getdb();
    object_method(db, gensym("starttransaction"));
    char name[64], file[64];
    // Page i becomes file "page<i>.noxref.xml" and object "page<i>" with file_id_ext i + 1,
    // validity 1 (which the statements' VALIDITY = 1 requires) and role roles[i % 4]. Page 6, for
    // example, gets file id 7 and roles[2], "reffile".
    for (int i = 0; i < kDocuments; ++i) {
        snprintf(name, sizeof name, "page%d", i);
        snprintf(file, sizeof file, "page%d.noxref.xml", i);
        pathcache_sql(nullptr,
                      "INSERT INTO files (filename, path_id_ext, type_id_ext, validity) VALUES (\"%s\", 1, 1, 1)",
                      file);
        pathcache_sql(nullptr,
                      "INSERT INTO objects (name, file_id_ext, typed_usage_count, flags, tags, role_id_ext) "
                      "VALUES (\"%s\", %ld, 0, 1, '', %ld)",
                      name, (long)i + 1, roles[i % 4]);
    }
    object_method(db, gensym("endtransaction"));
    // The objects' ids follow the files'; each object gets one document.
    object_method(db, gensym("starttransaction"));
    t_object *r = nullptr;
    pathcache_sql(&r, "SELECT object_id, name, role_id_ext FROM objects");
    for (long i = 0; r && i < db_result_numrecords(r); i++) {
        const long id = db_result_long(r, i, 0);
        const long role = db_result_long(r, i, 2);
        int k = 0;
        // Turns the role id back into a kind index. The loop stops at 3, so any role other than
        // the first three is taken as "helpfile" without a check.
        while (k < 3 && roles[k] != role)
            k++;
        // The text comes from the row's position i in the result, not from the object id.
        pathcache_addcontent(db_result_string(r, i, 1), kKinds[k], id, document((int)i).c_str());
    }
    if (r)
        object_free(r);
    object_method(db, gensym("endtransaction"));

    // The same rows in a database of our own, for the direct scans.
    sqlite3_open(":memory:", &g_direct);
    exec("CREATE TABLE docs (doc_id INTEGER PRIMARY KEY NOT NULL, object_id_ext INTEGER, doc_title VARCHAR(256), "
         "doc_type VARCHAR(256), doc_content INTEGER)");
    exec("CREATE TABLE objects (object_id INTEGER PRIMARY KEY NOT NULL, file_id_ext INTEGER, name VARCHAR(256), "
         "role_id_ext INTEGER)");
    exec("CREATE TABLE files (file_id INTEGER PRIMARY KEY NOT NULL, filename VARCHAR(256), validity INTEGER)");
    exec("CREATE TABLE roles (role_id INTEGER PRIMARY KEY NOT NULL, rolename VARCHAR(256))");
    exec("BEGIN");
    copy("SELECT doc_id, object_id_ext, doc_title, doc_type, doc_content FROM docs",
         "INSERT INTO docs VALUES (?, ?, ?, ?, ?)", 5);
    copy("SELECT object_id, file_id_ext, name, role_id_ext FROM objects", "INSERT INTO objects VALUES (?, ?, ?, ?)", 4);
    copy("SELECT file_id, filename, validity FROM files", "INSERT INTO files VALUES (?, ?, ?)", 3);
    copy("SELECT role_id, rolename FROM roles", "INSERT INTO roles VALUES (?, ?)", 2);
    exec("COMMIT");
    for (int k = 0; k < 4; k++) {
        // Statement k holds the kind's name as a literal in its role subquery and takes the
        // pattern as parameter 1. Only the first three kinds also select doc_content, which is why
        // help patchers' records get an empty third field in direct_query.
        std::string sql = std::string("SELECT DISTINCT name, filename") + (k < 3 ? ", doc_content" : "") +
                          " FROM docs JOIN objects on docs.object_id_ext = objects.object_id "
                          "JOIN files on objects.file_id_ext = files.file_id "
                          "WHERE doc_content LIKE ? ESCAPE '#' AND role_id_ext IN "
                          "(SELECT role_id FROM roles WHERE rolename = '" +
                          kKinds[k] + "') AND VALIDITY = 1";
        // Prepared once here and reset after each use, so the timed loop does no parsing or
        // planning.
        sqlite3_prepare_v2(g_direct, sql.c_str(), -1, &g_statements[k], nullptr);
    }
}

long direct_query(const char *text, t_docwindow_results *results)
{
    // The pattern is the escaped text between two %, so LIKE matches it anywhere in doc_content.
    std::vector<char> escaped(std::strlen(text) * 2 + 1);
    pathcache_escape(escaped.data(), text);
    const std::string pattern = std::string("%") + escaped.data() + "%";
    for (int k = 0; k < 4; k++) {
        sqlite3_stmt *st = g_statements[k];
        sqlite3_bind_text(st, 1, pattern.c_str(), -1, SQLITE_TRANSIENT);
        // Each row is read into the record shape the page's search fills. The step loop ends on
        // any result other than SQLITE_ROW, errors included.
        while (sqlite3_step(st) == SQLITE_ROW) {
            auto col = [st](int c) {
                const unsigned char *v = sqlite3_column_text(st, c);
                return std::string(v ? reinterpret_cast<const char *>(v) : "");
            };
            results->sections[k].push_back({col(0), col(1), k < 3 ? col(2) : std::string()});
        }
        // Reset so the statement can run again in the next call.
        sqlite3_reset(st);
    }
    return 0;
}

void ours(benchmark::State &state, const char *text)
{
    setup();
    // Records found by the last iteration, reported as the "records" counter so that the two
    // searches' counts can be compared.
    size_t found = 0;
    for (auto _ : state) {
        t_docwindow_results results;
        // A failed search marks the run as errored, but the loop still runs to its end.
        if (docwindow_search_query(text, &results) != 0)
            state.SkipWithError("the search failed");
        found = results.sections[0].size() + results.sections[1].size() + results.sections[2].size() +
                results.sections[3].size();
        benchmark::DoNotOptimize(found);
    }
    state.counters["records"] = static_cast<double>(found);
}

void direct(benchmark::State &state, const char *text)
{
    setup();
    size_t found = 0;
    for (auto _ : state) {
        t_docwindow_results results;
        direct_query(text, &results);
        found = results.sections[0].size() + results.sections[1].size() + results.sections[2].size() +
                results.sections[3].size();
        benchmark::DoNotOptimize(found);
    }
    state.counters["records"] = static_cast<double>(found);
}

void BM_DocSearchRare(benchmark::State &s) { ours(s, "needle"); }
void BM_DirectRare(benchmark::State &s) { direct(s, "needle"); }
void BM_DocSearchCommon(benchmark::State &s) { ours(s, "common"); }
void BM_DirectCommon(benchmark::State &s) { direct(s, "common"); }

// Keeps each run's real time per iteration, to print the ratios at the end.
class Recorder : public benchmark::ConsoleReporter {
public:
    // Only per-iteration runs that have iterations are kept, not aggregates such as means. With
    // UseRealTime their names carry "/real_time", which main adds when it looks them up.
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &r : runs)
            if (r.run_type == Run::RT_Iteration && r.iterations > 0)
                g_times[r.benchmark_name()] = r.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
};

} // namespace

BENCHMARK(BM_DocSearchRare)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DirectRare)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DocSearchCommon)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DirectCommon)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    Recorder reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // A benchmark filtered out of the run leaves no entry; operator[] then yields 0 and that
    // pair's line is skipped.
    for (const char *which : {"Rare", "Common"}) {
        const double a = g_times[std::string("BM_DocSearch") + which + "/real_time"];
        const double b = g_times[std::string("BM_Direct") + which + "/real_time"];
        if (a > 0 && b > 0)
            std::printf("%s word: four statements %.3f ms, direct SQLite %.3f ms, ratio %.2f (target <= 1.5)\n", which,
                        a, b, a / b);
    }
    // sqlite3_finalize accepts a null statement, so this also works when setup never ran.
    for (sqlite3_stmt *st : g_statements)
        sqlite3_finalize(st);
    if (g_direct)
        sqlite3_close(g_direct);
    pathcache_free();
    // g_root stays empty when no benchmark ran setup, and then there is no scratch folder to
    // remove.
    if (!g_root.empty())
        std::filesystem::remove_all(g_root);
    benchmark::Shutdown();
    return 0;
}
