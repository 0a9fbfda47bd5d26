// Tests of object allocation, creation by name, the obex, references, cloning and the ordered
// destruction of freeobject.

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "core/kernel/class.h"
#include "core/kernel/hashtab.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/registry.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/kernel/typedmess.h"
#include "tests/support/test_kernel.h"
#include "tests/support/test_objects.h"

namespace {

using nox_test::M;

// Gives each class a unique name from an atomic counter, e.g. "objtest_thing_0", then
// "objtest_thing_1". Classes made by repeated tests never clash.
std::string fresh(const char *tag)
{
    static std::atomic<int> counter{0};
    return std::string("objtest_") + tag + "_" + std::to_string(counter++);
}

// Instance layout behind a full t_object header; the size of the struct is the class size.
struct Thing {
    t_object ob;
    t_atom_long value;
    t_symbol *name;
    void *obex; // used by classes that keep their obex inside the instance
};

// Short-header layout: only the method list and magic precede the body. The zero test takes this
// header as two pointers.
struct ShortThing {
    t_messlist *o_messlist;
    t_ptr_int o_magic;
    t_atom_long value;
    void *obex;
};

// Points at the fixture's log during a test and is null otherwise; the free hooks write through
// it.
std::vector<std::string> *g_log = nullptr;
// What within_freeobject() answered from inside the free method.
t_atom_long g_within = -1;

// Free method of the test classes: records the free state and logs the instance's value.
void thing_free(Thing *x)
{
    g_within = within_freeobject();
    if (g_log)
        g_log->push_back("free:" + std::to_string(x->value));
}

// Hooks that record the destruction steps they are called for.
void hook_purgeclocks(t_object *s, t_object *) { g_log->push_back(std::string("purgeclocks:") + (char *)s); }
// Logs each queue-element purge.
void hook_purgeqelems(t_object *) { g_log->push_back("purgeqelems"); }
// Returns a string posing as an object: "global" for 0, "main" otherwise. hook_purgeclocks casts
// it back to text to log which scheduler was purged.
t_object *hook_getglobal(t_atom_long which) { return (t_object *)(which ? "main" : "global"); }

// Saves g_nox_objecthooks in SetUp and restores it in TearDown, so a test that replaces hooks does
// not affect the next one.
class ObjectTest : public ::testing::Test {
protected:
    std::vector<std::string> log;
    t_nox_objecthooks saved;
    void SetUp() override
    {
        nox_test_boot();
        nox_test_console_clear();
        saved = g_nox_objecthooks;
        g_log = &log;
    }
    void TearDown() override
    {
        g_nox_objecthooks = saved;
        g_log = nullptr;
    }
    // Sets flags, header kind and obex offset after class_new and before registering in "nobox",
    // so allocation already sees them.
    static t_noxclass *thing_class(t_atom_long flags = 0, bool shortheader = false, t_atom_long obexoffset = 0)
    {
        t_noxclass *c = class_new(fresh("thing").c_str(), nullptr, M(thing_free),
                                  shortheader ? sizeof(ShortThing) : sizeof(Thing), nullptr, 0);
        c->flags |= flags;
        c->shortheader = shortheader ? 1 : 0;
        c->obexoffset = obexoffset;
        class_register(gensym("nobox"), c);
        return c;
    }
    // Sets value only if the allocation succeeded.
    static Thing *thing(t_noxclass *c, t_atom_long value)
    {
        Thing *x = static_cast<Thing *>(object_alloc(c));
        if (x)
            x->value = value;
        return x;
    }
};

TEST_F(ObjectTest, AllocFillsTheHeaderAndZeroesTheBody)
{
    t_noxclass *c = thing_class();
    Thing *x = static_cast<Thing *>(object_alloc(c));
    ASSERT_NE(x, nullptr);
    // The header points one past the start of the class's method list.
    EXPECT_EQ(x->ob.o_messlist, c->messlist + 1);
    EXPECT_EQ(x->ob.o_magic, OB_MAGIC);
    EXPECT_EQ(x->ob.o_inlet, nullptr);
    EXPECT_EQ(x->ob.o_outlet, nullptr);
    EXPECT_EQ(x->value, 0);
    EXPECT_EQ(x->name, nullptr);
    EXPECT_EQ(object_obex_get(&x->ob), nullptr); // made on first use
    EXPECT_EQ(object_class(x), c);
    EXPECT_EQ(object_classname(x), c->name);
    // Answers 1 for the class's own name and 0 for null.
    EXPECT_EQ(object_classname_compare(x, c->name), 1);
    EXPECT_EQ(object_classname_compare(x, nullptr), 0);
    object_free(x);

    // A null class or object answers null, the empty symbol or null in turn, instead of failing.
    EXPECT_EQ(object_alloc(nullptr), nullptr);
    EXPECT_EQ(object_classname(nullptr), gensym(""));
    EXPECT_EQ(object_class(nullptr), nullptr);
}

// Each class is too small for its header, or puts its obex slot outside the body or inside the
// header; allocation refuses all of them with a console error.
TEST_F(ObjectTest, AllocRefusesClassesSmallerThanTheirHeader)
{
    struct Case {
        t_atom_long size;
        bool shortheader;
        t_atom_long obexoffset;
    } cases[] = {
        {8, false, 0},                                // smaller than the header
        {24, false, 0},                               // smaller than the full header
        {8, true, 0},                                 // smaller than the short header
        {sizeof(Thing), false, sizeof(Thing)},        // obex slot past the end
        {sizeof(Thing), false, sizeof(Thing) - 4},    // obex slot across the end
        {sizeof(Thing), false, 8},                    // obex slot inside the header
    };
    for (const Case &k : cases) {
        t_noxclass *c = class_new(fresh("bad").c_str(), nullptr, nullptr, k.size, nullptr, 0);
        c->shortheader = k.shortheader;
        c->obexoffset = k.obexoffset;
        nox_test_console_clear();
        EXPECT_EQ(object_alloc(c), nullptr) << k.size << " " << k.obexoffset;
        EXPECT_TRUE(nox_test_console_contains("error: object_alloc: class"));
        // The class was never registered, so the test frees it itself.
        class_free(c);
    }
}

TEST_F(ObjectTest, ObexLivesInAPlaceholderAtTheHeadOfTheInletChain)
{
    t_noxclass *c = thing_class();
    Thing *x = thing(c, 1);
    t_symbol *key = gensym("objtest_key");
    // A symbol pointer used as an object value; the lookup must give back the very same pointer.
    t_object *value = reinterpret_cast<t_object *>(gensym("v"));

    t_object *out = value;
    // Before any store the lookup fails and sets out to null.
    EXPECT_EQ(object_obex_lookup(&x->ob, key, &out), NOX_ERR_GENERIC);
    EXPECT_EQ(out, nullptr);

    // The first store creates the obex, and the placeholder holding it becomes the head of the
    // inlet chain.
    ASSERT_EQ(object_obex_storesym(&x->ob, key, gensym("v")), 0);
    ASSERT_NE(x->ob.o_inlet, nullptr);
    t_obex_container *p = reinterpret_cast<t_obex_container *>(x->ob.o_inlet);
    EXPECT_EQ(object_classname(p), gensym("obex_container"));
    EXPECT_EQ(p->owner, &x->ob);
    EXPECT_EQ(p->obex, object_obex_get(&x->ob));
    t_obex_record *r = object_obex_record(&x->ob);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->refcount, 1);
    EXPECT_EQ(r->notifymethod, OBEX_NOTIFYMETHOD_UNKNOWN);

