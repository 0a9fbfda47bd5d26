// Inlet records, the placeholder's hand-over of the obex, and proxies.
#include "core/kernel/inlet.h"

#include <algorithm>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include "core/kernel/atom_internal.h"
#include "core/kernel/class.h"
#include "core/kernel/class_internal.h"
#include "core/kernel/connection.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/outlet.h"
#include "core/kernel/shims.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysstring.h"
#include "core/kernel/typedmess.h"
#include "core/kernel/kernel_internal.h"
#include "core/shell/post.h"

namespace {

using nox_class_internal::as_method;

// Stays null until define_inlet_class has built the class, and stays null if class_new fails;
// inlet_isinlet then answers false for every pointer.
t_noxclass *s_inlet_class = nullptr;
t_noxclass *s_proxy_class = nullptr;
std::once_flag s_inlet_once;
std::once_flag s_proxy_once;

// Filled in once by define_inlet_class. Any function that compares against these must run after
// it, which is why intin and floatin call define_inlet_class before they read s_int or s_float.
t_symbol *s_bang, *s_int, *s_float, *s_list, *s_fixfix, *s_freelines, *s_pP, *s_pB, *s_placeholder;

// Set while a record is being deleted so that its free method does not report it missing.
constexpr char kInletUnlinked = (char)0x80;

using nox_kernel_internal::is_live;

// A placeholder is recognised only by its class name. When one heads a chain, the owner counts as
// having no inlet records: inlet_count gives 0, and inlet_nth and proxy_getinlet find nothing.
bool is_placeholder(const void *x)
{
    if (!is_live(x))
        return false;
    t_noxclass *c = object_class(const_cast<void *>(x));
    return c && c->name == s_placeholder;
}

// The chain lives in the owner's o_inlet field. Classes with a short header have no such chain.
// This includes the inlet class itself, so records never carry chains of their own.
t_inlet *chain_head(t_object *owner)
{
    if (!is_live(owner))
        return nullptr;
    t_noxclass *c = object_class(owner);
    if (!c || c->shortheader)
        return nullptr;
    return reinterpret_cast<t_inlet *>(owner->o_inlet);
}

// Taking the field's address lets the walks below unlink the head and inner records with the same
// `*link = next` step. It does no checks, so callers test owner_has_chain first.
t_inlet **chain_link(t_object *owner)
{
    return reinterpret_cast<t_inlet **>(&owner->o_inlet);
}

bool owner_has_chain(t_object *owner)
{
    if (!is_live(owner))
        return false;
    t_noxclass *c = object_class(owner);
    return c && !c->shortheader;
}

void define_inlet_class();

// Builds a record that is not yet linked into any chain. When mapped is given, i_fn is the
// receiver's method of that name; otherwise, or when the lookup fails, it is nullfn, so dispatch
// through i_fn always has something to call. Example: intin(o, 3) gives accepted int, mapped
// "in3", and i_fn is o's in3 method.
t_inlet *make_record(void *receiver, t_symbol *accepted, t_symbol *mapped)
{
    define_inlet_class();
    if (!s_inlet_class)
        return nullptr;
    t_inlet *x = static_cast<t_inlet *>(object_alloc(s_inlet_class));
    if (!x)
        return nullptr;
    x->i_receiver = static_cast<t_object *>(receiver);
    x->i_accepted = accepted;
    x->i_fn = (mapped && receiver) ? getfn(static_cast<t_object *>(receiver), mapped) : (method)nullfn;
    if (!x->i_fn)
        x->i_fn = (method)nullfn;
    return x;
}

void report_wrong(t_inlet *x, const char *what)
{
    object_error(x->i_owner, "inlet: %s: wrong message or type %s", what,
                 x->i_accepted ? x->i_accepted->name : "");
}

void forget_locations_in(t_object *owner);

// Hook installed into the object system: freeing a record during the owner's destruction.
void inlet_free_hook(void *r)
{
    // Location words inside the owner are dropped before the record goes. A proxy pass still under
    // way then restores nothing into an owner that is being destroyed.
    if (inlet_isinlet(r))
        forget_locations_in(static_cast<t_inlet *>(r)->i_owner);
    object_free(r);
}

void outlet_free_hook_trampoline(void *o);

// Installed from inside the call_once, so it happens exactly once, and only if the inlet class was
// created.
void install_hooks()
{
    g_nox_objecthooks.inlet_free = inlet_free_hook;
    g_nox_objecthooks.outlet_free = outlet_free_hook_trampoline;
}

void define_inlet_class()
{
    // call_once makes concurrent first callers wait for one setup. If class_new fails, the flag is
    // still spent, so the class is not tried again and the hooks stay uninstalled.
    std::call_once(s_inlet_once, [] {
        s_bang = gensym("bang");
        s_int = gensym("int");
        s_float = gensym("float");
        s_list = gensym("list");
        s_fixfix = gensym("fixfix");
        s_freelines = gensym("freelinesconnectedto");
        s_pP = gensym("#P");
        s_pB = gensym("#B");
        s_placeholder = gensym("obex_container");
        t_noxclass *c = class_new("inlet", nullptr, as_method(inlet_free), sizeof(t_inlet), nullptr, 0);
        if (!c)
            return;
        // Inlet records have no inlet chain of their own (see chain_head).
        c->shortheader = 1;
        class_addmethod(c, as_method(inlet_bang), "bang", 0);
        class_addmethod(c, as_method(inlet_int), "int", atomtype_long, 0);
        class_addmethod(c, as_method(inlet_float), "float", atomtype_float, 0);
        class_addmethod(c, as_method(inlet_fixfix), "fixfix", atomtype_long, atomtype_long, 0);
        class_addmethod(c, as_method(inlet_list), "list", atomtype_gimme, 0);
        class_addmethod(c, as_method(inlet_anything), "anything", atomtype_gimme, 0);
        class_addmethod(c, as_method(inlet_checkin), "checkin", 0);
        s_inlet_class = c;
        install_hooks();
    });
}

// ---- proxies' location word ------------------------------------------------------------------
//
// The location word inside an owner is one word shared by every thread. Each thread that passes
// a message through a proxy with a location is recorded here with its number; the word shows the
// number of the most recent thread still inside, nested passes on one thread restore their outer
// number, and once the last thread leaves the word gets back the value it had before the first
// one entered. proxy_getinlet is exact per thread in every case.
struct LocationUse {
    // The word's value before the first thread entered. It is written back when the last one
    // leaves.
    long base = 0;
    // The passes inside, as (thread, number) pairs in entry order. The word always shows the last
    // pair's number.
    std::vector<std::pair<std::thread::id, t_atom_long>> active;
};
std::mutex s_location_lock;
// Keyed by the word's address. An entry exists only while at least one pass is inside that word.
std::unordered_map<long *, LocationUse> s_locations;

// Example: the word holds 5 and thread A enters with 2, so base becomes 5, active becomes [(A,2)]
// and the word becomes 2. Thread B then enters with 3, so active becomes [(A,2),(B,3)] and the
// word becomes 3.
void location_enter(long *loc, t_atom_long number)
{
    std::lock_guard<std::mutex> g(s_location_lock);
    LocationUse &u = s_locations[loc];
    if (u.active.empty())
        u.base = __atomic_load_n(loc, __ATOMIC_RELAXED);
    u.active.emplace_back(std::this_thread::get_id(), number);
    __atomic_store_n(loc, (long)number, __ATOMIC_RELAXED);
}

// Continuing the example: A leaves and its entry goes, leaving [(B,3)], so the word stays 3. B
// leaves, active is empty, the word gets 5 back and the entry is erased. The search runs from the
// back, so a nested pass removes the thread's innermost entry and the outer number shows again.
void location_leave(long *loc)
{
    std::lock_guard<std::mutex> g(s_location_lock);
    auto it = s_locations.find(loc);
    if (it == s_locations.end())
        return; // the owner was freed meanwhile: nothing is written into it
    auto &active = it->second.active;
    const auto me = std::this_thread::get_id();
    for (auto a = active.rbegin(); a != active.rend(); ++a) {
        if (a->first == me) {
            // `std::next(a).base()` is the forward iterator to the same element that the reverse
            // iterator `a` points at.
            active.erase(std::next(a).base());
            break;
        }
    }
    if (active.empty()) {
        __atomic_store_n(loc, it->second.base, __ATOMIC_RELAXED);
        s_locations.erase(it);
    } else {
        __atomic_store_n(loc, (long)active.back().second, __ATOMIC_RELAXED);
    }
}

// The owner is being freed (its inlet and outlet records go): location words inside it are
// dropped, so that passes still in progress write nothing into it when they leave.
void forget_locations_in(t_object *owner)
{
    // Drops every location word whose address falls in [owner, owner + class size). Without a
    // class, the size of a plain t_object is used. Example: with a 64-byte object, a word at
    // offset 40 is dropped and one at offset 64 is kept.
    if (!is_live(owner))
        return;
    std::lock_guard<std::mutex> g(s_location_lock);
    if (s_locations.empty())
        return;
    t_noxclass *c = object_class(owner);
    const char *begin = reinterpret_cast<const char *>(owner);
    const char *end = begin + (c ? c->size : (long)sizeof(t_object));
    for (auto it = s_locations.begin(); it != s_locations.end();) {
        const char *at = reinterpret_cast<const char *>(it->first);
        if (at >= begin && at < end)
            it = s_locations.erase(it);
        else
            ++it;
    }
}

// The calling thread's active proxy and number.
thread_local t_proxy *t_active_proxy = nullptr;
// Kept apart from the shared word so that proxy_getinlet answers from this thread's own pass,
// whatever other threads have written into the word.
thread_local t_atom_long t_active_number = 0;

// What the exit needs is copied on entry: the owner's method may delete the proxy or free the owner.
struct ProxyScope {
    // Copied from the proxy on entry. The destructor then never reads the proxy, which may already
    // be freed.
    long *location;
    t_proxy *saved_proxy;
    t_atom_long saved_number;
    // The outer pass's proxy and number are saved first. A nested pass through another proxy on
    // the same thread then hands them back on exit.
    explicit ProxyScope(t_proxy *p) : location(p->p_location), saved_proxy(t_active_proxy), saved_number(t_active_number)
    {
        if (location)
            location_enter(location, p->p_number);
        t_active_proxy = p;
        t_active_number = p->p_number;
    }
    // This runs even when the owner's method freed the proxy. If the owner was freed meanwhile,
    // location_leave finds no entry and writes nothing.
    ~ProxyScope()
    {
        t_active_proxy = saved_proxy;
        t_active_number = saved_number;
        if (location)
            location_leave(location);
    }
};

// Calls the owner's method fn with the arguments while the proxy is the active one; without a
// method, tells that the owner does not understand `sel`.
template <typename... A>
void proxy_forward(t_proxy *x, method fn, t_symbol *sel, A... args)
{
    // Read before the call, because the owner's method may free the proxy.
    t_object *owner = x->p_owner;
    ProxyScope scope(x);
    // fn is the method proxy_make looked up when the proxy was made, so a method the owner's class
    // gains later is not seen here.
    if (fn)
        reinterpret_cast<void (*)(t_object *, A...)>(reinterpret_cast<void (*)(void)>(fn))(owner, args...);
    else
        noentenderr(owner, sel);
}

void proxy_bang(t_proxy *x)
{
    proxy_forward(x, x->p_bang, s_bang);
}

void proxy_int(t_proxy *x, t_atom_long n)
{
    proxy_forward(x, x->p_int, s_int, n);
}

void proxy_float(t_proxy *x, double f)
{
    proxy_forward(x, x->p_float, s_float, f);
}

// Without a cached list method the list goes to the owner's typed dispatch under `s`, not to an
// error.
void proxy_list(t_proxy *x, t_symbol *s, short argc, t_atom *argv)
{
    t_object *owner = x->p_owner;
    method fn = x->p_list;
    ProxyScope scope(x);
    if (fn)
        reinterpret_cast<void (*)(t_object *, t_symbol *, short, t_atom *)>(reinterpret_cast<void (*)(void)>(fn))(owner, s, argc, argv);
    else
        typedmess(owner, s, argc, argv);
}

// With a map set by anythingmap, the owner's method of that name gets the selector, the count
// widened to a pointer-sized word, and the atoms. Otherwise the message goes through the owner's
// typed dispatch.
void proxy_anything(t_proxy *x, t_symbol *s, short argc, t_atom *argv)
{
    t_object *owner = x->p_owner;
    t_symbol *map = x->p_anythingmap;
    ProxyScope scope(x);
    if (map)
        object_method(owner, map, s, (void *)(t_ptr_int)argc, argv);
    else
        typedmess(owner, s, argc, argv);
}

void proxy_anythingmap(t_proxy *x, t_symbol *s)
{
    // Registered as a private-typed method, so the symbol arrives as is.
    x->p_anythingmap = s;
}

// Nothing to release here. proxy_delete takes the proxy's record out before freeing it.
void proxy_freemethod(t_proxy *) {}

// Returns null for an owner that is not live or when the proxy class could not be made. The
// owner's bang, int, float and list methods are looked up once here, and proxy_forward calls these
// cached ones.
t_proxy *proxy_make(void *owner, t_atom_long number, long *location)
{
    proxy_initclass();
    if (!s_proxy_class || !is_live(owner))
        return nullptr;
    t_proxy *x = static_cast<t_proxy *>(object_alloc(s_proxy_class));
    if (!x)
        return nullptr;
    t_object *o = static_cast<t_object *>(owner);
    x->p_owner = o;
    x->p_number = number;
    x->p_location = location;
    x->p_int = zgetfn(o, s_int);
    x->p_bang = zgetfn(o, s_bang);
    x->p_float = zgetfn(o, s_float);
    x->p_list = zgetfn(o, s_list);
    return x;
}

} // namespace

