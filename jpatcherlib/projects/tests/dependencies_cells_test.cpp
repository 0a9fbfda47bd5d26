// The cell answers of the dependencies and resolve-conflicts windows: which dependencies are rows,
// the type and sources texts, the search name, and a conflicting entry's version texts, action
// texts, menu items and row lookup over a real collective prepared for merging.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/files/fileops.h"
#include "core/files/path.h"
#include "core/files/tests/files_fixture.h"
#include "core/files/xpcoll.h"
#include "core/files/xpcoll_internal.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "jpatcherlib/projects/dependencies_cells.h"
#include "jpatcherlib/projects/dependencylist.h"
#include "jpatcherlib/model/jpatcher.h"
#include "jpatcherlib/model/jpatchercontroller.h"
#include "tests/support/model/patcher_test_boot.h"
#include "tests/support/model/patcher_test_classes.h"

namespace dependencies_cells_test {

// Only the first four characters are read, so the caller must pass at least four; "fold" and
// "JSON" become the same type codes that the functions under test compare against.
uint32_t fcc(const char *t)
{
    return NOX_FOURCC(t[0], t[1], t[2], t[3]);
}

// Adds to the scratch-folder fixture a registered dependency class and a helper that builds
// dependencies; every one built through dep is freed in TearDown, before the base fixture tears
// down.
class DependenciesCellsTest : public FilesTest
{
  protected:
    // Each dependency created by dep, in creation order; the fixture owns them and the tests never
    // free them.
    std::vector<t_dependency *> made;
    void SetUp() override
    {
        FilesTest::SetUp();
        // dependency_new in dep relies on the class being registered, so this has to follow the
        // base SetUp and come before any test body.
        dependency_initclass();
    }
    void TearDown() override
    {
        for (t_dependency *d : made)
            object_free(d);
        FilesTest::TearDown();
    }
    // A null type gives type code 0. Path 0 is how the tests get a dependency that is not found on
    // disk, while path_getdefault() gives a found one. The flags overwrite whatever dependency_new
    // set.
    t_dependency *dep(const char *name, const char *type, long flags, short path = 0)
    {
        t_dependency *d = dependency_new(gensym(name), type ? fcc(type) : 0, 0, 0, path);
        d->d_flags = flags;
        made.push_back(d);
        return d;
    }
};

// The second argument of dependencies_isshown lets the external types (iLaF, iNoX, kz64) through
// and the third lets folder-only entries through. The four bool columns give the expected answer
// for (0,0), (1,0), (0,1) and (1,1).
TEST_F(DependenciesCellsTest, RowsHideExternalsAndFolderContentsUnlessExplicit)
{
    struct {
        const char *name, *type;
        long flags;
        bool off, objects, folders, both;
    } cases[] = {
        {"a.noxpat", "JSON", 0, true, true, true, true},
        {"ext1", "iLaF", 0, false, true, false, true},
        {"ext2", "iNoX", 0, false, true, false, true},
        {"ext3", "kz64", 0, false, true, false, true},
        {"inside.wav", "WAVE", DEPENDENCY_FLAG_FROMONLYFOLDER, false, false, true, true},
        {"ext4", "iNoX", DEPENDENCY_FLAG_FROMONLYFOLDER, false, false, false, true},
        {"mine", "iNoX", DEPENDENCY_FLAG_EXPLICIT, true, true, true, true},
        {"mine2", "WAVE", DEPENDENCY_FLAG_EXPLICIT | DEPENDENCY_FLAG_FROMONLYFOLDER, true, true, true, true},
    };
    // ext4 is both an external and folder-only, so it needs both switches on. The explicit flag
    // shows a row under every setting, even mine2, which is also folder-only.
    for (const auto &c : cases) {
        t_dependency *d = dep(c.name, c.type, c.flags);
        EXPECT_EQ(dependencies_isshown(d, 0, 0), c.off) << c.name;
        EXPECT_EQ(dependencies_isshown(d, 1, 0), c.objects) << c.name;
        EXPECT_EQ(dependencies_isshown(d, 0, 1), c.folders) << c.name;
        EXPECT_EQ(dependencies_isshown(d, 1, 1), c.both) << c.name;
    }
    // A null dependency is hidden even with both switches on.
    EXPECT_EQ(dependencies_isshown(nullptr, 1, 1), 0);
}

TEST_F(DependenciesCellsTest, TypeSourcesAndSearchTexts)
{
    char text[256];
    // Not found on disk.
    dependencies_typetext(dep("gone", "fold", DEPENDENCY_FLAG_EXPLICIT), text, sizeof text);
    // A folder type reads "folder" even though path 0 means the folder was not found.
    EXPECT_STREQ(text, "folder");
    dependencies_typetext(dep("gone.wav", "WAVE", 0), text, sizeof text);
    // Any other type that is not found reads "missing", whatever its kind.
    EXPECT_STREQ(text, "missing");
    // Found, with no kind known for the type.
    dependencies_typetext(dep("odd.zzq", "ZZQQ", 0, path_getdefault()), text, sizeof text);
    // Found at the default path, but ZZQQ has no known kind, so the text is "unknown".
    EXPECT_STREQ(text, "unknown");

    t_dependency *d = dep("thing.noxpat", "JSON", 0);
    dependency_addsource(d, gensym("top.noxpat"));
    dependency_addsource(d, gensym("child.noxpat.noxpat"));
    dependency_addsource(d, gensym("thing_class"));
    dependencies_sourcestext(d, text, sizeof text);
    // Sources are joined with single spaces, and the .noxpat suffixes are dropped:
    // child.noxpat.noxpat shows as child. A name with no suffix, like thing_class, is kept whole.
    EXPECT_STREQ(text, "top child thing_class");
    // A size of 8 leaves room for 7 characters plus the terminator, so "top child" is cut to "top
    // chi".
    dependencies_sourcestext(d, text, 8); // cut to the buffer, terminated
    EXPECT_STREQ(text, "top chi");
    // A dependency with no sources gives an empty string, not leftover text from the earlier call.
    dependencies_sourcestext(dep("none", nullptr, 0), text, sizeof text);
    EXPECT_STREQ(text, "");

    // For the iNoX type the trailing .so is dropped. The AIFF name below keeps its whole name,
    // dots included.
    dependencies_searchname(dep("cycle.ext.so", "iNoX", 0), text, sizeof text);
    EXPECT_STREQ(text, "cycle.ext");
    dependencies_searchname(dep("song.aif", "AIFF", 0), text, sizeof text);
    EXPECT_STREQ(text, "song.aif");
}

TEST_F(DependenciesCellsTest, TypedNamesKeepTheLastComponentOnlyWhenFound)
{
    // The scratch folder becomes the default path so that the search made by
    // dependencies_storedname can find found.txt.
    mkdirs("search");
    write("search/found.txt", "x");
    short here = folder("search");
    ASSERT_NE(here, 0);
    path_setdefault(here, 0);
    // Starts nonzero; only the folder call below has its written type checked.
    uint32_t type = 1;
    // A plain name is kept.
    EXPECT_STREQ(dependencies_storedname("plain", 0, &type)->name, "plain");
    // A full path whose last component is found by the search: the component only.
    std::string full = root + "/search/found.txt";
    // The full path points into the default folder, so the search finds its last component, and
    // only found.txt is stored.
    EXPECT_STREQ(dependencies_storedname(full.c_str(), 0, &type)->name, "found.txt");
    // Not found: kept as typed.
    EXPECT_STREQ(dependencies_storedname("/nowhere/at/all/zz_absent.txt", 0, &type)->name,
                 "/nowhere/at/all/zz_absent.txt");
    // A folder dependency takes the folder type whatever its suffix.
    dependencies_storedname("stuff.txt", 1, &type);
    // The second argument 1 marks a folder dependency, and it gets the fold type even though the
    // name ends in .txt.
    EXPECT_EQ(type, fcc("fold"));
    // A trailing separator leaves nothing to keep: the name stays.
    EXPECT_STREQ(dependencies_storedname("a/b/", 0, &type)->name, "a/b/");
}

// These formatting and mapping helpers take plain values, so this test needs no files and no
// fixture.
TEST(ResolveConflictsCells, SizesActionsAndMenus)
{
    char text[256];
    struct {
        const char *type;
        t_atom_long size;
        const char *tail;
    } sizes[] = {{"TEXT", 2097152, " - 2 MB"},     {"TEXT", 1048575, " - 1023 KB"}, {"TEXT", 1048576, " - 1 MB"},
                 {"TEXT", 1024, " - 1 KB"},        {"TEXT", 1023, " - 1023 bytes"}, {"TEXT", 0, " - 0 bytes"},
                 {"iNoX", 2097152, ""}};
    for (const auto &s : sizes) {
        // 2097152 is exactly 2 × 1048576, so it shows as 2 MB. 1048575 is one byte short of a
        // megabyte and shows as 1023 KB, the fraction dropped. 1023 is below 1024 and stays in
        // bytes. The iNoX type gets no size part at all.
        resolveconflicts_infostr(fcc(s.type), 3900000000LL, s.size, text, sizeof text);
        std::string t = text, tail = s.tail;
        ASSERT_GE(t.size(), tail.size()) << t;
        // Only the end of the text is compared, because the date part before it depends on how
        // dates are formatted.
        EXPECT_EQ(t.substr(t.size() - tail.size()), tail) << t;
        if (tail.empty()) {
            // Without a size part the " - " separator must be absent too, not left dangling.
            EXPECT_EQ(t.find(" - "), std::string::npos) << t;
        }
        EXPECT_GT(t.size(), tail.size()) << "a date comes first: " << t;
    }
    // Only actions 2 and 3 have their own arrow texts; 0, 1 and 4 all read "Choose...".
    EXPECT_STREQ(resolveconflicts_actiontext(2), "\xE2\x86\x90 Use Device Version");
    EXPECT_STREQ(resolveconflicts_actiontext(3), "Use Disk Version \xE2\x86\x92");
    for (long a : {0L, 1L, 4L})
        EXPECT_STREQ(resolveconflicts_actiontext(a), "Choose...");
    // The later of the entry date and the disk date is marked Newer. When the dates are equal, as
    // in the last row, neither is newer, so both items read Older.
    struct {
        t_atom_long entry, disk;
        const char *device, *ondisk;
    } menus[] = {{200, 100, "\xE2\x86\x90 Use (Newer) Device Version", "Use (Older) Disk Version \xE2\x86\x92"},
                 {100, 200, "\xE2\x86\x90 Use (Older) Device Version", "Use (Newer) Disk Version \xE2\x86\x92"},
                 {100, 100, "\xE2\x86\x90 Use (Older) Device Version", "Use (Older) Disk Version \xE2\x86\x92"}};
    for (const auto &m : menus) {
        resolveconflicts_menuitem(0, m.entry, m.disk, text, sizeof text);
        // Menu index 0 reads "No Action" whatever the dates.
        EXPECT_STREQ(text, "No Action");
        resolveconflicts_menuitem(1, m.entry, m.disk, text, sizeof text);
        EXPECT_STREQ(text, m.device);
        resolveconflicts_menuitem(2, m.entry, m.disk, text, sizeof text);
        EXPECT_STREQ(text, m.ondisk);
    }
    // Menu index 0 maps to action 0, 1 to 2, and 2 to 3. Going back, action 1 has no menu item of
    // its own and falls to index 0, and an index out of range such as 7 gives action 0.
    const long actions[][2] = {{0, 0}, {1, 2}, {2, 3}}; // menu index, action
    for (const auto &p : actions) {
        EXPECT_EQ(resolveconflicts_actionfromindex(p[0]), p[1]);
        EXPECT_EQ(resolveconflicts_menuindex(p[1]), p[0]);
    }
    EXPECT_EQ(resolveconflicts_actionfromindex(7), 0);
    EXPECT_EQ(resolveconflicts_menuindex(1), 0);
    // Actions 0 and 1 leave a conflict unresolved; 2 and 3 resolve it.
    EXPECT_TRUE(resolveconflicts_isunresolvedaction(0));
    EXPECT_TRUE(resolveconflicts_isunresolvedaction(1));
    EXPECT_FALSE(resolveconflicts_isunresolvedaction(2));
    EXPECT_FALSE(resolveconflicts_isunresolvedaction(3));
}

// Every open collective is freed before and after each test, and the next volume id is set to a
// fixed value in SetUp, so each test starts from the same collective state.
class ResolveConflictsRows : public FilesTest
{
  protected:
    void SetUp() override
    {
        FilesTest::SetUp();
        xpcoll_freeall_internal();
        xpcoll_setnextvolid_internal(10);
    }
    void TearDown() override
    {
        xpcoll_freeall_internal();
        FilesTest::TearDown();
    }
};

// Builds inline the same three-file collective as ConflictsFixture and checks the conflict rows it
// produces.
TEST_F(ResolveConflictsRows, RowsAreTheConflictsInEntryOrder)
{
    constexpr t_atom_long D = 3900000000LL;
    mkdirs("disk");
    short disk = folder("disk");
    path_setdefault(disk, 0);
    const struct {
        const char *name, *data;
        t_atom_long diskdate, entrydate;
        const char *entrydata;
    } files[] = {{"same.txt", "same", D, D, "same"},
                 {"newer.txt", "old", D, D + 100, "new in coll"},
                 {"sizes.txt", "disk size", D, D, "size"}};
    for (const auto &f : files) {
        write(std::string("disk/") + f.name, f.data);
        // Each disk file gets date D, so only the entry dates and the contents decide which files
        // conflict.
        ASSERT_EQ(path_setfilemoddate(f.name, disk, f.diskdate), 0);
    }
    mkdirs("coll");
    short at = folder("coll");
    t_xpcoll *w = nullptr;
    ASSERT_EQ(xpcoll_beginwrite("c.kzc", at, &w), 0);
    for (const auto &f : files) {
        size_t n = strlen(f.entrydata);
        t_handle h = sysmem_newhandle(static_cast<long>(n));
        memcpy(*h, f.entrydata, n);
        // The entry dates differ from the disk date only for newer.txt (D + 100). sizes.txt keeps
        // date D but holds 4 bytes against 9 on disk.
        EXPECT_NE(xpcoll_addhandle(w, h, f.name, fcc("TEXT"), 0, 0, 0, f.entrydate), nullptr);
        sysmem_freehandle(h);
    }
    ASSERT_EQ(xpcoll_endwrite(w), 0);
    // The writer is freed only after endwrite has finished the file, which is then reopened for
    // reading.
    xpcoll_free_internal(w);
    t_xpcoll *c = xpcoll_open("c.kzc", at, fcc("kz@c"), 0, 0, nullptr);
    ASSERT_NE(c, nullptr);
    xpcoll_reference(c);
    // initmerge compares each entry with the file of the same name in the default folder. same.txt
    // matches on both date and size, so only newer.txt and sizes.txt conflict.
    xpcoll_initmerge(c, 0);
    ASSERT_EQ(xpcoll_numconflicts(c), 2);
    // Rows are numbered from 1 in entry order, so row 0, row 3 and a null collective all give
    // null.
    EXPECT_STREQ(xpcentry_getname(resolveconflicts_row(c, 1)), "newer.txt");
    EXPECT_STREQ(xpcentry_getname(resolveconflicts_row(c, 2)), "sizes.txt");
    EXPECT_EQ(resolveconflicts_row(c, 3), nullptr);
    EXPECT_EQ(resolveconflicts_row(c, 0), nullptr);
    EXPECT_EQ(resolveconflicts_row(nullptr, 1), nullptr);
    // Both versions of a row: the entry's date, the disk file's path, date and size.
    t_atom_long date = 0, diskdate = 0, disksize = 0;
    short diskpath = 0;
    xpcentry_getversions(resolveconflicts_row(c, 2), &date, &diskpath, &diskdate, &disksize);
    EXPECT_EQ(date, D);
    EXPECT_EQ(diskpath, disk);
    EXPECT_EQ(diskdate, D);
    // "disk size" is 9 bytes, the disk side of the size conflict.
    EXPECT_EQ(disksize, 9);
    // Equal dates with another size: "Older" in both items.
    char text[128];
    resolveconflicts_menuitem(1, date, diskdate, text, sizeof text);
    EXPECT_NE(std::string(text).find("(Older)"), std::string::npos);
    resolveconflicts_menuitem(2, date, diskdate, text, sizeof text);
    EXPECT_NE(std::string(text).find("(Older)"), std::string::npos);
    // "No Action" leaves the row unresolved.
    xpcentry_setmergeaction(resolveconflicts_row(c, 2), resolveconflicts_actionfromindex(0));
    EXPECT_EQ(xpcoll_numunresolvedconflicts(c), 1);
    EXPECT_TRUE(resolveconflicts_isunresolvedaction(xpcentry_mergeaction(resolveconflicts_row(c, 2))));
    // Menu index 2 maps to action 3, taking the disk version, which resolves the last open
    // conflict.
    xpcentry_setmergeaction(resolveconflicts_row(c, 2), resolveconflicts_actionfromindex(2));
    EXPECT_EQ(xpcoll_numunresolvedconflicts(c), 0);
    EXPECT_EQ(xpcentry_mergeaction(resolveconflicts_row(c, 2)), 3);
    // Balances the reference taken after opening; TearDown then frees all collectives.
    xpcoll_dereference(c);
}

// Runs on a booted test patcher, so that dependency edits go through its controller and can be
// undone and redone.
class DependencyEdits : public ::testing::Test
{
  protected:
    t_jpatcher *p = nullptr;
    t_jpatchercontroller *c = nullptr;
    std::vector<t_dependency *> made;
    void SetUp() override
    {
        nox_test_boot_patcher();
        dependency_initclass();
        p = nox_test_patcher_new();
        ASSERT_NE(p, nullptr);
        // The controller is reached through the patcher's p_controller field; undo and redo are
        // driven through it.
        c = reinterpret_cast<t_jpatchercontroller *>(p->p_controller);
    }
    void TearDown() override
    {
        for (t_dependency *d : made)
            object_free(d);
        // The rows are freed before the patcher they were read from.
        object_free(p);
    }
    // Lists the patcher's own dependencies as "name", or "name:type" when the type is nonzero. A
    // null name prints as "?".
    std::vector<std::string> own()
    {
        std::vector<std::string> v;
        for (long i = 0; i < jpatcher_getnumdependencies(p); i++) {
            t_symbol *n = nullptr;
            uint32_t t = 0;
            jpatcher_getdependencyat(p, i, &n, &t);
            // Unpacks the high byte first, so the code that fcc("fold") builds prints back as
            // fold.
            char type[5] = {char(t >> 24), char(t >> 16), char(t >> 8), char(t), 0};
            v.push_back(std::string(n ? n->name : "?") + (t ? std::string(":") + type : ""));
        }
        return v;
    }
    // After an undo the restored dependency's position is not checked, only the set of names, so
    // those comparisons sort first.
    static std::vector<std::string> sorted(std::vector<std::string> v)
    {
        std::sort(v.begin(), v.end());
        return v;
    }
    // Gives the index of the first dependency with this name, or -1 when there is none.
    long named(const char *name)
    {
        for (long i = 0; i < jpatcher_getnumdependencies(p); i++) {
            t_symbol *n = nullptr;
            uint32_t t = 0;
            jpatcher_getdependencyat(p, i, &n, &t);
            if (n && !strcmp(n->name, name)) return i;
        }
        return -1;
    }
    // The row a window shows for one of the owner's own dependencies.
    t_dependency *row(long i, long flags = DEPENDENCY_FLAG_EXPLICIT)
    {
        t_symbol *n = nullptr;
        uint32_t t = 0;
        jpatcher_getdependencyat(p, i, &n, &t);
        // A fresh dependency with the owner's name and type at path 0. The flags default to
        // explicit; passing 0 gives a row that looks as if it came from a box.
        t_dependency *d = dependency_new(n, t, 0, 0, 0);
        d->d_flags = flags;
        made.push_back(d);
        return d;
    }
};

TEST_F(DependencyEdits, AddRemoveAndRenameAreUndoable)
{
    t_object *o = &p->p_ob;
    // Kind 0 adds Dependency_N and kind 1 adds Folder_N with the fold type. The number counts all
    // additions, so the folder becomes Folder_3.
    ASSERT_EQ(dependencies_addexplicit(o, 0), NOX_ERR_NONE);
    ASSERT_EQ(dependencies_addexplicit(o, 0), NOX_ERR_NONE);
    ASSERT_EQ(dependencies_addexplicit(o, 1), NOX_ERR_NONE);
    EXPECT_EQ(own(), (std::vector<std::string>{"Dependency_1", "Dependency_2", "Folder_3:fold"}));
    // Undo takes back only the latest addition, and redo puts Folder_3 back.
    ASSERT_EQ(jpatchercontroller_undo(c), NOX_ERR_NONE);
    EXPECT_EQ(own(), (std::vector<std::string>{"Dependency_1", "Dependency_2"}));
    ASSERT_EQ(jpatchercontroller_redo(c), NOX_ERR_NONE);

    // A row that came from a box cannot be removed or renamed.
    t_dependency *frombox = row(named("Dependency_1"), 0);
    // Without the explicit flag a row cannot be removed or renamed, and both edits fail without
    // changing the list.
    EXPECT_EQ(dependencies_canremove(frombox), 0);
    EXPECT_NE(dependencies_removeexplicit(o, frombox), NOX_ERR_NONE);
    EXPECT_NE(dependencies_renameexplicit(o, frombox, "x.txt"), NOX_ERR_NONE);
    EXPECT_EQ(dependencies_canremove(nullptr), 0);
    EXPECT_EQ(own().size(), 3u);

    t_dependency *second = row(named("Dependency_2"));
    EXPECT_EQ(dependencies_canremove(second), 1);
    ASSERT_EQ(dependencies_removeexplicit(o, second), NOX_ERR_NONE);
    EXPECT_EQ(own(), (std::vector<std::string>{"Dependency_1", "Folder_3:fold"}));
    ASSERT_EQ(jpatchercontroller_undo(c), NOX_ERR_NONE);
    EXPECT_EQ(sorted(own()), (std::vector<std::string>{"Dependency_1", "Dependency_2", "Folder_3:fold"}));

    // A rename keeps the folder type of a folder dependency and takes the plain name as typed.
    t_dependency *folder = row(named("Folder_3"));
    // The rename keeps the fold type and also renames the row object itself.
    ASSERT_EQ(dependencies_renameexplicit(o, folder, "media"), NOX_ERR_NONE);
    EXPECT_EQ(sorted(own()), (std::vector<std::string>{"Dependency_1", "Dependency_2", "media:fold"}));
    EXPECT_STREQ(folder->d_name->name, "media");
    ASSERT_EQ(jpatchercontroller_undo(c), NOX_ERR_NONE);
    EXPECT_EQ(sorted(own()), (std::vector<std::string>{"Dependency_1", "Dependency_2", "Folder_3:fold"}));
    // An empty name or a row no longer in the list changes nothing.
    EXPECT_NE(dependencies_renameexplicit(o, row(named("Dependency_1")), ""), NOX_ERR_NONE);
    // The row object still holds the name media from the earlier rename, which the patcher no
    // longer has, so the rename finds nothing and fails.
    EXPECT_NE(dependencies_renameexplicit(o, folder, "other"), NOX_ERR_NONE); // "media" is gone again
    EXPECT_EQ(sorted(own()), (std::vector<std::string>{"Dependency_1", "Dependency_2", "Folder_3:fold"}));
    // Not a patcher.
    EXPECT_NE(dependencies_addexplicit(nullptr, 0), NOX_ERR_NONE);
}

} // namespace dependencies_cells_test
