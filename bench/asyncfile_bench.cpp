// Asynchronous files against direct reads: 4 KB reads at random positions of a 64 MB file, through
// the worker (one waiting request at a time, and batches of 64 queued without waiting), against
// sysfile_read (and sysfile_readnocache) on the calling thread. Prints requests per second and the
// ratio to direct sysfile_read calls. Wall time: the worker is another thread.
#include <benchmark/benchmark.h>

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <string>
#include <vector>

#include "core/files/asyncfile.h"
#include "core/files/path.h"
#include "core/files/sysfile.h"
#include "system/sysfolders.h"
#include "tests/support/test_kernel.h"

namespace
{

// Passed to asyncfile_create as the file type both in the benchmarks and in main.
constexpr uint32_t kText = 0x54455854u; // "TEXT"

// 64 << 20 is 67,108,864 bytes; the constructor writes it as 64 chunks of 1 MB.
constexpr int64_t kFileSize = 64LL << 20;
constexpr int64_t kBlock = 4096;
// Requests queued per batch; the batch buffer is kBlock * kBatch = 262,144 bytes, so each request
// writes to its own 4 KB slot.
constexpr int kBatch = 64;

// Made once and shared by every benchmark and main: the scratch folder, the file's name, the
// folder's path id and 65,536 read positions chosen ahead so that no random numbers are drawn in
// the timed loops.
struct BigFile {
    std::string folder, name = "asyncfile_bench.bin";
    short path = 0;
    std::vector<int64_t> positions;

    BigFile()
    {
        // The kernel is booted before the sysref and path calls below.
        nox_test_boot();
        char tmpl[] = "/tmp/noxasyncbench-XXXXXX";
        if (!mkdtemp(tmpl)) abort();
        folder = tmpl;
        std::string full = folder + "/" + name;
        FILE *f = fopen(full.c_str(), "wb");
        if (!f) abort();
        std::vector<char> chunk(1 << 20);
        // Fixed seed, so the file's bytes and the read positions are the same on every run; the
        // same generator goes on to draw the positions.
        std::mt19937_64 rng(7);
        // One megabyte is filled once and written 64 times, so the file repeats every megabyte.
        for (auto &c : chunk) c = (char)rng();
        for (int64_t done = 0; done < kFileSize; done += (int64_t)chunk.size()) fwrite(chunk.data(), 1, chunk.size(), f);
        fclose(f);
        t_sysref r;
        // The folder, not the file, becomes a path id: asyncfile_create takes the name and that id
        // separately.
        if (sysref_frompath(&r, folder.c_str())) abort();
        path = path_fromfsref(&r);
        // The upper bound 67,108,864 - 4,096 = 67,104,768 keeps each 4 KB read inside the file;
        // positions are not aligned to 4,096.
        std::uniform_int_distribution<int64_t> pick(0, kFileSize - kBlock);
        positions.resize(1 << 16);
        for (auto &p : positions) p = pick(rng);
    }
    // Removes the whole scratch folder when the static object is destroyed at program exit.
    ~BigFile() { sysfolders_deletetree(folder.c_str()); }
};

BigFile &big()
{
    // Built on first use by whichever benchmark runs first, or by main, before any timed loop
    // starts.
    static BigFile b;
    return b;
}

// One waiting request at a time.
void BM_AsyncWaiting(benchmark::State &state)
{
    BigFile &b = big();
    t_asyncfile *af = nullptr;
    // A nonzero result counts as failure and the benchmark is skipped.
    if (asyncfile_create(b.name.c_str(), b.path, 1, kText, &af, 0)) {
        state.SkipWithError("no file");
        return;
    }
    std::vector<char> buf(kBlock);
    size_t i = 0;
    for (auto _ : state) {
        // Each request gets fresh defaults before its fields are set.
        t_asyncfile_params p;
        asyncfile_params_default(&p);
        p.file = af;
        p.buffer = buf.data();
        p.requested = kBlock;
        p.position = b.positions[i++ % b.positions.size()];
        // With this flag each read is treated as finished before the next one starts.
        p.flags = ASYNCFILE_FLAG_WAIT;
        asyncfile_read(&p);
        benchmark::DoNotOptimize(p.done);
    }
    // One request per iteration.
    state.SetItemsProcessed((int64_t)state.iterations());
    asyncfile_close(af);
}
BENCHMARK(BM_AsyncWaiting)->UseRealTime();

// Batches queued without waiting; one waiting length request marks the end of each batch.
void BM_AsyncBatched(benchmark::State &state)
{
    BigFile &b = big();
    t_asyncfile *af = nullptr;
    if (asyncfile_create(b.name.c_str(), b.path, 1, kText, &af, 0)) {
        state.SkipWithError("no file");
        return;
    }
    // Queued requests are not waited on one by one, so no two requests in a batch share a buffer
    // slot.
    std::vector<char> buf(kBlock * kBatch);
    std::vector<t_asyncfile_params> ps(kBatch);
    size_t i = 0;
    for (auto _ : state) {
        for (int k = 0; k < kBatch; ++k) {
            t_asyncfile_params &p = ps[k];
            asyncfile_params_default(&p);
            p.file = af;
            p.buffer = buf.data() + k * kBlock;
            p.requested = kBlock;
            // The shared counter keeps drawing new positions from batch to batch.
            p.position = b.positions[i++ % b.positions.size()];
            asyncfile_read(&p);
        }
        int64_t len = 0;
        asyncfile_geteof(af, &len);
    }
    // For example, 100 iterations count as 6,400 requests.
    state.SetItemsProcessed((int64_t)state.iterations() * kBatch);
    asyncfile_close(af);
}
BENCHMARK(BM_AsyncBatched)->UseRealTime();

template <bool nocache> void BM_Direct(benchmark::State &state)
{
    BigFile &b = big();
    t_sysfile *f = nullptr;
    std::string full = b.folder + "/" + b.name;
    // The same file, opened by its full path and read on the calling thread.
    if (sysfile_openpath(full.c_str(), 1, 0, &f)) {
        state.SkipWithError("no file");
        return;
    }
    std::vector<char> buf(kBlock);
    size_t i = 0;
    for (auto _ : state) {
        sysfile_setpos_64(f, SYSFILE_FROMSTART, b.positions[i++ % b.positions.size()]);
        t_ptr_size n = kBlock;
        // nocache is a template parameter, so the branch is fixed for each of the two
        // instantiations below.
        if (nocache)
            sysfile_readnocache(f, &n, buf.data());
        else
            sysfile_read(f, &n, buf.data());
        benchmark::DoNotOptimize(n);
    }
    state.SetItemsProcessed((int64_t)state.iterations());
    sysfile_close(f);
}
// false measures sysfile_read and true measures sysfile_readnocache.
BENCHMARK_TEMPLATE(BM_Direct, false)->UseRealTime();
BENCHMARK_TEMPLATE(BM_Direct, true)->UseRealTime();

// Requests per second of a function doing `count` requests, best of a few runs.
template <class F> double rate(F f, int count)
{
    // Five timed runs; the highest rate wins, so a run slowed by outside work does not count.
    double best = 0;
    for (int run = 0; run < 5; ++run) {
        auto t0 = std::chrono::steady_clock::now();
        f();
        double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        // The s > 0 test prevents dividing by zero when the clock does not advance; for example,
        // 20,000 requests in 0.5 s give 40,000 per second.
        if (s > 0 && count / s > best) best = count / s;
    }
    return best;
}

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();

