// Object creation and destruction: allocation from a class record, creation by class name, the
// obex (per-object table and record), reference counting, cloning and the ordered destruction of
// freeobject.
#include "core/kernel/object.h"

#include <atomic>
#include <cstdarg>
#include <cstring>
#include <mutex>
#include <vector>

#include "core/kernel/class_internal.h"
#include "core/kernel/classlookup.h"
#include "core/kernel/funcall.h"
#include "core/kernel/hashtab.h"
#include "core/kernel/kernel_internal.h"
#include "core/kernel/linklist.h"
#include "core/kernel/method.h"
#include "core/kernel/registry.h"
#include "core/kernel/registry_internal.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/kernel/typedmess.h"
#include "core/shell/post.h"

// Creates and destroys kernel objects and keeps each object's obex: a hash table whose extension
// is a record holding a reference count, flags and fixed slots. object_alloc sizes and clears an
// instance from its class, may place it through the allocator, and makes its obex at once when the
// class has an obex slot; other full-header classes get one on demand from object_obex_enforce,
// hung off the head of the inlet chain. freeobject drops one reference and, at zero, runs
// notification, unregistration, free methods, scheduler purges, obex teardown and the freeing of
// outlets and inlets, in that order. Hooks in g_nox_objecthooks supply schedulers, attributes,
// dictionaries and inlets.
t_nox_objecthooks g_nox_objecthooks = {};
// When set, the next allocation of a non-UI box class stores the current "#B" thing in its obex;
// every box allocation clears it.
volatile char g_jnewobj_fresh_poundb = 0;

