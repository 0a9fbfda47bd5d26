// The expression evaluator, its functions and tables, driven through a plain host record.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "core/kernel/symbol.h"
#include "internals/expr.h"
#include "tests/support/model/table_fixture.h"
#include "tests/support/test_kernel.h"

namespace {

using nox_test::TestTable;

// A host record as the expr box holds it, freed with its nodes.
struct Host {
    // The record is zero-initialised, so the destructor's ex_free sees cleared fields even when
    // ex_new failed.
    t_expr x{};
    ~Host() { ex_free(&x); }
};

// kFail cannot clash with result_text output, which always starts with "i:", "f:", "s:" or "kind
// ".
const char *const kFail = "<fail>";

// The result as "i:7", "f:3.5" or "s:name"; kFail when parsing or evaluation failed.
std::string result_text(const t_ex_ex &r)
{
    char buf[64];
    switch (r.ex_type) {
    case ET_INT: return "i:" + std::to_string(r.ex_cont.v_int);
    // "%.9g" prints enough significant digits to tell any two single-precision values apart, and
    // drops trailing zeros, so 1 prints as "f:1" and 3.5 as "f:3.5".
    case ET_FLT: std::snprintf(buf, sizeof buf, "f:%.9g", (double)r.ex_cont.v_flt); return buf;
    case ET_SYM: return std::string("s:") + (r.ex_cont.v_sym ? r.ex_cont.v_sym->name : "(null)");
    // Any other kind is printed as its number, so an unexpected result type shows up in the
    // failure text.
    default: return "kind " + std::to_string(r.ex_type);
    }
}

// value keeps the raw result for tests that compare floats exactly. console holds every line
// posted during the parse and the evaluation.
struct Outcome {
    std::string result;
    std::vector<std::string> console;
    t_ex_ex value{};
};

// Parses and evaluates text; `inlets` may set inlet values after parsing.
Outcome run(const char *text, const std::function<void(t_expr *)> &inlets = nullptr)
{
    nox_test_console_clear();
    Host h;
    Outcome out;
    // A nonzero return means the parse failed. The check also requires that a failed parse leaves
    // no node stack behind.
    if (ex_new(&h.x, text) != 0) {
        EXPECT_EQ(h.x.exp_stack, nullptr) << text;
        out.result = kFail;
    } else {
        // Values go in after ex_new, which sets the inlet kinds in exp_var, and before ex_eval
        // reads them.
        if (inlets)
            inlets(&h.x);
        // ex_eval returns the node where evaluation stopped, or null on failure. A whole
        // expression must stop on the ET_END node.
        t_ex_ex *end = ex_eval(&h.x, h.x.exp_stack, &out.value);
        out.result = end ? result_text(out.value) : kFail;
        if (end) {
            EXPECT_EQ(end->ex_type, ET_END) << text << ": the evaluation stopped before the end";
        }
    }
    out.console = nox_test_console_take();
    return out;
}

// i counts from 0, so $f1 is index 0.
void set_float(t_expr *x, int i, float f)
{
    x->exp_var[i].ex_cont.v_int = 0;
    x->exp_var[i].ex_cont.v_flt = f;
}

struct Case {
    const char *text;
    std::string result;      // kFail when ex_new or ex_eval fails
    const char *first_line;  // the first console line, or null for none at all
};

// Only the first console line is compared, so any token listing that a parse error posts after it
// is not checked here.
void expect_cases(const std::vector<Case> &cases, const std::function<void(t_expr *)> &inlets = nullptr)
{
    for (const Case &c : cases) {
        const Outcome r = run(c.text, inlets);
        EXPECT_EQ(r.result, c.result) << c.text;
        if (c.first_line) {
            ASSERT_FALSE(r.console.empty()) << c.text;
            EXPECT_EQ(r.console[0], c.first_line) << c.text;
        } else {
            EXPECT_TRUE(r.console.empty()) << c.text << ": " << (r.console.empty() ? "" : r.console[0]);
        }
    }
}

class ExprTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // These tests boot only the kernel, not the builtins. Tables come from TestTable.
        nox_test_boot();
        nox_test_console_clear();
    }
};

