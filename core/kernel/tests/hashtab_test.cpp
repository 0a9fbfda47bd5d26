// Tests of the hash table and the quick map: slot counts, storing and looking up (key 0
// included), what becomes of replaced and removed values under each flag, notifications to an
// attached listener, key listings, walks, calls by name, and concurrent stores.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <mutex>
#include <thread>
#include <vector>

#include "core/kernel/class.h"
#include "core/kernel/hashtab.h"
#include "core/kernel/kernel_internal.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/registry.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "tests/support/test_kernel.h"
#include "tests/support/test_objects.h"

namespace hashtab_test {

namespace {

using nox_test::M;

// A kernel object that counts its frees and the messages it receives.
struct Probe {
    t_object ob;
    long bumps;
};

std::atomic<int> g_frees{0};

t_noxclass *probe_class() {
    static t_noxclass *c = [] {
        t_noxclass *k = class_new("htprobe", nullptr, M(+[](Probe *) { g_frees++; }),
                                  sizeof(Probe), nullptr, 0);
        class_addmethod(k, M(+[](Probe *x, void *by) -> void * {
                            x->bumps += (long)(t_ptr_int)by;
                            return nullptr;
                        }),
                        "bump", atomtype_private, 0);
        return k;
    }();
    return c;
}

Probe *new_probe() {
    Probe *p = (Probe *)object_alloc(probe_class());
    p->bumps = 0;
    return p;
}

bool alive(Probe *p) {
    return p->ob.o_magic == OB_MAGIC;
}

// A listener: records each notification from the table it watches; on "hashtab_entry_free" it
// also looks the key up, to show the value is still there.
struct Listener {
    t_object ob;
    t_hashtab *table;
    std::vector<std::string> *log;
};

void *listener_notify(Listener *x, t_symbol *, t_symbol *msg, void *sender, void *data) {
    if (sender != x->table || !msg)
        return nullptr;
    std::string line = msg->name;
    if (msg == gensym("hashtab_entry_free")) {
        t_object *v = nullptr;
        hashtab_lookup(x->table, (t_symbol *)data, &v);
        line += v ? " (value there)" : " (value gone)";
    }
    x->log->push_back(line);
    return nullptr;
}

t_noxclass *listener_class() {
    static t_noxclass *c = [] {
        t_noxclass *k = class_new("htlistener", nullptr, nullptr, sizeof(Listener), nullptr, 0);
        class_addmethod(k, M(listener_notify), "notify", atomtype_private, 0);
        return k;
    }();
    return c;
}

class HashtabTest : public ::testing::Test {
protected:
    void SetUp() override {
        nox_test_boot();
        obex_init(); // idempotent: the boot may already have done it
        hashtab_initclass();
        quickmap_initclass();
        g_frees = 0;
    }
    // Attaches a new listener to the table; its log is `log`.
    Listener *listen(t_hashtab *t, std::vector<std::string> *log) {
        Listener *l = (Listener *)object_alloc(listener_class());
        l->table = t;
        l->log = log;
        EXPECT_EQ(object_attach_byptr_register(l, t, gensym("nobox")), 0);
        return l;
    }
    static t_symbol *k(const char *s) { return gensym(s); }
    static t_symbol *ik(t_atom_long i) { return (t_symbol *)(t_ptr_int)i; }
};

TEST_F(HashtabTest, SlotCounts) {
    // Small tables keep their slot array in their own block, larger ones in a block of its own:
    // either way every slot holds keys, and clearing and storing again works.
    struct Case {
        t_atom_long asked, made;
    } cases[] = {{0, 59}, {-5, 59}, {100, 101}, {7, 7}, {2, 3}, {1, 1}, {13, 13}, {14, 15}};
    for (const Case &c : cases) {
        t_hashtab *t = hashtab_new(c.asked);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->slotcount, c.made) << c.asked;
        EXPECT_EQ(hashtab_getsize(t), 0);
        const t_atom_long n = 3 * c.made + 1;
        for (int round = 0; round < 2; round++) {
            for (t_atom_long i = 0; i < n; i++)
                ASSERT_EQ(hashtab_storelong(t, ik(i), i + 10), 0);
            EXPECT_EQ(hashtab_getsize(t), n) << c.asked;
            for (t_atom_long i = 0; i < c.made; i++)
                EXPECT_NE(t->slots[i], nullptr) << c.asked << " slot " << i;
            for (t_atom_long i = 0; i < n; i++) {
                t_atom_long v = 0;
                ASSERT_EQ(hashtab_lookuplong(t, ik(i), &v), 0);
                EXPECT_EQ(v, i + 10);
            }
            EXPECT_EQ(hashtab_clear(t), 0);
            EXPECT_EQ(hashtab_getsize(t), 0);
        }
        hashtab_storelong(t, ik(1), 1);
        object_free(t);
    }
}

TEST_F(HashtabTest, StoreAndLookup) {
    t_hashtab *t = hashtab_new(7);
    hashtab_flags(t, HASHTAB_FLAG_KEEP);
    int v0, v1, v7;
    EXPECT_EQ(hashtab_store(t, ik(0), (t_object *)&v0), 0); // key 0 lives in slot 0
    EXPECT_EQ(hashtab_store(t, ik(7), (t_object *)&v7), 0); // same slot
    EXPECT_EQ(hashtab_store(t, k("one"), (t_object *)&v1), 0);
    t_object *o = nullptr;
    EXPECT_EQ(hashtab_lookup(t, ik(0), &o), 0);
    EXPECT_EQ(o, (t_object *)&v0);
    EXPECT_EQ(hashtab_lookup(t, ik(7), &o), 0);
    EXPECT_EQ(o, (t_object *)&v7);
    EXPECT_EQ(hashtab_lookup(t, k("one"), &o), 0);
    EXPECT_EQ(o, (t_object *)&v1);
    EXPECT_EQ(hashtab_lookup(t, ik(14), &o), -1); // absent, in a used slot
    EXPECT_EQ(o, nullptr);
    EXPECT_EQ(hashtab_lookup(t, k("two"), &o), -1);
    EXPECT_EQ(hashtab_lookup(t, k("one"), nullptr), -1);
    EXPECT_EQ(hashtab_getsize(t), 3);
    ASSERT_NE(t->slots[0], nullptr);
    // Keys 0 and 7 share slot 0; "one" joins them only when its address falls there too.
    const bool oneInSlot0 = (t_ptr_uint)k("one") % 7 == 0;
    EXPECT_EQ(linklist_getsize(t->slots[0]), oneInSlot0 ? 3 : 2);

    // Typed forms and flags.
    EXPECT_EQ(hashtab_storelong(t, k("n"), -42), 0);
    t_atom_long n = 0;
    EXPECT_EQ(hashtab_lookuplong(t, k("n"), &n), 0);
    EXPECT_EQ(n, -42);
    EXPECT_EQ(hashtab_storesym(t, k("s"), k("value")), 0);
    t_symbol *s = nullptr;
    EXPECT_EQ(hashtab_lookupsym(t, k("s"), &s), 0);
    EXPECT_EQ(s, k("value"));
    EXPECT_EQ(hashtab_getkeyflags(t, k("s")), HASHTAB_FLAG_NOMETHODS);
    t_atom_long f = 9;
    EXPECT_EQ(hashtab_lookupflags(t, k("zz"), &o, &f), -1);
    EXPECT_EQ(f, 0);
    EXPECT_EQ(hashtab_keyflags(t, k("zz"), 1), -1);
    t_hashtab_entry *e = nullptr;
    EXPECT_EQ(hashtab_lookupentry(t, k("n"), &e), 0);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->table, t);
    EXPECT_EQ(e->key, k("n"));
    object_free(t);
}

