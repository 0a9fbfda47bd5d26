// Shared internals of the scheduler module (clocks, schedulers, poll, queue, deferred calls).
// Not part of the kernel API.
#ifndef NOX_SCHED_SCHED_INTERNAL_H
#define NOX_SCHED_SCHED_INTERNAL_H

#include <atomic>

#include "core/kernel/kernel_internal.h"
#include "core/kernel/kernel_types.h"
#include "core/kernel/shims.h"
#include "core/sched/clock.h"
#include "core/sched/scheduler.h"

namespace nox_sched {

// Casts between function pointer types (the kernel keeps functions as `method`), through the
// generic function type so the compiler does not warn about the signature change.
template <typename To, typename From>
inline To fn_cast(From f)
{
    return reinterpret_cast<To>(reinterpret_cast<void (*)(void)>(f));
}

using nox_kernel_internal::is_live;

// A scheduler setting's setter: stores v unless v is -1 (which only reads), answers the former
// value and also gives it through *old when old is not null.
template <typename T>
inline T exchange_setting(std::atomic<T> &setting, T v, T *old)
{
    T prev = setting.load();
    if (old)
        *old = prev;
    if (v != -1)
        setting.store(v);
    return prev;
}

inline void evnum_advance()
{
    evnum_incr();
}

// The list (head) that holds a scheduler's pending clocks, and the lock that guards it: the global
// scheduler's when s is chained.
t_scheduler *list_owner(t_scheduler *s);
inline t_clock **pending_head(t_scheduler *s) { return &list_owner(s)->s_pending; }
inline t_critical list_lock(t_scheduler *s) { return list_owner(s)->s_clocklock; }

// Unlinks c from the list its holder names and clears the holder. Caller holds the lock.
void clock_unlink_locked(t_clock *c);
// Runs every clock of s's every-poll list once, newest first. A clock unset or freed by an earlier
// one during the walk is not run. The caller holds s's timer region.
void run_everypoll(t_scheduler *s);
// Calls a clock's function with its argument inside the scheduler's event context. Runs copy both
// while they hold the list's lock, so a clock freed on another thread once it is taken off its
// list is never read.
void clock_call(t_clockfn fn, void *arg);
// The pending list of a scheduler (the one that holds it, under its clock lock): insert c (not set)
// by its wake time behind equals; take the head off; empty the list. Level 0 of the list is the
// plain chain of c_next, sorted by wake time; the upper levels index it.
void pending_insert(t_scheduler *owner, t_clock *c);
t_clock *pending_pop_head(t_scheduler *owner);
void pending_clear(t_scheduler *owner);
int level_for(const void *p);
// Inserts c into the pending list of its scheduler at logical time L, wake time L + W. Takes the
// lock itself (recursive, so callers that hold it may call).
void clock_insert(t_clock *c, double L, double W);

// Poll settings and state (qelem.cpp).
t_atom_long poll_throttle();
double poll_slop();
bool sched_is_stopped();
// Empties the pending list of s (the global one when chained) under its clock lock.
void empty_pending(t_scheduler *s);

// The overdrive flag, as the takeover record publishes it.
bool overdrive_on();

// The time source of the system queue's flush rate (ms, monotonic).
double systime_ms();

} // namespace nox_sched

#endif
