// The icon palette's icons: building and painting 1,500 icons (50 different SVG pictures) into an
// image, cold (every picture parsed again) and warm (the pictures in the palette's cache), against
// the same work with plain toolkit calls: the SVG files parsed with juce::Drawable::createFromSVG
// and drawn (cold), the same parsed drawings and captions drawn with juce::Graphics (warm). Also
// a warm repaint of the rows a palette shows (4 columns by 8 rows). Prints the ratios (targets:
// cold at most 2, warm at most 1.5; the visible repaint under 16 ms).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <juce_gui_basics/juce_gui_basics.h>

#include "bench/bench_support.h"
#include "core/files/locatefile.h"
#include "core/files/path.h"
#include "core/files/searchpath.h"
#include "core/kernel/object.h"
#include "core/kernel/sysmem.h"
#include "jpatcherlib/browsers/objectinfo.h"
#include "jpatcherlib/browsers/palette/iconpalette.h"
#include "jpatcherlib/components/NoxLookAndFeel.h"
#include "system/sysfolders.h"
#include "tests/support/model/patcher_test_boot.h"

namespace {

// With 30 columns, the 1,500 icons fill 50 rows, so the canvas is 30 × 68 = 2040 pixels wide and
// 50 × 54 = 2700 pixels high.
constexpr int kIcons = 1500;
// Icon i uses picture i % kPictures, so each of the 50 files serves 30 icons.
constexpr int kPictures = 50;
constexpr int kColumns = 30;
// Both the palette and the plain path put icon i at column i % kColumns and row i / kColumns. For
// example, i = 95 lands at column 5, row 3, which is the pixel origin (340, 162).
constexpr int kW = 68, kH = 54;

// Set once in boot(). Plain::parse reads the files from here, and main deletes the folder after
// every benchmark has run.
std::string g_folder;
// All benchmarks share this one category record, filled once in boot(). Each Category built from
// it reads the same 1,500 object records.
t_catinfo g_cat = {};

// Each index gives a different picture: the rectangle's red byte is i*5%256 in hex, the circle
// radius is 6 + i%10, and the triangle apex y is 12 + i%20. For i = 3 that is fill #0f7bd5, radius
// 9 and apex 15. Every varying field prints as exactly two characters, so the output length is the
// same for every i.
std::string picture_text(int i)
{
    char s[512];
    std::snprintf(s, sizeof s,
                  "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"48\" height=\"48\" viewBox=\"0 0 48 48\">"
                  "<rect x=\"4\" y=\"4\" width=\"40\" height=\"40\" rx=\"6\" fill=\"#%02x7bd5\"/>"
                  "<circle cx=\"24\" cy=\"24\" r=\"%d\" fill=\"#ffffff\"/>"
                  "<path d=\"M10 38 L24 %d L38 38 Z\" fill=\"#404040\"/></svg>",
                  i * 5 % 256, 6 + i % 10, 12 + i % 20);
    return s;
}

std::string picture_name(int i) { return "benchpic" + std::to_string(i) + ".svg"; }

void boot()
{
    // Only the first caller does the setup; every later benchmark returns here at once, so the
    // files and the records are built one time only.
    static bool done = false;
    if (done)
        return;
    done = true;
    juce::initialiseJuce_GUI();
    nox_test_boot_patcher();
    noxlookandfeel_install();
    g_folder = nox_bench::scratch_folder("/tmp/nox-iconpalette-bench-XXXXXX");
    // Each temporary ofstream closes its file at the end of the statement, so all 50 files are
    // complete before anything parses them.
    for (int i = 0; i < kPictures; i++)
        std::ofstream(g_folder + "/" + picture_name(i)) << picture_text(i);
    char name[MAX_FILENAME_CHARS] = "";
    short folder = 0;
    // The scratch folder must turn into a path id, or the program aborts, because every later
    // lookup by picture name goes through that id.
    if (path_frompathname(g_folder.c_str(), &folder, name) != 0)
        std::abort();
    path_addpath(folder, 0, 0);
    g_nox_use_slow_but_complete_searching = 1;
    g_cat.name = gensym("Bench");
    // A zero-filled pointer array for all icons. It is not freed in this file and lasts for the
    // whole process.
    g_cat.objects = static_cast<t_objectinfo **>(sysmem_newptrclear(kIcons * sizeof(t_objectinfo *)));
    for (int i = 0; i < kIcons; i++) {
        t_objectinfo *r = iconpalette_objectinfo_new();
        r->pic = gensym(picture_name(i % kPictures).c_str());
        // Caption and action share the symbol "object<i>", which is the same text Plain::paint
        // draws as the caption.
        r->palette_caption = r->palette_action = gensym(("object" + std::to_string(i)).c_str());
        r->digest = gensym("");
        g_cat.objects[i] = r;
    }
    g_cat.count = g_cat.total = kIcons;
}

juce::Image canvas() { return juce::Image(juce::Image::ARGB, kColumns * kW, (kIcons / kColumns) * kH, true); }

// A fresh Category is built from g_cat on every call, so the icon construction is inside each
// timed pass. The count must not exceed the number of icons the category holds.
void paint_palette(juce::Image &image, int count)
{
    Category cat("Bench", &g_cat);
    juce::Graphics g(image);
    for (int i = 0; i < count; i++)
        cat.icons[static_cast<size_t>(i)]->drawWithinBounds(g, (i % kColumns) * kW, (i / kColumns) * kH, kW, kH, false);
}

void BM_PaletteCold(benchmark::State &state)
{
    boot();
    juce::Image image = canvas();
    for (auto _ : state) {
        // This call sits inside the timed loop, so its own cost is counted in the cold time.
        paletteicon_release_internal();
        paint_palette(image, kIcons);
    }
}

void BM_PaletteWarm(benchmark::State &state)
{
    boot();
    juce::Image image = canvas();
    // One untimed pass before the loop puts the pictures in the cache, so every timed pass is
    // warm.
    paint_palette(image, kIcons);
    for (auto _ : state)
        paint_palette(image, kIcons);
}

// The rows a palette of 300 by 430 pixels shows: built from the cache and painted.
void BM_PaletteVisibleRowsWarm(benchmark::State &state)
{
    boot();
    juce::Image image = canvas();
    paint_palette(image, kIcons);
    // Four columns of 68 pixels make 272 and eight rows of 54 make 432, so the bottom 2 pixels of
    // the last row fall outside this 300 × 430 image.
    juce::Image visible(juce::Image::ARGB, 300, 430, true);
    for (auto _ : state) {
        Category cat("Bench", &g_cat);
        juce::Graphics g(visible);
        // The first 32 icons use pictures 0 to 31. The last argument is true only for icon 5, so
        // one cell is drawn with that flag set.
        for (int i = 0; i < 32; i++)
            cat.icons[static_cast<size_t>(i)]->drawWithinBounds(g, (i % 4) * kW, (i / 4) * kH, kW, kH, i == 5);
    }
}

// The plain toolkit: the same files parsed and drawn with their captions.
struct Plain {
    // Indexed by picture number. An entry is null when the file fails to parse as XML or the SVG
    // conversion returns nothing, and paint skips null entries.
    std::vector<std::unique_ptr<juce::Drawable>> drawings;
    juce::StringArray captions;
    void parse()
    {
        // Clearing first makes each cold pass rebuild the 50 drawings instead of appending to the
        // vector.
        drawings.clear();
        for (int i = 0; i < kPictures; i++) {
            const juce::File f(juce::String(g_folder) + "/" + juce::String(picture_name(i)));
            auto xml = juce::XmlDocument::parse(f.loadFileAsString());
            drawings.push_back(xml ? juce::Drawable::createFromSVG(*xml) : nullptr);
        }
    }
    void paint(juce::Image &image)
    {
        juce::Graphics g(image);
        juce::Font font("Arial", 0.235f * kH, juce::Font::bold);
        for (int i = 0; i < kIcons; i++) {
            const float x = static_cast<float>((i % kColumns) * kW), y = static_cast<float>((i / kColumns) * kH);
            // The picture box is 0.61 × 68 = 41.48 pixels square. It is centred in the cell, with
            // its top 0.11 × 54 = 5.94 pixels below the cell top.
            const float s = 0.61f * kW;
            if (auto &d = drawings[static_cast<size_t>(i % kPictures)])
                d->drawWithin(g, {x + kW / 2.f - s / 2.f, y + 0.11f * kH, s, s},
                              juce::RectanglePlacement::xMid | juce::RectanglePlacement::yTop, 1.f);
            g.setFont(font);
            g.setColour(juce::Colour(60, 60, 60));
            const juce::String caption("object" + juce::String(i));
            // The caption width is capped at 0.95 × 68 = 64.6, which truncates to 64 pixels.
            const int w = juce::jmin(font.getStringWidth(caption), static_cast<int>(0.95f * kW));
            // For a cell at y = 0, the caption top is 0.15 × 54 + 41.48 = 49.58, which truncates
            // to 49.
            g.drawText(caption, static_cast<int>(x + kW / 2.f - w / 2.f), static_cast<int>(y + 0.15f * kH + s), w,
                       static_cast<int>(0.235f * kH), juce::Justification::centred, false);
        }
    }
};

void BM_PlainCold(benchmark::State &state)
{
    boot();
    juce::Image image = canvas();
    Plain p;
    for (auto _ : state) {
        p.parse();
        p.paint(image);
    }
}

void BM_PlainWarm(benchmark::State &state)
{
    boot();
    juce::Image image = canvas();
    Plain p;
    // The parse is done once, outside the loop, so only drawing is timed: the warm counterpart of
    // BM_PlainCold.
    p.parse();
    for (auto _ : state)
        p.paint(image);
}

BENCHMARK(BM_PaletteCold)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainCold)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PaletteWarm)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainWarm)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PaletteVisibleRowsWarm)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    // The benchmark names here must equal the registered names, which carry no suffix because none
    // of these benchmarks sets extra options.
    static const nox_bench::RatioPair pairs[] = {
        {"cold, 1,500 icons", "BM_PaletteCold", "BM_PlainCold", "iconpalette_cold_ratio"},
        {"warm, 1,500 icons", "BM_PaletteWarm", "BM_PlainWarm", "iconpalette_warm_ratio"},
    };
    static const nox_bench::RatioTable table = {"palette ns", "plain ns", 26, 14, 0, 2};
    int rc = nox_bench::run_and_print_ratios(argc, argv, pairs, 2, table);
    // The scratch folder is removed only after the run, because the cold benchmarks read it on
    // every pass.
    sysfolders_deletetree(g_folder.c_str());
    return rc;
}
