// Tests of the name-space registry: registration and its reference counting, unique names,
// attaching and detaching, subscriptions, and the order in which notifications are delivered.

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/kernel/class.h"
#include "core/kernel/delivery_free.h"
#include "core/kernel/hashtab.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/registry.h"
#include "core/kernel/registry_internal.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "tests/support/test_kernel.h"
#include "tests/support/test_objects.h"

namespace registry_test {

namespace {

using nox_test::M;

struct Node {
    t_object ob;
    const char *tag;
};

struct Notice {
    std::string receiver;
    t_symbol *sendername;
    std::string msg;
    void *sender;
    void *data;
};
std::vector<Notice> g_log;
std::multiset<void *> g_freed;

void node_free(Node *x)
{
    g_freed.insert(x);
}

void *node_notify(Node *x, t_symbol *sendername, t_symbol *msg, void *sender, void *data)
{
    g_log.push_back({x->tag ? x->tag : "?", sendername, msg ? msg->name : "", sender, data});
    return nullptr;
}

void *node_newcopy(Node *x)
{
    Node *c = static_cast<Node *>(object_alloc(object_class(x)));
    if (c)
        c->tag = "copy";
    return c;
}

t_noxclass *make_node_class(const char *name)
{
    t_noxclass *c = class_new(name, nullptr, M(node_free), sizeof(Node), nullptr, 0);
    class_addmethod(c, M(node_notify), "notify", atomtype_private, 0);
    class_addmethod(c, M(node_newcopy), "newcopy", atomtype_private, 0);
    class_register(gensym("nobox"), c);
    return c;
}

t_noxclass *class_a()
{
    static t_noxclass *c = make_node_class("hcall_reg_a");
    return c;
}

t_noxclass *class_b()
{
    static t_noxclass *c = make_node_class("hcall_reg_b");
    return c;
}

// A class without a notify method.
t_noxclass *class_mute()
{
    static t_noxclass *c = [] {
        t_noxclass *k = class_new("hcall_reg_mute", nullptr, M(node_free), sizeof(Node), nullptr, 0);
        class_register(gensym("nobox"), k);
        return k;
    }();
    return c;
}

Node *node(const char *tag, t_noxclass *c = nullptr)
{
    Node *x = static_cast<Node *>(object_alloc(c ? c : class_a()));
    x->tag = tag;
    return x;
}

bool freed(void *x)
{
    return g_freed.count(x) > 0;
}

t_symbol *NS()
{
    return gensym("hcall_reg_ns");
}

class RegistryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        nox_test_boot();
        nox_test_console_clear();
        g_log.clear();
        g_freed.clear();
    }
};

TEST_F(RegistryTest, RegisterFindAndFreeOnce)
{
    Node *x = node("x");
    ASSERT_EQ(object_register(NS(), gensym("hc_one"), x), x);
    EXPECT_EQ(object_findregistered(NS(), gensym("hc_one")), x);
    t_symbol *ns = nullptr, *name = nullptr;
    ASSERT_EQ(object_findregisteredbyptr(&ns, &name, x), 0);
    EXPECT_EQ(ns, NS());
    EXPECT_EQ(name, gensym("hc_one"));
    EXPECT_TRUE(object_obex_registered_get(&x->ob));

    EXPECT_EQ(object_free(x), 0);
    EXPECT_TRUE(freed(x));
    EXPECT_EQ(object_findregistered(NS(), gensym("hc_one")), nullptr);
    EXPECT_EQ(object_findregisteredbyptr(&ns, &name, x), -1);

    // Lookups that find nothing.
    EXPECT_EQ(object_findregistered(NS(), ps_), nullptr);
    EXPECT_EQ(object_findregistered(ps_, gensym("hc_one")), nullptr);
    EXPECT_EQ(object_findregistered(NS(), nullptr), nullptr);
    EXPECT_EQ(object_register(NS(), gensym("hc_one"), nullptr), nullptr);
}

TEST_F(RegistryTest, SecondRegistrationNeedsASecondFree)
{
    Node *x = node("x");
    ASSERT_EQ(object_register(NS(), gensym("hc_twice"), x), x);
    ASSERT_EQ(object_register(NS(), gensym("hc_twice"), x), x);
    object_free(x);
    EXPECT_FALSE(freed(x));
    EXPECT_EQ(object_findregistered(NS(), gensym("hc_twice")), x);
    object_free(x);
    EXPECT_TRUE(freed(x));
    EXPECT_EQ(object_findregistered(NS(), gensym("hc_twice")), nullptr);
}

TEST_F(RegistryTest, TakenNameAnswersTheRegisteredObject)
{
    Node *first = node("first");
    Node *same = node("same");
    ASSERT_EQ(object_register(NS(), gensym("hc_taken"), first), first);
    // Same class: the newcomer is freed and the registered object answered, now held twice.
    EXPECT_EQ(object_register(NS(), gensym("hc_taken"), same), first);
    EXPECT_TRUE(freed(same));
    // Another class: the newcomer is freed and nothing is answered.
    Node *other = node("other", class_b());
    EXPECT_EQ(object_register(NS(), gensym("hc_taken"), other), nullptr);
    EXPECT_TRUE(freed(other));

    object_free(first);
    EXPECT_FALSE(freed(first));
    object_free(first);
    EXPECT_TRUE(freed(first));
    EXPECT_EQ(object_findregistered(NS(), gensym("hc_taken")), nullptr);
}

