// Memory blocks, the small-block heaps, handles and the debugging allocators.
#include "core/kernel/sysmem.h"

#include "core/kernel/kernel_internal.h"

#include "tests/support/test_kernel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

t_sysmem_header *hdr(void *p) { return reinterpret_cast<t_sysmem_header *>(static_cast<char *>(p) - 32); }

// Runs fn and answers what it wrote to the system log (standard error).
template <typename Fn> std::string syslog_of(Fn fn)
{
    testing::internal::CaptureStderr();
    fn();
    return testing::internal::GetCapturedStderr();
}

std::string ptrtext(const void *p)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%p", p);
    return buf;
}

class SysmemTest : public testing::Test {
protected:
    void SetUp() override
    {
        nox_test_boot();
        ASSERT_TRUE(g_util_heap_init);
    }
};

TEST_F(SysmemTest, ZeroSizesAndNullPointers)
{
    EXPECT_EQ(sysmem_newptr(0), nullptr);
    EXPECT_EQ(sysmem_newptrclear(0), nullptr);
    EXPECT_EQ(getbytes(0), nullptr);
    EXPECT_EQ(sysmem_ptrsize(nullptr), 0u);
    EXPECT_EQ(syslog_of([] {
                  sysmem_freeptr(nullptr);
                  freebytes(nullptr);
                  freebytes16(nullptr, 16);
              }),
              "");
}

TEST_F(SysmemTest, SizeDecidesBetweenHeapAndSystemAllocator)
{
    struct Case {
        t_ptr_size size;
        t_ptr_uint kind;
    } cases[] = {
        {1, SYSMEM_TAG_SMAL},     {24, SYSMEM_TAG_SMAL},     {16351, SYSMEM_TAG_SMAL},
        {20000, SYSMEM_TAG_SMAL}, {32735, SYSMEM_TAG_SMAL},  {32736, SYSMEM_TAG_LARG},
        {100000, SYSMEM_TAG_LARG},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.size);
        char *p = static_cast<char *>(sysmem_newptr(c.size));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(hdr(p)->size, c.size);
        EXPECT_EQ(hdr(p)->kind, c.kind);
        EXPECT_EQ(hdr(p)->check, SYSMEM_TAG_GOOD);
        EXPECT_EQ(hdr(p)->zero, 0u);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 8, 0u);
        EXPECT_EQ(sysmem_ptrsize(p), c.size);
        std::memset(p, 0x5a, c.size); // the whole payload is ours
        EXPECT_EQ(syslog_of([&] { sysmem_freeptr(p); }), "");
    }
}

TEST_F(SysmemTest, NewptrclearZeroesAndGetbytesSharesTheHeader)
{
    // Dirty a block, give it back, and get the same class again cleared.
    char *dirty = static_cast<char *>(sysmem_newptr(200));
    std::memset(dirty, 0xff, 200);
    sysmem_freeptr(dirty);
    char *p = static_cast<char *>(sysmem_newptrclear(200));
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < 200; ++i)
        ASSERT_EQ(p[i], 0) << i;
    sysmem_freeptr(p);

    char *g = getbytes(40);
    EXPECT_EQ(hdr(g)->kind, SYSMEM_TAG_SMAL);
    EXPECT_EQ(sysmem_ptrsize(g), 40u);
    freebytes(g);
    char *big = getbytes(40000); // above the heap's range: a 'LARG' block
    EXPECT_EQ(hdr(big)->kind, SYSMEM_TAG_LARG);
    freebytes(big);
}

TEST_F(SysmemTest, FreedSmallBlocksAreReusedLastInFirstOut)
{
    void *a = sysmem_newptr(777);
    void *b = sysmem_newptr(777);
    sysmem_freeptr(a);
    sysmem_freeptr(b);
    void *first = sysmem_newptr(777);
    void *second = sysmem_newptr(777);
    EXPECT_EQ(first, b);
    EXPECT_EQ(second, a);
    sysmem_freeptr(first);
    sysmem_freeptr(second);
}

TEST_F(SysmemTest, SecondFreeIsReportedAndNotListedTwice)
{
    // A size class of its own, so the list starts empty.
    const t_ptr_size size = 12345;
    void *a = sysmem_newptr(size);
    void *b = sysmem_newptr(size);
    sysmem_freeptr(a);
    sysmem_freeptr(b);
    // b's first word is now the link to a: it no longer reads as a small block.
    const std::string log = syslog_of([&] { sysmem_freeptr(b); });
    EXPECT_NE(log.find("sysmem_freeptr: trying to free bad ptr " + ptrtext(b)), std::string::npos) << log;
    // a was first on an empty list: its size word reads 0 and the second free is ignored.
    EXPECT_EQ(syslog_of([&] { sysmem_freeptr(a); }), "");

    void *x = sysmem_newptr(size);
    void *y = sysmem_newptr(size);
    void *z = sysmem_newptr(size);
    EXPECT_EQ(x, b);
    EXPECT_EQ(y, a);
    EXPECT_NE(z, a);
    EXPECT_NE(z, b);
    for (void *p : {x, y, z})
        sysmem_freeptr(p);
}

