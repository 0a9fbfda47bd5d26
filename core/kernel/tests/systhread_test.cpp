// Threads, locks, keys, stack limits, critical regions and the thread identity stack.
#include <errno.h>
#include <float.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/kernel/critical.h"
#include "core/kernel/systhread.h"
#include "core/kernel/tests/small_stack.h"
#include "core/shell/post.h"
#include "tests/support/test_kernel.h"

namespace {

using Clock = std::chrono::steady_clock;

// Each test boots the kernel and empties the captured console, so later checks see only lines the
// test itself caused.
class SysthreadTest : public ::testing::Test {
protected:
    void SetUp() override {
        nox_test_boot();
        nox_test_console_clear();
    }
};

// Runs fn on a thread started by systhread_create and waits for it.
template <typename F>
void run_on_systhread(F fn, long priority = 0) {
    // The lambda given to systhread_create has no captures so it can convert to a plain function
    // pointer; Box carries a pointer to fn through the void* argument. fn stays on this frame,
    // which lasts until the join returns.
    struct Box {
        F *f;
    } box{&fn};
    t_systhread t = nullptr;
    ASSERT_EQ(0, systhread_create(
                     [](void *p) -> void * {
                         (*static_cast<Box *>(p)->f)();
                         return nullptr;
                     },
                     &box, 0, priority, 0, &t));
    ASSERT_EQ(0, systhread_join(t, nullptr));
}

// ---- starting and ending threads ------------------------------------------------------------------

TEST_F(SysthreadTest, JoinKeepsLow32BitsOfResultAsSigned) {
    // A thread's void* result reaches join as an int made from its low 32 bits read as signed:
    // 0x100000007 gives 7 and 0xFFFFFFFF gives -1. Each thread returns its own argument, so the
    // argument sets the result.
    struct Case {
        uintptr_t returned;
        int expected;
    } cases[] = {
        {5, 5},
        {static_cast<uintptr_t>(0x100000007ull), 7},
        {static_cast<uintptr_t>(-7), -7},
        {static_cast<uintptr_t>(0xFFFFFFFFull), -1},
    };
    for (const Case &c : cases) {
        t_systhread t = nullptr;
        ASSERT_EQ(0, systhread_create([](void *p) -> void * { return p; }, reinterpret_cast<void *>(c.returned), 0,
                                      0, 0, &t));
        // Preset so a join that writes nothing would show up as 12345.
        int result = 12345;
        EXPECT_EQ(0, systhread_join(t, &result));
        EXPECT_EQ(c.expected, result) << std::hex << c.returned;
    }
}

// Null handles, a null start function and a null handle out-pointer are refused with -1;
// terminating a null thread returns 0.
TEST_F(SysthreadTest, NullArgumentsAreRefused) {
    t_systhread t = nullptr;
    int result = 0;
    EXPECT_EQ(-1, systhread_join(nullptr, &result));
    EXPECT_EQ(-1, systhread_detach(nullptr));
    EXPECT_EQ(-1, systhread_create(nullptr, nullptr, 0, 0, 0, &t));
    EXPECT_EQ(-1, systhread_create([](void *) -> void * { return nullptr; }, nullptr, 0, 0, 0, nullptr));
    EXPECT_EQ(0, systhread_terminate(nullptr));
    EXPECT_EQ(-1, systhread_setpriority(nullptr, 5));
}

TEST_F(SysthreadTest, ExitEndsThreadWithResult) {
    t_systhread t = nullptr;
    // Static, since the capture-free thread function can only reach statics; reset so a repeated
    // run starts from false.
    static std::atomic<bool> after_exit{false};
    after_exit = false;
    ASSERT_EQ(0, systhread_create(
                     [](void *) -> void * {
                         // systhread_exit ends the thread at once with -42 as its result, so the
                         // store below never runs.
                         systhread_exit(-42);
                         after_exit = true;
                         return nullptr;
                     },
                     nullptr, 0, 0, 0, &t));
    int result = 0;
    ASSERT_EQ(0, systhread_join(t, &result));
    EXPECT_EQ(-42, result);
    EXPECT_FALSE(after_exit.load());
}

TEST_F(SysthreadTest, DetachedThreadRuns) {
    static std::atomic<int> ran{0};
    ran = 0;
    t_systhread t = nullptr;
    ASSERT_EQ(0, systhread_create(
                     [](void *) -> void * {
                         ran = 1;
                         return nullptr;
                     },
                     nullptr, 0, 0, 0, &t));
    EXPECT_EQ(0, systhread_detach(t));
    // A detached thread cannot be joined, so the test polls the flag in 1-millisecond sleeps for
    // up to ten seconds.
    auto deadline = Clock::now() + std::chrono::seconds(10);
    while (!ran.load() && Clock::now() < deadline) systhread_sleep(1);
    EXPECT_EQ(1, ran.load());
}

TEST_F(SysthreadTest, SelfAndMainThread) {
    EXPECT_EQ(1, systhread_ismainthread());
    t_systhread self_seen = nullptr;
    long main_seen = -1;
    t_systhread created = nullptr;
    struct Ctx {
        t_systhread *self;
        long *main;
    } ctx{&self_seen, &main_seen};
    // On the new thread, systhread_self equals the handle systhread_create returned, and the
    // thread is not counted as main.
    ASSERT_EQ(0, systhread_create(
                     [](void *p) -> void * {
                         auto *c = static_cast<Ctx *>(p);
                         *c->self = systhread_self();
                         *c->main = systhread_ismainthread();
                         return nullptr;
                     },
                     &ctx, 0, 0, 0, &created));
    ASSERT_EQ(0, systhread_join(created, nullptr));
    EXPECT_EQ(created, self_seen);
    EXPECT_EQ(0, main_seen);
    EXPECT_NE(systhread_self(), created);
    EXPECT_EQ(0, systhread_init()); // a second start-up changes nothing
    EXPECT_EQ(1, systhread_ismainthread());
}

// ---- per-thread clean-ups ------------------------------------------------------------------------------

std::vector<int> *g_cleanup_log = nullptr;
std::mutex g_cleanup_log_lock;
// Cleanups run on worker threads, so the log is guarded by a mutex; with no log set the call does
// nothing.
void log_cleanup(void *arg) {
    std::lock_guard<std::mutex> g(g_cleanup_log_lock);
    if (g_cleanup_log) g_cleanup_log->push_back(static_cast<int>(reinterpret_cast<intptr_t>(arg)));
}

t_systhread_key g_cleanup_key;
std::atomic<int> g_key_values_freed{0};
// Reads this thread's value for the key, deletes it and clears the slot, then counts it; key
// destructors are refused, so per-thread values are freed this way.
void free_key_value(void *) {
    if (void *v = systhread_getspecific(g_cleanup_key)) {
        delete static_cast<int *>(v);
        systhread_setspecific(g_cleanup_key, nullptr);
        g_key_values_freed++;
    }
}

TEST_F(SysthreadTest, CleanupsRunAtThreadEndNewestFirst) {
    std::vector<int> log;
    g_cleanup_log = &log;
    // Cleanups are registered on the main thread yet run when each systhread ends; the duplicate
    // pair (log_cleanup, 2) is not added twice.
    ASSERT_EQ(0, systhread_cleanup_register(log_cleanup, reinterpret_cast<void *>(1)));
    ASSERT_EQ(0, systhread_cleanup_register(log_cleanup, reinterpret_cast<void *>(2)));
    ASSERT_EQ(0, systhread_cleanup_register(log_cleanup, reinterpret_cast<void *>(2))); // once only
    EXPECT_EQ(-1, systhread_cleanup_register(nullptr, nullptr));

    run_on_systhread([] {});
    // Registered 1 then 2, run 2 then 1: newest first, and the duplicate ran once.
    EXPECT_EQ((std::vector<int>{2, 1}), log);

    // systhread_exit runs them too.
    log.clear();
    t_systhread t = nullptr;
    ASSERT_EQ(0, systhread_create(
                     [](void *) -> void * {
                         systhread_exit(0);
                         return nullptr;
                     },
                     nullptr, 0, 0, 0, &t));
    ASSERT_EQ(0, systhread_join(t, nullptr));
    EXPECT_EQ((std::vector<int>{2, 1}), log);

    // Unregistering removes a pair once; a second try finds nothing and gives -1.
    EXPECT_EQ(0, systhread_cleanup_unregister(log_cleanup, reinterpret_cast<void *>(2)));
    EXPECT_EQ(-1, systhread_cleanup_unregister(log_cleanup, reinterpret_cast<void *>(2)));
    log.clear();
    run_on_systhread([] {});
    EXPECT_EQ((std::vector<int>{1}), log);
    EXPECT_EQ(0, systhread_cleanup_unregister(log_cleanup, reinterpret_cast<void *>(1)));
    // Cleared so a thread ending later cannot write into the destroyed local log.
    g_cleanup_log = nullptr;
}

TEST_F(SysthreadTest, KeyValuesAreReleasedThroughCleanups) {
    ASSERT_EQ(0, systhread_key_create(&g_cleanup_key, nullptr));
    ASSERT_EQ(0, systhread_cleanup_register(free_key_value, nullptr));
    g_key_values_freed = 0;
    std::vector<t_systhread> threads(4);
    // Each of four threads starts with no value for the key and stores a new int; the registered
    // cleanup frees each one as its thread ends, giving a count of 4.
    for (auto &t : threads)
        ASSERT_EQ(0, systhread_create(
                         [](void *) -> void * {
                             EXPECT_EQ(nullptr, systhread_getspecific(g_cleanup_key));
                             systhread_setspecific(g_cleanup_key, new int(7));
                             return nullptr;
                         },
                         nullptr, 0, 0, 0, &t));
    for (auto t : threads) ASSERT_EQ(0, systhread_join(t, nullptr));
    EXPECT_EQ(4, g_key_values_freed.load());
    systhread_cleanup_unregister(free_key_value, nullptr);
    EXPECT_EQ(0, systhread_key_delete(g_cleanup_key));
}

TEST_F(SysthreadTest, KeyWithDestructorIsRefusedWithError) {
    t_systhread_key key;
    // A destructor is refused with -1 and one error line on the console; a null key pointer is
    // refused as well.
    EXPECT_EQ(-1, systhread_key_create(&key, [](void *) {}));
    EXPECT_EQ((std::vector<std::string>{"error: systhread_key_create: destructor must be NULL!"}),
              nox_test_console_take());
    EXPECT_EQ(-1, systhread_key_create(nullptr, nullptr));

    ASSERT_EQ(0, systhread_key_create(&key, nullptr));
    int here = 1, there = 2;
    EXPECT_EQ(0, systhread_setspecific(key, &here));
    void *seen_there = nullptr;
    // A value set on one thread is invisible to another, and the other thread's store leaves the
    // main thread's value unchanged.
    std::thread other([&] {
        seen_there = systhread_getspecific(key); // not set on this thread
        systhread_setspecific(key, &there);
    });
    other.join();
    EXPECT_EQ(nullptr, seen_there);
    EXPECT_EQ(&here, systhread_getspecific(key));
    EXPECT_EQ(0, systhread_key_delete(key));
    EXPECT_TRUE(nox_test_console_take().empty());
}

// ---- sleeping --------------------------------------------------------------------------------------------

TEST_F(SysthreadTest, SleepUnits) {
    // A positive argument counts milliseconds (2 waits at least 2,000 µs) and a negative one
    // counts microseconds by its size (-500 waits at least 500 µs); zero returns promptly.
    struct Case {
        long arg;
        std::chrono::microseconds at_least;
    } cases[] = {{2, std::chrono::microseconds(2000)}, {-500, std::chrono::microseconds(500)}};
    for (const Case &c : cases) {
        auto t0 = Clock::now();
        systhread_sleep(c.arg);
        EXPECT_GE(Clock::now() - t0, c.at_least) << c.arg;
    }
    auto t0 = Clock::now();
    systhread_sleep(0);
    EXPECT_LT(Clock::now() - t0, std::chrono::milliseconds(100));
}

// ---- priorities and the floating-point environment --------------------------------------------------------------

TEST_F(SysthreadTest, PriorityZeroKeepsPlatformDefault) {
    // With priority 0 the thread keeps the normal policy at priority 0, and the kernel's scale
    // reads back 0.
    run_on_systhread([] {
        int policy = -1;
        sched_param sp{};
        ASSERT_EQ(0, pthread_getschedparam(pthread_self(), &policy, &sp));
        EXPECT_EQ(SCHED_OTHER, policy);
        EXPECT_EQ(0, sp.sched_priority);
        EXPECT_EQ(0, systhread_getpriority(systhread_self()));
    });
}

TEST_F(SysthreadTest, PriorityScaleMapsOntoPolicyRange) {
    // Priorities above 0 ask for the real-time policy; where the process may not use it, the
    // thread stays on the normal policy, whose range is empty, and reads back 0.
    run_on_systhread([] {
        t_systhread self = systhread_self();
        long r = systhread_setpriority(self, 30);
        if (r != 0) {
            EXPECT_EQ(0, systhread_getpriority(self));
            GTEST_SKIP() << "real-time policy refused here (" << r << ")";
        }
        // The scale from -30 to 30 maps linearly onto the real-time range: 30 gives the maximum,
        // -30 the minimum, 0 the truncated midpoint. With a range of 1 to 99, 0 gives 50 and 15
        // gives 0.25 + 74.25 = 74.5, cut to 74, so its readback may be off by one.
        int lo = sched_get_priority_min(SCHED_FIFO), hi = sched_get_priority_max(SCHED_FIFO);
        struct Case {
            long scale;
            int platform;
            long readback;
        } cases[] = {
            {30, hi, 30},
            {-30, lo, -30},
            {0, (lo + hi) / 2, 0}, // truncated midpoint
            {15, static_cast<int>(lo * 0.25 + hi * 0.75), -1},
        };
        for (const Case &c : cases) {
            ASSERT_EQ(0, systhread_setpriority(self, c.scale)) << c.scale;
            int policy = -1;
            sched_param sp{};
            ASSERT_EQ(0, pthread_getschedparam(pthread_self(), &policy, &sp));
            EXPECT_EQ(SCHED_FIFO, policy); // the policy is kept
            EXPECT_EQ(c.platform, sp.sched_priority) << c.scale;
            long back = systhread_getpriority(self);
            if (c.readback != -1) {
                EXPECT_EQ(c.readback, back) << c.scale;
            } else {
                EXPECT_NEAR(c.scale, back, 1);
            }
        }
        // No clamping: far outside the scale the platform refuses and nothing changes.
        EXPECT_NE(0, systhread_setpriority(self, 160));
    });
}

TEST_F(SysthreadTest, NewThreadsFlushDenormals) {
    // DBL_MIN / 4 is subnormal; on a systhread it is flushed to 0, while the test's own thread
    // keeps the tiny value. volatile stops the division being done at compile time.
    volatile double smallest = DBL_MIN;
    volatile double quarter = 0;
    run_on_systhread([&] { quarter = smallest / 4.0; });
    EXPECT_EQ(0.0, quarter);
    quarter = smallest / 4.0; // the test's own thread is left alone
    EXPECT_NE(0.0, quarter);
}

TEST_F(SysthreadTest, StartPriorityRefusalDoesNotStopThread) {
    static std::atomic<int> ran{0};
    ran = 0;
    t_systhread t = nullptr;
    // A start priority of 1000 is refused, yet the thread is still created and runs its function.
    ASSERT_EQ(0, systhread_create(
                     [](void *) -> void * {
                         ran = 1;
                         return nullptr;
                     },
                     nullptr, 0, 1000, 0, &t)); // far outside the scale
    ASSERT_EQ(0, systhread_join(t, nullptr));
    EXPECT_EQ(1, ran.load());
}

// ---- stack limits and timer threads ----------------------------------------------------------------------------

int recurse_until_refused(int depth) {
    // Each level holds a 512-byte frame, so depth measures real stack use; the result is the depth
    // at which systhread_stackcheck first reports nonzero, or -1 after a million levels.
    volatile char pad[512];
    pad[0] = static_cast<char>(depth);
    if (systhread_stackcheck()) return depth;
    if (depth > 1000000) return -1;
    int r = recurse_until_refused(depth + 1);
    // Reading pad after the call keeps the frame and its buffer alive, so the recursion cannot be
    // collapsed; the added value is always 0.
    return r + (pad[0] & 0);
}

TEST_F(SysthreadTest, StackCheckUsesTheCallingThreadsOwnLimit) {
    EXPECT_EQ(0, systhread_stackcheck());
    void *here = nullptr, *limit = nullptr;
    // The current position lies above the limit, the stack growing downward, and within 1 GiB of
    // it.
    systhread_getstackinfo(&here, &limit);
    EXPECT_GT(here, limit);
    EXPECT_LT(static_cast<char *>(here) - static_cast<char *>(limit), 1L << 30);

    // On a worker (plain or timer), a shallow frame passes and deep recursion is refused before the
    // stack runs out.
    for (bool timer : {false, true}) {
        // systhread_timerstacksetup marks the worker as a timer thread; in both cases more than
        // 100 levels of 512 bytes must pass before refusal, and the reported base lies below the
        // current frame.
        run_on_systhread([timer] {
            if (timer) systhread_timerstacksetup();
            EXPECT_EQ(timer ? 1 : 0, systhread_istimerthread());
            EXPECT_EQ(0, systhread_stackcheck());
            int depth = recurse_until_refused(0);
            EXPECT_GT(depth, 100);
            void *base = systhread_getstackbase();
            EXPECT_LT(base, static_cast<void *>(__builtin_frame_address(0)));
        });
    }
}

// The limit stays inside a small stack (64 KiB: the margin shrinks to half of it) and is bounded
// on a main thread whose stack has no size limit.
TEST_F(SysthreadTest, TheStackLimitIsBoundedForSmallAndUnlimitedStacks) {
    struct Seen {
        char *bottom = nullptr, *top = nullptr, *limit = nullptr, *here = nullptr;
    } seen;
    // On a 64 KiB thread, the real bounds from pthread_getattr_np must enclose the limit: above
    // the stack's bottom, below the current frame.
    ASSERT_TRUE(nox_test::run_with_stack(65536, [&seen] {
        pthread_attr_t a;
        pthread_getattr_np(pthread_self(), &a);
        void *addr = nullptr;
        size_t size = 0;
        pthread_attr_getstack(&a, &addr, &size);
        pthread_attr_destroy(&a);
        seen.bottom = static_cast<char *>(addr);
        seen.top = seen.bottom + size;
        seen.limit = static_cast<char *>(systhread_getstackbase());
        seen.here = static_cast<char *>(__builtin_frame_address(0));
    }));
    EXPECT_GT(seen.limit, seen.bottom);
    EXPECT_LT(seen.limit, seen.here);

    // The stack rlimit is raised in a forked child so the test process keeps its own. The exit
    // code reports back: 0 when the limit lies within 8 MiB below the frame, 1 when not, 3 when
    // the rlimit cannot be raised. _exit skips the parent's exit-time handlers.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        struct rlimit rl;
        getrlimit(RLIMIT_STACK, &rl);
        rl.rlim_cur = RLIM_INFINITY;
        int code = 3;
        if (setrlimit(RLIMIT_STACK, &rl) == 0) {
            char *here = static_cast<char *>(__builtin_frame_address(0));
            char *limit = static_cast<char *>(systhread_getstackbase());
            code = (limit < here && here - limit <= (8L << 20)) ? 0 : 1;
        }
        _exit(code);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 3)
        GTEST_SKIP() << "the stack limit cannot be raised here";
    EXPECT_EQ(0, WEXITSTATUS(status));
}

