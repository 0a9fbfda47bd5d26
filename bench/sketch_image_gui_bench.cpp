// The image object's chroma key and blended rectangle copy on a 1024 x 1024 picture, sent as
// messages, against plain loops doing the same integer arithmetic over a bare buffer of the same
// size. Items processed are pixels, so the report gives pixels per second; the ratio is message
// time / plain loop time.
#include <cstdlib>
#include <vector>

#include "bench/bench_support.h"
#include "bitwrap/bitwrap.h"
#include "core/kernel/atom.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "jpatcherlib/graphics/sketch/sketch_image.h"
#include "tests/support/test_kernel.h"

namespace {

// Side length of the square test picture in pixels.
constexpr int kSide = 1024;
// Cast to long before multiplying; the 1,048,576 pixels here are the items each iteration counts.
constexpr long kPixels = (long)kSide * kSide;

// Writes a repeatable byte pattern, truncated to 8 bits: for i = 4096 and seed 1, 28672 + 13 + 1 =
// 28686, which stores 14.
void fill(unsigned char *p, size_t n, unsigned seed)
{
    for (size_t i = 0; i < n; ++i)
        p[i] = (unsigned char)(i * 7 + seed * 13 + (i >> 12));
}

// The kernel and the image classes are started only on the first call; every call makes a new
// kSide x kSide object, and the caller frees it.
t_sketch_image *picture(unsigned seed)
{
    static bool booted = false;
    if (!booted) {
        nox_test_boot();
        bitwrap_init();
        sketch_image_init();
        booted = true;
    }
    t_atom av[2];
    atom_setlong(av, kSide);
    atom_setlong(av + 1, kSide);
    auto *x = static_cast<t_sketch_image *>(object_new_typed(gensym("nobox"), gensym("sketch_image"), 2, av));
    // Each row is found through rowstride and given seed + y, so rows differ, and only the first
    // 4,096 pixel bytes of each row are written.
    for (int y = 0; y < kSide; ++y)
        fill(x->image->data + (size_t)y * x->image->rowstride, (size_t)kSide * 4, seed + y);
    return x;
}

void BM_SketchImage_AlphaChroma(benchmark::State &state)
{
    t_sketch_image *x = picture(1);
    t_atom av[7];
    // The same seven float arguments go to every call, so each iteration keys the same filled
    // picture.
    const double v[7] = {0, 1, 0, 0.1, 0.1, 0, 1};
    for (int i = 0; i < 7; i++)
        atom_setfloat(av + i, v[i]);
    for (auto _ : state) {
        // gensym runs inside the timed loop, so the symbol lookup counts as part of the message
        // cost.
        object_method_typed(x, gensym("alphachroma"), 7, av, nullptr);
        benchmark::DoNotOptimize(x->image->data);
    }
    state.SetItemsProcessed(state.iterations() * kPixels);
    object_free(x);
}
BENCHMARK(BM_SketchImage_AlphaChroma)->Unit(benchmark::kMicrosecond);

void BM_Plain_AlphaChroma(benchmark::State &state)
{
    std::vector<unsigned char> buf((size_t)kPixels * 4);
    fill(buf.data(), buf.size(), 1);
    // Read through volatiles, as the message reads them from its arguments: a constant divisor
    // would let the compiler replace the division, which the message cannot.
    volatile long vT = 25, vF = 25, vmax = 255;
    // amax comes from a volatile so that the scale is not known at compile time either.
    const long kr = 0, kg = 255, kb = 0, amin = 0, amax = vmax;
    const long T = vT, F = vF;
    for (auto _ : state) {
        unsigned char *p = buf.data();
        for (long i = 0; i < kPixels; ++i, p += 4) {
            // Sum of absolute channel differences from the key, reading bytes 2, 1 and 0; it
            // ranges from 0 to 765.
            const long d = std::labs(p[2] - kr) + std::labs(p[1] - kg) + std::labs(p[0] - kb);
            // Alpha ramps between T and T + F; d = 30 gives (5 * 256 / 25) = 51, then 51 * 255 /
            // 256 = 50.
            p[3] = (unsigned char)(d <= T ? amin : d >= T + F ? amax : amin + ((((d - T) * 256) / F) * (amax - amin)) / 256);
        }
        benchmark::DoNotOptimize(buf.data());
    }
    state.SetItemsProcessed(state.iterations() * kPixels);
}
BENCHMARK(BM_Plain_AlphaChroma)->Unit(benchmark::kMicrosecond);

void BM_SketchImage_BlendPixels(benchmark::State &state)
{
    t_sketch_image *src = picture(2), *dst = picture(3);
    t_atom av[2];
    atom_setobj(av, src);
    atom_setfloat(av + 1, 0.75);
    for (auto _ : state) {
        object_method_typed(dst, gensym("blendpixels"), 2, av, nullptr);
        benchmark::DoNotOptimize(dst->image->data);
    }
    state.SetItemsProcessed(state.iterations() * kPixels);
    object_free(src);
    object_free(dst);
}
BENCHMARK(BM_SketchImage_BlendPixels)->Unit(benchmark::kMicrosecond);

void BM_Plain_Blend(benchmark::State &state)
{
    std::vector<unsigned char> s((size_t)kPixels * 4), d(s.size());
    fill(s.data(), s.size(), 2);
    fill(d.data(), d.size(), 3);
    // 0.75 of 256, that is 192.
    const int factor = (int)(0.75 * 256.0);
    for (auto _ : state) {
        const unsigned char *a = s.data();
        unsigned char *b = d.data();
        for (long i = 0; i < kPixels; ++i, a += 4, b += 4) {
            // Source alpha scaled by the factor: for alpha 200, 200 * 192 >> 8 = 150.
            const int o = (a[3] * factor) >> 8;
            const int q = o == 255 ? 256 : o;
            // Mixes the colour bytes only, leaving destination alpha untouched; with q = 150 each
            // byte becomes (150 * source + 106 * destination) >> 8.
            for (int k = 0; k < 3; ++k)
                b[k] = (unsigned char)((q * a[k] + (256 - q) * b[k]) >> 8);
        }
        benchmark::DoNotOptimize(d.data());
    }
    state.SetItemsProcessed(state.iterations() * kPixels);
}
BENCHMARK(BM_Plain_Blend)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    // Each entry puts a message benchmark beside the plain loop that does its arithmetic, and the
    // ratio of their times is printed.
    const nox_bench::RatioPair pairs[] = {
        {"alphachroma 1024x1024", "BM_SketchImage_AlphaChroma", "BM_Plain_AlphaChroma", "alphachroma"},
        {"blendpixels 1024x1024", "BM_SketchImage_BlendPixels", "BM_Plain_Blend", "blendpixels"},
    };
    return nox_bench::run_and_print_ratios(argc, argv, pairs, 2, {"message us", "plain us", 28, 12, 1, 2});
}
