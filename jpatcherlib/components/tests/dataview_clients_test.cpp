// The data view under its two landed clients: the Watchpoints window (columns, rows, menus,
// editors, custom paint, container size, the width preferences written when the window's view
// goes and restored at the next showing) and the console's viewer (20,000 posted lines).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/kernel/atom.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/class.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/kernel_internal.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/shell/console.h"
#include "core/shell/post.h"
#include "jpatcherlib/components/jdataview.h"
#include "jpatcherlib/components/tests/recording_component.h"
#include "jpatcherlib/model/jpatcher.h"
#include "jpatcherlib/model/jpatcher_accessors.h"
#include "jpatcherlib/model/jpatchercontroller.h"
#include "jpatcherlib/model/jpatchline.h"
#include "jpatcherlib/model/tapwindow.h"
#include "jpatcherlib/model/wiretap.h"
#include "tests/support/model/cord_test_classes.h"
#include "tests/support/model/patcher_test_boot.h"
#include "tests/support/model/patcher_test_classes.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/test_kernel.h"

namespace {

using nox_kernel_internal::as_method;

// Interns a C string as a kernel symbol for the protocol calls.
t_symbol *S(const char *s) { return gensym(s); }

// The badge the number column last painted.
t_tapbadge g_badge;
// Counts how many badges were painted, and is reset in SetUp.
long g_painted = 0;
// Installed as the viewer's badge painter. It keeps the last badge for the geometry checks.
void record_badge(t_object *, const t_tapbadge *b)
{
    g_badge = *b;
    g_painted++;
}

// Builds one patchline from outlet 0 of src to the given inlet of dst, with extra fields added.
// For example, ("obj-1","obj-2",0,X) gives
// {"patchline":{"source":["obj-1",0],"destination":["obj-2",0],X}}.
std::string cord_json(const std::string &src, const std::string &dst, long inlet, const std::string &extra)
{
    return R"({"patchline":{"source":[")" + src + R"(",0],"destination":[")" + dst + "\"," + std::to_string(inlet) +
           "]," + extra + "}}";
}
// A testcordbox at 0,0 sized 60 by 20. Extra fields such as an inlet count are added only when
// given.
std::string box_json(const std::string &id, const std::string &extra = "")
{
    return R"({"box":{"noxclass":"testcordbox","id":")" + id + R"(","patching_rect":[0,0,60,20])" +
           (extra.empty() ? "" : "," + extra) + "}}";
}

// Points XDG_CONFIG_HOME into the scratch folder, so the preferences the window writes land under
// root/config, where prefs_file can find them. The old value is put back in TearDown.
class WatchpointsClientTest : public ScratchFolderTest {
  protected:
    void SetUp() override
    {
        // The folder has to exist first, because the config path is built from root.
        ASSERT_TRUE(make_root("/tmp/nox-dvclients-XXXXXX"));
        if (const char *old = getenv("XDG_CONFIG_HOME"))
            saved = old;
        setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
        nox_test_boot_patcher();
        nox_test_cord_classes_init();
        jpatchercontroller_initclass();
        jdataview_initclass();
        wiretap_initclass();
        RecordingComponents::install();
        tapviewer_setbadgepainter(record_badge);
        g_painted = 0;
    }
    void TearDown() override
    {
        // The controller exists only once a test has shown the window. It is freed before the
        // patchers.
        if (t_tapcontroller *c = tapcontroller_get())
            object_free(c);
        for (t_jpatcher *p : patchers)
            object_free(p);
        for (StandInView *v : views)
            object_free(v);
        tapviewer_setbadgepainter(nullptr);
        RecordingComponents::clear();
        if (saved.empty())
            unsetenv("XDG_CONFIG_HOME");
        else
            setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
        ScratchFolderTest::TearDown();
    }
    // Two cords out of obj-1, both watched: numbers 1 and 2.
    void load_two()
    {
        // obj-3 gets two inlets so the second cord can end at inlet 1. Both cords have a
        // watchpoint id and flags 1, which gives two wiretaps.
        std::string json = R"({"patcher":{"boxes":[)" + box_json("obj-1") + "," + box_json("obj-2") + "," +
                           box_json("obj-3", R"("numinlets":2)") + R"(],"lines":[)" +
                           cord_json("obj-1", "obj-2", 0, R"("watchpoint_id":1,"watchpoint_flags":1)") + "," +
                           cord_json("obj-1", "obj-3", 1, R"("watchpoint_id":2,"watchpoint_flags":1)") + "]}}";
        t_jpatcher *p = nox_test_patcher_fromjson(json.c_str());
        ASSERT_TRUE(p);
        patchers.push_back(p);
        ASSERT_EQ(wiretap_count(), 2);
    }
    StandInView *newview()
    {
        views.push_back(StandInView::make());
        return views.back();
    }
    // Null when no viewer exists, for example after the window has closed.
    t_jdataview *dataview()
    {
        t_tapviewer *v = tapviewer_get();
        return v ? reinterpret_cast<t_jdataview *>(v->dv) : nullptr;
    }
    // Searches the whole scratch folder, because only the file name is known. The error code keeps
    // a missing folder from throwing, and an empty string means nothing was written.
    std::string prefs_file()
    {
        std::error_code ec;
        for (auto &e : std::filesystem::recursive_directory_iterator(root, ec))
            if (e.path().filename() == "tapwindow.noxpref")
                return e.path().string();
        return "";
    }
    std::string saved;
    std::vector<t_jpatcher *> patchers;
    std::vector<StandInView *> views;
};

