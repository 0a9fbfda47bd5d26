// The fast path cache, the file watcher and the folder digests.
#include "core/files/tests/files_fixture.h"

#include <atomic>
#include <chrono>
#include <regex>
#include <thread>
#include <vector>

#include <sys/time.h>
#include <utime.h>

#include "core/files/fileformat.h"
#include "core/files/filewatcher.h"
#include "core/files/path_internal.h"
#include "core/files/pathcache_fast.h"
#include "core/files/searchpath.h"
#include "core/formats/compression.h"
#include "core/kernel/class.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/sched/clock.h"
#include "core/sched/scheduler.h"

namespace
{

// Packs the first four characters of t into a four-char code; t must have at least four
// characters.
uint32_t fcc(const char *t)
{
    return NOX_FOURCC(t[0], t[1], t[2], t[3]);
}

// Adds a fast cache that each test may create; TearDown frees it.
class PathCacheTest : public FilesTest
{
  protected:
    t_pathcache_fast *cache = nullptr;

    void TearDown() override
    {
        // The cache is freed before the base fixture's teardown runs.
        if (cache) object_free(cache);
        FilesTest::TearDown();
    }
    // Same helper as the base fixture's, but with "x" as the default content so a test can create
    // a file from its name alone.
    void write(const std::string &rel, const std::string &bytes = "x")
    {
        std::ofstream(root + "/" + rel, std::ios::binary) << bytes;
    }
    // Looks a name up: "" when not found, else "<folder>/<name>" relative to the scratch folder.
    std::string locate(const char *name, std::vector<uint32_t> types = {}, uint32_t *type = nullptr)
    {
        // The name goes into a writable buffer because the lookup rewrites it to the name of the
        // file it found; for example, "song" comes back as "song.noxpat". The result below is
        // built from this rewritten buffer.
        char buf[MAX_FILENAME_CHARS];
        snprintf(buf, sizeof buf, "%s", name);
        short path = 0;
        uint32_t t = 0;
        // An empty type list is passed as size 0, which makes a lookup by the whole name only.
        if (pathcache_fast_locatefile(cache, buf, &path, &t, types.data(), (short)types.size()) != 0) return "";
        if (type) *type = t;
        t_pathobject f;
        // "?" marks a found path id that pathobject_frompath cannot resolve.
        if (pathobject_frompath(&f, path)) return "?";
        std::string p = f.ref.path;
        // Removes the scratch root and its slash, so the result looks like "A/dup.txt".
        return p.substr(root.size() + 1) + "/" + buf;
    }
};

TEST_F(PathCacheTest, LookupsByWholeNameAndBaseName)
{
    for (const char *d : {"A", "B"})
        mkdirs(d);
    write("A/dup.txt");
    write("B/dup.txt");
    write("A/song.txt");
    write("B/song.noxpat", "{}");
    write("A/exact.txt");
    write("B/exact");
    // The suffixless file is given the type TEXT so it can match the TEXT type list in the cases
    // below.
    t_fileinfo text = {fcc("TEXT"), 0, 0};
    ASSERT_EQ(path_setfileinfo("exact", folder("B"), &text), 0);
    // The type of this file is checked below to be 'noxb'.
    write("A/lib.kzb", std::string("\x02\x00\x00\x00pnox", 8));
    write("A/.hidden");
    write("A/help.noxhelp", "{}");
    write("B/help.noxpat", "{}");
    cache = pathcache_fast_new();
    ASSERT_NE(cache, nullptr);
    ASSERT_EQ(pathcache_fast_addfolder(cache, folder("A")), 0);
    ASSERT_EQ(pathcache_fast_addfolder(cache, folder("B")), 0);
    EXPECT_EQ(pathcache_fast_addfolder(cache, 0), -1); // the default path is no folder of the table
    // Id 2 is positive, a collective, so it cannot be added either.
    EXPECT_EQ(pathcache_fast_addfolder(cache, 2), -1);

    const uint32_t J = fcc("JSON"), T = fcc("TEXT"), N = fcc("noxb");
    struct Case {
        const char *name;
        std::vector<uint32_t> types;
        const char *want;
    } cases[] = {
        {"dup.txt", {}, "A/dup.txt"},       // the earlier folder
        {"DUP.TXT", {}, "A/dup.txt"},       // case ignored
        {"song", {J, T}, "B/song.noxpat"},  // the earlier type of the list
        {"song", {T, J}, "A/song.txt"},
        {"song.noxpat", {J}, "B/song.noxpat"},
        {"exact", {T}, "B/exact"},          // an exact name without suffix is taken at once
        {"lib", {J}, ""},                   // a type outside the list is found by its whole name only
        {"lib.kzb", {}, "A/lib.kzb"},
        {".hidden", {}, ""},                // dot files are invisible
        {"help", {J}, "B/help.noxpat"},     // a help file keeps its suffix in its base name
        {"help.noxhelp", {J}, "A/help.noxhelp"},
        {"nothing", {J}, ""},
        {"nothing.txt", {}, ""},
    };
    // Each failure message carries the name that was looked up.
    for (const Case &c : cases)
        EXPECT_EQ(locate(c.name, c.types), c.want) << c.name;
    uint32_t t = 0;
    locate("lib.kzb", {}, &t);
    EXPECT_EQ(t, N);

    // The duplicate warning is posted once.
    nox_test_console_clear();
    EXPECT_EQ(locate("dup.txt"), "A/dup.txt");
    EXPECT_TRUE(nox_test_console_take().empty()); // posted by the first lookup above
    // The count of 8 comes from dup.txt, song.txt, song.noxpat, exact.txt, exact, lib.kzb,
    // help.noxhelp and help.noxpat; the two dup.txt files count once and .hidden is left out.
    EXPECT_EQ(pathcache_fast_getsize(cache), 8); // distinct lower-case names; the dot file is not one
}

// The warning has two lines: one with the duplicated name and one with the full name of the file
// that wins, which is the one in the earlier folder.
TEST_F(PathCacheTest, DuplicateWarningTextAndOnce)
{
    mkdirs("A");
    mkdirs("B");
    write("A/twice.txt");
    write("B/twice.txt");
    cache = pathcache_fast_new();
    pathcache_fast_addfolder(cache, folder("A"));
    pathcache_fast_addfolder(cache, folder("B"));
    nox_test_console_clear();
    EXPECT_EQ(locate("twice.txt"), "A/twice.txt");
    char full[MAX_PATH_CHARS];
    path_topathname(folder("A"), "twice.txt", full);
    EXPECT_EQ(nox_test_console_take(),
              (std::vector<std::string>{"post: Warning: you have multiple files in your search path with the name twice.txt",
                                        std::string("post:   using this file: ") + full}));
    // A second lookup of the same name posts nothing.
    EXPECT_EQ(locate("twice.txt"), "A/twice.txt");
    EXPECT_TRUE(nox_test_console_take().empty());
}

TEST_F(PathCacheTest, MissingFilesFolderRemovalAndReAdding)
{
    for (const char *d : {"A", "B", "C"})
        mkdirs(d);
    write("A/gone.noxpat", "{}");
    write("A/gone2.txt");
    write("B/twin.txt");
    write("C/twin.txt");
    cache = pathcache_fast_new();
    for (const char *d : {"A", "B", "C"})
        pathcache_fast_addfolder(cache, folder(d));
    // This baseline lets the test show that a purge removes exactly one entry.
    long size = pathcache_fast_getsize(cache);
    // A file deleted from disk is purged at the lookup and not found.
    unlink((root + "/A/gone.noxpat").c_str());
    // The lookup by base name sees the file is missing on disk and drops it from the cache, as the
    // size check on the next line shows.
    EXPECT_EQ(locate("gone", {fcc("JSON")}), "");
    EXPECT_EQ(pathcache_fast_getsize(cache), size - 1);
    unlink((root + "/A/gone2.txt").c_str());
    EXPECT_EQ(locate("gone2.txt"), "");
    // Removing the folder of one of two files of a name leaves the other one findable.
    EXPECT_EQ(pathcache_fast_removefolder(cache, folder("B")), 0);
    EXPECT_EQ(locate("twin.txt"), "C/twin.txt");
    // Removing a folder that is no longer in the cache returns -1.
    EXPECT_EQ(pathcache_fast_removefolder(cache, folder("B")), -1);
    // Indexing a folder again: its own files are no duplicates of themselves.
    nox_test_console_clear();
    // Calling addfolder on a folder already in the cache rescans it.
    EXPECT_EQ(pathcache_fast_addfolder(cache, folder("C")), 0);
    EXPECT_EQ(locate("twin.txt"), "C/twin.txt");
    EXPECT_TRUE(nox_test_console_take().empty());
    // Folder A stays indexed even though both of its files were purged.
    EXPECT_EQ(pathcache_fast_getfolderentry(cache, folder("A")) != nullptr, true);
    EXPECT_EQ(pathcache_fast_getfolderentry(cache, folder("B")), nullptr);
}

TEST_F(PathCacheTest, DigestsSignaturesAndDump)
{
    char *digest = nullptr;
    ASSERT_EQ(md5_hash("abc", 3, &digest), 0);
    // This is the well-known MD5 digest of "abc", returned as 32 lowercase hex characters in
    // memory the caller frees.
    EXPECT_STREQ(digest, "900150983cd24fb0d6963f7d28e17f72");
    sysmem_freeptr(digest);
    // A zero length and a null input both fail.
    EXPECT_EQ(md5_hash("abc", 0, &digest), -1);
    EXPECT_EQ(md5_hash(nullptr, 3, &digest), -1);

    mkdirs("E");
    mkdirs("F");
    write("F/a.txt", "hello");
    write("F/b.noxpat", "{}");
    cache = pathcache_fast_new();
    pathcache_fast_addfolder(cache, folder("E"));
    pathcache_fast_addfolder(cache, folder("F"));
    char *sig = nullptr;
    EXPECT_EQ(pathcache_fast_getfoldersignature(cache, folder("E"), &sig), -1); // no files, no signature
    // G was never made or added to the cache, so it has no signature.
    EXPECT_EQ(pathcache_fast_getfoldersignature(cache, folder("G"), &sig), -1);
    ASSERT_EQ(pathcache_fast_getfoldersignature(cache, folder("F"), &sig), 0);
    std::string first = sig;
    sysmem_freeptr(sig);
    EXPECT_TRUE(std::regex_match(first, std::regex("[0-9a-f]{32}")));
    t_atom_ulong latest = 0;
    EXPECT_EQ(pathcache_fast_getfolderlatestmoddate(cache, folder("F"), &latest), 0);
    // The latest modification date is nonzero once the folder holds files.
    EXPECT_GT(latest, 0u);
    // The content stays the same and only the name changes, yet the signature differs after the
    // rescan, so file names go into the signature.
    ASSERT_EQ(rename((root + "/F/a.txt").c_str(), (root + "/F/c.txt").c_str()), 0);
    pathcache_fast_addfolder(cache, folder("F"));
    ASSERT_EQ(pathcache_fast_getfoldersignature(cache, folder("F"), &sig), 0);
    EXPECT_NE(first, sig);
    sysmem_freeptr(sig);

    // Both dumps write to stderr, so that output is captured and split into lines.
    testing::internal::CaptureStderr();
    pathcache_fast_dump(cache);
    pathcache_fast_dumpsignatures(cache);
    std::string out = testing::internal::GetCapturedStderr();
    std::stringstream ss(out);
    std::vector<std::string> lines;
    for (std::string l; std::getline(ss, l);)
        lines.push_back(l);
    ASSERT_GE(lines.size(), 7u);
    // Two folders, two files, and two base names: b and c.
    EXPECT_EQ(lines[0], "pathcache_fast_dump: 2 folders, 2 files, and 2 basenames");
    const std::string d = "\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}";
    // Folders in the order they were added: E (no files, no signature), then F.
    EXPECT_TRUE(std::regex_match(lines[1], std::regex("folder:     " + d + "    Root:/.*/E"))) << lines[1];
    EXPECT_EQ(lines[2], std::string(76, '-'));
    EXPECT_TRUE(std::regex_match(lines[3], std::regex("folder: [0-9a-f]{32}    " + d + "    Root:/.*/F"))) << lines[3];
    // Each file line shows the size in a padded field, the type in quotes, the date and the name;
    // b.noxpat holds "{}", so its size is 2 and its type JSON.
    EXPECT_TRUE(std::regex_match(lines[4], std::regex(" {9}2    'JSON'    " + d + "    b\\.noxpat"))) << lines[4];
    // c.txt holds "hello", which is 5 bytes with the type TEXT.
    EXPECT_TRUE(std::regex_match(lines[5], std::regex(" {9}5    'TEXT'    " + d + "    c\\.txt"))) << lines[5];
    EXPECT_EQ(lines[6], std::string(76, '-'));
    ASSERT_GE(lines.size(), 9u);
    // In the signature dump, E has no signature, so its line starts with spaces.
    EXPECT_TRUE(std::regex_match(lines[7], std::regex("    Root:/.*/E"))) << lines[7];
    EXPECT_TRUE(std::regex_match(lines[8], std::regex("[0-9a-f]{32}    Root:/.*/F"))) << lines[8];
}

// A rescan on the main thread while another thread reads signatures (run under ThreadSanitizer too).
TEST_F(PathCacheTest, RescansRaceSignatureReads)
{
    mkdirs("R");
    for (int i = 0; i < 20; ++i)
        write("R/f" + std::to_string(i) + ".txt");
    cache = pathcache_fast_new();
    short r = folder("R");
    pathcache_fast_addfolder(cache, r);
    std::atomic<bool> stop{false};
    std::atomic<long> reads{0};
    // The reader only counts signature reads that succeed; between a removal and the next add the
    // folder is gone, and those reads fail.
    std::thread reader([&] {
        while (!stop.load()) {
            char *s = nullptr;
            if (pathcache_fast_getfoldersignature(cache, r, &s) == 0) {
                sysmem_freeptr(s);
                reads.fetch_add(1);
            }
            t_atom_ulong d;
            pathcache_fast_getfolderlatestmoddate(cache, r, &d);
        }
    });
    // Fifty rounds of removing and re-adding the folder race with the reader.
    for (int i = 0; i < 50; ++i) {
        pathcache_fast_removefolder(cache, r);
        pathcache_fast_addfolder(cache, r);
    }
    // Waits until at least one read has succeeded, so the check below does not depend on how the
    // threads were scheduled.
    while (reads.load() == 0)
        std::this_thread::yield();
    stop = true;
    reader.join();
    EXPECT_GT(reads.load(), 0);
}

// ---- the file watcher ---------------------------------------------------------------------------------

struct Owner {
    // The t_object comes first, so object_alloc can create an Owner from the registered size.
    t_object ob;
};
std::vector<double> g_changes; // scheduler time of each filechanged
std::vector<std::string> g_changednames;

// Records when and for which name each notification arrived, so the tests can check the delay of
// the first call after the last write.
void owner_filechanged(Owner *x, char *name, t_atom_long path)
{
    double t = 0;
    scheduler_gettime(scheduler_getglobal(1), &t);
    g_changes.push_back(t);
    g_changednames.push_back(name ? name : "");
}

// The class is created and registered under "nobox" only once, and shared by all watcher tests.
t_noxclass *owner_class()
{
    static t_noxclass *c = nullptr;
    if (!c) {
        c = class_new("filewatcher_test_owner", nullptr, nullptr, sizeof(Owner), nullptr, 0);
        class_addmethod(c, reinterpret_cast<method>(reinterpret_cast<void (*)()>(owner_filechanged)), "filechanged",
                        atomtype_private, 0);
        class_register(gensym("nobox"), c);
    }
    return c;
}

class FileWatcherTest : public PathCacheTest
{
  protected:
    // The main-thread scheduler, and the scheduler time the tests have advanced it to.
    t_scheduler *ms = nullptr;
    double now = 0;

