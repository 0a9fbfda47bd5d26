// The system timer (a thread of our own on CLOCK_MONOTONIC) and the audio takeover.
//
// Locking: s_thread_lock guards the timer thread's start/stop and its wait; it is never held while
// a tick runs, so a tick may poll the scheduler (which takes its own locks) freely.
//
// Waking on time: the thread sleeps to absolute deadlines on CLOCK_MONOTONIC (clock_nanosleep with
// TIMER_ABSTIME), so time spent ticking never adds to the wait, and asks for no timer slack. It
// stops sleeping a margin ahead of each tick and spins the rest of the way; the margin follows how
// late the system has been waking it (see SpinMargin). Waits longer than a few milliseconds are
// spent on a condition variable instead, so stopping the timer never waits for a long interval.
// Real-time priority is asked for but not relied on. The shared
// doubles and bytes are accessed through std::atomic_ref so their types and the takeover record's
// layout stay as the audio extension sees them.
#include "timing/systimer.h"

#include <pthread.h>
#include <sched.h>
#include <sys/prctl.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <cmath>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>

#include "core/kernel/kernel_internal.h"
#include "core/sched/qelem.h"
#include "core/shell/post.h"

static_assert(sizeof(t_takeover) == 80, "the takeover record is ten 8-byte fields");
static_assert(offsetof(t_takeover, t_action) == 0 && offsetof(t_takeover, t_settakeover) == 8 &&
                  offsetof(t_takeover, t_time) == 16 && offsetof(t_takeover, t_samplesperms) == 24 &&
                  offsetof(t_takeover, t_mspersample) == 32 && offsetof(t_takeover, t_samplesperms2) == 40 &&
                  offsetof(t_takeover, t_mspersample2) == 48 && offsetof(t_takeover, t_spare) == 56 &&
                  offsetof(t_takeover, t_word) == 64 && offsetof(t_takeover, t_overdrive) == 72,
              "the takeover record's layout is shared with the audio extension");

extern "C" {
alignas(8) double g_timer_current_time = 0.0;
alignas(8) double g_timer_increment = 0.0;
alignas(8) double g_timer_minincrement = 1.0;
}

namespace {

template <typename T> T load(T &v) { return std::atomic_ref<T>(v).load(std::memory_order_acquire); }
template <typename T> void store(T &v, T x) { std::atomic_ref<T>(v).store(x, std::memory_order_release); }

// ---- host clock ----------------------------------------------------------------------------------

uint64_t monotonic_ns()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<uint64_t>(ts.tv_nsec);
}

// The host-time functions: the current host time and its conversion to nanoseconds. Our host time
// is already in nanoseconds.
uint64_t host_gettime() { return monotonic_ns(); }
uint64_t host_tonanos(uint64_t t) { return t; }

uint64_t microseconds() { return monotonic_ns() / 1000u; }

std::atomic<uint64_t (*)()> s_host_gettime{nullptr};
std::atomic<uint64_t (*)(uint64_t)> s_host_tonanos{nullptr};
std::atomic<int64_t> s_origin_ns{0};
// 0 until the origin is taken; 1.0 with the host-time functions; the microsecond origin otherwise.
std::atomic<double> s_initialised{0.0};
std::mutex s_init_lock;

// ---- timer state -----------------------------------------------------------------------------------

std::atomic<bool> s_started{false};
std::atomic<bool> s_acquired{false};
std::atomic<bool> s_takenover{false};

t_mactimer_task s_task{};

std::mutex s_thread_lock;
std::condition_variable s_thread_wake;
std::thread s_thread;
uint64_t s_thread_gen = 0; // guarded by s_thread_lock; a thread runs while it matches its own

bool overdrive_is_on() { return std::atomic_ref<char>(g_nox_overdrive).load(std::memory_order_acquire) != 0; }

double record_time() { return std::atomic_ref<double>(g_takeover.t_time).load(std::memory_order_acquire); }
void set_record_time(double t) { std::atomic_ref<double>(g_takeover.t_time).store(t, std::memory_order_release); }

// Arms the task for ms whole milliseconds, counted from the last planned wake-up, or from now when
// that was cleared.
void prime(int64_t ms)
{
    int64_t base = load(s_task.tm_wakeup);
    if (base == 0)
        base = static_cast<int64_t>(monotonic_ns());
    store(s_task.tm_wakeup, base + ms * 1000000);
}

void raise_priority()
{
    sched_param p{};
    p.sched_priority = sched_get_priority_max(SCHED_FIFO);
    // Real-time priority needs privileges; without them the thread keeps the normal policy.
    pthread_setschedparam(pthread_self(), SCHED_FIFO, &p);
}

using nox_kernel_internal::cpu_relax;

