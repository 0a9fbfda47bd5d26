// The dependencies and resolve-conflicts windows in real windows (run under xvfb-run; without a
// display the tests skip themselves): each window on a fixture patcher matches its picture.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include <juce_gui_basics/juce_gui_basics.h>

#include "core/files/fileops.h"
#include "core/files/loader.h"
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
#include "jpatcherlib/graphics/jpopupmenu.h"
#include "jpatcherlib/graphics/tests/popupmenu_driver.h"
#include "jpatcherlib/model/jpatcher.h"
#include "jpatcherlib/model/jpatcher_accessors.h"
#include "jpatcherlib/model/jpatchercontroller.h"
#include "jpatcherlib/projects/dependencies_window.h"
#include "jpatcherlib/projects/dependencylist.h"
#include "jpatcherlib/projects/tests/conflicts_fixture.h"
#include "jpatcherlib/ui/NoxTopLevelWindow.h"
#include "jpatcherlib/ui/jwind.h"
#include "jpatcherlib/ui/tests/patcherview_fixture.h"
#include "tests/support/display_guard.h"
#include "tests/support/model/patcher_test_boot.h"
#include "tests/support/model/patcher_test_classes.h"
#include "tests/support/model/search_folder.h"
#include "tests/support/reference_picture.h"
#include "tests/support/test_kernel.h"

using components_test::pump;
using components_test::pumpUntil;
using pvtest::pv;

