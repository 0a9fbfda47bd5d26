// Classes and the class registry: class records, method lists, method objects, per-class tables,
// registration in name spaces, subclassing and the object system's start-up and shut-down.
#include "core/kernel/class.h"

#include <cstdarg>
#include <atomic>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "core/kernel/class_internal.h"
#include "core/kernel/classlookup.h"
#include "core/kernel/hashtab.h"
#include "core/kernel/linklist.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/registry.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/kernel/sysmath.h"
#include "core/kernel/typedmess.h"
#include "core/shell/post.h"

// The registry of name spaces, mapping a name-space symbol such as "nobox" or "box" to that
// space's table of class records. It is made in obex_init; while it is null, class_register fails
// and name-space lookups answer nothing.
t_hashtab *g_nox_classregistry = nullptr;

// Shared message-list entries filled in by obex_init. The nonmethod entry and the two attribute
// entries hold method_false; the free entry holds object_free.
t_messlist g_mess_nonmethod;
t_messlist g_mess_free;
t_messlist g_mess_attr_getdump;
t_messlist g_mess_attr_set;

namespace {

// Set at the very start of obex_init, and read by obex_ready and obex_initialized.
bool s_obex_initialized = false;
// Made on first request by method_object_class. class_free clears it when it frees that class, so
// a later request makes it again.
t_noxclass *s_method_object_class = nullptr;

// Method lists that were outgrown. Instances made before the move still point into them (their
// header holds the address of entry 1), so a list is kept until its class is freed rather than
// left dangling; each keeps the class pointer and the tag in entry 0, so those instances still
// find their class and, through it, the current list. Guarded by its own mutex since externals
// may add methods while loading on another thread.
std::mutex s_retired_mutex;
// Allocated on the first retirement. It is keyed by class so that free_retired, called from
// class_free, releases exactly that class's outgrown lists.
std::unordered_map<t_noxclass *, std::vector<t_messlist *>> *s_retired_lists = nullptr;

void retire_messlist(t_noxclass *c, t_messlist *ml)
{
    std::lock_guard<std::mutex> lock(s_retired_mutex);
    if (!s_retired_lists)
        s_retired_lists = new std::unordered_map<t_noxclass *, std::vector<t_messlist *>>();
    (*s_retired_lists)[c].push_back(ml);
}

void free_retired(t_noxclass *c)
{
    std::lock_guard<std::mutex> lock(s_retired_mutex);
    if (!s_retired_lists)
        return;
    auto it = s_retired_lists->find(c);
    if (it == s_retired_lists->end())
        return;
    for (t_messlist *ml : it->second)
        sysmem_freeptr(ml);
    s_retired_lists->erase(it);
}

// Entry 0 of a method list is not a method. Its selector slot holds the owning class, its function
// is null, and its type bytes hold NOX_OBEX_TAG; find_entry and class_subclass start past it.
void set_tag(t_messlist *entry0, t_noxclass *c)
{
    entry0->m_sym = reinterpret_cast<t_symbol *>(c);
    entry0->m_fun = nullptr;
    t_atom_ulong tag = NOX_OBEX_TAG;
    std::memcpy(entry0->m_type, &tag, sizeof(tag));
}

// Reads method argument codes (ints) up to a 0, at most NOX_MESSLIST_MAXARGS; reports too many.
void read_codes(va_list ap, char out[8], const char *who)
{
    // Starts from eight zero bytes so unused slots act as terminators. Reading stops at the first
    // 0. Once the last code the limit allows has been stored, it reports the overflow and stops
    // without reading further arguments.
    std::memset(out, 0, 8);
    for (int i = 0; i < NOX_MESSLIST_MAXARGS; i++) {
        int code = va_arg(ap, int);
        if (code == 0)
            return;
        out[i] = static_cast<char>(code);
        if (i == NOX_MESSLIST_MAXARGS - 1) {
            bug("%s: too many args!", who);
            return;
        }
    }
}

t_hashtab *extras_make(t_noxclass *c)
{
    // The extras table is made lazily; the answer is null only when hashtab_new fails.
    if (!c->extras)
        c->extras = hashtab_new(0);
    return c->extras;
}

t_symbol *sym_methods()
{
    // Interned once, on the first call. Pointer comparison with it decides whether a lookup or
    // store concerns the method objects.
    static t_symbol *const s = gensym("methods");
    return s;
}

t_symbol *sym_sticky_method()
{
    static t_symbol *const s = gensym("sticky_method");
    return s;
}

// ---- method objects made when first asked for ----
//
// class_addmethod of a new selector to a class that has no superclass and no "sticky_method"
// settings only lists the method: its method object is made, and stored in the "methods" table,
// when anything first reads that table (class_extra_lookup of "methods", class_getmethod_object,
// a lookup through the table a registered class caches) or before anything else changes the
// class's per-class tables. The methods not made yet are always the tail of the method list (from
// the index kept here to its end): every other change first makes them, so they are made in the
// order they were added, as they would have been at once, and the sticky settings that apply to
// them are those of the time they were added (none).
std::recursive_mutex s_deferred_mutex;
// Maps each class with put-off method objects to the list index of its first such entry. The index
// is always at least 1, because entry 0 is the tag, so a 0 from deferred_from means nothing is
// pending. The map is allocated on first use and guarded by s_deferred_mutex.
std::unordered_map<t_noxclass *, t_atom_long> *s_deferred = nullptr; // class -> first list index
// The number of classes in s_deferred. It can be read without the lock, so has_deferred and
// make_deferred_methods skip locking when nothing is pending anywhere.
std::atomic<long> s_deferred_count{0};

// Reads the "methods" table straight from the extras rather than through class_extra_lookup, so
// checking whether the table exists does not make the pending objects.
t_hashtab *methods_table_raw(t_noxclass *c)
{
    t_object *table = nullptr;
    if (!c->extras || hashtab_lookup(c->extras, sym_methods(), &table) != 0)
        return nullptr;
    return reinterpret_cast<t_hashtab *>(table);
}

t_atom_long deferred_from(t_noxclass *c)
{
    if (!s_deferred)
        return 0;
    auto it = s_deferred->find(c);
    return it == s_deferred->end() ? 0 : it->second;
}

// A registered class caches its "methods" table when registered, also while some of its method
// objects are put off; the table's owner field (`extension`, never read by the table itself)
// then holds this marker, so that a lookup through the cache makes them first.
char s_incomplete_marker;
// Only its address matters: it is a unique pointer that the extension field of a cached table is
// compared against.
void *const k_incomplete = &s_incomplete_marker;

bool incomplete(t_hashtab *table)
{
    // The atomic_ref lets lookups read the marker without the deferred lock, while the writers
    // store it with release.
    return table && std::atomic_ref<void *>(table->extension).load(std::memory_order_acquire) == k_incomplete;
}

t_noxerr sticky_store(t_noxclass *c, t_symbol *kind, t_symbol *name, t_object *value);

// Makes the method objects of the class that were put off (the deferred lock is held).
void make_deferred_locked(t_noxclass *c)
{
    t_atom_long from = deferred_from(c);
    if (from <= 0)
        return;
    // The record is erased before the loop. A nested call that reaches this class again finds
    // nothing pending, so the same objects are never made twice.
    s_deferred->erase(c);
    s_deferred_count.fetch_sub(1, std::memory_order_relaxed);
    // Walks from the recorded index up to, but not including, the terminator, which messcount
    // counts. For example, with messcount 6 and objects pending from 3, entries 3 and 4 get
    // objects and entry 5 is the terminator.
    for (t_atom_long i = from; c->messlist && i < c->messcount - 1; i++) {
        t_messlist entry = c->messlist[i]; // a copy: the list may move while objects are made
        if (!entry.m_sym)
            break;
        t_method_object *mo = method_object_new_messlist(&entry);
        // An entry whose object cannot be made is skipped; it stays in the method list.
        if (!mo)
            continue;
        if (g_nox_objecthooks.class_sticky_apply_method)
            g_nox_objecthooks.class_sticky_apply_method(c, &mo->ob);
        sticky_store(c, sym_methods(), entry.m_sym, &mo->ob);
    }
    // Lookups through the cache read the table without the lock from here on.
    t_hashtab *cached = std::atomic_ref<t_hashtab *>(c->methods).load(std::memory_order_acquire);
    // The marker is cleared only after every object is stored, so a reader that sees it cleared
    // (through acquire) also sees the full table.
    if (incomplete(cached))
        std::atomic_ref<void *>(cached->extension).store(nullptr, std::memory_order_release);
}

bool has_deferred(t_noxclass *c)
{
    // Nothing is pending anywhere, so the answer is false without taking the lock.
    if (s_deferred_count.load(std::memory_order_acquire) == 0)
        return false;
    std::lock_guard<std::recursive_mutex> lock(s_deferred_mutex);
    return deferred_from(c) > 0;
}

t_object *method_object_lookup(t_noxclass *c, t_symbol *selector)
{
    // Going through class_extra_lookup makes any pending objects first, so the answer never misses
    // a method that was only listed.
    t_hashtab *methods = static_cast<t_hashtab *>(class_extra_lookup(c, sym_methods()));
    t_object *mo = nullptr;
    if (methods)
        hashtab_lookup(methods, selector, &mo);
    return mo;
}

// The per-object attribute table of a method object (or any object), or null.
t_hashtab *object_attributes_of(t_object *x)
{
    t_object *attrs = nullptr;
    if (x && object_obex_lookup(x, gensym("attributes"), &attrs) == 0)
        return reinterpret_cast<t_hashtab *>(attrs);
    return nullptr;
}

// Gives `to` a clone of every per-object attribute of `from` (through the attribute module).
void copy_object_attributes(t_object *from, t_object *to)
{
    // Each attribute is cloned with object_clone and added to `to` through the attribute hook.
    // Nothing happens without the hook or when `from` has no attribute table. The key array from
    // hashtab_getkeys is freed here.
    t_hashtab *attrs = object_attributes_of(from);
    if (!attrs || !g_nox_objecthooks.object_addattr)
        return;
    t_atom_long count = 0;
    t_symbol **keys = nullptr;
    hashtab_getkeys(attrs, &count, &keys);
    for (t_atom_long i = 0; i < count; i++) {
        t_object *attr = nullptr;
        if (hashtab_lookup(attrs, keys[i], &attr) == 0 && attr) {
            t_object *copy = object_clone(attr);
            if (copy)
                g_nox_objecthooks.object_addattr(to, copy);
        }
    }
    if (keys)
        sysmem_freeptr(keys);
}

void object_addattr_const(t_object *x, const char *name, t_atom *value)
{
    if (x && g_nox_objecthooks.object_addattr_value)
        g_nox_objecthooks.object_addattr_value(x, gensym(name), value);
}

// Adds or replaces one method; `codes` holds up to seven codes, 0-terminated.
t_noxerr class_addmethod_imp(t_noxclass *c, method fn, t_symbol *sel, const char codes[8])
{
    t_messlist entry;
    entry.m_sym = sel;
    entry.m_fun = fn;
    std::memcpy(entry.m_type, codes, 8);
    // Byte 7 is forced to zero, so the type string stays terminated whatever the codes held.
    entry.m_type[7] = 0;

    // Held for the whole change. It is recursive because make_deferred_locked and
    // class_extra_lookup, both reached below while it is held, take it again.
    std::lock_guard<std::recursive_mutex> lock(s_deferred_mutex);
    // The method object may be put off only for a selector that is new (appended below) or whose
    // object is put off already, in a class where making it later gives what making it now would.
    bool defer = !(c->flags & CLASS_FLAG_METHODOBJECTSONLY) && !c->superclass && c->messlist &&
                 !class_extra_lookup(c, sym_sticky_method());
    t_messlist *listed = defer ? nox_class_internal::find_entry(c, sel) : nullptr;
    // A listed selector may stay put off only if its entry lies in the pending tail. With objects
    // pending from index 4, re-adding the selector at index 5 keeps it pending. The one at index 2
    // already has an object, so it must get a new one now.
    if (listed) {
        t_atom_long from = deferred_from(c);
        defer = from > 0 && listed - c->messlist >= from;
    }
    // Any other case first makes every pending object, so objects are still made in list order
    // before this one joins them or replaces one.
    if (!defer)
        make_deferred_locked(c);
    // The previous object is used below only for a class with a superclass, to mark an override of
    // an inherited method.
    t_object *old = defer ? nullptr : method_object_lookup(c, sel);
    // For a class flagged METHODOBJECTSONLY the list is left as it is; only the method object is
    // made or replaced.
    if (!(c->flags & CLASS_FLAG_METHODOBJECTSONLY)) {
        // Replace in place whenever the selector is already listed (also when no method object
        // could be made for it earlier), so that a selector is never listed twice.
        t_messlist *slot = nox_class_internal::find_entry(c, sel);
        if (slot) {
            *slot = entry;
        } else if (c->messlist) {
            t_atom_long count = c->messcount; // the terminator included
            // The capacity comes from the block's allocated size, which can exceed messcount after
            // doubling. A fresh class fills a three-entry block, so the first append moves the
            // list to six entries and the fourth append moves it to twelve.
            t_ptr_size capacity = sysmem_ptrsize(c->messlist) / sizeof(t_messlist);
            if (static_cast<t_ptr_size>(count + 1) > capacity) {
                // Grow by doubling so that classes with many methods move their list rarely.
                t_ptr_size newcap = capacity * 2 < 4 ? 4 : capacity * 2;
                t_messlist *grown =
                    static_cast<t_messlist *>(sysmem_newptr(newcap * sizeof(t_messlist)));
                if (!grown) {
                    error("class_addmethod: out of memory for %s", sel ? sel->name : "");
                    return NOX_ERR_OUT_OF_MEM;
                }
                std::memcpy(grown, c->messlist, count * sizeof(t_messlist));
                retire_messlist(c, c->messlist); // instances may point into it
                c->messlist = grown;
            }
            // The new entry takes the old terminator's slot, and a zeroed entry after it becomes
            // the new terminator; messcount counts that terminator.
            c->messlist[count - 1] = entry;
            std::memset(&c->messlist[count], 0, sizeof(t_messlist));
            c->messcount = count + 1;
        }
    }
    if (defer) {
        // Only the first put-off entry records the index. Later appends always land at the end,
        // inside the tail already recorded.
        if (deferred_from(c) <= 0) {
            if (!s_deferred)
                s_deferred = new std::unordered_map<t_noxclass *, t_atom_long>();
            (*s_deferred)[c] = c->messcount - 2; // the entry just appended
            // The count is raised only when a class newly enters the map, matching the decrements
            // in make_deferred_locked and class_free.
            s_deferred_count.fetch_add(1, std::memory_order_release);
            // Lookups through a cached table make the objects first from now on.
            if (t_hashtab *cached = std::atomic_ref<t_hashtab *>(c->methods).load(std::memory_order_acquire))
                std::atomic_ref<void *>(cached->extension).store(k_incomplete, std::memory_order_release);
        }
        return NOX_ERR_NONE;
    }

    t_method_object *mo = method_object_new_messlist(&entry);
    // When no method object can be made, the method stays only in the list and the call still
    // answers success.
    if (!mo)
        return NOX_ERR_NONE;
    if (g_nox_objecthooks.class_sticky_apply_method)
        g_nox_objecthooks.class_sticky_apply_method(c, &mo->ob);
    // A selector that a class with a superclass already had, such as one copied in by
    // class_subclass, keeps the old object's attributes on the new object and gets an "overridden"
    // attribute of 1.
    if (old && c->superclass) {
        copy_object_attributes(old, &mo->ob);
        t_atom one;
        one.type = atomtype_long;
        one.value.w_long = 1;
        object_addattr_const(&mo->ob, "overridden", &one);
    }
    // Stored under the selector in the class's "methods" table, which is made on demand; it takes
    // the key any earlier object had.
    sticky_store(c, sym_methods(), sel, &mo->ob);
    return NOX_ERR_NONE;
}

// The method-object class's own methods.
t_object *method_object_clone(t_method_object *x)
{
    // The clone holds a copy of the same entry and clones of the source's per-object attributes.
    t_method_object *copy = method_object_new_messlist(&x->messlist);
    if (copy)
        copy_object_attributes(&x->ob, &copy->ob);
    return copy ? &copy->ob : nullptr;
}

t_noxclass *method_object_class()
{
    if (s_method_object_class)
        return s_method_object_class;
    // The class has no new method and a type list of just 0; instances here come from object_alloc
    // in method_object_new_messlist.
    t_noxclass *c = class_new("method_object", nullptr, nox_class_internal::as_method(method_object_free),
                              sizeof(t_method_object), nullptr, 0);
    if (!c)
        return nullptr;
    // Set before adding methods: each added method makes a method object of this class.
    s_method_object_class = c;
    class_addmethod(c, nox_class_internal::as_method(method_object_clone), "object_clone",
                    atomtype_private, 0);
    class_addmethod(c, nox_class_internal::as_method(method_object_getname), "getname",
                    atomtype_private, 0);
    class_addmethod(c, nox_class_internal::as_method(method_object_setname), "setname",
                    atomtype_private, 0);
    class_addmethod(c, nox_class_internal::as_method(method_object_getmesslist), "getmesslist",
                    atomtype_private, 0);
    class_addmethod(c, nox_class_internal::as_method(method_object_setmesslist), "setmesslist",
                    atomtype_private, 0);
    return c;
}

void method_object_initclass()
{
    t_noxclass *c = method_object_class();
    // Registers the class in "nobox" once the registry exists. A "namespace" extra, stored on
    // registration, shows that it was registered already.
    if (c && g_nox_classregistry && !class_extra_lookup(c, gensym("namespace")))
        class_register(gensym("nobox"), c);
}

bool ends_with_first_file(const char *text)
{
    // True when the first occurrence of "file" ends the text. "openfile" qualifies; "filename"
    // does not, and neither does "filefile", whose first match is at its start.
    const char *p = std::strstr(text, "file");
    return p && p[4] == '\0';
}

} // namespace

