// Box labels: 1,000 labels laid out (word-wrapped, three justifications in turn) and drawn into a
// 1024 x 768 image with jtextlayout_set and jtextlayout_draw, against building and drawing the
// same glyph arrangements with the toolkit directly. The ratio (layout time / toolkit time) is the
// text layer's overhead: the record, the rounding of the box, the save, colour and restore of the
// context around each draw.
#include <juce_gui_basics/juce_gui_basics.h>

#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "jpatcherlib/graphics/jfont_internal.h"

namespace {

constexpr int kLabels = 1000;
constexpr double kBoxW = 96, kBoxH = 40;
const long kJustifications[3] = {9, 36, 18}; // left-top, centred, right-bottom

struct Label {
    std::string text;
    double x, y;
    long justification;
};

const std::vector<Label> &labels()
{
    static const std::vector<Label> all = [] {
        static const char *const words[] = {"metro", "500", "pack", "0", "0.", "route", "bang", "set",
                                            "unpack", "f", "i", "trigger", "b", "l", "counter", "gate"};
        std::vector<Label> v;
        for (int i = 0; i < kLabels; i++) {
            std::string t;
            for (int w = 0; w < 2 + i % 5; w++)
                t += std::string(w ? " " : "") + words[(i * 7 + w * 3) % 16];
            v.push_back({t, (double)((i * 37) % (1024 - (int)kBoxW)), (double)((i * 53) % (768 - (int)kBoxH)),
                         kJustifications[i % 3]});
        }
        return v;
    }();
    return all;
}

void BM_TextLayout_SetAndDraw(benchmark::State &state)
{
    t_jsurface *s = jgraphics_image_surface_create(JGRAPHICS_FORMAT_ARGB, 1024, 768);
    t_jgraphics *g = jgraphics_create(s);
    t_jfont *font = jfont_create("DejaVu Sans", 0, 0, 12);
    t_jtextlayout *layout = jtextlayout_create();
    const t_jrgba black = {0, 0, 0, 1};
    jtextlayout_settextcolor(layout, &black);
    for (auto _ : state)
        for (const auto &l : labels()) {
            jtextlayout_set(layout, l.text.c_str(), font, l.x, l.y, kBoxW, kBoxH, l.justification, 0);
            jtextlayout_draw(layout, g);
        }
    jtextlayout_destroy(layout);
    jfont_destroy(font);
    jgraphics_destroy(g);
    jgraphics_surface_destroy(s);
    state.SetItemsProcessed(state.iterations() * kLabels);
}
BENCHMARK(BM_TextLayout_SetAndDraw)->Unit(benchmark::kMillisecond);

void BM_Toolkit_GlyphArrangements(benchmark::State &state)
{
    juce::Image image(juce::Image::ARGB, 1024, 768, true);
    juce::Graphics g(image);
    const juce::Font font = jfont_make_juce_font("DejaVu Sans", false, false, 12);
    for (auto _ : state)
        for (const auto &l : labels()) {
            juce::GlyphArrangement glyphs;
            const bool top = l.justification == 9;
            const float baseline = top ? (float)jgraphics_round((float)(l.y + font.getAscent())) : 0.f;
            glyphs.addJustifiedText(font, juce::String(l.text), (float)l.x, baseline, (float)kBoxW,
                                    juce::Justification((int)l.justification));
            if (!top)
                glyphs.justifyGlyphs(0, glyphs.getNumGlyphs(), (float)l.x, (float)l.y, (float)kBoxW, (float)kBoxH,
                                     juce::Justification((int)l.justification));
            g.setColour(juce::Colours::black);
            glyphs.draw(g);
        }
    state.SetItemsProcessed(state.iterations() * kLabels);
}
BENCHMARK(BM_Toolkit_GlyphArrangements)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    // The toolkit lives for the run and is shut down before the program's static objects go.
    juce::ScopedJuceInitialiser_GUI gui;
    jfont_init();
    const nox_bench::RatioPair pairs[] = {
        {"1,000 box labels set and drawn", "BM_TextLayout_SetAndDraw", "BM_Toolkit_GlyphArrangements",
         "textlayout_set_draw"},
    };
    return nox_bench::run_and_print_ratios(argc, argv, pairs, sizeof pairs / sizeof pairs[0],
                                           {"layout ns", "toolkit ns", 34, 12, 0, 2});
}
