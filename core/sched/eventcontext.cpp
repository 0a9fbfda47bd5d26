// Event contexts (a per-thread stack of records from a static pool) and user gestures.
#include "core/sched/eventcontext.h"

#include <atomic>
#include <cstring>
#include <mutex>

#include "core/kernel/atom.h"
#include "core/kernel/class.h"
#include "core/kernel/kernel_internal.h"
#include "core/kernel/linklist.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/kernel/systhread.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/outlet.h"
#include "core/shell/post.h"

// A slot is free when ec_inuse is 0; take_record claims slots and release_record returns them.
t_eventcontext g_eventcontextpool[EVENTCONTEXT_POOLSIZE];

namespace {

// The calling thread's innermost context (a thread-local variable rather than a thread key: the
// value path of every parameter reads and sets it several times).
thread_local t_eventcontext *t_context = nullptr;
// Key for each thread's current gesture, created on first use by gesture_key.
t_systhread_key s_usergesture_key;
std::once_flag s_usergesture_once;

t_systhread_key &gesture_key()
{
    // The key is created with a null destructor.
    std::call_once(s_usergesture_once, [] { systhread_key_create(&s_usergesture_key, nullptr); });
    return s_usergesture_key;
}

// Pointer-range test that decides whether a record goes back to the pool or to the heap.
bool in_pool(const t_eventcontext *c)
{
    return c >= g_eventcontextpool && c < g_eventcontextpool + EVENTCONTEXT_POOLSIZE;
}

// Claims the first free slot with a compare-and-swap from 0 to 1, so two threads never get the
// same slot. When all EVENTCONTEXT_POOLSIZE slots are taken, a zeroed heap record is used instead,
// which may be null.
t_eventcontext *take_record()
{
    for (t_eventcontext &slot : g_eventcontextpool) {
        int32_t expected = 0;
        if (std::atomic_ref<int32_t>(slot.ec_inuse).compare_exchange_strong(expected, 1, std::memory_order_seq_cst))
            return &slot;
    }
    return static_cast<t_eventcontext *>(sysmem_newptrclear(sizeof(t_eventcontext)));
}

// Pool records are reset and handed back; heap records are freed.
void release_record(t_eventcontext *c)
{
    if (!c)
        return;
    if (in_pool(c)) {
        c->ec_class = 0;
        c->ec_variant = 0;
        c->ec_data = 0;
        c->ec_object = nullptr;
        c->ec_previous = nullptr;
        // The slot becomes claimable only after every other field is cleared.
        std::atomic_ref<int32_t>(c->ec_inuse).store(0, std::memory_order_seq_cst);
    } else {
        sysmem_freeptr(c);
    }
}

} // namespace

// Pushes a record onto the calling thread's stack, linked to the previous top through ec_previous.
// It returns null only when no record could be had.
t_eventcontext *eventcontext_begin(t_atom_long eclass, t_atom_long variant, t_atom_long data, void *object)
{
    t_eventcontext *c = take_record();
    if (!c) {
        cpost("eventcontext_begin: out of memory");
        return nullptr;
    }
    c->ec_class = eclass;
    c->ec_variant = variant;
    c->ec_data = data;
    c->ec_object = object;
    c->ec_previous = t_context;
    t_context = c;
    return c;
}

// Pops and releases the innermost context, and does nothing on an empty stack. Each call must pair
// with a begin on the same thread.
void eventcontext_end(void)
{
    t_eventcontext *c = t_context;
    if (!c)
        return;
    t_context = c->ec_previous;
    release_record(c);
}

t_eventcontext *eventcontext_get(void)
{
    return t_context;
}

// Replaces the top without releasing anything and returns the old top; the caller must restore it.
t_eventcontext *eventcontext_set(t_eventcontext *context)
{
    t_eventcontext *prev = t_context;
    t_context = context;
    return prev;
}

// Releases a record without touching the stack, so it must not still be current on any thread.
void eventcontext_free(t_eventcontext *context)
{
    release_record(context);
}

// Clears every slot, in-use flags included, so it must not run while any context is active.
void eventcontext_startup(void)
{
    std::memset(static_cast<void *>(g_eventcontextpool), 0, sizeof(g_eventcontextpool));
}

void eventcontext_init(void)
{
    // Nothing to make: each thread's innermost context is a thread-local variable.
}

