// Two processes calling each other: this test program is A (its thread is the main thread and
// pumps the tick itself), the peer program is B. A's server and B's server listen on loopback
// ports of their own.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/kernel/atom.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "noxremote/noxremote.h"
#include "noxremote/noxserver.h"
#include "noxremote/remote_transport.h"
#include "noxremote/remoteobject.h"
#include "noxremote/tests/remote_echo_helpers.h"
#include "noxremote/tests/remote_server_helpers.h"
#include "tests/support/test_kernel.h"

namespace twoprocess_test {

namespace {

std::string port_url(long port) { return "noxremote://127.0.0.1:" + std::to_string(port); }


class TwoProcessTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        nox_test_boot();
        noxremote_init();
        remotetester_initclass();
        noxserver_stopnoxserver();
        long aport = remote_free_port();
        t_atom a;
        atom_setlong(&a, aport);
        noxserver_startnoxserver(1, &a);
        aurl = port_url(aport);
        ASSERT_TRUE(remote_pump_until(remote_can_connect, gensym(aurl.c_str()), 2000));
        tester = remotetester_new();
        gensym("remote_test_a")->thing = tester;

        long bport = remote_free_port();
        peer = remote_peer_start(NOX_TEST_REMOTE_PEER, bport, nullptr, 10000);
        ASSERT_NE(peer, 0) << NOX_TEST_REMOTE_PEER;
        burl = port_url(bport);
        b = remote_object_get(burl.c_str(), gensym("remote_peer_tester"), 0, nullptr);
        ASSERT_NE(b, nullptr);
    }
    void TearDown() override
    {
        if (b)
            object_free(b);
        remote_peer_stop(peer);
        gensym("remote_test_a")->thing = nullptr;
        noxserver_stopnoxserver();
        if (tester)
            object_free(tester);
    }
    std::string aurl, burl;
    long peer = 0;
    t_object *tester = nullptr;
    t_object *b = nullptr;
};

TEST_F(TwoProcessTest, NestedCallsBetweenTheProcessesComplete)
{
    // A asks B to "ping" A: B's handler calls A's "add" while A's main thread waits for B.
    t_atom av[3], rv;
    atom_setsym(av, gensym(aurl.c_str()));
    atom_setsym(av + 1, gensym("remote_test_a"));
    atom_setlong(av + 2, 41);
    ASSERT_EQ(remote_object_method_typed(b, gensym("ping"), 3, av, &rv, 0, nullptr), 0);
    EXPECT_EQ(atom_getlong(&rv), 42);
    // Twice in a row: nothing is left behind by the first.
    atom_setlong(av + 2, 9);
    ASSERT_EQ(remote_object_method_typed(b, gensym("ping"), 3, av, &rv, 0, nullptr), 0);
    EXPECT_EQ(atom_getlong(&rv), 10);
}

TEST_F(TwoProcessTest, FlaggedRequestsWaitUntilTheMainThreadsWaitIsOver)
{
    struct {
        long flags;
        bool during_wait;
    } cases[] = {{0, true}, {1, false}};
    long n = 0;
    for (auto &c : cases) {
        SCOPED_TRACE(c.flags);
        n++;
        // B's handler starts a thread that calls A's "mark" with these flags, and answers 300 ms
        // later; A's main thread is waiting for that answer all the while.
        t_atom av[5], rv;
        atom_setsym(av, gensym(aurl.c_str()));
        atom_setsym(av + 1, gensym("remote_test_a"));
        atom_setlong(av + 2, n);
        atom_setlong(av + 3, c.flags);
        atom_setlong(av + 4, 300);
        ASSERT_EQ(remote_object_method_typed(b, gensym("spawn"), 5, av, &rv, 0, nullptr), 0);
        std::vector<long> marks = remotetester_marks(tester);
        bool marked = !marks.empty() && marks.back() == n;
        EXPECT_EQ(marked, c.during_wait);
        // Either way it runs once the main thread services its queue.
        struct Want {
            t_object *t;
            long n;
        } want{tester, n};
        EXPECT_TRUE(remote_pump_until(
            [](void *p) {
                auto *w = static_cast<Want *>(p);
                std::vector<long> m = remotetester_marks(w->t);
                return !m.empty() && m.back() == w->n;
            },
            &want, 5000));
    }
}

} // namespace

}  // namespace twoprocess_test
