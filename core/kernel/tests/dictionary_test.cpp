// Tests of the dictionary: storing order, ownership of values, the string-to-symbol reading and
// its safety under concurrent readers, typed readers, reading by path, copying, removal, text
// forms and blobs.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "core/kernel/atom.h"
#include "core/kernel/atomarray.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/string_object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/kernel/tests/small_stack.h"
#include "tests/support/test_kernel.h"

namespace dictionary_test {

namespace {

class Dictionary : public ::testing::Test {
protected:
    void SetUp() override { nox_test_boot(); }
};

t_symbol *S(const char *s) { return gensym(s); }
t_atom L(t_atom_long n) { t_atom a; atom_setlong(&a, n); return a; }

std::vector<std::string> ordered_keys(t_dictionary *d)
{
    long n = 0;
    t_symbol **k = nullptr;
    dictionary_getkeys_ordered(d, &n, &k);
    std::vector<std::string> v;
    for (long i = 0; i < n; i++) v.push_back(k[i]->name);
    dictionary_freekeys(d, n, k);
    return v;
}

// A kernel class whose instances count their frees, to observe ownership.
int g_frees = 0;
struct Probe { t_object ob; };
t_noxclass *probe_class()
{
    static t_noxclass *c = [] {
        t_noxclass *k = class_new("dicttest_probe", nullptr,
                                  (method)(void (*)(void))+[](Probe *) { g_frees++; }, sizeof(Probe), nullptr, 0);
        class_register(gensym("nobox"), k);
        return k;
    }();
    return c;
}
t_object *probe() { return static_cast<t_object *>(object_alloc(probe_class())); }

// Symbols prefix0, prefix1, ...
std::vector<t_symbol *> numbered_keys(const char *prefix, int n)
{
    std::vector<t_symbol *> v;
    for (int i = 0; i < n; i++) v.push_back(S((prefix + std::to_string(i)).c_str()));
    return v;
}

// A dictionary in which key i holds i.
t_dictionary *numbered_dictionary(const std::vector<t_symbol *> &keys)
{
    t_dictionary *d = dictionary_new();
    for (size_t i = 0; i < keys.size(); i++) dictionary_appendlong(d, keys[i], (t_atom_long)i);
    return d;
}

// Threads that look up `keys` in `d` (key i holding i) over and over until stopped, counting
// lookups that miss or read another value.
class StableReaders {
public:
    StableReaders(t_dictionary *d, const std::vector<t_symbol *> &keys, int threads)
    {
        for (int t = 0; t < threads; t++)
            m_threads.emplace_back([this, d, &keys] {
                do {
                    for (size_t i = 0; i < keys.size(); i++) {
                        t_atom_long v = -1;
                        if (dictionary_getlong(d, keys[i], &v) != 0 || v != (t_atom_long)i) m_bad++;
                    }
                } while (m_reading.load());
            });
    }
    // Stops the readers; the number of bad lookups.
    int stop()
    {
        m_reading = false;
        for (auto &t : m_threads) t.join();
        m_threads.clear();
        return m_bad.load();
    }
    ~StableReaders() { stop(); }

private:
    std::atomic<bool> m_reading{true};
    std::atomic<int> m_bad{0};
    std::vector<std::thread> m_threads;
};

TEST_F(Dictionary, RestoredKeyKeepsItsPlaceAndFreesTheOldValue)
{
    t_dictionary *d = dictionary_new();
    dictionary_appendobject(d, S("a"), probe());
    dictionary_appendlong(d, S("b"), 2);
    dictionary_appendlong(d, S("c"), 3);
    g_frees = 0;
    dictionary_appendlong(d, S("a"), 4);
    EXPECT_EQ(g_frees, 1);
    EXPECT_EQ(ordered_keys(d), (std::vector<std::string>{"a", "b", "c"}));
    t_atom_long v = 0;
    EXPECT_EQ(dictionary_getlong(d, S("a"), &v), 0);
    EXPECT_EQ(v, 4);
    EXPECT_EQ(dictionary_getentrycount(d), 3);

    // Flagged entries are never freed; storing the very same object again frees nothing.
    t_object *kept = probe();
    dictionary_appendobject_flags(d, S("k"), kept, 1);
    t_object *own = probe();
    dictionary_appendobject(d, S("o"), own);
    g_frees = 0;
    dictionary_appendobject(d, S("o"), own);
    dictionary_appendlong(d, S("k"), 0);
    EXPECT_EQ(g_frees, 0);
    object_free(d);
    EXPECT_EQ(g_frees, 1); // `own`, not `kept`
    object_free(kept);
}

TEST_F(Dictionary, StringsTurnIntoSymbolsWhenRead)
{
    t_dictionary *d = dictionary_new();
    dictionary_appendstring(d, S("k"), "hello");
    const char *t = nullptr;
    EXPECT_EQ(dictionary_getstring(d, S("k"), &t), 0);
    EXPECT_STREQ(t, "hello");
    EXPECT_EQ(dictionary_entryisstring(d, S("k")), 1);
    t_atom a;
    EXPECT_EQ(dictionary_getatom(d, S("k"), &a), 0);
    EXPECT_EQ(a.type, atomtype_sym);
    EXPECT_EQ(a.value.w_sym, S("hello"));
    EXPECT_EQ(dictionary_entryisstring(d, S("k")), 0);

    // Inside an atom array too; getatoms_ext without conversion leaves the strings.
    t_atom av[2] = {L(1), {}};
    atom_setobj(av + 1, string_new("in list"));
    dictionary_appendatoms(d, S("l"), 2, av);
    long n = 0;
    t_atom *p = nullptr;
    EXPECT_EQ(dictionary_getatoms_ext(d, S("l"), 0, &n, &p), 0);
    EXPECT_EQ(p[1].type, atomtype_obj);
    EXPECT_EQ(dictionary_getatoms(d, S("l"), &n, &p), 0);
    ASSERT_EQ(n, 2);
    EXPECT_EQ(p[1].type, atomtype_sym);
    EXPECT_EQ(p[1].value.w_sym, S("in list"));
    object_free(d);
}

TEST_F(Dictionary, ConcurrentReadersConvertEachStringOnce)
{
    // Many threads read string values at once; each string must be converted (and freed)
    // exactly once. Run under ASan/TSan this catches double frees and torn reads.
    for (int round = 0; round < 20; round++) {
        t_dictionary *d = dictionary_new();
        for (int i = 0; i < 50; i++) {
            std::string k = "k" + std::to_string(i);
            dictionary_appendstring(d, S(k.c_str()), ("v" + std::to_string(i)).c_str());
        }
        std::vector<std::thread> ts;
        std::atomic<int> bad{0};
        for (int t = 0; t < 4; t++)
            ts.emplace_back([&] {
                for (int i = 0; i < 50; i++) {
                    std::string k = "k" + std::to_string(i);
                    t_atom a;
                    if (dictionary_getatom(d, S(k.c_str()), &a) != 0 || a.type != atomtype_sym ||
                        a.value.w_sym != S(("v" + std::to_string(i)).c_str()))
                        bad++;
                }
            });
        for (auto &t : ts) t.join();
        EXPECT_EQ(bad.load(), 0);
        object_free(d);
    }
}

// Writers storing the same new keys at once make one entry per key, in the order list once; readers
// looking up keys stored before find them all the while, as the index grows under them.
TEST_F(Dictionary, ConcurrentStoresMakeOneEntryPerKeyWhileReadersFindOldKeys)
{
    constexpr int kOld = 100, kNew = 600;
    const std::vector<t_symbol *> old_keys = numbered_keys("old", kOld), new_keys = numbered_keys("new", kNew);
    t_dictionary *d = numbered_dictionary(old_keys);
    StableReaders readers(d, old_keys, 2);
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; t++)
        writers.emplace_back([&, t] {
            for (int i = 0; i < kNew; i++) dictionary_appendlong(d, new_keys[(i + t * 150) % kNew], t);
        });
    for (auto &w : writers) w.join();
    EXPECT_EQ(readers.stop(), 0);
    EXPECT_EQ(dictionary_getentrycount(d), kOld + kNew);
    long n = 0;
    t_symbol **keys = nullptr;
    ASSERT_EQ(dictionary_getkeys_ordered(d, &n, &keys), 0);
    ASSERT_EQ(n, kOld + kNew);
    std::vector<t_symbol *> sorted(keys, keys + n);
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end());
    for (int i = 0; i < kOld; i++) EXPECT_EQ(keys[i], old_keys[i]);
    dictionary_freekeys(d, n, keys);
    object_free(d);
}