// The method-object class's free method: an instance owns nothing beyond its own block (its
// entry is embedded, its selector a symbol), so there is nothing to release.
void method_object_free(t_method_object *x) { (void)x; }

namespace nox_class_internal {

t_noxclass *&inherit_slot()
{
    // The class whose construction through class_super_construct is under way, kept per thread so
    // that nested super constructions see it and other threads do not interfere.
    thread_local t_noxclass *slot = nullptr;
    return slot;
}

t_messlist *find_entry(t_noxclass *c, t_symbol *selector)
{
    if (!c || !c->messlist || !selector)
        return nullptr;
    // Starts past the tag at entry 1 and stops at the zero terminator; the first match is
    // answered.
    for (t_messlist *m = c->messlist + 1; m->m_sym; m++)
        if (m->m_sym == selector)
            return m;
    return nullptr;
}

bool obex_ready()
{
    return s_obex_initialized;
}

void make_deferred_methods(t_noxclass *c)
{
    // The lock is taken only when some class somewhere has pending objects.
    if (!c || s_deferred_count.load(std::memory_order_acquire) == 0)
        return;
    std::lock_guard<std::recursive_mutex> lock(s_deferred_mutex);
    make_deferred_locked(c);
}

t_hashtab *methods_for_lookup(t_noxclass *c)
{
    if (!c)
        return nullptr;
    t_hashtab *cached = std::atomic_ref<t_hashtab *>(c->methods).load(std::memory_order_acquire);
    // A cached table marked incomplete gets its pending objects made before it is handed out. The
    // pointer is then read again, because class_sticky_clear may have set it to null.
    if (incomplete(cached))
        make_deferred_methods(c);
    return std::atomic_ref<t_hashtab *>(c->methods).load(std::memory_order_acquire);
}

} // namespace nox_class_internal