TEST_F(RegistryTest, SpecialNamesAndNameSpaces)
{
    Node *x = node("x");
    // No name: a unique one.
    ASSERT_EQ(object_register(nullptr, nullptr, x), x);
    t_symbol *ns = nullptr, *name = nullptr;
    ASSERT_EQ(object_findregisteredbyptr(&ns, &name, x), 0);
    EXPECT_EQ(ns, gensym("nobox"));
    EXPECT_TRUE(symbol_is_unique(name));
    // The empty symbol names no name space.
    Node *y = node("y");
    EXPECT_EQ(object_register(ps_, gensym("hc_nowhere"), y), nullptr);
    EXPECT_TRUE(nox_test_console_contains("object_register: no name space"));
    EXPECT_FALSE(object_obex_registered_get(&y->ob));
    object_free(y);
    EXPECT_TRUE(freed(y));
    // Another name space is refused while registered.
    EXPECT_EQ(object_register(NS(), gensym("hc_elsewhere"), x), nullptr);
    EXPECT_TRUE(nox_test_console_contains(
        "object_register: object already registered in hcall_reg_ns, cannot reregister in nobox"));
    EXPECT_FALSE(freed(x));
    // The empty name unregisters.
    EXPECT_EQ(object_register(nullptr, ps_, x), x);
    EXPECT_EQ(object_findregistered(nullptr, name), nullptr);
    EXPECT_FALSE(object_obex_registered_get(&x->ob));
    // Registering under another name moves the registration.
    ASSERT_EQ(object_register(NS(), gensym("hc_first_name"), x), x);
    ASSERT_EQ(object_register(NS(), gensym("hc_second_name"), x), x);
    EXPECT_EQ(object_findregistered(NS(), gensym("hc_first_name")), nullptr);
    EXPECT_EQ(object_findregistered(NS(), gensym("hc_second_name")), x);
    object_free(x);
    EXPECT_TRUE(freed(x));
    EXPECT_EQ(object_findregistered(NS(), gensym("hc_second_name")), nullptr);
}

TEST_F(RegistryTest, RefusedMoveRegistersACopy)
{
    Node *x = node("orig");
    ASSERT_EQ(object_register(NS(), gensym("hc_move_a"), x), x);
    object_retain(&x->ob); // someone else holds it: its unregistration is refused
    Node *got = static_cast<Node *>(object_register(NS(), gensym("hc_move_b"), x));
    ASSERT_NE(got, nullptr);
    EXPECT_NE(got, x);
    EXPECT_STREQ(got->tag, "copy");
    EXPECT_EQ(object_findregistered(NS(), gensym("hc_move_a")), x);
    EXPECT_EQ(object_findregistered(NS(), gensym("hc_move_b")), got);
    // The refused unregistration gave up the extra hold, so one free each ends both.
    object_free(got);
    object_free(x);
    EXPECT_TRUE(freed(x));
    EXPECT_TRUE(freed(got));
}

TEST_F(RegistryTest, FailedRegistrationIsReportedAsFailure)
{
    auto &alloc = nox_registry_internal::reg_object_allocator();
    auto saved = alloc;
    alloc = [](t_noxclass *) -> void * { return nullptr; };
    Node *x = node("x");
    EXPECT_EQ(object_register(NS(), gensym("hc_nomem"), x), nullptr);
    alloc = saved;
    EXPECT_TRUE(nox_test_console_contains("object_register: could not allocate registration for hc_nomem"));
    EXPECT_EQ(object_findregistered(NS(), gensym("hc_nomem")), nullptr);
    EXPECT_FALSE(object_obex_registered_get(&x->ob));
    EXPECT_FALSE(freed(x));
    object_free(x);
    EXPECT_TRUE(freed(x));
}

TEST_F(RegistryTest, RegisterUniqueAddsAnIndex)
{
    Node *a = node("a"), *b = node("b"), *c = node("c");
    EXPECT_EQ(object_register_unique(NS(), gensym("hc_dup"), a), gensym("hc_dup"));
    EXPECT_EQ(object_register_unique(NS(), gensym("hc_dup"), b), gensym("hc_dup[1]"));
    EXPECT_EQ(object_register_unique(NS(), gensym("hc_dup[1]"), c), gensym("hc_dup[2]"));
    EXPECT_EQ(object_findregistered(NS(), gensym("hc_dup[2]")), c);
    EXPECT_EQ(object_register_unique(nullptr, gensym("hc_dup"), a), nullptr);
    EXPECT_EQ(object_register_unique(NS(), nullptr, a), nullptr);
    EXPECT_EQ(object_register_unique(NS(), gensym("hc_dup"), nullptr), nullptr);
    object_free(a);
    object_free(b);
    object_free(c);
}

TEST_F(RegistryTest, UniqueNamesHaveTheirShape)
{
    struct Case {
        const char *text;
        long unique;
    };
    const Case cases[] = {{"u123456789", 1}, {"u000000000", 1}, {"u12345678", 0}, {"u1234567890", 0},
                          {"x123456789", 0}, {"u12345678a", 0}, {"", 0}};
    for (const auto &c : cases)
        EXPECT_EQ(symbol_is_unique(gensym(c.text)), c.unique) << c.text;
    EXPECT_EQ(symbol_is_unique(nullptr), 0);
    t_symbol *a = symbol_unique(), *b = symbol_unique();
    EXPECT_TRUE(symbol_is_unique(a));
    EXPECT_NE(a, b);
}

TEST_F(RegistryTest, ReleasedUniqueNamesAreReusedOldestFirst)
{
    // Each unique name released by an unregistration goes into the pool; once it holds more than
    // 10000 names the oldest comes back. Names pooled by earlier tests come out first.
    std::vector<t_symbol *> ours;
    std::set<t_symbol *> seen;
    t_symbol *reused = nullptr;
    long reuseindex = -1;
    for (long i = 0; i < 30000 && !reused; i++) {
        t_symbol *s = symbol_unique();
        if (seen.count(s)) {
            reused = s;
            reuseindex = i;
            break;
        }
        seen.insert(s);
        ours.push_back(s);
        Node *x = node("u", class_mute());
        ASSERT_EQ(object_register(NS(), s, x), x);
        object_free(x);
    }
    ASSERT_NE(reused, nullptr);
    EXPECT_GE(reuseindex, 10001);
    EXPECT_EQ(reused, ours.front());
}

