// Who may drive the remote server and what it costs them: the session token of TCP peers, the
// own-user rule of the local socket, the caps and time-outs of connections, and the table of
// objects and messages a peer may reach. The server listens on an ephemeral loopback port; raw
// peers talk to it from threads of their own while the test's thread (the main thread) pumps.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <atomic>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "core/kernel/atom.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/kernel/systhread.h"
#include "noxremote/noxremote.h"
#include "noxremote/noxserver.h"
#include "noxremote/remote_transport.h"
#include "noxremote/remoteobject.h"
#include "noxremote/remotesocket.h"
#include "noxremote/remotetoken.h"
#include "noxremote/tests/remote_echo_helpers.h"
#include "noxremote/tests/remote_server_helpers.h"
#include "tests/support/test_kernel.h"

namespace {

std::string port_url(long port) { return "noxremote://127.0.0.1:" + std::to_string(port); }

// A request frame as a peer writes it, with the token field when one is given.
std::string frame(const std::string &tokenfield, const std::string &selector, const std::string &atoms)
{
    std::string f = "remote " + tokenfield + "message " + selector;
    if (!atoms.empty())
        f += " " + atoms + std::string(1, '\0');
    return f + "\r\n";
}

// Runs fn on a thread of its own while this (main) thread pumps, so that requests that reach the
// server's queue are run.
template <typename F> void pumped(F fn)
{
    std::atomic<bool> done{false};
    std::thread t([&] {
        fn();
        done.store(true);
    });
    remote_pump_until([](void *d) { return static_cast<std::atomic<bool> *>(d)->load(); }, &done, 30000);
    t.join();
}

// Everything the server sends back on fd until it closes (at most 10 s of silence).
std::string read_all(int fd)
{
    std::string got;
    char buf[4096];
    while (noxremote::socket_wait_readable(fd, 10000)) {
        long n = noxremote::socket_recv(fd, buf, sizeof buf);
        if (n <= 0)
            break;
        got.append(buf, static_cast<size_t>(n));
    }
    return got;
}

// One raw peer over TCP: connects, writes the bytes, closes its sending side and reads the answer.
std::string raw_exchange(long port, const std::string &bytes)
{
    std::string reply = "<no connection>";
    pumped([&] {
        int fd = noxremote::socket_connect_tcp("127.0.0.1", port, 1000);
        if (fd < 0)
            return;
        noxremote::socket_write(fd, bytes.data(), static_cast<long>(bytes.size()));
        shutdown(fd, SHUT_WR);
        reply = read_all(fd);
        noxremote::socket_close(fd);
    });
    return reply;
}

long proc_status(const char *key)
{
    std::ifstream f("/proc/self/status");
    std::string line;
    while (std::getline(f, line))
        if (line.rfind(key, 0) == 0)
            return atol(line.c_str() + strlen(key));
    return -1;
}

// Pumps until a count of the transport reaches the value (direction 1: at least; -1: at most),
// for at most 30 s.
bool stat_reaches(long t_noxremote_stats::*field, long value, int direction = 1)
{
    struct Want {
        long t_noxremote_stats::*field;
        long value;
        int direction;
    } want{field, value, direction};
    return remote_pump_until(
        [](void *p) {
            auto *w = static_cast<Want *>(p);
            t_noxremote_stats s;
            noxremote_getstats(&s);
            return w->direction > 0 ? s.*(w->field) >= w->value : s.*(w->field) <= w->value;
        },
        &want, 30000);
}

class SecurityTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        nox_test_boot();
        noxremote_init();
        remotetester_initclass();
        noxremote_setlimits(nullptr);
        noxserver_stopnoxserver();
        start();
    }
    void TearDown() override
    {
        noxserver_stopnoxserver();
        noxremote_setlimits(nullptr);
    }
    void start()
    {
        port = remote_free_port();
        ASSERT_NE(port, 0);
        t_atom a;
        atom_setlong(&a, port);
        noxserver_startnoxserver(1, &a);
        url = port_url(port);
        ASSERT_TRUE(remote_pump_until(remote_can_connect, gensym(url.c_str()), 2000));
    }
    std::string token() const
    {
        char t[NOXREMOTE_TOKEN_MAX + 1] = "";
        noxremote_token_read(port, t, sizeof t);
        return t;
    }
    long port = 0;
    std::string url;
};

