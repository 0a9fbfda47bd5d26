// Event state: the held keys come from the installed hook; without one none is held.
#include <gtest/gtest.h>

#include "system/event_state.h"

namespace {

long g_cmd = 0, g_shift = 0;
long keyhook(t_eventstate_key k)
{
    return k == EVENTSTATE_KEY_COMMAND ? g_cmd : (k == EVENTSTATE_KEY_SHIFT ? g_shift : 0);
}

TEST(EventState, KeysComeFromTheHook)
{
    EXPECT_EQ(CmdKeyDown(), 0); // no hook: headless
    EXPECT_EQ(ShiftKeyDown(), 0);
    eventstate_setkeyhook(keyhook);
    g_cmd = 1;
    EXPECT_EQ(CmdKeyDown(), 1);
    EXPECT_EQ(ShiftKeyDown(), 0);
    g_shift = 7; // any non-zero answer counts as held
    EXPECT_EQ(ShiftKeyDown(), 1);
    eventstate_setkeyhook(nullptr);
    EXPECT_EQ(CmdKeyDown(), 0);
    EXPECT_EQ(ShiftKeyDown(), 0);
}

} // namespace
