// The format-to-statement translation: what becomes a parameter, what stays SQL text, what is
// refused.
#include <gtest/gtest.h>

#include <cstdarg>
#include <string>

#include "core/files/db_statement.h"

namespace {

// Starts a va_list over the arguments after format and wraps it in DbVaArgs for one
// dbstatement_fromformat call; va_end runs right after, so the DbVaArgs must not be used once this
// returns. The result is the call's success flag, with st and error filled by the call.
bool translate(DbStatement &st, std::string &error, const char *format, ...)
{
    va_list ap;
    va_start(ap, format);
    DbVaArgs args(ap);
    bool ok = dbstatement_fromformat(format, args, st, error);
    va_end(ap);
    return ok;
}

// One text value through a format: the SQL, the single bound text (or none) and the printed form.
struct TextCase {
    const char *format;
    const char *value;
    const char *sql;   // null: refused
    const char *bound; // null: nothing bound
    // The statement as printed, with each value written straight into the format as printf would,
    // quotes kept; the tests expect it to equal st.text.
    const char *text;
};

// Each row passes exactly one value. Worked rows: in "LIKE '%s%%'" with "ab", the "%%" inside the
// quoted literal turns into a plain percent in the bound text, giving "ab%". In "'it''s %s'" with
// "x", the doubled quote is undone in the bound value, giving "it's x". Unquoted "%s" accepts
// "-1.5e3" but refuses "1e", "1abc" and the empty value.
const TextCase kTextCases[] = {
    // quoted literals with a conversion become one bound text, quotes gone
    {"SELECT * FROM t WHERE n = '%s'", "O'Brien", "SELECT * FROM t WHERE n = ?1", "O'Brien",
     "SELECT * FROM t WHERE n = 'O'Brien'"},
    {"SELECT * FROM t WHERE n = \"%s\"", "name", "SELECT * FROM t WHERE n = ?1", "name",
     "SELECT * FROM t WHERE n = \"name\""},
    {"INSERT INTO t VALUES ('%s')", "a'); DROP TABLE t; --", "INSERT INTO t VALUES (?1)", "a'); DROP TABLE t; --",
     "INSERT INTO t VALUES ('a'); DROP TABLE t; --')"},
    {"SELECT 1 WHERE a LIKE '%s%%'", "ab", "SELECT 1 WHERE a LIKE ?1", "ab%", "SELECT 1 WHERE a LIKE 'ab%'"},
    {"SELECT 'it''s %s'", "x", "SELECT ?1", "it's x", "SELECT 'it's x'"},
    {"SELECT '%s' || 'b''c'", "a", "SELECT ?1 || 'b''c'", "a", "SELECT 'a' || 'b''c'"},
    // a literal without conversions stays as written
    {"SELECT 'a%%b', \"c\" FROM t WHERE x = %s", "x1", "SELECT 'a%b', \"c\" FROM t WHERE x = x1", nullptr,
     "SELECT 'a%b', \"c\" FROM t WHERE x = x1"},
    // "%s" outside quotes: plain names and numbers only
    {"SELECT %s FROM t", "col_1", "SELECT col_1 FROM t", nullptr, "SELECT col_1 FROM t"},
    {"SELECT * FROM t LIMIT %s", "12", "SELECT * FROM t LIMIT 12", nullptr, "SELECT * FROM t LIMIT 12"},
    {"SELECT %s", "-1.5e3", "SELECT -1.5e3", nullptr, "SELECT -1.5e3"},
    {"SELECT * FROM %s", "x; DROP TABLE t", nullptr, nullptr, nullptr},
    {"SELECT * FROM %s", "t--", nullptr, nullptr, nullptr},
    {"SELECT * FROM %s", "", nullptr, nullptr, nullptr},
    {"SELECT * FROM %s", "1abc", nullptr, nullptr, nullptr},
    {"SELECT * FROM %s", "1e", nullptr, nullptr, nullptr},
    // comments keep their text; a value inside one is dropped from the SQL
    {"SELECT 1 -- %s\n", "it's", "SELECT 1 -- \n", nullptr, "SELECT 1 -- it's\n"},
    {"SELECT /* %s */ 1", "x", "SELECT /*  */ 1", nullptr, "SELECT /* x */ 1"},
    // a quote around a value that is never closed
    {"SELECT '%s", "x", nullptr, nullptr, nullptr},
    // conversions that are not accepted
    {"SELECT %n", "x", nullptr, nullptr, nullptr},
    {"SELECT %k", "x", nullptr, nullptr, nullptr},
    {"SELECT '%ls'", "x", nullptr, nullptr, nullptr},
};

// A refused row must return false, leave a non-empty error and bind nothing. An accepted row is
// checked on sql, text and either exactly one Text bind or none.
TEST(DbStatementTest, TextValuesTable)
{
    for (const TextCase &c : kTextCases) {
        SCOPED_TRACE(c.format);
        DbStatement st;
        std::string error;
        bool ok = translate(st, error, c.format, c.value);
        if (!c.sql) {
            EXPECT_FALSE(ok);
            EXPECT_FALSE(error.empty());
            EXPECT_TRUE(st.binds.empty());
            continue;
        }
        ASSERT_TRUE(ok) << error;
        EXPECT_EQ(st.sql, c.sql);
        EXPECT_EQ(st.text, c.text);
        if (c.bound) {
            ASSERT_EQ(st.binds.size(), 1u);
            EXPECT_EQ(st.binds[0].kind, DbBind::Text);
            EXPECT_EQ(st.binds[0].text, c.bound);
        } else {
            EXPECT_TRUE(st.binds.empty());
        }
    }
}

// The whole literal is formatted first and bound as one text. "%5s" pads "ab" on the left to "
// ab" and "%-3s" pads "c" on the right to "c  ", so ?1 is "   ab|c  ". The second literal becomes
// ?2.
TEST(DbStatementTest, SeveralConversionsInOneLiteralMakeOneValue)
{
    DbStatement st;
    std::string error;
    ASSERT_TRUE(translate(st, error, "SELECT '%5s|%-3s' , '%s'", "ab", "c", "d"));
    EXPECT_EQ(st.sql, "SELECT ?1 , ?2");
    ASSERT_EQ(st.binds.size(), 2u);
    EXPECT_EQ(st.binds[0].text, "   ab|c  ");
    EXPECT_EQ(st.binds[1].text, "d");
}

// Bound numbers keep the value as passed, while text shows the formatted form. "%5.2f" prints
// 12.345 as "12.35" but binds the real 12.345. "%hhd" narrows 300 to a signed char: 300 − 256 =
// 44. "%u" with 4000000000 still fits the integer bind.
TEST(DbStatementTest, NumbersOutsideQuotesAreBoundAsNumbers)
{
    DbStatement st;
    std::string error;
    ASSERT_TRUE(translate(st, error, "UPDATE t SET a = %ld, b = %5.2f, c = %u, d = %hhd, e = %lld WHERE id = %d", 7L,
                          12.345, 4000000000u, 300, -5LL, 3));
    EXPECT_EQ(st.sql, "UPDATE t SET a = ?1, b = ?2, c = ?3, d = ?4, e = ?5 WHERE id = ?6");
    EXPECT_EQ(st.text, "UPDATE t SET a = 7, b = 12.35, c = 4000000000, d = 44, e = -5 WHERE id = 3");
    ASSERT_EQ(st.binds.size(), 6u);
    EXPECT_EQ(st.binds[0].kind, DbBind::Integer);
    EXPECT_EQ(st.binds[0].integer, 7);
    EXPECT_EQ(st.binds[1].kind, DbBind::Real);
    EXPECT_DOUBLE_EQ(st.binds[1].real, 12.345);
    EXPECT_EQ(st.binds[2].integer, 4000000000LL);
    EXPECT_EQ(st.binds[3].integer, 44);
    EXPECT_EQ(st.binds[4].integer, -5);
    EXPECT_EQ(st.binds[5].integer, 3);
}

// A star takes an int argument before the string. Width 4 pads "ab" to "  ab", precision 2 cuts
// "abcdef" to "ab", and a null string is bound as "(null)".
TEST(DbStatementTest, StarWidthsAndNullTexts)
{
    DbStatement st;
    std::string error;
    ASSERT_TRUE(translate(st, error, "SELECT '%*s', '%.*s', '%s'", 4, "ab", 2, "abcdef", static_cast<const char *>(nullptr)));
    ASSERT_EQ(st.binds.size(), 3u);
    EXPECT_EQ(st.binds[0].text, "  ab");
    EXPECT_EQ(st.binds[1].text, "ab");
    EXPECT_EQ(st.binds[2].text, "(null)");
    // The same st and error are reused after a success. A width of 100000000 must be refused.
    EXPECT_FALSE(translate(st, error, "SELECT '%*s'", 100000000, "x"));
}

// In these cases a plain word is a name of letters, digits and underscores, or a signed number
// such as "+.5". A lone ".", a space or a non-ASCII byte is refused. Quoting doubles an embedded
// double quote and wraps the name, and null gives an empty quoted name.
TEST(DbStatementTest, PlainWordsAndQuotedIdentifiers)
{
    EXPECT_TRUE(dbstatement_isplainword("_a1"));
    EXPECT_TRUE(dbstatement_isplainword("+.5"));
    EXPECT_FALSE(dbstatement_isplainword("."));
    EXPECT_FALSE(dbstatement_isplainword("a b"));
    EXPECT_FALSE(dbstatement_isplainword("\xc3\xa9"));
    EXPECT_EQ(dbstatement_quoteidentifier("a\"b"), "\"a\"\"b\"");
    EXPECT_EQ(dbstatement_quoteidentifier(nullptr), "\"\"");
}

} // namespace
