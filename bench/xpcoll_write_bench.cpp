// Writing a collective of 1,000 files of 200 KB each (200 MB): xpcoll_beginwrite, xpcoll_addfile for
// every file, xpcoll_endwrite; against copying the same files one by one into new files with
// sysfile_spoolcopy, in the same run. Both write new files (the outputs of the last iteration are
// removed outside the timing). Times are per 200 MB; the ratio is printed at the end (target 1.3).
#include <benchmark/benchmark.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "core/files/fileops.h"
#include "core/files/path.h"
#include "core/files/sysfile.h"
#include "core/files/xpcoll.h"
#include "core/files/xpcoll_internal.h"
#include "system/sysfolders.h"
#include "tests/support/test_kernel.h"

namespace
{

constexpr int k_files = 1000;
// 1,000 files of 200,000 bytes make 200,000,000 bytes per iteration.
constexpr size_t k_size = 200 * 1000;

struct Fixture {
    std::string folder;
    short src = 0, out = 0;
    std::vector<std::string> names;
};

short folder_id(const std::string &p)
{
    t_sysref r;
    // Answers 0 when the path cannot be made into a reference.
    if (sysref_frompath(&r, p.c_str())) return 0;
    return path_fromfsref(&r);
}

Fixture &fixture()
{
    static Fixture f;
    // The first call builds the source files; every later call returns the same fixture as it
    // stands.
    static bool made = false;
    if (made) return f;
    made = true;
    nox_test_boot();
    char tmpl[] = "/tmp/noxxpcwbench-XXXXXX";
    if (!mkdtemp(tmpl)) abort();
    f.folder = tmpl;
    std::string src = f.folder + "/src", out = f.folder + "/out";
    mkdir(src.c_str(), 0755);
    mkdir(out.c_str(), 0755);
    f.src = folder_id(src);
    f.out = folder_id(out);
    std::string data(k_size, '\0');
    unsigned seed = 1;
    for (char &c : data) {
        // A linear congruential sequence seeded with 1. The first state is 1103527590, and shifted
        // right by 16 it gives 16838, which is stored as the byte 198.
        seed = seed * 1103515245u + 12345u;
        c = (char)(seed >> 16);
    }
    for (int i = 0; i < k_files; ++i) {
        char name[32];
        snprintf(name, sizeof name, "file%04d.bin", i);
        f.names.push_back(name);
        FILE *fp = fopen((src + "/" + name).c_str(), "wb");
        if (!fp) abort();
        // Each file's first byte is set to its number, kept modulo 256 by the char, so
        // neighbouring files differ in content.
        data[0] = (char)i;
        fwrite(data.data(), 1, data.size(), fp);
        fclose(fp);
    }
    return f;
}

void clear_out(Fixture &f)
{
    std::string out = f.folder + "/out";
    // Removes the previous iteration's outputs and recreates the empty folder, so each iteration
    // writes new files.
    sysfolders_deletetree(out.c_str());
    mkdir(out.c_str(), 0755);
}

void BM_WriteCollective(benchmark::State &state)
{
    Fixture &f = fixture();
    for (auto _ : state) {
        // The clearing is kept out of the measured time.
        state.PauseTiming();
        clear_out(f);
        state.ResumeTiming();
        t_xpcoll *x = nullptr;
        // A nonzero answer is a failure. SkipWithError followed by return ends the benchmark
        // without running further iterations.
        if (xpcoll_beginwrite("all.kzc", f.out, &x)) {
            state.SkipWithError("begin failed");
            return;
        }
        for (const std::string &n : f.names)
            if (xpcoll_addfile(x, n.c_str(), n.c_str(), f.src, NOX_FOURCC('T', 'E', 'X', 'T'), 0, 0)) {
                state.SkipWithError("add failed");
                return;
            }
        if (xpcoll_endwrite(x)) {
            state.SkipWithError("end failed");
            return;
        }
        // Called only after endwrite has succeeded.
        xpcoll_free_internal(x);
    }
    state.SetBytesProcessed((int64_t)state.iterations() * k_files * (int64_t)k_size);
}

void BM_SpoolCopy(benchmark::State &state)
{
    Fixture &f = fixture();
    for (auto _ : state) {
        state.PauseTiming();
        clear_out(f);
        state.ResumeTiming();
        for (const std::string &n : f.names) {
            t_sysfile *in = nullptr, *to = nullptr;
            // Each file is opened for reading in src and created afresh in out. If either step
            // fails, the benchmark is skipped.
            if (path_opensysfile(n.c_str(), f.src, &in, 1) ||
                path_createsysfile(n.c_str(), f.out, NOX_FOURCC('T', 'E', 'X', 'T'), &to)) {
                state.SkipWithError("open failed");
                return;
            }
            // Copies the whole 200,000 bytes of the file.
            sysfile_spoolcopy(in, to, (long)k_size);
            sysfile_close(in);
            sysfile_close(to);
        }
    }
    state.SetBytesProcessed((int64_t)state.iterations() * k_files * (int64_t)k_size);
}

// A fixed count of 5 iterations appends "/iterations:5" to the run names, and the ratio table in
// main looks the runs up by those names.
BENCHMARK(BM_WriteCollective)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_SpoolCopy)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char **argv)
{
    static const nox_bench::RatioPair pairs[] = {
        {"collective write / spoolcopy", "BM_WriteCollective/iterations:5", "BM_SpoolCopy/iterations:5",
         "collective_write"},
    };
    static const nox_bench::RatioTable table = {"coll ns", "copy ns", 32, 12, 0, 2};
    int r = nox_bench::run_and_print_ratios(argc, argv, pairs, 1, table);
    // The whole temporary tree is deleted after all runs, whatever their outcome.
    sysfolders_deletetree(fixture().folder.c_str());
    return r;
}