// ---- making records ----------------------------------------------------------------------------

t_inlet *c_inlet_new(void *owner, void *receiver, t_symbol *accepted, t_symbol *mapped)
{
    // The new record becomes the head. The obex always sits on the head, so it moves from the old
    // head to the new record. Against an owner without a chain the record is returned unlinked,
    // with no owner set.
    t_inlet *x = make_record(receiver, accepted, mapped);
    if (!x)
        return nullptr;
    t_object *o = static_cast<t_object *>(owner);
    if (!owner_has_chain(o))
        return x;
    x->i_owner = o;
    t_inlet *head = chain_head(o);
    if (head) {
        if (head->i_obex) {
            x->i_obex = head->i_obex;
            head->i_obex = nullptr;
        }
        // The obex was moved off first, so the placeholder's inlet_free, which frees i_obex, does
        // not take it along.
        if (is_placeholder(head))
            object_free(head); // its free method takes it out of the chain
    }
    // Read again: freeing the placeholder unlinked it and changed the head.
    x->i_next = chain_head(o);
    *chain_link(o) = x;
    return x;
}

// Puts the new record at the tail. A placeholder at the head gives up its obex to the new record
// and is freed, which unlinks it.
t_inlet *inlet_append(void *owner, void *receiver, t_symbol *accepted, t_symbol *mapped)
{
    t_inlet *x = make_record(receiver, accepted, mapped);
    if (!x)
        return nullptr;
    t_object *o = static_cast<t_object *>(owner);
    if (!owner_has_chain(o))
        return x;
    x->i_owner = o;
    t_inlet *head = chain_head(o);
    if (head && is_placeholder(head)) {
        x->i_obex = head->i_obex;
        head->i_obex = nullptr;
        if (head->i_next) {
            // The placeholder should stand alone. The records behind it stay in the chain (after
            // the new record's place) rather than being lost.
            object_error(o, "%s: inlet obex_container should be only inlet, but is not",
                         object_classname(o)->name);
        }
        // Its obex is already cleared, so only the placeholder itself goes.
        object_free(head);
    }
    // The walk ends at the null link past the last record, so an empty chain makes x the head.
    t_inlet **link = chain_link(o);
    while (*link)
        link = &(*link)->i_next;
    *link = x;
    // The obex always sits at the head of the chain.
    t_inlet *nh = chain_head(o);
    // Example: with the chain A followed by x, nh is A. If x carries the obex, it moves to A
    // unless A has one already. Either way x keeps none, so only the head holds it.
    if (nh != x && x->i_obex) {
        if (!nh->i_obex)
            nh->i_obex = x->i_obex;
        x->i_obex = nullptr;
    }
    return x;
}

