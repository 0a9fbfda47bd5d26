// Tests of inlet records, their obex hand-over and proxies.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "core/kernel/hashtab.h"
#include "core/kernel/method.h"
#include "core/kernel/tests/outlet_test_probe.h"
#include "core/kernel/typedmess.h"

using namespace ioprobe;

namespace {

class InletTest : public ::testing::Test {
protected:
    void SetUp() override { reset(); }
    void TearDown() override { on_int() = nullptr; }
};

TEST_F(InletTest, TypedInletsConvertNumbers)
{
    Probe *x = make(1);
    t_inlet *ii = intin(x, 1);
    t_inlet *fi = floatin(x, 1);
    struct Case {
        t_inlet *inlet;
        bool isfloat;
        double value;
        const char *expect;
    } cases[] = {
        {ii, true, 2.7, "1:in1 2"},
        {ii, true, -2.7, "1:in1 -2"},
        {ii, false, 7, "1:in1 7"},
        {fi, false, 3, "1:ft1 3"},
        {fi, true, 0.5, "1:ft1 0.5"},
    };
    for (const Case &c : cases) {
        // Cleared per case so the size check counts only this one delivery; the expected text
        // rides on the assertion to name the failing case.
        log().clear();
        if (c.isfloat)
            inlet_float(c.inlet, c.value);
        else
            inlet_int(c.inlet, (t_atom_long)c.value);
        ASSERT_EQ(log().size(), 1u) << c.expect;
        EXPECT_EQ(log()[0], c.expect);
    }
    // The same through a typed float outlet and a patch cord.
    Probe *src = make(2, 0, "float");
    // outlet_add gives 0 when the connection is made.
    ASSERT_EQ(outlet_add(src->out, ii), 0);
    log().clear();
    outlet_float(src->out, -2.7);
    EXPECT_EQ(log(), std::vector<std::string>{"1:in1 -2"});
    object_free(src);
    object_free(x);
}

// Each send gives the int inlet a message it does not accept. Exactly one console line must
// result. It carries the "error: " tag and names the selector, and it is attributed to the owner's
// header, not to the inlet record. Nothing may reach the owner's log.
TEST_F(InletTest, WrongMessagesAreReportedAgainstTheOwnerAndDropped)
{
    Probe *x = make(1);
    t_inlet *ii = intin(x, 1);
    t_atom five;
    atom_setlong(&five, 5);
    struct Case {
        std::function<void()> send;
        const char *text;
    } cases[] = {
        {[&] { inlet_bang(ii); }, "inlet: bang: wrong message int"},
        {[&] { typedmess(reinterpret_cast<t_object *>(ii), gensym("set"), 1, &five); }, "inlet: wrong message or type"},
        {[&] { stdlist(ii, gensym("list"), 1, &five); }, "inlet: list: wrong message or type"},
        {[&] { inlet_fixfix(ii, 1, 2); }, "inlet: fixfix: wrong message or type int"},
    };
    for (const Case &c : cases) {
        // Both the console and the log are cleared so that the checks see only what this one send
        // produced.
        nox_test_console_clear();
        log().clear();
        c.send();
        auto lines = nox_test_console_take_lines();
        ASSERT_EQ(lines.size(), 1u) << c.text;
        EXPECT_NE(lines[0].str().find(std::string("error: ") ), std::string::npos);
        EXPECT_NE(lines[0].text.find(c.text), std::string::npos) << lines[0].str();
        // The console entry points at x->ob, so the owner is blamed even though the message went
        // to ii.
        EXPECT_EQ(lines[0].object, &x->ob);
        EXPECT_TRUE(log().empty());
    }
    object_free(x);
}

// inlet_checkin gives 0 when an outlet of the named type may connect and 1 when it may not. The
// int inlet accepts int, float and list but refuses symbol and bang. An inlet made with null types
// accepts symbol and bang alike.
TEST_F(InletTest, CheckinDecidesWhatATypedOutletMayConnect)
{
    Probe *x = make(1);
    t_inlet *ii = intin(x, 1);
    // Both selector arguments are null, which leaves this inlet untyped; that is why it accepts
    // every type in the table.
    t_inlet *any = c_inlet_new(x, x, nullptr, nullptr);
    struct Case {
        t_inlet *inlet;
        const char *type;
        t_atom_long expect;
    } cases[] = {
        {ii, "int", 0}, {ii, "float", 0}, {ii, "list", 0}, {ii, "symbol", 1}, {ii, "bang", 1},
        {any, "symbol", 0}, {any, "bang", 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(inlet_checkin(c.inlet, gensym(c.type)), c.expect) << c.type;
    object_free(x);
}

// inlet_nth(x, 0) is always the owner itself. An inlet made by intin goes in ahead of the earlier
// ones, so b lands at 1 and a at 2, while inlet_append puts c at the end, 3. Ordinals count only
// the records, so b is 0 and c is 2, and the owner's ordinal is also 0. inlet_count adds the
// owner's own inlet to the three records, giving 4.
TEST_F(InletTest, NumberingCountingAndOrdinals)
{
    Probe *x = make(1);
    t_inlet *a = intin(x, 1); // made first: ends up rightmost
    t_inlet *b = intin(x, 2);
    t_inlet *c = inlet_append(x, x, gensym("int"), gensym("in3"));
    EXPECT_EQ(inlet_nth(x, 0), x);
    EXPECT_EQ(inlet_nth(x, 1), b);
    EXPECT_EQ(inlet_nth(x, 2), a);
    EXPECT_EQ(inlet_nth(x, 3), c);
    EXPECT_EQ(inlet_nth(x, 4), nullptr);
    EXPECT_EQ(inlet_count(x), 4);
    EXPECT_EQ(inlet_ordinal(b), 0);
    EXPECT_EQ(inlet_ordinal(c), 2);
    EXPECT_EQ(inlet_ordinal(x), 0);
    // With the class marked noinlet the owner's own inlet is not counted, which drops the total to
    // 3. The flag is put back because probe_class(0) is shared by later tests.
    probe_class(0)->noinlet = 1;
    EXPECT_EQ(inlet_count(x), 3);
    probe_class(0)->noinlet = 0;
    object_free(x);
}

// A value stored in the owner's obex must stay reachable however the chain of inlet records
// changes.
TEST_F(InletTest, TheObexMovesWithTheHeadOfTheChain)
{
    Probe *x = make(1);
    object_obex_storelong(&x->ob, gensym("mark"), 42);
    // Without records the placeholder holds the obex: no inlets to count.
    EXPECT_EQ(inlet_count(x), 0);
    // With only the placeholder in the chain there is no record at index 1, and the count is 0
    // rather than 1.
    EXPECT_EQ(inlet_nth(x, 1), nullptr);
    t_inlet *a = intin(x, 1);
    // One record gives a count of 2: the owner plus the record. That record is now the head, so it
    // carries the owner's obex.
    EXPECT_EQ(inlet_count(x), 2);
    EXPECT_EQ(a->i_obex, object_obex_get(&x->ob));
    t_inlet *b = intin(x, 2);
    // b became the new head and took the obex, so a's field is empty; the lookup below still finds
    // "mark" = 42 through the owner.
    EXPECT_EQ(a->i_obex, nullptr);
    t_atom_long v = 0;
    EXPECT_EQ(object_obex_lookuplong(&x->ob, gensym("mark"), &v), NOX_ERR_NONE);
    EXPECT_EQ(v, 42);
    inlet_delete(b);
    inlet_delete(a);
    // The only record gone: a placeholder stands at the head and keeps the obex.
    EXPECT_EQ(inlet_count(x), 0);
    v = 0;
    EXPECT_EQ(object_obex_lookuplong(&x->ob, gensym("mark"), &v), NOX_ERR_NONE);
    EXPECT_EQ(v, 42);
    // Appending takes the obex back from the placeholder.
    t_inlet *c = inlet_append(x, x, gensym("int"), gensym("in1"));
    EXPECT_EQ(inlet_nth(x, 1), c);
    EXPECT_EQ(object_obex_lookuplong(&x->ob, gensym("mark"), &v), NOX_ERR_NONE);
    // None of these moves of the obex writes anything to the console.
    EXPECT_TRUE(nox_test_console_take().empty());
    object_free(x);
}

// Deleting an inlet also cuts the cord from src, so the outlet has no connection left and a later
// int reaches nobody.
TEST_F(InletTest, DeletingAnInletRemovesTheConnectionsLeadingToIt)
{
    Probe *x = make(1);
    Probe *src = make(2);
    t_inlet *ii = intin(x, 1);
    ASSERT_EQ(outlet_add(src->out, ii), 0);
    inlet_delete(ii);
    EXPECT_EQ(outlet_get(src->out), nullptr);
    log().clear();
    outlet_int(src->out, 5);
    EXPECT_TRUE(log().empty());
    object_free(src);
    object_free(x);
}

// Owner used by the proxy tests. location is the word a proxy writes its number into while it
// delivers a message. p3 and p5 are the owner's two proxies. seen collects one text line per
// method call. Because object_alloc does not construct seen, the tests construct it with placement
// new and destroy it by hand.
struct Multi {
    t_object ob;
    long location;
    t_proxy *p3;
    t_proxy *p5;
    std::vector<std::string> seen;
};

// Builds two classes the first time it is called, guarded by call_once, and returns one of them.
// Index 1, "ioprobe_multi", has an int method; index 0, "ioprobe_multi_noint", lacks it. Both have
// the "mapped" method, which takes private arguments.
t_noxclass *multi_class(bool withint)
{
    static t_noxclass *cs[2] = {};
    static std::once_flag once;
    std::call_once(once, [] {
        for (int k = 0; k < 2; ++k) {
            t_noxclass *c = class_new(k ? "ioprobe_multi" : "ioprobe_multi_noint", nullptr, nullptr, sizeof(Multi),
                                      nullptr, 0);
            if (k)
                class_addmethod(c, M(+[](Multi *x, t_atom_long n) {
                                    x->seen.push_back("int " + std::to_string(n) + " loc " +
                                                      std::to_string(x->location) + " inlet " +
                                                      std::to_string(proxy_getinlet(&x->ob)));
                                    // A nested delivery through the other proxy comes back to the outer number.
                                    if (n == 1)
                                        object_method(x->p5, gensym("int"), (void *)2);
                                    if (n == 1)
                                        x->seen.push_back("after loc " + std::to_string(x->location) + " inlet " +
                                                          std::to_string(proxy_getinlet(&x->ob)));
                                }),
                                "int", atomtype_long, 0);
            class_addmethod(c, M(+[](Multi *x, t_symbol *s, short argc, t_atom *) {
                                x->seen.push_back(std::string("mapped ") + s->name + " " + std::to_string(argc));
                            }),
                            "mapped", atomtype_private, 0);
            cs[k] = c;
        }
    });
    return cs[withint ? 1 : 0];
}

// The nested pass through p5 shows 5 in both the location word and proxy_getinlet, and both return
// to 3 once it ends. After the outer pass the location word is back at -7, and proxy_getinlet
// reads 0 outside any pass. The count of 3 is the owner plus the two proxies.
TEST_F(InletTest, ProxiesShowTheirNumberOnlyWhileTheOwnerRuns)
{
    auto *x = static_cast<Multi *>(object_alloc(multi_class(true)));
    new (&x->seen) std::vector<std::string>();
    x->location = -7;
    x->p3 = static_cast<t_proxy *>(proxy_new(x, 3, &x->location));
    x->p5 = static_cast<t_proxy *>(proxy_new(x, 5, &x->location));
    EXPECT_EQ(inlet_count(x), 3);
    object_method(x->p3, gensym("int"), (void *)1);
    EXPECT_EQ(x->location, -7);
    EXPECT_EQ(proxy_getinlet(&x->ob), 0);
    std::vector<std::string> expect = {"int 1 loc 3 inlet 3", "int 2 loc 5 inlet 5", "after loc 3 inlet 3"};
    EXPECT_EQ(x->seen, expect);

    // The anything map calls the named method with selector, count and atoms.
    x->seen.clear();
    // After this, p3 sends a selector it does not know, such as foo, to the owner's "mapped"
    // method, passing foo and the count of atoms, 2.
    object_method(x->p3, gensym("anythingmap"), gensym("mapped"));
    t_atom a[2];
    atom_setlong(a, 1);
    atom_setlong(a + 1, 2);
    typedmess(&x->p3->p_ob, gensym("foo"), 2, a);
    EXPECT_EQ(x->seen, std::vector<std::string>{"mapped foo 2"});

    proxy_delete(x->p3);
    EXPECT_EQ(inlet_count(x), 2);
    proxy_delete(x->p5);
    x->seen.~vector();
    object_free(x);
}

// Even when the owner's class has no int method, the proxy reports the failure under the class's
// name, puts location back to 9 and leaves proxy_getinlet at 0.
TEST_F(InletTest, AProxyWhoseOwnerLacksTheMethodReportsAndRestores)
{
    auto *x = static_cast<Multi *>(object_alloc(multi_class(false)));
    x->location = 9;
    auto *p = static_cast<t_proxy *>(proxy_new(x, 4, &x->location));
    object_method(p, gensym("int"), (void *)1);
    EXPECT_TRUE(nox_test_console_contains("ioprobe_multi_noint doesn't understand \"int\""));
    EXPECT_EQ(x->location, 9);
    EXPECT_EQ(proxy_getinlet(&x->ob), 0);
    proxy_delete(p);
    object_free(x);
}

// Two threads pass messages through two proxies of one owner at once: each sees its own number
// through proxy_getinlet, and the location word ends at its old value.
struct Shared {
    t_object ob;
    long location;
    // Counts deliveries in which proxy_getinlet disagreed with the number sent. It is atomic
    // because both threads increment it.
    std::atomic<int> wrong;
};

// Each thread sends int n 20000 times through proxy n, so the method expects proxy_getinlet to
// return n. Any crossing of the two threads' numbers shows up in wrong. The location word must end
// at 11.
TEST_F(InletTest, ProxyNumbersArePerThreadAndTheLocationIsRestored)
{
    static t_noxclass *c = [] {
        t_noxclass *k = class_new("ioprobe_shared", nullptr, nullptr, sizeof(Shared), nullptr, 0);
        class_addmethod(k, M(+[](Shared *x, t_atom_long n) {
                            if (proxy_getinlet(&x->ob) != n)
                                x->wrong.fetch_add(1);
                        }),
                        "int", atomtype_long, 0);
        return k;
    }();
    auto *x = static_cast<Shared *>(object_alloc(c));
    x->location = 11;
    auto *p1 = static_cast<t_proxy *>(proxy_new(x, 1, &x->location));
    auto *p2 = static_cast<t_proxy *>(proxy_new(x, 2, &x->location));
    auto run = [](t_proxy *p, t_atom_long n) {
        for (int i = 0; i < 20000; ++i)
            object_method(p, gensym("int"), (void *)n);
    };
    std::thread a(run, p1, 1), b(run, p2, 2);
    a.join();
    b.join();
    EXPECT_EQ(x->wrong.load(), 0);
    EXPECT_EQ(x->location, 11);
    proxy_delete(p1);
    proxy_delete(p2);
    object_free(x);
}

// The owner's method, reached through a proxy with a location word, deletes that proxy or frees
// the owner itself: the pass must neither read the freed proxy nor write into the freed owner.
struct SelfEnding {
    t_object ob;
    long location;
    t_proxy *proxy;
    int action; // 1: delete the proxy, 2: free the owner
};

TEST_F(InletTest, AProxyPassSurvivesTheOwnerDeletingTheProxyOrItself)
{
    SystemAllocator checked;
    static t_noxclass *c = [] {
        t_noxclass *k = class_new("ioprobe_selfending", nullptr, nullptr, sizeof(SelfEnding), nullptr, 0);
        class_addmethod(k, M(+[](SelfEnding *x, t_atom_long n) {
                            // Logging the location word shows that the proxy had written its
                            // number, 2, before calling the owner.
                            log().push_back("int " + std::to_string(n) + " loc " + std::to_string(x->location));
                            if (x->action == 1) {
                                proxy_delete(x->proxy);
                                // Cleared so that the owner holds no pointer to the proxy it just
                                // deleted.
                                x->proxy = nullptr;
                            } else if (x->action == 2) {
                                object_free(x);
                            }
                        }),
                        "int", atomtype_long, 0);
        return k;
    }();
    // Action 1 deletes the proxy from inside the method; action 2 frees the owner from inside it.
    for (int action : {1, 2}) {
        log().clear();
        auto *x = static_cast<SelfEnding *>(object_alloc(c));
        x->location = 4;
        x->action = action;
        x->proxy = static_cast<t_proxy *>(proxy_new(x, 2, &x->location));
        t_proxy *p = x->proxy;
        object_method(p, gensym("int"), (void *)7);
        EXPECT_EQ(log(), std::vector<std::string>{"int 7 loc 2"}) << "action " << action;
        // Once the pass has ended, proxy_getinlet reports 0.
        EXPECT_EQ(proxy_getinlet(nullptr), 0);
        if (action == 1) {
            EXPECT_EQ(x->location, 4); // restored in the owner that lives on
            // With the proxy gone, only the owner's own inlet is counted.
            EXPECT_EQ(inlet_count(x), 1);
            object_free(x);
        } else {
            object_free(p); // the owner's free took the proxy's inlet, not the proxy
        }
    }
}

} // namespace
