// Freeing after delivery (core/kernel/delivery_free.h) and what a typed outlet hands over when the
// message is not of its type.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "core/kernel/delivery_free.h"
#include "core/kernel/tests/outlet_test_probe.h"

namespace {

using namespace ioprobe;

// "freecount_obj": counts its frees, so a test sees when its memory goes.
struct Counted {
    t_object ob;
    long alive; // 1 until freed (read by the sender after the free was asked for)
};
int g_frees = 0;
void counted_free(Counted *x)
{
    x->alive = 0;
    ++g_frees;
}
t_noxclass *counted_class()
{
    static t_noxclass *c = nullptr;
    if (!c) {
        nox_test_boot();
        c = class_new("freecount_obj", nullptr, M(counted_free), sizeof(Counted), nullptr, 0);
    }
    return c;
}
Counted *counted_new()
{
    auto *x = static_cast<Counted *>(object_alloc(counted_class()));
    x->alive = 1;
    return x;
}

class DeliveryFreeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        reset();
        g_frees = 0;
    }
    void TearDown() override { on_int() = nullptr; }
};

} // namespace

TEST_F(DeliveryFreeTest, OutsideAnyDeliveryTheFreeIsAtOnce)
{
    outlet_free_after_delivery(counted_new());
    EXPECT_EQ(g_frees, 1);
    EXPECT_EQ(outlet_free_pending_count(), 0);
    outlet_free_after_delivery(nullptr); // nothing to do
    EXPECT_EQ(g_frees, 1);
}

TEST_F(DeliveryFreeTest, InsideADeliveryTheFreeWaitsForTheOutermostReturn)
{
    SystemAllocator system;
    // 1 -> 2 -> 3: the probe 3 asks for the free of probe 2 (its sender, whose method is still on
    // the stack, sending on) and of a counted object; both stay until probe 1's send has returned.
    Probe *a = make(1), *b = make(2), *c = make(3);
    outlet_add(a->out, b);
    outlet_add(b->out, c);
    Counted *k = counted_new();
    long seen_alive = -1;
    t_atom_long pending_inside = -1;
    on_int() = [&](Probe *x, t_atom_long n) {
        if (x->id == 2) {
            outlet_int(x->out, n + 1);
            // Still readable: the free waits.
            note(x, "after send");
        } else if (x->id == 3) {
            // As the patcher does: the cord into the box goes first, the box after.
            outlet_rm(a->out, b);
            outlet_free_after_delivery(b);
            outlet_free_after_delivery(k);
            pending_inside = outlet_free_pending_count();
            seen_alive = k->alive;
        }
    };
    outlet_int(a->out, 1);
    EXPECT_EQ(log(), (std::vector<std::string>{"2:int 1", "3:int 2", "2:after send"}));
    EXPECT_EQ(pending_inside, 2);
    EXPECT_EQ(seen_alive, 1);
    EXPECT_EQ(g_frees, 1) << "freed once the outermost delivery returned";
    EXPECT_EQ(outlet_free_pending_count(), 0);
    object_free(a);
    object_free(c);
}

TEST_F(DeliveryFreeTest, HoldsNestAndTheNowCallEmptiesTheWaitingList)
{
    outlet_hold_begin();
    outlet_hold_begin();
    outlet_free_after_delivery(counted_new());
    outlet_hold_end();
    EXPECT_EQ(g_frees, 0) << "the outer hold still runs";
    outlet_hold_end();
    EXPECT_EQ(g_frees, 1);

    outlet_hold_begin();
    outlet_free_after_delivery(counted_new());
    outlet_free_after_delivery(counted_new());
    EXPECT_EQ(outlet_free_pending_count(), 2);
    outlet_free_pending_now();
    EXPECT_EQ(g_frees, 3);
    EXPECT_EQ(outlet_free_pending_count(), 0);
    outlet_hold_end();
    outlet_hold_end(); // unbalanced: ignored
    EXPECT_EQ(g_frees, 3);
}

TEST_F(DeliveryFreeTest, AnUnreachableRecordWaitsForEveryHoldOpenWhenItWasGiven)
{
    // Outside every hold: freed at once.
    outlet_free_when_unreachable(counted_new());
    EXPECT_EQ(g_frees, 1);
    outlet_free_when_unreachable(nullptr);
    EXPECT_EQ(g_frees, 1);

    // The calling thread's own hold: freed when it ends.
    outlet_hold_begin();
    outlet_free_when_unreachable(counted_new());
    EXPECT_EQ(g_frees, 1);
    outlet_hold_end();
    EXPECT_EQ(g_frees, 2);

    // Another thread's hold, open when the record was given: the record stays until that thread
    // has left it, though the calling thread is in none.
    std::atomic<int> step{0};
    std::thread reader([&] {
        outlet_hold_begin();
        step.store(1);
        while (step.load() != 2)
            std::this_thread::yield();
        outlet_hold_end();
    });
    while (step.load() != 1)
        std::this_thread::yield();
    Counted *k = counted_new();
    outlet_free_when_unreachable(k);
    EXPECT_EQ(g_frees, 2);
    EXPECT_EQ(k->alive, 1);
    step.store(2);
    reader.join();
    EXPECT_EQ(g_frees, 3);
}

// A typed outlet stores each receiver's method for the outlet's type. A message of another type
// must not reach that method (an int method called with a double reads a register the caller
// never wrote): it goes to the receiver's method for what was sent.
TEST_F(DeliveryFreeTest, ATypedOutletSendsOtherTypesToTheirOwnMethods)
{
    struct Case {
        const char *type;
        int send; // 0 bang, 1 int 5, 2 float 2.5
        const char *expected;
    } cases[] = {
        {"int", 2, "float 2.5"}, {"int", 0, "bang"},    {"float", 1, "int 5"},
        {"bang", 1, "int 5"},    {"int", 1, "int 5"},   {"float", 2, "float 2.5"},
    };
    auto send = [](t_outlet *o, int what) {
        if (what == 0)
            outlet_bang(o);
        else if (what == 1)
            outlet_int(o, 5);
        else
            outlet_float(o, 2.5);
    };
    for (const Case &k : cases) {
        // At top level (the full frame) and from inside a delivery (the common path, where a
        // typed outlet with one connection calls the stored method directly).
        for (bool nested : {false, true}) {
            reset();
            Probe *from = make(1, 0, k.type), *to = make(2);
            outlet_add(from->out, to);
            Probe *outer = make(3);
            Probe *relay = make(4);
            outlet_add(outer->out, relay);
            int what = k.send;
            on_int() = [&](Probe *x, t_atom_long) {
                if (x->id == 4)
                    send(from->out, what);
            };
            if (nested)
                outlet_int(outer->out, 0);
            else
                send(from->out, what);
            std::vector<std::string> want;
            if (nested)
                want.push_back("4:int 0");
            want.push_back(std::string("2:") + k.expected);
            EXPECT_EQ(log(), want) << k.type << " outlet, send " << k.send << (nested ? " nested" : "");
            on_int() = nullptr;
            for (Probe *p : {from, to, outer, relay})
                object_free(p);
        }
    }
}
