// Deferred calls, the system queue, scheduled calls and spawned tasks.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "core/kernel/atom.h"
#include "core/kernel/symbol.h"
#include "core/kernel/systhread.h"
#include "core/sched/tests/sched_test_util.h"

namespace {

// What a deferred or scheduled function saw.
struct Call {
    // The receiver, message and long values of the call.
    t_object *x;
    t_symbol *s;
    std::vector<t_atom_long> values;
    // The scheduler time that clock_getftime reports inside the call.
    double time;
    bool mainthread;
    // Stays -1 and null when the call runs outside any event context.
    t_atom_long ctxclass;
    void *ctxobject;
};
// Shared by all tests, and cleared in SetUp so each test sees only its own calls.
std::vector<Call> g_calls;

void record_call(t_object *x, t_symbol *s, short argc, t_atom *argv)
{
    Call c{x, s, {}, 0, systhread_ismainthread() != 0, -1, nullptr};
    for (short i = 0; i < argc; i++)
        c.values.push_back(atom_getlong(argv + i));
    clock_getftime(&c.time);
    if (t_eventcontext *ec = eventcontext_get()) {
        c.ctxclass = ec->ec_class;
        c.ctxobject = ec->ec_object;
    }
    g_calls.push_back(c);
}
// Goes through the generic function type before the method type, the same route fn_cast takes.
method const kRecord = reinterpret_cast<method>(reinterpret_cast<void (*)(void)>(record_call));

class DeferTest : public SchedFixture {
protected:
    void SetUp() override
    {
        SchedFixture::SetUp();
        g_calls.clear();
    }
    static void drain()
    {
        // Bounded to ten rounds so that a call that queues more work, such as a spawned task,
        // cannot keep the loop running.
        for (int i = 0; i < 10 && sched_queuelength() > 0; i++)
            sched_dequeue();
    }
};

TEST_F(DeferTest, DeferOnMainThreadCallsAtOnce)
{
    SchedTestObject *x = sched_test_object_new();
    // On the main thread, defer and defer_medium call at once and answer null, meaning no queued
    // record.
    EXPECT_EQ(defer(x, kRecord, gensym("now"), 0, nullptr), nullptr);
    ASSERT_EQ(g_calls.size(), 1u);
    EXPECT_EQ(g_calls[0].s, gensym("now"));
    EXPECT_EQ(defer_medium(x, kRecord, nullptr, 0, nullptr), nullptr);
    EXPECT_EQ(g_calls.size(), 2u);
    // defer_low queues even on the main thread.
    EXPECT_NE(defer_low(x, kRecord, nullptr, 0, nullptr), nullptr);
    EXPECT_EQ(g_calls.size(), 2u);
    drain();
    EXPECT_EQ(g_calls.size(), 3u);
    object_free(x);
}

TEST_F(DeferTest, DeferFromAnotherThreadQueuesWithCopiedAtoms)
{
    SchedTestObject *x = sched_test_object_new();
    void *rec = nullptr;
    std::thread([&] {
        t_atom av[3];
        for (int i = 0; i < 3; i++)
            atom_setlong(av + i, i + 1);
        rec = defer(x, kRecord, gensym("later"), 3, av);
        for (int i = 0; i < 3; i++)
            atom_setlong(av + i, 99); // the queued call keeps its copy
    }).join();
    EXPECT_NE(rec, nullptr);
    EXPECT_TRUE(g_calls.empty());
    drain();
    ASSERT_EQ(g_calls.size(), 1u);
    EXPECT_EQ(g_calls[0].x, &x->ob);
    EXPECT_EQ(g_calls[0].values, (std::vector<t_atom_long>{1, 2, 3}));
    EXPECT_TRUE(g_calls[0].mainthread);
    // The queue context names the receiver, not the record.
    EXPECT_EQ(g_calls[0].ctxclass, EVENTCONTEXT_CLASS_QUEUE);
    EXPECT_EQ(g_calls[0].ctxobject, &x->ob);
    object_free(x);
}

TEST_F(DeferTest, DeferFrontPutsLaterCallsFirst)
{
    defer_low(nullptr, kRecord, gensym("a"), 0, nullptr);
    defer_front(nullptr, kRecord, gensym("b"), 0, nullptr);
    defer_front(nullptr, kRecord, gensym("c"), 0, nullptr);
    drain();
    ASSERT_EQ(g_calls.size(), 3u);
    // Each defer_front goes ahead of everything queued, so the order is c, b, then the earlier
    // defer_low call a.
    EXPECT_EQ(g_calls[0].s, gensym("c"));
    EXPECT_EQ(g_calls[1].s, gensym("b"));
    EXPECT_EQ(g_calls[2].s, gensym("a"));
}

// Every form of deferral to an object that is then destroyed: none runs, and (for the forms without
// an owner) the runner must not read the destroyed object's memory (checked under the address
// sanitizer).
TEST_F(DeferTest, CallsToDestroyedObjectsNeverRun)
{
    t_symbol *idle = gensym("idlepriority");
    struct Case {
        const char *name;
        void (*make)(t_object *x, t_symbol *idle);
    } cases[] = {
        {"defer_low", [](t_object *x, t_symbol *) { defer_low(x, kRecord, nullptr, 0, nullptr); }},
        {"defer_front", [](t_object *x, t_symbol *) { defer_front(x, kRecord, nullptr, 0, nullptr); }},
        {"defer_low idle", [](t_object *x, t_symbol *i) { defer_low(x, kRecord, i, 0, nullptr); }},
        {"defer_front idle", [](t_object *x, t_symbol *i) { defer_front(x, kRecord, i, 0, nullptr); }},
        {"defer_sys_low", [](t_object *x, t_symbol *) { defer_sys_low(x, kRecord, nullptr, 0, nullptr); }},
        {"schedule_delay", [](t_object *x, t_symbol *) { schedule_delay(x, kRecord, 5, nullptr, 0, nullptr); }},
        {"schedule_defer", [](t_object *x, t_symbol *) { schedule_defer(x, kRecord, 5, nullptr, 0, nullptr); }},
    };
    // Static so the captureless lambda can read it. Each round advances it by 100 so the system
    // queue's flush-rate check lets sysqelem_dequeue run.
    static double fake = 1000;
    sched_settimesource([] { return fake; });
    for (const Case &k : cases) {
        SchedTestObject *x = sched_test_object_new();
        k.make(&x->ob, idle);
        object_free(x);
        // Another object may take the freed block's place; it must not receive the call.
        SchedTestObject *y = sched_test_object_new();
        poll(100);
        drain();
        fake += 100;
        sysqelem_dequeue();
        EXPECT_TRUE(g_calls.empty()) << k.name;
        g_calls.clear();
        object_free(y);
    }
    sched_settimesource(nullptr);
    // The scheduled forms must leave no clock behind once their object is gone.
    EXPECT_EQ(g_global_scheduler->s_pending, nullptr);
}

TEST_F(DeferTest, IdlePriorityCallRunsWhileObjectLives)
{
    SchedTestObject *x = sched_test_object_new();
    void *rec = defer_front(x, kRecord, gensym("idlepriority"), 0, nullptr);
    ASSERT_NE(rec, nullptr);
    // An idle-priority call carries flag 1 and a queue element with no owner. Even so, it still
    // runs while x is alive.
    EXPECT_EQ(static_cast<t_defer *>(rec)->d_flags, 1);
    EXPECT_EQ(static_cast<t_qelem *>(static_cast<t_defer *>(rec)->d_qelem)->q_owner, nullptr);
    drain();
    EXPECT_EQ(g_calls.size(), 1u);
    object_free(x);
}

TEST_F(DeferTest, ScheduleAtAbsoluteTime)
{
    struct Case {
        double now;
        double at;
        double runs_at;
    } cases[] = {{300, 500, 500}, {800, 500, 800}};
    for (const Case &k : cases) {
        g_calls.clear();
        scheduler_settime(g_global_scheduler, k.now);
        schedule(nullptr, kRecord, static_cast<t_atom_long>(k.at), gensym("abs"), 0, nullptr);
        poll(k.runs_at - 1);
        // For the past-time case, the check accepts either outcome at runs_at - 1.
        EXPECT_TRUE(g_calls.empty() || k.runs_at == k.now) << k.now;
        poll(k.runs_at);
        ASSERT_EQ(g_calls.size(), 1u) << k.now;
        EXPECT_EQ(g_calls[0].time, k.runs_at) << k.now;
    }
}

TEST_F(DeferTest, ScheduledDelayCopiesAtomsAndRunsOnce)
{
    scheduler_settime(g_global_scheduler, 10);
    t_atom av[2];
    atom_setlong(av, 4);
    atom_setlong(av + 1, 5);
    schedule_fdelay(nullptr, kRecord, 2.5, gensym("d"), 2, av);
    atom_setlong(av, 0);
    // With time 10, the negative delay becomes 0 and is due at once, while the 2.5 ms delay falls
    // due at 12.5. So poll(12) runs only "n".
    schedule_delay(nullptr, kRecord, -5, gensym("n"), 0, nullptr); // negative counts as 0
    poll(12);
    ASSERT_EQ(g_calls.size(), 1u);
    EXPECT_EQ(g_calls[0].s, gensym("n"));
    poll(12.5);
    ASSERT_EQ(g_calls.size(), 2u);
    // The call sees 4 and 5, not the 0 written into av after scheduling.
    EXPECT_EQ(g_calls[1].values, (std::vector<t_atom_long>{4, 5}));
    EXPECT_EQ(g_calls[1].time, 12.5);
    poll(100);
    EXPECT_EQ(g_calls.size(), 2u);
}

TEST_F(DeferTest, ScheduleDeferFromTimerThreadRunsOnMainThread)
{
    schedule_defer(nullptr, kRecord, 10, gensym("sd"), 0, nullptr);
    std::thread([] {
        double t = 10;
        // Polled from a non-main thread, the due call is moved to the main-thread queue instead of
        // running. The drain below runs it.
        sched_takepoll(0, &t);
    }).join();
    EXPECT_TRUE(g_calls.empty());
    drain();
    ASSERT_EQ(g_calls.size(), 1u);
    EXPECT_TRUE(g_calls[0].mainthread);
    // Polled on the main thread, it runs at once when due.
    g_calls.clear();
    schedule_defer(nullptr, kRecord, 10, gensym("sd"), 0, nullptr);
    poll(20);
    EXPECT_EQ(g_calls.size(), 1u);
}

int g_task_runs = 0;
int g_cleanups = 0;
std::vector<double> g_task_times;
// The first two runs ask to run again 100 ms later; -1 ends the task and triggers its cleanup.
t_atom_long g_task_results[] = {100, 100, -1};

t_atom_long task_fn(t_object *, t_symbol *, short, t_atom *)
{
    double t = 0;
    clock_getftime(&t);
    g_task_times.push_back(t);
    // g_task_runs both counts runs and picks the next result from g_task_results.
    return g_task_results[g_task_runs++];
}

void task_cleanup(void *, t_symbol *, short, t_atom *)
{
    g_cleanups++;
}

TEST_F(DeferTest, SpawnRunsUntilNegativeThenCleansUpOnce)
{
    g_task_runs = 0;
    g_cleanups = 0;
    g_task_times.clear();
    SchedTestObject *x = sched_test_object_new();
    scheduler_settime(g_global_scheduler, 1000);
    // The first run happens at 1000 through the queue. Polling in 10 ms steps to 1300 then gives
    // runs at 1100 and 1200, and the third run's -1 ends the task.
    spawn_new(x, task_fn, task_cleanup, gensym("task"), 0, nullptr, 0);
    drain();
    EXPECT_EQ(g_task_runs, 1);
    for (double t = 1000; t <= 1300; t += 10) {
        poll(t);
        drain();
    }
    EXPECT_EQ(g_task_runs, 3);
    EXPECT_EQ(g_cleanups, 1);
    ASSERT_EQ(g_task_times.size(), 3u);
    EXPECT_EQ(g_task_times[1] - g_task_times[0], 100);
    EXPECT_EQ(g_task_times[2] - g_task_times[1], 100);
    EXPECT_EQ(g_global_scheduler->s_pending, nullptr);
    object_free(x);
}

TEST_F(DeferTest, KilledOrOrphanedSpawnIsDestroyedWithoutCall)
{
    g_task_runs = 0;
    g_cleanups = 0;
    g_task_times.clear();
    void *task = spawn_new(nullptr, task_fn, task_cleanup, nullptr, 0, nullptr, 1);
    drain(); // first run: returns 100
    EXPECT_EQ(g_task_runs, 1);
    // Killing the task runs its cleanup once and no further turns. spawn_kill(nullptr) must be
    // accepted and do nothing.
    spawn_kill(task);
    spawn_kill(nullptr);
    for (double t = 0; t <= 200; t += 50) {
        poll(t);
        drain();
    }
    EXPECT_EQ(g_task_runs, 1);
    EXPECT_EQ(g_cleanups, 1);

    // Its object destroyed while waiting: destroyed at its next turn, never called.
    g_task_runs = 0;
    SchedTestObject *x = sched_test_object_new();
    spawn_new(x, task_fn, task_cleanup, nullptr, 0, nullptr, 0);
    // Freed before its first turn. At that turn the task is cleaned up, so the count reaches 2
    // while task_fn is never called.
    object_free(x);
    drain();
    EXPECT_EQ(g_task_runs, 0);
    EXPECT_EQ(g_cleanups, 2);
}

double g_fake_now = 0;

TEST_F(DeferTest, SystemQueueIsThrottledByFlushRateAndCount)
{
    // Trace: at 10000 the dequeue sets the last-run time. At 10010 it is too soon, so nothing
    // runs. At 10040, with throttle 2, two of the three calls run. At 10050 it is too soon again.
    // At 10090 the third call runs.
    sched_settimesource([] { return g_fake_now; });
    g_fake_now = 10000;
    sysqelem_dequeue(); // a run far from the last one: sets the time of the last run
    for (int i = 0; i < 3; i++)
        defer_sys_low(nullptr, kRecord, nullptr, 0, nullptr);
    g_fake_now += 10;
    sysqelem_dequeue(); // 10 ms after the last run: too soon
    EXPECT_TRUE(g_calls.empty());
    g_fake_now += 30;
    t_atom_long old = 0;
    sysqelem_setthrottle(2, &old);
    EXPECT_EQ(old, 1000);
    sysqelem_dequeue();
    EXPECT_EQ(g_calls.size(), 2u);
    g_fake_now += 10;
    sysqelem_dequeue();
    EXPECT_EQ(g_calls.size(), 2u);
    g_fake_now += 40;
    sysqelem_dequeue();
    EXPECT_EQ(g_calls.size(), 3u);
    sysqelem_setthrottle(1000, &old);
    sched_settimesource(nullptr);
}

TEST_F(DeferTest, SystemQueueElementSetAndUnset)
{
    int runs = 0;
    void (*bump)(void *, void *) = [](void *arg, void *) { ++*static_cast<int *>(arg); };
    t_sysqelem *e = sysqelem_new(&runs, reinterpret_cast<method>(reinterpret_cast<void (*)(void)>(bump)), nullptr,
                                 nullptr);
    ASSERT_NE(e, nullptr);
    static double now = 50000;
    // Static so the captureless lambda can read it. It moves 100 before each dequeue so the flush
    // rate never holds a run back.
    sched_settimesource([] { return now; });
    EXPECT_EQ(sysqelem_queuelength(), 0);
    sysqelem_set(e);
    sysqelem_set(e);
    EXPECT_EQ(sysqelem_queuelength(), 1); // set twice, queued once
    now += 100;
    sysqelem_dequeue();
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(sysqelem_queuelength(), 0);
    sysqelem_set(e);
    sysqelem_unset(e);
    EXPECT_EQ(sysqelem_queuelength(), 0);
    now += 100;
    sysqelem_dequeue();
    EXPECT_EQ(runs, 1);
    sysqelem_set(e);
    // The free method unsets the element, so the dequeue after it runs nothing.
    object_free(e); // the free method unsets it
    now += 100;
    sysqelem_dequeue();
    EXPECT_EQ(runs, 1);
    sched_settimesource(nullptr);
}

TEST_F(DeferTest, ObsoleteEntriesReport)
{
    nox_test_console_clear();
    // Obsolete entry points answer null and write an error or bug line to the console. The
    // captured lines must match these, in this order.
    EXPECT_EQ(patchbox(nullptr), nullptr);
    EXPECT_EQ(ed_new(nullptr), nullptr);
    ed_vis(nullptr);
    ed_settext(nullptr);
    ed_open(nullptr);
    ed_binbuf(nullptr);
    ed_openfile(nullptr);
    auto lines = nox_test_console_take();
    std::vector<std::string> expect = {
        "error: patchbox: no longer supported!", "error: ed_new: no longer supported",
        "error: ed_vis: no longer supported",    "error: ed_settext: no longer supported",
        "bug: ed_open: need to implement",       "bug: ed_binbuf: need to implement",
        "bug: ed_openfile: need to implement"};
    EXPECT_EQ(lines, expect);
}

} // namespace
