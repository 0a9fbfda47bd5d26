// The name-space registry and notification.
//
// Tables:
//   registry       name space -> name table (name -> reg_object); "box", "nobox" and "quiver"
//                  have 1999 slots, other name spaces the default.
//   pointer map    object pointer -> reg_object_pmap {object, name, name space} (3499 slots).
//   subscriptions  name space -> (name -> reg_object_subscription_entry).
// The object side lives in the object's obex record: registered / has-clients / self-notify
// flags, its name space and name, the cached notify method and its list of servers; after the
// record, in the same block, its registration (registry_internal.h).
//
// A notification finds the sender's registration through that pointer and, while the
// registration has few clients, reads them from a copy kept beside it (RegEntry) in the order
// the client table lists them, instead of walking the table's slots. The copy is written by one
// thread at a time (inside the global critical region, after each change of the client table)
// and read without a lock: a sequence count tells a reader that met a write to read again.
//
// Locks: table changes of registration, unregistration, attaching, detaching and subscribing run
// inside the global critical region (a recursive mutex, so notifications and nested calls made
// while it is held may enter it again). Lookups take no lock.
//
// Life of the records lookups read without a lock (registrations with their client tables,
// pointer-map records, name tables): a change takes such a record out of its table (and clears
// the object's pointer to its registration) inside the critical region, then hands it to
// outlet_free_when_unreachable, which frees it once every thread that was inside a delivery or a
// hold at that moment has left it. A reader outside the critical region (a notification, a
// look-up) opens a hold (HeldRecords) before it finds a record and reads it only inside, so a
// record it found stays readable however another thread unregisters meanwhile. Attaching and
// detaching find the registration inside the critical region instead, so they never change one
// that has left its table. A subscription finds the server, reads it and notifies the new client
// inside the region too: every free of a registered object unregisters it first, in the region,
// so a server found there cannot be freed before the region is left.
//
// A registration that leaves its table (an unregistration, the removal of its name space) also
// leaves its clients' lists of servers, so that no client keeps listing an object that is no
// longer registered.
//
// The pool of released unique names has its own mutex. Lock order: the global critical region,
// then the pool's mutex (unregistration pools a name while inside the region); the pool's mutex is
// never held while entering the region.

#include "core/kernel/registry.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <optional>
#include <vector>

#include "core/kernel/class.h"
#include "core/kernel/critical.h"
#include "core/kernel/delivery_free.h"
#include "core/kernel/hashtab.h"
#include "core/kernel/kernel_internal.h"
#include "core/kernel/linklist.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/registry_internal.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmath.h"
#include "core/kernel/sysmem.h"
#include "core/kernel/sysstring.h"
#include "core/shell/post.h"

