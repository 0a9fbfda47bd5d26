// Reference-page generation runs over real patchers and built-in objects: list runs with and
// without merging, classes that need an argument, names without a class, the built-in run, folder
// runs of unknown kinds and cancelled dialogs, and the release of the scratch patcher.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "core/files/filedialog.h"
#include "core/files/path.h"
#include "core/kernel/atom.h"
#include "core/kernel/class.h"
#include "core/kernel/classlookup.h"
#include "core/kernel/kernel_internal.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/refpages/refpage_runs.h"
#include "core/sched/defer.h"
#include "core/sched/qelem.h"
#include "tests/support/model/builtins_test_boot.h"
#include "tests/support/model/patcher_test_boot.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/test_kernel.h"

namespace refpage_runs_test
{

// The folders the dialog answers, in order; an empty list cancels.
std::vector<short> g_folders;
int g_asked = 0;

// Answers each folder dialog with the next folder in g_folders, removing it, and returns 0; with
// the list empty it returns 1, which ends the run as a cancel. Every call is counted in g_asked.
short choose(short *path, short)
{
    ++g_asked;
    if (g_folders.empty()) return 1;
    *path = g_folders.front();
    g_folders.erase(g_folders.begin());
    return 0;
}

// Box classes of the tests: one that is undocumented, one that needs an argument.
struct Plain {
    // The object header is the whole instance, and both test classes use this size.
    t_object ob;
};
t_noxclass *g_plain = nullptr;

// A method that does nothing, attached to both test classes.
void *plain_nothing(t_object *)
{
    return nullptr;
}

void *needsarg_new(t_symbol *, long argc, t_atom *)
{
    // Creation fails without arguments, so a run that first builds the class with none gets null
    // and must try again with an argument.
    return argc > 0 ? object_alloc(class_findbyname(gensym("box"), gensym("rpneedsarg"))) : nullptr;
}

void *undoc_new(t_symbol *, long, t_atom *)
{
    return object_alloc(class_findbyname(gensym("box"), gensym("rpundoc")));
}

void test_classes()
{
    // The classes are registered once per process in the "box" namespace, since SetUp runs before
    // every test.
    static bool made = false;
    if (made) return;
    made = true;
    t_noxclass *n = class_new("rpneedsarg", reinterpret_cast<method>(needsarg_new), nullptr, sizeof(Plain), nullptr,
                              atomtype_gimme, 0);
    class_addmethod(n, reinterpret_cast<method>(plain_nothing), "bang", 0);
    class_register(gensym("box"), n);
    t_noxclass *u = class_new("rpundoc", reinterpret_cast<method>(undoc_new), nullptr, sizeof(Plain), nullptr,
                              atomtype_gimme, 0);
    // This class has only a private method, and the run writes no page for it.
    class_addmethod(u, reinterpret_cast<method>(plain_nothing), "undocumented", atomtype_private, 0);
    class_register(gensym("box"), u);
}

class RefpageRunsTest : public ScratchFolderTest
{
  protected:
    short edits = 0, output = 0;

