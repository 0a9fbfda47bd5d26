// Folder and file services on Linux: identity, dates, types, well-known folders, copy and delete.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "system/sysfolders.h"
#include "tests/support/scratch_folder.h"

namespace sysfolders_test {

namespace
{

// Each test gets a fresh folder under /tmp from make_root. The root, write, read and exists
// helpers used below come from ScratchFolderTest; write, read and exists take paths relative to
// that root.
class SysFolders : public ScratchFolderTest
{
  protected:
    void SetUp() override { ASSERT_TRUE(make_root("/tmp/noxsys-XXXXXX")); }
};

// Packs four characters into one code, with the first character in the high byte, for the recorded
// type and creator.
constexpr uint32_t fourcc(const char *s)
{
    return (uint32_t(uint8_t(s[0])) << 24) | (uint32_t(uint8_t(s[1])) << 16) |
           (uint32_t(uint8_t(s[2])) << 8) | uint32_t(uint8_t(s[3]));
}

} // namespace

TEST_F(SysFolders, ReferencesFollowLinksToOneIdentity)
{
    mkdir((root + "/d").c_str(), 0755);
    ASSERT_EQ(symlink((root + "/d").c_str(), (root + "/l").c_str()), 0);
    t_sysref a, b, c;
    ASSERT_EQ(sysref_frompath(&a, (root + "/d").c_str()), 0);
    // The link l points at d, so l/../d resolves to root/d. The reference keeps the resolved path,
    // which the next check compares.
    ASSERT_EQ(sysref_frompath(&b, (root + "/l/../d").c_str()), 0);
    EXPECT_TRUE(sysref_equal(&a, &b));
    EXPECT_EQ(std::string(b.path), root + "/d");
    EXPECT_EQ(sysref_frompath(&c, (root + "/missing").c_str()), SYSFOLDERS_ERR_NOTFOUND);

    // A folder made where a deleted one stood is another folder, even with a reused inode number.
    rmdir((root + "/d").c_str());
    mkdir((root + "/e").c_str(), 0755);
    // d is made again so the later reference to root/d has a folder to find.
    mkdir((root + "/d").c_str(), 0755);
    ASSERT_EQ(sysref_frompath(&c, (root + "/e").c_str()), 0);
    // The old reference a, taken before d was removed, must not match e.
    EXPECT_FALSE(sysref_equal(&a, &c));

    t_sysref child, parent;
    write("d/f", "x");
    // a is taken again because the folder it held was removed and replaced.
    ASSERT_EQ(sysref_frompath(&a, (root + "/d").c_str()), 0);
    ASSERT_EQ(sysref_child(&a, "f", &child), 0);
    // A child name that holds path parts is refused.
    EXPECT_NE(sysref_child(&a, "../d", &child), 0);
    ASSERT_EQ(sysref_parent(&a, &parent), 0);
    EXPECT_EQ(std::string(parent.path), root);
    ASSERT_EQ(sysref_frompath(&c, "/"), 0);
    EXPECT_TRUE(sysref_isroot(&c));
    // The root has no parent, so asking for one fails.
    EXPECT_NE(sysref_parent(&c, &parent), 0);
    EXPECT_FALSE(sysref_isroot(&a));
}

TEST_F(SysFolders, DatesSince1904)
{
    // 2082844800 is the number of seconds from 1 January 1904 to 1 January 1970: 24107 days, 17 of
    // them leap days, times 86400.
    EXPECT_EQ(sysfolders_to1904(0), 2082844800LL);
    EXPECT_EQ(sysfolders_from1904(2082844800LL), 0);
    write("f", "abc");
    t_atom_long mod = 3000000000LL, acc = 3100000000LL;
    // Both dates are in the 1904 count, and stat must give them back exactly.
    ASSERT_EQ(sysfolders_setdates((root + "/f").c_str(), &mod, &acc), 0);
    t_sysstat st;
    ASSERT_EQ(sysfolders_stat((root + "/f").c_str(), 1, &st), 0);
    EXPECT_EQ(st.modified, mod);
    EXPECT_EQ(st.accessed, acc);
    EXPECT_EQ(st.size, 3u);
    EXPECT_FALSE(st.isfolder);
    ASSERT_EQ(symlink((root + "/f").c_str(), (root + "/alias").c_str()), 0);
    ASSERT_EQ(sysfolders_stat((root + "/alias").c_str(), 1, &st), 0);
    // The alias reports as a link, yet its size is the target's 3 bytes.
    EXPECT_TRUE(st.islink);
    EXPECT_EQ(st.size, 3u);
    // The package flag comes from the test the file-format registry sets; without one there is none.
    mkdir((root + "/X.kzo").c_str(), 0755);
    ASSERT_EQ(sysfolders_stat((root + "/X.kzo").c_str(), 1, &st), 0);
    EXPECT_TRUE(st.isfolder);
    EXPECT_FALSE(st.ispackage);
    // The hook receives the bare file name, not the full path, since it matches "X.kzo" with
    // strcmp.
    sysfolders_setpackagetest([](const char *name) -> long { return !strcmp(name, "X.kzo"); });
    ASSERT_EQ(sysfolders_stat((root + "/X.kzo").c_str(), 1, &st), 0);
    EXPECT_TRUE(st.ispackage);
    // The hook is reset so that later tests see no package test.
    sysfolders_setpackagetest(nullptr);
}

TEST_F(SysFolders, RecordedTypeAndCreator)
{
    write("r", "x");
    uint32_t type = 0, creator = 0;
    // A file that never had a type and creator recorded gives an error.
    EXPECT_NE(sysfolders_getrecorded((root + "/r").c_str(), &type, &creator), 0);
    ASSERT_EQ(sysfolders_setrecorded((root + "/r").c_str(), fourcc("ABCD"), fourcc("nox2")), 0);
    ASSERT_EQ(sysfolders_getrecorded((root + "/r").c_str(), &type, &creator), 0);
    EXPECT_EQ(type, fourcc("ABCD"));
    EXPECT_EQ(creator, fourcc("nox2"));
}

TEST_F(SysFolders, WellKnownFoldersFollowTheEnvironment)
{
    std::string home = root + "/h";
    mkdir(home.c_str(), 0755);
    const char *oldhome = getenv("HOME");
    std::string saved = oldhome ? oldhome : "";
    setenv("HOME", home.c_str(), 1);
    // Both XDG variables are cleared so the folders come from HOME alone.
    unsetenv("XDG_CONFIG_HOME");
    unsetenv("XDG_DESKTOP_DIR");
    char out[SYSREF_PATH_MAX];
    ASSERT_EQ(sysfolders_find(SYSFOLDER_HOME, 0, out, sizeof(out)), 0);
    EXPECT_EQ(std::string(out), home);
    // With the create flag 0, a missing Desktop folder is an error and is not made.
    EXPECT_NE(sysfolders_find(SYSFOLDER_DESKTOP, 0, out, sizeof(out)), 0); // absent, not made
    // Flag 1 makes the preferences folder under HOME/.config, named after the bundle.
    ASSERT_EQ(sysfolders_find(SYSFOLDER_PREFERENCES, 1, out, sizeof(out)), 0);
    EXPECT_EQ(std::string(out), home + "/.config/" + sysfolders_bundlename());
    ASSERT_EQ(sysfolders_find(SYSFOLDER_APPLICATION, 0, out, sizeof(out)), 0);
    char exe[SYSREF_PATH_MAX];
    ASSERT_EQ(sysfolders_executable(exe, sizeof(exe)), 0);
    // The application folder, followed by a slash, must be a leading part of the executable's
    // path.
    EXPECT_EQ(std::string(exe).rfind(std::string(out) + "/", 0), 0u);
    char tiny[4];
    // Four bytes cannot hold the home path, so the call fails.
    EXPECT_NE(sysfolders_find(SYSFOLDER_HOME, 0, tiny, sizeof(tiny)), 0);
    // HOME is put back only when it had a value before the test.
    if (oldhome) setenv("HOME", saved.c_str(), 1);
}

TEST_F(SysFolders, CopyReplacesAndDeleteStaysInside)
{
    write("src", "new");
    write("dst", "old old old");
    chmod((root + "/src").c_str(), 0640);
    // src is shorter than dst, so the copy must cut dst down rather than overwrite it in place. It
    // must also carry src's mode 0640.
    ASSERT_EQ(sysfolders_copyfile((root + "/src").c_str(), (root + "/dst").c_str()), 0);
    EXPECT_EQ(read("dst"), "new");
    struct stat st;
    stat((root + "/dst").c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    // A failed copy leaves the destination's contents as they were.
    EXPECT_NE(sysfolders_copyfile((root + "/none").c_str(), (root + "/dst").c_str()), 0);
    EXPECT_EQ(read("dst"), "new");

    mkdir((root + "/keep").c_str(), 0755);
    write("keep/precious", "p");
    mkdir((root + "/tree").c_str(), 0755);
    mkdir((root + "/tree/sub").c_str(), 0755);
    write("tree/sub/f", "f");
    // The link inside the tree points at keep, which is outside it. Emptying and deleting must
    // remove the link, not what it points to.
    ASSERT_EQ(symlink((root + "/keep").c_str(), (root + "/tree/sub/link").c_str()), 0);
    // Emptying keeps the folder itself and removes only its contents.
    ASSERT_EQ(sysfolders_emptyfolder((root + "/tree").c_str()), 0);
    EXPECT_TRUE(exists("tree"));
    EXPECT_FALSE(exists("tree/sub"));
    mkdir((root + "/tree/again").c_str(), 0755);
    ASSERT_EQ(sysfolders_deletetree((root + "/tree").c_str()), 0);
    EXPECT_FALSE(exists("tree"));
    EXPECT_EQ(read("keep/precious"), "p");
    // Deleting the root of the file system is refused.
    EXPECT_NE(sysfolders_deletetree("/"), 0);
}

}  // namespace sysfolders_test