// ---- the token itself ----------------------------------------------------------------------------

TEST_F(SecurityTest, TokensAreRandomAndComparedWhole)
{
    char a[NOXREMOTE_TOKEN_CHARS + 1], b[NOXREMOTE_TOKEN_CHARS + 1];
    ASSERT_EQ(noxremote_token_make(a, sizeof a), 0);
    ASSERT_EQ(noxremote_token_make(b, sizeof b), 0);
    EXPECT_EQ(strlen(a), static_cast<size_t>(NOXREMOTE_TOKEN_CHARS));
    EXPECT_EQ(strspn(a, "0123456789abcdef"), strlen(a));
    EXPECT_STRNE(a, b);
    EXPECT_EQ(noxremote_token_make(a, NOXREMOTE_TOKEN_CHARS), -1); // no room for the terminator

    const std::string t = a;
    std::string last = t, first = t;
    last.back() = last.back() == '0' ? '1' : '0';
    first[0] = first[0] == '0' ? '1' : '0';
    const std::string prefix = t.substr(0, 32), longer = t + "0";
    struct {
        const char *what;
        const char *given;
        const char *expected;
        long equal;
    } cases[] = {
        {"the same", t.c_str(), t.c_str(), 1},
        {"differs in the last character", last.c_str(), t.c_str(), 0},
        {"differs in the first character", first.c_str(), t.c_str(), 0},
        {"a prefix", prefix.c_str(), t.c_str(), 0},
        {"longer", longer.c_str(), t.c_str(), 0},
        {"empty given", "", t.c_str(), 0},
        {"null given", nullptr, t.c_str(), 0},
        {"empty expected", "", "", 0},
    };
    for (auto &c : cases)
        EXPECT_EQ(noxremote_token_equal(c.given, c.expected), c.equal) << c.what;
}

