// The message buffer: storage and cursors, conversions, text writing and reading (number
// forms, escaping, quoting), round trips, files, evaluation.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/files/fileops.h"
#include "core/files/path.h"
#include "core/formats/binbuf.h"
#include "core/formats/tokenizer.h"
#include "core/kernel/atom.h"
#include "core/kernel/class.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/kernel/typedmess.h"
#include "system/sysfolders.h"
#include "tests/support/test_kernel.h"

namespace {

// Atom builders for the tests. K sets any type with a raw integer value, which gives separators
// and numbered dollar atoms; D builds a dollar symbol.
t_atom L(t_atom_long v) { t_atom a; atom_setlong(&a, v); return a; }
t_atom F(double v) { t_atom a; atom_setfloat(&a, v); return a; }
t_atom S(const char *s) { t_atom a; atom_setsym(&a, gensym(s)); return a; }
t_atom K(short type, t_atom_long v = 0) { t_atom a; a.type = type; a.value.w_long = v; return a; }
t_atom D(const char *s) { t_atom a; a.type = atomtype_dollsym; a.value.w_sym = gensym(s); return a; }

// Both cursors start at 0, and every atom is read until binbuf_getatom reports the end with a
// non-zero result.
std::vector<t_atom> atoms_of(t_binbuf *b)
{
    std::vector<t_atom> v;
    long ti = 0, vo = 0;
    t_atom a;
    while (binbuf_getatom(b, &ti, &vo, &a) == 0)
        v.push_back(a);
    return v;
}

// Floats are compared by value. Semicolons and commas are compared by type only. Every other kind
// is compared through the integer member of the value, so symbols made by gensym from the same
// name match.
bool same(const t_atom &a, const t_atom &b)
{
    if (a.type != b.type) return false;
    if (a.type == atomtype_float) return a.value.w_float == b.value.w_float;
    if (a.type == atomtype_semicolon || a.type == atomtype_comma) return true;
    return a.value.w_long == b.value.w_long;
}

bool same(const std::vector<t_atom> &a, const std::vector<t_atom> &b)
{
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); i++)
        if (!same(a[i], b[i])) return false;
    return true;
}

// binbuf_totext fills the handle and reports the byte count in n. The string copies exactly n
// bytes and does not rely on a terminating zero.
std::string totext(t_binbuf *b)
{
    t_handle h = sysmem_newhandle(0);
    long n = 0;
    EXPECT_EQ(binbuf_totext(b, h, &n), 0);
    std::string s(*h, (size_t)n);
    sysmem_freehandle(h);
    return s;
}

// binbuf_text takes a char **, so the cast and the local pointer give it what it asks for; the
// string's own storage is never reassigned.
void settext(t_binbuf *b, const std::string &text)
{
    char *p = const_cast<char *>(text.data());
    EXPECT_EQ(binbuf_text(b, &p, (long)text.size()), 0);
}

// The atoms go into a fresh buffer unchanged through binbuf_insq, and the buffer's text form is
// returned.
std::string write_atoms(std::vector<t_atom> v)
{
    t_binbuf *b = binbuf_new();
    binbuf_insq(b, (long)v.size(), v.data(), 0, 0);
    std::string s = totext(b);
    object_free(b);
    return s;
}

class Binbuf : public ::testing::Test {
  protected:
    t_binbuf *b = nullptr;
    // The console is cleared so that each nox_test_console_contains check sees only the messages
    // of its own test.
    void SetUp() override
    {
        nox_test_boot();
        b = binbuf_new();
        ASSERT_NE(b, nullptr);
        nox_test_console_clear();
    }
    void TearDown() override { object_free(b); }
};

