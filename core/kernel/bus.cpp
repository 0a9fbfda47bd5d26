// Named message buses (class "through").
//
// Lock order: a scheduler's timer lock (held by the receiving scheduler while its clock runs, and
// by outlet_add/outlet_rm) before g_timer_critical. g_timer_critical only guards the pending lists
// and the peer bookkeeping below and is never held while a message is delivered or a clock is set.
#include "core/kernel/bus.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "core/kernel/atom.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/class.h"
#include "core/kernel/connection.h"
#include "core/kernel/critical.h"
#include "core/kernel/linklist.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/outlet.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/kernel/systhread.h"
#include "core/sched/clock.h"
#include "core/sched/defer.h"
#include "core/sched/scheduler.h"
#include "core/shell/console.h"
#include "core/shell/post.h"

namespace {

// Implements named message buses: through_new finds or creates the bus bound to a symbol's thing
// and counts its users, and receivers attach either to the bus's own outlet or, per scheduler, to
// a peer bus that has its own clock on that scheduler. A send is delivered at once to the bus and
// to each peer whose scheduler is the sender's, or where both are chained to the global scheduler.
// Otherwise the message is copied into one reference-counted data object, queued on each such
// peer's pending list, and sent later by that peer's clock through through_sendpending. The copy's
// completion runs when its last reference is released, or at once when no copy was made. Each bus
// also stores a value under a hashed mutex, and a double-click lists the bus's users through hooks
// installed by other layers.
template <typename To, typename From> To fn_cast(From f)
{
    // Goes through the generic function pointer type so any function can be stored in a method or
    // clock slot; the receiving side must call it with the function's real signature.
    return reinterpret_cast<To>(reinterpret_cast<void (*)(void)>(f));
}

// A queued copy of one message, shared by reference among the pending lists that hold it.
struct t_through_data {
    // Kept first so the record can be used as a t_object; releasing its last reference runs
    // data_free.
    t_object d_ob;
    t_symbol *d_sel;
    long d_argc;
    t_atom *d_argv;
    // Called once, from data_free, so the sender learns when every queue that held the copy is
    // done with it.
    t_through_completion d_done;
    void *d_arg;
};

// One send, on the stack of the sending call.
struct t_sendrequest {
    // Null when the send comes from the main thread, which makes handover deliver directly.
    t_scheduler *r_sched;
    t_atom_long r_flags;
    t_symbol *r_sel;
    long r_argc;
    t_atom *r_argv;
    t_through_completion r_done;
    void *r_arg;
    // Made by the first handover that has to queue; later handovers reuse it and add one retain
    // each.
    t_through_data *r_copy;
};

t_noxclass *s_through_class = nullptr;
t_noxclass *s_data_class = nullptr;
std::once_flag s_init_once;
std::once_flag s_data_once;
t_symbol *s_sym_handlesend = nullptr;
// Key under which a peer stores its scheduler in its obex.
t_symbol *s_sym_S = nullptr;

// Free method of the data class, run when the last reference goes; releases the atom copy, then
// runs the completion.
void data_free(t_through_data *d)
{
    if (d->d_argv)
        sysmem_freeptr(d->d_argv);
    d->d_argv = nullptr;
    if (d->d_done)
        d->d_done(d->d_arg);
}

t_noxclass *data_class()
{
    std::call_once(s_data_once, [] {
        t_noxclass *c = class_new("through_sendit_data", nullptr, fn_cast<method>(data_free),
                                  sizeof(t_through_data), nullptr, 0);
        class_register(gensym("nobox"), c);
        s_data_class = c;
    });
    return s_data_class;
}

t_through_data *data_new(const t_sendrequest &r)
{
    auto *d = static_cast<t_through_data *>(object_alloc(data_class()));
    if (!d)
        return nullptr;
    d->d_sel = r.r_sel;
    d->d_argc = 0;
    d->d_argv = nullptr;
    d->d_done = nullptr;
    d->d_arg = nullptr;
    // A positive count with a null argv yields a copy with no atoms.
    if (r.r_argc > 0 && r.r_argv) {
        d->d_argv = static_cast<t_atom *>(sysmem_newptr(static_cast<t_ptr_size>(sizeof(t_atom) * r.r_argc)));
        if (!d->d_argv) {
            freeobject(&d->d_ob);
            return nullptr;
        }
        std::memcpy(d->d_argv, r.r_argv, sizeof(t_atom) * r.r_argc);
        d->d_argc = r.r_argc;
    }
    d->d_done = r.r_done;
    d->d_arg = r.r_arg;
    return d;
}

int32_t ref_add(t_through *x, int32_t n)
{
    // Returns the new count: a count of 1 with n = -1 returns 0.
    return std::atomic_ref<int32_t>(x->t_refcount).fetch_add(n, std::memory_order_acq_rel) + n;
}

// The global scheduler counts as chained to itself.
bool is_chained(t_scheduler *s)
{
    return s == scheduler_getglobal(0) || scheduler_getchaintoglobal(s) != 0;
}

// Only the main bus (no scheduler) clears the name's thing; peers share the name symbol with their
// parent and must leave it alone. The lists are detached under the lock and freed after it is
// released.
void through_free(t_through *x)
{
    if (!x->t_sched && x->t_name && x->t_name->thing == &x->t_ob)
        x->t_name->thing = nullptr;
    if (x->t_clock) {
        clock_free(x->t_clock);
        x->t_clock = nullptr;
    }
    if (x->t_values)
        sysmem_freeptr(x->t_values);
    x->t_values = nullptr;
    x->t_valuecount = 0;
    t_linklist *peers = nullptr;
    t_linklist *pending = nullptr;
    critical_enter(g_timer_critical);
    peers = x->t_peers;
    pending = x->t_pending;
    x->t_peers = nullptr;
    x->t_pending = nullptr;
    critical_exit(g_timer_critical);
    if (peers)
        object_free(peers);
    if (pending)
        object_free(pending);
}

// A non-null scheduler makes a peer: it stores that scheduler under #S and gets a clock on it that
// drains the pending list through through_sendpending.
t_through *through_alloc(t_symbol *name, t_scheduler *sched)
{
    auto *x = static_cast<t_through *>(object_alloc(s_through_class));
    if (!x)
        return nullptr;
    x->t_name = name;
    x->t_refcount = 0;
    x->t_values = nullptr;
    x->t_valuecount = 0;
    x->t_sched = sched;
    x->t_peers = nullptr;
    x->t_pending = nullptr;
    x->t_clock = nullptr;
    x->t_outlet = outlet_new(x, nullptr);
    if (sched) {
        object_obex_store(&x->t_ob, s_sym_S, reinterpret_cast<t_object *>(sched));
        x->t_clock = clock_new_withscheduler(x, fn_cast<t_clockfn>(through_sendpending), sched);
    }
    return x;
}

// Hands one send request to bus or peer b.
void handover(t_through *b, t_sendrequest &r)
{
    t_scheduler *src = r.r_sched;
    t_scheduler *dst = b->t_sched;
    // Queue only when both schedulers are known and differ and at least one is not chained to the
    // global one. A main-thread send (src null), a same-scheduler send, or two chained schedulers
    // all fall through to direct delivery.
    if (src && dst && src != dst && (!is_chained(src) || !is_chained(dst))) {
        // With this flag, a message that would have to be queued is dropped instead.
        if (r.r_flags & THROUGH_FLAG_NOQUEUE)
            return;
        if (!r.r_copy) {
            r.r_copy = data_new(r);
            if (!r.r_copy) {
                error("through: out of memory queueing \"%s\"", r.r_sel ? r.r_sel->name : "");
                return;
            }
        }
        object_retain(&r.r_copy->d_ob);
        critical_enter(g_timer_critical);
        if (!b->t_pending)
            b->t_pending = linklist_new();
        bool ok = b->t_pending && linklist_append(b->t_pending, r.r_copy) >= 0;
        critical_exit(g_timer_critical);
        if (!ok) {
            freeobject(&r.r_copy->d_ob);
            return;
        }
        // Keep an earlier wake-up when one is already set: the pending list is sent whole, and
        // moving the clock later for each new message would hold back the ones already queued.
        if (b->t_clock && !clock_isset(b->t_clock)) {
            double ts = 0, td = 0;
            scheduler_gettime(src, &ts);
            scheduler_gettime(dst, &td);
            // Delays by the gap between the two clocks: a source at 1500 and a destination at 1490
            // give a delay of 10.
            clock_fdelay(b->t_clock, ts - td);
        }
        return;
    }
    // Direct delivery, on the caller's thread.
    through_sendit(b, r.r_sel, r.r_argc, r.r_argv);
}

// The peers of one send. Buses rarely have more than a few peers (one per scheduler with
// receivers), so the first ones are kept in place and a send allocates nothing.
struct PeerSnapshot {
    // Holds the first eight peers inline; any beyond that go to more.
    t_through *first[8];
    size_t count = 0;
    std::vector<t_through *> more;