TEST_F(RegistryTest, NotificationReachesSelfThenClientsThenBox)
{
    t_noxclass *boxed = make_node_class("hcall_reg_boxed");
    boxed->flags |= CLASS_FLAG_BOX;
    Node *server = node("server", boxed);
    Node *c1 = node("c1"), *c2 = node("c2"), *box = node("box");
    ASSERT_EQ(object_register(NS(), gensym("hc_server"), server), server);
    ASSERT_EQ(object_register(NS(), gensym("hc_box"), box), box);
    object_obex_store(&server->ob, gensym("#B"), &box->ob);

    EXPECT_EQ(object_attach(NS(), gensym("hc_server"), server), server); // self
    EXPECT_EQ(object_attach(NS(), gensym("hc_server"), c1), server);
    EXPECT_EQ(object_attach(NS(), gensym("hc_server"), c2), server);
    EXPECT_EQ(object_attach(NS(), gensym("hc_server"), c2), server); // twice stays once
    EXPECT_EQ(object_attach(NS(), gensym("hc_box"), box), box);      // the box hears itself

    int data = 0;
    EXPECT_EQ(object_notify(server, gensym("changed"), &data), 0);
    ASSERT_EQ(g_log.size(), 4u);
    EXPECT_EQ(g_log[0].receiver, "server");
    EXPECT_EQ(g_log[0].sendername, gensym("hc_server"));
    std::set<std::string> middle = {g_log[1].receiver, g_log[2].receiver};
    EXPECT_EQ(middle, (std::set<std::string>{"c1", "c2"}));
    EXPECT_EQ(g_log[3].receiver, "box");
    EXPECT_EQ(g_log[3].sendername, gensym("hc_box"));
    EXPECT_EQ(g_log[3].sender, box);
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(g_log[i].msg, "changed");
        EXPECT_EQ(g_log[i].sender, server);
        EXPECT_EQ(g_log[i].data, &data);
    }

    // A client that detached hears nothing more; specific notification reaches one client.
    g_log.clear();
    EXPECT_EQ(object_detach(NS(), gensym("hc_server"), c1), 0);
    EXPECT_EQ(object_detach(NS(), gensym("hc_server"), c1), 0); // not attached: still 0
    EXPECT_EQ(object_detach(NS(), gensym("hc_server"), server), 0); // self off
    object_notify(server, gensym("again"), nullptr);
    ASSERT_EQ(g_log.size(), 2u);
    EXPECT_EQ(g_log[0].receiver, "c2");
    EXPECT_EQ(g_log[1].receiver, "box");
    g_log.clear();
    EXPECT_EQ(object_notify_specific(server, gensym("one"), nullptr, c1), 0);
    ASSERT_EQ(g_log.size(), 1u);
    EXPECT_EQ(g_log[0].receiver, "c1");

    EXPECT_EQ(object_notify(nullptr, gensym("x"), nullptr), -1);
    EXPECT_EQ(object_notify_specific(nullptr, gensym("x"), nullptr, c1), -1);
    EXPECT_EQ(object_detach(NS(), gensym("hc_nobody"), c1), -1);
    EXPECT_EQ(object_attach(NS(), gensym("hc_nobody"), c1), nullptr);

    // The server goes away: its clients hear "free" and lose it from their server lists.
    g_log.clear();
    object_obex_store(&server->ob, gensym("#B"), nullptr);
    object_free(server);
    ASSERT_FALSE(g_log.empty());
    bool c2heard = false;
    for (const auto &n : g_log)
        c2heard = c2heard || (n.receiver == "c2" && n.msg == "free");
    EXPECT_TRUE(c2heard);
    EXPECT_EQ(object_obex_record(&c2->ob)->servercount, 0);
    object_free(c1);
    object_free(c2);
    object_free(box);
}

TEST_F(RegistryTest, ClientsTrackTheirServers)
{
    Node *s1 = node("s1"), *s2 = node("s2"), *s3 = node("s3"), *client = node("client");
    object_register(NS(), gensym("hc_s1"), s1);
    object_register(NS(), gensym("hc_s2"), s2);
    object_register(NS(), gensym("hc_s3"), s3);
    object_attach(NS(), gensym("hc_s1"), client);
    EXPECT_EQ(object_obex_record(&client->ob)->servercount, 1);
    object_attach(NS(), gensym("hc_s2"), client);
    object_attach(NS(), gensym("hc_s3"), client);
    EXPECT_EQ(object_obex_record(&client->ob)->servercount, 3);
    object_detach(NS(), gensym("hc_s2"), client);
    object_detach(NS(), gensym("hc_s3"), client);
    EXPECT_EQ(object_obex_record(&client->ob)->servercount, 1);
    EXPECT_EQ(object_obex_record(&client->ob)->servers, s1);
    object_attach(NS(), gensym("hc_s3"), client);

    // Freeing the client detaches it everywhere: its servers notify without it afterwards.
    object_free(client);
    g_log.clear();
    object_notify(s1, gensym("after"), nullptr);
    object_notify(s3, gensym("after"), nullptr);
    EXPECT_TRUE(g_log.empty());
    object_free(s1);
    object_free(s2);
    object_free(s3);
}

