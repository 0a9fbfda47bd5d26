// trigger, route, routepass, messfilt, select, pack and unpack.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/formats/binbuf.h"
#include "core/kernel/atom.h"
#include "core/kernel/class.h"
#include "core/kernel/classlookup.h"
#include "core/kernel/connection.h"
#include "core/kernel/globalsymbol.h"
#include "core/kernel/kernel_internal.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/outlet.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/kernel/typedmess.h"
#include "internals/routing.h"
#include "tests/support/model/builtins_test_boot.h"
#include "tests/support/test_kernel.h"

using nox_kernel_internal::as_method;
using nox_test::OutletRecorder;
using nox_test::assist;
using nox_test::box_new;
using nox_test::send;

namespace {

using Log = std::vector<std::string>;

class RoutingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Every test starts from a booted kernel with the built-in classes and an empty console
        // capture.
        builtins_test_boot();
        nox_test_console_clear();
    }
};

// ---- trigger -------------------------------------------------------------------------------------

TEST_F(RoutingTest, TriggerConversionMatrix)
{
    // Outlets of "t b i f s l #1", left to right 0..5; the rightmost sends first.
    struct Row {
        const char *in;
        Log out;
    };
    // Each row lists, rightmost outlet first, what every outlet sends for one input: i truncates
    // (2.9 gives 2), f prints one decimal, b always bangs, an s outlet given a number sends an
    // empty symbol, and a bare "list" sends nothing at all.
    const Row rows[] = {
        {"bang", {"5: bang", "4: bang", "3: bang", "2: 0.0", "1: 0", "0: bang"}},
        {"7", {"5: 7", "4: 7", "3: ", "2: 7.0", "1: 7", "0: bang"}},
        {"2.9", {"5: 2.9", "4: 2.9", "3: ", "2: 2.9", "1: 2", "0: bang"}},
        {"3 4 5", {"5: 3", "4: list 3 4 5", "3:  3 4 5", "2: 3.0", "1: 3", "0: bang"}},
        {"1.5 a", {"5: 1.5", "4: list 1.5 a", "3:  1.5 a", "2: 1.5", "1: 1", "0: bang"}},
        {"list a 2", {"5:  a 2", "4: list a 2", "3:  a 2", "2: 0.0", "1: 0", "0: bang"}},
        {"symbol abc", {"5: symbol abc", "4: symbol abc", "3: symbol abc", "2: 0.0", "1: 0", "0: bang"}},
        {"foo 1 2", {"5: foo 1 2", "4: foo 1 2", "3: foo 1 2", "2: 0.0", "1: 0", "0: bang"}},
        {"foo", {"5: foo", "4: foo", "3: foo", "2: 0.0", "1: 0", "0: bang"}},
        {"list", {}}, // an empty list sends nothing
    };
    for (const Row &r : rows)
        EXPECT_EQ(nox_test::run_box({"t b i f s l #1", {r.in}, {}}), r.out) << r.in;
}

TEST_F(RoutingTest, TriggerCases)
{
    // Each case is box text, its inputs and the log across all of them: i truncates toward zero
    // (-2.7 gives -2), a bare "trigger" gives two int outlets (4.8 gives 4 twice), and numbers or
    // other words as arguments are sent as constants.
    nox_test::expect_box_cases({
        {"t b i", {"5"}, {"1: 5", "0: bang"}},
        {"t i f", {"2.7", "-2.7"}, {"1: 2.7", "0: 2", "1: -2.7", "0: -2"}},
        {"t s", {"3"}, {"0: "}},
        {"t l", {"1 2 3", "foo 1"}, {"0: list 1 2 3", "0: foo 1"}},
        {"t 5 foo 2.5", {"bang"}, {"2: 2.5", "1: foo", "0: 5"}},
        {"trigger", {"4.8"}, {"1: 4", "0: 4"}},
        {"t #1", {"6", "1.5", "foo 2", "7 8"}, {"0: 6", "0: 1.5", "0: foo 2", "0: 7"}},
        {"t ii B", {"1"}, {"1: B", "0: ii"}}, // letters are exact and case-sensitive
        {"t $1 b", {"1"}, {"1: bang", "0: "}}, // an unreplaced "$1": the empty symbol
    });
}

