// Named message buses: an int sent through a bus from the main thread to 1, 10 and 100 receivers.
// Reports bus sends per second ("sends/s") and receiver deliveries per second ("msgs/s").
#include <benchmark/benchmark.h>

#include <vector>

#include "bench/bench_support.h"
#include "core/kernel/atom.h"
#include "core/kernel/bus.h"
#include "core/kernel/class.h"
#include "core/kernel/connection.h"
#include "core/kernel/inlet.h"
#include "core/kernel/msgstack.h"
#include "core/kernel/object.h"
#include "core/kernel/outlet.h"
#include "core/kernel/symbol.h"
#include "core/sched/defer.h"

namespace {

// Each receiver is an object whose int method adds every delivered value into sum; ob comes first
// so the pointer from object_alloc can be cast to Receiver.
struct Receiver {
    t_object ob;
    t_atom_long sum;
};

void receiver_int(Receiver *x, t_atom_long n) { x->sum += n; }

t_noxclass *s_receiver = nullptr;

void boot()
{
    // Google Benchmark calls BM_BusSendInt once per argument, and may call it more than once per
    // argument, so the kernel setup and the class registration must run only once in the process.
    static bool done = false;
    if (done)
        return;
    done = true;
    nox_bench::start_basics();
    defer_init();
    obex_init();
    proxy_initclass();
    dll_initclass();
    msg_stack_init();
    through_initclass();
    // The class has no new or free function, so receivers here only come from object_alloc.
    s_receiver = class_new("bench_bus_receiver", nullptr, nullptr, sizeof(Receiver), nullptr, 0);
    class_addmethod(s_receiver, nox_bench::as_method(receiver_int), "int", atomtype_long, 0);
}

void BM_BusSendInt(benchmark::State &state)
{
    boot();
    const long n = static_cast<long>(state.range(0));
    t_through *bus = through_new(gensym("bench_bus"));
    std::vector<Receiver *> receivers;
    for (long i = 0; i < n; i++) {
        auto *r = static_cast<Receiver *>(object_alloc(s_receiver));
        r->sum = 0;
        through_add(bus, nullptr, r);
        receivers.push_back(r);
    }
    t_atom_long v = 0;
    // Every send carries a new value (1, 2, 3, ...) on the scheduler path, and each of the n
    // receivers adds it to its own sum.
    for (auto _ : state)
        through_scheduler_int(bus, nullptr, nullptr, 0, ++v);
    // Reading a receiver's sum keeps the deliveries from being treated as dead work.
    benchmark::DoNotOptimize(receivers[0]->sum);
    state.counters["sends/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    // Every send reaches all n receivers, so 1000 sends with n = 10 count as 10,000 deliveries.
    state.counters["msgs/s"] =
        benchmark::Counter(static_cast<double>(state.iterations() * n), benchmark::Counter::kIsRate);
    // Each receiver is taken off the bus before it is freed, so the bus never lists a freed
    // object; the bus itself is detached last.
    for (Receiver *r : receivers) {
        through_rm(bus, nullptr, r);
        object_free(r);
    }
    through_detach(bus);
}
BENCHMARK(BM_BusSendInt)->Arg(1)->Arg(10)->Arg(100);

} // namespace

BENCHMARK_MAIN();
