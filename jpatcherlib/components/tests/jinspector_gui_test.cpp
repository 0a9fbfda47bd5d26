// The inspector box in a real patcher window (run under xvfb-run), over two boxes of the same
// patcher: typing a number into a Value cell sets both boxes in one undo step, a click on a
// check box toggles it, and the window is compared with its reference picture.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include <juce_gui_basics/juce_gui_basics.h>

#include "core/kernel/atom.h"
#include "core/kernel/attr.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/hashtab.h"
#include "core/kernel/object.h"
#include "core/kernel/sysmem.h"
#include "core/kernel/symbol.h"
#include "jpatcherlib/components/DataTableComponent.h"
#include "jpatcherlib/components/DataViewComponent.h"
#include "jpatcherlib/components/HierarchicalTableListBox.h"
#include "jpatcherlib/components/NoxLookAndFeel.h"
#include "jpatcherlib/components/jdataview.h"
#include "jpatcherlib/components/jinspector.h"
#include "jpatcherlib/components/jinspector_edit.h"
#include "jpatcherlib/components/jinspector_rows.h"
#include "jpatcherlib/components/systemclip.h"
#include "jpatcherlib/components/tests/dataview_window.h"
#include "jpatcherlib/components/tests/gui_helpers.h"
#include "jpatcherlib/model/jclipboard.h"
#include "jpatcherlib/model/jpatchercontroller.h"
#include "jpatcherlib/ui/jdrag.h"
#include "jpatcherlib/ui/tests/patcherview_fixture.h"
#include "tests/support/display_guard.h"
#include "tests/support/model/patcher_test_boot.h"
#include "tests/support/model/patcher_test_classes.h"
#include "tests/support/reference_picture.h"

namespace jinspector_gui_test {

using components_test::pump;

// Drives a real inspector in a shown patcher window with synthetic mouse and key events and checks
// the attribute values that result. SetUp opens a display or skips the test, boots the patcher,
// the dataview window and the cord view, and clears the typeface cache before each test. Each test
// adds attributes to test boxes at run time and puts an inspector over them by pointer. It then
// finds an attribute's row through the inspector's rows table and the dataview's row ids, scrolls
// that row into view and clicks its cell. The copy test installs an in-memory clipboard and unsets
// the backend when it ends. S is shorthand for gensym.
t_symbol *S(const char *s) { return gensym(s); }

class InspectorGuiTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        OPEN_DISPLAY_OR_SKIP(gui);
        nox_test_boot_patcher();
        dataview_window::start(jinspector_initclass);
        pvtest::cordview_boot();
        juce::Typeface::clearTypefaceCache();
    }
    void TearDown() override { dataview_window::stop(gui); }
    // Moves the pointer to the point, presses and releases there, then clears JUCE's global
    // modifier state so no button stays down for the next event. Two calls in a row make the
    // double click that opens an editor.
    void click(juce::Component *window, juce::Point<int> at)
    {
        components_test::mouseAt(window, at, false);
        components_test::mouseAt(window, at, true);
        components_test::mouseAt(window, at, false);
        juce::ModifierKeys::currentModifiers = juce::ModifierKeys();
        pump(20);
    }
    void key(juce::Component *window, const juce::KeyPress &k)
    {
        // The key goes straight to the window's peer, so it reaches whichever component has
        // keyboard focus; the pump lets the resulting handling run.
        window->getPeer()->handleKeyPress(k);
        pump(10);
    }
    // An inspector box at 10 10 360 300 over the objects, with further attributes.
    static t_object *inspector_over(t_jpatcher *p, const std::vector<t_object *> &objects, const char *attrs)
    {
        // The caller's attributes go before @inspectees, so the inspectees stay last; each object
        // is written as its pointer cast to an integer.
        std::string text = "@noxclass inspector @patching_rect 10 10 360 300 ";
        text += attrs;
        text += " @inspectees";
        for (t_object *o : objects)
            text += " " + std::to_string(reinterpret_cast<t_atom_long>(o));
        return newobject_sprintf(&p->p_ob, "%s", text.c_str());
    }
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> gui;
};