void *inlet_new(void *owner, const char *name)
{
    // A null name gives a record that accepts anything and hands each message to the owner's own
    // dispatch.
    t_symbol *s = name ? gensym(name) : nullptr;
    return c_inlet_new(owner, owner, s, s);
}

t_inlet *inlet4(void *owner, void *receiver, const char *accepted, const char *mapped)
{
    return c_inlet_new(owner, receiver, accepted ? gensym(accepted) : nullptr, mapped ? gensym(mapped) : nullptr);
}

t_inlet *intin(void *owner, short n)
{
    // Only 1 to 9 are allowed; "in9" fits the 8-byte buffer.
    if (n < 1 || n > 9) {
        exterror("inlet %ld out of range", static_cast<long>(n));
        return nullptr;
    }
    char name[8];
    snprintf_zero(name, sizeof name, "in%d", (int)n);
    define_inlet_class();
    return c_inlet_new(owner, owner, s_int, gensym(name));
}

t_inlet *floatin(void *owner, short n)
{
    // As in intin; example: floatin(o, 2) maps floats to o's ft2 method.
    if (n < 1 || n > 9) {
        exterror("inlet %ld out of range", static_cast<long>(n));
        return nullptr;
    }
    char name[8];
    snprintf_zero(name, sizeof name, "ft%d", (int)n);
    define_inlet_class();
    return c_inlet_new(owner, owner, s_float, gensym(name));
}

