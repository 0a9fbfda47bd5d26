// The console's window in a real window (run under xvfb-run; without a display the tests skip
// themselves): `nox`'s "noxwindow" shows "Nox" at the saved rectangle with its data view's three
// columns; posted lines become rows; closing outside a quit turns the start-up flag off; the
// window's place preference keeps at least 100 for width and height.
#include <gtest/gtest.h>

#include <stdio.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <memory>
#include <string>
#include <thread>

#include <juce_gui_basics/juce_gui_basics.h>

#include "appshell/noxwindow.h"
#include "appshell/tests/shellwindow_fixture.h"
#include "core/files/filedialog.h"
#include "core/files/path.h"
#include "core/kernel/atom.h"
#include "core/kernel/attr.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/kernel/typedmess.h"
#include "core/shell/console.h"
#include "core/shell/nox.h"
#include "core/shell/post.h"
#include "core/shell/preferences.h"
#include "jpatcherlib/components/DataViewComponent.h"
#include "jpatcherlib/components/jcolumn.h"
#include "jpatcherlib/components/jdataview.h"
#include "jpatcherlib/components/systemclip.h"
#include "jpatcherlib/components/tests/gui_helpers.h"
#include "jpatcherlib/model/jclipboard.h"
#include "jpatcherlib/model/jpatcher.h"
#include "jpatcherlib/ui/jbox_painters.h"
#include "jpatcherlib/ui/NoxTopLevelWindow.h"
#include "jpatcherlib/ui/jwind.h"
#include "jpatcherlib/ui/tests/patcherview_fixture.h"
#include "tests/support/display_guard.h"
#include "tests/support/model/patcher_test_boot.h"
#include "tests/support/reference_picture.h"
#include "tests/support/scratch_preferences.h"

namespace noxwindow_gui_test {

using shellwindow_test::find_child;

// Tests open the console through nox's "noxwindow" message and check its title and saved
// rectangle, columns, rows, tooltips, font-driven row height, column widths kept across a restart,
// flood overflow, copying from a second view, save-as and a reference picture. SetUp opens a
// display or skips, boots the patcher kernel and registers the classes and factories the console
// builds on. TearDown shuts the console down and pumps messages before releasing the GUI
// initialiser. Static helpers reach the console's patcher, window, first view and data view
// through the jnoxwindow_ accessors, and show() opens it and waits for it. jpatcher_of returns the
// object held in a view's "patcher" attribute.
t_object *jpatcher_of(t_object *view) { return static_cast<t_object *>(object_attr_getobj(view, gensym("patcher"))); }

using components_test::pump;
using components_test::pumpUntil;
using pvtest::S;

class NoxWindowGuiTest : public ::testing::Test {
protected:
    // Owns the JUCE GUI initialiser; it is released only after the console is shut down and
    // messages are pumped in TearDown.
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> gui;

