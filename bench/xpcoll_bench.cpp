// Collectives of 10,000 entries (names "Entry00000.txt" .. , 256 bytes of data each), in one run:
//   the directory read (every field checked, the entry records kept) against a plain walk of the
//   same bytes that only visits each chunk's tag and size;
//   10,000 xpcoll_getnamedentry calls with mixed-case names against the same look-ups in a
//   std::unordered_map of the lowered names (first entry of a name kept, as the collective does);
//   reading every entry of a collective file (xpcoll_openentry, read, close: the source file is
//   opened again for each entry) against opening the same file, moving to the entry and reading it
//   with plain sysfile calls.
// Times are per 10,000 operations; the ratios are printed at the end.
#include <benchmark/benchmark.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <unordered_map>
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

constexpr int k_entries = 10000;
constexpr size_t k_size = 256;

struct Fixture {
    std::string bytes;
    std::vector<std::string> names; // as asked: upper case
    std::string folder;
    short path = 0;
    t_xpcoll *file = nullptr;
};

uint32_t be32(const uint8_t *p)
{
    return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3];
}

Fixture &fixture()
{
    static Fixture f;
    static bool made = false;
    if (made) return f;
    made = true;
    nox_test_boot();
    std::vector<nox_xpcoll::Fields> entries;
    std::vector<std::string> data;
    for (int i = 0; i < k_entries; ++i) {
        char name[32];
        snprintf(name, sizeof name, "Entry%05d.txt", i);
        nox_xpcoll::Fields e;
        e.name = name;
        e.hasname = true;
        e.type = NOX_FOURCC('T', 'E', 'X', 'T');
        entries.push_back(e);
        data.emplace_back(k_size, (char)('a' + i % 26));
        std::string asked = name;
        for (char &c : asked)
            if (c >= 'a' && c <= 'z') c = (char)(c - 'a' + 'A');
        f.names.push_back(asked);
    }
    f.bytes = nox_xpcoll::build_container(entries, data);
    char tmpl[] = "/tmp/noxxpcbench-XXXXXX";
    f.folder = mkdtemp(tmpl);
    FILE *out = fopen((f.folder + "/big.kzf").c_str(), "wb");
    fwrite(f.bytes.data(), 1, f.bytes.size(), out);
    fclose(out);
    t_sysref r;
    sysref_frompath(&r, f.folder.c_str());
    f.path = path_fromfsref(&r);
    f.file = xpcoll_open("big.kzf", f.path, NOX_FOURCC('k', 'z', '@', 'c'), 0, 0, nullptr);
    xpcoll_reference(f.file);
    return f;
}

t_sysfile *memory_file(const std::string &bytes)
{
    t_sysfile *m = nullptr;
    sysfile_openptrsize((char *)bytes.data(), bytes.size(), 0, &m);
    return m;
}

void BM_DirectoryRead(benchmark::State &state)
{
    Fixture &f = fixture();
    for (auto _ : state) {
        t_sysfile *m = memory_file(f.bytes);
        nox_xpcoll::Directory dir;
        long e = nox_xpcoll::read_directory(m, dir, false, nullptr, "big.kzf");
        benchmark::DoNotOptimize(e);
        if (dir.entries.size() != (size_t)k_entries) state.SkipWithError("wrong count");
        sysfile_close(m);
    }
}

// The plain walk: the same reads and seeks, then every chunk's tag and size visited.
void BM_PlainChunkWalk(benchmark::State &state)
{
    Fixture &f = fixture();
    for (auto _ : state) {
        t_sysfile *m = memory_file(f.bytes);
        uint8_t head[16];
        t_ptr_size n = sizeof head;
        sysfile_read(m, &n, head);
        int64_t at = (int64_t)be32(head + 12);
        sysfile_setpos_64(m, SYSFILE_FROMSTART, at);
        uint8_t chunk[8];
        n = sizeof chunk;
        sysfile_read(m, &n, chunk);
        std::vector<uint8_t> payload(be32(chunk + 4) - 8);
        n = payload.size();
        sysfile_read(m, &n, payload.data());
        size_t count = 0, fields = 0;
        for (size_t p = 0; p + 8 <= payload.size(); p += be32(&payload[p + 4])) {
            ++count;
            size_t end = p + be32(&payload[p + 4]);
            for (size_t q = p + 8; q + 8 <= end; q += be32(&payload[q + 4]))
                fields += be32(&payload[q]) != 0;
        }
        benchmark::DoNotOptimize(fields);
        if (count != (size_t)k_entries) state.SkipWithError("wrong count");
        sysfile_close(m);
    }
}

void BM_NamedEntry(benchmark::State &state)
{
    Fixture &f = fixture();
    for (auto _ : state) {
        for (const std::string &n : f.names)
            benchmark::DoNotOptimize(xpcoll_getnamedentry(f.file, n.c_str()));
    }
}

void BM_UnorderedMap(benchmark::State &state)
{
    Fixture &f = fixture();
    std::unordered_map<std::string, int> map;
    for (int i = 0; i < k_entries; ++i)
        map.emplace(nox_xpcoll::lowered(f.names[(size_t)i]), i); // the first of a name stays
    for (auto _ : state) {
        for (const std::string &n : f.names) {
            auto it = map.find(nox_xpcoll::lowered(n));
            benchmark::DoNotOptimize(it);
        }
    }
}

void BM_EntryReads(benchmark::State &state)
{
    Fixture &f = fixture();
    char buf[k_size];
    for (auto _ : state) {
        for (long i = 0; i < k_entries; ++i) {
            t_sysfile *e = nullptr;
            if (xpcoll_openentry(f.file, xpcoll_getentry(f.file, i), &e)) {
                state.SkipWithError("open failed");
                return;
            }
            t_ptr_size n = sizeof buf;
            sysfile_read(e, &n, buf);
            sysfile_close(e);
        }
    }
}

void BM_PlainReads(benchmark::State &state)
{
    Fixture &f = fixture();
    char buf[k_size];
    for (auto _ : state) {
        for (long i = 0; i < k_entries; ++i) {
            t_sysfile *e = nullptr;
            if (path_opensysfile("big.kzf", f.path, &e, 1)) {
                state.SkipWithError("open failed");
                return;
            }
            sysfile_setpos_64(e, SYSFILE_FROMSTART, (int64_t)xpcentry_getoffset(xpcoll_getentry(f.file, i)));
            t_ptr_size n = sizeof buf;
            sysfile_read(e, &n, buf);
            sysfile_close(e);
        }
    }
}

BENCHMARK(BM_DirectoryRead)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainChunkWalk)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_NamedEntry)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_UnorderedMap)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EntryReads)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainReads)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    static const nox_bench::RatioPair pairs[] = {
        {"directory read / chunk walk", "BM_DirectoryRead", "BM_PlainChunkWalk", "directory_read"},
        {"getnamedentry / unordered_map", "BM_NamedEntry", "BM_UnorderedMap", "named_entry"},
        {"entry reads / sysfile_read", "BM_EntryReads", "BM_PlainReads", "entry_read"},
    };
    static const nox_bench::RatioTable table = {"coll ns", "plain ns", 32, 14, 0, 2};
    int r = nox_bench::run_and_print_ratios(argc, argv, pairs, 3, table);
    sysfolders_deletetree(fixture().folder.c_str());
    return r;
}
