// The symbol table behind gensym.
//
// Records: the 532 built-in records are static data; every other symbol is a record of the
// chained table, carved in order from blocks of 160, its text copied into 32 KB blocks of
// string space, and put at the head of one of 32,749 bucket chains. Nothing is ever freed or
// moved before shut-down, so symbol pointers stay valid and comparable for the whole run.
//
// Look-up goes through one index of all records (open addressing on a hash of the whole text),
// so finding a name costs one short probe whether it is built in or not and however long the
// chains grow. Names shorter than 16 bytes, nearly all of them, are compared as two words.
//
// Reading is lock-free: a record is fully built (text stored, key and `next` set) before it is
// published with release stores, and never changes after that except for its `thing`. Creation
// takes g_symtab_critical and looks the text up again under it, so two threads interning the
// same new text always get one record.
//
// Texts longer than NOX_SYMBOL_MAXLEN bytes are interned by their cut text, so asking twice
// for the same long text gives the same record.

#include "core/kernel/symbol.h"

#include <array>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string_view>
#include <utility>
#include <vector>

#include "core/kernel/atom.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/symbol_internal.h"
#include "core/kernel/sysmem.h"
#include "core/kernel/systhread.h"
#include "core/shell/post.h"

// ---- the built-in records ------------------------------------------------------------------

namespace {

constexpr const char *kBuiltinNames[] = {
#define NOX_BUILTIN_SYMBOL(text) text,
#include "core/kernel/builtin_symbols.inc"
#undef NOX_BUILTIN_SYMBOL
};
constexpr size_t kBuiltinCount = sizeof(kBuiltinNames) / sizeof(kBuiltinNames[0]);
static_assert(kBuiltinCount == 532, "the built-in list holds 532 names");

// Index of a built-in name, found at compile time (so symbols_init only takes addresses).
consteval size_t builtin_index(std::string_view name)
{
    for (size_t i = 0; i < kBuiltinCount; ++i)
        if (std::string_view(kBuiltinNames[i]) == name)
            return i;
    throw "not a built-in name";
}

// A symbol record with the key of its text beside it: its length, its first 16 bytes
// zero-padded (for a text shorter than 16 bytes these two words identify it completely, since a
// text holds no NUL) and the hash of the whole text. Built-in and chained records alike.
struct SymRecord {
    t_symbol sym;
    uint64_t w0, w1;
    uint64_t hash;
    size_t len;
};

template <size_t... I>
constexpr auto make_builtin_records(std::index_sequence<I...>)
{
    return std::array<SymRecord, sizeof...(I)>{
        SymRecord{t_symbol{kBuiltinNames[I], nullptr, nullptr}, 0, 0, 0, 0}...};
}

} // namespace

// Static data of the kernel: the public part has a name and a thing, and a `next` that stays
// null (built-in records never sit in a chain). Their keys are filled in by mess_init.
static std::array<SymRecord, kBuiltinCount> s_builtin =
    make_builtin_records(std::make_index_sequence<kBuiltinCount>{});

// ---- well-known symbols ----------------------------------------------------------------------

t_symbol *ps_int, *ps_bang, *ps_float, *ps_list, *ps_set, *ps_in1, *ps_in2, *ps_ft1, *ps_ft2,
    *ps_assist, *ps_anything, *ps_dblclick, *ps_click, *ps_enable, *ps_update, *ps_, *ps_symbol,
    *ps_monitor;
t_symbol *g_nox_ports[6];

// Guards both tables and both spaces for every change; readers do not take it.
t_systhread_mutex g_symtab_critical;

// ---- table state -------------------------------------------------------------------------------