TEST_F(Dictionary, TypedReaders)
{
    t_dictionary *d = dictionary_new();
    dictionary_appendlong(d, S("n"), 7);
    dictionary_appendfloat(d, S("f"), 2.5);
    dictionary_appendsym(d, S("s"), S("x"));
    t_symbol *sym = nullptr;
    EXPECT_EQ(dictionary_getsym(d, S("n"), &sym), -1);
    EXPECT_EQ(sym, S(""));
    EXPECT_EQ(dictionary_getsym(d, S("s"), &sym), 0);
    EXPECT_EQ(sym, S("x"));
    double f = 0;
    EXPECT_EQ(dictionary_getfloat(d, S("n"), &f), 0);
    EXPECT_EQ(f, 7.0);
    t_atom_long n = 0;
    EXPECT_EQ(dictionary_getlong(d, S("f"), &n), 0);
    EXPECT_EQ(n, 2);
    EXPECT_EQ(dictionary_getdeflong(d, S("missing"), &n, 42), -1);
    EXPECT_EQ(n, 42);
    t_object *o = nullptr;
    EXPECT_EQ(dictionary_getdictionary(d, S("n"), &o), -1);
    EXPECT_EQ(dictionary_hasentry(d, S("n")), 1);
    EXPECT_EQ(dictionary_hasentry(d, S("zz")), 0);
    EXPECT_EQ(dictionary_appenddictionary(d, S("bad"), reinterpret_cast<t_object *>(atomarray_new(0, nullptr))) == -1, true);
    object_free(d);
}

