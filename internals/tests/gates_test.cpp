// gate, grab, switch, swap and fswap, stripnote and sustain, bangbang, active, closebang and
// freebang.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/kernel/atom.h"
#include "core/kernel/bus.h"
#include "core/kernel/class.h"
#include "core/kernel/classlookup.h"
#include "core/kernel/connection.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/globalsymbol.h"
#include "core/kernel/inlet.h"
#include "core/kernel/kernel_internal.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/outlet.h"
#include "core/kernel/symbol.h"
#include "core/kernel/typedmess.h"
#include "core/sched/scheduler.h"
#include "internals/gates.h"
#include "jpatcherlib/model/jbox.h"
#include "jpatcherlib/model/jpatcher.h"
#include "tests/support/model/builtins_test_boot.h"
#include "tests/support/model/patcher_test_boot.h"
#include "tests/support/model/patcher_test_classes.h"
#include "tests/support/test_kernel.h"

namespace gates_test {

using nox_kernel_internal::as_method;
using nox_test::OutletRecorder;
using nox_test::assist;
using nox_test::box_new;
using nox_test::send;

namespace {

using Log = std::vector<std::string>;

// Fixture for every gate-family test: boots the builtin classes and empties the console buffer
// before each test, so console checks such as nox_test_console_contains and count_lines only see
// lines printed by that test.
class GatesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        builtins_test_boot();
        nox_test_console_clear();
    }
};

// Asks the object's own "inletinfo" method about inlet index. The flag starts at 0, so an object
// that leaves it untouched reads as 0; the tests below expect 1 for cold inlets and 0 for hot
// ones.
char inletinfo(t_object *x, long index)
{
    char flag = 0;
    object_method(x, gensym("inletinfo"), nullptr, index, &flag);
    return flag;
}

// Counts the lines returned by nox_test_console_take that contain fragment; a line with the
// fragment twice still counts once.
long count_lines(const std::string &fragment)
{
    long n = 0;
    for (const std::string &l : nox_test_console_take())
        n += l.find(fragment) != std::string::npos;
    return n;
}

// A receiver with one untyped outlet that logs the ints it gets as "<tag>:<n>" and then runs a
// hook (which may rewire its outlet), then sends the int on.
struct Probe {
    // Must stay the first member: tests pass &p->ob as a t_object and cast the object_alloc result
    // straight to Probe *.
    t_object ob;
    // Prefix for log entries. The pointer is stored, not copied, so it must outlive the probe;
    // every caller here passes a string literal.
    const char *tag;
    // The single untyped outlet made by probe(). Tests cast it to t_outlet * to wire cords from
    // it.
    void *out;
};

// One log shared by all probes and all tests, kept in a function-local static. GrabTest::TearDown
// and the tests themselves clear it between phases.
Log &probe_log()
{
    static Log l;
    return l;
}

// Empty unless a test sets it. The int method tests it before calling, so probes without a hook
// just log and pass the int on.
std::function<void(Probe *, t_atom_long)> &probe_hook()
{
    static std::function<void(Probe *, t_atom_long)> h;
    return h;
}

// Builds and registers the probe class once, on first use, through the static initializer. Later
// calls return the same class.
t_noxclass *probe_class()
{
    static t_noxclass *c = [] {
        t_noxclass *k = class_new("gates_probe", nullptr, nullptr, sizeof(Probe), nullptr, 0);
        class_addmethod(
            k, as_method(+[](Probe *x, t_atom_long n) {
                // The entry is logged before the hook runs and before the int goes out, so a
                // receiver's entry always precedes anything behind it, e.g. "r:3" before "grab:3".
                probe_log().push_back(std::string(x->tag) + ":" + std::to_string(n));
                if (probe_hook())
                    probe_hook()(x, n);
                outlet_int(x->out, n);
            }),
            "int", atomtype_long, 0);
        // bang only logs; nothing leaves the outlet.
        class_addmethod(k, as_method(+[](Probe *x) { probe_log().push_back(std::string(x->tag) + ":bang"); }), "bang",
                        0);
        // Registered in the "nobox" namespace, so probes come from object_alloc in probe() rather
        // than from box text.
        class_register(gensym("nobox"), k);
        return k;
    }();
    return c;
}

