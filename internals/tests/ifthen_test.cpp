// The if box: the test, its two messages and their targets, values and inlets.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/kernel/class.h"
#include "core/kernel/inlet.h"
#include "core/kernel/kernel_internal.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/outlet.h"
#include "core/kernel/symbol.h"
#include "tests/support/model/builtins_test_boot.h"
#include "tests/support/model/table_fixture.h"
#include "tests/support/test_kernel.h"

using nox_test::BoxCase;
using nox_test::box_new;
using nox_test::run_box;

namespace {

// An object bound to a name, logging what reaches it.
struct t_rx {
    // The object header comes first, so the pointer from object_alloc can be cast to t_rx and
    // &rx->ob can be bound as the symbol's thing.
    t_object ob;
    // Borrowed from the test, which owns the vector; it has to outlive every message the receiver
    // gets.
    std::vector<std::string> *log;
};
// Int arrivals are logged as "int N", which keeps a substituted $i1 apart from a symbol message in
// the log.
void rx_int(t_rx *x, t_atom_long v) { x->log->push_back("int " + std::to_string(v)); }
// Every other selector is logged as its message text, so a bare "none" from the else branch shows
// up as "none".
void rx_anything(t_rx *x, t_symbol *s, long argc, t_atom *argv)
{
    x->log->push_back(nox_test::message_text(s, argc, argv));
}

class IfTest : public ::testing::Test {
protected:
    // Each test starts from freshly booted built-ins and an empty console, so the console checks
    // see only that test's reports.
    void SetUp() override
    {
        builtins_test_boot();
        nox_test_console_clear();
    }
};

// A message prefixed "N:" goes to inlet N, as the cases read. For example, "1:2.5" sets the second
// value, which is an int, so 2 == 2 holds and "same" leaves outlet 0. A box that fails to build is
// expected as "<no box>".
TEST_F(IfTest, MessagesAndTargets)
{
    nox_test::TestTable t("t", {4});
    const BoxCase cases[] = {
        {"if $i1 > 5 then big else small", {"7", "3"}, {"0: big", "0: small"}},
        {"if $i1 then out2 yes", {"1", "0"}, {"1: yes"}},
        {"if $i1 then out2 yes else no", {"0"}, {"0: no"}},
        {"if $i1 == $i2 then same", {"1:2.5", "2"}, {"0: same"}},
        {"if $f1 then go", {"2"}, {"0: go"}},
        {"if $f1 then yes else no", {"-0.", "0.5"}, {"0: no", "0: yes"}}, // -0.0 is false
        {"if $i1 then x $f3", {"2:1.5", "1"}, {"0: x 1.5"}},
        {"if $i1 then big $i1", {"7"}, {"0: big 7"}},
        {"if $i1 then 1 $i1", {"7"}, {"0: list 1 7"}},
        {"if $s2[0] > 0 then x", {"1:symbol t", "1"}, {"0: x"}},
        {"if $i1 > 1 then x", {"set 5", "bang"}, {"0: x"}},
        {"if u[0] then x else y", {"1"}, {}},    // a failed evaluation sends nothing
        {"if $i1 > 5", {"7"}, {"<no box>"}},
        {"if then x", {"7"}, {"<no box>"}},
        {"if 1 + then x", {"7"}, {"<no box>"}},
    };
    // A failure names the box and its first message, so the failing case can be found.
    for (const BoxCase &c : cases)
        EXPECT_EQ(run_box(c), c.expected) << c.box << " / " << c.messages[0];
}

TEST_F(IfTest, SendGoesToTheNamedReceiverAndMakesNoOutlet)
{
    // The class is made once per process by a static initializer, because a second class_new under
    // the same name is not wanted.
    static t_noxclass *c = [] {
        t_noxclass *k = class_new("iftest_rx", nullptr, nullptr, sizeof(t_rx), nullptr, 0);
        class_addmethod(k, nox_kernel_internal::as_method(rx_int), "int", atomtype_long, 0);
        class_addmethod(k, nox_kernel_internal::as_method(rx_anything), "anything", atomtype_gimme, 0);
        return k;
    }();
    std::vector<std::string> log;
    auto *rx = static_cast<t_rx *>(object_alloc(c));
    rx->log = &log;
    // "send iftest_rx" finds its receiver through this binding; it is cleared again before the
    // receiver is freed, so no binding outlives the object.
    gensym("iftest_rx")->thing = &rx->ob;
    t_object *x = box_new("if $i1 then send iftest_rx $i1 else send iftest_rx none");
    ASSERT_NE(x, nullptr);
    // Both branches use send, so the box needs no outlet at all.
    EXPECT_EQ(outlet_count(x), 0);
    nox_test::send(x, 0, "4");
    nox_test::send(x, 0, "0");
    // "4" takes the then branch with $i1 substituted, arriving as an int; "0" takes the else
    // branch, whose "none" arrives as a plain message.
    EXPECT_EQ(log, (std::vector<std::string>{"int 4", "none"}));
    object_free(x);
    gensym("iftest_rx")->thing = nullptr;
    object_free(rx);
}

TEST_F(IfTest, InletsAndValueKinds)
{
    // The expected inlet count follows the highest $ index used, not how many are used: "$i1 +
    // $i3" gets 3 inlets. "out2" in either branch adds a second outlet.
    struct Row {
        const char *box;
        long inlets, outlets;
    } rows[] = {{"if $i1 then x", 1, 1},         {"if $i1 then x $f3", 3, 1}, {"if $i1 + $i3 then x", 3, 1},
                {"if $i1 then out2 x", 1, 2},    {"if $i1 then x else out2 y", 1, 2}};
    for (const Row &r : rows) {
        t_object *x = box_new(r.box);
        ASSERT_NE(x, nullptr) << r.box;
        EXPECT_EQ(inlet_count(x), r.inlets) << r.box;
        EXPECT_EQ(outlet_count(x), r.outlets) << r.box;
        object_free(x);
    }
    // The third value of "$i1 then x $f3" is a float: its inlet accepts floats.
    EXPECT_EQ(run_box({"if $i1 then x $f3", {"2:2", "1"}, {}}), (std::vector<std::string>{"0: x 2.0"}));
}

TEST_F(IfTest, Reports)
{
    t_object *x = box_new("if $i1 then x");
    ASSERT_NE(x, nullptr);
    nox_test_console_clear();
    nox_test::send(x, 0, "set foo");
    // A symbol sent where the int value is kept is reported on the console as a type conflict
    // rather than being stored.
    EXPECT_TRUE(nox_test_console_contains("type conflict, 0, if 1, in 3"));
    object_free(x);
    nox_test_console_clear();
    EXPECT_EQ(box_new("if $i1 > 5"), nullptr);
    EXPECT_TRUE(nox_test_console_contains("if: missing then"));
    EXPECT_EQ(box_new("if 1 + then x"), nullptr);
    EXPECT_TRUE(nox_test_console_contains("bad expression 1 + "));

    t_object *y = box_new("if $i1 then x");
    ASSERT_NE(y, nullptr);
    char text[512];
    // Kind 1 asks about an inlet and kind 2 about an outlet; inlet index 1 describes the second
    // value.
    object_method(y, gensym("assist"), nullptr, 1L, 1L, text);
    EXPECT_STREQ(text, "int = $i2, float = $f2");
    object_method(y, gensym("assist"), nullptr, 2L, 0L, text);
    EXPECT_STREQ(text, " Message Following \"then\" or \"else\"");
    object_method(y, gensym("assist"), nullptr, 2L, 1L, text);
    EXPECT_STREQ(text, " Message if \"out2\" Follows then or else");
    object_free(y);
}

} // namespace
