// The operator boxes: construction, results of both forms, the right inlet and assistance.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/kernel/atom.h"
#include "core/kernel/class.h"
#include "core/kernel/classlookup.h"
#include "core/kernel/globalsymbol.h"
#include "core/kernel/kernel_internal.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/typedmess.h"
#include "internals/operators.h"
#include "tests/support/model/builtins_test_boot.h"
#include "tests/support/test_kernel.h"

using nox_test::OutletRecorder;
using nox_test::box_new;
using nox_test::send;

namespace {

class OperatorsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        builtins_test_boot();
        nox_test_console_clear();
    }
};

// A case gives box text, the messages sent ("1:" sends to the right inlet) and the outlet lines
// expected; an argument with a decimal point makes the float form.
TEST_F(OperatorsTest, ResultsOfBothForms)
{
    // Division and % truncate toward zero: -7 / 3 is -2 and -7 % 3 is -1. Shift counts act modulo
    // 64, so 65 shifts by 1 and -1 by 63, giving the top bit. ">> 1" of -3 is -2, an arithmetic
    // shift. A zero argument acts as 1: 7 / 0 is 7 and 7 % 0 is 0. The integer form truncates 0.9
    // to 0, so "== 0" gives 1. A list sets the right operand from its last value: 1.5 + 0.25 is
    // 1.75. "set" stores without output, so bang gives 10 - 1.
    const nox_test::BoxCase cases[] = {
        {"+ 2", {"3", "2.7"}, {"0: 5", "0: 4"}},
        {"+ 2.0", {"3", "1.5 0.25"}, {"0: 5.0", "0: 1.75"}},
        {"/ 0", {"7"}, {"0: 7"}},
        {"% 0", {"7"}, {"0: 0"}},
        {"- 1", {"set 10", "bang"}, {"0: 9"}},
        {"/ 3", {"-7"}, {"0: -2"}},
        {"% 3", {"-7"}, {"0: -1"}},
        {"/ 4.0", {"1"}, {"0: 0.25"}},
        {"% 2.5", {"7"}, {"0: 2.0"}},
        {"> 1.5", {"2"}, {"0: 1"}},
        {">> 1", {"-3"}, {"0: -2"}},
        {"<< 65", {"1"}, {"0: 2"}},
        {"<< -1", {"1"}, {"0: -9223372036854775808"}},
        {"== 0", {"0.9"}, {"0: 1"}},
        {"* 3", {"4", "1:-2", "bang"}, {"0: 12", "0: -8"}},
        {"- 0.5", {"2", "1:1", "bang"}, {"0: 1.5", "0: 1.0"}},
        {"/ 2", {"1:0", "9"}, {"0: 9"}},   // a zero at the right inlet is stored as 1
        {"% 5", {"1:0", "9"}, {"0: 0"}},
        {"/ 2.0", {"1:4", "2"}, {"0: 0.5"}},
        {"!= 2", {"3", "2"}, {"0: 1", "0: 0"}},
        {"&& 1", {"5", "0"}, {"0: 1", "0: 0"}},
        {"|| 0", {"0", "-4"}, {"0: 0", "0: 1"}},
        {"& 6", {"3"}, {"0: 2"}},
        {"| 6", {"3"}, {"0: 7"}},
        {"< 2", {"1", "2"}, {"0: 1", "0: 0"}},
        {"<= 2", {"2"}, {"0: 1"}},
        {">= 2.5", {"2.5", "2"}, {"0: 1", "0: 0"}},
        {"+", {"4"}, {"0: 4"}},            // no argument: 0
        {"+ foo", {"4"}, {"0: 4"}},        // a symbol argument counts as 0
        {"+ 9223372036854775807", {"1"}, {"0: -9223372036854775808"}}, // wraps
        {"* 2", {"4611686018427387904"}, {"0: -9223372036854775808"}},
        {"/ -1", {"-9223372036854775808"}, {"0: -9223372036854775808"}}, // no trap
        {"% -1", {"-9223372036854775808"}, {"0: 0"}},
        {"- 1", {"1:2.9", "bang"}, {"0: -2"}}, // the right inlet truncates 2.9 to 2
    };
    // Each failure is labelled with its box text.
    for (const nox_test::BoxCase &c : cases)
        EXPECT_EQ(nox_test::run_box(c), c.expected) << c.box;
}

