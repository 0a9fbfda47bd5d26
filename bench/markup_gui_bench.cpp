// Markup text: a 100 KB markup text (words with b, i, a and br elements) parsed by a layout object
// into a markup component and laid out at width 400, in MB/s. Compared in the same run with
// expat's own parse of the same text (empty handlers) plus the toolkit's TextLayout of the same
// styled runs at the same width; the ratio of the times is printed last.
#include <benchmark/benchmark.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdio>
#include <string>

#include "bench/bench_support.h"
#include "bench/expat_baseline.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/shell/startup.h"
#include "jpatcherlib/components/MarkupComponent.h"
#include "jpatcherlib/components/markup_layout.h"
#include "jpatcherlib/graphics/jfont_internal.h"

namespace {

constexpr int kWidth = 400;

const std::string &markup_text()
{
    static const std::string text = [] {
        static const char *const words[] = {"signal", "message", "patcher", "object", "outlet", "inlet", "clock",
                                            "number", "list", "symbol", "value", "timing", "the", "a", "of", "to"};
        std::string t;
        unsigned n = 0;
        while (t.size() < 100 * 1024) {
            for (int w = 0; w < 12; w++, n++)
                t += std::string(words[(n * 7 + w) % 16]) + (n % 9 == 8 ? ", " : " ");
            t += "<b>" + std::string(words[n % 16]) + " " + words[(n + 3) % 16] + "</b> ";
            t += "<i>" + std::string(words[(n + 5) % 16]) + "</i> ";
            t += "<a href=\"open " + std::string(words[(n + 1) % 16]) + "\">" + words[(n + 1) % 16] + " help</a>. ";
            if (n % 5 == 0)
                t += "<br/>";
        }
        return t;
    }();
    return text;
}

// One parse and layout into the component.
long parse_into(MarkupComponent &component)
{
    static const t_jrgba black = {0, 0, 0, 1}, blue = {0, 0, 1, 1};
    t_layout *l = layout_new();
    layout_setcomponent(l, &component);
    layout_setinitialfont(l, gensym("Arial"), 12, &black);
    layout_setlinkstyle(l, 0, 1, &blue);
    layout_initparsing(l, markup_text().c_str(), nullptr);
    const long ok = layout_parse(l);
    object_free(l);
    return ok;
}

void BM_MarkupParseAndLayout(benchmark::State &state)
{
    MarkupComponent component(nullptr, false);
    component.setBounds(0, 0, kWidth, 300);
    for (auto _ : state) {
        if (!parse_into(component))
            state.SkipWithError("the markup text did not parse");
        benchmark::DoNotOptimize(component.getLayout()->getTextLayout().getHeight());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(markup_text().size()));
}
BENCHMARK(BM_MarkupParseAndLayout)->Unit(benchmark::kMillisecond);

// The same styled runs as one attributed string: consecutive tokens of one font and colour.
const juce::AttributedString &styled_runs()
{
    static const juce::AttributedString runs = [] {
        MarkupComponent component(nullptr, false);
        component.setBounds(0, 0, kWidth, 300);
        parse_into(component);
        const WordTokenLayout &l = component.getLayout()->getTextLayout();
        juce::AttributedString s;
        s.setWordWrap(juce::AttributedString::byWord);
        juce::String run;
        for (int i = 0; i < l.getNumTokens(); i++) {
            const auto &t = l.getToken(i);
            run << t.text;
            const bool last = i + 1 == l.getNumTokens();
            if (last || l.getToken(i + 1).font != t.font || l.getToken(i + 1).colour != t.colour) {
                s.append(run, t.font, t.colour);
                run.clear();
            }
        }
        return s;
    }();
    return runs;
}

void BM_ExpatAndToolkitTextLayout(benchmark::State &state)
{
    const juce::AttributedString &runs = styled_runs();
    for (auto _ : state) {
        benchmark::DoNotOptimize(nox_bench::expat_parse_empty(markup_text()));
        juce::TextLayout layout;
        layout.createLayout(runs, static_cast<float>(kWidth));
        benchmark::DoNotOptimize(layout.getHeight());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(markup_text().size()));
}
BENCHMARK(BM_ExpatAndToolkitTextLayout)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    // The toolkit lives for the run; the kernel is started as the tests start it.
    juce::ScopedJuceInitialiser_GUI gui;
    nox_startup_register_kernel();
    nox_startup_headless();
    jfont_init();
    layout_initclass();
    std::printf("markup text: %zu bytes, %d styled runs\n", markup_text().size(), styled_runs().getNumAttributes());
    const nox_bench::RatioPair pairs[] = {
        {"100 KB markup parsed and laid out at 400", "BM_MarkupParseAndLayout", "BM_ExpatAndToolkitTextLayout",
         "markup_parse_layout_vs_expat_textlayout"},
    };
    return nox_bench::run_and_print_ratios(argc, argv, pairs, sizeof pairs / sizeof pairs[0],
                                           {"markup ns", "expat+layout ns", 42, 16, 0, 2});
}
