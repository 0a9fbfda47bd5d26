// Connections between outlets and inlets: adding with the connect-time check, removing, relays,
// monitors and the connection records themselves.
#include "core/kernel/connection.h"

#include <mutex>
#include <unordered_map>
#include <vector>

#include "core/kernel/class.h"
#include "core/kernel/class_internal.h"
#include "core/kernel/hashtab.h"
#include "core/kernel/inlet.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/outlet.h"
#include "core/kernel/outlet_internal.h"
#include "core/kernel/symbol.h"
#include "core/kernel/typedmess.h"
#include "core/kernel/kernel_internal.h"
#include "core/shell/post.h"

namespace {

using nox_class_internal::as_method;

// Made once by dll_initclass; it stays null when class_new fails, and dll_new then returns null
// for every later call.
t_noxclass *s_dll_class = nullptr;
std::once_flag s_dll_once;
// Interned once in dll_initclass; outlet_docheck compares the outlet's type against them by
// pointer.
t_symbol *s_checkin, *s_anything, *s_int, *s_float, *s_list;

// Whether the check reports what it refuses: on for outlet_add, off for outlet_canadd. Kept per
// thread, so a check on one thread never changes what another reports.
thread_local bool t_reporting = false;

using nox_kernel_internal::is_live;

// True only for an inlet record with the relay flag; inlet_isinlet is tested first, so i_flags is
// never read from a plain object.
bool is_relay_inlet(void *r)
{
    return inlet_isinlet(r) && (static_cast<t_inlet *>(r)->i_flags & INLET_FLAG_RELAY);
}

bool is_relay_outlet(t_outlet *x)
{
    return (x->o_flags & OUTLET_FLAG_RELAY) != 0;
}

// The timer lock of the scheduler that serves the outlet's owner.
struct TimerLock {
    t_object *sched = nullptr;
    explicit TimerLock(t_outlet *x)
    {
        const t_nox_objecthooks &h = g_nox_objecthooks;
        if (h.scheduler_fromobject && h.scheduler_timerlock_enter && h.scheduler_timerlock_leave) {
            // A value that is not an outlet is looked up with a null object.
            sched = h.scheduler_fromobject(outlet_isoutlet(x) ? x->o_owner : nullptr);
            if (sched)
                h.scheduler_timerlock_enter(sched);
        }
    }
    ~TimerLock()
    {
        if (sched)
            g_nox_objecthooks.scheduler_timerlock_leave(sched);
    }
};

// Gives "(null)" for anything is_live rejects, so messages can name a dead or missing end.
const char *classname_of(void *x)
{
    return is_live(x) ? object_classname(x)->name : "(null)";
}

// Deliveries and checks on other threads read the list without the wiring lock: links are read
// and published atomically (see outlet_internal.h).
t_dll *first_to(t_outlet *x, void *receiver)
{
    // Acquire loads pair with the release in publish_head and outlet_reorder. Records flagged
    // removed are skipped. Because the list is newest first, the newest live connection to the
    // receiver is returned.
    for (t_dll *c = __atomic_load_n(&x->o_connections, __ATOMIC_ACQUIRE); c;
         c = __atomic_load_n(&c->d_next, __ATOMIC_ACQUIRE))
        if (!(__atomic_load_n(&c->d_flags, __ATOMIC_RELAXED) & DLL_FLAG_REMOVED) && c->d_target == receiver)
            return c;
    return nullptr;
}

using WiringGuard = std::lock_guard<std::recursive_mutex>;

// Takes a record off a list whose head is *head, and frees it.
void unlink_free(t_dll **head, t_dll *r)
{
    // The head is moved first because dll_free only patches the neighbours' links; without this,
    // the head would still point at the freed record.
    if (*head == r)
        *head = r->d_next;
    object_free(r); // its free method unlinks it from its neighbours
}

} // namespace

// ---- connection records --------------------------------------------------------------------------

void dll_initclass(void)
{
    // call_once makes the symbols and the class exactly once, even when several threads call at
    // the same time.
    std::call_once(s_dll_once, [] {
        s_checkin = gensym("checkin");
        s_anything = gensym("anything");
        s_int = gensym("int");
        s_float = gensym("float");
        s_list = gensym("list");
        proxy_initclass(); // the inlet class and the object-system hooks
        t_noxclass *c = class_new("dll", nullptr, as_method(dll_free), sizeof(t_dll), nullptr, 0);
        if (c)
            nox_kernel_internal::object_place_instances(c, true);
        s_dll_class = c;
    });
}