// This is also the inlet class's free method, so it runs for every record freed, placeholders
// included.
void inlet_free(t_inlet *x)
{
    if (!is_live(x))
        return;
    if (x->i_obex) {
        object_free(x->i_obex);
        x->i_obex = nullptr;
    }
    // Connections that lead here would dangle once the record is gone: remove them.
    for (int guard = 0; x->i_connections && guard < 1000000; ++guard) {
        t_dll *r = x->i_connections;
        t_outlet *from = reinterpret_cast<t_outlet *>(r->d_fn);
        if (from && outlet_isoutlet(from))
            outlet_rm(from, x);
        // If the head is still r, outlet_rm did not remove it.
        if (x->i_connections == r) {
            // Not removed through the outlet (a relay record): drop it here.
            x->i_connections = r->d_next;
            if (r->d_next)
                r->d_next->d_prev = nullptr;
            r->d_next = nullptr;
            object_free(r);
        }
    }
    t_object *owner = x->i_owner;
    // A record that inlet_delete has already unlinked carries kInletUnlinked and is not searched
    // for.
    if (!owner || (x->i_flags & kInletUnlinked) || !owner_has_chain(owner))
        return;
    for (t_inlet **link = chain_link(owner); *link; link = &(*link)->i_next) {
        if (*link == x) {
            *link = x->i_next;
            return;
        }
    }
    // Reached only when the owner's chain does not hold the record.
    bug("inlet: %s: didn't find it", object_classname(owner)->name);
}