TEST_F(ExprTest, ResultsKindsAndErrors)
{
    // Some traced rows: "-7 / 2" truncates toward zero to -3. "7 % 2.5" uses 2 as the divisor and
    // gives 1. A zero divisor posts a report and yields the left operand, so "5 / 0" gives 5.
    // Integer arithmetic wraps at 64 bits: max + 1 gives the minimum. Comparisons yield a float as
    // soon as either side is a float, as in "1 < 2." giving f:1.
    expect_cases({
        {"1 + 2 * 3", "i:7", nullptr},
        {"(1 + 2) * 3", "i:9", nullptr},
        {"[1 + 2] * 3", "i:9", nullptr}, // brackets without a table act as parentheses
        {"8 - 4 - 2", "i:2", nullptr},
        {"2 * 3 % 4", "i:2", nullptr},
        {"-3 * 2", "i:-6", nullptr},
        {"2 - -3", "i:5", nullptr},
        {"(1)-2", "i:-1", nullptr},
        {"--3", kFail, "error: missing operand"},
        {"!~1", kFail, "error: missing operand"},
        {"7 / 2", "i:3", nullptr},
        {"7 / 2.", "f:3.5", nullptr},
        {"-7 / 2", "i:-3", nullptr},
        {"7 % 2.5", "i:1", nullptr},
        {"-7 % 3", "i:-1", nullptr},
        {"5 / 0", "i:5", "error: divide by zero detected"},
        {"5 / 0.", "f:5", "error: divide by zero detected"},
        {"5. / 0", "f:5", nullptr},
        {"5 % 0.5", "i:0", "error: divide by zero detected"},
        {"5 % 0", "i:0", "error: divide by zero detected"},
        {"1 < 2", "i:1", nullptr},
        {"1 < 2.", "f:1", nullptr},
        {"2 <= 2", "i:1", nullptr},
        {"1 == 1.", "f:1", nullptr},
        {"3 != 3", "i:0", nullptr},
        {"0.5 && 1", "i:0", nullptr},
        {"0 || 1.5", "i:1", nullptr},
        {"6 & 3 | 8 ^ 1", "i:11", nullptr},
        {"2.9 & 7", "i:2", nullptr},
        {"1 << 64", "i:1", nullptr},
        {"1 << -1", "i:-9223372036854775808", nullptr},
        {"-8 >> 1", "i:-4", nullptr},
        {"~0", "i:-1", nullptr},
        {"!0", "i:1", nullptr},
        {"!0.", "i:1", nullptr},
        {"!2.5", "i:0", nullptr},
        {"-2.5", "f:-2.5", nullptr},
        {"9223372036854775807 + 1", "i:-9223372036854775808", nullptr},
        {"4611686018427387904 * 2", "i:-9223372036854775808", nullptr},
        {"(-9223372036854775807 - 1) / -1", "i:-9223372036854775808", nullptr},
        {"(-9223372036854775807 - 1) % -1", "i:0", nullptr},
        {"0x1F", "i:31", nullptr},
        {"0X1f + 0", "i:31", nullptr},
        {".5", "f:0.5", nullptr},
        {"3x", kFail, "error: bad string \"x\""},
        {"1e3", kFail, "error: expr: syntax error 1e3"},
        {"1.5.2", kFail, "error: expr: syntax error 1.5.2"},
        {"0x1.5", kFail, "error: expr: syntax error 0x1.5"},
        {"sin(1, 2)", kFail, "error: function \"sin\" needs 1 arguments"},
        {"pow(2)", kFail, "error: function \"pow\" needs 2 arguments"},
        {"sin()", kFail, "error: missing argument"},
        {"foo(1)", kFail, "error: function foo not found"},
        {"x + 1", kFail, "error: bad string \"x\""},
        {"$i1 + $f1", kFail, "error: inlets can only have one type: $f1"},
        {"$i0", kFail, "error: inlet out of range: $i0"},
        {"$i10", kFail, "error: inlet out of range: $i10"},
        {"$x1", kFail, "error: syntax error $x1"},
        {"$i", kFail, "error: syntax error $i"},
        {"$i1.5", kFail, "error: syntax error $i1.5"},
        {"a;", kFail, "error: expr: ';' not implemented"},
        {"1 = 2", kFail, "error:  ="},
        {"1 @ 2", kFail, "error: syntax error @ 2"},
        {"1 +", kFail, "error: missing operand"},
        {"1 2", kFail, "error: missing operation"},
        {"* 3 4", kFail, "error: not a uniary operator"},
        {"3 ~ 4", kFail, "error: ex_parse: unary operator should be first"},
        {"(1", kFail, "error: open parenthesis not matched"},
        {"(1]", kFail, "error: parenthesis or brackets not matched"},
        {"1)", kFail, "error: parenthesis or brackets not matched"},
        {"()", kFail, "error: empty \"()\""},
        {"1, 2", kFail, "error: illegal comma"},
        {"min(,1)", kFail, "error: illegal comma"},
        {"\"a\" + 1", kFail, "error: symbols allowed for functions only"},
        {"\"\"", kFail, "error: empty symbol: \"\""},
        {"size(\"a)", kFail, "error: missing '\"'"},
        {"size(\"1\")", kFail, "error: bad symbol name: 1\")"},
        {"$s1 + 1", kFail, "error: tables need left bracket"},
        {"", kFail, "error: expr: empty expression"},
        {"$~1", kFail, "error: ex_eval: unexpected type 20"},
    });
}

