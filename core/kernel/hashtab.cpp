// The kernel's hash table and the quick map. See hashtab.h for the contract; notes on the
// implementation:
//
// - A slot's list is published with a compare-and-swap on the slot pointer, so two threads that
//   store into an empty slot at once end up with one list (the loser frees its own).
// - Finding an entry and appending a new one happen under one hold of the slot list's lock, so
//   two concurrent stores of one new key never make two entries.
// - Values are freed, and listeners notified, only after the slot list's lock is released:
//   both run arbitrary code that may come back into the table. Lock order: a slot list's mutex
//   is the only lock this file takes, and never two at once.
// - The table reads slot lists' fields directly (same module) to keep lookups short.

#include "core/kernel/hashtab.h"

#include <atomic>
#include <cstdarg>

#include "core/kernel/class.h"
#include "core/kernel/kernel_internal.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/registry.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/kernel/systhread.h"
#include "core/shell/post.h"

namespace {

t_noxclass *s_hashtab_class = nullptr;
t_noxclass *s_entry_class = nullptr;
t_noxclass *s_quickmap_class = nullptr;
bool s_hashtab_registered = false;
bool s_quickmap_registered = false;

using nox_kernel_internal::as_method;

constexpr t_atom_long KEEPBITS = HASHTAB_FLAG_KEEP | HASHTAB_FLAG_NOMETHODS;

t_symbol *sym_entry_new() {
    static t_symbol *const s = gensym("hashtab_entry_new");
    return s;
}
t_symbol *sym_entry_free() {
    static t_symbol *const s = gensym("hashtab_entry_free");
    return s;
}
t_symbol *sym_free() {
    static t_symbol *const s = gensym("hashtab_free");
    return s;
}

bool valid(const t_hashtab *x) {
    return x && x->ob.o_messlist && x->ob.o_magic == OB_MAGIC && x->slots && x->slotcount > 0;
}

// Whether a value carries the kernel object magic number. Values may be plain integers stored as
// pointers, so only aligned addresses outside the first 64 KiB are read at all.
bool carries_magic(const void *v) {
    t_ptr_uint a = (t_ptr_uint)v;
    if (a < 0x10000 || (a & (sizeof(void *) - 1)))
        return false;
    const t_object *o = (const t_object *)v;
    return o->o_magic == OB_MAGIC && o->o_messlist != nullptr;
}

// Frees a value removed by a store or a delete: never with a keep bit, as a memory block with
// the memory bit, else as a kernel object when it is one.
void free_replaced_value(t_object *v, t_atom_long flags) {
    if (!v || (flags & KEEPBITS))
        return;
    if (flags & HASHTAB_FLAG_MEMORY)
        sysmem_freeptr(v);
    else if (carries_magic(v))
        object_free(v);
}

inline t_atom_long slot_of(const t_hashtab *x, t_symbol *key) {
    return (t_atom_long)((t_atom_ulong)(t_ptr_uint)key % (t_atom_ulong)x->slotcount);
}

inline t_linklist *slot_load(t_hashtab *x, t_atom_long i) {
    return std::atomic_ref<t_linklist *>(x->slots[i]).load(std::memory_order_acquire);
}

// Takes a slot list's mutex unless the list is read-only (the same rule as the list's own
// operations); releases it at most once.
class SlotGuard {
public:
    explicit SlotGuard(t_linklist *l) : m_l(l) { lock(); }
    ~SlotGuard() { unlock(); }
    SlotGuard(const SlotGuard &) = delete;
    SlotGuard &operator=(const SlotGuard &) = delete;
    void lock() {
        if (!m_held && !m_l->readonly && m_l->lock) {
            systhread_mutex_lock(m_l->lock);
            m_held = true;
        }
    }
    void unlock() {
        if (m_held) {
            m_held = false;
            systhread_mutex_unlock(m_l->lock);
        }
    }

private:
    t_linklist *m_l;
    bool m_held = false;
};

// The element of a slot list holding the entry with `key` (lock held).
inline t_linklistelem *find_elem_nolock(t_linklist *l, t_symbol *key) {
    for (t_linklistelem *e = l->head; e; e = e->next) {
        t_hashtab_entry *en = (t_hashtab_entry *)e->item;
        if (en && en->key == key)
            return e;
    }
    return nullptr;
}

// Runs act(element) on the element holding key, with its slot locked. NOX_ERR_GENERIC when the
// table is not valid or has no such key.
template <typename Act>
t_noxerr with_key_elem(t_hashtab *x, t_symbol *key, Act &&act) {
    if (!valid(x))
        return NOX_ERR_GENERIC;
    t_linklist *l = slot_load(x, slot_of(x, key));
    if (!l)
        return NOX_ERR_GENERIC;
    SlotGuard g(l);
    t_linklistelem *e = find_elem_nolock(l, key);
    if (!e)
        return NOX_ERR_GENERIC;
    act(e);
    return NOX_ERR_NONE;
}

// The slot's list, made and published when missing; null when it cannot be made.
t_linklist *slot_enforce(t_hashtab *x, t_atom_long i) {
    t_linklist *l = slot_load(x, i);
    if (l)
        return l;
    t_linklist *made = linklist_new();
    if (!made)
        return nullptr;
    if (x->readonly)
        linklist_readonly(made, x->readonly);
    t_linklist *expected = nullptr;
    if (std::atomic_ref<t_linklist *>(x->slots[i])
            .compare_exchange_strong(expected, made, std::memory_order_acq_rel,
                                     std::memory_order_acquire))
        return made;
    object_free(made); // another thread published the slot's list first
    return expected;
}

t_hashtab_entry *entry_make(t_hashtab *x, t_symbol *key, t_object *val, t_atom_long flags) {
    t_hashtab_entry *en = hashtab_entry_new(key, val);
    if (!en)
        return nullptr;
    en->flags = flags;
    en->table = x;
    return en;
}

void notify(t_hashtab *x, t_symbol *msg, void *data, t_atom_long entryflags) {
    if ((x->flags | entryflags) & HASHTAB_FLAG_SILENT)
        return;
    object_notify(x, msg, data);
}

// Frees one slot list with its entries (values per the entries' free method). Entries whose
// element carries a keep bit (hashtab_keyflags) keep their value: it is taken out first, so the
// entry itself is still freed.
void slotlist_release_kept(t_linklist *l) {
    SlotGuard g(l);
    for (t_linklistelem *e = l->head; e; e = e->next) {
        if (e->flags & KEEPBITS) {
            if (e->item)
                ((t_hashtab_entry *)e->item)->value = nullptr;
            e->flags &= ~KEEPBITS;
        }
    }
}

void slotlist_free(t_linklist *l) {
    slotlist_release_kept(l);
    object_free(l);
}

// Walks every slot list in slot order, calling fn(entry, arg) through the list's walk.
void funall_slots(t_hashtab *x, method fn, void *arg) {
    for (t_atom_long i = 0; i < x->slotcount; i++) {
        t_linklist *l = slot_load(x, i);
        if (l)
            linklist_funall(l, fn, arg);
    }
}

// Appends the entries (or values) of a table, in slot order, to a list.
void collect(t_hashtab *x, t_linklist *list, bool values) {
    for (t_atom_long i = 0; i < x->slotcount; i++) {
        t_linklist *l = slot_load(x, i);
        if (!l)
            continue;
        SlotGuard g(l);
        for (t_linklistelem *e = l->head; e; e = e->next) {
            t_hashtab_entry *en = (t_hashtab_entry *)e->item;
            if (en)
                linklist_append(list, values ? (void *)en->value : (void *)en);
        }
    }
}

struct PairArgs {
    method fn;
    void *arg;
};

void *objfun_adapter(void *entry, void *pair) {
    PairArgs *p = (PairArgs *)pair;
    hashtab_entry_objfun((t_hashtab_entry *)entry, p->fn, p->arg);
    return nullptr;
}

struct ForwardArgs {
    t_symbol *s;
    void *p[7];
};

void *forward_adapter(void *entry, void *fa) {
    ForwardArgs *a = (ForwardArgs *)fa;
    hashtab_entry_forward((t_hashtab_entry *)entry, a->s, a->p[0], a->p[1], a->p[2], a->p[3],
                          a->p[4], a->p[5], a->p[6]);
    return nullptr;
}

// Calls fn(entry, arg) on the entries of one or two tables, sorted with cmp.
void funall_sorted_imp(t_hashtab *x, t_hashtab *y, method fn, void *arg, t_linklist_cmpfn cmp) {
    t_linklist *tmp = linklist_new();
    if (!tmp)
        return;
    linklist_flags(tmp, LINKLIST_FLAG_KEEP);
    collect(x, tmp, false);
    if (y)
        collect(y, tmp, false);
    if (cmp)
        linklist_sort(tmp, cmp);
    linklist_funall(tmp, fn, arg);
    linklist_chuck(tmp);
}

} // namespace

