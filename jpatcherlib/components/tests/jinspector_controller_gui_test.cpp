// The inspector controller over a patcher with two boxes (run under xvfb-run): set-up follows the
// selection and rebuilds only for other boxes or when forced, selection changes wait for the end
// of a drag or transaction, the row commands' enablers follow the selected row, the commands act
// on it, a dropped row makes a wired message box that one undo removes with its cord, and clicks on
// the window's view tab and keys in its search field choose the views and the filter.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <juce_gui_basics/juce_gui_basics.h>

#include "core/kernel/atom.h"
#include "core/kernel/attr.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/class.h"
#include "core/kernel/classlookup.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/hashtab.h"
#include "core/kernel/kernel_internal.h"
#include "core/kernel/linklist.h"
#include "core/kernel/object.h"
#include "core/kernel/registry.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/shell/nox.h"
#include "jpatcherlib/components/DataTableComponent.h"
#include "jpatcherlib/components/DataViewComponent.h"
#include "jpatcherlib/components/HierarchicalTableListBox.h"
#include "jpatcherlib/components/NoxLookAndFeel.h"
#include "jpatcherlib/components/jdataview.h"
#include "jpatcherlib/components/jinspector.h"
#include "jpatcherlib/components/jinspector_box.h"
#include "jpatcherlib/components/jinspector_controller.h"
#include "jpatcherlib/components/jinspector_edit.h"
#include "jpatcherlib/components/jinspector_rows.h"
#include "jpatcherlib/components/jinspector_views.h"
#include "jpatcherlib/components/outside/outside.h"
#include "jpatcherlib/components/systemclip.h"
#include "jpatcherlib/browsers/boxes/browserboxes.h"
#include "jpatcherlib/graphics/fontpanel.h"
#include "jpatcherlib/graphics/tests/popupmenu_driver.h"
#include "appshell/NoxMenuModel.h"
#include "appshell/NoxWindows.h"
#include "core/files/path_internal.h"
#include "core/shell/jcommand.h"
#include "core/shell/jcommand_internal.h"
#include "core/shell/jmenu.h"
#include "core/shell/jmenu_internal.h"
#include "core/shell/jm.h"
#include "core/shell/nox_app.h"
#include "jpatcherlib/ui/jwind.h"
#include "jpatcherlib/components/tests/dataview_window.h"
#include "jpatcherlib/components/tests/gui_helpers.h"
#include "jpatcherlib/model/jclipboard.h"
#include "jpatcherlib/model/jpatcher.h"
#include "jpatcherlib/model/jpatcher_accessors.h"
#include "jpatcherlib/model/jpatchercontroller.h"
#include "jpatcherlib/model/jpatchercontroller_edits.h"
#include "jpatcherlib/model/jpatchline.h"
#include "jpatcherlib/ui/jdrag.h"
#include "jpatcherlib/ui/patcherview_commands.h"
#include "jpatcherlib/ui/tests/patcherview_fixture.h"
#include "tests/support/display_guard.h"
#include "tests/support/reference_picture.h"
#include "tests/support/model/patcher_test_boot.h"
#include "tests/support/model/patcher_test_classes.h"

