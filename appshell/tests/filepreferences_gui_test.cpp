// The File Preferences window in a real window (run under xvfb-run; without a display the tests
// skip themselves): the global slot table's rows, adding and removing slots, the read-only first
// two slots, an owner's slots, choosing a folder, typing a name, the check box, the path list and
// the window's picture.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <juce_gui_basics/juce_gui_basics.h>

#include "appshell/filepreferences.h"
#include "appshell/tests/shellwindow_fixture.h"
#include "core/files/filedialog.h"
#include "core/files/path.h"
#include "core/files/searchpath.h"
#include "core/files/searchpath_slots.h"
#include "core/kernel/atom.h"
#include "core/kernel/attr.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/class.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/object.h"
#include "core/kernel/registry.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/kernel/typedmess.h"
#include "jpatcherlib/components/CheckBoxCustomComponent.h"
#include "jpatcherlib/components/DataTableComponent.h"
#include "jpatcherlib/components/DataViewComponent.h"
#include "jpatcherlib/components/LabelCustomComponent.h"
#include "jpatcherlib/components/jcolumn.h"
#include "jpatcherlib/components/jdataview.h"
#include "jpatcherlib/components/jed.h"
#include "jpatcherlib/components/tests/gui_helpers.h"
#include "jpatcherlib/ui/jbox_painters.h"
#include "jpatcherlib/ui/jwind.h"
#include "jpatcherlib/ui/tests/patcherview_fixture.h"
#include "tests/support/display_guard.h"
#include "tests/support/model/patcher_test_boot.h"

