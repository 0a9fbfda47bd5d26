// Bounded string functions, length-prefixed strings, case, trimming and quoting, random
// numbers, rounding and byte order.
#include "core/kernel/sysstring.h"

#include "core/kernel/sysmem.h"
#include "tests/support/test_kernel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Every test in this fixture boots the test kernel first, so string, memory and random functions
// run against a fresh kernel state.
class SysstringTest : public testing::Test {
protected:
    void SetUp() override { nox_test_boot(); }
};

// A buffer with a guard zone after it, to catch writes past the size given.
struct Guarded {
    // Filled with '#' on construction, so any byte a function writes shows up as a change from
    // that marker.
    char bytes[64];
    Guarded() { std::memset(bytes, '#', sizeof bytes); }
    // True only if every byte from index n to the end of the 64 is still '#'; an n of 64 or more
    // checks nothing and is always true.
    bool untouched_from(size_t n) const
    {
        for (size_t i = n; i < sizeof bytes; ++i)
            if (bytes[i] != '#')
                return false;
        return true;
    }
};

// Size counts the terminator: size 11 copies all ten digits, size 10 keeps nine, and size 1 leaves
// only the terminator. An empty source with size 5 gives an empty string. Each result must be the
// destination pointer.
TEST_F(SysstringTest, StrncpyZero)
{
    struct Case {
        const char *src;
        long size;
        const char *want;
    } cases[] = {{"0123456789", 11, "0123456789"}, {"0123456789", 10, "012345678"},
                 {"0123456789", 1, ""},           {"", 5, ""},
                 {"abc", 64, "abc"}};
    for (const Case &c : cases) {
        Guarded g;
        EXPECT_EQ(strncpy_zero(g.bytes, c.src, c.size), g.bytes);
        EXPECT_STREQ(g.bytes, c.want);
        // The guard check starts at size, so the copy may use the whole buffer it was given but
        // not a byte more; for size 64 nothing is checked.
        EXPECT_TRUE(g.untouched_from(static_cast<size_t>(c.size))) << c.src << " " << c.size;
    }
    // A size of zero, a null destination or a null source each give null, and d keeps its old
    // contents.
    char d[4] = "xyz";
    EXPECT_EQ(strncpy_zero(d, "abc", 0), nullptr);
    EXPECT_EQ(strncpy_zero(nullptr, "abc", 4), nullptr);
    EXPECT_EQ(strncpy_zero(d, nullptr, 4), nullptr);
    EXPECT_STREQ(d, "xyz");
}

// The size is the whole buffer, not the room left: "01234" plus "56789" with size 10 has room for
// four more characters, giving "012345678" and a terminator at index 9.
TEST_F(SysstringTest, StrncatZero)
{
    Guarded g;
    std::strcpy(g.bytes, "01234");
    EXPECT_EQ(strncat_zero(g.bytes, "56789", 10), g.bytes);
    EXPECT_STREQ(g.bytes, "012345678");
    EXPECT_TRUE(g.untouched_from(10));

    char full[16] = "012345678"; // 9 characters already fill a buffer of 10
    // Nine characters plus a terminator already use all 10 bytes, so nothing can be appended; the
    // call gives null and leaves the string unchanged, as do a zero or negative size.
    EXPECT_EQ(strncat_zero(full, "x", 10), nullptr);
    EXPECT_STREQ(full, "012345678");
    EXPECT_EQ(strncat_zero(full, "x", 0), nullptr);
    EXPECT_EQ(strncat_zero(full, "x", -3), nullptr);
    // Size 11 leaves exactly one free character, so "9" fits and the destination pointer is
    // returned.
    EXPECT_EQ(strncat_zero(full, "9", 11), full);
    EXPECT_STREQ(full, "0123456789");
}

// The result is the length the whole output would need (10), not the count written; the buffer
// keeps size minus one characters and a terminator.
TEST_F(SysstringTest, SnprintfZero)
{
    Guarded g;
    EXPECT_EQ(snprintf_zero(g.bytes, 5, "0123456789"), 10);
    EXPECT_STREQ(g.bytes, "0123");
    EXPECT_TRUE(g.untouched_from(5));
    Guarded exact;
    // A result equal to the size still means the output was cut, since only four of the five
    // characters fit.
    EXPECT_EQ(snprintf_zero(exact.bytes, 5, "%s", "01234"), 5); // length equal to size
    EXPECT_STREQ(exact.bytes, "0123");
    // With size 0 the result is 0, not the full length 3, so the return value cannot show how much
    // room was needed.
    EXPECT_EQ(snprintf_zero(g.bytes, 0, "abc"), 0);
    EXPECT_EQ(snprintf_zero(g.bytes, 64, "%d-%s", 7, "x"), 3);
    EXPECT_STREQ(g.bytes, "7-x");
}

