// File-usage messages, dependency lists walked over small patcher trees on disk, the previous-list
// cache of a refresh, building collectives from a list, and the standalone builder's helpers.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/time.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/files/fileops.h"
#include "core/files/loader.h"
#include "core/files/locatefile.h"
#include "core/files/path.h"
#include "core/files/searchpath.h"
#include "core/files/xpcoll.h"
#include "system/sysfolders.h"
#include "core/formats/binbuf.h"
#include "core/kernel/atom.h"
#include "core/kernel/attr.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/class.h"
#include "core/kernel/classlookup.h"
#include "core/kernel/kernel_internal.h"
#include "core/kernel/registry.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "jpatcherlib/model/jpatcher.h"
#include "jpatcherlib/projects/appbuilder.h"
#include "jpatcherlib/projects/dependencylist.h"
#include "jpatcherlib/projects/fileusage.h"
#include "tests/support/model/patcher_test_boot.h"
#include "tests/support/model/search_folder.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/test_kernel.h"

namespace dependencylist_test {

namespace {

using Strings = std::vector<std::string>;

// Writes small patcher trees into a scratch folder joined to the search path, loads them and
// checks the dependency lists built from them, the refresh cache, collectives built from the lists
// and the standalone builder's helpers. The box class "depuser" reports files through fileusage
// messages, using argument prefixes to choose the call. It reads the shared folder path g_media,
// which SetUp sets for each test, and counts its makecollective calls in g_makecollective. The
// fixture records every patcher and list it makes. Lists are put at the front of that record so
// TearDown frees them before the patchers they were built from, then leaves the search path.
// entries_of reopens a written collective to read back its entries.
constexpr uint32_t kFold = NOX_FOURCC('f', 'o', 'l', 'd');
constexpr uint32_t kJSON = NOX_FOURCC('J', 'S', 'O', 'N');

// depuser_fileusage reads this during a walk, so it must be set before any patcher is loaded.
short g_media = 0; // the folder "media" of the current test
long g_makecollective = 0;

// "depuser": a box class using the files its arguments name. "name" is declared by name,
// "-name" with the not-collected flag, "dir:name" is the folder name in the folder "media"'s parent
// (declared with the folder type and that path), "in:name" the file name in "media".
struct DepUser {
    t_object ob;
    long argc;
    // Holds at most 8 arguments; any beyond that are dropped.
    t_atom argv[8];
    // Set only when an argument is "self"; depuser_subpatcher answers it for index 0.
    t_object *owner; // answered as its subpatcher when an argument is "self"
};

void *depuser_new(t_symbol *, long argc, t_atom *argv)
{
    // Looked up once, on the first construction, so register_depuser must have run before any
    // load.
    static t_noxclass *c = class_findbyname(_sym_box, gensym("depuser"));
    auto *x = static_cast<DepUser *>(object_alloc(c));
    x->argc = argc < 8 ? argc : 8;
    for (long i = 0; i < x->argc; i++) {
        x->argv[i] = argv[i];
        if (atom_gettype(argv + i) == atomtype_sym && atom_getsym(argv + i) == gensym("self"))
            x->owner = gensym("#P")->thing;
    }
    return x;
}

void depuser_fileusage(DepUser *x, void *buffer)
{
    // Atoms that are not symbols and the "self" marker report no file. For example, "dir:media"
    // adds media with the folder type in g_media's parent, "in:b.txt" adds b.txt in g_media, and
    // "-skipme.txt" adds skipme.txt with the not-collected flag.
    for (long i = 0; i < x->argc; i++) {
        if (atom_gettype(x->argv + i) != atomtype_sym)
            continue;
        std::string a = atom_getsym(x->argv + i)->name;
        if (a == "self")
            continue;
        if (a[0] == '-') {
            fileusage_addfilename(buffer, FILEUSAGE_FLAG_NOTCOLLECTED, gensym(a.c_str() + 1));
        } else if (a.rfind("dir:", 0) == 0) {
            short parent = 0;
            char name[MAX_PATH_CHARS];
            // Only the parent folder of g_media is used; it is where the "dir:" folder is
            // declared.
            path_getname(g_media, name, &parent);
            fileusage_addfiletype(buffer, 0, gensym(a.c_str() + 4), parent, kFold);
        } else if (a.rfind("in:", 0) == 0) {
            fileusage_addfile(buffer, 0, gensym(a.c_str() + 3), g_media);
        } else {
            fileusage_addfilename(buffer, 0, gensym(a.c_str()));
        }
    }
}

void depuser_makecollective(DepUser *) { g_makecollective++; }

// Only index 0 can yield a subpatcher, and that is null unless the box was made with "self".
void *depuser_subpatcher(DepUser *x, long index, void *) { return index == 0 ? x->owner : nullptr; }

void register_depuser()
{
    // Guards against registering the class twice, since SetUp runs for every test.
    if (class_findbyname(_sym_box, gensym("depuser")))
        return;
    t_noxclass *c = class_new("depuser", nox_kernel_internal::as_method(depuser_new), nullptr, sizeof(DepUser), nullptr,
                              atomtype_gimme, 0);
    class_addmethod(c, nox_kernel_internal::as_method(depuser_fileusage), "fileusage", atomtype_private, 0);
    class_addmethod(c, nox_kernel_internal::as_method(depuser_makecollective), "makecollective", atomtype_private, 0);
    class_addmethod(c, nox_kernel_internal::as_method(depuser_subpatcher), "subpatcher", atomtype_private, 0);
    class_register(_sym_box, c);
}

std::string box(const char *id, const char *text)
{
    // For example, box("obj-1", "sub") gives a newobj box with the text "sub" at a fixed
    // rectangle.
    return std::string(R"({"box":{"id":")") + id + R"(","noxclass":"newobj","text":")" + text +
           R"(","patching_rect":[10,10,60,22]}})";
}

