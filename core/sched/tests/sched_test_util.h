// Helpers shared by the scheduler tests: a plain kernel object class, a clean global scheduler
// and queue between tests, and a controllable poll time.
#ifndef NOX_SCHED_TESTS_SCHED_TEST_UTIL_H
#define NOX_SCHED_TESTS_SCHED_TEST_UTIL_H

#include <gtest/gtest.h>

#include <vector>

#include "core/kernel/class.h"
#include "core/kernel/object.h"
#include "core/sched/clock.h"
#include "core/sched/defer.h"
#include "core/sched/eventcontext.h"
#include "core/sched/qelem.h"
#include "core/sched/scheduler.h"
#include "tests/support/test_kernel.h"

struct SchedTestObject {
    t_object ob;
    long value;
};

inline t_noxclass *sched_test_class()
{
    static t_noxclass *c = class_new("schedtest_object", nullptr, nullptr, sizeof(SchedTestObject), nullptr, 0);
    return c;
}

inline SchedTestObject *sched_test_object_new()
{
    return static_cast<SchedTestObject *>(object_alloc(sched_test_class()));
}

// Starts every test from an empty global scheduler at time 0, default settings and an empty queue.
class SchedFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        nox_test_boot();
        reset();
    }
    void TearDown() override { reset(); }
    static void reset()
    {
        sched_stop();
        sched_restart();
        t_atom_long old;
        sched_setpollthrottle(20, &old);
        sched_setslop(nullptr, 25.0);
        sched_disablequeue(nullptr);
        sched_setqueuethrottle(100000, &old);
        while (sched_queuelength() > 0)
            sched_dequeue();
        sched_setqueuethrottle(10, &old);
        scheduler_settime(g_global_scheduler, 0);
    }
    // One poll of the global scheduler at time t.
    static void poll(double t) { sched_takepoll(1, &t); }
};

#endif
