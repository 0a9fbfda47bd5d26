// The main-thread tick, the quit path with its messages, and the start-up folder loaders.
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/files/path.h"
#include "core/files/searchpath.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/class.h"
#include "core/kernel/classlookup.h"
#include "core/kernel/method.h"
#include "core/kernel/msgstack.h"
#include "core/kernel/object.h"
#include "core/kernel/systhread.h"
#include "core/kernel/typedmess.h"
#include "core/sched/clock.h"
#include "core/sched/defer.h"
#include "core/sched/qelem.h"
#include "core/shell/nox.h"
#include "core/shell/nox_app.h"
#include "system/cocoa_panels.h"
#include "system/sysalert.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/test_kernel.h"
#include "tests/support/test_objects.h"

namespace tick_test {

using nox_test::M;

namespace {

t_symbol *Sym(const char *s) { return gensym(s); }

// serialno advances by one for each counted tick, as EachTickCountsAndRunsQueuedCalls expects.
t_atom_long serial() { return serialno(); }

// ---- the tick ------------------------------------------------------------------------------------------------

std::vector<t_atom_long> g_seen;
int g_calls = 0;

void *count_call(void *, t_symbol *, short, t_atom *)
{
    g_calls++;
    return nullptr;
}

// Queued call that ticks again from inside the tick, as a nested loop would.
void *nested_tick(void *, t_symbol *, short, t_atom *)
{
    g_seen.push_back(serial());
    nox_tick();
    g_seen.push_back(serial());
    return nullptr;
}

void clock_fired(void *) { g_calls++; }

class TickTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        nox_test_boot();
        g_seen.clear();
        g_calls = 0;
        // The overdrive flag is stored through atomic_ref because, with overdrive on, the timer
        // thread runs the scheduler.
        std::atomic_ref<char>(g_nox_overdrive).store(0);
        g_msg_debug_intraceloop = 0;
    }
    void TearDown() override
    {
        g_msg_debug_intraceloop = 0;
        std::atomic_ref<char>(g_nox_overdrive).store(0);
        // A final tick drains any call that a test left queued, so it cannot run during the next
        // test.
        nox_tick();
    }
};

TEST_F(TickTest, EachTickCountsAndRunsQueuedCalls)
{
    t_atom_long before = serial();
    defer_low(nullptr, M(count_call), nullptr, 0, nullptr);
    nox_tick();
    EXPECT_EQ(serial(), before + 1);
    EXPECT_EQ(g_calls, 1);
    // The running mark is cleared once the tick returns.
    EXPECT_EQ(nox_tick_running(), 0);
}

// The first tick, even a nested one, builds the menu bar (its hook) and shows the font panel's
// targets in a font window that is already open; later ticks do neither.
int g_first = 0, g_refreshes = 0;

TEST_F(TickTest, TheFirstTickRunsItsHookAndRefreshesAnOpenFontWindow)
{
    // Every other panel function stays null; only visibility is answered.
    t_cocoa_panelfns fns{};
    fns.fontpanel_isvisible = []() -> long { return 1; };
    cocoa_panels_setfns(&fns);
    cocoa_fontpanel_setrefresh([] { g_refreshes++; });
    nox_tick_setfirsthook([] { g_first++; });
    // Makes the next tick count as the first again.
    nox_tick_forgetfirst_internal();
    g_first = g_refreshes = 0;
    // The queued call ticks from inside the first tick. The counts below show that the hook and
    // the refresh still run once.
    defer_low(nullptr, M(nested_tick), nullptr, 0, nullptr);
    nox_tick();
    nox_tick();
    EXPECT_EQ(g_first, 1);
    EXPECT_EQ(g_refreshes, 1);

    // With the font window closed there is nothing to refresh.
    fns.fontpanel_isvisible = []() -> long { return 0; };
    cocoa_panels_setfns(&fns);
    // Forgetting the first tick runs the hook again, but with the font window closed there is no
    // refresh.
    nox_tick_forgetfirst_internal();
    nox_tick();
    EXPECT_EQ(g_first, 2);
    EXPECT_EQ(g_refreshes, 1);
    // Removes the test hooks so that later ticks run none of them.
    nox_tick_setfirsthook(nullptr);
    cocoa_fontpanel_setrefresh(nullptr);
    cocoa_panels_setfns(nullptr);
}

TEST_F(TickTest, ATickEnteredFromATickReturnsAtOnce)
{
    defer_low(nullptr, M(nested_tick), nullptr, 0, nullptr);
    nox_tick();
    ASSERT_EQ(g_seen.size(), 2u);
    EXPECT_EQ(g_seen[0], g_seen[1]) << "the nested tick left the serial number alone";
}

