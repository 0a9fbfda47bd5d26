// A 10 MB text through the text editor window's "settext" (validity check, then the document's
// whole text replaced with its undo history cleared) and "normalize" (every line end made one line
// feed, then set again), each into an emptied document, against the toolkit's
// CodeDocument::replaceAllContent of the same text into an emptied document in the same run (bytes
// per second; the ratio of times is printed at the end: the target is 1.5 or less). "normalize"
// replaces a document that holds the text, so it is also compared with the toolkit replacing a
// full document, with its undo record (replaceAllContent) and without (its stream loader).
#include <benchmark/benchmark.h>

#include <string>

#include <juce_gui_extra/juce_gui_extra.h>

#include "bench/bench_support.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "jpatcherlib/components/JedTextEditor.h"
#include "jpatcherlib/components/jed.h"

namespace {

const char *const kLines = "function step(points, n) { // moves each point\r\n"
                           "\tfor (var i = 0; i < points.length; i++) points[i] += n * 0.5;\n"
                           "\treturn points; /* done */\r"
                           "}\n";

const std::string &text()
{
    static std::string s;
    if (s.empty())
        while (s.size() < 10 * 1024 * 1024)
            s += kLines;
    return s;
}

t_jed *editor()
{
    static t_jed *x = nullptr;
    if (!x) {
        nox_bench::boot();
        juce::initialiseJuce_GUI();
        jed_initclass();
        x = jed_new(nullptr, 1);
    }
    return x;
}

void BM_Jed_SetText(benchmark::State &state)
{
    t_jed *x = editor();
    const std::string &t = text();
    for (auto _ : state) {
        state.PauseTiming();
        object_method(x, gensym("settext"), "", nullptr);
        state.ResumeTiming();
        benchmark::DoNotOptimize(object_method(x, gensym("settext"), t.c_str(), nullptr));
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)t.size());
}

void BM_Jed_Normalize(benchmark::State &state)
{
    t_jed *x = editor();
    const std::string &t = text();
    for (auto _ : state) {
        state.PauseTiming();
        object_method(x, gensym("settext"), t.c_str(), gensym("utf-8"));
        state.ResumeTiming();
        object_method(x, gensym("normalize"));
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)t.size());
}

void BM_Document_ReplaceAll(benchmark::State &state)
{
    editor();
    const std::string &t = text();
    juce::CodeDocument doc;
    for (auto _ : state) {
        state.PauseTiming();
        doc.replaceAllContent({});
        doc.clearUndoHistory(); // as "settext" leaves it
        state.ResumeTiming();
        doc.replaceAllContent(juce::String::fromUTF8(t.data(), (int)t.size()));
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)t.size());
}

// The toolkit's replacement of a document that already holds the text: the removal of its
// ~300,000 old lines is inside the timing here, as it is in "normalize" (which replaces the whole
// text it reads). The toolkit's removal also copies the old text into its undo record, which
// "normalize" does not make.
void BM_Document_ReplaceWhole(benchmark::State &state)
{
    editor();
    const std::string &t = text();
    const juce::String s = juce::String::fromUTF8(t.data(), (int)t.size());
    juce::CodeDocument doc;
    doc.replaceAllContent(s);
    for (auto _ : state) {
        state.PauseTiming();
        doc.clearUndoHistory(); // as "settext" leaves it
        state.ResumeTiming();
        doc.replaceAllContent(s);
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)t.size());
}

// The same replacement without the undo record: the toolkit's stream loader (removal of the old
// lines and insertion of the new text, then the history cleared), which is what "normalize" and
// "settext" reach, fed by the toolkit's own memory stream.
void BM_Document_LoadWhole(benchmark::State &state)
{
    editor();
    const std::string &t = text();
    juce::CodeDocument doc;
    doc.replaceAllContent(juce::String::fromUTF8(t.data(), (int)t.size()));
    doc.clearUndoHistory();
    for (auto _ : state) {
        juce::MemoryInputStream in(t.data(), t.size(), false);
        doc.loadFromStream(in);
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)t.size());
}

// Each runs for 3 s at least (a few dozen 10 MB replacements), the toolkit's first, so that no
// run pays alone for the process's first large allocations.
BENCHMARK(BM_Document_ReplaceAll)->Unit(benchmark::kMillisecond)->MinTime(3.);
BENCHMARK(BM_Document_ReplaceWhole)->Unit(benchmark::kMillisecond)->MinTime(3.);
BENCHMARK(BM_Document_LoadWhole)->Unit(benchmark::kMillisecond)->MinTime(3.);
BENCHMARK(BM_Jed_SetText)->Unit(benchmark::kMillisecond)->MinTime(3.);
BENCHMARK(BM_Jed_Normalize)->Unit(benchmark::kMillisecond)->MinTime(3.);

} // namespace

int main(int argc, char **argv)
{
    const nox_bench::RatioPair pairs[] = {
        {"settext, 10 MB", "BM_Jed_SetText/min_time:3.000", "BM_Document_ReplaceAll/min_time:3.000", "settext"},
        {"normalize, 10 MB", "BM_Jed_Normalize/min_time:3.000", "BM_Document_ReplaceAll/min_time:3.000", "normalize"},
        {"normalize, replaced", "BM_Jed_Normalize/min_time:3.000",
         "BM_Document_ReplaceWhole/min_time:3.000", "normalize_whole"},
        {"normalize, loaded", "BM_Jed_Normalize/min_time:3.000", "BM_Document_LoadWhole/min_time:3.000",
         "normalize_load"},
    };
    return nox_bench::run_and_print_ratios(argc, argv, pairs, std::size(pairs),
                                           {"jed (ns)", "toolkit (ns)", 20, 14, 0, 2});
}
