// Translating shown texts: str_tr runs for every text the user sees.
//
//  BM_StrTrNone  str_tr with no translation active (the text comes back as it is).
//  BM_StrTrHit   str_tr with a translation of 5,000 entries active, a text it holds.
//  BM_StrTrMiss  the same translation, a text it does not hold.
//
// Each iteration is one lookup, cycling through 5,000 different texts; items/s are lookups per
// second. The ratio table and the `summary:` lines compare the two translated cases with none.
#include <benchmark/benchmark.h>

#include <stdio.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "core/files/path_internal.h"
#include "core/files/translation.h"
#include "core/kernel/symbol.h"
#include "tests/support/test_kernel.h"

namespace {

const int k_entries = 5000;
std::string s_root;
std::vector<std::string> s_known, s_unknown;

// A fixture install tree whose translation "fr" holds k_entries pairs; the preferences go to a
// folder of its own.
void make_translation()
{
    if (!s_root.empty())
        return;
    nox_test_boot();
    char tmpl[] = "/tmp/noxbench-translation-XXXXXX";
    if (!mkdtemp(tmpl))
        return;
    s_root = tmpl;
    namespace fs = std::filesystem;
    fs::create_directories(s_root + "/app/Orrery/translations/fr");
    fs::create_directories(s_root + "/config");
    setenv("XDG_CONFIG_HOME", (s_root + "/config").c_str(), 1);
    std::ofstream out(s_root + "/app/Orrery/translations/fr/strings.txt");
    for (int i = 0; i < k_entries; i++) {
        s_known.push_back("Shown text number " + std::to_string(i));
        s_unknown.push_back("Another text number " + std::to_string(i));
        out << '"' << s_known.back() << "\" \"Texte affich\xc3\xa9 num\xc3\xa9ro " << i << "\"\n";
    }
    out.close();
    path_setappfolder_internal((s_root + "/app").c_str());
    translation_init();
}

// Makes the translation active (or none) as the next start would.
void activate(const char *name)
{
    make_translation();
    translation_set(gensym(name));
    translation_init();
}

void lookups(benchmark::State &state, const std::vector<std::string> &texts, bool translated)
{
    size_t i = 0, n = texts.size();
    for (auto _ : state) {
        const char *t = str_tr(texts[i].c_str());
        benchmark::DoNotOptimize(t);
        if (++i == n)
            i = 0;
    }
    if ((texts[0] != str_tr(texts[0].c_str())) != translated)
        state.SkipWithError("the translation is not in the expected state");
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

void BM_StrTrNone(benchmark::State &state)
{
    activate("en");
    lookups(state, s_known, false);
}
BENCHMARK(BM_StrTrNone);

void BM_StrTrHit(benchmark::State &state)
{
    activate("fr");
    lookups(state, s_known, true);
}
BENCHMARK(BM_StrTrHit);

void BM_StrTrMiss(benchmark::State &state)
{
    activate("fr");
    lookups(state, s_unknown, false);
}
BENCHMARK(BM_StrTrMiss);

} // namespace

int main(int argc, char **argv)
{
    static const nox_bench::RatioPair pairs[] = {
        {"str_tr, 5,000-entry translation, hit", "BM_StrTrHit", "BM_StrTrNone", "str_tr_hit_vs_none"},
        {"str_tr, 5,000-entry translation, miss", "BM_StrTrMiss", "BM_StrTrNone", "str_tr_miss_vs_none"},
    };
    static const nox_bench::RatioTable table = {"translated ns", "none ns", 40, 14, 1, 1};
    int r = nox_bench::run_and_print_ratios(argc, argv, pairs, 2, table);
    translation_shutdown();
    if (!s_root.empty())
        std::filesystem::remove_all(s_root);
    return r;
}
