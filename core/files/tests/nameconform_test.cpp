// Path name conversion and the small name functions.
#include <gtest/gtest.h>

#include "core/files/path_internal.h"
#include "core/files/tests/files_fixture.h"

using NameConform = FilesTest;

namespace
{

// Tests path_nameconform, which rewrites a path name into a separator style (colon, slash,
// backslash or native) and a path kind (none, absolute, boot, system, relative to the application
// folder, maker, desktop, home), together with the small helpers that classify, split, join and
// escape names. Each Case row gives a source, style, type and the expected text, or null when the
// call must fail. conform seeds its output with "garbage" so a failing call can be seen to leave
// an empty string, and absname turns a folder id into its absolute name. The boot volume is
// switched with path_setboot_internal and set back to its default with null.
struct Case {
    const char *src;
    long style;
    long type;
    const char *want; // null: the call fails and leaves an empty destination
};

std::string conform(const char *src, long style, long type, short *result)
{
    char out[MAX_PATH_CHARS];
    // Any leftover of this seed after a failure would show that the destination was not cleared.
    strcpy(out, "garbage");
    *result = path_nameconform(src, out, style, type);
    return out;
}

std::string absname(short id)
{
    char out[MAX_PATH_CHARS];
    // An empty file name gives the folder's own absolute name.
    path_topathname(id, "", out);
    return out;
}

} // namespace

TEST_F(NameConform, TableOfConversions)
{
    // Per the rows, the boot volume is named "Root" by default: "/a/b" made absolute becomes
    // "Root:/a/b", while other volumes map to /Volumes/<name>, so "Disk:/a" made boot-based
    // becomes "/Volumes/Disk/a".
    const Case cases[] = {
        {"Disk:/a/b", PATH_STYLE_COLON, PATH_TYPE_NONE, "Disk:a:b"},
        {"Disk:/a/b", PATH_STYLE_BACKSLASH, PATH_TYPE_NONE, "Disk:\\a\\b"},
        {"Disk:a:b", PATH_STYLE_SLASH, PATH_TYPE_NONE, "Disk:/a/b"},
        {"Disk:/a:b", PATH_STYLE_SLASH, PATH_TYPE_NONE, "Disk:/a/b"}, // every separator is rewritten
        {"/Volumes/Disk/a", PATH_STYLE_SLASH, PATH_TYPE_ABSOLUTE, "Disk:/a"},
        {"/Volumes/Disk", PATH_STYLE_SLASH, PATH_TYPE_ABSOLUTE, "Disk:/"},
        {"XVolumes/Disk/a", PATH_STYLE_SLASH, PATH_TYPE_NONE, "XVolumes:/Disk/a"}, // not the volumes folder
        {"Disk:/a", PATH_STYLE_SLASH, PATH_TYPE_BOOT, "/Volumes/Disk/a"},
        {"Root:/a", PATH_STYLE_SLASH, PATH_TYPE_BOOT, "/a"},
        {"Root:/", PATH_STYLE_SLASH, PATH_TYPE_SYSTEM, "/"},
        {"Disk:a", PATH_STYLE_COLON, PATH_TYPE_BOOT, "^:Volumes:Disk:a"},
        {"../x", PATH_STYLE_SLASH, PATH_TYPE_NONE, "./../x"},
        {"^:Users:me", PATH_STYLE_SLASH, PATH_TYPE_NONE, "/Users/me"},
        {"/Users/me", PATH_STYLE_NATIVE, PATH_TYPE_SYSTEM, "/Users/me"},
        {"/Users/me", PATH_STYLE_SLASH, PATH_TYPE_SYSTEM, "/Users/me"},
        {"//Users/me", PATH_STYLE_SLASH, PATH_TYPE_NONE, "/Users/me"},
        {"/a/b", PATH_STYLE_SLASH, PATH_TYPE_ABSOLUTE, "Root:/a/b"},
        {"/a/b", PATH_STYLE_COLON, PATH_TYPE_ABSOLUTE, "Root:a:b"},
        {"Disk:/a", PATH_STYLE_SLASH, PATH_TYPE_RELATIVE, nullptr}, // another volume
        {"./x", PATH_STYLE_SLASH, PATH_TYPE_MAKER, nullptr},        // relative cannot be made maker-based
        {"Desktop:/x", PATH_STYLE_SLASH, PATH_TYPE_HOME, nullptr},  // another symbolic kind
        {"Disk:/a", PATH_STYLE_SLASH, 99, "Disk:/a"},               // unknown type: as type 0
        {"", PATH_STYLE_SLASH, PATH_TYPE_ABSOLUTE, ""},
    };
    for (const auto &c : cases) {
        short r;
        std::string out = conform(c.src, c.style, c.type, &r);
        // Names the failing row, since the table loop would otherwise give the same line for every
        // case.
        SCOPED_TRACE(std::string(c.src) + " style " + std::to_string(c.style) + " type " +
                     std::to_string(c.type));
        if (c.want) {
            EXPECT_EQ(r, 0);
            EXPECT_EQ(out, c.want);
        } else {
            EXPECT_EQ(r, -1);
            EXPECT_EQ(out, "");
        }
    }
    char out[8];
    // A null source fails with -1 without reading the output buffer's old contents.
    EXPECT_EQ(path_nameconform(nullptr, out, 0, 0), -1);
}