// Allocates a probe with its tag and one outlet of no fixed type. Callers free it with
// object_free(&p->ob).
Probe *probe(const char *tag)
{
    auto *p = static_cast<Probe *>(object_alloc(probe_class()));
    p->tag = tag;
    p->out = outlet_new(p, nullptr);
    return p;
}

// ---- gate ----------------------------------------------------------------------------------------

TEST_F(GatesTest, GateRoutesTheRightInletToTheOpenOutlet)
{
    // Traces: with "gate 2 1", "2" opens outlet 2, so "1:7" leaves as "1: 7", and "0" closes it,
    // so "1:9" is dropped. With "gate 3", "7" clamps to 3 and bang reports 3, while "-1" opens
    // outlet 1. "2.9" truncates to 2. A negative initial argument ("-3") leaves the gate closed,
    // and "5" on two outlets clamps to 2.
    nox_test::expect_box_cases({
        // bang reports the open outlet; messages at the right inlet pass unchanged, any kind.
        {"gate 2 1", {"bang", "1:symbol foo", "1:bang", "2", "1:7", "bang", "0", "1:9", "bang"},
         {"0: 1", "0: symbol foo", "0: bang", "1: 7", "0: 2", "0: 0"}},
        {"gate 3", {"7", "1:1 2", "bang", "-1", "1:foo 3", "bang"}, {"2: list 1 2", "0: 3", "0: foo 3", "0: 1"}},
        {"gate", {"1:5", "bang", "1", "1:5", "1:2.5"}, {"0: 0", "0: 5", "0: 2.5"}},
        {"gate 2", {"2.9", "1:4", "-2.9", "1:6"}, {"1: 4", "0: 6"}},
        {"gate 2 5", {"bang"}, {"0: 2"}},
        {"gate 2 -3", {"bang", "1:5"}, {"0: 0"}},
    });
}

// No argument, 0 and 1 all give one outlet, and 1000 is capped at 100; there are always two
// inlets. assist's second argument picks inlets (1) or outlets (2). With "gate 3 2", outlet index
// 1 is the open one, and index 3 is past the three outlets, so its text is empty.
TEST_F(GatesTest, GateOutletCountsAssistAndInletInfo)
{
    struct Row {
        const char *box;
        t_atom_long outlets;
    } rows[] = {{"gate", 1}, {"gate 0", 1}, {"gate 1", 1}, {"gate 2", 2}, {"gate 100", 100}, {"gate 1000", 100}};
    for (const Row &r : rows) {
        t_object *x = box_new(r.box);
        ASSERT_NE(x, nullptr) << r.box;
        EXPECT_EQ(outlet_count(x), r.outlets) << r.box;
        EXPECT_EQ(inlet_count(x), 2) << r.box;
        object_free(x);
    }
    t_object *x = box_new("gate 3 2");
    EXPECT_EQ(assist(x, 1, 0), " 0 Closes gate, Non-zero Opens Gate Outlet");
    EXPECT_EQ(assist(x, 1, 1), " Incoming Gated Messages");
    EXPECT_EQ(assist(x, 2, 0), "Gate Output 1 (Currently Closed)");
    EXPECT_EQ(assist(x, 2, 1), "Gate Output 2 (Currently Open)");
    EXPECT_EQ(assist(x, 2, 3), "");
    EXPECT_EQ(inletinfo(x, 0), 1); // the control inlet is cold
    EXPECT_EQ(inletinfo(x, 1), 0); // the gated inlet is hot
    object_free(x);
}

// ---- switch --------------------------------------------------------------------------------------