    void push(t_through *p)
    {
        if (count < 8)
            first[count++] = p;
        else
            more.push_back(p);
    }
    template <class F> void each(F &&f)
    {
        for (size_t i = 0; i < count; ++i)
            f(first[i]);
        for (t_through *p : more)
            f(p);
    }
};

// linklist_funall callback that adds each peer to the snapshot passed as arg.
void collect_peer(void *item, void *arg)
{
    static_cast<PeerSnapshot *>(arg)->push(static_cast<t_through *>(item));
}

// Signature of a deferred method; frees the drained pending list later through defer instead of
// inside the clock callback.
void free_list_deferred(t_object *list, t_symbol *, short, t_atom *)
{
    object_free(list);
}

} // namespace

namespace {

// The users of one bus found in the open patchers (at most 256), each once.
struct BusUsers {
    t_through *bus;
    std::vector<t_object *> objects;
    // Parallel to objects: texts[i] is the menu line for objects[i].
    std::vector<std::string> texts;
};

constexpr size_t kMaxBusUsers = 256;

// A box's object counts when it is a send, receive or value of this bus in a box with a patcher.
long bus_user_visit(void *data, t_object *o)
{
    auto *u = static_cast<BusUsers *>(data);
    if (u->objects.size() >= kMaxBusUsers)
        return 1;
    t_object *box = nullptr;
    // Only objects that have a box (#B) other than themselves are considered.
    if (!o || object_obex_lookup(o, gensym("#B"), &box) != NOX_ERR_NONE || !box || box == o)
        return 0;
    t_symbol *cls = object_classname(o);
    if (cls != gensym("send") && cls != gensym("receive") && cls != gensym("value"))
        return 0;
    // Each of these classes keeps its bus as its first field.
    if (*reinterpret_cast<t_through **>(reinterpret_cast<char *>(o) + sizeof(t_object)) != u->bus)
        return 0;
    auto *patcher = static_cast<t_object *>(object_attr_getobj(box, gensym("patcher")));
    // Linear duplicate check, bounded by the cap of 256.
    if (!patcher || std::find(u->objects.begin(), u->objects.end(), o) != u->objects.end())
        return 0;
    t_symbol *title = object_attr_getsym(patcher, gensym("fulltitle"));
    char text[1024];
    // Builds a line such as "send name (title)", truncated to fit 1023 characters.
    std::snprintf(text, sizeof text, "%s %s (%s)", cls->name, u->bus->t_name ? u->bus->t_name->name : "",
                  title ? title->name : "");
    u->objects.push_back(o);
    u->texts.emplace_back(text);
    return 0;
}

// Walks one patcher with bus_user_visit, and does nothing once the cap is reached.
void bus_user_patcher(t_object *patcher, BusUsers *u)
{
    t_object *found = nullptr;
    if (u->objects.size() < kMaxBusUsers)
        object_method(patcher, gensym("iterate"), reinterpret_cast<void *>(bus_user_visit), u,
                      reinterpret_cast<void *>(static_cast<t_ptr_int>(1)), &found);
}

} // namespace

