// Tests of the linked list: positional insertion, sorting and its stability, rotation, lookups
// and the element cache, removal with the ownership flags, walks (including callbacks that
// change the list under the walk), calls by name, and concurrent use.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdint>
#include <random>
#include <thread>
#include <utility>
#include <vector>

#include "core/kernel/class.h"
#include "core/kernel/linklist.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "tests/support/test_kernel.h"
#include "tests/support/test_objects.h"

namespace {

// A small kernel object that counts its frees and the messages it receives.
struct Probe {
    // The kernel object header comes first: the class is built with sizeof(Probe), object_alloc's
    // result is cast straight to Probe, and a kept probe's ob.o_magic is read to show it was not
    // freed.
    t_object ob;
    long value;
    long bumps;
};

// Atomic because the concurrent tests can free probes from more than one thread; each test resets
// it to zero or takes a before value before it counts frees.
std::atomic<int> g_probe_frees{0};

void probe_free(Probe *) {
    // The class passes this function as its free method, so the counter goes up once for each
    // probe the kernel frees, whether the list or the test frees it.
    g_probe_frees++;
}

void *probe_bump(Probe *x, void *by) {
    // Adds the pointer-sized argument to the running total and returns the new total as a pointer.
    // For example, methodall with 1 and then methodindex with 2 on the same probe gives 1 and then
    // 3.
    x->bumps += (long)(t_ptr_int)by;
    return (void *)(t_ptr_int)(x->bumps);
}

using nox_test::M;

t_noxclass *probe_class() {
    // The static initializer builds and registers the class once for the whole test binary, so
    // every test that calls probe_class shares one class.
    static t_noxclass *c = [] {
        t_noxclass *k = class_new("llprobe", nullptr, M(probe_free), sizeof(Probe), nullptr, 0);
        class_addmethod(k, M(probe_bump), "bump", atomtype_private, 0);
        return k;
    }();
    return c;
}

Probe *new_probe(long value = 0) {
    // value and bumps are set here by hand, and the tests compare bumps against exact totals.
    Probe *p = (Probe *)object_alloc(probe_class());
    p->value = value;
    p->bumps = 0;
    return p;
}

class LinklistTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The kernel is booted before the linklist class is set up, so calls by name and
        // object_free can find the class's methods.
        nox_test_boot();
        obex_init(); // idempotent: the boot may already have done it
        // Registers the linklist class that object_method and object_classname look up in
        // OperationsByName.
        linklist_initclass();
        // Probes left over from earlier tests must not count toward this test's expected free
        // totals.
        g_probe_frees = 0;
    }
    void TearDown() override {
        // Only lists made by refs() are tracked here. Chucking releases them without freeing
        // items, as ChuckKeepsItemsObjectFreeFreesThem shows, which matters because their items
        // are addresses of test locals.
        for (t_linklist *l : m_lists)
            linklist_chuck(l);
    }
    // A list that only refers to its items; released without touching them.
    t_linklist *refs(std::initializer_list<void *> items = {}) {
        // With the KEEP flag, delete and clear in DeleteAndClearFreeItemsByFlags free nothing. So
        // these lists can hold stack addresses such as a, b, c, x, and even nullptr.
        t_linklist *l = linklist_new();
        linklist_flags(l, LINKLIST_FLAG_KEEP);
        for (void *p : items)
            linklist_append(l, p);
        m_lists.push_back(l);
        return l;
    }
    // Reads the chain straight from head through next, without any linklist call, so a test checks
    // the real links rather than another function's view of them.
    static std::vector<void *> items(t_linklist *l) {
        std::vector<void *> v;
        for (t_linklistelem *e = l->head; e; e = e->next)
            v.push_back(e->item);
        return v;
    }
    // The chain is consistent both ways and agrees with the count.
    static void expect_consistent(t_linklist *l) {
        // Walks forward, checking that each prev points at the element just before it and that
        // tail and count agree. A failed ASSERT here returns only from this helper, and the
        // EXPECTs that follow still run.
        t_atom_long n = 0;
        t_linklistelem *prev = nullptr;
        for (t_linklistelem *e = l->head; e; e = e->next, n++) {
            ASSERT_EQ(e->prev, prev);
            prev = e;
        }
        EXPECT_EQ(l->tail, prev);
        EXPECT_EQ(n, l->count);
    }
    std::vector<t_linklist *> m_lists;

    int a_ = 0, b_ = 0, c_ = 0, x_ = 0;
    // These are four distinct addresses used only as list items and never dereferenced. The order
    // digits in the tables refer to them as 0 a, 1 b, 2 c, 3 x.
    void *a = &a_, *b = &b_, *c = &c_, *x = &x_;
};

// ---- adding and positions -------------------------------------------------------------------

TEST_F(LinklistTest, InsertIndexByPosition) {
    struct Case {
        t_atom_long index;
        std::vector<int> order; // 0 a, 1 b, 2 c, 3 x
        t_atom_long result;
    } cases[] = {
        {-3, {3, 0, 1, 2}, 0}, {0, {3, 0, 1, 2}, 0},  {1, {0, 3, 1, 2}, 1},
        {2, {0, 1, 3, 2}, 2},  {3, {0, 1, 2, 3}, 2}, {10, {0, 1, 2, 3}, 2},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.index);
        // Each case builds a fresh list, so the cases do not affect each other.
        t_linklist *l = refs({a, b, c});
        EXPECT_EQ(linklist_insertindex(l, x, k.index), k.result);
        void *names[] = {a, b, c, x};
        std::vector<void *> want;
        for (int i : k.order)
            want.push_back(names[i]);
        EXPECT_EQ(items(l), want);
        expect_consistent(l);
    }
    // Empty list and a list of one: past the end gives the former tail's position.
    t_linklist *e = refs();
    // On an empty list the call returns 0 even though there is no former tail. The second call
    // appends after a and also returns 0.
    EXPECT_EQ(linklist_insertindex(e, a, 5), 0);
    EXPECT_EQ(linklist_insertindex(e, b, 5), 0);
    EXPECT_EQ(items(e), (std::vector<void *>{a, b}));
}