TEST_F(GatesTest, SwitchPassesOnlyTheOpenInput)
{
    // Input numbers count from 1 and inlet 0 is the control. "-2" opens input 2 and "7" clamps to
    // 3. "2.7" truncates to 2. "0" closes every input, a negative initial argument starts closed,
    // and "9" on two inputs clamps to 2. A bare "switch" has two inputs.
    nox_test::expect_box_cases({
        {"switch 3 1", {"1:symbol foo", "1:bang", "2:5", "bang"}, {"0: symbol foo", "0: bang", "0: 1"}},
        {"switch 3", {"-2", "2:5", "1:6", "bang"}, {"0: 5", "0: 2"}},
        {"switch 3", {"7", "3:1 2", "bang"}, {"0: list 1 2", "0: 3"}},
        {"switch 3 2", {"0", "2:4", "1:4", "bang"}, {"0: 0"}},
        {"switch", {"2", "2:foo", "2", "2:bar"}, {"0: foo", "0: bar"}},
        {"switch 2 9", {"bang", "2:5"}, {"0: 2", "0: 5"}},
        {"switch 2 -1", {"bang", "1:5"}, {"0: 0"}},
        {"switch 3", {"2.7", "2:1.5", "bang"}, {"0: 1.5", "0: 2"}},
    });
}

// INT64_MIN has no positive int64 counterpart, yet it opens input 3, the last one, as a too-large
// value would. It is built as an atom and delivered through typedmess instead of being parsed from
// text.
TEST_F(GatesTest, SwitchMostNegativeIntegerOpensTheLastInput)
{
    t_object *x = box_new("switch 3");
    ASSERT_NE(x, nullptr);
    OutletRecorder rec(x);
    t_atom a;
    atom_setlong(&a, INT64_MIN);
    typedmess(x, gensym("int"), 1, &a);
    send(x, "bang");
    send(x, 3, "8");
    EXPECT_EQ(rec.take(), (Log{"0: 3", "0: 8"}));
    object_free(x);
}

// The inlet count is inputs plus the control inlet. No argument and 1 both give two inputs, and
// the input count is capped at 100, so 500 gives 101 inlets. Inlet 0 is cold and every input inlet
// is hot.
TEST_F(GatesTest, SwitchInletCountsAssistAndInletInfo)
{
    struct Row {
        const char *box;
        t_atom_long inlets;
    } rows[] = {{"switch", 3}, {"switch 1", 3}, {"switch 4", 5}, {"switch 100", 101}, {"switch 500", 101}};
    for (const Row &r : rows) {
        t_object *x = box_new(r.box);
        ASSERT_NE(x, nullptr) << r.box;
        EXPECT_EQ(inlet_count(x), r.inlets) << r.box;
        EXPECT_EQ(outlet_count(x), 1) << r.box;
        object_free(x);
    }
    t_object *x = box_new("switch 2 1");
    EXPECT_EQ(assist(x, 1, 0), "0 Turns switch Off, Non-zero Selects Input");
    EXPECT_EQ(assist(x, 1, 1), "Switch Input 1 (Currently Open)");
    EXPECT_EQ(assist(x, 1, 2), "Switch Input 2 (Currently Closed)");
    EXPECT_EQ(assist(x, 2, 0), "Output if Open Input Receives Anything");
    EXPECT_EQ(inletinfo(x, 0), 1);
    EXPECT_EQ(inletinfo(x, 1), 0);
    EXPECT_EQ(inletinfo(x, 2), 0);
    object_free(x);
}

// ---- swap and fswap --------------------------------------------------------------------------

TEST_F(GatesTest, SwapSendsItsInputsCrossed)
{
    // Outlet 1 is the right outlet (the left input), sent first.
    nox_test::expect_box_cases({
        {"swap 3", {"5"}, {"1: 5", "0: 3"}},
        {"swap", {"1:4", "2.7", "bang"}, {"1: 2", "0: 4", "1: 2", "0: 4"}},
        {"swap", {"1:2.9", "1"}, {"1: 1", "0: 2"}},
        {"swap 1.5", {"3", "1:2", "-1"}, {"1: 3", "0: 1.5", "1: -1", "0: 2.0"}},
        {"fswap", {"2"}, {"1: 2.0", "0: 0"}},
        {"fswap", {"2.5", "1:3.7", "bang"}, {"1: 2.5", "0: 0", "1: 2.5", "0: 3"}},
        {"fswap 1.5", {"7"}, {"1: 7.0", "0: 1.5"}},
        {"swap foo", {"1"}, {"1: 1", "0: 0"}},
        {"swap 1 2", {"bang"}, {"1: 0", "0: 1"}},
    });
}