using nox_class_internal::find_entry;

// ---- creation --------------------------------------------------------------------------------

t_noxclass *class_new(const char *name, method newmethod, method freemethod, t_atom_long size,
                      method menufun, int type, ...)
{
    t_noxclass *c = static_cast<t_noxclass *>(sysmem_newptr(sizeof(t_noxclass)));
    if (!c)
        return nullptr;
    // The record starts zeroed: no superclass, flags, attributes, extras or cached methods table.
    std::memset(c, 0, sizeof(*c));
    c->name = gensym(name ? name : "");
    // The file name defaults to the class name.
    c->filename = c->name;
    c->freemethod = freemethod;
    c->size = size;
    c->menufun = menufun;

    t_messlist *ne = static_cast<t_messlist *>(sysmem_newptr(sizeof(t_messlist)));
    if (!ne) {
        sysmem_freeptr(c);
        return nullptr;
    }
    std::memset(ne, 0, sizeof(*ne));
    ne->m_sym = c->name;
    ne->m_fun = newmethod;
    va_list ap;
    va_start(ap, type);
    int code = type;
    // The creation type list begins with `type` itself and continues from the variable arguments
    // until a 0 or NOX_NEWENTRY_MAXARGS codes; each code is narrowed to short and then to char.
    // For example, a type of atomtype_gimme followed by 0 stores those two codes.
    for (int i = 0; i < NOX_NEWENTRY_MAXARGS; i++) {
        ne->m_type[i] = static_cast<char>(static_cast<short>(code));
        if (static_cast<short>(code) == 0)
            break;
        if (i < NOX_NEWENTRY_MAXARGS - 1)
            code = va_arg(ap, int);
    }
    va_end(ap);
    c->newentry = ne;

    // Every class starts with three entries: the tag, a "classname" method answered by
    // object_classname, and the zero terminator. messcount 3 counts all three.
    t_messlist *ml = static_cast<t_messlist *>(sysmem_newptr(3 * sizeof(t_messlist)));
    if (!ml) {
        post("class_new: could not allocate messlist handle");
        sysmem_freeptr(ne);
        sysmem_freeptr(c);
        return nullptr;
    }
    std::memset(ml, 0, 3 * sizeof(t_messlist));
    set_tag(&ml[0], c);
    ml[1].m_sym = gensym("classname");
    ml[1].m_fun = nox_class_internal::as_method(object_classname);
    ml[1].m_type[0] = atomtype_private;
    c->messlist = ml;
    c->messcount = 3;
    return c;
}

