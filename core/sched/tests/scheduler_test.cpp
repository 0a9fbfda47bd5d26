// Clocks and schedulers: ordering, logical time, slop, throttle, chaining, purging, real time.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>
#include <time.h>
#include <vector>

#include "core/kernel/critical.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/kernel/systhread.h"
#include "core/sched/tests/sched_test_util.h"

namespace {

// A clock's argument that records the run order and the time its scheduler reported.
struct Probe {
    // Probe begins with a t_object so that its address can also be passed where an object is
    // expected.
    t_object ob; // room for the magic test of scheduler_fromobject
    int id;
    // Optional list that receives the ids in run order; null means run order is not recorded.
    std::vector<int> *order;
    // Optional list that receives the scheduler time clock_getftime reports during each run.
    std::vector<double> *times;
    t_clock *clock;
    double respace; // > 0: set itself again with clock_fdelay
    // Atomic because other threads read the count while a poller thread runs the clock.
    std::atomic<int> runs;
    // Upper bound on runs while respace is positive; it is unused otherwise.
    int maxruns;
};

// Records the id and the reported time, counts the run, and may set the clock again from inside
// its own run, so each new delay starts from that run's reported time.
void probe_fn(void *arg)
{
    auto *p = static_cast<Probe *>(arg);
    if (p->order)
        p->order->push_back(p->id);
    double t = 0;
    clock_getftime(&t);
    if (p->times)
        p->times->push_back(t);
    p->runs++;
    // runs was already incremented, so a probe with maxruns 50 runs exactly 50 times: the 50th run
    // sees runs == 50 and does not set itself again.
    if (p->respace > 0 && p->runs < p->maxruns)
        clock_fdelay(p->clock, p->respace);
}

// The Probe is value-initialized, so respace, runs and maxruns start at zero. The clock goes on
// the given scheduler, or through clock_new when none is given.
Probe *probe_new(int id, std::vector<int> *order, std::vector<double> *times, t_scheduler *s = nullptr)
{
    auto *p = new Probe{};
    p->id = id;
    p->order = order;
    p->times = times;
    p->clock = s ? clock_new_withscheduler(p, probe_fn, s) : clock_new(p, probe_fn);
    return p;
}

void probe_free(Probe *p)
{
    // The clock is freed before the Probe, because the clock holds the Probe as its argument.
    clock_free(p->clock);
    delete p;
}

using SchedulerTest = SchedFixture;

// A thread that polls the global scheduler, with ever later times, until it is destroyed.
class Poller {
public:
    // Time moves forward by 1 on every pass, so each poll sees a later time than the one before
    // it.
    explicit Poller(bool yield) : m_thread([this, yield] {
        double t = 0;
        while (!m_stop) {
            t += 1;
            sched_takepoll(0, &t);
            if (yield)
                std::this_thread::yield();
        }
    }) {}
    // Stops the loop and joins the thread, so resetting the owning pointer ends all polling before
    // any count is read.
    ~Poller()
    {
        m_stop = true;
        m_thread.join();
    }

private:
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};


// Clocks due at the same time run in the order they were set, and setting a clock again places it
// behind the clocks already waiting at that time.
TEST_F(SchedulerTest, EqualTimesRunInSetOrderAndResetGoesBehind)
{
    std::vector<int> order;
    Probe *a = probe_new(1, &order, nullptr), *b = probe_new(2, &order, nullptr), *c = probe_new(3, &order, nullptr);
    clock_fset(a->clock, 50);
    clock_fset(b->clock, 50);
    clock_fset(c->clock, 50);
    poll(60);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));

    order.clear();
    clock_fset(a->clock, 100);
    clock_fset(b->clock, 100);
    clock_fset(c->clock, 100);
    clock_fset(a->clock, 100); // re-set: behind the equals already waiting
    poll(100);
    EXPECT_EQ(order, (std::vector<int>{2, 3, 1}));
    for (Probe *p : {a, b, c})
        probe_free(p);
}

