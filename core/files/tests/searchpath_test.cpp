// Search path lists, the default path, packages and the path handlers, on a fixture install tree.
#include "core/files/tests/files_fixture.h"

#include <algorithm>
#include <vector>

#include "core/files/path_internal.h"
#include "core/files/searchpath.h"
#include "core/kernel/atom.h"
#include "core/kernel/atomarray.h"
#include "core/kernel/class.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/linklist.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/prototype.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/sched/eventcontext.h"

namespace
{

class SearchPathTest : public FilesTest
{
  protected:
    // Builds a scratch install tree with folders that the scan is expected to skip (docs,
    // examples, translations, .svn, a .kzo bundle) next to ones it enters. packages.txt names the
    // "pkgs" root, ended by ";".
    void SetUp() override
    {
        FilesTest::SetUp();
        // The install tree: the application folder "app" with the maker's folder "Orrery".
        for (const char *d : {"app/Orrery/a/sub", "app/Orrery/docs/inner", "app/Orrery/examples", "app/Orrery/translations",
                              "app/Orrery/.svn", "app/Orrery/x.kzo/Contents", "app/Orrery/zeta", "app/extras/deep/deeper",
                              "app/packages/Local/help", "pkgs/Alpha/code", "pkgs/Alpha/docs", "pkgs/Alpha/externals/ext",
                              "pkgs/Alpha/help", "pkgs/Beta/patchers", "pkgs/Beta/misc", "other/one/two"})
            mkdirs(d);
        writefile("app/packages.txt", root + "/pkgs;\n");
    }

    void TearDown() override
    {
        path_setappfolder_internal(nullptr);
        FilesTest::TearDown();
    }

    void writefile(const std::string &rel, const std::string &text)
    {
        // The temporary stream closes at the end of the statement, so the file is complete before
        // boot reads it.
        std::ofstream(root + "/" + rel) << text;
    }

    void boot()
    {
        // The application folder must be set before path_initprefs builds the lists, because the
        // lists are built from it; the console is then cleared so checks see only the test's own
        // output.
        path_setappfolder_internal((root + "/app").c_str());
        path_initprefs();
        nox_test_console_clear();
    }

    // The search list as names relative to the scratch folder.
    std::vector<std::string> names(t_pathlink **list)
    {
        std::vector<std::string> out;
        for (t_pathlink *e = *list; e; e = e->next) {
            t_pathobject f;
            if (pathobject_frompath(&f, e->id)) continue;
            std::string p = f.ref.path;
            // Entries under the scratch root lose the root and its slash; other entries keep their
            // full path. Entries that cannot be resolved are left out.
            out.push_back(p.compare(0, root.size(), root) == 0 ? p.substr(root.size() + 1) : p);
        }
        return out;
    }

