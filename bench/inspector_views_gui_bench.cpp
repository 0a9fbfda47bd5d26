// Typing a search word into the inspector: once per keystroke of "volume" the All view is selected
// again with the typed text as its filter, over an inspector box of 300 rows in 8 categories whose
// data view has a table component. Beside it, in the same run, the same (name, label) pairs are
// filtered with std::string::find (as written, then upper-cased), sorted by label with
// std::stable_sort and handed to a plain juce::TableListBox model (updateContent).
// Each benchmark reports ms per keystroke (best run); the program ends with `summary: NAME=VALUE`
// lines, the ratio (inspector / plain) among them. Targets: ratio <= 3 and under 2 ms.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <juce_gui_basics/juce_gui_basics.h>

#include "core/kernel/atom.h"
#include "core/kernel/attr.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/class.h"
#include "core/kernel/classlookup.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/kernel_internal.h"
#include "core/kernel/object.h"
#include "core/kernel/registry.h"
#include "core/kernel/symbol.h"
#include "jpatcherlib/components/DataViewComponent.h"
#include "jpatcherlib/components/jdataview.h"
#include "jpatcherlib/components/jinspector.h"
#include "jpatcherlib/components/jinspector_box.h"
#include "jpatcherlib/components/jinspector_views.h"
#include "jpatcherlib/model/jpatcher.h"
#include "tests/support/model/patcher_test_boot.h"
#include "tests/support/model/patcher_test_classes.h"