// The extra argument is reported once at creation. "fswap" builds an object of class swap and
// prints no such warning; its inlet 1 (the right one) is cold.
TEST_F(GatesTest, SwapWarnsAboutExtraArgumentsAndHelps)
{
    t_object *x = box_new("swap 1 2");
    ASSERT_NE(x, nullptr);
    EXPECT_TRUE(nox_test_console_contains("warning: swap: too many arguments"));
    EXPECT_EQ(object_classname(x), gensym("swap"));
    EXPECT_EQ(inlet_count(x), 2);
    EXPECT_EQ(outlet_count(x), 2);
    EXPECT_EQ(assist(x, 1, 0), " Sets Value for Right Outlet, Causes Output");
    EXPECT_EQ(assist(x, 1, 1), " Sets Value for Left Outlet");
    EXPECT_EQ(assist(x, 2, 0), " Value From Right Inlet");
    EXPECT_EQ(assist(x, 2, 1), " Value From Left Inlet");
    EXPECT_EQ(inletinfo(x, 1), 1);
    object_free(x);
    t_object *f = box_new("fswap");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(object_classname(f), gensym("swap"));
    EXPECT_FALSE(nox_test_console_contains("too many"));
    object_free(f);
}

// ---- stripnote and sustain -------------------------------------------------------------------

TEST_F(GatesTest, StripnoteDropsNoteOffs)
{
    // Both outlets fire right to left: velocity, then pitch. Velocity starts at 0, so a bare pitch
    // is dropped, and a zero velocity also drops notes. Floats truncate: 61.7 becomes 61 and 64.9
    // becomes 64. The list "1 2" stores velocity 2 before pitch 1 goes out, so the later "62"
    // reuses velocity 2.
    nox_test::expect_box_cases({
        {"stripnote", {"1:0", "60"}, {}},
        {"stripnote", {"60"}, {}},
        {"stripnote", {"1:100", "60", "61.7"}, {"1: 100", "0: 60", "1: 100", "0: 61"}},
        {"stripnote", {"1:100", "1:0", "60"}, {}},
        {"stripnote", {"1:64.9", "62"}, {"1: 64", "0: 62"}},
        {"stripnote", {"1 2", "62"}, {"1: 2", "0: 1", "1: 2", "0: 62"}}, // a list sets the velocity first
    });
}

// The class is looked up in the "box" namespace, and an object made from box text must belong to
// that same class. Inlet 0 (pitch) is hot and inlet 1 (velocity) is cold.
TEST_F(GatesTest, StripnoteIsRegisteredAndMadeThroughTheCreator)
{
    EXPECT_NE(class_findbyname(gensym("box"), gensym("stripnote")), nullptr);
    t_object *x = box_new("stripnote");
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(object_class(x), class_findbyname(gensym("box"), gensym("stripnote")));
    EXPECT_EQ(assist(x, 1, 0), " Pitch (from notein Left Outlet)");
    EXPECT_EQ(assist(x, 1, 1), " Velocity (from notein Velocity Outlet)");
    EXPECT_EQ(assist(x, 2, 0), " Pitch");
    EXPECT_EQ(assist(x, 2, 1), " Velocity if Note-on Message");
    EXPECT_EQ(inletinfo(x, 0), 0);
    EXPECT_EQ(inletinfo(x, 1), 1);
    object_free(x);
}

