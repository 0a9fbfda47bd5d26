// Client clocks on a setclock against the same clocks on the scheduler.
//
//  BM_SetclockClients/N   N clocks set with random delays (0-10 s) on an add setclock, then fired
//                         by one input that moves its time past them all (sorted insert: linear)
//  BM_SchedulerClients/N  the same N clocks on the scheduler's pending list (skip-listed), fired
//                         by one unbounded poll
//
// Counter: items/s (clocks set and fired per second). The program ends with a table of the
// scheduler's rate over the setclock's for each N.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <random>
#include <vector>

#include "bench/bench_support.h"
#include "core/kernel/atom.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/kernel/typedmess.h"
#include "core/sched/clock.h"
#include "core/sched/qelem.h"
#include "core/sched/scheduler.h"
#include "internals/setclock.h"

namespace {

long g_fired = 0;
void count_fn(void *) { ++g_fired; }

std::vector<t_clock *> make_clocks(long n)
{
    std::vector<t_clock *> clocks;
    for (long i = 0; i < n; i++)
        clocks.push_back(clock_new_withscheduler(nullptr, count_fn, scheduler_getglobal(0)));
    return clocks;
}

std::map<long, double> g_rate_setclock;
std::map<long, double> g_rate_scheduler;

double rate(const benchmark::State &state, long n, double seconds)
{
    return seconds > 0 ? static_cast<double>(state.iterations() * n) / seconds : 0;
}

void BM_SetclockClients(benchmark::State &state)
{
    nox_bench::start_builtins();
    const long n = state.range(0);
    t_atom args[2];
    atom_setsym(args, gensym("bench_setclock"));
    atom_setsym(args + 1, gensym("add"));
    auto *sc = static_cast<t_object *>(typedmess(g_nox_qnewobj, gensym("setclock"), 2, args));
    if (!sc) {
        state.SkipWithError("no setclock");
        return;
    }
    std::vector<t_clock *> clocks = make_clocks(n);
    std::mt19937 rng(12345);
    std::uniform_real_distribution<double> delay(0.0, 10000.0);
    t_atom step;
    atom_setfloat(&step, 10000);
    double seconds = 0;
    for (auto _ : state) {
        g_fired = 0;
        auto t0 = std::chrono::steady_clock::now();
        for (t_clock *c : clocks)
            setclock_fdelay(sc, c, delay(rng));
        typedmess(sc, gensym("float"), 1, &step);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (g_fired != n)
            state.SkipWithError("not every clock fired");
    }
    state.SetItemsProcessed(state.iterations() * n);
    g_rate_setclock[n] = rate(state, n, seconds);
    for (t_clock *c : clocks)
        clock_free(c);
    object_free(sc);
}
BENCHMARK(BM_SetclockClients)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_SchedulerClients(benchmark::State &state)
{
    nox_bench::start_builtins();
    const long n = state.range(0);
    std::vector<t_clock *> clocks = make_clocks(n);
    std::mt19937 rng(12345);
    std::uniform_real_distribution<double> delay(0.0, 10000.0);
    t_atom_long old;
    sched_setpollthrottle(-2, &old); // unbounded: one poll fires everything due
    t_scheduler *g = scheduler_getglobal(0);
    double t = 0;
    double seconds = 0;
    for (auto _ : state) {
        g_fired = 0;
        auto t0 = std::chrono::steady_clock::now();
        scheduler_settime(g, t);
        for (t_clock *c : clocks)
            clock_fdelay(c, delay(rng));
        t += 10000;
        sched_takepoll(1, &t);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (g_fired != n)
            state.SkipWithError("not every clock fired");
    }
    sched_setpollthrottle(old, &old);
    state.SetItemsProcessed(state.iterations() * n);
    g_rate_scheduler[n] = rate(state, n, seconds);
    for (t_clock *c : clocks)
        clock_free(c);
}
BENCHMARK(BM_SchedulerClients)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    for (const auto &[n, sc] : g_rate_setclock) {
        auto it = g_rate_scheduler.find(n);
        if (it == g_rate_scheduler.end() || sc <= 0)
            continue;
        std::printf("clocks %ld: setclock %.0f/s, scheduler %.0f/s, scheduler/setclock %.2f\n", n, sc, it->second,
                    it->second / sc);
    }
    return 0;
}
