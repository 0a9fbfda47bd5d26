// The expr box, and the pair expr_new / expr_eval that outside code uses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/kernel/atom.h"
#include "core/kernel/inlet.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "internals/expr.h"
#include "tests/support/model/builtins_test_boot.h"
#include "tests/support/model/table_fixture.h"
#include "tests/support/test_kernel.h"

using nox_test::BoxCase;
using nox_test::box_new;
using nox_test::run_box;

namespace {

// Each test boots the builtins and clears the console first, so the console reports a test
// inspects come only from that test.
class ExprBoxTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        builtins_test_boot();
        nox_test_console_clear();
    }
};

TEST_F(ExprBoxTest, InletsStoreAndTheLeftInletEvaluates)
{
    // Table "t" holds {4, 9}, so $s1[0] reads 4 and $s2[1] reads 9 once the symbol inlet names t.
    // It must exist for the whole loop.
    nox_test::TestTable t("t", {4, 9});
    // Each case gives the box text, the messages in order and the expected outlet lines. A prefix
    // such as "1:" sends to that inlet counted from 0. "<no box>" means the box could not be made.
    // For "expr $i1 + $s2[1]", t goes to $s2, 2.5 is dropped, and 1 on the left gives 1 + t[1] =
    // 10. For "expr $i1 - $i2" with "9 4", 4 reaches $i2 before 9 triggers, giving 5.
    const BoxCase cases[] = {
        {"expr $i1 + $i2", {"1:3", "4"}, {"0: 7"}},
        {"expr $i1 + $i2", {"1:2.9", "4"}, {"0: 6"}},          // truncated at the integer inlet
        {"expr $f1 * 2", {"3"}, {"0: 6.0"}},
        {"expr $f1 + $f2", {"1:0.5", "1"}, {"0: 1.5"}},
        {"expr $i1 + $i3", {"1:5", "2:4", "1"}, {"0: 5"}},     // the middle inlet stores nothing
        {"expr $s1[0]", {"symbol t"}, {"0: 4"}},
        {"expr $i1 + $s2[1]", {"1:symbol t", "1:2.5", "1"}, {"0: 10"}}, // the float is refused
        {"expr 1", {"bang"}, {"0: 1"}},
        {"expr 5 / 0", {"bang"}, {"0: 5"}},
        {"expr u[0]", {"bang"}, {}},                           // a failed evaluation sends nothing
        {"expr $i1 * 2", {"3 4"}, {"0: 6"}},                   // a list: item 1 evaluates
        {"expr $i1 - $i2", {"9 4"}, {"0: 5"}},                 // items 2 on go to the right inlets first
        {"expr", {"bang"}, {"<no box>"}},
        {"expr 1 +", {"bang"}, {"<no box>"}},
    };
    // Every case has at least one message, so messages[0] in the failure text is always valid.
    for (const BoxCase &c : cases)
        EXPECT_EQ(run_box(c), c.expected) << c.box << " / " << c.messages[0];
}

// The inlet count follows the highest inlet number referenced, not how many references there are.
// "expr $f9" gets 9 inlets while "expr 1" keeps its single left inlet. The $~3 reference does not
// raise the count above the 2 set by $i2.
TEST_F(ExprBoxTest, InletsFollowTheReferences)
{
    struct Row {
        const char *text;
        long inlets;
    } rows[] = {{"expr 1", 1}, {"expr $i1 + $i3", 3}, {"expr $f9", 9}, {"expr $i2 + $~3 * 0", 2}};
    for (const Row &r : rows) {
        t_object *x = box_new(r.text);
        ASSERT_NE(x, nullptr) << r.text;
        EXPECT_EQ(inlet_count(x), r.inlets) << r.text;
        object_free(x);
    }
    // Making these boxes can post reports, such as the bad-type one for $~, so the console is
    // emptied before the next test.
    nox_test_console_clear();
}

