// Tests of the JSON reader and writer: values and their kinds, the exact error descriptions of
// malformed input (truncated input included), line counting, the writer's fixed layout, byte-
// identical round trips, binary data kept as text, and YAML files through the delegate class.

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/formats/json_binarydata.h"
#include "core/formats/jsonreader.h"
#include "core/formats/jsonwriter.h"
#include "core/kernel/atom.h"
#include "core/kernel/atomarray.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/string_object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/test_kernel.h"

namespace json_test {

namespace {

class Json : public ::testing::Test {
protected:
    void SetUp() override
    {
        nox_test_boot();
        reader = jsonreader_new();
    }
    void TearDown() override { object_free(reader); }

    // Parses text; on success returns the value, else an atom of kind none and fills `err`.
    t_atom parse(const std::string &text, t_noxerr *result = nullptr)
    {
        t_atom a;
        a.type = atomtype_none;
        a.value.w_long = 0;
        t_noxerr r = jsonreader_parse_len(reader, text.data(), (t_atom_long)text.size(), &a);
        if (result) *result = r;
        char buf[JSONREADER_ERRORSTRING_SIZE];
        jsonreader_errorstring(reader, buf);
        err = buf;
        return a;
    }
    t_jsonreader *reader = nullptr;
    std::string err;
};

std::string write_value(const t_atom &a)
{
    t_jsonwriter *w = jsonwriter_new();
    jsonwriter_writeatom(w, &a);
    t_handle h = nullptr;
    jsonwriter_getoutput(w, &h);
    std::string s = *h;
    object_free(w);
    return s;
}

t_symbol *S(const char *s) { return gensym(s); }

const char *class_of(const t_atom &a)
{
    return a.type == atomtype_obj ? object_classname(a.value.w_obj)->name : "";
}

TEST_F(Json, TopLevelArrayOfKinds)
{
    t_atom a = parse("[1, 2.5, \"x\", -0.5, 1., 1e3, -12E-1]");
    ASSERT_EQ(err, "error: none");
    ASSERT_STREQ(class_of(a), "atomarray");
    t_atomarray *arr = reinterpret_cast<t_atomarray *>(a.value.w_obj);
    ASSERT_EQ(arr->count, 7);
    EXPECT_EQ(arr->atoms[0].type, atomtype_long);
    EXPECT_EQ(arr->atoms[1].type, atomtype_float);
    EXPECT_STREQ(class_of(arr->atoms[2]), "string");
    EXPECT_EQ(arr->atoms[3].value.w_float, -0.5);
    EXPECT_EQ(arr->atoms[4].type, atomtype_float);
    EXPECT_EQ(arr->atoms[4].value.w_float, 1.0);
    EXPECT_EQ(arr->atoms[5].value.w_float, 1000.0);
    EXPECT_EQ(arr->atoms[6].value.w_float, -1.2);
    EXPECT_EQ(atomarray_getflags(arr), ATOMARRAY_FLAG_FREECHILDREN);
    object_free(arr);
}

TEST_F(Json, KeywordsSeparatorsAndDollars)
{
    t_atom a = parse("{\"a\" : true, \"b\" : [true, 1, null, false], \"c\" : [\";\", \",\", \"\\u003b\", \"$1\", \"$0\", \"$1x\", \"$12\"]}");
    ASSERT_EQ(err, "error: none");
    t_dictionary *d = reinterpret_cast<t_dictionary *>(a.value.w_obj);
    t_atom v;
    ASSERT_EQ(dictionary_getatom(d, S("a"), &v), 0);
    EXPECT_EQ(v.type, atomtype_none);
    long n = 0;
    t_atom *p = nullptr;
    dictionary_getatoms_ext(d, S("b"), 0, &n, &p);
    ASSERT_EQ(n, 1);
    EXPECT_EQ(p[0].value.w_long, 1);
    dictionary_getatoms_ext(d, S("c"), 0, &n, &p);
    ASSERT_EQ(n, 7);
    EXPECT_EQ(p[0].type, atomtype_semicolon);
    EXPECT_EQ(p[1].type, atomtype_comma);
    EXPECT_STREQ(class_of(p[2]), "string");
    EXPECT_EQ(p[3].type, atomtype_dollar);
    EXPECT_EQ(p[3].value.w_long, 1);
    EXPECT_STREQ(class_of(p[4]), "string");
    EXPECT_EQ(p[5].type, atomtype_dollsym);
    EXPECT_EQ(p[5].value.w_sym, S("1x"));
    EXPECT_STREQ(class_of(p[6]), "string");
    object_free(d);
}

TEST_F(Json, StringEscapesAndControlBytes)
{
    t_atom a = parse("[\"a\\n\\t\\\"\\\\\\/\\u00e9\\u20ac\", \"x\x07y\"]");
    ASSERT_EQ(err, "error: none");
    t_atomarray *arr = reinterpret_cast<t_atomarray *>(a.value.w_obj);
    EXPECT_STREQ(string_getptr(reinterpret_cast<t_string *>(arr->atoms[0].value.w_obj)), "a\n\t\"\\/\xc3\xa9\xe2\x82\xac");
    EXPECT_STREQ(string_getptr(reinterpret_cast<t_string *>(arr->atoms[1].value.w_obj)), "xy");
    object_free(arr);
}

// Escaped UTF-16 code units: a surrogate pair is one code point of four bytes, a surrogate
// without its partner is U+FFFD, and what is read writes back as valid UTF-8.
TEST_F(Json, SurrogatePairsAndLoneSurrogates)
{
    struct { const char *json; const char *bytes; } cases[] = {
        {"\\ud83d\\ude00", "\xf0\x9f\x98\x80"},
        {"\\uD83D\\uDE00x", "\xf0\x9f\x98\x80x"},
        {"\\ud800\\udc00-\\udbff\\udfff", "\xf0\x90\x80\x80-\xf4\x8f\xbf\xbf"},
        {"\\udc00", "\xef\xbf\xbd"},
        {"\\ud83d", "\xef\xbf\xbd"},
        {"\\ud83dx", "\xef\xbf\xbdx"},
        {"\\ud83d\\/", "\xef\xbf\xbd/"},
        {"\\ud83d\\ud83d\\ude00", "\xef\xbf\xbd\xf0\x9f\x98\x80"},
        {"\\ude00\\ud83d", "\xef\xbf\xbd\xef\xbf\xbd"},
        {"\\ud83d\\u0041", "\xef\xbf\xbd" "A"},
        {"a\\u00e9\\uffff", "a\xc3\xa9\xef\xbf\xbf"},
    };
    for (auto &c : cases) {
        // As a value and as a key.
        std::string text = std::string("{\"") + c.json + "\" : [\"" + c.json + "\"]}";
        t_atom a = parse(text);
        ASSERT_EQ(err, "error: none") << c.json;
        t_dictionary *d = reinterpret_cast<t_dictionary *>(a.value.w_obj);
        long n = 0;
        t_atom *p = nullptr;
        ASSERT_EQ(dictionary_getatoms_ext(d, S(c.bytes), 0, &n, &p), 0) << c.json;
        ASSERT_EQ(n, 1);
        EXPECT_STREQ(string_getptr(reinterpret_cast<t_string *>(p[0].value.w_obj)), c.bytes) << c.json;
        t_handle h = nullptr;
        dictionary_serializeblob(d, &h);
        std::string written = *h;
        sysmem_freehandle(h);
        EXPECT_EQ(written, std::string("{\n\t\"") + c.bytes + "\" : [ \"" + c.bytes + "\" ]\n}\n") << c.json;
        object_free(d);
    }
}

// The writer writes valid UTF-8 as it is and every byte of an invalid sequence as the \u escape
// of its value, so that its output is always valid UTF-8.
TEST_F(Json, WriterEscapesInvalidUtf8)
{
    struct { const char *text; const char *json; } cases[] = {
        {"caf\xc3\xa9 \xf0\x9f\x98\x80 \xe2\x82\xac \xf4\x8f\xbf\xbf", "\"caf\xc3\xa9 \xf0\x9f\x98\x80 \xe2\x82\xac \xf4\x8f\xbf\xbf\""},
        {"caf\xe9", "\"caf\\u00e9\""},                             // a Latin-1 byte
        {"\xed\xa0\xbd\xed\xb8\x80", "\"\\u00ed\\u00a0\\u00bd\\u00ed\\u00b8\\u0080\""}, // encoded surrogates
        {"\xc0\x80", "\"\\u00c0\\u0080\""},                     // overlong
        {"\xf4\x90\x80\x80", "\"\\u00f4\\u0090\\u0080\\u0080\""}, // beyond U+10FFFF
        {"\xe2\x82", "\"\\u00e2\\u0082\""},                     // cut short
        {"\xe2\x82x\xff", "\"\\u00e2\\u0082x\\u00ff\""},
        {"\x80\xc3\xa9", "\"\\u0080\xc3\xa9\""},
    };
    for (auto &c : cases) {
        t_atom s;
        atom_setsym(&s, S(c.text));
        std::string out = write_value(s);
        EXPECT_EQ(out, c.json) << c.text;
        // What is written reads back and then writes unchanged.
        t_atom a = parse("[" + out + "]");
        ASSERT_EQ(err, "error: none") << c.text;
        std::string again = write_value(a);
        t_atom b = parse(again);
        EXPECT_EQ(write_value(b), again);
        object_free(a.value.w_obj);
        object_free(b.value.w_obj);
    }
}

TEST_F(Json, MalformedInputGivesTheExactDescription)
{
    struct { const char *text; const char *error; } cases[] = {
        {"5", "parsing object, possible missing initial '{' character: line=1, char=2, text='...5'"},
        {"{\"a\" : 0e5}", "syntax error in value for key 'a': line=1, char=10, text='...{\"a\" : 0e'"},
        {"{\"a\" : 01}", "syntax error in value for key 'a': line=1, char=10, text='...{\"a\" : 01'"},
        {"{\"a\" : 1,}", "key expected, possible extra comma or missing '}': line=1, char=11, text='...{\"a\" : 1,}'"},
        {"{\"a\" : \"x\ty\"}", "parsing string, possible missing quote: line=1, char=11, text='...{\"a\" : \"x '"},
        {"{\"a\tb\" : 1}", "parsing key, possible missing quote: line=1, char=5, text='...{\"a '"},
        {"{\"a\" 1}", "':' character expected after key: line=1, char=7, text='...{\"a\" 1'"},
        {"{\"a\" : }", "value expected for key 'a': line=1, char=9, text='...{\"a\" : }'"},
        {"[1,,2]", "value expected in array, possible extra comma or missing ']': line=1, char=5, text='...[1,,'"},
        {"[1 2]", "',' or ']' character expected in array: line=1, char=5, text='...[1 2'"},
        {"{\"a\" : 1 \"b\"}", "',' or '}' character expected after value for key 'a': line=1, char=11, text='...{\"a\" : 1 \"'"},
        {"{} {}", "',' or ']' or '}' character expected: line=1, char=5, text='...{} {'"},
        {"[tru]", "parsing boolean: line=1, char=6, text='...[tru]'"},
        {"[nul]", "parsing null: line=1, char=6, text='...[nul]'"},
        {"[\"\\u12g4\"]", "parsing unicode escape: line=1, char=8, text='...[\"\\u12g'"},
        {"[-]", "syntax error in array: line=1, char=4, text='...[-]'"},
        {"{1}", "parsing object: line=1, char=3, text='...{1'"},
        {"[1]]", "']' character unexpected: line=1, char=5, text='...[1]]'"},
        {"[1}", "'}' character unexpected: line=1, char=4, text='...[1}'"},
        {"{\"a\" : 1]", "']' character unexpected: line=1, char=10, text='...{\"a\" : 1]'"},
        {"[[]}", "'}' character unexpected: line=1, char=5, text='...[[]}'"},
        // Faults right after runs of numbers read in one step.
        {"[1, 2, 01]", "syntax error in array: line=1, char=10, text='...[1, 2, 01'"},
        {"[1, -, 2]", "syntax error in array: line=1, char=7, text='...[1, -,'"},
        {"[1, 2,\n3, 4 x]", "',' or ']' character expected in array: line=2, char=7, text='...[1, 2, 3, 4 x'"},
        // Truncated input fails with the description of where the text stopped.
        {"{\"a\" : 1", "parsing number: line=1, char=9, text='...{\"a\" : 1'"},
        {"[1, 2.5, 3", "parsing number: line=1, char=11, text='...[1, 2.5, 3'"},
        {"{\"a\" : [1, 2] ", "',' or '}' character expected after value for key 'a': line=1, char=15, text='...{\"a\" : [1, 2] '"},
        {"[\"abc", "parsing string, possible missing quote: line=1, char=6, text='...[\"abc'"},
        {"{\"a\"", "':' character expected after key: line=1, char=5, text='...{\"a\"'"},
        {"", "parsing object, possible missing initial '{' character: line=1, char=1, text='...'"},
        {"  ", "parsing object, possible missing initial '{' character: line=1, char=3, text='... '"},
    };
    for (auto &c : cases) {
        t_noxerr r = 0;
        t_atom a = parse(c.text, &r);
        EXPECT_EQ(r, -1) << c.text;
        EXPECT_EQ(a.type, atomtype_none) << c.text;
        EXPECT_EQ(err, c.error) << c.text;
    }
}

// Numbers read in one step (plain forms between blanks, commas and closers) and those read byte
// by byte (exponents, a bare point, a control byte inside, other separators) give the same values.
TEST_F(Json, NumbersReadAlikeInEveryForm)
{
    // An integer (type long) or a float.
    struct Want {
        short type;
        t_atom_long n;
        double f;
    };
    auto L = [](t_atom_long n) { return Want{atomtype_long, n, 0}; };
    auto F = [](double f) { return Want{atomtype_float, 0, f}; };
    struct { const char *text; std::vector<Want> want; } cases[] = {
        {"[0, -0, 7, -12, 0.5, -0.25, 10.125]", {L(0), L(0), L(7), L(-12), F(0.5), F(-0.25), F(10.125)}},
        {"[1,2.5,\t3,\n-4.75 ,5]", {L(1), F(2.5), L(3), F(-4.75), L(5)}},
        {"[0.1000000000000000055511151231257827, 1234567890.123456789, 9007199254740993.5, -0.0]",
         {F(0.1), F(1234567890.123456789), F(9007199254740993.5), F(-0.0)}},
        {"[1.5e3, 1., 2E-2, 3\x01" "4, 0.1]", {F(1500), F(1), F(0.02), L(34), F(0.1)}},
        {"[99999999999999999999, -99999999999999999999, 123456789012345678]",
         {L(LLONG_MAX), L(LLONG_MIN), L(123456789012345678)}},
        {"[[1, 2], [3], 4]", {}},
    };
    for (auto &c : cases) {
        t_atom a = parse(c.text);
        ASSERT_EQ(err, "error: none") << c.text;
        auto *arr = reinterpret_cast<t_atomarray *>(a.value.w_obj);
        if (c.want.empty()) {
            // Nested arrays: the inner ones end where their closers are.
            ASSERT_EQ(arr->count, 3);
            EXPECT_EQ(reinterpret_cast<t_atomarray *>(arr->atoms[0].value.w_obj)->count, 2);
            EXPECT_EQ(reinterpret_cast<t_atomarray *>(arr->atoms[1].value.w_obj)->count, 1);
            EXPECT_EQ(atom_getlong(arr->atoms + 2), 4);
        } else {
            ASSERT_EQ(arr->count, (t_atom_long)c.want.size()) << c.text;
            for (size_t i = 0; i < c.want.size(); i++) {
                EXPECT_EQ(arr->atoms[i].type, c.want[i].type) << c.text << " #" << i;
                if (c.want[i].type == atomtype_long)
                    EXPECT_EQ(arr->atoms[i].value.w_long, c.want[i].n) << c.text << " #" << i;
                else
                    EXPECT_EQ(arr->atoms[i].value.w_float, c.want[i].f) << c.text << " #" << i;
            }
        }
        object_free(a.value.w_obj);
    }
    // In a dictionary, a number ends its value as before.
    t_atom d = parse("{\"a\" : 5, \"b\" : -1.5}");
    ASSERT_EQ(err, "error: none");
    t_atom_long n = 0;
    double f = 0;
    EXPECT_EQ(dictionary_getlong(reinterpret_cast<t_dictionary *>(d.value.w_obj), gensym("a"), &n), NOX_ERR_NONE);
    EXPECT_EQ(dictionary_getfloat(reinterpret_cast<t_dictionary *>(d.value.w_obj), gensym("b"), &f), NOX_ERR_NONE);
    EXPECT_EQ(n, 5);
    EXPECT_EQ(f, -1.5);
    object_free(d.value.w_obj);
}

// The error description is asked for after the caller's text is gone.
TEST_F(Json, TheErrorDescriptionOutlivesTheText)
{
    char *text = static_cast<char *>(malloc(16));
    strcpy(text, "{\"a\" : 01}");
    t_atom a;
    EXPECT_EQ(jsonreader_parse(reader, text, &a), -1);
    memset(text, 'x', 12);
    free(text);
    char buf[JSONREADER_ERRORSTRING_SIZE];
    jsonreader_errorstring(reader, buf);
    EXPECT_STREQ(buf, "syntax error in value for key 'a': line=1, char=10, text='...{\"a\" : 01'");
}

TEST_F(Json, LinesCountedOncePerCarriageReturnLineFeed)
{
    struct { const char *text; const char *error; } cases[] = {
        {"{\r\n\"a\" : 1,\r\n}", "key expected, possible extra comma or missing '}': line=3, char=2, text='...{ \"a\" : 1, }'"},
        {"{\n\n\"a\" : x}", "value expected for key 'a': line=3, char=8, text='...{ \"a\" : x'"},
        {"{\r\r\"a\" : x}", "value expected for key 'a': line=3, char=8, text='...{ \"a\" : x'"},
    };
    for (auto &c : cases) {
        parse(c.text);
        EXPECT_EQ(err, c.error);
    }
}

TEST_F(Json, ErrorDescriptionIsBoundedForLongKeysAndText)
{
    std::string key(2000, 'k');
    std::string text = "{\"" + key + "\" : }";
    parse(text);
    EXPECT_LT(err.size(), (size_t)JSONREADER_ERRORSTRING_SIZE);
    EXPECT_EQ(err.rfind("value expected for key 'kkk", 0), 0u);
    std::string longtext = "[" + std::string(500, ' ') + "x]";
    parse(longtext);
    EXPECT_EQ(err, "parsing array: line=1, char=503, text='... x'");
}

TEST_F(Json, ByMessageAndSkipping)
{
    t_object *r = static_cast<t_object *>(object_new(gensym("nobox"), gensym("jsonreader")));
    ASSERT_NE(r, nullptr);
    t_atom a;
    EXPECT_EQ((t_atom_long)object_method(r, gensym("parse"), "{\"k\" : 1}", &a), 0);
    object_free(a.value.w_obj);
    object_free(r);
    const char *t = "{\"a\" : \"}\", \"b\" : {}} tail";
    EXPECT_STREQ(json_skipobject(t), " tail");
    EXPECT_STREQ(json_skiparray("[[1], \"]\"]x"), "x");
    EXPECT_EQ(json_skipobject("{ unfinished"), nullptr);
    EXPECT_EQ(json_skipobject("[]"), nullptr);
}

TEST_F(Json, WriterLayout)
{
    t_dictionary *d = dictionary_new();
    dictionary_appendlong(d, S("a"), 1);
    t_dictionary *b = dictionary_new();
    dictionary_appendfloat(b, S("c"), 2.5);
    dictionary_appenddictionary(d, S("b"), &b->ob);
    t_atom dv[2];
    atom_setlong(dv, 1);
    atom_setobj(dv + 1, string_new("x"));
    dictionary_appendatoms(d, S("d"), 2, dv);
    t_handle h = nullptr;
    ASSERT_EQ(dictionary_serializeblob(d, &h), 0);
    EXPECT_STREQ(*h, "{\n\t\"a\" : 1,\n\t\"b\" : \t{\n\t\t\"c\" : 2.5\n\t}\n,\n\t\"d\" : [ 1, \"x\" ]\n}\n");
    sysmem_freehandle(h);
    object_free(d);
    t_dictionary *e = dictionary_new();
    dictionary_serializeblob(e, &h);
    EXPECT_STREQ(*h, "{\n\n}\n");
    sysmem_freehandle(h);
    object_free(e);
}

TEST_F(Json, WriterAtoms)
{
    struct { t_atom a; const char *text; } cases[] = {
        {{atomtype_float, {.w_float = 3.0}}, "3.0"},        {{atomtype_float, {.w_float = -0.5}}, "-0.5"},
        {{atomtype_float, {.w_float = 0.1}}, "0.1"},        {{atomtype_float, {.w_float = 1e-7}}, "0.0"},
        {{atomtype_float, {.w_float = 100.25}}, "100.25"},  {{atomtype_long, {.w_long = -42}}, "-42"},
        {{atomtype_sym, {.w_sym = S(",")}}, "\"\\u002c\""}, {{atomtype_sym, {.w_sym = S("$")}}, "\"\\u0024\""},
        {{atomtype_sym, {.w_sym = nullptr}}, "\"\""},       {{atomtype_comma, {.w_long = 0}}, "\",\""},
        {{atomtype_semicolon, {.w_long = 0}}, "\";\""},     {{atomtype_dollar, {.w_long = 3}}, "\"$3\""},
        {{atomtype_dollsym, {.w_sym = S("1x")}}, "\"$1x\""}, {{atomtype_none, {.w_long = 0}}, "null"},
        {{atomtype_sym, {.w_sym = S("t\tq\"b\\")}}, "\"t\\tq\\\"b\\\\\""},
        {{atomtype_float, {.w_float = 1e300}}, nullptr},
        // Bytes the reader would drop or take for a blank are escaped.
        {{atomtype_sym, {.w_sym = S("a\x01\x0c" "b")}}, "\"a\\u0001\\fb\""},
        {{atomtype_sym, {.w_sym = S("x\xa0y\xc2\xa0")}}, "\"x\\u00a0y\xc2\xa0\""},
    };
    for (auto &c : cases) {
        std::string s = write_value(c.a);
        if (c.text) EXPECT_EQ(s, c.text);
        else EXPECT_EQ(s.substr(0, 4), "1000");
    }
    nox_test_console_clear();
    t_atom nan;
    atom_setfloat(&nan, std::nan(""));
    EXPECT_EQ(write_value(nan), "0.");
    EXPECT_TRUE(nox_test_console_contains("detected out-of-range float value (inf or nan) when writing JSON file, replacing with 0"));
}

// Floats are written as "%f" would write them, trailing zeros removed down to one decimal:
// checked against the C library on values near rounding ties, at the edges of the fast
// conversion's range and spread over all magnitudes.
TEST_F(Json, WriterFloatsMatchFixedPointText)
{
    auto expected = [](double f) {
        char buf[512];
        snprintf(buf, sizeof(buf), "%f", f);
        std::string s = buf;
        size_t dot = s.find('.');
        while (s.size() > dot + 2 && s.back() == '0') s.pop_back();
        return s;
    };
    std::vector<double> values = {0.0, -0.0, 1e-7, -1e-7, 5e-7, -5e-7, 4.9999999e-7, 0.1, 0.125, 2.675, 1e9,
                                  999999999.9999995, 1e9 - 1e-6, 1e15 + 0.5, 123456.0000005, 9007199254740993.0,
                                  1.7976931348623157e308, 4.9e-324};
    // Exact ties (k/128 has an exact half at the sixth decimal when k is odd), and their neighbours.
    for (int k = 1; k < 4000; k += 2) {
        double t = k / 128.0;
        values.push_back(t);
        values.push_back(-t);
        values.push_back(std::nextafter(t, 0.0));
        values.push_back(std::nextafter(t, 1e300));
    }
    unsigned long long seed = 0x9E3779B97F4A7C15ULL;
    auto next = [&] {
        seed ^= seed << 13;
        seed ^= seed >> 7;
        seed ^= seed << 17;
        return seed;
    };
    for (int i = 0; i < 50000; i++) {
        double mant = (double)(next() >> 11) / 9007199254740992.0;
        int exp = (int)(next() % 40) - 12;
        double f = mant * std::pow(10.0, exp) * ((next() & 1) ? -1 : 1);
        values.push_back(f);
        values.push_back(std::round(f * 1e6) / 1e6 + 5e-7); // close to a half
        values.push_back((double)(long long)(next() % 100000) / 1000.0);
    }
    int wrong = 0;
    for (double f : values) {
        t_atom a;
        atom_setfloat(&a, f);
        std::string got = write_value(a), want = expected(f);
        if (got != want && ++wrong < 10) ADD_FAILURE() << std::hexfloat << f << ": " << got << " instead of " << want;
    }
    EXPECT_EQ(wrong, 0);
}

TEST_F(Json, DeepNestingIsIndentedAtMost511Tabs)
{
    // 512 dictionaries, the most the reader reads: written with at most 511 tabs, and read back.
    t_dictionary *root = dictionary_new();
    t_dictionary *cur = root;
    for (int i = 1; i < JSONREADER_MAXDEPTH; i++) {
        t_dictionary *n = dictionary_new();
        dictionary_appenddictionary(cur, S("n"), &n->ob);
        cur = n;
    }
    t_handle h = nullptr;
    ASSERT_EQ(dictionary_serializeblob(root, &h), NOX_ERR_NONE);
    std::string s = *h;
    EXPECT_NE(s.find(std::string(511, '\t') + "}"), std::string::npos);
    EXPECT_EQ(s.find(std::string(512, '\t')), std::string::npos);
    t_noxerr r = -1;
    t_atom a = parse(s, &r);
    EXPECT_EQ(r, 0) << err;
    if (a.type == atomtype_obj)
        object_free(a.value.w_obj);
    sysmem_freehandle(h);
    // One more: deeper than the reader's bound, so the writer refuses it (it wrote text that no
    // reader would read back) and hands out nothing.
    t_dictionary *n = dictionary_new();
    dictionary_appenddictionary(cur, S("n"), &n->ob);
    h = nullptr;
    nox_test_console_clear();
    EXPECT_EQ(dictionary_serializeblob(root, &h), NOX_ERR_GENERIC);
    EXPECT_EQ(h, nullptr);
    EXPECT_TRUE(nox_test_console_contains("JSON text not written: nesting deeper than 512 levels"));
    object_free(root);
}

// Nesting is bounded when the text is read, so that freeing what was read never runs out of
// stack: up to JSONREADER_MAXDEPTH levels read (and free), deeper texts fail with a clear error
// and leave nothing behind. The deep texts are 30 KB of 5,000 objects and 15,000 arrays.
TEST_F(Json, NestingIsBoundedWhenReading)
{
    auto objects = [](int n) {
        std::string s;
        for (int i = 0; i < n; i++) s += "{\"a\":";
        s += "1";
        for (int i = 0; i < n; i++) s += "}";
        return s;
    };
    auto arrays = [](int n) {
        std::string s = "{\"a\":";
        s += std::string(n - 1, '[') + "1" + std::string(n - 1, ']') + "}";
        return s;
    };
    struct Case {
        std::string text;
        bool reads;
    } cases[] = {
        {objects(JSONREADER_MAXDEPTH), true},
        {arrays(JSONREADER_MAXDEPTH), true},
        {objects(JSONREADER_MAXDEPTH + 1), false},
        {arrays(JSONREADER_MAXDEPTH + 1), false},
        {objects(5000), false},
        {arrays(15000), false},
    };
    for (const Case &c : cases) {
        t_noxerr r = 0;
        t_atom a = parse(c.text, &r);
        if (c.reads) {
            EXPECT_EQ(r, 0) << c.text.size();
            EXPECT_EQ(err, "error: none");
            if (a.type == atomtype_obj) object_free(a.value.w_obj);
        } else {
            EXPECT_EQ(r, -1) << c.text.size();
            EXPECT_EQ(a.type, atomtype_none);
            EXPECT_EQ(err.rfind("nesting deeper than 512 levels: line=1, char=", 0), 0u) << err;
        }
    }
}

TEST_F(Json, RoundTripIsByteIdentical)
{
    const std::string text =
        "{\n"
        "\t\"patcher\" : \t{\n"
        "\t\t\"rect\" : [ 10.5, 20.0, 640.0, 480.0 ],\n"
        "\t\t\"name\" : \"tab\\tand \\\"quotes\\\" and \\\\ and\\nnewline\",\n"
        "\t\t\"boxes\" : [ \t\t\t{\n"
        "\t\t\t\t\"box\" : \t\t\t\t{\n"
        "\t\t\t\t\t\"id\" : \"obj-1\",\n"
        "\t\t\t\t\t\"numinlets\" : 2,\n"
        "\t\t\t\t\t\"text\" : \"gate 2\",\n"
        "\t\t\t\t\t\"args\" : [ \";\", \",\", \"$1\", \"$2x\", \"\\u002c\", -3, 0.001 ]\n"
        "\t\t\t\t}\n\n"
        "\t\t\t}\n"
        ", \t\t\t{\n"
        "\t\t\t\t\"empty\" : \t\t\t\t{\n\n"
        "\t\t\t\t}\n\n"
        "\t\t\t}\n"
        " ],\n"
        "\t\t\"n\" : null,\n"
        "\t\t\"big\" : 9223372036854775807\n"
        "\t}\n\n"
        "}\n";
    t_atom a = parse(text);
    ASSERT_EQ(err, "error: none");
    t_handle h = nullptr;
    ASSERT_EQ(dictionary_serializeblob(reinterpret_cast<t_dictionary *>(a.value.w_obj), &h), 0);
    std::string once = *h;
    EXPECT_EQ(once, text);
    sysmem_freehandle(h);
    t_atom b = parse(once);
    ASSERT_EQ(err, "error: none");
    dictionary_serializeblob(reinterpret_cast<t_dictionary *>(b.value.w_obj), &h);
    EXPECT_EQ(std::string(*h), once);
    sysmem_freehandle(h);
    object_free(a.value.w_obj);
    object_free(b.value.w_obj);
}

// Every JSON file kept in the source tree (patchers, interface files, test data, fuzz seeds)
// that reads: writing what was read and reading and writing that again gives the same bytes, and
// a file in the writer's own layout comes back unchanged.
TEST_F(Json, EveryJsonFileInTheTreeRoundTrips)
{
    namespace fs = std::filesystem;
    // This file's name is relative to the build folder, where the test program lies.
    fs::path here = __FILE__;
    if (here.is_relative()) here = fs::read_symlink("/proc/self/exe").parent_path() / here;
    const fs::path root = here.lexically_normal().parent_path().parent_path().parent_path().parent_path();
    auto read_file = [](const fs::path &p) {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    auto write_dict = [](const t_atom &a) {
        t_handle h = nullptr;
        dictionary_serializeblob(reinterpret_cast<t_dictionary *>(a.value.w_obj), &h);
        std::string s = h ? std::string(*h) : std::string();
        sysmem_freehandle(h);
        return s;
    };
    int files = 0, unchanged = 0;
    for (const char *dir : {"app", "examples", "fuzz/corpus", "jpatcherlib", "tests/patches"}) {
        if (!fs::exists(root / dir)) continue;
        for (const auto &f : fs::recursive_directory_iterator(root / dir)) {
            const std::string ext = f.path().extension().string();
            if (!f.is_regular_file() || (ext != ".json" && ext != ".noxpat")) continue;
            const std::string text = read_file(f.path());
            t_noxerr r = 0;
            t_atom a = parse(text, &r);
            if (r != NOX_ERR_NONE || a.type != atomtype_obj) continue; // damaged on purpose
            if (!object_classname_compare(a.value.w_obj, gensym("dictionary"))) {
                object_free(a.value.w_obj); // a top-level array (a fuzz seed): no dictionary to write
                continue;
            }
            files++;
            const std::string once = write_dict(a);
            object_free(a.value.w_obj);
            t_atom b = parse(once, &r);
            ASSERT_EQ(r, NOX_ERR_NONE) << f.path();
            EXPECT_EQ(write_dict(b), once) << f.path();
            object_free(b.value.w_obj);
            if (once == text) unchanged++;
        }
    }
    EXPECT_GT(files, 20);
    std::printf("%d JSON files read, %d of them already in the writer's layout\n", files, unchanged);
}

TEST_F(Json, WriterByMessageAndDetach)
{
    t_object *w = static_cast<t_object *>(object_new(gensym("nobox"), gensym("jsonwriter")));
    ASSERT_NE(w, nullptr);
    t_dictionary *d = dictionary_new();
    dictionary_appendsym(d, S("k"), S("v"));
    object_method(w, gensym("writedictionary"), d);
    t_handle h = nullptr;
    object_method(w, gensym("getoutput"), &h);
    object_method(w, gensym("detachoutput"), (void *)1);
    object_free(w);
    EXPECT_STREQ(*h, "{\n\t\"k\" : \"v\"\n}\n");
    sysmem_freehandle(h);
    object_free(d);
}

// ---- binary data --------------------------------------------------------------------------------

TEST_F(Json, BinaryDataEncoding)
{
    struct { std::vector<unsigned char> bytes; const char *text; } cases[] = {
        {{0x00, 0x10, 0x83}, "..wf"}, {{0xFF}, "+C"}, {{}, ""},
    };
    for (auto &c : cases) {
        t_dictionary *d = dictionary_new();
        ASSERT_EQ(binarydata_appendtodictionary(c.bytes.data(), (t_atom_long)c.bytes.size(), S("data"), S("png"), d), 0);
        long n = 0;
        t_atom *p = nullptr;
        ASSERT_EQ(dictionary_getatoms_ext(d, S("data"), 0, &n, &p), 0);
        ASSERT_EQ(n, 3);
        EXPECT_EQ(p[0].value.w_long, (t_atom_long)c.bytes.size());
        EXPECT_EQ(p[1].value.w_sym, S("png"));
        EXPECT_STREQ(string_getptr(reinterpret_cast<t_string *>(p[2].value.w_obj)), c.text);
        object_free(d);
    }
}

TEST_F(Json, BinaryDataSurvivesJsonRoundTrip)
{
    std::vector<unsigned char> bytes(1000);
    for (size_t i = 0; i < bytes.size(); i++) bytes[i] = (unsigned char)(i * 37 + 11);
    t_dictionary *d = dictionary_new();
    binarydata_appendtodictionary(bytes.data(), (t_atom_long)bytes.size(), S("preview_image"), S("png"), d);
    t_handle h = nullptr;
    dictionary_serializeblob(d, &h);
    t_atom a = parse(*h);
    ASSERT_EQ(err, "error: none");
    // Read without conversion (the text stays a string object) and with it (the text has
    // become a symbol): both decode.
    t_dictionary *back = reinterpret_cast<t_dictionary *>(a.value.w_obj);
    for (int convert = 0; convert < 2; convert++) {
        long count = 0;
        t_atom *av = nullptr;
        ASSERT_EQ(dictionary_getatoms_ext(back, S("preview_image"), 0, &count, &av), 0);
        EXPECT_STREQ(class_of(av[2]), convert ? "" : "string");
        t_object *arr = nullptr;
        ASSERT_EQ(dictionary_getobject(back, S("preview_image"), &arr), 0);
        if (!convert) arr = reinterpret_cast<t_object *>(atomarray_duplicate(reinterpret_cast<t_atomarray *>(arr)));
        char *data = nullptr;
        t_atom_long n = 0;
        t_symbol *type = nullptr;
        ASSERT_EQ(atomarray_decodebinarydata(reinterpret_cast<t_atomarray *>(arr), &data, &n, &type), 0);
        EXPECT_EQ(n, 1000);
        EXPECT_EQ(type, S("png"));
        EXPECT_EQ(memcmp(data, bytes.data(), bytes.size()), 0);
        sysmem_freeptr(data);
        if (!convert) object_free(arr);
    }
    sysmem_freehandle(h);
    object_free(a.value.w_obj);
    object_free(d);
}

TEST_F(Json, BinaryDataDecodingFailures)
{
    auto make = [](std::vector<t_atom> atoms) { return atomarray_new((t_atom_long)atoms.size(), atoms.data()); };
    t_atom cnt, typ, txt, blank, extra;
    atom_setlong(&cnt, 1);
    atom_setsym(&typ, S("bin"));
    t_string *good = string_new("+C");
    t_string *bad = string_new("+ C");
    t_string *longer = string_new("+C+++");
    atom_setobj(&txt, good);
    atom_setobj(&blank, bad);
    atom_setobj(&extra, longer);
    t_atom zero;
    atom_setlong(&zero, 0);
    struct { std::vector<t_atom> atoms; t_noxerr result; } cases[] = {
        {{cnt, typ, txt}, 0}, {{cnt, typ, extra}, 0}, {{cnt, typ, blank}, -1},
        {{cnt, typ}, -1},     {{zero, typ, txt}, -1},  {{cnt, typ, cnt}, -1},
    };
    for (auto &c : cases) {
        t_atomarray *arr = make(c.atoms);
        char *data = nullptr;
        t_atom_long n = 0;
        t_symbol *type = nullptr;
        EXPECT_EQ(atomarray_decodebinarydata(arr, &data, &n, &type), c.result);
        if (c.result == 0) {
            EXPECT_EQ(n, 1);
            EXPECT_EQ((unsigned char)data[0], 0xFF);
            sysmem_freeptr(data);
        }
        object_free(arr);
    }
    object_free(good);
    object_free(bad);
    object_free(longer);
}

// ---- YAML -----------------------------------------------------------------------------------------

TEST_F(Json, YamlFileRoundTrip)
{
    t_dictionary *d = nullptr;
    t_atom a = parse("{\"name\" : \"a b\", \"n\" : 3, \"f\" : 2.5, \"list\" : [1, \"x\"], \"sub\" : {\"k\" : \"v\"}}");
    d = reinterpret_cast<t_dictionary *>(a.value.w_obj);
    std::string file = std::string(testing::TempDir()) + "nox_yaml_test.yaml";
    ASSERT_EQ(dictionary_write_yaml(d, file.c_str(), 0), 0);
    t_dictionary *back = nullptr;
    ASSERT_EQ(dictionary_read_yaml(file.c_str(), 0, &back), 0);
    t_handle h1 = nullptr, h2 = nullptr;
    dictionary_serializeblob(d, &h1);
    dictionary_serializeblob(back, &h2);
    EXPECT_STREQ(*h1, *h2);
    sysmem_freehandle(h1);
    sysmem_freehandle(h2);
    EXPECT_EQ(dictionary_read_yaml("/nonexistent/file.yaml", 0, &back), -1);
    std::remove(file.c_str());
    object_free(back);
    object_free(d);
}

// A dictionary holding `levels` dictionaries one inside the other, under the key "d".
t_dictionary *nested_dictionary(int levels)
{
    t_dictionary *top = dictionary_new();
    t_dictionary *d = top;
    for (int i = 1; i < levels; i++) {
        t_dictionary *sub = dictionary_new();
        dictionary_appenddictionary(d, S("d"), &sub->ob);
        d = sub;
    }
    return top;
}

std::string file_text(const std::string &file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Writers never write more nesting than the readers read back: JSON up to 512 levels, YAML up to
// 256 (the YAML library itself gives up near 500); one more is refused before the file is touched,
// with an error.
TEST_F(Json, WritersRefuseNestingTheReadersWouldRefuse)
{
    const std::string yaml = std::string(testing::TempDir()) + "nox_yaml_depth.yaml";
    for (int levels : {256, 257, JSONREADER_MAXDEPTH, JSONREADER_MAXDEPTH + 1}) {
        const bool ok = levels <= JSONREADER_MAXDEPTH, yamlok = levels <= 256;
        { std::ofstream(yaml) << "old: 1\n"; }
        t_dictionary *d = nested_dictionary(levels);
        nox_test_console_clear();
        // The JSON text is made before any file is opened (dictionary_write, the patcher save).
        t_handle h = nullptr;
        EXPECT_EQ(jsonwriter_writetohandle(&d->ob, jsonwriter_writedictionary, &h) == NOX_ERR_NONE, ok) << levels;
        EXPECT_EQ(h != nullptr, ok);
        EXPECT_EQ(nox_test_console_contains("JSON text not written: nesting deeper than 512 levels"), !ok);
        if (h) {
            t_noxerr r = NOX_ERR_GENERIC;
            t_atom back = parse(*h, &r);
            EXPECT_EQ(r, NOX_ERR_NONE);
            if (back.type == atomtype_obj)
                object_free(back.value.w_obj);
            sysmem_freehandle(h);
        }
        EXPECT_EQ(dictionary_write_yaml(d, yaml.c_str(), 0) == NOX_ERR_NONE, yamlok) << levels;
        EXPECT_EQ(nox_test_console_contains("not written: nesting deeper than 256 levels"), !yamlok);
        object_free(d);
        if (!yamlok) {
            EXPECT_EQ(file_text(yaml), "old: 1\n");
            continue;
        }
        t_dictionary *back = nullptr;
        ASSERT_EQ(dictionary_read_yaml(yaml.c_str(), 0, &back), NOX_ERR_NONE);
        object_free(back);
    }
    std::remove(yaml.c_str());
}

// YAML aliases name a node again and again: seven levels of ten aliases ask for ten million
// values (16 s and 1.6 GB before), six levels over a plain scalar 111,111 strings (seconds); one
// long scalar named sixty times asks for sixty copies of its text. The read counts what it would
// make first and stops with an error, making nothing, past 1,024 values and 65,536 characters plus
// 8 of each per byte of the file; a document too deep is refused the same way.
TEST_F(Json, YamlReadsAreBounded)
{
    const std::string file = std::string(testing::TempDir()) + "nox_yaml_bounds.yaml";
    std::string bomb = "a: &a [x, x, x, x, x, x, x, x, x, x]\n";
    const char *names = "abcdefg";
    for (int i = 1; i < 7; i++) {
        bomb += std::string(1, names[i]) + ": &" + names[i] + " [";
        for (int k = 0; k < 10; k++)
            bomb += std::string(k ? ", *" : "*") + names[i - 1];
        bomb += "]\n";
    }
    std::string longText = "a: &a " + std::string(2000, 'y') + "\nb: [*a";
    for (int k = 1; k < 60; k++)
        longText += ", *a";
    longText += "]\n";
    struct Case {
        std::string text;
        std::string error;
    } cases[] = {
        {bomb, "holds more than " + std::to_string(1024 + 8 * bomb.size()) + " values"},
        {longText, "holds more than " + std::to_string(65536 + 8 * longText.size()) + " characters of text"},
        {"a: " + std::string(300, '[') + std::string(300, ']') + "\n", "nesting deeper than 256 levels"},
    };
    for (const Case &c : cases) {
        { std::ofstream(file) << c.text; }
        t_dictionary *d = nullptr;
        nox_test_console_clear();
        EXPECT_NE(dictionary_read_yaml(file.c_str(), 0, &d), NOX_ERR_NONE) << c.error;
        EXPECT_EQ(d, nullptr);
        EXPECT_TRUE(nox_test_console_contains(c.error.c_str())) << c.error;
    }
    // Aliases within the bound still read.
    { std::ofstream(file) << "base: &b {x: 1}\nother: *b\n"; }
    t_dictionary *d = nullptr;
    ASSERT_EQ(dictionary_read_yaml(file.c_str(), 0, &d), NOX_ERR_NONE);
    EXPECT_EQ(dictionary_getentrycount(d), 2);
    object_free(d);
    std::remove(file.c_str());
}

// A key longer than a plain YAML key may be (1024 characters once written) is written in the
// explicit form, so the file reads back (it was refused: "illegal map value").
TEST_F(Json, YamlLongKeysReadBack)
{
    const std::string file = std::string(testing::TempDir()) + "nox_yaml_longkey.yaml";
    const std::string key = std::string(1500, 'k') + "\x18\xa5";
    t_dictionary *d = dictionary_new();
    dictionary_appendlong(d, S(key.c_str()), 1);
    dictionary_appendlong(d, S("short"), 2);
    // The same key in a dictionary inside an array (arrays were written as one-line flow
    // sequences, inside which the library writes a long key in a form it cannot read).
    t_dictionary *inner = dictionary_new();
    dictionary_appendlong(inner, S(key.c_str()), 3);
    t_atom items[2];
    atom_setlong(items, 1);
    atom_setobj(items + 1, &inner->ob);
    t_atomarray *arr = atomarray_new(2, items);
    atomarray_flags(arr, ATOMARRAY_FLAG_FREECHILDREN);
    dictionary_appendatomarray(d, S("list"), &arr->ob);
    ASSERT_EQ(dictionary_write_yaml(d, file.c_str(), 0), NOX_ERR_NONE);
    t_dictionary *back = nullptr;
    ASSERT_EQ(dictionary_read_yaml(file.c_str(), 0, &back), NOX_ERR_NONE);
    EXPECT_EQ(dictionary_getentrycount(back), 3);
    t_atom_long v = 0;
    EXPECT_EQ(dictionary_getlong(back, S("short"), &v), NOX_ERR_NONE);
    EXPECT_EQ(v, 2);
    object_free(back);
    object_free(d);
    std::remove(file.c_str());
}

// A YAML write that fails (the file-size limit stands in for a full disk) keeps the old file whole;
// it truncated it before.
TEST_F(Json, FailedYamlWriteKeepsTheOldFile)
{
    const std::string file = std::string(testing::TempDir()) + "nox_yaml_full.yaml";
    const std::string old = "kept: yes\n";
    { std::ofstream(file) << old; }
    t_dictionary *d = dictionary_new();
    dictionary_appendsym(d, S("text"), S(std::string(4000, 'y').c_str()));
    t_noxerr e = NOX_ERR_NONE;
    {
        ScopedFileSizeLimit full(64);
        e = dictionary_write_yaml(d, file.c_str(), 0);
    }
    EXPECT_NE(e, NOX_ERR_NONE);
    EXPECT_EQ(file_text(file), old);
    object_free(d);
    std::remove(file.c_str());
}

} // namespace

}  // namespace json_test