// ---- classes ------------------------------------------------------------------------------------

void hashtab_initclass(void) {
    if (!s_hashtab_class) {
        t_noxclass *c = class_new("hashtab", as_method(hashtab_new), as_method(hashtab_free),
                                  (t_atom_long)sizeof(t_hashtab), nullptr, 0);
        t_noxclass *ec = class_new("hashtab_entry", as_method(hashtab_entry_new),
                                   as_method(hashtab_entry_free),
                                   (t_atom_long)sizeof(t_hashtab_entry), nullptr, 0);
        if (!c || !ec)
            return;
        c->flags |= CLASS_FLAG_DO_NOT_ZERO;
        ec->flags |= CLASS_FLAG_DO_NOT_ZERO;
        // Published before the methods are added: adding a method stores it in a table.
        s_hashtab_class = c;
        s_entry_class = ec;
        const int P = atomtype_private;
        class_addmethod(c, as_method(method_true), "class_hashtab", P, 0);
        class_addmethod(c, as_method(hashtab_store), "store", P, 0);
        class_addmethod(c, as_method(hashtab_lookup), "lookup", P, 0);
        class_addmethod(c, as_method(hashtab_delete), "delete", P, 0);
        class_addmethod(c, as_method(hashtab_clear), "clear", P, 0);
        class_addmethod(c, as_method(hashtab_chuckkey), "chuckkey", P, 0);
        class_addmethod(c, as_method(hashtab_chuck), "chuck", P, 0);
        class_addmethod(c, as_method(hashtab_getsize), "getsize", P, 0);
        class_addmethod(c, as_method(hashtab_print), "print", P, 0);
        class_addmethod(c, as_method(hashtab_findfirst), "findfirst", P, 0);
        class_addmethod(c, as_method(hashtab_methodall), "methodall", P, 0);
        class_addmethod(c, as_method(hashtab_funall), "funall", P, 0);
        class_addmethod(c, as_method(hashtab_funall_sorted), "funall_sorted", P, 0);
        class_addmethod(c, as_method(hashtab_objfunall), "objfunall", P, 0);
        class_addmethod(c, as_method(hashtab_getkeys), "getkeys", P, 0);
        class_addmethod(c, as_method(hashtab_readonly), "readonly", P, 0);
        class_addmethod(c, as_method(hashtab_flags), "flags", P, 0);
        class_addmethod(c, as_method(hashtab_getflags), "getflags", P, 0);
        class_addmethod(c, as_method(hashtab_storeflags), "storeflags", P, 0);
        class_addmethod(c, as_method(hashtab_lookupflags), "lookupflags", P, 0);
        class_addmethod(c, as_method(hashtab_lookupentry), "lookupentry", P, 0);
        class_addmethod(c, as_method(hashtab_keyflags), "keyflags", P, 0);
        class_addmethod(c, as_method(hashtab_getkeyflags), "getkeyflags", P, 0);
        class_addmethod(c, as_method(hashtab_tolinklist), "tolinklist", P, 0);
        class_addmethod(ec, as_method(hashtab_entry_forward), "forward", P, 0);
        class_addmethod(ec, as_method(hashtab_entry_objfun), "objfun", P, 0);
    }
    if (!s_hashtab_registered && g_nox_classregistry) {
        t_symbol *nobox = gensym("nobox");
        t_noxerr a = class_register(nobox, s_hashtab_class);
        t_noxerr b = class_register(nobox, s_entry_class);
        s_hashtab_registered = (a == 0 || a == NOX_ERR_DUPLICATE) && (b == 0 || b == NOX_ERR_DUPLICATE);
    }
}

