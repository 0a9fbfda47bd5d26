// The dictionary.
#include "core/kernel/dictionary.h"
#include "core/kernel/dictionary_internal.h"

#include <pthread.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "core/formats/binbuf.h"
#include "core/formats/jsonreader.h"
#include "core/formats/jsonwriter.h"
#include "core/kernel/atom.h"
#include "core/kernel/atomarray.h"
#include "core/kernel/attr.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/class.h"
#include "core/kernel/hashtab.h"
#include "core/kernel/hashtab_groups.h"
#include "core/kernel/kernel_internal.h"
#include "core/kernel/linklist.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/string_object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/kernel/sysstring.h"
#include "core/shell/post.h"

template <class F> inline method M(F f) { return reinterpret_cast<method>(reinterpret_cast<void (*)(void)>(f)); }

namespace {

t_noxclass *s_dict_class = nullptr;
t_noxclass *s_entry_class = nullptr;
std::atomic<t_atom_long> s_instances{0};

// Locks that make the in-place string-to-symbol conversion safe for concurrent readers: the
// check, the conversion and the copy-out of the converted value happen under the lock chosen by
// the entry's address. Lock order: a conversion lock is taken first and only leaf locks (the
// allocator, the symbol table, the locks of the objects being freed) are taken under it; no
// code takes a conversion lock while holding one of those, and never two conversion locks.
std::mutex s_convert_locks[64];
std::mutex &convert_lock(const void *p) { return s_convert_locks[(reinterpret_cast<uintptr_t>(p) >> 6) & 63]; }

bool live_object(const t_object *o) { return o && o->o_magic == OB_MAGIC && o->o_messlist; }
bool live(t_dictionary *d) { return d && live_object(&d->ob) && d->index && d->order; }

bool is_class(const t_object *o, t_noxclass *c) { return c && live_object(o) && object_class(const_cast<t_object *>(o)) == c; }

bool is_named_class(const t_object *o, const char *name)
{
    if (!live_object(o)) return false;
    t_symbol *n = object_classname(const_cast<t_object *>(o));
    return n && strcmp(n->name, name) == 0;
}

} // namespace

// ---- the key index ------------------------------------------------------------------------------
//
// The order list owns the entries and keeps the storing order; the index only finds them. It is
// an open-addressing array of groups of seven entry pointers, each group one 64-byte record: the
// word of seven tag bytes (hashtab_groups.h), then the seven pointers. A lookup hashes the key's
// address to a group, compares its tag with all seven tag bytes at once and reads only the
// entries whose tag matches (another key with the same tag in the group costs one more entry
// read, in about one lookup in forty in a full group); only when the group is full and holds no
// match does it go on to the next group. So a hit in a large dictionary costs two memory reads, the group and the entry
// (which it reads anyway for the value), and its branches go the same way nearly every time,
// which lets the processor overlap the cache misses of successive lookups; and at 8 bytes per
// place the array is half the size that {key, entry} records would take.
//
// The first array, of two groups, lies inside the dictionary's block, so a small dictionary is
// two blocks (itself and its order list) and each key one block: its entry, which holds its
// own element of the order list.
// Arrays of their own start on a cache line, so that a group is one line. An array is rebuilt
// when live and removed places pass half of it: with twice the groups when the live ones alone
// fill more than a quarter, else at the same size in place (dropping the tombstones), so a
// dictionary that keeps changing at a steady size does not grow. Arrays replaced by larger ones
// are kept until the dictionary is freed, since a reader may still be probing one; with doubling
// they add up to less than the current one.
//
// Readers take no lock: they note the change count `seq`, probe, and probe again when `seq`
// moved or was odd (a change was under way). Tag words and pointers are read and written as
// atomics; a reader checks `seq` again before it reads a candidate entry, so it only reads
// entries that were in the index when it started (as it then reads the entry it found). Writers
// hold `lock` for finding a key and changing the index and the order list together, so two
// threads storing one new key make one entry.
struct _dictionary_index {
    static constexpr size_t kWidth = nox_tag_groups::kWidth;
    struct Group {
        uint64_t tags; // byte j: the tag of place j (j < 7); byte 7 stays 0
        t_dictionary_entry *entries[kWidth];
    };
    struct Array {
        size_t gmask;  // groups - 1
        Array *older;  // replaced arrays, freed with the dictionary
        Group *groups;
    };
    static constexpr size_t kInlineGroups = 2;
    std::mutex lock;
    std::atomic<bool> readonly{false}; // the owner guards writers: `lock` is not taken
    std::atomic<uint64_t> seq{0};
    Array *cur = nullptr; // read with atomic loads; never null
    size_t live = 0;      // live places (writers only)
    size_t used = 0;      // live and removed places (writers only)
    // Shared defaults, copied on first write: a read-only snapshot of a class prototype whose
    // keys not stored here count as stored after this dictionary's own keys (see
    // dictionary_copyunique_defaults). Lookups consult `defaults` while it is set; it is cleared
    // once the entries are copied in, but the snapshot is held (`defaults_held`) until this
    // dictionary is freed, since a reader may still be probing it.
    std::atomic<t_dictionary *> defaults{nullptr};
    t_dictionary *defaults_held = nullptr;
    // A prototype's current snapshot, or a snapshot's reference count; made when first needed.
    // (Atomic: a writer of a prototype reads it while a box of its class may be making it.)
    std::atomic<struct Share *> share{nullptr};
    Array first{};
    Group first_groups[kInlineGroups]{};
};

// The sharing record of a prototype (its snapshot, and whether the prototype changed since it
// was taken) or of a snapshot (its holders: the prototype and every dictionary sharing it).
struct Share {
    t_dictionary *snapshot = nullptr;
    std::atomic<bool> stale{false};
    std::atomic<long> refs{0};
};
static_assert(sizeof(_dictionary_index::Group) == 64, "a group is one cache line");