t_noxerr class_addmethod(t_noxclass *c, method fn, const char *selector, ...)
{
    if (!c)
        return NOX_ERR_INVALID_PTR;
    char codes[8];
    va_list ap;
    va_start(ap, selector);
    read_codes(ap, codes, "class_addmethod");
    va_end(ap);
    // A null selector is added under the empty symbol.
    return class_addmethod_imp(c, fn, gensym(selector ? selector : ""), codes);
}

// The class's extra table stored under key, made and stored when missing; null when it cannot be
// made.
static t_hashtab *extra_table_enforce(t_noxclass *c, t_symbol *key)
{
    // The lookup and store go through class_extra_lookup and class_extra_store, so they make
    // pending method objects only when the key is "methods".
    t_hashtab *table = static_cast<t_hashtab *>(class_extra_lookup(c, key));
    if (table)
        return table;
    table = hashtab_new(0);
    if (table && class_extra_store(c, key, &table->ob) == 0)
        return table;
    if (table)
        object_free(table);
    return nullptr;
}

t_noxerr class_addtypedwrapper(t_noxclass *c, method fn, const char *selector, ...)
{
    if (!c)
        return NOX_ERR_INVALID_PTR;
    // Each wrapper entry is its own block, so the pointer class_typedwrapper_get returns stays
    // fixed, unlike entries in the method list, which move when it grows.
    t_messlist *entry = static_cast<t_messlist *>(sysmem_newptr(sizeof(t_messlist)));
    if (!entry)
        return NOX_ERR_OUT_OF_MEM;
    entry->m_sym = gensym(selector ? selector : "");
    entry->m_fun = fn;
    va_list ap;
    va_start(ap, selector);
    read_codes(ap, entry->m_type, "class_addtypedwrapper");
    va_end(ap);
    t_symbol *key = gensym("typedwrapper");
    t_hashtab *table = extra_table_enforce(c, key);
    if (!table) {
        sysmem_freeptr(entry);
        return NOX_ERR_GENERIC;
    }
    // The entries are plain memory blocks: the table frees them as such.
    hashtab_storeflags(table, entry->m_sym, reinterpret_cast<t_object *>(entry), HASHTAB_FLAG_MEMORY);
    return NOX_ERR_NONE;
}

t_noxerr class_addadornment(t_noxclass *c, t_object *adornment)
{
    if (!c || !adornment)
        return NOX_ERR_INVALID_PTR;
    t_symbol *key = gensym("adornments");
    t_hashtab *table = extra_table_enforce(c, key);
    if (!table)
        return NOX_ERR_GENERIC;
    // Keyed by the adornment's class name, so adding a second adornment of the same class reuses
    // that key.
    t_noxclass *ac = object_class(adornment);
    t_symbol *name = ac ? ac->name : gensym("");
    hashtab_store(table, name, adornment);
    return NOX_ERR_NONE;
}

// ---- registration ----------------------------------------------------------------------------

t_hashtab *class_namespace_fromsym(t_symbol *name_space)
{
    if (!g_nox_classregistry)
        return nullptr;
    // A null name space means "nobox". A space not seen before gets an empty table made and stored
    // on first request, so even a lookup creates it.
    if (!name_space)
        name_space = gensym("nobox");
    t_object *table = nullptr;
    if (hashtab_lookup(g_nox_classregistry, name_space, &table) == 0 && table)
        return reinterpret_cast<t_hashtab *>(table);
    t_hashtab *made = hashtab_new(0);
    if (!made)
        return nullptr;
    // The name-space tables refer to class records, which are not kernel objects.
    hashtab_flags(made, HASHTAB_FLAG_NOMETHODS);
    hashtab_store(g_nox_classregistry, name_space, &made->ob);
    return made;
}

namespace {
// Raised for each class stored into or removed from a name space, so a caller can compare two
// readings to tell whether any name space changed in between.
std::atomic<t_atom_long> s_namespace_changes{0};
}

t_atom_long class_namespace_changecount(void) { return s_namespace_changes.load(std::memory_order_acquire); }

