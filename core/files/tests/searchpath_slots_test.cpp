// The search-path preference slots, the help path name and `nox`'s handlers that fill them.
#include "core/files/tests/files_fixture.h"

#include <string>

#include "core/files/path_internal.h"
#include "core/files/searchpath.h"
#include "core/files/searchpath_slots.h"
#include "core/kernel/atom.h"
#include "core/kernel/symbol.h"

namespace
{

int s_updates = 0;
// Installed as the file-preferences hook; s_updates counts how often the slots ask for the window
// to be refreshed.
void count_update() { ++s_updates; }

class SlotsTest : public FilesTest
{
  protected:
    void SetUp() override
    {
        FilesTest::SetUp();
        for (const char *d : {"app/Orrery", "mine/one/two", "flat/inner", "help/more"})
            mkdirs(d);
        path_setappfolder_internal((root + "/app").c_str());
        // Clears the slots so that each test starts with none set.
        path_clearsearchnames();
        s_updates = 0;
        path_setfilepreferenceshook(count_update);
        nox_test_console_clear();
    }

    void TearDown() override
    {
        path_setfilepreferenceshook(nullptr);
        path_clearsearchnames();
        path_setappfolder_internal(nullptr);
        FilesTest::TearDown();
    }

    // The name as the slots keep it: the default slash style.
    std::string conformed(const std::string &name)
    {
        char out[MAX_PATH_CHARS];
        // Converts to the default slash style with no type, which is the form the slots store.
        EXPECT_EQ(path_nameconform(name.c_str(), out, PATH_STYLE_DEFAULT, PATH_TYPE_NONE), 0);
        return out;
    }

    std::string slot(long n)
    {
        t_symbol *s = nullptr;
        path_getprefstring(PATHPREF_SEARCH, n, &s);
        // "(null)" marks a slot that gave no symbol, which keeps it apart from a slot holding the
        // empty symbol.
        return s ? s->name : "(null)";
    }


