// Patcher model: making and freeing patchers from a dictionary, and boxes from box dictionaries.
#include <benchmark/benchmark.h>

#include "core/formats/jsonreader.h"
#include "core/kernel/atom.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "jpatcherlib/model/jpatcher.h"
#include "tests/support/model/patcher_test_boot.h"

namespace {

t_dictionary *patcher_dictionary()
{
    t_jsonreader *r = jsonreader_new();
    // out starts as a null object; the reader places the parsed top-level dictionary in it, which
    // the caller owns.
    t_atom out;
    atom_setobj(&out, nullptr);
    jsonreader_parse(r, "{\"patcher\":{\"fileversion\":1,\"rect\":[10,20,640,480],\"bgcolor\":[1,1,1,1],"
                        "\"default_fontname\":\"Arial\",\"default_fontsize\":12,\"gridsize\":[15,15],"
                        "\"title\":\"bench\",\"statusbarvisible\":2}}", &out);
    // Only the reader is freed here; the dictionary survives it.
    object_free(r);
    return static_cast<t_dictionary *>(atom_getobj(&out));
}

void BM_PatcherFromDictionary(benchmark::State &state)
{
    nox_test_boot_patcher();
    // The dictionary is parsed once, outside the timed loop, so only making and freeing patchers
    // is measured.
    t_dictionary *d = patcher_dictionary();
    t_atom a;
    atom_setobj(&a, d);
    for (auto _ : state) {
        for (int i = 0; i < 10000; i++) {
            // Each patcher is made from the same dictionary atom and freed at once, so each pass
            // measures a construction and a free.
            void *p = object_new_typed(_sym_nobox, gensym("jpatcher"), 1, &a);
            object_free(p);
        }
    }
    state.SetItemsProcessed(state.iterations() * 10000);
    // Freed after the loop, once no patcher made from it remains.
    object_free(d);
}
BENCHMARK(BM_PatcherFromDictionary)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