TEST_F(HashtabTest, ReplacingAValueFreesItByTheFlags) {
    struct Case {
        const char *name;
        t_atom_long tableflags;
        t_atom_long storeflags;
        bool safe;
        bool old_freed;
    } cases[] = {
        {"owned", 0, 0, false, true},
        {"table keeps (1)", HASHTAB_FLAG_KEEP, 0, false, false},
        {"table keeps (2)", HASHTAB_FLAG_NOMETHODS, 0, false, false},
        {"entry keeps (storesym flags)", 0, HASHTAB_FLAG_NOMETHODS, false, false},
        {"store_safe", 0, 0, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        g_frees = 0;
        t_hashtab *t = hashtab_new(0);
        hashtab_flags(t, c.tableflags);
        Probe *first = new_probe(), *second = new_probe();
        hashtab_storeflags(t, k("key"), &first->ob, c.storeflags);
        if (c.safe)
            hashtab_store_safe(t, k("key"), &second->ob);
        else
            hashtab_storeflags(t, k("key"), &second->ob, c.storeflags);
        EXPECT_EQ(g_frees, c.old_freed ? 1 : 0);
        EXPECT_EQ(alive(first), !c.old_freed);
        // The same value stored again is never freed by the replacement.
        hashtab_storeflags(t, k("key"), &second->ob, c.storeflags);
        EXPECT_TRUE(alive(second));
        hashtab_flags(t, HASHTAB_FLAG_KEEP);
        object_free(t);
        if (!c.old_freed)
            object_free(first);
        object_free(second);
    }
}

TEST_F(HashtabTest, NonObjectAndMemoryValues) {
    t_hashtab *t = hashtab_new(0);
    // Plain integers and a non-object block are never freed as objects (no crash either).
    hashtab_store(t, k("int"), (t_object *)(t_ptr_int)12345);
    hashtab_store(t, k("int"), (t_object *)(t_ptr_int)0xfff0);
    static char notanobject[64];
    hashtab_store(t, k("blob"), (t_object *)notanobject);
    hashtab_store(t, k("blob"), nullptr);
    // Memory values (4) are freed as blocks on replace, delete and clear (ASan checks).
    hashtab_storeflags(t, k("mem"), (t_object *)sysmem_newptr(32), HASHTAB_FLAG_MEMORY);
    hashtab_storeflags(t, k("mem"), (t_object *)sysmem_newptr(32), HASHTAB_FLAG_MEMORY);
    hashtab_storeflags(t, k("mem2"), (t_object *)sysmem_newptr(32), HASHTAB_FLAG_MEMORY);
    EXPECT_EQ(hashtab_delete(t, k("mem2")), 0);
    // Memory with a keep bit: kept by delete, freed by clear.
    hashtab_storeflags(t, k("mem3"), (t_object *)sysmem_newptr(32),
                       HASHTAB_FLAG_MEMORY | HASHTAB_FLAG_KEEP);
    EXPECT_EQ(hashtab_clear(t), 0);
    EXPECT_EQ(hashtab_getsize(t), 0);
    object_free(t);
}

TEST_F(HashtabTest, DeleteChuckAndKeyFlags) {
    t_hashtab *t = hashtab_new(0);
    Probe *a = new_probe(), *b = new_probe(), *c = new_probe(), *d = new_probe();
    hashtab_store(t, k("a"), &a->ob);
    hashtab_store(t, k("b"), &b->ob);
    hashtab_storeflags(t, k("c"), &c->ob, HASHTAB_FLAG_KEEP);
    hashtab_store(t, k("d"), &d->ob);
    EXPECT_EQ(hashtab_delete(t, k("a")), 0);
    EXPECT_FALSE(alive(a));
    EXPECT_EQ(hashtab_delete(t, k("a")), -1);
    EXPECT_EQ(hashtab_chuckkey(t, k("b")), 0);
    EXPECT_TRUE(alive(b));
    EXPECT_EQ(hashtab_chuckkey(t, k("b")), -1);
    EXPECT_EQ(hashtab_delete(t, k("c")), 0); // kept by its entry flags
    EXPECT_TRUE(alive(c));
    // keyflags with a keep bit: clearing the table later leaves the value alone.
    EXPECT_EQ(hashtab_keyflags(t, k("d"), HASHTAB_FLAG_NOMETHODS), 0);
    EXPECT_EQ(hashtab_getkeyflags(t, k("d")), HASHTAB_FLAG_NOMETHODS);
    EXPECT_EQ(hashtab_clear(t), 0);
    EXPECT_TRUE(alive(d));
    EXPECT_EQ(hashtab_getsize(t), 0);
    // Clearing frees owned values.
    Probe *e = new_probe();
    hashtab_store(t, k("e"), &e->ob);
    g_frees = 0;
    hashtab_clear(t);
    EXPECT_EQ(g_frees, 1);
    object_free(t);
    object_free(b);
    object_free(c);
    object_free(d);
}

TEST_F(HashtabTest, ListenerHearsStoresDeletesAndFreesOnce) {
    std::vector<std::string> log;
    t_hashtab *t = hashtab_new(0);
    Listener *l = listen(t, &log);
    Probe *p = new_probe();
    hashtab_store(t, k("x"), &p->ob);
    hashtab_store(t, k("y"), (t_object *)nullptr);
    hashtab_delete(t, k("x"));
    Probe *kept = new_probe();
    hashtab_storeflags(t, k("kept"), &kept->ob, HASHTAB_FLAG_KEEP);
    hashtab_chuckkey(t, k("kept"));
    object_free(kept);
    hashtab_storeflags(t, k("quiet"), nullptr, HASHTAB_FLAG_SILENT); // entry silent
    hashtab_delete(t, k("quiet"));
    EXPECT_EQ(hashtab_clear(t), 0);
    EXPECT_EQ(log, (std::vector<std::string>{
                       "hashtab_entry_new", "hashtab_entry_new",
                       "hashtab_entry_free (value there)", "hashtab_entry_new",
                       "hashtab_entry_free (value there)", "hashtab_free"}));

    // A silent table tells nothing.
    log.clear();
    hashtab_flags(t, HASHTAB_FLAG_SILENT);
    hashtab_store(t, k("z"), nullptr);
    hashtab_delete(t, k("z"));
    hashtab_clear(t);
    EXPECT_TRUE(log.empty());

    // hashtab_chuck: "hashtab_free" exactly once, no value freed, result 0.
    hashtab_flags(t, 0);
    Probe *q = new_probe();
    hashtab_store(t, k("q"), &q->ob);
    log.clear();
    g_frees = 0;
    EXPECT_EQ(hashtab_chuck(t), 0);
    EXPECT_EQ(std::count(log.begin(), log.end(), "hashtab_free"), 1);
    EXPECT_EQ(g_frees, 0);
    EXPECT_TRUE(alive(q));
    object_free(q);
    object_free(l);
}

TEST_F(HashtabTest, GetKeys) {
    t_hashtab *t = hashtab_new(5);
    hashtab_flags(t, HASHTAB_FLAG_KEEP);
    t_atom_long n = 0;
    t_symbol **keys = (t_symbol **)&n; // must be replaced
    EXPECT_EQ(hashtab_getkeys(t, &n, &keys), 0);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(keys, nullptr);
    // Keys in slot order, within a slot in storing order.
    for (t_atom_long i : {6, 1, 3, 11, 0})
        hashtab_store(t, ik(i), nullptr);
    n = 0;
    keys = nullptr;
    ASSERT_EQ(hashtab_getkeys(t, &n, &keys), 0);
    ASSERT_EQ(n, 5);
    std::vector<t_atom_long> got;
    for (int i = 0; i < n; i++)
        got.push_back((t_atom_long)(t_ptr_int)keys[i]);
    EXPECT_EQ(got, (std::vector<t_atom_long>{0, 6, 1, 11, 3}));
    sysmem_freeptr(keys);
    // The caller's array of 2.
    t_symbol *mine[2] = {};
    t_symbol **pm = mine;
    n = 2;
    EXPECT_EQ(hashtab_getkeys(t, &n, &pm), 0);
    EXPECT_EQ(n, 2);
    EXPECT_EQ(pm, mine);
    EXPECT_EQ(mine[1], ik(6));
    EXPECT_EQ(hashtab_getkeys(t, nullptr, &pm), -1);
    object_free(t);
}

TEST_F(HashtabTest, WalksAndConversions) {
    t_hashtab *t = hashtab_new(0);
    Probe *p = new_probe(), *q = new_probe(), *r = new_probe();
    hashtab_store(t, k("p"), &p->ob);
    hashtab_storeflags(t, k("q"), &q->ob, HASHTAB_FLAG_NOMETHODS); // not sent to
    hashtab_store(t, k("r"), &r->ob);
    hashtab_store(t, k("int"), (t_object *)(t_ptr_int)77); // not an object: not sent to
    hashtab_storeflags(t, k("mem"), (t_object *)sysmem_newptr(64), HASHTAB_FLAG_MEMORY);
    EXPECT_EQ(hashtab_methodall(t, gensym("bump"), (void *)5), 0);
    EXPECT_EQ(p->bumps, 5);
    EXPECT_EQ(q->bumps, 0);
    EXPECT_EQ(r->bumps, 5);

    int objs = 0;
    hashtab_objfunall(t, M(+[](t_object *, int *n) -> void * {
                          ++*n;
                          return nullptr;
                      }),
                      &objs);
    EXPECT_EQ(objs, 3);

    void *found = nullptr;
    EXPECT_EQ(hashtab_findfirst(t, &found, linklist_match, q), 0);
    EXPECT_EQ(found, q);
    EXPECT_EQ(hashtab_findfirst(t, &found, linklist_match, t), -1);
    EXPECT_EQ(found, nullptr);

    // Sorted walk by key name.
    std::vector<std::string> names;
    auto byname = [](void *a, void *b) -> long {
        return strcmp(((t_hashtab_entry *)a)->key->name, ((t_hashtab_entry *)b)->key->name) <= 0;
    };
    hashtab_funall_sorted(t, M(+[](t_hashtab_entry *e, std::vector<std::string> *out) -> void * {
                              out->push_back(e->key->name);
                              return nullptr;
                          }),
                          &names, byname);
    EXPECT_EQ(names, (std::vector<std::string>{"int", "mem", "p", "q", "r"}));

    // A walk whose callback deletes entries, the one it was given and another.
    EXPECT_EQ(hashtab_delete(t, k("mem")), 0);
    struct Ctx {
        t_hashtab *t;
        int calls;
    } ctx{t, 0};
    g_frees = 0;
    hashtab_funall(t, M(+[](t_hashtab_entry *e, Ctx *c) -> void * {
                       c->calls++;
                       if (e->key == gensym("p"))
                           hashtab_delete(c->t, gensym("r"));
                       hashtab_delete(c->t, e->key);
                       return nullptr;
                   }),
                   &ctx);
    EXPECT_EQ(g_frees, 2); // p and r; q is kept by its flags
    EXPECT_EQ(hashtab_getsize(t), 0);
    EXPECT_LE(ctx.calls, 5);

    // A walk whose callback clears the whole table.
    Probe *s1 = new_probe(), *s2 = new_probe();
    hashtab_store(t, k("s1"), &s1->ob);
    hashtab_store(t, k("s2"), &s2->ob);
    g_frees = 0;
    ctx.calls = 0;
    hashtab_funall(t, M(+[](t_hashtab_entry *, Ctx *c) -> void * {
                       c->calls++;
                       EXPECT_EQ(hashtab_clear(c->t), 0);
                       return nullptr;
                   }),
                   &ctx);
    EXPECT_EQ(ctx.calls, 1);
    EXPECT_EQ(g_frees, 2);
    EXPECT_EQ(hashtab_getsize(t), 0);

    // Conversions to lists.
    t_linklist *empty = hashtab_tolinklist(t, nullptr);
    EXPECT_EQ(empty, nullptr);
    hashtab_storelong(t, k("a"), 1);
    hashtab_storelong(t, k("b"), 2);
    t_linklist *vals = hashtab_tolinklist(t, nullptr);
    ASSERT_NE(vals, nullptr);
    EXPECT_EQ(linklist_getsize(vals), 2);
    linklist_chuck(vals);
    t_linklist *ents = hashtab_entriestolinklist(t, nullptr);
    ASSERT_NE(ents, nullptr);
    EXPECT_EQ(object_classname(linklist_getindex(ents, 0)), gensym("hashtab_entry"));
    linklist_chuck(ents);
    object_free(t);
    object_free(q); // kept by its entry flags, never freed by the table
}

TEST_F(HashtabTest, OperationsByNameAndReadonly) {
    t_hashtab *t = hashtab_new(0);
    EXPECT_EQ((t_atom_long)object_method(t, gensym("class_hashtab")), 1);
    object_method(t, gensym("flags"), (void *)HASHTAB_FLAG_KEEP);
    EXPECT_EQ(hashtab_getflags(t), HASHTAB_FLAG_KEEP);
    int v;
    object_method(t, gensym("store"), k("v"), &v);
    t_object *o = nullptr;
    EXPECT_EQ((t_atom_long)object_method(t, gensym("lookup"), k("v"), &o), 0);
    EXPECT_EQ(o, (t_object *)&v);
    EXPECT_EQ((t_atom_long)object_method(t, gensym("getsize")), 1);

    hashtab_readonly(t, 1);
    EXPECT_EQ(t->slots[(t_ptr_uint)k("v") % 59]->readonly, 1);
    hashtab_store(t, k("w"), nullptr); // a slot list made now is read-only too
    EXPECT_EQ(t->slots[(t_ptr_uint)k("w") % 59]->readonly, 1);
    EXPECT_EQ(hashtab_lookup(t, k("v"), &o), 0);
    object_free(t);
}

TEST_F(HashtabTest, NullTableGivesNothing) {
    t_object *o = (t_object *)&o;
    EXPECT_EQ(hashtab_store(nullptr, k("a"), nullptr), -1);
    EXPECT_EQ(hashtab_lookup(nullptr, k("a"), &o), -1);
    EXPECT_EQ(o, nullptr);
    EXPECT_EQ(hashtab_delete(nullptr, k("a")), -1);
    EXPECT_EQ(hashtab_chuckkey(nullptr, k("a")), -1);
    EXPECT_EQ(hashtab_clear(nullptr), -1);
    EXPECT_EQ(hashtab_chuck(nullptr), -1);
    EXPECT_EQ(hashtab_getsize(nullptr), 0);
    EXPECT_EQ(hashtab_getkeyflags(nullptr, k("a")), 0);
    EXPECT_EQ(hashtab_tolinklist(nullptr, nullptr), nullptr);
    hashtab_readonly(nullptr, 1);
    hashtab_print(nullptr);
}

TEST_F(HashtabTest, PrintReportsSlots) {
    t_hashtab *t = hashtab_new(3);
    hashtab_flags(t, HASHTAB_FLAG_KEEP);
    for (t_atom_long i : {0, 3, 1})
        hashtab_store(t, ik(i), nullptr);
    nox_test_console_clear();
    hashtab_print(t);
    std::vector<std::string> lines = nox_test_console_take();
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "post: slot[0] contains 2 entries", "post: slot[1] contains 1 entries",
                         "post: total size is 3 entries", "post: using 2 out of 3 slots",
                         "post: average entries per non-empty slot is 1.500000",
                         "post: maximum entries in a slot is 2"}));
    object_free(t);
}