void *detaching_notify(Node *x, t_symbol *, t_symbol *, void *sender, void *)
{
    g_log.push_back({x->tag, nullptr, "heard", sender, nullptr});
    t_symbol *ns = nullptr, *name = nullptr;
    object_findregisteredbyptr(&ns, &name, sender);
    // Each client, when it hears, detaches every client (itself included).
    t_object *others = nullptr;
    object_obex_lookup(&x->ob, gensym("hc_others"), &others);
    auto *list = reinterpret_cast<std::vector<Node *> *>(others);
    for (Node *o : *list)
        object_detach(ns, name, o);
    return nullptr;
}

TEST_F(RegistryTest, ClientsMayDetachWhileBeingNotified)
{
    t_noxclass *c = class_new("hcall_reg_detacher", nullptr, nullptr, sizeof(Node), nullptr, 0);
    class_addmethod(c, M(detaching_notify), "notify", atomtype_private, 0);
    Node *server = node("server");
    object_register(NS(), gensym("hc_busy"), server);
    std::vector<Node *> clients;
    for (int i = 0; i < 5; i++)
        clients.push_back(node("d", c));
    for (Node *d : clients) {
        object_obex_storeflags(&d->ob, gensym("hc_others"), reinterpret_cast<t_object *>(&clients), 2);
        object_attach(NS(), gensym("hc_busy"), d);
    }
    object_notify(server, gensym("go"), nullptr);
    EXPECT_EQ(g_log.size(), 1u); // the first one detached all the others
    for (Node *d : clients) {
        object_obex_chuck(&d->ob, gensym("hc_others"));
        object_free(d);
    }
    object_free(server);
}

TEST_F(RegistryTest, AttachByPointer)
{
    Node *server = node("server"), *client = node("client");
    EXPECT_EQ(object_attach_byptr(client, server), -1);
    EXPECT_TRUE(nox_test_console_contains(
        "object_attach_byptr: hcall_reg_a is not registered. trying to attach hcall_reg_a"));
    EXPECT_EQ(object_detach_byptr(client, server), -1);
    EXPECT_EQ(object_attach_byptr_register(client, server, NS()), 0);
    t_symbol *ns = nullptr, *name = nullptr;
    ASSERT_EQ(object_findregisteredbyptr(&ns, &name, server), 0);
    EXPECT_EQ(ns, NS());
    EXPECT_TRUE(symbol_is_unique(name));
    object_notify(server, gensym("hi"), nullptr);
    ASSERT_EQ(g_log.size(), 1u);
    EXPECT_EQ(g_log[0].receiver, "client");
    EXPECT_EQ(object_detach_byptr(client, server), 0);
    // Unregistered, the server takes no clients by pointer; registered again under another name,
    // a client attaches to that registration and hears it.
    object_unregister(server);
    nox_test_console_clear();
    EXPECT_EQ(object_attach_byptr(client, server), -1);
    EXPECT_TRUE(nox_test_console_contains("object_attach_byptr: hcall_reg_a is not registered"));
    ASSERT_EQ(object_register(NS(), gensym("hcall_again"), server), server);
    EXPECT_EQ(object_attach_byptr(client, server), 0);
    g_log.clear();
    object_notify(server, gensym("hi"), nullptr);
    ASSERT_EQ(g_log.size(), 1u);
    EXPECT_EQ(g_log[0].receiver, "client");
    EXPECT_EQ(object_detach(NS(), gensym("hcall_again"), client), 0);
    object_free(client);
    object_free(server);
}

// The lines a notification reads, as the registry lists them for a caller that fetches them
// ahead: the sender's obex record, and each client with its obex record, one address a line;
// a detached client is no longer listed, and the room given is kept.
TEST_F(RegistryTest, NotifyLinesListWhatANotificationReads)
{
    Node *server = node("server"), *a = node("a"), *b = node("b");
    const void *lines[16];
    EXPECT_EQ(nox_registry_internal::notify_lines(nullptr, lines, 16), 0);
    ASSERT_EQ(object_register(NS(), gensym("hcall_lines"), server), server);
    ASSERT_TRUE(object_attach(NS(), gensym("hcall_lines"), a));
    ASSERT_TRUE(object_attach(NS(), gensym("hcall_lines"), b));
    auto listed = [&](int n, const void *p) {
        for (int i = 0; i < n; i++)
            if (reinterpret_cast<t_ptr_uint>(lines[i]) / 64 == reinterpret_cast<t_ptr_uint>(p) / 64)
                return true;
        return false;
    };
    int n = nox_registry_internal::notify_lines(&server->ob, lines, 16);
    EXPECT_TRUE(listed(n, object_obex_record(&server->ob)));
    for (Node *c : {a, b}) {
        EXPECT_TRUE(listed(n, c));
        EXPECT_TRUE(listed(n, object_obex_record(&c->ob)));
    }
    for (int i = 0; i < n; i++)
        for (int j = 0; j < i; j++)
            EXPECT_NE(reinterpret_cast<t_ptr_uint>(lines[i]) / 64, reinterpret_cast<t_ptr_uint>(lines[j]) / 64);
    EXPECT_EQ(nox_registry_internal::notify_lines(&server->ob, lines, 2), 2);
    ASSERT_EQ(object_detach(NS(), gensym("hcall_lines"), b), 0);
    n = nox_registry_internal::notify_lines(&server->ob, lines, 16);
    EXPECT_TRUE(listed(n, a));
    EXPECT_FALSE(listed(n, b));
    object_detach(NS(), gensym("hcall_lines"), a);
    object_free(a);
    object_free(b);
    object_free(server);
}