namespace dependencies_window_gui_test {

// The action menus answer this item (0: cancelled) instead of showing themselves.
int s_choice = 0;
// Counts the calls to choose. Nothing in these tests resets it, so the one test that checks it
// expects exactly 1.
int s_shown = 0;
// Passed to DataTableComponent::setMenuShower in place of showing a menu. It ignores the menu and
// its area, counts the call, and answers s_choice as the chosen item id.
int choose(juce::PopupMenu &, juce::Rectangle<int>)
{
    s_shown++;
    return s_choice;
}

// Searches depth-first from c for the first DataViewComponent, checking c itself before its
// children in order. A null c, or a tree without one, gives nullptr.
DataViewComponent *findTable(juce::Component *c)
{
    if (auto *d = dynamic_cast<DataViewComponent *>(c)) return d;
    for (int i = 0; c && i < c->getNumChildComponents(); i++)
        if (DataViewComponent *d = findTable(c->getChildComponent(i))) return d;
    return nullptr;
}

// The merge action of the collective's entry called name, as the action column sets it. Tests read
// it to see whether a menu choice took effect.
long xpentry_action(t_xpcoll *c, const char *name)
{
    return xpcentry_mergeaction(xpcoll_getnamedentry(c, name));
}

// Each test gets its own display, the booted patcher classes, the data view factory and cell
// editors, the dependencies classes, and a fresh patcher. The dependencies and conflicts records
// that the tests open belong to that patcher.
class DependenciesWindowGuiTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Without a display the macro skips the test before anything else is set up, and gui stays
        // empty.
        OPEN_DISPLAY_OR_SKIP(gui);
        nox_test_boot_patcher();
        noxlookandfeel_install();
        patcherview_initclass();
        jwind_initclass();
        jdataview_initclass();
        DataViewComponent::installFactory();
        DataTableComponent::registerEditors();
        dependencies_initclass();
        // Clears cached typefaces, so each test draws its text from typefaces looked up afresh
        // rather than ones an earlier test left behind.
        juce::Typeface::clearTypefaceCache();
        p = nox_test_patcher_new();
        ASSERT_NE(p, nullptr);
        // A fixed name, so whatever the windows derive from the patcher's name is the same on
        // every run.
        p->p_name = gensym("fixture.noxpat");
    }
    // The order matters here. The patcher and its windows go first, then the scratch folder, then
    // pending messages are pumped, and only then does the display close. The windows are destroyed
    // while JUCE still runs.
    void TearDown() override
    {
        if (p)
            object_free(p); // frees the records and their windows
        p = nullptr;
        TearDownScratch();
        pump(10);
        gui.reset();
    }
    // Gives the top-level window only when the view's holder is a jwind. A null view, or any other
    // kind of holder, gives nullptr.
    static juce::Component *window(t_object *view)
    {
        t_object *holder = view ? pv(view)->holder : nullptr;
        return holder && object_classname(holder) == gensym("jwind")
                   ? reinterpret_cast<t_jwind *>(holder)->topwindow
                   : nullptr;
    }
    // Polls for up to 5 seconds until the record's window exists, is showing and has a peer. It
    // then pumps 150 ms more so drawing settles. The answer is whatever window() gave at the last
    // poll, so it may be null.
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
        // A snapshot of the whole window with its children at scale 1. It is compared with a png
        // in data/dependencieswindow beside this source, whose folder is __FILE__ cut at its last
        // slash.
        const juce::Image picture = c->createComponentSnapshot(c->getLocalBounds(), true, 1.f);
        expect_reference_picture(picture, std::string(__FILE__).substr(0, std::string(__FILE__).find_last_of('/')) +
                                              "/data/dependencieswindow/" + file);
    }
    // The screen centre of a cell (row from 0) of the window's table.
    static juce::Point<int> cellCentre(t_object *record, DataViewComponent *table, const char *column, int row)
    {
        // The window's data view comes from its viewer's "dv" attribute. Its first section and the
        // column's id locate the cell in the list box. The cell's area is turned into screen
        // coordinates, and (-1, -1) comes back when the view or table is missing.
        auto *dv = reinterpret_cast<t_jdataview *>(object_attr_getobj(dependencieswindow_viewer(record), gensym("dv")));
        if (!dv || !table) return {-1, -1};
        auto *list = table->getListBox();
        const auto cell = list->getSectionCellPosition(jdataview_getnthsection(dv, 0),
                                                       static_cast<int>(jdataview_colname2id(dv, gensym(column))), row, true);
        return list->localAreaToGlobal(cell).getCentre();
    }
    // Clicks (twice: a double-click) through the window's peer.
    static void click(juce::Component *w, juce::Point<int> at, int times = 1)
    {
        // The mouse first moves to the point unpressed, so the presses land where it already
        // hovers. Then each pass is a press and a release. With times = 2, the two clicks come
        // only 20 ms of pumping apart and count as a double-click.
        components_test::mouseAt(w, at, false);
        pump(20);
        for (int i = 0; i < times; i++) {
            components_test::mouseAt(w, at, true);
            components_test::mouseAt(w, at, false);
            pump(20);
        }
        // Clears the modifier state that the synthetic presses set, so no button counts as held
        // for the events that follow.
        juce::ModifierKeys::currentModifiers = juce::ModifierKeys();
        pump(50);
    }
    // As the window's menus ask: its view, which asks its owner, the record.
    static long enabled(t_object *record, const char *command)
    {
        t_object *w = dependencieswindow_patcher(record);
        t_object *view = w ? jpatcher_get_firstview(reinterpret_cast<t_jpatcher *>(w)) : nullptr;
        long extra = 0;
        return view ? static_cast<long>(reinterpret_cast<t_ptr_int>(
                          object_method(view, gensym("updatecommand"), gensym(command), &extra)))
                    : -1;
    }
    // A scratch folder on the search path, removed with the test.
    std::string scratch()
    {
        // mkdtemp fills in the XXXXXX in place. The path is made canonical so that it compares
        // equal to the paths the code under test reports, as the reveal test checks. The answer is
        // empty on any failure, and callers assert it is not.
        char tmpl[] = "/tmp/noxdepwindow-XXXXXX";
        if (!mkdtemp(tmpl)) return "";
        root = std::filesystem::canonical(tmpl).string();
        if (!nox_test_searchpath_join(root, &folder, &slow)) return "";
        return root;
    }
    // Leaves the search path only if scratch() joined it, then deletes the folder tree. It does
    // nothing when scratch() never ran, since folder is 0 and root is empty.
    void TearDownScratch()
    {
        if (folder) nox_test_searchpath_leave(folder, slow);
        folder = 0;
        if (!root.empty()) std::filesystem::remove_all(root);
    }
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> gui;
    t_jpatcher *p = nullptr;
    std::string root;
    // The search-path id of the scratch folder, or 0 when there is none. The loader lookups and
    // the found dependency use it.
    short folder = 0;
    long slow = 0;
};

