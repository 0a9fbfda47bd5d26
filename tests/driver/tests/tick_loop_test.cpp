// The driver's tick loop on its virtual clock, and the two test classes, without a patcher.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "core/kernel/atom.h"
#include "core/kernel/object.h"
#include "core/kernel/outlet.h"
#include "core/kernel/connection.h"
#include "core/kernel/typedmess.h"
#include "core/kernel/symbol.h"
#include "core/kernel/kernel_internal.h"
#include "core/sched/clock.h"
#include "core/sched/defer.h"
#include "core/sched/qelem.h"
#include "core/sched/scheduler.h"
#include "core/shell/nox.h"
#include "tests/support/test_classes.h"
#include "tests/support/test_kernel.h"
#include "tests/support/test_objects.h"
#include "tests/support/tick_loop.h"

namespace {

// Both callbacks append here in the order they fire; SetUp clears it, so each test compares only
// its own entries.
std::vector<std::string> s_events;

// A clock's argument is looked at as an object (the scheduler that serves it), so it starts with
// room for an object header.
struct Named {
    t_object ob{};
    const char *name;
    explicit Named(const char *n) : name(n) {}
};

// Records the logical time, cut to whole milliseconds, and the name of the Named passed to
// clock_new; a clock delayed 600000 ms gives "clock at 600000 far".
void record_clock(void *arg)
{
    s_events.push_back("clock at " + std::to_string(static_cast<long>(nox_tickloop_now())) + " " +
                       static_cast<Named *>(arg)->name);
}

// Ignores its arguments and records only the logical time at which the system queue ran it.
void record_defer(t_object *, t_symbol *, short, t_atom *) { s_events.push_back("sys_low at " + std::to_string(static_cast<long>(nox_tickloop_now()))); }

class TickLoop : public ::testing::Test {
protected:
    void SetUp() override
    {
        nox_test_boot();
        nox_test_classes_init();
        // Empty whatever earlier tests left waiting, then start the virtual clock at 0.
        nox_tickloop_install(0);
        // Draining leftovers may move the virtual clock forward, so the second install brings it
        // back to 0 before the test starts.
        nox_tickloop_run(-1, 5);
        nox_tickloop_install(0);
        double t = 0;
        sched_takepoll(1, &t);
        s_events.clear();
        // Clears rows posted by boot or by earlier tests, so nox_test_console_take returns only
        // this test's rows.
        nox_test_console_clear();
    }
    void TearDown() override { nox_tickloop_uninstall(); }
};

TEST_F(TickLoop, FarClockAndSystemQueueBothRunAndTheRunEndsAtOnce)
{
    Named far("far");
    // A clock ten minutes ahead and a queued low-priority call: the run must serve both without a
    // time limit.
    t_clock *c = clock_new(&far, record_clock);
    clock_fdelay(c, 600000);
    defer_sys_low(nullptr, nox_kernel_internal::as_method(record_defer), nullptr, 0, nullptr);
    // Read before the run; the test expects the serial number to grow by exactly the number of
    // ticks the run reports.
    long serial = static_cast<long>(g_nox_serialno);
    auto start = std::chrono::steady_clock::now();
    NoxTickResult r = nox_tickloop_run(-1, 30);
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(r.end, NoxTickEnd::idle);
    EXPECT_LT(wall, 5.0); // virtual time: ten minutes pass without waiting
    ASSERT_EQ(s_events.size(), 2u);
    // The system queue runs once its flush period (33.33 ms) has passed; the clock at its time.
    EXPECT_EQ(s_events[0].rfind("sys_low at ", 0), 0u) << s_events[0];
    // substr(11) skips the 11-character prefix "sys_low at " to read the time.
    EXPECT_GT(std::stod(s_events[0].substr(11)), 33);
    EXPECT_LT(std::stod(s_events[0].substr(11)), 100);
    EXPECT_EQ(s_events[1], "clock at 600000 far");
    EXPECT_EQ(r.time, 600000);
    EXPECT_EQ(static_cast<long>(g_nox_serialno) - serial, r.ticks);
    // After an idle end, nothing may be left: no clock waits and the system queue is empty.
    EXPECT_EQ(scheduler_nextwaketime(nullptr), 0);
    EXPECT_EQ(sysqelem_queuelength(), 0);
    clock_free(c);
}

TEST_F(TickLoop, TimeLimitStopsBeforeALaterClock)
{
    Named far("far"), nearby("near");
    t_clock *c = clock_new(&far, record_clock);
    t_clock *near = clock_new(&nearby, record_clock);
    clock_fdelay(c, 600000);
    clock_fdelay(near, 100); // due at the limit itself: runs
    // The run stops at 100 ms with end limit; the far clock stays scheduled, as the wake time of
    // 600000 shows.
    NoxTickResult r = nox_tickloop_run(100, 30);
    EXPECT_EQ(r.end, NoxTickEnd::limit);
    EXPECT_EQ(r.time, 100);
    EXPECT_EQ(s_events, (std::vector<std::string>{"clock at 100 near"}));
    double wake = 0;
    ASSERT_EQ(scheduler_nextwaketime(&wake), 1);
    EXPECT_EQ(wake, 600000);
    clock_free(c);
    clock_free(near);
    // Freeing both clocks leaves nothing scheduled.
    EXPECT_EQ(scheduler_nextwaketime(&wake), 0);
}

TEST_F(TickLoop, NothingPendingEndsAfterOneTick)
{
    // With nothing queued, one tick is enough to see idle, and the clock stays at 0.
    NoxTickResult r = nox_tickloop_run(-1, 30);
    EXPECT_EQ(r.end, NoxTickEnd::idle);
    EXPECT_EQ(r.ticks, 1);
    EXPECT_EQ(r.time, 0);
}

// A call that queues itself again keeps the time still; the wall-clock guard ends the run.
bool s_requeue = false;

// Defers itself again while s_requeue is set, so every tick finds work and the logical time never
// moves.
void requeue(t_object *, t_symbol *, short, t_atom *)
{
    if (s_requeue)
        defer_low(nullptr, nox_kernel_internal::as_method(requeue), nullptr, 0, nullptr);
}

TEST_F(TickLoop, EndlessWorkIsStoppedByTheGuard)
{
    s_requeue = true;
    defer_low(nullptr, nox_kernel_internal::as_method(requeue), nullptr, 0, nullptr);
    // The 0.2 s wall-clock guard is the only way this run can end.
    NoxTickResult r = nox_tickloop_run(-1, 0.2);
    EXPECT_EQ(r.end, NoxTickEnd::guard);
    EXPECT_EQ(r.time, 0);
    EXPECT_GT(r.ticks, 1);
    // With the flag cleared, the last pending call runs without queuing itself again, and a final
    // run drains it, so the next test starts empty.
    s_requeue = false;
    EXPECT_EQ(nox_tickloop_run(-1, 5).end, NoxTickEnd::idle);
}

// ---- the test classes ----

struct PostCase {
    // own holds the object's creation arguments, selector and args the message sent to it, and
    // expected the text it posts; int, float and list messages post only their arguments, while
    // other selectors are posted too.
    std::vector<t_atom> own;
    const char *selector;
    std::vector<t_atom> args;
    const char *expected;
};

TEST(TestClasses, PostTextIsArgumentsBlankMessage)
{
    using nox_test::F;
    using nox_test::L;
    using nox_test::S;
    const std::vector<PostCase> cases = {
        {{L(150)}, "bang", {}, "150 bang"},
        {{}, "bang", {}, "bang"},
        {{L(1), S("a")}, "int", {L(5)}, "1 a 5"},
        {{}, "float", {F(2.5)}, "2.5"},
        {{}, "list", {L(1), F(2.5), S("x")}, "1 2.5 x"},
        {{}, "symbol", {S("x")}, "symbol x"},
        {{L(7)}, "foo", {L(1), L(2)}, "7 foo 1 2"},
    };
    // Not a fixture test, so it boots the kernel itself.
    nox_test_boot();
    for (const PostCase &c : cases)
        EXPECT_EQ(nox_test_post_text(static_cast<long>(c.own.size()), c.own.data(), gensym(c.selector),
                                     static_cast<long>(c.args.size()), c.args.data()),
                  c.expected)
            << c.selector;
}

// Each test.bang fires from its clock when the run reaches it; the plain one sends bang, the
// valued one sends 7, and test.post prefixes its own 150, giving "150 bang" and "150 7".
TEST_F(TickLoop, BangSendsFromItsClockAndOnInput)
{
    t_atom arg = nox_test::L(150);
    t_object *post = static_cast<t_object *>(object_new_typed(gensym("box"), gensym("test.post"), 1, &arg));
    t_atom seven = nox_test::L(7);
    t_object *plain = static_cast<t_object *>(object_new_typed(gensym("box"), gensym("test.bang"), 0, nullptr));
    t_object *valued = static_cast<t_object *>(object_new_typed(gensym("box"), gensym("test.bang"), 1, &seven));
    ASSERT_TRUE(post && plain && valued);
    ASSERT_EQ(outlet_add(outlet_nth(plain, 0), post), 0);
    ASSERT_EQ(outlet_add(outlet_nth(valued, 0), post), 0);
    EXPECT_TRUE(nox_test_console_take().empty()); // nothing before the clock's time has come
    nox_tickloop_run(-1, 30);
    EXPECT_EQ(nox_test_console_take(), (std::vector<std::string>{"post: 150 bang", "post: 150 7"}));
    // Any message, even an unknown selector, makes the plain test.bang send bang once more.
    typedmess(plain, gensym("foo"), 0, nullptr);
    EXPECT_EQ(nox_test_console_take(), (std::vector<std::string>{"post: 150 bang"}));
    object_free(plain);
    object_free(valued);
    object_free(post);
}

} // namespace