TEST_F(ExprTest, MissingTextIsRefused)
{
    nox_test_console_clear();
    Host h;
    // Null text makes ex_new return 1 with a single error line. The Host destructor still runs
    // ex_free afterwards.
    EXPECT_EQ(ex_new(&h.x, nullptr), 1);
    EXPECT_EQ(nox_test_console_take(), std::vector<std::string>{"error: getoken: expression string not set"});
}

TEST_F(ExprTest, ParseErrorListsTheTokensThenAnEmptyLine)
{
    // An unmatched open parenthesis posts only its error line, with no token listing.
    const Outcome r = run("$i1 + (2 *");
    ASSERT_EQ(r.result, kFail);
    EXPECT_EQ(r.console, (std::vector<std::string>{"error: open parenthesis not matched"}));
    // In the listing, operands and names end with a blank and operators do not, floats print with
    // six decimals, and an empty post line closes the list.
    const Outcome s = run("$f2 * sin(0.5) +");
    EXPECT_EQ(s.console, (std::vector<std::string>{"error: missing operand", "post: $f2 ", "post: *",
                                                   "post: sin ", "post: (", "post: 0.500000 ", "post: )",
                                                   "post: +", "post: "}));
    // The largest integer literal is listed as it is (listing it once overflowed while working out
    // an inlet number it does not have).
    const Outcome big = run("9223372036854775807 <=");
    EXPECT_EQ(big.console, (std::vector<std::string>{"error: missing operand", "post: 9223372036854775807 ",
                                                     "post: <=", "post: "}));
}

TEST_F(ExprTest, FailedParseLeavesTheHostWithoutNodes)
{
    Host h;
    ASSERT_EQ(ex_new(&h.x, "1 + 1"), 0);
    ASSERT_NE(h.x.exp_stack, nullptr);
    // Reparsing the same host drops its earlier nodes, so exp_stack is null after the failure.
    EXPECT_EQ(ex_new(&h.x, "1 +"), 1);
    EXPECT_EQ(h.x.exp_stack, nullptr);
    nox_test_console_clear();
}

