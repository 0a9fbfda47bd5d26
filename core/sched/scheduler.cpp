// Schedulers: the global, main-thread and patcher schedulers, their time, runs and chaining.
//
// Lock order: a scheduler's timer lock, then its own clock lock, then (when chained) the global
// scheduler's clock lock. Chaining in either direction takes the own lock before the global one.
#include "core/sched/scheduler.h"

#include <atomic>
#include <mutex>

#include "core/kernel/class.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/systhread.h"
#include "core/sched/clock.h"
#include "core/sched/defer.h"
#include "core/sched/eventcontext.h"
#include "core/sched/qelem.h"
#include "core/sched/sched_internal.h"
#include "core/shell/post.h"

// Null until scheduler_init makes the global scheduler. Later code falls back when it is null:
// list_owner answers s itself, scheduler_gettime gives 0, and scheduler_get_timer_critical uses
// critical_getglobal.
t_scheduler *g_global_scheduler = nullptr;

namespace {

// Set once by make_class. If class_new fails it stays null, and alloc_scheduler then answers null
// for every later request.
t_noxclass *s_scheduler_class = nullptr;
std::once_flag s_scheduler_class_once;
std::once_flag s_scheduler_init_once;
// Per-thread current scheduler. run_imp sets it for the length of a run and restores the previous
// value afterwards, so nested runs on one thread unwind correctly.
t_systhread_key s_scheduler_key;
// Made lazily by scheduler_getglobal(1) under s_mainthread_mutex. The free method resets it to
// null only when the freed scheduler is the one stored here.
std::atomic<t_scheduler *> s_mainthread_scheduler{nullptr};
std::mutex s_mainthread_mutex;
// Counts schedulers made by scheduler_new plus the global one; alloc_scheduler alone does not
// count. scheduler_allchainedtoglobal compares these two counts.
std::atomic<int32_t> s_scheduler_count{0};
std::atomic<int32_t> s_chained_count{0};
t_symbol *s_sym_S = nullptr;
t_symbol *s_sym_P = nullptr;

inline bool chained(t_scheduler *s)
{
    // The acquire load pairs with the release store in scheduler_chaintoglobal. A reader that sees
    // the flag also sees the list moves that preceded it.
    return std::atomic_ref<t_atom_long>(s->s_chained).load(std::memory_order_acquire) != 0;
}

inline double time_load(t_scheduler *s)
{
    // s_time is read and written by other threads without the clock lock (scheduler_gettime,
    // scheduler_tickmainthread). The atomic_ref only keeps each double whole and gives no
    // ordering.
    return std::atomic_ref<double>(s->s_time).load(std::memory_order_relaxed);
}

inline void time_store(t_scheduler *s, double t)
{
    std::atomic_ref<double>(s->s_time).store(t, std::memory_order_relaxed);
}

void *scheduler_freemethod(t_scheduler *s);

void make_class()
{
    std::call_once(s_scheduler_class_once, [] {
        t_noxclass *c = class_new("scheduler", nullptr, reinterpret_cast<method>(scheduler_freemethod),
                                  sizeof(t_scheduler), nullptr, 0);
        if (c)
            class_register(gensym("nobox"), c);
        s_scheduler_class = c;
    });
}

// Makes a bare scheduler with its clock lock only. The caller supplies the timer lock:
// scheduler_new creates its own, and scheduler_init adopts the global region. s_time starts at 0,
// which scheduler_gettime reads as never set.
t_scheduler *alloc_scheduler()
{
    make_class();
    if (!s_scheduler_class)
        return nullptr;
    auto *s = static_cast<t_scheduler *>(object_alloc(s_scheduler_class));
    if (!s)
        return nullptr;
    s->s_owner = nullptr;
    s->s_pending = nullptr;
    for (t_clock *&h : s->s_skiphead)
        h = nullptr;
    s->s_everypoll = nullptr;
    s->s_pollwalk = nullptr;
    s->s_time = 0;
    s->s_clocklock = nullptr;
    s->s_timerlock = nullptr;
    s->s_chained = 0;
    critical_new(&s->s_clocklock);
    return s;
}

// Takes every clock of s out of the list that starts at c (under the lock the caller holds).
void unset_clocks_of(t_scheduler *s, t_clock *c)
{
    while (c) {
        // The successor is read before c can be unlinked, so the walk continues past a clock that
        // leaves the list.
        t_clock *next = c->c_next;
        if (c->c_scheduler == s)
            nox_sched::clock_unlink_locked(c);
        c = next;
    }
}

void *scheduler_freemethod(t_scheduler *s)
{
    // Runs as the class free method. It takes the clock locks in the documented order (own, then
    // the list owner's) and strips this scheduler's clocks from the pending list that actually
    // holds them and from its every-poll list.
    if (!s)
        return nullptr;
    if (systhread_getspecific(s_scheduler_key) == s)
        systhread_setspecific(s_scheduler_key, nullptr);
    // Read before the locks are freed. It decides whether the chained count must drop.
    bool was_chained = chained(s);
    critical_enter(s->s_clocklock);
    t_scheduler *owner = nox_sched::list_owner(s);
    critical_enter(owner->s_clocklock);
    unset_clocks_of(s, owner->s_pending);
    unset_clocks_of(s, s->s_everypoll);
    critical_exit(owner->s_clocklock);
    critical_exit(s->s_clocklock);
    critical_free(s->s_clocklock);
    s->s_clocklock = nullptr;
    // The global scheduler's timer lock is the shared global region, so it is never freed here.
    if (s->s_timerlock && s->s_timerlock != g_timer_critical)
        critical_free(s->s_timerlock);
    s->s_timerlock = nullptr;
    if (was_chained)
        s_chained_count.fetch_sub(1, std::memory_order_seq_cst);
    s_scheduler_count.fetch_sub(1, std::memory_order_seq_cst);
    t_scheduler *expected = s;
    // Clears the main-thread slot only when s is that scheduler; the next scheduler_getglobal(1)
    // then makes a new one.
    s_mainthread_scheduler.compare_exchange_strong(expected, nullptr);
    return nullptr;
}

// Hooks for the object system.
t_object *hook_getglobal(t_atom_long which)
{
    // Destruction asks for both schedulers; the main-thread one is not made for that.
    if (which == 1)
        return reinterpret_cast<t_object *>(s_mainthread_scheduler.load());
    // Any value other than 1 gives the global scheduler.
    return reinterpret_cast<t_object *>(g_global_scheduler);
}
t_object *hook_fromobject(t_object *x) { return reinterpret_cast<t_object *>(scheduler_fromobject(x)); }
void hook_timerlock_enter(t_object *s) { critical_enter(scheduler_get_timer_critical(reinterpret_cast<t_scheduler *>(s))); }
void hook_timerlock_leave(t_object *s) { critical_exit(scheduler_get_timer_critical(reinterpret_cast<t_scheduler *>(s))); }
void hook_purgeclocks(t_object *s, t_object *x) { scheduler_purgeclocks(reinterpret_cast<t_scheduler *>(s), x); }
t_object *hook_getowner(t_object *s) { return scheduler_getowner(reinterpret_cast<t_scheduler *>(s)); }

void run_imp(t_scheduler *s, double t, bool stacksetup)
{
    using namespace nox_sched;
    // While the scheduler module is stopped, nothing runs. An unchained scheduler also drops its
    // pending clocks. A chained one leaves the global list alone.
    if (sched_is_stopped()) {
        if (!chained(s)) {
            critical_enter(s->s_clocklock);
            pending_clear(s);
            critical_exit(s->s_clocklock);
        }
        return;
    }
    if (stacksetup)
        systhread_timerstacksetup();
    t_critical timer = scheduler_get_timer_critical(s);
    // A non-zero result means another run holds the timer region, so this call returns without
    // running anything. A chained scheduler shares the global timer lock, so it cannot run at the
    // same time as the global scheduler.
    if (critical_tryenter(timer) != 0)
        return;
    evnum_advance();
    void *prev = systhread_getspecific(s_scheduler_key);
    systhread_setspecific(s_scheduler_key, s);

    nox_sched::run_everypoll(s);

    // A chained scheduler keeps no pending clocks of its own.
    if (!chained(s)) {
        t_atom_long throttle = poll_throttle();
        double slop = poll_slop();
        // A negative throttle means no limit. Otherwise at most throttle clocks run in this pass,
        // and the rest wait for the next run.
        for (t_atom_long i = 0; throttle < 0 || i < throttle; i++) {
            critical_enter(s->s_clocklock);
            t_clock *head = s->s_pending;
            // The list is sorted by wake time, so the first head that is not yet due by its
            // logical time ends the pass.
            if (!head || head->c_logical > t) {
                critical_exit(s->s_clocklock);
                break;
            }
            pending_pop_head(s);
            // Snaps to the clock's logical time when the scheduler's time is within slop of the
            // wake time; otherwise the time becomes t. Example with slop 5: time 95 and wake 100
            // give -5 < 5, so the time becomes the logical time. Time 110 and wake 100 give 10, so
            // the time becomes t.
            time_store(s, (time_load(s) - head->c_wake < slop) ? head->c_logical : t);
            t_clockfn fn = head->c_fn;
            void *arg = head->c_arg;
            // The lock is released before the call so the clock function can set or unset clocks,
            // including its own, without deadlock.
            critical_exit(s->s_clocklock);
            clock_call(fn, arg);
        }
    }
    // After any run the scheduler's time is t, whatever the clocks set it to during the run.
    time_store(s, t);
    critical_exit(timer);
    systhread_setspecific(s_scheduler_key, prev);
}

} // namespace