// Values outside the known classes map to "class_other".
const char *eventcontext_classname(t_atom_long eclass)
{
    switch (eclass) {
    case EVENTCONTEXT_CLASS_UNKNOWN: return "class_unknown";
    case EVENTCONTEXT_CLASS_STARTUP: return "class_startup";
    case EVENTCONTEXT_CLASS_UI: return "class_ui";
    case EVENTCONTEXT_CLASS_QUEUE: return "class_queue";
    case EVENTCONTEXT_CLASS_SCHEDULER: return "class_scheduler";
    case EVENTCONTEXT_CLASS_SYSQUEUE: return "class_sysqueue";
    case EVENTCONTEXT_CLASS_AUDIO: return "class_audio";
    case EVENTCONTEXT_CLASS_MIDI: return "class_midi";
    case EVENTCONTEXT_CLASS_LOADING: return "class_loading";
    default: return "class_other";
    }
}

// Values outside the known variants map to "variant_other".
const char *eventcontext_variantname(t_atom_long variant)
{
    switch (variant) {
    case EVENTCONTEXT_VARIANT_NONE: return "variant_none";
    case EVENTCONTEXT_VARIANT_COMMAND: return "variant_command";
    case EVENTCONTEXT_VARIANT_MOUSE: return "variant_mouse";
    case EVENTCONTEXT_VARIANT_KEYBOARD: return "variant_keyboard";
    case EVENTCONTEXT_VARIANT_ENTERTEXT: return "variant_entertext";
    case EVENTCONTEXT_VARIANT_PAINT: return "variant_paint";
    case EVENTCONTEXT_VARIANT_WINDOW: return "variant_window";
    case EVENTCONTEXT_VARIANT_CONSTRUCTION: return "variant_construction";
    case EVENTCONTEXT_VARIANT_LOADBANG: return "variant_loadbang";
    default: return "variant_other";
    }
}

// Kinds 0 to 4 index the table: kind 2 gives EVENTCONTEXT_VARIANT_COMMAND. Any other kind, such as
// -1 or 5, gives EVENTCONTEXT_VARIANT_NONE.
t_atom_long eventcontext_variant_fromkind(long kind)
{
    static const t_atom_long table[] = {EVENTCONTEXT_VARIANT_MOUSE, EVENTCONTEXT_VARIANT_KEYBOARD,
                                        EVENTCONTEXT_VARIANT_COMMAND, EVENTCONTEXT_VARIANT_PAINT,
                                        EVENTCONTEXT_VARIANT_WINDOW};
    return (kind >= 0 && kind <= 4) ? table[kind] : static_cast<t_atom_long>(EVENTCONTEXT_VARIANT_NONE);
}

// ---- user gestures ---------------------------------------------------------------------------

t_usergesture *usergesture_new(t_atom_long kind)
{
    // Zeroed, so ug_subscribers starts null and the list is made on the first subscriber.
    t_usergesture *g = static_cast<t_usergesture *>(sysmem_newptrclear(sizeof(t_usergesture)));
    if (g)
        g->ug_kind = kind;
    return g;
}

namespace {

void gesture_free(t_usergesture *g)
{
    if (!g)
        return;
    if (g->ug_subscribers)
        object_free(g->ug_subscribers); // frees the subscriber records as plain memory
    sysmem_freeptr(g);
}

} // namespace

// Any gesture still current on this thread is replaced first.
t_usergesture *usergesture_begin(t_atom_long kind)
{
    t_systhread_key key = gesture_key();
    // A gesture that was current is replaced, not ended: its subscribers are not called, but its
    // memory is given back rather than lost.
    gesture_free(static_cast<t_usergesture *>(systhread_getspecific(key)));
    t_usergesture *g = usergesture_new(kind);
    systhread_setspecific(key, g);
    return g;
}

t_usergesture *usergesture_get(void)
{
    return static_cast<t_usergesture *>(systhread_getspecific(gesture_key()));
}

// The key is cleared before subscribers run, so a subscriber that calls usergesture_get sees no
// gesture. Subscribers are called in the order they were added, then the gesture and its records
// are freed.
void usergesture_end(void)
{
    t_systhread_key key = gesture_key();
    t_usergesture *g = static_cast<t_usergesture *>(systhread_getspecific(key));
    systhread_setspecific(key, nullptr);
    if (!g)
        return;
    if (t_linklist *subs = g->ug_subscribers) {
        t_atom_long n = linklist_getsize(subs);
        for (t_atom_long i = 0; i < n; i++) {
            auto *s = static_cast<t_usergesture_subscriber *>(linklist_getindex(subs, i));
            if (s && s->us_fn)
                s->us_fn(s->us_data);
        }
    }
    gesture_free(g);
}

