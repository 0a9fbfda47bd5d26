// Painting 1,000 item rows of the project view into an image, against a plain toolkit tree view
// whose items paint the same texts on the same backgrounds, in the same run. Rows per second for
// both; target: the project view within 1.5 times the plain tree's time.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <juce_gui_basics/juce_gui_basics.h>

#include "core/kernel/class.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/kernel_internal.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysstring.h"
#include "jpatcherlib/components/NoxLookAndFeel.h"
#include "jpatcherlib/components/ProjectViewComponent.h"
#include "jpatcherlib/graphics/jfont_internal.h"
#include "tests/support/test_kernel.h"

namespace {

constexpr int kRows = 1000;
constexpr int kRowHeight = 22;
constexpr int kWidth = 300;

std::map<std::string, double> g_summary;

std::vector<t_symbol *> &item_names()
{
    static std::vector<t_symbol *> names = [] {
        std::vector<t_symbol *> n;
        for (int i = 0; i < kRows; i++)
            n.push_back(gensym(("item" + std::to_string(i) + ".noxpat").c_str()));
        return n;
    }();
    return names;
}

// A data source of one category holding kRows explicit, local items.
struct BenchModel {
    t_object ob;
};
char g_category;

t_object *bench_model()
{
    using nox_kernel_internal::as_method;
    static t_object *model = [] {
        nox_test_boot();
        t_noxclass *c = class_new("pvbenchmodel", nullptr, nullptr, sizeof(BenchModel), nullptr, 0);
        const long P = atomtype_private;
        class_addmethod(c, as_method(+[](BenchModel *) -> t_ptr_int { return 1; }), "getnumcategories", P, 0);
        class_addmethod(c, as_method(+[](BenchModel *, t_ptr_int) -> void * { return &g_category; }),
                        "getcategoryreference", P, 0);
        class_addmethod(c, as_method(+[](BenchModel *, void *) -> t_ptr_int { return kRows; }),
                        "getnumitemsforcategory", P, 0);
        class_addmethod(c, as_method(+[](BenchModel *, void *, t_ptr_int i, t_symbol **name, t_symbol **kind,
                                         long *flags) -> void * {
                            *name = item_names()[static_cast<size_t>(i)];
                            *kind = gensym("patcher");
                            *flags = 2 | 4;
                            return nullptr;
                        }),
                        "getitemincategory", P, 0);
        class_addmethod(c, as_method(+[](BenchModel *, void *, char *out) -> void * {
                            strncpy_zero(out, "PATCHERS", 256);
                            return nullptr;
                        }),
                        "getcategoryheadername", P, 0);
        class_register(_sym_nobox, c);
        return static_cast<t_object *>(object_alloc(c));
    }();
    return model;
}

// Kept to the end of the program: the toolkit is not shut down behind the kernel's back at exit.
juce::ScopedJuceInitialiser_GUI &gui()
{
    static auto *g = new juce::ScopedJuceInitialiser_GUI();
    static auto *laf = new NoxLookAndFeel();
    juce::LookAndFeel::setDefaultLookAndFeel(laf);
    return *g;
}

// A plain row painting what an item row paints: its background and its text at x 32.
class PlainItem : public juce::TreeViewItem {
public:
    PlainItem(juce::String t, int i, bool header) : text(std::move(t)), index(i), isHeader(header) {}
    bool mightContainSubItems() override { return isHeader; }
    int getItemHeight() const override { return kRowHeight; }
    void paintItem(juce::Graphics &g, int width, int height) override
    {
        static const juce::Font font = jfont_make_juce_font("Arial", false, false, 13.);
        g.setColour(index % 2 ? juce::Colours::white : juce::Colour(243, 246, 249));
        g.fillRect(0, 0, width, height);
        g.setColour(juce::Colours::black);
        g.setFont(font);
        g.drawText(text, 32, 0, width - 32, height, juce::Justification::centredLeft, true);
    }
    juce::String text;
    int index;
    bool isHeader;
};

// Paints the component whole into the image and answers the milliseconds it took.
double paint_ms(juce::Component &c, juce::Image &image)
{
    const auto start = std::chrono::steady_clock::now();
    juce::Graphics g(image);
    c.paintEntireComponent(g, false);
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// The tree makes its row components on the message loop.
void settle() { juce::MessageManager::getInstance()->runDispatchLoopUntil(50); }

void BM_ProjectView(benchmark::State &state)
{
    gui();
    ProjectViewComponent view(nullptr, nullptr, bench_model());
    view.setSize(kWidth, (kRows + 1) * kRowHeight);
    settle();
    juce::Image image(juce::Image::ARGB, kWidth, (kRows + 1) * kRowHeight, true);
    paint_ms(view, image); // warm-up: fonts, glyph caches and first allocations
    double total = 0;
    for (auto _ : state)
        total += paint_ms(view, image);
    g_summary["project_view_rows_per_s"] = kRows / (total / static_cast<double>(state.iterations()) / 1000.);
}

void BM_PlainTreeView(benchmark::State &state)
{
    gui();
    auto root = std::make_unique<PlainItem>("root", 0, true);
    juce::TreeView tree;
    tree.setIndentSize(0);
    tree.setDefaultOpenness(true);
    tree.setRootItem(root.get());
    tree.setRootItemVisible(false);
    auto *header = new PlainItem("PATCHERS", 0, true);
    root->addSubItem(header);
    for (int i = 0; i < kRows; i++)
        header->addSubItem(new PlainItem(item_names()[static_cast<size_t>(i)]->name, i, false));
    tree.setSize(kWidth, (kRows + 1) * kRowHeight);
    settle();
    juce::Image image(juce::Image::ARGB, kWidth, (kRows + 1) * kRowHeight, true);
    paint_ms(tree, image); // warm-up, as for the project view
    double total = 0;
    for (auto _ : state)
        total += paint_ms(tree, image);
    g_summary["plain_tree_rows_per_s"] = kRows / (total / static_cast<double>(state.iterations()) / 1000.);
    tree.setRootItem(nullptr);
}

BENCHMARK(BM_ProjectView)->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainTreeView)->Iterations(20)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (g_summary["project_view_rows_per_s"] > 0)
        g_summary["ratio"] = g_summary["plain_tree_rows_per_s"] / g_summary["project_view_rows_per_s"];
    for (const auto &[name, value] : g_summary)
        printf("summary: %s=%.3f\n", name.c_str(), value);
    fflush(stdout);
    return 0;
}
