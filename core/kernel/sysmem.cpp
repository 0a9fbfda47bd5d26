// The kernel's memory layer: pointer blocks with a 32-byte header, the two small-block heaps,
// relocatable handles over the platform layer's stand-in, and the debugging allocators.
//
// Locks: g_memheap_critical guards the regions, spare slots and free lists of every heap. It is
// never held while another lock is taken, except the system allocator's own (regions and spares
// are taken from the system allocator directly, never from a heap, so no heap call nests inside
// another under the lock), and nothing is posted while it is held. The systhread layer may hold
// its own creation mutex while it allocates a mutex through sysmem_newptr; that is the only
// order (creation mutex, then heap lock), and g_memheap_critical itself is made before the heaps
// take requests, while allocations still go to the system allocator.
#include "core/kernel/sysmem.h"

#include "core/kernel/kernel_internal.h"
#include "core/kernel/symbol.h"
#include "core/kernel/systhread.h"
#include "core/shell/post.h"
#include "system/syshandle.h"

#include <sys/mman.h>
#include <unistd.h>

#include <malloc.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <unordered_map>
#include <vector>

// ---- process-wide state ------------------------------------------------------------------------

t_memoryheap *s_util_heap_nox_mem = nullptr;
t_memoryheap *s_util_heap_nox_16mem = nullptr;
short g_util_heap_init = 0;
short g_nox_memislow = 0;
// The kernel debug flag belongs to the application shell's "debug" message; it is defined weak
// here so that the memory layer links on its own and a definition elsewhere takes precedence.
__attribute__((weak)) short g_nox_debug = 0;

t_systhread_mutex g_memheap_critical = nullptr;