void quickmap_initclass(void) {
    if (!s_quickmap_class) {
        t_noxclass *c = class_new("quickmap", as_method(quickmap_new), as_method(quickmap_free),
                                  (t_atom_long)sizeof(t_quickmap), nullptr, 0);
        if (!c)
            return;
        s_quickmap_class = c;
        const int P = atomtype_private;
        class_addmethod(c, as_method(quickmap_add), "add", P, 0);
        class_addmethod(c, as_method(quickmap_drop), "drop", P, 0);
        class_addmethod(c, as_method(quickmap_lookup_key1), "lookup_key1", P, 0);
        class_addmethod(c, as_method(quickmap_lookup_key2), "lookup_key2", P, 0);
    }
    if (!s_quickmap_registered && g_nox_classregistry) {
        t_noxerr a = class_register(gensym("nobox"), s_quickmap_class);
        s_quickmap_registered = (a == 0 || a == NOX_ERR_DUPLICATE);
    }
}

// ---- the table ----------------------------------------------------------------------------------

t_hashtab *hashtab_new(t_atom_long slotcount) {
    if (!s_hashtab_class)
        hashtab_initclass();
    if (!s_hashtab_class)
        return nullptr;
    if (slotcount <= 0)
        slotcount = HASHTAB_DEFAULT_SLOTS;
    if (!(slotcount & 1))
        slotcount += 1;
    t_hashtab *x = (t_hashtab *)object_alloc(s_hashtab_class);
    if (!x)
        return nullptr;
    x->slotcount = slotcount;
    x->slots = nullptr;
    x->readonly = 0;
    x->flags = 0;
    x->extension = nullptr;
    if ((t_atom_ulong)slotcount <= (t_atom_ulong)(PTRDIFF_MAX / sizeof(t_linklist *)))
        x->slots = (t_linklist **)sysmem_newptrclear((t_ptr_size)slotcount * sizeof(t_linklist *));
    if (!x->slots) {
        error("hashtab_new: could not allocate %lld slots", (long long)slotcount);
        object_free(x);
        return nullptr;
    }
    return x;
}

