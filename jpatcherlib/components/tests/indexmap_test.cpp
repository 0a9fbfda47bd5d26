// The index map: both lookups after appends, growth, single and multiple deletes, stable sorts,
// reordering, clearing, and refused duplicates.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "core/kernel/object.h"
#include "jpatcherlib/components/indexmap.h"
#include "tests/support/test_kernel.h"

namespace {

// Items are small fake pointers: the map never looks inside them.
void *item(uintptr_t i) { return reinterpret_cast<void *>(0x1000 + i * 16); }

// Each test gets a new map from a booted kernel with the class set up, and TearDown frees it with
// object_free.
class IndexMapTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        nox_test_boot();
        indexmap_initclass();
        map = indexmap_new();
        ASSERT_TRUE(map);
    }
    void TearDown() override { object_free(map); }
    // Appends item(0) to item(n - 1) in order; each append must succeed, so item(i) sits at index
    // i.
    void fill(long n)
    {
        for (long i = 0; i < n; i++)
            ASSERT_EQ(indexmap_append(map, item(static_cast<uintptr_t>(i))), NOX_ERR_NONE);
    }
    // Every slot and the reverse lookup agree, in the expected order.
    void expect_order(const std::vector<void *> &want)
    {
        // Checks both directions for every slot; the out index starts at -7 so a lookup that never
        // writes it cannot pass.
        ASSERT_EQ(indexmap_getsize(map), static_cast<long>(want.size()));
        for (size_t i = 0; i < want.size(); i++) {
            EXPECT_EQ(indexmap_datafromindex(map, static_cast<long>(i)), want[i]) << i;
            long index = -7;
            EXPECT_EQ(indexmap_indexfromdata(map, want[i], &index), 0);
            EXPECT_EQ(index, static_cast<long>(i));
        }
    }
    t_indexmap *map = nullptr;
};

// Capacity grows by 100 at a time, not by doubling: 100 items fill the first block and the 101st
// raises it to 200 (250 items give 300, see ClearStartsAfresh).
TEST_F(IndexMapTest, AppendsGrowByAHundredAndKeepIndices)
{
    EXPECT_EQ(map->capacity, 100);
    fill(100);
    EXPECT_EQ(map->capacity, 100);
    ASSERT_EQ(indexmap_append(map, item(100)), NOX_ERR_NONE);
    EXPECT_EQ(map->capacity, 200);
    std::vector<void *> want;
    for (uintptr_t i = 0; i <= 100; i++)
        want.push_back(item(i));
    expect_order(want);
}

// Indices -1 and the size are both out of range and give null; a failed reverse lookup returns
// nonzero and leaves the out index as it was.
TEST_F(IndexMapTest, OutOfRangeAndMissingLookups)
{
    fill(3);
    EXPECT_EQ(indexmap_datafromindex(map, -1), nullptr);
    EXPECT_EQ(indexmap_datafromindex(map, 3), nullptr);
    long index = 42;
    EXPECT_NE(indexmap_indexfromdata(map, item(99), &index), 0);
    EXPECT_EQ(index, 42); // untouched
}

// Removing item 3 of 10 closes the gap: item 4 moves to index 3 and the reverse lookup follows; a
// second delete of the same item returns -1.
TEST_F(IndexMapTest, DeletingOneMovesLaterItemsDown)
{
    fill(10);
    EXPECT_EQ(indexmap_delete(map, item(3)), 0);
    EXPECT_EQ(indexmap_getsize(map), 9);
    long index = -1;
    EXPECT_EQ(indexmap_indexfromdata(map, item(4), &index), 0);
    EXPECT_EQ(index, 3);
    EXPECT_EQ(indexmap_datafromindex(map, 3), item(4));
    EXPECT_EQ(indexmap_delete(map, item(3)), -1); // gone already: nothing changes
    EXPECT_EQ(indexmap_getsize(map), 9);
}

