// Cost of making and destroying a small kernel object: by class name (object_new, which looks the
// class up in its name space), straight from the class record (object_alloc), and by name with
// typed arguments (object_new_typed). Each reports "calls/s": one make plus one free per call.
#include <benchmark/benchmark.h>

#include "core/kernel/class.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/kernel/systhread.h"
#include "bench/bench_support.h"

namespace {

struct Small {
    t_object ob;
    t_atom_long value;
};

t_noxclass *s_small = nullptr;
t_noxclass *s_typed = nullptr;

void *small_new(void)
{
    return object_alloc(s_small);
}

void *typed_new(t_atom_long n)
{
    Small *x = static_cast<Small *>(object_alloc(s_typed));
    if (x)
        x->value = n;
    return x;
}

void small_free(Small *) {}

void boot()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    nox_bench::start_objects();
    s_small = class_new("bench_small", nox_bench::as_method(small_new),
                        nox_bench::as_method(small_free), sizeof(Small),
                        nullptr, 0);
    class_register(gensym("nobox"), s_small);
    s_typed = class_new("bench_typed", nox_bench::as_method(typed_new),
                        nullptr, sizeof(Small), nullptr, atomtype_long, 0);
    class_register(gensym("nobox"), s_typed);
}

void rate(benchmark::State &state)
{
    state.counters["calls/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_ObjectNewFree(benchmark::State &state)
{
    boot();
    t_symbol *ns = gensym("nobox");
    t_symbol *name = gensym("bench_small");
    for (auto _ : state) {
        void *x = object_new(ns, name);
        benchmark::DoNotOptimize(x);
        object_free(x);
    }
    rate(state);
}
BENCHMARK(BM_ObjectNewFree);

void BM_ObjectAllocFree(benchmark::State &state)
{
    boot();
    for (auto _ : state) {
        void *x = object_alloc(s_small);
        benchmark::DoNotOptimize(x);
        object_free(x);
    }
    rate(state);
}
BENCHMARK(BM_ObjectAllocFree);

void BM_ObjectNewTypedFree(benchmark::State &state)
{
    boot();
    t_symbol *ns = gensym("nobox");
    t_symbol *name = gensym("bench_typed");
    t_atom a;
    a.type = atomtype_long;
    a.value.w_long = 5;
    for (auto _ : state) {
        void *x = object_new_typed(ns, name, 1, &a);
        benchmark::DoNotOptimize(x);
        object_free(x);
    }
    rate(state);
}
BENCHMARK(BM_ObjectNewTypedFree);

// With an obex (a retained object that is freed twice): the cost of the per-object table.
void BM_ObjectRetainFreeWithObex(benchmark::State &state)
{
    boot();
    for (auto _ : state) {
        t_object *x = static_cast<t_object *>(object_alloc(s_small));
        object_retain(x);
        object_free(x);
        object_free(x);
    }
    rate(state);
}
BENCHMARK(BM_ObjectRetainFreeWithObex);

} // namespace

BENCHMARK_MAIN();
