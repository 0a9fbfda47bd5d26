// Message throughput through chains of built-in objects, made as box text makes them and joined
// by the kernel's connection calls (outlet_add), against a plain C++ chain.
//
//  BM_ChainPlus1/N          N stages of [+ 1]: an int enters the first stage, each adds 1
//  BM_ChainPlus1_5/N        N stages of [+ 1.5] (the float form)
//  BM_ChainTimesCompare/N   N stages alternating [* 1] and [>= 0]
//  BM_CppChain/N            N stages of one indirect call each (a function pointer per stage)
//  BM_RoutingChain/N        N stages of [t i i] -> [pack 0 0] -> [unpack 0 0] -> [select -1], each
//                           select's reject outlet feeding the next stage (five deliveries a stage)
//  BM_MessageBoxDollars     a message box "$1 $2 x" in a patcher given the list 1 2 through a cord:
//                           one evaluation, its list 1 2 x out to a sink
//  BM_OutletList3           outlet_list of the three atoms 1 2 x straight to the sink
//
// Counters: msgs/s (deliveries per second: one per stage of the operator chains, five per stage of
// the routing chain), ns/delivery, ns/msg (per message entering the chain) and allocs/msg (heap
// allocations per message entering the chain, counted by this program's malloc). The tables at
// the end print each operator chain's time against the C++ chain of the same length, and the
// routing chain's against the [+ 1] chain of the same length.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "core/kernel/atom.h"
#include "core/kernel/class.h"
#include "core/kernel/connection.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/inlet.h"
#include "core/kernel/object.h"
#include "core/kernel/outlet.h"
#include "core/kernel/symbol.h"
#include "core/kernel/typedmess.h"
#include "internals/internals.h"
#include "internals/operators.h"
#include "jpatcherlib/model/jpatcher.h"

// ---- counting allocations -------------------------------------------------------------------------

extern "C" void *__libc_malloc(size_t);
extern "C" void *__libc_calloc(size_t, size_t);
extern "C" void *__libc_realloc(void *, size_t);
std::atomic<long> g_allocs{0};
extern "C" void *malloc(size_t n)
{
    g_allocs.fetch_add(1, std::memory_order_relaxed);
    return __libc_malloc(n);
}
extern "C" void *calloc(size_t a, size_t b)
{
    g_allocs.fetch_add(1, std::memory_order_relaxed);
    return __libc_calloc(a, b);
}
extern "C" void *realloc(void *p, size_t n)
{
    g_allocs.fetch_add(1, std::memory_order_relaxed);
    return __libc_realloc(p, n);
}

namespace {

t_object *box(const char *text)
{
    return nox_bench::builtin_box(text);
}

// The chain's last value lands here.
struct t_sink {
    t_object ob;
    double last;
};
t_noxclass *s_sink = nullptr;
void sink_int(t_sink *x, t_atom_long v) { x->last = static_cast<double>(v); }
void sink_float(t_sink *x, double f) { x->last = f; }
void sink_list(t_sink *x, t_symbol *, long argc, t_atom *) { x->last = static_cast<double>(argc); }

t_sink *sink()
{
    if (!s_sink) {
        s_sink = class_new("bench_sink", nullptr, nullptr, sizeof(t_sink), nullptr, 0);
        class_addmethod(s_sink, nox_bench::as_method(sink_int), "int", atomtype_long, 0);
        class_addmethod(s_sink, nox_bench::as_method(sink_float), "float", atomtype_float, 0);
        class_addmethod(s_sink, nox_bench::as_method(sink_list), "list", atomtype_gimme, 0);
    }
    return static_cast<t_sink *>(object_alloc(s_sink));
}

template <class Body> void measure(benchmark::State &state, double deliveries_per_iteration, Body &&body)
{
    body(); // warm up: first deliveries may fill caches
    const long a0 = g_allocs.load();
    auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state)
        body();
    auto t1 = std::chrono::steady_clock::now();
    const long allocs = g_allocs.load() - a0;
    const double iters = static_cast<double>(state.iterations());
    const double deliveries = deliveries_per_iteration * iters;
    const double ns = std::chrono::duration<double, std::nano>(t1 - t0).count();
    state.counters["msgs/s"] = benchmark::Counter(deliveries, benchmark::Counter::kIsRate);
    state.counters["ns/delivery"] = deliveries > 0 ? ns / deliveries : 0;
    state.counters["allocs/msg"] = iters > 0 ? static_cast<double>(allocs) / iters : 0;
    state.counters["ns/msg"] = iters > 0 ? ns / iters : 0;
}