TEST_F(LinklistTest, InsertAndMoveRelativeToItems) {
    t_linklist *l = refs({a, b, c});
    // Returns non-null when the anchor a is found. x goes in front of the head.
    EXPECT_NE(linklist_insertbeforeobjptr(l, x, a), nullptr);
    EXPECT_EQ(items(l), (std::vector<void *>{x, a, b, c}));
    // &l is an address that is never a list item, so it serves as a missing anchor throughout this
    // test.
    EXPECT_EQ(linklist_insertbeforeobjptr(l, x, &l), nullptr); // absent anchor: nothing added
    EXPECT_EQ(linklist_getsize(l), 4);

    // The returned element is the moved one, so the test reads x back from its item.
    t_linklistelem *m = linklist_moveafterobjptr(l, x, c);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->item, x);
    EXPECT_EQ(items(l), (std::vector<void *>{a, b, c, x}));
    EXPECT_EQ(linklist_movebeforeobjptr(l, c, a)->item, c);
    EXPECT_EQ(items(l), (std::vector<void *>{c, a, b, x}));
    EXPECT_EQ(linklist_movebeforeobjptr(l, b, b)->item, b); // same pointer: nothing moves
    EXPECT_EQ(linklist_movebeforeobjptr(l, b, &l), nullptr);
    EXPECT_EQ(items(l), (std::vector<void *>{c, a, b, x}));

    // Here the item inserted is &l and the anchor is x, which is the tail. So &l ends up at index
    // 4.
    EXPECT_NE(linklist_insertafterobjptr(l, &l, x), nullptr); // after the tail
    EXPECT_EQ(linklist_getindex(l, 4), (void *)&l);
    expect_consistent(l);

    // a is already present, so the size stays at 5.
    linklist_append_unique(l, a);
    EXPECT_EQ(linklist_getsize(l), 5);
    // Replaces the item &l with nullptr in place. The element stays, so getindex(4) then reads the
    // null item rather than failing.
    EXPECT_EQ(linklist_substitute(l, &l, nullptr), 0);
    EXPECT_EQ(linklist_substitute(l, &l, nullptr), -1); // no longer there
    EXPECT_EQ(linklist_getindex(l, 4), nullptr);
}

TEST_F(LinklistTest, InsertSortedPlacesEqualItemsByComparator) {
    static int k1 = 1, k2a = 2, k2b = 2, k3 = 3;
    // le and lt treat equal keys differently. The results show the new item goes before the first
    // item for which cmp(new, item) is non-zero: le stops at k2a (2<=2), and lt passes it and
    // stops at k3.
    auto le = [](void *p, void *q) -> long { return *(int *)p <= *(int *)q; };
    auto lt = [](void *p, void *q) -> long { return *(int *)p < *(int *)q; };
    t_linklist *l = refs({&k1, &k2a, &k3});
    EXPECT_EQ(linklist_insert_sorted(l, &k2b, le), 1); // before the equal item
    EXPECT_EQ(items(l), (std::vector<void *>{&k1, &k2b, &k2a, &k3}));
    t_linklist *m = refs({&k1, &k2a, &k3});
    EXPECT_EQ(linklist_insert_sorted(m, &k2b, lt), 2); // after it
    EXPECT_EQ(items(m), (std::vector<void *>{&k1, &k2a, &k2b, &k3}));
    static int k9 = 9;
    // No item has a key above 9, so lt never holds and the item is appended at index 4.
    EXPECT_EQ(linklist_insert_sorted(m, &k9, lt), 4); // at the end
}

// ---- reading ----------------------------------------------------------------------------------

TEST_F(LinklistTest, ReadingAndArrays) {
    t_linklist *e = refs();
    void *arr[4] = {};
    EXPECT_EQ(linklist_makearray(e, arr, 4), -1); // empty: -1, not 0
    t_linklist *l = refs({a, b, c});
    // Only the two slots asked for are filled. The call returns that count, and arr[1] gets the
    // second item.
    EXPECT_EQ(linklist_makearray(l, arr, 2), 2);
    EXPECT_EQ(arr[1], b);
    EXPECT_EQ(linklist_makearray(l, nullptr, 2), -1);
    t_atom atoms[4];
    // Each item becomes an object atom, and the return value 3 is the number of items, which here
    // is less than the room given.
    EXPECT_EQ(linklist_makeatomarray(l, 4, atoms), 3);
    EXPECT_EQ(atoms[2].type, atomtype_obj);
    EXPECT_EQ((void *)atoms[2].value.w_obj, c);

    EXPECT_EQ(linklist_getindex(l, -1), nullptr);
    EXPECT_EQ(linklist_getindex(l, 3), nullptr);
    EXPECT_EQ(linklist_getindex(l, 2), c);
    EXPECT_EQ(linklist_objptr2index(l, c), 2);
    EXPECT_EQ(linklist_objptr2index(l, x), -1);
    EXPECT_EQ(linklist_objptr2index(l, nullptr), -1);
    // Finds the index of an element pointer rather than an item. tail is the element of c.
    EXPECT_EQ(linklist_ptr2index(l, l->tail), 2);
    EXPECT_EQ(linklist_index2ptr(l, 1)->item, b);
}

TEST_F(LinklistTest, NeighboursAndTheCache) {
    t_linklist *l = refs({a, b, c});
    void *o = x;
    // Returns 0 on success and leaves the last element in the cache. The lookups below check how
    // the cache moves.
    EXPECT_EQ(linklist_last(l, &o), 0);
    EXPECT_EQ(o, c);
    EXPECT_EQ(l->cache, l->tail);
    // prev finds c and then caches the element it returns, b's, not c's.
    linklist_prev(l, c, &o);
    EXPECT_EQ(o, b);
    EXPECT_EQ(l->cache->item, b);
    linklist_next(l, c, &o);
    EXPECT_EQ(o, nullptr); // after the last
    EXPECT_EQ(l->cache, nullptr);
    linklist_prev(l, b, &o);
    EXPECT_EQ(o, a);
    t_linklistelem *cached = l->cache;
    // For an absent item the output is set to null, but the cache keeps its old value.
    linklist_prev(l, x, &o); // absent: null, cache unchanged
    EXPECT_EQ(o, nullptr);
    EXPECT_EQ(l->cache, cached);
    // Removing the cached element clears the cache.
    linklist_chuckobject(l, a);
    EXPECT_EQ(l->cache, nullptr);
    // A fresh empty list gives null for last.
    linklist_last(refs(), &o);
    EXPECT_EQ(o, nullptr);
}

