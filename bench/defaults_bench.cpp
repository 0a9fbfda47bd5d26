// The per-box cost of object defaults: which default applies to one attribute of a box whose class
// has ten default attributes (the lookup every new box makes), against reading the same value
// from a plain dictionary.
#include <benchmark/benchmark.h>

#include <string>

#include "bench/bench_support.h"
#include "core/kernel/atom.h"
#include "core/kernel/attr.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/class.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/shell/defaults.h"
#include "core/shell/startup.h"

namespace {

// The obex pointer sits at the offset given to class_obexoffset_set, and values holds the ten long
// attributes a0 to a9.
struct t_dbench {
    t_object ob;
    void *obex;
    t_atom_long values[10];
};

// Set by start; being non-null means setup is done.
t_object *g_box = nullptr;
t_dictionary *g_plain = nullptr;

// Each attribute ai gets a "defaultname" attribute parsed from the text of i, and the plain
// dictionary gets dbench_ai holding i, so both sides have a value for index 5.
void start()
{
    if (g_box)
        return;
    nox_startup_register_kernel();
    nox_startup_headless();
    t_noxclass *c = class_new("dbench", nullptr, nullptr, sizeof(t_dbench), nullptr, 0);
    class_obexoffset_set(c, offsetof(t_dbench, obex));
    g_plain = dictionary_new();
    for (int i = 0; i < 10; i++) {
        std::string name = "a" + std::to_string(i);
        class_addattr(c, attr_offset_new(name.c_str(), gensym("long"), 0, nullptr, nullptr,
                                         offsetof(t_dbench, values) + i * sizeof(t_atom_long)));
        class_attr_addattr_parse(c, gensym(name.c_str()), "defaultname", gensym("long"), 0,
                                 std::to_string(i).c_str());
        dictionary_appendlong(g_plain, gensym(("dbench_" + name).c_str()), i);
    }
    class_register(_sym_box, c);
    g_box = static_cast<t_object *>(object_alloc(c));
}

// alloc says whether av was allocated and must be freed with sysmem_freeptr; that free is inside
// the timed loop.
void BM_DefaultsAttrGetvalueof(benchmark::State &state)
{
    start();
    t_symbol *attr = gensym("a5");
    for (auto _ : state) {
        long ac = 0;
        t_atom *av = nullptr;
        char alloc = 0;
        defaults_attr_getvalueof(g_box, attr, &ac, &av, &alloc);
        benchmark::DoNotOptimize(av);
        if (alloc)
            sysmem_freeptr(av);
    }
}
BENCHMARK(BM_DefaultsAttrGetvalueof);

// Reads the same index from the plain dictionary; nothing is freed here.
void BM_DictionaryGetatoms(benchmark::State &state)
{
    start();
    t_symbol *key = gensym("dbench_a5");
    for (auto _ : state) {
        long ac = 0;
        t_atom *av = nullptr;
        dictionary_getatoms(g_plain, key, &ac, &av);
        benchmark::DoNotOptimize(av);
    }
}
BENCHMARK(BM_DictionaryGetatoms);

} // namespace

int main(int argc, char **argv)
{
    const nox_bench::RatioPair pairs[] = {
        {"defaults lookup / dictionary_getatoms", "BM_DefaultsAttrGetvalueof", "BM_DictionaryGetatoms",
         "defaults_lookup_vs_dictionary"},
    };
    // One ratio, defaults lookup time over dictionary read time.
    return nox_bench::run_and_print_ratios(argc, argv, pairs, 1, {"defaults ns", "dict ns", 40, 10, 1, 2});
}