namespace {

constexpr t_ptr_uint kHeader = SYSMEM_HEADER_SIZE;
constexpr t_ptr_uint kSmallMax = SYSMEM_SMALL_MAX;
// Marks the four words below a block of the protected allocator.
constexpr t_ptr_uint kProtectMarker = 0x50544149ull; // "PTAI"

inline t_sysmem_header *header_of(void *p)
{
    return reinterpret_cast<t_sysmem_header *>(static_cast<char *>(p) - kHeader);
}

inline t_memoryheap *heap8() { return __atomic_load_n(&s_util_heap_nox_mem, __ATOMIC_ACQUIRE); }
inline t_memoryheap *heap16() { return __atomic_load_n(&s_util_heap_nox_16mem, __ATOMIC_ACQUIRE); }
inline bool heaps_ready() { return __atomic_load_n(&g_util_heap_init, __ATOMIC_ACQUIRE) != 0; }

// Set by tests (sysmem_smallheap_bypass) so that memory checkers see every free.
std::atomic<bool> s_smallheap_bypass{false};

// Statistics are updated without the lock and need not be exact under concurrent use; relaxed
// atomic loads and stores keep them free of undefined behaviour at the cost of lost updates.
inline void stat_add(t_ptr_uint *field, t_ptr_uint n)
{
    __atomic_store_n(field, __atomic_load_n(field, __ATOMIC_RELAXED) + n, __ATOMIC_RELAXED);
}

using nox_kernel_internal::cpu_relax;

// The heap lock is held for a few instructions only, so a thread that finds it taken spins a
// little before it sleeps in the mutex: under contention this avoids a system call per block.
void heap_lock()
{
    t_systhread_mutex m = __atomic_load_n(&g_memheap_critical, __ATOMIC_ACQUIRE);
    if (!m) {
        systhread_mutex_newlock(&g_memheap_critical, 0);
        return;
    }
    for (int i = 0; i < 100; ++i) {
        if (systhread_mutex_trylock(m) == 0)
            return;
        cpu_relax();
    }
    systhread_mutex_lock(m);
}

void heap_unlock() { systhread_mutex_unlock(__atomic_load_n(&g_memheap_critical, __ATOMIC_ACQUIRE)); }

// Every region block ever taken, so leak checkers see abandoned regions as reachable (regions
// stay for the life of the process). Guarded by the heap lock; the vector itself is never freed.
std::vector<void *> *s_regionblocks = nullptr;

void remember_region(void *block)
{
    if (!s_regionblocks)
        s_regionblocks = new std::vector<void *>();
    s_regionblocks->push_back(block);
}

void forget_region(void *block)
{
    if (!s_regionblocks)
        return;
    for (auto &b : *s_regionblocks) {
        if (b == block) {
            b = s_regionblocks->back();
            s_regionblocks->pop_back();
            return;
        }
    }
}

inline t_ptr_uint round_up(t_ptr_uint n, t_ptr_uint granularity)
{
    return (n + granularity - 1) & ~(granularity - 1);
}

// A 'LARG' block from the system allocator. Failures are logged unless the caller holds the
// heap lock (nothing is posted under it).
void *newptr_large(t_ptr_size size, bool report = true)
{
    void *raw = (size <= SIZE_MAX - kHeader) ? std::malloc(size + kHeader) : nullptr;
    if (!raw) {
        if (report)
            cpost("sysmem_newptr: unable to allocate block of size %lld!\n", (long long)size);
        return nullptr;
    }
    auto *h = static_cast<t_sysmem_header *>(raw);
    h->size = size;
    h->kind = SYSMEM_TAG_LARG;
    h->check = SYSMEM_TAG_GOOD;
    h->zero = 0;
    return static_cast<char *>(raw) + kHeader;
}

// ---- carving scopes -------------------------------------------------------------------------------
//
// While a `SysmemCarving` scope lives on a thread, the small blocks that thread makes with
// sysmem_newptr are carved one after another from 64 KB chunks of the system allocator instead of
// each being a heap or system block of its own: reading a file makes a tree of many small records
// (dictionaries, their entries, strings, arrays) that live and die together, and carving them costs
// one allocation per chunk, no lock, and puts a record beside the records made just before it.
// A carved block has the usual header with kind 'AREN'; its chunk is found by rounding its address
// down to the chunk size (chunks are aligned to it), so the header's last word stays 0. A chunk
// counts its live blocks once its thread has let go of it, and is given back when the count
// reaches 0, on whichever thread frees its last block: kept as one of a few spares for the next
// chunk, or returned to the system allocator. The memory of a block freed early is reused only
// with its chunk's. Under the address sanitizer the carved
// memory not in use is poisoned, so a use after free is still reported.

constexpr t_ptr_uint kArenaMaxBlock = 2048; // larger blocks are made as usual

struct ArenaChunk {
    // While a thread carves from the chunk this holds kArenaBias minus the blocks freed so far;
    // when the thread lets go of it, the blocks it carved are added and the bias taken away, so
    // from then on it counts the live blocks. Carving touches no shared counter.
    std::atomic<int64_t> live;
    t_ptr_uint used;   // bytes carved so far, from the chunk's start (the carving thread's)
    t_ptr_uint carved; // blocks carved so far (the carving thread's)
};
constexpr int64_t kArenaBias = int64_t{1} << 40;
constexpr t_ptr_uint kArenaStart = (sizeof(ArenaChunk) + 15) & ~t_ptr_uint(15);

// Chunks whose blocks are all freed are kept (up to kSpareChunks) for the next ones: their memory
// is mapped and warm, where a chunk fresh from the system allocator often is not.
constexpr int kSpareChunks = 8;

// One kind of carved memory: its chunk size (chunks are aligned to it), the tag of its blocks,
// its spare chunks and the count of its chunks in use.
struct ArenaKind {
    t_ptr_uint chunk;
    t_ptr_uint tag;
    std::atomic<uint64_t> chunks{0}; // chunks in use (not spare)
    std::mutex spare_lock;
    ArenaChunk *spare[kSpareChunks] = {};
    int spare_count = 0;
};

// Carving scopes: 64 KB chunks (a file's tree, start-up). Placement scopes: 8 KB chunks, so that
// a small patcher's records leave little of a chunk unused.
ArenaKind s_carving{64 * 1024, SYSMEM_TAG_AREN};
ArenaKind s_placing{8 * 1024, SYSMEM_TAG_PLAC};

[[gnu::tls_model("initial-exec")]] thread_local ArenaChunk *t_arena = nullptr;
[[gnu::tls_model("initial-exec")]] thread_local uint64_t t_arena_blocks = 0; // carved by this thread
[[gnu::tls_model("initial-exec")]] thread_local int t_arena_depth = 0;
[[gnu::tls_model("initial-exec")]] thread_local ArenaChunk *t_place = nullptr;

inline void arena_poison(void *p, t_ptr_uint n)
{
#if defined(__SANITIZE_ADDRESS__)
    ASAN_POISON_MEMORY_REGION(p, n);
#else
    (void)p;
    (void)n;
#endif
}

inline void arena_unpoison(void *p, t_ptr_uint n)
{
#if defined(__SANITIZE_ADDRESS__)
    ASAN_UNPOISON_MEMORY_REGION(p, n);
#else
    (void)p;
    (void)n;
#endif
}

void chunk_give_back(ArenaKind &k, ArenaChunk *c)
{
    k.chunks.fetch_sub(1, std::memory_order_relaxed);
    {
        std::lock_guard<std::mutex> g(k.spare_lock);
        if (k.spare_count < kSpareChunks) {
            k.spare[k.spare_count++] = c;
            return;
        }
    }
    arena_unpoison(c, k.chunk);
    std::free(c);
}

ArenaChunk *chunk_take(ArenaKind &k)
{
    void *raw = nullptr;
    {
        std::lock_guard<std::mutex> g(k.spare_lock);
        if (k.spare_count > 0)
            raw = k.spare[--k.spare_count];
    }
    if (!raw) {
        if (posix_memalign(&raw, k.chunk, k.chunk) != 0 || !raw)
            return nullptr;
        arena_poison(static_cast<char *>(raw) + kArenaStart, k.chunk - kArenaStart);
    }
    k.chunks.fetch_add(1, std::memory_order_relaxed);
    auto *c = new (raw) ArenaChunk;
    c->live.store(kArenaBias, std::memory_order_relaxed);
    c->used = kArenaStart;
    c->carved = 0;
    return c;
}

// The carving thread lets go of its chunk.
void arena_retire(ArenaKind &k, ArenaChunk *c)
{
    const int64_t add = static_cast<int64_t>(c->carved) - kArenaBias;
    if (c->live.fetch_add(add, std::memory_order_acq_rel) + add == 0)
        chunk_give_back(k, c);
}

// A carved block of `size` bytes from the thread's current chunk `cur` of kind `k`, or null when
// no chunk can be had (the caller then makes the block as usual).
void *arena_carve(ArenaKind &k, ArenaChunk *&cur, t_ptr_size size)
{
    const t_ptr_uint need = round_up(size + kHeader, 8); // payloads 8-byte aligned, as the heap's
    ArenaChunk *c = cur;
    if (!c || c->used + need > k.chunk) {
        ArenaChunk *fresh = chunk_take(k);
        if (!fresh)
            return nullptr;
        if (c)
            arena_retire(k, c);
        cur = c = fresh;
    }
    char *raw = reinterpret_cast<char *>(c) + c->used;
    c->used += need;
    c->carved++;
    t_arena_blocks++;
    arena_unpoison(raw, kHeader + size);
    auto *h = reinterpret_cast<t_sysmem_header *>(raw);
    h->size = size;
    h->kind = k.tag;
    h->check = SYSMEM_TAG_GOOD;
    h->zero = 0;
    return raw + kHeader;
}

// The kind of a carved block, or null for any other block.
inline ArenaKind *arena_kind(const t_sysmem_header *h)
{
    return h->kind == SYSMEM_TAG_AREN ? &s_carving : h->kind == SYSMEM_TAG_PLAC ? &s_placing : nullptr;
}

// One carved block is freed (on any thread); its chunk is found by rounding its header's address
// down to the chunk size.
void arena_free(ArenaKind &k, t_sysmem_header *h)
{
    h->check = 0;
    auto *c = reinterpret_cast<ArenaChunk *>(reinterpret_cast<t_ptr_uint>(h) & ~(k.chunk - 1));
    arena_poison(h, kHeader + h->size);
    if (c->live.fetch_sub(1, std::memory_order_acq_rel) == 1)
        chunk_give_back(k, c);
}

// A region block of region size + granularity bytes; the usable region starts at its address
// rounded up to the granularity. Called under the heap lock (or before the heap is shared).
char *new_region(t_memoryheap *heap, void **blockout)
{
    void *block = newptr_large(heap->mh_regionsize + heap->mh_granularity, false);
    if (!block)
        return nullptr;
    remember_region(block);
    if (blockout)
        *blockout = block;
    return reinterpret_cast<char *>(round_up(reinterpret_cast<t_ptr_uint>(block), heap->mh_granularity));
}

void prepare_spare_locked(t_memoryheap *heap)
{
    if (!heap->mh_spare)
        heap->mh_spare = new_region(heap, nullptr);
}

// ---- per-thread caches of the process heaps ----------------------------------------------------
//
// Each thread keeps, for the small size classes of the two process heaps, a short list of free
// blocks of its own: most requests and frees then take no lock at all. A thread that finds its
// list empty takes a batch under one hold of the lock (from the free list, else carved from the
// region); a thread whose list is full gives the whole list back under one hold. A thread's lists
// go back to the heap when it ends. Heaps made with memoryheap_new by other code are not cached.
// utils_free (which disposes the process heaps) starts a new generation: lists of an older one
// are dropped, never used. memoryheap_total counts the heap's own free lists only.
//
// New blocks (when neither the thread nor the heap has a freed one of the size) are carved in the
// order they are asked for, of any size, from a chunk of the region that the thread keeps: an
// object and the records made with it (its outlets, inlets, connections) lie next to each other,
// and a chain of them is one stream the processor's prefetching follows. Carving a batch of one
// size at a time instead put sixteen objects, then their sixteen outlets, and so on, which costs
// a chain of deliveries a quarter of its speed. Whether the heap holds freed blocks of a size is
// kept in one word per process heap (a bit per cached size, exact under the lock, read without
// it as a hint), so a thread carves without the lock while its chunk lasts. What is left of a
// chunk (the thread needs more than is left, or ends) is uncarved memory: it goes on the heap's
// list of spare chunks for the next thread that needs one.

constexpr t_ptr_uint kCachedClasses = 64; // classes below 64 x granularity bytes
constexpr uint32_t kCacheMax = 64;        // blocks a thread keeps per class
constexpr uint32_t kCacheBatch = 16;      // blocks taken under one hold of the lock
constexpr t_ptr_uint kChunk = 4096;       // bytes of region a thread carves new blocks from

struct CacheList {
    void *head;
    uint32_t count;
};

// A thread's chunk of a process heap's region: new blocks are carved from `cur` up.
struct Chunk {
    char *cur;
    char *end;
};

struct ThreadCache {
    uint64_t generation;
    bool flushes; // the flusher below is armed
    CacheList lists[2][kCachedClasses];
    Chunk chunks[2];
};

thread_local ThreadCache tl_cache; // zero-initialised, trivially destructible
std::atomic<uint64_t> s_heap_generation{1};

void cache_flush_all();

// Gives the thread's lists back when the thread ends.
struct CacheFlusher {
    ~CacheFlusher() { cache_flush_all(); }
};
thread_local CacheFlusher tl_cache_flusher;

// Which process heap this is: 0 for the 8-byte heap, 1 for the 16-byte heap, -1 for any other.
inline int process_heap(t_memoryheap *heap)
{
    return heap == heap8() ? 0 : heap == heap16() ? 1 : -1;
}

// The thread's list for a class of a process heap, or null when the block is not cached; `whichout`
// (when asked) gets the process heap's number.
inline CacheList *cache_list(t_memoryheap *heap, t_ptr_uint cls, int *whichout = nullptr)
{
    if (cls >= kCachedClasses)
        return nullptr;
    const int which = process_heap(heap);
    if (which < 0)
        return nullptr;
    if (whichout)
        *whichout = which;
    ThreadCache &c = tl_cache;
    const uint64_t gen = s_heap_generation.load(std::memory_order_acquire);
    if (c.generation != gen) [[unlikely]] {
        std::memset(c.lists, 0, sizeof c.lists); // an older generation's blocks are dropped
        std::memset(c.chunks, 0, sizeof c.chunks);
        c.generation = gen;
    }
    if (!c.flushes) [[unlikely]] {
        c.flushes = true;
        (void)&tl_cache_flusher; // armed on the thread's first cached block
    }
    return &c.lists[which][cls];
}

// Full lists given back by threads are kept whole, as batches: a thread that runs dry takes one
// in a single step instead of walking the free list block by block, where every block is
// likely a cache miss (a freed tree's blocks lie scattered). A batch is kCacheMax blocks linked
// through their first word; the second word of its first block links the next batch, so only
// classes of two words or more are batched. Under the heap lock; tagged with their heap, so a
// heap made later at the same address never sees an older one's blocks.
struct Batches {
    t_memoryheap *heap;
    void *top[kCachedClasses];
    t_ptr_size count[kCachedClasses];
};
Batches s_batches[2];

Batches *batches_locked(t_memoryheap *heap, t_ptr_uint cls)
{
    if (cls >= kCachedClasses || cls * heap->mh_granularity < 2 * sizeof(void *))
        return nullptr;
    const int which = process_heap(heap);
    if (which < 0)
        return nullptr;
    Batches &b = s_batches[which];
    if (b.heap != heap) {
        std::memset(&b, 0, sizeof b);
        b.heap = heap;
    }
    return &b;
}

// Per process heap (0: the 8-byte heap, 1: the 16-byte heap): a bit per cached size that is set
// while the heap's free list or batches hold a block of that size, and the spare chunks.
std::atomic<uint64_t> s_reusable[2];
struct SpareChunk {
    SpareChunk *next;
    char *end;
};
SpareChunk *s_spare_chunks[2];
// A rest of a chunk at least this large is kept as a spare chunk (larger than every cached block,
// so any thread can carve from one); a smaller rest becomes one free block of its own size.
constexpr t_ptr_uint kSpareMin = 1024;
static_assert(kCachedClasses * 16 <= kSpareMin, "a spare chunk holds any cached block");

// Brings the bit of a size up to date after its free list or batches changed (lock held).
void note_reusable_locked(t_memoryheap *heap, t_ptr_uint cls)
{
    const int which = process_heap(heap);
    if (which < 0 || cls >= kCachedClasses)
        return;
    const Batches &b = s_batches[which];
    const bool any = heap->mh_freelists[cls] || (b.heap == heap && b.top[cls]);
    const uint64_t bit = uint64_t{1} << cls;
    const uint64_t was = s_reusable[which].load(std::memory_order_relaxed);
    s_reusable[which].store(any ? (was | bit) : (was & ~bit), std::memory_order_relaxed);
}

void batches_forget_locked()
{
    std::memset(s_batches, 0, sizeof s_batches);
    for (auto &r : s_reusable)
        r.store(0, std::memory_order_relaxed);
    s_spare_chunks[0] = s_spare_chunks[1] = nullptr;
}

// Puts what is left of a thread's chunk on the heap's spare chunks, or on the free list of its
// size when it is small (lock held). A rest is a multiple of the granularity.
void chunk_retire_locked(t_memoryheap *heap, int which, Chunk &c)
{
    const t_ptr_uint rest = static_cast<t_ptr_uint>(c.end - c.cur);
    if (rest >= kSpareMin) {
        auto *s = reinterpret_cast<SpareChunk *>(c.cur);
        s->next = s_spare_chunks[which];
        s->end = c.end;
        s_spare_chunks[which] = s;
    } else if (rest >= sizeof(void *)) {
        const t_ptr_uint cls = rest >> heap->mh_shift;
        *reinterpret_cast<void **>(c.cur) = heap->mh_freelists[cls];
        heap->mh_freelists[cls] = c.cur;
        note_reusable_locked(heap, cls);
    }
    c.cur = c.end = nullptr;
}

// Gives the thread a new chunk with room for n bytes at least (n is a cached size, smaller than
// every spare chunk): a spare one, else one carved from the current region while it has room for
// two (lock held). False when neither is there: the caller carves the block alone, which also
// moves to the next region.
bool chunk_refill_locked(t_memoryheap *heap, int which, Chunk &c, t_ptr_size n)
{
    chunk_retire_locked(heap, which, c);
    if (SpareChunk *s = s_spare_chunks[which]) {
        s_spare_chunks[which] = s->next;
        c.cur = reinterpret_cast<char *>(s);
        c.end = s->end;
        return true;
    }
    const t_ptr_uint size = kChunk < heap->mh_regionsize / 8 ? kChunk : heap->mh_regionsize / 8;
    const t_ptr_uint room = reinterpret_cast<t_ptr_uint>(heap->mh_end) - reinterpret_cast<t_ptr_uint>(heap->mh_nextfree);
    if (size < n || room < 2 * size)
        return false;
    c.cur = heap->mh_nextfree;
    c.end = c.cur + size;
    heap->mh_nextfree += size;
    return true;
}

void cache_give_back(t_memoryheap *heap, t_ptr_uint cls, CacheList *l)
{
    if (!l->head)
        return;
    if (l->count == kCacheMax) {
        heap_lock();
        if (Batches *b = batches_locked(heap, cls)) {
            static_cast<void **>(l->head)[1] = b->top[cls];
            b->top[cls] = l->head;
            b->count[cls]++;
            note_reusable_locked(heap, cls);
            heap_unlock();
            l->head = nullptr;
            l->count = 0;
            return;
        }
        heap_unlock();
    }
    void *tail = l->head;
    while (*static_cast<void **>(tail))
        tail = *static_cast<void **>(tail);
    heap_lock();
    *static_cast<void **>(tail) = heap->mh_freelists[cls];
    heap->mh_freelists[cls] = l->head;
    note_reusable_locked(heap, cls);
    heap_unlock();
    l->head = nullptr;
    l->count = 0;
}

void cache_flush_all()
{
    ThreadCache &c = tl_cache;
    if (c.generation != s_heap_generation.load(std::memory_order_acquire))
        return;
    t_memoryheap *heaps[2] = {heap8(), heap16()};
    for (int w = 0; w < 2; ++w) {
        if (!heaps[w])
            continue;
        for (t_ptr_uint cls = 0; cls < kCachedClasses; ++cls)
            cache_give_back(heaps[w], cls, &c.lists[w][cls]);
        heap_lock();
        chunk_retire_locked(heaps[w], w, c.chunks[w]);
        heap_unlock();
    }
}

} // namespace

