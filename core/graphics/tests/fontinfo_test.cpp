// Legacy font numbers, the font map, and legacy text conversion to UTF-8.
#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/graphics/fontinfo.h"
#include "core/kernel/atom.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/kernel/typedmess.h"
#include "core/shell/nox_app.h"
#include "core/shell/preferences.h"
#include "tests/support/test_kernel.h"

namespace fontinfo_test {

namespace {

t_symbol *S(const char *s) { return gensym(s); }

void send(const char *sel, std::vector<t_atom> atoms)
{
    typedmess(S("nox")->thing, S(sel), static_cast<long>(atoms.size()), atoms.data());
}

t_atom L(t_atom_long v)
{
    t_atom a;
    atom_setlong(&a, v);
    return a;
}

t_atom Sym(const char *s)
{
    t_atom a;
    atom_setsym(&a, gensym(s));
    return a;
}

// ---- font numbers ---------------------------------------------------------------------------------------

TEST(FontNumbers, BuiltInRowsByNumberAndByName)
{
    nox_test_boot();
    struct Name {
        long number;
        const char *name;
    } names[] = {{3, "Geneva"},        {65539, "Geneva"}, {139, "Arial"},      {12077, "Arial Black"},
                 {144, "ADMUI3Lg"},    {0, "Arial"},      {2, "Times New Roman"}, {143, "@MS Mincho"},
                 {152, "Baskerville Old Face"}, {315, "WST_Span"}, {316, "Arial"}, {999, "Arial"},
                 {-1, "Arial"},        {65536 + 139, "Arial"}};
    for (const Name &k : names)
        EXPECT_STREQ(fontinfo_getname(k.number)->name, k.name) << k.number;

    // Names that occur more than once give their last number.
    struct Number {
        const char *name;
        long number;
    } numbers[] = {{"ARIAL", 139},        {"arial", 139},          {"Geneva", 3},         {"Times New Roman", 140},
                   {"Courier New", 141},  {"Wingdings", 24},       {"Baskerville Old Face", 152},
                   {"MS Serif", 130},     {"MS Sans Serif", 133},  {"Arial Black", 12077}, {"wst_span", 315},
                   {"Helvetica", -1},     {"", -1}};
    for (const Number &k : numbers)
        EXPECT_EQ(fontinfo_getnumber(S(k.name)), k.number) << k.name;
    EXPECT_EQ(fontinfo_getnumber(nullptr), -1);
}

TEST(FontNumbers, FontinfoMessageAddsAndBuildsMissingTables)
{
    nox_test_boot();
    fontinfo_testreset();
    EXPECT_EQ(fontinfo_getnumber(S("Arial")), -1); // no tables yet
    EXPECT_STREQ(fontinfo_getname(3)->name, "Arial");

    // "fontinfo" builds the tables first, so the built-in rows are there besides the new one.
    send("fontinfo", {L(500), Sym("Helvetica")});
    EXPECT_STREQ(fontinfo_getname(500)->name, "Helvetica");
    EXPECT_EQ(fontinfo_getnumber(S("helvetica")), 500);
    EXPECT_EQ(fontinfo_getnumber(S("ARIAL")), 139);
    // A later record under the same number or name replaces the earlier.
    send("fontinfo", {L(500), Sym("Optima")});
    send("fontinfo", {L(501), Sym("HELVETICA")});
    EXPECT_STREQ(fontinfo_getname(500)->name, "Optima");
    EXPECT_EQ(fontinfo_getnumber(S("Helvetica")), 501);
    fontinfo_init(); // the tables exist: nothing changes
    EXPECT_STREQ(fontinfo_getname(500)->name, "Optima");

    fontinfo_testreset();
    fontinfo_init();
    EXPECT_EQ(fontinfo_getnumber(S("helvetica")), -1);
}

TEST(FontNumbers, SizesEncodingAndTheConversionPreference)
{
    nox_test_boot();
    EXPECT_EQ(fontinfo_getsize(9), 9.0);
    nox_setimportfontscale_fortest(1.5);
    EXPECT_EQ(fontinfo_getsize(9), 13.5);
    nox_setimportfontscale_fortest(1.0);
    // No message changes the scale.
    send("importfontscale", {});
    EXPECT_EQ(fontinfo_getsize(12), 12.0);
    EXPECT_EQ(fontinfo_getencoding(), 0);

    char saved = g_nox_options.checkencoding;
    EXPECT_EQ(fontinfo_prefcheckencoding(), 1);
    g_nox_options.checkencoding = 0;
    EXPECT_EQ(fontinfo_prefcheckencoding(), 0);
    g_nox_options.checkencoding = saved;

    t_fontinfo *r = fontinfo_new();
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->number, -1);
    EXPECT_STREQ(r->name->name, "");
    fontinfo_free(r);
    // "fontinfomake" and "fontinfomakecode" are understood and do nothing.
    nox_test_console_clear();
    send("fontinfomake", {Sym("x")});
    send("fontinfomakecode", {Sym("x")});
    EXPECT_TRUE(nox_test_console_take().empty());
}

// ---- the font map ----------------------------------------------------------------------------------------

TEST(FontMap, MappingsReplaceSaveMappingsAppend)
{
    nox_test_boot();
    fontmap_testreset();
    long found = 9;
    EXPECT_EQ(fontmap_getmapping(S("Geneva"), &found), S("Geneva")); // before the lists exist
    EXPECT_EQ(found, 0);
    fontmap_init();

    send("fontmap", {Sym("Geneva"), Sym("Arial")});
    send("fontmap", {Sym("Geneva"), Sym("Verdana")});
    EXPECT_EQ(fontmap_testcount(0), 1);
    EXPECT_EQ(fontmap_getmapping(S("Geneva"), &found), S("Verdana"));
    EXPECT_EQ(found, 1);
    EXPECT_EQ(fontmap_getmapping(S("geneva"), &found), S("geneva")); // names match exactly
    EXPECT_EQ(found, 0);
    EXPECT_EQ(fontmap_getmapping(S("Monaco"), nullptr), S("Monaco"));

    // The generic message marks new entries only.
    send("genericfontmap", {Sym("Geneva"), Sym("Tahoma")});
    send("genericfontmap", {Sym("Chicago"), Sym("Arial Black")});
    ASSERT_EQ(fontmap_testcount(0), 2);
    EXPECT_EQ(fontmap_testentry(0, 0)->to, S("Tahoma"));
    EXPECT_EQ(fontmap_testentry(0, 0)->generic, 0);
    EXPECT_EQ(fontmap_testentry(0, 1)->generic, 1);
    send("fontmap", {Sym("Chicago"), Sym("Verdana")});
    EXPECT_EQ(fontmap_testentry(0, 1)->generic, 1);

    // The save font map keeps every pair; the first for a name wins.
    send("savefontmap", {Sym("Geneva"), Sym("Arial")});
    send("savefontmap", {Sym("Geneva"), Sym("Verdana")});
    send("genericsavefontmap", {Sym("Geneva"), Sym("Tahoma")});
    ASSERT_EQ(fontmap_testcount(1), 3);
    EXPECT_EQ(fontmap_getsavemapping(S("Geneva")), S("Arial"));
    EXPECT_EQ(fontmap_getsavemapping(S("Monaco")), S("Monaco"));
    EXPECT_EQ(fontmap_testentry(1, 1)->generic, 0);
    EXPECT_EQ(fontmap_testentry(1, 2)->generic, 1);
    EXPECT_EQ(fontmap_getmapping(S("Geneva"), &found), S("Tahoma")); // the two maps are apart

    fontmap_testreset();
    fontmap_init();
}

// ---- text conversion -------------------------------------------------------------------------------------

struct Converted {
    long status;
    std::string text; // the whole block but its final zero, when one was made
    bool made;
};

Converted convert(const std::string &in, long encoding, bool reconvert = false)
{
    char *out = reinterpret_cast<char *>(&out); // a sentinel: must stay when nothing is made
    char *sentinel = out;
    long st = reconvert ? fontinfo_reconvert(nullptr, in.data(), static_cast<long>(in.size()), encoding, &out)
                        : fontinfo_convert(nullptr, in.data(), static_cast<long>(in.size()), encoding, &out);
    Converted c{st, "", out != sentinel};
    if (c.made) {
        // The block is exactly the produced bytes and one zero.
        size_t n = static_cast<size_t>(sysmem_ptrsize(out)) - 1;
        EXPECT_EQ(out[n], 0);
        c.text.assign(out, n);
        sysmem_freeptr(out);
    }
    return c;
}

TEST(TextConversion, LegacyEncodingsToUtf8)
{
    nox_test_boot();
    nox_test_console_clear();
    std::string eight_e_acute;
    for (int i = 0; i < 8; i++)
        eight_e_acute += "\xC3\xA9";
    struct Case {
        std::string in;
        long encoding;
        long status;
        std::string out;
    } cases[] = {
        {"\x8E", 0, 0, "\xC3\xA9"},                              // Mac Roman é
        {"caf\x8E \xA5", 0, 0, "caf\xC3\xA9 \xE2\x80\xA2"},       // é and the bullet
        {"\xE9", 0x0201, 0, "\xC3\xA9"},                          // Latin 1 é
        {"\x80", 0x0500, 0, "\xE2\x82\xAC"},                      // Windows Latin 1 euro sign
        {"a\x81" "b", 0x0500, -8783, "a\xEF\xBF\xBD" "b"},         // no mapping: U+FFFD, kept
        {"A\xC0\xC1", 0x0600, -8783, "A\xEF\xBF\xBD\xEF\xBF\xBD"}, // ASCII has no upper half
        {"\x82\xA0", 0x0A01, 0, "\xE3\x81\x82"},                  // Shift-JIS
        {"\x82", 0x0A01, -8783, "\xEF\xBF\xBD"},                  // a sequence cut short
        {"", 0, 0, ""},
        // Every given byte is converted, past a zero byte too.
        {std::string("a\0\x8E\x8E\x8E\x8E\x8E\x8E\x8E\x8E", 10), 0, 0, std::string("a\0", 2) + eight_e_acute},
    };
    for (const Case &k : cases) {
        Converted c = convert(k.in, k.encoding);
        EXPECT_EQ(c.status, k.status) << k.encoding << " " << k.in;
        EXPECT_TRUE(c.made) << k.encoding << " " << k.in;
        EXPECT_EQ(c.text, k.out) << k.encoding << " " << k.in;
    }
    EXPECT_TRUE(nox_test_console_take().empty());

    // Unknown encodings fail with -1: the object's error line, no line of the kernel's converter,
    // and the result untouched.
    for (long enc : {1L, 0x0202L, 0x0100L, -1L, 0x08000100L}) {
        Converted c = convert("\x8E", enc);
        EXPECT_EQ(c.status, -1) << enc;
        EXPECT_FALSE(c.made) << enc;
        EXPECT_EQ(nox_test_console_take(), (std::vector<std::string>{"error: error -1 converting text"})) << enc;
    }
    // Nonsense arguments fail alike.
    char *out = nullptr;
    EXPECT_EQ(fontinfo_convert(nullptr, nullptr, 3, 0, &out), -1);
    EXPECT_EQ(fontinfo_convert(nullptr, "abc", -2, 0, &out), -1);
    EXPECT_EQ(out, nullptr);
    nox_test_console_clear();
}

TEST(TextConversion, ReconvertDecodesAgainWithTheTrueEncoding)
{
    nox_test_boot();
    nox_test_console_clear();
    struct Case {
        std::string in;
        long encoding;
        long status;
        std::string out;
    } cases[] = {
        {"\xC3\x88", 0x0500, 0, "\xC3\xA9"},          // È was Mac Roman E9, which is é in Windows Latin 1
        {"\xC3\x88", 0, 0, "\xC3\x88"},               // decoded as Mac Roman again: the same
        {"plain", 0x0201, 0, "plain"},
        {"\xC3\x85", 0x0500, -8783, "\xEF\xBF\xBD"},  // Å was 81, which Windows Latin 1 lacks
    };
    for (const Case &k : cases) {
        Converted c = convert(k.in, k.encoding, true);
        EXPECT_EQ(c.status, k.status) << k.in;
        EXPECT_EQ(c.text, k.out) << k.in;
    }
    EXPECT_TRUE(nox_test_console_take().empty());
    // Text with no Mac Roman form cannot have been decoded from it.
    Converted c = convert("\xE3\x81\x82", 0x0500, true);
    EXPECT_EQ(c.status, -1);
    EXPECT_FALSE(c.made);
    nox_test_console_clear();
}

TEST(TextConversion, ReconvertHandleReplacesTheTextOnlyOnSuccess)
{
    nox_test_boot();
    struct Case {
        std::string before; // the handle's bytes
        long encoding;
        std::string after;
    } cases[] = {
        {std::string("\xC3\x88\0", 3), 0x0500, std::string("\xC3\xA9\0", 3)}, // ended by a zero: kept
        {"x\xC3\x88", 0x0500, "x\xC3\xA9"},                                   // no zero: none added
        {std::string("\xC3\x88\0junk", 7), 0x0500, std::string("\xC3\xA9\0", 3)},
        {"\xC3\x85", 0x0500, "\xC3\x85"},                                     // -8783: unchanged
        {"\xC3\x88", 0x0999, "\xC3\x88"},                                     // -1: unchanged
        {"\xE3\x81\x82", 0x0500, "\xE3\x81\x82"},                             // no Mac Roman form
    };
    for (const Case &k : cases) {
        t_handle h = sysmem_newhandle(static_cast<t_ptr_size>(k.before.size()));
        ASSERT_NE(h, nullptr);
        memcpy(*h, k.before.data(), k.before.size());
        fontinfo_reconverthandle(nullptr, h, k.encoding);
        EXPECT_EQ(std::string(*h, sysmem_handlesize(h)), k.after) << k.before;
        EXPECT_EQ(sysmem_lockhandle(h, 0), 0) << "the handle is unlocked again";
        sysmem_freehandle(h);
    }
    fontinfo_reconverthandle(nullptr, nullptr, 0);
    nox_test_console_clear();
}

} // namespace

}  // namespace fontinfo_test
