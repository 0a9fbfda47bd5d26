// Two processes sharing the temporary folder: the second one's start leaves the first one's
// temporary files alone, and the folder of an ended process is removed by the next start.
#include <stdio.h>
#include <stdlib.h>

#include <string>

#include "core/files/fileops_internal.h"
#include "core/files/tests/files_fixture.h"

namespace {

// The absolute path of the process's temporary folder, without a trailing slash.
std::string tempfolder_path()
{
    short t = path_tempfolder();
    char abs[MAX_PATH_CHARS];
    if (!t || path_toabsolutesystempath(t, "", abs)) return "";
    std::string p = abs;
    while (!p.empty() && p.back() == '/') p.pop_back();
    return p;
}

using TempFolder = FilesTest;

// Run by the test below as a second process (with its folders): takes its temporary folder,
// writes a file there and prints the folder.
TEST(TempFolderChild, TakesItsFolder)
{
    if (!getenv("NOX_TEMPFOLDER_CHILD")) GTEST_SKIP() << "run by TempFolder.AnotherProcessKeepsOurFiles";
    nox_test_boot();
    std::string p = tempfolder_path();
    ASSERT_FALSE(p.empty());
    FILE *f = fopen((p + "/child.tmp").c_str(), "w");
    ASSERT_NE(f, nullptr);
    fclose(f);
    printf("TEMPFOLDER=%s\n", p.c_str());
}

TEST_F(TempFolder, AnotherProcessKeepsOurFiles)
{
    path_tempfolder_reset_internal();
    std::string mine = tempfolder_path();
    ASSERT_FALSE(mine.empty());
    write(mine.substr(root.size() + 1) + "/ours.tmp", "ours");

    // The child inherits the environment the fixture set, so it shares our preferences folder.
    std::string cmd = "NOX_TEMPFOLDER_CHILD=1 /proc/" + std::to_string(getpid()) +
                      "/exe --gtest_filter=TempFolderChild.TakesItsFolder 2>/dev/null";
    FILE *child = popen(cmd.c_str(), "r");
    ASSERT_NE(child, nullptr);
    std::string theirs;
    char line[4096];
    while (fgets(line, sizeof line, child)) {
        std::string l = line;
        if (l.rfind("TEMPFOLDER=", 0) == 0) theirs = l.substr(11, l.find_last_not_of("\n") - 10);
    }
    ASSERT_EQ(pclose(child), 0);
    ASSERT_FALSE(theirs.empty());
    EXPECT_NE(theirs, mine);
    EXPECT_TRUE(exists(mine.substr(root.size() + 1) + "/ours.tmp")) << "the other start emptied our folder";
    EXPECT_TRUE(exists(theirs.substr(root.size() + 1) + "/child.tmp"));

    // The child has ended: the next start removes its folder and keeps ours.
    path_tempfolder_reset_internal();
    EXPECT_EQ(tempfolder_path(), mine);
    EXPECT_FALSE(exists(theirs.substr(root.size() + 1)));
    EXPECT_TRUE(exists(mine.substr(root.size() + 1) + "/ours.tmp"));
}

} // namespace