TEST_F(TickTest, TheTraceLoopHoldsQueuedCallsBack)
{
    // While the trace loop is active the tick leaves deferred calls queued. Once it ends, the next
    // tick runs them.
    g_msg_debug_intraceloop = 1;
    defer_low(nullptr, M(count_call), nullptr, 0, nullptr);
    nox_tick();
    EXPECT_EQ(g_calls, 0);
    g_msg_debug_intraceloop = 0;
    nox_tick();
    EXPECT_EQ(g_calls, 1);
}

TEST_F(TickTest, OverdrivePollsNotOnTheMainThread)
{
    t_clock *c = clock_new(nullptr, clock_fired);
    ASSERT_NE(c, nullptr);
    std::atomic_ref<char>(g_nox_overdrive).store(1);
    // Zero delay makes the clock due at once. It still does not fire during the two main-thread
    // ticks while overdrive is on.
    clock_fdelay(c, 0);
    nox_tick();
    nox_tick();
    EXPECT_EQ(g_calls, 0) << "with overdrive on the timer thread runs the scheduler";
    std::atomic_ref<char>(g_nox_overdrive).store(0);
    // With overdrive off, the main-thread tick polls the scheduler and the clock fires.
    nox_tick();
    EXPECT_EQ(g_calls, 1);
    object_free(c);
}

// ---- quitting -----------------------------------------------------------------------------------------------

// A stand-in for the application object and for the window class.
std::vector<long> g_app_quits;
// Atomic because quit may run on whichever thread sends the message.
std::atomic<bool> g_app_quit_on_main{false};
long g_closeall_answer = 0;
int g_closeall_calls = 0;

// Stands in for the application's quit method, recording the flag and whether it ran on the main
// thread.
void *app_quit(t_object *, t_ptr_int flag)
{
    g_app_quits.push_back(static_cast<long>(flag));
    g_app_quit_on_main = systhread_ismainthread() != 0;
    return nullptr;
}

// A nonzero answer means a window refused to close, which stops the quit as
// AWindowThatRefusesToCloseStopsTheQuit shows.
void *jwind_closeall(void *)
{
    g_closeall_calls++;
    return reinterpret_cast<void *>(g_closeall_answer);
}

class QuitTest : public ::testing::Test {
protected:
    t_object *app = nullptr;
    void SetUp() override
    {
        nox_test_boot();
        // Created and registered once per process. Later SetUps reuse it, since a name already
        // taken refuses a second registration.
        static t_noxclass *ac = nullptr;
        if (!ac) {
            ac = class_new("quittestapp", nullptr, nullptr, sizeof(t_object), nullptr, 0);
            class_addmethod(ac, M(app_quit), "quit", atomtype_private, 0);
            class_register(Sym("nobox"), ac);
        }
        app = static_cast<t_object *>(object_alloc(ac));
        // The quit path reaches the application through this symbol's thing.
        Sym("noxapplication")->thing = app;
        g_app_quits.clear();
        g_closeall_answer = 0;
        g_closeall_calls = 0;
        // Stored atomically, like the overdrive flag.
        std::atomic_ref<char>(g_nox_quit).store(0);
        sysalert_script_reset();
    }
    void TearDown() override
    {
        g_msg_debug_intraceloop = 0;
        Sym("noxapplication")->thing = nullptr;
        object_free(app);
        object_attr_setchar(nox_get(), Sym("quitting"), 0);
        std::atomic_ref<char>(g_nox_quit).store(0);
        sysalert_script_reset();
    }
    // Sends a message with no arguments to the object bound to the symbol "nox".
    void send(const char *sel) { typedmess(Sym("nox")->thing, Sym(sel), 0, nullptr); }
    long quitting() { return object_attr_getlong(nox_get(), Sym("quitting")); }
};

TEST_F(QuitTest, QuitEndsTheApplicationThroughItsObject)
{
    send("quit");
    EXPECT_EQ(g_app_quits, std::vector<long>{1});
    EXPECT_EQ(g_nox_quit, 1);
    EXPECT_EQ(quitting(), 1);
}

TEST_F(QuitTest, TheTraceLoopRefusesWithAnAlert)
{
    g_msg_debug_intraceloop = 1;
    send("quit");
    const char *lines[4] = {};
    // One alert was scripted. Its text joins the title, message and button labels with "|".
    ASSERT_EQ(sysalert_script_take(lines, 4), 1);
    EXPECT_STREQ(lines[0], "Quitting is not possible now|Before you can quit, you need to finish debugging|OK||");
    EXPECT_TRUE(g_app_quits.empty());
    EXPECT_EQ(quitting(), 0);
    EXPECT_EQ(g_nox_quit, 0);
}