TEST_F(Dictionary, GetStringOfSeparatorsAndDollars)
{
    t_dictionary *d = dictionary_new();
    struct { t_atom a; const char *text; } cases[] = {
        {{atomtype_dollar, {.w_long = 3}}, "$3"},   {{atomtype_dollar, {.w_long = 12}}, "$0"},
        {{atomtype_semicolon, {.w_long = 0}}, ";"}, {{atomtype_comma, {.w_long = 0}}, ","},
        {{atomtype_dollsym, {.w_sym = S("1x")}}, "$1x"}, {{atomtype_float, {.w_float = 1.5}}, ""},
        {{atomtype_long, {.w_long = 9}}, ""},
    };
    for (auto &c : cases) {
        dictionary_appendatom(d, S("v"), &c.a);
        const char *t = nullptr;
        EXPECT_EQ(dictionary_getstring(d, S("v"), &t), 0);
        EXPECT_STREQ(t, c.text);
    }
    const char *t = nullptr;
    EXPECT_EQ(dictionary_getstring(d, S("none"), &t), -1);
    object_free(d);
}

TEST_F(Dictionary, GetByPath)
{
    t_dictionary *d = dictionary_new();
    t_dictionary *a = dictionary_new();
    t_dictionary *b = dictionary_new();
    t_atom cv[2] = {L(10), L(20)};
    dictionary_appendatoms(b, S("c"), 2, cv);
    dictionary_appenddictionary(a, S("b"), &b->ob);
    dictionary_appenddictionary(d, S("a"), &a->ob);
    dictionary_appendatoms(d, S("c"), 2, cv);

    long n = 0;
    t_atom *p = nullptr;
    char err[256] = "";
    EXPECT_EQ(dictionary_get_ex(d, S("a::b::c[1]"), &n, &p, err), 0);
    ASSERT_EQ(n, 1);
    EXPECT_EQ(p->value.w_long, 20);
    n = 0;
    p = nullptr;
    EXPECT_EQ(dictionary_get_ex(d, S("a::b::c"), &n, &p, err), 0);
    EXPECT_EQ(n, 2);
    n = 5;
    p = nullptr;
    EXPECT_EQ(dictionary_get_ex(d, S("c[5]"), &n, &p, err), 0);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(p, nullptr);
    n = 0;
    EXPECT_EQ(dictionary_get_ex(d, S("a::x::c"), &n, &p, err), -1);
    EXPECT_STREQ(err, "no dictionary named x, cannot get value");
    n = 0;
    p = nullptr;
    EXPECT_EQ(dictionary_get_ex(d, S("nothing"), &n, &p, err), 0);
    EXPECT_EQ(n, 0);
    object_free(d);
}

TEST_F(Dictionary, CloneAndCopies)
{
    t_dictionary *d = dictionary_new();
    dictionary_appendlong(d, S("a"), 1);
    t_dictionary *sub = dictionary_new();
    dictionary_appendsym(sub, S("x"), S("y"));
    dictionary_appenddictionary(d, S("sub"), &sub->ob);
    t_object *shared = probe();
    dictionary_appendobject_flags(d, S("shared"), shared, 1);

    EXPECT_EQ(dictionary_clone_to_existing(d, d), -1);
    EXPECT_EQ(dictionary_getentrycount(d), 3);

    t_dictionary *c = dictionary_clone(d);
    EXPECT_EQ(ordered_keys(c), ordered_keys(d));
    t_object *csub = nullptr, *cshared = nullptr;
    ASSERT_EQ(dictionary_getdictionary(c, S("sub"), &csub), 0);
    EXPECT_NE(csub, &sub->ob);
    ASSERT_EQ(dictionary_getobject(c, S("shared"), &cshared), 0);
    EXPECT_EQ(cshared, shared);

    t_dictionary *dst = dictionary_new();
    dictionary_appendlong(dst, S("a"), 99);
    dictionary_appendlong(dst, S("z"), 0);
    EXPECT_EQ(dictionary_copyunique(dst, d), 0);
    t_atom_long v = 0;
    dictionary_getlong(dst, S("a"), &v);
    EXPECT_EQ(v, 99);
    EXPECT_EQ(ordered_keys(dst), (std::vector<std::string>{"a", "z", "sub", "shared"}));
    EXPECT_EQ(dictionary_clone_to_existing(d, dst), 0);
    EXPECT_EQ(ordered_keys(dst), ordered_keys(d));

    t_dictionary *some = dictionary_new();
    t_symbol *keys[] = {S("shared"), S("a"), nullptr};
    dictionary_copyentries(d, some, keys);
    EXPECT_EQ(ordered_keys(some), (std::vector<std::string>{"a", "shared"}));

    object_free(some);
    object_free(dst);
    object_free(c);
    object_free(d);
    object_free(shared);
}

