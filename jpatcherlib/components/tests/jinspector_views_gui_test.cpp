// The inspector's views in a real patcher window (run under xvfb-run): the All view with its
// category sections (one titled from an SVG icon file) against a reference picture, and the All
// tab's category menu, driven through the menu window's peer.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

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
#include "jpatcherlib/components/DataTableComponent.h"
#include "jpatcherlib/components/DataViewComponent.h"
#include "jpatcherlib/components/NoxLookAndFeel.h"
#include "jpatcherlib/components/jdataview.h"
#include "jpatcherlib/components/jinspector.h"
#include "jpatcherlib/components/jinspector_box.h"
#include "jpatcherlib/components/jinspector_views.h"
#include "jpatcherlib/components/tests/dataview_window.h"
#include "jpatcherlib/components/tests/gui_helpers.h"
#include "jpatcherlib/components/tests/inspector_probe.h"
#include "jpatcherlib/graphics/jinput.h"
#include "jpatcherlib/graphics/jpopupmenu_internal.h"
#include "jpatcherlib/graphics/jpopupmenu_item.h"
#include "jpatcherlib/graphics/tests/popupmenu_driver.h"
#include "jpatcherlib/ui/jdrag.h"
#include "jpatcherlib/ui/tests/patcherview_fixture.h"
#include "tests/support/display_guard.h"
#include "tests/support/model/patcher_test_boot.h"
#include "tests/support/model/patcher_test_classes.h"
#include "tests/support/model/search_folder.h"
#include "tests/support/reference_picture.h"
#include "tests/support/scratch_folder.h"