// With the time at 1000, each setter gives a logical time and a wake time. Examples: delay 30
// gives 1030, a negative integer delay gives 1000, fdelay -5 gives 995, fdelay2 100,20 gives
// logical 1100 and wake 1120, set and fset take absolute times, and fset2 10,3 gives 10 and 13.
TEST_F(SchedulerTest, SettingFamilyTimes)
{
    scheduler_settime(g_global_scheduler, 1000);
    Probe *p = probe_new(1, nullptr, nullptr);
    struct Case {
        const char *name;
        void (*set)(t_clock *);
        double logical, wake;
    } cases[] = {
        {"delay", [](t_clock *c) { clock_delay(c, 30); }, 1030, 1030},
        {"delay negative", [](t_clock *c) { clock_delay(c, -5); }, 1000, 1000},
        {"fdelay negative", [](t_clock *c) { clock_fdelay(c, -5); }, 995, 995},
        {"fdelay2", [](t_clock *c) { clock_fdelay2(c, 100, 20); }, 1100, 1120},
        {"set", [](t_clock *c) { clock_set(c, 7); }, 7, 7},
        {"fset", [](t_clock *c) { clock_fset(c, 7.5); }, 7.5, 7.5},
        {"fset2", [](t_clock *c) { clock_fset2(c, 10, 3); }, 10, 13},
    };
    // The same clock is set again in each case, and it must stay the only entry in the pending
    // list each time.
    for (const Case &k : cases) {
        k.set(p->clock);
        EXPECT_EQ(p->clock->c_logical, k.logical) << k.name;
        EXPECT_EQ(p->clock->c_wake, k.wake) << k.name;
        EXPECT_TRUE(clock_isset(p->clock)) << k.name;
        EXPECT_EQ(g_global_scheduler->s_pending, p->clock) << k.name; // one list entry only
        EXPECT_EQ(p->clock->c_next, nullptr) << k.name;
    }
    clock_unset(p->clock);
    EXPECT_FALSE(clock_isset(p->clock));
    EXPECT_EQ(g_global_scheduler->s_pending, nullptr);
    clock_unset(p->clock); // unsetting an idle clock does nothing
    probe_free(p);
}

// A clock whose time is already past, 195 at time 200, runs at the very next poll.
TEST_F(SchedulerTest, PastClockRunsAtNextPoll)
{
    std::vector<int> order;
    scheduler_settime(g_global_scheduler, 200);
    Probe *p = probe_new(1, &order, nullptr);
    clock_fdelay(p->clock, -5);
    poll(200);
    EXPECT_EQ(order.size(), 1u);
    probe_free(p);
}

// With the fixture's poll throttle of 20, the 25 clocks due at 10 to 34 run as 20 on the first
// poll and 5 on the second, in time order.
TEST_F(SchedulerTest, PollThrottleSplitsDueClocks)
{
    std::vector<int> order;
    std::vector<Probe *> probes;
    for (int i = 0; i < 25; i++) {
        probes.push_back(probe_new(i, &order, nullptr));
        clock_fset(probes.back()->clock, 10 + i);
    }
    poll(100);
    ASSERT_EQ(order.size(), 20u);
    for (int i = 0; i < 20; i++)
        EXPECT_EQ(order[i], i);
    poll(101);
    ASSERT_EQ(order.size(), 25u);
    for (int i = 20; i < 25; i++)
        EXPECT_EQ(order[i], i);

    // A throttle of 0 runs no clock; a negative one sets no bound.
    order.clear();
    t_atom_long old;
    sched_setpollthrottle(0, &old);
    for (Probe *p : probes)
        clock_fset(p->clock, 200);
    poll(300);
    EXPECT_TRUE(order.empty());
    // A negative throttle such as -5 lifts the limit, so one poll runs all 25 clocks; the call
    // reports 0 as the previous throttle.
    sched_setpollthrottle(-5, &old);
    EXPECT_EQ(old, 0);
    poll(300);
    EXPECT_EQ(order.size(), 25u);
    EXPECT_EQ(sched_setpollthrottle(-1, &old), -5); // -1 only reads
    EXPECT_EQ(sched_setpollthrottle(-1, &old), -5);
    for (Probe *p : probes)
        probe_free(p);
}

// With the fixture's slop of 25, a clock due at 100 reports its own time when the poll comes less
// than 25 late and the poll's time otherwise: a poll at 124.9 reports 100, one at 125 reports 125.
TEST_F(SchedulerTest, SlopDecidesReportedTime)
{
    struct Case {
        double poll, reported;
    } cases[] = {{100, 100}, {110, 100}, {124.9, 100}, {125, 125}, {130, 130}};
    for (const Case &k : cases) {
        std::vector<double> times;
        Probe *p = probe_new(1, nullptr, &times);
        clock_fset(p->clock, 100);
        poll(k.poll);
        ASSERT_EQ(times.size(), 1u) << k.poll;
        EXPECT_DOUBLE_EQ(times[0], k.reported) << "polled at " << k.poll;
        double after = 0;
        scheduler_gettime(g_global_scheduler, &after);
        EXPECT_EQ(after, k.poll); // after the poll the scheduler is at the poll's time
        probe_free(p);
        // The time goes back to 0 so that each case starts the same way.
        scheduler_settime(g_global_scheduler, 0);
    }
}

// The probe sets itself again 10 ms after each run's reported time. Polls come every 7.3, always
// less than 10 late, which is under the slop of 25, so run i reports exactly 10·(i+1). For
// example, the poll at 14.6 runs the clock due at 10, which reports 10 and sets itself for 20.
TEST_F(SchedulerTest, SelfRescheduledClockStaysExactWhenPolledLate)
{
    std::vector<double> times;
    Probe *p = probe_new(1, nullptr, &times);
    p->respace = 10;
    p->maxruns = 50;
    clock_fset(p->clock, 10);
    // Polls come late by a varying amount below the slop.
    double t = 0;
    // The 200-poll cap, up to time 1460, leaves room for the 50 runs that need about 500 ms and
    // stops the loop if the clock stops firing.
    for (int i = 0; i < 200 && p->runs < p->maxruns; i++) {
        t += 7.3;
        poll(t);
    }
    ASSERT_EQ(times.size(), 50u);
    for (size_t i = 0; i < times.size(); i++)
        EXPECT_DOUBLE_EQ(times[i], 10.0 * static_cast<double>(i + 1));
    probe_free(p);
}