TEST_F(Dictionary, DeleteFreesChuckDoesNot)
{
    t_dictionary *d = dictionary_new();
    t_object *p1 = probe();
    t_object *p2 = probe();
    dictionary_appendobject(d, S("p1"), p1);
    dictionary_appendobject(d, S("p2"), p2);
    g_frees = 0;
    EXPECT_EQ(dictionary_chuckentry(d, S("p1")), 0);
    EXPECT_EQ(g_frees, 0);
    EXPECT_EQ(dictionary_deleteentry(d, S("p2")), 0);
    EXPECT_EQ(g_frees, 1);
    EXPECT_EQ(dictionary_deleteentry(d, S("p2")), -1);
    EXPECT_EQ(dictionary_getentrycount(d), 0);
    dictionary_appendlong(d, S("n"), 1);
    dictionary_readonly(d, 1);
    EXPECT_EQ(dictionary_clear(d), 0);
    EXPECT_EQ(dictionary_getentrycount(d), 0);
    dictionary_appendlong(d, S("after"), 1);
    EXPECT_EQ(ordered_keys(d), (std::vector<std::string>{"after"}));
    object_free(d);
    object_free(p1);
}

// Stores, deletions and stores again of thousands of keys, checked against a plain model after
// each round: the index grows, fills groups past their width, gathers removed places and is
// rebuilt in place, and every key must still be found (or not) with its value, in storing order.
TEST_F(Dictionary, ManyKeysSurviveGrowthRemovalAndRebuilds)
{
    constexpr int kKeys = 3000;
    const std::vector<t_symbol *> keys = numbered_keys("churn", kKeys);
    t_dictionary *d = dictionary_new();
    std::vector<t_atom_long> model(kKeys, -1); // -1: absent
    std::vector<std::string> order;
    auto store = [&](int i, t_atom_long v) {
        ASSERT_EQ(dictionary_appendlong(d, keys[i], v), 0);
        if (model[i] < 0) order.push_back(keys[i]->name);
        model[i] = v;
    };
    auto remove = [&](int i) {
        EXPECT_EQ(dictionary_deleteentry(d, keys[i]), model[i] < 0 ? -1 : 0);
        if (model[i] >= 0) order.erase(std::find(order.begin(), order.end(), keys[i]->name));
        model[i] = -1;
    };
    // Each round: which keys it touches (every `step`-th from `first`) and what it does to them.
    struct Round {
        int first, step;
        bool remove;
        t_atom_long value;
    };
    const Round rounds[] = {
        {0, 1, false, 1},    // grow from empty to all keys
        {0, 2, true, 0},     // remove half: tombstones everywhere
        {1, 3, false, 2},    // restore some, replace others (places kept)
        {0, 1, true, 0},     // remove all
        {0, 5, false, 3},    // a few again: the array is rebuilt at its size
        {2, 7, true, 0},
        {0, 1, false, 4},
    };
    for (const Round &r : rounds) {
        for (int i = r.first; i < kKeys; i += r.step) {
            if (r.remove) remove(i);
            else store(i, r.value + i);
        }
        for (int i = 0; i < kKeys; i++) {
            t_atom_long v = -1;
            const bool there = dictionary_getlong(d, keys[i], &v) == 0;
            ASSERT_EQ(there, model[i] >= 0) << "key " << i << " after round " << (&r - rounds);
            if (there) {
                ASSERT_EQ(v, model[i]);
            }
        }
        ASSERT_EQ(dictionary_getentrycount(d), (t_atom_long)order.size());
    }
    EXPECT_EQ(ordered_keys(d), order);
    EXPECT_EQ(dictionary_hasentry(d, S("churn_never_stored")), 0);
    object_free(d);
}

