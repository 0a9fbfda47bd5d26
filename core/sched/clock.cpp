// Clocks: setting, unsetting and running timed callbacks on a scheduler's lists.
#include "core/sched/clock.h"

#include <stdint.h>

#include <atomic>
#include <cstddef>
#include <mutex>

#include "core/kernel/class.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/sched/eventcontext.h"
#include "core/sched/sched_internal.h"
#include "core/shell/post.h"

namespace {

t_noxclass *s_clock_class = nullptr;
std::once_flag s_clock_once;

void *clock_freemethod(t_clock *c)
{
    clock_unset(c);
    return nullptr;
}

t_noxclass *clock_class()
{
    std::call_once(s_clock_once, [] {
        t_noxclass *c = class_new("clock", nullptr, reinterpret_cast<method>(clock_freemethod), sizeof(t_clock),
                                  nullptr, 0);
        if (c)
            c->shortheader = 1;
        s_clock_class = c;
        gensym("clock_setowner")->thing = reinterpret_cast<t_object *>(clock_setowner);
    });
    return s_clock_class;
}

double sched_now(t_scheduler *s)
{
    double t = 0;
    scheduler_gettime(s, &t);
    return t;
}

} // namespace

namespace nox_sched {

namespace {

static_assert(sizeof(static_cast<t_scheduler *>(nullptr)->s_skiphead) / sizeof(t_clock *) == NOX_CLOCK_LEVELS - 1,
              "one skip head per upper level");

inline t_clock *&fwd(t_clock *c, int l) { return l == 0 ? c->c_next : c->c_skip[l - 1]; }
inline t_clock *&head(t_scheduler *s, int l) { return l == 0 ? s->s_pending : s->s_skiphead[l - 1]; }
inline t_clock **slot_after(t_scheduler *s, t_clock *x, int l) { return x ? &fwd(x, l) : &head(s, l); }

// The scheduler whose pending list a holder names.
inline t_scheduler *pending_owner(t_clock **holder)
{
    return reinterpret_cast<t_scheduler *>(reinterpret_cast<char *>(holder) - offsetof(t_scheduler, s_pending));
}

// For each level, the forward slot after the last clock whose wake time is below (strict) or at
// most (!strict) the key.
void find_slots(t_scheduler *s, double key, bool strict, t_clock ***slots)
{
    t_clock *x = nullptr;
    for (int l = NOX_CLOCK_LEVELS - 1; l >= 0; l--) {
        t_clock **sp = slot_after(s, x, l);
        while (*sp && (strict ? (*sp)->c_wake < key : (*sp)->c_wake <= key)) {
            x = *sp;
            sp = &fwd(x, l);
        }
        slots[l] = sp;
    }
}

void clear_links(t_clock *c)
{
    c->c_next = nullptr;
    for (t_clock *&p : c->c_skip)
        p = nullptr;
    c->c_holder = nullptr;
    c->c_timebase = 0;
}

// The lock of every time-base list, and the unlink from one (the lock held).
std::mutex s_timebase_lock;

void timebase_unlink(t_clock *c)
{
    t_clock **pp = c->c_holder;
    while (*pp && *pp != c)
        pp = &(*pp)->c_next;
    if (*pp)
        *pp = c->c_next;
    clear_links(c);
}

// Takes c out of s's pending list.
void pending_unlink(t_scheduler *s, t_clock *c)
{
    t_clock **slots[NOX_CLOCK_LEVELS];
    find_slots(s, c->c_wake, true, slots);
    t_clock **sp0 = slots[0];
    while (*sp0 && *sp0 != c && (*sp0)->c_wake == c->c_wake)
        sp0 = &fwd(*sp0, 0);
    if (*sp0 != c) {
        // Not where its wake time says: look through the whole list before giving up.
        sp0 = &s->s_pending;
        while (*sp0 && *sp0 != c)
            sp0 = &(*sp0)->c_next;
        if (!*sp0) {
            clear_links(c);
            return;
        }
    }
    *sp0 = c->c_next;
    for (int l = 1; l < c->c_level; l++) {
        t_clock **sp = slots[l];
        while (*sp && *sp != c && (*sp)->c_wake == c->c_wake)
            sp = &fwd(*sp, l);
        if (*sp == c)
            *sp = fwd(c, l);
    }
    clear_links(c);
}

} // namespace

int level_for(const void *p)
{
    // Levels from a hash of the clock's address: each further level with probability 1/4.
    uint64_t z = reinterpret_cast<uintptr_t>(p) + 0x9e3779b97f4a7c15ull;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    z ^= z >> 31;
    int level = 1;
    while (level < NOX_CLOCK_LEVELS && (z & 3) == 0) {
        level++;
        z >>= 2;
    }
    return level;
}

struct PollWalk {
    t_clock *next;
    PollWalk *outer;
};

void run_everypoll(t_scheduler *s)
{
    PollWalk w{nullptr, nullptr};
    critical_enter(s->s_clocklock);
    w.outer = static_cast<PollWalk *>(s->s_pollwalk);
    s->s_pollwalk = &w;
    t_clock *c = s->s_everypoll;
    while (c) {
        w.next = c->c_next;
        // Read under the lock: once it is left, c may be freed (by the call itself, or elsewhere).
        t_clockfn fn = c->c_fn;
        void *arg = c->c_arg;
        critical_exit(s->s_clocklock);
        clock_call(fn, arg);
        critical_enter(s->s_clocklock);
        c = w.next;
    }
    s->s_pollwalk = w.outer;
    critical_exit(s->s_clocklock);
}

void clock_unlink_locked(t_clock *c)
{
    t_clock **holder = c->c_holder;
    if (!holder) {
        clear_links(c);
        return;
    }
    if (c->c_timebase) {
        std::lock_guard<std::mutex> lock(s_timebase_lock);
        timebase_unlink(c);
        return;
    }
    if (c->c_scheduler && holder == &c->c_scheduler->s_everypoll) {
        // Walks in progress that would take c next step past it.
        for (auto *w = static_cast<PollWalk *>(c->c_scheduler->s_pollwalk); w; w = w->outer)
            if (w->next == c)
                w->next = c->c_next;
        t_clock **pp = holder;
        while (*pp && *pp != c)
            pp = &(*pp)->c_next;
        if (*pp)
            *pp = c->c_next;
        clear_links(c);
        return;
    }
    pending_unlink(pending_owner(holder), c);
}

void pending_insert(t_scheduler *owner, t_clock *c)
{
    t_clock **slots[NOX_CLOCK_LEVELS];
    find_slots(owner, c->c_wake, false, slots); // behind every clock of equal wake time
    if (c->c_level < 1 || c->c_level > NOX_CLOCK_LEVELS)
        c->c_level = level_for(c);
    for (int l = 0; l < NOX_CLOCK_LEVELS; l++) {
        if (l < c->c_level) {
            fwd(c, l) = *slots[l];
            *slots[l] = c;
        } else if (l > 0) {
            fwd(c, l) = nullptr;
        }
    }
    c->c_holder = &owner->s_pending;
}

t_clock *pending_pop_head(t_scheduler *owner)
{
    t_clock *c = owner->s_pending;
    if (!c)
        return nullptr;
    for (int l = 0; l < c->c_level; l++) {
        if (head(owner, l) == c)
            head(owner, l) = fwd(c, l);
    }
    clear_links(c);
    return c;
}

void pending_clear(t_scheduler *owner)
{
    t_clock *c = owner->s_pending;
    owner->s_pending = nullptr;
    for (t_clock *&h : owner->s_skiphead)
        h = nullptr;
    while (c) {
        t_clock *next = c->c_next;
        clear_links(c);
        c = next;
    }
}

namespace {

// Enters the scheduler's own clock lock, then the lock of the list that holds its pending clocks
// (the global one when chained): the lock order of this module. Chaining changes which list is
// used, so the owner is checked again once inside. Answers that owner; leave with
// leave_clock_locks.
t_scheduler *enter_clock_locks(t_scheduler *s)
{
    critical_enter(s->s_clocklock);
    t_scheduler *owner;
    for (;;) {
        owner = list_owner(s);
        critical_enter(owner->s_clocklock);
        if (owner == list_owner(s))
            break;
        critical_exit(owner->s_clocklock);
    }
    return owner;
}

void leave_clock_locks(t_scheduler *s, t_scheduler *owner)
{
    critical_exit(owner->s_clocklock);
    critical_exit(s->s_clocklock);
}

} // namespace

void clock_insert(t_clock *c, double L, double W)
{
    t_scheduler *s = c->c_scheduler;
    t_scheduler *owner = enter_clock_locks(s);
    if (c->c_holder)
        clock_unlink_locked(c);
    c->c_logical = L;
    c->c_wake = L + W;
    pending_insert(owner, c);
    leave_clock_locks(s, owner);
}

} // namespace nox_sched

