// Tests of connections: the connect-time check, cached methods, removal, inlet-side lists and
// monitors.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "core/kernel/method.h"
#include "core/kernel/tests/outlet_test_probe.h"
#include "core/kernel/typedmess.h"

using namespace ioprobe;

namespace {

class ConnectionTest : public ::testing::Test {
protected:
    void SetUp() override { reset(); }
};

TEST_F(ConnectionTest, TypedOutletsAreCheckedAgainstTheirReceivers)
{
    Probe *owner = make(1);
    t_inlet *ii = intin(owner, 1);
    t_inlet *fi = floatin(owner, 1);
    Probe *floatonly = make(2, 2);
    struct Case {
        const char *type;
        void *receiver;
        t_atom_long refused;
        const char *message; // a fragment of what is posted, or null for silence
    } cases[] = {
        {"int", ii, 0, nullptr},
        {"int", fi, 0, nullptr},
        {"list", ii, 0, nullptr},
        {"bang", ii, 1, "can't connect (ioprobe) to (ioprobe)"},
        {"bang", floatonly, 1, nullptr},
        {"int", floatonly, 0, nullptr},
        {"symbol", floatonly, 1, nullptr},
        {"int", nullptr, 1, nullptr},
    };
    for (const Case &c : cases) {
        Probe *src = make(10, 0, c.type);
        nox_test_console_clear();
        EXPECT_EQ(outlet_canadd(src->out, c.receiver), c.refused ? 0 : 1) << c.type;
        EXPECT_TRUE(nox_test_console_take().empty());
        EXPECT_EQ(outlet_add(src->out, c.receiver), c.refused) << c.type;
        auto lines = nox_test_console_take();
        if (c.message) {
            ASSERT_EQ(lines.size(), 2u);
            EXPECT_NE(lines[0].find(c.message), std::string::npos) << lines[0];
            EXPECT_EQ(lines[0].rfind("error: ", 0), 0u) << lines[0];
            EXPECT_EQ(lines[1], std::string("post: (doesn't match \"") + c.type + "\")");
        } else {
            EXPECT_TRUE(lines.empty()) << c.type;
        }
        object_free(src);
    }
    object_free(owner);
    object_free(floatonly);
}

TEST_F(ConnectionTest, ConnectionsCacheTheReceiversMethod)
{
    Probe *owner = make(1);
    t_inlet *ii = intin(owner, 1);
    Probe *floatonly = make(2, 2);
    Probe *src = make(3, 0, "int");
    outlet_add(src->out, ii);
    EXPECT_EQ(src->out->o_connections->d_fn, (method)egetfn(reinterpret_cast<t_object *>(ii), gensym("int")));
    outlet_add(src->out, floatonly);
    EXPECT_EQ(src->out->o_connections->d_fn, (method)nullfn);
    outlet_int(src->out, 4); // reaches the inlet only; the float-only object gets nothing, silently
    EXPECT_EQ(log(), std::vector<std::string>{"1:in1 4"});
    EXPECT_TRUE(nox_test_console_take().empty());
    object_free(src);
    object_free(owner);
    object_free(floatonly);
}

TEST_F(ConnectionTest, RemovingKeepsBothSidesInStep)
{
    Probe *owner = make(1);
    t_inlet *ii = intin(owner, 1);
    Probe *a = make(2), *b = make(3);
    ASSERT_EQ(outlet_add(a->out, ii), 0);
    ASSERT_EQ(outlet_add(b->out, ii), 0);
    ASSERT_NE(ii->i_connections, nullptr);
    EXPECT_EQ(ii->i_connections->d_fn, reinterpret_cast<method>(b->out)); // newest first
    EXPECT_EQ(ii->i_connections->d_target, b->out->o_connections);
    EXPECT_EQ(outlet_rm(b->out, ii), 0);
    EXPECT_EQ(ii->i_connections->d_fn, reinterpret_cast<method>(a->out));
    EXPECT_EQ(ii->i_connections->d_next, nullptr);
    EXPECT_EQ(b->out->o_connections, nullptr);
    nox_test_console_clear();
    outlet_rm(b->out, ii);
    EXPECT_TRUE(nox_test_console_contains("bug: outlet_rm: wasn't in table"));
    inlet_notify(ii, b->out, nullptr);
    auto lines = nox_test_console_take();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], "bug: disconnect: not in inlet");
    EXPECT_EQ(lines[1], "post: inlet:");
    inlet_notify(ii, reinterpret_cast<t_outlet *>(owner), a->out->o_connections);
    EXPECT_TRUE(nox_test_console_contains("error: inlet: can only be connected to outlets"));
    EXPECT_EQ(outlet_add(reinterpret_cast<t_outlet *>(owner), ii), 1);
    EXPECT_TRUE(nox_test_console_contains("bug: chainapply"));
    object_free(a);
    object_free(b);
    EXPECT_EQ(ii->i_connections, nullptr);
    object_free(owner);
}

