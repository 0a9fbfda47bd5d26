// Object classes by name: loaded classes, external bundles (built from tests/bundles/*.c and laid
// out as bundle folders here), legacy classes by file name and abstractions; the memory of failed
// bundles and the capture of what a failing load writes to standard error.
#include <gtest/gtest.h>

#include <dirent.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/files/classload.h"
#include "core/files/filekind.h"
#include "core/files/loader.h"
#include "core/files/tests/files_fixture.h"
#include "core/files/tests/loader_testclass.h"
#include "core/kernel/class.h"
#include "core/kernel/classlookup.h"
#include "core/kernel/sysmem.h"
#include "core/kernel/typedmess.h"
#include "core/sched/qelem.h"

// What the test bundle's main told the program, with the thing of "#I" at that moment.
struct BundleNote {
    void *bundle;
    std::string classname;
    t_object *loading;
};
static std::vector<BundleNote> g_notes;
static std::string g_register_as; // when set, the name the test bundle defines its class under

// Called by the test bundle's main (exported by this program).
extern "C" const char *nox_test_bundle_note(void *bundle, const char *classname)
{
    g_notes.push_back({bundle, classname, gensym("#I")->thing});
    return g_register_as.empty() ? nullptr : g_register_as.c_str();
}

namespace
{

// The layout of the test bundle's objects.
struct GoodObject {
    t_object ob;
    long argc;
};

std::vector<std::string> capture_files()
{
    std::vector<std::string> found;
    for (std::string folder : {std::string("/tmp")}) {
        char full[MAX_PATH_CHARS];
        short temp = path_tempfolder();
        if (temp && !path_toabsolutesystempath(temp, "", full)) folder = full;
        if (DIR *d = opendir(folder.c_str())) {
            while (dirent *e = readdir(d))
                if (!strncmp(e->d_name, "noxcapture-", 11)) found.push_back(e->d_name);
            closedir(d);
        }
    }
    return found;
}

void run_low_queue()
{
    for (int i = 0; i < 20 && sched_queuelength() > 0; i++) sched_dequeue();
}

class ClassLoadTest : public FilesTest
{
  protected:
    short dir = 0;

    void SetUp() override
    {
        FilesTest::SetUp();
        testpatcher_install();
        mkdirs("lib");
        dir = folder("lib");
        ASSERT_NE(dir, 0);
        path_setdefault(dir, 0);
        external_loadfailclear();
        g_notes.clear();
        g_register_as.clear();
        g_nox_memislow = 0;
        nox_test_console_clear();
    }
    void TearDown() override
    {
        loadbang_setqueuehooks(nullptr);
        loader_sethooks(nullptr);
        external_loadfailclear();
        g_register_as.clear();
        FilesTest::TearDown();
    }
    // Lays out "lib/<name>.kzo" with a copy of the shared object as its executable.
    void bundle(const std::string &name, const char *shared, const std::string &under = "lib")
    {
        std::string code = mkdirs(under + "/" + name + ".kzo/Contents/Linux");
        if (!shared) return;
        std::error_code ec;
        std::filesystem::copy_file(shared, code + "/" + name + ".so", ec);
        ASSERT_FALSE(ec) << ec.message();
    }
};

TEST_F(ClassLoadTest, ExternalIsLoadedOnceAndFoundAfterwards)
{
    bundle("hcl_once", NOX_TEST_BUNDLE_GOOD);
    t_atom av[2];
    atom_setlong(av, 1);
    atom_setsym(av + 1, gensym("two"));
    auto *a = static_cast<GoodObject *>(newload(gensym("hcl_once"), 2, av));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->argc, 2);
    ASSERT_EQ(g_notes.size(), 1u);
    EXPECT_EQ(g_notes[0].classname, "hcl_once");
    EXPECT_EQ(g_notes[0].loading, reinterpret_cast<t_object *>(gensym("hcl_once"))); // "#I" names the class
    EXPECT_NE(g_notes[0].bundle, nullptr);
    EXPECT_EQ(gensym("#I")->thing, nullptr); // and is unbound after
    t_noxclass *c = class_getifloaded(gensym("box"), gensym("hcl_once"));
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(class_getpath(c), dir);
    EXPECT_EQ(external_vol(gensym("hcl_once")), dir);

