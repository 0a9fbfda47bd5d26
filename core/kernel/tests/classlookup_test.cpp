// Tests of class lookup by name: loaded classes, suffixed and case-free names, loading through
// the file hooks, the object-name table, aliases and copies, class properties read from bundle
// information, symobject and symbol-array sorting.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "core/kernel/class.h"
#include "core/files/classload.h"
#include "core/kernel/classlookup.h"
#include "core/kernel/linklist.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "tests/support/test_kernel.h"
#include "tests/support/test_objects.h"

namespace fs = std::filesystem;

namespace {

using nox_test::M;

// Packs four characters into one value with the first character in the top byte, so the types of
// the fake files can be compared with the type lists the lookup code hands to fake_locate; the
// terminator in t[4] is never read.
constexpr uint32_t fourcc(const char (&t)[5])
{
    // Each character is cast through uint8_t before it is widened, so a character with its high
    // bit set cannot sign-extend into the higher bytes.
    return (uint32_t(uint8_t(t[0])) << 24) | (uint32_t(uint8_t(t[1])) << 16) |
           (uint32_t(uint8_t(t[2])) << 8) | uint32_t(uint8_t(t[3]));
}

// Returns 7 as a pointer, so a test can tell that object_method reached this very method by
// checking the value that comes back.
void *ret_seven(t_object *)
{
    return reinterpret_cast<void *>(static_cast<t_ptr_int>(7));
}

// Each made class has 16 bytes beyond t_object and a private "seven" method. A null ns leaves the
// class unregistered, so a caller can still set things such as its folder before calling
// class_register itself.
t_noxclass *make_class(const char *name, const char *ns)
{
    t_noxclass *c = class_new(name, nullptr, nullptr, sizeof(t_object) + 16, nullptr, 0);
    class_addmethod(c, M(ret_seven), "seven", atomtype_private, 0);
    if (ns)
        class_register(gensym(ns), c);
    return c;
}

// A fake file system for the loader hooks: names it knows, with their types and folders.
struct FakeFile {
    std::string name;
    uint32_t type;
    short path;
    std::string fullpath;
};
// State the three hooks share; SetUp empties it before each test.
std::vector<FakeFile> g_files;
// Counts calls to fake_locate, so a test can prove that a lookup or a property read did or did not
// search for a file.
long g_locates = 0;
// Holds one "filename:objectname" entry per load call, with "(null)" when no object name was
// passed.
std::vector<std::string> g_loads;
std::string g_load_registers; // class the load hook registers in "box", empty for none

// Returns 0 for the first fake file whose name matches and whose type is in types, and 1 when none
// matches. On a miss *path and *type are left as they were.
long fake_locate(char *name, short *path, uint32_t *type, const uint32_t *types, long count)
{
    g_locates++;
    for (const auto &f : g_files) {
        if (f.name != name)
            continue;
        // ok starts true only when no types are given. Otherwise each listed type is tried: with
        // types {A, B} and a file of type B, ok becomes true at i = 1.
        bool ok = count <= 0;
        for (long i = 0; i < count; i++)
            ok = ok || types[i] == f.type;
        if (!ok)
            continue;
        *path = f.path;
        *type = f.type;
        return 0;
    }
    return 1;
}

// Ignores the folder. With no class to register it returns -7, a status the tests expect
// class_load to pass on unchanged. Otherwise it registers that class in "box" and returns 0.
long fake_load(const char *filename, short, t_symbol *objectname)
{
    g_loads.push_back(std::string(filename) + ":" + (objectname ? objectname->name : "(null)"));
    if (g_load_registers.empty())
        return -7;
    make_class(g_load_registers.c_str(), "box");
    return 0;
}

// Needs both the name and the folder to match. The stored full path is written through snprintf,
// so it is cut to size - 1 characters and always terminated; an unknown file gives -1.
long fake_topathname(short path, const char *name, char *out, long size)
{
    for (const auto &f : g_files) {
        if (f.name == name && f.path == path) {
            snprintf(out, static_cast<size_t>(size), "%s", f.fullpath.c_str());
            return 0;
        }
    }
    return -1;
}

// Every test starts from a booted test kernel, an empty console and empty fake state, with the
// fake hooks installed. TearDown puts the start-up hooks back.
class ClassLookupTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        nox_test_boot();
        nox_test_console_clear();
        g_files.clear();
        g_loads.clear();
        g_locates = 0;
        g_load_registers.clear();
        t_class_loader_hooks h = {fake_locate, fake_load, fake_topathname};
        class_loader_sethooks(&h);
    }
    // The hooks of start-up again, for the tests that follow.
    void TearDown() override { classload_init(); }
};

