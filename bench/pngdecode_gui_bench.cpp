// Decoding a 4096 x 4096 PNG through the project's image-file layer (jgraphics_decode_imagedata:
// libpng's reader into a toolkit image, alpha premultiplied) against libpng's plain reader
// handing over the same 8-bit blue-green-red(-alpha) rows into a buffer of its own (ratio =
// project time / libpng time). Three files: 8-bit colour, 8-bit colour with alpha, 16-bit colour.
// Decoding is single-threaded work: each iteration is timed by the thread's CPU clock, so the
// ratio holds on a machine shared with other builds; the median of three repetitions, run
// interleaved at random, is compared.
#include <juce_gui_basics/juce_gui_basics.h>

#include <png.h>

#include <cstdint>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "jpatcherlib/graphics/jgraphics_internal.h"
#include "tests/support/png_fixture.h"

namespace
{

constexpr int kSide = 4096;

// A picture that compresses as photographs and screenshots do, not to nothing: gradients with a
// little noise in every sample.
std::string makeFile(int type, int depth)
{
    nox_test::PngFixture f;
    f.width = f.height = kSide;
    f.colourType = type;
    f.depth = depth;
    const int channels = f.channels();
    const uint32_t top = (1u << depth) - 1;
    f.samples.resize((size_t)kSide * kSide * (size_t)channels);
    uint32_t seed = 1;
    size_t i = 0;
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x)
            for (int c = 0; c < channels; ++c) {
                seed = seed * 1664525u + 1013904223u;
                const uint32_t ramp =
                    (uint32_t)(c == 3 ? 255 - (x + y) / 64 : (x * (c + 1) + y * (3 - c)) / 32) & 255;
                f.samples[i++] =
                    (uint16_t)(((ramp << 8 | ramp) >> (16 - depth)) ^ ((seed >> 24) & (top >> 5)));
            }
    return nox_test::pngFixtureBytes(f);
}

const std::string &file(int which)
{
    static const std::string files[3] = {makeFile(PNG_COLOR_TYPE_RGB, 8),
                                         makeFile(PNG_COLOR_TYPE_RGB_ALPHA, 8),
                                         makeFile(PNG_COLOR_TYPE_RGB, 16)};
    return files[which];
}

double threadSeconds()
{
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

// The three files, each timed by the iterations' own clock, three repetitions, medians reported.
void decodeRuns(benchmark::internal::Benchmark *b)
{
    b->Arg(0)->Arg(1)->Arg(2)->UseManualTime()->Repetitions(3)->ReportAggregatesOnly(true);
    b->Unit(benchmark::kMillisecond);
}

struct Source {
    const std::string *bytes;
    size_t at;
};

// libpng's standard reader over memory: the same transformations as the project's path, rows
// into one plain buffer.
bool plainDecode(const std::string &bytes, std::unique_ptr<unsigned char[]> &pixels)
{
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    Source src{&bytes, 0};
    std::vector<png_bytep> rows(kSide);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_set_read_fn(png, &src, [](png_structp p, png_bytep out, png_size_t n) {
        auto *s = static_cast<Source *>(png_get_io_ptr(p));
        if (n > s->bytes->size() - s->at) png_error(p, "cut");
        std::memcpy(out, s->bytes->data() + s->at, n);
        s->at += n;
    });
    png_read_info(png, info);
    png_set_strip_16(png);
    png_set_bgr(png);
    png_read_update_info(png, info);
    const size_t stride = png_get_rowbytes(png, info);
    pixels.reset(new unsigned char[stride * kSide]);
    for (int y = 0; y < kSide; ++y)
        rows[(size_t)y] = pixels.get() + stride * (size_t)y;
    png_read_image(png, rows.data());
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

void BM_Project_DecodePng(benchmark::State &state)
{
    const std::string &bytes = file((int)state.range(0));
    for (auto _ : state) {
        const double start = threadSeconds();
        juce::Image image = jgraphics_decode_imagedata(bytes.data(), bytes.size());
        if (image.getWidth() != kSide) state.SkipWithError("not decoded");
        benchmark::DoNotOptimize(image);
        image = {};
        state.SetIterationTime(threadSeconds() - start);
    }
}
BENCHMARK(BM_Project_DecodePng)->Apply(decodeRuns);

void BM_Libpng_DecodePng(benchmark::State &state)
{
    const std::string &bytes = file((int)state.range(0));
    for (auto _ : state) {
        const double start = threadSeconds();
        std::unique_ptr<unsigned char[]> pixels;
        if (!plainDecode(bytes, pixels)) state.SkipWithError("not decoded");
        benchmark::DoNotOptimize(pixels.get());
        pixels.reset();
        state.SetIterationTime(threadSeconds() - start);
    }
}
BENCHMARK(BM_Libpng_DecodePng)->Apply(decodeRuns);

} // namespace

int main(int argc, char **argv)
{
    // Repetitions of the two paths interleaved at random, so that a change in the machine's load
    // falls on both; flags given on the command line come after and win.
    std::vector<char *> args(argv, argv + argc);
    static char interleave[] = "--benchmark_enable_random_interleaving=true";
    args.insert(args.begin() + 1, interleave);
    argc = (int)args.size();
    argv = args.data();
    juce::ScopedJuceInitialiser_GUI gui;
    const nox_bench::RatioPair pairs[] = {
        {"4096x4096 PNG, 8-bit colour", "BM_Project_DecodePng/0/repeats:3/manual_time_median",
         "BM_Libpng_DecodePng/0/repeats:3/manual_time_median", "png_decode_rgb8"},
        {"4096x4096 PNG, 8-bit colour and alpha", "BM_Project_DecodePng/1/repeats:3/manual_time_median",
         "BM_Libpng_DecodePng/1/repeats:3/manual_time_median", "png_decode_rgba8"},
        {"4096x4096 PNG, 16-bit colour", "BM_Project_DecodePng/2/repeats:3/manual_time_median",
         "BM_Libpng_DecodePng/2/repeats:3/manual_time_median", "png_decode_rgb16"},
    };
    return nox_bench::run_and_print_ratios(argc, argv, pairs, sizeof pairs / sizeof pairs[0],
                                           {"project ns", "libpng ns", 40, 12, 0, 3});
}