    // The second box finds the loaded class: main does not run again.
    auto *b = static_cast<GoodObject *>(newload(gensym("hcl_once"), 0, nullptr));
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->argc, 0);
    EXPECT_EQ(g_notes.size(), 1u);
    EXPECT_TRUE(nox_test_console_take().empty());
    object_free(a);
    object_free(b);

    // Class lookup by name loads an external that is not loaded yet.
    bundle("hcl_byname", NOX_TEST_BUNDLE_GOOD);
    EXPECT_NE(class_findbyname(gensym("box"), gensym("hcl_byname")), nullptr);
    ASSERT_EQ(g_notes.size(), 2u);
    EXPECT_EQ(g_notes[1].classname, "hcl_byname");
}

TEST_F(ClassLoadTest, ExtloadFallsBackToTheFileNameWithoutItsSuffix)
{
    // The bundle's main defines its class under the file's name, not the name asked for.
    bundle("hcl_filename", NOX_TEST_BUNDLE_GOOD);
    g_register_as = "hcl_filename";
    void *x = extload("hcl_filename.kzo", dir, gensym("hcl_asked"), 0, nullptr);
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(object_classname(x), gensym("hcl_filename"));
    object_free(x);

    // Nothing to make under either name: null, the bundle stays loaded.
    bundle("hcl_neither", NOX_TEST_BUNDLE_GOOD);
    g_register_as = "hcl_something_else";
    EXPECT_EQ(extload("hcl_neither.kzo", dir, gensym("hcl_asked2"), 0, nullptr), nullptr);
    EXPECT_EQ(g_notes.size(), 2u);
}

TEST_F(ClassLoadTest, FailingBundlesAreReportedOnceUntilTheLowQueueRuns)
{
    struct Case {
        const char *what;
        const char *shared; // null: a bundle folder without an executable
        std::vector<std::string> first; // the lines of the first box; "*" matches captured lines
    } cases[] = {
        {"executable that cannot load", NOX_TEST_BUNDLE_UNRESOLVED,
         {"error: hello: unable to load object bundle executable", "*", "error: hello: No such object"}},
        {"no main", NOX_TEST_BUNDLE_NOMAIN,
         {"error: hello: unable to load extern, object has no 'main' function", "error: hello: No such object"}},
        {"no executable", nullptr,
         {"error: hello: unable to create object bundle", "error: hello: No such object"}},
    };
    struct stat before;
    ASSERT_EQ(fstat(STDERR_FILENO, &before), 0);
    int n = 0;
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        // Each case in a folder of its own, so each is a different bundle.
        std::string sub = "case" + std::to_string(n++);
        mkdirs(sub);
        bundle("hello", k.shared, sub);
        short folder_id = folder(sub);
        path_setdefault(folder_id, 0);
        nox_test_console_clear();
        for (int round = 0; round < 2; round++) {
            EXPECT_EQ(newload(gensym("hello"), 0, nullptr), nullptr);
            std::vector<std::string> lines = nox_test_console_take();
            ASSERT_GE(lines.size(), k.first.size() - (k.first[1] == "*" ? 1 : 0));
            EXPECT_EQ(lines.front(), k.first.front());
            EXPECT_EQ(lines.back(), k.first.back());
            if (k.first[1] == "*") {
                // The loader's reason comes as a captured line.
                ASSERT_GE(lines.size(), 3u);
                bool reason = false;
                for (size_t i = 1; i + 1 < lines.size(); i++) {
                    EXPECT_EQ(lines[i].rfind("error:  ", 0), 0u) << lines[i];
                    reason |= lines[i].find("nox_test_function_nobody_defines") != std::string::npos;
                }
                EXPECT_TRUE(reason);
            } else {
                EXPECT_EQ(lines, k.first);
            }
            // A second box of the class gets only "No such object".
            EXPECT_EQ(newload(gensym("hello"), 0, nullptr), nullptr);
            EXPECT_EQ(nox_test_console_take(), std::vector<std::string>{"error: hello: No such object"});
            // Once the low-priority queue has run, the bundle is tried (and reported) again.
            run_low_queue();
        }
        struct stat after;
        ASSERT_EQ(fstat(STDERR_FILENO, &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_dev, before.st_dev);
        EXPECT_TRUE(capture_files().empty());
    }
    // A memory image is refused, whatever the file.
    EXPECT_EQ(external_bundleload(&n, "hello.kzo", gensym("hello"), dir), -1);
    EXPECT_EQ(nox_test_console_take(), std::vector<std::string>{"error: can't load extern hello.kzo from memory"});
}

