// The poll of the global scheduler, its settings, and the main-thread queue.
#include "core/sched/qelem.h"

#include <time.h>

#include <atomic>
#include <mutex>

#include "core/kernel/critical.h"
#include "core/kernel/outlet.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/kernel/systhread.h"
#include "core/sched/clock.h"
#include "core/sched/defer.h"
#include "core/sched/eventcontext.h"
#include "core/sched/sched_internal.h"
#include "core/sched/scheduler.h"
#include "core/shell/alerts.h"
#include "core/shell/post.h"
#include "core/shell/startup.h"
#include "system/event_state.h"


char g_nox_overdrive = 0;
void *g_sched_suspend_outlet = nullptr;
static double s_takeover_spare = 0;
t_takeover g_takeover = {nullptr, nullptr, 0.0, 44.1, 1.0 / 44.1, 44.1, 1.0 / 44.1, &s_takeover_spare, 0,
                         &g_nox_overdrive};

namespace {

// Poll throttle: the most rounds per poll, each taking at most one MIDI packet and one due clock.
// A negative value means no limit, because the loop in sched_takepoll then stops only when a round
// finds nothing to do.
std::atomic<t_atom_long> s_poll_throttle{20};
// Queue throttle: the most elements one sched_dequeue runs. A negative value makes the count loop
// stop at once, so nothing runs.
std::atomic<t_atom_long> s_queue_throttle{10};
// Slop in ms: a clock that runs less than this late runs at its logical time rather than at the
// poll's time.
std::atomic<double> s_slop{25.0};
// While nonzero, each poll only empties the pending clocks and runs nothing.
std::atomic<t_atom_long> s_stopped{0};
std::atomic<char> s_suspended{0};
// Both this and s_suspended turn off the cancel-key check in sched_dequeue. s_indialog keeps the
// last on/off passed to sched_ignorecancel.
std::atomic<char> s_ignorecancel{0};
std::atomic<char> s_indialog{0};
// Any non-null value makes sched_dequeue return before doing anything.
std::atomic<void *> s_queuedisabled{nullptr};
std::atomic<char> s_inpoll{0};
std::atomic<char> s_inqueue{0};

// The poll copies these hooks under the mutex and uses the copy, so a concurrent
// sched_setmidihooks cannot change them partway through a poll.
t_sched_midihooks s_midi = {nullptr, nullptr, nullptr};
std::mutex s_midi_mutex;

std::atomic<double (*)(void)> s_timesource{nullptr};

// Installed once at start-up on the main thread, read by the poll on any thread afterwards.
std::atomic<void (*)(void)> s_timer_start{nullptr};
std::atomic<void (*)(void)> s_timer_stop{nullptr};
std::atomic<double (*)(void)> s_timer_gettime{nullptr};
std::atomic<void (*)(void)> s_timer_takeaction{nullptr};
std::atomic<void (*)(void *)> s_timer_settakeover{nullptr};
// When set, sched_poll passes this pointer straight to sched_takepoll, so the poll reads the time
// the timer keeps there.
std::atomic<double *> s_timer_current{nullptr};
std::atomic<void (*)(double)> s_timer_setinterval{nullptr};
std::atomic<double (*)(void)> s_timer_getinterval{nullptr};
std::atomic<void (*)(void)> s_midisys_init{nullptr};
std::atomic<void (*)(void)> s_midisys_stop{nullptr};
std::atomic<bool> s_sched_inited{false};
// The time of the last poll that used the time source because no timer time was installed.
double s_fallback_timer_time = 0;

// The queue: head, and a tail pointing at the last element's next field (or at the head).
t_systhread_mutex g_qelem_critical = nullptr;
t_qelem *s_qhead = nullptr;
// Invariant: s_qtail == &s_qhead exactly when the queue is empty; otherwise it points at the last
// element's q_next. Appending is then one store through the tail.
t_qelem **s_qtail = &s_qhead;
std::once_flag s_qelem_once;

inline void qlock() { systhread_mutex_newlock(&g_qelem_critical, SYSTHREAD_MUTEX_NORMAL); }
inline void qunlock() { systhread_mutex_unlock(g_qelem_critical); }

// Takes q out of the queue (caller holds the mutex; q is known to be set).
void qremove_locked(t_qelem *q)
{
    // Walking pointers to the links lets the head and inner elements be unlinked the same way.
    // Example: queue A→B; removing B leaves pp at &A->q_next, stores null there, and moves the
    // tail to it.
    t_qelem **pp = &s_qhead;
    while (*pp && *pp != q)
        pp = &(*pp)->q_next;
    if (*pp) {
        *pp = q->q_next;
        if (s_qtail == &q->q_next)
            s_qtail = pp;
    }
    // Cleared even when q was not found, so a removed element never keeps a stale link.
    q->q_next = nullptr;
}

double monotonic_ms()
{
    // The origin is captured on the first call, so returned times start near zero and stay well
    // within double precision.
    static const double origin = [] {
        struct timespec ts;
        clock_gettime(CLOCK_MONOTONIC, &ts);
        return ts.tv_sec * 1e3 + ts.tv_nsec * 1e-6;
    }();
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec * 1e-6 - origin;
}

void send_suspend_state(t_atom_long state)
{
    // The outlet is read once and skipped when null, because it may be unset between the deferral
    // and this call.
    void *o = g_sched_suspend_outlet;
    if (o)
        outlet_int(o, state);
}
// Suspend sends 0 and resume sends 1. Both run on the main thread through defer_low.
void send_suspended(void *, t_symbol *, short, t_atom *) { send_suspend_state(0); }
void send_resumed(void *, t_symbol *, short, t_atom *) { send_suspend_state(1); }

void call_stackouch(void *, t_symbol *, short, t_atom *)
{
    stackouch();
}

void resetcancel_call(void *, t_symbol *, short, t_atom *)
{
    sched_resetcancel();
}

} // namespace

