// The Parameters window's cell texts: the text of every cell of 2,000 rows, as the data view asks
// on each paint (paramwin_cell_text for each column of each record), against reading the same
// attributes with object_attr_getvalueof and atom_gettext directly. The records are Float
// parameters of param_tester boxes in one top-level patcher. After the benchmarks the program
// prints the ratio, measured in the same run as the best of five timings of processor time
// (target: at most 2).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "core/kernel/atom.h"
#include "core/kernel/attr.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "jpatcherlib/model/jbox.h"
#include "jpatcherlib/model/jpatcher.h"
#include "jpatcherlib/model/jpatcher_accessors.h"
#include "parameter/param_object.h"
#include "parameter/param_window.h"
#include "parameter/parameter.h"
#include "tests/support/model/patcher_test_boot.h"
#include "tests/support/model/patcher_test_classes.h"

namespace {

// Sets both the number of generated boxes and the exact record count that main requires before
// timing.
constexpr int kRows = 2000;

// The patcher owns the boxes and, through them, the records. The column names are turned into
// symbols once, so the per-cell loops do no symbol lookup.
struct Table {
    t_jpatcher *p = nullptr;
    std::vector<t_param_object *> records;
    std::vector<t_symbol *> columns;
};

// Built once, on the first call; the two benchmarks and main all share it.
Table &table()
{
    static Table made = [] {
        g_nox_objecthooks.class_parameter_init = class_parameter_init;
        g_nox_objecthooks.object_parameter_alloc = object_parameter_alloc;
        nox_test_boot_patcher();
        parameter_init();
        Table out;
        std::string json = "{\"patcher\":{\"boxes\":[";
        for (int i = 0; i < kRows; i++) {
            std::string n = std::to_string(i);
            // Each box gets the id obj-N, the long name pN and the parameter_order N. A comma goes
            // before every box except the first.
            json += (i ? "," : "") + std::string("{\"box\":{\"id\":\"obj-") + n +
                    "\",\"noxclass\":\"param_tester\",\"patching_rect\":[0,0,20,20],\"parameter_enable\":1,"
                    "\"saved_attribute_attributes\":{\"valueof\":{\"parameter_longname\":\"p" +
                    n + "\",\"parameter_type\":0,\"parameter_order\":" + n + "}}}}";
        }
        json += "]}}";
        out.p = nox_test_patcher_fromjson(json.c_str());
        nox_test_run_low();
        // Walks the boxes in patcher order and keeps only those with a parameter record. Any box
        // without one shortens records, which main reports.
        if (out.p)
            for (t_jbox *b = reinterpret_cast<t_jbox *>(jpatcher_get_firstobject(out.p)); b; b = jbox_get_nextobject(b))
                if (auto *r = static_cast<t_param_object *>(object_parameter_lookup(jbox_get_object(&b->b_ob), 0)))
                    out.records.push_back(r);
        // "tool" is dropped from the list, so both sides read the same set of column names.
        for (const ParamWinColumn &c : paramwin_columns(false))
            if (std::string(c.name) != "tool")
                out.columns.push_back(gensym(c.name));
        return out;
    }();
    return made;
}

// The text lengths are summed so the result depends on every cell and DoNotOptimize cannot drop
// the work.
size_t through_the_window(const Table &t)
{
    size_t total = 0;
    for (t_param_object *r : t.records)
        for (t_symbol *c : t.columns)
            total += paramwin_cell_text(r, c).size();
    return total;
}

size_t directly(const Table &t)
{
    size_t total = 0;
    for (t_param_object *r : t.records)
        for (t_symbol *c : t.columns) {
            long ac = 0;
            t_atom *av = nullptr;
            // Fills ac and av. When av is set, it is freed below with sysmem_freeptr.
            object_attr_getvalueof(r, c, &ac, &av);
            long size = 0;
            char *text = nullptr;
            // Text is asked for only when at least one atom came back; the text buffer is then
            // freed after its length is taken.
            if (ac > 0)
                atom_gettext(ac, av, &size, &text, 0);
            if (text) {
                total += std::string(text).size();
                sysmem_freeptr(text);
            }
            if (av)
                sysmem_freeptr(av);
        }
    return total;
}

void BM_CellTextsThroughTheWindow(benchmark::State &state)
{
    const Table &t = table();
    for (auto _ : state)
        benchmark::DoNotOptimize(through_the_window(t));
    // Items are rows times columns per iteration, for example 2000 times the column count.
    state.SetItemsProcessed(state.iterations() * static_cast<long>(t.records.size() * t.columns.size()));
}
BENCHMARK(BM_CellTextsThroughTheWindow)->Unit(benchmark::kMillisecond);

void BM_AttributeTextsDirectly(benchmark::State &state)
{
    const Table &t = table();
    for (auto _ : state)
        benchmark::DoNotOptimize(directly(t));
    state.SetItemsProcessed(state.iterations() * static_cast<long>(t.records.size() * t.columns.size()));
}
BENCHMARK(BM_AttributeTextsDirectly)->Unit(benchmark::kMillisecond);

// Keeps the smallest thread processor time over the runs. The start value of 1e30 is replaced by
// the first run.
template <class F> double best(F fn, int runs)
{
    double out = 1e30;
    for (int i = 0; i < runs; i++) {
        double t0 = nox_bench::thread_cpu_seconds();
        fn();
        out = std::min(out, nox_bench::thread_cpu_seconds() - t0);
    }
    return out;
}

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    Table &t = table();
    // Exits with status 1 before any timing when any row failed to load.
    if (t.records.size() != static_cast<size_t>(kRows)) {
        std::fprintf(stderr, "paramswindow_cells_bench: %zu of %d parameters loaded\n", t.records.size(), kRows);
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    // Both sides run after the benchmarks in the same process, on the same table.
    double window = best([&] { benchmark::DoNotOptimize(through_the_window(t)); }, 5);
    double plain = best([&] { benchmark::DoNotOptimize(directly(t)); }, 5);
    // A ratio above 2 is only printed; the exit status stays 0.
    std::printf("cell texts of %d rows: %.2f ms through the window's answers, %.2f ms directly; ratio %.2f (target <= 2)\n",
                kRows, window * 1e3, plain * 1e3, window / plain);
    // The records belong to the patcher's boxes, so the table must not be used after this.
    object_free(t.p);
    benchmark::Shutdown();
    return 0;
}