TEST_F(SysmemTest, CorruptCheckTagIsReportedNotFreed)
{
    char *p = static_cast<char *>(sysmem_newptr(64));
    hdr(p)->check = 0;
    std::string log = syslog_of([&] { sysmem_freeptr(p); });
    EXPECT_NE(log.find("freebytes: trying to free bad ptr " + ptrtext(p)), std::string::npos) << log;
    hdr(p)->check = SYSMEM_TAG_GOOD; // repaired: now it frees quietly
    EXPECT_EQ(syslog_of([&] { sysmem_freeptr(p); }), "");

    char *l = static_cast<char *>(sysmem_newptr(50000));
    hdr(l)->check = 0;
    log = syslog_of([&] { sysmem_freeptr(l); });
    EXPECT_NE(log.find("sysmem_freeptr: trying to free bad ptr " + ptrtext(l)), std::string::npos) << log;
    hdr(l)->check = SYSMEM_TAG_GOOD;
    sysmem_freeptr(l);
}

TEST_F(SysmemTest, NestedHeapBlocksUnwindOnFree)
{
    // Rounded sizes of 16,384 bytes and more are too large for the 8-byte heap and nest until the
    // system allocator serves them; nothing of them may end up in a free list.
    const t_ptr_size before = freelist_total();
    for (t_ptr_size size : {16352u, 16353u, 20000u, 32735u}) {
        char *p = static_cast<char *>(sysmem_newptr(size));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(hdr(p)->kind, SYSMEM_TAG_SMAL);
        std::memset(p, 1, size);
        EXPECT_EQ(syslog_of([&] { sysmem_freeptr(p); }), "");
    }
    EXPECT_EQ(freelist_total(), before);
}

TEST_F(SysmemTest, ResizeKeepsDataAndClearsOnlyTheGrownTail)
{
    char *p = static_cast<char *>(sysmem_newptr(100));
    std::memset(p, 0xaa, 100);
    p = static_cast<char *>(sysmem_resizeptrclear(p, 40000)); // small to large
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(sysmem_ptrsize(p), 40000u);
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(static_cast<unsigned char>(p[i]), 0xaa) << i;
    for (int i = 100; i < 40000; ++i)
        ASSERT_EQ(p[i], 0) << i;
    p = static_cast<char *>(sysmem_resizeptr(p, 10)); // shrinks, keeps the prefix
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(sysmem_ptrsize(p), 10u);
    EXPECT_EQ(static_cast<unsigned char>(p[9]), 0xaa);
    EXPECT_EQ(sysmem_resizeptr(p, 0), nullptr); // frees p

    char *n = static_cast<char *>(sysmem_resizeptr(nullptr, 30)); // null: a new block
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(sysmem_ptrsize(n), 30u);
    sysmem_freeptr(n);
    EXPECT_EQ(sysmem_resizeptr(nullptr, 0), nullptr);
}

TEST_F(SysmemTest, FailedResizeKeepsTheOldBlock)
{
    char *p = static_cast<char *>(sysmem_newptr(64));
    std::strcpy(p, "keep me");
    const std::string log = syslog_of([&] { EXPECT_EQ(sysmem_resizeptr(p, SIZE_MAX - 8), nullptr); });
    EXPECT_NE(log.find("sysmem_newptr: unable to allocate block of size"), std::string::npos) << log;
    EXPECT_EQ(hdr(p)->check, SYSMEM_TAG_GOOD);
    EXPECT_STREQ(p, "keep me");
    EXPECT_EQ(sysmem_resizeptrclear(p, SIZE_MAX - 8), nullptr);
    EXPECT_STREQ(p, "keep me");
    sysmem_freeptr(p);
}

TEST_F(SysmemTest, CopyptrHandlesOverlap)
{
    char buf[16] = "abcdefgh";
    sysmem_copyptr(buf, buf + 2, 8);
    EXPECT_STREQ(buf, "ababcdefgh");
    sysmem_copyptr(nullptr, buf, 4); // ignored
    EXPECT_STREQ(buf, "ababcdefgh");
}

TEST_F(SysmemTest, Getbytes16IsHeaderlessAndAligned)
{
    void *a = getbytes16(24);
    void *b = getbytes16(24);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % 16, 0u);
    EXPECT_GE(std::abs(static_cast<char *>(b) - static_cast<char *>(a)), 32);
    freebytes16(b, 24);
    freebytes16(a, 24);
    EXPECT_EQ(getbytes16(20), a); // same class (32 bytes), last in first out
    freebytes16(a, 20);
    void *big = getbytes16(9000); // beyond the 16-byte heap: a pointer block
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(sysmem_ptrsize(big), 9008u);
    freebytes16(big, 9000);
    EXPECT_EQ(getbytes16(0), nullptr);
}