    EXPECT_EQ(object_obex_lookup(&x->ob, key, &out), 0);
    EXPECT_EQ(out, value);
    t_symbol *s = nullptr;
    EXPECT_EQ(object_obex_lookupsym(&x->ob, key, &s), 0);
    EXPECT_EQ(s, gensym("v"));
    ASSERT_EQ(object_obex_storelong(&x->ob, gensym("objtest_n"), -5), 0);
    t_atom_long n = 0;
    EXPECT_EQ(object_obex_lookuplong(&x->ob, gensym("objtest_n"), &n), 0);
    EXPECT_EQ(n, -5);

    // After the entry is removed, the lookup fails and a second removal fails too.
    EXPECT_EQ(object_obex_chuck(&x->ob, key), 0);
    EXPECT_EQ(object_obex_lookup(&x->ob, key, &out), NOX_ERR_GENERIC);
    EXPECT_EQ(object_obex_chuck(&x->ob, key), NOX_ERR_GENERIC);

    // Storing a second obex where one is held is refused.
    t_hashtab *other = hashtab_new(7);
    nox_test_console_clear();
    EXPECT_EQ(object_obex_set(&x->ob, other), NOX_ERR_GENERIC);
    EXPECT_TRUE(nox_test_console_contains("object_obex_set_sneaky: already existing outlet object hashtab for"));
    // The refused table is still the test's own to free.
    object_free(other);

    // Freeing the object frees the obex and the placeholder (checked by the sanitizer build).
    object_free(x);
}

TEST_F(ObjectTest, RecordKeysAnswerFromTheRecord)
{
    t_noxclass *c = thing_class();
    Thing *x = thing(c, 1);
    Thing *patcher = thing(c, 2);
    struct Case {
        const char *key;
        // Pointer to the record field that each key is stored in.
        t_object *t_obex_record::*field;
    } cases[] = {
        {"#P", &t_obex_record::patcher},
        {"#B", &t_obex_record::box},
        {"#S", &t_obex_record::scheduler},
        {"time", &t_obex_record::time},
    };
    for (const Case &k : cases) {
        // Storing a record key writes the record field, and lookup reads it back from there.
        ASSERT_EQ(object_obex_storeflags(&x->ob, gensym(k.key), &patcher->ob, HASHTAB_FLAG_KEEP), 0);
        t_obex_record *r = object_obex_record(&x->ob);
        EXPECT_EQ(r->*k.field, &patcher->ob) << k.key;
        t_object *out = nullptr;
        EXPECT_EQ(object_obex_lookup(&x->ob, gensym(k.key), &out), 0);
        EXPECT_EQ(out, &patcher->ob) << k.key;
        EXPECT_EQ(object_obex_chuck(&x->ob, gensym(k.key)), 0);
        // Removing the key sets the field back to null.
        EXPECT_EQ(r->*k.field, nullptr) << k.key;
        // An empty record field still answers 0.
        EXPECT_EQ(object_obex_lookup(&x->ob, gensym(k.key), &out), 0);
        EXPECT_EQ(out, nullptr);
    }
    object_free(x);
    object_free(patcher);
}