TEST_F(RoutingTest, TriggerConstantSymbolOutletsAreTyped)
{
    static t_noxclass *c = nullptr;
    // The receiver class is made once and its int method added once, so repeated runs in one
    // process do not add them again.
    if (!c) // a receiver with only "int": neither "value" nor "anything"
        c = class_new("routing_test_intonly", nullptr, nullptr, sizeof(t_object), nullptr, 0);
    if (!class_getmethod_object(c, gensym("int")))
        class_addmethod(c, as_method(+[](t_object *, t_atom_long) {}), "int", atomtype_long, 0);
    auto *r = static_cast<t_object *>(object_alloc(c));
    t_object *typed = box_new("t value");
    t_object *untyped = box_new("t getvalue");
    // A nonzero return from outlet_add means the connection was not made.
    EXPECT_NE(outlet_add(outlet_nth(typed, 0), r), 0);   // refused
    EXPECT_EQ(outlet_add(outlet_nth(untyped, 0), r), 0); // "get..." stays untyped
    object_free(typed);
    object_free(untyped);
    object_free(r);
}

TEST_F(RoutingTest, TriggerAssistance)
{
    t_object *x = box_new("t b i");
    EXPECT_EQ(assist(x, 1, 0), "Message to be Fanned to Multiple Outputs");
    // Output Order counts from the rightmost outlet, which fires first: outlet 0 of "t b i" is
    // order 2.
    EXPECT_EQ(assist(x, 2, 0), "Output Order 2 (bang)");
    EXPECT_EQ(assist(x, 2, 1), "Output Order 1 (int)");
    object_free(x);
    x = box_new("t 3.5 #2 foo 7 s l f");
    // A float constant is shown with six decimals, #2 as anything, and the letters s, l and f by
    // their type names.
    EXPECT_EQ(assist(x, 2, 0), "Output Order 7 (3.500000)");
    EXPECT_EQ(assist(x, 2, 1), "Output Order 6 (anything)");
    EXPECT_EQ(assist(x, 2, 2), "Output Order 5 (foo)");
    EXPECT_EQ(assist(x, 2, 3), "Output Order 4 (7)");
    EXPECT_EQ(assist(x, 2, 4), "Output Order 3 (symbol)");
    EXPECT_EQ(assist(x, 2, 5), "Output Order 2 (list)");
    EXPECT_EQ(assist(x, 2, 6), "Output Order 1 (float)");
    object_free(x);
}

// ---- route, routepass, messfilt ------------------------------------------------------------------

TEST_F(RoutingTest, Route)
{
    // A match drops the matched head: one remaining number goes out bare, several as a list, none
    // as bang; anything else goes whole to the last outlet. An input "N:..." goes to inlet N and
    // replaces the value of match N, so after "1:bar" the message bar 7 goes out at 0 and foo 7 is
    // rejected. 2.0 does not match 2, nor 2 match 2.5.
    nox_test::expect_box_cases({
        {"route 1 1", {"1"}, {"0: bang", "1: bang"}},
        {"route foo", {"foo 5", "foo 5 6", "foo bar 2", "foo", "baz 1"},
         {"0: 5", "0: list 5 6", "0: bar 2", "0: bang", "1: baz 1"}},
        {"route foo", {"foo 2.5", "foo 1.5 x"}, {"0: 2.5", "0: list 1.5 x"}},
        {"routepass foo", {"foo 5", "bar"}, {"0: foo 5", "1: bar"}},
        {"route 3", {"3 4 5", "3 x", "list 3", "3 x y", "3 1.5"}, {"0: list 4 5", "0: x", "0: bang", "0: x y", "0: 1.5"}},
        {"route list", {"1 2", "list a 2"}, {"0: list 1 2", "1: list a 2"}},
        {"route 2", {"2.0", "2"}, {"1: 2.0", "0: bang"}},
        {"route 2.5", {"2", "2.5"}, {"1: 2", "0: bang"}},
        {"route", {"0", "1"}, {"0: bang", "1: 1"}},
        {"route foo", {"1:bar", "bar 7", "foo 7"}, {"0: 7", "1: foo 7"}},
        {"route int float", {"3", "2.5"}, {"0: 3", "1: 2.5"}},
        {"routepass 4 bang", {"4", "bang", "4 5"}, {"0: 4", "1: bang", "0: list 4 5"}},
        {"route 1 2", {"2:7", "7", "1:bang", "bang", "1:5 6", "5 9"}, {"1: bang", "0: bang", "0: 9"}},
        {"route 1.5", {"1.5 2"}, {"0: 2"}}, // a float argument matches an integer-converted list head
    });
}