namespace {

// How many freeobject calls are between their unregistration step and the end of obex teardown, on
// any thread.
std::atomic<t_atom_long> s_within_freeobject{0};
// Guards making an object's first obex (object_obex_enforce). Taken only while an obex is
// missing; nothing else is locked while it is held except the allocator's own locks.
std::mutex s_obex_make_mutex;
// Both classes are made on first use by their accessor functions.
t_noxclass *s_obex_container_class = nullptr;
t_noxclass *s_object_reference_class = nullptr;

// A short header is just the messlist pointer and the magic word, so clearing and cloning start
// after it; a full header also holds the inlet and outlet chains.
constexpr t_ptr_size kShortHeader = 2 * sizeof(void *);
constexpr t_ptr_size kFullHeader = sizeof(t_object);

using nox_kernel_internal::is_live;

// The record at the head of the inlet chain, a real inlet or a placeholder, keeps the obex at this
// fixed offset.
inline t_hashtab **obex_slot_of_head(void *head)
{
    return reinterpret_cast<t_hashtab **>(static_cast<char *>(head) + NOX_INLET_OBEX_OFFSET);
}

// An object's obex is looked up without a lock while another thread may be installing its first
// one (object_obex_enforce, under s_obex_make_mutex). So the places that lead to it (the slot at
// the class's obex offset, the head of the inlet chain, the slot in that head) are read with
// acquire and written with release: a reader that finds the pointer also sees what was made
// before it was stored. A slot at an offset that is not pointer-aligned is copied plainly.
template <typename T>
T *load_published(T **slot)
{
    // std::atomic_ref needs an aligned object, so a misaligned slot gets a plain copy without
    // ordering.
    if (reinterpret_cast<t_ptr_uint>(slot) % alignof(T *) != 0) {
        T *v;
        std::memcpy(&v, slot, sizeof v);
        return v;
    }
    return std::atomic_ref<T *>(*slot).load(std::memory_order_acquire);
}

template <typename T>
void publish(T **slot, T *value)
{
    if (reinterpret_cast<t_ptr_uint>(slot) % alignof(T *) != 0) {
        std::memcpy(slot, &value, sizeof value);
        return;
    }
    std::atomic_ref<T *>(*slot).store(value, std::memory_order_release);
}

inline t_hashtab **obex_slot_at_offset(t_object *x, const t_noxclass *c)
{
    return reinterpret_cast<t_hashtab **>(reinterpret_cast<char *>(x) + c->obexoffset);
}

inline t_obex_record *record_of(t_hashtab *obex)
{
    // The record is the table's extension, so a null table means no record.
    return obex ? static_cast<t_obex_record *>(obex->extension) : nullptr;
}

inline std::atomic_ref<t_atom_long> flags_ref(t_obex_record *r)
{
    return std::atomic_ref<t_atom_long>(r->flags);
}

// A new obex: a 7-slot table whose extension is a cleared record.
t_hashtab *obex_make()
{
    // The record lies in the table's block: one block per obex. The registry keeps the object's
    // registration after the record (registry_internal.h).
    void *room = nullptr;
    // Seven buckets, with room in the same block for the record and the registry's data.
    t_hashtab *obex = nox_kernel_internal::hashtab_new_with_room(7, nox_registry_internal::kObexRecordRoom, &room);
    if (!obex)
        return nullptr;
    t_obex_record *r = static_cast<t_obex_record *>(room);
    std::memset(room, 0, nox_registry_internal::kObexRecordRoom);
    r->notifymethod = OBEX_NOTIFYMETHOD_UNKNOWN;
    // Starting at 1 means one release frees the object. Example: one object_retain makes 2; the
    // first object_free drops it to 1 and keeps the object, the second reaches 0 and destroys it.
    r->refcount = 1;
    obex->extension = r;
    return obex;
}

void obex_destroy(t_hashtab *obex)
{
    if (!obex)
        return;
    obex->extension = nullptr; // the record lies in the table's block
    object_free(obex);
}

// An obex needs a slot at the class's offset, or a full header whose inlet chain can carry one.
bool class_can_have_obex(t_noxclass *c)
{
    return c && (c->obexoffset > 0 || !c->shortheader);
}

// Which field of the record a key names; null for keys that live in the table only.
t_object **record_field(t_obex_record *r, t_symbol *key, bool *table_too)
{
    // The five names are made once: every obex look-up and store compares its key with them.
    static t_symbol *const s_patcher = gensym("#P"), *const s_box = gensym("#B"), *const s_scheduler = gensym("#S"),
                           *const s_time = gensym("time"), *const s_attributes = gensym("attributes");
    *table_too = false;
    // "#P", "#B" and "#S" live only in the record; "time" and "attributes" are kept in both the
    // record and the table.
    if (key == s_patcher)
        return &r->patcher;
    if (key == s_box)
        return &r->box;
    if (key == s_scheduler)
        return &r->scheduler;
    if (key == s_time) {
        *table_too = true;
        return &r->time;
    }
    if (key == s_attributes) {
        *table_too = true;
        return reinterpret_cast<t_object **>(&r->attributes);
    }
    return nullptr;
}

// Calls a constructor (a class's new entry) with the class name as selector and the atoms
// converted to its declared codes, as the legacy object maker calls its constructors: the
// function gets no receiver.
void *call_constructor(t_messlist *entry, t_symbol *selector, t_atom_long argc, t_atom *argv)
{
    // A missing entry or function yields null; a negative count is treated as zero.
    if (!entry || !entry->m_fun)
        return nullptr;
    if (argc < 0)
        argc = 0;
    unsigned char first = static_cast<unsigned char>(entry->m_type[0]);
    // A gimme or typed first code means the constructor takes the selector and the atoms
    // unchanged.
    if (first == atomtype_gimme || (first >= NOX_ARGCODE_TYPED_FIRST && first <= NOX_ARGCODE_TYPED_LAST))
        return reinterpret_cast<void *(*)(t_symbol *, t_atom_long, t_atom *)>(entry->m_fun)(selector, argc,
                                                                                          argv);
    // Other constructors get the atoms converted to their declared codes, at most
    // TYPEDMESS_MAXARGS of them.
    t_atom out[TYPEDMESS_MAXARGS];
    long count = 0;
    long r = typedmess_checkandconverttypes(entry, static_cast<long>(argc), argv, &count, out);
    const char *name = selector ? selector->name : "";
    // Missing or unconvertible arguments make nothing; extra ones only warn, and construction goes
    // on with the converted ones.
    if (r == TYPEDMESS_MISSINGARGS) {
        error("missing arguments for message \"%s\"", name);
        return nullptr;
    }
    if (r == TYPEDMESS_BADARGS) {
        error("bad arguments for message \"%s\"", name);
        return nullptr;
    }
    if (r == TYPEDMESS_EXTRAARGS)
        warn("%s: extra arguments for message \"%s\"", name, name);
    return funcall(entry->m_fun, selector, count, out);
}

// The placeholder's free method: unlinks it from its owner's inlet chain.
void obex_container_free(t_obex_container *x)
{
    // An owner whose magic no longer matches is already being torn down, and its chain is not
    // touched.
    t_object *owner = x->owner;
    if (!owner || owner->o_magic != OB_MAGIC)
        return;
    void **link = reinterpret_cast<void **>(&owner->o_inlet);
    while (*link) {
        if (*link == x) {
            *link = x->next;
            break;
        }
        // Each record's next link sits at NOX_INLET_NEXT_OFFSET, so link walks the chain by
        // address and the match is spliced out.
        link = reinterpret_cast<void **>(static_cast<char *>(*link) + NOX_INLET_NEXT_OFFSET);
    }
}

t_noxclass *obex_container_class()
{
    if (!s_obex_container_class) {
        t_noxclass *c = class_new("obex_container", nullptr, nox_class_internal::as_method(obex_container_free),
                                  sizeof(t_obex_container), nullptr, 0);
        if (!c)
            return nullptr;
        // A short header: the placeholder has no inlet chain of its own.
        c->shortheader = 1;
        s_obex_container_class = c;
    }
    return s_obex_container_class;
}

t_object *object_reference_decorator(t_object_reference *x)
{
    return x->ref;
}

t_noxclass *object_reference_class()
{
    if (!s_object_reference_class) {
        t_noxclass *c = class_new("object_reference", nullptr, nullptr, sizeof(t_object_reference), nullptr, 0);
        if (!c)
            return nullptr;
        // The decorator entry returns the referenced object; the clone entry copies the reference,
        // so the copy points at the same object.
        class_addmethod(c, nox_class_internal::as_method(object_reference_decorator), "decorator",
                        atomtype_private, 0);
        class_addmethod(c, nox_class_internal::as_method(object_clone_generic), "object_clone",
                        atomtype_private, 0);
        s_object_reference_class = c;
    }
    return s_object_reference_class;
}

void register_once(t_noxclass *c)
{
    // Skipped until the registry exists, and for a class that already has a namespace entry.
    if (c && g_nox_classregistry && !class_extra_lookup(c, gensym("namespace")))
        class_register(gensym("nobox"), c);
}

// Frees the records of one chain (outlets or inlets) of an object; each record unlinks itself.
void free_chain(t_object *x, void **head, void (*hook)(void *), bool inlets)
{
    while (*head) {
        void *rec = *head;
        // Inlet records carry a next link that is read before the record goes; outlets have none
        // here, so an outlet that stays at the head ends the walk by clearing the head.
        void *next = inlets ? *reinterpret_cast<void **>(static_cast<char *>(rec) + NOX_INLET_NEXT_OFFSET)
                            : nullptr;
        t_noxclass *rc = object_class(rec);
        // Placeholders in the inlet chain are objects whose free method unlinks them; other
        // records go to the inlet or outlet hook when one is set.
        if (inlets && rc && rc == s_obex_container_class)
            object_free(rec);
        else if (hook)
            hook(rec);
        else
            object_free(rec);
        if (*head == rec) {
            // The record did not unlink itself: step over it so the loop ends.
            cpost("freeobject: %s of %p did not unlink itself", inlets ? "inlet" : "outlet", (void *)x);
            *head = next;
        }
    }
}

// The number of plain arguments in front of the first "@" attribute argument.
t_atom_long plain_argument_count(t_atom_long argc, t_atom *argv)
{
    // A hook can decide instead; the count is clamped to short range for it. Example without the
    // hook: 1 2 @size 3 gives 2.
    if (g_nox_objecthooks.attr_args_offset)
        return g_nox_objecthooks.attr_args_offset(static_cast<short>(argc > 32767 ? 32767 : argc), argv);
    for (t_atom_long i = 0; i < argc; i++)
        if (argv[i].type == atomtype_sym && argv[i].value.w_sym && argv[i].value.w_sym->name[0] == '@')
            return i;
    return argc;
}

} // namespace