using namespace nox_sched;

t_clock *clock_new_withscheduler(void *arg, t_clockfn fn, t_scheduler *s)
{
    if (!s) {
        error("clock_new_withscheduler: no scheduler");
        return nullptr;
    }
    t_noxclass *k = clock_class();
    if (!k)
        return nullptr;
    t_clock *c = static_cast<t_clock *>(object_alloc(k));
    if (!c)
        return nullptr;
    c->c_next = nullptr;
    for (t_clock *&p : c->c_skip)
        p = nullptr;
    c->c_level = nox_sched::level_for(c);
    c->c_arg = arg;
    c->c_fn = fn;
    c->c_reserved = 0;
    c->c_holder = nullptr;
    c->c_wake = 0;
    c->c_logical = 0;
    c->c_scheduler = s;
    c->c_owner = nullptr;
    c->c_timebase = 0;
    return c;
}

t_clock *clock_new(void *arg, t_clockfn fn)
{
    return clock_new_withscheduler(arg, fn, scheduler_fromobject(static_cast<t_object *>(arg)));
}

void clock_free(t_clock *c)
{
    if (c)
        object_free(c);
}

void clock_setowner(t_clock *c, t_object *owner)
{
    if (c)
        c->c_owner = owner;
}

void clock_unset(t_clock *c)
{
    if (!c || !c->c_scheduler)
        return;
    t_scheduler *s = c->c_scheduler;
    // Own lock (every-poll list, and the pending list when not chained), then the global one
    // when chained: together they exclude every writer of this clock's holder.
    t_scheduler *owner = enter_clock_locks(s);
    if (c->c_holder)
        clock_unlink_locked(c);
    leave_clock_locks(s, owner);
}

