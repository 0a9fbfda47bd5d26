// Projects: organising the project folder into category folders, consolidating and
// deconsolidating, snapshots, and the device file header read by device snapshots.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>

#include <regex>
#include <string>
#include <vector>

#include "core/files/fileops.h"
#include "jpatcherlib/projects/tests/project_ops_fixture.h"
#include "tests/support/model/search_folder.h"

using namespace projtest;

namespace
{

using Files = std::vector<std::string>;

class ProjectOrganizeTest : public ProjectOpsTest
{
  protected:
    // Gives two files the same modification time.
    void same_time(const std::string &a, const std::string &b)
    {
        // Both timeval entries, access time then modification time, get the same fixed value, so
        // the two files end up with equal modification times and only their size and bytes can
        // tell them apart.
        struct timeval t[2] = {{1700000000, 0}, {1700000000, 0}};
        utimes((root + "/" + a).c_str(), t);
        utimes((root + "/" + b).c_str(), t);
    }
    // Loads "<name>.noxproj" from the folder of that name under the scratch root, so "O" loads
    // O/O.noxproj.
    t_project *project(const char *name)
    {
        t_project *p = load((std::string(name) + ".noxproj").c_str(), folder(name));
        // Switching autoorganize off right after loading keeps file changes from moving files on
        // their own, so each test decides when organising runs; a null project is passed back as
        // is for the caller's ASSERT.
        if (p) p->autoorganize = 0;
        return p;
    }
};

// ---- organisation -------------------------------------------------------------------------------------

TEST_F(ProjectOrganizeTest, FilesMoveIntoTheirCategoryFolders)
{
    // The layout mixes a loose script, a hidden file, openactions.txt and the project file that
    // stay in the root, a text file in an ordinary subfolder, a script already in code, two empty
    // folders and a loose wav that is not an item.
    file("O/a.js");
    file("O/.hidden.js");
    file("O/openactions.txt");
    file("O/O.noxproj", "{}");
    file("O/sub/c.txt");
    file("O/code/keep.js");
    folder("O/media");
    folder("O/stuff");
    file("O/extra.wav");
    t_project *p = project("O");
    ASSERT_NE(p, nullptr);
    // Without the all-files switch only items move.
    t_dataspec *a = additem(p, "O/a.js");
    ASSERT_NE(a, nullptr);
    // With the all-files argument at 0 only a.js, the one item, is considered; a return of 1 means
    // something moved.
    EXPECT_EQ(project_organize(p, 0), 1);
    EXPECT_TRUE(exists("O/code/a.js"));
    EXPECT_TRUE(exists("O/extra.wav")) << "not an item";
    EXPECT_EQ(a->watcher != nullptr, true) << "the moved item is watched where it went";
    // With the argument at 1 every visible loose file is placed too: c.txt leaves sub for data and
    // extra.wav goes to media, while the hidden file, openactions.txt and the project file stay in
    // the root.
    EXPECT_EQ(project_organize(p, 1), 1);
    EXPECT_EQ(files("O"), (Files{".hidden.js", "O.noxproj", "code/a.js", "code/keep.js", "data/c.txt",
                                 "media/extra.wav", "openactions.txt"}));
    EXPECT_TRUE(exists("O/stuff")) << "an empty folder of another name stays";
    // sub is left behind even though its only file was moved out of it.
    EXPECT_TRUE(exists("O/sub"));
    // A return of 0 means no file was moved.
    EXPECT_EQ(project_organize(p, 1), 0) << "a second run finds nothing to do";
}

TEST_F(ProjectOrganizeTest, AnEmptyCategoryFolderGoesUnlessSomethingHidesInIt)
{
    // media is empty, patchers holds only a hidden file, and stuff is empty but is not a category
    // name.
    folder("E/media");
    file("E/patchers/.keep");
    folder("E/stuff");
    t_project *p = project("E");
    ASSERT_NE(p, nullptr);
    // x.txt is made after the project is loaded so the run has something to move and returns 1.
    file("E/x.txt");
    EXPECT_EQ(project_organize(p, 1), 1);
    EXPECT_FALSE(exists("E/media"));
    EXPECT_TRUE(exists("E/patchers/.keep")) << "a folder holding a hidden file is never deleted";
    EXPECT_TRUE(exists("E/stuff"));
}

TEST_F(ProjectOrganizeTest, TwinsMergeOrAreSetAside)
{
    // Four name clashes are set up: a.js has equal bytes and equal time in both places, b.js
    // differs in size, d.js differs only in its bytes, and c.js clashes from sub rather than from
    // the root.
    file("T/a.js", "same");
    file("T/code/a.js", "same");
    same_time("T/a.js", "T/code/a.js");
    file("T/b.js", "the root copy");
    file("T/code/b.js", "code copy");
    // Same size and time, other bytes: not identical.
    file("T/d.js", "root d");
    file("T/code/d.js", "code d");
    same_time("T/d.js", "T/code/d.js");
    file("T/sub/c.js", "sub copy");
    file("T/code/c.js", "code c");
    t_project *p = project("T");
    ASSERT_NE(p, nullptr);
    // Clearing first leaves only this run's messages in posted.
    nox_test_console_clear();
    EXPECT_EQ(project_organize(p, 1), 1);
    const std::vector<std::string> posted = nox_test_console_take();
    EXPECT_TRUE(has(posted,
        "Multiple identical files named a.js were found in the project folder. Merged to code."));
    EXPECT_FALSE(exists("T/a.js"));
    EXPECT_EQ(read("T/code/a.js"), "same");
    // The different root copy goes to this run's folder inside "duplicates".
    Files dups = files("T/duplicates");
    // The listing is sorted and both set-aside files sit in the same run folder, so b.js comes
    // before d.js; only the part after '/' is compared, because the folder name carries a time
    // stamp.
    ASSERT_EQ(dups.size(), 2u);
    EXPECT_EQ(dups[1].substr(dups[1].find('/')), "/d.js");
    EXPECT_EQ(read("T/code/d.js"), "code d");
    // The run folder is "duplicates_" followed by a stamp of the form dddd-dd-dd_dd-dd-dd, and the
    // message below must name that same folder.
    EXPECT_TRUE(std::regex_match(dups[0], std::regex(R"(duplicates_\d{4}-\d\d-\d\d_\d\d-\d\d-\d\d/b\.js)"))) << dups[0];
    EXPECT_TRUE(has(posted, "Multiple files named b.js were found in the project folder. The copy in the "
                                          "root was disabled to " +
                                          dups[0].substr(0, dups[0].find('/')) + "."));
    EXPECT_EQ(read("T/duplicates/" + dups[0]), "the root copy");
    EXPECT_EQ(read("T/code/b.js"), "code copy");
    // A different copy elsewhere stays where it is, reported.
    EXPECT_TRUE(has(posted, "Multiple files named c.js were found in the project folder (this one in " +
                                          nox_projects::folder_fullname(folder("T/sub")) + "). Please remove or rename any unused copies."));
    EXPECT_EQ(read("T/sub/c.js"), "sub copy");
    // Once the conflict is settled nothing is left to do: the duplicates folder is never walked.
    remove((root + "/T/sub/c.js").c_str());
    EXPECT_EQ(project_organize(p, 1), 0);
}

TEST_F(ProjectOrganizeTest, AFailedMoveIsReportedAndTheRunGoesOn)
{
    // A plain file named "code" sits where the code folder would be made, so moving a.js there has
    // to fail.
    file("F/code", "a file where the folder should be");
    file("F/a.js", "script");
    file("F/t.txt");
    t_project *p = project("F");
    ASSERT_NE(p, nullptr);
    nox_test_console_clear();
    project_organize(p, 1);
    EXPECT_TRUE(nox_test_console_contains("project: could not move a.js into code"));
    // a.js keeps its place and its bytes after the failed move, and t.txt is still moved to data.
    EXPECT_EQ(read("F/a.js"), "script") << "nothing is lost";
    EXPECT_TRUE(exists("F/data/t.txt")) << "the other moves are made";
}

TEST_F(ProjectOrganizeTest, TheFlagAndTheFolderWatchers)
{
    t_project *p = project("W");
    ASSERT_NE(p, nullptr);
    // The hidden file keeps patchers from counting as empty, so organising does not remove it and
    // its watcher can be checked.
    file("W/patchers/.keep"); // not empty: it stays
    // The flag is set through the attribute setter, not the field, because that is the path that
    // makes the watchers: slot 0 is the project folder, slot 1 is patchers, and slot 2, media,
    // stays null because that folder does not exist.
    object_attr_setlong(p, S("autoorganize"), 1);
    EXPECT_NE(p->state->folderwatchers[0], nullptr) << "the project folder is watched";
    EXPECT_NE(p->state->folderwatchers[1], nullptr) << "\"patchers\" exists and is watched";
    EXPECT_EQ(p->state->folderwatchers[2], nullptr) << "\"media\" does not exist";
    // A folder change organises the folder.
    file("W/late.txt");
    ASSERT_NE(additem(p, "W/late.txt"), nullptr);
    // While the flag is on, a filechanged message organises the folder, so the new text item moves
    // into data.
    object_method(p, S("filechanged"), (void *)"", (void *)0);
    EXPECT_TRUE(exists("W/data/late.txt"));
    // Clearing the flag through the setter releases every folder watcher, and later changes move
    // nothing.
    object_attr_setlong(p, S("autoorganize"), 0);
    for (t_object *w : p->state->folderwatchers)
        EXPECT_EQ(w, nullptr);
    file("W/later.txt");
    ASSERT_NE(additem(p, "W/later.txt"), nullptr);
    object_method(p, S("filechanged"), (void *)"", (void *)0);
    EXPECT_TRUE(exists("W/later.txt")) << "without the flag nothing moves";

    // A project file with the flag organises every file of the folder when it is read.
    file("R/R.noxproj", R"({"name":"R","autoorganize":1})");
    file("R/loose.txt");
    ASSERT_NE(load("R.noxproj", folder("R")), nullptr);
    EXPECT_EQ(files("R"), (Files{"R.noxproj", "data/loose.txt"}));
}

// ---- consolidation -----------------------------------------------------------------------------------

TEST_F(ProjectOrganizeTest, ConsolidatingTwiceGivesTheSameLayout)
{
    // The project holds a patcher item, a wav item in a stray folder, junk.bin that is no item, a
    // .git folder, and an item from a folder outside the project.
    file("C/patchers/main.noxpat", R"({"patcher":{"boxes":[],"lines":[]}})");
    file("C/stray/x.wav", "wave");
    file("C/junk.bin", "junk");
    file("C/.git/config", "git");
    file("outside/ext.txt", "text");
    t_project *p = project("C");
    ASSERT_NE(p, nullptr);
    ASSERT_NE(additem(p, "C/patchers/main.noxpat"), nullptr);
    ASSERT_NE(additem(p, "C/stray/x.wav"), nullptr);
    t_dataspec *ext = additem(p, "outside/ext.txt");
    ASSERT_NE(ext, nullptr);
    // Expected result: the stray wav goes to media, the outside text file is copied into data, the
    // file that is no item goes to _DeletedItems, and .git is left alone.
    const Files expected{".git/config", "_DeletedItems/junk.bin", "data/ext.txt", "media/x.wav", "patchers/main.noxpat"};
    object_method(p, S("consolidate"));
    EXPECT_EQ(files("C"), expected);
    EXPECT_EQ(read("outside/ext.txt"), "text") << "a file from outside is copied, not moved";
    // After the copy the outside item counts as local and no longer keeps a folder of its own
    // (path 0).
    EXPECT_EQ(ext->local, 1);
    EXPECT_EQ(ext->path, 0);
    // A second consolidation must give the same listing, with no _ConsolidateTemp folder and no
    // stray folder left behind.
    object_method(p, S("consolidate"));
    EXPECT_EQ(files("C"), expected);
    EXPECT_FALSE(exists("C/_ConsolidateTemp"));
    EXPECT_FALSE(exists("C/stray"));
    EXPECT_EQ(p->autoorganize, 0) << "the flag is as it was";
}

TEST_F(ProjectOrganizeTest, APatcherThatStaysOpenStopsConsolidation)
{
    file("S/patchers/main.noxpat", R"({"patcher":{"boxes":[],"lines":[]}})");
    file("S/loose.wav");
    t_project *p = project("S");
    ASSERT_NE(p, nullptr);
    t_dataspec *main = additem(p, "S/patchers/main.noxpat");
    ASSERT_NE(main, nullptr);
    // The patcher item is given the object from stubborn_new as its open patcher, with the open
    // count at 1; project_consolidate then returns 0 and leaves the files, the pointer and the
    // count as they were.
    t_object *stubborn = stubborn_new();
    main->openpatcher = stubborn;
    p->opencount = 1;
    const Files before = files("S");
    EXPECT_EQ(project_consolidate(p, 1, 0), 0);
    EXPECT_EQ(files("S"), before);
    EXPECT_EQ(main->openpatcher, stubborn);
    EXPECT_EQ(p->opencount, 1);
    // Both are reset before the object is freed, so the project does not keep a pointer to a freed
    // object.
    main->openpatcher = nullptr;
    p->opencount = 0;
    object_free(stubborn);
}

TEST_F(ProjectOrganizeTest, DeconsolidatingReturnsToGlobalCopies)
{
    // Both wavs are local media items, but only g.wav gets a global copy.
    file("G/media/g.wav", "local");
    file("G/media/only.wav", "only here");
    t_project *p = project("G");
    ASSERT_NE(p, nullptr);
    t_dataspec *g = additem(p, "G/media/g.wav");
    t_dataspec *only = additem(p, "G/media/only.wav");
    ASSERT_TRUE(g && only);
    file("global/g.wav", "global");
    short global = 0;
    long slow = 0;
    // The global folder joins the search path only for the deconsolidate call; global and slow
    // hold the values that nox_test_searchpath_leave needs to undo the join.
    ASSERT_TRUE(nox_test_searchpath_join(root + "/global", &global, &slow));
    object_method(p, S("deconsolidate"));
    nox_test_searchpath_leave(global, slow);
    EXPECT_EQ(g->local, 0) << "a global copy exists";
    EXPECT_EQ(only->local, 1);
    EXPECT_EQ(read("G/media/only.wav"), "only here");
    // The replaced local g.wav goes to _DeletedItems and keeps its media subfolder, while
    // only.wav, with no global copy, stays local.
    EXPECT_EQ(files("G"), (Files{"_DeletedItems/media/g.wav", "media/only.wav"}));
}

// ---- snapshots ------------------------------------------------------------------------------------------

TEST_F(ProjectOrganizeTest, Snapshots)
{
    file("Snap/patchers/main.noxpat", R"({"patcher":{"boxes":[],"lines":[]}})");
    file("Snap/loose.txt", "loose");
    t_project *p = project("Snap");
    ASSERT_NE(p, nullptr);
    ASSERT_NE(additem(p, "Snap/patchers/main.noxpat"), nullptr);
    short out = folder("out");
    const Files before = files("Snap");
    // Cancelled: nothing happens.
    answers().push_back({true});
    EXPECT_EQ(project_consolidate(p, 1, 1), 0);
    EXPECT_TRUE(std::regex_match(proposed(), std::regex(R"(Snap_\d{8}_\d{6}\.noxzip)"))) << proposed();
    EXPECT_TRUE(ziplog().calls.empty());
    EXPECT_TRUE(files("out").empty());
    EXPECT_EQ(files("Snap"), before);
    // Taken: a consolidated copy is zipped under the chosen name and the copy is deleted.
    answers().push_back({false, "mine", out, 0});
    EXPECT_EQ(project_consolidate(p, 1, 1), 1);
    ASSERT_EQ(ziplog().calls.size(), 1u);
    // The zip command names the temporary copy ".../mine" and then the destination archive path.
    EXPECT_NE(ziplog().calls[0].find("/mine " + root + "/out/mine.noxzip"), std::string::npos) << ziplog().calls[0];
    // Inside the archive the project file takes the snapshot's name, and loose.txt, which is no
    // item, sits in _DeletedItems.
    EXPECT_EQ(ziplog().zipped, (Files{"_DeletedItems/loose.txt", "mine.noxproj", "patchers/main.noxpat"}));
    EXPECT_TRUE(exists("out/mine.noxzip"));
    char temp[MAX_PATH_CHARS];
    // The temporary folder is turned into a system path so stat can show that the "mine" copy was
    // deleted.
    ASSERT_EQ(path_toabsolutesystempath(path_tempfolder(), "", temp), 0);
    struct stat st;
    EXPECT_NE(stat((std::string(temp) + "/mine").c_str(), &st), 0) << "the copy is deleted";
    EXPECT_EQ(files("Snap"), before) << "the project itself is untouched";
    // Without the archive object the snapshot fails.
    ziplog().missing = true;
    answers().push_back({false, "again", out, 0});
    nox_test_console_clear();
    EXPECT_EQ(project_consolidate(p, 1, 1), 0);
    EXPECT_TRUE(nox_test_console_contains("could not create the snapshot again.noxzip"));
    // Any "again" folder in the temp folder is deleted so later tests start without it.
    path_deletefolder(path_tempfolder(), "again");
}

// ---- the device file header ---------------------------------------------------------------------------

TEST(ProjectDeviceHeader, ChunksUpToThePatcherChunk)
{
    // Builds one chunk: a 4-byte tag, the length with its low byte first, then payload bytes;
    // chunk("ptch", 3, 3) gives "ptch" 03 00 00 00 "ppp", 11 bytes.
    auto chunk = [](const char *tag, uint32_t length, size_t payload) {
        std::string s(tag, 4);
        for (int i = 0; i < 4; ++i)
            s += (char)(length >> (8 * i));
        return s + std::string(payload, 'p');
    };
    // The expected length is the offset just past the patcher chunk's tag and length: after an 8+4
    // byte "ampf" chunk, "ptch" starts at 12, so 12+8 = 20; at offset 0 it is 8; an "ampf" chunk
    // of 8+120 bytes puts "ptch" at 128, where it is no longer found.
    struct {
        const char *what;
        std::string bytes;
        bool found;
        size_t length;
    } cases[] = {
        {"kind then patcher", chunk("ampf", 4, 4) + chunk("ptch", 100, 100), true, 20},
        {"patcher first", chunk("ptch", 3, 3), true, 8},
        {"no patcher chunk", chunk("ampf", 4, 4) + chunk("xxxx", 2, 2), false, 0},
        {"a chunk longer than the header", chunk("ampf", 0xffffffffu, 0) + chunk("ptch", 1, 1), false, 0},
        {"patcher chunk past 128 bytes", chunk("ampf", 120, 120) + chunk("ptch", 1, 1), false, 0},
        {"cut short", std::string("ptc"), false, 0},
        {"empty", std::string(), false, 0},
    };
    for (const auto &c : cases) {
        size_t length = 0;
        // length is only checked when a chunk is found, so the value the parser leaves on failure
        // is not tested.
        EXPECT_EQ(nox_projects::parse_device_header(reinterpret_cast<const unsigned char *>(c.bytes.data()),
                                                    c.bytes.size(), &length),
                  c.found)
            << c.what;
        if (c.found) {
            EXPECT_EQ(length, c.length) << c.what;
        }
    }
}

} // namespace
