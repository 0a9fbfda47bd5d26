// The start-up and shut-down sequences, the version code, standalone mode, the audio interface
// bundle and the plug-in host options.
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <utility>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/kernel/quittask.h"
#include "core/kernel/shims.h"
#include "core/kernel/symbol.h"
#include "core/kernel/kernel_internal.h"
#include "core/sched/eventcontext.h"
#include "core/shell/nox.h"
#include "core/shell/startup.h"
#include "core/shell/startup_internal.h"
#include "tests/support/scoped_translation.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/test_kernel.h"

namespace {

// ---- recording every step -------------------------------------------------------------------------

std::vector<long> g_classes; // event-context class seen by each recorded step, in call order

void record_step()
{
    t_eventcontext *ec = eventcontext_get();
    g_classes.push_back(ec ? static_cast<long>(ec->ec_class) : -1);
}

void fake_language(t_symbol **code, t_symbol **name)
{
    *code = gensym("en");
    *name = gensym("English");
}

// Steps that nox_startup_headless leaves out. They are added to the skip list when building the
// expected log of a headless run.
const std::vector<std::string> kHeadlessSkips = {"preferences_startup", "startup_load(extensions)",
                                                 "startup_load(init)",  "sched_midiinit",
                                                 "ad_load",             "defaults_startup",
                                                 "sched_start",         "interface_init",
                                                 "showclue"};
// These steps run, so record_step sees them, but they write no "startup call" line. expected()
// therefore drops them from the logged names, while the recorded list still includes them.
const std::vector<std::string> kInstallers = {"attr_install_hooks", "dictionary_install_hooks", "legacy_init",
                                              "prototype_install_hooks", "yaml_initclass", "proxy_initclass",
                                              "cpost_init", "jnoxwindow_initclass"};

// Linear search of kInstallers. The list is short, so order does not matter.
bool is_installer(const std::string &n)
{
    for (const auto &i : kInstallers)
        if (i == n) return true;
    return false;
}

// Binds a recorder to every step (the event-context steps keep theirs), runs the sequence and
// gives everything back afterwards.
class StartupSequenceTest : public ::testing::Test {
protected:
    // The original binding of each named step, restored in TearDown so that later tests run the
    // real sequence.
    std::map<std::string, t_startup_fn> saved;
    t_startup_languagefn saved_language = nullptr;
    // The tests change these global flags because they decide whether single_open and showclue
    // run. TearDown restores the saved values.
    char saved_single = 0, saved_clue = 0;

    void SetUp() override
    {
        nox_test_boot();
        saved_language = nox_startup_languagebinding();
        saved_single = g_nox_singleplay;
        saved_clue = g_clue_startupwind;
        // Walks the step table until nox_startup_stepname answers null. The three event-context
        // steps keep their own functions because record_step reads the context that they open and
        // close.
        for (long i = 0; const char *n = nox_startup_stepname(i); i++) {
            saved[n] = nox_startup_binding(n);
            std::string s = n;
            if (s != "eventcontext_begin" && s != "eventcontext_end" && s != "eventcontext_startup")
                nox_startup_bind(n, record_step);
        }
        // The language step has its own binding kind, separate from the step table, so it is
        // replaced through its own setter.
        nox_startup_bind_language(fake_language);
        g_classes.clear();
    }

    void TearDown() override
    {
        for (const auto &[n, fn] : saved)
            nox_startup_bind(n.c_str(), fn);
        nox_startup_bind_language(saved_language);
        g_nox_singleplay = saved_single;
        g_clue_startupwind = saved_clue;
        // Leaves the sequence marked as started. The shut-down test shows that this is the state
        // in which nox_shutdown runs its steps.
        nox_startup_testreset(1);
    }

