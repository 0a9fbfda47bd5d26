// The number boxes: int, float, abs, accum, change, bag and random.
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/kernel/atom.h"
#include "core/kernel/class.h"
#include "core/kernel/connection.h"
#include "core/kernel/classlookup.h"
#include "core/kernel/globalsymbol.h"
#include "core/kernel/kernel_internal.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmath.h"
#include "core/kernel/typedmess.h"
#include "internals/numbers.h"
#include "system/event_state.h"
#include "tests/support/model/builtins_test_boot.h"
#include "tests/support/test_kernel.h"

using nox_kernel_internal::as_method;
using nox_test::OutletRecorder;
using nox_test::box_new;
using nox_test::send;

namespace {

using Log = std::vector<std::string>;

// An object bound to a name, logging the ints and floats it is given.
struct t_bound {
    // The object header comes first, so the pointer object_alloc returns can be cast to t_bound
    // and a symbol can hold &ob as the bound object.
    t_object ob;
    // Points at the owning Bound's log_, which the Bound keeps alive for as long as this object
    // exists.
    Log *log;
};
void bound_int(t_bound *x, t_atom_long v) { x->log->push_back("int " + std::to_string(v)); }
// std::to_string on a double prints six decimal places, so 0.5 is logged as "float 0.500000".
void bound_float(t_bound *x, double f) { x->log->push_back("float " + std::to_string(f)); }

// Binds a symbol to a logging object for the life of the Bound, so any message sent to that name
// is recorded and can be collected with take().
class Bound {
public:
    explicit Bound(const char *name) : name_(gensym(name))
    {
        // The class is built on the first Bound and kept in a function-local static, so every
        // later Bound reuses it.
        static t_noxclass *c = nullptr;
        if (!c) {
            c = class_new("numbers_test_bound", nullptr, nullptr, sizeof(t_bound), nullptr, 0);
            class_addmethod(c, as_method(bound_int), "int", atomtype_long, 0);
            class_addmethod(c, as_method(bound_float), "float", atomtype_float, 0);
        }
        x_ = static_cast<t_bound *>(object_alloc(c));
        x_->log = &log_;
        // Setting thing is what makes a send to this name reach the object.
        name_->thing = &x_->ob;
    }
    ~Bound()
    {
        // The name is unbound before the object is freed, so no later send can reach freed memory.
        name_->thing = nullptr;
        object_free(x_);
    }
    // Swapping the log out empties it, so each call returns only what arrived since the previous
    // take.
    Log take()
    {
        Log out;
        out.swap(log_);
        return out;
    }

private:
    t_symbol *name_;
    t_bound *x_;
    Log log_;
};

class NumbersTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Clearing the console keeps console_contains checks limited to messages from this test.
        builtins_test_boot();
        nox_test_console_clear();
    }
};

TEST_F(NumbersTest, IntAndFloat)
{
    // In the int row, 2.9 and -2.9 both truncate toward zero, giving 2 and -2. A value sent to the
    // right inlet, such as "1:7", is stored without output until the next bang. A list such as "3
    // 8" outputs only its first number.
    nox_test::expect_box_cases({
        {"int 5", {"bang", "2.9", "-2.9", "1:7", "bang"}, {"0: 5", "0: 2", "0: -2", "0: 7"}},
        {"i 3", {"bang", "set 4", "bang"}, {"0: 3", "0: 4"}},
        {"int", {"bang", "3 8", "bang"}, {"0: 0", "0: 3", "0: 3"}},
        {"float 0.5", {"bang", "3", "set 1.25", "bang", "1:2", "bang"}, {"0: 0.5", "0: 3.0", "0: 1.25", "0: 2.0"}},
        {"f", {"bang", "-0.25"}, {"0: 0.0", "0: -0.25"}},
        {"f 1.5", {"2.5 7"}, {"0: 2.5"}},
    });
}