TEST_F(RegistryTest, SubscriptionsAttachWhenTheNameAppears)
{
    Node *early = node("early"), *filtered = node("filtered"), *late = node("late");
    EXPECT_EQ(object_subscribe(NS(), gensym("hc_later"), nullptr, early), nullptr);
    EXPECT_EQ(object_subscribe(NS(), gensym("hc_later"), nullptr, early), nullptr); // again: no-op
    EXPECT_EQ(object_subscribe(NS(), gensym("hc_later"), gensym("hcall_reg_b"), filtered), nullptr);
    EXPECT_TRUE(g_log.empty());

    Node *server = node("server");
    ASSERT_EQ(object_register(NS(), gensym("hc_later"), server), server);
    ASSERT_EQ(g_log.size(), 1u);
    EXPECT_EQ(g_log[0].receiver, "early");
    EXPECT_EQ(g_log[0].msg, "subscribe_attach");
    EXPECT_EQ(g_log[0].data, server);

    // Subscribing to a registered name attaches at once.
    g_log.clear();
    EXPECT_EQ(object_subscribe(NS(), gensym("hc_later"), gensym("hcall_reg_a"), late), server);
    ASSERT_EQ(g_log.size(), 1u);
    EXPECT_EQ(g_log[0].receiver, "late");
    EXPECT_EQ(g_log[0].msg, "subscribe_attach");

    g_log.clear();
    object_notify(server, gensym("ping"), nullptr);
    std::set<std::string> heard;
    for (const auto &n : g_log)
        heard.insert(n.receiver);
    EXPECT_EQ(heard, (std::set<std::string>{"early", "late"}));

    // Unsubscribing detaches; a subscription outlives the registration.
    EXPECT_EQ(object_unsubscribe(NS(), gensym("hc_later"), nullptr, late), 0);
    EXPECT_EQ(object_unsubscribe(NS(), gensym("hc_later"), nullptr, late), -1);
    object_free(server);
    g_log.clear();
    Node *again = node("again");
    ASSERT_EQ(object_register(NS(), gensym("hc_later"), again), again);
    ASSERT_EQ(g_log.size(), 1u);
    EXPECT_EQ(g_log[0].receiver, "early");
    EXPECT_EQ(object_unsubscribe(NS(), gensym("hc_later"), nullptr, early), 0);
    EXPECT_EQ(object_unsubscribe(NS(), gensym("hc_later"), nullptr, filtered), 0);
    object_free(again);
    object_free(early);
    object_free(filtered);
    object_free(late);
}

TEST_F(RegistryTest, NameTables)
{
    t_symbol *ns = gensym("hcall_reg_tables");
    EXPECT_EQ(reg_object_namespace_lookup(ns), nullptr);
    long count = 0;
    t_symbol **names = nullptr;
    EXPECT_EQ(object_register_getnames(ns, &count, &names), -1);
    Node *a = node("a"), *b = node("b");
    object_register(ns, gensym("hc_t1"), a);
    object_register(ns, gensym("hc_t2"), b);
    EXPECT_NE(reg_object_namespace_lookup(ns), nullptr);
    EXPECT_EQ(reg_object_namespace_lookup(ps_), nullptr);
    EXPECT_EQ(object_register_getnames(ns, &count, &names), 0);
    ASSERT_EQ(count, 2);
    std::set<t_symbol *> got(names, names + count);
    EXPECT_EQ(got, (std::set<t_symbol *>{gensym("hc_t1"), gensym("hc_t2")}));
    sysmem_freeptr(names);

    // Removing the name space forgets its registrations; the objects live on and free cleanly.
    EXPECT_EQ(reg_object_namespace_delete(ns), 0);
    EXPECT_EQ(reg_object_namespace_delete(ns), -1);
    EXPECT_EQ(object_findregistered(ns, gensym("hc_t1")), nullptr);
    t_symbol *n1 = nullptr, *n2 = nullptr;
    EXPECT_EQ(object_findregisteredbyptr(&n1, &n2, a), -1);
    EXPECT_FALSE(freed(a));
    object_free(a);
    object_free(b);
    EXPECT_TRUE(freed(a));
    EXPECT_TRUE(freed(b));

    Node *c = node("c");
    object_register(ns, gensym("hc_t3"), c);
    EXPECT_EQ(reg_object_namespace_chuck(ns), 0);
    EXPECT_EQ(reg_object_namespace_chuck(ns), -1);
    EXPECT_EQ(object_findregistered(ns, gensym("hc_t3")), nullptr);
    object_free(c);
    EXPECT_TRUE(freed(c));
}

TEST_F(RegistryTest, UnregisteredSelfNotifierHearsFree)
{
    // An object attached to itself hears its own "free" even after it stopped being registered.
    Node *x = node("x");
    object_register(NS(), gensym("hc_selfish"), x);
    object_attach(NS(), gensym("hc_selfish"), x);
    g_log.clear();
    object_free(x);
    bool heardfree = false;
    for (const auto &n : g_log)
        heardfree = heardfree || (n.receiver == "x" && n.msg == "free");
    EXPECT_TRUE(heardfree);
}


// The receivers of one notification, in order.
std::vector<std::string> heard_tags(Node *server)
{
    g_log.clear();
    object_notify(server, gensym("tick"), nullptr);
    std::vector<std::string> out;
    for (const auto &n : g_log)
        out.push_back(n.receiver);
    return out;
}

// The clients of a registration in the order its client table lists them.
std::vector<std::string> table_tags(t_symbol *ns, t_symbol *name)
{
    std::vector<std::string> out;
    t_object *found = nullptr;
    if (hashtab_lookup(reg_object_namespace_lookup(ns), name, &found) != 0 || !found)
        return out;
    t_hashtab *clients = reinterpret_cast<t_reg_object *>(found)->clients;
    t_atom_long n = 0;
    t_symbol **keys = nullptr;
    if (!clients || hashtab_getkeys(clients, &n, &keys) != 0)
        return out;
    for (t_atom_long i = 0; i < n; i++)
        out.push_back(reinterpret_cast<Node *>(keys[i])->tag);
    sysmem_freeptr(keys);
    return out;
}