t_atom_long clock_isset(t_clock *c)
{
    if (!c || !c->c_scheduler)
        return 0;
    t_scheduler *s = c->c_scheduler;
    critical_enter(s->s_clocklock);
    t_scheduler *owner = list_owner(s);
    critical_enter(owner->s_clocklock);
    t_atom_long set = c->c_holder != nullptr;
    critical_exit(owner->s_clocklock);
    critical_exit(s->s_clocklock);
    return set;
}

void clock_delay(t_clock *c, t_atom_long ms)
{
    if (!c)
        return;
    double L = sched_now(c->c_scheduler) + static_cast<double>(ms < 0 ? 0 : ms);
    clock_insert(c, L, 0);
}

void clock_fdelay(t_clock *c, double ms)
{
    if (!c)
        return;
    clock_insert(c, sched_now(c->c_scheduler) + ms, 0);
}

void clock_fdelay2(t_clock *c, double ms, double offset)
{
    if (!c)
        return;
    clock_insert(c, sched_now(c->c_scheduler) + ms, offset);
}

void clock_set(t_clock *c, t_atom_long t)
{
    if (c)
        clock_insert(c, static_cast<double>(t), 0);
}

void clock_fset(t_clock *c, double t)
{
    if (c)
        clock_insert(c, t, 0);
}

void clock_fset2(t_clock *c, double t, double offset)
{
    if (c)
        clock_insert(c, t, offset);
}

