// Tests of character-set conversion, UTF-8 checking and stepping, encoding guessing and the
// UTF-8/UTF-16 conversion with composed normalisation.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/kernel/charset.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "system/sysutf.h"
#include "tests/support/test_kernel.h"

namespace {

class Charset : public ::testing::Test {
protected:
    void SetUp() override
    {
        nox_test_boot();
        nox_test_console_clear();
    }
};

std::string bytes(const char *p, long n) { return std::string(p, (size_t)n); }

TEST_F(Charset, EncodingSymbolsAreTheNineAndNothingElse)
{
    const char *valid[] = {"utf-8", "utf-16", "utf-16be", "utf-16le", "iso-8859-1",
                           "us-ascii", "macroman", "ms-ansi", "shift_jis"};
    for (const char *n : valid) {
        EXPECT_EQ(charset_encoding_checkvalid(gensym(n)), gensym(n)) << n;
        EXPECT_NE(charset_encoding_sym2enc(gensym(n)), nullptr) << n;
        // Every service name must be one the conversion service can open to UTF-8.
        t_charset_converter *c = charset_converter_new(gensym(n), gensym("utf-8"));
        EXPECT_NE(c, nullptr) << n;
        if (c)
            object_free(c);
    }
    EXPECT_STREQ(charset_encoding_sym2enc(gensym("utf-16")), "UTF-16BE");
    for (const char *n : {"UTF-8", "latin1", "utf16", ""}) {
        EXPECT_EQ(charset_encoding_checkvalid(gensym(n)), nullptr) << n;
        EXPECT_EQ(charset_encoding_sym2enc(gensym(n)), nullptr) << n;
    }
    EXPECT_EQ(charset_encoding_checkvalid(nullptr), nullptr);
}

TEST_F(Charset, ConverterRefusesUnknownEncodings)
{
    EXPECT_EQ(charset_converter_new(gensym("klingon"), gensym("utf-8")), nullptr);
    EXPECT_TRUE(nox_test_console_contains("bad or no character set supplied"));
    EXPECT_EQ(charset_converter_new(gensym("utf-8"), nullptr), nullptr);
    EXPECT_TRUE(nox_test_console_contains("bad or no character set supplied"));
}

TEST_F(Charset, ConvertAddsTerminatorAndCountsIt)
{
    char *out = nullptr;
    long len = 0;
    ASSERT_EQ(charset_convert(gensym("macroman"), "\x8E", 1, gensym("utf-8"), &out, &len), 0);
    ASSERT_EQ(len, 3);
    EXPECT_EQ(bytes(out, 3), std::string("\xC3\xA9\0", 3));
    sysmem_freeptr(out);

    // A text that already ends in a zero byte keeps its one terminator.
    ASSERT_EQ(charset_convert(gensym("utf-8"), "ab", 3, gensym("utf-16le"), &out, &len), 0);
    EXPECT_EQ(len, 6);
    EXPECT_EQ(bytes(out, len), std::string("a\0b\0\0\0", 6));
    sysmem_freeptr(out);
}

TEST_F(Charset, ConvertFailures)
{
    char *out = (char *)1;
    long len = 7;
    // Bad arguments.
    EXPECT_EQ(charset_convert(nullptr, "a", 1, gensym("utf-8"), &out, &len), -1);
    EXPECT_EQ(charset_convert(gensym("utf-8"), nullptr, 1, gensym("utf-8"), &out, &len), -1);
    EXPECT_EQ(charset_convert(gensym("utf-8"), "a", 1, gensym("utf-8"), nullptr, &len), -1);
    // Unknown encoding: outputs cleared.
    EXPECT_EQ(charset_convert(gensym("nope"), "a", 1, gensym("utf-8"), &out, &len), -1);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(len, 0);
    nox_test_console_clear();
    // Invalid input and characters the target cannot hold are errors, not silent losses.
    EXPECT_EQ(charset_convert(gensym("utf-8"), "\xFF", 1, gensym("macroman"), &out, &len), -1);
    EXPECT_TRUE(nox_test_console_contains("converting character encodings"));
    EXPECT_EQ(charset_convert(gensym("utf-8"), "\xE2\x82\xAC", 3, gensym("us-ascii"), &out, &len), -1);
    EXPECT_TRUE(nox_test_console_contains("converting character encodings"));
    EXPECT_EQ(out, nullptr);

    t_charset_converter *c = charset_converter_new(gensym("utf-8"), gensym("macroman"));
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(charset_converter_convert(c, "a", 0, &out, &len), -1);
    EXPECT_EQ(charset_converter_convert(c, nullptr, 1, &out, &len), -1);
    // A failed call leaves the converter usable.
    EXPECT_EQ(charset_converter_convert(c, "\xC3", 1, &out, &len), -1);
    ASSERT_EQ(charset_converter_convert(c, "\xC3\xA9", 2, &out, &len), 0);
    EXPECT_EQ(bytes(out, len), "\x8E");
    sysmem_freeptr(out);
    object_free(c);
}

TEST_F(Charset, MacRomanHelpersAndSymbols)
{
    long n = 0;
    char *m = charset_utf8tomacroman("caf\xC3\xA9", -1, &n);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(bytes(m, n), std::string("caf\x8E\0", 5));
    char *u = charset_macromantoutf8(m, -1, &n);
    ASSERT_NE(u, nullptr);
    EXPECT_STREQ(u, "caf\xC3\xA9");
    EXPECT_EQ(n, 6);
    sysmem_freeptr(m);
    sysmem_freeptr(u);
    EXPECT_EQ(charset_utf8tomacroman(nullptr, -1, &n), nullptr);

    t_symbol *plain = gensym("plain");
    EXPECT_EQ(charset_macromantoutf8_sym(plain), plain);
    EXPECT_EQ(charset_utf8tomacroman_sym(plain), plain);
    EXPECT_EQ(charset_utf8tomacroman_sym(gensym("caf\xC3\xA9")), gensym("caf\x8E"));
    EXPECT_EQ(charset_macromantoutf8_sym(gensym("caf\x8E")), gensym("caf\xC3\xA9"));
    // Not valid UTF-8: left alone by the UTF-8 to Mac Roman direction.
    t_symbol *latin = gensym("caf\x8E");
    EXPECT_EQ(charset_utf8tomacroman_sym(latin), latin);
}

TEST_F(Charset, ValidUtf8)
{
    struct Case { std::string text; long valid; long ascii; } cases[] = {
        {"abc", 1, 1},
        {"\xE0\xA4\xB9", 1, 0},
        {"\xF0\x9F\x8E\xB5", 1, 0},
        {"\xC3\xA9", 1, 0},
        {"\xC0\x80", 0, 0},               // overlong two-byte lead
        {"\xE0\x80\xAF", 0, 0},           // overlong three-byte form
        {"\xF0\x80\x80\xAF", 0, 0},       // overlong four-byte form
        {"\xED\xA0\x80", 0, 0},           // encoded surrogate
        {"\xF4\x90\x80\x80", 0, 0},       // beyond U+10FFFF
        {"\xF5\x80\x80\x80", 0, 0},
        {"\xC3", 0, 0},                   // cut short
        {"\xE2\x82", 0, 0},
        {"\xC3\x41", 0, 0},               // wrong continuation
        {"\x80", 0, 0},
    };
    for (const Case &c : cases) {
        long ascii = -5;
        EXPECT_EQ(charset_isvalidutf8(c.text.data(), (long)c.text.size(), &ascii), c.valid) << c.text;
        EXPECT_EQ(ascii, c.ascii) << c.text;
        EXPECT_EQ(charset_isvalidutf8(c.text.c_str(), -1, nullptr), c.valid) << c.text;
    }
    long ascii = -5;
    EXPECT_EQ(charset_isvalidutf8(nullptr, 3, &ascii), 0);
    EXPECT_EQ(ascii, -5);
    // With a given length a zero byte is allowed only last.
    EXPECT_EQ(charset_isvalidutf8("ab\0", 3, nullptr), 1);
    EXPECT_EQ(charset_isvalidutf8("a\0b", 3, nullptr), 0);
    // A given length stops the scan before a sequence beyond it.
    EXPECT_EQ(charset_isvalidutf8("a\xC3\xA9", 1, &ascii), 1);
    EXPECT_EQ(ascii, 1);
}

// Long texts are scanned a word at a time across their plain ASCII runs: a fault or a
// multi-byte character at any offset of a word, and a zero byte within the given length, must
// still be seen.
TEST_F(Charset, IsValidUtf8FindsEveryByteOfLongTexts)
{
    struct Insert { std::string bytes; long valid, ascii; } inserts[] = {
        {"\xFF", 0, 0},         // never valid
        {"\xC3\xA9", 1, 0},     // a two-byte character
        {"\xE2\x82", 0, 0},     // cut short
        {std::string(1, '\0'), 0, 1},
    };
    for (const Insert &in : inserts) {
        for (size_t at = 0; at < 40; at++) {
            std::string text = std::string(at, 'a') + in.bytes + std::string(41 - at, 'b');
            long ascii = -5;
            EXPECT_EQ(charset_isvalidutf8(text.data(), (long)text.size(), &ascii), in.valid) << at;
            EXPECT_EQ(ascii, in.ascii) << at;
        }
        // Last in the text: only a zero byte is allowed there.
        std::string text = std::string(37, 'a') + in.bytes;
        const long valid = in.bytes[0] == 0 || in.valid ? 1 : 0;
        EXPECT_EQ(charset_isvalidutf8(text.data(), (long)text.size(), nullptr), valid) << in.bytes.size();
    }
    // A length that ends inside a word of ASCII stops there.
    std::string text = std::string(20, 'a') + "\xFF";
    EXPECT_EQ(charset_isvalidutf8(text.data(), 20, nullptr), 1);
    EXPECT_EQ(charset_isvalidutf8(text.data(), 21, nullptr), 0);
}

TEST_F(Charset, WhichEncoding)
{
    struct Case { std::string text; const char *enc; } cases[] = {
        {"hello", "utf-8"},
        {std::string("a\0b\0", 4), "utf-16le"},
        {std::string("\0a\0b", 4), "utf-16be"},
        {std::string("\xFF\xFE\x41\x42", 4), "utf-16le"},
        {std::string("\xFE\xFF\x41\x42", 4), "utf-16be"},
        {std::string("\x8E", 1), "macroman"},
        {std::string("\x8E\x8F\x90\x91", 4), "macroman"},
        {std::string("\0\0ab", 4), "macroman"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(charset_whichencoding(c.text.data(), (long)c.text.size(), nullptr), gensym(c.enc))
            << c.enc;
    EXPECT_EQ(charset_whichencoding(nullptr, 10, nullptr), gensym("macroman"));

    // Long texts: the last 10 % of the bytes are not examined.
    std::string high(100, '\x8E');
    high[98] = 'x';
    high[99] = '\0';
    EXPECT_EQ(charset_whichencoding(high.data(), 100, nullptr), gensym("macroman"));
    high[80] = 'x';
    high[81] = '\0';
    EXPECT_EQ(charset_whichencoding(high.data(), 100, nullptr), gensym("utf-16le"));
}

TEST_F(Charset, CountAndStep)
{
    struct Case { std::string text; long chars; long bytes; } cases[] = {
        {"", 0, 0},
        {"abc", 3, 3},
        {"\xE0\xA4\xB9", 1, 3},
        {"\xF0\x9F\x8E\xB5", 1, 4},
        {"a\xC3\xA9z", 3, 4},
        {"\xE2\x82", 1, 2},  // cut short by the terminator
        {"\x80\x80", 2, 2},  // stray continuation bytes count one each
    };
    for (const Case &c : cases) {
        long b = -1;
        EXPECT_EQ(charset_utf8_count(c.text.c_str(), &b), c.chars) << c.text;
        EXPECT_EQ(b, c.bytes) << c.text;
    }
    EXPECT_EQ(charset_utf8_count(nullptr, nullptr), 0);

    char text[] = "a\xC3\xA9\xF0\x9F\x8E\xB5z";
    long d = 0;
    EXPECT_EQ(charset_utf8_offset(text, 2, &d), text + 3);
    EXPECT_EQ(d, 3);
    EXPECT_EQ(charset_utf8_offset(text, 3, &d), text + 7);
    char *end = text + 8;
    EXPECT_EQ(charset_utf8_offset(end, -2, &d), text + 3);
    EXPECT_EQ(d, -5);
    // Past the terminator: just beyond it, distance counting the bytes before it.
    EXPECT_EQ(charset_utf8_offset(text, 10, &d), text + 9);
    EXPECT_EQ(d, 8);
    EXPECT_EQ(charset_utf8_offset(nullptr, 1, &d), nullptr);
}

TEST_F(Charset, Utf16RoundTripAndNormalisation)
{
    long n = -1;
    t_noxunichar *u = UTF8ToUnicode("e\xCC\x81x", &n);
    ASSERT_NE(u, nullptr);
    ASSERT_EQ(n, 3); // no normalisation on the way in
    EXPECT_EQ(u[0], 'e');
    EXPECT_EQ(u[1], 0x0301);
    EXPECT_EQ(u[3], 0);
    long size = 0;
    char *s = UnicodeToUTF8(u, 0, &size);
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(s, "\xC3\xA9x");
    EXPECT_GE(size, 4);
    EXPECT_EQ(size, (long)sysmem_ptrsize(s));
    sysmem_freeptr(s);
    sysmem_freeptr(u);

    t_noxunichar pair[] = {0xD83C, 0xDFB5, 0}; // one character outside the basic plane
    s = charset_unicodetoutf8(pair, 2, nullptr);
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(s, "\xF0\x9F\x8E\xB5");
    sysmem_freeptr(s);
    t_noxunichar lone[] = {0xD83C, 'a', 0};
    EXPECT_EQ(UnicodeToUTF8(lone, 0, nullptr), nullptr);
    EXPECT_EQ(UnicodeToUTF8(nullptr, 0, nullptr), nullptr);
}

TEST_F(Charset, Utf16FromInvalidTextStarsTheHighBytes)
{
    struct Case { const char *text; const char *expect; } cases[] = {
        {"a\xFF" "b", "a*b"},
        {"\xC0\x80", "**"},          // overlong
        {"\xED\xA0\x80!", "***!"},   // surrogate
        {nullptr, ""},
    };
    for (const Case &c : cases) {
        nox_test_console_clear();
        long n = -1;
        t_noxunichar *u = charset_utf8tounicode(c.text, &n);
        ASSERT_NE(u, nullptr);
        auto lines = nox_test_console_take();
        int hits = 0;
        for (auto &l : lines)
            hits += l.find("Attempting to convert non UTF-8 characters") != std::string::npos;
        EXPECT_EQ(hits, 1);
        std::string got;
        for (long i = 0; i < n; ++i)
            got += (char)u[i];
        EXPECT_EQ(got, c.expect);
        EXPECT_EQ(u[n], 0);
        sysmem_freeptr(u);
    }
}

TEST_F(Charset, Conform)
{
    char *out = nullptr;
    long size = 0;
    ASSERT_EQ(noxstring_conform("Caf" "e\xCC\x81", 6, &out, &size), 1);
    EXPECT_STREQ(out, "Caf\xC3\xA9");
    EXPECT_EQ(size, (long)sysmem_ptrsize(out));
    sysmem_freeptr(out);
    out = nullptr;
    EXPECT_EQ(noxstring_conform("plain", 5, &out, &size), 0);
    EXPECT_EQ(noxstring_conform("e\xCC\x81", 1, &out, &size), 0); // no high byte in range
    EXPECT_EQ(noxstring_conform("\xFF", 1, &out, &size), 0);
    EXPECT_EQ(noxstring_conform(nullptr, 3, &out, &size), 0);
    EXPECT_EQ(noxstring_conform("e\xCC\x81", 3, nullptr, &size), 0);
    EXPECT_EQ(out, nullptr);

    t_noxunichar cf[] = {'e', 0x0301, 0};
    ASSERT_EQ(noxstring_conform_cfstring(cf, &out, &size), 1);
    EXPECT_STREQ(out, "\xC3\xA9");
    sysmem_freeptr(out);
    EXPECT_EQ(noxstring_conform_cfstring(nullptr, &out, &size), 0);
}

} // namespace
