// Posting throughput: lines per second (items_per_second) from several threads at once.
//
//  BM_PostToPrequeue   post() with formatting into the pre-queue that holds lines until the console
//                      exists; one thread also drains it now and then, as the console will.
//  BM_PostToAttached   post() with formatting handed to an attached console entry that only counts
//                      (the cost of posting itself once the console exists).
//  BM_PostStringOnly   object_poststring() of a fixed text into the pre-queue (no formatting).
#include <atomic>

#include <benchmark/benchmark.h>

#include "core/kernel/systhread.h"
#include "core/shell/console_prequeue.h"
#include "core/shell/post.h"

namespace {

std::atomic<long> g_counted{0};

void count_line(void *, t_object *, long, long, const char *) { g_counted.fetch_add(1, std::memory_order_relaxed); }

void drop_line(void *, t_object *, long, long, const char *) {}

void setup(const benchmark::State &) { systhread_init(); }

void BM_PostToPrequeue(benchmark::State &state) {
    long i = 0;
    for (auto _ : state) {
        post("thread %d line %ld value %f", state.thread_index(), i, 0.5 * static_cast<double>(i));
        if (state.thread_index() == 0 && (++i & 4095) == 0) console_prequeue_drain(drop_line, nullptr);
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
        if (state.thread_index() == 0 && (++i & 4095) == 0) console_prequeue_drain(drop_line, nullptr);
    }
    state.SetItemsProcessed(state.iterations());
    if (state.thread_index() == 0) console_prequeue_drain(drop_line, nullptr);
}
BENCHMARK(BM_PostStringOnly)->Setup(setup)->Threads(4)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
