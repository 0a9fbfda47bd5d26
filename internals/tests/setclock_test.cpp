// setclock: the modes, names and shadows, clients scheduled on a setclock's time, and the
// transport's fixed-unit time objects bound to one.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/kernel/atom.h"
#include "core/kernel/attr.h"
#include "core/kernel/class.h"
#include "core/kernel/globalsymbol.h"
#include "core/kernel/kernel_internal.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/shims.h"
#include "core/kernel/symbol.h"
#include "core/kernel/typedmess.h"
#include "core/sched/clock.h"
#include "core/sched/qelem.h"
#include "core/sched/scheduler.h"
#include "internals/setclock.h"
#include "itmlib/itm.h"
#include "itmlib/itm_time.h"
#include "tests/support/model/builtins_test_boot.h"
#include "tests/support/test_kernel.h"

using nox_test::OutletRecorder;
using nox_test::box_new;
using nox_test::send;

namespace {

using Log = std::vector<std::string>;

double g_now = 0;

// A client of a setclock: its clock logs "<tag>@<setclock time>" when it fires.
struct Client {
    std::string tag;
    t_object *base = nullptr; // whose time is read while firing
    Log *log = nullptr;
    t_clock *clock = nullptr;
    t_object *free_when_fired = nullptr;
};

void client_fire(Client *c)
{
    char buf[64];
    snprintf(buf, sizeof buf, "%s@%g", c->tag.c_str(), setclock_fgettime(c->base));
    c->log->push_back(buf);
    if (c->free_when_fired) {
        t_object *x = c->free_when_fired;
        c->free_when_fired = nullptr;
        object_free(x);
    }
}

class SetclockTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        builtins_test_boot();
        g_now = 1000;
        sched_settimesource([] { return g_now; });
        scheduler_settime(scheduler_getglobal(0), g_now);
        nox_test_console_clear();
    }
    void TearDown() override
    {
        for (Client *c : clients_) {
            clock_free(c->clock);
            delete c;
        }
        for (t_object *x : objects_)
            object_free(x);
        exttime_set(0);
        sched_settimesource(nullptr);
    }
    // Polls the scheduler at the current time.
    void poll()
    {
        double now = g_now;
        sched_takepoll(0, &now);
    }
    // Polls the scheduler at every millisecond up to and including t.
    void advance_to(double t)
    {
        while (g_now < t) {
            g_now = std::fmin(t, std::floor(g_now) + 1);
            double now = g_now;
            sched_takepoll(0, &now);
        }
    }
    // A setclock kept until the end of the test unless freed by hand (then call forget).
    t_object *make(const std::string &text)
    {
        t_object *x = box_new(text);
        if (x)
            objects_.push_back(x);
        return x;
    }
    void destroy(t_object *x)
    {
        std::erase(objects_, x);
        object_free(x);
    }
    Client *client(const std::string &tag, t_object *base)
    {
        auto *c = new Client;
        c->tag = tag;
        c->base = base;
        c->log = &fired_;
        c->clock = clock_new_withscheduler(c, reinterpret_cast<t_clockfn>(reinterpret_cast<void (*)(void)>(client_fire)), scheduler_getglobal(0));
        clients_.push_back(c);
        return c;
    }
    static std::string bang(t_object *x)
    {
        OutletRecorder r(x);
        send(x, "bang");
        Log out = r.take();
        return out.empty() ? "<nothing>" : out[0];
    }
    Log take_fired()
    {
        Log l;
        l.swap(fired_);
        return l;
    }

    std::vector<t_object *> objects_;
    std::vector<Client *> clients_;
    Log fired_;
};