namespace {

using nox_kernel_internal::as_method;
using nox_kernel_internal::is_live;
using nox_kernel_internal::symname;
using nox_registry_internal::obex_name, nox_registry_internal::obex_name_space, nox_registry_internal::obex_set_names;

constexpr long kBigNameTableSlots = 1999;
constexpr long kPointerMapSlots = 3499;
constexpr long kClientSlots = 13;
constexpr long kUniquePoolLimit = 10000;
constexpr int kBoxNotifyDepth = 64;
constexpr long kFewClients = 6;
constexpr long kStackKeys = 64;

// A registration as the registry allocates it: the public record, then the copy of its clients.
struct RegEntry {
    t_reg_object reg;
    bool gone;                                // out of its table, waiting to be freed
    std::atomic<unsigned long> seq;           // odd while the copy is written
    std::atomic<long> count;                  // clients in `few`; -1: too many, walk the table
    std::atomic<t_symbol *> few[kFewClients]; // in the client table's order
};
static_assert(offsetof(RegEntry, reg) == 0, "a registration starts with its public record");

inline RegEntry *entry_of(t_reg_object *r)
{
    return reinterpret_cast<RegEntry *>(r);
}

// The client table of a registration: made by the first attach (inside the critical region) while
// notifications read the pointer without a lock; the table is complete before it is published.
inline t_hashtab *clients_of(t_reg_object *r)
{
    return std::atomic_ref<t_hashtab *>(r->clients).load(std::memory_order_acquire);
}

inline void set_clients(t_reg_object *r, t_hashtab *t)
{
    std::atomic_ref<t_hashtab *>(r->clients).store(t, std::memory_order_release);
}

// The copy of the clients with `added` put where the client table's walk puts a key just stored:
// after every key of its slot or an earlier one (a key's slot is the key modulo the slot count,
// and a slot keeps its keys in the order they were stored). False when the copy did not hold the
// table's other keys.
bool copy_with_added(RegEntry *e, const t_hashtab *clients, t_atom_long n, t_symbol *added, t_symbol **keys)
{
    long before = e->count.load(std::memory_order_relaxed);
    if (before < 0 || before + 1 != n || clients->slotcount <= 0)
        return false;
    auto slot = [clients](t_symbol *k) {
        return static_cast<t_atom_ulong>(reinterpret_cast<t_ptr_uint>(k)) % static_cast<t_atom_ulong>(clients->slotcount);
    };
    const t_atom_ulong mine = slot(added);
    long out = 0;
    bool placed = false;
    for (long i = 0; i < before; i++) {
        t_symbol *k = e->few[i].load(std::memory_order_relaxed);
        if (!placed && slot(k) > mine) {
            keys[out++] = added;
            placed = true;
        }
        keys[out++] = k;
    }
    if (!placed)
        keys[out++] = added;
    return true;
}

// Copies the registration's clients after a change of its client table (inside the global
// critical region, so there is one writer). `added`, when given, is the key just stored into a
// table the copy held: the copy takes it without a walk of the table.
void publish_clients(t_reg_object *r, t_symbol *added = nullptr)
{
    RegEntry *e = entry_of(r);
    t_symbol *keys[kFewClients];
    long count = 0;
    if (t_hashtab *clients = clients_of(r)) {
        t_atom_long n = hashtab_getsize(clients);
        if (n > kFewClients) {
            count = -1;
        } else if (added && copy_with_added(e, clients, n, added, keys)) {
            count = static_cast<long>(n);
        } else if (n > 0) {
            t_symbol **kv = keys;
            hashtab_getkeys(clients, &n, &kv);
            count = static_cast<long>(n);
        }
    }
    // The copy's stores are releases: a reader that sees one of them sees the odd count before it.
    unsigned long s = e->seq.load(std::memory_order_relaxed);
    e->seq.store(s + 1, std::memory_order_relaxed);
    e->count.store(count, std::memory_order_release);
    for (long i = 0; i < count; i++)
        e->few[i].store(keys[i], std::memory_order_release);
    e->seq.store(s + 2, std::memory_order_release);
}

// The registration's clients into `out` (room for kFewClients); -1 when there are too many to be
// copied and the caller must read the client table.
long read_clients(t_reg_object *r, t_symbol **out)
{
    RegEntry *e = entry_of(r);
    for (;;) {
        unsigned long s1 = e->seq.load(std::memory_order_acquire);
        if (s1 & 1) {
            nox_kernel_internal::cpu_relax();
            continue;
        }
        // Acquire loads: the second read of the count cannot come before them.
        long n = e->count.load(std::memory_order_acquire);
        if (n < 0 || n > kFewClients)
            return -1;
        for (long i = 0; i < n; i++)
            out[i] = e->few[i].load(std::memory_order_acquire);
        if (e->seq.load(std::memory_order_relaxed) == s1)
            return n;
    }
}

// A section in which the records found without a lock stay readable (see the top of the file).
struct HeldRecords {
    HeldRecords() { outlet_hold_begin(); }
    ~HeldRecords() { outlet_hold_end(); }
    HeldRecords(const HeldRecords &) = delete;
    HeldRecords &operator=(const HeldRecords &) = delete;
};

// The registration an obex record points at (null when the object is not registered).
inline t_reg_object *cached_registration(t_obex_record *rec)
{
    return static_cast<t_reg_object *>(nox_registry_internal::obex_registration(rec).load(std::memory_order_acquire));
}

inline void set_cached_registration(t_obex_record *rec, t_reg_object *r)
{
    nox_registry_internal::obex_registration(rec).store(r, std::memory_order_release);
}

struct RegSyms {
    t_symbol *nobox, *box, *quiver, *free_, *notify, *subscribe_attach;
};

const RegSyms &syms()
{
    static const RegSyms s = {gensym("nobox"),  gensym("box"),    gensym("quiver"),
                              gensym("free"),   gensym("notify"), gensym("subscribe_attach")};
    return s;
}

std::atomic<t_hashtab *> g_registry{nullptr};
std::atomic<t_hashtab *> g_pmap{nullptr};
std::atomic<t_hashtab *> g_subscriptions{nullptr};

t_noxclass *g_reg_object_class = nullptr;
t_noxclass *g_pmap_class = nullptr;
t_noxclass *g_subentry_class = nullptr;
t_noxclass *g_subscriber_class = nullptr;

std::mutex g_unique_mutex;          // guards g_unique_pool
t_linklist *g_unique_pool = nullptr; // released unique names, oldest first
std::atomic<long> g_unique_counter{0};
// Grows with every change of any client table or registration, so that a notification in
// progress knows when it must check that a client is still attached.
std::atomic<unsigned long> g_generation{0};

inline void changed()
{
    g_generation.fetch_add(1, std::memory_order_acq_rel);
}

struct Critical {
    Critical() { critical_enter(nullptr); }
    ~Critical() { critical_exit(nullptr); }
    Critical(const Critical &) = delete;
    Critical &operator=(const Critical &) = delete;
};

inline t_symbol *key_of(const void *p)
{
    return reinterpret_cast<t_symbol *>(const_cast<void *>(p));
}

inline t_symbol *default_ns(t_symbol *ns)
{
    return ns ? ns : syms().nobox;
}

inline t_obex_record *record_of(void *x)
{
    return is_live(x) ? object_obex_record(static_cast<t_object *>(x)) : nullptr;
}

// The obex record's flags are read by notifications on any thread while attaching and detaching
// change them: both go through atomic operations (as the object store's own accesses do).
inline t_atom_long flags_of(t_obex_record *rec)
{
    return std::atomic_ref<t_atom_long>(rec->flags).load(std::memory_order_acquire);
}

inline bool has_flag(t_obex_record *rec, t_atom_long bit)
{
    return (flags_of(rec) & bit) != 0;
}

inline void set_flags(t_obex_record *rec, t_atom_long bits, bool on)
{
    std::atomic_ref<t_atom_long> f(rec->flags);
    if (on)
        f.fetch_or(bits, std::memory_order_acq_rel);
    else
        f.fetch_and(~bits, std::memory_order_acq_rel);
}

// ---- classes ------------------------------------------------------------------------------------

void reg_object_free(t_reg_object *x)
{
    // A registration the registry took out of its table stopped being its object's then (and the
    // object may be gone by now); nothing reaches it any more, so it is freed without the lock:
    // it may be freed at the end of any delivery, whatever locks that thread holds. One freed any
    // other way: its object stops pointing at it.
    std::optional<Critical> cr;
    if (!entry_of(x)->gone) {
        cr.emplace();
        if (t_obex_record *rec = record_of(x->object))
            if (cached_registration(rec) == x)
                set_cached_registration(rec, nullptr);
    }
    if (t_hashtab *t = clients_of(x)) {
        set_clients(x, nullptr);
        object_free(t); // flags keep the clients themselves
    }
}

// Takes a registration out of its name table and frees it once no reader can hold it (inside the
// critical region).
void retire_registration(t_hashtab *nt, t_symbol *name, t_reg_object *r)
{
    hashtab_chuckkey(nt, name);
    entry_of(r)->gone = true;
    outlet_free_when_unreachable(r);
}

// Takes the object's record out of the pointer map and frees it once no reader can hold it
// (inside the critical region).
void retire_pointer_record(t_hashtab *p, void *x)
{
    t_object *pm = nullptr;
    if (!p || hashtab_lookup(p, key_of(x), &pm) != 0)
        return;
    hashtab_chuckkey(p, key_of(x));
    outlet_free_when_unreachable(pm);
}

void subentry_free(t_reg_object_subscription_entry *x)
{
    if (x->subscribers) {
        t_hashtab *t = x->subscribers;
        x->subscribers = nullptr;
        object_free(t); // frees the subscriber records with it
    }
}

t_noxclass *make_class(const char *name, method freefn, long size)
{
    t_noxclass *c = class_new(name, nullptr, freefn, size, nullptr, 0);
    if (c)
        class_register(syms().nobox, c);
    return c;
}

void ensure_classes()
{
    static std::once_flag once;
    std::call_once(once, [] {
        g_reg_object_class = make_class("reg_object", as_method(reg_object_free), sizeof(RegEntry));
        g_pmap_class = make_class("reg_object_pmap", nullptr, sizeof(t_reg_object_pmap));
        g_subentry_class = make_class("reg_object_subscription_entry",
                                      as_method(subentry_free),
                                      sizeof(t_reg_object_subscription_entry));
        g_subscriber_class =
            make_class("reg_object_subscriber", nullptr, sizeof(t_reg_object_subscriber));
    });
}

t_hashtab *registry()
{
    t_hashtab *r = g_registry.load(std::memory_order_acquire);
    if (!r) {
        reg_object_namespace_init();
        r = g_registry.load(std::memory_order_acquire);
    }
    return r;
}

t_hashtab *pmap()
{
    t_hashtab *p = g_pmap.load(std::memory_order_acquire);
    if (!p) {
        reg_object_namespace_init();
        p = g_pmap.load(std::memory_order_acquire);
    }
    return p;
}

// The name table of a name space; made on first use when `make` is set. The empty symbol names
// no name space.
t_hashtab *name_table(t_symbol *ns, bool make)
{
    if (!ns || ns == ps_)
        return nullptr;
    t_hashtab *r = registry();
    if (!r)
        return nullptr;
    t_object *t = nullptr;
    if (hashtab_lookup(r, ns, &t) == 0 && t)
        return reinterpret_cast<t_hashtab *>(t);
    if (!make)
        return nullptr;
    Critical cr;
    if (hashtab_lookup(r, ns, &t) == 0 && t) // made by another thread meanwhile
        return reinterpret_cast<t_hashtab *>(t);
    const RegSyms &ps = syms();
    long slots = (ns == ps.box || ns == ps.nobox || ns == ps.quiver) ? kBigNameTableSlots : 0;
    t_hashtab *nt = hashtab_new(slots);
    if (!nt)
        return nullptr;
    hashtab_store(r, ns, reinterpret_cast<t_object *>(nt));
    return nt;
}

t_reg_object *find_reg(t_symbol *ns, t_symbol *name)
{
    if (!name || name == ps_)
        return nullptr;
    t_hashtab *nt = name_table(default_ns(ns), false);
    if (!nt)
        return nullptr;
    t_object *r = nullptr;
    if (hashtab_lookup(nt, name, &r) != 0)
        return nullptr;
    return reinterpret_cast<t_reg_object *>(r);
}

// ---- the client's list of servers ----------------------------------------------------------------

void client_add_server(void *client, void *server)
{
    if (!is_live(client))
        return;
    if (!object_obex_enforce(static_cast<t_object *>(client)))
        return;
    t_obex_record *rec = object_obex_record(static_cast<t_object *>(client));
    if (!rec)
        return;
    if (rec->servercount <= 0) {
        rec->servers = server;
        rec->servercount = 1;
    } else if (rec->servercount == 1) {
        t_linklist *l = linklist_new();
        if (!l)
            return;
        linklist_flags(l, LINKLIST_FLAG_KEEP);
        linklist_append(l, rec->servers);
        linklist_append(l, server);
        rec->servers = l;
        rec->servercount = 2;
    } else {
        linklist_append(static_cast<t_linklist *>(rec->servers), server);
        rec->servercount++;
    }
}

void client_remove_server(void *client, void *server)
{
    t_obex_record *rec = record_of(client);
    if (!rec || rec->servercount <= 0)
        return;
    if (rec->servercount == 1) {
        if (rec->servers == server) {
            rec->servers = nullptr;
            rec->servercount = 0;
        }
        return;
    }
    t_linklist *l = static_cast<t_linklist *>(rec->servers);
    if (linklist_chuckobject(l, server) != 0)
        return;
    rec->servercount--;
    if (rec->servercount == 1) {
        void *last = linklist_getindex(l, 0);
        linklist_chuck(l);
        rec->servers = last;
    }
}

// ---- delivery -----------------------------------------------------------------------------------

void deliver(void *client, t_symbol *sendername, t_symbol *msg, void *sender, void *data)
{
    if (!is_live(client))
        return;
    t_object *c = static_cast<t_object *>(client);
    t_obex_record *rec = object_obex_record(c);
    method fn;
    if (rec) {
        t_atom_long cached = std::atomic_ref<t_atom_long>(rec->notifymethod).load(std::memory_order_relaxed);
        if (cached == OBEX_NOTIFYMETHOD_UNKNOWN) {
            method m = object_getmethod(c, syms().notify);
            cached = (m == reinterpret_cast<method>(method_false)) ? 0
                                                                   : reinterpret_cast<t_atom_long>(m);
            std::atomic_ref<t_atom_long>(rec->notifymethod).store(cached, std::memory_order_relaxed);
        }
        if (!cached)
            return;
        fn = reinterpret_cast<method>(cached);
    } else {
        fn = object_getmethod(c, syms().notify);
        if (fn == reinterpret_cast<method>(method_false))
            return;
    }
    fn(c, sendername, msg, sender, data);
}

// Clients of a registration, taken before delivery so that clients may detach (or attach others)
// from inside their notify method.
void snapshot_clients(t_hashtab *clients, std::vector<t_symbol *> &out)
{
    t_atom_long n = hashtab_getsize(clients);
    if (n <= 0)
        return;
    out.resize(static_cast<size_t>(n));
    t_symbol **keys = out.data();
    t_atom_long count = n;
    hashtab_getkeys(clients, &count, &keys);
    out.resize(static_cast<size_t>(count < 0 ? 0 : count));
}

// A registration leaving its table (inside the critical region): its clients stop listing its
// object among their servers, so that no client keeps (and later detaches from) a server that is
// no longer registered and may be freed.
void forget_clients(t_reg_object *r, void *server)
{
    t_hashtab *clients = clients_of(r);
    if (!clients)
        return;
    std::vector<t_symbol *> keys;
    snapshot_clients(clients, keys);
    for (t_symbol *k : keys)
        client_remove_server(k, server);
}

bool is_unique_shaped(const t_symbol *s)
{
    if (!s || !s->name)
        return false;
    const char *t = s->name;
    if (t[0] != 'u')
        return false;
    for (int i = 1; i <= 9; i++) {
        if (t[i] < '0' || t[i] > '9')
            return false;
    }
    return t[10] == 0;
}

void pool_release(t_symbol *name)
{
    std::lock_guard<std::mutex> lock(g_unique_mutex);
    if (!g_unique_pool) {
        g_unique_pool = linklist_new();
        if (!g_unique_pool)
            return;
        linklist_flags(g_unique_pool, LINKLIST_FLAG_KEEP);
    }
    linklist_append(g_unique_pool, name);
    if (g_nox_debug)
        post("object_unregister: slating unique sym %s for reuse", symname(name));
}

// Before a name table goes away: its objects stop counting as registered and leave the pointer
// map and their clients' lists of servers, as an unregistration takes them out, so that a later
// unregistration, pointer lookup or client's free finds nothing stale. Its registrations leave it
// and are freed once no reader can hold them; the table is left empty.
void forget_registrations(t_hashtab *nt)
{
    t_atom_long n = 0;
    t_symbol **names = nullptr;
    if (hashtab_getkeys(nt, &n, &names) != 0 || !names)
        return;
    t_hashtab *p = g_pmap.load(std::memory_order_acquire);
    for (t_atom_long i = 0; i < n; i++) {
        t_object *found = nullptr;
        if (hashtab_lookup(nt, names[i], &found) != 0 || !found)
            continue;
        auto *r = reinterpret_cast<t_reg_object *>(found);
        void *x = r->object;
        forget_clients(r, x);
        if (t_obex_record *rec = record_of(x)) {
            set_flags(rec, OBEX_FLAG_REGISTERED | OBEX_FLAG_HAS_CLIENTS, false);
            obex_set_names(rec, nullptr, nullptr);
            set_cached_registration(rec, nullptr);
        }
        retire_pointer_record(p, x);
        retire_registration(nt, names[i], r);
    }
    sysmem_freeptr(names);
}

// Takes an emptied name table out of the registry and frees it once no reader can hold it
// (inside the critical region).
void retire_name_table(t_hashtab *registry_table, t_symbol *name_space, t_hashtab *nt)
{
    hashtab_chuckkey(registry_table, name_space);
    outlet_free_when_unreachable(nt);
}

} // namespace

