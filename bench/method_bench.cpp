// Speed of calls by name and of the registry: object_method on a class of 30 methods (looked up
// by hash), the same on a small class (looked up by scanning its list), object_findregistered in
// a name space holding 1000 names, and object_notify to 10 clients.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "core/kernel/class.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/registry.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/kernel/systhread.h"
#include "bench/bench_support.h"

namespace {

using nox_bench::as_method;

// n is the running total that both handlers below add to.
struct Counter {
    t_object ob;
    t_atom_long n;
};

// The pointer argument carries an integer; every benchmark passes 1, so n grows by one per call.
void *count_up(Counter *x, void *by)
{
    x->n += reinterpret_cast<t_ptr_int>(by);
    return nullptr;
}

// Ignores its arguments; BM_Notify10Clients compares this count with the number of iterations.
void *count_notify(Counter *x, t_symbol *, t_symbol *, void *, void *)
{
    x->n++;
    return nullptr;
}

// Binds m0 to m(methods-1) to count_up, then adds "notify", so make_class(..., 30) gives 31
// entries and the 5-method class gives 6.
t_noxclass *make_class(const char *name, int methods)
{
    t_noxclass *c = class_new(name, nullptr, nullptr, sizeof(Counter), nullptr, 0);
    for (int i = 0; i < methods; i++)
        class_addmethod(c, as_method(count_up), ("m" + std::to_string(i)).c_str(), atomtype_private, 0);
    class_addmethod(c, as_method(count_notify), "notify", atomtype_private, 0);
    class_register(gensym("nobox"), c);
    return c;
}

void boot()
{
    // start_objects runs only once per process, however many benchmark functions call boot().
    static bool done = [] {
        nox_bench::start_objects();
        return true;
    }();
    (void)done;
}

void BM_ObjectMethod30(benchmark::State &state)
{
    boot();
    // static, so the class is created and registered only once even when the benchmark function is
    // called several times.
    static t_noxclass *c = make_class("bench_method30", 30);
    auto *x = static_cast<Counter *>(object_alloc(c));
    // m17 sits in the middle of m0 to m29.
    t_symbol *sel = gensym("m17");
    for (auto _ : state)
        benchmark::DoNotOptimize(object_method(x, sel, reinterpret_cast<void *>(1)));
    object_free(x);
}
BENCHMARK(BM_ObjectMethod30);

void BM_ObjectMethodSmall(benchmark::State &state)
{
    boot();
    static t_noxclass *c = make_class("bench_method5", 5);
    auto *x = static_cast<Counter *>(object_alloc(c));
    t_symbol *sel = gensym("m3");
    for (auto _ : state)
        benchmark::DoNotOptimize(object_method(x, sel, reinterpret_cast<void *>(1)));
    object_free(x);
}
BENCHMARK(BM_ObjectMethodSmall);

void BM_FindRegistered(benchmark::State &state)
{
    boot();
    static t_noxclass *c = make_class("bench_registered", 1);
    t_symbol *ns = gensym("bench_ns");
    std::vector<Counter *> objs;
    std::vector<t_symbol *> names;
    // All 1,000 objects share one name space, so each lookup searches among 1,000 names.
    for (int i = 0; i < 1000; i++) {
        names.push_back(gensym(("bench_name_" + std::to_string(i)).c_str()));
        objs.push_back(static_cast<Counter *>(object_register(ns, names.back(), object_alloc(c))));
    }
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(object_findregistered(ns, names[i]));
        // 37 and 1,000 share no factor, so the index (0, 37, 74, and so on) visits all 1,000 names
        // before repeating.
        i = (i + 37) % names.size();
    }
    for (Counter *x : objs)
        object_free(x);
}
BENCHMARK(BM_FindRegistered);

void BM_Notify10Clients(benchmark::State &state)
{
    boot();
    static t_noxclass *c = make_class("bench_notify", 1);
    // The same name space as BM_FindRegistered, which frees its own objects before returning.
    t_symbol *ns = gensym("bench_ns");
    auto *server = static_cast<Counter *>(object_register(ns, gensym("bench_server"), object_alloc(c)));
    std::vector<Counter *> clients;
    for (int i = 0; i < 10; i++) {
        clients.push_back(static_cast<Counter *>(object_alloc(c)));
        // Each client attaches by name space and name, not by pointer to the server.
        object_attach(ns, gensym("bench_server"), clients.back());
    }
    t_symbol *msg = gensym("changed");
    for (auto _ : state)
        benchmark::DoNotOptimize(object_notify(server, msg, nullptr));
    // Only the first client is checked; with one notify per iteration, its count must equal the
    // iteration count.
    if (clients[0]->n != static_cast<t_atom_long>(state.iterations()))
        state.SkipWithError("a client missed notifications");
    for (Counter *x : clients)
        object_free(x);
    // The clients are freed before the server they are attached to.
    object_free(server);
}
BENCHMARK(BM_Notify10Clients);

} // namespace

BENCHMARK_MAIN();