TEST_F(NameConform, TheBootVolumeIsConfigurable)
{
    // With "Disk" as the boot volume its names lose the /Volumes prefix, and absolute names gain
    // "Disk:".
    path_setboot_internal("Disk");
    short r;
    EXPECT_EQ(conform("Disk:/a", PATH_STYLE_SLASH, PATH_TYPE_BOOT, &r), "/a");
    EXPECT_EQ(conform("/a", PATH_STYLE_SLASH, PATH_TYPE_ABSOLUTE, &r), "Disk:/a");
    // Null brings back the default, so "Disk" is once again looked for under /Volumes.
    path_setboot_internal(nullptr);
    EXPECT_EQ(conform("Disk:/a", PATH_STYLE_SLASH, PATH_TYPE_BOOT, &r), "/Volumes/Disk/a");
}

TEST_F(NameConform, NamesAgainstTheApplicationAndSymbolicFolders)
{
    std::string app = absname(path_getapppath());
    ASSERT_FALSE(app.empty());
    short r;
    // "./", "../" and a leading colon all resolve against the application folder; ".." is kept as
    // written, not collapsed.
    EXPECT_EQ(conform("./x", PATH_STYLE_SLASH, PATH_TYPE_ABSOLUTE, &r), app + "/x");
    EXPECT_EQ(conform("../x", PATH_STYLE_SLASH, PATH_TYPE_ABSOLUTE, &r), app + "/../x");
    EXPECT_EQ(conform(":x:y", PATH_STYLE_SLASH, PATH_TYPE_ABSOLUTE, &r), app + "/x/y");
    // The reverse: a name inside the application folder becomes "./" plus its remainder.
    EXPECT_EQ(conform((app + "/sub/f").c_str(), PATH_STYLE_SLASH, PATH_TYPE_RELATIVE, &r), "./sub/f");
    // A folder whose name merely starts like the application folder's is not inside it.
    EXPECT_EQ(conform((app + "x/f").c_str(), PATH_STYLE_SLASH, PATH_TYPE_RELATIVE, &r), "");
    EXPECT_EQ(r, -1);

    std::string maker = absname(path_getsupportpath());
    // "q51:" stands for the support path; converting back to the maker kind spells the prefix
    // "Q51:".
    EXPECT_EQ(conform("q51:/externals", PATH_STYLE_SLASH, PATH_TYPE_ABSOLUTE, &r), maker + "/externals");
    EXPECT_EQ(conform((maker + "/externals").c_str(), PATH_STYLE_SLASH, PATH_TYPE_MAKER, &r),
              "Q51:/externals");

    mkdirs("home/Desktop/d");
    // The scratch home is root/home, so the desktop resolves to the boot volume's name, a colon
    // and the absolute folder.
    EXPECT_EQ(conform("Desktop:/d", PATH_STYLE_SLASH, PATH_TYPE_ABSOLUTE, &r),
              std::string(path_getboot()) + ":" + root + "/home/Desktop/d");
    EXPECT_EQ(conform((root + "/home/Desktop/d").c_str(), PATH_STYLE_SLASH, PATH_TYPE_DESKTOP, &r),
              "Desktop:/d");
    EXPECT_EQ(conform("~:/Desktop/d", PATH_STYLE_SLASH, PATH_TYPE_SYSTEM, &r), root + "/home/Desktop/d");
    // In colon style a name under home becomes "~:" and the remaining parts joined by colons.
    EXPECT_EQ(conform((root + "/home/x").c_str(), PATH_STYLE_COLON, PATH_TYPE_HOME, &r), "~:x");
    // A name outside home cannot take the home kind, so the call fails and leaves an empty result.
    EXPECT_EQ(conform("/elsewhere/x", PATH_STYLE_SLASH, PATH_TYPE_HOME, &r), "");
    EXPECT_EQ(r, -1);
}