namespace {

// Row i belongs to category i % 8.
constexpr int kRows = 300;
// The typed text grows one letter per keystroke: "v", "vo", and so on up to "volume".
constexpr const char *kWord = "volume";
// The label word for row i is kWords[(i*7) % 8]. Because 7 and 8 share no factor, (i*7) % 8 is 0
// exactly when i % 8 is 0. So "Volume" labels the 38 rows 0, 8, ..., 296, all of which are in
// Category 0.
const char *const kWords[] = {"Volume", "Colour", "Size", "Speed", "Depth", "Width", "Level", "Offset"};
std::map<std::string, double> g_summary;

template <typename F> method M(F f) { return nox_kernel_internal::as_method(f); }

struct Probe {
    t_object ob;
    void *obex;
};

// The arguments are ignored. The class is looked up by the name the object was created with, and
// the result is null if no such class is found.
void *probe_new(t_symbol *s, long, t_atom *)
{
    t_noxclass *c = class_findbyname(_sym_nobox, s);
    return c ? object_alloc(c) : nullptr;
}

struct Holder {
    t_object ob;
};
// Owns the component handed to holder_setcontained. main resets it before returning, while the
// toolkit initialiser is still alive.
std::unique_ptr<juce::Component> g_held;
// Resetting replaces and deletes any component held before.
void *holder_setcontained(Holder *, t_object *, juce::Component *c)
{
    g_held.reset(c);
    return nullptr;
}

struct Pair {
    std::string name, label;
};

// The attributes: name "attr_NNN", label "<word> NNN", category "Category <k>".
std::vector<Pair> &pairs()
{
    static std::vector<Pair> p = [] {
        std::vector<Pair> out;
        for (int i = 0; i < kRows; i++) {
            char name[32], label[48];
            // %03d pads the number to three digits, for example attr_007 and "Volume 008".
            std::snprintf(name, sizeof name, "attr_%03d", i);
            std::snprintf(label, sizeof label, "%s %03d", kWords[(i * 7) % 8], i);
            out.push_back({name, label});
        }
        return out;
    }();
    return p;
}

struct Inspector {
    t_jinspector *x = nullptr;
};

Inspector &inspector()
{
    static Inspector in = [] {
        Inspector out;
        t_noxclass *c = class_new("viewbenchprobe", M(probe_new), nullptr, sizeof(Probe), nullptr, atomtype_gimme, 0);
        class_obexoffset_set(c, offsetof(Probe, obex));
        class_register(_sym_nobox, c);
        t_noxclass *holder = class_new("viewbenchholder", nullptr, nullptr, sizeof(Holder), nullptr, 0);
        class_addmethod(holder, M(holder_setcontained), "setcontainedcomponent", atomtype_private, 0);
        class_register(_sym_nobox, holder);
        // A single probe object carries all 300 attributes, each with a label and a category, and
        // is the only object the inspector inspects.
        auto *o = static_cast<t_object *>(object_new_typed(_sym_nobox, gensym("viewbenchprobe"), 0, nullptr));
        for (int i = 0; i < kRows; i++) {
            const Pair &p = pairs()[static_cast<size_t>(i)];
            char category[32];
            std::snprintf(category, sizeof category, "Category %d", i % 8);
            object_addattr_parse(o, p.name.c_str(), _sym_long, 0, "0");
            object_attr_addattr_format(o, gensym(p.name.c_str()), "label", _sym_symbol, 0, "s",
                                       gensym(p.label.c_str()));
            object_attr_addattr_format(o, gensym(p.name.c_str()), "category", _sym_symbol, 0, "s", gensym(category));
        }
        t_dictionary *d = dictionary_new();
        t_atom a;
        atom_setlong(&a, reinterpret_cast<t_atom_long>(o));
        dictionary_appendatoms(d, gensym("inspectees"), 1, &a);
        out.x = reinterpret_cast<t_jinspector *>(nox_test_box_fromdictionary(nox_test_patcher_new(), "inspector", d));
        object_free(d);
        if (out.x) {
            // The holder receives the view's component through setcontainedcomponent. Its size is
            // then set to 300 × 400, the same as the plain table.
            jinspector_newpatcherview(out.x, static_cast<t_object *>(object_alloc(holder)));
            if (g_held)
                g_held->setSize(300, 400);
        }
        return out;
    }();
    return in;
}

// ---- the plain table ----
class PlainModel : public juce::TableListBoxModel {
public:
    int getNumRows() override { return static_cast<int>(rows.size()); }
    void paintRowBackground(juce::Graphics &, int, int, int, bool) override {}
    void paintCell(juce::Graphics &g, int row, int, int width, int height, bool) override
    {
        g.drawText(juce::String(rows[static_cast<size_t>(row)]->label), 0, 0, width, height,
                   juce::Justification::centredLeft, true);
    }
    // These pointers point into the static vector from pairs(), which lives as long as the
    // program.
    std::vector<const Pair *> rows;
};

struct Plain {
    PlainModel model;
    // Members are built in declaration order, so the model already exists when the table box takes
    // its address.
    juce::TableListBox box{"plain", &model};
    Plain()
    {
        box.getHeader().addColumn("Setting", 1, 150);
        box.getHeader().addColumn("Value", 2, 150);
        box.setSize(300, 400);
    }
};

Plain &plain()
{
    static Plain p;
    return p;
}

std::string upper(const std::string &s)
{
    // Copies at most 511 characters before upper-casing them.
    std::string u(s, 0, std::min<size_t>(s.size(), 511));
    for (char &c : u)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return u;
}

// A row is kept if the typed text occurs in its name or label, either as written or upper-cased on
// both sides. "volume" misses "Volume 000" as written but matches after upper-casing, so 38 rows
// are kept. The stable sort leaves equal labels in their original order.
void plain_keystroke(const std::string &typed)
{
    std::vector<const Pair *> shown;
    const std::string utyped = upper(typed);
    for (const Pair &p : pairs())
        if (p.name.find(typed) != std::string::npos || p.label.find(typed) != std::string::npos ||
            upper(p.name).find(utyped) != std::string::npos || upper(p.label).find(utyped) != std::string::npos)
            shown.push_back(&p);
    std::stable_sort(shown.begin(), shown.end(), [](const Pair *a, const Pair *b) { return a->label < b->label; });
    plain().model.rows = std::move(shown);
    plain().box.updateContent();
}

void inspector_keystroke(const std::string &typed)
{
    t_jinspector *x = inspector().x;
    // The filter is set before the view is selected again, so the selection runs with the new
    // text.
    x->filter = gensym(typed.c_str());
    jinspector_selectview(x, 3);
}

double now_ms()
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The six keystrokes of the word; ms per keystroke.
template <typename F> double type_word(F keystroke)
{
    const std::string word = kWord;
    const double start = now_ms();
    for (size_t n = 1; n <= word.size(); n++)
        keystroke(word.substr(0, n));
    return (now_ms() - start) / static_cast<double>(word.size());
}

void report(benchmark::State &state, const char *name, double best)
{
    state.counters["ms"] = best;
    g_summary[name] = best;
}

void BM_InspectorTextFilter(benchmark::State &state)
{
    double best = 0.;
    for (auto _ : state) {
        const double ms = type_word(inspector_keystroke);
        // Zero means no time yet, so the first iteration always sets best.
        best = best == 0. || ms < best ? ms : best;
    }
    report(state, "inspector_keystroke_ms", best);
    t_jdataview *dv = reinterpret_cast<t_jdataview *>(inspector().x->dv);
    // Read after the loop, so this is the row count left by the last keystroke, "volume".
    g_summary["inspector_rows_shown"] = dv ? jdataview_getnumrows(dv) : 0;
}

void BM_PlainTextFilter(benchmark::State &state)
{
    double best = 0.;
    for (auto _ : state) {
        const double ms = type_word(plain_keystroke);
        best = best == 0. || ms < best ? ms : best;
    }
    report(state, "plain_keystroke_ms", best);
    g_summary["plain_rows_shown"] = static_cast<double>(plain().model.rows.size());
}

// 50 iterations per repetition. Each repetition calls the function again with its own best, and
// report overwrites the summary entry, so the last repetition's value remains.
BENCHMARK(BM_InspectorTextFilter)->Iterations(50)->Repetitions(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainTextFilter)->Iterations(50)->Repetitions(3)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    // The initialiser is declared first in main so the toolkit outlives the benchmarks and the
    // reset of g_held.
    juce::ScopedJuceInitialiser_GUI gui;
    nox_test_boot_patcher();
    jdataview_initclass();
    // The view makers and classes are set up before any benchmark builds the inspector through
    // inspector().
    jinspector_views_setmakers();
    jinspector_initclass();
    DataViewComponent::installFactory();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The ratio is added only when the plain time is above zero. The inspector time's map lookup
    // creates an entry of 0 if that benchmark did not run.
    if (g_summary.count("plain_keystroke_ms") && g_summary["plain_keystroke_ms"] > 0.)
        g_summary["ratio"] = g_summary["inspector_keystroke_ms"] / g_summary["plain_keystroke_ms"];
    for (const auto &[name, value] : g_summary)
        std::printf("summary: %s=%.3f\n", name.c_str(), value);
    // The held component is destroyed here, before the toolkit initialiser goes out of scope.
    g_held.reset();
    return 0;
}