    void setsearchpath(const char *message, long argc, t_atom *argv)
    {
        // Calls the handler with no receiving object; the message name picks the recursive or the
        // non-recursive form.
        path_setsearchpath(nullptr, gensym(message), argc, argv);
    }
};

TEST_F(SlotsTest, BeforeAnySlotIsSet)
{
    t_symbol *s = nullptr;
    // With nothing set, search slot 1 reads as the empty symbol with result 0 and the search table
    // reports size 1; the startup slot already holds "nox-startup".
    EXPECT_EQ(path_getprefstring(PATHPREF_SEARCH, 1, &s), 0);
    EXPECT_EQ(s, gensym(""));
    EXPECT_EQ(path_getprefsize(PATHPREF_SEARCH), 1);
    EXPECT_EQ(path_getprefstring(PATHPREF_STARTUP, 0, &s), 0);
    EXPECT_STREQ(s->name, "nox-startup");
    EXPECT_EQ(path_getprefstring(PATHPREF_HELP, 0, &s), 0);
    EXPECT_EQ(s, gensym(""));
    // An unknown kind such as 7 still returns 0 with the empty symbol.
    EXPECT_EQ(path_getprefstring(7, 1, &s), 0);
    EXPECT_EQ(s, gensym(""));
    long flags = 42;
    t_symbol *label = gensym("untouched");
    // With no table, flags and label are left as they were.
    path_getprefflags(0, 1, &flags);
    path_getpreflabel(0, 1, &label);
    EXPECT_EQ(flags, 42);
    EXPECT_EQ(label, gensym("untouched"));
    // Slot 0 stores nothing and makes no table.
    path_setprefstring(PATHPREF_SEARCH, 0, gensym("/x"), 1, gensym("X"), 0);
    EXPECT_EQ(path_getprefstring(PATHPREF_SEARCH, 1, &s), 0);
    EXPECT_EQ(s, gensym(""));
}

TEST_F(SlotsTest, NumbersAreClampedAndTheSizeFollowsTheLastSetSlot)
{
    std::string a = root + "/mine", b = root + "/flat";
    path_setprefstring(PATHPREF_SEARCH, 1, gensym(a.c_str()), 1, gensym("A"), 0);
    // Storing slot 1 does not call the preferences hook, but slot 5 does. The size follows the
    // highest slot set (5), and the help table stays at 1.
    EXPECT_EQ(s_updates, 0); // slot 1 does not refresh the window
    path_setprefstring(PATHPREF_SEARCH, 5, gensym(b.c_str()), 0, gensym("<none>"), 0);
    EXPECT_EQ(s_updates, 1);
    EXPECT_EQ(path_getprefsize(PATHPREF_SEARCH), 5);
    EXPECT_EQ(path_getprefsize(PATHPREF_HELP), 1);
    EXPECT_EQ(slot(1), conformed(a));
    // Slot numbers below 1 (0 and -3) are read as slot 1.
    EXPECT_EQ(slot(0), conformed(a));
    EXPECT_EQ(slot(-3), conformed(a));
    EXPECT_EQ(slot(5), conformed(b));
    t_symbol *s = nullptr;
    EXPECT_EQ(path_getprefstring(PATHPREF_SEARCH, 2, &s), 1);
    EXPECT_STREQ(s->name, "<none>");
    // Beyond the table: the last slot (16).
    path_setprefstring(PATHPREF_SEARCH, 16, gensym(a.c_str()), 0, gensym("Last"), 0);
    // Slot 16 is the last of the table, so 99 reads slot 16; flags and labels clamp the same way,
    // and flags of slot 0 are those of slot 1.
    EXPECT_EQ(slot(99), conformed(a));
    t_symbol *label = nullptr;
    path_getpreflabel(0, 99, &label);
    EXPECT_EQ(label, gensym("Last"));
    long flags = -1;
    path_getprefflags(0, 0, &flags);
    EXPECT_EQ(flags, 1);
    EXPECT_EQ(path_getprefsize(PATHPREF_SEARCH), 16);

    // A label alone counts as set; emptying from a position clears to the end.
    path_setprefstring(PATHPREF_SEARCH, 16, gensym("<none>"), 0, gensym("<none>"), 0);
    path_setprefstring(PATHPREF_SEARCH, 7, gensym("<none>"), 0, gensym("Only a label"), 0);
    EXPECT_EQ(path_getprefsize(PATHPREF_SEARCH), 7);
    // Emptying from slot 2 clears every slot from there to the end, leaving only slot 1 and a size
    // of 1.
    path_fillsearchnames(2);
    EXPECT_EQ(path_getprefsize(PATHPREF_SEARCH), 1);
    EXPECT_EQ(slot(1), conformed(a));
}

TEST_F(SlotsTest, StoringBeyondTheTableGrowsIt)
{
    // Slot 20 lies beyond the 16-slot table, so the table grows and the size becomes 20.
    path_setprefstring(PATHPREF_SEARCH, 20, gensym((root + "/mine").c_str()), 1, gensym("<none>"), 0);
    EXPECT_EQ(path_getprefsize(PATHPREF_SEARCH), 20);
    EXPECT_EQ(slot(20), conformed(root + "/mine"));
    path_setprefstring(PATHPREF_SEARCH, 25, gensym((root + "/flat").c_str()), 1, gensym("<none>"), 0);
    // After slot 25 is stored, 99 reads the new last slot, 25.
    EXPECT_EQ(slot(99), conformed(root + "/flat"));
}

TEST_F(SlotsTest, SetSearchPathWithANumberNameAndLabel)
{
    t_atom args[3];
    atom_setlong(args, 2);
    atom_setsym(args + 1, gensym((root + "/mine").c_str()));
    atom_setsym(args + 2, gensym("Mine"));
    // The handler takes a slot number, a folder and a label. It adds the folder recursively,
    // stores the name with flags 1 and the label "Mine", and calls the hook once because the slot
    // is not 1.
    setsearchpath("setsearchpath", 3, args);
    EXPECT_TRUE(listed("mine", path_getsearchlist()));
    EXPECT_TRUE(listed("mine/one/two", path_getsearchlist()));
    EXPECT_EQ(slot(2), conformed(root + "/mine"));
    t_symbol *label = nullptr;
    long flags = 0;
    path_getpreflabel(0, 2, &label);
    path_getprefflags(0, 2, &flags);
    EXPECT_EQ(label, gensym("Mine"));
    EXPECT_EQ(flags, 1);
    EXPECT_EQ(s_updates, 1);

    // Not recursive: the folder alone, flags 0.
    atom_setlong(args, 3);
    atom_setsym(args + 1, gensym((root + "/flat").c_str()));
    setsearchpath("setsearchpath_nonrecursive", 2, args);
    EXPECT_TRUE(listed("flat", path_getsearchlist()));
    EXPECT_FALSE(listed("flat/inner", path_getsearchlist()));
    path_getprefflags(0, 3, &flags);
    path_getpreflabel(0, 3, &label);
    EXPECT_EQ(flags, 0);
    EXPECT_STREQ(label->name, "<none>");

    // A folder that does not exist is stored but not added.
    long before = path_listcount(path_getsearchlist());
    atom_setlong(args, 4);
    atom_setsym(args + 1, gensym((root + "/missing").c_str()));
    setsearchpath("setsearchpath", 2, args);
    EXPECT_EQ(path_listcount(path_getsearchlist()), before);
    EXPECT_EQ(slot(4), conformed(root + "/missing"));
}

TEST_F(SlotsTest, WithoutANumberTheFirstEmptySlotIsFilled)
{
    t_atom name;
    atom_setsym(&name, gensym((root + "/mine").c_str()));
    // With no slot number, the first empty slot is used: slot 1 here, then slot 2, because slot 3
    // was already filled.
    setsearchpath("setsearchpath", 1, &name);
    EXPECT_EQ(slot(1), conformed(root + "/mine"));
    path_setprefstring(PATHPREF_SEARCH, 3, gensym((root + "/help").c_str()), 1, gensym("<none>"), 0);
    atom_setsym(&name, gensym((root + "/flat").c_str()));
    setsearchpath("setsearchpath", 1, &name);
    EXPECT_EQ(slot(2), conformed(root + "/flat"));

    // With all 16 full, the table grows by 10 and the last new slot is used.
    for (long i = 1; i <= 16; i++)
        path_setprefstring(PATHPREF_SEARCH, i, gensym((root + "/mine").c_str()), 1, gensym("<none>"), 0);
    atom_setsym(&name, gensym((root + "/help").c_str()));
    setsearchpath("setsearchpath", 1, &name);
    EXPECT_EQ(path_getprefsize(PATHPREF_SEARCH), 26);
    EXPECT_EQ(slot(26), conformed(root + "/help"));
    t_symbol *s = nullptr;
    EXPECT_EQ(path_getprefstring(PATHPREF_SEARCH, 17, &s), 1);

    // No arguments at all: an empty slot is taken, with "<none>" in it.
    setsearchpath("setsearchpath", 0, nullptr);
    EXPECT_EQ(path_getprefstring(PATHPREF_SEARCH, 17, &s), 1);
}

TEST_F(SlotsTest, HelpPathAndAddedPaths)
{
    // The help path is added recursively to the help list, and its conformed name goes into help
    // slot 0.
    path_sethelppath(nullptr, gensym((root + "/help").c_str()));
    EXPECT_TRUE(listed("help", path_gethelplist()));
    EXPECT_TRUE(listed("help/more", path_gethelplist()));
    t_symbol *s = nullptr;
    EXPECT_EQ(path_getprefstring(PATHPREF_HELP, 0, &s), 0);
    EXPECT_EQ(std::string(s->name), conformed(root + "/help"));
    path_sethelppath(nullptr, gensym("<none>"));
    EXPECT_EQ(path_getprefstring(PATHPREF_HELP, 0, &s), 1);

    // path_addpath with a slot keeps the folder's absolute name there.
    path_addpath(folder("flat"), 1, 3);
    EXPECT_TRUE(listed("flat/inner", path_getsearchlist()));
    char name[MAX_PATH_CHARS];
    ASSERT_EQ(path_topathname(folder("flat"), "", name), 0);
    EXPECT_EQ(slot(3), conformed(name));
    long flags = 0;
    t_symbol *label = nullptr;
    path_getprefflags(0, 3, &flags);
    path_getpreflabel(0, 3, &label);
    EXPECT_EQ(flags, 1);
    EXPECT_STREQ(label->name, "<none>");
    // Slot 0 keeps nothing.
    path_addpath(folder("mine"), 0, 0);
    EXPECT_EQ(path_getprefsize(PATHPREF_SEARCH), 3);
}

} // namespace
