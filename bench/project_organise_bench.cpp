// Projects, in one run: organising a project folder whose root holds 5,000 files (half text files,
// half patchers) into its category folders with project_organize, against moving the same files
// into the same folders with path_movefile in a plain loop. Before each iteration (time paused)
// every file is put back into the root. Times are per 5,000 files; the ratio is printed at the end.
// The cache rebuild that ends an organise run is also timed alone.
#include <benchmark/benchmark.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "core/files/fileops.h"
#include "core/files/path.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "jpatcherlib/projects/project.h"
#include "system/sysfolders.h"
#include "tests/support/test_kernel.h"

namespace
{

constexpr int kFiles = 5000;

struct Fixture {
    std::string root;
    short id = 0;
    std::vector<std::string> names;
    t_project *project = nullptr;
};

bool is_patcher(const std::string &n)
{
    return n.size() > 7 && n.compare(n.size() - 7, 7, ".noxpat") == 0;
}

Fixture &fixture()
{
    static Fixture f;
    static bool made = false;
    if (made) return f;
    made = true;
    nox_test_boot();
    project_init();
    char tmpl[] = "/tmp/noxorganisebench-XXXXXX";
    f.root = mkdtemp(tmpl);
    f.root += "/Org";
    mkdir(f.root.c_str(), 0755);
    for (int i = 0; i < kFiles; ++i) {
        char name[64];
        snprintf(name, sizeof name, i % 2 ? "file%04d.txt" : "patch%04d.noxpat", i);
        f.names.push_back(name);
        if (FILE *out = fopen((f.root + "/" + name).c_str(), "w")) {
            fputs(i % 2 ? "text\n" : "{\"patcher\":{}}\n", out);
            fclose(out);
        }
    }
    t_sysref r;
    sysref_frompath(&r, f.root.c_str());
    f.id = path_fromfsref(&r);
    f.project = project_load("Org.noxproj", f.id);
    if (f.project) object_attr_setlong(f.project, gensym("autoorganize"), 0);
    return f;
}

// Every file back into the project folder's root.
void put_back(Fixture &f)
{
    for (const std::string &n : f.names) {
        std::string from = f.root + (is_patcher(n) ? "/patchers/" : "/data/") + n;
        rename(from.c_str(), (f.root + "/" + n).c_str());
    }
}

void BM_Organise(benchmark::State &state)
{
    Fixture &f = fixture();
    if (!f.project) {
        state.SkipWithError("no project");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        put_back(f);
        state.ResumeTiming();
        if (!project_organize(f.project, 1)) {
            state.SkipWithError("nothing moved");
            return;
        }
    }
}

void BM_PlainMoves(benchmark::State &state)
{
    Fixture &f = fixture();
    short patchers = 0, data = 0;
    for (auto _ : state) {
        state.PauseTiming();
        put_back(f);
        state.ResumeTiming();
        if (!patchers && path_getpath(f.id, "patchers", &patchers) && path_createfolder(f.id, "patchers", &patchers))
            break;
        if (!data && path_getpath(f.id, "data", &data) && path_createfolder(f.id, "data", &data)) break;
        for (const std::string &n : f.names)
            path_movefile(f.id, n.c_str(), is_patcher(n) ? patchers : data, n.c_str());
    }
}

// The part of an organise run that the plain loop has no counterpart for: making the project's
// file cache again over the organised folder.
void BM_CacheRebuild(benchmark::State &state)
{
    Fixture &f = fixture();
    if (!f.project) {
        state.SkipWithError("no project");
        return;
    }
    for (auto _ : state)
        project_searchpath_rebuild(f.project);
}

BENCHMARK(BM_Organise)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CacheRebuild)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainMoves)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    static const nox_bench::RatioPair pairs[] = {
        {"organise 5,000 files / path_movefile loop", "BM_Organise", "BM_PlainMoves", "organise"},
    };
    static const nox_bench::RatioTable table = {"organise ns", "plain ns", 42, 14, 0, 2};
    int r = nox_bench::run_and_print_ratios(argc, argv, pairs, 1, table);
    Fixture &f = fixture();
    if (f.project) object_free(f.project);
    sysfolders_deletetree(f.root.substr(0, f.root.rfind('/')).c_str());
    return r;
}