void hashtab_free(t_hashtab *x) {
    if (!x || !x->slots)
        return;
    for (t_atom_long i = 0; i < x->slotcount; i++) {
        t_linklist *l = std::atomic_ref<t_linklist *>(x->slots[i]).exchange(nullptr);
        if (l)
            slotlist_free(l);
    }
    sysmem_freeptr(x->slots);
    x->slots = nullptr;
    notify(x, sym_free(), nullptr, 0);
}

t_noxerr hashtab_store(t_hashtab *x, t_symbol *key, t_object *val) {
    return hashtab_storeflags(x, key, val, 0);
}

t_noxerr hashtab_storesym(t_hashtab *x, t_symbol *key, t_symbol *val) {
    return hashtab_storeflags(x, key, (t_object *)val, HASHTAB_FLAG_NOMETHODS);
}

t_noxerr hashtab_storelong(t_hashtab *x, t_symbol *key, t_atom_long val) {
    return hashtab_storeflags(x, key, (t_object *)(t_ptr_int)val, HASHTAB_FLAG_NOMETHODS);
}

// The body of every store. `safe`: the replaced value is never freed and an existing entry
// keeps its flags.
static t_noxerr store_imp(t_hashtab *x, t_symbol *key, t_object *val, t_atom_long flags,
                          bool safe) {
    if (!valid(x))
        return NOX_ERR_GENERIC;
    t_linklist *l = slot_enforce(x, slot_of(x, key));
    if (!l) {
        error("hashtab: out of memory storing a key");
        return NOX_ERR_OUT_OF_MEM;
    }
    t_object *old = nullptr;
    t_atom_long freeflags = 0;
    t_atom_long newflags = flags;
    {
        SlotGuard g(l);
        t_linklistelem *e = find_elem_nolock(l, key);
        if (e) {
            t_hashtab_entry *en = (t_hashtab_entry *)e->item;
            if (safe) {
                newflags = en->flags;
            } else if (en->value != val) {
                old = en->value;
                freeflags = x->flags | en->flags;
            }
            en->value = val;
            en->flags = newflags;
        } else {
            t_hashtab_entry *en = entry_make(x, key, val, newflags);
            if (!en || linklist_append_nolock(l, en) < 0) {
                g.unlock();
                if (en) {
                    en->value = nullptr;
                    object_free(en);
                }
                error("hashtab: out of memory storing a key");
                return NOX_ERR_OUT_OF_MEM;
            }
        }
    }
    if (old)
        free_replaced_value(old, freeflags);
    notify(x, sym_entry_new(), key, newflags);
    return NOX_ERR_NONE;
}

