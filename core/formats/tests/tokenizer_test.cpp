// The text tokeniser: both lexers, the separator flags, number and dollar forms, bounds.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/formats/tokenizer.h"
#include "core/kernel/atom.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "tests/support/test_kernel.h"

namespace {

// Every atom of a text, described as "kind:value" for easy comparison.
std::string describe(const t_atom &a)
{
    // describe writes floats with %g, so 1.5 becomes "f:1.5" and the 5.0 read from "5." becomes
    // "f:5". That is why the tables below never show a trailing point.
    char buf[128];
    switch (a.type) {
    case atomtype_long: return "i:" + std::to_string(a.value.w_long);
    case atomtype_float: snprintf(buf, sizeof buf, "f:%g", a.value.w_float); return buf;
    case atomtype_sym: return "s:" + std::string(a.value.w_sym->name);
    case atomtype_dollar: return "$:" + std::to_string(a.value.w_long);
    case atomtype_dollsym: return "$s:" + std::string(a.value.w_sym->name);
    case atomtype_semicolon: return ";";
    case atomtype_comma: return ",";
    // Any other atom type shows as "?" followed by its number, so an unexpected kind fails the
    // comparison visibly rather than matching by chance.
    default: return "?" + std::to_string(a.type);
    }
}

// lex runs one lexer over the whole text and collects one description per atom. old selects
// readatom_old, which takes no flags; otherwise readatom_new_flags receives flags.
std::vector<std::string> lex(const std::string &text, long flags = 0, bool old = false)
{
    // One token buffer of TOKEN_BUFSIZE is reused for every atom. The bound test below relies on
    // no token ever outgrowing it.
    std::vector<char> tok(TOKEN_BUFSIZE);
    std::vector<std::string> out;
    // p and pos carry the read position from one call to the next, both starting at the front of
    // text. The cast is there because the lexers take a modifiable char pointer.
    char *p = const_cast<char *>(text.data());
    long pos = 0;
    t_atom a;
    for (;;) {
        short r = old ? readatom_old(tok.data(), &p, &pos, (long)text.size(), &a)
                      : readatom_new_flags(tok.data(), &p, &pos, (long)text.size(), &a, flags);
        // A zero result means no further atom; it is the loop's only exit.
        if (!r)
            break;
        out.push_back(describe(a));
    }
    return out;
}

using V = std::vector<std::string>;

class Tokenizer : public ::testing::Test {
  protected:
    void SetUp() override { nox_test_boot(); }
};

TEST_F(Tokenizer, MessageWithEveryKind)
{
    // A dollar followed by digits and then letters, as in $1x, becomes a dollar-symbol atom, while
    // $1 and $0 stay numeric dollars.
    EXPECT_EQ(lex("foo \"bar baz\" 3 1.5 -2 $1 $0 $1x ;"),
              (V{"s:foo", "s:bar baz", "i:3", "f:1.5", "i:-2", "$:1", "$:0", "$s:1x", ";"}));
}

// In these rows flag 1 keeps commas inside a word, 2 keeps semicolons, and 3 keeps both. Only an
// unsigned lower-case 0x form is read as hex (0x1F gives 31); 0X1F, -0x1F, 1e5 and +5 stay
// symbols.
TEST_F(Tokenizer, NewLexerTable)
{
    struct Case {
        const char *text;
        long flags;
        V want;
    } cases[] = {
        {"a;b", 0, {"s:a", ";", "s:b"}},
        {"a;b", 2, {"s:a;b"}},
        {"a,b;c", 1, {"s:a,b", ";", "s:c"}},
        {"a,b;c", 3, {"s:a,b;c"}},
        {"0x1F", 0, {"i:31"}},
        {"0X1F -0x1F 1e5 0x +5", 0, {"s:0X1F", "s:-0x1F", "s:1e5", "s:0x", "s:+5"}},
        {"007 -5 5. .5 -.5", 0, {"i:7", "i:-5", "f:5", "f:0.5", "f:-0.5"}},
        {"1.2.3 . - -.", 0, {"s:1.2.3", "s:.", "s:-", "s:-."}},
        {"\"\"", 0, {"s:"}},
        {"\"12\" \"1.5\"", 0, {"s:12", "s:1.5"}},
        {"a\\ b", 0, {"s:a b"}},
        {"ab\"cd ef\"gh", 0, {"s:abcd efgh"}},
        {"\\;x \\, \\\\ \\\"", 0, {"s:;x", "s:,", "s:\\", "s:\""}},
        {"\\$1 $10 $1-foo $12 $9", 0, {"s:$1", "$s:10", "$s:1-foo", "s:$12", "$:9"}},
        {"\"a;b, c\"", 0, {"s:a;b, c"}},
        {"  \t\r\n x \v\f", 0, {"s:x"}},
        {"caf\xc3\xa9 \xe2\x82\xac", 0, {"s:caf\xc3\xa9", "s:\xe2\x82\xac"}},
        {"", 0, {}},
        {"trailing\\", 0, {"s:trailing"}},
        {"\"open quote", 0, {"s:open quote"}},
    };
    // Each failing row names its text and flags, since the table shares one assertion.
    for (const Case &c : cases)
        EXPECT_EQ(lex(c.text, c.flags), c.want) << c.text << " flags " << c.flags;
}

// Unlike the new lexer, the old one keeps the quotes of a quoted word without spaces, and it still
// splits at a semicolon inside quotes.
TEST_F(Tokenizer, OldLexerTable)
{
    struct Case {
        const char *text;
        V want;
    } cases[] = {
        {"\"\"", {"s:\"\""}},
        {"\"abc\"", {"s:\"abc\""}},
        {"\"a b\"", {"s:a b"}},
        {"\"a;b\"", {"s:a", ";", "s:b"}},
        {"\";", {"s: ", ";"}},
        {"foo 3 -1.5 $1 $2x ;", {"s:foo", "i:3", "f:-1.5", "$:1", "$s:2x", ";"}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(lex(c.text, 0, true), c.want) << c.text;
}

TEST_F(Tokenizer, SwitchSelectsLexerAndReturnsPrevious)
{
    // cmdlex_setoldreadatom answers the previous setting. The second call at the end restores 0,
    // so later tests run with the new lexer.
    EXPECT_EQ(cmdlex_setoldreadatom(1), 0);
    std::string text = "\"abc\" a;b";
    std::vector<char> tok(TOKEN_BUFSIZE);
    char *p = text.data();
    long pos = 0;
    t_atom a;
    // With the old lexer selected, readatom_flags ignores the flags, so the word keeps its quotes.
    ASSERT_TRUE(readatom_flags(tok.data(), &p, &pos, (long)text.size(), &a, 2)); // flags ignored
    EXPECT_STREQ(a.value.w_sym->name, "\"abc\"");
    EXPECT_EQ(cmdlex_setoldreadatom(0), 1);
    // Only pos is reset here, and the next read yields the same quoted word again, this time
    // without quotes from the new lexer.
    pos = 0;
    ASSERT_TRUE(readatom(tok.data(), &p, &pos, (long)text.size(), &a));
    EXPECT_STREQ(a.value.w_sym->name, "abc");
}

TEST_F(Tokenizer, LongWordsSplitAtTheTokenBound)
{
    for (bool old : {false, true}) {
        std::string word(40000, 'w');
        V got = lex(word, 0, old);
        ASSERT_EQ(got.size(), 2u) << old;
        // The sizes include the two-character "s:" prefix. A 40000-character word splits into
        // 32767 characters and then 40000 - 32767 = 7233.
        EXPECT_EQ(got[0].size(), 2u + 32767);
        EXPECT_EQ(got[1].size(), 2u + 40000 - 32767);
        // Inside quotes the bound holds as well (the token buffer is never overrun).
        std::string quoted = "\"" + std::string(40000, 'q') + "\"";
        got = lex(quoted, 0, old);
        ASSERT_FALSE(got.empty());
        // Only the first token of the quoted text is measured; the remainder is not checked.
        EXPECT_LE(got[0].size(), 2u + 32767);
    }
}

TEST_F(Tokenizer, ZeroBytesEndOrCut)
{
    std::string text("ab\0cd ef", 8);
    // A zero byte ends the word "ab", the "cd" after it is dropped, and reading resumes at "ef".
    EXPECT_EQ(lex(text), (V{"s:ab", "s:ef"}));
    std::string lead("\0abc", 4);
    // A zero byte at the very start yields no atoms at all.
    EXPECT_EQ(lex(lead), V{});
}

TEST_F(Tokenizer, StrToAtomsRespectsRoom)
{
    t_atom atoms[3];
    short n = 3;
    // n gives the room on entry and the count stored on return. Five words meet room for three, so
    // only "a", 1 and 2.5 are kept.
    strtoatoms("a 1 2.5 b c", &n, atoms);
    EXPECT_EQ(n, 3);
    EXPECT_EQ(atoms[2].type, atomtype_float);
    t_atom many[8];
    n = 0;
    strtoatoms("x ; y", &n, many);
    // With n at 0 all three atoms of "x ; y" are stored, the semicolon among them; many has room
    // for eight.
    EXPECT_EQ(n, 3);
}

TEST_F(Tokenizer, KernelParsingUsesTheTokeniser)
{
    long ac = 0;
    t_atom *av = nullptr;
    // atom_setparse allocates av, which the caller frees with sysmem_freeptr. Here 0X1F and "-."
    // stay symbols, and 0x10 becomes 16.
    ASSERT_EQ(atom_setparse(&ac, &av, "0X1F 0x10 -."), 0);
    ASSERT_EQ(ac, 3);
    EXPECT_EQ(av[0].type, atomtype_sym);
    EXPECT_EQ(av[1].value.w_long, 16);
    EXPECT_EQ(av[2].type, atomtype_sym);
    sysmem_freeptr(av);
}

} // namespace
