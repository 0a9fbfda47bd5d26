// Counts given in box text: every built-in whose text sets a number of outlets or inlets keeps it
// to its bound and says so on the console (menubar's menus: menubar_test), and a message count that steps through a score stops
// at the score's end.
#include <gtest/gtest.h>

#include <string>

#include "core/kernel/inlet.h"
#include "core/kernel/object.h"
#include "core/kernel/outlet.h"
#include "core/kernel/symbol.h"
#include "tests/support/model/builtins_test_boot.h"
#include "tests/support/test_kernel.h"

using nox_test::box_new;
using nox_test::send;

namespace {

class BoxCountsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        builtins_test_boot();
        nox_test_console_clear();
    }
};

long count_lines(const std::string &fragment)
{
    long n = 0;
    for (const std::string &l : nox_test_console_take())
        n += l.find(fragment) != std::string::npos;
    return n;
}

} // namespace

TEST_F(BoxCountsTest, CountsAreKeptToTheirBoundsWithAnError)
{
    struct Row {
        const char *box;
        t_atom_long outlets;
        t_atom_long inlets;
        const char *error; // null: nothing is posted
    } rows[] = {
        // grab: its result outlets plus the connect outlet when no name is given.
        {"grab 3", 4, 1, nullptr},
        {"grab 100", 101, 1, nullptr},
        {"grab 33333333333", 101, 1, "outlet count 33333333333 limited to 100"},
        {"grab 52250 somename", 100, 1, "outlet count 52250 limited to 100"},
        {"pvar 256", 256, 1, nullptr},
        {"pvar 1000000", 256, 1, "outlet count 1000000 limited to 256"},
        {"pvar foo 9223372036854775807", 256, 1, "outlet count 9223372036854775807 limited to 256"},
        {"gate 1000", 100, 2, "outlet count 1000 limited to 100"},
        {"b 100", 40, 1, "outlet count 100 limited to 40"},
        {"switch 500", 1, 101, "inlet count 500 limited to 100"},
    };
    for (const Row &r : rows) {
        nox_test_console_clear();
        t_object *x = box_new(r.box);
        ASSERT_NE(x, nullptr) << r.box;
        EXPECT_EQ(outlet_count(x), r.outlets) << r.box;
        EXPECT_EQ(inlet_count(x), r.inlets) << r.box;
        EXPECT_EQ(count_lines(r.error ? r.error : "limited to"), r.error ? 1 : 0) << r.box;
        object_free(x);
    }
}

// "follow n" on an empty score: one note past the end is said once, however large n is (it
// stepped n times before, posting each time).
TEST_F(BoxCountsTest, FollowCountStopsAtTheEndOfTheScore)
{
    t_object *x = box_new("follow");
    ASSERT_NE(x, nullptr);
    send(x, "follow 100000000000");
    EXPECT_EQ(count_lines("still end of score"), 1);
    object_free(x);
}