t_noxerr hashtab_storeflags(t_hashtab *x, t_symbol *key, t_object *val, t_atom_long flags) {
    return store_imp(x, key, val, flags, false);
}

t_noxerr hashtab_store_safe(t_hashtab *x, t_symbol *key, t_object *val) {
    return store_imp(x, key, val, 0, true);
}

t_noxerr hashtab_lookupflags(t_hashtab *x, t_symbol *key, t_object **val, t_atom_long *flags) {
    if (val)
        *val = nullptr;
    if (flags)
        *flags = 0;
    return with_key_elem(x, key, [&](t_linklistelem *e) {
        t_hashtab_entry *en = (t_hashtab_entry *)e->item;
        if (val)
            *val = en->value;
        if (flags)
            *flags = en->flags;
    });
}

t_noxerr hashtab_lookup(t_hashtab *x, t_symbol *key, t_object **val) {
    if (!val)
        return NOX_ERR_GENERIC;
    return hashtab_lookupflags(x, key, val, nullptr);
}

t_noxerr hashtab_lookupsym(t_hashtab *x, t_symbol *key, t_symbol **val) {
    return hashtab_lookup(x, key, (t_object **)val);
}

t_noxerr hashtab_lookuplong(t_hashtab *x, t_symbol *key, t_atom_long *val) {
    if (!val)
        return NOX_ERR_GENERIC;
    t_object *o = nullptr;
    t_noxerr err = hashtab_lookupflags(x, key, &o, nullptr);
    *val = (t_atom_long)(t_ptr_int)o;
    return err;
}

t_noxerr hashtab_lookupentry(t_hashtab *x, t_symbol *key, t_hashtab_entry **entry) {
    if (entry)
        *entry = nullptr;
    return with_key_elem(x, key, [&](t_linklistelem *e) {
        if (entry)
            *entry = (t_hashtab_entry *)e->item;
    });
}

t_atom_long hashtab_getkeyflags(t_hashtab *x, t_symbol *key) {
    t_atom_long f = 0;
    hashtab_lookupflags(x, key, nullptr, &f);
    return f;
}

t_noxerr hashtab_keyflags(t_hashtab *x, t_symbol *key, t_atom_long flags) {
    return with_key_elem(x, key, [&](t_linklistelem *e) {
        ((t_hashtab_entry *)e->item)->flags = flags;
        // Keep bits also go on the element, so clearing or freeing the table never frees the value.
        if (flags & KEEPBITS)
            e->flags |= flags & KEEPBITS;
    });
}

// The body of hashtab_delete and hashtab_chuckkey. Listeners hear "hashtab_entry_free" while the
// entry, value included, is still in the table; the value is taken out (when it must not be
// freed) only after that.
static t_noxerr remove_imp(t_hashtab *x, t_symbol *key, bool chuck) {
    if (!valid(x))
        return NOX_ERR_GENERIC;
    t_linklist *l = slot_load(x, slot_of(x, key));
    if (!l)
        return NOX_ERR_GENERIC;
    t_hashtab_entry *en;
    t_atom_long eflags;
    {
        SlotGuard g(l);
        t_linklistelem *e = find_elem_nolock(l, key);
        if (!e)
            return NOX_ERR_GENERIC;
        en = (t_hashtab_entry *)e->item;
        eflags = en->flags;
    }
    notify(x, sym_entry_free(), key, eflags);
    t_linklistelem *e = nullptr;
    {
        SlotGuard g(l);
        // The listener (or another thread) may have removed the key meanwhile.
        for (t_linklistelem *f = l->head; f; f = f->next) {
            if (f->item == en) {
                e = f;
                break;
            }
        }
        if (!e)
            return NOX_ERR_NONE;
        if (chuck || ((x->flags | en->flags) & KEEPBITS))
            en->value = nullptr;
        linklist_removenode_nolock(l, e);
    }
    e->flags = 0;
    linklistelem_free(nullptr, e); // frees the entry, and through it the value that is left
    return NOX_ERR_NONE;
}

t_noxerr hashtab_delete(t_hashtab *x, t_symbol *key) {
    return remove_imp(x, key, false);
}

t_noxerr hashtab_chuckkey(t_hashtab *x, t_symbol *key) {
    return remove_imp(x, key, true);
}