    bool inlist(t_pathlink **list, short id)
    {
        for (t_pathlink *e = *list; e; e = e->next)
            if (e->id == id) return true;
        return false;
    }
};

TEST_F(SearchPathTest, StartUpOrderSkipsAndPackageSubfolders)
{
    // The expected order puts the maker's folder and its subfolders first, depth-first, without
    // its skipped folders. Then comes the application folder with the rest of its subfolders, and
    // then the packages' subfolders grouped by kind in a fixed order, with each package's ext
    // inside its externals.
    boot();
    std::vector<std::string> want = {
        "app/Orrery", "app/Orrery/a", "app/Orrery/a/sub", "app/Orrery/zeta",
        // the application folder's remaining subfolders ("docs" and the rest were skipped in the maker's folder only)
        "app", "app/extras", "app/extras/deep", "app/extras/deep/deeper", "app/packages", "app/packages/Local",
        "app/packages/Local/help",
        // package sub-folders in the order externals, patchers, help, ..., misc, docs, ..., code
        "pkgs/Alpha/externals", "pkgs/Alpha/externals/ext", "pkgs/Beta/patchers", "pkgs/Alpha/help", "pkgs/Beta/misc",
        "pkgs/Alpha/docs", "pkgs/Alpha/code"};
    EXPECT_EQ(names(path_getsearchlist()), want);
    EXPECT_EQ(path_getdefault(), folder("app"));
    EXPECT_EQ(names(path_getdefaultlist()), std::vector<std::string>{"app"});
    // The published symbols hold the lists.
    EXPECT_EQ((void *)gensym("__pathlist_search__")->thing, (void *)path_getsearchlist());
    EXPECT_EQ((void *)gensym("__pathlist_default__")->thing, (void *)path_getdefaultlist());
    EXPECT_EQ((void *)gensym("__pathlist_help__")->thing, (void *)path_gethelplist());
    EXPECT_EQ(*(short *)gensym("__pref_resfile__")->thing, -1);
    EXPECT_NE(gensym("__path_getsearchpath_forcontext__")->thing, nullptr);
    // A folder named ".svn", a package and a skipped name are never entered.
    EXPECT_FALSE(inlist(path_getsearchlist(), folder("app/Orrery/docs")));
    EXPECT_FALSE(inlist(path_getsearchlist(), folder("app/Orrery/x.kzo/Contents")));
}

TEST_F(SearchPathTest, AddingRemovingAndNaming)
{
    boot();
    t_pathlink **s = path_getsearchlist();
    long before = path_listcount(s);
    short other = folder("other");
    path_addpath(other, 0, 0);
    // Adding the same folder twice without recursion leaves one entry.
    path_addpath(other, 0, 0);
    EXPECT_EQ(path_listcount(s), before + 1);
    // Recursively after singly: the subfolders join, the folder keeps its entry.
    path_addpath(other, 1, 0);
    EXPECT_EQ(path_listcount(s), before + 3);
    EXPECT_TRUE(inlist(s, folder("other/one/two")));

    // path_nameinpath: the root itself or a direct subfolder, not two levels down.
    short out = 0;
    // path_nameinpath looks only at the folder itself and its direct subfolders: "two" lies two
    // levels down and gives -1, but the global nameinpath finds it.
    EXPECT_EQ(path_nameinpath("one", other, &out), 0);
    EXPECT_EQ(out, folder("other/one"));
    EXPECT_EQ(path_nameinpath("two", other, &out), -1);
    EXPECT_EQ(nameinpath("two", &out), 0);
    EXPECT_EQ(out, folder("other/one/two"));
    EXPECT_EQ(path_sysnameinpath("extras", &out), 0);
    EXPECT_EQ(out, folder("app/extras"));

    // A folder that appears later under a recursive top entry joins on a rescan and leaves with it.
    mkdirs("other/late");
    // A change notice for a recursive top entry rescans it, so the new folder joins, and removing
    // the top entry also removes it.
    path_pathcache_notifyfolderchanged(nullptr, other);
    EXPECT_TRUE(inlist(s, folder("other/late")));
    path_removepath(other);
    EXPECT_EQ(path_listcount(s), before);
    EXPECT_FALSE(inlist(s, folder("other/late")));

    // A vanished subfolder leaves on the rescan of its parent; a vanished folder leaves with its children.
    path_addpath(other, 1, 0);
    rmdir((root + "/other/late").c_str());
    path_pathcache_notifyfolderchanged(nullptr, other);
    EXPECT_FALSE(inlist(s, folder("other/late")));
    EXPECT_TRUE(inlist(s, folder("other/one/two")));
    short one = folder("other/one");
    rmdir((root + "/other/one/two").c_str());
    rmdir((root + "/other/one").c_str());
    // A notice for a folder that is gone removes it from the list.
    path_pathcache_notifyfolderchanged(nullptr, one);
    EXPECT_FALSE(inlist(s, one));
    path_removepath(other);

    // Names: path_addnamed and path_removenamed; unresolved names are ignored.
    std::string pn = root + "/other";
    // path_addnamed resolves a name into the given list and returns nonzero for a folder that does
    // not exist. path_makefromsymbol adds recursively when its last argument is 1.
    EXPECT_EQ(path_addnamed(PATHLIST_HELP, pn.c_str(), 0), 0);
    EXPECT_EQ(names(path_gethelplist()), std::vector<std::string>{"other"});
    EXPECT_NE(path_addnamed(PATHLIST_SEARCH, (root + "/nothere").c_str(), 0), 0);
    EXPECT_EQ(path_makefromsymbol(PATHLIST_SEARCH, gensym(pn.c_str()), 1), 0);
    EXPECT_TRUE(inlist(s, folder("other")));
    path_removenamed(0, pn.c_str());
    // Removing an unresolved name is ignored, and the count returns to its start.
    path_removenamed(0, (root + "/nothere").c_str());
    EXPECT_EQ(path_listcount(s), before);

    // Iteration.
    short id = 0;
    // An id of 0 starts at the first entry, and each call moves to the next. An id not in the list
    // (other was removed) gives -1.
    EXPECT_EQ(path_getnext(s, &id), 0);
    EXPECT_EQ(id, folder("app/Orrery"));
    EXPECT_EQ(path_getnext(s, &id), 0);
    EXPECT_EQ(id, folder("app/Orrery/a"));
    id = folder("other");
    EXPECT_EQ(path_getnext(s, &id), -1);
}

TEST_F(SearchPathTest, DefaultPathAndRootRefusal)
{
    boot();
    short app = folder("app");
    // Ids 0 and 5 leave the default unchanged.
    path_setdefault(0, 0);
    path_setdefault(5, 0);
    EXPECT_EQ(path_getdefault(), app);
    path_setdefault(folder("other"), 1);
    EXPECT_EQ(path_getdefault(), folder("other"));
    // A recursive default brings in other, other/one and other/one/two.
    EXPECT_EQ(path_listcount(path_getdefaultlist()), 3);
    path_restoredefault(app);
    EXPECT_EQ(names(path_getdefaultlist()), std::vector<std::string>{"app"});

    // A recursive build from the root of a volume is refused and changes nothing.
    t_sysref r;
    ASSERT_EQ(sysref_frompath(&r, "/"), 0);
    short slash = path_fromfsref(&r);
    long before = path_listcount(path_getsearchlist());
    nox_test_console_clear();
    // A recursive add from the volume root is refused with a console message, and the list is
    // unchanged.
    path_addpath(slash, 1, 0);
    EXPECT_EQ(path_listcount(path_getsearchlist()), before);
    EXPECT_TRUE(nox_test_console_contains("cannot build search path from root directory"));
}

TEST_F(SearchPathTest, PackagesListAndRoots)
{
    // A 15th entry and an entry without its ";" are ignored; line breaks after ";" are skipped.
    std::string text;
    // Fifteen roots, each ended by ";" and "\r\n", then a tail with no ";".
    for (int i = 1; i <= 15; ++i)
        text += root + "/roots/r" + std::to_string(i) + ";\r\n";
    text += root + "/roots/tail";
    for (int i = 1; i <= 15; ++i)
        mkdirs("roots/r" + std::to_string(i) + "/P/help");
    mkdirs("roots/tail/P/help");
    writefile("app/packages.txt", text);
    // The user's Packages folder is missing: the listed roots are still scanned.
    boot();
    // The application's own Local help comes first, then the listed roots r1 to r14. The 15th
    // entry and the tail without ";" are not read.
    t_linklist *l = packages_getsubpathlist("help", 0);
    ASSERT_NE(l, nullptr);
    std::vector<short> got;
    for (long i = 0; i < (long)linklist_getsize(l); ++i)
        got.push_back((short)(t_ptr_int)linklist_getindex(l, i));
    object_free(l);
    std::vector<short> want = {folder("app/packages/Local/help")};
    for (int i = 1; i <= 14; ++i)
        want.push_back(folder("roots/r" + std::to_string(i) + "/P/help"));
    EXPECT_EQ(got, want);

    std::vector<std::string> seen;
    auto collect = [](void *d, const char *e) { static_cast<std::vector<std::string> *>(d)->push_back(e); };
    // Only entries ended by ";" count: "a;\n\nb;c" gives "a" and "b", with the blank line skipped
    // and "c" dropped, and the call returns the count, 2.
    EXPECT_EQ(packages_readlist_internal("a;\n\nb;c", 7, collect, &seen), 2);
    EXPECT_EQ(seen, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(packages_readlist_internal("", 0, collect, &seen), 0);

    // extra: a negative id comes first; a positive one asks for the application's named folder.
    l = packages_getsubpathlist("extras", 1);
    ASSERT_EQ(linklist_getsize(l), 1);
    EXPECT_EQ((short)(t_ptr_int)linklist_getindex(l, 0), folder("app/extras"));
    object_free(l);
    // A negative extra is put first as it is, -7 here; nothing matches "nothing", so -7 is the
    // only item.
    l = packages_getsubpathlist("nothing", -7);
    ASSERT_EQ(linklist_getsize(l), 1);
    EXPECT_EQ((short)(t_ptr_int)linklist_getindex(l, 0), -7);
    object_free(l);
}

TEST_F(SearchPathTest, PackageContentsOrderAndGetSubpaths)
{
    mkdirs("pkgs/Alpha/clippings");
    mkdirs("pkgs/Beta/clippings");
    // Only files ending exactly in ".noxpat" count: note.txt, x.noxpat.bak and up.NOXPAT are left
    // out.
    for (const char *f : {"pkgs/Alpha/clippings/beta.noxpat", "pkgs/Alpha/clippings/Zed.noxpat",
                          "pkgs/Alpha/clippings/alpha.noxpat", "pkgs/Alpha/clippings/note.txt",
                          "pkgs/Alpha/clippings/Bravo.noxpat", "pkgs/Beta/clippings/beta.noxpat",
                          "pkgs/Alpha/clippings/x.noxpat.bak", "pkgs/Alpha/clippings/up.NOXPAT"})
        writefile(f, "{}");
    boot();
    t_linklist *l = nullptr;
    t_dictionary *d = nullptr;
    // The list holds the two package "clippings" folders, and the dictionary is keyed by file name
    // without its extension.
    ASSERT_EQ(packages_getsubpathcontents("clippings", ".noxpat", 0, &l, &d), 0);
    ASSERT_NE(d, nullptr);
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(linklist_getsize(l), 2);
    long n = 0;
    t_symbol **keys = nullptr;
    dictionary_getkeys_ordered(d, &n, &keys);
    std::vector<std::string> order;
    for (long i = 0; i < n; ++i)
        order.push_back(keys[i]->name);
    sysmem_freeptr(keys);
    // First letter, case ignored; "alpha" before the "b" names (in the order found); the later
    // "beta" (package Beta) replaces the record of Alpha's "beta" in its place.
    EXPECT_EQ(order, (std::vector<std::string>{"alpha", "Bravo", "beta", "Zed"}));
    long ac = 0;
    t_atom *av = nullptr;
    // Each record has three atoms, the file name first and the folder id third; Beta's "beta"
    // replaced Alpha's.
    ASSERT_EQ(dictionary_getatoms(d, gensym("beta"), &ac, &av), 0);
    ASSERT_EQ(ac, 3);
    EXPECT_STREQ(atom_getsym(av)->name, "beta.noxpat");
    EXPECT_EQ(atom_getlong(av + 2), folder("pkgs/Beta/clippings"));
    object_free(d);
    object_free(l);
    // Both outputs may be null, and the call still returns 0.
    EXPECT_EQ(packages_getsubpathcontents("clippings", ".noxpat", 0, nullptr, nullptr), 0);

    // The "packages" class answers the absolute folder names.
    t_object *p = (t_object *)object_new(gensym("nobox"), gensym("packages"));
    ASSERT_NE(p, nullptr);
    t_atom args[1], rv;
    atom_setsym(args, gensym("clippings"));
    atom_setlong(&rv, 0);
    // getsubpaths answers through rv with an atom array of absolute folder names, one for each
    // package's "clippings" folder. A number in place of a name is rejected.
    ASSERT_EQ(object_method_typed(p, gensym("getsubpaths"), 1, args, &rv), 0);
    auto *arr = (t_atomarray *)atom_getobj(&rv);
    ASSERT_NE(arr, nullptr);
    long cnt = 0;
    t_atom *items = nullptr;
    atomarray_getatoms(arr, &cnt, &items);
    ASSERT_EQ(cnt, 2);
    char abs[MAX_PATH_CHARS];
    path_topathname(folder("pkgs/Alpha/clippings"), "", abs);
    EXPECT_STREQ(atom_getsym(items)->name, abs);
    object_free(arr);
    atom_setlong(args, 3);
    EXPECT_NE(object_method_typed(p, gensym("getsubpaths"), 1, args, &rv), 0);
    object_free(p);
}

// Receives the message "sendapppath" sends.
t_symbol *g_heard = nullptr;
// The "anything" handler records the selector it got, which is where "sendapppath" puts the
// application path.
void *heard_anything(t_object *x, t_symbol *s, long argc, t_atom *argv)
{
    g_heard = s;
    return nullptr;
}

TEST_F(SearchPathTest, GlobalReceiverHandlers)
{
    boot();
    writefile("app/foo.noxpat", "{}");
    // path_test posts its result and, when the file was found, its name and volume; a missing file
    // gives -1.
    path_test(gensym("foo.noxpat"), 0);
    EXPECT_EQ(nox_test_console_take(),
              (std::vector<std::string>{"post: result is 0", "post: filename is foo.noxpat and vol is 0"}));
    path_test(gensym("missing.noxpat"), 0);
    EXPECT_EQ(nox_test_console_take(), std::vector<std::string>{"post: result is -1"});

    static t_noxclass *c = nullptr;
    // The class is made and registered once for the whole run, since the static pointer outlives
    // each test.
    if (!c) {
        c = class_new("apppath_listener", nullptr, nullptr, sizeof(t_object), nullptr, 0);
        class_addmethod(c, reinterpret_cast<method>(reinterpret_cast<void (*)()>(heard_anything)), "anything",
                        atomtype_gimme, 0);
        class_register(gensym("nobox"), c);
    }
    auto *listener = (t_object *)object_alloc(c);
    t_symbol *bound = gensym("#apppath-test");
    // The symbol's thing is pointed at the listener only for the send and cleared before the
    // listener is freed.
    bound->thing = listener;
    path_sendapppath(bound);
    bound->thing = nullptr;
    char abs[MAX_PATH_CHARS];
    path_topathname(folder("app"), "", abs);
    ASSERT_NE(g_heard, nullptr);
    // The application folder's absolute name arrives as the selector, with a trailing "/".
    EXPECT_EQ(std::string(g_heard->name), std::string(abs) + "/");
    object_free(listener);

    path_printnamed("no-such-folder");
    path_printnamed("extras");
    path_topathname(folder("app/extras"), "", abs);
    // An unknown named folder prints "<no named path>"; a known one prints its absolute name after
    // two spaces.
    EXPECT_EQ(nox_test_console_take(), (std::vector<std::string>{"post:  <no named path>", std::string("post:  ") + abs}));

    // The buffer holds one newline-ended absolute name per entry; the default list gives just the
    // application folder. The caller frees the handle.
    t_handle h = path_tobuffer(path_getdefaultlist());
    ASSERT_NE(h, nullptr);
    path_topathname(folder("app"), "", abs);
    EXPECT_EQ(std::string(*h), std::string(abs) + "\n");
    sysmem_freehandle(h);

    // Only the printed heading is checked; setactionpath and dumppathcache are only called.
    path_printpaths();
    auto lines = nox_test_console_take();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "post: -- current default paths:"), lines.end());
    path_setactionpath(gensym("x"));
    path_dumppathcache();
}