extern "C" {

void through_initclass(void)
{
    // Creates both classes once; later calls return at once.
    std::call_once(s_init_once, [] {
        s_sym_handlesend = gensym("handlesend");
        s_sym_S = gensym("#S");
        t_noxclass *c = class_new("through", nullptr, fn_cast<method>(through_free), sizeof(t_through), nullptr, 0);
        class_addmethod(c, fn_cast<method>(through_bang), "bang", 0);
        class_addmethod(c, fn_cast<method>(through_int), "int", atomtype_long, 0);
        class_addmethod(c, fn_cast<method>(through_float), "float", atomtype_float, 0);
        class_addmethod(c, fn_cast<method>(through_list), "list", atomtype_gimme, 0);
        class_addmethod(c, fn_cast<method>(through_anything), "anything", atomtype_gimme, 0);
        class_addmethod(c, fn_cast<method>(through_dblclick), "dblclick", atomtype_private, 0);
        class_register(gensym("nobox"), c);
        s_through_class = c;
        data_class();
    });
}

// Each successful call adds one reference, to be paired with through_detach. A name whose thing is
// some other kind of object yields null, and the error is posted only after the lock is released.
t_through *through_new(t_symbol *name)
{
    through_initclass();
    if (!name) {
        error("through_new: no name");
        return nullptr;
    }
    critical_enter(g_timer_critical);
    t_object *thing = name->thing;
    t_through *x = nullptr;
    if (thing) {
        // The magic check comes before object_class so an unrelated thing is not treated as an
        // object.
        if (thing->o_magic == OB_MAGIC && object_class(thing) == s_through_class)
            x = reinterpret_cast<t_through *>(thing);
    } else {
        x = through_alloc(name, nullptr);
        if (x)
            name->thing = &x->t_ob;
    }
    if (x)
        ref_add(x, 1);
    critical_exit(g_timer_critical);
    if (thing && !x)
        error("%s: already exists", name->name);
    return x;
}

// Dropping the last reference clears the name under the same lock that through_new holds, so a
// later through_new makes a fresh bus instead of finding this one.
void through_detach(t_through *x)
{
    if (!x)
        return;
    critical_enter(g_timer_critical);
    bool last = ref_add(x, -1) <= 0;
    if (last && x->t_name && x->t_name->thing == &x->t_ob)
        x->t_name->thing = nullptr; // the name is free again before the bus goes
    critical_exit(g_timer_critical);
    if (last)
        freeobject(&x->t_ob);
}

// Returns the peer for scheduler s without adding a reference; null when there is none.
t_through *through_findpeer(t_through *x, t_scheduler *s)
{
    if (!x || !s)
        return nullptr;
    critical_enter(g_timer_critical);
    t_through *found = nullptr;
    if (x->t_peers) {
        t_atom_long n = linklist_getsize(x->t_peers);
        for (t_atom_long i = 0; i < n; i++) {
            auto *p = static_cast<t_through *>(linklist_getindex(x->t_peers, i));
            if (p && p->t_sched == s) {
                found = p;
                break;
            }
        }
    }
    critical_exit(g_timer_critical);
    return found;
}

// A null scheduler attaches the receiver to the bus's own outlet. Otherwise the peer for s is
// found or created, and it gains one reference per receiver, which through_rm with the same
// scheduler gives back.
void through_add(t_through *x, t_scheduler *s, void *receiver)
{
    if (!x)
        return;
    if (!s) {
        outlet_add(static_cast<t_outlet *>(x->t_outlet), receiver);
        return;
    }
    critical_enter(g_timer_critical);
    t_through *peer = nullptr;
    if (x->t_peers) {
        t_atom_long n = linklist_getsize(x->t_peers);
        for (t_atom_long i = 0; i < n && !peer; i++) {
            auto *p = static_cast<t_through *>(linklist_getindex(x->t_peers, i));
            if (p && p->t_sched == s)
                peer = p;
        }
    }
    if (!peer) {
        if (!x->t_peers) {
            x->t_peers = linklist_new();
            if (x->t_peers)
                linklist_flags(x->t_peers, LINKLIST_FLAG_KEEP);
        }
        if (x->t_peers) {
            peer = through_alloc(x->t_name, s);
            if (peer && linklist_append(x->t_peers, peer) < 0) {
                freeobject(&peer->t_ob);
                peer = nullptr;
            }
        }
    }
    if (peer)
        ref_add(peer, 1);
    critical_exit(g_timer_critical);
    if (!peer) {
        bug("through_add: peer is NULL!");
        return;
    }
    // Done after g_timer_critical is released, since outlet_add takes the timer lock, which must
    // come first in the lock order.
    outlet_add(static_cast<t_outlet *>(peer->t_outlet), receiver);
}

// Removes the receiver, then drops its reference on the peer; the last reference takes the peer
// off the list under the lock and frees it afterwards.
void through_rm(t_through *x, t_scheduler *s, void *receiver)
{
    if (!x)
        return;
    if (!s) {
        outlet_rm(static_cast<t_outlet *>(x->t_outlet), receiver);
        return;
    }
    t_through *peer = through_findpeer(x, s);
    if (!peer)
        return;
    outlet_rm(static_cast<t_outlet *>(peer->t_outlet), receiver);
    critical_enter(g_timer_critical);
    bool last = ref_add(peer, -1) <= 0;
    if (last && x->t_peers)
        linklist_chuckobject(x->t_peers, peer);
    critical_exit(g_timer_critical);
    if (last)
        freeobject(&peer->t_ob);
}

// On every path the completion runs: at once for a null bus or selector, at once when nothing was
// queued, or when the last holder of the shared copy releases it.
void through_scheduler_sendit_extended(t_through *x, t_scheduler *s, t_object *handler, t_atom_long flags,
                                       t_symbol *sel, long argc, t_atom *argv, t_through_completion done,
                                       void *arg)
{
    if (!x || !sel) {
        if (done)
            done(arg);
        return;
    }
    if (argc < 0 || !argv)
        argc = 0;
    // A main-thread send carries no scheduler, so handover delivers everywhere directly.
    t_sendrequest r{systhread_ismainthread() ? nullptr : s, flags, sel, argc, argv, done, arg, nullptr};
    handover(x, r);

    // Hand over to the peers. A snapshot (with a reference held on each peer) lets receivers add or
    // remove peers during delivery; a send to up to 8 peers allocates nothing.
    if (x->t_peers && linklist_getsize(x->t_peers) > 0) {
        PeerSnapshot peers;
        critical_enter(g_timer_critical);
        if (x->t_peers)
            linklist_funall(x->t_peers, fn_cast<method>(collect_peer), &peers);
        // Retained under the lock so a peer removed concurrently by through_rm stays alive until
        // its handover returns.
        peers.each([](t_through *p) { object_retain(&p->t_ob); });
        critical_exit(g_timer_critical);
        peers.each([&r](t_through *p) { handover(p, r); });
        peers.each([](t_through *p) { freeobject(&p->t_ob); });
    }
    // The handler receives the bus name, the selector, argc passed as a pointer-sized integer, and
    // argv.
    if (handler)
        object_method(handler, s_sym_handlesend, x->t_name, sel, reinterpret_cast<void *>(static_cast<t_ptr_int>(argc)),
                      argv);
    if (r.r_copy)
        freeobject(&r.r_copy->d_ob); // the completion runs when the last queue lets go of it
    else if (done)
        done(arg);
}

void through_scheduler_sendit(t_through *x, t_scheduler *s, t_object *handler, t_atom_long flags, t_symbol *sel,
                              long argc, t_atom *argv)
{
    through_scheduler_sendit_extended(x, s, handler, flags, sel, argc, argv, nullptr, nullptr);
}

void through_scheduler_bang(t_through *x, t_scheduler *s, t_object *handler, t_atom_long flags)
{
    through_scheduler_sendit(x, s, handler, flags, gensym("bang"), 0, nullptr);
}

void through_scheduler_int(t_through *x, t_scheduler *s, t_object *handler, t_atom_long flags, t_atom_long n)
{
    t_atom a;
    atom_setlong(&a, n);
    through_scheduler_sendit(x, s, handler, flags, gensym("int"), 1, &a);
}

void through_scheduler_float(t_through *x, t_scheduler *s, t_object *handler, t_atom_long flags, double f)
{
    t_atom a;
    atom_setfloat(&a, f);
    through_scheduler_sendit(x, s, handler, flags, gensym("float"), 1, &a);
}

void through_scheduler_list(t_through *x, t_scheduler *s, t_object *handler, t_atom_long flags, t_symbol *sel,
                            long argc, t_atom *argv)
{
    // A null selector is sent as list.
    through_scheduler_sendit(x, s, handler, flags, sel ? sel : gensym("list"), argc, argv);
}

void through_scheduler_anything(t_through *x, t_scheduler *s, t_object *handler, t_atom_long flags, t_symbol *sel,
                                long argc, t_atom *argv)
{
    through_scheduler_sendit(x, s, handler, flags, sel, argc, argv);
}

// These class methods send from the current scheduler with no handler and no flags.
void through_bang(t_through *x) { through_scheduler_bang(x, scheduler_get(), nullptr, 0); }
void through_int(t_through *x, t_atom_long n) { through_scheduler_int(x, scheduler_get(), nullptr, 0, n); }
void through_float(t_through *x, double f) { through_scheduler_float(x, scheduler_get(), nullptr, 0, f); }
void through_list(t_through *x, t_symbol *s, long argc, t_atom *argv)
{
    through_scheduler_list(x, scheduler_get(), nullptr, 0, s, argc, argv);
}
void through_anything(t_through *x, t_symbol *s, long argc, t_atom *argv)
{
    through_scheduler_anything(x, scheduler_get(), nullptr, 0, s, argc, argv);
}

// Delivers to this bus's receivers now, on the calling thread; a bus with no connections does
// nothing.
void through_sendit(t_through *x, t_symbol *sel, long argc, t_atom *argv)
{
    if (!x || !sel || !x->t_outlet)
        return;
    auto *o = static_cast<t_outlet *>(x->t_outlet);
    if (!o->o_connections)
        return;
    if (argc < 0 || !argv)
        argc = 0;
    // Outlets take a short count, so 40000 atoms are sent as 32767.
    short n = static_cast<short>(argc > 32767 ? 32767 : argc);
    static t_symbol *s_bang = gensym("bang");
    static t_symbol *s_int = gensym("int");
    static t_symbol *s_float = gensym("float");
    static t_symbol *s_list = gensym("list");
    if (sel == s_bang)
        outlet_bang(o);
    else if (sel == s_int)
        outlet_int(o, n ? atom_getlong(argv) : 0);
    else if (sel == s_float)
        outlet_float(o, n ? atom_getfloat(argv) : 0.0);
    else if (sel == s_list)
        outlet_list(o, sel, n, argv);
    else
        outlet_anything(o, sel, n, argv);
}

// Clock callback of a peer. The whole pending list is taken under the lock, so sends arriving
// during delivery start a new list and a new wake-up.
void through_sendpending(t_through *x)
{
    if (!x)
        return;
    critical_enter(g_timer_critical);
    t_linklist *list = x->t_pending;
    x->t_pending = nullptr;
    critical_exit(g_timer_critical);
    if (!list)
        return;
    linklist_readonly(list, 1);
    t_atom_long n = linklist_getsize(list);
    for (t_atom_long i = 0; i < n; i++) {
        auto *d = static_cast<t_through_data *>(linklist_getindex(list, i));
        if (d)
            through_sendit(x, d->d_sel, d->d_argc, d->d_argv);
    }
    defer(list, fn_cast<method>(free_list_deferred), nullptr, 0, nullptr);
}

} // extern "C"

