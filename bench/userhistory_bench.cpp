// The typed-text history with 10,000 entries: adding them (each new text goes to the front after
// a look for an older entry of the same text), searching them for a few texts, saving the file
// and reading it back in a new run. Milliseconds per whole operation.
#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "core/kernel/common_symbols.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/shell/preferences.h"
#include "jpatcherlib/model/userhistory.h"
#include "system/sysfolders.h"
#include "tests/support/test_kernel.h"

namespace {

constexpr int kEntries = 10000;

struct Texts {
    std::vector<t_symbol *> texts;
    std::string folder;
    // The temporary folder becomes XDG_CONFIG_HOME before nox_test_boot, so the run's
    // configuration goes to a fresh folder.
    Texts()
    {
        char tmpl[] = "/tmp/nox-userhistory-bench-XXXXXX";
        if (!mkdtemp(tmpl))
            abort();
        folder = tmpl;
        setenv("XDG_CONFIG_HOME", tmpl, 1);
        nox_test_boot();
        for (int i = 0; i < kEntries; i++)
            texts.push_back(gensym(("object" + std::to_string(i * 7919 % 100003)).c_str()));
    }
    // Runs at static destruction and removes the whole temporary tree.
    ~Texts() { sysfolders_deletetree(folder.c_str()); }
};

Texts &texts()
{
    static Texts t;
    return t;
}

t_symbol *key() { return gensym("newobj"); }

void fill()
{
    // Emptied first, so every iteration adds all 10,000 texts into an empty history.
    userhistory_reset_internal();
    for (t_symbol *t : texts().texts)
        userhistory_add(key(), t, gensym("object"), _sym_nothing);
}

void BM_UserHistory_Add(benchmark::State &state)
{
    texts();
    for (auto _ : state)
        fill();
    state.SetItemsProcessed(state.iterations() * kEntries);
}
BENCHMARK(BM_UserHistory_Add)->Unit(benchmark::kMillisecond);

void BM_UserHistory_Search(benchmark::State &state)
{
    fill();
    // Every text begins with "object", so "ject" appears in all of them and "object1" is a prefix
    // of many. "99" can appear anywhere in the digits, and "nothing" is in none.
    const char *const searches[] = {"object1", "99", "ject", "nothing"};
    for (auto _ : state)
        for (const char *s : searches) {
            long n = 0;
            t_symbol **t = nullptr, **k = nullptr;
            userhistory_search(key(), s, &n, &t, &k);
            benchmark::DoNotOptimize(n);
            // The result arrays are freed whenever they are returned, on each search.
            if (t)
                sysmem_freeptr(t);
            if (k)
                sysmem_freeptr(k);
        }
}
BENCHMARK(BM_UserHistory_Search)->Unit(benchmark::kMillisecond);

void BM_UserHistory_Save(benchmark::State &state)
{
    fill();
    for (auto _ : state)
        userhistory_save();
}
BENCHMARK(BM_UserHistory_Save)->Unit(benchmark::kMillisecond);

void BM_UserHistory_ReadBack(benchmark::State &state)
{
    fill();
    // Saved once so the file exists. Each iteration then empties the history and runs
    // userhistory_init to read the file back.
    userhistory_save();
    for (auto _ : state) {
        userhistory_reset_internal();
        userhistory_init();
    }
}
BENCHMARK(BM_UserHistory_ReadBack)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