TEST_F(LinklistTest, FindFirstFindAllAndIsSorted) {
    // nullptr as an item still takes index 0. So findfirst returns index 1 for x.
    t_linklist *l = refs({nullptr, x});
    void *o = nullptr;
    EXPECT_EQ(linklist_findfirst(l, &o, linklist_match, x), 1); // null items counted, skipped
    EXPECT_EQ(o, x);
    // A miss returns -1 and also clears the output pointer, which held x from the previous call.
    EXPECT_EQ(linklist_findfirst(l, &o, linklist_match, a), -1);
    EXPECT_EQ(o, nullptr);

    static int v[] = {5, 1, 7, 3};
    t_linklist *m = refs({&v[0], &v[1], &v[2], &v[3]});
    t_linklist *found = nullptr;
    // The callback gets each item and the extra argument. This one keeps the items whose value is
    // greater than 3, which are 5 and 7, in list order.
    linklist_findall(m, &found, [](void *p, void *lim) -> long { return *(int *)p > *(int *)lim; },
                     &v[3]);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(items(found), (std::vector<void *>{&v[0], &v[2]}));
    // found is a separate list holding the same items. Chucking it frees the list without the ints
    // that m still points to.
    linklist_chuck(found);
    // When nothing matches, no list is made and found is left null.
    linklist_findall(m, &found, linklist_match, x);
    EXPECT_EQ(found, nullptr);

    auto le = [](void *p, void *q) -> long { return *(int *)p <= *(int *)q; };
    EXPECT_EQ(linklist_issorted(m, le), 0);
    linklist_sort(m, le);
    EXPECT_EQ(linklist_issorted(m, le), 1);
    // A null list counts as sorted.
    EXPECT_EQ(linklist_issorted(nullptr, le), 1);
}

// ---- reordering -------------------------------------------------------------------------------

struct Keyed {
    int key;
    int tag;
};

TEST_F(LinklistTest, SortStabilityDependsOnTheComparator) {
    // Two entries share key 2, and tag records their input order so a reordering of equal keys
    // shows up.
    Keyed k2a{2, 0}, k1{1, 1}, k2b{2, 2};
    auto le = [](void *p, void *q) -> long { return ((Keyed *)p)->key <= ((Keyed *)q)->key; };
    auto lt = [](void *p, void *q) -> long { return ((Keyed *)p)->key < ((Keyed *)q)->key; };
    t_linklist *l = refs({&k2a, &k1, &k2b});
    // With le, equal keys keep their input order: k2a before k2b. With lt, m below reverses them.
    linklist_sort(l, le);
    EXPECT_EQ(items(l), (std::vector<void *>{&k1, &k2a, &k2b}));
    t_linklist *m = refs({&k2a, &k1, &k2b});
    linklist_sort(m, lt);
    EXPECT_EQ(items(m), (std::vector<void *>{&k1, &k2b, &k2a}));
}

TEST_F(LinklistTest, SortMatchesStableSortAtManySizes) {
    auto le = [](void *p, void *q) -> long { return ((Keyed *)p)->key <= ((Keyed *)q)->key; };
    // A fixed seed makes the data the same on every run. Sizes 0 to 4097 cover empty, tiny and
    // large lists.
    std::mt19937 rng(7);
    for (int n : {0, 1, 2, 3, 5, 8, 17, 64, 1000, 4097}) {
        SCOPED_TRACE(n);
        std::vector<Keyed> data(n);
        for (int i = 0; i < n; i++)
            data[i] = {(int)(rng() % 50), i};
        t_linklist *l = refs();
        for (auto &k : data)
            linklist_append(l, &k);
        linklist_sort(l, le);
        std::vector<Keyed *> want;
        for (auto &k : data)
            want.push_back(&k);
        // stable_sort on key< is the reference. It must equal the list sorted with le, which keeps
        // equal keys in input order.
        std::stable_sort(want.begin(), want.end(),
                         [](Keyed *p, Keyed *q) { return p->key < q->key; });
        std::vector<void *> wantv(want.begin(), want.end());
        EXPECT_EQ(items(l), wantv);
        expect_consistent(l);
    }
}

TEST_F(LinklistTest, RotateReverseSwapShuffle) {
    struct Case {
        t_atom_long n;
        std::vector<int> order;
    } cases[] = {
        {1, {2, 0, 1}},  {-1, {1, 2, 0}},        {4, {2, 0, 1}},        {-4, {1, 2, 0}},
        {0, {0, 1, 2}},  {3, {0, 1, 2}},         {INT64_MAX, {2, 0, 1}}, // 2^63-1 = 1 mod 3
        {INT64_MIN, {2, 0, 1}}, // -2^63 = 2 mod 3 to the left, the same as 1 to the right
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.n);
        t_linklist *l = refs({a, b, c});
        linklist_rotate(l, k.n);
        void *names[] = {a, b, c};
        std::vector<void *> want;
        for (int i : k.order)
            want.push_back(names[i]);
        EXPECT_EQ(items(l), want);
        expect_consistent(l);
    }
    t_linklist *one = refs({a});
    // Rotating a single item changes nothing.
    linklist_rotate(one, 1);
    EXPECT_EQ(items(one), (std::vector<void *>{a}));

    t_linklist *l = refs({a, b, c, x});
    linklist_reverse(l);
    EXPECT_EQ(items(l), (std::vector<void *>{x, c, b, a}));
    expect_consistent(l);
    // After the reverse, x is at the head. Flag 2 is set on its element before the swap.
    linklist_objptrflags(l, x, 2);
    // Swaps the items at indexes 0 and 3 but leaves the elements in place. So the head element,
    // still carrying flag 2, now holds a.
    linklist_swap(l, 0, 3);
    EXPECT_EQ(items(l), (std::vector<void *>{a, c, b, x}));
    EXPECT_EQ(l->head->flags, 2); // element flags stay with their position
    linklist_swap(l, 0, 9);     // out of range: nothing
    EXPECT_EQ(items(l), (std::vector<void *>{a, c, b, x}));

    std::vector<int> vals(200);
    t_linklist *s = refs();
    for (auto &v : vals)
        linklist_append(s, &v);
    // Only membership is checked, by sorting both address lists, because the shuffled order is
    // random.
    linklist_shuffle(s);
    std::vector<void *> got = items(s);
    std::sort(got.begin(), got.end());
    std::vector<void *> want;
    for (auto &v : vals)
        want.push_back(&v);
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got, want); // a permutation
    expect_consistent(s);
}

