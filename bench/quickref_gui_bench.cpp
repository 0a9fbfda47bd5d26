// The quick-reference menu of an object box whose object has 300 attributes: enumerating the
// entries and building the menu, against filling a plain toolkit popup menu with the same 300
// texts. The menu's items are finished (value texts, entry tests, frozen values) only when it is
// shown. The first figure is the building alone (without a view nothing is shown: the menu is
// built and let go of); the second hands the menu to a chooser that finishes the items as showing
// does before the toolkit lays them out, and answers at once.
#include <cstdio>
#include <string>
#include <vector>

#include <juce_gui_basics/juce_gui_basics.h>

#include "bench/bench_support.h"
#include "core/kernel/attr.h"
#include "core/kernel/class.h"
#include "core/kernel/classlookup.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/kernel_internal.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "jpatcherlib/graphics/jpopupmenu_internal.h"
#include "jpatcherlib/model/jpatcher.h"
#include "jpatcherlib/model/jpatcher_accessors.h"
#include "jpatcherlib/ui/jbox_quickref.h"
#include "tests/support/model/patcher_test_boot.h"
#include "tests/support/model/patcher_test_classes.h"

namespace {

constexpr int kAttributes = 300;

struct Wide {
    t_object ob;
    t_atom_long values[kAttributes];
};

void *wide_new(t_symbol *s, long, t_atom *) { return object_alloc(class_findbyname(_sym_box, s)); }

void *view_new(t_symbol *s, long, t_atom *) { return object_alloc(class_findbyname(_sym_nobox, s)); }

void wide_initclass()
{
    t_noxclass *v = class_new("qrbenchview", nox_kernel_internal::as_method(view_new), nullptr, sizeof(t_object),
                              nullptr, atomtype_gimme, 0);
    class_register(_sym_nobox, v);

    t_noxclass *c = class_new("qrbenchwide", nox_kernel_internal::as_method(wide_new), nullptr, sizeof(Wide),
                              nullptr, atomtype_gimme, 0);
    for (int i = 0; i < kAttributes; i++) {
        char name[16];
        std::snprintf(name, sizeof name, "attr%03d", i);
        class_addattr(c, attr_offset_new(name, _sym_long, 0, nullptr, nullptr,
                                         static_cast<long>(offsetof(Wide, values) + i * sizeof(t_atom_long))));
    }
    class_register(_sym_box, c);
}

int answer_none(t_jpopupmenu *, juce::Rectangle<int>, int) { return 0; }

t_jpatcher *s_patcher = nullptr;
t_object *s_box = nullptr;

// Shows the quick reference over and over, answered by the chooser given.
void show_menus(benchmark::State &state, t_jpopupmenu_chooser chooser, t_object *view)
{
    t_jpopupmenu_chooser before = jpopupmenu_setchooser(chooser);
    for (auto _ : state)
        jbox_quickref_show(s_box, view, 0, 0);
    jpopupmenu_setchooser(before);
}

void BM_QuickRef_ShowMenu(benchmark::State &state) { show_menus(state, answer_none, nullptr); }
BENCHMARK(BM_QuickRef_ShowMenu)->Unit(benchmark::kMicrosecond);

// The same menu with its items finished as a shown menu's are (texts with values, entry tests,
// frozen values): what showing it adds before the toolkit lays it out. The menu reaches the
// chooser only with a view to be placed by: a stand-in serves.
int answer_completed(t_jpopupmenu *menu, juce::Rectangle<int>, int)
{
    jpopupmenu_complete(menu);
    return 0;
}

t_object *s_view = nullptr;

void BM_QuickRef_ShowMenuCompleted(benchmark::State &state) { show_menus(state, answer_completed, s_view); }
BENCHMARK(BM_QuickRef_ShowMenuCompleted)->Unit(benchmark::kMicrosecond);

void BM_Toolkit_FillMenu(benchmark::State &state)
{
    std::vector<juce::String> texts;
    for (int i = 0; i < kAttributes; i++) {
        char text[64];
        std::snprintf(text, sizeof text, "    attr%03d [int] (val = 0)", i);
        texts.emplace_back(text);
    }
    for (auto _ : state) {
        juce::PopupMenu menu;
        for (int i = 0; i < kAttributes; i++)
            menu.addItem(i + 1, texts[static_cast<size_t>(i)]);
        benchmark::DoNotOptimize(menu.getNumItems());
    }
}
BENCHMARK(BM_Toolkit_FillMenu)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    nox_test_boot_patcher();
    juce::ScopedJuceInitialiser_GUI gui;
    wide_initclass();
    s_patcher = nox_test_patcher_fromjson(
        R"({"patcher":{"rect":[0,0,600,400],"boxes":[{"box":{"noxclass":"newobj","id":"obj-1","text":"qrbenchwide","patching_rect":[100,200,60,22]}}],"lines":[]}})");
    s_box = s_patcher ? jpatcher_get_firstobject(&s_patcher->p_ob) : nullptr;
    s_view = static_cast<t_object *>(object_new(_sym_nobox, gensym("qrbenchview")));
    if (!s_box || !s_view) {
        std::fprintf(stderr, "quickref_gui_bench: no box\n");
        return 1;
    }
    const nox_bench::RatioPair pairs[] = {
        {"menu of 300 attributes", "BM_QuickRef_ShowMenu", "BM_Toolkit_FillMenu", "quickref_menu"},
        {"menu, items finished", "BM_QuickRef_ShowMenuCompleted", "BM_Toolkit_FillMenu", "quickref_menu_finished"},
    };
    const int rc = nox_bench::run_and_print_ratios(argc, argv, pairs, sizeof pairs / sizeof pairs[0],
                                                   {"quickref us", "toolkit us", 30, 14, 0, 2});
    object_free(s_view);
    object_free(s_patcher);
    return rc;
}