// Pushes the new record in front of next. The caller must store the result as the new head, as
// outlet_add does through publish_head and inlet_notify does through i_connections.
t_dll *dll_new(t_dll *next)
{
    dll_initclass();
    if (!s_dll_class)
        return nullptr;
    t_dll *x = static_cast<t_dll *>(object_alloc(s_dll_class));
    if (!x)
        return nullptr;
    x->d_next = next;
    if (next)
        next->d_prev = x;
    return x;
}

void dll_free(t_dll *x)
{
    // Clears the monitor bit and reads its old value in one step, so the monitor count drops
    // exactly once per record, even when dll_removeentry runs at the same moment.
    if (__atomic_fetch_and(&x->d_flags, ~(uint64_t)DLL_FLAG_MONITOR, __ATOMIC_RELAXED) & DLL_FLAG_MONITOR)
        nox_outlet_internal::monitors_changed(-1);
    // A removed record was unlinked already; its neighbour links are not used again.
    if (x->d_flags & DLL_FLAG_REMOVED)
        return; // unlinked when it was removed
    if (x->d_prev)
        x->d_prev->d_next = x->d_next;
    if (x->d_next)
        x->d_next->d_prev = x->d_prev;
    x->d_prev = x->d_next = nullptr;
}

// Moves x to the front of the list that starts at head, but does not write the head pointer; the
// caller must do that.
void dll_relink(t_dll *x, t_dll *head)
{
    if (!x)
        return;
    if (x->d_prev)
        x->d_prev->d_next = x->d_next;
    if (x->d_next)
        x->d_next->d_prev = x->d_prev;
    x->d_prev = nullptr;
    x->d_next = head;
    if (head)
        head->d_prev = x;
}

void dll_notify(t_dll *x, t_symbol *key, t_symbol *s, short argc, t_atom *argv)
{
    t_object *m = nullptr;
    // The monitor is kept in the record's obex under key; argc travels as a pointer-sized value.
    if (object_obex_lookup(&x->d_ob, key, &m) == NOX_ERR_NONE && m)
        object_method(m, key, s, (void *)(t_ptr_int)argc, argv);
}

void dll_addentry(t_dll *x, t_atom_long flags, t_symbol *key, t_object *monitor)
{
    // The records that have a monitor are counted (deliveries make no direct hand-over while
    // there is one), so the flags change in one atomic step that tells what they were. A record
    // that gains a monitor is counted before its flag shows it.
    const uint64_t wanted = (uint64_t)flags & ~(uint64_t)DLL_FLAG_REMOVED;
    if (wanted & DLL_FLAG_MONITOR)
        nox_outlet_internal::monitors_changed(1);
    uint64_t was = __atomic_load_n(&x->d_flags, __ATOMIC_RELAXED);
    // The compare-exchange keeps the removed bit and replaces every other bit with wanted.
    // Example: old flags MONITOR, wanted MONITOR: the count goes +1 before and −1 after, net 0,
    // and it never reaches zero in between.
    while (!__atomic_compare_exchange_n(&x->d_flags, &was, (was & DLL_FLAG_REMOVED) | wanted, true, __ATOMIC_RELAXED,
                                        __ATOMIC_RELAXED)) {
    }
    if (was & DLL_FLAG_MONITOR)
        nox_outlet_internal::monitors_changed(-1);
    t_object *old = nullptr;
    // Any monitor already stored under key is taken out before the new one is stored.
    if (object_obex_lookup(&x->d_ob, key, &old) == NOX_ERR_NONE)
        object_obex_chuck(&x->d_ob, key);
    object_obex_storeflags(&x->d_ob, key, monitor, HASHTAB_FLAG_KEEP);
}

void dll_removeentry(t_dll *x, t_atom_long flags, t_symbol *key)
{
    // Clears only the bits given, never the removed bit. The count drops only when the monitor bit
    // was set and is being cleared.
    const uint64_t was =
        __atomic_fetch_and(&x->d_flags, ~((uint64_t)flags & ~(uint64_t)DLL_FLAG_REMOVED), __ATOMIC_RELAXED);
    if ((was & DLL_FLAG_MONITOR) && (flags & DLL_FLAG_MONITOR))
        nox_outlet_internal::monitors_changed(-1);
    t_object *old = nullptr;
    if (object_obex_lookup(&x->d_ob, key, &old) == NOX_ERR_NONE)
        object_obex_chuck(&x->d_ob, key);
}