namespace nox_sched {

t_atom_long poll_throttle() { return s_poll_throttle.load(); }
double poll_slop() { return s_slop.load(); }
bool sched_is_stopped() { return s_stopped.load() != 0; }
// An atomic_ref because the flag is a plain char that the shell writes while the poll reads it
// from another thread.
bool overdrive_on() { return std::atomic_ref<char>(g_nox_overdrive).load(std::memory_order_relaxed) != 0; }
double systime_ms() { return sched_gettimesource(); }

} // namespace nox_sched

using namespace nox_sched;

// ---- time source -------------------------------------------------------------------------------

void sched_settimesource(double (*fn)(void))
{
    s_timesource.store(fn);
}

double sched_gettimesource(void)
{
    // Order of preference: an installed time source, then the timer hook's time, then the
    // monotonic clock.
    if (auto fn = s_timesource.load())
        return fn();
    if (auto fn = s_timer_gettime.load())
        return fn();
    return monotonic_ms();
}

// ---- poll ----------------------------------------------------------------------------------------

void sched_poll(long flag)
{
    if (double *current = s_timer_current.load()) {
        sched_takepoll(flag, current);
        return;
    }
    // No system timer: the timer time follows the time source.
    double t = sched_gettimesource();
    sched_takepoll(flag, &t);
    s_fallback_timer_time = t;
}

