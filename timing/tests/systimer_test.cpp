// The system timer and the audio takeover: interval, tick rules, overdrive polling, takeover table.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "core/kernel/symbol.h"
#include "core/sched/clock.h"
#include "core/sched/qelem.h"
#include "core/sched/scheduler.h"
#include "tests/support/test_kernel.h"
#include "timing/systimer.h"

namespace systimer_test {

namespace {

std::atomic<long> g_polls{0};
std::atomic<long> g_polls_off_main{0};
std::thread::id g_main_id;

void count_poll(void *)
{
    g_polls++;
    if (std::this_thread::get_id() != g_main_id)
        g_polls_off_main++;
}

void set_overdrive(bool on) { std::atomic_ref<char>(g_nox_overdrive).store(on ? 1 : 0); }
double timer_time() { return std::atomic_ref<double>(g_timer_current_time).load(); }
double record_time() { return std::atomic_ref<double>(g_takeover.t_time).load(); }

// Real time elapsed since a point, so clock readings can be bracketed instead of guessed at.
struct Window {
    std::chrono::steady_clock::time_point t0 = std::chrono::steady_clock::now();
    double ms() const { return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count(); }
};

// v lies between base and base plus the real time elapsed in window w.
#define EXPECT_CLOCK(v, base, w)                                                                                 \
    do {                                                                                                         \
        double v_ = (v), b_ = (base);                                                                            \
        EXPECT_GE(v_, b_ - 0.01);                                                                                \
        EXPECT_LE(v_, b_ + (w).ms() + 0.01);                                                                     \
    } while (0)

struct TimerTest : ::testing::Test {
    t_clock *counter = nullptr;

