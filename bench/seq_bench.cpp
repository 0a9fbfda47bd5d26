// seq: the MIDI file reader and writer over a sequence of 100,000 events, and recording.
//
//  BM_SeqWriteMidi   writes a 100,000-event sequence as a MIDI file into a memory block
//  BM_SeqReadMidi    reads that file back into the sequence
//  BM_SeqRecord      records 100,000 MIDI bytes (note messages under running status)
//
// Counters: events/s (or bytes/s for recording). The streams are memory blocks, so the figures are
// the codec's own, without the disk.
#include <benchmark/benchmark.h>

#include <vector>

#include "bench/bench_support.h"
#include "core/kernel/object.h"
#include "core/shell/console_prequeue.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/kernel/toolfile.h"
#include "core/kernel/typedmess.h"
#include "internals/internals.h"
#include "internals/operators.h"
#include "internals/seq.h"

namespace {

constexpr long kEvents = 100000;

void boot()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    nox_bench::start_messaging();
    obj2_init();
    c_qnew();
    internals_initclass();
}

// The reader posts one line a read; the lines are dropped so that they do not pile up.
void drop_posts()
{
    console_prequeue_drain([](void *, t_object *, long, long, const char *) {}, nullptr);
}

t_midiseq *new_seq()
{
    return static_cast<t_midiseq *>(typedmess(g_nox_qnewobj, gensym("seq"), 0, nullptr));
}

// Note-ons and note-offs with varied small gaps, as a played part.
void fill(t_midiseq *x)
{
    midiseq_clear(x);
    for (long i = 0; i < kEvents; i++)
        midiseq_insevent(x, (i * 37) % 250, (i & 1) ? 128 : 144, 36 + (i % 48), (i & 1) ? 0 : 100, 0);
}

t_handle write_to_handle(t_midiseq *x)
{
    t_handle h = sysmem_newhandle(0);
    t_toolfile *f = toolfile_tohandle(h);
    midiseq_writestream(x, f, 0);
    object_free(f);
    return h;
}

void BM_SeqWriteMidi(benchmark::State &state)
{
    boot();
    t_midiseq *x = new_seq();
    fill(x);
    for (auto _ : state) {
        t_handle h = write_to_handle(x);
        benchmark::DoNotOptimize(*h);
        sysmem_freehandle(h);
    }
    state.counters["events/s"] = benchmark::Counter(static_cast<double>(kEvents), benchmark::Counter::kIsIterationInvariantRate);
    object_free(x);
}
BENCHMARK(BM_SeqWriteMidi)->Unit(benchmark::kMillisecond);

void BM_SeqReadMidi(benchmark::State &state)
{
    boot();
    t_midiseq *x = new_seq();
    fill(x);
    t_handle h = write_to_handle(x);
    long size = static_cast<long>(sysmem_handlesize(h));
    for (auto _ : state) {
        t_toolfile *f = toolfile_fromhandle(h, size);
        midiseq_readstream(x, f, MIDISEQ_TYPE_MIDI, "bench.mid");
        object_free(f);
        drop_posts();
    }
    if (x->m_count < kEvents)
        state.SkipWithError("the file did not read back");
    state.counters["events/s"] = benchmark::Counter(static_cast<double>(kEvents), benchmark::Counter::kIsIterationInvariantRate);
    sysmem_freehandle(h);
    object_free(x);
}
BENCHMARK(BM_SeqReadMidi)->Unit(benchmark::kMillisecond);

void BM_SeqRecord(benchmark::State &state)
{
    boot();
    t_midiseq *x = new_seq();
    std::vector<long> bytes;
    bytes.push_back(144);
    while (bytes.size() < 100000)
        bytes.push_back(bytes.size() % 2 ? 36 + static_cast<long>(bytes.size() % 48) : 100);
    for (auto _ : state) {
        midiseq_record(x);
        for (long b : bytes)
            midiseq_int(x, b);
        midiseq_stop(x);
    }
    state.counters["bytes/s"] = benchmark::Counter(static_cast<double>(bytes.size()), benchmark::Counter::kIsIterationInvariantRate);
    object_free(x);
}
BENCHMARK(BM_SeqRecord)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