// Built directly through sustain_new instead of box text. Inlet 2 switches sustain on or off and
// inlet 1 sets velocity. Held note-offs come out in reverse order of arrival: 61, 62, 63 in, then
// 63, 62, 61 out, each with velocity 0.
TEST_F(GatesTest, SustainHoldsNoteOffsAndReleasesThemNewestFirst)
{
    auto *x = static_cast<t_object *>(sustain_new(0, 0));
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(object_classname(x), gensym("sustain"));
    EXPECT_EQ(inlet_count(x), 3);
    OutletRecorder rec(x);
    // Without sustain a note-off passes.
    send(x, "60");
    EXPECT_EQ(rec.take(), (Log{"1: 0", "0: 60"}));
    send(x, 2, "1");
    send(x, 1, "90");
    send(x, "61"); // note-ons pass while sustaining
    send(x, 1, "0");
    send(x, "61");
    send(x, "62");
    send(x, "63");
    EXPECT_EQ(rec.take(), (Log{"1: 90", "0: 61"}));
    send(x, 2, "0");
    EXPECT_EQ(rec.take(), (Log{"1: 0", "0: 63", "1: 0", "0: 62", "1: 0", "0: 61"}));
    send(x, 2, "0"); // the list was emptied
    EXPECT_EQ(rec.take(), Log{});
    // clear drops the held notes without output.
    send(x, 2, "1");
    send(x, "64");
    send(x, "clear");
    send(x, 2, "0");
    EXPECT_EQ(rec.take(), Log{});
    // Freed while holding notes: the destructor releases them (checked under the leak checker).
    send(x, 2, "1");
    send(x, "65");
    EXPECT_EQ(assist(x, 1, 2), " Sustain On = 1, Off = 0");
    EXPECT_EQ(assist(x, 2, 1), " Velocity");
    // Freed while note 65 is still held.
    object_free(x);

    // With first argument 100, a pitch sent before any velocity is set goes out with velocity 100.
    auto *y = static_cast<t_object *>(sustain_new(100, 1));
    OutletRecorder ry(y);
    send(y, "60");
    EXPECT_EQ(ry.take(), (Log{"1: 100", "0: 60"}));
    object_free(y);
}

// ---- bangbang, active, closebang, freebang -------------------------------------------------

TEST_F(GatesTest, BangbangFiresRightToLeftOnAnyMessage)
{
    // Outlets fire from the highest index down to 0, once per incoming message of any kind. "b"
    // builds the same class. No argument, 0 and -1 give two outlets, and the count is capped at
    // 40.
    nox_test::expect_box_cases({
        {"bangbang", {"bang"}, {"1: bang", "0: bang"}},
        {"b 3", {"5", "2.5"}, {"2: bang", "1: bang", "0: bang", "2: bang", "1: bang", "0: bang"}},
        {"b 1", {"foo 1", "1 2", "symbol x"}, {"0: bang", "0: bang", "0: bang"}},
    });
    struct Row {
        const char *box;
        t_atom_long outlets;
    } rows[] = {{"bangbang", 2}, {"b", 2}, {"b 0", 2}, {"b -1", 2}, {"b 1", 1}, {"b 40", 40}, {"b 100", 40}};
    for (const Row &r : rows) {
        t_object *x = box_new(r.box);
        ASSERT_NE(x, nullptr) << r.box;
        EXPECT_EQ(object_classname(x), gensym("bangbang")) << r.box;
        EXPECT_EQ(outlet_count(x), r.outlets) << r.box;
        object_free(x);
    }
}

// The labels follow firing order: the highest index is "First", index 0 is "Last", and indexes in
// between fire after their right neighbour. With one outlet, outlet 0 is labelled "First".
TEST_F(GatesTest, BangbangAssist)
{
    t_object *x = box_new("b 3");
    EXPECT_EQ(assist(x, 1, 0), "Any Message, Repeated as One or More bangs");
    EXPECT_EQ(assist(x, 2, 2), "First bang Output");
    EXPECT_EQ(assist(x, 2, 1), "bang Output After Right Outlet");
    EXPECT_EQ(assist(x, 2, 0), "Last bang Output");
    object_free(x);
    t_object *one = box_new("b 1");
    EXPECT_EQ(assist(one, 2, 0), "First bang Output");
    object_free(one);
}