TEST_F(InspectorGuiTest, EditingCellsSetsBothBoxesAndTheWindowMatchesItsPicture)
{
    t_jpatcher *p = nox_test_patcher_new();
    ASSERT_NE(p, nullptr);
    t_object *a = &nox_test_box_new(p, "testuibox", "@patching_rect 10 400 20 20")->b_ob;
    t_object *b = &nox_test_box_new(p, "testuibox", "@patching_rect 40 400 20 20")->b_ob;
    for (t_object *o : {a, b}) {
        // mood is a long starting at 1 with the label Mood. lit is a long starting at 0 with style
        // onoff, whose Value cell the test toggles with a single click.
        object_addattr_parse(o, "mood", _sym_long, 0, "1");
        object_attr_addattr_format(o, S("mood"), "label", _sym_symbol, 0, "s", S("Mood"));
        object_addattr_parse(o, "lit", _sym_long, 0, "0");
        object_attr_addattr_format(o, S("lit"), "style", _sym_symbol, 0, "s", S("onoff"));
        object_attr_addattr_format(o, S("lit"), "label", _sym_symbol, 0, "s", S("Lit"));
    }
    t_object *box = inspector_over(p, {a, b}, "@boxtarget 1");
    ASSERT_NE(box, nullptr);
    // The test treats the new box as the inspector's struct to reach its dataview and rows table.
    auto *insp = reinterpret_cast<t_jinspector *>(box);
    t_object *v = pvtest::make_view(p);
    ASSERT_NE(v, nullptr);
    {
        // The block scopes the shown window, so it goes away before the view and the patcher are
        // freed at the end.
        auto shown = dataview_window::show_locked(v, 60, 60, 440, 330);
        DataViewComponent *comp = dataview_window::component_of(v, box);
        ASSERT_NE(comp, nullptr);
        t_jdataview *dv = comp->getDataView();
        // The component shows the inspector's own dataview, so row ids taken from dv address the
        // inspector's rows.
        ASSERT_EQ(&dv->ob, insp->dv);
        t_object *r = nullptr;
        ASSERT_EQ(hashtab_lookup(insp->rows, S("mood"), &r), NOX_ERR_NONE);
        // The rows table maps an attribute name to its row object; row2id turns that into the
        // index used for scrolling and cell lookup.
        const long moodRow = jdataview_row2id(dv, r, nullptr);
        ASSERT_EQ(hashtab_lookup(insp->rows, S("lit"), &r), NOX_ERR_NONE);
        const long litRow = jdataview_row2id(dv, r, nullptr);
        const int value = static_cast<int>(jdataview_colname2id(dv, S("value")));
        HierarchicalTableListBox *list = comp->getListBox();
        // Every row used here is addressed in the first section.
        void *section = jdataview_getnthsection(dv, 0);

        // a number: double click on its Value cell, type 5 and Return
        list->scrollToEnsureSectionRowIsOnscreen(section, static_cast<int>(moodRow));
        pump(30);
        // The cell is fetched only after scrolling and pumping, so the point clicked is on screen.
        juce::Component *cell = list->getSectionCellComponent(section, value, static_cast<int>(moodRow));
        ASSERT_NE(cell, nullptr);
        // mouseAt takes screen coordinates, so the cell's centre is taken in screen bounds.
        const juce::Point<int> at = cell->getScreenBounds().getCentre();
        click(shown.get(), at);
        click(shown.get(), at);
        pump(60);
        for (char ch : std::string("5"))
            key(shown.get(), juce::KeyPress(ch, 0, static_cast<juce::juce_wchar>(ch)));
        key(shown.get(), juce::KeyPress(juce::KeyPress::returnKey));
        pump(60);
        // One edit set both boxes; editactive 0 shows that Return closed the editor.
        EXPECT_EQ(object_attr_getlong(a, S("mood")), 5);
        EXPECT_EQ(object_attr_getlong(b, S("mood")), 5);
        EXPECT_EQ(object_attr_getlong(a, S("editactive")), 0);
        // A single undo brings both boxes back to 1, so the two sets were one undo step.
        jpatchercontroller_undo(reinterpret_cast<t_jpatchercontroller *>(p->p_controller)); // one step
        EXPECT_EQ(object_attr_getlong(a, S("mood")), 1);
        EXPECT_EQ(object_attr_getlong(b, S("mood")), 1);

        // an onoff: one click toggles it on both boxes
        list->scrollToEnsureSectionRowIsOnscreen(section, static_cast<int>(litRow));
        pump(30);
        juce::Component *check = list->getSectionCellComponent(section, value, static_cast<int>(litRow));
        ASSERT_NE(check, nullptr);
        // The check box toggles on one click; no editor opens.
        click(shown.get(), check->getScreenBounds().getCentre());
        pump(60);
        EXPECT_EQ(object_attr_getlong(a, S("lit")), 1);
        EXPECT_EQ(object_attr_getlong(b, S("lit")), 1);

        // an instance attribute: its Setting cell renames it
        t_attreditor *inst = jinspector_tool_addinstance(insp);
        ASSERT_NE(inst, nullptr);
        for (t_object *o : {a, b})
            object_attr_addattr_parse(o, inst->name, "instanceattr", _sym_long, 0, "1");
        pump(60);
        const long instRow = jdataview_row2id(dv, inst, nullptr);
        const int name = static_cast<int>(jdataview_colname2id(dv, S("name")));
        list->scrollToEnsureSectionRowIsOnscreen(section, static_cast<int>(instRow));
        pump(30);
        juce::Component *setting = list->getSectionCellComponent(section, name, static_cast<int>(instRow));
        ASSERT_NE(setting, nullptr);
        const juce::Point<int> sat = setting->getScreenBounds().getCentre();
        click(shown.get(), sat);
        click(shown.get(), sat);
        pump(60);
        // Ctrl+A selects the generated name in the editor, so the typed text replaces it.
        key(shown.get(), juce::KeyPress('a', juce::ModifierKeys::ctrlModifier, 'a'));
        for (char ch : std::string("speed"))
            key(shown.get(), juce::KeyPress(ch, 0, static_cast<juce::juce_wchar>(ch)));
        key(shown.get(), juce::KeyPress(juce::KeyPress::returnKey));
        pump(60);
        // The rename changes the row's name and gives each box an attribute under the new name.
        EXPECT_EQ(inst->name, S("speed"));
        EXPECT_NE(object_attr_get(a, S("speed")), nullptr);
        EXPECT_NE(object_attr_get(b, S("speed")), nullptr);
        // The instance row is removed so the picture below does not show it.
        jinspector_tool_removeinstance(insp, inst);
        pump(60);

        list->scrollToEnsureSectionRowIsOnscreen(section, 0);
        // Parks the pointer at 435 325, the bottom right corner of the 440 by 330 window, away
        // from every row before the snapshot.
        components_test::mouseAt(shown.get(), shown->localPointToGlobal(juce::Point<int>(435, 325)), false);
        pump(100);
        const juce::Image image = components_test::snapshotOnWhite(pvtest::canvas(v), 440, 330);
        // The reference picture lives in data/inspector beside this source file, found from the
        // directory part of __FILE__.
        expect_reference_picture(image, std::string(__FILE__).substr(0, std::string(__FILE__).find_last_of('/')) +
                                            "/data/inspector/window.png");
    }
    object_free(v);
    object_free(p);
}