TEST_F(Binbuf, NewBufferIsEmptyAndStorageIsLaidOut)
{
    EXPECT_EQ(b->b_count, 0);
    // Even an empty buffer has a type area of eight entries in front of the values; the offsets
    // the cursors use count from b_valoffset.
    EXPECT_EQ(b->b_valoffset, 8);
    EXPECT_EQ(b->b_size, 8);
    EXPECT_EQ((*b->b_text)[0], 0);
    t_atom v[] = {S("a"), K(atomtype_semicolon), L(7), K(atomtype_comma), F(2.5)};
    ASSERT_EQ(binbuf_insq(b, 5, v, 0, 0), 0);
    EXPECT_EQ(b->b_count, 5);
    EXPECT_EQ(b->b_valoffset, 8);           // smallest multiple of 8 above 5
    EXPECT_EQ(b->b_size, 8 + 3 * 8);        // three values, separators have none
    // The type area ends with a zero after the last atom's type, just as it does when empty.
    EXPECT_EQ((*b->b_text)[5], 0);
    EXPECT_TRUE(same(atoms_of(b), std::vector<t_atom>(v, v + 5)));
}

TEST_F(Binbuf, GrowingTheTypeAreaMovesTheValues)
{
    std::vector<t_atom> all;
    // Forty rounds of three atoms give 120 atoms, so the count passes many multiples of 8, and the
    // values have to move each time the type area grows. The last two arguments of binbuf_insq
    // vary from round to round.
    for (int round = 0; round < 40; round++) {
        std::vector<t_atom> v = {L(round), S("x"), K(atomtype_semicolon)};
        ASSERT_EQ(binbuf_insq(b, 3, v.data(), round % 2, round % 3 == 0), 0);
        all.insert(all.end(), v.begin(), v.end());
        // The type area must always stay larger than the atom count.
        ASSERT_GT(b->b_valoffset, b->b_count);
        ASSERT_TRUE(same(atoms_of(b), all)) << round;
    }
}

TEST_F(Binbuf, CursorReadersAndQueries)
{
    t_atom v[] = {S("table"), L(1), L(2), L(3)};
    binbuf_insq(b, 4, v, 0, 0);
    EXPECT_TRUE(binbuf_issym(b, gensym("table")));
    EXPECT_FALSE(binbuf_issym(nullptr, gensym("table")));
    EXPECT_EQ(binbuf_chkload(b), 1);
    // The cursor points at the second atom: type index 1, and value offset 8 because the symbol
    // "table" takes the first 8 bytes of values.
    long ti = 1, vo = 8;
    int32_t i = 0;
    EXPECT_EQ(binbuf_getint32(b, &ti, &vo, &i), 0);
    EXPECT_EQ(i, 1);
    // The integer 1 was read, so the cursor is at type 2. binbuf_getsemi finds the integer 2
    // there, returns 1 and still moves on to type 3.
    EXPECT_EQ(binbuf_getsemi(b, &ti, &vo), 1); // an integer, not a semicolon; advanced anyway
    EXPECT_EQ(ti, 3);
    t_handle h = nullptr;
    long n = 0;
    // The three integers after "table" come back in a handle of t_atom_long.
    ASSERT_EQ(binbuf_gethandle(b, &h, &n, gensym("table")), 0);
    ASSERT_EQ(n, 3);
    EXPECT_EQ(((t_atom_long *)*h)[2], 3);
    sysmem_freehandle(h);
    t_atom extra = S("junk");
    // An extra atom after the table still returns 0, but posts a warning.
    binbuf_insq(b, 1, &extra, 0, 0);
    ASSERT_EQ(binbuf_gethandle(b, &h, &n, gensym("table")), 0);
    EXPECT_TRUE(nox_test_console_contains("warning: extra baggage after table"));
    sysmem_freehandle(h);
    // A buffer that does not start with the requested symbol returns 1.
    EXPECT_EQ(binbuf_gethandle(b, &h, &n, gensym("other")), 1);
    // Cursors out of range read nothing.
    t_atom a;
    ti = 99;
    EXPECT_EQ(binbuf_getatom(b, &ti, &vo, &a), 1);
    EXPECT_EQ(a.type, atomtype_none);
}

