// Deferred calls, the system queue, scheduled calls and spawned tasks.
//
// Liveness: a call whose element has an owner is removed when the owner is destroyed (the queue or
// scheduler purge), so its object is alive whenever it runs. Calls without an owner (selector
// "idlepriority", defer_sys_low, spawned tasks) are registered in a watch table and their object
// is marked for a queue purge; its destruction marks them dead (defer_objectfreed), so the runner
// never reads the memory of a destroyed object. Only an object that cannot carry the purge mark
// (a short-header object without an obex) falls back to the magic test.
#include "core/sched/defer.h"

#include <cmath>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "core/kernel/class.h"
#include "core/kernel/critical.h"
#include "core/kernel/linklist.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/kernel/systhread.h"
#include "core/sched/clock.h"
#include "core/sched/eventcontext.h"
#include "core/sched/qelem.h"
#include "core/sched/sched_internal.h"
#include "core/shell/post.h"

using nox_sched::is_live;

namespace {

// Symbols are compared by pointer in defer_queue, so this is filled both here (through
// make_classes) and in defer_init; whichever runs first sets it, and a null s never matches.
t_symbol *s_idlepriority = nullptr;
// The record classes below are created lazily by make_classes. While a class pointer is still
// null, the matching *_isrecord test returns 0 for any pointer.
t_noxclass *s_defer_class = nullptr;
t_noxclass *s_schedcall_class = nullptr;
t_noxclass *s_spawn_class = nullptr;
// Set only at the end of sysqelem_initclass, after the list and critical region exist.
// sysqelem_new refuses to allocate until then, and defer_free uses it to tell a system-queue
// element from a qelem.
t_noxclass *s_sysqelem_class = nullptr;
// Makes the first make_classes call create each class exactly once, even when deferred calls start
// from several threads at the same moment.
std::once_flag s_classes_once;

// The system queue.
t_linklist *s_sysq = nullptr;
t_critical s_sysq_critical = nullptr;
// The most elements one sysqelem_dequeue pass runs.
std::atomic<t_atom_long> s_sysq_throttle{1000};
// The minimum ms between two dequeue passes.
std::atomic<double> s_sysq_flushrate{33.333333};
// The time at which the previous pass ended.
std::atomic<double> s_sysq_lastrun{0};

// Watch table: object -> records (t_defer or t_spawn) waiting to call it without an owner.
std::mutex s_watch_mutex;
// A multimap, because one object can have several unowned records waiting. A reused address can
// also hold stale entries next to new ones; unwatch finds its own entry by the flag pointer.
std::unordered_multimap<t_object *, char *> s_watch; // value: the record's dead flag

// These adapters let the class free methods forward to the public free functions, so object_free
// on any record releases what it holds.
void defer_freemethod(t_defer *d) { defer_free(d); }
void schedcall_freemethod(t_schedcall *r);
void spawn_freemethod(t_spawn *t) { spawn_free(t); }

// Builds a class with no new method and a short object header, which matches the messlist/magic
// prefix of t_defer, t_schedcall and t_spawn.
t_noxclass *short_class(const char *name, method freefn, t_atom_long size)
{
    t_noxclass *c = class_new(name, nullptr, freefn, size, nullptr, 0);
    if (c)
        c->shortheader = 1;
    return c;
}

void make_classes()
{
    std::call_once(s_classes_once, [] {
        s_defer_class = short_class("defer", nox_sched::fn_cast<method>(defer_freemethod), sizeof(t_defer));
        s_schedcall_class =
            short_class("schedcall", nox_sched::fn_cast<method>(schedcall_freemethod), sizeof(t_schedcall));
        // Only scheduled-call records get an obex slot; schedcall_build stores the scheduler under
        // "#S" there.
        if (s_schedcall_class)
            s_schedcall_class->obexoffset = offsetof(t_schedcall, sc_obex);
        s_spawn_class = short_class("spawn", nox_sched::fn_cast<method>(spawn_freemethod), sizeof(t_spawn));
        if (!s_idlepriority)
            s_idlepriority = gensym("idlepriority");
    });
}

// Copies count atoms (null when none or on failure with count set to 0).
t_atom *copy_atoms(short &count, const t_atom *argv)
{
    if (count <= 0 || !argv) {
        count = 0;
        return nullptr;
    }
    auto *a = static_cast<t_atom *>(sysmem_newptr(sizeof(t_atom) * static_cast<t_ptr_size>(count)));
    if (!a) {
        count = 0;
        return nullptr;
    }
    std::memcpy(a, argv, sizeof(t_atom) * static_cast<size_t>(count));
    return a;
}

// Registers a dead flag to be raised when x is destroyed; false when x cannot be watched.
bool watch(t_object *x, char *deadflag)
{
    // Watching fails on a null or non-live object. It also fails when the object refuses the
    // queue-purge mark; callers then leave the record unwatched, and target_alive falls back to
    // is_live at run time.
    if (!x || !is_live(x))
        return false;
    if (object_obex_needsqueuepurge_set(x, 1) != NOX_ERR_NONE)
        return false;
    std::lock_guard<std::mutex> lock(s_watch_mutex);
    s_watch.emplace(x, deadflag);
    return true;
}

// Removes only the entry whose flag pointer is this record's. Other records for the same object,
// and entries left by a reused address, stay. It returns right after erase because the iterator is
// invalidated.
void unwatch(t_object *x, char *deadflag)
{
    std::lock_guard<std::mutex> lock(s_watch_mutex);
    auto range = s_watch.equal_range(x);
    for (auto it = range.first; it != range.second; ++it) {
        if (it->second == deadflag) {
            s_watch.erase(it);
            return;
        }
    }
}

// The acquire load pairs with the release store in defer_objectfreed, so a runner that sees the
// flag also sees that the object is gone.
bool flag_set(char *f) { return std::atomic_ref<char>(*f).load(std::memory_order_acquire) != 0; }

// Whether the receiver of a record may be called.
bool target_alive(t_object *x, bool watched, char *deadflag)
{
    if (!x)
        return true;
    if (watched)
        return !flag_set(deadflag);
    return is_live(x);
}

inline void call_fn(method fn, t_object *x, t_symbol *s, short argc, t_atom *argv)
{
    // The generic method is called through the t_deferfn signature, so every deferred fn must take
    // (object, selector, count, atoms).
    nox_sched::fn_cast<t_deferfn>(fn)(x, s, argc, argv);
}

// Fills every field explicitly and copies the atoms, so the caller may reuse argv once this
// returns. d_qelem stays null until the caller attaches an element.
t_defer *defer_build(void *x, method fn, t_symbol *s, short argc, t_atom *argv)
{
    make_classes();
    auto *d = static_cast<t_defer *>(object_alloc(s_defer_class));
    if (!d)
        return nullptr;
    d->d_object = static_cast<t_object *>(x);
    d->d_selector = s;
    d->d_fn = fn;
    d->d_count = argc;
    d->d_atoms = copy_atoms(d->d_count, argv);
    d->d_qelem = nullptr;
    d->d_flags = 0;
    d->d_watched = 0;
    d->d_dead = 0;
    return d;
}

// Owned calls give their element an owner, so the owner's destruction purges them. "idlepriority"
// calls get no owner and are watched instead. Example: defer_front(x, fn, idlepriority) leaves the
// element unowned and watched, sets d_flags to 1 and queues it at the head. defer_low with another
// selector is owned by x and goes to the tail.
void *defer_queue(void *x, method fn, t_symbol *s, short argc, t_atom *argv, bool front)
{
    t_defer *d = defer_build(x, fn, s, argc, argv);
    if (!d)
        return nullptr;
    t_qelem *q = qelem_new(d, defer_exec);
    if (!q) {
        // object_free runs defer_free, which frees the copied atoms; d_qelem is still null, so no
        // element is released.
        object_free(d);
        return nullptr;
    }
    d->d_qelem = q;
    bool idle = s && s == s_idlepriority;
    if (!idle && x)
        qelem_setowner(q, static_cast<t_object *>(x));
    if (idle && x)
        d->d_watched = watch(static_cast<t_object *>(x), &d->d_dead) ? 1 : 0;
    if (front) {
        if (idle)
            d->d_flags = 1;
        qelem_front(q);
    } else {
        qelem_set(q);
    }
    return d;
}

} // namespace

