// Class loading by name: every object box of an external class is made through newload (the
// new-object receiver's catch-all), which first looks the class up in the "box" name space. Here
// newload of an external class already loaded (the test bundle, laid out in a scratch folder)
// against object_new_typed of the same class: their ratio is what the search costs each box.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <filesystem>
#include <string>

#include "bench/bench_support.h"
#include "core/files/classload.h"
#include "core/files/path.h"
#include "core/files/searchpath.h"
#include "tests/support/test_kernel.h"

// Called by the test bundle's main (exported by this program): the class keeps its name.
extern "C" const char *nox_test_bundle_note(void *, const char *) { return nullptr; }

namespace
{

t_symbol *bench_class()
{
    static t_symbol *name = [] {
        nox_test_boot();
        char tmpl[] = "/tmp/noxclassloadbench-XXXXXX";
        const char *dir = mkdtemp(tmpl);
        std::string d = dir ? dir : "/tmp";
        std::string code = d + "/bench_ext.kzo/Contents/Linux";
        std::filesystem::create_directories(code);
        std::error_code ec;
        std::filesystem::copy_file(NOX_TEST_BUNDLE_GOOD, code + "/bench_ext.so", ec);
        t_sysref r;
        sysref_frompath(&r, d.c_str());
        path_setdefault(path_fromfsref(&r), 0);
        t_symbol *s = gensym("bench_ext");
        object_free(newload(s, 0, nullptr)); // loads the bundle
        return s;
    }();
    return name;
}

void BM_NewloadLoadedExternal(benchmark::State &state)
{
    t_symbol *s = bench_class();
    t_atom av[2];
    atom_setlong(av, 1);
    atom_setlong(av + 1, 2);
    for (auto _ : state) {
        void *x = newload(s, 2, av);
        if (!x) {
            state.SkipWithError("newload failed");
            break;
        }
        object_free(x);
    }
    state.SetItemsProcessed(state.iterations()); // items/s = calls per second
}
BENCHMARK(BM_NewloadLoadedExternal);

void BM_ObjectNewTypedLoadedExternal(benchmark::State &state)
{
    t_symbol *s = bench_class();
    t_atom av[2];
    atom_setlong(av, 1);
    atom_setlong(av + 1, 2);
    for (auto _ : state) {
        void *x = object_new_typed(gensym("box"), s, 2, av);
        if (!x) {
            state.SkipWithError("object_new_typed failed");
            break;
        }
        object_free(x);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ObjectNewTypedLoadedExternal);

} // namespace

int main(int argc, char **argv)
{
    const nox_bench::RatioPair pairs[] = {
        {"newload vs object_new_typed, loaded external", "BM_NewloadLoadedExternal",
         "BM_ObjectNewTypedLoadedExternal", "newload_over_object_new_typed"},
    };
    return nox_bench::run_and_print_ratios(argc, argv, pairs, std::size(pairs),
                                           {"newload ns", "new_typed ns", 46, 12, 1, 2});
}