t_noxerr class_register(t_symbol *name_space, t_noxclass *c)
{
    if (!c)
        return NOX_ERR_INVALID_PTR;
    if (!g_nox_classregistry)
        return NOX_ERR_GENERIC;
    if (!name_space)
        name_space = gensym("nobox");
    bool box = name_space == gensym("box");

    if (box) {
        t_object *pe = nullptr;
        bool has_pe = c->attributes && hashtab_lookup(c->attributes, gensym("parameter_enable"), &pe) == 0;
        // A box class with both getvalueof and setvalueof methods, and no parameter_enable
        // attribute yet, is set up through the parameter hook and flagged as a parameter class.
        if (find_entry(c, gensym("getvalueof")) && find_entry(c, gensym("setvalueof")) && !has_pe) {
            if (g_nox_objecthooks.class_parameter_init)
                g_nox_objecthooks.class_parameter_init(c);
            c->flags |= CLASS_FLAG_PARAMETER;
        }
        // When the legacy new-object list, checked by its magic, has an entry under the class's
        // name, its argument types replace the class's creation types, up to NOX_NEWENTRY_MAXARGS
        // and always terminated.
        if (g_nox_qnewobj && g_nox_qnewobj->o_magic == OB_MAGIC && g_nox_qnewobj->o_messlist &&
            c->newentry) {
            t_messlist *legacy = getml(g_nox_qnewobj, c->name);
            if (legacy) {
                for (int i = 0; i < NOX_NEWENTRY_MAXARGS; i++) {
                    c->newentry->m_type[i] = legacy->m_type[i];
                    if (legacy->m_type[i] == 0)
                        break;
                }
                c->newentry->m_type[NOX_NEWENTRY_MAXARGS] = 0;
            }
        }
    }

    if (c->attributes) {
        t_atom_long count = 0;
        t_symbol **keys = nullptr;
        hashtab_getkeys(c->attributes, &count, &keys);
        // Each attribute's default is recorded through the hook, and then the attribute table is
        // made read-only, so class attributes are added before this point.
        if (g_nox_objecthooks.class_recorddefault) {
            for (t_atom_long i = 0; i < count; i++) {
                t_object *attr = nullptr;
                if (hashtab_lookup(c->attributes, keys[i], &attr) == 0 && attr)
                    g_nox_objecthooks.class_recorddefault(c, attr);
            }
        }
        hashtab_readonly(c->attributes, 1);
        // For box classes, the first attribute whose style name ends with its first "file" is
        // recorded under "file". The value stored is that attribute's key symbol, flagged
        // NOMETHODS so the table does not treat it as an object.
        if (box && g_nox_objecthooks.attr_attrgetsym) {
            for (t_atom_long i = 0; i < count; i++) {
                t_object *attr = nullptr;
                if (hashtab_lookup(c->attributes, keys[i], &attr) != 0 || !attr)
                    continue;
                t_symbol *style = g_nox_objecthooks.attr_attrgetsym(attr, gensym("style"));
                if (style && style->name && ends_with_first_file(style->name)) {
                    class_extra_storeflags(c, gensym("file"), reinterpret_cast<t_object *>(keys[i]),
                                           HASHTAB_FLAG_NOMETHODS);
                    break;
                }
            }
        }
        if (keys)
            sysmem_freeptr(keys);
    }

    // A class whose method objects are put off gets its "methods" table now (as making them
    // would have made it), cached and marked as not complete yet.
    if (has_deferred(c) && !methods_table_raw(c)) {
        // A class with pending objects and no table yet gets an empty "methods" table stored
        // straight into its extras, not through class_extra_storeflags, which would make the
        // objects first.
        t_hashtab *made = extras_make(c) ? hashtab_new(0) : nullptr;
        if (made)
            hashtab_storeflags(c->extras, sym_methods(), &made->ob, 0);
    }
    if (c->extras) {
        // The extras and the methods table become read-only. The methods table is marked
        // incomplete when objects are still pending and then published in c->methods with release,
        // so lock-free readers see it fully set up.
        hashtab_readonly(c->extras, 1);
        t_object *methods = nullptr;
        if (hashtab_lookup(c->extras, sym_methods(), &methods) == 0 && methods) {
            t_hashtab *table = reinterpret_cast<t_hashtab *>(methods);
            hashtab_readonly(table, 1);
            if (has_deferred(c))
                std::atomic_ref<void *>(table->extension).store(k_incomplete, std::memory_order_release);
            std::atomic_ref<t_hashtab *>(c->methods).store(table, std::memory_order_release);
        }
    }

    if (box) {
        c->flags |= CLASS_FLAG_BOX;
        // Box classes also get "sendbox". Since this runs after caching, a put-off object for it
        // marks the cached table incomplete.
        class_addmethod(c, nox_class_internal::as_method(object_sendbox), "sendbox", atomtype_gimme, 0);
        // If there was no table to cache, class_extra_lookup supplies one, making any pending
        // objects on the way.
        if (!c->methods)
            c->methods = static_cast<t_hashtab *>(class_extra_lookup(c, sym_methods()));
        // A box-registration hook takes over when installed; otherwise the class is stored
        // directly.
        if (g_nox_objecthooks.box_class_register)
            g_nox_objecthooks.box_class_register(c);
        else
            class_doregister(name_space, c);
        return NOX_ERR_NONE;
    }
    return class_doregister(name_space, c);
}

t_noxerr class_doregister(t_symbol *name_space, t_noxclass *c)
{
    if (!c)
        return NOX_ERR_INVALID_PTR;
    if (!name_space)
        name_space = gensym("nobox");
    if (g_nox_debug) {
        post("registering class %s in %s", c->name->name, name_space->name);
        if (c->attributes)
            hashtab_print(c->attributes);
    }
    t_hashtab *table = class_namespace_fromsym(name_space);
    if (!table)
        return NOX_ERR_GENERIC;
    t_object *there = nullptr;
    // An entry of the same name already in this space is left alone, and NOX_ERR_DUPLICATE is
    // answered without storing anything.
    if (hashtab_lookup(table, c->name, &there) == 0)
        return NOX_ERR_DUPLICATE;
    hashtab_storeflags(table, c->name, reinterpret_cast<t_object *>(c), HASHTAB_FLAG_NOMETHODS);
    s_namespace_changes.fetch_add(1, std::memory_order_acq_rel);
    if (name_space == gensym("box") && g_nox_objecthooks.class_info_fromclassname)
        g_nox_objecthooks.class_info_fromclassname(c->name);

    // Alias classes are stored in the table only. Other classes record their name space under
    // "namespace"; registering again in another space posts a warning and replaces that record.
    if (!(c->flags & CLASS_FLAG_ALIAS)) {
        t_symbol *key = gensym("namespace");
        t_symbol *old = static_cast<t_symbol *>(class_extra_lookup(c, key));
        if (old) {
            post("warning duplicate class registration for %s (was %s, registering %s)",
                 c->name->name, old->name, name_space->name);
            hashtab_chuckkey(c->extras, key);
        }
        class_extra_storeflags(c, key, reinterpret_cast<t_object *>(name_space),
                               HASHTAB_FLAG_NOMETHODS);
        if (g_nox_objecthooks.legacy_install_path) {
            // A nonzero path from the legacy install-path hook is stored as the class's path,
            // which class_isexternal then reads as nonzero.
            short path = g_nox_objecthooks.legacy_install_path();
            if (path)
                class_setpath(c, path);
        }
    }
    return NOX_ERR_NONE;
}