// A loaded class is found by its plain name or with a ".kzo" suffix, and a null namespace still
// finds a class registered in "nobox". Another suffix is not stripped, and a null name finds
// nothing.
TEST_F(ClassLookupTest, LoadedClassesAndSuffixedNames)
{
    t_noxclass *c = make_class("hcall_bare", "nobox");
    EXPECT_EQ(class_getifloaded(nullptr, gensym("hcall_bare")), c);
    EXPECT_EQ(class_getifloaded(gensym("nobox"), gensym("hcall_bare.kzo")), c);
    EXPECT_EQ(class_findbyname(nullptr, gensym("hcall_bare.kzo")), c);
    EXPECT_EQ(class_getifloaded(gensym("nobox"), gensym("hcall_bare.txt")), nullptr);
    EXPECT_EQ(class_getifloaded(gensym("nobox"), nullptr), nullptr);
    EXPECT_EQ(class_findbyname(gensym("nobox"), nullptr), nullptr);
    // None of the lookups above, not even the misses, called the locate hook.
    EXPECT_EQ(g_locates, 0);

    // class_symcompare gives 1 on a match and 0 otherwise, and it is case-sensitive; the casefree
    // variant matches the upper-case spelling.
    EXPECT_EQ(class_symcompare(c, gensym("hcall_bare")), 1);
    EXPECT_EQ(class_symcompare(c, gensym("HCALL_BARE")), 0);
    EXPECT_EQ(class_symcompare_casefree(c, gensym("HCALL_BARE")), 1);
}

TEST_F(ClassLookupTest, CaseFreeLookupPrefersTheExactName)
{
    // With only "HCALLCAPS" loaded, a case-free lookup of "hcallcaps" returns it, while the exact
    // lookup returns nothing.
    t_noxclass *upper = make_class("HCALLCAPS", "nobox");
    EXPECT_EQ(class_getifloaded_casefree(nullptr, gensym("hcallcaps")), upper);
    EXPECT_EQ(class_getifloaded(nullptr, gensym("hcallcaps")), nullptr);
    t_noxclass *lower = make_class("hcallcaps", "nobox");
    // Once both spellings exist, each exact spelling wins over its case-free twin.
    EXPECT_EQ(class_getifloaded_casefree(nullptr, gensym("hcallcaps")), lower);
    EXPECT_EQ(class_getifloaded_casefree(nullptr, gensym("HCALLCAPS")), upper);
    // Either class is a case-free match for a mixed-case name, so only a non-null result is
    // checked.
    EXPECT_EQ(class_getifloaded_casefree(nullptr, gensym("HCallCaps.kzo")) != nullptr, true);
    EXPECT_EQ(class_findbyname_casefree(nullptr, gensym("hCallCaps")) != nullptr, true);
}

TEST_F(ClassLookupTest, ConstructorNamesAreNeverLoaded)
{
    // Files named "patcher" and "p" are listed, yet the lookups below return null in either
    // namespace without calling locate or load.
    g_files.push_back({"patcher", fourcc("iNoX"), 3, ""});
    g_files.push_back({"p", fourcc("iNoX"), 3, ""});
    for (const char *name : {"patcher", "p"}) {
        EXPECT_EQ(class_findbyname(gensym("box"), gensym(name)), nullptr) << name;
        EXPECT_EQ(class_findbyname(nullptr, gensym(name)), nullptr) << name;
    }
    EXPECT_EQ(g_locates, 0);
    EXPECT_TRUE(g_loads.empty());
}

