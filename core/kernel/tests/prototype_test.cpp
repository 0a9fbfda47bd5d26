#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/files/path.h"
#include "core/formats/binbuf.h"
#include "core/kernel/atom.h"
#include "core/kernel/attr.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/class.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/linklist.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/prototype.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "tests/support/test_kernel.h"

namespace fs = std::filesystem;

namespace
{

class PrototypeTest : public ::testing::Test
{
  protected:
    fs::path root;
    void SetUp() override
    {
        nox_test_boot();
        root = fs::temp_directory_path() / ("protos_" + std::to_string(::getpid()) + "_" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
        fs::create_directories(root / "app");
        fs::create_directories(root / "pkg");
    }
    void TearDown() override
    {
        prototype_setfolders(nullptr, 0);
        prototype_setmenuservice(nullptr);
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    void touch(const fs::path &p, const char *text = "{}")
    {
        fs::create_directories(p.parent_path());
        std::ofstream(p) << text;
    }
    void start()
    {
        std::string a = (root / "app").string(), b = (root / "pkg").string();
        const char *f[] = {a.c_str(), b.c_str()};
        prototype_setfolders(f, 2);
        prototype_init5();
    }
    short folder_id(const fs::path &p)
    {
        char name[MAX_FILENAME_CHARS];
        short id = 0;
        std::string s = p.string() + "/";
        EXPECT_EQ(path_frompathname(s.c_str(), &id, name), 0) << s;
        return id;
    }
};

// A menu service that keeps the texts of the items it is given, and the list they came from.
std::vector<std::string> g_items;
void *g_itemlist = nullptr;
t_noxerr collecting_menu(void *menu, void *arg, long, t_prototype_itemfn itemfn, void *list, void *)
{
    EXPECT_EQ(menu, &g_items);
    EXPECT_EQ(arg, nullptr);
    g_itemlist = list;
    char buf[MAX_FILENAME_CHARS];
    void *out = &buf;
    for (long i = 0; itemfn(i, list, buf, &out); ++i) {
        EXPECT_EQ(out, nullptr);
        g_items.push_back(buf);
    }
    return 0;
}

} // namespace

TEST_F(PrototypeTest, PreferredFileWinsWhicheverIsFound)
{
    // Both orders of the same pair of files must yield one record naming the preferred file.
    touch(root / "app/synth/warm.json");
    touch(root / "app/synth/warm.noxproto");
    touch(root / "app/synth/cold.noxproto");
    touch(root / "pkg/synth/cold.json");
    start();
    t_symbol *cls = gensym("synth");
    EXPECT_EQ(prototype_count(cls), 2);
    char file[512] = {0};
    short path = 0;
    ASSERT_EQ(prototype_pathlookup(cls, gensym("warm"), file, &path), 0);
    EXPECT_STREQ(file, "warm.noxproto");
    ASSERT_EQ(prototype_pathlookup(cls, gensym("cold"), file, &path), 0);
    EXPECT_STREQ(file, "cold.noxproto");
}

TEST_F(PrototypeTest, OfferingRecordsKeepsOnePerNameAndPrefersTheNoxprotoFile)
{
    // Sequences of file names offered to one list, and the file the single record ends up naming.
    struct Case {
        std::vector<const char *> files;
        const char *kept;
    };
    const Case cases[] = {
        {{"a.json", "a.noxproto"}, "a.noxproto"},
        {{"a.noxproto", "a.json"}, "a.noxproto"},
        {{"a.noxproto", "a.noxproto.json"}, "a.noxproto"}, // the first preferred file stays
        {{"a.txt", "a.noxb", "a.noxpat"}, "a.txt"},        // no preferred file: the first stays
        {{"a.noxb", "a.noxproto.json", "a.noxproto"}, "a.noxproto.json"},
    };
    for (const Case &c : cases) {
        t_linklist *list = linklist_new();
        ASSERT_NE(list, nullptr);
        short folder = static_cast<short>(-1 - static_cast<short>(c.files.size()));
        for (const char *f : c.files) {
            t_protorec *r = protorec_new(gensym(f), folder);
            ASSERT_NE(r, nullptr) << f;
            EXPECT_EQ(r->name, gensym("a")) << f;
            EXPECT_EQ(object_classname(r), gensym("protorec"));
            prototype_addrec(list, r);
        }
        ASSERT_EQ(linklist_getsize(list), 1) << c.kept;
        auto *kept = static_cast<t_protorec *>(linklist_getindex(list, 0));
        EXPECT_EQ(kept->file, gensym(c.kept));
        object_free(list);
    }
    // Names that are not prototype files make no record.
    for (const char *f : {"readme.md", ".json", "", "noxproto"})
        EXPECT_EQ(protorec_new(gensym(f), -1), nullptr) << f;
    EXPECT_EQ(protorec_new(nullptr, -1), nullptr);
    prototype_addrec(nullptr, protorec_new(gensym("lost.json"), -1)); // consumed, not leaked
}

TEST_F(PrototypeTest, PatcherFilesOfEveryKnownSuffixAreRecords)
{
    // Any file the path layer types as a patcher file is a prototype, named without the suffix.
    struct Case {
        const char *file, *name;
    } cases[] = {
        {"old.pat", "old"},       {"LOUD.NOXPAT", "LOUD"},    {"tip.noxhelp", "tip"},
        {"b.kzb", "b"},           {"x.noxproto.pat", "x"},    {"v1.2.noxpat", "v1.2"},
    };
    for (const Case &c : cases) {
        t_protorec *r = protorec_new(gensym(c.file), -1);
        ASSERT_NE(r, nullptr) << c.file;
        EXPECT_EQ(r->name, gensym(c.name)) << c.file;
        EXPECT_EQ(r->file, gensym(c.file)) << c.file;
        object_free(r);
    }
    for (const char *f : {".pat", "image.png", "lib.kzo", "pack.kzf"})
        EXPECT_EQ(protorec_new(gensym(f), -1), nullptr) << f;

    touch(root / "app/gate/classic.pat", "max v2;");
    start();
    EXPECT_EQ(prototype_contains(gensym("gate"), gensym("classic")), 1);
}

TEST_F(PrototypeTest, ListsNamesAndAnswersLookups)
{
    touch(root / "app/filt/a.json");
    touch(root / "app/filt/b.noxproto");
    touch(root / "app/filt/readme.md");  // not a prototype file
    touch(root / "app/empty/readme.md"); // a class folder without prototypes is dropped
    start();
    t_symbol *cls = gensym("filt");
    EXPECT_EQ(prototype_count(cls), 2);
    EXPECT_EQ(prototype_contains(cls, gensym("a")), 1);
    EXPECT_EQ(prototype_contains(cls, gensym("readme")), 0);
    EXPECT_EQ(prototype_contains(nullptr, gensym("a")), 0);
    EXPECT_EQ(prototype_count(gensym("empty")), 0);
    EXPECT_EQ(prototype_count(gensym("nothing")), 0);
    EXPECT_EQ(prototype_count(nullptr), 0);

    long n = 0;
    t_atom *av = nullptr;
    short path = 0;
    ASSERT_EQ(prototype_getlist(cls, &path, &n, &av), 0);
    ASSERT_EQ(n, 2);
    EXPECT_EQ(path, folder_id(root / "app/filt"));
    std::string names = std::string(atom_getsym(av)->name) + "," + atom_getsym(av + 1)->name;
    EXPECT_TRUE(names == "a,b" || names == "b,a") << names;
    sysmem_freeptr(av);
    // A caller's array is filled when it has room, refused when it has not.
    t_atom mine[3];
    t_atom *mp = mine;
    n = 3;
    ASSERT_EQ(prototype_getlist(cls, nullptr, &n, &mp), 0);
    EXPECT_EQ(mp, mine);
    EXPECT_EQ(n, 2);
    n = 1;
    EXPECT_EQ(prototype_getlist(cls, nullptr, &n, &mp), -1);
    n = 0;
    av = nullptr;
    EXPECT_EQ(prototype_getlist(gensym("empty"), &path, &n, &av), -1);
    EXPECT_EQ(av, nullptr);
}

TEST_F(PrototypeTest, EnumerateFillsTheMenuThroughTheMenuService)
{
    touch(root / "app/filt/a.json");
    touch(root / "app/filt/b.noxproto");
    start();
    t_symbol *cls = gensym("filt");
    // Without a menu service nothing can be filled.
    EXPECT_EQ(prototype_enumerate(cls, &g_items, nullptr), -1);

    prototype_setmenuservice(collecting_menu);
    g_items.clear();
    ASSERT_EQ(prototype_enumerate(cls, &g_items, nullptr), 0);
    ASSERT_EQ(g_items.size(), 2u);
    std::string names = g_items[0] + "," + g_items[1];
    EXPECT_TRUE(names == "a,b" || names == "b,a") << names;
    // The item list is the class's list of records.
    ASSERT_NE(g_itemlist, nullptr);
    EXPECT_EQ(object_classname(linklist_getindex(static_cast<t_linklist *>(g_itemlist), 0)),
              gensym("protorec"));

    // The item function refuses what is not a list and indexes past the end.
    char buf[MAX_FILENAME_CHARS];
    void *out = &buf;
    EXPECT_EQ(prototype_build(2, g_itemlist, buf, &out), 0);
    EXPECT_EQ(prototype_build(-1, g_itemlist, buf, &out), 0);
    EXPECT_EQ(prototype_build(0, cls, buf, &out), 0);
    EXPECT_EQ(prototype_build(0, nullptr, buf, &out), 0);
    EXPECT_EQ(out, nullptr);

    g_items.clear();
    EXPECT_EQ(prototype_enumerate(gensym("nothing"), &g_items, nullptr), -1);
    EXPECT_TRUE(g_items.empty());
}

TEST_F(PrototypeTest, NestedFolderIsItsOwnClass)
{
    touch(root / "app/outer/o.json");
    touch(root / "app/outer/inner/i.json");
    touch(root / "app/bare/deep/d.json"); // a class folder holding only a folder is dropped
    start();
    EXPECT_EQ(prototype_count(gensym("outer")), 1);
    EXPECT_EQ(prototype_count(gensym("inner")), 1);
    EXPECT_EQ(prototype_contains(gensym("outer"), gensym("i")), 0);
    EXPECT_EQ(prototype_count(gensym("bare")), 0);
    EXPECT_EQ(prototype_count(gensym("deep")), 1);
    short path = 0;
    ASSERT_EQ(prototype_pathlookup(gensym("inner"), nullptr, nullptr, &path), 0);
    EXPECT_EQ(path, folder_id(root / "app/outer/inner"));
}

TEST_F(PrototypeTest, MessageSinkIgnoresEveryMessage)
{
    touch(root / "app/x/p.json");
    start();
    t_object *sink = static_cast<t_object *>(gensym("#XXX")->thing);
    ASSERT_NE(sink, nullptr);
    EXPECT_EQ(object_classname(sink), gensym("protoxxx"));
    nox_test_console_clear();
    t_atom a;
    atom_setlong(&a, 3);
    object_method(sink, gensym("whatever"), 1L, &a);
    object_method(sink, gensym("bang"));
    EXPECT_TRUE(nox_test_console_take().empty());
    // Setting up again keeps the same sink.
    start();
    EXPECT_EQ(gensym("#XXX")->thing, sink);
}

TEST_F(PrototypeTest, DictionaryIsReadFromNoxprotoFilesOnly)
{
    // File contents and what reading them gives: the result, whether a dictionary comes back, and
    // the value of its "n" entry.
    struct Case {
        const char *file;
        const char *name;
        const char *text;
        long result;
        bool dict;
    };
    const Case cases[] = {
        {"rich.noxproto", "rich", "{\"box\": {\"maxclass\": \"toggle\"}, \"n\": 3}", 0, true},
        {"list.noxproto", "list", "[1, 2, 3]", 0, false},     // not a dictionary at the top
        {"broken.noxproto", "broken", "{\"n\": ", -1, false}, // the reader's parse error
        {"plain.json", "plain", "{\"n\": 3}", -1, false},     // only ".noxproto" files are dictionaries
    };
    for (const Case &c : cases)
        touch(root / "app/mix" / c.file, c.text);
    start();
    for (const Case &c : cases) {
        t_symbol *name = gensym(c.name);
        t_object *d = reinterpret_cast<t_object *>(0x2);
        long r = prototype_getdictionary(gensym("mix"), name, &d);
        EXPECT_EQ(r, c.result) << c.file;
        EXPECT_EQ(d != nullptr, c.dict) << c.file;
        if (c.dict) {
            t_atom_long n = 0;
            EXPECT_EQ(dictionary_getlong(reinterpret_cast<t_dictionary *>(d), gensym("n"), &n), 0);
            EXPECT_EQ(n, 3);
            object_free(d);
        }
    }
    t_object *d = nullptr;
    EXPECT_EQ(prototype_getdictionary(gensym("mix"), gensym("missing"), &d), -1);
    EXPECT_EQ(prototype_getdictionary(gensym("nothing"), gensym("rich"), &d), -1);
    // Without a class name the first class holding the name is used.
    ASSERT_EQ(prototype_getdictionary(nullptr, gensym("rich"), &d), 0);
    ASSERT_NE(d, nullptr);
    object_free(d);
    // A file gone from disk answers 0 and no dictionary.
    fs::remove(root / "app/mix/rich.noxproto");
    d = reinterpret_cast<t_object *>(0x2);
    EXPECT_EQ(prototype_getdictionary(gensym("mix"), gensym("rich"), &d), 0);
    EXPECT_EQ(d, nullptr);
}

TEST_F(PrototypeTest, DictionaryFallsBackToThePackagesFolders)
{
    // The record names the application's file; when that is gone the package's copy is read.
    touch(root / "app/vox/lead.noxproto", "{\"from\": \"app\"}");
    touch(root / "pkg/vox/lead.noxproto", "{\"from\": \"pkg\"}");
    start();
    t_object *d = nullptr;
    t_symbol *from = nullptr;
    ASSERT_EQ(prototype_getdictionary(gensym("vox"), gensym("lead"), &d), 0);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(dictionary_getsym(reinterpret_cast<t_dictionary *>(d), gensym("from"), &from), 0);
    EXPECT_EQ(from, gensym("app"));
    object_free(d);

    fs::remove(root / "app/vox/lead.noxproto");
    d = nullptr;
    ASSERT_EQ(prototype_getdictionary(gensym("vox"), gensym("lead"), &d), 0);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(dictionary_getsym(reinterpret_cast<t_dictionary *>(d), gensym("from"), &from), 0);
    EXPECT_EQ(from, gensym("pkg"));
    object_free(d);
    // Without a class name the packages are not searched.
    d = reinterpret_cast<t_object *>(0x2);
    EXPECT_EQ(prototype_getdictionary(nullptr, gensym("lead"), &d), 0);
    EXPECT_EQ(d, nullptr);
}

TEST_F(PrototypeTest, CreatesClassFolderAndRescans)
{
    start();
    t_symbol *cls = gensym("newclass");
    EXPECT_EQ(prototype_getpath(cls, 0), 0);
    short made = prototype_getpath(cls, 1);
    EXPECT_NE(made, 0);
    EXPECT_TRUE(fs::is_directory(root / "app/newclass"));
    EXPECT_EQ(prototype_getpath(cls, 0), made); // indexed, though it holds nothing yet
    EXPECT_EQ(prototype_count(cls), 0);
    nox_test_console_clear();
    for (const char *bad : {"../escape", "..", ".", "a/b"})
        EXPECT_EQ(prototype_getpath(gensym(bad), 1), 0) << bad;
    EXPECT_TRUE(nox_test_console_contains("error: prototype: bad class folder name"));
    EXPECT_EQ(prototype_getpath(gensym(""), 1), 0);
    EXPECT_EQ(prototype_getpath(nullptr, 1), 0);
    EXPECT_FALSE(fs::exists(root / "escape"));

    touch(root / "app/newclass/p.noxproto");
    prototype_updatelist(cls);
    EXPECT_EQ(prototype_count(cls), 1);
    // A rescan adds new files and keeps what is known.
    touch(root / "app/newclass/q.json");
    prototype_updatelist(cls);
    EXPECT_EQ(prototype_count(cls), 2);
    // Updating a class unknown so far makes its folder and drops it again while it is empty.
    prototype_updatelist(gensym("later"));
    EXPECT_TRUE(fs::is_directory(root / "app/later"));
    EXPECT_EQ(prototype_getpath(gensym("later"), 0), 0);
}

TEST_F(PrototypeTest, ScanStepsCanBeCalledOnTheirOwn)
{
    touch(root / "pkg/solo/s.json");
    touch(root / "pkg/group/g1/x.json");
    start();
    // Folders outside the prototype folders are indexed when gathered or scanned explicitly.
    touch(root / "extra/solo2/t.json");
    touch(root / "extra/cls/u.noxproto");
    prototype_gather(folder_id(root / "extra"));
    EXPECT_EQ(prototype_count(gensym("solo2")), 1);
    prototype_findfiles(gensym("named"), folder_id(root / "extra/cls"));
    EXPECT_EQ(prototype_contains(gensym("named"), gensym("u")), 1);
    EXPECT_EQ(prototype_count(gensym("g1")), 1);
    prototype_findfiles(nullptr, folder_id(root / "extra/cls")); // ignored
    prototype_gather(0);                                         // no such folder: nothing happens
}

TEST_F(PrototypeTest, NoFoldersMeansNothingIndexed)
{
    prototype_setfolders(nullptr, 0);
    prototype_init5();
    EXPECT_EQ(prototype_count(gensym("synth")), 0);
    EXPECT_EQ(prototype_getpath(gensym("synth"), 1), 0);
    void *bb = nullptr;
    EXPECT_EQ(prototype_getbinbuf(gensym("synth"), gensym("x"), &bb), -1);
    t_object *d = nullptr;
    EXPECT_EQ(prototype_getdictionary(nullptr, gensym("x"), &d), -1);
    // Folders that do not exist are skipped.
    std::string missing = (root / "missing").string();
    const char *f[] = {missing.c_str(), nullptr, ""};
    prototype_setfolders(f, 3);
    prototype_init5();
    EXPECT_EQ(prototype_getpath(gensym("synth"), 1), 0);
}

TEST_F(PrototypeTest, PreferredFileInLaterFolderTakesOverWithItsFolder)
{
    // The plain file is indexed first (application folder); the preferred one arrives from a package.
    touch(root / "app/vox/lead.json");
    touch(root / "pkg/vox/lead.noxproto", "{\"n\": 1}");
    start();
    EXPECT_EQ(prototype_count(gensym("vox")), 1);
    char file[512] = {0};
    short path = 0;
    ASSERT_EQ(prototype_pathlookup(gensym("vox"), gensym("lead"), file, &path), 0);
    EXPECT_STREQ(file, "lead.noxproto");
    EXPECT_EQ(path, folder_id(root / "pkg/vox"));
    // With a null name the class folder (the first one found) is answered.
    short classpath = 0;
    ASSERT_EQ(prototype_pathlookup(gensym("vox"), nullptr, nullptr, &classpath), 0);
    EXPECT_EQ(classpath, prototype_getpath(gensym("vox"), 0));
    EXPECT_EQ(classpath, folder_id(root / "app/vox"));
    // The dictionary is read from where the file is, with or without the class name.
    for (t_symbol *cls : {gensym("vox"), static_cast<t_symbol *>(nullptr)}) {
        t_object *d = nullptr;
        ASSERT_EQ(prototype_getdictionary(cls, gensym("lead"), &d), 0);
        ASSERT_NE(d, nullptr);
        object_free(d);
    }
}

TEST_F(PrototypeTest, ReadsMessageBuffer)
{
    // Prototypes are read as binary message files: write one, then read it back through the index.
    fs::create_directories(root / "app/msg");
    t_binbuf *src = binbuf_new();
    ASSERT_NE(src, nullptr);
    char text[] = "hello 1 2;";
    char *tp = text;
    ASSERT_EQ(binbuf_text(src, &tp, (long)std::strlen(text)), 0);
    short folder = folder_id(root / "app/msg");
    ASSERT_EQ(binbuf_write(src, "hello.noxb", folder, 1), 0);
    object_free(reinterpret_cast<t_object *>(src));
    start();

    void *bb = nullptr;
    EXPECT_EQ(prototype_getbinbuf(gensym("msg"), gensym("hello"), &bb), 0);
    ASSERT_NE(bb, nullptr);
    t_handle h = sysmem_newhandle(0);
    long size = 0;
    ASSERT_EQ(binbuf_totext(static_cast<t_binbuf *>(bb), h, &size), 0);
    EXPECT_EQ(std::string(*h, (size_t)size).substr(0, 9), "hello 1 2");
    sysmem_freehandle(h);
    object_free(static_cast<t_object *>(bb));
    bb = nullptr;
    EXPECT_EQ(prototype_getbinbuf(gensym("msg"), gensym("nope"), &bb), -1);
    EXPECT_EQ(bb, nullptr);
    EXPECT_EQ(prototype_getbinbuf(nullptr, gensym("hello"), &bb), -1);
    // A file gone from disk answers the read error and hands out no buffer.
    fs::remove(root / "app/msg/hello.noxb");
    bb = reinterpret_cast<void *>(0x2);
    EXPECT_NE(prototype_getbinbuf(gensym("msg"), gensym("hello"), &bb), 0);
    EXPECT_EQ(bb, nullptr);
}

namespace
{
struct Widget {
    t_object ob;
    t_atom_long size;
    t_symbol *label;
    t_atom_long span[2];
    t_atom_long plain;
};
} // namespace

TEST_F(PrototypeTest, ClassRegistrationRecordsAttributeDefaults)
{
    ASSERT_EQ(g_nox_objecthooks.class_recorddefault, class_recorddefault);
    static int serial = 0;
    std::string cname = "protowidget" + std::to_string(serial++);
    t_noxclass *c = class_new(cname.c_str(), nullptr, nullptr, sizeof(Widget), nullptr, 0);
    ASSERT_NE(c, nullptr);
    class_addattr(c, attr_offset_new("size", gensym("long"), 0, nullptr, nullptr, offsetof(Widget, size)));
    class_addattr(c,
                  attr_offset_new("label", gensym("symbol"), 0, nullptr, nullptr, offsetof(Widget, label)));
    class_addattr(
        c, attr_offset_array_new("span", gensym("long"), 2, 0, nullptr, nullptr, 0, offsetof(Widget, span)));
    class_addattr(c, attr_offset_new("plain", gensym("long"), 0, nullptr, nullptr, offsetof(Widget, plain)));
    ASSERT_EQ(class_attr_addattr_parse(c, gensym("size"), "default", gensym("long"), 0, "7"), 0);
    ASSERT_EQ(class_attr_addattr_parse(c, gensym("label"), "defaultname", gensym("symbol"), 0, "hello"), 0);
    // "default" wins over "defaultname" when an attribute has both.
    ASSERT_EQ(class_attr_addattr_parse(c, gensym("span"), "defaultname", gensym("atom"), 0, "9 9"), 0);
    ASSERT_EQ(class_attr_addattr_parse(c, gensym("span"), "default", gensym("atom"), 0, "1 2"), 0);
    ASSERT_EQ(class_register(gensym("nobox"), c), 0);

    t_dictionary *proto = dictionary_prototypefromclass(c);
    ASSERT_NE(proto, nullptr);
    EXPECT_EQ(dictionary_getentrycount(proto), 3);
    t_atom_long size = 0;
    EXPECT_EQ(dictionary_getlong(proto, gensym("size"), &size), 0);
    EXPECT_EQ(size, 7);
    t_symbol *label = nullptr;
    EXPECT_EQ(dictionary_getsym(proto, gensym("label"), &label), 0);
    EXPECT_EQ(label, gensym("hello"));
    long ac = 0;
    t_atom *av = nullptr;
    ASSERT_EQ(dictionary_getatoms(proto, gensym("span"), &ac, &av), 0);
    ASSERT_EQ(ac, 2);
    EXPECT_EQ(atom_getlong(av), 1);
    EXPECT_EQ(atom_getlong(av + 1), 2);
    EXPECT_FALSE(dictionary_hasentry(proto, gensym("plain")));

    // Recording again replaces, never duplicates; bad arguments are ignored.
    class_buildprototype(c);
    EXPECT_EQ(dictionary_getentrycount(proto), 3);
    class_recorddefault(nullptr, class_attr_get(c, gensym("size")));
    class_recorddefault(c, nullptr);
    class_recorddefault(c, reinterpret_cast<t_object *>(proto)); // not an attribute
    EXPECT_EQ(dictionary_getentrycount(proto), 3);

    // New objects see the defaults through the class's prototype copy.
    t_object *copy = class_cloneprototype(c);
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(dictionary_hasentry(reinterpret_cast<t_dictionary *>(copy), gensym("size")));
    object_free(copy);
}