// ---- deferred calls --------------------------------------------------------------------------------

void defer_init(void)
{
    // Installs scheduler_init as the start hook only when no hook is set yet, so an earlier
    // installed hook wins.
    s_idlepriority = gensym("idlepriority");
    // The scheduler starts inside obex_init, which runs next.
    if (!g_nox_objecthooks.init_scheduler)
        g_nox_objecthooks.init_scheduler = scheduler_init;
}

// On the main thread fn runs at once with the caller's own atoms and null is returned (no record).
// On other threads the call is copied and queued at the tail. A null return therefore means either
// "already done" or "failed".
void *defer(void *x, method fn, t_symbol *s, short argc, t_atom *argv)
{
    if (systhread_ismainthread()) {
        if (fn)
            call_fn(fn, static_cast<t_object *>(x), s, argc, argv);
        return nullptr;
    }
    return defer_low(x, fn, s, argc, argv);
}

void *defer_medium(void *x, method fn, t_symbol *s, short argc, t_atom *argv)
{
    // Same behaviour as defer: synchronous on the main thread, otherwise queued at the tail.
    return defer(x, fn, s, argc, argv);
}

void *defer_low(void *x, method fn, t_symbol *s, short argc, t_atom *argv)
{
    return defer_queue(x, fn, s, argc, argv, false);
}