// fdelay2 with a wake offset of 20 holds the run until 1120, yet the clock still reports its
// logical time of 1100.
TEST_F(SchedulerTest, WakeOffsetWakesLaterButReportsLogicalTime)
{
    std::vector<double> times;
    scheduler_settime(g_global_scheduler, 1000);
    Probe *p = probe_new(1, nullptr, &times);
    clock_fdelay2(p->clock, 100, 20);
    poll(1119.9);
    EXPECT_TRUE(times.empty());
    poll(1120);
    ASSERT_EQ(times.size(), 1u);
    EXPECT_DOUBLE_EQ(times[0], 1100);
    probe_free(p);
}

// A clock runs inside a scheduler-class event context whose object is the clock's argument; like
// Probe, Seen begins with a t_object.
TEST_F(SchedulerTest, ClockRunsInsideSchedulerEventContext)
{
    struct Seen {
        t_object ob;
        t_atom_long cls = -1;
        void *object = nullptr;
    } seen{};
    t_clock *c = clock_new(&seen, [](void *arg) {
        auto *s = static_cast<Seen *>(arg);
        t_eventcontext *ec = eventcontext_get();
        s->cls = ec ? ec->ec_class : -1;
        s->object = ec ? ec->ec_object : nullptr;
    });
    clock_fset(c, 1);
    poll(1);
    EXPECT_EQ(seen.cls, EVENTCONTEXT_CLASS_SCHEDULER);
    EXPECT_EQ(seen.object, &seen);
    clock_free(c);
}

// Every-poll clocks run on each poll, with no set time, until they are unset.
TEST_F(SchedulerTest, EveryPollClocksRunEachPollUntilUnset)
{
    std::vector<int> order;
    Probe *a = probe_new(1, &order, nullptr), *b = probe_new(2, &order, nullptr);
    clock_everytime_set(a->clock);
    clock_everytime_set(b->clock); // newest first
    poll(1);
    poll(2);
    EXPECT_EQ(order, (std::vector<int>{2, 1, 2, 1}));
    clock_unset(b->clock);
    order.clear();
    poll(3);
    EXPECT_EQ(order, (std::vector<int>{1}));
    probe_free(a);
    probe_free(b);
}

// A clock freed while set leaves the pending list; if it ran anyway the callback would fail the
// test.
TEST_F(SchedulerTest, FreeingASetClockUnsetsIt)
{
    t_clock *c = clock_new(nullptr, [](void *) { FAIL() << "freed clock ran"; });
    clock_fset(c, 5);
    clock_free(c);
    EXPECT_EQ(g_global_scheduler->s_pending, nullptr);
    poll(10);
}

// Once an object is marked for a scheduler purge, freeing it unsets every clock it owns on its own
// scheduler, the global one and the main-thread one; an unowned clock due at the same time stays
// set.
TEST_F(SchedulerTest, DestroyingMarkedOwnerPurgesItsClocksEverywhere)
{
    t_scheduler *mainsched = scheduler_getglobal(1);
    t_scheduler *own = scheduler_new();
    SchedTestObject *x = sched_test_object_new();
    // scheduler_fromobject finds the object's scheduler under its "#S" entry.
    object_obex_store(&x->ob, gensym("#S"), reinterpret_cast<t_object *>(own));
    ASSERT_EQ(scheduler_fromobject(&x->ob), own);

    std::vector<int> order;
    Probe *ps[3] = {probe_new(1, &order, nullptr, own), probe_new(2, &order, nullptr, g_global_scheduler),
                    probe_new(3, &order, nullptr, mainsched)};
    Probe *other = probe_new(4, &order, nullptr, g_global_scheduler); // not owned
    for (Probe *p : ps) {
        clock_setowner(p->clock, &x->ob);
        clock_fset(p->clock, 5);
    }
    clock_fset(other->clock, 5);
    object_obex_needsschedpurge_set(&x->ob, 1);
    object_free(x);
    for (Probe *p : ps)
        EXPECT_FALSE(clock_isset(p->clock)) << p->id;
    EXPECT_TRUE(clock_isset(other->clock));
    for (Probe *p : ps)
        probe_free(p);
    probe_free(other);
    object_free(own);
}

// Without the purge mark, freeing the owner leaves its clock set.
TEST_F(SchedulerTest, UnmarkedOwnerKeepsItsClocks)
{
    SchedTestObject *x = sched_test_object_new();
    Probe *p = probe_new(1, nullptr, nullptr);
    clock_setowner(p->clock, &x->ob);
    clock_fset(p->clock, 5);
    object_free(x);
    EXPECT_TRUE(clock_isset(p->clock));
    probe_free(p);
}