TEST_F(SysthreadTest, TimerMarkIsPerThreadAndNeverOnMain) {
    // Called on the main thread the setup marks nothing, and a new thread does not inherit a mark.
    systhread_timerstacksetup();
    EXPECT_EQ(0, systhread_istimerthread());
    run_on_systhread([] { EXPECT_EQ(0, systhread_istimerthread()); });
}

// ---- mutexes and conditions ------------------------------------------------------------------------------------

TEST_F(SysthreadTest, MutexKindsByFlags) {
    // A plain mutex is tested with trylock, since locking it again would hang: it gives EBUSY,
    // error-checking gives EDEADLK, and recursive kinds succeed. For every kind a try from another
    // thread fails while it is held.
    struct Case {
        long flags;
        long second_lock; // result of locking again on the owning thread (trylock for plain)
    } cases[] = {{SYSTHREAD_MUTEX_NORMAL, EBUSY},
                 {SYSTHREAD_MUTEX_ERRORCHECK, EDEADLK},
                 {SYSTHREAD_MUTEX_RECURSIVE, 0},
                 {SYSTHREAD_MUTEX_RECURSIVE | SYSTHREAD_MUTEX_ERRORCHECK, 0}};
    for (const Case &c : cases) {
        t_systhread_mutex m = nullptr;
        ASSERT_EQ(0, systhread_mutex_new(&m, c.flags));
        ASSERT_NE(nullptr, m);
        ASSERT_EQ(0, systhread_mutex_lock(m));
        long again = c.flags == SYSTHREAD_MUTEX_NORMAL ? systhread_mutex_trylock(m) : systhread_mutex_lock(m);
        EXPECT_EQ(c.second_lock, again) << "flags " << c.flags;
        long other = -2;
        std::thread([&] { other = systhread_mutex_trylock(m); }).join();
        EXPECT_NE(0, other) << "flags " << c.flags;
        // A successful second lock needs its own unlock before the first.
        if (again == 0) {
            EXPECT_EQ(0, systhread_mutex_unlock(m));
        }
        EXPECT_EQ(0, systhread_mutex_unlock(m));
        EXPECT_EQ(0, systhread_mutex_trylock(m));
        EXPECT_EQ(0, systhread_mutex_unlock(m));
        EXPECT_EQ(0, systhread_mutex_free(m));
    }
    EXPECT_EQ(-1, systhread_mutex_new(nullptr, 0));
    EXPECT_EQ(-1, systhread_mutex_lock(nullptr));
    EXPECT_EQ(-1, systhread_mutex_unlock(nullptr));
    EXPECT_EQ(-1, systhread_mutex_trylock(nullptr));
    EXPECT_EQ(-1, systhread_mutex_free(nullptr));
    EXPECT_EQ(-1, systhread_mutex_newlock(nullptr, 0));
}

