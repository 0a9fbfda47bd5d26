// JSON reading and writing of a patcher-like file of about 5 MB (2,000 boxes, 3,000 patch
// cords, nested dictionaries), made by the generator below, and dictionary lookup of 100,000
// keys. Prints throughput in MB/s and the ratio of the reader to RapidJSON's in-memory parse
// of the same bytes (RapidJSON is used here only as a yardstick), measured side by side in one
// run; the last lines are the machine-readable summary (json_read_vs_rapidjson, json_write_mb_s).
#include <benchmark/benchmark.h>

#include <rapidjson/document.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <string>
#include <vector>

#include "core/formats/jsonreader.h"
#include "core/formats/jsonwriter.h"
#include "core/kernel/atom.h"
#include "core/kernel/atomarray.h"
#include "core/kernel/class.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/object.h"
#include "core/kernel/string_object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/kernel/systhread.h"
#include "core/shell/post.h"
#include "bench/bench_support.h"

namespace {

using nox_bench::boot;
using nox_bench::patcher_text;
using nox_bench::thread_cpu_seconds;


void BM_JsonRead(benchmark::State &state)
{
    const std::string &t = patcher_text();
    t_jsonreader *r = jsonreader_new();
    for (auto _ : state) {
        t_atom a;
        jsonreader_parse_len(r, t.data(), (t_atom_long)t.size(), &a);
        state.PauseTiming();
        object_free(a.value.w_obj);
        state.ResumeTiming();
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)t.size());
    object_free(r);
}
BENCHMARK(BM_JsonRead)->Unit(benchmark::kMillisecond);

void BM_JsonWrite(benchmark::State &state)
{
    const std::string &t = patcher_text();
    t_jsonreader *r = jsonreader_new();
    t_atom a;
    jsonreader_parse_len(r, t.data(), (t_atom_long)t.size(), &a);
    for (auto _ : state) {
        t_jsonwriter *w = jsonwriter_new();
        jsonwriter_writedictionary(w, a.value.w_obj);
        object_free(w);
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)t.size());
    object_free(a.value.w_obj);
    object_free(r);
}
BENCHMARK(BM_JsonWrite)->Unit(benchmark::kMillisecond);

void BM_RapidJsonParse(benchmark::State &state)
{
    const std::string &t = patcher_text();
    for (auto _ : state) {
        rapidjson::Document doc;
        doc.Parse(t.data(), t.size());
        benchmark::DoNotOptimize(doc.IsObject());
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)t.size());
}
BENCHMARK(BM_RapidJsonParse)->Unit(benchmark::kMillisecond);

struct Keys {
    std::vector<t_symbol *> keys;
    t_dictionary *d = nullptr;
    Keys()
    {
        boot();
        d = dictionary_new();
        for (int i = 0; i < 100000; i++) {
            t_symbol *k = gensym(("key" + std::to_string(i)).c_str());
            keys.push_back(k);
            dictionary_appendlong(d, k, i);
        }
    }
};

Keys &keys()
{
    static Keys k;
    return k;
}

void BM_DictionaryLookup100k(benchmark::State &state)
{
    Keys &k = keys();
    for (auto _ : state) {
        t_atom_long sum = 0;
        for (t_symbol *key : k.keys) {
            t_atom_long v = 0;
            dictionary_getlong(k.d, key, &v);
            sum += v;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed((int64_t)state.iterations() * (int64_t)k.keys.size());
}
BENCHMARK(BM_DictionaryLookup100k)->Unit(benchmark::kMillisecond);

// 100,000 lookups in a dictionary of patcher size (40 keys).
void BM_DictionaryLookup100kSmall(benchmark::State &state)
{
    Keys &k = keys();
    t_dictionary *d = dictionary_new();
    for (int i = 0; i < 40; i++) dictionary_appendlong(d, k.keys[i], i);
    for (auto _ : state) {
        t_atom_long sum = 0;
        for (int i = 0; i < 100000; i++) {
            t_atom_long v = 0;
            dictionary_getlong(d, k.keys[i % 40], &v);
            sum += v;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed((int64_t)state.iterations() * 100000);
    object_free(d);
}
BENCHMARK(BM_DictionaryLookup100kSmall)->Unit(benchmark::kMillisecond);

// CPU time of this thread: the machine these run on is shared, so wall time is not comparable.

template <class F> double best_seconds(F f, int runs)
{
    double best = 1e30;
    for (int i = 0; i < runs; i++) {
        double t0 = thread_cpu_seconds();
        f();
        best = std::min(best, thread_cpu_seconds() - t0);
    }
    return best;
}

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    const std::string &t = patcher_text();
    double mb = (double)t.size() / 1e6;
    t_jsonreader *r = jsonreader_new();
    // Parse only is timed; each tree is freed before the next parse. The reader and the
    // yardstick take turns, so that both see the same machine load; the best of each counts.
    constexpr int kRuns = 7;
    double ours = 1e30, theirs = 1e30;
    for (int i = 0; i < kRuns; i++) {
        t_atom a;
        double t0 = thread_cpu_seconds();
        jsonreader_parse_len(r, t.data(), (t_atom_long)t.size(), &a);
        ours = std::min(ours, thread_cpu_seconds() - t0);
        object_free(a.value.w_obj);
        theirs = std::min(theirs, best_seconds([&] {
            rapidjson::Document doc;
            doc.Parse(t.data(), t.size());
        }, 1));
    }
    t_atom once;
    jsonreader_parse_len(r, t.data(), (t_atom_long)t.size(), &once);
    double write = best_seconds([&] {
        t_jsonwriter *w = jsonwriter_new();
        jsonwriter_writedictionary(w, once.value.w_obj);
        object_free(w);
    }, kRuns);
    // The file was made by the writer; reading and writing it again gives the same bytes.
    t_handle back = nullptr;
    dictionary_serializeblob(reinterpret_cast<t_dictionary *>(once.value.w_obj), &back);
    bool same = back && t == *back;
    sysmem_freehandle(back);
    object_free(once.value.w_obj);
    object_free(r);
    std::printf("\nfile: %.2f MB (2000 boxes, 3000 cords)\n", mb);
    std::printf("best of %d, thread CPU time: read %.1f MB/s, write %.1f MB/s; yardstick parse %.1f MB/s;\n"
                "read takes %.2fx the yardstick's time\n",
                kRuns, mb / ours, mb / write, mb / theirs, ours / theirs);
    std::printf("read-write round trip: %s\n", same ? "byte-identical" : "DIFFERENT");
    std::printf("summary: json_read_vs_rapidjson=%.2f\n", ours / theirs);
    std::printf("summary: json_write_mb_s=%.1f\n", mb / write);
    benchmark::Shutdown();
    return 0;
}