void recording_free(void *p, void *rawclass)
{
    static_cast<void **>(rawclass)[3] = p; // the fourth word records the call
}

TEST_F(SysmemTest, FreerawCallsTheRecordsFreeFunction)
{
    void *rawclass[4] = {nullptr, nullptr, reinterpret_cast<void *>(&recording_free), nullptr};
    void *p = sysmem_newptr(48);
    freeraw(p, rawclass);
    EXPECT_EQ(rawclass[3], p);
    void *plain[4] = {nullptr, nullptr, nullptr, nullptr};
    void *q = sysmem_newptr(48);
    EXPECT_EQ(syslog_of([&] { freeraw(q, plain); }), "");
}

TEST_F(SysmemTest, HeapTotalsCountFreeListsAndStatistics)
{
    t_memoryheap *heap = memoryheap_new(65536, 8, 64);
    ASSERT_NE(heap, nullptr);
    EXPECT_EQ(heap->mh_shift, 3u);
    EXPECT_EQ(heap->mh_sizemask & 504, 0u); // largest class fits
    EXPECT_NE(heap->mh_sizemask & 512, 0u); // 64 x 8 is too large
    void *a = memoryheap_getbytes(heap, 10); // rounded to 16
    void *b = memoryheap_getbytes(heap, 100); // rounded to 104
    void *c = memoryheap_getbytes(heap, 100);
    EXPECT_EQ(heap->mh_bytesgot, 16u + 104u + 104u);
    EXPECT_EQ(memoryheap_total(heap), 0u);
    memoryheap_freebytes(heap, a, 10);
    memoryheap_freebytes(heap, b, 100);
    memoryheap_freebytes(heap, c, 100);
    EXPECT_EQ(memoryheap_total(heap), 16u + 2 * 104u);
    EXPECT_EQ(heap->mh_bytesfreed, heap->mh_bytesgot);
    void *huge = memoryheap_getbytes(heap, 600); // too large for this heap: a pointer block
    EXPECT_EQ(sysmem_ptrsize(huge), 600u);
    memoryheap_freebytes(heap, huge, 600);
    EXPECT_EQ(memoryheap_getbytes(heap, 0), nullptr);
    memoryheap_dispose(heap);

    EXPECT_EQ(memoryheap_new(65536, 12, 64), nullptr); // granularity must be a power of two
}

TEST_F(SysmemTest, RegionSwitchAndMemoryIsLow)
{
    t_memoryheap *heap = memoryheap_new(32768, 8, 256);
    ASSERT_NE(heap, nullptr);
    g_nox_memislow = 0;

    // With a spare ready, crossing the end switches to the spare and prepares the next one.
    memoryheap_poll(heap);
    char *spare = heap->mh_spare;
    ASSERT_NE(spare, nullptr);
    char *firstregion_end = heap->mh_end;
    std::vector<char *> got;
    while (heap->mh_end == firstregion_end)
        got.push_back(static_cast<char *>(memoryheap_getbytes(heap, 2000)));
    EXPECT_EQ(got.back(), spare);
    EXPECT_EQ(heap->mh_end, spare + 32768);
    EXPECT_EQ(heap->mh_lowwater, heap->mh_end - 1024);
    EXPECT_NE(heap->mh_spare, nullptr);
    EXPECT_NE(heap->mh_spare, spare);
    EXPECT_EQ(g_nox_memislow, 0);

    // With no spare to be had, crossing the low-water mark raises the flag and the end gives null.
    const t_ptr_uint regionsize = heap->mh_regionsize;
    heap->mh_spare = nullptr;
    heap->mh_regionsize = SIZE_MAX - 8; // no system allocation of that size can succeed
    void *p = nullptr;
    int n = 0;
    while ((p = memoryheap_getbytes(heap, 2000)) != nullptr && n < 100)
        ++n;
    EXPECT_EQ(p, nullptr);
    EXPECT_LE(n, 16);
    EXPECT_EQ(g_nox_memislow, 1);
    // A freed block still serves its class.
    memoryheap_freebytes(heap, got.front(), 2000);
    EXPECT_EQ(memoryheap_getbytes(heap, 2000), got.front());
    heap->mh_regionsize = regionsize;
    g_nox_memislow = 0;
    memoryheap_dispose(heap);
}

TEST_F(SysmemTest, ReportAndReset)
{
    nox_test_console_clear();
    utils_resetcount();
    char *p = getbytes(100); // 132 bytes with the header, 136 rounded
    freebytes(p);
    utils_report();
    const auto lines = nox_test_console_take();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "post: s_util_heap_nox_mem: gb 136, fb 136");
    EXPECT_EQ(lines[1], "post: s_util_heap_nox_16mem: gb 0, fb 0");
    utils_poll(); // spares are ready afterwards
    EXPECT_NE(s_util_heap_nox_mem->mh_spare, nullptr);
    EXPECT_NE(s_util_heap_nox_16mem->mh_spare, nullptr);
}

