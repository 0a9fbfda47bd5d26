// Painting the colour selector with its 56 swatches (300 x 420) into an image, against the
// toolkit's stock colour selector of the same size; and the repaint that follows a hue change
// (the square is repainted in 2 x 2 blocks only when the hue changed).
#include <cstdlib>

#include <juce_gui_basics/juce_gui_basics.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include "bench/bench_support.h"
#include "tests/support/test_kernel.h"
#include "jpatcherlib/graphics/jcolourselector.h"
#include "jpatcherlib/graphics/swatches.h"

namespace {

void BM_Selector_Paint(benchmark::State &state)
{
    ColourSelectorWithSwatches sel(31, 4, 7);
    juce::Image image(juce::Image::ARGB, 300, 420, true);
    for (auto _ : state) {
        juce::Graphics g(image);
        sel.paintEntireComponent(g, true);
    }
}
BENCHMARK(BM_Selector_Paint)->Unit(benchmark::kMicrosecond);

void BM_Toolkit_SelectorPaint(benchmark::State &state)
{
    juce::ColourSelector sel;
    sel.setSize(300, 420);
    juce::Image image(juce::Image::ARGB, 300, 420, true);
    for (auto _ : state) {
        juce::Graphics g(image);
        sel.paintEntireComponent(g, true);
    }
}
BENCHMARK(BM_Toolkit_SelectorPaint)->Unit(benchmark::kMicrosecond);

// A hue change followed by painting what it invalidated: the square and the strip's marker.
void BM_Selector_HueChangeRepaint(benchmark::State &state)
{
    ColourSelectorWithSwatches sel(31, 4, 7);
    juce::Image image(juce::Image::ARGB, 300, 420, true);
    juce::Component *square = sel.getChild(JColourSelector::colourSpace);
    float hue = 0.0f;
    for (auto _ : state) {
        hue = hue >= 0.99f ? 0.0f : hue + 0.01f;
        sel.setHue(hue);
        juce::Graphics g(image);
        g.setOrigin(square->getPosition());
        square->paintEntireComponent(g, true);
    }
    sel.dispatchPendingMessages();
}
BENCHMARK(BM_Selector_HueChangeRepaint)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    // Swatches are read from a scratch configuration folder, never the user's.
    char tmpl[] = "/tmp/noxswatchbench-XXXXXX";
    if (mkdtemp(tmpl))
        setenv("XDG_CONFIG_HOME", tmpl, 1);
    nox_test_boot();
    juce::ScopedJuceInitialiser_GUI gui;
    const nox_bench::RatioPair pairs[] = {
        {"paint 300x420 with 56 swatches", "BM_Selector_Paint", "BM_Toolkit_SelectorPaint", "selector_paint"},
    };
    return nox_bench::run_and_print_ratios(argc, argv, pairs, sizeof pairs / sizeof pairs[0],
                                           {"selector us", "toolkit us", 38, 14, 0, 2});
}