void *defer_front(void *x, method fn, t_symbol *s, short argc, t_atom *argv)
{
    return defer_queue(x, fn, s, argc, argv, true);
}

// Goes through the throttled system queue instead of the qelem queue. The receiver is never made
// an owner, so a non-null x is always watched, or left to is_live if it cannot be watched.
void *defer_sys_low(void *x, method fn, t_symbol *s, short argc, t_atom *argv)
{
    t_defer *d = defer_build(x, fn, s, argc, argv);
    if (!d)
        return nullptr;
    // The system queue calls fn with (arg, element); defer_exec reads only the first argument, the
    // record.
    t_sysqelem *e = sysqelem_new(d, nox_sched::fn_cast<method>(defer_exec), nullptr, nullptr);
    if (!e) {
        object_free(d);
        return nullptr;
    }
    d->d_qelem = e;
    if (x)
        d->d_watched = watch(static_cast<t_object *>(x), &d->d_dead) ? 1 : 0;
    sysqelem_set(e);
    return d;
}

// Each record runs at most once. defer_isrecord rejects a pointer whose record is already
// destroyed, and object_free afterwards releases the record, its atoms and its element through
// defer_free.
void defer_exec(void *record)
{
    auto *d = static_cast<t_defer *>(record);
    if (!defer_isrecord(d))
        return;
    if (d->d_fn && target_alive(d->d_object, d->d_watched, &d->d_dead)) {
        t_eventcontext *c = eventcontext_get();
        // Only when the current context names this record itself is it replaced by the receiver;
        // other contexts are left as they are.
        if (c && c->ec_object == d)
            c->ec_object = d->d_object; // the "class_queue" context names the receiver
        call_fn(d->d_fn, d->d_object, d->d_selector, d->d_count, d->d_atoms);
    }
    object_free(d);
}

// Unwatching comes first, while d_object still gives the key. d_qelem is cleared before the
// element is freed, so a second pass cannot release it twice.
void defer_free(void *record)
{
    auto *d = static_cast<t_defer *>(record);
    if (!d)
        return;
    if (d->d_watched)
        unwatch(d->d_object, &d->d_dead);
    d->d_watched = 0;
    if (d->d_atoms)
        sysmem_freeptr(d->d_atoms);
    d->d_atoms = nullptr;
    d->d_count = 0;
    if (void *q = d->d_qelem) {
        d->d_qelem = nullptr;
        // When the system queue was never started, no sysqelem can exist, so the element must be a
        // qelem.
        if (s_sysqelem_class && object_class(static_cast<t_object *>(q)) == s_sysqelem_class)
            object_free(q);
        else
            qelem_free(static_cast<t_qelem *>(q));
    }
}

