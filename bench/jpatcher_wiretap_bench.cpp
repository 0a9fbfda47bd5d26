// Watchpoints: 1,000,000 "int" messages through one patch cord between two boxes, with no
// watchpoint on the cord, with a watching watchpoint while tracing is off (the monitor call
// returns at once), and with tracing on (the trace stack and the recording). Each benchmark
// reports ns_per_message; the program ends with `summary: NAME=VALUE` lines of the same figures.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <string>

#include "core/kernel/atom.h"
#include "core/kernel/class.h"
#include "core/kernel/classlookup.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/linklist.h"
#include "core/kernel/msgstack.h"
#include "core/kernel/object.h"
#include "core/kernel/outlet.h"
#include "core/kernel/symbol.h"
#include "jpatcherlib/model/jbox.h"
#include "jpatcherlib/model/jbox_ports.h"
#include "jpatcherlib/model/jpatcher.h"
#include "jpatcherlib/model/jpatchercontroller.h"
#include "jpatcherlib/model/jpatchline.h"
#include "jpatcherlib/model/wiretap.h"
#include "tests/support/model/cord_test_classes.h"
#include "tests/support/model/patcher_test_boot.h"
#include "tests/support/model/patcher_test_classes.h"

namespace {

// Each timed iteration sends this many ints through the cord, and the per-message figure divides
// the iteration's elapsed time by it.
constexpr long kMessages = 1000000;
// Keyed by summary name; std::map makes main print the lines in name order, not run order.
std::map<std::string, double> g_summary;

// A box that counts the integers it receives and nothing else.
struct Sink {
    t_jbox box;
    long received;
};

// The class is looked up by the name s in the box namespace; if jbox_new fails, the half-built
// object is freed and null is returned.
void *sink_new(t_symbol *s, long argc, t_atom *argv)
{
    auto *x = static_cast<Sink *>(object_alloc(class_findbyname(_sym_box, s)));
    if (!x)
        return nullptr;
    if (jbox_new(&x->box, JBOX_DRAWFIRSTIN, argc, argv) != 0) {
        object_free(x);
        return nullptr;
    }
    // The first inlet is pointed at the object itself, so an incoming int reaches sink_int.
    x->box.b_firstin = &x->box.b_ob;
    jbox_ready(&x->box);
    return x;
}
void sink_free(Sink *x) { jbox_free(&x->box); }
// Only counts; the value is ignored.
void sink_int(Sink *x, t_atom_long) { x->received++; }

void boot()
{
    // Each benchmark calls boot, and this flag makes the class setup happen once per process.
    static bool done = false;
    if (done)
        return;
    done = true;
    nox_test_boot_patcher();
    nox_test_cord_classes_init();
    jpatchercontroller_initclass();
    wiretap_initclass();
    t_noxclass *c = class_new("benchsink", reinterpret_cast<method>(sink_new), reinterpret_cast<method>(sink_free),
                              sizeof(Sink), nullptr, atomtype_gimme, 0);
    c->flags |= CLASS_FLAG_NEWDICTIONARY;
    jbox_initclass(c, JBOX_DRAWFIRSTIN);
    class_addmethod(c, reinterpret_cast<method>(sink_int), "int", atomtype_long, 0);
    // The class must be registered under the box namespace before patcher() builds JSON that names
    // "benchsink".
    class_register(_sym_box, c);
}

// Source and sink joined by one cord, with the cord's extra keys.
t_jpatcher *patcher(const char *cordkeys)
{
    // cordkeys is spliced right after the destination, so it must be empty or begin with a comma.
    std::string json = std::string(R"({"patcher":{"boxes":[)") +
                       R"({"box":{"noxclass":"testcordbox","id":"obj-1","patching_rect":[0,0,60,20]}},)" +
                       R"({"box":{"noxclass":"benchsink","id":"obj-2","patching_rect":[0,100,60,20]}}],)" +
                       R"("lines":[{"patchline":{"source":["obj-1",0],"destination":["obj-2",0])" + cordkeys +
                       "}}]}}";
    return nox_test_patcher_fromjson(json.c_str());
}

void run(benchmark::State &state, const char *name, const char *cordkeys, bool tracing)
{
    boot();
    t_jpatcher *p = patcher(cordkeys);
    t_outlet *o = jbox_getoutlet(jpatcher_getboxfromid(p, gensym("obj-1")), 0);
    auto *sink = reinterpret_cast<Sink *>(jpatcher_getboxfromid(p, gensym("obj-2")));
    // Tracing is switched before the timed loop and reset to off after it, so the next benchmark
    // starts with tracing off.
    msg_debug_settracing(tracing ? 1 : 0);
    // Keeps the fastest iteration; 0 means none has been timed yet.
    double best = 0.;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        for (long i = 0; i < kMessages; i++)
            outlet_int(o, i);
        // For example, 12 ms for 1,000,000 messages gives 12 ns per message.
        double ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count() /
                    static_cast<double>(kMessages);
        if (best == 0. || ns < best)
            best = ns;
    }
    msg_debug_settracing(0);
    // received accumulates over all iterations, so with 5 iterations it should reach 5,000,000.
    // This check only proves that at least one iteration's worth arrived.
    if (sink->received < kMessages)
        state.SkipWithError("messages were lost");
    state.counters["ns_per_message"] = best;
    g_summary[name] = best;
    // The sink's count is read before this free, because the sink was obtained from this patcher.
    object_free(p);
}

void BM_NoWatchpoint(benchmark::State &state) { run(state, "cord_plain_ns", "", false); }
void BM_WatchpointTracingOff(benchmark::State &state)
{
    // Both watchpoint runs use the same cord keys; only the tracing flag differs.
    run(state, "cord_watch_tracing_off_ns", R"(,"watchpoint_id":1,"watchpoint_flags":1)", false);
}
void BM_WatchpointTracingOn(benchmark::State &state)
{
    run(state, "cord_watch_tracing_on_ns", R"(,"watchpoint_id":1,"watchpoint_flags":1)", true);
}

// The iteration count is fixed because each iteration already sends a million messages.
BENCHMARK(BM_NoWatchpoint)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WatchpointTracingOff)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WatchpointTracingOn)->Iterations(5)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // One line is printed for each benchmark that ran, after Shutdown, using the best figure with
    // one decimal.
    for (const auto &[name, value] : g_summary)
        std::printf("summary: %s=%.1f\n", name.c_str(), value);
    return 0;
}
