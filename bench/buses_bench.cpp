// Fan-out by name against fan-out by patch cord: one send to N receives (each feeding a sink)
// against one outlet with N cords to the same sinks.
//
//  BM_SendToReceives/N   an int sent to [s name]; N [r name] objects each pass it to a sink
//  BM_CordFanOut/N       an int sent from one outlet with N cords, one per sink
//
// Counters: msgs/s (messages reaching a sink per second), ns/msg (per int sent). The table at the
// end prints the send's time against the cords' for each N.
#include <benchmark/benchmark.h>

#include <vector>

#include "bench/bench_support.h"
#include "core/kernel/atom.h"
#include "core/kernel/class.h"
#include "core/kernel/connection.h"
#include "core/kernel/object.h"
#include "core/kernel/outlet.h"
#include "core/kernel/symbol.h"
#include "core/kernel/typedmess.h"

namespace {

struct t_sink {
    t_object ob;
    t_atom_long sum;
};

t_noxclass *s_sink = nullptr;

void sink_int(t_sink *x, t_atom_long v) { x->sum += v; }

t_sink *sink()
{
    if (!s_sink) {
        s_sink = class_new("buses_bench_sink", nullptr, nullptr, sizeof(t_sink), nullptr, 0);
        class_addmethod(s_sink, nox_bench::as_method(sink_int), "int", atomtype_long, 0);
    }
    return static_cast<t_sink *>(object_alloc(s_sink));
}

void report(benchmark::State &state, double receivers)
{
    state.counters["msgs/s"] =
        benchmark::Counter(receivers * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_SendToReceives(benchmark::State &state)
{
    nox_bench::start_builtins();
    const int n = static_cast<int>(state.range(0));
    t_object *s = nox_bench::builtin_box("s buses_bench");
    std::vector<t_object *> receives;
    std::vector<t_sink *> sinks;
    for (int i = 0; i < n; ++i) {
        receives.push_back(nox_bench::builtin_box("r buses_bench"));
        sinks.push_back(sink());
        outlet_add(outlet_nth(receives.back(), 0), sinks.back());
    }
    t_outlet *head = static_cast<t_outlet *>(outlet_new(nullptr, "int"));
    outlet_add(head, s);
    for (auto _ : state)
        outlet_int(head, 1);
    report(state, n);
    benchmark::DoNotOptimize(sinks[0]->sum);
    object_free(head);
    object_free(s);
    for (t_object *r : receives)
        object_free(r);
    for (t_sink *k : sinks)
        object_free(k);
}

void BM_CordFanOut(benchmark::State &state)
{
    nox_bench::start_builtins();
    const int n = static_cast<int>(state.range(0));
    std::vector<t_sink *> sinks;
    t_outlet *head = static_cast<t_outlet *>(outlet_new(nullptr, "int"));
    for (int i = 0; i < n; ++i) {
        sinks.push_back(sink());
        outlet_add(head, sinks.back());
    }
    for (auto _ : state)
        outlet_int(head, 1);
    report(state, n);
    benchmark::DoNotOptimize(sinks[0]->sum);
    object_free(head);
    for (t_sink *k : sinks)
        object_free(k);
}

} // namespace

BENCHMARK(BM_SendToReceives)->Arg(1)->Arg(10)->Arg(100);
BENCHMARK(BM_CordFanOut)->Arg(1)->Arg(10)->Arg(100);

int main(int argc, char **argv)
{
    static const nox_bench::RatioPair pairs[] = {
        {"send to 1 receive / 1 cord", "BM_SendToReceives/1", "BM_CordFanOut/1"},
        {"send to 10 receives / 10 cords", "BM_SendToReceives/10", "BM_CordFanOut/10"},
        {"send to 100 receives / 100 cords", "BM_SendToReceives/100", "BM_CordFanOut/100"},
    };
    const nox_bench::RatioTable table = {"send ns", "cords ns", 34, 12, 1, 1};
    return nox_bench::run_and_print_ratios(argc, argv, pairs, sizeof pairs / sizeof pairs[0], table);
}