TEST_F(ClassLookupTest, MissingClassesAreLoadedOnDemand)
{
    // Listed in the object-name table under another file name.
    nametab_add(gensym("hcall_loadme"), gensym("hcall_bundle"), ps_);
    // The object-name table maps "hcall_loadme" to the file "hcall_bundle", so the load hook
    // receives the file name and the object name it was asked for.
    g_files.push_back({"hcall_bundle", fourcc("iNoX"), 4, ""});
    g_load_registers = "hcall_loadme";
    t_noxclass *c = class_findbyname(gensym("box"), gensym("hcall_loadme"));
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->name, gensym("hcall_loadme"));
    ASSERT_EQ(g_loads.size(), 1u);
    EXPECT_EQ(g_loads[0], "hcall_bundle:hcall_loadme");
    // Found from now on without loading.
    EXPECT_EQ(class_findbyname(gensym("box"), gensym("hcall_loadme")), c);
    EXPECT_EQ(g_loads.size(), 1u);

    // type 0 adds no fake file; result is what class_load must return, and loads is how many times
    // the load hook must run.
    struct Case {
        const char *name;
        uint32_t type; // 0: no such file
        long result;
        size_t loads;
    };
    const Case cases[] = {
        {"hcall_nofile", 0, -1, 0},
        {"hcall_abstraction", fourcc("JSON"), -1, 0}, // patchers are not loaded here
        {"hcall_failing", fourcc("kz64"), -7, 1},     // the loader's own status
    };
    for (const auto &k : cases) {
        g_loads.clear();
        g_load_registers.clear();
        // Each case has g_load_registers cleared, so the load hook registers nothing and the class
        // stays unfound afterwards.
        if (k.type)
            g_files.push_back({k.name, k.type, 5, ""});
        EXPECT_EQ(class_load(gensym(k.name)), k.result) << k.name;
        EXPECT_EQ(g_loads.size(), k.loads) << k.name;
        EXPECT_EQ(class_findbyname(gensym("box"), gensym(k.name)), nullptr) << k.name;
    }

    // Without hooks nothing is ever found.
    class_loader_sethooks(nullptr);
    // With the hooks removed, class_load gives -1 even for a file that the fake list still holds.
    EXPECT_EQ(class_load(gensym("hcall_bundle")), -1);
    EXPECT_EQ(class_findbyname(gensym("box"), gensym("hcall_other")), nullptr);
}

TEST_F(ClassLookupTest, ExternalClassesKnowTheirFolder)
{
    // Made without a namespace so its folder can be set before registration. A class with a folder
    // counts as external and reports that folder; a class registered without one reports 0, and an
    // unknown name is not external.
    t_noxclass *c = make_class("hcall_ext", nullptr);
    class_setpath(c, 9);
    class_register(gensym("box"), c);
    EXPECT_EQ(classname_isexternal(gensym("hcall_ext")), 1);
    EXPECT_EQ(classname_getpath(gensym("hcall_ext")), 9);
    make_class("hcall_int", "box");
    EXPECT_EQ(classname_isexternal(gensym("hcall_int")), 0);
    EXPECT_EQ(classname_getpath(gensym("hcall_int")), 0);
    EXPECT_EQ(classname_isexternal(gensym("hcall_nosuch")), 0);
}