// Every ordered or equal comparison with NaN is false and gives 0; != is the only one that gives
// 1.
TEST_F(OperatorsTest, FloatComparisonsWithNotANumber)
{
    for (const char *op : {"==", "<", "<=", ">", ">="}) {
        t_object *x = box_new(std::string(op) + " 0.0");
        ASSERT_NE(x, nullptr) << op;
        OutletRecorder rec(x);
        t_atom a;
        atom_setfloat(&a, std::nan(""));
        typedmess(x, gensym("float"), 1, &a);
        EXPECT_EQ(rec.take(), std::vector<std::string>{"0: 0"}) << op;
        object_free(x);
    }
    // A float beyond the integer range saturates on its way to the integer form.
    t_object *i = box_new("+ 0");
    OutletRecorder irec(i);
    t_atom big;
    atom_setfloat(&big, -1e300);
    typedmess(i, gensym("float"), 1, &big);
    // -1e300 clamps to the smallest 64-bit integer instead of wrapping.
    EXPECT_EQ(irec.take(), std::vector<std::string>{"0: -9223372036854775808"});
    object_free(i);

    t_object *x = box_new("!= 0.0");
    OutletRecorder rec(x);
    t_atom a;
    atom_setfloat(&a, std::nan(""));
    typedmess(x, gensym("float"), 1, &a);
    EXPECT_EQ(rec.take(), std::vector<std::string>{"0: 1"});
    object_free(x);
}

// These operators refuse a float argument when they are made: box_new answers null and "int only"
// is posted.
TEST_F(OperatorsTest, IntegerOnlyOperatorsRefuseAFloatArgument)
{
    for (const char *op : {"&&", "&", "||", "|", ">>", "<<"}) {
        nox_test_console_clear();
        EXPECT_EQ(box_new(std::string(op) + " 1.5"), nullptr) << op;
        EXPECT_TRUE(nox_test_console_contains("int only")) << op;
    }
}

TEST_F(OperatorsTest, RegistersTheIntegerFormsUnderTheirNamesWithFileNames)
{
    const char *names[][2] = {{"+", "plus"},           {"-", "minus"},         {"*", "times"},
                              {"/", "div"},            {">", "greaterthan"},   {">=", "greaterthaneq"},
                              {"<", "lessthan"},       {"<=", "lessthaneq"},   {"==", "equals"},
                              {"!=", "notequals"},     {"&&", "logand"},       {"&", "bitand"},
                              {"||", "logor"},         {"|", "bitor"},         {"%", "modulo"},
                              {">>", "shiftright"},    {"<<", "shiftleft"}};
    for (auto &n : names) {
        // The integer form is registered in the "box" namespace under the operator sign; its
        // filename is the word form, such as "plus".
        t_noxclass *c = class_findbyname(gensym("box"), gensym(n[0]));
        ASSERT_NE(c, nullptr) << n[0];
        EXPECT_EQ(c->filename, gensym(n[1])) << n[0];
        char buf[256] = "";
        // 1 means the name table knows the sign and has filled buf with its file name.
        EXPECT_EQ(nametab_filename(buf, gensym(n[0])), 1) << n[0];
        EXPECT_STREQ(buf, n[1]);
        // The box's float form is another class of the same name, reached through the constructor.
        t_object *i = box_new(std::string(n[0]) + " 1");
        ASSERT_NE(i, nullptr);
        // An integer argument yields exactly the registered class.
        EXPECT_EQ(object_class(i), c);
        object_free(i);
    }
    t_object *f = box_new("+ 1.0");
    ASSERT_NE(f, nullptr);
    // A float argument yields another class, though it reports the same class name.
    EXPECT_NE(object_class(f), class_findbyname(gensym("box"), gensym("+")));
    EXPECT_EQ(object_classname(f), gensym("+"));
    object_free(f);
}