namespace {

// An entry as allocated: the public record followed by its element in the order list, so that a
// key costs one block.
struct EntryBlock {
    t_dictionary_entry entry;
    t_linklistelem elem;
};
static_assert(offsetof(EntryBlock, entry) == 0, "an entry's block starts with the entry");

using t_index = struct _dictionary_index;
using t_array = t_index::Array;
using t_group = t_index::Group;

namespace tg = nox_tag_groups;
constexpr size_t kWidth = t_index::kWidth;

// Where the index lies inside a dictionary's block.
constexpr size_t kIndexOffset = (sizeof(t_dictionary) + alignof(t_index) - 1) / alignof(t_index) * alignof(t_index);
// The order list lies after the index, in the same block (a list is its record and its mutex).
constexpr size_t kOrderOffset = (kIndexOffset + sizeof(t_index) + 15) / 16 * 16;
constexpr size_t kOrderRoom = (sizeof(t_linklist) + sizeof(pthread_mutex_t) + 15) / 16 * 16;
inline void *order_place(t_dictionary *d) { return reinterpret_cast<char *>(d) + kOrderOffset; }

using tg::capacity;
using tg::change_begin;
using tg::change_end;
using tg::ld;
using tg::st;
using tg::unchanged;

// Keys are symbols, hashed by their address.
inline uint64_t key_hash(t_symbol *key) { return tg::hash_of(reinterpret_cast<uintptr_t>(key)); }
inline size_t key_group(uint64_t h, const t_array *a) { return tg::group_of(h, a->gmask); }

// The write lock, unless the dictionary is read-only (its owner then guards the writers, as
// for read-only lists and tables); remembers whether it locked, so a change of the flag meanwhile
// never leaves the lock held or releases it twice.
class WriteGuard {
public:
    explicit WriteGuard(t_index *ix) : m_ix(ix)
    {
        // A prototype that changes no longer matches the snapshot its dependents share.
        if (Share *sh = ix->share.load(std::memory_order_acquire)) sh->stale.store(true, std::memory_order_relaxed);
        lock();
    }
    ~WriteGuard() { unlock(); }
    WriteGuard(const WriteGuard &) = delete;
    WriteGuard &operator=(const WriteGuard &) = delete;
    void lock()
    {
        if (!m_held && !m_ix->readonly.load(std::memory_order_relaxed)) {
            m_ix->lock.lock();
            m_held = true;
        }
    }
    void unlock()
    {
        if (m_held) {
            m_held = false;
            m_ix->lock.unlock();
        }
    }
    bool held() const { return m_held; }

private:
    t_index *m_ix;
    bool m_held = false;
};

t_index *index_make(t_dictionary *d)
{
    t_index *ix = new (reinterpret_cast<char *>(d) + kIndexOffset) t_index;
    ix->first.gmask = t_index::kInlineGroups - 1;
    ix->first.groups = ix->first_groups;
    ix->cur = &ix->first;
    return ix;
}

void release_snapshot(t_dictionary *snap);

void index_destroy(t_index *ix)
{
    if (ix->defaults_held) release_snapshot(ix->defaults_held);
    if (Share *sh = ix->share.exchange(nullptr, std::memory_order_acq_rel)) {
        if (sh->snapshot) release_snapshot(sh->snapshot);
        delete sh;
    }
    for (t_array *a = ix->cur; a;) {
        t_array *older = a->older;
        if (a != &ix->first) sysmem_freeptr(a);
        a = older;
    }
    ix->~t_index();
}

// The lock-free lookup, the whole probe: further candidates and groups, and retries.
[[gnu::noinline]] t_dictionary_entry *index_probe(t_index *ix, t_symbol *key, uint64_t p, uint64_t tag)
{
    for (;;) {
        const uint64_t s1 = ix->seq.load(std::memory_order_acquire);
        if (s1 & 1) {
            nox_kernel_internal::cpu_relax();
            continue;
        }
        const t_array *a = std::atomic_ref<t_array *>(ix->cur).load(std::memory_order_acquire);
        size_t g = key_group(p, a);
        t_dictionary_entry *found = nullptr;
        bool changed = false;
        for (size_t n = 0; n <= a->gmask; n++, g = (g + 1) & a->gmask) {
            const t_group &grp = a->groups[g];
            const uint64_t w = ld(grp.tags);
            for (uint64_t m = tg::tag_bytes(w, tag); m; m &= m - 1) {
                t_dictionary_entry *e = ld(grp.entries[tg::place_of(m)]);
                // The place was read in a consistent state before its entry is: an entry taken
                // out meanwhile may already be freed.
                if (!unchanged(ix, s1)) {
                    changed = true;
                    break;
                }
                if (e->key == key) {
                    found = e;
                    break;
                }
            }
            if (found || changed || tg::zero_bytes(w)) break;
        }
        if (!changed && unchanged(ix, s1)) return found;
    }
}

// The lock-free lookup. The common case, a hit on the first candidate of the key's own group
// with no change under way, takes one branch that depends on the group's memory and one that
// depends on the entry's; everything else goes to the whole probe.
inline t_dictionary_entry *index_lookup(t_index *ix, t_symbol *key)
{
    const uint64_t p = key_hash(key);
    const uint64_t tag = tg::tag_of(p);
    const uint64_t s1 = ix->seq.load(std::memory_order_acquire);
    const t_array *a = std::atomic_ref<t_array *>(ix->cur).load(std::memory_order_acquire);
    const t_group &grp = a->groups[key_group(p, a)];
    if (const uint64_t m = tg::tag_bytes(ld(grp.tags), tag)) {
        t_dictionary_entry *e = ld(grp.entries[tg::place_of(m)]);
        // An even count unchanged since before the group was read: it was read whole, and the
        // entry was in the index then (its key never changes).
        if (unchanged(ix, s1) && e->key == key) return e;
    }
    return index_probe(ix, key, p, tag);
}

// A place in the index (write lock held).
struct Place {
    t_group *group = nullptr;
    size_t j = 0;
    t_dictionary_entry *entry() const { return group->entries[j]; }
};

// The place of a key's live entry (write lock held); its group is null when the key is absent.
Place index_find(t_index *ix, t_symbol *key)
{
    t_array *a = ix->cur;
    const uint64_t p = key_hash(key);
    size_t g = key_group(p, a);
    for (size_t n = 0; n <= a->gmask; n++, g = (g + 1) & a->gmask) {
        t_group &grp = a->groups[g];
        for (uint64_t m = tg::tag_bytes(grp.tags, tg::tag_of(p)); m; m &= m - 1) {
            const size_t j = tg::place_of(m);
            if (grp.entries[j]->key == key) return Place{&grp, j};
        }
        if (tg::zero_bytes(grp.tags)) break;
    }
    return Place{};
}

// Puts an entry into the first empty place of its probe (the array has room; inside a change
// window when the array is visible to readers).
void array_put(t_array *a, t_dictionary_entry *e)
{
    const uint64_t p = key_hash(e->key);
    for (size_t g = key_group(p, a);; g = (g + 1) & a->gmask) {
        t_group &grp = a->groups[g];
        if (const uint64_t z = tg::zero_bytes(grp.tags)) {
            const size_t j = tg::place_of(z);
            st(grp.entries[j], e);
            st(grp.tags, tg::with_tag(grp.tags, j, tg::tag_of(p)));
            return;
        }
    }
}

// Makes room for one more entry (write lock held). False when a larger array cannot be
// allocated and the current one is three quarters full.
bool index_reserve(t_index *ix, size_t more = 1)
{
    t_array *a = ix->cur;
    const size_t cap = capacity(a);
    if (2 * (ix->used + more) <= cap) return true;
    if (4 * (ix->live + more) > cap) {
        // Grow: fill a new array unseen by readers, then publish it. When more than one entry is
        // to come (a known count), the array is made large enough for all of them at once, so
        // that the arrays in between are never made (each would be kept until the end).
        constexpr size_t kLine = 64;
        size_t groups = 2 * (a->gmask + 1);
        while (2 * (ix->live + more) > groups * kWidth && groups < (SIZE_MAX / 4) / sizeof(t_group)) groups *= 2;
        const size_t bytes = groups * sizeof(t_group);
        t_array *b = static_cast<t_array *>(sysmem_newptr(static_cast<t_ptr_size>(sizeof(t_array) + kLine + bytes)));
        if (!b) return 4 * (ix->used + 1) <= 3 * cap;
        b->gmask = groups - 1;
        b->groups = reinterpret_cast<t_group *>((reinterpret_cast<uintptr_t>(b + 1) + kLine - 1) & ~uintptr_t(kLine - 1));
        // The hint before the groups are first touched, so their pages can be huge from the start.
        nox_kernel_internal::advise_huge_pages(b->groups, bytes);
        std::memset(static_cast<void *>(b->groups), 0, bytes);
        for (size_t g = 0; g <= a->gmask; g++)
            for (size_t j = 0; j < kWidth; j++)
                if (tg::tag_at(a->groups[g].tags, j) > tg::kRemoved) array_put(b, a->groups[g].entries[j]);
        b->older = a;
        std::atomic_ref<t_array *>(ix->cur).store(b, std::memory_order_release);
        ix->used = ix->live;
        return true;
    }
    // Same size: drop the tombstones in place, readers waiting meanwhile.
    std::vector<t_dictionary_entry *> keep;
    keep.reserve(ix->live);
    for (size_t g = 0; g <= a->gmask; g++)
        for (size_t j = 0; j < kWidth; j++)
            if (tg::tag_at(a->groups[g].tags, j) > tg::kRemoved) keep.push_back(a->groups[g].entries[j]);
    change_begin(ix);
    for (size_t g = 0; g <= a->gmask; g++) st(a->groups[g].tags, uint64_t(0));
    for (t_dictionary_entry *e : keep) array_put(a, e);
    change_end(ix);
    ix->used = ix->live;
    return true;
}

// Adds an entry whose key is known to be absent (write lock held); false when there is no room.
bool index_add(t_index *ix, t_dictionary_entry *e)
{
    if (!index_reserve(ix)) return false;
    change_begin(ix);
    array_put(ix->cur, e);
    change_end(ix);
    ix->live++;
    ix->used++;
    return true;
}

void index_remove(t_index *ix, const Place &pl)
{
    change_begin(ix);
    st(pl.group->tags, tg::with_tag(pl.group->tags, pl.j, tg::kRemoved));
    change_end(ix);
    ix->live--;
}

void index_clear(t_index *ix)
{
    t_array *a = ix->cur;
    change_begin(ix);
    for (size_t g = 0; g <= a->gmask; g++) st(a->groups[g].tags, uint64_t(0));
    change_end(ix);
    ix->live = ix->used = 0;
}

// Makes the index hold the entries of the order list (write lock held).
void index_rebuild(t_dictionary *d)
{
    index_clear(d->index);
    for (t_linklistelem *el = d->order->head; el; el = el->next) {
        auto *e = static_cast<t_dictionary_entry *>(el->item);
        if (e && !index_find(d->index, e->key).group) index_add(d->index, e);
    }
}
// The entry of a key for reading its value: the dictionary's own, else that of the shared
// defaults it has not copied yet (never to be changed or handed out: see find_mutable).
inline t_dictionary_entry *find(t_dictionary *d, t_symbol *key)
{
    if (!live(d) || !key) return nullptr;
    if (t_dictionary_entry *e = index_lookup(d->index, key)) return e;
    t_dictionary *def = d->index->defaults.load(std::memory_order_acquire);
    // Copied in after the own lookup above missed: the own index has it now.
    if (!def) return d->index->defaults_held ? index_lookup(d->index, key) : nullptr;
    // Copied in meanwhile: the own index has it now.
    if (t_dictionary_entry *e = index_lookup(def->index, key)) return d->index->defaults.load(std::memory_order_acquire) ? e : index_lookup(d->index, key);
    return nullptr;
}

void take_defaults(t_dictionary *d);

// Whether an entry is one of the dictionary's own (not of its shared defaults).
inline bool is_own(t_dictionary *d, t_dictionary_entry *e) { return index_lookup(d->index, e->key) == e; }

// Notes that a caller may change what it is given of the entry: a shared default is first
// copied in (with all the others, so the order stays that of the copy), and a prototype's
// snapshot is no longer trusted. Returns the entry the caller may hold.
t_dictionary_entry *for_change(t_dictionary *d, t_dictionary_entry *e)
{
    if (!e) return nullptr;
    // (An entry of the snapshot found just before the defaults were copied in is one too.)
    if ((d->index->defaults.load(std::memory_order_acquire) || d->index->defaults_held) && !is_own(d, e)) {
        take_defaults(d);
        return index_lookup(d->index, e->key);
    }
    if (Share *sh = d->index->share.load(std::memory_order_acquire)) sh->stale.store(true, std::memory_order_relaxed);
    return e;
}

// The entry of a key for a caller that is handed a pointer into the stored value.
inline t_dictionary_entry *find_mutable(t_dictionary *d, t_symbol *key) { return live(d) ? for_change(d, find(d, key)) : nullptr; }

bool make_tables(t_dictionary *d)
{
    d->index = index_make(d);
    d->order = nox_kernel_internal::linklist_new_inplace(order_place(d), kOrderRoom);
    return d->order != nullptr;
}

void free_tables(t_dictionary *d)
{
    if (d->order) {
        if (d->order == order_place(d)) nox_kernel_internal::linklist_free_inplace(d->order);
        else object_free(d->order);
        d->order = nullptr;
    }
    if (d->index) {
        index_destroy(d->index);
        d->index = nullptr;
    }
}

bool owns(const t_dictionary_entry *e) { return !(e->flags & (DICTIONARY_ENTRY_FLAG_KEEP | DICTIONARY_ENTRY_FLAG_NOMETHODS)); }

// Converts string objects of an entry's value into symbols; the caller holds the entry's lock.
void convert_locked(t_dictionary_entry *e)
{
    if (e->value.type != atomtype_obj) return;
    t_object *o = e->value.value.w_obj;
    if (!live_object(o)) return;
    t_symbol *cn = object_classname(o);
    if (!cn) return;
    if (strcmp(cn->name, "string") == 0) {
        // The symbol is stored before the type says "symbol" (a release store): a reader that
        // sees the new type without the lock (entry_atom) also sees the symbol.
        t_string *s = reinterpret_cast<t_string *>(o);
        e->value.value.w_sym = gensym(s->text ? s->text : "");
        std::atomic_ref<short>(e->value.type).store(atomtype_sym, std::memory_order_release);
        if (owns(e)) object_free(o); // else not ours to free: the object is kept
    } else if (strcmp(cn->name, "atomarray") == 0) {
        t_atomarray *a = reinterpret_cast<t_atomarray *>(o);
        for (t_atom_long i = 0; i < a->count; i++) string_toatom(a->atoms + i);
    }
}

// The entry's atoms (converted when asked): a pointer into the stored data, never a copy.
void entry_atoms(t_dictionary_entry *e, bool convert, long *argc, t_atom **argv)
{
    std::lock_guard<std::mutex> g(convert_lock(e));
    if (convert) convert_locked(e);
    if (e->value.type == atomtype_obj && is_named_class(e->value.value.w_obj, "atomarray")) {
        t_atomarray *a = reinterpret_cast<t_atomarray *>(e->value.value.w_obj);
        *argc = (long)a->count;
        *argv = a->atoms;
    } else {
        *argc = 1;
        *argv = &e->value;
    }
}

inline void entry_atom(t_dictionary_entry *e, bool convert, t_atom *out)
{
    // Readers change only an object value (a string read as a symbol, under the lock), and
    // never back: any other value is read without the lock. Taking it would cost an atomic
    // read-modify-write per lookup, which also keeps the processor from overlapping the cache
    // misses of successive lookups in a large dictionary.
    short type = std::atomic_ref<short>(e->value.type).load(std::memory_order_acquire);
    if (type != atomtype_obj) {
        out->type = type;
        out->value = e->value.value;
        return;
    }
    std::lock_guard<std::mutex> g(convert_lock(e));
    if (convert) convert_locked(e);
    *out = e->value;
}

const char *class_name_or_null(t_object *o)
{
    if (!live_object(o)) return "<NULL>";
    t_symbol *n = object_classname(o);
    return n ? n->name : "<NULL>";
}

t_noxerr append_imp(t_dictionary *d, t_symbol *key, const t_atom *atom, t_atom_long flags);

// Copies one entry into `dst` by the copy rules; `who` names the caller in the log message.
// `raw` stores it without first copying in the defaults `dst` shares (for that copying itself).
void copy_entry(t_dictionary *dst, t_dictionary_entry *e, const char *who, bool raw = false)
{
    t_atom v = e->value;
    t_atom_long flags = 0;
    if (v.type == atomtype_obj) {
        if (!owns(e)) flags = e->flags;
        else {
            t_object *o = v.value.w_obj;
            t_object *c = live_object(o) ? object_clone(o) : nullptr;
            if (!c) cpost("%s: non-clonable entity for key %s; class is %s", who, e->key ? e->key->name : "", class_name_or_null(o));
            v.value.w_obj = c;
        }
    }
    const t_noxerr err = raw ? append_imp(dst, e->key, &v, flags) : dictionary_appendatom_flags(dst, e->key, &v, flags);
    if (err != NOX_ERR_NONE && v.type == atomtype_obj && !flags && v.value.w_obj)
        object_free(v.value.w_obj);
}

// Guards the making of prototype snapshots and the copying in of shared defaults (recursive: a
// copied value may be a dictionary, whose cloning comes back here).
std::recursive_mutex s_share_lock;

void release_snapshot(t_dictionary *snap)
{
    if (snap->index->share.load(std::memory_order_relaxed)->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) object_free(snap);
}

// The current snapshot of a prototype, with a reference for the caller; taken again when the
// prototype changed since. Null when it cannot be made.
t_dictionary *snapshot_of(t_dictionary *proto)
{
    std::lock_guard<std::recursive_mutex> g(s_share_lock);
    t_index *ix = proto->index;
    Share *sh = ix->share.load(std::memory_order_acquire);
    if (!sh) {
        if (!(sh = new (std::nothrow) Share)) return nullptr;
        ix->share.store(sh, std::memory_order_release);
    }
    if (!sh->snapshot || sh->stale.load(std::memory_order_relaxed)) {
        // Cleared before the clone: a change meanwhile marks the new snapshot stale again.
        sh->stale.store(false, std::memory_order_relaxed);
        t_dictionary *snap = dictionary_clone(proto);
        Share *own = snap ? new (std::nothrow) Share : nullptr;
        if (!own) {
            if (snap) object_free(snap);
            sh->stale.store(true, std::memory_order_relaxed); // the old one (if any) stays untrusted
            return nullptr;
        }
        own->refs.store(1, std::memory_order_relaxed); // the prototype's
        snap->index->share.store(own, std::memory_order_release);
        dictionary_readonly(snap, 1);
        if (sh->snapshot) release_snapshot(sh->snapshot);
        sh->snapshot = snap;
    }
    sh->snapshot->index->share.load(std::memory_order_relaxed)->refs.fetch_add(1, std::memory_order_relaxed);
    return sh->snapshot;
}

// Copies the shared defaults a dictionary has not copied yet into it, after its own keys and in
// the snapshot's order, as the copy at the time of sharing would have stored them (nothing is
// stored in between: every change copies them in first).
void take_defaults(t_dictionary *d)
{
    if (!d->index->defaults.load(std::memory_order_acquire)) return;
    std::lock_guard<std::recursive_mutex> g(s_share_lock);
    t_dictionary *def = d->index->defaults.load(std::memory_order_acquire);
    if (!def) return;
    std::vector<t_dictionary_entry *> missing;
    for (t_linklistelem *el = def->order->head; el; el = el->next)
        if (auto *e = static_cast<t_dictionary_entry *>(el->item); e && !index_lookup(d->index, e->key)) missing.push_back(e);
    if (missing.size() > 1) {
        WriteGuard w(d->index);
        index_reserve(d->index, missing.size());
    }
    for (t_dictionary_entry *e : missing) copy_entry(d, e, "dictionary_copyunique_defaults_cb", true);
    d->index->defaults.store(nullptr, std::memory_order_release);
}

std::vector<t_dictionary_entry *> entries_in_order(t_dictionary *d)
{
    std::vector<t_dictionary_entry *> v;
    if (!live(d)) return v;
    take_defaults(d);
    v.reserve((size_t)d->order->count);
    for (t_linklistelem *el = d->order->head; el; el = el->next)
        if (el->item) v.push_back(static_cast<t_dictionary_entry *>(el->item));
    return v;
}

} // namespace