TEST_F(DependenciesWindowGuiTest, TheDependenciesWindowListsThePatchersOwnDependencies)
{
    // One plain dependency with type 0 and one typed as a folder, so the table and its picture
    // show both kinds.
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
    // No collective is set on the patcher, so there are no conflicts to list.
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
    // The fixture's collective, set on the patcher so the conflicts window lists its entries.
    t_xpcoll *c = fixture.make();
    ASSERT_NE(c, nullptr);
    object_attr_setobj(&p->p_ob, gensym("collective"), c);
    // Keeps the shower that was installed before, so it can be put back before the test ends.
    auto previous = DataTableComponent::setMenuShower(choose);
    // Action 0 leaves sizes.txt unresolved, so exactly one conflict remains before the click.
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
    // The action cell of row 1, the row of sizes.txt that the menu is opened on.
    juce::Component *cell = table->getListBox()->getSectionCellComponent(
        jdataview_getnthsection(dv, 0), static_cast<int>(jdataview_colname2id(dv, gensym("action"))), 1);
    ASSERT_NE(cell, nullptr);
    // With no row selected, no disk file can be revealed.
    EXPECT_EQ(enabled(r, "revealinfinder"), 0);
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
    // Exactly one menu was asked for. On failure the message names the clicked cell's dynamic
    // type.
    EXPECT_EQ(s_shown, 1) << typeid(*cell).name();
    EXPECT_EQ(xpentry_action(c, "sizes.txt"), 3);
    EXPECT_EQ(xpcoll_numunresolvedconflicts(c), 0);
    // A click on a row selects it: its disk file can be revealed.
    click(w, cellCentre(r, table, "name", 0));
    EXPECT_EQ(enabled(r, "revealinfinder"), 1);
    EXPECT_EQ(enabled(r, "listconflicts"), 1);
    // The shower is restored first. The patcher is freed here, before the fixture releases the
    // collective set on it, and p is nulled so TearDown does not free it again.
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
    // Opens the label's text editor. Selecting all its text means the typed keys replace the old
    // name.
    label->edit();
    ASSERT_TRUE(label->isEditing());
    label->getLabel()->getCurrentTextEditor()->selectAll();
    for (char ch : std::string("renamed.txt")) {
        w->getPeer()->handleKeyPress(juce::KeyPress(static_cast<int>(ch), 0, static_cast<juce::juce_wchar>(ch)));
        pump(2);
    }
    // Return ends the editing and commits the name to the patcher's dependency list.
    w->getPeer()->handleKeyPress(juce::KeyPress(juce::KeyPress::returnKey));
    pump(30);
    t_symbol *n = nullptr;
    uint32_t t = 0;
    ASSERT_EQ(jpatcher_getdependencyat(p, 0, &n, &t), NOX_ERR_NONE);
    EXPECT_STREQ(n->name, "renamed.txt");
    // The rename went through the controller's undo, so one undo brings back the old name.
    ASSERT_EQ(jpatchercontroller_undo(reinterpret_cast<t_jpatchercontroller *>(p->p_controller)), NOX_ERR_NONE);
    ASSERT_EQ(jpatcher_getdependencyat(p, 0, &n, &t), NOX_ERR_NONE);
    EXPECT_STREQ(n->name, "Dependency_1");
}