TEST_F(NumbersTest, TypedNamesMakeTheirClasses)
{
    t_object *f = box_new("f 2");
    t_object *fl = box_new("float");
    t_object *i = box_new("i");
    ASSERT_NE(f, nullptr);
    ASSERT_NE(fl, nullptr);
    ASSERT_NE(i, nullptr);
    EXPECT_EQ(object_classname(f), gensym("float"));
    EXPECT_EQ(object_class(f), object_class(fl));
    EXPECT_EQ(object_classname(i), gensym("int"));
    // The float class, set up on its first instance, is a box class constructed by float_new.
    t_noxclass *c = class_findbyname(gensym("box"), gensym("float"));
    ASSERT_NE(c, nullptr);
    ASSERT_NE(c->newentry, nullptr);
    EXPECT_EQ(c->newentry->m_fun, as_method(float_new));
    // inletinfo writes 0 for the hot left inlet and 1 for the cold right inlet.
    char hot = 0, cold = 0;
    object_method(f, gensym("inletinfo"), nullptr, 0L, &hot);
    object_method(f, gensym("inletinfo"), nullptr, 1L, &cold);
    EXPECT_EQ(hot, 0);
    EXPECT_EQ(cold, 1);
    for (t_object *x : {f, fl, i})
        object_free(x);
}

TEST_F(NumbersTest, SendGivesTheValueToTheBoundObject)
{
    Bound rx("rx");
    t_object *i = box_new("int 4");
    OutletRecorder rec(i);
    // The number is stored as the box's value and passed to whatever is bound to rx. The box's own
    // outlet stays silent, as the empty recorder at the end confirms.
    send(i, "send rx 3");
    EXPECT_EQ(rx.take(), Log{"int 3"});
    send(i, "send rx 2.5"); // a float does not replace the int's value
    EXPECT_EQ(rx.take(), Log{"int 3"});
    send(i, "send nobody"); // nothing bound: nothing happens
    EXPECT_TRUE(rec.take().empty());
    send(i, "send");
    // A bare send and a send whose target is a number both produce the same console error.
    EXPECT_TRUE(nox_test_console_contains("missing or incorrect arguments to send"));
    send(i, "send 5");
    EXPECT_TRUE(nox_test_console_contains("missing or incorrect arguments to send"));

    t_object *f = box_new("f 0.5");
    send(f, "send rx");
    send(f, "send rx 16777217"); // an integer goes through single precision
    send(f, "send rx 0.1");
    // 16777217 is 2^24 + 1, which single precision cannot hold, so it arrives as 16777216.
    EXPECT_EQ(rx.take(), (Log{"float 0.500000", "float 16777216.000000", "float 0.100000"}));
    object_free(i);
    object_free(f);
}

TEST_F(NumbersTest, Abs)
{
    // In the integer form, -2.7 truncates before the sign is removed and gives 2. The most
    // negative 64-bit value comes out unchanged.
    nox_test::expect_box_cases({
        {"abs", {"-3", "-2.7", "4"}, {"0: 3", "0: 2", "0: 4"}},
        {"abs 0.0", {"-2.7", "-3", "-0.0"}, {"0: 2.7", "0: 3.0", "0: 0.0"}},
        {"abs", {"-9223372036854775808"}, {"0: -9223372036854775808"}},
    });
}

TEST_F(NumbersTest, Accum)
{
    // In the integer form, the left inlet rounds a float (2.6 gives 3, -2.5 gives -3), while set
    // 2.6 stores 2. The middle inlet truncates, so 2.9 adds 2. A multiply that exceeds the 64-bit
    // range is held at its maximum.
    nox_test::expect_box_cases({
        {"accum", {"1:1", "1:1", "1:1", "bang"}, {"0: 3"}},
        {"accum 3", {"2:0.5", "bang", "2:0.5", "bang"}, {"0: 2", "0: 1"}},
        {"accum", {"2.6", "set 2.6", "bang"}, {"0: 3", "0: 2"}},
        {"accum 1.0", {"1:0.25", "bang"}, {"0: 1.25"}},
        {"accum", {"-2.5"}, {"0: -3"}},
        {"accum", {"1:2.9", "bang"}, {"0: 2"}}, // the middle inlet truncates in the integer form
        {"accum 2", {"99999999999999999999.0", "2:99999999999999999999.0", "bang"}, {"0: 9223372036854775807", "0: 9223372036854775807"}},
    });
    // A non-numeric argument makes construction fail, returning null after a console message.
    EXPECT_EQ(box_new("accum foo"), nullptr);
    EXPECT_TRUE(nox_test_console_contains("accum: bad input arg"));
}