// ---- classes ------------------------------------------------------------------------------------

void dictionary_initclass(void)
{
    if (s_dict_class) return;
    t_noxclass *c = class_new("dictionary", M(dictionary_new), M(dictionary_free), (t_atom_long)(kOrderOffset + kOrderRoom), nullptr, 0);
    t_noxclass *ec = class_new("dictionary_entry", M(dictionary_entry_new), M(dictionary_entry_free), (t_atom_long)sizeof(EntryBlock), nullptr, 0);
    if (!c || !ec) return;
    s_dict_class = c;
    s_entry_class = ec;
    const int P = atomtype_private;
    class_addmethod(c, M(dictionary_appendlong), "appendlong", P, 0);
    class_addmethod(c, M(dictionary_appendfloat), "appendfloat", P, 0);
    class_addmethod(c, M(dictionary_appendsym), "appendsym", P, 0);
    class_addmethod(c, M(dictionary_appendatom), "appendatom", P, 0);
    class_addmethod(c, M(dictionary_appendattribute), "appendattribute", P, 0);
    class_addmethod(c, M(dictionary_appendatoms), "appendatoms", P, 0);
    class_addmethod(c, M(dictionary_appendatomarray), "appendatomarray", P, 0);
    class_addmethod(c, M(dictionary_appenddictionary), "appenddictionary", P, 0);
    class_addmethod(c, M(dictionary_getlong), "getlong", P, 0);
    class_addmethod(c, M(dictionary_getfloat), "getfloat", P, 0);
    class_addmethod(c, M(dictionary_getsym), "getsym", P, 0);
    class_addmethod(c, M(dictionary_getatom), "getatom", P, 0);
    class_addmethod(c, M(dictionary_getattribute), "getattribute", P, 0);
    class_addmethod(c, M(dictionary_getatoms), "getatoms", P, 0);
    class_addmethod(c, M(dictionary_copyatoms), "copyatoms", P, 0);
    class_addmethod(c, M(dictionary_getatomarray), "getatomarray", P, 0);
    class_addmethod(c, M(dictionary_getdictionary), "getdictionary", P, 0);
    class_addmethod(c, M(dictionary_get_ex), "get_ex", P, 0);
    class_addmethod(c, M(dictionary_getentrycount), "getentrycount", P, 0);
    class_addmethod(c, M(dictionary_getkeys), "getkeys", P, 0);
    class_addmethod(c, M(dictionary_getkeys_ordered), "getorderedkeys", P, 0);
    class_addmethod(c, M(dictionary_freekeys), "freekeys", P, 0);
    class_addmethod(c, M(dictionary_deleteentry), "deleteentry", P, 0);
    class_addmethod(c, M(dictionary_clear), "clear", P, 0);
    class_addmethod(c, M(dictionary_funall), "funall", P, 0);
    class_addmethod(c, M(dictionary_clone), "object_clone", P, 0);
    class_addmethod(c, M(dictionary_clone), "newcopy", P, 0);
    class_addmethod(c, M(dictionary_copyunique), "copyunique", P, 0);
    class_addmethod(c, M(dictionary_readonly), "readonly", P, 0);
    class_addmethod(c, M(dictionary_serializeblob), "serializeblob", P, 0);
    class_addmethod(c, M(dictionary_deserializeblob), "deserializeblob", P, 0);
    class_register(gensym("nobox"), c);
    class_addmethod(ec, M(dictionary_entry_getkey), "getkey", P, 0);
    class_addmethod(ec, M(dictionary_entry_getvalue), "getvalue", P, 0);
    class_addmethod(ec, M(dictionary_entry_getvalues), "getvalues", P, 0);
    class_register(gensym("nobox"), ec);

    // Hooks through which the object system reaches dictionaries.
    g_nox_objecthooks.dictionary_new = []() -> t_object * { return reinterpret_cast<t_object *>(dictionary_new()); };
    g_nox_objecthooks.dictionary_clone = [](t_object *d) -> t_object * {
        return reinterpret_cast<t_object *>(dictionary_clone(reinterpret_cast<t_dictionary *>(d)));
    };
    g_nox_objecthooks.dictionary_readonly = [](t_object *d, t_atom_long on) -> t_noxerr {
        return dictionary_readonly(reinterpret_cast<t_dictionary *>(d), on);
    };
    g_nox_objecthooks.dictionary_copyunique_defaults = [](t_object *d, t_noxclass *cl) -> t_noxerr {
        return dictionary_copyunique_defaults(reinterpret_cast<t_dictionary *>(d), cl);
    };
    g_nox_objecthooks.dictionary_appendobject_flags = [](t_object *d, t_symbol *key, t_object *value, t_atom_long flags) -> t_noxerr {
        return dictionary_appendobject_flags(reinterpret_cast<t_dictionary *>(d), key, value, flags);
    };
}

