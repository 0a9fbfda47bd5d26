// The file database's searches ("db.search" and "db.simpledocsearch") over a fixture database of
// 20,000 objects and 5,000 documents, each document a few hundred characters of words; in searches
// per second. A rare word matches 1% of the documents, a common one 20%; each search writes its
// result file.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "core/files/filekind.h"
#include "core/files/pathcache.h"
#include "core/files/path.h"
#include "core/files/searchpath.h"
#include "core/kernel/atom.h"
#include "core/kernel/method.h"
#include "core/kernel/symbol.h"
#include "tests/support/test_kernel.h"
#include "tests/support/tick_loop.h"

namespace {

constexpr int kObjects = 20000;
constexpr int kDocuments = 5000;
// Object i gets the role of kKinds[i % 5].
const char *const kKinds[] = {"reffile", "tutorial", "vignette", "helpfile", "patcher"};

std::string g_root;

// A document of about 60 words: filler words, "common" in every fifth, "needle" in every hundredth.
std::string document(int i)
{
    static const char *const words[] = {"signal", "message", "patcher", "object", "audio", "control", "list",
                                        "number", "symbol", "buffer", "window", "value", "output", "input"};
    std::string text;
    unsigned seed = (unsigned)i * 2654435761u;
    for (int w = 0; w < 60; ++w) {
        seed = seed * 1103515245u + 12345u;
        // Bits 16 and up of the seed choose one of the 14 words.
        text += words[(seed >> 16) % 14];
        text += ' ';
        // i % 5 == 0 puts "common" in 1,000 of the 5,000 documents, which is 20%. i % 100 == 0
        // puts "needle" in 50 of them, which is 1%.
        if (w == 30 && i % 5 == 0) text += "common ";
        if (w == 40 && i % 100 == 0) text += "needle ";
    }
    return text;
}

void setup()
{
    if (!g_root.empty())
        return;
    char tmpl[] = "/tmp/noxfiledb-search-bench-XXXXXX";
    g_root = mkdtemp(tmpl);
    setenv("HOME", g_root.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (g_root + "/config").c_str(), 1);
    nox_test_boot();
    path_freelist(path_getsearchlist());
    // Each kind is defined with @showextension 0 before pathcache_role_id asks for its id.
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
    // Rows are inserted only once the new cache is idle.
    pathcache_waitidle(nox_tickloop_tick);
    long roles[5];
    // roles[k] holds the role id of kKinds[k].
    for (int k = 0; k < 5; ++k) roles[k] = pathcache_role_id(kKinds[k]);
    // The file rows below refer to this path as id 1.
    pathcache_sql(nullptr, "INSERT INTO paths (pathname, fullpath) VALUES ('lib', '/lib')");
    t_object *db = pathcache_getdb();
    // The 40,000 row inserts and the 5,000 contents are made between starttransaction and
    // endtransaction.
    object_method(db, gensym("starttransaction"));
    char name[64], file[64];
    for (int i = 0; i < kObjects; ++i) {
        snprintf(name, sizeof name, "obj%d", i);
        snprintf(file, sizeof file, "obj%d.noxpat", i);
        // Object i points at file id i + 1. That matches the file rows only while the files table
        // starts empty and numbers its rows from 1.
        pathcache_sql(nullptr,
                      "INSERT INTO files (filename, path_id_ext, type_id_ext, validity) VALUES (\"%s\", 1, 1, 1)",
                      file);
        pathcache_sql(nullptr,
                      "INSERT INTO objects (name, file_id_ext, typed_usage_count, flags, tags, role_id_ext) "
                      "VALUES (\"%s\", %ld, 0, 1, '', %ld)",
                      name, (long)i + 1, roles[i % 5]);
    }
    // Documents for every fourth object, so each kind has a thousand.
    for (int d = 0; d < kDocuments; ++d) {
        // Objects 0, 4, 8 … 19,996 get documents. Because 4 and 5 share no factor, object % 5
        // cycles through all five kinds; for example, d = 3 gives object 12, which is a
        // "vignette".
        int object = d * (kObjects / kDocuments);
        snprintf(name, sizeof name, "obj%d", object);
        // The id passed is object + 1, the same numbering used for the object rows above.
        pathcache_addcontent(name, kKinds[object % 5], object + 1, document(d).c_str());
    }
    object_method(db, gensym("endtransaction"));
}

void search(benchmark::State &state, const char *kind, const char *text)
{
    setup();
    // Every iteration writes its results to the same file, overwriting the previous one.
    std::string out = g_root + "/results.json";
    for (auto _ : state)
        pathcache_db_search(out.c_str(), kind, text);
    // kIsRate turns the iteration count into searches per second of measured real time.
    state.counters["searches_per_s"] = benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
}

void simple(benchmark::State &state, const char *text)
{
    setup();
    std::string out = g_root + "/results.json";
    for (auto _ : state)
        pathcache_db_simpledocsearch(out.c_str(), text);
    state.counters["searches_per_s"] = benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
}

void BM_SearchRare(benchmark::State &state) { search(state, "reffile", "needle"); }
void BM_SearchCommon(benchmark::State &state) { search(state, "reffile", "common"); }
void BM_SearchHelpfile(benchmark::State &state) { search(state, "helpfile", "common"); }
void BM_SimpleDocSearchRare(benchmark::State &state) { simple(state, "\"needle\""); }
void BM_SimpleDocSearchCommon(benchmark::State &state) { simple(state, "common"); }

} // namespace

// No iteration count is fixed here, so the library decides how many searches each benchmark runs.
BENCHMARK(BM_SearchRare)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SearchCommon)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SearchHelpfile)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SimpleDocSearchRare)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SimpleDocSearchCommon)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    // The cache is freed before the temporary root holding its files is removed.
    pathcache_free();
    if (!g_root.empty())
        std::filesystem::remove_all(g_root);
    benchmark::Shutdown();
    return 0;
}