void nox_class_internal::init_header(t_object *x, t_noxclass *c)
{
    // o_messlist points one entry into the class's list; NOX_MESSLIST_CLASS maps it back to the
    // class, as object_class_internal does.
    x->o_messlist = c->messlist + 1;
    x->o_magic = OB_MAGIC;
    if (!c->shortheader) {
        x->o_inlet = nullptr;
        x->o_outlet = nullptr;
    }
}

// ---- class of an object ----------------------------------------------------------------------

t_noxclass *object_class_internal(void *x)
{
    return NOX_MESSLIST_CLASS(static_cast<t_object *>(x)->o_messlist);
}

t_noxclass *object_class(void *x)
{
    // Null for a null object or one whose messlist was never set.
    if (!x || !static_cast<t_object *>(x)->o_messlist)
        return nullptr;
    return object_class_internal(x);
}

t_symbol *object_classname(void *x)
{
    t_noxclass *c = object_class(x);
    // An object without a named class reports the empty symbol.
    return (c && c->name) ? c->name : gensym("");
}

t_atom_long object_classname_compare(void *x, t_symbol *name)
{
    if (!name)
        return 0;
    return object_classname(x) == name ? 1 : 0;
}

// ---- allocation ------------------------------------------------------------------------------

namespace {

// Classes whose instances a placement scope carves besides box objects (the records a delivery
// reads: outlets, connections), and box classes it leaves out (a box that holds an object is not
// read by its deliveries). Written once each at start-up, read without a lock.
std::atomic<t_noxclass *> s_placed_classes[2][4];

// Scans all four slots; an empty slot never matches a real class.
inline bool named_class(const std::atomic<t_noxclass *> (&list)[4], const t_noxclass *c)
{
    for (const auto &p : list)
        if (p.load(std::memory_order_relaxed) == c)
            return true;
    return false;
}

inline bool placed_class(const t_noxclass *c)
{
    // A box that is not a UI object is placed unless listed in the first list; every other class,
    // UI boxes included, is placed only when listed in the second.
    if ((c->flags & (CLASS_FLAG_BOX | CLASS_FLAG_UIOBJECT)) == CLASS_FLAG_BOX)
        return !named_class(s_placed_classes[0], c);
    return named_class(s_placed_classes[1], c);
}

} // namespace

void nox_kernel_internal::object_place_instances(t_noxclass *c, bool placed)
{
    // Takes the first empty slot, or returns if c is already listed; when all four are used by
    // other classes, c is not recorded.
    for (auto &p : s_placed_classes[placed ? 1 : 0]) {
        t_noxclass *expected = nullptr;
        if (p.load(std::memory_order_relaxed) == c ||
            p.compare_exchange_strong(expected, c, std::memory_order_relaxed))
            return;
    }
}

void *object_alloc(t_noxclass *c)
{
    if (!c)
        return nullptr;
    bool for_subclass = false;
    // When an allocation for a superclass is made while the slot names one of its subclasses, the
    // subclass is allocated instead and the slot is cleared, so only the first such allocation
    // takes it.
    t_noxclass *&slot = nox_class_internal::inherit_slot();
    if (slot && slot != c) {
        for (t_noxclass *s = slot->superclass; s; s = s->superclass) {
            if (s == c) {
                c = slot;
                slot = nullptr;
                for_subclass = true;
                break;
            }
        }
    }
    t_ptr_size header = c->shortheader ? kShortHeader : kFullHeader;
    // The instance must hold at least its header, and the class must have a messlist for
    // init_header.
    if (c->size < 0 || static_cast<t_ptr_size>(c->size) < header || !c->messlist) {
        error("object_alloc: class %s is not usable (instance size %lld)", c->name ? c->name->name : "",
              static_cast<long long>(c->size));
        return nullptr;
    }
    // The obex slot must lie past the header and wholly inside the instance.
    if (c->obexoffset > 0 &&
        (static_cast<t_ptr_size>(c->obexoffset) < header ||
         static_cast<t_ptr_size>(c->obexoffset) + sizeof(void *) > static_cast<t_ptr_size>(c->size))) {
        error("object_alloc: class %s has its obex outside its instances", c->name ? c->name->name : "");
        return nullptr;
    }
    const auto size = static_cast<t_ptr_size>(c->size);
    // Placement applies only while the allocator is placing and the class qualifies under
    // placed_class.
    const bool placed = nox_kernel_internal::sysmem_placing() && placed_class(c);
    void *block = placed ? nox_kernel_internal::sysmem_newptr_placed(size) : sysmem_newptr(size);
    auto *x = static_cast<t_object *>(block);
    if (!x)
        return nullptr;
    nox_class_internal::init_header(x, c);
    // A subclass instance is always cleared, even when its class asks not to be.
    if (!(c->flags & CLASS_FLAG_DO_NOT_ZERO) || for_subclass) {
        t_noxclass *rc = NOX_MESSLIST_CLASS(x->o_messlist);
        t_ptr_size size = static_cast<t_ptr_size>(rc->size);
        if (size > header)
            std::memset(reinterpret_cast<char *>(x) + header, 0, size - header);
    }
    if (c->obexoffset > 0) // never a stale pointer there, even in instances that are not zeroed
        *reinterpret_cast<t_hashtab **>(reinterpret_cast<char *>(x) + c->obexoffset) = nullptr;
    // Before the obex machinery is ready an object is returned without obex and without box
    // set-up.
    if (!nox_class_internal::obex_ready()) {
        cpost("trying to do this too early");
        return x;
    }
    // A short-header class without a slot has nowhere to keep an obex.
    if (c->shortheader && c->obexoffset <= 0)
        return x;
    // Classes with a slot get their obex now; full-header classes without one get it from
    // object_obex_enforce, reached here through object_obex_store for boxes.
    if (c->obexoffset > 0) {
        t_hashtab *obex = obex_make();
        *reinterpret_cast<t_hashtab **>(reinterpret_cast<char *>(x) + c->obexoffset) = obex;
    }
    if (c->flags & CLASS_FLAG_BOX) {
        // A box records the current "#P" thing when it is live.
        t_object *patcher = gensym("#P")->thing;
        if (is_live(patcher))
            object_obex_store(x, gensym("#P"), patcher);
        if (g_jnewobj_fresh_poundb && !class_is_ui(c))
            object_obex_store(x, gensym("#B"), gensym("#B")->thing);
        g_jnewobj_fresh_poundb = 0;
    }
    if ((c->flags & CLASS_FLAG_PARAMETER) && g_nox_objecthooks.object_parameter_alloc)
        g_nox_objecthooks.object_parameter_alloc(x);
    return x;
}