// How far ahead of a tick the timer thread stops sleeping and spins: the mean lateness of its
// recent wake-ups plus three times their mean deviation (both running averages over about 16
// wake-ups), kept between 20 us and 300 us. A quiet system wakes the thread within a few tens of
// microseconds and it spins little; a busy one moves the margin up, and a single very late
// wake-up (which no spinning would have saved) moves it only by a sixteenth.
class SpinMargin {
public:
    int64_t ns() const
    {
        double m = m_mean + 3.0 * m_dev;
        return static_cast<int64_t>(std::clamp(m, kMin, kMax));
    }
    void observe(int64_t late_ns)
    {
        double o = std::min(static_cast<double>(std::max<int64_t>(late_ns, 0)), kClip);
        m_mean += (o - m_mean) / 16.0;
        m_dev += (std::fabs(o - m_mean) - m_dev) / 16.0;
    }

private:
    static constexpr double kMin = 20e3, kMax = 300e3, kClip = 2e6;
    double m_mean = 50e3;
    double m_dev = 20e3;
};

// Waits further off than this are spent on the condition variable (which a stop interrupts).
constexpr int64_t kLongWaitNs = 2000000;

void sleep_until_ns(int64_t t)
{
    timespec ts{};
    ts.tv_sec = static_cast<time_t>(t / 1000000000);
    ts.tv_nsec = static_cast<long>(t % 1000000000);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
    }
}

void timer_thread_main(uint64_t gen)
{
    raise_priority();
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL); // real-time threads have none anyway
    SpinMargin margin;
    std::unique_lock<std::mutex> lk(s_thread_lock);
    while (s_thread_gen == gen) {
        int64_t wake = load(s_task.tm_wakeup);
        int64_t now = static_cast<int64_t>(monotonic_ns());
        if (wake - now > kLongWaitNs) {
            auto until = std::chrono::steady_clock::time_point(std::chrono::nanoseconds(wake - kLongWaitNs));
            if (s_thread_wake.wait_until(lk, until, [gen] { return s_thread_gen != gen; }))
                break;
            continue;
        }
        lk.unlock();
        int64_t sleep_to = wake - margin.ns();
        if (sleep_to > now) {
            sleep_until_ns(sleep_to);
            margin.observe(static_cast<int64_t>(monotonic_ns()) - sleep_to);
        }
        while (static_cast<int64_t>(monotonic_ns()) < wake)
            cpu_relax();
        lk.lock();
        if (s_thread_gen != gen)
            break;
        if (load(s_task.tm_wakeup) != wake)
            continue; // the wake-up moved meanwhile
        lk.unlock();
        if (s_task.tm_callback)
            s_task.tm_callback();
        lk.lock();
    }
}

} // namespace

