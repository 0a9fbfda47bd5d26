// Loading patchers: load + loadbang + close of generated patchers of 200, 2,000 and 20,000 boxes,
// each a chain of groups of real built-in boxes ("+ 1" → "t i i" → "pack 0 0" → "route 1 2" → the
// next group's "+ 1") joined by patch cords, read from JSON text as a file is. Reports the time per
// 1,000 boxes, and, counted on one separate load with the kernel's small-block heap switched off
// (so that every block is a system allocation that the counts and `mallinfo2` see), the
// allocations made per box and the bytes in use per box once the patcher is loaded (whatever the
// loader keeps; each block then carries the system allocator's own overhead too), and, on one more
// load with the heap on, the bytes per box the kernel's heaps hold by their own statistics (with the
// whole chunks that blocks are carved from). Blocks per box counts the carved blocks too. The
// program ends with `summary: NAME=VALUE` lines. Also message delivery through a chain of 1,000
// real "+ 1" boxes of a loaded patcher against a chain of 100 (per delivery).
#include <benchmark/benchmark.h>

#include <malloc.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <map>
#include <new>
#include <string>
#include <vector>

#include "core/files/loader.h"
#include "core/kernel/kernel_internal.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/kernel/typedmess.h"
#include "internals/internals.h"
#include "internals/model_startup.h"
#include "internals/operators.h"
#include "jpatcherlib/model/jbox.h"
#include "jpatcherlib/model/jpatcher.h"
#include "jpatcherlib/model/jpatcher_iterate.h"
#include "tests/support/test_kernel.h"

#include "bench/bench_support.h"
#include "bench/counting_malloc.h"

namespace {

void boot()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    nox_startup_register_model();
    nox_test_boot();
    obj2_init();
    if (!gensym("#N")->thing)
        c_qnew();
}

// The text of a patcher of `boxes` boxes (a multiple of 4): groups of "+ 1", "t i i", "pack 0 0",
// "route 1 2", each group's unmatched route outlet feeding the next group's "+ 1".
std::string patcher_text(int boxes)
{
    static const char *const kinds[4][3] = {
        {"+ 1", "2", "1"}, {"t i i", "1", "2"}, {"pack 0 0", "2", "1"}, {"route 1 2", "1", "3"}};
    std::string t;
    t.reserve((size_t)boxes * 260);
    t += "{\"patcher\":{\"fileversion\":1,\"rect\":[34.0,79.0,1200.0,800.0],\"boxes\":[";
    char buf[512];
    for (int i = 0; i < boxes; i++) {
        const char *const *k = kinds[i % 4];
        snprintf(buf, sizeof buf,
                 "%s{\"box\":{\"id\":\"obj-%d\",\"noxclass\":\"newobj\",\"text\":\"%s\",\"numinlets\":%s,"
                 "\"numoutlets\":%s,\"patching_rect\":[%d.0,%d.0,60.0,22.0]}}",
                 i ? "," : "", i + 1, k[0], k[1], k[2], 20 + (i % 40) * 70, 20 + (i / 40) * 40);
        t += buf;
    }
    t += "],\"lines\":[";
    bool first = true;
    auto line = [&](int from, int outlet, int to, int inlet) {
        snprintf(buf, sizeof buf,
                 "%s{\"patchline\":{\"source\":[\"obj-%d\",%d],\"destination\":[\"obj-%d\",%d]}}",
                 first ? "" : ",", from + 1, outlet, to + 1, inlet);
        first = false;
        t += buf;
    };
    for (int g = 0; g < boxes; g += 4) {
        line(g, 0, g + 1, 0);     // + → t
        line(g + 1, 0, g + 2, 0); // t right-to-left: left outlet → pack left
        line(g + 1, 1, g + 2, 1); // right outlet → pack right
        line(g + 2, 0, g + 3, 0); // pack → route
        if (g + 4 < boxes)
            line(g + 3, 2, g + 4, 0); // route's unmatched outlet → next +
    }
    t += "]}}";
    return t;
}

