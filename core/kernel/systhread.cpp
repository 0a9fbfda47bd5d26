// Threads and synchronisation over POSIX threads.
//
// Storage of mutexes, conditions and read-write locks comes from the plain allocator (malloc):
// this layer starts before the kernel's heaps, which lock with it.
//
// Lock order: the only place that holds two locks is systhread_mutex_newlock, which holds the
// lazy-creation lock while it creates a mutex (creation takes no other lock), and locks the
// new mutex only after releasing it.
#include "core/kernel/systhread.h"

#include <errno.h>
#include <fenv.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#include <xmmintrin.h>
#endif

#include "core/shell/post.h"

static_assert(sizeof(pthread_t) <= sizeof(t_systhread), "a thread handle fits in a pointer");

namespace {

// ---- process-wide state -------------------------------------------------------------------------

std::atomic<bool> s_systhread_hasmain{false};
std::atomic<pthread_t> s_systhread_mainthread{};
std::atomic<char *> s_systhread_mainstackend{nullptr};
pthread_key_t s_timerthread_stackend_key;
std::atomic<bool> s_timerkey_made{false};
std::atomic<t_systhread_mutex> s_systhread_newlock_mutex{nullptr};
// Serialises lazy mutex creation until systhread_init has made the lock above.
pthread_mutex_t s_newlock_fallback = PTHREAD_MUTEX_INITIALIZER;
std::once_flag s_init_once;

// The calling thread's own stack limit, measured once per thread for systhread_stackcheck.
thread_local char *t_own_stackend = nullptr;

constexpr long kStackMargin = 65536;

pthread_t to_pthread(t_systhread t) {
    pthread_t p{};
    memcpy(&p, &t, sizeof p);
    return p;
}

t_systhread from_pthread(pthread_t p) {
    t_systhread t = nullptr;
    memcpy(&t, &p, sizeof p);
    return t;
}

// The usable depth assumed for a stack whose size has no limit (the main thread under
// `ulimit -s unlimited`): the platform's usual default.
constexpr size_t kUnlimitedStack = size_t(8) << 20;

// Under the thread checker every stack it records is bounded to 65,536 frames, and a recursion
// through all of an 8 MiB stack exceeds that (and takes minutes): there the usable stack is cut to
// 1 MiB, so a runaway recursion still ends with the overflow error.
#if defined(__SANITIZE_THREAD__)
#define NOX_THREAD_CHECKER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define NOX_THREAD_CHECKER 1
#endif
#endif
#ifdef NOX_THREAD_CHECKER
constexpr size_t kCheckedStack = size_t(1) << 20;
#endif

// The margin kept above the bottom of the stack: 64 KiB, or half of what is left below the
// measuring frame when the stack is small (a small thread stack also holds the thread's own
// storage at its top).
size_t margin_for(const char *bottom, const char *local) {
    size_t left = local > bottom ? (size_t)(local - bottom) : 0;
    return left >= 2 * (size_t)kStackMargin ? (size_t)kStackMargin : left / 2;
}

// The lowest address message sending may reach on the calling thread: the bottom of the thread's
// stack plus the margin. Without a stack address it is measured from a local and the stack size.
// A stack without a size limit is treated as one of kUnlimitedStack below its top, so that a
// runaway recursion stops with the overflow error instead of growing the stack for good.
char *measure_stackend() {
    char *local = static_cast<char *>(__builtin_frame_address(0));
    pthread_attr_t attr;
    char *limit = nullptr;
    bool unlimited = false;
    struct rlimit rl;
    if (getpid() == (pid_t)syscall(SYS_gettid) && getrlimit(RLIMIT_STACK, &rl) == 0 && rl.rlim_cur == RLIM_INFINITY)
        unlimited = true; // only the main thread's stack follows the resource limit
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
        void *addr = nullptr;
        size_t size = 0;
        if (pthread_attr_getstack(&attr, &addr, &size) == 0 && addr && size > 0) {
            char *bottom = static_cast<char *>(addr);
            char *top = bottom + size;
            if (unlimited) {
                size = std::min(size, kUnlimitedStack);
                bottom = top - size;
            }
#ifdef NOX_THREAD_CHECKER
            if (size > kCheckedStack) {
                size = kCheckedStack;
                bottom = top - size;
            }
#endif
            limit = bottom + margin_for(bottom, local);
        } else if (pthread_attr_getstacksize(&attr, &size) == 0 && size > 0) {
            if (unlimited)
                size = std::min(size, kUnlimitedStack);
#ifdef NOX_THREAD_CHECKER
            size = std::min(size, kCheckedStack);
#endif
            limit = local - size + margin_for(local - size, local);
        }
        pthread_attr_destroy(&attr);
    }
    if (!limit) limit = local - kUnlimitedStack + kStackMargin; // the platform's usual default
    return reinterpret_cast<char *>(reinterpret_cast<uintptr_t>(limit));
}

