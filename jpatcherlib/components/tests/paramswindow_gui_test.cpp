// The Parameters window in a real window (run under xvfb-run; without a display the tests skip
// themselves): a patcher of three parameter objects opens one window with a row for each,
// matching its reference picture; a second request brings the same window forward; the next
// window opens where the last one closed; cells edited through the table change the records.
#include <string.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include <juce_gui_basics/juce_gui_basics.h>

#include "core/kernel/atom.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/object.h"
#include "core/kernel/registry.h"
#include "core/kernel/symbol.h"
#include "jpatcherlib/components/CheckBoxCustomComponent.h"
#include "jpatcherlib/components/DataTableComponent.h"
#include "jpatcherlib/components/DataViewComponent.h"
#include "jpatcherlib/components/LabelCustomComponent.h"
#include "jpatcherlib/components/MenuCustomComponent.h"
#include "jpatcherlib/components/NoxLookAndFeel.h"
#include "jpatcherlib/components/jdataview.h"
#include "jpatcherlib/components/paramswindow.h"
#include "jpatcherlib/components/tests/dataview_window.h"
#include "jpatcherlib/components/tests/gui_helpers.h"
#include "jpatcherlib/model/jpatcher.h"
#include "jpatcherlib/model/jpatcher_accessors.h"
#include "jpatcherlib/components/jcolumn.h"
#include "jpatcherlib/model/jbox.h"
#include "jpatcherlib/ui/NoxTopLevelWindow.h"
#include "jpatcherlib/ui/TingeComponent.h"
#include "jpatcherlib/ui/jwind.h"
#include "jpatcherlib/ui/tests/patcherview_fixture.h"
#include "parameter/param_hub.h"
#include "parameter/param_window.h"
#include "parameter/parameter.h"
#include "tests/support/display_guard.h"
#include "tests/support/model/patcher_test_boot.h"
#include "tests/support/model/param_fakehost.h"
#include "tests/support/model/patcher_test_classes.h"
#include "tests/support/reference_picture.h"
#include "tests/support/test_kernel.h"

using components_test::pump;
using components_test::pumpUntil;
using pvtest::pv;

namespace paramswindow_gui_test {

t_symbol *S(const char *s) { return gensym(s); }

// The newest tinge shown over a canvas, or null.
TingeComponent *tinge_in(juce::Component *c)
{
    if (!c)
        return nullptr;
    TingeComponent *found = nullptr;
    for (juce::Component *child : c->getChildren()) {
        if (auto *t = dynamic_cast<TingeComponent *>(child); t && t->isVisible())
            found = t;
        else if (TingeComponent *inner = tinge_in(child))
            found = inner;
    }
    return found;
}

// The stand-in menu chooser: picks the item whose text is s_wanted.
std::string s_wanted;
int choose(juce::PopupMenu &menu, juce::Rectangle<int>)
{
    for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
        if (it.getItem().text.toStdString() == s_wanted)
            return it.getItem().itemID;
    return 0;
}

// A mouse event at a screen point through the window's peer.
void mouse(juce::Component *window, juce::Point<int> screen, bool down, juce::int64 time = 0)
{
    const juce::ModifierKeys m(down ? juce::ModifierKeys::leftButtonModifier : 0);
    juce::ModifierKeys::currentModifiers = m;
    window->getPeer()->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse,
                                        window->getLocalPoint(nullptr, screen).toFloat(), m,
                                        juce::MouseInputSource::defaultPressure, 0.f,
                                        time ? time : juce::Time::currentTimeMillis());
}

std::string tester(const std::string &id, const std::string &name, int type, long order, double y)
{
    return "{\"box\":{\"id\":\"" + id + "\",\"noxclass\":\"param_tester\",\"patching_rect\":[10," + std::to_string(y) +
           ",20,20],\"parameter_enable\":1,\"saved_attribute_attributes\":{\"valueof\":{\"parameter_longname\":\"" + name +
           "\",\"parameter_type\":" + std::to_string(type) + ",\"parameter_order\":" + std::to_string(order) + "}}}}";
}

class ParamsWindowGuiTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        OPEN_DISPLAY_OR_SKIP(gui);
        nox_test_boot_patcher();
        parameter_init();
        patcherview_initclass();
        jwind_initclass();
        jdataview_initclass();
        paramswindow_initclass();
        DataViewComponent::installFactory();
        DataTableComponent::registerEditors();
        previous = DataTableComponent::setMenuShower(choose);
        std::string json = "{\"patcher\":{\"name\":\"synth\",\"boxes\":[" + tester("obj-1", "cutoff", 0, 1, 10) + "," +
                           tester("obj-2", "steps", 1, 2, 40) + "," + tester("obj-3", "mode", 2, 3, 70) + "]}}";
        p = nox_test_patcher_fromjson(json.c_str());
        ASSERT_NE(p, nullptr);
        nox_test_run_low();
        hub = static_cast<t_param_hub *>(parameter_get_hub_for_patcher(&p->p_ob, 0));
        ASSERT_NE(hub, nullptr);
        param_hub_gather(hub, 0);
        param_hub_swap(hub);
    }
    void TearDown() override
    {
        if (p)
            object_free(p); // the hub goes with it, and frees its window
        pump(10);
        nox_test_run_low();
        DataTableComponent::setMenuShower(previous);
        gui.reset();
    }
    static juce::Component *window(t_object *view)
    {
        t_object *holder = view ? pv(view)->holder : nullptr;
        return holder && object_classname(holder) == gensym("jwind") ? reinterpret_cast<t_jwind *>(holder)->topwindow
                                                                      : nullptr;
    }
    t_object *view() { return hub->window ? static_cast<t_object *>(object_method(hub->window, S("getpatcherview"))) : nullptr; }
    t_jdataview *dataview()
    {
        t_object *box = hub->window ? static_cast<t_object *>(object_method(hub->window, S("getviewer"))) : nullptr;
        return box ? reinterpret_cast<t_jdataview *>(object_attr_getobj(box, S("dv"))) : nullptr;
    }
    void open()
    {
        param_hub_show_window(hub);
        ASSERT_NE(hub->window, nullptr);
        ASSERT_TRUE(pumpUntil([&] { return window(view()) && window(view())->isShowing() && window(view())->getPeer(); }, 5000));
        pump(100);
    }
    // The cell component of a record's row in a column.
    juce::Component *cell(t_param_object *r, const char *column)
    {
        DataViewComponent *comp = component();
        t_jdataview *dv = dataview();
        if (!comp || !dv)
            return nullptr;
        t_jdv_section *section = nullptr;
        long row = jdataview_row2id(dv, r, &section);
        return comp->getListBox()->getSectionCellComponent(section, static_cast<int>(jdataview_colname2id(dv, S(column))),
                                                           static_cast<int>(row));
    }
    DataViewComponent *component()
    {
        t_object *box = static_cast<t_object *>(object_method(hub->window, S("getviewer")));
        return box ? dataview_window::component_of(view(), box) : nullptr;
    }
    bool cellEnabled(t_param_object *r, const char *column)
    {
        juce::Component *c = cell(r, column);
        return c && c->isEnabled();
    }
    // The box holding a record's owner.
    t_jbox *box_of(t_param_object *r)
    {
        for (t_jbox *b = jpatcher_getfirstobject(p); b; b = jbox_get_nextobject(b))
            if (jbox_get_object(&b->b_ob) == r->owner)
                return b;
        return nullptr;
    }
    void click(juce::Component *c, juce::int64 time = 0)
    {
        const juce::Point<int> at = c->getScreenBounds().getCentre();
        mouse(window(view()), at, false, time);
        mouse(window(view()), at, true, time);
        mouse(window(view()), at, false, time ? time + 10 : 0);
        juce::ModifierKeys::currentModifiers = juce::ModifierKeys();
        pump(20);
    }
    t_param_object *record(const char *name)
    {
        for (t_param_object *r : hub->current->list)
            if (r->parameter_longname == S(name))
                return r;
        return nullptr;
    }
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> gui;
    DataTableComponent::MenuShower previous = nullptr;
    t_jpatcher *p = nullptr;
    t_param_hub *hub = nullptr;
};

