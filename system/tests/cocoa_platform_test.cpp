// The platform layer without a toolkit: the key calls read the key hook, Command with period
// stops the scheduler only while the application is in front, the menu-mode report, the log and
// the services that answer alike everywhere; the window calls do nothing without window services.
#include <stdio.h>
#include <unistd.h>

#include <set>
#include <string>

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include "core/kernel/sysmem.h"
#include "core/sched/qelem.h"
#include "system/cocoa_platform.h"
#include "system/event_state.h"
#include "system/event_state_internal.h"
#include "tests/support/test_kernel.h"

namespace {

// The key values the hook reports as held. A set lets a test hold a modifier and a character key
// together.
std::set<long> g_down;
// What the foreground hook reports: 0 means another application is in front.
long g_front = 0;

long keyhook(t_eventstate_key k) { return g_down.count(k) ? 1 : 0; }
long fronthook() { return g_front; }

class CocoaPlatform : public ::testing::Test {
protected:
    void SetUp() override
    {
        nox_test_boot();
        g_down.clear();
        g_front = 0;
        eventstate_setkeyhook(keyhook);
        eventstate_setforegroundhook(fronthook);
        eventstate_setcmdperiodinterval(0); // the keys change between the questions
    }
    void TearDown() override
    {
        eventstate_setkeyhook(nullptr);
        eventstate_setforegroundhook(nullptr);
        eventstate_setcmdperiodinterval(EVENTSTATE_CMDPERIOD_INTERVAL_MS);
        // Restarts the scheduler, which the Command-period test leaves stopped, so later tests
        // find it running.
        sched_restart();
    }
};

TEST_F(CocoaPlatform, KeyCallsFollowTheInjectedKeys)
{
    // Each case holds one key and gives the expected answer of each of the six key calls.
    struct Case {
        long held;
        short cmd, ctrl, option, shift, caps, left;
    };
    // The hook is asked per key; the toolkit's hook answers Command and Control from Ctrl. The
    // platform calls and the classic event-state calls answer alike.
    const Case cases[] = {
        {0, 0, 0, 0, 0, 0, 0},
        {EVENTSTATE_KEY_COMMAND, 1, 0, 0, 0, 0, 0},
        {EVENTSTATE_KEY_CONTROL, 0, 1, 0, 0, 0, 0},
        {EVENTSTATE_KEY_OPTION, 0, 0, 1, 0, 0, 0},
        {EVENTSTATE_KEY_SHIFT, 0, 0, 0, 1, 0, 0},
        {EVENTSTATE_KEY_CAPSLOCK, 0, 0, 0, 0, 1, 0},
        {EVENTSTATE_KEY_LEFTBUTTON, 0, 0, 0, 0, 0, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.held);
        // Exactly one key is held per row, so each row shows that every call answers only for its
        // own key.
        g_down = {c.held};
        EXPECT_EQ(cocoa_utils_cmddown(), c.cmd);
        EXPECT_EQ(cocoa_utils_ctrldown(), c.ctrl);
        EXPECT_EQ(cocoa_utils_optiondown(), c.option);
        EXPECT_EQ(cocoa_utils_shiftdown(), c.shift);
        EXPECT_EQ(cocoa_utils_alphalockdown(), c.caps);
        EXPECT_EQ(cocoa_utils_leftmousebuttondown(), c.left);
        EXPECT_EQ(CmdKeyDown(), c.cmd);
        EXPECT_EQ(CtrlKeyDown(), c.ctrl);
        EXPECT_EQ(OptionKeyDown(), c.option);
        EXPECT_EQ(ShiftKeyDown(), c.shift);
        EXPECT_EQ(AlphaLockDown(), c.caps);
        EXPECT_EQ(IsLeftMouseButtonDown(), c.left);
        EXPECT_EQ(AnyKeyDown(), 0) << "reads no key state, whatever is held";
    }
    // A character key's value is EVENTSTATE_KEY_CODE plus the character's code.
    g_down = {EVENTSTATE_KEY_CODE + 'a'};
    EXPECT_EQ(cocoa_utils_keydown('a'), 1);
    EXPECT_EQ(cocoa_utils_keydown('b'), 0);
    EXPECT_EQ(cocoa_utils_keydown(0x10000 + 'a'), 1) << "the code is 16 bits wide";
    eventstate_setkeyhook(nullptr);
    EXPECT_EQ(cocoa_utils_keydown('a'), 0) << "headless: no key is held";
}

TEST_F(CocoaPlatform, CommandPeriodCountsOnlyInFront)
{
    g_down = {EVENTSTATE_KEY_COMMAND, EVENTSTATE_KEY_CODE + '.'};
    EXPECT_EQ(cocoa_utils_cmdperioddown(), 0) << "another application is in front";
    // The stopped state is checked after a dequeue, because the stop from Command-period is seen
    // only once the queue has run, as the test's last check shows.
    sched_dequeue();
    EXPECT_EQ(sched_isstopped(), 0);

    g_front = 1;
    g_down = {EVENTSTATE_KEY_CODE + '.'};
    EXPECT_EQ(cocoa_utils_cmdperioddown(), 0) << "period alone";
    g_down = {EVENTSTATE_KEY_COMMAND};
    EXPECT_EQ(cocoa_utils_cmdperioddown(), 0) << "Command alone";

    g_down = {EVENTSTATE_KEY_COMMAND, EVENTSTATE_KEY_CODE + '.'};
    EXPECT_EQ(cocoa_utils_cmdperioddown(), 1);
    EXPECT_EQ(CmdPeriodDown(), 1);
    sched_dequeue();
    EXPECT_EQ(sched_isstopped(), 1) << "Command-period stops the scheduler";
}

TEST_F(CocoaPlatform, EditMenuStatusPostsTheMenuMode)
{
    // Clearing the console first leaves only this test's two posts to take.
    nox_test_console_clear();
    cocoa_platform_setmenumode(1);
    cocoa_utils_editmenustatus();
    cocoa_platform_setmenumode(0);
    cocoa_utils_editmenustatus();
    auto lines = nox_test_console_take();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "post: menu mode 1");
    EXPECT_EQ(lines[1], "post: menu mode 0");
}