// ---- creation by name ------------------------------------------------------------------------

NOX_READS_SPARE_VARARGS void *object_new(t_symbol *name_space, t_symbol *classname, ...)
{
    // Eight pointer-sized variadic arguments are always read and passed on, whatever the
    // constructor takes.
    void *a[8];
    va_list ap;
    va_start(ap, classname);
    for (void *&p : a)
        p = va_arg(ap, void *);
    va_end(ap);
    return object_new_imp(name_space, classname, a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7]);
}

void *object_new_imp(t_symbol *name_space, t_symbol *classname, void *p1, void *p2, void *p3, void *p4,
                     void *p5, void *p6, void *p7, void *p8)
{
    t_noxclass *c = class_findbyname(name_space, classname);
    if (!c || !c->newentry || !c->newentry->m_fun)
        return nullptr;
    using t_new8 = void *(*)(void *, void *, void *, void *, void *, void *, void *, void *);
    return reinterpret_cast<t_new8>(c->newentry->m_fun)(p1, p2, p3, p4, p5, p6, p7, p8);
}

void *object_new_typed(t_symbol *name_space, t_symbol *classname, t_atom_long argc, t_atom *argv)
{
    return object_new_typed_flags(name_space, classname, argc, argv, 0);
}

void *object_new_typed_flags(t_symbol *name_space, t_symbol *classname, t_atom_long argc, t_atom *argv,
                             t_atom_long flags)
{
    t_noxclass *c = class_findbyname(name_space, classname);
    if (!c || !c->newentry)
        return nullptr;
    if (argc < 0 || !argv)
        argc = 0;
    t_messlist *entry = c->newentry;
    // A private constructor is reached through the class's typed "new" wrapper when one is
    // registered.
    if (static_cast<unsigned char>(entry->m_type[0]) == atomtype_private) {
        t_messlist *wrapper = class_typedwrapper_get(c, gensym("new"));
        if (wrapper)
            entry = wrapper;
    }
    if (!(c->flags & CLASS_FLAG_NEWDICTIONARY))
        return call_constructor(entry, classname, argc, argv);

    t_atom_long made = 0;
    // Dictionary classes receive one object atom holding a dictionary built from the arguments.
    t_object *d = object_dictionary_fromnewargs(gensym("#P")->thing, c, argc, argv, flags, &made);
    if (!d)
        return nullptr;
    t_atom a;
    a.type = atomtype_obj;
    a.value.w_obj = d;
    void *x;
    // UI classes also find the dictionary as the "#D" thing while their constructor runs; the
    // previous thing is put back afterwards.
    if (class_is_ui(c)) {
        t_symbol *pd = gensym("#D");
        t_object *previous = pd->thing;
        pd->thing = d;
        x = call_constructor(entry, classname, 1, &a);
        pd->thing = previous;
    } else {
        x = call_constructor(entry, classname, 1, &a);
    }
    // The dictionary is freed only when it was made here.
    if (made && is_live(d))
        object_free(d);
    return x;
}

void *newinstance(t_symbol *classname, short argc, t_atom *argv)
{
    if (!is_live(g_nox_qnewobj) || !classname)
        return nullptr;
    // Creation goes through a message named after the class to the object-maker object.
    return typedmess(g_nox_qnewobj, classname, argc, argv);
}

void *object_new_menufun(t_symbol *name_space, t_symbol *classname, void *a, void *b, void *c, void *d)
{
    t_noxclass *cl = class_findbyname(name_space, classname);
    if (!cl || !cl->menufun)
        return nullptr;
    return cl->menufun(a, b, c, d);
}

// ---- destruction -----------------------------------------------------------------------------

t_noxerr object_free(void *x)
{
    // Returns an error for a null object or one without a messlist; freeobject makes its further
    // checks.
    if (!x || !static_cast<t_object *>(x)->o_messlist)
        return NOX_ERR_INVALID_PTR;
    freeobject(static_cast<t_object *>(x));
    return NOX_ERR_NONE;
}

t_noxerr object_release(t_object *x)
{
    // Drops one reference like object_free; the object goes only when none remain.
    freeobject(x);
    return NOX_ERR_NONE;
}

void obj_free(t_object *x)
{
    freeobject(x);
}

t_atom_long within_freeobject(void)
{
    return s_within_freeobject.load();
}

namespace {
std::atomic<t_object_freewatcher> s_freewatcher{nullptr};
}

void object_setfreewatcher(t_object_freewatcher fn)
{
    s_freewatcher.store(fn, std::memory_order_release);
}

