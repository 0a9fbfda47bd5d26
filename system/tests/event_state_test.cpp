// Event state: the held keys come from the installed hook; without one none is held (the single-key
// calls are tested with the platform's, system/tests/cocoa_platform_test.cpp). The classic
// entry points ask the hook for the keys of their codes; Command-period is asked at most once per
// interval. (UniqueTickCount is tested with the random object that uses it.)
#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <thread>
#include <vector>

#include "system/event_state.h"
#include "system/event_state_internal.h"

namespace event_state_test {

namespace {

std::set<long> g_down;    // the keys the hook reports held
std::vector<long> g_asked; // the keys asked, in order
long g_front = 1;
long g_hookcalls = 0;

long keyhook(t_eventstate_key k)
{
    g_hookcalls++;
    g_asked.push_back(k);
    return g_down.count(k) ? 1 : 0;
}
long fronthook() { return g_front; }

class EventState : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_down.clear();
        g_asked.clear();
        g_front = 1;
        g_hookcalls = 0;
        eventstate_setkeyhook(keyhook);
        eventstate_setforegroundhook(fronthook);
    }
    void TearDown() override
    {
        eventstate_setkeyhook(nullptr);
        eventstate_setforegroundhook(nullptr);
        eventstate_setcmdperiodinterval(EVENTSTATE_CMDPERIOD_INTERVAL_MS);
    }
};

TEST(EventStateHeadless, NoHookNoKeyHeld)
{
    eventstate_setkeyhook(nullptr);
    EXPECT_EQ(CmdKeyDown(), 0);
    EXPECT_EQ(ShiftKeyDown(), 0);
    EXPECT_EQ(OptionKeyDown(), 0);
    EXPECT_EQ(IsKeyDown(0), 0);
    EXPECT_EQ(IsLeftMouseButtonDown(), 0);
    EXPECT_EQ(CurrentOptionKeysDown(), 0);
}

TEST_F(EventState, ModifierMaskAsksTheFiveKeysInOrder)
{
    g_down = {EVENTSTATE_KEY_COMMAND, EVENTSTATE_KEY_SHIFT};
    EXPECT_EQ(CurrentOptionKeysDown(), 768);
    g_down.clear();
    EXPECT_EQ(CurrentOptionKeysDown(), 0);

    const struct {
        long key;
        unsigned short bit;
    } bits[] = {{EVENTSTATE_KEY_OPTION, 2048}, {EVENTSTATE_KEY_SHIFT, 512}, {EVENTSTATE_KEY_COMMAND, 256},
                {EVENTSTATE_KEY_CAPSLOCK, 1024}, {EVENTSTATE_KEY_CONTROL, 4096}};
    for (const auto &b : bits) {
        g_down = {b.key};
        EXPECT_EQ(CurrentOptionKeysDown(), b.bit) << b.key;
    }
    g_down = {EVENTSTATE_KEY_OPTION, EVENTSTATE_KEY_SHIFT, EVENTSTATE_KEY_COMMAND, EVENTSTATE_KEY_CAPSLOCK,
              EVENTSTATE_KEY_CONTROL, EVENTSTATE_KEY_LEFTBUTTON, EVENTSTATE_KEY_CODE + 'a'};
    EXPECT_EQ(CurrentOptionKeysDown(), 256 + 512 + 1024 + 2048 + 4096) << "no other bit";

    g_asked.clear();
    CurrentOptionKeysDown();
    EXPECT_EQ(g_asked, (std::vector<long>{EVENTSTATE_KEY_OPTION, EVENTSTATE_KEY_SHIFT, EVENTSTATE_KEY_COMMAND,
                                          EVENTSTATE_KEY_CAPSLOCK, EVENTSTATE_KEY_CONTROL}));
}