TEST_F(SysmemTest, ConcurrentAllocationKeepsBlocksApart)
{
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t] {
            std::vector<unsigned char *> mine;
            for (int i = 0; i < 4000; ++i) {
                const t_ptr_size size = 1 + (i * 37 + t * 11) % 600;
                auto *p = static_cast<unsigned char *>(sysmem_newptr(size));
                std::memset(p, t, size);
                mine.push_back(p);
                if (i % 3 == 2) {
                    unsigned char *q = mine[mine.size() / 2];
                    mine.erase(mine.begin() + static_cast<long>(mine.size() / 2));
                    for (t_ptr_size k = 0; k < sysmem_ptrsize(q); ++k)
                        ASSERT_EQ(q[k], t);
                    sysmem_freeptr(q);
                }
            }
            for (unsigned char *p : mine)
                sysmem_freeptr(p);
        });
    }
    for (auto &th : threads)
        th.join();
}

// New blocks of different sizes come one after the other in the order they are asked for (an
// object next to its outlets), not in runs of one size: of 31 steps between 32 blocks of two
// alternating sizes, only those where the thread takes a new chunk may jump. In a child process
// with fresh heaps, so no freed block of those sizes is handed out first.
TEST_F(SysmemTest, NewBlocksLieInTheOrderTheyWereAsked)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    static constexpr t_ptr_size kSizes[2] = {380, 452};
    EXPECT_EXIT(
        {
            utils_free();
            utils_init();
            std::vector<char *> made;
            std::thread([&] {
                for (int i = 0; i < 32; ++i)
                    made.push_back(static_cast<char *>(sysmem_newptr(kSizes[i % 2])));
            }).join();
            int adjacent = 0;
            for (int i = 0; i + 1 < 32; ++i) {
                const t_ptr_size block = (kSizes[i % 2] + 32 + 7) / 8 * 8;
                adjacent += made[i + 1] - made[i] == static_cast<std::ptrdiff_t>(block);
            }
            std::_Exit(adjacent >= 24 ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

// A thread that frees many blocks gives them back in whole lists; another thread takes them
// again: every block comes back exactly once and the free-list total counts each of them.
TEST_F(SysmemTest, BlocksFreedInBulkOnOneThreadServeAnother)
{
    constexpr int kCount = 1000;
    constexpr t_ptr_size kSize = 200;
    std::vector<void *> made(kCount);
    for (void *&p : made)
        p = sysmem_newptr(kSize);
    const t_ptr_size block = sysmem_ptrsize(made[0]) + 32; // the header is counted too
    const t_ptr_size before = freelist_total();
    std::thread([&] {
        for (void *p : made)
            sysmem_freeptr(p);
    }).join(); // the thread's own list goes back when it ends
    EXPECT_EQ(freelist_total() - before, kCount * block);

    std::vector<void *> again(kCount);
    std::thread([&] {
        for (int i = 0; i < kCount; ++i) {
            again[i] = sysmem_newptr(kSize);
            std::memset(again[i], i & 0xff, kSize);
        }
    }).join();
    EXPECT_EQ(freelist_total(), before);
    std::vector<void *> sorted = again;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end());
    for (int i = 0; i < kCount; ++i)
        ASSERT_EQ(static_cast<unsigned char *>(again[i])[kSize - 1], i & 0xff);
    for (void *p : again)
        sysmem_freeptr(p);
}

// ---- carving scopes --------------------------------------------------------------------------

using nox_kernel_internal::SysmemCarving;

// Frees the blocks, every other one through freebytes and the rest through sysmem_freeptr.
void free_both_ways(const std::vector<void *> &made)
{
    for (size_t i = 0; i < made.size(); ++i) {
        if (i % 2)
            freebytes(made[i]);
        else
            sysmem_freeptr(made[i]);
    }
}

// The bytes of the carving and placement chunks in use.
uint64_t chunk_bytes()
{
    uint64_t bytes = 0;
    nox_kernel_internal::sysmem_carving_stats(nullptr, &bytes);
    return bytes;
}

// Frees all the blocks but the last on another thread: the last one's chunk (`chunk` bytes)
// stays for it, and once it is freed too the chunk bytes are back to `before`.
void free_on_another_thread_but_last(std::vector<unsigned char *> &made, uint64_t before, uint64_t chunk)
{
    unsigned char *kept = made.back();
    made.pop_back();
    std::thread([&] {
        for (unsigned char *p : made)
            sysmem_freeptr(p);
    }).join();
    EXPECT_EQ(chunk_bytes() - before, chunk);
    sysmem_freeptr(kept);
    EXPECT_EQ(chunk_bytes(), before);
}

// Inside a scope, blocks up to 2,048 bytes are carved one after the other (8-byte steps, the
// header included) and carry the usual header; larger ones, and every block outside the outermost
// scope, are made as before.
TEST_F(SysmemTest, CarvingScopeDecidesWhichBlocksAreCarved)
{
    struct Case {
        t_ptr_size size;
        t_ptr_uint kind;
    };
    const Case inside[] = {{1, SYSMEM_TAG_AREN},     {24, SYSMEM_TAG_AREN},   {2048, SYSMEM_TAG_AREN},
                           {2049, SYSMEM_TAG_SMAL},  {40000, SYSMEM_TAG_LARG}};
    std::vector<void *> made;
    {
        SysmemCarving outer;
        char *previous = nullptr;
        t_ptr_size previous_size = 0;
        for (const Case &c : inside) {
            SCOPED_TRACE(c.size);
            void *p = sysmem_newptr(c.size);
            ASSERT_NE(p, nullptr);
            made.push_back(p);
            EXPECT_EQ(hdr(p)->kind, c.kind);
            EXPECT_EQ(hdr(p)->size, c.size);
            EXPECT_EQ(hdr(p)->check, SYSMEM_TAG_GOOD);
            EXPECT_EQ(hdr(p)->zero, 0u);
            if (c.kind == SYSMEM_TAG_AREN) {
                EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 8, 0u);
                if (previous) {
                    EXPECT_EQ(static_cast<char *>(p) - previous,
                              static_cast<std::ptrdiff_t>((previous_size + 32 + 7) / 8 * 8));
                }
            }
            previous = c.kind == SYSMEM_TAG_AREN ? static_cast<char *>(p) : nullptr;
            previous_size = c.size;
        }
        {
            SysmemCarving inner; // nested: the outer scope still carves after it ends
        }
        void *after_inner = sysmem_newptr(100);
        EXPECT_EQ(hdr(after_inner)->kind, SYSMEM_TAG_AREN);
        made.push_back(after_inner);
        void *clear = sysmem_newptrclear(300);
        EXPECT_EQ(hdr(clear)->kind, SYSMEM_TAG_AREN);
        EXPECT_TRUE(std::all_of(static_cast<char *>(clear), static_cast<char *>(clear) + 300,
                                [](char b) { return b == 0; }));
        made.push_back(clear);
    }
    void *outside = sysmem_newptr(100);
    EXPECT_EQ(hdr(outside)->kind, SYSMEM_TAG_SMAL);
    made.push_back(outside);
    free_both_ways(made);
}

// A carved block is resized, copied and freed as any other; a resize gives a block of the
// current kind (carved only inside a scope) with the data kept.
TEST_F(SysmemTest, CarvedBlocksResizeAndFreeAsOthers)
{
    char *p;
    {
        SysmemCarving carving;
        p = static_cast<char *>(sysmem_newptr(40));
        std::memset(p, 'a', 40);
        p = static_cast<char *>(sysmem_resizeptrclear(p, 1000));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(hdr(p)->kind, SYSMEM_TAG_AREN);
        EXPECT_EQ(std::string(p, 40), std::string(40, 'a'));
        EXPECT_EQ(std::string(p + 40, 960), std::string(960, '\0'));
    }
    p = static_cast<char *>(sysmem_resizeptr(p, 20));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(hdr(p)->kind, SYSMEM_TAG_SMAL);
    EXPECT_EQ(std::string(p, 20), std::string(20, 'a'));
    sysmem_freeptr(p);
}

// Many blocks across several chunks never overlap, and a chunk is given back when its last block
// is freed, on whichever thread that happens; one live block keeps its chunk.
TEST_F(SysmemTest, ChunksGoBackWithTheirLastBlockOnAnyThread)
{
    constexpr int kCount = 3000; // about five chunks
    uint64_t blocks0 = 0;
    nox_kernel_internal::sysmem_carving_stats(&blocks0, nullptr);
    const uint64_t before = chunk_bytes();
    std::vector<unsigned char *> made;
    {
        SysmemCarving carving;
        for (int i = 0; i < kCount; ++i) {
            const t_ptr_size size = 1 + (i * 53) % 200;
            auto *p = static_cast<unsigned char *>(sysmem_newptr(size));
            ASSERT_NE(p, nullptr);
            std::memset(p, i & 0xff, size);
            made.push_back(p);
        }
    }
    for (int i = 0; i < kCount; ++i) {
        for (t_ptr_size k = 0; k < sysmem_ptrsize(made[i]); ++k) {
            ASSERT_EQ(made[i][k], i & 0xff) << i;
        }
    }
    uint64_t blocks1 = 0;
    nox_kernel_internal::sysmem_carving_stats(&blocks1, nullptr);
    EXPECT_EQ(blocks1 - blocks0, static_cast<uint64_t>(kCount));
    EXPECT_GE(chunk_bytes() - before, 4u * 65536u);
    free_on_another_thread_but_last(made, before, 65536u);
}

#if defined(__SANITIZE_ADDRESS__)
// Under the address sanitizer a freed carved block stays unreadable while its chunk lives.
TEST_F(SysmemTest, FreedCarvedBlockIsPoisoned)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            SysmemCarving carving;
            volatile char *p = static_cast<char *>(sysmem_newptr(64));
            void *other = sysmem_newptr(64); // keeps the chunk
            sysmem_freeptr(const_cast<char *>(p));
            (void)p[3];
            sysmem_freeptr(other);
        },
        "use-after-poison");
}
#endif