void freeobject(t_object *x)
{
    const t_nox_objecthooks &h = g_nox_objecthooks;
    // Both globals are fetched before anything is torn down, for the clock purges.
    t_object *global = h.scheduler_getglobal ? h.scheduler_getglobal(0) : nullptr;
    t_object *mainthread = h.scheduler_getglobal ? h.scheduler_getglobal(1) : nullptr;

    if (!x || x->o_magic != OB_MAGIC || !x->o_messlist) {
        post("freeobject: %lx: bad object", static_cast<unsigned long>(reinterpret_cast<t_ptr_uint>(x)));
        return;
    }
    // Each call drops one reference; an object without a record has none to keep it.
    if (!object_release_canfree(x))
        return; // references remain: the object lives on
    // Keepers of plain pointers (the console's rows and ring) forget the object before it goes.
    if (t_object_freewatcher watcher = s_freewatcher.load(std::memory_order_acquire))
        watcher(x);

    t_noxclass *c = object_class_internal(x);
    t_hashtab *obex = object_obex_get(x);
    // Only an object with an obex can have listeners, so only then is "willfree" sent.
    if (obex)
        object_notify(x, gensym("willfree"), nullptr);

    t_object *sched = h.scheduler_fromobject ? h.scheduler_fromobject(x) : nullptr;
    bool locked = false;
    // Box objects are torn down inside their scheduler's timer lock when the hooks provide one.
    if ((c->flags & CLASS_FLAG_BOX) && sched && h.scheduler_timerlock_enter && h.scheduler_timerlock_leave) {
        h.scheduler_timerlock_enter(sched);
        locked = true;
    }
    s_within_freeobject.fetch_add(1);

    // Stopping here undoes the counter and the lock; the object stays whole.
    if (obex && object_unregister(x) != 0) {
        s_within_freeobject.fetch_sub(1);
        if (locked)
            h.scheduler_timerlock_leave(sched);
        return; // other registrations still hold it
    }

    // Free methods of the class and its superclasses, nearest first. A subclass that has no free
    // method of its own carries its superclass's; each function runs once.
    constexpr int kMaxDepth = 64;
    method called[kMaxDepth];
    int ncalled = 0;
    // At most 64 classes up the chain are visited.
    for (t_noxclass *k = c; k && ncalled < kMaxDepth; k = k->superclass) {
        method fm = k->freemethod;
        if (!fm)
            continue;
        bool seen = false;
        for (int i = 0; i < ncalled && !seen; i++)
            seen = called[i] == fm;
        if (seen)
            continue;
        called[ncalled++] = fm;
        fm(x);
    }

    t_atom_long oflags = object_obex_flags_get(x);
    // Clocks are purged from the object's scheduler (or the global one without it), then from the
    // global and main-thread schedulers, each scheduler once.
    if ((oflags & OBEX_FLAG_NEEDSSCHEDPURGE) && h.scheduler_purgeclocks) {
        t_object *own = sched ? sched : global;
        if (own)
            h.scheduler_purgeclocks(own, x);
        if (global && global != own)
            h.scheduler_purgeclocks(global, x);
        if (mainthread && mainthread != own && mainthread != global)
            h.scheduler_purgeclocks(mainthread, x);
    }
    if ((oflags & OBEX_FLAG_NEEDSQUEUEPURGE) && h.sched_purgeqelems)
        h.sched_purgeqelems(x);

    // Every obex is freed, also that of a short-header class that keeps one at obexoffset.
    object_obex_free(x);

    s_within_freeobject.fetch_sub(1);
    if (locked)
        h.scheduler_timerlock_leave(sched);

    // A scheduler owned by the object goes after the object's own teardown and outside its timer
    // lock.
    if (sched && h.scheduler_getowner && h.scheduler_getowner(sched) == x)
        object_free(sched);

    // Outlets first, then inlets: the inlet chain may hold the obex placeholder, whose obex is
    // gone by now.
    if (!c->shortheader) {
        free_chain(x, reinterpret_cast<void **>(&x->o_outlet), h.outlet_free, false);
        free_chain(x, reinterpret_cast<void **>(&x->o_inlet), h.inlet_free, true);
    }
    // Clearing the magic makes a stale pointer fail the check at the top of freeobject.
    x->o_magic = 0;
    sysmem_freeptr(x);
}

namespace nox_kernel_internal {

namespace {
struct NestedFrees {
    bool draining = false;
    std::vector<t_object *> pending;
};
thread_local NestedFrees tl_nested_frees;
} // namespace

// Flattens nested frees on one thread: the outer call frees o, then frees what nested calls
// queued, newest first, until the queue is empty. Example: freeing A whose free method frees B
// then C queues both, then C is freed, then B.
void free_owned_value(t_object *o)
{
    NestedFrees &q = tl_nested_frees;
    // A call made while draining only queues its object.
    if (q.draining) {
        try {
            q.pending.push_back(o);
            return;
        } catch (...) {
            // No room to queue it: free it here, one level deeper.
        }
        object_free(o);
        return;
    }
    q.draining = true;
    object_free(o);
    while (!q.pending.empty()) {
        t_object *next = q.pending.back();
        q.pending.pop_back();
        object_free(next);
    }
    q.draining = false;
    // The queue's memory is given back after each outer call.
    q.pending.shrink_to_fit();
}

} // namespace nox_kernel_internal

// ---- references ------------------------------------------------------------------------------

t_noxerr object_retain(t_object *x)
{
    if (!is_live(x))
        return NOX_ERR_GENERIC;
    // Retaining makes the obex first, since the count lives in its record.
    t_hashtab *obex = object_obex_enforce(x);
    t_obex_record *r = record_of(obex);
    if (!r)
        return NOX_ERR_GENERIC;
    std::atomic_ref<int32_t>(r->refcount).fetch_add(1);
    return NOX_ERR_NONE;
}

t_atom_long object_release_canfree(t_object *x)
{
    t_obex_record *r = object_obex_record(x);
    if (!r)
        return 1;
    // Example: refcount 2 becomes 1 and the object must stay; 1 becomes 0 and it may go.
    int32_t now = std::atomic_ref<int32_t>(r->refcount).fetch_sub(1) - 1;
    return now <= 0 ? 1 : 0;
}

t_atom_long object_canfree(t_object *x)
{
    t_obex_record *r = object_obex_record(x);
    if (!r)
        return 1;
    // Reads the count without changing it.
    return std::atomic_ref<int32_t>(r->refcount).load() <= 0 ? 1 : 0;
}

// ---- cloning ---------------------------------------------------------------------------------

t_object *object_clone(t_object *x)
{
    if (!is_live(x))
        return nullptr;
    // Dispatches to the class's "object_clone" method.
    return static_cast<t_object *>(object_method(x, gensym("object_clone")));
}