TEST_F(RegistryTest, NotificationFollowsTheClientTableThroughEveryChange)
{
    // Clients are attached one by one past the point where the registry stops keeping a copy of
    // them, then detached in another order: after each change a notification reaches exactly the
    // attached clients, in the order the client table lists them.
    Node *server = node("server");
    t_symbol *name = gensym("hc_many");
    object_register(NS(), name, server);
    std::vector<Node *> clients;
    const char *tags[] = {"k0", "k1", "k2", "k3", "k4", "k5", "k6", "k7", "k8", "k9", "k10", "k11"};
    for (const char *t : tags) {
        clients.push_back(node(t));
        object_attach(NS(), name, clients.back());
        std::vector<std::string> want = table_tags(NS(), name);
        ASSERT_EQ(want.size(), clients.size());
        EXPECT_EQ(heard_tags(server), want) << "after attaching " << t;
    }
    for (size_t i : {3u, 0u, 11u, 7u, 1u, 2u, 10u, 4u, 5u, 6u, 8u, 9u}) {
        object_detach(NS(), name, clients[i]);
        EXPECT_EQ(heard_tags(server), table_tags(NS(), name)) << "after detaching " << tags[i];
    }
    EXPECT_TRUE(heard_tags(server).empty());

    // Registered again under another name, the server speaks under that name to the clients of
    // the new registration only.
    object_attach(NS(), name, clients[0]);
    object_unregister(server);
    object_register(NS(), gensym("hc_many_again"), server);
    object_attach(NS(), gensym("hc_many_again"), clients[1]);
    EXPECT_EQ(heard_tags(server), (std::vector<std::string>{"k1"}));
    EXPECT_EQ(g_log[0].sendername, gensym("hc_many_again"));

    // Its name space removed, it reaches nobody (and a notification touches nothing freed).
    t_symbol *ns2 = gensym("hcall_reg_gone");
    Node *lone = node("lone");
    object_register(ns2, gensym("hc_lone"), lone);
    object_attach(ns2, gensym("hc_lone"), clients[2]);
    EXPECT_EQ(heard_tags(lone), (std::vector<std::string>{"k2"}));
    EXPECT_EQ(reg_object_namespace_delete(ns2), 0);
    EXPECT_TRUE(heard_tags(lone).empty());

    object_free(lone);
    object_free(server);
    for (Node *c : clients)
        object_free(c);
}

TEST_F(RegistryTest, ANotificationReachesEveryOneOfManyClientsInTableOrder)
{
    // Past the copied few, the clients are read from the client table into room on the stack, or
    // on the heap when the table is larger than that room: around that size and well past it,
    // every client hears the notification once, in the table's order.
    t_symbol *name = gensym("hc_crowd");
    for (size_t size : {7u, 56u, 57u, 130u}) {
        SCOPED_TRACE(size);
        Node *server = node("server");
        object_register(NS(), name, server);
        std::vector<Node *> clients;
        std::vector<std::string> tags;
        for (size_t i = 0; i < size; i++)
            tags.push_back("c" + std::to_string(i));
        for (size_t i = 0; i < size; i++) {
            clients.push_back(node(tags[i].c_str()));
            object_attach(NS(), name, clients.back());
        }
        std::vector<std::string> want = table_tags(NS(), name);
        ASSERT_EQ(want.size(), size);
        EXPECT_EQ(heard_tags(server), want);
        object_free(server);
        for (Node *c : clients)
            object_free(c);
    }
}

std::atomic<long> g_steady_heard{0};
std::atomic<long> g_flicker_heard{0};

void *counting_notify(Node *x, t_symbol *, t_symbol *, void *, void *)
{
    (x->tag[0] == 's' ? g_steady_heard : g_flicker_heard).fetch_add(1, std::memory_order_relaxed);
    return nullptr;
}

// A class whose objects count the notifications they hear (steady or flicker, by their tag).
t_noxclass *counting_class(const char *name)
{
    t_noxclass *c = class_new(name, nullptr, nullptr, sizeof(Node), nullptr, 0);
    class_addmethod(c, M(counting_notify), "notify", atomtype_private, 0);
    return c;
}

TEST_F(RegistryTest, ClientsAttachingOnAnotherThreadLeaveSteadyClientsHearingEveryNotification)
{
    // One thread attaches and detaches clients (crossing the size the registry copies) while
    // another notifies: a client attached throughout hears every notification once, the others
    // at most once each.
    t_noxclass *c = counting_class("hcall_reg_counter");
    Node *server = node("server");
    t_symbol *name = gensym("hc_threads");
    object_register(NS(), name, server);
    Node *steady = node("steady", c);
    object_attach(NS(), name, steady);
    std::vector<Node *> flicker;
    for (int i = 0; i < 8; i++)
        flicker.push_back(node("flicker", c));
    g_steady_heard = 0;
    g_flicker_heard = 0;
    constexpr long kNotes = 20000;
    std::atomic<bool> done{false};
    std::thread changer([&] {
        for (unsigned n = 0; !done.load(std::memory_order_acquire); n++) {
            Node *f = flicker[n % flicker.size()];
            if ((n / flicker.size()) % 2 == 0)
                object_attach(NS(), name, f);
            else
                object_detach(NS(), name, f);
        }
    });
    for (long i = 0; i < kNotes; i++)
        object_notify(server, gensym("tick"), nullptr);
    done.store(true, std::memory_order_release);
    changer.join();
    EXPECT_EQ(g_steady_heard.load(), kNotes);
    EXPECT_LE(g_flicker_heard.load(), kNotes * static_cast<long>(flicker.size()));
    object_free(server);
    object_free(steady);
    for (Node *f : flicker)
        object_free(f);
}