// A new scheduler copies the global time when it is made and runs only through scheduler_run. The
// clock is due at 4331, so running to 4330 does nothing and running to 4340 fires it.
TEST_F(SchedulerTest, NewSchedulerStartsAtGlobalTimeAndRunsOnItsOwn)
{
    scheduler_settime(g_global_scheduler, 4321);
    t_scheduler *s = scheduler_new();
    double t = 0;
    scheduler_gettime(s, &t);
    EXPECT_EQ(t, 4321);

    std::vector<double> times;
    std::vector<int> order;
    Probe *p = probe_new(1, &order, &times, s);
    clock_fdelay(p->clock, 10); // at 4331
    poll(5000);                 // the global poll does not run it
    EXPECT_TRUE(order.empty());
    scheduler_run(s, 4330);
    EXPECT_TRUE(order.empty());
    scheduler_run(s, 4340);
    ASSERT_EQ(times.size(), 1u);
    EXPECT_EQ(times[0], 4331); // the clock's logical time, seen through the current scheduler
    scheduler_gettime(s, &t);
    EXPECT_EQ(t, 4340);
    EXPECT_EQ(scheduler_get(), g_global_scheduler); // the run restored the current scheduler

    // Shifting moves the scheduler's time forward by 100, from 4340 to 4440.
    scheduler_shift(s, 100);
    scheduler_gettime(s, &t);
    EXPECT_EQ(t, 4440);
    probe_free(p);
    object_free(s);
}

// Chaining a scheduler to the global one moves its pending clocks into the global list behind
// global clocks of equal time and drops any wake offset. Unchaining moves them back in their
// order.
TEST_F(SchedulerTest, ChainingMovesClocksBehindGlobalEqualsAndBack)
{
    t_scheduler *s = scheduler_new();
    scheduler_settime(s, 1);
    std::vector<int> order;
    Probe *g1 = probe_new(1, &order, nullptr, g_global_scheduler);
    Probe *s1 = probe_new(2, &order, nullptr, s), *s2 = probe_new(3, &order, nullptr, s);
    clock_fset(s1->clock, 50);
    clock_fset2(s2->clock, 60, 5); // the offset is dropped by the move
    // g1 is set after s1 at the same time, yet it is listed first because moved clocks go behind
    // global equals.
    clock_fset(g1->clock, 50);
    t_atom_long chained = scheduler_chainedcount();
    scheduler_chaintoglobal(s, 1);
    EXPECT_EQ(scheduler_getchaintoglobal(s), 1);
    EXPECT_EQ(scheduler_chainedcount(), chained + 1);
    EXPECT_EQ(s->s_pending, nullptr);
    EXPECT_EQ(s2->clock->c_wake, 60);
    std::vector<int> listed;
    for (t_clock *c = g_global_scheduler->s_pending; c; c = c->c_next)
        listed.push_back(static_cast<Probe *>(c->c_arg)->id);
    EXPECT_EQ(listed, (std::vector<int>{1, 2, 3}));
    scheduler_chaintoglobal(s, 1); // no change
    EXPECT_EQ(scheduler_chainedcount(), chained + 1);

    // Unchaining returns s1 and s2 to s, leaves g1 alone in the global list, and takes the chained
    // count back to its starting value.
    scheduler_chaintoglobal(s, 0);
    EXPECT_EQ(scheduler_chainedcount(), chained);
    listed.clear();
    for (t_clock *c = s->s_pending; c; c = c->c_next)
        listed.push_back(static_cast<Probe *>(c->c_arg)->id);
    EXPECT_EQ(listed, (std::vector<int>{2, 3}));
    EXPECT_EQ(g_global_scheduler->s_pending, g1->clock);
    EXPECT_EQ(g1->clock->c_next, nullptr);

    // Chained again, the global poll runs its clocks.
    scheduler_chaintoglobal(s, 1);
    poll(100);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
    for (Probe *p : {g1, s1, s2})
        probe_free(p);
    object_free(s);
    // Freeing a chained scheduler also takes it out of the chained count.
    EXPECT_EQ(scheduler_chainedcount(), chained);
}

// Another thread is possible only while some scheduler is not chained to the global one, or while
// overdrive is on; the global and main-thread schedulers alone give 0.
TEST_F(SchedulerTest, AnyThreadsPossible)
{
    scheduler_getglobal(1);
    EXPECT_EQ(scheduler_any_threads_possible(), 0);
    EXPECT_EQ(scheduler_allchainedtoglobal(), 1);
    t_scheduler *s = scheduler_new();
    EXPECT_EQ(scheduler_any_threads_possible(), 1);
    scheduler_chaintoglobal(s, 1);
    EXPECT_EQ(scheduler_any_threads_possible(), 0);
    g_nox_overdrive = 1;
    EXPECT_EQ(scheduler_any_threads_possible(), 1);
    // Overdrive is turned back off here so that later tests do not see it.
    g_nox_overdrive = 0;
    object_free(s);
    EXPECT_EQ(scheduler_any_threads_possible(), 0);
}