void inlet_delete(t_inlet *x)
{
    // Order matters here: the patcher's lines go first, then the obex is moved, and the record is
    // freed last.
    if (!is_live(x))
        return;
    t_object *owner = x->i_owner;
    if (owner && owner_has_chain(owner)) {
        t_object *patcher = nullptr, *box = nullptr;
        // The patcher and box are looked up in the owner's obex under "#P" and "#B". Only when
        // both are found is the patcher asked to remove the lines leading into this record.
        if (object_obex_lookup(owner, s_pP, &patcher) == NOX_ERR_NONE && patcher &&
            object_obex_lookup(owner, s_pB, &box) == NOX_ERR_NONE && box)
            object_method(patcher, s_freelines, box, (void *)0, x);
        if (x->i_obex) {
            // Reached only for the head, since only the head holds the obex. The next record
            // becomes head and takes the obex over.
            if (x->i_next) {
                x->i_next->i_obex = x->i_obex;
                x->i_obex = nullptr;
            } else {
                // The only record: a placeholder takes its place at the head and keeps the obex.
                struct _hashtab *obex = x->i_obex;
                x->i_obex = nullptr;
                for (t_inlet **link = chain_link(owner); *link; link = &(*link)->i_next) {
                    if (*link == x) {
                        *link = x->i_next;
                        break;
                    }
                }
                // Marks the record as unlinked, so inlet_free does not search for it or call bug.
                x->i_flags |= kInletUnlinked;
                // The chain is now empty, and the obex is handed back to the owner through
                // object_obex_set.
                object_obex_set(owner, obex);
            }
        }
    }
    object_free(x);
}