TEST_F(ObjectTest, ObexPlacesByClassShape)
{
    // At obexoffset: made at allocation, inside the instance.
    t_noxclass *at = thing_class(0, false, offsetof(Thing, obex));
    Thing *x = thing(at, 1);
    // The obex is created at allocation, inside the instance, and the inlet chain stays empty.
    ASSERT_NE(x->obex, nullptr);
    EXPECT_EQ(object_obex_get(&x->ob), x->obex);
    EXPECT_EQ(x->ob.o_inlet, nullptr);
    object_free(x);

    // Short header without obexoffset: none, and none can be made.
    t_noxclass *sh = thing_class(0, true);
    t_object *y = static_cast<t_object *>(object_alloc(sh));
    ASSERT_NE(y, nullptr);
    // With nowhere to keep an obex, retain and store fail and the object can always be freed.
    EXPECT_EQ(object_obex_enforce(y), nullptr);
    EXPECT_EQ(object_retain(y), NOX_ERR_GENERIC);
    EXPECT_EQ(object_obex_store(y, gensym("k"), y), NOX_ERR_GENERIC);
    EXPECT_EQ(object_canfree(y), 1);
    object_free(y);

    // Short header with obexoffset: the obex is made and freed with the object.
    t_noxclass *sho = thing_class(0, true, offsetof(ShortThing, obex));
    ShortThing *z = static_cast<ShortThing *>(object_alloc(sho));
    ASSERT_NE(z, nullptr);
    ASSERT_NE(z->obex, nullptr);
    ASSERT_EQ(object_obex_storesym((t_object *)z, gensym("k"), gensym("v")), 0);
    object_free(z); // the sanitizer build reports the obex if it leaks
}

TEST_F(ObjectTest, ZeroClearsTheFieldsAndKeepsTheHeaderAndTheObex)
{
    // Full header, obex in the inlet chain; full header with the obex inside the instance; short
    // header with the obex inside. Each is allocated unzeroed (flag 0x100) and scribbled on.
    struct Case {
        const char *what;
        bool shortheader;
        t_atom_long obexoffset;
    } cases[] = {
        {"full header", false, 0},
        {"obex inside", false, offsetof(Thing, obex)},
        {"short header, obex inside", true, offsetof(ShortThing, obex)},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        t_noxclass *c = thing_class(CLASS_FLAG_DO_NOT_ZERO, k.shortheader, k.obexoffset);
        t_object *x = static_cast<t_object *>(object_alloc(c));
        ASSERT_NE(x, nullptr);
        ASSERT_EQ(object_obex_storesym(x, gensym("objtest_zero"), gensym("kept")), 0);
        // The header is two pointers for a short header and a whole t_object otherwise.
        const size_t header = k.shortheader ? 2 * sizeof(void *) : sizeof(t_object);
        // Sized for the larger, full header, so it serves both kinds.
        char before[sizeof(t_object)];
        std::memcpy(before, x, header);
        // The obex pointer is saved, so the test can check that object_zero leaves it as it was.
        void *obex_inside = k.obexoffset ? *reinterpret_cast<void **>(reinterpret_cast<char *>(x) + k.obexoffset)
                                         : nullptr;
        // Every byte of the body set, but the obex pointer.
        for (size_t i = header; i < static_cast<size_t>(c->size); i++)
            if (!k.obexoffset || i < static_cast<size_t>(k.obexoffset) ||
                i >= static_cast<size_t>(k.obexoffset) + sizeof(void *))
                reinterpret_cast<unsigned char *>(x)[i] = 0xa5;

        // After object_zero the header bytes are unchanged, every body byte outside the obex slot
        // is 0, and stored obex entries are still found.
        EXPECT_EQ(object_zero(x), 0);
        EXPECT_EQ(std::memcmp(before, x, header), 0);
        for (size_t i = header; i < static_cast<size_t>(c->size); i++) {
            if (k.obexoffset && i >= static_cast<size_t>(k.obexoffset) &&
                i < static_cast<size_t>(k.obexoffset) + sizeof(void *))
                continue;
            ASSERT_EQ(reinterpret_cast<unsigned char *>(x)[i], 0) << "byte " << i;
        }
        if (k.obexoffset) {
            EXPECT_EQ(*reinterpret_cast<void **>(reinterpret_cast<char *>(x) + k.obexoffset), obex_inside);
        }
        t_symbol *kept = nullptr;
        EXPECT_EQ(object_obex_lookupsym(x, gensym("objtest_zero"), &kept), 0);
        EXPECT_EQ(kept, gensym("kept"));
        object_free(x); // the obex is still the object's: freed with it, no leak
    }

    // Not an object: nothing is written.
    EXPECT_EQ(object_zero(nullptr), NOX_ERR_INVALID_PTR);
    // A zero-filled Thing has neither method list nor magic, so it is not taken as an object.
    Thing dead{};
    EXPECT_EQ(object_zero(&dead), NOX_ERR_INVALID_PTR);
}

// With n retains, each of the first n frees only drops a reference and the object stays intact;
// free n + 1 runs the free method. Cases 0, 1 and 3 are checked.
TEST_F(ObjectTest, RetainedObjectSurvivesOneFreePerReference)
{
    t_noxclass *c = thing_class();
    for (int retains : {0, 1, 3}) {
        log.clear();
        Thing *x = thing(c, retains);
        for (int i = 0; i < retains; i++)
            ASSERT_EQ(object_retain(&x->ob), 0);
        for (int i = 0; i < retains; i++) {
            EXPECT_EQ(object_free(x), 0);
            EXPECT_TRUE(log.empty()) << "freed after " << i + 1 << " of " << retains + 1;
            EXPECT_EQ(x->ob.o_magic, OB_MAGIC);
            EXPECT_EQ(object_canfree(&x->ob), 0);
        }
        EXPECT_EQ(object_free(x), 0);
        EXPECT_EQ(log, std::vector<std::string>{"free:" + std::to_string(retains)});
    }
}

