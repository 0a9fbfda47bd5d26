// The tracer check behind the debugger break: reading the status text, and a break without a
// debugger returning instead of ending the process.
#include <gtest/gtest.h>

#include "system/sysdebug.h"

namespace {

TEST(SysDebug, TracerIdFromTheStatusText)
{
    struct Case {
        const char *status;
        long pid;
    };
    const Case cases[] = {
        {"Name:\ttest\nState:\tR (running)\nTracerPid:\t0\nUid:\t0\n", 0},
        {"Name:\ttest\nTracerPid:\t4321\nUid:\t0\n", 4321},
        {"TracerPid:\t17", 17},                // first line, no new-line at the end
        {"Name:\tTracerPid:\t9\nUid:\t0\n", 0}, // the key must begin a line
        {"Name:\ttest\nUid:\t0\n", 0},
        {"TracerPid:\tabc\n", 0},
        {"", 0},
        {nullptr, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(sysdebug_parsetracerpid(c.status), c.pid) << (c.status ? c.status : "(null)");
}

// Tests run without a debugger: the break must come back (and say that it did not trap).
TEST(SysDebug, BreakWithoutADebuggerDoesNothing)
{
    if (sysdebug_tracerpid())
        GTEST_SKIP() << "running under a debugger";
    EXPECT_EQ(sysdebug_break(), 0);
}

} // namespace