TEST_F(QuitTest, AWindowThatRefusesToCloseStopsTheQuit)
{
    // The window class lives for this test only: other tests of this program register their own
    // "jwind", and a name already taken refuses the second registration.
    nox_test::TestClass jc = nox_test::test_class(class_new("jwind", nullptr, nullptr, sizeof(t_object), nullptr, 0));
    class_addmethod(jc.get(), M(jwind_closeall), "closeall", atomtype_private, 0);
    ASSERT_EQ(class_register(Sym("nobox"), jc.get()), NOX_ERR_NONE);
    // With answer 1 the quit stops at closeall. Nothing is marked as quitting and the application
    // object is not called.
    g_closeall_answer = 1;
    send("quit");
    EXPECT_EQ(g_closeall_calls, 1);
    EXPECT_EQ(quitting(), 0);
    EXPECT_EQ(g_nox_quit, 0);
    EXPECT_TRUE(g_app_quits.empty());
    g_closeall_answer = 0;
    // Once the windows agree, closeall is asked again and the application object quits with flag
    // 1.
    send("quit");
    EXPECT_EQ(g_closeall_calls, 2);
    EXPECT_EQ(g_app_quits, std::vector<long>{1});
}

// Both quitting messages, sent from another thread, quit on the main thread at its next tick.
TEST_F(QuitTest, QuitFromAnotherThreadRunsOnTheMainThread)
{
    for (const char *sel : {"quit", "quitnow"}) {
        g_app_quits.clear();
        g_app_quit_on_main = false;
        // The message is sent on another thread and only queued there: nothing has quit when the
        // thread ends.
        std::thread t([&] { typedmess(Sym("nox")->thing, Sym(sel), 0, nullptr); });
        t.join();
        EXPECT_TRUE(g_app_quits.empty()) << sel;
        // The next main-thread tick performs the quit, on the main thread.
        nox_tick();
        EXPECT_EQ(g_app_quits, std::vector<long>{1}) << sel;
        EXPECT_TRUE(g_app_quit_on_main.load()) << sel;
    }
}

// ---- start-up folders ------------------------------------------------------------------------------------------

std::vector<std::string> g_loaded;

// Replaces the class loader's load hook, recording each file name instead of loading it.
long fake_load(const char *filename, short, t_symbol *)
{
    g_loaded.push_back(filename);
    return 0;
}

class StartupFolderTest : public ScratchFolderTest {
protected:
    void SetUp() override
    {
        nox_test_boot();
        ASSERT_TRUE(make_root("/tmp/nox-startupload-XXXXXX"));
        g_loaded.clear();
        // The saved hooks are copied so that only load changes, and TearDown can restore them
        // exactly.
        t_class_loader_hooks h = {};
        class_loader_gethooks(&saved);
        h = saved;
        h.load = fake_load;
        class_loader_sethooks(&h);
        nox_test_console_clear();
    }
    void TearDown() override
    {
        class_loader_sethooks(&saved);
        // Removes the scratch folder from the search path and restores the default patcher height
        // that the init file changes.
        path_removenamed(0, root.c_str());
        send("setdefaultpatcherheight", 400);
        nox_test_console_clear();
        ScratchFolderTest::TearDown();
    }
    void send(const char *sel, t_atom_long v)
    {
        t_atom a;
        atom_setlong(&a, v);
        typedmess(Sym("nox")->thing, Sym(sel), 1, &a);
    }
    t_class_loader_hooks saved = {};
};

TEST_F(StartupFolderTest, PatchersAndBundlesLoadOtherTypesAreSkipped)
{
    ASSERT_EQ(mkdir((root + "/init").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((root + "/extensions").c_str(), 0755), 0);
    // A text file whose one line is a message to nox. Evaluating it sets the default patcher
    // height.
    write("init/height.txt", "nox setdefaultpatcherheight 345;\n");
    // PNG signature bytes: a file of a type that start-up loading skips.
    write("init/picture.png", "\x89PNG\r\n\x1a\n");
    write("extensions/thing.kzo", "");
    // Adds the scratch folder to the search path so that startup_load finds its init and
    // extensions subfolders.
    ASSERT_EQ(path_addnamed(PATHLIST_SEARCH, root.c_str(), 1), 0);

    // The .kzo file in extensions goes through the load hook by its bare file name.
    startup_load("extensions");
    EXPECT_EQ(g_loaded, std::vector<std::string>{"thing.kzo"});
    startup_load("init");
    EXPECT_EQ(nox_getdefaultpatcherheight(), 345) << "the text file was evaluated";
    EXPECT_EQ(g_loaded.size(), 1u) << "the picture is not loaded";
}

TEST_F(StartupFolderTest, AMissingFolderSaysNothing)
{
    // Neither loader posts anything or loads anything when the folder does not exist.
    startup_load("nosuchstartupfolder");
    startup_load_from_packages("nosuchstartupfolder");
    EXPECT_TRUE(nox_test_console_take().empty());
    EXPECT_TRUE(g_loaded.empty());
}

} // namespace

}  // namespace tick_test
