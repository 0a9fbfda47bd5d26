// Path table, path ids and folder operations by id.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "core/files/path_internal.h"
#include "core/kernel/sysmem.h"
#include "core/files/tests/files_fixture.h"

using PathTable = FilesTest;

// Reaching one folder by its plain name, through a symlink, through a "." step or by a name
// relative to another id must always give the same path id.
TEST_F(PathTable, OneFolderOneIdWhateverTheName)
{
    mkdirs("a/b");
    // The symlink gives the folder a second name, so the test can show that ids follow the folder
    // on disk rather than the spelling of its name.
    ASSERT_EQ(symlink((root + "/a/b").c_str(), (root + "/link").c_str()), 0);
    short direct = folder("a/b");
    // Folders in the table get negative ids; 0 stands for the default path and positive ids for
    // collectives, as the lookups further down show.
    ASSERT_LT(direct, 0);
    EXPECT_EQ(folder("a/b"), direct);
    EXPECT_EQ(folder("link"), direct);

    short viaName = 0;
    char name[MAX_FILENAME_CHARS];
    ASSERT_EQ(path_frompathname((root + "/a/./b").c_str(), &viaName, name), 0);
    EXPECT_EQ(viaName, direct);
    // A full name that ends in a folder resolves to that folder's own id with an empty file name,
    // not to its parent plus "b".
    EXPECT_STREQ(name, "");
    ASSERT_EQ(path_frompathname((root + "/link").c_str(), &viaName, name), 0);
    EXPECT_EQ(viaName, direct);

    short sub = 0;
    // path_getpath follows the symlink inside the scratch folder to the same id as the direct
    // name.
    ASSERT_EQ(path_getpath(folder(""), "link", &sub), 0);
    EXPECT_EQ(sub, direct);
}

TEST_F(PathTable, ConcurrentRequestsForOneFolderAgree)
{
    mkdirs("shared");
    std::string p = root + "/shared";
    // Eight threads resolve the same folder at once; if two of them got different slots, the ids
    // would differ and the equality checks below would fail.
    std::vector<short> ids(8, 0);
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&, i] {
            t_sysref r;
            // When sysref_frompath fails, ids[i] stays 0, which also fails the checks below.
            if (sysref_frompath(&r, p.c_str()) == 0) ids[i] = path_fromfsref(&r);
        });
    for (auto &t : threads)
        t.join();
    for (short id : ids)
        EXPECT_EQ(id, ids[0]);
    EXPECT_LT(ids[0], 0);
}

TEST_F(PathTable, DefaultPathAndLookups)
{
    short a = folder("");
    // After this call, id 0 resolves to folder a, as pathobject_frompath shows on the next lines.
    path_setdefault(a, 0);
    t_pathobject p;
    ASSERT_EQ(pathobject_frompath(&p, 0), 0);
    EXPECT_EQ(p.id, a);
    path_setdefault(0, 0); // leaves the default alone
    EXPECT_EQ(path_getdefault(), a);

    EXPECT_EQ(path_indexlookup(5), nullptr);      // positive ids are collectives: unknown here
    EXPECT_EQ(path_indexlookup(-30000), nullptr); // beyond the table
    // The copy is heap memory that the caller owns and frees with sysmem_freeptr.
    t_pathobject *copy = pathobject_newfrompath(a);
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(pathobject_equal(copy, &p));
    sysmem_freeptr(copy);
}

