// Tests of the atom array and the string object: ownership by flags, block reuse, removal by
// index, deep and shallow copies, blobs, and the string's growth, chopping and text access.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/kernel/atom.h"
#include "core/kernel/atomarray.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/string_object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "tests/support/test_kernel.h"

namespace atomarray_test {

namespace {

class AtomArray : public ::testing::Test {
protected:
    void SetUp() override { nox_test_boot(); }
};

t_atom L(t_atom_long n) { t_atom a; atom_setlong(&a, n); return a; }
t_atom S(const char *s) { t_atom a; atom_setsym(&a, gensym(s)); return a; }
t_atom O(void *o) { t_atom a; atom_setobj(&a, o); return a; }

bool alive(void *o) { return o && static_cast<t_object *>(o)->o_magic == OB_MAGIC; }

TEST_F(AtomArray, OwnershipFollowsTheFlagsAtFreeTime)
{
    // Flag 1 frees held objects when the array is freed (a double free would show under the
    // sanitizers); flags 0 and atomarray_clear never free them.
    struct Case { t_atom_long flags; bool clear_first; bool freed; } cases[] = {
        {ATOMARRAY_FLAG_FREECHILDREN, false, true}, {0, false, false}, {ATOMARRAY_FLAG_FREECHILDREN, true, false}};
    for (const Case &c : cases) {
        t_string *s = string_new("x");
        t_atom a = O(s);
        t_atomarray *arr = atomarray_new(1, &a);
        atomarray_flags(arr, c.flags);
        if (c.clear_first) atomarray_clear(arr);
        object_free(arr);
        if (!c.freed) {
            EXPECT_TRUE(alive(s));
            object_free(s);
        }
    }
}

TEST_F(AtomArray, SetAtomsReusesTheBlockOnlyForTheSameCount)
{
    t_atom av[3] = {L(1), L(2), L(3)};
    t_atomarray *arr = atomarray_new(3, av);
    t_atom *before = arr->atoms;
    t_atom bv[3] = {L(7), L(8), L(9)};
    EXPECT_EQ(atomarray_setatoms(arr, 3, bv), 0);
    EXPECT_EQ(arr->atoms, before);
    EXPECT_EQ(arr->atoms[2].value.w_long, 9);
    EXPECT_EQ(atomarray_setatoms(arr, 2, bv), 0);
    EXPECT_EQ(atomarray_getsize(arr), 2);
    EXPECT_EQ(arr->atoms[1].value.w_long, 8);
    EXPECT_EQ(atomarray_setatoms(arr, 0, nullptr), 0);
    EXPECT_EQ(arr->atoms, nullptr);
    object_free(arr);
}

TEST_F(AtomArray, ChuckIndexAndIndexBounds)
{
    t_atom av[3] = {S("a"), S("b"), S("c")};
    t_atomarray *arr = atomarray_new(3, av);
    for (t_atom_long bad : {3L, -1L}) {
        atomarray_chuckindex(arr, bad);
        EXPECT_EQ(atomarray_getsize(arr), 3);
        t_atom out;
        EXPECT_EQ(atomarray_getindex(arr, bad, &out), -1);
        EXPECT_EQ(atomarray_setindex(arr, bad, &out), -1);
    }
    atomarray_chuckindex(arr, 1);
    ASSERT_EQ(atomarray_getsize(arr), 2);
    EXPECT_EQ(arr->atoms[0].value.w_sym, gensym("a"));
    EXPECT_EQ(arr->atoms[1].value.w_sym, gensym("c"));
    t_atom x = L(5);
    atomarray_appendatom(arr, &x);
    t_atom out;
    EXPECT_EQ(atomarray_getindex(arr, 2, &out), 0);
    EXPECT_EQ(out.value.w_long, 5);
    object_free(arr);
}

TEST_F(AtomArray, CopyAtomsIntoCallersArrayOrANewOne)
{
    t_atom av[3] = {L(1), L(2), L(3)};
    t_atomarray *arr = atomarray_new(3, av);
    t_atom mine[2];
    t_atom *p = mine;
    long n = 2;
    EXPECT_EQ(atomarray_copyatoms(arr, &n, &p), 0);
    EXPECT_EQ(n, 2);
    EXPECT_EQ(p, mine);
    EXPECT_EQ(mine[1].value.w_long, 2);
    n = 0;
    p = nullptr;
    EXPECT_EQ(atomarray_copyatoms(arr, &n, &p), 0);
    ASSERT_EQ(n, 3);
    EXPECT_NE(p, arr->atoms);
    EXPECT_EQ(p[2].value.w_long, 3);
    sysmem_freeptr(p);
    object_free(arr);
}

TEST_F(AtomArray, CloneIsDeepDuplicateIsShallow)
{
    t_string *s = string_new("hello");
    t_atom av[2] = {L(1), O(s)};
    t_atomarray *arr = atomarray_new(2, av);
    atomarray_flags(arr, ATOMARRAY_FLAG_FREECHILDREN);
    t_atomarray *dup = atomarray_duplicate(arr);
    EXPECT_EQ(atomarray_getflags(dup), 0);
    EXPECT_EQ(dup->atoms[1].value.w_obj, &s->ob);
    t_atomarray *cl = atomarray_clone(arr);
    EXPECT_EQ(atomarray_getflags(cl), ATOMARRAY_FLAG_FREECHILDREN);
    ASSERT_NE(cl->atoms[1].value.w_obj, &s->ob);
    EXPECT_STREQ(string_getptr(reinterpret_cast<t_string *>(cl->atoms[1].value.w_obj)), "hello");
    object_free(dup);
    object_free(cl);
    object_free(arr);
}

TEST_F(AtomArray, BlobRoundTripTurnsStringsIntoSymbols)
{
    t_string *s = string_new("x y");
    t_atom av[3] = {L(4), S("sym"), O(s)};
    t_atomarray *arr = atomarray_new(3, av);
    atomarray_flags(arr, ATOMARRAY_FLAG_FREECHILDREN);
    t_handle h = nullptr;
    ASSERT_EQ(atomarray_serializeblob(arr, &h), 0);
    ASSERT_NE(h, nullptr);
    EXPECT_STREQ(*h, "[ 4, \"sym\", \"x y\" ]");
    t_atomarray *back = atomarray_new(0, nullptr);
    ASSERT_EQ(atomarray_deserializeblob(back, 0, *h), 0);
    ASSERT_EQ(atomarray_getsize(back), 3);
    EXPECT_EQ(back->atoms[0].value.w_long, 4);
    EXPECT_EQ(back->atoms[1].value.w_sym, gensym("sym"));
    EXPECT_EQ(back->atoms[2].type, atomtype_sym);
    EXPECT_EQ(back->atoms[2].value.w_sym, gensym("x y"));
    sysmem_freehandle(h);
    object_free(back);
    object_free(arr);
}

// Short arrays keep their atoms inside the array's own block and longer ones in a block of their
// own: every size change across that line (and a source that is the array's own atoms) must keep
// the values, and the blob exchange must not hand one array's inside to the other.
TEST_F(AtomArray, ValuesSurviveEverySizeChangeAcrossTheInlineLimit)
{
    auto values = [](t_atomarray *arr) {
        std::string s;
        for (t_atom_long i = 0; i < arr->count; i++)
            s += std::to_string(arr->atoms[i].value.w_long) + " ";
        return s;
    };
    t_atom av[8] = {L(1), L(2), L(3), L(4), L(5), L(6), L(7), L(8)};
    // Appending the array's own atoms while it leaves the inline place, and within it.
    t_atomarray *arr = atomarray_new(2, av);
    atomarray_appendatoms(arr, 2, arr->atoms);
    EXPECT_EQ(values(arr), "1 2 1 2 ");
    atomarray_appendatoms(arr, 3, arr->atoms + 1);
    EXPECT_EQ(values(arr), "1 2 1 2 2 1 2 ");
    // Back in from a block: the source is the block's own atoms, which must not be freed first.
    EXPECT_EQ(atomarray_setatoms(arr, 3, arr->atoms + 4), 0);
    EXPECT_EQ(values(arr), "2 1 2 ");
    EXPECT_EQ(atomarray_setatoms(arr, 6, av), 0);
    EXPECT_EQ(values(arr), "1 2 3 4 5 6 ");
    atomarray_chuckindex(arr, 0);
    atomarray_chuckindex(arr, 4);
    EXPECT_EQ(values(arr), "2 3 4 5 ");
    EXPECT_EQ(atomarray_setatoms(arr, 1, arr->atoms + 3), 0);
    EXPECT_EQ(values(arr), "5 ");
    atomarray_clear(arr);
    EXPECT_EQ(arr->atoms, nullptr);
    atomarray_appendatoms(arr, 5, av);
    EXPECT_EQ(values(arr), "1 2 3 4 5 ");
    object_free(arr);

    // The blob exchange for each pair of sizes (inline or not on either side): the read array
    // takes the values, and nothing is freed twice or read after its array is gone.
    struct Pair { int had, read; } pairs[] = {{0, 2}, {2, 3}, {2, 6}, {6, 2}, {6, 7}, {3, 0}};
    for (const Pair &pr : pairs) {
        t_atomarray *src = atomarray_new(pr.read, av);
        t_handle h = nullptr;
        ASSERT_EQ(atomarray_serializeblob(src, &h), 0);
        t_atomarray *dst = atomarray_new(pr.had, av + 1);
        atomarray_deserializeblob(dst, 0, *h);
        EXPECT_EQ(values(dst), values(src)) << pr.had << " then " << pr.read;
        sysmem_freehandle(h);
        object_free(dst);
        object_free(src);
    }
}

TEST_F(AtomArray, PrivateMethodsByName)
{
    t_atom av[2] = {L(1), L(2)};
    t_atomarray *arr = static_cast<t_atomarray *>(object_new(gensym("nobox"), gensym("atomarray"), (void *)2, av));
    ASSERT_NE(arr, nullptr);
    EXPECT_EQ((t_atom_long)object_method(arr, gensym("getsize")), 2);
    object_free(arr);
}

// ---- string -------------------------------------------------------------------------------------

TEST_F(AtomArray, StringAppendGrowsBy512AndChop)
{
    t_string *s = string_new("abc");
    EXPECT_EQ(s->size, 4);
    string_append(s, "de");
    EXPECT_STREQ(string_getptr(s), "abcde");
    EXPECT_EQ(s->size, 518);
    EXPECT_EQ(string_chop(s, 2), 3);
    EXPECT_STREQ(string_getptr(s), "abc");
    EXPECT_EQ(string_chop(s, 10), -7);
    EXPECT_STREQ(string_getptr(s), "");
    object_free(s);

    t_string *t = string_new("abcde");
    EXPECT_EQ(string_chop(t, 10), -5);
    EXPECT_STREQ(string_getptr(t), "");
    object_free(t);

    t_string *empty = string_new(nullptr);
    EXPECT_EQ(string_getptr(empty), nullptr);
    string_append(empty, "x");
    EXPECT_STREQ(string_getptr(empty), "x");
    object_free(empty);
}

TEST_F(AtomArray, StringSetPtrRecordsTheNewBlockSize)
{
    // A small block taken over must bound later appends by its own size, not the old one.
    t_string *s = string_new("a fairly long initial text that makes a large block");
    char *small = static_cast<char *>(sysmem_newptr(2));
    strcpy(small, "z");
    string_setptr(s, small);
    EXPECT_EQ(s->size, (t_atom_long)sysmem_ptrsize(small));
    std::string more(300, 'q');
    string_append(s, more.c_str());
    EXPECT_EQ(std::string(string_getptr(s)), "z" + more);
    EXPECT_GT(s->size, (t_atom_long)more.size());
    object_free(s);
}

// Every way of replacing or growing a string's text, from a short text (kept in the string's own
// block) and from a long one (a block of its own): the old text is given up cleanly (the address
// checker sees a bad free) and the new one reads whole.
TEST_F(AtomArray, StringTextReplacedOrGrownFromShortAndLongTexts)
{
    const std::string longtext(100, 'L');
    const std::string big(300, 'q');
    struct Case {
        const char *name;
        void (*change)(t_string *s);
        std::string expected; // empty: the initial text followed by `big`
    };
    const Case cases[] = {
        {"setptr", [](t_string *s) { char *b = static_cast<char *>(sysmem_newptr(4)); strcpy(b, "new"); string_setptr(s, b); }, "new"},
        {"setvaluetext", [](t_string *s) { string_setvaluetext(s, "other"); }, "other"},
        {"deserializeblob", [](t_string *s) { string_deserializeblob(s, 6, "blob!"); }, "blob!"},
        {"reserve+append", [](t_string *s) { string_reserve(s, 1000); string_append(s, std::string(300, 'q').c_str()); }, ""},
        {"append", [](t_string *s) { string_append(s, std::string(300, 'q').c_str()); }, ""},
    };
    for (const std::string &initial : {std::string("ab"), longtext}) {
        for (const Case &c : cases) {
            t_string *s = string_new(initial.c_str());
            ASSERT_NE(s, nullptr);
            EXPECT_EQ(s->size, (t_atom_long)initial.size() + 1);
            c.change(s);
            std::string want = c.expected.empty() ? initial + big : c.expected;
            EXPECT_EQ(std::string(string_getptr(s)), want) << c.name << " from " << initial.size() << " bytes";
            t_string *copy = string_clone(s);
            ASSERT_NE(copy, nullptr);
            object_free(s);
            EXPECT_EQ(std::string(string_getptr(copy)), want) << c.name << " (clone)";
            object_free(copy);
        }
    }
}

TEST_F(AtomArray, StringGetValueTextBoundsAndAllocates)
{
    t_string *s = string_new("abcdef");
    char small[3];
    char *p = small;
    long n = 3;
    string_getvaluetext(s, &n, &p);
    EXPECT_STREQ(small, "ab");
    char big[100];
    p = big;
    n = 100;
    string_getvaluetext(s, &n, &p);
    EXPECT_STREQ(big, "abcdef");
    p = nullptr;
    n = 0;
    string_getvaluetext(s, &n, &p);
    EXPECT_EQ(n, 7);
    EXPECT_STREQ(p, "abcdef");
    sysmem_freeptr(p);
    object_free(s);
}

TEST_F(AtomArray, StringCloneIsIndependent)
{
    t_string *s = string_new("abc");
    t_string *c = string_clone(s);
    ASSERT_NE(c, nullptr);
    string_append(c, "def");
    EXPECT_STREQ(string_getptr(s), "abc");
    EXPECT_EQ(s->size, 4);
    EXPECT_STREQ(string_getptr(c), "abcdef");
    object_free(c);
    object_free(s);
}

TEST_F(AtomArray, StringBlobsAndValues)
{
    t_string *s = static_cast<t_string *>(object_new(gensym("nobox"), gensym("string"), "hi there"));
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(static_cast<const char *>(object_method(s, gensym("getptr"))), "hi there");
    t_handle h = nullptr;
    ASSERT_EQ(string_serializeblob(s, &h), 0);
    EXPECT_STREQ(*h, "hi there");
    EXPECT_EQ(string_deserializeblob(s, 4, "abcdef"), 0);
    EXPECT_STREQ(string_getptr(s), "abc");
    EXPECT_EQ(s->size, 4);
    sysmem_freehandle(h);
    long ac = 0;
    t_atom *av = nullptr;
    string_setvaluetext(s, "1 two 3.5");
    ASSERT_EQ(string_getvalueof(s, &ac, &av), 0);
    ASSERT_EQ(ac, 3);
    EXPECT_EQ(av[0].type, atomtype_long);
    EXPECT_EQ(av[1].value.w_sym, gensym("two"));
    EXPECT_EQ(av[2].type, atomtype_float);
    ASSERT_EQ(string_setvalueof(s, ac, av), 0);
    EXPECT_STREQ(string_getptr(s), "1 two 3.5");
    sysmem_freeptr(av);
    object_free(s);
}

} // namespace

}  // namespace atomarray_test