TEST_F(RoutingTest, RouteAssistanceAndHelpName)
{
    t_object *x = box_new("route foo 3");
    EXPECT_EQ(assist(x, 1, 0), "Number or list to be Routed");
    EXPECT_EQ(assist(x, 1, 2), "Change Selector for Match 3");
    EXPECT_EQ(assist(x, 2, 0), "Outputs if Input Matches foo");
    EXPECT_EQ(assist(x, 2, 2), "Input if Input Doesn't Match");
    char name[256] = "";
    // helpname writes into the caller's buffer; route and routepass each report their own name.
    object_method(x, gensym("helpname"), name);
    EXPECT_STREQ(name, "route");
    object_free(x);
    x = box_new("routepass foo");
    object_method(x, gensym("helpname"), name);
    EXPECT_STREQ(name, "routepass");
    object_free(x);
}

TEST_F(RoutingTest, Messfilt)
{
    // A message that matches several arguments goes out at each of them, right to left: "a 1"
    // gives 1 at outlet 1, then at outlet 0.
    nox_test::expect_box_cases({
        {"messfilt a a", {"a 1", "b 2"}, {"1: 1", "0: 1", "2: b 2"}},
        {"messfilt int list bang float", {"4", "1 2", "bang", "2.5", "symbol x"},
         {"0: 4", "1: list 1 2", "2: bang", "3: 2.5", "4: symbol x"}},
        {"messfilt a", {"a", "a x 3", "a 1 2"}, {"0: bang", "0: x 3", "0: list 1 2"}},
    });
    t_object *x = box_new("messfilt a b c d e f g h i j k l");
    EXPECT_EQ(outlet_count(x), 11); // ten argument outlets and the reject outlet
    EXPECT_EQ(assist(x, 2, 0), "Message Arguments if Message is a");
    // The reject text uses a typographic apostrophe (U+2019), unlike route's ASCII one.
    EXPECT_EQ(assist(x, 2, 10), "Input Message if Message Doesn\u2019t Match");
    EXPECT_EQ(assist(x, 1, 0), "Message to be Routed");
    object_free(x);
}

// ---- select --------------------------------------------------------------------------------------

TEST_F(RoutingTest, Select)
{
    // Symbol matching uses the selector: "b 1 2" bangs outlet 1, a bare bang is rejected as
    // "symbol bang", and unmatched messages go out whole at the last outlet.
    nox_test::expect_box_cases({
        {"select 1 2", {"2", "3"}, {"1: bang", "2: 3"}},
        {"sel 1.5", {"1", "1:2.5", "2"}, {"1: 1", "0: bang"}},
        {"sel 1.5", {"1.5", "1.7"}, {"0: bang", "1: 1.7"}},
        {"sel", {"4 4"}, {"0: bang"}},
        {"sel", {"0", "1"}, {"0: bang", "1: 1"}},
        {"sel a b", {"bang", "b 1 2", "c 3", "symbol a", "symbol z"},
         {"2: symbol bang", "1: bang", "2: c 3", "0: bang", "2: symbol z"}},
        {"sel bang", {"bang"}, {"0: bang"}},
        {"sel 3", {"3.7"}, {"0: bang"}},        // an integer value matches a truncated float
        {"sel 1 2", {"2:x", "x", "1:7", "7"}, {"1: bang", "0: bang"}},
        {"sel 5", {"6 5"}, {"1: 6"}},           // not loose: the second atom is not taken
        {"sel", {"3 4"}, {"1: 3"}},             // loose: value 0 takes the second atom first
    });
}