namespace {
// The lock of a bus's stored message: the value objects of one name may store and send it from
// any scheduler's thread. A small table of locks, chosen by the bus's address, so the bus record
// keeps its layout; a lock is held only while atoms are copied.
std::mutex s_value_locks[32];

std::mutex &value_lock(const t_through *x)
{
    // Drops the low six address bits before choosing one of 32 locks: address 0x1040 gives 0x41 =
    // 65, and 65 % 32 = 1. Buses that land in the same slot share a lock.
    return s_value_locks[(reinterpret_cast<uintptr_t>(x) >> 6) % 32];
}

// The caller holds the value lock. Old storage is always released first, so a count of zero, a
// count above 32767, or a failed allocation leaves the bus with no value.
t_noxerr newdata_locked(t_through *x, t_atom_long count)
{
    if (x->t_values)
        sysmem_freeptr(x->t_values);
    x->t_values = nullptr;
    x->t_valuecount = 0;
    if (count <= 0)
        return NOX_ERR_NONE;
    if (count > 32767) {
        error("through_newdata: %lld atoms is too many", static_cast<long long>(count));
        return NOX_ERR_GENERIC;
    }
    x->t_values = static_cast<t_atom *>(sysmem_newptr(static_cast<t_ptr_size>(sizeof(t_atom) * count)));
    if (!x->t_values)
        return NOX_ERR_OUT_OF_MEM;
    x->t_valuecount = count;
    return NOX_ERR_NONE;
}
} // namespace

