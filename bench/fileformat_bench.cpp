// File types of a generated tree: fileformat_filetype over its 20,000 files (500 folders of 40),
// with sniffing off (the suffix decides; names without a known suffix give none) and on (a shared
// suffix or none reads the file's first bytes). items/s are files per second. The fast path cache and
// the file database type every file they index this way.
#include <benchmark/benchmark.h>

#include "bench/bench_tree.h"
#include "core/files/fileformat.h"

namespace {

nox_bench::FileTree &tree()
{
    static nox_bench::FileTree t;
    if (t.root.empty()) nox_bench::make_file_tree(t, 500, 40);
    return t;
}

void run(benchmark::State &state, long sniff)
{
    auto &t = tree();
    long typed = 0;
    for (auto _ : state) {
        typed = 0;
        for (const auto &f : t.files) {
            uint32_t type = 0;
            if (fileformat_filetype(f.second.c_str(), f.first, &type, nullptr, 0, sniff) && type) ++typed;
        }
        benchmark::DoNotOptimize(typed);
    }
    state.counters["typed"] = (double)typed;
    state.SetItemsProcessed((int64_t)state.iterations() * (int64_t)t.files.size());
}

void BM_FileTypeSniffOff(benchmark::State &state)
{
    run(state, 0);
}
BENCHMARK(BM_FileTypeSniffOff)->Unit(benchmark::kMillisecond);

void BM_FileTypeSniffOn(benchmark::State &state)
{
    run(state, 1);
}
BENCHMARK(BM_FileTypeSniffOn)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
