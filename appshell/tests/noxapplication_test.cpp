// The object bound to "noxapplication": nested message loops, its quit, and the event timer that
// follows nox's "eventinterval". No window is opened, so no display is needed.
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "appshell/noxapplication.h"
#include "core/kernel/atom.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/symbol.h"
#include "core/kernel/typedmess.h"
#include "core/shell/nox.h"
#include "core/shell/nox_app.h"
#include "system/sysfolders.h"
#include "tests/support/display_guard.h"
#include "tests/support/test_kernel.h"

namespace {

// Tests drive one shared application object through nested run and quit, the tick its event timer
// runs, restarts caused by nox's event interval, and opening files named on the command line.
// app() boots the test kernel and makes the calling thread the message thread. It then builds the
// object in a function-local static, so every test sees the same instance, depth counter and
// timer. Each test therefore has to leave depth back at 0 for the next one.
t_noxapplication *app()
{
    nox_test_boot();
    juce::MessageManager::getInstance(); // this thread is the message thread
    // The static runs init only on the first call; later calls get back the same object.
    static t_noxapplication *x = noxapplication_init(nullptr);
    return x;
}

TEST(NoxApplicationObject, IsBoundByName)
{
    t_noxapplication *x = app();
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(gensym("noxapplication")->thing, &x->ob);
    EXPECT_EQ(x->depth, 0);
    ASSERT_NE(x->timer, nullptr);
    EXPECT_TRUE(x->timer->isTimerRunning());
}

// Two loops, one inside the other: "quit" with 0 ends the inner one first, a second the outer.
TEST(NoxApplicationObject, QuitWithZeroEndsTheInnermostLoop)
{
    t_noxapplication *x = app();
    std::vector<std::string> log;
    // The posted lambda runs only once noxapplication_run below starts dispatching, which is why
    // the log begins with "outer runs".
    juce::MessageManager::callAsync([&] {
        log.push_back("outer runs");
        juce::MessageManager::callAsync([&] {
            log.push_back("inner runs");
            noxapplication_quit(x, 0);
        });
        // Called from inside a dispatched callback, this nests a second loop (depth 2), and the
        // inner lambda queued just above is dispatched by it.
        noxapplication_run(x);
        log.push_back("inner ended");
        // After the inner quit, depth is 1 again: quit with 0 unwinds exactly one level.
        EXPECT_EQ(x->depth, 1);
        noxapplication_quit(x, 0);
    });
    noxapplication_run(x);
    log.push_back("outer ended");
    EXPECT_EQ(log, (std::vector<std::string>{"outer runs", "inner runs", "inner ended", "outer ended"}));
    EXPECT_EQ(x->depth, 0);

    noxapplication_quit(x, 0); // at depth 0: nothing
    EXPECT_EQ(x->depth, 0);
    // With argument 0 no stop message may be sent, unlike the argument 1 used by the final test.
    EXPECT_FALSE(juce::MessageManager::getInstance()->hasStopMessageBeenSent());
}

TEST(NoxApplicationObject, TheLoopRunsTheTick)
{
    t_noxapplication *x = app();
    t_atom_long before = serialno();
    // The one-shot timer ends the loop after about 100 ms, enough for the event timer to tick at
    // least once and advance the serial number.
    juce::Timer::callAfterDelay(100, [x] { noxapplication_quit(x, 0); });
    noxapplication_run(x);
    EXPECT_GT(serialno(), before);
}

TEST(NoxApplicationObject, OnlyAnEventIntervalChangeRestartsTheTimer)
{
    t_noxapplication *x = app();
    t_object *nox = nox_get();
    // Stopping the timer first lets the checks below tell whether a setting restarted it.
    x->timer->stopTimer();
    // A change to another nox attribute must leave the timer stopped.
    object_attr_setfloat(nox, gensym("mixerlatency"), 31.0);
    EXPECT_FALSE(x->timer->isTimerRunning());
    t_atom a;
    atom_setlong(&a, 7);
    // The new event interval restarts the timer with that many milliseconds, as getTimerInterval
    // shows.
    typedmess(nox, gensym("seteventinterval"), 1, &a);
    EXPECT_TRUE(x->timer->isTimerRunning());
    EXPECT_EQ(x->timer->getTimerInterval(), 7);
    atom_setlong(&a, 2);
    typedmess(nox, gensym("seteventinterval"), 1, &a);
    EXPECT_EQ(x->timer->getTimerInterval(), 2);
    // Sets mixerlatency back to 30 so later code sees that value.
    object_attr_setfloat(nox, gensym("mixerlatency"), 30.0);
}

TEST(NoxApplicationCommandLine, SkipsProcessNumbersReportsBadPathsAndOpensTheRest)
{
    app();
    char folder[] = "/tmp/noxcmd-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    // The blank in the folder name checks that a quoted path containing a space reaches the opener
    // as one path.
    std::string dir = std::string(folder) + "/with blank";
    ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
    std::string file = dir + "/width.txt";
    FILE *f = fopen(file.c_str(), "w");
    ASSERT_NE(f, nullptr);
    // Opening this file sends a nox message that sets the default patcher width, giving the test
    // something observable.
    fputs("nox setdefaultpatcherwidth 555;\n", f);
    fclose(f);

    EXPECT_EQ(nox_welcomecancelled(), 0);
    testing::internal::CaptureStderr();
    // Three arguments: a "-psn" process number that must be skipped without a message, a missing
    // file that must be reported on stderr, and a blank-padded quoted path that must be trimmed,
    // unquoted and opened.
    noxapp_processcommandline(juce::StringArray("-psn_1_2", "/no/such/file.txt", "  \"" + juce::String(file) + "\" "));
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Nox: unable to open /no/such/file.txt\n"), std::string::npos) << err;
    EXPECT_EQ(err.find("-psn"), std::string::npos) << err;
    EXPECT_EQ(nox_getdefaultpatcherwidth(), 555) << "the quoted path with a blank opened after the bad one";
    // Processing the command line sets the welcome-cancelled flag, which was 0 before.
    EXPECT_EQ(nox_welcomecancelled(), 1);

    t_atom a;
    atom_setlong(&a, 600);
    // Puts the default patcher width back to 600 before the folder is removed.
    typedmess(nox_get(), gensym("setdefaultpatcherwidth"), 1, &a);
    sysfolders_deletetree(folder);
}

// Last: it stops the message loop of this process.
TEST(NoxApplicationQuit, WithOneAtDepthZeroEndsTheApplication)
{
    t_noxapplication *x = app();
    // At depth 0 there is no loop of its own to end, so quit with 1 asks the message manager to
    // stop.
    noxapplication_quit(x, 1);
    EXPECT_TRUE(juce::MessageManager::getInstance()->hasStopMessageBeenSent());
}

} // namespace