TEST_F(PathTable, FolderOperations)
{
    mkdirs("top/sub");
    write("top/file.txt", "x");
    short top = folder("top");

    short sub = 0;
    EXPECT_EQ(path_getpath(top, "sub", &sub), 0);
    EXPECT_EQ(sub, folder("top/sub"));
    // The value 123 is a marker: both failing lookups below must leave the output argument
    // unchanged.
    short untouched = 123;
    EXPECT_EQ(path_getpath(top, "file.txt", &untouched), -1); // a file is not a folder
    EXPECT_EQ(path_getpath(top, "missing", &untouched), -1);
    EXPECT_EQ(untouched, 123);

    char name[MAX_FILENAME_CHARS];
    short parent = 0;
    ASSERT_EQ(path_getname(sub, name, &parent), 0);
    EXPECT_STREQ(name, "sub");
    EXPECT_EQ(parent, top);

    write("top/sub/keep.txt", "k");
    short again = 0;
    // path_createfolder on a folder that already exists returns its id and keeps its contents.
    ASSERT_EQ(path_createfolder(top, "sub", &again), 0);
    EXPECT_EQ(again, sub);
    EXPECT_TRUE(exists("top/sub/keep.txt"));
    // path_createnewfolder on an existing folder keeps the same id but leaves the folder without
    // its old files, so keep.txt is gone afterwards.
    ASSERT_EQ(path_createnewfolder(top, "sub", &again), 0);
    EXPECT_EQ(again, sub);
    EXPECT_FALSE(exists("top/sub/keep.txt"));
    short made = 0;
    ASSERT_EQ(path_createfolder(top, "new", &made), 0);
    EXPECT_TRUE(exists("top/new"));

    EXPECT_TRUE(path_exists(top, "file.txt"));
    EXPECT_FALSE(path_exists(top, "nope"));
    EXPECT_TRUE(path_exists(0, (root + "/top/file.txt").c_str())); // a full name, not the default folder
    path_setdefault(top, 0);
    // With the default set to top, a bare name under id 0 is still not found, so path_exists does
    // not look in the default folder.
    EXPECT_FALSE(path_exists(0, "file.txt"));

    EXPECT_FALSE(path_isroot(top));
    t_sysref r;
    ASSERT_EQ(sysref_frompath(&r, "/"), 0);
    // The id of "/" is the only one in this test that path_isroot accepts.
    EXPECT_TRUE(path_isroot(path_fromfsref(&r)));
}

TEST_F(PathTable, FullNamesBothWays)
{
    mkdirs("n");
    write("n/f.txt", "x");
    short n = folder("n");
    char full[MAX_PATH_CHARS];
    ASSERT_EQ(path_topathname(n, "f.txt", full), 0);
    // Full names have the form "<boot>:<absolute path>", for example "<boot>:/tmp/x/n/f.txt".
    EXPECT_EQ(std::string(full), std::string(path_getboot()) + ":" + root + "/n/f.txt");
    EXPECT_EQ(path_topathname(n, "missing.txt", full), -1);
    // The potential form builds the name even when the file does not exist, where path_topathname
    // returns -1.
    ASSERT_EQ(path_topotentialname(n, "missing.txt", full, 0), 0);

    short id = 0;
    char name[MAX_FILENAME_CHARS];
    ASSERT_EQ(path_frompathname((std::string(path_getboot()) + ":" + root + "/n/f.txt").c_str(), &id, name),
              0);
    EXPECT_EQ(id, n);
    EXPECT_STREQ(name, "f.txt");
    EXPECT_EQ(path_frompathname((root + "/n/missing.txt").c_str(), &id, name), -1);
    // A missing file in an existing folder still gives the folder's id and the leaf name; if the
    // folder itself is missing, the call returns -1, as the next line checks.
    ASSERT_EQ(path_frompotentialpathname((root + "/n/missing.txt").c_str(), &id, name), 0);
    EXPECT_EQ(id, n);
    EXPECT_STREQ(name, "missing.txt");
    EXPECT_EQ(path_frompotentialpathname((root + "/nofolder/missing.txt").c_str(), &id, name), -1);

    char sys[MAX_PATH_CHARS];
    ASSERT_EQ(path_toabsolutesystempath(n, "f.txt", sys), 0);
    // The system path has no boot prefix, only the plain absolute name.
    EXPECT_EQ(std::string(sys), root + "/n/f.txt");

    uint16_t *u16 = nullptr;
    long len = 0;
    // The UTF-16 buffer and its length are allocated by the call and freed below with
    // sysmem_freeptr; passing it back must give the same id and name.
    ASSERT_EQ(path_topotentialunicodename(n, "f.txt", &u16, &len), 0);
    ASSERT_EQ(path_fromunicodepathname(u16, &id, name, 1), 0);
    EXPECT_EQ(id, n);
    EXPECT_STREQ(name, "f.txt");
    sysmem_freeptr(u16);

    // A package (".kzo" folder) counts as a file in a name.
    mkdirs("n/thing.kzo");
    ASSERT_EQ(path_frompathname((root + "/n/thing.kzo").c_str(), &id, name), 0);
    EXPECT_EQ(id, n);
    EXPECT_STREQ(name, "thing.kzo");
}

