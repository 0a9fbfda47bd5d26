// File references, file information, file operations, folder walks and temporary files.
#include <gtest/gtest.h>

#include <sys/time.h>

#include <algorithm>
#include <set>
#include <vector>

#include "core/files/filelook.h"
#include "core/files/fileops_internal.h"
#include "core/files/tests/files_fixture.h"
#include "core/kernel/sysmem.h"

using FileOps = FilesTest;

namespace
{

// NOX_FOURCC packs four characters into one type code. These are the codes the walks and
// information calls are expected to report.
const uint32_t TEXT = NOX_FOURCC('T', 'E', 'X', 'T');
const uint32_t NOXB = NOX_FOURCC('n', 'o', 'x', 'b');
const uint32_t JSON = NOX_FOURCC('J', 'S', 'O', 'N');
const uint32_t INOX = NOX_FOURCC('i', 'N', 'o', 'X');

// One entry of a folder walk. It orders by name alone, so sorting gives a fixed order however the
// folder returns its entries.
struct Item {
    std::string name;
    uint32_t type;
    bool operator<(const Item &o) const { return name < o.name; }
};

// Walks one folder with the given walk flags and returns each entry's name and reported type,
// sorted by name.
std::vector<Item> list(short path, short flags)
{
    std::vector<Item> out;
    t_folderstate *st = path_openfolder(path);
    // A folder that cannot be opened gives an empty list. Callers therefore cannot tell it from an
    // empty folder, and the walk tests check the null from path_openfolder separately.
    if (!st) return out;
    char name[MAX_FILENAME_CHARS];
    uint32_t type = 0;
    while (path_foldernextfile(st, &type, name, flags))
        out.push_back({name, type});
    // Close the walk state before sorting, so it is released even when the folder turned out
    // empty.
    path_closefolder(st);
    std::sort(out.begin(), out.end());
    return out;
}

} // namespace

TEST_F(FileOps, CreatingAnExistingFileKeepsItsContents)
{
    write("doc.txt", "0123456789");
    short p = folder("");
    t_sysfile *f = nullptr;
    // Creating a file that already exists opens it in place rather than truncating it. The
    // two-byte write then lands over the first two characters.
    ASSERT_EQ(path_createsysfile("doc.txt", p, TEXT, &f), 0);
    t_ptr_size n = 2;
    EXPECT_EQ(sysfile_write(f, &n, "ab"), 0);
    EXPECT_EQ(sysfile_close(f), 0);
    EXPECT_EQ(read("doc.txt"), "ab23456789"); // the caller did not set the end: the rest stays

    // A new file by full name in another folder; a bare name with path 0 goes to the default folder.
    mkdirs("other");
    ASSERT_EQ(path_createsysfile((root + "/other/new.txt").c_str(), 0, TEXT, &f), 0);
    sysfile_close(f);
    EXPECT_TRUE(exists("other/new.txt"));
    // After this, path id 0 with a bare name means the "other" folder.
    path_setdefault(folder("other"), 0);
    ASSERT_EQ(path_createsysfile("bare.txt", 0, TEXT, &f), 0);
    sysfile_close(f);
    EXPECT_TRUE(exists("other/bare.txt"));
    // A parent folder that does not exist is not created, so the call fails with -1.
    EXPECT_EQ(path_createsysfile((root + "/missing/x.txt").c_str(), 0, TEXT, &f), -1);
    EXPECT_EQ(path_createsysfile("x.txt", 3, TEXT, &f), -1); // collectives are not written here
    // Opening by name in collective path 3 fails just like creating there.
    EXPECT_EQ(path_opensysfile("x.txt", 3, &f, 1), -1);
    // Only a nonzero result is required for a missing file, not a specific code.
    EXPECT_NE(path_opensysfile("absent.txt", p, &f, 1), 0);
}