namespace jinspector_controller_gui_test {

using components_test::pump;

t_symbol *S(const char *s) { return gensym(s); }

long line_count(t_jpatcher *p) { return p->p_lines ? static_cast<long>(linklist_getsize(p->p_lines)) : 0; }

std::vector<t_object *> boxes_of(t_jpatcher *p)
{
    std::vector<t_object *> v;
    for (auto *b = reinterpret_cast<t_jbox *>(jpatcher_get_firstobject(p)); b; b = jbox_get_nextobject(b))
        v.push_back(&b->b_ob);
    return v;
}

long box_count(t_jpatcher *p) { return static_cast<long>(boxes_of(p).size()); }

// A stand-in global receiver that records the documents it is asked to show.
std::vector<std::vector<std::string>> &shown_docs()
{
    static std::vector<std::vector<std::string>> v;
    return v;
}
void *docspy_new(t_symbol *, long, t_atom *)
{
    t_noxclass *c = class_findbyname(_sym_nobox, gensym("docspy"));
    return c ? object_alloc(c) : nullptr;
}
void docspy_showdoc(t_object *, t_symbol *, long ac, t_atom *av)
{
    std::vector<std::string> words;
    for (long i = 0; i < ac; i++)
        words.push_back(atom_getsym(av + i)->name);
    shown_docs().push_back(words);
}
t_object *docspy()
{
    if (!class_findbyname(_sym_nobox, gensym("docspy"))) {
        t_noxclass *c = class_new("docspy", nox_kernel_internal::as_method(docspy_new), nullptr, sizeof(t_object),
                                  nullptr, atomtype_gimme, 0);
        class_addmethod(c, nox_kernel_internal::as_method(docspy_showdoc), "showdoc", atomtype_gimme, 0);
        class_register(_sym_nobox, c);
    }
    return static_cast<t_object *>(object_new_typed(_sym_nobox, gensym("docspy"), 0, nullptr));
}

// Selects the row through a click on its Setting cell in the shown inspector.
void click_row(t_jinspector *insp, t_object *iv, t_symbol *name)
{
    DataViewComponent *comp = dataview_window::component_of(iv, &insp->box.b_ob);
    ASSERT_NE(comp, nullptr);
    t_jdataview *dv = comp->getDataView();
    t_object *r = nullptr;
    ASSERT_EQ(hashtab_lookup(insp->rows, name, &r), NOX_ERR_NONE);
    t_jdv_section *section = nullptr;
    const int rowid = static_cast<int>(jdataview_row2id(dv, r, &section));
    HierarchicalTableListBox *list = comp->getListBox();
    list->scrollToEnsureSectionRowIsOnscreen(section, rowid);
    pump(30);
    juce::Component *cell =
        list->getSectionCellComponent(section, static_cast<int>(jdataview_colname2id(dv, S("name"))), rowid);
    ASSERT_NE(cell, nullptr);
    const juce::Point<int> at = cell->getScreenBounds().getCentre();
    for (bool down : {false, true, false})
        components_test::mouseAt(cell->getTopLevelComponent(), at, down);
    juce::ModifierKeys::currentModifiers = juce::ModifierKeys();
    pump(30);
}

// The component a box gave the view.
juce::Component *held(t_object *view, t_object *box)
{
    juce::Component *c = nullptr;
    object_method(view, S("getcontainedcomponent"), box, &c);
    return c;
}

// A press and release at a point of the component, through its window's peer.
void click_at(juce::Component *c, juce::Point<int> local)
{
    const juce::Point<int> at = c->localPointToGlobal(local);
    for (bool down : {false, true, false})
        components_test::mouseAt(c->getTopLevelComponent(), at, down);
    juce::ModifierKeys::currentModifiers = juce::ModifierKeys();
    pump(30);
}

// Keys through the window's peer to the field, which takes the focus back first as a user's click
// would (a late focus change of another window on a shared X server can take it away).
void type_into(juce::Component *field, const std::vector<juce::KeyPress> &keys)
{
    for (const juce::KeyPress &k : keys) {
        if (!field->hasKeyboardFocus(true))
            field->grabKeyboardFocus();
        field->getTopLevelComponent()->getPeer()->handleKeyPress(k);
        pump(5);
    }
}

std::vector<juce::KeyPress> keys_for(const char *text, bool enter)
{
    std::vector<juce::KeyPress> keys;
    for (const char *c = text; *c; c++)
        keys.emplace_back(*c, 0, static_cast<juce::juce_wchar>(*c));
    if (enter)
        keys.emplace_back(juce::KeyPress::returnKey);
    return keys;
}

class InspectorControllerGuiTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        OPEN_DISPLAY_OR_SKIP(gui);
        nox_test_boot_patcher();
        boot_windows();
        if (IsSkipped() || HasFatalFailure())
            return;
        dataview_window::start([] {
            outside_initclasses(); // the window's view tab and search field
            inspectorcontroller_install();
            jinspector_initclass();
        });
        nox_test_cord_classes_init();
        jpatchline_painter_init();
        patcherview_initclass();
        p = nox_test_patcher_new();
        ASSERT_NE(p, nullptr);
        p->p_defrect = {20., 20., 200., 150.};
        a = &nox_test_box_new(p, "testuibox", "@patching_rect 10 40 20 20")->b_ob;
        b = &nox_test_box_new(p, "testuibox", "@patching_rect 60 40 20 20")->b_ob;
        for (t_object *o : {a, b}) {
            object_addattr_parse(o, "mood", _sym_long, 0, "1");
            object_attr_addattr_format(o, S("mood"), "label", _sym_symbol, 0, "s", S("Mood"));
        }
        v = pvtest::make_view(p, "jwind");
        ASSERT_NE(v, nullptr);
        atom_setobj(both, a);
        atom_setobj(both + 1, b);
    }
    // The window class before anything makes a view: the recording holder here (views then need
    // no real windows), the application's in the tests of keys.
    virtual void boot_windows() { pvtest::holder_initclass(); }
    void TearDown() override
    {
        if (v)
            object_free(v);
        if (p)
            object_free(p);
        dataview_window::stop(gui);
    }
    static void notify(t_inspectorcontroller *x, const char *msg, t_object *from, void *data = nullptr)
    {
        inspectorcontroller_notify(x, _sym_nobox, S(msg), from, data);
    }
    void select(long n, t_atom *boxes) { object_attr_setvalueof(v, S("selectedboxes"), n, boxes); }
    std::vector<t_object *> selected()
    {
        long n = 0;
        t_atom *av = nullptr;
        object_attr_getvalueof(v, S("selectedboxes"), &n, &av);
        std::vector<t_object *> out;
        for (long i = 0; i < n; i++)
            out.push_back(static_cast<t_object *>(atom_getobj(av + i)));
        if (av)
            sysmem_freeptr(av);
        return out;
    }
    // The controller of these boxes, and the patcher window and the controller's window beside
    // it, on the All view.
    struct Windows {
        t_inspectorcontroller *x = nullptr;
        t_jinspector *insp = nullptr;
        t_object *iv = nullptr;
        std::unique_ptr<juce::Component> patcher, inspector;
    };
    Windows show_windows(long n, t_atom *boxes)
    {
        Windows w;
        w.x = inspectorcontroller_setup(v, n, boxes, 0);
        w.insp = w.x ? reinterpret_cast<t_jinspector *>(w.x->inspector) : nullptr;
        if (!w.insp)
            return w;
        w.patcher = pvtest::window_showing(v, 20, 20, 200, 150);
        w.iv = inspectorcontroller_vis(w.x, 0);
        if (w.iv)
            w.inspector = pvtest::window_showing(w.iv, 240, 20, 500, 400);
        inspectorcontroller_change_view(w.x, 3);
        nox_test_run_low();
        pump(200);
        return w;
    }

    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> gui;
    t_jpatcher *p = nullptr;
    t_object *a = nullptr, *b = nullptr, *v = nullptr;
    t_atom both[2];
};

TEST_F(InspectorControllerGuiTest, SetupRebuildsOnlyForOtherBoxesOrWhenForced)
{
    t_inspectorcontroller *x = inspectorcontroller_setup(v, 2, both, 0);
    ASSERT_NE(x, nullptr);
    ASSERT_NE(x->inspector, nullptr);
    ASSERT_NE(x->patcher, nullptr);
    EXPECT_EQ(x->objects->count, 2);
    EXPECT_EQ(x->activeview, v);
    EXPECT_EQ(jpatcher_get_title(x->patcher), S("testuibox inspector"));
    auto *first = reinterpret_cast<t_jinspector *>(x->inspector);
    EXPECT_EQ(first->controller, &x->ob);
    EXPECT_EQ(first->savelasttab, 1);

    // the same boxes again keep the inspector (a mark on it survives)
    first->name_width = 999;
    EXPECT_EQ(inspectorcontroller_setup(v, 2, both, 0), x);
    EXPECT_EQ(reinterpret_cast<t_jinspector *>(x->inspector)->name_width, 999);

    // a forced check of the same selection rebuilds it
    select(2, both);
    x->dragging = 0;
    x->intransaction = 0;
    inspectorcontroller_checkselection(x, 1);
    ASSERT_NE(x->inspector, nullptr);
    EXPECT_NE(reinterpret_cast<t_jinspector *>(x->inspector)->name_width, 999);

    // one box: its rows; none: the plain title
    EXPECT_EQ(inspectorcontroller_setup(v, 1, both + 1, 0), x);
    EXPECT_EQ(x->objects->count, 1);
    EXPECT_EQ(x->objects->objects[0], b);
    EXPECT_EQ(inspectorcontroller_setup(v, 0, nullptr, 0), x);
    EXPECT_EQ(x->objects, nullptr);
    EXPECT_EQ(x->inspector, nullptr);
    EXPECT_EQ(jpatcher_get_title(x->patcher), S("inspector"));

    // a holder gets one controller of its own
    t_object *holder = static_cast<t_object *>(object_method(v, S("getholder")));
    ASSERT_NE(holder, nullptr);
    t_inspectorcontroller *h = inspectorcontroller_setup(v, 1, both, 1);
    ASSERT_NE(h, nullptr);
    EXPECT_NE(h, x);
    EXPECT_EQ(h->perholder, 1);
    EXPECT_EQ(inspectorcontroller_forholder(holder), h);
    EXPECT_EQ(inspectorcontroller_setup(v, 2, both, 1), h);
    object_free(h);
    EXPECT_EQ(inspectorcontroller_forholder(holder), nullptr);
}

