// The remote server and client in one process: the test's thread is the main thread and pumps the
// tick itself; client calls made on it keep running the server's requests while they wait, so a
// client can talk to the server of its own process.
#include <gtest/gtest.h>

#include <string>

#include <stdlib.h>
#include <unistd.h>

#include "core/files/path.h"
#include "core/files/searchpath.h"
#include "core/kernel/atom.h"
#include "core/kernel/attr.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/quittask.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/kernel/systhread.h"
#include "noxremote/noxremote.h"
#include "noxremote/noxremote_log.h"
#include "noxremote/noxserver.h"
#include "noxremote/remote_transport.h"
#include "noxremote/remoteobject.h"
#include "noxremote/tests/remote_echo_helpers.h"
#include "noxremote/tests/remote_server_helpers.h"
#include "tests/support/test_kernel.h"

namespace server_test {

namespace {

void nox_send(const char *msg, long argc = 0, t_atom *argv = nullptr)
{
    object_method_typed(gensym("nox")->thing, gensym(msg), argc, argv, nullptr);
}

void start_on_port(long port)
{
    t_atom a;
    atom_setlong(&a, port);
    nox_send("startnoxserver", 1, &a);
}


std::string port_url(long port) { return "noxremote://127.0.0.1:" + std::to_string(port); }

class ServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        nox_test_boot();
        noxremote_init();
        remotetester_initclass();
        nox_send("stopnoxserver");
    }
    void TearDown() override
    {
        nox_send("stopnoxserver");
        noxserver_setcommandline(nullptr);
        noxremote_setdebug(0);
    }
};

// ---- starting, stopping, finding the peer ---------------------------------------------------------

TEST_F(ServerTest, StartOnPortListensThereAndNamesThePeerOnePortUp)
{
    long port = remote_free_port();
    ASSERT_NE(port, 0);
    start_on_port(port);
    t_object *srv = noxserver_running();
    ASSERT_NE(srv, nullptr);
    EXPECT_EQ(gensym("s_noxserver_instance")->thing, srv);
    EXPECT_EQ(noxserver_getremoteurl(), gensym(port_url(port + 1).c_str()));
    t_symbol *url = gensym(port_url(port).c_str());
    EXPECT_TRUE(remote_pump_until(remote_can_connect, url, 2000)); // listening starts on the main thread

    start_on_port(port + 5); // a second start makes no second server
    EXPECT_EQ(noxserver_running(), srv);
    EXPECT_EQ(noxserver_getremoteurl(), gensym(port_url(port + 1).c_str()));

    nox_send("stopnoxserver");
    EXPECT_EQ(noxserver_running(), nullptr);
    EXPECT_EQ(gensym("s_noxserver_instance")->thing, nullptr);
    EXPECT_FALSE(remote_can_connect(url));
    nox_send("stopnoxserver"); // without a server: nothing
    EXPECT_EQ(noxserver_running(), nullptr);
}

TEST_F(ServerTest, WithoutAPortItListensOnTheLocalSocket)
{
    const char *cases[] = {"", "somename"};
    for (const char *c : cases) {
        SCOPED_TRACE(c);
        t_atom a;
        atom_setsym(&a, gensym(c));
        nox_send("startnoxserver", *c ? 1 : 0, &a);
        t_object *srv = noxserver_running();
        ASSERT_NE(srv, nullptr);
        EXPECT_EQ(noxserver_getremoteurl(), gensym("zlk64_610_LS"));
        long ac = 0;
        t_atom *av = nullptr;
        ASSERT_EQ(object_attr_getvalueof(srv, gensym("startparam"), &ac, &av), 0);
        ASSERT_EQ(ac, 1);
        EXPECT_EQ(atom_getsym(av), gensym("zlk64_610"));
        sysmem_freeptr(av);
        EXPECT_TRUE(remote_pump_until(remote_can_connect, gensym("zlk64_610"), 2000));
        nox_send("stopnoxserver");
    }
}

TEST_F(ServerTest, StartAnswersZeroWhenListeningIsQueued)
{
    t_object *srv = noxserver_new();
    ASSERT_NE(srv, nullptr);
    EXPECT_EQ(noxserver_new(), nullptr); // one server at a time
    t_atom a;
    atom_setlong(&a, remote_free_port());
    EXPECT_EQ(noxserver_start(srv, 1, &a), 0);
    EXPECT_EQ(noxserver_start(srv, 1, &a), 0); // a second start replaces the listener
    EXPECT_EQ(noxserver_stop(srv), 0);
    EXPECT_EQ(noxserver_stop(srv), -1); // no listener any more
    object_free(srv);
    EXPECT_EQ(noxserver_running(), nullptr);
    EXPECT_EQ(gensym("s_noxserver_instance")->thing, nullptr);
}