// ---- the relay walk and its steps --------------------------------------------------------------

t_atom_long chainapply(t_outlet *x, void *receiver, t_atom_long (*step)(t_outlet *, void *))
{
    // Returns 1 as soon as any step (or the walk itself) refuses, and 0 when every step returned
    // 0.
    if (!outlet_isoutlet(x)) {
        bug("chainapply");
        return 1;
    }
    // A relay outlet is not stepped itself. The walk recurses into every outlet that feeds its
    // relay inlet; that inlet's list keeps each such outlet in d_fn.
    if (is_relay_outlet(x) && x->o_relay) {
        if (receiver == x->o_relay) {
            error("outlet loop");
            return 1;
        }
        for (t_dll *r = x->o_relay->i_connections; r; r = r->d_next) {
            t_outlet *src = reinterpret_cast<t_outlet *>(r->d_fn);
            if (src && chainapply(src, receiver, step))
                return 1;
        }
        return 0;
    }
    // A relay inlet fans out to the live targets of the outlet it forwards to. Example: A to relay
    // inlet R, whose outlet O goes to B and C, steps (A,B) then (A,C).
    if (is_relay_inlet(receiver)) {
        t_inlet *in = static_cast<t_inlet *>(receiver);
        if (outlet_isoutlet(in->i_receiver)) {
            t_outlet *o = reinterpret_cast<t_outlet *>(in->i_receiver);
            for (t_dll *c = __atomic_load_n(&o->o_connections, __ATOMIC_ACQUIRE); c;
                 c = __atomic_load_n(&c->d_next, __ATOMIC_ACQUIRE)) {
                if (__atomic_load_n(&c->d_flags, __ATOMIC_RELAXED) & DLL_FLAG_REMOVED)
                    continue;
                if (chainapply(x, c->d_target, step))
                    return 1;
            }
        }
        return 0;
    }
    return step(x, receiver);
}

// 0 accepts the pair; 1 refuses it.
t_atom_long outlet_docheck(t_outlet *x, void *receiver)
{
    dll_initclass();
    if (!receiver)
        return 1;
    // A duplicate is refused silently by outlet_canadd; outlet_add only warns and goes on
    // checking.
    if (first_to(x, receiver)) {
        if (!t_reporting)
            return 1;
        object_warn(receiver, "outlet_add: already in table");
    }
    t_symbol *type = x->o_type;
    // An untyped outlet accepts the receiver without further checks.
    if (!type)
        return 0;
    t_object *r = static_cast<t_object *>(receiver);
    if (!is_live(r))
        return 1;
    // A checkin method decides alone: it is called with the outlet type, and a nonzero result
    // refuses.
    if (method fn = zgetfn(r, s_checkin)) {
        t_atom_long refused = reinterpret_cast<t_atom_long (*)(t_object *, t_symbol *)>(reinterpret_cast<void (*)(void)>(fn))(r, type);
        if (!refused)
            return 0;
        if (t_reporting) {
            t_object *rowner = inlet_isinlet(r) ? static_cast<t_inlet *>(receiver)->i_owner : r;
            object_error(x->o_owner, "can't connect (%s) to (%s)", classname_of(x->o_owner), classname_of(rowner));
            post("(doesn't match \"%s\")", type->name);
        }
        return 1;
    }
    if (zgetfn(r, type) || zgetfn(r, s_anything))
        return 0;
    // The numeric types also connect to an int or float method. Example: a float outlet to a
    // receiver with only an int method gives 0.
    if (type != s_list && type != s_float && type != s_int)
        return 1;
    return (zgetfn(r, s_int) || zgetfn(r, s_float)) ? 0 : 1;
}

// The record is filled completely before publish_head makes it visible to unlocked walks. When the
// type has no method, nullfn is cached, so delivery always has a function to call.
t_atom_long outlet_doadd(t_outlet *x, void *receiver)
{
    WiringGuard g(nox_outlet_internal::wiring_lock());
    t_dll *r = dll_new(x->o_connections);
    if (!r)
        return 0;
    r->d_target = receiver;
    if (x->o_type) {
        method fn = egetfn(static_cast<t_object *>(receiver), x->o_type);
        r->d_fn = fn ? fn : (method)nullfn;
    }
    nox_outlet_internal::publish_head(x, r); // complete before any walk can see it
    x->o_reserved[0] = x->o_reserved[1] = 0;
    if (inlet_isinlet(receiver))
        inlet_notify(static_cast<t_inlet *>(receiver), x, r);
    return 0;
}