extern "C" {

// ---- host clock ----------------------------------------------------------------------------------

void mactimer_init(void)
{
    std::lock_guard<std::mutex> g(s_init_lock);
    if (s_initialised.load() != 0.0)
        return;
    timespec ts{};
    if (clock_gettime(CLOCK_MONOTONIC, &ts) == 0) {
        s_host_gettime.store(host_gettime);
        s_host_tonanos.store(host_tonanos);
        s_origin_ns.store(static_cast<int64_t>(host_tonanos(host_gettime())));
        s_initialised.store(1.0);
    } else {
        s_host_gettime.store(nullptr);
        s_host_tonanos.store(nullptr);
        double origin = static_cast<double>(microseconds());
        s_initialised.store(origin != 0.0 ? origin : 1.0);
        post("mactimer: falling back on Microseconds");
    }
}

double mactimer_gettime(void)
{
    if (s_initialised.load(std::memory_order_acquire) == 0.0)
        mactimer_init();
    auto get = s_host_gettime.load(std::memory_order_acquire);
    auto conv = s_host_tonanos.load(std::memory_order_acquire);
    if (get && conv) {
        // Signed difference: an origin moved past the present (a time set ahead of the clock's
        // start) reads as a negative time instead of wrapping around.
        int64_t d = static_cast<int64_t>(conv(get())) - s_origin_ns.load(std::memory_order_acquire);
        return static_cast<double>(d) * 1e-6;
    }
    return (static_cast<double>(microseconds()) - s_initialised.load()) * 0.001;
}

void mactimer_settime(double t)
{
    double now = mactimer_gettime();
    if (s_host_gettime.load() && s_host_tonanos.load()) {
        s_origin_ns.fetch_add(static_cast<int64_t>((now - t) * 1e6), std::memory_order_acq_rel);
    } else {
        double o = s_initialised.load();
        s_initialised.store(o + (now - t) * 1000.0);
    }
}

// ---- the tick --------------------------------------------------------------------------------------

// A tick that finds the timer time more than one interval off the host clock resynchronises: the
// timer time becomes the host time read at the tick's start, and the next wake-up is planned from
// that same instant, so timer time and wake-ups stay in step (planning from the end of the poll
// made every later tick late by the time that poll took).
void mactimer_isr(void)
{
    const int64_t tick_ns = static_cast<int64_t>(monotonic_ns());
    double now = mactimer_gettime();
    double cur = load(g_timer_current_time);
    double inc = load(g_timer_increment);
    double d = now - cur;
    if (d > inc || d < -inc) {
        cur = now;
        store(g_timer_current_time, now);
        store(s_task.tm_wakeup, static_cast<t_atom_long>(tick_ns));
    }
    if (overdrive_is_on()) {
        sched_poll(0);
        inc = load(g_timer_increment);
        cur = load(g_timer_current_time);
    }
    store(g_timer_current_time, cur + inc);
    std::atomic_ref<t_atom_long>(s_task.tm_count).fetch_add(1);
    prime(static_cast<int64_t>(inc));
}

void mactimer_start(void)
{
    std::lock_guard<std::mutex> g(s_thread_lock);
    if (s_acquired.load())
        return;
    if (s_initialised.load() == 0.0)
        mactimer_init();
    s_task.tm_callback = mactimer_isr;
    store(s_task.tm_wakeup, static_cast<t_atom_long>(0));
    s_task.tm_reserved = 0;
    if (load(g_timer_increment) == 0.0)
        systimer_setinterval(1);
    prime(0);
    s_thread = std::thread(timer_thread_main, s_thread_gen);
    s_acquired.store(true);
}

void mactimer_stop(void)
{
    std::thread t;
    {
        std::lock_guard<std::mutex> g(s_thread_lock);
        if (!s_acquired.load())
            return;
        s_acquired.store(false);
        s_thread_gen++;
        t = std::move(s_thread);
    }
    s_thread_wake.notify_all();
    if (!t.joinable())
        return;
    if (t.get_id() == std::this_thread::get_id()) {
        t.detach(); // stopped from its own tick: it leaves its loop when the tick returns
        return;
    }
    t.join();
}

t_mactimer_task *mactimer_task(void) { return &s_task; }
void mactimer_statsclear(void) {}
void mactimer_statsprint(void) {}

// ---- system timer ------------------------------------------------------------------------------------

void systimer_start(void)
{
    bool expected = false;
    if (s_started.compare_exchange_strong(expected, true))
        mactimer_start();
}

void systimer_stop(void)
{
    bool expected = true;
    if (s_started.compare_exchange_strong(expected, false))
        mactimer_stop();
}

t_atom_long systimer_started(void) { return s_started.load() ? 1 : 0; }

double systimer_gettime(void) { return mactimer_gettime(); }

void systimer_settime(double t)
{
    store(g_timer_current_time, t);
    mactimer_settime(t);
}

void systimer_setinterval(double ms)
{
    double minimum = load(g_timer_minincrement);
    if (!(ms >= minimum)) // also catches NaN
        ms = minimum;
    store(g_timer_increment, ms);
}

void systimer_pollaction(void) { sched_poll(0); }

void systimer_installschedhooks(void)
{
    t_sched_timerhooks timer = {systimer_start,
                                systimer_stop,
                                systimer_gettime,
                                systimer_takeaction,
                                sched_set_takeover,
                                &g_timer_current_time,
                                systimer_setinterval,
                                [] { return load(g_timer_increment); }};
    sched_settimerhooks(&timer);
}

void systimer_takeaction(void)
{
    if (!overdrive_is_on())
        return;
    double now = systimer_gettime();
    double t = record_time();
    if (now - t > 100.0 || now - t < -100.0)
        systimer_settime(t);
    sched_takepoll(0, &g_takeover.t_time);
}

void sched_set_takeover(void *p)
{
    if (p) {
        if (s_takenover.load())
            return;
        if (overdrive_is_on())
            systimer_stop();
        set_record_time(systimer_gettime());
        s_takenover.store(true);
    } else {
        if (!s_takenover.load())
            return;
        if (overdrive_is_on()) {
            systimer_settime(record_time());
            systimer_start();
        }
        s_takenover.store(false);
    }
}

t_atom_long sched_istakenover(void) { return s_takenover.load() ? 1 : 0; }

void sched_preempt(t_atom_long oldval, t_atom_long newval)
{
    if (!s_takenover.load())
        return;
    if (oldval && !newval) {
        systimer_settime(record_time());
        systimer_start();
    } else if (!oldval && newval) {
        systimer_stop();
        set_record_time(systimer_gettime());
    }
}

t_atom_long substack2(void)
{
    post("substack2: not supported!");
    return 0;
}

t_atom_long inisr_set(t_atom_long)
{
    post("inisr_set: not supported!");
    return 0;
}

t_atom_long isr_set(t_atom_long)
{
    post("isr_set: not supported!");
    return 0;
}

} // extern "C"
