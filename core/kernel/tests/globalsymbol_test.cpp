/*
 * Tests the kernel's global symbols, which bind an object to a name that others may reference, and
 * its named servers, whose clients are chained through their own fields. Client writes each
 * notification or named message it gets into a shared log, so a test can compare the exact
 * sequence against an expected list. Each test boots the test kernel and clears the console first,
 * then drives bind, reference and unbind or the connection calls, and checks return values, logs
 * and console text. Every reference is balanced by a dereference, and every object is freed before
 * the test ends.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "core/kernel/class.h"
#include "core/kernel/globalsymbol.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "tests/support/test_kernel.h"

namespace globalsymbol_test {

namespace {

// The cast goes through a plain function pointer type, so handlers of any signature can be
// registered as a method.
template <typename F> method M(F f) { return reinterpret_cast<method>(reinterpret_cast<void (*)()>(f)); }

// A client that records the notifications it receives, and chains to the next named-server
// client through its own field.
struct Client {
    // Must stay the first field: the tests pass &c->ob, and client_next casts that back to Client.
    t_object ob;
    // Null means the client logs nothing; newclient always sets it.
    std::vector<std::pair<std::string, void *>> *log;
    t_object *next;
};

void *client_notify(Client *x, t_symbol *, t_symbol *msg, void *, void *data) {
    if (x->log) x->log->emplace_back(msg->name, data);
    return nullptr;
}
void client_newserver(Client *x, t_object *server, void *) { if (x->log) x->log->emplace_back("newserver", server); }
void client_freeserver(Client *x, t_object *server, void *) { if (x->log) x->log->emplace_back("freeserver", server); }
void client_hello(Client *x, t_object *, void *arg) { if (x->log) x->log->emplace_back("hello", arg); }

// Gives the connection code the address of this client's next field through link, so it can splice
// the chain, and returns the current successor.
t_object *client_next(t_object *c, t_object ***link) {
    auto *x = reinterpret_cast<Client *>(c);
    *link = &x->next;
    return x->next;
}

t_noxclass *client_class() {
    // Built on first call and reused afterwards, so the class is made and registered only once.
    static t_noxclass *c = [] {
        t_noxclass *k = class_new("hlegacy_gs_client", nullptr, nullptr, sizeof(Client), nullptr, 0);
        class_addmethod(k, M(client_notify), "notify", atomtype_private, 0);
        class_addmethod(k, M(client_newserver), "newserver", atomtype_private, 0);
        class_addmethod(k, M(client_freeserver), "freeserver", atomtype_private, 0);
        class_addmethod(k, M(client_hello), "hello", atomtype_private, 0);
        class_register(gensym("box"), k);
        return k;
    }();
    return c;
}

t_noxclass *resource_class(const char *name) {
    // One class per name, made once; the class name is part of the binding key and of the console
    // message tested below.
    static std::map<std::string, t_noxclass *> made;
    t_noxclass *&k = made[name];
    if (k) return k;
    k = class_new(name, nullptr, nullptr, sizeof(t_object), nullptr, 0);
    class_register(gensym("box"), k);
    return k;
}

class GlobalSymbolTest : public ::testing::Test {
protected:
    // The console is cleared after boot and init, so console checks see only this test's output.
    void SetUp() override {
        nox_test_boot();
        globalsymbol_initclass();
        nox_test_console_clear();
    }
    Client *newclient(std::vector<std::pair<std::string, void *>> *log) {
        auto *c = static_cast<Client *>(object_alloc(client_class()));
        c->log = log;
        c->next = nullptr;
        return c;
    }
    t_object *newresource(const char *cls = "hlegacy_gs_resource") {
        return static_cast<t_object *>(object_alloc(resource_class(cls)));
    }
};

TEST_F(GlobalSymbolTest, ReferenceBeforeBindIsToldOfBindingAndUnbinding) {
    std::vector<std::pair<std::string, void *>> log;
    Client *c = newclient(&log);
    // A reference made before any bind returns null but keeps c as a referrer, so each later bind
    // and unbind is sent to it.
    EXPECT_EQ(globalsymbol_reference(&c->ob, "gs_early", "hlegacy_gs_resource"), nullptr);
    t_object *r1 = newresource();
    EXPECT_EQ(globalsymbol_bind(r1, "gs_early"), 0);
    t_object *r2 = newresource();
    EXPECT_EQ(globalsymbol_bind(r2, "gs_early"), 0); // replaces the first, told again
    // A null owner only looks up the current object, here r2; the dereference that follows
    // balances it.
    EXPECT_EQ(globalsymbol_reference(nullptr, "gs_early", "hlegacy_gs_resource"), r2);
    globalsymbol_dereference(nullptr, "gs_early", "hlegacy_gs_resource");
    globalsymbol_notify(r2, "gs_early", gensym("custom"), r2);
    globalsymbol_unbind(r2, "gs_early");
    const std::vector<std::pair<std::string, void *>> want = {
        {"globalsymbol_binding", r1}, {"globalsymbol_binding", r2}, {"custom", r2}, {"globalsymbol_unbinding", r2}};
    EXPECT_EQ(log, want);
    // Still referenced: the global symbol survives the unbind, unbound.
    EXPECT_EQ(globalsymbol_reference(nullptr, "gs_early", "hlegacy_gs_resource"), nullptr);
    globalsymbol_dereference(nullptr, "gs_early", "hlegacy_gs_resource");
    globalsymbol_dereference(&c->ob, "gs_early", "hlegacy_gs_resource");
    object_free(r1);
    object_free(r2);
    object_free(c);
}

TEST_F(GlobalSymbolTest, UnbindWithoutReferencesFreesAndLaterReferenceIsUnbound) {
    t_object *r = newresource();
    EXPECT_EQ(globalsymbol_bind(r, "gs_alone"), 0);
    EXPECT_EQ(globalsymbol_reference(nullptr, "gs_alone", "hlegacy_gs_resource"), r);
    globalsymbol_dereference(nullptr, "gs_alone", "hlegacy_gs_resource");
    globalsymbol_unbind(r, "gs_alone");
    EXPECT_EQ(globalsymbol_reference(nullptr, "gs_alone", "hlegacy_gs_resource"), nullptr);
    globalsymbol_dereference(nullptr, "gs_alone", "hlegacy_gs_resource");
    object_free(r);
}

TEST_F(GlobalSymbolTest, EmptyNamesAndCollidingKeys) {
    t_object *r = newresource();
    EXPECT_EQ(globalsymbol_reference(nullptr, "", "hlegacy_gs_resource"), nullptr);
    // An empty name is refused with -1, and unbinding it is harmless.
    EXPECT_EQ(globalsymbol_bind(r, ""), -1);
    globalsymbol_unbind(r, "");
    // "a_b" + "_" + "c" and "a" + "_" + "b_c" give the same key.
    t_object *bc = newresource("b_c");
    t_object *c = newresource("c");
    EXPECT_EQ(globalsymbol_bind(c, "a_b"), 0);
    // With r's class named "c", the name "a_b" gives key "a_b_c"; "a" with class "b_c" gives the
    // same key, so the bind is refused and the console names the current holder.
    EXPECT_EQ(globalsymbol_bind(bc, "a"), -1);
    EXPECT_TRUE(nox_test_console_contains("a: already bound to a c"));
    globalsymbol_unbind(c, "a_b");
    object_free(bc);
    object_free(c);
    object_free(r);
}

TEST_F(GlobalSymbolTest, VeryLongNamesAreBoundedNotOverrun) {
    // A 3000-character name must still round-trip through bind, reference and unbind.
    std::string name(3000, 'n');
    t_object *r = newresource();
    EXPECT_EQ(globalsymbol_bind(r, name.c_str()), 0);
    EXPECT_EQ(globalsymbol_reference(nullptr, name.c_str(), "hlegacy_gs_resource"), r);
    globalsymbol_dereference(nullptr, name.c_str(), "hlegacy_gs_resource");
    globalsymbol_unbind(r, name.c_str());
    object_free(r);
}

TEST_F(GlobalSymbolTest, NamedServerKeyIsCutTo247Characters) {
    std::string name(300, 's');
    t_symbol *key = connection_key(name.c_str());
    // 247 characters plus ".connect" gives 255 characters.
    EXPECT_EQ(std::string(key->name), std::string(247, 's') + ".connect");
    EXPECT_EQ(std::string(connection_key("short")->name), "short.connect");
}

TEST_F(GlobalSymbolTest, NamedServerTellsItsClients) {
    std::vector<std::pair<std::string, void *>> log;
    Client *a = newclient(&log);
    Client *b = newclient(&log);
    Client *d = newclient(&log);
    const char *name = "hlegacy_srv";
    // Clients that arrive before the server get null and are chained; each one later gets
    // "newserver", which gives two log entries.
    EXPECT_EQ(connection_client(&a->ob, name, "hlegacy_gs_resource", client_next), nullptr);
    EXPECT_EQ(connection_client(&b->ob, name, "hlegacy_gs_resource", client_next), nullptr);
    t_object *server = newresource();
    connection_server(server, name);
    // A client that arrives after the server gets it at once and no "newserver", while the wrong
    // class name yields (void *)-1.
    EXPECT_EQ(connection_client(&d->ob, name, "hlegacy_gs_resource", client_next), server);
    EXPECT_EQ(connection_client(&d->ob, name, "other_class", client_next), (void *)-1);
    int arg = 0;
    // Sent to a, b and d, this gives three entries; after b leaves, the next send reaches only a
    // and d.
    connection_send(server, name, gensym("hello"), &arg);
    connection_delete(&b->ob, name); // leaves the middle of the chain
    connection_send(server, name, gensym("hello"), nullptr);
    const std::vector<std::pair<std::string, void *>> want = {
        {"newserver", server}, {"newserver", server}, {"hello", &arg}, {"hello", &arg}, {"hello", &arg},
        {"hello", nullptr},    {"hello", nullptr}};
    EXPECT_EQ(log, want);
    log.clear();
    connection_delete(server, name); // has clients: they are told, the record stays
    // Two "freeserver" entries, one each for a and d.
    EXPECT_EQ(log.size(), 2u);
    EXPECT_NE(connection_key(name)->thing, nullptr);
    connection_delete(&a->ob, name);
    connection_delete(&d->ob, name);
    connection_server(server, name);
    connection_delete(server, name); // no clients: the record goes
    EXPECT_EQ(connection_key(name)->thing, nullptr);
    object_free(server);
    object_free(a);
    object_free(b);
    object_free(d);
}

TEST_F(GlobalSymbolTest, StdInletInfoMarksAllButTheFirstInletCold) {
    // Index 0 leaves the answer untouched at 7; every other index sets it to 1.
    for (long index : {0L, 1L, 5L}) {
        char answer = 7;
        stdinletinfo(nullptr, nullptr, index, &answer);
        EXPECT_EQ(answer, index == 0 ? 7 : 1) << index;
    }
}

} // namespace

}  // namespace globalsymbol_test