const std::string &text_for(int boxes)
{
    static std::map<int, std::string> texts;
    auto it = texts.find(boxes);
    if (it == texts.end())
        it = texts.emplace(boxes, patcher_text(boxes)).first;
    return it->second;
}

t_object *load(const std::string &t)
{
    return jpatcher_load_frombuffer("load.noxpat", 0, t.data(), (long)t.size(), 0, nullptr);
}

void BM_LoadLoadbangClose(benchmark::State &state)
{
    boot();
    const int boxes = (int)state.range(0);
    const std::string &t = text_for(boxes);
    for (auto _ : state) {
        t_object *p = load(t);
        if (!p || jpatcher_getcount(reinterpret_cast<t_jpatcher *>(p)) != boxes) {
            state.SkipWithError("load failed");
            if (p)
                object_free(p);
            break;
        }
        jpatcher_loadbang(reinterpret_cast<t_jpatcher *>(p));
        object_free(p);
    }
    state.SetItemsProcessed(state.iterations() * boxes);
}
BENCHMARK(BM_LoadLoadbangClose)->Arg(200)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond);

// A chain of n "+ 1" boxes, each one's outlet feeding the next one's left inlet.
std::string chain_text(int n)
{
    std::string t = "{\"patcher\":{\"fileversion\":1,\"boxes\":[";
    char buf[256];
    for (int i = 0; i < n; i++) {
        snprintf(buf, sizeof buf,
                 "%s{\"box\":{\"id\":\"obj-%d\",\"noxclass\":\"newobj\",\"text\":\"+ 1\",\"numinlets\":2,"
                 "\"numoutlets\":1,\"patching_rect\":[%d.0,%d.0,40.0,22.0]}}",
                 i ? "," : "", i + 1, 20 + (i % 40) * 50, 20 + (i / 40) * 40);
        t += buf;
    }
    t += "],\"lines\":[";
    for (int i = 0; i + 1 < n; i++) {
        snprintf(buf, sizeof buf, "%s{\"patchline\":{\"source\":[\"obj-%d\",0],\"destination\":[\"obj-%d\",0]}}",
                 i ? "," : "", i + 1, i + 2);
        t += buf;
    }
    t += "]}}";
    return t;
}