TEST_F(ConnectionTest, DllRelinkMovesARecordToTheFront)
{
    t_dll *c = dll_new(nullptr);
    t_dll *b = dll_new(c);
    t_dll *a = dll_new(b);
    dll_relink(c, a);
    EXPECT_EQ(c->d_prev, nullptr);
    EXPECT_EQ(c->d_next, a);
    EXPECT_EQ(a->d_prev, c);
    EXPECT_EQ(b->d_next, nullptr);
    object_free(b); // unlinks itself
    EXPECT_EQ(a->d_next, nullptr);
    object_free(a);
    object_free(c);
}

// A silent check on another thread never turns off the reporting of an add on this one, which
// would refuse a second connection instead of warning and making it.
TEST_F(ConnectionTest, ChecksOnOtherThreadsDoNotChangeWhatAnAddReports)
{
    Probe *src = make(1), *dst = make(2);
    ASSERT_EQ(outlet_add(src->out, dst), 0);
    std::atomic<bool> stop{false};
    std::thread checker([&] {
        while (!stop.load())
            EXPECT_EQ(outlet_canadd(src->out, dst), 0);
    });
    int refused = 0;
    for (int i = 0; i < 200; ++i) {
        refused += outlet_add(src->out, dst) != 0;
        nox_test_console_clear();
    }
    stop = true;
    checker.join();
    EXPECT_EQ(refused, 0);
    object_free(src);
    object_free(dst);
}

struct Tap {
    t_object ob;
    std::vector<std::string> *seen;
};

t_noxclass *tap_class()
{
    static t_noxclass *tc = [] {
        t_noxclass *k = class_new("ioprobe_tap", nullptr, nullptr, sizeof(Tap), nullptr, 0);
        class_addmethod(k, M(+[](Tap *x, t_symbol *s, short argc, t_atom *argv) {
                            std::string v = s->name;
                            for (short i = 0; i < argc; ++i)
                                v += " " + (argv[i].type == atomtype_sym ? std::string(argv[i].value.w_sym->name)
                                                                          : std::to_string(argv[i].value.w_long));
                            x->seen->push_back(v);
                        }),
                        "monitor", atomtype_private, 0);
        return k;
    }();
    return tc;
}

TEST_F(ConnectionTest, MonitorsAreToldOfEveryMessageOnTheirConnection)
{
    std::vector<std::string> seen;
    auto *tap = static_cast<Tap *>(object_alloc(tap_class()));
    tap->seen = &seen;
    Probe *src = make(1, 0, nullptr);
    Probe *dst = make(2), *other = make(3);
    t_symbol *key = gensym("monitor");
    EXPECT_EQ(outlet_addmonitor(src->out, &tap->ob, dst, key, DLL_FLAG_MONITOR), &tap->ob);
    outlet_add(src->out, dst);
    outlet_add(src->out, other);
    EXPECT_EQ(outlet_addmonitor(src->out, &tap->ob, dst, key, DLL_FLAG_MONITOR), nullptr);
    outlet_bang(src->out);
    outlet_int(src->out, 5);
    EXPECT_EQ(seen, (std::vector<std::string>{"bang bang", "int 5"}));
    outlet_removemonitor(src->out, dst, key, DLL_FLAG_MONITOR);
    outlet_int(src->out, 6);
    EXPECT_EQ(seen.size(), 2u);
    // Re-adding and then freeing the connection leaves the monitor alone.
    outlet_addmonitor(src->out, &tap->ob, dst, key, DLL_FLAG_MONITOR);
    outlet_rm(src->out, dst);
    EXPECT_EQ(tap->ob.o_magic, OB_MAGIC);
    object_free(src);
    object_free(dst);
    object_free(other);
    object_free(tap);
}

