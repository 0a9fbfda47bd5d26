// Dependency lists over a tree of 500 abstraction files and 5,000 boxes: a top patcher of 500
// boxes, each declaring one abstraction file through "fileusage", and 500 abstraction files of 9
// boxes each. Measured in the same run: a cold refresh (a new list: every abstraction file is
// loaded and walked) against loading the same 500 files with `primload_type` alone, and a second
// refresh of an unchanged tree (answered by the previous list) against the cold one. The program
// ends with the ratios and `summary:` lines (targets: cold / load at most 1.5, warm / cold at most
// 0.1).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "bench/bench_support.h"
#include "core/files/fileops.h"
#include "core/files/loader.h"
#include "core/files/locatefile.h"
#include "core/files/path.h"
#include "core/files/searchpath.h"
#include "core/kernel/atom.h"
#include "core/kernel/class.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/kernel_internal.h"
#include "core/kernel/object.h"
#include "core/kernel/registry.h"
#include "core/kernel/symbol.h"
#include "jpatcherlib/model/jpatcher.h"
#include "jpatcherlib/projects/dependencylist.h"
#include "jpatcherlib/projects/fileusage.h"
#include "tests/support/model/patcher_test_boot.h"

namespace {

// 500 abstraction files, one per box of the top patcher.
constexpr int kFiles = 500;
constexpr int kBoxesPerFile = 9;

// "benchuser NAME": declares the file NAME.
struct BenchUser {
    t_object ob;
    // The file this box declares; the empty symbol when the first argument is not a symbol.
    t_symbol *file;
};

// Set by the fixture before any benchuser box is made.
t_noxclass *s_user = nullptr;

void *benchuser_new(t_symbol *, long argc, t_atom *argv)
{
    auto *x = static_cast<BenchUser *>(object_alloc(s_user));
    x->file = argc > 0 && atom_gettype(argv) == atomtype_sym ? atom_getsym(argv) : gensym("");
    return x;
}

// Hands the box's file to the fileusage buffer, which is how the top patcher's boxes name the 500
// abstraction files.
void benchuser_fileusage(BenchUser *x, void *buffer) { fileusage_addfilename(buffer, 0, x->file); }

// JSON for one box, with a leading comma for every box but the first so the pieces join into an
// array; boxes lie 20 to a row, 30 apart, e.g. i=25 gives obj-26 at 160, 40.
std::string box(int i, const std::string &cls, const std::string &text)
{
    char buf[256];
    std::snprintf(buf, sizeof buf,
                  "%s{\"box\":{\"id\":\"obj-%d\",\"noxclass\":\"%s\",%s\"patching_rect\":[%d.0,%d.0,20.0,20.0]}}",
                  i ? "," : "", i + 1, cls.c_str(), text.c_str(), 10 + (i % 20) * 30, 10 + (i / 20) * 30);
    return buf;
}

struct Fixture {
    std::string folder;
    short path = 0;
    t_jpatcher *top = nullptr;

    Fixture()
    {
        nox_test_boot_patcher();
        dependencylist_initclass();
        s_user = class_new("benchuser", nox_kernel_internal::as_method(benchuser_new), nullptr, sizeof(BenchUser),
                           nullptr, atomtype_gimme, 0);
        class_addmethod(s_user, nox_kernel_internal::as_method(benchuser_fileusage), "fileusage", atomtype_private,
                        0);
        class_register(_sym_box, s_user);
        // A fresh scratch folder from the template; main deletes it after the run.
        folder = nox_bench::scratch_folder("/tmp/nox-depbench-XXXXXX");
        char name[MAX_PATH_CHARS] = "";
        // The folder is turned into a path id and added to the search path, so the abstraction
        // names resolve.
        path_frompathname(folder.c_str(), &path, name);
        path_addpath(path, 0, 0);
        g_nox_use_slow_but_complete_searching = 0;
        std::string top_text = "{\"patcher\":{\"boxes\":[";
        for (int f = 0; f < kFiles; f++) {
            std::string abs = "{\"patcher\":{\"boxes\":[";
            // Each abstraction holds 9 testuibox boxes, none of which declares a file.
            for (int b = 0; b < kBoxesPerFile; b++)
                abs += box(b, "testuibox", "");
            abs += "]}}";
            const std::string file = "abs" + std::to_string(f) + ".noxpat";
            std::ofstream(folder + "/" + file) << abs;
            // Each top box is a benchuser naming one abstraction, e.g. "benchuser abs0.noxpat".
            top_text += box(f, "newobj", "\"text\":\"benchuser " + file + "\",");
        }
        top_text += "]}}";
        std::ofstream(folder + "/top.noxpat") << top_text;
        // Every benchmark needs the loaded top patcher, so a failed load ends the program.
        top = reinterpret_cast<t_jpatcher *>(jpatcher_load("top.noxpat", path, 0, nullptr));
        if (!top)
            std::abort();
    }
};

Fixture &fixture()
{
    static Fixture f;
    return f;
}

// Each iteration builds a new list, walking every abstraction, and expects one entry per file.
void BM_ColdRefresh(benchmark::State &state)
{
    Fixture &f = fixture();
    for (auto _ : state) {
        t_dependencylist *l = dependencylist_new(&f.top->p_ob);
        benchmark::DoNotOptimize(l);
        if (dependencylist_getsize(l) != kFiles)
            state.SkipWithError("the list does not hold every abstraction");
        object_free(l);
    }
}

// The reference: each abstraction loaded by name alone, then freed.
void BM_LoadAlone(benchmark::State &state)
{
    Fixture &f = fixture();
    for (auto _ : state) {
        for (int i = 0; i < kFiles; i++) {
            const std::string file = "abs" + std::to_string(i) + ".noxpat";
            void *p = primload_type(file.c_str(), f.path, NOX_FOURCC('J', 'S', 'O', 'N'));
            if (p)
                object_free(p);
        }
    }
}

// The list is built once, untimed, and the load count taken then; a refresh of the unchanged tree
// must load nothing more.
void BM_WarmRefresh(benchmark::State &state)
{
    Fixture &f = fixture();
    t_dependencylist *l = dependencylist_new(&f.top->p_ob);
    const long loads = dependencylist_loadcount();
    for (auto _ : state)
        dependencylist_refresh(l);
    if (dependencylist_loadcount() != loads)
        state.SkipWithError("an unchanged tree was loaded again");
    object_free(l);
}

BENCHMARK(BM_ColdRefresh)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadAlone)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WarmRefresh)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    static const nox_bench::RatioPair pairs[] = {
        {"cold refresh / primload_type", "BM_ColdRefresh", "BM_LoadAlone", "cold_refresh_vs_load"},
        {"warm refresh / cold refresh", "BM_WarmRefresh", "BM_ColdRefresh", "warm_vs_cold_refresh"},
    };
    static const nox_bench::RatioTable table = {"measured ns", "reference ns", 32, 16, 0, 3};
    int r = nox_bench::run_and_print_ratios(argc, argv, pairs, 2, table);
    // Deletes the scratch folder after the benchmarks and ratios have run.
    sysfolders_deletetree(fixture().folder.c_str());
    return r;
}