    void SetUp() override
    {
        nox_test_boot_patcher();
        builtins_test_boot();
        test_classes();
        ASSERT_TRUE(make_root("/tmp/nox-refruns-XXXXXX"));
        mkdir((root + "/edits").c_str(), 0755);
        mkdir((root + "/out").c_str(), 0755);
        char none[MAX_FILENAME_CHARS] = "";
        // The two scratch subfolders become path ids: edits holds hand-written pages to merge, out
        // receives the pages; the tests hand these ids to the dialog through g_folders.
        ASSERT_EQ(path_frompathname((root + "/edits").c_str(), &edits, none), 0);
        ASSERT_EQ(path_frompathname((root + "/out").c_str(), &output, none), 0);
        // Only the folder chooser is hooked; the other dialog hooks stay zeroed.
        t_filedialog_hooks hooks = {};
        hooks.choosefolder = choose;
        filedialog_sethooks(&hooks);
        g_folders.clear();
        g_asked = 0;
        nox_test_console_clear();
    }
    void TearDown() override
    {
        filedialog_sethooks(nullptr);
        sched_dequeue(); // the deferred release of the scratch patcher
        ScratchFolderTest::TearDown();
    }
    // Runs a list of class names, with an optional final integer; the tests show that 1 there
    // turns merging on.
    void run(std::vector<t_atom> atoms) { object_refpage_fromlist(nullptr, (long)atoms.size(), atoms.data()); }
    static t_atom sym(const char *s)
    {
        t_atom a;
        atom_setsym(&a, gensym(s));
        return a;
    }
};

TEST_F(RefpageRunsTest, AListRunWritesSkeletonsOrMergedPages)
{
    g_folders = {output};
    run({sym("pack"), sym("trigger")});
    EXPECT_EQ(g_asked, 1) << "without a final integer only the output folder is asked for";
    EXPECT_TRUE(exists("out/pack_ref.xml"));
    EXPECT_TRUE(exists("out/trigger_ref.xml"));
    std::string skeleton = read("out/pack_ref.xml");
    // The skeleton must start with the XML declaration, a blank line and a stylesheet instruction.
    EXPECT_EQ(skeleton.rfind("<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\"?>\n\n<?xml-stylesheet", 0), 0u)
        << skeleton.substr(0, 200);
    EXPECT_NE(skeleton.find("Data marked TEXT_HERE"), std::string::npos);
    EXPECT_NE(skeleton.find("<inletlist>"), std::string::npos) << skeleton;
    // The page of pack as it stands, kept with the reference-page tests' golden pages.
    std::string here = __FILE__;
    // The golden file is found from this source file's path, cut at "/internals/"; with
    // NOX_REFPAGE_GOLDEN_UPDATE set it is first rewritten from the current skeleton, so the
    // comparison then always passes.
    const std::string golden = here.substr(0, here.rfind("/internals/")) + "/core/refpages/tests/data/golden/pack_ref.xml";
    if (getenv("NOX_REFPAGE_GOLDEN_UPDATE")) std::ofstream(golden, std::ios::binary) << skeleton;
    std::ifstream in(golden, std::ios::binary);
    EXPECT_EQ(skeleton, std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));

    // A hand-edited page in edits supplies a digest that the merged page must carry.
    write("edits/pack_ref.xml",
          "<?xml version=\"1.0\"?>\n<q51object name=\"pack\"><digest>Combine values into a list</digest></q51object>\n");
    g_folders = {edits, output};
    g_asked = 0;
    // With the final 1 the dialog is asked first for the edits folder, then for the output folder,
    // and pages are written as name.noxref.xml.
    run({sym("pack"), sym("trigger"), []{ t_atom a; atom_setlong(&a, 1); return a; }()});
    EXPECT_EQ(g_asked, 2);
    ASSERT_TRUE(exists("out/pack.noxref.xml"));
    EXPECT_TRUE(exists("out/trigger.noxref.xml"));
    std::string merged = read("out/pack.noxref.xml");
    EXPECT_NE(merged.find("Combine values into a list"), std::string::npos);
    EXPECT_NE(merged.find("automatically generated"), std::string::npos);
}

TEST_F(RefpageRunsTest, NamesWithoutAClassAreReportedAndSkipped)
{
    g_folders = {output};
    run({sym("nosuchthing_xyz")});
    // A name with no class is reported and no file is written; dsp has a class but cannot be
    // instantiated, which is reported in its own words.
    EXPECT_TRUE(nox_test_console_contains("no object nosuchthing_xyz, returning"));
    EXPECT_FALSE(exists("out/nosuchthing_xyz_ref.xml"));
    g_folders = {output};
    run({sym("dsp")});
    EXPECT_TRUE(nox_test_console_contains("refgen: could not instantiate dsp"));
}

TEST_F(RefpageRunsTest, ArgumentsAreTriedAndUndocumentedClassesSkipped)
{
    g_folders = {output};
    run({sym("rpneedsarg"), sym("rpundoc")});
    EXPECT_TRUE(exists("out/rpneedsarg_ref.xml")) << "made again with an argument";
    EXPECT_FALSE(exists("out/rpundoc_ref.xml")) << "an undocumented class gets no page";
}

