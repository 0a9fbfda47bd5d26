// Compressed patcher text of the 5 MB generated patcher (bench_support.h): compressing and
// decompressing in MB/s of JSON, against zlib's own compress2/uncompress at level 9 on the same
// bytes. The ratio of the times is what the printable text form (6-bit text, 60-character lines,
// markers) and the checked, bounded inflating cost on top of zlib. Thread CPU time, best of a few
// runs taken in turns. The last lines are the machine-readable summary.
#include <benchmark/benchmark.h>

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "bench/bench_support.h"
#include "core/formats/compression.h"
#include "core/formats/jsonreader.h"
#include "core/formats/jsonwriter.h"
#include "core/kernel/sysmem.h"
#include "core/shell/post.h"

namespace {

using nox_bench::boot;
using nox_bench::patcher_text;
using nox_bench::thread_cpu_seconds;



// Measures the calling thread's CPU time rather than wall time, so time the thread spends
// descheduled is not counted.
template <class F> double timed(F f)
{
    double t0 = thread_cpu_seconds();
    f();
    return thread_cpu_seconds() - t0;
}

// Compresses the patcher text once, for the decompression runs. Building the string from *h copies
// up to the first zero byte.
std::string compressed_text()
{
    const std::string &t = patcher_text();
    t_handle h = sysmem_newhandle(0);
    compression_compressjson(t.data(), (t_atom_long)t.size(), h);
    std::string s(*h);
    sysmem_freehandle(h);
    return s;
}

void BM_Compress(benchmark::State &state)
{
    const std::string &t = patcher_text();
    for (auto _ : state) {
        t_handle h = sysmem_newhandle(0);
        compression_compressjson(t.data(), (t_atom_long)t.size(), h);
        sysmem_freehandle(h);
    }
    // Both directions are charged with the uncompressed JSON size, so MB/s always means megabytes
    // of JSON.
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)t.size());
}
BENCHMARK(BM_Compress)->Unit(benchmark::kMillisecond);

void BM_Decompress(benchmark::State &state)
{
    const std::string &t = patcher_text();
    std::string c = compressed_text();
    for (auto _ : state) {
        t_handle h = sysmem_newhandle(0);
        compression_decompressjson(c.data(), (t_atom_long)c.size(), h);
        sysmem_freehandle(h);
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)t.size());
}
BENCHMARK(BM_Decompress)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    // The registered benchmarks run first; the hand-timed comparison with zlib follows.
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    const std::string &t = patcher_text();
    const double mb = (double)t.size() / 1e6;
    std::string text = compressed_text();
    // compressBound gives the largest size compress2 can need; the buffer is then cut down to the
    // length compress2 actually wrote.
    std::string z(compressBound((uLong)t.size()), '\0');
    uLongf zn = (uLongf)z.size();
    compress2(reinterpret_cast<Bytef *>(&z[0]), &zn, reinterpret_cast<const Bytef *>(t.data()), (uLong)t.size(), 9);
    z.resize(zn);
    // The output buffer for uncompress is allocated once, outside the timed part.
    std::string plain(t.size(), '\0');

    constexpr int kRuns = 5;
    // Each minimum starts far above any real time, so the first run always replaces it.
    double comp = 1e30, decomp = 1e30, zcomp = 1e30, zdecomp = 1e30;
    bool same = true;
    // The four measurements take turns inside each run, so a slow stretch of the machine falls on
    // all four alike, and each keeps its best of five.
    for (int i = 0; i < kRuns; i++) {
        comp = std::min(comp, timed([&] {
            t_handle h = sysmem_newhandle(0);
            compression_compressjson(t.data(), (t_atom_long)t.size(), h);
            sysmem_freehandle(h);
        }));
        zcomp = std::min(zcomp, timed([&] {
            std::string out(compressBound((uLong)t.size()), '\0');
            uLongf n = (uLongf)out.size();
            compress2(reinterpret_cast<Bytef *>(&out[0]), &n, reinterpret_cast<const Bytef *>(t.data()),
                      (uLong)t.size(), 9);
        }));
        decomp = std::min(decomp, timed([&] {
            t_handle h = sysmem_newhandle(0);
            compression_decompressjson(text.data(), (t_atom_long)text.size(), h);
            // A correct round trip gives a handle one byte longer than the JSON, whose first
            // t.size() bytes equal the JSON; a single mismatching run leaves same false.
            same = same && sysmem_handlesize(h) == (t_ptr_size)t.size() + 1 && memcmp(*h, t.data(), t.size()) == 0;
            sysmem_freehandle(h);
        }));
        zdecomp = std::min(zdecomp, timed([&] {
            uLongf n = (uLongf)plain.size();
            uncompress(reinterpret_cast<Bytef *>(&plain[0]), &n, reinterpret_cast<const Bytef *>(z.data()),
                       (uLong)z.size());
        }));
    }
    // MB/s is megabytes of JSON divided by the best time: 5 MB in 0.25 s prints 20.0.
    std::printf("\nfile: %.2f MB of JSON; zlib stream %.2f MB; compressed text %.2f MB\n", mb,
                (double)z.size() / 1e6, (double)text.size() / 1e6);
    std::printf("best of %d, thread CPU time: compress %.1f MB/s (zlib %.1f), decompress %.1f MB/s (zlib %.1f)\n",
                kRuns, mb / comp, mb / zcomp, mb / decomp, mb / zdecomp);
    std::printf("round trip: %s\n", same ? "same bytes" : "DIFFERENT");
    std::printf("summary: compress_mb_s=%.1f\n", mb / comp);
    std::printf("summary: decompress_mb_s=%.1f\n", mb / decomp);
    // The ratios divide our time by zlib's: 0.20 s against 0.10 s prints 2.00.
    std::printf("summary: compress_vs_zlib=%.2f\n", comp / zcomp);
    std::printf("summary: decompress_vs_zlib=%.2f\n", decomp / zdecomp);
    // The benchmark library is shut down only after all the summary lines are printed.
    benchmark::Shutdown();
    return 0;
}