// newlock creates the shared mutex on first use and locks it; eight threads race to create it. Had
// two mutexes been made, increments would go unguarded and the count could fall short of 8 × 200 =
// 1600. The acquire load reads the handle another thread may have stored.
TEST_F(SysthreadTest, LazyMutexIsMadeOnceUnderContention) {
    for (int round = 0; round < 5; ++round) {
        t_systhread_mutex shared = nullptr;
        long counter = 0;
        std::atomic<bool> go{false};
        std::vector<std::thread> threads;
        for (int i = 0; i < 8; ++i)
            threads.emplace_back([&] {
                while (!go.load()) std::this_thread::yield();
                for (int k = 0; k < 200; ++k) {
                    ASSERT_EQ(0, systhread_mutex_newlock(&shared, SYSTHREAD_MUTEX_NORMAL));
                    ++counter;
                    systhread_mutex_unlock(__atomic_load_n(&shared, __ATOMIC_ACQUIRE));
                }
            });
        go = true;
        for (auto &t : threads) t.join();
        EXPECT_EQ(8 * 200, counter);
        systhread_mutex_free(shared);
    }
}

TEST_F(SysthreadTest, ConditionSignalAndBroadcast) {
    t_systhread_mutex m = nullptr;
    t_systhread_cond c = nullptr;
    ASSERT_EQ(0, systhread_mutex_new(&m, 0));
    // Waiters check ready under the mutex, so those that arrive after the broadcast never wait;
    // the extra signal finds no waiter and still returns 0.
    ASSERT_EQ(0, systhread_cond_new(&c, 12345)); // flags are ignored
    int ready = 0, woken = 0;
    std::vector<std::thread> waiters;
    for (int i = 0; i < 3; ++i)
        waiters.emplace_back([&] {
            systhread_mutex_lock(m);
            while (ready == 0) systhread_cond_wait(c, m);
            ++woken;
            systhread_mutex_unlock(m);
        });
    systhread_mutex_lock(m);
    ready = 1;
    EXPECT_EQ(0, systhread_cond_broadcast(c));
    EXPECT_EQ(0, systhread_cond_signal(c));
    systhread_mutex_unlock(m);
    for (auto &t : waiters) t.join();
    EXPECT_EQ(3, woken);
    EXPECT_EQ(-1, systhread_cond_wait(nullptr, m));
    EXPECT_EQ(-1, systhread_cond_signal(nullptr));
    EXPECT_EQ(-1, systhread_cond_new(nullptr, 0));
    EXPECT_EQ(0, systhread_cond_free(c));
    EXPECT_EQ(0, systhread_mutex_free(m));
}

