// Time-base lists: clocks kept outside the schedulers, taken off by clock_unset and clock_free.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "core/sched/tests/sched_test_util.h"

namespace {

std::vector<long> g_order;

void record_fn(void *arg) { g_order.push_back(static_cast<SchedTestObject *>(arg)->value); }

class TimebaseTest : public SchedFixture {
protected:
    void TearDown() override
    {
        clock_timebase_clear(&head_);
        for (t_clock *c : clocks_)
            clock_free(c);
        for (SchedTestObject *o : objects_)
            object_free(o);
        g_order.clear();
        SchedFixture::TearDown();
    }
    t_clock *make(long value)
    {
        SchedTestObject *o = sched_test_object_new();
        o->value = value;
        objects_.push_back(o);
        t_clock *c = clock_new(o, record_fn);
        clocks_.push_back(c);
        return c;
    }
    // Takes and runs every clock due at or before t; answers their due times.
    std::vector<double> fire(double t)
    {
        std::vector<double> due;
        t_clockfn fn = nullptr;
        void *arg = nullptr;
        double d = 0;
        while (clock_timebase_take(&head_, t, &fn, &arg, &d)) {
            due.push_back(d);
            clock_timebase_call(fn, arg);
        }
        return due;
    }

    t_clock *head_ = nullptr;
    std::vector<t_clock *> clocks_;
    std::vector<SchedTestObject *> objects_;
};

TEST_F(TimebaseTest, SortedByDueTimeFirstInFirstOut)
{
    t_clock *a = make(1), *b = make(2), *c = make(3), *d = make(4);
    clock_timebase_insert(&head_, a, 20);
    clock_timebase_insert(&head_, b, 10);
    clock_timebase_insert(&head_, c, 20);
    clock_timebase_insert(&head_, d, 5);
    EXPECT_TRUE(clock_isset(a));
    EXPECT_EQ(fire(15), (std::vector<double>{5, 10}));
    EXPECT_EQ(fire(20), (std::vector<double>{20, 20}));
    EXPECT_EQ(g_order, (std::vector<long>{4, 2, 1, 3}));
    EXPECT_FALSE(clock_isset(a));
    EXPECT_EQ(head_, nullptr);
}

TEST_F(TimebaseTest, UnsetFreeAndRescheduleLeaveTheList)
{
    t_clock *a = make(1), *b = make(2), *c = make(3), *d = make(4);
    clock_timebase_insert(&head_, a, 1);
    clock_timebase_insert(&head_, b, 2);
    clock_timebase_insert(&head_, c, 3);
    clock_timebase_insert(&head_, d, 4);
    clock_unset(a);
    EXPECT_FALSE(clock_isset(a));
    clock_free(b);
    std::erase(clocks_, b);
    clock_fdelay(c, 10); // onto the scheduler
    clock_timebase_insert(&head_, d, 0.5); // moved within the list
    EXPECT_EQ(fire(100), (std::vector<double>{0.5}));
    EXPECT_EQ(g_order, (std::vector<long>{4}));
    poll(10);
    EXPECT_EQ(g_order, (std::vector<long>{4, 3}));

    // from the scheduler onto the list, then cleared: nothing fires
    clock_fdelay(a, 5);
    clock_timebase_insert(&head_, a, 1);
    poll(20);
    clock_timebase_clear(&head_);
    EXPECT_FALSE(clock_isset(a));
    EXPECT_TRUE(fire(100).empty());
    EXPECT_EQ(g_order.size(), 2u);
}

// One thread sets, takes and clears while another unsets the same clocks: every list operation
// and the kernel's unset exclude each other (run under the thread sanitizer).
TEST_F(TimebaseTest, UnsetFromAnotherThread)
{
    std::vector<t_clock *> cs;
    for (long i = 0; i < 16; ++i)
        cs.push_back(make(i));
    std::atomic<bool> stop{false};
    std::thread other([&] {
        while (!stop.load())
            for (t_clock *c : cs)
                clock_unset(c);
    });
    for (int round = 0; round < 2000; ++round) {
        for (size_t i = 0; i < cs.size(); ++i)
            clock_timebase_insert(&head_, cs[i], static_cast<double>((round + i) % 7));
        t_clockfn fn = nullptr;
        void *arg = nullptr;
        double d = 0;
        while (clock_timebase_take(&head_, 3, &fn, &arg, &d))
            EXPECT_LE(d, 3);
        clock_timebase_clear(&head_);
    }
    stop = true;
    other.join();
    for (t_clock *c : cs)
        EXPECT_FALSE(clock_isset(c));
}

} // namespace
