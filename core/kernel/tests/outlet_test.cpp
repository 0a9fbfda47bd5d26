// Tests of outlets and message delivery: order, stdlist, receivers that change the connections
// while they are served, the stack-overflow guard, substmess and the per-thread record.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <thread>

#include "core/kernel/method.h"
#include "core/kernel/tests/outlet_test_probe.h"
#include "core/kernel/tests/small_stack.h"
#include "core/kernel/typedmess.h"
#include "core/sched/qelem.h"

namespace outlet_test {

using namespace ioprobe;
using ioprobe::Probe;  // not the Probe of another test file merged into the same unity compile

namespace {

class OutletTest : public ::testing::Test {
protected:
    void SetUp() override { reset(); }
    void TearDown() override
    {
        on_int() = nullptr;
        outlet_setpatcherhooks(nullptr);
    }
};

TEST_F(OutletTest, ConnectionsAreServedNewestFirstAndDuplicatesTwice)
{
    Probe *src = make(0);
    Probe *p = make(1), *q = make(2), *r = make(3);
    for (Probe *x : {p, q, r})
        ASSERT_EQ(outlet_add(src->out, x), 0);
    EXPECT_EQ(outlet_int(src->out, 5), (void *)1);
    EXPECT_EQ(log(), (std::vector<std::string>{"3:int 5", "2:int 5", "1:int 5"}));

    nox_test_console_clear();
    EXPECT_EQ(outlet_canadd(src->out, q), 0);
    EXPECT_TRUE(nox_test_console_take().empty());
    EXPECT_EQ(outlet_add(src->out, q), 0);
    EXPECT_TRUE(nox_test_console_contains("warning: outlet_add: already in table"));
    log().clear();
    outlet_int(src->out, 6);
    EXPECT_EQ(log(), (std::vector<std::string>{"2:int 6", "3:int 6", "2:int 6", "1:int 6"}));
    for (Probe *x : {src, p, q, r})
        object_free(x);
}

TEST_F(OutletTest, EachSendingCallHandsOverItsMessage)
{
    Probe *list = make(1, 1);
    Probe *plain = make(2);
    auto *un = static_cast<t_outlet *>(outlet_new(nullptr, nullptr));
    ASSERT_EQ(outlet_add(un, plain), 0);
    ASSERT_EQ(outlet_add(un, list), 0);
    t_atom av[3];
    atom_setlong(av, 1);
    atom_setfloat(av + 1, 2.5);
    atom_setsym(av + 2, gensym("x"));
    struct Case {
        std::function<void *()> send;
        std::vector<std::string> expect;
    } cases[] = {
        {[&] { return outlet_bang(un); }, {"1:bang", "2:bang"}},
        {[&] { return outlet_int(un, -4); }, {"1:int -4", "2:int -4"}},
        {[&] { return outlet_float(un, 1.5); }, {"1:float 1.5", "2:float 1.5"}},
        {[&] { return outlet_list(un, gensym("list"), 3, av); }, {"1:list 3", "2:int 1"}},
        {[&] { return outlet_list(un, gensym("list"), 0, av); }, {}},
        {[&] { return outlet_anything(un, gensym("foo"), 2, av); }, {"1:anything foo 2"}},
    };
    for (const Case &c : cases) {
        log().clear();
        nox_test_console_clear();
        EXPECT_EQ(c.send(), (void *)1);
        EXPECT_EQ(log(), c.expect);
    }
    // plain has no "foo" and no "anything": reported and passed over.
    EXPECT_TRUE(nox_test_console_contains("doesn't understand \"foo\""));
    object_free(un);
    object_free(list);
    object_free(plain);
}

TEST_F(OutletTest, UntypedOutletReportsAReceiverWithoutTheMethod)
{
    Probe *f = make(1, 2); // only "float"
    Probe *g = make(2);
    auto *un = static_cast<t_outlet *>(outlet_new(nullptr, nullptr));
    outlet_add(un, g);
    outlet_add(un, f);
    outlet_int(un, 3);
    EXPECT_TRUE(nox_test_console_contains("doesn't understand \"int\""));
    EXPECT_EQ(log(), std::vector<std::string>{"2:int 3"}); // delivery went on
    object_free(un);
    object_free(f);
    object_free(g);
}

TEST_F(OutletTest, StdlistSpreadsAListOverTheInlets)
{
    Probe *x = make(1);
    intin(x, 3);
    intin(x, 2);
    intin(x, 1); // the chain is in1, in2, in3
    t_atom av[4];
    atom_setlong(av, 1);
    atom_setfloat(av + 1, 2.5);
    atom_setsym(av + 2, gensym("foo"));
    atom_setlong(av + 3, 4);
    stdlist(x, gensym("list"), 4, av);
    EXPECT_EQ(log(), (std::vector<std::string>{"1:in1 2", "1:in3 4", "1:int 1"}));
    log().clear();
    stdlist(x, gensym("list"), 1, av + 1);
    EXPECT_EQ(log(), std::vector<std::string>{"1:float 2.5"});
    log().clear();
    stdlist(x, gensym("list"), 0, av);
    EXPECT_TRUE(log().empty());
    // Through a typed list outlet the same spread happens.
    Probe *src = make(2, 0, "list");
    ASSERT_EQ(outlet_add(src->out, x), 0);
    log().clear();
    outlet_list(src->out, gensym("list"), 4, av);
    EXPECT_EQ(log(), (std::vector<std::string>{"1:in1 2", "1:in3 4", "1:int 1"}));
    object_free(src);
    object_free(x);
}

// Receivers that change the sending outlet's connections, delete inlets or free objects while
// they are being served: delivery goes on safely with what is left. Each case runs with the send
// made at top level and made from inside another delivery (the common path of a nested send).
// A connection that is the last one when the walk reaches it ends the walk: one put behind it
// while it is served waits for the next message, as one added at the head does.
TEST_F(OutletTest, DeliverySurvivesReceiversThatDisconnectOrFree)
{
    enum Action { rm_self, rm_next, delete_next_inlet, free_sender, free_next_receiver, add_new, add_behind_last };
    struct Case {
        Action action;
        long actor;                       // the probe whose int method acts
        std::vector<std::string> during; // what the first send delivers
        std::vector<std::string> after;  // what a second send delivers (none when the sender is gone)
    } cases[] = {
        {rm_self, 3, {"3:1", "2:1", "1:1"}, {"2:2", "1:2"}},
        {rm_next, 3, {"3:1", "1:1"}, {"3:2", "1:2"}},
        {delete_next_inlet, 3, {"3:1", "1:1"}, {"3:2", "1:2"}},
        {free_sender, 3, {"3:1"}, {}},
        {free_next_receiver, 3, {"3:1", "1:1"}, {"3:2", "1:2"}},
        {add_new, 3, {"3:1", "2:1", "1:1"}, {"9:2", "3:2", "2:2", "1:2"}},
        {add_behind_last, 1, {"3:1", "2:1", "1:1"}, {"3:2", "2:2", "1:2", "9:2"}},
    };
    // "id:value" whatever method got the value; the nested case's starter (id 7) left out.
    auto values = [] {
        std::vector<std::string> v;
        for (const auto &s : log())
            if (s.compare(0, 2, "7:") != 0)
                v.push_back(s.substr(0, 2) + s.substr(s.rfind(' ') + 1));
        return v;
    };
    for (bool nested : {false, true}) {
        for (const Case &c : cases) {
            reset();
            Probe *src = make(0);
            Probe *p = make(1), *q = make(2), *r = make(3), *extra = make(9);
            Probe *starter = make(7);
            t_outlet *outer = static_cast<t_outlet *>(outlet_new(nullptr, "int"));
            outlet_add(outer, starter);
            t_inlet *qi = intin(q, 1); // q is reached through this inlet record
            outlet_add(src->out, p);
            outlet_add(src->out, qi);
            outlet_add(src->out, r);
            bool src_gone = false, q_gone = false;
            on_int() = [&](Probe *x, t_atom_long n) {
                if (x == starter) {
                    outlet_int(src->out, n);
                    return;
                }
                if (x->id != c.actor)
                    return;
                switch (c.action) {
                case rm_self: outlet_rm(src->out, r); break;
                case rm_next: outlet_rm(src->out, qi); break;
                case delete_next_inlet: inlet_delete(qi); break;
                case free_sender: object_free(src); src_gone = true; break;
                case free_next_receiver: object_free(q); q_gone = true; break;
                case add_new: outlet_add(src->out, extra); break;
                case add_behind_last: {
                    outlet_add(src->out, extra);
                    void *order[] = {r, qi, p, extra};
                    outlet_reorder(src->out, 4, order);
                    break;
                }
                }
            };
            const std::string what = std::string(nested ? "nested" : "top level") + ", case " + std::to_string(c.action);
            if (nested)
                outlet_int(outer, 1);
            else
                outlet_int(src->out, 1);
            EXPECT_EQ(values(), c.during) << what;
            on_int() = [&](Probe *x, t_atom_long n) {
                if (x == starter)
                    outlet_int(src->out, n);
            };
            log().clear();
            if (!src_gone) {
                if (nested)
                    outlet_int(outer, 2);
                else
                    outlet_int(src->out, 2);
                object_free(src);
            }
            on_int() = nullptr;
            EXPECT_EQ(values(), c.after) << what;
            if (!q_gone)
                object_free(q);
            object_free(outer);
            for (Probe *x : {p, r, extra, starter})
                object_free(x);
        }
    }
}

// An object whose outlet leads back to its own inlet, inside a test patcher.
struct OverflowFixture : OutletTest {
    t_object *patcher = nullptr;
    Probe *loop = nullptr;
    static inline t_object *s_listener = nullptr;
    static inline int s_shown = 0;

