// Outlets and message delivery: the per-thread guard, the delivery loops, overflow handling,
// stdlist and the other helpers receivers use.
#include "core/kernel/outlet.h"
#include "core/kernel/outlet_internal.h"

#include <atomic>
#include <mutex>
#include <type_traits>
#include <unordered_set>
#include <vector>

#include "core/kernel/atom_internal.h"
#include "core/kernel/class.h"
#include "core/kernel/class_internal.h"
#include "core/kernel/connection.h"
#include "core/kernel/inlet.h"
#include "core/kernel/method.h"
#include "core/kernel/msgstack.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/kernel/systhread.h"
#include "core/kernel/typedmess.h"
#include "core/kernel/kernel_internal.h"
#include "core/sched/qelem.h"
#include "core/shell/post.h"
#include "core/kernel/delivery_free.h"

void outlet_free_hook(void *o);

namespace {

using nox_class_internal::as_method;

// The outlet as allocated: the public record followed by what safe delivery needs. Only this file
// looks past the public record.
struct OutletBody {
    t_outlet pub;
    std::atomic<t_outlet *> redirect; // substmess: deliveries walk this outlet's connections instead
    std::atomic<char> dead;           // freed while deliveries may still walk it
    // The direct hand-over: while the outlet is typed and has exactly one connection with a method,
    // that connection's receiver and method, copied here so that a delivery reads them from the
    // outlet itself and never touches the connection (one dependent load and one cache line less
    // per link of a chain). Written under the wiring lock after every change of the list (also a
    // removal), between two increments of `seq`; a reader that sees the count change or odd takes
    // the walk instead. Connections told to a monitor are seen by the walk only: the direct
    // hand-over is used only while no connection anywhere has a monitor (s_slow_word).
    struct {
        std::atomic<uint32_t> seq;
        std::atomic<void *> target;
        std::atomic<method> fn;
    } direct;
};

OutletBody *body(t_outlet *x)
{
    return reinterpret_cast<OutletBody *>(x);
}

t_noxclass *s_outlet_class = nullptr;
t_noxclass *s_listener_class = nullptr;
std::once_flag s_outlet_once;
std::once_flag s_listener_once;

t_symbol *s_bang, *s_int, *s_float, *s_list, *s_fixfix, *s_monitor, *s_pP, *s_pB, *s_freelines,
    *s_jpatcher, *s_userconnect;

using nox_kernel_internal::is_live;

void define_outlet_class();

// ---- per-thread delivery record ----------------------------------------------------------------

// ---- deferred freeing ------------------------------------------------------------------------
//
// Deliveries read connection lists without a lock. A record taken out of a list (or an outlet
// freed) may still be under a walk on this or another thread, so it is retired instead of freed:
// it goes when every thread that was inside a delivery at the moment it was retired has left its
// outermost delivery. Each thread publishes, while inside, the epoch it entered in; retiring
// stamps the record with the current epoch and advances it.

struct EpochSlot {
    std::atomic<uint64_t> entered{0}; // 0: outside any delivery
    bool inuse = true;
};

std::atomic<uint64_t> s_epoch{1};
std::atomic<int64_t> s_retired_count{0};
std::mutex s_epoch_lock; // the slot table and the retired list
std::vector<EpochSlot *> *s_slots = nullptr;
struct Retired {
    uint64_t epoch;
    t_object *object;
};
std::vector<Retired> *s_retired = nullptr;

EpochSlot *slot_acquire()
{
    std::lock_guard<std::mutex> g(s_epoch_lock);
    if (!s_slots)
        s_slots = new std::vector<EpochSlot *>; // never freed: threads may end while the process exits
    for (EpochSlot *sl : *s_slots)
        if (!sl->inuse) {
            sl->inuse = true;
            return sl;
        }
    auto *sl = new EpochSlot;
    s_slots->push_back(sl);
    return sl;
}

void slot_release(EpochSlot *sl)
{
    std::lock_guard<std::mutex> g(s_epoch_lock);
    sl->entered.store(0, std::memory_order_release);
    sl->inuse = false;
}

// Frees the retired objects no thread can still reach. Called outside any delivery of the calling
// thread.
void reclaim()
{
    // Most calls free a record or two: those are listed on the stack, and only a longer list is
    // taken on the heap (every cord and outlet freed comes here).
    constexpr size_t kOnStack = 16;
    t_object *onstack[kOnStack];
    size_t n = 0;
    std::vector<t_object *> more;
    {
        std::lock_guard<std::mutex> g(s_epoch_lock);
        if (!s_retired || s_retired->empty())
            return;
        std::atomic_thread_fence(std::memory_order_seq_cst);
        uint64_t oldest = UINT64_MAX;
        if (s_slots)
            for (EpochSlot *sl : *s_slots) {
                uint64_t e = sl->entered.load(std::memory_order_acquire);
                if (e && e < oldest)
                    oldest = e;
            }
        // A record stamped e can be held only by a thread that entered at an epoch <= e.
        auto keep = s_retired->begin();
        for (auto it = s_retired->begin(); it != s_retired->end(); ++it) {
            if (it->epoch < oldest) {
                if (n < kOnStack)
                    onstack[n++] = it->object;
                else
                    more.push_back(it->object);
            } else
                *keep++ = *it;
        }
        s_retired->erase(keep, s_retired->end());
        s_retired_count.store((int64_t)s_retired->size(), std::memory_order_relaxed);
    }
    for (size_t i = 0; i < n; i++)
        object_free(onstack[i]);
    for (t_object *o : more)
        object_free(o);
}

// ---- per-thread delivery record ----------------------------------------------------------------

// An object waiting for the end of its thread's outermost delivery, with the object it belongs to
// (null when none), so that the owner's free can take its own first.
struct Pending {
    t_object *object;
    void *owner;
};

struct DeliveryRecord {
    int64_t depth;
    char *limit;
    t_object *overflowowner;
    int64_t overflowed;
    int64_t inside; // nesting of delivery sections (deliveries, substmess, outlet_call)
    EpochSlot *slot;
    // Objects whose free waits for this thread's outermost delivery section to end, in the order
    // they were given (outlet_free_after_delivery). Null while none waits.
    std::vector<Pending> *pending;
};

t_systhread_key s_outlet_threadspecific_key;
std::once_flag s_key_once;
// The thread's record and its fast-path limit are read by every delivery: the initial-exec model
// makes each read one load relative to the thread pointer instead of a call into the loader.
[[gnu::tls_model("initial-exec")]] thread_local DeliveryRecord *t_record = nullptr;

// While the thread is inside a full delivery frame (and so its epoch is published and the trace,
// overflow and redirection states were looked at on the way in), this is its stack limit;
// otherwise it is above every stack address, so the common-path test below always fails.
constexpr uintptr_t kNoFastPath = UINTPTR_MAX;
[[gnu::tls_model("initial-exec")]] thread_local uintptr_t t_fastlimit = kNoFastPath;

// The reasons, process-wide, why a delivery cannot take the common path, in the low half: an
// overflow being handled (each share of the overflow counter), the trace switched on, a substmess
// running. The high half counts the connections that have a monitor: while there is one, the
// common path walks the list (which tells the monitors) instead of making the direct hand-over.
// The common path reads this one word for all four.
std::atomic<uint64_t> s_slow_word{0};
constexpr uint64_t kSlowReasons = 0xffffffffu;
constexpr uint64_t kMonitorUnit = uint64_t{1} << 32;

inline void slow_reason_raise() { s_slow_word.fetch_add(1, std::memory_order_seq_cst); }
inline void slow_reason_lower() { s_slow_word.fetch_sub(1, std::memory_order_release); }

std::atomic<int32_t> s_outlet_insideoverflow{0};
std::atomic<t_object *> s_lastoverflowowner{nullptr};

void make_key()
{
    systhread_key_create(&s_outlet_threadspecific_key, nullptr);
    systhread_cleanup_register([](void *) { outlet_thread_destroy(); }, nullptr);
}

// Frees the thread's record when the thread ends, for every thread (a thread the thread layer did
// not make runs no cleanup of its own; for one it did, the second call finds nothing to free).
struct RecordReaper {
    ~RecordReaper() { outlet_thread_destroy(); }
};

DeliveryRecord *make_record()
{
    static thread_local RecordReaper reaper;
    (void)&reaper;
    std::call_once(s_key_once, make_key);
    auto *r = static_cast<DeliveryRecord *>(sysmem_newptrclear(sizeof(DeliveryRecord)));
    if (!r)
        return nullptr;
    // The thread keeps the stack margin that the thread layer defines below its limit.
    r->limit = static_cast<char *>(systhread_getstackbase());
    r->slot = slot_acquire();
    systhread_setspecific(s_outlet_threadspecific_key, r);
    t_record = r;
    return r;
}

inline DeliveryRecord *record()
{
    DeliveryRecord *r = t_record;
    return r ? r : make_record();
}

// The current stack address of the calling frame (the stack pointer where it can be read
// directly, which costs no frame pointer).
inline uintptr_t stack_here()
{
#if defined(__x86_64__)
    uintptr_t sp;
    asm("mov %%rsp, %0" : "=r"(sp));
    return sp;
#elif defined(__aarch64__)
    uintptr_t sp;
    asm("mov %0, sp" : "=r"(sp));
    return sp;
#else
    return reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
#endif
}

// The common-path test: inside a full delivery frame of this thread, above the stack limit, and no
// overflow, trace or substmess anywhere. Two loads and two compares.
inline bool fast_ok()
{
    return stack_here() > t_fastlimit && (s_slow_word.load(std::memory_order_acquire) & kSlowReasons) == 0;
}

// Entering and leaving a delivery section. Only the outermost one publishes the epoch; nested ones
// cost an increment.
inline void section_enter(DeliveryRecord *r)
{
    if (r->inside++ == 0) {
        r->slot->entered.store(s_epoch.load(std::memory_order_relaxed), std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_seq_cst);
    }
}

void free_pending(DeliveryRecord *r);

inline void section_leave(DeliveryRecord *r)
{
    if (--r->inside == 0) {
        r->slot->entered.store(0, std::memory_order_release);
        if (s_retired_count.load(std::memory_order_relaxed) > 0)
            reclaim();
        if (r->pending) [[unlikely]]
            free_pending(r);
    }
}

// Frees, in the order they were given, the objects that waited for the thread's outermost
// delivery section to end. A free may send messages (new outermost sections of their own) and may
// give more objects to free: those wait in a list of their own and go in the next round.
[[gnu::noinline]] void free_pending(DeliveryRecord *r)
{
    while (std::vector<Pending> *list = r->pending) {
        r->pending = nullptr;
        for (const Pending &p : *list)
            object_free(p.object);
        delete list;
    }
}

void retire(t_object *o)
{
    {
        std::lock_guard<std::mutex> g(s_epoch_lock);
        if (!s_retired)
            s_retired = new std::vector<Retired>;
        s_retired->push_back({s_epoch.fetch_add(1, std::memory_order_seq_cst), o});
        s_retired_count.store((int64_t)s_retired->size(), std::memory_order_relaxed);
    }
    DeliveryRecord *r = t_record;
    if (!r || r->inside == 0)
        reclaim();
}

inline t_dll *next_of(t_dll *c)
{
    return __atomic_load_n(&c->d_next, __ATOMIC_ACQUIRE);
}

inline t_dll *head_of(t_outlet *x)
{
    return __atomic_load_n(&x->o_connections, __ATOMIC_ACQUIRE);
}

inline bool removed(t_dll *c)
{
    return __atomic_load_n(&c->d_flags, __ATOMIC_RELAXED) & DLL_FLAG_REMOVED;
}

// ---- top-level patchers and their outlets-disabled flags -----------------------------------------

t_outlet_patcherhooks s_hooks = {};
std::mutex s_disabled_lock;
std::unordered_set<t_object *> s_disabled; // used while the patcher model keeps no flag itself

bool get_disabled(t_object *patcher)
{
    if (s_hooks.outletsdisabled) {
        char *flag = s_hooks.outletsdisabled(patcher);
        return flag && __atomic_load_n(flag, __ATOMIC_RELAXED);
    }
    std::lock_guard<std::mutex> g(s_disabled_lock);
    return s_disabled.count(patcher) != 0;
}

// Sets or clears the flag; answers whether it changed.
bool set_disabled(t_object *patcher, bool on)
{
    if (s_hooks.outletsdisabled) {
        char *flag = s_hooks.outletsdisabled(patcher);
        if (!flag)
            return false;
        char want = on ? 1 : 0;
        return __atomic_exchange_n(flag, want, __ATOMIC_ACQ_REL) != want;
    }
    std::lock_guard<std::mutex> g(s_disabled_lock);
    return on ? s_disabled.insert(patcher).second : s_disabled.erase(patcher) != 0;
}

// The error listener: made when a patcher's outlets are switched off; shows the error from the
// main thread and, when the user dismisses it, switches them on again.
struct ErrorListener {
    t_object ob;
    t_object *patcher;
    t_object *object;
    t_qelem *qelem;
};

void listener_show(void *arg)
{
    auto *l = static_cast<ErrorListener *>(arg);
    if (s_hooks.error_obtrusive)
        s_hooks.error_obtrusive(l->patcher, l->object, OUTLET_OVERFLOW_TEXT, &l->ob);
    else
        object_error(l->object, "%s", OUTLET_OVERFLOW_TEXT);
}

void listener_free(ErrorListener *l)
{
    if (l->patcher && set_disabled(l->patcher, false))
        outlet_insideoverflow_decrement();
    if (l->qelem)
        qelem_free(l->qelem);
    l->qelem = nullptr;
}

void listener_errordismissed(ErrorListener *l)
{
    object_free(l);
}

void define_listener_class()
{
    std::call_once(s_listener_once, [] {
        t_noxclass *c = class_new("outlet_error_listener", nullptr, as_method(listener_free),
                                  sizeof(ErrorListener), nullptr, 0);
        if (!c)
            return;
        class_addmethod(c, as_method(listener_errordismissed), "errordismissed", atomtype_private, 0);
        class_register(gensym("nobox"), c);
        s_listener_class = c;
    });
}

// Step 3 of overflow handling, done by the outermost call of the thread.
void disable_after_overflow(DeliveryRecord *r)
{
    object_patcher_disableoutlets(r->overflowowner);
    r->overflowed = 0;
    r->overflowowner = nullptr;
    outlet_insideoverflow_decrement();
}

bool owner_silenced(t_outlet *x)
{
    t_object *owner = x->o_owner;
    return owner && is_live(owner) && object_patcher_outletsdisabled(owner);
}

// ---- the frame common to every sending call ----------------------------------------------------

enum class Mode { plain, fixfix };

struct Message {
    t_symbol *s;
    long argc;
    const t_atom *argv;
};

// Whether a walk stops after an overflow: on this thread, or the patcher's outlets switched off.
[[gnu::noinline, gnu::cold]] bool stop_after_overflow(t_outlet *x, DeliveryRecord *r)
{
    return r->overflowed || (!body(x)->dead.load(std::memory_order_relaxed) && owner_silenced(x));
}

// The walk of one outlet's connections (the substitute's under substmess), common to both paths
// of a delivery. `stack` is null unless the delivery is traced. A connection that is the last one
// when the walk reaches it ends the walk: its successor is read before it is served. Otherwise the
// successor is read again after the hand-over, so a connection removed meanwhile is not served.
// (Connections added during the walk go to the head and are served from the next message on.)
template <class Handover>
inline void walk_list(t_outlet *x, t_dll *c, t_symbol *type, DeliveryRecord *r, t_msg_stack *stack, bool checkstop,
                      Handover &handover)
{
    while (c) {
        t_dll *next = next_of(c);
        if (!removed(c) && !handover(c, stack, type))
            break;
        if (!next)
            break;
        c = next_of(c);
        if (c && checkstop && s_outlet_insideoverflow.load(std::memory_order_relaxed)) [[unlikely]] {
            if (stop_after_overflow(x, r))
                break;
        }
    }
}

template <class Handover>
inline void walk_connections(t_outlet *x, DeliveryRecord *r, t_msg_stack *stack, bool checkstop, Handover &handover)
{
    t_outlet *w = body(x)->redirect.load(std::memory_order_relaxed);
    if (!w)
        w = x;
    if (body(w)->dead.load(std::memory_order_relaxed))
        return;
    walk_list(x, head_of(w), w->o_type, r, stack, checkstop, handover);
}

// Everything a delivery may have to do: the first delivery of a thread (its record made, its
// epoch published), overflow handling, the trace and the step debugger, the stack limit, a
// substmess running. The outermost full frame of a thread opens the common path for the
// deliveries nested in it (t_fastlimit) and closes it when it returns.
template <class Handover>
[[gnu::noinline]] void *send_frame_full(t_outlet *x, Mode mode, const Message &trace, bool checkstop, Handover &handover)
{
    DeliveryRecord *r = record();
    if (!r)
        return nullptr;
    if (s_outlet_insideoverflow.load(std::memory_order_relaxed)) {
        if (r->overflowed || owner_silenced(x))
            return nullptr;
    }
    ++r->depth;
    const bool traced = msg_debug_traced();
    t_msg_stack *stack = nullptr;
    if (traced) {
        if (mode != Mode::fixfix && (g_msg_debug_wantabort || g_msg_debug_intraceloop)) {
            --r->depth;
            if (!g_msg_debug_wantabort) {
                if (r->depth == 0 && r->overflowed)
                    disable_after_overflow(r);
                return nullptr;
            }
            if (r->depth == 0)
                g_msg_debug_wantabort = 0;
            message_debug_abort_pop_check(msg_stack_current(), x);
            return nullptr;
        }
        stack = msg_stack_current();
        message_debug_push_outlet(stack, x, trace.s, trace.argc, trace.argv);
    }
    if (stack_here() <= reinterpret_cast<uintptr_t>(r->limit)) {
        if (stack)
            msg_stack_obliterate(stack);
        r->overflowowner = x->o_owner;
        s_lastoverflowowner.store(x->o_owner, std::memory_order_relaxed);
        if (!r->overflowed) {
            r->overflowed = 1;
            outlet_insideoverflow_increment();
        }
        if (--r->depth == 0)
            disable_after_overflow(r);
        return nullptr;
    }

    section_enter(r);
    if (r->depth == 1)
        t_fastlimit = reinterpret_cast<uintptr_t>(r->limit);
    walk_connections(x, r, stack, checkstop, handover);
    if (stack)
        message_debug_pop_outlet(stack, x);
    // The common path closes before the epoch is withdrawn: freeing what waited for this delivery
    // (section_leave) may send messages, and those must publish an epoch of their own.
    if (r->depth == 1)
        t_fastlimit = kNoFastPath;
    section_leave(r);
    if (--r->depth == 0 && r->overflowed)
        disable_after_overflow(r);
    return (void *)1;
}

// The common case of a delivery (fast_ok): made from inside a full frame of the same thread, with
// no overflow, trace or substmess anywhere, well above the stack limit. The full frame below it
// has published the thread's epoch and counts the depth, so this one does neither: it walks the
// outlet's own list and nothing else. A dead outlet has an empty list (its connections are removed
// once it is marked dead, and none can be added after), so the mark is read only for an empty
// list, for the answer.
template <class Handover>
inline void *fast_deliver(t_outlet *x, bool checkstop, Handover &handover)
{
    t_dll *c = head_of(x);
    if (!c) [[unlikely]]
        return body(x)->dead.load(std::memory_order_acquire) ? nullptr : (void *)1;
    walk_list(x, c, x->o_type, t_record, nullptr, checkstop, handover);
    return (void *)1;
}

// The frame common to every sending call: the common case inline, everything else in
// send_frame_full. The hottest senders call the two themselves, so that the common case builds
// nothing the full one needs.
template <class Handover>
inline void *send_frame(t_outlet *x, Mode mode, const Message &trace, bool checkstop, Handover &&handover)
{
    if (fast_ok()) [[likely]]
        return fast_deliver(x, checkstop, handover);
    return send_frame_full(x, mode, trace, checkstop, handover);
}

// The direct hand-over of a common-path send (see OutletBody): the receiver and method copied
// into the outlet, when the copy is consistent. Answers the method (null: make the walk) and sets
// `target`. Only while no connection has a monitor (the caller has read s_slow_word as 0).
inline method direct_handover(t_outlet *x, void *&target)
{
    OutletBody *b = body(x);
    const uint32_t before = b->direct.seq.load(std::memory_order_acquire);
    target = b->direct.target.load(std::memory_order_relaxed);
    method fn = b->direct.fn.load(std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_acquire);
    if (!(before & 1) && b->direct.seq.load(std::memory_order_relaxed) == before) [[likely]]
        return fn;
    return nullptr;
}

// Rewrites the outlet's direct hand-over from its list (wiring lock held). A removed connection is
// unlinked before this runs, so the copy never names one.
void refresh_direct(t_outlet *x)
{
    OutletBody *b = body(x);
    t_dll *c = x->o_connections;
    void *target = nullptr;
    method fn = nullptr;
    if (c && !c->d_next && x->o_type && c->d_fn && !b->dead.load(std::memory_order_relaxed)) {
        target = c->d_target;
        fn = c->d_fn;
    }
    const uint32_t seq = b->direct.seq.load(std::memory_order_relaxed);
    b->direct.seq.store(seq + 1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    b->direct.target.store(target, std::memory_order_relaxed);
    b->direct.fn.store(fn, std::memory_order_relaxed);
    b->direct.seq.store(seq + 2, std::memory_order_release);
}

// Before a hand-over: the trace target; false when an abort is wanted.
inline bool trace_target(t_msg_stack *stack, t_outlet *x, t_dll *c)
{
    if (!stack)
        return true;
    message_debug_outlet_target(stack, x, c);
    return !g_msg_debug_wantabort;
}

inline void monitor(t_dll *c, t_symbol *s, short argc, t_atom *argv)
{
    if (__atomic_load_n(&c->d_flags, __ATOMIC_RELAXED) & DLL_FLAG_MONITOR)
        dll_notify(c, s_monitor, s, argc, argv);
}

// The untyped hand-over: the receiver's method found in its class, else the report.
inline method untyped(t_object *r, t_symbol *s)
{
    method fn = is_live(r) ? zgetfn(r, s) : nullptr;
    if (!fn)
        nomess(r, s);
    return fn;
}

// The method list outlets are made with (entry 1 of the outlet class's list as the latest outlet
// was made): the sending calls compare an outlet's header with it, one load and no dependent
// one. Outlets made before methods were added to the class point into its older list and take
// the full check.
std::atomic<struct _messlist *> s_outlet_messlist{nullptr};

// The outlet check of the common path: a live outlet made with the present method list. False
// for every other object, also other outlets; the caller then checks in full.
inline bool common_outlet(const t_outlet *x)
{
    return x && x->o_messlist == s_outlet_messlist.load(std::memory_order_relaxed) && x->o_magic == OB_MAGIC;
}

// A live object of the outlet class (dead or not).
inline bool outlet_object(void *x)
{
    const t_object *o = static_cast<const t_object *>(x);
    return is_live(o) && NOX_MESSLIST_CLASS(o->o_messlist) == s_outlet_class;
}

// outlet_isoutlet, inline for the sending calls: a live object of the outlet class not yet freed.
inline bool valid_outlet(void *x)
{
    return outlet_object(x) && !body(static_cast<t_outlet *>(x))->dead.load(std::memory_order_acquire);
}

} // namespace

// ---- the outlet class ----------------------------------------------------------------------------

namespace {
void define_outlet_class()
{
    std::call_once(s_outlet_once, [] {
        s_bang = gensym("bang");
        s_int = gensym("int");
        s_float = gensym("float");
        s_list = gensym("list");
        s_fixfix = gensym("fixfix");
        s_monitor = gensym("monitor");
        s_pP = gensym("#P");
        s_pB = gensym("#B");
        s_freelines = gensym("freelinesconnectedto");
        s_jpatcher = gensym("jpatcher");
        s_userconnect = gensym("userconnect");
        proxy_initclass(); // the inlet class and the object-system hooks
        t_noxclass *c = class_new("outlet", nullptr, as_method(outlet_free), sizeof(OutletBody), nullptr, 0);
        if (!c)
            return;
        c->shortheader = 1;
        class_addmethod(c, as_method(outlet_bang), "bang", 0);
        class_addmethod(c, as_method(outlet_int), "int", atomtype_long, 0);
        class_addmethod(c, as_method(outlet_float), "float", atomtype_float, 0);
        class_addmethod(c, as_method(outlet_list), "list", atomtype_gimme, 0);
        class_addmethod(c, as_method(outlet_anything), "anything", atomtype_gimme, 0);
        nox_kernel_internal::object_place_instances(c, true);
        s_outlet_class = c;
    });
}

t_outlet *make_outlet(t_symbol *type)
{
    define_outlet_class();
    if (!s_outlet_class)
        return nullptr;
    t_outlet *x = static_cast<t_outlet *>(object_alloc(s_outlet_class));
    if (x) {
        x->o_type = type;
        s_outlet_messlist.store(x->o_messlist, std::memory_order_relaxed);
    }
    return x;
}

bool has_chain(t_object *o)
{
    if (!is_live(o))
        return false;
    t_noxclass *c = object_class(o);
    return c && !c->shortheader;
}

// Takes the outlet out of its owner's chain; false when the chain does not hold it.
bool unlink_from_owner(t_outlet *x)
{
    t_object *owner = x->o_owner;
    if (!has_chain(owner))
        return true;
    for (t_outlet **link = reinterpret_cast<t_outlet **>(&owner->o_outlet); *link; link = &(*link)->o_next) {
        if (*link == x) {
            *link = x->o_next;
            x->o_next = nullptr;
            return true;
        }
    }
    return false;
}

void remove_all_connections(t_outlet *x)
{
    // outlet_rm takes the timer region, then the wiring lock: the same order as every change.
    for (int guard = 0; head_of(x) && guard < 1000000; ++guard) {
        t_dll *c = head_of(x);
        outlet_rm(x, c->d_target);
        if (head_of(x) == c) {
            // Not found by outlet_rm: drop it directly.
            std::lock_guard<std::recursive_mutex> g(nox_outlet_internal::wiring_lock());
            if (x->o_connections == c)
                nox_outlet_internal::unlink_record(x, c);
        }
    }
}
} // namespace

t_outlet *c_outlet_new(void *owner, t_symbol *type)
{
    t_outlet *x = make_outlet(type);
    if (!x)
        return nullptr;
    t_object *o = static_cast<t_object *>(owner);
    if (has_chain(o)) {
        x->o_owner = o;
        x->o_next = reinterpret_cast<t_outlet *>(o->o_outlet);
        o->o_outlet = reinterpret_cast<struct _outlet *>(x);
    }
    return x;
}

t_outlet *outlet_append(void *owner, t_symbol *, t_symbol *type)
{
    t_outlet *x = make_outlet(type);
    if (!x)
        return nullptr;
    t_object *o = static_cast<t_object *>(owner);
    if (has_chain(o)) {
        x->o_owner = o;
        t_outlet **link = reinterpret_cast<t_outlet **>(&o->o_outlet);
        while (*link)
            link = &(*link)->o_next;
        *link = x;
    }
    return x;
}

void *outlet_new(void *owner, const char *name)
{
    return c_outlet_new(owner, name ? gensym(name) : nullptr);
}
void *bangout(void *owner) { return outlet_new(owner, "bang"); }
void *intout(void *owner) { return outlet_new(owner, "int"); }
void *floatout(void *owner) { return outlet_new(owner, "float"); }
void *listout(void *owner) { return outlet_new(owner, "list"); }

void outlet_free(t_outlet *x)
{
    remove_all_connections(x);
    if (!unlink_from_owner(x))
        bug("outlet: %s: didn't find it", object_classname(x->o_owner)->name);
}

// The object system's hook for freeing an object's outlets. A delivery may be walking the outlet
// (the owner freed by one of its own receivers, or a walk on another thread): the outlet is
// disconnected and unlinked now, marked dead (sending through it does nothing), and its memory
// goes once no delivery that might hold it is left.
void outlet_free_hook(void *o)
{
    t_outlet *x = static_cast<t_outlet *>(o);
    if (!valid_outlet(x))
        return;
    OutletBody *b = body(x);
    remove_all_connections(x);
    if (!unlink_from_owner(x))
        bug("outlet: %s: didn't find it", object_classname(x->o_owner)->name);
    x->o_owner = nullptr;
    b->dead.store(1, std::memory_order_release);
    {
        // A connection added on another thread since the removal above is dropped: from here on
        // no add succeeds (it checks the mark under this lock), so a dead outlet's list stays
        // empty, which the common path of a delivery relies on.
        std::lock_guard<std::recursive_mutex> g(nox_outlet_internal::wiring_lock());
        while (t_dll *c = x->o_connections)
            nox_outlet_internal::unlink_record(x, c);
    }
    retire(reinterpret_cast<t_object *>(x));
}

void outlet_delete(t_outlet *x)
{
    if (!valid_outlet(x))
        return;
    t_object *owner = x->o_owner;
    if (has_chain(owner)) {
        t_object *patcher = nullptr, *box = nullptr;
        if (object_obex_lookup(owner, s_pP, &patcher) == NOX_ERR_NONE && patcher &&
            object_obex_lookup(owner, s_pB, &box) == NOX_ERR_NONE && box)
            object_method(patcher, s_freelines, box, (void *)0, x);
    }
    outlet_free_hook(x);
}

t_noxclass *outlet_getclass(void)
{
    define_outlet_class();
    return s_outlet_class;
}

t_atom_long outlet_isoutlet(void *x)
{
    return valid_outlet(x) ? 1 : 0;
}

// ---- sending -------------------------------------------------------------------------------------

namespace {
auto bang_handover(t_outlet *x)
{
    return [x](t_dll *c, t_msg_stack *st, t_symbol *type) {
        if (__atomic_load_n(&c->d_flags, __ATOMIC_RELAXED) & DLL_FLAG_MONITOR) [[unlikely]] {
            t_atom a;
            a.type = atomtype_sym;
            a.value.w_sym = s_bang;
            dll_notify(c, s_monitor, s_bang, 1, &a);
        }
        if (!trace_target(st, x, c))
            return false;
        t_object *r = static_cast<t_object *>(c->d_target);
        method fn = type == s_bang ? c->d_fn : untyped(r, s_bang);
        if (fn)
            reinterpret_cast<void (*)(t_object *)>(reinterpret_cast<void (*)(void)>(fn))(r);
        return true;
    };
}

[[gnu::noinline]] void *bang_full(t_outlet *x)
{
    auto h = bang_handover(x);
    return send_frame_full(x, Mode::plain, Message{s_bang, 0, nullptr}, true, h);
}

// The common path's walk of an outlet with more than one connection (or one that needs more than
// a direct call), out of line so that the sending call itself keeps a frame of one word.
[[gnu::noinline]] void *bang_walk(t_outlet *x)
{
    t_dll *c = head_of(x);
    if (!c)
        return body(x)->dead.load(std::memory_order_acquire) ? nullptr : (void *)1;
    auto h = bang_handover(x);
    walk_list(x, c, x->o_type, t_record, nullptr, true, h);
    return (void *)1;
}

// Everything outside the common path: the full outlet check (also outlets made before the class
// changed), then the common walk or the full frame.
[[gnu::noinline]] void *bang_slow(t_outlet *x)
{
    if (!valid_outlet(x))
        return nullptr;
    return fast_ok() ? bang_walk(x) : bang_full(x);
}

// The common path of the hottest sending calls, inline in each: when no monitor exists anywhere,
// the direct hand-over (`call` gets the method and the receiver); else, when no slow reason
// stands, the out-of-line walk; everything else (also an object that fails the quick outlet
// check) goes to `slow`. Only `Direct` sends make the hand-over.
template <bool Direct, class Call, class Walk, class Slow>
inline void *send_common(t_outlet *x, t_symbol *const &sel, Call &&call, Walk &&walk, Slow &&slow)
{
    if (common_outlet(x) && stack_here() > t_fastlimit) [[likely]] {
        const uint64_t w = s_slow_word.load(std::memory_order_acquire);
        if constexpr (Direct) {
            // The stored method is the receiver's method for the outlet's type: only a message of
            // that type may take it (a float sent through an int outlet looks its method up).
            if (w == 0 && x->o_type == sel) [[likely]] {
                void *target;
                if (method fn = direct_handover(x, target)) [[likely]] {
                    call(fn, static_cast<t_object *>(target));
                    return (void *)1;
                }
            }
        }
        if (!(w & kSlowReasons))
            return walk();
    }
    return slow();
}
} // namespace

// The sending calls keep everything of the common path in registers: the only work left after
// the receiver returns is the answer, so a chain of deliveries (each receiver sending on from its
// method) costs one return address and one word of stack per link.
void *outlet_bang(void *o)
{
    t_outlet *x = static_cast<t_outlet *>(o);
    return send_common<true>(
        x, s_bang, [](method fn, t_object *r) { reinterpret_cast<void (*)(t_object *)>(reinterpret_cast<void (*)(void)>(fn))(r); }, [x] { return bang_walk(x); },
        [x] { return bang_slow(x); });
}

namespace {
template <typename T>
inline t_atom number_atom(e_atomtypes type, T v)
{
    t_atom a;
    a.type = type;
    if constexpr (std::is_same_v<T, double>)
        a.value.w_float = v;
    else
        a.value.w_long = v;
    return a;
}

// Sends one number down every connection: a typed outlet calls the method stored on each
// connection, an untyped one looks up the receiver's method for `sel`. The plain send shows the
// number to monitoring connections; the disabling send does not, and passes over outlets that are
// disabled.
template <bool Disabling, typename T>
auto number_handover(t_outlet *x, t_symbol *const &sel, e_atomtypes type, T v)
{
    return [x, &sel, type, v](t_dll *c, t_msg_stack *st, t_symbol *otype) {
        if constexpr (!Disabling) {
            if (__atomic_load_n(&c->d_flags, __ATOMIC_RELAXED) & DLL_FLAG_MONITOR) [[unlikely]] {
                t_atom a = number_atom(type, v);
                dll_notify(c, s_monitor, sel, 1, &a);
            }
        }
        if (!trace_target(st, x, c))
            return false;
        t_object *r = static_cast<t_object *>(c->d_target);
        if constexpr (Disabling) {
            if (otype && outlet_isoutlet(r) && (reinterpret_cast<t_outlet *>(r)->o_flags & OUTLET_FLAG_DISABLED))
                return true;
        }
        method fn = otype == sel ? c->d_fn : untyped(r, sel);
        if (fn)
            reinterpret_cast<void (*)(t_object *, T)>(reinterpret_cast<void (*)(void)>(fn))(r, v);
        return true;
    };
}

template <bool Disabling, typename T>
[[gnu::noinline]] void *number_full(t_outlet *x, t_symbol *sel, e_atomtypes type, T v)
{
    t_atom a = number_atom(type, v);
    auto h = number_handover<Disabling>(x, sel, type, v);
    return send_frame_full(x, Mode::plain, Message{sel, 1, &a}, true, h);
}

// The common path's walk, out of line (see bang_walk).
template <bool Disabling, typename T>
[[gnu::noinline]] void *number_walk(t_outlet *x, t_symbol *const &sel, e_atomtypes type, T v)
{
    t_dll *c = head_of(x);
    if (!c)
        return body(x)->dead.load(std::memory_order_acquire) ? nullptr : (void *)1;
    auto h = number_handover<Disabling>(x, sel, type, v);
    walk_list(x, c, x->o_type, t_record, nullptr, true, h);
    return (void *)1;
}

// Everything outside the common path (see bang_slow).
template <bool Disabling, typename T>
[[gnu::noinline]] void *number_slow(t_outlet *x, t_symbol *const &sel, e_atomtypes type, T v)
{
    if (!valid_outlet(x))
        return nullptr;
    return fast_ok() ? number_walk<Disabling>(x, sel, type, v) : number_full<Disabling>(x, sel, type, v);
}

// `sel` refers to the selector variable, read only once the outlet is known valid. The disabling
// send looks at each receiver, so it always walks.
template <bool Disabling, typename T>
void *send_number(void *o, t_symbol *const &sel, e_atomtypes type, T v)
{
    t_outlet *x = static_cast<t_outlet *>(o);
    return send_common<!Disabling>(
        x, sel, [v](method fn, t_object *r) { reinterpret_cast<void (*)(t_object *, T)>(reinterpret_cast<void (*)(void)>(fn))(r, v); },
        [&] { return number_walk<Disabling>(x, sel, type, v); }, [&] { return number_slow<Disabling>(x, sel, type, v); });
}
} // namespace

void *outlet_int(void *o, t_atom_long n)
{
    return send_number<false>(o, s_int, atomtype_long, n);
}

void *outlet_disint(void *o, t_atom_long n)
{
    return send_number<true>(o, s_int, atomtype_long, n);
}

void *outlet_float(void *o, double f)
{
    return send_number<false>(o, s_float, atomtype_float, f);
}

void *outlet_list(void *o, t_symbol *s, short argc, t_atom *argv)
{
    t_outlet *x = static_cast<t_outlet *>(o);
    if (!valid_outlet(x))
        return nullptr;
    if (argc < 0)
        argc = 0;
    return send_frame(x, Mode::plain, Message{s ? s : s_list, argc, argv}, true, [&](t_dll *c, t_msg_stack *st, t_symbol *) {
        monitor(c, s_list, argc, argv);
        if (!trace_target(st, x, c))
            return false;
        stdlist(c->d_target, s_list, argc, argv);
        return true;
    });
}

namespace {
void *anything(t_outlet *x, t_symbol *s, short argc, t_atom *argv, long exact)
{
    if (!valid_outlet(x))
        return nullptr;
    if (argc < 0)
        argc = 0;
    return send_frame(x, Mode::plain, Message{s, argc, argv}, true, [&](t_dll *c, t_msg_stack *st, t_symbol *) {
        t_object *r = static_cast<t_object *>(c->d_target);
        struct _messlist *m = typedmess_lookup(r, s, exact);
        if (!m)
            return true;
        monitor(c, s, argc, argv);
        if (!trace_target(st, x, c))
            return false;
        typedmess_fun(r, m, s, argc, argv);
        return true;
    });
}
} // namespace

void *outlet_anything(void *o, t_symbol *s, short argc, t_atom *argv)
{
    return anything(static_cast<t_outlet *>(o), s, argc, argv, 0);
}

void *outlet_anything_exact(void *o, t_symbol *s, short argc, t_atom *argv)
{
    return anything(static_cast<t_outlet *>(o), s, argc, argv, 1);
}

void *outlet_fixfix(void *o, t_atom_long a, t_atom_long b)
{
    t_outlet *x = static_cast<t_outlet *>(o);
    if (!valid_outlet(x))
        return nullptr;
    t_atom av[2];
    av[0].type = av[1].type = atomtype_long;
    av[0].value.w_long = a;
    av[1].value.w_long = b;
    return send_frame(x, Mode::fixfix, Message{s_fixfix, 2, av}, true, [&](t_dll *c, t_msg_stack *st, t_symbol *type) {
        if (!trace_target(st, x, c))
            return false;
        t_object *r = static_cast<t_object *>(c->d_target);
        method fn = type == s_fixfix ? c->d_fn : getfn(r, s_fixfix);
        if (fn)
            reinterpret_cast<void (*)(t_object *, t_atom_long, t_atom_long)>(reinterpret_cast<void (*)(void)>(fn))(r, a, b);
        return true;
    });
}

namespace {
// The walk of outlet_substmess; with leftmostonly a connection ending at an inlet record is
// reported and skipped instead of being handed to the inlet's owner.
void *substmess_walk(void *o, t_outlet *firstsubstitute, t_symbol *s, short argc, t_atom *argv, bool leftmostonly)
{
    t_outlet *x = static_cast<t_outlet *>(o);
    if (!valid_outlet(x))
        return nullptr;
    if (argc < 0)
        argc = 0;
    return send_frame(x, Mode::plain, Message{s, argc, argv}, true, [&](t_dll *c, t_msg_stack *st, t_symbol *) {
        if (!trace_target(st, x, c))
            return false;
        t_object *r = static_cast<t_object *>(c->d_target);
        if (inlet_isinlet(r)) {
            t_object *owner = reinterpret_cast<t_inlet *>(r)->i_owner;
            if (leftmostonly || !is_live(owner)) {
                error("grab: can only connect to leftmost inlet");
                return true;
            }
            r = owner;
        }
        substmess(r, x, firstsubstitute, s, argc, argv);
        return true;
    });
}
} // namespace

void *outlet_substmess(void *o, t_outlet *firstsubstitute, t_symbol *s, short argc, t_atom *argv)
{
    return substmess_walk(o, firstsubstitute, s, argc, argv, false);
}

void *outlet_substmess_leftmost(void *o, t_outlet *firstsubstitute, t_symbol *s, short argc, t_atom *argv)
{
    return substmess_walk(o, firstsubstitute, s, argc, argv, true);
}

void *outlet_fanmess(void *o, t_outlet *firstsubstitute, t_symbol *s, short argc, t_atom *argv)
{
    t_outlet *x = static_cast<t_outlet *>(o);
    if (!valid_outlet(x))
        return nullptr;
    if (argc < 0)
        argc = 0;
    return send_frame(x, Mode::plain, Message{s, argc, argv}, false, [&](t_dll *c, t_msg_stack *, t_symbol *) {
        outlet_substmess(c->d_target, firstsubstitute, s, argc, argv);
        return true;
    });
}

// ---- helpers for receivers -------------------------------------------------------------------

void nomess(void *object, t_symbol *s)
{
    if (!is_live(object)) {
        error("bad receiver");
        return;
    }
    if (!s) {
        error("bad message");
        return;
    }
    object_error(object, "doesn't understand \"%s\"", s->name);
}

void stdlist(void *object, t_symbol *s, short argc, t_atom *argv)
{
    if (argc <= 0 || !argv)
        return;
    t_object *x = static_cast<t_object *>(object);
    if (!is_live(x)) {
        nomess(x, s);
        return;
    }
    define_outlet_class();
    t_noxclass *c = object_class(x);
    if (c->shortheader) {
        reinterpret_cast<void (*)(t_object *, t_symbol *, short, t_atom *)>(reinterpret_cast<void (*)(void)>(getfn(x, s_list)))(x, s, argc, argv);
        return;
    }
    if (method fn = zgetfn(x, s_list)) {
        reinterpret_cast<void (*)(t_object *, t_symbol *, short, t_atom *)>(reinterpret_cast<void (*)(void)>(fn))(x, s, argc, argv);
        return;
    }
    if (argc > 1) {
        t_inlet *i = reinterpret_cast<t_inlet *>(x->o_inlet);
        if (i && !inlet_isinlet(i))
            i = nullptr; // the placeholder: no inlet records
        for (short k = 1; k < argc && i; ++k) {
            t_inlet *next = i->i_next; // read first: the receiver may delete this inlet
            if (argv[k].type == atomtype_long)
                inlet_int(i, argv[k].value.w_long);
            else if (argv[k].type == atomtype_float)
                inlet_float(i, argv[k].value.w_float);
            if (!is_live(x))
                return;
            i = (next && inlet_isinlet(next)) ? next : nullptr;
        }
    }
    if (argv[0].type == atomtype_float)
        reinterpret_cast<void (*)(t_object *, double)>(reinterpret_cast<void (*)(void)>(getfn(x, s_float)))(x, argv[0].value.w_float);
    else if (argv[0].type == atomtype_long)
        reinterpret_cast<void (*)(t_object *, t_atom_long)>(reinterpret_cast<void (*)(void)>(getfn(x, s_int)))(x, argv[0].value.w_long);
}

void stdfloat(void *object, double f)
{
    t_object *x = static_cast<t_object *>(object);
    define_outlet_class();
    method fn = egetfn(x, s_int);
    if (!fn)
        return;
    reinterpret_cast<void (*)(t_object *, t_atom_long)>(reinterpret_cast<void (*)(void)>(fn))(x, nox_double_to_long(f));
}

void *varmess(void *object, t_symbol *s, short n, void *a, void *b, void *c)
{
    if (n < 0 || n > 3) {
        bug("varmess");
        return nullptr;
    }
    method fn = getfn(static_cast<t_object *>(object), s);
    if (!fn)
        return nullptr;
    switch (n) {
    case 0: return fn(object);
    case 1: return fn(object, a);
    case 2: return fn(object, a, b);
    default: return fn(object, a, b, c);
    }
}

void substmess(void *object, t_outlet *stopoutlet, t_outlet *firstsubstitute, t_symbol *s, short argc,
               t_atom *argv)
{
    t_object *x = static_cast<t_object *>(object);
    if (!has_chain(x))
        return;
    // Each redirected outlet keeps its own connection list (connection changes made meanwhile act
    // on it); only deliveries through it walk the substitute's list instead.
    struct Saved {
        t_outlet *outlet;
        t_outlet *redirect;
        t_ptr_int reserved[2];
    } saved[SUBSTMESS_MAXOUTLETS];
    DeliveryRecord *rec = record();
    if (!rec)
        return;
    section_enter(rec); // outlets freed meanwhile keep their memory until the restore below
    // Deliveries take the full path, which reads the redirects, from before the first one is
    // stored until after the last is restored.
    slow_reason_raise();
    int n = 0;
    t_outlet *mine = reinterpret_cast<t_outlet *>(x->o_outlet);
    t_outlet *sub = firstsubstitute;
    while (mine && sub) {
        if (n == SUBSTMESS_MAXOUTLETS) {
            bug("substmess: too many outlets");
            break;
        }
        OutletBody *mb = body(mine);
        saved[n] = {mine, mb->redirect.load(std::memory_order_relaxed), {mine->o_reserved[0], mine->o_reserved[1]}};
        ++n;
        t_outlet *target = body(sub)->redirect.load(std::memory_order_relaxed);
        mb->redirect.store(target ? target : sub, std::memory_order_relaxed);
        mine->o_reserved[0] = mine->o_reserved[1] = 0;
        if (!sub->o_next || sub->o_next == stopoutlet)
            break;
        sub = sub->o_next;
        mine = mine->o_next;
    }
    typedmess(x, s, argc, argv);
    // Restore exactly the outlets redirected above; those freed meanwhile are dead but their
    // memory is still there.
    for (int k = 0; k < n; ++k) {
        t_outlet *o = saved[k].outlet;
        body(o)->redirect.store(saved[k].redirect, std::memory_order_relaxed);
        if (body(o)->dead.load(std::memory_order_relaxed))
            continue;
        o->o_reserved[0] = saved[k].reserved[0];
        o->o_reserved[1] = saved[k].reserved[1];
    }
    slow_reason_lower();
    section_leave(rec);
}

// ---- queries and small operations ----------------------------------------------------------------

t_atom_long outlet_count(void *object)
{
    t_object *x = static_cast<t_object *>(object);
    if (!has_chain(x))
        return 0;
    t_atom_long n = 0;
    for (t_outlet *o = reinterpret_cast<t_outlet *>(x->o_outlet); o; o = o->o_next)
        ++n;
    return n;
}

t_outlet *outlet_nth(void *object, t_atom_long n)
{
    t_object *x = static_cast<t_object *>(object);
    if (!has_chain(x) || n < 0)
        return nullptr;
    t_outlet *o = reinterpret_cast<t_outlet *>(x->o_outlet);
    for (; o && n > 0; --n)
        o = o->o_next;
    return o;
}

t_atom_long outlet_ordinal(t_outlet *x)
{
    if (!valid_outlet(x) || !has_chain(x->o_owner))
        return 0;
    t_atom_long n = 0;
    for (t_outlet *o = reinterpret_cast<t_outlet *>(x->o_owner->o_outlet); o; o = o->o_next, ++n)
        if (o == x)
            return n;
    return n;
}

void *outlet_get(t_outlet *x)
{
    if (!valid_outlet(x))
        return nullptr;
    for (t_dll *c = head_of(x); c; c = next_of(c))
        if (!removed(c))
            return c->d_target;
    return nullptr;
}

void outlet_call(t_outlet *x, void (*fn)(void *arg, void *receiver), void *arg)
{
    if (!valid_outlet(x) || !fn)
        return;
    DeliveryRecord *r = record();
    if (!r)
        return;
    section_enter(r);
    for (t_dll *c = head_of(x); c; c = next_of(c))
        if (!removed(c))
            fn(arg, c->d_target);
    section_leave(r);
}

void outlet_free_after_delivery_owned(void *o, void *owner)
{
    if (!o)
        return;
    DeliveryRecord *r = t_record;
    if (!r || r->inside == 0) {
        object_free(o);
        return;
    }
    if (!r->pending)
        r->pending = new std::vector<Pending>;
    r->pending->push_back({static_cast<t_object *>(o), owner});
}

void outlet_free_after_delivery(void *o)
{
    outlet_free_after_delivery_owned(o, nullptr);
}

void outlet_free_pending_of(void *owner)
{
    DeliveryRecord *r = t_record;
    if (!r || !r->pending || !owner)
        return;
    // Taken out first: a free may add to the list.
    std::vector<t_object *> mine;
    auto &list = *r->pending;
    auto keep = list.begin();
    for (auto it = list.begin(); it != list.end(); ++it) {
        if (it->owner == owner)
            mine.push_back(it->object);
        else
            *keep++ = *it;
    }
    list.erase(keep, list.end());
    for (t_object *o : mine)
        object_free(o);
}

void outlet_hold_begin(void)
{
    if (DeliveryRecord *r = record())
        section_enter(r);
}

void outlet_hold_end(void)
{
    DeliveryRecord *r = t_record;
    if (r && r->inside > 0)
        section_leave(r);
}

t_atom_long outlet_free_pending_count(void)
{
    DeliveryRecord *r = t_record;
    return r && r->pending ? static_cast<t_atom_long>(r->pending->size()) : 0;
}

void outlet_free_pending_now(void)
{
    if (DeliveryRecord *r = t_record)
        free_pending(r);
}

void outlet_free_when_unreachable(void *o)
{
    if (o)
        retire(static_cast<t_object *>(o));
}

t_atom_long outlet_connected(t_outlet *x, void *object)
{
    if (!valid_outlet(x) || !object)
        return 0;
    for (t_dll *c = head_of(x); c; c = next_of(c)) {
        if (removed(c))
            continue;
        if (c->d_target == object)
            return 1;
        if (inlet_isinlet(c->d_target) && static_cast<t_inlet *>(c->d_target)->i_owner == object)
            return 1;
    }
    return 0;
}

t_atom_long outlet_enable(t_outlet *x, short on)
{
    if (!valid_outlet(x))
        return 0;
    if (on)
        x->o_flags &= ~OUTLET_FLAG_DISABLED;
    else
        x->o_flags |= OUTLET_FLAG_DISABLED;
    return (unsigned char)x->o_flags;
}

void outlet_msg(t_outlet *x, t_symbol *classname, t_symbol *s, void *a, void *b)
{
    if (!valid_outlet(x))
        return;
    for (t_dll *c = head_of(x); c; c = next_of(c)) {
        if (removed(c) || !inlet_isinlet(c->d_target))
            continue;
        t_object *owner = static_cast<t_inlet *>(c->d_target)->i_owner;
        if (is_live(owner) && object_classname(owner) == classname)
            object_method(owner, s, a, b);
    }
}

namespace {
void notify_upstream(t_inlet *relay, int depth)
{
    if (!relay || depth > 64)
        return;
    for (t_dll *r = relay->i_connections; r; r = r->d_next) {
        t_outlet *src = reinterpret_cast<t_outlet *>(r->d_fn);
        if (!valid_outlet(src))
            continue;
        if (src->o_relay) {
            notify_upstream(src->o_relay, depth + 1);
        } else if (is_live(src->o_owner)) {
            if (method fn = zgetfn(src->o_owner, s_userconnect))
                fn(src->o_owner, src);
        }
    }
}

t_atom_long s2(t_outlet *x, t_symbol *s, int depth)
{
    if (!x->o_relay)
        return x->o_type == s;
    if (depth > 64)
        return 0;
    for (t_dll *r = x->o_relay->i_connections; r; r = r->d_next) {
        t_outlet *src = reinterpret_cast<t_outlet *>(r->d_fn);
        if (!valid_outlet(src))
            continue;
        if (!src->o_relay)
            return src->o_type == s;
        if (s2(src, s, depth + 1))
            return 1;
    }
    return 0;
}
} // namespace

void outlet_notify(t_outlet *x)
{
    if (!valid_outlet(x))
        return;
    define_outlet_class();
    if (x->o_relay) {
        notify_upstream(x->o_relay, 0);
    } else if (is_live(x->o_owner)) {
        if (method fn = zgetfn(x->o_owner, s_userconnect))
            fn(x->o_owner, x);
    }
}

t_atom_long outlet_s2(t_outlet *x, t_symbol *s)
{
    return valid_outlet(x) ? s2(x, s, 0) : 0;
}

void printobject(void *object)
{
    t_object *x = static_cast<t_object *>(object);
    if (!x || x->o_magic != OB_MAGIC) {
        post("corrupt object -- bad magic number");
        return;
    }
    if (!has_chain(x))
        return;
    for (t_outlet *o = reinterpret_cast<t_outlet *>(x->o_outlet); o; o = o->o_next)
        post("outlet %s", o->o_type ? o->o_type->name : "(nil)");
    for (t_inlet *i = reinterpret_cast<t_inlet *>(x->o_inlet); i && inlet_isinlet(i); i = i->i_next)
        post("inlet %s", i->i_accepted ? i->i_accepted->name : "(nil)");
}

void outlet_printout(t_outlet *x)
{
    if (!valid_outlet(x))
        return;
    post("outlet:");
    for (t_dll *c = head_of(x); c; c = next_of(c)) {
        if (removed(c))
            continue;
        poststring(" ");
        poststring(is_live(c->d_target) ? object_classname(c->d_target)->name : "(null)");
    }
}

// ---- overflow handling ---------------------------------------------------------------------------

t_object *object_top_patcher(t_object *x)
{
    if (!is_live(x))
        return nullptr;
    define_outlet_class();
    t_object *p = nullptr;
    if (object_classname(x) == s_jpatcher)
        p = x;
    else if (has_chain(x) || object_class(x)->obexoffset > 0) {
        if (object_obex_lookup(x, s_pP, &p) != NOX_ERR_NONE)
            p = nullptr;
    }
    if (!is_live(p))
        return nullptr;
    if (s_hooks.toppatcher) {
        t_object *top = s_hooks.toppatcher(p);
        if (top)
            p = top;
    }
    return p;
}

t_object *object_top_patcher_with_fallback(t_object *x)
{
    t_object *p = object_top_patcher(x);
    if (p || !has_chain(x))
        return p;
    t_outlet *first = reinterpret_cast<t_outlet *>(x->o_outlet);
    if (!first || !valid_outlet(first))
        return nullptr;
    t_dll *c = head_of(first);
    while (c && removed(c))
        c = next_of(c);
    if (!c)
        return nullptr;
    t_object *r = static_cast<t_object *>(c->d_target);
    if (inlet_isinlet(r))
        r = static_cast<t_inlet *>(static_cast<void *>(r))->i_owner;
    else if (valid_outlet(r))
        r = reinterpret_cast<t_outlet *>(r)->o_owner;
    return object_top_patcher(r);
}

void object_patcher_disableoutlets(t_object *x)
{
    t_object *p = object_top_patcher_with_fallback(x);
    if (!p)
        return;
    if (!set_disabled(p, true))
        return; // already disabled
    outlet_insideoverflow_increment();
    define_listener_class();
    auto *l = s_listener_class ? static_cast<ErrorListener *>(object_alloc(s_listener_class)) : nullptr;
    if (!l) {
        error("%s", OUTLET_OVERFLOW_TEXT);
        return;
    }
    l->patcher = p;
    l->object = x;
    l->qelem = qelem_new(l, listener_show);
    if (l->qelem)
        qelem_set(l->qelem);
    else
        listener_show(l);
}

t_atom_long object_patcher_outletsdisabled(t_object *x)
{
    if (!x)
        return 0;
    t_object *p = object_top_patcher_with_fallback(x);
    return p ? get_disabled(p) : 0;
}

// The slow-path word counts each share of the overflow counter: raised before the counter, lowered
// after it, so it is never zero while the counter is not.
void outlet_insideoverflow_increment(void)
{
    slow_reason_raise();
    s_outlet_insideoverflow.fetch_add(1, std::memory_order_acq_rel);
}

void outlet_insideoverflow_decrement(void)
{
    s_outlet_insideoverflow.fetch_sub(1, std::memory_order_acq_rel);
    slow_reason_lower();
}

t_atom_long outlet_insideoverflow_get(void)
{
    return s_outlet_insideoverflow.load();
}

t_object *outlet_lastoverflowowner(void)
{
    return s_lastoverflowowner.load();
}

// After the stack-overflow alert: forgets the last overflow owner. The counter is left as it is:
// it counts threads still unwinding and patchers whose outlets are still off, and each of those
// takes its own share back (the outermost return, the dismissed error).
void outlet_resume(void)
{
    s_lastoverflowowner.store(nullptr);
}

// Frees the calling thread's delivery record. The key lives for the whole run, so other threads
// that are delivering meanwhile are not disturbed.
void outlet_thread_destroy(void)
{
    DeliveryRecord *r = t_record;
    if (!r)
        return;
    if (r->overflowed)
        outlet_insideoverflow_decrement();
    r->inside = 0;
    if (r->pending)
        free_pending(r);
    t_record = nullptr;
    t_fastlimit = kNoFastPath;
    systhread_setspecific(s_outlet_threadspecific_key, nullptr);
    if (r->slot)
        slot_release(r->slot);
    sysmem_freeptr(r);
}

void outlet_setpatcherhooks(const t_outlet_patcherhooks *hooks)
{
    s_hooks = hooks ? *hooks : t_outlet_patcherhooks{};
}

namespace nox_outlet_internal {
std::recursive_mutex &wiring_lock()
{
    static std::recursive_mutex *m = new std::recursive_mutex; // never destroyed: used until exit
    return *m;
}

void unlink_record(t_outlet *x, t_dll *c)
{
    // Deliveries may be standing on c: it keeps its next link and is only marked, and its memory
    // goes once they have all left.
    __atomic_fetch_or(&c->d_flags, (uint64_t)DLL_FLAG_REMOVED, __ATOMIC_RELAXED);
    t_dll *next = c->d_next;
    if (c->d_prev)
        __atomic_store_n(&c->d_prev->d_next, next, __ATOMIC_RELEASE);
    else if (x->o_connections == c)
        __atomic_store_n(&x->o_connections, next, __ATOMIC_RELEASE);
    if (next)
        next->d_prev = c->d_prev;
    c->d_prev = nullptr;
    refresh_direct(x);
    retire(&c->d_ob);
}

void publish_head(t_outlet *x, t_dll *c)
{
    __atomic_store_n(&x->o_connections, c, __ATOMIC_RELEASE);
    refresh_direct(x);
}

void section_enter()
{
    if (DeliveryRecord *r = record())
        ::section_enter(r);
}

void section_leave()
{
    if (DeliveryRecord *r = t_record)
        ::section_leave(r);
}

void monitors_changed(int delta)
{
    if (delta > 0)
        s_slow_word.fetch_add(kMonitorUnit * static_cast<uint64_t>(delta), std::memory_order_seq_cst);
    else
        s_slow_word.fetch_sub(kMonitorUnit * static_cast<uint64_t>(-delta), std::memory_order_release);
}

void tracing_switched(bool on)
{
    if (on)
        slow_reason_raise();
    else
        slow_reason_lower();
}
} // namespace nox_outlet_internal
