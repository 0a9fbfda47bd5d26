// Building an inspector box over 50 boxes of 150 attributes each (common attributes, rows,
// categories, the Basic choice and the first sort), beside reading the same names and values
// through object_attr_getnames and object_attr_getvalueof in the same run. Each benchmark reports
// ms (best run); the program ends with `summary: NAME=VALUE` lines, the ratio among them
// (inspector / plain reading; target <= 4).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "core/kernel/atom.h"
#include "core/kernel/attr.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "jpatcherlib/components/jdataview.h"
#include "jpatcherlib/components/jinspector.h"
#include "jpatcherlib/model/jpatcher.h"
#include "tests/support/model/patcher_test_boot.h"
#include "tests/support/model/patcher_test_classes.h"

namespace {

// Each of the 50 boxes is filled up to 150 attributes.
constexpr int kBoxes = 50;
constexpr int kAttributes = 150;
// Holds the lowest ms seen per name over all iterations and repetitions. It also holds the row
// count under "rows". main prints every entry.
std::map<std::string, double> g_best;

struct Data {
    t_jpatcher *patcher = nullptr;
    std::vector<t_object *> boxes;
};

// Built on first call only; a non-null patcher marks it as done. Each box gets "attr_<k>"
// attributes for k from its own count up to 149. For example, a box with 20 attributes gets
// attr_20 to attr_149; a box that already has 150 or more gets none.
Data &data()
{
    static Data d;
    if (d.patcher)
        return d;
    nox_test_boot_patcher();
    jinspector_initclass();
    d.patcher = nox_test_patcher_new();
    for (int i = 0; i < kBoxes; i++) {
        t_object *b = &nox_test_box_new(d.patcher, "testuibox", "")->b_ob;
        // the box's own attributes and instance attributes up to kAttributes in all
        long n = 0;
        t_symbol **names = nullptr;
        object_attr_getnames(b, &n, &names);
        // Only the count n is needed here; the returned names array is freed at once.
        if (names)
            sysmem_freeptr(names);
        for (long k = n; k < kAttributes; k++)
            object_addattr_parse(b, ("attr_" + std::to_string(k)).c_str(), _sym_long, 0, "1");
        d.boxes.push_back(b);
    }
    return d;
}

void record(const char *name, double ms)
{
    auto it = g_best.find(name);
    if (it == g_best.end() || ms < it->second)
        g_best[name] = ms;
}

void BM_BuildInspector(benchmark::State &state)
{
    Data &d = data();
    for (auto _ : state) {
        // The dictionary is built outside the timed span. Only the box creation between start and
        // end is measured.
        t_dictionary *dict = dictionary_new();
        std::vector<t_atom> av(d.boxes.size());
        for (size_t i = 0; i < d.boxes.size(); i++)
            atom_setlong(&av[i], reinterpret_cast<t_atom_long>(d.boxes[i]));
        dictionary_appendatoms(dict, gensym("inspectees"), static_cast<long>(av.size()), av.data());
        const auto start = std::chrono::steady_clock::now();
        t_jbox *box = nox_test_box_fromdictionary(d.patcher, "inspector", dict);
        const auto end = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(box);
        // The row count is taken once, from the first successful build, and is not part of the
        // timing.
        if (box && !g_best.count("rows")) { // what one build made, to show the work is real
            t_object *dv = reinterpret_cast<t_jinspector *>(box)->dv;
            g_best["rows"] = dv ? jdataview_getnumrows(reinterpret_cast<t_jdataview *>(dv)) : 0;
        }
        if (box)
            object_free(&box->b_ob);
        object_free(dict);
        const double ms = std::chrono::duration<double, std::milli>(end - start).count();
        // Manual time keeps the dictionary setup and the freeing out of the reported time.
        state.SetIterationTime(ms / 1000.0);
        record("build_ms", ms);
    }
}

void BM_ReadNamesAndValues(benchmark::State &state)
{
    Data &d = data();
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        long total = 0;
        for (t_object *b : d.boxes) {
            long n = 0;
            t_symbol **names = nullptr;
            object_attr_getnames(b, &n, &names);
            for (long k = 0; k < n; k++) {
                long ac = 0;
                t_atom *v = nullptr;
                object_attr_getvalueof(b, names[k], &ac, &v);
                // Summing the value counts uses the results of every read. The freeing of each
                // value array and names array is inside the timed span.
                total += ac;
                if (v)
                    sysmem_freeptr(v);
            }
            if (names)
                sysmem_freeptr(names);
        }
        const auto end = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(total);
        const double ms = std::chrono::duration<double, std::milli>(end - start).count();
        state.SetIterationTime(ms / 1000.0);
        record("read_ms", ms);
    }
}

// Five repetitions each; record() keeps the best time across all of them.
BENCHMARK(BM_BuildInspector)->UseManualTime()->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_ReadNamesAndValues)->UseManualTime()->Unit(benchmark::kMillisecond)->Repetitions(5);

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    for (const auto &[name, ms] : g_best)
        std::printf("summary: %s=%.3f\n", name.c_str(), ms);
    // The ratio is printed only when both times exist and the read time is above zero, so there is
    // no division by zero.
    if (g_best.count("build_ms") && g_best.count("read_ms") && g_best["read_ms"] > 0)
        std::printf("summary: ratio=%.2f\n", g_best["build_ms"] / g_best["read_ms"]);
    return 0;
}
