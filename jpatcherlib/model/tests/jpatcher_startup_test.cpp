// The patcher library's start-up: the 60 steps in order, binding by name, the log line of each
// step that has a function (and none for a step without one), the once-only run, the model's own
// bindings and the ".json" file format sent to `nox`.
#include <gtest/gtest.h>

#include <array>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/kernel/atom.h"
#include "core/kernel/class.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/shell/console.h"
#include "core/shell/startup_internal.h"
#include "jpatcherlib/model/jpatcher.h"
#include "jpatcherlib/model/jpatcher_startup.h"
#include "tests/support/model/patcher_test_boot.h"

namespace {

const char *const kSteps[] = {
    "jpatcher_syms_init", "jgraphics_init", "mgraphics_initclass", "jpatcher_initclass", "patcherview_initclass",
    "jwind_initclass", "jpatchline_initclass", "jpatchercontroller_initclass", "jundo_initclass",
    "jsoundfile_initclass", "localize_init", "jnewobj_initclass", "textfield_initclass", "jinlet_initclass",
    "joutlet_initclass", "clipboard_initclass", "jnoxwindow_initclass", "jweb_initclass", "jglbox_initclass",
    "qd_initclass", "jbpatcher_initclass", "jpatcherholder_initclass", "jpopupholder_initclass",
    "jgraphics_tester_initclass", "jdatatest_initclass", "indexmap_initclass", "jdataview_initclass",
    "jdatatree_initclass", "jinspector_initclass", "jdrag_initclass", "wiretap_initclass", "jbogus_initclass",
    "jclue_initclass", "docwindow_initclass", "refbarwindow_initclass", "jed_initclass",
    "drawercontroller_initclass", "jpreset_initclass", "boxlayer_initclass", "stagewind_initclass",
    "dependencylist_initclass", "dependency_initclass", "objectpalette_definepreferences", "objdata_init",
    "explorer_initclass", "details_initclass", "obc_initclass", "iconpalette_initclass", "querykind_initclass",
    "querylist_initclass", "refbar_initclass", "rolodex_initclass", "projectview_initclass",
    "jpluginwrapper_initclass", "jaudiowrapper_initclass", "colorpanel_initclass", "markup_initclass",
    "dictionaryview_initclass", "helpover_initclass", "jpatcher_registerfileformats"};
// kCount is derived from the array itself, and the first test checks it against 60, so adding or
// dropping a name here without the library's table changing (or the reverse) fails that test.
constexpr long kCount = sizeof(kSteps) / sizeof(kSteps[0]);

// Every record<I> appends to this list, and SetUp clears it, so a test sees only the calls made
// during its own run.
std::vector<long> g_called;

// There is one instantiation per index and it takes no arguments, so each step gets a function
// with its own address that reports which table position was run.
template <long I> void record() { g_called.push_back(I); }

// The pack expansion builds the array record<0>, record<1>, … record<N-1>; with kCount 60 it holds
// 60 pointers, and calling kRecorders[5] appends 5 to g_called.
template <long... I> constexpr std::array<t_jpatcher_stepfn, sizeof...(I)> recorders(std::integer_sequence<long, I...>)
{
    return {record<I>...};
}
const auto kRecorders = recorders(std::make_integer_sequence<long, kCount>{});

// Only lines that begin with "startup call: " count, and the 14-character prefix is cut off, so
// "startup call: jgraphics_init" yields "jgraphics_init" and any other stderr output is ignored.
// rfind with position 0 works as a prefix test.
std::vector<std::string> startup_lines(const std::string &log)
{
    std::vector<std::string> v;
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);)
        if (line.rfind("startup call: ", 0) == 0)
            v.push_back(line.substr(14));
    return v;
}

class LibraryStartupTest : public ::testing::Test {
protected:
    // This holds each step's binding as the boot left it. TearDown rebinds all of them so later
    // tests run the model's real functions, and ModelBindsItsSteps… reads them.
    std::map<std::string, t_jpatcher_stepfn> saved;
    // The order matters. The boot has to come first so the bindings exist when they are
    // snapshotted, and g_called is cleared last so nothing the boot did counts.
    void SetUp() override
    {
        nox_test_boot_patcher();
        for (long i = 0; i < kCount; i++)
            saved[kSteps[i]] = jpatcher_api_binding(kSteps[i]);
        g_called.clear();
    }
    // All 60 names are rebound, including those a test pointed at recorders or nullptr.
    void TearDown() override
    {
        for (auto &[name, fn] : saved)
            jpatcher_api_bind(name.c_str(), fn);
    }
};

// An index past either end answers nullptr. Binding an unknown name or a null name is refused with
// NOX_ERR_GENERIC rather than ignored.
TEST_F(LibraryStartupTest, TableHoldsTheSixtyStepsInOrder)
{
    for (long i = 0; i < kCount; i++)
        EXPECT_STREQ(jpatcher_api_stepname(i), kSteps[i]) << i;
    EXPECT_EQ(kCount, 60);
    EXPECT_EQ(jpatcher_api_stepname(kCount), nullptr);
    EXPECT_EQ(jpatcher_api_stepname(-1), nullptr);
    EXPECT_EQ(jpatcher_api_bind("jpatcher_nosuchstep", kRecorders[0]), NOX_ERR_GENERIC);
    EXPECT_EQ(jpatcher_api_bind(nullptr, kRecorders[0]), NOX_ERR_GENERIC);
}