// ---- read-write locks --------------------------------------------------------------------------------------------

TEST_F(SysthreadTest, RwlockKindsAndSpinTime) {
    // l is preset to a nonzero value for the refused calls; only the normal and lite kinds exist,
    // so 2 and -1 fail.
    t_systhread_rwlock l = reinterpret_cast<t_systhread_rwlock>(0x1);
    EXPECT_EQ(-1, systhread_rwlock_new(&l, 2));
    EXPECT_EQ(-1, systhread_rwlock_new(&l, -1));
    EXPECT_EQ(-1, systhread_rwlock_new(nullptr, 0));

    ASSERT_EQ(0, systhread_rwlock_new(&l, SYSTHREAD_RWLOCK_NORMAL));
    double ms = 99;
    // Only the lite kind has a spin time; on the normal kind both calls give -1. A new lite lock
    // starts at 0.
    EXPECT_EQ(-1, systhread_rwlock_setspintime(l, 5));
    EXPECT_EQ(-1, systhread_rwlock_getspintime(l, &ms));
    EXPECT_EQ(0, systhread_rwlock_free(l));

    ASSERT_EQ(0, systhread_rwlock_new(&l, SYSTHREAD_RWLOCK_LITE));
    EXPECT_EQ(0, systhread_rwlock_getspintime(l, &ms));
    EXPECT_EQ(0.0, ms);
    EXPECT_EQ(0, systhread_rwlock_setspintime(l, 2.5));
    EXPECT_EQ(0, systhread_rwlock_getspintime(l, &ms));
    EXPECT_EQ(2.5, ms);
    EXPECT_EQ(0, systhread_rwlock_free(l));

    // All fourteen calls share one signature, so they form a list of function pointers, and each
    // must refuse a null lock with -1.
    for (auto fn : {systhread_rwlock_rdlock, systhread_rwlock_tryrdlock, systhread_rwlock_rdunlock,
                    systhread_rwlock_wrlock, systhread_rwlock_trywrlock, systhread_rwlock_wrunlock,
                    systhread_rwlock_free, systhread_lite_rwlock_rdlock, systhread_lite_rwlock_tryrdlock,
                    systhread_lite_rwlock_rdunlock, systhread_lite_rwlock_wrlock, systhread_lite_rwlock_trywrlock,
                    systhread_lite_rwlock_wrunlock, systhread_lite_rwlock_free})
        EXPECT_EQ(-1, fn(nullptr));
}

