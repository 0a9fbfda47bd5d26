// The object explorer: one keystroke in its filter field over 1,500 classes in the icon view (the
// field's "searchtext" through the explorer's filter function, the item count and the icon
// palette's rebuild of its categories), against the same work with plain toolkit calls: the same
// entries filtered by name or digest into a std::vector, sorted, and a juce::ListBox refreshed.
// Prints the ratio (target: at most 6, and under 16 ms a keystroke).
#include <benchmark/benchmark.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <juce_gui_basics/juce_gui_basics.h>

#include "bench/bench_support.h"
#include "core/files/fileformat.h"
#include "core/files/path_internal.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/sched/qelem.h"
#include "jpatcherlib/browsers/explorer/explorer_internal.h"
#include "jpatcherlib/browsers/explorer/tests/explorer_boot.h"
#include "jpatcherlib/ui/patcherview.h"
#include "jpatcherlib/browsers/lists/browserlists.h"
#include "jpatcherlib/browsers/objdata.h"
#include "jpatcherlib/browsers/palette/iconpalette.h"
#include "jpatcherlib/browsers/querykind.h"
#include "jpatcherlib/components/NoxLookAndFeel.h"
#include "jpatcherlib/components/markup.h"
#include "jpatcherlib/components/outside/outside.h"
#include "jpatcherlib/ui/jbox_painters.h"
#include "jpatcherlib/model/jpatcher_accessors.h"
#include "jpatcherlib/ui/jdrag.h"
#include "jpatcherlib/ui/textfield.h"
#include "system/sysfolders.h"
#include "tests/support/model/patcher_test_boot.h"
#include "tests/support/model/patcher_test_classes.h"

