// One explorer keystroke in the list view: "performfilter" of an objects-by-category box over
// 1,500 loaded entries with a text filter, which rebuilds the category records and refreshes the
// box's sectioned list, against filtering the same entries held in a std::vector, stable-sorting
// the accepted ones by category and name and refreshing a plain juce::ListBox of as many rows.
// Prints the ratio (target: at most 5; and under 16 ms a keystroke).
#include <benchmark/benchmark.h>

#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <juce_gui_basics/juce_gui_basics.h>

#include "bench/bench_support.h"
#include "bench/lookup_catalogue.h"
#include "core/files/fileformat.h"
#include "core/files/path_internal.h"
#include "core/kernel/class.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "jpatcherlib/browsers/lists/browserlists_internal.h"
#include "jpatcherlib/browsers/objdata.h"
#include "jpatcherlib/components/NoxLookAndFeel.h"
#include "jpatcherlib/model/jpatcher.h"
#include "system/sysfolders.h"
#include "tests/support/model/patcher_test_boot.h"
#include "tests/support/model/patcher_test_classes.h"

namespace {

template <typename F> method M(F f) { return reinterpret_cast<method>(reinterpret_cast<void (*)(void)>(f)); }

using nox_bench::kKeystrokeText;

// A stand-in patcher view keeping the component the box hands it.
struct View {
    t_object ob;
    juce::Component *contained;
};
void *view_setcontained(View *v, t_object *, juce::Component *c)
{
    v->contained = c;
    return nullptr;
}

std::string g_folder;
t_obc *g_box = nullptr;
View *g_view = nullptr;

void boot()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    juce::initialiseJuce_GUI();
    nox_test_boot_patcher();
    noxlookandfeel_install();
    g_folder = nox_bench::scratch_folder("/tmp/nox-browserlists-bench-XXXXXX");
    nox_bench::write_catalogue(g_folder);
    path_setappfolder_internal(g_folder.c_str());
    fileformat_add(gensym(".json"), gensym("JSON"), 0, nullptr, nullptr);
    if (objdata_init() != 0)
        std::abort();
    obc_initclass();
    t_noxclass *vc = class_new("browserlistsbenchview", nullptr, nullptr, sizeof(View), nullptr, 0);
    class_addmethod(vc, M(view_setcontained), "setcontainedcomponent", atomtype_private, 0);
    class_register(_sym_nobox, vc);
    t_jpatcher *p = nox_test_patcher_new();
    g_box = reinterpret_cast<t_obc *>(newobject_sprintf(&p->p_ob, "@noxclass obc @patching_rect 0 0 300 400"));
    g_view = static_cast<View *>(object_alloc(vc));
    g_view->contained = nullptr;
    if (!g_box)
        std::abort();
    object_method(g_box, gensym("newpatcherview"), g_view);
    if (!g_view->contained)
        std::abort();
    g_view->contained->setSize(300, 400);
}

void BM_ObcPerformFilter(benchmark::State &state)
{
    boot();
    long rows = 0;
    for (auto _ : state) {
        object_method(g_box, gensym("performfilter"), M(nox_bench::keystroke_filter), const_cast<char *>(kKeystrokeText), nullptr, nullptr,
                      nullptr);
        rows = static_cast<long>(g_box->view->list().getNumRows());
    }
    state.counters["rows"] = static_cast<double>(rows);
}

// The plain toolkit list: as many rows as the sorted vector holds, headers included.
struct PlainModel : juce::ListBoxModel {
    int rows = 0;
    int getNumRows() override { return rows; }
    void paintListBoxItem(int, juce::Graphics &, int, int, bool) override {}
};

void BM_VectorFilterSortListBox(benchmark::State &state)
{
    boot();
    PlainModel model;
    juce::ListBox list("plain", &model);
    list.setRowHeight(kSectionRowHeight);
    list.setSize(300, 400);
    long rows = 0;
    for (auto _ : state) {
        std::vector<nox_bench::CatalogueRow> found = nox_bench::catalogue_filtered_sorted(kKeystrokeText);
        int headers = 0;
        for (size_t i = 0; i < found.size(); i++)
            headers += i == 0 || *found[i].category != *found[i - 1].category;
        model.rows = static_cast<int>(found.size()) + headers;
        list.updateContent();
        benchmark::DoNotOptimize(found.data());
        rows = model.rows;
    }
    list.setModel(nullptr);
    state.counters["rows"] = static_cast<double>(rows);
}

BENCHMARK(BM_ObcPerformFilter)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_VectorFilterSortListBox)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    static const nox_bench::RatioPair pairs[] = {
        {"keystroke, 1,500 entries", "BM_ObcPerformFilter", "BM_VectorFilterSortListBox", "browser_lists_filter_ratio"},
    };
    static const nox_bench::RatioTable table = {"obc ns", "plain ns", 26, 14, 0, 2};
    int rc = nox_bench::run_and_print_ratios(argc, argv, pairs, 1, table);
    sysfolders_deletetree(g_folder.c_str());
    return rc;
}