TEST_F(FileOps, CopyMoveRenameDelete)
{
    mkdirs("a");
    mkdirs("b");
    write("a/f.txt", "new");
    write("b/f.txt", "old and longer");
    short a = folder("a"), b = folder("b");
    // Copying over a longer existing file replaces all of it: "new" remains, not "new" followed by
    // the tail of "old and longer".
    EXPECT_EQ(path_copyfile(a, "f.txt", b, "f.txt"), 0);
    EXPECT_EQ(read("b/f.txt"), "new");
    EXPECT_EQ(path_copyfile(a, "f.txt", b, nullptr), 0);
    // A missing source gives -1 and writes nothing.
    EXPECT_EQ(path_copyfile(a, "none.txt", b, "x"), -1);

    EXPECT_EQ(path_renamefile("f.txt", a, "g.txt"), 0);
    EXPECT_TRUE(exists("a/g.txt"));
    write("a/h.txt", "h");
    EXPECT_EQ(path_renamefile("g.txt", a, "h.txt"), -1); // never over another file
    EXPECT_EQ(read("a/h.txt"), "h");

    // A move leaves no copy at the source and may rename the file on the way.
    EXPECT_EQ(path_movefile(a, "g.txt", b, "moved.txt"), 0);
    EXPECT_FALSE(exists("a/g.txt"));
    EXPECT_EQ(read("b/moved.txt"), "new");

    EXPECT_EQ(path_deletefile("moved.txt", b), 0);
    EXPECT_FALSE(exists("b/moved.txt"));
    mkdirs("b/emptydir");
    // path_deletefile removes an empty folder as well as a file.
    EXPECT_EQ(path_deletefile("emptydir", b), 0);
    mkdirs("b/full");
    write("b/full/x", "x");
    // A folder that still holds a file is refused by path_deletefile; path_deletefolder is the
    // call that removes whole trees.
    EXPECT_EQ(path_deletefile("full", b), -1);
    EXPECT_EQ(path_deletefile("../a", b), -1); // one component only
}

TEST_F(FileOps, DeletingAFolderInterpretsNoName)
{
    // Names that a shell would act on are plain names here.
    const char *name = "x\"; touch INJECTED; \"$(touch INJECTED2)";
    mkdirs("box");
    std::string victim = root + "/box/" + name;
    // Made with mkdir directly so the name reaches the file system byte for byte.
    ASSERT_EQ(mkdir(victim.c_str(), 0755), 0);
    write(std::string("box/") + name + "/inner.txt", "i");
    mkdirs("outside");
    write("outside/precious.txt", "p");
    // A link inside the doomed folder points at a folder outside it, to show that removal does not
    // descend through links.
    ASSERT_EQ(symlink((root + "/outside").c_str(), (victim + "/link").c_str()), 0);

    short box = folder("box");
    // Removes the folder together with its file and link, even though it is not empty.
    EXPECT_EQ(path_deletefolder(box, name), 0);
    EXPECT_FALSE(exists(std::string("box/") + name));
    // No INJECTED file anywhere shows the name was never run as a command.
    EXPECT_FALSE(exists("INJECTED"));
    EXPECT_FALSE(exists("box/INJECTED"));
    EXPECT_FALSE(exists("INJECTED2"));
    EXPECT_EQ(read("outside/precious.txt"), "p"); // a link is removed, not followed
    EXPECT_EQ(path_deletefolder(box, "nothing"), -1);
}

TEST_F(FileOps, CopyFolderReplacesMergeFolderKeeps)
{
    mkdirs("src/sub");
    write("src/one.txt", "1");
    write("src/sub/two.txt", "2");
    mkdirs("dst/target");
    write("dst/target/stale.txt", "s");
    write("dst/target/one.txt", "old");
    short src = folder("src"), dst = folder("dst");

    short merged = 0;
    // Merge with recursion (fourth argument 1). Files present only at the destination (stale.txt)
    // survive, same-named files take the source's contents, and subfolders are merged in.
    ASSERT_EQ(path_mergefolder(src, dst, "target", 1, &merged), 0);
    // The last argument receives the path id of the folder that was written to.
    EXPECT_EQ(merged, folder("dst/target"));
    EXPECT_TRUE(exists("dst/target/stale.txt"));
    EXPECT_EQ(read("dst/target/one.txt"), "1");
    EXPECT_EQ(read("dst/target/sub/two.txt"), "2");

    short copied = 0;
    // Copy replaces the destination folder as a whole, so stale.txt left by the merge is gone.
    ASSERT_EQ(path_copyfolder(src, dst, "target", 1, &copied), 0);
    EXPECT_FALSE(exists("dst/target/stale.txt"));
    EXPECT_EQ(read("dst/target/one.txt"), "1");
    EXPECT_EQ(read("dst/target/sub/two.txt"), "2");

    short flat = 0;
    ASSERT_EQ(path_copyfolder(src, dst, "flat", 0, &flat), 0);
    EXPECT_TRUE(exists("dst/flat/one.txt"));
    EXPECT_FALSE(exists("dst/flat/sub")); // not recursive: folders are not entered

    // A copy into the source itself would never end: refused.
    short loop = 0;
    // Refused both when the destination lies inside the source and when it is the source itself.
    EXPECT_EQ(path_copyfolder(src, folder("src/sub"), "again", 1, &loop), -1);
    EXPECT_EQ(path_copyfolder(src, src, "again", 1, &loop), -1);
}