TEST_F(ExprTest, InletsAndTheirDeclaredKinds)
{
    Host h;
    // Inlet 2 is unreferenced and keeps kind 0. $I1 reads the same inlet as $i1: 4 * 2 + 0.25 + 4
    // = 12.25.
    ASSERT_EQ(ex_new(&h.x, "$i1 * 2 + $f3 + $I1"), 0);
    EXPECT_EQ(h.x.exp_var[0].ex_type, ET_II);
    EXPECT_EQ(h.x.exp_var[1].ex_type, 0);
    EXPECT_EQ(h.x.exp_var[2].ex_type, ET_FI);
    h.x.exp_var[0].ex_cont.v_int = 4;
    set_float(&h.x, 2, 0.25f);
    t_ex_ex r{};
    ASSERT_NE(ex_eval(&h.x, h.x.exp_stack, &r), nullptr);
    EXPECT_EQ(result_text(r), "f:12.25");

    Host s;
    // Only the declared kinds are checked here, so no values are set and nothing is evaluated.
    ASSERT_EQ(ex_new(&s.x, "$s2[0] + $~4 * 0"), 0);
    EXPECT_EQ(s.x.exp_var[1].ex_type, ET_SI);
    EXPECT_EQ(s.x.exp_var[3].ex_type, ET_VI);
}

// With a NaN operand, every ordered comparison and "==" give 0, and only "!=" gives 1. All results
// are floats because $f1 is a float.
TEST_F(ExprTest, NotANumberMakesOrderedComparisonsFalse)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    expect_cases({{"$f1 >= 1", "f:0", nullptr}, {"$f1 <= 1", "f:0", nullptr}, {"$f1 < 1", "f:0", nullptr},
                  {"$f1 > 1", "f:0", nullptr},  {"$f1 == $f1", "f:0", nullptr}, {"$f1 != $f1", "f:1", nullptr},
                  {"1 >= $f1", "f:0", nullptr}},
                 [nan](t_expr *x) { set_float(x, 0, nan); });
}

TEST_F(ExprTest, FloatToIntegerConversionsSaturate)
{
    // Float-to-integer conversion clamps to the 64-bit range, and NaN becomes 0. "&" converts its
    // float operand the same way, so "$f1 & -1" equals the converted value.
    for (auto [f, big] : {std::pair<float, const char *>{1e30f, "i:9223372036854775807"},
                          {-1e30f, "i:-9223372036854775808"},
                          {std::numeric_limits<float>::quiet_NaN(), "i:0"},
                          {std::numeric_limits<float>::infinity(), "i:9223372036854775807"}}) {
        // The init-capture copies f, because a structured binding cannot be named in a lambda
        // capture before C++20.
        auto set = [value = f](t_expr *x) { set_float(x, 0, value); };
        expect_cases({{"int($f1)", big, nullptr}, {"$f1 & -1", big, nullptr}}, set);
    }
    // A NaN divisor of "%" truncates to 0: reported, and taken as 1.
    expect_cases({{"7 % $f1", "i:0", "error: divide by zero detected"}},
                 [](t_expr *x) { set_float(x, 0, std::numeric_limits<float>::quiet_NaN()); });
}

TEST_F(ExprTest, FloatsStaySinglePrecision)
{
    const Outcome tenth = run("0.1");
    ASSERT_EQ(tenth.value.ex_type, ET_FLT);
    EXPECT_EQ(tenth.value.ex_cont.v_flt, 0.1f);
    const Outcome sum = run("0.1 + 0.2");
    EXPECT_EQ(sum.value.ex_cont.v_flt, 0.1f + 0.2f);
    // 16777217 is 2^24 + 1, which single precision cannot hold, so it becomes 16777216 before the
    // addition.
    const Outcome mixed = run("16777217 + 0.");
    EXPECT_EQ(mixed.value.ex_cont.v_flt, 16777216.0f); // the integer becomes a float first
    // An integer argument goes through the double-precision function, a float one through the
    // single-precision one: here their arguments differ already.
    const Outcome di = run("sin(16777217)");
    const Outcome fl = run("sin(16777217.)");
    EXPECT_EQ(di.value.ex_cont.v_flt, (float)std::sin(16777217.0));
    EXPECT_EQ(fl.value.ex_cont.v_flt, std::sin(16777216.0f));
    EXPECT_NE(di.value.ex_cont.v_flt, fl.value.ex_cont.v_flt);
    // An integer argument goes through the double routine and is then rounded to float. A float
    // argument uses the float routine directly.
    EXPECT_EQ(run("sqrt(2)").value.ex_cont.v_flt, (float)std::sqrt(2.0));
    EXPECT_EQ(run("sqrt(2.)").value.ex_cont.v_flt, std::sqrt(2.0f));
}