void nox_kernel_internal::dictionary_take_shared_defaults(t_dictionary *d)
{
    if (live(d)) take_defaults(d);
}

void nox_kernel_internal::dictionary_funall_reading(t_dictionary *d, method fn, void *arg,
                                                    bool (*needs_own)(t_dictionary_entry *e, void *arg))
{
    if (!live(d) || !fn) return;
    // The shared defaults not stored here, in their order. A class's defaults are a dozen or so:
    // they are listed on the stack (every box made from a dictionary comes here), and only a
    // longer list is taken on the heap.
    constexpr size_t kOnStack = 32;
    t_dictionary_entry *onstack[kOnStack];
    std::vector<t_dictionary_entry *> more;
    size_t n = 0;
    auto shared = [&](size_t i) { return i < kOnStack ? onstack[i] : more[i - kOnStack]; };
    if (t_dictionary *def = d->index->defaults.load(std::memory_order_acquire)) {
        for (t_linklistelem *el = def->order->head; el; el = el->next)
            if (auto *e = static_cast<t_dictionary_entry *>(el->item); e && !index_lookup(d->index, e->key)) {
                if (n < kOnStack) onstack[n] = e;
                else more.push_back(e);
                n++;
            }
        for (size_t i = 0; i < n; i++)
            if (needs_own && needs_own(shared(i), arg)) {
                take_defaults(d);
                n = 0;
                break;
            }
    }
    linklist_funall(d->order, fn, arg);
    // The shared defaults come after the own entries, where a copy would have stored them.
    auto call = reinterpret_cast<void *(*)(t_dictionary_entry *, void *)>(reinterpret_cast<void (*)(void)>(fn));
    for (size_t i = 0; i < n; i++) call(shared(i), arg);
}

void dictionary_install_hooks(void)
{
    g_nox_objecthooks.init_atomarray = atomarray_init;
    g_nox_objecthooks.init_string = string_initclass;
    g_nox_objecthooks.init_dictionary = dictionary_initclass;
}

t_atom_long dictionary_instances(void) { return s_instances.load(); }

t_dictionary *dictionary_new(void)
{
    if (!s_dict_class) dictionary_initclass();
    if (!s_dict_class) return nullptr;
    t_dictionary *d = static_cast<t_dictionary *>(object_alloc(s_dict_class));
    if (!d) return nullptr;
    d->index = nullptr;
    d->order = nullptr;
    if (!make_tables(d)) {
        object_free(d);
        return nullptr;
    }
    s_instances++;
    return d;
}

void dictionary_free(t_dictionary *d)
{
    if (!d) return;
    bool counted = d->index && d->order;
    free_tables(d);
    if (counted) s_instances--;
}

t_dictionary_entry *dictionary_entry_new(t_symbol *key, const t_atom *atom)
{
    if (!s_entry_class) dictionary_initclass();
    if (!s_entry_class) return nullptr;
    t_dictionary_entry *e = static_cast<t_dictionary_entry *>(object_alloc(s_entry_class));
    if (!e) return nullptr;
    e->key = key;
    if (atom) e->value = *atom;
    else {
        e->value.type = atomtype_none;
        e->value.value.w_long = 0;
    }
    e->flags = 0;
    return e;
}

void dictionary_entry_freevalue(t_dictionary_entry *e)
{
    if (!e) return;
    if (e->value.type == atomtype_obj && owns(e)) {
        t_object *o = e->value.value.w_obj;
        e->value.value.w_obj = nullptr;
        if (live_object(o)) nox_kernel_internal::free_owned_value(o);
    }
}

void dictionary_entry_free(t_dictionary_entry *e) { dictionary_entry_freevalue(e); }

t_atom_long dictionary_getentrycount(t_dictionary *d)
{
    if (!live(d)) return 0;
    take_defaults(d);
    return linklist_getsize(d->order);
}

long dictionary_hasentry(t_dictionary *d, t_symbol *key) { return find(d, key) ? 1 : 0; }

long dictionary_entryisdictionary(t_dictionary *d, t_symbol *key)
{
    t_dictionary_entry *e = find(d, key);
    if (!e) return 0;
    t_atom a;
    entry_atom(e, false, &a);
    return a.type == atomtype_obj && is_class(a.value.w_obj, s_dict_class) ? 1 : 0;
}

long dictionary_entryisatomarray(t_dictionary *d, t_symbol *key)
{
    t_dictionary_entry *e = find(d, key);
    if (!e) return 0;
    t_atom a;
    entry_atom(e, false, &a);
    return a.type == atomtype_obj && is_named_class(a.value.w_obj, "atomarray") ? 1 : 0;
}

long dictionary_entryisstring(t_dictionary *d, t_symbol *key)
{
    t_dictionary_entry *e = find(d, key);
    if (!e) return 0;
    t_atom a;
    entry_atom(e, false, &a);
    return a.type == atomtype_obj && is_named_class(a.value.w_obj, "string") ? 1 : 0;
}

t_noxerr dictionary_readonly(t_dictionary *d, t_atom_long value)
{
    if (!live(d)) return NOX_ERR_GENERIC;
    d->index->readonly.store(value != 0, std::memory_order_relaxed);
    linklist_readonly(d->order, value);
    return NOX_ERR_NONE;
}

// ---- storing ------------------------------------------------------------------------------------

t_noxerr dictionary_appendatom_flags(t_dictionary *d, t_symbol *key, const t_atom *atom, t_atom_long flags)
{
    if (!live(d) || !key || !atom) return NOX_ERR_GENERIC;
    // A new key goes after the shared defaults, which are copied in first; an own key keeps its
    // place (before them) and its value is replaced.
    if (d->index->defaults.load(std::memory_order_acquire) && !index_lookup(d->index, key)) take_defaults(d);
    return append_imp(d, key, atom, flags);
}