    BigFile &b = big();
    // Fewer than the 65,536 positions, so every mode reads the same distinct positions in the same
    // order on every run.
    constexpr int kCount = 20000;
    std::vector<char> buf(kBlock * kBatch);
    t_asyncfile *af = nullptr;
    t_sysfile *f = nullptr;
    std::string full = b.folder + "/" + b.name;
    // If either opening fails, the program returns 1 and prints nothing.
    if (asyncfile_create(b.name.c_str(), b.path, 1, kText, &af, 0) || sysfile_openpath(full.c_str(), 1, 0, &f))
        return 1;
    double direct = rate(
        [&] {
            for (int i = 0; i < kCount; ++i) {
                sysfile_setpos_64(f, SYSFILE_FROMSTART, b.positions[i % b.positions.size()]);
                t_ptr_size n = kBlock;
                sysfile_read(f, &n, buf.data());
            }
        },
        kCount);
    double waiting = rate(
        [&] {
            for (int i = 0; i < kCount; ++i) {
                t_asyncfile_params p;
                asyncfile_params_default(&p);
                p.file = af;
                p.buffer = buf.data();
                p.requested = kBlock;
                p.position = b.positions[i % b.positions.size()];
                p.flags = ASYNCFILE_FLAG_WAIT;
                asyncfile_read(&p);
            }
        },
        kCount);
    std::vector<t_asyncfile_params> ps(kBatch);
    double batched = rate(
        [&] {
            for (int i = 0; i < kCount; i += kBatch) {
                for (int k = 0; k < kBatch; ++k) {
                    asyncfile_params_default(&ps[k]);
                    ps[k].file = af;
                    ps[k].buffer = buf.data() + k * kBlock;
                    ps[k].requested = kBlock;
                    // (i + k) walks the same positions as the direct and waiting loops.
                    ps[k].position = b.positions[(i + k) % b.positions.size()];
                    asyncfile_read(&ps[k]);
                }
                int64_t len = 0;
                asyncfile_geteof(af, &len);
            }
        },
        kCount);
    printf("4 KB random reads of a 64 MB file, requests per second:\n");
    printf("  direct sysfile_read          %12.0f\n", direct);
    // A ratio above 1 means the asynchronous mode does more requests per second than direct reads.
    printf("  asynchronous, each waited    %12.0f  (ratio to direct %.3f)\n", waiting, waiting / direct);
    printf("  asynchronous, batches of %d  %12.0f  (ratio to direct %.3f)\n", kBatch, batched, batched / direct);
    asyncfile_close(af);
    sysfile_close(f);
    return 0;
}