TEST_F(EventState, ClassicKeyCodes)
{
    const struct {
        unsigned short classic;
        long key;
    } rows[] = {
        {0, EVENTSTATE_KEY_CODE + 'a'},
        {1, EVENTSTATE_KEY_CODE + 's'},
        {11, EVENTSTATE_KEY_CODE + 'b'},
        {18, EVENTSTATE_KEY_CODE + '1'},
        {29, EVENTSTATE_KEY_CODE + '0'},
        {36, EVENTSTATE_KEY_CODE + 0xff0d}, // return
        {47, EVENTSTATE_KEY_CODE + '.'},
        {49, EVENTSTATE_KEY_CODE + ' '},
        {51, EVENTSTATE_KEY_CODE + 0xff08}, // backspace
        {55, EVENTSTATE_KEY_COMMAND},
        {56, EVENTSTATE_KEY_SHIFT},
        {57, EVENTSTATE_KEY_CAPSLOCK},
        {58, EVENTSTATE_KEY_OPTION},
        {59, EVENTSTATE_KEY_CONTROL},
        {60, EVENTSTATE_KEY_SHIFT},         // right shift
        {122, EVENTSTATE_KEY_CODE + 0xffbe}, // F1
        {111, EVENTSTATE_KEY_CODE + 0xffc9}, // F12
        {123, EVENTSTATE_KEY_CODE + 0xff51}, // left arrow
        {126, EVENTSTATE_KEY_CODE + 0xff52}, // up arrow
        // Codes without a key here.
        {10, 0},
        {52, 0},
        {127, 0},
        {0xffff, 0},
    };
    for (const auto &r : rows)
        EXPECT_EQ(eventstate_classickey(r.classic), r.key) << r.classic;

    // No two codes of the table stand for the same key, except the left and right modifiers.
    std::set<long> seen;
    for (unsigned c = 0; c < 128; c++) {
        const long k = eventstate_classickey(static_cast<unsigned short>(c));
        if (k >= EVENTSTATE_KEY_CODE) {
            EXPECT_TRUE(seen.insert(k).second) << "code " << c << " repeats a key";
        }
    }
}

TEST_F(EventState, IsKeyDownFollowsTheKeyOfTheCode)
{
    EXPECT_EQ(IsKeyDown(55), 0);
    g_down = {EVENTSTATE_KEY_COMMAND};
    EXPECT_EQ(IsKeyDown(55), 1);
    EXPECT_EQ(IsKeyDown(0), 0);
    g_down = {EVENTSTATE_KEY_CODE + 'a'};
    EXPECT_EQ(IsKeyDown(0), 1);
    EXPECT_EQ(IsKeyDown(55), 0);
    g_hookcalls = 0;
    EXPECT_EQ(IsKeyDown(52), 0) << "no key here";
    EXPECT_EQ(g_hookcalls, 0) << "an unmapped code asks nothing";
}

TEST_F(EventState, CommandPeriodIsAskedAtMostOncePerInterval)
{
    eventstate_setcmdperiodinterval(60000); // longer than the test
    g_down = {EVENTSTATE_KEY_COMMAND, EVENTSTATE_KEY_CODE + '.'};
    EXPECT_EQ(CmdPeriodDown(), 1);
    const long calls = g_hookcalls;
    g_down.clear();
    for (int i = 0; i < 100; i++)
        EXPECT_EQ(CmdPeriodDown(), 1) << "the kept answer";
    EXPECT_EQ(g_hookcalls, calls) << "no question within the interval";
    EXPECT_EQ(eventstate_cmdperiod_ask(), 0) << "asked now";

    eventstate_setkeyhook(keyhook); // a new hook forgets the kept answer
    EXPECT_EQ(CmdPeriodDown(), 0);

    eventstate_setcmdperiodinterval(1);
    g_down = {EVENTSTATE_KEY_COMMAND, EVENTSTATE_KEY_CODE + '.'};
    EXPECT_EQ(CmdPeriodDown(), 1);
    g_down.clear();
    // After the interval the hooks are asked again.
    for (int i = 0; i < 1000 && CmdPeriodDown() != 0; i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(CmdPeriodDown(), 0);
}

} // namespace

}  // namespace event_state_test