// ---- small-block heaps -------------------------------------------------------------------------

t_memoryheap *memoryheap_new(t_ptr_size regionsize, t_ptr_size granularity, t_ptr_size classcount)
{
    if (granularity < sizeof(void *) || (granularity & (granularity - 1)) || classcount == 0 ||
        classcount > (SIZE_MAX / 2) / granularity || regionsize < granularity * classcount ||
        regionsize < 2048) {
        cpost("memoryheap_new: bad layout (region %lld, granularity %lld, classes %lld)\n",
              (long long)regionsize, (long long)granularity, (long long)classcount);
        return nullptr;
    }
    // The heap lock exists before any heap takes requests (see the lock notes at the top).
    heap_lock();
    heap_unlock();

    // The heap's own record and free lists come straight from the system allocator and go back
    // to it (never through the pointer blocks a heap may itself be serving).
    auto *heap = static_cast<t_memoryheap *>(std::calloc(1, sizeof(t_memoryheap)));
    if (!heap)
        return nullptr;
    heap->mh_freelists = static_cast<void **>(std::calloc(classcount, sizeof(void *)));
    if (!heap->mh_freelists) {
        std::free(heap);
        return nullptr;
    }
    heap->mh_regionsize = regionsize;
    heap->mh_granularity = granularity;
    heap->mh_classcount = classcount;
    heap->mh_sizemask = (t_ptr_uint)1 - granularity * classcount;
    t_ptr_uint shift = 0;
    while (((t_ptr_uint)1 << shift) < granularity)
        ++shift;
    heap->mh_shift = shift;

    heap_lock();
    void *block = nullptr;
    char *start = new_region(heap, &block);
    heap_unlock();
    if (!start) {
        std::free(heap->mh_freelists);
        std::free(heap);
        return nullptr;
    }
    heap->mh_firstblock = block;
    heap->mh_nextfree = start;
    heap->mh_end = start + regionsize;
    heap->mh_lowwater = heap->mh_end - 1024;
    return heap;
}