TEST_F(WatchpointsClientTest, ShowingListsColumnsAndRowsAndAnswersTheProtocol)
{
    load_two();
    tapcontroller_show();
    t_tapviewer *viewer = tapviewer_get();
    t_jdataview *dv = dataview();
    ASSERT_TRUE(viewer && dv);
    EXPECT_EQ(object_classname(dv), S("jdataview"));
    EXPECT_EQ(jdataview_getclient(dv), &viewer->box.b_ob);
    // Seven columns in order, two rows in the viewer's order.
    const char *const names[] = {"number", "action", "classname", "patchername", "value", "count", "history"};
    ASSERT_EQ(jdataview_getnumcolumns(dv), 7);
    for (long i = 0; i < 7; i++)
        EXPECT_EQ(jdataview_getnthcolumn(dv, i)->name, S(names[i])) << i;
    ASSERT_EQ(jdataview_getnumrows(dv), 2);
    for (long i = 0; i < 2; i++)
        EXPECT_EQ(jdataview_id2row(dv, nullptr, i), tapviewer_getrow(viewer, i));
    t_jcolumn *number = jdataview_getnamedcolumn(dv, S("number"));
    EXPECT_EQ(jcolumn_getcustompaint(number), S("number_paint"));
    EXPECT_EQ(jcolumn_getwidth(number), 22);
    EXPECT_EQ(jcolumn_getlabel(jdataview_getnamedcolumn(dv, S("value"))), S("Value"));
    EXPECT_EQ(jdataview_getheight(dv), 21);

    // Shown in a view: the component is handed to the view over the viewer's box.
    StandInView *view = newview();
    object_method(viewer, S("newpatcherview"), &view->ob);
    ASSERT_EQ(jdataview_numcomponents(dv), 1);
    EXPECT_EQ(view->handed, 1);
    EXPECT_EQ(view->box, &viewer->box.b_ob);

    // Row 0 is the viewer's display record for the first watchpoint.
    auto *row = static_cast<t_tapdisplay *>(jdataview_id2row(dv, nullptr, 0));
    // The menu is written into the caller's array, within its capacity.
    t_atom items[512];
    long count = 512, current = -2;
    char *enabled = nullptr;
    // The data view fills the flags array enabled, and the caller frees it.
    EXPECT_EQ(jdataview_getcellmenu(dv, S("action"), row, &count, items, &enabled, &current), 0);
    ASSERT_EQ(count, 4);
    EXPECT_EQ(atom_getsym(items + 3), S("break/watch"));
    EXPECT_EQ(current, 1);
    ASSERT_TRUE(enabled);
    EXPECT_EQ(enabled[0], 1);
    sysmem_freeptr(enabled);
    // With room for only 2 items, the menu count is cut to the caller's capacity.
    count = 2;
    enabled = nullptr;
    EXPECT_EQ(jdataview_getcellmenu(dv, S("number"), row, &count, items, &enabled, &current), 0);
    EXPECT_EQ(count, 2);
    sysmem_freeptr(enabled);
    count = 512;
    // The count column has no menu, so the call fails and reports zero items.
    EXPECT_NE(jdataview_getcellmenu(dv, S("count"), row, &count, items, nullptr, nullptr), 0);
    EXPECT_EQ(count, 0);
    // The menu columns' editor.
    long options = 0;
    EXPECT_EQ(jdataview_getcellcomponent(dv, S("number"), row, &options), 5);
    EXPECT_EQ(options, 13);
    EXPECT_EQ(jdataview_getcellcomponent(dv, S("value"), row, &options), 0);
    // Choosing "break/watch" in the action cell.
    t_atom choice;
    atom_setlong(&choice, 3);
    // Item 3 of the action menu is "break/watch", and choosing it sets the wiretap's flags to 3.
    jdataview_setcellvalue(dv, S("action"), row, 1, &choice);
    EXPECT_EQ(row->wiretap->flags, 3);
    // The number cell is painted by the client, with the cell's size in floating point.
    EXPECT_EQ(jdataview_clientpaintcell(dv, jcolumn_getcustompaint(number), &view->ob, S("number"), row, 0, 23., 18.),
              0);
    EXPECT_EQ(g_painted, 1);
    // The badge's circle is centred in the cell: 23 × 0.5 − 8 = 3.5.
    EXPECT_EQ(g_badge.circle.x, 23. * 0.5 - 8.);
    EXPECT_EQ(g_badge.hasdot, 1);
    // The box follows its window's size.
    double w = 0., h = 0.;
    EXPECT_EQ(jdataview_containersize(dv, &viewer->box.b_ob, &w, &h, 420., 310.), 1);
    EXPECT_EQ(w, 420.);
    EXPECT_EQ(h, 310.);
    EXPECT_EQ(viewer->box.b_patching_rect.width, 420.);
    // The data view's own handler, for boxes without one: the box keeps its place and reaches the
    // container's right edge; its height stays without auto size bottom.
    const t_rect placed = {10., 5., 100., 50.};
    jbox_set_patching_rect(&viewer->box.b_ob, &placed);
    w = h = -1.;
    // Worked numbers: the box starts at x = 10, so its width becomes the container's 300 − 10 =
    // 290. h stays at the −1 passed in.
    EXPECT_EQ(jdataview_containersizechange(&viewer->box.b_ob, &w, &h, 1, 0, 300., 200.), 1);
    EXPECT_EQ(w, 290.);
    EXPECT_EQ(h, -1.);
    EXPECT_EQ(viewer->box.b_patching_rect.x, 10.);
    EXPECT_EQ(viewer->box.b_patching_rect.width, 290.);
    EXPECT_EQ(viewer->box.b_patching_rect.height, 50.);
    // Texts through the data view.
    char text[64];
    jdataview_getcelltext(dv, S("count"), row, text, sizeof text);
    EXPECT_STREQ(text, "0");
    // Sorting by the number keeps every row.
    jdataview_sort(dv, S("count"), 0);
    EXPECT_EQ(jdataview_getnumrows(dv), 2);

    object_method(viewer, S("freepatcherview"), &view->ob);
    EXPECT_EQ(jdataview_numcomponents(dv), 0);
    // The recorded component was told that its view went away.
    EXPECT_TRUE(RecordingComponents::made().front()->invis);
}