// Readers look up keys that stay while a writer grows the index, deletes and restores other keys
// (so that it is rebuilt in place) and clears them: readers never miss a key or read a wrong value.
TEST_F(Dictionary, ReadersFindStableKeysWhileTheIndexIsRebuilt)
{
    constexpr int kStable = 64, kChurn = 2000;
    const std::vector<t_symbol *> stable = numbered_keys("stay", kStable), churn = numbered_keys("come_and_go", kChurn);
    t_dictionary *d = numbered_dictionary(stable);
    StableReaders readers(d, stable, 3);
    for (int round = 0; round < 4; round++) {
        for (int i = 0; i < kChurn; i++) dictionary_appendlong(d, churn[i], i);
        for (int i = 0; i < kChurn; i += 2) dictionary_deleteentry(d, churn[i]);
        for (int i = 0; i < kChurn; i += 2) dictionary_appendlong(d, churn[i], -i);
        for (int i = 0; i < kChurn; i++) dictionary_deleteentry(d, churn[i]);
    }
    EXPECT_EQ(readers.stop(), 0);
    EXPECT_EQ(dictionary_getentrycount(d), kStable);
    object_free(d);
}

// A walk's callback that clears the dictionary: the walk ends without touching freed tables, the
// values are freed once and the dictionary stays usable.
TEST_F(Dictionary, ClearingFromInsideAWalkEndsTheWalk)
{
    sysmem_smallheap_bypass(1); // a memory checker sees each free at once
    t_dictionary *d = dictionary_new();
    for (const char *k : {"a", "b", "c"})
        dictionary_appendobject(d, S(k), probe());
    g_frees = 0;
    static int calls;
    calls = 0;
    dictionary_funall(d, (method)(void (*)(void))+[](t_dictionary_entry *, t_dictionary *x) {
        calls++;
        dictionary_clear(x);
    }, d);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(g_frees, 3);
    EXPECT_EQ(dictionary_getentrycount(d), 0);
    dictionary_appendlong(d, S("after"), 1);
    EXPECT_EQ(ordered_keys(d), (std::vector<std::string>{"after"}));
    object_free(d);
    sysmem_smallheap_bypass(0);
}

// Values nested far deeper than any parsed text may be (program code builds them one level at a
// time) are freed without one stack frame per level: freeing 20,000 levels of dictionaries, of
// arrays holding arrays, and of both taking turns fits in a thread with a 256 KiB stack.
TEST_F(Dictionary, FreeingDeeplyNestedValuesKeepsTheStackFlat)
{
    enum Shape { Dictionaries, Arrays, Alternating };
    for (Shape shape : {Dictionaries, Arrays, Alternating}) {
        SCOPED_TRACE(shape);
        const int kDepth = 20000;
        g_frees = 0;
        t_object *inner = probe();
        for (int i = 0; i < kDepth; i++) {
            bool asArray = shape == Arrays || (shape == Alternating && (i & 1));
            if (asArray) {
                t_atom a;
                atom_setobj(&a, inner);
                t_atomarray *arr = atomarray_new(1, &a);
                atomarray_flags(arr, ATOMARRAY_FLAG_FREECHILDREN);
                inner = reinterpret_cast<t_object *>(arr);
            } else {
                t_dictionary *d = dictionary_new();
                dictionary_appendobject(d, S("in"), inner);
                inner = reinterpret_cast<t_object *>(d);
            }
        }
        long before = (long)dictionary_instances();
        ASSERT_TRUE(nox_test::run_with_stack(256 * 1024, [inner] { object_free(inner); }));
        EXPECT_EQ(g_frees, 1); // the innermost value was reached and freed once
        long made = shape == Dictionaries ? kDepth : shape == Alternating ? kDepth / 2 : 0;
        EXPECT_EQ(before - (long)dictionary_instances(), made);
    }
}

TEST_F(Dictionary, FromTextAndBoxText)
{
    t_dictionary *d = dictionary_fromtext("@a 1 @b x y @c");
    EXPECT_EQ(ordered_keys(d), (std::vector<std::string>{"a", "b"}));
    long n = 0;
    t_atom *p = nullptr;
    dictionary_getatoms(d, S("b"), &n, &p);
    EXPECT_EQ(n, 2);
    object_free(d);

    t_dictionary *b = dictionary_fromboxtext("gate 2");
    t_symbol *s = nullptr;
    EXPECT_EQ(dictionary_getsym(b, S("noxclass"), &s), 0);
    EXPECT_EQ(s, S("newobj"));
    EXPECT_EQ(dictionary_getsym(b, S("text"), &s), 0);
    EXPECT_EQ(s, S("gate 2"));
    object_free(b);

    t_dictionary *q = dictionary_fromboxtext("print \"hi there\"");
    EXPECT_EQ(dictionary_getsym(q, S("text"), &s), 0);
    EXPECT_EQ(s, S("print \"hi there\""));
    object_free(q);

    t_dictionary *e = dictionary_fromtext("");
    EXPECT_EQ(dictionary_getentrycount(e), 0);
    object_free(e);
}

