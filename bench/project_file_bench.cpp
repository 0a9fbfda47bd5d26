// Projects, in one run: loading a project whose file lists 2,000 items (1,000 patchers, each of
// whose "dependency_cache" names one of the 1,000 text files that are items too, with the folder
// it was found in) — reading the
// file, filing and locating every item, reading every patcher's dependencies and watching the
// files — against dictionary_read of the same project file alone. Times are per load; the ratio
// is printed at the end. A third measure reads the 1,000 patcher files alone (dictionary_read of
// each, as the load reads them for their dependency caches): the part of a load that no filing or
// locating work can take out, shown against the project file's read as well.
#include <benchmark/benchmark.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <string>

#include "bench/bench_support.h"
#include "core/files/path.h"
#include "core/formats/dictionary_io.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "jpatcherlib/projects/project.h"
#include "jpatcherlib/projects/project_internal.h"
#include "system/sysfolders.h"
#include "tests/support/test_kernel.h"

namespace
{

constexpr int kPatchers = 1000;

struct Fixture {
    std::string root;
    short folder = 0;
    short patchers = 0;
};

void write_file(const std::string &path, const std::string &text)
{
    if (FILE *f = fopen(path.c_str(), "w")) {
        fputs(text.c_str(), f);
        fclose(f);
    }
}

Fixture &fixture()
{
    static Fixture f;
    static bool made = false;
    if (made) return f;
    made = true;
    nox_test_boot();
    project_init();
    char tmpl[] = "/tmp/noxprojfile-XXXXXX";
    f.root = mkdtemp(tmpl);
    std::string proj = f.root + "/Big";
    mkdir(proj.c_str(), 0755);
    mkdir((proj + "/patchers").c_str(), 0755);
    mkdir((proj + "/data").c_str(), 0755);
    // A dependency cache entry as patchers write it: the name, the folder the file was found in
    // ("bootpath", the folder's full name conformed as the writer does) and the type.
    t_sysref dataref;
    sysref_frompath(&dataref, (proj + "/data").c_str());
    char full[MAX_PATH_CHARS] = "", bootpath[MAX_PATH_CHARS] = "";
    if (path_topathname(path_fromfsref(&dataref), "", full) == 0) path_nameconform(full, bootpath, 0, 3);
    std::string patchers, data;
    for (int i = 0; i < kPatchers; ++i) {
        char p[64], t[64];
        snprintf(p, sizeof p, "p%04d.noxpat", i);
        snprintf(t, sizeof t, "t%04d.txt", i);
        write_file(proj + "/patchers/" + p, std::string(R"({"patcher":{"boxes":[],"lines":[],"dependency_cache":[{"name":")") +
                                                t + R"(","bootpath":")" + bootpath + R"(","type":"TEXT"}]}})");
        write_file(proj + "/data/" + t, "text\n");
        patchers += std::string(i ? "," : "") + "\"" + p + R"(":{"kind":"patcher"})";
        data += std::string(i ? "," : "") + "\"" + t + R"(":{"kind":"textfile"})";
    }
    write_file(proj + "/Big.noxproj", R"({"name":"Big","version":1,"contents":{"patchers":{)" + patchers +
                                          R"(},"data":{)" + data + R"(}},"layout":{},"searchpath":{}})");
    t_sysref r;
    sysref_frompath(&r, proj.c_str());
    f.folder = path_fromfsref(&r);
    sysref_frompath(&r, (proj + "/patchers").c_str());
    f.patchers = path_fromfsref(&r);
    return f;
}

void BM_ProjectLoad(benchmark::State &state)
{
    Fixture &f = fixture();
    for (auto _ : state) {
        t_project *p = project_load("Big.noxproj", f.folder);
        if (!p || p->state->items[PROJECT_CAT_DATA].size() != (size_t)kPatchers) {
            state.SkipWithError("the project did not load its items");
            return;
        }
        object_free(p);
    }
}

void BM_DictionaryRead(benchmark::State &state)
{
    Fixture &f = fixture();
    for (auto _ : state) {
        t_dictionary *d = nullptr;
        if (dictionary_read("Big.noxproj", f.folder, &d) || !d) {
            state.SkipWithError("no project file");
            return;
        }
        object_free(d);
    }
}

void BM_PatcherFilesRead(benchmark::State &state)
{
    Fixture &f = fixture();
    for (auto _ : state) {
        for (int i = 0; i < kPatchers; ++i) {
            char p[64];
            snprintf(p, sizeof p, "p%04d.noxpat", i);
            t_dictionary *d = nullptr;
            if (dictionary_read(p, f.patchers, &d) || !d) {
                state.SkipWithError("no patcher file");
                return;
            }
            object_free(d);
        }
    }
}

BENCHMARK(BM_ProjectLoad)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DictionaryRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PatcherFilesRead)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    static const nox_bench::RatioPair pairs[] = {
        {"project load / dictionary_read", "BM_ProjectLoad", "BM_DictionaryRead", "load"},
        {"1,000 patcher reads / dictionary_read", "BM_PatcherFilesRead", "BM_DictionaryRead", "patcherreads"},
    };
    static const nox_bench::RatioTable table = {"project ns", "read ns", 40, 14, 0, 2};
    int r = nox_bench::run_and_print_ratios(argc, argv, pairs, 2, table);
    sysfolders_deletetree(fixture().root.c_str());
    return r;
}