namespace {

t_noxerr append_imp(t_dictionary *d, t_symbol *key, const t_atom *atom, t_atom_long flags)
{
    if (!live(d) || !key || !atom) return NOX_ERR_GENERIC;
    t_index *ix = d->index;
    // A new key's entry is made before the lock is taken; the lookup that decides is repeated
    // under it.
    t_dictionary_entry *made = nullptr;
    const bool locks = !ix->readonly.load(std::memory_order_relaxed);
    if (locks && !index_lookup(ix, key) && !(made = dictionary_entry_new(key, atom))) return NOX_ERR_OUT_OF_MEM;
    t_atom old;
    bool free_old = false;
    t_noxerr err = NOX_ERR_NONE;
    {
        WriteGuard w(ix);
        if (const Place r = index_find(ix, key); r.group) {
            // Storing a key again keeps its place; the value it replaces is freed after the
            // locks are released (its free method may call back into this dictionary).
            t_dictionary_entry *e = r.entry();
            bool same = atom->type == atomtype_obj && e->value.type == atomtype_obj && atom->value.w_obj == e->value.value.w_obj;
            std::lock_guard<std::mutex> g(convert_lock(e));
            if (!same && e->value.type == atomtype_obj && owns(e)) {
                old = e->value;
                free_old = true;
            }
            e->value = *atom;
            e->flags = flags;
        } else if (!made && w.held()) {
            // The key was removed since the lookup above: make its entry after all.
            w.unlock();
            return append_imp(d, key, atom, flags);
        } else if (!made && !(made = dictionary_entry_new(key, atom))) {
            err = NOX_ERR_OUT_OF_MEM;
        } else {
            made->flags = flags;
            if (!index_add(ix, made)) {
                error("dictionary: out of memory storing a key");
                err = NOX_ERR_OUT_OF_MEM;
            } else if (linklist_append_inside(d->order, made, &reinterpret_cast<EntryBlock *>(made)->elem) < 0) {
                index_remove(ix, index_find(ix, key));
                err = NOX_ERR_GENERIC;
            } else {
                made = nullptr;
            }
        }
    }
    if (made) {
        // Not needed (another store made the key first) or not stored: the caller keeps its value.
        made->value.type = atomtype_long;
        object_free(made);
    }
    if (free_old && live_object(old.value.w_obj)) nox_kernel_internal::free_owned_value(old.value.w_obj);
    return err;
}

} // namespace

t_noxerr dictionary_appendatom(t_dictionary *d, t_symbol *key, const t_atom *atom) { return dictionary_appendatom_flags(d, key, atom, 0); }

t_noxerr dictionary_appendlong(t_dictionary *d, t_symbol *key, t_atom_long n)
{
    t_atom a;
    a.type = atomtype_long;
    a.value.w_long = n;
    return dictionary_appendatom_flags(d, key, &a, 0);
}

t_noxerr dictionary_appendfloat(t_dictionary *d, t_symbol *key, double x)
{
    t_atom a;
    a.type = atomtype_float;
    a.value.w_float = x;
    return dictionary_appendatom_flags(d, key, &a, 0);
}

t_noxerr dictionary_appendsym(t_dictionary *d, t_symbol *key, t_symbol *s)
{
    t_atom a;
    a.type = atomtype_sym;
    a.value.w_sym = s;
    return dictionary_appendatom_flags(d, key, &a, 0);
}

t_noxerr dictionary_appendobject_flags(t_dictionary *d, t_symbol *key, t_object *value, t_atom_long flags)
{
    t_atom a;
    a.type = atomtype_obj;
    a.value.w_obj = value;
    return dictionary_appendatom_flags(d, key, &a, flags);
}

t_noxerr dictionary_appendobject(t_dictionary *d, t_symbol *key, t_object *value) { return dictionary_appendobject_flags(d, key, value, 0); }

t_noxerr dictionary_appendatomarray(t_dictionary *d, t_symbol *key, t_object *array)
{
    if (!is_named_class(array, "atomarray")) return NOX_ERR_GENERIC;
    return dictionary_appendobject_flags(d, key, array, 0);
}

t_noxerr dictionary_appenddictionary(t_dictionary *d, t_symbol *key, t_object *sub)
{
    if (!is_named_class(sub, "dictionary")) return NOX_ERR_GENERIC;
    return dictionary_appendobject_flags(d, key, sub, 0);
}

t_noxerr dictionary_appendatoms_flags(t_dictionary *d, t_symbol *key, long argc, t_atom *argv, t_atom_long flags)
{
    if (!live(d) || !key) return NOX_ERR_GENERIC;
    t_atomarray *a = atomarray_new(argc, argv);
    if (!a) return NOX_ERR_GENERIC;
    if (argc > 0 && a->count != argc) {
        object_free(a);
        return NOX_ERR_GENERIC;
    }
    if (!(flags & (DICTIONARY_ENTRY_FLAG_KEEP | DICTIONARY_ENTRY_FLAG_NOMETHODS))) atomarray_flags(a, ATOMARRAY_FLAG_FREECHILDREN);
    t_noxerr err = dictionary_appendobject_flags(d, key, &a->ob, 0);
    if (err != NOX_ERR_NONE) {
        atomarray_flags(a, 0);
        object_free(a);
    }
    return err;
}

t_noxerr dictionary_appendatoms(t_dictionary *d, t_symbol *key, long argc, t_atom *argv)
{
    return dictionary_appendatoms_flags(d, key, argc, argv, 0);
}

t_noxerr dictionary_appendstring(t_dictionary *d, t_symbol *key, const char *text)
{
    if (!live(d) || !key) return NOX_ERR_GENERIC;
    t_object *s = reinterpret_cast<t_object *>(string_new(text));
    if (!s) return NOX_ERR_GENERIC;
    t_noxerr err = dictionary_appendobject_flags(d, key, s, 0);
    if (err != NOX_ERR_NONE) object_free(s);
    return err;
}

t_noxerr dictionary_appendbinbuf(t_dictionary *d, t_symbol *key, void *buffer)
{
    if (!live(d) || !key || !buffer) return NOX_ERR_GENERIC;
    std::vector<t_atom> atoms;
    long typeoffset = 0, valueoffset = 0;
    t_atom a;
    while (binbuf_getatom(static_cast<t_binbuf *>(buffer), &typeoffset, &valueoffset, &a) == 0) atoms.push_back(a);
    if (atoms.empty()) return NOX_ERR_GENERIC;
    return dictionary_appendatoms(d, key, (long)atoms.size(), atoms.data());
}

t_noxerr dictionary_appendattribute_frozen(t_dictionary *d, t_symbol *key, t_symbol *attrname, long frozen, t_object *obj)
{
    if (!live(d) || !key || !attrname || !live_object(obj)) return NOX_ERR_GENERIC;
    t_object *attr = object_attr_get(obj, attrname);
    if (!attr) return NOX_ERR_GENERIC;
    long ac = 0;
    t_atom *av = nullptr;
    t_noxerr err;
    if (frozen)
        err = object_attr_getvalueof_frozen(obj, attrname, 1, &ac, &av);
    else
        err = object_attr_getvalueof(obj, attrname, &ac, &av);
    if (err != NOX_ERR_NONE) return err;
    if (ac <= 0 || !av) {
        if (av) sysmem_freeptr(av);
        return NOX_ERR_NONE;
    }
    bool array_attr = is_named_class(attr, "attr_offset_array");
    if (ac == 1 && !array_attr)
        err = dictionary_appendatom_flags(d, key, av, DICTIONARY_ENTRY_FLAG_KEEP);
    else
        err = dictionary_appendatoms_flags(d, key, ac, av, DICTIONARY_ENTRY_FLAG_KEEP);
    sysmem_freeptr(av);
    return err;
}

t_noxerr dictionary_appendattribute(t_dictionary *d, t_symbol *key, t_symbol *attrname, t_object *obj)
{
    return dictionary_appendattribute_frozen(d, key, attrname, 0, obj);
}

// ---- reading ------------------------------------------------------------------------------------

namespace {

// A value for reading only: an object in it is neither changed nor handed out.
t_noxerr value_atom(t_dictionary *d, t_symbol *key, t_atom *out)
{
    t_dictionary_entry *e = find(d, key);
    if (!e || !out) return NOX_ERR_GENERIC;
    entry_atom(e, true, out);
    return NOX_ERR_NONE;
}

// The atoms of a value for reading only (a pointer into the stored data).
t_noxerr value_atoms(t_dictionary *d, t_symbol *key, long convert, long *argc, t_atom **argv)
{
    t_dictionary_entry *e = argc && argv ? find(d, key) : nullptr;
    if (!e) return NOX_ERR_GENERIC;
    entry_atoms(e, convert != 0, argc, argv);
    return NOX_ERR_NONE;
}

} // namespace

t_noxerr dictionary_getatom(t_dictionary *d, t_symbol *key, t_atom *out)
{
    t_dictionary_entry *e = find(d, key);
    if (!e || !out) return NOX_ERR_GENERIC;
    entry_atom(e, true, out);
    // An object is handed out: the caller may change it.
    if (out->type == atomtype_obj && (e = for_change(d, e))) entry_atom(e, true, out);
    return NOX_ERR_NONE;
}

t_noxerr dictionary_getlong(t_dictionary *d, t_symbol *key, t_atom_long *out)
{
    t_dictionary_entry *e = out ? find(d, key) : nullptr;
    if (!e) return NOX_ERR_GENERIC;
    t_atom a;
    entry_atom(e, true, &a);
    // An integer as it is; everything else converted as atom_getlong converts it.
    *out = a.type == atomtype_long ? a.value.w_long : atom_getlong(&a);
    return NOX_ERR_NONE;
}

t_noxerr dictionary_getfloat(t_dictionary *d, t_symbol *key, double *out)
{
    t_atom a;
    if (!out || value_atom(d, key, &a) != NOX_ERR_NONE) return NOX_ERR_GENERIC;
    *out = atom_getfloat(&a);
    return NOX_ERR_NONE;
}

t_noxerr dictionary_getsym(t_dictionary *d, t_symbol *key, t_symbol **out)
{
    t_atom a;
    if (!out || value_atom(d, key, &a) != NOX_ERR_NONE) return NOX_ERR_GENERIC;
    if (a.type != atomtype_sym) {
        *out = gensym("");
        return NOX_ERR_GENERIC;
    }
    *out = a.value.w_sym;
    return NOX_ERR_NONE;
}