TEST_F(Binbuf, MiscFlags)
{
    // An empty buffer gives 0, plain atoms give 1, and adding a comma raises the result to 3.
    EXPECT_EQ(binbuf_misc(b), 0);
    t_atom v[] = {S("p"), L(1)};
    binbuf_insq(b, 2, v, 0, 0);
    EXPECT_EQ(binbuf_misc(b), 1);
    t_atom c = K(atomtype_comma);
    binbuf_insq(b, 1, &c, 0, 0);
    EXPECT_EQ(binbuf_misc(b), 3);
}

TEST_F(Binbuf, DeleteKeepsTypesAndValuesInStep)
{
    // Atoms a 1 ; b 2 c 3 ; d: delete "b 2 c" (three atoms, an odd count, two values).
    t_atom v[] = {S("a"), L(1), K(atomtype_semicolon), S("b"), L(2), S("c"), L(3), K(atomtype_semicolon), S("d")};
    std::vector<t_atom> many;
    // Five copies make 45 atoms, so the type area spans several blocks of 8 and the delete has to
    // move entries across block edges.
    for (int k = 0; k < 5; k++) many.insert(many.end(), v, v + 9); // several type-area blocks
    binbuf_insq(b, (long)many.size(), many.data(), 1, 0);
    // Cursor before "b" of the first group: type 3, value 16; after "c": type 6, value 40.
    ASSERT_EQ(binbuf_delete(b, 3, 6, 16, 40), 0);
    std::vector<t_atom> want(many);
    want.erase(want.begin() + 3, want.begin() + 6);
    EXPECT_TRUE(same(atoms_of(b), want));
    EXPECT_GT(b->b_valoffset, b->b_count);
    // Appending afterwards still lands in the right places.
    t_atom more[] = {S("e"), F(0.5)};
    binbuf_insq(b, 2, more, 0, 0);
    want.push_back(more[0]);
    want.push_back(more[1]);
    EXPECT_TRUE(same(atoms_of(b), want));
    // Value offsets that do not belong to the cursors are refused, nothing changes.
    EXPECT_EQ(binbuf_delete(b, 0, 2, 0, 8), -1);
    // A start index after the end index is refused the same way.
    EXPECT_EQ(binbuf_delete(b, 2, 1, 0, 0), -1);
    EXPECT_TRUE(same(atoms_of(b), want));
    // Deleting everything empties it.
    ASSERT_EQ(binbuf_delete(b, 0, b->b_count, 0, b->b_size - b->b_valoffset), 0);
    EXPECT_EQ(b->b_count, 0);
    EXPECT_EQ((*b->b_text)[0], 0);
}

TEST_F(Binbuf, CopyFromAndSubset)
{
    t_atom v[] = {S("a"), L(1), K(atomtype_semicolon), S("b"), F(2.5), K(atomtype_comma), S("c")};
    binbuf_insq(b, 7, v, 0, 0);
    // The copy starts at type index 3 and value offset 16 ("a" and 1 before it), so it begins with
    // "b" and runs to the end.
    t_binbuf *tail = binbuf_copyfrom(b, 3, 16, 3);
    ASSERT_NE(tail, nullptr);
    EXPECT_TRUE(same(atoms_of(tail), std::vector<t_atom>(v + 3, v + 7)));
    // Each of these checks tests whether the second buffer's atoms appear in b: the copied tail
    // does; "b 2.5" does until its float changes to 2.25; and a cleared b contains nothing.
    EXPECT_EQ(binbuf_subset(b, tail), 1);
    t_binbuf *other = binbuf_new();
    t_atom w[] = {S("b"), F(2.5)};
    binbuf_insq(other, 2, w, 0, 0);
    EXPECT_EQ(binbuf_subset(b, other), 1);
    w[1] = F(2.25);
    binbuf_set(other, nullptr, 2, w);
    EXPECT_EQ(binbuf_subset(b, other), 0);
    binbuf_clear(b);
    EXPECT_EQ(binbuf_subset(b, other), 0);
    object_free(tail);
    object_free(other);
}