TEST_F(InspectorControllerGuiTest, TheFirstViewIsTheStoredTabElseTheLastElseBasic)
{
    const long saved = jinspector_gettab();
    struct Case {
        const char *classtab; // stored for the boxes' class, or null
        long lasttab;
        long view;
    };
    const Case cases[] = {{"Recent", -1, 2}, {"Recent", 0, 2}, {nullptr, 3, 3}, {nullptr, -1, 0}};
    t_hashtab *tabs = jinspector_shared()->classtabs;
    ASSERT_NE(tabs, nullptr);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.view);
        hashtab_chuckkey(tabs, S("testuibox"));
        if (c.classtab)
            hashtab_storesym(tabs, S("testuibox"), S(c.classtab));
        jinspector_settab(c.lasttab);
        inspectorcontroller_setup(v, 0, nullptr, 0);
        t_inspectorcontroller *x = inspectorcontroller_setup(v, 2, both, 0);
        ASSERT_NE(x, nullptr);
        EXPECT_EQ(x->currentview, c.view);
    }
    hashtab_chuckkey(tabs, S("testuibox"));
    jinspector_settab(saved);
    inspectorcontroller_setup(v, 0, nullptr, 0);
}

TEST_F(InspectorControllerGuiTest, SelectionChangesWaitForTheEndOfADragOrTransaction)
{
    t_inspectorcontroller *fresh = inspectorcontroller_new();
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh->dragging, 1); // a new controller ignores the selection until its first "enddrag"
    EXPECT_EQ(fresh->intransaction, 1);
    EXPECT_EQ(fresh->tabheight, 23);
    object_free(fresh);

    // Through behaviour: a holder's new controller does not follow the view's selection notices
    // until the view reports the end of a drag. It also starts inside a transaction: later changes
    // wait for the view's first transaction end, and from then on each is followed at once.
    t_object *w = pvtest::make_view(p, "jwind");
    ASSERT_NE(w, nullptr);
    t_inspectorcontroller *h = inspectorcontroller_setup(w, 0, nullptr, 1);
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(h->perholder, 1);
    ASSERT_NE(inspectorcontroller_vis(h, 0), nullptr);
    if (!object_attr_getlong(h->view, S("visible")))
        object_attr_setlong(h->view, S("visible"), 1); // as the drawer shows it
    ASSERT_EQ(h->activeview, w);
    object_attr_setvalueof(w, S("selectedboxes"), 2, both);
    EXPECT_EQ(h->objects, nullptr) << "followed a selection before the first drag end";
    object_notify(w, S("enddrag"), nullptr);
    ASSERT_NE(h->objects, nullptr);
    EXPECT_EQ(h->objects->count, 2);
    object_attr_setvalueof(w, S("selectedboxes"), 1, both + 1);
    ASSERT_NE(h->objects, nullptr);
    EXPECT_EQ(h->objects->count, 2);
    object_notify(w, S("endtransaction"), nullptr);
    ASSERT_NE(h->objects, nullptr);
    ASSERT_EQ(h->objects->count, 1);
    EXPECT_EQ(h->objects->objects[0], b);
    object_attr_setvalueof(w, S("selectedboxes"), 1, both);
    ASSERT_NE(h->objects, nullptr);
    ASSERT_EQ(h->objects->count, 1);
    EXPECT_EQ(h->objects->objects[0], a);
    // the view's end frees its holder's controller
    t_object *holder = static_cast<t_object *>(object_method(w, S("getholder")));
    ASSERT_EQ(inspectorcontroller_forholder(holder), h);
    object_free(w);
    EXPECT_EQ(inspectorcontroller_forholder(holder), nullptr);

    t_inspectorcontroller *x = inspectorcontroller_setup(v, 0, nullptr, 0);
    ASSERT_NE(x, nullptr);
    t_object *selattr = object_attr_get(v, S("selectedboxes"));
    ASSERT_NE(selattr, nullptr);
    x->dragging = 1;
    x->intransaction = 1;
    select(2, both);
    notify(x, "attr_modified", v, selattr);
    EXPECT_EQ(x->objects, nullptr); // dragging: nothing

    notify(x, "enddrag", v);
    ASSERT_NE(x->objects, nullptr);
    EXPECT_EQ(x->objects->count, 2);

    // inside a transaction the change waits for its end, which forces a rebuild
    select(1, both);
    notify(x, "begintransaction", v);
    notify(x, "attr_modified", v, selattr);
    EXPECT_EQ(x->objects->count, 2);
    EXPECT_EQ(x->checkpending, 1);
    notify(x, "endtransaction", v);
    EXPECT_EQ(x->objects->count, 1);
    EXPECT_EQ(x->checkpending, 0);

    // an empty outermost transaction of the patcher's controller also ends it
    auto *pc = reinterpret_cast<t_jpatchercontroller *>(p->p_controller);
    ASSERT_NE(pc, nullptr);
    jpatchercontroller_setpatcherview(pc, v);
    select(2, both);
    notify(x, "begintransaction", v);
    notify(x, "attr_modified", v, selattr);
    jpatchercontroller_begintransaction(pc, "nothing");
    jpatchercontroller_endtransaction(pc);
    pump(20);
    EXPECT_EQ(x->intransaction, 0) << "the view did not pass the end of an empty transaction on";
    EXPECT_EQ(x->objects->count, 2);
    jpatchercontroller_setpatcherview(pc, nullptr);

    // activating a locked view never retargets the controller
    t_object *other = pvtest::make_view(p);
    object_attr_setlong(other, S("locked"), 1);
    inspectorcontroller_activewindow(x, other);
    EXPECT_EQ(x->activeview, v);

    // the free of the active view: the shared controller shows nothing
    notify(x, "free", v);
    EXPECT_EQ(x->activeview, nullptr);
    EXPECT_EQ(x->objects, nullptr);
    object_free(other);
}