TEST_F(ClassLookupTest, ObjectNameTable)
{
    nametab_init();
    nametab_add(gensym("hcall_obja"), gensym("hcall_file"), ps_);
    nametab_add(gensym("hcall_objb"), gensym("hcall_file"), gensym("hcall_help"));

    // A file listing two objects counts 3: the two names plus the file's own name. The ".kzo"
    // suffix makes no difference, and an unlisted file counts only itself.
    EXPECT_EQ(nametab_objectcount(gensym("hcall_file.kzo")), 3);
    EXPECT_EQ(nametab_objectcount(gensym("hcall_file")), 3);
    EXPECT_EQ(nametab_objectcount(gensym("hcall_unlisted.kzo")), 1);

    struct Case {
        const char *file;
        long index;
        long result;
        const char *name;
    };
    // Indexes 0 and 1 give the listed objects in the order they were added, and index 2 gives the
    // file's own name with result 1. An index past the end, a negative index or an unlisted file
    // gives result 0 with the base name.
    const Case cases[] = {
        {"hcall_file.kzo", 0, 1, "hcall_obja"}, {"hcall_file.kzo", 1, 1, "hcall_objb"},
        {"hcall_file.kzo", 2, 1, "hcall_file"}, {"hcall_file.kzo", 3, 0, "hcall_file"},
        {"hcall_file", -1, 0, "hcall_file"},    {"hcall_unlisted.kzo", 0, 0, "hcall_unlisted"},
    };
    for (const auto &c : cases) {
        t_symbol *name = nullptr;
        EXPECT_EQ(nametab_objectname_index(gensym(c.file), c.index, &name), c.result)
            << c.file << " " << c.index;
        ASSERT_NE(name, nullptr);
        EXPECT_STREQ(name->name, c.name) << c.file << " " << c.index;
    }

    t_symbol *obj = nullptr;
    // Gives the first listed object and 1; for an unlisted file it gives the base name and 0.
    EXPECT_EQ(nametab_objectname(gensym("hcall_file.kzo"), &obj), 1);
    EXPECT_EQ(obj, gensym("hcall_obja"));
    EXPECT_EQ(nametab_objectname(gensym("hcall_unlisted.kzo"), &obj), 0);
    EXPECT_EQ(obj, gensym("hcall_unlisted"));

    char buf[512];
    // An object maps back to its file with 1. An unlisted object gives its own name with 0, and
    // for its help name an empty string with 0.
    EXPECT_EQ(nametab_filename(buf, gensym("hcall_objb")), 1);
    EXPECT_STREQ(buf, "hcall_file");
    EXPECT_EQ(nametab_filename(buf, gensym("hcall_notlisted")), 0);
    EXPECT_STREQ(buf, "hcall_notlisted");
    EXPECT_EQ(nametab_helpname(buf, gensym("hcall_obja")), 1);
    EXPECT_STREQ(buf, "hcall_file"); // an empty help name means the file's
    EXPECT_EQ(nametab_helpname(buf, gensym("hcall_objb")), 1);
    EXPECT_STREQ(buf, "hcall_help");
    EXPECT_EQ(nametab_helpname(buf, gensym("hcall_notlisted")), 0);
    EXPECT_STREQ(buf, "");

    // A long name is cut to the buffer.
    std::string longname(2000, 'n');
    // A 2000-character name fills the 512-byte buffer with 511 characters plus the terminator.
    EXPECT_EQ(nametab_filename(buf, gensym(longname.c_str())), 0);
    EXPECT_EQ(std::string(buf), longname.substr(0, 511));
    EXPECT_EQ(nametab_makealiases(gensym("hcall_file")), 0);
}