void inlet_to(t_inlet *x, void *receiver)
{
    if (is_live(x))
        x->i_receiver = static_cast<t_object *>(receiver);
}

// Sets the outlet's relay to this record. Connections into such a relay record are the ones
// inlet_free drops itself.
void inlet_chain(t_inlet *x)
{
    if (!is_live(x))
        return;
    if (!outlet_isoutlet(x->i_receiver)) {
        object_error(x->i_owner, "inlet_chain: the inlet's receiver is not an outlet");
        return;
    }
    reinterpret_cast<t_outlet *>(x->i_receiver)->o_relay = x;
}

void inlet_exclusive(t_inlet *x)
{
    if (is_live(x))
        x->i_flags |= INLET_FLAG_EXCLUSIVE;
}

// ---- queries -----------------------------------------------------------------------------------

void *inlet_nth(void *object, t_atom_long n)
{
    // Number 0 is the object itself; 1 is the head record. Example: with the chain A then B, n=2
    // gives B and n=3 gives null.
    t_object *o = static_cast<t_object *>(object);
    if (!is_live(o))
        return nullptr;
    if (n == 0)
        return o;
    t_inlet *i = chain_head(o);
    if (!i || is_placeholder(i) || n < 0)
        return nullptr;
    for (t_atom_long k = 1; i && k < n; ++k)
        i = i->i_next;
    return i;
}

// Counts the records, plus one for the object's own inlet unless its class has noinlet. Example:
// two records on an ordinary class give 3. An owner whose head is a placeholder gives 0.
t_atom_long inlet_count(void *object)
{
    t_object *o = static_cast<t_object *>(object);
    if (!is_live(o))
        return 0;
    t_inlet *i = chain_head(o);
    if (i && is_placeholder(i))
        return 0;
    t_atom_long n = 0;
    for (; i; i = i->i_next)
        ++n;
    t_noxclass *c = object_class(o);
    return n + ((c && c->noinlet) ? 0 : 1);
}

// Gives the 0-based position in the owner's chain. Example: in the chain A then B then C, B gives
// 1, and a record not in the chain gives the length, 3.
t_atom_long inlet_ordinal(void *inlet)
{
    if (!inlet_isinlet(inlet))
        return 0;
    t_inlet *x = static_cast<t_inlet *>(inlet);
    t_inlet *i = x->i_owner ? chain_head(x->i_owner) : nullptr;
    if (!i)
        return 0;
    t_atom_long n = 0;
    for (; i; i = i->i_next, ++n)
        if (i == x)
            return n;
    return n;
}

t_noxclass *inlet_getclass(void)
{
    define_inlet_class();
    return s_inlet_class;
}

t_atom_long inlet_isinlet(void *x)
{
    // False for every pointer until the inlet class exists.
    return is_live(x) && s_inlet_class && object_class(x) == s_inlet_class;
}

// ---- messages arriving at a record -------------------------------------------------------------

void inlet_bang(t_inlet *x)
{
    // A record without an accepted type looks up the receiver's bang each time. One that accepts
    // bang calls i_fn. Any other type is an error.
    t_object *r = x->i_receiver;
    if (!r)
        return;
    if (!x->i_accepted)
        reinterpret_cast<void (*)(t_object *)>(reinterpret_cast<void (*)(void)>(getfn(r, s_bang)))(r);
    else if (x->i_accepted == s_bang)
        reinterpret_cast<void (*)(t_object *)>(reinterpret_cast<void (*)(void)>(x->i_fn))(r);
    else
        object_error(x->i_owner, "inlet: bang: wrong message %s", x->i_accepted->name);
}