// Packs the variable arguments into a va_list so vsnprintf_zero can be driven with ordinary
// arguments; va_end runs before returning, whatever the result.
int call_vsnprintf_zero(char *buf, size_t size, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    const int r = vsnprintf_zero(buf, size, format, args);
    va_end(args);
    return r;
}

TEST_F(SysstringTest, VsnprintfZeroAndNewstr)
{
    char buf[4];
    // "123456" needs 6 characters; a 4-byte buffer keeps "123", and the full length is still
    // returned.
    EXPECT_EQ(call_vsnprintf_zero(buf, sizeof buf, "%d", 123456), 6);
    EXPECT_STREQ(buf, "123");
    EXPECT_EQ(call_vsnprintf_zero(buf, 0, "%d", 1), 0);

    // newstr copies into a block from the kernel allocator: seven characters plus the terminator
    // make the 8 bytes sysmem_ptrsize reports. It is released with freestring, and a null source
    // gives null.
    char *s = newstr("copy me");
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(s, "copy me");
    EXPECT_EQ(sysmem_ptrsize(s), 8u);
    freestring(s);
    EXPECT_EQ(newstr(nullptr), nullptr);
}

TEST_F(SysstringTest, LengthPrefixedStrings)
{
    unsigned char p[300];
    // The first byte holds the length (5) and the characters follow it with no terminator.
    ctopcpy(p, "hello");
    EXPECT_EQ(p[0], 5);
    EXPECT_EQ(std::memcmp(p + 1, "hello", 5), 0);
    char c[300];
    ptoccpy(c, p);
    EXPECT_STREQ(c, "hello");
    unsigned char q[300];
    pstrcpy(p, q);
    EXPECT_EQ(std::memcmp(p, q, 6), 0);

    // A 400-character source is cut to 255, the largest count one length byte holds; converting
    // back gives a 255-character C string, which fits the 300-byte buffer.
    const std::string longtext(400, 'x');
    ctopcpy(p, longtext.c_str());
    EXPECT_EQ(p[0], 255);
    ptoccpy(c, p);
    EXPECT_EQ(std::strlen(c), 255u);

    // pstrcmp returns 1 when the first string sorts before the second and -1 when after, the
    // reverse of strcmp's sign. A prefix sorts first ("ab" before "abc"), and "\xff" sorts after
    // "a", so bytes compare as unsigned.
    struct Case {
        const char *a;
        const char *b;
        short want;
    } cases[] = {{"ab", "ac", 1}, {"ac", "ab", -1}, {"ab", "abc", 1}, {"abc", "ab", -1},
                 {"ab", "ab", 0}, {"", "", 0},      {"", "a", 1},     {"\xff", "a", -1}};
    for (const Case &k : cases) {
        unsigned char pa[300], pb[300];
        ctopcpy(pa, k.a);
        ctopcpy(pb, k.b);
        EXPECT_EQ(pstrcmp(pa, pb), k.want) << k.a << " vs " << k.b;
    }
}

TEST_F(SysstringTest, AsciiCase)
{
    EXPECT_EQ(char_islower('a'), 1);
    EXPECT_EQ(char_islower('A'), 0);
    EXPECT_EQ(char_isupper('Z'), 1);
    EXPECT_EQ(char_tolower('Q'), 'q');
    EXPECT_EQ(char_toupper('q'), 'Q');
    EXPECT_EQ(char_tolower(0xC4), 0xC4); // bytes from 128 up pass unchanged
    // '[' directly follows 'Z' in ASCII but is no letter, so it is unchanged.
    EXPECT_EQ(char_toupper('['), '[');

    // Both functions change the string in place and touch only ASCII letters; the two high bytes
    // and the digit stay.
    char s[] = "MiXeD \xC4\xe4 1";
    lower_string(s);
    EXPECT_STREQ(s, "mixed \xC4\xe4 1");
    upper_string(s);
    EXPECT_STREQ(s, "MIXED \xC4\xe4 1");
    char d[32];
    lowstrcpy(d, "ABC def");
    EXPECT_STREQ(d, "abc def");

    // stringcasecmp must give exactly -1, 0 or 1; lowstrcmp may give any magnitude, so only its
    // sign is compared. "\x80" sorts after "a" in both, so high bytes count as unsigned and
    // larger.
    struct Case {
        const char *a;
        const char *b;
        short casecmp;
        int lowsign;
    } cases[] = {{"ABC", "abc", 0, 0},   {"a", "ab", -1, -1}, {"ab", "a", 1, 1},  {"", "", 0, 0},
                 {"abd", "ABC", 1, 1},  {"a", "b", -1, -1},  {"\x80", "a", 1, 1}};
    for (const Case &k : cases) {
        EXPECT_EQ(stringcasecmp(k.a, k.b), k.casecmp) << k.a << " vs " << k.b;
        const int l = lowstrcmp(k.a, k.b);
        // (l > 0) - (l < 0) reduces any int to -1, 0 or 1, e.g. -32 becomes -1.
        EXPECT_EQ((l > 0) - (l < 0), k.lowsign) << k.a << " vs " << k.b;
    }
}