class RwlockKindTest : public SysthreadTest, public ::testing::WithParamInterface<long> {};

TEST_P(RwlockKindTest, ReadersShareWritersExclude) {
    t_systhread_rwlock l = nullptr;
    ASSERT_EQ(0, systhread_rwlock_new(&l, GetParam()));
    // Runs fn on a fresh thread and returns its result, so each try meets the lock as held by
    // someone else.
    auto on_other_thread = [](auto fn) {
        long r = -99;
        std::thread([&] { r = fn(); }).join();
        return r;
    };

    ASSERT_EQ(0, systhread_rwlock_rdlock(l));
    EXPECT_EQ(0, on_other_thread([&] {
                  long r = systhread_rwlock_tryrdlock(l);
                  if (r == 0) systhread_rwlock_rdunlock(l);
                  return r;
              }));
    EXPECT_NE(0, on_other_thread([&] { return systhread_rwlock_trywrlock(l); }));
    EXPECT_EQ(0, systhread_rwlock_rdunlock(l));

    ASSERT_EQ(0, systhread_rwlock_wrlock(l));
    EXPECT_NE(0, on_other_thread([&] { return systhread_rwlock_tryrdlock(l); }));
    EXPECT_NE(0, on_other_thread([&] { return systhread_rwlock_trywrlock(l); }));
    EXPECT_EQ(0, systhread_rwlock_wrunlock(l));

    EXPECT_EQ(0, on_other_thread([&] {
                  long r = systhread_rwlock_trywrlock(l);
                  if (r == 0) systhread_rwlock_wrunlock(l);
                  return r;
              }));
    EXPECT_EQ(0, systhread_rwlock_free(l));
}