// A patcher file's text: boxes, and explicit dependencies as (name, type) pairs.
std::string patcher(const Strings &boxes, const std::vector<std::pair<const char *, const char *>> &deps = {})
{
    // The dependencies array is written only when pairs are given; for example {{"snd.aif", ""}}
    // adds an entry with the name snd.aif and an empty type.
    std::string s = R"({"patcher":{"boxes":[)";
    for (size_t i = 0; i < boxes.size(); i++)
        s += (i ? "," : "") + boxes[i];
    s += "]";
    if (!deps.empty()) {
        s += R"(,"dependencies":[)";
        for (size_t i = 0; i < deps.size(); i++)
            s += std::string(i ? "," : "") + R"({"name":")" + deps[i].first + R"(","type":")" + deps[i].second +
                 R"("})";
        s += "]";
    }
    return s + "}}";
}

Strings sources(t_dependency *d)
{
    Strings v;
    // A null dependency gives an empty list.
    for (long i = 0; d && i < d->d_nsources; i++)
        v.push_back(d->d_sources[i]->name);
    return v;
}

t_dependency *named(t_dependencylist *l, const char *name)
{
    // A linear search by name; it returns null when no entry matches.
    for (long i = 0, n = dependencylist_getsize(l); i < n; i++)
        if (!std::strcmp(dependencylist_getindex(l, i)->d_name->name, name))
            return dependencylist_getindex(l, i);
    return nullptr;
}

// The atoms of a buffer as text, each "type:value".
Strings atoms_of(t_binbuf *b)
{
    Strings v;
    // t and o are the read position that binbuf_getatom advances, and reading ends on its first
    // nonzero return.
    long t = 0, o = 0;
    t_atom a;
    while (binbuf_getatom(b, &t, &o, &a) == 0) {
        switch (atom_gettype(&a)) {
        case atomtype_sym: v.push_back(std::string("s:") + atom_getsym(&a)->name); break;
        case atomtype_long: v.push_back("l:" + std::to_string(atom_getlong(&a))); break;
        case atomtype_semicolon: v.push_back(";"); break;
        default: v.push_back("?"); break;
        }
    }
    return v;
}

