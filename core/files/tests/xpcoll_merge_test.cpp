// Merging a collective with files on disk: merge states and actions with their counts, what a merge
// writes and backs up, the update hook for written patchers, and names that must not leave the
// destination.
#include "core/files/tests/files_fixture.h"

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "core/files/xpcoll.h"
#include "core/files/xpcoll_internal.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"

// A named namespace: test files are compiled together (unity build).
namespace xpcoll_merge_test
{

uint32_t fcc(const char *t)
{
    return NOX_FOURCC(t[0], t[1], t[2], t[3]);
}

constexpr t_atom_long D = 3900000000LL; // a date in 2027 (seconds since 1904)

struct Entry {
    const char *name;
    const char *type;
    std::string data;
    long flags;
    t_atom_long date;
};

// Whether one of the console lines starts with the text.
bool has(const std::vector<std::string> &lines, const std::string &start)
{
    for (const std::string &l : lines)
        if (l.compare(0, start.size(), start) == 0) return true;
    return false;
}

std::vector<std::string> s_updated;
void note_update(t_symbol *s)
{
    s_updated.push_back(s->name);
}

class XpcollMergeTest : public FilesTest
{
  protected:
    short disk = 0, dest = 0;
    void SetUp() override
    {
        FilesTest::SetUp();
        xpcoll_freeall_internal();
        xpcoll_setnextvolid_internal(10);
        mkdirs("disk");
        mkdirs("dest");
        disk = folder("disk");
        dest = folder("dest");
        ASSERT_NE(disk, 0);
        ASSERT_NE(dest, 0);
        path_setdefault(disk, 0);
        s_updated.clear();
        xpcoll_setupdatehook(note_update);
    }
    void TearDown() override
    {
        xpcoll_setupdatehook(nullptr);
        xpcoll_freeall_internal();
        FilesTest::TearDown();
    }
    // A disk file in "disk" with a modification date.
    void on_disk(const char *name, const std::string &data, t_atom_long date)
    {
        write(std::string("disk/") + name, data);
        ASSERT_EQ(path_setfilemoddate(name, disk, date), 0);
    }
    // A collective of these entries, written and opened again (held by a reference).
    t_xpcoll *collective(const char *file, const std::vector<Entry> &entries)
    {
        mkdirs("coll");
        short at = folder("coll");
        t_xpcoll *x = nullptr;
        EXPECT_EQ(xpcoll_beginwrite(file, at, &x), 0);
        for (const Entry &e : entries) {
            t_handle h = sysmem_newhandle(e.data.size());
            memcpy(*h, e.data.data(), e.data.size());
            EXPECT_NE(xpcoll_addhandle(x, h, e.name, fcc(e.type), 0, 0, e.flags, e.date), nullptr);
            sysmem_freehandle(h);
        }
        EXPECT_EQ(xpcoll_endwrite(x), 0);
        xpcoll_free_internal(x);
        t_xpcoll *c = xpcoll_open(file, at, fcc("kz@c"), 0, 0, nullptr);
        if (c) xpcoll_reference(c);
        return c;
    }
    t_xpcentry *entry(t_xpcoll *c, const char *name)
    {
        return xpcoll_getnamedentry(c, name);
    }
};

TEST_F(XpcollMergeTest, StatesActionsAndCounts)
{
    on_disk("same.txt", "same", D);
    on_disk("low.txt", "disk low", D + 50);
    on_disk("newer.txt", "old disk", D);
    on_disk("older.txt", "new disk", D + 100);
    on_disk("sizes.txt", "disk size", D);
    t_xpcoll *c = collective("states.kzc", {{"dev.noxpat", "JSON", "{}", 17, D},
                                            {"same.txt", "TEXT", "same", 0, D},
                                            {"absent.txt", "TEXT", "absent", 0, D},
                                            {"low.txt", "TEXT", "coll low", 32, D},
                                            {"newer.txt", "TEXT", "new coll", 0, D + 100},
                                            {"older.txt", "TEXT", "old coll", 0, D},
                                            {"sizes.txt", "TEXT", "size", 0, D}});
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(xpcoll_initmerge(c, 0), 1); // has low-priority entries, none missing
    const struct {
        const char *name;
        long state, action;
    } want[] = {{"same.txt", 5, 1},  {"absent.txt", 1, 2}, {"low.txt", 3, 1},
                {"newer.txt", 2, 2}, {"older.txt", 3, 2},  {"sizes.txt", 4, 2}};
    for (const auto &w : want) {
        t_xpcentry *e = entry(c, w.name);
        ASSERT_NE(e, nullptr) << w.name;
        EXPECT_EQ(xpcentry_mergestate(e), w.state) << w.name;
        EXPECT_EQ(xpcentry_mergeaction(e), w.action) << w.name;
    }
    // The main patcher is left alone unless asked.
    EXPECT_EQ(xpcentry_mergeaction(entry(c, "dev.noxpat")), 1);
    EXPECT_EQ(xpcoll_numconflicts(c), 4); // low, newer, older, sizes
    EXPECT_EQ(xpcoll_numunresolvedconflicts(c), 0);
    EXPECT_EQ(xpcoll_nummergeactionusecollective(c), 4);
    EXPECT_EQ(xpcoll_nummergeaction(c, 1), 3);
    // The counts are recounted after an action changes.
    xpcentry_setmergeaction(entry(c, "sizes.txt"), 0);
    EXPECT_TRUE(xpcentry_isunresolvedconflict(entry(c, "sizes.txt")));
    EXPECT_EQ(xpcoll_numunresolvedconflicts(c), 1);
    xpcentry_setmergeaction(entry(c, "older.txt"), 3);
    EXPECT_EQ(xpcoll_nummergeactionusedisk(c), 1);
    // A second preparation with nothing changed on disk keeps the chosen actions.
    EXPECT_EQ(xpcoll_initmerge(c, 0), 1);
    EXPECT_EQ(xpcentry_mergeaction(entry(c, "older.txt")), 3);
    EXPECT_EQ(xpcentry_mergeaction(entry(c, "sizes.txt")), 0);
    // The merge of a low-priority entry whose disk file changed keeps the disk file.
    on_disk("low.txt", "disk low, changed", D + 60);
    xpcentry_setmergeaction(entry(c, "low.txt"), 2);
    xpcoll_initmerge(c, 0);
    EXPECT_EQ(xpcentry_mergeaction(entry(c, "low.txt")), 1);

    // A missing low-priority entry.
    t_xpcoll *m = collective("lowmissing.kzc", {{"nowhere.txt", "TEXT", "x", 32, D}, {"same.txt", "TEXT", "same", 0, D}});
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(xpcoll_initmerge(m, 0), 3);
    EXPECT_EQ(xpcoll_haslowpriority(m), 1);
    EXPECT_EQ(xpcoll_haslowpriority(c), 1);
    // Renaming an entry.
    xpcoll_renameentry(m, "NOWHERE.TXT", "Somewhere.txt");
    EXPECT_EQ(entry(m, "nowhere.txt"), nullptr);
    ASSERT_NE(entry(m, "somewhere.TXT"), nullptr);
    EXPECT_STREQ(xpcentry_getname(entry(m, "somewhere.txt")), "Somewhere.txt");
}

TEST_F(XpcollMergeTest, MergeWritesTheWinnersAndBacksUpWhatItReplaces)
{
    on_disk("same.txt", "same", D);
    on_disk("newer.txt", "old disk", D);
    on_disk("older.txt", "new disk", D + 100);
    t_xpcoll *c = collective("merge.kzc", {{"dev.noxpat", "JSON", "{}", 17, D},
                                           {"same.txt", "TEXT", "same", 0, D},
                                           {"absent.txt", "TEXT", "absent", 0, D},
                                           {"patch.json", "JSON", "{ }", 0, D},
                                           {"newer.txt", "TEXT", "new coll", 0, D + 100},
                                           {"older.txt", "TEXT", "old coll", 0, D},
                                           {"../x", "TEXT", "escape", 0, D}});
    ASSERT_NE(c, nullptr);
    xpcoll_initmerge(c, 0);
    xpcentry_setmergeaction(entry(c, "older.txt"), 3);
    nox_test_console_clear();
    EXPECT_EQ(xpcoll_merge(c, nullptr, dest, "devfiles", 0), 0);
    auto lines = nox_test_console_take();
    std::string device = root + "/dest/devfiles/dev.noxpat";
    // Same date and size: nothing touched.
    EXPECT_EQ(read("disk/same.txt"), "same");
    EXPECT_FALSE(exists("dest/devfiles/dev.noxpat/same.txt"));
    // Absent on disk: written into the device subfolder, with the entry's date.
    EXPECT_EQ(read("dest/devfiles/dev.noxpat/absent.txt"), "absent");
    t_atom_long date = 0;
    EXPECT_EQ(path_getfilemoddate("absent.txt", folder("dest/devfiles/dev.noxpat"), &date), 0);
    EXPECT_EQ(date, D);
    // A written patcher reaches the update hook.
    EXPECT_EQ(s_updated, std::vector<std::string>{"patch.json"});
    // The collective's newer version replaces the disk file, whose original goes to the dated folder.
    EXPECT_EQ(read("disk/newer.txt"), "new coll");
    std::string discarded;
    std::regex dated("discarded_[0-9]{4}-[0-9]{2}-[0-9]{2}_[0-9]{2}-[0-9]{2}-[0-9]{2}");
    for (const auto &it : std::filesystem::directory_iterator(device + "/discarded"))
        if (std::regex_match(it.path().filename().string(), dated)) discarded = it.path().string();
    ASSERT_FALSE(discarded.empty());
    EXPECT_EQ(read(discarded.substr(root.size() + 1) + "/newer.txt"), "old disk");
    EXPECT_TRUE(has(lines, "post: copied original disk file from " + root + "/disk/newer.txt to " + discarded +
                               "/newer.txt"));
    // Disk wins: the disk file stays, the collective's version is backed up.
    EXPECT_EQ(read("disk/older.txt"), "new disk");
    EXPECT_EQ(read(discarded.substr(root.size() + 1) + "/older.txt"), "old coll");
    EXPECT_TRUE(has(lines, "post: backing up file: " + discarded + "/older.txt"));
    // A name that is not a file name writes nothing anywhere.
    EXPECT_TRUE(has(lines, "error: xpcentry_merge: entry name ../x is not a file name, not merged"));
    EXPECT_FALSE(exists("dest/devfiles/x"));
    EXPECT_FALSE(exists("dest/x"));
    EXPECT_FALSE(exists("disk/../x"));
    // The device subfolder joins the search path.
    EXPECT_TRUE(listed("dest/devfiles/dev.noxpat"));

    // With flag 2 only disk files inside the device subfolder count: the winner goes there.
    on_disk("newer.txt", "old disk", D);
    xpcoll_initmerge(c, 0);
    EXPECT_EQ(xpcentry_mergeaction(entry(c, "newer.txt")), 2);
    EXPECT_EQ(xpcoll_merge(c, nullptr, dest, "devfiles", 2), 0);
    EXPECT_EQ(read("disk/newer.txt"), "old disk");
    EXPECT_EQ(read("dest/devfiles/dev.noxpat/newer.txt"), "new coll");
}

TEST_F(XpcollMergeTest, BadDeviceAndFolderNamesMergeNothing)
{
    t_xpcoll *c = collective("bad.kzc", {{"../dev", "JSON", "{}", 16, D}, {"absent.txt", "TEXT", "a", 0, D}});
    ASSERT_NE(c, nullptr);
    xpcoll_initmerge(c, 0);
    EXPECT_EQ(xpcoll_merge(c, nullptr, dest, "devfiles", 0), -1);
    EXPECT_TRUE(nox_test_console_contains("xpcoll_merge: device name ../dev is not a file name, nothing merged"));
    xpcoll_renameentry(c, "../dev", "dev.json");
    EXPECT_EQ(xpcoll_merge(c, nullptr, dest, "a/b", 0), -1);
    EXPECT_TRUE(nox_test_console_contains("xpcoll_merge: folder name a/b is not a file name, nothing merged"));
    EXPECT_FALSE(exists("dest/devfiles"));
    EXPECT_FALSE(exists("dest/a"));
    EXPECT_FALSE(exists("dev"));
}

} // namespace xpcoll_merge_test