void *memoryheap_getbytes(t_memoryheap *heap, t_ptr_size n)
{
    if (!heap || n == 0)
        return nullptr;
    if (n > SIZE_MAX - heap->mh_granularity)
        return nullptr;
    n = round_up(n, heap->mh_granularity);
    stat_add(&heap->mh_bytesgot, n);
    if (n & heap->mh_sizemask)
        return sysmem_newptr(n);

    const t_ptr_uint cls = n >> heap->mh_shift;
    int which = -1;
    CacheList *cached = cache_list(heap, cls, &which);
    if (cached && cached->head) [[likely]] {
        void *b = cached->head;
        void *next = *static_cast<void **>(b);
        cached->head = next;
        cached->count--;
        // Freed blocks are scattered: fetching the next one now spares the next allocation of
        // this size a cache miss on its link.
        __builtin_prefetch(next, 1);
        return b;
    }
    Chunk *chunk = which >= 0 ? &tl_cache.chunks[which] : nullptr;
    if (chunk && !((s_reusable[which].load(std::memory_order_relaxed) >> cls) & 1) &&
        static_cast<t_ptr_uint>(chunk->end - chunk->cur) >= n) {
        void *b = chunk->cur;
        chunk->cur += n;
        return b;
    }
    bool report_low = false;
    char *switched_to = nullptr;
    void *result = nullptr;

    heap_lock();
    if (Batches *b = cached ? batches_locked(heap, cls) : nullptr; b && b->top[cls]) {
        void *head = b->top[cls];
        b->top[cls] = static_cast<void **>(head)[1];
        b->count[cls]--;
        note_reusable_locked(heap, cls);
        heap_unlock();
        cached->head = *static_cast<void **>(head);
        cached->count = kCacheMax - 1;
        return head;
    }
    if (void *head = heap->mh_freelists[cls]) {
        heap->mh_freelists[cls] = *static_cast<void **>(head);
        // An empty thread list takes a batch more from the free list, or carves one.
        if (cached) {
            for (uint32_t k = 1; k < kCacheBatch; ++k) {
                void *more = heap->mh_freelists[cls];
                if (!more)
                    break;
                heap->mh_freelists[cls] = *static_cast<void **>(more);
                *static_cast<void **>(more) = cached->head;
                cached->head = more;
                cached->count++;
            }
        }
        note_reusable_locked(heap, cls);
        heap_unlock();
        return head;
    }
    if (chunk && chunk_refill_locked(heap, which, *chunk, n)) {
        void *b = chunk->cur;
        chunk->cur += n;
        heap_unlock();
        return b;
    }
    prepare_spare_locked(heap);
    const t_ptr_uint next = reinterpret_cast<t_ptr_uint>(heap->mh_nextfree);
    if (!heap->mh_spare && next + n > reinterpret_cast<t_ptr_uint>(heap->mh_lowwater)) {
        __atomic_store_n(&g_nox_memislow, (short)1, __ATOMIC_RELAXED);
        report_low = true;
    }
    if (next + n > reinterpret_cast<t_ptr_uint>(heap->mh_end)) {
        if (heap->mh_spare) {
            char *start = heap->mh_spare;
            switched_to = start;
            heap->mh_spare = nullptr;
            prepare_spare_locked(heap);
            heap->mh_end = start + heap->mh_regionsize;
            heap->mh_lowwater = heap->mh_end - 1024;
            heap->mh_nextfree = start + n;
            result = start;
        }
    } else {
        result = heap->mh_nextfree;
        heap->mh_nextfree += n;
    }
    heap_unlock();

    if (g_nox_debug) {
        if (report_low)
            post("setting g_nox_memislow");
        if (switched_to)
            post("ate new alloc %lx", (unsigned long)reinterpret_cast<t_ptr_uint>(switched_to));
    }
    return result;
}