class DependencyListTest : public ScratchFolderTest {
protected:
    // The search path of the scratch root. slow is the value that must be handed back when leaving
    // the search path.
    short folder = 0;
    long slow = 0;
    std::vector<t_object *> made;

    void SetUp() override
    {
        nox_test_boot_patcher();
        dependencylist_initclass();
        register_depuser();
        ASSERT_TRUE(make_root("/tmp/nox-deps-XXXXXX"));
        ASSERT_TRUE(nox_test_searchpath_join(root, &folder, &slow));
        mkdir((root + "/media").c_str(), 0755);
        ASSERT_EQ(path_getpath(folder, "media", &g_media), 0);
        g_makecollective = 0;
        nox_test_console_clear();
    }
    void TearDown() override
    {
        for (t_object *o : made)
            object_free(o);
        nox_test_searchpath_leave(folder, slow);
        ScratchFolderTest::TearDown();
    }
    t_jpatcher *load(const char *file)
    {
        auto *p = reinterpret_cast<t_jpatcher *>(jpatcher_load(file, folder, 0, nullptr));
        if (p)
            made.push_back(&p->p_ob);
        return p;
    }
    t_dependencylist *list_of(t_jpatcher *p)
    {
        t_dependencylist *l = dependencylist_new(&p->p_ob);
        // Put at the front so TearDown frees the list before the patchers it was built from.
        if (l)
            made.insert(made.begin(), reinterpret_cast<t_object *>(l));
        return l;
    }
    // Moves a file's modification date forward (dates have one-second steps).
    void touch(const std::string &rel, long seconds)
    {
        struct stat st;
        ASSERT_EQ(stat((root + "/" + rel).c_str(), &st), 0);
        // Sets both the access time and the modification time to the old modification time plus
        // the given seconds.
        struct timeval tv[2] = {{st.st_mtime + seconds, 0}, {st.st_mtime + seconds, 0}};
        ASSERT_EQ(utimes((root + "/" + rel).c_str(), tv), 0);
    }
};

// ---- file-usage messages ----------------------------------------------------------------------------

TEST_F(DependencyListTest, FileUsageFunctionsAppendTypedMessages)
{
    write("found.txt", "x");
    t_binbuf *b = binbuf_new();
    ASSERT_NE(b, nullptr);
    // Files are added with the media folder as their path unless the path is 0.
    const short p = g_media;
    fileusage_addfile(b, 0, gensym("a/b/snd.aif"), p);
    fileusage_addfile(b, 0, gensym("a:b\\c.aif/"), p);
    fileusage_addfile(b, 0, gensym("found.txt"), 0);
    fileusage_addfile(b, 0, gensym("nowhere.txt"), 0);
    fileusage_addfiletype(b, 1, gensym("x/y.txt"), p, NOX_FOURCC('T', 'E', 'X', 'T'));
    fileusage_addfilename(b, 0, gensym("n"));
    fileusage_addpathname(b, 1, gensym("/abs/n"));
    fileusage_makefolder(b, gensym("f"));
    fileusage_copyfolder(b, gensym("g"), 1);
    const std::string pp = std::to_string(p), fp = std::to_string(folder);
    // Each message starts with the symbol "#CX" and ends with a semicolon. Names keep only the
    // part after the last ':', '\\' or '/' and drop a trailing slash, so "a:b\\c.aif/" becomes
    // c.aif. A name with path 0 gets the search folder if it exists there (found.txt) and keeps 0
    // if not (nowhere.txt). addfilename and addpathname pass their names unchanged.
    EXPECT_EQ(atoms_of(b), (Strings{"s:#CX", "s:addfile", "l:0", "s:snd.aif", "l:" + pp, ";",
                                    "s:#CX", "s:addfile", "l:0", "s:c.aif", "l:" + pp, ";",
                                    "s:#CX", "s:addfile", "l:0", "s:found.txt", "l:" + fp, ";",
                                    "s:#CX", "s:addfile", "l:0", "s:nowhere.txt", "l:0", ";",
                                    "s:#CX", "s:addfiletype", "l:1", "s:y.txt", "l:" + pp, "s:TEXT", ";",
                                    "s:#CX", "s:addfilename", "l:0", "s:n", ";",
                                    "s:#CX", "s:addpathname", "l:1", "s:/abs/n", ";",
                                    "s:#CX", "s:makefolder", "s:f", ";",
                                    "s:#CX", "s:copyfolder", "s:g", "l:1", ";"}));
    object_free(b);
}

