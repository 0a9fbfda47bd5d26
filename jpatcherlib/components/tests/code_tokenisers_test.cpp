// The three code tokenisers over small texts (text in, typed tokens out), their type names and
// colours, the keyword lookup, and the run-time function lists filled through syntax_addtoken.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <juce_gui_extra/juce_gui_extra.h>

#include "core/kernel/symbol.h"
#include "jpatcherlib/components/CodeTokenisers.h"
#include "jpatcherlib/components/syntaxcolors.h"
#include "tests/support/test_kernel.h"

namespace code_tokenisers_test {

enum class Lang { js, expr, lua };

std::unique_ptr<juce::CodeTokeniser> make(Lang l)
{
    switch (l) {
    case Lang::js:
        return std::make_unique<JSCodeTokeniser>();
    case Lang::expr:
        return std::make_unique<ExprCodeTokeniser>();
    default:
        return std::make_unique<LuaCodeTokeniser>();
    }
}

// The tokens of `text` as "type:text" (the white space before a token trimmed away).
std::vector<std::string> tokens(Lang l, const char *text)
{
    juce::CodeDocument doc;
    doc.replaceAllContent(juce::String::fromUTF8(text));
    auto tok = make(l);
    juce::CodeDocument::Iterator it(doc);
    std::vector<std::string> out;
    while (!it.isEOF()) {
        const int start = it.getPosition();
        const int type = tok->readNextToken(it);
        if (it.getPosition() <= start) {
            ADD_FAILURE() << "no progress at " << start << " in " << text;
            break;
        }
        const juce::String s = doc.getTextBetween(juce::CodeDocument::Position(doc, start),
                                                  juce::CodeDocument::Position(doc, it.getPosition()));
        if (s.trim().isEmpty() && type == 0 && it.isEOF())
            break; // the step taken at the end of the document
        out.push_back(std::to_string(type) + ":" + s.trimStart().toStdString());
    }
    return out;
}

class CodeTokeniserTest : public ::testing::Test {
protected:
    void SetUp() override { nox_test_boot(); }
};

struct Case {
    Lang lang;
    const char *text;
    std::vector<std::string> want;
};

TEST_F(CodeTokeniserTest, TextToTokenTypes)
{
    const Case cases[] = {
        // numbers that fail every form fall apart into single error characters
        {Lang::js, "0x", {"0:0", "3:x"}},
        {Lang::js, "1e", {"0:1", "3:e"}},
        {Lang::expr, "1e", {"0:1", "12:e"}},
        {Lang::js, "12abc", {"0:1", "0:2", "3:abc"}},
        {Lang::lua, "12abc", {"0:1", "0:2", "3:abc"}},
        // floats, integers and their suffixes
        {Lang::js, "1.e5 .5 2.5f 3f 1e+7 08 10L 0x1F 017 7u", {"5:1.e5", "5:.5", "5:2.5f", "5:3f", "5:1e+7", "4:08", "4:10L", "4:0x1F", "4:017", "4:7u"}},
        {Lang::lua, "1.e5 .5 08 10L", {"5:1.e5", "5:.5", "4:08", "4:10L"}},
        {Lang::js, "0x1g", {"0:0", "3:x1g"}},
        // a minus sign directly before a number joins it
        {Lang::js, "a-1", {"3:a", "4:-1"}},
        {Lang::lua, "a-1.5", {"3:a", "5:-1.5"}},
        {Lang::js, "a - b", {"3:a", "7:-", "3:b"}},
        {Lang::js, "a--; b-=c", {"3:a", "7:--", "9:;", "3:b", "7:-=", "3:c"}},
        // operators
        {Lang::js, "===", {"7:==", "7:="}},
        {Lang::js, "a+++b", {"3:a", "7:++", "7:+", "3:b"}},
        {Lang::js, "<<= >> && |= ^ ? ~ !=", {"7:<<=", "7:>>", "7:&&", "7:|=", "7:^", "7:?", "7:~", "7:!="}},
        {Lang::js, "x/=2/y", {"3:x", "7:/=", "4:2", "7:/", "3:y"}},
        {Lang::lua, "a=b", {"3:a", "7:=", "3:b"}},
        {Lang::lua, "a==b~=c ~ <= #t", {"3:a", "7:==", "3:b", "7:~=", "3:c", "0:~", "7:<=", "7:#", "3:t"}},
        {Lang::lua, "a..b...", {"3:a", "7:..", "3:b", "9:..."}},
        {Lang::lua, "! & | ?", {"0:!", "0:&", "0:|", "0:?"}},
        // punctuation, brackets, stray characters
        {Lang::js, "f(a, b[1]); {x.y:z}", {"3:f", "8:(", "3:a", "9:,", "3:b", "8:[", "4:1", "8:]", "8:)", "9:;", "8:{", "3:x", "9:.", "3:y", "9::", "3:z", "8:}"}},
        {Lang::js, "# $ \\", {"0:#", "0:$", "0:\\"}},
        // strings and comments
        {Lang::js, "'it\\'s' \"a\"", {"6:'it\\'s'", "6:\"a\""}},
        {Lang::js, "\"open\nmore", {"6:\"open\nmore"}},
        {Lang::js, "a // note\nb", {"3:a", "1:// note", "3:b"}},
        {Lang::js, "/* one\ntwo */ c", {"1:/* one\ntwo */", "3:c"}},
        {Lang::js, "/* open\nto the end", {"1:/* open\nto the end"}},
        {Lang::js, "/*/ still */x", {"1:/*/ still */", "3:x"}},
        {Lang::lua, "-- line\nx", {"1:-- line", "3:x"}},
        {Lang::lua, "--[[ long\nc ]] y", {"1:--[[ long\nc ]]", "3:y"}},
        {Lang::lua, "--[==[ a ]] ]=] ]==] z", {"1:--[==[ a ]] ]=] ]==]", "3:z"}},
        {Lang::lua, "--[= not long\nz", {"1:--[= not long", "3:z"}},
        {Lang::lua, "--[[ open", {"1:--[[ open"}},
        {Lang::lua, "[[s\n]] [=[ ]] ]=] [==", {"6:[[s\n]]", "6:[=[ ]] ]=]", "0:[=="}},
        {Lang::lua, "t[1]", {"3:t", "8:[", "4:1", "8:]"}},
        {Lang::lua, "'x' \"y", {"6:'x'", "6:\"y"}},
        // keywords, identifiers, named constants
        {Lang::js, "function var instanceof foo_1 @at", {"2:function", "2:var", "2:instanceof", "3:foo_1", "3:@at"}},
        {Lang::expr, "in1 in19 out19 in20 pi E e ln10 SQRT1_2 Pi", {"2:in1", "2:in19", "2:out19", "3:in20", "12:pi", "12:E", "12:e", "12:ln10", "12:SQRT1_2", "3:Pi"}},
        {Lang::lua, "local function nil then x", {"2:local", "2:function", "2:nil", "2:then", "3:x"}},
        {Lang::lua, "var", {"3:var"}},
        {Lang::js, "abcdefghijklmnopq", {"3:abcdefghijklmnopq"}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(tokens(c.lang, c.text), c.want) << c.text;
}

TEST_F(CodeTokeniserTest, TypeNamesAndColours)
{
    const juce::StringArray js = JSCodeTokeniser().getTokenTypes();
    const juce::StringArray expr = ExprCodeTokeniser().getTokenTypes();
    const juce::StringArray lua = LuaCodeTokeniser().getTokenTypes();
    EXPECT_EQ(js.size(), 12);
    EXPECT_EQ(expr.size(), 13);
    EXPECT_EQ(lua.size(), 12);
    EXPECT_EQ(js[2], "C++ keyword");
    EXPECT_EQ(js[11], "Nox JS Object Function");
    EXPECT_EQ(expr[12], "Expr Named Constant");
    EXPECT_EQ(lua[10], "Lua Core Function");
    EXPECT_EQ(lua[6], "String literal");

    EXPECT_EQ(syntax_getcolor(0), 0xFFCC0000u);
    EXPECT_EQ(syntax_getcolor(12), 0xFF006DFFu);
    EXPECT_EQ(syntax_getcolor(13), 0xFF000000u);
    EXPECT_EQ(syntax_getcolor(-1), 0xFF000000u);
    EXPECT_EQ(JSCodeTokeniser().getDefaultColour(1), juce::Colour(0xFF0C7F3Du));
    EXPECT_EQ(LuaCodeTokeniser().getDefaultColour(-1), juce::Colours::black);

    // The scheme the editor asks for names each type with its colour.
    const auto scheme = ExprCodeTokeniser().getDefaultColourScheme();
    ASSERT_EQ(scheme.types.size(), 13);
    EXPECT_EQ(scheme.types[12].name, "Expr Named Constant");
    EXPECT_EQ(scheme.types[12].colour, juce::Colour(0xFF006DFFu));
}

TEST_F(CodeTokeniserTest, ReservedKeywordsByLength)
{
    EXPECT_TRUE(JSCodeTokeniser::isReservedKeyword("instanceof"));
    EXPECT_TRUE(JSCodeTokeniser::isReservedKeyword("or_eq"));
    EXPECT_FALSE(JSCodeTokeniser::isReservedKeyword("local"));
    EXPECT_TRUE(LuaCodeTokeniser::isReservedKeyword("local"));
    EXPECT_TRUE(ExprCodeTokeniser::isReservedKeyword("out10"));
    EXPECT_FALSE(ExprCodeTokeniser::isReservedKeyword("pi")); // a named constant, not a keyword
    EXPECT_FALSE(ExprCodeTokeniser::isReservedKeyword(""));
    EXPECT_FALSE(LuaCodeTokeniser::isReservedKeyword("functionfunctionf"));
}

// The lists are process-wide and never cleared: each case uses names of its own.
TEST_F(CodeTokeniserTest, FunctionNamesAddedAtRunTime)
{
    EXPECT_EQ(tokens(Lang::js, "postmsg"), std::vector<std::string>{"3:postmsg"});
    syntax_addtoken(gensym(".js"), "postmsg", 0);
    syntax_addtoken(gensym(".js"), "postmsg", 0);
    syntax_addtoken(gensym(".js"), "jsobjfn", 1);
    int stored = 0;
    for (const juce::String &n : JSTokeniser::coreFunctions)
        stored += n == "postmsg";
    EXPECT_EQ(stored, 1);
    EXPECT_EQ(tokens(Lang::js, "postmsg jsobjfn"), (std::vector<std::string>{"10:postmsg", "11:jsobjfn"}));
    // the other languages' lists are apart
    EXPECT_EQ(tokens(Lang::lua, "postmsg"), std::vector<std::string>{"3:postmsg"});

    // in both lists: the core list is searched first
    syntax_addtoken(gensym(".lua"), "bothlists", 1);
    syntax_addtoken(gensym(".lua"), "bothlists", 0);
    EXPECT_EQ(tokens(Lang::lua, "bothlists"), std::vector<std::string>{"10:bothlists"});

    // one letter, 17 letters and keywords are never function-coloured
    syntax_addtoken(gensym(".lua"), "q", 0);
    syntax_addtoken(gensym(".lua"), "abcdefghijklmnopq", 0);
    syntax_addtoken(gensym(".lua"), "abcdefghijklmnop", 0);
    syntax_addtoken(gensym(".lua"), "while", 1);
    EXPECT_EQ(tokens(Lang::lua, "q abcdefghijklmnopq abcdefghijklmnop while"),
              (std::vector<std::string>{"3:q", "3:abcdefghijklmnopq", "10:abcdefghijklmnop", "2:while"}));

    // both names of the expression language reach its lists
    syntax_addtoken(gensym(".luxexpr"), "clampit", 0);
    syntax_addtoken(gensym(".expr"), "mineuser", 1);
    EXPECT_EQ(tokens(Lang::expr, "clampit mineuser"), (std::vector<std::string>{"10:clampit", "11:mineuser"}));

    // another syntax, a null name or a null syntax does nothing
    const int before = JSTokeniser::coreFunctions.size() + ExprTokeniser::coreFunctions.size() + LuaTokeniser::coreFunctions.size();
    syntax_addtoken(gensym(".cpp"), "ignored", 0);
    syntax_addtoken(gensym(".js"), nullptr, 0);
    syntax_addtoken(nullptr, "ignored", 0);
    EXPECT_EQ(JSTokeniser::coreFunctions.size() + ExprTokeniser::coreFunctions.size() + LuaTokeniser::coreFunctions.size(), before);

    // a UTF-8 name
    syntax_addtoken(gensym(".js"), "\xC3\xA9t\xC3\xA9", 0);
    EXPECT_EQ(tokens(Lang::js, "\xC3\xA9t\xC3\xA9"), std::vector<std::string>{"10:\xC3\xA9t\xC3\xA9"});
}

// Every token advances and the walk ends at the end, whatever the bytes.
TEST_F(CodeTokeniserTest, WalksEndOnOddText)
{
    const char *texts[] = {"", " ", "\n\r\n", "\"\\", "'\\\n", "[=", "--[", "--[==[ ]=", "/*", "-", "-.", "..", ".e", "0x", "1e+", "\xE2\x82\xAC \xF0\x9F\x98\x80"};
    for (Lang l : {Lang::js, Lang::expr, Lang::lua})
        for (const char *t : texts)
            tokens(l, t);
}

} // namespace code_tokenisers_test