TEST_F(InspectorControllerGuiTest, ViewsFiltersAndTheControllerAnswers)
{
    t_inspectorcontroller *x = inspectorcontroller_setup(v, 2, both, 0);
    ASSERT_NE(x, nullptr);
    auto *insp = reinterpret_cast<t_jinspector *>(x->inspector);
    ASSERT_NE(insp, nullptr);

    inspectorcontroller_searchtext(x, S("mo"));
    EXPECT_EQ(insp->filter, S("mo"));
    inspectorcontroller_change_view(x, 3); // empties the filter first
    EXPECT_EQ(insp->filter, _sym_nothing);
    EXPECT_EQ(x->currentview, 3);

    t_symbol *name = nullptr;
    object_method(&x->ob, S("getcommontabname"), &name);
    EXPECT_EQ(name, S("Layout"));
    void *fn = nullptr;
    object_method(&x->ob, S("getcommontabfiltermethod"), &fn);
    EXPECT_EQ(fn, reinterpret_cast<void *>(inspectorcontroller_commonfilter));
    EXPECT_EQ(inspectorcontroller_commonfilter(a, object_attr_get(a, S("patching_rect"))), 1);
    EXPECT_EQ(inspectorcontroller_commonfilter(a, object_attr_get(a, S("varname"))), 0);
    EXPECT_EQ(inspectorcontroller_commonfilter(a, object_attr_get(a, S("mood"))), 0);

    t_atom reversed[2] = {both[1], both[0]};
    EXPECT_EQ(inspectorcontroller_matchinspectees(x, 2, reversed), 1);
    EXPECT_EQ(inspectorcontroller_matchinspectees(x, 1, both), 0);
    EXPECT_EQ(inspectorcontroller_getfontview(x), v);

    // hiding the view keeps the column widths for the next inspector
    inspectorcontroller_patcherview_invis(x, v);
    EXPECT_NE(x->widths, nullptr);
    inspectorcontroller_setup(v, 0, nullptr, 0);
}

TEST_F(InspectorControllerGuiTest, ClosingTheWindowKeepsItsRectangleForTheNextWindow)
{
    double saved[4];
    jinspector_getwindowrect(saved);
    t_inspectorcontroller *x = inspectorcontroller_setup(v, 2, both, 0);
    ASSERT_NE(x, nullptr);
    double placed[4] = {230., 40., 410., 330.};
    object_attr_setdouble_array(x->patcher, S("rect"), 4, placed);
    t_object *iv = inspectorcontroller_vis(x, 0);
    ASSERT_NE(iv, nullptr);
    double r[4] = {0, 0, 0, 0};
    ASSERT_EQ(object_attr_getdouble_array(iv, S("rect"), 4, r), 4);
    EXPECT_DOUBLE_EQ(r[2], 410.);
    EXPECT_DOUBLE_EQ(r[3], 330.);

    // the window patcher goes: its view's rectangle is kept, the content and the objects forgotten
    object_free(x->patcher);
    const void *forgotten[] = {x->patcher, x->view, x->inspector, x->tab, x->search, x->objects, x->activeview};
    for (const void *field : forgotten)
        EXPECT_EQ(field, nullptr);
    double kept[4];
    jinspector_getwindowrect(kept);
    for (int i = 0; i < 4; i++)
        EXPECT_DOUBLE_EQ(kept[i], r[i]) << i;

    // the next set-up makes a new window patcher there
    ASSERT_EQ(inspectorcontroller_setup(v, 2, both, 0), x);
    ASSERT_NE(x->patcher, nullptr);
    double made[4];
    object_attr_getdouble_array(x->patcher, S("rect"), 4, made);
    for (int i = 2; i < 4; i++)
        EXPECT_DOUBLE_EQ(made[i], r[i]) << i;
    inspectorcontroller_setup(v, 0, nullptr, 0);
    jinspector_setwindowrect(saved);
}

TEST_F(InspectorControllerGuiTest, AnInspectorFreedWhileItsCategoryMenuIsOpenIsNotTouchedAfterwards)
{
    Windows windows = show_windows(2, both);
    ASSERT_NE(windows.iv, nullptr);
    t_inspectorcontroller *x = windows.x;
    t_jinspector *insp = windows.insp;
    ASSERT_NE(x->tab, nullptr);
    ASSERT_EQ(jinspector_islive(insp), 1);
    t_object *tab = x->tab;

    // dragging the All tab opens the category menu; while it is open the selection goes, which
    // frees the inspector box, and then a category is chosen
    auto anchor = popupmenu_driver::focusedAnchor();
    int shownMenus = 0;
    {
        popupmenu_driver::Script script({[&] {
                                             shownMenus++;
                                             inspectorcontroller_setup(v, 0, nullptr, 0);
                                         },
                                         [&] {
                                             auto *w = popupmenu_driver::menuWindow();
                                             const auto at = popupmenu_driver::centreOf(1);
                                             popupmenu_driver::moveTo(w, at);
                                             popupmenu_driver::moveTo(w, at, true);
                                             popupmenu_driver::moveTo(w, at, false);
                                         }});
        jinspector_tabdrag(insp, tab, jinspector_viewname(nullptr, 3), 40);
    }
    juce::ModifierKeys::currentModifiers = juce::ModifierKeys();
    if (shownMenus == 0)
        GTEST_SKIP() << "the menu never opened";
    EXPECT_EQ(x->inspector, nullptr);
    EXPECT_EQ(jinspector_islive(insp), 0);
    // nothing was left to run on the freed box
    nox_test_run_low();
    pump(50);
    anchor.reset();
}

