// Host automation of 1,000 automatable Float parameters (param_testers in one top-level
// patcher): from a host thread, every 100 ms of host time new automation values with 100 ms
// ramps, and the hub's tick every 1 ms, for 10 s of host time (10,000 ticks), with and without
// `parameter_defer`; against a loop on the same thread calling each owner's setvalueof with the
// same ramped values. Then saving and restoring the device state as JSON against the JSON writer
// and reader on a dictionary of the same 1,000 floats. After the Google Benchmark runs the program
// prints both figures from the same run (processor time of the working thread; targets: at most 3
// times the peer each). The ticks' figures come from one 10 s run each, the device state's from the
// best of three runs.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_support.h"
#include "core/formats/jsonreader.h"
#include "core/formats/jsonwriter.h"
#include "core/kernel/atom.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/sched/scheduler.h"
#include "jpatcherlib/model/jbox.h"
#include "jpatcherlib/model/jpatcher.h"
#include "jpatcherlib/model/jpatcher_accessors.h"
#include "parameter/param_hub.h"
#include "parameter/param_object.h"
#include "parameter/param_value_internal.h"
#include "parameter/parameter.h"
#include "tests/support/model/patcher_test_boot.h"
#include "tests/support/model/patcher_test_classes.h"

namespace {

constexpr int kParams = 1000;
constexpr int kTicks = 10000;   // 10 s of host time, one tick per ms (NOX_BENCH_HOST_SECONDS sets another)
constexpr int kRampTicks = 100; // a new 100 ms ramp every 100 ticks

struct Device {
    t_jpatcher *p = nullptr;
    t_param_hub *hub = nullptr;
    std::vector<t_object *> owners; // in table order
    t_scheduler *scheduler = nullptr;
};

void boot()
{
    static bool done = [] {
        g_nox_objecthooks.class_parameter_init = class_parameter_init;
        g_nox_objecthooks.object_parameter_alloc = object_parameter_alloc;
        nox_test_boot_patcher();
        parameter_init();
        return true;
    }();
    (void)done;
}

Device make_device(bool defer)
{
    boot();
    std::string json = "{\"patcher\":{\"boxes\":[";
    for (int i = 0; i < kParams; i++) {
        char box[512];
        std::snprintf(box, sizeof box,
                      "%s{\"box\":{\"id\":\"obj-%d\",\"noxclass\":\"param_tester\",\"patching_rect\":[0,0,20,20],"
                      "\"parameter_enable\":1,\"saved_attribute_attributes\":{\"valueof\":{\"parameter_longname\":\"p%04d\","
                      "\"parameter_type\":0,\"parameter_mmin\":0,\"parameter_mmax\":1,\"parameter_speedlim\":0.0,"
                      "\"parameter_defer\":%d}}}}",
                      i ? "," : "", i, i, defer ? 1 : 0);
        json += box;
    }
    json += "]}}";
    Device d;
    d.p = nox_test_patcher_fromjson(json.c_str());
    nox_test_run_low();
    if (!d.p)
        return d;
    d.hub = static_cast<t_param_hub *>(parameter_get_hub_for_patcher(&d.p->p_ob, 0));
    if (!d.hub)
        return d;
    // The low-priority queue runs a batch of load steps at a time.
    for (int k = 0; k < 10000; k++) {
        param_hub_gather(d.hub, 0);
        param_hub_swap(d.hub);
        if (param_hub_current(d.hub)->count >= kParams)
            break;
        nox_test_run_low();
    }
    ParamSet *cur = param_hub_current(d.hub);
    for (t_param_object *r : cur->table)
        d.owners.push_back(r ? r->owner : nullptr);
    if (!cur->table.empty() && cur->table[0])
        d.scheduler = scheduler_fromobject(&cur->table[0]->ob);
    return d;
}

// The value slot i is ramping to in ramp number k (alternately up and down, spread over slots).
double target(int i, int k) { return ((k + i) & 1) ? 0.1 + 0.0008 * i : 0.9 - 0.0008 * i; }

// The host thread's work: ramps and ticks through the hub; answers its processor time.
double host_run(Device &d, int ticks)
{
    double seconds = 0.;
    std::thread host([&] {
        double t0 = nox_bench::thread_cpu_seconds();
        double base = 0.;
        for (int n = 0; n < ticks; n++) {
            double now = base + n;
            scheduler_settime(d.scheduler, now);
            if (n % kRampTicks == 0)
                for (int i = 0; i < kParams; i++)
                    param_hub_set_automation_value(d.hub, i, target(i, n / kRampTicks), now, 100., 0.);
            param_hub_tick(d.hub);
        }
        seconds = nox_bench::thread_cpu_seconds() - t0;
    });
    host.join();
    nox_test_run_low(); // the outputs a deferring record left for the main thread
    return seconds;
}

// The peer: the same ramped values straight to each owner's setvalueof, on one thread.
double peer_run(Device &d, int ticks)
{
    double seconds = 0.;
    std::thread host([&] {
        double t0 = nox_bench::thread_cpu_seconds();
        std::vector<double> from(kParams, 0.), step(kParams, 0.), value(kParams, 0.);
        t_atom a;
        for (int n = 0; n < ticks; n++) {
            if (n % kRampTicks == 0)
                for (int i = 0; i < kParams; i++) {
                    from[i] = value[i];
                    step[i] = (target(i, n / kRampTicks) - from[i]) / 100.;
                }
            for (int i = 0; i < kParams; i++) {
                value[i] += step[i];
                atom_setfloat(&a, value[i]);
                object_setvalueof(d.owners[static_cast<size_t>(i)], 1, &a);
            }
        }
        seconds = nox_bench::thread_cpu_seconds() - t0;
    });
    host.join();
    return seconds;
}

double state_run(Device &d, int rounds)
{
    double t0 = nox_bench::thread_cpu_seconds();
    for (int k = 0; k < rounds; k++) {
        t_handle text = nullptr;
        param_hub_saveparamstojson(d.hub, &text);
        if (text) {
            param_hub_restoreparamsfromjson(d.hub, *text);
            sysmem_freehandle(text);
        }
    }
    return nox_bench::thread_cpu_seconds() - t0;
}

double json_peer_run(int rounds)
{
    t_dictionary *floats = dictionary_new();
    for (int i = 0; i < kParams; i++) {
        char name[16];
        std::snprintf(name, sizeof name, "p%04d", i);
        dictionary_appendfloat(floats, gensym(name), static_cast<float>(target(i, 0)));
    }
    double t0 = nox_bench::thread_cpu_seconds();
    for (int k = 0; k < rounds; k++) {
        t_handle text = nullptr;
        jsonwriter_writetohandle(&floats->ob, [](t_jsonwriter *w, t_object *o) { return jsonwriter_writedictionary(w, o); },
                                 &text);
        if (text) {
            t_jsonreader *r = jsonreader_new();
            t_atom out;
            atom_setobj(&out, nullptr);
            jsonreader_parse_len(r, *text, static_cast<t_atom_long>(std::strlen(*text)), &out);
            object_free(r);
            if (atom_gettype(&out) == atomtype_obj && atom_getobj(&out))
                object_free(static_cast<t_object *>(atom_getobj(&out)));
            sysmem_freehandle(text);
        }
    }
    double seconds = nox_bench::thread_cpu_seconds() - t0;
    object_free(floats);
    return seconds;
}

Device &device(bool defer)
{
    static Device deferring = make_device(true);
    static Device direct = make_device(false);
    return defer ? deferring : direct;
}

void BM_HubTicks(benchmark::State &state)
{
    Device &d = device(state.range(0) != 0);
    for (auto _ : state)
        benchmark::DoNotOptimize(host_run(d, 50));
    state.SetItemsProcessed(state.iterations() * 50);
}
BENCHMARK(BM_HubTicks)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_OwnersDirectly(benchmark::State &state)
{
    Device &d = device(false);
    for (auto _ : state)
        benchmark::DoNotOptimize(peer_run(d, 50));
    state.SetItemsProcessed(state.iterations() * 50);
}
BENCHMARK(BM_OwnersDirectly)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_DeviceStateJson(benchmark::State &state)
{
    Device &d = device(false);
    for (auto _ : state)
        benchmark::DoNotOptimize(state_run(d, 10));
}
BENCHMARK(BM_DeviceStateJson)->Unit(benchmark::kMillisecond);

void BM_JsonOfTheSameFloats(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(json_peer_run(10));
}
BENCHMARK(BM_JsonOfTheSameFloats)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    Device &deferring = device(true);
    Device &direct = device(false);
    for (Device *d : {&deferring, &direct})
        if (!d->hub || static_cast<int>(d->owners.size()) != kParams || !d->scheduler) {
            std::fprintf(stderr, "parameter_automation_bench: the parameters did not load\n");
            return 1;
        }
    benchmark::RunSpecifiedBenchmarks();
    // 10 s of host time each, once (a run without deferral takes minutes of processor time on a
    // loaded machine; NOX_BENCH_HOST_SECONDS gives a shorter host time); the device state's figures
    // are the best of three runs of 20 saves and restores.
    int ticks = kTicks;
    if (const char *env = std::getenv("NOX_BENCH_HOST_SECONDS"))
        ticks = std::max(100, std::min(kTicks, std::atoi(env) * 1000));
    double with_defer = host_run(deferring, ticks);
    double without_defer = host_run(direct, ticks);
    double peer = peer_run(direct, ticks);
    double state = 1e30, json = 1e30;
    for (int k = 0; k < 3; k++) {
        state = std::min(state, state_run(direct, 20));
        json = std::min(json, json_peer_run(20));
    }
    std::printf("%d ticks of 1,000 ramping parameters: with parameter_defer %.1f us a tick, without %.1f us a tick; "
                "each owner's setvalueof with the same values %.1f us a tick; ratios %.2f and %.2f (target <= 3)\n",
                ticks, with_defer / ticks * 1e6, without_defer / ticks * 1e6, peer / ticks * 1e6, with_defer / peer,
                without_defer / peer);
    std::printf("device state of 1,000 floats saved and restored as JSON: %.1f us; the JSON writer and reader on a "
                "dictionary of the same floats: %.1f us; ratio %.2f (target <= 3)\n",
                state / 20 * 1e6, json / 20 * 1e6, state / json);
    object_free(deferring.p);
    object_free(direct.p);
    benchmark::Shutdown();
    return 0;
}