namespace filepreferences_gui_test {

using components_test::pump;
using components_test::pumpUntil;
using pvtest::S;

// Rows are keyed by their slot number cast to a pointer: slot 3 is row (void *)3, for cells and
// selection alike.
void *row_of(long slot) { return reinterpret_cast<void *>(static_cast<t_ptr_int>(slot)); }

// ---- a stand-in owner: slots in a table, some messages left out on request ----

struct OwnerSlot {
    t_symbol *name, *folder;
    long flags;
};
std::vector<OwnerSlot> &owner_slots()
{
    // Function-local statics so the table and log last across calls; SetUp clears both before each
    // test.
    static std::vector<OwnerSlot> slots;
    return slots;
}
std::vector<std::string> &owner_log()
{
    // Each addslot, removeslot and notify the owner receives is logged as one string, so a test
    // can check the last call with its arguments.
    static std::vector<std::string> log;
    return log;
}
OwnerSlot *owner_slot(long slot)
{
    // Slots are 1-based: slot 1 is index 0. Slot 0 or one past the end gives null, so each getter
    // and setter ignores an unknown slot.
    return slot >= 1 && slot <= static_cast<long>(owner_slots().size()) ? &owner_slots()[static_cast<size_t>(slot - 1)]
                                                                          : nullptr;
}

void o_getname(t_object *, long slot, t_symbol **out)
{
    // With no out pointer or no such slot, *out is left as the caller set it.
    if (out && owner_slot(slot))
        *out = owner_slot(slot)->name;
}
void o_getpath(t_object *, long slot, t_symbol **out)
{
    if (out && owner_slot(slot))
        *out = owner_slot(slot)->folder;
}
void o_getflags(t_object *, long slot, long *out)
{
    if (out && owner_slot(slot))
        *out = owner_slot(slot)->flags;
}
void o_setname(t_object *, long slot, t_symbol *s)
{
    if (owner_slot(slot))
        owner_slot(slot)->name = s;
}
void o_setpath(t_object *, long slot, t_symbol *s)
{
    if (owner_slot(slot))
        owner_slot(slot)->folder = s;
}
void o_setflags(t_object *, long slot, long flags)
{
    if (owner_slot(slot))
        owner_slot(slot)->flags = flags;
}
// Only the owner's slot 1 is read-only.
t_ptr_int o_isreadonly(t_object *, long slot) { return slot == 1; }
t_ptr_int o_getprefsize(t_object *) { return static_cast<t_ptr_int>(owner_slots().size()); }
void o_addslot(t_object *, long slot, t_symbol *folder, long flags, t_symbol *name, long last)
{
    owner_log().push_back("addslot " + std::to_string(slot) + " " + (folder ? folder->name : "none") + " " +
                          std::to_string(flags) + " " + (name ? name->name : "none") + " " + std::to_string(last));
    owner_slots().push_back({gensym("added"), gensym("<none>"), flags});
}
void o_removeslot(t_object *, long slot)
{
    // Erasing by 1-based index shifts every later slot down by one.
    owner_log().push_back("removeslot " + std::to_string(slot));
    if (owner_slot(slot))
        owner_slots().erase(owner_slots().begin() + (slot - 1));
}
void *o_notify(t_object *, t_symbol *, t_symbol *msg, void *, void *)
{
    owner_log().push_back(std::string("notify ") + msg->name);
    return nullptr;
}

// Goes through a plain function pointer type so functions of different signatures can be
// registered as a method.
template <typename F> method M(F f) { return reinterpret_cast<method>(reinterpret_cast<void (*)(void)>(f)); }

// "fptestowner" answers every slot message; "fptestowner_noflags" leaves out "pathslot_getflags".
t_object *make_owner(bool withflags)
{
    // The two classes are cached by variant (index 1 with flags), so each is created and
    // registered once and later calls only allocate a new instance.
    static t_noxclass *classes[2] = {nullptr, nullptr};
    t_noxclass *&c = classes[withflags ? 1 : 0];
    if (!c) {
        c = class_new(withflags ? "fptestowner" : "fptestowner_noflags", nullptr, nullptr, sizeof(t_object), nullptr, 0);
        const struct {
            const char *name;
            method fn;
        } msgs[] = {
            {"pathslot_getname", M(o_getname)},         {"pathslot_getpath", M(o_getpath)},
            {"pathslot_setname", M(o_setname)},         {"pathslot_setpath", M(o_setpath)},
            {"pathslot_setflags", M(o_setflags)},       {"pathslot_isreadonly", M(o_isreadonly)},
            {"pathslot_getprefsize", M(o_getprefsize)}, {"pathslot_addslot", M(o_addslot)},
            {"pathslot_removeslot", M(o_removeslot)},   {"notify", M(o_notify)},
        };
        for (const auto &m : msgs)
            class_addmethod(c, m.fn, m.name, atomtype_private, 0);
        // Only the full variant answers "pathslot_getflags"; the other leaves the window to decide
        // the flags itself.
        if (withflags)
            class_addmethod(c, M(o_getflags), "pathslot_getflags", atomtype_private, 0);
        class_register(_sym_nobox, c);
    }
    return static_cast<t_object *>(object_alloc(c));
}

// ---- the fixture ----

using shellwindow_test::find_child;

// The folder id the dialog hook reports; 0 means the user cancelled, so choose_folder returns 1
// and leaves *path alone, otherwise it writes the id and returns 0.
short chosen_folder = 0;
short choose_folder(short *path, short)
{
    if (!chosen_folder)
        return 1;
    *path = chosen_folder;
    return 0;
}

class FilePreferencesGuiTest : public ::testing::Test {
protected:
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> gui;
    std::string root;
    // Owner tests put their own window and owner here so TearDown frees them.
    t_object *window = nullptr; // a window object of a test's own (with an owner)
    t_object *owner = nullptr;

    void SetUp() override
    {
        OPEN_DISPLAY_OR_SKIP(gui);
        nox_test_boot_patcher();
        patcherview_initclass();
        jwind_initclass();
        jdataview_initclass();
        DataViewComponent::installFactory();
        DataTableComponent::registerEditors();
        jbox_painters_init();
        jed_initclass();
        filepreferences_initclass();
        char tmpl[] = "/tmp/nox-fileprefs-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        // root is kept resolved so it compares equal with the folder paths the table reports.
        char *real = realpath(tmpl, nullptr);
        root = real;
        free(real);
        path_clearsearchnames();
        owner_slots().clear();
        owner_log().clear();
    }
    void TearDown() override
    {
        // A skipped test never got past the display check, so there is nothing to undo.
        if (!gui)
            return;
        // The dialog hooks are removed and chosen_folder reset so a later test cannot get this
        // test's folder.
        filedialog_sethooks(nullptr);
        chosen_folder = 0;
        filepreferences_shutdown();
        if (window)
            object_free(window);
        if (owner)
            object_free(owner);
        // Each path-list editor opened by "listpaths" is freed, always taking index 0 until none
        // is left.
        while (jed_getcount() > 0)
            object_free(jed_getat(0));
        path_clearsearchnames();
        pump(20);
        // The message loop is pumped before the editors are unregistered and JUCE is shut down;
        // the temporary folder goes last.
        DataTableComponent::registerEditors(false);
        gui.reset();
        std::filesystem::remove_all(root);
    }