// ---- per-thread clean-ups ------------------------------------------------------------------------

struct CleanupRegistry {
    std::mutex lock;
    std::vector<std::pair<void (*)(void *), void *>> entries;
};

CleanupRegistry &cleanups() {
    // Never destroyed: threads may still end while the process exits.
    static CleanupRegistry *registry = new CleanupRegistry;
    return *registry;
}

// ---- thread start -----------------------------------------------------------------------------------

struct StartRecord {
    t_systhread_entry entry;
    void *arg;
    int32_t priority;
};

void *systhread_threadproc(void *p) {
    StartRecord record = *static_cast<StartRecord *>(p);
    free(p);
    if (record.priority != 0) systhread_setpriority(systhread_self(), record.priority); // refusal is not fatal
    systhread_eliminatedenormals();
    void *result = record.entry(record.arg);
    // Per-thread state of other modules (thread keys have no destructors) goes here; the message
    // layer releases its record of a thread that polled a scheduler this way too.
    systhread_cleanup_run();
    return result;
}

// ---- priorities ------------------------------------------------------------------------------------

int scale_to_platform(long priority, int lowest, int highest) {
    double t = (static_cast<double>(priority) + 30.0) / 60.0;
    double v = lowest * (1.0 - t) + highest * t;
    if (!std::isfinite(v) || v > 1e9 || v < -1e9) return v < 0 ? -1000000000 : 1000000000;
    return static_cast<int>(std::trunc(v));
}

long platform_to_scale(int value, int lowest, int highest) {
    if (highest == lowest) return 0; // a policy without a range (the normal policy on Linux)
    double t = static_cast<double>(value - lowest) / static_cast<double>(highest - lowest);
    double r = (1.0 - t) * -30.0 + t * 30.0;
    return static_cast<long>(std::trunc(r));
}

// ---- read-write locks --------------------------------------------------------------------------------

struct RwOps {
    long (*rdlock)(t_systhread_rwlock);
    long (*tryrdlock)(t_systhread_rwlock);
    long (*rdunlock)(t_systhread_rwlock);
    long (*wrlock)(t_systhread_rwlock);
    long (*trywrlock)(t_systhread_rwlock);
    long (*wrunlock)(t_systhread_rwlock);
    long (*free)(t_systhread_rwlock);
    long (*setspintime)(t_systhread_rwlock, double);
    long (*getspintime)(t_systhread_rwlock, double *);
};

} // namespace

struct _systhread_rwlock {
    const RwOps *ops;
};