TEST_F(SysstringTest, Trimming)
{
    // eattrailingspaces returns the index of the last character kept, or -1 for an empty string.
    // An all-space string keeps one space (index 0), and a tab is kept: "x\t " becomes "x\t" with
    // index 1.
    struct Eat {
        const char *in;
        const char *out;
        short index;
    } eats[] = {{"   ", " ", 0}, {"ab  ", "ab", 1}, {"", "", -1}, {"a b", "a b", 2}, {"x\t ", "x\t", 1}};
    for (const Eat &e : eats) {
        char s[16];
        std::strcpy(s, e.in);
        EXPECT_EQ(eattrailingspaces(s), e.index) << '"' << e.in << '"';
        EXPECT_STREQ(s, e.out);
    }

    char sp[] = " a b  c ";
    // Every space is removed, inner ones too, not just those at the ends.
    despace(sp);
    EXPECT_STREQ(sp, "abc");

    struct Pair {
        const char *in;
        const char *out;
    } zeros[] = {{"1.500", "1.5"}, {"100", "1"}, {"0", "0"}, {"000", "0"}, {"2.0", "2."}, {"", ""}};
    // Trailing '0's are removed whether or not there is a decimal point ("100" becomes "1"), a
    // string of zeros keeps one "0", and a point left at the end stays ("2.0" becomes "2.").
    for (const Pair &z : zeros) {
        char s[16];
        std::strcpy(s, z.in);
        truncate_zeros(s);
        EXPECT_STREQ(s, z.out) << z.in;
    }
    // Each leading '[' is removed and the same number of characters is dropped from the end,
    // whatever they are: "[ab]c" loses '[' and 'c' to give "ab]", while "x]" has no leading
    // bracket and stays.
    Pair brackets[] = {{"[[x]]", "x"}, {"[", ""}, {"[]", ""}, {"x]", "x]"}, {"[ab]c", "ab]"}};
    for (const Pair &b : brackets) {
        char s[16];
        std::strcpy(s, b.in);
        debracket(s);
        EXPECT_STREQ(s, b.out) << b.in;
    }
}

// A string with no space or tab comes back as the very same pointer; otherwise the result is a
// quoted copy at another address.
TEST_F(SysstringTest, Quotestring)
{
    const char *plain = "nospace";
    EXPECT_EQ(quotestring(plain), plain);
    EXPECT_STREQ(quotestring("a b"), "\"a b\"");
    EXPECT_STREQ(quotestring("tab\there"), "\"tab\there\"");
    // Only the first 2,045 characters are looked at and copied.
    std::string longtext(3000, 'x');
    longtext[10] = ' ';
    const char *q = quotestring(longtext.c_str());
    ASSERT_NE(q, longtext.c_str());
    // With a space at index 10, the copy holds 2,045 characters between two quotes, 2,047 in all,
    // the closing quote at index 2046.
    EXPECT_EQ(std::strlen(q), 2047u);
    EXPECT_EQ(q[2046], '"');
    longtext[10] = 'x';
    // A space at index 2500 lies beyond the characters examined, so the string counts as plain and
    // the original pointer comes back.
    longtext[2500] = ' ';
    EXPECT_EQ(quotestring(longtext.c_str()), longtext.c_str());
}