// Readers and writers hammer one lock: a writer is always alone, and everything finishes.
TEST_P(RwlockKindTest, StressKeepsExclusionAndFinishes) {
    t_systhread_rwlock l = nullptr;
    ASSERT_EQ(0, systhread_rwlock_new(&l, GetParam()));
    std::atomic<int> inside_readers{0}, inside_writers{0}, violations{0};
    long shared = 0;
    std::vector<std::thread> threads;
    const int iterations = 2000;
    // Two writers and four readers; a writer that finds another writer or any reader inside counts
    // a violation, and 2 × 2000 = 4000 increments must all be there.
    for (int i = 0; i < 6; ++i) {
        bool writer = i < 2;
        threads.emplace_back([&, writer] {
            for (int k = 0; k < iterations; ++k) {
                if (writer) {
                    ASSERT_EQ(0, systhread_rwlock_wrlock(l));
                    if (inside_writers.fetch_add(1) != 0 || inside_readers.load() != 0) violations++;
                    ++shared;
                    inside_writers.fetch_sub(1);
                    systhread_rwlock_wrunlock(l);
                } else {
                    ASSERT_EQ(0, systhread_rwlock_rdlock(l));
                    inside_readers.fetch_add(1);
                    if (inside_writers.load() != 0) violations++;
                    volatile long seen = shared;
                    (void)seen;
                    inside_readers.fetch_sub(1);
                    systhread_rwlock_rdunlock(l);
                }
            }
        });
    }
    for (auto &t : threads) t.join();
    EXPECT_EQ(0, violations.load());
    EXPECT_EQ(2 * iterations, shared);
    EXPECT_EQ(0, systhread_rwlock_free(l));
}

// A parameter of 0 is named System, any other Lite.
INSTANTIATE_TEST_SUITE_P(Kinds, RwlockKindTest, ::testing::Values(SYSTHREAD_RWLOCK_NORMAL, SYSTHREAD_RWLOCK_LITE),
                         [](const auto &info) { return info.param == 0 ? std::string("System") : std::string("Lite"); });