TEST_F(ParamsWindowGuiTest, OpensOneWindowWithARowPerParameterAndMatchesItsPicture)
{
    NoxLookAndFeel laf;
    juce::LookAndFeel &before = juce::LookAndFeel::getDefaultLookAndFeel();
    juce::LookAndFeel::setDefaultLookAndFeel(&laf);
    juce::Typeface::clearTypefaceCache();
    open();
    t_jdataview *dv = dataview();
    ASSERT_NE(dv, nullptr);
    EXPECT_EQ(jdataview_getnumrows(dv), 3);
    EXPECT_EQ(jdataview_getnumcolumns(dv), 21);
    t_rect r;
    ASSERT_EQ(object_attr_get_rect(view(), S("rect"), &r), NOX_ERR_NONE);
    const juce::Image snapshot = pvtest::canvas(view())->createComponentSnapshot({0, 0, 1000, 120}, true, 1.f);
    juce::Image image(juce::Image::ARGB, 1000, 120, true);
    {
        juce::Graphics g(image);
        g.fillAll(juce::Colours::white);
        g.drawImageAt(snapshot, 0, 0);
    }
    expect_reference_picture(image, std::string(__FILE__).substr(0, std::string(__FILE__).find_last_of('/')) +
                                        "/data/paramswindow/three-parameters.png");

    // A second request brings the same window forward.
    t_object *first = hub->window;
    juce::Component *w = window(view());
    param_hub_show_window(hub);
    nox_test_run_low();
    EXPECT_EQ(hub->window, first);
    EXPECT_EQ(window(view()), w);
    juce::LookAndFeel::setDefaultLookAndFeel(&before);
}

TEST_F(ParamsWindowGuiTest, TheNextWindowOpensWhereTheLastClosed)
{
    open();
    t_rect moved = {80., 120., 700., 260.};
    object_attr_set_rect(view(), S("rect"), &moved);
    pump(50);
    t_object *patcher = nullptr;
    object_obex_lookup(view(), S("#P"), &patcher);
    t_rect seen;
    ASSERT_EQ(object_attr_get_rect(view(), S("rect"), &seen), NOX_ERR_NONE);
    // Closing the window frees its patcher: the hub forgets the window.
    object_method(view(), S("close"));
    pump(50);
    nox_test_run_low();
    ASSERT_TRUE(pumpUntil([&] { return nox_test_run_low(), hub->window == nullptr; }, 5000));
    t_rect saved = paramswindow_saved_rect();
    EXPECT_EQ(saved.width, seen.width);
    EXPECT_EQ(saved.height, seen.height);
    open();
    t_rect again;
    ASSERT_EQ(object_attr_get_rect(view(), S("rect"), &again), NOX_ERR_NONE);
    EXPECT_EQ(again.width, seen.width);
    EXPECT_EQ(again.height, seen.height);
}