TEST_F(HashtabTest, QuickMapBothWays) {
    t_quickmap *m = quickmap_new();
    ASSERT_NE(m, nullptr);
    void *a = k("alpha"), *b = k("beta");
    EXPECT_EQ(quickmap_add(m, a, b), 0);
    void *out = nullptr;
    EXPECT_EQ(quickmap_lookup_key1(m, a, &out), 0);
    EXPECT_EQ(out, b);
    EXPECT_EQ(quickmap_lookup_key2(m, b, &out), 0);
    EXPECT_EQ(out, a);
    EXPECT_EQ((t_atom_long)object_method(m, gensym("drop"), a, b), 0);
    EXPECT_EQ(quickmap_lookup_key1(m, a, &out), -1);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(quickmap_lookup_key2(m, b, &out), -1);
    // Keys that are objects are never freed by the map.
    Probe *p = new_probe();
    quickmap_add(m, p, b);
    quickmap_readonly(m, 1);
    object_free(m);
    EXPECT_TRUE(alive(p));
    object_free(p);
}

TEST_F(HashtabTest, ConcurrentStoresIntoEmptySlots) {
    // Many threads storing the same keys into a fresh table at once: every slot list is made
    // once and every key appears once.
    for (int round = 0; round < 20; round++) {
        t_hashtab *t = hashtab_new(101);
        hashtab_flags(t, HASHTAB_FLAG_KEEP | HASHTAB_FLAG_SILENT);
        std::vector<std::thread> threads;
        for (int th = 0; th < 4; th++)
            threads.emplace_back([t] {
                for (t_atom_long i = 0; i < 300; i++)
                    hashtab_store(t, (t_symbol *)(t_ptr_int)(i * 8), nullptr);
            });
        for (auto &th : threads)
            th.join();
        ASSERT_EQ(hashtab_getsize(t), 300);
        object_free(t);
    }
}

} // namespace