TEST_F(DependenciesWindowGuiTest, ADoubleClickOnASourcesCellOpensThePatcherItNames)
{
    ASSERT_FALSE(scratch().empty());
    // Two minimal patcher files, with no boxes and no lines, in the scratch folder on the search
    // path, so the loader can find them by name.
    for (const char *n : {"first.noxpat", "second.noxpat"})
        std::ofstream(root + "/" + n) << "{ \"patcher\" : { \"fileversion\" : 1, \"rect\" : [ 300.0, 300.0, 240.0, "
                                          "160.0 ], \"boxes\" : [ ], \"lines\" : [ ] } }\n";
    // A sound file that a box of first.noxpat uses, as the list's walk finds it.
    auto *list = reinterpret_cast<t_dependencylist *>(jpatcher_getdependencylist(p));
    ASSERT_NE(list, nullptr);
    t_dependency *d = dependencylist_adddependency(list, gensym("voice.aif"), 0, nullptr, 0, 0,
                                                   gensym("first.noxpat"), 1);
    ASSERT_NE(d, nullptr);
    dependencies_show(&p->p_ob);
    t_object *r = dependencies_get(&p->p_ob);
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(dependencieswindow_numrows(r), 1);
    juce::Component *w = shown(r);
    ASSERT_NE(w, nullptr);
    DataViewComponent *table = findTable(w);
    ASSERT_NE(table, nullptr);

    // One source: a double-click opens it.
    click(w, cellCentre(r, table, "sources", 0), 2);
    t_object *first = nullptr;
    // Waits up to 3 seconds for a top-level window of first.noxpat in the scratch folder.
    pumpUntil([&] { return (first = loader_findtoplevelwindow("first.noxpat", folder)) != nullptr; }, 3000);
    EXPECT_NE(first, nullptr);

    // Several: the one chosen in the menu of their names at the mouse.
    dependency_addsource(d, gensym("second.noxpat"));
    // With more than one source the double-click shows a menu. The popup-menu text menu is
    // installed so popupmenu_driver can run it, and it is cleared again afterwards.
    dependencies_setsourcemenu(jpopupmenu_textmenu);
    auto anchor = popupmenu_driver::focusedAnchor();
    std::vector<std::string> items;
    // The script's steps run in order. The first two only wait. The third records the texts of
    // items 1 to 3 and moves onto item 2. The next two move onto item 2 again, with the flag true
    // and then false. The last closes any menu still open.
    popupmenu_driver::Script script({[] {}, [] {},
                                     [&] {
                                         for (int id = 1; id <= 3; id++)
                                             if (auto *item = popupmenu_driver::itemIn(popupmenu_driver::menuWindow(), id))
                                                 items.push_back(item->getItem()->text.toStdString());
                                         popupmenu_driver::moveTo(popupmenu_driver::menuWindow(),
                                                                  popupmenu_driver::centreOf(2));
                                     },
                                     [] { popupmenu_driver::moveTo(popupmenu_driver::menuWindow(), popupmenu_driver::centreOf(2), true); },
                                     [] { popupmenu_driver::moveTo(popupmenu_driver::menuWindow(), popupmenu_driver::centreOf(2)); },
                                     [] { jpopupmenu_closeall(); }});
    click(w, cellCentre(r, table, "sources", 0), 2);
    t_object *second = nullptr;
    pumpUntil([&] { return (second = loader_findtoplevelwindow("second.noxpat", folder)) != nullptr; }, 3000);
    dependencies_setsourcemenu(nullptr);
    // The menu lists the sources by name without the .noxpat ending, in the order they were added.
    EXPECT_EQ(items, (std::vector<std::string>{"first", "second"}));
    EXPECT_NE(second, nullptr);
    for (t_object *opened : {first, second})
        if (opened) object_free(opened);
    anchor.reset();
}