// ---- walking a tree -------------------------------------------------------------------------------

TEST_F(DependencyListTest, ATreeGivesEachFileOnceWithItsSourcesAndFlags)
{
    write("snd.aif", "FORM");
    write("readme.txt", "r");
    write("media/a.wav", "a");
    write("media/b.txt", "b");
    write("media/c.txt", "c");
    write("media/.hidden", "h");
    write("sub.noxpat", patcher({}, {{"snd.aif", ""}}));
    write("mid.noxpat", patcher({box("obj-1", "sub")}, {{"snd.aif", ""}}));
    // Boxes are walked last made first.
    write("top.noxpat", patcher({box("obj-1", "depuser dir:media in:b.txt -skipme.txt snd.aif"),
                                 box("obj-2", "mid"), box("obj-3", "sub"), box("obj-4", "depuser in:c.txt"),
                                 box("obj-5", "p inner")},
                                {{"readme.txt", "TEXT"}, {"lost.txt", "TEXT"}}));
    // top holds two depuser boxes, two patcher boxes, a subpatcher "p inner" with no file, and
    // explicit readme.txt and lost.txt entries.
    t_jpatcher *top = load("top.noxpat");
    ASSERT_NE(top, nullptr);
    t_dependencylist *l = list_of(top);
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(g_makecollective, 2) << "each box answering makecollective is asked once";

    struct Row {
        const char *name;
        uint32_t type;
        long flags;
        bool found;
        Strings sources;
    } rows[] = {
        {"readme.txt", NOX_FOURCC('T', 'E', 'X', 'T'), DEPENDENCY_FLAG_EXPLICIT, true, {"top.noxpat"}},
        {"lost.txt", 0, DEPENDENCY_FLAG_EXPLICIT, false, {"top.noxpat"}},
        {"media", kFold, 0, true, {"depuser"}},
        // Named by the folder only.
        {"a.wav", 0, DEPENDENCY_FLAG_FROMONLYFOLDER, true, {"media"}},
        // Named by the folder and again by an object: the folder-only flag goes.
        {"b.txt", 0, 0, true, {"media", "depuser"}},
        // Named by an object before the folder listed it: never folder-only.
        {"c.txt", 0, 0, true, {"depuser", "media"}},
        {"snd.aif", 0, 0, true, {"sub.noxpat", "mid.noxpat", "depuser"}},
        {"mid.noxpat", kJSON, 0, true, {"top.noxpat"}},
        // Two boxes in two patcher files: one dependency, each file once.
        {"sub.noxpat", kJSON, 0, true, {"top.noxpat", "mid.noxpat"}},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        t_dependency *d = named(l, r.name);
        ASSERT_NE(d, nullptr);
        if (r.type) {
            EXPECT_EQ(static_cast<uint32_t>(d->d_type), r.type);
        }
        EXPECT_EQ(d->d_flags, r.flags);
        EXPECT_EQ(d->d_path != 0, r.found);
        EXPECT_EQ(sources(d), r.sources);
        // Every found file other than a folder carries a modification date.
        if (r.found && r.type != kFold) {
            EXPECT_GT(d->d_modtime, 0);
        }
    }
    EXPECT_EQ(dependencylist_getsize(l), static_cast<long>(std::size(rows)))
        << "no hidden file, no file with the not-collected flag, no subpatcher without a file";
    EXPECT_EQ(named(l, "skipme.txt"), nullptr);
    // With filter 0 only the found folder "media" is dropped, so the count is 9 - 1 = 8.
    EXPECT_EQ(dependencylist_getfilteredsize(l, 0), dependencylist_getsize(l) - 1) << "the found folder is left out";

    // Found again by the name without its suffix, with the patcher types only.
    uint32_t patchers[] = {kJSON};
    // A name without its suffix matches only when the given type list contains the entry's type;
    // with no type list nothing matches.
    EXPECT_EQ(dependencylist_getnamed(l, gensym("sub"), patchers, 1), named(l, "sub.noxpat"));
    EXPECT_EQ(dependencylist_getnamed(l, gensym("sub"), nullptr, 0), nullptr);
    uint32_t text[] = {NOX_FOURCC('T', 'E', 'X', 'T')};
    EXPECT_EQ(dependencylist_getnamed(l, gensym("sub"), text, 1), nullptr);

    // The sources attribute: all of them, allocated or into an array long enough; a shorter one is refused.
    t_object *snd = &named(l, "snd.aif")->d_ob;
    // ac 0 with av null asks for an allocated array of all 3 sources, which the caller frees.
    long ac = 0;
    t_atom *av = nullptr;
    ASSERT_EQ(object_attr_getvalueof(snd, gensym("sources"), &ac, &av), NOX_ERR_NONE);
    ASSERT_EQ(ac, 3);
    EXPECT_EQ(atom_getsym(av + 2), gensym("depuser"));
    sysmem_freeptr(av);
    t_atom room[3];
    av = room;
    // A supplied array with room for 2 atoms is too small for 3 sources, so the call returns -1.
    ac = 2;
    EXPECT_EQ(object_attr_getvalueof(snd, gensym("sources"), &ac, &av), -1);
    ac = 3;
    EXPECT_EQ(object_attr_getvalueof(snd, gensym("sources"), &ac, &av), NOX_ERR_NONE);
    EXPECT_EQ(atom_getsym(room), gensym("sub.noxpat"));
    EXPECT_EQ(gensym("#CX")->thing, nullptr) << "the list is bound only while a buffer is evaluated";

    // The list's own messages by name.
    EXPECT_EQ(reinterpret_cast<t_atom_long>(object_method(l, gensym("getsize"))), dependencylist_getsize(l));
    EXPECT_EQ(object_method(l, gensym("getindex"), reinterpret_cast<void *>(t_atom_long(0))),
              dependencylist_getindex(l, 0));
    EXPECT_EQ(object_method(l, gensym("getindex"), reinterpret_cast<void *>(t_atom_long(99))), nullptr);
}

