// Posting throughput: lines per second (items_per_second) from several threads at once.
//
//  BM_PostToPrequeue   post() with formatting into the pre-queue that holds lines until the console
//                      exists; one thread also drains it now and then, as the console will.
//  BM_PostToAttached   post() with formatting handed to an attached console entry that only counts
//                      (the cost of posting itself once the console exists).
//  BM_PostStringOnly   object_poststring() of a fixed text into the pre-queue (no formatting).
//  The pre-queue keeps at most 10,000 lines; the drains above come often enough (every 1,024 lines
//  of thread 0) that four posting threads stay under it.
//
//  BM_ConsoleEightPosters  8 threads post 100,000 lines each into the console while the main
//                          thread drains it into rows (cleared now and then): lines shown per
//                          second, dropped lines counted as "dropped".
//  BM_DequeEightPosters    the same traffic into a mutex-guarded std::deque<std::string> that the
//                          main thread empties: the yardstick. The ratio is printed at the end.
#include <atomic>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/bench_support.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/systhread.h"
#include "core/shell/console.h"
#include "core/shell/console_prequeue.h"
#include "core/shell/post.h"
#include "core/shell/startup.h"

namespace {

std::atomic<long> g_counted{0};

void count_line(void *, t_object *, long, long, const char *) { g_counted.fetch_add(1, std::memory_order_relaxed); }

void drop_line(void *, t_object *, long, long, const char *) {}

void setup(const benchmark::State &) { systhread_init(); }

void BM_PostToPrequeue(benchmark::State &state) {
    long i = 0;
    for (auto _ : state) {
        post("thread %d line %ld value %f", state.thread_index(), i, 0.5 * static_cast<double>(i));
        if (state.thread_index() == 0 && (++i & 1023) == 0) console_prequeue_drain(drop_line, nullptr);
    }
    state.SetItemsProcessed(state.iterations());
    if (state.thread_index() == 0) console_prequeue_drain(drop_line, nullptr);
}
BENCHMARK(BM_PostToPrequeue)->Setup(setup)->Threads(1)->Threads(4)->UseRealTime();

void BM_PostToAttached(benchmark::State &state) {
    if (state.thread_index() == 0) console_prequeue_attach(count_line, nullptr);
    long i = 0;
    for (auto _ : state) {
        post("thread %d line %ld value %f", state.thread_index(), i, 0.5 * static_cast<double>(i));
        ++i;
    }
    state.SetItemsProcessed(state.iterations());
    if (state.thread_index() == 0) console_prequeue_attach(nullptr, nullptr);
}
BENCHMARK(BM_PostToAttached)->Setup(setup)->Threads(1)->Threads(4)->UseRealTime();

void BM_PostStringOnly(benchmark::State &state) {
    long i = 0;
    for (auto _ : state) {
        object_poststring(nullptr, POST_KIND_NORMAL, POST_FLAGS_LINE, "a fixed line of posted text");
        if (state.thread_index() == 0 && (++i & 1023) == 0) console_prequeue_drain(drop_line, nullptr);
    }
    state.SetItemsProcessed(state.iterations());
    if (state.thread_index() == 0) console_prequeue_drain(drop_line, nullptr);
}
BENCHMARK(BM_PostStringOnly)->Setup(setup)->Threads(4)->UseRealTime();

constexpr int kPosters = 8;
constexpr long kLinesEach = 100000;

void start_kernel()
{
    static bool started = false;
    if (!started) {
        started = true;
        nox_startup_register_kernel();
        nox_startup_headless();
    }
}

void BM_ConsoleEightPosters(benchmark::State &state)
{
    start_kernel();
    long shown = 0;
    for (auto _ : state) {
        t_object *console = jnoxwindow_getinstance();
        t_object *viewer = jnoxwindow_viewer();
        std::atomic<int> done{0};
        std::vector<std::thread> posters;
        for (int t = 0; t < kPosters; t++)
            posters.emplace_back([t, &done] {
                for (long i = 0; i < kLinesEach; i++)
                    post("thread %d line %ld", t, i);
                done.fetch_add(1);
            });
        shown = 0;
        while (done.load() < kPosters || noxviewer_rowcount(viewer) > 0) {
            jnoxwindow_drain();
            long n = noxviewer_rowcount(viewer);
            if (n == 0 && done.load() == kPosters)
                break;
            shown += n;
            t_atom rv;
            object_method_typed(console, gensym("noxclearall"), 0, nullptr, &rv);
        }
        for (auto &p : posters)
            p.join();
        jnoxwindow_drain();
        shown += noxviewer_rowcount(viewer);
        jnoxwindow_shutdown();
        console_prequeue_drain(nullptr, nullptr);
    }
    state.SetItemsProcessed(state.iterations() * shown);
    state.counters["shown"] = static_cast<double>(shown);
    state.counters["dropped"] = static_cast<double>(kPosters * kLinesEach - shown);
}
BENCHMARK(BM_ConsoleEightPosters)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_DequeEightPosters(benchmark::State &state)
{
    long taken = 0;
    for (auto _ : state) {
        std::mutex m;
        std::deque<std::string> q;
        std::atomic<int> done{0};
        std::vector<std::thread> posters;
        for (int t = 0; t < kPosters; t++)
            posters.emplace_back([t, &done, &m, &q] {
                char buf[64];
                for (long i = 0; i < kLinesEach; i++) {
                    snprintf(buf, sizeof buf, "thread %d line %ld", t, i);
                    std::lock_guard<std::mutex> g(m);
                    q.emplace_back(buf);
                }
                done.fetch_add(1);
            });
        taken = 0;
        for (;;) {
            std::deque<std::string> mine;
            {
                std::lock_guard<std::mutex> g(m);
                mine.swap(q);
            }
            taken += static_cast<long>(mine.size());
            if (mine.empty() && done.load() == kPosters)
                break;
        }
        for (auto &p : posters)
            p.join();
    }
    state.SetItemsProcessed(state.iterations() * taken);
}
BENCHMARK(BM_DequeEightPosters)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    const nox_bench::RatioPair pairs[] = {
        {"8 x 100,000 lines: console / deque", "BM_ConsoleEightPosters/iterations:3/real_time",
         "BM_DequeEightPosters/iterations:3/real_time"},
    };
    return nox_bench::run_and_print_ratios(argc, argv, pairs, 1, {"console ns", "deque ns", 36, 12, 0, 2});
}