TEST_F(DependenciesWindowGuiTest, TheSelectedRowDecidesWhichCommandsAreEnabled)
{
    ASSERT_FALSE(scratch().empty());
    // A real file in the scratch folder, so the found dependency points at something on disk.
    std::ofstream(root + "/found.txt") << "found";
    jpatcher_adddependency(p, gensym("Dependency_1"), 0);
    dependencies_show(&p->p_ob);
    t_object *r = dependencies_get(&p->p_ob);
    ASSERT_NE(r, nullptr);
    // A file found through a box (not explicit), as the list's walk adds it.
    const uint32_t text = NOX_FOURCC('T', 'E', 'X', 'T');
    auto *list = reinterpret_cast<t_dependencylist *>(jpatcher_getdependencylist(p));
    ASSERT_NE(dependencylist_adddependency(list, gensym("found.txt"), folder, &text, 1, 0, gensym(""), 1), nullptr);
    // Makes the record rebuild its rows, so the dependency added straight to the list appears as a
    // second row.
    object_method(r, gensym("updatedependencies"));
    ASSERT_EQ(dependencieswindow_numrows(r), 2);
    // found is the table row that holds found.txt, so the clicks below do not depend on the order
    // in which the rows are listed.
    const int found = dependencies_rowdependency(r, 1)->d_name == gensym("found.txt") ? 0 : 1;
    juce::Component *w = shown(r);
    ASSERT_NE(w, nullptr);
    DataViewComponent *table = findTable(w);
    ASSERT_NE(table, nullptr);

    // Nothing selected.
    EXPECT_EQ(enabled(r, "removedependency"), 0);
    EXPECT_EQ(enabled(r, "revealinfinder"), 0);
    EXPECT_EQ(enabled(r, "addfiledependency"), 1);

    // The found file: it cannot be removed, and its folder is revealed in the file manager.
    click(w, cellCentre(r, table, "type", found));
    auto *dv = reinterpret_cast<t_jdataview *>(object_attr_getobj(dependencieswindow_viewer(r), gensym("dv")));
    EXPECT_EQ(jdataview_selectedrowcount(dv), 1);
    EXPECT_EQ(enabled(r, "removedependency"), 0);
    EXPECT_EQ(enabled(r, "revealinfinder"), 1);
    std::filesystem::create_directories(root + "/bin");
    std::ofstream(root + "/bin/xdg-open") << "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$1\" > '" << root << "/opened.txt'\n";
    std::filesystem::permissions(root + "/bin/xdg-open", std::filesystem::perms::owner_all);
    const std::string oldpath = getenv("PATH") ? getenv("PATH") : "";
    setenv("PATH", (root + "/bin:" + oldpath).c_str(), 1);
    object_method(r, gensym("revealinfinder"));
    setenv("PATH", oldpath.c_str(), 1);
    auto opened = [&] {
        std::ifstream in(root + "/opened.txt");
        std::stringstream all;
        all << in.rdbuf();
        return all.str();
    };
    // Waits until opened.txt holds both lines. The reveal opens the scratch folder, with one
    // argument, rather than the file itself.
    pumpUntil([&] { return opened().find('\n', 2) != std::string::npos; }, 3000);
    EXPECT_EQ(opened(), "1\n" + root + "\n");

    // The explicit one: removed from the owner's own list, undoably.
    click(w, cellCentre(r, table, "type", 1 - found));
    EXPECT_EQ(enabled(r, "removedependency"), 1);
    object_method(r, gensym("removedependency"));
    EXPECT_EQ(jpatcher_getnumdependencies(p), 0);
    ASSERT_EQ(jpatchercontroller_undo(reinterpret_cast<t_jpatchercontroller *>(p->p_controller)), NOX_ERR_NONE);
    EXPECT_EQ(jpatcher_getnumdependencies(p), 1);
}

TEST_F(DependenciesWindowGuiTest, AWindowClosedThroughItsPeerOpensAgainWhereItWas)
{
    for (bool conflicts : {false, true}) {
        auto show = [&] {
            if (conflicts) resolveconflicts_show(&p->p_ob);
            else dependencies_show(&p->p_ob);
            return conflicts ? resolveconflicts_get(&p->p_ob) : dependencies_get(&p->p_ob);
        };
        t_object *r = show();
        ASSERT_NE(r, nullptr);
        juce::Component *w = shown(r);
        ASSERT_NE(w, nullptr);
        // For the dependencies window, showfoldercontents is sent, so the saved preferences can be
        // checked to hold folders 1 and objects 0.
        if (!conflicts) object_method(r, gensym("showfoldercontents"));
        // Moves the window by (40, 30) and grows it by 60 by 20 about its centre, so the place it
        // should reopen at differs from where it first opened.
        w->setBounds(w->getBounds().translated(40, 30).withSizeKeepingCentre(w->getWidth() + 60, w->getHeight() + 20));
        pump(100);
        const juce::Rectangle<int> was = w->getScreenBounds();
        // Closes the window the way the user would, through its peer. The record then goes away,
        // and get answers null.
        w->getPeer()->handleUserClosingWindow();
        pumpUntil([&] { return (conflicts ? resolveconflicts_get(&p->p_ob) : dependencies_get(&p->p_ob)) == nullptr; }, 3000);
        ASSERT_EQ(conflicts ? resolveconflicts_get(&p->p_ob) : dependencies_get(&p->p_ob), nullptr) << conflicts;
        // getprefs fills in the rectangle kept from the closed window. rect[2] is its width.
        double rect[4] = {};
        long objects = -1, folders = -1;
        if (conflicts) resolveconflicts_getprefs(&p->p_ob, rect);
        else dependencies_getprefs(&p->p_ob, rect, &objects, &folders);
        EXPECT_EQ(static_cast<int>(rect[2]), was.getWidth()) << conflicts;
        if (!conflicts) {
            EXPECT_EQ(objects, 0);
            EXPECT_EQ(folders, 1);
        }
        r = show();
        ASSERT_NE(r, nullptr);
        w = shown(r);
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->getScreenBounds(), was) << conflicts;
    }
}

} // namespace dependencies_window_gui_test