// While another thread holds s's timer lock and the global region, scheduler_run and poll run
// nothing, not even every-poll clocks, and they return instead of waiting. If they waited, the
// test would hang, since the holder lets go only after stage becomes 2.
TEST_F(SchedulerTest, BusyTimerLockSkipsRunAndPoll)
{
    std::vector<int> order;
    t_scheduler *s = scheduler_new();
    Probe *own = probe_new(1, &order, nullptr, s);
    Probe *every = probe_new(2, &order, nullptr, g_global_scheduler);
    Probe *due = probe_new(3, &order, nullptr, g_global_scheduler);
    clock_fset(own->clock, 1);
    clock_everytime_set(every->clock);
    clock_fset(due->clock, 1);

    std::atomic<int> stage{0};
    std::thread holder([&] {
        critical_enter(s->s_timerlock);
        critical_enter(nullptr); // the global region: the global scheduler's timer lock
        stage = 1;
        while (stage != 2)
            std::this_thread::yield();
        critical_exit(nullptr);
        critical_exit(s->s_timerlock);
    });
    while (stage != 1)
        std::this_thread::yield();
    scheduler_run(s, 100);
    poll(100);
    EXPECT_TRUE(order.empty()); // not even the every-poll clock
    stage = 2;
    holder.join();
    scheduler_run(s, 100);
    poll(100);
    // After the locks are released, the run fires own (1); the poll then runs the every-poll clock
    // (2) before the due clock (3).
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
    for (Probe *p : {own, every, due})
        probe_free(p);
    object_free(s);
}

// Stopping unsets pending clocks, and a clock set while stopped is dropped by the next poll; after
// a restart, clocks run again.
TEST_F(SchedulerTest, StopDropsClocksUntilRestart)
{
    std::vector<int> order;
    Probe *p = probe_new(1, &order, nullptr);
    clock_fset(p->clock, 5);
    sched_stop();
    EXPECT_EQ(sched_isstopped(), 1);
    EXPECT_FALSE(clock_isset(p->clock));
    clock_delay(p->clock, 0);
    poll(10); // dropped by the poll
    EXPECT_FALSE(clock_isset(p->clock));
    sched_restart();
    clock_delay(p->clock, 0);
    poll(20);
    EXPECT_EQ(order, (std::vector<int>{1}));
    probe_free(p);
}

// Each thread has its own current scheduler, the global one when none was set. scheduler_set
// returns the previous one, and nullptr goes back to the global one.
TEST_F(SchedulerTest, CurrentSchedulerPerThread)
{
    t_scheduler *s = scheduler_new();
    EXPECT_EQ(scheduler_set(s), g_global_scheduler);
    EXPECT_EQ(scheduler_get(), s);
    std::thread([] { EXPECT_EQ(scheduler_get(), g_global_scheduler); }).join();
    EXPECT_EQ(scheduler_set(nullptr), s);
    EXPECT_EQ(scheduler_get(), g_global_scheduler);
    scheduler_set(s);
    object_free(s); // freeing the current scheduler clears it
    EXPECT_EQ(scheduler_get(), g_global_scheduler);
}

// The dump posts the time with four decimals, then one line per pending clock: its index, a "t"
// field, the wake time 22 (20 plus the offset 2), the logical time 20, and a final 0.
TEST_F(SchedulerTest, TakedumpListsPendingClocks)
{
    Probe *p = probe_new(1, nullptr, nullptr);
    scheduler_settime(g_global_scheduler, 12.5);
    clock_fset2(p->clock, 20, 2);
    nox_test_console_clear();
    sched_takedump();
    auto lines = nox_test_console_take();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "post: time 12.5000");
    EXPECT_EQ(lines[1], "post:   1: t    22.00    20.00     0");
    probe_free(p);
}

