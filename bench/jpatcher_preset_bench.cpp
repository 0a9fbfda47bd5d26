// The preset box with a slot of 500 objects: storing the slot (the walk of the patcher and one
// capture per object) and recalling it (the record walk and one message per object).
#include <benchmark/benchmark.h>

#include <string>

#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "jpatcherlib/model/jpatcher.h"
#include "jpatcherlib/model/jpreset.h"
#include "tests/support/model/patcher_test_boot.h"
#include "tests/support/model/patcher_test_classes.h"
#include "tests/support/model/preset_test_classes.h"

namespace {

// Boxes in the preset's slot; the items count for both benchmarks.
constexpr int kObjects = 500;

t_jpatcher *make_patcher()
{
    nox_test_boot_patcher();
    jpreset_initclass();
    nox_test_preset_classes_init();
    // obj-0 is the preset box, taken out by its id in the benchmarks.
    std::string json = R"({"patcher":{"boxes":[{"box":{"id":"obj-0","noxclass":"preset","patching_rect":[0,0,100,40]}})";
    for (int i = 1; i <= kObjects; i++)
        json += R"(,{"box":{"id":"obj-)" + std::to_string(i) + R"(","noxclass":"testpresetbox","patching_rect":[)" +
                std::to_string(i % 40 * 25) + "," + std::to_string(60 + i / 40 * 25) + R"(,20,20],"value":)" +
                std::to_string(i) + "}}";
    json += "]}}";
    return nox_test_patcher_fromjson(json.c_str());
}

void BM_StoreSlotOf500(benchmark::State &state)
{
    t_jpatcher *p = make_patcher();
    // The preset box from the patcher is used as the preset record.
    auto *x = reinterpret_cast<t_jpreset *>(jpatcher_getboxfromid(p, gensym("obj-0")));
    for (auto _ : state)
        jpreset_store(x, 1);
    state.SetItemsProcessed(state.iterations() * kObjects);
    object_free(p);
}
BENCHMARK(BM_StoreSlotOf500);

void BM_RecallSlotOf500(benchmark::State &state)
{
    t_jpatcher *p = make_patcher();
    auto *x = reinterpret_cast<t_jpreset *>(jpatcher_getboxfromid(p, gensym("obj-0")));
    // Slot 1 is filled before timing so every recall has 500 objects to restore.
    jpreset_store(x, 1);
    for (auto _ : state) {
        jpreset_execute(x, 1);
        // The test log gains entries from each recall, so it is cleared every pass.
        nox_test_preset_log().clear();
    }
    state.SetItemsProcessed(state.iterations() * kObjects);
    object_free(p);
}
BENCHMARK(BM_RecallSlotOf500);

} // namespace

BENCHMARK_MAIN();