void memoryheap_freebytes(t_memoryheap *heap, void *p, t_ptr_size n)
{
    if (!heap || !p || n == 0 || n > SIZE_MAX - heap->mh_granularity)
        return;
    n = round_up(n, heap->mh_granularity);
    stat_add(&heap->mh_bytesfreed, n);
    if (n & heap->mh_sizemask) {
        sysmem_freeptr(p);
        return;
    }
    const t_ptr_uint cls = n >> heap->mh_shift;
    if (CacheList *cached = cache_list(heap, cls)) [[likely]] {
        if (cached->count >= kCacheMax)
            cache_give_back(heap, cls, cached);
        *static_cast<void **>(p) = cached->head;
        cached->head = p;
        cached->count++;
        return;
    }
    heap_lock();
    *static_cast<void **>(p) = heap->mh_freelists[cls];
    heap->mh_freelists[cls] = p;
    note_reusable_locked(heap, cls);
    heap_unlock();
}

void memoryheap_poll(t_memoryheap *heap)
{
    if (!heap)
        return;
    heap_lock();
    prepare_spare_locked(heap);
    heap_unlock();
}

t_ptr_size memoryheap_total(t_memoryheap *heap)
{
    if (!heap)
        return 0;
    t_ptr_size total = 0;
    heap_lock();
    for (t_ptr_uint i = 0; i < heap->mh_classcount; ++i) {
        t_ptr_size count = 0;
        for (void *b = heap->mh_freelists[i]; b; b = *static_cast<void **>(b))
            ++count;
        for (const Batches &b : s_batches)
            if (b.heap == heap && i < kCachedClasses)
                count += b.count[i] * kCacheMax;
        total += count * i * heap->mh_granularity;
    }
    heap_unlock();
    return total;
}

void memoryheap_dispose(t_memoryheap *heap)
{
    if (!heap)
        return;
    heap_lock();
    forget_region(heap->mh_firstblock);
    heap_unlock();
    sysmem_freeptr(heap->mh_firstblock);
    std::free(heap->mh_freelists);
    std::free(heap);
}

// ---- housekeeping --------------------------------------------------------------------------------

void utils_init(void)
{
    if (heaps_ready())
        return;
    // The system allocator returns the free top of its heap to the system as soon as it passes
    // 128 KB, so work that takes a few megabytes and gives them back each time (a query's rows
    // and sort, a large message, a picture) faults fresh pages in on every run. A long-running
    // runtime keeps up to 32 MB of such memory for the next run instead.
    mallopt(M_TRIM_THRESHOLD, 32 * 1024 * 1024);
    // Setting the trim threshold also stops the allocator from raising its mapping threshold as
    // large blocks come and go, which would leave every block of 128 KB or more (a large table's
    // slots, an image row buffer) mapped and unmapped on each use: a page fault for every page
    // and a flush of every processor's address cache on each free. Blocks up to 32 MB, the
    // ceiling the allocator would rise to on its own, come from the heap instead.
    mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
    heap_lock(); // makes g_memheap_critical while allocations still go to the system allocator
    batches_forget_locked();
    heap_unlock();
    t_memoryheap *h8 = memoryheap_new(262144, 8, 2048);
    t_memoryheap *h16 = memoryheap_new(32768, 16, 512);
    if (!h8 || !h16) {
        cpost("utils_init: unable to make the small-block heaps\n");
        memoryheap_dispose(h8);
        memoryheap_dispose(h16);
        return;
    }
    __atomic_store_n(&s_util_heap_nox_mem, h8, __ATOMIC_RELEASE);
    __atomic_store_n(&s_util_heap_nox_16mem, h16, __ATOMIC_RELEASE);
    __atomic_store_n(&g_util_heap_init, (short)1, __ATOMIC_RELEASE);
    gensym("willfree");
}

void utils_poll(void)
{
    memoryheap_poll(heap8());
    memoryheap_poll(heap16());
}

void utils_report(void)
{
    t_memoryheap *h8 = heap8();
    t_memoryheap *h16 = heap16();
    if (h8)
        post("s_util_heap_nox_mem: gb %ld, fb %ld", (long)h8->mh_bytesgot, (long)h8->mh_bytesfreed);
    if (h16)
        post("s_util_heap_nox_16mem: gb %ld, fb %ld", (long)h16->mh_bytesgot, (long)h16->mh_bytesfreed);
}

void utils_resetcount(void)
{
    for (t_memoryheap *h : {heap8(), heap16()}) {
        if (!h)
            continue;
        __atomic_store_n(&h->mh_bytesgot, (t_ptr_uint)0, __ATOMIC_RELAXED);
        __atomic_store_n(&h->mh_bytesfreed, (t_ptr_uint)0, __ATOMIC_RELAXED);
    }
}

t_ptr_size freelist_total(void) { return memoryheap_total(heap8()) + memoryheap_total(heap16()); }

void utils_free(void)
{
    t_memoryheap *h8 = heap8();
    t_memoryheap *h16 = heap16();
    // From here on requests go to the system allocator again; blocks still owned by a heap are
    // ignored when freed (their memory stays with the abandoned regions).
    __atomic_store_n(&g_util_heap_init, (short)0, __ATOMIC_RELEASE);
    s_heap_generation.fetch_add(1, std::memory_order_acq_rel); // threads drop their cached blocks
    __atomic_store_n(&s_util_heap_nox_mem, (t_memoryheap *)nullptr, __ATOMIC_RELEASE);
    __atomic_store_n(&s_util_heap_nox_16mem, (t_memoryheap *)nullptr, __ATOMIC_RELEASE);
    heap_lock();
    batches_forget_locked();
    heap_unlock();
    memoryheap_dispose(h8);
    memoryheap_dispose(h16);
}