namespace nox_sched {

t_scheduler *list_owner(t_scheduler *s)
{
    // Chaining only counts once the global scheduler exists.
    return (chained(s) && g_global_scheduler) ? g_global_scheduler : s;
}

void empty_pending(t_scheduler *s)
{
    if (!s)
        return;
    t_scheduler *owner = list_owner(s);
    critical_enter(owner->s_clocklock);
    pending_clear(owner);
    critical_exit(owner->s_clocklock);
}

} // namespace nox_sched

t_scheduler *scheduler_new(void)
{
    t_scheduler *s = alloc_scheduler();
    if (!s)
        return nullptr;
    // Unlike the global scheduler, each scheduler_new scheduler gets a timer lock of its own.
    critical_new(&s->s_timerlock);
    s_scheduler_count.fetch_add(1, std::memory_order_seq_cst);
    return s;
}

void scheduler_init(void)
{
    // If allocation fails, g_global_scheduler stays null and the hooks are never installed.
    // call_once still counts this as done, so later calls do not retry.
    std::call_once(s_scheduler_init_once, [] {
        make_class();
        systhread_key_create(&s_scheduler_key, nullptr);
        s_sym_S = gensym("#S");
        s_sym_P = gensym("#P");
        t_scheduler *g = alloc_scheduler();
        if (!g) {
            error("scheduler_init: could not make the global scheduler");
            return;
        }
        // Adopt the global region when something entered it before now; make it otherwise.
        g->s_timerlock = critical_getglobal();
        s_scheduler_count.fetch_add(1, std::memory_order_seq_cst);
        g_global_scheduler = g;

        t_nox_objecthooks &h = g_nox_objecthooks;
        h.scheduler_getglobal = hook_getglobal;
        h.scheduler_fromobject = hook_fromobject;
        h.scheduler_timerlock_enter = hook_timerlock_enter;
        h.scheduler_timerlock_leave = hook_timerlock_leave;
        h.scheduler_purgeclocks = hook_purgeclocks;
        h.scheduler_getowner = hook_getowner;
        h.sched_purgeqelems = sched_purgeqelems;
    });
}