TEST_F(SetclockTest, AddFiresClientsAtTheirDueTimeInOrder)
{
    t_object *foo = make("setclock sc_add add");
    ASSERT_NE(foo, nullptr);
    Client *a = client("a", foo);
    Client *b = client("b", foo);
    Client *c = client("c", foo);
    setclock_fdelay(foo, a->clock, 12);
    setclock_delay(foo, b->clock, 15);
    setclock_fdelay(foo, c->clock, 12); // same due time as a, scheduled later: fires after it
    EXPECT_TRUE(clock_isset(a->clock));

    send(foo, "10");
    EXPECT_TRUE(take_fired().empty());
    EXPECT_EQ(bang(foo), "0: 10.0");
    send(foo, "5");
    EXPECT_EQ(take_fired(), (Log{"a@12", "c@12", "b@15"}));
    EXPECT_EQ(bang(foo), "0: 15.0"); // the time is back after the clients ran
    EXPECT_FALSE(clock_isset(a->clock));

    // scheduler time moves nothing in add mode
    setclock_fdelay(foo, a->clock, 1);
    advance_to(2000);
    EXPECT_TRUE(take_fired().empty());
    EXPECT_DOUBLE_EQ(setclock_fgettime(foo), 15);
    EXPECT_EQ(setclock_gettime(foo), 15);
    double out = 0;
    EXPECT_DOUBLE_EQ(setclock_getftime(foo, &out), 15);
    EXPECT_DOUBLE_EQ(out, 15);
}

TEST_F(SetclockTest, PassAndSet)
{
    t_object *p = make("setclock sc_pass");
    send(p, "100");
    EXPECT_EQ(bang(p), "0: 100.0");
    Client *a = client("a", p);
    setclock_fdelay(p, a->clock, 10);
    send(p, "set 40"); // pass: sets the time (backwards here)
    EXPECT_EQ(bang(p), "0: 40.0");
    send(p, "110");
    EXPECT_EQ(take_fired(), (Log{"a@110"}));
    EXPECT_EQ(setclock_getmode(p), 1);

    t_object *m = make("setclock sc_setmul mul");
    double before = setclock_fgettime(m);
    send(m, "set 40"); // mul: offsets the time (and ticks once)
    EXPECT_DOUBLE_EQ(setclock_fgettime(m), before + 40 + 5);
    EXPECT_EQ(setclock_getmode(m), 0);
}

TEST_F(SetclockTest, MulAdvancesAtItsRate)
{
    t_object *m = make("setclock sc_mul mul 2");
    poll(); // the ticker starts at once
    double t0 = setclock_fgettime(m);
    EXPECT_DOUBLE_EQ(t0, 1000 + 2.5);
    advance_to(1005);
    EXPECT_DOUBLE_EQ(setclock_fgettime(m), t0 + 2.5);
    advance_to(1100);
    EXPECT_DOUBLE_EQ(setclock_fgettime(m), t0 + 50);

    // a client 10 ahead on a half-speed time fires 20 ms of scheduler time later
    Client *a = client("a", m);
    setclock_fdelay(m, a->clock, 10);
    advance_to(1115);
    EXPECT_TRUE(take_fired().empty());
    advance_to(1120);
    EXPECT_EQ(take_fired().size(), 1u);

    // multiplier 0 acts as 1, at construction and as input
    t_object *one = make("setclock sc_mul0 mul 0");
    advance_to(1121);
    double t1 = setclock_fgettime(one);
    advance_to(1221);
    EXPECT_DOUBLE_EQ(setclock_fgettime(one), t1 + 100);
    send(one, "0"); // restarts the ticker at once: ticks at 1221, 1226, ... 1316
    advance_to(1316);
    EXPECT_DOUBLE_EQ(setclock_fgettime(one), t1 + 200);
    send(one, "4"); // a new multiplier: 1.25 per tick, from a tick at once
    EXPECT_DOUBLE_EQ(setclock_fgettime(one), t1 + 200);
    advance_to(1331);
    EXPECT_DOUBLE_EQ(setclock_fgettime(one), t1 + 205);
}

TEST_F(SetclockTest, IntervalIsKeptInRange)
{
    struct Case {
        const char *interval;
        double step; // how far one tick moves a mul 1 time
    };
    for (const Case &c : {Case{"0", 0.001}, Case{"100000", 50000}, Case{"20", 20}, Case{"-3", 0.001}}) {
        t_object *m = make("setclock sc_interval mul 1");
        advance_to(g_now + 1); // past the first tick; the next is 5 ms after it
        double t = setclock_fgettime(m);
        send(m, 1, c.interval);
        advance_to(g_now + 4); // the tick already set still comes after 5 ms
        EXPECT_DOUBLE_EQ(setclock_fgettime(m), t + c.step) << c.interval;
        destroy(m);
    }
}