extern "C" {

// The new atoms are left uninitialised; through_setvalue is the call that fills them.
t_noxerr through_newdata(t_through *x, t_atom_long count)
{
    if (!x)
        return NOX_ERR_INVALID_PTR;
    std::lock_guard<std::mutex> g(value_lock(x));
    return newdata_locked(x, count);
}

t_noxerr through_setvalue(t_through *x, const t_atom *head, long argc, const t_atom *argv)
{
    if (!x)
        return NOX_ERR_INVALID_PTR;
    if (argc < 0 || !argv)
        argc = 0;
    // The optional head is stored in front: a head with two arguments gives a count of 3.
    const t_atom_long count = argc + (head ? 1 : 0);
    std::lock_guard<std::mutex> g(value_lock(x));
    // Storage is reallocated only when the count changes.
    if (count != x->t_valuecount || !x->t_values) {
        t_noxerr err = newdata_locked(x, count);
        if (err != NOX_ERR_NONE)
            return err;
    }
    t_atom *to = x->t_values;
    // A count of zero leaves no storage, which counts as success.
    if (!to)
        return NOX_ERR_NONE;
    if (head)
        *to++ = *head;
    if (argc)
        std::memcpy(to, argv, static_cast<size_t>(argc) * sizeof(t_atom));
    x->t_valuecount = count;
    return NOX_ERR_NONE;
}

// Returns the number of atoms copied. They go into buf when they fit; otherwise into a new block
// returned in *heap, which the caller then owns. With 3 values, a bufsize of 2 and a null heap,
// nothing is copied and 0 is returned.
long through_getvalue(t_through *x, t_atom *buf, long bufsize, t_atom **heap)
{
    if (heap)
        *heap = nullptr;
    if (!x)
        return 0;
    std::lock_guard<std::mutex> g(value_lock(x));
    const long n = x->t_values ? static_cast<long>(x->t_valuecount) : 0;
    if (n <= 0)
        return 0;
    t_atom *to = buf;
    if (n > bufsize || !buf) {
        if (!heap)
            return 0;
        to = *heap = static_cast<t_atom *>(sysmem_newptr(static_cast<t_ptr_size>(sizeof(t_atom) * n)));
        if (!to)
            return 0;
    }
    std::memcpy(to, x->t_values, static_cast<size_t>(n) * sizeof(t_atom));
    return n;
}

namespace {
// Installed by other layers and read atomically, since any thread may double-click or install a
// hook.
std::atomic<t_through_menuhook> s_through_menuhook{nullptr};
std::atomic<t_through_eachdohook> s_through_eachdohook{nullptr};
}

void through_seteachdohook(t_through_eachdohook fn) { s_through_eachdohook.store(fn); }

void through_setmenuhook(t_through_menuhook fn) { s_through_menuhook.store(fn); }

t_through_menuhook through_getmenuhook(void) { return s_through_menuhook.load(); }

void through_dblclick(t_through *x)
{
    // The menu of users needs the patcher walk and the menu of the interface layer; without them
    // there is nothing to show.
    t_through_eachdohook eachdo = s_through_eachdohook.load();
    t_through_menuhook menu = s_through_menuhook.load();
    if (!x || !eachdo || !menu)
        return;
    // Every open patcher and the patchers inside it; a user met twice is listed once.
    BusUsers users{x, {}, {}};
    // The eachdo hook calls bus_user_patcher with the users record for each patcher it walks.
    eachdo(fn_cast<method>(bus_user_patcher), &users);
    if (users.objects.empty())
        return;
    std::vector<const char *> texts;
    for (const std::string &t : users.texts)
        texts.push_back(t.c_str());
    // The menu returns a 1-based choice: 2 shows objects[1], and 0 or any out-of-range value shows
    // nothing.
    const long chosen = menu(static_cast<long>(texts.size()), texts.data());
    if (chosen >= 1 && chosen <= static_cast<long>(users.objects.size()))
        object_show(1, &users.objects[static_cast<size_t>(chosen - 1)], nullptr);
}

} // extern "C"
