// Typing into a box: 1,000 keys typed into an object box being edited (each change goes to the
// box's "settext", re-measures its text and refits the box), against the same keys typed into a
// plain toolkit TextEditor of the same font and size, in the same run. The ratio is the cost of
// the box's text editing per key over the toolkit's own editor; the target is at most 3.
#include <juce_gui_basics/juce_gui_basics.h>

#include <string>

#include "bench/bench_support.h"
#include "core/kernel/method.h"
#include "jpatcherlib/graphics/jgraphics.h"
#include "jpatcherlib/model/jbox.h"
#include "jpatcherlib/model/jpatcher.h"
#include "jpatcherlib/model/jpatcher_accessors.h"
#include "jpatcherlib/ui/BoxComponent.h"
#include "jpatcherlib/ui/PatcherComponent.h"
#include "jpatcherlib/ui/TextfieldComponent.h"
#include "jpatcherlib/ui/TextfieldTextEditor.h"
#include "jpatcherlib/ui/patcherview.h"
#include "jpatcherlib/ui/textfield.h"
#include "tests/support/model/patcher_test_boot.h"
#include "tests/support/model/patcher_test_classes.h"

namespace {

constexpr int kKeys = 1000;
const t_rect kRect = {20., 20., 80., 22.};

// The keys: words and numbers as an object box's arguments would be typed.
const std::string &keys()
{
    static const std::string text = [] {
        std::string t;
        for (int i = 0; t.size() < kKeys; i++)
            t += "gain " + std::to_string(i * 37 % 1000) + " ";
        return t.substr(0, kKeys);
    }();
    return text;
}

void type_all(juce::TextEditor &e)
{
    for (char c : keys())
        e.keyPressed(juce::KeyPress(c, juce::ModifierKeys(), static_cast<juce::juce_wchar>(c)));
}

struct Scene {
    t_jpatcher *patcher = nullptr;
    t_object *view = nullptr;
    t_object *box = nullptr;

    Scene()
    {
        nox_test_boot_patcher();
        textfield_initclass();
        nox_test_box_classes_init();
        patcherview_initclass();
        patcher = nox_test_patcher_new();
        t_dictionary *d = dictionary_fromtext("@patching_rect 20 20 80 22");
        dictionary_appendsym(d, gensym("noxclass"), gensym("newobj"));
        dictionary_appendstring(d, gensym("text"), "");
        box = newobject_fromdictionary(&patcher->p_ob, d);
        object_free(d);
        t_atom a;
        atom_setobj(&a, patcher);
        view = static_cast<t_object *>(object_new_typed(gensym("nobox"), gensym("patcherview"), 1, &a));
        if (!box || !view)
            abort();
        reinterpret_cast<t_patcherview *>(view)->canvas->setBounds(0, 0, 1200, 800);
    }
    TextfieldTextEditor *editor()
    {
        BoxComponent *bc = reinterpret_cast<t_patcherview *>(view)->canvas->boxComponentFromBox(box);
        return bc && bc->getTextfieldComponent() ? bc->getTextfieldComponent()->getEditor() : nullptr;
    }
};

Scene &scene()
{
    static Scene s;
    return s;
}

void BM_TypeIntoObjectBox(benchmark::State &state)
{
    Scene &s = scene();
    for (auto _ : state) {
        state.PauseTiming();
        // A fresh edit of an empty box of the first size each time (nothing committed).
        if (TextfieldTextEditor *e = s.editor())
            e->setTextWithoutNotification("");
        jbox_set_rect_for_view(s.box, s.view, &kRect);
        object_method(s.box, gensym("settext"), const_cast<char *>(""));
        object_method(s.view, gensym("begineditbox"), s.box);
        TextfieldTextEditor *e = s.editor();
        if (!e)
            abort();
        juce::MessageManager::getInstance()->runDispatchLoopUntil(1);
        state.ResumeTiming();
        type_all(*e);
    }
    state.SetItemsProcessed(state.iterations() * kKeys);
}
BENCHMARK(BM_TypeIntoObjectBox)->Unit(benchmark::kMillisecond);

void BM_TypeIntoToolkitEditor(benchmark::State &state)
{
    Scene &s = scene();
    TextfieldTextEditor *boxEditor = s.editor();
    juce::TextEditor e;
    e.setMultiLine(true, true);
    e.setReturnKeyStartsNewLine(true);
    e.setScrollbarsShown(false);
    if (boxEditor) {
        e.setFont(boxEditor->getFont());
        e.setBounds(boxEditor->getBounds());
    } else {
        e.setBounds(0, 0, 74, 16);
    }
    for (auto _ : state) {
        state.PauseTiming();
        e.clear();
        juce::MessageManager::getInstance()->runDispatchLoopUntil(1);
        state.ResumeTiming();
        type_all(e);
    }
    state.SetItemsProcessed(state.iterations() * kKeys);
}
BENCHMARK(BM_TypeIntoToolkitEditor)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    juce::ScopedJuceInitialiser_GUI gui;
    jgraphics_init();
    const nox_bench::RatioPair pairs[] = {
        {"1,000 keys typed", "BM_TypeIntoObjectBox", "BM_TypeIntoToolkitEditor", "textfield_edit_typing"},
    };
    return nox_bench::run_and_print_ratios(argc, argv, pairs, sizeof pairs / sizeof pairs[0],
                                           {"box ms", "toolkit ms", 32, 12, 2, 3});
}
