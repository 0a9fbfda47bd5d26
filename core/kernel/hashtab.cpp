// The kernel's hash table and the quick map. See hashtab.h for the contract; notes on the
// implementation:
//
// - A slot's list is published with a compare-and-swap on the slot pointer, so two threads that
//   store into an empty slot at once end up with one list (the loser frees its own).
// - Lookups go through the table's index (below), not the slot lists, so they cost the same
//   however many keys share a slot. The slot lists stay what the table is made of: they hold
//   the entries, give the key order of listings and walks, and carry the walks' protocol.
// - Every change holds the table's write lock (unless the table is read-only): finding a key and
//   appending its new entry happen under one hold, so two concurrent stores of one new key never
//   make two entries. Values are freed, and listeners notified, only after it is released: both
//   run arbitrary code that may come back into the table. Lock order: the write lock, then one
//   slot list's mutex; nothing else is taken under them but the allocator.
// - The table reads slot lists' fields directly (same module) to keep changes short.

#include "core/kernel/hashtab.h"

#include <pthread.h>

#include <atomic>
#include <cstdarg>
#include <mutex>
#include <new>
#include <thread>
#include <vector>


#include "core/kernel/class.h"
#include "core/kernel/class_internal.h"
#include "core/kernel/hashtab_groups.h"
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

// `slots` of an object's own table changes once, from the shared null slots to its own array, at
// its first store (below), so it is read atomically.
inline t_linklist **slots_load(const t_hashtab *x) {
    return std::atomic_ref<t_linklist **>(const_cast<t_hashtab *>(x)->slots).load(std::memory_order_acquire);
}

bool valid(const t_hashtab *x) {
    return x && x->ob.o_messlist && x->ob.o_magic == OB_MAGIC && slots_load(x) && x->slotcount > 0;
}

} // namespace

// ---- the index ----------------------------------------------------------------------------------
//
// An open-addressing array of groups of seven places (hashtab_groups.h). A group is four cache
// lines: the tag word and the seven keys, the seven values, the seven entries' elements in their
// slot lists (the entry is the element's item; kept so deleting needs no walk), and the seven
// flags. Values and flags are copies of the entry's, so a lookup reads the group and nothing
// else: a hit reads the first two lines (the flags only when asked), and so does a miss whose
// group has an empty place. Groups start on a cache line; arrays of 4 MiB and more ask the system
// for huge pages, which keeps lookups in very large tables from paying a page-table walk each.
// The array is rebuilt when live and removed places pass half of it: with twice the groups when
// the live ones alone fill more than a quarter, else at the same size (in place), which drops the
// tombstones. So probes stay short and a table that keeps changing at a steady size never grows.
// Arrays replaced by larger ones are kept until the table is freed (a reader may still be
// probing one): with doubling they add up to less than the current one.
//
// Readers take no lock: they note the change count `seq`, probe, and probe again when `seq`
// moved or was odd (a change was under way). Writers hold `lock` and make `seq` odd around each
// change of a place. Every field of a group is read and written as an atomic, and readers never
// follow its pointers, so a lookup racing a delete never touches freed memory. The one lookup
// that answers the entry itself (hashtab_lookupentry) reads it under the write lock.
struct _hashtab_index {
    static constexpr size_t kWidth = nox_tag_groups::kWidth;
    struct alignas(64) Group {
        uint64_t tags;
        t_symbol *keys[kWidth];
        t_object *values[kWidth];
        uint64_t spare1;
        t_linklistelem *elems[kWidth];
        uint64_t spare2;
        t_atom_long flags[kWidth];
        uint64_t spare3;
    };
    struct Array {
        size_t gmask; // groups - 1
        Array *older; // replaced arrays, freed with the table
        Group *groups; // inside this block, cache-line aligned
    };
    // A running walk of the table (hashtab_funall and the walks built on it), registered under
    // `lock` in `walks`; freeing the table marks those of its own thread gone.
    struct Walk {
        const void *thread;
        bool gone;
        Walk *outer;
    };
    // The write lock is one word, and the two flags of the first room share its eight bytes: an
    // index is made for very many tables (every object's own table once it is given a key).
    nox_kernel_internal::WordLock lock;
    bool first_own = false; // `first` is a block of its own
    std::atomic<bool> first_list_taken{false}; // the list made in `first` is in use
    Walk *walks = nullptr;
    std::atomic<uint64_t> seq{0};
    Array *cur = nullptr; // read with atomic loads; null until the first store
    size_t live = 0;      // live places (written under the lock with atomic stores: the table's size)
    size_t used = 0;      // live and removed places (writers only)
    // The room of the table's first array (of one group) and of its first slot list, made in
    // place there: most tables hold a few keys, and a block for each cost an allocation. A table
    // made by hashtab_new has it in its own block, after the table; a table made with a record of
    // its owner (an object's obex, often never given a key) gets it as one block with its first
    // key. Null until then; read with atomic loads; kept until the table is freed.
    struct alignas(8) FirstRoom {
        unsigned char array[sizeof(Array) + alignof(Group) + sizeof(Group)];
        unsigned char list[(sizeof(t_linklist) + sizeof(pthread_mutex_t) + 7) / 8 * 8];
    };
    FirstRoom *first = nullptr;
};
static_assert(sizeof(_hashtab_index::Group) == 256, "a group is four cache lines");
static_assert(sizeof(_hashtab_index) == 56, "the index is seven words");