    void SetUp() override
    {
        OutletTest::SetUp();
        patcher = static_cast<t_object *>(object_alloc(probe_class(0)));
        loop = make(1);
        object_obex_store(&loop->ob, gensym("#P"), patcher);
        ASSERT_EQ(outlet_add(loop->out, loop), 0);
        on_int() = [](Probe *x, t_atom_long n) { outlet_int(x->out, n + 1); };
        s_listener = nullptr;
        s_shown = 0;
    }
    void TearDown() override
    {
        on_int() = nullptr;
        object_free(loop);
        object_free(patcher);
        OutletTest::TearDown();
    }
};

TEST_F(OverflowFixture, ACycleDisablesThePatchersOutletsUntilTheErrorIsDismissed)
{
    t_outlet_patcherhooks hooks = {};
    hooks.error_obtrusive = [](t_object *, t_object *, const char *text, t_object *listener) {
        EXPECT_STREQ(text, "stack overflow -- outlets are disabled until this message is cleared");
        s_listener = listener;
        ++s_shown;
    };
    outlet_setpatcherhooks(&hooks);
    EXPECT_EQ(outlet_insideoverflow_get(), 0);
    EXPECT_EQ(outlet_int(loop->out, 0), (void *)1); // the outermost call itself went through
    EXPECT_GT(log().size(), 100u);
    EXPECT_EQ(outlet_lastoverflowowner(), &loop->ob);
    EXPECT_EQ(object_patcher_outletsdisabled(&loop->ob), 1);
    EXPECT_EQ(outlet_insideoverflow_get(), 1); // one disabled patcher, no thread unwinding
    sched_dequeue(); // the error is shown from the main thread's queue
    ASSERT_EQ(s_shown, 1);
    ASSERT_NE(s_listener, nullptr);

    // Outlets stay off, also after the scheduler's alert has been answered.
    outlet_resume();
    EXPECT_EQ(outlet_lastoverflowowner(), nullptr);
    on_int() = nullptr;
    log().clear();
    EXPECT_EQ(outlet_int(loop->out, 0), nullptr);
    EXPECT_TRUE(log().empty());

    object_method(s_listener, gensym("errordismissed"));
    EXPECT_EQ(object_patcher_outletsdisabled(&loop->ob), 0);
    EXPECT_EQ(outlet_insideoverflow_get(), 0);
    EXPECT_EQ(outlet_int(loop->out, 7), (void *)1);
    EXPECT_EQ(log(), std::vector<std::string>{"1:int 7"});
}

TEST_F(OverflowFixture, WithoutAWindowTheErrorIsPostedAgainstTheObject)
{
    // The patcher record's flag byte, as the patcher model would hand it over.
    static char flag = 0;
    t_outlet_patcherhooks hooks = {};
    hooks.outletsdisabled = [](t_object *) { return &flag; };
    outlet_setpatcherhooks(&hooks);
    outlet_int(loop->out, 0);
    sched_dequeue();
    auto lines = nox_test_console_take_lines();
    bool found = false;
    for (const auto &l : lines)
        if (l.str().find("error: ") == 0 &&
            l.text.find("stack overflow -- outlets are disabled until this message is cleared") != std::string::npos) {
            found = true;
            EXPECT_EQ(l.object, &loop->ob);
        }
    EXPECT_TRUE(found);
    EXPECT_EQ(object_patcher_outletsdisabled(&loop->ob), 1);
    EXPECT_EQ(flag, 1);
    // Nothing dismisses it; put the patcher back as a dismissal would, for the tests that follow.
    flag = 0;
    outlet_insideoverflow_decrement();
}

TEST_F(OutletTest, AnOverflowOutsideAnyPatcherDisablesNothing)
{
    Probe *x = make(1);
    auto *o = static_cast<t_outlet *>(outlet_new(x, "int"));
    ASSERT_EQ(outlet_add(o, x), 0);
    // The first outlet (made last, at the head) has no connection: no fallback patcher.
    on_int() = [o](Probe *, t_atom_long n) { outlet_int(o, n + 1); };
    const t_atom_long before = outlet_insideoverflow_get();
    outlet_int(o, 0);
    on_int() = nullptr;
    EXPECT_EQ(outlet_insideoverflow_get(), before);
    EXPECT_EQ(object_patcher_outletsdisabled(&x->ob), 0);
    log().clear();
    EXPECT_EQ(outlet_int(o, 1), (void *)1);
    EXPECT_EQ(log(), std::vector<std::string>{"1:int 1"});
    object_free(x);
}

TEST_F(OutletTest, QueriesOnTheOutletChain)
{
    Probe *x = make(1); // "int" outlet, made first
    auto *b = static_cast<t_outlet *>(outlet_new(x, "bang"));
    auto *c = outlet_append(x, nullptr, gensym("float"));
    EXPECT_EQ(outlet_count(x), 3);
    EXPECT_EQ(outlet_nth(x, 0), b);
    EXPECT_EQ(outlet_nth(x, 1), x->out);
    EXPECT_EQ(outlet_nth(x, 2), c);
    EXPECT_EQ(outlet_nth(x, 3), nullptr);
    EXPECT_EQ(outlet_ordinal(c), 2);
    Probe *y = make(2);
    t_inlet *yi = intin(y, 1);
    outlet_add(x->out, yi);
    EXPECT_EQ(outlet_connected(x->out, y), 1);
    EXPECT_EQ(outlet_connected(x->out, x), 0);
    EXPECT_EQ(outlet_connected(x->out, nullptr), 0);
    EXPECT_EQ(outlet_get(x->out), yi);
    EXPECT_EQ(outlet_enable(c, 0) & OUTLET_FLAG_DISABLED, OUTLET_FLAG_DISABLED);
    EXPECT_EQ(outlet_enable(c, 1) & OUTLET_FLAG_DISABLED, 0);
    outlet_delete(b);
    EXPECT_EQ(outlet_count(x), 2);
    object_free(x);
    object_free(y);
}

TEST_F(OutletTest, VarmessAndNomessReportBadCalls)
{
    Probe *x = make(1);
    EXPECT_EQ(varmess(x, gensym("int"), 4, (void *)1, nullptr, nullptr), nullptr);
    EXPECT_TRUE(nox_test_console_contains("bug: varmess"));
    EXPECT_TRUE(log().empty());
    varmess(x, gensym("int"), 1, (void *)6, nullptr, nullptr);
    EXPECT_EQ(log(), std::vector<std::string>{"1:int 6"});
    nomess(nullptr, gensym("int"));
    EXPECT_TRUE(nox_test_console_contains("error: bad receiver"));
    nomess(x, nullptr);
    EXPECT_TRUE(nox_test_console_contains("error: bad message"));
    log().clear();
    stdfloat(x, -3.9);
    EXPECT_EQ(log(), std::vector<std::string>{"1:int -3"});
    object_free(x);
}

TEST_F(OutletTest, SubstmessRedirectsAtMostSixtyOutlets)
{
    // The grabbed object sends from each of its 70 outlets when it gets "int".
    Probe *grabbed = make(1);
    for (int i = 1; i < 70; ++i)
        outlet_append(grabbed, nullptr, gensym("int"));
    Probe *grab = make(2);
    for (int i = 1; i < 70; ++i)
        outlet_append(grab, nullptr, gensym("int"));
    Probe *sink = make(3);
    for (t_outlet *o = reinterpret_cast<t_outlet *>(grab->ob.o_outlet); o; o = o->o_next)
        outlet_add(o, sink);
    Probe *own = make(4);
    for (t_outlet *o = reinterpret_cast<t_outlet *>(grabbed->ob.o_outlet); o; o = o->o_next)
        outlet_add(o, own);
    on_int() = [grabbed](Probe *x, t_atom_long n) {
        if (x == grabbed && n == 100)
            for (t_outlet *o = reinterpret_cast<t_outlet *>(grabbed->ob.o_outlet); o; o = o->o_next)
                outlet_int(o, 1);
    };
    t_atom a;
    atom_setlong(&a, 100);
    substmess(grabbed, nullptr, reinterpret_cast<t_outlet *>(grab->ob.o_outlet), gensym("int"), 1, &a);
    on_int() = nullptr;
    EXPECT_TRUE(nox_test_console_contains("bug: substmess: too many outlets"));
    int tosink = 0, toown = 0;
    for (const auto &s : log()) {
        tosink += s == "3:int 1";
        toown += s == "4:int 1";
    }
    EXPECT_EQ(tosink, 60);
    EXPECT_EQ(toown, 10);
    // Restored afterwards.
    log().clear();
    outlet_int(grabbed->out, 5);
    EXPECT_EQ(log(), std::vector<std::string>{"4:int 5"});
    for (Probe *x : {grabbed, grab, sink, own})
        object_free(x);
}

TEST_F(OutletTest, ThreadsMakeTheirRecordsOnceAndFreeOnlyTheirOwn)
{
    Probe *src = make(0, 0, "int");
    struct Counter {
        t_object ob;
        std::atomic<long> n;
    };
    static t_noxclass *cc = [] {
        t_noxclass *k = class_new("ioprobe_counter", nullptr, nullptr, sizeof(Counter), nullptr, 0);
        class_addmethod(k, M(+[](Counter *x, t_atom_long) { x->n.fetch_add(1); }), "int", atomtype_long, 0);
        return k;
    }();
    auto *counter = static_cast<Counter *>(object_alloc(cc));
    ASSERT_EQ(outlet_add(src->out, counter), 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([src] {
            for (int i = 0; i < 1000; ++i)
                outlet_int(src->out, i);
            outlet_thread_destroy(); // frees this thread's record only
            outlet_int(src->out, 0); // and a new one is made on demand
            outlet_thread_destroy();
        });
    for (auto &t : threads)
        t.join();
    EXPECT_EQ(counter->n.load(), 8 * 1001);
    EXPECT_EQ(outlet_int(src->out, 1), (void *)1); // the main thread's record is untouched
    object_free(src);
    object_free(counter);
}

// A cord from the sending outlet to a right inlet: outlet_substmess hands the message to the
// inlet's owner, the leftmost-only form reports the cord and skips it; cords to leftmost inlets
// are served by both.
TEST_F(OutletTest, SubstmessCordsToRightInlets)
{
    struct Case {
        const char *what;
        void *(*send)(void *, t_outlet *, t_symbol *, short, t_atom *);
        std::vector<std::string> expect;
        long reports;
    } cases[] = {
        {"to the owner", outlet_substmess, {"2:int 4", "1:int 4"}, 0},
        {"leftmost only", outlet_substmess_leftmost, {"1:int 4"}, 1},
    };
    for (const Case &c : cases) {
        reset();
        Probe *left = make(1), *right = make(2), *g = make(3);
        auto *from = static_cast<t_outlet *>(outlet_new(nullptr, nullptr));
        ASSERT_EQ(outlet_add(from, left), 0);
        ASSERT_EQ(outlet_add(from, intin(right, 1)), 0);
        nox_test_console_clear();
        t_atom a;
        atom_setlong(&a, 4);
        EXPECT_EQ(c.send(from, g->out, gensym("int"), 1, &a), (void *)1) << c.what;
        EXPECT_EQ(log(), c.expect) << c.what;
        long reports = 0;
        for (const std::string &l : nox_test_console_take())
            reports += l.find("grab: can only connect to leftmost inlet") != std::string::npos;
        EXPECT_EQ(reports, c.reports) << c.what;
        object_free(from);
        for (Probe *p : {left, right, g})
            object_free(p);
    }
}

// substmess lends the substitute's connections to the redirected outlet for deliveries only:
// connection changes made meanwhile act on each outlet's own list.
TEST_F(OutletTest, ConnectionChangesDuringSubstmessActOnEachOutletsOwnList)
{
    SystemAllocator checked;
    struct Case {
        const char *what;
        int action; // 1: Z frees Y (whose inlet X.out feeds); 2: Z removes X.out -> Z
    } cases[] = {{"the fed object freed", 1}, {"a missing connection removed", 2}};
    for (const Case &c : cases) {
        reset();
        Probe *X = make(1), *G = make(2), *Z = make(3);
        Probe *Y = make(4);
        t_inlet *yin = intin(Y, 1);
        ASSERT_EQ(outlet_add(X->out, yin), 0);
        ASSERT_EQ(outlet_add(G->out, Z), 0);
        bool yfreed = false;
        on_int() = [&](Probe *p, t_atom_long n) {
            if (p == X && n == 7)
                outlet_int(X->out, n); // goes to G.out's receivers
            else if (p == Z && n == 7) {
                if (c.action == 1) {
                    object_free(Y);
                    yfreed = true;
                } else {
                    outlet_rm(X->out, Z);
                }
            }
        };
        t_atom a;
        atom_setlong(&a, 7);
        substmess(X, nullptr, G->out, gensym("int"), 1, &a);
        on_int() = nullptr;
        if (c.action == 1) {
            EXPECT_TRUE(yfreed);
            EXPECT_FALSE(nox_test_console_contains("wasn't in table")) << c.what;
            EXPECT_EQ(X->out->o_connections, nullptr) << c.what;
        } else {
            EXPECT_TRUE(nox_test_console_contains("bug: outlet_rm: wasn't in table")) << c.what;
        }
        log().clear();
        outlet_int(X->out, 9);
        outlet_int(G->out, 3);
        std::vector<std::string> expect = {"3:int 3"};
        if (c.action == 2)
            expect.insert(expect.begin(), "4:in1 9");
        EXPECT_EQ(log(), expect) << c.what;
        for (Probe *p : {X, G, Z})
            object_free(p);
        if (!yfreed)
            object_free(Y);
    }
}

// A receiver that only counts the ints it gets, safe to call from several threads at once.
struct Counter {
    t_object ob;
    std::atomic<long> n;
};

Counter *make_counter()
{
    static t_noxclass *cc = [] {
        t_noxclass *k = class_new("ioprobe_counter2", nullptr, nullptr, sizeof(Counter), nullptr, 0);
        class_addmethod(k, M(+[](Counter *x, t_atom_long) { x->n.fetch_add(1, std::memory_order_relaxed); }),
                        "int", atomtype_long, 0);
        return k;
    }();
    return static_cast<Counter *>(object_alloc(cc));
}

// Sends ints through `out` on a thread of its own while this thread makes `steps` changes; returns
// once at least 100 sends were made after the changes began, with the number of sends.
long send_during(t_outlet *out, int steps, const std::function<void(int)> &change)
{
    std::atomic<bool> stop{false};
    std::atomic<long> sends{0};
    std::thread deliverer([&] {
        while (!stop.load()) {
            outlet_int(out, 1);
            sends.fetch_add(1);
        }
        outlet_thread_destroy();
    });
    for (int i = 0; i < steps; ++i)
        change(i);
    while (sends.load() < 100)
        std::this_thread::yield();
    stop.store(true);
    deliverer.join();
    return sends.load();
}

// One thread delivers through an outlet with eight connections while another removes and adds
// them again: no record is freed or reused while a walk may stand on it.
TEST_F(OutletTest, DeliveryOnOneThreadWhileAnotherRewiresTheOutlet)
{
    SystemAllocator checked;
    Probe *src = make(0);
    Counter *targets[8];
    for (Counter *&t : targets) {
        t = make_counter();
        ASSERT_EQ(outlet_add(src->out, t), 0);
    }
    send_during(src->out, 20000, [&](int i) {
        Counter *t = targets[i % 8];
        outlet_rm(src->out, t);
        outlet_add(src->out, t);
    });
    // The list is whole and acyclic: a last delivery reaches each target exactly once.
    long before[8];
    for (int k = 0; k < 8; ++k)
        before[k] = targets[k]->n.load();
    outlet_int(src->out, 2);
    for (int k = 0; k < 8; ++k)
        EXPECT_EQ(targets[k]->n.load(), before[k] + 1) << k;
    object_free(src);
    for (Counter *t : targets)
        object_free(t);
}

// An outlet with one connection hands its messages over without walking its list; with more it
// walks. Growing from one to three connections and shrinking back, in every order of adding and
// of removing (the first connection made removed while later ones stay, and so on), each send
// reaches exactly the connections present, newest first.
TEST_F(OutletTest, OneToThreeConnectionsAddedAndRemovedInEveryOrder)
{
    Probe *src = make(0);
    Probe *r[3] = {make(1), make(2), make(3)};
    const int orders[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
    t_atom_long value = 0;
    for (const auto &add : orders)
        for (const auto &rm : orders) {
            std::vector<Probe *> model; // newest first
            std::string what = "add " + std::to_string(add[0]) + std::to_string(add[1]) + std::to_string(add[2]) +
                               ", remove " + std::to_string(rm[0]) + std::to_string(rm[1]) + std::to_string(rm[2]);
            auto check = [&](const std::string &step) {
                log().clear();
                ++value;
                EXPECT_EQ(outlet_int(src->out, value), (void *)1) << what << step;
                std::vector<std::string> want;
                for (Probe *x : model)
                    want.push_back(std::to_string(x->id) + ":int " + std::to_string(value));
                EXPECT_EQ(log(), want) << what << step;
            };
            for (int k : add) {
                ASSERT_EQ(outlet_add(src->out, r[k]), 0);
                model.insert(model.begin(), r[k]);
                check(", after adding " + std::to_string(k));
            }
            for (int k : rm) {
                ASSERT_EQ(outlet_rm(src->out, r[k]), 0) << what;
                model.erase(std::find(model.begin(), model.end(), r[k]));
                check(", after removing " + std::to_string(k));
            }
        }
    object_free(src);
    for (Probe *x : r)
        object_free(x);
}

// A delivery through an outlet's only connection whose receiver frees the sender: the outlet is
// dead from then on (its memory stays while the outer delivery runs), so a send through it
// delivers nothing and says so, also after many changes of its connection.
TEST_F(OutletTest, AnOutletFreedByItsOnlyReceiverSendsNothingMore)
{
    SystemAllocator checked;
    for (int rewires : {0, 1, 50}) {
        reset();
        Probe *src = make(0), *p = make(1), *other = make(2), *starter = make(7), *bystander = make(8);
        // Two connections: the outer send walks its list inside a delivery section.
        t_outlet *outer = static_cast<t_outlet *>(outlet_new(nullptr, "int"));
        outlet_add(outer, bystander);
        outlet_add(outer, starter);
        for (int i = 0; i < rewires; ++i) {
            outlet_add(src->out, other);
            outlet_rm(src->out, other);
        }
        ASSERT_EQ(outlet_add(src->out, p), 0);
        t_outlet *out = src->out;
        void *again = (void *)1;
        on_int() = [&](Probe *x, t_atom_long n) {
            if (x == starter) {
                outlet_int(out, n);
                again = outlet_int(out, n + 1); // src is gone by now
            } else if (x == p && n == 1)
                object_free(src);
        };
        outlet_int(outer, 1);
        on_int() = nullptr;
        EXPECT_EQ(again, nullptr) << rewires;
        EXPECT_EQ(log(), (std::vector<std::string>{"7:int 1", "1:int 1", "8:int 1"})) << rewires;
        object_free(outer);
        for (Probe *x : {p, other, starter, bystander})
            object_free(x);
    }
}

// Receivers whose outlets change after they were connected, or that have none: sends through a
// chain reach every link all the same.
TEST_F(OutletTest, AChainReachesEveryLinkWhenALinksOutletsChange)
{
    Probe *a = make(1), *b = make(2), *c = make(3);
    auto *sink = static_cast<Probe *>(object_alloc(probe_class(0))); // no outlet
    sink->id = 4;
    outlet_add(a->out, b);
    outlet_add(b->out, c);
    on_int() = [](Probe *x, t_atom_long n) {
        if (x->out)
            outlet_int(x->out, n + 1);
    };
    outlet_int(a->out, 1);
    EXPECT_EQ(log(), (std::vector<std::string>{"2:int 1", "3:int 2"}));

    // b's outlet replaced: another one first in its chain, the new one joined to c.
    outlet_delete(b->out);
    t_outlet *first = static_cast<t_outlet *>(outlet_new(b, "int"));
    b->out = static_cast<t_outlet *>(outlet_new(b, "int"));
    outlet_add(b->out, c);
    log().clear();
    outlet_int(a->out, 10);
    EXPECT_EQ(log(), (std::vector<std::string>{"2:int 10", "3:int 11"}));

    // c sends on to a receiver without outlets; b's first outlet goes.
    outlet_add(c->out, sink);
    outlet_delete(first);
    log().clear();
    outlet_int(a->out, 20);
    EXPECT_EQ(log(), (std::vector<std::string>{"2:int 20", "3:int 21", "4:int 22"}));

    // b without any outlet.
    outlet_delete(b->out);
    b->out = nullptr;
    log().clear();
    outlet_int(a->out, 30);
    EXPECT_EQ(log(), (std::vector<std::string>{"2:int 30"}));
    on_int() = nullptr;
    for (Probe *x : {a, b, c, sink})
        object_free(x);
}

// One thread sends through an outlet while another moves it between no connection, one (the
// direct hand-over) and two, and between receivers: every send reaches what was connected at
// some moment, never a removed record's leftovers, and the outlet ends consistent.
TEST_F(OutletTest, SendsOnOneThreadWhileAnotherChangesASingleConnection)
{
    SystemAllocator checked;
    Probe *src = make(0);
    Counter *a = make_counter(), *b = make_counter();
    const long sends = send_during(src->out, 20000, [&](int i) {
        switch (i % 4) {
        case 0: outlet_add(src->out, a); break; // {a}
        case 1: outlet_add(src->out, b); break; // {b, a}
        case 2: outlet_rm(src->out, a); break;  // {b}
        case 3: outlet_rm(src->out, b); break;  // {}
        }
    });
    const long na = a->n.load(), nb = b->n.load();
    EXPECT_LE(na, sends);
    EXPECT_LE(nb, sends);
    outlet_add(src->out, b);
    EXPECT_EQ(outlet_int(src->out, 2), (void *)1);
    EXPECT_EQ(a->n.load(), na);
    EXPECT_EQ(b->n.load(), nb + 1);
    object_free(src);
    object_free(&a->ob);
    object_free(&b->ob);
}

// A self-feeding object on a thread with a 64 KiB stack stops with the overflow handling instead
// of running off the stack.
TEST_F(OutletTest, AnOverflowOnASmallStackIsCaught)
{
    Probe *x = make(1);
    auto *o = static_cast<t_outlet *>(outlet_new(x, "int"));
    ASSERT_EQ(outlet_add(o, x), 0);
    static std::atomic<long> deepest{0};
    deepest = 0;
    on_int() = [o](Probe *, t_atom_long n) {
        deepest.store(n, std::memory_order_relaxed);
        outlet_int(o, n + 1);
    };
    ASSERT_TRUE(nox_test::run_with_stack(65536, [o] {
        outlet_int(o, 0);
        outlet_thread_destroy();
    }));
    on_int() = nullptr;
    EXPECT_GT(deepest.load(), 3);
    EXPECT_EQ(outlet_lastoverflowowner(), &x->ob);
    outlet_resume();
    object_free(x);
}

} // namespace

}  // namespace outlet_test