TEST_F(ParamsWindowGuiTest, CellsEditedThroughThePeerChangeTheRecords)
{
    open();
    t_param_object *cutoff = record("cutoff");
    ASSERT_NE(cutoff, nullptr);

    // The Type cell's menu: choosing "Int (0-255)" sets the type.
    auto *type = dynamic_cast<MenuCustomComponent *>(cell(cutoff, "parameter_type"));
    ASSERT_NE(type, nullptr);
    s_wanted = "Int (0-255)";
    click(type);
    pump(50);
    EXPECT_EQ(cutoff->parameter_type, PARAM_TYPE_INT);

    // A click on the "D" check box turns defer on.
    auto *defer = dynamic_cast<CheckBoxCustomComponent *>(cell(cutoff, "parameter_defer"));
    ASSERT_NE(defer, nullptr);
    click(defer);
    pump(50);
    EXPECT_EQ(cutoff->parameter_defer, 1);

    // A name typed into the Name cell renames the parameter.
    auto *name = dynamic_cast<LabelCustomComponent *>(cell(cutoff, "parameter_longname"));
    ASSERT_NE(name, nullptr);
    const juce::int64 t = juce::Time::currentTimeMillis();
    click(name, t);
    click(name, t + 40);
    pump(50);
    ASSERT_TRUE(name->isEditing());
    juce::Component *w = window(view());
    for (char ch : std::string("brightness"))
        w->getPeer()->handleKeyPress(juce::KeyPress(static_cast<int>(ch), 0, static_cast<juce::juce_wchar>(ch)));
    w->getPeer()->handleKeyPress(juce::KeyPress(juce::KeyPress::returnKey));
    pump(50);
    nox_test_run_low();
    EXPECT_EQ(cutoff->parameter_longname, S("brightness"));
}

TEST_F(ParamsWindowGuiTest, RowsAndCellStatesFollowTheHubAndSortByOrder)
{
    open();
    t_jdataview *dv = dataview();
    ASSERT_NE(dv, nullptr);
    t_param_object *cutoff = record("cutoff");
    ASSERT_NE(cutoff, nullptr);
    auto enabled = [&](const char *column) {
        juce::Component *c = cell(cutoff, column);
        return c && c->isEnabled();
    };
    // Units only with the Custom style; modulation range only with Absolute.
    EXPECT_FALSE(enabled("parameter_modrange"));
    t_atom a;
    atom_setsym(&a, S("Absolute"));
    paramwin_set_value(cutoff, S("parameter_modmode"), 1, &a);
    pump(50);
    EXPECT_TRUE(enabled("parameter_modrange"));
    // A visibility change leaves a Float row's cells enabled.
    atom_setsym(&a, S("Stored Only"));
    paramwin_set_value(cutoff, S("parameter_invisible"), 1, &a);
    pump(50);
    ASSERT_EQ(cutoff->parameter_invisible, PARAM_VISIBLE_STOREDONLY);
    for (const char *column : {"parameter_range", "parameter_unitstyle", "parameter_exponent", "parameter_steps",
                               "parameter_modmode", "parameter_mval", "parameter_speedlim", "parameter_defer"})
        EXPECT_TRUE(enabled(column)) << column;

    // "visibilitychanged" from the data view sets every row's cell states again.
    jdataview_enablecell(dv, S("parameter_range"), cutoff, 0);
    pump(20);
    ASSERT_FALSE(enabled("parameter_range"));
    object_notify(dv, S("visibilitychanged"), nullptr);
    pump(20);
    EXPECT_TRUE(enabled("parameter_range"));

    // Sorting by the order column follows the record order, and inverts backwards.
    t_jdv_section *section = jdataview_getnthsection(dv, 0);
    jdataview_sort(dv, S("parameter_order"), 0);
    EXPECT_EQ(jdataview_id2row(dv, section, 0), record("mode"));
    jdataview_sort(dv, S("parameter_order"), 1);
    EXPECT_EQ(jdataview_id2row(dv, section, 0), cutoff);

    // A parameter object added to the patcher brings its row.
    t_object *added = newobject_sprintf(&p->p_ob, "@noxclass param_tester @patching_rect 10 100 20 20 @parameter_enable 1");
    ASSERT_NE(added, nullptr);
    nox_test_run_low();
    pump(50);
    EXPECT_EQ(jdataview_getnumrows(dv), 4);
}

