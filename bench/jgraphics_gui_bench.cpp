// The drawing context against the toolkit's Graphics doing the same work: 10,000 save/restore
// pairs, and 10,000 draws of a 64 x 64 surface into a 1024 x 768 image. The ratio (context time /
// toolkit time) is the context's overhead: its state copy per save, and the transform and
// rounding of the two destination corners per draw.
#include <juce_gui_basics/juce_gui_basics.h>

#include "bench/bench_support.h"
#include "jpatcherlib/graphics/jgraphics_internal.h"

namespace {

constexpr int kOps = 10000;

// Destination of draw i: spread over the 1024 x 768 target.
inline int destX(int i) { return (i * 37) % (1024 - 64); }
inline int destY(int i) { return (i * 53) % (768 - 64); }

void BM_Context_SaveRestore(benchmark::State &state)
{
    t_jsurface *s = jgraphics_image_surface_create(JGRAPHICS_FORMAT_ARGB, 1024, 768);
    t_jgraphics *g = jgraphics_create(s);
    for (auto _ : state)
        for (int i = 0; i < kOps; ++i) {
            jgraphics_save(g);
            jgraphics_restore(g);
        }
    jgraphics_destroy(g);
    jgraphics_surface_destroy(s);
    state.SetItemsProcessed(state.iterations() * kOps);
}
BENCHMARK(BM_Context_SaveRestore);

void BM_Toolkit_SaveRestore(benchmark::State &state)
{
    juce::Image image(juce::Image::ARGB, 1024, 768, true);
    juce::Graphics g(image);
    for (auto _ : state)
        for (int i = 0; i < kOps; ++i) {
            g.saveState();
            g.restoreState();
        }
    state.SetItemsProcessed(state.iterations() * kOps);
}
BENCHMARK(BM_Toolkit_SaveRestore);

void BM_Context_SurfaceDraw(benchmark::State &state)
{
    t_jsurface *target = jgraphics_image_surface_create(JGRAPHICS_FORMAT_ARGB, 1024, 768);
    t_jsurface *tile = jgraphics_image_surface_create(JGRAPHICS_FORMAT_ARGB, 64, 64);
    tile->image.clear(tile->image.getBounds(), juce::Colours::orange);
    t_jgraphics *g = jgraphics_create(target);
    jgraphics_set_source_rgba(g, 0, 0, 0, 1);
    for (auto _ : state)
        for (int i = 0; i < kOps; ++i)
            jgraphics_image_surface_draw(g, tile, {0, 0, 64, 64}, {(double)destX(i), (double)destY(i), 64, 64});
    jgraphics_destroy(g);
    jgraphics_surface_destroy(tile);
    jgraphics_surface_destroy(target);
    state.SetItemsProcessed(state.iterations() * kOps);
}
BENCHMARK(BM_Context_SurfaceDraw)->Unit(benchmark::kMillisecond);

void BM_Toolkit_ImageDraw(benchmark::State &state)
{
    juce::Image target(juce::Image::ARGB, 1024, 768, true);
    juce::Image tile(juce::Image::ARGB, 64, 64, true);
    tile.clear(tile.getBounds(), juce::Colours::orange);
    juce::Graphics g(target);
    g.setColour(juce::Colours::black);
    for (auto _ : state)
        for (int i = 0; i < kOps; ++i)
            g.drawImage(tile, destX(i), destY(i), 64, 64, 0, 0, 64, 64, false);
    state.SetItemsProcessed(state.iterations() * kOps);
}
BENCHMARK(BM_Toolkit_ImageDraw)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    // The toolkit lives for the run and is shut down before the program's static objects go.
    juce::ScopedJuceInitialiser_GUI gui;
    const nox_bench::RatioPair pairs[] = {
        {"10,000 save/restore pairs", "BM_Context_SaveRestore", "BM_Toolkit_SaveRestore", "context_save_restore"},
        {"10,000 draws of 64x64 into 1024x768", "BM_Context_SurfaceDraw", "BM_Toolkit_ImageDraw", "context_surface_draw"},
    };
    return nox_bench::run_and_print_ratios(argc, argv, pairs, sizeof pairs / sizeof pairs[0],
                                           {"context ns", "toolkit ns", 38, 14, 0, 2});
}