// An object answering its own patcher as a subpatcher is not walked into again.
TEST_F(DependencyListTest, AnObjectHoldingItsOwnPatcherEndsTheWalk)
{
    write("snd.aif", "FORM");
    write("song.noxpat", patcher({box("obj-1", "depuser self snd.aif")}));
    t_jpatcher *p = load("song.noxpat");
    ASSERT_NE(p, nullptr);
    t_dependencylist *l = list_of(p);
    ASSERT_NE(l, nullptr);
    // The box is asked for makecollective only once, and song.noxpat is not walked again, so it
    // never becomes a source of snd.aif.
    EXPECT_EQ(g_makecollective, 1);
    EXPECT_EQ(dependencylist_getsize(l), 1);
    EXPECT_EQ(sources(named(l, "snd.aif")), (Strings{"depuser"}));
}

TEST_F(DependencyListTest, RefreshLoadsOnlyPatcherFilesThatChanged)
{
    write("snd.aif", "FORM");
    write("other.aif", "FORM");
    write("abs1.noxpat", patcher({box("obj-1", "depuser other.aif")}, {{"snd.aif", ""}}));
    write("abs2.noxpat", patcher({}, {{"abs3.noxpat", "JSON"}}));
    write("abs3.noxpat", patcher({}, {{"other.aif", ""}}));
    write("top.noxpat", patcher({}, {{"abs1.noxpat", "JSON"}, {"abs2.noxpat", "JSON"}}));
    t_jpatcher *top = load("top.noxpat");
    ASSERT_NE(top, nullptr);
    // Counts patcher files loaded from disk. Building the list loads abs1, abs2 and abs3; top is
    // already in memory.
    long loads = dependencylist_loadcount();
    t_dependencylist *l = list_of(top);
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(dependencylist_loadcount() - loads, 3);
    // The lines are sorted, so the comparison does not depend on list order.
    auto snapshot = [&] {
        Strings v;
        for (long i = 0, n = dependencylist_getsize(l); i < n; i++) {
            t_dependency *d = dependencylist_getindex(l, i);
            std::string line = std::string(d->d_name->name) + " " + std::to_string(d->d_flags) + " [";
            for (const std::string &s : sources(d))
                line += s + ";";
            v.push_back(line + "]");
        }
        std::sort(v.begin(), v.end());
        return v;
    };
    const Strings first = snapshot();
    // Flag 1 appears only on entries named in top's own dependency list; entries named in a loaded
    // file's list, such as abs3 in abs2, have 0.
    EXPECT_EQ(first, (Strings{"abs1.noxpat 1 [top.noxpat;]", "abs2.noxpat 1 [top.noxpat;]", "abs3.noxpat 0 [abs2.noxpat;]",
                              "other.aif 0 [depuser;abs3.noxpat;]",
                              "snd.aif 0 [abs1.noxpat;]"}));

    loads = dependencylist_loadcount();
    object_method(l, gensym("refresh"));
    EXPECT_EQ(dependencylist_loadcount() - loads, 0) << "an unchanged tree is answered by the previous list";
    EXPECT_EQ(snapshot(), first);

    // Moves the date 10 seconds ahead, so the next refresh sees the file as changed even though
    // its content is the same.
    touch("abs3.noxpat", 10);
    loads = dependencylist_loadcount();
    dependencylist_refresh(l);
    EXPECT_EQ(dependencylist_loadcount() - loads, 1) << "only the touched file is loaded again";
    EXPECT_EQ(snapshot(), first);

    // A changed file that names something new is seen after the next refresh.
    write("abs3.noxpat", patcher({}, {{"other.aif", ""}, {"snd.aif", ""}}));
    // Moving the date 20 seconds ahead after the rewrite makes sure it differs from the date
    // recorded at the last refresh, since dates have one-second steps.
    touch("abs3.noxpat", 20);
    dependencylist_refresh(l);
    EXPECT_EQ(sources(named(l, "snd.aif")), (Strings{"abs1.noxpat", "abs3.noxpat"}));
}