TEST_F(ClassLookupTest, AliasesAndCopiesHaveTheirOwnMethodLists)
{
    t_noxclass *c = make_class("hcall_orig", "nobox");
    // The alias is a separate class flagged CLASS_FLAG_ALIAS with its own method list. Aliasing to
    // a name already taken gives -3.
    ASSERT_EQ(class_alias(c, gensym("hcall_alias")), 0);
    t_noxclass *alias = class_getifloaded(nullptr, gensym("hcall_alias"));
    ASSERT_NE(alias, nullptr);
    EXPECT_NE(alias, c);
    EXPECT_TRUE(alias->flags & CLASS_FLAG_ALIAS);
    EXPECT_NE(alias->messlist, c->messlist);
    EXPECT_EQ(class_alias(c, gensym("hcall_alias")), -3); // name taken

    // Growing the original's list moves it; the alias keeps a valid list of its own.
    for (int i = 0; i < 40; i++)
        class_addmethod(c, M(ret_seven), ("grow" + std::to_string(i)).c_str(), atomtype_private, 0);
    // After 40 methods are added to the original, an object of the alias still reaches "seven"
    // (which returns 7), and its class and class name are the alias's.
    t_object *x = static_cast<t_object *>(object_alloc(alias));
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(reinterpret_cast<t_ptr_int>(object_method(x, gensym("seven"))), 7);
    EXPECT_EQ(object_class(x), alias);
    EXPECT_EQ(object_classname(x), gensym("hcall_alias"));
    object_free(x);

    // A copy registered in "box" gets sendbox in its own list only.
    ASSERT_EQ(class_copy(gensym("nobox"), gensym("hcall_orig"), gensym("box"), gensym("hcall_copy")), 0);
    t_noxclass *copy = class_getifloaded(gensym("box"), gensym("hcall_copy"));
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(copy->flags & CLASS_FLAG_BOX);
    EXPECT_TRUE(copy->flags & CLASS_FLAG_ALIAS);
    EXPECT_NE(copy->messlist, c->messlist);
    bool copyhas = false, orighas = false;
    // Both scans start at messlist + 1 and stop at the first entry with a null m_sym.
    for (t_messlist *m = copy->messlist + 1; m->m_sym; m++)
        copyhas = copyhas || m->m_sym == gensym("sendbox");
    for (t_messlist *m = c->messlist + 1; m->m_sym; m++)
        orighas = orighas || m->m_sym == gensym("sendbox");
    EXPECT_TRUE(copyhas);
    EXPECT_FALSE(orighas);
    EXPECT_FALSE(c->flags & CLASS_FLAG_BOX);

    // An unknown source class gives -1, a copy onto a taken name gives -3, and aliasing a null
    // class gives -1.
    EXPECT_EQ(class_copy(gensym("nobox"), gensym("hcall_nothing"), nullptr, nullptr), -1);
    EXPECT_EQ(class_copy(gensym("nobox"), gensym("hcall_orig"), nullptr, gensym("hcall_alias")), -3);
    EXPECT_EQ(class_alias(nullptr, gensym("x")), -1);
}

// A bundle folder with an information file, in a temporary folder of the test's own.
struct TempBundle {
    // Each bundle lives in <temp>/hcall_<pid>/<name>.kzo; the pid keeps the folders of separate
    // test processes apart.
    fs::path dir;
    explicit TempBundle(const std::string &name, const std::string &plist)
    {
        dir = fs::temp_directory_path() / ("hcall_" + std::to_string(getpid())) / (name + ".kzo");
        fs::create_directories(dir / "Contents");
        // The temporary stream is flushed and closed at the end of this statement, so the file is
        // complete before any lookup reads it.
        std::ofstream(dir / "Contents" / "Info.plist") << plist;
    }
    ~TempBundle()
    {
        std::error_code ec;
        // Removes the whole pid folder, so two bundles alive in one test would share its removal.
        // The error_code keeps a failed removal from throwing in the destructor.
        fs::remove_all(dir.parent_path(), ec);
    }
};

TEST_F(ClassLookupTest, PropertiesComeFromTheBundleOnce)
{
    TempBundle b("hcall_props", R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
  <key>Name</key><string>hcall_props</string>
  <key>Q51ObjectProperties</key>
  <dict>
    <key>category</key><string>math</string>
    <key>digest</key><string>adds two numbers</string>
    <key>nested</key><dict><key>a</key><string>b</string></dict>
  </dict>
</dict></plist>)");
    // The full path lets fake_topathname return the bundle folder for folder 6.
    g_files.push_back({"hcall_props", fourcc("iNoX"), 6, b.dir.string()});

    // String values under Q51ObjectProperties come back as symbols; a nested dictionary or an
    // absent key gives null.
    EXPECT_EQ(classfilename_getproperty(gensym("hcall_props"), gensym("category")), gensym("math"));
    EXPECT_EQ(classfilename_getproperty(gensym("hcall_props"), gensym("digest")),
              gensym("adds two numbers"));
    EXPECT_EQ(classfilename_getproperty(gensym("hcall_props"), gensym("nested")), nullptr);
    EXPECT_EQ(classfilename_getproperty(gensym("hcall_props"), gensym("absent")), nullptr);
    // Four reads located the file once.
    EXPECT_EQ(g_locates, 1);

    // Through a class and an object of it.
    t_noxclass *c = make_class("hcall_props", "nobox");
    EXPECT_EQ(class_getproperty(c, gensym("category")), gensym("math"));
    t_object *x = static_cast<t_object *>(object_alloc(c));
    EXPECT_EQ(object_getproperty(x, gensym("category")), gensym("math"));
    object_free(x);
    // Reads through the class and through its object also search no more.
    EXPECT_EQ(g_locates, 1);

    // A file that is not found has no properties, and is not searched again.
    EXPECT_EQ(classfilename_getproperty(gensym("hcall_noprops"), gensym("category")), nullptr);
    EXPECT_EQ(classfilename_getproperty(gensym("hcall_noprops"), gensym("digest")), nullptr);
    // A missing file adds one search for two reads, and a null object has no properties.
    EXPECT_EQ(g_locates, 2);
    EXPECT_EQ(object_getproperty(nullptr, gensym("category")), nullptr);
}

