// The object explorer without a display: the window's patcher and boxes, the layout (tag rows,
// details pane), zoom and the view kinds, the target and placing the window near it, making
// objects, the commands' enablers, closing and showing again, the preferences; the tags, the
// filter, the query and category menus (through a scripted chooser), the item count, the details
// text and the links.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/files/translation.h"
#include "core/kernel/atom.h"
#include "core/kernel/object.h"
#include "core/kernel/sysmem.h"
#include "core/shell/jmenu.h"
#include "core/shell/preferences.h"
#include "jpatcherlib/browsers/explorer/tests/explorer_fixture.h"
#include "jpatcherlib/graphics/jpopupmenu_internal.h"

namespace explorer_test {

// Returns the enabler's raw answer, not just 0 or 1. Most checks use it as a truth value, but the
// "makeone" enabler returns the selected name's symbol pointer, which is why the result stays a
// long.
long enabled(t_explorer *x, const char *command) { return object_commandenabled(x, S(command)); }

// ---- the window ----

TEST_F(ExplorerTest, TheWindowPatcherIsBuiltFromTheSavedRectangleTitledAndGrey)
{
    // One case: the rectangle written into the saved settings before the window is built, and the
    // defrect the window patcher must end up with.
    struct Row {
        double saved[4];
        double want[4];
    };
    // In the second row the non-zero x and y (30, 40) are dropped along with the zero width, so
    // the whole rectangle falls back to 200, 200, 600, 400.
    const Row rows[] = {
        {{100., 100., 450., 450.}, {100., 100., 450., 450.}},
        {{30., 40., 0., 300.}, {200., 200., 600., 400.}}, // a width of 0: the default place
    };
    for (const Row &row : rows) {
        // The settings are written before explorer() and explorer_show() run, so the new window
        // reads these values and not those of an earlier row.
        std::memcpy(explorer_settings().rect, row.saved, sizeof row.saved);
        t_explorer *x = explorer();
        // The window patcher exists only after show; with 0 the explorer makes its own floating
        // window rather than being placed in a drawer.
        explorer_show(x, 0);
        ASSERT_NE(x->patcher, nullptr);
        t_rect r = {0., 0., 0., 0.};
        object_attr_get_rect(x->patcher, S("defrect"), &r);
        EXPECT_DOUBLE_EQ(r.x, row.want[0]);
        EXPECT_DOUBLE_EQ(r.y, row.want[1]);
        EXPECT_DOUBLE_EQ(r.width, row.want[2]);
        EXPECT_DOUBLE_EQ(r.height, row.want[3]);
        EXPECT_STREQ(object_attr_getsym(x->patcher, S("title"))->name, "Object Explorer");
        long ac = 0;
        t_atom *av = nullptr;
        // object_attr_getvalueof allocates the atom array, so it is released with sysmem_freeptr
        // below. The first atom is the red component, matched within 1e-6, and the fourth is
        // alpha.
        object_attr_getvalueof(x->patcher, S("bgcolor"), &ac, &av);
        ASSERT_GE(ac, 4);
        EXPECT_NEAR(atom_getfloat(av), 0.909804, 1e-6);
        EXPECT_DOUBLE_EQ(atom_getfloat(av + 3), 1.);
        sysmem_freeptr(av);
        EXPECT_EQ(object_attr_getlong(x->patcher, S("locked")), 1);
        EXPECT_NE(x->view, nullptr);
        // The view's owner points back at the explorer's object header. The drawer test reads this
        // same attribute to find the explorer from a drawer's view.
        EXPECT_EQ(object_attr_getobj(x->view, S("owner")), &x->ob);
        EXPECT_STREQ(object_classname(x->content)->name, "iconpalette");
    }
}

TEST_F(ExplorerTest, TheLayoutPlacesTheRowsAndWrapsTheTagsOfANarrowView)
{
    // This call is needed for the layout to be computed at all; without a database the query tag's
    // label is missing.
    database(); // the query tag reads its first kind's label
    // A 450 by 450 view is wide enough for every tag on one row.
    t_explorer *x = drawn(450., 450.);
    const t_rect show = rect(x->showlabel);
    EXPECT_DOUBLE_EQ(show.x, 5.);
    EXPECT_DOUBLE_EQ(show.y, 2.);
    // Wide enough: one row of tags, each 3 after the previous one.
    for (long i = 1; i < EXPLORER_TAGCOUNT; i++) {
        const t_rect a = rect(x->tagbuttons[i - 1]), b = rect(x->tagbuttons[i]);
        EXPECT_DOUBLE_EQ(b.y, 4.) << i;
        // Each left edge is the previous right edge plus 3, truncated. For example, a button at x
        // 5 and 40.5 wide puts the next one at trunc(48.5) = 48.
        EXPECT_DOUBLE_EQ(b.x, std::trunc(a.x + a.width + 3.)) << i;
    }
    // With one row of tags the rule sits at y 24 and the content starts at y 48.
    EXPECT_DOUBLE_EQ(rect(x->tagrule).y, 24.);
    EXPECT_DOUBLE_EQ(rect(x->content).y, 48.);
    const t_rect filter = rect(x->filterfield);
    EXPECT_DOUBLE_EQ(filter.x + filter.width, 450.) << "the filter field takes the rest of the row";

    // 400 wide: the last tags start a second row at x 50, 24 lower; the rest moves down 24.
    resize(x, 400., 450.);
    // -1 means no tag was found on the second row, which the assertion below rejects.
    long wrapped = -1;
    for (long i = 0; i < EXPLORER_TAGCOUNT; i++)
        if (rect(x->tagbuttons[i]).y == 28.) {
            wrapped = i;
            break;
        }
    // Index 0 can never be the wrapped one, so a result above 0 proves that some later tag moved
    // down while the first stayed on row one.
    ASSERT_GT(wrapped, 0) << "a 400-wide view wraps the tags";
    EXPECT_DOUBLE_EQ(rect(x->tagbuttons[wrapped]).x, 50.);
    // Everything below the tags moves down by one row height: the rule goes from 24 to 48, the
    // category label sits at 49 (one pixel under the rule) and the content goes from 48 to 72.
    EXPECT_DOUBLE_EQ(rect(x->tagrule).y, 48.);
    EXPECT_DOUBLE_EQ(rect(x->categorylabel).y, 49.);
    EXPECT_DOUBLE_EQ(rect(x->content).y, 72.);
}

TEST_F(ExplorerTest, TheDetailsPaneTakesNinetyPixelsWhileShown)
{
    t_explorer *x = drawn(450., 450.);
    t_rect c = rect(x->content);
    // The details pane is shown by default and takes the bottom 90 pixels: 450 − 90 = 360, where
    // the content ends and the pane begins.
    EXPECT_DOUBLE_EQ(c.y + c.height, 450. - 90.);
    EXPECT_DOUBLE_EQ(rect(x->details).y, 360.);
    EXPECT_EQ(object_attr_getlong(x->details, S("hidden")), 0);
    EXPECT_TRUE(enabled(x, "showdetails"));
    // "showdetails" toggles the pane. Called once while the pane is shown, it hides it and gives
    // its 90 pixels back to the content.
    object_method(x, S("showdetails"));
    c = rect(x->content);
    EXPECT_DOUBLE_EQ(c.y + c.height, 450.);
    EXPECT_EQ(object_attr_getlong(x->details, S("hidden")), 1);
    // The rule above the pane is hidden together with the pane.
    EXPECT_EQ(object_attr_getlong(x->detailsrule, S("hidden")), 1);
}

TEST_F(ExplorerTest, OnlyTheFloatingWindowsRectangleIsSaved)
{
    t_explorer *inside = drawn(300., 200.);
    // Freeing a drawer explorer's patcher must not write its 300 by 200 size into the saved
    // rectangle.
    object_free(inside->patcher);
    EXPECT_DOUBLE_EQ(explorer_settings().rect[2], 450.) << "a drawer's size is not the window's";
    t_explorer *x = explorer();
    explorer_show(x, 0);
    t_rect now = {0., 0., 0., 0.};
    patcherview_get_rect(x->view, &now);
    // The saved width and height are set to 1 first, so the checks below can only pass if closing
    // the window wrote the real size.
    explorer_settings().rect[2] = explorer_settings().rect[3] = 1.;
    object_free(x->patcher);
    EXPECT_DOUBLE_EQ(explorer_settings().rect[2], now.width) << "closing saves the window's rectangle";
    EXPECT_DOUBLE_EQ(explorer_settings().rect[3], now.height);
}

TEST_F(ExplorerTest, ZoomStopsAtItsLimitsAndIsOffInTheNameView)
{
    t_explorer *x = drawn();
    // The starting icon width is 56.
    EXPECT_EQ(x->iconwidth, 56);
    int steps = 0;
    // The cap of 200 keeps the loop finite if the enabler never turned off. Each step adds one
    // pixel: 56 + 44 = 100, the upper limit.
    while (enabled(x, "iconzoomin") && steps < 200) {
        object_method(x, S("iconzoomin"));
        steps++;
    }
    EXPECT_EQ(steps, 44);
    EXPECT_EQ(x->iconwidth, 100);
    // The zoomed width reaches the content box's xsize and the saved icon height as well.
    EXPECT_EQ(object_attr_getlong(x->content, S("xsize")), 100);
    EXPECT_EQ(explorer_settings().iconheight, 100);
    while (enabled(x, "iconzoomout") && steps < 400) {
        object_method(x, S("iconzoomout"));
        steps++;
    }
    // Zooming out stops at 25. The single zoom-in after it gives 26, the size that the icon view
    // keeps further down.
    EXPECT_EQ(x->iconwidth, 25);
    object_method(x, S("iconzoomin"));
    object_method(x, S("viewbyname"));
    // The name view swaps the content box for an obc, and the saved view kind becomes 2.
    EXPECT_STREQ(object_classname(x->content)->name, "obc");
    EXPECT_EQ(explorer_settings().viewkind, 2);
    EXPECT_FALSE(enabled(x, "iconzoomin"));
    EXPECT_FALSE(enabled(x, "iconzoomout"));
    object_method(x, S("viewbyicon"));
    EXPECT_STREQ(object_classname(x->content)->name, "iconpalette");
    EXPECT_EQ(object_attr_getlong(x->content, S("xsize")), 26) << "the icon view keeps the zoomed size";
}

TEST_F(ExplorerTest, ViewNamesIndicesAndClassesAndUpdatecommand)
{
    struct Row {
        const char *name;
        long index;
        const char *boxclass;
    };
    // "Name" and the empty name both map to index 0, and index 0 has no box class. Only Icon and
    // Category have a content class here.
    const Row rows[] = {{"Icon", 1, "iconpalette"}, {"Category", 2, "obc"}, {"Name", 0, nullptr}, {"", 0, nullptr}};
    for (const Row &row : rows) {
        EXPECT_EQ(explorer_viewnametoindex(S(row.name)), row.index) << row.name;
        t_noxclass *c = explorer_viewindextoclass(row.index);
        EXPECT_EQ(c ? std::string(class_nameget(c)->name) : std::string(), row.boxclass ? row.boxclass : "") << row.name;
    }
    // A null name is handled the same as an unknown one and gives 0.
    EXPECT_EQ(explorer_viewnametoindex(nullptr), 0);
    t_explorer *x = drawn();
    t_ptr_int handled = 0;
    // For a command it knows, updatecommand returns 1 and sets handled to 1.
    EXPECT_EQ(object_method(x, S("updatecommand"), S("iconzoomin"), &handled), reinterpret_cast<void *>(1));
    EXPECT_EQ(handled, 1);
    // For makeone it returns null while nothing is selected, because the enabler has nothing to
    // report.
    EXPECT_EQ(object_method(x, S("updatecommand"), S("makeone"), &handled), nullptr) << "nothing selected";
}

TEST_F(ExplorerTest, TheFloatingOnlyOptionsAreOffInADrawer)
{
    t_explorer *x = drawn();
    // These two options only make sense for a floating window, so their enablers are off in a
    // drawer.
    for (const char *c : {"explorer_option_hideaftercreate", "explorer_option_movebelowtarget"})
        EXPECT_FALSE(enabled(x, c)) << c;
    for (const char *c : {"explorer_option_createobjectbox", "explorer_option_listexamples", "viewbyicon"})
        EXPECT_TRUE(enabled(x, c)) << c;
    t_explorer *floating = explorer();
    for (const char *c : {"explorer_option_hideaftercreate", "explorer_option_movebelowtarget"})
        EXPECT_TRUE(enabled(floating, c)) << c;
    // The option command writes through to the global flag.
    object_method(floating, S("explorer_option_createobjectbox"));
    EXPECT_EQ(g_explorer_createobjectbox, 1);
}

TEST_F(ExplorerTest, ThePreferencesRoundTripAndTheRectangleReadsBackTruncated)
{
    t_atom r[4];
    // The rectangle mixes floats and a long, to show that the setter stores every value as a
    // float.
    atom_setfloat(r, 10.7);
    atom_setfloat(r + 1, -20.9);
    atom_setfloat(r + 2, 300.5);
    atom_setlong(r + 3, 280);
    ASSERT_EQ(preferences_setatoms("explorer_rect", 4, r), 0);
    EXPECT_DOUBLE_EQ(explorer_settings().rect[0], 10.7) << "stored as floats";
    long ac = 0;
    t_atom *av = nullptr;
    ASSERT_EQ(preferences_getatoms("explorer_rect", &ac, &av), 0);
    ASSERT_EQ(ac, 4);
    // On reading back, each value becomes a long truncated toward zero: 10.7 gives 10, −20.9 gives
    // −20, 300.5 gives 300.
    const long want[4] = {10, -20, 300, 280};
    for (int k = 0; k < 4; k++) {
        EXPECT_EQ(atom_gettype(av + k), atomtype_long);
        EXPECT_EQ(atom_getlong(av + k), want[k]);
    }
    sysmem_freeptr(av);
    struct Row {
        const char *name;
        long value, back;
    };
    // createobjectbox and listexamples are flags, so any non-zero value such as 5 or 3 reads back
    // as 1. The widths, heights and tab index read back unchanged.
    const Row rows[] = {{"explorer_iconwidth", 70, 70}, {"explorer_iconheight", 40, 40}, {"explorer_tab", 2, 2},
                        {"explorer_createobjectbox", 5, 1}, {"explorer_hideaftercreate", 0, 0},
                        {"explorer_movebelowtarget", 1, 1}, {"explorer_listexamples", 3, 1}};
    for (const Row &row : rows) {
        preferences_setlong(row.name, row.value);
        EXPECT_EQ(preferences_getlong(row.name), row.back) << row.name;
    }
    EXPECT_EQ(g_explorer_createobjectbox, 1);
    EXPECT_EQ(explorer_settings().iconwidth, 70);
    t_explorer *x = explorer();
    // explorer_tab 2, set just above, becomes a new explorer's view kind, and explorer_iconheight
    // becomes its icon height.
    EXPECT_EQ(x->viewkind, 2) << "a new explorer starts in the saved view";
    EXPECT_EQ(x->iconheight, 40);
}

// ---- the target and making objects ----

TEST_F(ExplorerTest, APointNearTheDisplaysBottomOpensAboveOrShrinks)
{
    t_rect display = {0., 0., 0., 0.};
    // The display is looked up for the point (10, 10). With no display taller than 500, the cases
    // below cannot be placed, so the test skips itself.
    jmonitor_getdisplayrect_forpoint(0, &display, 10., 10.);
    if (display.height < 500.)
        GTEST_SKIP() << "no display rectangle to place against";
    explorer_settings().movebelowtarget = 1;
    t_object *target = view();
    struct Row {
        double height;  // window height
        double above;   // point's distance above the display's bottom
        double wanty;   // the window's top, from the point
        double wanth;
    };
    const double bottom = display.y + display.height;
    // With a height of 300, the top lands 350 above the point, so the window ends 50 above it.
    // With a height of display − 40, the window fits neither above nor below: its top goes 40
    // below the point and it shrinks to 50 high, ending 10 above the display's bottom.
    const Row rows[] = {
        {300., 100., -350., 300.},                      // above the point
        {display.height - 40., 100., 40., 100. - 50.}, // fits nowhere: below, shrunk
    };
    for (const Row &row : rows) {
        explorer_settings().rect[0] = 100.;
        explorer_settings().rect[1] = 100.;
        explorer_settings().rect[2] = 400.;
        explorer_settings().rect[3] = row.height;
        t_explorer *x = explorer();
        double sx = 0., sy = 0.;
        patcherview_canvas_to_screen(target, 0., 0., &sx, &sy);
        // The point is given in the target's canvas coordinates. Subtracting the canvas origin's
        // screen position makes it land at screen (400, bottom − above).
        t_pt pt = {400. - sx, bottom - row.above - sy};
        object_method(x, S("settarget"), target, &pt);
        explorer_show(x, 0);
        explorer_moveneartarget(x);
        t_rect r = {0., 0., 0., 0.};
        patcherview_get_rect(x->view, &r);
        // The screen point is truncated before placement, so the expected top is worked out from
        // the truncated value.
        const double py = std::trunc(bottom - row.above);
        EXPECT_DOUBLE_EQ(r.y, py + row.wanty) << row.height;
        EXPECT_DOUBLE_EQ(r.height, row.wanth) << row.height;
    }
}

TEST_F(ExplorerTest, MakingSendsInsertincenterToTheActiveViewWithThePointOnlyForTheTarget)
{
    t_object *active = activetarget();
    t_explorer *x = drawn();
    object_attr_setsym(x->content, S("selectedname"), S("metro"));
    // The makeone enabler answers with the selected name's symbol, so the check compares it with
    // S("metro").
    EXPECT_EQ(enabled(x, "makeone"), reinterpret_cast<long>(S("metro")));
    t_pt pt = {30., 40.};
    object_method(x, S("settarget"), active, &pt);
    // This is the content's "makeone" action with the active view as the target. The point goes
    // with the message as "30 40".
    object_method(x, S("notify"), S("box"), S("action"), x->content, S("makeone"));
    t_object *other = view();
    object_method(x, S("settarget"), other, &pt);
    // The target is now another view. The object still goes to the active view, and without the
    // point, as the second recorded message shows.
    object_method(x, S("makeone"));
    EXPECT_EQ(sent(), (std::vector<std::string>{"insertincenter metro 1 30 40", "insertincenter metro 1"}));

    // A fake drag goes to the active view; without an active window, nothing goes anywhere.
    int drag = 0;
    object_method(x, S("notify"), S("box"), S("fakedrag"), x->content, &drag);
    EXPECT_EQ(sent().back(), "dragincenter drag");
    // With no active non-floating window there is no receiver: makeone and the fake drag send
    // nothing, and making is disabled.
    nox->activenonfloatingwindow = nullptr;
    sent().clear();
    object_method(x, S("makeone"));
    object_method(x, S("notify"), S("box"), S("fakedrag"), x->content, &drag);
    EXPECT_TRUE(sent().empty());
    EXPECT_FALSE(enabled(x, "makeone"));
}

TEST_F(ExplorerTest, ALockedActiveViewIsNoTargetAndNothingSelectedDisablesMaking)
{
    t_object *active = activetarget();
    t_explorer *x = drawn();
    EXPECT_FALSE(enabled(x, "makeone")) << "nothing selected";
    EXPECT_FALSE(enabled(x, "help"));
    object_attr_setsym(x->content, S("selectedname"), S("metro"));
    // help and reference need only a selected name, not a target.
    EXPECT_TRUE(enabled(x, "help"));
    EXPECT_TRUE(enabled(x, "reference"));
    // Locking the active view takes it away as a target, which turns makeone off even though a
    // name is selected.
    pvtest::pv(active)->locked = 1;
    EXPECT_FALSE(enabled(x, "makeone"));
    EXPECT_EQ(explorer_target(x), nullptr);
}

TEST_F(ExplorerTest, HideAfterCreateClosesTheFloatingWindowLaterButNeverADrawers)
{
    activetarget();
    t_explorer *inside = drawn();
    // In a drawer, neither a made object nor a created drag closes the window, even after the
    // low-priority queue has run.
    object_method(inside, S("notify"), S("box"), S("dragobjectcreated"), inside->content, nullptr);
    object_method(inside, S("makeone"));
    sched_dequeue();
    EXPECT_NE(inside->patcher, nullptr) << "a drawer's explorer stays";

    t_explorer *x = explorer();
    explorer_show(x, 0);
    ASSERT_NE(x->patcher, nullptr);
    object_method(x, S("notify"), S("box"), S("dragobjectcreated"), x->content, nullptr);
    // Closing is queued, not done at once. The patcher is still there until sched_dequeue runs the
    // queue.
    EXPECT_NE(x->patcher, nullptr) << "closed only at low priority";
    sched_dequeue();
    EXPECT_EQ(x->patcher, nullptr);
    EXPECT_EQ(x->view, nullptr);
}

TEST_F(ExplorerTest, ShowingAgainKeepsTheChoicesAndClearsTheFilter)
{
    t_explorer *x = explorer();
    explorer_show(x, 0);
    object_method(x, S("viewbyname"));
    // Plain click on tag 1, then a shift-click that adds tag 3.
    click(x, 1);
    click(x, 3, true);
    explorer_setsearchtext(x, S("met"));
    // A zoom-in from 56 makes 57, and the single showdetails hides the pane that is shown by
    // default. Both choices must survive the close.
    object_method(x, S("iconzoomin"));
    object_method(x, S("showdetails"));
    t_object *target = view();
    t_pt pt = {5., 5.};
    object_method(x, S("settarget"), target, &pt);
    // Closing drops the target and empties the search text, but the view kind, tags, zoom and
    // details setting stay on the explorer.
    object_free(x->patcher);
    EXPECT_EQ(x->patcher, nullptr);
    EXPECT_EQ(x->target, nullptr);
    EXPECT_EQ(x->searchtext, _sym_nothing);
    explorer_show(x, 0);
    ASSERT_NE(x->content, nullptr);
    EXPECT_STREQ(object_classname(x->content)->name, "obc");
    EXPECT_EQ(tags(x), (std::vector<int>{0, 1, 0, 1, 0, 0}));
    EXPECT_EQ(x->iconwidth, 57);
    EXPECT_EQ(x->detailsshown, 0);
    // The rebuilt tag buttons already show the kept states right after show, with no dequeue.
    EXPECT_EQ(object_attr_getlong(x->tagbuttons[3], S("state")), 1);
}

TEST_F(ExplorerTest, TheFloatingOpenerMakesOneExplorerForTwoCalls)
{
    t_object *v = view();
    t_object *first = explorer_openfloating(v, 10., 20.);
    ASSERT_NE(first, nullptr);
    // The second call returns the same explorer and only moves its target point to (30, 40).
    EXPECT_EQ(explorer_openfloating(v, 30., 40.), first);
    auto *x = reinterpret_cast<t_explorer *>(first);
    EXPECT_EQ(x->target, v);
    EXPECT_DOUBLE_EQ(x->targetx, 30.);
    EXPECT_NE(x->patcher, nullptr);
    // The symbol's thing is cleared and the explorer is added to made, so TearDown frees it.
    S("##explorer##")->thing = nullptr;
    made.push_back(x);
}

// ---- tags and the filter ----

TEST_F(ExplorerTest, TagClicksTurnTagsOnPlainlyOrWithShiftAndAllClearsTheOthers)
{
    t_explorer *x = drawn();
    // A new explorer starts with only All (tag 0) on.
    EXPECT_EQ(tags(x), (std::vector<int>{1, 0, 0, 0, 0, 0}));
    click(x, 1);
    EXPECT_EQ(tags(x), (std::vector<int>{0, 1, 0, 0, 0, 0}));
    click(x, 1);
    EXPECT_EQ(tags(x), (std::vector<int>{0, 1, 0, 0, 0, 0})) << "a click never turns a tag off";
    click(x, 3, true);
    EXPECT_EQ(tags(x), (std::vector<int>{0, 1, 0, 1, 0, 0}));
    // Shift adds to the set, and the tags combine as "or": a class shows when it matches any tag
    // that is on.
    EXPECT_EQ(itemsshown(x), 3) << "UI objects or audio: button, osc~, vog.mix";
    sched_dequeue();
    // The tag states change at once, but the buttons' drawn states are only set when the
    // low-priority queue runs.
    EXPECT_EQ(object_attr_getlong(x->tagbuttons[3], S("state")), 1) << "the buttons follow later";
    // Even with shift, clicking All clears every other tag.
    click(x, 0, true);
    EXPECT_EQ(tags(x), (std::vector<int>{1, 0, 0, 0, 0, 0}));
    // The category button is a text button but no tag.
    object_method(x, S("notify"), S("box"), S("mouseup"), x->categorybutton, nullptr);
    EXPECT_EQ(tags(x), (std::vector<int>{1, 0, 0, 0, 0, 0}));
}

TEST_F(ExplorerTest, AnExplorerFreedBeforeItsDeferredWorkRunsIsNotTouched)
{
    // A tag click and a made object each queue work for later; the explorer goes first.
    const std::function<void(t_explorer *)> queue[] = {
        [this](t_explorer *x) { click(x, 1); },
        [](t_explorer *x) {
            object_method(x, S("notify"), S("box"), S("dragobjectcreated"), x->content, nullptr);
        },
    };
    // With the small-heap bypass on, every block is freed back to the system allocator, so a use
    // after free shows up.
    sysmem_smallheap_bypass(1); // every block from the system allocator: a memory checker sees each free
    for (const auto &q : queue) {
        t_explorer *x = explorer();
        explorer_show(x, 0);
        ASSERT_NE(x->content, nullptr);
        q(x);
        // explorer() recorded x for TearDown. It is taken off that list because the test frees it
        // here.
        made.pop_back();
        object_free(x);
        sched_dequeue(); // a memory checker sees any touch of the freed explorer
    }
    sysmem_smallheap_bypass(0);
}

TEST_F(ExplorerTest, TheFilterMethodAppliesTagsThenTheSearchText)
{
    t_explorer *x = explorer();
    struct Row {
        std::vector<int> tags;
        const char *search;
        const char *name;
        const char *digest;
        long flags;
        long want;
    };
    const Row rows[] = {
        {{2}, "", "metro", "x", 0, 1},                  // flags 0 list under Nox
        {{2}, "", "osc~", "x", 8, 0},                   // audio does not
        {{2}, "", "qvr.grab", "x", 16, 0},
        {{1}, "", "button", "x", 1, 1},
        {{3}, "", "osc~", "x", 8, 1},
        {{4}, "", "qvr.grab", "x", 16, 1},
        {{4}, "", "metro", "x", 0, 0},
        {{0}, "met", "metro", "x", 0, 1},               // the name matches
        {{0}, "met", "gate", "Pass input when METered", 0, 1}, // the digest, in any case
        {{0}, "met", "line", "Ramp", 0, 0},
        {{0}, "met", "line", nullptr, 0, 0},
        {{0}, "m", "makenote", "x", 0, 1},              // one character: a name's start
        {{0}, "m", "Mtof", "x", 0, 1},
        {{0}, "m", "vog.mix", "x", 0, 1},               // or right after the first '.'
        {{0}, "m", "gate", "mmm", 0, 0},                // never a digest
        {{0, 5}, "", "/tmp/a.noxpat", nullptr, 2, 1},   // All accepts query rows first
        {{5}, "", "metro", "x", 0, 0},                  // Patchers takes query rows only
    };
    for (const Row &row : rows) {
        // The tag states are cleared before each row, so only the row's own tags are on when it is
        // filtered.
        explorer_cleartagstate(x);
        for (int t : row.tags)
            x->tagstates[t] = 1;
        explorer_setsearchtext(x, S(row.search));
        // The last argument is null. The result is 1 when the name passes the tags and then the
        // search text, and 0 otherwise.
        EXPECT_EQ(explorer_filtermethod(x, S(row.name), row.digest ? S(row.digest) : nullptr, row.flags, nullptr),
                  row.want)
            << row.name << " / " << row.search;
    }
}

TEST_F(ExplorerTest, TheItemCountFollowsTheFilter)
{
    t_explorer *x = drawn();
    struct Row {
        const char *search;
        const char *want;
    };
    const Row rows[] = {{"", "12 Items"}, {"metro", "1 Item"}, {"zzz", "0 Items"}};
    for (const Row &row : rows) {
        // This is the notification the filter field sends with its text, which refilters and
        // recounts. A single match is written in the singular, "1 Item".
        object_method(x, S("notify"), S("box"), S("searchtext"), x->filterfield, S(row.search));
        EXPECT_EQ(countlabel(x), row.want) << row.search;
    }
    object_method(x, S("viewbyname"));
    // The search text "zzz" is kept when the content changes, so the name view also shows nothing.
    EXPECT_EQ(countlabel(x), "0 Items") << "the name view is refiltered with the same text";
}

// ---- menus ----

std::vector<std::pair<std::string, bool>> g_menu; // the items of the last menu: text, checked
// The item id that the scripted chooser returns as the user's choice.
int g_choose = 0;
int g_defitem = -1;
// Used in place of a real popup. It records the text and check mark of each item that is not a
// separator, plus the default item id, and returns g_choose without showing anything.
int scripted(t_jpopupmenu *menu, juce::Rectangle<int>, int defitemid)
{
    g_menu.clear();
    g_defitem = defitemid;
    for (juce::PopupMenu::MenuItemIterator it(*jpopupmenu_getjucemenu(menu)); it.next();) {
        const auto &item = it.getItem();
        if (!item.isSeparator)
            g_menu.emplace_back(item.text.toStdString(), item.isTicked);
    }
    return g_choose;
}

class ExplorerMenuTest : public ExplorerTest {
protected:
    void SetUp() override
    {
        ExplorerTest::SetUp();
        g_menu.clear();
        g_choose = 0;
        // The previous chooser is saved here and put back in TearDown before the base fixture's
        // teardown.
        old = jpopupmenu_setchooser(scripted);
    }
    void TearDown() override
    {
        jpopupmenu_setchooser(old);
        ExplorerTest::TearDown();
    }
    t_jpopupmenu_chooser old = nullptr;
};

TEST_F(ExplorerMenuTest, AHeldPressOpensTheQueryMenuAndAChoiceRelabelsTheTag)
{
    database();
    // One patcher tagged as a bpatcher.
    db_query(db, nullptr, "INSERT INTO roles (rolename, show_suffix) VALUES ('patcher', 0)");
    db_query(db, nullptr, "INSERT INTO files (filename, validity) VALUES ('knob.noxpat', 0)");
    db_query(db, nullptr, "INSERT INTO objects (file_id_ext, name, role_id_ext, typed_usage_count, flags) VALUES "
                          "(1, 'knob.noxpat', 1, 0, 0)");
    db_query(db, nullptr, "INSERT INTO metadata (object_id_ext, class, data) VALUES (1, 'tag', 'bpatcher')");
    t_explorer *x = drawn();
    ASSERT_NE(x->query, nullptr) << "the database gives the kinds";
    t_object *button = x->tagbuttons[EXPLORER_QUERYTAG];
    // A short click: the press is followed by a release before the menu would open.
    object_method(x, S("notify"), S("box"), S("mousedown"), button, nullptr);
    object_method(x, S("notify"), S("box"), S("mouseup"), button, nullptr);
    // After a release the menu does not open, and a short press just turns on the query tag alone.
    explorer_querymenu(x);
    EXPECT_TRUE(g_menu.empty()) << "a short click only toggles";
    EXPECT_EQ(tags(x), (std::vector<int>{0, 0, 0, 0, 0, 1}));

    // Held for 400 ms: the menu, checked at the current query.
    long bpatchers = -1;
    // This searches the query kinds for the one labelled Bpatchers.
    t_linklist *kinds = explorer_querylist();
    for (long i = 0; i < linklist_getsize(kinds); i++) {
        t_symbol *label = nullptr;
        object_method(static_cast<t_object *>(linklist_getindex(kinds, i)), S("getlabel"), &label);
        if (label && std::string(label->name) == "Bpatchers")
            bpatchers = i;
    }
    ASSERT_GE(bpatchers, 0);
    // This first clears back to All, so the query tag's check mark reflects the query as it was
    // before.
    click(x, 0);
    // Menu item ids start at 1, so the kind at index i is chosen with id i + 1.
    g_choose = static_cast<int>(bpatchers + 1);
    object_method(x, S("notify"), S("box"), S("mousedown"), button, nullptr);
    explorer_querymenu(x);
    ASSERT_EQ(static_cast<long>(g_menu.size()), linklist_getsize(kinds));
    EXPECT_TRUE(g_menu[0].second) << "checked at the current query";
    // The default id is 1 because the current query is the first kind.
    EXPECT_EQ(g_defitem, 1);
    // Both labels take the chosen kind's name plus the menu marker suffix.
    EXPECT_EQ(object_attr_getsym(button, S("text"))->name, std::string("Bpatchers \xE2\x96\xBC"));
    EXPECT_EQ(object_attr_getsym(button, S("texton"))->name, std::string("Bpatchers \xE2\x96\xBC"));
    // The button is resized to fit its new label.
    EXPECT_DOUBLE_EQ(rect(button).width, explorer_tagwidth(x, EXPLORER_QUERYTAG));
    EXPECT_EQ(tags(x), (std::vector<int>{0, 0, 0, 0, 0, 1}));
    // The one item counted is the knob patcher inserted above.
    EXPECT_EQ(countlabel(x), "1 Item") << "refiltered with the chosen query's rows";
}

TEST_F(ExplorerMenuTest, TheCategoryMenuOpensEveryCategoryOrOne)
{
    t_explorer *x = drawn();
    auto *palette = reinterpret_cast<t_iconpalette *>(x->content);
    struct Row {
        int choose;
        bool all;
    };
    // Choosing id 1 ("Show All") opens every section. Choosing id 3 opens only the second
    // category, since id 2 is the first category.
    for (const Row &row : {Row{1, true}, Row{3, false}}) {
        g_choose = row.choose;
        // The palette starts with only "Basic" open, so each choice visibly changes which sections
        // are open.
        palette->view->discloseOnlySection("Basic");
        object_method(x, S("notify"), S("box"), S("mousedown"), x->categorybutton, nullptr);
        ASSERT_GE(g_menu.size(), 3u);
        EXPECT_EQ(g_menu[0].first, "Show All");
        long categories = 0;
        t_symbol **names = nullptr;
        object_method(x->content, S("getcategories"), &categories, &names);
        // One menu item per category, plus "Show All".
        ASSERT_EQ(static_cast<long>(g_menu.size()), categories + 1);
        int open = 0;
        for (int i = 0; i < palette->view->rootItem()->getNumSubItems(); i++)
            open += header(palette, i)->isOpen();
        if (row.all) {
            EXPECT_EQ(open, categories);
        } else {
            EXPECT_EQ(open, 1);
            EXPECT_EQ(g_menu[2].first, names[1]->name) << "the third item is the second category";
        }
        // The category names array belongs to the caller and is freed here.
        sysmem_freeptr(names);
    }
}

// ---- the details text and links ----

t_dictionary *g_classinfo = nullptr;
// The lookup answers only for "metro". Every other name gets no class information.
t_dictionary *classinfo(t_symbol *name) { return std::string(name->name) == "metro" ? g_classinfo : nullptr; }

TEST_F(ExplorerTest, TheDetailsTexts)
{
    t_explorer *x = drawn();
    EXPECT_EQ(details(x), "<b>object explorer</b>") << "no clue entry: the default text";

    // The '<' in the file name puts an escaped character into a real file on disk.
    const std::string file = root + "/app/my<patch>.noxpat";
    std::ofstream(file) << "{}";
    fileformat_add(S(".noxpat"), S("JSON"), 0, S("Patcher File"), nullptr);
    struct Row {
        const char *name;
        const char *role;
        std::string want;
    };
    // A '<' in a name is written as the numeric entity &#0060;. A patcher that cannot be found
    // shows only its name, and an empty name falls back to the default text.
    const Row rows[] = {
        {"newobj", "object", "<b>newobj</b><br /><br />Make an object"},
        {"a<b", "object", "<b>a&#0060;b</b><br /><br />"},
        {"missing.noxpat", "patcher", "<b>missing.noxpat</b><br /><br />"},
        {"", "patcher", "<b>object explorer</b>"},
    };
    for (const Row &row : rows) {
        explorer_setdetails(x, S(row.name), S(row.role));
        EXPECT_EQ(details(x), row.want) << row.name;
    }

    // Class information, when a lookup answers: the escaped name and the digest in the icon view.
    g_classinfo = dictionary_new();
    dictionary_appendsym(g_classinfo, S("digest"), S("Output a bang"));
    dictionary_appendsym(g_classinfo, S("description"), S("Sends bangs."));
    // With this lookup installed, "metro" gets its digest after the name and its description after
    // the break.
    explorer_setclassinfo_internal(classinfo);
    explorer_setdetails(x, S("metro"), S("object"));
    EXPECT_EQ(details(x), "<b>metro</b>: Output a bang<br /><br /> Sends bangs.");
    // The default lookup is put back, and the dictionary is freed by the test that created it.
    explorer_setclassinfo_internal(nullptr);
    object_free(g_classinfo);
    g_classinfo = nullptr;
}

TEST_F(ExplorerTest, AFoundPatcherFileShowsItsKindAndEscapedLocation)
{
    t_explorer *x = drawn();
    mkdir((root + "/app/p<q").c_str(), 0755);
    std::ofstream(root + "/app/p<q/song.noxpat") << "{}";
    char name[MAX_FILENAME_CHARS] = "";
    short folder = 0;
    ASSERT_EQ(path_frompathname((root + "/app/p<q").c_str(), &folder, name), 0);
    // The folder is added to the search path so the patcher file is found by name alone.
    path_addpath(folder, 0, 0);
    explorer_setdetails(x, S("song.noxpat"), S("patcher"));
    const std::string got = details(x);
    // The path is removed before any assertion, so a failed check does not leave the folder on the
    // search path.
    path_removepath(folder);
    // The kind text comes from the registered file format's description. If none is registered, it
    // is empty.
    const char *desc = fileformat_suffixtodesc(".noxpat");
    const std::string head = "<b>song.noxpat</b><br /><br />Kind:" + std::string(desc ? desc : "") + "<br />Location:";
    EXPECT_EQ(got.substr(0, head.size()), head);
    const std::string tail = root + "/app/p&#0060;q/song.noxpat";
    ASSERT_GE(got.size(), tail.size());
    // The location ends with the file's full path, with the folder's '<' escaped.
    EXPECT_EQ(got.substr(got.size() - tail.size()), tail) << "the full path, escaped";
}

TEST_F(ExplorerTest, SelectingInTheContentShowsItsDetails)
{
    t_explorer *x = drawn();
    // Setting selectedname on the content is enough to fill the details pane.
    object_attr_setsym(x->content, S("selectedname"), S("newobj"));
    EXPECT_EQ(details(x), "<b>newobj</b><br /><br />Make an object");
    // The details markup reports its links to the explorer, which answers them through linkaction.
    EXPECT_EQ(reinterpret_cast<t_markup *>(x->details)->listener, &x->ob) << "links come back to the explorer";
}

std::vector<std::string> g_docs;
// Records each showdoc message as text, so a test can compare what reached the sidebar.
void *record_showdoc(t_object *, long ac, t_atom *av)
{
    g_docs.push_back(atoms_text(S("showdoc"), ac, av));
    return nullptr;
}

TEST_F(ExplorerTest, ALinkReachesTheSidebarsShowdoc)
{
    t_explorer *x = drawn();
    static t_noxclass *c = nullptr;
    // A recording refbarwindow class is registered only when none exists. If one already exists, c
    // stays null and the message check below is skipped. Because c is static, a repeated run in
    // the same process does not register the class twice.
    if (!class_findbyname(_sym_nobox, S("refbarwindow"))) {
        c = class_new("refbarwindow", nullptr, nullptr, sizeof(t_object), nullptr, 0);
        class_addmethod(c, M(record_showdoc), "showdoc", atomtype_private, 0);
        class_register(_sym_nobox, c);
    }
    t_atom a[5];
    long ac = 0;
    t_atom *av = a;
    // The parse fills the five atoms of the local array.
    ASSERT_EQ(atom_setparse(&ac, &av, "link type vignette name foo"), 0);
    g_docs.clear();
    // A "link" action is passed on to the sidebar as showdoc, with the atoms that follow "link".
    object_method(x, S("linkaction"), ac, av);
    if (c) {
        EXPECT_EQ(g_docs, (std::vector<std::string>{"showdoc type vignette name foo"}));
    }
    // Other actions open nothing and never crash.
    object_method(x, S("linkaction"), 0L, nullptr);
    atom_setparse(&ac, &av, "object metro");
    object_method(x, S("linkaction"), ac, av);
}

} // namespace explorer_test