    // Runs the sequence and answers the "startup call" names it logged (and the other lines).
    std::vector<std::string> run(bool headless, long *result, std::vector<std::string> *others)
    {
        // Clears the started mark. Without it the sequence does nothing, as the second nox_startup
        // call in the next test shows.
        nox_startup_testreset(0);
        // The sequence logs each step it calls to stderr, so the log is captured and parsed.
        testing::internal::CaptureStderr();
        *result = headless ? nox_startup_headless() : nox_startup();
        std::string log = testing::internal::GetCapturedStderr();
        std::vector<std::string> names;
        size_t pos = 0;
        // Splits the log into lines. A final line without a newline is still taken, because nl is
        // npos and pos jumps to the end.
        while (pos < log.size()) {
            size_t nl = log.find('\n', pos);
            std::string line = log.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
            pos = nl == std::string::npos ? log.size() : nl + 1;
            const std::string prefix = "startup call: ";
            // A starts-with test: rfind anchored at position 0 can only match there.
            if (line.rfind(prefix, 0) == 0)
                names.push_back(line.substr(prefix.size()));
            else if (others)
                others->push_back(line);
            // Step lines are copied into others as well, so the whole log keeps its order and the
            // language line can be checked as the line right after its step.
            if (others && line.rfind(prefix, 0) == 0)
                others->push_back(line);
        }
        return names;
    }