TEST_F(ExprTest, Functions)
{
    char powhalf[32], atan2one[32];
    // The expected texts are built with the same precision the evaluator uses: float pow, and
    // double atan2 rounded to float. Their printed digits then match exactly.
    std::snprintf(powhalf, sizeof powhalf, "f:%.9g", (double)std::pow(2.0f, 0.5f));
    std::snprintf(atan2one, sizeof atan2one, "f:%.9g", (double)(float)std::atan2(1.0, 1.0));
    // 65! holds 63 factors of two, so modulo 2^64 it is 2^63, printed as the minimum. 66! holds 64
    // factors, which leaves 0. pow(2, 64) clamps to the maximum, and min of mixed kinds returns
    // the kind of the smaller operand.
    expect_cases({
        {"fact(0)", "i:0", nullptr},
        {"fact(5)", "i:120", nullptr},
        {"fact(5.9)", "i:120", nullptr},
        {"fact(-3)", "i:0", nullptr},
        {"fact(20)", "i:2432902008176640000", nullptr},
        {"fact(21)", "i:-4249290049419214848", nullptr}, // wraps
        {"fact(65)", "i:-9223372036854775808", nullptr},
        {"fact(66)", "i:0", nullptr},
        {"fact(9223372036854775807)", "i:0", nullptr}, // at once, no loop of n steps
        {"pow(2, 10)", "i:1024", nullptr},
        {"pow(2, 0.5)", powhalf, nullptr},
        {"pow(2, 64)", "i:9223372036854775807", nullptr},
        {"min(1, 1.)", "f:1", nullptr},
        {"min(2, 1)", "i:1", nullptr},
        {"min(-1, 2.5)", "i:-1", nullptr},
        {"zaz(1, 2.5)", "f:2.5", nullptr},
        {"zaz(3., 3)", "i:3", nullptr},
        {"int(-2.9)", "i:-2", nullptr},
        {"float(3)", "f:3", nullptr},
        {"abs(-3)", "i:3", nullptr},
        {"abs(-2.5)", "f:2.5", nullptr},
        {"abs(-9223372036854775807 - 1)", "i:-9223372036854775808", nullptr},
        {"bitfill(3)", "i:127", nullptr},
        {"bitfill(2)", "i:0", nullptr},
        {"bitfill(3.9)", "i:127", nullptr},
        {"atan2(1, 1)", atan2one, nullptr},
        {"random(5, 5)", "i:5", nullptr},
        {"log(1) + ln(1) + log10(1) + exp(0)", "f:1", nullptr},
        {"checksum(1, 2, 3)", "i:0", "error: checksum: no current object"},
        {"sin(u[0])", kFail, "error: no such table \"u\""}, // a failing argument fails the call
    });
    // Fifty draws check that random(lo, hi) stays in the half-open range: -10 is allowed and 10 is
    // not.
    for (int i = 0; i < 50; i++) {
        const Outcome r = run("random(-10, 10)");
        ASSERT_EQ(r.value.ex_type, ET_INT);
        EXPECT_GE(r.value.ex_cont.v_int, -10);
        EXPECT_LT(r.value.ex_cont.v_int, 10);
    }
}