namespace nox_registry_internal {

t_allocfn &reg_object_allocator()
{
    static t_allocfn fn = object_alloc;
    return fn;
}

int notify_lines(t_object *x, const void **out, int room)
{
    int n = 0;
    // Each address once per line of memory: the caller asks the processor for every one.
    auto put = [&](const void *p) {
        if (!p || n >= room)
            return;
        const t_ptr_uint line = reinterpret_cast<t_ptr_uint>(p) / 64;
        for (int i = 0; i < n; i++)
            if (reinterpret_cast<t_ptr_uint>(out[i]) / 64 == line)
                return;
        out[n++] = p;
    };
    if (!is_live(x))
        return 0;
    HeldRecords held;
    t_hashtab *obex = object_obex_get(x);
    t_obex_record *rec = obex ? static_cast<t_obex_record *>(obex->extension) : nullptr;
    if (!rec)
        return 0;
    put(&obex->extension);
    put(rec);
    t_reg_object *r = cached_registration(rec);
    if (!r)
        return n;
    put(&r->object);
    put(&r->clients);
    put(&entry_of(r)->seq);
    t_symbol *keys[kFewClients];
    long count = read_clients(r, keys);
    for (long i = 0; i < count; i++) {
        auto *client = reinterpret_cast<t_object *>(keys[i]);
        put(client);
        if (t_hashtab *o = is_live(client) ? object_obex_get(client) : nullptr) {
            put(&o->extension);
            put(o->extension);
        }
    }
    return n;
}

} // namespace nox_registry_internal