TEST_F(WatchpointsClientTest, ColumnWidthsAreWrittenAndRestoredAtTheNextShowing)
{
    load_two();
    tapcontroller_show();
    t_tapviewer *viewer = tapviewer_get();
    ASSERT_TRUE(viewer && dataview());
    EXPECT_EQ(prefs_file(), "");
    StandInView *view = newview();
    object_method(viewer, S("newpatcherview"), &view->ob);
    jcolumn_setwidth(jdataview_getnamedcolumn(dataview(), S("value")), 123);
    // A changed width and a hidden column, both of which must come back after the window reopens.
    jcolumn_setvisible(jdataview_getnamedcolumn(dataview(), S("history")), 0);
    // The window's view goes: the widths are written.
    object_method(tapcontroller_get(), S("patcherview_invis"), &view->ob);
    object_method(viewer, S("freepatcherview"), &view->ob);
    ASSERT_NE(prefs_file(), "");
    // The window closes (its patcher, the viewer and the data view go), then shows again.
    object_free(tapcontroller_get()->patcher);
    ASSERT_FALSE(tapcontroller_get());
    tapcontroller_show();
    ASSERT_TRUE(dataview());
    EXPECT_EQ(jcolumn_getwidth(jdataview_getnamedcolumn(dataview(), S("value"))), 123);
    EXPECT_EQ(jcolumn_getvisible(jdataview_getnamedcolumn(dataview(), S("history"))), 0);
    // A column left untouched comes back at its default width.
    EXPECT_EQ(jcolumn_getwidth(jdataview_getnamedcolumn(dataview(), S("count"))), 60);
    EXPECT_EQ(jdataview_getnumrows(dataview()), 2);
}