TEST_F(NumbersTest, Change)
{
    // Outlet 1 reports a zero-to-nonzero change and outlet 2 a nonzero-to-zero change; each is
    // sent before the value. In the integer form, 1.2 and 1.7 both become 1, so the second does
    // not count as a change. With mode + only increases pass, reported as 1, and mode - reports
    // decreases as -1. A bare mode goes back to passing the value itself.
    nox_test::expect_box_cases({
        {"change", {"0", "5", "5", "0"}, {"1: 1", "0: 5", "2: 1", "0: 0"}},
        {"change", {"1.2", "1.7"}, {"1: 1", "0: 1"}},
        {"change 0.0", {"1.2", "1.7"}, {"1: 1", "0: 1.2", "0: 1.7"}},
        {"change 0 +", {"3", "2", "mode -", "1"}, {"1: 1", "0: 1", "0: -1"}},
        {"change", {"set 7", "7", "8"}, {"0: 8"}},
        {"change 5", {"5", "0"}, {"2: 1", "0: 0"}},
        {"change 0 -", {"4", "9", "mode", "2"}, {"1: 1", "0: 2"}},
    });
}

TEST_F(NumbersTest, Bag)
{
    // The right inlet picks the mode: 0 removes and 1 adds. That is why the first 5 is dropped,
    // and why a duplicate 5 is ignored unless the box has dup. A bang dumps the newest item first.
    // In the cut case, cut outputs 1 and removes it, and the later bang dumps 3 then 2.
    nox_test::expect_box_cases({
        {"bag", {"5", "bang", "1:1", "5", "6", "5", "bang", "length"}, {"0: 6", "0: 5", "0: 2"}},
        {"bag", {"7 1", "bang", "7 0", "bang", "length"}, {"0: 7", "0: 0"}},
        {"bag dup", {"1:1", "5", "5", "bang"}, {"0: 5", "0: 5"}},
        {"bag", {"1:1", "1", "2", "3", "cut", "bang", "clear", "cut", "length"}, {"0: 1", "0: 3", "0: 2", "0: 0"}},
        {"bag", {"1:1", "2.9", "bang"}, {"0: 2"}},
    });
    Bound rx("rx");
    t_object *b = box_new("bag");
    send(b, "1 1");
    send(b, "2 1");
    send(b, "send rx");
    send(b, "send rx length");
    send(b, "send rx other");
    // "send rx" passes the items newest first (2, then 1), "send rx length" passes the count 2,
    // and "send rx other" passes nothing.
    EXPECT_EQ(rx.take(), (Log{"int 2", "int 1", "int 2"}));
    object_free(b);
}

// A receiver that changes the bag it is fed from: clears it, or removes the next item.
struct t_meddler {
    t_object ob;
    t_object *bag;
    int mode; // 0 clear, 1 remove the item after the one received (value - 1)
    Log *log;
};
void meddler_int(t_meddler *x, t_atom_long v)
{
    x->log->push_back(std::to_string(v));
    if (x->mode == 0) {
        object_method(x->bag, gensym("clear"));
        return;
    }
    // Switches the bag to remove mode, removes v - 1, then switches back to add mode.
    nox_test::send(x->bag, 1, "0");
    nox_test::send(x->bag, std::to_string(v - 1));
    nox_test::send(x->bag, 1, "1");
}