namespace jinspector_views_gui_test {

using components_test::pump;

// S interns the text with gensym, so section names and attribute names can be compared by pointer,
// as the EXPECT_EQ on a section's name does.
t_symbol *S(const char *s) { return gensym(s); }

// Each call makes a fresh object of the "viewguiprobe" class; this test frees it itself once the
// view and patcher are gone.
t_object *probe() { return inspector_probe::probe_new_of("viewguiprobe"); }

// Adds a long attribute valued 0 under `name`, then gives it a "category" attribute, which picks
// its section in the All view, and a "label" attribute, which is the text its row shows.
void add(t_object *o, const char *name, const char *category, const char *label)
{
    object_addattr_parse(o, name, _sym_long, 0, "0");
    object_attr_addattr_format(o, S(name), "category", _sym_symbol, 0, "s", S(category));
    object_attr_addattr_format(o, S(name), "label", _sym_symbol, 0, "s", S(label));
}

// Read by the inspector through test_clock once SetUp installs it, so tab drags see only the times
// the test sets: 50000 for the first drag, then 900 more for the drags that must open nothing.
uint64_t g_now = 0;
uint64_t test_clock() { return g_now; }

// Needs a display: without one the test is skipped. It boots the patcher kernel, starts the data
// view window with the inspector's makers and class set up, and joins a scratch folder to the
// search path so "shapes.svg" written there can be found as a category icon.
class InspectorViewsGuiTest : public ScratchFolderTest
{
  protected:
    void SetUp() override
    {
        OPEN_DISPLAY_OR_SKIP(gui);
        nox_test_boot_patcher();
        // The makers and the inspector class are set up inside the window start, before any
        // inspector box is made.
        dataview_window::start([] {
            jinspector_views_setmakers();
            jinspector_initclass();
        });
        pvtest::cordview_boot();
        juce::Typeface::clearTypefaceCache();
        ASSERT_TRUE(make_root("/tmp/inspector-views-XXXXXX"));
        // folder and slow receive what nox_test_searchpath_leave needs later; joined is set only
        // after the join succeeds, so TearDown never leaves a folder that was not joined.
        ASSERT_TRUE(nox_test_searchpath_join(root, &folder, &slow));
        joined = true;
        jinspector_settabdragclock(test_clock);
    }
    void TearDown() override
    {
        // The fake clock is removed first, so nothing after this test reads g_now.
        jinspector_settabdragclock(nullptr);
        if (joined)
            nox_test_searchpath_leave(folder, slow);
        dataview_window::stop(gui);
        ScratchFolderTest::TearDown();
    }
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> gui;
    short folder = 0;
    long slow = 0;
    bool joined = false;
};

TEST_F(InspectorViewsGuiTest, AllViewSectionsAndTheCategoryMenu)
{
    // an icon for the category named after its file: a blue square with a yellow dot
    write("shapes.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"12\" height=\"12\">"
                        "<rect width=\"12\" height=\"12\" fill=\"#2050c0\"/>"
                        "<circle cx=\"6\" cy=\"6\" r=\"3\" fill=\"#f0d020\"/></svg>");
    t_object *o = probe();
    add(o, "speed", "Motion", "Speed");
    add(o, "rate", "Motion", "Rate");
    add(o, "gain", "Sound", "Gain");
    add(o, "pan", "Sound", "Pan");
    // Fourteen attributes "s01" to "s14" in the icon's category give the All view more rows than
    // the 200-pixel-high box can show, which the later check that the scroll start is above 0
    // depends on.
    for (int i = 1; i <= 14; i++) {
        char name[16], label[16];
        std::snprintf(name, sizeof(name), "s%02d", i);
        std::snprintf(label, sizeof(label), "Shape %02d", i);
        add(o, name, "shapes.svg", label);
    }
    t_jpatcher *p = nox_test_patcher_new();
    ASSERT_NE(p, nullptr);
    char text[256];
    // The inspectee is handed over as its pointer printed as a long integer, read back as a long
    // atom by @inspectees.
    std::snprintf(text, sizeof(text), "@noxclass inspector @patching_rect 10 40 300 200 @inspectees %lld",
                  static_cast<long long>(reinterpret_cast<t_atom_long>(o)));
    t_object *box = newobject_sprintf(&p->p_ob, "%s", text);
    ASSERT_NE(box, nullptr);
    // The new box is the inspector object itself, so its pointer is used as a t_jinspector.
    auto *x = reinterpret_cast<t_jinspector *>(box);
    // the view-selector tab above the inspector; the stand-in calls no drag callback itself
    t_object *tab = newobject_sprintf(&p->p_ob, "@noxclass tab @patching_rect 10 10 300 24");
    ASSERT_NE(tab, nullptr);
    t_object *v = pvtest::make_view(p);
    ASSERT_NE(v, nullptr);
    {
        // The returned handle keeps the 330×260 window shown at 60,60 until this block ends;
        // everything that needs the window stays inside the block.
        auto shown = dataview_window::show_locked(v, 60, 60, 330, 260);
        DataViewComponent *comp = dataview_window::component_of(v, box);
        ASSERT_NE(comp, nullptr);
        t_jdataview *dv = comp->getDataView();

        // View 3 is the All view: one section per category, all open.
        jinspector_selectview(x, 3);
        pump(100);
        ASSERT_EQ(jdataview_numsections(dv), 4); // the data view's own first section and three
        t_jdv_section *shapes = jdataview_getnthsection(dv, 3);
        // The section titled "shapes" comes from the category "shapes.svg" with ".svg" left out of
        // the title; its icon is loaded from that file.
        EXPECT_EQ(jdataview_section_getname(dv, shapes), S("shapes"));
        EXPECT_NE(jdataview_section_geticon(dv, shapes), nullptr);
        // Parks the pointer at 325,255, inside the window's bottom-right corner and away from the
        // rows, before the snapshot is taken.
        components_test::mouseAt(shown.get(), shown->localPointToGlobal(juce::Point<int>(325, 255)), false);
        pump(100);
        // The canvas drawn on white at 330×260 is compared with the reference picture kept in
        // data/inspector beside this source file.
        const juce::Image image = components_test::snapshotOnWhite(pvtest::canvas(v), 330, 260);
        expect_reference_picture(image, std::string(__FILE__).substr(0, std::string(__FILE__).find_last_of('/')) +
                                            "/data/inspector/views_all.png");

        // the category menu: a click on its third item ("shapes") opens that section alone and
        // scrolls to it
        auto anchor = popupmenu_driver::focusedAnchor();
        // The All tab's name; a drag on it opens the category menu, while another tab's name opens
        // none.
        t_symbol *all = jinspector_viewname(x, 3);
        int shownMenus = 0;
        std::vector<std::string> items;
        g_now = 50000;
        {
            // The script runs one step for each menu shown. The first step records the text of
            // items 1 to 3. The second moves to item 3, then presses and releases there, which
            // chooses "shapes".
            popupmenu_driver::Script script({[&] {
                                                 shownMenus++;
                                                 for (int id = 1; id <= 3; id++)
                                                     if (auto *item = popupmenu_driver::itemIn(
                                                             popupmenu_driver::menuWindow(), id))
                                                         items.push_back(item->getItem()->text.toStdString());
                                             },
                                             [&] {
                                                 auto *w = popupmenu_driver::menuWindow();
                                                 const auto at = popupmenu_driver::centreOf(3);
                                                 popupmenu_driver::moveTo(w, at);
                                                 popupmenu_driver::moveTo(w, at, true);
                                                 popupmenu_driver::moveTo(w, at, false);
                                             }});
            // The menu runs inside this call. Its choice only takes effect later, once the
            // low-priority queue runs.
            jinspector_tabdrag(x, tab, all, 40);
        }
        EXPECT_EQ(shownMenus, 1);
        // The items come in the same byte order as the sections: "Motion", "Sound", then "shapes".
        EXPECT_EQ(items, (std::vector<std::string>{"Motion", "Sound", "shapes"}));
        // within a second of its closing the drag opens nothing (nor does another tab)
        g_now += 900;
        {
            // Counts any menu that opens and closes it with Escape through its window's peer, so a
            // menu opened by mistake cannot hold up the test.
            popupmenu_driver::Script guard({[&] {
                shownMenus++;
                if (auto *w = popupmenu_driver::menuWindow())
                    w->getPeer()->handleKeyPress(juce::KeyPress(juce::KeyPress::escapeKey));
            }});
            jinspector_tabdrag(x, tab, all, 40);
            // The "Basic" tab also opens no menu.
            jinspector_tabdrag(x, tab, S("Basic"), 40);
        }
        EXPECT_EQ(shownMenus, 1);
        // Clears the modifier state JUCE keeps, so no button is still held from the scripted click
        // when the queue runs.
        juce::ModifierKeys::currentModifiers = juce::ModifierKeys();
        // Here the menu's choice is carried out: the "shapes" section is opened alone and scrolled
        // to.
        nox_test_run_low();
        pump(100);
        // Section 0 belongs to the data view itself, so only the inspector's sections, from 1 on,
        // are checked.
        for (long i = 1; i < jdataview_numsections(dv); i++) {
            t_jdv_section *s = jdataview_getnthsection(dv, i);
            EXPECT_EQ(jdataview_section_isopen(dv, s) != 0, s == shapes) << i;
        }
        double min = 0, max = 0, start = 0, size = 0;
        // A return of 0 means the scroll values were filled in.
        ASSERT_EQ(jdataview_getvertscrollvalues(dv, &min, &max, &start, &size), 0);
        EXPECT_GT(start, 0.) << "scrolled down to the section";
        // selecting a view scrolls back to the top
        jinspector_selectview(x, 3);
        pump(50);
        ASSERT_EQ(jdataview_getvertscrollvalues(dv, &min, &max, &start, &size), 0);
        EXPECT_EQ(start, 0.);
        // The focus anchor is released before the shown window closes at the end of the block.
        anchor.reset();
    }
    // The view and the patcher holding the inspector box go first; the probe that box inspects is
    // freed last.
    object_free(v);
    object_free(p);
    object_free(o);
}

} // namespace jinspector_views_gui_test