t_noxerr dictionary_getobject(t_dictionary *d, t_symbol *key, t_object **out)
{
    t_atom a;
    if (!out || dictionary_getatom(d, key, &a) != NOX_ERR_NONE) return NOX_ERR_GENERIC;
    if (a.type != atomtype_obj) return NOX_ERR_GENERIC;
    *out = a.value.w_obj;
    return NOX_ERR_NONE;
}

t_noxerr dictionary_getdictionary(t_dictionary *d, t_symbol *key, t_object **out)
{
    t_object *o = nullptr;
    if (dictionary_getobject(d, key, &o) != NOX_ERR_NONE || !is_class(o, s_dict_class)) return NOX_ERR_GENERIC;
    *out = o;
    return NOX_ERR_NONE;
}

t_noxerr dictionary_getatomarray(t_dictionary *d, t_symbol *key, t_object **out)
{
    t_object *o = nullptr;
    if (dictionary_getobject(d, key, &o) != NOX_ERR_NONE || !is_named_class(o, "atomarray")) return NOX_ERR_GENERIC;
    *out = o;
    return NOX_ERR_NONE;
}

t_noxerr dictionary_getstring(t_dictionary *d, t_symbol *key, const char **out)
{
    static const char *dollars[10] = {"$0", "$1", "$2", "$3", "$4", "$5", "$6", "$7", "$8", "$9"};
    t_dictionary_entry *e = find(d, key);
    if (!e || !out) return NOX_ERR_GENERIC;
    t_atom a;
    entry_atom(e, false, &a);
    switch (a.type) {
    case atomtype_obj:
        if (is_named_class(a.value.w_obj, "string")) {
            const char *t = reinterpret_cast<t_string *>(a.value.w_obj)->text;
            *out = t ? t : "";
        } else
            *out = "";
        break;
    case atomtype_sym: *out = a.value.w_sym ? a.value.w_sym->name : ""; break;
    case atomtype_semicolon: *out = ";"; break;
    case atomtype_comma: *out = ","; break;
    case atomtype_dollar: *out = dollars[(a.value.w_long >= 0 && a.value.w_long <= 9) ? a.value.w_long : 0]; break;
    case atomtype_dollsym: {
        std::string s = "$";
        if (a.value.w_sym) s += a.value.w_sym->name;
        *out = gensym(s.c_str())->name;
        break;
    }
    default: *out = ""; break;
    }
    return NOX_ERR_NONE;
}

t_noxerr dictionary_getatoms_ext(t_dictionary *d, t_symbol *key, long convert, long *argc, t_atom **argv)
{
    if (!argc || !argv) return NOX_ERR_GENERIC;
    t_dictionary_entry *e = find_mutable(d, key);
    if (!e) return NOX_ERR_GENERIC;
    entry_atoms(e, convert != 0, argc, argv);
    return NOX_ERR_NONE;
}

t_noxerr dictionary_getatoms(t_dictionary *d, t_symbol *key, long *argc, t_atom **argv)
{
    return dictionary_getatoms_ext(d, key, 1, argc, argv);
}

t_noxerr dictionary_copyatoms(t_dictionary *d, t_symbol *key, long *argc, t_atom **argv)
{
    long n = 0;
    t_atom *av = nullptr;
    if (!argc || !argv || value_atoms(d, key, 1, &n, &av) != NOX_ERR_NONE) return NOX_ERR_GENERIC;
    return copyatoms(n, av, argc, argv);
}

t_noxerr dictionary_getdeflong(t_dictionary *d, t_symbol *key, t_atom_long *out, t_atom_long def)
{
    t_noxerr err = dictionary_getlong(d, key, out);
    if (err != NOX_ERR_NONE && out) *out = def;
    return err;
}

t_noxerr dictionary_getdeffloat(t_dictionary *d, t_symbol *key, double *out, double def)
{
    t_noxerr err = dictionary_getfloat(d, key, out);
    if (err != NOX_ERR_NONE && out) *out = def;
    return err;
}

t_noxerr dictionary_getdefsym(t_dictionary *d, t_symbol *key, t_symbol **out, t_symbol *def)
{
    t_noxerr err = dictionary_getsym(d, key, out);
    if (err != NOX_ERR_NONE && out) *out = def;
    return err;
}

t_noxerr dictionary_getdefatom(t_dictionary *d, t_symbol *key, t_atom *out, t_atom *def)
{
    t_noxerr err = dictionary_getatom(d, key, out);
    if (err != NOX_ERR_NONE && out && def) *out = *def;
    return err;
}

t_noxerr dictionary_getdefstring(t_dictionary *d, t_symbol *key, const char **out, const char *def)
{
    t_noxerr err = dictionary_getstring(d, key, out);
    if (err != NOX_ERR_NONE && out) *out = def;
    return err;
}

t_noxerr dictionary_getdefatoms(t_dictionary *d, t_symbol *key, long *argc, t_atom **argv, t_atom *def)
{
    t_noxerr err = dictionary_getatoms(d, key, argc, argv);
    if (err != NOX_ERR_NONE && argv) *argv = def;
    return err;
}

t_noxerr dictionary_copydefatoms(t_dictionary *d, t_symbol *key, long *argc, t_atom **argv, t_atom *def)
{
    return dictionary_getdefatoms(d, key, argc, argv, def);
}

t_noxerr dictionary_get_ex(t_dictionary *d, t_symbol *path, long *argc, t_atom **argv, char *errortext)
{
    if (!live(d) || !path || !argc || !argv) return NOX_ERR_GENERIC;
    std::string text = path->name;
    t_dictionary *cur = d;
    if (text.find("::") != std::string::npos) {
        if (text.size() > 2048) text.resize(2048);
        std::vector<std::string> segs;
        size_t start = 0;
        for (;;) {
            size_t p = text.find("::", start);
            if (p == std::string::npos) {
                segs.push_back(text.substr(start));
                break;
            }
            segs.push_back(text.substr(start, p - start));
            start = p + 2;
        }
        for (size_t i = 0; i + 1 < segs.size(); i++) {
            t_object *sub = nullptr;
            if (dictionary_getdictionary(cur, gensym(segs[i].c_str()), &sub) != NOX_ERR_NONE) {
                if (errortext) snprintf_zero(errortext, 256, "no dictionary named %s, cannot get value", segs[i].c_str());
                return NOX_ERR_GENERIC;
            }
            cur = reinterpret_cast<t_dictionary *>(sub);
        }
        text = segs.back();
    }
    long index = -1;
    bool indexed = false;
    if (!text.empty() && text.back() == ']') {
        size_t b = text.rfind('[');
        if (b != std::string::npos) {
            index = -1;
            if (sscanf(text.c_str() + b + 1, "%ld", &index) == 1) indexed = true;
            text.resize(b);
        }
    }
    long n = 0;
    t_atom *av = nullptr;
    if (dictionary_getatoms(cur, gensym(text.c_str()), &n, &av) != NOX_ERR_NONE) return NOX_ERR_NONE;
    if (indexed && index >= 0) {
        if (index < n) {
            *argv = av + index;
            *argc = 1;
        } else {
            *argv = nullptr;
            *argc = 0;
        }
    } else {
        *argc = n;
        *argv = av;
    }
    return NOX_ERR_NONE;
}

// ---- keys ---------------------------------------------------------------------------------------

// The keys in storing order, as dictionary_getkeys_ordered.
t_noxerr dictionary_getkeys(t_dictionary *d, long *count, t_symbol ***keys) { return dictionary_getkeys_ordered(d, count, keys); }

t_noxerr dictionary_getkeys_ordered(t_dictionary *d, long *count, t_symbol ***keys)
{
    if (!count || !keys || !live(d)) return NOX_ERR_GENERIC;
    std::vector<t_dictionary_entry *> v = entries_in_order(d);
    *count = 0;
    *keys = nullptr;
    if (v.empty()) return NOX_ERR_NONE;
    t_symbol **kv = static_cast<t_symbol **>(sysmem_newptr((t_ptr_size)(v.size() * sizeof(t_symbol *))));
    if (!kv) return NOX_ERR_GENERIC;
    for (size_t i = 0; i < v.size(); i++) kv[i] = v[i]->key;
    *count = (long)v.size();
    *keys = kv;
    return NOX_ERR_NONE;
}

void dictionary_freekeys(t_dictionary *d, long count, t_symbol **keys)
{
    (void)d;
    (void)count;
    if (keys) sysmem_freeptr(keys);
}

// ---- removing -----------------------------------------------------------------------------------

namespace {

// Takes a key out of the index and its entry out of the order list; the entry (and the value,
// unless `keep_value`) is freed after the index lock is released.
t_noxerr remove_entry(t_dictionary *d, t_symbol *key, bool keep_value)
{
    if (!live(d) || !key) return NOX_ERR_GENERIC;
    // An own key the shared defaults do not hold goes without copying them in (they stay after
    // the own keys); any other would leave the default in sight, or is one of them.
    if (t_dictionary *def = d->index->defaults.load(std::memory_order_acquire))
        if (!index_lookup(d->index, key) || index_lookup(def->index, key)) take_defaults(d);
    t_dictionary_entry *e = nullptr;
    {
        WriteGuard w(d->index);
        const Place r = index_find(d->index, key);
        if (!r.group) return NOX_ERR_GENERIC;
        e = r.entry();
        index_remove(d->index, r);
    }
    if (keep_value) {
        e->value.type = atomtype_long;
        e->value.value.w_long = 0;
    }
    linklist_deleteobject(d->order, e);
    return NOX_ERR_NONE;
}

} // namespace