TEST_F(Dictionary, BlobsSwapContents)
{
    t_dictionary *d = dictionary_new();
    dictionary_appendlong(d, S("a"), 1);
    t_atom lv[2] = {L(1), L(2)};
    dictionary_appendatoms(d, S("l"), 2, lv);
    t_handle h = nullptr;
    ASSERT_EQ(dictionary_serializeblob(d, &h), 0);
    EXPECT_STREQ(*h, "{\n\t\"a\" : 1,\n\t\"l\" : [ 1, 2 ]\n}\n");
    t_dictionary *e = dictionary_new();
    dictionary_appendlong(e, S("old"), 0);
    EXPECT_EQ(dictionary_deserializeblob(e, 0, *h), 0);
    EXPECT_EQ(ordered_keys(e), (std::vector<std::string>{"a", "l"}));
    EXPECT_EQ(dictionary_deserializeblob(e, 0, "{ \"a\" : "), -1);
    EXPECT_EQ(ordered_keys(e), (std::vector<std::string>{"a", "l"}));
    // The list that took the read entries goes on as the dictionary's own.
    dictionary_appendlong(e, S("z"), 3);
    dictionary_deleteentry(e, S("a"));
    EXPECT_EQ(ordered_keys(e), (std::vector<std::string>{"l", "z"}));
    // A read-only dictionary takes the read one's state, as before.
    dictionary_readonly(e, 1);
    EXPECT_EQ(dictionary_deserializeblob(e, 0, *h), 0);
    EXPECT_EQ(ordered_keys(e), (std::vector<std::string>{"a", "l"}));
    dictionary_appendlong(e, S("w"), 4);
    EXPECT_EQ(ordered_keys(e), (std::vector<std::string>{"a", "l", "w"}));
    // Read while its entries are being walked: refused, the entries stay.
    struct Walk {
        t_dictionary *d;
        const char *text;
        t_noxerr err = 0;
        int seen = 0;
    } w{e, *h};
    dictionary_funall(e, reinterpret_cast<method>(reinterpret_cast<void (*)(void)>(+[](t_dictionary_entry *, Walk *k) {
                          if (k->seen++ == 0)
                              k->err = dictionary_deserializeblob(k->d, 0, k->text);
                      })),
                      &w);
    EXPECT_NE(w.err, 0);
    EXPECT_EQ(w.seen, 3);
    EXPECT_EQ(ordered_keys(e), (std::vector<std::string>{"a", "l", "w"}));
    sysmem_freehandle(h);
    object_free(e);
    object_free(d);
}

TEST_F(Dictionary, ReplaceArgs)
{
    t_dictionary *d = dictionary_new();
    t_atom av[3];
    atom_setsym(av, S("#1"));
    atom_setsym(av + 1, S("plain"));
    atom_setobj(av + 2, string_new("#2"));
    dictionary_appendatoms(d, S("text"), 3, av);
    t_atom args[3];
    atom_setsym(args, S("zero"));
    atom_setlong(args + 1, 5);
    atom_setsym(args + 2, S("two"));
    long oc = 0;
    t_atom *ov = nullptr;
    EXPECT_EQ(dictionary_replaceargs(d, S("text"), 3, args, '#', 0, &oc, &ov), 1);
    ASSERT_EQ(oc, 3);
    EXPECT_EQ(ov[0].value.w_sym, S("#1"));
    EXPECT_EQ(ov[2].type, atomtype_sym);
    EXPECT_EQ(ov[2].value.w_sym, S("#2"));
    long n = 0;
    t_atom *p = nullptr;
    dictionary_getatoms(d, S("text"), &n, &p);
    EXPECT_EQ(p[0].type, atomtype_long);
    EXPECT_EQ(p[0].value.w_long, 5);
    sysmem_freeptr(ov);
    // Nothing to replace: no old copy.
    EXPECT_EQ(dictionary_replaceargs(d, S("text"), 3, args, '#', 0, &oc, &ov), 0);
    EXPECT_EQ(ov, nullptr);
    EXPECT_EQ(oc, 0);
    object_free(d);
}