TEST_F(LibraryStartupTest, EachBoundStepIsLoggedThenCalledInTableOrder)
{
    // ASSERT makes the test stop at the first name the library does not accept, since the
    // comparisons below would then be meaningless.
    for (long i = 0; i < kCount; i++)
        ASSERT_EQ(jpatcher_api_bind(kSteps[i], kRecorders[i]), NOX_ERR_NONE);
    // Capture has to start before the run so the log lines are collected; GetCapturedStderr ends
    // the capture.
    testing::internal::CaptureStderr();
    jpatcher_api_runsteps();
    std::vector<std::string> lines = startup_lines(testing::internal::GetCapturedStderr());
    std::vector<std::string> want(kSteps, kSteps + kCount);
    EXPECT_EQ(lines, want);
    std::vector<long> order;
    for (long i = 0; i < kCount; i++)
        order.push_back(i);
    // g_called equal to 0..59 means every recorder ran exactly once and in table order.
    EXPECT_EQ(g_called, order);
}

TEST_F(LibraryStartupTest, StepsWithoutAFunctionAreSkippedSilently)
{
    for (long i = 0; i < kCount; i++)
        jpatcher_api_bind(kSteps[i], i % 2 ? kRecorders[i] : nullptr);
    testing::internal::CaptureStderr();
    jpatcher_api_runsteps();
    std::vector<std::string> lines = startup_lines(testing::internal::GetCapturedStderr());
    std::vector<std::string> want;
    std::vector<long> order;
    for (long i = 1; i < kCount; i += 2) {
        want.push_back(kSteps[i]);
        order.push_back(i);
    }
    EXPECT_EQ(lines, want);
    EXPECT_EQ(g_called, order);
}

TEST_F(LibraryStartupTest, SecondCallLogsAndRegistersNothing)
{
    // The kernel start-up of the test boot ran it already.
    for (long i = 0; i < kCount; i++)
        jpatcher_api_bind(kSteps[i], kRecorders[i]);
    testing::internal::CaptureStderr();
    // Every step is bound to a recorder at this point, yet a second init must neither log nor call
    // any of them.
    jpatcher_api_init();
    // An empty string means nothing at all reached stderr, not just no "startup call" lines.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(g_called.empty());
}

TEST_F(LibraryStartupTest, ModelBindsItsStepsAndTheKernelRunsTheLibrary)
{
    // The kernel's start-up table names the library's init function under "jpatcher_api_init".
    EXPECT_EQ(nox_startup_binding("jpatcher_api_init"), jpatcher_api_init);
    EXPECT_EQ(saved["jpatcher_syms_init"], jpatcher_syms_init);
    EXPECT_EQ(saved["jpatcher_initclass"], jpatcher_initclass);
    EXPECT_EQ(saved["jnoxwindow_initclass"], jnoxwindow_initclass);
    EXPECT_EQ(saved["jpatcher_registerfileformats"], jpatcher_registerfileformats);
    // The layers above bind their own; nothing else is bound by the model.
    EXPECT_EQ(saved["jgraphics_init"], nullptr);
    // A non-null class shows the library's steps ran during the boot.
    EXPECT_NE(jpatcher_class(), nullptr);
}

// A stand-in for `nox` that records the "fileformat" messages it gets.
std::vector<std::pair<std::string, std::string>> g_formats;
// The method takes a gimme argument list and records its first two arguments as symbol names. A
// message with fewer than two arguments is not recorded.
void *fake_fileformat(t_object *, t_symbol *, long argc, t_atom *argv)
{
    if (argc >= 2)
        g_formats.emplace_back(atom_getsym(argv)->name, atom_getsym(argv + 1)->name);
    return nullptr;
}

TEST_F(LibraryStartupTest, JsonFileFormatGoesToNoxWhenItAnswers)
{
    t_symbol *nox = gensym("nox");
    // The real object bound to "nox" is kept so it can be put back before anything is freed.
    t_object *real = nox->thing;
    g_formats.clear();

    nox->thing = nullptr;
    jpatcher_registerfileformats(); // nothing bound: nothing sent, nothing posted
    EXPECT_TRUE(g_formats.empty());

    // Static, so the class is made and registered only once even if the test runs again in the
    // same process.
    static t_noxclass *c = nullptr;
    if (!c) {
        c = class_new("nox_test_fileformats", nullptr, nullptr, sizeof(t_object), nullptr, 0);
        // Registering "fileformat" with atomtype_gimme hands the method argc/argv as they were
        // sent.
        class_addmethod(c, reinterpret_cast<method>(fake_fileformat), "fileformat", atomtype_gimme, 0);
        class_register(gensym("nobox"), c);
    }
    t_object *fake = static_cast<t_object *>(object_alloc(c));
    ASSERT_NE(fake, nullptr);
    nox->thing = fake;
    jpatcher_registerfileformats();
    // "nox" is rebound before the fake is freed so the symbol never names a freed object.
    nox->thing = real;
    object_free(fake);
    // Patchers, then text files and the three documentation page suffixes.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {".json", "JSON"}, {".xml", "TEXT"}, {".noxref.xml", "TEXT"}, {".noxtut.xml", "TEXT"}, {".noxvig.xml", "TEXT"}};
    // Five messages in this order: the one JSON format for patchers, then the four TEXT suffixes.
    EXPECT_EQ(g_formats, expected);
}

} // namespace