void sched_takepoll(long flag, double *time)
{
    t_scheduler *g = g_global_scheduler;
    if (!g || !time)
        return;
    // A stopped scheduler drops its pending clocks on each poll without taking the lock. Clocks
    // set while stopped are discarded at the next poll.
    if (s_stopped.load()) {
        empty_pending(g);
        return;
    }
    t_atom_long throttle = s_poll_throttle.load();
    double slop = s_slop.load();
    if (flag == 0)
        systhread_timerstacksetup();
    t_critical region = g->s_timerlock;
    // A nonzero result means the region is held by another poll.
    if (critical_tryenter(region) != 0)
        return; // another poll runs: skip this one
    // The timer thread writes this time while the main thread may read it (overdrive).
    double now = std::atomic_ref<double>(*time).load(std::memory_order_relaxed);
    scheduler_settime(g, now);
    // Advances the event number once per poll that actually runs.
    evnum_advance();
    s_inpoll.store(1);
    t_sched_midihooks midi;
    {
        std::lock_guard<std::mutex> lock(s_midi_mutex);
        midi = s_midi;
    }
    // Whether to read MIDI is decided once per poll, and only when both the driver check and the
    // receive hook exist.
    bool driver = midi.usingdriver && midi.rcvpacket && midi.usingdriver();

    // Every-poll clocks run once, before any throttled round.
    nox_sched::run_everypoll(g);

    // Example: with throttle 20, a poll runs at most 20 due clocks and 20 packets. It ends at the
    // first round that found neither.
    for (t_atom_long i = 0; throttle < 0 || i < throttle; i++) {
        // Reset each round because the previous clock may have set the time to its own logical
        // time.
        scheduler_settime(g, now);
        bool took = false;
        if (driver) {
            void *port = nullptr;
            unsigned char *bytes = nullptr;
            double stamp = 0;
            long count = 0;
            took = midi.rcvpacket(&port, &bytes, &stamp, &count) != 0;
            if (took) {
                // Example: with now 5000 and a stamp of 3500, the packet is dispatched at 5000.
                if (stamp < now - 1000.0)
                    stamp = now; // a stalled driver does not deliver stale times
                if (midi.midipacket_scheduler)
                    midi.midipacket_scheduler(port, bytes, count, nullptr, stamp);
                scheduler_settime(g, now);
            }
        }
        // The clock list has its own lock inside the poll's region. The head is popped under it,
        // and the call is made after releasing it so the callback can set clocks.
        critical_enter(g->s_clocklock);
        t_clock *head = g->s_pending;
        // Only the head is checked: if it is not yet due, no clock runs this round.
        bool due = head && now >= head->c_wake;
        t_clockfn fn = nullptr;
        void *arg = nullptr;
        if (due) {
            pending_pop_head(g);
            // Example: with slop 25, a clock woken for 100 but popped at 105 runs at time
            // c_logical; popped at 130 (30 late), it runs at 130.
            if (now - head->c_wake < slop)
                scheduler_settime(g, head->c_logical);
            fn = head->c_fn; // read under the lock: see clock_call
            arg = head->c_arg;
        }
        critical_exit(g->s_clocklock);
        if (due)
            nox_sched::clock_call(fn, arg);
        if (!due && !took)
            break;
    }
    // Leaves the scheduler at the poll's time, not at the last clock's logical time.
    scheduler_settime(g, now);
    s_inpoll.store(0);
    critical_exit(region);
}

t_atom_long sched_setpollthrottle(t_atom_long n, t_atom_long *old)
{
    return nox_sched::exchange_setting(s_poll_throttle, n, old);
}

t_atom_long sched_setqueuethrottle(t_atom_long n, t_atom_long *old)
{
    return nox_sched::exchange_setting(s_queue_throttle, n, old);
}

// Unlike the other two setters, the previous value pointer comes first here.
double sched_setslop(double *old, double ms)
{
    return nox_sched::exchange_setting(s_slop, ms, old);
}

void sched_stop(void)
{
    s_stopped.store(1);
    empty_pending(g_global_scheduler);
}

void sched_restart(void)
{
    s_stopped.store(0);
}

t_atom_long sched_isstopped(void)
{
    return s_stopped.load();
}

void sched_suspend(void)
{
    if (g_nox_debug)
        post("sched_suspend");
    // While suspended, sched_dequeue skips the cancel-key check.
    s_suspended.store(1);
    if (g_sched_suspend_outlet)
        defer_low(nullptr, nox_sched::fn_cast<method>(send_suspended), nullptr, 0, nullptr);
}

void sched_resume(void)
{
    if (g_nox_debug)
        post("sched_resume");
    s_suspended.store(0);
    if (g_sched_suspend_outlet)
        defer_low(nullptr, nox_sched::fn_cast<method>(send_resumed), nullptr, 0, nullptr);
}

long sched_ignorecancel(long on)
{
    // Returns the previous dialog state. Turning it on blocks the cancel check at once; turning it
    // off clears the block only when the delayed resetcancel_call runs, 1000 after this call.
    long prev = s_indialog.exchange(on ? 1 : 0);
    if (on)
        s_ignorecancel.store(1);
    else
        schedule_delay(nullptr, nox_sched::fn_cast<method>(resetcancel_call), 1000, nullptr, 0, nullptr);
    return prev;
}