TEST_F(InspectorGuiTest, CopyPutsTheSelectedRowsAttributeOnTheClipboard)
{
    // The clipboard class, then an emptied in-memory system clipboard bound in, so copies are read
    // back from memory; the backend is unset at the end.
    clipboard_initclass();
    systemclip_memory_install();
    systemclip_memory_settext(nullptr, 0);
    systemclip_bindclipboard();
    t_jpatcher *p = nox_test_patcher_new();
    ASSERT_NE(p, nullptr);
    t_object *a = &nox_test_box_new(p, "testuibox", "@patching_rect 10 400 20 20")->b_ob;
    object_addattr_parse(a, "mood", _sym_long, 0, "7");
    object_attr_addattr_format(a, S("mood"), "label", _sym_symbol, 0, "s", S("Mood"));
    t_object *box = inspector_over(p, {a}, "");
    ASSERT_NE(box, nullptr);
    auto *insp = reinterpret_cast<t_jinspector *>(box);
    t_object *v = pvtest::make_view(p);
    ASSERT_NE(v, nullptr);
    {
        auto shown = pvtest::window_showing(v, 60, 60, 440, 330);
        // The low-priority queue is run and a long pump follows, so deferred work settles before
        // the rows are looked up.
        nox_test_run_low();
        pump(200);
        DataViewComponent *comp = dataview_window::component_of(v, box);
        ASSERT_NE(comp, nullptr);
        t_jdataview *dv = comp->getDataView();
        t_object *r = nullptr;
        ASSERT_EQ(hashtab_lookup(insp->rows, S("mood"), &r), NOX_ERR_NONE);
        const int row = static_cast<int>(jdataview_row2id(dv, r, nullptr));
        HierarchicalTableListBox *list = comp->getListBox();
        void *section = jdataview_getnthsection(dv, 0);

        jinspector_copy(insp); // nothing selected: nothing copied
        long length = 0;
        t_handle h = sysmem_newhandle(0);
        // A nonzero result shows that the emptied clipboard still holds no text.
        EXPECT_NE(systemclip_gettext(&length, h), 0);

        // a click on the row's Setting cell selects it
        list->scrollToEnsureSectionRowIsOnscreen(section, row);
        pump(30);
        juce::Component *cell =
            list->getSectionCellComponent(section, static_cast<int>(jdataview_colname2id(dv, S("name"))), row);
        ASSERT_NE(cell, nullptr);
        // One click on the name column selects the row; getselected returns 0 when a row is
        // selected and hands back its editor.
        click(shown.get(), cell->getScreenBounds().getCentre());
        t_attreditor *selected = nullptr;
        ASSERT_EQ(jinspector_getselected(insp, &selected), 0);
        EXPECT_EQ(&selected->ob, r);

        jinspector_copy(insp);
        ASSERT_EQ(systemclip_gettext(&length, h), 0);
        t_dictionary *d = nullptr;
        // The copied text parses as a dictionary whose attributes subdictionary holds mood; on
        // failure, the raw clipboard text is printed.
        ASSERT_EQ(clipboard_text_todictionary(*h, length, &d), NOX_ERR_NONE);
        t_object *attrs = nullptr;
        ASSERT_EQ(dictionary_getdictionary(d, S("attributes"), &attrs), NOX_ERR_NONE);
        t_atom_long mood = 0;
        EXPECT_EQ(dictionary_getlong(reinterpret_cast<t_dictionary *>(attrs), S("mood"), &mood), NOX_ERR_NONE);
        EXPECT_EQ(mood, 7) << std::string(*h, static_cast<size_t>(length));
        EXPECT_EQ(clipboard_text_jsontype(*h, length), CLIPBOARD_ATTRIBUTES);
        // The test owns both the parsed dictionary and the handle, so it frees them before the
        // block ends.
        object_free(d);
        sysmem_freehandle(h);
    }
    object_free(v);
    object_free(p);
    systemclip_setbackend(nullptr);
}

} // namespace jinspector_gui_test
