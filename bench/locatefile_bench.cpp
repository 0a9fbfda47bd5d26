// locatefile_extended over a search path of 500 folders of 40 files (20,000 files), the first folder
// being the default folder:
//   a whole name in the default folder, a whole name through the fast cache, a base name with the
//   six patcher types (suffix completion) and a miss with those types;
// against the same searches with slow but complete searching and no fast cache (every folder of the
// search path probed in turn). Calls per second and the ratio are printed.
#include <benchmark/benchmark.h>

#include <string.h>

#include "bench/bench_tree.h"
#include "core/files/filedialog.h"
#include "core/files/locatefile.h"
#include "core/files/searchpath.h"

namespace {

uint32_t s_types[TYPELIST_MAX];
short s_ntypes = 0;

void setup(bool withcache)
{
    static nox_bench::FileTree t;
    static bool made = false, cached = false;
    if (!made) {
        made = true;
        nox_bench::make_file_tree(t, 500, 40);
        typelist_make(s_types, TYPELIST_PATCHERS, &s_ntypes);
        for (short id : t.folders)
            path_addpath(id, 0, 0);
        path_setdefault(t.folders.front(), 0);
    }
    if (withcache && !cached) {
        cached = true;
        path_buildcache();
    }
    g_nox_use_slow_but_complete_searching = withcache ? 0 : 1;
}

void run(benchmark::State &state, bool withcache, const char *name, bool typed, bool expect)
{
    setup(withcache);
    long found = 0;
    for (auto _ : state) {
        char buf[MAX_PATH_CHARS];
        strcpy(buf, name);
        short path = 0;
        uint32_t type = 0;
        found += locatefile_extended(buf, &path, &type, typed ? s_types : nullptr, typed ? s_ntypes : 0) == 0;
    }
    if ((found > 0) != expect) state.SkipWithError("unexpected result");
    state.SetItemsProcessed((int64_t)state.iterations());
}

// Slow searches first: the fast cache does not exist yet.
void BM_SlowDefault(benchmark::State &s) { run(s, false, "f0_0.noxpat", true, true); }
void BM_SlowWholeName(benchmark::State &s) { run(s, false, "f250_0.txt", false, true); }
void BM_SlowBaseName(benchmark::State &s) { run(s, false, "f250_0", true, true); }
void BM_SlowMiss(benchmark::State &s) { run(s, false, "nosuchfile", true, false); }
void BM_FastDefault(benchmark::State &s) { run(s, true, "f0_0.noxpat", true, true); }
void BM_FastWholeName(benchmark::State &s) { run(s, true, "f250_0.txt", false, true); }
void BM_FastBaseName(benchmark::State &s) { run(s, true, "f250_0", true, true); }
void BM_FastMiss(benchmark::State &s) { run(s, true, "nosuchfile", true, false); }
BENCHMARK(BM_SlowDefault);
BENCHMARK(BM_SlowWholeName);
BENCHMARK(BM_SlowBaseName);
BENCHMARK(BM_SlowMiss);
BENCHMARK(BM_FastDefault);
BENCHMARK(BM_FastWholeName);
BENCHMARK(BM_FastBaseName);
BENCHMARK(BM_FastMiss);

} // namespace

int main(int argc, char **argv)
{
    static const nox_bench::RatioPair pairs[] = {
        {"hit in the default folder", "BM_FastDefault", "BM_SlowDefault"},
        {"hit through the fast cache", "BM_FastWholeName", "BM_SlowWholeName"},
        {"base name, six patcher types", "BM_FastBaseName", "BM_SlowBaseName"},
        {"miss, six patcher types", "BM_FastMiss", "BM_SlowMiss"},
    };
    static const nox_bench::RatioTable table = {"fast ns", "slow ns", 30, 14, 0, 5};
    return nox_bench::run_and_print_ratios(argc, argv, pairs, 4, table);
}
