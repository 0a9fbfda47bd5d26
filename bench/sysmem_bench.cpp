// Small pointer blocks: sysmem_newptr / sysmem_freeptr against the system allocator's
// malloc / free, on the same sizes and patterns. Prints the time ratio sysmem / malloc of each
// pattern after the benchmark table.
#include "core/kernel/sysmem.h"
#include "core/kernel/systhread.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace {

// Sizes typical of the kernel's small records: atoms, list nodes, small arrays.
constexpr size_t kSizes[] = {16, 24, 32, 48, 64, 100, 128, 256};
constexpr size_t kSizeCount = sizeof kSizes / sizeof kSizes[0];
constexpr int kBatch = 1024;

struct Sysmem {
    static void *alloc(size_t n) { return sysmem_newptr(n); }
    static void release(void *p) { sysmem_freeptr(p); }
};
struct Malloc {
    static void *alloc(size_t n) { return std::malloc(n); }
    static void release(void *p) { std::free(p); }
};

// One block made and freed at once: the free-list fast path.
template <typename A> void BM_Pair(benchmark::State &state)
{
    size_t i = 0;
    for (auto _ : state) {
        void *p = A::alloc(kSizes[i++ % kSizeCount]);
        benchmark::DoNotOptimize(p);
        A::release(p);
    }
    state.SetItemsProcessed(state.iterations());
}

// A batch of mixed sizes made, then freed in a different order.
template <typename A> void BM_Batch(benchmark::State &state)
{
    std::vector<void *> blocks(kBatch);
    for (auto _ : state) {
        for (int i = 0; i < kBatch; ++i)
            blocks[static_cast<size_t>(i)] = A::alloc(kSizes[static_cast<size_t>(i) % kSizeCount]);
        benchmark::DoNotOptimize(blocks.data());
        for (int i = 0; i < kBatch; i += 2)
            A::release(blocks[static_cast<size_t>(i)]);
        for (int i = 1; i < kBatch; i += 2)
            A::release(blocks[static_cast<size_t>(i)]);
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}

BENCHMARK(BM_Pair<Sysmem>)->Name("pair/sysmem");
BENCHMARK(BM_Pair<Malloc>)->Name("pair/malloc");
BENCHMARK(BM_Batch<Sysmem>)->Name("batch/sysmem");
BENCHMARK(BM_Batch<Malloc>)->Name("batch/malloc");
BENCHMARK(BM_Batch<Sysmem>)->Name("batch4threads/sysmem")->Threads(4)->UseRealTime();
BENCHMARK(BM_Batch<Malloc>)->Name("batch4threads/malloc")->Threads(4)->UseRealTime();

// Keeps the time per iteration of every run, to print the ratios at the end.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> means, sums;
    std::map<std::string, int> counts;
    // Time per iteration of a benchmark: the mean over its repetitions.
    double time_of(const std::string &name) const
    {
        if (auto m = means.find(name); m != means.end())
            return m->second;
        auto s = sums.find(name);
        return s == sums.end() ? 0.0 : s->second / counts.at(name);
    }
    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &r : runs) {
            const std::string name = r.run_name.function_name;
            if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "mean")
                means[name] = r.GetAdjustedRealTime();
            else if (r.run_type == Run::RT_Iteration && r.iterations > 0) {
                sums[name] += r.GetAdjustedRealTime();
                counts[name] += 1;
            }
        }
    }
};

} // namespace

int main(int argc, char **argv)
{
    systhread_init();
    utils_init();
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nsysmem / malloc time ratio (lower is better for sysmem):\n");
    for (const char *pattern : {"pair", "batch", "batch4threads"}) {
        const double s = reporter.time_of(std::string(pattern) + "/sysmem");
        const double m = reporter.time_of(std::string(pattern) + "/malloc");
        if (s > 0 && m > 0)
            std::printf("  %-14s %.2f\n", pattern, s / m);
    }
    benchmark::Shutdown();
    return 0;
}
