// Named message buses: binding to names, receivers and peers, immediate and queued delivery.
#include <gtest/gtest.h>

#include <new>
#include <string>
#include <thread>
#include <vector>

#include "core/kernel/bus.h"
#include "core/kernel/method.h"
#include "core/kernel/tests/outlet_test_probe.h"
#include "core/sched/qelem.h"
#include "core/sched/scheduler.h"

namespace {

using ioprobe::Probe;

// The fixture records every probe and scheduler it makes so TearDown can free them. It then drains
// the main-thread queue, where freed pending lists are released.
struct BusTest : ::testing::Test {
    std::vector<Probe *> probes;
    std::vector<t_scheduler *> scheds;

    void SetUp() override
    {
        ioprobe::reset();
        through_initclass();
    }
    void TearDown() override
    {
        for (Probe *p : probes)
            object_free(p);
        for (t_scheduler *s : scheds)
            object_free(s);
        sched_dequeue(); // deferred frees of taken pending lists
    }
    // The id appears as the "id:" prefix of each line this probe writes to the log.
    Probe *probe(long id)
    {
        Probe *p = ioprobe::make(id, 1);
        probes.push_back(p);
        return p;
    }
    // Each scheduler starts with its clock at the given time.
    t_scheduler *sched(double time)
    {
        t_scheduler *s = scheduler_new();
        scheduler_settime(s, time);
        scheds.push_back(s);
        return s;
    }
};

using Log = std::vector<std::string>;

// Asking twice for the same name returns the same bus, bound through name->thing. The binding
// lasts until the last detach, and a later through_new binds a new bus.
TEST_F(BusTest, SameNameSameBusFreedAfterLastDetach)
{
    t_symbol *name = gensym("bus_same_name");
    t_through *a = through_new(name);
    t_through *b = through_new(name);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a, b);
    EXPECT_EQ(name->thing, &a->t_ob);
    through_detach(a);
    EXPECT_EQ(name->thing, &a->t_ob) << "one reference left";
    through_detach(b);
    EXPECT_EQ(name->thing, nullptr);
    t_through *c = through_new(name);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(name->thing, &c->t_ob);
    through_detach(c);
}

// When the name already holds another object, the bus is refused with an error and the binding is
// left as it was. The test clears it afterwards itself.
TEST_F(BusTest, NameHeldByAnotherObjectIsRefused)
{
    t_symbol *name = gensym("bus_taken_name");
    Probe *other = probe(1);
    name->thing = &other->ob;
    EXPECT_EQ(through_new(name), nullptr);
    EXPECT_TRUE(nox_test_console_contains("bus_taken_name: already exists"));
    EXPECT_EQ(name->thing, &other->ob);
    name->thing = nullptr;
}

TEST_F(BusTest, ImmediateSendBySelector)
{
    t_through *bus = through_new(gensym("bus_selectors"));
    // No receivers: nothing happens, nothing fails.
    through_scheduler_int(bus, nullptr, nullptr, 0, 3);
    EXPECT_TRUE(ioprobe::log().empty());

    through_add(bus, nullptr, probe(1));
    t_atom av[2];
    atom_setlong(av, 7);
    atom_setlong(av + 1, 8);
    through_scheduler_bang(bus, nullptr, nullptr, 0);
    through_scheduler_int(bus, nullptr, nullptr, 0, 5);
    through_scheduler_float(bus, nullptr, nullptr, 0, 2.5);
    through_scheduler_list(bus, nullptr, nullptr, 0, gensym("list"), 2, av);
    through_scheduler_anything(bus, nullptr, nullptr, 0, gensym("foo"), 2, av);
    // The class's own methods, reached by name.
    object_method(bus, gensym("int"), reinterpret_cast<void *>(9));
    EXPECT_EQ(ioprobe::log(), (Log{"1:bang", "1:int 5", "1:float 2.5", "1:list 2", "1:anything foo 2", "1:int 9"}));
    through_detach(bus);
}