TEST_F(SecurityTest, TheListenerPublishesItsTokenForItsOwnerOnly)
{
    char path[1100];
    ASSERT_EQ(noxremote_token_path(port, path, sizeof path), 0);
    struct stat st;
    ASSERT_EQ(lstat(path, &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(st.st_uid, geteuid());
    std::string first = token();
    EXPECT_EQ(first.size(), static_cast<size_t>(NOXREMOTE_TOKEN_CHARS));

    // A token file others may read is not believed.
    ASSERT_EQ(chmod(path, 0644), 0);
    EXPECT_EQ(token(), "");
    ASSERT_EQ(chmod(path, 0600), 0);

    // Stopping removes it; the next session has a token of its own, and the old one is refused.
    noxserver_stopnoxserver();
    EXPECT_NE(lstat(path, &st), 0);
    start();
    ASSERT_NE(token(), "");
    EXPECT_NE(token(), first);
    long made = remotetester_made();
    EXPECT_EQ(raw_exchange(port, frame("token " + first + " ", "object_new_typed", "\"nobox\" \"remotetester\"")), "");
    EXPECT_EQ(remotetester_made(), made);
}

// ---- TCP peers must carry the token ---------------------------------------------------------------

TEST_F(SecurityTest, APeerWithoutTheTokenIsClosedBeforeAnythingRuns)
{
    std::string t = token();
    ASSERT_EQ(t.size(), static_cast<size_t>(NOXREMOTE_TOKEN_CHARS));
    std::string wrong = t;
    wrong[10] = wrong[10] == 'a' ? 'b' : 'a';
    const std::string make = "\"nobox\" \"remotetester\"";
    struct {
        const char *what;
        std::string bytes;
    } cases[] = {
        {"no token", frame("", "object_new_typed", make)},
        {"a wrong token", frame("token " + wrong + " ", "object_new_typed", make)},
        {"half the token", frame("token " + t.substr(0, 32) + " ", "object_new_typed", make)},
        {"the token and more", frame("token " + t + "0 ", "object_new_typed", make)},
        {"the token among the atoms", frame("", "object_new_typed", make + " \"token\" \"" + t + "\"")},
        {"a large blob announced without the token",
         "remote content-length 60000000 message object_new_typed " + make + std::string(1, '\0') + "\r\n"},
        {"the application's own receiver", frame("", "object_get", "\"nox\"")},
        {"not a frame at all", "GET / HTTP/1.0\r\n\r\n"},
    };
    long made = remotetester_made();
    for (auto &c : cases) {
        EXPECT_EQ(raw_exchange(port, c.bytes), "") << c.what;
        EXPECT_EQ(remotetester_made(), made) << c.what;
    }
    // With the token the same request runs (flags before it are read as ever).
    std::string reply = raw_exchange(port, frame("token " + t + " ", "object_new_typed", make));
    EXPECT_EQ(reply.rfind("remote message object_new_typed_response 0 ", 0), 0u) << reply;
    EXPECT_EQ(remotetester_made(), made + 1);
    reply = raw_exchange(port, "remote flags 1 token " + t + " message object_free 1" + std::string(1, '\0') + "\r\n");
    EXPECT_EQ(reply.rfind("remote message object_free_response 0", 0), 0u) << reply;
}

TEST_F(SecurityTest, TheClientSendsTheTokenOnlyToLoopbackPeers)
{
    // A connection made by "connect" carries the token of its port; frames written on it hold it.
    t_object *c = tcpconnection_new();
    ASSERT_EQ(object_method(c, gensym("connect"), gensym(url.c_str())), nullptr);
    auto *sent = static_cast<const char *>(object_method(c, gensym("sessiontoken")));
    ASSERT_NE(sent, nullptr);
    EXPECT_EQ(std::string(sent), token());
    object_free(c);
    // An address that is not this machine's gets none, even when a file for its port exists.
    c = tcpconnection_new();
    object_method(c, gensym("connect"), gensym(("noxremote://10.255.255.1:" + std::to_string(port)).c_str()));
    EXPECT_EQ(object_method(c, gensym("sessiontoken")), nullptr);
    object_free(c);
}

// ---- the local socket is its user's only ----------------------------------------------------------

// What a child of another user met on the local socket.
enum { kConnectRefused = 10, kClosedUnanswered = 11, kAnswered = 12, kChildFailed = 13 };

TEST_F(SecurityTest, ALocalSocketPeerOfAnotherUserIsRefused)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "running a peer as another user needs the super-user (this test runs as uid "
                     << geteuid() << ")";
    // A second listener on a local socket of this test's own, handing to the server.
    std::string name = "sec_" + std::to_string(getpid());
    t_object *local = tcpconnection_new();
    t_atom av[2];
    atom_setsym(av, gensym(name.c_str()));
    atom_setobj(av + 1, noxserver_running());
    t_symbol *sl = gensym("startlistening");
    ASSERT_EQ(object_method(local, sl, sl, reinterpret_cast<void *>(2L), av), nullptr);
    char path[sizeof(sockaddr_un::sun_path)];
    ASSERT_EQ(tcpconnection_localsocketpath(name.c_str(), path, sizeof path), 0);

    // The user's own process is served without a token.
    t_object *own = remote_object_new_typed(name.c_str(), gensym("nobox"), gensym("remotetester"), 0, nullptr, 0, nullptr);
    ASSERT_NE(own, nullptr);
    object_free(own);

    const std::string request = frame("", "object_new_typed", "\"nobox\" \"remotetester\"");
    struct {
        const char *what;
        mode_t mode;   // of the socket file while the child tries
        int expected;  // what the child meets
        long refusals; // peers closed for their user id
    } cases[] = {
        {"socket file of mode 0600: the connection is not made", 0600, kConnectRefused, 0},
        {"socket file opened to all by hand: the peer's user id refuses it", 0666, kClosedUnanswered, 1},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(chmod(path, c.mode), 0);
        noxremote_resetstats();
        long made = remotetester_made();
        sockaddr_un sa{};
        sa.sun_family = AF_UNIX;
        snprintf(sa.sun_path, sizeof sa.sun_path, "%s", path);
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // The child: only system calls from here on.
            if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)
                _exit(kChildFailed);
            int fd = socket(AF_UNIX, SOCK_STREAM, 0);
            if (fd < 0)
                _exit(kChildFailed);
            if (connect(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0)
                _exit(kConnectRefused);
            if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size()))
                _exit(kClosedUnanswered);
            char b;
            _exit(read(fd, &b, 1) == 1 ? kAnswered : kClosedUnanswered);
        }
        struct Child {
            pid_t pid;
            int status;
        } child{pid, -1};
        bool ended = remote_pump_until(
            [](void *p) {
                auto *ch = static_cast<Child *>(p);
                return waitpid(ch->pid, &ch->status, WNOHANG) == ch->pid;
            },
            &child, 20000);
        if (!ended) {
            kill(pid, SIGKILL);
            waitpid(pid, &child.status, 0);
        }
        ASSERT_TRUE(ended);
        ASSERT_TRUE(WIFEXITED(child.status));
        EXPECT_EQ(WEXITSTATUS(child.status), c.expected);
        t_noxremote_stats stats;
        noxremote_getstats(&stats);
        EXPECT_EQ(stats.refused_user, c.refusals);
        EXPECT_EQ(remotetester_made(), made);
    }
    object_free(local);
}

