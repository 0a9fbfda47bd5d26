// The dependencies and resolve-conflicts windows without a display: one record per owner kept in
// its store, the window's title and place, preferences stored on close and used by the next
// window, the commands through the owner's controller, the viewer's cell messages, and freeing.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/kernel/atom.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/class.h"
#include "core/files/fileops.h"
#include "core/files/loader.h"
#include "core/files/path.h"
#include "core/files/xpcoll.h"
#include "core/files/xpcoll_internal.h"
#include "core/kernel/sysmem.h"
#include "core/graphics/jgraphics_types.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "jpatcherlib/model/jpatcher.h"
#include "jpatcherlib/model/jpatcher_accessors.h"
#include "jpatcherlib/model/jpatchercontroller.h"
#include "jpatcherlib/projects/dependencies_window.h"
#include "jpatcherlib/projects/dependencylist.h"
#include "jpatcherlib/projects/tests/conflicts_fixture.h"
#include "tests/support/model/patcher_test_boot.h"
#include "tests/support/model/patcher_test_classes.h"
#include "tests/support/test_kernel.h"

namespace dependencies_window_test {

// Drives the dependencies and resolve-conflicts windows without a display, only through their
// functions and the messages their records and viewers answer. The DependenciesWindow fixture
// boots the patcher kernel and makes one patcher named "song.noxpat" as the owner. It frees that
// owner on tear-down unless a test has already freed it and set p to null. ConflictsWindow adds a
// collective from ConflictsFixture as the owner's "collective" attribute. Spy functions stand in
// for the loader hooks, the owner's view, the source-menu hook and the object bound to "nox". Each
// records into a global vector that the test clears before checking, and each test puts the
// original back before it ends. Viewer cell messages take a column symbol and a row counted from
// 1, with integers and buffer sizes passed as pointers.
t_symbol *S(const char *s)
{
    return gensym(s);
}

// Gives each test a fresh owner patcher with a known name and an empty console.
class DependenciesWindow : public ::testing::Test
{
  protected:
    t_jpatcher *p = nullptr;
    // The owner's object header; window functions and messages take this, while the jpatcher_*
    // calls take p.
    t_object *o = nullptr;
    void SetUp() override
    {
        nox_test_boot_patcher();
        // Runs on every SetUp, so these tests depend on repeated calls being harmless.
        dependencies_initclass();
        p = nox_test_patcher_new();
        ASSERT_NE(p, nullptr);
        o = &p->p_ob;
        // The window titles ("song.noxpat Dependencies", "song.noxpat Conflicts") and the
        // source-menu item "song" are all derived from this name.
        p->p_name = S("song.noxpat");
        // Cleared so that console checks see only the output of the test that is running.
        nox_test_console_clear();
    }
    void TearDown() override
    {
        // A test that frees the owner itself sets p to null, which keeps this from freeing it a
        // second time.
        if (p) object_free(p);
    }
    std::string title(t_object *record)
    {
        // Reads the "title" attribute of the window patcher that belongs to the record. It gives
        // an empty string when there is no window or no title.
        t_object *w = dependencieswindow_patcher(record);
        t_symbol *t = w ? object_attr_getsym(w, S("title")) : nullptr;
        return t ? t->name : "";
    }
};

TEST_F(DependenciesWindow, OneRecordPerOwnerWithTitlePlaceAndPreferences)
{
    double rect[4];
    // Preset to 9 so that the zeros expected below prove the call wrote both values.
    long objects = 9, folders = 9;
    // When no window has been closed yet, the stored preferences are the defaults.
    dependencies_getprefs(o, rect, &objects, &folders);
    EXPECT_EQ((std::vector<double>(rect, rect + 4)), (std::vector<double>{200, 100, 585, 380}));
    EXPECT_EQ(objects, 0);
    EXPECT_EQ(folders, 0);
    // The conflicts window has its own default rectangle, which differs only in its third value
    // (660 instead of 585).
    resolveconflicts_getprefs(o, rect);
    EXPECT_EQ((std::vector<double>(rect, rect + 4)), (std::vector<double>{200, 100, 660, 380}));

    dependencies_show(o);
    t_object *r = dependencies_get(o);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(title(r), "song.noxpat Dependencies");
    ASSERT_NE(dependencieswindow_viewer(r), nullptr);
    EXPECT_EQ(object_classname(dependencieswindow_viewer(r)), S("dpviewer"));
    // The window's own patcher is locked, so the window is not open for editing as a patcher.
    EXPECT_EQ(object_attr_getlong(dependencieswindow_patcher(r), S("locked")), 1);
    // A second show keeps the same record.
    dependencies_show(o);
    EXPECT_EQ(dependencies_get(o), r);

    // Commands: two file dependencies, one folder, undoable through the owner.
    object_method(r, S("addfiledependency"));
    object_method(r, S("addfiledependency"));
    object_method(r, S("addfolderdependency"));
    ASSERT_EQ(jpatcher_getnumdependencies(p), 3);
    t_symbol *n = nullptr;
    uint32_t t = 0;
    // This index counts from 0, while viewer rows count from 1, so index 1 here is row 2 in the
    // viewer.
    jpatcher_getdependencyat(p, 1, &n, &t);
    EXPECT_STREQ(n->name, "Dependency_2");
    jpatcher_getdependencyat(p, 2, &n, &t);
    EXPECT_STREQ(n->name, "Folder_3");
    EXPECT_EQ(t, NOX_FOURCC('f', 'o', 'l', 'd'));
    EXPECT_EQ(dependencieswindow_numrows(r), 3); // explicit ones always show
    // Undo goes through the owner's controller and removes the last addition, Folder_3. The window
    // re-reads its rows on updatedependencies, which leaves 2.
    jpatchercontroller_undo(reinterpret_cast<t_jpatchercontroller *>(p->p_controller));
    object_method(r, S("updatedependencies"));
    EXPECT_EQ(dependencieswindow_numrows(r), 2);

    // Cells through the viewer.
    char text[128] = "x";
    object_method(dependencieswindow_viewer(r), S("getcelltext"), S("name"), reinterpret_cast<void *>(2), text,
                  reinterpret_cast<void *>(sizeof text));
    EXPECT_STREQ(text, "Dependency_2");
    object_method(dependencieswindow_viewer(r), S("getcelltext"), S("type"), reinterpret_cast<void *>(2), text,
                  reinterpret_cast<void *>(sizeof text));
    // Dependency_2 has no file on disk, so its type cell reads "missing".
    EXPECT_STREQ(text, "missing");
    object_method(dependencieswindow_viewer(r), S("getcelltext"), S("name"), reinterpret_cast<void *>(9), text,
                  reinterpret_cast<void *>(sizeof text));
    EXPECT_STREQ(text, ""); // no such row
    // Both are preset to -1 so that the checks prove the handler wrote them.
    long kind = -1, options = -1;
    object_method(dependencieswindow_viewer(r), S("name_rowcomponent"), S("name"), reinterpret_cast<void *>(1), &kind,
                  &options);
    EXPECT_EQ(kind, 2);
    EXPECT_EQ(options, 25);
    // Renaming through the value handler, undoable.
    t_atom a;
    atom_setsym(&a, S("renamed.txt"));
    // The arguments are the column, row 1, an atom count of 1 and the atom holding the new name.
    object_method(dependencieswindow_viewer(r), S("name_setvalue"), S("name"), reinterpret_cast<void *>(1),
                  reinterpret_cast<void *>(1), &a);
    jpatcher_getdependencyat(p, 0, &n, &t);
    EXPECT_STREQ(n->name, "renamed.txt");
    jpatchercontroller_undo(reinterpret_cast<t_jpatchercontroller *>(p->p_controller));
    jpatcher_getdependencyat(p, 0, &n, &t);
    EXPECT_STREQ(n->name, "Dependency_1");

    // The flags toggle and are kept with the place when the window closes.
    object_method(r, S("showobjects"));
    // Freeing the window patcher drops the owner's record and stores the flags and the window
    // rectangle. The next dependencies_getprefs reads those values back.
    object_free(dependencieswindow_patcher(r));
    EXPECT_EQ(dependencies_get(o), nullptr);
    dependencies_getprefs(o, rect, &objects, &folders);
    EXPECT_EQ(objects, 1);
    EXPECT_EQ(folders, 0);
    EXPECT_GT(rect[2], 0);
    // A new window is opened so that the owner is freed below with a record still attached.
    dependencies_show(o);
    ASSERT_NE(dependencies_get(o), nullptr);
    // Freeing the owner frees the record and its window (nothing left attached to a freed owner).
    object_free(p);
    // Set to null so TearDown does not free the owner again.
    p = nullptr;
}

TEST_F(DependenciesWindow, ConflictsWindowWithoutCollectiveIsEmpty)
{
    // The owner has no collective here, so the window has no rows.
    resolveconflicts_show(o);
    t_object *r = resolveconflicts_get(o);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(title(r), "song.noxpat Conflicts");
    EXPECT_EQ(object_classname(dependencieswindow_viewer(r)), S("rcviewer"));
    EXPECT_EQ(dependencieswindow_numrows(r), 0);
    nox_test_console_clear();
    // With no conflicts, listconflicts posts nothing that contains the word "conflict".
    object_method(r, S("listconflicts"));
    EXPECT_FALSE(nox_test_console_contains("conflict"));
    // The patcher's own message shows the same window.
    object_method(o, S("resolveconflicts"));
    EXPECT_EQ(resolveconflicts_get(o), r);
}

// A collective of two conflicting entries (newer in the collective; same date, other size) and one
// that matches its disk file.
class ConflictsWindow : public DependenciesWindow
{
  protected:
    // Owns the collective; it is made in SetUp and released last in TearDown.
    ConflictsFixture fixture;
    t_xpcoll *c = nullptr;
    void SetUp() override
    {
        DependenciesWindow::SetUp();
        c = fixture.make();
        ASSERT_NE(c, nullptr);
        object_attr_setobj(o, S("collective"), c);
    }
    void TearDown() override
    {
        // The owner, which holds the collective in its "collective" attribute, is freed before the
        // fixture releases the collective.
        if (p) object_free(p);
        p = nullptr;
        fixture.release();
    }
    std::string cell(t_object *v, const char *column, long row)
    {
        // If the handler writes nothing, the helper returns the preset "x", so any check on an
        // unwritten cell fails.
        char text[256] = "x";
        object_method(v, S("getcelltext"), S(column), reinterpret_cast<void *>(row), text,
                      reinterpret_cast<void *>(sizeof text));
        return text;
    }
};

TEST_F(ConflictsWindow, RowsCellsActionsAndTheConsoleList)
{
    resolveconflicts_show(o);
    t_object *r = resolveconflicts_get(o);
    ASSERT_NE(r, nullptr);
    // Only the two conflicting entries become rows; the entry that matches its disk file is not
    // listed.
    ASSERT_EQ(dependencieswindow_numrows(r), 2);
    t_object *v = dependencieswindow_viewer(r);
    EXPECT_EQ(cell(v, "name", 1), "newer.txt");
    EXPECT_EQ(cell(v, "name", 2), "sizes.txt");
    EXPECT_EQ(cell(v, "action", 2), "\xE2\x86\x90 Use Device Version");
    std::string device = cell(v, "device", 2), disk = cell(v, "disk", 2);
    // The last 10 characters hold the size: 4 bytes in the collective's copy and 9 bytes on disk.
    EXPECT_EQ(device.substr(device.size() - 10), " - 4 bytes");
    EXPECT_EQ(disk.substr(disk.size() - 10), " - 9 bytes");
    // The menu: equal dates read "Older" in both items.
    t_atom items[8];
    // count goes in as the capacity of items (8) and comes back as the number of entries (3).
    long count = 8, current = -1;
    char *en = nullptr;
    // en comes back as an allocated array with one enable byte per item, which the caller frees.
    // current is the index of the item now chosen.
    object_method(v, S("getcellmenu"), S("action"), reinterpret_cast<void *>(2), &count, items, &en, &current);
    ASSERT_EQ(count, 3);
    ASSERT_NE(en, nullptr);
    EXPECT_EQ(std::string(en, 3), std::string("\1\1\1", 3));
    sysmem_freeptr(en);
    EXPECT_STREQ(atom_getsym(items)->name, "No Action");
    EXPECT_STREQ(atom_getsym(items + 1)->name, "\xE2\x86\x90 Use (Older) Device Version");
    EXPECT_STREQ(atom_getsym(items + 2)->name, "Use (Older) Disk Version \xE2\x86\x92");
    // Item 1 is the device version, which matches the action cell that showed the device choice
    // before any change.
    EXPECT_EQ(current, 1);
    // Choosing "No Action": "Choose..." in red, style 1, unresolved; the disk version: action 3.
    t_atom a;
    // Item 0 is "No Action". It marks the entry unresolved, so the collective reports 1 unresolved
    // conflict.
    atom_setlong(&a, 0);
    object_method(v, S("action_setvalue"), S("action"), reinterpret_cast<void *>(2), reinterpret_cast<void *>(1), &a);
    EXPECT_EQ(cell(v, "action", 2), "Choose...");
    EXPECT_EQ(xpcoll_numunresolvedconflicts(c), 1);
    t_jrgba red = {};
    long style = 0, align = 0;
    // A non-null return means the handler supplied a color. Once the conflict is resolved it
    // returns null (checked below), so the default color applies.
    EXPECT_NE(object_method(v, S("getcelltextcolor"), S("action"), reinterpret_cast<void *>(2), &red), nullptr);
    EXPECT_EQ((std::vector<double>{red.red, red.green, red.blue, red.alpha}), (std::vector<double>{1, 0, 0, 1}));
    EXPECT_NE(object_method(v, S("getcelltextstyle"), S("action"), reinterpret_cast<void *>(2), &style, &align), nullptr);
    EXPECT_EQ(style, 1);
    // Menu item 2, the disk version, is stored on the entry as merge action 3; the menu index and
    // the stored action are different numbers.
    atom_setlong(&a, 2);
    object_method(v, S("action_setvalue"), S("action"), reinterpret_cast<void *>(2), reinterpret_cast<void *>(1), &a);
    EXPECT_EQ(xpcentry_mergeaction(xpcoll_getnamedentry(c, "sizes.txt")), 3);
    EXPECT_EQ(xpcoll_numunresolvedconflicts(c), 0);
    EXPECT_EQ(object_method(v, S("getcelltextcolor"), S("action"), reinterpret_cast<void *>(2), &red), nullptr);
    nox_test_console_clear();
    // One console line per conflict, numbered from 1, giving the name and then the device and disk
    // versions with their sizes.
    object_method(r, S("listconflicts"));
    std::vector<std::string> lines = nox_test_console_take();
    ASSERT_EQ(lines.size(), 2u) << ::testing::PrintToString(lines);
    EXPECT_NE(lines[0].find("conflict 1: newer.txt: device ("), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("conflict 2: sizes.txt: device ("), std::string::npos) << lines[1];
    EXPECT_NE(lines[1].find(" - 4 bytes), disk ("), std::string::npos) << lines[1];
}

TEST_F(DependenciesWindow, OnlyAnExplicitFolderOffersTheFolderTypeForItsName)
{
    // One explicit folder and one plain file, so exactly one row can offer the folder type.
    jpatcher_adddependency(p, S("Folder_1"), NOX_FOURCC('f', 'o', 'l', 'd'));
    jpatcher_adddependency(p, S("Dependency_2"), 0);
    dependencies_show(o);
    t_object *r = dependencies_get(o);
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(dependencieswindow_numrows(r), 2);
    // The test does not fix the row order, so the folder's row is found by its name and the other
    // row is 3 minus that.
    long folder = dependencies_rowdependency(r, 1)->d_name == S("Folder_1") ? 1 : 2;
    const struct {
        long row;
        const char *column;
        long count;
    } cases[] = {{folder, "name", 1}, {folder, "type", 0}, {3 - folder, "name", 0}, {9, "name", 0}};
    for (const auto &c : cases) {
        long count = -1;
        uint32_t *types = nullptr;
        char allowfolder = 0;
        object_method(dependencieswindow_viewer(r), S("getcellfiletypes"), S(c.column), reinterpret_cast<void *>(c.row),
                      &count, &types, &allowfolder);
        EXPECT_EQ(count, c.count) << c.row << " " << c.column;
        if (c.count) {
            ASSERT_NE(types, nullptr);
            EXPECT_EQ(types[0], NOX_FOURCC('f', 'o', 'l', 'd'));
            EXPECT_EQ(allowfolder, 1);
        }
        // Whatever array comes back is freed here, whatever the count was.
        if (types) sysmem_freeptr(types);
    }
}

// What the loader was asked to open through its hooks.
std::vector<std::string> g_opened;
void spy_jed_openfile(const char *name, short path)
{
    g_opened.push_back(std::string("open ") + name + " " + std::to_string(path));
}
void spy_recent_add(const char *name, short path, uint32_t, long)
{
    g_opened.push_back(std::string("recent ") + name + " " + std::to_string(path));
}

TEST_F(ConflictsWindow, DoubleClickOpensTheDeviceOrTheDiskVersion)
{
    // The spies start as a copy of the current hooks, so every hook other than the two replaced
    // ones stays as it was. The saved copy is put back at the end.
    t_loader_hooks saved = {}, spies = {};
    loader_gethooks(&saved);
    spies = saved;
    spies.jed_openfile = spy_jed_openfile;
    spies.recent_add = spy_recent_add;
    loader_sethooks(&spies);
    g_opened.clear();
    resolveconflicts_show(o);
    t_object *r = resolveconflicts_get(o);
    ASSERT_NE(r, nullptr);
    t_object *v = dependencieswindow_viewer(r);
    short disk = 0;
    // Fetches the disk folder of sizes.txt's disk version. The device version opens from the
    // collective's volume instead.
    xpcentry_getversions(xpcoll_getnamedentry(c, "sizes.txt"), nullptr, &disk, nullptr, nullptr);
    ASSERT_NE(disk, 0);
    const std::string vol = std::to_string(xpcoll_getvol(c));
    const struct {
        const char *column;
        std::vector<std::string> opened;
    } cases[] = {
        {"name", {}},
        {"action", {}},
        {"device", {"open sizes.txt " + vol}},
        // A text file opens in the text editor: no patcher is loaded, so none joins the recent files.
        {"disk", {"open sizes.txt " + std::to_string(disk)}},
    };
    for (const auto &k : cases) {
        g_opened.clear();
        // A double-click opens something only in the device and disk columns; the name and action
        // columns open nothing.
        object_method(v, S("doubleclick"), S(k.column), reinterpret_cast<void *>(2));
        EXPECT_EQ(g_opened, k.opened) << k.column;
    }
    g_opened.clear();
    // Row 3 does not exist because the window has only two conflict rows, so nothing is opened.
    object_method(v, S("doubleclick"), S("disk"), reinterpret_cast<void *>(3)); // no such row
    EXPECT_TRUE(g_opened.empty());
    loader_sethooks(&saved);
}

// Stands in for the owner's view: enables "undo" only, and records what it is sent.
std::vector<std::string> g_view;
void *spyview_undo(t_object *)
{
    g_view.push_back("undo");
    return nullptr;
}
void *spyview_redo(t_object *)
{
    g_view.push_back("redo");
    return nullptr;
}
void *spyview_executefind(t_object *, const char *text)
{
    g_view.push_back(std::string("executefind ") + (text ? text : "(null)"));
    return nullptr;
}
// Claims every command as handled but enables only "undo". The result is returned as a
// pointer-sized integer.
void *spyview_updatecommand(t_object *, t_symbol *command, long *handled)
{
    if (handled) *handled = 1;
    return reinterpret_cast<void *>(static_cast<t_ptr_int>(command == S("undo")));
}

t_object *spyview_new()
{
    // The class is made and registered only once per process, because the pointer is static.
    static t_noxclass *viewclass = nullptr;
    if (!viewclass) {
        viewclass = class_new("depspyview", nullptr, nullptr, sizeof(t_object), nullptr, 0);
        class_addmethod(viewclass, reinterpret_cast<method>(spyview_undo), "undo", 0);
        class_addmethod(viewclass, reinterpret_cast<method>(spyview_redo), "redo", 0);
        class_addmethod(viewclass, reinterpret_cast<method>(spyview_updatecommand), "updatecommand", atomtype_private, 0);
        class_addmethod(viewclass, reinterpret_cast<method>(spyview_executefind), "executefind", atomtype_private, 0);
        class_register(S("nobox"), viewclass);
    }
    return static_cast<t_object *>(object_alloc(viewclass));
}

TEST_F(DependenciesWindow, UndoAndRedoGoToTheOwnersViewAndAreEnabledAsItSays)
{
    dependencies_show(o);
    t_object *r = dependencies_get(o);
    ASSERT_NE(r, nullptr);
    // Returns the enabled state the record reports for a command, and also checks that the record
    // marked the command as handled.
    auto ask = [&](const char *command) {
        long handled = 0;
        long on = static_cast<long>(
            reinterpret_cast<t_ptr_int>(object_method(r, S("updatecommand"), S(command), &handled)));
        EXPECT_EQ(handled, 1) << command;
        return on;
    };
    // Without a view of the owner: disabled, and nothing to forward to.
    EXPECT_EQ(ask("undo"), 0);
    // No view is linked to the owner yet, so this undo has nothing to be forwarded to.
    object_method(r, S("undo"));
    // Headless there is no data view, so nothing is selected.
    EXPECT_EQ(ask("removedependency"), 0);
    EXPECT_EQ(ask("revealinfinder"), 0);
    EXPECT_EQ(ask("showobjects"), 1);
    EXPECT_EQ(ask("addfolderdependency"), 1);

    t_object *view = spyview_new();
    // Once a view is linked, the record asks it whether undo and redo are enabled. Both commands
    // are forwarded even though the view says redo is disabled.
    jpatcher_linkview(p, view);
    g_view.clear();
    EXPECT_EQ(ask("undo"), 1);
    EXPECT_EQ(ask("redo"), 0);
    object_method(r, S("undo"));
    object_method(r, S("redo"));
    EXPECT_EQ(g_view, (std::vector<std::string>{"undo", "redo"}));
    // The view is unlinked before it is freed so the owner keeps no pointer to a freed view.
    jpatcher_unlinkview(p, view);
    object_free(view);
}

// Stands in for the interface layer's menu of several sources: records what it lists and answers
// g_choice.
std::vector<std::string> g_menu;
long g_choice = 0;
long spy_sourcemenu(long count, const char **texts, const char *font, double size)
{
    for (long i = 0; i < count; i++)
        g_menu.push_back(texts[i]);
    // After the item texts, appends "@" plus the font and the size cut to 4 characters; for
    // example 11.500000 becomes "11.5".
    g_menu.push_back(std::string("@") + font + " " + std::to_string(size).substr(0, 4));
    return g_choice;
}

TEST_F(DependenciesWindow, SeveralSourcesAreChosenInAMenuAndTheOwnerShowsTheBoxesUsingIt)
{
    jpatcher_adddependency(p, S("voice.aif"), 0);
    dependencies_show(o);
    t_object *r = dependencies_get(o);
    ASSERT_NE(r, nullptr);
    t_dependency *d = dependencies_rowdependency(r, 1);
    ASSERT_NE(d, nullptr);
    // The owner's own dependency comes from the owner (the empty source), and from another file.
    dependency_addsource(d, S(""));
    dependency_addsource(d, S("elsewhere.noxpat"));
    ASSERT_EQ(d->d_nsources, 2);
    t_object *view = spyview_new();
    jpatcher_linkview(p, view);
    t_object *v = dependencieswindow_viewer(r);
    const struct {
        bool hook;
        long choice, noedit;
        std::vector<std::string> seen;
    } cases[] = {
        {false, 1, 0, {}},                        // no menu installed: nothing
        {true, 0, 0, {}},                         // cancelled
        {true, 1, 0, {"executefind voice"}},      // the owner: the boxes that use it
        {true, 1, 1, {}},                         // an owner not to be edited is only shown
    };
    for (const auto &k : cases) {
        g_menu.clear();
        g_view.clear();
        g_choice = k.choice;
        // Passing null removes the hook; with no menu hook a double-click on the sources column
        // does nothing.
        dependencies_setsourcemenu(k.hook ? spy_sourcemenu : nullptr);
        object_attr_setlong(o, S("noedit"), k.noedit);
        // Choice 1 picks the owner, so its view is sent executefind with the dependency's name
        // without its suffix ("voice"). When the owner's noedit attribute is 1, nothing is sent to
        // the view.
        object_method(v, S("doubleclick"), S("sources"), reinterpret_cast<void *>(1));
        EXPECT_EQ(g_view, k.seen) << k.choice << " " << k.noedit;
        if (k.hook) {
            EXPECT_EQ(g_menu, (std::vector<std::string>{"song", "elsewhere", "@Arial 11.5"}));
        }
    }
    // Removes the hook and clears noedit so no later test sees either.
    dependencies_setsourcemenu(nullptr);
    object_attr_setlong(o, S("noedit"), 0);
    jpatcher_unlinkview(p, view);
    object_free(view);
}

// Stands in for the global receiver "nox" and records what it is sent.
std::vector<std::string> g_nox;
void *spy_gimme(t_object *, t_symbol *s, long ac, t_atom *av)
{
    // Joins the selector with each argument, writing symbols by name and any other atom type as
    // "?".
    std::string line = s->name;
    for (long i = 0; i < ac; i++)
        line += std::string(" ") + (atom_gettype(av + i) == atomtype_sym ? atom_getsym(av + i)->name : "?");
    g_nox.push_back(line);
    return nullptr;
}

TEST_F(DependenciesWindow, DoubleClickSearchesForAFileExceptAPatcherWithoutPath)
{
    static t_noxclass *spyclass = nullptr;
    if (!spyclass) {
        spyclass = class_new("depnoxspy", nullptr, nullptr, sizeof(t_object), nullptr, 0);
        class_addmethod(spyclass, reinterpret_cast<method>(spy_gimme), "newfilebrowser", atomtype_gimme, 0);
        class_register(S("nobox"), spyclass);
    }
    t_object *spy = static_cast<t_object *>(object_alloc(spyclass));
    // Whatever is bound to the symbol "nox" receives the messages sent to "nox". The spy is bound
    // in its place here and the old binding is restored at the end.
    t_object *was = S("nox")->thing;
    S("nox")->thing = spy;
    g_nox.clear();
    jpatcher_adddependency(p, S("lost.noxpat"), NOX_FOURCC('J', 'S', 'O', 'N'));
    jpatcher_adddependency(p, S("voice.aif"), NOX_FOURCC('A', 'I', 'F', 'F'));
    dependencies_show(o);
    t_object *r = dependencies_get(o);
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(dependencieswindow_numrows(r), 2);
    // The test does not fix the row order, so the patcher row is found by its name.
    long json = !strcmp(dependencies_rowdependency(r, 1)->d_name->name, "lost.noxpat") ? 1 : 2;
    // The list keeps no type for a file it did not find: give the row the patcher type it would have.
    dependencies_rowdependency(r, json)->d_type = NOX_FOURCC('J', 'S', 'O', 'N');
    // A path of 0 means the file was not found.
    ASSERT_EQ(dependencies_rowdependency(r, json)->d_path, 0);
    t_object *v = dependencieswindow_viewer(r);
    // A patcher-type file with no path starts no search, so the spy records nothing.
    object_method(v, S("doubleclick"), S("name"), reinterpret_cast<void *>(json));
    EXPECT_TRUE(g_nox.empty());
    // A double-click on the found file's type cell sends newfilebrowser with the query split into
    // separate symbols.
    object_method(v, S("doubleclick"), S("type"), reinterpret_cast<void *>(3 - json));
    EXPECT_EQ(g_nox, (std::vector<std::string>{"newfilebrowser @default_query ezquery name is voice.aif"}));
    object_method(v, S("doubleclick"), S("name"), reinterpret_cast<void *>(7)); // no such row
    // The missing row 7 adds nothing, so only the one earlier message is recorded.
    EXPECT_EQ(g_nox.size(), 1u);
    S("nox")->thing = was;
    object_free(spy);
}

} // namespace dependencies_window_test
