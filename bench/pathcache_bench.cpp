// The fast path cache over a generated tree of 500 folders of 40 files (20,000 files).
//
//  BM_CacheBuild            indexes every folder (listing, types, watchers) and reads every folder's
//                           signature; items/s are files per second.
//  BM_CacheWholeName        pathcache_fast_locatefile of a whole name in the middle folder.
//  BM_CacheBaseName         a base name with the six patcher types.
//  BM_CacheMiss             a name no folder holds, with the six patcher types.
//  BM_Stat*                 the same searches without the cache: each folder in search order is
//                           probed with stat, for the name and, for a base name, for every suffix of
//                           every listed type (the slow search). The ratio of the two is printed.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include <string.h>
#include <sys/stat.h>

#include "bench/bench_tree.h"
#include "core/files/fileformat.h"
#include "core/files/fileops.h"
#include "core/files/pathcache_fast.h"
#include "core/kernel/object.h"
#include "core/kernel/sysmem.h"

namespace {

const uint32_t k_patcher[6] = {NOX_FOURCC('J', 'S', 'O', 'N'), NOX_FOURCC('n', 'o', 'x', 'b'),
                               NOX_FOURCC('T', 'E', 'X', 'T'), NOX_FOURCC('L', 'u', 'x', 'X'),
                               NOX_FOURCC('m', 'P', 'r', 'j'), NOX_FOURCC('m', 'Z', 'i', 'p')};

nox_bench::FileTree &tree()
{
    static nox_bench::FileTree t;
    if (t.root.empty()) nox_bench::make_file_tree(t, 500, 40);
    return t;
}

std::vector<std::string> &folder_paths()
{
    static std::vector<std::string> v;
    if (v.empty())
        for (short id : tree().folders) {
            t_pathobject f;
            pathobject_frompath(&f, id);
            v.push_back(f.ref.path);
        }
    return v;
}

t_pathcache_fast *built()
{
    static t_pathcache_fast *c = nullptr;
    if (!c) {
        c = pathcache_fast_new();
        for (short id : tree().folders)
            pathcache_fast_addfolder(c, id);
    }
    return c;
}

void BM_CacheBuild(benchmark::State &state)
{
    auto &t = tree();
    for (auto _ : state) {
        t_pathcache_fast *c = pathcache_fast_new();
        for (short id : t.folders)
            pathcache_fast_addfolder(c, id);
        for (short id : t.folders) {
            char *sig = nullptr;
            if (pathcache_fast_getfoldersignature(c, id, &sig) == 0) sysmem_freeptr(sig);
        }
        object_free(c);
    }
    state.SetItemsProcessed((int64_t)state.iterations() * (int64_t)t.files.size());
}
BENCHMARK(BM_CacheBuild)->Unit(benchmark::kMillisecond)->UseRealTime();

void cached(benchmark::State &state, const char *name, bool typed, bool expect)
{
    t_pathcache_fast *c = built();
    long found = 0;
    for (auto _ : state) {
        char buf[MAX_FILENAME_CHARS];
        strcpy(buf, name);
        short path = 0;
        uint32_t type = 0;
        found += pathcache_fast_locatefile(c, buf, &path, &type, typed ? k_patcher : nullptr, typed ? 6 : 0) == 0;
    }
    if ((found > 0) != expect) state.SkipWithError("unexpected result");
    state.SetItemsProcessed((int64_t)state.iterations());
}

// The slow search: each folder in turn, the name as given and with every suffix of every type.
void probed(benchmark::State &state, const char *name, bool typed, bool expect)
{
    auto &folders = folder_paths();
    std::vector<std::string> suffixes;
    if (typed)
        for (uint32_t t : k_patcher) {
            t_symbol *s[FILEFORMAT_MAXSUFFIXES];
            long n = 0;
            fileformat_typetosuffix(t, s, &n);
            for (long i = 0; i < n; ++i)
                suffixes.push_back(s[i]->name);
        }
    long found = 0;
    for (auto _ : state) {
        bool hit = false;
        struct stat st;
        for (const std::string &f : folders) {
            std::string p = f + "/" + name;
            if (stat(p.c_str(), &st) == 0) {
                hit = true;
                break;
            }
            for (const std::string &s : suffixes)
                if (stat((p + s).c_str(), &st) == 0) {
                    hit = true;
                    break;
                }
            if (hit) break;
        }
        found += hit;
    }
    if ((found > 0) != expect) state.SkipWithError("unexpected result");
    state.SetItemsProcessed((int64_t)state.iterations());
}

// Folder 250's file 0 is "f250_0" with suffix index (0 + 250) % 8 = 2: ".txt".
void BM_CacheWholeName(benchmark::State &s) { cached(s, "f250_0.txt", false, true); }
void BM_StatWholeName(benchmark::State &s) { probed(s, "f250_0.txt", false, true); }
void BM_CacheBaseName(benchmark::State &s) { cached(s, "f250_0", true, true); }
void BM_StatBaseName(benchmark::State &s) { probed(s, "f250_0", true, true); }
void BM_CacheMiss(benchmark::State &s) { cached(s, "nosuchfile", true, false); }
void BM_StatMiss(benchmark::State &s) { probed(s, "nosuchfile", true, false); }
BENCHMARK(BM_CacheWholeName);
BENCHMARK(BM_StatWholeName);
BENCHMARK(BM_CacheBaseName);
BENCHMARK(BM_StatBaseName);
BENCHMARK(BM_CacheMiss);
BENCHMARK(BM_StatMiss);

} // namespace

int main(int argc, char **argv)
{
    static const nox_bench::RatioPair pairs[] = {
        {"hit by whole name", "BM_CacheWholeName", "BM_StatWholeName"},
        {"hit by base name, six types", "BM_CacheBaseName", "BM_StatBaseName"},
        {"miss, six types", "BM_CacheMiss", "BM_StatMiss"},
    };
    static const nox_bench::RatioTable table = {"cache ns", "stat probe ns", 30, 14, 0, 5};
    return nox_bench::run_and_print_ratios(argc, argv, pairs, 3, table);
}