// Makes the stages, joins them in a line ending at a sink, and sends ints into the first.
void run_chain(benchmark::State &state, const std::vector<const char *> &pattern)
{
    nox_bench::start_builtins();
    const int n = static_cast<int>(state.range(0));
    std::vector<t_object *> stages;
    for (int i = 0; i < n; ++i)
        stages.push_back(box(pattern[static_cast<size_t>(i) % pattern.size()]));
    for (int i = 0; i + 1 < n; ++i)
        outlet_add(stages[i]->o_outlet, stages[i + 1]);
    t_sink *end = sink();
    outlet_add(stages.back()->o_outlet, end);
    t_outlet *head = static_cast<t_outlet *>(outlet_new(nullptr, "int"));
    outlet_add(head, stages[0]);
    measure(state, n, [&] { outlet_int(head, 1); });
    benchmark::DoNotOptimize(end->last);
    object_free(head);
    for (t_object *x : stages)
        object_free(x);
    object_free(end);
}

void BM_ChainPlus1(benchmark::State &state) { run_chain(state, {"+ 1"}); }
void BM_ChainPlus1_5(benchmark::State &state) { run_chain(state, {"+ 1.5"}); }
void BM_ChainTimesCompare(benchmark::State &state) { run_chain(state, {"* 1", ">= 0"}); }

// The reference: one indirect call per stage, each stage's function chosen at run time.
struct Stage {
    t_atom_long (*fn)(const Stage &, t_atom_long);
    t_atom_long right;
};
t_atom_long stage_plus(const Stage &s, t_atom_long v) { return v + s.right; }

void BM_CppChain(benchmark::State &state)
{
    const int n = static_cast<int>(state.range(0));
    std::vector<Stage> stages(static_cast<size_t>(n), Stage{stage_plus, 1});
    benchmark::DoNotOptimize(stages.data());
    t_atom_long out = 0;
    measure(state, n, [&] {
        t_atom_long v = 1;
        for (const Stage &s : stages) {
            benchmark::DoNotOptimize(s);
            v = s.fn(s, v);
        }
        out = v;
        benchmark::DoNotOptimize(out);
    });
}

// Stage k: trigger -> pack (right outlet to the right inlet first) -> unpack -> select; the
// select's reject outlet goes on to stage k + 1.
void BM_RoutingChain(benchmark::State &state)
{
    nox_bench::start_builtins();
    const int n = static_cast<int>(state.range(0));
    std::vector<t_object *> all;
    t_object *previous = nullptr; // the select of the stage before
    t_outlet *head = static_cast<t_outlet *>(outlet_new(nullptr, "int"));
    for (int i = 0; i < n; ++i) {
        t_object *t = box("t i i"), *p = box("pack 0 0"), *u = box("unpack 0 0"), *sel = box("select -1");
        outlet_add(outlet_nth(t, 1), inlet_nth(p, 1));
        outlet_add(outlet_nth(t, 0), p);
        outlet_add(p->o_outlet, u);
        outlet_add(outlet_nth(u, 0), sel);
        if (previous)
            outlet_add(outlet_nth(previous, 1), t);
        else
            outlet_add(head, t);
        previous = sel;
        all.insert(all.end(), {t, p, u, sel});
    }
    t_sink *end = sink();
    outlet_add(outlet_nth(previous, 1), end);
    measure(state, 5.0 * n, [&] { outlet_int(head, 1); });
    benchmark::DoNotOptimize(end->last);
    object_free(head);
    for (t_object *x : all)
        object_free(x);
    object_free(end);
}

