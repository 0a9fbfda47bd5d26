// Building and painting one screen (600 x 400) of the dictionary view for a dictionary of 10,000
// keys of which 1,000 are nested dictionaries, against a plain toolkit tree view whose items paint
// the same texts, in the same run. Target: the dictionary view within twice the plain tree's time.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include <juce_gui_basics/juce_gui_basics.h>

#include "core/kernel/atom.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "jpatcherlib/components/DictionaryViewComponent.h"
#include "tests/support/test_kernel.h"

namespace {

constexpr int kKeys = 10000;
constexpr int kNested = 1000;

std::map<std::string, double> g_summary;

t_dictionary *dictionary()
{
    // Built once, on the first call from either benchmark, which also boots the kernel; the
    // dictionary is never freed and is shared by both benchmarks, so both walk identical data.
    static t_dictionary *d = [] {
        nox_test_boot();
        t_dictionary *x = dictionary_new();
        for (int i = 0; i < kKeys; i++) {
            const std::string key = "key" + std::to_string(i);
            // kKeys / kNested is 10, so key0, key10, … key9990 become nested dictionaries (1,000
            // of them), each holding an "inner" long and a "name" symbol; of the other keys,
            // multiples of 3 such as key3 or key9 hold i * 0.5 as a float, and the rest hold i as
            // a long (key30 is nested, since the first test wins).
            if (i % (kKeys / kNested) == 0) {
                t_dictionary *sub = dictionary_new();
                dictionary_appendlong(sub, gensym("inner"), i);
                dictionary_appendsym(sub, gensym("name"), gensym(("n" + std::to_string(i)).c_str()));
                dictionary_appenddictionary(x, gensym(key.c_str()), reinterpret_cast<t_object *>(sub));
            } else if (i % 3 == 0) {
                dictionary_appendfloat(x, gensym(key.c_str()), i * 0.5);
            } else {
                dictionary_appendlong(x, gensym(key.c_str()), i);
            }
        }
        return x;
    }();
    return d;
}

// Kept to the end of the program: the toolkit is not shut down behind the kernel's back at exit.
juce::ScopedJuceInitialiser_GUI &gui()
{
    // Allocated on first use and never deleted, so its destructor does not run at exit; both
    // benchmarks call gui() before anything touches the toolkit.
    static auto *g = new juce::ScopedJuceInitialiser_GUI();
    return *g;
}

// A plain row: paints its text, 20 high, as the dictionary view's rows.
class PlainItem : public juce::TreeViewItem {
public:
    PlainItem(juce::String t, bool branch) : text(std::move(t)), isBranch(branch) {}
    // Only items made for nested dictionaries are branches; leaves report no sub-items.
    bool mightContainSubItems() override { return isBranch; }
    int getItemHeight() const override { return 20; }
    void paintItem(juce::Graphics &g, int width, int height) override
    {
        g.setColour(juce::Colours::black);
        g.setFont(juce::Font("Arial", 13.0f, juce::Font::plain));
        // The text is inset 5 pixels and cut with an ellipsis when wider than the row.
        g.drawText(text, 5, 0, width - 5, height, juce::Justification::centredLeft, true);
    }
    juce::String text;
    bool isBranch;
};

// Walks the dictionary's keys in their stored order, recursing into nested dictionaries, so the
// plain tree has the same shape and row texts as the data: a nested dictionary becomes a branch
// labelled by its key, and any other value becomes a leaf "key: value" using atom_string.
void add_plain(juce::TreeViewItem *parent, t_dictionary *d)
{
    long n = 0;
    t_symbol **keys = nullptr;
    dictionary_getkeys_ordered(d, &n, &keys);
    for (long i = 0; i < n; i++) {
        t_atom a;
        dictionary_getatom(d, keys[i], &a);
        // An object value counts as a branch only if its class is dictionary; any other object is
        // shown as a leaf.
        if (atom_gettype(&a) == atomtype_obj && object_classname(atom_getobj(&a)) == _sym_dictionary) {
            auto *b = new PlainItem(keys[i]->name, true);
            parent->addSubItem(b);
            add_plain(b, static_cast<t_dictionary *>(atom_getobj(&a)));
        } else {
            parent->addSubItem(new PlainItem(juce::String(keys[i]->name) + ": " + atom_string(&a), false));
        }
    }
    // The key array from dictionary_getkeys_ordered is handed back here, after every key has been
    // used.
    dictionary_freekeys(d, n, keys);
}

// The inner scope destroys the view before returning, so construction, filling, painting and
// destruction are all inside the caller's timed span.
void build_and_paint_view(t_dictionary *d, juce::Image &image)
{
    {
        DictionaryViewComponent view(nullptr);
        view.setSize(600, 400);
        view.regenerateTree(d);
        juce::Graphics g(image);
        view.paintEntireComponent(g, false);
    }
}

// Times each iteration with steady_clock itself; the warm-up call before the loop is left out of
// the average.
void BM_DictionaryView(benchmark::State &state)
{
    gui();
    t_dictionary *d = dictionary();
    juce::Image image(juce::Image::ARGB, 600, 400, true);
    double total = 0;
    build_and_paint_view(d, image); // warm-up: fonts, glyph caches and first allocations
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        build_and_paint_view(d, image);
        total += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    }
    // The mean in milliseconds over the iterations (5, as registered below).
    g_summary["dictionary_view_ms"] = total / static_cast<double>(state.iterations());
}


// Same steps as build_and_paint_view, again with everything built and destroyed inside the timed
// call.
void build_and_paint_plain(t_dictionary *d, juce::Image &image)
{
    {
        {
            auto root = std::make_unique<PlainItem>("root", true);
            juce::TreeView tree;
            // Every item is open, with the root hidden, so the top-level keys are the first rows;
            // only the 20 rows that fit 400 pixels at 20 high are painted.
            tree.setDefaultOpenness(true);
            tree.setRootItem(root.get());
            tree.setRootItemVisible(false);
            tree.setSize(600, 400);
            add_plain(root.get(), d);
            // Lets the tree lay out the items added after the root was set.
            root->treeHasChanged();
            juce::Graphics g(image);
            tree.paintEntireComponent(g, false);
            // Detaches the root before the tree is destroyed; the unique_ptr then deletes the root
            // and its sub-items at the end of the scope.
            tree.setRootItem(nullptr);
        }
    }
}

void BM_PlainTreeView(benchmark::State &state)
{
    gui();
    t_dictionary *d = dictionary();
    juce::Image image(juce::Image::ARGB, 600, 400, true);
    double total = 0;
    build_and_paint_plain(d, image); // warm-up, as for the dictionary view
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        build_and_paint_plain(d, image);
        total += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    }
    g_summary["plain_tree_ms"] = total / static_cast<double>(state.iterations());
}


BENCHMARK(BM_DictionaryView)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainTreeView)->Iterations(5)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // operator[] inserts 0 for a missing time, so the ratio is only written when the plain tree
    // ran and took a positive time.
    if (g_summary["plain_tree_ms"] > 0)
        g_summary["ratio"] = g_summary["dictionary_view_ms"] / g_summary["plain_tree_ms"];
    // std::map prints the entries in key order: dictionary_view_ms, plain_tree_ms, ratio.
    for (const auto &[name, value] : g_summary)
        printf("summary: %s=%.3f\n", name.c_str(), value);
    fflush(stdout);
    return 0;
}