TEST(NameFunctions, StylesSeparatorsAndKinds)
{
    struct {
        const char *name;
        short style;
        char sep;
    } cases[] = {{"Disk:/a", 3, '/'}, {"Disk:a", 2, ':'}, {"Disk:\\a", 4, ':'},
                 {"abc", -1, 0},      {"a/b:c", 3, '/'},  {"\\a", -1, '\\'}};
    // Per the rows, a name without separators gives -1 and separator 0, and a name can report a
    // separator while its style is still -1.
    for (const auto &c : cases) {
        EXPECT_EQ(path_getstyle(c.name), c.style) << c.name;
        EXPECT_EQ(path_getseparator(c.name), c.sep) << c.name;
    }
    // kind starts at 9 so each call is seen to write it: 1 for a leading colon, 2 for a leading
    // dot and backslash, 0 for a name that is not relative.
    short kind = 9;
    EXPECT_EQ(path_nameisrelative(":a", &kind), 1);
    EXPECT_EQ(kind, 1);
    EXPECT_EQ(path_nameisrelative(".\\a", &kind), 1);
    EXPECT_EQ(kind, 2);
    EXPECT_EQ(path_nameisrelative("a/b", &kind), 0);
    EXPECT_EQ(kind, 0);
    // full becomes 1 for a colon or a leading slash and stays 0 for an inner slash alone.
    short full = 9;
    EXPECT_EQ(path_namehasseparators("a/b", &full), 1);
    EXPECT_EQ(full, 0);
    EXPECT_EQ(path_namehasseparators("a:b", &full), 1);
    EXPECT_EQ(full, 1);
    EXPECT_EQ(path_namehasseparators("/a", &full), 1);
    EXPECT_EQ(full, 1);
    EXPECT_EQ(path_namehasseparators("ab", &full), 0);
}

TEST(NameFunctions, SplittingAndJoining)
{
    struct {
        const char *name, *folder, *file;
    } splits[] = {{"Disk:/a/b.txt", "Disk:/a", "b.txt"},
                  {"Disk:/a/", "Disk:", "a"},
                  {"abc", "abc", ""},
                  {"abc/", "abc", ""}};
    // A trailing separator is dropped before splitting, so "Disk:/a/" gives folder "Disk:" and
    // file "a", and a name without separators becomes all folder with an empty file.
    for (const auto &s : splits) {
        char f[MAX_PATH_CHARS], n[MAX_PATH_CHARS];
        path_splitnames(s.name, f, n);
        EXPECT_STREQ(f, s.folder) << s.name;
        EXPECT_STREQ(n, s.file) << s.name;
    }
    char out[MAX_PATH_CHARS];
    // path_lastname skips a trailing separator, while path_namefrompathname gives the empty text
    // after it.
    path_lastname("a/b/", out);
    EXPECT_STREQ(out, "b");
    path_lastname("plain", out);
    EXPECT_STREQ(out, "plain");
    path_namefrompathname("a/b/", out);
    EXPECT_STREQ(out, "");
    path_namefrompathname("Disk:a:c", out);
    EXPECT_STREQ(out, "c");
    path_concat(out, "Disk:/a", "b", '/');
    EXPECT_STREQ(out, "Disk:/a/b");
    // After a volume colon no slash is inserted, so "Disk:" and "b" give "Disk:b".
    path_concat(out, "Disk:", "b", '/');
    EXPECT_STREQ(out, "Disk:b");
    strcpy(out, "Disk:a");
    path_finalseparator(out, PATH_STYLE_COLON);
    EXPECT_STREQ(out, "Disk:a:");
    // The name already ends in a separator, so asking for slash style adds nothing.
    path_finalseparator(out, PATH_STYLE_SLASH);
    EXPECT_STREQ(out, "Disk:a:");
    // Each blank becomes %20 on its own, so two blanks give %20%20.
    add_percent_escapes("a b  c", out);
    EXPECT_STREQ(out, "a%20b%20%20c");
}

TEST(NameFunctions, OverlongNamesAreCut)
{
    // 3006 characters, far past the buffer size of 2048.
    std::string longname = "Disk:/" + std::string(3000, 'x');
    char out[MAX_PATH_CHARS];
    EXPECT_EQ(path_nameconform(longname.c_str(), out, PATH_STYLE_COLON, PATH_TYPE_NONE), 0);
    // The input is cut at 2047 characters; the colon style then spells "Disk:/" one shorter.
    EXPECT_EQ(strlen(out), (size_t)MAX_PATH_CHARS - 2);
    EXPECT_EQ(path_nameconform(longname.c_str(), out, PATH_STYLE_SLASH, PATH_TYPE_NONE), 0);
    // The slash style keeps all 2047 characters, the most the buffer can hold with its terminator.
    EXPECT_EQ(strlen(out), (size_t)MAX_PATH_CHARS - 1);
}