// active maps any non-zero int to 1 (here -5 becomes 1). For all three boxes the inlet and outlet
// share one assist text.
TEST_F(GatesTest, EventBoxes)
{
    nox_test::expect_box_cases({
        {"active", {"1", "0", "-5"}, {"0: 1", "0: 0", "0: 1"}},
        {"closebang", {"bang"}, {"0: bang"}},
    });
    struct Row {
        const char *box;
        const char *call; // the method the patcher or its view calls
        const char *text;
    } rows[] = {
        {"active", nullptr, " 1 When Window Active, O When Window Inactive"},
        {"closebang", "closebang", " Sends bang When Patcher Window Is Closed"},
        {"freebang", "freebang", " Sends bang When Patcher Is Freed"},
    };
    for (const Row &r : rows) {
        t_object *x = box_new(r.box);
        ASSERT_NE(x, nullptr) << r.box;
        EXPECT_EQ(assist(x, 1, 0), r.text) << r.box;
        EXPECT_EQ(assist(x, 2, 0), r.text) << r.box;
        if (r.call) {
            OutletRecorder rec(x);
            // Looks the method up and calls it directly with a symbol argument, as the patcher
            // would, rather than sending it through an inlet.
            method m = zgetfn(x, gensym(r.call));
            ASSERT_NE(m, nullptr) << r.box;
            m(x, gensym("bang"));
            EXPECT_EQ(rec.take(), Log{"0: bang"}) << r.box;
        }
        object_free(x);
    }
    // freebang answers no message a cord could bring.
    t_object *f = box_new("freebang");
    // Nothing arrives, because freebang fires only through its freebang method.
    OutletRecorder rec(f);
    send(f, "bang");
    EXPECT_EQ(rec.take(), Log{});
    object_free(f);
}

// The patcher drives them: "closebang" when its window goes away, freebang as it is freed; each
// box fires once per call, and only its own.
TEST_F(GatesTest, PatcherCallsClosebangAndFreebang)
{
    // Patcher classes must be booted before nox_test_patcher_new. Each box built from text holds
    // the real object in b_firstin, which is what the recorder watches.
    nox_test_boot_patcher();
    t_jpatcher *p = nox_test_patcher_new();
    ASSERT_TRUE(p);
    t_object *cb = newobject_sprintf(&p->p_ob, "@noxclass newobj @text closebang @patching_rect 20 20 80 20");
    t_object *fb = newobject_sprintf(&p->p_ob, "@noxclass newobj @text freebang @patching_rect 120 20 80 20");
    ASSERT_TRUE(cb && fb);
    t_object *c = reinterpret_cast<t_jbox *>(cb)->b_firstin;
    t_object *f = reinterpret_cast<t_jbox *>(fb)->b_firstin;
    ASSERT_EQ(object_classname(c), gensym("closebang"));
    ASSERT_EQ(object_classname(f), gensym("freebang"));
    // attach numbers the recorded outlets in attach order across both objects, so "1: bang" is
    // freebang's outlet.
    OutletRecorder rec;
    rec.attach(c); // outlet 0
    rec.attach(f); // outlet 1
    object_method(p, gensym("closebang"));
    EXPECT_EQ(rec.take(), Log{"0: bang"});
    // rec outlives the patcher, so the bang sent while the patcher is freed is still captured
    // after object_free.
    object_free(p);
    EXPECT_EQ(rec.take(), Log{"1: bang"});
}

// ---- grab ------------------------------------------------------------------------------------

class GrabTest : public GatesTest {
protected:
    // Resets the shared statics so that a hook which captured one test's locals by reference can
    // never run in a later test.
    void TearDown() override
    {
        probe_hook() = nullptr;
        probe_log().clear();
    }
};

// Outlet 0 gives the result and outlet 1 is corded to the target. Messages sent to grab go to the
// int object, whose output is diverted to grab's outlet 0 for the length of the call. That is why
// "own" logs nothing until the int is banged directly.
TEST_F(GrabTest, CatchesWhatTheReceiverSendsAndRestoresItsCords)
{
    t_object *g = box_new("grab");
    t_object *i = box_new("int 5");
    ASSERT_NE(g, nullptr);
    ASSERT_NE(i, nullptr);
    ASSERT_EQ(outlet_count(g), 2);
    Probe *mine = probe("grab");
    Probe *own = probe("own");
    ASSERT_EQ(outlet_add(outlet_nth(g, 0), mine), 0);
    ASSERT_EQ(outlet_add(outlet_nth(g, 1), i), 0);
    ASSERT_EQ(outlet_add(outlet_nth(i, 0), own), 0);
    send(g, "bang");
    EXPECT_EQ(probe_log(), (Log{"grab:5"}));
    probe_log().clear();
    send(g, "7"); // int sets and sends
    send(g, "bang");
    EXPECT_EQ(probe_log(), (Log{"grab:7", "grab:7"}));
    probe_log().clear();
    send(i, "bang"); // the int object's own cord is back
    EXPECT_EQ(probe_log(), (Log{"own:7"}));
    EXPECT_EQ(assist(g, 1, 0), "Message to Send to Object");
    EXPECT_EQ(assist(g, 2, 0), "Result of Remote Message");
    EXPECT_EQ(assist(g, 2, 1), "Connect to Object That Will Receive Message");
    // Each of the four objects is freed once; probes through their embedded t_object.
    for (t_object *o : {g, i, &mine->ob, &own->ob})
        object_free(o);
}