t_noxerr dictionary_deleteentry(t_dictionary *d, t_symbol *key) { return remove_entry(d, key, false); }

t_noxerr dictionary_chuckentry(t_dictionary *d, t_symbol *key) { return remove_entry(d, key, true); }

// Empties the tables in place: a walk of the dictionary may be running (dictionary_clear from a
// dictionary_funall callback), and the order list copes with being emptied under its own walk.
t_noxerr dictionary_clear(t_dictionary *d)
{
    if (!live(d)) return NOX_ERR_GENERIC;
    {
        // Shared defaults not copied yet go too (the snapshot stays held until the end).
        std::lock_guard<std::recursive_mutex> g(s_share_lock);
        d->index->defaults.store(nullptr, std::memory_order_release);
    }
    {
        WriteGuard w(d->index);
        index_clear(d->index);
    }
    linklist_clear(d->order);
    // As a fresh dictionary would be: not read-only.
    d->index->readonly.store(false, std::memory_order_relaxed);
    linklist_readonly(d->order, 0);
    return NOX_ERR_NONE;
}

// ---- walking and copying ------------------------------------------------------------------------

void dictionary_funall(t_dictionary *d, method fn, void *arg)
{
    if (!live(d) || !fn) return;
    // The entries themselves are handed out.
    take_defaults(d);
    if (Share *sh = d->index->share.load(std::memory_order_acquire)) sh->stale.store(true, std::memory_order_relaxed);
    linklist_funall(d->order, fn, arg);
}

t_symbol *dictionary_entry_getkey(t_dictionary_entry *e) { return e ? e->key : nullptr; }

void dictionary_entry_getvalue(t_dictionary_entry *e, t_atom *out)
{
    if (e && out) entry_atom(e, false, out);
}

void dictionary_entry_getvalues_ext(t_dictionary_entry *e, long convert, long *argc, t_atom **argv)
{
    if (e && argc && argv) entry_atoms(e, convert != 0, argc, argv);
}

void dictionary_entry_getvalues(t_dictionary_entry *e, long *argc, t_atom **argv)
{
    dictionary_entry_getvalues_ext(e, 1, argc, argv);
}

t_dictionary *dictionary_clone(t_dictionary *d)
{
    t_dictionary *c = dictionary_new();
    if (!c || !live(d)) return c;
    for (t_dictionary_entry *e : entries_in_order(d)) copy_entry(c, e, "dictionary_clone_cb");
    return c;
}

t_noxerr dictionary_clone_to_existing(t_dictionary *src, t_dictionary *dst)
{
    if (!live(src) || !live(dst) || src == dst) return NOX_ERR_GENERIC;
    dictionary_clear(dst);
    for (t_dictionary_entry *e : entries_in_order(src)) copy_entry(dst, e, "dictionary_clone_cb");
    return NOX_ERR_NONE;
}

t_noxerr dictionary_copyunique(t_dictionary *dst, t_dictionary *src)
{
    if (!live(src) || !live(dst) || src == dst) return NOX_ERR_GENERIC;
    for (t_dictionary_entry *e : entries_in_order(src))
        if (!find(dst, e->key)) copy_entry(dst, e, "dictionary_copyunique_cb");
    return NOX_ERR_NONE;
}

t_noxerr dictionary_copyentries(t_dictionary *src, t_dictionary *dst, t_symbol **keys)
{
    if (!live(src) || !live(dst) || !keys || src == dst) return NOX_ERR_GENERIC;
    for (t_dictionary_entry *e : entries_in_order(src)) {
        for (t_symbol **k = keys; *k; k++)
            if (*k == e->key) {
                copy_entry(dst, e, "dictionary_clone_cb");
                break;
            }
    }
    return NOX_ERR_NONE;
}

long dictionary_replaceargs(t_dictionary *d, t_symbol *key, long argc, t_atom *argv, char mark, long unmatched,
                            long *oldcount, t_atom **oldatoms)
{
    if (!oldcount || !oldatoms) return 0;
    *oldcount = 0;
    *oldatoms = nullptr;
    long n = 0;
    t_atom *av = nullptr;
    if (dictionary_getatoms_ext(d, key, 0, &n, &av) != NOX_ERR_NONE || n <= 0) return 0;
    t_atom *old = static_cast<t_atom *>(sysmem_newptr((t_ptr_size)(n * (long)sizeof(t_atom))));
    if (!old) return 0;
    memcpy(old, av, (size_t)n * sizeof(t_atom));
    bool changed = false;
    for (long i = 0; i < n; i++) {
        if (!atom_replacearg(av + i, argc, argv, mark, unmatched, 1)) continue;
        std::string oldtext;
        if (old[i].type == atomtype_obj && is_named_class(old[i].value.w_obj, "string")) {
            t_string *s = reinterpret_cast<t_string *>(old[i].value.w_obj);
            oldtext = s->text ? s->text : "";
            string_toatom(old + i);
        } else if (old[i].type == atomtype_sym && old[i].value.w_sym)
            oldtext = old[i].value.w_sym->name;
        std::string newtext;
        if (av[i].type == atomtype_obj && is_named_class(av[i].value.w_obj, "string")) {
            const char *t = reinterpret_cast<t_string *>(av[i].value.w_obj)->text;
            newtext = t ? t : "";
        } else
            newtext = atom_string(av + i);
        if (newtext != oldtext) changed = true;
    }
    if (!changed) {
        sysmem_freeptr(old);
        return 0;
    }
    for (long i = 0; i < n; i++) string_toatom(old + i);
    *oldcount = n;
    *oldatoms = old;
    return 1;
}

// ---- text forms ---------------------------------------------------------------------------------

namespace {

// Stores "@key values ..." runs: one atom as itself, several as an owning atom array.
void args_to_dictionary(t_dictionary *d, long ac, t_atom *av)
{
    if (g_nox_objecthooks.attr_args_dictionary) {
        g_nox_objecthooks.attr_args_dictionary(&d->ob, (short)(ac > 32767 ? 32767 : ac), av);
        return;
    }
    long i = 0;
    while (i < ac) {
        if (av[i].type == atomtype_sym && av[i].value.w_sym && av[i].value.w_sym->name[0] == '@' && av[i].value.w_sym->name[1]) {
            t_symbol *key = gensym(av[i].value.w_sym->name + 1);
            long j = i + 1;
            while (j < ac && !(av[j].type == atomtype_sym && av[j].value.w_sym && av[j].value.w_sym->name[0] == '@' && av[j].value.w_sym->name[1])) j++;
            long n = j - i - 1;
            if (n == 1) dictionary_appendatom(d, key, av + i + 1);
            else if (n > 1) dictionary_appendatoms(d, key, n, av + i + 1);
            i = j;
        } else
            i++;
    }
}

} // namespace

t_dictionary *dictionary_fromtext(const char *text)
{
    t_dictionary *d = dictionary_new();
    if (!d || !text) return d;
    long ac = 0;
    t_atom *av = nullptr;
    if (atom_setparse(&ac, &av, text) == NOX_ERR_NONE && ac > 0 && av) args_to_dictionary(d, ac, av);
    if (av) sysmem_freeptr(av);
    return d;
}

t_dictionary *dictionary_vsprintf(const char *format, va_list args)
{
    char buf[4096];
    vsnprintf_zero(buf, sizeof(buf), format ? format : "", args);
    return dictionary_fromtext(buf);
}

t_dictionary *dictionary_sprintf(const char *format, ...)
{
    va_list ap;
    va_start(ap, format);
    t_dictionary *d = dictionary_vsprintf(format, ap);
    va_end(ap);
    return d;
}

t_dictionary *dictionary_fromboxtext(const char *text)
{
    if (!text) text = "";
    std::string s;
    if (strncmp(text, "newobj", 6) == 0) {
        s = "@noxclass ";
        s += text;
        if (s.size() > 4096) s.resize(4096);
    } else {
        s = "@noxclass newobj @text \"";
        for (const char *p = text; *p; p++) {
            size_t add = (*p == '"') ? 2 : 1;
            if (s.size() + add + 1 > 4095) break;
            if (*p == '"') s += '\\';
            s += *p;
        }
        s += '"';
    }
    return dictionary_fromtext(s.c_str());
}

t_object *newobject_fromdictionary(t_object *patcher, t_dictionary *d)
{
    if (!live_object(patcher) || !live(d)) return nullptr;
    t_atom a, rv;
    a.type = atomtype_obj;
    a.value.w_obj = &d->ob;
    rv.type = atomtype_none;
    rv.value.w_obj = nullptr;
    if (object_method_typed(patcher, gensym("newobject"), 1, &a, &rv) != NOX_ERR_NONE) return nullptr;
    return rv.type == atomtype_obj ? rv.value.w_obj : nullptr;
}

static t_object *newobject_from_boxdict(t_object *patcher, t_dictionary *box)
{
    if (!box) return nullptr;
    t_dictionary *outer = dictionary_new();
    if (!outer) {
        object_free(box);
        return nullptr;
    }
    dictionary_appenddictionary(outer, gensym("box"), &box->ob);
    t_object *o = newobject_fromdictionary(patcher, outer);
    object_free(outer);
    return o;
}

t_object *newobject_fromboxtext(t_object *patcher, const char *text)
{
    return newobject_from_boxdict(patcher, dictionary_fromboxtext(text));
}

