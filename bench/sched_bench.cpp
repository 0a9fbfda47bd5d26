// Scheduler benchmarks.
//
//  BM_ClocksSetAndFire    sets N clocks with random delays (0..10 s) on the global scheduler, then
//                         polls until all have fired; items/s counts clocks set and fired.
//  BM_DeferLowFourThreads 4 threads call defer_low while the main thread drains the queue with
//                         sched_dequeue; items/s counts calls delivered.
//  After the benchmarks, main measures the lateness of a 1 ms periodic clock over 4 s: the system
//  timer thread ticks every millisecond and, with overdrive on, polls the global scheduler at each
//  tick, while another thread keeps a core busy; it prints p50/p99/max of (host time when the
//  function ran - the clock's wake time), then the p99 and max as summary lines.
#include <time.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <random>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "core/kernel/class.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/kernel/systhread.h"
#include "core/sched/clock.h"
#include "core/sched/defer.h"
#include "core/sched/eventcontext.h"
#include "core/sched/qelem.h"
#include "core/sched/scheduler.h"
#include "bench/bench_support.h"
#include "timing/systimer.h"

namespace {

double now_ms()
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) * 1e-6;
}

void boot()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    nox_bench::start_basics();
    defer_init();
    obex_init();
    sched_init();
    // The polls run at the timer time, as in the application; without the hooks they ran at the
    // time source's, whose origin differs, and the lateness measured was that difference.
    systimer_installschedhooks();
}

std::atomic<long> g_fired{0};
void count_fn(void *) { g_fired.fetch_add(1, std::memory_order_relaxed); }

void BM_ClocksSetAndFire(benchmark::State &state)
{
    boot();
    const long n = state.range(0);
    std::vector<t_clock *> clocks;
    for (long i = 0; i < n; i++)
        clocks.push_back(clock_new_withscheduler(nullptr, count_fn, g_global_scheduler));
    std::mt19937 rng(12345);
    std::uniform_real_distribution<double> delay(0.0, 10000.0);
    t_atom_long old;
    sched_setpollthrottle(-2, &old); // unbounded: one poll fires everything due
    double t = 0;
    for (auto _ : state) {
        g_fired = 0;
        scheduler_settime(g_global_scheduler, t);
        for (t_clock *c : clocks)
            clock_fdelay(c, delay(rng));
        t += 10000;
        sched_takepoll(1, &t);
        if (g_fired.load() != n)
            state.SkipWithError("not every clock fired");
    }
    sched_setpollthrottle(old, &old);
    state.SetItemsProcessed(state.iterations() * n);
    for (t_clock *c : clocks)
        clock_free(c);
}
BENCHMARK(BM_ClocksSetAndFire)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(3);

std::atomic<long> g_delivered{0};
void deliver_fn(t_object *, t_symbol *, short, t_atom *) { g_delivered.fetch_add(1, std::memory_order_relaxed); }

void BM_DeferLowFourThreads(benchmark::State &state)
{
    boot();
    const long per_thread = 50000;
    t_atom_long old;
    sched_setqueuethrottle(1000, &old);
    for (auto _ : state) {
        g_delivered = 0;
        std::atomic<int> running{4};
        std::vector<std::thread> producers;
        for (int p = 0; p < 4; p++)
            producers.emplace_back([&] {
                t_atom a;
                a.type = atomtype_long;
                a.value.w_long = 1;
                for (long i = 0; i < per_thread; i++)
                    defer_low(nullptr, nox_bench::as_method(deliver_fn), nullptr, 1, &a);
                running--;
            });
        while (g_delivered.load() < 4 * per_thread)
            sched_dequeue();
        for (auto &th : producers)
            th.join();
    }
    sched_setqueuethrottle(old, &old);
    state.SetItemsProcessed(state.iterations() * 4 * per_thread);
}
BENCHMARK(BM_DeferLowFourThreads)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// ---- jitter ------------------------------------------------------------------------------------

struct Jitter {
    t_object ob;
    t_clock *clock;
    std::vector<double> lateness; // ms
    std::atomic<bool> stop;
    bool first;
};

// Runs at each tick and sets itself again for the next tick of the timer (the timer time of the
// tick running plus the interval), so its wake times are the timer's tick times, also after the
// timer resynchronises. The first run (set from outside a tick) is not counted.
void jitter_fn(void *arg)
{
    auto *j = static_cast<Jitter *>(arg);
    double late = systimer_gettime() - j->clock->c_wake;
    if (!j->first)
        j->lateness.push_back(late);
    j->first = false;
    if (!j->stop.load())
        clock_fset(j->clock, std::atomic_ref<double>(g_timer_current_time).load() + 1.0);
}

void measure_jitter()
{
    boot();
    sched_setslop(nullptr, 25.0);
    t_atom_long old;
    sched_setpollthrottle(20, &old);
    auto *j = new Jitter{};
    j->lateness.reserve(8000);
    j->clock = clock_new_withscheduler(j, jitter_fn, g_global_scheduler);
    std::atomic<bool> done{false};
    std::thread load([&] {
        volatile double x = 1;
        while (!done.load(std::memory_order_relaxed))
            x = x * 1.0000001 + 1e-9;
    });
    // The system timer thread ticks every millisecond; with overdrive on each tick polls the
    // global scheduler at the timer time.
    systimer_setinterval(1.0);
    std::atomic_ref<char>(g_nox_overdrive).store(1);
    systimer_settime(systimer_gettime());
    systimer_start();
    systhread_sleep(100); // let the timer settle
    j->first = true;
    clock_fdelay(j->clock, 0.0);
    double start = now_ms();
    while (now_ms() - start < 4000)
        systhread_sleep(10);
    j->stop = true;
    systhread_sleep(20);
    systimer_stop();
    std::atomic_ref<char>(g_nox_overdrive).store(0);
    done = true;
    load.join();
    clock_unset(j->clock);
    sched_setpollthrottle(old, &old);
    std::vector<double> l = j->lateness;
    std::sort(l.begin(), l.end());
    if (l.empty()) {
        std::printf("clock lateness: no runs\n");
        return;
    }
    auto pct = [&](double p) { return l[std::min(l.size() - 1, static_cast<size_t>(p * static_cast<double>(l.size())))]; };
    std::printf("clock lateness, 1 ms periodic clock over 4 s with one core loaded: %zu runs, "
                "p50 %.3f ms, p99 %.3f ms, max %.3f ms\n",
                l.size(), pct(0.50), pct(0.99), l.back());
    std::printf("summary: clock_lateness_p99_ms=%.3f\n", pct(0.99));
    std::printf("summary: clock_lateness_max_ms=%.3f\n", l.back());
    clock_free(j->clock);
    delete j;
}

} // namespace

int main(int argc, char **argv)
{
    return nox_bench::run_then(argc, argv, measure_jitter);
}