// A context-search double: a loading context answers one folder.
short g_collfolder = 0;
long collective_double(t_eventcontext *c, long *count, short **ids)
{
    // Answers only for a loading context, with one freshly allocated id; the caller frees the
    // array.
    if (c->ec_class != EVENTCONTEXT_CLASS_LOADING) return 0;
    *ids = (short *)sysmem_newptr(sizeof(short));
    (*ids)[0] = g_collfolder;
    *count = 1;
    return 1;
}
// Always answers two ids, -1 and -2, in a freshly allocated array.
long project_double(long *count, short **ids)
{
    *ids = (short *)sysmem_newptr(2 * sizeof(short));
    (*ids)[0] = -1;
    (*ids)[1] = -2;
    *count = 2;
    return 1;
}

TEST_F(SearchPathTest, SearchPathForContext)
{
    long count = 5;
    short *ids = nullptr;
    // With no hooks installed, the result is 0 and count is set to 0.
    EXPECT_EQ(path_getsearchpath_forcontext(&count, &ids), 0);
    EXPECT_EQ(count, 0);
    g_collfolder = folder("other");
    path_setcontextsearchhooks(collective_double, project_double);
    // With hooks and no event context, the project hook answers its 2 ids.
    EXPECT_EQ(path_getsearchpath_forcontext(&count, &ids), 2);
    sysmem_freeptr(ids);
    eventcontext_begin(EVENTCONTEXT_CLASS_LOADING, 0, 0, nullptr);
    eventcontext_begin(EVENTCONTEXT_CLASS_UI, 0, 0, nullptr);
    // With a UI context nested inside a loading one, the answer still comes from the loading
    // context's folder.
    EXPECT_EQ(path_getsearchpath_forcontext(&count, &ids), 1);
    ASSERT_NE(ids, nullptr);
    EXPECT_EQ(ids[0], g_collfolder);
    sysmem_freeptr(ids);
    eventcontext_end();
    eventcontext_end();
    // The contexts are ended in reverse order and the hooks cleared, so later tests see neither.
    path_setcontextsearchhooks(nullptr, nullptr);
}