TEST_F(ObjectTest, FreeRefusesInvalidBlocks)
{
    EXPECT_EQ(object_free(nullptr), NOX_ERR_INVALID_PTR);

    // A block whose method-list pointer is 0 is not an object: nothing is freed.
    void *block = sysmem_newptrclear(sizeof(Thing));
    EXPECT_EQ(object_free(block), NOX_ERR_INVALID_PTR);
    // The block's size still answers, so it was not freed.
    EXPECT_EQ(sysmem_ptrsize(block), sizeof(Thing)); // still a live block
    sysmem_freeptr(block);

    // A block with a method list but without the magic is reported and left alone.
    t_noxclass *c = thing_class();
    Thing *x = thing(c, 9);
    // With the magic cleared, the free only prints a "freeobject: " report and never calls the
    // free method. Restoring the magic lets the real free go ahead.
    x->ob.o_magic = 0;
    nox_test_console_clear();
    EXPECT_EQ(object_free(x), 0);
    EXPECT_TRUE(nox_test_console_contains("freeobject: "));
    EXPECT_TRUE(log.empty());
    x->ob.o_magic = OB_MAGIC;
    object_free(x);
}

TEST_F(ObjectTest, DestructionStepsRunInOrder)
{
    // Only the stand-ins below: the object has no scheduler of its own, so the global one serves.
    g_nox_objecthooks.scheduler_getglobal = hook_getglobal;
    g_nox_objecthooks.scheduler_fromobject = nullptr;
    g_nox_objecthooks.scheduler_getowner = nullptr;
    g_nox_objecthooks.scheduler_purgeclocks = hook_purgeclocks;
    g_nox_objecthooks.sched_purgeqelems = hook_purgeqelems;

    t_noxclass *c = thing_class();
    Thing *x = thing(c, 5);
    // Both purge marks are set and show in the flags together.
    ASSERT_EQ(object_obex_needsschedpurge_set(&x->ob, 1), 0);
    ASSERT_EQ(object_obex_needsqueuepurge_set(&x->ob, 1), 0);
    EXPECT_EQ(object_obex_flags_get(&x->ob) & (OBEX_FLAG_NEEDSSCHEDPURGE | OBEX_FLAG_NEEDSQUEUEPURGE), 0x30);
    g_within = -1;
    object_free(x);
    // The free method runs inside freeobject; then the object's clocks are purged from its
    // scheduler (the global one here) and the main-thread one, then its queue elements.
    EXPECT_EQ(g_within, 1);
    EXPECT_EQ(within_freeobject(), 0);
    EXPECT_EQ(log, (std::vector<std::string>{"free:5", "purgeclocks:global", "purgeclocks:main", "purgeqelems"}));

    // Without the marks nothing is purged.
    log.clear();
    x = thing(c, 6);
    object_free(x);
    EXPECT_EQ(log, std::vector<std::string>{"free:6"});
}

// Scheduler stand-ins for the box destruction test.
t_object *g_sched = nullptr;
t_object *g_sched_owner = nullptr;
t_object *hook_fromobject(t_object *) { return g_sched; }
void hook_enter(t_object *) { g_log->push_back("enter"); }
void hook_leave(t_object *) { g_log->push_back("leave"); }
t_object *hook_getowner(t_object *) { return g_sched_owner; }

TEST_F(ObjectTest, BoxObjectIsFreedUnderItsSchedulersTimerLock)
{
    t_noxclass *plain = thing_class();
    t_noxclass *bc = class_new(fresh("boxfree").c_str(), nullptr, M(thing_free), sizeof(Thing), nullptr, 0);
    // Registering in "box" makes instances of this class box objects.
    ASSERT_EQ(class_register(gensym("box"), bc), 0);
    g_nox_objecthooks.scheduler_getglobal = nullptr;
    g_nox_objecthooks.scheduler_purgeclocks = nullptr;
    g_nox_objecthooks.sched_purgeqelems = nullptr;
    g_nox_objecthooks.scheduler_fromobject = hook_fromobject;
    g_nox_objecthooks.scheduler_timerlock_enter = hook_enter;
    g_nox_objecthooks.scheduler_timerlock_leave = hook_leave;
    g_nox_objecthooks.scheduler_getowner = hook_getowner;

    Thing *sched = thing(plain, 99);
    g_sched = &sched->ob;
    Thing *x = thing(bc, 7);
    g_sched_owner = &x->ob; // the object owns its scheduler: it goes with it, after the lock
    object_free(x);
    // The free method runs between enter and leave. The scheduler goes after the lock, because its
    // owner is the object being freed.
    EXPECT_EQ(log, (std::vector<std::string>{"enter", "free:7", "leave", "free:99"}));

    // A non-box object takes no lock and a scheduler it does not own stays.
    log.clear();
    Thing *other = thing(plain, 98);
    g_sched = &other->ob;
    g_sched_owner = nullptr;
    Thing *y = thing(plain, 8);
    object_free(y);
    EXPECT_EQ(log, std::vector<std::string>{"free:8"});
    g_sched = nullptr;
    object_free(other);
}

// Records laid out like inlet records (next at byte 48), for the chain-freeing test.
struct FakeRecord {
    // Padding that places next at byte 48, matching NOX_INLET_NEXT_OFFSET.
    char head[48];
    FakeRecord *next;
    char rest[16];
    void *obex;
    t_object *owner;
};
// These asserts tie the fake layout to the offsets freeobject uses, so its walk reads next and
// obex from the fake records.
static_assert(offsetof(FakeRecord, next) == NOX_INLET_NEXT_OFFSET);
static_assert(offsetof(FakeRecord, obex) == NOX_INLET_OBEX_OFFSET);