void inlet_int(t_inlet *x, t_atom_long n)
{
    t_object *r = x->i_receiver;
    if (!r)
        return;
    // An int reaching a float record is converted to double and passed on.
    if (!x->i_accepted)
        reinterpret_cast<void (*)(t_object *, t_atom_long)>(reinterpret_cast<void (*)(void)>(getfn(r, s_int)))(r, n);
    else if (x->i_accepted == s_int)
        reinterpret_cast<void (*)(t_object *, t_atom_long)>(reinterpret_cast<void (*)(void)>(x->i_fn))(r, n);
    else if (x->i_accepted == s_float)
        reinterpret_cast<void (*)(t_object *, double)>(reinterpret_cast<void (*)(void)>(x->i_fn))(r, (double)n);
    else
        report_wrong(x, "int");
}

void inlet_float(t_inlet *x, double f)
{
    t_object *r = x->i_receiver;
    if (!r)
        return;
    // A float reaching an int record is converted with nox_double_to_long before i_fn is called.
    if (!x->i_accepted) {
        reinterpret_cast<void (*)(t_object *, double)>(reinterpret_cast<void (*)(void)>(getfn(r, s_float)))(r, f);
    } else if (x->i_accepted == s_float) {
        reinterpret_cast<void (*)(t_object *, double)>(reinterpret_cast<void (*)(void)>(x->i_fn))(r, f);
    } else if (x->i_accepted == s_int) {
        // Truncation toward zero; values outside the integer range are clamped, not undefined.
        reinterpret_cast<void (*)(t_object *, t_atom_long)>(reinterpret_cast<void (*)(void)>(x->i_fn))(r, nox_double_to_long(f));
    } else {
        report_wrong(x, "float");
    }
}

void inlet_fixfix(t_inlet *x, t_atom_long a, t_atom_long b)
{
    t_object *r = x->i_receiver;
    if (!r)
        return;
    // Takes the same three routes as inlet_bang, for the fixfix method.
    if (!x->i_accepted)
        reinterpret_cast<void (*)(t_object *, t_atom_long, t_atom_long)>(reinterpret_cast<void (*)(void)>(getfn(r, s_fixfix)))(r, a, b);
    else if (x->i_accepted == s_fixfix)
        reinterpret_cast<void (*)(t_object *, t_atom_long, t_atom_long)>(reinterpret_cast<void (*)(void)>(x->i_fn))(r, a, b);
    else
        report_wrong(x, "fixfix");
}

namespace {
// A message with atoms: an inlet that accepts anything hands it to the receiver's dispatch; one
// whose accepted type is `type` calls its method; any other inlet reports `wrong`.
void inlet_message(t_inlet *x, t_symbol *type, t_symbol *s, short argc, t_atom *argv, const char *wrong)
{
    // Example: inlet_anything with "set 1 2" on a record accepting "set" calls i_fn(r, set, 2,
    // argv). On a record accepting "int" it reports the wrong message instead.
    t_object *r = x->i_receiver;
    if (!r)
        return;
    if (!x->i_accepted)
        typedmess(r, s, argc, argv);
    else if (x->i_accepted == type)
        reinterpret_cast<void (*)(t_object *, t_symbol *, short, t_atom *)>(reinterpret_cast<void (*)(void)>(x->i_fn))(r, s, argc, argv);
    else
        object_error(x->i_owner, "%s", wrong);
}
} // namespace

void inlet_list(t_inlet *x, t_symbol *s, short argc, t_atom *argv)
{
    inlet_message(x, s_list, s, argc, argv, "inlet: list: wrong message or type");
}

void inlet_anything(t_inlet *x, t_symbol *s, short argc, t_atom *argv)
{
    // The selector itself is passed as the type, so a record accepting a named message gets only
    // that message through its mapped method.
    inlet_message(x, s, s, argc, argv, "inlet: wrong message or type");
}

t_atom_long inlet_checkin(t_inlet *x, t_symbol *type)
{
    // Gives 0 when a record will take `type` and 1 when it won't. A record with no accepted type
    // takes everything. Int and float records take each other's type, and they also take lists.
    t_symbol *a = x->i_accepted;
    if (!a || a == type)
        return 0;
    if (type == s_int && a == s_float)
        return 0;
    if (type == s_float && a == s_int)
        return 0;
    if (type == s_list && (a == s_int || a == s_float))
        return 0;
    return 1;
}

// ---- proxies -----------------------------------------------------------------------------------