TEST_F(FileOps, FileInformation)
{
    write("a.txt", "text");
    write("p.noxpat", "{}");
    // A name without a suffix, so its type has to come from the content.
    write("nosuffix", std::string("\x02\x00\x00\x00\x70", 5));
    mkdirs("dir");
    mkdirs("Thing.kzo");
    ASSERT_EQ(symlink((root + "/a.txt").c_str(), (root + "/alias").c_str()), 0);
    short p = folder("");

    struct {
        const char *name;
        uint32_t type;
        long flags;
    } cases[] = {
        {"a.txt", TEXT, 0},
        {"p.noxpat", JSON, 0},
        {"dir", FILETYPE_FOLDER, PATH_FILEINFO_FOLDER},
        {"Thing.kzo", INOX, PATH_FILEINFO_FOLDER | PATH_FILEINFO_PACKAGE},
        {"alias", 0, PATH_FILEINFO_ALIAS},
    };
    for (const auto &c : cases) {
        // Pre-filled with nonzero values so that any field the call leaves unwritten shows up. The
        // creator must come back as 0.
        t_fileinfo info = {1, 1, 99};
        ASSERT_EQ(path_fileinfo(c.name, p, &info), 0) << c.name;
        EXPECT_EQ(info.type, c.type) << c.name;
        EXPECT_EQ(info.flags, c.flags) << c.name;
        EXPECT_EQ(info.creator, 0u) << c.name;
    }
    t_fileinfo info;
    EXPECT_EQ(path_fileinfo("missing", p, &info), -1);

    // A recorded type not in the list is dropped and the type comes from the suffix among the list.
    t_fileinfo rec = {NOX_FOURCC('A', 'B', 'C', 'D'), NOX_FOURCC('W', 'X', 'Y', 'Z'), 0};
    ASSERT_EQ(path_setfileinfo("a.txt", p, &rec), 0);
    // A recorded type and creator win over what the .txt suffix would give.
    ASSERT_EQ(path_fileinfo("a.txt", p, &info), 0);
    EXPECT_EQ(info.type, rec.type);
    EXPECT_EQ(info.creator, rec.creator);
    // Writing the file (through its temporary copy) keeps what was recorded.
    t_sysfile *f = nullptr;
    ASSERT_EQ(path_createsysfile("a.txt", p, 0, &f), 0);
    t_ptr_size one = 1;
    sysfile_write(f, &one, "T");
    ASSERT_EQ(sysfile_close(f), 0);
    ASSERT_EQ(path_fileinfo("a.txt", p, &info), 0);
    EXPECT_EQ(info.type, rec.type);
    EXPECT_EQ(info.creator, rec.creator);
    const uint32_t texts[] = {TEXT};
    // With the list {TEXT}: the recorded ABCD is not in it and is dropped, so the .txt suffix
    // supplies TEXT.
    ASSERT_EQ(path_extendedfileinfo("a.txt", p, &info, texts, 1, 0), 0);
    EXPECT_EQ(info.type, TEXT);
    const uint32_t jsons[] = {JSON};
    // With the list {JSON}: ABCD is dropped, and the suffix type TEXT is not in the list either,
    // so the type comes back 0.
    ASSERT_EQ(path_extendedfileinfo("a.txt", p, &info, jsons, 1, 0), 0);
    EXPECT_EQ(info.type, 0u);

    // Content detection for a name without suffix.
    uint32_t type = 0;
    // The content gives NOXB. A missing file answers 1 here, not -1 as the other calls do.
    EXPECT_EQ(getfiletype("nosuffix", p, &type), 0);
    EXPECT_EQ(type, NOXB);
    EXPECT_EQ(getfiletype("missing", p, &type), 1);
    short isbinary = -1;
    // isnoxfile sets the binary flag to 1 for this content. The JSON file p.noxpat below is
    // answered with -1.
    EXPECT_EQ(isnoxfile("nosuffix", p, &isbinary), 0);
    EXPECT_EQ(isbinary, 1);
    EXPECT_EQ(path_getnoxfiletype("nosuffix", p, &type), 0);
    EXPECT_EQ(type, NOXB);
    EXPECT_EQ(isnoxfile("p.noxpat", p, &isbinary), -1);

    // The third argument set to 1 treats a package as a file. With 0 it counts as a folder.
    EXPECT_TRUE(path_namesfolder(p, "dir", 1));
    EXPECT_FALSE(path_namesfolder(p, "Thing.kzo", 1));
    EXPECT_TRUE(path_namesfolder(p, "Thing.kzo", 0));

    // The name buffer is rewritten in place with the link's target, and the folder of that target
    // is returned.
    char name[MAX_FILENAME_CHARS] = "alias";
    short resolved = 0;
    ASSERT_EQ(path_resolvefile(name, p, &resolved), 0);
    EXPECT_STREQ(name, "a.txt");
    EXPECT_EQ(resolved, p);
}

