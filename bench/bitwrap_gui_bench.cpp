// The resampler against the toolkit's own rescale at its high resampling quality, on the same
// 1920 x 1080 picture: down to 960 x 540 and up to 3840 x 2160, with the Mitchell and Lanczos3
// kernels. The ratio (resampler time / toolkit time) is printed for each kernel and direction.
#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

#include "bench/bench_support.h"
#include "bitwrap/bitwrap.h"

namespace {

// Both benchmarks scale from this size: the down targets halve each side to 960 x 540 and the up
// targets double it to 3840 x 2160.
constexpr int kW = 1920, kH = 1080;

// A picture with detail at every scale: gradients, a grid of lines and a ring pattern.
const juce::Image &picture()
{
    // The picture is built once, on the first call, and shared by every benchmark; that first call
    // comes before the timing loop, so building it is never timed.
    static const juce::Image image = [] {
        juce::Image img(juce::Image::ARGB, kW, kH, false);
        juce::Image::BitmapData bits(img, juce::Image::BitmapData::writeOnly);
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                unsigned char *p = bits.getPixelPointer(x, y);
                // Squared distance from the centre, divided by 97, so each low-byte cycle makes a
                // ring. For example, the corner (0, 0) gives (960² + 540²) / 97 = 12507, and 12507
                // & 255 = 219.
                const int ring = ((x - kW / 2) * (x - kW / 2) + (y - kH / 2) * (y - kH / 2)) / 97;
                p[0] = (unsigned char)(x * 255 / kW);
                p[1] = (unsigned char)(y * 255 / kH);
                // Every 16th row and column is a full-value line; the other pixels take the ring
                // value.
                p[2] = (unsigned char)((x % 16 == 0 || y % 16 == 0) ? 255 : ring & 255);
                p[3] = 255;
            }
        return img;
    }();
    return image;
}

void resample(benchmark::State &state, t_bitwrap_kernel kernel, int dw, int dh)
{
    bitwrap_init();
    const juce::Image &src = picture();
    // The source is read with its own line stride, which may be wider than kW * 4.
    const juce::Image::BitmapData in(src, juce::Image::BitmapData::readOnly);
    // The output is tightly packed with a stride of dw * 4. The up size needs 3840 * 2160 * 4 =
    // 33,177,600 bytes.
    std::vector<unsigned char> out((size_t)dw * (size_t)dh * 4);
    t_bitwrap s{}, d{};
    bitwrap_set(&s, in.data, kW, kH, in.lineStride, 4, 8);
    bitwrap_set(&d, out.data(), dw, dh, dw * 4, 4, 8);
    for (auto _ : state) {
        // A nonzero return marks the run as failed.
        if (bitwrap_interp(&s, &d, kernel, 0) != 0)
            state.SkipWithError("refused");
        benchmark::DoNotOptimize(out.data());
    }
    bitwrap_quit();
}

void rescale(benchmark::State &state, int dw, int dh)
{
    const juce::Image &src = picture();
    for (auto _ : state) {
        // A new image is made on each iteration, so the toolkit's time includes allocating it.
        juce::Image r = src.rescaled(dw, dh, juce::Graphics::highResamplingQuality);
        benchmark::DoNotOptimize(r.getPixelAt(1, 1));
    }
}

void BM_Bitwrap_Mitchell_Down(benchmark::State &s) { resample(s, bitwrap_mitchell_filter, kW / 2, kH / 2); }
void BM_Bitwrap_Mitchell_Up(benchmark::State &s) { resample(s, bitwrap_mitchell_filter, kW * 2, kH * 2); }
void BM_Bitwrap_Lanczos3_Down(benchmark::State &s) { resample(s, bitwrap_lanczos3_filter, kW / 2, kH / 2); }
void BM_Bitwrap_Lanczos3_Up(benchmark::State &s) { resample(s, bitwrap_lanczos3_filter, kW * 2, kH * 2); }
void BM_Toolkit_Rescaled_Down(benchmark::State &s) { rescale(s, kW / 2, kH / 2); }
void BM_Toolkit_Rescaled_Up(benchmark::State &s) { rescale(s, kW * 2, kH * 2); }

BENCHMARK(BM_Bitwrap_Mitchell_Down)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Bitwrap_Mitchell_Up)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Bitwrap_Lanczos3_Down)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Bitwrap_Lanczos3_Up)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Toolkit_Rescaled_Down)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Toolkit_Rescaled_Up)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    // The toolkit's GUI layer stays initialised for the whole run, since the images and graphics
    // need it.
    juce::ScopedJuceInitialiser_GUI gui;
    // Each row gives a label, the resampler benchmark, the toolkit benchmark to divide by, and a
    // key. Both kernels share the same toolkit rows.
    const nox_bench::RatioPair pairs[] = {
        {"1920x1080 -> 960x540, Mitchell", "BM_Bitwrap_Mitchell_Down", "BM_Toolkit_Rescaled_Down", "bitwrap_mitchell_down"},
        {"1920x1080 -> 3840x2160, Mitchell", "BM_Bitwrap_Mitchell_Up", "BM_Toolkit_Rescaled_Up", "bitwrap_mitchell_up"},
        {"1920x1080 -> 960x540, Lanczos3", "BM_Bitwrap_Lanczos3_Down", "BM_Toolkit_Rescaled_Down", "bitwrap_lanczos3_down"},
        {"1920x1080 -> 3840x2160, Lanczos3", "BM_Bitwrap_Lanczos3_Up", "BM_Toolkit_Rescaled_Up", "bitwrap_lanczos3_up"},
    };
    return nox_bench::run_and_print_ratios(argc, argv, pairs, sizeof pairs / sizeof pairs[0],
                                           {"resampler ns", "toolkit ns", 36, 14, 0, 2});
}