    void SetUp() override
    {
        OPEN_DISPLAY_OR_SKIP(gui);
        nox_test_boot_patcher();
        patcherview_initclass();
        jwind_initclass();
        jdataview_initclass();
        DataViewComponent::installFactory();
        jbox_painters_init();
        noxwindow_initclass();
    }
    void TearDown() override
    {
        jnoxwindow_shutdown();
        // Pumping lets messages queued by the shutdown run while JUCE is still initialised.
        pump(20);
        gui.reset();
    }
    static t_object *view() { return shellwindow_test::first_view(jnoxwindow_getpatcher()); }
    static juce::Component *window() { return shellwindow_test::window_of(jnoxwindow_getpatcher()); }
    // Returns null while there is no viewer, otherwise the data view held in the viewer's "dv"
    // attribute.
    static t_jdataview *dataview()
    {
        t_object *v = jnoxwindow_viewer();
        return v ? static_cast<t_jdataview *>(object_attr_getobj(v, S("dv"))) : nullptr;
    }
    // Sends a command with no arguments to the console object; its return value is ignored.
    static void command(const char *name)
    {
        t_atom rv;
        object_method_typed(jnoxwindow_get(), S(name), 0, nullptr, &rv);
    }
    // Returns whether the console patcher's window came up, as wait_shown reports.
    bool show()
    {
        typedmess(nox_get(), S("noxwindow"), 0, nullptr);
        return shellwindow_test::wait_shown(jnoxwindow_getpatcher);
    }
};

TEST_F(NoxWindowGuiTest, NoxwindowShowsTheConsoleAtTheSavedPlaceWithItsColumns)
{
    // Clearing the flag first shows that showing the window is what sets it to 1.
    g_nox_startupwind = 0;
    ASSERT_TRUE(show());
    EXPECT_EQ(g_nox_startupwind, 1);
    t_object *p = jnoxwindow_getpatcher();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(object_attr_getsym(p, S("title")), S("Nox"));
    double rect[4];
    jnoxwindow_getsavedrect(rect);
    // 730, 100, 575, 480 is the rectangle that ThePlacePreferenceKeepsAtLeast100 writes back at
    // its end.
    EXPECT_DOUBLE_EQ(rect[0], 730.);
    EXPECT_DOUBLE_EQ(rect[1], 100.);
    EXPECT_DOUBLE_EQ(rect[2], 575.);
    EXPECT_DOUBLE_EQ(rect[3], 480.);
    t_jdataview *dv = dataview();
    ASSERT_NE(dv, nullptr);
    const struct {
        const char *name, *label;
        long width;
        bool visible;
    } cols[] = {{"order", "#", 35, false}, {"object", "Object", 50, true}, {"message", "Message", 250, true}};
    for (const auto &c : cols) {
        t_jcolumn *col = jdataview_getnamedcolumn(dv, S(c.name));
        ASSERT_NE(col, nullptr) << c.name;
        EXPECT_EQ(jcolumn_getlabel(col), S(c.label)) << c.name;
        EXPECT_EQ(jcolumn_getvisible(col) != 0, c.visible) << c.name;
        // The last column then fills the rest of the window.
        if (c.visible) {
            if (col == jdataview_getnamedcolumn(dv, S("message")))
                EXPECT_GE(jcolumn_getwidth(col), c.width);
            else
                EXPECT_EQ(jcolumn_getwidth(col), c.width) << c.name;
        }
    }
    // Showing it again keeps the one window.
    juce::Component *first = window();
    ASSERT_TRUE(show());
    EXPECT_EQ(window(), first);
}

TEST_F(NoxWindowGuiTest, PostedLinesBecomeRowsWithTheirNameAndText)
{
    ASSERT_TRUE(show());
    // Rows from earlier posts in this process are counted first, so the two new rows sit at
    // indexes before and before + 1.
    const long before = noxviewer_rowcount(jnoxwindow_viewer());
    post("first line");
    // The trailing newline does not end up in the row's text, as the "second line" check below
    // shows.
    post("second line\n");
    // Draining moves the posted lines into the viewer now, so the count below can see them.
    jnoxwindow_drain();
    t_object *viewer = jnoxwindow_viewer();
    ASSERT_EQ(noxviewer_rowcount(viewer), before + 2);
    t_postrow *row = noxviewer_getrow(viewer, before + 1);
    ASSERT_NE(row, nullptr);
    char text[64] = "";
    object_method(viewer, S("getcelltext"), S("message"), row, text, static_cast<t_ptr_int>(sizeof text));
    EXPECT_STREQ(text, "second line");
    long count = 1;
    t_atom a;
    // count is in and out: one atom is asked for and one must come back, and the order value
    // equals the row's index, here before + 1.
    object_method(viewer, S("getcellvalue"), S("order"), row, &count, &a);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(atom_getlong(&a), before + 1);
    // A small buffer is never overrun.
    char small[4] = "";
    object_method(viewer, S("getcelltext"), S("message"), row, small, static_cast<t_ptr_int>(sizeof small));
    // With 4 bytes, three characters and the terminator fit: "sec".
    EXPECT_STREQ(small, "sec");
}

TEST_F(NoxWindowGuiTest, ClosingOutsideAQuitTurnsTheStartUpFlagOffDuringAQuitKeepsIt)
{
    shellwindow_test::expect_closing_sets_startup_flag([this] { return show(); }, jnoxwindow_getpatcher,
                                                       [] { return long(g_nox_startupwind); });
}

TEST_F(NoxWindowGuiTest, UserSetWidthsComeBackAfterARestart)
{
    // This test's preferences live under prefs.root(), where the noxwindow.noxpref file is looked
    // up later.
    ScratchPreferences prefs("/tmp/noxwindow-prefs-XXXXXX");
    ASSERT_TRUE(prefs.ok());
    ASSERT_TRUE(show());
    // 120 differs from the default 50, so its return after the restart can be seen.
    jcolumn_setwidth(jdataview_getnamedcolumn(dataview(), S("object")), 120);
    // Closing keeps the widths and shut-down, without a window, writes them; the next console
    // reads them and its window shows them.
    object_method(jnoxwindow_getpatcher(), S("wclose"));
    pump(50);
    jnoxwindow_shutdown();
    pump(20);
    ASSERT_TRUE(show());
    t_jcolumn *col = jdataview_getnamedcolumn(dataview(), S("object"));
    ASSERT_NE(col, nullptr);
    EXPECT_EQ(jcolumn_getwidth(col), 120);
    // A file that is no dictionary keeps the default widths.
    jnoxwindow_shutdown();
    pump(20);
    std::string file;
    // The preference file is found by name anywhere below the scratch root.
    for (const auto &e : std::filesystem::recursive_directory_iterator(prefs.root()))
        if (e.path().filename() == "noxwindow.noxpref")
            file = e.path().string();
    ASSERT_FALSE(file.empty());
    FILE *f = fopen(file.c_str(), "w");
    if (f) {
        // Overwriting it with text that is no dictionary must make the next console fall back to
        // the default width of 50.
        fputs("\x01not a dictionary{{{", f);
        fclose(f);
    }
    ASSERT_TRUE(show());
    EXPECT_EQ(jcolumn_getwidth(jdataview_getnamedcolumn(dataview(), S("object"))), 50);
}

TEST_F(NoxWindowGuiTest, TheFontPanelsFontSetsTheRowsHeight)
{
    ASSERT_TRUE(show());
    t_object *console = jnoxwindow_get();
    // The panel is told the console's font.
    EXPECT_DOUBLE_EQ(object_attr_getfloat(console, S("fontsize")), jnoxwindow_fontsize());
    // Row height at the current font, to compare with the height after doubling.
    const double before = object_attr_getfloat(jnoxwindow_viewer(), S("rowheight"));
    object_attr_setfloat(console, S("fontsize"), 24.);
    // fontinfochanged makes the console apply its fontsize attribute to the viewer's rows.
    object_method(console, S("fontinfochanged"));
    EXPECT_DOUBLE_EQ(jnoxwindow_fontsize(), 24.);
    const double after = object_attr_getfloat(jnoxwindow_viewer(), S("rowheight"));
    EXPECT_NEAR(after / before, 2., 0.25); // the font's height × 1.33 at twice the size
    // Sets the console font back to size 12 for later tests.
    jnoxwindow_setfont(nullptr, 12.);
}

TEST_F(NoxWindowGuiTest, ThePlacePreferenceKeepsAtLeast100)
{
    t_atom r[4];
    atom_setfloat(r, 10);
    atom_setfloat(r + 1, 20);
    // Width 50 is below the minimum of 100.
    atom_setfloat(r + 2, 50);
    atom_setfloat(r + 3, 300);
    ASSERT_EQ(preferences_setatoms("noxwindow_rect", 4, r), NOX_ERR_NONE);
    double rect[4];
    jnoxwindow_getsavedrect(rect);
    // Width is raised to 100, while the height of 300, already above 100, is kept.
    EXPECT_DOUBLE_EQ(rect[2], 100.);
    EXPECT_DOUBLE_EQ(rect[3], 300.);
    // Writes back the rectangle the first test expects to find.
    atom_setfloat(r, 730);
    atom_setfloat(r + 1, 100);
    atom_setfloat(r + 2, 575);
    atom_setfloat(r + 3, 480);
    preferences_setatoms("noxwindow_rect", 4, r);
}

// A flood from a worker within one refresh: the shown data view gets the ring's 10,000 rows and
// then the one overflow row.
TEST_F(NoxWindowGuiTest, TwentyThousandLinesShowTenThousandRowsAndTheOverflowRow)
{
    ASSERT_TRUE(show());
    command("noxclearall");
    jnoxwindow_drain();
    const long before = jdataview_getnumrows(dataview());
    // All 20,000 posts come from another thread before the next drain, so they arrive as one
    // flood.
    std::thread worker([] {
        for (int i = 0; i < 20000; i++)
            post("flood %d", i);
    });
    worker.join();
    jnoxwindow_drain();
    // The first drain delivers the ring's 10,000 rows; the overflow notice arrives only with the
    // second drain.
    EXPECT_EQ(jdataview_getnumrows(dataview()), before + 10000);
    jnoxwindow_drain();
    ASSERT_EQ(jdataview_getnumrows(dataview()), before + 10001);
    t_object *viewer = jnoxwindow_viewer();
    char text[256] = "";
    jdataview_getcelltext(dataview(), S("message"), noxviewer_getrow(viewer, noxviewer_rowcount(viewer) - 1), text,
                          sizeof text);
    EXPECT_STREQ(text, "Too many lines (more than 10000) were posted to the Nox Window at once; output truncated.");
    jdataview_getcelltext(dataview(), S("message"), noxviewer_getrow(viewer, noxviewer_rowcount(viewer) - 2), text,
                          sizeof text);
    // The row before the notice is "flood 9999", so the posts left out are the later ones.
    EXPECT_STREQ(text, "flood 9999");
    pump(50);
}

// The message cell's tooltip is the text only when the column cannot show it whole.
TEST_F(NoxWindowGuiTest, TheMessageTooltipShowsTextTooWideForItsColumn)
{
    ASSERT_TRUE(show());
    post("short");
    // 300 characters are far wider than the 250-pixel cell rectangle used below.
    post("%s", std::string(300, 'w').c_str());
    jnoxwindow_drain();
    t_object *viewer = jnoxwindow_viewer();
    const long n = noxviewer_rowcount(viewer);
    t_postrow *shortrow = noxviewer_getrow(viewer, n - 2), *longrow = noxviewer_getrow(viewer, n - 1);
    char text[512];
    // 250 is the message column's default width from the first test.
    t_rect r = {0, 0, 250, 14};
    struct {
        const char *column;
        t_postrow *row;
        std::string expected;
    } cases[] = {{"message", shortrow, ""}, {"message", longrow, std::string(300, 'w')}, {"object", longrow, ""}};
    for (const auto &c : cases) {
        // Prefilling "x" shows that the call writes an empty string when no tooltip is due.
        text[0] = 'x';
        text[1] = 0;
        jdataview_getcelltooltip(dataview(), S(c.column), c.row, &r, text, sizeof text);
        EXPECT_EQ(text, c.expected) << c.column;
    }
    // A small buffer is never overrun.
    char small[8];
    jdataview_getcelltooltip(dataview(), S("message"), longrow, &r, small, sizeof small);
    // With 8 bytes, seven characters and the terminator fit.
    EXPECT_STREQ(small, "wwwwwww");
}

// A console shown inside another window copies the rows selected in that window, not those of the
// console window.
TEST_F(NoxWindowGuiTest, AConsoleViewInAnotherWindowCopiesItsOwnSelection)
{
    // The clipboard object's text goes to an in-memory clipboard that keeps what was put.
    static std::string put;
    // Zero-initialised backend in which only puttext is set.
    t_systemclip_backend memory = {};
    memory.puttext = [](const char *text, long length) { put.assign(text, static_cast<size_t>(length)); };
    clipboard_initclass();
    systemclip_bindclipboard();
    systemclip_setbackend(&memory);
    ASSERT_TRUE(show());
    command("noxclearall");
    post("row zero");
    post("row one");
    post("row two");
    jnoxwindow_drain();
    // A second console view in a patcher of its own; "vis" shows it and the wait checks its holder
    // is a jwind whose top window is showing.
    t_object *other = jnoxwindow_makeview(nullptr);
    ASSERT_NE(other, nullptr);
    object_method(other, S("vis"));
    ASSERT_TRUE(pumpUntil([&] {
        t_object *h = pvtest::pv(other)->holder;
        return h && object_classname(h) == S("jwind") && reinterpret_cast<t_jwind *>(h)->topwindow &&
               reinterpret_cast<t_jwind *>(h)->topwindow->isShowing();
    }, 5000));
    juce::Component *otherwindow = reinterpret_cast<t_jwind *>(pvtest::pv(other)->holder)->topwindow;
    pump(50);
    auto *mine = find_child<DataViewComponent>(window());
    auto *theirs = find_child<DataViewComponent>(otherwindow);
    ASSERT_NE(mine, nullptr);
    ASSERT_NE(theirs, nullptr);
    ASSERT_NE(mine, theirs);
    // Both list boxes select in the data view's first section: row 0 in the console window and row
    // 2 in the other window.
    void *section = jdataview_getnthsection(dataview(), 0);
    mine->getListBox()->selectRowInSection(section, 0, false, true);
    theirs->getListBox()->selectRowInSection(section, 2, false, true);

    const struct {
        t_object *holder;
        const char *expected;
    } cases[] = {{pvtest::pv(other)->holder, ": row two\n"}, {pvtest::pv(view())->holder, ": row zero\n"}};
    for (const auto &c : cases) {
        // The active window decides whose selection "copy" takes.
        object_attr_setobj(nox_get(), S("activewindow"), c.holder);
        put.clear();
        EXPECT_EQ(object_commandenabled(jnoxwindow_get(), S("copy")), 1);
        command("copy");
        EXPECT_EQ(put, c.expected);
    }
    // "selectall" selects every row of the view where it is given.
    command("selectall");
    EXPECT_EQ(jdataview_selectedrowcountforview(dataview(), view()), 3);
    // selectall reaches only the console's own view, so the other view keeps its single row.
    EXPECT_EQ(jdataview_selectedrowcountforview(dataview(), other), 1);
    object_attr_setobj(nox_get(), S("activewindow"), nullptr);
    // Freeing the other view's patcher takes its window away before the backend is reset.
    object_free(jpatcher_of(other));
    pump(50);
    systemclip_setbackend(nullptr);
}

// "windsaveas": the console's window asks where to save and writes every row as text.
short s_savefolder = 0;
// Hook for the file dialog's savefile: it answers with console.txt in s_savefolder and returns 0
// for success.
short save_here(char *name, short *path, uint32_t *type, const uint32_t *, short, short, const char *, const char *,
                const char *, char)
{
    strcpy(name, "console.txt");
    *path = s_savefolder;
    if (type)
        *type = 0x54455854; // 'TEXT'
    return 0;
}

TEST_F(NoxWindowGuiTest, WindsaveasWritesTheRowsToTheChosenFile)
{
    char tmpl[] = "/tmp/noxwindow-save-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    char name[MAX_FILENAME_CHARS];
    // Turns the temporary folder into the path number that save_here hands back.
    ASSERT_EQ(path_frompathname(tmpl, &s_savefolder, name), 0);
    t_filedialog_hooks hooks = {};
    hooks.savefile = save_here;
    filedialog_sethooks(&hooks);
    ASSERT_TRUE(show());
    command("noxclearall");
    post("saved line");
    jnoxwindow_drain();
    command("windsaveas");
    pump(50);
    // Removes the hooks before the file is read, so later tests use the normal dialog.
    filedialog_sethooks(nullptr);
    std::ifstream f(std::string(tmpl) + "/console.txt");
    std::stringstream text;
    text << f.rdbuf();
    // The single row is written the same way a copy writes it: empty object name, ": ", text and
    // newline.
    EXPECT_EQ(text.str(), ": saved line\n");
    std::filesystem::remove_all(tmpl);
}

TEST_F(NoxWindowGuiTest, TheWindowMatchesItsPicture)
{
    ASSERT_TRUE(show());
    post("hello from the console");
    // The picture holds both an ordinary and an error row.
    error("an error line");
    jnoxwindow_drain();
    shellwindow_test::expect_window_picture(window(), "noxwindow/console.png");
}

} // namespace noxwindow_gui_test