// ---- the console ----

class ConsoleClientTest : public ::testing::Test {
  protected:
    // Shuts down any console window before and after each test, so every test builds its own.
    void SetUp() override
    {
        nox_test_boot();
        jdataview_initclass();
        jnoxwindow_shutdown();
        nox_test_console_clear();
    }
    void TearDown() override
    {
        jnoxwindow_shutdown();
        nox_test_console_clear();
    }
};

TEST_F(ConsoleClientTest, TheDataViewHoldsExactlyTheViewersRows)
{
    t_object *console = jnoxwindow_getinstance();
    ASSERT_TRUE(console);
    t_object *viewer = jnoxwindow_viewer();
    jnoxwindow_drain();
    auto *dv = reinterpret_cast<t_jdataview *>(object_attr_getobj(viewer, S("dv")));
    ASSERT_TRUE(dv);
    EXPECT_EQ(object_classname(dv), S("jdataview"));
    // Compares the row count and then each row pointer in order. An ASSERT here returns from the
    // lambda only.
    auto same = [&](const char *when) {
        SCOPED_TRACE(when);
        long n = noxviewer_rowcount(viewer);
        ASSERT_EQ(jdataview_getnumrows(dv), n);
        for (long i = 0; i < n; i++)
            ASSERT_EQ(jdataview_id2row(dv, nullptr, i), noxviewer_getrow(viewer, i)) << i;
    };
    // Posted in runs below the waiting-line limit, each drained.
    for (int run = 0; run < 4; run++) {
        for (int i = 0; i < 5000; i++)
            post("line %d", run * 5000 + i);
        jnoxwindow_drain();
    }
    // At least, not exactly, because lines posted while booting may already be there.
    EXPECT_GE(noxviewer_rowcount(viewer), 20000);
    same("after 20,000 lines");
    // Deleting a selection, sorting by time and clearing keep them in step.
    noxviewer_select(viewer, 100, 50);
    t_atom rv;
    object_method_typed(console, S("clr"), 0, nullptr, &rv);
    same("after deleting 50");
    object_method_typed(console, S("sortbytime"), 0, nullptr, &rv);
    same("after sorting by time");
    post("one more");
    jnoxwindow_drain();
    same("after one more");
    // Clears every row, so both views must end empty.
    object_method_typed(console, S("noxclearall"), 0, nullptr, &rv);
    same("after clearing");
    EXPECT_EQ(jdataview_getnumrows(dv), 0);
}

} // namespace
