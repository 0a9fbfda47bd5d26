// Memory kept by loading and freeing a patcher: the chunks its file's tree and its records were
// carved from go back with it, and once the caches that loads fill on purpose are full, loading and
// freeing the same patcher again and again keeps nothing in the kernel's heaps but its ids.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "core/files/loader.h"
#include "core/kernel/kernel_internal.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "jpatcherlib/model/jpatcher.h"
#include "tests/support/model/builtins_test_boot.h"
#include "tests/support/model/patcher_test_boot.h"

namespace {

// Bytes of the carving and placement chunks in use (whole chunks).
uint64_t chunk_bytes()
{
    uint64_t bytes = 0;
    nox_kernel_internal::sysmem_carving_stats(nullptr, &bytes);
    return bytes;
}

// Bytes in use in the two process heaps (by their own statistics) and in the chunks.
long long heap_live()
{
    long long n = (long long)chunk_bytes();
    for (t_memoryheap *h : {s_util_heap_nox_mem, s_util_heap_nox_16mem})
        if (h)
            n += (long long)__atomic_load_n(&h->mh_bytesgot, __ATOMIC_RELAXED) -
                 (long long)__atomic_load_n(&h->mh_bytesfreed, __ATOMIC_RELAXED);
    return n;
}

// A chain of `n` "+ 1" boxes joined by patch cords, with a subpatcher holding one more.
std::string chain_text(int n)
{
    std::string t = R"({"patcher":{"fileversion":1,"rect":[10.0,10.0,400.0,300.0],"boxes":[)";
    for (int i = 1; i <= n; i++)
        t += (i > 1 ? "," : "") + std::string(R"({"box":{"id":"obj-)") + std::to_string(i) +
             R"(","noxclass":"newobj","text":"+ 1","numinlets":2,"numoutlets":1,"patching_rect":[)" +
             std::to_string(20 + i * 50) + R"(.0,20.0,40.0,22.0]}})";
    t += R"(,{"box":{"id":"obj-sub","noxclass":"newobj","text":"p inner","patching_rect":[20.0,80.0,60.0,22.0],)"
         R"("patcher":{"boxes":[{"box":{"id":"obj-1","noxclass":"newobj","text":"+ 2",)"
         R"("patching_rect":[10.0,10.0,40.0,22.0]}}],"lines":[]}}}],"lines":[)";
    for (int i = 1; i < n; i++)
        t += (i > 1 ? "," : "") + std::string(R"({"patchline":{"source":["obj-)") + std::to_string(i) +
             R"(",0],"destination":["obj-)" + std::to_string(i + 1) + R"(",0]}})";
    return t + "]}}";
}

class PatcherLoadMemory : public ::testing::Test {
protected:
    void SetUp() override
    {
        nox_test_boot_patcher();
        builtins_test_boot();
    }
};

void load_and_free(const std::string &text)
{
    t_object *p = jpatcher_load_frombuffer("memory.noxpat", 0, text.data(), (long)text.size(), 0, nullptr);
    ASSERT_NE(p, nullptr);
    object_free(p);
}

// Reading the file carves its tree from chunks and the load places its boxes' records in chunks
// of their own: once the patcher is freed, no block holds any of them, whatever the patcher.
TEST_F(PatcherLoadMemory, ChunksGoBackWithEachPatcher)
{
    const std::string texts[] = {chain_text(1), chain_text(20), chain_text(300)};
    for (const std::string &text : texts)
        for (int round = 0; round < 3; round++) {
            const uint64_t before = chunk_bytes();
            load_and_free(text);
            EXPECT_EQ(chunk_bytes(), before) << text.size() << " bytes of text, round " << round;
        }
}

// Each loaded patcher takes ids that are never used again (symbols, kept for the run like every
// symbol), and fills caches that stop growing: the names released for reuse (reused once more
// than 10,000 wait), and the slot lists of the registry's and the id table's slots. Once they are
// full, loading and freeing keeps nothing but the id symbols.
TEST_F(PatcherLoadMemory, LoadAndFreeKeepOnlyTheIdSymbols)
{
    // Past the 10,000 released names that wait before one is reused, every slot of the registry's
    // name table the names fall in has its list.
    const std::string empty = R"({"patcher":{"boxes":[],"lines":[]}})";
    for (int i = 0; i < 10100; i++)
        load_and_free(empty);
    const std::string text = chain_text(20);
    load_and_free(text);

    // What two ids for each of the two patchers (the patcher and its subpatcher) cost: symbols of
    // the ids' length (about 20,000 patchers in, "pat-NNNNN"). Symbols are made in blocks, so the
    // same number of them may take one block more or less: the largest step is allowed for.
    constexpr int kRounds = 1000;
    long long symbols = 0, step = 0;
    for (int i = 0; i < 4 * kRounds; i++) {
        const long long s0 = heap_live();
        gensym(("pat-q" + std::to_string(1000 + i)).c_str());
        symbols += heap_live() - s0;
        step = std::max(step, heap_live() - s0);
    }

    const long long before = heap_live();
    for (int i = 0; i < kRounds; i++)
        load_and_free(text);
    const long long kept = heap_live() - before;
    // Room for a slot list made late; a dictionary or a chunk kept by each load is far more.
    EXPECT_LE(kept, symbols + step + 2048) << "kept " << kept / (double)kRounds << " bytes a round, ids cost "
                                           << symbols / (double)kRounds;
}

} // namespace
