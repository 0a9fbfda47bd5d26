// Paths and image files against the toolkit doing the same work. 10,000 rounded rectangles
// filled and stroked (width 2, every tenth stroke dashed) into a 1024 x 768 image, through the
// context and with juce::Path and juce::Graphics directly (ratio = context time / toolkit time);
// and a cached jgraphics_image_surface_create_referenced against decoding the 64 x 64 PNG file.
#include <juce_gui_basics/juce_gui_basics.h>

#include <stdlib.h>

#include <string>

#include "bench/bench_support.h"
#include "core/files/path.h"
#include "jpatcherlib/graphics/jgraphics_internal.h"
#include "system/sysfolders.h"
#include "tests/support/test_kernel.h"

namespace {

constexpr int kShapes = 10000;

// Spreads the shapes over the image: x is (i * 37) mod 964, so a 50-wide shape ends by 1013 inside
// the 1024 width; for i = 30, 1110 mod 964 gives x = 146.
inline float shapeX(int i) { return (float)((i * 37) % (1024 - 60)); }
// y is (i * 53) mod 738, so a 20-high shape ends by 757 inside the 768 height; for i = 20, 1060
// mod 738 gives y = 322.
inline float shapeY(int i) { return (float)((i * 53) % (768 - 30)); }

void BM_Context_RoundedRects(benchmark::State &state)
{
    // The surface and context are made once, outside the timed loop, so only drawing is measured.
    t_jsurface *s = jgraphics_image_surface_create(JGRAPHICS_FORMAT_ARGB, 1024, 768);
    t_jgraphics *g = jgraphics_create(s);
    double dashes[] = {4, 2};
    jgraphics_set_line_width(g, 2);
    for (auto _ : state)
        for (int i = 0; i < kShapes; ++i) {
            // The path is built again for every shape, as the toolkit benchmark builds a new
            // juce::Path each time.
            jgraphics_rectangle_rounded(g, shapeX(i), shapeY(i), 50, 20, 8, 8);
            jgraphics_set_source_rgba(g, 0.2, 0.4, 0.8, 1);
            // Filling with the preserve variant keeps the path, so the stroke below draws the same
            // rounded rectangle.
            jgraphics_fill_preserve(g);
            // Every tenth shape (i = 0, 10, 20, ...) gets the {4, 2} pattern; the other nine pass
            // a count of 0.
            jgraphics_set_dash(g, dashes, i % 10 == 0 ? 2 : 0, 0);
            jgraphics_set_source_rgba(g, 0, 0, 0, 1);
            jgraphics_stroke(g);
        }
    jgraphics_destroy(g);
    jgraphics_surface_destroy(s);
    // Each iteration draws all kShapes shapes, so items count shapes.
    state.SetItemsProcessed(state.iterations() * kShapes);
}
BENCHMARK(BM_Context_RoundedRects)->Unit(benchmark::kMillisecond);

void BM_Toolkit_RoundedRects(benchmark::State &state)
{
    juce::Image image(juce::Image::ARGB, 1024, 768, true);
    juce::Graphics g(image);
    const float dashes[] = {4, 2};
    const juce::PathStrokeType stroke(2.f);
    for (auto _ : state)
        for (int i = 0; i < kShapes; ++i) {
            // A fresh path per shape matches the context side, which rebuilds its path for each
            // shape.
            juce::Path p;
            p.addRoundedRectangle(shapeX(i), shapeY(i), 50.f, 20.f, 4.f);
            g.setColour(juce::Colour::fromFloatRGBA(0.2f, 0.4f, 0.8f, 1.f));
            g.fillPath(p);
            g.setColour(juce::Colours::black);
            // The toolkit has no dashed stroke on Graphics: the dashed outline is built as its own
            // path and filled, the same one shape in ten as the context side.
            if (i % 10 == 0) {
                juce::Path outline;
                stroke.createDashedStroke(outline, p, dashes, 2);
                g.fillPath(outline);
            } else {
                g.strokePath(p, stroke);
            }
        }
    state.SetItemsProcessed(state.iterations() * kShapes);
}
BENCHMARK(BM_Toolkit_RoundedRects)->Unit(benchmark::kMillisecond);

// A folder holding icon.png (64 x 64) for the image benchmarks, made once.
struct IconFolder {
    std::string root;
    short id = 0;
    IconFolder()
    {
        // The kernel is started before path_frompathname is called.
        nox_test_boot();
        char tmpl[] = "/tmp/noxbench-XXXXXX";
        // mkdtemp replaces the Xs in tmpl with a unique name and creates the folder; any failure
        // ends the program.
        if (!mkdtemp(tmpl))
            abort();
        root = tmpl;
        juce::Image icon(juce::Image::ARGB, 64, 64, true);
        juce::Graphics(icon).fillEllipse(4, 4, 56, 56);
        // The stream lives to the end of the constructor.
        juce::FileOutputStream out(juce::File(root + "/icon.png"));
        juce::PNGImageFormat().writeImageToStream(icon, out);
        char name[MAX_FILENAME_CHARS];
        // Turns the folder into the id that the image benchmarks pass alongside "icon.png".
        if (path_frompathname(root.c_str(), &id, name) != 0)
            abort();
    }
    // Runs when static objects are destroyed after main returns, and removes the folder with its
    // icon.
    ~IconFolder() { sysfolders_deletetree(root.c_str()); }
};

IconFolder &iconFolder()
{
    // Made on the first call only, so the folder exists just when an image benchmark runs and is
    // shared by both of them.
    static IconFolder f;
    return f;
}

void BM_Referenced_Cached(benchmark::State &state)
{
    auto &f = iconFolder();
    // This reference stays alive across the whole loop, so every create inside it finds the image
    // already loaded.
    t_jsurface *held = jgraphics_image_surface_create_referenced("icon.png", f.id); // keeps it cached
    for (auto _ : state) {
        t_jsurface *s = jgraphics_image_surface_create_referenced("icon.png", f.id);
        benchmark::DoNotOptimize(s);
        jgraphics_surface_destroy(s);
    }
    jgraphics_surface_destroy(held);
}
BENCHMARK(BM_Referenced_Cached);

void BM_Decode_Png(benchmark::State &state)
{
    auto &f = iconFolder();
    for (auto _ : state) {
        // Reads and decodes the PNG on every pass, the reference that the cached load is measured
        // against.
        t_jsurface *s = jgraphics_image_surface_create_from_file("icon.png", f.id);
        benchmark::DoNotOptimize(s);
        jgraphics_surface_destroy(s);
    }
}
BENCHMARK(BM_Decode_Png);

} // namespace

int main(int argc, char **argv)
{
    // The toolkit lives for the run and is shut down before the program's static objects go.
    juce::ScopedJuceInitialiser_GUI gui;
    // Each pair names a label, the measured benchmark, the reference benchmark and a summary key.
    const nox_bench::RatioPair pairs[] = {
        {"10,000 rounded rectangles filled and stroked", "BM_Context_RoundedRects", "BM_Toolkit_RoundedRects",
         "context_rounded_rects"},
        {"cached load of a 64x64 PNG against decoding", "BM_Referenced_Cached", "BM_Decode_Png",
         "cached_png_load"},
    };
    // Runs the benchmarks, prints the ratio for each pair and returns its result as the exit
    // status.
    return nox_bench::run_and_print_ratios(argc, argv, pairs, sizeof pairs / sizeof pairs[0],
                                           {"measured ns", "reference ns", 46, 14, 0, 3});
}