// Scopes are per thread: another thread's blocks are made as usual meanwhile.
TEST_F(SysmemTest, CarvingScopeIsPerThread)
{
    SysmemCarving carving;
    void *mine = sysmem_newptr(64);
    void *theirs = nullptr;
    std::thread([&] { theirs = sysmem_newptr(64); }).join();
    EXPECT_EQ(hdr(mine)->kind, SYSMEM_TAG_AREN);
    EXPECT_EQ(hdr(theirs)->kind, SYSMEM_TAG_SMAL);
    sysmem_freeptr(mine);
    sysmem_freeptr(theirs);
}

// ---- placement scopes ------------------------------------------------------------------------

using nox_kernel_internal::SysmemPlacement;
using nox_kernel_internal::sysmem_newptr_placed;

// Inside a placement scope only blocks asked for as placed (up to 2,048 bytes) are carved, from
// chunks of their own: placed blocks follow one another whatever other blocks (carved in a
// carving scope, or from the heap) are made between them. Outside the scope, and on other
// threads, a placed request is an ordinary block.
TEST_F(SysmemTest, PlacementScopeCarvesOnlyPlacedBlocks)
{
    std::vector<void *> made;
    auto keep = [&](void *p) {
        EXPECT_NE(p, nullptr);
        made.push_back(p);
        return p;
    };
    {
        SysmemPlacement place;
        SysmemCarving carving;
        char *a = static_cast<char *>(keep(sysmem_newptr_placed(100)));
        EXPECT_EQ(hdr(keep(sysmem_newptr(100)))->kind, SYSMEM_TAG_AREN);
        EXPECT_EQ(hdr(keep(getbytes(100)))->kind, SYSMEM_TAG_SMAL);
        {
            SysmemPlacement nested;
            char *b = static_cast<char *>(keep(sysmem_newptr_placed(2048)));
            EXPECT_EQ(b - a, (100 + 32 + 7) / 8 * 8);
        }
        struct Case {
            t_ptr_size size;
            t_ptr_uint kind;
        };
        for (const Case &c : {Case{1, SYSMEM_TAG_PLAC}, Case{2049, SYSMEM_TAG_SMAL}, Case{40000, SYSMEM_TAG_LARG}}) {
            SCOPED_TRACE(c.size);
            void *p = keep(sysmem_newptr_placed(c.size));
            EXPECT_EQ(hdr(p)->kind, c.kind);
            EXPECT_EQ(hdr(p)->size, c.size);
            EXPECT_EQ(hdr(p)->check, SYSMEM_TAG_GOOD);
            EXPECT_EQ(hdr(p)->zero, 0u);
        }
        EXPECT_EQ(hdr(a)->kind, SYSMEM_TAG_PLAC);
        void *theirs = nullptr;
        std::thread([&] { theirs = sysmem_newptr_placed(64); }).join();
        EXPECT_EQ(hdr(keep(theirs))->kind, SYSMEM_TAG_SMAL);
    }
    EXPECT_EQ(hdr(keep(sysmem_newptr_placed(100)))->kind, SYSMEM_TAG_SMAL);
    {
        SysmemCarving carving; // a carving scope alone does not place
        EXPECT_EQ(hdr(keep(sysmem_newptr_placed(100)))->kind, SYSMEM_TAG_AREN);
    }
    free_both_ways(made);
}

