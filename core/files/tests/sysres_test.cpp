// Tests of the string-list table, the bounded reading of its strings and the assistance texts
// made from them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/files/sysres.h"
#include "core/kernel/globalsymbol.h"
#include "core/kernel/sysmem.h"
#include "tests/support/test_kernel.h"

namespace {

// A string list in the resource layout: the count (high byte first), then each string as a
// length byte and its bytes; `count` < 0 writes the number of strings, and `cut` drops that many
// bytes from the end of the block.
t_handle make_list(const std::vector<std::string> &strings, int count = -1, size_t cut = 0)
{
    std::vector<unsigned char> bytes;
    int n = count < 0 ? static_cast<int>(strings.size()) : count;
    bytes.push_back(static_cast<unsigned char>(n >> 8));
    bytes.push_back(static_cast<unsigned char>(n & 0xff));
    for (const std::string &s : strings) {
        bytes.push_back(static_cast<unsigned char>(s.size()));
        bytes.insert(bytes.end(), s.begin(), s.end());
    }
    bytes.resize(bytes.size() - std::min(cut, bytes.size()));
    t_handle h = sysmem_newhandle(bytes.size());
    if (h && !bytes.empty())
        std::memcpy(*h, bytes.data(), bytes.size());
    return h;
}

class SysresTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        nox_test_boot();
        sysres_init();
        nox_test_console_clear();
    }
    void TearDown() override
    {
        for (t_handle h : made_)
            sysmem_freehandle(h);
    }
    t_handle keep(t_handle h)
    {
        made_.push_back(h);
        return h;
    }
    std::vector<t_handle> made_;
};

TEST_F(SysresTest, StringsByIndex)
{
    ASSERT_EQ(sysres_addstring(keep(make_list({"first", "", "third"})), 3001), 0);
    struct Case {
        t_atom_long key, index;
        t_noxerr result;
        const char *text;
    } cases[] = {
        {3001, 1, 0, "first"}, {3001, 2, 0, ""},  {3001, 3, 0, "third"}, // the empty string is skipped
        {3001, 0, 0, "first"}, {3001, 4, -1, ""}, {3001, -1, -1, ""},
        {3999, 1, -1, ""}, // no list under the key
    };
    for (const Case &k : cases) {
        char out[SYSRES_STRINGMAX];
        std::strcpy(out, "stale");
        EXPECT_EQ(sysres_getstring(k.key, k.index, out), k.result) << k.key << " " << k.index;
        EXPECT_STREQ(out, k.text) << k.key << " " << k.index;
    }

    // A later list under the same key replaces the earlier one.
    ASSERT_EQ(sysres_addstring(keep(make_list({"other"})), 3001), 0);
    char out[SYSRES_STRINGMAX];
    EXPECT_EQ(sysres_getstring(3001, 1, out), 0);
    EXPECT_STREQ(out, "other");
    EXPECT_EQ(sysres_getstring(3001, 2, out), -1);

    EXPECT_EQ(sysres_addstring(nullptr, 3002), -1);
    EXPECT_TRUE(nox_test_console_contains("error: sysres_addstring: no string list for resource 3002"));
}

TEST_F(SysresTest, MalformedListsAreReadWithinTheBlock)
{
    std::string longest(255, 'x');
    struct Case {
        t_handle list;
        t_atom_long index;
        t_noxerr result;
        std::string text;
    } cases[] = {
        {keep(make_list({"a", "b"}, 40)), 2, 0, "b"},      // count larger than the strings held
        {keep(make_list({"a", "b"}, 40)), 3, -1, ""},      // ... reads stop at the block's end
        {keep(make_list({"a", "bcd"}, -1, 1)), 2, -1, ""}, // the last string runs past the block
        {keep(make_list({"a", "bcd"}, -1, 1)), 1, 0, "a"},
        {keep(make_list({}, 0, 1)), 1, -1, ""},            // shorter than a count
        {keep(make_list({"a"}, 0)), 1, -1, ""},            // count 0
        {keep(make_list({longest})), 1, 0, longest},       // the longest string fills the buffer
        {nullptr, 1, -1, ""},
    };
    for (const Case &k : cases) {
        char out[SYSRES_STRINGMAX];
        EXPECT_EQ(sysres_copyindex(k.list, k.index, out), k.result) << k.index;
        EXPECT_EQ(std::string(out), k.text) << k.index;
    }
}

TEST_F(SysresTest, AssistStringPicksTheInletOrOutletText)
{
    ASSERT_EQ(sysres_addstring(keep(make_list({"in left %ld", "in right", "out %s", "out two"})), 3100), 0);
    struct Case {
        long kind, number;
        const char *text;
    } cases[] = {
        {1, 0, "in left 42"}, // first inlet string is 1
        {1, 1, "in right"},
        {2, 0, "out hello"}, // first outlet string is 3
        {2, 1, "out two"},
        {2, 2, ""}, // no such string
    };
    for (const Case &k : cases) {
        char text[ASSIST_STRING_MAXSIZE];
        std::strcpy(text, "stale");
        if (k.kind == 1 && k.number == 0)
            assist_string(3100, k.kind, k.number, 1, 3, text, 42L);
        else
            assist_string(3100, k.kind, k.number, 1, 3, text, "hello");
        EXPECT_STREQ(text, k.text) << k.kind << " " << k.number;
    }
}

} // namespace