// Receivers are added on the main thread and on two schedulers. Each scheduler gets its own peer,
// which shares the bus name but is not bound to it.
TEST_F(BusTest, MainThreadSendReachesEveryPeerAtOnce)
{
    t_through *bus = through_new(gensym("bus_main_all"));
    t_scheduler *s1 = sched(10), *s2 = sched(20);
    through_add(bus, nullptr, probe(1));
    through_add(bus, s1, probe(2));
    through_add(bus, s2, probe(3));
    ASSERT_NE(through_findpeer(bus, s1), nullptr);
    EXPECT_NE(through_findpeer(bus, s1), through_findpeer(bus, s2));
    EXPECT_EQ(through_findpeer(bus, s1)->t_name, bus->t_name);
    EXPECT_NE(bus->t_name->thing, &through_findpeer(bus, s1)->t_ob) << "peers are not bound to the name";

    through_scheduler_int(bus, s1, nullptr, 0, 4); // main thread: the scheduler argument does not queue
    EXPECT_EQ(ioprobe::log(), (Log{"1:int 4", "2:int 4", "3:int 4"}));
    // Each probe is removed with the scheduler it was added under: nullptr, s1 or s2.
    for (long id : {1, 2, 3})
        through_rm(bus, id == 1 ? nullptr : (id == 2 ? s1 : s2), probes[id - 1]);
    through_detach(bus);
}

// A scheduler's peer exists only while it has receivers. Removing the last receiver drops it, and
// adding a receiver again makes a new one.
TEST_F(BusTest, PeerFreedWithLastReceiverAndRemadeLater)
{
    t_through *bus = through_new(gensym("bus_peer_life"));
    t_scheduler *s = sched(0);
    Probe *a = probe(1), *b = probe(2);
    EXPECT_EQ(through_findpeer(bus, s), nullptr);
    EXPECT_EQ(through_findpeer(nullptr, s), nullptr);
    through_add(bus, s, a);
    through_add(bus, s, b);
    t_through *peer = through_findpeer(bus, s);
    ASSERT_NE(peer, nullptr);
    through_rm(bus, s, a);
    EXPECT_EQ(through_findpeer(bus, s), peer);
    through_rm(bus, s, b);
    EXPECT_EQ(through_findpeer(bus, s), nullptr);
    through_rm(bus, s, b); // no peer: nothing
    through_add(bus, s, a);
    ASSERT_NE(through_findpeer(bus, s), nullptr);
    through_scheduler_int(bus, nullptr, nullptr, 0, 1);
    EXPECT_EQ(ioprobe::log(), (Log{"1:int 1"}));
    through_rm(bus, s, a);
    through_detach(bus);
}

// Counts completion callbacks, which a test asserts on after messages to other threads'
// schedulers.
struct Completion {
    std::atomic<int> calls{0};
    static void done(void *arg) { static_cast<Completion *>(arg)->calls++; }
};

// The sender's clock is at 100. Queued messages reach a receiver only once that receiver's clock
// reaches the sender's time.
TEST_F(BusTest, CrossSchedulerSendsArriveInOrderAtSenderTime)
{
    t_through *bus = through_new(gensym("bus_cross"));
    t_scheduler *sender = sched(100), *receiver = sched(90), *other = sched(95);
    through_add(bus, receiver, probe(1));
    through_add(bus, other, probe(2));
    Completion c;
    std::thread t([&] {
        for (t_atom_long n : {1, 2, 3}) {
            t_atom a;
            atom_setlong(&a, n);
            // A message's completion callback fires only after every peer's copy has been consumed
            // and freed.
            through_scheduler_sendit_extended(bus, sender, nullptr, 0, gensym("int"), 1, &a, Completion::done, &c);
        }
        // Flag bit 0: dropped for queued peers.
        through_scheduler_int(bus, sender, nullptr, THROUGH_FLAG_NOQUEUE, 99);
    });
    t.join();
    EXPECT_TRUE(ioprobe::log().empty()) << "nothing before the receiving clocks fire";
    scheduler_run(receiver, 99.5);
    EXPECT_TRUE(ioprobe::log().empty()) << "the receiver has not reached the sender's time";
    scheduler_run(receiver, 100);
    EXPECT_EQ(ioprobe::log(), (Log{"1:int 1", "1:int 2", "1:int 3"}));
    EXPECT_EQ(c.calls.load(), 0) << "one copy per message, still held by the other peer's queue";
    ioprobe::log().clear();
    scheduler_run(other, 100);
    EXPECT_EQ(ioprobe::log(), (Log{"2:int 1", "2:int 2", "2:int 3"}));
    sched_dequeue(); // the taken lists are freed on the main thread
    EXPECT_EQ(c.calls.load(), 3);
    through_rm(bus, receiver, probes[0]);
    through_rm(bus, other, probes[1]);
    through_detach(bus);
}

