// Speed of message text: reading a 1,000,000-atom text into a message buffer (tokenising) and
// writing the buffer back as text, in MB of text per second (the bytes_per_second column).
// The text mixes the kinds met in patcher and message files: selectors, integers, floats,
// quoted symbols, dollar forms, commas and semicolons.
#include <benchmark/benchmark.h>

#include <string>

#include "core/formats/binbuf.h"
#include "core/kernel/class.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/kernel/systhread.h"
#include "core/shell/post.h"

namespace {

constexpr long kAtoms = 1000000;

void boot()
{
    static bool done = false;
    if (done)
        return;
    systhread_init();
    mess_init();
    utils_init();
    obex_init();
    done = true;
}

// A text of exactly kAtoms atoms, in messages of ten atoms.
const std::string &message_text()
{
    static std::string text;
    if (!text.empty())
        return text;
    static const char *words[] = {"pack", "route", "\"a b\"", "$1", "set", "$1x", "metro", "\"hello world\"", "line", "zl"};
    long n = 0;
    for (long m = 0; n < kAtoms; m++) {
        text += words[m % 10];
        n++;
        for (int k = 0; k < 8 && n < kAtoms; k++, n++) {
            switch ((m + k) % 4) {
            case 0: text += " " + std::to_string(m * 7 + k); break;
            case 1: text += " " + std::to_string((m % 1000) * 0.25 + k) ; break;
            case 2: text += " sym" + std::to_string(k); break;
            default: text += " -" + std::to_string(k * 3); break;
            }
        }
        if (n < kAtoms) {
            text += (m % 3 == 0) ? "," : ";\n";
            n++;
        }
    }
    return text;
}

void BM_Tokenise(benchmark::State &state)
{
    boot();
    std::string text = message_text();
    t_binbuf *b = binbuf_new();
    for (auto _ : state) {
        char *p = text.data();
        binbuf_text(b, &p, static_cast<long>(text.size()));
        benchmark::DoNotOptimize(b->b_count);
    }
    if (binbuf_countatoms(b) != kAtoms)
        state.SkipWithError("wrong atom count");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
    state.counters["atoms"] = static_cast<double>(binbuf_countatoms(b));
    object_free(b);
}
BENCHMARK(BM_Tokenise)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_WriteBack(benchmark::State &state)
{
    boot();
    std::string text = message_text();
    t_binbuf *b = binbuf_new();
    char *p = text.data();
    binbuf_text(b, &p, static_cast<long>(text.size()));
    t_handle h = sysmem_newhandle(0);
    long size = 0;
    for (auto _ : state) {
        binbuf_totext(b, h, &size);
        benchmark::DoNotOptimize(*h);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * size);
    sysmem_freehandle(h);
    object_free(b);
}
BENCHMARK(BM_WriteBack)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace

BENCHMARK_MAIN();
