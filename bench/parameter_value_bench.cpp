// The parameter value path: object_parameter_value_setvalueof of a Float parameter (record,
// clipping, exponent map, automation value, tick, setting states, the value lock and the owner's
// setvalueof, the attribute notifications) against calling the owner's setvalueof directly
// (object_setvalueof). The owner is a param_tester in parameter mode, loaded into a top-level
// patcher; its speed limit is 0, so that every value goes out on a clock that stands still. After
// the benchmarks the program prints the ratio, measured in the same run as the best of seven
// timings of processor time (target: at most 8).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>

#include "bench/bench_support.h"
#include "core/kernel/atom.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "jpatcherlib/model/jbox.h"
#include "jpatcherlib/model/jpatcher.h"
#include "jpatcherlib/model/jpatcher_accessors.h"
#include "parameter/param_object.h"
#include "parameter/param_value_internal.h"
#include "parameter/parameter.h"
#include "tests/support/model/patcher_test_boot.h"
#include "tests/support/model/patcher_test_classes.h"

namespace {

constexpr int kCalls = 10000;

struct Owner {
    t_jpatcher *p = nullptr;
    t_object *o = nullptr;
};

Owner &owner()
{
    static Owner made = [] {
        // Box classes with a value getter and setter become parameter classes, as at start-up.
        g_nox_objecthooks.class_parameter_init = class_parameter_init;
        g_nox_objecthooks.object_parameter_alloc = object_parameter_alloc;
        nox_test_boot_patcher();
        parameter_init();
        Owner out;
        out.p = nox_test_patcher_fromjson(
            "{\"patcher\":{\"boxes\":[{\"box\":{\"id\":\"obj-1\",\"noxclass\":\"param_tester\",\"patching_rect\":[0,0,20,20],"
            "\"parameter_enable\":1,\"saved_attribute_attributes\":{\"valueof\":{\"parameter_longname\":\"v\","
            "\"parameter_type\":0,\"parameter_mmin\":0,\"parameter_mmax\":10,\"parameter_speedlim\":0.0}}}}]}}");
        nox_test_run_low();
        if (out.p)
            out.o = jbox_get_object(jpatcher_get_firstobject(out.p));
        return out;
    }();
    return made;
}

void through_parameter(t_object *o, int n)
{
    t_atom a;
    for (int i = 0; i < n; i++) {
        atom_setfloat(&a, static_cast<double>(i % 10));
        object_parameter_value_setvalueof(o, 1, &a, 0);
    }
}

void direct(t_object *o, int n)
{
    t_atom a;
    for (int i = 0; i < n; i++) {
        atom_setfloat(&a, static_cast<double>(i % 10));
        object_setvalueof(o, 1, &a);
    }
}

void BM_SetValueThroughTheParameter(benchmark::State &state)
{
    t_object *o = owner().o;
    for (auto _ : state)
        through_parameter(o, kCalls);
    state.SetItemsProcessed(state.iterations() * kCalls);
}
BENCHMARK(BM_SetValueThroughTheParameter)->Unit(benchmark::kMicrosecond);

void BM_SetValueOfTheOwnerDirectly(benchmark::State &state)
{
    t_object *o = owner().o;
    for (auto _ : state)
        direct(o, kCalls);
    state.SetItemsProcessed(state.iterations() * kCalls);
}
BENCHMARK(BM_SetValueOfTheOwnerDirectly)->Unit(benchmark::kMicrosecond);

// The best of `runs` timings of fn, in seconds of processor time (on a shared, loaded machine
// wall-clock times of the two sides are not comparable).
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
    Owner &made = owner();
    t_param_object *r = made.o ? param_record_of(made.o) : nullptr;
    if (!r || !r->loaded) {
        std::fprintf(stderr, "parameter_value_bench: the parameter did not load\n");
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    double through = best([&] { through_parameter(made.o, kCalls); }, 7);
    double plain = best([&] { direct(made.o, kCalls); }, 7);
    std::printf("object_parameter_value_setvalueof of a Float parameter: %.1f ns a call; the owner's setvalueof "
                "directly: %.1f ns a call; ratio %.2f (target <= 8)\n",
                through / kCalls * 1e9, plain / kCalls * 1e9, through / plain);
    object_free(made.p);
    benchmark::Shutdown();
    return 0;
}