t_object *object_clone_generic(t_object *x)
{
    if (!is_live(x))
        return nullptr;
    t_noxclass *c = object_class_internal(x);
    t_object *y = static_cast<t_object *>(object_alloc(c));
    if (!y)
        return nullptr;
    // What allocation gave the copy of its own (its obex, or the placeholder holding it) is kept
    // across the copy; everything else comes from the original.
    t_hashtab *own_at_offset = nullptr;
    // The copy's own obex (or the placeholder holding it) and its inlet head are saved before the
    // copy and put back after.
    if (c->obexoffset > 0)
        own_at_offset = *reinterpret_cast<t_hashtab **>(reinterpret_cast<char *>(y) + c->obexoffset);
    struct _inlet *own_inlet = c->shortheader ? nullptr : y->o_inlet;
    // Everything after the messlist pointer is copied byte for byte, so pointer fields in the body
    // refer to the same targets as in the original.
    std::memcpy(reinterpret_cast<char *>(y) + sizeof(void *), reinterpret_cast<char *>(x) + sizeof(void *),
                static_cast<t_ptr_size>(c->size) - sizeof(void *));
    if (!c->shortheader) {
        y->o_inlet = own_inlet;
        // Outlets are not shared: the copy starts with none.
        y->o_outlet = nullptr;
    }
    if (c->obexoffset > 0)
        *reinterpret_cast<t_hashtab **>(reinterpret_cast<char *>(y) + c->obexoffset) = own_at_offset;
    object_obex_enforce(y);

    t_object *attrs = nullptr;
    // Each attribute in the original's obex is cloned and added to the copy through the attribute
    // hook.
    if (object_obex_lookup(x, gensym("attributes"), &attrs) == 0 && attrs &&
        g_nox_objecthooks.object_addattr) {
        t_hashtab *table = reinterpret_cast<t_hashtab *>(attrs);
        nox_kernel_internal::TableKeys keys(table);
        for (t_atom_long i = 0; i < keys.count; i++) {
            t_object *attr = nullptr;
            if (hashtab_lookup(table, keys.keys[i], &attr) == 0 && attr) {
                t_object *copy = object_clone(attr);
                if (copy)
                    g_nox_objecthooks.object_addattr(y, copy);
            }
        }
    }
    return y;
}

t_noxerr object_zero(void *x)
{
    if (!is_live(static_cast<t_object *>(x)))
        return NOX_ERR_INVALID_PTR;
    t_object *ob = static_cast<t_object *>(x);
    t_noxclass *c = object_class_internal(ob);
    if (!c || c->size < 0)
        return NOX_ERR_INVALID_PTR;
    const t_ptr_size header = c->shortheader ? kShortHeader : kFullHeader;
    const t_ptr_size size = static_cast<t_ptr_size>(c->size);
    // An instance no larger than its header has nothing to clear.
    if (size <= header)
        return NOX_ERR_NONE;
    // The obex pointer at the class's offset survives: clearing it would lose the object's
    // attributes and registrations, and leak the table.
    t_hashtab *obex = nullptr;
    if (c->obexoffset > 0)
        obex = *reinterpret_cast<t_hashtab **>(reinterpret_cast<char *>(ob) + c->obexoffset);
    std::memset(reinterpret_cast<char *>(ob) + header, 0, size - header);
    if (c->obexoffset > 0)
        *reinterpret_cast<t_hashtab **>(reinterpret_cast<char *>(ob) + c->obexoffset) = obex;
    return NOX_ERR_NONE;
}

t_atom_long class_clonable(t_noxclass *c)
{
    // A class is clonable when it answers "object_clone", itself or through its superclasses.
    return nox_class_internal::find_entry(c, gensym("object_clone")) ? 1 : 0;
}

t_atom_long object_clonable(t_object *x)
{
    return class_clonable(object_class(x));
}

// ---- the obex --------------------------------------------------------------------------------

t_hashtab *object_obex_get(t_object *x)
{
    t_noxclass *c = object_class(x);
    if (!c)
        return nullptr;
    // A class with an obex slot reads it; a short-header class without one has no obex; others
    // read the slot in the head of the inlet chain.
    if (c->obexoffset > 0)
        return load_published(obex_slot_at_offset(x, c));
    if (c->shortheader)
        return nullptr;
    struct _inlet *head = load_published(&x->o_inlet);
    if (!head)
        return nullptr;
    return load_published(obex_slot_of_head(head));
}

t_obex_record *object_obex_record(t_object *x)
{
    return record_of(object_obex_get(x));
}

t_noxerr object_obex_set(t_object *x, t_hashtab *obex)
{
    t_noxclass *c = object_class(x);
    if (!c)
        return NOX_ERR_GENERIC;
    // A class with a slot stores there, a null obex included.
    if (c->obexoffset > 0) {
        publish(obex_slot_at_offset(x, c), obex);
        return NOX_ERR_NONE;
    }
    if (c->shortheader)
        return NOX_ERR_GENERIC;
    struct _inlet *head = load_published(&x->o_inlet);
    // With no inlet chain, a placeholder holding the obex becomes the head; clearing an obex that
    // is not there succeeds without change.
    if (!head) {
        if (!obex)
            return NOX_ERR_NONE;
        t_noxclass *pc = obex_container_class();
        t_obex_container *p = pc ? static_cast<t_obex_container *>(object_alloc(pc)) : nullptr;
        if (!p)
            return NOX_ERR_GENERIC;
        p->owner = x;
        p->next = nullptr;
        p->obex = obex;
        publish(&x->o_inlet, reinterpret_cast<struct _inlet *>(p));
        return NOX_ERR_NONE;
    }
    t_hashtab **slot = obex_slot_of_head(head);
    t_hashtab *old = load_published(slot);
    // A head that already holds an obex refuses a second one; storing null clears it.
    if (old && obex) {
        error("object_obex_set_sneaky: already existing outlet object %s for %s",
              object_classname(old)->name, object_classname(x)->name);
        return NOX_ERR_GENERIC;
    }
    publish(slot, obex);
    return NOX_ERR_NONE;
}

t_hashtab *object_obex_enforce(t_object *x)
{
    t_noxclass *c = object_class(x);
    if (!c)
        return nullptr;
    t_hashtab *obex = object_obex_get(x);
    // An existing obex is returned, and classes that cannot have one get null.
    if (obex || !class_can_have_obex(c))
        return obex;
    // Two threads may ask for the first obex of one object at once (a retain here, a store
    // there): it is made and installed under a lock, so that exactly one obex wins.
    std::lock_guard<std::mutex> lock(s_obex_make_mutex);
    obex = object_obex_get(x);
    if (obex)
        return obex;
    obex = obex_make();
    if (!obex)
        return nullptr;
    // If installing fails the new table is destroyed and null returned.
    if (object_obex_set(x, obex) != 0) {
        obex_destroy(obex);
        return nullptr;
    }
    return obex;
}