    void SetUp() override
    {
        PathCacheTest::SetUp();
        ms = scheduler_getglobal(1);
        scheduler_gettime(ms, &now);
        // The globals live across tests, so they are cleared for each one.
        g_changes.clear();
        g_changednames.clear();
    }
    // Runs the main-thread scheduler ms milliseconds on.
    void advance(double by)
    {
        now += by;
        scheduler_run(ms, now);
    }
    // Waits (real time) until the clock is set and the burst of notifications is over.
    bool wait_set(t_clock *c, double wake)
    {
        // Polls at most 400 times with 5 ms sleeps, about two seconds, before giving up.
        for (int i = 0; i < 400; ++i) {
            // The clock's fields are the scheduler's: read them under its clock lock.
            critical_enter(ms->s_clocklock);
            // A set clock has a holder; a wake time at or after the target shows it was armed
            // again for this change.
            bool set = c->c_holder && c->c_wake >= wake;
            critical_exit(ms->s_clocklock);
            if (set) {
                // The short sleep lets any further notifications from the same write arrive before
                // the test moves on.
                std::this_thread::sleep_for(std::chrono::milliseconds(60));
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }
    void setdate(const std::string &rel, time_t when)
    {
        struct utimbuf u = {when, when};
        // Sets the access and modification times of the file to the same value.
        utime((root + "/" + rel).c_str(), &u);
    }
};

TEST_F(FileWatcherTest, WritesWithinASecondGiveOneChange)
{
    mkdirs("W");
    write("W/doc.txt", "one");
    setdate("W/doc.txt", 1000000000); // an old date: any new write changes it
    auto *owner = (t_object *)object_alloc(owner_class());
    t_filewatcher *w = filewatcher_new(owner, folder("W"), "doc.txt");
    ASSERT_NE(w, nullptr);
    filewatcher_start(w);
    ASSERT_EQ(w->started, 1);
    double last = 0;
    // Writes happen at t0, t0+300 and t0+600; each write moves the clock to 1000 ms after it, so
    // only the last one counts.
    for (int i = 0; i < 3; ++i) {
        write("W/doc.txt", "write " + std::to_string(i));
        ASSERT_TRUE(wait_set(w->clock, now + 1000)) << "no notification for write " << i;
        last = now;
        advance(300);
    }
    EXPECT_TRUE(g_changes.empty());
    // Time is now t0+1550, which is 950 ms after the last write at t0+600, so nothing has fired
    // yet.
    advance(650); // 950 ms after the last write
    EXPECT_TRUE(g_changes.empty());
    // At t0+1650, 1050 ms after the last write, exactly one notification has arrived.
    advance(100);
    ASSERT_EQ(g_changes.size(), 1u);
    EXPECT_GE(g_changes[0], last + 1000);
    EXPECT_EQ(g_changednames[0], "doc.txt");

    // A touch that keeps the date tells nothing.
    t_atom_long date = w->moddate;
    // moddate counts from 1904; it is turned back into a Unix time so the touch can set the same
    // date again.
    time_t unixdate = (time_t)sysfolders_from1904(date);
    setdate("W/doc.txt", unixdate);
    // The touch still arms the clock, but since the date is the same, no callback follows.
    ASSERT_TRUE(wait_set(w->clock, now + 1000));
    advance(1100);
    EXPECT_EQ(g_changes.size(), 1u);
    filewatcher_stop(w);
    EXPECT_EQ(w->started, 0);
    object_free(w);
    object_free(owner);
}

TEST_F(FileWatcherTest, WatchedItemAndItsDate)
{
    mkdirs("D/sub");
    mkdirs("D/Pack.kzo");
    write("D/doc.txt", "one");
    setdate("D/doc.txt", 1000000000);
    auto *owner = (t_object *)object_alloc(owner_class());
    // A folder's name watches the folder itself; a package is watched as a file.
    t_filewatcher *f = filewatcher_new(owner, folder("D"), "sub");
    EXPECT_EQ(f->path, folder("D/sub"));
    EXPECT_STREQ(f->name, "");
    t_filewatcher *p = filewatcher_new(owner, folder("D"), "Pack.kzo");
    EXPECT_EQ(p->path, folder("D"));
    EXPECT_STREQ(p->name, "Pack.kzo");
    object_free(p);
    object_free(f);
    // The start takes the file's date; a start after a stop reads it again.
    t_filewatcher *w = filewatcher_new(owner, folder("D"), "doc.txt");
    filewatcher_start(w);
    // The start reads the file's current date.
    EXPECT_EQ(sysfolders_from1904(w->moddate), 1000000000);
    filewatcher_stop(w);
    setdate("D/doc.txt", 1100000000);
    filewatcher_start(w);
    EXPECT_EQ(sysfolders_from1904(w->moddate), 1100000000);
    object_free(w);
    object_free(owner);
}

TEST_F(FileWatcherTest, MissingFileStaysStopped)
{
    mkdirs("M");
    auto *owner = (t_object *)object_alloc(owner_class());
    t_filewatcher *w = filewatcher_new(owner, folder("M"), "absent.txt");
    testing::internal::CaptureStderr();
    filewatcher_start(w);
    std::string log = testing::internal::GetCapturedStderr();
    char full[MAX_PATH_CHARS];
    // The log message uses the potential full name of the missing file.
    path_topotentialname(folder("M"), "absent.txt", full, 0);
    EXPECT_NE(log.find(std::string("filewatcher_start: file [") + full + "] doesn't appear to exist"), std::string::npos)
        << log;
    EXPECT_EQ(w->started, 0);
    // A subscription that fails leaves the watcher stopped, with the error posted: the folder of the
    // path id has become a file.
    mkdirs("gone");
    // The id is taken while the folder exists; then the folder is replaced by a file of the same
    // name.
    short gone = folder("gone");
    rmdir((root + "/gone").c_str());
    write("gone", "now a file");
    t_filewatcher *g = filewatcher_new(owner, gone, "");
    nox_test_console_clear();
    filewatcher_start(g);
    EXPECT_EQ(g->started, 0);
    EXPECT_TRUE(nox_test_console_contains("can't subscribe to file")) << "no error";
    object_free(g);
    // A collective path id is not watched.
    t_filewatcher *c = filewatcher_new(owner, 3, "x");
    filewatcher_start(c);
    EXPECT_EQ(c->started, 0);
    object_free(c);
    object_free(w);
    object_free(owner);
}

TEST_F(FileWatcherTest, SearchFoldersAreRescannedAfterChanges)
{
    mkdirs("S/sub/deeper");
    write("S/old.noxpat", "{}");
    // Makes S the program folder, so building the cache indexes S and its subfolders and puts them
    // in the search list.
    path_setappfolder_internal((root + "/S").c_str());
    path_buildcache();
    t_pathcache_fast *pc = path_getpathcache();
    ASSERT_NE(pc, nullptr);
    // The global cache is not owned by the fixture, so TearDown must not free it.
    cache = nullptr;
    char name[MAX_FILENAME_CHARS] = "old";
    short path = 0;
    uint32_t type = 0;
    const uint32_t J = fcc("JSON");
    // The base name "old" with the type JSON finds old.noxpat.
    EXPECT_EQ(pathcache_fast_locatefile(pc, name, &path, &type, &J, 1), 0);
    strcpy(name, "new");
    EXPECT_EQ(pathcache_fast_locatefile(pc, name, &path, &type, &J, 1), -1);

    // A new file: found after the rescan of its folder.
    t_folder_entry *fe = pathcache_fast_getfolderentry(pc, folder("S"));
    ASSERT_NE(fe, nullptr);
    t_filewatcher *w = folder_entry_getwatcher(fe);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->started, 1);
    write("S/new.noxpat", "{}");
    ASSERT_TRUE(wait_set(w->clock, now + 1000));
    // Moving just past the 1000 ms delay runs the rescan of S.
    advance(1001);
    strcpy(name, "new");
    EXPECT_EQ(pathcache_fast_locatefile(pc, name, &path, &type, &J, 1), 0);
    EXPECT_EQ(path, folder("S"));

    // A deleted subfolder leaves the search list.
    short deeper = folder("S/sub/deeper");
    // Walks the global search list looking for an id.
    auto inlist = [](short id) {
        for (t_pathlink *e = *path_getsearchlist(); e; e = e->next)
            if (e->id == id) return true;
        return false;
    };
    ASSERT_TRUE(inlist(deeper));
    fe = pathcache_fast_getfolderentry(pc, folder("S/sub"));
    ASSERT_NE(fe, nullptr);
    w = folder_entry_getwatcher(fe);
    // The removal is seen by the watcher of the parent folder S/sub.
    rmdir((root + "/S/sub/deeper").c_str());
    ASSERT_TRUE(wait_set(w->clock, now + 1000));
    advance(1001);
    EXPECT_FALSE(inlist(deeper));
    EXPECT_EQ(pathcache_fast_getfolderentry(pc, deeper), nullptr);

    // Asking for the cache twice logs and replaces it.
    testing::internal::CaptureStderr();
    // Building the cache a second time logs an error and replaces the cache.
    path_buildcache();
    EXPECT_NE(testing::internal::GetCapturedStderr().find("error: s_pathcache_fast is already allocated!"),
              std::string::npos);
    testing::internal::CaptureStderr();
    path_dumppathcache();
    EXPECT_NE(testing::internal::GetCapturedStderr().find("pathcache_fast_dump: "), std::string::npos);
    // Clears the program folder set for this test.
    path_setappfolder_internal(nullptr);
}

// The outside watcher class: a double registered by the test.
struct OutsideWatcher {
    // These fields hold what the "setcallback" and "setpath" methods store.
    t_object ob;
    void (*fn)(t_filewatcher *);
    t_filewatcher *data;
    long path;
    long flag;
};
// Points to the live instance: the new function sets it and the free function clears it.
OutsideWatcher *g_outside = nullptr;
t_noxclass *g_outsideclass = nullptr;

TEST_F(FileWatcherTest, OutsideWatcherIsUsedWhenItsBundleIsThere)
{
    // The class is registered once for the whole process.
    static t_noxclass *c = nullptr;
    if (!c) {
        c = class_new("fseventwatcher",
                      reinterpret_cast<method>(reinterpret_cast<void (*)()>(+[]() -> void * {
                          g_outside = (OutsideWatcher *)object_alloc(g_outsideclass);
                          return g_outside;
                      })),
                      reinterpret_cast<method>(reinterpret_cast<void (*)()>(+[](OutsideWatcher *) { g_outside = nullptr; })),
                      sizeof(OutsideWatcher), nullptr, 0);
        class_addmethod(c, reinterpret_cast<method>(reinterpret_cast<void (*)()>(+[](OutsideWatcher *x, void *fn, void *data) {
                            x->fn = (void (*)(t_filewatcher *))fn;
                            x->data = (t_filewatcher *)data;
                        })),
                        "setcallback", atomtype_private, 0);
        class_addmethod(c, reinterpret_cast<method>(reinterpret_cast<void (*)()>(+[](OutsideWatcher *x, long path, long flag) {
                            x->path = path;
                            x->flag = flag;
                        })),
                        "setpath", atomtype_private, 0);
        class_register(gensym("nobox"), c);
        g_outsideclass = c;
    }
    // The bundle folder under the program folder's extensions makes the service pick the outside
    // watcher.
    mkdirs("app/Orrery/extensions/fseventwatcher.kzo");
    mkdirs("O");
    path_setappfolder_internal((root + "/app").c_str());
    // Resets the cached choice of service, so it is made again with the bundle present.
    filewatcher_resetservice_internal();
    auto *owner = (t_object *)object_alloc(owner_class());
    t_filewatcher *w = filewatcher_new(owner, folder("O"), "");
    filewatcher_start(w);
    EXPECT_EQ(w->started, 1);
    ASSERT_NE(g_outside, nullptr);
    EXPECT_EQ(w->watcher, (t_object *)g_outside);
    EXPECT_EQ(g_outside->path, folder("O"));
    EXPECT_EQ(g_outside->flag, 0);
    ASSERT_NE(g_outside->fn, nullptr);
    // Calling the stored callback with its stored data stands in for a change event from the
    // outside watcher.
    g_outside->fn(g_outside->data);
    EXPECT_TRUE(wait_set(w->clock, now + 1000));
    advance(1001);
    EXPECT_EQ(g_changes.size(), 1u);
    filewatcher_stop(w);
    // Stopping frees the outside instance, and its free function clears g_outside.
    EXPECT_EQ(g_outside, nullptr);
    object_free(w);
    object_free(owner);
    path_setappfolder_internal(nullptr);
    // Resets the service choice again, so later tests do not pick this class.
    filewatcher_resetservice_internal();
}

} // namespace
