// Completion latency per keystroke: class names typed key by key into an editor with the
// completion popup (kept off the desktop) over 2,000 class names with a 500-entry typed-text
// history; each key asks the owner's three queries (the history moving its names to the front),
// reloads the sectioned list and fills in the best name. The owner is a real object box in a
// patcher whose class name space holds the 2,000 classes; the tests' rich owner (the same names,
// each with a description) is measured beside it. Against, in the same run, a plain prefix filter
// of the same names into std::string and a juce::ListBox reload per key. The target: at most 4
// times the plain filter, and under 16 ms per keystroke.
#include <juce_gui_basics/juce_gui_basics.h>

#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "core/kernel/class.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/kernel_internal.h"
#include "core/kernel/object.h"
#include "jpatcherlib/components/markup_layout.h"
#include "jpatcherlib/graphics/jgraphics.h"
#include "jpatcherlib/model/jpatcher.h"
#include "jpatcherlib/model/userhistory.h"
#include "jpatcherlib/ui/AutoCompletionComponent.h"
#include "jpatcherlib/ui/tests/autocompletion_owner.h"
#include "tests/support/model/patcher_test_boot.h"
#include "tests/support/model/patcher_test_classes.h"

namespace {

constexpr int kNames = 2000;
constexpr int kHistory = 500;

// 2,000 names of three syllables each, in no particular order.
const std::vector<std::string> &names()
{
    static const std::vector<std::string> all = [] {
        const char *syllables[] = {"pa", "ro", "me", "li", "tu", "ka", "so", "ne", "bi", "gu", "da", "fe", "zo"};
        std::vector<std::string> v;
        for (int i = 0; static_cast<int>(v.size()) < kNames; i++)
            v.push_back(std::string(syllables[(i * 7) % 13]) + syllables[(i / 13) % 13] + syllables[(i / 169) % 13]);
        return v;
    }();
    return all;
}

// The words typed: every 97th name, so the typed prefixes meet a few dozen names each.
const std::vector<std::string> &words()
{
    static const std::vector<std::string> w = [] {
        std::vector<std::string> v;
        for (size_t i = 0; i < names().size(); i += 97)
            v.push_back(names()[i]);
        return v;
    }();
    return w;
}

struct Plain {
    t_object ob;
};

void *plain_new(t_symbol *, long, t_atom *) { return nullptr; }

// The real object box: a box of class "newobj" in a patcher whose class name space holds the
// 2,000 names as classes.
t_object *s_box = nullptr;

void start()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    nox_test_boot_patcher();
    jgraphics_init();
    layout_initclass();
    actest::owner();
    actest::set_classes(names(), std::vector<std::string>(names().size(), "a class for the benchmark"));
    actest::data().useHistory = true;
    userhistory_init();
    for (int i = 0; i < kHistory; i++)
        userhistory_add(gensym("newobj"), gensym(names()[static_cast<size_t>(i * 3 % kNames)].c_str()), gensym("object"),
                        nullptr);
    AutoCompletionComponent::offDesktop = true;
    for (const std::string &n : names())
        class_register(gensym("acbench"), class_new(n.c_str(), nox_kernel_internal::as_method(plain_new), nullptr,
                                                    sizeof(Plain), nullptr, atomtype_gimme, 0));
    t_jpatcher *p = nox_test_patcher_new();
    s_box = p ? newobject_sprintf(&p->p_ob, "@noxclass newobj @text \"\"") : nullptr;
    if (p)
        p->p_classnamespace = gensym("acbench");
}

int keys_per_round()
{
    int n = 0;
    for (const std::string &w : words())
        n += static_cast<int>(w.size());
    return n;
}

void type_words(benchmark::State &state, t_object *owner)
{
    if (!owner) {
        state.SkipWithError("no completion owner");
        return;
    }
    juce::TextEditor editor;
    editor.setMultiLine(true, true);
    editor.setSize(200, 20);
    AutoCompletionComponent popup(editor, owner);
    for (auto _ : state) {
        for (const std::string &w : words()) {
            state.PauseTiming();
            editor.setText({}, false);
            juce::MessageManager::getInstance()->runDispatchLoopUntil(0);
            state.ResumeTiming();
            for (char c : w) {
                // The key replaces a filled-in remainder, then the popup completes.
                editor.insertTextAtCaret(juce::String::charToString(static_cast<juce::juce_wchar>(c)));
                popup.tryToComplete(true);
            }
        }
    }
    state.SetItemsProcessed(state.iterations() * keys_per_round());
}

void BM_CompletionPopup(benchmark::State &state)
{
    start();
    type_words(state, s_box);
}
BENCHMARK(BM_CompletionPopup)->Unit(benchmark::kMillisecond);

void BM_CompletionPopup_RichOwner(benchmark::State &state)
{
    start();
    type_words(state, actest::owner());
}
BENCHMARK(BM_CompletionPopup_RichOwner)->Unit(benchmark::kMillisecond);

struct PlainModel : juce::ListBoxModel {
    std::vector<std::string> shown;
    int getNumRows() override { return static_cast<int>(shown.size()); }
    void paintListBoxItem(int, juce::Graphics &, int, int, bool) override {}
};

void BM_PlainPrefixFilter(benchmark::State &state)
{
    start();
    PlainModel model;
    juce::ListBox list({}, &model);
    list.setSize(350, 140);
    list.setRowHeight(20);
    for (auto _ : state) {
        for (const std::string &w : words()) {
            std::string typed;
            for (char c : w) {
                typed += c;
                model.shown.clear();
                for (const std::string &n : names())
                    if (n.compare(0, typed.size(), typed) == 0)
                        model.shown.push_back(n);
                list.updateContent();
            }
        }
    }
    state.SetItemsProcessed(state.iterations() * keys_per_round());
}
BENCHMARK(BM_PlainPrefixFilter)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    juce::ScopedJuceInitialiser_GUI gui;
    const nox_bench::RatioPair pairs[] = {
        {"words typed key by key (object box)", "BM_CompletionPopup", "BM_PlainPrefixFilter", "autocompletion_keystrokes"},
        {"words typed key by key (rich owner)", "BM_CompletionPopup_RichOwner", "BM_PlainPrefixFilter",
         "autocompletion_keystrokes_richowner"},
    };
    return nox_bench::run_and_print_ratios(argc, argv, pairs, sizeof pairs / sizeof pairs[0],
                                           {"popup ns", "plain ns", 40, 12, 0, 2});
}
