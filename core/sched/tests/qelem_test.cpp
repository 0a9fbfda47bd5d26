// The main-thread queue: order, throttle, set/front/unset, owners, event contexts.
#include <gtest/gtest.h>

#include <vector>

#include "core/kernel/symbol.h"
#include "core/sched/tests/sched_test_util.h"

namespace {

// Each queued element's argument: its id and the shared list that records the run order.
struct Item {
    int id;
    std::vector<int> *order;
};

// Appends the element's id, so the list shows which elements ran and in what order.
void item_fn(void *arg)
{
    auto *it = static_cast<Item *>(arg);
    it->order->push_back(it->id);
}

using QueueTest = SchedFixture;

// With the fixture's throttle of 10, one dequeue runs the first 10 of the 15 elements in set
// order, and the next dequeue runs the remaining 5.
TEST_F(QueueTest, ThrottleSplitsFifteenElements)
{
    std::vector<int> order;
    std::vector<Item> items(15);
    std::vector<t_qelem *> qs;
    for (int i = 0; i < 15; i++) {
        items[i] = {i, &order};
        qs.push_back(qelem_new(&items[i], item_fn));
        qelem_set(qs.back());
    }
    sched_dequeue();
    ASSERT_EQ(order.size(), 10u);
    for (int i = 0; i < 10; i++)
        EXPECT_EQ(order[i], i);
    sched_dequeue();
    ASSERT_EQ(order.size(), 15u);
    for (int i = 10; i < 15; i++)
        EXPECT_EQ(order[i], i);
    for (t_qelem *q : qs)
        qelem_free(q);
}

// sched_setqueuethrottle stores the previous value in its out parameter. A throttle of 0 runs
// nothing, and -1 changes nothing but reports the current value.
TEST_F(QueueTest, ThrottleZeroStopsAndMinusOneOnlyReads)
{
    std::vector<int> order;
    Item it{1, &order};
    t_qelem *q = qelem_new(&it, item_fn);
    qelem_set(q);
    t_atom_long old = 0;
    sched_setqueuethrottle(0, &old);
    // The fixture left the throttle at 10, so that is the previous value here.
    EXPECT_EQ(old, 10);
    sched_dequeue();
    EXPECT_TRUE(order.empty());
    // The return is the current throttle, 0, and -1 leaves it unchanged.
    EXPECT_EQ(sched_setqueuethrottle(-1, &old), 0);
    EXPECT_EQ(old, 0);
    sched_setqueuethrottle(10, &old);
    sched_dequeue();
    EXPECT_EQ(order, (std::vector<int>{1}));
    qelem_free(q);
}

// Setting an element that is already set keeps its single entry in place, while front moves it to
// the head. The queue goes qa,qb to qa,qb,qc, then front gives qc,qa,qb, dropping qb gives qc,qa,
// and setting qb again gives qc,qa,qb, which runs as 3, 1, 2.
TEST_F(QueueTest, SetTwiceKeepsOneEntryAndFrontMovesToHead)
{
    std::vector<int> order;
    Item a{1, &order}, b{2, &order}, c{3, &order};
    t_qelem *qa = qelem_new(&a, item_fn), *qb = qelem_new(&b, item_fn), *qc = qelem_new(&c, item_fn);
    qelem_set(qa);
    qelem_set(qb);
    qelem_set(qa);
    EXPECT_EQ(sched_queuelength(), 2);
    qelem_set(qc);
    qelem_front(qc); // already set: moves to the head
    EXPECT_EQ(sched_queuelength(), 3);
    qelem_unset(qb);
    // Unsetting an element that is not in the queue has no effect, so the length stays at 2.
    qelem_unset(qb);
    EXPECT_EQ(sched_queuelength(), 2);
    qelem_set(qb); // the tail was fixed by the removals
    sched_dequeue();
    EXPECT_EQ(order, (std::vector<int>{3, 1, 2}));
    EXPECT_EQ(sched_queuelength(), 0);

    // Freeing a set element takes it out first.
    qelem_set(qa);
    // qa is set when it is freed, so only qb is left in the queue.
    qelem_free(qa);
    qelem_set(qb);
    EXPECT_EQ(sched_queuelength(), 1);
    order.clear();
    sched_dequeue();
    EXPECT_EQ(order, (std::vector<int>{2}));
    qelem_free(qb);
    qelem_free(qc);
}

// An element that sets itself while running is queued for the next dequeue rather than run again
// in the current one; otherwise a single dequeue would never finish.
TEST_F(QueueTest, ElementSetWhileRunningWaitsForNextTick)
{
    struct Self {
        t_qelem *q;
        int runs;
    } self{nullptr, 0};
    self.q = qelem_new(&self, [](void *arg) {
        auto *s = static_cast<Self *>(arg);
        s->runs++;
        qelem_set(s->q);
    });
    qelem_set(self.q);
    sched_dequeue();
    EXPECT_EQ(self.runs, 1);
    sched_dequeue();
    EXPECT_EQ(self.runs, 2);
    qelem_free(self.q);
}

// Each element runs inside a queue-class event context whose object is the element's argument, and
// sched_isinqueue reads 1 only during that run.
TEST_F(QueueTest, ElementRunsInQueueEventContextOnMainThread)
{
    struct Seen {
        t_atom_long cls = -1;
        void *object = nullptr;
        long inqueue = -1;
    } seen;
    t_qelem *q = qelem_new(&seen, [](void *arg) {
        auto *s = static_cast<Seen *>(arg);
        t_eventcontext *ec = eventcontext_get();
        s->cls = ec ? ec->ec_class : -1;
        s->object = ec ? ec->ec_object : nullptr;
        s->inqueue = sched_isinqueue();
    });
    qelem_set(q);
    sched_dequeue();
    EXPECT_EQ(seen.cls, EVENTCONTEXT_CLASS_QUEUE);
    EXPECT_EQ(seen.object, &seen);
    EXPECT_EQ(seen.inqueue, 1);
    EXPECT_EQ(sched_isinqueue(), 0);
    qelem_free(q);
}

// Freeing the owner takes its set element off the queue but leaves the element allocated, so the
// test still frees qa itself; qb has no owner and stays queued.
TEST_F(QueueTest, DestroyedOwnerRemovesItsElements)
{
    std::vector<int> order;
    Item a{1, &order}, b{2, &order};
    SchedTestObject *x = sched_test_object_new();
    t_qelem *qa = qelem_new(&a, item_fn), *qb = qelem_new(&b, item_fn);
    qelem_setowner(qa, &x->ob);
    qelem_set(qa);
    qelem_set(qb);
    object_free(x);
    EXPECT_EQ(sched_queuelength(), 1);
    sched_dequeue();
    EXPECT_EQ(order, (std::vector<int>{2}));
    qelem_free(qa);
    qelem_free(qb);
}

// sched_disablequeue stores a token and returns the one before it: a non-null token stops
// dequeuing and nullptr re-enables it.
TEST_F(QueueTest, DisabledQueueDoesNotRun)
{
    std::vector<int> order;
    Item a{1, &order};
    t_qelem *q = qelem_new(&a, item_fn);
    qelem_set(q);
    int token;
    // The fixture re-enabled the queue with nullptr, so that is the previous token.
    EXPECT_EQ(sched_disablequeue(&token), nullptr);
    sched_dequeue();
    EXPECT_TRUE(order.empty());
    EXPECT_EQ(sched_disablequeue(nullptr), &token);
    sched_dequeue();
    EXPECT_EQ(order.size(), 1u);
    qelem_free(q);
}

// Scheduler entry points and globals are reachable through the thing field of named symbols.
TEST_F(QueueTest, HooksArePublishedAsThings)
{
    EXPECT_EQ(reinterpret_cast<void *>(gensym("sched_disablequeue")->thing),
              reinterpret_cast<void *>(sched_disablequeue));
    // An element is created before the qelem_setowner symbol is read.
    t_qelem *q = qelem_new(nullptr, nullptr);
    EXPECT_EQ(reinterpret_cast<void *>(gensym("qelem_setowner")->thing), reinterpret_cast<void *>(qelem_setowner));
    qelem_free(q);
    auto *rec = reinterpret_cast<t_takeover *>(gensym("__takeover")->thing);
    ASSERT_EQ(rec, &g_takeover);
    // 44.1 samples per millisecond is 44100 per second, and 0.0226757... ms per sample is 1 /
    // 44.1.
    EXPECT_DOUBLE_EQ(rec->t_samplesperms, 44.1);
    EXPECT_DOUBLE_EQ(rec->t_mspersample, 0.022675736961451247);
    EXPECT_EQ(rec->t_overdrive, &g_nox_overdrive);
    EXPECT_EQ(reinterpret_cast<void **>(gensym("##suspend##")->thing), &g_sched_suspend_outlet);
    EXPECT_EQ(reinterpret_cast<t_ptr_int>(gensym("##_initialenable_##")->thing), 1);
    // Setting the time with a null scheduler also updates the published record's t_time.
    scheduler_settime(nullptr, 77);
    EXPECT_EQ(rec->t_time, 77);
    static_assert(sizeof(t_takeover) == 80, "ten 8-byte fields");
}

TEST_F(QueueTest, IgnoreCancelClearsOneSecondAfterDialog)
{
    // Each call returns the previous flag: setting 1 returns 0, and clearing returns 1.
    EXPECT_EQ(sched_ignorecancel(1), 0);
    EXPECT_EQ(sched_ignorecancel(0), 1);
    // The reset is a scheduled call one second later on the global scheduler.
    ASSERT_NE(g_global_scheduler->s_pending, nullptr);
    // The fixture put the time at 0, so the reset clock wakes at 1000, and the poll at 1000 runs
    // it and empties the pending list.
    EXPECT_EQ(g_global_scheduler->s_pending->c_wake, 1000);
    poll(1000);
    EXPECT_EQ(g_global_scheduler->s_pending, nullptr);
}

// Printing the queue posts one line per set element, giving its index and its address in hex.
TEST_F(QueueTest, PrintQueueListsElements)
{
    t_qelem *q = qelem_new(nullptr, nullptr);
    qelem_set(q);
    nox_test_console_clear();
    sched_printqueue();
    auto lines = nox_test_console_take();
    ASSERT_EQ(lines.size(), 1u);
    char expect[64];
    // The address is formatted with %lx, the same way the printer writes it.
    snprintf(expect, sizeof expect, "post: 0: %lx", static_cast<unsigned long>(reinterpret_cast<t_ptr_uint>(q)));
    EXPECT_EQ(lines[0], expect);
    // sched_idledequeue returns 1 here, with one element set.
    EXPECT_EQ(sched_idledequeue(), 1);
    qelem_free(q);
}

} // namespace