// ---- caps and time-outs --------------------------------------------------------------------------

TEST_F(SecurityTest, AFloodStaysUnderTheCapsWhileAGoodClientIsServed)
{
    t_noxremote_limits lim;
    noxremote_getlimits(&lim);
    noxremote_resetstats();
    const long threads_before = proc_status("Threads:");
    const long rss_before = proc_status("VmRSS:");

    // 1,000 connections that send nothing, opened a hundred at a time: the listening socket's
    // backlog (128) would drop the handshakes of more at once, and their retries take seconds.
    std::vector<int> idle;
    for (int batch = 1; batch <= 10; batch++) {
        for (int i = 0; i < 100; i++) {
            int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            ASSERT_GE(fd, 0);
            sockaddr_in sa{};
            sa.sin_family = AF_INET;
            sa.sin_port = htons(static_cast<uint16_t>(port));
            sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            connect(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa); // completes as the server accepts
            idle.push_back(fd);
        }
        ASSERT_TRUE(stat_reaches(&t_noxremote_stats::accepted, batch * 100L));
    }

    // 8 connections that send a header line that never ends.
    std::atomic<bool> stop{false};
    std::vector<std::thread> endless;
    for (int i = 0; i < 8; i++)
        endless.emplace_back([&] {
            int fd = noxremote::socket_connect_tcp("127.0.0.1", port, 5000);
            if (fd < 0)
                return;
            std::string chunk = "remote message " + std::string(4096, 'a');
            while (!stop.load() && noxremote::socket_write(fd, chunk.data(), static_cast<long>(chunk.size())) > 0)
                chunk.assign(4096, 'a');
            noxremote::socket_close(fd);
        });

    // Meanwhile a well-behaved client is served.
    t_object *t = remote_object_new_typed(url.c_str(), gensym("nobox"), gensym("remotetester"), 0, nullptr, 0, nullptr);
    ASSERT_NE(t, nullptr);
    t_atom args[2], rv;
    atom_setlong(args, 40);
    atom_setlong(args + 1, 2);
    EXPECT_EQ(remote_object_method_typed(t, gensym("add"), 2, args, &rv, 0, nullptr), 0);
    EXPECT_EQ(atom_getlong(&rv), 42);
    object_free(t);

    EXPECT_TRUE(stat_reaches(&t_noxremote_stats::toolong, 8));
    stop.store(true);
    for (auto &th : endless)
        th.join();

    t_noxremote_stats s;
    noxremote_getstats(&s);
    EXPECT_EQ(s.toolong, 8);
    EXPECT_LE(s.active_peak, lim.connections);
    EXPECT_LE(s.waiting_peak, lim.waiting);
    EXPECT_GE(s.evicted + s.timedout, 1000 - lim.waiting); // the silent ones past the cap were closed
    EXPECT_LE(proc_status("Threads:"), threads_before + lim.connections + 4);
    // Held bytes: a read buffer and a line of at most NOXREMOTE_LINE_MAX per thread; 32 MiB is
    // far above that and far below what unbounded lines cost (8 MiB each).
    EXPECT_LT(proc_status("VmRSS:") - rss_before, 32L * 1024);

    for (int fd : idle)
        close(fd);
    EXPECT_TRUE(stat_reaches(&t_noxremote_stats::active, 0, -1));
}