// ---- removing and ownership -------------------------------------------------------------------

TEST_F(LinklistTest, DeleteAndClearFreeItemsByFlags) {
    struct Case {
        t_atom_long listflags;
        int freed_by_delete; // of one deleteindex
        int freed_by_clear;  // of the two items left
    } cases[] = {{0, 1, 2}, {LINKLIST_FLAG_KEEP, 0, 0}, {LINKLIST_FLAG_NOMETHODS, 0, 0}};
    for (const Case &k : cases) {
        SCOPED_TRACE(k.listflags);
        g_probe_frees = 0;
        // Made with linklist_new rather than refs() so the flags come from each case, and freed by
        // hand below.
        t_linklist *l = linklist_new();
        linklist_flags(l, k.listflags);
        Probe *p[3] = {new_probe(), new_probe(), new_probe()};
        for (Probe *q : p)
            linklist_append(l, q);
        // Returns the removed index, and -1 when the index is out of range, as the next call
        // shows.
        EXPECT_EQ(linklist_deleteindex(l, 1), 1);
        EXPECT_EQ(g_probe_frees, k.freed_by_delete);
        EXPECT_EQ(linklist_deleteindex(l, 5), -1);
        linklist_clear(l);
        EXPECT_EQ(g_probe_frees, k.freed_by_delete + k.freed_by_clear);
        EXPECT_EQ(linklist_getsize(l), 0);
        EXPECT_EQ(l->head, nullptr);
        EXPECT_EQ(l->tail, nullptr);
        // The list is already empty here, so freeing it frees no probes.
        object_free(l);
        // When the flags stopped the list from freeing the probes, the test frees all three
        // itself, including the one removed by deleteindex.
        if (k.listflags)
            for (Probe *q : p)
                object_free(q);
    }
}

TEST_F(LinklistTest, MemoryItemsAndKeptElements) {
    // Flags 4: items are memory blocks (ASan would report them leaked or double-freed).
    t_linklist *l = linklist_new();
    linklist_flags(l, LINKLIST_FLAG_MEMORY);
    for (int i = 0; i < 3; i++)
        linklist_append(l, sysmem_newptr(16));
    // Deleting index 0 returns 0. Freeing the list then releases the two blocks that remain.
    EXPECT_EQ(linklist_deleteindex(l, 0), 0);
    object_free(l);

    // An element flagged 2 keeps its item while the others are freed.
    g_probe_frees = 0;
    t_linklist *m = linklist_new();
    Probe *kept = new_probe();
    linklist_append(m, new_probe());
    linklist_append(m, kept);
    linklist_append(m, new_probe());
    // Element flags can be set on a single item, and the getter returns the same value.
    linklist_objptrflags(m, kept, LINKLIST_FLAG_NOMETHODS);
    EXPECT_EQ(linklist_getobjptrflags(m, kept), LINKLIST_FLAG_NOMETHODS);
    linklist_clear(m);
    // Two of the three probes are freed. The flagged element's probe is kept and still carries the
    // object magic, so the test frees it.
    EXPECT_EQ(g_probe_frees, 2);
    EXPECT_EQ(kept->ob.o_magic, OB_MAGIC);
    object_free(kept);
    object_free(m);
}