void clock_everytime_set(t_clock *c)
{
    if (!c || !c->c_scheduler)
        return;
    t_scheduler *s = c->c_scheduler;
    critical_enter(s->s_clocklock);
    t_scheduler *owner = list_owner(s);
    critical_enter(owner->s_clocklock);
    if (c->c_holder)
        clock_unlink_locked(c);
    c->c_next = s->s_everypoll;
    s->s_everypoll = c;
    c->c_holder = &s->s_everypoll;
    critical_exit(owner->s_clocklock);
    critical_exit(s->s_clocklock);
}

void clock_execute(t_clock *c)
{
    if (c)
        nox_sched::clock_call(c->c_fn, c->c_arg);
}

void nox_sched::clock_call(t_clockfn fn, void *arg)
{
    eventcontext_begin(EVENTCONTEXT_CLASS_SCHEDULER, EVENTCONTEXT_VARIANT_NONE, 0, arg);
    if (fn)
        fn(arg);
    eventcontext_end();
}

void clock_getftime(double *t)
{
    if (t)
        scheduler_gettime(scheduler_get(), t);
}

t_atom_long nox_clock_gettime(void)
{
    double t = 0;
    clock_getftime(&t);
    return static_cast<t_atom_long>(t);
}

void object_getftime(t_object *x, double *t)
{
    if (t)
        scheduler_gettime(scheduler_fromobject(x), t);
}

// ---- time-base lists ---------------------------------------------------------------------------

void clock_timebase_insert(t_clock **head, t_clock *c, double due)
{
    if (!head || !c || !c->c_scheduler)
        return;
    t_scheduler *s = c->c_scheduler;
    t_scheduler *owner = enter_clock_locks(s);
    if (c->c_holder)
        clock_unlink_locked(c);
    {
        std::lock_guard<std::mutex> lock(s_timebase_lock);
        t_clock **pp = head;
        while (*pp && (*pp)->c_wake <= due)
            pp = &(*pp)->c_next;
        c->c_next = *pp;
        *pp = c;
        c->c_wake = due;
        c->c_logical = due;
        c->c_holder = head;
        c->c_timebase = 1;
    }
    leave_clock_locks(s, owner);
}

namespace {

// The first clock of a time-base list when it is due at or before t (any: whatever its due time).
bool timebase_take(t_clock **head, double t, bool any, t_clockfn *fn, void **arg, double *due)
{
    if (!head)
        return false;
    for (;;) {
        t_clock *c;
        t_scheduler *s;
        {
            std::lock_guard<std::mutex> lock(s_timebase_lock);
            c = *head;
            if (!c || !(any || c->c_wake <= t))
                return false;
            s = c->c_scheduler;
        }
        // The holder is written under the clock's locks: take them, then look again (the list
        // may have changed while no lock was held).
        t_scheduler *owner = enter_clock_locks(s);
        bool taken = false;
        {
            std::lock_guard<std::mutex> lock(s_timebase_lock);
            if (*head == c && (any || c->c_wake <= t) && c->c_scheduler == s) {
                if (fn)
                    *fn = c->c_fn;
                if (arg)
                    *arg = c->c_arg;
                if (due)
                    *due = c->c_wake;
                timebase_unlink(c);
                taken = true;
            }
        }
        leave_clock_locks(s, owner);
        if (taken)
            return true;
    }
}

} // namespace

t_atom_long clock_timebase_take(t_clock **head, double t, t_clockfn *fn, void **arg, double *due)
{
    return timebase_take(head, t, false, fn, arg, due) ? 1 : 0;
}

void clock_timebase_clear(t_clock **head)
{
    while (timebase_take(head, 0, true, nullptr, nullptr, nullptr)) {
    }
}

void clock_timebase_lock(void) { s_timebase_lock.lock(); }

void clock_timebase_unlock(void) { s_timebase_lock.unlock(); }

void clock_timebase_call(t_clockfn fn, void *arg) { nox_sched::clock_call(fn, arg); }