t_noxerr hashtab_clear(t_hashtab *x) {
    if (!valid(x))
        return NOX_ERR_GENERIC;
    for (t_atom_long i = 0; i < x->slotcount; i++) {
        t_linklist *l = slot_load(x, i);
        if (!l)
            continue;
        if (linklist_isiterating(l)) {
            // A walk of this slot (hashtab_funall) is running, on this thread's stack or
            // another's: empty the list but keep it, so the walk never touches a freed list.
            slotlist_release_kept(l);
            linklist_clear(l);
            continue;
        }
        if (std::atomic_ref<t_linklist *>(x->slots[i]).compare_exchange_strong(l, nullptr))
            slotlist_free(l);
    }
    notify(x, sym_free(), nullptr, 0);
    return NOX_ERR_NONE;
}

t_noxerr hashtab_chuck(t_hashtab *x) {
    if (!valid(x))
        return NOX_ERR_GENERIC;
    for (t_atom_long i = 0; i < x->slotcount; i++) {
        t_linklist *l = slot_load(x, i);
        if (!l)
            continue;
        SlotGuard g(l);
        for (t_linklistelem *e = l->head; e; e = e->next)
            if (e->item)
                hashtab_entry_null((t_hashtab_entry *)e->item);
    }
    // Listeners hear "hashtab_free" once, now, while they are still attached; the free method
    // that object_free runs is kept silent.
    notify(x, sym_free(), nullptr, 0);
    x->flags |= HASHTAB_FLAG_SILENT;
    object_free(x);
    return NOX_ERR_NONE;
}

t_atom_long hashtab_getsize(t_hashtab *x) {
    if (!valid(x))
        return 0;
    t_atom_long n = 0;
    for (t_atom_long i = 0; i < x->slotcount; i++) {
        t_linklist *l = slot_load(x, i);
        if (l)
            n += linklist_getsize(l);
    }
    return n;
}

t_noxerr hashtab_getkeys(t_hashtab *x, t_atom_long *kc, t_symbol ***kv) {
    if (!kc || !kv)
        return NOX_ERR_GENERIC;
    bool allocate = (*kc <= 0 || !*kv);
    if (!valid(x)) {
        if (allocate) {
            *kc = 0;
            *kv = nullptr;
        }
        return NOX_ERR_GENERIC;
    }
    t_atom_long limit;
    if (allocate) {
        limit = hashtab_getsize(x);
        *kv = nullptr;
        *kc = 0;
        if (!limit)
            return NOX_ERR_NONE;
        *kv = (t_symbol **)sysmem_newptr((t_ptr_size)limit * sizeof(t_symbol *));
        if (!*kv) {
            error("hashtab_getkeys: out of memory");
            return NOX_ERR_OUT_OF_MEM;
        }
    } else {
        limit = *kc;
    }
    t_symbol **keys = *kv;
    t_atom_long n = 0;
    for (t_atom_long i = 0; i < x->slotcount && n < limit; i++) {
        t_linklist *l = slot_load(x, i);
        if (!l)
            continue;
        SlotGuard g(l);
        for (t_linklistelem *e = l->head; e && n < limit; e = e->next) {
            t_hashtab_entry *en = (t_hashtab_entry *)e->item;
            if (en)
                keys[n++] = en->key;
        }
    }
    *kc = n;
    if (allocate && !n) {
        sysmem_freeptr(*kv);
        *kv = nullptr;
    }
    return NOX_ERR_NONE;
}

t_noxerr hashtab_findfirst(t_hashtab *x, void **o, t_linklist_cmpfn match, void *arg) {
    if (o)
        *o = nullptr;
    if (!valid(x) || !match)
        return NOX_ERR_GENERIC;
    void *pair[2] = {(void *)match, arg};
    for (t_atom_long i = 0; i < x->slotcount; i++) {
        t_linklist *l = slot_load(x, i);
        if (!l)
            continue;
        void *found = nullptr;
        if (linklist_findfirst(l, &found, (t_linklist_cmpfn)hashtab_cmpfn, pair) >= 0) {
            if (o)
                *o = ((t_hashtab_entry *)found)->value;
            return NOX_ERR_NONE;
        }
    }
    return NOX_ERR_GENERIC;
}

t_noxerr hashtab_funall(t_hashtab *x, method fn, void *arg) {
    if (!valid(x) || !fn)
        return NOX_ERR_GENERIC;
    funall_slots(x, fn, arg);
    return NOX_ERR_NONE;
}