// Sends nested in another delivery (the common path, which hands the message of an outlet with one
// connection straight to its receiver) follow every change of the list and of its monitors. Each
// change is made on an int, a float and a bang outlet alike.
TEST_F(ConnectionTest, NestedSendsFollowEveryChangeOfTheListAndItsMonitors)
{
    std::vector<std::string> seen;
    auto *tap = static_cast<Tap *>(object_alloc(tap_class()));
    tap->seen = &seen;
    t_symbol *key = gensym("monitor");
    Probe *starter = make(0), *si = make(7, 0, "int"), *sf = make(8, 0, "float"), *sb = make(9, 0, "bang");
    Probe *p = make(1), *q = make(2), *r = make(3);
    const t_outlet *outs[] = {si->out, sf->out, sb->out};
    auto each = [&](auto &&fn) {
        for (const t_outlet *o : outs)
            fn(const_cast<t_outlet *>(o));
    };
    t_outlet *outer = static_cast<t_outlet *>(outlet_new(nullptr, "int"));
    outlet_add(outer, starter);
    on_int() = [&](Probe *x, t_atom_long n) {
        if (x != starter)
            return;
        outlet_int(si->out, n);
        outlet_float(sf->out, 0.0);
        outlet_bang(sb->out);
    };
    const struct {
        std::function<void()> change;
        std::vector<int> receivers; // in the order served
        std::vector<std::string> monitored;
    } steps[] = {
        {[&] { each([&](t_outlet *o) { outlet_add(o, p); }); }, {1}, {}},
        {[&] { each([&](t_outlet *o) { outlet_add(o, q); }); }, {2, 1}, {}},
        {[&] { each([&](t_outlet *o) { outlet_rm(o, q); }); }, {1}, {}},
        {[&] { each([&](t_outlet *o) { outlet_addmonitor(o, &tap->ob, p, key, DLL_FLAG_MONITOR); }); },
         {1},
         {"int 3", "float 0", "bang bang"}},
        {[&] { each([&](t_outlet *o) { outlet_removemonitor(o, p, key, DLL_FLAG_MONITOR); }); }, {1}, {}},
        {[&] { each([&](t_outlet *o) { outlet_rm(o, p); outlet_add(o, r); }); }, {3}, {}},
        {[&] { each([&](t_outlet *o) { outlet_rm(o, r); }); }, {}, {}},
    };
    t_atom_long n = 0;
    for (const auto &step : steps) {
        step.change();
        log().clear();
        seen.clear();
        outlet_int(outer, n);
        std::vector<std::string> want = {"0:int " + std::to_string(n)};
        for (const std::string &what : {"int " + std::to_string(n), std::string("float 0"), std::string("bang")})
            for (int id : step.receivers)
                want.push_back(std::to_string(id) + ":" + what);
        EXPECT_EQ(log(), want) << "step " << n;
        EXPECT_EQ(seen, step.monitored) << "step " << n;
        ++n;
    }
    on_int() = nullptr;
    object_free(outer);
    for (Probe *x : {starter, si, sf, sb, p, q, r})
        object_free(x);
    object_free(tap);
}