t_scheduler *scheduler_getglobal(t_atom_long which)
{
    if (which != 1)
        return g_global_scheduler;
    t_scheduler *m = s_mainthread_scheduler.load();
    if (m)
        return m;
    // Double-checked: the fast path above avoids the mutex, and the second load under the mutex
    // stops two threads from each making a main-thread scheduler.
    std::lock_guard<std::mutex> lock(s_mainthread_mutex);
    m = s_mainthread_scheduler.load();
    if (!m) {
        m = scheduler_new();
        s_mainthread_scheduler.store(m);
    }
    return m;
}

t_scheduler *scheduler_get(void)
{
    auto *s = static_cast<t_scheduler *>(systhread_getspecific(s_scheduler_key));
    return s ? s : g_global_scheduler;
}

t_scheduler *scheduler_set(t_scheduler *s)
{
    auto *prev = static_cast<t_scheduler *>(systhread_getspecific(s_scheduler_key));
    systhread_setspecific(s_scheduler_key, s);
    // Reports the global scheduler when the thread had none, even though the stored value was
    // null.
    return prev ? prev : g_global_scheduler;
}

t_scheduler *scheduler_fromobject(t_object *x)
{
    using nox_sched::is_live;
    // A dead object, or a call before scheduler_init has made the symbols, gets the global
    // scheduler.
    if (!is_live(x) || !s_sym_S)
        return g_global_scheduler;
    t_object *s = nullptr;
    if (object_obex_lookup(x, s_sym_S, &s) == NOX_ERR_NONE && is_live(s))
        return reinterpret_cast<t_scheduler *>(s);
    t_object *p = nullptr;
    if (object_obex_lookup(x, s_sym_P, &p) == NOX_ERR_NONE && is_live(p)) {
        s = nullptr;
        if (object_obex_lookup(p, s_sym_S, &s) == NOX_ERR_NONE && is_live(s)) {
            // Caches the patcher's scheduler on x under "#S", so the next lookup succeeds at the
            // first step.
            object_obex_store(x, s_sym_S, s);
            return reinterpret_cast<t_scheduler *>(s);
        }
    }
    return g_global_scheduler;
}