t_atom_long defer_isrecord(void *p)
{
    return (s_defer_class && is_live(p) && object_class(static_cast<t_object *>(p)) == s_defer_class) ? 1 : 0;
}

// Raises every flag registered under x, under the mutex so that no unwatch can erase entries
// during the loop. Records whose object is freed later check these flags and skip the call.
void defer_objectfreed(t_object *x)
{
    if (!x)
        return;
    std::lock_guard<std::mutex> lock(s_watch_mutex);
    auto range = s_watch.equal_range(x);
    for (auto it = range.first; it != range.second; ++it)
        std::atomic_ref<char>(*it->second).store(1, std::memory_order_release);
    // The records stay registered until they are destroyed (unwatch); the object's address may be
    // reused meanwhile, which only adds entries under the same key.
}

// ---- system queue ----------------------------------------------------------------------------------

namespace {

// Adapter giving sysqelem_new the signature of a class new method.
void *sysqelem_newmethod(void *arg, method fn, void *p3, void *p4)
{
    return sysqelem_new(arg, fn, p3, p4);
}

// Serves as both free method and "unset" message, so a destroyed element is taken out of the queue
// first and the list never holds freed memory.
void *sysqelem_freemethod(t_sysqelem *e)
{
    sysqelem_unset(e);
    return nullptr;
}

void *sysqelem_setmethod(t_sysqelem *e)
{
    sysqelem_set(e);
    return nullptr;
}

} // namespace

// Calling it again does nothing once the class exists. The list and critical region are made
// before s_sysqelem_class is published, so no element can be queued into a missing list.
void sysqelem_initclass(void)
{
    if (s_sysqelem_class)
        return;
    t_noxclass *c = class_new("sysqelem", nox_sched::fn_cast<method>(sysqelem_newmethod),
                              nox_sched::fn_cast<method>(sysqelem_freemethod), sizeof(t_sysqelem), nullptr,
                              atomtype_private, 0);
    if (!c)
        return;
    class_addmethod(c, nox_sched::fn_cast<method>(sysqelem_setmethod), "set", atomtype_private, 0);
    class_addmethod(c, nox_sched::fn_cast<method>(sysqelem_freemethod), "unset", atomtype_private, 0);
    class_register(gensym("nobox"), c);
    s_sysq = linklist_new();
    if (s_sysq)
        linklist_flags(s_sysq, LINKLIST_FLAG_KEEP);
    critical_new(&s_sysq_critical);
    s_sysqelem_class = c;
}

// Fails with an error until sysqelem_initclass has run. sq_set 0 marks a new element as not
// queued.
t_sysqelem *sysqelem_new(void *arg, method fn, void *p3, void *p4)
{
    if (!s_sysqelem_class) {
        error("sysqelem_new: the system queue is not started");
        return nullptr;
    }
    auto *e = static_cast<t_sysqelem *>(object_alloc(s_sysqelem_class));
    if (!e)
        return nullptr;
    e->sq_p3 = p3;
    e->sq_p4 = p4;
    e->sq_fn = fn;
    e->sq_arg = arg;
    e->sq_set = 0;
    return e;
}

// The unguarded read skips the critical region for an element already queued. The second read
// inside the region catches another thread that queued it in between, so two concurrent sets
// append the element only once.
void sysqelem_set(t_sysqelem *e)
{
    if (!e || !s_sysq)
        return;
    if (std::atomic_ref<char>(e->sq_set).load())
        return;
    critical_enter(s_sysq_critical);
    if (!std::atomic_ref<char>(e->sq_set).load()) {
        std::atomic_ref<char>(e->sq_set).store(1);
        linklist_append(s_sysq, e);
    }
    critical_exit(s_sysq_critical);
}

// Works whether or not the element is queued; the list is searched first, and the set flag is
// always cleared.
void sysqelem_unset(t_sysqelem *e)
{
    if (!e || !s_sysq)
        return;
    critical_enter(s_sysq_critical);
    if (linklist_objptr2index(s_sysq, e) >= 0)
        linklist_chuckobject(s_sysq, e);
    std::atomic_ref<char>(e->sq_set).store(0);
    critical_exit(s_sysq_critical);
}