namespace {

struct PlatformRwLock : _systhread_rwlock {
    pthread_rwlock_t lock;
};

struct LiteRwLock : _systhread_rwlock {
    std::atomic<double> spintime{0.0}; // ms; 0 waits without limit
    std::atomic<int32_t> readers{0};
    std::atomic<int32_t> writers{0};
    t_systhread_mutex mutex = nullptr; // excludes writers from each other
};

pthread_rwlock_t *prw(t_systhread_rwlock l) { return &static_cast<PlatformRwLock *>(l)->lock; }
LiteRwLock *lite(t_systhread_rwlock l) { return static_cast<LiteRwLock *>(l); }

long prw_rdlock(t_systhread_rwlock l) { return pthread_rwlock_rdlock(prw(l)); }
long prw_tryrdlock(t_systhread_rwlock l) { return pthread_rwlock_tryrdlock(prw(l)); }
long prw_unlock(t_systhread_rwlock l) { return pthread_rwlock_unlock(prw(l)); }
long prw_wrlock(t_systhread_rwlock l) { return pthread_rwlock_wrlock(prw(l)); }
long prw_trywrlock(t_systhread_rwlock l) { return pthread_rwlock_trywrlock(prw(l)); }
long prw_free(t_systhread_rwlock l) { return pthread_rwlock_destroy(prw(l)); }

const RwOps s_pthread_rwlock_class = {prw_rdlock, prw_tryrdlock, prw_unlock, prw_wrlock,
                                      prw_trywrlock, prw_unlock, prw_free, nullptr, nullptr};

const RwOps s_lite_rwlock_class = {
    systhread_lite_rwlock_rdlock,   systhread_lite_rwlock_tryrdlock,    systhread_lite_rwlock_rdunlock,
    systhread_lite_rwlock_wrlock,   systhread_lite_rwlock_trywrlock,    systhread_lite_rwlock_wrunlock,
    systhread_lite_rwlock_free,     systhread_lite_rwlock_setspintime, systhread_lite_rwlock_getspintime};

double now_ms() {
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

// One step of a busy wait: a pause instruction, and after a long wait a yield, so that a waiter
// on a machine with fewer cores than spinning threads cannot keep the holder from running.
inline void spin_pause(unsigned &spins) {
    ++spins;
#if defined(__x86_64__) || defined(__i386__)
    _mm_pause();
#endif
    if ((spins & 1023u) == 0) sched_yield();
}

} // namespace

// ==== threads ====================================================================================

long systhread_create(t_systhread_entry entry, void *arg, long stacksize, long priority, long flags,
                      t_systhread *thread) {
    if (!entry || !thread) return -1;
    auto *record = static_cast<StartRecord *>(malloc(sizeof(StartRecord)));
    if (!record) return -1;
    record->entry = entry;
    record->arg = arg;
    record->priority = static_cast<int32_t>(priority);
    pthread_t p;
    int r = pthread_create(&p, nullptr, systhread_threadproc, record);
    if (r != 0) {
        free(record);
        return r;
    }
    *thread = from_pthread(p);
    return 0;
}

long systhread_join(t_systhread thread, int *result) {
    if (!thread) return -1;
    void *value = nullptr;
    int r = pthread_join(to_pthread(thread), &value);
    if (r == 0 && result) *result = static_cast<int32_t>(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(value)));
    return r;
}

long systhread_detach(t_systhread thread) {
    if (!thread) return -1;
    return pthread_detach(to_pthread(thread));
}

void systhread_exit(long result) {
    systhread_cleanup_run();
    pthread_exit(reinterpret_cast<void *>(static_cast<intptr_t>(result)));
}

t_systhread systhread_self(void) { return from_pthread(pthread_self()); }

long systhread_terminate(t_systhread) { return 0; }