TEST_F(SecurityTest, SilentAndSlowPeersAreClosed)
{
    t_noxremote_limits lim = {0, 0, 200, 1000, 200};
    noxremote_setlimits(&lim);
    const std::string t = token();
    struct {
        const char *what;
        std::string bytes;
        bool keepsending; // trickles a byte every 100 ms after the bytes
    } cases[] = {
        {"sends nothing", "", false},
        {"stops in the middle of the header", "remote mess", false},
        {"stops in the middle of the blob",
         "remote content-length 100 token " + t + " message object_get \"nox\"" + std::string(1, '\0') + "\r\nabc",
         false},
        {"trickles the header slower than the request time-out", "remote ", true},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        noxremote_resetstats();
        std::string reply = "<no connection>";
        pumped([&] {
            int fd = noxremote::socket_connect_tcp("127.0.0.1", port, 1000);
            if (fd < 0)
                return;
            noxremote::socket_write(fd, c.bytes.data(), static_cast<long>(c.bytes.size()));
            reply.clear();
            for (;;) {
                if (noxremote::socket_wait_readable(fd, c.keepsending ? 100 : 10000)) {
                    char buf[256];
                    long n = noxremote::socket_recv(fd, buf, sizeof buf);
                    if (n <= 0)
                        break;
                    reply.append(buf, static_cast<size_t>(n));
                } else if (!c.keepsending || noxremote::socket_write(fd, "x", 1) != 1) {
                    break;
                }
            }
            noxremote::socket_close(fd);
        });
        EXPECT_EQ(reply, "");
        t_noxremote_stats s;
        noxremote_getstats(&s);
        EXPECT_EQ(s.timedout, 1);
    }
}

// ---- what a peer may reach -----------------------------------------------------------------------

TEST_F(SecurityTest, OnlyTheTabledObjectsAndMessagesAreReached)
{
    t_object *t = remote_object_new_typed(url.c_str(), gensym("nobox"), gensym("remotetester"), 0, nullptr, 0, nullptr);
    ASSERT_NE(t, nullptr);
    t_atom rv;
    // A method the table does not list runs nothing.
    EXPECT_EQ(remote_object_method_typed(t, gensym("secret"), 0, nullptr, &rv, 0, nullptr), -1);
    // Nor does a kernel message every object answers.
    EXPECT_EQ(remote_object_method_typed(t, gensym("free"), 0, nullptr, &rv, 0, nullptr), -1);
    // Objects of classes the table does not list are neither made nor found by name.
    EXPECT_EQ(remote_object_new_typed(url.c_str(), gensym("nobox"), gensym("atomarray"), 0, nullptr, 0, nullptr),
              nullptr);
    ASSERT_NE(gensym("nox")->thing, nullptr);
    EXPECT_EQ(remote_object_get(url.c_str(), gensym("nox"), 0, nullptr), nullptr);
    // Attributes: only the listed ones.
    long ac = 0;
    t_atom *av = nullptr;
    EXPECT_EQ(remote_object_attr_getvalueof(t, gensym("value"), &ac, &av, 0, nullptr), 0);
    if (av)
        sysmem_freeptr(av);
    t_atom a;
    atom_setsym(&a, gensym("x"));
    EXPECT_EQ(remote_object_attr_setvalueof(t, gensym("name"), 1, &a, 0, nullptr), -1);
    object_free(t);

    // On the server's side the object is reached through a local name, so its marks can be read.
    t_object *local = remotetester_new();
    gensym("remote_test_reach")->thing = local;
    t_object *p = remote_object_get(url.c_str(), gensym("remote_test_reach"), 0, nullptr);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(remote_object_method_typed(p, gensym("secret"), 0, nullptr, &rv, 0, nullptr), -1);
    EXPECT_TRUE(remotetester_marks(local).empty());

    // A result the method only answers (it keeps it) is sent, and left alive: twice in a row.
    for (int i = 0; i < 2; i++) {
        ASSERT_EQ(remote_object_method_typed(p, gensym("keepdict"), 0, nullptr, &rv, 0, nullptr), 0);
        ASSERT_EQ(atom_gettype(&rv), atomtype_obj);
        auto *copy = static_cast<t_dictionary *>(atom_getobj(&rv));
        t_atom_long v = 0;
        EXPECT_EQ(dictionary_getlong(copy, gensym("kept"), &v), 0);
        EXPECT_EQ(v, 7);
        EXPECT_NE(copy, remotetester_kept(local));
        object_free(copy);
        v = 0;
        EXPECT_EQ(dictionary_getlong(remotetester_kept(local), gensym("kept"), &v), 0);
        EXPECT_EQ(v, 7);
    }
    object_free(p);
    gensym("remote_test_reach")->thing = nullptr;
    object_free(local);
}

} // namespace
