// Tests of the bounded recent-items list: order and dropping, moving to the front, the index
// questions, owning and non-owning removal, and the symbol lists in dictionary files.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/files/path.h"
#include "core/kernel/atom.h"
#include "core/kernel/class.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/fifo.h"
#include "core/kernel/linklist.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/test_kernel.h"
#include "tests/support/test_objects.h"

namespace fifo_test {

using nox_test::M;

// gensym answers the same symbol for the same name, so the tests can compare items by pointer with
// the results of S.
t_symbol *S(const char *s) { return gensym(s); }

// The items, newest first, as their symbol names joined by blanks.
std::string names(t_fifo *f)
{
    std::string out;
    for (long i = 0; i < fifo_getitemcount(f); i++) {
        auto *s = static_cast<t_symbol *>(fifo_getindex_newestfirst(f, i));
        // Indices run from 0 upward through fifo_getindex_newestfirst, so the newest comes first;
        // a null item prints as "?". An item with an empty name still gets its blank, so "x", ""
        // and "y" join as "x  y".
        out += (i ? " " : "") + std::string(s ? s->name : "?");
    }
    return out;
}

// The names are added in the order given, so the last ends newest; extra names drop the earliest,
// e.g. length 3 with a, b, c, d keeps "d c b".
t_fifo *filled(long length, std::initializer_list<const char *> oldestfirst)
{
    t_fifo *f = fifo_new(length);
    for (const char *n : oldestfirst)
        fifo_add(f, S(n));
    return f;
}

// A kernel object that counts how many of its kind were freed.
struct Counted {
    // Only the object header; the class built in counted() gives each instance counted_free as its
    // free method.
    t_object ob;
};
// Bumped by every counted_free call; tests that count frees reset it first.
int g_freed = 0;
void counted_free(Counted *) { g_freed++; }
// Answers null; instances come from object_alloc in counted(), not through this method.
void *counted_new() { return nullptr; }

t_object *counted()
{
    // The class is built and registered on the first call only; later calls reuse this static
    // pointer.
    static t_noxclass *c = nullptr;
    if (!c) {
        c = class_new("fifotest_counted", M(counted_new), M(counted_free), sizeof(Counted), nullptr, 0);
        class_register(S("nobox"), c);
    }
    // Each call answers a new instance, so a test can see which of its items a fifo freed through
    // g_freed.
    return static_cast<t_object *>(object_alloc(c));
}

class FifoTest : public ::testing::Test {
protected:
    void SetUp() override { nox_test_boot(); }
};

TEST_F(FifoTest, AddingToAFullListDropsAndAnswersTheOldest)
{
    // Three items in a length of 3 leave no space, so the next add must drop one.
    t_fifo *f = filled(3, {"a", "b", "c"});
    EXPECT_EQ(fifo_getavailablespace(f), 0);
    EXPECT_EQ(fifo_add(f, S("d")), S("a"));
    EXPECT_EQ(names(f), "d c b");
    EXPECT_EQ(fifo_getnewest(f), S("d"));
    EXPECT_EQ(fifo_getoldest(f), S("b"));
    EXPECT_TRUE(fifo_contains(f, S("c")));
    EXPECT_FALSE(fifo_contains(f, S("a")));
    object_free(f);

    // One item in a length of 3: the second add drops nothing and one place stays free.
    t_fifo *g = filled(3, {"a"});
    EXPECT_EQ(fifo_add(g, S("b")), nullptr) << "nothing is dropped below the length";
    EXPECT_EQ(fifo_getavailablespace(g), 1);
    object_free(g);
}

TEST_F(FifoTest, AddUniqueMovesAnItemToTheFrontWithoutDropping)
{
    t_fifo *f = filled(3, {"a", "b", "c"});
    // "a" is the oldest; fifo_add_unique moves it to the front instead of adding a copy, so the
    // count stays 3 and nothing is dropped.
    EXPECT_EQ(fifo_add_unique(f, S("a")), nullptr);
    EXPECT_EQ(names(f), "a c b");
    EXPECT_EQ(fifo_add_unique(f, S("a")), nullptr);
    EXPECT_EQ(names(f), "a c b") << "the newest stays as it is";
    EXPECT_EQ(fifo_add_unique(f, S("z")), S("b")) << "a new item is added as fifo_add";
    EXPECT_EQ(names(f), "z a c");
    object_free(f);
}

TEST_F(FifoTest, IndexQuestionsAnswerNoneOutsideTheList)
{
    t_fifo *f = filled(4, {"a", "b", "c"}); // c b a, one place free
    struct Case {
        long index;
        const char *newest, *oldest; // null: none
    } cases[] = {{0, "c", "a"}, {2, "a", "c"}, {3, nullptr, nullptr}, {4, nullptr, nullptr}, {-1, nullptr, nullptr}};
    for (const Case &c : cases) {
        EXPECT_EQ(fifo_getindex_newestfirst(f, c.index), c.newest ? S(c.newest) : nullptr) << c.index;
        EXPECT_EQ(fifo_getindex_oldestfirst(f, c.index), c.oldest ? S(c.oldest) : nullptr) << c.index;
    }
    long n = 0;
    void **all = nullptr;
    // The array is freed by the test with sysmem_freeptr after each call, and n receives the item
    // count.
    fifo_getall_oldestfirst(f, &n, &all);
    ASSERT_EQ(n, 3);
    EXPECT_EQ(all[0], S("a"));
    EXPECT_EQ(all[2], S("c"));
    sysmem_freeptr(all);
    fifo_getall_newestfirst(f, &n, &all);
    ASSERT_EQ(n, 3);
    EXPECT_EQ(all[0], S("c"));
    sysmem_freeptr(all);
    object_free(f);

    t_fifo *empty = fifo_new(2);
    // With no items the count is zero and no array comes back.
    fifo_getall_newestfirst(empty, &n, &all);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(all, nullptr);
    EXPECT_EQ(fifo_getnewest(empty), nullptr);
    EXPECT_EQ(fifo_remove_oldest(empty), nullptr);
    object_free(empty);
}

TEST_F(FifoTest, ShrinkingRemovesTheOldestAndRemovalsAnswerTheItem)
{
    t_fifo *f = filled(4, {"a", "b", "c", "d"});
    // Shrinking from 4 to 2 removes the two oldest, a and b.
    fifo_setlength(f, 2);
    EXPECT_EQ(names(f), "d c");
    EXPECT_EQ(fifo_getlength(f), 2);
    // Growing again brings nothing back; only the length changes.
    fifo_setlength(f, 5);
    EXPECT_EQ(names(f), "d c");
    EXPECT_EQ(fifo_remove_newest(f), S("d"));
    EXPECT_EQ(fifo_remove_oldest(f), S("c"));
    EXPECT_EQ(fifo_getitemcount(f), 0);
    object_free(f);

    t_fifo *g = filled(4, {"a", "b", "c"});
    // Indices count newest first, so 1 in "c b a" is b; 7 is out of range and leaves the list as
    // it is.
    fifo_deleteindex(g, 1);
    fifo_deleteindex(g, 7);
    EXPECT_EQ(names(g), "c a");
    object_free(g);
}

TEST_F(FifoTest, AnOwningFifoFreesWhatItRemovesAndNeverAnswersIt)
{
    g_freed = 0;
    sysmem_smallheap_bypass(1);
    t_fifo *f = fifo_new(2);
    // Flags 0 make this fifo own its items; a fifo left with fifo_new's flags frees nothing, as
    // the next test shows.
    fifo_setflags(f, 0);
    t_object *a = counted(), *b = counted(), *c = counted(), *d = counted(), *e = counted();
    fifo_add(f, a);
    fifo_add(f, b);
    // With a length of 2, adding c drops a, which is freed, so null is answered instead of a.
    EXPECT_EQ(fifo_add(f, c), nullptr) << "the dropped item was freed";
    EXPECT_EQ(g_freed, 1);
    EXPECT_EQ(fifo_add_unique(f, b), nullptr);
    EXPECT_EQ(g_freed, 1) << "moving to the front frees nothing";
    // Each removal frees its item (c, then b) and answers null: 1 + 2 = 3 frees.
    EXPECT_EQ(fifo_remove_newest(f), nullptr);
    EXPECT_EQ(fifo_remove_oldest(f), nullptr);
    EXPECT_EQ(g_freed, 3);
    fifo_add(f, d);
    fifo_add(f, e);
    // Index 0 is the newest, e (4 frees); the clear then frees d (5 frees).
    fifo_deleteindex(f, 0);
    EXPECT_EQ(g_freed, 4);
    fifo_clear(f);
    EXPECT_EQ(g_freed, 5);
    t_atom av[2] = {nox_test::L(1), nox_test::S("x")};
    // Two atoms are added as a single item, the atom array that object_free releases.
    fifo_addatoms(f, 2, av);
    EXPECT_EQ(fifo_getitemcount(f), 1);
    object_free(f); // frees the atom array too (ASan would report it otherwise)
    sysmem_smallheap_bypass(0);
}

TEST_F(FifoTest, ClearingANonOwningFifoKeepsItsItemsAndLeaksNoList)
{
    g_freed = 0;
    sysmem_smallheap_bypass(1); // each block from the system allocator, so that a leak checker sees it
    t_object *a = counted();
    t_fifo *f = fifo_new(3);
    // a is a kernel object, yet this fifo never frees it: g_freed stays 0 through the clears and
    // object_free, and the test frees a itself.
    fifo_add(f, a);
    fifo_add(f, S("b"));
    for (int i = 0; i < 3; i++) {
        fifo_clear(f); // the list replaced before was leaked; ASan reports it
        EXPECT_EQ(fifo_getitemcount(f), 0);
        // After each clear the fifo still has a list, so the add that follows works.
        ASSERT_NE(fifo_getlist(f), nullptr);
        fifo_add(f, S("c"));
    }
    EXPECT_EQ(g_freed, 0);
    object_free(f);
    EXPECT_EQ(g_freed, 0);
    object_free(a);
    sysmem_smallheap_bypass(0);
}

TEST_F(FifoTest, SymbolsFromAtomsFollowTheFlags)
{
    t_atom av[3] = {nox_test::S("x"), nox_test::L(7), nox_test::S("y")};
    struct Case {
        long flags;
        const char *start; // blank-separated, newest first; "" none
        const char *expect;
    } cases[] = {
        {0, "", "x  y"},            // last to first: the first atom ends newest
        {4, "", "y  x"},            // first to last
        {2, "y", "x  y"},           // unique: y moved, not doubled
        {0, "y", "x  y y"},
    };
    // Each case gets a new fifo of length 5 with at most one start item; the long 7 comes in as an
    // empty name, which shows as the double blank.
    for (const Case &c : cases) {
        t_fifo *f = fifo_new(5);
        std::string s = c.start;
        if (!s.empty())
            fifo_add(f, S(s.c_str()));
        fifo_symbols_fromatoms(f, 3, av, c.flags);
        EXPECT_EQ(names(f), c.expect) << "flags " << c.flags;
        object_free(f);
    }
}

class FifoFileTest : public ScratchFolderTest {
protected:
    void SetUp() override
    {
        nox_test_boot();
        // The scratch folder made here becomes the path id that every dictionary read and write
        // below uses.
        ASSERT_TRUE(make_root("/tmp/fifo-XXXXXX"));
        char name[MAX_PATH_CHARS];
        ASSERT_EQ(path_frompathname(root.c_str(), &path, name), 0);
    }
    // Set in SetUp from the scratch folder; stays 0 if SetUp fails.
    short path = 0;
};

TEST_F(FifoFileTest, WrittenListsReadBackInTheirOrder)
{
    // Four names in a length of 3 keep "d c b", so the written list holds those three.
    t_fifo *f = filled(3, {"a", "b", "c", "d"});
    ASSERT_EQ(fifo_symbols_writedictionary(f, S("k"), "recent.json", path), NOX_ERR_NONE);
    // The file is only checked for holding the key "k" in quotes.
    EXPECT_NE(read("recent.json").find("\"k\""), std::string::npos);

    struct Case {
        long flags;
        const char *start; // added oldest first
        const char *expect;
    } cases[] = {
        {2, "", "d c b"},
        {2, "x", "d c b"},          // cleared first
        {2 | 1, "x", "d c b x"},    // flag 1 keeps the present items
        {2 | 1, "c", "d c b"},      // unique: c is not doubled
        {4, "", "b c d"},           // first to last: the last atom ends newest
    };
    for (const Case &c : cases) {
        t_fifo *g = fifo_new(5);
        // Flags 7 are set before reading; the check below shows that reading leaves them at 1
        // whatever they were.
        fifo_setflags(g, 7);
        if (*c.start)
            fifo_add(g, S(c.start));
        EXPECT_EQ(fifo_symbols_readdictionary(g, S("k"), "recent.json", path, c.flags), NOX_ERR_NONE);
        EXPECT_EQ(names(g), c.expect) << "flags " << c.flags;
        EXPECT_EQ(g->flags, 1) << "reading makes the fifo non-owning";
        object_free(g);
    }
    t_fifo *other = filled(3, {"q"});
    // A key missing from a readable file still answers no error and empties the fifo.
    EXPECT_EQ(fifo_symbols_readdictionary(other, S("missing"), "recent.json", path, 0), NOX_ERR_NONE);
    EXPECT_EQ(names(other), "") << "a file without the key still clears";
    object_free(other);
    object_free(f);
}

TEST_F(FifoFileTest, NothingIsWrittenOrLostWithoutAReadableFile)
{
    t_fifo *empty = fifo_new(3);
    // An empty fifo answers no error but creates no file.
    EXPECT_EQ(fifo_symbols_writedictionary(empty, S("k"), "none.json", path), NOX_ERR_NONE);
    EXPECT_FALSE(exists("none.json"));
    object_free(empty);

    write("broken.json", "{ \"k\": [\"a\", ");
    write("array.json", "[\"a\"]");
    write("mixed.json", "{ \"k\": [\"a\", 3, 2.5, \"b\"] }");
    t_fifo *f = filled(3, {"p", "q"});
    // A missing file, a truncated object and a top-level array each answer an error and leave "q
    // p" untouched.
    for (const char *file : {"absent.json", "broken.json", "array.json"}) {
        EXPECT_NE(fifo_symbols_readdictionary(f, S("k"), file, path, 0), NOX_ERR_NONE) << file;
        EXPECT_EQ(names(f), "q p") << file;
    }
    // A length of 5 lets all four values of the mixed list fit: a, 3, 2.5 and b.
    fifo_setlength(f, 5);
    EXPECT_EQ(fifo_symbols_readdictionary(f, S("k"), "mixed.json", path, 0), NOX_ERR_NONE);
    EXPECT_EQ(names(f), "a   b") << "numbers come in as the empty symbol";
    object_free(f);
}

} // namespace fifo_test