t_atom_long outlet_dorm(t_outlet *x, void *receiver)
{
    WiringGuard g(nox_outlet_internal::wiring_lock());
    x->o_reserved[0] = x->o_reserved[1] = 0;
    t_dll *r = first_to(x, receiver);
    if (!r) {
        bug("outlet_rm: wasn't in table");
        return 0;
    }
    // The inlet's back-record is dropped before the outlet's record is unlinked.
    if (inlet_isinlet(receiver))
        inlet_notify(static_cast<t_inlet *>(receiver), x, nullptr);
    nox_outlet_internal::unlink_record(x, r);
    return 0;
}

// ---- adding and removing -------------------------------------------------------------------------

t_atom_long outlet_add(t_outlet *x, void *receiver)
{
    // The timer lock is taken before the wiring lock, the same order used by outlet_rm and
    // outlet_reorder. Returns 0 when connected, 1 when refused.
    dll_initclass();
    TimerLock lock(x);
    WiringGuard g(nox_outlet_internal::wiring_lock());
    // The reporting flag is saved and restored, so nested checks on this thread get back their own
    // setting.
    const bool saved = t_reporting;
    t_reporting = true;
    t_atom_long result = 1;
    if (!outlet_isoutlet(x)) {
        bug("chainapply");
    } else if (!chainapply(x, receiver, outlet_docheck)) {
        chainapply(x, receiver, outlet_doadd);
        if (is_relay_outlet(x)) {
            // The relay outlet also gets a direct record without a d_fn. outlet_rm finds it by
            // that null d_fn.
            if (t_dll *r = dll_new(x->o_connections)) {
                r->d_target = receiver;
                nox_outlet_internal::publish_head(x, r);
            }
        }
        if (is_relay_inlet(receiver)) {
            t_inlet *in = static_cast<t_inlet *>(receiver);
            // The relay inlet notes the source outlet in d_fn with no target, which sets it apart
            // from inlet_notify's records.
            if (t_dll *r = dll_new(in->i_connections)) {
                in->i_connections = r;
                r->d_fn = reinterpret_cast<method>(x);
            }
        }
        result = 0;
    }
    t_reporting = saved;
    return result;
}

// Takes neither lock and only reads the lists. Returns 1 when the connection could be made, 0
// otherwise.
t_atom_long outlet_canadd(t_outlet *x, void *receiver)
{
    dll_initclass();
    if (!outlet_isoutlet(x))
        return 0;
    const bool saved = t_reporting;
    t_reporting = false;
    // Errors of the walk itself (an outlet loop) are still reported; the check is silent.
    t_atom_long refused = chainapply(x, receiver, outlet_docheck);
    t_reporting = saved;
    return refused ? 0 : 1;
}

t_atom_long outlet_rm(t_outlet *x, void *receiver)
{
    dll_initclass();
    TimerLock lock(x);
    WiringGuard g(nox_outlet_internal::wiring_lock());
    if (!outlet_isoutlet(x)) {
        bug("chainapply");
        return 0;
    }
    // Unlinks every record the walk reaches, then the relay outlet's direct record and the relay
    // inlet's back-record that outlet_add made.
    chainapply(x, receiver, outlet_dorm);
    if (is_relay_outlet(x)) {
        for (t_dll *c = x->o_connections; c; c = c->d_next) {
            if (!(__atomic_load_n(&c->d_flags, __ATOMIC_RELAXED) & DLL_FLAG_REMOVED) && c->d_target == receiver && !c->d_fn) {
                nox_outlet_internal::unlink_record(x, c);
                break;
            }
        }
    }
    if (is_relay_inlet(receiver)) {
        t_inlet *in = static_cast<t_inlet *>(receiver);
        for (t_dll *r = in->i_connections; r; r = r->d_next) {
            if (r->d_fn == reinterpret_cast<method>(x) && !r->d_target) {
                unlink_free(&in->i_connections, r);
                break;
            }
        }
    }
    return 0;
}

// ---- the inlet side ------------------------------------------------------------------------------