    std::string folder(const char *name)
    {
        std::string f = root + "/" + name;
        // mkdir's result is ignored, so asking for an existing folder again just returns its path.
        mkdir(f.c_str(), 0755);
        return f;
    }
    // Slots 1 to 3 of the global table: two labelled empty slots and one folder.
    void three_slots()
    {
        // All three slots get flag 1, so the check box starts set; only slot 3 names a folder that
        // exists on disk.
        path_setprefstring(PATHPREF_SEARCH, 1, gensym("<none>"), 1, gensym("lib"), 0);
        path_setprefstring(PATHPREF_SEARCH, 2, gensym("<none>"), 1, gensym("docs"), 0);
        path_setprefstring(PATHPREF_SEARCH, 3, gensym(folder("three").c_str()), 1, gensym("mine"), 0);
    }
    bool show_global()
    {
        filepreferences_show();
        return shellwindow_test::wait_shown([] { return filepreferences_getpatcher(filepreferences_getglobal()); });
    }
    bool show(t_object *x)
    {
        filepreferences_doshow(x);
        return shellwindow_test::wait_shown([x] { return filepreferences_getpatcher(x); });
    }
    static t_jdataview *dataview(t_object *x)
    {
        t_object *v = filepreferences_getviewer(x);
        // The data view is the viewer's "dv" object; with no viewer yet, as before showing, this
        // is null.
        return v ? static_cast<t_jdataview *>(object_attr_getobj(v, S("dv"))) : nullptr;
    }
    static void command(t_object *x, const char *cmd)
    {
        t_atom rv;
        // The command's return value is discarded; tests check its effects.
        object_method_typed(x, S(cmd), 0, nullptr, &rv);
    }
    static void select(t_object *x, long slot)
    {
        // The selection is cleared first so only the given slot ends up selected.
        jdataview_selectnone(dataview(x));
        jdataview_selectcell(dataview(x), S("slot"), row_of(slot));
    }
    static std::string cell(t_object *x, const char *column, long slot)
    {
        char text[256] = "";
        jdataview_getcelltext(dataview(x), S(column), row_of(slot), text, sizeof text);
        return text;
    }
    static long checked(t_object *x, long slot)
    {
        // One value is asked for; if the view does not return exactly one, -1 comes back and fails
        // the check.
        long count = 1;
        t_atom a;
        jdataview_getcellvalue(dataview(x), S("recursive"), row_of(slot), &count, &a);
        return count == 1 ? static_cast<long>(atom_getlong(&a)) : -1;
    }
    static juce::Component *window_of(t_object *x) { return shellwindow_test::window_of(filepreferences_getpatcher(x)); }
    static DataViewComponent *component(t_object *x) { return find_child<DataViewComponent>(window_of(x)); }
    static juce::Component *cell_editor(t_object *x, const char *column, long slot)
    {
        DataViewComponent *c = component(x);
        t_jdataview *dv = dataview(x);
        // The editor of a cell is found in section 0 by column id and by 0-based row, so slot 3 is
        // row 2; without a list box this is null.
        return c && c->getListBox() ? c->getListBox()->getSectionCellComponent(
                                          jdataview_getnthsection(dv, 0), static_cast<int>(jdataview_colname2id(dv, S(column))),
                                          static_cast<int>(slot - 1))
                                    : nullptr;
    }
    static void click(juce::Component *window, juce::Component *target)
    {
        // A move, a press and a release at the centre of the target in screen coordinates;
        // clearing the modifiers afterwards keeps the pressed button from leaking into later
        // events.
        const juce::Point<int> at = target->getScreenBounds().getCentre();
        components_test::mouseAt(window, at, false);
        components_test::mouseAt(window, at, true);
        components_test::mouseAt(window, at, false);
        juce::ModifierKeys::currentModifiers = juce::ModifierKeys();
        pump(30);
    }
    static void type(juce::Component *window, const std::string &text)
    {
        for (char ch : text) {
            // Each character goes through the peer as its own key press, and Return then ends the
            // edit.
            window->getPeer()->handleKeyPress(juce::KeyPress(static_cast<int>(ch), 0, static_cast<juce::juce_wchar>(ch)));
            pump(5);
        }
        window->getPeer()->handleKeyPress(juce::KeyPress(juce::KeyPress::returnKey));
        pump(30);
    }
};

TEST_F(FilePreferencesGuiTest, TheWindowShowsTheGlobalSlotsInItsColumns)
{
    three_slots();
    ASSERT_TRUE(show_global());
    t_object *x = filepreferences_getglobal();
    t_object *p = filepreferences_getpatcher(x);
    EXPECT_EQ(object_attr_getsym(p, S("title")), S("File Preferences"));
    t_jdataview *dv = dataview(x);
    ASSERT_NE(dv, nullptr);
    const struct {
        const char *name, *label;
        long width;
    } cols[] = {{"slot", "#", 35}, {"name", "Name", 120}, {"path", "Path", 350}, {"recursive", "Subfolders", 60}};
    for (const auto &c : cols) {
        t_jcolumn *col = jdataview_getnamedcolumn(dv, S(c.name));
        ASSERT_NE(col, nullptr) << c.name;
        EXPECT_EQ(jcolumn_getlabel(col), S(c.label)) << c.name;
        // The "Subfolders" column's width is not checked, only its label.
        if (strcmp(c.name, "recursive") != 0) {
            EXPECT_EQ(jcolumn_getwidth(col), c.width) << c.name;
        }
    }
    ASSERT_EQ(jdataview_getnumrows(dv), 3);
    EXPECT_EQ(cell(x, "slot", 3), "3");
    EXPECT_EQ(cell(x, "name", 3), "mine");
    EXPECT_EQ(cell(x, "path", 3), root + "/three");
    EXPECT_EQ(cell(x, "path", 1), "<none>");
    EXPECT_EQ(checked(x, 3), 1);
    // Showing it again keeps the one window.
    juce::Component *first = window_of(x);
    ASSERT_TRUE(show_global());
    EXPECT_EQ(window_of(x), first);
}

TEST_F(FilePreferencesGuiTest, AddpathAndRemovepathInTheGlobalTable)
{
    three_slots();
    ASSERT_TRUE(show_global());
    t_object *x = filepreferences_getglobal();
    command(x, "addpath");
    ASSERT_EQ(jdataview_getnumrows(dataview(x)), 4);
    t_symbol *s = nullptr;
    // The new slot 4 gets the label "userpath_4", no folder and flag 1.
    path_getpreflabel(PATHPREF_SEARCH, 4, &s);
    EXPECT_EQ(s, S("userpath_4"));
    EXPECT_EQ(path_getprefstring(PATHPREF_SEARCH, 4, &s), 1); // "<none>"
    long flags = 0;
    path_getprefflags(PATHPREF_SEARCH, 4, &flags);
    EXPECT_EQ(flags, 1);
    EXPECT_EQ(cell(x, "path", 4), "<none>");

    // A middle slot keeps its row, its name and its flag, and shows "<none>" as folder; the folder
    // leaves the search path.
    short three = 0;
    char name[MAX_FILENAME_CHARS];
    ASSERT_EQ(path_frompathname((root + "/three").c_str(), &three, name), 0);
    // Slot 3's folder is put into the search list first so the test can see it leave.
    path_build(path_getsearchlist(), three, 0);
    select(x, 3);
    EXPECT_NE(object_commandenabled(x, S("removepath")), 0);
    command(x, "removepath");
    // A middle slot is cleared, not removed: the row count stays 4.
    EXPECT_EQ(jdataview_getnumrows(dataview(x)), 4);
    EXPECT_EQ(cell(x, "path", 3), "<none>");
    EXPECT_EQ(cell(x, "name", 3), "mine");
    EXPECT_EQ(checked(x, 3), 1);
    bool listed = false;
    for (t_pathlink *e = *path_getsearchlist(); e; e = e->next)
        listed = listed || e->id == three;
    EXPECT_FALSE(listed);

    // The last slot's row goes.
    select(x, 4);
    command(x, "removepath");
    EXPECT_EQ(jdataview_getnumrows(dataview(x)), 3);
    EXPECT_EQ(path_getprefsize(PATHPREF_SEARCH), 3);
}

TEST_F(FilePreferencesGuiTest, AnAddedSlotsRowIsScrolledIntoView)
{
    // Thirty slots make the table taller than the window so it can scroll.
    for (long n = 1; n <= 30; n++) {
        const std::string label = "slot" + std::to_string(n);
        path_setprefstring(PATHPREF_SEARCH, n, gensym("<none>"), 0, gensym(label.c_str()), 0);
    }
    ASSERT_TRUE(show_global());
    t_object *x = filepreferences_getglobal();
    jdataview_scrolltotop(dataview(x));
    pump(50);
    command(x, "addpath");
    pump(50);
    ASSERT_EQ(jdataview_getnumrows(dataview(x)), 31);
    double min = 0, max = 0, start = 0, size = 0;
    jdataview_getvertscrollvalues(dataview(x), &min, &max, &start, &size);
    // After addpath the view has scrolled off the top and its visible part reaches the end, within
    // one unit.
    EXPECT_GE(start + size, max - 1.);
    EXPECT_GT(start, 0.);
}

TEST_F(FilePreferencesGuiTest, TheFirstTwoGlobalSlotsAreReadOnly)
{
    three_slots();
    ASSERT_TRUE(show_global());
    t_object *x = filepreferences_getglobal();
    t_jdataview *dv = dataview(x);
    for (long slot : {1L, 2L, 3L}) {
        const bool ro = slot < 3;
        long options = 0;
        // Read-only slots 1 and 2 get no editor (0) for name and path; slot 3 gets kind 2.
        EXPECT_EQ(jdataview_getcellcomponent(dv, S("name"), row_of(slot), &options), ro ? 0 : 2) << slot;
        EXPECT_EQ(jdataview_getcellcomponent(dv, S("path"), row_of(slot), &options), ro ? 0 : 2) << slot;
        // The check box shows on every slot.
        EXPECT_EQ(jdataview_getcellcomponent(dv, S("recursive"), row_of(slot), &options), 1) << slot;
        t_atom zero;
        atom_setlong(&zero, 0);
        // Clearing the box leaves read-only slots at 1 and clears slot 3.
        jdataview_setcellvalue(dv, S("recursive"), row_of(slot), 1, &zero);
        EXPECT_EQ(checked(x, slot), ro ? 1 : 0) << slot;
        select(x, slot);
        EXPECT_EQ(object_commandenabled(x, S("removepath")) != 0, !ro) << slot;
    }
    select(x, 2);
    // Forcing "removepath" on a read-only slot changes nothing: the row count and label stay.
    command(x, "removepath");
    EXPECT_EQ(jdataview_getnumrows(dv), 3);
    t_symbol *s = nullptr;
    path_getpreflabel(PATHPREF_SEARCH, 2, &s);
    EXPECT_EQ(s, S("docs"));
    // Nothing selected: no removing, no revealing.
    jdataview_selectnone(dv);
    EXPECT_EQ(object_commandenabled(x, S("removepath")), 0);
    // "addpath" and "listpaths" stay enabled with nothing selected.
    EXPECT_EQ(object_commandenabled(x, S("revealinfinder")), 0);
    EXPECT_NE(object_commandenabled(x, S("addpath")), 0);
    EXPECT_NE(object_commandenabled(x, S("listpaths")), 0);
}

TEST_F(FilePreferencesGuiTest, AnOwnersSlotsAndItsRefreshes)
{
    owner = make_owner(true);
    owner_slots() = {{gensym("project default"), gensym("/p"), 1},
                     {gensym("a"), gensym("/a"), 0},
                     {gensym("b"), gensym("/b"), 1},
                     {gensym("c"), gensym("/c"), 0}};
    window = filepreferences_new(owner);
    ASSERT_NE(window, nullptr);
    // Attaching the owner to the window is what makes the owner receive the "wclose" notification
    // below.
    object_attach_byptr_register(owner, window, _sym_nobox);
    ASSERT_TRUE(show(window));
    ASSERT_EQ(jdataview_getnumrows(dataview(window)), 4);
    EXPECT_EQ(cell(window, "name", 2), "a");
    EXPECT_EQ(checked(window, 2), 0);

    // Edits go to the owner and the rows follow.
    t_atom a;
    atom_setsym(&a, S("renamed"));
    jdataview_setcellvalue(dataview(window), S("name"), row_of(2), 1, &a);
    EXPECT_EQ(owner_slots()[1].name, S("renamed"));
    atom_setlong(&a, 5);
    // The flag value 5 reaches the owner as 1.
    jdataview_setcellvalue(dataview(window), S("recursive"), row_of(2), 1, &a);
    EXPECT_EQ(owner_slots()[1].flags, 1);

    command(window, "addpath");
    // The owner is asked for slot 5, one past its four slots, with no folder or name, flag 1 and
    // last 0.
    EXPECT_EQ(owner_log().back(), "addslot 5 none 1 none 0");
    EXPECT_EQ(jdataview_getnumrows(dataview(window)), 5);

    select(window, 3);
    command(window, "removepath");
    EXPECT_EQ(owner_log().back(), "removeslot 3");
    EXPECT_EQ(jdataview_getnumrows(dataview(window)), 4);

    // Two slots fewer than rows: two rows go.
    owner_slots().resize(2);
    filepreferences_doshow(window);
    EXPECT_EQ(jdataview_getnumrows(dataview(window)), 2);

    // Closing the window tells the owner and the next showing makes a new one.
    object_method(filepreferences_getpatcher(window), S("wclose"));
    pump(50);
    EXPECT_EQ(filepreferences_getpatcher(window), nullptr);
    EXPECT_EQ(owner_log().back(), "notify wclose");
    ASSERT_TRUE(show(window));
    EXPECT_EQ(jdataview_getnumrows(dataview(window)), 2);
    // Detached before TearDown frees the window and the owner.
    object_detach_byptr(owner, window);
}

TEST_F(FilePreferencesGuiTest, AnOwnerWithoutFlagsShowsTheBoxSet)
{
    owner = make_owner(false);
    owner_slots() = {{gensym("x"), gensym("/x"), 0}, {gensym("y"), gensym("/y"), 0}};
    window = filepreferences_new(owner);
    ASSERT_TRUE(show(window));
    // With no "pathslot_getflags", every slot reads as checked.
    EXPECT_EQ(checked(window, 2), 1);
    // Pumping lets the cell components be created before the check box is looked up.
    pump(50);
    auto *box = dynamic_cast<CheckBoxCustomComponent *>(cell_editor(window, "recursive", 2));
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->getButton().getToggleState());
}

