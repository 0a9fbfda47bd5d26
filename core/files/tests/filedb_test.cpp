// The file database: schema, the full update and restarts over a fixture search path, validity,
// the add-folder thread, old databases, filters, names with quotes and wildcards, roles.
#include "core/kernel/quittask.h"
#include "core/files/tests/filedb_fixture.h"

#include <sys/stat.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "core/files/db.h"
#include "core/files/filekind.h"
#include "core/files/pathcache.h"
#include "core/files/searchpath.h"
#include "core/kernel/atom.h"
#include "core/kernel/class.h"
#include "core/shell/preferences.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/shell/post.h"
#include "tests/support/tick_loop.h"

namespace
{

// Counts the "newfilebrowser" messages it receives.
int g_browsers = 0;
// Counts into g_browsers, which the browser test resets to 0 before it starts the database.
void probe_newfilebrowser(t_object *) { ++g_browsers; }
// Builds the probe class on the first call only: the static pointer makes later calls return that
// same class without calling class_new or class_register again. Its instances are bare t_object
// values with no fields of their own.
t_noxclass *probe_class()
{
    static t_noxclass *c = nullptr;
    if (!c) {
        c = class_new("filedb_probe", nullptr, nullptr, sizeof(t_object), nullptr, 0);
        // The handler is cast through a plain function pointer to the method type so
        // class_addmethod can store it; no typed arguments are listed after the message name.
        class_addmethod(c, reinterpret_cast<method>(reinterpret_cast<void (*)()>(probe_newfilebrowser)),
                        "newfilebrowser", 0);
        class_register(gensym("nobox"), c);
    }
    return c;
}

// pathcache_db_enable is never called here, so pathcache_new leaves no handle. pathcache_sql then
// returns 0 without running anything, no file exists at dbfile(), and the ready symbol's thing
// stays unset.
TEST_F(FileDbTest, DisabledMakesNoDatabaseAndNoFile)
{
    searchpath({{"a", {"one.noxpat"}}});
    pathcache_new();
    EXPECT_EQ(pathcache_getdb(), nullptr);
    EXPECT_EQ(pathcache_sql(nullptr, "SELECT 1"), 0);
    struct stat st;
    EXPECT_NE(stat(dbfile().c_str(), &st), 0);
    EXPECT_EQ(gensym("###NOX_DB_READY###")->thing, nullptr);
}

TEST_F(FileDbTest, FirstStartBuildsSchemaAndIndexesEveryFile)
{
    // Folder "c" is empty and "four" has no suffix. Both still count: four files in all, and four
    // path rows, one per searched folder.
    searchpath({{"a", {"one.noxpat", "two.txt"}}, {"b", {"three.noxpat"}}, {"c", {}}, {"d", {"four"}}});
    start();
    ASSERT_NE(pathcache_getdb(), nullptr);
    EXPECT_EQ(one("SELECT value FROM environment WHERE key = 'version'"), "6.1.0");
    // Rows 1 to 4 of types and rows 1 to 3 of roles are fixed rows written with the schema, before
    // any file is seen.
    Rows types = query("SELECT type_id, fcc, description FROM types WHERE type_id <= 4 ORDER BY type_id");
    ASSERT_EQ(types.size(), 4u);
    EXPECT_EQ(types[0], (std::vector<std::string>{"1", "fold", "Folder"}));
    EXPECT_EQ(types[1], (std::vector<std::string>{"2", "", "None"}));
    EXPECT_EQ(types[2], (std::vector<std::string>{"3", "    ", "None"}));
    EXPECT_EQ(types[3], (std::vector<std::string>{"4", "iLaI", "Internal Object"}));
    Rows roles = query("SELECT role_id, rolename, show_suffix FROM roles WHERE role_id <= 3 ORDER BY role_id");
    ASSERT_EQ(roles.size(), 3u);
    EXPECT_EQ(roles[0], (std::vector<std::string>{"1", "file", "1"}));
    EXPECT_EQ(roles[1], (std::vector<std::string>{"2", "folder", "1"}));
    EXPECT_EQ(roles[2], (std::vector<std::string>{"3", "object", "0"}));

    Rows files = query("SELECT filename, validity FROM files ORDER BY filename");
    ASSERT_EQ(files.size(), 4u);
    // A full update leaves every file row at validity 1. The filename is streamed so that a
    // failure names the row.
    for (const auto &f : files) EXPECT_EQ(f[1], "1") << f[0];
    // Each indexed file also gets one objects row with flags 1, so the count matches the four
    // files.
    EXPECT_EQ(one("SELECT count(*) FROM objects WHERE flags = 1"), "4");
    // Each file row sits in its own folder's row.
    EXPECT_EQ(one("SELECT p.pathname FROM files f JOIN paths p ON f.path_id_ext = p.path_id WHERE f.filename = "
                  "'three.noxpat'"),
              "b");
    EXPECT_EQ(one("SELECT count(*) FROM paths"), "4");

    EXPECT_EQ(logcount("Nox: starting db update (schema version 6.1.0)"), 1);
    EXPECT_EQ(logcount("Nox: db update complete"), 1);
    // Once the update is done, the ready symbol's thing holds the pointer value 1 and
    // pathcache_isready agrees.
    EXPECT_EQ(gensym("###NOX_DB_READY###")->thing, reinterpret_cast<t_object *>(1));
    EXPECT_EQ(pathcache_isready(), 1);
}

TEST_F(FileDbTest, SecondStartListsNoUnchangedFolderAndMarksDeletedFilesGone)
{
    searchpath({{"a", {"one.noxpat", "two.txt"}}, {"b", {"three.noxpat"}}});
    start();
    // The checks below rely on this call putting executed statements into the log, so that
    // logcount can see the folder-listing query.
    pathcache_db_log(1, 1);
    restart();
    // Nothing on disk changed between the starts, so the second start must not list any folder's
    // files again.
    EXPECT_EQ(logcount("SELECT file_id, filename, date_modified FROM files"), 0) << "an unchanged folder was listed";
    Rows files = query("SELECT filename, validity FROM files");
    ASSERT_EQ(files.size(), 3u);
    for (const auto &f : files) EXPECT_EQ(f[1], "1") << f[0];

    // The file is removed from disk only. Its row stays in the table and is marked -1 at the next
    // start rather than deleted.
    unlink((root + "/a/two.txt").c_str());
    restart();
    EXPECT_EQ(validity("two.txt"), "-1");
    EXPECT_EQ(validity("one.noxpat"), "1");
    EXPECT_EQ(validity("three.noxpat"), "1");
    EXPECT_EQ(one("SELECT count(*) FROM files"), "3") << "the known files are updated, not inserted again";
    EXPECT_EQ(one("SELECT count(*) FROM objects"), "3");
}

TEST_F(FileDbTest, FolderLeavingTheSearchListIsGoneAtTheNextStart)
{
    searchpath({{"a", {"one.noxpat"}}, {"b", {"three.noxpat"}}});
    start();
    // Unhooks the first search-list link by hand. Its next pointer is cleared before the free, so
    // the freed link no longer points into the live list.
    t_pathlink *first = *path_getsearchlist();
    *path_getsearchlist() = first->next;
    first->next = nullptr;
    pathlink_free(first);
    restart();
    // The dropped folder's file turns -1, while the folder still listed keeps 1.
    EXPECT_EQ(validity("one.noxpat"), "-1");
    EXPECT_EQ(validity("three.noxpat"), "1");
}

TEST_F(FileDbTest, FolderAddedDuringTheFirstUpdateIsIndexedAfterIt)
{
    std::vector<std::pair<std::string, std::vector<std::string>>> folders;
    // Seven folders with one file each make the first update long enough for the late folder to be
    // queued while it runs.
    for (int i = 0; i < 7; ++i) folders.push_back({"f" + std::to_string(i), {"x" + std::to_string(i) + ".txt"}});
    searchpath(folders);
    mkdirs("late");
    write("late/late.txt");
    write("late/later.txt");
    // "late" exists on disk but is not in the search list, so only the addfolder calls below can
    // bring its files in.
    short late = folder("late");
    // A sleep of 50 is set before the update starts; the test counts on the update still running
    // when the folder is queued.
    pathcache_setupdatesleep(50);
    pathcache_db_enable(1);
    pathcache_new();
    pathcache_addfolder(late);
    pathcache_addfolder(late); // queued twice while the update runs: indexed, not doubled
    // Ticks the loop until the background work is idle; the checks below are only meaningful after
    // that.
    pathcache_waitidle(nox_tickloop_tick);
    EXPECT_EQ(validity("late.txt"), "1");
    EXPECT_EQ(validity("later.txt"), "1");
    EXPECT_EQ(one("SELECT count(*) FROM files WHERE filename = 'late.txt'"), "1");
    // 7 files from the search list plus the 2 in "late" gives 9, so the folder queued twice was
    // indexed once.
    EXPECT_EQ(one("SELECT count(*) FROM files"), "9");
}

TEST_F(FileDbTest, FolderAddedThroughTheSearchListClient)
{
    searchpath({{"a", {"one.noxpat"}}});
    start();
    mkdirs("extra");
    write("extra/e.txt");
    // Adding to the search list is enough for the folder to reach the database; no
    // pathcache_addfolder call is made.
    path_addpath(folder("extra"), 0, 0);
    pathcache_waitidle(nox_tickloop_tick);
    EXPECT_EQ(validity("e.txt"), "1");
}

TEST_F(FileDbTest, FoldersQueuedWhileTheAddFolderThreadRunsAreAllIndexed)
{
    searchpath({{"a", {"one.noxpat"}}});
    start();
    std::vector<short> ids;
    // Twelve folders of twenty files each give a queue long enough that later folders arrive while
    // an add-folder run is working.
    for (int i = 0; i < 12; ++i) {
        std::string dir = "q" + std::to_string(i);
        mkdirs(dir);
        for (int k = 0; k < 20; ++k) write(dir + "/f" + std::to_string(i) + "_" + std::to_string(k) + ".txt");
        ids.push_back(folder(dir));
    }
    // The first folder starts a run; the others arrive while it works, some between ticks.
    for (size_t i = 0; i < ids.size(); ++i) {
        pathcache_addfolder(ids[i]);
        // Ticks at i = 0, 3, 6 and 9 only, so some folders are queued between ticks and the rest
        // while the thread is busy.
        if (i % 3 == 0) nox_tickloop_tick();
    }
    pathcache_waitidle(nox_tickloop_tick);
    // 1 file from "a" plus 12 × 20 queued files gives 241 valid rows.
    EXPECT_EQ(one("SELECT count(*) FROM files WHERE validity = 1"), std::to_string(1 + 12 * 20));
}

TEST_F(FileDbTest, RemovedAndReaddedFolderComesBackValid)
{
    searchpath({{"a", {"one.noxpat", "two.txt"}}});
    start();
    short a = folder("a");
    // The removal takes effect at once: validity is checked before any waiting.
    pathcache_removefolder(a, 0);
    EXPECT_EQ(validity("one.noxpat"), "-1");
    pathcache_addfolder(a); // same contents, same signature
    pathcache_waitidle(nox_tickloop_tick);
    EXPECT_EQ(validity("one.noxpat"), "1");
    EXPECT_EQ(validity("two.txt"), "1");
}

TEST_F(FileDbTest, OldVersionIsBackedUpAndRebuilt)
{
    searchpath({{"a", {"one.noxpat"}}});
    start();
    // Forging an older version string and a stray path row makes the next start treat this as an
    // old database.
    pathcache_sql(nullptr, "UPDATE environment SET value = '6.0.0' WHERE key = 'version'");
    pathcache_sql(nullptr, "INSERT INTO paths (pathname) VALUES ('stale')");
    restart();
    EXPECT_EQ(logcount("WARNING! Your database is old. We need to toss it.  It will be backed up and then we will "
                       "rebuild a new db for you."),
              1);
    struct stat st;
    // The old file is kept beside the new one under the same name with ".old" appended.
    EXPECT_EQ(stat((dbfile() + ".old").c_str(), &st), 0);
    EXPECT_EQ(one("SELECT value FROM environment WHERE key = 'version'"), "6.1.0");
    // The stray row is absent and the files are indexed again, so the database was rebuilt rather
    // than patched.
    EXPECT_EQ(one("SELECT count(*) FROM paths WHERE pathname = 'stale'"), "0");
    EXPECT_EQ(validity("one.noxpat"), "1");
    EXPECT_EQ(one("SELECT count(*) FROM roles WHERE role_id <= 3"), "3");
}

TEST_F(FileDbTest, NamesWithQuotesAndWildcardsAreFoundByTheirOwnNamesOnly)
{
    // "fx1" comes first: a pattern match of "f_1" would take its row.
    searchpath({{"fx1", {"100xxa.noxpat"}}, {"f_1", {"it's \"q\".noxpat", "100%_a.noxpat"}}});
    start();
    EXPECT_EQ(validity("it's \"q\".noxpat"), "1");
    EXPECT_EQ(validity("100%_a.noxpat"), "1");
    // one() formats its SQL with the given arguments, here putting the name between double quotes.
    EXPECT_EQ(one("SELECT count(*) FROM files WHERE filename = \"%s\"", "100%_a.noxpat"), "1");
    EXPECT_EQ(one("SELECT p.pathname FROM files f JOIN paths p ON f.path_id_ext = p.path_id WHERE f.filename = "
                  "\"%s\"", "it's \"q\".noxpat"),
              "f_1");
    // A second start finds each folder's own row: files stay in their folders.
    restart();
    // Still two path rows after the restart, so neither folder's lookup found or added a wrong
    // row.
    EXPECT_EQ(one("SELECT count(*) FROM paths"), "2");
    EXPECT_EQ(one("SELECT p.pathname FROM files f JOIN paths p ON f.path_id_ext = p.path_id WHERE f.filename = "
                  "'100xxa.noxpat'"),
              "fx1");
    EXPECT_EQ(one("SELECT count(*) FROM files WHERE validity = 1"), "3");
}

TEST_F(FileDbTest, FilterRulesIncludeIgnoreAndFolderStar)
{
    searchpath({{"inc", {"p.noxpat", "t.txt"}},
                {"ign", {"p2.noxpat", "t2.txt"}},
                {"tree", {"top.noxpat"}},
                {"tree/sub", {"below.noxpat", "below.txt"}}});
    t_symbol *patcherkind = nullptr;
    // The kind symbol is taken from a real file, so the rules name the same kind that the indexer
    // computes for patchers.
    filekind_getname("p.noxpat", folder("inc"), &patcherkind);
    ASSERT_NE(patcherkind, nullptr);
    // Each rule is three symbols: the action, the folder as an absolute path, and the file kind.
    auto rule = [&](const char *what, const std::string &dir) {
        t_atom av[3];
        atom_setsym(av, gensym(what));
        atom_setsym(av + 1, gensym((root + "/" + dir).c_str()));
        atom_setsym(av + 2, patcherkind);
        pathcache_db_filter(3, av);
    };
    rule("include", "inc");
    rule("ignore", "ign");
    rule("ignore", "tree/*");
    // Rules of another shape are ignored.
    t_atom bad[2];
    atom_setsym(bad, gensym("ignore"));
    atom_setsym(bad + 1, gensym((root + "/inc").c_str()));
    // Only two atoms, so the rule is dropped. p.noxpat below still being valid shows it had no
    // effect on "inc".
    pathcache_db_filter(2, bad);
    start();
    EXPECT_EQ(validity("p.noxpat"), "1");
    // An empty result means no row at all, which is distinct from the -1 of a file that went
    // missing.
    EXPECT_EQ(validity("t.txt"), "") << "include: only the included kind";
    EXPECT_EQ(validity("p2.noxpat"), "") << "ignore: the ignored kind is skipped";
    EXPECT_EQ(validity("t2.txt"), "1");
    EXPECT_EQ(validity("top.noxpat"), "1") << "folder/* does not apply to the folder itself";
    EXPECT_EQ(validity("below.noxpat"), "");
    EXPECT_EQ(validity("below.txt"), "1");
}

TEST_F(FileDbTest, RoleDefinedBeforeTheDatabaseIsAddedByTheFullUpdate)
{
    searchpath({{"a", {"one.noxpat"}}});
    pathcache_db_enable(1);
    // The database is enabled but not yet created, so the role cannot be written now; the full
    // update writes it later.
    pathcache_role_define("earlyrole", 0);
    EXPECT_EQ(logcount("Nox: db cannot add role -- db not created yet"), 1);
    start();
    EXPECT_EQ(one("SELECT show_suffix FROM roles WHERE rolename = 'earlyrole'"), "0");
    // The new role takes an id after the three fixed roles.
    EXPECT_GT(pathcache_role_id("earlyrole"), 3);
    EXPECT_EQ(pathcache_role_showextension("earlyrole"), 0);
}

TEST_F(FileDbTest, FileBrowserOpensOnceAfterTheFirstUpdateWhenAsked)
{
    // The browser opens only after the first full update of the process, so the test cannot run
    // once another test has finished one.
    if (filedb_fixture::finalisedbefore) GTEST_SKIP() << "a full update already finished in this process";
    searchpath({{"a", {"one.noxpat"}}});
    auto *probe = static_cast<t_object *>(object_alloc(probe_class()));
    t_object *savednox = gensym("nox")->thing;
    // The probe stands in as the "nox" symbol's object, so the "newfilebrowser" message lands in
    // probe_newfilebrowser.
    gensym("nox")->thing = probe;
    char savedoption = g_nox_options.filebrowseratstartup;
    g_nox_options.filebrowseratstartup = 1;
    g_browsers = 0;
    start();
    // Ticks the loop before counting; the test expects the message by then, not necessarily inside
    // start.
    for (int i = 0; i < 5; ++i) nox_tickloop_tick();
    EXPECT_EQ(g_browsers, 1);
    restart();
    for (int i = 0; i < 5; ++i) nox_tickloop_tick();
    EXPECT_EQ(g_browsers, 1) << "only once per process";
    // Restores the option and the symbol's object before freeing the probe, so later tests see the
    // state they had before.
    g_nox_options.filebrowseratstartup = savedoption;
    gensym("nox")->thing = savednox;
    object_free(probe);
}

TEST_F(FileDbTest, TypeKeysAreFoundOrAdded)
{
    start();
    // A type with a suffix and a description gets a new key after the four fixed rows.
    t_atom_long a = pathcache_gettypekey("TEXT", ".txt", "Text");
    EXPECT_GT(a, 4);
    // Lookup uses the code and the suffix; an empty description still finds the same row.
    EXPECT_EQ(pathcache_gettypekey("TEXT", ".txt", ""), a);
    t_atom_long plain = pathcache_gettypekey("TEXT", "", "");
    EXPECT_NE(plain, a);
    // ".other" has no row of its own, so the lookup returns the plain "TEXT" row instead of adding
    // one.
    EXPECT_EQ(pathcache_gettypekey("TEXT", ".other", ""), plain) << "a type falls back to its row without suffix";
    EXPECT_EQ(pathcache_gettypekey("fold", "", ""), 1);
    // Quotes in all three fields do not break the lookup, and the description again plays no part
    // in finding the row.
    EXPECT_EQ(pathcache_gettypekey("it's", "\"q\"", "x'y"), pathcache_gettypekey("it's", "\"q\"", ""));
}

TEST_F(FileDbTest, LongStatementIsNotSent)
{
    start();
    // A 5000-character literal makes the statement longer than pathcache_sql accepts. It returns
    // -1 and logs an overrun instead of running the statement.
    std::string big(5000, 'x');
    EXPECT_EQ(pathcache_sql(nullptr, "SELECT '%s'", big.c_str()), -1);
    EXPECT_EQ(logcount("DB: Query Overrun!"), 1);
}

TEST(FileDbHelpers, TextAndCodeHelpers)
{
    char out[64];
    // Each %, _ and # is prefixed with #: "50%_off%#" becomes "50#%#_off#%##".
    pathcache_escape(out, "50%_off%#");
    EXPECT_STREQ(out, "50#%#_off#%##");
    char text[] = " \t\"quoted\" text\n ";
    // Spaces, tabs and newlines are trimmed from both ends, and double quotes become single
    // quotes.
    EXPECT_STREQ(pathcache_stripwhitespace(text), "'quoted' text");
    EXPECT_EQ(pathcache_getlong_from_FCC("JSON"), (long)NOX_FOURCC('J', 'S', 'O', 'N'));
    char fcc[5];
    pathcache_getFCC_from_long(NOX_FOURCC('i', 'L', 'a', 'I'), fcc);
    EXPECT_STREQ(fcc, "iLaI");
    char date[32];
    // Formatting 1000000000 as a date string and parsing it back gives the same number.
    pathcache_datetostring(1000000000, date);
    EXPECT_EQ(pathcache_stringtodate(date), (t_ptr_uint)1000000000);
}

} // namespace

// The quit tasks close the database once its threads have ended.
TEST_F(FileDbTest, QuitClosesTheDatabase)
{
    searchpath({{"a", {"one.noxpat"}}});
    start();
    ASSERT_NE(pathcache_getdb(), nullptr);
    // After the quit tasks run, no database handle remains.
    quittask_exec();
    EXPECT_EQ(pathcache_getdb(), nullptr);
}