    // Builds the names expected in the log, in table order. Installers are left out, as are
    // single_open unless single is set, showclue unless clue is set, and any name listed in skip.
    static std::vector<std::string> expected(bool single, bool clue, const std::vector<std::string> &skip)
    {
        std::vector<std::string> out;
        for (long i = 0; const char *n = nox_startup_stepname(i); i++) {
            std::string s = n;
            if (is_installer(s)) continue;
            if (s == "single_open" && !single) continue;
            if (s == "showclue" && !clue) continue;
            bool skipped = false;
            for (const auto &k : skip)
                if (k == s) skipped = true;
            if (!skipped) out.push_back(s);
        }
        return out;
    }
};

TEST_F(StartupSequenceTest, EveryNamedStepIsLoggedInTableOrderWithTheLanguageLineAfterItsStep)
{
    // Both conditional flags take the same value, so the false pass drops single_open and showclue
    // together.
    for (bool cond : {false, true}) {
        g_nox_singleplay = cond;
        g_clue_startupwind = cond;
        g_classes.clear();
        long result = -1;
        std::vector<std::string> lines;
        std::vector<std::string> names = run(false, &result, &lines);
        EXPECT_EQ(result, 0);
        std::vector<std::string> want = expected(cond, cond, {});
        EXPECT_EQ(names, want);
        // The false pass expects exactly two names fewer than the true pass: single_open and
        // showclue.
        ASSERT_EQ(want.size(), cond ? 61u - 3u : 61u - 5u); // three steps have no name

        // The language line follows its step at once.
        auto it = std::find(lines.begin(), lines.end(), "startup call: translation_getpreferredlanguage");
        ASSERT_NE(it, lines.end());
        ASSERT_NE(it + 1, lines.end());
        // The text built from fake_language's two answers.
        EXPECT_EQ(*(it + 1), "code: en, name English");

        // Steps 30 to 60 run inside the start-up context; the steps before it outside any.
        size_t first_inside = 0;
        // The start-up context is taken to begin at sched_init. This loop finds that step's
        // position among the logged names.
        for (size_t i = 0; i < want.size(); i++)
            if (want[i] == "sched_init") first_inside = i;
        // Recorded are the steps run (the unlogged installers among them) but the three
        // event-context steps and the language step.
        std::vector<std::string> recorded;
        // Rebuilds the list of steps that called record_step. It includes the silent installers
        // and leaves out the three event-context steps (they keep their own functions) and the
        // language step (it calls fake_language). The two conditional steps run only when cond is
        // set.
        for (long i = 0; const char *n = nox_startup_stepname(i); i++) {
            std::string s = n;
            if (s == "eventcontext_startup" || s == "eventcontext_begin" || s == "eventcontext_end" ||
                s == "translation_getpreferredlanguage")
                continue;
            if ((s == "single_open" || s == "showclue") && !cond)
                continue;
            recorded.push_back(s);
        }
        ASSERT_EQ(g_classes.size(), recorded.size());
        bool inside = false;
        for (size_t i = 0; i < recorded.size(); i++) {
            // From sched_init on, each recorded step must see the start-up class. Steps before it
            // must see no context, which record_step stores as -1.
            if (recorded[i] == want[first_inside]) inside = true;
            EXPECT_EQ(g_classes[i], inside ? EVENTCONTEXT_CLASS_STARTUP : -1) << recorded[i];
        }
        // No context is left open afterwards, so the end step closed what the begin step opened.
        EXPECT_EQ(eventcontext_get(), nullptr);
    }
}

TEST_F(StartupSequenceTest, StepsWithoutAFunctionAreSkippedUnloggedAndTheHeadlessRunLeavesOutItsSteps)
{
    // A null binding makes its step run nothing and log nothing. Clearing the language binding
    // also removes the "code:" line.
    nox_startup_bind("obj2_init", nullptr);
    nox_startup_bind_language(nullptr);
    long result = -1;
    std::vector<std::string> lines;
    std::vector<std::string> names = run(true, &result, &lines);
    EXPECT_EQ(result, 0);
    std::vector<std::string> skip = kHeadlessSkips;
    skip.push_back("obj2_init");
    skip.push_back("translation_getpreferredlanguage");
    EXPECT_EQ(names, expected(false, false, skip));
    // With no language function bound, no line of the log carries the language answer.
    for (const auto &l : lines)
        EXPECT_EQ(l.find("code:"), std::string::npos);

    // A second start-up does nothing.
    testing::internal::CaptureStderr();
    // The headless run marked the sequence as started, so a full start-up now does nothing and
    // prints nothing.
    EXPECT_EQ(nox_startup(), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

    // Names that are not in either table are refused with NOX_ERR_GENERIC.
    EXPECT_EQ(nox_startup_bind("no such step", record_step), NOX_ERR_GENERIC);
    EXPECT_EQ(nox_shutdown_bind("no such step", record_step), NOX_ERR_GENERIC);
}

// ---- shut-down --------------------------------------------------------------------------------------

std::vector<int> g_shut_order;
// Each instantiation records its own index, so g_shut_order shows which table positions ran and in
// what order.
template <int I> void shut_recorder() { g_shut_order.push_back(I); }
template <int... I> void bind_shut_recorders(std::integer_sequence<int, I...>)
{
    (nox_shutdown_bind(nox_shutdown_stepname(I), shut_recorder<I>), ...);
}

std::vector<int> g_quit_order;
void quit_a(void *) { g_quit_order.push_back(1); }
void quit_b(void *) { g_quit_order.push_back(2); }

TEST(StartupShutdownTest, RunsItsEighteenStepsInOrderOnceAndQuitTasksNewestFirst)
{
    nox_test_boot();
    const char *want[] = {"obex_shutdown", "preferences_shutdown", "defaults_shutdown", "swatches_shutdown",
                          "fontpanel_shutdown", "fileutils_saveprefs", "path_saveprefpaths", "recent_save",
                          "userhistory_save", "sched_close", "jwind_close_temporaries", "path_deletetempfiles",
                          "quittask_exec", "xpcoll_close", "bitwrap_quit", "fileformat_shutdown", "ad_unload",
                          "machoglue_close"};
    std::map<std::string, t_startup_fn> saved;
    // The table holds exactly these 18 names in this order. Position 18 answers null, which the
    // next check confirms.
    for (long i = 0; i < 18; i++) {
        ASSERT_STREQ(nox_shutdown_stepname(i), want[i]);
        saved[want[i]] = nox_shutdown_binding(want[i]);
    }
    EXPECT_EQ(nox_shutdown_stepname(18), nullptr);
    EXPECT_EQ(saved["quittask_exec"], quittask_exec);

    // Shut-down needs a start-up first.
    nox_startup_testreset(0);
    // Binds recorders to all 18 positions, 0 to 17.
    bind_shut_recorders(std::make_integer_sequence<int, 18>{});
    g_shut_order.clear();
    // The sequence is not marked as started, so shut-down runs none of its steps.
    nox_shutdown();
    EXPECT_TRUE(g_shut_order.empty());

    nox_startup_testreset(1);
    nox_shutdown();
    // The second call adds nothing, so the recorded order is 0 through 17 exactly once.
    nox_shutdown();
    std::vector<int> order(18);
    for (int i = 0; i < 18; i++) order[i] = i;
    EXPECT_EQ(g_shut_order, order);

    // The quit-task step runs every quit task, the last registered first.
    for (long i = 0; i < 18; i++) nox_shutdown_bind(want[i], nullptr);
    nox_shutdown_bind("quittask_exec", quittask_exec);
    quittask_install(nox_kernel_internal::as_method(quit_a), nullptr);
    quittask_install(nox_kernel_internal::as_method(quit_b), nullptr);
    nox_startup_testreset(1);
    nox_shutdown();
    // quit_b, installed last, runs first.
    EXPECT_EQ(g_quit_order, (std::vector<int>{2, 1}));

    // Restores the real bindings and the started mark for the other tests.
    for (const auto &[n, fn] : saved) nox_shutdown_bind(n.c_str(), fn);
    nox_startup_testreset(1);
}

TEST(StartupShutdownTest, PlugInHostOptionsAreSetByTheSequence)
{
    nox_test_boot();
    long audio = 0, midi = 0;
    // extra starts non-null so the test can see plug_getoptions overwrite it with nullptr.
    void *extra = &audio;
    plug_getoptions(&audio, &midi, &extra);
    EXPECT_EQ(audio, 1);
    EXPECT_EQ(midi, 1);
    EXPECT_EQ(extra, nullptr);
    // Passes null out-pointers to check that the call tolerates them.
    plug_getoptions(nullptr, nullptr, nullptr);
}

// ---- version, names and standalone mode ---------------------------------------------------------------------

class AppFolderTest : public ScratchFolderTest {
protected:
    void SetUp() override
    {
        nox_test_boot();
        // make_root creates a fresh scratch folder from the template. nox_setappfolder then makes
        // it the application folder that the version and name lookups read.
        ASSERT_TRUE(make_root("/tmp/nox-appfolder-XXXXXX"));
        nox_setappfolder(root.c_str());
        nox_test_console_clear();
    }
    void TearDown() override
    {
        // Releases any audio bundle that AudioBundleTest loaded. The version is then read again
        // with no application folder and no single flag, so g_nox_version returns to its plain
        // value.
        ad_unload();
        nox_setappfolder(nullptr);
        g_nox_singleplay = 0;
        get_noxversion();
        nox_test_console_clear();
        ScratchFolderTest::TearDown();
    }
    // Writes an Info.plist into the folder, wrapping the given key/string pairs in a plist dict.
    void info(const std::string &pairs)
    {
        write("Info.plist", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>" + pairs +
                                "</dict></plist>\n");
    }
};

TEST_F(AppFolderTest, VersionCodeFromTheInfoDictionary)
{
    struct Case {
        const char *text;
        long single;
        short code;
    } cases[] = {
        {"6.1.0", 0, 0x610},  {"6.1.12", 0, 0x610}, {"6.1.0", 1, 0x4610},  {"6.1.9", 0, 0x619},
        {"5.2.3b7", 0, 0x523}, {"7", 0, 0x700},       {"garbage", 0, 0},     {nullptr, 0, 0x460},
        {nullptr, 1, 0x460},
    };
    for (const Case &c : cases)
        EXPECT_EQ(noxversion_fromtext(c.text, c.single), c.code) << (c.text ? c.text : "(none)") << c.single;

    // Read from the application folder's "Info.plist"; noxversion agrees.
    info("<key>CFBundleVersion</key><string>6.1.0</string>");
    // get_noxversion reads CFBundleVersion from the folder's Info.plist and stores the code in
    // g_nox_version.
    get_noxversion();
    EXPECT_EQ(g_nox_version, 0x610);
    EXPECT_EQ(noxversion(), 0x610);
    g_nox_singleplay = 1;
    get_noxversion();
    EXPECT_EQ(g_nox_version, 0x4610);
    g_nox_singleplay = 0;
    // With only the short version string present, the result matches the no-text case, so that key
    // is not the one read.
    info("<key>CFBundleShortVersionString</key><string>6.1</string>");
    get_noxversion();
    EXPECT_EQ(g_nox_version, 0x460);
    EXPECT_EQ(noxversion(), 0x460);
    unlink((root + "/Info.plist").c_str());
    get_noxversion();
    EXPECT_EQ(g_nox_version, 0x460);
}

TEST_F(AppFolderTest, VersionTextsAndTheApplicationName)
{
    char buf[512];
    sysabout_getversion(buf);
    EXPECT_STREQ(buf, "Version 6.1.0 (ee85fad)");
    sysabout_getversionprefix(buf);
    EXPECT_STREQ(buf, "Version");
    // With no Info.plist the application version text is empty and its length 0.
    EXPECT_EQ(sysabout_getappversion(buf), 0);
    EXPECT_STREQ(buf, "");
    info("<key>CFBundleShortVersionString</key><string>6.1.0</string>"
         "<key>CFBundleExecutable</key><string>NoxTest</string>");
    // "Version" (7 characters) plus a space (1) plus "6.1.0" (5) gives the 13 that is returned.
    EXPECT_EQ(sysabout_getappversion(buf), 13);
    EXPECT_STREQ(buf, "Version 6.1.0");
    sysabout_post("Initializing %s", "MIDI"); // discarded

    // The display name comes from CFBundleExecutable. The file name is the running test binary's
    // name.
    sysinfo_copyappname();
    EXPECT_STREQ(g_nox_appname, "NoxTest");
    EXPECT_STREQ(g_nox_appfilename, "test_core_shell");
    sysinfo_getappname();
    // sysinfo_getappname publishes the name as the thing of this symbol.
    EXPECT_STREQ(reinterpret_cast<const char *>(gensym("__#appname#__")->thing), "NoxTest");
    unlink((root + "/Info.plist").c_str());
    // Without Info.plist the display name falls back to "Nox".
    sysinfo_copyappname();
    EXPECT_STREQ(g_nox_appname, "Nox");

    EXPECT_TRUE(std::regex_match(sysinfo_getosversion(), std::regex("Linux Version [0-9]+\\.[0-9]+\\.[0-9]+ .+")))
        << sysinfo_getosversion();
    EXPECT_GT(g_system_version, 0);
}

TEST(VersionTextTest, ALongTranslationOfTheVersionWordStaysInsideTheCallersBuffer)
{
    nox_test_boot();
    // 300 characters are more than the 256-byte buffers that callers pass, so the translated
    // prefix must be cut.
    const std::string word(300, 'v');
    ScopedTranslation fr("\"Version\" \"" + word + "\"\n");
    ASSERT_TRUE(fr.active());
    char buf[512];
    // Filling the buffer with 'x' shows any byte written past the limit.
    memset(buf, 'x', sizeof buf);
    sysabout_getversionprefix(buf);
    // 255 characters plus the terminator fill the 256 bytes, and buf[256] stays untouched.
    EXPECT_EQ(strlen(buf), 255u);
    EXPECT_EQ(buf[256], 'x'); // nothing written past the 256 bytes callers give
    sysabout_getversion(buf);
    EXPECT_EQ(strlen(buf), 255u);
}

TEST_F(AppFolderTest, StandaloneWhenTheFolderHoldsTheCollectiveNamedAfterTheApplication)
{
    sysinfo_copyappname();
    char name[512];
    // The standalone file name is the application file name plus ".kzf".
    single_filename(name);
    EXPECT_STREQ(name, "test_core_shell.kzf");
    EXPECT_EQ(single_check(), 0);
    // Only the file's presence matters; an empty file is enough.
    write("test_core_shell.kzf", "");
    EXPECT_EQ(single_check(), 1);
}

// ---- the audio interface bundle --------------------------------------------------------------------

class AudioBundleTest : public AppFolderTest {
protected:
    // Builds frameworks/NoxAudioAPI.framework in the application folder. When a library is given,
    // it is symlinked as the bundle's binary; with null, the framework stays empty.
    void place(const char *library)
    {
        ASSERT_EQ(mkdir((root + "/frameworks").c_str(), 0755), 0);
        ASSERT_EQ(mkdir((root + "/frameworks/NoxAudioAPI.framework").c_str(), 0755), 0);
        if (library) {
            ASSERT_EQ(symlink(library, (root + "/frameworks/NoxAudioAPI.framework/NoxAudioAPI").c_str()), 0);
        }
    }
    // RTLD_NOLOAD answers a handle only if the library is already loaded, and never loads it. A
    // returned handle adds a reference, so callers dlclose it.
    static void *loaded(const char *library) { return dlopen(library, RTLD_NOW | RTLD_NOLOAD); }
};

TEST_F(AudioBundleTest, EachFailurePostsItsOneLine)
{
    // With no frameworks folder at all, loading fails at its first check.
    ad_load();
    EXPECT_EQ(nox_test_console_take(), (std::vector<std::string>{"post: unable to get frameworks URL to load audio lib!"}));
    ad_unload();

    place(nullptr);
    testing::internal::CaptureStderr();
    ad_load();
    // The captured text is thrown away; only the console line is checked.
    testing::internal::GetCapturedStderr(); // the loader's reason goes to the system log
    EXPECT_EQ(nox_test_console_take(), (std::vector<std::string>{"post: unable to create bundle for audio lib!"}));
    ad_unload();
}

TEST_F(AudioBundleTest, ABundleWithoutTheEntryStaysLoadedUntilShutDown)
{
    place(NOX_TEST_AUDIO_BUNDLE_NOINIT);
    ad_load();
    EXPECT_EQ(nox_test_console_take(), (std::vector<std::string>{"post: unable to get init function from audio lib!"}));
    void *h = loaded(NOX_TEST_AUDIO_BUNDLE_NOINIT);
    EXPECT_NE(h, nullptr);
    // Drops the test's own reference so that only the reference held by ad_load remains. After
    // ad_unload the library is then gone.
    if (h) dlclose(h);
    ad_unload();
    EXPECT_EQ(loaded(NOX_TEST_AUDIO_BUNDLE_NOINIT), nullptr);
}

TEST_F(AudioBundleTest, TheEntryRunsOnceWithZeroAndTheBundleIsReleased)
{
    place(NOX_TEST_AUDIO_BUNDLE);
    ad_load();
    // The second call finds the bundle already loaded: no second entry call, no message.
    ad_load(); // already loaded: nothing more
    EXPECT_TRUE(nox_test_console_take().empty());
    void *h = loaded(NOX_TEST_AUDIO_BUNDLE);
    ASSERT_NE(h, nullptr);
    // The test library exports counters of its entry calls and of the last argument it received.
    auto calls = reinterpret_cast<int (*)(void)>(dlsym(h, "audio_bundle_calls"));
    auto arg = reinterpret_cast<long (*)(void)>(dlsym(h, "audio_bundle_lastarg"));
    ASSERT_TRUE(calls && arg);
    EXPECT_EQ(calls(), 1);
    EXPECT_EQ(arg(), 0);
    // Drops the NOLOAD reference before unloading, so the final check sees the library fully
    // released.
    dlclose(h);
    ad_unload();
    EXPECT_EQ(loaded(NOX_TEST_AUDIO_BUNDLE), nullptr);
}

} // namespace