TEST_F(FilePreferencesGuiTest, ChoosingTypingAndTheCheckBoxChangeTheSlot)
{
    three_slots();
    ASSERT_TRUE(show_global());
    t_object *x = filepreferences_getglobal();
    juce::Component *w = window_of(x);
    pump(100);

    // The path cell's "choose" button asks for a folder, which goes into the cell and the slot.
    char name[MAX_FILENAME_CHARS];
    // The hook will hand back this new folder's id as the user's choice.
    ASSERT_EQ(path_frompathname(folder("chosen").c_str(), &chosen_folder, name), 0);
    t_filedialog_hooks hooks = {};
    hooks.choosefolder = choose_folder;
    filedialog_sethooks(&hooks);
    auto *pathcell = dynamic_cast<LabelCustomComponent *>(cell_editor(x, "path", 3));
    ASSERT_NE(pathcell, nullptr);
    ASSERT_NE(pathcell->getButton(), nullptr);
    click(w, pathcell->getButton());
    char chosen[MAX_PATH_CHARS] = "";
    ASSERT_EQ(path_topathname(chosen_folder, "", chosen), 0);
    // Only containment is checked, since the name path_topathname builds may carry more than the
    // bare path.
    EXPECT_NE(std::string(chosen).find(root + "/chosen"), std::string::npos) << chosen;
    t_symbol *s = nullptr;
    path_getprefstring(PATHPREF_SEARCH, 3, &s);
    EXPECT_STREQ(s->name, chosen);
    EXPECT_EQ(cell(x, "path", 3), chosen);

    // Typing a name.
    auto *namecell = dynamic_cast<LabelCustomComponent *>(cell_editor(x, "name", 3));
    ASSERT_NE(namecell, nullptr);
    namecell->edit();
    pump(30);
    ASSERT_TRUE(namecell->isEditing());
    juce::TextEditor *ed = namecell->getLabel()->getCurrentTextEditor();
    ASSERT_NE(ed, nullptr);
    // Everything is selected so the typed text replaces the old label.
    ed->selectAll();
    type(w, "typed name");
    path_getpreflabel(PATHPREF_SEARCH, 3, &s);
    EXPECT_EQ(s, S("typed name"));

    // The check box.
    auto *box = dynamic_cast<CheckBoxCustomComponent *>(cell_editor(x, "recursive", 3));
    ASSERT_NE(box, nullptr);
    click(w, &box->getButton());
    long flags = -1;
    path_getprefflags(PATHPREF_SEARCH, 3, &flags);
    // Slot 3 started with flag 1, so one click clears it.
    EXPECT_EQ(flags, 0);

    // Slots 1 and 2 have no text editors.
    EXPECT_EQ(dynamic_cast<LabelCustomComponent *>(cell_editor(x, "name", 1)), nullptr);
    EXPECT_EQ(dynamic_cast<LabelCustomComponent *>(cell_editor(x, "path", 2)), nullptr);
}