// Items that hold their own element (as the kernel's containers append their records): every
// operation that gives an element another item, removes it or frees it keeps each block freed
// exactly once (the address checker reports any other outcome), and the private bit never shows.
TEST_F(LinklistTest, ItemsHoldingTheirOwnElement) {
    struct Block {
        long value;
        // The element lives inside the item's own block, so freeing the block also frees the
        // element, and no separate element allocation exists.
        t_linklistelem elem;
    };
    auto make = [](int n) {
        t_linklist *l = linklist_new();
        linklist_flags(l, LINKLIST_FLAG_MEMORY);
        for (int i = 0; i < n; i++) {
            Block *b = (Block *)sysmem_newptr(sizeof(Block));
            b->value = i;
            // append_inside uses the given element and returns the new count, 1 to 4.
            EXPECT_EQ(linklist_append_inside(l, b, &b->elem), i + 1);
        }
        return l;
    };
    auto values = [](t_linklist *l) {
        std::vector<long> v;
        for (t_linklistelem *e = l->head; e; e = e->next)
            v.push_back(((Block *)e->item)->value);
        return v;
    };
    struct Case {
        const char *what;
        void (*op)(t_linklist *);
        std::vector<long> after;
    };
    const Case cases[] = {
        {"swap", [](t_linklist *l) { linklist_swap(l, 0, 2); }, {2, 1, 0, 3}},
        {"reverse", [](t_linklist *l) { linklist_reverse(l); }, {3, 2, 1, 0}},
        {"delete index", [](t_linklist *l) { linklist_deleteindex(l, 1); }, {0, 2, 3}},
        {"delete object",
         [](t_linklist *l) { linklist_deleteobject(l, linklist_getindex(l, 3)); },
         {0, 1, 2}},
        {"substitute", [](t_linklist *l) {
             Block *n = (Block *)sysmem_newptr(sizeof(Block));
             n->value = 9;
             void *old = linklist_getindex(l, 1);
             // After the substitute, element 1 points at the new block. The test frees the old
             // block because the list no longer holds it.
             ASSERT_EQ(linklist_substitute(l, old, n), NOX_ERR_NONE);
             sysmem_freeptr(old); // the list no longer refers to it, nor to the element inside it
         }, {0, 9, 2, 3}},
        {"chuck index, then free the kept item", [](t_linklist *l) {
             void *kept = linklist_getindex(l, 0);
             // Chucking removes the element without freeing its item. Since the element is inside
             // that block, the test then frees the block itself.
             linklist_chuckindex(l, 0);
             sysmem_freeptr(kept);
         }, {1, 2, 3}},
        {"flags", [](t_linklist *l) {
             void *p = linklist_getindex(l, 2);
             // Sets the flags back to 0 before the list is freed, so this block is released with
             // the others.
             linklist_objptrflags(l, p, 0);
             EXPECT_EQ(linklist_getobjptrflags(l, p), 0);
             linklist_objptrflags(l, p, LINKLIST_FLAG_KEEP);
             EXPECT_EQ(linklist_getobjptrflags(l, p), LINKLIST_FLAG_KEEP);
             linklist_objptrflags(l, p, 0);
         }, {0, 1, 2, 3}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        t_linklist *l = make(4);
        c.op(l);
        expect_consistent(l);
        EXPECT_EQ(values(l), c.after);
        // The MEMORY flag makes freeing the list release every block still in it.
        object_free(l); // frees each remaining block once
    }
    // A shuffle keeps every item once.
    t_linklist *l = make(20);
    linklist_shuffle(l);
    expect_consistent(l);
    std::vector<long> v = values(l);
    std::sort(v.begin(), v.end());
    for (long i = 0; i < 20; i++)
        EXPECT_EQ(v[(size_t)i], i);
    // Clearing the shuffled list releases all 20 blocks, and the count drops to 0.
    linklist_clear(l);
    EXPECT_EQ(linklist_getsize(l), 0);
    object_free(l);
}

TEST_F(LinklistTest, ChuckKeepsItemsObjectFreeFreesThem) {
    g_probe_frees = 0;
    Probe *p = new_probe(), *q = new_probe();
    t_linklist *l = linklist_new();
    linklist_append(l, p);
    linklist_append(l, q);
    // Chuck operations return 0 when they find the item and -1 when it is gone. Neither ever frees
    // the probe.
    EXPECT_EQ(linklist_chuckindex(l, 0), 0);
    EXPECT_EQ(linklist_chuckobject(l, q), 0);
    EXPECT_EQ(linklist_chuckobject(l, q), -1);
    linklist_append(l, p);
    linklist_append(l, q);
    // linklist_chuck drops the list and leaves p and q alive, so the frees stay at 0 and the
    // probes can be reused below.
    linklist_chuck(l);
    EXPECT_EQ(g_probe_frees, 0);

    t_linklist *m = linklist_new();
    linklist_append(m, p);
    linklist_append(m, q);
    // deleteobject frees the probe it removes, since the list's flags are 0. Freeing the list then
    // frees q.
    EXPECT_EQ(linklist_deleteobject(m, p), 0);
    EXPECT_EQ(g_probe_frees, 1);
    object_free(m);
    EXPECT_EQ(g_probe_frees, 2);
}

TEST_F(LinklistTest, DeleteObjRangeAndPrune) {
    int v[6] = {0, 1, 2, 3, 4, 5};
    t_linklist *l = refs();
    for (int &i : v)
        linklist_append(l, &i);
    // Starts at the element holding the first entry; the later entries only count.
    void *range[] = {&v[1], x, x, nullptr};
    // The range holds three non-null entries starting at &v[1], so three elements go: v[1], v[2]
    // and v[3].
    linklist_deleteobjrange(l, range);
    EXPECT_EQ(items(l), (std::vector<void *>{&v[0], &v[4], &v[5]}));
    void *past[] = {&v[5], x, x, nullptr}; // runs off the end: stops there
    // Only v[5] is left from &v[5] onward. It is removed and the two remaining counts are ignored.
    linklist_deleteobjrange(l, past);
    EXPECT_EQ(items(l), (std::vector<void *>{&v[0], &v[4]}));
    expect_consistent(l);

    g_probe_frees = 0;
    t_linklist *m = linklist_new();
    std::vector<Probe *> ps;
    for (int i = 0; i < 6; i++) {
        ps.push_back(new_probe(i));
        linklist_append(m, ps.back());
    }
    auto odd = [](void *p, void *) -> long { return ((Probe *)p)->value & 1; };
    // Removes the three odd-valued probes 1, 3 and 5 and leaves 0, 2 and 4.
    linklist_prune(m, odd, nullptr, 1); // bit 1: never free
    EXPECT_EQ(linklist_getsize(m), 3);
    EXPECT_EQ(g_probe_frees, 0);
    auto two = [](void *p, void *) -> long { return ((Probe *)p)->value == 2; };
    // Removes the probe with value 2 and frees it, because the list's flags are 0.
    linklist_prune(m, two, nullptr, 0); // freed per the list's flags
    EXPECT_EQ(g_probe_frees, 1);
    EXPECT_EQ(linklist_getsize(m), 2);
    // Frees the list and the probes 0 and 4 it still holds. The odd probes were only unlinked, so
    // the loop frees them.
    object_free(m);
    for (int i = 1; i < 6; i += 2)
        object_free(ps[i]);
}

// ---- walks ------------------------------------------------------------------------------------

struct WalkLog {
    t_linklist *list;
    std::vector<void *> seen;
    // Records linklist_isiterating on each visit, plus one more entry after the nested walk
    // returns.
    std::vector<long> iterating;
    void *remove = nullptr; // item whose visit removes `victim`
    void *victim = nullptr;
    bool nested = false;
};

void *log_and_act(void *item, WalkLog *w) {
    w->seen.push_back(item);
    w->iterating.push_back(linklist_isiterating(w->list));
    // When the visited item is remove, victim is deleted, possibly the item being visited or one
    // the walk has not reached yet.
    if (item == w->remove)
        linklist_deleteobject(w->list, w->victim);
    // The flag is cleared first so only one inner walk runs, and that inner walk's visits do not
    // recurse.
    if (w->nested) {
        w->nested = false;
        WalkLog inner{w->list};
        linklist_funall(w->list, M(+[](void *, WalkLog *) -> void * { return nullptr; }),
                        &inner);
        // After the inner walk on this same list ends, the outer walk must still read as
        // iterating.
        w->iterating.push_back(linklist_isiterating(w->list)); // still inside the outer walk
    }
    return nullptr;
}

TEST_F(LinklistTest, WalkSurvivesRemovalsByItsCallback) {
    // Memory items (flags 4): the removed item is freed at once, so a walk that touched it
    // again would be caught by the address sanitizer.
    struct Case {
        int remove_at; // visiting this index removes ...
        int victim;    // ... this one
        std::vector<int> seen;
    } cases[] = {
        {1, 1, {0, 1, 2, 3}}, // itself
        {1, 2, {0, 1, 3}},    // the next element
        {0, 3, {0, 1, 2}},    // the tail, far ahead
        {2, 0, {0, 1, 2, 3}}, // one already visited
        {3, 2, {0, 1, 2, 3}}, // the previous one, from the tail
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(testing::Message() << k.remove_at << " removes " << k.victim);
        t_linklist *l = linklist_new();
        linklist_flags(l, LINKLIST_FLAG_MEMORY);
        std::vector<void *> blocks;
        for (int i = 0; i < 4; i++) {
            blocks.push_back(sysmem_newptr(8));
            linklist_append(l, blocks.back());
        }
        WalkLog w{l};
        w.remove = blocks[k.remove_at];
        w.victim = blocks[k.victim];
        // The callback's return value is ignored by funall here. Every case removes exactly one
        // block, so the size ends at 3.
        linklist_funall(l, M(log_and_act), &w);
        std::vector<void *> want;
        for (int i : k.seen)
            want.push_back(blocks[i]);
        EXPECT_EQ(w.seen, want);
        EXPECT_EQ(linklist_getsize(l), 3);
        expect_consistent(l);
        object_free(l);
    }
}

TEST_F(LinklistTest, WalkEndsWhenTheCallbackClearsTheList) {
    t_linklist *l = linklist_new();
    linklist_flags(l, LINKLIST_FLAG_MEMORY);
    for (int i = 0; i < 5; i++)
        linklist_append(l, sysmem_newptr(8));
    int calls = 0;
    struct Ctx {
        t_linklist *l;
        int *calls;
    } ctx{l, &calls};
    // The callback clears the list on its first call. The walk must then stop, as only one call is
    // expected.
    linklist_funall(l, M(+[](void *, Ctx *c) -> void * {
                        (*c->calls)++;
                        linklist_clear(c->l);
                        return nullptr;
                    }),
                    &ctx);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(linklist_getsize(l), 0);
    object_free(l);
}

TEST_F(LinklistTest, IteratingFlagAndNestedWalks) {
    t_linklist *l = refs({a, b, c});
    WalkLog w{l};
    w.nested = true;
    linklist_funall(l, M(log_and_act), &w);
    // There are four entries: a's visit, the check after the nested walk, and the visits to b and
    // c. All read 1.
    EXPECT_EQ(w.iterating, (std::vector<long>{1, 1, 1, 1}));
    EXPECT_EQ(linklist_isiterating(l), 0);
    // Once the walks end, both the walk cursor and the walk record are reset to null.
    EXPECT_EQ(l->cursor, nullptr);
    EXPECT_EQ(l->walks, nullptr);

    // funall_break stops at the first non-zero result.
    std::vector<void *> seen;
    struct Ctx {
        std::vector<void *> *seen;
        void *stop;
    } ctx{&seen, b};
    EXPECT_EQ(linklist_funall_break(l, M(+[](void *item, Ctx *k) -> void * {
                                        k->seen->push_back(item);
                                        return item == k->stop ? item : nullptr;
                                    }),
                                    &ctx),
              1);
    EXPECT_EQ(seen, (std::vector<void *>{a, b}));
    EXPECT_EQ(linklist_isiterating(l), 0);
    EXPECT_EQ(linklist_funall_break(l, M(+[](void *, void *) -> void * { return nullptr; }),
                                    nullptr),
              0);
    // Calls the function on the item at index 2 and returns its result. An index past the end
    // gives null without a call.
    EXPECT_EQ(linklist_funindex(l, 2, M(+[](void *item, void *) -> void * { return item; }),
                                nullptr),
              c);
    EXPECT_EQ(linklist_funindex(l, 3, M(+[](void *item, void *) -> void * { return item; }),
                                nullptr),
              nullptr);
}

TEST_F(LinklistTest, MethodAllSendsUnlessFlagsForbid) {
    struct Case {
        t_atom_long flags;
        long expected_bumps;
    } cases[] = {{0, 4}, {LINKLIST_FLAG_KEEP, 4}, {LINKLIST_FLAG_NOMETHODS, 0},
                 {LINKLIST_FLAG_MEMORY | LINKLIST_FLAG_KEEP, 0}};
    t_symbol *bump = gensym("bump");
    for (const Case &k : cases) {
        SCOPED_TRACE(k.flags);
        t_linklist *l = linklist_new();
        Probe *p = new_probe(), *q = new_probe();
        linklist_append(l, p);
        // The null item at index 1 gets no message, and methodindex on it returns null.
        linklist_append(l, nullptr); // skipped
        linklist_append(l, q);
        linklist_flags(l, k.flags);
        linklist_methodall(l, bump, (void *)1);
        // When sending is allowed, methodall bumps p and q by 1 each, and this call bumps q again
        // by 2. It returns q's total, 3, for an overall total of 4.
        EXPECT_EQ(linklist_methodindex(l, 2, bump, (void *)2), (void *)(t_ptr_int)(k.expected_bumps ? 3 : 0));
        EXPECT_EQ(p->bumps + q->bumps, k.expected_bumps);
        EXPECT_EQ(linklist_methodindex(l, 1, bump, (void *)2), nullptr);
        // KEEP stops freeing the list from freeing the probes, so the test frees them itself.
        linklist_flags(l, LINKLIST_FLAG_KEEP);
        object_free(l);
        object_free(p);
        object_free(q);
    }
}

// ---- calls by name, settings, null lists ---------------------------------------------------------

TEST_F(LinklistTest, OperationsByName) {
    t_linklist *l = refs();
    // Calls made by name return the same values as the direct calls, here the new count after each
    // append.
    EXPECT_EQ((t_atom_long)object_method(l, gensym("append"), a), 1);
    EXPECT_EQ((t_atom_long)object_method(l, gensym("append"), b), 2);
    EXPECT_EQ((t_atom_long)object_method(l, gensym("getsize")), 2);
    EXPECT_EQ(object_method(l, gensym("getindex"), (void *)1), b);
    object_method(l, gensym("reverse"));
    EXPECT_EQ(items(l), (std::vector<void *>{b, a}));
    // refs() set the KEEP flag, which getflags returns.
    EXPECT_EQ((t_atom_long)object_method(l, gensym("getflags")), LINKLIST_FLAG_KEEP);
    EXPECT_EQ(object_classname(l), gensym("linklist"));
}

TEST_F(LinklistTest, ReadonlyListsWorkWithoutTheLock) {
    t_linklist *l = refs({a, b});
    // While the read-only setting is on, append, lookup and walk still behave as they do normally.
    // Turning it off leaves the three items in place.
    linklist_readonly(l, 1);
    linklist_append(l, c);
    EXPECT_EQ(linklist_objptr2index(l, c), 2);
    linklist_funall(l, M(+[](void *, void *) -> void * { return nullptr; }), nullptr);
    linklist_readonly(l, 0);
    EXPECT_EQ(l->readonly, 0);
    EXPECT_EQ(linklist_getsize(l), 3);
}

TEST_F(LinklistTest, NullListGivesNothing) {
    void *o = x;
    // Every call here takes a null list. Each getter returns 0, null or -1, and the output pointer
    // o is cleared. The void calls must simply return.
    EXPECT_EQ(linklist_getsize(nullptr), 0);
    EXPECT_EQ(linklist_getindex(nullptr, 0), nullptr);
    EXPECT_EQ(linklist_append(nullptr, a), -1);
    EXPECT_EQ(linklist_insertindex(nullptr, a, 0), -1);
    EXPECT_EQ(linklist_deleteindex(nullptr, 0), -1);
    EXPECT_EQ(linklist_deleteobject(nullptr, a), -1);
    EXPECT_EQ(linklist_findfirst(nullptr, &o, linklist_match, a), -1);
    EXPECT_EQ(o, nullptr);
    EXPECT_EQ(linklist_makearray(nullptr, &o, 1), -1);
    EXPECT_EQ(linklist_isiterating(nullptr), 0);
    EXPECT_EQ(linklist_funall_break(nullptr, nullptr, nullptr), 0);
    linklist_clear(nullptr);
    linklist_chuck(nullptr);
    linklist_sort(nullptr, nullptr);
    linklist_rotate(nullptr, 3);
    linklist_methodall(nullptr, gensym("bump"));
}

TEST_F(LinklistTest, InsertNodeIndexFollowsItsOwnRule) {
    auto elem = [](void *item) {
        // Makes a bare element around an item for the node functions, which take elements rather
        // than items.
        t_linklistelem *e = linklistelem_new();
        e->item = item;
        return e;
    };
    t_linklist *l = refs();
    // On an empty list the node is added and -1 is returned.
    EXPECT_EQ(linklist_insertnodeindex(l, elem(a), 3), -1); // empty
    // With one element, the node goes in front of it and -1 is returned.
    EXPECT_EQ(linklist_insertnodeindex(l, elem(b), 3), -1); // one element: goes first
    EXPECT_EQ(items(l), (std::vector<void *>{b, a}));
    // A past-the-end index puts the node before the last element, not after it, and returns 0.
    EXPECT_EQ(linklist_insertnodeindex(l, elem(c), 7), 0); // past the end: before the last
    EXPECT_EQ(items(l), (std::vector<void *>{b, c, a}));
    // Index 0 puts the node after element 0 rather than before it.
    EXPECT_EQ(linklist_insertnodeindex(l, elem(x), 0), 0); // after element 0
    EXPECT_EQ(items(l), (std::vector<void *>{b, x, c, a}));
    // removenode, appendnode and chuckptr each return the count that results.
    EXPECT_EQ(linklist_removenode(l, l->head), 3);
    t_linklistelem *e = elem(b);
    EXPECT_EQ(linklist_appendnode(l, e), 4);
    EXPECT_EQ(linklist_chuckptr(l, e), 3);
    expect_consistent(l);
}

// ---- threads ----------------------------------------------------------------------------------

TEST_F(LinklistTest, ConcurrentAppendsWalksAndRemovals) {
    t_linklist *l = linklist_new();
    linklist_flags(l, LINKLIST_FLAG_MEMORY);
    // Three writers of 2000 blocks each, so the list never holds more than 6000 items.
    constexpr int kPerThread = 2000;
    std::atomic<bool> stop{false};
    std::vector<std::thread> writers;
    for (int t = 0; t < 3; t++)
        writers.emplace_back([&] {
            for (int i = 0; i < kPerThread; i++)
                linklist_append(l, sysmem_newptr(8));
        });
    // A walker that removes the element after the one it visits, while writers append.
    std::thread walker([&] {
        while (!stop) {
            // Finds the next item with linklist_next while a walk is in progress. It deletes that
            // item only when its address has the 0x10 bit set, so only some blocks are removed.
            linklist_funall(l, M(+[](void *item, t_linklist *list) -> void * {
                                void *next = nullptr;
                                linklist_next(list, item, &next);
                                if (next && ((t_ptr_uint)next & 0x10))
                                    linklist_deleteobject(list, next);
                                return nullptr;
                            }),
                            l);
        }
    });
    for (auto &w : writers)
        w.join();
    stop = true;
    walker.join();
    // The walker may remove anything from none to many of the blocks, so only the upper bound and
    // the link consistency are checked.
    EXPECT_LE(linklist_getsize(l), 3 * kPerThread);
    expect_consistent(l);
    object_free(l);
}

// Two threads walk one list at once and the first to finish must not clear the "iterating" mark
// while the second still walks (hashtab_clear relies on it to keep a slot list alive).
TEST_F(LinklistTest, TheIteratingMarkLastsUntilTheLastWalkOnAnyThreadEnds)
{
    t_linklist *l = linklist_new();
    linklist_flags(l, LINKLIST_FLAG_MEMORY);
    for (int i = 0; i < 2; i++) {
        auto *p = static_cast<long *>(sysmem_newptr(sizeof(long)));
        *p = i;
        linklist_append(l, p);
    }
    // These are static so the captureless callbacks, which become plain function pointers, can
    // reach them. They are reset below because statics keep their values across runs.
    static std::atomic<int> stage{0};
    static std::atomic<long> seen{-1};
    static t_linklist *list;
    stage = 0;
    seen = -1;
    list = l;
    // First walker: enters, lets the second one in, and ends first.
    std::thread first([] {
        linklist_funall(list, M(+[](long *, void *) {
            // Acts only on its first visit. It signals stage 1 and then holds its walk open until
            // the second walker reaches stage 2.
            if (stage.load() == 0) {
                stage.store(1);
                while (stage.load() != 2)
                    std::this_thread::yield();
            }
        }), nullptr);
        // Set after the first walk has fully ended. This releases the second walker.
        stage.store(3);
    });
    // Second walker: started while the first is inside; looks at the mark after the first ended.
    while (stage.load() == 0)
        std::this_thread::yield();
    // This walk starts only after the first walker reached stage 1, so the two walks overlap.
    linklist_funall(l, M(+[](long *, void *) {
        if (stage.load() == 1) {
            stage.store(2);
            while (stage.load() != 3)
                std::this_thread::yield();
            // Read after the first walk ended while this one is still inside its callback, so the
            // expected value is 1.
            seen.store(linklist_isiterating(list));
        }
    }), nullptr);
    first.join();
    EXPECT_EQ(seen.load(), 1);
    // Once both walks have ended, the mark is cleared.
    EXPECT_EQ(linklist_isiterating(l), 0);
    object_free(l);
}

// A callback that frees the list it is walked from, for each kind of walk and from a nested walk:
// the walks end at once without reading the freed list (caught by a memory checker; the
// small-block heap is bypassed so the checker sees the free), and every item is freed once.
TEST_F(LinklistTest, ACallbackMayFreeTheListItIsWalkedFrom)
{
    enum Kind { Funall, FunallBreak, Methodall, Prune, Nested };
    // While the bypass is on, freed blocks are not reused at once, so the checker flags any read
    // of the freed list.
    sysmem_smallheap_bypass(1);
    for (Kind kind : {Funall, FunallBreak, Methodall, Prune, Nested}) {
        SCOPED_TRACE(kind);
        // Static for the same reason as above: the captureless callbacks must reach the list and
        // the call count.
        static t_linklist *list;
        static int calls;
        list = linklist_new();
        calls = 0;
        for (int i = 0; i < 4; i++)
            linklist_append(list, new_probe(i));
        int freesBefore = g_probe_frees.load();
        auto freeit = +[](void *, void *) -> void * {
            // Frees the list on the second call. Any later call would push calls past 2.
            if (++calls == 2)
                object_free(list);
            return nullptr;
        };
        switch (kind) {
        case Funall:
            linklist_funall(list, M(freeit), nullptr);
            break;
        case FunallBreak:
            EXPECT_EQ(linklist_funall_break(list, M(freeit), nullptr), 0);
            break;
        case Methodall: {
            // The message reaches a probe whose method frees the list.
            static t_noxclass *killer = [] {
                // The killer has no free method, so freeing it does not add to the probe free
                // count.
                t_noxclass *k = class_new("llkiller", nullptr, nullptr, sizeof(t_object), nullptr, 0);
                class_addmethod(k, M(+[](t_object *) -> void * {
                                    calls++;
                                    object_free(list);
                                    return nullptr;
                                }),
                                "bump", atomtype_private, 0);
                return k;
            }();
            // Placed at index 1, so the walk sends bump to a probe, then to the killer, which
            // frees the list. Only the killer's method counts calls, so calls is 1.
            linklist_insertindex(list, object_alloc(killer), 1);
            linklist_methodall(list, gensym("bump"), (void *)1);
            break;
        }
        case Prune:
            // The prune test returns 0, so nothing is pruned, and it frees the list on the second
            // item.
            linklist_prune(list, +[](void *, void *) -> long {
                if (++calls == 2)
                    object_free(list);
                return 0;
            }, nullptr, 0);
            break;
        case Nested:
            linklist_funall(list, M(+[](void *, void *) -> void * {
                                // The first outer call starts an inner walk that frees the list.
                                // Neither walk may call again, so calls stays at 1.
                                if (calls++ == 0)
                                    linklist_funall(list, M(+[](void *, void *) -> void * {
                                                        object_free(list);
                                                        return nullptr;
                                                    }),
                                                    nullptr);
                                return nullptr;
                            }),
                            nullptr);
            break;
        }
        EXPECT_EQ(calls, kind == Methodall || kind == Nested ? 1 : 2); // nothing after the free
        // Four probe frees, all of them from freeing the list.
        EXPECT_EQ(g_probe_frees.load() - freesBefore, 4);
    }
    // Turns the bypass back off so later tests use the small-block heap again.
    sysmem_smallheap_bypass(0);
}

} // namespace