namespace {

using t_index = struct _hashtab_index;
using t_group = t_index::Group;
using t_array = t_index::Array;
namespace tg = nox_tag_groups;

constexpr size_t kWidth = tg::kWidth;
constexpr size_t kMinGroups = 1;

using nox_kernel_internal::cpu_relax;

using tg::capacity;
using tg::change_begin;
using tg::change_end;
using tg::ld;
using tg::st;
using tg::unchanged;

// Keys are pointers or small integers: a multiplicative hash spreads both over the array.
inline uint64_t key_hash(t_symbol *key) {
    return tg::hash_of((uintptr_t)key);
}

inline t_array *array_load(t_index *ix) {
    return std::atomic_ref<t_array *>(ix->cur).load(std::memory_order_acquire);
}

// Sets up an array of `groups` groups in a block of sizeof(t_array) + alignof(t_group) + bytes.
t_array *array_init(void *block, size_t groups) {
    const size_t bytes = groups * sizeof(t_group);
    t_array *a = (t_array *)block;
    a->gmask = groups - 1;
    a->older = nullptr;
    t_ptr_uint r = ((t_ptr_uint)(a + 1) + alignof(t_group) - 1) & ~(t_ptr_uint)(alignof(t_group) - 1);
    a->groups = (t_group *)r;
    nox_kernel_internal::advise_huge_pages(a->groups, bytes);
    // Only the tag words are cleared: a place's other fields are read only once its tag says it
    // is live, and are written before that. A group is four cache lines; this touches one.
    for (size_t g = 0; g < groups; g++)
        a->groups[g].tags = tg::kEmpty;
    return a;
}

t_array *array_new(size_t groups) {
    const size_t bytes = groups * sizeof(t_group);
    void *block = sysmem_newptr((t_ptr_size)(sizeof(t_array) + alignof(t_group) + bytes));
    return block ? array_init(block, groups) : nullptr;
}

using t_firstroom = t_index::FirstRoom;

inline t_index *index_of(const t_hashtab *x); // the table's index (below)

inline t_firstroom *first_load(t_index *ix) {
    return std::atomic_ref<t_firstroom *>(ix->first).load(std::memory_order_acquire);
}

// The first room, made (one block) when the table has none yet; null when it cannot be made.
t_firstroom *first_room(t_index *ix) {
    if (t_firstroom *r = first_load(ix))
        return r;
    t_firstroom *made = (t_firstroom *)sysmem_newptr((t_ptr_size)sizeof(t_firstroom));
    if (!made)
        return nullptr;
    t_firstroom *expected = nullptr;
    if (std::atomic_ref<t_firstroom *>(ix->first)
            .compare_exchange_strong(expected, made, std::memory_order_acq_rel, std::memory_order_acquire)) {
        ix->first_own = true;
        return made;
    }
    sysmem_freeptr(made); // another thread made it first
    return expected;
}

inline bool is_first_array(t_index *ix, const t_array *a) {
    t_firstroom *r = first_load(ix);
    return r && (const void *)a == (const void *)r->array;
}

inline void set_live(t_index *ix, size_t n) {
    std::atomic_ref<size_t>(ix->live).store(n, std::memory_order_relaxed);
}

// What a lookup answers.
struct Found {
    t_object *value;
    t_atom_long flags;
};

// How a group answers a lookup: 1 found (into `out`), 0 absent, -1 go on to the next group.
inline int group_answer(const t_group &g, t_symbol *key, uint64_t tag, bool want_flags, Found *out) {
    const uint64_t w = ld(g.tags);
    for (uint64_t m = tg::tag_bytes(w, tag); m; m &= m - 1) {
        const size_t j = tg::place_of(m);
        if (ld(g.keys[j]) == key) {
            out->value = ld(g.values[j]);
            out->flags = want_flags ? ld(g.flags[j]) : 0;
            return 1;
        }
    }
    return tg::zero_bytes(w) ? 0 : -1;
}

// The lock-free lookup, the whole probe with its retries. False when the key is absent.
[[gnu::noinline]] bool index_probe(t_index *ix, t_symbol *key, bool want_flags, Found *out) {
    const uint64_t h = key_hash(key);
    const uint64_t tag = tg::tag_of(h);
    for (;;) {
        uint64_t s1 = ix->seq.load(std::memory_order_acquire);
        if (s1 & 1) {
            cpu_relax();
            continue;
        }
        bool found = false;
        if (const t_array *a = array_load(ix)) {
            size_t g = tg::group_of(h, a->gmask);
            for (size_t n = 0; n <= a->gmask; n++, g = (g + 1) & a->gmask) {
                const int r = group_answer(a->groups[g], key, tag, want_flags, out);
                if (r >= 0) {
                    found = r > 0;
                    break;
                }
            }
        }
        if (unchanged(ix, s1))
            return found;
    }
}

// The lock-free lookup. A key found in its own group, or absent from a group with an empty
// place, with no change under way, is answered from that group; everything else takes the whole
// probe.
inline bool index_lookup(const t_hashtab *x, t_symbol *key, bool want_flags, Found *out) {
    t_index *ix = index_of(x);
    if (!ix)
        return false;
    const uint64_t s1 = ix->seq.load(std::memory_order_acquire);
    if (const t_array *a = array_load(ix)) {
        const uint64_t h = key_hash(key);
        const int r = group_answer(a->groups[tg::group_of(h, a->gmask)], key, tg::tag_of(h), want_flags, out);
        if (r >= 0 && unchanged(ix, s1))
            return r > 0;
    }
    return index_probe(ix, key, want_flags, out);
}

// A place of the current array (write lock held); `g` null for none.
struct Place {
    t_group *g = nullptr;
    size_t j = 0;
    explicit operator bool() const { return g != nullptr; }
    t_linklistelem *elem() const { return g->elems[j]; }
};

// The place of a key (write lock held), or none.
Place index_find(t_index *ix, t_symbol *key) {
    t_array *a = ix ? ix->cur : nullptr;
    if (!a)
        return Place{};
    const uint64_t h = key_hash(key);
    size_t g = tg::group_of(h, a->gmask);
    for (size_t n = 0; n <= a->gmask; n++, g = (g + 1) & a->gmask) {
        t_group &grp = a->groups[g];
        for (uint64_t m = tg::tag_bytes(grp.tags, tg::tag_of(h)); m; m &= m - 1) {
            const size_t j = tg::place_of(m);
            if (grp.keys[j] == key)
                return Place{&grp, j};
        }
        if (tg::zero_bytes(grp.tags))
            break;
    }
    return Place{};
}

// What a place holds.
struct Rec {
    t_symbol *key;
    t_linklistelem *elem;
    t_object *value;
    t_atom_long flags;
};

// Puts a record into the first empty place of its probe (the array has room; inside a change
// window when the array is visible to readers).
void array_put(t_array *a, const Rec &rec) {
    const uint64_t h = key_hash(rec.key);
    for (size_t g = tg::group_of(h, a->gmask);; g = (g + 1) & a->gmask) {
        t_group &grp = a->groups[g];
        if (const uint64_t z = tg::zero_bytes(grp.tags)) {
            const size_t j = tg::place_of(z);
            st(grp.keys[j], rec.key);
            st(grp.values[j], rec.value);
            st(grp.flags[j], rec.flags);
            st(grp.elems[j], rec.elem);
            st(grp.tags, tg::with_tag(grp.tags, j, tg::tag_of(h)));
            return;
        }
    }
}

// Calls fn(record) for each live place of an array (write lock held).
template <typename F> void each_live(const t_array *a, F fn) {
    for (size_t g = 0; g <= a->gmask; g++) {
        const t_group &grp = a->groups[g];
        for (size_t j = 0; j < kWidth; j++)
            if (tg::tag_at(grp.tags, j) > tg::kRemoved)
                fn(Rec{grp.keys[j], grp.elems[j], grp.values[j], grp.flags[j]});
    }
}

// Makes room for one more record (write lock held). False when the index cannot be allocated
// and has no room left.
bool index_reserve(t_index *ix) {
    t_array *a = ix->cur;
    if (!a) {
        static_assert(kMinGroups == 1, "the first array is one group");
        t_firstroom *room = first_room(ix);
        t_array *made = room ? array_init(room->array, kMinGroups) : array_new(kMinGroups);
        if (!made)
            return false;
        std::atomic_ref<t_array *>(ix->cur).store(made, std::memory_order_release);
        return true;
    }
    const size_t cap = capacity(a);
    if (2 * (ix->used + 1) <= cap)
        return true;
    if (4 * (ix->live + 1) > cap) {
        // Grow: fill a new array unseen by readers, then publish it.
        t_array *bigger = array_new(2 * (a->gmask + 1));
        if (!bigger)
            return 4 * (ix->used + 1) <= 3 * cap; // carry on until three quarters full
        each_live(a, [bigger](const Rec &r) { array_put(bigger, r); });
        bigger->older = a;
        std::atomic_ref<t_array *>(ix->cur).store(bigger, std::memory_order_release);
    } else {
        // Mostly tombstones: rebuild in place, readers kept out by the change window.
        std::vector<Rec> keep;
        try {
            keep.reserve(ix->live);
        } catch (...) {
            return 4 * (ix->used + 1) <= 3 * cap;
        }
        each_live(a, [&keep](const Rec &r) { keep.push_back(r); });
        change_begin(ix);
        for (size_t g = 0; g <= a->gmask; g++)
            st(a->groups[g].tags, tg::kEmpty);
        for (const Rec &r : keep)
            array_put(a, r);
        change_end(ix);
    }
    ix->used = ix->live;
    return true;
}

// Adds the record of a new key (write lock held, room reserved).
void index_add(t_index *ix, t_symbol *key, t_linklistelem *elem, t_hashtab_entry *en) {
    change_begin(ix);
    array_put(ix->cur, Rec{key, elem, en->value, en->flags});
    change_end(ix);
    set_live(ix, ix->live + 1);
    ix->used++;
}

inline t_hashtab_entry *rec_entry(const Place &p) {
    return (t_hashtab_entry *)p.elem()->item;
}

// Copies an entry's value and flags into its place (write lock held).
void index_update(t_index *ix, const Place &p) {
    t_hashtab_entry *en = rec_entry(p);
    change_begin(ix);
    st(p.g->values[p.j], en->value);
    st(p.g->flags[p.j], en->flags);
    change_end(ix);
}

void index_remove(t_index *ix, const Place &p) {
    change_begin(ix);
    st(p.g->tags, tg::with_tag(p.g->tags, p.j, tg::kRemoved));
    change_end(ix);
    set_live(ix, ix->live - 1);
}

void index_clear(t_index *ix) {
    t_array *a = ix ? ix->cur : nullptr;
    if (!a)
        return;
    change_begin(ix);
    for (size_t g = 0; g <= a->gmask; g++)
        st(a->groups[g].tags, tg::kEmpty);
    change_end(ix);
    set_live(ix, 0);
    ix->used = 0;
}

// Frees the index's arrays and ends the index, which lives in the table's own block.
void index_free(t_index *ix) {
    for (t_array *a = ix->cur; a;) {
        t_array *older = a->older;
        if (!is_first_array(ix, a))
            sysmem_freeptr(a);
        a = older;
    }
    if (ix->first_own)
        sysmem_freeptr(ix->first);
    ix->~t_index();
}

// Slot counts up to this one keep their slot array inside the table's block: the object's
// table of its own extras (7 slots) and of its own attributes and methods (13) are made for very
// many objects, and a block of their own cost each an allocation and its header.
constexpr t_atom_long kInlineSlots = 13;

// A table as allocated: the public record, then its index and the slot array of a table of up to
// kInlineSlots slots, so that a small table is one block.
struct TableBody {
    t_hashtab pub;
    t_index index;
    t_linklist *inlineslots[kInlineSlots];
};
static_assert(alignof(t_index) <= alignof(void *), "the index fits the block's alignment");

// The part of the block before the slot array. A table of up to kInlineSlots slots has exactly
// its slotcount slots there (an obex's 7 are 48 bytes fewer than 13), and its room after them.
struct TableHead {
    t_hashtab pub;
    t_index index;
};
static_assert(sizeof(TableHead) % 8 == 0, "the inline slots are pointer-aligned");

inline t_linklist **inline_slots(t_hashtab *x) {
    return reinterpret_cast<t_linklist **>(reinterpret_cast<char *>(x) + sizeof(TableHead));
}

inline TableBody *table_body(t_hashtab *x) {
    return reinterpret_cast<TableBody *>(x);
}

// An object's own table (hashtab_new_with_room: the table and its owner's record in one block)
// is made without its index and slot array: most objects' tables never get a key, and the two
// were 152 bytes of each (an obex of every box and of every object in it). They are made at the
// table's first store, in one block with the first room. Until then `index` is null and `slots`
// points at shared null slots that are never written; every change takes the index first
// (index_enforce), and everything that reads the table answers "empty" while there is none.
// The block is published with one compare-and-swap on `slots` (a second thread storing at once
// frees the block it made); `index` is set just after, and until then the index is found from
// `slots`, which lies at a fixed place in the block.
struct LazyBody {
    t_index index;
    t_firstroom room;
    t_linklist *slots[kInlineSlots]; // slotcount of them are allocated
};
static_assert(offsetof(LazyBody, index) == 0, "the index starts the block");

t_linklist *s_no_slots[kInlineSlots]; // all null, never written

inline LazyBody *body_of_slots(t_linklist **slots) {
    return reinterpret_cast<LazyBody *>(reinterpret_cast<char *>(slots) - offsetof(LazyBody, slots));
}

// The table's index; null for an object's table that has none yet.
inline t_index *index_of(const t_hashtab *x) {
    if (t_index *ix = std::atomic_ref<t_index *>(const_cast<t_hashtab *>(x)->index).load(std::memory_order_acquire))
        return ix;
    t_linklist **s = slots_load(x);
    return s && s != s_no_slots ? &body_of_slots(s)->index : nullptr;
}

// The table's index, made (with the slot array and first room) when the table has none yet;
// null when it cannot be made.
t_index *index_enforce(t_hashtab *x) {
    if (t_index *ix = index_of(x))
        return ix;
    const size_t bytes = offsetof(LazyBody, slots) + (size_t)x->slotcount * sizeof(t_linklist *);
    LazyBody *b = (LazyBody *)sysmem_newptr((t_ptr_size)bytes);
    if (!b)
        return nullptr;
    t_index *ix = new (&b->index) t_index;
    ix->first = &b->room;
    for (t_atom_long i = 0; i < x->slotcount; i++)
        b->slots[i] = nullptr;
    t_linklist **expected = s_no_slots;
    if (std::atomic_ref<t_linklist **>(x->slots)
            .compare_exchange_strong(expected, b->slots, std::memory_order_acq_rel, std::memory_order_acquire)) {
        std::atomic_ref<t_index *>(x->index).store(ix, std::memory_order_release);
        return ix;
    }
    ix->~t_index(); // another thread made it first
    sysmem_freeptr(b);
    return index_of(x);
}

// Holds a table's write lock unless the table is read-only; releases it at most once.
// A table without an index (an object's table never given a key) has nothing to guard: the guard
// then holds nothing and ix() is null.
class WriteGuard {
public:
    explicit WriteGuard(t_hashtab *x) : m_ix(index_of(x)) {
        if (m_ix && !x->readonly) {
            m_ix->lock.lock();
            m_held = true;
        }
    }
    ~WriteGuard() { unlock(); }
    WriteGuard(const WriteGuard &) = delete;
    WriteGuard &operator=(const WriteGuard &) = delete;
    void unlock() {
        if (m_held) {
            m_held = false;
            m_ix->lock.unlock();
        }
    }
    t_index *ix() const { return m_ix; }

private:
    t_index *m_ix;
    bool m_held = false;
};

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
    return std::atomic_ref<t_linklist *>(slots_load(x)[i]).load(std::memory_order_acquire);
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

// Frees a slot list taken out of its slot (or never published): the table's first list goes
// back to the table's block, which may then make it again.
void slotlist_dispose(t_hashtab *x, t_linklist *l) {
    t_index *ix = index_of(x);
    t_firstroom *r = first_load(ix);
    if (r && (void *)l == (void *)r->list) {
        nox_kernel_internal::linklist_free_inplace(l);
        ix->first_list_taken.store(false, std::memory_order_release);
    } else {
        object_free(l);
    }
}

// The slot's list, made and published when missing; null when it cannot be made.
t_linklist *slot_enforce(t_hashtab *x, t_atom_long i) {
    t_linklist *l = slot_load(x, i);
    if (l)
        return l;
    // The table's first list is made in the table's own block; any other in a block of its own.
    // Only stores make lists, and they make the index first.
    t_index *ix = index_of(x);
    t_linklist *made = nullptr;
    t_firstroom *room = first_room(ix);
    if (room && !ix->first_list_taken.exchange(true, std::memory_order_acquire)) {
        made = nox_kernel_internal::linklist_new_inplace(room->list, sizeof room->list);
        if (!made)
            ix->first_list_taken.store(false, std::memory_order_release);
    }
    if (!made)
        made = linklist_new();
    if (!made)
        return nullptr;
    if (x->readonly)
        linklist_readonly(made, x->readonly);
    t_linklist *expected = nullptr;
    if (std::atomic_ref<t_linklist *>(slots_load(x)[i])
            .compare_exchange_strong(expected, made, std::memory_order_acq_rel,
                                     std::memory_order_acquire))
        return made;
    slotlist_dispose(x, made); // another thread published the slot's list first
    return expected;
}

// An entry as allocated: the public record followed by its element in its slot list, so that
// a key costs one block.
struct EntryBlock {
    t_hashtab_entry entry;
    t_linklistelem elem;
};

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

// An element carrying a keep bit (hashtab_keyflags) keeps its value: the value is taken out of
// the entry, so freeing the element still frees the entry but not the value.
void elem_release_kept(t_linklistelem *e) {
    if (e->flags & KEEPBITS) {
        if (e->item)
            ((t_hashtab_entry *)e->item)->value = nullptr;
        e->flags &= ~KEEPBITS;
    }
}

void slotlist_release_kept(t_linklist *l) {
    SlotGuard g(l);
    for (t_linklistelem *e = l->head; e; e = e->next)
        elem_release_kept(e);
}

// Frees one slot list with its entries (values per the entries' free method, kept ones kept).
void slotlist_free(t_hashtab *x, t_linklist *l) {
    slotlist_release_kept(l);
    slotlist_dispose(x, l);
}

inline void *call2(method fn, void *a, void *b) {
    return ((void *(*)(void *, void *))(void (*)(void))fn)(a, b);
}

// Registers a walk of the table. A walk reads `gone` (on its own stack) before it touches the
// table again: a table freed on the walk's thread is never read after.
void walk_begin(t_index *ix, t_index::Walk *w) {
    w->thread = nox_kernel_internal::this_thread_tag();
    w->gone = false;
    w->outer = nullptr;
    if (!ix)
        return; // a table without an index has nothing to walk
    std::lock_guard<nox_kernel_internal::WordLock> g(ix->lock);
    w->outer = ix->walks;
    ix->walks = w;
}

void walk_end(t_index *ix, t_index::Walk *w) {
    if (!ix)
        return;
    std::lock_guard<nox_kernel_internal::WordLock> g(ix->lock);
    for (t_index::Walk **pp = &ix->walks; *pp; pp = &(*pp)->outer) {
        if (*pp == w) {
            *pp = w->outer;
            return;
        }
    }
}

// The table is being freed: its walks on this thread are marked gone, walks on other threads
// are waited for (their next step reads the table).
void walks_release(t_index *ix) {
    std::unique_lock<nox_kernel_internal::WordLock> g(ix->lock);
    nox_kernel_internal::release_walks(ix->walks, g);
}

// Walks every slot list in slot order, calling fn(entry, arg) through the list's walk. A callback
// may free the table: the walk then ends without reading it again.
void funall_slots(t_hashtab *x, method fn, void *arg) {
    t_index *ix = index_of(x);
    if (!ix)
        return; // no index: no key
    t_index::Walk w;
    walk_begin(ix, &w);
    for (t_atom_long i = 0; i < x->slotcount; i++) {
        t_linklist *l = slot_load(x, i);
        if (l)
            linklist_funall(l, fn, arg);
        if (w.gone)
            return;
    }
    walk_end(ix, &w);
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
    // The entries are called from a copy of the sorted order, each only while it is still in its
    // table: a callback may delete later entries or free either table.
    struct Item {
        t_hashtab_entry *entry;
        t_symbol *key;
    };
    std::vector<Item> items;
    bool copied = true;
    try {
        items.reserve((size_t)linklist_getsize(tmp));
        for (t_linklistelem *e = tmp->head; e; e = e->next) {
            t_hashtab_entry *en = (t_hashtab_entry *)e->item;
            items.push_back({en, en->key});
        }
    } catch (...) {
        copied = false;
    }
    linklist_chuck(tmp);
    if (!copied) {
        error("hashtab_funall_sorted: out of memory");
        return;
    }
    t_index::Walk wx, wy;
    t_index *ixx = index_of(x), *ixy = y ? index_of(y) : nullptr;
    walk_begin(ixx, &wx);
    if (y)
        walk_begin(ixy, &wy);
    auto holds = [](t_hashtab *t, t_index::Walk &w, const Item &it) {
        t_hashtab_entry *now = nullptr;
        return !w.gone && hashtab_lookupentry(t, it.key, &now) == NOX_ERR_NONE && now == it.entry;
    };
    for (const Item &it : items) {
        if (holds(x, wx, it) || (y && holds(y, wy, it)))
            call2(fn, it.entry, arg);
    }
    // A table freed meanwhile is not read again (its walk record is marked gone).
    if (!wx.gone)
        walk_end(ixx, &wx);
    if (y && !wy.gone)
        walk_end(ixy, &wy);
}

} // namespace