// Outlet 1 has two cords: one into the int's right inlet and one to a probe. Each message prints
// one console line for the right-inlet cord and still serves the probe.
TEST_F(GrabTest, ConnectOutletToARightInletIsReportedOnEachMessage)
{
    t_object *g = box_new("grab");
    t_object *i = box_new("int 5");
    Probe *mine = probe("grab");
    Probe *left = probe("left");
    ASSERT_EQ(outlet_add(outlet_nth(g, 0), mine), 0);
    ASSERT_EQ(outlet_add(outlet_nth(g, 1), inlet_nth(i, 1)), 0);
    ASSERT_EQ(outlet_add(outlet_nth(g, 1), left), 0);
    // Cleared here so the count covers exactly the two sends below.
    nox_test_console_clear();
    send(g, "3");
    send(g, "4");
    EXPECT_EQ(count_lines("grab: can only connect to leftmost inlet"), 2);
    // The right inlet got nothing (the int still holds 5); the other cord was served.
    EXPECT_EQ(probe_log(), (Log{"left:3", "grab:3", "left:4", "grab:4"}));
    OutletRecorder rec(i);
    send(i, "bang");
    EXPECT_EQ(rec.take(), Log{"0: 5"});
    for (t_object *o : {g, i, &mine->ob, &left->ob})
        object_free(o);
}

// With a name argument there is no connect outlet, and the target is whatever object the symbol's
// thing holds. foo's own cord to "own" is bypassed while the message runs, and a name with nothing
// bound swallows "3".
TEST_F(GrabTest, NamedTargetAndSetRetargets)
{
    t_object *g = box_new("grab 1 gates_foo");
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(outlet_count(g), 1); // no connect outlet with a name
    Probe *foo = probe("foo");
    Probe *bar = probe("bar");
    Probe *own = probe("own");
    Probe *mine = probe("grab");
    ASSERT_EQ(outlet_add(static_cast<t_outlet *>(foo->out), own), 0);
    ASSERT_EQ(outlet_add(outlet_nth(g, 0), mine), 0);
    gensym("gates_foo")->thing = &foo->ob;
    gensym("gates_bar")->thing = &bar->ob;
    send(g, "1");
    send(g, "set gates_bar");
    send(g, "2");
    send(g, "set gates_nothing"); // nothing bound: nothing happens
    send(g, "3");
    EXPECT_EQ(probe_log(), (Log{"foo:1", "grab:1", "bar:2", "grab:2"}));
    // The symbols are global and outlive the test, so they are unbound before the probes they
    // point at are freed.
    gensym("gates_foo")->thing = nullptr;
    gensym("gates_bar")->thing = nullptr;
    for (t_object *o : {g, &foo->ob, &bar->ob, &own->ob, &mine->ob})
        object_free(o);
}