TEST_F(CocoaPlatform, DebugStringIsLoggedLiterally)
{
    // The system log is standard error: catch it in a file for the call.
    fflush(stderr);
    // mkstemp fills in the XXXXXX and opens the file. Descriptor 2 is pointed at it with dup2 and
    // later restored from the saved duplicate.
    char name[] = "/tmp/noxlog-XXXXXX";
    int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    int saved = dup(2);
    dup2(fd, 2);
    // The text holds printf conversions, so finding it unchanged in the log shows it was written
    // as text, not used as a format.
    cocoa_utils_outputdebugstring("100%s %d %n done");
    fflush(stderr);
    dup2(saved, 2);
    close(saved);
    close(fd);
    // The file is read only after stderr has been flushed, restored and the file closed.
    juce::String logged = juce::File(name).loadFileAsString();
    unlink(name);
    EXPECT_TRUE(logged.contains("100%s %d %n done")) << logged;
}

TEST_F(CocoaPlatform, ServicesWithoutAToolkit)
{
    // Without a toolkit the scrollbar preference answers 1, and the window and image queries
    // answer null.
    EXPECT_EQ(cocoa_utils_getscrollbarpreference(), 1);
    EXPECT_EQ(cocoa_utils_topwindow(), nullptr);
    EXPECT_EQ(cocoa_utils_bottomwindow(), nullptr);
    int view = 0;
    EXPECT_EQ(cocoa_utils_nextwindow(&view), nullptr);
    EXPECT_EQ(cocoa_utils_prevwindow(&view), nullptr);
    cocoa_utils_setmodified(&view, 1); // nothing happens, nothing crashes
    cocoa_utils_zoom(&view);
    cocoa_utils_miniaturizeall();
    cocoa_utils_hidecursor();
    cocoa_utils_showcursor();
    cocoa_utils_showmenubar(0);
    cocoa_utils_setproxyicon(&view, "/tmp");
    cocoa_utils_updatewindowsmenu();
    EXPECT_EQ(cocoa_utils_cgimage_from_file("/etc/hostname"), nullptr);
}

TEST_F(CocoaPlatform, PlatformStringBecomesANewBlock)
{
    juce::String s = juce::String::fromUTF8("caf\xc3\xa9");
    char *out = nullptr;
    // Copies the string's UTF-8 bytes into a new sysmem block, which the caller frees with
    // sysmem_freeptr.
    cocoa_utils_nstoc(&s, &out);
    ASSERT_NE(out, nullptr);
    EXPECT_STREQ(out, "caf\xc3\xa9");
    // The é takes two bytes, so "café" is five bytes plus the terminator: at least 6.
    EXPECT_GE(sysmem_ptrsize(out), 6);
    sysmem_freeptr(out);
    // The output is preset to a non-null value so the check shows that a null string writes null.
    out = reinterpret_cast<char *>(1);
    cocoa_utils_nstoc(nullptr, &out);
    EXPECT_EQ(out, nullptr);
}

} // namespace
