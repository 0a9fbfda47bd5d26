// Tests of atoms: conversions, allocation, array copies, text forms, parsing, format builders and
// readers, placeholder replacement and posting.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "core/kernel/atom.h"
#include "core/kernel/atom_internal.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "tests/support/test_kernel.h"
#include "tests/support/test_objects.h"

namespace {

class AtomTest : public ::testing::Test {
protected:
    // Runs before every test: boots the test kernel and sets up messaging, then clears the console
    // last so that the console checks in a test see only lines that test itself produced.
    void SetUp() override
    {
        nox_test_boot();
        mess_init();
        nox_test_console_clear();
    }
};

using nox_test::L;
using nox_test::F;
using nox_test::S;
using nox_test::O;
using nox_test::Tp;
// Builds an atomtype_dollsym atom by hand from the interned symbol for t. The text is given
// without the leading dollar sign, which atom_string adds back, so DS("1-foo") shows as "$1-foo".
t_atom DS(const char *t)
{
    t_atom a;
    a.type = atomtype_dollsym;
    a.value.w_sym = gensym(t);
    return a;
}

// Renders av with atom_gettext and returns it as a std::string. Passing size 0 and a null text
// pointer makes atom_gettext allocate the block, which is freed here once copied. A null result
// gives an empty string, and a failing call is recorded but does not stop the test.
std::string gettext(const std::vector<t_atom> &av, long flags = 0)
{
    long size = 0;
    char *text = nullptr;
    EXPECT_EQ(atom_gettext(static_cast<long>(av.size()), av.data(), &size, &text, flags), 0);
    std::string s = text ? text : "";
    if (text)
        sysmem_freeptr(text);
    return s;
}

// Every setter returns NOX_ERR_INVALID_PTR for a null atom and 0 on success. atom_gettype of a
// null atom answers 0.
TEST_F(AtomTest, SettersReportNullAtomAndSetTypeAndValue)
{
    EXPECT_EQ(atom_setlong(nullptr, 1), NOX_ERR_INVALID_PTR);
    EXPECT_EQ(atom_setfloat(nullptr, 1), NOX_ERR_INVALID_PTR);
    EXPECT_EQ(atom_setsym(nullptr, ps_), NOX_ERR_INVALID_PTR);
    EXPECT_EQ(atom_setobj(nullptr, nullptr), NOX_ERR_INVALID_PTR);
    t_atom a;
    EXPECT_EQ(atom_setlong(&a, -5), 0);
    EXPECT_EQ(atom_gettype(&a), atomtype_long);
    EXPECT_EQ(a.value.w_long, -5);
    EXPECT_EQ(atom_gettype(nullptr), 0);
}

// One atom per row with the expected result of each numeric reader. The get readers parse a
// symbol's leading number ("12abc" gives 12), while the to readers give 0 for symbols. Floats
// truncate toward zero (-2.7 gives -2). For charfix, longs clamp into 0..255 (300 gives 255, -4
// gives 0). The float rows expect 0.5 to give 127 and 2.0 to give 255, which is consistent with
// scaling by 255, truncating and clamping.
TEST_F(AtomTest, NumericGettersConvertByType)
{
    struct Case {
        t_atom a;
        t_atom_long getlong, toint;
        double getfloat, tofloat;
        long charfix;
    } cases[] = {
        {L(7), 7, 7, 7.0, 7.0, 7},
        {L(300), 300, 300, 300.0, 300.0, 255},
        {L(-4), -4, -4, -4.0, -4.0, 0},
        {F(-2.7), -2, -2, -2.7, -2.7, 0},
        {F(0.5), 0, 0, 0.5, 0.5, 127},
        {F(2.0), 2, 2, 2.0, 2.0, 255},
        {S("12abc"), 12, 0, 12.0, 0.0, 0},
        {S("-3.5"), -3, 0, -3.5, 0.0, 0},
        {Tp(atomtype_semicolon), 0, 0, 0.0, 0.0, 0},
    };
    for (const Case &c : cases) {
        // Labels any failure with the atom's text, so a failing row can be told apart from the
        // others.
        SCOPED_TRACE(atom_string(&c.a));
        EXPECT_EQ(atom_getlong(&c.a), c.getlong);
        EXPECT_EQ(atom_toint(&c.a), c.toint);
        EXPECT_DOUBLE_EQ(atom_getfloat(&c.a), c.getfloat);
        EXPECT_DOUBLE_EQ(atom_tofloat(&c.a), c.tofloat);
        EXPECT_EQ(atom_getcharfix(&c.a), c.charfix);
    }
    // A null atom reads as zero for both kinds of number.
    EXPECT_EQ(atom_getlong(nullptr), 0);
    EXPECT_EQ(atom_getfloat(nullptr), 0.0);
}

TEST_F(AtomTest, SymbolToFloatKeepsDoublePrecision)
{
    // 0.1 has no exact binary form, so the exact EXPECT_EQ against the double literal fails if the
    // text were parsed at single precision and widened.
    t_atom a = S("0.1");
    EXPECT_EQ(atom_getfloat(&a), 0.1); // exactly the double, not a widened 32-bit float
    a = S("123456789.125");
    EXPECT_EQ(atom_getfloat(&a), 123456789.125);
}

// Both readers warn on a symbol with no leading number and still answer 0.
TEST_F(AtomTest, SymbolThatIsNoNumberWarnsAndGivesZero)
{
    t_atom a = S("abc");
    EXPECT_EQ(atom_getlong(&a), 0);
    EXPECT_TRUE(nox_test_console_contains("warning: abc: bad number"));
    EXPECT_EQ(atom_getfloat(&a), 0.0);
    EXPECT_TRUE(nox_test_console_contains("warning: abc: bad number"));
}

// 1e300 gives the largest t_atom_long and -1e300 the smallest. NaN gives 0 for both getlong and
// charfix, and charfix of a huge float clamps to 255.
TEST_F(AtomTest, FloatsOutOfRangeSaturateInsteadOfOverflowing)
{
    t_atom big = F(1e300), small = F(-1e300), nan = F(std::nan(""));
    EXPECT_EQ(atom_getlong(&big), std::numeric_limits<t_atom_long>::max());
    EXPECT_EQ(atom_toint(&small), std::numeric_limits<t_atom_long>::min());
    EXPECT_EQ(atom_getlong(&nan), 0);
    EXPECT_EQ(atom_getcharfix(&nan), 0);
    EXPECT_EQ(atom_getcharfix(&big), 255);
}

// A non-symbol or null atom reads as ps_ rather than a null pointer. A non-object or null atom
// gives a null object pointer.
TEST_F(AtomTest, SymbolAndObjectGetters)
{
    // The int is used only for its address, which atom_getobj must hand back unchanged.
    int dummy;
    t_atom s = S("foo"), l = L(1), o = O(&dummy);
    EXPECT_EQ(atom_getsym(&s), gensym("foo"));
    EXPECT_EQ(atom_getsym(&l), ps_);
    EXPECT_EQ(atom_getsym(&o), ps_);
    EXPECT_EQ(atom_getsym(nullptr), ps_);
    EXPECT_EQ(atom_getobj(&o), &dummy);
    EXPECT_EQ(atom_getobj(&s), nullptr);
    EXPECT_EQ(atom_getobj(nullptr), nullptr);
}

// The argument getters return 0 and write the value. A negative index, an index at or past ac, ac
// 0, a null array or a null destination all return -1.
TEST_F(AtomTest, ArgumentGettersCheckIndexAndPointers)
{
    t_atom av[2] = {L(3), S("x")};
    t_atom_long l = 99;
    EXPECT_EQ(atom_arg_getlong(&l, 0, 2, av), 0);
    EXPECT_EQ(l, 3);
    // Both bounds are tried, and the 99 reset shows that a failing call leaves the destination
    // unwritten.
    for (long idx : {-1L, 2L}) {
        l = 99;
        EXPECT_EQ(atom_arg_getlong(&l, idx, 2, av), -1);
        EXPECT_EQ(l, 99);
    }
    EXPECT_EQ(atom_arg_getlong(&l, 0, 0, av), -1);
    EXPECT_EQ(atom_arg_getlong(&l, 0, 2, nullptr), -1);
    EXPECT_EQ(atom_arg_getlong(nullptr, 0, 2, av), -1);
    float f = 0;
    double d = 0;
    t_symbol *s = nullptr;
    // Index 0 holds a long, so the float and double getters convert it to 3.0.
    EXPECT_EQ(atom_arg_getfloat(&f, 0, 2, av), 0);
    EXPECT_EQ(f, 3.0f);
    EXPECT_EQ(atom_arg_getdouble(&d, 0, 2, av), 0);
    EXPECT_EQ(d, 3.0);
    EXPECT_EQ(atom_arg_getsym(&s, 1, 2, av), 0);
    EXPECT_EQ(s, gensym("x"));
}

// Same-type atoms compare by value. A long and a float count as equal when they are close: 3 and
// 3.0005 match in both orders, and so do 0 and -0.0005, but 2 and 2.9999 do not, so this is no
// rounding. NaN never matches. Two object atoms for the same object are unequal, and a long never
// equals a symbol.
TEST_F(AtomTest, Equality)
{
    t_object dummy = {};
    struct Case {
        t_atom a, b;
        bool eq;
    } cases[] = {
        {L(3), L(3), true},
        {L(3), L(4), false},
        {F(1.5), F(1.5), true},
        {S("a"), S("a"), true},
        {S("a"), S("b"), false},
        {L(3), F(3.0005), true},
        {F(3.0005), L(3), true},
        {L(2), F(2.9999), false},
        {L(0), F(-0.0005), true},
        {L(-3), F(-3.0005), true},
        {L(0), F(std::nan("")), false},
        {O(&dummy), O(&dummy), false},
        {L(1), S("1"), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(atom_string(&c.a)) + " vs " + atom_string(&c.b));
        EXPECT_EQ(atom_equal(&c.a, &c.b) != 0, c.eq);
    }
}

// With a caller atom and ac of at least 1, atom_alloc reuses that atom and sets alloced to 0. With
// a null array it allocates one atom, sets ac to 1 and alloced to 1, and the caller frees it with
// sysmem_freeptr.
TEST_F(AtomTest, AtomAllocUsesCallerAtomOrAllocatesOne)
{
    t_atom mine;
    t_atom *av = &mine;
    long ac = 1;
    // 7 is neither 0 nor 1, so the checks prove the call wrote the flag.
    char alloced = 7;
    EXPECT_EQ(atom_alloc(&ac, &av, &alloced), 0);
    EXPECT_EQ(alloced, 0);
    EXPECT_EQ(av, &mine);

    av = nullptr;
    ac = 0;
    EXPECT_EQ(atom_alloc(&ac, &av, &alloced), 0);
    EXPECT_EQ(alloced, 1);
    EXPECT_EQ(ac, 1);
    ASSERT_NE(av, nullptr);
    sysmem_freeptr(av);
}

// atom_alloc_array shrinks ac to the request when the caller's array is big enough (3 slots, 2
// asked gives ac 2). It returns -1 with ac unchanged when the array is too small. For a null array
// it allocates exactly the requested count, checked here through the block size.
TEST_F(AtomTest, AtomAllocArray)
{
    t_atom mine[3];
    t_atom *av = mine;
    long ac = 3;
    char alloced = 7;
    EXPECT_EQ(atom_alloc_array(2, &ac, &av, &alloced), 0);
    EXPECT_EQ(ac, 2);
    EXPECT_EQ(alloced, 0);
    ac = 1;
    EXPECT_EQ(atom_alloc_array(2, &ac, &av, &alloced), -1); // caller's array too small
    EXPECT_EQ(ac, 1);

    av = nullptr;
    ac = 0;
    EXPECT_EQ(atom_alloc_array(5, &ac, &av, &alloced), 0);
    EXPECT_EQ(ac, 5);
    EXPECT_EQ(alloced, 1);
    ASSERT_NE(av, nullptr);
    EXPECT_EQ(sysmem_ptrsize(av), 5 * sizeof(t_atom));
    sysmem_freeptr(av);
}

// A null count pointer or a null destination pointer gives -1. A null *dst gets a fresh copy of
// all atoms. A caller array copies only as many atoms as its count (2 of 3) and still returns 0.
TEST_F(AtomTest, CopyAtoms)
{
    t_atom src[3] = {L(1), L(2), L(3)};
    long count = 0;
    t_atom *dst = nullptr;
    EXPECT_EQ(copyatoms(3, src, nullptr, &dst), -1);
    EXPECT_EQ(copyatoms(3, src, &count, nullptr), -1);

    EXPECT_EQ(copyatoms(3, src, &count, &dst), 0);
    ASSERT_EQ(count, 3);
    EXPECT_EQ(dst[2].value.w_long, 3);
    sysmem_freeptr(dst);

    t_atom two[2] = {};
    dst = two;
    count = 2;
    EXPECT_EQ(copyatoms(3, src, &count, &dst), 0);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(two[1].value.w_long, 2);
}

// atom_dynamic_start returns the local array when the need fits (4 of 4, or 0), otherwise a new
// block big enough. atom_dynamic_end frees only a block that differs from the local one, and
// accepts null.
TEST_F(AtomTest, DynamicStartUsesLocalArrayUntilTooSmall)
{
    t_atom local[4] = {};
    EXPECT_EQ(atom_dynamic_start(local, 4, 4), local);
    EXPECT_EQ(atom_dynamic_start(local, 4, 0), local);
    t_atom *big = atom_dynamic_start(local, 4, 5);
    ASSERT_NE(big, local);
    ASSERT_NE(big, nullptr);
    big[4] = L(1); // the whole array is usable
    atom_dynamic_end(local, big);
    atom_dynamic_end(local, local); // no-op
    atom_dynamic_end(local, nullptr);
}

// The array setters copy min(destination size, source count) and return -1 when the source has
// more. Here 3 slots and 4 values write 1, 2, 3 and report the shortage. A destination size of 0
// or a null destination also gives -1.
TEST_F(AtomTest, ArrayCopiesCopyTheShorterAndReportShortage)
{
    t_atom av[3];
    const t_atom_long vals[4] = {1, 2, 3, 4};
    EXPECT_EQ(atom_setlong_array(3, av, 4, vals), -1); // no room for the fourth
    EXPECT_EQ(av[2].value.w_long, 3);
    EXPECT_EQ(atom_setlong_array(3, av, 2, vals), 0);
    EXPECT_EQ(atom_setlong_array(0, av, 2, vals), -1);
    EXPECT_EQ(atom_setlong_array(3, nullptr, 2, vals), -1);

    const double d[2] = {1.5, -2.25};
    ASSERT_EQ(atom_setdouble_array(2, av, 2, d), 0);
    EXPECT_EQ(av[1].type, atomtype_float);
    EXPECT_EQ(av[1].value.w_float, -2.25);

    // 0x1ff comes out as 0xff, 2.9 truncates to 2, and "7x" is parsed to 7. The symbol reader
    // gives ps_ for the long atom.
    t_atom mixed[3] = {L(0x1ff), F(2.9), S("7x")};
    unsigned char c[3];
    EXPECT_EQ(atom_getchar_array(3, mixed, 3, c), 0);
    EXPECT_EQ(c[0], 0xff);
    EXPECT_EQ(c[1], 2);
    EXPECT_EQ(c[2], 7);
    double out[2];
    EXPECT_EQ(atom_getdouble_array(3, mixed, 2, out), -1); // the array holds only two
    EXPECT_EQ(out[1], 2.9);
    t_symbol *syms[3];
    EXPECT_EQ(atom_getsym_array(3, mixed, 3, syms), 0);
    EXPECT_EQ(syms[0], ps_);
    EXPECT_EQ(syms[2], gensym("7x"));
}

// atom_string's short forms: floats with two decimals, a null object as "NULL", and a dollar atom
// with its index. A dollsym gets its dollar prefix back, atomtype_none shows "(end)", and an
// unhandled type shows "?".
TEST_F(AtomTest, AtomStringShortText)
{
    struct Case {
        t_atom a;
        const char *text;
    } cases[] = {
        {L(-12), "-12"},
        {F(1.0), "1.00"},
        {S("hello"), "hello"},
        {O(nullptr), "NULL"},
        {Tp(atomtype_semicolon), ";"},
        {Tp(atomtype_comma), ","},
        {Tp(atomtype_dollar, 3), "$3"},
        {DS("1-foo"), "$1-foo"},
        {Tp(atomtype_none), "(end)"},
        {Tp(atomtype_gimme), "?"},
    };
    for (const Case &c : cases)
        EXPECT_STREQ(atom_string(&c.a), c.text);
}

// atom_string writes into a buffer per thread. The other thread's call gets a different pointer
// and leaves the main thread's text intact even after it ran.
TEST_F(AtomTest, AtomStringBufferBelongsToTheCallingThread)
{
    t_atom mine = S("main-thread-text");
    const char *p = atom_string(&mine);
    const char *other = nullptr;
    std::thread t([&] {
        t_atom a = S("other-thread-text");
        other = atom_string(&a);
        EXPECT_STREQ(other, "other-thread-text");
    });
    t.join();
    EXPECT_NE(p, other);
    EXPECT_STREQ(p, "main-thread-text");
}

// appendatom adds the atom's text and a space, with floats printed to six decimals, while a
// semicolon adds nothing. atoms_totext returns the text length plus one, so "1 a $2 $1-b" (11
// characters) answers 12, and no atoms answers 0 with an empty text.
TEST_F(AtomTest, AppendAtomAndAtomsToText)
{
    char buf[256] = "x: ";
    t_atom f = F(1.5);
    appendatom(&f, buf);
    EXPECT_STREQ(buf, "x: 1.500000 ");
    t_atom semi = Tp(atomtype_semicolon);
    appendatom(&semi, buf);
    EXPECT_STREQ(buf, "x: 1.500000 ");

    t_atom av[4] = {L(1), S("a"), Tp(atomtype_dollar, 2), DS("1-b")};
    EXPECT_EQ(atoms_totext(buf, 4, av), 12);
    EXPECT_STREQ(buf, "1 a $2 $1-b");
    EXPECT_EQ(atoms_totext(buf, 0, av), 0);
    EXPECT_STREQ(buf, "");

    // The text is bounded: by the size given, or by ATOMS_TOTEXT_MAXSIZE without one (it was
    // written whole, however long); cut at a whole character, the full length answered.
    const char *name = "\xc3\xa9tude-with-a-long-name";
    std::vector<t_atom> many(200, S(name));
    // The 'G' fill past ATOMS_TOTEXT_MAXSIZE reveals any write beyond the limit.
    std::vector<char> big(ATOMS_TOTEXT_MAXSIZE + 64, 'G');
    const long whole = atoms_totext(big.data(), static_cast<short>(many.size()), many.data());
    // The full length is still answered. With 200 names joined by 199 spaces, plus one, this comes
    // to 200 times (length + 1).
    EXPECT_EQ(whole, static_cast<long>(200 * (std::strlen(name) + 1)));
    // The text is MAXSIZE-1 long, or MAXSIZE-2 when a two-byte character would straddle the end
    // and is dropped whole.
    EXPECT_LE(std::strlen(big.data()), static_cast<size_t>(ATOMS_TOTEXT_MAXSIZE - 1));
    EXPECT_GE(std::strlen(big.data()), static_cast<size_t>(ATOMS_TOTEXT_MAXSIZE - 2));
    EXPECT_EQ(big[ATOMS_TOTEXT_MAXSIZE], 'G');
    char small[8];
    std::memset(small, 'G', sizeof small);
    // Size 5 holds "1 a " and its terminator exactly, and the full length 12 is still returned.
    EXPECT_EQ(atoms_totext_sized(small, 5, 4, av), 12);
    EXPECT_STREQ(small, "1 a ");
    EXPECT_EQ(small[5], 'G');
    char two[4];
    t_atom accented = S("a\xc3\xa9");
    // "a" plus the two-byte character needs 4 bytes with the terminator, so it answers 4. A size
    // of 3 leaves room for only the "a".
    EXPECT_EQ(atoms_totext_sized(two, 3, 1, &accented), 4);
    EXPECT_STREQ(two, "a"); // the two-byte character does not fit whole
}

// atomprint overwrites buf rather than appending. atomtype_none prints "None", floats print to six
// decimals, and a comma prints nothing.
TEST_F(AtomTest, AtomPrint)
{
    char buf[64];
    struct Case {
        t_atom a;
        const char *text;
    } cases[] = {{Tp(atomtype_none), "None"}, {L(-3), "-3"}, {F(0.25), "0.250000"}, {S("s"), "s"}, {Tp(atomtype_comma), ""}};
    for (const Case &c : cases) {
        atomprint(&c.a, buf);
        EXPECT_STREQ(buf, c.text);
    }
}

// Floats drop trailing zeros but keep the point ("2."), and a symbol holding a space is quoted.
// COMMASEP puts ", " between every pair of atoms, the semicolon included, and NOQUOTE drops the
// quotes.
TEST_F(AtomTest, GetTextQuotesSeparatesAndTrimsFloats)
{
    std::vector<t_atom> list = {L(1), F(2.0), S("a b"), Tp(atomtype_semicolon), S("x")};
    EXPECT_EQ(gettext(list), "1 2. \"a b\" ; x");
    EXPECT_EQ(gettext(list, ATOM_GETTEXT_COMMASEP), "1, 2., \"a b\", ;, x");
    EXPECT_EQ(gettext(list, ATOM_GETTEXT_NOQUOTE), "1 2. a b ; x");

    // KEEPZEROS keeps six decimals, and with TWELVEDIGITS it keeps twelve. TWODIGITS rounds 1.256
    // to 1.26. Inside symbols, ; , " and $ are escaped with a backslash, and QUOTE forces quotes.
    // A comma atom gets no space before it. A tab makes the symbol quoted but is kept raw.
    struct Case {
        std::vector<t_atom> av;
        long flags;
        const char *text;
    } cases[] = {
        {{F(1.5), F(0.0), F(-0.25)}, 0, "1.5 0. -0.25"},
        {{F(1.5)}, ATOM_GETTEXT_KEEPZEROS, "1.500000"},
        {{F(0.1)}, ATOM_GETTEXT_TWELVEDIGITS | ATOM_GETTEXT_KEEPZEROS, "0.100000000000"},
        {{F(1.256)}, ATOM_GETTEXT_TWODIGITS, "1.26"},
        {{S("a;b"), S("c,d"), S("e\"f"), S("g$1")}, 0, "a\\;b c\\,d e\\\"f g\\$1"},
        {{S("q\"a b")}, 0, "\"q\\\"a b\""},
        {{S("plain")}, ATOM_GETTEXT_QUOTE, "\"plain\""},
        {{DS("1-x")}, 0, "$1-x"},
        {{DS("1 x")}, 0, "\"$1 x\""},
        {{Tp(atomtype_dollar, 4)}, 0, "$4"},
        {{S("a"), Tp(atomtype_comma), S("b")}, 0, "a, b"},
        {{O(nullptr)}, 0, "<nogood_object>"},
        {{Tp(atomtype_gimme)}, 0, "<unknown>"},
        {{S("tab\there")}, 0, "\"tab\there\""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(gettext(c.av, c.flags), c.text);
}

// A 4-byte caller block is filled with "1 2" and its terminator. The call still returns 0, and
// size stays the block size rather than the full length.
TEST_F(AtomTest, GetTextIntoCallerBlockIsCut)
{
    t_atom av[3] = {L(1), L(2), L(3)};
    char block[4];
    char *text = block;
    long size = sizeof block;
    EXPECT_EQ(atom_gettext(3, av, &size, &text, 0), 0);
    EXPECT_STREQ(block, "1 2");
    EXPECT_EQ(size, 4);
}

// Zero atoms with a null array still allocate an empty text, with size 0. A nonzero count with a
// null array, or a negative count, returns -1 and leaves text null.
TEST_F(AtomTest, GetTextEdgeCases)
{
    char *text = nullptr;
    long size = 0;
    EXPECT_EQ(atom_gettext(0, nullptr, &size, &text, 0), 0);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "");
    EXPECT_EQ(size, 0);
    sysmem_freeptr(text);

    text = nullptr;
    EXPECT_EQ(atom_gettext(2, nullptr, &size, &text, 0), -1);
    t_atom a = L(1);
    EXPECT_EQ(atom_gettext(-1, &a, &size, &text, 0), -1);
    EXPECT_EQ(text, nullptr);

    text = nullptr;
    size = 0;
    ASSERT_EQ(atom_gettext(1, &a, &size, &text, 0), 0);
    // Contrast with the empty case: "1" is one character, so size is 2.
    EXPECT_EQ(size, 2); // length plus one
    sysmem_freeptr(text);
}

// One parsed atom, held as its type and its text copied into a std::string, because the array is
// freed afterwards.
struct Parsed {
    short type;
    std::string text; // atom_string of the atom
};

// Lets atom_setparse allocate the atoms (ac 0, null array) and frees them after reading. A null
// text yields no atoms.
std::vector<Parsed> parse(const char *text)
{
    long ac = 0;
    t_atom *av = nullptr;
    atom_setparse(&ac, &av, text);
    std::vector<Parsed> out;
    for (long i = 0; i < ac; i++)
        out.push_back({av[i].type, atom_string(av + i)});
    if (av)
        sysmem_freeptr(av);
    return out;
}

// Decimal and hex integers become longs ("0x1f" shows 31), and digits around a single point become
// floats. A second point, an exponent, a leading plus, a lone "-" or ".", and a bare "0x" all stay
// symbols. Quotes make even digits a symbol, and a backslash escapes a space, a semicolon or a
// dollar sign. "$10" parses as a dollsym, not as a dollar atom with index 10.
TEST_F(AtomTest, ParseClassifiesTokens)
{
    struct Case {
        const char *text;
        short type;
        const char *shown;
    } cases[] = {
        {"5", atomtype_long, "5"},
        {"-5", atomtype_long, "-5"},
        {"0x1f", atomtype_long, "31"},
        {"5.", atomtype_float, "5.00"},
        {".5", atomtype_float, "0.50"},
        {"-.5", atomtype_float, "-0.50"},
        {"1.2.3", atomtype_sym, "1.2.3"},
        {"1e5", atomtype_sym, "1e5"},
        {"+3", atomtype_sym, "+3"},
        {"-", atomtype_sym, "-"},
        {".", atomtype_sym, "."},
        {"0x", atomtype_sym, "0x"},
        {"\"12\"", atomtype_sym, "12"},
        {"\"a b\"", atomtype_sym, "a b"},
        {"a\\ b", atomtype_sym, "a b"},
        {"a\\;b", atomtype_sym, "a;b"},
        {"$1", atomtype_dollar, "$1"},
        {"$1-foo", atomtype_dollsym, "$1-foo"},
        {"$10", atomtype_dollsym, "$10"},
        {"\\$1", atomtype_sym, "$1"},
        {";", atomtype_semicolon, ";"},
        {",", atomtype_comma, ","},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<Parsed> p = parse(c.text);
        // ASSERT ends the test before p[0] is read from an empty result.
        ASSERT_EQ(p.size(), 1u);
        EXPECT_EQ(p[0].type, c.type);
        EXPECT_EQ(p[0].text, c.shown);
    }
}

// Commas and semicolons split tokens even with no spaces around them ("5,6;"), tab and newline
// count as whitespace, and a quoted "x y" stays one atom.
TEST_F(AtomTest, ParseSplitsAtSeparatorsAndWhitespace)
{
    std::vector<Parsed> p = parse("  r1 5,6;\tr2 \"x y\"\n$1 ");
    std::vector<std::string> shown;
    for (const Parsed &x : p)
        shown.push_back(x.text);
    EXPECT_EQ(shown, (std::vector<std::string>{"r1", "5", ",", "6", ";", "r2", "x y", "$1"}));
    EXPECT_TRUE(parse("").empty());
    EXPECT_TRUE(parse("   ").empty());
    EXPECT_TRUE(parse(nullptr).empty());
}

// The display text from atom_gettext parses back to the same types and short texts, covering the
// escaped characters, the comma, the dollsym and the dollar atom.
TEST_F(AtomTest, TextRoundTripsThroughDisplayText)
{
    std::vector<t_atom> list = {L(1),     F(2.5),    S("a b"),  S("semi;colon"), S("q\"uote"),
                                S("back\\slash"), Tp(atomtype_comma), DS("1-x"), Tp(atomtype_dollar, 2)};
    std::string text = gettext(list);
    long ac = 0;
    t_atom *av = nullptr;
    atom_setparse(&ac, &av, text.c_str());
    ASSERT_EQ(ac, static_cast<long>(list.size())) << text;
    for (long i = 0; i < ac; i++) {
        EXPECT_EQ(av[i].type, list[i].type) << i;
        // The list's text is copied first, since both atom_string calls share this thread's
        // buffer.
        EXPECT_STREQ(atom_string(av + i), std::string(atom_string(&list[i])).c_str()) << i;
    }
    sysmem_freeptr(av);
}

// Parsing into a caller array stops at its capacity of 2, keeps the same pointer and drops "c" and
// "d".
TEST_F(AtomTest, ParseIntoCallerArrayStopsAtCapacity)
{
    t_atom av[2];
    t_atom *p = av;
    long ac = 2;
    atom_setparse(&ac, &p, "a b c d");
    EXPECT_EQ(ac, 2);
    EXPECT_EQ(p, av);
    EXPECT_EQ(av[1].value.w_sym, gensym("b"));
}

// count is both the capacity going in and the result coming out. Three tokens into 2 slots return
// -1 and leave count at 2. The console then names the limit.
TEST_F(AtomTest, TextToAtomsIsBoundedByTheCallerCount)
{
    t_atom av[3];
    // av[2] lies past the given capacity, so it must still be 42 afterwards.
    av[2] = L(42); // sentinel beyond the given capacity
    short count = 2;
    EXPECT_EQ(textToAtoms("1 2 3", &count, av), -1);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(av[2].value.w_long, 42);
    EXPECT_TRUE(nox_test_console_contains("more than 2 atoms"));

    count = 3;
    EXPECT_EQ(text_toatoms("x ; y", &count, av), 0);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(av[1].type, atomtype_semicolon);

    // A capacity of 0 is an error even for one token.
    count = 0;
    EXPECT_EQ(textToAtoms("x", &count, av), -1);
    EXPECT_EQ(count, 0);
    EXPECT_TRUE(nox_test_console_contains("error: textToAtoms"));
}

// Each letter builds atoms from the next arguments. With a caller array of 1, "ls" stops after the
// long and still returns 0. In the long call, x takes 1<<40, d takes 2.25, z a null string shown
// as "<NULL>", and a copies copyme. D and Z each take a count and an array. c gives -1 and p
// parses "u v" into two atoms, while ? adds no atom and takes no argument.
TEST_F(AtomTest, SetFormatBuildsAtoms)
{
    long ac = 0;
    t_atom *av = nullptr;
    ASSERT_EQ(atom_setformat(&ac, &av, "ls", 7, ps_bang), 0);
    ASSERT_EQ(ac, 2);
    EXPECT_EQ(av[0].value.w_long, 7);
    EXPECT_EQ(av[1].value.w_sym, ps_bang);
    sysmem_freeptr(av);

    t_atom one[1];
    av = one;
    ac = 1;
    ASSERT_EQ(atom_setformat(&ac, &av, "ls", 7, ps_bang), 0);
    EXPECT_EQ(ac, 1);
    EXPECT_EQ(one[0].value.w_long, 7);

    const double d[2] = {0.5, 1.5};
    const char *z[2] = {"p", nullptr};
    t_atom copyme = S("cp");
    ac = 0;
    av = nullptr;
    ASSERT_EQ(atom_setformat(&ac, &av, "x?dzaDZcp", static_cast<t_atom_long>(1) << 40, 2.25, static_cast<const char *>(nullptr), &copyme, 2, d,
                             2, z, -1, "u v"),
              0);
    std::vector<std::string> shown;
    for (long i = 0; i < ac; i++)
        shown.push_back(atom_string(av + i));
    EXPECT_EQ(shown, (std::vector<std::string>{"1099511627776", "2.25", "<NULL>", "cp", "0.50", "1.50", "p", "<NULL>",
                                               "-1", "u", "v"}));
    sysmem_freeptr(av);
}

// l fills the first slot, so the five-value array given to X fits only its first two values. ac
// stays 3 and the call returns 0.
TEST_F(AtomTest, SetFormatCutsMultiAtomLettersAtCapacity)
{
    t_atom three[3];
    t_atom *av = three;
    long ac = 3;
    const t_atom_long x[5] = {1, 2, 3, 4, 5};
    ASSERT_EQ(atom_setformat(&ac, &av, "lX", 0, 5, x), 0);
    EXPECT_EQ(ac, 3);
    EXPECT_EQ(three[2].value.w_long, 2);
}

// c stores the low byte of 300, and ? consumes no atom, so l reads the 4. z receives the symbol's
// text.
TEST_F(AtomTest, GetFormatReadsAtoms)
{
    t_atom av[6] = {L(300), F(2.5), S("s"), L(4), S("t"), L(-1)};
    char c = 0;
    double d = 0;
    t_symbol *s = nullptr;
    t_atom_long l = 0;
    const char *z = nullptr;
    ASSERT_EQ(atom_getformat(6, av, "cds?lz", &c, &d, &s, &l, &z), 0);
    EXPECT_EQ(static_cast<unsigned char>(c), 300 & 0xff);
    EXPECT_EQ(d, 2.5);
    EXPECT_EQ(s, gensym("s"));
    EXPECT_EQ(l, 4);
    EXPECT_STREQ(z, "t");

    // Null destinations skip their atom.
    l = 0;
    // The first atom is skipped, so l takes the second value, 2.
    ASSERT_EQ(atom_getformat(2, av, "ll", nullptr, &l), 0);
    EXPECT_EQ(l, 2);
}

// With a capacity of 2, X reads 2 and 3 and returns -1 because the 4 is left over. cap is
// unchanged, and rest[2] stays 99. D with capacity 4 reads all four longs as doubles.
TEST_F(AtomTest, GetFormatArraysAreBoundedByTheirCapacity)
{
    t_atom av[4] = {L(1), L(2), L(3), L(4)};
    t_atom_long first = 0;
    t_atom_long rest[3] = {0, 0, 99};
    long cap = 2;
    EXPECT_EQ(atom_getformat(4, av, "lX", &first, &cap, rest), -1);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(cap, 2);
    EXPECT_EQ(rest[1], 3);
    EXPECT_EQ(rest[2], 99); // not written past the capacity

    double dd[4];
    cap = 4;
    EXPECT_EQ(atom_getformat(4, av, "D", &cap, dd), 0);
    EXPECT_EQ(cap, 4);
    EXPECT_EQ(dd[3], 4.0);
}

// A marker and a number at the start of a symbol are replaced by that argument, keeping the rest
// ("#1-x" becomes "5-x", with args[1] being 5). A missing argument gives "0", or is kept as
// written when keepmissing is set. The result is 1 when a replacement applies and 0 otherwise. A
// dollar atom only reacts to '$' and is kept as "#7" when missing.
TEST_F(AtomTest, ReplaceArgSymbols)
{
    t_atom args[2] = {L(0), L(5)};
    struct Case {
        t_atom a;
        char marker;
        long argc, keepmissing;
        long result;
        const char *shown;
    } cases[] = {
        {S("#1-x"), '#', 2, 0, 1, "5-x"},
        {S("#1"), '#', 2, 0, 1, "5"},
        {S("#3"), '#', 2, 0, 1, "0"},
        {S("#3"), '#', 2, 1, 1, "#3"},
        {S("#3-y"), '#', 2, 1, 1, "#3-y"},
        {S("#3-y"), '#', 2, 0, 1, "0-y"},
        {S("$1"), '$', 2, 0, 1, "5"},
        {S("#x"), '#', 2, 0, 0, "#x"},
        {S("plain"), '#', 2, 0, 0, "plain"},
        {L(3), '#', 2, 0, 0, "3"},
        {Tp(atomtype_dollar, 1), '$', 2, 0, 1, "5"},
        {Tp(atomtype_dollar, 7), '$', 2, 1, 1, "#7"},
        {Tp(atomtype_dollar, 7), '$', 2, 0, 1, "0"},
        {DS("1-z"), '$', 2, 0, 1, "5-z"},
        {DS("x"), '$', 2, 0, 0, "$x"},
        {Tp(atomtype_dollar, 1), '#', 2, 0, 0, "$1"},
    };
    // Each row is taken by value, so the replacement changes only that copy.
    for (Case c : cases) {
        SCOPED_TRACE(std::string(atom_string(&c.a)) + " marker " + c.marker);
        EXPECT_EQ(atom_replacearg(&c.a, c.argc, args, c.marker, c.keepmissing, 0), c.result);
        EXPECT_STREQ(atom_string(&c.a), c.shown);
    }
    t_atom whole = S("#1");
    atom_replacearg(&whole, 2, args, '#', 0, 0);
    // "#1-x" yields a symbol, but a symbol that is only the placeholder becomes the argument's own
    // long atom.
    EXPECT_EQ(whole.type, atomtype_long); // a copy of the argument, not its text
}

// postatoms posts one console line per atom: the atom's text and a trailing space, with floats to
// six decimals. No atoms, or a semicolon, posts no line.
TEST_F(AtomTest, PostAtomsPostsOneLinePerAtom)
{
    t_atom av[3] = {L(1), S("two"), F(3.5)};
    postatoms(3, av);
    std::vector<std::string> lines = nox_test_console_take();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "post: 1 ");
    EXPECT_EQ(lines[1], "post: two ");
    EXPECT_EQ(lines[2], "post: 3.500000 ");

    postatoms(0, av);
    t_atom semi = Tp(atomtype_semicolon);
    postatom(&semi); // no text, no line
    EXPECT_TRUE(nox_test_console_take().empty());
}

// A 5000-character symbol is posted as a single line cut to 2047 characters.
TEST_F(AtomTest, PostAtomCutsLongText)
{
    std::string longtext(5000, 'x');
    t_atom a = S(longtext.c_str());
    postatom(&a);
    std::vector<NoxPostedLine> lines = nox_test_console_take_lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text.size(), 2047u);
}

} // namespace
