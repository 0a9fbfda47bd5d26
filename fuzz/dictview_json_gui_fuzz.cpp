// Fuzz target: JSON text of any bytes read as the dictionary window's "read" reads it, then the
// dictionary view's tree built from the result and every row painted, headless. Checked: a text
// the reader refuses leaves the shown dictionary's tree exactly as it was; a dictionary read
// becomes the tree without fault.
#include <stdint.h>
#include <stdlib.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <string>
#include <vector>

#include "core/formats/jsonreader.h"
#include "core/kernel/atom.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/shell/post.h"
#include "jpatcherlib/components/DictionaryViewComponent.h"
#include "tests/support/test_kernel.h"

namespace {

// Made once and never deleted, so JUCE stays initialised for every run.
juce::ScopedJuceInitialiser_GUI *s_gui = nullptr;
// Holds shown=before and n=1; each run's view starts from it and returns to it.
t_dictionary *s_shown = nullptr;

// Aborting turns a failed check into a crash libFuzzer reports.
void check(bool ok)
{
    if (!ok)
        abort();
}

// Walks depth first, adding a leaf as "label: value" and a branch as its label before its
// children; items of neither type add no line but their children are still visited.
void collect(juce::TreeViewItem *it, std::vector<std::string> &out)
{
    for (int i = 0; i < it->getNumSubItems(); i++) {
        juce::TreeViewItem *sub = it->getSubItem(i);
        if (auto *l = dynamic_cast<LeafItem *>(sub))
            out.push_back(l->label.toStdString() + ": " + l->valueText().toStdString());
        else if (auto *b = dynamic_cast<BranchItem *>(sub))
            out.push_back(b->label.toStdString());
        collect(sub, out);
    }
}

// Every row paints into the same 200 by 20 image; branches also paint their open/close button.
void paint_all(juce::TreeViewItem *it, juce::Graphics &g)
{
    for (int i = 0; i < it->getNumSubItems(); i++) {
        juce::TreeViewItem *sub = it->getSubItem(i);
        sub->paintItem(g, 200, 20);
        if (auto *b = dynamic_cast<BranchItem *>(sub))
            b->paintOpenCloseButton(g, {0, 0, 24, 20}, juce::Colours::white, false);
        paint_all(sub, g);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    nox_test_boot();
    s_gui = new juce::ScopedJuceInitialiser_GUI();
    t_dictionary *d = dictionary_new();
    dictionary_appendsym(d, gensym("shown"), gensym("before"));
    dictionary_appendlong(d, gensym("n"), 1);
    s_shown = d;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    DictionaryViewComponent view(nullptr);
    view.setSize(200, 200);
    view.regenerateTree(s_shown);
    // Snapshot of the tree built from s_shown, compared after a refused parse.
    std::vector<std::string> before;
    collect(view.root.get(), before);

    t_jsonreader *reader = jsonreader_new();
    check(reader != nullptr);
    t_atom out;
    // Preset to a long so that when the parse fails or gives no object, neither branch below frees
    // anything.
    atom_setlong(&out, 0);
    const char *text = reinterpret_cast<const char *>(data);
    // The length is passed, so the bytes need no terminating zero and may hold zeros.
    if (jsonreader_parse_len(reader, text, static_cast<t_atom_long>(size), &out) != NOX_ERR_NONE) {
        // Starts empty so the error line is empty if nothing is written into it.
        char why[512] = "";
        jsonreader_errorstring(reader, why);
        error("%s", why);
        std::vector<std::string> after;
        collect(view.root.get(), after);
        // The view was not rebuilt on refusal, so its rows must match the snapshot exactly.
        check(after == before);
    } else if (atom_gettype(&out) == atomtype_obj && atom_getobj(&out) &&
               object_classname(atom_getobj(&out)) == _sym_dictionary) {
        // Only a dictionary result is built into the tree.
        auto *d = static_cast<t_dictionary *>(atom_getobj(&out));
        view.regenerateTree(d);
        juce::Image image(juce::Image::ARGB, 200, 20, true);
        juce::Graphics g(image);
        paint_all(view.root.get(), g);
        // The view goes back to s_shown before d is freed.
        view.regenerateTree(s_shown);
        object_free(d);
    } else if (atom_gettype(&out) == atomtype_obj && atom_getobj(&out)) {
        // A result that is an object but not a dictionary is still freed.
        object_free(atom_getobj(&out));
    }
    jsonreader_free(reader);
    // Clears the console, including any error posted above.
    nox_test_console_clear();
    return 0;
}