// The real-time case: a thread polls every millisecond at the monotonic clock's time; 100 clocks
// 10 ms apart, each set from the previous one's function, see logical times exactly 10 ms apart.
TEST_F(SchedulerTest, RealTimeClocksKeepExactSpacing)
{
    // Milliseconds from the monotonic clock, the same base the ticker uses for its poll times.
    auto now_ms = [] {
        struct timespec ts;
        clock_gettime(CLOCK_MONOTONIC, &ts);
        return ts.tv_sec * 1e3 + ts.tv_nsec * 1e-6;
    };
    double t0 = now_ms();
    // Starting the scheduler at the real time makes the first clock due 10 ms from now instead of
    // far in the past.
    scheduler_settime(g_global_scheduler, t0);
    // A slop this large keeps the test robust on a loaded machine: only a tick more than 2 s late
    // would make a clock report the poll's time.
    sched_setslop(nullptr, 2000.0);
    std::vector<double> times;
    Probe *p = probe_new(1, nullptr, &times);
    p->respace = 10;
    p->maxruns = 100;
    clock_fset(p->clock, t0 + 10);
    std::atomic<bool> done{false};
    std::thread ticker([&] {
        while (!done) {
            double t = now_ms();
            sched_takepoll(0, &t);
            systhread_sleep(1);
        }
    });
    // A 60-second limit keeps a broken scheduler from hanging the test; the size check below then
    // fails.
    double limit = t0 + 60000;
    while (p->runs < 100 && now_ms() < limit)
        systhread_sleep(5);
    done = true;
    ticker.join();
    ASSERT_EQ(times.size(), 100u);
    // Each run sets the next one from its own logical time, so the reported times stay 10 ms apart
    // however late the ticker's polls come.
    for (size_t i = 1; i < times.size(); i++)
        EXPECT_NEAR(times[i] - times[i - 1], 10.0, 1e-6) << i;
    probe_free(p);
}

} // namespace

namespace {

// Many clocks set, re-set and unset in random order (with many equal times) must fire in wake-time
// order, equal times in the order of their last setting: checked against a simple model.
TEST_F(SchedulerTest, RandomSetUnsetKeepsOrderAgainstModel)
{
    // Many clocks are set, set again and unset at random; they must fire in time order, with equal
    // times in the order of their last setting, checked against a simple model.
    constexpr int kClocks = 3000;
    std::vector<int> order;
    std::vector<Probe *> probes;
    for (int i = 0; i < kClocks; i++)
        probes.push_back(probe_new(i, &order, nullptr));
    struct Entry {
        double wake;
        long seq;
        int id;
    };
    // Each model entry holds a clock's time (-1 when unset), the sequence number of its last
    // setting and the clock's id; seq breaks ties between equal times.
    std::vector<Entry> model(kClocks, Entry{-1, 0, 0});
    // A fixed-seed xorshift generator makes every run of the test follow the same steps.
    uint64_t rng = 42;
    auto next = [&rng] {
        rng ^= rng << 13;
        rng ^= rng >> 7;
        rng ^= rng << 17;
        return rng;
    };
    long seq = 0;
    for (int step = 0; step < 20000; step++) {
        int i = static_cast<int>(next() % kClocks);
        // About one step in five unsets a clock, so unset clocks are common.
        if (next() % 5 == 0) {
            clock_unset(probes[i]->clock);
            model[i].wake = -1;
        } else {
            // Only 50 distinct times, from 10 to 59, so many clocks share a time.
            double t = 10 + static_cast<double>(next() % 50); // few distinct times: many equals
            clock_fset(probes[i]->clock, t);
            model[i] = Entry{t, seq++, i};
        }
    }
    // Level 0 is sorted and holds exactly the set clocks.
    int listed = 0;
    double last = -1;
    // The bottom list of the global scheduler must be in time order and hold exactly the set
    // clocks.
    for (t_clock *c = g_global_scheduler->s_pending; c; c = c->c_next, listed++) {
        EXPECT_LE(last, c->c_wake);
        last = c->c_wake;
    }
    std::vector<Entry> expect;
    for (const Entry &e : model)
        if (e.wake >= 0)
            expect.push_back(e);
    EXPECT_EQ(listed, static_cast<int>(expect.size()));
    std::sort(expect.begin(), expect.end(),
              [](const Entry &a, const Entry &b) { return a.wake != b.wake ? a.wake < b.wake : a.seq < b.seq; });
    t_atom_long old;
    // A negative throttle means no limit, so this single poll runs every set clock.
    sched_setpollthrottle(-2, &old);
    poll(1000);
    ASSERT_EQ(order.size(), expect.size());
    for (size_t k = 0; k < expect.size(); k++)
        ASSERT_EQ(order[k], expect[k].id) << k;
    EXPECT_EQ(g_global_scheduler->s_pending, nullptr);
    // After everything has run, every skip-list head is empty, as is the bottom list.
    for (t_clock *h : g_global_scheduler->s_skiphead)
        EXPECT_EQ(h, nullptr);
    for (Probe *p : probes)
        probe_free(p);
}

// Clocks set from several threads while a timer thread polls: each fires, none is lost; a clock
// set once fires exactly once (one that is set again may have fired in between, so once or twice).
TEST_F(SchedulerTest, ConcurrentSettersAndPoller)
{
    // 4 threads set 500 clocks each while a poller thread runs the global scheduler.
    constexpr int kThreads = 4, kPer = 500;
    struct Arg {
        t_object ob;
        std::atomic<int> fired;
    };
    std::vector<Arg> args(kThreads * kPer);
    std::vector<t_clock *> clocks;
    for (auto &a : args)
        clocks.push_back(clock_new_withscheduler(&a, [](void *p) { static_cast<Arg *>(p)->fired.fetch_add(1); },
                                                 g_global_scheduler));
    auto poller = std::make_unique<Poller>(true);
    std::vector<std::thread> setters;
    for (int k = 0; k < kThreads; k++)
        setters.emplace_back([&, k] {
            for (int i = 0; i < kPer; i++) {
                t_clock *c = clocks[k * kPer + i];
                // Delays are 0 to 6 ms; every third clock is then unset and delayed by 2, so it
                // may have fired once before the unset.
                clock_fdelay(c, static_cast<double>(i % 7));
                if (i % 3 == 0) {
                    clock_unset(c);
                    clock_delay(c, 2);
                }
            }
        });
    for (auto &th : setters)
        th.join();
    auto all_fired = [&] {
        for (auto &a : args)
            if (a.fired.load() == 0)
                return false;
        return true;
    };
    // Waits up to about 5 seconds for every clock to fire; the checks below report any that did
    // not.
    for (int i = 0; i < 5000 && !all_fired(); i++)
        systhread_sleep(1);
    // The poller stops before the counts are read, so no count can change during the checks.
    poller.reset();
    for (int k = 0; k < kThreads; k++)
        for (int i = 0; i < kPer; i++) {
            int n = args[k * kPer + i].fired.load();
            if (i % 3 == 0)
                EXPECT_TRUE(n == 1 || n == 2) << k << "/" << i << ": " << n;
            else
                EXPECT_EQ(n, 1) << k << "/" << i;
        }
    for (t_clock *c : clocks)
        clock_free(c);
}

// Clocks freed on another thread while a poller may have taken them off the pending list: the
// poller copied the function and argument under the list's lock, so a freed clock is never read.
TEST_F(SchedulerTest, ClocksFreedWhileAPollerRunsAreNeverReadAfterwards)
{
    sysmem_smallheap_bypass(1); // a memory checker sees each free at once
    // Static so that the lambda needs no capture and can still be passed as a plain function
    // pointer.
    static std::atomic<int> fired{0};
    fired = 0;
    auto poller = std::make_unique<Poller>(false);
    for (int i = 0; i < 3000; i++) {
        t_clock *c = clock_new_withscheduler(nullptr, [](void *) { fired.fetch_add(1); }, g_global_scheduler);
        clock_fdelay(c, 0);
        if (i % 2)
            std::this_thread::yield();
        clock_free(c);
    }
    poller.reset();
    // Some clocks are freed before they can fire, so at most 3000 runs are expected.
    EXPECT_LE(fired.load(), 3000);
    sysmem_smallheap_bypass(0);
}

} // namespace

