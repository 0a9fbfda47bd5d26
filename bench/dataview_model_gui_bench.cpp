// The data view model over 100,000 rows: adding them in one call, sorting by a text and by a
// numeric column (each beside std::stable_sort of the same values in a std::vector, in the same
// starting order), building the type-to-select cache, and deleting half the rows in one call.
// Each benchmark reports ms (best run); the program ends with `summary: NAME=VALUE` lines, the
// sort ratios among them (data view sort / std::stable_sort).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <strings.h>
#include <vector>

#include "core/kernel/atom.h"
#include "core/kernel/class.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/kernel_internal.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "jpatcherlib/components/jdataview.h"
#include "tests/support/test_kernel.h"

namespace {

// Row count shared by every benchmark here; the row-count checks after adding and deleting compare
// against it.
constexpr long kRows = 100000;
// Best milliseconds per benchmark, filled by report and later given the two ratio entries; being a
// std::map, main prints its lines in name order.
std::map<std::string, double> g_summary;

// One model row: the data view is given pointers to these as its row ids, and the cell callbacks
// cast each id back to a BenchRow.
struct BenchRow {
    std::string text;
    double number;
};

// The client object handed to the data view; the callbacks receive it as a BenchClient because ob
// is its first member.
struct BenchClient {
    t_object ob;
};

// Copies the row's text into the caller's buffer of size bytes, cut short by snprintf if it does
// not fit; the column symbol is not looked at, so every column gets the text.
void *bench_getcelltext(BenchClient *, t_symbol *, BenchRow *row, char *text, t_ptr_int size)
{
    snprintf(text, static_cast<size_t>(size), "%s", row->text.c_str());
    return nullptr;
}

// Gives the row's number as one float atom when the caller offers room for at least one; with
// *count below 1, neither count nor argv is touched.
void *bench_getcellvalue(BenchClient *, t_symbol *, BenchRow *row, long *count, t_atom *argv)
{
    if (*count >= 1) {
        atom_setfloat(argv, row->number);
        *count = 1;
    }
    return nullptr;
}

// The rows (words of 3 to 10 letters in mixed case, so case-only ties occur; numbers with many
// repeats) and a shuffled starting order, the same in every run.
struct Data {
    // Owns the rows; shuffled points into this vector, so it must not grow or shrink once those
    // pointers are taken.
    std::vector<BenchRow> rows;
    // The same row pointers in shuffled order: the order rows are added in, and the order each
    // sort run starts from.
    std::vector<void *> shuffled;
    BenchClient *client = nullptr;
};

// Builds everything once, on first use, through a function-local static: boots the kernel,
// registers the client class with its two cell methods, then makes the rows.
Data &data()
{
    static Data d = [] {
        nox_test_boot();
        jdataview_initclass();
        t_noxclass *c = class_new("dvbenchclient", nullptr, nullptr, sizeof(BenchClient), nullptr, 0);
        class_addmethod(c, nox_kernel_internal::as_method(bench_getcelltext), "getcelltext", atomtype_private, 0);
        class_addmethod(c, nox_kernel_internal::as_method(bench_getcellvalue), "getcellvalue", atomtype_private, 0);
        class_register(_sym_nobox, c);
        Data x;
        x.client = static_cast<BenchClient *>(object_alloc(c));
        // A fixed seed, so the words, the numbers and the shuffle are the same in every run.
        std::mt19937 rng(12345);
        x.rows.resize(kRows);
        for (BenchRow &r : x.rows) {
            // Length is 3 plus a value from 0 to 7, so 3 to 10 letters.
            size_t len = 3 + rng() % 8;
            for (size_t i = 0; i < len; i++) {
                // Only the six letters a to f, so words share prefixes often; one draw in four
                // turns the letter upper case, e.g. 'c' becomes 'C'.
                char ch = static_cast<char>('a' + rng() % 6);
                r.text += (rng() % 4 == 0) ? static_cast<char>(ch - 'a' + 'A') : ch;
            }
            // Numbers from 0 to 999 over 100,000 rows give about 100 rows per value, so the
            // numeric sort has many ties.
            r.number = static_cast<double>(rng() % 1000);
        }
        // Pointers are taken only after resize, when the vector no longer moves.
        for (BenchRow &r : x.rows)
            x.shuffled.push_back(&r);
        // The shuffle draws from the same generator, so it too follows from the seed.
        std::shuffle(x.shuffled.begin(), x.shuffled.end(), rng);
        return x;
    }();
    return d;
}

// A new view with the client, a "text" column and a numeric "number" column, and every row added
// in shuffled order; the caller frees it, and the column names must match those sort_run passes to
// jdataview_sort.
t_jdataview *filled()
{
    Data &d = data();
    t_jdataview *dv = jdataview_new();
    jdataview_setclient(dv, &d.client->ob);
    jdataview_addcolumn(dv, gensym("text"), nullptr);
    jcolumn_setnumeric(jdataview_addcolumn(dv, gensym("number"), nullptr), 1);
    jdataview_addrows(dv, kRows, d.shuffled.data());
    return dv;
}

double ms_since(std::chrono::steady_clock::time_point t0)
{
    // Elapsed wall time since t0, as fractional milliseconds.
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// Stores the best time both as the benchmark's "ms" counter and in the summary map under name.
void report(benchmark::State &state, const char *name, double best)
{
    state.counters["ms"] = best;
    g_summary[name] = best;
}

// The view is made with the benchmark clock paused, and only addrows is timed by steady_clock;
// this view has no client or columns.
void BM_AddRows(benchmark::State &state)
{
    Data &d = data();
    double best = 0.;
    for (auto _ : state) {
        state.PauseTiming();
        t_jdataview *dv = jdataview_new();
        state.ResumeTiming();
        auto t0 = std::chrono::steady_clock::now();
        jdataview_addrows(dv, kRows, d.shuffled.data());
        double ms = ms_since(t0);
        // Zero means no time yet, so the first run always sets best; runs of 12, 9 and 11 ms leave
        // best at 9.
        best = best == 0. || ms < best ? ms : best;
        state.PauseTiming();
        if (jdataview_getnumrows(dv) != kRows)
            state.SkipWithError("rows were lost");
        object_free(dv);
        state.ResumeTiming();
    }
    report(state, "addrows_ms", best);
}

// One view serves every iteration of a sort; before each timed sort section 0 is put back into
// shuffled order, otherwise every run after the first would sort rows that are already sorted.
void sort_run(benchmark::State &state, const char *column, long forward, const char *name)
{
    Data &d = data();
    t_jdataview *dv = filled();
    t_jdv_section *s = jdataview_getnthsection(dv, 0);
    double best = 0.;
    for (auto _ : state) {
        state.PauseTiming();
        indexmap_reorder(s->rows, kRows, d.shuffled.data()); // the same starting order every run
        state.ResumeTiming();
        auto t0 = std::chrono::steady_clock::now();
        jdataview_sort(dv, gensym(column), forward);
        double ms = ms_since(t0);
        best = best == 0. || ms < best ? ms : best;
    }
    report(state, name, best);
    object_free(dv);
}

void BM_TextSort(benchmark::State &state) { sort_run(state, "text", 1, "text_sort_ms"); }
void BM_NumericSort(benchmark::State &state) { sort_run(state, "number", 1, "numeric_sort_ms"); }

// The texts are copied untimed each iteration, so every sort starts from the shuffled order;
// strcasecmp makes "Cab" and "cab" equal, and the stable sort keeps such ties in their starting
// order.
void BM_TextStdStableSort(benchmark::State &state)
{
    Data &d = data();
    double best = 0.;
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<std::string> v;
        v.reserve(kRows);
        for (void *r : d.shuffled)
            v.push_back(static_cast<BenchRow *>(r)->text);
        state.ResumeTiming();
        auto t0 = std::chrono::steady_clock::now();
        std::stable_sort(v.begin(), v.end(),
                         [](const std::string &a, const std::string &b) { return strcasecmp(a.c_str(), b.c_str()) < 0; });
        double ms = ms_since(t0);
        best = best == 0. || ms < best ? ms : best;
        // Keeps the sorted vector from being optimized away.
        benchmark::DoNotOptimize(v.data());
    }
    report(state, "text_std_stable_sort_ms", best);
}

// The same as the text version over the numbers, with the default less-than.
void BM_NumericStdStableSort(benchmark::State &state)
{
    Data &d = data();
    double best = 0.;
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<double> v;
        v.reserve(kRows);
        for (void *r : d.shuffled)
            v.push_back(static_cast<BenchRow *>(r)->number);
        state.ResumeTiming();
        auto t0 = std::chrono::steady_clock::now();
        std::stable_sort(v.begin(), v.end());
        double ms = ms_since(t0);
        best = best == 0. || ms < best ? ms : best;
        benchmark::DoNotOptimize(v.data());
    }
    report(state, "numeric_std_stable_sort_ms", best);
}