TEST_F(ExprTest, TablesReadAndFunctions)
{
    // t = {0, 10} and expr_w = {3, 5, 7}. A fractional index interpolates and the result is
    // truncated to an integer: expr_w[1.75] is 5 + 0.75 * 2 = 6.5, reported as 6. Sum(expr_w[-1],
    // 1, -1) gives 5 + 7 = 12.
    TestTable t("t", {0, 10});
    TestTable w("expr_w", {3, 5, 7});
    TestTable e("expr_empty", {});
    // Inlet 1 names table t, so $s1[1] reads t[1] = 10, and the quoted "$s1" inside size resolves
    // to t.
    auto inlet_t = [](t_expr *x) { x->exp_var[0].ex_cont.v_sym = gensym("t"); };
    expect_cases({
        {"t[0.5]", "i:5", nullptr},
        {"t[1.5]", "i:10", nullptr},
        {"t[3]", "i:10", nullptr},
        {"t[2.5]", "i:5", nullptr},
        {"t[-1]", "s:t", nullptr},
        {"expr_w[-5]", "i:3", nullptr},
        {"expr_w[-0.5]", "i:3", nullptr},
        {"expr_w[1.25]", "i:5", nullptr},
        {"expr_w[1.75]", "i:6", nullptr},
        {"expr_w[1 + 1] * 2", "i:14", nullptr},
        {"expr_empty[3]", "i:0", nullptr},
        {"size(t[-1])", "i:2", nullptr},
        {"size(\"t\")", "i:2", nullptr},
        {"size(\"u\")", "i:0", nullptr},
        {"size(3)", "i:0", "error: size: need a table name"},
        {"sum(t[-1])", "i:10", nullptr},
        {"sum(expr_w[-1])", "i:15", nullptr},
        {"avg(expr_w[-1])", "i:5", nullptr},
        {"avg(expr_empty[-1])", "i:0", nullptr},
        {"Sum(expr_w[-1], 1, -1)", "i:12", nullptr},
        {"Sum(expr_w[-1], -4, 2)", "i:8", nullptr},
        {"Sum(expr_w[-1], 2, 1)", "i:0", nullptr},
        {"Sum(expr_w[-1], 1.5, 2)", "i:0", "error: Sum: boundries have to be int values"},
        {"Avg(t[-1], 0, 2)", "i:5", nullptr},
        {"Avg(t[-1], 0, -1)", "i:0", nullptr},
        {"Avg(expr_w[-1], 1, 3)", "i:6", nullptr},
        {"Avg(t[-1], 0, 2.)", "i:0", "error: Avg: boundries have to be int values"},
        {"sum(1)", "i:0", "error: sum: need a table name"},
        {"u[0]", kFail, "error: no such table \"u\""},
        {"u[0] + 1", kFail, "error: no such table \"u\""},
        {"t[min(\"a\", \"b\")]", kFail, "error: bad argument for table \"t\""},
        {"$s1[1]", kFail, "error: no string for inlet 1"},
    });
    expect_cases({{"$s1[1]", "i:10", nullptr}, {"size(\"$s1\")", "i:2", nullptr}}, inlet_t);
    // None of these reads counts as a modification of t.
    EXPECT_EQ(t.modified(), 0);
}

TEST_F(ExprTest, StoreWritesAndTellsTheTable)
{
    TestTable t("t", {0, 10});
    // store returns the stored value. An out-of-range index is clamped: -3 writes index 0 and 5
    // writes the last one.
    expect_cases({{"store(t[-1], 1, 7)", "i:7", nullptr}});
    EXPECT_EQ(t.values(), (std::vector<t_atom_long>{0, 7}));
    EXPECT_EQ(t.modified(), 1);
    expect_cases({{"store(t[-1], -3, 1)", "i:1", nullptr}, {"store(t[-1], 5, 4)", "i:4", nullptr}});
    EXPECT_EQ(t.values(), (std::vector<t_atom_long>{1, 4}));
    expect_cases({{"store(\"u\", 0, 9)", "i:9", nullptr},
                  {"store(t[-1], 0.5, 9)", "i:0", "error: store: arguments have to be integer"},
                  {"store(2, 0, 9)", "i:0", "error: store: need a table name"}});
    EXPECT_EQ(t.values(), (std::vector<t_atom_long>{1, 4}));
    // Both sides of "&&" are evaluated, so the store happens although the left side is false.
    expect_cases({{"0 && store(t[-1], 0, 5)", "i:0", nullptr}});
    EXPECT_EQ(t.values()[0], 5);
    // Each successful store counts once: 1 after the first, 2 more from the clamped pair, none
    // from the three refused calls, and 1 from the "&&" case, giving 4.
    EXPECT_EQ(t.modified(), 4);
}

