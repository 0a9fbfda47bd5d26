// Projects, in one run:
//   1,000 project_locatefile_flags lookups in a project of 2,000 items whose files lie in the 20
//   subfolders of its folder (its recursive first search-path entry), against the global search
//   (locatefile_extended_flags_internal) of the same names with the same folders on the search path;
//   rebuilding the project's fast file cache over 20,000 files in 200 folders (the walk of the
//   recursive entry included) against pathcache_fast_addfolder of the same folders into a new cache.
// Times are per 1,000 lookups and per rebuild; the ratios are printed at the end.
#include <benchmark/benchmark.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "core/files/fileops.h"
#include "core/files/locatefile.h"
#include "core/files/path.h"
#include "core/files/pathcache_fast.h"
#include "core/files/searchpath.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysstring.h"
#include "jpatcherlib/projects/project.h"
#include "system/sysfolders.h"
#include "tests/support/test_kernel.h"

namespace
{

struct Tree {
    std::string root;
    short id = 0;
    std::vector<short> folders; // the root, then its subfolders
};

// A folder of `folders` subfolders holding `files` small text files each, named uniquely.
Tree make_tree(const char *pattern, int folders, int files)
{
    Tree t;
    std::vector<char> tmpl(pattern, pattern + strlen(pattern) + 1);
    t.root = mkdtemp(tmpl.data());
    for (int f = 0; f < folders; ++f) {
        char sub[64];
        snprintf(sub, sizeof sub, "/d%03d", f);
        std::string dir = t.root + sub;
        mkdir(dir.c_str(), 0755);
        for (int i = 0; i < files; ++i) {
            char name[64];
            snprintf(name, sizeof name, "/file%03d_%04d.txt", f, i);
            if (FILE *out = fopen((dir + name).c_str(), "w")) {
                fputs("text\n", out);
                fclose(out);
            }
        }
    }
    t_sysref r;
    sysref_frompath(&r, t.root.c_str());
    t.id = path_fromfsref(&r);
    t.folders.push_back(t.id);
    for (int f = 0; f < folders; ++f) {
        char sub[64];
        snprintf(sub, sizeof sub, "d%03d", f);
        short id = 0;
        path_getpath(t.id, sub, &id);
        t.folders.push_back(id);
    }
    return t;
}

struct Fixture {
    Tree lookup, rebuild;
    t_project *project = nullptr, *big = nullptr;
    std::vector<std::string> names;
};

Fixture &fixture()
{
    static Fixture f;
    static bool made = false;
    if (made) return f;
    made = true;
    nox_test_boot();
    project_init();
    f.lookup = make_tree("/tmp/noxprojbench-XXXXXX", 20, 100);
    f.project = project_load("lookup.noxproj", f.lookup.id);
    for (int d = 0; d < 20; ++d)
        for (int i = 0; i < 100; ++i) {
            char name[64];
            snprintf(name, sizeof name, "file%03d_%04d.txt", d, i);
            t_dataspec *s = project_create_dataspec_forfile(f.project, gensym(name), nullptr, 1, 1, 0,
                                                            f.lookup.folders[(size_t)d + 1], 0);
            if (s) project_add_dataspec(f.project, s);
            if (i % 2 == 0) f.names.push_back(name);
        }
    if (!path_getpathcache()) path_buildcache();
    path_addpath(f.lookup.id, 1, 0);
    f.rebuild = make_tree("/tmp/noxprojbench-XXXXXX", 200, 100);
    f.big = project_load("rebuild.noxproj", f.rebuild.id);
    return f;
}

// Every name of the fixture looked up with find (0 when found), per iteration.
template <typename F> void lookups(benchmark::State &state, F find, const char *missing)
{
    Fixture &f = fixture();
    char name[MAX_PATH_CHARS];
    for (auto _ : state) {
        for (const std::string &n : f.names) {
            strncpy_zero(name, n.c_str(), sizeof name);
            short path = 0;
            uint32_t type = 0;
            if (find(f, name, &path, &type)) {
                state.SkipWithError(missing);
                return;
            }
        }
    }
}

void BM_ProjectLookups(benchmark::State &state)
{
    lookups(
        state,
        [](Fixture &f, char *name, short *path, uint32_t *type) {
            return project_locatefile_flags(f.project, name, path, type, nullptr, 0, nullptr, 0);
        },
        "not found in the project");
}

void BM_GlobalLookups(benchmark::State &state)
{
    lookups(
        state,
        [](Fixture &, char *name, short *path, uint32_t *type) {
            return locatefile_extended_flags_internal(name, path, type, nullptr, 0, 0);
        },
        "not found on the search path");
}

void BM_ProjectRebuild(benchmark::State &state)
{
    Fixture &f = fixture();
    for (auto _ : state)
        project_searchpath_rebuild(f.big);
}

void BM_AddFolders(benchmark::State &state)
{
    Fixture &f = fixture();
    t_pathcache_fast *cache = nullptr;
    for (auto _ : state) {
        if (cache) pathcache_fast_free(cache); // as the rebuild frees the old cache
        cache = pathcache_fast_new();
        for (short id : f.rebuild.folders)
            pathcache_fast_addfolder(cache, id);
    }
    if (cache) pathcache_fast_free(cache);
}

BENCHMARK(BM_ProjectLookups)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GlobalLookups)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ProjectRebuild)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AddFolders)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    static const nox_bench::RatioPair pairs[] = {
        {"project lookups / global search", "BM_ProjectLookups", "BM_GlobalLookups", "lookup"},
        {"cache rebuild / addfolder", "BM_ProjectRebuild", "BM_AddFolders", "rebuild"},
    };
    static const nox_bench::RatioTable table = {"project ns", "plain ns", 32, 14, 0, 2};
    int r = nox_bench::run_and_print_ratios(argc, argv, pairs, 2, table);
    Fixture &f = fixture();
    path_removepath(f.lookup.id);
    if (f.project) object_free(f.project);
    if (f.big) object_free(f.big);
    sysfolders_deletetree(f.lookup.root.c_str());
    sysfolders_deletetree(f.rebuild.root.c_str());
    return r;
}