TEST_F(NumbersTest, BagWalksSurviveOutputThatChangesTheBag)
{
    static t_noxclass *c = nullptr;
    if (!c) {
        c = class_new("numbers_test_meddler", nullptr, nullptr, sizeof(t_meddler), nullptr, 0);
        class_addmethod(c, as_method(meddler_int), "int", atomtype_long, 0);
    }
    for (int mode : {0, 1}) {
        Log log;
        t_object *b = box_new("bag");
        auto *m = static_cast<t_meddler *>(object_alloc(c));
        m->bag = b;
        m->mode = mode;
        m->log = &log;
        // Add mode is set before the four items go in.
        send(b, 1, "1");
        for (const char *v : {"1", "2", "3", "4"})
            send(b, v);
        // The meddler is connected to the bag's outlet, so it receives each item of the dump.
        outlet_add(b->o_outlet, m);
        // The walk starts at 4. In mode 1, receiving 4 removes 3, so 2 comes next; receiving 2
        // removes 1, which ends the walk.
        send(b, "bang");
        // Clearing ends the walk at once; removing the next item skips it.
        EXPECT_EQ(log, mode == 0 ? Log{"4"} : (Log{"4", "2"})) << mode;
        object_method(b, gensym("clear"));
        for (const char *v : {"1", "2", "3", "4"})
            send(b, v);
        // The same walk is repeated through send, which reaches the meddler by its bound name.
        gensym("meddled")->thing = &m->ob;
        log.clear();
        send(b, "send meddled");
        EXPECT_EQ(log, mode == 0 ? Log{"4"} : (Log{"4", "2"})) << mode;
        gensym("meddled")->thing = nullptr;
        object_free(b);
        object_free(m);
    }
}

t_atom_long g_tick = 1000;
t_atom_ulong fake_ticks() { return static_cast<t_atom_ulong>(g_tick); }

TEST_F(NumbersTest, UniqueTickCountIncreasesStrictly)
{
    // Installs the fake clock that UniqueTickCount reads from.
    eventstate_settickfn(fake_ticks);
    // The last value is process-wide and only grows: earlier callers (random seeds, the real
    // clock) may have left it anywhere, so the fake clock starts well past it.
    g_tick = 0;
    // Calling UniqueTickCount while the fake tick is 0 returns a value just past the process-wide
    // last value. Adding a million puts the fake clock safely beyond it.
    g_tick = UniqueTickCount() + 1000000;
    t_atom_long a = UniqueTickCount();
    EXPECT_EQ(a, g_tick);
    EXPECT_EQ(UniqueTickCount(), a + 1); // same tick: consecutive values
    EXPECT_EQ(UniqueTickCount(), a + 2);
    g_tick += 50; // after a pause: the tick count itself
    EXPECT_EQ(UniqueTickCount(), g_tick);

    // Four threads in the same tick never see a value twice.
    std::vector<std::vector<t_atom_long>> seen(4);
    std::vector<std::thread> threads;
    for (auto &s : seen)
        threads.emplace_back([&s] {
            for (int i = 0; i < 5000; ++i)
                s.push_back(UniqueTickCount());
        });
    for (auto &t : threads)
        t.join();
    std::set<t_atom_long> all;
    for (auto &s : seen) {
        for (size_t i = 1; i < s.size(); ++i)
            EXPECT_LT(s[i - 1], s[i]);
        all.insert(s.begin(), s.end());
    }
    // 4 threads × 5000 calls gives 20000 values, and all of them must be distinct.
    EXPECT_EQ(all.size(), 20000u);
    // Restores the default tick source for later tests.
    eventstate_settickfn(nullptr);
}

// The Part's draw from a fresh generator with the seed given.
std::vector<t_atom_long> expected_draws(int32_t range, int32_t seed, int count)
{
    // The seed is negated and the table and last value start empty, matching a freshly seeded box.
    int32_t s = -seed, table[32] = {}, last = 0;
    std::vector<t_atom_long> out;
    for (int i = 0; i < count; ++i) {
        int64_t v = ran1s(&s, table, &last);
        // Up to 32766 the value is scaled rather than reduced modulo the range. For example, with
        // range 100 and v % 32767 = 16384, (100 × 16384) >> 15 = 50. Larger ranges use v % range.
        out.push_back(range <= 32766 ? (range * (v % 32767)) >> 15 : v % range);
    }
    return out;
}