TEST_F(Binbuf, SetAndAppendConvertSymbols)
{
    struct Case {
        const char *in;
        t_atom want;
    } cases[] = {
        {"$1", K(atomtype_dollar, 1)},      {"$1-foo", D("1-foo")}, {"$10", D("10")},
        {"$12", S("$12")},                  {"$0", S("$0")},        {",x", K(atomtype_comma)},
        {";", K(atomtype_semicolon)},       {"a\\;b", S("a;b")},    {"a\\\\b", S("a\\b")},
        {"end\\", S("end")},                {"$1\\,x", D("1,x")},   {"plain", S("plain")},
    };
    // binbuf_set replaces the whole buffer with one symbol atom, so reading one atom back shows
    // how that symbol was converted.
    for (const Case &c : cases) {
        t_atom a = S(c.in);
        binbuf_set(b, nullptr, 1, &a);
        std::vector<t_atom> got = atoms_of(b);
        ASSERT_EQ(got.size(), 1u) << c.in;
        EXPECT_TRUE(same(got[0], c.want)) << c.in;
    }
    t_atom two[] = {S("x"), S("$2")};
    // The two atoms are added after the one left by the last case, which makes three.
    binbuf_append(b, nullptr, 2, two);
    EXPECT_EQ(binbuf_countatoms(b), 3);
    binbuf_addsym(b, gensym(";"));
    EXPECT_EQ(atoms_of(b).back().type, atomtype_semicolon);
}

TEST_F(Binbuf, InsertConvertsPoundArgsAndBoundsTheMessage)
{
    t_atom v[] = {S("#1"), S("#0"), S("#2x"), S("#23"), S("$1")};
    // binbuf_insert turns "#1", "#0" and "#2x" into dollar atoms. "#23" and "$1" stay as symbols,
    // and the message gets a closing semicolon.
    binbuf_insert(b, nullptr, 5, v);
    std::vector<t_atom> want = {K(atomtype_dollar, 1), K(atomtype_dollar, 0), D("2x"), S("#23"), S("$1"),
                                K(atomtype_semicolon)};
    EXPECT_TRUE(same(atoms_of(b), want));

    binbuf_clear(b);
    std::vector<t_atom> big(5000, L(9));
    binbuf_insert(b, nullptr, (long)big.size(), big.data());
    EXPECT_TRUE(nox_test_console_contains("warning: message too long"));
    // The 5000 atoms are cut down with a warning: 4097 atoms, the last of them the closing
    // semicolon.
    EXPECT_EQ(binbuf_countatoms(b), 4097);
    EXPECT_EQ(atoms_of(b).back().type, atomtype_semicolon);
    // Inserting zero atoms adds nothing, not even a semicolon.
    binbuf_insert(b, nullptr, 0, big.data());
    EXPECT_EQ(binbuf_countatoms(b), 4097);
}

TEST_F(Binbuf, VersionAndIntegerHandles)
{
    binbuf_version(b);
    EXPECT_EQ(totext(b), "nox v2;\r");
    // The format "slf" takes a symbol, a long and a double. The symbol "#2x" is written as "$2x",
    // so vinsert converts it as insert does.
    binbuf_vinsert(b, "slf", gensym("#2x"), (t_atom_long)5, 0.5);
    EXPECT_EQ(totext(b), "nox v2;\r$2x 5 0.5;\r");
    binbuf_clear(b);
    // 300 integers from a handle each become an atom: the last one is 299 * 3 = 897.
    t_handle h = sysmem_newhandle(300 * sizeof(t_atom_long));
    for (int i = 0; i < 300; i++) ((t_atom_long *)*h)[i] = i * 3;
    binbuf_inshandle(b, h, 300);
    std::vector<t_atom> got = atoms_of(b);
    ASSERT_EQ(got.size(), 300u);
    EXPECT_EQ(got[299].value.w_long, 897);
    sysmem_freehandle(h);
}