t_noxerr hashtab_funall_sorted(t_hashtab *x, method fn, void *arg, t_linklist_cmpfn cmp) {
    if (!valid(x) || !fn)
        return NOX_ERR_GENERIC;
    funall_sorted_imp(x, nullptr, fn, arg, cmp);
    return NOX_ERR_NONE;
}

t_noxerr hashtab_merge_funall_sorted(t_hashtab *x, t_hashtab *y, method fn, void *arg,
                                     t_linklist_cmpfn cmp) {
    if (!valid(x) || !valid(y) || !fn)
        return NOX_ERR_GENERIC;
    funall_sorted_imp(x, y, fn, arg, cmp);
    return NOX_ERR_NONE;
}

t_noxerr hashtab_objfunall(t_hashtab *x, method fn, void *arg) {
    if (!valid(x) || !fn)
        return NOX_ERR_GENERIC;
    PairArgs p = {fn, arg};
    funall_slots(x, as_method(objfun_adapter), &p);
    return NOX_ERR_NONE;
}

t_noxerr hashtab_methodall_imp(t_hashtab *x, t_symbol *s, void *p1, void *p2, void *p3,
                               void *p4, void *p5, void *p6, void *p7) {
    if (!valid(x) || !s)
        return NOX_ERR_GENERIC;
    ForwardArgs a = {s, {p1, p2, p3, p4, p5, p6, p7}};
    funall_slots(x, as_method(forward_adapter), &a);
    return NOX_ERR_NONE;
}

NOX_READS_SPARE_VARARGS t_noxerr hashtab_methodall(t_hashtab *x, t_symbol *s, ...) {
    va_list ap;
    va_start(ap, s);
    void *p[7];
    for (int i = 0; i < 7; i++)
        p[i] = va_arg(ap, void *);
    va_end(ap);
    return hashtab_methodall_imp(x, s, p[0], p[1], p[2], p[3], p[4], p[5], p[6]);
}

t_linklist *hashtab_tolinklist(t_hashtab *x, t_linklist *list) {
    if (!valid(x) || !hashtab_getsize(x))
        return list;
    if (!list && !(list = linklist_new()))
        return nullptr;
    collect(x, list, true);
    return list;
}

t_linklist *hashtab_entriestolinklist(t_hashtab *x, t_linklist *list) {
    if (!valid(x) || !hashtab_getsize(x))
        return list;
    if (!list && !(list = linklist_new()))
        return nullptr;
    collect(x, list, false);
    return list;
}

void hashtab_readonly(t_hashtab *x, t_atom_long readonly) {
    if (!valid(x))
        return;
    x->readonly = readonly;
    for (t_atom_long i = 0; i < x->slotcount; i++) {
        t_linklist *l = slot_load(x, i);
        if (l)
            linklist_readonly(l, readonly);
    }
}

void hashtab_flags(t_hashtab *x, t_atom_long flags) {
    if (valid(x))
        x->flags = flags;
}

t_atom_long hashtab_getflags(t_hashtab *x) {
    return valid(x) ? x->flags : 0;
}

void hashtab_print(t_hashtab *x) {
    if (!valid(x))
        return;
    t_atom_long total = 0, used = 0, maxn = 0;
    for (t_atom_long i = 0; i < x->slotcount; i++) {
        t_linklist *l = slot_load(x, i);
        t_atom_long n = l ? linklist_getsize(l) : 0;
        if (!n)
            continue;
        post("slot[%d] contains %d entries", (int)i, (int)n);
        total += n;
        used++;
        if (n > maxn)
            maxn = n;
    }
    post("total size is %d entries", (int)total);
    post("using %d out of %d slots", (int)used, (int)x->slotcount);
    post("average entries per non-empty slot is %f", used ? (double)total / (double)used : 0.0);
    post("maximum entries in a slot is %d", (int)maxn);
}

// ---- entries ------------------------------------------------------------------------------------

t_hashtab_entry *hashtab_entry_new(t_symbol *key, t_object *val) {
    if (!s_entry_class)
        hashtab_initclass();
    if (!s_entry_class)
        return nullptr;
    t_hashtab_entry *x = (t_hashtab_entry *)object_alloc(s_entry_class);
    if (!x)
        return nullptr;
    x->key = key;
    x->value = val;
    x->flags = 0;
    x->table = nullptr;
    return x;
}