// Returns 0 when the thread has no gesture, when the (fn, data) pair is already subscribed, or
// when memory runs out; it returns 1 when the subscriber is added. The list is created on first
// use with LINKLIST_FLAG_MEMORY.
t_atom_long usergesture_add_stage_undo_subscriber(void (*fn)(void *data), void *data)
{
    t_usergesture *g = usergesture_get();
    if (!g)
        return 0;
    if (!g->ug_subscribers) {
        g->ug_subscribers = linklist_new();
        if (!g->ug_subscribers)
            return 0;
        linklist_flags(g->ug_subscribers, LINKLIST_FLAG_MEMORY);
    }
    t_atom_long n = linklist_getsize(g->ug_subscribers);
    for (t_atom_long i = 0; i < n; i++) {
        auto *s = static_cast<t_usergesture_subscriber *>(linklist_getindex(g->ug_subscribers, i));
        if (s && s->us_fn == fn && s->us_data == data)
            return 0;
    }
    auto *s = static_cast<t_usergesture_subscriber *>(sysmem_newptr(sizeof(t_usergesture_subscriber)));
    if (!s)
        return 0;
    s->us_fn = fn;
    s->us_data = data;
    linklist_append(g->ug_subscribers, s);
    return 1;
}

// ---- the event reporter box ------------------------------------------------------------------

namespace {

// Box instance: the object header plus one outlet for the "event" message.
struct t_eventreporter {
    t_object ob;
    void *outlet;
};

t_noxclass *s_eventreporter_class = nullptr;

using nox_kernel_internal::is_live;

// Gives null for a non-live object, so callers can chain it on possibly dead pointers.
t_symbol *attr_sym(t_object *x, const char *name)
{
    if (!is_live(x))
        return nullptr;
    return object_attr_getsym(x, gensym(name));
}

// A missing or empty name gives "project_untitled".
t_symbol *project_name(t_object *project)
{
    t_symbol *name = attr_sym(project, "name");
    return (name && name->name[0]) ? name : gensym("project_untitled");
}

void *eventreporter_new(t_symbol *, long, t_atom *)
{
    auto *x = static_cast<t_eventreporter *>(object_alloc(s_eventreporter_class));
    if (x)
        x->outlet = outlet_new(x, nullptr);
    return x;
}

void *eventreporter_anything(t_eventreporter *x, t_symbol *, long, t_atom *)
{
    t_eventcontext *c = eventcontext_get();
    if (!c)
        object_post(x, "no event context");
    t_atom out[6];
    eventreporter_values(c, out);
    if (x->outlet)
        outlet_anything(x->outlet, gensym("event"), 6, out);
    return nullptr;
}

} // namespace

// out must hold six atoms: class, variant, data, object class, patcher file, project. The project
// comes from the top patcher's "project" attribute. When there is no live top patcher, an object
// of class "project" names itself.
void eventreporter_values(t_eventcontext *c, t_atom *out)
{
    t_symbol *none = gensym("<none>");
    t_symbol *cls = none, *var = none, *objclass = none, *patcher = none, *project = none;
    t_atom_long data = 0;
    if (c) {
        cls = gensym(eventcontext_classname(c->ec_class));
        var = gensym(eventcontext_variantname(c->ec_variant));
        data = c->ec_data;
        t_object *o = static_cast<t_object *>(c->ec_object);
        if (is_live(o)) {
            objclass = object_classname(o);
            t_object *top = object_top_patcher(o);
            if (is_live(top)) {
                t_symbol *file = attr_sym(top, "filename");
                patcher = (file && file->name[0]) ? file : gensym("patcher_untitled");
                auto *proj = static_cast<t_object *>(object_attr_getobj(top, gensym("project")));
                if (is_live(proj))
                    project = project_name(proj);
            } else if (objclass == gensym("project")) {
                project = project_name(o);
            }
        }
    }
    atom_setsym(out + 0, cls);
    atom_setsym(out + 1, var);
    atom_setlong(out + 2, data);
    atom_setsym(out + 3, objclass ? objclass : none);
    atom_setsym(out + 4, patcher);
    atom_setsym(out + 5, project);
}

// Calling it again does nothing once the class exists; the class is registered in the "box"
// namespace.
void eventreporter_init(void)
{
    if (s_eventreporter_class)
        return;
    t_noxclass *c = class_new("eventreporter", reinterpret_cast<method>(eventreporter_new), nullptr,
                              sizeof(t_eventreporter), nullptr, atomtype_gimme, 0);
    if (!c)
        return;
    class_addmethod(c, reinterpret_cast<method>(eventreporter_anything), "anything", atomtype_gimme, 0);
    class_register(gensym("box"), c);
    s_eventreporter_class = c;
}