// Placed blocks are resized and freed as any other; their chunks (8 KB) are counted with the
// carved ones and go back with their last block, on any thread.
TEST_F(SysmemTest, PlacedChunksGoBackWithTheirLastBlock)
{
    const uint64_t before = chunk_bytes();
    std::vector<unsigned char *> made;
    {
        SysmemPlacement place;
        for (int i = 0; i < 300; ++i) { // about five chunks
            const t_ptr_size size = 1 + (i * 53) % 200;
            auto *p = static_cast<unsigned char *>(sysmem_newptr_placed(size));
            ASSERT_NE(p, nullptr);
            std::memset(p, i & 0xff, size);
            made.push_back(p);
        }
        EXPECT_GE(chunk_bytes() - before, 4u * 8192u);
        auto *grown = static_cast<unsigned char *>(sysmem_resizeptr(made[0], 400));
        ASSERT_NE(grown, nullptr);
        EXPECT_EQ(grown[0], 0);
        made[0] = grown;
    }
    for (size_t i = 1; i < made.size(); ++i)
        for (t_ptr_size k = 0; k < sysmem_ptrsize(made[i]); ++k)
            ASSERT_EQ(made[i][k], i & 0xff) << i;
    free_on_another_thread_but_last(made, before, 8192u);
}

// Blocks made before the heaps exist, and the heaps' disposal, need a process of their own.
TEST_F(SysmemTest, BlocksOutliveHeapStartAndDisposal)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            utils_free();
            if (g_util_heap_init || s_util_heap_nox_mem)
                std::_Exit(2);
            char *early = static_cast<char *>(sysmem_newptr(100));
            char *early2 = static_cast<char *>(sysmem_newptr(100));
            if (hdr(early)->kind != SYSMEM_TAG_LARG)
                std::_Exit(3);
            utils_init();
            if (!g_util_heap_init)
                std::_Exit(4);
            const t_ptr_size before = freelist_total();
            sysmem_freeptr(early); // back to the system allocator, by its tag
            freebytes(early2);     // likewise: a 'LARG' block never joins a free list
            if (freelist_total() != before)
                std::_Exit(5);
            std::_Exit(0);
        },
        testing::ExitedWithCode(0), "");
}