void hashtab_entry_free(t_hashtab_entry *x) {
    if (!x)
        return;
    t_atom_long f = x->flags | (x->table ? x->table->flags : 0);
    t_object *v = x->value;
    if (v) {
        if (f & HASHTAB_FLAG_MEMORY)
            sysmem_freeptr(v);
        else if (!(f & KEEPBITS) && carries_magic(v))
            object_free(v);
    }
    x->value = nullptr;
    x->flags = 0;
    x->table = nullptr;
}

void *hashtab_entry_forward(t_hashtab_entry *x, t_symbol *s, void *p1, void *p2, void *p3,
                            void *p4, void *p5, void *p6, void *p7) {
    if (!x || !s)
        return nullptr;
    t_atom_long f = x->flags | (x->table ? x->table->flags : 0);
    if (f & (HASHTAB_FLAG_NOMETHODS | HASHTAB_FLAG_MEMORY))
        return nullptr;
    if (!carries_magic(x->value))
        return nullptr;
    return object_method(x->value, s, p1, p2, p3, p4, p5, p6, p7);
}

void hashtab_entry_objfun(t_hashtab_entry *x, method fn, void *arg) {
    if (!x || !fn || !carries_magic(x->value))
        return;
    ((void *(*)(void *, void *))fn)(x->value, arg);
}

void hashtab_entry_null(t_hashtab_entry *x) {
    if (x)
        x->value = nullptr;
}

long hashtab_cmpfn(t_hashtab_entry *x, void **pair) {
    if (!x || !pair || !pair[0])
        return 0;
    return ((t_linklist_cmpfn)pair[0])(x->value, pair[1]);
}

long entry_symcompare(t_hashtab_entry *x, t_symbol *key) {
    return (x && key && x->key == key) ? 1 : 0;
}

// ---- quick map ----------------------------------------------------------------------------------

t_quickmap *quickmap_new(void) {
    if (!s_quickmap_class)
        quickmap_initclass();
    if (!s_quickmap_class)
        return nullptr;
    t_quickmap *x = (t_quickmap *)object_alloc(s_quickmap_class);
    if (!x)
        return nullptr;
    x->key1tab = hashtab_new(0);
    x->key2tab = hashtab_new(0);
    if (!x->key1tab || !x->key2tab) {
        object_free(x);
        return nullptr;
    }
    // Keys stored as values are never freed.
    hashtab_flags(x->key1tab, HASHTAB_FLAG_NOMETHODS);
    hashtab_flags(x->key2tab, HASHTAB_FLAG_NOMETHODS);
    return x;
}

void quickmap_free(t_quickmap *x) {
    if (!x)
        return;
    if (x->key1tab)
        object_free(x->key1tab);
    if (x->key2tab)
        object_free(x->key2tab);
    x->key1tab = x->key2tab = nullptr;
}

t_noxerr quickmap_add(t_quickmap *x, void *key1, void *key2) {
    if (!x)
        return NOX_ERR_GENERIC;
    hashtab_store(x->key1tab, (t_symbol *)key1, (t_object *)key2);
    return hashtab_store(x->key2tab, (t_symbol *)key2, (t_object *)key1);
}

t_noxerr quickmap_drop(t_quickmap *x, void *key1, void *key2) {
    if (!x)
        return NOX_ERR_GENERIC;
    hashtab_chuckkey(x->key1tab, (t_symbol *)key1);
    return hashtab_chuckkey(x->key2tab, (t_symbol *)key2);
}

t_noxerr quickmap_lookup_key1(t_quickmap *x, void *key1, void **key2) {
    if (!x) {
        if (key2)
            *key2 = nullptr;
        return NOX_ERR_GENERIC;
    }
    return hashtab_lookup(x->key1tab, (t_symbol *)key1, (t_object **)key2);
}

t_noxerr quickmap_lookup_key2(t_quickmap *x, void *key2, void **key1) {
    if (!x) {
        if (key1)
            *key1 = nullptr;
        return NOX_ERR_GENERIC;
    }
    return hashtab_lookup(x->key2tab, (t_symbol *)key2, (t_object **)key1);
}

void quickmap_readonly(t_quickmap *x, t_atom_long readonly) {
    if (!x)
        return;
    hashtab_readonly(x->key1tab, readonly);
    hashtab_readonly(x->key2tab, readonly);
}