// Class defaults are shared by the dictionaries that take them (dictionary_copyunique_defaults)
// until one could change them: every reading, walk, store and removal must see what a copy made
// at that moment would show, and no change may reach the prototype or another sharer.
struct SharedDefaults : Dictionary {
    t_noxclass *cls = nullptr;
    t_dictionary *proto = nullptr;
    void SetUp() override
    {
        Dictionary::SetUp();
        static int n = 0;
        cls = class_new(("dicttest_defaults" + std::to_string(n++)).c_str(), nullptr, nullptr, sizeof(t_object), nullptr, 0);
        proto = dictionary_prototypefromclass(cls);
        t_atom four[4] = {L(1), L(2), L(3), L(4)};
        dictionary_appendlong(proto, S("shadowed"), 9);
        dictionary_appendlong(proto, S("n"), 1);
        dictionary_appendatoms(proto, S("arr"), 4, four);
        dictionary_appendsym(proto, S("s"), S("def"));
    }
    // A dictionary with its own "a" and "shadowed", then the class defaults.
    t_dictionary *sharer()
    {
        t_dictionary *d = dictionary_new();
        dictionary_appendlong(d, S("a"), 7);
        dictionary_appendlong(d, S("shadowed"), 8);
        EXPECT_EQ(dictionary_copyunique_defaults(d, cls), 0);
        return d;
    }
    static t_atom_long first_of(t_dictionary *d, const char *key)
    {
        long n = 0;
        t_atom *av = nullptr;
        return dictionary_getatoms(d, S(key), &n, &av) == 0 && n > 0 ? atom_getlong(av) : -1;
    }
    static std::string json(t_dictionary *d)
    {
        t_handle h = nullptr;
        if (dictionary_serializeblob(d, &h) != 0 || !h) return "";
        std::string t = *h;
        sysmem_freehandle(h);
        return t;
    }
};

TEST_F(SharedDefaults, ReadsWalksAndStoresShowWhatACopyWouldShow)
{
    const std::vector<std::string> copied = {"a", "shadowed", "n", "arr", "s"};
    t_dictionary *d = sharer();
    t_atom_long v = 0;
    t_symbol *sym = nullptr;
    EXPECT_EQ(dictionary_getlong(d, S("n"), &v), 0);
    EXPECT_EQ(v, 1);
    EXPECT_EQ(dictionary_getlong(d, S("shadowed"), &v), 0);
    EXPECT_EQ(v, 8); // its own value, not the default
    EXPECT_EQ(dictionary_getsym(d, S("s"), &sym), 0);
    EXPECT_EQ(sym, S("def"));
    EXPECT_TRUE(dictionary_hasentry(d, S("arr")));
    EXPECT_TRUE(dictionary_entryisatomarray(d, S("arr")));
    EXPECT_FALSE(dictionary_hasentry(d, S("none")));
    EXPECT_EQ(dictionary_getentrycount(d), 5);
    EXPECT_EQ(ordered_keys(d), copied);
    t_dictionary *c = dictionary_clone(d);
    EXPECT_EQ(json(c), "{\n\t\"a\" : 7,\n\t\"shadowed\" : 8,\n\t\"n\" : 1,\n\t\"arr\" : [ 1, 2, 3, 4 ],\n\t\"s\" : \"def\"\n}\n");
    EXPECT_EQ(json(d), json(c));
    object_free(c);

    // Each kind of change on a fresh sharer, against the order a copy would give.
    struct Case { const char *what; void (*change)(t_dictionary *); std::vector<std::string> keys; } cases[] = {
        {"own key stored again", [](t_dictionary *x) { dictionary_appendlong(x, S("a"), 5); }, copied},
        {"new key", [](t_dictionary *x) { dictionary_appendlong(x, S("z"), 5); }, {"a", "shadowed", "n", "arr", "s", "z"}},
        {"default stored", [](t_dictionary *x) { dictionary_appendlong(x, S("n"), 5); }, copied},
        {"own key deleted", [](t_dictionary *x) { dictionary_deleteentry(x, S("a")); }, {"shadowed", "n", "arr", "s"}},
        {"default deleted", [](t_dictionary *x) { dictionary_deleteentry(x, S("n")); }, {"a", "shadowed", "arr", "s"}},
        {"own key over a default deleted", [](t_dictionary *x) { dictionary_deleteentry(x, S("shadowed")); }, {"a", "n", "arr", "s"}},
        {"cleared", [](t_dictionary *x) { dictionary_clear(x); }, {}},
        {"unique keys of another copied",
         [](t_dictionary *x) {
             t_dictionary *o = dictionary_new();
             dictionary_appendlong(o, S("z"), 1);
             dictionary_appendlong(o, S("n"), 5); // held as a default: not copied
             dictionary_copyunique(x, o);
             object_free(o);
         },
         {"a", "shadowed", "n", "arr", "s", "z"}},
    };
    for (const Case &c : cases) {
        t_dictionary *x = sharer();
        c.change(x);
        EXPECT_EQ(ordered_keys(x), c.keys) << c.what;
        EXPECT_EQ(dictionary_hasentry(x, S("shadowed")), std::count(c.keys.begin(), c.keys.end(), "shadowed")) << c.what;
        t_atom_long n = 0;
        if (dictionary_getlong(x, S("n"), &n) == 0) {
            EXPECT_EQ(n, std::string(c.what) == "default stored" ? 5 : 1) << c.what;
        }
        object_free(x);
    }
    object_free(d);
}