// ---- handles --------------------------------------------------------------------------------------

TEST_F(SysmemTest, HandleBasics)
{
    t_handle h = sysmem_newhandleclear(10);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(sysmem_handlesize(h), 10u);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ((*h)[i], 0);
    std::memcpy(*h, "0123456789", 10);
    EXPECT_EQ(sysmem_resizehandle(h, 100000), 0);
    EXPECT_EQ(sysmem_handlesize(h), 100000u);
    EXPECT_EQ(std::memcmp(*h, "0123456789", 10), 0);
    EXPECT_EQ(sysmem_resizehandle(h, 4), 0);
    EXPECT_EQ(std::memcmp(*h, "0123", 4), 0);
    sysmem_freehandle(h);

    t_handle e = sysmem_newhandle(0);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(sysmem_handlesize(e), 0u);
    sysmem_freehandle(e);
    EXPECT_EQ(sysmem_handlesize(nullptr), 0u);
}

TEST_F(SysmemTest, LockhandleAnswersThePreviousState)
{
    struct Case {
        bool lockedbefore;
        long lock;
        short answer;
        bool lockedafter;
    } cases[] = {{false, 0, 0, false}, {false, 1, 0, true}, {true, 0, 128, false}, {true, 1, 128, true}};
    for (const Case &c : cases) {
        t_handle h = sysmem_newhandle(8);
        if (c.lockedbefore)
            sysmem_hlock(h);
        EXPECT_EQ(sysmem_lockhandle(h, c.lock), c.answer);
        EXPECT_EQ(sysmem_lockhandle(h, 0) != 0, c.lockedafter);
        sysmem_freehandle(h);
    }
}

TEST_F(SysmemTest, LockedHandleDoesNotMove)
{
    t_handle h = sysmem_newhandle(16);
    std::memcpy(*h, "locked data here", 16);
    sysmem_hlock(h);
    char *data = *h;
    std::string log = syslog_of([&] { EXPECT_NE(sysmem_resizehandle(h, 1 << 20), 0); });
    EXPECT_NE(log.find("sysmem_resizehandle: allocsize 16 is not equal to requested size 1048576"), std::string::npos)
        << log;
    EXPECT_EQ(*h, data);
    EXPECT_EQ(sysmem_handlesize(h), 16u);
    EXPECT_EQ(sysmem_resizehandle(h, 8), 0); // shrinking happens in place
    EXPECT_EQ(*h, data);
    sysmem_hunlock(h);
    EXPECT_EQ(sysmem_resizehandle(h, 1 << 20), 0);
    EXPECT_EQ(std::memcmp(*h, "locked d", 8), 0);
    sysmem_freehandle(h);
}

t_handle handle_of(const char *bytes, size_t n)
{
    t_handle h = sysmem_newhandle(n);
    if (n)
        std::memcpy(*h, bytes, n);
    return h;
}

