// One explorer keystroke: objdata_performfilter over 1,500 loaded entries with a text filter (and
// the release of its result), against filtering the same entries held in a std::vector and
// stable-sorting the accepted ones by category and name. Prints the ratio (target: at most 5).
#include <benchmark/benchmark.h>

#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "bench/lookup_catalogue.h"
#include "core/files/fileformat.h"
#include "core/files/path_internal.h"
#include "core/kernel/hashtab.h"
#include "jpatcherlib/browsers/objdata.h"
#include "system/sysfolders.h"
#include "tests/support/test_kernel.h"

namespace {

using nox_bench::kKeystrokeText;

// The scratch folder path is set once by boot() and deleted by main after every benchmark has run.
std::string g_folder;

void boot()
{
    // This guard makes boot() run once per process, even though each timed run calls it.
    static bool done = false;
    if (done)
        return;
    done = true;
    nox_test_boot();
    g_folder = nox_bench::scratch_folder("/tmp/nox-objdata-bench-XXXXXX");
    // The catalogue is written into the folder before that folder is set as the application folder
    // and before objdata_init runs.
    nox_bench::write_catalogue(g_folder);
    path_setappfolder_internal(g_folder.c_str());
    fileformat_add(gensym(".json"), gensym("JSON"), 0, nullptr, nullptr);
    // A non-zero result from init ends the process instead of timing a filter over nothing.
    if (objdata_init() != 0)
        std::abort();
}

void BM_ObjdataPerformFilter(benchmark::State &state)
{
    boot();
    long listed = 0;
    for (auto _ : state) {
        // Both the filter and the release of its result happen inside the timed loop, so the
        // figure covers one keystroke's whole cost. The const_cast only matches the parameter
        // type.
        t_hashtab *t = objdata_performfilter(nox_bench::keystroke_filter, const_cast<char *>(kKeystrokeText), 0, 0, nullptr);
        listed = static_cast<long>(hashtab_getsize(t));
        objdata_freefilterresult(t);
    }
    // This counter reports the entry count of the last result, not a sum over iterations.
    state.counters["categories"] = static_cast<double>(listed);
}

// The vector side needs no boot because it works on plain std::vector rows.
void BM_VectorFilterStableSort(benchmark::State &state)
{
    long listed = 0;
    for (auto _ : state) {
        std::vector<nox_bench::CatalogueRow> rows = nox_bench::catalogue_filtered_sorted(kKeystrokeText);
        benchmark::DoNotOptimize(rows.data());
        listed = static_cast<long>(rows.size());
    }
    state.counters["rows"] = static_cast<double>(listed);
}

BENCHMARK(BM_ObjdataPerformFilter)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_VectorFilterStableSort)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    static const nox_bench::RatioPair pairs[] = {
        {"filter of 1,500 entries", "BM_ObjdataPerformFilter", "BM_VectorFilterStableSort", "objdata_filter_ratio"},
    };
    static const nox_bench::RatioTable table = {"objdata ns", "vector ns", 26, 14, 0, 2};
    // The count 1 passed here matches the one entry in pairs.
    int rc = nox_bench::run_and_print_ratios(argc, argv, pairs, 1, table);
    // The objdata state is released before its folder tree is deleted.
    objdata_release_internal();
    sysfolders_deletetree(g_folder.c_str());
    return rc;
}