TEST_F(SysstringTest, QuotestringCopyIsBounded)
{
    // With force set, a string that would be quoted anyway is quoted again with its inner quotes
    // escaped by backslashes; a string needing no quotes gets one pair. Force on an empty string
    // gives two quotes.
    struct Case {
        const char *src;
        long force;
        const char *want;
    } cases[] = {{"a b", 1, "\"\\\"a b\\\"\""}, {"a b", 0, "\"a b\""}, {"ab", 1, "\"ab\""}, {"ab", 0, "ab"},
                 {"", 0, ""},                   {"", 1, "\"\""}};
    for (const Case &c : cases) {
        // need counts the terminator: the exact-size call must succeed without writing past it,
        // and one byte less must fail with -1.
        const size_t need = std::strlen(c.want) + 1;
        Guarded exact;
        EXPECT_EQ(quotestring_copy(c.src, exact.bytes, need, c.force), 0) << c.src;
        EXPECT_STREQ(exact.bytes, c.want);
        EXPECT_TRUE(exact.untouched_from(need));
        Guarded small;
        EXPECT_EQ(quotestring_copy(c.src, small.bytes, need - 1, c.force), -1) << c.src;
        if (need > 1) { // a buffer of no bytes is not written at all
            EXPECT_EQ(small.bytes[0], 0);
        }
        // On failure only an empty string is written at byte 0, and nothing at all into a
        // zero-size buffer.
        EXPECT_TRUE(small.untouched_from(need > 1 ? 1 : 0));
    }
    EXPECT_EQ(std::strlen("\"\\\"a b\\\"\""), 9u);
    // A null destination is refused with -1.
    EXPECT_EQ(quotestring_copy("x", nullptr, 10, 0), -1);
    char in_place[32] = "in place";
    // Source and destination may be one buffer: "in place" becomes "\"in place\"", which still
    // fits the 32 bytes.
    EXPECT_EQ(quotestring_copy(in_place, in_place, sizeof in_place, 0), 0);
    EXPECT_STREQ(in_place, "\"in place\"");
}

TEST_F(SysstringTest, OSTypeString)
{
    // OSTypeString renders a 32-bit code as a four-character string.
    EXPECT_STREQ(OSTypeString(0x54455854u), "TEXT");
    EXPECT_STREQ(OSTypeString(0x534D414Cu), "SMAL");
}

// The generator written out step by step, from state 1, to check the first outputs against.
std::vector<int32_t> reference_sequence(int32_t state, int count)
{
    // Each state is multiplied by 16807 modulo 2147483647; the 64-bit type keeps the product,
    // below 2^46 for any state under 2^31, from overflowing.
    auto step = [](int64_t s) { return (16807 * s) % 2147483647; };
    int64_t s = state;
    int32_t table[32];
    // Counting j down from 39 throws away the first eight steps, then fills the table from index
    // 31 down to 0.
    for (int j = 39; j >= 0; --j) {
        s = step(s);
        if (j < 32)
            table[j] = static_cast<int32_t>(s);
    }
    // last starts as table[0], the final value written while filling.
    int32_t last = table[0];
    std::vector<int32_t> out;
    for (int i = 0; i < count; ++i) {
        s = step(s);
        // Any value below 2^31 divided by 67108864 (2^26) gives a slot from 0 to 31.
        const int j = last / 67108864;
        // The output is the value already in the chosen slot, which is then replaced by the new
        // state, so outputs come out shuffled relative to the plain sequence.
        last = table[j];
        table[j] = static_cast<int32_t>(s);
        out.push_back(last);
    }
    return out;
}

TEST_F(SysstringTest, RandomSequencesRepeatForASeed)
{
    const std::vector<int32_t> want = reference_sequence(1, 200);
    rand_setseed(1);
    std::vector<int32_t> got;
    for (int i = 0; i < 200; ++i) {
        const t_atom_long v = rerand();
        // Every output must be a nonzero residue of 2147483647, so 1 to 2147483646.
        ASSERT_GE(v, 1);
        ASSERT_LE(v, 2147483646);
        got.push_back(static_cast<int32_t>(v));
    }
    EXPECT_EQ(got, want);
    rand_setseed(1); // the same seed, the same sequence, however far the generator had run
    for (int i = 0; i < 200; ++i)
        ASSERT_EQ(rerand(), want[static_cast<size_t>(i)]);

    // A caller's own table gives the same sequence independently of the kernel's generators.
    int32_t seed = 1, table[NOX_RAND_TABLESIZE], last = 0;
    // A fresh, unfilled caller table with seed 1 and last 0 must give the same first 50 values as
    // the kernel generator.
    for (int i = 0; i < 50; ++i)
        ASSERT_EQ(ran1s(&seed, table, &last), want[static_cast<size_t>(i)]);
    // Negative seeds start the sequence of their absolute value; extreme ones stay in range.
    int32_t neg = -1, negtable[NOX_RAND_TABLESIZE], neglast = 0;
    EXPECT_EQ(ran1s(&neg, negtable, &neglast), want[0]);
    // INT32_MAX equals the modulus 2147483647 and INT32_MIN has no positive int32 counterpart; for
    // both only the range of 100 outputs is checked.
    for (int32_t odd : {INT32_MIN, INT32_MAX}) {
        int32_t s = odd, t[NOX_RAND_TABLESIZE], l = 0;
        for (int i = 0; i < 100; ++i) {
            const int32_t v = ran1s(&s, t, &l);
            ASSERT_GE(v, 1);
            ASSERT_LE(v, 2147483646);
        }
    }
    int32_t s2 = 1, t2[NOX_RAND_TABLESIZE], garbage = -77; // a caller's uninitialised last word
    // With seed 1, a garbage last word still yields the first reference value.
    EXPECT_EQ(ran1s(&s2, t2, &garbage), want[0]);
    rand_setseed(0); // from the tick count: still a valid sequence
    EXPECT_GE(rerand(), 1);
}