t_noxerr object_obex_storeflags(t_object *x, t_symbol *key, t_object *value, t_atom_long flags)
{
    if (!key)
        return NOX_ERR_GENERIC;
    // Storing makes the obex when it is missing.
    t_hashtab *obex = object_obex_enforce(x);
    t_obex_record *r = record_of(obex);
    if (!r)
        return NOX_ERR_GENERIC;
    bool table_too = true;
    t_object **field = record_field(r, key, &table_too);
    // Keys without a record field, and the two kept in both places, are written to the table.
    if (!field || table_too)
        hashtab_storeflags(obex, key, value, flags);
    if (field)
        *field = value;
    return NOX_ERR_NONE;
}

t_noxerr object_obex_store(t_object *x, t_symbol *key, t_object *value)
{
    return object_obex_storeflags(x, key, value, 0);
}

t_noxerr object_obex_storesym(t_object *x, t_symbol *key, t_symbol *value)
{
    // Symbols and integers are stored as pointers with HASHTAB_FLAG_NOMETHODS, so the table treats
    // them as plain values.
    return object_obex_storeflags(x, key, reinterpret_cast<t_object *>(value), HASHTAB_FLAG_NOMETHODS);
}

t_noxerr object_obex_storelong(t_object *x, t_symbol *key, t_atom_long value)
{
    return object_obex_storeflags(x, key, reinterpret_cast<t_object *>(static_cast<t_ptr_int>(value)),
                                  HASHTAB_FLAG_NOMETHODS);
}

t_noxerr object_obex_lookup(t_object *x, t_symbol *key, t_object **value)
{
    if (value)
        *value = nullptr;
    // Looking up never makes an obex; an object without one gives an error and a null value.
    t_hashtab *obex = object_obex_get(x);
    t_obex_record *r = record_of(obex);
    if (!r || !key)
        return NOX_ERR_GENERIC;
    bool table_too = false;
    t_object **field = record_field(r, key, &table_too);
    // A record field answers directly, even when the key is also in the table.
    if (field) {
        if (value)
            *value = *field;
        return NOX_ERR_NONE;
    }
    t_object *v = nullptr;
    t_noxerr err = hashtab_lookup(obex, key, &v);
    if (value)
        *value = v;
    return err;
}

t_noxerr object_obex_lookupsym(t_object *x, t_symbol *key, t_symbol **value)
{
    t_object *v = nullptr;
    t_noxerr err = object_obex_lookup(x, key, &v);
    if (value)
        *value = reinterpret_cast<t_symbol *>(v);
    return err;
}

t_noxerr object_obex_lookuplong(t_object *x, t_symbol *key, t_atom_long *value)
{
    t_object *v = nullptr;
    t_noxerr err = object_obex_lookup(x, key, &v);
    if (value)
        *value = static_cast<t_atom_long>(reinterpret_cast<t_ptr_int>(v));
    return err;
}

t_noxerr object_obex_chuck(t_object *x, t_symbol *key)
{
    t_hashtab *obex = object_obex_get(x);
    t_obex_record *r = record_of(obex);
    if (!r || !key)
        return NOX_ERR_GENERIC;
    bool table_too = false;
    t_object **field = record_field(r, key, &table_too);
    // The record field is cleared; keys also kept in the table are removed from it too.
    if (field) {
        *field = nullptr;
        if (!table_too)
            return NOX_ERR_NONE;
    }
    return hashtab_chuckkey(obex, key);
}

void object_obex_free(t_object *x)
{
    t_hashtab *obex = object_obex_get(x);
    if (!obex)
        return;
    if (obex->ob.o_magic != OB_MAGIC || !obex->ob.o_messlist) {
        cpost("object_obex_free: %lx: bad obex object",
              static_cast<unsigned long>(reinterpret_cast<t_ptr_uint>(obex)));
        return;
    }
    t_obex_record *r = record_of(obex);
    // With one server the record's servers field holds that server itself; with two or more it
    // holds a list.
    if (r && r->servercount > 0) {
        if (g_nox_debug)
            post("warning: object %p was freed but was still attached to %d registered object(s)", (void *)x,
                 static_cast<int>(r->servercount));
        // Detach from each server; the registry updates the record as it goes. A detach that
        // makes no progress ends the loop, so a confused record cannot hang destruction.
        while (r->servercount >= 2 && r->servers) {
            t_atom_long before = r->servercount;
            void *server = linklist_getindex(static_cast<t_linklist *>(r->servers), 0);
            object_detach_byptr(x, server);
            if (r->servercount >= before)
                break;
        }
        if (r->servercount == 1 && r->servers)
            object_detach_byptr(x, r->servers);
    }
    hashtab_chuckkey(obex, gensym("dumpout"));
    hashtab_chuckkey(obex, gensym("#P"));
    hashtab_chuckkey(obex, gensym("#B"));
    // Clear the object's pointer first, so that values freed with the table find no obex.
    object_obex_set(x, nullptr);
    obex_destroy(obex);
}

// ---- record flags ----------------------------------------------------------------------------

t_atom_long object_obex_flags_get(t_object *x)
{
    t_obex_record *r = object_obex_record(x);
    // An object without a record reports no flags.
    return r ? flags_ref(r).load() : 0;
}

t_noxerr object_obex_flags_set(t_object *x, t_atom_long flags)
{
    t_obex_record *r = object_obex_record(x);
    if (!r)
        return NOX_ERR_GENERIC;
    flags_ref(r).store(flags);
    return NOX_ERR_NONE;
}

t_atom_long object_obex_registered_get(t_object *x)
{
    return object_obex_flags_get(x) & OBEX_FLAG_REGISTERED;
}

static t_noxerr set_flag(t_obex_record *r, t_atom_long bit, t_atom_long on)
{
    if (!r)
        return NOX_ERR_GENERIC;
    // Single bits are set or cleared atomically, leaving the others as they are.
    if (on)
        flags_ref(r).fetch_or(bit);
    else
        flags_ref(r).fetch_and(~bit);
    return NOX_ERR_NONE;
}

t_noxerr object_obex_registered_set(t_object *x, t_atom_long on)
{
    // These two flags apply only to an existing obex; the three below make one when missing.
    return set_flag(object_obex_record(x), OBEX_FLAG_REGISTERED, on);
}

