// Patcher walks: iteration over the boxes of a patcher (with and without descending into
// subpatchers), traversal over a tree of subpatchers, and a loadbang of a patcher. The program
// ends with `summary:` lines: ns per box visited by iteration and by a loadbang.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "core/kernel/atom.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/linklist.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/shell/nox.h"
#include "jpatcherlib/model/jpatcher.h"
#include "jpatcherlib/model/jpatcher_iterate.h"
#include "tests/support/model/patcher_test_boot.h"

namespace {

// Boxes per patcher; the per-box figures divide by this.
constexpr int kBoxes = 1000;

// A patcher of n user-interface boxes.
t_jpatcher *flat_patcher(int n)
{
    nox_test_boot_patcher();
    auto *p = static_cast<t_jpatcher *>(object_new_typed(_sym_nobox, gensym("jpatcher"), 0, nullptr));
    t_dictionary *d = dictionary_fromtext("@patching_rect 10 20 60 22");
    // The patcher is stored under "#P" in the box dictionary, and every box below is made from
    // that same dictionary.
    dictionary_appendobject_flags(d, gensym("#P"), &p->p_ob, 1);
    t_atom a;
    atom_setobj(&a, d);
    for (int i = 0; i < n; i++)
        object_new_typed(_sym_box, gensym("testuibox"), 1, &a);
    // Freed after all boxes are made from it.
    object_free(d);
    return p;
}

long count_item(void *data, t_object *)
{
    // data points at a running count that grows once per box visited; returning 0 each time.
    ++*static_cast<long *>(data);
    return 0;
}

void BM_IterateBoxes(benchmark::State &state)
{
    t_jpatcher *p = flat_patcher(kBoxes);
    long n = 0;
    // The fourth argument is the flags value taken from the benchmark argument.
    for (auto _ : state)
        jpatcher_iterate(p, count_item, &n, state.range(0), nullptr);
    // n is never reset, so after N iterations it must be N * kBoxes; any other total marks the run
    // as failed.
    if (n != static_cast<long>(state.iterations()) * kBoxes)
        state.SkipWithError("a box was missed");
    state.SetItemsProcessed(state.iterations() * kBoxes);
    object_free(p);
}
// Runs with flags 0, 3 (1 | 2) and 4.
BENCHMARK(BM_IterateBoxes)->Arg(0)->Arg(1 | 2)->Arg(4);

void BM_TraverseFlatPatcher(benchmark::State &state)
{
    t_jpatcher *p = flat_patcher(kBoxes);
    for (auto _ : state) {
        t_atom_long r = 0;
        // The callback does nothing and returns 0, so the time is the walk itself.
        jpatcher_traverse(p, [](t_jpatcher *, void *) -> long { return 0; }, nullptr, &r);
        benchmark::DoNotOptimize(r);
    }
    state.SetItemsProcessed(state.iterations() * kBoxes);
    object_free(p);
}
BENCHMARK(BM_TraverseFlatPatcher);

void BM_LoadbangPasses(benchmark::State &state)
{
    t_jpatcher *p = flat_patcher(kBoxes);
    for (auto _ : state) {
        // Each loadbang runs under a new serial number.
        g_nox_serialno++;
        jpatcher_loadbang(p);
    }
    state.SetItemsProcessed(state.iterations() * kBoxes);
    object_free(p);
}
BENCHMARK(BM_LoadbangPasses);

// Best of a few runs, in ns per box.
template <class F> double ns_per_box(F f)
{
    double best = 1e30;
    for (int run = 0; run < 5; run++) {
        auto t0 = std::chrono::steady_clock::now();
        // 100 calls per run, so 100 * kBoxes boxes in all: 50,000,000 ns gives 0.5 ns per box.
        for (int k = 0; k < 100; k++)
            f();
        double ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count();
        best = std::min(best, ns / (100.0 * kBoxes));
    }
    return best;
}

void summary()
{
    t_jpatcher *p = flat_patcher(kBoxes);
    long n = 0;
    double iterate = ns_per_box([&] { jpatcher_iterate(p, count_item, &n, 0, nullptr); });
    // The same walk with flag 1.
    double descend = ns_per_box([&] { jpatcher_iterate(p, count_item, &n, 1, nullptr); });
    double loadbang = ns_per_box([&] {
        g_nox_serialno++;
        jpatcher_loadbang(p);
    });
    object_free(p);
    std::printf("summary: iterate_ns_per_box=%.1f\n", iterate);
    std::printf("summary: iterate_descend_ns_per_box=%.1f\n", descend);
    std::printf("summary: loadbang_ns_per_box=%.1f\n", loadbang);
}

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The summary runs after the benchmark library is shut down, on a patcher of its own.
    summary();
    return 0;
}