TEST_F(RefpageRunsTest, AFolderRunNamesTheClassesOfEachExternalThenTheFile)
{
    mkdir((root + "/ext").c_str(), 0755);
    // The file in ext is the external; nametab_add maps rpx and rpy to it, so the run names those
    // two classes and then the file's own name.
    write("ext/twoclasses.kzo", "x");
    nametab_add(gensym("rpx"), gensym("twoclasses"), gensym("rpx"));
    nametab_add(gensym("rpy"), gensym("twoclasses"), gensym("rpy"));
    short source = 0;
    char none[MAX_FILENAME_CHARS] = "";
    ASSERT_EQ(path_frompathname((root + "/ext").c_str(), &source, none), 0);
    // Kind 4: its folder is not here, so it is asked for; with merge the two group pages follow.
    write("edits/qvr.group-mop_ref.xml", "<q51object name=\"qvr.group-mop\"/>\n");
    write("edits/qvr.group-gl_ref.xml", "<q51object name=\"qvr.group-gl\"/>\n");
    g_folders = {source, edits, output};
    object_refpage_fromfolder(nullptr, 4, 1, nullptr, nullptr);
    std::vector<std::string> lines = nox_test_console_take();
    std::vector<std::string> missing;
    for (const std::string &l : lines)
        if (l.find("no object ") != std::string::npos) missing.push_back(l.substr(l.find("no object ")));
    // None of the three names has a class, so each is reported: first the two classes, then the
    // file name.
    EXPECT_EQ(missing, (std::vector<std::string>{"no object rpx, returning", "no object rpy, returning",
                                                 "no object twoclasses, returning"}));
    EXPECT_TRUE(exists("out/qvr.group-mop.noxref.xml"));
    EXPECT_TRUE(exists("out/qvr.group-gl.noxref.xml"));
}

TEST_F(RefpageRunsTest, FolderRunsOfUnknownKindsAndCancelledDialogs)
{
    // An unknown kind is reported before any dialog is shown.
    object_refpage_fromfolder(nullptr, 6, 0, nullptr, nullptr);
    EXPECT_TRUE(nox_test_console_contains("refgen: no folder run of kind 6"));
    EXPECT_EQ(g_asked, 0);
    // A cancelled source dialog ends the run before anything is asked for.
    object_refpage_fromfolder(nullptr, 0, 0, nullptr, nullptr);
    EXPECT_EQ(g_asked, 1);
    EXPECT_TRUE(read("out").empty());
}

TEST_F(RefpageRunsTest, TheScratchPatcherGoesFromTheQueueAfterTheRun)
{
    // A patcher made as a run's is freed by the deferred call, not before.
    auto *p = static_cast<t_object *>(object_new_typed(gensym("nobox"), gensym("jpatcher"), 0, nullptr));
    ASSERT_NE(p, nullptr);
    t_atom a;
    atom_setobj(&a, p);
    // The kill is deferred at low priority with the patcher as its one object atom, so the patcher
    // stays live until the queue is drained.
    defer_low(p, nox_kernel_internal::as_method(object_refpage_kill_jpatcher), nullptr, 1, &a);
    EXPECT_TRUE(nox_kernel_internal::is_live(p));
    sched_dequeue();
    EXPECT_FALSE(nox_kernel_internal::is_live(p));
}

TEST_F(RefpageRunsTest, TheBuiltInRunWritesThePagesItCanMake)
{
    t_symbol *out = gensym((root + "/out").c_str());
    // With the output folder passed as a symbol, the built-in run asks for no folder.
    object_refpage_fromfolder(nullptr, 1, 0, nullptr, &out);
    EXPECT_EQ(g_asked, 0) << "the output folder was given";
    for (const char *page : {"pack_ref.xml", "trigger_ref.xml", "jbox_ref.xml", "print_ref.xml"})
        EXPECT_TRUE(exists(std::string("out/") + page)) << page;
    std::string box = read("out/jbox_ref.xml");
    EXPECT_NE(box.find("<q51object name=\"jbox\""), std::string::npos);
    // The jbox page names its object but has no inlet list.
    EXPECT_EQ(box.find("<inletlist"), std::string::npos);
}

} // namespace refpage_runs_test