t_noxerr object_obex_has_clients_set(t_object *x, t_atom_long on)
{
    return set_flag(object_obex_record(x), OBEX_FLAG_HAS_CLIENTS, on);
}

t_noxerr object_obex_autostimulate_set(t_object *x, t_atom_long on)
{
    return set_flag(record_of(object_obex_enforce(x)), OBEX_FLAG_AUTOSTIMULATE, on);
}

t_noxerr object_obex_needsschedpurge_set(t_object *x, t_atom_long on)
{
    return set_flag(record_of(object_obex_enforce(x)), OBEX_FLAG_NEEDSSCHEDPURGE, on);
}

t_noxerr object_obex_needsqueuepurge_set(t_object *x, t_atom_long on)
{
    return set_flag(record_of(object_obex_enforce(x)), OBEX_FLAG_NEEDSQUEUEPURGE, on);
}

// ---- per-object sticky settings --------------------------------------------------------------

t_noxerr object_sticky(t_object *x, t_symbol *kind, t_symbol *name, t_object *value)
{
    if (!x || !kind || !name || !value)
        return NOX_ERR_INVALID_PTR;
    // Each kind gets its own table in the obex, made on first use, mapping names to values.
    t_hashtab *obex = object_obex_enforce(x);
    if (!obex)
        return NOX_ERR_GENERIC;
    t_object *table = nullptr;
    if (hashtab_lookup(obex, kind, &table) != 0 || !table) {
        t_hashtab *made = hashtab_new(0);
        if (!made)
            return NOX_ERR_GENERIC;
        hashtab_store(obex, kind, &made->ob);
        table = &made->ob;
    }
    return hashtab_store(reinterpret_cast<t_hashtab *>(table), name, value);
}

t_noxerr object_sticky_clear(t_object *x, t_symbol *kind, t_symbol *name)
{
    t_hashtab *obex = object_obex_get(x);
    if (!obex || !kind)
        return NOX_ERR_GENERIC;
    // A null name or "all" removes the whole table for that kind.
    if (!name || name == gensym("all"))
        return hashtab_delete(obex, kind);
    t_object *table = nullptr;
    if (hashtab_lookup(obex, kind, &table) != 0 || !table)
        return NOX_ERR_GENERIC;
    return hashtab_delete(reinterpret_cast<t_hashtab *>(table), name);
}

// ---- creation arguments as a dictionary ------------------------------------------------------

t_object *object_dictionaryarg(t_atom_long argc, t_atom *argv)
{
    // Only a live object whose class is "dictionary", given as the first argument, counts.
    if (argc < 1 || !argv || argv[0].type != atomtype_obj)
        return nullptr;
    t_object *d = argv[0].value.w_obj;
    if (!is_live(d) || object_classname(d) != gensym("dictionary"))
        return nullptr;
    return d;
}

t_object *class_cloneprototype(t_noxclass *c)
{
    const t_nox_objecthooks &h = g_nox_objecthooks;
    if (!h.dictionary_clone)
        return nullptr;
    // The class's "prototype" extra is cloned and made read-only.
    t_object *proto = static_cast<t_object *>(class_extra_lookup(c, gensym("prototype")));
    t_object *copy = h.dictionary_clone(proto);
    if (copy && h.dictionary_readonly)
        h.dictionary_readonly(copy, 1);
    return copy;
}

t_object *object_dictionary_fromnewargs(t_object *patcher, t_noxclass *c, t_atom_long argc, t_atom *argv,
                                        t_atom_long flags, t_atom_long *made)
{
    const t_nox_objecthooks &h = g_nox_objecthooks;
    if (made)
        *made = 0;
    if (!c)
        return nullptr;
    if (argc < 0 || !argv)
        argc = 0;
    t_object *d = object_dictionaryarg(argc, argv);
    bool mine = false;
    // A dictionary passed as the first argument gets the class defaults filled in and is used as
    // given; the arguments after it are still applied.
    if (d) {
        if (h.dictionary_copyunique_defaults)
            h.dictionary_copyunique_defaults(d, c);
        argc--;
        argv++;
    } else {
        t_object *overridden = nullptr;
        // Without one, the patcher's overridden prototype for the class is cloned, or else the
        // class's prototype with the patcher stored under "#P".
        if (is_live(patcher))
            overridden = static_cast<t_object *>(object_method(patcher, gensym("getoverriddenprototype"), c));
        if (overridden && h.dictionary_clone) {
            d = h.dictionary_clone(overridden);
        } else {
            d = class_cloneprototype(c);
            if (d && is_live(patcher) && h.dictionary_appendobject_flags)
                h.dictionary_appendobject_flags(d, gensym("#P"), patcher, HASHTAB_FLAG_KEEP);
        }
        if (!d)
            return nullptr;
        mine = true;
    }
    if (argc > 0) {
        t_messlist *stdargs = nox_class_internal::find_entry(c, gensym("stdargs"));
        if (stdargs && stdargs->m_fun) {
            t_atom_long count = argc;
            // Unless the class takes all arguments or bit 1 of flags is set, stdargs sees only the
            // arguments before the first attribute argument.
            if (!(c->flags & CLASS_FLAG_STDARGS_ALL) && !(flags & 1))
                count = plain_argument_count(argc, argv);
            stdargs->m_fun(d, c->name, count, argv);
        }
        if (h.attr_args_dictionary)
            h.attr_args_dictionary(d, static_cast<short>(argc > 32767 ? 32767 : argc), argv);
    }
    // made is 1 only for a dictionary created here, which the caller must free.
    if (made)
        *made = mine ? 1 : 0;
    return d;
}

// ---- references ------------------------------------------------------------------------------

t_object *object_reference_new(t_object *x)
{
    t_noxclass *c = object_reference_class();
    t_object_reference *r = c ? static_cast<t_object_reference *>(object_alloc(c)) : nullptr;
    if (r)
        r->ref = x;
    // Returns the reference's object header, or null when the class or allocation is missing.
    return r ? &r->ob : nullptr;
}

void object_reference_init(void)
{
    // Makes the reference class and registers it once.
    register_once(object_reference_class());
}

void obex_container_init(void)
{
    // Makes the placeholder class and registers it once.
    register_once(obex_container_class());
}
