// Event contexts, user gestures and the event reporter's values.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "core/kernel/atom.h"
#include "core/kernel/method.h"
#include "core/kernel/symbol.h"
#include "core/sched/tests/sched_test_util.h"

namespace eventcontext_test {

namespace {

bool in_pool(t_eventcontext *c)
{
    return c >= g_eventcontextpool && c < g_eventcontextpool + EVENTCONTEXT_POOLSIZE;
}

int pool_in_use()
{
    int n = 0;
    for (auto &c : g_eventcontextpool)
        n += c.ec_inuse ? 1 : 0;
    return n;
}

// Nested begins form a per-thread stack: each new context links to the one it covers through
// ec_previous, and each end pops back to that context.
TEST(EventContext, NestedBeginsRestoreInReverse)
{
    nox_test_boot();
    // The booted kernel must start with no open context, or the nesting checks below would see a
    // leftover one.
    ASSERT_EQ(eventcontext_get(), nullptr);
    int obj;
    t_eventcontext *a = eventcontext_begin(2, 512, 7, &obj);
    t_eventcontext *b = eventcontext_begin(3, 0, 0, nullptr);
    EXPECT_EQ(eventcontext_get(), b);
    EXPECT_EQ(b->ec_previous, a);
    EXPECT_EQ(a->ec_class, 2);
    EXPECT_EQ(a->ec_variant, 512);
    EXPECT_EQ(a->ec_data, 7);
    EXPECT_EQ(a->ec_object, &obj);
    // A fresh thread sees no context even while two are open here, so the current context is kept
    // per thread.
    std::thread([] { EXPECT_EQ(eventcontext_get(), nullptr); }).join();
    eventcontext_end();
    EXPECT_EQ(eventcontext_get(), a);
    eventcontext_end();
    EXPECT_EQ(eventcontext_get(), nullptr);
    eventcontext_end(); // nothing open: nothing happens
    EXPECT_EQ(eventcontext_get(), nullptr);
    // Every slot taken by the two begins must be back in the pool.
    EXPECT_EQ(pool_in_use(), 0);
}

// The first 32 nested contexts come from the pool and the eight after them come from outside it;
// ending all forty returns every pool slot.
TEST(EventContext, FortyNestedSpillEightToHeapAndAllAreFreed)
{
    nox_test_boot();
    ASSERT_EQ(pool_in_use(), 0);
    std::vector<t_eventcontext *> open;
    // The index goes into ec_data so each context can be matched to its begin below.
    for (int i = 0; i < 40; i++)
        open.push_back(eventcontext_begin(0, 0, i, nullptr));
    int pooled = 0;
    for (int i = 0; i < 40; i++) {
        // Index i is pooled exactly when i < 32: 0 through 31 are in the pool, 32 through 39 are
        // not.
        EXPECT_EQ(in_pool(open[i]), i < 32) << i;
        pooled += in_pool(open[i]) ? 1 : 0;
        EXPECT_EQ(open[i]->ec_data, i);
    }
    EXPECT_EQ(pooled, 32);
    EXPECT_EQ(pool_in_use(), 32);
    // Ends must run innermost first, since each end makes the previous context current again.
    for (int i = 39; i >= 0; i--) {
        EXPECT_EQ(eventcontext_get(), open[i]);
        eventcontext_end();
    }
    EXPECT_EQ(pool_in_use(), 0);
    // Released slots are cleared of their object and previous links, so a slot reused later
    // carries no stale pointers.
    for (auto &c : g_eventcontextpool) {
        EXPECT_EQ(c.ec_object, nullptr);
        EXPECT_EQ(c.ec_previous, nullptr);
    }
}

// eventcontext_set swaps the current context and returns the old one without ending it, while
// eventcontext_free releases a context that is no longer current.
TEST(EventContext, SetAndFree)
{
    nox_test_boot();
    t_eventcontext *a = eventcontext_begin(1, 0, 0, nullptr);
    // Detaching with nullptr hands back the open context a, which stays allocated.
    EXPECT_EQ(eventcontext_set(nullptr), a);
    EXPECT_EQ(eventcontext_get(), nullptr);
    // Putting a back returns nullptr because nothing was current after the detach.
    EXPECT_EQ(eventcontext_set(a), nullptr);
    eventcontext_end();
    t_eventcontext *b = eventcontext_begin(1, 0, 0, nullptr);
    // Restoring the previous context by hand and then freeing b stands in for eventcontext_end,
    // and the pool count must still drop to zero.
    eventcontext_set(b->ec_previous);
    eventcontext_free(b);
    EXPECT_EQ(pool_in_use(), 0);
}

// Four threads each nest two contexts 2000 times while sharing one pool; each inner context must
// link to its own thread's outer one, so chains never cross threads.
TEST(EventContext, ConcurrentThreadsShareThePool)
{
    nox_test_boot();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; t++)
        threads.emplace_back([t] {
            for (int i = 0; i < 2000; i++) {
                t_eventcontext *outer = eventcontext_begin(t, 0, i, nullptr);
                t_eventcontext *inner = eventcontext_begin(t, 1, i, nullptr);
                EXPECT_EQ(inner->ec_previous, outer);
                EXPECT_EQ(outer->ec_class, t);
                EXPECT_EQ(outer->ec_data, i);
                eventcontext_end();
                eventcontext_end();
            }
        });
    for (auto &th : threads)
        th.join();
    EXPECT_EQ(pool_in_use(), 0);
}

// Class names cover the low values: 0 is unknown, 1 to 8 are named classes, and 9, 10 and every
// value from 256 up give class_other. Variant names cover 256 and above, 0 gives variant_none and
// 1 to 10 give variant_other; for example 512 is class_other with variant_mouse.
TEST(EventContext, Names)
{
    struct {
        t_atom_long value;
        const char *cls;
        const char *var;
    } cases[] = {{0, "class_unknown", "variant_none"},  {1, "class_startup", "variant_other"},
                 {2, "class_ui", "variant_other"},      {3, "class_queue", "variant_other"},
                 {4, "class_scheduler", "variant_other"}, {5, "class_sysqueue", "variant_other"},
                 {6, "class_audio", "variant_other"},   {7, "class_midi", "variant_other"},
                 {8, "class_loading", "variant_other"}, {9, "class_other", "variant_other"},
                 {10, "class_other", "variant_other"},  {256, "class_other", "variant_command"},
                 {512, "class_other", "variant_mouse"}, {768, "class_other", "variant_keyboard"},
                 {769, "class_other", "variant_entertext"}, {770, "class_other", "variant_paint"},
                 {771, "class_other", "variant_window"}, {1024, "class_other", "variant_construction"},
                 {1025, "class_other", "variant_loadbang"}};
    for (auto &k : cases) {
        EXPECT_STREQ(eventcontext_classname(k.value), k.cls) << k.value;
        EXPECT_STREQ(eventcontext_variantname(k.value), k.var) << k.value;
    }
    // Kinds 0 to 4 map to the variants mouse 512, keyboard 768, command 256, paint 770 and window
    // 771, and kind 5 maps to 0.
    const t_atom_long kinds[] = {512, 768, 256, 770, 771, 0, 0};
    for (long kind = 0; kind < 7; kind++)
        EXPECT_EQ(eventcontext_variant_fromkind(kind - (kind == 6 ? 7 : 0)), kinds[kind]) << kind;
}

int g_calls = 0;
std::vector<int> g_called;
// Counts its calls and records the int its data points at, so both the number of calls and their
// order can be checked.
void subscriber(void *data)
{
    g_calls++;
    g_called.push_back(*static_cast<int *>(data));
}

// Stage-undo subscribers attach only while a gesture is current and are unique per function and
// data pair; ending the gesture calls them in the order they were added.
TEST(UserGesture, SubscribersAreUniqueAndCalledInOrderAtEnd)
{
    nox_test_boot();
    int d1 = 1, d2 = 2;
    g_calls = 0;
    g_called.clear();
    // With no current gesture, adding returns 0 and registers nothing.
    EXPECT_EQ(usergesture_add_stage_undo_subscriber(subscriber, &d1), 0); // no gesture
    t_usergesture *g = usergesture_begin(1);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->ug_kind, 1);
    EXPECT_EQ(usergesture_get(), g);
    EXPECT_EQ(usergesture_add_stage_undo_subscriber(subscriber, &d1), 1);
    // The same function with the same data is refused with 0; the same function with other data is
    // accepted below.
    EXPECT_EQ(usergesture_add_stage_undo_subscriber(subscriber, &d1), 0);
    EXPECT_EQ(usergesture_add_stage_undo_subscriber(subscriber, &d2), 1);
    usergesture_end();
    EXPECT_EQ(g_calls, 2);
    // Ending the gesture called d1 and then d2, each once, and left no gesture current.
    EXPECT_EQ(g_called, (std::vector<int>{1, 2}));
    EXPECT_EQ(usergesture_get(), nullptr);
    usergesture_end(); // none: nothing
    EXPECT_EQ(g_calls, 2);