TEST_F(SysthreadTest, LiteWriterGivesUpAfterSpinTimeAndLeavesLockAsItWas) {
    t_systhread_rwlock l = nullptr;
    ASSERT_EQ(0, systhread_rwlock_new(&l, SYSTHREAD_RWLOCK_LITE));
    // A spin time of 5 makes a blocked writer give up with -1 after at least 5 milliseconds.
    ASSERT_EQ(0, systhread_rwlock_setspintime(l, 5));
    ASSERT_EQ(0, systhread_rwlock_rdlock(l));

    long r = 0;
    Clock::duration waited{};
    std::thread([&] {
        auto t0 = Clock::now();
        r = systhread_rwlock_wrlock(l);
        waited = Clock::now() - t0;
    }).join();
    EXPECT_EQ(-1, r);
    EXPECT_GE(waited, std::chrono::milliseconds(5));

    // Nothing of the failed writer remains: readers still get in, and once the reader leaves a
    // writer gets in at once.
    EXPECT_EQ(0, systhread_rwlock_tryrdlock(l));
    // Two read unlocks: one for the tryrdlock above, one for the rdlock taken at the start.
    EXPECT_EQ(0, systhread_rwlock_rdunlock(l));
    EXPECT_EQ(0, systhread_rwlock_rdunlock(l));
    std::thread([&] { r = systhread_rwlock_wrlock(l); if (r == 0) systhread_rwlock_wrunlock(l); }).join();
    EXPECT_EQ(0, r);

    // A reader gives up the same way while a writer holds the lock.
    ASSERT_EQ(0, systhread_rwlock_wrlock(l));
    std::thread([&] { r = systhread_rwlock_rdlock(l); }).join();
    EXPECT_EQ(-1, r);
    EXPECT_EQ(0, systhread_rwlock_wrunlock(l));
    EXPECT_EQ(0, systhread_rwlock_tryrdlock(l));
    EXPECT_EQ(0, systhread_rwlock_rdunlock(l));
    EXPECT_EQ(0, systhread_rwlock_free(l));
}

TEST_F(SysthreadTest, LiteUnlockWithoutLockIsRefused) {
    t_systhread_rwlock l = nullptr;
    ASSERT_EQ(0, systhread_rwlock_new(&l, SYSTHREAD_RWLOCK_LITE));
    // Unlocking a lite lock that is not held gives -1 for either side.
    EXPECT_EQ(-1, systhread_rwlock_rdunlock(l));
    EXPECT_EQ(-1, systhread_rwlock_wrunlock(l));
    // The counts are intact: a writer and then a reader still get in.
    EXPECT_EQ(0, systhread_rwlock_trywrlock(l));
    EXPECT_EQ(0, systhread_rwlock_wrunlock(l));
    EXPECT_EQ(0, systhread_rwlock_tryrdlock(l));
    EXPECT_EQ(0, systhread_rwlock_rdunlock(l));
    EXPECT_EQ(0, systhread_rwlock_free(l));
}

// With no spin time, a reader that arrives while a counted writer waits for an earlier reader must
// not hold the writer up (each waiting for the other would never end).
TEST_F(SysthreadTest, LiteReaderBacksOffForWaitingWriter) {
    t_systhread_rwlock l = nullptr;
    ASSERT_EQ(0, systhread_rwlock_new(&l, SYSTHREAD_RWLOCK_LITE));
    ASSERT_EQ(0, systhread_rwlock_rdlock(l)); // the earlier reader

    std::atomic<int> order{0};
    std::atomic<int> writer_done_at{0}, reader_done_at{0};
    // The writer blocks behind the earlier reader and counts itself as waiting.
    auto writer = std::async(std::launch::async, [&] {
        long r = systhread_rwlock_wrlock(l);
        writer_done_at = ++order;
        systhread_rwlock_wrunlock(l);
        return r;
    });
    // Wait until the writer has counted itself (new readers are then turned away).
    auto deadline = Clock::now() + std::chrono::seconds(10);
    // Each probe that gets in is released at once; the first refusal shows the writer has counted
    // itself.
    for (;;) {
        if (systhread_rwlock_tryrdlock(l) != 0) break;
        systhread_rwlock_rdunlock(l);
        ASSERT_LT(Clock::now(), deadline);
        std::this_thread::yield();
    }
    auto reader = std::async(std::launch::async, [&] {
        long r = systhread_rwlock_rdlock(l);
        reader_done_at = ++order;
        systhread_rwlock_rdunlock(l);
        return r;
    });
    // Once the earlier reader leaves, the writer must finish first (order 1) and the later reader
    // second.
    systhread_sleep(20); // let the second reader count itself and start waiting
    ASSERT_EQ(0, systhread_rwlock_rdunlock(l));

    ASSERT_EQ(std::future_status::ready, writer.wait_for(std::chrono::seconds(20))) << "writer deadlocked";
    ASSERT_EQ(std::future_status::ready, reader.wait_for(std::chrono::seconds(20))) << "reader deadlocked";
    EXPECT_EQ(0, writer.get());
    EXPECT_EQ(0, reader.get());
    EXPECT_EQ(1, writer_done_at.load()); // the waiting writer went first
    EXPECT_EQ(2, reader_done_at.load());
    EXPECT_EQ(0, systhread_rwlock_free(l));
}

// ---- critical regions ------------------------------------------------------------------------------------------