t_noxerr class_namespace_getclassnames(t_symbol *name_space, t_atom_long *count, t_symbol ***names)
{
    if (!count || !names)
        return NOX_ERR_INVALID_PTR;
    if (!name_space)
        name_space = gensym("nobox");
    t_object *table = nullptr;
    // An unknown space answers a count of 0, a null array and a generic error. Otherwise the keys
    // come from hashtab_getkeys, and callers elsewhere in this file free such arrays with
    // sysmem_freeptr.
    if (!g_nox_classregistry || hashtab_lookup(g_nox_classregistry, name_space, &table) != 0 ||
        !table) {
        *count = 0;
        *names = nullptr;
        return NOX_ERR_GENERIC;
    }
    return hashtab_getkeys(reinterpret_cast<t_hashtab *>(table), count, names);
}

// ---- subclassing -----------------------------------------------------------------------------

t_noxerr class_subclass(t_noxclass *superclass, t_noxclass *subclass)
{
    if (!superclass || !subclass)
        return NOX_ERR_INVALID_PTR;
    // The superclass is set first. class_addmethod_imp never puts off objects for a class with a
    // superclass, so every inherited method below gets its object at once. The flags are copied
    // wholesale, replacing the subclass's own.
    subclass->superclass = superclass;
    subclass->shortheader = superclass->shortheader;
    subclass->noinlet = superclass->noinlet;
    subclass->flags = superclass->flags;
    subclass->obexoffset = superclass->obexoffset;
    // The creation function and free method are inherited only when the subclass has none of its
    // own.
    if (subclass->newentry && !subclass->newentry->m_fun && superclass->newentry)
        subclass->newentry->m_fun = superclass->newentry->m_fun;
    if (!subclass->freemethod)
        subclass->freemethod = superclass->freemethod;

    if (superclass->messlist) {
        // Copy the entries first: adding to the subclass never touches the superclass's list,
        // but the copy keeps this loop independent of it anyway.
        std::vector<t_messlist> entries;
        // Starts at entry 2, skipping the tag and "classname", which the subclass already has from
        // class_new.
        for (t_messlist *m = superclass->messlist + 2; m->m_sym; m++)
            entries.push_back(*m);
        for (const t_messlist &e : entries) {
            class_addmethod_imp(subclass, e.m_fun, e.m_sym, e.m_type);
            t_object *supermo = method_object_lookup(superclass, e.m_sym);
            t_hashtab *attrs = object_attributes_of(supermo);
            // Only superclass method objects that have per-object attributes pass them on; the
            // copy is also given a "derived" attribute holding the superclass's name.
            if (attrs && hashtab_getsize(attrs) > 0) {
                t_object *submo = method_object_lookup(subclass, e.m_sym);
                if (submo) {
                    copy_object_attributes(supermo, submo);
                    t_atom derived;
                    derived.type = atomtype_sym;
                    derived.value.w_sym = superclass->name;
                    object_addattr_const(submo, "derived", &derived);
                }
            }
        }
    }

    // Class attributes are cloned one by one and added through the class-attribute hook; without
    // the hook none are copied.
    if (superclass->attributes && g_nox_objecthooks.class_addattr) {
        t_atom_long count = 0;
        t_symbol **keys = nullptr;
        hashtab_getkeys(superclass->attributes, &count, &keys);
        for (t_atom_long i = 0; i < count; i++) {
            t_object *attr = nullptr;
            if (hashtab_lookup(superclass->attributes, keys[i], &attr) == 0 && attr) {
                t_object *copy = object_clone(attr);
                if (copy)
                    g_nox_objecthooks.class_addattr(subclass, copy);
            }
        }
        if (keys)
            sysmem_freeptr(keys);
    }
    return NOX_ERR_NONE;
}

NOX_READS_SPARE_VARARGS t_object *class_super_construct(t_noxclass *c, ...)
{
    // Always reads seven pointer-size arguments and passes them on unchanged.
    void *a[7];
    va_list ap;
    va_start(ap, c);
    for (void *&p : a)
        p = va_arg(ap, void *);
    va_end(ap);
    return class_super_construct_imp(c, a[0], a[1], a[2], a[3], a[4], a[5], a[6]);
}

t_object *class_super_construct_imp(t_noxclass *c, void *p1, void *p2, void *p3, void *p4, void *p5,
                                    void *p6, void *p7)
{
    if (!c || !c->superclass)
        return nullptr;
    t_noxclass *&slot = nox_class_internal::inherit_slot();
    t_noxclass *remembered = slot;
    // Keeps the most derived class recorded during nested construction. When C derives from B,
    // which derives from A, constructing C sets the slot to C. B's own super construction then
    // finds that the slot's superclass is B, so the slot stays C.
    if (!(slot && slot->superclass == c))
        slot = c;
    t_noxclass *super = c->superclass;
    // The superclass instance is made by its name space and name, with the seven arguments
    // followed by a null.
    t_object *x = static_cast<t_object *>(
        object_new_imp(class_namespace(super), super->name, p1, p2, p3, p4, p5, p6, p7, nullptr));
    // The earlier slot is restored whether or not an object was made.
    slot = remembered;
    return x;
}