    // A new gesture replaces the current one without ending it.
    usergesture_begin(1);
    usergesture_add_stage_undo_subscriber(subscriber, &d1);
    t_usergesture *second = usergesture_begin(2);
    EXPECT_EQ(usergesture_get(), second);
    usergesture_end();
    // The first gesture's subscriber was never called: ending the replacing gesture runs only that
    // gesture's subscribers, and it has none.
    EXPECT_EQ(g_calls, 2);
}

// eventreporter_values fills six atoms: class name, variant name, data, the object's class name,
// then two more slots that are only checked without a context.
TEST(EventReporter, ValuesWithoutAndWithContext)
{
    nox_test_boot();
    t_atom out[6];
    eventreporter_values(nullptr, out);
    // Slot 2 holds a long rather than a symbol, so its entry is a placeholder and the loop checks
    // it as 0.
    const char *none[] = {"<none>", "<none>", nullptr, "<none>", "<none>", "<none>"};
    for (int i = 0; i < 6; i++) {
        if (i == 2) {
            EXPECT_EQ(atom_getlong(out + i), 0);
            continue;
        }
        EXPECT_EQ(atom_getsym(out + i), gensym(none[i])) << i;
    }
    SchedTestObject *x = sched_test_object_new();
    // Class 4 and variant 256 should come back as class_scheduler and variant_command, with
    // ec_data 9 in slot 2.
    t_eventcontext *c = eventcontext_begin(4, 256, 9, x);
    eventreporter_values(c, out);
    EXPECT_EQ(atom_getsym(out + 0), gensym("class_scheduler"));
    EXPECT_EQ(atom_getsym(out + 1), gensym("variant_command"));
    EXPECT_EQ(atom_getlong(out + 2), 9);
    // Slot 3 is the object's class name, the one registered by sched_test_class.
    EXPECT_EQ(atom_getsym(out + 3), gensym("schedtest_object"));
    eventcontext_end();
    object_free(x);

    // The box posts "no event context" when nothing is open.
    t_object *r = static_cast<t_object *>(object_new(gensym("box"), gensym("eventreporter")));
    ASSERT_NE(r, nullptr);
    nox_test_console_clear();
    object_method(r, gensym("anything"));
    EXPECT_TRUE(nox_test_console_contains("no event context"));
    object_free(r);
}

} // namespace

}  // namespace eventcontext_test