// A message box with the text in a patcher made for it, as a patcher file's box makes it.
t_object *message_box(t_jpatcher *p, const char *text)
{
    t_dictionary *d = dictionary_sprintf("@noxclass message @patching_rect 20. 20. 100. 22.");
    dictionary_appendstring(d, gensym("text"), text);
    t_atom a, made;
    atom_setobj(&a, d);
    atom_setobj(&made, nullptr);
    jpatcher_newobject(p, nullptr, 1, &a, &made);
    object_free(d);
    return static_cast<t_object *>(atom_getobj(&made));
}

void BM_MessageBoxDollars(benchmark::State &state)
{
    nox_bench::start_builtins();
    jpatcher_syms_init();
    jpatcher_initclass();
    auto *p = static_cast<t_jpatcher *>(object_new_typed(gensym("nobox"), gensym("jpatcher"), 0, nullptr));
    t_object *m = p ? message_box(p, "$1 $2 x") : nullptr;
    if (!m) {
        state.SkipWithError("no message box");
        return;
    }
    t_sink *end = sink();
    outlet_add(outlet_nth(m, 0), end);
    t_outlet *head = static_cast<t_outlet *>(outlet_new(nullptr, nullptr));
    outlet_add(head, m);
    t_atom two[2];
    atom_setlong(two, 1);
    atom_setlong(two + 1, 2);
    t_symbol *list = gensym("list");
    measure(state, 1, [&] { outlet_list(head, list, 2, two); });
    benchmark::DoNotOptimize(end->last);
    object_free(head);
    object_free(p); // frees the box
    object_free(end);
}

void BM_OutletList3(benchmark::State &state)
{
    nox_bench::start_builtins();
    t_sink *end = sink();
    t_outlet *head = static_cast<t_outlet *>(outlet_new(nullptr, nullptr));
    outlet_add(head, end);
    t_atom three[3];
    atom_setlong(three, 1);
    atom_setlong(three + 1, 2);
    atom_setsym(three + 2, gensym("x"));
    t_symbol *list = gensym("list");
    measure(state, 1, [&] { outlet_list(head, list, 3, three); });
    benchmark::DoNotOptimize(end->last);
    object_free(head);
    object_free(end);
}

} // namespace

BENCHMARK(BM_MessageBoxDollars);
BENCHMARK(BM_OutletList3);
BENCHMARK(BM_RoutingChain)->Arg(100);
BENCHMARK(BM_ChainPlus1)->Arg(100)->Arg(1000);
BENCHMARK(BM_ChainPlus1_5)->Arg(100)->Arg(1000);
BENCHMARK(BM_ChainTimesCompare)->Arg(100)->Arg(1000);
BENCHMARK(BM_CppChain)->Arg(100)->Arg(1000);

int main(int argc, char **argv)
{
    // The allocation counter must see this program's allocations, or allocs/msg means nothing.
    const long before = g_allocs.load();
    void *probe = std::malloc(24);
    benchmark::DoNotOptimize(probe);
    std::free(probe);
    if (g_allocs.load() == before)
        std::fprintf(stderr, "warning: allocations are not counted\n");
    static const nox_bench::RatioPair pairs[] = {
        {"[+ 1] x100 / C++", "BM_ChainPlus1/100", "BM_CppChain/100"},
        {"[+ 1] x1000 / C++", "BM_ChainPlus1/1000", "BM_CppChain/1000"},
        {"[+ 1.5] x100 / C++", "BM_ChainPlus1_5/100", "BM_CppChain/100"},
        {"[+ 1.5] x1000 / C++", "BM_ChainPlus1_5/1000", "BM_CppChain/1000"},
        {"[* 1][>= 0] x100 / C++", "BM_ChainTimesCompare/100", "BM_CppChain/100"},
        {"[* 1][>= 0] x1000 / C++", "BM_ChainTimesCompare/1000", "BM_CppChain/1000"},
        {"routing x100 / [+ 1] x100", "BM_RoutingChain/100", "BM_ChainPlus1/100"},
        {"message $1 $2 x / outlet_list", "BM_MessageBoxDollars", "BM_OutletList3"},
    };
    const nox_bench::RatioTable table = {"chain ns", "reference ns", 32, 12, 1, 1};
    return nox_bench::run_and_print_ratios(argc, argv, pairs, sizeof pairs / sizeof pairs[0], table);
}