// ---- pointer blocks ------------------------------------------------------------------------------

void *sysmem_newptr_imp(t_ptr_size size)
{
    if (size == 0)
        return nullptr;
    if (t_arena_depth > 0 && size <= kArenaMaxBlock)
        if (void *p = arena_carve(s_carving, t_arena, size))
            return p;
    if (size <= kSmallMax && heaps_ready() && !s_smallheap_bypass.load(std::memory_order_relaxed))
        return getbytes(size);
    return newptr_large(size);
}

namespace {
// Leaves one of the thread's carving or placement scopes: the outermost gives back the chunk it
// was carving from (to be freed with its last block).
void scope_leave(int &depth, ArenaChunk *&current, ArenaKind &kind)
{
    if (--depth == 0 && current) {
        ArenaChunk *c = current;
        current = nullptr;
        arena_retire(kind, c);
    }
}
} // namespace

nox_kernel_internal::SysmemCarving::SysmemCarving() { t_arena_depth++; }

nox_kernel_internal::SysmemCarving::~SysmemCarving() { scope_leave(t_arena_depth, t_arena, s_carving); }

constinit thread_local int nox_kernel_internal::t_placement_depth = 0;

nox_kernel_internal::SysmemPlacement::SysmemPlacement() { nox_kernel_internal::t_placement_depth++; }

nox_kernel_internal::SysmemPlacement::~SysmemPlacement()
{
    scope_leave(nox_kernel_internal::t_placement_depth, t_place, s_placing);
}

void *nox_kernel_internal::sysmem_newptr_placed(t_ptr_size size)
{
    if (nox_kernel_internal::t_placement_depth > 0 && size > 0 && size <= kArenaMaxBlock)
        if (void *p = arena_carve(s_placing, t_place, size))
            return p;
    return sysmem_newptr_imp(size);
}

void nox_kernel_internal::sysmem_carving_stats(uint64_t *blocks_this_thread, uint64_t *chunk_bytes)
{
    if (blocks_this_thread)
        *blocks_this_thread = t_arena_blocks;
    if (chunk_bytes)
        *chunk_bytes = s_carving.chunks.load(std::memory_order_relaxed) * s_carving.chunk +
                       s_placing.chunks.load(std::memory_order_relaxed) * s_placing.chunk;
}

void sysmem_smallheap_bypass(t_atom_long on) { s_smallheap_bypass.store(on != 0); }

void *sysmem_newptr(t_ptr_size size) { return sysmem_newptr_imp(size); }

void *sysmem_newptrclear(t_ptr_size size)
{
    void *p = sysmem_newptr(size);
    if (p)
        std::memset(p, 0, size);
    return p;
}

t_ptr_size sysmem_ptrsize_imp(char *ptr)
{
    if (!ptr)
        return 0;
    return header_of(ptr)->size;
}

t_ptr_size sysmem_ptrsize(void *ptr) { return sysmem_ptrsize_imp(static_cast<char *>(ptr)); }

void *sysmem_resizeptr(void *ptr, t_ptr_size newsize)
{
    if (newsize == 0) {
        sysmem_freeptr(ptr);
        return nullptr;
    }
    if (!ptr)
        return sysmem_newptr(newsize);
    t_sysmem_header *h = header_of(ptr);
    if (h->check != SYSMEM_TAG_GOOD) {
        // A freed or foreign block has no trustworthy size to copy from.
        cpost("sysmem_resizeptr: trying to resize bad ptr %p\n", ptr);
        return nullptr;
    }
    const t_ptr_size oldsize = h->size;
    void *fresh = sysmem_newptr(newsize);
    if (!fresh)
        return nullptr; // the old block stays as it was: nothing is lost
    std::memcpy(fresh, ptr, oldsize < newsize ? oldsize : newsize);
    sysmem_freeptr(ptr);
    return fresh;
}

void *sysmem_resizeptrclear(void *ptr, t_ptr_size newsize)
{
    const t_ptr_size oldsize = ptr && header_of(ptr)->check == SYSMEM_TAG_GOOD ? header_of(ptr)->size : 0;
    char *fresh = static_cast<char *>(sysmem_resizeptr(ptr, newsize));
    if (fresh && newsize > oldsize)
        std::memset(fresh + oldsize, 0, newsize - oldsize);
    return fresh;
}

void sysmem_freeptr_imp(void *ptr)
{
    if (!ptr)
        return;
    t_sysmem_header *h = header_of(ptr);
    if (h->size <= kSmallMax && h->kind == SYSMEM_TAG_SMAL) {
        dofreebytes(ptr, h->size);
        return;
    }
    if (ArenaKind *k = arena_kind(h); k && h->check == SYSMEM_TAG_GOOD) {
        arena_free(*k, h);
        return;
    }
    if (h->check == SYSMEM_TAG_GOOD) {
        h->check = 0;
        std::free(h);
        return;
    }
    cpost("sysmem_freeptr: trying to free bad ptr %p\n", ptr);
}

void sysmem_freeptr(void *ptr) { sysmem_freeptr_imp(ptr); }

void sysmem_copyptr(const void *src, void *dst, t_ptr_size bytes)
{
    if (src && dst && bytes)
        std::memmove(dst, src, bytes);
}

char *getbytes(t_ptr_size size)
{
    if (size == 0)
        return nullptr;
    if (size > kSmallMax)
        return static_cast<char *>(sysmem_newptr(size));
    t_memoryheap *heap = heap8();
    if (!heap || s_smallheap_bypass.load(std::memory_order_relaxed)) // before the heaps exist, or bypassed
        return static_cast<char *>(newptr_large(size));
    void *raw = memoryheap_getbytes(heap, size + kHeader);
    if (!raw)
        return nullptr;
    auto *h = static_cast<t_sysmem_header *>(raw);
    h->size = size;
    h->kind = SYSMEM_TAG_SMAL;
    h->check = SYSMEM_TAG_GOOD;
    h->zero = 0;
    return static_cast<char *>(raw) + kHeader;
}

void dofreebytes(void *ptr, t_ptr_size size)
{
    if (!ptr || size == 0)
        return;
    t_sysmem_header *h = header_of(ptr);
    if (h->check != SYSMEM_TAG_GOOD) {
        cpost("freebytes: trying to free bad ptr %p\n", ptr);
        return;
    }
    if (ArenaKind *k = arena_kind(h)) {
        arena_free(*k, h);
        return;
    }
    h->check = 0;
    memoryheap_freebytes(heap8(), h, size + kHeader);
}

