// Patch cords: making a patcher from the generated patcher dictionary (2,000 boxes of a test class
// with two inlets and two outlets, 3,000 cords with bend points), writing it back, and sorting an
// outlet with 500 connections into fan-out order. The program ends with `summary: NAME=VALUE`
// lines: load and write milliseconds (best of several), the peak resident memory the load adds,
// and microseconds per sort of a 500-connection outlet (from the reverse order, and when sorted).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "core/kernel/atom.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/connection.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/linklist.h"
#include "core/kernel/object.h"
#include "core/kernel/outlet.h"
#include "core/kernel/symbol.h"
#include "jpatcherlib/model/jbox_ports.h"
#include "jpatcherlib/model/jpatcher.h"
#include "tests/support/model/cord_test_classes.h"
#include "tests/support/model/patcher_test_boot.h"
#include "tests/support/model/patcher_test_classes.h"

namespace {

// Both entries name the same test class, with two inlets and two outlets.
const char *const kClasses[2] = {"testcordbox", "testcordbox"};

void boot()
{
    nox_test_boot_patcher();
    nox_test_cord_classes_init();
}

t_dictionary *generated()
{
    // Built once on the first call and shared by the benchmarks and main; it is never freed.
    static t_dictionary *d = nox_bench::big_patcher_dictionary(kClasses);
    return d;
}

t_jpatcher *load(t_dictionary *d)
{
    t_atom a;
    atom_setobj(&a, d);
    // The dictionary goes in as the single object argument.
    return static_cast<t_jpatcher *>(object_new_typed(_sym_nobox, gensym("jpatcher"), 1, &a));
}

double seconds_since(std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// The process's peak resident set in kB (VmHWM), and a way to start measuring a new peak.
long peak_kb()
{
    std::ifstream f("/proc/self/status");
    std::string line;
    while (std::getline(f, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stol(line.substr(6));
    // Returns 0 when the line isn't found.
    return 0;
}
long current_kb()
{
    std::ifstream f("/proc/self/status");
    std::string line;
    while (std::getline(f, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    return 0;
}
bool reset_peak()
{
    // On Linux, writing 5 to clear_refs resets the peak resident set to the current one, so the
    // next VmHWM reading covers only what follows.
    std::ofstream f("/proc/self/clear_refs");
    f << "5";
    // Reports whether the write worked; main prints -1 for the peak when it didn't.
    return static_cast<bool>(f);
}

void BM_LoadPatcherWithCords(benchmark::State &state)
{
    boot();
    t_dictionary *d = generated();
    for (auto _ : state) {
        t_jpatcher *p = load(d);
        benchmark::DoNotOptimize(p);
        // Freeing is excluded from the timing, so only the load is measured.
        state.PauseTiming();
        object_free(p);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_LoadPatcherWithCords)->Unit(benchmark::kMillisecond);

void BM_WritePatcherWithCords(benchmark::State &state)
{
    boot();
    t_jpatcher *p = load(generated());
    for (auto _ : state) {
        t_dictionary *out = dictionary_new();
        jpatcher_appendtodictionary(p, out);
        // Only the write into the dictionary is timed, not its free.
        state.PauseTiming();
        object_free(out);
        state.ResumeTiming();
    }
    object_free(p);
}
BENCHMARK(BM_WritePatcherWithCords)->Unit(benchmark::kMillisecond);

// One source box feeding 500 boxes spread over the canvas.
struct FanOut {
    t_jpatcher *p = nullptr;
    t_jbox *src = nullptr;
    t_outlet *out = nullptr;
    std::vector<void *> reversed;
    FanOut()
    {
        // One source box, id "src", at the top left; the 500 targets sit below it.
        std::string json = R"({"patcher":{"boxes":[{"box":{"noxclass":"testcordbox","id":"src","patching_rect":[0,0,60,20]}})";
        std::string lines;
        for (int i = 0; i < 500; i++) {
            std::string id = "d" + std::to_string(i);
            // Target d<i> is placed at x = (i * 37) mod 1000, y = 100 + (i * 13) mod 400; for i =
            // 10 that is 370, 230.
            json += R"(,{"box":{"noxclass":"testcordbox","id":")" + id + R"(","patching_rect":[)" +
                    std::to_string((i * 37) % 1000) + "," + std::to_string(100 + (i * 13) % 400) + ",60,20]}}";
            // Each target gets one cord from outlet 0 of src to its inlet 0, with a comma before
            // every entry but the first.
            lines += std::string(i ? "," : "") + R"({"patchline":{"source":["src",0],"destination":[")" + id + R"(",0]}})";
        }
        json += R"(],"lines":[)" + lines + "]}}";
        p = nox_test_patcher_fromjson(json.c_str());
        src = jpatcher_getboxfromid(p, gensym("src"));
        out = jbox_getoutlet(src, 0);
        // Inserting each target at the front stores the connection list in its opposite order, the
        // starting order of the reverse-order sorts.
        for (t_dll *c = out->o_connections; c; c = c->d_next)
            reversed.insert(reversed.begin(), c->d_target);
    }
    ~FanOut() { object_free(p); }
};

void BM_SortOutlet500(benchmark::State &state)
{
    boot();
    FanOut f;
    // Arg(1) sorts from the reverse order on every pass; Arg(0) sorts a list that earlier passes
    // have already sorted.
    const bool from_reverse = state.range(0) != 0;
    for (auto _ : state) {
        if (from_reverse) {
            state.PauseTiming();
            // The reverse order is restored outside the timing, so only the sort is measured.
            outlet_reorder(f.out, static_cast<long>(f.reversed.size()), f.reversed.data());
            state.ResumeTiming();
        }
        jbox_sort_outlet(f.src, f.out);
    }
}
BENCHMARK(BM_SortOutlet500)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

template <typename F>
double best_of(int runs, F &&fn)
{
    double best = 1e30;
    for (int i = 0; i < runs; i++) {
        auto t0 = std::chrono::steady_clock::now();
        fn();
        best = std::min(best, seconds_since(t0));
    }
    return best;
}

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    boot();
    t_dictionary *d = generated();
    // Peak memory of the first load, above what was resident before it (measured before any
    // other run has grown the heap).
    long before = current_kb();
    bool peak_ok = reset_peak();
    t_jpatcher *once = load(d);
    // The load's extra peak in kB, or -1 when the peak couldn't be reset.
    long peak = peak_ok ? peak_kb() - before : -1;
    long boxes = jpatcher_getcount(once);
    // A patcher with no cords may have no lines list, counted as 0.
    long cords = once->p_lines ? static_cast<long>(linklist_getsize(once->p_lines)) : 0;
    object_free(once);
    benchmark::RunSpecifiedBenchmarks();

    constexpr int kRuns = 5;
    t_jpatcher *p = nullptr;
    // Each run frees the patcher from the run before, so p is left alive afterwards for the write
    // timing.
    double load_s = best_of(kRuns, [&] {
        if (p)
            object_free(p);
        p = load(d);
    });
    double write_s = best_of(kRuns, [&] {
        t_dictionary *out = dictionary_new();
        jpatcher_appendtodictionary(p, out);
        object_free(out);
    });
    object_free(p);

    FanOut f;
    constexpr int kSorts = 200;
    double sort_rev = 0, sort_same = 0;
    // Each pass restores the reverse order untimed, then times one sort from it and a second sort
    // of the now sorted list.
    for (int i = 0; i < kSorts; i++) {
        outlet_reorder(f.out, static_cast<long>(f.reversed.size()), f.reversed.data());
        auto t0 = std::chrono::steady_clock::now();
        jbox_sort_outlet(f.src, f.out);
        sort_rev += seconds_since(t0);
        t0 = std::chrono::steady_clock::now();
        jbox_sort_outlet(f.src, f.out);
        sort_same += seconds_since(t0);
    }

    std::printf("\npatcher: %ld boxes, %ld cords made (of 2000 and 3000)\n", boxes, cords);
    std::printf("best of %d: load %.1f ms, write back %.1f ms; peak memory of a load %.1f MB\n", kRuns,
                load_s * 1e3, write_s * 1e3, peak / 1024.);
    std::printf("sorting 500 connections: %.1f us from the reverse order, %.1f us when already sorted\n",
                sort_rev / kSorts * 1e6, sort_same / kSorts * 1e6);
    std::printf("summary: cords_load_ms=%.1f\n", load_s * 1e3);
    std::printf("summary: cords_write_ms=%.1f\n", write_s * 1e3);
    std::printf("summary: cords_load_peak_mb=%.1f\n", peak / 1024.);
    // Only the reverse-order time goes into the summary.
    std::printf("summary: sort_outlet_500_us=%.1f\n", sort_rev / kSorts * 1e6);
    benchmark::Shutdown();
    return 0;
}
