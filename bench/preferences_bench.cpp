// Restoring and saving the preferences of nox from a file that holds every key, against the bare
// JSON read and write of the same file (dictionary_read, dictionary_write). The restore sets each
// attribute through its setter and the save reads each back through its getter and annotations;
// the ratio shows what that costs above the JSON work itself.
#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "bench/bench_support.h"
#include "core/formats/dictionary_io.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/shell/nox.h"
#include "core/shell/preferences.h"
#include "core/shell/startup.h"
#include "internals/model_startup.h"

namespace {

short g_folder = 0;

void start()
{
    static bool started = false;
    if (started)
        return;
    started = true;
    char tmpl[] = "/tmp/nox-prefs-bench-XXXXXX";
    if (mkdtemp(tmpl))
        setenv("XDG_CONFIG_HOME", tmpl, 1);
    nox_startup_register_kernel();
    nox_startup_register_model();
    nox_startup_headless();
    preferences_path(nullptr, 1, &g_folder);
    // Every attribute of nox, saved or not.
    preferences_savefile(nox_get(), gensym("preferences"), "every.noxpref", g_folder, 1);
}

void BM_PreferencesRestoreAndSave(benchmark::State &state)
{
    start();
    for (auto _ : state) {
        t_dictionary *d = nullptr, *sub = nullptr;
        preferences_restore(nox_get(), "every.noxpref", gensym("preferences"), g_folder, &d, &sub);
        if (d)
            object_free(d);
        preferences_savefile(nox_get(), gensym("preferences"), "saved.noxpref", g_folder, 1);
    }
}
BENCHMARK(BM_PreferencesRestoreAndSave)->Unit(benchmark::kMicrosecond);

void BM_JsonReadAndWrite(benchmark::State &state)
{
    start();
    for (auto _ : state) {
        t_dictionary *d = nullptr;
        dictionary_read("every.noxpref", g_folder, &d);
        if (d) {
            dictionary_write(d, "written.noxpref", g_folder);
            object_free(d);
        }
    }
}
BENCHMARK(BM_JsonReadAndWrite)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    const nox_bench::RatioPair pairs[] = {
        {"restore and save / JSON read and write", "BM_PreferencesRestoreAndSave", "BM_JsonReadAndWrite"},
    };
    return nox_bench::run_and_print_ratios(argc, argv, pairs, 1, {"prefs us", "json us", 40, 10, 1, 2});
}
