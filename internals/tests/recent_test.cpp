// Recent files: the lists are read from the preferences folder at the first listing and stay
// empty, so both menus list nothing and every lookup finds nothing.
#include <stdlib.h>
#include <sys/stat.h>

#include <string>

#include <gtest/gtest.h>

#include "core/kernel/atom.h"
#include "core/kernel/linklist.h"
#include "core/kernel/symbol.h"
#include "core/shell/jcommand.h"
#include "core/shell/jmenu.h"
#include "internals/recent.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/test_kernel.h"

namespace {

// A scratch folder stands for the configuration folder ($XDG_CONFIG_HOME) while a test runs.
class RecentFiles : public ScratchFolderTest {
protected:
    // The previous XDG_CONFIG_HOME and whether it was set at all, so TearDown can restore it or
    // unset it.
    std::string saved;
    bool had = false;

    void SetUp() override
    {
        nox_test_boot();
        ASSERT_TRUE(make_root("/tmp/recentXXXXXX"));
        if (const char *config = getenv("XDG_CONFIG_HOME")) {
            had = true;
            saved = config;
        }
        // With XDG_CONFIG_HOME pointing at the scratch root, the preferences are read from the
        // scratch folder.
        setenv("XDG_CONFIG_HOME", root.c_str(), 1);
    }
    void TearDown() override
    {
        // The environment is restored before the scratch folder is removed, and the variable is
        // unset again if it had been unset.
        if (had)
            setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
        else
            unsetenv("XDG_CONFIG_HOME");
        ScratchFolderTest::TearDown();
    }

    // A recent-files menu and its command, under names of their own.
    static t_jmenu *menu(const char *menuname, const char *commandname, t_jcommand **command)
    {
        *command = jcommand_new(gensym(commandname), gensym("Open Recent"), gensym("nox"), nullptr, nullptr, nullptr,
                                nullptr, nullptr, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr);
        // Each test passes its own menu and command names; the menu's m_items list is what the
        // tests inspect.
        return jmenu_new(gensym(menuname), gensym("Recent"), gensym(""), nullptr, nullptr, nullptr, nullptr, nullptr, 0,
                         0, nullptr);
    }
};

TEST_F(RecentFiles, AValidFileLeavesBothMenusEmpty)
{
    // The list file sits in a subfolder of the configuration folder; it holds one recent file and
    // one recent project, the project path quoted because it has a space.
    mkdir((root + "/Nox").c_str(), 0755);
    write("Nox/recentitems.txt", "nox recentfile JSON /tmp/a.noxpat 12;\n"
                                 "nox recentproject JSON \"/tmp/my proj.noxproj\" 40;\n");

    t_jcommand *c = nullptr;
    t_jmenu *m = menu("recentmenu", "openrecent", &c);
    ASSERT_NE(m, nullptr);
    nox_test_console_clear();
    // A second pass checks that enumerating again after the first load still adds no items.
    for (int pass = 0; pass < 2; pass++) {
        recent_enumerate(m, c);
        recent_project_enumerate(m, c);
        EXPECT_EQ(linklist_getsize(m->m_items), 0);
    }
    EXPECT_EQ(recent_inited(), 1);
    EXPECT_TRUE(nox_test_console_take().empty()); // the lines were understood

    EXPECT_EQ(recent_fromcmd(1), nullptr);
    EXPECT_EQ(recent_project_fromcmd(1), nullptr);
    EXPECT_EQ(recent_fromname(gensym("/tmp/a.noxpat")), nullptr);
    EXPECT_EQ(recent_project_fromname(gensym("/tmp/my proj.noxproj")), nullptr);
    for (auto getlist : {recent_getlist, recent_project_getlist}) {
        long n = -1;
        // n and av start as sentinels (-1 and a non-null pointer), so the checks show that getlist
        // writes both: a count of 0 and a null array.
        t_atom *av = reinterpret_cast<t_atom *>(1);
        getlist(&n, &av);
        EXPECT_EQ(n, 0);
        EXPECT_EQ(av, nullptr);
    }
    // recent_add returns 0, and saving afterwards leaves the existing file where it was.
    EXPECT_EQ(recent_add("a.noxpat", 0, 0), 0);
    recent_save();
    EXPECT_TRUE(exists("Nox/recentitems.txt")); // not rewritten away
}

TEST_F(RecentFiles, AMissingFileChangesNothing)
{
    t_jcommand *c = nullptr;
    t_jmenu *m = menu("recentmenu2", "openrecent2", &c);
    ASSERT_NE(m, nullptr);
    nox_test_console_clear();
    recent_enumerate(m, c);
    recent_project_enumerate(m, c);
    EXPECT_EQ(linklist_getsize(m->m_items), 0);
    EXPECT_EQ(recent_inited(), 1);
    EXPECT_TRUE(nox_test_console_take().empty()); // no file is no error
    long n = -1;
    t_atom *av = reinterpret_cast<t_atom *>(1);
    recent_getlist(&n, &av);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(av, nullptr);
    recent_save();
    // With no file at the start and nothing added, saving writes none.
    EXPECT_FALSE(exists("Nox/recentitems.txt")); // none written
}

} // namespace