void inlet_notify(t_inlet *x, t_outlet *outlet, t_dll *record)
{
    // A non-null record adds a back-record for the outlet; a null one removes the first
    // back-record for it.
    if (!inlet_isinlet(x))
        return;
    if (record) {
        if (!outlet_isoutlet(outlet)) {
            error("inlet: can only be connected to outlets");
            return;
        }
        // A duplicate is only reported; a second back-record is still added.
        for (t_dll *r = x->i_connections; r; r = r->d_next) {
            if (r->d_fn == reinterpret_cast<method>(outlet)) {
                bug("inlet_notify: already in table");
                break;
            }
        }
        t_dll *r = dll_new(x->i_connections);
        if (!r)
            return;
        x->i_connections = r;
        r->d_target = record;
        r->d_fn = reinterpret_cast<method>(outlet);
        return;
    }
    for (t_dll *r = x->i_connections; r; r = r->d_next) {
        if (r->d_fn == reinterpret_cast<method>(outlet)) {
            unlink_free(&x->i_connections, r);
            return;
        }
    }
    bug("disconnect: not in inlet");
    inlet_print(x);
}

void inlet_print(t_inlet *x)
{
    if (!inlet_isinlet(x))
        return;
    post("inlet:");
    for (t_dll *r = x->i_connections; r; r = r->d_next) {
        t_outlet *src = reinterpret_cast<t_outlet *>(r->d_fn);
        poststring(" ");
        poststring(outlet_isoutlet(src) && src->o_owner ? classname_of(src->o_owner) : "(null)");
    }
}

// ---- monitors --------------------------------------------------------------------------------------

void *outlet_addmonitor(t_outlet *x, t_object *monitor, void *receiver, t_symbol *key, t_atom_long flags)
{
    // Returns null when the monitor was attached. It returns the monitor itself when the outlet is
    // dead or has no live connection to the receiver.
    if (!outlet_isoutlet(x))
        return monitor;
    t_dll *c = first_to(x, receiver);
    if (!c)
        return monitor;
    dll_addentry(c, flags, key, monitor);
    return nullptr;
}

void outlet_removemonitor(t_outlet *x, void *receiver, t_symbol *key, t_atom_long flags)
{
    if (!outlet_isoutlet(x))
        return;
    if (t_dll *c = first_to(x, receiver))
        dll_removeentry(c, flags, key);
}

// ---- reordering ------------------------------------------------------------------------------------

t_atom_long outlet_reorder(t_outlet *x, long count, void *const *receivers)
{
    dll_initclass();
    TimerLock lock(x);
    WiringGuard g(nox_outlet_internal::wiring_lock());
    if (!outlet_isoutlet(x))
        return -1;
    // The list is snapshotted under both locks, so no other writer changes it during the reorder.
    std::vector<t_dll *> records;
    for (t_dll *c = x->o_connections; c; c = c->d_next)
        records.push_back(c);
    if (records.size() < 2)
        return 0;
    // The new order: the given receivers first, in the order given, then the rest as they were.
    std::vector<t_dll *> order;
    order.reserve(records.size());
    std::vector<char> taken(records.size(), 0);
    // A receiver connected more than once names its records in list order, one per mention.
    std::unordered_map<void *, std::vector<size_t>> where;
    where.reserve(records.size());
    // Indices are pushed in reverse, so back() gives the earliest record. Example: records [B0, C,
    // B1] give where[B] = {2, 0}; receivers {B, B} take index 0, then index 2.
    for (size_t i = records.size(); i-- > 0;)
        where[records[i]->d_target].push_back(i); // the first record last, taken first
    for (long k = 0; receivers && k < count; k++) {
        auto it = where.find(receivers[k]);
        // Unknown receivers and receivers named more often than they are connected are skipped.
        if (it == where.end() || it->second.empty())
            continue;
        size_t i = it->second.back();
        it->second.pop_back();
        taken[i] = 1;
        order.push_back(records[i]);
    }
    for (size_t i = 0; i < records.size(); i++)
        if (!taken[i])
            order.push_back(records[i]);
    // Links are written from the tail toward the head: every link written points into the final
    // tail, and the links not yet written are old ones among the records not yet placed, so a
    // delivery walking meanwhile never meets a cycle. The head is published last.
    const size_t n = order.size();
    // Each d_next is written with release order before the next record toward the head is touched.
    for (size_t i = n; i-- > 0;) {
        t_dll *c = order[i];
        c->d_prev = i > 0 ? order[i - 1] : nullptr;
        __atomic_store_n(&c->d_next, i + 1 < n ? order[i + 1] : nullptr, __ATOMIC_RELEASE);
    }
    // The head is published last, so a walk that starts before this point still sees the old head.
    nox_outlet_internal::publish_head(x, order[0]);
    x->o_reserved[0] = x->o_reserved[1] = 0;
    return 0;
}