t_object *newobject_sprintf(t_object *patcher, const char *format, ...)
{
    char buf[4096];
    va_list ap;
    va_start(ap, format);
    vsnprintf_zero(buf, sizeof(buf), format ? format : "", ap);
    va_end(ap);
    return newobject_from_boxdict(patcher, dictionary_fromtext(buf));
}

// ---- attributes and prototypes ------------------------------------------------------------------

t_dictionary *dictionary_prototypefromclass(t_noxclass *c)
{
    if (!c) return nullptr;
    t_symbol *key = gensym("prototype");
    t_dictionary *d = static_cast<t_dictionary *>(class_extra_lookup(c, key));
    if (d) return d;
    d = dictionary_new();
    if (!d) return nullptr;
    dictionary_readonly(d, 1);
    class_extra_store(c, key, &d->ob);
    return d;
}

t_noxerr dictionary_getattribute(t_dictionary *d, t_symbol *key, t_symbol *attrname, t_object *obj)
{
    if (!live_object(obj) || !key) return NOX_ERR_GENERIC;
    long n = 0;
    t_atom *av = nullptr;
    bool found = false;
    // Read only: the atoms are copied into the attribute.
    if (d) found = value_atoms(d, key, 1, &n, &av) == NOX_ERR_NONE;
    if (!found) {
        t_dictionary *proto = dictionary_prototypefromclass(object_class(obj));
        found = proto && value_atoms(proto, key, 1, &n, &av) == NOX_ERR_NONE;
    }
    if (!found || n <= 0) return NOX_ERR_GENERIC;
    return object_attr_setvalueof(obj, attrname, n, av);
}

t_noxerr dictionary_applyattributes(t_dictionary *d, t_object *obj, t_symbol *attrname)
{
    if (!live(d) || !live_object(obj) || !attrname) return NOX_ERR_GENERIC;
    long n = 0;
    t_atom *av = nullptr;
    if (dictionary_getatoms(d, attrname, &n, &av) == NOX_ERR_NONE) return object_attr_setvalueof(obj, attrname, n, av);
    t_object *attr = object_attr_get(obj, attrname);
    t_symbol *style = nullptr;
    if (attr) {
        long sc = 0;
        t_atom *sv = nullptr;
        if (object_attr_getvalueof(attr, gensym("style"), &sc, &sv) == NOX_ERR_NONE && sc > 0 && sv && sv[0].type == atomtype_sym)
            style = sv[0].value.w_sym;
        if (sv) sysmem_freeptr(sv);
    }
    long cc = 0;
    t_atom *cv = nullptr;
    if (object_attr_getvalueof(obj, attrname, &cc, &cv) != NOX_ERR_NONE) {
        if (cv) sysmem_freeptr(cv);
        return NOX_ERR_GENERIC;
    }
    long kc = 0;
    t_symbol **kv = nullptr;
    t_noxerr result = NOX_ERR_GENERIC;
    dictionary_getkeys(d, &kc, &kv);
    for (long k = 0; k < kc && result != NOX_ERR_NONE; k++) {
        long vn = 0;
        t_atom *vv = nullptr;
        if (dictionary_getatoms(d, kv[k], &vn, &vv) != NOX_ERR_NONE || vn != cc) continue;
        bool fits = true;
        if (vn == 1 && style == gensym("onoff"))
            fits = vv[0].type == atomtype_long && vv[0].value.w_long <= 1;
        else if (vn == 4 && style == gensym("rgba")) {
            fits = vv[0].type == atomtype_float;
            for (int i = 0; i < 4 && fits; i++) fits = atom_getfloat(vv + i) <= 1.0;
        } else {
            for (long i = 0; i < vn && fits; i++) {
                auto num = [](long t) { return t == atomtype_long || t == atomtype_float; };
                fits = vv[i].type == cv[i].type || (num(vv[i].type) && num(cv[i].type));
            }
        }
        if (fits) result = object_attr_setvalueof(obj, attrname, vn, vv);
    }
    dictionary_freekeys(d, kc, kv);
    if (cv) sysmem_freeptr(cv);
    return result;
}

t_noxerr dictionary_copyunique_defaults(t_dictionary *d, t_noxclass *c)
{
    if (!live(d) || !c) return NOX_ERR_GENERIC;
    // Patcher and global defaults objects live in the application shell; without them the
    // class prototype is the only source.
    t_dictionary *proto = dictionary_prototypefromclass(c);
    if (!proto) return NOX_ERR_GENERIC;
    take_defaults(d);
    if (d == proto || linklist_getsize(proto->order) == 0) return NOX_ERR_NONE;
    // Shared instead of copied: the dictionary reads the defaults from the prototype's snapshot
    // until anything could change it or needs its entries in order, and copies them in then.
    // A dictionary shares one snapshot in its life; a second call copies.
    if (!d->index->defaults_held) {
        if (t_dictionary *snap = snapshot_of(proto)) {
            d->index->defaults_held = snap;
            d->index->defaults.store(snap, std::memory_order_release);
            return NOX_ERR_NONE;
        }
    }
    std::vector<t_dictionary_entry *> missing;
    for (t_dictionary_entry *e : entries_in_order(proto))
        if (!find(d, e->key)) missing.push_back(e);
    if (missing.size() > 1) {
        // The index grows once for all the keys to come (a failure leaves the entries to grow it).
        WriteGuard w(d->index);
        index_reserve(d->index, missing.size());
    }
    for (t_dictionary_entry *e : missing) copy_entry(d, e, "dictionary_copyunique_defaults_cb");
    return NOX_ERR_NONE;
}

// ---- blobs --------------------------------------------------------------------------------------

t_noxerr dictionary_serializeblob(t_dictionary *d, t_handle *out)
{
    if (!live(d) || !out) return NOX_ERR_GENERIC;
    return jsonwriter_writetohandle(&d->ob, jsonwriter_writedictionary, out);
}

t_noxerr dictionary_deserializeblob(t_dictionary *d, long size, const char *text)
{
    (void)size;
    if (!live(d) || !text) return NOX_ERR_GENERIC;
    take_defaults(d);
    t_jsonreader *r = jsonreader_new();
    if (!r) return NOX_ERR_GENERIC;
    t_atom result;
    result.type = atomtype_none;
    result.value.w_obj = nullptr;
    t_noxerr err = jsonreader_parse(r, text, &result);
    object_free(r);
    if (result.type == atomtype_obj && result.value.w_obj) {
        t_object *o = result.value.w_obj;
        if (is_class(o, s_dict_class)) {
            t_dictionary *p = reinterpret_cast<t_dictionary *>(o);
            // The entries change lists (each list stays in its dictionary's block); a
            // dictionary being walked keeps its entries and the text is refused.
            if (!nox_kernel_internal::linklist_swap_elements(d->order, p->order)) {
                object_free(o);
                return NOX_ERR_GENERIC;
            }
            const bool ro = d->index->readonly.load(std::memory_order_relaxed);
            d->index->readonly.store(p->index->readonly.load(std::memory_order_relaxed), std::memory_order_relaxed);
            p->index->readonly.store(ro, std::memory_order_relaxed);
            for (t_dictionary *x : {d, p}) {
                WriteGuard w(x->index);
                index_rebuild(x);
            }
        }
        object_free(o);
    }
    return err;
}

// ---- diagnostics --------------------------------------------------------------------------------

namespace {

void dump_line(long tosyslog, const std::string &s)
{
    if (tosyslog) cpost("%s\n", s.c_str());
    else post("%s", s.c_str());
}

std::string atom_text(const t_atom *a)
{
    std::string s = atom_string(a);
    if (s.size() > 2048) s.resize(2048);
    return s;
}

void dump_imp(t_dictionary *d, long recurse, long tosyslog)
{
    for (t_dictionary_entry *e : entries_in_order(d)) {
        t_atom v;
        entry_atom(e, false, &v);
        char buf[2300];
        snprintf(buf, sizeof(buf), "key: %s, type %ld, value %s", e->key ? e->key->name : "", (long)v.type, atom_text(&v).c_str());
        dump_line(tosyslog, buf);
        if (!recurse || v.type != atomtype_obj) continue;
        if (is_class(v.value.w_obj, s_dict_class)) {
            dump_line(tosyslog, "--begin--");
            dump_imp(reinterpret_cast<t_dictionary *>(v.value.w_obj), recurse, tosyslog);
            dump_line(tosyslog, "--end--");
        } else if (is_named_class(v.value.w_obj, "atomarray")) {
            t_atomarray *a = reinterpret_cast<t_atomarray *>(v.value.w_obj);
            snprintf(buf, sizeof(buf), "-> atomarray (%ld items)", (long)a->count);
            dump_line(tosyslog, buf);
            for (t_atom_long i = 0; i < a->count; i++) {
                snprintf(buf, sizeof(buf), "%ld: %s", (long)i, atom_text(a->atoms + i).c_str());
                dump_line(tosyslog, buf);
                if (a->atoms[i].type == atomtype_obj && is_class(a->atoms[i].value.w_obj, s_dict_class)) {
                    dump_line(tosyslog, "--begin--");
                    dump_imp(reinterpret_cast<t_dictionary *>(a->atoms[i].value.w_obj), recurse, tosyslog);
                    dump_line(tosyslog, "--end--");
                }
            }
        }
    }
}

} // namespace

void dictionary_dump(t_dictionary *d, long recurse, long tosyslog)
{
    if (live(d)) dump_imp(d, recurse, tosyslog);
}