// Message delivery through a chain of real boxes of a loaded patcher: an int sent into the first
// box goes through every box's outlet and patch cord. Reports ns per delivery (one box reached);
// 1,000 boxes against 100 (whose records all stay in the first-level cache) shows what the
// placement of the records in memory costs.
void BM_ChainThroughBoxes(benchmark::State &state)
{
    boot();
    const int n = (int)state.range(0);
    std::string t = chain_text(n);
    t_object *p = load(t);
    t_jbox *first = p ? jpatcher_getboxfromid(reinterpret_cast<t_jpatcher *>(p), gensym("obj-1")) : nullptr;
    t_object *o = first ? jbox_getobject(first) : nullptr;
    method fn = o ? zgetfn(o, gensym("int")) : nullptr;
    if (!fn) {
        state.SkipWithError("chain not made");
        if (p)
            object_free(p);
        return;
    }
    fn(o, (t_atom_long)1); // warm up
    for (auto _ : state)
        fn(o, (t_atom_long)1);
    state.counters["ns/delivery"] = benchmark::Counter((double)n * (double)state.iterations(),
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    object_free(p);
}
BENCHMARK(BM_ChainThroughBoxes)->Arg(1000)->Arg(100);

struct Counts {
    double allocs_per_box, blocks_per_box, bytes_per_box, heap_bytes_per_box;
};

uint64_t carved_blocks()
{
    uint64_t blocks = 0;
    nox_kernel_internal::sysmem_carving_stats(&blocks, nullptr);
    return blocks;
}

// Bytes in use in the kernel's two small-block heaps, by their own statistics (each block's size
// rounded to the heap's step, with its header), and in the chunks that blocks are carved from
// (whole chunks, however much of them is in use).
double heap_live()
{
    uint64_t chunk_bytes = 0;
    nox_kernel_internal::sysmem_carving_stats(nullptr, &chunk_bytes);
    double n = (double)chunk_bytes;
    for (t_memoryheap *h : {s_util_heap_nox_mem, s_util_heap_nox_16mem})
        if (h)
            n += (double)__atomic_load_n(&h->mh_bytesgot, __ATOMIC_RELAXED) -
                 (double)__atomic_load_n(&h->mh_bytesfreed, __ATOMIC_RELAXED);
    return n;
}

size_t in_use()
{
    struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
}

// One load with every block from the system allocator: allocations made by load + loadbang, and
// the bytes in use with the patcher loaded, both per box.
Counts count_load(int boxes)
{
    boot();
    const std::string &t = text_for(boxes);
    sysmem_smallheap_bypass(1);
    size_t before = in_use();
    long a0 = g_allocations.load();
    uint64_t c0 = carved_blocks();
    t_object *p = load(t);
    if (p)
        jpatcher_loadbang(reinterpret_cast<t_jpatcher *>(p));
    long a1 = g_allocations.load();
    uint64_t c1 = carved_blocks();
    size_t during = in_use();
    if (p)
        object_free(p);
    sysmem_smallheap_bypass(0);
    // The same load with the heaps on: the bytes the kernel's heaps hold for it.
    double h0 = heap_live();
    p = load(t);
    if (p)
        jpatcher_loadbang(reinterpret_cast<t_jpatcher *>(p));
    double heap = heap_live() - h0;
    if (p)
        object_free(p);
    return {(double)(a1 - a0) / boxes, (double)(a1 - a0 + (long)(c1 - c0)) / boxes,
            ((double)during - (double)before) / boxes, heap / boxes};
}

} // namespace

int main(int argc, char **argv)
{
    // "--no_counts" leaves out the counted loads (for profiling the timed ones alone).
    bool counts = true;
    for (int i = 1; i < argc; i++)
        if (!strcmp(argv[i], "--no_counts")) {
            counts = false;
            for (int k = i; k < argc - 1; k++)
                argv[k] = argv[k + 1];
            argc--;
            break;
        }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    // Processor time of the benchmark's thread: on a busy machine the wall clock measures the
    // other programs as much as this one. With --benchmark_repetitions the summary takes each
    // benchmark's median (its mean, deviation and other aggregates are not times to report).
    nox_bench::TimesReporter rep(true);
    benchmark::RunSpecifiedBenchmarks(&rep);
    benchmark::Shutdown();
    auto c1000 = rep.times.find("BM_ChainThroughBoxes/1000"), c100 = rep.times.find("BM_ChainThroughBoxes/100");
    if (c1000 != rep.times.end() && c100 != rep.times.end() && c100->second > 0)
        printf("summary: box_chain_1000_vs_100=%.3f\n", (c1000->second / 1000.0) / (c100->second / 100.0));
    for (const auto &[name, ns] : rep.times) {
        if (name.rfind("BM_LoadLoadbangClose/", 0) != 0)
            continue;
        size_t slash = name.rfind('/');
        int boxes = slash == std::string::npos ? 0 : atoi(name.c_str() + slash + 1);
        if (boxes > 0)
            printf("summary: ms_per_1000_boxes_%d=%.2f\n", boxes, ns * 1e-6 * 1000.0 / boxes);
    }
    for (int boxes : {200, 2000, 20000}) {
        if (!counts)
            break;
        Counts c = count_load(boxes);
        printf("summary: allocations_per_box_%d=%.1f\n", boxes, c.allocs_per_box);
        printf("summary: blocks_per_box_%d=%.1f\n", boxes, c.blocks_per_box);
        printf("summary: bytes_per_box_%d=%.0f\n", boxes, c.bytes_per_box);
        printf("summary: heap_bytes_per_box_%d=%.0f\n", boxes, c.heap_bytes_per_box);
    }
    return 0;
}