// A zeroed record that knows its owner, so the free hooks can unlink it from the owner's chain.
FakeRecord *fake_record(t_object *owner, FakeRecord *next)
{
    FakeRecord *r = static_cast<FakeRecord *>(sysmem_newptrclear(sizeof(FakeRecord)));
    r->owner = owner;
    r->next = next;
    return r;
}
// Unlinks the head of the owner's outlet chain before freeing the record.
void fake_outlet_free(void *p)
{
    FakeRecord *r = static_cast<FakeRecord *>(p);
    g_log->push_back("outlet");
    r->owner->o_outlet = reinterpret_cast<struct _outlet *>(r->next);
    sysmem_freeptr(r);
}
void fake_inlet_free(void *p)
{
    FakeRecord *r = static_cast<FakeRecord *>(p);
    g_log->push_back("inlet");
    r->owner->o_inlet = reinterpret_cast<struct _inlet *>(r->next);
    sysmem_freeptr(r);
}
// Frees the record without touching the owner's chain.
void fake_inlet_free_no_unlink(void *p)
{
    g_log->push_back("inlet");
    sysmem_freeptr(p);
}

TEST_F(ObjectTest, OutletsAreFreedBeforeInletsAndAStuckChainEnds)
{
    g_nox_objecthooks.outlet_free = fake_outlet_free;
    g_nox_objecthooks.inlet_free = fake_inlet_free;
    t_noxclass *c = thing_class();
    Thing *x = thing(c, 1);
    x->ob.o_outlet = reinterpret_cast<struct _outlet *>(fake_record(&x->ob, fake_record(&x->ob, nullptr)));
    x->ob.o_inlet = reinterpret_cast<struct _inlet *>(fake_record(&x->ob, nullptr));
    object_free(x);
    // Free method first, then both outlets, then the inlet.
    EXPECT_EQ(log, (std::vector<std::string>{"free:1", "outlet", "outlet", "inlet"}));

    log.clear();
    g_nox_objecthooks.inlet_free = fake_inlet_free_no_unlink;
    x = thing(c, 2);
    x->ob.o_inlet = reinterpret_cast<struct _inlet *>(fake_record(&x->ob, fake_record(&x->ob, nullptr)));
    object_free(x);
    // With two inlet records and no unlinking, two inlet frees are logged and the free returns.
    EXPECT_EQ(log, (std::vector<std::string>{"free:2", "inlet", "inlet"}));
}

// 8 threads × 500 retains give 4000 references, and 8 × 500 frees drop all of them. Only the one
// free after that runs the free method.
TEST_F(ObjectTest, ReferencesCountedFromManyThreads)
{
    t_noxclass *c = thing_class();
    Thing *x = thing(c, 4);
    constexpr int kThreads = 8, kEach = 500;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; t++)
        threads.emplace_back([x] {
            for (int i = 0; i < kEach; i++)
                object_retain(&x->ob);
        });
    for (auto &t : threads)
        t.join();
    threads.clear();
    for (int t = 0; t < kThreads; t++)
        threads.emplace_back([x] {
            for (int i = 0; i < kEach; i++)
                object_free(x);
        });
    for (auto &t : threads)
        t.join();
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(x->ob.o_magic, OB_MAGIC);
    object_free(x);
    EXPECT_EQ(log, std::vector<std::string>{"free:4"});
}

TEST_F(ObjectTest, FreedClientIsDetachedFromEveryServer)
{
    t_noxclass *c = thing_class();
    for (int servers : {1, 3}) {
        std::vector<Thing *> sv;
        for (int i = 0; i < servers; i++) {
            Thing *s = thing(c, 100 + i);
            // object_register answers with the object it registered.
            ASSERT_EQ(object_register(gensym("nobox"), gensym(fresh("server").c_str()), s), s);
            sv.push_back(s);
        }
        Thing *client = thing(c, 50);
        for (Thing *s : sv)
            ASSERT_EQ(object_attach_byptr(client, s), 0);
        // The client's record counts one server per attach.
        ASSERT_EQ(object_obex_record(&client->ob)->servercount, servers);
        object_free(client);
        // Notifying the servers must not reach the freed client (the sanitizer build checks).
        for (Thing *s : sv) {
            object_notify(s, gensym("objtest_ping"), nullptr);
            object_free(s);
        }
    }
}

TEST_F(ObjectTest, FlagsAndStickySettings)
{
    t_noxclass *c = thing_class();
    Thing *x = thing(c, 1);
    EXPECT_EQ(object_obex_flags_get(&x->ob), 0);
    // Setting flags fails without a record, but autostimulate_set creates one.
    EXPECT_EQ(object_obex_flags_set(&x->ob, 1), NOX_ERR_GENERIC); // no record yet
    EXPECT_EQ(object_obex_autostimulate_set(&x->ob, 1), 0);       // makes the record
    EXPECT_EQ(object_obex_flags_get(&x->ob), OBEX_FLAG_AUTOSTIMULATE);
    EXPECT_EQ(object_obex_has_clients_set(&x->ob, 1), 0);
    EXPECT_EQ(object_obex_autostimulate_set(&x->ob, 0), 0);
    // The flags are separate bits: clearing autostimulate leaves has_clients set.
    EXPECT_EQ(object_obex_flags_get(&x->ob), OBEX_FLAG_HAS_CLIENTS);
    EXPECT_EQ(object_obex_registered_get(&x->ob), 0);

    t_symbol *kind = gensym("sticky_method");
    t_hashtab *v = hashtab_new(0);
    // A null name is refused.
    EXPECT_EQ(object_sticky(&x->ob, kind, nullptr, &v->ob), NOX_ERR_INVALID_PTR);
    ASSERT_EQ(object_sticky(&x->ob, kind, gensym("a"), &v->ob), 0);
    t_object *table = nullptr;
    ASSERT_EQ(object_obex_lookup(&x->ob, kind, &table), 0);
    // The sticky table is stored in the obex under the kind and holds one entry, "a".
    EXPECT_EQ(hashtab_getsize(reinterpret_cast<t_hashtab *>(table)), 1);
    // Clearing a name that was never set fails. Clearing with a null name removes the whole table,
    // so the lookup below fails.
    EXPECT_EQ(object_sticky_clear(&x->ob, kind, gensym("b")), NOX_ERR_GENERIC);
    EXPECT_EQ(object_sticky_clear(&x->ob, kind, gensym("a")), 0);
    EXPECT_EQ(object_sticky_clear(&x->ob, kind, nullptr), 0);
    EXPECT_EQ(object_obex_lookup(&x->ob, kind, &table), NOX_ERR_GENERIC);
    object_free(x);
}

