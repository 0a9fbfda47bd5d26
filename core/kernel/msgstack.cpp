// The message trace stack (one per thread) and the step debugger's states and nested loop.
#include "core/kernel/msgstack.h"

#include "core/shell/console.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "core/kernel/atom.h"
#include "core/kernel/attr.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/class.h"
#include "core/kernel/class_internal.h"
#include "core/kernel/connection.h"
#include "core/kernel/inlet.h"
#include "core/kernel/linklist.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/outlet.h"
#include "core/kernel/outlet_internal.h"
#include "core/kernel/registry.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/kernel/sysstring.h"
#include "core/kernel/systhread.h"
#include "core/kernel/typedmess.h"
#include "core/sched/scheduler.h"
#include "core/kernel/attr_typed.h"
#include "core/shell/post.h"
#include "system/systime.h"

// Services of the patcher layers above, reached when present.
extern "C" {
t_atom_long wiretap_get_id(t_object *wiretap) __attribute__((weak));
}

// Set to 1 when a stop begins or the user pauses. While it is 1, message_debug_outlet_target
// enters the nested loop at every hand-over, not only at watchpoints. Continue, abort and
// auto-continue clear it, and so does popping the last entry.
volatile char g_msg_debug_stepping = 0;
// Raised by abort, or when the application reports it is quitting during a stop. While it is set,
// msg_stack_stats_pop leaves the statistics tree as it is. It is cleared when the stack empties.
volatile char g_msg_debug_wantabort = 0;
// 1 only while msg_stack_traceloop is inside its nested loop. msg_debug_step, and so continue and
// abort, end nothing outside it.
volatile char g_msg_debug_intraceloop = 0;
// Set by auto-continue so that watchpoints are passed over. When the stack next empties with this
// set, tracing is switched off and the tracing_ended hook runs.
volatile char g_msg_debug_ignorebreaks = 0;
volatile char g_msg_debug_autostep = 0;
// Used in milliseconds. For example, a stop at systime 10000 with this interval sets the next step
// time to 12000.
double g_msg_debug_autostepinterval = 2000.;
double g_msg_debug_nextsteptime = 0.;
std::atomic<char> nox_outlet_internal::g_tracing_switch{0};
// Only ever incremented. Once it reaches MSG_STACK_MAXSTATS, msg_stack_stats_push makes no further
// records for the rest of the run.
t_atom_long g_msg_debug_stat_count = 0;