t_noxerr class_free(t_noxclass *c)
{
    if (!c)
        return NOX_ERR_INVALID_PTR;
    // Take the record out of its name space so that no lookup finds a freed class.
    t_symbol *ns = static_cast<t_symbol *>(class_extra_lookup(c, gensym("namespace")));
    // The class is removed from its name space only if the entry there is this very record, so a
    // different class of the same name stays listed.
    if (ns && g_nox_classregistry) {
        t_object *table = nullptr;
        if (hashtab_lookup(g_nox_classregistry, ns, &table) == 0 && table) {
            t_object *there = nullptr;
            if (hashtab_lookup(reinterpret_cast<t_hashtab *>(table), c->name, &there) == 0 &&
                there == reinterpret_cast<t_object *>(c)) {
                hashtab_chuckkey(reinterpret_cast<t_hashtab *>(table), c->name);
                s_namespace_changes.fetch_add(1, std::memory_order_acq_rel);
            }
        }
    }
    {
        // The pending record is dropped, so no objects are ever made for a freed class.
        std::lock_guard<std::recursive_mutex> lock(s_deferred_mutex);
        if (deferred_from(c) > 0) {
            s_deferred->erase(c);
            s_deferred_count.fetch_sub(1, std::memory_order_relaxed);
        }
    }
    // The current method list goes first, then every list it outgrew.
    if (c->messlist)
        sysmem_freeptr(c->messlist);
    free_retired(c);
    if (c->newentry)
        sysmem_freeptr(c->newentry);
    // The attribute and extras tables are freed only when their object header has a method list.
    if (c->attributes && c->attributes->ob.o_messlist)
        object_free(c->attributes);
    if (c->extras && c->extras->ob.o_messlist)
        object_free(c->extras);
    if (c == s_method_object_class)
        s_method_object_class = nullptr;
    sysmem_freeptr(c);
    return NOX_ERR_NONE;
}

void class_buildprototype(t_noxclass *c)
{
    // Runs the same default-recording loop as class_register; it does nothing without attributes
    // or the hook.
    if (!c || !c->attributes || !g_nox_objecthooks.class_recorddefault)
        return;
    t_atom_long count = 0;
    t_symbol **keys = nullptr;
    hashtab_getkeys(c->attributes, &count, &keys);
    for (t_atom_long i = 0; i < count; i++) {
        t_object *attr = nullptr;
        if (hashtab_lookup(c->attributes, keys[i], &attr) == 0 && attr)
            g_nox_objecthooks.class_recorddefault(c, attr);
    }
    if (keys)
        sysmem_freeptr(keys);
}

// ---- per-class tables ------------------------------------------------------------------------

namespace {

t_noxerr sticky_store(t_noxclass *c, t_symbol *kind, t_symbol *name, t_object *value)
{
    // Makes the extras table, and the table for `kind`, on demand, then stores value under name in
    // it.
    if (!extras_make(c))
        return NOX_ERR_GENERIC;
    t_object *table = nullptr;
    if (hashtab_lookup(c->extras, kind, &table) != 0 || !table) {
        t_hashtab *made = hashtab_new(0);
        if (!made)
            return NOX_ERR_GENERIC;
        hashtab_storeflags(c->extras, kind, &made->ob, 0);
        table = &made->ob;
    }
    return hashtab_store(reinterpret_cast<t_hashtab *>(table), name, value);
}

} // namespace

t_noxerr class_sticky(t_noxclass *c, t_symbol *kind, t_symbol *name, t_object *value)
{
    if (!c || !kind || !name || !value)
        return NOX_ERR_INVALID_PTR;
    // Pending objects are made before the sticky table changes, so they never pick up a setting
    // stored after they were added.
    nox_class_internal::make_deferred_methods(c);
    return sticky_store(c, kind, name, value);
}

t_noxerr class_sticky_clear(t_noxclass *c, t_symbol *kind, t_symbol *name)
{
    if (!c || !kind || !c->extras)
        return NOX_ERR_GENERIC;
    nox_class_internal::make_deferred_methods(c);
    // A null name or "all" deletes the whole table for that kind. If it is the cached methods
    // table, c->methods is cleared first so that lock-free lookups never reach a deleted table.
    if (!name || name == gensym("all")) {
        t_object *table = nullptr;
        if (hashtab_lookup(c->extras, kind, &table) == 0 && table == reinterpret_cast<t_object *>(c->methods))
            std::atomic_ref<t_hashtab *>(c->methods).store(nullptr, std::memory_order_release); // goes with it
        return hashtab_delete(c->extras, kind);
    }
    t_object *table = nullptr;
    if (hashtab_lookup(c->extras, kind, &table) != 0 || !table)
        return NOX_ERR_GENERIC;
    return hashtab_delete(reinterpret_cast<t_hashtab *>(table), name);
}

t_noxerr class_extra_store(t_noxclass *c, t_symbol *key, t_object *value)
{
    return class_extra_storeflags(c, key, value, 0);
}

t_noxerr class_extra_storeflags(t_noxclass *c, t_symbol *key, t_object *value, t_atom_long flags)
{
    if (!c || !key || !value)
        return NOX_ERR_INVALID_PTR;
    // A store under "methods" makes the pending objects first.
    if (key == sym_methods())
        nox_class_internal::make_deferred_methods(c);
    if (!extras_make(c))
        return NOX_ERR_GENERIC;
    return hashtab_storeflags(c->extras, key, value, flags);
}

void *class_extra_lookup(t_noxclass *c, t_symbol *key)
{
    // A null class, no extras or a missing key all answer null, so a stored null cannot be told
    // apart from absence.
    if (!c || !key)
        return nullptr;
    if (key == sym_methods())
        nox_class_internal::make_deferred_methods(c);
    if (!c->extras)
        return nullptr;
    t_object *value = nullptr;
    if (hashtab_lookup(c->extras, key, &value) != 0)
        return nullptr;
    return value;
}

// ---- accessors -------------------------------------------------------------------------------

t_symbol *class_nameget(t_noxclass *c)
{
    return c ? c->name : nullptr;
}

t_atom_long class_is_box(t_noxclass *c)
{
    return c ? (c->flags & CLASS_FLAG_BOX) : 0;
}

t_atom_long class_is_ui(t_noxclass *c)
{
    // Answers bit 4 of the flags as 0 or 1, while class_is_box answers its masked flag, which is
    // nonzero but not necessarily 1.
    return c ? ((c->flags >> 4) & 1) : 0;
}

void class_set_ui(t_noxclass *c)
{
    if (c)
        c->flags |= CLASS_FLAG_UIOBJECT;
}

t_atom_long class_obexoffset_get(t_noxclass *c)
{
    return c ? c->obexoffset : 0;
}

void class_obexoffset_set(t_noxclass *c, t_atom_long offset)
{
    if (c)
        c->obexoffset = offset;
}

method class_menufun_get(t_noxclass *c)
{
    return c ? c->menufun : nullptr;
}

void class_setnoinlet(t_noxclass *c)
{
    if (c)
        c->noinlet = 1;
}

t_noxerr class_setpath(t_noxclass *c, short pathid)
{
    if (!c)
        return NOX_ERR_GENERIC;
    // The path id rides in the pointer slot; the table must never try to free it.
    return class_extra_storeflags(c, gensym("filevolume"),
                                  reinterpret_cast<t_object *>(static_cast<t_ptr_int>(pathid)),
                                  HASHTAB_FLAG_NOMETHODS);
}