TEST_F(RegistryTest, NotificationsOnOneThreadWhileAnotherRegistersAndUnregisters)
{
    // The record's name and name space are written by registration and unregistration and read
    // by notifications on other threads (a race the thread checker reports when they are plain
    // fields). One thread registers the server, lets it hear itself and unregisters it again,
    // while another notifies it and notifies a client in its name. No client is attached here:
    // the registration's life under a notification is the next test's.
    t_noxclass *c = counting_class("hcall_reg_counter2");
    Node *server = node("flicker server", c);
    Node *client = node("steady client", c);
    t_symbol *name = gensym("hc_flicker_name");
    // Registered once before: the first registration gives the server its obex record, without
    // which a notification has nobody to name.
    ASSERT_EQ(object_register(NS(), name, server), server);
    ASSERT_EQ(object_unregister(server), 0);
    object_retain(&server->ob);
    g_steady_heard = 0;
    std::atomic<bool> done{false};
    std::thread changer([&] {
        while (!done.load(std::memory_order_acquire)) {
            EXPECT_EQ(object_register(NS(), name, server), server);
            object_attach(NS(), name, server); // the server hears itself
            EXPECT_EQ(object_unregister(server), 0);
            object_retain(&server->ob); // the unregistration dropped the object's reference
        }
    });
    constexpr long kNotes = 20000;
    for (long i = 0; i < kNotes; i++) {
        object_notify(server, gensym("tick"), nullptr);
        object_notify_specific(server, gensym("tock"), nullptr, client);
    }
    done.store(true, std::memory_order_release);
    changer.join();
    EXPECT_EQ(g_steady_heard.load(), kNotes);
    EXPECT_EQ(object_findregistered(NS(), name), nullptr);
    t_symbol *ns = nullptr, *s = nullptr;
    EXPECT_EQ(object_findregisteredbyptr(&ns, &s, server), -1);
    object_free(server);
    object_free(client);
}

// The servers a client's obex record lists.
t_atom_long servers_of(Node *client)
{
    t_obex_record *rec = object_obex_get(&client->ob) ? object_obex_record(&client->ob) : nullptr;
    return rec ? rec->servercount : 0;
}

TEST_F(RegistryTest, NotificationsAndAttachesOnOtherThreadsWhileOneUnregisters)
{
    // One thread registers the server, attaches a client (the first attach makes the client
    // table) and unregisters the server again; another attaches and detaches a second client by
    // name and by pointer; this one notifies the server. A registration and its client table must
    // stay readable while a notification or an attach that found them is still reading (the
    // address checker reports a use after free, the thread checker a race on the table pointer),
    // and an attach that meets the registration leaving must not leave the server listed in the
    // client's record once the server is unregistered.
    t_noxclass *c = counting_class("hcall_reg_counter3");
    Node *server = node("server", c);
    Node *first = node("flicker first", c);
    Node *second = node("flicker second", c);
    std::vector<Node *> crowd;
    for (int i = 0; i < 7; i++)
        crowd.push_back(node("flicker crowd", c));
    t_symbol *name = gensym("hc_race_name");
    ASSERT_EQ(object_register(NS(), name, server), server);
    ASSERT_EQ(object_unregister(server), 0);
    object_retain(&server->ob);
    g_flicker_heard = 0;
    std::atomic<bool> done{false};
    std::atomic<long> rounds{0};
    std::thread changer([&] {
        while (!done.load(std::memory_order_acquire)) {
            EXPECT_EQ(object_register(NS(), name, server), server);
            object_attach(NS(), name, first);
            // Every other round the clients are too many to be copied: notifications walk the
            // client table itself.
            if (rounds.load(std::memory_order_relaxed) % 2)
                for (Node *k : crowd)
                    object_attach(NS(), name, k);
            EXPECT_EQ(object_unregister(server), 0);
            object_retain(&server->ob);
            rounds.fetch_add(1, std::memory_order_relaxed);
        }
    });
    std::thread attacher([&] {
        for (unsigned n = 0; !done.load(std::memory_order_acquire); n++) {
            if (n % 2) {
                object_attach(NS(), name, second);
                object_detach(NS(), name, second);
            } else {
                // A look-up by name outside every delivery holds the records itself (the
                // registry's rule). The server may be unregistered again before the attach (then
                // the attach reports it on the console).
                outlet_hold_begin();
                bool registered = object_findregistered(NS(), name) != nullptr;
                outlet_hold_end();
                if (registered) {
                    object_attach_byptr(second, server);
                    object_detach_byptr(second, server);
                }
            }
        }
    });
    // Notifies until the other threads have made their changes many times over.
    long notes = 0;
    for (; notes < 20000 || rounds.load(std::memory_order_relaxed) < 20000; notes++)
        object_notify(server, gensym("tick"), nullptr);
    done.store(true, std::memory_order_release);
    changer.join();
    attacher.join();
    EXPECT_LE(g_flicker_heard.load(), 9 * notes);
    EXPECT_EQ(object_findregistered(NS(), name), nullptr);
    EXPECT_EQ(servers_of(first), 0);
    EXPECT_EQ(servers_of(second), 0);
    for (Node *k : crowd)
        EXPECT_EQ(servers_of(k), 0);
    // Registered again, the server reaches exactly the clients attached now.
    ASSERT_EQ(object_register(NS(), name, server), server);
    object_attach(NS(), name, second);
    g_flicker_heard = 0;
    object_notify(server, gensym("tick"), nullptr);
    EXPECT_EQ(g_flicker_heard.load(), 1);
    EXPECT_EQ(servers_of(second), 1);
    object_free(server);
    object_free(first);
    object_free(second);
    for (Node *k : crowd)
        object_free(k);
}