TEST_F(InspectorControllerGuiTest, TheFontPanelKeepsItsTargetsForTheInspectorOfTheSameBoxesOnly)
{
    t_inspectorcontroller *x = inspectorcontroller_setup(v, 2, both, 0);
    ASSERT_NE(x, nullptr);
    t_object *iv = inspectorcontroller_vis(x, 0);
    ASSERT_NE(iv, nullptr);
    ASSERT_EQ(object_attr_getobj(iv, S("owner")), &x->ob);
    t_fontpanel *fp = fontpanel_getinstance();
    ASSERT_NE(fp, nullptr);
    auto targets = [fp] { return std::vector<t_object *>(fp->targets, fp->targets + fp->count); };

    // the patcher window is watched and its two boxes are the targets
    fontpanel_setview(fp, v, 0);
    fontpanel_settarget(fp, 2, both);
    ASSERT_EQ(fp->view, v);

    // the inspector window of the same boxes (in another order, too) becomes active: kept
    t_atom reversed[2] = {both[1], both[0]};
    inspectorcontroller_setup(v, 0, nullptr, 0);
    inspectorcontroller_setup(v, 2, reversed, 0);
    fontpanel_setview(fp, iv, 1);
    EXPECT_EQ(fp->view, v);
    EXPECT_EQ(targets(), (std::vector<t_object *>{a, b}));

    // an inspector of other boxes: the panel watches the inspector window's view instead
    fontpanel_setview(fp, v, 0);
    fontpanel_settarget(fp, 2, both);
    inspectorcontroller_setup(v, 1, both + 1, 0);
    fontpanel_setview(fp, iv, 1);
    EXPECT_EQ(fp->view, iv);
    EXPECT_NE(targets(), (std::vector<t_object *>{a, b}));
    fontpanel_setview(fp, nullptr, 0);
    inspectorcontroller_setup(v, 0, nullptr, 0);
}

TEST_F(InspectorControllerGuiTest, TheViewTabAndTheSearchFieldDriveTheViewsAndTheFilter)
{
    const long saved = jinspector_gettab();
    t_inspectorcontroller *x = inspectorcontroller_setup(v, 2, both, 0);
    ASSERT_NE(x, nullptr);
    ASSERT_NE(x->tab, nullptr);
    ASSERT_NE(x->search, nullptr);
    auto *insp = reinterpret_cast<t_jinspector *>(x->inspector);
    ASSERT_NE(insp, nullptr);
    t_object *iv = inspectorcontroller_vis(x, 0);
    ASSERT_NE(iv, nullptr);
    auto window = pvtest::window_showing(iv, 240, 20, 500, 400);
    nox_test_run_low();
    pump(100);
    juce::Component *strip = held(iv, x->tab);
    auto *field = dynamic_cast<juce::TextEditor *>(held(iv, x->search));
    ASSERT_NE(strip, nullptr);
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(strip->getWidth(), 260);
    EXPECT_EQ(field->getScreenX() - pvtest::canvas(iv)->getScreenX(), 266);
    EXPECT_EQ(field->getTextToShowWhenEmpty(), "Filter");

    // each tab shows its view and is remembered as the last tab
    const int segment = strip->getWidth() / 4;
    for (long view : {3L, 0L, 2L, 1L}) {
        SCOPED_TRACE(view);
        click_at(strip, {segment * static_cast<int>(view) + segment / 2, strip->getHeight() / 2});
        EXPECT_EQ(object_attr_getlong(x->tab, S("activetab")), view);
        EXPECT_EQ(x->currentview, view);
        EXPECT_EQ(jinspector_gettab(), view);
    }

    // the typed text filters on Return
    click_at(field, {field->getWidth() / 2, field->getHeight() / 2});
    type_into(field, keys_for("mo", false));
    EXPECT_EQ(insp->filter, _sym_nothing);
    type_into(field, keys_for("", true));
    EXPECT_EQ(insp->filter, S("mo"));
    EXPECT_EQ(x->currentview, 1); // the filter keeps the view

    // another tab empties the filter and the field; the same text typed again filters again
    click_at(strip, {segment * 3 + segment / 2, strip->getHeight() / 2});
    EXPECT_EQ(x->currentview, 3);
    EXPECT_EQ(insp->filter, _sym_nothing);
    EXPECT_EQ(field->getText(), "");
    click_at(field, {field->getWidth() / 2, field->getHeight() / 2});
    type_into(field, keys_for("mo", true));
    EXPECT_EQ(insp->filter, S("mo"));

    // emptying the field shows every row of the view again
    type_into(field, {juce::KeyPress(juce::KeyPress::backspaceKey), juce::KeyPress(juce::KeyPress::backspaceKey),
                      juce::KeyPress(juce::KeyPress::returnKey)});
    EXPECT_EQ(insp->filter, _sym_nothing);
    EXPECT_EQ(x->currentview, 3);

    jinspector_settab(saved);
    inspectorcontroller_setup(v, 0, nullptr, 0);
}

TEST_F(InspectorControllerGuiTest, TheMakersMakeRealContentBoxesThatTheLayoutPlaces)
{
    details_initclass();
    t_object *search = nullptr;
    t_object *tab = inspector_maketab(nullptr, &p->p_ob, nullptr, &search, "", 23);
    t_object *title = inspector_maketitle(nullptr, &p->p_ob, 23);
    t_object *details = inspector_makedetails(nullptr, &p->p_ob);
    ASSERT_NE(tab, nullptr);
    ASSERT_NE(search, nullptr);
    ASSERT_NE(title, nullptr);
    ASSERT_NE(details, nullptr);
    EXPECT_EQ(object_classname(tab), S("tab"));
    EXPECT_EQ(object_classname(search), S("searchentry"));
    EXPECT_EQ(object_classname(title), S("textbutton"));
    EXPECT_EQ(object_classname(details), S("details"));

    // four views, the last name whole with its menu arrow
    long n = 0;
    t_atom *names = nullptr;
    object_attr_getvalueof(tab, S("tabs"), &n, &names);
    ASSERT_EQ(n, 4);
    EXPECT_EQ(atom_getsym(names + 1), S("Layout"));
    EXPECT_EQ(atom_getsym(names + 3), jinspector_viewname(nullptr, 3));
    sysmem_freeptr(names);

    // with a title every row moves down by the tab height; the details box stays where it is
    double before[4], r[4];
    object_attr_getdouble_array(details, S("patching_rect"), 4, before);
    inspector_resized(400, 300, nullptr, title, tab, search, details, 23);
    struct Case {
        t_object *box;
        double rect[4];
    };
    const Case cases[] = {{title, {0, 0, 400, 23}}, {tab, {1, 24, 260, 22}}, {search, {266, 25, 130, 21}}};
    for (const Case &c : cases) {
        SCOPED_TRACE(object_classname(c.box)->name);
        ASSERT_EQ(object_attr_getdouble_array(c.box, S("patching_rect"), 4, r), 4);
        for (int i = 0; i < 4; i++)
            EXPECT_DOUBLE_EQ(r[i], c.rect[i]) << i;
    }
    object_attr_getdouble_array(details, S("patching_rect"), 4, r);
    for (int i = 0; i < 4; i++)
        EXPECT_DOUBLE_EQ(r[i], before[i]) << i;
    for (t_object *o : {tab, search, title, details})
        object_free(o);
}

