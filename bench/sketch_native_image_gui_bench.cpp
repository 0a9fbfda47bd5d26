// The native image's rectangle copy of a whole 1024 x 1024 image for every flag set, against
// memcpy of the same 1024 rows of 4,096 bytes. The half-size source (1) reads all 1024 x 1024
// pixels and writes 512 x 512; the double-size destination (2) reads 512 x 512 and writes all of
// it; blend (4) and opaque source (8) combine with either. The ratio is copy time / memcpy time.
#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "jpatcherlib/graphics/sketch/sketch_native_image.h"

namespace {

constexpr int kSide = 1024;
const long kFlagSets[] = {0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14};

t_sketch_native_image *filled(unsigned char seed)
{
    t_sketch_native_image *x = sketch_native_image_new(kSide, kSide);
    for (int y = 0; y < kSide; ++y)
        for (int i = 0; i < kSide * 4; ++i)
            x->data[(size_t)y * (size_t)x->rowstride + (size_t)i] = (unsigned char)(i * 7 + y * 3 + seed);
    return x;
}

void BM_NativeImage_CopyPixels(benchmark::State &state)
{
    t_sketch_native_image *src = filled(1), *dst = filled(2);
    const long flags = state.range(0);
    for (auto _ : state) {
        sketch_native_image_copypixels(dst, src, flags, 0, 0, 0, 0.75, 0, 0, 0);
        benchmark::DoNotOptimize(dst->data);
    }
    sketch_native_image_free(src);
    sketch_native_image_free(dst);
}
BENCHMARK(BM_NativeImage_CopyPixels)->Arg(0)->Arg(1)->Arg(2)->Arg(4)->Arg(5)->Arg(6)->Arg(8)->Arg(9)->Arg(10)
    ->Arg(12)->Arg(13)->Arg(14)->Unit(benchmark::kMicrosecond);

void BM_Memcpy_Rows(benchmark::State &state)
{
    std::vector<unsigned char> a((size_t)kSide * kSide * 4, 1), b(a.size(), 2);
    for (auto _ : state) {
        for (int y = 0; y < kSide; ++y)
            std::memcpy(b.data() + (size_t)y * kSide * 4, a.data() + (size_t)y * kSide * 4, (size_t)kSide * 4);
        benchmark::DoNotOptimize(b.data());
    }
}
BENCHMARK(BM_Memcpy_Rows)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    // Microsecond runs: the reporter keeps them in microseconds, so both sides of each ratio agree.
    static std::vector<std::string> names, whats, summaries;
    for (long f : kFlagSets) {
        names.push_back("BM_NativeImage_CopyPixels/" + std::to_string(f));
        whats.push_back("copypixels 1024x1024, flags " + std::to_string(f));
        summaries.push_back("copypixels_flags_" + std::to_string(f));
    }
    std::vector<nox_bench::RatioPair> pairs;
    for (size_t i = 0; i < names.size(); ++i)
        pairs.push_back({whats[i].c_str(), names[i].c_str(), "BM_Memcpy_Rows", summaries[i].c_str()});
    return nox_bench::run_and_print_ratios(argc, argv, pairs.data(), pairs.size(),
                                           {"copy us", "memcpy us", 36, 12, 1, 2});
}
