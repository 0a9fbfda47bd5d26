// Recent files: the lists are read from the preferences folder at the first listing and stay
// empty, so both menus list nothing and every lookup finds nothing.
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "core/kernel/atom.h"
#include "core/kernel/linklist.h"
#include "core/kernel/symbol.h"
#include "core/shell/jcommand.h"
#include "core/shell/jmenu.h"
#include "internals/recent.h"
#include "tests/support/test_kernel.h"

namespace {

TEST(RecentFiles, AValidFileLeavesBothMenusEmpty)
{
    nox_test_boot();
    char root[] = "/tmp/recentXXXXXX";
    ASSERT_NE(mkdtemp(root), nullptr);
    std::string prefs = std::string(root) + "/Nox";
    mkdir(prefs.c_str(), 0755);
    std::ofstream(prefs + "/recentitems.txt") << "nox recentfile JSON /tmp/a.noxpat 12;\n"
                                                 "nox recentproject JSON \"/tmp/my proj.noxproj\" 40;\n";
    std::string saved = getenv("XDG_CONFIG_HOME") ? getenv("XDG_CONFIG_HOME") : "";
    setenv("XDG_CONFIG_HOME", root, 1);

    t_jcommand *c = jcommand_new(gensym("openrecent"), gensym("Open Recent"), gensym("nox"), nullptr, nullptr,
                                 nullptr, nullptr, nullptr, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, 0,
                                 nullptr);
    t_jmenu *m = jmenu_new(gensym("recentmenu"), gensym("Recent"), gensym(""), nullptr, nullptr, nullptr, nullptr,
                           nullptr, 0, 0, nullptr);
    ASSERT_NE(m, nullptr);
    nox_test_console_clear();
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
        t_atom *av = reinterpret_cast<t_atom *>(1);
        getlist(&n, &av);
        EXPECT_EQ(n, 0);
        EXPECT_EQ(av, nullptr);
    }
    EXPECT_EQ(recent_add("a.noxpat", 0, 0), 0);
    recent_save();
    EXPECT_EQ(access((prefs + "/recentitems.txt").c_str(), F_OK), 0); // not rewritten away

    if (saved.empty())
        unsetenv("XDG_CONFIG_HOME");
    else
        setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
    unlink((prefs + "/recentitems.txt").c_str());
    rmdir(prefs.c_str());
    rmdir(root);
}

TEST(RecentFiles, AMissingFileChangesNothing)
{
    nox_test_boot();
    char root[] = "/tmp/recentXXXXXX";
    ASSERT_NE(mkdtemp(root), nullptr);
    std::string saved = getenv("XDG_CONFIG_HOME") ? getenv("XDG_CONFIG_HOME") : "";
    setenv("XDG_CONFIG_HOME", root, 1);

    t_jcommand *c = jcommand_new(gensym("openrecent2"), gensym("Open Recent"), gensym("nox"), nullptr, nullptr,
                                 nullptr, nullptr, nullptr, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, 0,
                                 nullptr);
    t_jmenu *m = jmenu_new(gensym("recentmenu2"), gensym("Recent"), gensym(""), nullptr, nullptr, nullptr, nullptr,
                           nullptr, 0, 0, nullptr);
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
    EXPECT_NE(access((std::string(root) + "/Nox/recentitems.txt").c_str(), F_OK), 0); // none written

    if (saved.empty())
        unsetenv("XDG_CONFIG_HOME");
    else
        setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
    rmdir((std::string(root) + "/Nox").c_str());
    rmdir(root);
}

} // namespace