// A stand-in box whose text field holds the box text.
struct t_fakefield {
    t_object ob;
    char *text;
};
// Fills only the text pointer; the size is set to 0 when asked for, and the result is null.
void *fakefield_gettextptr(t_fakefield *x, char **text, long *size)
{
    *text = x->text;
    if (size)
        *size = 0;
    return nullptr;
}
struct t_fakebox {
    t_object ob;
    t_object *field;
};
void *fakebox_textfield(t_fakebox *x) { return x->field; }

TEST_F(OperatorsTest, AssistanceAndColdInlet)
{
    using nox_kernel_internal::as_method;
    // Static pointers make the two classes once per process, even when the test is run more than
    // once.
    static t_noxclass *fc = nullptr, *bc = nullptr;
    if (!fc) {
        fc = class_new("operators_test_field", nullptr, nullptr, sizeof(t_fakefield), nullptr, 0);
        class_addmethod(fc, as_method(fakefield_gettextptr), "gettextptr", atomtype_private, 0);
        bc = class_new("operators_test_box", nullptr, nullptr, sizeof(t_fakebox), nullptr, 0);
        class_addmethod(bc, as_method(fakebox_textfield), "textfield", atomtype_private, 0);
    }
    t_object *x = box_new("+ 2");
    ASSERT_NE(x, nullptr);
    char text[ASSIST_STRING_MAXSIZE] = "";
    object_method(x, gensym("assist"), nullptr, 1L, 0L, text);
    EXPECT_STREQ(text, "Set Left Operand, Trigger the Calculation");
    object_method(x, gensym("assist"), nullptr, 1L, 1L, text);
    EXPECT_STREQ(text, "Set Right Operand");
    object_method(x, gensym("assist"), nullptr, 1L, 2L, text);
    EXPECT_STREQ(text, "");
    object_method(x, gensym("assist"), nullptr, 2L, 0L, text);
    EXPECT_STREQ(text, "Result"); // no box

    auto *field = static_cast<t_fakefield *>(object_alloc(fc));
    char boxtext[] = "+ 2";
    field->text = boxtext;
    auto *box = static_cast<t_fakebox *>(object_alloc(bc));
    box->field = &field->ob;
    // Once a box is stored under "#B", outlet assistance follows box, textfield and gettextptr to
    // read "+ 2" and names the operator in its text.
    object_obex_store(x, gensym("#B"), &box->ob);
    object_method(x, gensym("assist"), nullptr, 2L, 0L, text);
    EXPECT_STREQ(text, "Result = Left + Right");

    // inletinfo writes 1 for a cold inlet: the left inlet is hot and the right is cold.
    char hot = 0, cold = 0;
    object_method(x, gensym("inletinfo"), nullptr, 0L, &hot);
    object_method(x, gensym("inletinfo"), nullptr, 1L, &cold);
    EXPECT_EQ(hot, 0);
    EXPECT_EQ(cold, 1);
    object_free(x);
    object_free(box);
    object_free(field);
}

// "3 4" stores 4 as the right operand before 3 triggers, giving 3 - 4 = -1; then -2.9 becomes -2
// and bang gives 3 - (-2) = 5.
TEST_F(OperatorsTest, ListStoresTheRightOperandFirstAndTheRightInletRefusesBang)
{
    t_object *x = box_new("- 0");
    OutletRecorder rec(x);
    send(x, "3 4");
    EXPECT_EQ(rec.take(), std::vector<std::string>{"0: -1"});
    send(x, 1, "-2.9"); // truncated toward zero
    send(x, "bang");
    EXPECT_EQ(rec.take(), std::vector<std::string>{"0: 5"});
    nox_test_console_clear();
    send(x, 1, "bang");
    // The right inlet takes only numbers; a bang there posts an error and leaves the operand as it
    // was.
    EXPECT_TRUE(nox_test_console_contains("inlet: bang: wrong message int"));
    send(x, "bang");
    EXPECT_EQ(rec.take(), std::vector<std::string>{"0: 5"}); // unchanged
    object_free(x);
}

} // namespace