TEST_F(Binbuf, WritesTheTextForms)
{
    // The text writer ends a message with ";\r", writes a comma as ", " and quotes a symbol with a
    // space in it.
    EXPECT_EQ(write_atoms({S("pack"), L(1), F(2.5), S("a b"), K(atomtype_dollar, 1), K(atomtype_semicolon)}),
              "pack 1 2.5 \"a b\" $1;\r");
    EXPECT_EQ(write_atoms({S("a"), L(1), F(2.5), K(atomtype_semicolon), S("b"), K(atomtype_comma), S("c")}),
              "a 1 2.5;\rb, c");
    struct Case {
        t_atom a;
        const char *want;
    } cases[] = {
        {S("1"), "\"1\""},         {S("-3.5"), "\"-3.5\""},  {S("3."), "\"3.\""},     {S("1e5"), "1e5"},
        {S("0x1F"), "\"0x1F\""},   {S("$1"), "\\$1"},        {S("$0"), "\\$0"},       {S("$1;x"), "\\$1\\;x"},       {S("a;b"), "a\\;b"},
        {S("a b;"), "\"a b;\""},   {S("q\"t"), "q\\\"t"},    {S("a \"b"), "\"a \\\"b\""},
        {S("back\\"), "back\\\\"}, {S(""), "\"\""},          {S("tab\there"), "\"tab\there\""},
        {S("-"), "-"},             {S("."), "."},            {D("1x"), "$1x"},        {D("1 x"), "$1\\ x"},
        {K(atomtype_dollar, 12), "$12"},                     {L(-7), "-7"},           {K(atomtype_gimme), "???"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(write_atoms({c.a}), c.want) << c.want;
}

TEST_F(Binbuf, FloatForms)
{
    struct Case {
        double v;
        const char *want;
    } cases[] = {
        {1.0, "1."},          {0.5, "0.5"},          {100.25, "100.25"},    {1e-7, "0."},
        {0.0, "0."},          {2.99999, "3."},       {-2.99999, "-3."},     {2.59999, "2.6"},
        {2.12998, "2.13"},    {2.15001, "2.15"},     {2.00001, "2."},       {2.50001, "2.5"},
        {12.999996, "13."},   {1.99999, "1.99999"},  {0.999996, "0.999996"}, {3.14159, "3.14159"},
        {-1.99999, "-1.99999"}, {2.1299, "2.1299"},  {-12.5, "-12.5"},
        // The corrected form "…12" would read back as a float written "…120117": the exact
        // shortest form is written instead.
        {1180318038138.1199, "1180318038138.1199"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(write_atoms({F(c.v)}), c.want) << c.v;
    // g_binbuf_floatfix is global, so it is turned off for this one check and then set back to 1
    // for the tests that follow.
    g_binbuf_floatfix = 0;
    EXPECT_EQ(write_atoms({F(2.99999)}), "2.99999");
    g_binbuf_floatfix = 1;
    // Huge values keep a form that reads back as a float.
    std::string big = write_atoms({F(1e300)});
    EXPECT_LT(big.size(), 400u);
}

TEST_F(Binbuf, ObjectsWriteTheirClassName)
{
    t_binbuf *other = binbuf_new();
    t_atom o;
    atom_setobj(&o, other);
    // An object atom is written as its class name in parentheses.
    EXPECT_EQ(write_atoms({o}), "(binbuf)");
    object_free(other);
}

TEST_F(Binbuf, TextAndAddText)
{
    std::string t = "a, b;";
    char *p = t.data();
    // binbuf_addtext keeps "," and ";" as plain symbols, while binbuf_text (settext) makes them
    // comma and semicolon atoms.
    ASSERT_EQ(binbuf_addtext(b, &p, (long)t.size()), 0);
    EXPECT_TRUE(same(atoms_of(b), {S("a"), S(","), S("b"), S(";")}));
    settext(b, t);
    EXPECT_TRUE(same(atoms_of(b), {S("a"), K(atomtype_comma), S("b"), K(atomtype_semicolon)}));
    // Not UTF-8: read as Mac Roman; its right single quotation mark (0xD5) becomes a double quote.
    std::string roman = "\xD5" "a b\xD5 caf\x8E";
    settext(b, roman);
    std::vector<t_atom> got = atoms_of(b);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_STREQ(got[0].value.w_sym->name, "a b");
    EXPECT_STREQ(got[1].value.w_sym->name, "caf\xC3\xA9");
    // Many atoms are appended in groups.
    std::string many;
    for (int i = 0; i < 10000; i++) many += std::to_string(i) + " ";
    settext(b, many);
    ASSERT_EQ(binbuf_countatoms(b), 10000);
    EXPECT_EQ(atoms_of(b)[9999].value.w_long, 9999);
}

// Text -> atoms -> text -> atoms: from the first writing on, reading and writing repeat
// themselves exactly; where no float display correction applies, the first reading is kept too.
TEST_F(Binbuf, RoundTripIsAFixedPoint)
{
    struct Case {
        const char *in;
        bool exact; // the first reading survives the first writing
    } cases[] = {
        {"foo \"bar baz\" 3 1.5 -2 $1 $0 $1x ;", true},
        {"a\\;b \"c;d\" e\\,f \"g, h\" ;", true},
        {"\"\" \"12\" \"-3.5\" \"3.\" 0x1F \"0x1F\" 1e5", true},
        {"\\$1 \\$0 \\$12 $1-foo $10 $9", true},
        {"q\\\"t \"a \\\"b\\\" c\" back\\\\slash \"x\\\\ y\"", true},
        {"a, b, c; d e; , ;", true},
        {"caf\xc3\xa9 \"\xe2\x82\xac 5\" \xf0\x9f\x8e\xb5 \xe6\x97\xa5\xe6\x9c\xac", true},
        {"\"tab\there\" \"line\nbreak\" \"cr\rx\"", true},
        {"- . -. 1.2.3 +5 0X1F -0x1F", true},
        {"$1\\ x \\\\$1", true},
        {"\"$0utf;IP\" \"$1 a;b\" \"$2,\"", true},
        {"0.5 100.25 -12.5 3.14159", true},
        {"2.99999 2.12998 1.99999 1e-7 0.0000001 123456789.123456789", false},
        {"1180318038138.1199\f30", true}, // drifted on every writing
    };
    // a1 is the first reading and t1 the first writing. Every case must give the same text twice
    // and the same atoms twice after that, and the atom count must not change.
    for (const Case &c : cases) {
        settext(b, c.in);
        std::vector<t_atom> a1 = atoms_of(b);
        std::string t1 = totext(b);
        settext(b, t1);
        std::vector<t_atom> a2 = atoms_of(b);
        std::string t2 = totext(b);
        settext(b, t2);
        std::vector<t_atom> a3 = atoms_of(b);
        EXPECT_EQ(t1, t2) << c.in;
        EXPECT_TRUE(same(a2, a3)) << c.in << " -> " << t1;
        if (c.exact) {
            EXPECT_TRUE(same(a1, a2)) << c.in << " -> " << t1;
        }
        EXPECT_EQ(a1.size(), a2.size()) << c.in;
    }
}

// For integer parts in each binary octave up to 2^59, fractions of whole hundredths and the
// floats a few steps beside them (where the display correction rounds runs of nines and zeros),
// the text a float is written as reads back as a float written the same, correction on or off.
TEST_F(Binbuf, FloatTextRepeatsItselfFromTheFirstWriting)
{
    unsigned long long state = 0x9E3779B97F4A7C15ull;
    // A xorshift generator with a fixed seed; it is reset for each pass, so both settings of the
    // correction test the same values.
    auto next = [&state] {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    };
    for (long fix = 0; fix < 2; fix++) {
        g_binbuf_floatfix = fix;
        state = 0x9E3779B97F4A7C15ull;
        for (int octave = 1; octave < 60; octave++) {
            for (int n = 0; n < 2; n++) {
                double u = static_cast<double>(next() % 1000000007ull) / 1000000007.0;
                // The integer part lies in [2^octave, 2^(octave+1)). Worked: octave 1 with u = 0.5
                // gives floor(1.5 * 2) = 3.
                double ipart = std::floor(std::ldexp(1.0 + u, octave));
                for (int hundredths = 0; hundredths < 100; hundredths++) {
                    double v = ipart + hundredths / 100.0;
                    for (int step = -3; step <= 3; step++) {
                        double w = v;
                        // w moves |step| representable doubles away from v, toward larger values
                        // for a positive step and toward smaller ones for a negative step.
                        for (int k = 0; k < (step < 0 ? -step : step); k++)
                            w = std::nextafter(w, step < 0 ? -HUGE_VAL : HUGE_VAL);
                        if (n == 1)
                            w = -w;
                        char first[512], second[512];
                        long len = binbuf_floattext(w, first, sizeof first);
                        size_t pos = 0;
                        t_atom back;
                        // The written text must lex as exactly one float atom before it is written
                        // a second time.
                        ASSERT_EQ(nox_tokenizer_lex(first, static_cast<size_t>(len), &pos, &back), 1) << first;
                        ASSERT_EQ(back.type, atomtype_float) << first;
                        binbuf_floattext(back.value.w_float, second, sizeof second);
                        ASSERT_STREQ(first, second) << "floatfix " << fix;
                    }
                }
            }
        }
    }
    // The correction setting is global, so it is set back to its default of 1.
    g_binbuf_floatfix = 1;
}

TEST_F(Binbuf, EvaluatesMessages)
{
    // A receiver bound to a symbol gets "int" with the first argument.
    t_binbuf *target = binbuf_new(); // any object with "set": a buffer receives messages too
    // Binding the symbol's thing to the target buffer sends the messages addressed to
    // "htext_target" to it.
    gensym("htext_target")->thing = (t_object *)target;
    settext(b, "htext_target set $1 $2 x;");
    t_atom args[] = {L(5)};
    // The single argument fills $1 with 5. $2 has no argument and becomes 0.
    binbuf_eval(b, 1, args, nullptr);
    std::vector<t_atom> got = atoms_of(target);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].value.w_long, 5);
    EXPECT_EQ(got[1].value.w_long, 0); // missing arguments are 0
    EXPECT_STREQ(got[2].value.w_sym->name, "x");
    // An object atom's value is stepped over: the atoms after it still read right.
    binbuf_clear(b);
    t_atom o;
    atom_setobj(&o, target);
    t_atom v[] = {S("htext_target"), S("append"), L(1), K(atomtype_semicolon), o, K(atomtype_semicolon),
                  S("htext_target"), S("append"), L(2), K(atomtype_semicolon)};
    binbuf_insq(b, 10, v, 0, 0);
    binbuf_clear(target);
    // The object atom sits alone between semicolons. After it, "append 2" must still reach the
    // target: one atom from each append, with 2 last.
    binbuf_eval_dynamic(b, 0, nullptr, nullptr, 0);
    got = atoms_of(target);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[1].value.w_long, 2);
    // The symbol is unbound before the target is freed.
    gensym("htext_target")->thing = nullptr;
    object_free(target);
}

TEST_F(Binbuf, TableLoadEvalAndBinRead)
{
    settext(b, "table 1 2 3");
    // Loading "table 1 2 3" through binbuf_loadeval gives no object back.
    EXPECT_EQ(binbuf_loadeval(b, 0, nullptr, nullptr), nullptr);
    EXPECT_EQ(binbuf_binread("old.bin"), 1);
    EXPECT_TRUE(nox_test_console_contains("error: old.bin: can't read old format files"));
}

class BinbufFiles : public Binbuf {
  protected:
    std::string root;
    short folder = 0;
    void SetUp() override
    {
        Binbuf::SetUp();
        // mkdtemp makes a fresh folder, and realpath resolves the name before it becomes a path
        // id, so the files written by the tests and the ones read with std::ifstream are the same.
        char tmpl[] = "/tmp/noxbinbuf-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        char *real = realpath(tmpl, nullptr);
        root = real;
        free(real);
        t_sysref r;
        ASSERT_EQ(sysref_frompath(&r, root.c_str()), 0);
        folder = path_fromfsref(&r);
    }
    void TearDown() override
    {
        // The folder tree is deleted before the base fixture frees the buffer.
        sysfolders_deletetree(root.c_str());
        Binbuf::TearDown();
    }
    std::string read(const std::string &n)
    {
        std::ifstream f(root + "/" + n, std::ios::binary);
        std::stringstream ss;
        ss << f.rdbuf();
        return ss.str();
    }
    void write(const std::string &n, const std::string &bytes)
    {
        std::ofstream f(root + "/" + n, std::ios::binary);
        f << bytes;
    }
};

TEST_F(BinbufFiles, TextAndBinaryFilesReadBack)
{
    settext(b, "foo \"bar baz\" 3 1.5 -2 $1 $0 $1x ; next, 0.25 \\$1");
    std::vector<t_atom> want = atoms_of(b);
    ASSERT_EQ(binbuf_write(b, "m.txt", folder, 0), 0);
    // In the file, a message ends with ";\n", where totext ends it with ";\r".
    EXPECT_EQ(read("m.txt"), "foo \"bar baz\" 3 1.5 -2 $1 $0 $1x;\nnext, 0.25 \\$1");
    ASSERT_EQ(binbuf_write(b, "m.bin", folder, 1), 0);
    // The text file and the binary file must both read back to the atoms that were written.
    for (auto [name, binary] : {std::pair<const char *, long>{"m.txt", 0}, {"m.bin", 1}}) {
        t_binbuf *r = binbuf_new();
        ASSERT_EQ(binbuf_read(r, name, folder, binary), 0) << name;
        EXPECT_TRUE(same(atoms_of(r), want)) << name;
        object_free(r);
    }
    t_handle h = nullptr;
    long size = 0;
    ASSERT_EQ(readtohandle("m.txt", folder, &h, &size), 0);
    EXPECT_EQ(std::string(*h, (size_t)size).substr(0, 3), "foo");
    sysmem_freehandle(h);
}

TEST_F(BinbufFiles, BadFilesAreRefused)
{
    EXPECT_EQ(binbuf_read(b, "missing.txt", folder, 0), -1);
    EXPECT_TRUE(nox_test_console_contains("missing.txt: can't load"));
    // A four-byte header the reader does not accept gives -1 with a "bad magic number" error.
    write("bad.bin", std::string("\x07\x00\x00\x00", 4));
    EXPECT_EQ(binbuf_read(b, "bad.bin", folder, 1), -1);
    EXPECT_TRUE(nox_test_console_contains("error: bad.bin: bad magic number"));
    // This header is refused as an old format instead, and the call returns 1.
    write("older.bin", std::string("\x00\x00\x00\x01", 4));
    EXPECT_EQ(binbuf_read(b, "older.bin", folder, 1), 1);
    EXPECT_TRUE(nox_test_console_contains("older.bin: can't read old format files"));
    t_handle h = nullptr;
    long size = 0;
    EXPECT_EQ(readtohandle("missing.txt", folder, &h, &size), 1);
    // None of the failed reads left any atoms in the buffer.
    EXPECT_EQ(binbuf_countatoms(b), 0);
}

} // namespace
