// The cost of a kernel call made through the interface bundle: atom_getlong called through the
// NoxAPI entry of that name (one indirect jump through the slot its setter filled) against the
// same function called directly, in the same run. The entry is called through a pointer, as an
// external's call through its procedure linkage table arrives at it. (docs/interface-glue.md)
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

#include "core/kernel/atom.h"

namespace
{

using getlong_fn = t_atom_long (*)(const t_atom *);

getlong_fn bind_entry()
{
    static getlong_fn entry = [] {
        void *lib = dlopen(NOX_API_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        if (!lib) {
            fprintf(stderr, "noxapi_entry_bench: %s\n", dlerror());
            exit(1);
        }
        auto setter = reinterpret_cast<void (*)(void *)>(dlsym(lib, "fset_atom_getlong"));
        auto fn = reinterpret_cast<getlong_fn>(dlsym(lib, "atom_getlong"));
        if (!setter || !fn) {
            fprintf(stderr, "noxapi_entry_bench: no setter or entry for atom_getlong\n");
            exit(1);
        }
        setter(reinterpret_cast<void *>(&atom_getlong));
        return fn;
    }();
    return entry;
}

void BM_AtomGetlongDirect(benchmark::State &state)
{
    t_atom a;
    atom_setlong(&a, 42);
    for (auto _ : state) {
        benchmark::DoNotOptimize(&a);
        benchmark::DoNotOptimize(atom_getlong(&a));
    }
}
BENCHMARK(BM_AtomGetlongDirect);

void BM_AtomGetlongThroughEntry(benchmark::State &state)
{
    getlong_fn entry = bind_entry();
    t_atom a;
    atom_setlong(&a, 42);
    for (auto _ : state) {
        benchmark::DoNotOptimize(&a);
        benchmark::DoNotOptimize(entry);
        benchmark::DoNotOptimize(entry(&a));
    }
}
BENCHMARK(BM_AtomGetlongThroughEntry);

} // namespace

BENCHMARK_MAIN();