// Each row makes a box, optionally sends one message to the left inlet, and looks for the report
// text in any console line. A null message checks what making the box alone posts. An empty report
// expects no line at all.
TEST_F(ExprBoxTest, ReportsOfStoringAndMaking)
{
    struct Row {
        const char *box;
        const char *message;
        const char *report;
    } rows[] = {
        {"expr", nullptr, "missing an expression"},
        {"expr $i1", "in9 5", "expr_integer: inlet out of range 10"},
        {"expr $i1", "ft9 5.5", "expr_flt: inlet out of range 10"},
        {"expr $i1", "sm9 t", "list: inlet out of range 10"},
        {"expr $s1[0]", "set 5", "list: inlet 1 expects a symbol"},
        {"expr $i1 + $s2[0]", "in1 5", "expr_integer: bad type for inlet 2"},
        {"expr $i1 + $i2", "ft1 5.5", ""},                          // stored truncated, no report
        {"expr $i1 + $f2", "sm1 t", "expr: list: bad type for inlet 2"},
        {"expr $s1[0]", "5", "no string for inlet 1"}, // dropped without a report; nothing to read
        {"expr $i1 + $~2 * 0", nullptr, "bad type (14) inlet = 2"},
    };
    for (const Row &r : rows) {
        nox_test_console_clear();
        t_object *x = box_new(r.box);
        // Without a message the box may legitimately be null, as for a bare "expr", so the
        // non-null check applies only when a message must be sent.
        if (r.message) {
            ASSERT_NE(x, nullptr) << r.box;
            nox_test::send(x, 0, r.message);
        }
        const std::vector<std::string> lines = nox_test_console_take();
        if (*r.report) {
            bool found = false;
            // The report is matched as a substring of any line, because it may carry a prefix and
            // need not be the first line.
            for (const std::string &l : lines)
                found = found || l.find(r.report) != std::string::npos;
            EXPECT_TRUE(found) << r.box << " / " << (r.message ? r.message : "") << ": " << r.report;
        } else {
            EXPECT_TRUE(lines.empty()) << r.box << ": " << (lines.empty() ? "" : lines[0]);
        }
        // Only a box that was actually made is freed.
        if (x)
            object_free(x);
    }
}

TEST_F(ExprBoxTest, LongTextIsCutAndParsed)
{
    std::string text = "expr 10";
    for (int i = 0; i < 100; i++)
        text += " + 1";
    // The guard keeps the text well past the 255-character cut, so the truncation path really
    // runs.
    ASSERT_GT(text.size(), 300u);
    nox_test_console_clear();
    // 255 characters hold "10 " and 126 more words: 63 of the "+ 1" pairs.
    EXPECT_EQ(run_box({text.c_str(), {"bang"}, {}}), (std::vector<std::string>{"0: 73"}));
    EXPECT_TRUE(nox_test_console_contains("expr: args truncated"));
}

TEST_F(ExprBoxTest, Assistance)
{
    t_object *x = box_new("expr $i1 + $i2");
    ASSERT_NE(x, nullptr);
    char text[512];
    // The argument 1L selects an inlet and 2L the outlet, with the following number as the index,
    // as the expected texts show.
    object_method(x, gensym("assist"), nullptr, 1L, 0L, text);
    EXPECT_STREQ(text, " Evaluate Expression, int $i1, float $f1, table $s1");
    object_method(x, gensym("assist"), nullptr, 1L, 1L, text);
    EXPECT_STREQ(text, "int $i2, float $f2, table $s2");
    object_method(x, gensym("assist"), nullptr, 2L, 0L, text);
    EXPECT_STREQ(text, " Expression Result");
    object_free(x);
}

// parse_atoms copies the atoms that atom_setparse allocated into a vector and then frees that
// array with sysmem_freeptr, so callers handle only the vector.
std::vector<t_atom> parse_atoms(const char *text)
{
    long argc = 0;
    t_atom *argv = nullptr;
    atom_setparse(&argc, &argv, text);
    std::vector<t_atom> v(argv, argv + argc);
    sysmem_freeptr(argv);
    return v;
}