// Rate-limited: with flushrate 33.333 and lastrun 1000, a call at 1020 returns (|20| ≤ 33.333),
// while a call at 1040 runs up to throttle elements. lastrun is stored after the pass, so the gap
// counts from the end of the last pass. If the throttle is 0 or negative, nothing runs but lastrun
// is still updated.
void sysqelem_dequeue(void)
{
    if (!s_sysq)
        return;
    t_atom_long throttle = s_sysq_throttle.load();
    double now = nox_sched::systime_ms();
    if (std::fabs(now - s_sysq_lastrun.load()) <= s_sysq_flushrate.load())
        return;
    for (t_atom_long i = 0; i < throttle; i++) {
        critical_enter(s_sysq_critical);
        // Elements are taken one at a time, so an element set during the pass, including one
        // re-set by its own fn, is appended and may still run within the same throttle.
        auto *e = static_cast<t_sysqelem *>(linklist_getindex(s_sysq, 0));
        if (!e) {
            critical_exit(s_sysq_critical);
            break;
        }
        linklist_chuckindex(s_sysq, 0);
        std::atomic_ref<char>(e->sq_set).store(0);
        // Read while the element is still guarded: once the region is left another thread may
        // free or change it.
        method fn = e->sq_fn;
        void *arg = e->sq_arg;
        critical_exit(s_sysq_critical);
        // fn runs outside the region with sq_set already 0, so it may queue the element again, or
        // unset or free others.
        if (fn)
            nox_sched::fn_cast<void (*)(void *, void *)>(fn)(arg, e);
    }
    s_sysq_lastrun.store(nox_sched::systime_ms());
}

t_atom_long sysqelem_queuelength(void)
{
    if (!s_sysq)
        return 0;
    critical_enter(s_sysq_critical);
    t_atom_long n = linklist_getsize(s_sysq);
    critical_exit(s_sysq_critical);
    return n;
}

// Updated through nox_sched::exchange_setting, the same way as the flush rate.
t_atom_long sysqelem_setthrottle(t_atom_long n, t_atom_long *old)
{
    return nox_sched::exchange_setting(s_sysq_throttle, n, old);
}

double sysqelem_setflushrate(double ms, double *old)
{
    return nox_sched::exchange_setting(s_sysq_flushrate, ms, old);
}

// ---- scheduled calls -------------------------------------------------------------------------------

namespace {

// Clears sc_clock before freeing it, so schedule_purgefree, which frees the clock first, leaves
// nothing for this method to free twice.
void schedcall_freemethod(t_schedcall *r)
{
    if (r->sc_atoms)
        sysmem_freeptr(r->sc_atoms);
    r->sc_atoms = nullptr;
    r->sc_count = 0;
    if (t_clock *c = r->sc_clock) {
        r->sc_clock = nullptr;
        clock_free(c);
    }
}

// One-shot clock callback. With sc_defer set, the call goes to defer, which either runs it now on
// the main thread or queues its own copy of the atoms, so freeing r right after is fine. Liveness
// relies on is_live here, because owned clocks are purged with their owner.
void schedcall_tick(t_schedcall *r)
{
    t_object *x = r->sc_object;
    if (r->sc_fn && (!x || is_live(x))) {
        if (r->sc_defer)
            defer(x, r->sc_fn, r->sc_selector, r->sc_count, r->sc_atoms);
        else
            call_fn(r->sc_fn, x, r->sc_selector, r->sc_count, r->sc_atoms);
    }
    object_free(r);
}

// The record stores the receiver's scheduler under "#S" and owns a clock that calls schedcall_tick
// with r. If the clock cannot be made, object_free frees the copied atoms. A non-null receiver is
// marked for scheduler purge and made the clock's owner.
t_schedcall *schedcall_build(void *x, method fn, t_symbol *s, short argc, t_atom *argv, bool viadefer)
{
    make_classes();
    auto *r = static_cast<t_schedcall *>(object_alloc(s_schedcall_class));
    if (!r)
        return nullptr;
    t_object *obj = static_cast<t_object *>(x);
    t_scheduler *sched = scheduler_fromobject(obj);
    object_obex_storeflags(reinterpret_cast<t_object *>(r), gensym("#S"), reinterpret_cast<t_object *>(sched), 2);
    r->sc_object = obj;
    r->sc_selector = s;
    r->sc_fn = fn;
    r->sc_count = argc;
    r->sc_atoms = copy_atoms(r->sc_count, argv);
    r->sc_defer = viadefer ? 1 : 0;
    r->sc_clock = clock_new(r, nox_sched::fn_cast<t_clockfn>(schedcall_tick));
    if (!r->sc_clock) {
        object_free(r);
        return nullptr;
    }
    if (obj) {
        object_obex_needsschedpurge_set(obj, 1);
        clock_setowner(r->sc_clock, obj);
    }
    return r;
}

// Turns an absolute logical time into a delay from the clock's current time, clamped at 0.
// Example: time 5000 at now 4200 gives 800; time 4000 gives 0, which fires as soon as possible.
double delay_until(double time)
{
    double now = 0;
    clock_getftime(&now);
    double d = time - now;
    return d < 0 ? 0 : d;
}

} // namespace

