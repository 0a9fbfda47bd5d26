// The data view's table with in-cell editors over 100,000 rows: a check box, a slider (range 0 to
// 1) and a menu (value by index) in every row, beside a plain juce::TableListBox whose model makes
// a juce::ToggleButton, a juce::Slider and a juce::ComboBox per cell (reused as the toolkit's
// examples do, made only for a cell that has none), in the same run and at the same size (20 rows
// visible). Per frame: one row down and the visible rows painted into a picture. Reported: ms per
// frame (best run of 200 frames) and editors made per frame (only newly visible cells get one).
// The program ends with `summary: NAME=VALUE` lines, the ratio (data view / plain table) among them.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include <juce_gui_basics/juce_gui_basics.h>

#include "core/kernel/atom.h"
#include "core/kernel/class.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "jpatcherlib/components/DataTableComponent.h"
#include "jpatcherlib/components/DataViewComponent.h"
#include "jpatcherlib/components/jcolumn.h"
#include "jpatcherlib/components/jdataview.h"
#include "tests/support/test_kernel.h"

namespace {

// The constants make both tables the same size: kWidth = 3 * 120 = 360 pixels and kHeight = 22
// (header) + 20 * 22 = 462 pixels, so exactly 20 rows are visible under the header.
constexpr long kRows = 100000;
constexpr int kRowHeight = 22;
constexpr int kVisibleRows = 20;
constexpr int kColumnWidth = 120;
constexpr int kWidth = 3 * kColumnWidth;
constexpr int kHeight = 22 + kVisibleRows * kRowHeight;
constexpr int kFrames = 200;
const char *const kItems[] = {"low", "middle", "high"};
std::map<std::string, double> g_summary;

// Casts any function pointer to the kernel's method type, through a plain function pointer, so it
// can be passed to class_addmethod.
template <typename F> method M(F f) { return reinterpret_cast<method>(reinterpret_cast<void (*)(void)>(f)); }

// Rows are stored as the integers 1 to kRows disguised as pointers; this turns one back into its
// number.
long row_of(void *row) { return static_cast<long>(reinterpret_cast<t_ptr_int>(row)); }

// ---- the data view's client: columns "check", "slider", "menu"; rows 1 to n ----
struct BenchClient {
    t_object ob;
};

// The values depend only on the row number, so they can be checked and they match the plain table.
// For example, row 7 gives check 1, slider 0.07 and menu index 1.
void *client_getcellvalue(BenchClient *, t_symbol *col, void *row, long *count, t_atom *argv)
{
    // The caller must supply room for at least one atom; otherwise nothing is written and count is
    // left alone.
    if (!count || *count < 1 || !argv)
        return nullptr;
    const long r = row_of(row);
    if (col == gensym("check"))
        atom_setlong(argv, r & 1);
    else if (col == gensym("slider"))
        atom_setfloat(argv, (r % 100) / 100.);
    else
        atom_setlong(argv, r % 3);
    *count = 1;
    return nullptr;
}

// Every menu lists the same three items, and the current index is the row number mod 3. Row 7
// selects "middle".
void *client_getcellmenu(BenchClient *, t_symbol *, void *row, long *count, t_atom *argv, char **, long *current)
{
    // At least three atoms of room are needed, because all three items are written at once.
    if (!count || !argv || *count < 3)
        return nullptr;
    for (int i = 0; i < 3; i++)
        atom_setsym(argv + i, gensym(kItems[i]));
    *count = 3;
    if (current)
        *current = row_of(row) % 3;
    return nullptr;
}

// Picks one editor kind per column: "check", "slider", and anything else, which is the menu
// column. Only the slider and menu columns get option bits.
void *client_rowcomp(BenchClient *, t_symbol *col, void *, long *kind, long *options)
{
    *kind = col == gensym("check") ? 1 : col == gensym("slider") ? 3 : 5;
    *options = col == gensym("slider") ? 0x3 : col == gensym("menu") ? 0x1 : 0;
    return nullptr;
}

// Edits are accepted and ignored, because the benchmark never changes a value.
void *client_setvalue(BenchClient *, t_symbol *, void *, t_ptr_int, t_atom *) { return nullptr; }

struct Holder {
    t_object ob;
};
std::unique_ptr<juce::Component> g_held;
// The data view hands its component to this holder; g_held takes ownership, and main resets it
// before the GUI initialiser goes out of scope.
void *holder_setcontained(Holder *, t_object *, juce::Component *c)
{
    g_held.reset(c);
    return nullptr;
}

long g_editorsMade = 0;
// Installed in main as the data view's cell editor maker. It counts each editor before handing the
// work to the stock maker, so the count covers every editor the data view makes.
juce::Component *counting_maker(DataViewComponent &owner, long kind, long options)
{
    g_editorsMade++;
    return DataTableComponent::makeEditor(owner, kind, options);
}

DataViewComponent *table()
{
    // The data view, with its 100,000 rows and its client and holder classes, is built once on
    // first use and shared by every run.
    static DataViewComponent *component = [] {
        t_noxclass *client = class_new("celledbenchclient", nullptr, nullptr, sizeof(BenchClient), nullptr, 0);
        class_addmethod(client, M(client_getcellvalue), "getcellvalue", atomtype_private, 0);
        class_addmethod(client, M(client_getcellmenu), "getcellmenu", atomtype_private, 0);
        class_addmethod(client, M(client_rowcomp), "rowcomp", atomtype_private, 0);
        class_addmethod(client, M(client_setvalue), "setvalue", atomtype_private, 0);
        // Both classes are registered in the nobox name space so the data view can reach them by
        // name.
        class_register(_sym_nobox, client);
        t_noxclass *holder = class_new("celledbenchholder", nullptr, nullptr, sizeof(Holder), nullptr, 0);
        class_addmethod(holder, M(holder_setcontained), "setcontainedcomponent", atomtype_private, 0);
        class_register(_sym_nobox, holder);
        t_jdataview *dv = jdataview_new();
        jdataview_setclient(dv, static_cast<t_object *>(object_alloc(client)));
        jdataview_setheight(dv, kRowHeight);
        for (const char *name : {"check", "slider", "menu"}) {
            t_jcolumn *col = jdataview_addcolumn(dv, gensym(name), nullptr);
            jcolumn_setlabel(col, gensym(name));
            jcolumn_setwidth(col, kColumnWidth);
            jcolumn_setrowcomponentmsg(col, gensym("rowcomp"));
            jcolumn_setvaluemsg(col, gensym("setvalue"), nullptr, nullptr);
        }
        // The rows are passed as the numbers 1 to kRows; row_of reads them back in the client's
        // methods.
        std::vector<void *> rows(static_cast<size_t>(kRows));
        for (long r = 0; r < kRows; r++)
            rows[static_cast<size_t>(r)] = reinterpret_cast<void *>(static_cast<t_ptr_int>(r + 1));
        jdataview_addrows(dv, kRows, rows.data());
        // Showing the view makes its component, which arrives through holder_setcontained in
        // g_held; it is then sized like the plain table.
        jdataview_patchervis(dv, static_cast<t_object *>(object_alloc(holder)), nullptr);
        auto *c = dynamic_cast<DataViewComponent *>(g_held.get());
        if (c)
            c->setSize(kWidth, kHeight);
        return c;
    }();
    return component;
}

// ---- the plain table: toolkit editors, reused as the toolkit's examples reuse them ----
class PlainModel : public juce::TableListBoxModel {
public:
    int getNumRows() override { return static_cast<int>(kRows); }
    void paintRowBackground(juce::Graphics &g, int row, int, int, bool) override
    {
        g.fillAll(row & 1 ? juce::Colour(0xfff2f2f2) : juce::Colours::white);
    }
    // Cells paint nothing themselves, so each frame draws only the row backgrounds and the
    // editors, the same as the data view.
    void paintCell(juce::Graphics &, int, int, int, int, bool) override {}
    juce::Component *refreshComponentForCell(int row, int columnId, bool, juce::Component *existing) override
    {
        // The toolkit's rows start at 0, so row 6 becomes r = 7, matching the data view's seventh
        // row.
        const long r = row + 1;
        if (columnId == 1) {
            auto *b = dynamic_cast<juce::ToggleButton *>(existing);
            // An existing editor of the right type is reused; an editor of another type, or no
            // editor, leads to a new one. Only this path counts toward made.
            if (!b) {
                delete existing;
                b = new juce::ToggleButton();
                made++;
            }
            b->setToggleState(r & 1, juce::dontSendNotification);
            return b;
        }
        if (columnId == 2) {
            auto *s = dynamic_cast<juce::Slider *>(existing);
            if (!s) {
                delete existing;
                s = new juce::Slider(juce::Slider::LinearHorizontal, juce::Slider::NoTextBox);
                s->setRange(0., 1., 0.);
                made++;
            }
            s->setValue((r % 100) / 100., juce::dontSendNotification);
            return s;
        }
        auto *m = dynamic_cast<juce::ComboBox *>(existing);
        if (!m) {
            delete existing;
            m = new juce::ComboBox();
            for (int i = 0; i < 3; i++)
                m->addItem(kItems[i], i + 1);
            made++;
        }
        // Item ids start at 1 here (row number mod 3, plus 1), because the toolkit reserves id 0
        // for no selection.
        m->setSelectedId(static_cast<int>(r % 3) + 1, juce::dontSendNotification);
        return m;
    }
    // The plain table's counterpart of g_editorsMade: editors constructed by
    // refreshComponentForCell.
    long made = 0;
};

struct Plain {
    PlainModel model;
    juce::TableListBox box{"plain", &model};
    Plain()
    {
        int id = 1;
        for (const char *name : {"check", "slider", "menu"})
            box.getHeader().addColumn(name, id++, kColumnWidth, 30, 400, juce::TableHeaderComponent::defaultFlags);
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
    // One shared offscreen ARGB picture that every frame of both tables paints into.
    static juce::Image image(juce::Image::ARGB, kWidth, kHeight, true);
    return image;
}

double now_ms()
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// One row down, then the visible rows painted, per frame; answers ms per frame and sets the
// editors made per frame. Each run starts at the top, its first frame after the editors of the
// first screen were made.
template <typename Box> double scroll_frames(Box &box, const long &made, double &madePerFrame)
{
    // The view goes back to the top and is painted once before timing, so the first screen's
    // editors are made outside the measured frames and outside the count.
    box.getViewport()->setViewPosition(0, 0);
    {
        juce::Graphics g(picture());
        box.paintEntireComponent(g, false);
    }
    const long before = made;
    const double start = now_ms();
    for (int f = 0; f < kFrames; f++) {
        // Frame f scrolls to (f + 1) * 22 pixels, which is exactly one row per frame; the last
        // frame sits at 4400 pixels, which is row 200.
        box.getViewport()->setViewPosition(0, (f + 1) * kRowHeight);
        juce::Graphics g(picture());
        box.paintEntireComponent(g, false);
    }
    const double ms = (now_ms() - start) / kFrames;
    // For example, 600 editors made over 200 frames gives 3.0, which is one new row of three cells
    // per frame.
    madePerFrame = static_cast<double>(made - before) / kFrames;
    return ms;
}

void BM_ScrollEditorsDataView(benchmark::State &state)
{
    double best = 0., made = 0.;
    for (auto _ : state) {
        const double ms = scroll_frames(*table()->getListBox(), g_editorsMade, made);
        // Keeps the fastest of the five iterations; 0 marks that no time has been recorded yet.
        best = best == 0. || ms < best ? ms : best;
    }
    state.counters["ms"] = best;
    // This is the count from the last iteration only, because each call to scroll_frames
    // overwrites made.
    state.counters["made_per_frame"] = made;
    g_summary["scroll_dataview_ms"] = best;
    g_summary["dataview_editors_made_per_frame"] = made;
}

void BM_ScrollEditorsPlainTable(benchmark::State &state)
{
    double best = 0., made = 0.;
    for (auto _ : state) {
        const double ms = scroll_frames(plain().box, plain().model.made, made);
        best = best == 0. || ms < best ? ms : best;
    }
    state.counters["ms"] = best;
    state.counters["made_per_frame"] = made;
    g_summary["scroll_plain_ms"] = best;
    g_summary["plain_editors_made_per_frame"] = made;
}

BENCHMARK(BM_ScrollEditorsDataView)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScrollEditorsPlainTable)->Iterations(5)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    // The toolkit and the kernel are started, and the data view's class, factory and counting
    // maker are installed, before any benchmark builds a table.
    juce::ScopedJuceInitialiser_GUI gui;
    nox_test_boot();
    jdataview_initclass();
    DataViewComponent::installFactory();
    DataViewComponent::setCellEditorMaker(counting_maker);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The ratio is written only when the plain table reported a time above zero. For example, 3.0
    // ms over 1.5 ms gives scroll_ratio = 2.000.
    if (g_summary.count("scroll_plain_ms") && g_summary["scroll_plain_ms"] > 0.)
        g_summary["scroll_ratio"] = g_summary["scroll_dataview_ms"] / g_summary["scroll_plain_ms"];
    // g_summary is a std::map, so the summary lines come out sorted by name.
    for (const auto &[name, value] : g_summary)
        printf("summary: %s=%.3f\n", name.c_str(), value);
    g_held.reset();
    return 0;
}