TEST_F(ParamsWindowGuiTest, SelectingFlashesOnlyInAVisiblePatcherAndTheToolRevealsTheObject)
{
    open();
    t_param_object *cutoff = record("cutoff"), *steps = record("steps");
    ASSERT_TRUE(cutoff && steps);
    // The patcher is not shown: selecting a row opens nothing. (The cells' editors take the
    // clicks; the row is selected through the data view, as a click on a plain cell does.)
    jdataview_selectcell(dataview(), S("parameter_range"), cutoff);
    nox_test_run_low();
    pump(50);
    EXPECT_EQ(jpatcher_get_firstview(p), nullptr);

    // The tool menu's first item, "Reveal in Patcher", opens the patcher and flashes the object.
    auto *tool = dynamic_cast<MenuCustomComponent *>(cell(cutoff, "tool"));
    ASSERT_NE(tool, nullptr);
    s_wanted = "Reveal in Patcher";
    click(tool);
    nox_test_run_low();
    pump(50);
    t_object *shown = jpatcher_get_firstview(p);
    ASSERT_NE(shown, nullptr);
    auto tinged = [&](t_param_object *r) {
        t_jbox *b = box_of(r);
        TingeComponent *t = tinge_in(pvtest::canvas(shown));
        return b && t && t->getRect().x <= b->b_patching_rect.x && t->getRect().y <= b->b_patching_rect.y &&
               t->getRect().x + t->getRect().width >= b->b_patching_rect.x + b->b_patching_rect.width &&
               t->getRect().y + t->getRect().height >= b->b_patching_rect.y + b->b_patching_rect.height;
    };
    EXPECT_TRUE(tinged(cutoff));

    // With the patcher shown, selecting another row flashes that row's object.
    jdataview_selectcell(dataview(), S("parameter_range"), steps);
    nox_test_run_low();
    pump(20);
    EXPECT_TRUE(tinged(steps));
    EXPECT_EQ(jpatcher_get_firstview(p), shown);
}

TEST_F(ParamsWindowGuiTest, TheMapColumnShowsUnderTheVersion9HostAndFollowsVisibility)
{
    struct Stage9 {
        Stage9() { param_fakehost_bind_stage9(true); }
        ~Stage9() { param_fakehost_bind_stage9(false); }
    } host;
    open();
    t_jdataview *dv = dataview();
    ASSERT_NE(dv, nullptr);
    EXPECT_EQ(jdataview_getnumcolumns(dv), 22);
    DataViewComponent *comp = component();
    ASSERT_NE(comp, nullptr);
    const int id = static_cast<int>(jdataview_colname2id(dv, S("parameter_mapping_index")));
    juce::TableHeaderComponent &header = comp->getListBox()->getHeader();
    EXPECT_EQ(header.getColumnName(id), "Map#");
    EXPECT_TRUE(header.isColumnVisible(id));
    // The Map# column stands third, after the tool and # columns.
    EXPECT_EQ(header.getIndexOfColumnId(id, true), 2);

    // Its cells are enabled while the parameter is automated and stored, not otherwise.
    t_param_object *cutoff = record("cutoff");
    ASSERT_NE(cutoff, nullptr);
    EXPECT_TRUE(cellEnabled(cutoff, "parameter_mapping_index"));
    t_atom a;
    atom_setsym(&a, S("Stored Only"));
    paramwin_set_value(cutoff, S("parameter_invisible"), 1, &a);
    pump(50);
    EXPECT_FALSE(cellEnabled(cutoff, "parameter_mapping_index"));
}