TEST_F(InspectorControllerGuiTest, ADroppedRowMakesAWiredMessageBoxThatOneUndoRemoves)
{
    t_inspectorcontroller *x = inspectorcontroller_setup(v, 1, both, 0);
    ASSERT_NE(x, nullptr);
    auto *insp = reinterpret_cast<t_jinspector *>(x->inspector);
    ASSERT_NE(insp, nullptr);
    t_object *r = nullptr;
    ASSERT_EQ(hashtab_lookup(insp->rows, S("mood"), &r), NOX_ERR_NONE);
    auto *row = reinterpret_cast<t_attreditor *>(r);
    auto *pc = reinterpret_cast<t_jpatchercontroller *>(p->p_controller);

    // the target: a message box (it has an inlet)
    t_object *target = newobject_sprintf(&p->p_ob, "@noxclass message @patching_rect 100 100 50 20");
    ASSERT_NE(target, nullptr);
    const long boxes = box_count(p), lines = line_count(p);
    t_object *made = attreditor_makeobject(row, &p->p_ob, target);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(object_classname(made), S("message"));
    EXPECT_EQ(box_count(p), boxes + 1);
    ASSERT_EQ(line_count(p), lines + 1);
    auto *cord = static_cast<t_jpatchline *>(linklist_getindex(p->p_lines, lines));
    EXPECT_EQ(&cord->box1->b_ob, made);
    EXPECT_EQ(cord->outletnum, 0);
    EXPECT_EQ(&cord->box2->b_ob, target);
    EXPECT_EQ(cord->inletnum, 0);
    jpatchercontroller_undo(pc);
    EXPECT_EQ(box_count(p), boxes);
    EXPECT_EQ(line_count(p), lines);
    // the cord was recorded with the box: redo brings both back, undo takes both again
    jpatchercontroller_redo(pc);
    EXPECT_EQ(box_count(p), boxes + 1);
    EXPECT_EQ(line_count(p), lines + 1);
    jpatchercontroller_undo(pc);
    EXPECT_EQ(box_count(p), boxes);
    EXPECT_EQ(line_count(p), lines);

    // a cord between boxes that already exist is an undo step of the open transaction too
    t_object *source = newobject_sprintf(&p->p_ob, "@noxclass message @patching_rect 100 10 50 20");
    ASSERT_NE(source, nullptr);
    jpatchercontroller_begintransaction(pc, "connect");
    EXPECT_NE(jpatchercontroller_connectobjects(pc, source, 0, target, 0), nullptr);
    jpatchercontroller_endtransaction(pc);
    EXPECT_EQ(line_count(p), lines + 1);
    jpatchercontroller_undo(pc);
    EXPECT_EQ(line_count(p), lines);

    // on the patcher itself: a box without a cord
    made = attreditor_makeobject(row, &p->p_ob, nullptr);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(line_count(p), lines);
    jpatchercontroller_undo(pc);
    EXPECT_EQ(box_count(p), boxes + 1); // the source box stays
    inspectorcontroller_setup(v, 0, nullptr, 0);
}

TEST_F(InspectorControllerGuiTest, EnablersAndCommandsFollowTheSelectedRow)
{
    Windows windows = show_windows(2, both);
    ASSERT_NE(windows.iv, nullptr);
    t_inspectorcontroller *x = windows.x;
    t_jinspector *insp = windows.insp;
    t_object *iv = windows.iv;
    const char *rowcommands[] = {"cut", "makeselectedattr", "attr_ref", "copyattribute", "copy", "removeattr",
                                 "freeze", "unfreeze", "setfrozen", "setnameddefault", "setdefault", "revert", "paste"};
    for (const char *c : rowcommands)
        EXPECT_EQ(object_commandenabled(x, S(c)), 0) << c;
    EXPECT_EQ(object_commandenabled(x, S("addattr")), 1);
    EXPECT_EQ(object_commandenabled(x, S("attr_reveal")), 1);
    long handled = 0;
    EXPECT_EQ(inspectorcontroller_updatecommand(x, S("addattr"), &handled), 1);
    EXPECT_EQ(handled, 1);

    // select the "mood" row
    click_row(insp, iv, S("mood"));
    t_object *r = nullptr;
    ASSERT_EQ(hashtab_lookup(insp->rows, S("mood"), &r), NOX_ERR_NONE);
    auto *row = reinterpret_cast<t_attreditor *>(r);
    t_attreditor *selected = nullptr;
    ASSERT_EQ(jinspector_getselected(insp, &selected), 0);
    ASSERT_EQ(selected, row);
    for (const char *c : {"makeselectedattr", "attr_ref", "copyattribute", "copy", "freeze"})
        EXPECT_EQ(object_commandenabled(x, S(c)), 1) << c;
    EXPECT_EQ(object_commandenabled(x, S("unfreeze")), 0);
    EXPECT_EQ(object_commandenabled(x, S("revert")), 0); // nothing changed yet
    EXPECT_EQ(object_commandenabled(x, S("removeattr")), 0); // not an instance attribute

    // frozen on one box: freeze off, unfreeze on
    t_objectlist *justb = objectlist_new(1, &b);
    objectlist_freeze(justb, S("mood"), 1);
    EXPECT_EQ(object_commandenabled(x, S("freeze")), 0);
    EXPECT_EQ(object_commandenabled(x, S("unfreeze")), 1);
    objectlist_freeze(justb, S("mood"), 0);
    object_free(justb);
    // "nofreeze": never freezable
    object_attr_addattr_parse(a, S("mood"), "nofreeze", _sym_long, 0, "1");
    EXPECT_EQ(object_commandenabled(x, S("freeze")), 0);
    object_attr_addattr_parse(a, S("mood"), "nofreeze", _sym_long, 0, "0");

    // the whole attribute is copied: the menu reads "… Attribute"
    EXPECT_EQ(inspectorcontroller_commandtext(x, S("copy"), S("Copy")), S("Copy Attribute"));

    // the reference page of the attribute
    t_object *spy = docspy();
    t_object *receiver = x->receiver;
    x->receiver = spy;
    shown_docs().clear();
    object_handlecommand(x, S("attr_ref"), 0, nullptr, nullptr);
    ASSERT_EQ(shown_docs().size(), 1u);
    EXPECT_EQ(shown_docs()[0], (std::vector<std::string>{"testuibox.noxref.xml", "reference", "mood"}));
    x->receiver = receiver;
    object_free(spy);

    // undo without a live view answers -1
    t_object *active = x->activeview;
    x->activeview = nullptr;
    t_atom rv;
    atom_setlong(&rv, 0);
    inspectorcontroller_undo(x, S("undo"), 0, nullptr, &rv);
    EXPECT_EQ(atom_getlong(&rv), -1);
    x->activeview = active;

    inspectorcontroller_setup(v, 0, nullptr, 0);
    for (const char *c : {"addattr", "attr_reveal", "copy"})
        EXPECT_EQ(object_commandenabled(x, S(c)), 0) << c; // no inspector
}