TEST_F(ObjectTest, BoxClassesPickUpPatcherAndFreshBox)
{
    t_noxclass *c = thing_class();
    Thing *patcher = thing(c, 1);
    Thing *box = thing(c, 2);
    t_noxclass *bc = class_new(fresh("boxthing").c_str(), nullptr, nullptr, sizeof(Thing), nullptr, 0);
    ASSERT_EQ(class_register(gensym("box"), bc), 0);
    t_noxclass *ui = class_new(fresh("uithing").c_str(), nullptr, nullptr, sizeof(Thing), nullptr, 0);
    class_set_ui(ui);
    ASSERT_EQ(class_register(gensym("box"), ui), 0);

    t_symbol *sp = gensym("#P"), *sb = gensym("#B");
    // The current #P and #B things are saved and restored at the end, so other tests see them
    // unchanged.
    t_object *oldp = sp->thing, *oldb = sb->thing;
    sp->thing = &patcher->ob;
    sb->thing = &box->ob;

    // Allocating a box-class object picks up #P and #B and resets the fresh-box flag to 0.
    g_jnewobj_fresh_poundb = 1;
    Thing *x = static_cast<Thing *>(object_alloc(bc));
    EXPECT_EQ(g_jnewobj_fresh_poundb, 0);
    t_object *out = nullptr;
    EXPECT_EQ(object_obex_lookup(&x->ob, sp, &out), 0);
    EXPECT_EQ(out, &patcher->ob);
    EXPECT_EQ(object_obex_lookup(&x->ob, sb, &out), 0);
    EXPECT_EQ(out, &box->ob);

    g_jnewobj_fresh_poundb = 1;
    Thing *y = static_cast<Thing *>(object_alloc(ui));
    EXPECT_EQ(g_jnewobj_fresh_poundb, 0);
    EXPECT_EQ(object_obex_lookup(&y->ob, sb, &out), 0);
    EXPECT_EQ(out, nullptr); // user-interface classes do not take the box

    sp->thing = oldp;
    sb->thing = oldb;
    object_free(x);
    object_free(y);
    object_free(patcher); // the box objects did not own them
    object_free(box);
}

// ---- creation by name -------------------------------------------------------------------------

t_noxclass *g_made = nullptr;
void *made_typed(t_atom_long n, t_symbol *s)
{
    Thing *x = static_cast<Thing *>(object_alloc(g_made));
    x->value = n;
    x->name = s;
    return x;
}
// value is the argument count and name is the class name, as the check below shows.
void *made_gimme(t_symbol *s, t_atom_long argc, t_atom *)
{
    Thing *x = static_cast<Thing *>(object_alloc(g_made));
    x->value = argc;
    x->name = s;
    return x;
}
// The two words are read as integers and summed, e.g. 3 + 4 = 7.
void *made_words(void *a, void *b)
{
    Thing *x = static_cast<Thing *>(object_alloc(g_made));
    x->value = reinterpret_cast<t_atom_long>(a) + reinterpret_cast<t_atom_long>(b);
    return x;
}

TEST_F(ObjectTest, CreationByName)
{
    std::string typed = fresh("typed");
    // The constructor takes a required long followed by a symbol that has a default.
    g_made = class_new(typed.c_str(), M(made_typed), nullptr, sizeof(Thing), nullptr, atomtype_long,
                       atomtype_defsym, 0);
    ASSERT_EQ(class_register(gensym("nobox"), g_made), 0);

    t_atom args[2];
    args[0].type = atomtype_long;
    args[0].value.w_long = 12;
    args[1].type = atomtype_sym;
    args[1].value.w_sym = gensym("hi");
    Thing *x = static_cast<Thing *>(object_new_typed(gensym("nobox"), gensym(typed.c_str()), 2, args));
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(x->value, 12);
    EXPECT_EQ(x->name, gensym("hi"));
    object_free(x);

    // A default symbol may be left out; a required long may not.
    x = static_cast<Thing *>(object_new_typed(gensym("nobox"), gensym(typed.c_str()), 1, args));
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(x->name, gensym(""));
    object_free(x);
    nox_test_console_clear();
    // Without the required long no object is made, and "missing arguments" is printed.
    EXPECT_EQ(object_new_typed(gensym("nobox"), gensym(typed.c_str()), 0, nullptr), nullptr);
    EXPECT_TRUE(nox_test_console_contains("missing arguments"));

    std::string gimme = fresh("gimme");
    t_noxclass *gc = class_new(gimme.c_str(), M(made_gimme), nullptr, sizeof(Thing), nullptr, atomtype_gimme, 0);
    ASSERT_EQ(class_register(gensym("nobox"), gc), 0);
    // A null namespace still finds the class registered in "nobox".
    x = static_cast<Thing *>(object_new_typed(nullptr, gensym(gimme.c_str()), 2, args));
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(x->value, 2);
    EXPECT_EQ(x->name, gensym(gimme.c_str()));
    object_free(x);

    std::string words = fresh("words");
    t_noxclass *wc = class_new(words.c_str(), M(made_words), nullptr, sizeof(Thing), nullptr, 0);
    ASSERT_EQ(class_register(gensym("nobox"), wc), 0);
    x = static_cast<Thing *>(object_new(gensym("nobox"), gensym(words.c_str()), (void *)3, (void *)4));
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(x->value, 7);
    object_free(x);

    EXPECT_EQ(object_new(gensym("nobox"), gensym("objtest_no_such_class"), nullptr), nullptr);

    // The menu function is called with the four arguments; a class without one answers 0.
    wc->menufun = M(made_words);
    x = static_cast<Thing *>(object_new_menufun(gensym("nobox"), gensym(words.c_str()), (void *)5, (void *)6, nullptr, nullptr));
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(x->value, 11);
    object_free(x);
    EXPECT_EQ(object_new_menufun(gensym("nobox"), gensym(gimme.c_str()), nullptr, nullptr, nullptr, nullptr), nullptr);
    // Without the legacy object maker nothing is made by newinstance.
    if (!g_nox_qnewobj) {
        EXPECT_EQ(newinstance(gensym(words.c_str()), 0, nullptr), nullptr);
    }
}