void scheduler_gettime(t_scheduler *s, double *t)
{
    if (!t)
        return;
    t_scheduler *g = g_global_scheduler;
    // Null, chained and global schedulers all report the global time, or 0 before the global
    // scheduler exists.
    if (!s || chained(s) || s == g) {
        *t = g ? time_load(g) : 0.0;
        return;
    }
    double v = time_load(s);
    // A stored 0 is read as never set. The scheduler adopts the current global time and keeps it,
    // so an explicit 0 is replaced on the next read.
    if (v == 0.0 && g) {
        // A new scheduler starts at the global time.
        v = time_load(g);
        time_store(s, v);
    }
    *t = v;
}

void scheduler_settime(t_scheduler *s, double t)
{
    if (s) {
        time_store(s, t);
        return;
    }
    // Only the null form sets the global time and also calls takeover_settime. Passing
    // g_global_scheduler explicitly sets its field alone.
    if (g_global_scheduler)
        time_store(g_global_scheduler, t);
    takeover_settime(t);
}

void scheduler_shift(t_scheduler *s, double ms)
{
    if (!s)
        return;
    critical_enter(s->s_clocklock);
    t_scheduler *owner = nox_sched::list_owner(s);
    critical_enter(owner->s_clocklock);
    time_store(s, time_load(s) + ms);
    // When chained, only the scheduler's time moves; its clocks in the global list keep their
    // times. When unchained, both wake and logical times of its own clocks move by ms. Clocks of
    // other schedulers that share this list are left as they are.
    if (owner == s) {
        for (t_clock *c = s->s_pending; c; c = c->c_next) {
            if (c->c_scheduler != s)
                continue;
            c->c_wake += ms;
            c->c_logical += ms;
        }
    }
    critical_exit(owner->s_clocklock);
    critical_exit(s->s_clocklock);
}

void scheduler_run(t_scheduler *s, double t)
{
    if (s)
        run_imp(s, t, true);
}

void scheduler_tickmainthread(void)
{
    t_scheduler *m = s_mainthread_scheduler.load();
    t_scheduler *g = g_global_scheduler;
    if (!m || !g)
        return;
    critical_enter(m->s_clocklock);
    // Run only when the main-thread scheduler is unchained and has pending clocks. Otherwise its
    // time just follows the global time, and its every-poll clocks are not run by this tick.
    bool pending = m->s_pending != nullptr && !chained(m);
    critical_exit(m->s_clocklock);
    if (pending)
        run_imp(m, time_load(g), false);
    else
        time_store(m, time_load(g));
}

t_atom_long scheduler_nextwaketime(double *t)
{
    t_scheduler *g = g_global_scheduler;
    bool any = false;
    double best = 0;
    auto consider = [&](t_scheduler *s) {
        if (!s)
            return;
        critical_enter(s->s_clocklock);
        // A chained scheduler's clocks wait in the global list; its own list is empty then.
        if (s->s_pending && (!any || s->s_pending->c_wake < best)) {
            best = s->s_pending->c_wake;
            any = true;
        }
        critical_exit(s->s_clocklock);
    };
    consider(g);
    t_scheduler *m = s_mainthread_scheduler.load();
    // When no main-thread scheduler exists, m is null and consider ignores it.
    if (m != g)
        consider(m);
    if (any && t)
        *t = best;
    return any ? 1 : 0;
}

