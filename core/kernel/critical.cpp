// Critical regions: recursive mutexes, with null and -1 naming the global scheduler's timer region.
#include "core/kernel/critical.h"

#include <stdint.h>

#include <atomic>

#include "core/shell/post.h"

t_critical g_timer_critical = nullptr;

// Debug counters of critical_debug_enter / critical_debug_exit.
static std::atomic<int64_t> critical_isr_entries{0};
static std::atomic<int64_t> critical_isr_exits{0};
static std::atomic<int64_t> critical_event_entries{0};
static std::atomic<int64_t> critical_event_exits{0};

t_critical critical_getglobal(void) {
    t_critical g = __atomic_load_n(&g_timer_critical, __ATOMIC_ACQUIRE);
    if (g) return g;
    // Entered before the global scheduler made it: make it now, once, whichever thread gets here
    // first; the others free theirs and take the winner's.
    t_critical made = nullptr;
    if (systhread_mutex_new(&made, SYSTHREAD_MUTEX_RECURSIVE) != 0) return nullptr;
    t_critical expected = nullptr;
    if (__atomic_compare_exchange_n(&g_timer_critical, &expected, made, false, __ATOMIC_ACQ_REL,
                                    __ATOMIC_ACQUIRE))
        return made;
    systhread_mutex_free(made);
    return expected;
}

static inline t_critical critical_resolve(t_critical region) {
    if (region && region != CRITICAL_GLOBAL) return region;
    return critical_getglobal();
}

void critical_new(t_critical *region) {
    if (!region) return;
    systhread_mutex_new(region, SYSTHREAD_MUTEX_RECURSIVE);
}

void critical_free(t_critical region) {
    if (!region || region == CRITICAL_GLOBAL) return;
    systhread_mutex_free(region);
}

long critical_enter(t_critical region) { return systhread_mutex_lock(critical_resolve(region)); }

long critical_exit(t_critical region) { return systhread_mutex_unlock(critical_resolve(region)); }

short critical_tryenter(t_critical region) {
    return static_cast<short>(systhread_mutex_trylock(critical_resolve(region)));
}

// The interrupt side is a thread that polls a scheduler (the timer or audio thread).
long critical_debug_enter(void) {
    long isr = systhread_istimerthread();
    (isr ? critical_isr_entries : critical_event_entries).fetch_add(1, std::memory_order_relaxed);
    return isr;
}

long critical_debug_exit(void) {
    long isr = systhread_istimerthread();
    (isr ? critical_isr_exits : critical_event_exits).fetch_add(1, std::memory_order_relaxed);
    return isr;
}

void critical_print(void) {
    post("i-ent %ld i-ex %ld", static_cast<long>(critical_isr_entries.load()),
         static_cast<long>(critical_isr_exits.load()));
    post("e-ent %ld e-ex %ld", static_cast<long>(critical_event_entries.load()),
         static_cast<long>(critical_event_exits.load()));
}
