// The loader: jpatcher_load of the generated 5 MB patcher file against the JSON reader's bare
// parse of the same bytes (their ratio is the loader's overhead: file reading, the parse cache,
// making the patcher), and whole loads of a file that uses one abstraction 200 times (parsed once
// through the cache). Patchers are the kernel tests' stand-in class, which records and keeps
// nothing heavy.
#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "bench/bench_support.h"
#include "core/files/fileops.h"
#include "core/files/loader.h"
#include "core/files/path.h"
#include "core/files/searchpath.h"
#include "core/files/tests/loader_testclass.h"
#include "core/formats/jsonreader.h"
#include "system/sysfolders.h"
#include "tests/support/test_kernel.h"

namespace
{

short bench_folder()
{
    static short id = [] {
        nox_test_boot();
        testpatcher_install();
        char tmpl[] = "/tmp/noxloaderbench-XXXXXX";
        const char *dir = mkdtemp(tmpl);
        std::string d = dir ? dir : "/tmp";
        std::ofstream(d + "/big.noxpat", std::ios::binary) << nox_bench::big_patcher_text();
        std::string loads;
        for (int i = 0; i < 200; i++) loads += std::string(i ? "," : "") + "\"abs.noxpat\"";
        std::ofstream(d + "/uses.noxpat") << "{\"patcher\":{\"boxes\":[],\"testload\":[" << loads << "]}}";
        std::ofstream(d + "/abs.noxpat") << "{\"patcher\":{\"boxes\":[],\"rect\":[0,0,100,100]}}";
        t_sysref r;
        sysref_frompath(&r, d.c_str());
        short p = path_fromfsref(&r);
        path_setdefault(p, 0);
        return p;
    }();
    return id;
}

void BM_JsonParseBigPatcher(benchmark::State &state)
{
    bench_folder();
    const std::string &t = nox_bench::big_patcher_text();
    t_jsonreader *r = jsonreader_new();
    for (auto _ : state) {
        t_atom a;
        jsonreader_parse_len(r, t.data(), (t_atom_long)t.size(), &a);
        object_free(a.value.w_obj);
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)t.size());
    object_free(r);
}
BENCHMARK(BM_JsonParseBigPatcher)->Unit(benchmark::kMillisecond);

void BM_JpatcherLoadBigPatcher(benchmark::State &state)
{
    short path = bench_folder();
    for (auto _ : state) {
        t_object *p = jpatcher_load("big.noxpat", path, 0, nullptr);
        if (!p) state.SkipWithError("load failed");
        object_free(p);
        testpatcher_made().clear();
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)nox_bench::big_patcher_text().size());
}
BENCHMARK(BM_JpatcherLoadBigPatcher)->Unit(benchmark::kMillisecond);

void BM_LoadAbstraction200Times(benchmark::State &state)
{
    short path = bench_folder();
    for (auto _ : state) {
        void *p = fileload("uses.noxpat", path);
        if (!p || testpatcher_made().size() != 201) state.SkipWithError("load failed");
        object_free(p);
        testpatcher_made().clear();
        testpatcher_log().clear();
    }
    state.SetItemsProcessed((int64_t)state.iterations()); // items/s = loads per second
}
BENCHMARK(BM_LoadAbstraction200Times)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