// Handler holds a std::string inside an object from object_alloc, so the test constructs the
// string in place and destroys it by hand.
struct Handler {
    t_object ob;
    std::string seen;
};

void handler_handlesend(Handler *x, t_symbol *name, t_symbol *sel, void *argc, t_atom *argv)
{
    // The count arrives packed in a pointer. The recorded text is the name, the selector, the
    // count and the first value, or -1 when there are no atoms.
    long n = static_cast<long>(reinterpret_cast<t_ptr_int>(argc));
    x->seen = std::string(name->name) + " " + sel->name + " " + std::to_string(n) + " " +
              std::to_string(n ? atom_getlong(argv) : -1);
}

TEST_F(BusTest, ImmediateSendsCompleteAtOnceAndCallTheHandler)
{
    static t_noxclass *hc = [] {
        t_noxclass *c = class_new("bus_test_handler", nullptr, nullptr, sizeof(Handler), nullptr, 0);
        class_addmethod(c, ioprobe::M(handler_handlesend), "handlesend", atomtype_private, 0);
        return c;
    }();
    auto *h = static_cast<Handler *>(object_alloc(hc));
    new (&h->seen) std::string();
    t_through *bus = through_new(gensym("bus_handler"));
    through_add(bus, nullptr, probe(1));
    Completion c;
    t_atom a;
    atom_setlong(&a, 6);
    // An immediate send completes at once, with one callback, and also passes the message to the
    // sender's "handlesend".
    through_scheduler_sendit_extended(bus, nullptr, &h->ob, 0, gensym("int"), 1, &a, Completion::done, &c);
    EXPECT_EQ(c.calls.load(), 1);
    EXPECT_EQ(h->seen, "bus_handler int 1 6");
    EXPECT_EQ(ioprobe::log(), (Log{"1:int 6"}));
    h->seen.~basic_string();
    object_free(h);
    through_rm(bus, nullptr, probes[0]);
    through_detach(bus);
}

TEST_F(BusTest, ConcurrentSenderAndReceivingSchedulerKeepOrder)
{
    t_through *bus = through_new(gensym("bus_concurrent"));
    t_scheduler *sender = sched(0), *receiver = sched(0);
    through_add(bus, receiver, probe(1));
    // The sender thread advances its clock to i before sending i, while the main thread ticks the
    // receiver forward. Order has to survive the race.
    constexpr int kCount = 500;
    std::atomic<bool> done{false};
    std::thread t([&] {
        for (int i = 1; i <= kCount; i++) {
            scheduler_settime(sender, i);
            through_scheduler_int(bus, sender, nullptr, 0, i);
        }
        done = true;
    });
    double now = 0;
    while (!done.load() || now < kCount) {
        now += 1;
        scheduler_run(receiver, now);
    }
    t.join();
    // A final run past the last time delivers anything still queued when the loop stopped.
    scheduler_run(receiver, kCount + 1);
    ASSERT_EQ(ioprobe::log().size(), static_cast<size_t>(kCount));
    for (int i = 0; i < kCount; i++)
        ASSERT_EQ(ioprobe::log()[i], "1:int " + std::to_string(i + 1));
    through_rm(bus, receiver, probes[0]);
    through_detach(bus);
}

TEST_F(BusTest, ValueAtoms)
{
    t_through *bus = through_new(gensym("bus_values"));
    // newdata sets the value count and allocates the atoms. A count of 0 frees them and nulls the
    // pointer, and a null bus gives NOX_ERR_INVALID_PTR.
    EXPECT_EQ(through_newdata(bus, 3), NOX_ERR_NONE);
    EXPECT_EQ(bus->t_valuecount, 3);
    ASSERT_NE(bus->t_values, nullptr);
    EXPECT_EQ(through_newdata(bus, 0), NOX_ERR_NONE);
    EXPECT_EQ(bus->t_values, nullptr);
    EXPECT_EQ(bus->t_valuecount, 0);
    EXPECT_EQ(through_newdata(nullptr, 1), NOX_ERR_INVALID_PTR);
    through_newdata(bus, 2);
    through_detach(bus); // frees the atoms with the bus
}

} // namespace
