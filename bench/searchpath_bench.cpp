// Building the search path from a folder tree.
//
//  BM_SearchPathBuild   path_build of a generated tree of 2,000 folders (each with two files),
//                       recursively, into a list of its own; items/s are folders per second.
//  BM_StdRecursiveWalk  std::filesystem::recursive_directory_iterator over the same tree, counting
//                       the folders: the reference the ratio is printed against.
//
// The path ids exist after the first build, so the runs measure the walk, the listing and the
// list itself, as a rescan does.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <stdlib.h>

#include "bench/bench_support.h"
#include "core/files/path.h"
#include "core/files/searchpath.h"

namespace {

std::string s_tree;
short s_treeid = 0;
const long k_folders = 2000;

void make_tree()
{
    if (!s_tree.empty()) return;
    char tmpl[] = "/tmp/noxbench-searchpath-XXXXXX";
    if (!mkdtemp(tmpl)) return;
    s_tree = tmpl;
    namespace fs = std::filesystem;
    // 20 folders of 9 folders of 10 folders: 20 + 180 + 1,800 = 2,000 folders.
    for (int a = 0; a < 20; ++a)
        for (int b = 0; b < 9; ++b)
            for (int c = 0; c < 10; ++c) {
                fs::path p = fs::path(s_tree) / ("a" + std::to_string(a)) / ("b" + std::to_string(b)) /
                             ("c" + std::to_string(c));
                fs::create_directories(p);
                std::ofstream(p / "one.noxpat") << "{}";
                std::ofstream(p / "two.txt") << "x";
            }
    nox_bench::start_objects();
    path_init();
    char name[MAX_FILENAME_CHARS];
    path_frompathname(s_tree.c_str(), &s_treeid, name);
}

void BM_SearchPathBuild(benchmark::State &state)
{
    make_tree();
    long count = 0;
    for (auto _ : state) {
        t_pathlink *list = nullptr;
        path_build(&list, s_treeid, 1);
        count = path_listcount(&list);
        path_freelist(&list);
    }
    if (count != k_folders + 1) state.SkipWithError("the walk did not see every folder");
    state.SetItemsProcessed((int64_t)state.iterations() * k_folders);
}
BENCHMARK(BM_SearchPathBuild)->Unit(benchmark::kMillisecond);

void BM_StdRecursiveWalk(benchmark::State &state)
{
    make_tree();
    long count = 0;
    for (auto _ : state) {
        count = 0;
        for (auto &e : std::filesystem::recursive_directory_iterator(s_tree))
            if (e.is_directory()) ++count;
        benchmark::DoNotOptimize(count);
    }
    if (count != k_folders) state.SkipWithError("the walk did not see every folder");
    state.SetItemsProcessed((int64_t)state.iterations() * k_folders);
}
BENCHMARK(BM_StdRecursiveWalk)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    static const nox_bench::RatioPair pairs[] = {
        {"recursive build of 2,000 folders", "BM_SearchPathBuild", "BM_StdRecursiveWalk"},
    };
    static const nox_bench::RatioTable table = {"search path ns", "std walk ns", 34, 16, 0, 2};
    int r = nox_bench::run_and_print_ratios(argc, argv, pairs, 1, table);
    if (!s_tree.empty()) std::filesystem::remove_all(s_tree);
    return r;
}