// The two ways a name space is removed.
const struct {
    const char *how;
    t_noxerr (*remove)(t_symbol *);
} kNameSpaceRemovals[] = {{"delete", reg_object_namespace_delete}, {"chuck", reg_object_namespace_chuck}};

TEST_F(RegistryTest, NotificationsWhileAnotherThreadRemovesTheNameSpace)
{
    // Removing a name space takes its registrations (and the name table) away with it: a
    // notification that found the registration just before must still read it safely, whichever
    // way the name space goes.
    t_noxclass *c = counting_class("hcall_reg_counter4");
    for (const auto &k : kNameSpaceRemovals) {
        SCOPED_TRACE(k.how);
        Node *server = node("server", c);
        Node *client = node("flicker", c);
        t_symbol *ns = gensym("hcall_reg_passing");
        t_symbol *name = gensym("hc_passing");
        std::atomic<bool> done{false};
        std::atomic<long> rounds{0};
        std::thread remover([&] {
            while (!done.load(std::memory_order_acquire)) {
                EXPECT_EQ(object_register(ns, name, server), server);
                object_attach(ns, name, client);
                EXPECT_EQ(k.remove(ns), 0);
                rounds.fetch_add(1, std::memory_order_relaxed);
            }
        });
        long notes = 0;
        for (; notes < 20000 || rounds.load(std::memory_order_relaxed) < 5000; notes++)
            object_notify(server, gensym("tick"), nullptr);
        done.store(true, std::memory_order_release);
        remover.join();
        EXPECT_EQ(object_findregistered(ns, name), nullptr);
        t_symbol *fns = nullptr, *fname = nullptr;
        EXPECT_EQ(object_findregisteredbyptr(&fns, &fname, server), -1);
        object_free(server);
        object_free(client);
    }
}


TEST_F(RegistryTest, RemovingANameSpaceTakesItsServersOutOfTheirClientsLists)
{
    // A client attached to a server of a name space that goes away must stop listing it, as it
    // does when the server unregisters: a stale entry first in the client's list made the client's
    // free stop detaching there, so a server of another name space kept the freed client and
    // notified it.
    for (const auto &k : kNameSpaceRemovals) {
        SCOPED_TRACE(k.how);
        t_symbol *ns = gensym("hcall_reg_leaving");
        Node *gone = node("gone"), *stay = node("stay"), *client = node("client");
        ASSERT_EQ(object_register(ns, gensym("hc_gone"), gone), gone);
        ASSERT_EQ(object_register(NS(), gensym("hc_stay"), stay), stay);
        ASSERT_EQ(object_attach(ns, gensym("hc_gone"), client), gone);
        ASSERT_EQ(object_attach(NS(), gensym("hc_stay"), client), stay);
        ASSERT_EQ(servers_of(client), 2);

        EXPECT_EQ(k.remove(ns), 0);
        EXPECT_EQ(servers_of(client), 1);
        t_obex_record *crec = object_obex_record(&client->ob);
        ASSERT_NE(crec, nullptr);
        EXPECT_EQ(crec->servers, stay);
        object_free(gone);

        // Freed, the client leaves the server that remains.
        object_free(client);
        t_obex_record *srec = object_obex_record(&stay->ob);
        ASSERT_NE(srec, nullptr);
        EXPECT_EQ(srec->flags & OBEX_FLAG_HAS_CLIENTS, 0);
        g_log.clear();
        object_notify(stay, gensym("ping"), nullptr);
        EXPECT_TRUE(g_log.empty());

        // A client of the removed server alone keeps an empty list.
        Node *only = node("only"), *again = node("again");
        ASSERT_EQ(object_register(ns, gensym("hc_gone"), again), again);
        ASSERT_EQ(object_attach(ns, gensym("hc_gone"), only), again);
        EXPECT_EQ(k.remove(ns), 0);
        EXPECT_EQ(servers_of(only), 0);
        object_free(again);
        object_free(only);
        object_free(stay);
    }
}

TEST_F(RegistryTest, SubscribingWhileAnotherThreadRegistersAndFreesTheServer)
{
    // One thread registers a server under a name and frees it again; this one subscribes a client
    // to the name with a class filter and unsubscribes it. A subscription that finds the server
    // reads its class and notifies the client in its name: the server must not be freed meanwhile
    // (the address checker reports a use after free, the thread checker a race with the free).
    t_noxclass *c = counting_class("hcall_reg_counter5");
    t_symbol *ns = gensym("hcall_reg_subscribing");
    t_symbol *name = gensym("hc_sub_race");
    Node *client = node("flicker client", c);
    g_flicker_heard = 0;
    std::atomic<bool> done{false};
    std::atomic<long> rounds{0};
    std::thread changer([&] {
        while (!done.load(std::memory_order_acquire)) {
            Node *server = node("flicker server", c);
            EXPECT_EQ(object_register(ns, name, server), server);
            object_free(server);
            rounds.fetch_add(1, std::memory_order_relaxed);
        }
    });
    long found = 0, subs = 0;
    for (; subs < 5000 || rounds.load(std::memory_order_relaxed) < 5000; subs++) {
        if (object_subscribe(ns, name, gensym("hcall_reg_counter5"), client))
            found++;
        EXPECT_EQ(object_unsubscribe(ns, name, nullptr, client), 0);
    }
    done.store(true, std::memory_order_release);
    changer.join();
    // Every subscription that found the server told the client; registrations that met the
    // subscription told it too.
    EXPECT_GE(g_flicker_heard.load(), found);
    EXPECT_EQ(object_findregistered(ns, name), nullptr);
    EXPECT_EQ(servers_of(client), 0);
    object_free(client);
}

} // namespace

}  // namespace registry_test