TEST_F(ClassLookupTest, LongPropertyTextsAreCut)
{
    std::string longkey(400, 'k'), longvalue(900, 'v');
    TempBundle b("hcall_longprops", "<plist version=\"1.0\"><dict><key>Q51ObjectProperties</key><dict><key>" +
                                        longkey + "</key><string>" + longvalue +
                                        "</string></dict></dict></plist>");
    g_files.push_back({"hcall_longprops", fourcc("iNoX"), 7, b.dir.string()});
    // The key is looked up by its first 255 characters, and the value read back is cut to its
    // first 511 characters.
    t_symbol *v = classfilename_getproperty(gensym("hcall_longprops"), gensym(longkey.substr(0, 255).c_str()));
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(std::string(v->name), longvalue.substr(0, 511));
}

TEST_F(ClassLookupTest, Symobjects)
{
    t_symobject *a = symobject_new(gensym("alpha"));
    // A null symbol gives ps_; a new symobject starts with flags 0 and thing null.
    t_symobject *e = symobject_new(nullptr);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(a->sym, gensym("alpha"));
    EXPECT_EQ(e->sym, ps_);
    EXPECT_EQ(a->flags, 0);
    EXPECT_EQ(a->thing, nullptr);
    EXPECT_EQ(object_classname(a), gensym("symobject"));

    t_linklist *l = linklist_new();
    linklist_append(l, a);
    linklist_append(l, e);
    void *found = nullptr;
    // symobject_linklist_match picks the entry whose symbol equals the one given; it gives 0 for
    // any other.
    EXPECT_GE(linklist_findfirst(l, &found, symobject_linklist_match, gensym("alpha")), 0);
    EXPECT_EQ(found, a);
    EXPECT_EQ(symobject_linklist_match(e, gensym("alpha")), 0);
    object_free(l); // the list owns the two symobjects

    // Made by name, with the symbol as its argument.
    t_symobject *n = static_cast<t_symobject *>(object_new(gensym("nobox"), gensym("symobject"), gensym("beta")));
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->sym, gensym("beta"));
    object_free(n);
}

TEST_F(ClassLookupTest, SymbolArraysSortByText)
{
    struct Case {
        std::vector<const char *> in;
        std::vector<const char *> out;
    };
    // The order is by bytes: a prefix comes before its longer names, the empty name comes first,
    // and duplicates stay side by side.
    const Case cases[] = {
        {{"b", "a", "c"}, {"a", "b", "c"}},
        {{"B", "a", "A", "b"}, {"A", "B", "a", "b"}}, // byte order: capitals first
        {{"ab", "a", "", "abc"}, {"", "a", "ab", "abc"}},
        {{"same", "same", "other"}, {"other", "same", "same"}},
        {{"one"}, {"one"}},
    };
    for (const auto &c : cases) {
        std::vector<t_symbol *> syms;
        for (const char *t : c.in)
            syms.push_back(gensym(t));
        ASSERT_EQ(symbolarray_sort(static_cast<long>(syms.size()), syms.data()), 0);
        std::vector<std::string> got;
        for (t_symbol *s : syms)
            got.push_back(s->name);
        EXPECT_EQ(got, std::vector<std::string>(c.out.begin(), c.out.end()));
    }
    // A count of 0 with a null array gives 0, but a positive count with a null array gives -1.
    EXPECT_EQ(symbolarray_sort(0, nullptr), 0);
    EXPECT_EQ(symbolarray_sort(2, nullptr), -1);
}

} // namespace