short class_getpath(t_noxclass *c)
{
    // A class with no path gives a null lookup, and so 0, which class_isexternal reads as not
    // external.
    return static_cast<short>(reinterpret_cast<t_ptr_int>(class_extra_lookup(c, gensym("filevolume"))));
}

t_atom_long class_isexternal(t_noxclass *c)
{
    return class_getpath(c) != 0;
}

t_symbol *class_namespace(t_noxclass *c)
{
    t_symbol *ns = static_cast<t_symbol *>(class_extra_lookup(c, gensym("namespace")));
    // An unregistered class answers the empty symbol, never null.
    return ns ? ns : gensym("");
}

t_symbol *object_namespace(t_object *x)
{
    return class_namespace(object_class(x));
}

t_messlist *class_typedwrapper_get(t_noxclass *c, t_symbol *selector)
{
    t_hashtab *table = static_cast<t_hashtab *>(class_extra_lookup(c, gensym("typedwrapper")));
    t_object *entry = nullptr;
    if (!table || hashtab_lookup(table, selector, &entry) != 0)
        return nullptr;
    return reinterpret_cast<t_messlist *>(entry);
}

t_object *class_adornment_get(t_noxclass *c, t_symbol *classname)
{
    t_hashtab *table = static_cast<t_hashtab *>(class_extra_lookup(c, gensym("adornments")));
    t_object *a = nullptr;
    if (!table || hashtab_lookup(table, classname, &a) != 0)
        return nullptr;
    return a;
}

t_object *class_getmethod_object(t_noxclass *c, t_symbol *selector)
{
    if (!c || !selector)
        return nullptr;
    // The cached table is tried first, with pending objects made. An uncached class falls back to
    // its extras table.
    t_hashtab *cached = nox_class_internal::methods_for_lookup(c);
    t_hashtab *methods = cached ? cached : static_cast<t_hashtab *>(class_extra_lookup(c, sym_methods()));
    t_object *mo = nullptr;
    if (!methods || hashtab_lookup(methods, selector, &mo) != 0)
        return nullptr;
    return mo;
}

// ---- method objects --------------------------------------------------------------------------

t_method_object *method_object_new(method fn, const char *selector, ...)
{
    t_messlist entry;
    entry.m_sym = gensym(selector ? selector : "");
    entry.m_fun = fn;
    va_list ap;
    va_start(ap, selector);
    read_codes(ap, entry.m_type, "method_object_new");
    va_end(ap);
    return method_object_new_messlist(&entry);
}

t_method_object *method_object_new_messlist(t_messlist *entry)
{
    t_noxclass *c = method_object_class();
    if (!c || !entry)
        return nullptr;
    t_method_object *m = static_cast<t_method_object *>(object_alloc(c));
    // The entry is copied by value into the object, so the caller's entry may go away afterwards.
    if (m)
        m->messlist = *entry;
    return m;
}

t_symbol *method_object_getname(t_method_object *m)
{
    return m ? m->messlist.m_sym : nullptr;
}

void method_object_setname(t_method_object *m, t_symbol *selector)
{
    if (m)
        m->messlist.m_sym = selector;
}

method method_object_getmethod(t_method_object *m)
{
    return m ? m->messlist.m_fun : nullptr;
}

void method_object_setmethod(t_method_object *m, method fn)
{
    if (m)
        m->messlist.m_fun = fn;
}

t_messlist *method_object_getmesslist(t_method_object *m)
{
    return m ? &m->messlist : nullptr;
}

void method_object_setmesslist(t_method_object *m, t_messlist *entry)
{
    if (m && entry)
        m->messlist = *entry;
}

// ---- start-up and shut-down ------------------------------------------------------------------

static void call_hook(void (*fn)(void))
{
    if (fn)
        fn();
}

t_atom_long obex_initialized(void)
{
    return s_obex_initialized ? 1 : 0;
}

t_noxerr obex_init(void)
{
    // Later calls return at once without repeating any step.
    if (s_obex_initialized)
        return NOX_ERR_NONE;
    // From here on objects get their obex: everything made below is made for good.
    s_obex_initialized = true;

    // The random generator is seeded with 0 and then reseeded through rerand.
    rand_setseed(0);
    rerand();

    g_mess_nonmethod = t_messlist{gensym("nonmethod"), nox_class_internal::as_method(method_false), {0}};
    g_mess_free = t_messlist{gensym("free"), nox_class_internal::as_method(object_free), {0}};
    g_mess_attr_getdump = t_messlist{gensym("g_mess_attr_getdump"),
                                     nox_class_internal::as_method(method_false), {atomtype_gimme, 0}};
    g_mess_attr_set = t_messlist{gensym("g_mess_attr_setvalueof"),
                                 nox_class_internal::as_method(method_false), {atomtype_gimme, 0}};

    for (const char *s : {"default", "object_clone", "methods", "stdargs", "all", "time", "#S"})
        gensym(s);

    // This first run happens before the registry exists; the pair is run again once it does.
    linklist_initclass();
    hashtab_initclass();

    g_nox_classregistry = hashtab_new(0);
    if (!g_nox_classregistry) {
        error("couldn't make class namespace");
        return NOX_ERR_GENERIC;
    }
    // Registers the container classes now that the registry exists.
    linklist_initclass();
    hashtab_initclass();

    if (reg_object_namespace_init() != 0) {
        error("couldn't make registered object namespace");
        return NOX_ERR_GENERIC;
    }

    const t_nox_objecthooks &h = g_nox_objecthooks;
    // The method-object class is set up before the hooks and subsystems that follow, whose classes
    // add methods and so make method objects.
    method_object_initclass();
    call_hook(h.init_atomarray);
    call_hook(h.init_attributes);
    call_hook(h.init_scheduler);
    reg_object_init();
    object_reference_init();
    obex_container_init();
    call_hook(h.init_string);
    call_hook(h.init_dictionary);
    call_hook(h.init_selftest);
    call_hook(h.init_sketch);
    call_hook(h.init_obfile);
    call_hook(h.init_refpages);
    quickmap_initclass();
    symobject_init();
    call_hook(h.init_pictures);
    call_hook(h.init_xmltree);
    call_hook(h.init_parameters);
    call_hook(h.init_multigraph);
    call_hook(h.init_dictobj);
    call_hook(h.init_projects);
    return NOX_ERR_NONE;
}

void obex_shutdown(void)
{
    // Shut-down calls only these three hooks, and only those that are installed.
    const t_nox_objecthooks &h = g_nox_objecthooks;
    call_hook(h.shutdown_refpages);
    call_hook(h.shutdown_parameters);
    call_hook(h.shutdown_projects);
}