TEST_F(SysthreadTest, GlobalRegionIsNullAndMinusOneAndRecursive) {
    // Tries from another thread, so the holder's own recursive hold cannot pass as free.
    auto tryenter_elsewhere = [](t_critical region) {
        short r = -99;
        std::thread([&] {
            r = critical_tryenter(region);
            if (r == 0) critical_exit(region);
        }).join();
        return r;
    };
    // Null and CRITICAL_GLOBAL name one region: three entries (enter, enter, tryenter) need three
    // exits before another thread gets in.
    ASSERT_EQ(0, critical_enter(nullptr));
    EXPECT_NE(nullptr, critical_getglobal());
    EXPECT_NE(0, tryenter_elsewhere(CRITICAL_GLOBAL)); // the same region
    ASSERT_EQ(0, critical_enter(CRITICAL_GLOBAL));     // recursive
    EXPECT_EQ(0, critical_tryenter(nullptr));
    EXPECT_EQ(0, critical_exit(nullptr));
    EXPECT_EQ(0, critical_exit(CRITICAL_GLOBAL));
    EXPECT_NE(0, tryenter_elsewhere(nullptr)); // still held once
    EXPECT_EQ(0, critical_exit(nullptr));
    EXPECT_EQ(0, tryenter_elsewhere(nullptr)); // free now
    EXPECT_EQ(0, tryenter_elsewhere(CRITICAL_GLOBAL));
}

TEST_F(SysthreadTest, OwnRegionsAreSeparate) {
    t_critical a = nullptr, b = nullptr;
    // Each new region is separate: holding a blocks neither b nor the global region elsewhere. A
    // null out-pointer creates nothing, and freeing null is ignored.
    critical_new(&a);
    critical_new(&b);
    critical_new(nullptr); // nothing
    ASSERT_NE(nullptr, a);
    ASSERT_NE(a, b);
    ASSERT_EQ(0, critical_enter(a));
    short held = 0, other = -1, global = -1;
    std::thread([&] {
        held = critical_tryenter(a);
        other = critical_tryenter(b);
        global = critical_tryenter(nullptr);
        if (other == 0) critical_exit(b);
        if (global == 0) critical_exit(nullptr);
    }).join();
    EXPECT_NE(0, held);
    EXPECT_EQ(0, other);
    EXPECT_EQ(0, global);
    EXPECT_EQ(0, critical_exit(a));
    critical_free(a);
    critical_free(b);
    critical_free(nullptr);
    critical_free(CRITICAL_GLOBAL); // never frees the global region
    EXPECT_EQ(0, critical_enter(nullptr));
    EXPECT_EQ(0, critical_exit(nullptr));
}

TEST_F(SysthreadTest, CriticalDebugCountersBySide) {
    // critical_debug_enter returns 0 on the main thread and 1 on a thread marked as a timer
    // thread. The main thread's two entries and one exit show up on the e- line, the timer
    // thread's one entry on the i- line.
    EXPECT_EQ(0, critical_debug_enter());
    EXPECT_EQ(0, critical_debug_enter());
    EXPECT_EQ(0, critical_debug_exit());
    run_on_systhread([] {
        systhread_timerstacksetup();
        EXPECT_EQ(1, critical_debug_enter());
    });
    critical_print();
    EXPECT_EQ((std::vector<std::string>{"post: i-ent 1 i-ex 0", "post: e-ent 2 e-ex 1"}), nox_test_console_take());
}

// ---- thread identity stack ---------------------------------------------------------------------------------------

TEST_F(SysthreadTest, ThreadStackPushPopTop) {
    // Holds up to three thread handles; top and stack return the count, 0 while empty, and popping
    // an empty stack does nothing.
    t_threadstack *ts = threadstack_new(3);
    ASSERT_NE(nullptr, ts);
    void *top = nullptr;
    void **slots = nullptr;
    EXPECT_EQ(0, threadstack_top(ts, &top));
    EXPECT_EQ(0, threadstack_stack(ts, &slots));
    threadstack_pop(ts); // empty: nothing

    void *me = systhread_self();
    void *other = nullptr;
    threadstack_push(ts); // [me]
    std::thread([&] {
        other = systhread_self();
        threadstack_push(ts); // [me, other]
    }).join();
    // A push records the calling thread; once three entries are held, a fourth push is ignored.
    threadstack_push(ts); // [me, other, me]
    threadstack_push(ts); // full: ignored
    EXPECT_EQ(3, threadstack_top(ts, &top));
    EXPECT_EQ(me, top);

    // A pop removes the highest entry that belongs to the calling thread, not just the top.
    threadstack_pop(ts); // removes the topmost "me"
    EXPECT_EQ(2, threadstack_stack(ts, &slots));
    EXPECT_EQ(me, slots[0]);
    EXPECT_EQ(other, slots[1]);

    threadstack_pop(ts); // removes the lower "me"; "other" moves down
    EXPECT_EQ(1, threadstack_top(ts, &top));
    EXPECT_EQ(other, top);
    threadstack_pop(ts); // no entry of this thread: nothing
    EXPECT_EQ(1, threadstack_top(ts, &top));
    threadstack_free(ts);
    // A negative capacity gives null.
    EXPECT_EQ(nullptr, threadstack_new(-1));
}

} // namespace