TEST_F(SysmemTest, TextAndBytesIntoHandles)
{
    struct Case {
        const char *bytes;
        size_t n;
    } starts[] = {{"ab\0", 3}, {"ab", 2}};
    for (const Case &c : starts) {
        t_handle h = handle_of(c.bytes, c.n);
        EXPECT_EQ(sysmem_appendtextptrtohand("cd", h), 0);
        ASSERT_EQ(sysmem_handlesize(h), 5u);
        EXPECT_EQ(std::memcmp(*h, "abcd\0", 5), 0);
        sysmem_freehandle(h);
    }
    t_handle empty = sysmem_newhandle(0);
    EXPECT_EQ(sysmem_appendtextptrtohand("x", empty), 0);
    EXPECT_EQ(sysmem_handlesize(empty), 2u);
    EXPECT_EQ(sysmem_appendtextptrtohand(nullptr, empty), -1);
    EXPECT_EQ(sysmem_appendtextptrtohand("x", nullptr), -1);
    sysmem_freehandle(empty);

    // null termination: grows by one only when needed
    struct Term {
        const char *bytes;
        size_t n;
        size_t after;
    } terms[] = {{"", 0, 1}, {"ab", 2, 3}, {"ab\0", 3, 3}};
    for (const Term &t : terms) {
        t_handle h = handle_of(t.bytes, t.n);
        EXPECT_EQ(sysmem_nullterminatehandle(h), 0);
        EXPECT_EQ(sysmem_handlesize(h), t.after);
        EXPECT_EQ((*h)[t.after - 1], 0);
        sysmem_freehandle(h);
    }
    EXPECT_EQ(sysmem_nullterminatehandle(nullptr), -1);

    t_handle h = handle_of("mid", 3);
    EXPECT_EQ(sysmem_ptrandhand("end", h, 3), 0);
    EXPECT_EQ(sysmem_ptrbeforehand("start", h, 5), 0);
    ASSERT_EQ(sysmem_handlesize(h), 11u);
    EXPECT_EQ(std::memcmp(*h, "startmidend", 11), 0);
    EXPECT_EQ(sysmem_lockhandle(h, 0), 0); // the copies leave the lock state as it was
    EXPECT_EQ(sysmem_ptrandhand(nullptr, h, 3), -1);
    EXPECT_EQ(sysmem_ptrandhand("x", h, 0), -1);
    EXPECT_EQ(sysmem_ptrbeforehand("x", nullptr, 1), -1);
    sysmem_freehandle(h);
}

// ---- protected blocks and the debug allocator -----------------------------------------------------

TEST_F(SysmemTest, ProtectedBlocks)
{
    const t_ptr_size ps = sysmem_getpagesize();
    ASSERT_GE(ps, 4096u);
    EXPECT_EQ(sysmem_newptr_protecttail(0), nullptr);
    char *p = static_cast<char *>(sysmem_newptrclear_protecttail(300));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % ps, 0u);
    for (int i = 0; i < 300; ++i)
        ASSERT_EQ(p[i], 0);
    std::memset(p, 'q', 300);
    EXPECT_EQ(sysmem_ptrsize_protecttail(p), 300u);
    p = static_cast<char *>(sysmem_resizeptrclear_protecttail(p, 500));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(sysmem_ptrsize_protecttail(p), 500u);
    EXPECT_EQ(p[299], 'q');
    EXPECT_EQ(p[300], 0);
    p = static_cast<char *>(sysmem_resizeptr_protecttail(p, 100));
    EXPECT_EQ(p[99], 'q');
    sysmem_freeptr_protecttail(p);

    // Ordinary blocks are accepted by the size, resize and free calls.
    char *o = static_cast<char *>(sysmem_newptr(40));
    EXPECT_EQ(sysmem_ptrsize_protecttail(o), 40u);
    std::strcpy(o, "ordinary");
    char *moved = static_cast<char *>(sysmem_resizeptr_protecttail(o, 80));
    EXPECT_STREQ(moved, "ordinary");
    EXPECT_EQ(sysmem_resizeptr_protecttail(moved, 0), nullptr);
    sysmem_freeptr_protecttail(nullptr);
    EXPECT_EQ(sysmem_ptrsize_protecttail(nullptr), 0u);

    int local = 0;
    EXPECT_EQ(sysmem_protect(&local, 7), -1);
}

TEST_F(SysmemTest, PageBeforeProtectedBlockIsInaccessible)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    char *p = static_cast<char *>(sysmem_newptr_protecttail(64));
    ASSERT_NE(p, nullptr);
    EXPECT_DEATH({ *(volatile char *)(p - 1) = 1; }, "");
    sysmem_freeptr_protecttail(p);
}

TEST_F(SysmemTest, DebugAllocatorFootersAndPageAlignedMode)
{
    char *p = static_cast<char *>(q51_debug_malloc(100));
    ASSERT_NE(p, nullptr);
    EXPECT_GE(q51_debug_malloc_size(p), 164u);
    EXPECT_EQ(syslog_of([&] { EXPECT_EQ(q51_debug_malloc_footer_test(p), 100u); }), "");
    p[100] ^= 1; // an overrun into the footer
    const std::string log = syslog_of([&] { q51_debug_malloc_footer_test(p); });
    EXPECT_NE(log.find("sysmem_ptrsize: seems like pointer " + ptrtext(p) + " has corrupted footer"),
              std::string::npos)
        << log;
    q51_debug_free(p);
    EXPECT_EQ(q51_debug_malloc(0), nullptr);

    q51_debug_setpagealign(1);
    const t_ptr_size ps = sysmem_getpagesize();
    char *a = static_cast<char *>(q51_debug_malloc(100));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ((reinterpret_cast<uintptr_t>(a) + 100) % ps, 0u); // ends on the page boundary
    EXPECT_EQ(q51_debug_malloc_footer_test(a), 100u);
    std::memset(a, 1, 100);
    q51_debug_setpagealign(0);
    q51_debug_free(a); // still recognised after the mode is switched off
    q51_debug_free(nullptr);
}

} // namespace