TEST_F(ExprBoxTest, OutsideCallersPair)
{
    nox_test::TestTable t("t", {4, 9});
    std::vector<t_atom> a = parse_atoms("$i1 + $f2 + $s3[0]");
    t_atom kinds[EXPR_NINLETS];
    void *x = expr_new((long)a.size(), a.data(), kinds);
    ASSERT_NE(x, nullptr);
    // kinds gets one entry per inlet, up to EXPR_NINLETS. Entries past the last referenced inlet
    // are 0.
    const long expected[EXPR_NINLETS] = {1, 2, 3, 0, 0, 0, 0, 0, 0};
    for (int i = 0; i < EXPR_NINLETS; i++)
        EXPECT_EQ(kinds[i].type, expected[i]) << i;

    // Exact types only: a float for the integer inlet is ignored (the value stays).
    t_atom in[3], r;
    atom_setlong(&in[0], 5);
    atom_setfloat(&in[1], 0.5);
    atom_setsym(&in[2], gensym("t"));
    // The inputs 5, 0.5 and t[0] = 4 sum to 9.5. The result is a float because $f2 is a float.
    ASSERT_EQ(expr_eval(x, 3, in, &r), 1);
    EXPECT_EQ(r.type, atomtype_float);
    EXPECT_DOUBLE_EQ(r.value.w_float, 9.5);
    atom_setfloat(&in[0], 7.0);
    ASSERT_EQ(expr_eval(x, 3, in, &r), 1);
    // The refused 7.0 leaves $i1 at 5, so the sum is still 5 + 0.5 + 4.
    EXPECT_DOUBLE_EQ(r.value.w_float, 9.5);
    // More atoms than inlets: the tenth on are ignored.
    t_atom many[12];
    for (int i = 0; i < 12; i++)
        atom_setlong(&many[i], 1);
    atom_setfloat(&many[1], 1.0);
    atom_setsym(&many[2], gensym("t"));
    ASSERT_EQ(expr_eval(x, 12, many, &r), 1);
    // Only the first three atoms reach referenced inlets: 1 + 1.0 + t[0] = 4 gives 6. Atoms 4 to 9
    // land on unused inlets.
    EXPECT_DOUBLE_EQ(r.value.w_float, 6.0);
    object_free(x);

    // Inlets from count on become the integer 0.
    a = parse_atoms("$i1 + $i2");
    x = expr_new((long)a.size(), a.data(), kinds);
    ASSERT_NE(x, nullptr);
    atom_setlong(&in[0], 3);
    atom_setlong(&in[1], 4);
    ASSERT_EQ(expr_eval(x, 2, in, &r), 1);
    EXPECT_EQ(r.value.w_long, 7);
    // With a count of 1, only $i1 gets 3 and $i2 becomes 0, so the integer result is 3 + 0 = 3.
    ASSERT_EQ(expr_eval(x, 1, in, &r), 1);
    EXPECT_EQ(r.type, atomtype_long);
    EXPECT_EQ(r.value.w_long, 3);
    object_free(x);

    // A table's name as the result.
    a = parse_atoms("t[-1]");
    // A null kinds array is accepted when no inlet kinds are wanted.
    x = expr_new((long)a.size(), a.data(), nullptr);
    ASSERT_NE(x, nullptr);
    // t[-1] yields the table's name, so no inlet values are needed and a count of 0 with null
    // input is accepted.
    ASSERT_EQ(expr_eval(x, 0, nullptr, &r), 1);
    EXPECT_EQ(r.type, atomtype_sym);
    EXPECT_EQ(r.value.w_sym, gensym("t"));
    object_free(x);

    nox_test_console_clear();
    a = parse_atoms("1 +");
    EXPECT_EQ(expr_new((long)a.size(), a.data(), kinds), nullptr);
    EXPECT_TRUE(nox_test_console_contains("bad expression 1 + "));
    t_object *other = box_new("+ 1");
    ASSERT_NE(other, nullptr);
    // expr_eval returns 0 for any object not made by expr_new, here a "+" box, and for null. The
    // report checked below comes from these calls.
    EXPECT_EQ(expr_eval(other, 0, nullptr, &r), 0);
    EXPECT_EQ(expr_eval(nullptr, 0, nullptr, &r), 0);
    EXPECT_TRUE(nox_test_console_contains("invalid object for expr_eval"));
    object_free(other);
}

} // namespace