TEST_F(ClassLoadTest, CaptureShowsEachNonEmptyLineAndGivesStandardErrorBack)
{
    struct stat before, after;
    ASSERT_EQ(fstat(STDERR_FILENO, &before), 0);
    install_openredirect();
    install_openredirect(); // already redirected: nothing more
    fprintf(stderr, "first\n\nsecond line\n%s", std::string(300, 'x').c_str());
    install_closeredirect();
    ASSERT_EQ(fstat(STDERR_FILENO, &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    // The capture file may lose its name meanwhile: it is read through its descriptor.
    for (const std::string &f : capture_files()) {
        char full[MAX_PATH_CHARS];
        if (!path_toabsolutesystempath(path_tempfolder(), "", full)) unlink((std::string(full) + "/" + f).c_str());
    }
    install_postredirect();
    EXPECT_EQ(nox_test_console_take(), (std::vector<std::string>{"error:  first", "error:  second line",
                                                                 "error:  " + std::string(255, 'x')}));
    EXPECT_TRUE(capture_files().empty());
    install_postredirect(); // nothing captured: nothing posted
    EXPECT_TRUE(nox_test_console_take().empty());
}

// The legacy maker's "vpreset" constructor, replaced for one test.
void *g_made_by_maker = nullptr;
void *maker_vpreset(t_atom_long n)
{
    g_made_by_maker = object_new_typed(gensym("nobox"), gensym("jpatcher"), 0, nullptr);
    return g_made_by_maker;
}

TEST_F(ClassLoadTest, NameTableAliasOfALegacyClassIsMadeByTheMaker)
{
    t_messlist *entry = typedmess_lookup(g_nox_qnewobj, gensym("vpreset"), 1);
    ASSERT_NE(entry, nullptr);
    method previous = entry->m_fun;
    ASSERT_EQ(c_qnew_bind("vpreset", reinterpret_cast<method>(reinterpret_cast<void (*)()>(maker_vpreset))), 0);
    nametab_add(gensym("hcl_legacyalias"), gensym("vpreset"), nullptr);
    // A patcher file of the legacy name on the search path is never made.
    write("lib/vpreset.noxpat", "{\"patcher\":{\"boxes\":[]}}");
    g_made_by_maker = nullptr;
    void *x = newload(gensym("hcl_legacyalias"), 0, nullptr);
    c_qnew_bind("vpreset", previous);
    EXPECT_NE(x, nullptr);
    EXPECT_EQ(x, g_made_by_maker);
    EXPECT_EQ(testpatcher_made().size(), 1u); // the maker's object only
    EXPECT_TRUE(testpatcher_log().empty());
    object_free(x);
}

// Receives the "#N" lines of message text and makes a test patcher for "vpatcher".
void *hashn_vpatcher(t_object *, t_symbol *, long, t_atom *)
{
    return object_new_typed(gensym("nobox"), gensym("jpatcher"), 0, nullptr);
}

TEST_F(ClassLoadTest, AbstractionsAndTextFiles)
{
    static t_noxclass *hashn_class = nullptr;
    if (!hashn_class) {
        hashn_class = class_new("hcl_hashn", nullptr, nullptr, sizeof(t_object), nullptr, 0);
        class_addmethod(hashn_class, reinterpret_cast<method>(reinterpret_cast<void (*)()>(hashn_vpatcher)),
                        "vpatcher", atomtype_gimme, 0);
        class_register(gensym("nobox"), hashn_class);
    }
    t_object *hashn = static_cast<t_object *>(object_alloc(hashn_class));
    t_object *previous = gensym("#N")->thing;
    gensym("#N")->thing = hashn;

    write("lib/hcl_abs.noxpat", "{\"patcher\":{\"boxes\":[]}}");
    // The same patcher text as a plain text file and as a reference file.
    write("lib/hcl_text.txt", "#N vpatcher 10 10 200 200;\n");
    // A reference kind of its own (as a file kind only: the suffix registry keeps what it is given).
    filekind_add(gensym("reffile"), gensym(".hclref"), gensym("TEXT"), nullptr);
    write("lib/hcl_doc.hclref", "#N vpatcher 10 10 200 200;\n");
    struct Case {
        const char *classname;
        long setclass;
        bool made;
        std::vector<std::string> log; // the messages the patcher got, loadbang queue calls left out
    } cases[] = {
        {"hcl_abs", 1, true, {"filename hcl_abs.noxpat %d 0", "setclass"}},
        {"hcl_abs", 0, true, {"filename hcl_abs.noxpat %d 0"}},
        {"hcl_doc.hclref", 1, false, {}}, // a reference file is no abstraction
        {"hcl_abs.noxpat", 1, true, {"filename hcl_abs.noxpat %d 0", "setclass"}},
        {"hcl_text", 1, true, {"filename hcl_text.txt %d 0", "setclass"}},
        {"hcl_nothing", 1, false, {}},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(std::string(k.classname) + " " + std::to_string(k.setclass));
        testpatcher_log().clear();
        testpatcher_made().clear();
        t_atom av[2];
        atom_setlong(av, 5);
        atom_setsym(av + 1, gensym("six"));
        void *x = newload_internal(gensym(k.classname), 2, av, k.setclass);
        EXPECT_EQ(x != nullptr, k.made);
        std::vector<std::string> log;
        for (const std::string &s : testpatcher_log())
            if (s.rfind("queue", 0) != 0 && s.rfind("loadbang", 0) != 0) log.push_back(s);
        std::vector<std::string> expected;
        for (std::string e : k.log) {
            size_t at = e.find("%d");
            if (at != std::string::npos) e.replace(at, 2, std::to_string(dir));
            expected.push_back(e);
        }
        EXPECT_EQ(log, expected);
        std::vector<std::string> lines = nox_test_console_take();
        if (k.made) {
            ASSERT_EQ(testpatcher_made().size(), 1u);
            // A patcher file gets the box's arguments after a fresh $0.
            const std::string &args = testpatcher_made()[0].arguments;
            if (std::string(k.classname).rfind("hcl_abs", 0) == 0) {
                EXPECT_EQ(args.substr(args.find(' ')), " 5 six 0 0 0 0 0 0 0");
            }
            EXPECT_TRUE(lines.empty());
            object_free(x);
        } else {
            EXPECT_TRUE(testpatcher_made().empty());
            EXPECT_EQ(lines, std::vector<std::string>{"error: " + std::string(k.classname) + ": No such object"});
        }
    }
    gensym("#N")->thing = previous;
    object_free(hashn);
}

TEST_F(ClassLoadTest, PresetFolderIsUsedOnceAndClearedByEveryNewload)
{
    // A bundle outside the search path, named by its file with the preset folder and type.
    bundle("hcl_preset", NOX_TEST_BUNDLE_GOOD, "elsewhere");
    short elsewhere = folder("elsewhere");
    loader_setpath(NOX_FOURCC('i', 'N', 'o', 'X'), elsewhere);
    void *x = newload(gensym("hcl_preset.kzo"), 0, nullptr);
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(object_classname(x), gensym("hcl_preset"));
    uint32_t type = 1;
    short path = 1;
    loader_getpath(&type, &path);
    EXPECT_EQ(type, 0u);
    EXPECT_EQ(path, 0);
    object_free(x);

    // A preset that a loaded class never reaches is cleared too.
    loader_setpath(NOX_FOURCC('i', 'N', 'o', 'X'), elsewhere);
    x = newload(gensym("hcl_preset"), 0, nullptr);
    ASSERT_NE(x, nullptr);
    loader_getpath(&type, &path);
    EXPECT_EQ(path, 0);
    object_free(x);
}

TEST_F(ClassLoadTest, MemoryLowMakesNothingAndSaysNothing)
{
    bundle("hcl_lowmem", NOX_TEST_BUNDLE_GOOD);
    write("lib/hcl_lowabs.noxpat", "{\"patcher\":{\"boxes\":[]}}");
    g_nox_memislow = 1;
    for (const char *name : {"hcl_lowmem", "hcl_lowabs"}) {
        EXPECT_EQ(newload(gensym(name), 0, nullptr), nullptr) << name;
        long found = 0;
        EXPECT_EQ(auxtable_search(&found, gensym(name), 0, nullptr), nullptr);
        EXPECT_EQ(found, 1);
    }
    EXPECT_EQ(extload("hcl_lowmem.kzo", dir, gensym("hcl_lowmem"), 0, nullptr), nullptr);
    g_nox_memislow = 0;
    EXPECT_TRUE(g_notes.empty());
    EXPECT_TRUE(testpatcher_made().empty());
    EXPECT_TRUE(nox_test_console_take().empty());
}

std::vector<std::string> g_recent;
void record_recent(const char *name, short, uint32_t, long) { g_recent.push_back(name); }

TEST_F(ClassLoadTest, DroppedBundleLoadsItsClassWithoutARecentFile)
{
    bundle("hcl_dropped", NOX_TEST_BUNDLE_GOOD);
    t_loader_hooks h = {};
    h.recent_add = record_recent;
    loader_sethooks(&h);
    g_recent.clear();
    EXPECT_EQ(dropload("hcl_dropped.kzo", dir), 1);
    ASSERT_EQ(g_notes.size(), 1u);
    EXPECT_EQ(g_notes[0].classname, "hcl_dropped");
    EXPECT_NE(class_getifloaded(gensym("box"), gensym("hcl_dropped")), nullptr);
    EXPECT_TRUE(g_recent.empty());
    EXPECT_TRUE(testpatcher_made().empty());
}

TEST_F(ClassLoadTest, OldEntryPointsAndPlainFiles)
{
    EXPECT_EQ(force_install(), 0);
    EXPECT_EQ(nox_test_console_take(), std::vector<std::string>{"bug: force_install: no longer supported"});
    // A plain file of an external type has no resource fork here: the file layer's error.
    write("lib/hcl_plain.kzo", "not a bundle");
    EXPECT_EQ(external_load("hcl_plain.kzo", dir, gensym("hcl_plain")), -43);
    EXPECT_EQ(external_fragload("hcl_plain.kzo", dir), 0);
    std::vector<std::string> lines = nox_test_console_take();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("error: /", 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find("hcl_plain.kzo: loading old CFM externals disabled"), std::string::npos);
    g_nox_disablecfmobjects = 0;
    external_fragload("hcl_plain.kzo", dir);
    g_nox_disablecfmobjects = 1;
    EXPECT_TRUE(nox_test_console_take().empty());
    EXPECT_EQ(IsExternal(gensym("hcl_never_loaded")), 0);
}

} // namespace

namespace
{

void *setsp_new(t_symbol *, long, t_atom *);
t_noxclass *setsp_class()
{
    static t_noxclass *c = nullptr;
    if (!c) {
        c = class_new("hcl_setsp", reinterpret_cast<method>(reinterpret_cast<void (*)()>(setsp_new)), nullptr,
                      sizeof(t_object), nullptr, atomtype_gimme, 0);
        class_register(gensym("box"), c);
    }
    return c;
}
// A class that makes itself the patcher being built, as a legacy patcher does.
void *setsp_new(t_symbol *, long, t_atom *)
{
    auto *x = static_cast<t_object *>(object_alloc(setsp_class()));
    gensym("#P")->thing = x;
    return x;
}

TEST_F(ClassLoadTest, PatcherBeingBuiltSurvivesAFileSearchOnly)
{
    setsp_class();
    write("lib/hcl_setp_abs.noxpat", "{\"patcher\":{\"boxes\":[]}}");
    // The patcher being built: an object, since what is made meanwhile may look at it.
    auto *before = static_cast<t_object *>(object_new_typed(gensym("nobox"), gensym("jpatcher"), 0, nullptr));
    ASSERT_NE(before, nullptr);
    testpatcher_made().clear();
    t_symbol *p = gensym("#P");
    t_object *saved = p->thing;

    // A loaded class may set it: it stays set.
    p->thing = before;
    void *x = newload(gensym("hcl_setsp"), 0, nullptr);
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(p->thing, x);
    object_free(x);

    // An abstraction's load sets it meanwhile: it is put back.
    p->thing = before;
    testpatcher_onmade() = [] { gensym("#P")->thing = nullptr; };
    x = newload(gensym("hcl_setp_abs"), 0, nullptr);
    testpatcher_onmade() = nullptr;
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(p->thing, before);
    object_free(x);

    // So does a search that finds nothing.
    p->thing = before;
    EXPECT_EQ(newload(gensym("hcl_setp_nothing"), 0, nullptr), nullptr);
    EXPECT_EQ(p->thing, before);
    p->thing = saved;
    object_free(before);
}

} // namespace