TEST_F(SetclockTest, InterpMovesByTheInputOverTheMeasuredPeriod)
{
    t_object *x = make("setclock sc_interp interp");
    send(x, "10"); // first input: no period known yet
    EXPECT_DOUBLE_EQ(std::round(setclock_fgettime(x)), 1000); // interp reads the scheduler's time
    advance_to(1010);
    send(x, "10"); // base 10, 10 per 10 ms, ticks every 5 ms, the first at once
    EXPECT_EQ(bang(x), "0: 10.0");
    poll();
    EXPECT_EQ(bang(x), "0: 15.0");
    advance_to(1015);
    EXPECT_EQ(bang(x), "0: 19.0"); // never past base + last input - 1
    advance_to(1040);
    EXPECT_EQ(bang(x), "0: 19.0");

    Client *a = client("a", x);
    setclock_fdelay(x, a->clock, 0.5); // due 19.5: the catch-up at the next input reaches 19 only
    advance_to(1050);
    send(x, "20"); // base 20 now: a fires on the tick that follows
    EXPECT_TRUE(take_fired().empty());
    poll();
    EXPECT_EQ(take_fired().size(), 1u);

    send(x, "reset 7");
    EXPECT_EQ(bang(x), "0: 7.0");
    advance_to(1055);
    // the next tick goes on from 7: 20 over the 40 ms period is 2.5 per tick
    EXPECT_EQ(bang(x), "0: 9.5");
}

TEST_F(SetclockTest, ShadowsForwardAndTakeOver)
{
    t_object *first = make("setclock sc_shadow mul 2");
    t_object *second = make("setclock sc_shadow mul 2");
    ASSERT_NE(second, nullptr);
    t_symbol *name = gensym("sc_shadow");
    EXPECT_EQ(name->thing, first);
    poll();
    EXPECT_EQ(bang(second), bang(first));
    send(second, "set 100"); // forwarded to the primary
    EXPECT_DOUBLE_EQ(setclock_fgettime(first), 1000 + 2.5 + 100 + 2.5);

    destroy(first);
    EXPECT_EQ(name->thing, second);
    advance_to(1001);
    double t = setclock_fgettime(second);
    advance_to(1101);
    EXPECT_DOUBLE_EQ(setclock_fgettime(second), t + 50); // its own ticker

    destroy(second);
    EXPECT_EQ(name->thing, nullptr);
}

TEST_F(SetclockTest, RefusedNamesAndModes)
{
    t_object *bogus = make("setclock sc_bogus bogus");
    ASSERT_NE(bogus, nullptr);
    EXPECT_TRUE(nox_test_console_contains("error: setclock: no mode bogus"));
    send(bogus, "10");
    EXPECT_EQ(bang(bogus), "<nothing>");

    // a name bound to another object
    t_object *other = make("setclock sc_other add");
    gensym("sc_taken2")->thing = reinterpret_cast<t_object *>(scheduler_getglobal(0));
    t_object *inuse2 = make("setclock sc_taken2 add");
    ASSERT_NE(inuse2, nullptr);
    EXPECT_TRUE(nox_test_console_contains("sc_taken2 in use"));
    EXPECT_EQ(bang(inuse2), "<nothing>");
    destroy(inuse2); // never unbinds the other object
    EXPECT_EQ(gensym("sc_taken2")->thing, reinterpret_cast<t_object *>(scheduler_getglobal(0)));
    gensym("sc_taken2")->thing = nullptr;

    nox_test_console_clear();
    send(other, "clock sc_unbound");
    EXPECT_TRUE(nox_test_console_contains("sc_unbound not a setclock"));

    for (const char *text : {"setclock", "setclock 5 add"}) {
        nox_test_console_clear();
        EXPECT_EQ(box_new(text), nullptr) << text;
        EXPECT_TRUE(nox_test_console_contains("setclock: bad arguments")) << text;
    }
}