TEST_F(ParamsWindowGuiTest, RowsFollowAColumnShownAndAParameterObjectRemoved)
{
    open();
    t_jdataview *dv = dataview();
    ASSERT_NE(dv, nullptr);
    ASSERT_EQ(jdataview_getnumrows(dv), 3);
    t_param_object *cutoff = record("cutoff"), *steps = record("steps");
    ASSERT_TRUE(cutoff && steps);
    // A cell state lost meanwhile comes back when the table's columns change visibility: the data
    // view tells its client "visibilitychanged", not only its components.
    jdataview_enablecell(dv, S("parameter_range"), cutoff, 0);
    pump(20);
    ASSERT_FALSE(cellEnabled(cutoff, "parameter_range"));
    t_jcolumn *units = jdataview_getnamedcolumn(dv, S("parameter_units"));
    ASSERT_NE(units, nullptr);
    jcolumn_setvisible(units, 1);
    pump(50);
    EXPECT_TRUE(cellEnabled(cutoff, "parameter_range"));

    t_jbox *b = box_of(steps);
    ASSERT_NE(b, nullptr);
    // The box's deletion leaves a placeholder record, which the next gather of the hub (as after
    // a subpatcher's reload) releases: the hub then tells "param_remove".
    object_free(&b->b_ob);
    nox_test_run_low();
    pump(20);
    // Meanwhile the placeholder's row still answers and takes edits without its object.
    ASSERT_EQ(jdataview_getnumrows(dv), 3);
    for (const char *column : {"tool", "parameter_type", "parameter_mval", "parameter_initial", "parameter_longname",
                               "parameter_range", "parameter_defer"}) {
        char text[256];
        jdataview_getcelltext(dv, S(column), steps, text, sizeof text);
        t_atom a;
        atom_setlong(&a, 2);
        paramwin_set_value(steps, S(column), 1, &a);
    }
    for (long item : {0L, 2L, 3L})
        paramwin_tool(steps, item);
    paramwin_select(steps);
    pump(50);
    object_notify(&p->p_ob, S("pupdate"), nullptr);
    nox_test_run_low();
    pump(50);
    EXPECT_EQ(jdataview_getnumrows(dv), 2);
    for (long i = 0; i < jdataview_getnumrows(dv); i++)
        EXPECT_NE(jdataview_id2row(dv, jdataview_getnthsection(dv, 0), i), static_cast<void *>(steps));
    // The table still paints and sorts with the row gone.
    jdataview_sort(dv, S("parameter_order"), 1);
    pump(50);
    EXPECT_EQ(jdataview_id2row(dv, jdataview_getnthsection(dv, 0), 0), cutoff);
}

// The cell clue answers in the data view's form: the reference name and the column's name as the
// two keys of a clue message, and one byte for each flag (nothing written past them).
TEST_F(ParamsWindowGuiTest, TheCellClueAnswersTheDataViewsForm)
{
    open();
    t_param_object *cutoff = record("cutoff");
    ASSERT_NE(cutoff, nullptr);
    t_object *box = static_cast<t_object *>(object_method(hub->window, S("getviewer")));
    ASSERT_NE(box, nullptr);
    char *headline = nullptr, *text = nullptr;
    char flags[16];
    memset(flags, 0x55, sizeof flags);
    object_method(box, S("cellclue"), S("parameter_longname"), cutoff, &headline, &text, &flags[0], &flags[8]);
    ASSERT_TRUE(headline && text);
    EXPECT_STREQ(headline, "paramswindow");
    EXPECT_STREQ(text, "parameter_longname");
    EXPECT_EQ(flags[0], 1);
    EXPECT_EQ(flags[8], 0);
    for (int i : {1, 2, 3, 4, 5, 6, 7, 9, 10, 11, 12, 13, 14, 15})
        EXPECT_EQ(flags[i], 0x55) << "byte " << i;

    // The pointer entering cells asks the same, through the data view.
    auto *name = cell(cutoff, "parameter_longname");
    auto *type = cell(cutoff, "parameter_type");
    ASSERT_TRUE(name && type);
    mouse(window(view()), name->getScreenBounds().getCentre(), false);
    mouse(window(view()), type->getScreenBounds().getCentre(), false);
    pump(20);
}

} // namespace paramswindow_gui_test