void scheduler_chaintoglobal(t_scheduler *s, t_atom_long on)
{
    t_scheduler *g = g_global_scheduler;
    if (!s || !g || s == g)
        return;
    bool want = on != 0;
    critical_enter(s->s_clocklock);
    // Own lock before the global one, the order that every other chaining path uses.
    critical_enter(g->s_clocklock);
    if (chained(s) != want) {
        (want ? s_chained_count.fetch_add(1, std::memory_order_seq_cst)
              : s_chained_count.fetch_sub(1, std::memory_order_seq_cst));
        // The count and flag change before the move. clock_insert goes through list_owner, which
        // reads this flag, so each clock lands in the new list.
        std::atomic_ref<t_atom_long>(s->s_chained).store(want ? 1 : 0, std::memory_order_release);
        // Move s's clocks from the old list to the new one, re-inserted at their logical times
        // (a wake offset is dropped), walking the old list in order so equal times keep theirs.
        // Unlink them all first (in list order), then insert each in that order.
        t_scheduler *from = want ? s : g;
        t_clock *moved = nullptr, **tail = &moved;
        for (t_clock *c = from->s_pending; c;) {
            t_clock *next = c->c_next;
            if (c->c_scheduler == s) {
                nox_sched::clock_unlink_locked(c);
                *tail = c;
                tail = &c->c_next;
            }
            c = next;
        }
        while (t_clock *c = moved) {
            moved = c->c_next;
            c->c_next = nullptr;
            // Re-inserted with a wake offset of 0, so each clock's wake time becomes its logical
            // time in the new list.
            nox_sched::clock_insert(c, c->c_logical, 0);
        }
    }
    critical_exit(g->s_clocklock);
    critical_exit(s->s_clocklock);
}

t_critical scheduler_get_timer_critical(t_scheduler *s)
{
    // A null or chained scheduler uses the global timer lock. Before scheduler_init has run, it
    // uses the global critical region directly.
    if (!s || (chained(s) && g_global_scheduler))
        return g_global_scheduler ? g_global_scheduler->s_timerlock : critical_getglobal();
    return s->s_timerlock;
}

void scheduler_purgeclocks(t_scheduler *s, t_object *x)
{
    if (!s || !x)
        return;
    critical_enter(s->s_clocklock);
    t_scheduler *owner = nox_sched::list_owner(s);
    critical_enter(owner->s_clocklock);
    for (t_clock *c = owner->s_pending; c;) {
        if (c->c_owner != x || c->c_scheduler != s) {
            c = c->c_next;
            continue;
        }
        // The successor is taken before the release; releasing a scheduled call frees only
        // the record and its own clock, which is already out of the list.
        t_clock *next = c->c_next;
        nox_sched::clock_unlink_locked(c);
        void *arg = c->c_arg;
        // Only arguments that are scheduled-call records are released with the clock; other
        // arguments belong to their owners.
        if (schedule_isrecord(arg))
            schedule_purgefree(arg);
        c = next;
    }
    critical_exit(owner->s_clocklock);
    critical_exit(s->s_clocklock);
}

t_atom_long scheduler_any_threads_possible(void)
{
    // Overdrive alone makes threads possible, whatever the chaining.
    if (nox_sched::overdrive_on())
        return 1;
    return scheduler_allchainedtoglobal() ? 0 : 1;
}

t_atom_long scheduler_allchainedtoglobal(void)
{
    int32_t n = s_scheduler_count.load(std::memory_order_seq_cst);
    // A main-thread scheduler not yet made is counted as if it existed and were unchained.
    if (!s_mainthread_scheduler.load())
        n += 1;
    // The global and main-thread schedulers are the two expected to stay unchained. Example:
    // global, main-thread and two chained schedulers give count 4 against 2 + 2, so the answer is
    // 1.
    return n == s_chained_count.load(std::memory_order_seq_cst) + 2 ? 1 : 0;
}

t_object *scheduler_getowner(t_scheduler *s)
{
    return s ? s->s_owner : nullptr;
}

void scheduler_setowner(t_scheduler *s, t_object *owner)
{
    if (s)
        s->s_owner = owner;
}

t_atom_long scheduler_getchaintoglobal(t_scheduler *s)
{
    return (s && chained(s)) ? 1 : 0;
}

void scheduler_setchaintoglobal(t_scheduler *s, t_atom_long on)
{
    scheduler_chaintoglobal(s, on);
}

t_atom_long scheduler_count(void)
{
    return s_scheduler_count.load();
}

t_atom_long scheduler_chainedcount(void)
{
    return s_chained_count.load();
}