void sched_resetcancel(void)
{
    s_ignorecancel.store(0);
}

long sched_isinpoll(void)
{
    // When other threads may run the scheduler, "in poll" means running on the timer thread;
    // otherwise it means the flag set by sched_takepoll.
    if (scheduler_any_threads_possible())
        return systhread_istimerthread();
    return s_inpoll.load();
}

long isr(void)
{
    return systhread_istimerthread();
}

void sched_abort(void)
{
    // stackouch runs later on the main thread, not inside the caller.
    defer_low(nullptr, nox_sched::fn_cast<method>(call_stackouch), nullptr, 0, nullptr);
}

void sched_takedump(void)
{
    t_scheduler *g = g_global_scheduler;
    if (!g)
        return;
    double t = 0;
    scheduler_gettime(g, &t);
    post("time %.4f", t);
    critical_enter(g->s_clocklock);
    long i = 1;
    // Prints one line per pending clock, numbered from 1: wake time, logical time and reserved
    // word.
    for (t_clock *c = g->s_pending; c; c = c->c_next, i++)
        post("%3ld: t %8.2f %8.2f %5ld", i, c->c_wake, c->c_logical, static_cast<long>(c->c_reserved));
    critical_exit(g->s_clocklock);
}

void sched_printthreads(void) {}
void sched_ouch(void) {}

void sched_setmidihooks(const t_sched_midihooks *hooks)
{
    std::lock_guard<std::mutex> lock(s_midi_mutex);
    // A null pointer clears every hook. The symbol is rebound each time so that lookups get the
    // current dispatcher.
    s_midi = hooks ? *hooks : t_sched_midihooks{nullptr, nullptr, nullptr};
    gensym("sched_midipacket_scheduler")->thing = reinterpret_cast<t_object *>(s_midi.midipacket_scheduler);
}

// ---- queue ---------------------------------------------------------------------------------------

t_qelem *qelem_new(void *arg, t_qelemfn fn)
{
    // On the first qelem_new only, this resets the queue to empty and publishes qelem_setowner.
    std::call_once(s_qelem_once, [] {
        qlock();
        s_qhead = nullptr;
        s_qtail = &s_qhead;
        qunlock();
        gensym("qelem_setowner")->thing = reinterpret_cast<t_object *>(qelem_setowner);
    });
    // Cleared memory starts the element unset, unlinked and without owner.
    auto *q = static_cast<t_qelem *>(sysmem_newptrclear(sizeof(t_qelem)));
    if (!q)
        return nullptr;
    q->q_arg = arg;
    q->q_fn = fn;
    return q;
}

void qelem_set(t_qelem *q)
{
    if (!q)
        return;
    qlock();
    // Setting an element that is already queued keeps its place, so it is never linked twice.
    if (!q->q_set) {
        q->q_set = 1;
        q->q_next = nullptr;
        *s_qtail = q;
        s_qtail = &q->q_next;
    }
    qunlock();
}

void qelem_front(t_qelem *q)
{
    if (!q)
        return;
    qlock();
    // An element that is already queued is unlinked first and then pushed at the head.
    if (q->q_set)
        qremove_locked(q);
    q->q_set = 1;
    q->q_next = s_qhead;
    s_qhead = q;
    // Only when the queue was empty does the head element also become the tail. If q was the only
    // element, qremove_locked has already reset the tail to &s_qhead.
    if (s_qtail == &s_qhead)
        s_qtail = &q->q_next;
    qunlock();
}

void qelem_unset(t_qelem *q)
{
    if (!q)
        return;
    qlock();
    if (q->q_set) {
        q->q_set = 0;
        qremove_locked(q);
    }
    qunlock();
}

void qelem_free(t_qelem *q)
{
    if (!q)
        return;
    // Unlinked before freeing, so the queue never holds freed memory.
    qelem_unset(q);
    sysmem_freeptr(q);
}

void qelem_setowner(t_qelem *q, t_object *owner)
{
    if (!q)
        return;
    q->q_owner = owner;
    // Marks the owner so that its destruction purges its elements through sched_purgeqelems.
    if (owner)
        object_obex_needsqueuepurge_set(owner, 1);
}

