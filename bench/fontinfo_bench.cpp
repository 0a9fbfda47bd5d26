// Legacy text conversion: fontinfo_convert of 10 MB of Mac Roman text (every byte value, so
// about half the text becomes two-byte UTF-8), against one bare iconv call on the same bytes
// into a buffer made beforehand. The ratio shows what the loose conversion, the output block
// and its shrinking cost on top of iconv itself.
#include <iconv.h>

#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/bench_support.h"
#include "core/graphics/fontinfo.h"
#include "core/kernel/sysmem.h"
#include "core/shell/startup.h"

namespace {

constexpr size_t kBytes = 10 * 1000 * 1000;

const std::string &text()
{
    static const std::string t = [] {
        std::string s(kBytes, ' ');
        for (size_t i = 0; i < kBytes; i++)
            s[i] = static_cast<char>(32 + (i * 7) % 224); // printable ASCII and the upper half
        return s;
    }();
    return t;
}

void BM_FontinfoConvert(benchmark::State &state)
{
    const std::string &t = text();
    for (auto _ : state) {
        char *out = nullptr;
        long st = fontinfo_convert(nullptr, t.data(), static_cast<long>(t.size()), 0, &out);
        if (st != 0)
            state.SkipWithError("conversion failed");
        benchmark::DoNotOptimize(out);
        sysmem_freeptr(out);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBytes));
}
BENCHMARK(BM_FontinfoConvert)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BareIconv(benchmark::State &state)
{
    const std::string &t = text();
    std::vector<char> buf(kBytes * 4);
    iconv_t cd = iconv_open("UTF-8", "MACINTOSH");
    for (auto _ : state) {
        char *in = const_cast<char *>(t.data());
        size_t inleft = t.size();
        char *op = buf.data();
        size_t outleft = buf.size();
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        if (iconv(cd, &in, &inleft, &op, &outleft) == (size_t)-1)
            state.SkipWithError("iconv failed");
        benchmark::DoNotOptimize(op);
    }
    iconv_close(cd);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBytes));
}
BENCHMARK(BM_BareIconv)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same bare call, into a block made for each conversion as fontinfo_convert makes its own:
// shows how much of the difference is fresh memory rather than the conversion.
void BM_BareIconvFreshBlock(benchmark::State &state)
{
    const std::string &t = text();
    iconv_t cd = iconv_open("UTF-8", "MACINTOSH");
    for (auto _ : state) {
        char *buf = static_cast<char *>(sysmem_newptr(static_cast<t_ptr_size>(kBytes * 4 + 4)));
        char *in = const_cast<char *>(t.data());
        size_t inleft = t.size();
        char *op = buf;
        size_t outleft = kBytes * 4;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        if (iconv(cd, &in, &inleft, &op, &outleft) == (size_t)-1)
            state.SkipWithError("iconv failed");
        benchmark::DoNotOptimize(op);
        sysmem_freeptr(buf);
    }
    iconv_close(cd);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBytes));
}
BENCHMARK(BM_BareIconvFreshBlock)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    nox_startup_headless();
    text();
    const nox_bench::RatioPair pairs[] = {
        {"10 MB Mac Roman: fontinfo_convert / iconv", "BM_FontinfoConvert/real_time", "BM_BareIconv/real_time",
         "fontinfo_convert_vs_iconv"},
        {"10 MB Mac Roman: iconv, fresh block / iconv", "BM_BareIconvFreshBlock/real_time", "BM_BareIconv/real_time",
         "fresh_block_vs_iconv"},
    };
    return nox_bench::run_and_print_ratios(argc, argv, pairs, 2, {"measured ns", "iconv ns", 44, 12, 0, 2});
}