TEST_F(FilePreferencesGuiTest, ListpathsOpensThePathList)
{
    three_slots();
    ASSERT_TRUE(show_global());
    const long before = jed_getcount();
    command(filepreferences_getglobal(), "listpaths");
    // "listpaths" opens exactly one new editor window, freed in TearDown.
    ASSERT_EQ(jed_getcount(), before + 1);
    t_jed *ed = jed_getat(jed_getcount() - 1);
    EXPECT_EQ(object_attr_getsym(ed, S("title")), S("Path List"));
}

// "revealinfinder" hands the selected slot's folder to the desktop's opener as its one argument;
// a slot without a folder opens nothing.
TEST_F(FilePreferencesGuiTest, RevealinfinderOpensTheSelectedSlotsFolder)
{
    three_slots();
    ASSERT_TRUE(show_global());
    t_object *x = filepreferences_getglobal();
    const std::string bin = folder("bin"), out = root + "/opened.txt";
    const std::string opener = bin + "/xdg-open";
    FILE *f = fopen(opener.c_str(), "w");
    ASSERT_NE(f, nullptr);
    // A fake "xdg-open", found first through the changed PATH, appends its argument count and
    // first argument to opened.txt, one line each.
    fprintf(f, "#!/bin/sh\nprintf '%%s\\n' \"$#\" \"$1\" >> '%s'\n", out.c_str());
    fclose(f);
    chmod(opener.c_str(), 0755);
    const std::string oldpath = getenv("PATH") ? getenv("PATH") : "";
    setenv("PATH", (bin + ":" + oldpath).c_str(), 1);
    select(x, 1);
    // Revealing is enabled even for a slot with no folder; it just opens nothing.
    EXPECT_EQ(object_commandenabled(x, S("revealinfinder")), 1);
    command(x, "revealinfinder"); // "<none>": nothing
    select(x, 3);
    command(x, "revealinfinder");
    setenv("PATH", oldpath.c_str(), 1);
    std::string text;
    ASSERT_TRUE(pumpUntil([&] {
        std::ifstream in(out);
        std::stringstream ss;
        ss << in.rdbuf();
        text = ss.str();
        return std::count(text.begin(), text.end(), '\n') >= 2;
    }, 5000));
    pump(100);
    // Exactly one call with one argument, slot 3's folder; slot 1 added nothing.
    EXPECT_EQ(text, "1\n" + root + "/three\n");
}

TEST_F(FilePreferencesGuiTest, TheWindowMatchesItsPicture)
{
    // No slot names a folder, so the picture does not depend on the temporary folder's name; slot
    // 3 has flag 0, so one box shows cleared.
    path_setprefstring(PATHPREF_SEARCH, 1, gensym("<none>"), 1, gensym("lib"), 0);
    path_setprefstring(PATHPREF_SEARCH, 2, gensym("<none>"), 1, gensym("docs"), 0);
    path_setprefstring(PATHPREF_SEARCH, 3, gensym("<none>"), 0, gensym("userpath_3"), 0);
    ASSERT_TRUE(show_global());
    shellwindow_test::expect_window_picture(window_of(filepreferences_getglobal()), "filepreferences/window.png");
}

} // namespace filepreferences_gui_test
