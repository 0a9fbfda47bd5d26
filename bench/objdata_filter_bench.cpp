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
#include "core/files/fileformat.h"
#include "core/files/path_internal.h"
#include "core/kernel/hashtab.h"
#include "jpatcherlib/browsers/objdata.h"
#include "system/sysfolders.h"
#include "tests/support/test_kernel.h"

namespace {

constexpr int kEntries = 1500;
constexpr int kCategories = 40;
const char *const kText = "co"; // the explorer's filter after a keystroke

std::string entry_name(int i)
{
    static const char *const stems[] = {"coll", "metro", "Counter", "pack", "line", "scale", "Codebox", "route"};
    return std::string(stems[i % 8]) + std::to_string(i);
}

struct Entry {
    std::string name, digest;
    std::vector<std::string> categories;
};

std::vector<Entry> &entries()
{
    static std::vector<Entry> v;
    if (v.empty())
        for (int i = 0; i < kEntries; i++)
            v.push_back({entry_name(i), "does thing " + std::to_string(i % 97),
                         {"Cat" + std::to_string(i % kCategories), i % 5 ? "Basic" : "Audio"}});
    return v;
}

std::string g_folder;

void boot()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    nox_test_boot();
    g_folder = nox_bench::scratch_folder("/tmp/nox-objdata-bench-XXXXXX");
    mkdir((g_folder + "/interfaces").c_str(), 0755);
    std::ofstream f(g_folder + "/interfaces/obj-qlookup.json");
    f << "{";
    for (size_t i = 0; i < entries().size(); i++) {
        const Entry &e = entries()[i];
        f << (i ? ",\n" : "") << "\"" << e.name << "\": {\"digest\": \"" << e.digest << "\", \"category\": [\""
          << e.categories[0] << "\", \"" << e.categories[1] << "\"]}";
    }
    f << "}";
    f.close();
    path_setappfolder_internal(g_folder.c_str());
    fileformat_add(gensym(".json"), gensym("JSON"), 0, nullptr, nullptr);
    if (objdata_init() != 0)
        std::abort();
}

bool matches(const char *name, const char *digest, const char *text)
{
    return strcasestr(name, text) || (digest && strcasestr(digest, text));
}

long text_filter(void *text, t_symbol *name, t_symbol *digest, long, t_symbol *)
{
    return matches(name->name, digest ? digest->name : nullptr, static_cast<const char *>(text));
}

void BM_ObjdataPerformFilter(benchmark::State &state)
{
    boot();
    long listed = 0;
    for (auto _ : state) {
        t_hashtab *t = objdata_performfilter(text_filter, const_cast<char *>(kText), 0, 0, nullptr);
        listed = static_cast<long>(hashtab_getsize(t));
        objdata_freefilterresult(t);
    }
    state.counters["categories"] = static_cast<double>(listed);
}

void BM_VectorFilterStableSort(benchmark::State &state)
{
    const std::vector<Entry> &all = entries();
    long listed = 0;
    for (auto _ : state) {
        struct Row {
            const std::string *category;
            const Entry *entry;
        };
        std::vector<Row> rows;
        for (const Entry &e : all)
            if (matches(e.name.c_str(), e.digest.c_str(), kText))
                for (const std::string &c : e.categories)
                    rows.push_back({&c, &e});
        std::stable_sort(rows.begin(), rows.end(), [](const Row &a, const Row &b) {
            int c = a.category->compare(*b.category);
            return c ? c < 0 : strcasecmp(a.entry->name.c_str(), b.entry->name.c_str()) < 0;
        });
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
    int rc = nox_bench::run_and_print_ratios(argc, argv, pairs, 1, table);
    objdata_release_internal();
    sysfolders_deletetree(g_folder.c_str());
    return rc;
}