// A name bound to a bus: the bus's peer for grab's scheduler is used, and the objects behind each
// receiver on it (stand-ins for receive objects) get the message with redirection.
TEST_F(GrabTest, NamedBusServesTheObjectsBehindThePeersReceivers)
{
    // A receiver added with a null scheduler sits on the bus itself, while one added with g's
    // scheduler sits on that scheduler's peer. Only the peer's receiver is served, through the
    // object corded behind it, whose output is diverted to grab: "behindpeer:6" then "grab:6". The
    // receivers log nothing themselves.
    t_through *bus = through_new(gensym("gates_bus"));
    ASSERT_NE(bus, nullptr);
    t_object *g = box_new("grab 1 gates_bus");
    ASSERT_NE(g, nullptr);
    Probe *onbus = probe("onbus"), *onpeer = probe("onpeer");
    Probe *behindbus = probe("behindbus"), *behindpeer = probe("behindpeer"), *mine = probe("grab");
    t_scheduler *s = scheduler_fromobject(g);
    through_add(bus, nullptr, onbus);
    through_add(bus, s, onpeer);
    ASSERT_NE(through_findpeer(bus, s), nullptr);
    ASSERT_EQ(outlet_add(static_cast<t_outlet *>(onbus->out), behindbus), 0);
    ASSERT_EQ(outlet_add(static_cast<t_outlet *>(onpeer->out), behindpeer), 0);
    ASSERT_EQ(outlet_add(outlet_nth(g, 0), mine), 0);
    send(g, "6");
    EXPECT_EQ(probe_log(), (Log{"behindpeer:6", "grab:6"}));
    // Receivers are removed and grab freed before the bus is detached; the probes are freed last.
    through_rm(bus, nullptr, onbus);
    through_rm(bus, s, onpeer);
    object_free(g);
    through_detach(bus);
    for (Probe *p : {onbus, onpeer, behindbus, behindpeer, mine})
        object_free(&p->ob);
}

// A receiver that rewires its own outlet while grab has it redirected: the change is its own and
// outlasts the call; grab's result outlet keeps exactly its cords.
TEST_F(GrabTest, ReceiverRewiringItsOwnOutletDuringTheCallKeepsTheChange)
{
    // The hook runs inside r's int method while grab has r's outlet diverted. Each case then
    // checks that r's own cords show the edit and grab's outlet 0 still has only "mine".
    struct Case {
        const char *what;
        bool remove; // else: connect a new receiver
    } cases[] = {{"removes its cord", true}, {"adds a cord", false}};
    for (const Case &c : cases) {
        probe_log().clear();
        t_object *g = box_new("grab");
        Probe *r = probe("r");
        Probe *w = probe("w");
        Probe *v = probe("v");
        Probe *mine = probe("grab");
        ASSERT_EQ(outlet_add(outlet_nth(g, 0), mine), 0);
        ASSERT_EQ(outlet_add(outlet_nth(g, 1), r), 0);
        ASSERT_EQ(outlet_add(static_cast<t_outlet *>(r->out), w), 0);
        // Captures c and r by reference, so it is cleared right after the send, while those locals
        // are still alive.
        probe_hook() = [&](Probe *p, t_atom_long) {
            if (p != r)
                return;
            if (c.remove)
                outlet_rm(static_cast<t_outlet *>(r->out), w);
            else
                outlet_add(static_cast<t_outlet *>(r->out), v);
        };
        send(g, "3");
        probe_hook() = nullptr;
        EXPECT_EQ(probe_log(), (Log{"r:3", "grab:3"})) << c.what;
        // Restoring r's outlet after the edit must print no console complaint.
        EXPECT_FALSE(nox_test_console_contains("wasn't in table")) << c.what;
        probe_log().clear();
        // Direct sends after the call show the real cords. In the add case v, connected last, is
        // logged before w; in the remove case r reaches no one.
        outlet_int(r->out, 4);
        outlet_int(outlet_nth(g, 0), 5);
        if (c.remove)
            EXPECT_EQ(probe_log(), (Log{"grab:5"})) << c.what;
        else
            EXPECT_EQ(probe_log(), (Log{"v:4", "w:4", "grab:5"})) << c.what;
        EXPECT_EQ(outlet_connected(static_cast<t_outlet *>(r->out), w), c.remove ? 0 : 1) << c.what;
        EXPECT_EQ(outlet_connected(outlet_nth(g, 0), v), 0) << c.what;
        EXPECT_EQ(outlet_connected(outlet_nth(g, 0), mine), 1) << c.what;
        for (t_object *o : {g, &r->ob, &w->ob, &v->ob, &mine->ob})
            object_free(o);
    }
}

} // namespace

}  // namespace gates_test