namespace {

// Entry i goes into category "Cat<i % 30>", so there are 50 entries per category.
constexpr int kEntries = 1500;
constexpr int kCategories = 30;

std::string g_folder;
t_explorer *g_explorer = nullptr;

struct Entry {
    std::string name, digest;
};
// The same names and digests written to the catalogue, kept for the plain benchmark to filter.
std::vector<Entry> g_entries;

// The two texts a keystroke moves between: adding and taking away the last letter.
const char *const kTexts[] = {"me", "met"};

void boot()
{
    // Both benchmarks call boot; only the first call builds the explorer.
    static bool done = false;
    if (done)
        return;
    done = true;
    nox_test_boot_patcher();
    noxlookandfeel_install();
    patcherview_initclass();
    explorer_boot::initclasses();
    jbox_painters_init();
    g_folder = nox_bench::scratch_folder("/tmp/nox-explorer-bench-XXXXXX");
    std::string json = "{";
    // Entry i is named words[i % 8] followed by i. Its digest ends "with a metronome" when i is a
    // multiple of 7. So entry 2 is "meter2", "Does thing 2 quietly", and entry 7 is "line7", "Does
    // thing 7 with a metronome".
    const char *words[] = {"metro", "line", "meter", "gate", "mix", "delay", "pack", "scale"};
    for (int i = 0; i < kEntries; i++) {
        Entry e;
        e.name = std::string(words[i % 8]) + std::to_string(i);
        e.digest = "Does thing " + std::to_string(i) + (i % 7 == 0 ? " with a metronome" : " quietly");
        json += (i ? ",\"" : "\"") + e.name + "\": {\"category\": [\"Cat" + std::to_string(i % kCategories) +
                "\"], \"digest\": \"" + e.digest + "\"}";
        g_entries.push_back(e);
    }
    // The JSON object is closed here. A catalogue that cannot be read stops the run.
    if (explorer_boot::readcatalogue(g_folder, json + "}") != 0)
        std::abort();
    g_explorer = explorer_new();
    if (!g_explorer || !explorer_show(g_explorer, 1) || !g_explorer->content)
        std::abort();
    const t_rect r = {0., 0., 450., 450.};
    patcherview_set_rect(g_explorer->view, &r);
    explorer_resized(g_explorer);
    // Runs what is queued before the first filtering.
    sched_dequeue();
    explorer_refilter(g_explorer);
    // The measured keystroke really narrows the icon view.
    const auto shown = [] {
        return reinterpret_cast<t_ptr_int>(object_method(g_explorer->content, gensym("count")));
    };
    const t_ptr_int all = shown();
    object_method(g_explorer, gensym("notify"), gensym("box"), gensym("searchtext"), g_explorer->filterfield,
                  gensym("met"));
    juce::initialiseJuce_GUI(); // for the plain list box
    // Before the keystroke the view must show all 1,500 entries, and after "met" some but not all.
    // Otherwise the run aborts, printing the view's pointers and the content's class.
    if (all != kEntries || shown() <= 0 || shown() >= all) {
        std::fprintf(stderr, "the keystroke did not narrow the view: %ld of %ld (palette view %p)\n",
                     static_cast<long>(shown()), static_cast<long>(all),
                     static_cast<void *>(reinterpret_cast<t_iconpalette *>(g_explorer->content)->view));
        std::fprintf(stderr, "view %p first %p content class %s\n", (void *)g_explorer->view,
                     (void *)jpatcher_get_firstview(g_explorer->patcher), object_classname(g_explorer->content)->name);
        std::abort();
    }
}

void BM_ExplorerKeystroke(benchmark::State &state)
{
    boot();
    t_explorer *x = g_explorer;
    size_t k = 0;
    // The texts alternate, so each notify, sent as the filter field would send it, carries a text
    // different from the last one.
    for (auto _ : state) {
        object_method(x, gensym("notify"), gensym("box"), gensym("searchtext"), x->filterfield,
                      gensym(kTexts[k++ % 2]));
    }
}

// The plain toolkit: the entries whose name or digest holds the text, sorted, in a list box.
struct PlainModel : juce::ListBoxModel {
    // Pointers into g_entries, which is not changed after boot fills it.
    std::vector<const Entry *> rows;
    int getNumRows() override { return static_cast<int>(rows.size()); }
    void paintListBoxItem(int row, juce::Graphics &g, int width, int height, bool) override
    {
        if (row >= 0 && row < getNumRows())
            g.drawText(rows[static_cast<size_t>(row)]->name, 0, 0, width, height, juce::Justification::left);
    }
};

bool holds(const std::string &text, const std::string &pattern)
{
    // Case-insensitive substring search. The cast to unsigned char keeps negative char values away
    // from std::tolower, which is undefined for them.
    return std::search(text.begin(), text.end(), pattern.begin(), pattern.end(), [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
           }) != text.end();
}

void BM_PlainKeystroke(benchmark::State &state)
{
    boot();
    PlainModel model;
    juce::ListBox list("plain", &model);
    list.setSize(450, 300);
    size_t k = 0;
    // Both texts select the same 537 entries. Names from "metro" (i % 8 == 0) or "meter" (i % 8 ==
    // 2) give 376, and digests with "metronome" (i % 7 == 0) give 215, less the 54 that have both.
    // So every iteration does the same filtering, sorting and refresh.
    for (auto _ : state) {
        const std::string pattern = kTexts[k++ % 2];
        model.rows.clear();
        for (const Entry &e : g_entries)
            if (holds(e.name, pattern) || holds(e.digest, pattern))
                model.rows.push_back(&e);
        // Names compare as plain strings, so "metro1000" sorts before "metro8".
        std::sort(model.rows.begin(), model.rows.end(), [](const Entry *a, const Entry *b) { return a->name < b->name; });
        // updateContent makes the list box read the new row count; repaint asks for it to be drawn
        // again.
        list.updateContent();
        list.repaint();
        benchmark::DoNotOptimize(model.rows.data());
    }
}

BENCHMARK(BM_ExplorerKeystroke)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainKeystroke)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    static const nox_bench::RatioPair pairs[] = {
        {"one keystroke, 1,500 entries", "BM_ExplorerKeystroke", "BM_PlainKeystroke", "explorer_keystroke_ratio"},
    };
    static const nox_bench::RatioTable table = {"explorer ns", "plain ns", 30, 14, 0, 2};
    int rc = nox_bench::run_and_print_ratios(argc, argv, pairs, 1, table);
    // The scratch folder holding the catalogue is deleted after all runs, whatever their result.
    sysfolders_deletetree(g_folder.c_str());
    return rc;
}