namespace {

// Keys that are plain integers, spread like aligned pointers.
t_symbol *nk(t_atom_long i) {
    return (t_symbol *)(t_ptr_int)(i * 16);
}

TEST_F(HashtabTest, ManyKeysInFewSlots) {
    // A table made with 7 slots holding thousands of keys: every key is found with its value, the
    // slot count stays what the table was made with, listings keep slot order, and churn at a
    // steady size (deleting and storing again) loses nothing.
    t_hashtab *t = hashtab_new(7);
    hashtab_flags(t, HASHTAB_FLAG_KEEP | HASHTAB_FLAG_SILENT);
    const t_atom_long n = 5000;
    for (t_atom_long i = 0; i < n; i++)
        ASSERT_EQ(hashtab_storelong(t, nk(i), i + 1), 0);
    EXPECT_EQ(t->slotcount, 7);
    EXPECT_EQ(hashtab_getsize(t), n);
    for (t_atom_long i = 0; i < n; i++) {
        t_atom_long v = 0;
        ASSERT_EQ(hashtab_lookuplong(t, nk(i), &v), 0) << i;
        ASSERT_EQ(v, i + 1);
    }
    t_atom_long v = 0;
    EXPECT_EQ(hashtab_lookuplong(t, nk(n), &v), -1);

    t_atom_long kc = 0;
    t_symbol **kv = nullptr;
    ASSERT_EQ(hashtab_getkeys(t, &kc, &kv), 0);
    ASSERT_EQ(kc, n);
    for (t_atom_long i = 1; i < kc; i++) {
        t_ptr_uint a = (t_ptr_uint)kv[i - 1], b = (t_ptr_uint)kv[i];
        ASSERT_TRUE(a % 7 < b % 7 || (a % 7 == b % 7 && a < b)) << i; // slot, then storing order
    }
    sysmem_freeptr(kv);

    // Replace, delete the even keys, then churn: store and delete fresh keys many times over.
    for (t_atom_long i = 0; i < n; i++)
        hashtab_storelong(t, nk(i), -i);
    for (t_atom_long i = 0; i < n; i += 2)
        ASSERT_EQ(hashtab_chuckkey(t, nk(i)), 0);
    for (t_atom_long round = 0; round < 20; round++) {
        for (t_atom_long i = 0; i < 500; i++)
            hashtab_storelong(t, nk(n + round * 500 + i), 1);
        for (t_atom_long i = 0; i < 500; i++)
            ASSERT_EQ(hashtab_delete(t, nk(n + round * 500 + i)), 0);
    }
    EXPECT_EQ(hashtab_getsize(t), n / 2);
    for (t_atom_long i = 0; i < n; i++) {
        t_atom_long got = 0;
        t_noxerr err = hashtab_lookuplong(t, nk(i), &got);
        if (i % 2) {
            ASSERT_EQ(err, 0) << i;
            ASSERT_EQ(got, -i);
        } else {
            ASSERT_EQ(err, -1) << i;
        }
    }
    t_hashtab_entry *e = nullptr;
    ASSERT_EQ(hashtab_lookupentry(t, nk(3), &e), 0);
    EXPECT_EQ(e->key, nk(3));
    EXPECT_EQ(hashtab_keyflags(t, nk(3), HASHTAB_FLAG_NOMETHODS | HASHTAB_FLAG_SILENT), 0);
    EXPECT_EQ(hashtab_getkeyflags(t, nk(3)), HASHTAB_FLAG_NOMETHODS | HASHTAB_FLAG_SILENT);

    // Cleared, the table starts again from nothing and grows again.
    EXPECT_EQ(hashtab_clear(t), 0);
    EXPECT_EQ(hashtab_getsize(t), 0);
    EXPECT_EQ(hashtab_lookuplong(t, nk(1), &v), -1);
    for (t_atom_long i = 0; i < 1000; i++)
        hashtab_storelong(t, nk(i), i);
    EXPECT_EQ(hashtab_getsize(t), 1000);
    EXPECT_EQ(hashtab_lookuplong(t, nk(999), &v), 0);
    EXPECT_EQ(v, 999);
    object_free(t);
}

TEST_F(HashtabTest, WalkWhoseCallbackGrowsTheTable) {
    // Storing many keys from inside a walk (the first calls only: entries appended to a list
    // being walked are visited too): the walk goes on, the new keys are all there afterwards.
    t_hashtab *t = hashtab_new(3);
    hashtab_flags(t, HASHTAB_FLAG_KEEP | HASHTAB_FLAG_SILENT);
    for (t_atom_long i = 0; i < 6; i++)
        hashtab_storelong(t, nk(i), i);
    struct Ctx {
        t_hashtab *t;
        t_atom_long next;
    } ctx{t, 1000};
    hashtab_funall(t, M(+[](t_hashtab_entry *, Ctx *c) -> void * {
                       for (int i = 0; i < 200 && c->next < 2200; i++, c->next++)
                           hashtab_storelong(c->t, nk(c->next), c->next);
                       return nullptr;
                   }),
                   &ctx);
    EXPECT_EQ(hashtab_getsize(t), 6 + (ctx.next - 1000));
    for (t_atom_long i = 1000; i < ctx.next; i++) {
        t_atom_long v = 0;
        ASSERT_EQ(hashtab_lookuplong(t, nk(i), &v), 0);
        ASSERT_EQ(v, i);
    }
    object_free(t);
}

TEST_F(HashtabTest, LookupsWhileAnotherThreadChangesTheTable) {
    // Readers look up keys that stay while a writer stores and deletes others, growing and
    // rebuilding the index underneath them: every lookup of a staying key finds its value, no
    // lookup finds a key that was never stored.
    t_hashtab *t = hashtab_new(0);
    hashtab_flags(t, HASHTAB_FLAG_KEEP | HASHTAB_FLAG_SILENT);
    const t_atom_long staying = 200;
    for (t_atom_long i = 0; i < staying; i++)
        hashtab_storelong(t, nk(i), i + 7);
    std::atomic<bool> done{false};
    std::atomic<int> bad{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < 3; r++)
        readers.emplace_back([&] {
            while (!done.load()) {
                for (t_atom_long i = 0; i < staying; i++) {
                    t_atom_long v = 0;
                    if (hashtab_lookuplong(t, nk(i), &v) != 0 || v != i + 7)
                        bad++;
                }
                t_atom_long v = 0;
                if (hashtab_lookuplong(t, nk(-5), &v) != -1)
                    bad++;
            }
        });
    for (t_atom_long round = 0; round < 30; round++) {
        for (t_atom_long i = 0; i < 400; i++)
            hashtab_storelong(t, nk(10000 + i), i);
        for (t_atom_long i = 0; i < 400; i++)
            hashtab_chuckkey(t, nk(10000 + i));
    }
    done = true;
    for (auto &th : readers)
        th.join();
    EXPECT_EQ(bad.load(), 0);
    EXPECT_EQ(hashtab_getsize(t), staying);
    object_free(t);
}

// A callback that frees the table it is walked from, through each walk (sorted ones included),
// or that deletes entries the sorted walk has yet to reach: the walk reads neither the freed
// table nor a freed entry (caught by a memory checker; the small-block heap is bypassed so the
// checker sees each free) and every value is freed once.
TEST_F(HashtabTest, ACallbackMayFreeTheTableOrLaterEntriesDuringAWalk)
{
    enum Kind { Funall, Objfunall, Methodall, Sorted, SortedDeletesLater };
    sysmem_smallheap_bypass(1);
    for (Kind kind : {Funall, Objfunall, Methodall, Sorted, SortedDeletesLater}) {
        SCOPED_TRACE(kind);
        static t_hashtab *table;
        static int calls;
        static Kind current;
        table = hashtab_new(3);
        calls = 0;
        current = kind;
        for (t_atom_long i = 0; i < 6; i++)
            hashtab_store(table, nk(i), (t_object *)new_probe());
        int freesBefore = g_frees.load();
        // Frees the table (or deletes every other entry) on the second call.
        static auto act = [] {
            if (++calls != 2)
                return;
            if (current == SortedDeletesLater) {
                for (t_atom_long i = 0; i < 6; i++)
                    hashtab_delete(table, nk(i));
            } else {
                object_free(table);
            }
        };
        auto onentry = +[](t_hashtab_entry *, void *) -> void * {
            act();
            return nullptr;
        };
        switch (kind) {
        case Funall:
            hashtab_funall(table, M(onentry), nullptr);
            break;
        case Objfunall:
            hashtab_objfunall(table, M(+[](t_object *, void *) -> void * {
                                  act();
                                  return nullptr;
                              }),
                              nullptr);
            break;
        case Methodall: {
            static t_noxclass *killer = [] {
                t_noxclass *k = class_new("htkiller", nullptr, nullptr, sizeof(t_object), nullptr, 0);
                class_addmethod(k, M(+[](t_object *, void *) -> void * {
                                    act();
                                    return nullptr;
                                }),
                                "bump", atomtype_private, 0);
                return k;
            }();
            for (t_atom_long i = 0; i < 6; i++)
                hashtab_store(table, nk(100 + i), (t_object *)object_alloc(killer));
            hashtab_methodall(table, gensym("bump"), (void *)1);
            break;
        }
        case Sorted:
        case SortedDeletesLater:
            hashtab_funall_sorted(table, M(onentry), nullptr, nullptr);
            break;
        }
        EXPECT_EQ(calls, 2);
        if (kind == SortedDeletesLater) {
            EXPECT_EQ(hashtab_getsize(table), 0);
            object_free(table);
        }
        EXPECT_EQ(g_frees.load() - freesBefore, 6);
    }
    sysmem_smallheap_bypass(0);
}

} // namespace

}  // namespace hashtab_test

