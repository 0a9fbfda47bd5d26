// MIDI input throughput: note-on packets from a driver to a notein object.
//
//  BM_DriverThreadToNotein   a driver thread appends N three-byte packets to the MIDI ring (one
//                            sysmidi_enqbigpacket each, retried when the ring is full) while the
//                            main thread runs the scheduler poll, which takes the packets out of
//                            the ring and dispatches them to a notein object; items/s counts the
//                            packets whose pitch left the notein.
//  BM_OneThreadRingToNotein  the same path on one thread: append one packet, poll once.
//  BM_DispatchToNotein       the dispatch alone (sched_midipacket), without the ring.
//
// The driver is a minimal class of this program with one input port, made by the MIDI system as
// its fall-back driver.
#include <benchmark/benchmark.h>

#include <thread>
#include <vector>

#include "bench/bench_support.h"
#include "core/files/path.h"
#include "core/kernel/atom.h"
#include "core/kernel/attr.h"
#include "core/kernel/class.h"
#include "core/kernel/connection.h"
#include "core/kernel/inlet.h"
#include "core/kernel/msgstack.h"
#include "core/kernel/object.h"
#include "core/kernel/outlet.h"
#include "core/kernel/symbol.h"
#include "core/sched/defer.h"
#include "core/sched/qelem.h"
#include "internals/midiin.h"
#include "midisystem/sysmidi.h"
#include "midisystem/sysmidi_hooks.h"

namespace {

using nox_bench::as_method;

struct BenchDriver {
    t_sysmididriver d;
    t_sysmidiport *in;
};

t_noxclass *s_driverclass = nullptr;
BenchDriver *s_driver = nullptr;

void *driver_new()
{
    auto *x = static_cast<BenchDriver *>(object_alloc(s_driverclass));
    if (!x)
        return nullptr;
    x->d.d_name = gensym("benchmidi");
    x->d.d_available = 0;
    x->d.d_send = nullptr;
    x->in = nullptr;
    s_driver = x;
    return x;
}

void driver_info(BenchDriver *x) { x->d.d_available = 1; }

void driver_setup(BenchDriver *x, t_sysmidi *)
{
    x->in = sysmidi_createport(sysmidi_uniqueid(), 0, gensym("bench in"), &x->d.d_ob, 1, SYSMIDI_PORT_ENABLED);
}

void driver_nothing(BenchDriver *) {}

// Counts the pitches that leave the notein.
struct Counter {
    t_object ob;
    long count;
};

void counter_int(Counter *x, t_atom_long) { x->count++; }

t_noxclass *s_counterclass = nullptr;
Counter *s_counter = nullptr;
t_object *s_notein = nullptr;

bool boot()
{
    static bool done = false;
    static bool ok = false;
    if (done)
        return ok;
    done = true;
    nox_bench::start_messaging();

    s_driverclass = class_new("benchmidi", as_method(driver_new), nullptr, sizeof(BenchDriver), nullptr, 0);
    class_addmethod(s_driverclass, as_method(driver_info), "mididriverinfo", 0);
    class_addmethod(s_driverclass, as_method(driver_setup), "setup", atomtype_private, 0);
    class_addmethod(s_driverclass, as_method(driver_nothing), "openports", 0);
    class_addmethod(s_driverclass, as_method(driver_nothing), "stop", 0);
    class_register(gensym("nobox"), s_driverclass);
    sysmidi_setfallback_for_tests("benchmidi"); // this program's driver stands in for the platform's
    sysmidi_init();
    if (!s_driver || !s_driver->in)
        return false;

    notein_initclass();
    s_notein = static_cast<t_object *>(object_new_typed(gensym("box"), gensym("notein"), 0, nullptr));
    s_counterclass = class_new("bench_midi_counter", nullptr, nullptr, sizeof(Counter), nullptr, 0);
    class_addmethod(s_counterclass, as_method(counter_int), "int", atomtype_long, 0);
    s_counter = static_cast<Counter *>(object_alloc(s_counterclass));
    if (!s_notein || !s_counter)
        return false;
    outlet_add(outlet_nth(s_notein, 0), s_counter);
    ok = true;
    return ok;
}

// Polls until the counter reaches the target.
void poll_until(long target)
{
    double t = 0;
    while (s_counter->count < target)
        sched_takepoll(1, &t);
}

void BM_DriverThreadToNotein(benchmark::State &state)
{
    if (!boot()) {
        state.SkipWithError("no MIDI driver");
        return;
    }
    const long n = static_cast<long>(state.range(0));
    t_atom_long old;
    sched_setpollthrottle(-2, &old); // unbounded: a poll takes every waiting packet
    t_sysmidiport *port = s_driver->in;
    for (auto _ : state) {
        s_counter->count = 0;
        std::thread driver([port, n] {
            for (long i = 0; i < n; i++) {
                const unsigned char bytes[3] = {0x90, static_cast<unsigned char>(i & 127), 64};
                // Only this thread writes, so a change of the drop count is this packet's.
                for (;;) {
                    const t_atom_ulong dropped = sysmidi_droppedpackets();
                    sysmidi_enqbigpacket(port, bytes, 3, 1, 0);
                    if (sysmidi_droppedpackets() == dropped)
                        break;
                    std::this_thread::yield();
                }
            }
        });
        poll_until(n);
        driver.join();
    }
    sched_setpollthrottle(old, &old);
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_DriverThreadToNotein)->Arg(10000)->Arg(100000)->UseRealTime();

void BM_OneThreadRingToNotein(benchmark::State &state)
{
    if (!boot()) {
        state.SkipWithError("no MIDI driver");
        return;
    }
    t_sysmidiport *port = s_driver->in;
    const unsigned char bytes[3] = {0x90, 60, 64};
    s_counter->count = 0;
    long want = 0;
    for (auto _ : state) {
        sysmidi_enqbigpacket(port, bytes, 3, 1, 0);
        poll_until(++want);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_OneThreadRingToNotein);

void BM_DispatchToNotein(benchmark::State &state)
{
    if (!boot()) {
        state.SkipWithError("no MIDI driver");
        return;
    }
    t_sysmidiport *port = s_driver->in;
    unsigned char bytes[3] = {0x90, 60, 64};
    s_counter->count = 0;
    for (auto _ : state)
        sched_midipacket(port, bytes, 3, 0);
    if (s_counter->count != static_cast<long>(state.iterations()))
        state.SkipWithError("a packet was lost");
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DispatchToNotein);

} // namespace

BENCHMARK_MAIN();
