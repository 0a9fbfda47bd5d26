// Speed of typed message dispatch: typedmess of "int 5" and of "foo 1 2.5 bar" to an object of a
// class of 30 methods (looked up by hash), reported as calls per second; and aeval of a short
// list of messages to a named receiver.

#include <benchmark/benchmark.h>

#include <cstdio>

#include "core/kernel/atom.h"
#include "core/kernel/class.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/kernel/systhread.h"
#include "core/kernel/typedmess.h"
#include "bench/bench_support.h"

namespace {

using nox_bench::as_method;

// The object header comes first, as the object system's layout expects; n, f and s take the
// effects of each call so the calls do real work.
struct Target {
    t_object ob;
    t_atom_long n;
    double f;
    t_symbol *s;
};

void *target_int(Target *x, t_atom_long v)
{
    x->n += v;
    return nullptr;
}

void *target_foo(Target *x, t_atom_long v, double f, t_symbol *s)
{
    x->n += v;
    x->f += f;
    x->s = s;
    return nullptr;
}

// Bound to the 28 filler selectors m0 to m27, which no benchmark here sends; they only bring the
// class to 30 methods, so the "int" and "foo" look-ups go through a fuller table.
void *target_other(Target *x, t_atom_long v)
{
    x->n -= v;
    return nullptr;
}

t_noxclass *make_class()
{
    t_noxclass *c = class_new("typedmess_bench_target", nullptr, nullptr, sizeof(Target), nullptr, 0);
    class_addmethod(c, as_method(target_int), "int", atomtype_long, 0);
    class_addmethod(c, as_method(target_foo), "foo", atomtype_long, atomtype_float, atomtype_sym, 0);
    for (int i = 0; i < 28; i++) {
        char name[16];
        snprintf(name, sizeof name, "m%d", i);
        class_addmethod(c, as_method(target_other), name, atomtype_long, 0);
    }
    // Registered in the "nobox" namespace.
    class_register(gensym("nobox"), c);
    return c;
}

Target *target()
{
    // Built once, on the first call: the object system is started before the class is made. The
    // one object is shared by all three benchmarks and is never freed.
    static Target *x = [] {
        nox_bench::start_objects();
        return static_cast<Target *>(object_alloc(make_class()));
    }();
    return x;
}

void BM_typedmess_int(benchmark::State &state)
{
    Target *x = target();
    t_symbol *sel = gensym("int");
    t_atom av[1];
    atom_setlong(av, 5);
    for (auto _ : state)
        benchmark::DoNotOptimize(typedmess(&x->ob, sel, 1, av));
    state.SetItemsProcessed(state.iterations());
    state.SetLabel("calls/s = items_per_second");
}
BENCHMARK(BM_typedmess_int);

void BM_typedmess_foo(benchmark::State &state)
{
    Target *x = target();
    t_symbol *sel = gensym("foo");
    t_atom av[3];
    atom_setlong(av, 1);
    atom_setfloat(av + 1, 2.5);
    atom_setsym(av + 2, gensym("bar"));
    for (auto _ : state)
        benchmark::DoNotOptimize(typedmess(&x->ob, sel, 3, av));
    state.SetItemsProcessed(state.iterations());
    state.SetLabel("calls/s = items_per_second");
}
BENCHMARK(BM_typedmess_foo);

void BM_aeval_two_messages(benchmark::State &state)
{
    Target *x = target();
    // Binds the name to the target, so aeval finds the first message's receiver through the
    // symbol's thing.
    gensym("typedmess_bench_r")->thing = &x->ob;
    long ac = 0;
    t_atom *av = nullptr;
    // The comma splits the text into two messages, 5 and foo 1 2.5 bar, both to the named
    // receiver. atom_setparse allocates av, which is freed after the loop.
    atom_setparse(&ac, &av, "typedmess_bench_r 5 , foo 1 2.5 bar");
    for (auto _ : state)
        benchmark::DoNotOptimize(aeval(ac, av, 0, nullptr, nullptr));
    // One aeval delivers two messages, so items are twice the iterations.
    state.SetItemsProcessed(state.iterations() * 2);
    state.SetLabel("messages/s = items_per_second");
    sysmem_freeptr(av);
}
BENCHMARK(BM_aeval_two_messages);

} // namespace

BENCHMARK_MAIN();