void *schedule_delay(void *x, method fn, t_atom_long ms, t_symbol *s, short argc, t_atom *argv)
{
    t_schedcall *r = schedcall_build(x, fn, s, argc, argv, false);
    if (r)
        clock_delay(r->sc_clock, ms);
    return r;
}

void *schedule_fdelay(void *x, method fn, double ms, t_symbol *s, short argc, t_atom *argv)
{
    t_schedcall *r = schedcall_build(x, fn, s, argc, argv, false);
    if (r)
        clock_fdelay(r->sc_clock, ms);
    return r;
}

// The integer time is converted to double, and the call is scheduled through schedule_fdelay.
void *schedule(void *x, method fn, t_atom_long time, t_symbol *s, short argc, t_atom *argv)
{
    return schedule_fdelay(x, fn, delay_until(static_cast<double>(time)), s, argc, argv);
}

void *schedulef(void *x, method fn, double time, t_symbol *s, short argc, t_atom *argv)
{
    return schedule_fdelay(x, fn, delay_until(time), s, argc, argv);
}

// Same as schedule_delay, except that when due the call is handed to defer instead of run on the
// scheduler's thread.
void *schedule_defer(void *x, method fn, t_atom_long ms, t_symbol *s, short argc, t_atom *argv)
{
    t_schedcall *r = schedcall_build(x, fn, s, argc, argv, true);
    if (r)
        clock_delay(r->sc_clock, ms);
    return r;
}

void *schedule_fdefer(void *x, method fn, double ms, t_symbol *s, short argc, t_atom *argv)
{
    t_schedcall *r = schedcall_build(x, fn, s, argc, argv, true);
    if (r)
        clock_fdelay(r->sc_clock, ms);
    return r;
}

// Frees the clock before the record, so the free method finds sc_clock null. A pointer that is no
// longer a live record is ignored.
void schedule_purgefree(void *record)
{
    auto *r = static_cast<t_schedcall *>(record);
    if (!schedule_isrecord(r))
        return;
    if (t_clock *c = r->sc_clock) {
        r->sc_clock = nullptr;
        clock_free(c);
    }
    object_free(r);
}

t_atom_long schedule_isrecord(void *p)
{
    return (s_schedcall_class && is_live(p) && object_class(static_cast<t_object *>(p)) == s_schedcall_class) ? 1
                                                                                                              : 0;
}

// ---- spawned tasks ---------------------------------------------------------------------------------

namespace {

// sp_front chooses whether each run, including repeat runs, is queued at the head or the tail.
void spawn_queue(t_spawn *t)
{
    if (t->sp_front)
        qelem_front(t->sp_qelem);
    else
        qelem_set(t->sp_qelem);
}

bool spawn_killed(t_spawn *t) { return std::atomic_ref<short>(t->sp_killed).load() != 0; }

} // namespace