// ---- building -------------------------------------------------------------------------------------

struct Entry {
    std::string name;
    uint32_t type;
    long flags;
    uint32_t size;
};

std::vector<Entry> entries_of(const std::string &file, short path)
{
    std::vector<Entry> v;
    t_xpcoll *c = xpcoll_open(file.c_str(), path, NOX_FOURCC('k', 'z', '@', 'c'), 0, 0, nullptr);
    if (!c)
        return v;
    for (long i = 0, n = xpcoll_getnumentries(c); i < n; i++) {
        t_xpcentry *e = xpcoll_getentry(c, i);
        v.push_back({xpcentry_getname(e), xpcentry_gettype(e), xpcentry_getflags(e), xpcentry_getsize(e)});
    }
    xpcoll_reference(c);
    xpcoll_dereference(c);
    return v;
}

TEST_F(DependencyListTest, BuildingWritesTheMainPatcherTheFilesAndThePlaceholderWhenNeeded)
{
    write("snd.aif", "FORM1234");
    write("song.noxpat", patcher({box("obj-1", "depuser snd.aif missing.aif")}));
    write("alone.noxpat", patcher({}));
    struct Case {
        const char *patcherfile;
        long flags;
        bool prior; // the collective already holds a low-priority entry
        Strings console;
        std::vector<std::string> entries; // name:flags
    } cases[] = {
        {"song.noxpat", 0, false,
         {"post: Adding file snd.aif", "post: Unable to add missing.aif!"},
         {"song.noxpat:17", "snd.aif:0"}},
        {"song.noxpat", 2, false,
         {"post: Adding file snd.aif", "post: Unable to add missing.aif!"},
         {"song.noxpat:17", "snd.aif:32"}},
        {"alone.noxpat", 2, false, {"post: adding the fake data thingie"}, {"alone.noxpat:17", "fff888aaakkkeee:32"}},
        {"alone.noxpat", 2, true, {}, {"prior:32", "alone.noxpat:17"}},
        {"alone.noxpat", 0, false, {}, {"alone.noxpat:17"}},
    };
    // Numbers the output files so each case writes its own collective.
    int k = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.patcherfile) + " flags " + std::to_string(c.flags));
        t_jpatcher *p = load(c.patcherfile);
        ASSERT_NE(p, nullptr);
        t_dependencylist *l = list_of(p);
        std::string out = "out" + std::to_string(k++) + ".kzc";
        t_xpcoll *coll = nullptr;
        ASSERT_EQ(xpcoll_beginwrite(out.c_str(), folder, &coll), 0);
        if (c.prior) {
            // A cleared 4-byte handle is added as a low-priority entry and freed once it has been
            // added.
            t_handle h = sysmem_newhandleclear(4);
            xpcoll_addhandle(coll, h, "prior", NOX_FOURCC('T', 'E', 'X', 'T'), 0, 0, XPCENTRY_FLAG_LOWPRIORITY, 0);
            sysmem_freehandle(h);
        }
        nox_test_console_clear();
        // The collective must be open for writing; it is closed and freed only after the build.
        EXPECT_EQ(dependencylist_buildcollective(l, reinterpret_cast<t_object *>(coll), c.flags), 0);
        Strings lines;
        // Only lines starting with "post: " are compared.
        for (const std::string &s : nox_test_console_take())
            if (s.rfind("post: ", 0) == 0)
                lines.push_back(s);
        EXPECT_EQ(lines, c.console);
        ASSERT_EQ(xpcoll_endwrite(coll), 0);
        object_free(coll);
        std::vector<std::string> got;
        for (const Entry &e : entries_of(out, folder)) {
            got.push_back(e.name + ":" + std::to_string(e.flags));
            // The placeholder entry the build adds to a collective that has no files of its own
            // has a fixed type and a size of 16.
            if (e.name == "fff888aaakkkeee") {
                EXPECT_EQ(e.type, NOX_FOURCC('b', 'J', 'A', 'M'));
                EXPECT_EQ(e.size, 16u);
            }
            // The main patcher's entry, marked with XPCENTRY_FLAG_MAIN, has the patcher type and
            // more than 10 bytes.
            if (e.flags & XPCENTRY_FLAG_MAIN) {
                EXPECT_EQ(e.type, kJSON);
                EXPECT_GT(e.size, 10u);
            }
        }
        EXPECT_EQ(got, c.entries);
    }
}

