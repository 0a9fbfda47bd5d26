// Fuzz target: texts typed into a data view's text label cell, committed through the label into a
// recording client. The input: one byte of option choices (a unit after the value, store as one
// symbol, store as a string, typing restricted to a filter, a menu of values), one byte choosing a
// menu item, then lines: the cell's current value (message text), its units, its filter characters,
// and the typed text (the rest, newlines kept). Typed text and filter reach the editor as the
// toolkit's strings (bytes that are not UTF-8 read as Latin-1); the cell's value and units go to the
// client as they are.
// Checked: with a unit the value written holds at most the first 15 typed atoms and the old unit
// last (16 atoms at most); a restricted text editor keeps only filter characters (an empty filter
// restricts nothing); a unit or value
// chosen from the menu replaces only the last atom; nothing crashes, leaks or reads out of bounds.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include <juce_gui_basics/juce_gui_basics.h>

#include "core/kernel/atom.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "fuzz/fuzz_reader.h"
#include "jpatcherlib/audiohost/outside_text.h"
#include "jpatcherlib/components/DataTableComponent.h"
#include "jpatcherlib/components/DataViewComponent.h"
#include "jpatcherlib/components/LabelCustomComponent.h"
#include "jpatcherlib/components/jdataview.h"
#include "jpatcherlib/components/tests/cell_client.h"
#include "jpatcherlib/components/tests/holder_view.h"
#include "tests/support/model/patcher_test_boot.h"
#include "fuzz/fuzz_toolkit.h"

namespace {

t_jdataview *s_dv = nullptr;
t_object *s_client = nullptr;
DataViewComponent *s_comp = nullptr;
int s_pick = 0;

int pick_item(juce::PopupMenu &menu, juce::Rectangle<int>)
{
    int n = 0;
    for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
        n++;
    return n > 0 ? s_pick % (n + 1) : 0;
}

[[noreturn]] void fail(const char *what)
{
    fprintf(stderr, "cell_text_gui_fuzz: %s\n", what);
    abort();
}

// The same atom bit for bit (atom_equal answers 0 for a semicolon and for NaN, which are copied
// unchanged all the same).
bool same_atom(const t_atom &a, const t_atom &b)
{
    return a.type == b.type && memcmp(&a.value, &b.value, sizeof a.value) == 0;
}

// Whether the client was written to (begin and end of change are sent also when nothing is).
bool wrote()
{
    for (const std::string &line : cell_client::log())
        if (line.rfind("set ", 0) == 0)
            return true;
    return false;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    nox_fuzz_open_toolkit();
    nox_test_boot_patcher();
    jdataview_initclass();
    DataViewComponent::installFactory();
    DataTableComponent::registerEditors();
    DataTableComponent::setMenuShower(pick_item);
    s_dv = cell_client::dataview_new(&s_client, 1, 200);
    t_object *view = components_test::holder_new();
    jdataview_patchervis(s_dv, view, nullptr);
    s_comp = dynamic_cast<DataViewComponent *>(components_test::held().get());
    if (s_comp)
        s_comp->setBounds(0, 0, 220, 100);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (!s_comp)
        return 0;
    nox_fuzz::Reader in{data, size};
    const uint8_t choice = in.byte();
    s_pick = in.byte();
    long options = 0;
    if (choice & 1)
        options |= 0x80;
    if (choice & 2)
        options |= 0x1;
    if (choice & 4)
        options |= 0x4000;
    if (choice & 8)
        options |= 0x2000;
    if (choice & 16)
        options |= 0x800;
    std::vector<std::string> lines;
    in.lines([&](const char *p, size_t n) {
        if (lines.size() < 4)
            lines.emplace_back(p, n);
        else
            lines.back() += "\n" + std::string(p, n);
    });
    lines.resize(4);

    cell_client::Cell &cell = cell_client::cells()[1];
    cell = cell_client::Cell();
    cell.kind = 2;
    cell.options = options;
    cell.values = cell_client::atoms(lines[0].c_str());
    cell.units = cell_client::atoms(lines[1].c_str());
    cell.menu = cell.units;
    cell.filter = lines[2];
    cell_client::log().clear();
    const std::vector<t_atom> old = cell.values;

    void *section = jdataview_getnthsection(s_dv, 0);
    const int column = static_cast<int>(jdataview_colname2id(s_dv, gensym("c")));
    {
        LabelCustomComponent label(*s_comp, options);
        label.setBounds(0, 0, 200, 24);
        label.setSectionRowAndColumn(section, 0, column);
        label.setRowRef(cell_client::row_ref(1));

        // Typed through the text editor when one opens (a restricted one keeps only the filter's
        // characters), else set as the label's edited text.
        const juce::String typed = outside_text(lines[3].c_str());
        label.edit();
        if (juce::TextEditor *ed = label.getLabel()->getCurrentTextEditor()) {
            ed->selectAll();
            ed->insertTextAtCaret(typed);
            const juce::String allowed = outside_text(lines[2].c_str());
            if ((options & 0x2000) && allowed.isNotEmpty()) { // an empty filter restricts nothing
                const juce::String got = ed->getText();
                for (int i = 0; i < got.length(); i++)
                    if (!allowed.containsChar(got[i]))
                        fail("a character outside the filter was typed");
            }
            label.getLabel()->hideEditor(false);
        } else {
            label.getLabel()->setText(typed, true);
        }
        if ((options & 0x80) && wrote()) {
            const std::vector<t_atom> &now = cell.values;
            if (now.size() > 16)
                fail("more than 16 atoms written with a unit");
            // The label reads at most 16 value atoms: the last of those is the unit it keeps.
            const size_t seen = std::min<size_t>(old.size(), 16);
            if (seen > 0 && !now.empty() && !same_atom(now.back(), old[seen - 1]))
                fail("the unit was not kept last");
        }

        // The unit or value menu: a choice replaces the last atom only.
        const std::vector<t_atom> before = cell.values;
        cell_client::log().clear();
        label.showValueMenu();
        if ((options & 0x80) && wrote() && cell.values.size() > 1 &&
            before.size() == cell.values.size())
            for (size_t i = 0; i + 1 < before.size(); i++)
                if (!same_atom(before[i], cell.values[i]))
                    fail("a menu choice changed more than the last atom");
    }
    cell_client::log().clear();
    return 0;
}