TEST_F(RoutingTest, SelectAndUnpackAreMadeThroughTheCreator)
{
    t_object *s = box_new("sel 1");
    t_object *s2 = box_new("select a");
    t_object *u = box_new("unpack 0 0");
    ASSERT_NE(s, nullptr);
    ASSERT_NE(s2, nullptr);
    ASSERT_NE(u, nullptr);
    EXPECT_EQ(object_classname(s), gensym("select"));
    // "sel" and "select" make objects of one class, which reports its name as select.
    EXPECT_EQ(object_class(s), object_class(s2));
    EXPECT_EQ(object_classname(u), gensym("unpack"));
    t_noxclass *sc = class_findbyname(gensym("box"), gensym("select"));
    ASSERT_NE(sc, nullptr);
    // The registered creators must be select_new and unpack_new themselves.
    EXPECT_EQ(sc->newentry->m_fun, as_method(select_new));
    t_noxclass *uc = class_findbyname(gensym("box"), gensym("unpack"));
    ASSERT_NE(uc, nullptr);
    EXPECT_EQ(uc->newentry->m_fun, as_method(unpack_new));
    EXPECT_EQ(assist(s, 1, 0), "Value to be Tested");
    EXPECT_EQ(assist(s, 1, 1), "Set Value (1) to Match");
    EXPECT_EQ(assist(s, 2, 0), "bang if Input Matches 1");
    EXPECT_EQ(assist(s, 2, 1), "Input if Input Doesn't Match");
    char cold = 0;
    // inletinfo sets the caller's flag to 1 for inlet 1, the inlet that sets the value to match.
    object_method(s, gensym("inletinfo"), nullptr, 1L, &cold);
    EXPECT_EQ(cold, 1);
    for (t_object *x : {s, s2, u})
        object_free(x);
}

// ---- pack and unpack ------------------------------------------------------------------------------

TEST_F(RoutingTest, PackStoringTable)
{
    // Element types across, values down: what "pack i f s" holds after each value reaches all three.
    struct Row {
        const char *value;
        const char *out;
    };
    const Row rows[] = {
        {"3", "list 3 3.0 "},       // an integer: the symbol element gets the empty symbol
        {"2.7", "list 2 2.7 "},
        {"symbol x", "list 0 0.0 x"},
    };
    for (const Row &r : rows) {
        t_object *x = box_new("pack i f s");
        OutletRecorder rec(x);
        // The value reaches the right inlets first and only the left one triggers output, so each
        // row logs exactly one list; a symbol leaves the numeric elements at 0 and 0.0.
        send(x, 2, r.value);
        send(x, 1, r.value);
        send(x, r.value);
        Log out = rec.take();
        ASSERT_EQ(out.size(), 1u) << r.value;
        EXPECT_EQ(out[0], std::string("0: ") + r.out) << r.value;
        object_free(x);
    }
}

TEST_F(RoutingTest, Pack)
{
    // A list at the left inlet fills elements from the left and drops extras ("7 8 9" gives 7 8);
    // a leading word argument becomes the selector of the output; "nth" sends element n counted
    // from 1, so 0 and 4 send nothing for three elements; a box typed "list 1 2" acts as pack.
    nox_test::expect_box_cases({
        {"pack 0 0", {"1:5", "3", "7 8 9"}, {"0: list 3 5", "0: list 7 8"}},
        {"pack 0 0 0", {"1:4 5", "bang"}, {"0: list 0 4 5"}},
        {"pack 1 2", {"set 9", "bang"}, {"0: list 9 2"}},
        {"pack f 0", {"2", "symbol x"}, {"0: list 2.0 0", "0: list 0.0 0"}},
        {"pack foo 1 2", {"bang"}, {"0: foo 1 2"}},
        {"pack 1 foo", {"bang"}, {"0: list 1 foo"}},
        {"pack 0 0", {"bar 4"}, {"0: list 0 4"}},
        {"pack 0 foo", {"1:4", "bang"}, {"0: list 0 "}},
        {"pack 1 2 3", {"nth 2", "nth 0", "nth 4", "nth 3"}, {"0: 2", "0: 3"}},
        {"pack a 1", {"nth 1", "1:bar 5", "bang"}, {"0: a", "0: a 0"}},
        {"pack", {"1:2", "1"}, {"0: list 1 2"}},
        {"list 1 2", {"bang"}, {"0: list 1 2"}},
        {"pack s 0", {"foo 3", "list bar 5"}, {"0: foo 3", "0: bar 5"}},
    });
}

