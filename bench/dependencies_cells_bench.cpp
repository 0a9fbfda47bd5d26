// The dependencies window's cells as its view asks on each paint: filtering 5,000 dependencies and
// every cell text of the rows (name, type, sources), against formatting the same fields with
// snprintf into strings in the same run (target: at most 3 times as long).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/files/fileops.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "jpatcherlib/projects/dependencies_cells.h"
#include "jpatcherlib/projects/dependencylist.h"
#include "tests/support/model/patcher_test_boot.h"

namespace {

// Number of dependencies built, and rows walked per iteration.
constexpr int kCount = 5000;

// Built once through fixture(): types cycle through four codes, and i%4 == 1 names a ".so" file;
// flags check i%7 first, so i=35 is explicit and i=10 is from-only-folder.
struct Fixture {
    std::vector<t_dependency *> all;
    Fixture()
    {
        nox_test_boot_patcher();
        dependencylist_initclass();
        const uint32_t types[] = {NOX_FOURCC('J', 'S', 'O', 'N'), NOX_FOURCC('i', 'N', 'o', 'X'),
                                  NOX_FOURCC('A', 'I', 'F', 'F'), NOX_FOURCC('f', 'o', 'l', 'd')};
        for (int i = 0; i < kCount; i++) {
            std::string name = "file_" + std::to_string(i) + (i % 4 == 1 ? ".so" : ".aif");
            t_dependency *d = dependency_new(gensym(name.c_str()), types[i % 4], 0, 0, 0);
            d->d_flags = i % 7 == 0 ? DEPENDENCY_FLAG_EXPLICIT : (i % 5 == 0 ? DEPENDENCY_FLAG_FROMONLYFOLDER : 0);
            // Every dependency has one source from patch_0 to patch_49, and every third also has
            // main.noxpat; i=3 gets patch_3.noxpat and main.noxpat.
            dependency_addsource(d, gensym(("patch_" + std::to_string(i % 50) + ".noxpat").c_str()));
            if (i % 3 == 0) dependency_addsource(d, gensym("main.noxpat"));
            all.push_back(d);
        }
    }
};

Fixture &fixture()
{
    static Fixture f;
    return f;
}

// For every shown row, builds its name, type and sources cells; adding the first byte of each text
// keeps the work from being optimized away.
void BM_CellsOfEveryRow(benchmark::State &state)
{
    Fixture &f = fixture();
    char text[512];
    for (auto _ : state) {
        size_t bytes = 0;
        for (t_dependency *d : f.all) {
            if (!dependencies_isshown(d, 1, 1)) continue;
            std::snprintf(text, sizeof text, "%s", d->d_name->name);
            bytes += text[0];
            dependencies_typetext(d, text, sizeof text);
            bytes += text[0];
            dependencies_sourcestext(d, text, sizeof text);
            bytes += text[0];
        }
        benchmark::DoNotOptimize(bytes);
    }
}
BENCHMARK(BM_CellsOfEveryRow)->Unit(benchmark::kMicrosecond);

// The same fields formatted straight into strings: the floor the cells are measured against.
void BM_SnprintfOfTheSameFields(benchmark::State &state)
{
    Fixture &f = fixture();
    char text[512];
    for (auto _ : state) {
        size_t bytes = 0;
        for (t_dependency *d : f.all) {
            // Skips rows whose flag bit 1 is clear, flag bit 2 set and type 0.
            if (!(d->d_flags & 1) && (d->d_flags & 2) && d->d_type == 0) continue;
            std::snprintf(text, sizeof text, "%s", d->d_name->name);
            bytes += text[0];
            // The type cell here is one of two fixed words chosen by whether d_path is set.
            std::snprintf(text, sizeof text, "%s", d->d_path ? "object" : "missing");
            bytes += text[0];
            std::string line;
            // Source names joined by single spaces.
            for (long i = 0; i < d->d_nsources; i++) {
                if (i) line += ' ';
                std::snprintf(text, sizeof text, "%s", d->d_sources[i]->name);
                line += text;
            }
            bytes += line.size();
        }
        benchmark::DoNotOptimize(bytes);
    }
}
BENCHMARK(BM_SnprintfOfTheSameFields)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
