// Tests of method lookup and calls by name: class lookup (scan and hash), calls with word-size
// arguments and with atoms, the built-in free and nonmethod entries, decorators, legacy objects
// and object boxes, inheritance-chain calls, per-object methods and the value protocol.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/kernel/atom.h"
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

namespace method_test {

namespace {

using nox_test::M;
using nox_test::L;
using nox_test::S;

// A probe object: records what its methods were called with.
struct Probe {
    // The header comes first, so a Probe pointer and its object header share one address; the
    // lookup test relies on this when it compares object_method_direct_getobject's answer for
    // &x->ob with x itself.
    t_object ob;
    t_atom_long lastlong;
    t_symbol *lastsel;
    long lastargc;
    // Holds only the first eight atoms of a gimme call; probe_gimme stops copying there even when
    // argc is larger.
    t_atom lastargv[8];
    // Counts every probe method invocation, so a test can tell whether a dispatch reached the
    // probe at all or was refused first.
    long calls;
    long frees;
};

// Kept outside the probe because the free test reads the count after the object has been released.
long g_probe_frees = 0;

void probe_free(Probe *)
{
    g_probe_frees++;
}

// The long-typed entry gets no selector argument, so the name is set here by hand; the typed-call
// test checks that a leading symbol "foo" with L(1) lands here with lastlong 1.
void *probe_foo(Probe *x, t_atom_long v)
{
    x->lastlong = v;
    x->lastsel = gensym("foo");
    x->calls++;
    return nullptr;
}

void *probe_gimme(Probe *x, t_symbol *s, long argc, t_atom *argv)
{
    x->lastsel = s;
    x->lastargc = argc;
    // Clamped to the size of lastargv; lastargc still records the full count.
    for (long i = 0; i < argc && i < 8; i++)
        x->lastargv[i] = argv[i];
    x->calls++;
    return nullptr;
}

// Gimmeback signature: the extra result atom receives argc*10, and the word 7 is returned as the
// call's answer. With three arguments the typed call answers 7 and leaves a long 30 in the result
// atom.
void *probe_result(Probe *x, t_symbol *s, long argc, t_atom *argv, t_atom *rv)
{
    x->calls++;
    x->lastsel = s;
    atom_setlong(rv, argc * 10);
    return reinterpret_cast<void *>(static_cast<t_ptr_int>(7));
}

// Private methods take raw word arguments; the two pointers are added as integers, so 40 and 2
// answer 42, and 1 and 2 through a reference answer 3.
void *probe_add(Probe *x, void *a, void *b)
{
    x->calls++;
    return reinterpret_cast<void *>(reinterpret_cast<t_ptr_int>(a) + reinterpret_cast<t_ptr_int>(b));
}

// Allocates a single atom when the caller supplied none (count 0 or null array), otherwise writes
// into the caller's array; either way it reports one atom holding lastlong. An array allocated
// here is freed by the caller with sysmem_freeptr.
void *probe_getvalueof(Probe *x, long *ac, t_atom **av)
{
    x->calls++;
    if (*ac == 0 || !*av)
        *av = static_cast<t_atom *>(sysmem_newptr(sizeof(t_atom)));
    *ac = 1;
    atom_setlong(*av, x->lastlong);
    return nullptr;
}

void *probe_setvalueof(Probe *x, long ac, t_atom *av)
{
    x->calls++;
    // An empty value leaves lastlong unchanged.
    if (ac > 0)
        x->lastlong = atom_getlong(av);
    return nullptr;
}

// The extra word is added as an integer to the first atom, so value 9 with extra 100 stores 109.
void *probe_setvalueof_ext(Probe *x, long ac, t_atom *av, void *extra)
{
    x->calls++;
    x->lastlong = atom_getlong(av) + reinterpret_cast<t_ptr_int>(extra);
    return nullptr;
}

// One record per notify call, so the value test can count notifications and inspect their message
// and data.
struct Notice {
    void *receiver;
    t_symbol *sendername;
    t_symbol *msg;
    void *sender;
    void *data;
};
std::vector<Notice> g_notices;

// Appends rather than overwrites, so the number of entries equals the number of notifications
// sent.
void *probe_notify(Probe *x, t_symbol *sendername, t_symbol *msg, void *sender, void *data)
{
    g_notices.push_back({x, sendername, msg, sender, data});
    return nullptr;
}

// Gives a class a method of each argument kind: long, gimme, gimmeback and private, plus notify.
// With register_it false the class stays out of the "hcall_method_ns" namespace.
t_noxclass *make_probe_class(const char *name, bool register_it = true)
{
    t_noxclass *c = class_new(name, nullptr, M(probe_free), sizeof(Probe), nullptr, 0);
    class_addmethod(c, M(probe_foo), "foo", atomtype_long, 0);
    class_addmethod(c, M(probe_gimme), "list", atomtype_gimme, 0);
    class_addmethod(c, M(probe_gimme), "bar", atomtype_gimme, 0);
    class_addmethod(c, M(probe_result), "res", atomtype_gimmeback, 0);
    class_addmethod(c, M(probe_add), "add", atomtype_private, 0);
    class_addmethod(c, M(probe_add), "secret", atomtype_private, 0);
    class_addmethod(c, M(probe_notify), "notify", atomtype_private, 0);
    if (register_it)
        class_register(gensym("hcall_method_ns"), c);
    return c;
}

t_noxclass *probe_class()
{
    // Function-local static: the class is built and registered on first use and then shared by
    // every test in the run.
    static t_noxclass *c = make_probe_class("hcall_probe");
    return c;
}

Probe *new_probe(t_noxclass *c = nullptr)
{
    // A null class means the shared probe class.
    return static_cast<Probe *>(object_alloc(c ? c : probe_class()));
}

class MethodTest : public ::testing::Test {
protected:
    // The console and notice log are cleared before each test, so the console_contains and notice
    // checks see only output from that test.
    void SetUp() override
    {
        nox_test_boot();
        nox_test_console_clear();
        g_notices.clear();
    }
};

// Table-driven: each case gives an optional selector and the atoms, and the expected return,
// selector seen and argument count. With no selector, a leading symbol becomes the selector and a
// leading number sends "list"; with neither a selector nor atoms, the call answers -1.
TEST_F(MethodTest, TypedCallTakesTheSelectorFromTheAtoms)
{
    struct Case {
        const char *name;
        const char *selector; // null: none given
        std::vector<t_atom> atoms;
        t_noxerr result;
        const char *called; // selector the probe saw, null when nothing was called
        long argc;          // atoms the gimme method saw
    };
    const std::vector<Case> cases = {
        {"symbol first becomes the selector", nullptr, {S("foo"), L(1)}, 0, "foo", -1},
        {"numbers make a list", nullptr, {L(1), L(2)}, 0, "list", 2},
        {"no selector and no atoms", nullptr, {}, -1, nullptr, -1},
        {"explicit gimme selector", "bar", {L(4), S("x")}, 0, "bar", 2},
        {"private method refused", "secret", {}, -1, nullptr, -1},
    };
    for (const auto &c : cases) {
        Probe *x = new_probe();
        // Copied because object_method_typed takes a non-const atom pointer, while the case table
        // is const.
        std::vector<t_atom> atoms = c.atoms;
        t_noxerr r = object_method_typed(x, c.selector ? gensym(c.selector) : nullptr,
                                         static_cast<long>(atoms.size()), atoms.data(), nullptr);
        EXPECT_EQ(r, c.result) << c.name;
        if (c.called) {
            ASSERT_EQ(x->calls, 1) << c.name;
            EXPECT_STREQ(x->lastsel->name, c.called) << c.name;
            // An argc of -1 in the table skips the count check; the long-typed foo method records
            // no count.
            if (c.argc >= 0) {
                EXPECT_EQ(x->lastargc, c.argc) << c.name;
            }
        } else {
            EXPECT_EQ(x->calls, 0) << c.name;
        }
        if (c.called && std::string(c.called) == "foo") {
            EXPECT_EQ(x->lastlong, 1) << c.name;
        }
        object_free(x);
    }
}

// A gimmeback method is refused with -1, and not called, unless the caller passes a result atom.
TEST_F(MethodTest, ResultMethodNeedsAResultAtom)
{
    Probe *x = new_probe();
    t_atom args[3] = {L(1), L(2), L(3)};
    EXPECT_EQ(object_method_typed(x, gensym("res"), 3, args, nullptr), -1);
    EXPECT_EQ(x->calls, 0);

    t_atom rv;
    // Seeded with a symbol so the test can see that the call overwrites the result atom.
    atom_setsym(&rv, gensym("stale"));
    EXPECT_EQ(object_method_typed(x, gensym("res"), 3, args, &rv), 7);
    EXPECT_EQ(x->calls, 1);
    EXPECT_EQ(rv.type, atomtype_long);
    EXPECT_EQ(rv.value.w_long, 30);

    // The result atom is cleared even when nothing answers.
    atom_setsym(&rv, gensym("stale"));
    EXPECT_EQ(object_method_typed(x, gensym("nosuchmethod"), 0, nullptr, &rv), -1);
    EXPECT_EQ(rv.type, atomtype_none);
    object_free(x);
}

TEST_F(MethodTest, CallsOnInvalidObjectsWarnAndAnswerNothing)
{
    // A zero-filled header, which the calls treat as invalid and answer with a warning instead of
    // a dispatch.
    t_object dead;
    std::memset(&dead, 0, sizeof(dead));
    EXPECT_EQ(object_method(nullptr, gensym("foo")), nullptr);
    EXPECT_TRUE(nox_test_console_contains("method foo called on invalid object"));
    EXPECT_EQ(object_method(&dead, gensym("foo")), nullptr);
    EXPECT_EQ(object_method_typed(&dead, gensym("foo"), 0, nullptr, nullptr), -1);
    EXPECT_TRUE(nox_test_console_contains("method foo called on invalid object"));

    Probe *x = new_probe();
    EXPECT_EQ(object_method(x, nullptr), nullptr);
    EXPECT_TRUE(nox_test_console_contains("trying to call NULL method"));
    // The failure answers differ by call: direct_getmethod gives nullfn for a null selector, while
    // getmethod on a null object gives method_false.
    EXPECT_EQ(object_method_direct_getmethod(&x->ob, nullptr), reinterpret_cast<method>(nullfn));
    EXPECT_EQ(object_getmethod(nullptr, gensym("foo")), reinterpret_cast<method>(method_false));
    // A selector without a method answers 0 silently.
    nox_test_console_clear();
    // A valid object with an unknown selector answers null and prints nothing, unlike the
    // invalid-object cases above.
    EXPECT_EQ(object_method(x, gensym("nosuchmethod")), nullptr);
    EXPECT_TRUE(nox_test_console_take().empty());
    object_free(x);
}

TEST_F(MethodTest, WordCallsPassArgumentsAndFreeFrees)
{
    Probe *x = new_probe();
    // The two words are passed straight through to probe_add.
    void *r = object_method(x, gensym("add"), reinterpret_cast<void *>(40), reinterpret_cast<void *>(2));
    EXPECT_EQ(reinterpret_cast<t_ptr_int>(r), 42);

    long before = g_probe_frees;
    // "free" is a built-in entry that resolves to object_free, which runs the class's free method
    // probe_free; x is gone afterwards, so it is not freed again.
    EXPECT_EQ(object_method(x, gensym("free")), nullptr);
    EXPECT_EQ(g_probe_frees, before + 1);
}

// Unknown selectors answer in different ways: class_method and object_getmethod give method_false,
// class_mess and zgetfn give null, and a null class in class_mess gives the shared
// g_mess_nonmethod entry.
TEST_F(MethodTest, LookupsAnswerFunctionsOrMethodFalse)
{
    t_noxclass *c = probe_class();
    EXPECT_EQ(class_method(c, gensym("add")), M(probe_add));
    EXPECT_EQ(class_method(c, gensym("free")), M(object_free));
    EXPECT_EQ(class_method(c, gensym("nosuch")), M(method_false));
    EXPECT_EQ(class_method(nullptr, gensym("add")), M(method_false));
    EXPECT_EQ(class_mess(nullptr, gensym("add")), &g_mess_nonmethod);
    EXPECT_EQ(class_mess(c, gensym("free")), &g_mess_free);
    EXPECT_EQ(class_mess(c, gensym("nosuch")), nullptr);
    EXPECT_EQ(class_fastmess(c, gensym("classname"))->m_fun, M(object_classname));

    Probe *x = new_probe();
    EXPECT_EQ(object_getmethod(x, gensym("add")), M(probe_add));
    EXPECT_EQ(object_getmethod(x, gensym("nosuch")), M(method_false));
    EXPECT_EQ(zgetfn(&x->ob, gensym("add")), M(probe_add));
    EXPECT_EQ(zgetfn(&x->ob, gensym("nosuch")), nullptr);
    EXPECT_EQ(object_method_direct_getmethod(&x->ob, gensym("add")), M(probe_add));
    // The probe class has no getvalueof method, yet the answer is nullfn with a warning, so the
    // refusal depends on the selector and not on a lookup.
    EXPECT_EQ(object_method_direct_getmethod(&x->ob, gensym("getvalueof")), M(nullfn));
    EXPECT_TRUE(nox_test_console_contains("not allowed to get getvalueof method getvalueof"));
    EXPECT_EQ(object_method_direct_getobject(&x->ob, gensym("add")), static_cast<void *>(x));
    object_free(x);
    // After the free, a null object makes zgetfn answer nullfn and report a corrupt object, where
    // an unknown selector only gave null.
    EXPECT_EQ(zgetfn(nullptr, gensym("add")), M(nullfn));
    EXPECT_TRUE(nox_test_console_contains("zgetfn (add): corrupt object"));
}

// One function shared by all 30 entries; only the selector matching matters in this test.
void *ret_index(Probe *, void *) { return nullptr; }

TEST_F(MethodTest, LargeRegisteredClassesAreSearchedByHash)
{
    // 30 methods: with the two leading entries and the terminator, well over 21 entries.
    t_noxclass *c = class_new("hcall_big", nullptr, nullptr, sizeof(Probe), nullptr, 0);
    std::vector<t_symbol *> sels;
    for (int i = 0; i < 30; i++) {
        std::string name = "m" + std::to_string(i);
        sels.push_back(gensym(name.c_str()));
        class_addmethod(c, M(ret_index), name.c_str(), atomtype_private, 0);
    }
    // After registration the class carries a methods table, and class_fastmess must find each of
    // the 30 selectors through it and report null for one it lacks.
    ASSERT_EQ(class_register(gensym("hcall_method_ns"), c), 0);
    ASSERT_NE(c->methods, nullptr);
    for (t_symbol *s : sels) {
        t_messlist *m = class_fastmess(c, s);
        ASSERT_NE(m, nullptr) << s->name;
        EXPECT_EQ(m->m_sym, s);
        EXPECT_EQ(m->m_fun, M(ret_index));
    }
    EXPECT_EQ(class_fastmess(c, gensym("nosuch")), nullptr);
}

// A decorated object: its decorator forwards every unknown selector to the object it wraps.
TEST_F(MethodTest, ReferencesReachTheReferencedObject)
{
    Probe *target = new_probe();
    // The reference forwards dispatch to target, so the add call below increments target's
    // counter, not the reference's.
    t_object *ref = object_reference_new(&target->ob);
    ASSERT_NE(ref, nullptr);
    void *r = object_method(ref, gensym("add"), reinterpret_cast<void *>(1), reinterpret_cast<void *>(2));
    EXPECT_EQ(reinterpret_cast<t_ptr_int>(r), 3);
    EXPECT_EQ(target->calls, 1);
    // Direct lookups resolve through the reference, giving the target and its own method, so a
    // caller can cache the pair and skip the reference.
    EXPECT_EQ(object_method_direct_getobject(ref, gensym("add")), static_cast<void *>(target));
    EXPECT_EQ(object_method_direct_getmethod(ref, gensym("add")), M(probe_add));
    // The reference is freed before the object it refers to.
    object_free(ref);
    object_free(target);
}

TEST_F(MethodTest, DefaultValueNamesTheClass)
{
    // With no getvalueof method, the default value is a single symbol built from the class name:
    // "object (counter)".
    static t_noxclass *counter = make_probe_class("counter", false);
    Probe *x = new_probe(counter);

    // A zero count and null array make the call allocate the atom, which the test then frees.
    long ac = 0;
    t_atom *av = nullptr;
    EXPECT_EQ(object_getvalueof(x, &ac, &av), 0);
    ASSERT_EQ(ac, 1);
    ASSERT_NE(av, nullptr);
    EXPECT_EQ(av[0].type, atomtype_sym);
    EXPECT_STREQ(av[0].value.w_sym->name, "object (counter)");
    sysmem_freeptr(av);

    // The caller's own array is filled in place.
    t_atom mine[2];
    t_atom *pm = mine;
    // A count of 2 with the caller's array makes the call write into that array and lower the
    // count to the one atom it used.
    ac = 2;
    EXPECT_EQ(object_getvalueof(x, &ac, &pm), 0);
    EXPECT_EQ(pm, mine);
    EXPECT_EQ(ac, 1);
    EXPECT_STREQ(mine[0].value.w_sym->name, "object (counter)");

    // Each malformed request answers -2: a null count pointer, a zero count, or a null atom array.
    EXPECT_EQ(object_getvalueof(x, nullptr, &av), -2);
    EXPECT_EQ(object_setvalueof(x, 0, mine), -2);
    EXPECT_EQ(object_setvalueof(x, 1, nullptr), -2);
    object_free(x);
}

TEST_F(MethodTest, ValueProtocolCallsTheMethodsAndNotifies)
{
    // The value methods are added to a fresh unregistered probe class, after its standard methods.
    t_noxclass *c = make_probe_class("hcall_valued", false);
    class_addmethod(c, M(probe_getvalueof), "getvalueof", atomtype_private, 0);
    class_addmethod(c, M(probe_setvalueof), "setvalueof", atomtype_private, 0);
    class_addmethod(c, M(probe_setvalueof_ext), "setvalueof_ext", atomtype_private, 0);
    Probe *x = new_probe(c);
    // Registered under a name and attached to itself, so the notification that setvalueof sends
    // comes back to its own notify method.
    ASSERT_EQ(object_register(gensym("hcall_method_ns"), gensym("hcall_valued_1"), x), x);
    ASSERT_EQ(object_attach(gensym("hcall_method_ns"), gensym("hcall_valued_1"), x), x); // self

    t_atom v = L(9);
    // The set goes through probe_setvalueof and produces exactly one notice, with message
    // "setvalueof" and null data.
    EXPECT_EQ(object_setvalueof(x, 1, &v), 0);
    EXPECT_EQ(x->lastlong, 9);
    ASSERT_EQ(g_notices.size(), 1u);
    EXPECT_STREQ(g_notices[0].msg->name, "setvalueof");
    EXPECT_EQ(g_notices[0].data, nullptr);

    long ac = 0;
    t_atom *av = nullptr;
    // probe_getvalueof ignores the extra word; it allocates one atom holding the 9 stored by the
    // set above.
    EXPECT_EQ(object_getvalueof_ext(x, &ac, &av, reinterpret_cast<void *>(5)), 0);
    ASSERT_EQ(ac, 1);
    EXPECT_EQ(atom_getlong(av), 9);
    sysmem_freeptr(av);

    // Routed to setvalueof_ext with the extra word (9 + 100 = 109), and it also notifies, bringing
    // the count to two.
    EXPECT_EQ(object_setvalueof_ext(x, 1, &v, reinterpret_cast<void *>(100)), 0);
    EXPECT_EQ(x->lastlong, 109);
    EXPECT_EQ(g_notices.size(), 2u);
    object_free(x);
}

// ---- inheritance chain ----

std::vector<std::string> g_chain;

// Each link records its name, then hands the same selector to the next class up; chain_base ends
// the walk.
void *chain_leaf(Probe *x)
{
    g_chain.push_back("leaf");
    object_super_method(x, gensym("chain"));
    return nullptr;
}
void *chain_mid(Probe *x)
{
    g_chain.push_back("mid");
    object_super_method(x, gensym("chain"));
    return nullptr;
}
void *chain_base(Probe *x)
{
    g_chain.push_back("base");
    return nullptr;
}

// class_subclass takes the superclass first; each class defines its own "chain", so one call from
// the leaf must run all three in order.
TEST_F(MethodTest, SuperCallsWalkUpTheChainOneClassAtATime)
{
    t_noxclass *base = class_new("hcall_base", nullptr, nullptr, sizeof(Probe), nullptr, 0);
    class_addmethod(base, M(chain_base), "chain", atomtype_private, 0);
    t_noxclass *mid = class_new("hcall_mid", nullptr, nullptr, sizeof(Probe), nullptr, 0);
    class_subclass(base, mid);
    class_addmethod(mid, M(chain_mid), "chain", atomtype_private, 0);
    t_noxclass *leaf = class_new("hcall_leaf", nullptr, nullptr, sizeof(Probe), nullptr, 0);
    class_subclass(mid, leaf);
    class_addmethod(leaf, M(chain_leaf), "chain", atomtype_private, 0);

    Probe *x = static_cast<Probe *>(object_alloc(leaf));
    g_chain.clear();
    // Starts at the object's own class; each super call moves the class stack one class up, and
    // the stack is null again once all calls return.
    object_this_method(x, gensym("chain"));
    EXPECT_EQ(g_chain, (std::vector<std::string>{"leaf", "mid", "base"}));
    EXPECT_EQ(object_class_stack_get(&x->ob), nullptr);

    // Above the top of the chain there is nothing to call.
    object_class_stack_set(&x->ob, base);
    EXPECT_EQ(object_super_method(x, gensym("chain")), nullptr);
    EXPECT_TRUE(nox_test_console_contains("object_super_method: no super class or method for chain"));
    EXPECT_EQ(object_class_stack_get(&x->ob), base);
    object_class_stack_set(&x->ob, nullptr);
    EXPECT_EQ(object_this_method(x, gensym("nosuch")), nullptr);
    EXPECT_TRUE(nox_test_console_contains("object_this_method: no method for nosuch"));
    object_free(x);
}

// Eight word-size arguments, each recorded as a number: the fixed-argument forms must pass every
// one through in order.
std::vector<t_ptr_int> g_eight;
// Returns x so the test can check that the method's answer passes back through the chain call
// unchanged.
void *record_eight(Probe *x, void *a, void *b, void *c, void *d, void *e, void *f, void *g, void *h)
{
    g_eight.clear();
    for (void *p : {a, b, c, d, e, f, g, h})
        g_eight.push_back(reinterpret_cast<t_ptr_int>(p));
    return x;
}

// Turns a small integer into a word argument so each of the eight slots carries a distinct value.
void *word(t_ptr_int n) { return reinterpret_cast<void *>(n); }

TEST_F(MethodTest, FixedArgumentFormsOfTheChainCallsPassAllEightArguments)
{
    t_noxclass *base = class_new("hcall_eight_base", nullptr, nullptr, sizeof(Probe), nullptr, 0);
    class_addmethod(base, M(record_eight), "eight", atomtype_private, 0);
    t_noxclass *leaf = class_new("hcall_eight_leaf", nullptr, nullptr, sizeof(Probe), nullptr, 0);
    class_subclass(base, leaf);
    Probe *x = static_cast<Probe *>(object_alloc(leaf));
    const std::vector<t_ptr_int> want = {1, 2, 3, 4, 5, 6, 7, 8};

    // The leaf inherits the method object: "this" finds it in the leaf, "super" in the base.
    EXPECT_EQ(object_this_method_imp(x, gensym("eight"), word(1), word(2), word(3), word(4), word(5), word(6),
                                     word(7), word(8)),
              x);
    EXPECT_EQ(g_eight, want);
    g_eight.clear();
    EXPECT_EQ(object_super_method_imp(x, gensym("eight"), word(1), word(2), word(3), word(4), word(5), word(6),
                                      word(7), word(8)),
              x);
    EXPECT_EQ(g_eight, want);
    // The class stack is back where it was after the super call.
    EXPECT_EQ(object_class_stack_get(&x->ob), nullptr);

    // Errors as the variadic forms: no method, no superclass, no object.
    EXPECT_EQ(object_this_method_imp(x, gensym("nosuch"), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                     nullptr, nullptr),
              nullptr);
    EXPECT_TRUE(nox_test_console_contains("object_this_method: no method for nosuch"));
    // With the stack at base, the fixed form fails with the same warning as the variadic form.
    object_class_stack_set(&x->ob, base);
    EXPECT_EQ(object_super_method_imp(x, gensym("eight"), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                      nullptr, nullptr),
              nullptr);
    EXPECT_TRUE(nox_test_console_contains("object_super_method: no super class or method for eight"));
    object_class_stack_set(&x->ob, nullptr);
    // A null object answers null.
    EXPECT_EQ(object_this_method_imp(nullptr, gensym("eight"), nullptr, nullptr, nullptr, nullptr, nullptr,
                                     nullptr, nullptr, nullptr),
              nullptr);
    object_free(x);
}

// Per-object methods sit beside the class's methods: lookup through object_getmethod_object finds
// both, while add, delete and chuck work only on the object's own entries.
TEST_F(MethodTest, PerObjectMethods)
{
    Probe *x = new_probe();
    t_object *ob = &x->ob;
    EXPECT_EQ(object_getmethod_object(ob, gensym("mine")), nullptr);
    // Deleting a method the object never had answers -1.
    EXPECT_EQ(object_deletemethod(ob, gensym("mine")), -1);
    EXPECT_EQ(object_addmethod(ob, M(probe_add), "mine", atomtype_private, 0), 0);
    t_object *mo = object_getmethod_object(ob, gensym("mine"));
    ASSERT_NE(mo, nullptr);
    // The method object wraps the function given to object_addmethod.
    EXPECT_EQ(method_object_getmethod(reinterpret_cast<t_method_object *>(mo)), M(probe_add));
    // Class methods are found as method objects too.
    EXPECT_NE(object_getmethod_object(ob, gensym("foo")), nullptr);

    // Chucking hands the method object back to the caller.
    EXPECT_EQ(object_chuckmethod(ob, gensym("mine")), 0);
    EXPECT_EQ(object_getmethod_object(ob, gensym("mine")), nullptr);
    EXPECT_EQ(object_addmethod_object(ob, mo), 0);
    EXPECT_EQ(object_getmethod_object(ob, gensym("mine")), mo);
    EXPECT_EQ(object_deletemethod(ob, gensym("mine")), 0);
    EXPECT_EQ(object_deletemethod(ob, gensym("mine")), -1);

    // Missing objects or method objects answer -2.
    EXPECT_EQ(object_addmethod(nullptr, M(probe_add), "mine", 0), -2);
    EXPECT_EQ(object_deletemethod(nullptr, gensym("mine")), -2);
    EXPECT_EQ(object_chuckmethod(nullptr, gensym("mine")), -2);
    EXPECT_EQ(object_addmethod_object(ob, nullptr), -2);
    object_free(x);
}

// sendbox forwards a message to the object stored under "#B": the first atom is the selector and
// the rest are the arguments, so foo with 5 sets the box probe's lastlong to 5.
TEST_F(MethodTest, SendboxSendsTheMessageToTheBox)
{
    Probe *x = new_probe();
    Probe *box = new_probe();
    t_atom msg[2] = {S("foo"), L(5)};
    // Without a stored box the call answers -1.
    EXPECT_EQ(object_sendbox(&x->ob, gensym("sendbox"), 2, msg), -1); // no box yet
    object_obex_store(&x->ob, gensym("#B"), &box->ob);
    EXPECT_EQ(object_sendbox(&x->ob, gensym("sendbox"), 2, msg), 0);
    EXPECT_EQ(box->lastlong, 5);
    t_atom bad[1] = {L(3)};
    // A message whose first atom is not a symbol answers -1, as does an empty message.
    EXPECT_EQ(object_sendbox(&x->ob, gensym("sendbox"), 1, bad), -1);
    t_atom empty[1] = {S("")};
    EXPECT_EQ(object_sendbox(&x->ob, gensym("sendbox"), 1, empty), -1);
    EXPECT_EQ(object_sendbox(&x->ob, gensym("sendbox"), 0, nullptr), -1);
    object_free(x);
    object_free(box);
}

// Without an outlet the call answers -1 as a word, and the same holds for a null object.
TEST_F(MethodTest, DumpoutWithoutOutletAnswersTheLookup)
{
    Probe *x = new_probe();
    EXPECT_EQ(reinterpret_cast<t_ptr_int>(object_obex_dumpout(x, gensym("foo"), 0, nullptr)), -1);
    EXPECT_EQ(reinterpret_cast<t_ptr_int>(object_obex_dumpout(nullptr, gensym("foo"), 0, nullptr)), -1);
    object_free(x);
}

// ---- legacy objects and object boxes ----

struct Legacy {
    // The entry list sits just before the header; list[0] holds the class pointer, list[1] the add
    // entry, and the zeroed list[2] ends the list.
    t_messlist list[3];
    t_object ob;
};

Probe *g_held = nullptr;
t_object *g_boxobj = nullptr;

long fake_isnewex(void *x)
{
    return x == g_boxobj ? 1 : 0;
}
void *fake_get_object(void *box)
{
    return box == g_boxobj ? g_held : nullptr;
}

TEST_F(MethodTest, LegacyObjectsAndObjectBoxes)
{
    // A legacy object: its class's list starts with a zero tag word.
    t_noxclass *c = class_new("hcall_legacy", nullptr, nullptr, sizeof(t_object), nullptr, 0);
    Legacy leg;
    std::memset(&leg, 0, sizeof(leg));
    leg.list[0].m_sym = reinterpret_cast<t_symbol *>(c);
    leg.list[1] = t_messlist{gensym("add"), M(probe_add), {atomtype_private, 0}};
    // Saved so it can be restored at the end; the class is otherwise left pointing at this stack
    // array.
    t_messlist *saved = c->messlist;
    c->messlist = leg.list;
    Probe lp;
    std::memset(&lp, 0, sizeof(lp));
    // o_messlist points at list[1], so the slot just before it is the class slot.
    lp.ob.o_messlist = &leg.list[1];
    // Marked valid so the calls dispatch instead of warning about an invalid object.
    lp.ob.o_magic = OB_MAGIC;
    void *r = object_method(&lp, gensym("add"), reinterpret_cast<void *>(2), reinterpret_cast<void *>(3));
    EXPECT_EQ(reinterpret_cast<t_ptr_int>(r), 5);
    EXPECT_EQ(object_getmethod(&lp, gensym("add")), M(probe_add));
    // For this object "free" resolves to freeobject, where the registered probe class gave
    // object_free.
    EXPECT_EQ(object_getmethod(&lp, gensym("free")), M(freeobject));
    EXPECT_EQ(object_method(&lp, gensym("nosuch")), nullptr);

    // The same object standing as an object box reaches the object it holds.
    g_held = new_probe();
    g_boxobj = &lp.ob;
    // The hooks make lp count as a box whose held object is g_held, so a selector lp's own list
    // lacks ("foo") reaches the held probe with 12.
    object_method_setboxhooks(fake_isnewex, fake_get_object);
    EXPECT_EQ(object_method(&lp, gensym("foo"), reinterpret_cast<void *>(12)), nullptr);
    EXPECT_EQ(g_held->lastlong, 12);
    // Cleared before the globals are reset, so no later call sees this fake box.
    object_method_setboxhooks(nullptr, nullptr);
    object_free(g_held);
    g_held = nullptr;
    g_boxobj = nullptr;
    c->messlist = saved;
}

TEST_F(MethodTest, PostSymPostsTheText)
{
    // post_sym and error_sym print the symbol's text with "post: " and "error: " prefixes.
    Probe *x = new_probe();
    post_sym(x, gensym("hello there"));
    EXPECT_TRUE(nox_test_console_contains("post: hello there"));
    error_sym(x, gensym("it broke"));
    EXPECT_TRUE(nox_test_console_contains("error: it broke"));
    object_free(x);
}

TEST_F(MethodTest, VideoExtensionAbsentMeansNoEntryPoints)
{
    // Expected to answer 0 here, where no video extension is present.
    EXPECT_EQ(obex_qvr_init(), 0);
}

} // namespace

}  // namespace method_test