extern "C" {

// ---- start-up -------------------------------------------------------------------------------------

t_noxerr reg_object_namespace_init(void)
{
    static std::mutex m;
    std::lock_guard<std::mutex> lock(m);
    if (!g_registry.load(std::memory_order_acquire)) {
        t_hashtab *r = hashtab_new(0);
        if (!r)
            return NOX_ERR_GENERIC;
        g_registry.store(r, std::memory_order_release);
    }
    if (!g_pmap.load(std::memory_order_acquire)) {
        t_hashtab *p = hashtab_new(kPointerMapSlots);
        if (!p)
            return NOX_ERR_GENERIC;
        g_pmap.store(p, std::memory_order_release);
    }
    return NOX_ERR_NONE;
}

void reg_object_init(void)
{
    ensure_classes();
}

// ---- registration ---------------------------------------------------------------------------------

void *object_register(t_symbol *name_space, t_symbol *s, void *x)
{
    if (!x)
        return nullptr;
    if (!is_live(x)) {
        error("object_register: invalid object");
        return nullptr;
    }
    t_object *ob = static_cast<t_object *>(x);
    if (!object_obex_enforce(ob))
        cpost("trying to register object, but no obex pointer\n");
    if (s == ps_) {
        object_unregister(x);
        return x;
    }
    if (!s)
        s = symbol_unique();
    name_space = default_ns(name_space);
    if (g_nox_debug)
        post("registering: %s in %p", symname(s), static_cast<void *>(name_space));
    ensure_classes();

    t_hashtab *nt = name_table(name_space, true);
    if (!nt) {
        error("object_register: no name space %s", symname(name_space));
        return nullptr;
    }
    t_symbol *classname = object_classname(ob);
    void *answer = nullptr;
    bool refused = false;
    {
        Critical cr;
        t_obex_record *rec = object_obex_record(ob);
        if (rec && has_flag(rec, OBEX_FLAG_REGISTERED)) {
            if (obex_name_space(rec) != name_space) {
                error("object_register: object already registered in %s, cannot reregister in %s",
                      symname(name_space), symname(obex_name_space(rec)));
                return nullptr;
            }
            if (obex_name(rec) == s) {
                t_reg_object *r = find_reg(name_space, s);
                if (r && r->object == x) {
                    object_retain(ob);
                    r->refcount++;
                    return x;
                }
            }
            refused = object_unregister(x) != 0;
        }

        t_object *found = nullptr;
        if (hashtab_lookup(nt, s, &found) == 0 && found) {
            t_reg_object *r = reinterpret_cast<t_reg_object *>(found);
            if (object_classname(r->object) != classname) {
                freeobject(ob);
                return nullptr;
            }
            answer = r->object;
            if (r->object != x && !refused)
                freeobject(ob);
            object_retain(static_cast<t_object *>(answer));
            r->refcount++;
            return answer;
        }

        if (refused) {
            void *copy = object_method(ob, gensym("newcopy"));
            if (!copy || !is_live(copy))
                return nullptr;
            ob = static_cast<t_object *>(copy);
            x = copy;
            object_obex_enforce(ob);
        }

        t_reg_object *r = g_reg_object_class ? static_cast<t_reg_object *>(
                                                   nox_registry_internal::reg_object_allocator()(g_reg_object_class))
                                             : nullptr;
        if (!r) {
            // Reported as a failure: the object is not registered and stays the caller's.
            error("object_register: could not allocate registration for %s", symname(s));
            return nullptr;
        }
        r->name = s;
        r->object = x;
        r->refcount = 1;
        r->clients = nullptr;
        RegEntry *e = entry_of(r);
        e->gone = false;
        new (&e->seq) std::atomic<unsigned long>(0);
        new (&e->count) std::atomic<long>(0);
        for (auto &k : e->few)
            new (&k) std::atomic<t_symbol *>(nullptr);
        hashtab_store(nt, s, reinterpret_cast<t_object *>(r));
        if (t_obex_record *rec2 = object_obex_record(ob)) {
            set_flags(rec2, OBEX_FLAG_REGISTERED, true);
            obex_set_names(rec2, name_space, s);
            set_cached_registration(rec2, r);
        }
        t_reg_object_pmap *pm =
            g_pmap_class ? static_cast<t_reg_object_pmap *>(object_alloc(g_pmap_class)) : nullptr;
        t_hashtab *p = pmap();
        if (pm && p) {
            pm->object = x;
            pm->name = s;
            pm->name_space = name_space;
            hashtab_store(p, key_of(x), reinterpret_cast<t_object *>(pm));
        } else {
            if (pm)
                object_free(pm);
            error("object_register: could not create pointer map object for %s", symname(s));
        }
    }

    // Subscribers waiting for this name. Their entry is found and read inside the critical region,
    // where an unsubscription cannot free it meanwhile (attaching sends nothing).
    t_hashtab *subs = g_subscriptions.load(std::memory_order_acquire);
    t_object *nstab = nullptr;
    if (subs && hashtab_lookup(subs, name_space, &nstab) == 0 && nstab) {
        bool waiting = false;
        {
            Critical cr;
            t_object *entry = nullptr;
            if (hashtab_lookup(reinterpret_cast<t_hashtab *>(nstab), s, &entry) == 0 && entry) {
                waiting = true;
                auto *e = reinterpret_cast<t_reg_object_subscription_entry *>(entry);
                std::vector<t_symbol *> clients;
                if (e->subscribers)
                    snapshot_clients(e->subscribers, clients);
                t_symbol *cname = object_classname(ob);
                for (t_symbol *k : clients) {
                    t_object *sub = nullptr;
                    if (!e->subscribers || hashtab_lookup(e->subscribers, k, &sub) != 0 || !sub)
                        continue;
                    auto *sr = reinterpret_cast<t_reg_object_subscriber *>(sub);
                    if (!sr->classname || sr->classname == ps_ || sr->classname == cname)
                        object_attach(name_space, s, sr->client);
                }
            }
        }
        if (waiting)
            object_notify(x, syms().subscribe_attach, x);
    }
    return x;
}

t_symbol *object_register_unique(t_symbol *name_space, t_symbol *s, void *x)
{
    if (!name_space || !s || !x)
        return nullptr;
    t_symbol *use = s;
    if (object_findregistered(name_space, s)) {
        char base[256];
        const char *t = s->name ? s->name : "";
        const char *br = std::strchr(t, '[');
        size_t n = br ? static_cast<size_t>(br - t) : std::strlen(t);
        if (n > sizeof(base) - 1)
            n = sizeof(base) - 1;
        std::memcpy(base, t, n);
        base[n] = 0;
        char text[300];
        for (long i = 1;; i++) {
            snprintf_zero(text, sizeof(text), "%s[%ld]", base, i);
            use = gensym(text);
            if (!object_findregistered(name_space, use))
                break;
        }
    }
    object_register(name_space, use, x);
    return use;
}

t_noxerr object_unregister(void *x)
{
    if (!is_live(x))
        return NOX_ERR_NONE;
    t_object *ob = static_cast<t_object *>(x);
    bool canfree = object_canfree(ob) != 0;
    t_obex_record *rec = object_obex_record(ob);
    t_symbol *rns = rec ? obex_name_space(rec) : nullptr, *rname = rec ? obex_name(rec) : nullptr;
    if (rec && has_flag(rec, OBEX_FLAG_REGISTERED) && rns && rname) {
        t_hashtab *nt = name_table(rns, false);
        if (nt) {
            Critical cr;
            t_object *found = nullptr;
            t_reg_object *r = nullptr;
            if (hashtab_lookup(nt, rname, &found) == 0 && found)
                r = reinterpret_cast<t_reg_object *>(found);
            if (r && r->object == x) {
                bool refsgone = object_release_canfree(ob) != 0;
                r->refcount--;
                if (g_nox_debug)
                    post("unregistering: %s in %p. ref count now %d", symname(rname),
                         static_cast<void *>(rns), static_cast<int>(r->refcount));
                // Still held by someone: the registration stays. Once nobody holds the object,
                // the registration cannot keep it alive, whatever registrations remain counted.
                if (!refsgone)
                    return NOX_ERR_GENERIC;

                t_symbol *name = rname;
                object_notify(x, syms().free_, nullptr);
                changed();
                forget_clients(r, x);
                set_flags(rec, OBEX_FLAG_REGISTERED | OBEX_FLAG_HAS_CLIENTS, false);
                obex_set_names(rec, nullptr, nullptr);
                set_cached_registration(rec, nullptr);
                retire_pointer_record(pmap(), x);
                // Notifications on other threads may still read the registration and its
                // clients: it is freed once they have left.
                retire_registration(nt, name, r);
                if (is_unique_shaped(name))
                    pool_release(name);
                return NOX_ERR_NONE;
            }
        }
    }
    if (canfree && rec && has_flag(rec, OBEX_FLAG_AUTOSTIMULATE))
        object_notify(x, syms().free_, nullptr);
    return NOX_ERR_NONE;
}

// Opens no hold of its own (it would cost a look-up about a quarter of its time): inside a
// delivery the delivery holds the records; a caller outside every delivery that may race an
// unregistration of the same name on another thread opens a hold around the call
// (outlet_hold_begin / _end).
void *object_findregistered(t_symbol *name_space, t_symbol *s)
{
    t_reg_object *r = find_reg(name_space, s);
    return r ? r->object : nullptr;
}

t_noxerr object_findregisteredbyptr(t_symbol **name_space, t_symbol **s, void *x)
{
    HeldRecords held;
    t_hashtab *p = g_pmap.load(std::memory_order_acquire);
    t_object *found = nullptr;
    if (!x || !p || hashtab_lookup(p, key_of(x), &found) != 0 || !found)
        return NOX_ERR_GENERIC;
    auto *pm = reinterpret_cast<t_reg_object_pmap *>(found);
    if (name_space)
        *name_space = pm->name_space;
    if (s)
        *s = pm->name;
    return NOX_ERR_NONE;
}

t_noxerr object_register_getnames(t_symbol *name_space, long *namecount, t_symbol ***names)
{
    t_hashtab *nt = name_table(default_ns(name_space), false);
    if (!nt || !namecount || !names)
        return NOX_ERR_GENERIC;
    t_atom_long count = *namecount;
    t_noxerr err = hashtab_getkeys(nt, &count, names);
    *namecount = static_cast<long>(count);
    return err;
}

// ---- name tables --------------------------------------------------------------------------------

t_hashtab *reg_object_namespace_lookup(t_symbol *name_space)
{
    return name_table(name_space, false);
}

t_noxerr reg_object_namespace_delete(t_symbol *name_space)
{
    t_hashtab *r = g_registry.load(std::memory_order_acquire);
    if (!r || !name_table(name_space, false))
        return NOX_ERR_GENERIC;
    Critical cr;
    t_hashtab *nt = name_table(name_space, false);
    if (!nt)
        return NOX_ERR_GENERIC;
    forget_registrations(nt);
    changed();
    retire_name_table(r, name_space, nt);
    return NOX_ERR_NONE;
}

t_noxerr reg_object_namespace_chuck(t_symbol *name_space)
{
    t_hashtab *r = g_registry.load(std::memory_order_acquire);
    t_hashtab *nt = name_table(name_space, false);
    if (!r || !nt)
        return NOX_ERR_GENERIC;
    Critical cr;
    if (name_table(name_space, false) != nt) // removed meanwhile
        return NOX_ERR_GENERIC;
    if (g_nox_debug) {
        post("removing namespace %p", static_cast<void *>(nt));
        hashtab_print(nt);
    }
    forget_registrations(nt);
    changed();
    retire_name_table(r, name_space, nt);
    if (g_nox_debug) {
        post("---------------global namespace hashtab info-------------");
        hashtab_print(r);
    }
    return NOX_ERR_NONE;
}

// ---- attaching ----------------------------------------------------------------------------------
//
// Attaching and detaching find the registration inside the critical region: one found there is
// in its table until the region is left, so a client is never added to (or taken from) a
// registration that an unregistration on another thread has just removed.

namespace {

// Attaches x to the registration r (inside the critical region).
void *attach_to_registration(t_reg_object *r, void *x)
{
    void *server = r->object;
    if (x == server) {
        if (t_obex_record *rec = record_of(server))
            set_flags(rec, OBEX_FLAG_AUTOSTIMULATE, true);
        return server;
    }
    if (t_obex_record *rec = record_of(server))
        set_flags(rec, OBEX_FLAG_HAS_CLIENTS, true);
    t_hashtab *clients = clients_of(r);
    if (!clients) {
        clients = hashtab_new(kClientSlots);
        if (!clients)
            return nullptr;
        hashtab_flags(clients, HASHTAB_FLAG_NOMETHODS | HASHTAB_FLAG_SILENT);
        set_clients(r, clients);
    }
    t_object *already = nullptr;
    if (hashtab_lookup(clients, key_of(x), &already) == 0) {
        if (g_nox_debug)
            post("object_attach: object %p is already attached to object %p", x, server);
    } else {
        hashtab_store(clients, key_of(x), static_cast<t_object *>(x));
        publish_clients(r, key_of(x));
        client_add_server(x, server);
        changed();
    }
    return server;
}

// The registration of a registered object, found through its obex record (inside the critical
// region); null when it has none.
t_reg_object *registration_of(void *registeredobject)
{
    if (!is_live(registeredobject) || !object_obex_get(static_cast<t_object *>(registeredobject)))
        return nullptr;
    t_reg_object *r = cached_registration(object_obex_record(static_cast<t_object *>(registeredobject)));
    return r && r->object == registeredobject ? r : nullptr;
}

} // namespace

void *object_attach(t_symbol *name_space, t_symbol *s, void *x)
{
    if (!x)
        return nullptr;
    Critical cr;
    t_reg_object *r = find_reg(name_space, s);
    return r ? attach_to_registration(r, x) : nullptr;
}

t_noxerr object_detach(t_symbol *name_space, t_symbol *s, void *x)
{
    if (!x)
        return NOX_ERR_GENERIC;
    Critical cr;
    t_reg_object *r = find_reg(name_space, s);
    if (!r)
        return NOX_ERR_GENERIC;
    void *server = r->object;
    t_obex_record *srec = record_of(server);
    if (x == server) {
        if (srec)
            set_flags(srec, OBEX_FLAG_AUTOSTIMULATE, false);
        return NOX_ERR_NONE;
    }
    t_hashtab *clients = clients_of(r);
    if (!clients) {
        if (srec)
            set_flags(srec, OBEX_FLAG_HAS_CLIENTS, false);
        return NOX_ERR_GENERIC;
    }
    bool was = hashtab_chuckkey(clients, key_of(x)) == 0;
    publish_clients(r);
    changed();
    if (hashtab_getsize(clients) == 0 && srec)
        set_flags(srec, OBEX_FLAG_HAS_CLIENTS, false);
    if (was)
        client_remove_server(x, server);
    else if (g_nox_debug)
        post("object_detach: object %p wasn't attached to object %p", x, server);
    return NOX_ERR_NONE;
}

t_noxerr object_attach_byptr(void *x, void *registeredobject)
{
    // A registered object's record points at its registration (as notifications find it): no
    // pointer map or name table to search.
    {
        Critical cr;
        if (x)
            if (t_reg_object *r = registration_of(registeredobject))
                return attach_to_registration(r, x) ? NOX_ERR_NONE : NOX_ERR_GENERIC;
        t_symbol *ns = nullptr, *name = nullptr;
        if (object_findregisteredbyptr(&ns, &name, registeredobject) == 0)
            return object_attach(ns, name, x) ? NOX_ERR_NONE : NOX_ERR_GENERIC;
    }
    error("object_attach_byptr: %s is not registered. trying to attach %s",
          symname(is_live(registeredobject) ? object_classname(registeredobject) : nullptr),
          symname(is_live(x) ? object_classname(x) : nullptr));
    return NOX_ERR_GENERIC;
}

t_noxerr object_detach_byptr(void *x, void *registeredobject)
{
    Critical cr;
    t_symbol *ns = nullptr, *name = nullptr;
    if (object_findregisteredbyptr(&ns, &name, registeredobject) != 0)
        return NOX_ERR_GENERIC;
    return object_detach(ns, name, x);
}

t_noxerr object_attach_byptr_register(void *x, void *object_to_attach, t_symbol *reg_name_space)
{
    t_symbol *ns = nullptr, *name = nullptr;
    if (object_findregisteredbyptr(&ns, &name, object_to_attach) != 0)
        object_register(reg_name_space, symbol_unique(), object_to_attach);
    object_attach_byptr(x, object_to_attach);
    return NOX_ERR_NONE;
}

// ---- subscriptions --------------------------------------------------------------------------------

void *object_subscribe(t_symbol *name_space, t_symbol *s, t_symbol *classname, void *x)
{
    if (!s || s == ps_ || !x)
        return nullptr;
    name_space = default_ns(name_space);
    ensure_classes();
    {
        Critical cr;
        t_hashtab *subs = g_subscriptions.load(std::memory_order_acquire);
        if (!subs) {
            subs = hashtab_new(0);
            if (!subs)
                return nullptr;
            g_subscriptions.store(subs, std::memory_order_release);
        }
        t_object *nstab = nullptr;
        if (hashtab_lookup(subs, name_space, &nstab) != 0 || !nstab) {
            t_hashtab *t = hashtab_new(0);
            if (!t)
                return nullptr;
            hashtab_store(subs, name_space, reinterpret_cast<t_object *>(t));
            nstab = reinterpret_cast<t_object *>(t);
        }
        t_hashtab *names = reinterpret_cast<t_hashtab *>(nstab);
        t_object *found = nullptr;
        t_reg_object_subscription_entry *e = nullptr;
        if (hashtab_lookup(names, s, &found) == 0 && found) {
            e = reinterpret_cast<t_reg_object_subscription_entry *>(found);
        } else {
            if (!g_subentry_class)
                return nullptr;
            e = static_cast<t_reg_object_subscription_entry *>(object_alloc(g_subentry_class));
            if (!e)
                return nullptr;
            e->name_space = name_space;
            e->name = s;
            e->subscribers = hashtab_new(kClientSlots);
            if (!e->subscribers) {
                object_free(e);
                return nullptr;
            }
            hashtab_store(names, s, reinterpret_cast<t_object *>(e));
        }
        t_object *already = nullptr;
        if (hashtab_lookup(e->subscribers, key_of(x), &already) == 0)
            return nullptr;
        auto *sr = g_subscriber_class
                       ? static_cast<t_reg_object_subscriber *>(object_alloc(g_subscriber_class))
                       : nullptr;
        if (!sr)
            return nullptr;
        sr->name_space = name_space;
        sr->name = s;
        sr->classname = classname;
        sr->client = x;
        hashtab_store(e->subscribers, key_of(x), reinterpret_cast<t_object *>(sr));

        // A server registered now is found, read, attached to and heard from inside the region:
        // its unregistration (which every free of a registered object makes first) waits there,
        // so the server cannot be freed on another thread while it is read or names the sender.
        // The class filter holds for a server that is already registered as it does for one that
        // registers later.
        t_reg_object *r = find_reg(name_space, s);
        if (!r)
            return nullptr;
        void *server = r->object;
        if (classname && classname != ps_ && object_classname(server) != classname)
            return nullptr;
        server = object_attach(name_space, s, x);
        if (server)
            object_notify_specific(server, syms().subscribe_attach, server, x);
        return server;
    }
}

t_noxerr object_unsubscribe(t_symbol *name_space, t_symbol *s, t_symbol *classname, void *x)
{
    name_space = default_ns(name_space);
    t_hashtab *subs = g_subscriptions.load(std::memory_order_acquire);
    if (!subs || !s || !x)
        return NOX_ERR_GENERIC;
    Critical cr;
    t_object *nstab = nullptr, *found = nullptr;
    if (hashtab_lookup(subs, name_space, &nstab) != 0 || !nstab)
        return NOX_ERR_GENERIC;
    t_hashtab *names = reinterpret_cast<t_hashtab *>(nstab);
    if (hashtab_lookup(names, s, &found) != 0 || !found)
        return NOX_ERR_GENERIC;
    auto *e = reinterpret_cast<t_reg_object_subscription_entry *>(found);
    t_object *sub = nullptr;
    if (!e->subscribers || hashtab_lookup(e->subscribers, key_of(x), &sub) != 0)
        return NOX_ERR_GENERIC;
    hashtab_delete(e->subscribers, key_of(x));
    object_detach(name_space, s, x);
    if (hashtab_getsize(e->subscribers) == 0)
        hashtab_delete(names, s);
    return NOX_ERR_NONE;
}

// ---- notification -------------------------------------------------------------------------------

t_noxerr object_notify(void *x, t_symbol *s, void *data)
{
    if (!is_live(x))
        return NOX_ERR_GENERIC;
    for (int depth = 0; depth < kBoxNotifyDepth; depth++) {
        t_object *ob = static_cast<t_object *>(x);
        t_obex_record *rec = object_obex_record(ob);
        if (!rec)
            return NOX_ERR_NONE;
        if (has_flag(rec, OBEX_FLAG_AUTOSTIMULATE))
            deliver(ob, obex_name(rec), s, ob, data);
        constexpr t_atom_long kSpeaks = OBEX_FLAG_HAS_CLIENTS | OBEX_FLAG_REGISTERED;
        if ((flags_of(rec) & kSpeaks) == kSpeaks) {
            // The registration and its client table stay readable until the hold ends, however
            // another thread unregisters the sender meanwhile.
            HeldRecords held;
            t_symbol *ns = obex_name_space(rec), *name = obex_name(rec);
            t_reg_object *r = cached_registration(rec);
            if (!r)
                r = find_reg(ns, name);
            t_hashtab *clients = r && r->object == x ? clients_of(r) : nullptr;
            if (clients) {
                // Room on the stack for the walk of a table of a few dozen clients (the walk
                // asks for eight places more than the table's size), so that a notification to
                // them allocates nothing.
                t_symbol *stackkeys[kStackKeys];
                std::vector<t_symbol *> heapkeys;
                t_symbol **keys = stackkeys;
                unsigned long gen = g_generation.load(std::memory_order_acquire);
                t_atom_long count = read_clients(r, keys);
                if (count < 0) {
                    // Many clients: walk the client table. Clients attached on another thread
                    // meanwhile may outnumber the size read first, so a walk that fills the room
                    // is made again with more, rather than leaving out a client listed late.
                    t_atom_long room = hashtab_getsize(clients) + 8;
                    for (;;) {
                        if (room > kStackKeys) {
                            heapkeys.resize(static_cast<size_t>(room));
                            keys = heapkeys.data();
                        }
                        count = room;
                        hashtab_getkeys(clients, &count, &keys);
                        if (count < room)
                            break;
                        room *= 2;
                    }
                }
                t_symbol *sendername = r->name;
                for (t_atom_long i = 0; i < count; i++) {
                    // An earlier client's notify method may have detached a client or unregistered
                    // the sender: then check that this one is still attached.
                    if (g_generation.load(std::memory_order_acquire) != gen) {
                        t_reg_object *now = find_reg(ns, name);
                        t_hashtab *nowclients = now && now->object == x ? clients_of(now) : nullptr;
                        t_object *still = nullptr;
                        if (!nowclients || hashtab_lookup(nowclients, keys[i], &still) != 0)
                            continue;
                    }
                    deliver(keys[i], sendername, s, ob, data);
                }
            }
        }
        if (!is_live(x))
            return NOX_ERR_NONE;
        // Only an object in a box passes the notification on to its box: the class tells first,
        // the obex record (read again: a client may have changed it) only for those.
        t_noxclass *c = object_class(ob);
        if (!c || !(c->flags & CLASS_FLAG_BOX) || (c->flags & CLASS_FLAG_UIOBJECT))
            return NOX_ERR_NONE;
        rec = object_obex_record(ob);
        if (!rec)
            return NOX_ERR_NONE;
        void *box = rec->box;
        if (!box || box == x || !is_live(box))
            return NOX_ERR_NONE;
        x = box;
    }
    return NOX_ERR_NONE;
}

t_noxerr object_notify_specific(void *x, t_symbol *s, void *data, void *client)
{
    if (!is_live(x))
        return NOX_ERR_GENERIC;
    t_object *ob = static_cast<t_object *>(x);
    t_obex_record *rec = object_obex_get(ob) ? object_obex_record(ob) : nullptr;
    if (!rec)
        return NOX_ERR_NONE;
    if (!is_live(client))
        return NOX_ERR_GENERIC;
    deliver(client, obex_name(rec), s, ob, data);
    return NOX_ERR_NONE;
}

// ---- unique names --------------------------------------------------------------------------------

t_symbol *symbol_unique(void)
{
    {
        std::lock_guard<std::mutex> lock(g_unique_mutex);
        if (g_unique_pool && linklist_getsize(g_unique_pool) > kUniquePoolLimit) {
            t_symbol *s = static_cast<t_symbol *>(linklist_getindex(g_unique_pool, 0));
            linklist_chuckindex(g_unique_pool, 0);
            if (g_nox_debug)
                post("symbol_unique: reusing %s", symname(s));
            if (s)
                return s;
        }
    }
    long n = g_unique_counter.fetch_add(1, std::memory_order_relaxed) + 1;
    char text[64];
    snprintf_zero(text, sizeof(text), "u%03d%06ld", static_cast<int>(rerand() % 1000), n);
    return gensym(text);
}

long symbol_is_unique(t_symbol *s)
{
    return is_unique_shaped(s) ? 1 : 0;
}

} // extern "C"