// ---- classes ------------------------------------------------------------------------------------

void hashtab_initclass(void) {
    if (!s_hashtab_class) {
        t_noxclass *c = class_new("hashtab", as_method(hashtab_new), as_method(hashtab_free),
                                  (t_atom_long)sizeof(TableBody), nullptr, 0);
        t_noxclass *ec = class_new("hashtab_entry", as_method(hashtab_entry_new),
                                   as_method(hashtab_entry_free),
                                   (t_atom_long)sizeof(EntryBlock), nullptr, 0);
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

// A new table; with `room` > 0 its block has that many bytes more after the table, for its
// owner's record (*place, 8-byte aligned, not cleared).
static t_hashtab *table_make(t_atom_long slotcount, size_t room, void **place) {
    if (!s_hashtab_class)
        hashtab_initclass();
    if (!s_hashtab_class)
        return nullptr;
    if (slotcount <= 0)
        slotcount = HASHTAB_DEFAULT_SLOTS;
    if (!(slotcount & 1))
        slotcount += 1;
    // What object_alloc does for this class (no obex, not cleared), in a longer block: the table,
    // then its first room (tables of hashtab_new) or its owner's record.
    // An object's own table of few slots gets its index and slots later (LazyBody).
    const bool lazy = place && slotcount <= kInlineSlots;
    const size_t inline_bytes = slotcount <= kInlineSlots ? (size_t)slotcount * sizeof(t_linklist *) : 0;
    const size_t body = lazy ? sizeof(t_hashtab) : sizeof(TableHead) + inline_bytes; // 8-byte aligned: the room after it is too
    static_assert(sizeof(t_hashtab) % 8 == 0, "the owner's record after a table is 8-byte aligned");
    const size_t extra = place ? room : sizeof(t_firstroom);
    t_hashtab *x = (t_hashtab *)sysmem_newptr((t_ptr_size)(body + extra));
    if (x)
        nox_class_internal::init_header(&x->ob, s_hashtab_class);
    if (!x)
        return nullptr;
    x->slotcount = slotcount;
    x->slots = nullptr;
    x->readonly = 0;
    x->flags = 0;
    x->extension = nullptr;
    if (lazy) {
        x->index = nullptr;
        x->slots = s_no_slots;
        *place = reinterpret_cast<char *>(x) + body;
        return x;
    }
    TableBody *b = table_body(x);
    x->index = new (&b->index) t_index;
    if (place)
        *place = reinterpret_cast<char *>(x) + body;
    else
        x->index->first = reinterpret_cast<t_firstroom *>(reinterpret_cast<char *>(x) + body);
    if (slotcount <= kInlineSlots) {
        t_linklist **slots = inline_slots(x);
        for (t_atom_long i = 0; i < slotcount; i++)
            slots[i] = nullptr;
        x->slots = slots;
    } else if ((t_atom_ulong)slotcount <= (t_atom_ulong)(PTRDIFF_MAX / sizeof(t_linklist *)))
        x->slots = (t_linklist **)sysmem_newptrclear((t_ptr_size)slotcount * sizeof(t_linklist *));
    if (!x->slots) {
        error("hashtab_new: could not allocate %lld slots", (long long)slotcount);
        object_free(x);
        return nullptr;
    }
    return x;
}

t_hashtab *hashtab_new(t_atom_long slotcount) {
    return table_make(slotcount, 0, nullptr);
}

t_hashtab *nox_kernel_internal::hashtab_new_with_room(t_atom_long slotcount, size_t room, void **place) {
    *place = nullptr;
    return table_make(slotcount, room, place);
}

void hashtab_free(t_hashtab *x) {
    if (x && x->index && !x->slots) {
        index_free(x->index); // hashtab_new could not allocate the slots
        x->index = nullptr;
    }
    if (!x || !x->slots)
        return;
    t_index *ix = index_of(x);
    if (ix)
        walks_release(ix);
    t_linklist **slots = slots_load(x);
    for (t_atom_long i = 0; slots != s_no_slots && i < x->slotcount; i++) {
        t_linklist *l = std::atomic_ref<t_linklist *>(slots[i]).exchange(nullptr);
        if (l)
            slotlist_free(x, l);
    }
    // An object's own table keeps its slots in its index's block (or has none yet).
    const bool lazy = slots == s_no_slots || (ix && ix != &table_body(x)->index);
    if (!lazy && slots != inline_slots(x))
        sysmem_freeptr(slots);
    x->slots = nullptr;
    if (ix) {
        index_free(ix);
        if (lazy)
            sysmem_freeptr(ix); // the block LazyBody starts with the index
        x->index = nullptr;
    }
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
    t_index *ix = index_enforce(x);
    if (!ix) {
        error("hashtab: out of memory storing a key");
        return NOX_ERR_OUT_OF_MEM;
    }
    // A new key's slot list and entry are made before the write lock is taken: making objects
    // is kept out from under it. The lookup that decides is repeated under the lock.
    t_linklist *l = nullptr;
    t_hashtab_entry *made = nullptr;
    Found f;
    if (!index_lookup(x, key, false, &f)) {
        l = slot_enforce(x, slot_of(x, key));
        made = l ? entry_make(x, key, val, flags) : nullptr;
        if (!made) {
            error("hashtab: out of memory storing a key");
            return NOX_ERR_OUT_OF_MEM;
        }
    }
    t_object *old = nullptr;
    t_atom_long freeflags = 0;
    t_atom_long newflags = flags;
    bool oom = false;
    {
        WriteGuard w(x);
        if (const Place r = index_find(ix, key)) {
            t_hashtab_entry *en = rec_entry(r);
            if (safe) {
                newflags = en->flags;
            } else if (en->value != val) {
                old = en->value;
                freeflags = x->flags | en->flags;
            }
            en->value = val;
            en->flags = newflags;
            index_update(ix, r);
        } else {
            if (!made) {
                // The key was removed since the lookup above: make what it needs after all.
                w.unlock();
                return store_imp(x, key, val, flags, safe);
            }
            if (!l || slot_load(x, slot_of(x, key)) != l)
                l = slot_enforce(x, slot_of(x, key)); // the table was cleared meanwhile
            t_linklistelem *e = l && index_reserve(ix) ? &reinterpret_cast<EntryBlock *>(made)->elem : nullptr;
            if (e) {
                {
                    SlotGuard g(l);
                    linklist_append_inside_nolock(l, made, e);
                }
                index_add(ix, key, e, made);
                made = nullptr;
            } else {
                oom = true;
            }
        }
    }
    if (made) {
        // Not needed (another store made the key first), or no room for it.
        made->value = nullptr;
        object_free(made);
    }
    if (oom) {
        error("hashtab: out of memory storing a key");
        return NOX_ERR_OUT_OF_MEM;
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
    Found f;
    bool found = valid(x) && index_lookup(x, key, flags != nullptr, &f);
    if (val)
        *val = found ? f.value : nullptr;
    if (flags)
        *flags = found ? f.flags : 0;
    return found ? NOX_ERR_NONE : NOX_ERR_GENERIC;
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
    if (!valid(x))
        return NOX_ERR_GENERIC;
    WriteGuard w(x);
    const Place r = index_find(w.ix(), key);
    if (r && entry)
        *entry = rec_entry(r);
    return r ? NOX_ERR_NONE : NOX_ERR_GENERIC;
}

t_atom_long hashtab_getkeyflags(t_hashtab *x, t_symbol *key) {
    t_atom_long f = 0;
    hashtab_lookupflags(x, key, nullptr, &f);
    return f;
}

t_noxerr hashtab_keyflags(t_hashtab *x, t_symbol *key, t_atom_long flags) {
    if (!valid(x))
        return NOX_ERR_GENERIC;
    WriteGuard w(x);
    const Place r = index_find(w.ix(), key);
    if (!r)
        return NOX_ERR_GENERIC;
    rec_entry(r)->flags = flags;
    // Keep bits also go on the element, so clearing or freeing the table never frees the value.
    if (flags & KEEPBITS) {
        SlotGuard g(slot_load(x, slot_of(x, key)));
        r.elem()->flags |= flags & KEEPBITS;
    }
    index_update(w.ix(), r);
    return NOX_ERR_NONE;
}

// The body of hashtab_delete and hashtab_chuckkey. Listeners hear "hashtab_entry_free" while the
// entry, value included, is still in the table; the value is taken out (when it must not be
// freed) only after that.
static t_noxerr remove_imp(t_hashtab *x, t_symbol *key, bool chuck) {
    if (!valid(x))
        return NOX_ERR_GENERIC;
    t_index *ix = index_of(x);
    if (!ix)
        return NOX_ERR_GENERIC; // no index: no key
    t_hashtab_entry *en;
    t_atom_long eflags;
    {
        WriteGuard w(x);
        const Place r = index_find(ix, key);
        if (!r)
            return NOX_ERR_GENERIC;
        en = rec_entry(r);
        eflags = en->flags;
    }
    notify(x, sym_entry_free(), key, eflags);
    t_linklistelem *e;
    {
        WriteGuard w(x);
        // The listener (or another thread) may have removed the key meanwhile.
        const Place r = index_find(ix, key);
        if (!r || rec_entry(r) != en)
            return NOX_ERR_NONE;
        e = r.elem();
        if (chuck || ((x->flags | en->flags) & KEEPBITS))
            en->value = nullptr;
        t_linklist *l = slot_load(x, slot_of(x, key));
        {
            SlotGuard g(l);
            linklist_removenode_nolock(l, e);
        }
        index_remove(ix, r);
    }
    e->flags &= LINKLIST_ELEM_INSIDE_ITEM;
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
    // Under the write lock every slot is emptied: a slot list is taken out of the table, except
    // one that a walk (hashtab_funall, on this thread's stack or another's) is going through,
    // which is emptied but kept so the walk never touches a freed list. The entries and values
    // are freed after the lock is released, slot by slot.
    struct Taken {
        t_linklist *list;      // a whole slot list taken out, or
        t_linklistelem *chain; // the elements of one that stays (linked by next)
    };
    std::vector<Taken> taken;
    try {
        taken.reserve(16);
    } catch (...) {
    }
    {
        WriteGuard w(x);
        index_clear(w.ix());
        for (t_atom_long i = 0; i < x->slotcount; i++) {
            t_linklist *l = slot_load(x, i);
            if (!l)
                continue;
            Taken t = {nullptr, nullptr};
            if (linklist_isiterating(l)) {
                SlotGuard g(l);
                t_linklistelem **tail = &t.chain;
                while (t_linklistelem *e = l->head) {
                    linklist_removenode_nolock(l, e);
                    *tail = e;
                    tail = &e->next;
                }
            } else if (std::atomic_ref<t_linklist *>(slots_load(x)[i]).compare_exchange_strong(l, nullptr)) {
                t.list = l;
            }
            if (!t.list && !t.chain)
                continue;
            try {
                taken.push_back(t);
            } catch (...) {
                // No room to note it: the slot's entries then live to the end of the run.
            }
        }
    }
    for (const Taken &t : taken) {
        if (t.list) {
            slotlist_free(x, t.list);
            continue;
        }
        for (t_linklistelem *e = t.chain; e;) {
            t_linklistelem *next = e->next;
            e->next = nullptr;
            elem_release_kept(e);
            linklistelem_free(nullptr, e);
            e = next;
        }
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
    // The index counts its live keys; a listener of every store asks this, so it is not counted
    // by walking the slot lists.
    t_index *ix = index_of(x);
    return ix ? (t_atom_long)std::atomic_ref<size_t>(ix->live).load(std::memory_order_relaxed) : 0;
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

nox_kernel_internal::TableKeys::TableKeys(t_hashtab *x) {
    t_atom_long n = 16;
    t_symbol **v = few;
    if (hashtab_getsize(x) > n) {
        n = 0; // a block of the table's size
        v = nullptr;
    }
    if (hashtab_getkeys(x, &n, &v) == NOX_ERR_NONE) {
        keys = v;
        count = n;
    }
}

nox_kernel_internal::TableKeys::~TableKeys() {
    if (keys && keys != few)
        sysmem_freeptr(keys);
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