// The idle variants use the same single queue.
void qelem_idleset(t_qelem *q) { qelem_set(q); }
void qelem_idlefront(t_qelem *q) { qelem_front(q); }
void qelem_idleunset(t_qelem *q) { qelem_unset(q); }
void qelem_idlefree(t_qelem *q) { qelem_free(q); }

void sched_dequeue(void)
{
    if (s_queuedisabled.load())
        return;
    t_atom_long throttle = s_queue_throttle.load();
    // The cancel key stops the scheduler and alerts. The check is skipped while suspended or while
    // a dialog ignores cancel.
    if (!s_suspended.load() && !s_ignorecancel.load() && CmdPeriodDown()) {
        ouchstring("Choose Resume to restart the scheduler.");
        sched_stop();
    }
    s_inqueue.store(1);
    evnum_advance();
    qlock();
    // Caps this tick at what is queued when it starts, and at most the throttle. Example: throttle
    // 10 with 3 queued gives n = 3.
    t_atom_long n = 0;
    for (t_qelem *q = s_qhead; q && n < throttle; q = q->q_next)
        n++;
    // Re-checks the head because callbacks may unset elements and empty the queue early.
    for (t_atom_long i = 0; i < n && s_qhead; i++) {
        t_qelem *q = s_qhead;
        s_qhead = q->q_next;
        if (!s_qhead)
            s_qtail = &s_qhead;
        q->q_next = nullptr;
        // Cleared before the call so the function can set its own element again for a later tick.
        q->q_set = 0;
        void *arg = q->q_arg;
        t_qelemfn fn = q->q_fn;
        // The mutex is released while the function runs, so it may set, unset or free elements.
        qunlock();
        eventcontext_begin(EVENTCONTEXT_CLASS_QUEUE, EVENTCONTEXT_VARIANT_NONE, 0, arg);
        if (fn)
            fn(arg);
        eventcontext_end();
        qlock();
    }
    qunlock();
    s_inqueue.store(0);
}

void sched_purgeqelems(t_object *x)
{
    if (!x)
        return;
    // Calls deferred without an owner never run once their object is gone.
    defer_objectfreed(x);
    // The scan restarts from the head after each removal because the mutex is dropped while the
    // record is destroyed.
    for (;;) {
        qlock();
        t_qelem *found = nullptr;
        for (t_qelem *q = s_qhead; q; q = q->q_next) {
            if (q->q_owner == x) {
                found = q;
                break;
            }
        }
        if (!found) {
            qunlock();
            return;
        }
        found->q_set = 0;
        qremove_locked(found);
        void *arg = found->q_arg;
        qunlock();
        // Destroy the deferred call (and its element with it) outside the mutex: destruction
        // frees the element, which would take the mutex again.
        if (defer_isrecord(arg))
            object_free(arg);
    }
}

long sched_isinqueue(void)
{
    // Counts only on the main thread, since only sched_dequeue sets the flag.
    return (s_inqueue.load() && systhread_ismainthread()) ? 1 : 0;
}

void *sched_disablequeue(void *value)
{
    // Returns the previous value so the caller can restore it.
    return s_queuedisabled.exchange(value);
}

void sched_printqueue(void)
{
    qlock();
    long i = 0;
    for (t_qelem *q = s_qhead; q; q = q->q_next, i++)
        post("%ld: %lx", i, static_cast<unsigned long>(reinterpret_cast<t_ptr_uint>(q)));
    qunlock();
}

long sched_idledequeue(void)
{
    // The separate idle queue of older designs stays empty: only count the pending elements.
    s_inqueue.store(1);
    t_atom_long throttle = s_queue_throttle.load();
    qlock();
    t_atom_long n = 0;
    for (t_qelem *q = s_qhead; q && n < throttle; q = q->q_next)
        n++;
    qunlock();
    s_inqueue.store(0);
    // Example: with throttle 10 and 12 queued, n is 10 and the result is 0. With 4 queued the
    // result is 1.
    return n < 10 ? 1 : 0;
}

t_atom_long sched_queuelength(void)
{
    qlock();
    t_atom_long n = 0;
    for (t_qelem *q = s_qhead; q; q = q->q_next)
        n++;
    qunlock();
    return n;
}