TEST_F(PathTable, WellKnownFolders)
{
    // The program and support folders are real folders in the table, so their ids are negative.
    EXPECT_LT(path_getapppath(), 0);
    EXPECT_LT(path_getsupportpath(), 0);
    // In this fixture the user folder is the scratch folder's "home".
    EXPECT_EQ(path_userfolder(), folder("home"));
    EXPECT_EQ(path_desktopfolder(), 0); // not there yet
    mkdirs("home/Desktop");
    EXPECT_EQ(path_desktopfolder(), folder("home/Desktop"));
    mkdirs("home/Documents");
    // The first call creates Documents/Nox, and a second call returns the same id.
    short nox = path_usernoxfolder();
    EXPECT_LT(nox, 0);
    EXPECT_TRUE(exists("home/Documents/Nox"));
    EXPECT_EQ(path_usernoxfolder(), nox);
}

// The table grows by 512 slots when none is free, keeping every id it gave. Start-up may already
// have grown it (it gives an id to every folder under the program's own folder, whose count
// depends on the build), so the test starts from whatever capacity it finds.
TEST_F(PathTable, GrowthKeepsIdsAndTheLimitStopsGrowth)
{
    long highest = path_table_highest_internal();
    long capacity = path_table_capacity_internal();
    ASSERT_GE(capacity, PATH_TABLE_INITIAL);
    ASSERT_EQ((capacity - PATH_TABLE_INITIAL) % PATH_TABLE_GROW, 0);
    ASSERT_LT(highest, capacity);
    mkdirs("many");
    short first = 0;
    // With highest 40 and capacity 512, for example, folders d41 through d513 are made; going past
    // the capacity forces exactly one growth step.
    for (long slot = highest + 1; slot <= capacity + 1; ++slot) {
        std::string d = "many/d" + std::to_string(slot);
        mkdirs(d);
        short id = folder(d);
        // Slots are handed out in order, so slot n always yields id -n.
        ASSERT_EQ(id, -slot);
        if (!first) first = id;
    }
    EXPECT_EQ(path_table_capacity_internal(), capacity + PATH_TABLE_GROW);
    // An id given out before the growth still resolves to the same folder afterwards.
    EXPECT_EQ(folder("many/d" + std::to_string(highest + 1)), first);

    // The 16-bit id range is the limit: growth stops there with an error, no id wraps.
    path_table_setmaxslots_internal(capacity + 2);
    mkdirs("many/last");
    // A limit of capacity + 2 slots still allows the id -(capacity + 2).
    EXPECT_EQ(folder("many/last"), -(capacity + 2));
    mkdirs("many/over");
    nox_test_console_clear();
    // Past the limit the lookup returns 0 and posts an error instead of wrapping into another id.
    EXPECT_EQ(folder("many/over"), 0);
    EXPECT_TRUE(nox_test_console_contains("path table full"));
    path_table_setmaxslots_internal(0);
    // With the limit lifted, the next slot goes to the folder whose request failed, so that failed
    // request took up no slot.
    EXPECT_EQ(folder("many/over"), -(capacity + 3));
}