TEST_F(FileOps, DatesAndSizes)
{
    write("d.txt", "12345");
    short p = folder("");
    struct stat st;
    ASSERT_EQ(stat((root + "/d.txt").c_str(), &st), 0);
    t_atom_long mod = 0, created = 0, accessed = 0;
    t_ptr_size size = 0;
    ASSERT_EQ(path_getfilemoddate("d.txt", p, &mod), 0);
    // Dates are Unix seconds shifted by the fixed 2082844800. The same shift is used everywhere in
    // this file.
    EXPECT_EQ(mod, (t_atom_long)st.st_mtime + 2082844800LL);
    ASSERT_EQ(path_getfilesize("d.txt", p, &size), 0);
    EXPECT_EQ(size, 5u);
    // Set in the shifted scale: 3000000000 becomes Unix 917155200 on disk.
    ASSERT_EQ(path_setfilemoddate("d.txt", p, 3000000000LL), 0);
    ASSERT_EQ(path_getfiledatesandsize("d.txt", p, &created, &mod, &accessed, &size), 0);
    EXPECT_EQ(mod, 3000000000LL);
    EXPECT_GT(created, 0);
    // Pre-filled with 7s so that the zeroing on failure is visible.
    mod = created = accessed = 7;
    size = 7;
    EXPECT_EQ(path_getfiledatesandsize("none", p, &created, &mod, &accessed, &size), -1);
    EXPECT_EQ(mod + created + accessed + (t_atom_long)size, 0); // zeroed on failure
    t_atom_long folderdate = 0;
    EXPECT_EQ(path_getmoddate(p, &folderdate), 0);
    // The folder's own date is after the shift point, that is, later than Unix time 0.
    EXPECT_GT(folderdate, 2082844800LL);
}