// ---- start-up and shut-down ----------------------------------------------------------------------

void takeover_init(void)
{
    // Takes the timer hooks installed so far. Hooks changed after sched_init are refreshed by
    // sched_settimerhooks.
    g_takeover.t_action = s_timer_takeaction.load();
    g_takeover.t_settakeover = s_timer_settakeover.load();
    g_takeover.t_samplesperms = 44.1;
    g_takeover.t_mspersample = 1.0 / 44.1;
    g_takeover.t_samplesperms2 = 44.1;
    g_takeover.t_mspersample2 = 1.0 / 44.1;
    g_takeover.t_spare = &s_takeover_spare;
    g_takeover.t_word = 0;
    g_takeover.t_overdrive = &g_nox_overdrive;
    gensym("__takeover")->thing = reinterpret_cast<t_object *>(&g_takeover);
}

void takeover_settime(double t)
{
    // Stored through atomic_ref to match the relaxed read in sched_takepoll.
    std::atomic_ref<double>(g_takeover.t_time).store(t, std::memory_order_relaxed);
}

void sched_init(void)
{
    // Publishes the address of the outlet variable, so a module can store its outlet there.
    gensym("##suspend##")->thing = reinterpret_cast<t_object *>(&g_sched_suspend_outlet);
    gensym("##_initialenable_##")->thing = reinterpret_cast<t_object *>(static_cast<t_ptr_int>(1));
    gensym("sched_start")->thing = reinterpret_cast<t_object *>(s_timer_start.load());
    takeover_init();
    sysqelem_initclass();
    {
        std::lock_guard<std::mutex> lock(s_midi_mutex);
        gensym("sched_midipacket_scheduler")->thing = reinterpret_cast<t_object *>(s_midi.midipacket_scheduler);
    }
    gensym("sched_disablequeue")->thing = reinterpret_cast<t_object *>(sched_disablequeue);
    // The owner setters are published at start-up, not when the first clock or queue element is
    // made, so a module that looks them up early finds them.
    gensym("clock_setowner")->thing = reinterpret_cast<t_object *>(clock_setowner);
    gensym("qelem_setowner")->thing = reinterpret_cast<t_object *>(qelem_setowner);
    // Set last: only after this do sched_settimerhooks calls rewrite the published takeover fields
    // and "sched_start".
    s_sched_inited.store(true);
}

void sched_settimerhooks(const t_sched_timerhooks *hooks)
{
    // A null argument clears every hook, including the current-time pointer, so sched_poll falls
    // back to the time source.
    t_sched_timerhooks h = hooks ? *hooks : t_sched_timerhooks{};
    s_timer_start.store(h.start);
    s_timer_stop.store(h.stop);
    s_timer_gettime.store(h.gettime);
    s_timer_takeaction.store(h.takeaction);
    s_timer_settakeover.store(h.settakeover);
    s_timer_current.store(h.current_time);
    s_timer_setinterval.store(h.setinterval);
    s_timer_getinterval.store(h.getinterval);
    // Before start-up the symbol table may not exist yet: sched_init publishes these then.
    if (s_sched_inited.load()) {
        g_takeover.t_action = h.takeaction;
        g_takeover.t_settakeover = h.settakeover;
        gensym("sched_start")->thing = reinterpret_cast<t_object *>(h.start);
    }
}

void sched_settimerinterval(double ms)
{
    if (auto fn = s_timer_setinterval.load())
        fn(ms);
}

double sched_gettimerinterval(void)
{
    auto fn = s_timer_getinterval.load();
    // 0 when no timer hook is installed.
    return fn ? fn() : 0.0;
}

void sched_setmidisystemhooks(void (*init)(void), void (*stop)(void))
{
    s_midisys_init.store(init);
    s_midisys_stop.store(stop);
}

void sched_midiinit(void)
{
    sysabout_post("Initializing MIDI");
    if (auto fn = s_midisys_init.load())
        fn();
}

void sched_start(void)
{
    if (auto fn = s_timer_start.load())
        fn();
}

void sched_close(void)
{
    // The timer is stopped before the MIDI system.
    if (auto fn = s_timer_stop.load())
        fn();
    if (auto fn = s_midisys_stop.load())
        fn();
}
