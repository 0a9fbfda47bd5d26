// Native menus, the menu bar model's data and the legacy menu calls.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/kernel/symbol.h"
#include "core/shell/jcommand.h"
#include "core/shell/jm.h"
#include "core/shell/sysmenu.h"
#include "tests/support/test_kernel.h"

namespace
{

// Reads one item through the legacy getter into a buffer of the largest legacy text size; for a
// position out of range the test expects an empty string (see the loop below).
std::string text(t_jm *menu, long position)
{
    char buf[SYSMENU_TEXTMAX];
    sysmenu_gettext(menu, position, buf);
    return buf;
}

// Positions are 1-based, so this walks 1 to jm_itemcount and gives an empty vector for a menu with
// no items.
std::vector<std::string> texts(t_jm *menu)
{
    std::vector<std::string> out;
    for (long i = 1; i <= jm_itemcount(menu); i++)
        out.push_back(text(menu, i));
    return out;
}

class NativeMenuTest : public ::testing::Test
{
  protected:
    // Booting first and then dropping any model means the first jm_new in each test builds a fresh
    // bar, which the check right after the first jm_new relies on.
    void SetUp() override
    {
        nox_test_boot();
        jm_shutdown(); // each test starts without a model
    }
    // Clearing the hooks keeps later tests from calling this file's recording functions.
    void TearDown() override
    {
        jm_settoolkithooks(nullptr);
        jm_shutdown();
    }
};

TEST_F(NativeMenuTest, ItemsByPosition)
{
    t_jm *m = jm_new(0, "Edit");
    ASSERT_NE(jm_bar_current(), nullptr); // the first native menu makes the model
    jm_appenditem(m, "b");
    jm_appendseparator(m);
    // The menu holds "b" and a separator, so position 0 puts "a" before both; an item is placed
    // after the position it names.
    jm_insertitem(m, "a", 0); // becomes the first item
    jm_insertitem(m, "c", 3); // after the last
    // With four items the valid insert positions are 0 to 4, so 9 is dropped and the count stays
    // 4.
    jm_insertitem(m, "x", 9); // out of range: nothing
    // Through the legacy getter a separator reads as an empty string, not the "-" of item_text.
    EXPECT_EQ(texts(m), (std::vector<std::string>{"a", "b", "", "c"}));
    EXPECT_EQ(jm_getitem(m, 3)->m_separator, 1);
    // New items start enabled.
    EXPECT_EQ(jm_getitem(m, 1)->m_enabled, 1);

    jm_checkitem(m, 2, 1);
    long checked = 0;
    EXPECT_EQ(jm_getcheck(m, 2, &checked), 1);
    EXPECT_EQ(checked, 1);
    // A zero state disables the item, and the check below reads it back through m_enabled.
    jm_setitem(m, 2, 0);
    EXPECT_EQ(jm_getitem(m, 2)->m_enabled, 0);
    jm_setcmdid(m, 2, 4400);
    EXPECT_EQ(jm_getid(jm_getitem(m, 2)), 4400);
    // The command id belongs to the item; the menu itself still reports 0.
    EXPECT_EQ(jm_getid(m), 0);

    // Out-of-range item calls do nothing; getters report nothing.
    for (long bad : {0L, -1L, 5L}) {
        jm_settext(m, bad, "zz");
        jm_checkitem(m, bad, 1);
        jm_setitem(m, bad, 0);
        jm_setcmdid(m, bad, 1);
        jm_deleteitem(m, bad);
        // Preset to 7 so the check can show that a failed lookup leaves the output untouched.
        checked = 7;
        EXPECT_EQ(jm_getcheck(m, bad, &checked), 0);
        EXPECT_EQ(checked, 7);
        EXPECT_EQ(text(m, bad), "");
    }
    EXPECT_EQ(texts(m), (std::vector<std::string>{"a", "b", "", "c"}));

    // An 8-byte buffer holds "Edit" with room to spare; the same size truncates the long item text
    // below.
    char title[8];
    jm_gettitle(m, title, sizeof title);
    EXPECT_STREQ(title, "Edit");
    jm_settext(m, 4, "a text longer than the buffer");
    char small[8];
    jm_gettext(m, 4, small, sizeof small);
    // The copy keeps size minus one characters plus the terminator: 8 bytes give the 7 characters
    // "a text ".
    EXPECT_STREQ(small, "a text ");

    int record = 0;
    // The stored reference comes back as the same pointer.
    jm_setreference(m, &record);
    EXPECT_EQ(jm_getreference(m), &record);
    jm_deleteitem(m, 1);
    EXPECT_EQ(jm_itemcount(m), 3);
    jm_deleteallitems(m);
    EXPECT_EQ(jm_itemcount(m), 0);
    jm_delete(m);
}

TEST_F(NativeMenuTest, BarMenusTheApplicationMenuAndCommandIds)
{
    t_jm *apple = jm_new(0, "<apple>");
    jm_appenditem(apple, "About");
    jm_setcmdid(apple, 1, 4400);
    t_jm *sub = jm_new(0, "Recent");
    jm_appenditem(sub, "one");
    jm_setcmdid(sub, 1, 4401);
    jm_appenditem(sub, "two");
    jm_setcmdid(sub, 2, 4402);
    t_jm *file = jm_new(0, "File");
    jm_appenditem(file, "Open");
    jm_setcmdid(file, 1, 4403);
    jm_appenditem(file, "Open Recent");
    // Item 2 has no id of its own, so the bar collects 4401 and 4402 through the submenu instead.
    jm_assignsubmenu(file, 2, sub); // an item without an id brings its submenu's ids
    jm_appenditem(file, "Again");
    jm_setcmdid(file, 3, 4403);

    jm_insertmenu(apple, 0);
    jm_insertmenu(file, 0);
    // A negative position keeps the menu out of the bar, yet its ids still arrive through "Open
    // Recent".
    jm_insertmenu(sub, -1); // left out of the bar
    t_jm_bar *bar = jm_bar_current();
    EXPECT_EQ(jm_bar_getappmenu(bar), apple);
    // The application menu is held apart from the bar's list, so only "File" is counted here.
    ASSERT_EQ(jm_bar_menucount(bar), 1);
    EXPECT_EQ(jm_bar_getmenu(bar, 0), file);
    std::vector<t_atom_long> ids;
    for (long i = 0; i < jm_bar_commandcount(bar); i++)
        ids.push_back(jm_bar_getcommandid(bar, i));
    // Ids follow the walk order: the application menu's 4400, then File's items with the submenu
    // in place; the second 4403 from "Again" is counted once.
    EXPECT_EQ(ids, (std::vector<t_atom_long>{4400, 4403, 4401, 4402}));

    // At most 100 menus.
    for (int i = 0; i < JM_MAXMENUS + 5; i++)
        jm_insertmenu(file, 0);
    // One menu plus 105 more insertions of the same menu stops at the cap.
    EXPECT_EQ(jm_bar_menucount(bar), JM_MAXMENUS);

    // A submenu that leads back to its own menu is walked once.
    jm_assignsubmenu(sub, 2, file);
    // With item 2's id cleared, that item contributes only its submenu, which leads back to
    // "File".
    jm_setcmdid(sub, 2, 0);
    t_jm *loop = jm_new(0, "Loop");
    jm_appenditem(loop, "x");
    jm_assignsubmenu(loop, 1, file);
    // Dropping the model lets the next insertion build a bar whose only menu is "loop": walking
    // loop, file and sub finds 4403 and 4401, while the cycle back to file and the repeated 4403
    // add nothing.
    jm_shutdown();
    jm_insertmenu(loop, 0);
    EXPECT_EQ(jm_bar_commandcount(jm_bar_current()), 2); // 4403 and 4401

    // A deleted menu leaves the bar.
    jm_delete(loop);
    EXPECT_EQ(jm_bar_menucount(jm_bar_current()), 0);
    jm_insertmenu(apple, 0);
    // Deleting the application menu empties that slot instead of leaving a dangling pointer.
    jm_delete(apple);
    EXPECT_EQ(jm_bar_getappmenu(jm_bar_current()), nullptr);
    jm_delete(sub);
    jm_delete(file);
}

TEST_F(NativeMenuTest, KeyPressesOfIds)
{
    // Any native menu creates the model that the shortcut calls below are read through.
    jm_new(0, "m");
    t_jm_bar *bar = jm_bar_current();
    jm_setshortcut(nullptr, 5000, JSHORTCUT_CHAR, 'Q', JSHORTCUT_SHIFT, 0);
    // 5000 already has a key press, so this second definition is ignored.
    jm_setshortcut(nullptr, 5000, JSHORTCUT_CHAR, 'z', 0, 0); // the first definition wins
    jm_setshortcut(nullptr, 5001, JSHORTCUT_FUNCTION, 16, JSHORTCUT_CONTROL, 3);
    jm_setshortcut(nullptr, 5002, JSHORTCUT_CHAR, JSHORTCUT_DELKEY, JSHORTCUT_ALT, 0);
    jm_setshortcut(nullptr, 5003, JSHORTCUT_CHAR, 0xC9, 0, 0); // É
    t_jm_keypress kp;
    ASSERT_EQ(jm_bar_getkeypress(bar, 5000, &kp), 1);
    // A character shortcut is lowercased and gets the command modifier added to the shift it was
    // given.
    EXPECT_EQ(kp.keycode, 'q');
    EXPECT_EQ(kp.modifiers, JM_KEYMOD_SHIFT | JM_KEYMOD_COMMAND);
    ASSERT_EQ(jm_bar_getkeypress(bar, 5001, &kp), 1);
    EXPECT_EQ(kp.keycode, JM_KEY_F1 + 2);
    EXPECT_EQ(kp.modifiers, JM_KEYMOD_CONTROL); // function keys never get the command modifier
    ASSERT_EQ(jm_bar_getkeypress(bar, 5002, &kp), 1);
    EXPECT_EQ(kp.keycode, 9); // "del" is the tab code with the command modifier
    EXPECT_EQ(kp.modifiers, JM_KEYMOD_ALT | JM_KEYMOD_COMMAND);
    ASSERT_EQ(jm_bar_getkeypress(bar, 5003, &kp), 1);
    EXPECT_EQ(kp.keycode, 0xE9);
    // An id with no definition reports 0 and leaves no key press.
    EXPECT_EQ(jm_bar_getkeypress(bar, 5009, &kp), 0);

    // The legacy call defines kinds 1 and 2 only.
    sysmenu_setshortcut(nullptr, 5010, 1, 0, 'a', 0, 0, 0);
    sysmenu_setshortcut(nullptr, 5011, 1, 3, 'a', 0, 0, 0);
    // Kinds 0 and 3 leave nothing behind, while kind 1 below is taken.
    EXPECT_EQ(jm_bar_getkeypress(bar, 5010, &kp), 0);
    EXPECT_EQ(jm_bar_getkeypress(bar, 5011, &kp), 0);
    sysmenu_setshortcut(nullptr, 5012, 1, 1, 'a', 0, 0, 0);
    EXPECT_EQ(jm_bar_getkeypress(bar, 5012, &kp), 1);
    // The "del" record through the menus (key 9, glyph 23) is the Delete key; key 9 alone stays Tab.
    sysmenu_setshortcut(nullptr, 5013, 1, JSHORTCUT_CHAR, JSHORTCUT_DELKEY, 0, 0, JSHORTCUT_DELGLYPH);
    ASSERT_EQ(jm_bar_getkeypress(bar, 5013, &kp), 1);
    EXPECT_EQ(kp.keycode, JM_KEY_DELETE);
    EXPECT_EQ(kp.modifiers, JM_KEYMOD_COMMAND);
    sysmenu_setshortcut(nullptr, 5014, 1, JSHORTCUT_CHAR, JSHORTCUT_DELKEY, 0, 0, 0);
    ASSERT_EQ(jm_bar_getkeypress(bar, 5014, &kp), 1);
    EXPECT_EQ(kp.keycode, JSHORTCUT_DELKEY);
}

// Each toolkit call is recorded in order so the whole sequence can be compared at once.
std::vector<std::string> g_toolkit;
void setmainmenu(t_jm_bar *bar)
{
    g_toolkit.push_back(bar ? "show" : "clear");
}
long popup(t_jm *, void *, long first, long second, long want_id)
{
    g_toolkit.push_back("popup " + std::to_string(first) + " " + std::to_string(second) + " " +
                        std::to_string(want_id));
    // Returning 4444 for id requests and 2 for position requests shows which popup call asked for
    // what.
    return want_id ? 4444 : 2;
}

TEST_F(NativeMenuTest, BarInstallationAndPopupsGoThroughTheToolkit)
{
    g_toolkit.clear();
    t_jm_toolkithooks hooks = {setmainmenu, popup};
    jm_settoolkithooks(&hooks);
    t_jm *m = sysmenu_new(0, "m");
    t_jm_bar *bar = sysmenu_getbar();
    ASSERT_NE(bar, nullptr);
    // Setting the bar that is already current still reaches the toolkit and records "show".
    sysmenu_setbar(sysmenu_getbar());
    EXPECT_EQ(jm_getbar(), bar);
    sysmenu_clearbar();
    sysmenu_setbar(bar);
    // Both popups show the menu at the same place, whatever their argument order.
    EXPECT_EQ(sysmenu_cmdid_popup(m, 10, 20, 0), 4444);
    // The position popup gets its coordinates as (20, 10) yet reaches the hook as 10 20, the same
    // order as the id popup.
    EXPECT_EQ(sysmenu_popup(m, 20, 10, 0), 2);
    sysmenu_destroybar(bar);
    // Destroying the bar clears the current model and records the final "clear".
    EXPECT_EQ(jm_bar_current(), nullptr);
    EXPECT_EQ(g_toolkit,
              (std::vector<std::string>{"show", "clear", "show", "popup 10 20 1", "popup 10 20 0", "clear"}));
    jm_settoolkithooks(nullptr);
    // Without hooks no toolkit call is made and 0 means nothing was chosen.
    EXPECT_EQ(sysmenu_popup(m, 1, 2, 0), 0); // no toolkit: nothing chosen
    sysmenu_dispose(m);
}

// ---- legacy calls -------------------------------------------------------------------------------

TEST_F(NativeMenuTest, LegacyItemTextRules)
{
    t_jm *m = sysmenu_new(0, "m");
    // Under the legacy rule a text starting with '-' gets a leading space and an empty text
    // becomes a single space; slash texts and a lone "-" pass through as given.
    const char *appended[] = {"-foo", "-", "", "word/x", "1ab/x", "plain", "/x", "a/"};
    for (const char *t : appended)
        sysmenu_appenditem(m, t);
    EXPECT_EQ(texts(m),
              (std::vector<std::string>{" -foo", "-", " ", "word/x", "1ab/x", "plain", "/x", "a/"}));
    EXPECT_EQ(jm_getitem(m, 2)->m_separator, 0); // "-" stays a text item

    // The text rule leaves the caller's text alone, even one with no room to spare.
    char exact[5] = {'-', 'a', 'b', 'c', 0};
    // The buffer has exactly the bytes "-abc" needs, so the spaced text can only go to the item,
    // not back into the caller's array.
    sysmenu_processitemtext(m, 1, exact);
    EXPECT_STREQ(exact, "-abc");
    EXPECT_EQ(text(m, 1), " -abc");

    // Insertion applies the same rule as appending.
    sysmenu_insertitem(m, 0, "-first");
    EXPECT_EQ(text(m, 1), " -first");
    sysmenu_insertitem(m, 99, "nowhere");
    // Position 99 is beyond the 9 items, so the count stays 9.
    EXPECT_EQ(sysmenu_itemcount(m), 9);
    // The raw calls skip the leading-space rule.
    sysmenu_appendrawitem(m, "-raw");
    EXPECT_EQ(text(m, 10), "-raw");
    sysmenu_setrawtext(m, 10, "-set");
    EXPECT_EQ(text(m, 10), "-set");
    sysmenu_dispose(m);
}

TEST_F(NativeMenuTest, LegacyDeleteItemsFrom)
{
    t_jm *m = sysmenu_new(0, "m");
    auto fill = [m] {
        sysmenu_deleteallitems(m);
        for (const char *t : {"1", "2", "3", "4", "5"})
            sysmenu_appendrawitem(m, t);
    };
    struct Row {
        long position;
        long left;
    } rows[] = {{3, 2}, {1, 0}, {5, 4}, {6, 5}, {0, 5}, {-2, 5}};
    for (const Row &r : rows) {
        fill();
        EXPECT_EQ(sysmenu_deleteitemsfrom(m, r.position), r.left) << r.position;
        EXPECT_EQ(sysmenu_itemcount(m), r.left) << r.position;
    }
    sysmenu_dispose(m);
}

TEST_F(NativeMenuTest, LegacyCallsNoLongerSupported)
{
    // Emptied first so only the two messages below are compared.
    nox_test_console_clear();
    sysmenu_setfont();
    EXPECT_EQ(sysmenu_getnew(), 0);
    EXPECT_EQ(nox_test_console_take(),
              (std::vector<std::string>{"bug: sysmenu_setfont: no longer supported",
                                        "error: sysmenu_getnew: no longer supported"}));
    // The help calls answer -1, and the lookup by id answers null.
    EXPECT_EQ(sysmenu_gethelp(), -1);
    EXPECT_EQ(jm_gethelp(), -1);
    EXPECT_EQ(sysmenu_menufromid(), nullptr);
}

} // namespace
