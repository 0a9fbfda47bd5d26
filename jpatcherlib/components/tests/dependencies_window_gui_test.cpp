// The dependencies and resolve-conflicts windows in real windows (run under xvfb-run; without a
// display the tests skip themselves): each window on a fixture patcher matches its picture.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include <juce_gui_basics/juce_gui_basics.h>

#include "core/files/fileops.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "jpatcherlib/components/DataTableComponent.h"
#include "jpatcherlib/components/DataViewComponent.h"
#include "jpatcherlib/components/LabelCustomComponent.h"
#include "jpatcherlib/components/NoxLookAndFeel.h"
#include "jpatcherlib/components/jdataview.h"
#include "jpatcherlib/components/tests/gui_helpers.h"
#include "jpatcherlib/model/jpatcher.h"
#include "jpatcherlib/model/jpatcher_accessors.h"
#include "jpatcherlib/model/jpatchercontroller.h"
#include "jpatcherlib/projects/dependencies_window.h"
#include "jpatcherlib/projects/tests/conflicts_fixture.h"
#include "jpatcherlib/ui/NoxTopLevelWindow.h"
#include "jpatcherlib/ui/jwind.h"
#include "jpatcherlib/ui/tests/patcherview_fixture.h"
#include "tests/support/display_guard.h"
#include "tests/support/model/patcher_test_boot.h"
#include "tests/support/model/patcher_test_classes.h"
#include "tests/support/reference_picture.h"
#include "tests/support/test_kernel.h"

using components_test::pump;
using components_test::pumpUntil;
using pvtest::pv;

namespace dependencies_window_gui_test {

// The action menus answer this item (0: cancelled) instead of showing themselves.
int s_choice = 0;
int s_shown = 0;
int choose(juce::PopupMenu &, juce::Rectangle<int>)
{
    s_shown++;
    return s_choice;
}

DataViewComponent *findTable(juce::Component *c)
{
    if (auto *d = dynamic_cast<DataViewComponent *>(c)) return d;
    for (int i = 0; c && i < c->getNumChildComponents(); i++)
        if (DataViewComponent *d = findTable(c->getChildComponent(i))) return d;
    return nullptr;
}

long xpentry_action(t_xpcoll *c, const char *name)
{
    return xpcentry_mergeaction(xpcoll_getnamedentry(c, name));
}

class DependenciesWindowGuiTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        OPEN_DISPLAY_OR_SKIP(gui);
        nox_test_boot_patcher();
        noxlookandfeel_install();
        patcherview_initclass();
        jwind_initclass();
        jdataview_initclass();
        DataViewComponent::installFactory();
        DataTableComponent::registerEditors();
        dependencies_initclass();
        juce::Typeface::clearTypefaceCache();
        p = nox_test_patcher_new();
        ASSERT_NE(p, nullptr);
        p->p_name = gensym("fixture.noxpat");
    }
    void TearDown() override
    {
        if (p)
            object_free(p); // frees the records and their windows
        pump(10);
        gui.reset();
    }
    static juce::Component *window(t_object *view)
    {
        t_object *holder = view ? pv(view)->holder : nullptr;
        return holder && object_classname(holder) == gensym("jwind")
                   ? reinterpret_cast<t_jwind *>(holder)->topwindow
                   : nullptr;
    }
    juce::Component *shown(t_object *record)
    {
        t_object *w = dependencieswindow_patcher(record);
        t_object *view = w ? jpatcher_get_firstview(reinterpret_cast<t_jpatcher *>(w)) : nullptr;
        juce::Component *c = nullptr;
        pumpUntil([&] { return (c = window(view)) && c->isShowing() && c->getPeer(); }, 5000);
        pump(150);
        return c;
    }
    void expectPicture(juce::Component *c, const char *file)
    {
        ASSERT_NE(c, nullptr);
        const juce::Image picture = c->createComponentSnapshot(c->getLocalBounds(), true, 1.f);
        expect_reference_picture(picture, std::string(__FILE__).substr(0, std::string(__FILE__).find_last_of('/')) +
                                              "/data/dependencieswindow/" + file);
    }
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> gui;
    t_jpatcher *p = nullptr;
};

TEST_F(DependenciesWindowGuiTest, TheDependenciesWindowListsThePatchersOwnDependencies)
{
    jpatcher_adddependency(p, gensym("Dependency_1"), 0);
    jpatcher_adddependency(p, gensym("Folder_2"), NOX_FOURCC('f', 'o', 'l', 'd'));
    dependencies_show(&p->p_ob);
    t_object *r = dependencies_get(&p->p_ob);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(dependencieswindow_numrows(r), 2);
    juce::Component *c = shown(r);
    ASSERT_NE(c, nullptr);
    expectPicture(c, "dependencies.png");
}