TEST_F(ExprTest, SumKeepsALowerBoundBeyondSixteenBits)
{
    // The values 0 to 40009 make Sum from 40000 to the end 40000 + ... + 40009 = 400045. The Avg
    // 40004.5 truncates to 40004. 40000 does not fit in a signed 16-bit value.
    std::vector<t_atom_long> v(40010);
    for (size_t i = 0; i < v.size(); i++)
        v[i] = (t_atom_long)i;
    TestTable big("expr_big", v);
    expect_cases({{"Sum(expr_big[-1], 40000, -1)", "i:400045", nullptr},
                  {"Avg(expr_big[-1], 40000, 40010)", "i:40004", nullptr}});
}

TEST_F(ExprTest, DeepNestingFailsCleanly)
{
    // Every text a box can hold (255 characters) parses; far deeper ones fail with a message.
    std::string ok = std::string(126, '(') + "1" + std::string(126, ')');
    // 126 parentheses on each side plus "1" make 253 characters. The 127-step chain below is 255
    // characters and sums to 128.
    expect_cases({{ok.c_str(), "i:1", nullptr}});
    std::string chain = "1";
    for (int i = 0; i < 127; i++)
        chain += "+1";
    expect_cases({{chain.c_str(), "i:128", nullptr}});
    // The nested parentheses, nested brackets, 50000-step chain and 50000 nested calls must each
    // fail with the same nesting message.
    for (const std::string &deep : {std::string(100000, '(') + "1" + std::string(100000, ')'),
                                    std::string(100000, '[') + "1" + std::string(100000, ']'),
                                    [] { std::string s = "1"; for (int i = 0; i < 50000; i++) s += "+1"; return s; }(),
                                    [] { std::string s; for (int i = 0; i < 50000; i++) s += "sin("; return s + "1"; }()}) {
        const Outcome r = run(deep.c_str());
        EXPECT_EQ(r.result, kFail);
        ASSERT_FALSE(r.console.empty());
        EXPECT_EQ(r.console[0], "error: expr: expression too deeply nested");
    }
}

TEST_F(ExprTest, ParsesOnSeveralThreadsAtOnce)
{
    const char *texts[] = {"$i1 * 2 + sin($f2)", "(1 + 2) * 3", "0x10 + .5", "pow(2, 10) % 1000"};
    char first[32];
    std::snprintf(first, sizeof first, "f:%.9g", (double)(6.0f + std::sin(1.0f)));
    const char *expected[] = {first, "i:9", "f:16.5", "i:24"};
    std::vector<std::thread> threads;
    // Each thread counts failures only in its own slot, so no two threads write the same element.
    std::vector<int> failures(4, 0);
    for (int k = 0; k < 4; k++)
        threads.emplace_back([&, k] {
            for (int n = 0; n < 2000; n++) {
                Host h;
                if (ex_new(&h.x, texts[k]) != 0) {
                    failures[k]++;
                    continue;
                }
                // Every text gets inlet 0 = 3 and inlet 1 = 1.0. Texts without inlets do not read
                // them. For the first text this gives 3 * 2 + sin(1.0f) in single precision.
                h.x.exp_var[0].ex_cont.v_int = 3;
                set_float(&h.x, 1, 1.0f);
                t_ex_ex r{};
                if (!ex_eval(&h.x, h.x.exp_stack, &r) || result_text(r) != expected[k])
                    failures[k]++;
            }
        });
    for (auto &t : threads)
        t.join();
    EXPECT_EQ(failures, std::vector<int>(4, 0));
}

} // namespace