namespace {

using nox_class_internal::as_method;

// All-null hooks mean run and quit fall back to sending messages to the application object, and
// quitting and tracing_ended are skipped.
t_msg_debug_hooks s_hooks = {};

// These class pointers stay null until msg_stack_init, and stay null if class_new fails. The push
// calls then return null.
t_noxclass *s_stack_class = nullptr;
t_noxclass *s_node_class = nullptr;
t_noxclass *s_stats_class = nullptr;
std::once_flag s_init_once;

// Filled once by msg_stack_init. Every function that uses them must run after it, which
// msg_stack_current ensures.
t_symbol *s_stack_ns, *s_modified, *s_run, *s_quit, *s_noxapplication, *s_nox, *s_showdebugger,
    *s_pP, *s_patcher, *s_linefromobjects, *s_pulsate, *s_wiretap;

// The table of stacks, keyed by thread. Guarded by s_table_lock; each thread also caches its own.
std::mutex s_table_lock;
// Consulted only when the calling thread's cache is empty. A thread handle already present gets
// its existing stack back, rather than a second one being made.
std::unordered_map<t_systhread, t_msg_stack *> *s_table = nullptr;
// A per-thread cache, so the common path of msg_stack_current takes no lock.
thread_local t_msg_stack *t_stack = nullptr;

using nox_kernel_internal::is_live;

// A scoped guard over a stack's own mutex. If that mutex could not be made (s_lock is null), it
// locks nothing.
struct StackLock {
    t_msg_stack *x;
    explicit StackLock(t_msg_stack *s) : x(s)
    {
        if (x->s_lock)
            systhread_mutex_lock(static_cast<t_systhread_mutex>(x->s_lock));
    }
    ~StackLock()
    {
        if (x->s_lock)
            systhread_mutex_unlock(static_cast<t_systhread_mutex>(x->s_lock));
    }
};

// A connection may target an inlet rather than an object. The entry records the inlet's owner, so
// the debugger always names an object.
t_object *receiver_object(void *r)
{
    if (inlet_isinlet(r))
        return static_cast<t_inlet *>(r)->i_owner;
    return static_cast<t_object *>(r);
}

void notify_modified(t_msg_stack *x)
{
    // Notifies only after a view has called addclient; with no clients the notification is
    // skipped.
    if (x->s_clients > 0)
        object_notify(x, s_modified, nullptr);
}

t_object *application()
{
    // The application object is whatever is bound to "noxapplication". Null is returned unless
    // that object is still live.
    t_object *app = s_noxapplication ? static_cast<t_object *>(s_noxapplication->thing) : nullptr;
    return is_live(app) ? app : nullptr;
}

double now_ms()
{
    using namespace std::chrono;
    // Uses the steady clock so that statistics durations are unaffected by wall-clock changes. Its
    // epoch is arbitrary, so only differences between two readings mean anything.
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

// ---- class methods -------------------------------------------------------------------------------

void node_free(t_msg_stack_node *x)
{
    // Releases the argument copy made by msg_stack_push. The count is reset with the pointer, so a
    // later read of the arguments attribute yields none.
    if (x->n_args)
        sysmem_freeptr(x->n_args);
    x->n_args = nullptr;
    x->n_count = 0;
}

// getsrc and getdst give views the two ends of the entry's hand-over.
t_object *node_getsrc(t_msg_stack_node *x) { return x->n_source; }
t_object *node_getdst(t_msg_stack_node *x) { return x->n_destination; }

void stack_free(t_msg_stack *x)
{
    // Pops every entry while the mutex still exists, since each pop takes the lock. Only then is
    // the mutex freed.
    msg_stack_obliterate(x);
    if (x->s_lock)
        systhread_mutex_free(static_cast<t_systhread_mutex>(x->s_lock));
    x->s_lock = nullptr;
}

// ---- the read-only attributes of entries ------------------------------------------------------------
//
// They are what the debugger window lists. They are made when the first view becomes a client of
// a stack (addclient), since nothing else reads them.

// One atom into the caller's array, or into a new one when the caller gave none.
t_noxerr fill_one(long *ac, t_atom **av, const t_atom &value)
{
    // Fails when the caller gave no place for the count or the array.
    if (!ac || !av)
        return NOX_ERR_GENERIC;
    // With no caller array (count of zero or less, or a null pointer), a new one-atom array is
    // allocated for the caller to own. Otherwise the caller's first slot is overwritten, so it
    // must hold at least one atom.
    if (*ac <= 0 || !*av) {
        *av = static_cast<t_atom *>(sysmem_newptr(sizeof(t_atom)));
        if (!*av)
            return NOX_ERR_OUT_OF_MEM;
    }
    **av = value;
    *ac = 1;
    return NOX_ERR_NONE;
}

t_noxerr fill_sym(long *ac, t_atom **av, t_symbol *s)
{
    t_atom a;
    atom_setsym(&a, s);
    return fill_one(ac, av, a);
}

t_symbol *none_sym()
{
    // A function-local static, so gensym runs only on the first call.
    static t_symbol *s = gensym("<none>");
    return s;
}

t_noxerr node_classsym(t_msg_stack_node *x, void *, long *ac, t_atom **av)
{
    return fill_sym(ac, av, is_live(x->n_destination) ? object_classname(x->n_destination) : none_sym());
}

t_noxerr node_messagesym(t_msg_stack_node *x, void *, long *ac, t_atom **av)
{
    return fill_sym(ac, av, x->n_selector ? x->n_selector : gensym(""));
}

t_noxerr node_arguments(t_msg_stack_node *x, void *, long *ac, t_atom **av)
{
    if (!ac || !av)
        return NOX_ERR_GENERIC;
    // For example, a caller array of 3 against an entry of 5 arguments copies the first 3 and
    // reports 3. No caller array allocates room for all 5. Zero arguments with no array leaves *av
    // null and reports 0.
    long n = (long)x->n_count;
    if (*ac > 0 && *av) {
        if (n > *ac)
            n = *ac;
    } else {
        *av = n ? static_cast<t_atom *>(sysmem_newptr(n * (long)sizeof(t_atom))) : nullptr;
        if (n && !*av)
            return NOX_ERR_OUT_OF_MEM;
    }
    if (n)
        std::memcpy(*av, x->n_args, n * sizeof(t_atom));
    *ac = n;
    return NOX_ERR_NONE;
}

t_noxerr node_patchersym(t_msg_stack_node *x, void *, long *ac, t_atom **av)
{
    t_object *patcher = nullptr;
    if (is_live(x->n_destination)) {
        // The patcher is looked up first through the object's "#P" obex entry, then through its
        // "patcher" attribute.
        if (object_obex_lookup(x->n_destination, s_pP, &patcher) != NOX_ERR_NONE)
            patcher = nullptr;
        if (!patcher)
            patcher = static_cast<t_object *>(object_attr_getobj(x->n_destination, s_patcher));
    }
    t_symbol *name = none_sym();
    if (is_live(patcher)) {
        long n = 0;
        t_atom *a = nullptr;
        // A name is taken only when the first atom is a symbol. The array that getvalueof
        // allocates is freed either way.
        if (object_attr_getvalueof(patcher, gensym("name"), &n, &a) == NOX_ERR_NONE && n > 0 &&
            a[0].type == atomtype_sym)
            name = a[0].value.w_sym;
        if (a)
            sysmem_freeptr(a);
    }
    return fill_sym(ac, av, name);
}

t_noxerr node_breakpoint(t_msg_stack_node *x, void *, long *ac, t_atom **av)
{
    t_atom a;
    // A watchpoint of 0 means none was found, and it is shown as an empty symbol rather than a
    // number.
    if (x->n_watchpoint)
        atom_setlong(&a, x->n_watchpoint);
    else
        atom_setsym(&a, gensym(""));
    return fill_one(ac, av, a);
}

t_noxerr node_senderclasssym(t_msg_stack_node *x, void *, long *ac, t_atom **av)
{
    return fill_sym(ac, av, is_live(x->n_source) ? object_classname(x->n_source) : none_sym());
}

std::once_flag s_attr_once;

void install_node_attributes()
{
    // Runs at most once per process. If the node class does not exist at that moment, the flag is
    // still used up and the attributes are not added later.
    std::call_once(s_attr_once, [] {
        if (!s_node_class)
            return;
        struct Def {
            const char *name;
            const char *type;
            method get;
            const char *label;
        } defs[] = {
            {"classsym", "symbol", as_method(node_classsym), "Target Class"},
            {"messagesym", "symbol", as_method(node_messagesym), "Message Name"},
            {"arguments", "atom", as_method(node_arguments), "Message Arguments"},
            {"patchersym", "symbol", as_method(node_patchersym), "Patcher Name"},
            {"breakpoint", "atom", as_method(node_breakpoint), "Watchpoint Number"},
            {"senderclasssym", "symbol", as_method(node_senderclasssym), "Sender Class"},
        };
        for (const Def &d : defs) {
            // No setter is passed, so the debugger can read these attributes but not write them.
            t_object *attr = attribute_new(d.name, gensym(d.type), 0x202, d.get, nullptr);
            if (!attr)
                continue;
            class_addattr(s_node_class, attr);
            t_atom label;
            atom_setsym(&label, gensym(d.label));
            // Gives each attribute the label the debugger window shows for it.
            class_attr_addattr_atoms(s_node_class, gensym(d.name), "label", gensym("symbol"), 0, 1, &label);
        }
    });
}

t_msg_stack_node *stack_getbase(t_msg_stack *x) { return x->s_bottom; }
t_msg_stack_node *stack_gettop(t_msg_stack *x) { return msg_stack_top(x); }
// The first client causes the node attributes to be installed. From then on, msg_stack_push
// registers each new entry in the "stack" namespace; entries pushed earlier stay unregistered.
void stack_addclient(t_msg_stack *x)
{
    install_node_attributes();
    ++x->s_clients;
}
void stack_removeclient(t_msg_stack *x)
{
    // Never drops below zero, so an unmatched remove cannot cancel out a later add.
    if (x->s_clients > 0)
        --x->s_clients;
}

void stats_free(t_msg_stack_stats *x)
{
    // Each child is freed with object_free, which runs stats_free on it in turn, so the whole
    // subtree goes. The list itself is then released with linklist_chuck.
    if (x->s_children) {
        // The children are freed with their parent.
        t_atom_long n = linklist_getsize(x->s_children);
        for (t_atom_long i = 0; i < n; ++i)
            object_free(linklist_getindex(x->s_children, i));
        linklist_chuck(x->s_children);
        x->s_children = nullptr;
    }
}

} // namespace

// ---- start-up and the switch ---------------------------------------------------------------------

void msg_stack_init(void)
{
    // Whichever thread first calls this or msg_stack_current makes all symbols, classes and the
    // table. Later calls wait for that to finish and then do nothing.
    std::call_once(s_init_once, [] {
        s_stack_ns = gensym("stack");
        s_modified = gensym("modified");
        s_run = gensym("run");
        s_quit = gensym("quit");
        s_noxapplication = gensym("noxapplication");
        s_nox = gensym("nox");
        s_showdebugger = gensym("showdebugger");
        s_pP = gensym("#P");
        s_patcher = gensym("patcher");
        s_linefromobjects = gensym("linefromobjects");
        s_pulsate = gensym("pulsate");
        s_wiretap = gensym("wiretap");
        t_symbol *nobox = gensym("nobox");

        // The three classes are registered in the "nobox" namespace. Their methods are typed
        // private, so they are reached through object_method, as views do.
        t_noxclass *c = class_new("msg_stack", nullptr, as_method(stack_free), sizeof(t_msg_stack), nullptr, 0);
        if (c) {
            class_addmethod(c, as_method(stack_getbase), "getstackbase", atomtype_private, 0);
            class_addmethod(c, as_method(stack_gettop), "getstacktop", atomtype_private, 0);
            class_addmethod(c, as_method(stack_addclient), "addclient", atomtype_private, 0);
            class_addmethod(c, as_method(stack_removeclient), "removeclient", atomtype_private, 0);
            class_register(nobox, c);
        }
        s_stack_class = c;

        c = class_new("msg_stack_node", nullptr, as_method(node_free), sizeof(t_msg_stack_node), nullptr, 0);
        if (c) {
            class_addmethod(c, as_method(msg_stack_node_getsize), "getsize", atomtype_private, 0);
            class_addmethod(c, as_method(msg_stack_node_getindex), "getindex", atomtype_private, 0);
            class_addmethod(c, as_method(node_getsrc), "getsrc", atomtype_private, 0);
            class_addmethod(c, as_method(node_getdst), "getdst", atomtype_private, 0);
            class_register(nobox, c);
        }
        s_node_class = c;

        c = class_new("msg_stack_stats", nullptr, as_method(stats_free), sizeof(t_msg_stack_stats), nullptr, 0);
        if (c)
            class_register(nobox, c);
        s_stats_class = c;

        {
            std::lock_guard<std::mutex> g(s_table_lock);
            // The table is made under its lock, because msg_stack_current reads it under that same
            // lock.
            s_table = new std::unordered_map<t_systhread, t_msg_stack *>();
        }
        // Binds the address of msg_stack_current to a named symbol, so code that looks up that
        // symbol can reach the current thread's stack.
        gensym("__MSG_STACK_CURRENT__")->thing = reinterpret_cast<t_object *>(&msg_stack_current);
    });
}

void msg_debug_settracing(long on)
{
    // Deliveries read the switch through the slow-path word of the outlets, which counts the
    // switch once while it is on: raised before the switch reads as on, lowered after it reads
    // as off. The lock keeps two threads switching at once from counting it twice.
    static std::mutex s_switching;
    std::lock_guard<std::mutex> g(s_switching);
    const char want = on ? 1 : 0;
    // A request for the state already in force returns here, so tracing_switched runs once per
    // real change. On, on, off gives one true call and then one false call.
    if (nox_outlet_internal::g_tracing_switch.load(std::memory_order_relaxed) == want)
        return;
    if (want)
        nox_outlet_internal::tracing_switched(true);
    nox_outlet_internal::g_tracing_switch.store(want, std::memory_order_relaxed);
    if (!want)
        nox_outlet_internal::tracing_switched(false);
}

long msg_debug_tracing(void)
{
    return nox_outlet_internal::g_tracing_switch.load(std::memory_order_relaxed);
}

long msg_debug_traced(void)
{
    if (!nox_outlet_internal::g_tracing_switch.load(std::memory_order_relaxed))
        return 0;
    // Tracing applies to the calling thread only when the switch is on and the thread is the main
    // thread, or no scheduler threads are possible. A scheduler thread in threaded mode gets 0.
    return (!scheduler_any_threads_possible() || systhread_ismainthread()) ? 1 : 0;
}

void msg_debug_sethooks(const t_msg_debug_hooks *hooks)
{
    // The hooks are copied by value, so the caller's struct need not outlive the call. A null
    // argument restores every fallback.
    s_hooks = hooks ? *hooks : t_msg_debug_hooks{};
}

// ---- the stack -------------------------------------------------------------------------------------

t_msg_stack *msg_stack_current(void)
{
    if (t_stack)
        return t_stack;
    msg_stack_init();
    // If class creation failed, the result is null, and every caller has to accept a null stack.
    if (!s_stack_class)
        return nullptr;
    t_systhread self = systhread_self();
    {
        // The table is searched under the lock. The lock is released while a new stack is
        // allocated and registered, then taken again for the insert.
        std::lock_guard<std::mutex> g(s_table_lock);
        auto it = s_table->find(self);
        if (it != s_table->end())
            return t_stack = it->second;
    }
    auto *x = static_cast<t_msg_stack *>(object_alloc(s_stack_class));
    if (!x)
        return nullptr;
    x->s_thread = reinterpret_cast<void *>(self);
    t_systhread_mutex m = nullptr;
    // If the mutex cannot be made, s_lock stays null and StackLock on this stack locks nothing.
    if (systhread_mutex_new(&m, 0) == 0)
        x->s_lock = m;
    // Registered under a unique name in the "stack" namespace, where views can find it.
    object_register(s_stack_ns, symbol_unique(), x);
    {
        std::lock_guard<std::mutex> g(s_table_lock);
        (*s_table)[self] = x;
    }
    return t_stack = x;
}

t_msg_stack_node *msg_stack_push(t_msg_stack *x, t_object *destination, t_symbol *s, long argc, const t_atom *argv)
{
    if (!x || !s_node_class)
        return nullptr;
    auto *n = static_cast<t_msg_stack_node *>(object_alloc(s_node_class));
    if (!n)
        return nullptr;
    // Outlet pushes pass a null destination. It is filled in later by message_debug_outlet_target.
    n->n_destination = destination ? receiver_object(destination) : nullptr;
    n->n_selector = s;
    // The argument count is clamped. For example, argc 300 copies 256 atoms, and a negative argc
    // copies none.
    long count = argc < 0 ? 0 : (argc > MSG_STACK_MAXARGS ? MSG_STACK_MAXARGS : argc);
    if (count && argv) {
        n->n_args = static_cast<t_atom *>(sysmem_newptr(count * (long)sizeof(t_atom)));
        // If the copy cannot be allocated, n_count stays 0, and the entry shows no arguments even
        // though the message had some.
        if (n->n_args) {
            std::memcpy(n->n_args, argv, count * sizeof(t_atom));
            n->n_count = count;
        }
    }
    // Allocation and copying happen before the lock is taken; only registration and linking run
    // under it.
    StackLock g(x);
    if (x->s_clients > 0)
        object_register(s_stack_ns, symbol_unique(), n);
    // On an empty stack the new entry is both bottom and top.
    if (!x->s_top) {
        x->s_bottom = x->s_top = n;
    } else {
        x->s_top->n_above = n;
        n->n_below = x->s_top;
        x->s_top = n;
    }
    return n;
}

t_msg_stack_node *message_debug_push_outlet(t_msg_stack *x, t_outlet *outlet, t_symbol *s, long argc,
                                            const t_atom *argv)
{
    t_msg_stack_node *n = msg_stack_push(x, nullptr, s, argc, argv);
    if (n && outlet) {
        // The source and outlet number come from the outlet. The receiver is not known until a
        // connection is chosen.
        n->n_source = outlet->o_owner;
        n->n_outlet = outlet_ordinal(outlet);
    }
    return n;
}

void message_debug_outlet_target(t_msg_stack *x, t_outlet *, t_dll *connection)
{
    if (!x || !connection)
        return;
    // Runs once per connection. It rewrites the top entry's receiver and inlet and clears its
    // watchpoint, so one entry serves each connection in turn.
    t_msg_stack_node *top = msg_stack_top(x);
    if (top) {
        void *r = connection->d_target;
        top->n_destination = receiver_object(r);
        // Stored one higher than the inlet's ordinal, so that 0 can mean the object itself. Inlet
        // ordinal 0 is stored as 1.
        top->n_inlet = inlet_isinlet(r) ? inlet_ordinal(r) + 1 : 0;
        top->n_watchpoint = 0;
    }
    // Notifies both before and after any stop, so views show the stopped state and then the
    // resumed one.
    notify_modified(x);
    // Stops when the connection carries the watchpoint flag and breaks are not being ignored, or
    // at any connection while stepping.
    if (((__atomic_load_n(&connection->d_flags, __ATOMIC_RELAXED) & DLL_FLAG_WATCHPOINT) && !g_msg_debug_ignorebreaks) || g_msg_debug_stepping)
        msg_stack_traceloop(x);
    notify_modified(x);
}

void message_debug_pop_outlet(t_msg_stack *x, t_outlet *)
{
    if (!x)
        return;
    msg_stack_pop(x);
    notify_modified(x);
    // An empty stack means the outermost traced send has returned, so the stepping and abort
    // requests end here.
    if (!msg_stack_top(x)) {
        g_msg_debug_stepping = 0;
        g_msg_debug_wantabort = 0;
        // Only after an auto-continue does the stack emptying also switch tracing off and run the
        // tracing_ended hook.
        if (g_msg_debug_ignorebreaks && msg_debug_tracing()) {
            msg_debug_settracing(0);
            g_msg_debug_ignorebreaks = 0;
            if (s_hooks.tracing_ended)
                s_hooks.tracing_ended();
        }
    }
}

void message_debug_abort_pop_check(t_msg_stack *x, t_outlet *outlet)
{
    if (!x || !outlet)
        return;
    t_msg_stack_node *top = msg_stack_top(x);
    // Pops only when the top entry came from this outlet's owner. Otherwise the stack is left
    // unchanged.
    if (top && top->n_source == outlet->o_owner)
        message_debug_pop_outlet(x, outlet);
}

void msg_stack_pop(t_msg_stack *x)
{
    if (!x)
        return;
    t_msg_stack_node *n;
    {
        StackLock g(x);
        // The top entry is unlinked under the lock. object_free runs after the lock is released.
        n = x->s_top;
        if (!n)
            return;
        x->s_top = n->n_below;
        if (x->s_top)
            x->s_top->n_above = nullptr;
        else
            x->s_bottom = nullptr;
    }
    object_free(n);
}

void msg_stack_obliterate(t_msg_stack *x)
{
    // Each round takes and releases the lock twice, once to read the top and once to pop it.
    while (x && msg_stack_top(x))
        msg_stack_pop(x);
}

t_msg_stack_node *msg_stack_top(t_msg_stack *x)
{
    if (!x)
        return nullptr;
    StackLock g(x);
    return x->s_top;
}

t_atom_long msg_stack_node_getsize(t_msg_stack_node *x)
{
    t_atom_long n = 0;
    // Counts from this entry up to the top, including itself. The bottom of a three-entry stack
    // gives 3, the top gives 1, and null gives 0.
    for (; x; x = x->n_above)
        ++n;
    return n;
}

t_msg_stack_node *msg_stack_node_getindex(t_msg_stack_node *x, t_atom_long n)
{
    if (n < 0)
        return nullptr;
    // An index of 0 gives the entry itself. An index past the top gives null.
    for (; x && n > 0; --n)
        x = x->n_above;
    return x;
}

// ---- the debugger's commands ---------------------------------------------------------------------

void msg_debug_step(void)
{
    if (!g_msg_debug_intraceloop)
        return;
    // Ends the nested loop, so msg_stack_traceloop returns. Stepping stays 1, so the next
    // hand-over stops again.
    if (s_hooks.quit)
        s_hooks.quit();
    else if (t_object *app = application())
        object_method(app, s_quit);
}

void msg_debug_continue(void)
{
    // Stepping is cleared before the loop ends, so from then on only watchpoints stop delivery.
    g_msg_debug_stepping = 0;
    msg_debug_step();
}

void msg_debug_abort(void)
{
    g_msg_debug_stepping = 0;
    g_msg_debug_wantabort = 1;
    msg_debug_step();
}

long msg_debug_autocontinue(void)
{
    // Acts only while stopped in step mode. It always returns 0.
    if (g_msg_debug_stepping == 1 && g_msg_debug_intraceloop) {
        g_msg_debug_stepping = 0;
        g_msg_debug_ignorebreaks = 1;
        msg_debug_step();
    }
    return 0;
}

void msg_debug_pause(void)
{
    // Only takes effect where msg_debug_traced would give 1, that is, tracing is on and this is
    // the main thread or a single-threaded setup. The next hand-over then stops.
    if (msg_debug_tracing() && (systhread_ismainthread() || !scheduler_any_threads_possible()))
        g_msg_debug_stepping = 1;
}

long msg_debug_canstep(void)
{
    return (g_msg_debug_stepping == 1 && g_msg_debug_intraceloop) ? 1 : 0;
}

long msg_debug_canpause(void)
{
    if (!msg_debug_tracing())
        return 0;
    // Pausing is possible only while the calling thread's stack holds an entry.
    return msg_stack_top(msg_stack_current()) ? 1 : 0;
}

void msg_debug_setautostep(long on)
{
    g_msg_debug_autostep = on ? 1 : 0;
}

void msg_debug_pollautostep(void)
{
    // Steps once the deadline set by msg_stack_traceloop has passed, and only inside a stop, since
    // msg_debug_step checks for one.
    if (g_msg_debug_autostep && (double)systime_ms() > g_msg_debug_nextsteptime)
        msg_debug_step();
}

t_atom_long msg_stack_objectcount(void)
{
    t_msg_stack *x = msg_stack_current();
    if (!x)
        return 0;
    StackLock g(x);
    t_atom_long n = 0;
    // Gives the same count as msg_stack_node_getsize on the bottom entry, but holds the lock while
    // walking.
    for (t_msg_stack_node *e = x->s_bottom; e; e = e->n_above)
        ++n;
    return n;
}

long msg_stack_contains_object(t_object *o)
{
    t_msg_stack *x = msg_stack_current();
    if (!x || !o)
        return 0;
    StackLock g(x);
    // The first sender is counted through the bottom entry's source. Every other object is matched
    // as some entry's receiver.
    if (x->s_bottom && x->s_bottom->n_source == o)
        return 1;
    for (t_msg_stack_node *e = x->s_bottom; e; e = e->n_above)
        if (e->n_destination == o)
            return 1;
    return 0;
}

t_object *msg_stack_node_hilite(t_msg_stack_node *x)
{
    if (!x || !is_live(x->n_destination))
        return nullptr;
    t_object *patcher = nullptr;
    if (object_obex_lookup(x->n_destination, s_pP, &patcher) != NOX_ERR_NONE)
        patcher = nullptr;
    if (!patcher)
        patcher = static_cast<t_object *>(object_attr_getobj(x->n_destination, s_patcher));
    if (!is_live(patcher))
        return nullptr;
    // Asks the patcher for the view of the connection between source and receiver at the recorded
    // outlet and inlet. The inlet is passed in its stored form, one higher than the ordinal.
    auto *view = static_cast<t_object *>(object_method(patcher, s_linefromobjects, x->n_source, x->n_destination,
                                                       (void *)(t_ptr_int)x->n_outlet,
                                                       (void *)(t_ptr_int)x->n_inlet));
    if (!is_live(view))
        return nullptr;
    if (is_live(x->n_source))
        object_reveal(x->n_source, 1);
    object_method(view, s_pulsate, (void *)1);
    auto *wt = static_cast<t_object *>(object_attr_getobj(view, s_wiretap));
    // Records the wiretap's number on the entry, which the breakpoint attribute then shows. This
    // happens only when the wiretap service is linked in.
    if (is_live(wt) && wiretap_get_id)
        x->n_watchpoint = wiretap_get_id(wt);
    // The view is returned so that msg_stack_traceloop can stop its pulsing after the stop.
    return view;
}

void msg_stack_traceloop(t_msg_stack *x)
{
    if (t_object *nox = static_cast<t_object *>(s_nox->thing); is_live(nox)) {
        t_atom av[2];
        atom_setlong(av, 0);
        atom_setlong(av + 1, 1);
        // Asks the object bound to "nox" to show the debugger, passing the arguments 0 and 1.
        typedmess(nox, s_showdebugger, 2, av);
    }
    g_msg_debug_stepping = 1;
    g_msg_debug_intraceloop = 1;
    if (x)
        notify_modified(x);
    // Only the top entry is highlighted, since it is the hand-over about to happen.
    t_msg_stack_node *top = x ? msg_stack_top(x) : nullptr;
    t_object *view = top ? msg_stack_node_hilite(top) : nullptr;
    if (g_msg_debug_autostep)
        g_msg_debug_nextsteptime = (double)systime_ms() + g_msg_debug_autostepinterval;
    if (s_hooks.run)
        s_hooks.run();
    else if (t_object *app = application())
        object_method(app, s_run);
    // If the application is quitting, the stop is turned into an abort instead.
    if (s_hooks.quitting && s_hooks.quitting()) {
        g_msg_debug_stepping = 0;
        g_msg_debug_wantabort = 1;
    } else if (view && is_live(view)) {
        object_method(view, s_pulsate, (void *)0);
    }
    g_msg_debug_intraceloop = 0;
}

// ---- statistics ----------------------------------------------------------------------------------

t_msg_stack_stats *msg_stack_stats_push(t_msg_stack *x, t_object *receiver, t_symbol *s, long argc,
                                        const t_atom *argv)
{
    if (!x || !s_stats_class || g_msg_debug_stat_count >= MSG_STACK_MAXSTATS)
        return nullptr;
    auto *r = static_cast<t_msg_stack_stats *>(object_alloc(s_stats_class));
    if (!r)
        return nullptr;
    ++g_msg_debug_stat_count;
    // The receiver's class name is captured now, so the record stays readable after the receiver
    // is gone.
    r->s_receiverclass = is_live(receiver) ? object_classname(receiver) : gensym("<none>");
    r->s_selector = s;
    // s_count keeps the full argument count, but only the first four atoms are stored.
    // msg_stack_stats_print adds ", ..." when there were more.
    r->s_count = argc < 0 ? 0 : argc;
    for (long i = 0; i < 4 && i < argc && argv; ++i)
        r->s_args[i] = argv[i];
    StackLock g(x);
    // Records form a tree. Pushing A makes it root and current; pushing B makes B A's child and
    // current. Popping B returns to A, and popping A finishes the tree.
    if (!x->s_statroot)
        x->s_statroot = r;
    if (x->s_statcurrent) {
        if (!x->s_statcurrent->s_children)
            x->s_statcurrent->s_children = linklist_new();
        if (x->s_statcurrent->s_children)
            linklist_append(x->s_statcurrent->s_children, r);
    }
    r->s_parent = x->s_statcurrent;
    r->s_start = now_ms();
    x->s_statcurrent = r;
    return r;
}

void msg_stack_stats_pop(t_msg_stack *x)
{
    // While an abort is pending nothing is closed, so s_statcurrent stays where it was.
    if (!x || g_msg_debug_wantabort)
        return;
    t_msg_stack_stats *done = nullptr;
    {
        StackLock g(x);
        t_msg_stack_stats *r = x->s_statcurrent;
        if (!r)
            return;
        r->s_end = now_ms();
        x->s_statcurrent = r->s_parent;
        // When the root closes, it moves to the finished list. It is printed only after the lock
        // has been released.
        if (r == x->s_statroot) {
            x->s_statroot = nullptr;
            if (!x->s_statfinished)
                x->s_statfinished = linklist_new();
            if (x->s_statfinished)
                linklist_append(x->s_statfinished, r);
            done = r;
        }
    }
    if (done) {
        post("think we're back at top for %s", done->s_receiverclass->name);
        msg_stack_stats_print(done, 0);
    }
}

void msg_stack_stats_print(t_msg_stack_stats *x, long depth)
{
    if (!x)
        return;
    char plus[1025];
    // The depth sets how many '+' signs prefix the line, clamped to 0–1024. The buffer holds 1025
    // bytes to leave room for the terminator.
    long d = depth < 0 ? 0 : (depth > 1024 ? 1024 : depth);
    std::memset(plus, '+', (size_t)d);
    plus[d] = 0;
    char args[512] = "";
    long shown = x->s_count < 4 ? (long)x->s_count : 4;
    for (long i = 0; i < shown; ++i) {
        char *text = nullptr;
        long size = 0;
        // Each of up to four atoms is converted to text and appended with the buffer size as the
        // bound. The converted text is freed right after.
        if (atom_gettext(1, &x->s_args[i], &size, &text, 0) == NOX_ERR_NONE && text) {
            if (i)
                strncat_zero(args, " ", sizeof args);
            strncat_zero(args, text, sizeof args);
            sysmem_freeptr(text);
        }
    }
    if (x->s_count > 4)
        strncat_zero(args, ", ...", sizeof args);
    // The time shown is end minus start, in milliseconds.
    post("%s$%s::%s(%s) - sender=%s, time=%f", plus, x->s_receiverclass ? x->s_receiverclass->name : "",
         x->s_selector ? x->s_selector->name : "", args,
         is_live(x->s_sender) ? object_classname(x->s_sender)->name : "<none>", x->s_end - x->s_start);
    if (x->s_children) {
        t_atom_long n = linklist_getsize(x->s_children);
        // Children are printed in push order, each one level deeper.
        for (t_atom_long i = 0; i < n; ++i)
            msg_stack_stats_print(static_cast<t_msg_stack_stats *>(linklist_getindex(x->s_children, i)), depth + 1);
    }
}