// Externals whose bundle says they come with the application are left out on request.
TEST_F(DependencyListTest, FactoryExternalsAreLeftOutOnRequest)
{
    const char *plist = R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict><key>Q51ObjectProperties</key><dict>
<key>q51factoryexternal</key><string>%s</string></dict></dict></plist>)";
    // Makes two bundles, fx.kzo and own.kzo, each with a Contents/Info.plist that is filled with
    // "yes" for fx and "no" for own.
    for (const char *b : {"fx", "own"}) {
        mkdir((root + "/" + b + ".kzo").c_str(), 0755);
        mkdir((root + "/" + b + ".kzo/Contents").c_str(), 0755);
        char text[512];
        snprintf(text, sizeof text, plist, std::string(b) == "fx" ? "yes" : "no");
        write(std::string(b) + ".kzo/Contents/Info.plist", text);
    }
    write("song.noxpat", patcher({box("obj-1", "depuser fx.kzo own.kzo")}));
    t_jpatcher *p = load("song.noxpat");
    ASSERT_NE(p, nullptr);
    t_dependencylist *l = list_of(p);
    ASSERT_EQ(dependencylist_getsize(l), 2);
    ASSERT_NE(named(l, "fx.kzo"), nullptr);
    ASSERT_NE(named(l, "fx.kzo")->d_path, 0);
    EXPECT_EQ(dependencylist_getfilteredsize(l, 0), 2);
    // DEPENDENCYLIST_NOFACTORY drops fx.kzo, whose bundle says yes, and keeps own.kzo.
    EXPECT_EQ(dependencylist_getfilteredsize(l, DEPENDENCYLIST_NOFACTORY), 1);
    // The message form with argument 1 gives the same count as the NOFACTORY filter.
    EXPECT_EQ(reinterpret_cast<t_atom_long>(object_method(l, gensym("getfilteredsize"), reinterpret_cast<void *>(1))),
              1);

    t_xpcoll *coll = nullptr;
    ASSERT_EQ(xpcoll_beginwrite("fx.kzc", folder, &coll), 0);
    nox_test_console_clear();
    // Built with the same filter, the collective adds own.kzo and never posts an "Adding" line for
    // fx.kzo.
    dependencylist_buildcollective(l, reinterpret_cast<t_object *>(coll), DEPENDENCYLIST_NOFACTORY);
    const Strings lines = nox_test_console_take();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "post: Adding file own.kzo"), lines.end());
    EXPECT_EQ(std::find(lines.begin(), lines.end(), "post: Adding file fx.kzo"), lines.end());
    xpcoll_endwrite(coll);
    object_free(coll);
}