namespace hashtab_test {
namespace {

void *count_call(void *, void *n) {
    ++*(int *)n;
    return nullptr;
}

// An object's own table (made with its owner's record) has no index until its first store: every
// reading and removing call answers as for an empty table, the owner's record stays untouched by
// the table's life, and the table works as any other once given keys, after a clear as well.
TEST_F(HashtabTest, TableWithRoomIsEmptyUntilItsFirstStoreThenWorksAsAnyOther) {
    struct Record {
        char bytes[40];
    };
    const Record filled = [] {
        Record r;
        for (size_t i = 0; i < sizeof r.bytes; i++)
            r.bytes[i] = (char)(i * 7 + 1);
        return r;
    }();
    for (bool stored : {false, true}) {
        SCOPED_TRACE(stored ? "given keys" : "never given a key");
        void *place = nullptr;
        t_hashtab *t = nox_kernel_internal::hashtab_new_with_room(7, sizeof(Record), &place);
        ASSERT_NE(t, nullptr);
        ASSERT_NE(place, nullptr);
        EXPECT_EQ((t_ptr_uint)place % 8, 0u);
        std::memcpy(place, &filled, sizeof filled);
        EXPECT_EQ(t->slotcount, 7);
        hashtab_flags(t, HASHTAB_FLAG_KEEP);

        std::vector<std::string> log;
        Listener *l = listen(t, &log);
        t_object *v = (t_object *)1;
        t_hashtab_entry *en = (t_hashtab_entry *)1;
        int calls = 0;
        EXPECT_EQ(hashtab_getsize(t), 0);
        EXPECT_EQ(hashtab_lookup(t, gensym("a"), &v), NOX_ERR_GENERIC);
        EXPECT_EQ(v, nullptr);
        EXPECT_EQ(hashtab_lookupentry(t, gensym("a"), &en), NOX_ERR_GENERIC);
        EXPECT_EQ(en, nullptr);
        EXPECT_EQ(hashtab_getkeyflags(t, gensym("a")), 0);
        EXPECT_EQ(hashtab_keyflags(t, gensym("a"), HASHTAB_FLAG_KEEP), NOX_ERR_GENERIC);
        EXPECT_EQ(hashtab_delete(t, gensym("a")), NOX_ERR_GENERIC);
        EXPECT_EQ(hashtab_chuckkey(t, gensym("a")), NOX_ERR_GENERIC);
        hashtab_funall(t, (method)count_call, &calls);
        hashtab_funall_sorted(t, (method)count_call, &calls, nullptr);
        EXPECT_EQ(calls, 0);
        t_atom_long kc = 0;
        t_symbol **kv = nullptr;
        EXPECT_EQ(hashtab_getkeys(t, &kc, &kv), NOX_ERR_NONE);
        EXPECT_EQ(kc, 0);
        if (kv)
            sysmem_freeptr(kv);
        EXPECT_EQ(hashtab_clear(t), NOX_ERR_NONE);
        EXPECT_EQ(log, std::vector<std::string>{"hashtab_free"});
        log.clear();

        if (stored) {
            // Keys in several slots (7 slots: 8-byte keys 0..9 fall into every one).
            for (t_atom_long i = 0; i < 10; i++)
                ASSERT_EQ(hashtab_storelong(t, (t_symbol *)(t_ptr_int)(i * 8), i + 100), NOX_ERR_NONE);
            EXPECT_EQ(hashtab_getsize(t), 10);
            for (t_atom_long i = 0; i < 7; i++)
                EXPECT_NE(t->slots[i], nullptr) << "slot " << i;
            t_atom_long got = 0;
            EXPECT_EQ(hashtab_lookuplong(t, (t_symbol *)(t_ptr_int)24, &got), NOX_ERR_NONE);
            EXPECT_EQ(got, 103);
            EXPECT_EQ(hashtab_lookupentry(t, (t_symbol *)(t_ptr_int)24, &en), NOX_ERR_NONE);
            ASSERT_NE(en, nullptr);
            EXPECT_EQ(en->key, (t_symbol *)(t_ptr_int)24);
            hashtab_funall(t, (method)count_call, &calls);
            EXPECT_EQ(calls, 10);
            EXPECT_EQ(hashtab_delete(t, (t_symbol *)(t_ptr_int)24), NOX_ERR_NONE);
            EXPECT_EQ(hashtab_getsize(t), 9);
            EXPECT_EQ(hashtab_clear(t), NOX_ERR_NONE);
            EXPECT_EQ(hashtab_getsize(t), 0);
            EXPECT_EQ(hashtab_lookuplong(t, (t_symbol *)(t_ptr_int)8, &got), NOX_ERR_GENERIC);
            ASSERT_EQ(hashtab_storelong(t, gensym("again"), 5), NOX_ERR_NONE);
            EXPECT_EQ(hashtab_lookuplong(t, gensym("again"), &got), NOX_ERR_NONE);
            EXPECT_EQ(got, 5);
            EXPECT_EQ(hashtab_getsize(t), 1);
        }
        EXPECT_EQ(std::memcmp(place, &filled, sizeof filled), 0) << "the owner's record is the owner's";
        object_free(t);
        object_free(l);
    }
}

// Threads giving a fresh table of an object its first keys at once, while others read it: the
// index is made once (the others' are freed), no key is lost or doubled, and readers see either
// nothing yet or the stored values. Run under the thread checker as well.
TEST_F(HashtabTest, ConcurrentFirstStoresIntoATableWithRoom) {
    for (int round = 0; round < 50; round++) {
        void *place = nullptr;
        t_hashtab *t = nox_kernel_internal::hashtab_new_with_room(7, 16, &place);
        ASSERT_NE(t, nullptr);
        hashtab_flags(t, HASHTAB_FLAG_KEEP | HASHTAB_FLAG_SILENT);
        std::atomic<bool> go{false};
        std::atomic<int> bad{0};
        std::vector<std::thread> threads;
        for (int th = 0; th < 4; th++)
            threads.emplace_back([t, &go] {
                while (!go.load())
                    std::this_thread::yield();
                for (t_atom_long i = 0; i < 50; i++)
                    hashtab_storelong(t, (t_symbol *)(t_ptr_int)(i * 8), i + 1);
            });
        threads.emplace_back([t, &go, &bad] {
            while (!go.load())
                std::this_thread::yield();
            for (int n = 0; n < 200; n++) {
                t_atom_long v = 0;
                const t_atom_long i = n % 50;
                if (hashtab_lookuplong(t, (t_symbol *)(t_ptr_int)(i * 8), &v) == NOX_ERR_NONE && v != i + 1)
                    bad++;
                const t_atom_long size = hashtab_getsize(t);
                if (size < 0 || size > 50)
                    bad++;
            }
        });
        go = true;
        for (auto &th : threads)
            th.join();
        EXPECT_EQ(bad.load(), 0);
        ASSERT_EQ(hashtab_getsize(t), 50);
        t_atom_long kc = 0;
        t_symbol **kv = nullptr;
        hashtab_getkeys(t, &kc, &kv);
        EXPECT_EQ(kc, 50);
        if (kv)
            sysmem_freeptr(kv);
        object_free(t);
    }
}

// The table's one-word write lock excludes: threads adding to a plain counter under it, some
// through try_lock, never lose an addition.
TEST(WordLock, ExcludesOtherThreads) {
    nox_kernel_internal::WordLock lock;
    long counter = 0;
    std::vector<std::thread> threads;
    for (int th = 0; th < 4; th++)
        threads.emplace_back([&lock, &counter, th] {
            for (int i = 0; i < 20000; i++) {
                if (th == 0 && lock.try_lock()) {
                    counter++;
                    lock.unlock();
                    continue;
                }
                std::lock_guard<nox_kernel_internal::WordLock> g(lock);
                counter++;
            }
        });
    for (auto &th : threads)
        th.join();
    EXPECT_EQ(counter, 4 * 20000);
}

} // namespace
} // namespace hashtab_test