void *made_eight(void *a, void *b, void *c, void *d, void *e, void *f, void *g, void *h)
{
    Thing *x = static_cast<Thing *>(object_alloc(g_made));
    // Each argument weighs a decimal digit of its own, so a lost or swapped argument shows.
    t_atom_long v = 0;
    for (void *p : {a, b, c, d, e, f, g, h})
        v = v * 10 + reinterpret_cast<t_atom_long>(p);
    x->value = v;
    return x;
}

TEST_F(ObjectTest, CreationByNameWithFixedArgumentsPassesAllEight)
{
    std::string eight = fresh("eight");
    g_made = class_new(eight.c_str(), M(made_eight), nullptr, sizeof(Thing), nullptr, 0);
    ASSERT_EQ(class_register(gensym("nobox"), g_made), 0);
    auto w = [](t_atom_long n) { return reinterpret_cast<void *>(n); };
    Thing *x = static_cast<Thing *>(
        object_new_imp(gensym("nobox"), gensym(eight.c_str()), w(1), w(2), w(3), w(4), w(5), w(6), w(7), w(8)));
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(x->value, 12345678);
    object_free(x);
    // The variadic front reaches the same body.
    x = static_cast<Thing *>(
        object_new(gensym("nobox"), gensym(eight.c_str()), w(8), w(7), w(6), w(5), w(4), w(3), w(2), w(1)));
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(x->value, 87654321);
    object_free(x);
    EXPECT_EQ(object_new_imp(gensym("nobox"), gensym("objtest_no_such_class"), nullptr, nullptr, nullptr, nullptr,
                             nullptr, nullptr, nullptr, nullptr),
              nullptr);
    // A null namespace and name give null.
    EXPECT_EQ(object_new_imp(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                             nullptr),
              nullptr);
}

void *made_long(t_atom_long n)
{
    Thing *x = static_cast<Thing *>(object_alloc(g_made));
    x->value = n;
    return x;
}

TEST_F(ObjectTest, PrivateNewEntryIsReachedThroughItsTypedWrapper)
{
    std::string name = fresh("wrapped");
    g_made = class_new(name.c_str(), M(made_long), nullptr, sizeof(Thing), nullptr, atomtype_private, 0);
    ASSERT_EQ(class_register(gensym("nobox"), g_made), 0);
    t_atom a;
    a.type = atomtype_float;
    a.value.w_float = 8.9;
    // Without a wrapper the private entry is refused.
    nox_test_console_clear();
    // A float for a private entry without a wrapper gives null.
    EXPECT_EQ(object_new_typed(gensym("nobox"), gensym(name.c_str()), 1, &a), nullptr);
    // With the wrapper taking a long, 8.9 reaches made_long as 8, truncated rather than rounded.
    ASSERT_EQ(class_addtypedwrapper(g_made, M(made_long), "new", atomtype_long, 0), 0);
    Thing *x = static_cast<Thing *>(object_new_typed(gensym("nobox"), gensym(name.c_str()), 1, &a));
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(x->value, 8); // the float was converted to the wrapper's long
    object_free(x);
}

// A stand-in dictionary module: "dictionaries" are Thing objects of a class named "dictionary".
t_noxclass *g_dictclass = nullptr;
// The dictionary class has a fixed name, so it is made once and reused across runs.
std::vector<std::string> *g_dictlog = nullptr;
// Each clone is a new Thing with value 1000, recognisable in the log as dictfree:1000.
t_object *fake_dictionary_clone(t_object *)
{
    Thing *d = static_cast<Thing *>(object_alloc(g_dictclass));
    d->value = 1000;
    return &d->ob;
}
t_noxerr fake_readonly(t_object *, t_atom_long) { return 0; }
void fake_attr_args_dictionary(t_object *, short argc, t_atom *) { g_dictlog->push_back("@args:" + std::to_string(argc)); }
void fake_dict_free(Thing *x) { g_dictlog->push_back("dictfree:" + std::to_string(x->value)); }
// Logs how many arguments stdargs was given and makes nothing.
void *dict_stdargs(t_object *, t_symbol *, t_atom_long count, t_atom *)
{
    g_dictlog->push_back("stdargs:" + std::to_string(count));
    return nullptr;
}
// The argument count, and the class name of a lone object argument, show what the constructor
// received.
void *dict_new(t_symbol *, t_atom_long argc, t_atom *argv)
{
    Thing *x = static_cast<Thing *>(object_alloc(g_made));
    x->value = argc;
    if (argc == 1 && argv[0].type == atomtype_obj)
        x->name = object_classname(argv[0].value.w_obj);
    return x;
}