TEST_F(SetclockTest, UnsetAndFreeTakeAClientOffTheList)
{
    t_object *foo = make("setclock sc_unset add");
    Client *a = client("a", foo);
    Client *b = client("b", foo);
    Client *c = client("c", foo);
    setclock_fdelay(foo, a->clock, 5);
    setclock_fdelay(foo, b->clock, 6);
    setclock_fdelay(foo, c->clock, 7);
    setclock_unset(foo, a->clock);
    EXPECT_FALSE(clock_isset(a->clock));
    clock_free(b->clock);
    b->clock = nullptr;
    clock_unset(c->clock);
    setclock_fdelay(foo, c->clock, 8);
    send(foo, "20");
    EXPECT_EQ(take_fired(), (Log{"c@8"}));

    // a client moved from the scheduler to a setclock and back
    clock_fdelay(a->clock, 10);
    setclock_fdelay(foo, a->clock, 1);
    advance_to(1020);
    EXPECT_TRUE(take_fired().empty());
    setclock_fdelay(nullptr, a->clock, 10);
    send(foo, "100");
    EXPECT_TRUE(take_fired().empty());
    advance_to(1030);
    EXPECT_EQ(take_fired().size(), 1u);

    // no setclock: the scheduler's time
    EXPECT_DOUBLE_EQ(setclock_fgettime(nullptr), 1030);
}

TEST_F(SetclockTest, FreeingTheSetclockDropsItsClients)
{
    t_object *foo = make("setclock sc_drop add");
    Client *a = client("a", foo);
    setclock_fdelay(foo, a->clock, 5);
    destroy(foo);
    EXPECT_FALSE(clock_isset(a->clock));

    // a client that frees the setclock while it fires ends the firing
    t_object *bar = make("setclock sc_drop2 add");
    Client *b = client("b", bar);
    Client *c = client("c", bar);
    std::erase(objects_, bar);
    b->free_when_fired = bar;
    setclock_fdelay(bar, b->clock, 1);
    setclock_fdelay(bar, c->clock, 2);
    t_atom ten;
    atom_setfloat(&ten, 10);
    typedmess(bar, gensym("float"), 1, &ten); // straight to the method: bar is gone afterwards
    EXPECT_EQ(take_fired(), (Log{"b@1"}));
    EXPECT_FALSE(clock_isset(c->clock));
}

TEST_F(SetclockTest, ExternalJumpKeepsClientSpacing)
{
    exttime_set(0);
    t_object *e = make("setclock sc_ext ext");
    poll();
    Client *a = client("a", e);
    Client *b = client("b", e);
    setclock_fdelay(e, a->clock, 100);
    setclock_fdelay(e, b->clock, 200);
    exttime_set(1000); // a jump: the clients move with it
    advance_to(1005);
    EXPECT_TRUE(take_fired().empty());
    EXPECT_DOUBLE_EQ(setclock_fgettime(e), 1000);
    exttime_set(1100);
    advance_to(1010);
    EXPECT_EQ(take_fired(), (Log{"a@1100"}));
    exttime_set(1250);
    advance_to(1015);
    EXPECT_EQ(take_fired(), (Log{"b@1250"})); // ext reads the external time, not the due time

    // smpte reads a time nothing sets
    t_object *s = make("setclock sc_smpte smpte");
    EXPECT_DOUBLE_EQ(setclock_fgettime(s), 0);
    EXPECT_EQ(setclock_getmode(s), 1);
}

TEST_F(SetclockTest, TickerOnAMasterSetclock)
{
    t_object *master = make("setclock sc_master add");
    t_object *slave = make("setclock sc_slave mul 1");
    advance_to(1001);
    send(slave, "clock sc_master");
    double t = setclock_fgettime(slave);
    advance_to(1100); // the scheduler no longer drives it
    EXPECT_DOUBLE_EQ(setclock_fgettime(slave), t);
    send(master, "5"); // ticks due at 0 and 5 of the master's time
    EXPECT_DOUBLE_EQ(setclock_fgettime(slave), t + 10);

    // the master goes: the ticker returns to the scheduler
    destroy(master);
    advance_to(1101);
    double u = setclock_fgettime(slave);
    advance_to(1111);
    EXPECT_DOUBLE_EQ(setclock_fgettime(slave), u + 10);

    send(slave, "clock"); // back on the scheduler by choice
    advance_to(1121);
    EXPECT_GT(setclock_fgettime(slave), u + 10);
}