TEST_F(RoutingTest, PackSendAndPreset)
{
    Log seen;
    struct t_sink {
        t_object ob;
        Log *log;
    };
    static t_noxclass *c = nullptr;
    if (!c) {
        c = class_new("routing_test_sink", nullptr, nullptr, sizeof(t_sink), nullptr, 0);
        class_addmethod(c, as_method(+[](t_sink *x, t_symbol *s, long argc, t_atom *argv) {
                            // The sink logs every list and other message; storing it in packrx's
                            // thing lets "send packrx" find it by that name.
                            x->log->push_back(nox_test::message_text(s, argc, argv));
                        }),
                        "anything", atomtype_gimme, 0);
        class_addmethod(c, as_method(+[](t_sink *x, t_symbol *s, long argc, t_atom *argv) {
                            x->log->push_back(nox_test::message_text(s, argc, argv));
                        }),
                        "list", atomtype_gimme, 0);
    }
    auto *sink = static_cast<t_sink *>(object_alloc(c));
    sink->log = &seen;
    gensym("packrx")->thing = &sink->ob;
    t_object *a = box_new("pack 1 2"), *b = box_new("pack go 3");
    send(a, "send packrx");
    send(b, "send packrx");
    send(a, 1, "send packrx"); // at a right inlet: ignored
    send(a, "send");
    EXPECT_EQ(seen, (Log{"list 1 2", "go 3"}));
    // "send" with no name posts this error and sends nothing.
    EXPECT_TRUE(nox_test_console_contains("missing or incorrect arguments to send"));
    gensym("packrx")->thing = nullptr;

    // A preset record keeps every element, also beyond 117.
    std::string text = "pack";
    for (int i = 0; i < 200; ++i)
        text += " " + std::to_string(i);
    t_object *big = box_new(text);
    ASSERT_NE(big, nullptr);
    t_binbuf *buf = binbuf_new();
    // The preset method writes into the binbuf stored in _preset's thing, so it is stored just for
    // these two calls and cleared right after.
    gensym("_preset")->thing = reinterpret_cast<t_object *>(buf);
    object_method(big, gensym("preset"));
    object_method(a, gensym("preset"));
    gensym("_preset")->thing = nullptr;
    EXPECT_EQ(binbuf_countatoms(buf), 203 + 5 + 2); // two records and their separators
    t_atom first;
    binbuf_firstatom(buf, &first);
    // Only the first atom's type is checked: it must be an object atom.
    EXPECT_EQ(first.type, atomtype_obj);
    object_free(buf);
    for (t_object *x : {a, b, big})
        object_free(x);
    object_free(sink);
}

TEST_F(RoutingTest, PackAssistance)
{
    t_object *x = box_new("pack 0 f foo");
    // Each inlet text names its element's type from the argument: 0 as int, f as float, any other
    // word as symbol; only the left inlet causes output.
    EXPECT_EQ(assist(x, 2, 0), "Combined list from Inputs");
    EXPECT_EQ(assist(x, 1, 0), "int to be Element 1 In List, Causes Output");
    EXPECT_EQ(assist(x, 1, 1), "float to be Element 2 In List");
    EXPECT_EQ(assist(x, 1, 2), "symbol to be Element 3 In List");
    object_free(x);
}

TEST_F(RoutingTest, Unpack)
{
    // Outputs go right to left and extra list elements are dropped; a lone number reaches only
    // outlet 0; bang resends the last values; a word argument makes a symbol outlet that ignores
    // numbers and bang; for another selector the selector takes the first slot, so "go 1 2 3"
    // gives 0, 1 and 2.
    nox_test::expect_box_cases({
        {"unpack 0 0", {"1 2 3", "2.9"}, {"1: 2", "0: 1", "0: 2"}},
        {"unpack 0 s", {"foo bar"}, {"1: bar", "0: 0"}},
        {"unpack f i", {"1 2.5", "bang"}, {"1: 2", "0: 1.0", "1: 2", "0: 1.0"}},
        {"unpack foo", {"5", "bang", "list x"}, {"0: x"}},
        {"unpack", {"4 5"}, {"1: 5", "0: 4"}},
        {"unpack 0 0 0", {"go 1 2 3"}, {"2: 2", "1: 1", "0: 0"}},
    });
    t_object *x = box_new("unpack 0 0");
    EXPECT_EQ(assist(x, 1, 0), "List to be Unpacked");
    EXPECT_EQ(assist(x, 2, 1), "Element 2 of List");
    object_free(x);
}

} // namespace