// ---- the standalone builder --------------------------------------------------------------------------

TEST_F(DependencyListTest, EnablingTheDatabaseWritesTheInitFile)
{
    ASSERT_EQ(appbuilder_enabledatabase(folder), 0);
    EXPECT_EQ(read("init/database.txt"), "nox db.enable 1;\n");
    // Again over what is there: the same text, not appended.
    ASSERT_EQ(appbuilder_enabledatabase(folder), 0);
    EXPECT_EQ(read("init/database.txt"), "nox db.enable 1;\n");
    // These are called with no checks on their results; the test only needs them to return.
    appbuilder_register(gensym("x"), nullptr);
    appbuilder_keyword(gensym("x"), gensym("y"));
}

TEST_F(DependencyListTest, TheExtensionsFolderIsCopiedFromTheMakersFolder)
{
    char maker[MAX_PATH_CHARS] = "";
    ASSERT_EQ(path_toabsolutesystempath(path_getsupportpath(), "", maker), 0);
    const std::string ext = std::string(maker) + "/extensions";
    struct stat st;
    // Skips rather than touching a real extensions folder, because this test deletes the folder it
    // creates.
    if (stat(ext.c_str(), &st) == 0)
        GTEST_SKIP() << "the maker's folder already has extensions: " << ext;
    ASSERT_EQ(mkdir(ext.c_str(), 0755), 0);
    mkdir((ext + "/sub").c_str(), 0755);
    { std::ofstream(ext + "/sub/one.txt") << "1"; }
    // A return of 0 means the copy succeeded, and the nested folder and its file arrive under the
    // target folder.
    short copied = appbuilder_copyextensions(folder);
    EXPECT_EQ(copied, 0);
    EXPECT_EQ(read("extensions/sub/one.txt"), "1");
    sysfolders_deletetree(ext.c_str());

    nox_test_console_clear();
    // Once the source folder is gone, the copy fails with a nonzero result and posts a message
    // about locating the extensions folder.
    EXPECT_NE(appbuilder_copyextensions(folder), 0);
    EXPECT_TRUE(nox_test_console_contains("locating extensions folder"));
}

} // namespace

} // namespace dependencylist_test