void freebytes(void *ptr)
{
    const t_ptr_size size = sysmem_ptrsize(ptr);
    if (size == 0)
        return;
    // Only heap blocks go to the small-block free: a small 'LARG' block (made before the heaps
    // existed) is exactly as long as it was asked for and must go back to the system allocator.
    if (size <= kSmallMax && header_of(ptr)->kind == SYSMEM_TAG_SMAL)
        dofreebytes(ptr, size);
    else
        sysmem_freeptr(ptr);
}

void *getbytes16(t_ptr_size size)
{
    t_memoryheap *heap = heap16();
    if (!heap) {
        cpost("getbytes16: no small-block heap\n");
        return nullptr;
    }
    return memoryheap_getbytes(heap, size);
}

void freebytes16(void *ptr, t_ptr_size size)
{
    if (!ptr || size == 0)
        return;
    memoryheap_freebytes(heap16(), ptr, size);
}

void freeraw(void *ptr, void *rawclass)
{
    if (!ptr)
        return;
    if (rawclass) {
        typedef void (*t_rawfree)(void *, void *);
        void *fn = static_cast<void **>(rawclass)[2];
        if (fn)
            reinterpret_cast<t_rawfree>(fn)(ptr, rawclass);
    }
    sysmem_freeptr(ptr);
}

// ---- handles -------------------------------------------------------------------------------------

t_handle sysmem_newhandle(t_ptr_size size)
{
    t_handle h = syshandle_new(size);
    const t_ptr_size got = h ? syshandle_size(h) : 0;
    if (got != size)
        cpost("sysmem_newhandle: allocsize %lld is not equal to requested size %lld\n", (long long)got,
              (long long)size);
    return h;
}

t_handle sysmem_newhandleclear(t_ptr_size size)
{
    t_handle h = sysmem_newhandle(size);
    if (h) {
        syshandle_lock(h);
        if (size)
            std::memset(*h, 0, size);
        syshandle_unlock(h);
    }
    return h;
}

void sysmem_freehandle(t_handle h) { syshandle_dispose(h); }

t_ptr_size sysmem_handlesize(t_handle h) { return syshandle_size(h); }

t_noxerr sysmem_hlock(t_handle h)
{
    syshandle_lock(h);
    return syshandle_memerror();
}

t_noxerr sysmem_hunlock(t_handle h)
{
    syshandle_unlock(h);
    return syshandle_memerror();
}

short sysmem_lockhandle(t_handle h, t_atom_long lock)
{
    const short state = syshandle_getstate(h);
    if (lock)
        syshandle_lock(h);
    else
        syshandle_unlock(h);
    return (state & SYSHANDLE_STATE_LOCKED) ? SYSMEM_HANDLE_LOCKED : 0;
}

t_noxerr sysmem_resizehandle(t_handle h, t_ptr_size newsize)
{
    const t_noxerr err = syshandle_setsize(h, newsize);
    const t_ptr_size got = syshandle_size(h);
    if (got != newsize)
        cpost("sysmem_resizehandle: allocsize %lld is not equal to requested size %lld\n", (long long)got,
              (long long)newsize);
    return err;
}

t_noxerr sysmem_nullterminatehandle(t_handle h)
{
    if (!h)
        return -1;
    const t_ptr_size size = syshandle_size(h);
    if (size == 0 || (*h)[size - 1] != 0) {
        const t_noxerr err = sysmem_resizehandle(h, size + 1);
        if (err)
            return err;
        (*h)[size] = 0;
    }
    return 0;
}

t_noxerr sysmem_appendtextptrtohand(const char *text, t_handle h)
{
    if (!text || !h)
        return -1;
    const t_ptr_size len = std::strlen(text);
    const t_ptr_size size = syshandle_size(h);
    const t_ptr_size start = (size > 0 && (*h)[size - 1] == 0) ? size - 1 : size;
    const t_noxerr err = sysmem_resizehandle(h, start + len + 1);
    if (err)
        return err;
    std::memcpy(*h + start, text, len + 1);
    return 0;
}

namespace {
// Grows the handle by size bytes and copies src in: after the old contents (append) or before
// them (prepend).
t_noxerr add_ptr_to_hand(const void *src, t_handle h, t_ptr_size size, bool prepend)
{
    if (!src || !h || size == 0)
        return -1;
    const t_ptr_size old = syshandle_size(h);
    if (old > SIZE_MAX - size)
        return NOX_ERR_OUT_OF_MEM;
    const t_noxerr err = sysmem_resizehandle(h, old + size);
    if (err)
        return err;
    const short wasLocked = sysmem_lockhandle(h, 1);
    if (prepend) {
        std::memmove(*h + size, *h, old);
        std::memcpy(*h, src, size);
    } else {
        std::memcpy(*h + old, src, size);
    }
    sysmem_lockhandle(h, wasLocked);
    return 0;
}
} // namespace

t_noxerr sysmem_ptrandhand(const void *src, t_handle h, t_ptr_size size)
{
    return add_ptr_to_hand(src, h, size, false);
}

t_noxerr sysmem_ptrbeforehand(const void *src, t_handle h, t_ptr_size size)
{
    return add_ptr_to_hand(src, h, size, true);
}

// ---- page protection and the protected allocator -----------------------------------------------

t_ptr_size sysmem_getpagesize(void)
{
    static const t_ptr_size pagesize = [] {
        const long ps = sysconf(_SC_PAGESIZE);
        return ps > 0 ? (t_ptr_size)ps : (t_ptr_size)4096;
    }();
    return pagesize;
}

t_noxerr sysmem_protect(void *address, t_atom_long mode)
{
    int prot;
    switch (mode) {
    case 0: prot = PROT_NONE; break;
    case 1: prot = PROT_READ; break;
    case 2: prot = PROT_READ | PROT_WRITE; break;
    default: return -1;
    }
    const t_ptr_uint ps = sysmem_getpagesize();
    void *page = reinterpret_cast<void *>(reinterpret_cast<t_ptr_uint>(address) & ~(ps - 1));
    return mprotect(page, ps, prot) == 0 ? 0 : -1;
}

namespace {

// The four words below a protected block: size, underlying block, an address inside the
// preceding page, marker. For an ordinary block the same place holds its header.
inline t_ptr_uint *tail_words(void *p) { return reinterpret_cast<t_ptr_uint *>(p) - 4; }

} // namespace

void *sysmem_newptr_protecttail(t_ptr_size size)
{
    if (size == 0)
        return nullptr;
    const t_ptr_uint ps = sysmem_getpagesize();
    if (size > SIZE_MAX - 2 * ps - kHeader)
        return nullptr;
    char *block = static_cast<char *>(sysmem_newptr(size + 2 * ps + kHeader));
    if (!block)
        return nullptr;
    char *p = reinterpret_cast<char *>((reinterpret_cast<t_ptr_uint>(block) + 2 * ps + kHeader) & ~(ps - 1));
    t_ptr_uint *w = tail_words(p);
    w[0] = size;
    w[1] = reinterpret_cast<t_ptr_uint>(block);
    w[2] = reinterpret_cast<t_ptr_uint>(p - ps);
    w[3] = kProtectMarker;
    sysmem_protect(p - ps, 0);
    return p;
}

