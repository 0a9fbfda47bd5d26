// Parallel walk of a layered graph of 10,000 nodes with 1, 2, 4 and 8 workers; prints the speed-up
// against one worker.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <vector>

#include "bench/bench_support.h"
#include "core/kernel/multigraph.h"
#include "core/kernel/object.h"

namespace {

// The graph has kLayers rows of kWidth nodes; every benchmark argument walks this same graph.
constexpr int kLayers = 100;
constexpr int kWidth = 100; // 100 x 100 = 10,000 nodes

// Holds the graph and the scheduler built over it. Both are made once by graph(), shared by every
// worker count, and never freed.
struct Graph {
    t_multigraph *g = nullptr;
    t_multigraph_scheduler *s = nullptr;
};

// Each node feeds the node below it and the one below-right (wrapping), so every node after the
// first layer waits for two.
Graph &graph()
{
    // Because this is static, only the first call builds anything. The later runs for 2, 4 and 8
    // workers reuse the same graph and scheduler.
    static Graph gr;
    if (gr.g) return gr;
    nox_bench::start_objects();
    multigraph_init();
    gr.g = multigraph_new(nullptr, 0);
    std::vector<std::vector<t_multinode *>> layers(kLayers);
    for (int l = 0; l < kLayers; l++)
        for (int w = 0; w < kWidth; w++) {
            t_multinode *n = multinode_new(1, 1, nullptr, 1);
            multigraph_add(gr.g, n);
            layers[l].push_back(n);
        }
    // The loop stops one layer early because the last layer has nothing below it. The modulo wraps
    // the right edge: with kWidth 100, node w=99 feeds nodes 99 and 0 of the next layer.
    for (int l = 0; l + 1 < kLayers; l++)
        for (int w = 0; w < kWidth; w++) {
            multigraph_connect_relaxed(gr.g, layers[l][w], 0, layers[l + 1][w], 0, nullptr, 1);
            multigraph_connect_relaxed(gr.g, layers[l][w], 0, layers[l + 1][(w + 1) % kWidth], 0, nullptr, 1);
        }
    // The scheduler is created only after every node and connection is in place.
    gr.s = multigraph_scheduler_new(gr.g);
    return gr;
}

// A little arithmetic per node, as a signal object would do.
void visit(t_sysparallel_worker *, t_multinode *n, void *)
{
    // The volatile accumulator keeps the compiler from removing the loop. The address modulo 7
    // adds 0 to 6 to each term, so the work varies slightly from node to node.
    volatile double acc = 0;
    for (int i = 0; i < 2000; i++) acc = acc + std::sqrt(static_cast<double>(i) + reinterpret_cast<t_ptr_uint>(n) % 7);
}

std::map<int, double> g_ns_per_pass;

void BM_ParallelWalk(benchmark::State &state)
{
    Graph &gr = graph();
    int workers = static_cast<int>(state.range(0));
    t_multigraph_parallel_iterator *it = multigraph_parallel_iterator_new(gr.s, nullptr, visit, workers, 0x20);
    // This call sits before t0 so that its cost falls outside the span that is divided by passes.
    multigraph_scheduler_complete(gr.s);
    // This clock runs beside the library's own timing so that the time per pass can be stored for
    // the speed-up lines printed by main.
    auto t0 = std::chrono::steady_clock::now();
    long passes = 0;
    for (auto _ : state) {
        multigraph_parallel_iterator_execute(it);
        multigraph_scheduler_complete(gr.s);
        passes++;
    }
    auto t1 = std::chrono::steady_clock::now();
    // The check skips a division by zero, leaving no entry for this worker count.
    if (passes) g_ns_per_pass[workers] = std::chrono::duration<double, std::nano>(t1 - t0).count() / passes;
    // With kIsRate the total is divided by elapsed time; each pass counts as 10,000 nodes.
    state.counters["nodes/s"] = benchmark::Counter(static_cast<double>(passes) * kLayers * kWidth,
                                                   benchmark::Counter::kIsRate);
    multigraph_parallel_iterator_free(it);
}
BENCHMARK(BM_ParallelWalk)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Speed-ups are printed only if the 1-worker run took place. For example, 40 ms for 1 worker
    // and 12 ms for 4 workers gives 3.33x.
    auto one = g_ns_per_pass.find(1);
    if (one != g_ns_per_pass.end())
        for (auto &[w, ns] : g_ns_per_pass)
            std::printf("parallel walk, %d worker(s): %.3f ms per pass, speed-up %.2fx against 1 worker\n", w,
                        ns / 1e6, one->second / ns);
    return 0;
}