// Inside a look scope the layer's looks at one file answer from the first look; a missing file is
// looked at again; a look without the recorded type does not answer one that wants it; leaving the
// outermost scope or forgetting drops what was seen.
TEST_F(FileOps, LookScopeAnswersFromTheFirstLook)
{
    using nox_files::FileLookScope;
    write("d.txt", "12345");
    write("plain", "?");
    short p = folder("");
    const uint32_t ABCD = NOX_FOURCC('A', 'B', 'C', 'D');
    // A recorded type for a suffixless file, so the information look inside the scope can show
    // whether it was read.
    t_fileinfo rec = {ABCD, 0, 0};
    ASSERT_EQ(path_setfileinfo("plain", p, &rec), 0);
    ASSERT_EQ(path_setfilemoddate("d.txt", p, 3000000000LL), 0);
    // Behind the layer's back, as another program would.
    auto touch = [&](t_atom_long date) {
        struct timeval tv[2] = {{(time_t)(date - 2082844800LL), 0}, {(time_t)(date - 2082844800LL), 0}};
        ASSERT_EQ(utimes((root + "/d.txt").c_str(), tv), 0);
    };
    // -1 marks a failed look, which keeps it apart from any real date.
    auto date_of = [&](const char *name) {
        t_atom_long d = 0;
        return path_getfilemoddate(name, p, &d) == 0 ? d : (t_atom_long)-1;
    };
    {
        FileLookScope outer;
        EXPECT_EQ(date_of("d.txt"), 3000000000LL);
        touch(3000000100LL);
        // The outside change is not seen, because the first look in this scope is reused.
        EXPECT_EQ(date_of("d.txt"), 3000000000LL);
        t_fileref ref;
        // The reference lookup answers from the same first look, giving the old date.
        ASSERT_EQ(nox_files::filelook_child(p, "d.txt", &ref), NOX_ERR_NONE);
        EXPECT_EQ(ref.modified, 3000000000LL);
        EXPECT_FALSE(ref.flags & FILEREF_FOLDER);
        {
            FileLookScope inner;
            EXPECT_EQ(date_of("d.txt"), 3000000000LL);
        }
        EXPECT_EQ(date_of("d.txt"), 3000000000LL); // the inner scope's end keeps the outer's looks
        nox_files::filelook_forget();
        // After forgetting, the next look reads the disk again and sees the touched date.
        EXPECT_EQ(date_of("d.txt"), 3000000100LL);

        EXPECT_EQ(date_of("later.txt"), -1);
        write("later.txt", "x");
        EXPECT_GT(date_of("later.txt"), 0);

        // A date look reads no recorded type; the information look after it does.
        EXPECT_GT(date_of("plain"), 0);
        t_fileinfo info = {};
        ASSERT_EQ(path_fileinfo("plain", p, &info), 0);
        EXPECT_EQ(info.type, ABCD);

        t_fileref none;
        // These fail: a missing file, a name with more than one component, and path id 0.
        EXPECT_NE(nox_files::filelook_child(p, "absent", &none), NOX_ERR_NONE);
        EXPECT_NE(nox_files::filelook_child(p, "../d.txt", &none), NOX_ERR_NONE);
        EXPECT_NE(nox_files::filelook_child(0, "d.txt", &none), NOX_ERR_NONE);
        // Changed inside the scope; the check after the scope ends must see it.
        touch(3000000200LL);
    }
    EXPECT_EQ(date_of("d.txt"), 3000000200LL);
}

TEST_F(FileOps, OverwriteFileAndOpenFileInfo)
{
    write("tmp1", "fresh");
    write("target.txt", "stale stale stale");
    short p = folder("");
    // Overwriting a file with itself succeeds and leaves it in place.
    EXPECT_EQ(path_overwritefile("tmp1", p, "tmp1", TEXT), 0);
    EXPECT_EQ(path_overwritefile("tmp1", p, "target.txt", TEXT), 0);
    EXPECT_EQ(read("target.txt"), "fresh");
    nox_test_console_clear();
    // A missing source fails, prints "<name>: error" to the console and leaves the target as it
    // was.
    EXPECT_NE(path_overwritefile("none", p, "target.txt", TEXT), 0);
    EXPECT_TRUE(nox_test_console_contains("none: error"));
    EXPECT_EQ(read("target.txt"), "fresh");

    t_sysfile *f = nullptr;
    ASSERT_EQ(path_opensysfile("target.txt", p, &f, 3), 0);
    char name[MAX_FILENAME_CHARS];
    short where = 0;
    // For an open file, returns its name and the path id of its folder.
    EXPECT_EQ(path_infoforopensysfile(f, name, &where), 0);
    EXPECT_STREQ(name, "target.txt");
    EXPECT_EQ(where, p);
    sysfile_close(f);

    // No resource forks on this platform: their calls answer as for a missing fork.
    EXPECT_NE(path_openressysfile("target.txt", p, &f, 1), 0);
    EXPECT_NE(path_createressysfile("target.txt", p, TEXT, &f), 0);
}