    void SetUp() override
    {
        nox_test_boot();
        g_main_id = std::this_thread::get_id();
        systimer_stop();
        sched_set_takeover(nullptr);
        set_overdrive(false);
        systimer_setinterval(1);
        counter = clock_new_withscheduler(nullptr, count_poll, scheduler_getglobal(0));
        clock_everytime_set(counter);
        g_polls = 0;
        g_polls_off_main = 0;
        nox_test_console_clear();
    }
    void TearDown() override
    {
        set_overdrive(false);
        sched_set_takeover(nullptr);
        systimer_stop();
        clock_free(counter);
    }
};

TEST_F(TimerTest, IntervalNeverBelowOneMillisecond)
{
    const struct {
        double in, out;
    } cases[] = {{0.5, 1.0}, {0.0, 1.0}, {-3.0, 1.0}, {NAN, 1.0}, {1.0, 1.0}, {2.5, 2.5}, {20.0, 20.0}};
    for (const auto &c : cases) {
        systimer_setinterval(c.in);
        EXPECT_EQ(g_timer_increment, c.out) << "setinterval(" << c.in << ")";
    }
}

TEST_F(TimerTest, HostClockSetAndRead)
{
    Window w;
    systimer_settime(5000);
    double t = systimer_gettime();
    EXPECT_CLOCK(t, 5000, w);
    EXPECT_EQ(timer_time(), 5000);
    // Setting a time before the clock's start reads back as negative, not as a wrapped huge value.
    Window w2;
    systimer_settime(-1e6);
    EXPECT_CLOCK(systimer_gettime(), -1e6, w2);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_GE(systimer_gettime(), -1e6 + 19);
}

TEST_F(TimerTest, TickAdvancesByIntervalAndResyncsWhenMoreThanOneIntervalOff)
{
    t_mactimer_task *task = mactimer_task();
    const struct {
        double offset; // timer time minus host clock before the tick
        bool resync;
    } cases[] = {{-0.5, false}, {0.5, false}, {-5.0, true}, {5.0, true}};
    for (const auto &c : cases) {
        systimer_settime(10000);
        double before = systimer_gettime();
        std::atomic_ref<double>(g_timer_current_time).store(before + c.offset);
        std::atomic_ref<t_atom_long>(task->tm_wakeup).store(12345);
        mactimer_isr();
        double after = systimer_gettime();
        if (c.resync) {
            EXPECT_GE(timer_time(), before + 1) << c.offset;
            EXPECT_LE(timer_time(), after + 1) << c.offset;
            EXPECT_GT(task->tm_wakeup, 12345 + 1000000) << "the next period counts from now";
        } else {
            EXPECT_DOUBLE_EQ(timer_time(), before + c.offset + 1) << c.offset;
            EXPECT_EQ(task->tm_wakeup, 12345 + 1000000) << "drift-free: from the planned wake-up";
        }
    }
    // A fractional interval advances the time by the fraction; the task is armed in whole ms.
    systimer_setinterval(2.5);
    systimer_settime(20000);
    std::atomic_ref<t_atom_long>(task->tm_wakeup).store(1000);
    double cur = timer_time();
    mactimer_isr();
    EXPECT_DOUBLE_EQ(timer_time(), cur + 2.5);
    EXPECT_EQ(task->tm_wakeup, 1000 + 2000000);
}

TEST_F(TimerTest, TickPollsOnlyInOverdrive)
{
    mactimer_isr();
    EXPECT_EQ(g_polls.load(), 0);
    set_overdrive(true);
    mactimer_isr();
    mactimer_isr();
    EXPECT_EQ(g_polls.load(), 2);
}

TEST_F(TimerTest, TimerThreadKeepsTimeAndPollsInOverdrive)
{
    systimer_start();
    EXPECT_EQ(systimer_started(), 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(g_polls.load(), 0) << "overdrive off: the timer thread only keeps time";
    EXPECT_NEAR(timer_time(), systimer_gettime(), 200);

    set_overdrive(true);
    auto t0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    long polls = g_polls.load();
    double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    // About one poll per millisecond; the bound is loose because the machine is heavily loaded.
    EXPECT_GE(polls, static_cast<long>(secs * 1000 * 0.5)) << polls << " polls in " << secs << " s";
    EXPECT_LE(polls, static_cast<long>(secs * 1000 * 1.2)) << polls << " polls in " << secs << " s";
    systimer_stop();
    EXPECT_EQ(systimer_started(), 0);
    long after = g_polls.load();
    // Compared once the timer has stopped: while it runs, a poll may land between the two reads.
    EXPECT_EQ(g_polls_off_main.load(), after) << "every poll ran on the timer thread";
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(g_polls.load(), after) << "a stopped timer does not tick";
}

// Host time minus timer time at each poll of the timer thread.
std::vector<double> *g_early_log = nullptr;
void log_tick_offset(void *)
{
    if (g_early_log)
        g_early_log->push_back(systimer_gettime() - timer_time());
}

TEST_F(TimerTest, TicksNeverComeEarlyAndALongWaitStopsAtOnce)
{
    // The thread sleeps to a margin before each tick and spins the rest: a tick must never run
    // before its time. With a long interval it waits on its condition variable, so stopping it
    // does not wait for the next tick.
    std::vector<double> offsets;
    t_clock *logger = clock_new_withscheduler(nullptr, log_tick_offset, scheduler_getglobal(0));
    clock_everytime_set(logger);
    g_early_log = &offsets;
    systimer_setinterval(20);
    systimer_settime(systimer_gettime());
    set_overdrive(true);
    systimer_start();
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    systimer_setinterval(5000);
    std::this_thread::sleep_for(std::chrono::milliseconds(100)); // the 5 s wait has begun
    Window w;
    systimer_stop();
    EXPECT_LT(w.ms(), 1000.0) << "stopping waited for the next tick";
    set_overdrive(false);
    g_early_log = nullptr;
    clock_free(logger);
    ASSERT_GE(offsets.size(), 3u);
    for (size_t i = 1; i < offsets.size(); i++) // the first tick may resynchronise
        EXPECT_GE(offsets[i], -0.01) << "tick " << i << " ran early";
}

TEST_F(TimerTest, TakeoverWithOverdriveOn)
{
    set_overdrive(true);
    systimer_start();
    Window w;
    systimer_settime(50000);
    sched_set_takeover(&g_takeover);
    EXPECT_EQ(sched_istakenover(), 1);
    EXPECT_EQ(systimer_started(), 0) << "the audio thread drives the scheduler";
    g_polls = 0; // the timer thread polled until the takeover stopped it
    EXPECT_CLOCK(record_time(), 50000, w);

    // The audio clock 150 ms ahead pulls the host clock along; the poll runs at the record's time.
    double ahead = systimer_gettime() + 150;
    std::atomic_ref<double>(g_takeover.t_time).store(ahead);
    Window wa;
    g_takeover.t_action();
    EXPECT_CLOCK(systimer_gettime(), ahead, wa);
    EXPECT_EQ(timer_time(), ahead);
    EXPECT_EQ(g_polls.load(), 1);
    double t = 0;
    scheduler_gettime(scheduler_getglobal(0), &t);
    EXPECT_EQ(t, ahead);

    // Within 100 ms: the host clock is left alone.
    Window wh;
    double host = systimer_gettime();
    std::atomic_ref<double>(g_takeover.t_time).store(host + 50);
    systimer_takeaction();
    EXPECT_CLOCK(systimer_gettime(), host, wh);
    EXPECT_EQ(g_polls.load(), 2);

    sched_set_takeover(&g_takeover); // already taken: nothing
    EXPECT_EQ(record_time(), host + 50);

    // Giving back restarts the timer at the record's time.
    Window wg;
    g_takeover.t_settakeover(nullptr);
    EXPECT_EQ(sched_istakenover(), 0);
    EXPECT_EQ(systimer_started(), 1);
    EXPECT_CLOCK(systimer_gettime(), host + 50, wg);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_GT(g_polls.load(), 2) << "the timer thread polls again";
}

TEST_F(TimerTest, TakeoverWithOverdriveOffOnlyRecordsTime)
{
    systimer_start();
    Window w;
    systimer_settime(70000);
    sched_set_takeover(&g_takeover);
    EXPECT_EQ(systimer_started(), 1) << "the main thread keeps polling at the timer time";
    EXPECT_CLOCK(record_time(), 70000, w);
    std::atomic_ref<double>(g_takeover.t_time).store(systimer_gettime() + 500);
    Window wh;
    double host = systimer_gettime();
    systimer_takeaction();
    EXPECT_EQ(g_polls.load(), 0) << "the action does nothing with overdrive off";
    EXPECT_CLOCK(systimer_gettime(), host, wh);
    sched_set_takeover(nullptr);
    EXPECT_EQ(systimer_started(), 1);
    EXPECT_EQ(sched_istakenover(), 0);
}

TEST_F(TimerTest, OverdriveChangesWhileTakenOverCarryTheTime)
{
    systimer_start();
    sched_set_takeover(&g_takeover); // overdrive off: timer keeps running
    // off -> on: the audio thread takes the polling; the record gets the host clock.
    set_overdrive(true);
    Window wr;
    sched_preempt(0, 1);
    EXPECT_EQ(systimer_started(), 0);
    EXPECT_CLOCK(systimer_gettime(), record_time(), wr);
    // on -> off: the timer restarts at the record's time.
    std::atomic_ref<double>(g_takeover.t_time).store(90000);
    set_overdrive(false);
    Window wp;
    sched_preempt(1, 0);
    EXPECT_EQ(systimer_started(), 1);
    EXPECT_CLOCK(systimer_gettime(), 90000, wp);
    // Not taken over: nothing.
    sched_set_takeover(nullptr);
    sched_preempt(0, 1);
    EXPECT_EQ(systimer_started(), 1);
}

TEST_F(TimerTest, RecordPublishedAndObsoleteCalls)
{
    EXPECT_EQ(gensym("__takeover")->thing, reinterpret_cast<t_object *>(&g_takeover));
    EXPECT_EQ(g_takeover.t_action, &systimer_takeaction);
    EXPECT_EQ(g_takeover.t_settakeover, &sched_set_takeover);
    EXPECT_EQ(g_takeover.t_overdrive, &g_nox_overdrive);
    EXPECT_EQ(substack2(), 0);
    EXPECT_EQ(inisr_set(1), 0);
    EXPECT_EQ(isr_set(1), 0);
    std::vector<std::string> lines = nox_test_console_take();
    EXPECT_EQ(lines, (std::vector<std::string>{"post: substack2: not supported!", "post: inisr_set: not supported!",
                                               "post: isr_set: not supported!"}));
}

} // namespace

}  // namespace systimer_test
#undef EXPECT_CLOCK