TEST_F(SetclockTest, PrintAssistAndList)
{
    t_object *foo = make("setclock sc_print add");
    Client *a = client("a", foo);
    setclock_fdelay(foo, a->clock, 20);
    send(foo, "15");
    nox_test_console_clear();
    object_method(foo, gensym("dblclick"));
    Log lines = nox_test_console_take();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "post: setclock sc_print at 15.0000:");
    EXPECT_EQ(lines[1].rfind("post:  0 time 20.0000 fun ", 0), 0u) << lines[1];

    char text[ASSIST_STRING_MAXSIZE] = "";
    object_method(foo, gensym("assist"), nullptr, 2L, 0L, text);
    EXPECT_STREQ(text, " Current Time of Clock (bang Message)");
    object_method(foo, gensym("assist"), nullptr, 1L, 1L, text);
    EXPECT_STREQ(text, " Time Update Interval");
    object_method(foo, gensym("assist"), nullptr, 1L, 0L, text);
    EXPECT_STREQ(text, " Time Values or Adjustments");

    t_atom list[4];
    ASSERT_EQ(setclock_listclocks(4, list), 2);
    EXPECT_EQ(atom_getsym(list), gensym("sc_print"));
    EXPECT_EQ(atom_getsym(list + 1), gensym("add"));

    setclock_reschedule(foo, 10);
    setclock_empty(foo, 16);
    send(foo, "1");
    EXPECT_EQ(take_fired(), (Log{"a@16"}));
}

// ---- the transport's fixed-unit time objects --------------------------------------------------

struct Owner {
    t_object ob;
    Log *log;
    t_object *base;
};

void owner_fn(Owner *o, long)
{
    char buf[64];
    snprintf(buf, sizeof buf, "owner@%g", setclock_fgettime(o->base));
    o->log->push_back(buf);
}

t_noxclass *owner_class()
{
    static t_noxclass *c = [] {
        t_noxclass *k = class_new("setclock test owner", nullptr, nullptr, sizeof(Owner), nullptr, 0);
        class_time_addattr(k, "interval", "Interval", 0);
        class_register(gensym("nobox"), k);
        return k;
    }();
    return c;
}

TEST_F(SetclockTest, FixedUnitTimeObjectFollowsABoundSetclock)
{
    itm_initclass();
    t_object *foo = make("setclock sc_time_foo add");
    t_object *bar = make("setclock sc_time_bar add");
    auto *owner = static_cast<Owner *>(object_alloc(owner_class()));
    ASSERT_NE(owner, nullptr);
    owner->log = &fired_;
    owner->base = foo;
    t_timeobject *x = time_new(&owner->ob, gensym("interval"),
                               nox_kernel_internal::as_method(owner_fn), TIME_FLAGS_USECLOCK);
    ASSERT_NE(x, nullptr);
    t_atom v[2];
    atom_setfloat(v, 250);
    atom_setsym(v + 1, gensym("ms"));
    ASSERT_EQ(time_setvalue(x, nullptr, 2, v), 0);
    time_setclock(x, gensym("sc_time_foo"));

    time_schedule(x, nullptr);
    advance_to(2000); // scheduler time does not move it
    EXPECT_TRUE(take_fired().empty());
    send(foo, "100");
    send(foo, "100");
    EXPECT_TRUE(take_fired().empty());
    send(foo, "100");
    EXPECT_EQ(take_fired(), (Log{"owner@250"}));

    // rebinding a pending one keeps its remaining time
    time_schedule(x, nullptr); // due at 550 on foo
    send(foo, "100");           // 150 left
    time_setclock(x, gensym("sc_time_bar"));
    owner->base = bar;
    send(foo, "1000");
    EXPECT_TRUE(take_fired().empty());
    send(bar, "149");
    EXPECT_TRUE(take_fired().empty());
    send(bar, "1");
    EXPECT_EQ(take_fired(), (Log{"owner@150"}));

    // stopping takes it off the setclock's list
    time_schedule(x, nullptr);
    time_stop(x);
    send(bar, "1000");
    EXPECT_TRUE(take_fired().empty());

    t_itm_interface *i = itm_interface_getnamed(&owner->ob);
    object_free(x);
    if (i) {
        object_obex_store(&owner->ob, gensym("time"), nullptr);
        object_free(i);
    }
    object_free(owner);
}

} // namespace
