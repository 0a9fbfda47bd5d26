// Cost of attribute access by name next to touching the field directly:
//   object_attr_setlong by name  vs a direct field write
//   object_attr_getlong by name  vs a direct field read
// After the runs it prints, for each pair, the by-name time over the direct one.

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdio>
#include <map>
#include <string>

#include "core/kernel/attr.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/class.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/kernel/systhread.h"
#include "bench/bench_support.h"
#include "core/shell/post.h"

namespace {

struct Thing {
    t_object ob;
    t_atom_long value;
};

t_noxclass *g_class = nullptr;

void *thing_new() { return object_alloc(g_class); }

Thing *boot()
{
    static Thing *x = [] {
        nox_bench::start_basics();
        attr_install_hooks();
        obex_init();
        cpost_init();
        post_init();
        g_class = class_new("attrbench_thing", nox_bench::as_method(thing_new),
                            nullptr, sizeof(Thing), nullptr, 0);
        // A few neighbours so that the lookup is not in an otherwise empty table.
        const char *names[] = {"alpha", "beta", "gamma", "delta", "value", "epsilon", "zeta"};
        for (const char *n : names)
            class_addattr(g_class, attr_offset_new(n, gensym("long"), 0, nullptr, nullptr, offsetof(Thing, value)));
        class_register(gensym("nobox"), g_class);
        return static_cast<Thing *>(object_alloc(g_class));
    }();
    return x;
}

void BM_SetLong_ByName(benchmark::State &state)
{
    Thing *x = boot();
    t_symbol *name = gensym("value");
    t_atom_long i = 0;
    for (auto _ : state)
        object_attr_setlong(x, name, ++i);
    benchmark::DoNotOptimize(x->value);
}
BENCHMARK(BM_SetLong_ByName);

void BM_SetLong_Direct(benchmark::State &state)
{
    Thing *x = boot();
    volatile t_atom_long *field = &x->value;
    t_atom_long i = 0;
    for (auto _ : state)
        *field = ++i;
}
BENCHMARK(BM_SetLong_Direct);

void BM_GetLong_ByName(benchmark::State &state)
{
    Thing *x = boot();
    t_symbol *name = gensym("value");
    t_atom_long sum = 0;
    for (auto _ : state)
        sum += object_attr_getlong(x, name);
    benchmark::DoNotOptimize(sum);
}
BENCHMARK(BM_GetLong_ByName);

void BM_GetLong_Direct(benchmark::State &state)
{
    Thing *x = boot();
    volatile t_atom_long *field = &x->value;
    t_atom_long sum = 0;
    for (auto _ : state)
        sum += *field;
    benchmark::DoNotOptimize(sum);
}
BENCHMARK(BM_GetLong_Direct);


}  // namespace

int main(int argc, char **argv)
{
    const nox_bench::RatioPair pairs[] = {
        {"object_attr_setlong vs field write", "BM_SetLong_ByName", "BM_SetLong_Direct"},
        {"object_attr_getlong vs field read", "BM_GetLong_ByName", "BM_GetLong_Direct"},
    };
    return nox_bench::run_and_print_ratios(argc, argv, pairs, std::size(pairs),
                                           {"by name (ns)", "direct (ns)", 36, 12, 2, 1});
}