TEST_F(IndexMapTest, MultipleDeletes)
{
    struct Case {
        const char *what;
        std::vector<uintptr_t> gone;
        std::vector<uintptr_t> left;
    };
    const Case cases[] = {
        {"indices 1 and 3 of 5", {1, 3}, {0, 2, 4}},
        {"an item listed twice", {1, 1, 3}, {0, 2, 4}},
        {"items not in the map", {7, 1, 8}, {0, 2, 3, 4}},
        {"everything", {4, 3, 2, 1, 0}, {}},
        {"nothing present", {9}, {0, 1, 2, 3, 4}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        indexmap_clear(map);
        fill(5);
        std::vector<void *> gone, left;
        for (uintptr_t i : c.gone)
            gone.push_back(item(i));
        for (uintptr_t i : c.left)
            left.push_back(item(i));
        // Every case returns 0, even when no listed item is in the map; items listed twice or
        // absent are skipped.
        EXPECT_EQ(indexmap_delete_multi(map, static_cast<long>(gone.size()), gone.data()), 0);
        expect_order(left);
        for (void *g : gone) {
            long index = -1;
            EXPECT_NE(indexmap_indexfromdata(map, g, &index), 0);
        }
    }
}

// Sort keys: the item's number divided by 3, so items 0, 1, 2 compare equal, and so on.
long forward_by_third(void *a, void *b)
{
    // Maps item(i) back to i and groups by i / 3; the function returns 1 when a may stay before b,
    // so item 4 (key 1) before item 7 (key 2) gives 1, and equal keys give 1 too.
    auto k = [](void *p) { return (reinterpret_cast<uintptr_t>(p) - 0x1000) / 16 / 3; };
    return k(a) <= k(b);
}
// Swapping the arguments reverses the group order, yet equal keys still return 1, so a stable sort
// keeps each group's items in their current order.
long backward_by_third(void *a, void *b) { return forward_by_third(b, a); }

TEST_F(IndexMapTest, SortsAreStableAndRenumber)
{
    fill(9);
    indexmap_sort(map, backward_by_third);
    // Groups reversed, items of a group in their previous order.
    expect_order({item(6), item(7), item(8), item(3), item(4), item(5), item(0), item(1), item(2)});
    indexmap_sort(map, forward_by_third);
    expect_order({item(0), item(1), item(2), item(3), item(4), item(5), item(6), item(7), item(8)});
}

// A compare function that is no order at all still gives every item once.
long coin(void *a, void *b) { return (reinterpret_cast<uintptr_t>(a) ^ reinterpret_cast<uintptr_t>(b)) & 16; }

TEST_F(IndexMapTest, AnInconsistentCompareKeepsEveryItem)
{
    // 257 items span three capacity blocks; after sorting with a coin-flip compare, each item must
    // appear exactly once and its slot and reverse lookup must still agree.
    fill(257);
    indexmap_sort(map, coin);
    ASSERT_EQ(indexmap_getsize(map), 257);
    std::vector<bool> seen(257, false);
    for (long i = 0; i < 257; i++) {
        auto n = (reinterpret_cast<uintptr_t>(indexmap_datafromindex(map, i)) - 0x1000) / 16;
        ASSERT_LT(n, 257u);
        EXPECT_FALSE(seen[n]);
        seen[n] = true;
        long index = -1;
        EXPECT_EQ(indexmap_indexfromdata(map, indexmap_datafromindex(map, i), &index), 0);
        EXPECT_EQ(index, i);
    }
}

// A reorder list must name each current item exactly once: a repeated item, a foreign item or a
// shorter list is refused and leaves the order untouched, while a true permutation replaces it.
TEST_F(IndexMapTest, ReorderTakesOnlyAPermutation)
{
    fill(4);
    std::vector<void *> twice = {item(0), item(0), item(1), item(2)};
    EXPECT_NE(indexmap_reorder(map, 4, twice.data()), NOX_ERR_NONE);
    std::vector<void *> stranger = {item(0), item(1), item(2), item(9)};
    EXPECT_NE(indexmap_reorder(map, 4, stranger.data()), NOX_ERR_NONE);
    std::vector<void *> shorter = {item(0), item(1)};
    EXPECT_NE(indexmap_reorder(map, 2, shorter.data()), NOX_ERR_NONE);
    expect_order({item(0), item(1), item(2), item(3)}); // none of them changed anything
    std::vector<void *> order = {item(3), item(1), item(0), item(2)};
    EXPECT_EQ(indexmap_reorder(map, 4, order.data()), NOX_ERR_NONE);
    expect_order(order);
}

// 250 items need three blocks of 100, so capacity is 300; clear brings the size to 0 and capacity
// back to one block.
TEST_F(IndexMapTest, ClearStartsAfresh)
{
    fill(250);
    EXPECT_EQ(map->capacity, 300);
    indexmap_clear(map);
    EXPECT_EQ(indexmap_getsize(map), 0);
    EXPECT_EQ(map->capacity, 100);
    EXPECT_EQ(indexmap_datafromindex(map, 0), nullptr);
    ASSERT_EQ(indexmap_append(map, item(5)), NOX_ERR_NONE);
    expect_order({item(5)});
}

// Appending an item already present fails and leaves both lookups as they were.
TEST_F(IndexMapTest, ADuplicateAppendChangesNothing)
{
    fill(3);
    EXPECT_NE(indexmap_append(map, item(1)), NOX_ERR_NONE);
    expect_order({item(0), item(1), item(2)});
    // Deleting it once removes it for good: no second record was left behind.
    EXPECT_EQ(indexmap_delete(map, item(1)), 0);
    EXPECT_EQ(indexmap_delete(map, item(1)), -1);
    expect_order({item(0), item(2)});
}

} // namespace
