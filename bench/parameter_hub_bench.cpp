// Parameter names and the hub: 1,000 objects loading under one saved long name (each load step
// searches a free "x[n]" in the name table) against the same probe sequence on a
// std::unordered_map<std::string, void *>; and the hub's gather and swap of 5,000 records against
// std::stable_sort of their (order, name) pairs. After the benchmarks the program prints both
// ratios, measured in the same run as the best of seven timings of processor time (targets: at
// most 3 and at most 4). Also the load steps of 10,000 records of equal orders, each joining the
// hub's list first.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <cmath>
#include <cstdio>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/kernel/attr_typed.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "jpatcherlib/model/jbox.h"
#include "jpatcherlib/model/jpatcher.h"
#include "parameter/param_hub.h"
#include "parameter/param_object.h"
#include "parameter/parameter.h"
#include "tests/support/model/param_fakehost.h"
#include "tests/support/model/patcher_test_boot.h"
#include "tests/support/model/patcher_test_classes.h"

namespace {

constexpr int kLoaders = 1000;
constexpr int kGathered = 5000;

void boot()
{
    nox_test_boot_patcher();
    parameter_init();
    param_fakehost_init();
}

t_param_object *record_of(t_jbox *b) { return reinterpret_cast<t_param_object *>(param_fakehost_record(&b->b_ob)); }

// A top-level patcher of n owners whose records are Float parameters not yet loaded.
std::pair<t_jpatcher *, std::vector<t_param_object *>> owners(int n)
{
    t_jpatcher *p = nox_test_patcher_new();
    std::vector<t_param_object *> records;
    records.reserve(static_cast<size_t>(n));
    for (int i = 0; i < n; i++) {
        t_jbox *b = param_fakehost_owner_new(p, "@parameter_enable 1");
        t_param_object *r = record_of(b);
        r->parameter_type = PARAM_TYPE_FLOAT;
        r->parameter_invisible = PARAM_VISIBLE_AUTOMATED;
        records.push_back(r);
    }
    return {p, records};
}

// The load steps of n records saved under one name.
void load_all(std::vector<t_param_object *> &records)
{
    t_symbol *x = gensym("x");
    for (t_param_object *r : records) {
        r->parameter_longname = x;
        param_object_loadfn(r);
    }
}

// The same search on a standard map: the saved name, then the bisection over "x[n]".
void probe_all(int n)
{
    std::unordered_map<std::string, void *> table;
    char text[300];
    for (int i = 0; i < n; i++) {
        void *self = &table + i + 1;
        std::string name = "x";
        if (table.find(name) != table.end()) {
            long long low = 1, high = static_cast<long long>(table.size()) + 10;
            long long probe = static_cast<long long>(std::trunc((low + high) / 2. + 0.5));
            for (;;) {
                std::snprintf(text, sizeof text, "%s[%lld]", "x", probe);
                auto it = table.find(text);
                if (it == table.end()) {
                    high = probe - 1;
                    if (low <= high) {
                        probe = static_cast<long long>(std::trunc((low + high) / 2. + 0.5));
                        continue;
                    }
                    break;
                }
                if (high <= low)
                    high = low + 1;
                low = probe + 1;
                probe = static_cast<long long>(std::trunc((high + low) / 2. + 0.5));
            }
            name = text;
        }
        table.emplace(name, self);
    }
    benchmark::DoNotOptimize(table.size());
}

void BM_LoadUnderOneName(benchmark::State &state)
{
    boot();
    for (auto _ : state) {
        state.PauseTiming();
        auto made = owners(kLoaders);
        state.ResumeTiming();
        load_all(made.second);
        state.PauseTiming();
        object_free(made.first);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kLoaders);
}
BENCHMARK(BM_LoadUnderOneName)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_ProbeSequenceOnUnorderedMap(benchmark::State &state)
{
    for (auto _ : state)
        probe_all(kLoaders);
    state.SetItemsProcessed(state.iterations() * kLoaders);
}
BENCHMARK(BM_ProbeSequenceOnUnorderedMap)->Unit(benchmark::kMillisecond);

// The load steps of n records of distinct names and equal orders: each joins the hub's list in
// the first place (before the records of its order already listed), which moves no other record;
// two sizes show how the time per record grows with the list.
void BM_AddEqualOrders(benchmark::State &state)
{
    boot();
    for (auto _ : state) {
        state.PauseTiming();
        const int n = static_cast<int>(state.range(0));
        auto made = owners(n);
        for (int i = 0; i < n; i++)
            made.second[static_cast<size_t>(i)]->parameter_longname = gensym(("e" + std::to_string(i)).c_str());
        state.ResumeTiming();
        for (t_param_object *r : made.second)
            param_object_loadfn(r);
        state.PauseTiming();
        object_free(made.first);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_AddEqualOrders)->Unit(benchmark::kMillisecond)->Iterations(5)->Arg(2500)->Arg(10000);

struct Gathered {
    t_jpatcher *p = nullptr;
    t_param_hub *hub = nullptr;
    std::vector<std::pair<long, std::string>> pairs;
};

Gathered &gathered()
{
    static Gathered g = [] {
        boot();
        Gathered out;
        auto made = owners(kGathered);
        out.p = made.first;
        for (int i = 0; i < kGathered; i++) {
            t_param_object *r = made.second[static_cast<size_t>(i)];
            r->parameter_order = (i * 7919) % 97; // many equal orders, broken by the names
            r->parameter_longname = gensym(("p" + std::to_string((i * 104729) % kGathered)).c_str());
            param_object_loadfn(r);
            out.pairs.emplace_back(static_cast<long>(r->parameter_order), r->parameter_longname->name);
        }
        out.hub = static_cast<t_param_hub *>(parameter_get_hub_for_patcher(&out.p->p_ob, 0));
        return out;
    }();
    return g;
}

void gather_swap(Gathered &g)
{
    param_hub_gather(g.hub, 0);
    param_hub_swap(g.hub);
}

void sort_pairs(const Gathered &g)
{
    std::vector<std::pair<long, std::string>> v = g.pairs;
    std::stable_sort(v.begin(), v.end());
    benchmark::DoNotOptimize(v.data());
}

void BM_GatherAndSwap5000(benchmark::State &state)
{
    Gathered &g = gathered();
    for (auto _ : state)
        gather_swap(g);
    state.SetItemsProcessed(state.iterations() * kGathered);
}
BENCHMARK(BM_GatherAndSwap5000)->Unit(benchmark::kMillisecond);

void BM_StableSortOfPairs5000(benchmark::State &state)
{
    Gathered &g = gathered();
    for (auto _ : state)
        sort_pairs(g);
    state.SetItemsProcessed(state.iterations() * kGathered);
}
BENCHMARK(BM_StableSortOfPairs5000)->Unit(benchmark::kMillisecond);

// The calling thread's processor time in seconds (a shared, loaded machine makes wall-clock
// times of the two sides incomparable).
double cpu_now()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// The best of `runs` timings of fn, in seconds of processor time.
template <class F> double best(F fn, int runs)
{
    double out = 1e30;
    for (int i = 0; i < runs; i++) {
        double t0 = cpu_now();
        fn();
        out = std::min(out, cpu_now() - t0);
    }
    return out;
}

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();

    boot();
    double loads = 1e30;
    for (int i = 0; i < 7; i++) {
        auto made = owners(kLoaders);
        loads = std::min(loads, best([&] { load_all(made.second); }, 1));
        object_free(made.first);
    }
    double probes = best([] { probe_all(kLoaders); }, 7);
    Gathered &g = gathered();
    double swaps = best([&] { gather_swap(g); }, 7);
    double sorts = best([&] { sort_pairs(g); }, 7);
    std::printf("load of %d objects under one name: %.3f ms; the probe sequence on std::unordered_map: %.3f ms; "
                "ratio %.2f (target <= 3)\n",
                kLoaders, loads * 1e3, probes * 1e3, loads / probes);
    std::printf("gather and swap of %d records: %.3f ms; std::stable_sort of their (order, name) pairs: %.3f ms; "
                "ratio %.2f (target <= 4)\n",
                kGathered, swaps * 1e3, sorts * 1e3, swaps / sorts);
    object_free(g.p);
    benchmark::Shutdown();
    return 0;
}
