// The dict box against the dictionary calls it is built on, on the same dictionary in one run.
//
//  BM_BoxGet          "get a::b::c" sent to a dict box (its value goes out of an unconnected outlet)
//  BM_DirectGet       dictionary_get_ex of the same path on the same dictionary
//  BM_BoxSet          "set a::b::c n" sent to the box (path walk, lock, store, "modified" notices)
//  BM_DirectSet       the same walk with dictionary_getdictionary, then dictionary_appendlong
//  BM_BoxRemove/N     "remove" of one key from a dictionary of N keys through the box (the key is
//                     stored again, untimed, after each removal)
//  BM_DirectRemove/N  dictionary_deleteentry of one key from a dictionary of N keys
//
// The ratio table at the end gives box time / direct time; the target for get and set is 2 or
// less. Removal walks the dictionary's order list to unlink the entry, so its time grows with N.
#include <benchmark/benchmark.h>

#include <string>

#include "bench/bench_support.h"
#include "core/kernel/atom.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/typedmess.h"
#include "internals/dict.h"

namespace {

t_object *box_named(const char *name)
{
    nox_bench::start_builtins();
    static std::string text;
    text = std::string("dict ") + name;
    return nox_bench::builtin_box(text.c_str());
}

t_dictionary *dict_of(t_object *x) { return reinterpret_cast<t_dictobj *>(x)->dictionary; }

// The box and its dictionary holding a::b::c = 1, a few neighbours on each level.
t_object *three_levels()
{
    static t_object *x = nullptr;
    if (x)
        return x;
    x = box_named("bench_three_levels");
    t_atom av[2];
    for (const char *k : {"a::b::c", "a::b::d", "a::x", "y", "a::b::e"}) {
        atom_setsym(av, gensym(k));
        atom_setlong(av + 1, 1);
        typedmess(x, gensym("replace"), 2, av);
    }
    return x;
}

void BM_BoxGet(benchmark::State &state)
{
    t_object *x = three_levels();
    t_atom path;
    atom_setsym(&path, gensym("a::b::c"));
    for (auto _ : state)
        typedmess(x, gensym("get"), 1, &path);
}
BENCHMARK(BM_BoxGet);

void BM_DirectGet(benchmark::State &state)
{
    t_dictionary *d = dict_of(three_levels());
    t_symbol *path = gensym("a::b::c");
    char err[256];
    for (auto _ : state) {
        long ac = 0;
        t_atom *av = nullptr;
        dictionary_get_ex(d, path, &ac, &av, err);
        benchmark::DoNotOptimize(av);
    }
}
BENCHMARK(BM_DirectGet);

void BM_BoxSet(benchmark::State &state)
{
    t_object *x = three_levels();
    t_atom av[2];
    atom_setsym(av, gensym("a::b::c"));
    t_atom_long n = 0;
    for (auto _ : state) {
        atom_setlong(av + 1, ++n);
        typedmess(x, gensym("set"), 2, av);
    }
}
BENCHMARK(BM_BoxSet);

void BM_DirectSet(benchmark::State &state)
{
    t_dictionary *d = dict_of(three_levels());
    t_symbol *a = gensym("a"), *b = gensym("b"), *c = gensym("c");
    t_atom_long n = 0;
    for (auto _ : state) {
        t_object *da = nullptr, *db = nullptr;
        dictionary_getdictionary(d, a, &da);
        dictionary_getdictionary(reinterpret_cast<t_dictionary *>(da), b, &db);
        dictionary_appendlong(reinterpret_cast<t_dictionary *>(db), c, ++n);
    }
}
BENCHMARK(BM_DirectSet);

// A box whose dictionary holds n keys k0 .. k(n-1); the middle key is the one removed.
t_object *keys_box(long n)
{
    const std::string name = "bench_keys_" + std::to_string(n);
    t_object *x = box_named(name.c_str());
    t_dictionary *d = dict_of(x);
    for (long i = 0; i < n; i++)
        dictionary_appendlong(d, gensym(("k" + std::to_string(i)).c_str()), i);
    return x;
}

void BM_BoxRemove(benchmark::State &state)
{
    t_object *x = keys_box(state.range(0));
    t_symbol *key = gensym(("k" + std::to_string(state.range(0) / 2)).c_str());
    t_atom a;
    atom_setsym(&a, key);
    for (auto _ : state) {
        typedmess(x, gensym("remove"), 1, &a);
        state.PauseTiming();
        dictionary_appendlong(dict_of(x), key, 1);
        state.ResumeTiming();
    }
    object_free(x);
}
BENCHMARK(BM_BoxRemove)->Arg(1000)->Arg(100000);

void BM_DirectRemove(benchmark::State &state)
{
    t_object *x = keys_box(state.range(0));
    t_dictionary *d = dict_of(x);
    t_symbol *key = gensym(("k" + std::to_string(state.range(0) / 2)).c_str());
    for (auto _ : state) {
        dictionary_deleteentry(d, key);
        state.PauseTiming();
        dictionary_appendlong(d, key, 1);
        state.ResumeTiming();
    }
    object_free(x);
}
BENCHMARK(BM_DirectRemove)->Arg(1000)->Arg(100000);

} // namespace

int main(int argc, char **argv)
{
    static const nox_bench::RatioPair pairs[] = {
        {"get a::b::c", "BM_BoxGet", "BM_DirectGet", "dict_get"},
        {"set a::b::c", "BM_BoxSet", "BM_DirectSet", "dict_set"},
        {"remove, 1,000 keys", "BM_BoxRemove/1000", "BM_DirectRemove/1000", nullptr},
        {"remove, 100,000 keys", "BM_BoxRemove/100000", "BM_DirectRemove/100000", nullptr},
    };
    return nox_bench::run_and_print_ratios(argc, argv, pairs, sizeof pairs / sizeof pairs[0],
                                           {"box ns", "direct ns", 22, 12, 1, 2});
}