namespace {

constexpr size_t kStaticSlots = 1973; // reported by symtab_total
constexpr size_t kBucketHeads = 32768;
constexpr size_t kBuckets = 32749; // largest prime below 32,768: the heads in use
constexpr size_t kRecordsPerBlock = 160;
constexpr size_t kStringBlockSize = 32768;
constexpr size_t kMaxLen = NOX_SYMBOL_MAXLEN;
static_assert(kMaxLen + 1 == kStringBlockSize, "the longest text with its NUL fills one block");

// What a look-up knows of a text, as in SymRecord.
struct Key {
    uint64_t w0, w1;
    uint64_t hash;
    size_t len;
};

// The look-up index of every record, built-in and chained: open addressing by hash with linear
// probing, a power-of-two size, at most half full. Built-in records are entered first, in list
// order; the chains of 32,749 buckets stay the chained table's structure (bucket order,
// statistics) while the index makes finding any record one short probe, whatever the chain
// lengths. The index is replaced by one twice as large when half full; a reader still holding
// the old one only misses records it then looks for again under the lock, and old indexes are
// kept until mess_free.
struct IndexSlot {
    uint64_t hash;
    t_symbol *sym; // null: empty; written last, with release
};
struct Index {
    size_t mask;
    size_t count;
    Index *older;
    IndexSlot slots[1];
};
constexpr size_t kFirstIndexSize = size_t(1) << 16;

enum : int { kStateNone = 0, kStateReady = 1, kStateFreed = 2 };
std::atomic<int> s_state{kStateNone};
std::once_flag s_build_once;

t_symbol **s_buckets;               // kBucketHeads chain heads
Index *s_index;                     // read lock-free
SymRecord *s_recblock;              // current symbol block
size_t s_recused;                   // records taken from it
char *s_strblock;                   // current string block
size_t s_strused;                   // bytes taken from it
std::vector<void *> *s_laterblocks; // every block allocated after the first ones
size_t s_chained;                   // symbols in the chained table
void *s_firstrecblock, *s_firststrblock;

// Context rewriting: use flag, and the three digits packed as '0'..'9' characters.
std::atomic<int> s_usecontext{0};
std::atomic<uint32_t> s_context{('0' << 16) | ('0' << 8) | '0'};

// Allocation of new symbol and string blocks, replaceable by tests to run the failure paths.
void *(*s_alloc)(t_ptr_size) = sysmem_newptr;

// Debug report of a kernel resource failure: to the system log only, never fatal.
void hate(const char *text)
{
    cpost("%s\n", text);
}

// ---- hash ----------------------------------------------------------------------------------

inline uint64_t mix(uint64_t a, uint64_t b)
{
    __uint128_t r = static_cast<__uint128_t>(a) * b;
    return static_cast<uint64_t>(r) ^ static_cast<uint64_t>(r >> 64);
}

inline uint64_t read8(const unsigned char *p)
{
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

constexpr uint64_t kK0 = 0xa0761d6478bd642full;
constexpr uint64_t kK1 = 0xe7037ed1a0b428dbull;
constexpr uint64_t kK2 = 0x8ebc6af09c88c6e3ull;
constexpr uint64_t kOnes = 0x0101010101010101ull;
constexpr uint64_t kHighs = 0x8080808080808080ull;

// Hash of a text shorter than 16 bytes, from its zero-padded words (which fix its length).
inline uint64_t short_hash(uint64_t w0, uint64_t w1)
{
    return mix(w0 ^ kK0, w1 ^ kK1);
}

// Hash of a text of 16 bytes or more: every byte counts.
inline uint64_t long_hash(const unsigned char *p, size_t len)
{
    uint64_t seed = kK0 ^ len;
    size_t i = len;
    while (i > 16) {
        seed = mix(read8(p) ^ kK1, read8(p + 8) ^ seed);
        p += 16;
        i -= 16;
    }
    uint64_t a = read8(p + i - 16), b = read8(p + i - 8);
    return mix(kK2 ^ len, mix(a ^ kK1, b ^ seed));
}

// The key of a text of known length (len <= kMaxLen).
inline Key key_of(const char *text, size_t len)
{
    Key k;
    k.len = len;
    if (len < 16) {
        unsigned char pad[16] = {};
        std::memcpy(pad, text, len);
        k.w0 = read8(pad);
        k.w1 = read8(pad + 8);
        k.hash = short_hash(k.w0, k.w1);
    } else {
        const auto *p = reinterpret_cast<const unsigned char *>(text);
        k.w0 = read8(p);
        k.w1 = read8(p + 8);
        k.hash = long_hash(p, len);
    }
    return k;
}

inline uint64_t low_bytes(uint64_t w, unsigned n) // keeps the n (< 8) lowest bytes
{
    return w & ((uint64_t(1) << (8 * n)) - 1);
}

// The key of a short text read sixteen bytes at a time: most names are shorter than 16 bytes,
// and this finds length and words in a few instructions. It reads up to 16 bytes from the
// start of the text, which may go past the text's NUL but never into another page; it answers
// false (use key_of) when the text is 16 bytes or longer or sits too close to a page end. The
// bytes past the NUL are masked off and never decide anything, so the sanitizers, which cannot
// know that, do not look at these two loads.
__attribute__((no_sanitize("address", "thread"))) inline bool short_key(const char *text, Key &k)
{
    if ((reinterpret_cast<uintptr_t>(text) & 4095) > 4096 - 16)
        return false;
    uint64_t a, b;
    std::memcpy(&a, text, 8);
    std::memcpy(&b, text + 8, 8);
    uint64_t za = (a - kOnes) & ~a & kHighs; // lowest set bit marks the first zero byte
    if (za) {
        unsigned n = unsigned(__builtin_ctzll(za)) >> 3;
        k.w0 = low_bytes(a, n);
        k.w1 = 0;
        k.len = n;
    } else {
        uint64_t zb = (b - kOnes) & ~b & kHighs;
        if (!zb)
            return false;
        unsigned n = unsigned(__builtin_ctzll(zb)) >> 3;
        k.w0 = a;
        k.w1 = low_bytes(b, n);
        k.len = 8 + n;
    }
    k.hash = short_hash(k.w0, k.w1);
    return true;
}

// Chained bucket from the whole hash, index slot from its low bits.
inline size_t bucket_of(uint64_t h) { return static_cast<size_t>(h % kBuckets); }

inline SymRecord *record_of(t_symbol *s) { return reinterpret_cast<SymRecord *>(s); }

inline t_symbol *load_head(size_t b)
{
    return std::atomic_ref<t_symbol *>(s_buckets[b]).load(std::memory_order_acquire);
}

// ---- look-up -------------------------------------------------------------------------------

inline bool record_matches(const SymRecord *r, const Key &k, const char *text)
{
    if (r->w0 != k.w0 || r->w1 != k.w1)
        return false;
    if (k.len < 16)
        return true; // the words are the whole text
    return r->len == k.len && std::memcmp(r->sym.name + 16, text + 16, k.len - 16) == 0;
}

// The record with this text in the given index, or null. Safe without the lock.
inline t_symbol *find_indexed(const Index *ix, const Key &k, const char *text)
{
    size_t i = k.hash & ix->mask;
    for (;;) {
        const IndexSlot &slot = ix->slots[i];
        t_symbol *s = std::atomic_ref<t_symbol *>(const_cast<t_symbol *&>(slot.sym))
                          .load(std::memory_order_acquire);
        if (!s)
            return nullptr;
        if (slot.hash == k.hash && record_matches(record_of(s), k, text))
            return s;
        i = (i + 1) & ix->mask;
    }
}

inline Index *current_index()
{
    return std::atomic_ref<Index *>(s_index).load(std::memory_order_acquire);
}

void remember_block(void *block)
{
    try {
        s_laterblocks->push_back(block);
    } catch (...) {
        // Not tracked: the block then simply lives to the end of the run.
    }
}

Index *new_index(size_t size)
{
    auto *ix = static_cast<Index *>(
        sysmem_newptrclear(sizeof(Index) + (size - 1) * sizeof(IndexSlot)));
    if (ix)
        ix->mask = size - 1;
    return ix;
}

// Puts a record into an index that has room. Called with the lock held.
void index_insert(Index *ix, t_symbol *s, uint64_t h)
{
    size_t i = h & ix->mask;
    while (ix->slots[i].sym)
        i = (i + 1) & ix->mask;
    ix->slots[i].hash = h;
    std::atomic_ref<t_symbol *>(ix->slots[i].sym).store(s, std::memory_order_release);
    ++ix->count;
}

// Makes sure the index has room for one more record, replacing it by one twice as large when
// it is half full. False when it is nearly full and cannot grow. Called with the lock held.
bool index_reserve()
{
    Index *ix = s_index;
    if (2 * (ix->count + 1) <= ix->mask + 1)
        return true;
    Index *bigger = new_index(2 * (ix->mask + 1));
    if (!bigger)
        return 4 * (ix->count + 1) <= 3 * (ix->mask + 1); // carry on until three-quarters full
    for (size_t i = 0; i <= ix->mask; ++i)
        if (t_symbol *s = ix->slots[i].sym)
            index_insert(bigger, s, ix->slots[i].hash);
    bigger->older = ix;
    std::atomic_ref<Index *>(s_index).store(bigger, std::memory_order_release);
    return true;
}

// Makes the record for a text known to be absent. Called with the lock held. A failure leaves
// the tables as they were.
t_symbol *create_locked(const char *text, const Key &k)
{
    if (s_recused == kRecordsPerBlock) {
        auto *block = static_cast<SymRecord *>(s_alloc(kRecordsPerBlock * sizeof(SymRecord)));
        if (!block) {
            hate("no space for new symbol");
            return nullptr;
        }
        remember_block(block);
        s_recblock = block;
        s_recused = 0;
    }
    if (!index_reserve()) {
        hate("no space for new symbol");
        return nullptr;
    }
    if (kStringBlockSize - s_strused < k.len + 1) {
        auto *block = static_cast<char *>(s_alloc(kStringBlockSize));
        if (!block) {
            hate("no space for new string");
            return nullptr;
        }
        remember_block(block);
        s_strblock = block;
        s_strused = 0;
    }
    char *name = s_strblock + s_strused;
    std::memcpy(name, text, k.len);
    name[k.len] = '\0';
    s_strused += k.len + 1;

    SymRecord *r = &s_recblock[s_recused++];
    size_t b = bucket_of(k.hash);
    r->sym.name = name;
    r->sym.thing = nullptr;
    r->sym.next = s_buckets[b];
    r->w0 = k.w0;
    r->w1 = k.w1;
    r->hash = k.hash;
    r->len = k.len;
    std::atomic_ref<t_symbol *>(s_buckets[b]).store(&r->sym, std::memory_order_release);
    index_insert(s_index, &r->sym, k.hash);
    ++s_chained;
    return &r->sym;
}

// Builds the tables (start-up steps 1 to 5). Runs once.
void build_tables()
{
    if (!g_symtab_critical)
        systhread_mutex_new(&g_symtab_critical, 0);
    s_laterblocks = new (std::nothrow) std::vector<void *>();

    s_strblock = static_cast<char *>(sysmem_newptr(kStringBlockSize));
    if (!s_strblock)
        hate("no space for symtab");
    s_recblock = static_cast<SymRecord *>(sysmem_newptr(kRecordsPerBlock * sizeof(SymRecord)));
    if (!s_recblock)
        hate("no space for symtab 2");
    s_buckets = static_cast<t_symbol **>(sysmem_newptrclear(kBucketHeads * sizeof(t_symbol *)));
    Index *ix = new_index(kFirstIndexSize);
    if (!s_buckets || !ix)
        hate("no space for symtab 3");
    s_firststrblock = s_strblock;
    s_firstrecblock = s_recblock;
    // A missing first block is replaced on first use; the bucket array and the index cannot be
    // done without.
    s_strused = s_strblock ? 0 : kStringBlockSize;
    s_recused = s_recblock ? 0 : kRecordsPerBlock;

    symbols_init();

    if (!s_buckets || !ix || !s_laterblocks || !g_symtab_critical)
        return; // s_state stays "none": gensym reports and answers null
    // The built-in records go first, in list order.
    for (SymRecord &rec : s_builtin) {
        Key k = key_of(rec.sym.name, std::strlen(rec.sym.name));
        rec.w0 = k.w0;
        rec.w1 = k.w1;
        rec.hash = k.hash;
        rec.len = k.len;
        index_insert(ix, &rec.sym, k.hash);
    }
    for (int p = 0; p < 6; ++p)
        g_nox_ports[p] = &s_builtin[builtin_index("a") + p].sym;
    // Publishing the index opens the table to lock-free readers.
    std::atomic_ref<Index *>(s_index).store(ix, std::memory_order_release);
    s_state.store(kStateReady, std::memory_order_release);
}

[[gnu::noinline]] bool tables_ready_slow()
{
    if (s_state.load(std::memory_order_acquire) == kStateNone) {
        std::call_once(s_build_once, build_tables);
        if (s_state.load(std::memory_order_acquire) == kStateReady)
            return true;
    }
    cpost("gensym: the symbol table is not available\n");
    return false;
}

inline bool tables_ready()
{
    if (s_state.load(std::memory_order_acquire) == kStateReady) [[likely]]
        return true;
    return tables_ready_slow();
}

// Creates the symbol of a text that the lock-free look-up did not find.
[[gnu::noinline]] t_symbol *intern_missed(const char *text, const Key &k)
{
    systhread_mutex_lock(g_symtab_critical);
    // Another thread may have made it since; the index seen under the lock is complete.
    t_symbol *s = find_indexed(s_index, k, text);
    if (!s)
        s = create_locked(text, k);
    systhread_mutex_unlock(g_symtab_critical);
    return s;
}

// The symbol of a text whose key is known.
inline t_symbol *intern(const char *text, const Key &k)
{
    if (t_symbol *s = find_indexed(current_index(), k, text))
        return s;
    return intern_missed(text, k);
}

// Lengths beyond kMaxLen are cut: only the first kMaxLen + 1 bytes are ever read.
inline size_t cut_length(const char *text)
{
    size_t n = strnlen(text, kMaxLen + 1);
    return n > kMaxLen ? kMaxLen : n;
}

inline bool wants_context(const char *text)
{
    return text[0] == '-' && text[1] == '-' && text[2] == '-' && text[3] != '-';
}

// Rewrites "---rest" to the three context digits followed by rest, into out (room for len + 1).
inline void rewrite_context(const char *text, size_t len, char *out)
{
    uint32_t digits = s_context.load(std::memory_order_relaxed);
    out[0] = static_cast<char>(digits >> 16);
    out[1] = static_cast<char>(digits >> 8);
    out[2] = static_cast<char>(digits);
    std::memcpy(out + 3, text + 3, len - 3);
    out[len] = '\0';
}

// Every case but a short name looked up while context use is off.
[[gnu::noinline]] t_symbol *gensym_slow(const char *text)
{
    if (!tables_ready())
        return nullptr;
    size_t len = cut_length(text);
    if (s_usecontext.load(std::memory_order_relaxed) && wants_context(text)) {
        // The rewritten text has the same length as the original.
        char local[256];
        std::unique_ptr<char[]> heap;
        char *buf = local;
        if (len >= sizeof(local)) {
            heap.reset(new (std::nothrow) char[len + 1]);
            if (!heap) {
                hate("no space for new string");
                return nullptr;
            }
            buf = heap.get();
        }
        rewrite_context(text, len, buf);
        return intern(buf, key_of(buf, len));
    }
    return intern(text, key_of(text, len));
}

} // namespace

// ---- interface -------------------------------------------------------------------------------

t_symbol *gensym(const char *text)
{
    if (!text) [[unlikely]] {
        error("gensym: null text");
        return nullptr;
    }
    // The common case, kept small: a name shorter than 16 bytes that already exists.
    const Index *ix = current_index();
    Key k;
    if (ix && !s_usecontext.load(std::memory_order_relaxed) && short_key(text, k)) [[likely]] {
        for (size_t i = k.hash & ix->mask;; i = (i + 1) & ix->mask) {
            const IndexSlot &slot = ix->slots[i];
            t_symbol *s = std::atomic_ref<t_symbol *>(const_cast<t_symbol *&>(slot.sym))
                              .load(std::memory_order_acquire);
            if (!s)
                return intern_missed(text, k);
            if (slot.hash == k.hash) {
                const SymRecord *r = record_of(s);
                if (r->w0 == k.w0 && r->w1 == k.w1)
                    return s;
            }
        }
    }
    return gensym_slow(text);
}

void symbols_init(void)
{
    ps_int = &s_builtin[builtin_index("int")].sym;
    ps_bang = &s_builtin[builtin_index("bang")].sym;
    ps_float = &s_builtin[builtin_index("float")].sym;
    ps_list = &s_builtin[builtin_index("list")].sym;
    ps_set = &s_builtin[builtin_index("set")].sym;
    ps_in1 = &s_builtin[builtin_index("in1")].sym;
    ps_in2 = &s_builtin[builtin_index("in2")].sym;
    ps_ft1 = &s_builtin[builtin_index("ft1")].sym;
    ps_ft2 = &s_builtin[builtin_index("ft2")].sym;
    ps_assist = &s_builtin[builtin_index("assist")].sym;
    ps_anything = &s_builtin[builtin_index("anything")].sym;
    ps_dblclick = &s_builtin[builtin_index("dblclick")].sym;
    ps_click = &s_builtin[builtin_index("click")].sym;
    ps_enable = &s_builtin[builtin_index("enable")].sym;
    ps_update = &s_builtin[builtin_index("update")].sym;
    ps_ = &s_builtin[builtin_index("")].sym;
    ps_symbol = &s_builtin[builtin_index("symbol")].sym;
    ps_monitor = &s_builtin[builtin_index("monitor")].sym;
}

void mess_init(void)
{
    if (s_state.load(std::memory_order_acquire) == kStateFreed)
        return;
    std::call_once(s_build_once, build_tables);
    if (s_state.load(std::memory_order_acquire) != kStateReady)
        return;
    common_symbols_init();
}

void mess_free(void)
{
    if (s_state.load(std::memory_order_acquire) != kStateReady)
        return;
    systhread_mutex_lock(g_symtab_critical);
    s_state.store(kStateFreed, std::memory_order_release);
    for (void *block : *s_laterblocks)
        sysmem_freeptr(block);
    delete s_laterblocks;
    s_laterblocks = nullptr;
    if (s_firststrblock)
        sysmem_freeptr(s_firststrblock);
    if (s_firstrecblock)
        sysmem_freeptr(s_firstrecblock);
    sysmem_freeptr(s_buckets);
    Index *first = s_index;
    std::atomic_ref<Index *>(s_index).store(nullptr, std::memory_order_release);
    for (Index *ix = first; ix;) {
        Index *older = ix->older;
        sysmem_freeptr(ix);
        ix = older;
    }
    s_index = nullptr;
    s_firststrblock = s_firstrecblock = nullptr;
    s_strblock = nullptr;
    s_recblock = nullptr;
    s_buckets = nullptr;
    s_chained = 0;
    systhread_mutex_unlock(g_symtab_critical);
}

void utils_setcontext(void *owner, t_atom_long n)
{
    if (n < 0) {
        error("setcontext: %lld is not a context number", static_cast<long long>(n));
        return;
    }
    uint32_t d = static_cast<uint32_t>(((n / 100) % 10 + '0') << 16 | ((n / 10) % 10 + '0') << 8 |
                                       (n % 10 + '0'));
    s_context.store(d, std::memory_order_relaxed);
}

t_atom_long utils_usecontext(t_atom_long flag)
{
    return s_usecontext.exchange(flag ? 1 : 0, std::memory_order_relaxed);
}

t_atom_long symtab_total(void)
{
    size_t chained = 0;
    if (s_state.load(std::memory_order_acquire) == kStateReady) {
        systhread_mutex_lock(g_symtab_critical);
        chained = s_chained;
        systhread_mutex_unlock(g_symtab_critical);
    }
    post("%lld static symbols", static_cast<long long>(kStaticSlots));
    return static_cast<t_atom_long>(kStaticSlots + chained);
}

void sym_hash_stats(t_atom_long small, t_atom_long large, t_atom_long verbose)
{
    if (s_state.load(std::memory_order_acquire) != kStateReady)
        return;
    if (small == 0)
        small = 16;
    if (large == 0)
        large = 256;
    if (large < small)
        large = small + 1;
    static const char *kHeader = "____________SYS_HASH_STATS____________\n";
    cpost("%s", kHeader);
    long long total = 0, minlen = 0, maxlen = 0, first = -1, last = -1;
    long long empty = 0, nsmall = 0, nmedium = 0, nlarge = 0;
    for (size_t b = 0; b < kBuckets; ++b) {
        long long n = 0;
        for (t_symbol *s = load_head(b); s; s = s->next)
            ++n;
        if (verbose)
            cpost("sym_hash[%d] len:%d\n", static_cast<int>(b), static_cast<int>(n));
        total += n;
        if (n == 0) {
            ++empty;
            continue;
        }
        if (first < 0)
            first = static_cast<long long>(b);
        last = static_cast<long long>(b);
        if (minlen == 0 || n < minlen)
            minlen = n;
        if (n > maxlen)
            maxlen = n;
        if (n < small)
            ++nsmall;
        else if (n <= large)
            ++nmedium;
        else
            ++nlarge;
    }
    const double buckets = static_cast<double>(kBuckets);
    cpost("%s", kHeader);
    cpost("total symbols:%d\n", static_cast<int>(total));
    cpost("min slot len:%d\n", static_cast<int>(minlen));
    cpost("zaz slot len:%d\n", static_cast<int>(maxlen));
    cpost("average slot len:%f\n", static_cast<double>(total) / buckets);
    cpost("first non-empty slot:%d\n", static_cast<int>(first));
    cpost("last non-empty slot:%d\n", static_cast<int>(last));
    cpost("total empty slots:%d\n", static_cast<int>(empty));
    cpost("total small (<%d) slots:%d\n", static_cast<int>(small), static_cast<int>(nsmall));
    cpost("total medium (>%d,<%d) slots:%d\n", static_cast<int>(small), static_cast<int>(large),
          static_cast<int>(nmedium));
    cpost("total large (>%d) slots:%d\n", static_cast<int>(large), static_cast<int>(nlarge));
    cpost("percent: empty=%f; small=%f; medium=%f; large=%f\n", 100.0 * empty / buckets,
          100.0 * nsmall / buckets, 100.0 * nmedium / buckets, 100.0 * nlarge / buckets);
}

t_symbol *getdollsym(t_symbol *dollsym, long argc, t_atom *argv)
{
    if (!dollsym || !dollsym->name || !argv)
        return nullptr;
    const char *text = dollsym->name;
    // Only a decimal digit names an argument.
    if (text[0] < '1' || text[0] > '9')
        return nullptr;
    long d = text[0] - '0';
    if (d > argc)
        return nullptr;
    char buf[1024];
    std::snprintf(buf, sizeof(buf), "%s%s", atom_string(&argv[d]), text + 1);
    return gensym(buf);
}

// ---- test access ---------------------------------------------------------------------------

namespace nox::symtab_detail {

void *(*set_allocator(void *(*alloc)(t_ptr_size)))(t_ptr_size)
{
    if (g_symtab_critical)
        systhread_mutex_lock(g_symtab_critical);
    auto *old = s_alloc;
    s_alloc = alloc ? alloc : sysmem_newptr;
    if (g_symtab_critical)
        systhread_mutex_unlock(g_symtab_critical);
    return old;
}

size_t bucket_of_text(const char *text)
{
    return bucket_of(key_of(text, cut_length(text)).hash);
}

t_symbol *bucket_head(size_t bucket)
{
    if (bucket >= kBuckets || s_state.load(std::memory_order_acquire) != kStateReady)
        return nullptr;
    return load_head(bucket);
}

size_t builtin_count() { return kBuiltinCount; }

size_t index_capacity()
{
    const Index *ix = current_index();
    return ix ? ix->mask + 1 : 0;
}

const t_symbol *builtin_record(size_t i) { return i < kBuiltinCount ? &s_builtin[i].sym : nullptr; }

size_t probe_length(const char *text)
{
    Key k = key_of(text, cut_length(text));
    const Index *ix = current_index();
    size_t i = k.hash & ix->mask, n = 1;
    for (; ix->slots[i].sym; i = (i + 1) & ix->mask, ++n)
        if (ix->slots[i].hash == k.hash && record_matches(record_of(ix->slots[i].sym), k, text))
            break;
    return n;
}

} // namespace nox::symtab_detail