TEST_F(SysstringTest, Rounding)
{
    // nox_trunc cuts toward zero, while nox_round moves halves away from zero: 2.5 gives 3, -2.5
    // gives -3, -0.5 gives -1. The expected -0.0 equals 0.0 under EXPECT_EQ, so the sign of zero
    // goes unchecked.
    struct Case {
        double x, trunc, round;
    } cases[] = {{2.5, 2, 3}, {-2.5, -2, -3}, {2.4999, 2, 2}, {-0.5, -0.0, -1}, {7.0, 7, 7}, {-7.9, -7, -8}};
    for (const Case &c : cases) {
        EXPECT_EQ(nox_trunc(c.x), c.trunc) << c.x;
        EXPECT_EQ(nox_round(c.x), c.round) << c.x;
    }
    // NaN stays NaN.
    EXPECT_TRUE(std::isnan(nox_round(NAN)));
}

TEST_F(SysstringTest, ByteOrder)
{
    unsigned char b2[2] = {1, 2}, b4[4] = {1, 2, 3, 4}, b8[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // Each in-place call reverses its 2, 4 or 8 bytes, as the expected arrays show.
    byteorder_swap_pointer_16(b2);
    byteorder_swap_pointer_32(b4);
    byteorder_swap_pointer_64(b8);
    const unsigned char w2[2] = {2, 1}, w4[4] = {4, 3, 2, 1}, w8[8] = {8, 7, 6, 5, 4, 3, 2, 1};
    EXPECT_EQ(std::memcmp(b2, w2, 2), 0);
    EXPECT_EQ(std::memcmp(b4, w4, 4), 0);
    EXPECT_EQ(std::memcmp(b8, w8, 8), 0);
    unsigned char c2[2], c4[4], c8[8];
    // The copy forms write the reversed bytes into the second buffer; since b2, b4 and b8 are
    // already reversed, the copies restore the first byte order, e.g. c8[7] is 8 again.
    byteorder_swap_pointer_16_copy(b2, c2);
    byteorder_swap_pointer_32_copy(b4, c4);
    byteorder_swap_pointer_64_copy(b8, c8);
    EXPECT_EQ(c2[0], 1);
    EXPECT_EQ(c4[0], 1);
    EXPECT_EQ(c8[7], 8);

    const unsigned char f32be[4] = {0x3F, 0xC0, 0x00, 0x00}; // 1.5
    // The big-endian bytes must read back as the native value, which holds on the little-endian
    // hosts these expectations are written for.
    EXPECT_EQ(byteorder_swap_pointer_32_to_float32(f32be), 1.5f);
    const unsigned char f64be[8] = {0xC0, 0x09, 0x21, 0xFB, 0x54, 0x44, 0x2D, 0x18}; // -pi
    EXPECT_EQ(byteorder_swap_pointer_64_to_float64(f64be), -3.141592653589793);

    const float f = 1234.5f;
    // Swapping twice restores the value; one swap reverses the float's byte image, checked on its
    // first and last bytes.
    EXPECT_EQ(swapf32(swapf32(f)), f);
    const float sf = swapf32(f);
    unsigned char fb[4], sb[4];
    std::memcpy(fb, &f, 4);
    std::memcpy(sb, &sf, 4);
    EXPECT_EQ(fb[0], sb[3]);
    EXPECT_EQ(fb[3], sb[0]);
    const double d = -2.75e100;
    EXPECT_EQ(swapf64(swapf64(d)), d);
}

} // namespace