TEST_F(ServerTest, AStoppedServerIsNotFreedAgainAtQuit)
{
    // Quit tasks run at most once per process, so this runs in a child process of its own.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            start_on_port(remote_free_port());
            nox_send("stopnoxserver"); // withdraws its quit task
            start_on_port(remote_free_port());
            t_object *second = noxserver_running();
            quittask_exec(); // frees the second server only
            bool ok = second && !noxserver_running() && !gensym("s_noxserver_instance")->thing;
            exit(ok ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

TEST_F(ServerTest, PeerUrlFromTheKeptCommandLine)
{
    EXPECT_EQ(noxserver_getremoteurl(), nullptr); // nothing kept
    noxserver_setcommandline("/home/u/a.noxpat -x");
    EXPECT_EQ(noxserver_getremoteurl(), nullptr); // no "/sms "
    EXPECT_EQ(noxserver_running(), nullptr);

    long port = remote_free_port();
    noxserver_setcommandline(("/home/u/a.noxpat /sms " + std::to_string(port) + " -y").c_str());
    EXPECT_EQ(noxserver_getremoteurl(), gensym(port_url(port + 1).c_str()));
    ASSERT_NE(noxserver_running(), nullptr);
    EXPECT_TRUE(remote_pump_until(remote_can_connect, gensym(port_url(port).c_str()), 2000));
}

// ---- client against server ------------------------------------------------------------------------

class ClientServerTest : public ServerTest {
protected:
    void SetUp() override
    {
        ServerTest::SetUp();
        port = remote_free_port();
        ASSERT_NE(port, 0);
        start_on_port(port);
        url = port_url(port);
        ASSERT_TRUE(remote_pump_until(remote_can_connect, gensym(url.c_str()), 2000));
    }
    t_object *make_tester()
    {
        return remote_object_new_typed(url.c_str(), gensym("nobox"), gensym("remotetester"), 0, nullptr, 0, nullptr);
    }
    // Sends one raw request and reads its reply on the main thread (so the server runs it).
    long raw(const char *selector, long argc, t_atom *argv, t_symbol **rsel, long *rargc, t_atom **rargv)
    {
        t_object *c = tcpconnection_new();
        if (reinterpret_cast<t_ptr_int>(object_method(c, gensym("connect"), gensym(url.c_str()))) != 0) {
            object_free(c);
            return -2;
        }
        long r = noxremote_sendmessage(c, gensym(selector), argc, argv, 0, 0, nullptr);
        if (r == 0)
            r = noxremote_readmessage(c, rsel, rargc, rargv, nullptr, nullptr, nullptr);
        object_free(c);
        return r;
    }
    long port = 0;
    std::string url;
};

TEST_F(ClientServerTest, ObjectsMadeOnRequestAreOwnedByTheirIds)
{
    t_object *d = remote_object_new_typed(url.c_str(), gensym("nobox"), gensym("dictionary"), 0, nullptr, 0, nullptr);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(remoteobject_getid(d), 1);
    EXPECT_EQ(remoteobject_geturl(d), gensym(url.c_str()));

    long freed = remotetester_freed();
    t_object *t = make_tester();
    ASSERT_NE(t, nullptr);
    t_atom_long id = remoteobject_getid(t);
    EXPECT_EQ(id, 2);
    object_free(t); // tells the server: its object goes
    EXPECT_EQ(remotetester_freed(), freed + 1);

    // A second "object_free" of that id is refused.
    t_atom a;
    atom_setlong(&a, id);
    t_symbol *sel = nullptr;
    long ac = 0;
    t_atom *av = nullptr;
    ASSERT_EQ(raw("object_free", 1, &a, &sel, &ac, &av), 0);
    EXPECT_EQ(sel, gensym("object_free_response"));
    ASSERT_EQ(ac, 1);
    EXPECT_EQ(atom_getlong(av), -1);
    sysmem_freeptr(av);

    // A class nobody has: null, and the proxy is gone.
    EXPECT_EQ(remote_object_new_typed(url.c_str(), gensym("nobox"), gensym("nosuchclass_xyz"), 0, nullptr, 0, nullptr),
              nullptr);
    object_free(d);
}

TEST_F(ClientServerTest, ObjectsReachedByNameStayAliveWhenTheirIdsGo)
{
    t_object *local = remotetester_new();
    gensym("remote_test_named")->thing = local;
    long freed = remotetester_freed();
    t_object *p1 = remote_object_get(url.c_str(), gensym("remote_test_named"), 0, nullptr);
    t_object *p2 = remote_object_get(url.c_str(), gensym("remote_test_named"), 0, nullptr);
    ASSERT_NE(p1, nullptr);
    ASSERT_NE(p2, nullptr);
    EXPECT_NE(remoteobject_getid(p1), remoteobject_getid(p2));
    object_free(p1);
    EXPECT_EQ(remotetester_freed(), freed);
    t_atom args[2], rv;
    atom_setlong(args, 40);
    atom_setlong(args + 1, 2);
    EXPECT_EQ(remote_object_method_typed(p2, gensym("add"), 2, args, &rv, 0, nullptr), 0);
    EXPECT_EQ(atom_getlong(&rv), 42);
    object_free(p2);
    EXPECT_EQ(remotetester_freed(), freed);

    // An unbound name: null.
    EXPECT_EQ(remote_object_get(url.c_str(), gensym("remote_test_unbound_xyz"), 0, nullptr), nullptr);
    gensym("remote_test_named")->thing = nullptr;
    object_free(local);
}

TEST_F(ClientServerTest, MethodResults)
{
    t_object *t = make_tester();
    ASSERT_NE(t, nullptr);
    t_atom args[2], rv;

    // An object result with "serializeblob" arrives rebuilt, the caller's.
    atom_setsym(args, gensym("answer"));
    atom_setlong(args + 1, 42);
    ASSERT_EQ(remote_object_method_typed(t, gensym("makedict"), 2, args, &rv, 0, nullptr), 0);
    ASSERT_EQ(atom_gettype(&rv), atomtype_obj);
    auto *d = static_cast<t_dictionary *>(atom_getobj(&rv));
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(object_classname(d), gensym("dictionary"));
    t_atom_long v = 0;
    EXPECT_EQ(dictionary_getlong(d, gensym("answer"), &v), 0);
    EXPECT_EQ(v, 42);
    object_free(d);

    // One without it goes out as the long 0, and the server frees its own.
    long plain = remoteplain_freed();
    testing::internal::CaptureStderr();
    ASSERT_EQ(remote_object_method_typed(t, gensym("makeplain"), 0, nullptr, &rv, 0, nullptr), 0);
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(atom_gettype(&rv), atomtype_long);
    EXPECT_EQ(atom_getlong(&rv), 0);
    EXPECT_EQ(remoteplain_freed(), plain + 1);
    EXPECT_NE(log.find("noxservercontext_object_method_typed: object atom but no serializeblob"), std::string::npos);

    // A method the object does not have: the kernel's error code, and no crash.
    EXPECT_NE(remote_object_method_typed(t, gensym("nosuchmethod"), 0, nullptr, &rv, 0, nullptr), 0);
    // A null result atom is allowed.
    EXPECT_EQ(remote_object_method_typed(t, gensym("add"), 2, args, nullptr, 0, nullptr), 0);
    object_free(t);
}

TEST_F(ClientServerTest, AttributesRoundTrip)
{
    t_object *t = make_tester();
    ASSERT_NE(t, nullptr);
    t_atom a;
    atom_setlong(&a, 1234);
    EXPECT_EQ(remote_object_attr_setvalueof(t, gensym("value"), 1, &a, 0, nullptr), 0);
    long ac = 0;
    t_atom *av = nullptr;
    ASSERT_EQ(remote_object_attr_getvalueof(t, gensym("value"), &ac, &av, 0, nullptr), 0);
    ASSERT_EQ(ac, 1);
    EXPECT_EQ(atom_getlong(av), 1234);
    sysmem_freeptr(av);
    // An attribute the object lacks: an error, no values.
    EXPECT_NE(remote_object_attr_getvalueof(t, gensym("nosuchattr"), &ac, &av, 0, nullptr), 0);
    EXPECT_EQ(ac, 0);
    object_free(t);
}

TEST_F(ClientServerTest, ProxiesWithoutAnIdOrAPeerFail)
{
    // A proxy with id 0 answers -1 without connecting (the server sees no request).
    auto *p = static_cast<t_object *>(object_new(gensym("nobox"), gensym("remoteobject")));
    ASSERT_NE(p, nullptr);
    t_atom rv, a;
    atom_setlong(&a, 1);
    long ac = 5;
    t_atom *av = nullptr;
    EXPECT_EQ(remote_object_method_typed(p, gensym("add"), 0, nullptr, &rv, 0, nullptr), -1);
    EXPECT_EQ(remote_object_attr_setvalueof(p, gensym("value"), 1, &a, 0, nullptr), -1);
    EXPECT_EQ(remote_object_attr_getvalueof(p, gensym("value"), &ac, &av, 0, nullptr), -1);
    EXPECT_EQ(noxserver_connectionspending(), 0);
    object_free(p);

    // No peer at that address: null at once.
    long dead = remote_free_port();
    EXPECT_EQ(remote_object_get(port_url(dead).c_str(), gensym("nox"), 0, nullptr), nullptr);
}

TEST_F(ClientServerTest, RequestContentIsReadableWhileTheRequestRuns)
{
    t_object *t = make_tester();
    ASSERT_NE(t, nullptr);
    t_atom rv;
    ASSERT_EQ(remote_object_method_typed(t, gensym("content"), 0, nullptr, &rv, 5, "hello"), 0);
    EXPECT_EQ(atom_getsym(&rv), gensym("hello"));
    object_free(t);

    long len = 7;
    char *content = reinterpret_cast<char *>(&len);
    EXPECT_EQ(noxserver_getcontent(&len, &content), -1); // outside a request: cleared
    EXPECT_EQ(len, 0);
    EXPECT_EQ(content, nullptr);
    len = 7;
    EXPECT_EQ(noxserver_getcontent(&len, nullptr), -1); // a missing output: untouched
    EXPECT_EQ(len, 7);
}

TEST_F(ClientServerTest, UnknownRequestsCloseTheConnectionAtOnce)
{
    // Neither an unknown selector nor one of the context's own kernel messages runs anything;
    // the connection is closed, so the reading ends without a reply.
    const char *cases[] = {"no_such_request", "free", "object_new_typed_response"};
    for (const char *c : cases) {
        SCOPED_TRACE(c);
        t_symbol *sel = nullptr;
        long ac = 0;
        t_atom *av = nullptr;
        EXPECT_EQ(raw(c, 0, nullptr, &sel, &ac, &av), -1);
        EXPECT_EQ(sel, nullptr);
    }
    // Malformed known requests are answered with -1.
    struct {
        const char *selector;
        long argc;
    } malformed[] = {{"object_new_typed", 1}, {"object_get", 0}, {"object_free", 0},
                     {"object_method_typed", 1}, {"object_attr_setvalueof", 1}, {"object_attr_getvalueof", 1}};
    for (auto &m : malformed) {
        SCOPED_TRACE(m.selector);
        t_atom a;
        atom_setlong(&a, 99);
        t_symbol *sel = nullptr;
        long ac = 0;
        t_atom *av = nullptr;
        ASSERT_EQ(raw(m.selector, m.argc, &a, &sel, &ac, &av), 0);
        EXPECT_EQ(sel, gensym((std::string(m.selector) + "_response").c_str()));
        ASSERT_GE(ac, 1);
        EXPECT_EQ(atom_getlong(av), -1);
        sysmem_freeptr(av);
    }
}

TEST_F(ClientServerTest, IdsBeginAgainAfterARestartAndObjectsStayAlive)
{
    t_object *t = make_tester();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(remoteobject_getid(t), 1);
    long freed = remotetester_freed();
    nox_send("stopnoxserver");
    EXPECT_EQ(remotetester_freed(), freed); // made on request, outlives the server
    start_on_port(port);
    ASSERT_TRUE(remote_pump_until(remote_can_connect, gensym(url.c_str()), 2000));
    t_object *u = make_tester();
    ASSERT_NE(u, nullptr);
    EXPECT_EQ(remoteobject_getid(u), 1);
    object_free(u);
    EXPECT_EQ(remotetester_freed(), freed + 1);
    object_free(t); // the new server frees its id 1 again: answered -1, nothing else freed
    EXPECT_EQ(remotetester_freed(), freed + 1);
}

TEST_F(ClientServerTest, ARequestWaitingWhenTheServerIsFreedIsClosed)
{
    t_object *c = tcpconnection_new();
    ASSERT_EQ(reinterpret_cast<t_ptr_int>(object_method(c, gensym("connect"), gensym(url.c_str()))), 0);
    t_atom a;
    atom_setsym(&a, gensym("nox"));
    ASSERT_EQ(noxremote_sendmessage(c, gensym("object_get"), 1, &a, 0, 0, nullptr), 0);
    // The request is read and queued; the main thread has not run it.
    for (int i = 0; i < 2000 && noxserver_connectionspending() == 0; i++)
        systhread_sleep(1);
    ASSERT_EQ(noxserver_connectionspending(), 1);
    nox_send("stopnoxserver");
    t_symbol *sel = nullptr;
    EXPECT_EQ(noxremote_readmessage(c, &sel, nullptr, nullptr, nullptr, nullptr, nullptr), -1);
    object_free(c);
}

TEST_F(ClientServerTest, TheLogFollowsTheSwitch)
{
    t_object *t = make_tester();
    ASSERT_NE(t, nullptr);
    t_atom args[2], rv;
    atom_setlong(args, 1);
    atom_setlong(args + 1, 2);

    t_atom on;
    atom_setlong(&on, 1);
    nox_send("debugipc", 1, &on);
    EXPECT_EQ(noxremote_getdebug(), 1);
    testing::internal::CaptureStderr();
    EXPECT_EQ(remote_object_method_typed(t, gensym("add"), 2, args, &rv, 0, nullptr), 0);
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("NOX ("), std::string::npos);
    EXPECT_NE(log.find("noxservercontext_object_method_typed: calling add method on"), std::string::npos);
    EXPECT_NE(log.find("noxserver_handleconnection in"), std::string::npos);
    EXPECT_NE(log.find("noxremote_readmessage in("), std::string::npos);

    atom_setlong(&on, 0);
    nox_send("debugipc", 1, &on);
    testing::internal::CaptureStderr();
    EXPECT_EQ(remote_object_method_typed(t, gensym("add"), 2, args, &rv, 0, nullptr), 0);
    // A class peers may make that is not (yet) loaded: both attempts fail.
    EXPECT_EQ(remote_object_new_typed(url.c_str(), gensym("nobox"), gensym("remotemissing"), 0, nullptr, 0, nullptr),
              nullptr);
    log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(log.find("NOX ("), std::string::npos);
    // Posted after each failed attempt, whatever the switch.
    size_t first = log.find("loading audio lib!");
    ASSERT_NE(first, std::string::npos);
    EXPECT_NE(log.find("loading audio lib!", first + 1), std::string::npos);
    object_free(t);
}

TEST_F(ClientServerTest, TheSearchPathsPeerIsReachedThroughTheServer)
{
    // The peer URL names port + 1: a second listener there hands its connections to this
    // process's own server, so the search path's peer is this process.
    t_object *second = tcpconnection_new();
    t_atom av[2];
    atom_setlong(av, port + 1);
    atom_setobj(av + 1, noxserver_running());
    t_symbol *sl = gensym("startlistening");
    if (reinterpret_cast<t_ptr_int>(object_method(second, sl, sl, reinterpret_cast<void *>(2L), av)) != 0) {
        object_free(second);
        GTEST_SKIP() << "port " << port + 1 << " is taken";
    }
    t_object *sink = remotetester_new();
    gensym("remote_test_pathsink")->thing = sink;
    t_atom id;
    atom_setsym(&id, gensym("remote_test_pathsink"));
    auto *sync = static_cast<t_object *>(object_new_typed(gensym("nobox"), gensym("remotenoxpathsync"), 1, &id));
    ASSERT_NE(sync, nullptr);

    char dir[] = "/tmp/noxremote_pathsync_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    short folder = 0;
    char name[MAX_PATH_CHARS] = "";
    ASSERT_EQ(path_frompathname(dir, &folder, name), 0);
    path_addpath(folder, 1, 0);
    EXPECT_EQ(remotetester_marks(sink), std::vector<long>{1001});
    path_removepath(folder);

    object_free(sync);
    gensym("remote_test_pathsink")->thing = nullptr;
    object_free(sink);
    object_method(second, gensym("stoplistening"));
    object_free(second);
    rmdir(dir);
}

} // namespace

}  // namespace server_test
