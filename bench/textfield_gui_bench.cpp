// Text field measuring: 10,000 comment texts measured by their text fields ("getlayoutinfo"), a
// first pass with every layout cache empty and a second one answered from the caches, against
// measuring the same texts with jfont_text_measuretext_wrapped directly in the same run (one font
// made beforehand). The ratios are the field's overhead: the box's font made per measurement, the
// em size, the margins and the cache.
#include <juce_gui_basics/juce_gui_basics.h>

#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/method.h"
#include "jpatcherlib/graphics/jfont.h"
#include "jpatcherlib/graphics/jgraphics.h"
#include "jpatcherlib/model/jbox.h"
#include "jpatcherlib/model/jpatcher.h"
#include "jpatcherlib/ui/textfield.h"
#include "tests/support/model/patcher_test_boot.h"
#include "tests/support/model/patcher_test_classes.h"

namespace {

// Width and height match the "@patching_rect 0 0 160 20" each box is made with, so the direct
// measurement below wraps at the same width the fields use.
constexpr int kTexts = 10000;
constexpr double kWidth = 160., kHeight = 20.;

// Built once and shared by all three benchmarks; fields[i] is the text field of the box made from
// texts[i], so both lists stay index-aligned.
struct Comments {
    t_jpatcher *patcher = nullptr;
    std::vector<t_object *> fields;
    std::vector<std::string> texts;

    Comments()
    {
        nox_test_boot_patcher();
        textfield_initclass();
        nox_test_box_classes_init();
        patcher = nox_test_patcher_new();
        static const char *const words[] = {"the", "tempo", "follows", "a", "slow", "ramp", "of", "filter",
                                            "cutoff", "into", "each", "bar", "and", "left", "hand", "echo"};
        for (int i = 0; i < kTexts; i++) {
            std::string t;
            // Each text has 3 + i % 9 words (3 to 11), cycling through the 16 words; for i = 0
            // this gives "the filter hand" and then " 0" below.
            for (int w = 0; w < 3 + i % 9; w++)
                t += std::string(w ? " " : "") + words[(i * 5 + w * 7) % 16];
            // The appended index makes every text distinct, so no two fields share a measured
            // string.
            t += " " + std::to_string(i);
            texts.push_back(t);
            t_dictionary *d = dictionary_fromtext("@patching_rect 0 0 160 20");
            dictionary_appendstring(d, gensym("text"), t.c_str());
            t_jbox *b = nox_test_box_fromdictionary(patcher, "testtextbox", d);
            object_free(d);
            // Aborting here keeps the benchmarks from silently measuring fewer than kTexts fields.
            if (!b || !b->b_textfield)
                abort();
            fields.push_back(b->b_textfield);
        }
    }
};

Comments &comments()
{
    // A function-local static, so the 10,000 boxes are built on the first call, before any timing
    // loop starts, and are not counted in any benchmark's time.
    static Comments c;
    return c;
}

void measure(t_object *field)
{
    double w = kWidth, h = kHeight, minw = 0, minh = 0;
    long lines = 0;
    // As the box's layout code calls it: the method looked up, then called.
    static t_symbol *const getlayoutinfo = gensym("getlayoutinfo");
    zgetfn(field, getlayoutinfo)(field, reinterpret_cast<void *>(1), &w, &h, &lines, &minw, &minh);
    benchmark::DoNotOptimize(w);
}

void BM_Textfield_FirstPass(benchmark::State &state)
{
    Comments &c = comments();
    for (auto _ : state) {
        // Emptying the caches happens while timing is paused, so only the measurements that follow
        // are counted.
        state.PauseTiming();
        for (t_object *f : c.fields)
            object_method(f, gensym("getptr")); // empties the cache
        state.ResumeTiming();
        for (t_object *f : c.fields)
            measure(f);
    }
    state.SetItemsProcessed(state.iterations() * kTexts);
}
BENCHMARK(BM_Textfield_FirstPass)->Unit(benchmark::kMillisecond);

void BM_Textfield_SecondPass(benchmark::State &state)
{
    Comments &c = comments();
    // One untimed pass fills every field's cache first, so every timed measurement is answered
    // from the caches.
    for (t_object *f : c.fields)
        measure(f);
    for (auto _ : state)
        for (t_object *f : c.fields)
            measure(f);
    state.SetItemsProcessed(state.iterations() * kTexts);
}
BENCHMARK(BM_Textfield_SecondPass)->Unit(benchmark::kMillisecond);

void BM_MeasureTextWrapped(benchmark::State &state)
{
    Comments &c = comments();
    // The font is made once, outside the loop, from the box that owns the first field; this is the
    // per-measurement font making the field pays and this baseline does not.
    t_jfont *font = jbox_createfont(reinterpret_cast<t_jbox *>(object_attr_getobj(c.fields[0], gensym("owner"))));
    for (auto _ : state)
        for (const std::string &t : c.texts) {
            double w = 0, h = 0;
            long lines = 0;
            // The wrap width is 8 less than the field's 160, so 152.
            jfont_text_measuretext_wrapped(font, t.c_str(), kWidth - 8., 1, &w, &h, &lines);
            benchmark::DoNotOptimize(w);
        }
    jfont_destroy(font);
    state.SetItemsProcessed(state.iterations() * kTexts);
}
BENCHMARK(BM_MeasureTextWrapped)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    juce::ScopedJuceInitialiser_GUI gui;
    jgraphics_init();
    // Both pairs divide by the same direct-measurement run, so the two ratios can be compared with
    // each other.
    const nox_bench::RatioPair pairs[] = {
        {"10,000 texts, empty caches", "BM_Textfield_FirstPass", "BM_MeasureTextWrapped", "textfield_first_pass"},
        {"10,000 texts, from the caches", "BM_Textfield_SecondPass", "BM_MeasureTextWrapped", "textfield_second_pass"},
    };
    return nox_bench::run_and_print_ratios(argc, argv, pairs, sizeof pairs / sizeof pairs[0],
                                           {"field ms", "direct ms", 32, 12, 2, 3});
}