TEST_F(DependenciesWindowGuiTest, TheConflictsWindowWithoutConflictsIsAnEmptyTable)
{
    resolveconflicts_show(&p->p_ob);
    t_object *r = resolveconflicts_get(&p->p_ob);
    ASSERT_NE(r, nullptr);
    juce::Component *c = shown(r);
    ASSERT_NE(c, nullptr);
    expectPicture(c, "conflicts_empty.png");
}

TEST_F(DependenciesWindowGuiTest, ChoosingTheDiskVersionInAnActionMenuResolvesTheEntry)
{
    ConflictsFixture fixture;
    t_xpcoll *c = fixture.make();
    ASSERT_NE(c, nullptr);
    object_attr_setobj(&p->p_ob, gensym("collective"), c);
    auto previous = DataTableComponent::setMenuShower(choose);
    xpcentry_setmergeaction(xpcoll_getnamedentry(c, "sizes.txt"), 0); // "Choose..." in red
    resolveconflicts_show(&p->p_ob);
    t_object *r = resolveconflicts_get(&p->p_ob);
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(dependencieswindow_numrows(r), 2);
    juce::Component *w = shown(r);
    ASSERT_NE(w, nullptr);
    expectPicture(w, "conflicts.png");
    EXPECT_EQ(xpcoll_numunresolvedconflicts(c), 1);

    DataViewComponent *table = findTable(w);
    ASSERT_NE(table, nullptr);
    auto *dv = reinterpret_cast<t_jdataview *>(object_attr_getobj(dependencieswindow_viewer(r), gensym("dv")));
    ASSERT_NE(dv, nullptr);
    juce::Component *cell = table->getListBox()->getSectionCellComponent(
        jdataview_getnthsection(dv, 0), static_cast<int>(jdataview_colname2id(dv, gensym("action"))), 1);
    ASSERT_NE(cell, nullptr);
    s_choice = 3; // item ids from 1: "Use (Older) Disk Version →"
    const auto at = cell->getScreenBounds().getCentre();
    // The first click selects the row, the second opens its menu.
    for (int i = 0; i < 2 && xpentry_action(c, "sizes.txt") != 3; i++) {
        components_test::mouseAt(w, at, false);
        components_test::mouseAt(w, at, true);
        components_test::mouseAt(w, at, false);
        juce::ModifierKeys::currentModifiers = juce::ModifierKeys();
        pump(600);
    }
    EXPECT_EQ(s_shown, 1) << typeid(*cell).name();
    EXPECT_EQ(xpentry_action(c, "sizes.txt"), 3);
    EXPECT_EQ(xpcoll_numunresolvedconflicts(c), 0);
    DataTableComponent::setMenuShower(previous);
    object_free(p);
    p = nullptr;
    fixture.release();
}

TEST_F(DependenciesWindowGuiTest, TypingANewNameRenamesAnExplicitDependencyUndoably)
{
    jpatcher_adddependency(p, gensym("Dependency_1"), 0);
    dependencies_show(&p->p_ob);
    t_object *r = dependencies_get(&p->p_ob);
    ASSERT_NE(r, nullptr);
    juce::Component *w = shown(r);
    ASSERT_NE(w, nullptr);
    DataViewComponent *table = findTable(w);
    ASSERT_NE(table, nullptr);
    auto *dv = reinterpret_cast<t_jdataview *>(object_attr_getobj(dependencieswindow_viewer(r), gensym("dv")));
    ASSERT_NE(dv, nullptr);
    auto *label = dynamic_cast<LabelCustomComponent *>(table->getListBox()->getSectionCellComponent(
        jdataview_getnthsection(dv, 0), static_cast<int>(jdataview_colname2id(dv, gensym("name"))), 0));
    ASSERT_NE(label, nullptr);
    label->edit();
    ASSERT_TRUE(label->isEditing());
    label->getLabel()->getCurrentTextEditor()->selectAll();
    for (char ch : std::string("renamed.txt")) {
        w->getPeer()->handleKeyPress(juce::KeyPress(static_cast<int>(ch), 0, static_cast<juce::juce_wchar>(ch)));
        pump(2);
    }
    w->getPeer()->handleKeyPress(juce::KeyPress(juce::KeyPress::returnKey));
    pump(30);
    t_symbol *n = nullptr;
    uint32_t t = 0;
    ASSERT_EQ(jpatcher_getdependencyat(p, 0, &n, &t), NOX_ERR_NONE);
    EXPECT_STREQ(n->name, "renamed.txt");
    ASSERT_EQ(jpatchercontroller_undo(reinterpret_cast<t_jpatchercontroller *>(p->p_controller)), NOX_ERR_NONE);
    ASSERT_EQ(jpatcher_getdependencyat(p, 0, &n, &t), NOX_ERR_NONE);
    EXPECT_STREQ(n->name, "Dependency_1");
}

} // namespace dependencies_window_gui_test
