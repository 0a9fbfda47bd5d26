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

namespace {

void boot()
{
    static bool done = false;
    if (done) return;
    done = true;
    systhread_init();
    mess_init();
    utils_init();
    dictionary_install_hooks();
    obex_init();
    jsonreader_initclass();
    jsonwriter_initclass();
    cpost_init();
    post_init();
}

t_symbol *S(const char *s) { return gensym(s); }

void put_floats(t_dictionary *d, const char *key, std::initializer_list<double> v)
{
    std::vector<t_atom> a(v.size());
    size_t i = 0;
    for (double x : v) atom_setfloat(&a[i++], x);
    dictionary_appendatoms(d, S(key), (long)a.size(), a.data());
}

t_dictionary *make_box(int i)
{
    t_dictionary *box = dictionary_new();
    char id[32];
    snprintf(id, sizeof(id), "obj-%d", i + 1);
    dictionary_appendsym(box, S("id"), S(id));
    dictionary_appendsym(box, S("maxclass"), S(i % 3 ? "newobj" : "message"));
    dictionary_appendlong(box, S("numinlets"), 2);
    dictionary_appendlong(box, S("numoutlets"), 2);
    t_atom ot[2];
    atom_setsym(ot, S("signal"));
    atom_setsym(ot + 1, S(""));
    dictionary_appendatoms(box, S("outlettype"), 2, ot);
    put_floats(box, "patching_rect", {10.0 + i, 20.5 + i, 120.0, 22.0});
    std::string text = "route " + std::to_string(i) + " \"quoted\\text\" $1 ;";
    dictionary_appendstring(box, S("text"), text.c_str());
    // Nested attributes, two levels deep.
    t_dictionary *saved = dictionary_new();
    t_dictionary *valueof = dictionary_new();
    dictionary_appendsym(valueof, S("parameter_longname"), S(id));
    dictionary_appendsym(valueof, S("parameter_shortname"), S("p"));
    dictionary_appendlong(valueof, S("parameter_type"), 0);
    put_floats(valueof, "parameter_mmax", {127.0});
    dictionary_appenddictionary(saved, S("valueof"), &valueof->ob);
    dictionary_appenddictionary(box, S("saved_attribute_attributes"), &saved->ob);
    // A run of data, as tables and presets keep.
    std::vector<t_atom> data(250);
    for (size_t k = 0; k < data.size(); k++) {
        if (k % 2) atom_setlong(&data[k], (t_atom_long)(k * 7 + i));
        else atom_setfloat(&data[k], 0.125 * (double)k + i);
    }
    dictionary_appendatoms(box, S("data"), (long)data.size(), data.data());
    t_dictionary *outer = dictionary_new();
    dictionary_appenddictionary(outer, S("box"), &box->ob);
    return outer;
}

t_dictionary *make_line(int i)
{
    t_dictionary *line = dictionary_new();
    t_atom src[2], dst[2];
    char a[32], b[32];
    snprintf(a, sizeof(a), "obj-%d", i % 2000 + 1);
    snprintf(b, sizeof(b), "obj-%d", (i * 7 + 3) % 2000 + 1);
    atom_setsym(src, S(a));
    atom_setlong(src + 1, i % 2);
    atom_setsym(dst, S(b));
    atom_setlong(dst + 1, 0);
    dictionary_appendatoms(line, S("source"), 2, src);
    dictionary_appendatoms(line, S("destination"), 2, dst);
    put_floats(line, "midpoints", {100.0 + i, 200.0, 300.0, 400.5});
    t_dictionary *outer = dictionary_new();
    dictionary_appenddictionary(outer, S("patchline"), &line->ob);
    return outer;
}

t_dictionary *make_patcher()
{
    t_dictionary *root = dictionary_new();
    t_dictionary *p = dictionary_new();
    dictionary_appendlong(p, S("fileversion"), 1);
    put_floats(p, "rect", {34.0, 79.0, 1200.0, 800.0});
    std::vector<t_atom> boxes(2000), lines(3000);
    for (int i = 0; i < 2000; i++) atom_setobj(&boxes[i], make_box(i));
    for (int i = 0; i < 3000; i++) atom_setobj(&lines[i], make_line(i));
    dictionary_appendatoms(p, S("boxes"), 2000, boxes.data());
    dictionary_appendatoms(p, S("lines"), 3000, lines.data());
    dictionary_appenddictionary(root, S("patcher"), &p->ob);
    return root;
}

const std::string &patcher_text()
{
    static std::string text = [] {
        boot();
        t_dictionary *d = make_patcher();
        t_handle h = nullptr;
        dictionary_serializeblob(d, &h);
        std::string s = *h;
        sysmem_freehandle(h);
        object_free(d);
        return s;
    }();
    return text;
}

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
double thread_cpu_seconds()
{
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return (double)ts.tv_sec + (double)ts.tv_nsec * 1e-9;
}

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
    // Parse only is timed; each tree is freed before the next parse.
    double ours = 1e30;
    for (int i = 0; i < 5; i++) {
        t_atom a;
        double t0 = thread_cpu_seconds();
        jsonreader_parse_len(r, t.data(), (t_atom_long)t.size(), &a);
        ours = std::min(ours, thread_cpu_seconds() - t0);
        object_free(a.value.w_obj);
    }
    t_atom once;
    jsonreader_parse_len(r, t.data(), (t_atom_long)t.size(), &once);
    double write = best_seconds([&] {
        t_jsonwriter *w = jsonwriter_new();
        jsonwriter_writedictionary(w, once.value.w_obj);
        object_free(w);
    }, 5);
    // The file was made by the writer; reading and writing it again gives the same bytes.
    t_handle back = nullptr;
    dictionary_serializeblob(reinterpret_cast<t_dictionary *>(once.value.w_obj), &back);
    bool same = back && t == *back;
    sysmem_freehandle(back);
    object_free(once.value.w_obj);
    double theirs = best_seconds([&] {
        rapidjson::Document doc;
        doc.Parse(t.data(), t.size());
    }, 5);
    object_free(r);
    std::printf("\nfile: %.2f MB (2000 boxes, 3000 cords)\n", mb);
    std::printf("best of 5, thread CPU time: read %.1f MB/s, write %.1f MB/s; yardstick parse %.1f MB/s;\n"
                "read takes %.2fx the yardstick's time\n",
                mb / ours, mb / write, mb / theirs, ours / theirs);
    std::printf("read-write round trip: %s\n", same ? "byte-identical" : "DIFFERENT");
    std::printf("summary: json_read_vs_rapidjson=%.2f\n", ours / theirs);
    std::printf("summary: json_write_mb_s=%.1f\n", mb / write);
    benchmark::Shutdown();
    return 0;
}