// Clients of the search list: appends and removals are told, the remote peer only of top entries.
std::vector<std::string> g_told;
// The two cache hooks record each call as "cache+" or "cache-" and the id; the recursion flag and
// the top argument are ignored.
void c_add(short id, short rec, long top)
{
    g_told.push_back("cache+" + std::to_string(id));
}
void c_remove(short id, long top)
{
    g_told.push_back("cache-" + std::to_string(id));
}
// The remote hook records the id and its recursion flag; it has no removal hook.
void r_add(short id, short rec, long top)
{
    g_told.push_back("remote+" + std::to_string(id) + "/" + std::to_string(rec));
}

TEST_F(SearchPathTest, ClientsAreTold)
{
    boot();
    // The third member is left null for both clients.
    t_pathlist_client cache = {c_add, c_remove, nullptr};
    t_pathlist_client remote = {r_add, nullptr, nullptr};
    path_setlistclient(PATHLIST_CLIENT_CACHE, &cache);
    path_setlistclient(PATHLIST_CLIENT_REMOTE, &remote);
    g_told.clear();
    short other = folder("other"), one = folder("other/one"), two = folder("other/one/two");
    path_addpath(other, 1, 0);
    path_removepath(other);
    path_setlistclient(PATHLIST_CLIENT_CACHE, nullptr);
    path_setlistclient(PATHLIST_CLIENT_REMOTE, nullptr);
    auto s = [](short i) { return std::to_string(i); };
    // The cache hears each added entry (other, one, two) and each removal in the same order. The
    // remote client hears only the top entry, with recursion 1, and nothing of the removal because
    // it has no remove hook.
    EXPECT_EQ(g_told, (std::vector<std::string>{"cache+" + s(other), "remote+" + s(other) + "/1", "cache+" + s(one),
                                                 "cache+" + s(two), "cache-" + s(other), "cache-" + s(one),
                                                 "cache-" + s(two)}));
}

TEST_F(SearchPathTest, PrototypeFolderComesFromTheApplicationAndLeavesTheSearchPath)
{
    mkdirs("app/object-prototypes/synth");
    writefile("app/object-prototypes/synth/lead.json", "{\"a\": 1}");
    boot();
    short protos = folder("app/object-prototypes");
    // After boot the application's object-prototypes folder is in the search list.
    EXPECT_TRUE(inlist(path_getsearchlist(), protos));
    prototype_setfolders(nullptr, -1); // folders from the search path again
    // With the folders taken from the search path again, the init finds the single "synth"
    // prototype, and its folder then leaves the search list.
    prototype_init5();
    EXPECT_EQ(prototype_count(gensym("synth")), 1);
    EXPECT_FALSE(inlist(path_getsearchlist(), protos));
    prototype_setfolders(nullptr, 0);
}

} // namespace