// The text column is made the search column; each iteration first sends the empty text, then times
// how long "cab" takes with the cache rebuilt.
void BM_TypeToSelectCache(benchmark::State &state)
{
    t_jdataview *dv = filled();
    jdataview_setsearchcolumn(dv, jdataview_getnamedcolumn(dv, gensym("text")));
    double best = 0.;
    for (auto _ : state) {
        jdataview_keynavigate(dv, ""); // drops the cache: the next text builds it
        auto t0 = std::chrono::steady_clock::now();
        jdataview_keynavigate(dv, "cab");
        double ms = ms_since(t0);
        best = best == 0. || ms < best ? ms : best;
    }
    report(state, "typetoselect_cache_ms", best);
    object_free(dv);
}

// Deleting changes the view, so each iteration gets a freshly filled one, built untimed.
void BM_DeleteHalf(benchmark::State &state)
{
    Data &d = data();
    std::vector<void *> half;
    // Every second shuffled pointer, indices 0, 2, 4 and so on: 50,000 of the 100,000 rows.
    for (size_t i = 0; i < d.shuffled.size(); i += 2)
        half.push_back(d.shuffled[i]);
    double best = 0.;
    for (auto _ : state) {
        state.PauseTiming();
        t_jdataview *dv = filled();
        state.ResumeTiming();
        auto t0 = std::chrono::steady_clock::now();
        jdataview_deleterows(dv, static_cast<long>(half.size()), half.data());
        double ms = ms_since(t0);
        best = best == 0. || ms < best ? ms : best;
        state.PauseTiming();
        // After deleting, 100,000 minus 50,000, that is 50,000 rows, must remain.
        if (jdataview_getnumrows(dv) != kRows - static_cast<long>(half.size()))
            state.SkipWithError("wrong row count after deleting");
        object_free(dv);
        state.ResumeTiming();
    }
    report(state, "delete_half_ms", best);
}

// Five runs each; the reported ms is the best of the five.
BENCHMARK(BM_AddRows)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TextSort)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TextStdStableSort)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NumericSort)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NumericStdStableSort)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TypeToSelectCache)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeleteHalf)->Iterations(5)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Gives 0 when either name is missing from the summary, as when a filter skipped that
    // benchmark, or when the divisor is not above zero.
    auto ratio = [](const char *a, const char *b) {
        return g_summary.count(a) && g_summary.count(b) && g_summary[b] > 0. ? g_summary[a] / g_summary[b] : 0.;
    };
    g_summary["text_sort_ratio"] = ratio("text_sort_ms", "text_std_stable_sort_ms");
    g_summary["numeric_sort_ratio"] = ratio("numeric_sort_ms", "numeric_std_stable_sort_ms");
    for (const auto &[name, value] : g_summary)
        printf("summary: %s=%.3f\n", name.c_str(), value);
    return 0;
}