TEST_F(InspectorControllerGuiTest, OneBoxsRowRevertsItsChangeAndMakesItsAttributeBox)
{
    clipboard_initclass();
    systemclip_memory_install();
    systemclip_memory_settext(nullptr, 0);
    systemclip_bindclipboard();
    select(1, both);
    Windows windows = show_windows(1, both);
    ASSERT_NE(windows.iv, nullptr);
    t_inspectorcontroller *x = windows.x;
    t_jinspector *insp = windows.insp;
    t_object *iv = windows.iv;
    click_row(insp, iv, S("mood"));

    // "revert" only once the value differs from the row's, and it brings that value back
    EXPECT_EQ(object_commandenabled(x, S("revert")), 0);
    object_attr_setlong(a, S("mood"), 5);
    EXPECT_EQ(object_commandenabled(x, S("revert")), 1);
    object_handlecommand(x, S("revert"), 0, nullptr, nullptr);
    EXPECT_EQ(object_attr_getlong(a, S("mood")), 1);
    EXPECT_EQ(object_commandenabled(x, S("revert")), 0);

    // with attribute data on the clipboard "paste" is on and names the attribute
    EXPECT_EQ(object_commandenabled(x, S("paste")), 0);
    object_handlecommand(x, S("copy"), 0, nullptr, nullptr);
    EXPECT_EQ(object_commandenabled(x, S("paste")), 1);
    EXPECT_EQ(inspectorcontroller_commandtext(x, S("paste"), S("Paste")), S("Paste Attribute"));

    // the attribute's box is made in the view's patcher and becomes the selection
    const std::vector<t_object *> before = boxes_of(p);
    object_handlecommand(x, S("makeselectedattr"), 0, nullptr, nullptr);
    std::vector<t_object *> made;
    for (t_object *o : boxes_of(p))
        if (std::find(before.begin(), before.end(), o) == before.end())
            made.push_back(o);
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(selected(), made);
    inspectorcontroller_setup(v, 0, nullptr, 0);
    systemclip_setbackend(nullptr);
}

// The inspector in the application's windows: real window objects with their top-level windows,
// and the application's menu bar model and key mappings over the shipped interface file, so that a
// key pressed in a window reaches its command the way it does in the program.
class InspectorWindowKeysGuiTest : public InspectorControllerGuiTest
{
  protected:
    void boot_windows() override
    {
        // The windows are the application's: its window side (menu bar and key mappings of every
        // top-level window) and the real window class, which the recording holder of the other
        // tests stands in for.
        if (t_noxclass *c = class_findbyname(_sym_nobox, S("jwind")); c && c->size != static_cast<t_atom_long>(sizeof(t_jwind)))
            GTEST_SKIP() << "the recording window class of another test is registered in this process";
        noxwindows_install();
        jwind_initclass();
        // The menus from the shipped interface file, as the program's start-up makes them.
        const std::string here = __FILE__;
        const std::string root = here.substr(0, here.find("/jpatcherlib/components/tests/"));
        path_setappfolder_internal((root + "/app").c_str());
        jmenu_reset_menus_internal();
        jmenu_reset_internal();
        jmenu_install();
        interface_init();
        noxmenumodel_install();
        jmenu_startup();
        ASSERT_NE(NoxMenuModel::getMainMenu(), nullptr);
        clipboard_initclass();
        systemclip_memory_install();
        systemclip_memory_settext(nullptr, 0);
        systemclip_bindclipboard();
    }
    void TearDown() override
    {
        if (gui) {
            // The inspector window goes with its patcher; the windows, the menu bar model and the
            // key mappings go while the toolkit still runs.
            t_inspectorcontroller *x = inspectorcontroller_setup(v, 0, nullptr, 0);
            if (x && x->patcher)
                object_free(x->patcher);
            if (v)
                object_free(v);
            v = nullptr;
            pump(20);
            systemclip_setbackend(nullptr);
            if (nox_get())
                reinterpret_cast<t_nox *>(nox_get())->activewindow = nullptr;
            noxmenumodel_shutdown();
            jm_settoolkithooks(nullptr);
            nox_tick_setfirsthook(nullptr);
            jmenu_reset_menus_internal();
            jmenu_reset_internal();
            path_setappfolder_internal(nullptr);
        }
        InspectorControllerGuiTest::TearDown();
    }
    // The top-level window of a view's window object.
    static juce::Component *toplevel(t_object *view)
    {
        return pvtest::canvas(view) ? pvtest::canvas(view)->getTopLevelComponent() : nullptr;
    }
    // Makes the window of the view the active one, as a click on it would under a window manager.
    static void activate(t_object *view)
    {
        juce::Component *top = toplevel(view);
        ASSERT_NE(top, nullptr);
        for (int i = 0; i < 50 && !top->isShowing(); i++)
            pump(10);
        top->toFront(true);
        for (int i = 0; i < 50 && static_cast<t_object *>(object_attr_getobj(nox_get(), S("activewindow"))) !=
                                      static_cast<t_object *>(object_method(view, S("getwind")));
             i++)
            pump(10);
    }
};