std::vector<t_atom_long> draws(t_object *x, int count)
{
    OutletRecorder rec(x);
    for (int i = 0; i < count; ++i)
        send(x, "bang");
    std::vector<t_atom_long> out;
    for (const std::string &m : rec.take())
        out.push_back(std::stoll(m.substr(3)));
    return out;
}

TEST_F(NumbersTest, Random)
{
    // With no range given, every draw is 0, and setting the range to 0 keeps it that way.
    t_object *zero = box_new("random");
    EXPECT_EQ(draws(zero, 20), std::vector<t_atom_long>(20, 0));
    send(zero, 1, "0");
    EXPECT_EQ(draws(zero, 5), std::vector<t_atom_long>(5, 0));
    object_free(zero);

    t_object *a = box_new("random 100 7"), *b = box_new("random 100 7");
    std::vector<t_atom_long> first = draws(a, 50);
    EXPECT_EQ(first, draws(b, 50));
    EXPECT_EQ(first, expected_draws(100, 7, 50));
    // Reseeding with the same seed replays the same sequence.
    send(a, "seed 7");
    EXPECT_EQ(draws(a, 50), first);
    // A range of 1 can only produce 0.
    send(a, 1, "1");
    EXPECT_EQ(draws(a, 5), std::vector<t_atom_long>(5, 0));
    object_free(a);
    object_free(b);

    // These three ranges cover the last scaled case, the first modulo case and a large modulo
    // case.
    for (int32_t range : {32766, 32767, 1000000}) {
        t_object *x = box_new("random " + std::to_string(range) + " 3");
        std::vector<t_atom_long> d = draws(x, 200);
        EXPECT_EQ(d, expected_draws(range, 3, 200)) << range;
        for (t_atom_long v : d) {
            EXPECT_GE(v, 0);
            EXPECT_LT(v, range);
        }
        object_free(x);
    }
    // Seeded from the clock: values still lie in the range.
    t_object *c = box_new("random 10");
    for (t_atom_long v : draws(c, 100)) {
        EXPECT_GE(v, 0);
        EXPECT_LT(v, 10);
    }
    // A seed of 0 still produces draws.
    send(c, "seed 0");
    EXPECT_EQ(draws(c, 3).size(), 3u);
    object_free(c);
}

TEST_F(NumbersTest, AssistanceTexts)
{
    struct Row {
        const char *box;
        long kind, index;
        const char *text;
    };
    // Kind 1 asks for an inlet's text and kind 2 for an outlet's. Each text begins with a space.
    const Row rows[] = {
        {"int", 1, 0, " bang Outputs Value, int Sets and Outputs Value"},
        {"int", 1, 1, " Set Value Without Output"},
        {"f", 2, 0, " Value"},
        {"abs", 1, 0, " Input for Absolute Value"},
        {"abs", 2, 0, " Absolute Value of Input"},
        {"accum", 1, 2, " Multiplies Current Value by Input"},
        {"accum", 2, 0, " Accumulator Output"},
        {"change", 2, 2, " 1 for Logical Transition from Non-Zero to 0"},
        {"bag", 1, 0, " list Adds Items, bang Dumps Items"},
        {"bag", 2, 0, " Output for Items When bang is Received"},
        {"random", 1, 1, " Set the Random Number Range"},
    };
    for (const Row &r : rows) {
        t_object *x = box_new(r.box);
        char text[ASSIST_STRING_MAXSIZE] = "";
        object_method(x, gensym("assist"), nullptr, r.kind, r.index, text);
        EXPECT_STREQ(text, r.text) << r.box;
        object_free(x);
    }
}

} // namespace
