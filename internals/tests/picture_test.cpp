// picture: room, writing, the one-time conversion of each written word, the data handed out, and
// the "#K" binding.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/kernel/class.h"
#include "core/kernel/classlookup.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "internals/picture.h"
#include "tests/support/model/builtins_test_boot.h"
#include "tests/support/test_kernel.h"

using nox_test::box_new;
using nox_test::send;
using Words = std::vector<int64_t>;

namespace {

class PictureTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        builtins_test_boot();
        nox_test_console_clear();
    }
};

// The words a picture hands out, or {-1} when it holds no data (with a count of 0).
Words words(t_object *x)
{
    t_handle h = reinterpret_cast<t_handle>(1);
    t_atom_long count = -1;
    object_method(x, gensym("getpictdata"), &h, &count);
    if (!h)
        return count == 0 ? Words{-1} : Words{-2};
    const int64_t *w = reinterpret_cast<const int64_t *>(*h);
    return Words(w, w + count);
}

TEST_F(PictureTest, EachWrittenWordIsConvertedOnce)
{
    struct Case {
        std::vector<const char *> messages;
        Words data;
    };
    const Case cases[] = {
        // The write that reaches the last slot converts all three words.
        {{"replace 3", "set 0 1 2 3"}, {16777216, 33554432, 50331648}},
        // A further write converts only what it wrote.
        {{"replace 3", "set 0 1 2 3", "set 2 3"}, {16777216, 33554432, 50331648}},
        {{"replace 3", "set 0 1 2 3", "set 1 5 3"}, {16777216, 83886080, 50331648}},
        // Written in pieces, in order: converted when the last piece arrives.
        {{"replace 3", "set 0 1", "set 1 2 3"}, {16777216, 33554432, 50331648}},
        {{"replace 3", "set 0 1"}, {1, 0, 0}},
        // Sign extension of the converted word.
        {{"replace 1", "set 0 128"}, {INT64_C(-2147483648)}},
        {{"replace 1", "set 0 -1"}, {-1}},
        // Only the low 32 bits count; a float is taken as an integer.
        {{"replace 2", "set 0 4294967298 3.9"}, {33554432, 50331648}},
        // Values past the end are dropped, those before slot 0 too.
        {{"replace 2", "set 1 7 8 9"}, {0, 117440512}},
        {{"replace 2", "set -1 7 8"}, {8, 0}},
        {{"replace 2", "set -1 7 8 9"}, {134217728, 150994944}},
        {{"replace 2", "set -9223372036854775807 7 8"}, {0, 0}},
        {{"replace 2", "set 9223372036854775807 7"}, {0, 0}},
        // Nothing without data, no data without a positive count.
        {{"set 0 1 2"}, {-1}},
        {{"replace 0", "set 0 1"}, {-1}},
        {{"replace -1", "set 0 1"}, {-1}},
        {{"replace 2", "replace"}, {-1}},
        // A new replace starts afresh.
        {{"replace 2", "set 0 1 2", "replace 1"}, {0}},
    };
    for (const Case &c : cases) {
        t_object *x = box_new("picture");
        ASSERT_NE(x, nullptr);
        for (const char *m : c.messages)
            send(x, m);
        EXPECT_EQ(words(x), c.data) << c.messages.back();
        object_free(x);
    }
    EXPECT_TRUE(nox_test_console_take().empty());
}

TEST_F(PictureTest, TheNewestPictureIsBoundToHashKUntilFreed)
{
    t_noxclass *c = class_findbyname(gensym("nobox"), gensym("picture"));
    ASSERT_NE(c, nullptr);
    t_symbol *k = gensym("#K");
    t_object *a = box_new("picture");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(object_class(a), c);
    EXPECT_EQ(k->thing, a);
    t_object *b = box_new("picture");
    EXPECT_EQ(k->thing, b);
    // Freeing a picture no longer bound leaves the binding alone.
    object_free(a);
    EXPECT_EQ(k->thing, b);
    // Freeing the bound one unbinds it, so a later "#K" line finds nothing.
    object_free(b);
    EXPECT_EQ(k->thing, nullptr);
    // The initialiser runs once.
    picture_initclass();
    EXPECT_EQ(class_findbyname(gensym("nobox"), gensym("picture")), c);
    // getpictsurface answers and does nothing.
    t_object *d = box_new("picture");
    object_method(d, gensym("getpictsurface"));
    EXPECT_EQ(words(d), Words{-1});
    object_free(d);
}

} // namespace
