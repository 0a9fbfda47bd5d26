// Box text: tokenising with flags, the message bound, writing back, editing, evaluation,
// saving for the old patcher text, tables.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/formats/binbuf.h"
#include "core/formats/boxtext.h"
#include "core/kernel/atom.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "tests/support/test_kernel.h"

namespace boxtext_test {

namespace {

// K sets the type and puts its second argument in the long slot, which is how separators, dollar
// indices and the empty type are built, since they carry no symbol.
t_atom L(t_atom_long v) { t_atom a; atom_setlong(&a, v); return a; }
t_atom S(const char *s) { t_atom a; atom_setsym(&a, gensym(s)); return a; }
t_atom K(short type, t_atom_long v = 0) { t_atom a; a.type = type; a.value.w_long = v; return a; }

// The buffer pointer starts null so the call allocates the buffer. The text pointer is passed by
// address, which needs the const cast, and the length is passed explicitly, so no terminating zero
// is relied on.
t_atombuf *from_text(const std::string &text, long flags)
{
    t_atombuf *x = nullptr;
    char *p = const_cast<char *>(text.data());
    atombuf_text_flags(&x, &p, (long)text.size(), flags);
    return x;
}

// The written length comes back through n, and the string is built from exactly n bytes of the
// handle rather than up to a zero byte.
std::string text_of(t_atombuf *x, long flags = 0)
{
    t_handle h = sysmem_newhandle(0);
    long n = -1;
    EXPECT_EQ(atombuf_totext_flags(x, h, &n, flags), 0);
    std::string s(*h, (size_t)n);
    sysmem_freehandle(h);
    return s;
}

class BoxText : public ::testing::Test {
  protected:
    // The console is cleared before each test so that console checks only see warnings raised by
    // that test.
    void SetUp() override
    {
        nox_test_boot();
        nox_test_console_clear();
    }
};

TEST_F(BoxText, FlagsDecideWhetherSeparatorsAreCharacters)
{
    // With flags 3 a lone ";" stays an ordinary symbol and is written back bare. Writing the same
    // atoms with flags 0 escapes it as "\;", while tokenising with flags 0 turns it into a
    // separator atom.
    t_atombuf *x = from_text("pack 0 0 ;", 3);
    ASSERT_EQ(atombuf_count(x), 4);
    EXPECT_EQ(x->a_argv[3].type, atomtype_sym);
    EXPECT_STREQ(x->a_argv[3].value.w_sym->name, ";");
    EXPECT_EQ(text_of(x, 3), "pack 0 0 ;");
    EXPECT_EQ(text_of(x, 0), "pack 0 0 \\;");
    atombuf_free(x);
    x = from_text("pack 0 0 ;", 0);
    ASSERT_EQ(atombuf_count(x), 4);
    EXPECT_EQ(x->a_argv[3].type, atomtype_semicolon);
    atombuf_free(x);
    // Empty text gives an empty buffer; firstatom reports 1 because there is no atom to return,
    // and writing yields an empty string.
    x = from_text("", 0);
    EXPECT_EQ(atombuf_count(x), 0);
    t_atom a;
    EXPECT_EQ(atombuf_firstatom(x, &a), 1);
    EXPECT_EQ(text_of(x), "");
    atombuf_free(x);
}

TEST_F(BoxText, OverlongTextKeepsTheFirstAtoms)
{
    std::string text;
    // The numbers 0 to 4999 exceed the atom bound, so a warning is printed and only the first
    // ATOMBUF_MAXATOMS atoms are kept. Each kept atom's value equals its index.
    for (int i = 0; i < 5000; i++) text += std::to_string(i) + " ";
    t_atombuf *x = from_text(text, 0);
    EXPECT_TRUE(nox_test_console_contains("warning: message too long"));
    ASSERT_EQ(atombuf_count(x), ATOMBUF_MAXATOMS);
    // Every atom kept, also across the point where the gathered atoms leave the stack.
    for (long i = 0; i < ATOMBUF_MAXATOMS; i++)
        ASSERT_EQ(x->a_argv[i].value.w_long, i) << "atom " << i;
    atombuf_free(x);
}

TEST_F(BoxText, WritesLikeTheMessageBuffer)
{
    // The expected text shows the writing rules: a symbol with a space is quoted, a separator
    // attaches to the previous atom and a semicolon is followed by a carriage return, and a comma
    // inside a symbol is escaped unless flag 1 is given.
    t_atom v[] = {S("pack"), L(1), K(atomtype_float), S("a b"), K(atomtype_dollar, 1), K(atomtype_semicolon),
                  S("x"), K(atomtype_comma), S("a,b")};
    // The float value is set after K because K only fills the long slot.
    v[2].value.w_float = 2.5;
    t_atombuf *x = atombuf_new(9, v);
    EXPECT_EQ(text_of(x), "pack 1 2.5 \"a b\" $1;\rx, a\\,b");
    EXPECT_EQ(text_of(x, 1), "pack 1 2.5 \"a b\" $1;\rx, a,b");
    atombuf_free(x);
}

TEST_F(BoxText, EditingMakesNewBlocks)
{
    t_atom v[] = {S("a"), L(1)};
    t_atombuf *x = atombuf_new(2, v);
    t_atom more[] = {S("$1"), S(";")};
    // Appended symbols are parsed, so "$1" becomes a dollar atom and ";" a separator.
    atombuf_append(&x, nullptr, 2, more);
    ASSERT_EQ(atombuf_count(x), 4);
    EXPECT_EQ(x->a_argv[2].type, atomtype_dollar);
    EXPECT_EQ(x->a_argv[3].type, atomtype_semicolon);
    t_atom front[] = {S("p")};
    atombuf_prepend(&x, nullptr, 1, front);
    ASSERT_EQ(atombuf_count(x), 5);
    EXPECT_EQ(atombuf_misc(x), 1); // the separator is the last atom
    t_atom tail[] = {S("b")};
    atombuf_append(&x, nullptr, 1, tail);
    EXPECT_EQ(atombuf_misc(x), 1 | 2);
    // After the last append the atoms are p, a, 1, $1, ;, b, so index 5 is "b". The first next
    // call returns it with 0 and the second returns 1 at the end.
    long i = 5;
    t_atom a;
    EXPECT_EQ(atombuf_next(x, &i, &a), 0);
    EXPECT_EQ(atombuf_next(x, &i, &a), 1);
    t_atom z = L(42);
    atombuf_subst(x, &z, 6); // index equal to the count: nothing
    // Index 1 holds "a" after the prepend, and it becomes the long 42.
    atombuf_subst(x, &z, 1);
    EXPECT_EQ(x->a_argv[1].value.w_long, 42);
    t_atom repl[] = {S("a"), K(atomtype_semicolon)};
    atombuf_replace(&x, nullptr, 2, repl);
    EXPECT_EQ(atombuf_misc(x), 0); // a trailing separator does not count
    // Converting a range in place.
    x->a_argv[0] = S("$2x");
    // Converting the range from 0 to 0 parses the symbol "$2x" into a dollar-symbol atom.
    atombuf_set(x, 0, 0);
    EXPECT_EQ(x->a_argv[0].type, atomtype_dollsym);
    atombuf_free(x);
    // A negative count gives an empty buffer rather than failing.
    t_atombuf *e = atombuf_new(-3, nullptr);
    EXPECT_EQ(atombuf_count(e), 0);
    atombuf_free(e);
}

TEST_F(BoxText, EvaluatesWithArguments)
{
    t_binbuf *target = binbuf_new();
    // The target is bound to the symbol, so the evaluated message beginning with that symbol is
    // delivered to the binbuf.
    gensym("htext_box_target")->thing = (t_object *)target;
    t_atombuf *x = from_text("htext_box_target set $1 $3;", 0);
    t_atom one[] = {L(5)};
    atombuf_eval(x, 1, one, nullptr);
    t_atom a;
    ASSERT_EQ(binbuf_firstatom(target, &a), 0);
    EXPECT_EQ(a.value.w_long, 5);
    // More arguments than any fixed array would hold.
    std::vector<t_atom> many;
    for (int k = 0; k < 40; k++) many.push_back(L(k + 100));
    atombuf_free(x);
    // With 40 arguments, $9 takes the ninth, 100 + 8 = 108.
    x = from_text("htext_box_target set $1 $9", 0);
    atombuf_eval(x, (long)many.size(), many.data(), nullptr);
    long ti = 1, vo = 8;
    ASSERT_EQ(binbuf_getatom(target, &ti, &vo, &a), 0);
    EXPECT_EQ(a.value.w_long, 108);
    // The binding is cleared before the binbuf is freed, so later tests cannot reach a freed
    // object through the symbol.
    gensym("htext_box_target")->thing = nullptr;
    atombuf_free(x);
    object_free(target);
}

TEST_F(BoxText, SavePreparesAtomsForOldText)
{
    t_binbuf *obj = binbuf_new();
    t_atom o;
    atom_setobj(&o, obj);
    t_atom ds;
    ds.type = atomtype_dollsym;
    ds.value.w_sym = gensym("1x");
    // Saving turns every kind into a symbol where needed: the dollar index 2 becomes "$2", the
    // comma in "a,b" is escaped, separators become ";" and ",", the dollar-symbol gets its "$"
    // back, and the long stays a long.
    t_atom v[] = {K(atomtype_dollar, 2), S("a,b"), S("plain"), K(atomtype_semicolon), K(atomtype_comma), ds, o, L(3)};
    t_atombuf *x = atombuf_new(8, v);
    t_atom out[8];
    for (t_atom &a : out) a = K(atomtype_none);
    EXPECT_EQ(atombuf_save(x, out, 8), 8);
    EXPECT_STREQ(out[0].value.w_sym->name, "$2");
    EXPECT_STREQ(out[1].value.w_sym->name, "a\\,b");
    EXPECT_EQ(out[2].value.w_sym, gensym("plain"));
    EXPECT_STREQ(out[3].value.w_sym->name, ";");
    EXPECT_STREQ(out[4].value.w_sym->name, ",");
    EXPECT_STREQ(out[5].value.w_sym->name, "$1x");
    ASSERT_EQ(out[6].type, atomtype_sym); // objects are written, never left unset
    EXPECT_EQ(out[7].value.w_long, 3);
    // With room for two atoms, save returns 2.
    EXPECT_EQ(atombuf_save(x, out, 2), 2);
    atombuf_free(x);
    object_free(obj);
}

TEST_F(BoxText, TablesAndBufferTails)
{
    t_atom v[] = {S("table"), L(4), L(5), S("junk")};
    t_handle h = nullptr;
    long n = 0;
    // After the "table" header, the longs 4 and 5 are read and the trailing symbol only raises a
    // warning, so n is 2.
    ASSERT_EQ(atombuf_gethandle(4, v, &h, &n, gensym("table")), 0);
    EXPECT_TRUE(nox_test_console_contains("warning: extra baggage after table"));
    ASSERT_EQ(n, 2);
    EXPECT_EQ(((t_atom_long *)*h)[1], 5);
    sysmem_freehandle(h);
    // A count of 1 holds only the header and gives zero values; a count of 0 fails with 1.
    ASSERT_EQ(atombuf_gethandle(1, v, &h, &n, gensym("table")), 0);
    EXPECT_EQ(n, 0);
    sysmem_freehandle(h);
    EXPECT_EQ(atombuf_gethandle(0, v, &h, &n, gensym("table")), 1);

    t_binbuf *b = binbuf_new();
    binbuf_insq(b, 4, v, 0, 0);
    // The result has three atoms ending in "junk", so the leading "table" atom is not part of it.
    t_atombuf *x = atombuf_frombinbuf(b, 1, 8, 1);
    ASSERT_EQ(atombuf_count(x), 3);
    EXPECT_EQ(x->a_argv[2].value.w_sym, gensym("junk"));
    atombuf_free(x);
    object_free(b);
}

TEST_F(BoxText, ReplacesPoundArguments)
{
    // #1 takes args[1] = 7; #2 has no argument and becomes 0. The call returns 1.
    t_atombuf *x = from_text("f #1 #2", 0);
    t_atom args[] = {L(0), L(7)}; // argument n is args[n]
    EXPECT_EQ(atombuf_replacepoundargs(x, 2, args), 1);
    EXPECT_EQ(x->a_argv[1].value.w_long, 7);
    EXPECT_EQ(x->a_argv[2].value.w_long, 0); // missing: 0 with flag 0
    atombuf_free(x);
}

} // namespace

}  // namespace boxtext_test