// If the qelem or the clock cannot be made, the cleanup is dropped before the record is freed, so
// the user's cleanup never runs for a task that never started. A non-null receiver is watched, and
// the first run is queued at once.
void *spawn_new(void *x, t_spawnfn fn, t_spawncleanupfn cleanup, t_symbol *s, short argc, t_atom *argv, short front)
{
    make_classes();
    auto *t = static_cast<t_spawn *>(object_alloc(s_spawn_class));
    if (!t)
        return nullptr;
    t->sp_object = static_cast<t_object *>(x);
    t->sp_selector = s;
    t->sp_fn = fn;
    t->sp_cleanup = cleanup;
    t->sp_count = argc;
    t->sp_atoms = copy_atoms(t->sp_count, argv);
    t->sp_front = front ? 1 : 0;
    t->sp_killed = 0;
    t->sp_result = 0;
    t->sp_watched = 0;
    t->sp_dead = 0;
    t->sp_qelem = qelem_new(t, spawn_exec);
    t->sp_clock = clock_new(t, spawn_tick);
    if (!t->sp_qelem || !t->sp_clock) {
        t->sp_cleanup = nullptr;
        object_free(t);
        return nullptr;
    }
    if (x)
        t->sp_watched = watch(t->sp_object, &t->sp_dead) ? 1 : 0;
    spawn_queue(t);
    return t;
}

// Only raises the flag. The task is freed at its next spawn_exec; a task waiting on its clock is
// first queued again by spawn_tick.
void spawn_kill(void *task)
{
    if (task)
        std::atomic_ref<short>(static_cast<t_spawn *>(task)->sp_killed).store(1);
}

// fn's result decides what happens next. Below 0 the task is freed. At 0 it is queued again at
// once. Above 0 it waits that many ms: a return of 50 arms the clock, and spawn_tick queues the
// next run about 50 ms later.
void spawn_exec(void *task)
{
    auto *t = static_cast<t_spawn *>(task);
    if (!t)
        return;
    if (spawn_killed(t) || !t->sp_fn || !target_alive(t->sp_object, t->sp_watched, &t->sp_dead)) {
        object_free(t);
        return;
    }
    t_atom_long r = t->sp_fn(t->sp_object, t->sp_selector, t->sp_count, t->sp_atoms);
    if (r < 0) {
        object_free(t);
        return;
    }
    t->sp_result = r;
    if (r > 0)
        clock_delay(t->sp_clock, r);
    else
        spawn_queue(t);
}

// The clock callback for a task waiting between runs: it only queues the next run.
void spawn_tick(void *task)
{
    if (task)
        spawn_queue(static_cast<t_spawn *>(task));
}

// The task is unwatched and its qelem and clock released first, so it can no longer be scheduled.
// Cleanup then gets the task pointer, not the receiver, while the atoms still exist; they are
// freed afterwards.
void spawn_free(void *task)
{
    auto *t = static_cast<t_spawn *>(task);
    if (!t)
        return;
    if (t->sp_watched)
        unwatch(t->sp_object, &t->sp_dead);
    t->sp_watched = 0;
    if (t_qelem *q = t->sp_qelem) {
        t->sp_qelem = nullptr;
        qelem_free(q);
    }
    if (t_clock *c = t->sp_clock) {
        t->sp_clock = nullptr;
        clock_free(c);
    }
    if (t->sp_cleanup)
        t->sp_cleanup(t, t->sp_selector, t->sp_count, t->sp_atoms);
    if (t->sp_atoms)
        sysmem_freeptr(t->sp_atoms);
    t->sp_atoms = nullptr;
}

// ---- obsolete entries ------------------------------------------------------------------------------

void *patchbox(void *, ...)
{
    // The obsolete entries only report and return null, so callers get no object.
    error("patchbox: no longer supported!");
    return nullptr;
}

void *ed_new(void *, ...)
{
    error("ed_new: no longer supported");
    return nullptr;
}

void ed_vis(void *, ...) { error("ed_vis: no longer supported"); }
void ed_settext(void *, ...) { error("ed_settext: no longer supported"); }
// These post through bug instead of error.
void ed_open(void *, ...) { bug("ed_open: need to implement"); }
void ed_binbuf(void *, ...) { bug("ed_binbuf: need to implement"); }
void ed_openfile(void *, ...) { bug("ed_openfile: need to implement"); }
