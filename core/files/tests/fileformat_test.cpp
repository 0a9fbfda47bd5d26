// File formats, suffixes, sniffers and file kinds.
#include "core/files/tests/files_fixture.h"

#include <vector>

#include "core/files/fileformat.h"
#include "core/files/filekind.h"
#include "core/files/path_internal.h"
#include "core/files/pathcache.h"
#include "core/kernel/atom.h"
#include "core/kernel/classlookup.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"

namespace
{

// Reads exactly four characters, so shorter codes must be padded, as in "JS  ".
uint32_t fcc(const char *t)
{
    return NOX_FOURCC(t[0], t[1], t[2], t[3]);
}

t_symbol *S(const char *s)
{
    return gensym(s);
}

class FileFormatTest : public FilesTest
{
  protected:
    // Writes the bytes verbatim in binary mode, replacing any old file. Strings built with an
    // explicit length keep their zero bytes.
    void write(const std::string &rel, const std::string &bytes)
    {
        std::ofstream(root + "/" + rel, std::ios::binary) << bytes;
    }
    // The type of a file of the scratch folder: 0 when none is found.
    uint32_t typeof_(const std::string &name, long sniff, std::vector<uint32_t> list = {})
    {
        // Starts at 0, so a failed lookup and a found file with no type both give 0; the test of
        // "u.xyz" tells these apart. An empty list is passed with count 0.
        uint32_t t = 0;
        if (!fileformat_filetype(name.c_str(), folder(""), &t, list.data(), (long)list.size(), sniff)) return 0;
        return t;
    }
};

TEST_F(FileFormatTest, FormatsListAndAmbiguity)
{
    fileformat_printlist();
    // printlist posts one line per registration. The first twelve are the built-in registrations
    // in order; ".pat" and ".help" each appear twice, marked ambiguous 1.
    auto lines = nox_test_console_take();
    ASSERT_GE(lines.size(), 12u);
    std::vector<std::string> first(lines.begin(), lines.begin() + 12);
    EXPECT_EQ(first, (std::vector<std::string>{
                         "post: .txt -> TEXT, nosub 0, ambiguous 0", "post: .kzo -> iNoX, nosub 0, ambiguous 0",
                         "post: .app -> APPL, nosub 0, ambiguous 0", "post: .pat -> noxb, nosub 0, ambiguous 1",
                         "post: .kzb -> noxb, nosub 0, ambiguous 0", "post: .pat -> TEXT, nosub 0, ambiguous 1",
                         "post: .kzf -> kz@c, nosub 0, ambiguous 0", "post: .help -> noxb, nosub 1, ambiguous 1",
                         "post: .help -> TEXT, nosub 1, ambiguous 1", "post: .noxpat -> JSON, nosub 0, ambiguous 0",
                         "post: .noxhelp -> JSON, nosub 1, ambiguous 0", "post: .strings -> TEXT, nosub 0, ambiguous 0"}));
    // Registering ".kzo" again for "iNoX" changes only the description.
    long n = fileformat_count();
    fileformat_add(S(".kzo"), S("iNoX"), 1, S("Bundle"), S("object"));
    // The count is unchanged, so the pair was updated in place rather than added.
    EXPECT_EQ(fileformat_count(), n);
    // Suffix lookups ignore case: ".KZO" and ".NoxPat" find the lower-case registrations.
    EXPECT_STREQ(fileformat_suffixtodesc(".KZO"), "Bundle");
    EXPECT_EQ(fileformat_subok(".kzo"), 1);
    EXPECT_EQ(fileformat_subok(".help"), 0);
    EXPECT_EQ(fileformat_suffixtotype(".NoxPat"), fcc("JSON"));
    // An unknown suffix has no description and gives a null pointer, not an empty string.
    EXPECT_EQ(fileformat_suffixtodesc(".nothing"), nullptr);
}

TEST_F(FileFormatTest, TypesOfFilesBySuffixAndContent)
{
    // The explicit length keeps the three zero bytes after 0x02.
    const std::string noxb8("\x02\x00\x00\x00pnox", 8);
    struct Case {
        const char *name;
        std::string bytes;
        long sniff;
        std::vector<uint32_t> list;
        uint32_t want;
    } cases[] = {
        {"a.txt", "", 0, {}, fcc("TEXT")},
        {"old.PAT", noxb8, 1, {}, fcc("noxb")}, // a shared suffix in capitals: the content decides
        {"text.PAT", "max v2;", 1, {}, fcc("TEXT")},
        {"text2.PAT", "max v2;", 0, {}, fcc("noxb")}, // sniffing off: the first registration
        {"odd.pat", std::string("\x01\x02", 2), 1, {}, fcc("noxb")}, // nothing sniffed: the record's type
        {"p.noxpat", "{}", 1, {}, fcc("JSON")},
        {"noname", "plain ascii text here", 1, {}, fcc("TEXT")},
        {"empty", "", 1, {}, fcc("TEXT")},
        {"nosuffix", "text", 0, {}, 0},
        {"bin", std::string("\x02\x00\x41\x42\x43", 5), 1, {}, 0}, // 02 00 alone is not the old format
        {"bin2", std::string("\x02\x00\x00\x00\x70\x01", 6), 1, {}, fcc("noxb")},
        {"short", std::string("\x03\x00\x00\x00", 4), 1, {}, 0},
        {"gi", "GI", 1, {fcc("GIFf")}, 0}, // a pattern sniffer needs all its bytes
        {"gif", "GIF89a", 1, {fcc("GIFf")}, fcc("GIFf")},
        {"coll", std::string("kz@c\x00\x01", 6), 1, {}, fcc("kz@c")},
        {"coll-text", "kz@c....", 1, {}, fcc("TEXT")}, // the text test comes first
        {"coll-only", "kz@c....", 1, {fcc("kz@c")}, fcc("kz@c")},
        {"wave", std::string("RIFF\x10\x00\x00\x00WAVEfmt ", 16), 1, {}, fcc("WAVE")},
        {"aiff", std::string("FORM\x00\x00\x10\x00" "AIFF", 12), 1, {}, fcc("AIFF")},
        {"jpeg", std::string("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00", 11), 1, {}, fcc("JPEG")},
        {"movie", std::string("\x00\x00\x00\x20moovxxxx", 12), 1, {}, fcc("MooV")},
        {"midi", std::string("MThd\x00\x00\x00\x06", 8), 1, {}, fcc("Midi")},
    };
    for (const Case &c : cases) {
        write(c.name, c.bytes);
        EXPECT_EQ(typeof_(c.name, c.sniff, c.list), c.want) << c.name;
    }
    // An unknown suffix without sniffing is found, with no type.
    write("u.xyz", "text");
    // t is preset to 99 to show that the call writes 0, rather than leaving it untouched.
    uint32_t t = 99;
    EXPECT_EQ(fileformat_filetype("u.xyz", folder(""), &t, nullptr, 0, 0), 1);
    EXPECT_EQ(t, 0u);
    // The same file with sniffing on is read and found to be text.
    EXPECT_EQ(typeof_("u.xyz", 1), fcc("TEXT"));
    // Folders and packages.
    mkdirs("sub");
    // A folder with a registered package suffix and a Contents folder takes its type from the
    // suffix. A plain folder gets FILETYPE_FOLDER.
    mkdirs("X.kzo/Contents");
    EXPECT_EQ(typeof_("sub", 1), FILETYPE_FOLDER);
    EXPECT_EQ(typeof_("X.kzo", 1), fcc("iNoX"));
    t_fileinfo info;
    ASSERT_EQ(path_extendedfileinfo("X.kzo", folder(""), &info, nullptr, 0, 0), 0);
    EXPECT_EQ(info.type, fcc("iNoX"));
    EXPECT_EQ(info.flags, 6);
    char suffix[MAX_FILENAME_CHARS];
    uint32_t pkg = 0;
    // The package suffix is copied out as registered; a plain folder is not a package and returns
    // 0.
    EXPECT_EQ(fileformat_ispkg("X.kzo", folder(""), suffix, &pkg), 1);
    EXPECT_STREQ(suffix, ".kzo");
    EXPECT_EQ(fileformat_ispkg("sub", folder(""), suffix, &pkg), 0);
    EXPECT_EQ(fileformat_typeisfolder(fcc("APPL")), 1);
    EXPECT_EQ(fileformat_typeisfolder(fcc("JSON")), 0);
    // A missing file sniffs nothing.
    EXPECT_EQ(typeof_("missing", 1), 0u);
}

TEST_F(FileFormatTest, SniffingMemory)
{
    uint32_t t = 0;
    // An empty buffer counts as text.
    EXPECT_EQ(fileformat_sniffdata("", 0, &t, nullptr, 0), 1);
    EXPECT_EQ(t, fcc("TEXT"));
    // The list holds only type 0, so text is not allowed, the call returns 0 and t keeps its 7.
    const uint32_t zero = 0; // a listed type 0 is a type like any other, not "any type"
    t = 7;
    EXPECT_EQ(fileformat_sniffdata("text", 4, &t, &zero, 1), 0);
    EXPECT_EQ(t, 7u);
    const unsigned char hdr[] = {3, 0, 0, 0, 'p', 'n', 'o', 'x'};
    EXPECT_EQ(fileformat_sniffdata(hdr, 8, &t, nullptr, 0), 1);
    EXPECT_EQ(t, fcc("noxb"));
    const unsigned char bad[] = {3, 0, 'A', 0, 'p'};
    t = 0;
    // The second byte pair breaks the header match, so the call fails and t is not written.
    EXPECT_EQ(fileformat_sniffdata(bad, 5, &t, nullptr, 0), 0);
    EXPECT_EQ(t, 0u); // untouched
    // "definesniffer abcd 1 2 * 4" installs 1, 2, any, 4; a second one for abcd is ignored.
    t_atom av[5];
    atom_setsym(av, S("abcd"));
    atom_setlong(av + 1, 1);
    atom_setlong(av + 2, 2);
    atom_setsym(av + 3, S("*"));
    atom_setlong(av + 4, 4);
    EXPECT_EQ(fileformat_definesniffer(nullptr, S("definesniffer"), 5, av), 0);
    atom_setlong(av + 1, 9);
    // The second definition would want 9 at the first byte. The buffer {9} below not matching
    // shows it was ignored; the call still returns 0.
    EXPECT_EQ(fileformat_definesniffer(nullptr, S("definesniffer"), 2, av), 0);
    const uint32_t abcd = fcc("abcd");
    const unsigned char yes[] = {1, 2, 200, 4}, no[] = {1, 2, 200, 5}, shorter[] = {1, 2, 200};
    // The "*" byte takes 200. The last byte must be 4, and all four bytes must be present.
    EXPECT_EQ(fileformat_sniffdata(yes, 4, &t, &abcd, 1), 1);
    EXPECT_EQ(t, abcd);
    EXPECT_EQ(fileformat_sniffdata(no, 4, &t, &abcd, 1), 0);
    EXPECT_EQ(fileformat_sniffdata(shorter, 3, &t, &abcd, 1), 0);
    const unsigned char nine[] = {9};
    EXPECT_EQ(fileformat_sniffdata(nine, 1, &t, &abcd, 1), 0);
    // No atoms, or a first atom that is no symbol, installs nothing.
    EXPECT_EQ(fileformat_definesniffer(nullptr, nullptr, 0, nullptr), 0);
    atom_setlong(av, 3);
    EXPECT_EQ(fileformat_definesniffer(nullptr, nullptr, 2, av), 0);
    // Type codes and symbols.
    uint32_t js = 0;
    // The two-letter "JS" is padded with spaces to four characters; converting back drops the
    // padding. An empty symbol becomes four spaces.
    fileformat_symtofiletype(S("JS"), &js);
    EXPECT_EQ(js, fcc("JS  "));
    t_symbol *back = nullptr;
    fileformat_filetypetosym(js, &back);
    EXPECT_STREQ(back->name, "JS");
    fileformat_symtofiletype(S(""), &js);
    EXPECT_EQ(js, fcc("    "));
    char text[5];
    fileformat_typetostring(fcc("kz@c"), text);
    EXPECT_STREQ(text, "kz@c");
}

TEST_F(FileFormatTest, SuffixesStrippingAndDoubleSuffixes)
{
    const uint32_t patcher[] = {fcc("JSON"), fcc("noxb"), fcc("TEXT")};
    char name[MAX_FILENAME_CHARS];
    strcpy(name, "help.noxhelp");
    // ".noxhelp" is registered as nosub, so stripsuffix keeps it, while stripsuffixnosub with 1
    // removes it.
    fileformat_stripsuffix(name, patcher, 3);
    EXPECT_STREQ(name, "help.noxhelp"); // nosub
    fileformat_stripsuffixnosub(name, patcher, 3, 1);
    EXPECT_STREQ(name, "help");
    strcpy(name, "Synth.NOXPAT");
    fileformat_stripsuffix(name, patcher, 3);
    EXPECT_STREQ(name, "Synth");
    strcpy(name, "x.noxpat");
    // With an empty type list, no suffix counts as the type's, so nothing is stripped.
    fileformat_stripsuffix(name, patcher, 0);
    EXPECT_STREQ(name, "x.noxpat");
    // Names are compared with the suffix of a listed type removed; with no types listed,
    // "a.noxpat" and "a" differ.
    EXPECT_EQ(fileformat_strcmp("a.noxpat", "a", patcher, 3), 0);
    EXPECT_NE(fileformat_strcmp("a.noxpat", "a", patcher, 0), 0);

    // Double suffixes: with only ".xml" registered, the double suffix is not the type's.
    const uint32_t xml = fcc("XMLd"), ref = fcc("RefX");
    fileformat_add(S(".xml"), S("XMLd"), 0, nullptr, S(""));
    char out[MAX_FILENAME_CHARS];
    // Only ".xml" is registered, so the double suffix of "obj.noxref.xml" is not the type's and
    // the result is empty. "plain.XML" gives the registered ".xml".
    fileformat_typesuffix("obj.noxref.xml", out, &xml, 1);
    EXPECT_STREQ(out, "");
    fileformat_typesuffix("plain.XML", out, &xml, 1);
    EXPECT_STREQ(out, ".xml");
    fileformat_add(S(".noxref.xml"), S("RefX"), 0, nullptr, S(""));
    fileformat_typesuffix("obj.noxref.xml", out, &ref, 1);
    EXPECT_STREQ(out, ".noxref.xml");
    // Once ".noxref.xml" is registered, suffix2 finds it and returns 1; "obj.xml" has only one
    // suffix and gives 0.
    EXPECT_EQ(fileformat_suffix2("obj.noxref.xml", out), 1);
    EXPECT_STREQ(out, ".noxref.xml");
    EXPECT_EQ(fileformat_suffix2("obj.xml", out), 0);

    char suf[MAX_FILENAME_CHARS], base[MAX_FILENAME_CHARS];
    // divide treats a name that starts with a dot as all base with no suffix, while
    // fileformat_suffix takes from the dot and returns the whole name.
    fileformat_divide(".hidden", suf, base);
    EXPECT_STREQ(suf, "");
    EXPECT_STREQ(base, ".hidden");
    fileformat_suffix(".hidden", suf);
    EXPECT_STREQ(suf, ".hidden");
    uint32_t t = 0;
    EXPECT_EQ(fileformat_match("a.noxpat", patcher, 3, base, &t), 1);
    EXPECT_STREQ(base, "a");
    EXPECT_EQ(t, fcc("JSON"));
    EXPECT_EQ(fileformat_match("a.kzo", patcher, 3, base, &t), 0);
    // A name with no suffix could map to any type; a suffix registered for another type cannot.
    // Case does not matter.
    EXPECT_EQ(fileformat_suffixcouldmap("noext", fcc("JSON")), 1);
    EXPECT_EQ(fileformat_suffixcouldmap("a.NOXPAT", fcc("JSON")), 1);
    EXPECT_EQ(fileformat_suffixcouldmap("a.txt", fcc("JSON")), 0);

    // Suffixes of a type, in registration order, never more than 64.
    t_symbol *sufs[FILEFORMAT_MAXSUFFIXES];
    long n = 0;
    fileformat_typetosuffix(fcc("JSON"), sufs, &n);
    ASSERT_EQ(n, 2);
    EXPECT_STREQ(sufs[0]->name, ".noxpat");
    EXPECT_STREQ(sufs[1]->name, ".noxhelp");
    // Seventy suffixes for one type; typetosuffix returns the first FILEFORMAT_MAXSUFFIXES of them
    // in registration order.
    for (int i = 0; i < 70; ++i)
        fileformat_add(S((".m" + std::to_string(i)).c_str()), S("MANY"), 0, nullptr, S(""));
    fileformat_typetosuffix(fcc("MANY"), sufs, &n);
    EXPECT_EQ(n, FILEFORMAT_MAXSUFFIXES);
    t_symbol *first = nullptr;
    fileformat_typetofirstsuffix(fcc("MANY"), &first);
    EXPECT_STREQ(first->name, ".m0");
    // An unknown type gives the empty symbol as its first suffix and a count of 0.
    fileformat_typetofirstsuffix(fcc("NONE"), &first);
    EXPECT_STREQ(first->name, "");
    fileformat_typetosuffix(fcc("NONE"), sufs, &n);
    EXPECT_EQ(n, 0);
}

TEST_F(FileFormatTest, APackageSuffixRegisteredAtRunTime)
{
    t_atom av[2];
    atom_setsym(av, S(".kzx"));
    atom_setsym(av + 1, S("iNoX"));
    // A "fileformat" message with a suffix and a type registers the pair at run time. The folder
    // Y.kzx then reads as a package, and the new suffix is stripped from class names.
    EXPECT_EQ(fileformat_message(nullptr, S("fileformat"), 2, av), 0);
    mkdirs("Y.kzx");
    t_fileinfo info;
    ASSERT_EQ(path_extendedfileinfo("Y.kzx", folder(""), &info, nullptr, 0, 0), 0);
    EXPECT_EQ(info.type, fcc("iNoX"));
    EXPECT_EQ(info.flags, 6);
    char name[MAX_FILENAME_CHARS] = "synth.kzx";
    classname_stripexternalsuffix(name);
    EXPECT_STREQ(name, "synth");
    // With one atom the message is refused with a usage line on the console; its return value is
    // not checked.
    fileformat_message(nullptr, S("fileformat"), 1, av);
    EXPECT_TRUE(nox_test_console_contains("fileformat: expects a suffix and a type"));
}

TEST_F(FileFormatTest, KindsOfFiles)
{
    write("h.noxhelp", "{}");
    write("p.noxpat", "{}");
    write("n.xyz", "\x01");
    mkdirs("dir");
    t_symbol *k = nullptr;
    EXPECT_EQ(filekind_getname("h.noxhelp", folder(""), &k), 0);
    EXPECT_STREQ(k->name, "helpfile");
    EXPECT_EQ(filekind_getname("p.noxpat", folder(""), &k), 0);
    EXPECT_STREQ(k->name, "patcher");
    // Names with no registered kind return -1 with the generic "folder" or "file" kind, according
    // to what is on disk.
    EXPECT_EQ(filekind_getname("dir", folder(""), &k), -1);
    EXPECT_STREQ(k->name, "folder");
    EXPECT_EQ(filekind_getname("n.xyz", folder(""), &k), -1);
    EXPECT_STREQ(k->name, "file");
    // For an item known to be a file the answers are the same, without the folder test: a folder
    // given as a file is taken by its name.
    const struct {
        const char *name, *kind;
        t_noxerr err;
    } forfile[] = {{"h.noxhelp", "helpfile", 0}, {"p.noxpat", "patcher", 0}, {"n.xyz", "file", -1},
                   {"dir", "file", -1}};
    for (const auto &c : forfile) {
        k = nullptr;
        EXPECT_EQ(filekind_getname_forfile(c.name, folder(""), &k), c.err) << c.name;
        EXPECT_STREQ(k ? k->name : "", c.kind) << c.name;
    }
    // From a name alone the kind comes from the suffix; without a suffix it comes from the given
    // type, and with neither the name is a plain "file" with -1.
    EXPECT_EQ(filekind_getname_fromfilename("x.noxpat", 0, &k), 0);
    EXPECT_STREQ(k->name, "patcher");
    EXPECT_EQ(filekind_getname_fromfilename("noext", fcc("JSON"), &k), 0);
    EXPECT_STREQ(k->name, "patcher");
    EXPECT_EQ(filekind_getname_fromfilename("noext", 0, &k), -1);
    EXPECT_STREQ(k->name, "file");

    // A child kind with a folder name applies up to four levels below that folder.
    t_atom av[5];
    atom_setsym(av, S("tutorial"));
    atom_setsym(av + 1, S("@parent"));
    atom_setsym(av + 2, S("patcher"));
    atom_setsym(av + 3, S("@folder"));
    atom_setsym(av + 4, S("Tut"));
    // "tutorial" is a child of "patcher" and is bound to the folder "Tut".
    filekind_define(nullptr, S("definekind"), 5, av);
    mkdirs("Tut/1/2/3/4/5");
    write("Tut/1/2/3/4/four.noxpat", "{}");
    write("Tut/1/2/3/4/5/five.noxpat", "{}");
    write("Tut/direct.noxpat", "{}");
    // Tut/1/2/3/4 is four levels below Tut, so the child kind applies there. The folder one level
    // deeper falls back to the parent kind.
    EXPECT_EQ(filekind_getname("four.noxpat", folder("Tut/1/2/3/4"), &k), 0);
    EXPECT_STREQ(k->name, "tutorial");
    EXPECT_EQ(filekind_getname("direct.noxpat", folder("Tut"), &k), 0);
    EXPECT_STREQ(k->name, "tutorial");
    EXPECT_EQ(filekind_getname_forfile("direct.noxpat", folder("Tut"), &k), 0);
    EXPECT_STREQ(k->name, "tutorial");
    EXPECT_EQ(filekind_getname("five.noxpat", folder("Tut/1/2/3/4/5"), &k), 0);
    EXPECT_STREQ(k->name, "patcher");
    long ac = 0;
    t_atom *out = nullptr;
    // The property comes back in a newly allocated atom array, which the caller frees with
    // sysmem_freeptr.
    ASSERT_EQ(filekind_getproperty(S("tutorial"), S("parent"), &ac, &out), 0);
    EXPECT_STREQ(atom_getsym(out)->name, "patcher");
    sysmem_freeptr(out);
    EXPECT_EQ(pathcache_role_showextension("tutorial"), 0);

    // A parent that does not exist leaves none; showextension is set and told to the roles.
    atom_setsym(av, S("orphan"));
    atom_setsym(av + 2, S("nosuchkind"));
    atom_setsym(av + 3, S("@showextension"));
    atom_setlong(av + 4, 7);
    filekind_define(nullptr, S("definekind"), 5, av);
    ac = 0;
    out = nullptr;
    ASSERT_EQ(filekind_getproperty(S("orphan"), S("parent"), &ac, &out), 0);
    EXPECT_STREQ(atom_getsym(out)->name, "");
    sysmem_freeptr(out);
    ac = 0;
    out = nullptr;
    ASSERT_EQ(filekind_getproperty(S("orphan"), S("showextension"), &ac, &out), 0);
    // The showextension value 7 is stored as 1, and the role reads 1 as well.
    EXPECT_EQ(atom_getlong(out), 1);
    sysmem_freeptr(out);
    EXPECT_EQ(pathcache_role_showextension("orphan"), 1);
    // The missing parent was not created by being named, so asking for its properties fails.
    EXPECT_NE(filekind_getproperty(S("nosuchkind"), S("parent"), &ac, &out), 0);

    // The first kind keeps a (suffix, type) pair.
    fileformat_add(S(".pat"), S("TEXT"), 0, nullptr, S("otherkind"));
    // ".pat" with "TEXT" already belongs to "patcher", so a later kind naming the same pair does
    // not take it over.
    EXPECT_EQ(filekind_suffixtokindname(S(".pat"), S("TEXT"), &k), 0);
    EXPECT_STREQ(k->name, "patcher");
    EXPECT_NE(filekind_suffixtokindname(S(".zzz"), S("TEXT"), &k), 0);
    // A failed lookup still sets the out symbol, to the empty one.
    EXPECT_STREQ(k->name, "");

    // The kind's types in registration order.
    long n = 0;
    uint32_t *types = nullptr;
    char allocated = 0;
    // allocated is 1, so the caller owns the returned array and frees it below.
    ASSERT_EQ(filekind_getfiletypes(S("patcher"), &n, &types, &allocated), 0);
    ASSERT_EQ(n, 4);
    EXPECT_EQ(allocated, 1);
    EXPECT_EQ(std::vector<uint32_t>(types, types + n),
              (std::vector<uint32_t>{fcc("noxb"), fcc("noxb"), fcc("TEXT"), fcc("JSON")}));
    sysmem_freeptr(types);
    EXPECT_EQ(filekind_getfiletypes(S("nosuchkind"), &n, &types, &allocated), -1);

    nox_test_console_clear();
    filekind_dump();
    auto lines = nox_test_console_take();
    ASSERT_GT(lines.size(), 2u);
    EXPECT_EQ(lines[0], "post: current kind mappings:");
    // The dump lists "textfile" first. Kinds without a pair of their own, such as "tutorial", get
    // no line.
    EXPECT_EQ(lines[1], "post:  textfile -> ");
    EXPECT_NE(std::find(lines.begin(), lines.end(), "post:  patcher -> "), lines.end());
    // A kind with no pair of its own has no line.
    EXPECT_EQ(std::find(lines.begin(), lines.end(), "post:  tutorial -> patcher"), lines.end());
}

// An icon loader double: answers a distinct pointer per load.
int g_loads = 0;
// Counts each load and returns a fresh one-byte block, so every load gives a distinct pointer; the
// file and path are not used.
void *load_double(t_symbol *file, short path)
{
    ++g_loads;
    return sysmem_newptr(1);
}
void free_double(void *p)
{
    sysmem_freeptr(p);
}

TEST_F(FileFormatTest, KindIcons)
{
    // With no loader installed, no icon is returned even for a known kind.
    EXPECT_EQ(filekind_nametoicon(S("patcher")), nullptr); // no loader
    mkdirs("app/interfaces/fileicons");
    write("app/interfaces/fileicons/patcher_icon.png", "png");
    write("app/interfaces/fileicons/mystery_icon.png", "png");
    write("app/interfaces/fileicons/object_icon.png", "png");
    // Icons are looked up under the app folder as interfaces/fileicons/<kind>_icon.png.
    path_setappfolder_internal((root + "/app").c_str());
    filekind_seticonloader(load_double, free_double);
    g_loads = 0;
    void *icon = filekind_nametoicon(S("patcher"));
    EXPECT_NE(icon, nullptr);
    // A known kind keeps its icon: the second request returns the same pointer without loading
    // again.
    EXPECT_EQ(filekind_nametoicon(S("patcher")), icon); // kept
    EXPECT_NE(filekind_nametoicon(S("object")), nullptr);
    EXPECT_EQ(filekind_nametoicon(S("helpfile")), nullptr); // no icon file
    // An unknown kind's icon is not kept, so the caller must free it.
    void *mystery = filekind_nametoicon(S("mystery"));      // unknown: loaded for the caller
    EXPECT_NE(mystery, nullptr);
    free_double(mystery);
    // Three loads: patcher once, object and mystery. helpfile has no icon file, so nothing was
    // loaded for it.
    EXPECT_EQ(g_loads, 3);
    // Restores the loader and the app folder so that later tests start without icons.
    filekind_seticonloader(nullptr, nullptr);
    path_setappfolder_internal(nullptr);
}

int g_iconfrees = 0;
void count_free(void *p)
{
    ++g_iconfrees;
    sysmem_freeptr(p);
}

TEST_F(FileFormatTest, ShutDownFreesWhatStartUpMadeAndAStartMakesItAgain)
{
    mkdirs("app/interfaces/fileicons");
    write("app/interfaces/fileicons/patcher_icon.png", "png");
    path_setappfolder_internal((root + "/app").c_str());
    filekind_seticonloader(load_double, count_free);
    ASSERT_NE(filekind_nametoicon(S("patcher")), nullptr);
    t_filekind *kind = nullptr;
    ASSERT_EQ(filekind_namelookup(S("patcher"), &kind), NOX_ERR_NONE);

    // The kinds, their pairs and their loaded icons go with the registry (in one run of the
    // whole program, icons an earlier test loaded go too).
    g_iconfrees = 0;
    // Shutdown frees each kept icon through the installed free function, which count_free counts,
    // and drops the kinds along with their pairs.
    fileformat_shutdown();
    EXPECT_GE(g_iconfrees, 1);
    EXPECT_NE(filekind_namelookup(S("patcher"), &kind), NOX_ERR_NONE);
    t_symbol *name = nullptr;
    // With the kinds gone, a ".noxpat" name no longer maps to "patcher".
    EXPECT_EQ(filekind_getname_fromfilename("x.noxpat", 0, &name), -1);

    // A start after it registers the built-in formats and kinds again.
    fileformat_init();
    EXPECT_EQ(filekind_namelookup(S("patcher"), &kind), NOX_ERR_NONE);
    EXPECT_EQ(filekind_getname_fromfilename("x.noxpat", 0, &name), 0);
    EXPECT_STREQ(name->name, "patcher");
    filekind_seticonloader(nullptr, nullptr);
    path_setappfolder_internal(nullptr);
}

} // namespace