void systhread_sleep(long ms) {
    struct timespec ts;
    if (ms > 0) {
        ts.tv_sec = ms / 1000;
        ts.tv_nsec = (ms % 1000) * 1000000L;
    } else {
        if (ms == 0) return;
        unsigned long us = 0UL - static_cast<unsigned long>(ms);
        ts.tv_sec = static_cast<time_t>(us / 1000000UL);
        ts.tv_nsec = static_cast<long>((us % 1000000UL) * 1000UL);
    }
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

long systhread_ismainthread(void) {
    if (!s_systhread_hasmain.load(std::memory_order_acquire)) return 0;
    return pthread_equal(pthread_self(), s_systhread_mainthread.load(std::memory_order_relaxed)) ? 1 : 0;
}

long systhread_istimerthread(void) {
    if (!s_timerkey_made.load(std::memory_order_acquire)) return 0;
    return pthread_getspecific(s_timerthread_stackend_key) != nullptr ? 1 : 0;
}

long systhread_getpriority(t_systhread thread) {
    if (!thread) return 0;
    int policy = 0;
    struct sched_param sp;
    memset(&sp, 0, sizeof sp);
    if (pthread_getschedparam(to_pthread(thread), &policy, &sp) != 0) return 0;
    return platform_to_scale(sp.sched_priority, sched_get_priority_min(policy), sched_get_priority_max(policy));
}

long systhread_setpriority(t_systhread thread, long priority) {
    if (!thread) return -1;
    pthread_t p = to_pthread(thread);
    int policy = 0;
    struct sched_param sp;
    memset(&sp, 0, sizeof sp);
    int r = pthread_getschedparam(p, &policy, &sp);
    if (r != 0) return r;
    int lowest = sched_get_priority_min(policy);
    int highest = sched_get_priority_max(policy);
    if (lowest == highest && priority > 0) {
        // The normal policy has no priority range here; a priority above the default asks for the
        // real-time policy, when the process is allowed it. Refused, the thread stays as it was.
        struct sched_param rt;
        memset(&rt, 0, sizeof rt);
        rt.sched_priority = scale_to_platform(priority, sched_get_priority_min(SCHED_FIFO),
                                              sched_get_priority_max(SCHED_FIFO));
        return pthread_setschedparam(p, SCHED_FIFO, &rt);
    }
    sp.sched_priority = scale_to_platform(priority, lowest, highest);
    return pthread_setschedparam(p, policy, &sp);
}

void systhread_eliminatedenormals(void) {
    fesetenv(FE_DFL_ENV);
#if defined(__x86_64__) || defined(__i386__)
    _mm_setcsr(_mm_getcsr() | 0x8040u); // flush-to-zero (bit 15) and denormals-are-zero (bit 6)
#elif defined(__aarch64__)
    uint64_t fpcr;
    asm volatile("mrs %0, fpcr" : "=r"(fpcr));
    fpcr |= (1ull << 24); // FZ: denormal results and inputs are taken as zero
    asm volatile("msr fpcr, %0" : : "r"(fpcr));
#endif
}

long systhread_cleanup_register(void (*fn)(void *), void *arg) {
    if (!fn) return -1;
    CleanupRegistry &reg = cleanups();
    std::lock_guard<std::mutex> guard(reg.lock);
    for (auto &e : reg.entries)
        if (e.first == fn && e.second == arg) return 0;
    reg.entries.emplace_back(fn, arg);
    return 0;
}

long systhread_cleanup_unregister(void (*fn)(void *), void *arg) {
    CleanupRegistry &reg = cleanups();
    std::lock_guard<std::mutex> guard(reg.lock);
    auto it = std::find(reg.entries.begin(), reg.entries.end(), std::make_pair(fn, arg));
    if (it == reg.entries.end()) return -1;
    reg.entries.erase(it);
    return 0;
}

void systhread_cleanup_run(void) {
    std::vector<std::pair<void (*)(void *), void *>> copy;
    {
        CleanupRegistry &reg = cleanups();
        std::lock_guard<std::mutex> guard(reg.lock);
        copy = reg.entries;
    }
    for (auto it = copy.rbegin(); it != copy.rend(); ++it) it->first(it->second);
}

// ==== stack limits ====================================================================================

long systhread_init(void) {
    long result = 0;
    bool first = false;
    std::call_once(s_init_once, [&] {
        first = true;
        if (pthread_key_create(&s_timerthread_stackend_key, nullptr) == 0)
            s_timerkey_made.store(true, std::memory_order_release);
        systhread_mainstacksetup();
        t_systhread_mutex m = nullptr;
        result = systhread_mutex_new(&m, SYSTHREAD_MUTEX_NORMAL);
        if (result == 0) s_systhread_newlock_mutex.store(m, std::memory_order_release);
    });
    return first ? result : 0;
}

void systhread_mainstacksetup(void) {
    s_systhread_mainstackend.store(measure_stackend(), std::memory_order_relaxed);
    s_systhread_mainthread.store(pthread_self(), std::memory_order_relaxed);
    s_systhread_hasmain.store(true, std::memory_order_release);
}

void systhread_timerstacksetup(void) {
    if (systhread_ismainthread()) return;
    if (!s_timerkey_made.load(std::memory_order_acquire)) return;
    if (pthread_getspecific(s_timerthread_stackend_key)) return; // already measured on this thread
    if (!t_own_stackend) t_own_stackend = measure_stackend();
    pthread_setspecific(s_timerthread_stackend_key, t_own_stackend);
}

void *systhread_getstackbase(void) { return measure_stackend(); }

void systhread_getstackinfo(void **here, void **limit) {
    void *addr = __builtin_frame_address(0);
    if (here) *here = addr;
    if (limit) *limit = measure_stackend();
}

long systhread_stackcheck(void) {
    char *frame = static_cast<char *>(__builtin_frame_address(0));
    char *limit = nullptr;
    if (s_timerkey_made.load(std::memory_order_acquire))
        limit = static_cast<char *>(pthread_getspecific(s_timerthread_stackend_key));
    if (!limit && systhread_ismainthread()) limit = s_systhread_mainstackend.load(std::memory_order_relaxed);
    if (!limit) {
        // Any other thread is measured against its own stack: another thread's limit says nothing
        // about where this thread's stack lies.
        if (!t_own_stackend) t_own_stackend = measure_stackend();
        limit = t_own_stackend;
    }
    return frame < limit ? 1 : 0;
}

// ==== mutexes and conditions ============================================================================

long systhread_mutex_new(t_systhread_mutex *pmutex, long flags) {
    if (!pmutex) return -1;
    *pmutex = nullptr;
    auto *m = static_cast<pthread_mutex_t *>(malloc(sizeof(pthread_mutex_t)));
    if (!m) return -1;
    pthread_mutexattr_t attr;
    int r = pthread_mutexattr_init(&attr);
    if (r != 0) {
        free(m);
        return r;
    }
    int type = PTHREAD_MUTEX_NORMAL;
    if (flags & SYSTHREAD_MUTEX_RECURSIVE)
        type = PTHREAD_MUTEX_RECURSIVE;
    else if (flags & SYSTHREAD_MUTEX_ERRORCHECK)
        type = PTHREAD_MUTEX_ERRORCHECK;
    pthread_mutexattr_settype(&attr, type);
    r = pthread_mutex_init(m, &attr);
    pthread_mutexattr_destroy(&attr);
    if (r != 0) {
        free(m);
        return r;
    }
    *pmutex = m;
    return 0;
}

long systhread_mutex_free(t_systhread_mutex mutex) {
    if (!mutex) return -1;
    pthread_mutex_destroy(static_cast<pthread_mutex_t *>(mutex));
    free(mutex);
    return 0;
}

long systhread_mutex_lock(t_systhread_mutex mutex) {
    if (!mutex) return -1;
    return pthread_mutex_lock(static_cast<pthread_mutex_t *>(mutex));
}

long systhread_mutex_unlock(t_systhread_mutex mutex) {
    if (!mutex) return -1;
    return pthread_mutex_unlock(static_cast<pthread_mutex_t *>(mutex));
}

long systhread_mutex_trylock(t_systhread_mutex mutex) {
    if (!mutex) return -1;
    return pthread_mutex_trylock(static_cast<pthread_mutex_t *>(mutex));
}

long systhread_mutex_newlock(t_systhread_mutex *pmutex, long flags) {
    if (!pmutex) return -1;
    t_systhread_mutex m = __atomic_load_n(pmutex, __ATOMIC_ACQUIRE);
    if (!m) {
        long r = 0;
        t_systhread_mutex guard = s_systhread_newlock_mutex.load(std::memory_order_acquire);
        if (guard)
            systhread_mutex_lock(guard);
        else
            pthread_mutex_lock(&s_newlock_fallback);
        m = __atomic_load_n(pmutex, __ATOMIC_ACQUIRE);
        if (!m) {
            t_systhread_mutex made = nullptr;
            r = systhread_mutex_new(&made, flags);
            if (r == 0) {
                __atomic_store_n(pmutex, made, __ATOMIC_RELEASE);
                m = made;
            }
        }
        if (guard)
            systhread_mutex_unlock(guard);
        else
            pthread_mutex_unlock(&s_newlock_fallback);
        if (!m) return r;
    }
    return systhread_mutex_lock(m);
}

long systhread_cond_new(t_systhread_cond *pcond, long flags) {
    if (!pcond) return -1;
    *pcond = nullptr;
    auto *c = static_cast<pthread_cond_t *>(malloc(sizeof(pthread_cond_t)));
    if (!c) return -1;
    int r = pthread_cond_init(c, nullptr);
    if (r != 0) {
        free(c);
        return r;
    }
    *pcond = c;
    return 0;
}

long systhread_cond_free(t_systhread_cond cond) {
    if (!cond) return -1;
    pthread_cond_destroy(static_cast<pthread_cond_t *>(cond));
    free(cond);
    return 0;
}

long systhread_cond_wait(t_systhread_cond cond, t_systhread_mutex mutex) {
    if (!cond || !mutex) return -1;
    return pthread_cond_wait(static_cast<pthread_cond_t *>(cond), static_cast<pthread_mutex_t *>(mutex));
}

long systhread_cond_signal(t_systhread_cond cond) {
    if (!cond) return -1;
    return pthread_cond_signal(static_cast<pthread_cond_t *>(cond));
}

long systhread_cond_broadcast(t_systhread_cond cond) {
    if (!cond) return -1;
    return pthread_cond_broadcast(static_cast<pthread_cond_t *>(cond));
}

// ==== read-write locks =====================================================================================

long systhread_rwlock_new(t_systhread_rwlock *plock, long kind) {
    if (!plock) return -1;
    if (kind == SYSTHREAD_RWLOCK_NORMAL) {
        *plock = nullptr;
        auto *l = new (std::nothrow) PlatformRwLock;
        if (!l) return -1;
        l->ops = &s_pthread_rwlock_class;
        int r = pthread_rwlock_init(&l->lock, nullptr);
        if (r != 0) {
            delete l;
            return r;
        }
        *plock = l;
        return 0;
    }
    if (kind == SYSTHREAD_RWLOCK_LITE) {
        *plock = nullptr;
        auto *l = new (std::nothrow) LiteRwLock;
        if (!l) return -1;
        l->ops = &s_lite_rwlock_class;
        long r = systhread_mutex_new(&l->mutex, SYSTHREAD_MUTEX_NORMAL);
        if (r != 0) {
            delete l;
            return r;
        }
        *plock = l;
        return 0;
    }
    return -1;
}

long systhread_rwlock_free(t_systhread_rwlock lock) {
    if (!lock) return -1;
    long r = lock->ops->free(lock);
    if (lock->ops == &s_lite_rwlock_class)
        delete lite(lock);
    else
        delete static_cast<PlatformRwLock *>(lock);
    return r;
}

long systhread_rwlock_rdlock(t_systhread_rwlock lock) { return lock ? lock->ops->rdlock(lock) : -1; }
long systhread_rwlock_tryrdlock(t_systhread_rwlock lock) { return lock ? lock->ops->tryrdlock(lock) : -1; }
long systhread_rwlock_rdunlock(t_systhread_rwlock lock) { return lock ? lock->ops->rdunlock(lock) : -1; }
long systhread_rwlock_wrlock(t_systhread_rwlock lock) { return lock ? lock->ops->wrlock(lock) : -1; }
long systhread_rwlock_trywrlock(t_systhread_rwlock lock) { return lock ? lock->ops->trywrlock(lock) : -1; }
long systhread_rwlock_wrunlock(t_systhread_rwlock lock) { return lock ? lock->ops->wrunlock(lock) : -1; }

long systhread_rwlock_setspintime(t_systhread_rwlock lock, double ms) {
    if (!lock || !lock->ops->setspintime) return -1;
    return lock->ops->setspintime(lock, ms);
}

long systhread_rwlock_getspintime(t_systhread_rwlock lock, double *ms) {
    if (!lock || !lock->ops->getspintime) return -1;
    return lock->ops->getspintime(lock, ms);
}

// The lite lock. Readers and writers announce themselves in two counters (sequentially consistent
// additions, so of a reader and a writer that arrive together at least one sees the other), and
// readers never take the mutex. A reader that finds a writer counted takes its own count back
// while it waits, so a writer waiting for the readers to leave is never held up by a reader that
// waits for it: with a spin time of 0 neither can wait for the other forever, and a waiting writer
// keeps new readers out.

long systhread_lite_rwlock_rdlock(t_systhread_rwlock lock) {
    if (!lock) return -1;
    LiteRwLock *l = lite(lock);
    l->readers.fetch_add(1);
    if (l->writers.load() == 0) return 0;
    double spin = l->spintime.load(std::memory_order_relaxed);
    double start = spin > 0 ? now_ms() : 0;
    unsigned spins = 0;
    for (;;) {
        l->readers.fetch_sub(1); // back off while a writer is counted
        while (l->writers.load() != 0) {
            if (spin > 0 && now_ms() - start > spin) return -1;
            spin_pause(spins);
        }
        l->readers.fetch_add(1);
        if (l->writers.load() == 0) return 0;
    }
}

long systhread_lite_rwlock_tryrdlock(t_systhread_rwlock lock) {
    if (!lock) return -1;
    LiteRwLock *l = lite(lock);
    l->readers.fetch_add(1);
    if (l->writers.load() != 0) {
        l->readers.fetch_sub(1);
        return -1;
    }
    return 0;
}

long systhread_lite_rwlock_rdunlock(t_systhread_rwlock lock) {
    if (!lock) return -1;
    LiteRwLock *l = lite(lock);
    if (l->readers.fetch_sub(1) <= 0) {
        // Not read-locked: undo, so the count cannot go negative and shut writers out for good.
        l->readers.fetch_add(1);
        return -1;
    }
    return 0;
}

long systhread_lite_rwlock_wrlock(t_systhread_rwlock lock) {
    if (!lock) return -1;
    LiteRwLock *l = lite(lock);
    long r = systhread_mutex_lock(l->mutex);
    if (r != 0) return r;
    l->writers.fetch_add(1);
    double spin = l->spintime.load(std::memory_order_relaxed);
    double start = spin > 0 ? now_ms() : 0;
    unsigned spins = 0;
    while (l->readers.load() != 0) {
        if (spin > 0 && now_ms() - start > spin) {
            l->writers.fetch_sub(1);
            systhread_mutex_unlock(l->mutex);
            return -1;
        }
        spin_pause(spins);
    }
    return 0;
}

long systhread_lite_rwlock_trywrlock(t_systhread_rwlock lock) {
    if (!lock) return -1;
    LiteRwLock *l = lite(lock);
    if (systhread_mutex_trylock(l->mutex) != 0) return -1;
    l->writers.fetch_add(1);
    if (l->readers.load() != 0) {
        l->writers.fetch_sub(1);
        systhread_mutex_unlock(l->mutex);
        return -1;
    }
    return 0;
}

long systhread_lite_rwlock_wrunlock(t_systhread_rwlock lock) {
    if (!lock) return -1;
    LiteRwLock *l = lite(lock);
    if (l->writers.fetch_sub(1) <= 0) {
        l->writers.fetch_add(1); // not write-locked
        return -1;
    }
    systhread_mutex_unlock(l->mutex);
    return 0;
}

long systhread_lite_rwlock_free(t_systhread_rwlock lock) {
    if (!lock) return -1;
    LiteRwLock *l = lite(lock);
    if (l->mutex) systhread_mutex_free(l->mutex);
    l->mutex = nullptr;
    return 0;
}

long systhread_lite_rwlock_setspintime(t_systhread_rwlock lock, double ms) {
    if (!lock) return -1;
    lite(lock)->spintime.store(ms, std::memory_order_relaxed);
    return 0;
}

long systhread_lite_rwlock_getspintime(t_systhread_rwlock lock, double *ms) {
    if (!lock || !ms) return -1;
    *ms = lite(lock)->spintime.load(std::memory_order_relaxed);
    return 0;
}

// ==== thread-specific keys ==================================================================================

long systhread_key_create(t_systhread_key *key, void (*destructor)(void *)) {
    if (destructor) {
        error("systhread_key_create: destructor must be NULL!");
        return -1;
    }
    if (!key) return -1;
    return pthread_key_create(key, nullptr);
}

long systhread_key_delete(t_systhread_key key) { return pthread_key_delete(key); }

long systhread_setspecific(t_systhread_key key, const void *value) { return pthread_setspecific(key, value); }

void *systhread_getspecific(t_systhread_key key) { return pthread_getspecific(key); }

// ==== thread identity stack =================================================================================

t_threadstack *threadstack_new(long capacity) {
    if (capacity < 0) return nullptr;
    size_t bytes = offsetof(t_threadstack, slots) + sizeof(void *) * static_cast<size_t>(capacity > 0 ? capacity : 1);
    auto *ts = static_cast<t_threadstack *>(calloc(1, bytes));
    if (!ts) return nullptr;
    ts->capacity = capacity;
    ts->count = 0;
    return ts;
}

void threadstack_free(t_threadstack *ts) { free(ts); }

void threadstack_push(t_threadstack *ts) {
    if (!ts || ts->count >= ts->capacity) return;
    ts->slots[ts->count++] = systhread_self();
}

void threadstack_pop(t_threadstack *ts) {
    if (!ts || ts->count <= 0) return;
    void *self = systhread_self();
    for (t_atom_long i = ts->count - 1; i >= 0; --i) {
        if (ts->slots[i] == self) {
            for (t_atom_long j = i; j + 1 < ts->count; ++j) ts->slots[j] = ts->slots[j + 1];
            ts->count--;
            return;
        }
    }
}

long threadstack_top(t_threadstack *ts, void **identity) {
    if (!ts || ts->count <= 0) return 0;
    if (identity) *identity = ts->slots[ts->count - 1];
    return static_cast<long>(ts->count);
}

long threadstack_stack(t_threadstack *ts, void ***slots) {
    if (!ts || ts->count <= 0) return 0;
    if (slots) *slots = ts->slots;
    return static_cast<long>(ts->count);
}
