/* Small helpers shared by the kernel's implementation files (C++ only, not part of the API). */
#ifndef NOX_KERNEL_KERNEL_INTERNAL_H
#define NOX_KERNEL_KERNEL_INTERNAL_H

#include <sys/mman.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <thread>

#include "core/kernel/kernel_types.h"

namespace nox_kernel_internal {

/* A function of any signature as a kernel method (methods are called with the receiver and the
 * arguments their codes declare). The cast goes through the generic function type so the
 * compiler does not warn about the change of signature. */
template <class F> inline method as_method(F f)
{
    return reinterpret_cast<method>(reinterpret_cast<void (*)(void)>(f));
}

/* The name of a symbol for messages, "(null)" for a null symbol or name. */
inline const char *symname(const t_symbol *s)
{
    return (s && s->name) ? s->name : "(null)";
}

/* The liveness test: a non-null pointer whose header has a method list and the object magic. */
inline bool is_live(const void *x)
{
    const t_object *o = static_cast<const t_object *>(x);
    return o && o->o_messlist && o->o_magic == OB_MAGIC;
}

/* The processor's hint for a spin-wait loop (pause on x86, yield on ARM): lets a sibling
 * hardware thread run and saves power while a thread spins. */
inline void cpu_relax()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

/* A mutual-exclusion lock in one 32-bit word, for records made by the thousand (a hash table's
 * write lock): a std::mutex is 40 bytes. The word is 0 free, 1 held, 2 held with a thread
 * waiting; a thread that finds it held spins briefly, then sleeps on the word (a futex through
 * std::atomic wait), and the holder wakes one sleeper when it lets go of a word that was 2.
 * Acquire on taking, release on letting go, so it orders memory as a mutex does. Meets the
 * standard's Lockable requirements (std::lock_guard, std::unique_lock). */
class WordLock {
public:
    void lock() noexcept
    {
        uint32_t free_word = 0;
        if (!m_word.compare_exchange_strong(free_word, 1, std::memory_order_acquire, std::memory_order_relaxed))
            lock_contended();
    }
    bool try_lock() noexcept
    {
        uint32_t free_word = 0;
        return m_word.compare_exchange_strong(free_word, 1, std::memory_order_acquire, std::memory_order_relaxed);
    }
    void unlock() noexcept
    {
        if (m_word.exchange(0, std::memory_order_release) == 2)
            m_word.notify_one();
    }

private:
    void lock_contended() noexcept
    {
        for (int i = 0; i < 100; i++) {
            cpu_relax();
            if (m_word.load(std::memory_order_relaxed) == 0 && try_lock())
                return;
        }
        // Marked 2 whenever this thread may sleep, so the holder's unlock wakes a sleeper.
        while (m_word.exchange(2, std::memory_order_acquire) != 0)
            m_word.wait(2, std::memory_order_relaxed);
    }
    std::atomic<uint32_t> m_word{0};
};

/* Asks for huge pages over the 2 MiB pages that lie wholly inside [p, p + bytes), for blocks of
 * 4 MiB and more: a hint (failure changes nothing) that spares lookups in very large arrays a
 * page-table walk each. */
inline void advise_huge_pages(void *p, size_t bytes)
{
#ifdef MADV_HUGEPAGE
    constexpr uintptr_t kHuge = uintptr_t(2) << 20;
    if (bytes < 2 * kHuge)
        return;
    const uintptr_t from = (reinterpret_cast<uintptr_t>(p) + kHuge - 1) & ~(kHuge - 1);
    const uintptr_t to = (reinterpret_cast<uintptr_t>(p) + bytes) & ~(kHuge - 1);
    if (to > from)
        madvise(reinterpret_cast<void *>(from), to - from, MADV_HUGEPAGE);
#else
    (void)p;
    (void)bytes;
#endif
}

/* An address that names the calling thread for as long as it runs (cheaper than asking the
 * thread library): containers note it in the records of their running walks. */
inline thread_local char tl_thread_tag;
inline const void *this_thread_tag()
{
    return &tl_thread_tag;
}

/* A container being freed ends the walks of it that are running: walks on this thread (a callback
 * is freeing the container) are marked gone and end without touching it; walks on other threads
 * are waited for, since their next step reads the container. `Walk` has `thread`, `gone` and
 * `outer`; `guard` holds the container's lock and has unlock() and lock(). On return the list of
 * walks is empty and the lock is held. */
template <class Walk, class Guard> void release_walks(Walk *&walks, Guard &guard)
{
    for (;;) {
        bool foreign = false;
        for (Walk *w = walks; w; w = w->outer) {
            if (w->thread == this_thread_tag())
                w->gone = true;
            else
                foreign = true;
        }
        if (!foreign)
            break;
        guard.unlock();
        std::this_thread::yield();
        guard.lock();
    }
    walks = nullptr;
}

/* Frees an object held as the value of a container (a dictionary entry, an atom array that owns
 * its children). Values nest without bound when program code builds them, so a free reached
 * while another such free runs on this thread is queued and done by the outermost one after it
 * returns: the stack stays flat however deep the nesting. */
void free_owned_value(t_object *o);

/* A list made inside another object's block (`room` bytes at `place`, aligned for pointers and
 * the list's mutex; null when the room is too small), so that the owner's record and its list
 * are one block. It is freed with linklist_free_inplace, never with object_free. */
struct _linklist *linklist_new_inplace(void *place, size_t room);
void linklist_free_inplace(struct _linklist *x);
/* A hash table (as hashtab_new makes) whose block has `room` bytes more after the table, for a
 * record of its owner that then costs no block of its own; *place is set to that room (8-byte
 * aligned, not cleared), or null when no table is made. The room lives and dies with the table.
 * A table of up to 13 slots made so gets its index and slot array at its first store (most such
 * tables never get a key); it answers every reading call as an empty table until then. */
struct _hashtab *hashtab_new_with_room(t_atom_long slotcount, size_t room, void **place);
/* The keys of a table as hashtab_getkeys lists them, in `few` when they fit (most tables walked
 * while classes are made hold one to three keys), else in a block freed with the list. */
struct TableKeys {
    struct _symbol *few[16];
    struct _symbol **keys = nullptr;
    t_atom_long count = 0;
    explicit TableKeys(struct _hashtab *x);
    ~TableKeys();
    TableKeys(const TableKeys &) = delete;
    TableKeys &operator=(const TableKeys &) = delete;
};
/* Exchanges the contents of two lists (elements, count, flags, read-only state), as exchanging
 * the lists would; neither list moves. Refused (false) while either list is being walked. */
bool linklist_swap_elements(struct _linklist *a, struct _linklist *b);

/* While one lives on a thread (scopes nest), the small blocks the thread makes with sysmem_newptr
 * (up to 2,048 bytes) are carved one after another from shared 64 KB chunks: for trees of records
 * that are made together and freed together, such as a file just read. Such a block is freed as
 * any other; its chunk is given back when its last block is freed (a few are kept for reuse, the
 * others go to the system), so a block that outlives the others keeps the whole chunk. Not for records meant to live on their own. */
class SysmemCarving {
public:
    SysmemCarving();
    ~SysmemCarving();
    SysmemCarving(const SysmemCarving &) = delete;
    SysmemCarving &operator=(const SysmemCarving &) = delete;
};
/* While a placement scope lives on a thread, the blocks that thread asks for with
 * sysmem_newptr_placed (up to 2,048 bytes) are carved one after the other from chunks of their own,
 * apart from every other block, with the kind SYSMEM_TAG_PLAC. A patcher's load opens one so that
 * the records a delivery reads (box objects, their outlets, the connections) lie together in the
 * order they are made, whatever blocks earlier patchers freed. Only for records that live as long
 * as their box: a chunk is given back when its last block is freed. Scopes nest. */
class SysmemPlacement {
public:
    SysmemPlacement();
    ~SysmemPlacement();
    SysmemPlacement(const SysmemPlacement &) = delete;
    SysmemPlacement &operator=(const SysmemPlacement &) = delete;
};
/* A block as sysmem_newptr makes it, carved in the thread's placement scope when one is open. */
void *sysmem_newptr_placed(t_ptr_size size);
/* The depth of the thread's placement scopes (0: none open). */
extern constinit thread_local int t_placement_depth;
inline bool sysmem_placing() { return t_placement_depth > 0; }
/* object_alloc places (above) the instances of box classes that are not user-interface objects,
 * and of the classes named here with `placed` set (outlets, connections); a box class named here
 * with `placed` clear (the box that holds a typed-in object) is not placed. Up to four of each. */
void object_place_instances(struct _noxclass *c, bool placed);
/* Statistics of carving (placement scopes included): the blocks this thread has carved so far,
 * and the bytes of the chunks in use (all threads; being carved from, or holding a live block). */
void sysmem_carving_stats(uint64_t *blocks_this_thread, uint64_t *chunk_bytes);

} // namespace nox_kernel_internal

#endif