TEST_F(FileOps, FolderWalks)
{
    mkdirs("empty");
    EXPECT_TRUE(list(folder("empty"), 0).empty());

    mkdirs("hidden");
    write("hidden/.DS_Store", "x");
    write("hidden/.secret", "x");
    mkdirs("hidden/.git");
    // Every entry whose name begins with a dot is skipped, folders included, so the walk is empty.
    EXPECT_TRUE(list(folder("hidden"), 0).empty());

    mkdirs("mixed/App.kzo/Contents");
    mkdirs("mixed/plain");
    write("mixed/a.txt", "t");
    write("mixed/b.kzb", std::string("\x02\x00\x00\x00", 4));
    short m = folder("mixed");
    // Sorted byte-wise by name: 'A' (65) sorts before 'a' (97), so App.kzo comes first. A package
    // reports INOX, and a plain folder reports FILETYPE_FOLDER.
    std::vector<Item> want = {
        {"App.kzo", INOX}, {"a.txt", TEXT}, {"b.kzb", NOXB}, {"plain", FILETYPE_FOLDER}};
    auto got = list(m, 0);
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(got[i].name, want[i].name);
        EXPECT_EQ(got[i].type, want[i].type) << want[i].name;
    }
    // With this flag the package App.kzo, at index 0 after sorting, is reported as a folder.
    got = list(m, PATH_REPORTPACKAGEASFOLDER);
    EXPECT_EQ(got[0].type, FILETYPE_FOLDER); // the package, as a folder

    // The recorded type answers for a file whose name says nothing, and only then.
    mkdirs("recorded");
    write("recorded/plain", "?");
    write("recorded/r.txt", "t");
    short r = folder("recorded");
    const uint32_t ABCD = NOX_FOURCC('A', 'B', 'C', 'D');
    t_fileinfo rec = {ABCD, 0, 0};
    ASSERT_EQ(path_setfileinfo("plain", r, &rec), 0);
    ASSERT_EQ(path_setfileinfo("r.txt", r, &rec), 0);
    // "plain" sorts before "r.txt". The suffixless file reports its recorded ABCD, while r.txt
    // keeps TEXT from its suffix even though ABCD was recorded for it too.
    got = list(r, 0);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].type, ABCD);
    EXPECT_EQ(got[1].type, TEXT);

    EXPECT_EQ(path_openfolder(4), nullptr); // a collective
    // An id that names no known folder also gives null.
    EXPECT_EQ(path_openfolder(-32000), nullptr);
}

TEST_F(FileOps, BundleLookups)
{
    mkdirs("Ext.kzo/Contents/Linux");
    mkdirs("Ext.kzo/Contents/Resources/folder");
    write("Ext.kzo/Contents/Linux/Ext.so", "elf");
    write("Ext.kzo/Contents/Info.plist", "<plist/>");
    write("Ext.kzo/Contents/Resources/Ext.rsrc", "r");
    write("Ext.kzo/Contents/Resources/b.png", "b");
    short p = folder("");
    char name[MAX_FILENAME_CHARS];
    short where = 0;
    // The executable is looked up in Contents/Linux, and its folder id is returned with its name.
    ASSERT_EQ(path_getbundleexecutable("Ext.kzo", p, name, &where), 0);
    EXPECT_STREQ(name, "Ext.so");
    EXPECT_EQ(where, folder("Ext.kzo/Contents/Linux"));
    ASSERT_EQ(path_getbundleplist("Ext.kzo", p, name, &where), 0);
    EXPECT_STREQ(name, "Info.plist");
    ASSERT_EQ(path_getbundleresfile("Ext.kzo", p, name, &where), 0);
    EXPECT_STREQ(name, "Ext.rsrc");
    t_symbol **files = nullptr;
    long count = 0;
    // Returns a newly allocated array of symbols and its count. The caller frees the array with
    // sysmem_freeptr.
    ASSERT_EQ(path_getbundlenamedresfiles("Ext.kzo", p, &files, &count, &where), 0);
    ASSERT_EQ(count, 2);
    // Compared as a set because the order of the returned names is not fixed.
    std::set<std::string> names = {files[0]->name, files[1]->name};
    EXPECT_EQ(names, (std::set<std::string>{"Ext.rsrc", "b.png"}));
    sysmem_freeptr(files);
    EXPECT_EQ(path_getbundleexecutable("None.kzo", p, name, &where), -1);
}

