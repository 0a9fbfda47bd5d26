// The main-thread tick.
//
//  BM_TickIdle          nox_tick with nothing queued and no clock due.
//  BM_TickDueClocks     nox_tick with 1,000 clocks due on the global scheduler; the poll throttle
//                       (20 as loaded) runs 20 of them per tick, and each re-arms itself at once,
//                       so every tick meets 1,000 due clocks. items/s counts clocks run.
//  The summary lines give both as microseconds per tick.
#include <cstdio>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/bench_support.h"
#include "core/sched/clock.h"
#include "core/sched/defer.h"
#include "core/sched/qelem.h"
#include "core/shell/nox_app.h"

namespace {

void boot()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    nox_bench::start_messaging();
}

long g_fired = 0;
std::vector<t_clock *> g_clocks;

void rearm(void *p)
{
    g_fired++;
    clock_fdelay(*static_cast<t_clock **>(p), 0);
}

void BM_TickIdle(benchmark::State &state)
{
    boot();
    for (auto _ : state)
        nox_tick();
}
BENCHMARK(BM_TickIdle)->Unit(benchmark::kMicrosecond);

void BM_TickDueClocks(benchmark::State &state)
{
    boot();
    const int n = 1000;
    g_clocks.resize(n);
    for (int i = 0; i < n; i++) {
        g_clocks[i] = clock_new(&g_clocks[i], rearm); // its argument is its own slot
        clock_fdelay(g_clocks[i], 0);
    }
    g_fired = 0;
    for (auto _ : state)
        nox_tick();
    state.SetItemsProcessed(g_fired);
    for (t_clock *c : g_clocks)
        object_free(c);
    g_clocks.clear();
}
BENCHMARK(BM_TickDueClocks)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    nox_bench::TimesReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    auto us = [&](const char *name) {
        auto it = reporter.times.find(name);
        return it == reporter.times.end() ? -1.0 : it->second; // already in µs (the runs' unit)
    };
    std::printf("summary: tick_idle_us=%.3f\n", us("BM_TickIdle"));
    std::printf("summary: tick_1000_due_clocks_us=%.3f\n", us("BM_TickDueClocks"));
    return 0;
}