void *proxy_new(void *owner, t_atom_long number, long *location)
{
    // The record goes at the head with the proxy as receiver and no accepted type. Messages
    // arriving there reach the proxy's own methods, and from there the owner.
    t_proxy *x = proxy_make(owner, number, location);
    if (x)
        x->p_inlet = c_inlet_new(owner, x, nullptr, nullptr);
    return x;
}

void *proxy_append(void *owner, t_atom_long number, long *location)
{
    // Like proxy_new, but the record goes at the tail of the chain.
    t_proxy *x = proxy_make(owner, number, location);
    if (x)
        x->p_inlet = inlet_append(owner, x, nullptr, nullptr);
    return x;
}

void *proxy_new_forinlet(void *owner, t_atom_long number, long *location, t_inlet *inlet)
{
    // Uses an existing record instead of making one; proxy_setinletptr points it at the proxy.
    t_proxy *x = proxy_make(owner, number, location);
    if (x)
        proxy_setinletptr(x, inlet);
    return x;
}

void proxy_setinletptr(t_proxy *x, t_inlet *inlet)
{
    if (!is_live(x))
        return;
    // The record the proxy used before is given back to the owner as receiver, so messages
    // arriving there still reach the owner.
    if (x->p_inlet && is_live(x->p_inlet))
        x->p_inlet->i_receiver = x->p_owner;
    x->p_inlet = inlet;
    if (inlet)
        inlet->i_receiver = &x->p_ob;
}

t_inlet *proxy_getinletptr(t_proxy *x)
{
    return is_live(x) ? x->p_inlet : nullptr;
}

void proxy_delete(t_proxy *x)
{
    if (!is_live(x))
        return;
    // p_inlet is cleared before the record goes, so the proxy holds no pointer to a freed record.
    if (x->p_inlet) {
        t_inlet *i = x->p_inlet;
        x->p_inlet = nullptr;
        inlet_delete(i);
    }
    object_free(x);
}

t_atom_long proxy_getinlet(t_object *owner)
{
    // Answers with this thread's active number only when the active proxy owns a record in this
    // owner's chain. Example: during a pass through a proxy of owner A, asking about owner B gives
    // 0.
    t_proxy *p = t_active_proxy;
    if (!p || !owner_has_chain(owner))
        return 0;
    t_inlet *i = chain_head(owner);
    if (!i || is_placeholder(i))
        return 0;
    for (; i; i = i->i_next)
        if (i->i_receiver == &p->p_ob)
            return t_active_number;
    return 0;
}

void noentenderr(void *object, t_symbol *selector)
{
    // Either pointer may be null or dead; each is then shown as "(null)".
    error("%s doesn't understand \"%s\"", is_live(object) ? object_classname(object)->name : "(null)",
          selector ? selector->name : "(null)");
}

void proxy_initclass(void)
{
    // The inlet class and its symbols come first, because the proxy methods read s_bang, s_int and
    // the others.
    define_inlet_class();
    std::call_once(s_proxy_once, [] {
        t_noxclass *c = class_new("proxy", nullptr, as_method(proxy_freemethod), sizeof(t_proxy), nullptr, 0);
        if (!c)
            return;
        class_addmethod(c, as_method(proxy_bang), "bang", 0);
        class_addmethod(c, as_method(proxy_int), "int", atomtype_long, 0);
        class_addmethod(c, as_method(proxy_float), "float", atomtype_float, 0);
        class_addmethod(c, as_method(proxy_list), "list", atomtype_gimme, 0);
        class_addmethod(c, as_method(proxy_anything), "anything", atomtype_gimme, 0);
        class_addmethod(c, as_method(proxy_anythingmap), "anythingmap", atomtype_private, 0);
        // Registered in the "nobox" name space.
        class_register(gensym("nobox"), c);
        s_proxy_class = c;
    });
}

// The outlet module's hook lives there; this trampoline keeps the two hooks installed together.
void outlet_free_hook(void *o);
namespace {
void outlet_free_hook_trampoline(void *o)
{
    // Location words inside the outlet's owner are dropped before the outlet module's own hook
    // frees the outlet.
    if (outlet_isoutlet(o))
        forget_locations_in(static_cast<t_outlet *>(o)->o_owner);
    outlet_free_hook(o);
}
} // namespace
