// The accessor interface against reading the records directly: jbox_get_patching_rect and
// jpatcher_get_title (one attribute call each, on a symbol interned at start-up) against the
// fields they read. The program ends with `summary:` lines giving each accessor's time as a
// multiple of the direct read.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "core/kernel/symbol.h"
#include "jpatcherlib/model/jpatcher.h"
#include "jpatcherlib/model/jpatcher_accessors.h"
#include "tests/support/model/patcher_test_boot.h"
#include "tests/support/model/patcher_test_classes.h"

namespace {

// Shared by every benchmark and by main; null until setup has run.
t_jpatcher *g_patcher = nullptr;
t_jbox *g_box = nullptr;

void setup()
{
    // Makes setup run only once, whichever benchmark or main calls it first.
    if (g_patcher)
        return;
    nox_test_boot_patcher();
    nox_test_box_classes_init();
    g_patcher = nox_test_patcher_new();
    g_patcher->p_title = gensym("bench");
    // The box gets the rect 10 20 60 22 that both rect benchmarks read.
    g_box = nox_test_box_new(g_patcher, "testuibox", "@patching_rect 10 20 60 22");
}

// Reads per batch: the items count and the per-read times divide by this.
constexpr int kBatch = 10000;

void rect_accessor()
{
    t_rect r;
    for (int i = 0; i < kBatch; i++) {
        jbox_get_patching_rect(g_box, &r);
        // Keeps the compiler from dropping the call as unused.
        benchmark::DoNotOptimize(r);
    }
}

void rect_direct()
{
    for (int i = 0; i < kBatch; i++) {
        // Reading the pointer through a volatile local forces a load on every pass, so the field
        // read can't be hoisted out of the loop and the direct figure stays one real read.
        t_jbox *volatile b = g_box;
        t_rect r = b->b_patching_rect;
        benchmark::DoNotOptimize(r);
    }
}

void title_accessor()
{
    for (int i = 0; i < kBatch; i++)
        benchmark::DoNotOptimize(jpatcher_get_title(g_patcher));
}

void title_direct()
{
    for (int i = 0; i < kBatch; i++) {
        t_jpatcher *volatile p = g_patcher;
        // Same volatile reload as rect_direct, so the direct title read happens each pass.
        benchmark::DoNotOptimize(p->p_title);
    }
}

void BM_PatchingRectAccessor(benchmark::State &state)
{
    setup();
    for (auto _ : state)
        rect_accessor();
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_PatchingRectAccessor);

void BM_PatchingRectDirect(benchmark::State &state)
{
    setup();
    for (auto _ : state)
        rect_direct();
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_PatchingRectDirect);

void BM_TitleAccessor(benchmark::State &state)
{
    setup();
    for (auto _ : state)
        title_accessor();
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_TitleAccessor);

void BM_TitleDirect(benchmark::State &state)
{
    setup();
    for (auto _ : state)
        title_direct();
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_TitleDirect);

// Best of several runs of one batch, in nanoseconds per read.
template <class F> double best_ns(F f)
{
    // Starts above any real time so the first run always sets best.
    double best = 1e30;
    for (int run = 0; run < 15; run++) {
        auto t0 = std::chrono::steady_clock::now();
        f();
        double ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count();
        // Keeps the fastest batch, as time per read: 60,000 ns over 10,000 reads gives 6.0 ns.
        best = std::min(best, ns / kBatch);
    }
    return best;
}

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    // The benchmarks may be filtered so that none ran, so setup is called again before the summary
    // timings.
    setup();
    double ra = best_ns(rect_accessor), rd = best_ns(rect_direct);
    double ta = best_ns(title_accessor), td = best_ns(title_direct);
    std::printf("\nper read, best of 15 batches of %d: patching rect %.1f ns (direct %.2f ns), title %.1f ns "
                "(direct %.2f ns)\n",
                kBatch, ra, rd, ta, td);
    std::printf("summary: patching_rect_accessor_ns=%.1f\n", ra);
    // A zero direct time prints 0 rather than dividing by it; ra = 3.0 and rd = 0.5 print 6.0.
    std::printf("summary: patching_rect_accessor_vs_direct=%.1f\n", rd > 0 ? ra / rd : 0.0);
    std::printf("summary: title_accessor_ns=%.1f\n", ta);
    std::printf("summary: title_accessor_vs_direct=%.1f\n", td > 0 ? ta / td : 0.0);
    benchmark::Shutdown();
    return 0;
}