TEST_F(InspectorWindowKeysGuiTest, CtrlCInTheInspectorWindowCopiesTheRowAndTheWindowMatchesItsPicture)
{
    object_attr_setlong(a, S("mood"), 7);

    // the patcher window with both boxes selected, the inspector window beside it
    object_method(v, S("vis"));
    select(2, both);
    t_inspectorcontroller *x = inspectorcontroller_setup(v, 2, both, 0);
    ASSERT_NE(x, nullptr);
    auto *insp = reinterpret_cast<t_jinspector *>(x->inspector);
    ASSERT_NE(insp, nullptr);
    double at[4] = {240., 20., 500., 400.};
    object_attr_setdouble_array(x->patcher, S("rect"), 4, at);
    t_object *iv = inspectorcontroller_vis(x, 0);
    ASSERT_NE(iv, nullptr);
    t_object *iw = static_cast<t_object *>(object_method(iv, S("getwind")));
    ASSERT_NE(iw, nullptr);
    EXPECT_EQ(object_classname(iw), S("jwind"));
    ASSERT_NE(x->tab, nullptr);
    object_method_long(x->tab, S("int"), 3, nullptr); // the All view, as the tab shows it
    EXPECT_EQ(x->currentview, 3);
    nox_test_run_low();
    activate(iv);
    ASSERT_EQ(static_cast<t_object *>(object_attr_getobj(nox_get(), S("activewindow"))), iw);
    pump(200);
    click_row(insp, iv, S("mood"));

    // Ctrl-C through the inspector window's peer: the key mappings of the menu bar model run "copy"
    // for the active window, whose view passes it to its owner, the controller
    juce::Component *top = toplevel(iv);
    ASSERT_NE(top, nullptr);
    ASSERT_NE(top->getPeer(), nullptr);
    // The press as the X server delivers it: key code 'c', Ctrl held, text character 0x03.
    top->getPeer()->handleKeyPress(juce::KeyPress('c', juce::ModifierKeys::ctrlModifier, 3));
    pump(30);
    long length = 0;
    t_handle h = sysmem_newhandle(0);
    ASSERT_EQ(systemclip_gettext(&length, h), 0);
    const std::string copied(*h, static_cast<size_t>(length));
    sysmem_freehandle(h);
    EXPECT_EQ(clipboard_text_jsontype(copied.c_str(), length), CLIPBOARD_ATTRIBUTES) << copied;
    EXPECT_NE(copied.find("\"mood\""), std::string::npos) << copied;

    // the window's other shortcuts the same way: Ctrl-V pastes onto both boxes; Ctrl-X without
    // selected text cuts nothing; Ctrl-Z and Ctrl-Shift-Z reach the controller, which passes them
    // to the locked patcher view: it has no undo command, so nothing changes (and the menus show
    // them disabled, as the view answers)
    object_attr_setlong(a, S("mood"), 1);
    EXPECT_EQ(object_commandenabled(x, S("paste")), 1);
    EXPECT_EQ(object_commandenabled(x, S("undo")), 0);
    const int ctrl = juce::ModifierKeys::ctrlModifier, shift = juce::ModifierKeys::shiftModifier;
    const juce::KeyPress keys[] = {juce::KeyPress('v', ctrl, 0x16), juce::KeyPress('x', ctrl, 0x18),
                                   juce::KeyPress('z', ctrl, 0x1a), juce::KeyPress('Z', ctrl | shift, 0x1a)};
    for (const juce::KeyPress &k : keys) {
        SCOPED_TRACE(k.getTextDescription().toStdString());
        top->getPeer()->handleKeyPress(k);
        pump(30);
        EXPECT_EQ(object_attr_getlong(a, S("mood")), 7);
        EXPECT_EQ(object_attr_getlong(b, S("mood")), 7);
    }
    // the paste was one step: one undo of the patcher restores both boxes
    jpatchercontroller_undo(reinterpret_cast<t_jpatchercontroller *>(p->p_controller));
    EXPECT_EQ(object_attr_getlong(a, S("mood")), 1);
    EXPECT_EQ(object_attr_getlong(b, S("mood")), 1);
    t_attreditor *still = nullptr;
    ASSERT_EQ(jinspector_getselected(insp, &still), 0);
    EXPECT_EQ(still->name, S("mood")) << "a shortcut moved the row selection";

    // the "Attribute" column's visibility is the check mark of "showattrs", set as the menus ask
    t_jcommand *showattrs = jcommand_new(S("showattrs"), S("Show Attribute Names"), S("owner"), nullptr, nullptr,
                                         nullptr, nullptr, nullptr, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr,
                                         0, nullptr);
    ASSERT_NE(showattrs, nullptr);
    const long visible = jinspector_attrnamesvisible(insp);
    for (long expected : {visible, 1 - visible}) {
        EXPECT_EQ(object_commandenabled(x, S("showattrs")), 1);
        long state = -1;
        jmenu_command_getstate(S("showattrs"), &state);
        EXPECT_EQ(state, expected);
        object_handlecommand(x, S("showattrs"), 0, nullptr, nullptr);
    }
    EXPECT_EQ(jinspector_attrnamesvisible(insp), visible);

    components_test::mouseAt(top, pvtest::canvas(iv)->localPointToGlobal(juce::Point<int>(495, 395)), false);
    pump(100);
    const juce::Image image = components_test::snapshotOnWhite(pvtest::canvas(iv), 500, 400);
    expect_reference_picture(image, std::string(__FILE__).substr(0, std::string(__FILE__).find_last_of('/')) +
                                        "/data/inspector/controller_window.png");
}

TEST_F(InspectorWindowKeysGuiTest, AHoldersControllerShowsItsContentInThePatcherWindowsDrawer)
{
    object_method(v, S("vis"));
    pump(50);
    t_object *drawer = pvtest::pv(v)->drawercontroller;
    if (!drawer)
        GTEST_SKIP() << "the patcher window has no drawer here";
    select(2, both);
    t_inspectorcontroller *h = inspectorcontroller_setup(v, 2, both, 1);
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(h->perholder, 1);
    t_object *hv = inspectorcontroller_vis(h, 0);
    ASSERT_NE(hv, nullptr);
    pump(50);
    EXPECT_EQ(static_cast<t_object *>(object_attr_getobj(drawer, S("activeview"))), hv);
    object_free(h);
}

} // namespace jinspector_controller_gui_test