TEST_F(FileOps, TemporaryFolderAndFiles)
{
    char fname[64];
    // Only the part after the last dot is used, and the result is cut to 26 characters: "temp64-"
    // (7) plus 19 letters. An empty id falls back to a fixed name.
    path_tempfoldername("org.example.ABCDEFGHIJKLMNOPQRSTUVWXY", fname, sizeof(fname));
    EXPECT_STREQ(fname, "temp64-ABCDEFGHIJKLMNOPQRS");
    path_tempfoldername("org.example.Short", fname, sizeof(fname));
    EXPECT_STREQ(fname, "temp64-Short");
    path_tempfoldername("", fname, sizeof(fname));
    EXPECT_STREQ(fname, "temp64-Wobblatron");

    // Each process has a folder of its own in the temporary folder; the folder of an ended
    // process is gone after the first request of this run, anything else stays.
    path_tempfoldername(SYSFOLDERS_BUNDLE_ID, fname, sizeof(fname));
    // The shared temporary folder lies under XDG_CONFIG_HOME, which the fixture points at
    // root/home/.config.
    std::string shared = "home/.config/" + std::string(sysfolders_bundlename()) + "/" + fname;
    // A folder in the "<pid>-<n>" form for a process id that is not running, along with a loose
    // file that is not in that form.
    mkdirs(shared + "/999999999-5");
    write(shared + "/999999999-5/leftover.wav", "old");
    write(shared + "/notes.txt", "kept");
    // Clears the state of the current run, so the next request does the first-request cleanup
    // again.
    path_tempfolder_reset_internal();
    short t = path_tempfolder();
    // The temporary folder gets a negative path id.
    ASSERT_LT(t, 0);
    char abs[MAX_PATH_CHARS];
    ASSERT_EQ(path_toabsolutesystempath(t, "", abs), 0);
    std::string mine = abs;
    while (!mine.empty() && mine.back() == '/') mine.pop_back();
    std::string prefix = root + "/" + shared + "/" + std::to_string(getpid()) + "-";
    ASSERT_EQ(mine.compare(0, prefix.size(), prefix), 0) << mine;
    // The folder relative to the scratch root, skipping root and its slash.
    std::string tdir = mine.substr(root.size() + 1);
    EXPECT_EQ(t, folder(tdir));
    EXPECT_FALSE(exists(shared + "/999999999-5"));
    EXPECT_TRUE(exists(shared + "/notes.txt"));
    write(tdir + "/mine.wav", "m");
    EXPECT_EQ(path_tempfolder(), t); // later requests keep what is there
    EXPECT_TRUE(exists(tdir + "/mine.wav"));

    write("sound.wav", "RIFF....WAVE");
    short p = folder("");
    short tp1 = 0, tp2 = 0;
    char n1[MAX_FILENAME_CHARS], n2[MAX_FILENAME_CHARS];
    // Two copies of one file get different names that keep the .wav suffix, both in the temporary
    // folder.
    ASSERT_EQ(path_copytotempfile(p, "sound.wav", &tp1, n1), 0);
    ASSERT_EQ(path_copytotempfile(p, "sound.wav", &tp2, n2), 0);
    EXPECT_EQ(tp1, t);
    EXPECT_STRNE(n1, n2);
    EXPECT_TRUE(std::string(n1).size() > 4 && std::string(n1).substr(std::string(n1).size() - 4) == ".wav");
    EXPECT_EQ(read(tdir + "/" + n1), "RIFF....WAVE");
    // A missing source fails with -1, but the path id is still set to the temporary folder.
    EXPECT_EQ(path_copytotempfile(p, "missing.wav", &tp1, n1), -1);
    EXPECT_EQ(tp1, t);

    // Removes only the copies this layer made. Files put there by other means stay.
    path_deletetempfiles();
    EXPECT_FALSE(exists(tdir + "/" + n2));
    EXPECT_TRUE(exists(tdir + "/mine.wav")); // only recorded files go

    // The "Tempfolder" form of names.
    char out[MAX_PATH_CHARS];
    // A name starting with "Tempfolder:" is resolved to the temporary folder's absolute path.
    ASSERT_EQ(path_nameconform("Tempfolder:/x.wav", out, PATH_STYLE_NATIVE, PATH_TYPE_SYSTEM), 0);
    EXPECT_EQ(std::string(out), root + "/" + tdir + "/x.wav");
}
