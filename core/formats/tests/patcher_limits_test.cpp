// The measures the patcher readers take before they build: subpatcher nesting of old text and of
// patcher dictionaries, and the values JSON text would make.
#include <gtest/gtest.h>

#include <string>

#include "core/formats/binbuf.h"
#include "core/formats/jsonreader.h"
#include "core/formats/patcher_limits.h"
#include "core/kernel/atom.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "tests/support/test_kernel.h"

namespace {

class PatcherLimits : public ::testing::Test {
protected:
    void SetUp() override { nox_test_boot(); }
};

long text_nesting(const std::string &text)
{
    t_binbuf *b = binbuf_new();
    std::string copy = text;
    char *p = copy.data();
    binbuf_text(b, &p, static_cast<long>(copy.size()));
    long n = binbuf_patchernesting(b);
    object_free(b);
    return n;
}

std::string repeat(const std::string &s, int n)
{
    std::string r;
    for (int i = 0; i < n; i++)
        r += s;
    return r;
}

t_dictionary *parse_dictionary(const std::string &json)
{
    t_jsonreader *r = jsonreader_new();
    t_atom a;
    atom_setlong(&a, 0);
    EXPECT_EQ(jsonreader_parse(r, json.c_str(), &a), NOX_ERR_NONE) << json.substr(0, 80);
    object_free(r);
    return a.type == atomtype_obj ? reinterpret_cast<t_dictionary *>(a.value.w_obj) : nullptr;
}

std::string nested_patcher(int levels)
{
    std::string open, close;
    for (int i = 0; i < levels; i++) {
        open += R"({"box":{"text":"p","patcher":{"boxes":[{"box":{"text":"x"}},)";
        close = "]}}}" + close;
    }
    return R"({"boxes":[)" + open + R"({"box":{}})" + close + "]}";
}

} // namespace

TEST_F(PatcherLimits, OldTextNesting)
{
    struct Row {
        std::string text;
        long nesting;
    } rows[] = {
        {"", 0},
        {"#N vpatcher 0 0 10 10;\n#P pop 1;\n", 0},
        {"#N vpatcher 0 0 10 10;\n#N vpatcher 0 0 5 5;\n#P pop;\n#P newex 1 1 1 1 p;\n#P pop 1;\n", 1},
        // Siblings do not add up; levels closed by "pop" are counted again only when reopened.
        {repeat("#N vpatcher 0 0 10 10;\n", 1) + repeat("#N vpatcher 1 1 2 2;\n#P pop;\n", 5), 1},
        {repeat("#N vpatcher 0 0 10 10;\n", 3) + repeat("#P pop;\n", 3) + "#N vpatcher 0 0 1 1;\n", 2},
        // Only whole lines count: the words elsewhere in a line, a stray "pop" at the top.
        {"#P pop;\n#P newex vpatcher #N vpatcher;\n#N vpatcher 0 0 1 1;\n", 0},
        {repeat("#N vpatcher 0 0 10 10;\n", 65), 64},
        // The scan stops one level past the bound.
        {repeat("#N vpatcher 0 0 10 10;\n", 500), PATCHER_MAXNESTING + 1},
    };
    for (const Row &r : rows)
        EXPECT_EQ(text_nesting(r.text), r.nesting) << r.text.substr(0, 120);
}

TEST_F(PatcherLimits, DictionaryNesting)
{
    for (int levels : {0, 1, 5, PATCHER_MAXNESTING, PATCHER_MAXNESTING + 1, 120}) {
        t_dictionary *d = parse_dictionary(nested_patcher(levels));
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(patcherdict_nesting(d), levels > PATCHER_MAXNESTING ? PATCHER_MAXNESTING + 1 : levels) << levels;
        nox_test_console_clear();
        EXPECT_EQ(patcher_refusenesting(patcherdict_nesting(d), "x.noxpat"), levels > PATCHER_MAXNESTING ? 1 : 0);
        EXPECT_EQ(nox_test_console_contains("x.noxpat: subpatchers nested deeper than 64 levels"),
                  levels > PATCHER_MAXNESTING);
        object_free(d);
    }
    // Boxes that are not dictionaries, "boxes" that is not an array, a "patcher" that is a number.
    t_dictionary *odd = parse_dictionary(R"({"boxes":[1,"a",{"box":{"patcher":3}},{"box":[]}]})");
    EXPECT_EQ(patcherdict_nesting(odd), 0);
    object_free(odd);
    odd = parse_dictionary(R"({"boxes":{"box":{"patcher":{}}}})");
    EXPECT_EQ(patcherdict_nesting(odd), 0);
    object_free(odd);
    EXPECT_EQ(patcherdict_nesting(nullptr), 0);
}

// An upper bound on the values, never below what the reader makes.
TEST_F(PatcherLimits, JsonValueCount)
{
    struct Row {
        const char *json;
        t_atom_long values;
    } rows[] = {
        {"", 0},
        {"1", 1},
        {"[1, 2, 3]", 4},
        {"{\"a\" : 1, \"b\" : [1, 2]}", 6},
        {"{\"a,b:[c\" : \"x,y\\\",[z\"}", 2}, // separators inside strings, an escaped quote
        {"[[], {}]", 4},
    };
    for (const Row &r : rows)
        EXPECT_EQ(json_countvalues(r.json, static_cast<t_atom_long>(std::char_traits<char>::length(r.json)), 100),
                  r.values)
            << r.json;
    std::string many = "[" + repeat("0,", 1000) + "0]";
    EXPECT_EQ(json_countvalues(many.c_str(), static_cast<t_atom_long>(many.size()), 100), 101);
    EXPECT_EQ(json_countvalues(many.c_str(), static_cast<t_atom_long>(many.size()), 5000), 1002);
}