TEST_F(ObjectTest, DictionaryConstructorsGetOneDictionaryOfTheArguments)
{
    std::vector<std::string> dl;
    g_dictlog = &dl;
    if (!g_dictclass) {
        g_dictclass = class_new("dictionary", nullptr, M(fake_dict_free), sizeof(Thing), nullptr, 0);
    }
    g_nox_objecthooks.dictionary_clone = fake_dictionary_clone;
    g_nox_objecthooks.dictionary_readonly = fake_readonly;
    g_nox_objecthooks.attr_args_dictionary = fake_attr_args_dictionary;

    std::string name = fresh("dictnew");
    g_made = class_new(name.c_str(), M(dict_new), nullptr, sizeof(Thing), nullptr, atomtype_gimme, 0);
    // This flag makes object creation hand the constructor a single dictionary built from the
    // arguments.
    g_made->flags |= CLASS_FLAG_NEWDICTIONARY;
    class_addmethod(g_made, M(dict_stdargs), "stdargs", atomtype_private, 0);
    ASSERT_EQ(class_register(gensym("nobox"), g_made), 0);

    t_atom args[3];
    args[0].type = atomtype_long;
    args[0].value.w_long = 1;
    args[1].type = atomtype_sym;
    args[1].value.w_sym = gensym("@color");
    args[2].type = atomtype_long;
    args[2].value.w_long = 3;

    struct Case {
        t_atom_long flags;
        std::string stdargs;
    } cases[] = {{0, "stdargs:1"}, {1, "stdargs:3"}};
    for (const Case &k : cases) {
        dl.clear();
        Thing *x = static_cast<Thing *>(object_new_typed_flags(gensym("nobox"), gensym(name.c_str()), 3, args, k.flags));
        ASSERT_NE(x, nullptr);
        EXPECT_EQ(x->value, 1);                  // one atom
        EXPECT_EQ(x->name, gensym("dictionary")); // holding the dictionary
        // stdargs sees the plain arguments (all of them with flag 1), then the "@" arguments go
        // into the dictionary, and the dictionary made for the call is freed after it.
        EXPECT_EQ(dl, (std::vector<std::string>{k.stdargs, "@args:3", "dictfree:1000"}));
        object_free(x);
    }

    // A dictionary given as the first atom is used as it is and not freed.
    dl.clear();
    Thing *given = static_cast<Thing *>(object_alloc(g_dictclass));
    given->value = 5;
    t_atom d;
    d.type = atomtype_obj;
    d.value.w_obj = &given->ob;
    // An object of class "dictionary" as the first atom is recognised as the dictionary argument.
    EXPECT_EQ(object_dictionaryarg(1, &d), &given->ob);
    Thing *x = static_cast<Thing *>(object_new_typed(gensym("nobox"), gensym(name.c_str()), 1, &d));
    ASSERT_NE(x, nullptr);
    // Nothing is cloned, split or freed when a dictionary is given.
    EXPECT_TRUE(dl.empty());
    object_free(x);
    object_free(given);

    // Without a dictionary module there is nothing to construct with.
    g_nox_objecthooks.dictionary_clone = nullptr;
    EXPECT_EQ(object_new_typed(gensym("nobox"), gensym(name.c_str()), 0, nullptr), nullptr);
    g_dictlog = nullptr;
}

TEST_F(ObjectTest, CloneGivesTheCopyItsOwnObexAndNoChains)
{
    t_noxclass *c = thing_class();
    // Adding the object_clone method makes the class clonable.
    class_addmethod(c, M(object_clone_generic), "object_clone", atomtype_private, 0);
    EXPECT_EQ(class_clonable(c), 1);
    Thing *x = thing(c, 33);
    x->name = gensym("n");
    ASSERT_EQ(object_obex_storesym(&x->ob, gensym("objtest_k"), gensym("v")), 0);
    Thing *y = reinterpret_cast<Thing *>(object_clone(&x->ob));
    ASSERT_NE(y, nullptr);
    EXPECT_EQ(y->value, 33);
    EXPECT_EQ(y->name, gensym("n"));
    // The copy has no outlets, and its own obex placeholder heads its inlet chain instead of the
    // original's.
    EXPECT_EQ(y->ob.o_outlet, nullptr);
    ASSERT_NE(object_obex_get(&y->ob), nullptr);
    EXPECT_NE(object_obex_get(&y->ob), object_obex_get(&x->ob));
    EXPECT_NE((void *)y->ob.o_inlet, (void *)x->ob.o_inlet);
    object_free(x);
    object_free(y);

    EXPECT_EQ(object_clonable(nullptr), 0);
}

TEST_F(ObjectTest, ReferenceDecoratesItsTarget)
{
    t_noxclass *c = thing_class();
    Thing *x = thing(c, 1);
    t_object *r = object_reference_new(&x->ob);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(object_classname(r), gensym("object_reference"));
    EXPECT_EQ(reinterpret_cast<t_object_reference *>(r)->ref, &x->ob);
    // The decorator method answers with the target.
    EXPECT_EQ(object_method(r, gensym("decorator")), &x->ob);
    object_free(r);
    EXPECT_EQ(x->ob.o_magic, OB_MAGIC); // the target is not owned
    object_free(x);
}

TEST_F(ObjectTest, DictionaryArgumentIsRecognisedByClass)
{
    t_noxclass *c = thing_class();
    Thing *x = thing(c, 1);
    t_atom a;
    a.type = atomtype_obj;
    a.value.w_obj = &x->ob;
    // Only objects of the dictionary class qualify, and a count of 0 answers null.
    EXPECT_EQ(object_dictionaryarg(1, &a), nullptr); // an object, but not a dictionary
    EXPECT_EQ(object_dictionaryarg(0, &a), nullptr);
    object_free(x);
}

} // namespace