namespace {

// scheduler_nextwaketime reports the earliest pending wake time of the global and main-thread
// schedulers and returns 1; with nothing pending it returns 0 and leaves the output alone.
TEST_F(SchedulerTest, NextWakeTimeIsTheEarliestPendingClockOfGlobalAndMainThread)
{
    double t = -1;
    EXPECT_EQ(scheduler_nextwaketime(&t), 0);
    EXPECT_EQ(t, -1); // untouched when nothing is pending
    scheduler_settime(g_global_scheduler, 100);
    t_scheduler *m = scheduler_getglobal(1);
    scheduler_tickmainthread(); // the main-thread scheduler takes the global time
    Probe *global = probe_new(1, nullptr, nullptr);
    Probe *main = probe_new(2, nullptr, nullptr, m);
    Probe *every = probe_new(3, nullptr, nullptr);
    clock_fdelay(global->clock, 50);
    clock_fdelay(main->clock, 30);
    clock_everytime_set(every->clock); // every-poll clocks do not count
    ASSERT_EQ(scheduler_nextwaketime(&t), 1);
    // The main-thread clock is due at 100 + 30 = 130, before the global one at 150; once it is
    // unset, 150 is the earliest.
    EXPECT_EQ(t, 130);
    clock_unset(main->clock);
    ASSERT_EQ(scheduler_nextwaketime(&t), 1);
    EXPECT_EQ(t, 150);
    clock_unset(global->clock);
    EXPECT_EQ(scheduler_nextwaketime(nullptr), 0);
    probe_free(global);
    probe_free(main);
    probe_free(every);
}

// scheduler_getglobal(1) returns the same main-thread scheduler on each call, and each tick copies
// the global time and then runs the main-thread clocks that are due.
TEST_F(SchedulerTest, MainThreadTickRunsMainThreadScheduler)
{
    t_scheduler *m = scheduler_getglobal(1);
    EXPECT_EQ(scheduler_getglobal(1), m);
    scheduler_settime(g_global_scheduler, 500);
    scheduler_tickmainthread(); // nothing pending: only copies the global time
    double t = 0;
    scheduler_gettime(m, &t);
    EXPECT_EQ(t, 500);
    std::vector<int> order;
    std::vector<double> times;
    Probe *p = probe_new(1, &order, &times, m);
    clock_fdelay(p->clock, 20);
    scheduler_settime(g_global_scheduler, 519);
    // The clock is due at 520, so a tick at 519 runs nothing and a tick at 530 runs it; it reports
    // 520 and the scheduler ends at 530.
    scheduler_tickmainthread();
    EXPECT_TRUE(order.empty());
    scheduler_settime(g_global_scheduler, 530);
    scheduler_tickmainthread();
    ASSERT_EQ(times.size(), 1u);
    EXPECT_EQ(times[0], 520);
    scheduler_gettime(m, &t);
    EXPECT_EQ(t, 530);
    probe_free(p);
}

// object_getftime reads the time of the object's "#S" scheduler, and a null object reads the
// global time.
TEST_F(SchedulerTest, TimeReadersFollowTheRightScheduler)
{
    scheduler_settime(g_global_scheduler, 300);
    t_scheduler *s = scheduler_new();
    scheduler_settime(s, 900);
    SchedTestObject *x = sched_test_object_new();
    object_obex_store(&x->ob, gensym("#S"), reinterpret_cast<t_object *>(s));
    double t = 0;
    object_getftime(&x->ob, &t);
    EXPECT_EQ(t, 900);
    object_getftime(nullptr, &t);
    EXPECT_EQ(t, 300);
    // An object in a patcher finds the patcher's scheduler and keeps it under its own "#S".
    SchedTestObject *patcher = sched_test_object_new();
    SchedTestObject *y = sched_test_object_new();
    object_obex_store(&patcher->ob, gensym("#S"), reinterpret_cast<t_object *>(s));
    object_obex_store(&y->ob, gensym("#P"), &patcher->ob);
    // y has no "#S" of its own, so the scheduler is found through its "#P" patcher and is then
    // stored under y's "#S".
    EXPECT_EQ(scheduler_fromobject(&y->ob), s);
    t_object *cached = nullptr;
    object_obex_lookup(&y->ob, gensym("#S"), &cached);
    EXPECT_EQ(cached, reinterpret_cast<t_object *>(s));
    // clock_gettime reads the calling thread's current scheduler.
    EXPECT_EQ(nox_clock_gettime(), 300);
    scheduler_set(s);
    EXPECT_EQ(nox_clock_gettime(), 900);
    scheduler_set(nullptr);
    EXPECT_EQ(reinterpret_cast<void *>(gensym("clock_setowner")->thing), reinterpret_cast<void *>(clock_setowner));
    object_free(y);
    object_free(patcher);
    object_free(x);
    object_free(s);
}

TEST_F(SchedulerTest, SuspendAndResumePostInDebugMode)
{
    // The debug flag is saved and restored so that later tests see its previous value.
    short debug = g_nox_debug;
    g_nox_debug = 1;
    nox_test_console_clear();
    sched_suspend();
    sched_resume();
    auto lines = nox_test_console_take();
    EXPECT_EQ(lines, (std::vector<std::string>{"post: sched_suspend", "post: sched_resume"}));
    g_nox_debug = debug;
}

// During one every-poll walk the clock run first unsets or frees the one that would run next:
// that clock is not run (a freed one is never touched again), in the poll and in a scheduler run.
TEST_F(SchedulerTest, AnEveryPollClockUnsetOrFreedDuringTheWalkDoesNotRun)
{
    // A scheduler that doesn't exist gets no null checks: the test runs all four cases, over both
    // the global poll and a scheduler of its own.
    sysmem_smallheap_bypass(1); // a memory checker sees each free at once
    struct Case {
        bool freeit;
        bool ownscheduler;
    } cases[] = {{false, false}, {true, false}, {false, true}, {true, true}};
    for (const Case &k : cases) {
        t_scheduler *s = k.ownscheduler ? scheduler_new() : nullptr;
        std::vector<int> order;
        Probe *a = probe_new(1, &order, nullptr, s), *b = probe_new(2, &order, nullptr, s);
        // Static so that the captureless killer lambda can reach them.
        static Probe *victim;
        static bool freeit;
        static std::vector<int> *seen;
        victim = b;
        freeit = k.freeit;
        seen = &order;
        t_clock *killer = clock_new_withscheduler(nullptr, [](void *) {
            seen->push_back(0);
            if (freeit) {
                clock_free(victim->clock);
                // Clearing the pointer means the later probe_free gets null rather than the freed
                // clock.
                victim->clock = nullptr;
            } else {
                clock_unset(victim->clock);
            }
        }, s ? s : g_global_scheduler);
        clock_everytime_set(a->clock);
        clock_everytime_set(b->clock);
        clock_everytime_set(killer); // runs first and takes b, next in line, out before its turn
        if (s)
            scheduler_run(s, 1);
        else
            poll(1);
        // The killer runs first as 0, b never runs, and a still runs as 1.
        EXPECT_EQ(order, (std::vector<int>{0, 1})) << "free " << k.freeit << " own " << k.ownscheduler;
        clock_free(killer);
        probe_free(a);
        probe_free(b);
        if (s)
            object_free(s);
    }
    sysmem_smallheap_bypass(0);
}

} // namespace