// The direct hand-over of a nested send passes monitors over, so it must stop while any connection
// has one, however the monitor was set: also through the record itself, and also for outlets made
// before the outlet class changed (those take the full check). Freeing a monitored connection
// gives the common path back.
TEST_F(ConnectionTest, NestedSendsTellMonitorsSetOnTheRecordAndSurviveAClassChange)
{
    std::vector<std::string> seen;
    auto *tap = static_cast<Tap *>(object_alloc(tap_class()));
    tap->seen = &seen;
    t_symbol *key = gensym("monitor");
    Probe *starter = make(0), *early = make(1), *sink = make(2);
    // Methods added to the outlet class move its method list; outlets made before keep the old one.
    class_addmethod(outlet_getclass(), M(outlet_bang), "connectiontest_extra", 0);
    Probe *late = make(3);
    outlet_add(early->out, sink);
    outlet_add(late->out, sink);
    t_outlet *outer = static_cast<t_outlet *>(outlet_new(nullptr, "int"));
    outlet_add(outer, starter);
    on_int() = [&](Probe *x, t_atom_long n) {
        if (x != starter)
            return;
        outlet_int(early->out, n);
        outlet_int(late->out, n + 10);
    };
    outlet_int(outer, 1);
    EXPECT_EQ(log(), (std::vector<std::string>{"0:int 1", "2:int 1", "2:int 11"}));

    t_dll *record = late->out->o_connections;
    ASSERT_NE(record, nullptr);
    dll_addentry(record, DLL_FLAG_MONITOR, key, &tap->ob);
    log().clear();
    outlet_int(outer, 2);
    EXPECT_EQ(seen, (std::vector<std::string>{"int 12"}));
    EXPECT_EQ(log(), (std::vector<std::string>{"0:int 2", "2:int 2", "2:int 12"}));

    // The monitored connection goes; deliveries go on as before and tell nobody.
    outlet_rm(late->out, sink);
    seen.clear();
    log().clear();
    outlet_int(outer, 3);
    EXPECT_TRUE(seen.empty());
    EXPECT_EQ(log(), (std::vector<std::string>{"0:int 3", "2:int 3"}));
    on_int() = nullptr;
    object_free(outer);
    for (Probe *x : {starter, early, sink, late})
        object_free(x);
    object_free(tap);
}

} // namespace

namespace {

// Reordering puts the given receivers first in the order given; the others follow as they were;
// unknown or repeated receivers change nothing; both link directions stay consistent.
TEST_F(ConnectionTest, ReorderFollowsTheReceiversGiven)
{
    Probe *src = make(1);
    Probe *r[4];
    for (int i = 0; i < 4; i++) {
        r[i] = make(10 + i);
        ASSERT_EQ(outlet_add(src->out, r[i]), 0);
    }
    // Newest first: 13 12 11 10.
    Probe *stranger = make(99);
    struct Case {
        std::vector<void *> given;
        std::vector<std::string> served;
    } cases[] = {
        {{r[0], r[1], r[2], r[3]}, {"10:int 1", "11:int 1", "12:int 1", "13:int 1"}},
        {{r[2]}, {"12:int 1", "10:int 1", "11:int 1", "13:int 1"}},
        {{stranger, r[3], r[3]}, {"13:int 1", "12:int 1", "10:int 1", "11:int 1"}}, // named twice, taken once
        {{}, {"13:int 1", "12:int 1", "10:int 1", "11:int 1"}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(outlet_reorder(src->out, static_cast<long>(c.given.size()), c.given.data()), 0);
        log().clear();
        outlet_int(src->out, 1);
        EXPECT_EQ(log(), c.served);
        t_dll *prev = nullptr;
        for (t_dll *d = src->out->o_connections; d; prev = d, d = d->d_next)
            EXPECT_EQ(d->d_prev, prev);
    }
    // Removing after a reorder still finds the record and keeps the list whole.
    EXPECT_EQ(outlet_rm(src->out, r[0]), 0);
    log().clear();
    outlet_int(src->out, 2);
    EXPECT_EQ(log(), (std::vector<std::string>{"13:int 2", "12:int 2", "11:int 2"}));
    EXPECT_EQ(outlet_reorder(reinterpret_cast<t_outlet *>(stranger), 0, nullptr), -1);
    object_free(src);
    for (Probe *p : r)
        object_free(p);
    object_free(stranger);
}

} // namespace