void *sysmem_newptrclear_protecttail(t_ptr_size size)
{
    void *p = sysmem_newptr_protecttail(size);
    if (p)
        std::memset(p, 0, size);
    return p;
}

t_ptr_size sysmem_ptrsize_protecttail(void *ptr)
{
    if (!ptr)
        return 0;
    t_ptr_uint *w = tail_words(ptr);
    if (sysmem_protect(w, 2) != 0)
        return 0;
    const t_ptr_size size = w[0];
    if (w[3] == kProtectMarker)
        sysmem_protect(w, 0);
    return size;
}

void sysmem_freeptr_protecttail(void *ptr)
{
    if (!ptr)
        return;
    t_ptr_uint *w = tail_words(ptr);
    sysmem_protect(w, 2);
    if (w[3] == kProtectMarker) {
        void *block = reinterpret_cast<void *>(w[1]);
        w[3] = 0;
        sysmem_freeptr(block);
    } else {
        sysmem_freeptr(ptr);
    }
}

static void *resize_protecttail(void *ptr, t_ptr_size newsize, bool clear)
{
    const t_ptr_size oldsize = sysmem_ptrsize_protecttail(ptr);
    if (newsize == 0) {
        sysmem_freeptr_protecttail(ptr);
        return nullptr;
    }
    char *fresh = static_cast<char *>(sysmem_newptr_protecttail(newsize));
    if (!fresh)
        return nullptr; // the old block is kept: nothing is lost
    const t_ptr_size keep = oldsize < newsize ? oldsize : newsize;
    if (ptr && keep)
        std::memcpy(fresh, ptr, keep);
    if (clear && newsize > keep)
        std::memset(fresh + keep, 0, newsize - keep);
    sysmem_freeptr_protecttail(ptr);
    return fresh;
}

void *sysmem_resizeptr_protecttail(void *ptr, t_ptr_size newsize) { return resize_protecttail(ptr, newsize, false); }

void *sysmem_resizeptrclear_protecttail(void *ptr, t_ptr_size newsize)
{
    return resize_protecttail(ptr, newsize, true);
}

// ---- debug allocator -----------------------------------------------------------------------------

namespace {

struct PageAlloc {
    void *allocation;
    t_ptr_size length;
};

std::atomic<bool> s_q51_pagealign{false};
std::mutex s_q51_mutex; // guards s_q51_table
// Page-aligned blocks: returned address -> its allocation. Made on first use; never freed.
std::unordered_map<void *, PageAlloc> *s_q51_table = nullptr;
thread_local bool t_q51_intable = false; // set while this thread updates the table

constexpr t_ptr_uint kGood = SYSMEM_TAG_GOOD;

void put_word(char *at, t_ptr_uint v) { std::memcpy(at, &v, sizeof v); }
t_ptr_uint get_word(const char *at)
{
    t_ptr_uint v;
    std::memcpy(&v, at, sizeof v);
    return v;
}

bool lookup_page_alloc(void *p, PageAlloc *out)
{
    std::lock_guard<std::mutex> g(s_q51_mutex);
    if (!s_q51_table)
        return false;
    auto it = s_q51_table->find(p);
    if (it == s_q51_table->end())
        return false;
    *out = it->second;
    return true;
}

} // namespace

void q51_debug_setpagealign(t_atom_long on)
{
    {
        std::lock_guard<std::mutex> g(s_q51_mutex);
        if (!s_q51_table) {
            s_q51_table = new std::unordered_map<void *, PageAlloc>();
            s_q51_table->reserve(1023);
        }
    }
    s_q51_pagealign.store(on != 0);
}

void *q51_debug_malloc(t_ptr_size size)
{
    if (size == 0 || size > SIZE_MAX / 2)
        return nullptr;
    if (s_q51_pagealign.load() && !t_q51_intable) {
        const t_ptr_uint ps = sysmem_getpagesize();
        const t_ptr_size length = round_up(size, ps);
        void *allocation = std::aligned_alloc(ps, length);
        if (!allocation)
            return nullptr;
        char *result = static_cast<char *>(allocation) + (length - size);
        t_q51_intable = true;
        {
            std::lock_guard<std::mutex> g(s_q51_mutex);
            if (!s_q51_table)
                s_q51_table = new std::unordered_map<void *, PageAlloc>();
            (*s_q51_table)[result] = PageAlloc{allocation, length};
        }
        t_q51_intable = false;
        return result;
    }
    char *allocation = static_cast<char *>(std::malloc(size + 64));
    if (!allocation)
        return nullptr;
    const t_ptr_size usable = malloc_usable_size(allocation);
    put_word(allocation + size, kGood);
    put_word(allocation + size + 8, size);
    put_word(allocation + usable - 32, kGood);
    put_word(allocation + usable - 24, size);
    return allocation;
}

void q51_debug_free(void *ptr)
{
    if (!ptr)
        return;
    // Page-aligned blocks are looked up whatever the current mode, so switching the mode off
    // never hands an inner address to the system allocator.
    {
        std::lock_guard<std::mutex> g(s_q51_mutex);
        if (s_q51_table) {
            auto it = s_q51_table->find(ptr);
            if (it != s_q51_table->end()) {
                void *allocation = it->second.allocation;
                s_q51_table->erase(it);
                std::free(allocation);
                return;
            }
        }
    }
    std::free(ptr);
}

t_ptr_size q51_debug_malloc_size(void *ptr)
{
    if (!ptr)
        return 0;
    PageAlloc pa;
    if (lookup_page_alloc(ptr, &pa))
        return static_cast<char *>(pa.allocation) + pa.length - static_cast<char *>(ptr);
    return malloc_usable_size(ptr);
}

t_ptr_size q51_debug_malloc_footer_test(void *ptr)
{
    if (!ptr)
        return 0;
    PageAlloc pa;
    if (lookup_page_alloc(ptr, &pa))
        return static_cast<char *>(pa.allocation) + pa.length - static_cast<char *>(ptr);
    if (s_q51_pagealign.load())
        return 0;
    char *allocation = static_cast<char *>(ptr);
    const t_ptr_size usable = malloc_usable_size(allocation);
    if (usable < 64)
        return 0;
    const t_ptr_size size = get_word(allocation + usable - 24);
    if (get_word(allocation + usable - 32) != kGood || size > usable - 64) {
        cpost("sysmem_ptrsize: seems like pointer %p has corrupted footer\n", ptr);
        return 0; // without a trustworthy size the inner footer cannot be found
    }
    if (get_word(allocation + size) != kGood)
        cpost("sysmem_ptrsize: seems like pointer %p has corrupted footer\n", ptr);
    return get_word(allocation + size + 8);
}