TEST_F(SharedDefaults, ChangesThroughHandedOutValuesStayInTheirDictionary)
{
    t_dictionary *d1 = sharer(), *d2 = sharer();
    long n = 0;
    t_atom *av = nullptr;
    ASSERT_EQ(dictionary_getatoms(d1, S("arr"), &n, &av), 0);
    atom_setlong(av, 99);
    t_object *arr = nullptr;
    ASSERT_EQ(dictionary_getatomarray(d2, S("arr"), &arr), 0);
    atomarray_clear(reinterpret_cast<t_atomarray *>(arr));
    ASSERT_EQ(dictionary_getatoms(d2, S("n"), &n, &av), 0);
    atom_setlong(av, 42);
    EXPECT_EQ(first_of(d1, "arr"), 99);
    EXPECT_EQ(first_of(d1, "n"), 1);
    EXPECT_EQ(first_of(d2, "arr"), -1);
    EXPECT_EQ(first_of(d2, "n"), 42);
    EXPECT_EQ(first_of(proto, "arr"), 1);
    EXPECT_EQ(first_of(proto, "n"), 1);
    t_dictionary *d3 = sharer();
    EXPECT_EQ(first_of(d3, "arr"), 1);
    EXPECT_EQ(first_of(d3, "n"), 1);
    for (t_dictionary *d : {d1, d2, d3}) object_free(d);
}

TEST_F(SharedDefaults, APrototypeChangedLaterReachesOnlyLaterDictionaries)
{
    t_dictionary *before = sharer();
    dictionary_appendlong(proto, S("n"), 2);
    t_dictionary *after_store = sharer();
    // A change made through a pointer the prototype handed out counts too.
    long n = 0;
    t_atom *av = nullptr;
    ASSERT_EQ(dictionary_getatoms(proto, S("n"), &n, &av), 0);
    atom_setlong(av, 3);
    t_dictionary *after_pointer = sharer();
    EXPECT_EQ(first_of(before, "n"), 1);
    EXPECT_EQ(first_of(after_store, "n"), 2);
    EXPECT_EQ(first_of(after_pointer, "n"), 3);
    // The older snapshots live as long as their last sharer (the sanitizers see the frees).
    object_free(after_store);
    object_free(before);
    object_free(after_pointer);
}

TEST_F(SharedDefaults, ReadersFindEveryKeyWhileTheDefaultsAreCopiedIn)
{
    for (int round = 0; round < 20; round++) {
        t_dictionary *d = sharer();
        std::atomic<bool> go{true};
        std::atomic<int> bad{0};
        std::vector<std::thread> readers;
        for (int t = 0; t < 3; t++)
            readers.emplace_back([&] {
                do {
                    t_atom_long a = 0, v = 0;
                    if (dictionary_getlong(d, S("a"), &a) != 0 || a != 7 || dictionary_getlong(d, S("n"), &v) != 0 || v != 1 ||
                        dictionary_getlong(d, S("shadowed"), &v) != 0 || v != 8)
                        bad++;
                } while (go.load());
            });
        dictionary_appendlong(d, S("z"), 1); // copies the defaults in
        go = false;
        for (auto &t : readers) t.join();
        EXPECT_EQ(bad.load(), 0);
        object_free(d);
    }
}

TEST_F(Dictionary, MethodsByNameAndPrototype)
{
    t_dictionary *d = static_cast<t_dictionary *>(object_new(gensym("nobox"), gensym("dictionary")));
    ASSERT_NE(d, nullptr);
    object_method(d, gensym("appendlong"), S("x"), (void *)5);
    EXPECT_EQ((t_atom_long)object_method(d, gensym("getentrycount")), 1);
    t_object *c = static_cast<t_object *>(object_method(d, gensym("newcopy")));
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(dictionary_getentrycount(reinterpret_cast<t_dictionary *>(c)), 1);
    object_free(c);
    object_free(d);
    t_dictionary *p1 = dictionary_prototypefromclass(probe_class());
    EXPECT_NE(p1, nullptr);
    EXPECT_EQ(p1, dictionary_prototypefromclass(probe_class()));
    EXPECT_EQ(dictionary_prototypefromclass(nullptr), nullptr);
}

} // namespace

}  // namespace dictionary_test
