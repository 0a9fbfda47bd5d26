// The data view's table component over a grid of 100,000 rows by 10 columns of numbers shown as
// "%.2f" (as the "fcb" sample shows them), beside a plain juce::TableListBox whose model paints the
// same texts and sorts them with std::stable_sort, in the same run and at the same size (20 rows
// visible):
// - scrolling: one row down and the visible rows painted into a picture, per frame;
// - sorting: the header's sort (what a click on a sortable header calls) and the repainted result.
// Each benchmark reports ms per frame or per sort (best run); the program ends with
// `summary: NAME=VALUE` lines, the ratios (component / plain table) among them.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <juce_gui_basics/juce_gui_basics.h>

#include "core/kernel/atom.h"
#include "core/kernel/class.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/kernel_internal.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "jpatcherlib/components/DataViewComponent.h"
#include "jpatcherlib/components/jcolumn.h"
#include "jpatcherlib/components/jdataview.h"
#include "tests/support/test_kernel.h"

namespace {

constexpr long kRows = 100000;
constexpr int kColumns = 10;
constexpr int kRowHeight = 18;
constexpr int kVisibleRows = 20;
// Ten columns of 60 pixels each; the height is a 22-pixel header plus 20 rows of 18, which is 382.
constexpr int kWidth = 10 * 60;
constexpr int kHeight = 22 + kVisibleRows * kRowHeight;
std::map<std::string, double> g_summary;

// Casts any function pointer through void (*)(void) to the kernel's method type so it can be
// passed to class_addmethod.
template <typename F> method M(F f) { return reinterpret_cast<method>(reinterpret_cast<void (*)(void)>(f)); }

// The grid: value[r][c], the same in every run.
std::vector<double> &grid()
{
    // 1,000,000 values in row-major order, drawn from a generator seeded with 7, each a whole
    // number of hundredths from 0.00 to 999.99.
    static std::vector<double> g = [] {
        std::vector<double> v(static_cast<size_t>(kRows * kColumns));
        std::mt19937 rng(7);
        std::uniform_int_distribution<int> d(0, 99999);
        for (double &x : v)
            x = d(rng) / 100.;
        return v;
    }();
    return g;
}

std::string cell_text(long row, int column)
{
    char buf[32];
    // Row-major index: row 3, column 4 is element 3 * 10 + 4 = 34.
    snprintf(buf, sizeof buf, "%.2f", grid()[static_cast<size_t>(row * kColumns + column)]);
    return buf;
}

// ---- the data view's client: rows are 1 to n, columns "c 0" … ----
struct BenchClient {
    t_object ob;
};

void *client_getcelltext(BenchClient *, t_symbol *col, void *row, char *text, t_ptr_int size)
{
    // Row ids are stored as the numbers 1 to n rather than pointers, so id 1 is grid row 0.
    const long r = static_cast<long>(reinterpret_cast<t_ptr_int>(row)) - 1;
    // The column name is "c N"; skipping the "c" leaves " N", which atoi reads after its leading
    // space, so "c 3" gives 3.
    const int c = atoi(col->name + 1);
    snprintf(text, static_cast<size_t>(size), "%.2f", grid()[static_cast<size_t>(r * kColumns + c)]);
    return nullptr;
}

struct Holder {
    t_object ob;
};
std::unique_ptr<juce::Component> g_held;
// The component passed in is owned by g_held from here on, and any earlier one is deleted; views()
// reads it back after jdataview_patchervis.
void *holder_setcontained(Holder *, t_object *, juce::Component *c)
{
    g_held.reset(c);
    return nullptr;
}

struct Views {
    t_jdataview *dv = nullptr;
    DataViewComponent *component = nullptr;
};

Views &views()
{
    // Built on first use: registers a client class that supplies the cell texts and a holder class
    // that receives the component, then makes the data view with columns "c 0" to "c 9" and
    // 100,000 rows.
    static Views v = [] {
        Views out;
        t_noxclass *client = class_new("dvbenchclient", nullptr, nullptr, sizeof(BenchClient), nullptr, 0);
        class_addmethod(client, M(client_getcelltext), "getcelltext", atomtype_private, 0);
        class_register(_sym_nobox, client);
        t_noxclass *holder = class_new("dvbenchholder", nullptr, nullptr, sizeof(Holder), nullptr, 0);
        class_addmethod(holder, M(holder_setcontained), "setcontainedcomponent", atomtype_private, 0);
        class_register(_sym_nobox, holder);
        out.dv = jdataview_new();
        jdataview_setclient(out.dv, static_cast<t_object *>(object_alloc(client)));
        for (int c = 0; c < kColumns; c++) {
            char name[16];
            snprintf(name, sizeof name, "c %d", c);
            t_jcolumn *col = jdataview_addcolumn(out.dv, gensym(name), nullptr);
            jcolumn_setlabel(col, gensym(name));
            jcolumn_setwidth(col, 60);
        }
        std::vector<void *> rows(static_cast<size_t>(kRows));
        for (long r = 0; r < kRows; r++)
            rows[static_cast<size_t>(r)] = reinterpret_cast<void *>(static_cast<t_ptr_int>(r + 1));
        jdataview_addrows(out.dv, kRows, rows.data());
        jdataview_patchervis(out.dv, static_cast<t_object *>(object_alloc(holder)), nullptr);
        // Null when nothing was handed to the holder or it is not a DataViewComponent; the size is
        // only set when there is one.
        out.component = dynamic_cast<DataViewComponent *>(g_held.get());
        if (out.component)
            out.component->setSize(kWidth, kHeight);
        return out;
    }();
    return v;
}

// ---- the plain table: the same texts, sorted with std::stable_sort ----
class PlainModel : public juce::TableListBoxModel {
public:
    // order maps each displayed row to a grid row; it starts as the identity and is rewritten by
    // each sort.
    PlainModel()
    {
        order.resize(static_cast<size_t>(kRows));
        for (long r = 0; r < kRows; r++)
            order[static_cast<size_t>(r)] = r;
    }
    int getNumRows() override { return static_cast<int>(kRows); }
    void paintRowBackground(juce::Graphics &g, int row, int, int, bool) override
    {
        g.fillAll(row & 1 ? juce::Colour(0xfff2f2f2) : juce::Colours::white);
    }
    void paintCell(juce::Graphics &g, int row, int columnId, int width, int height, bool) override
    {
        g.setColour(juce::Colours::black);
        g.setFont(font);
        // Column ids start at 1 (see Plain below), so columnId - 1 is the grid column.
        g.drawText(juce::String(cell_text(order[static_cast<size_t>(row)], columnId - 1)), 4, 0, width - 4, height,
                   juce::Justification::centredLeft, true);
        g.setColour(juce::Colours::black.withAlpha(0.2f));
        // A 1-pixel line at the cell's right edge separates the columns.
        g.fillRect(width - 1, 0, 1, height);
    }
    // Pairs each row's text with its grid row, in the current order, sorts them stably by text and
    // writes the grid rows back into order, so equal texts keep their previous relative order in
    // both directions.
    void sortOrderChanged(int columnId, bool forwards) override
    {
        const int c = columnId - 1;
        // Texts compared as the data view compares them (lower-cased bytes; here digits only).
        std::vector<std::pair<std::string, long>> keys(order.size());
        for (size_t i = 0; i < order.size(); i++)
            keys[i] = {cell_text(order[i], c), order[i]};
        std::stable_sort(keys.begin(), keys.end(), [forwards](const auto &a, const auto &b) {
            // Texts compare as strings, not numbers: "10.50" comes before "9.99" because '1' is
            // less than '9'.
            return forwards ? a.first < b.first : b.first < a.first;
        });
        for (size_t i = 0; i < order.size(); i++)
            order[i] = keys[i].second;
    }
    std::vector<long> order;
    juce::Font font{14.f};
};

struct Plain {
    PlainModel model;
    juce::TableListBox box{"plain", &model};
    Plain()
    {
        // Column ids are 1 to 10, each 60 wide, resizable from 30 to 200.
        for (int c = 0; c < kColumns; c++)
            box.getHeader().addColumn("c " + juce::String(c), c + 1, 60, 30, 200,
                                      juce::TableHeaderComponent::defaultFlags);
        box.setRowHeight(kRowHeight);
        box.setHeaderHeight(22);
        box.setSize(kWidth, kHeight);
    }
};

Plain &plain()
{
    static Plain p;
    return p;
}

juce::Image &picture()
{
    // One picture shared by every paint in both tables, each paint drawing over the last.
    static juce::Image image(juce::Image::ARGB, kWidth, kHeight, true);
    return image;
}

double now_ms()
{
    // Milliseconds since the steady clock's epoch; only the difference of two readings is used.
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void report(benchmark::State &state, const char *name, double best)
{
    state.counters["ms"] = best;
    g_summary[name] = best;
}

// One row down, then the visible rows painted: averaged over 200 frames per run.
template <typename Box> double scroll_frames(Box &box)
{
    constexpr int kFrames = 200;
    const double start = now_ms();
    for (int f = 0; f < kFrames; f++) {
        // Frame f scrolls to (f + 1) * 18 pixels: frame 0 sits one row down, frame 199 at 3,600
        // pixels.
        box.getViewport()->setViewPosition(0, (f + 1) * kRowHeight);
        juce::Graphics g(picture());
        box.paintEntireComponent(g, false);
    }
    // Back to the top so the next run starts from the same place; this reset falls inside the
    // timed span.
    box.getViewport()->setViewPosition(0, 0);
    return (now_ms() - start) / kFrames;
}

void BM_ScrollDataView(benchmark::State &state)
{
    double best = 0.;
    for (auto _ : state) {
        const double ms = scroll_frames(*views().component->getListBox());
        // Keeps the fastest run; 0 means no run recorded yet.
        best = best == 0. || ms < best ? ms : best;
    }
    report(state, "scroll_dataview_ms", best);
}

void BM_ScrollPlainTable(benchmark::State &state)
{
    double best = 0.;
    for (auto _ : state) {
        const double ms = scroll_frames(plain().box);
        best = best == 0. || ms < best ? ms : best;
    }
    report(state, "scroll_plain_ms", best);
}

// A sort by a column (alternating columns and directions) and the picture of the sorted top rows.
template <typename Sort, typename Box> double sort_and_paint(Sort sort, Box &box, int run)
{
    const double start = now_ms();
    // Run 0 sorts column id 3 forwards, run 1 column id 4 backwards, run 2 column id 3 forwards
    // again, so successive runs never repeat the previous sort.
    sort(3 + run % 2, run % 2 == 0); // each updates its table's content
    juce::Graphics g(picture());
    box.paintEntireComponent(g, false);
    return now_ms() - start;
}

void BM_SortDataView(benchmark::State &state)
{
    double best = 0.;
    int run = 0;
    DataViewComponent *c = views().component;
    for (auto _ : state) {
        const double ms =
            sort_and_paint([c](int id, bool fwd) { c->sortOrderChanged(id, fwd); }, *c->getListBox(), run++);
        best = best == 0. || ms < best ? ms : best;
    }
    report(state, "sort_dataview_ms", best);
}

void BM_SortPlainTable(benchmark::State &state)
{
    double best = 0.;
    int run = 0;
    for (auto _ : state) {
        const double ms = sort_and_paint(
            [](int id, bool fwd) {
                plain().model.sortOrderChanged(id, fwd);
                // Makes the list box re-read the model after its order changed.
                plain().box.updateContent();
            },
                                         plain().box, run++);
        best = best == 0. || ms < best ? ms : best;
    }
    report(state, "sort_plain_ms", best);
}

// Five runs each; report keeps the best of them, not the mean.
BENCHMARK(BM_ScrollDataView)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScrollPlainTable)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SortDataView)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SortPlainTable)->Iterations(5)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    juce::ScopedJuceInitialiser_GUI gui;
    nox_test_boot();
    // The data view's class and its component factory are set up before the benchmarks, since
    // views() makes the data view and its component on first use inside the first benchmark.
    jdataview_initclass();
    DataViewComponent::installFactory();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    auto ratio = [](const char *a, const char *b) {
        // 0 when either time is missing or the plain table's is not positive.
        return g_summary.count(a) && g_summary.count(b) && g_summary[b] > 0. ? g_summary[a] / g_summary[b] : 0.;
    };
    g_summary["scroll_ratio"] = ratio("scroll_dataview_ms", "scroll_plain_ms");
    g_summary["sort_ratio"] = ratio("sort_dataview_ms", "sort_plain_ms");
    for (const auto &[name, value] : g_summary)
        printf("summary: %s=%.3f\n", name.c_str(), value);
    // Deletes the data view's component while gui is still alive; left to the global's own
    // destructor it would go after the toolkit is shut down.
    g_held.reset();
    return 0;
}
