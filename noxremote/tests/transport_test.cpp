// The connection classes, both ends in one process: loopback TCP, local sockets and named pipes;
// addresses, line reading over a real socket, the listener's bounds and permissions, and the end
// of the accepting thread.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fcntl.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "core/kernel/atom.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "noxremote/noxremote.h"
#include "noxremote/remote_transport.h"
#include "noxremote/remotesocket.h"
#include "noxremote/tests/remote_echo_helpers.h"
#include "tests/support/test_kernel.h"

namespace {

// Returns the method's result as a long: the transport methods give their status as an integer
// carried in object_method's pointer-sized return value, so it is cast back through t_ptr_int.
long call(t_object *x, const char *sel, void *a = nullptr, void *b = nullptr)
{
    return static_cast<long>(reinterpret_cast<t_ptr_int>(object_method(x, gensym(sel), a, b)));
}

// Calls "startlistening" in the typed shape, with the selector itself first, then the atom count
// passed as a pointer-sized integer, then the atoms. Unlike call(), this lets a test pass any
// count, including the refused counts 0 and 1.
long startlistening(t_object *x, long argc, t_atom *argv)
{
    t_symbol *s = gensym("startlistening");
    return static_cast<long>(reinterpret_cast<t_ptr_int>(
        object_method(x, s, s, reinterpret_cast<void *>(static_cast<t_ptr_int>(argc)), argv)));
}

// Builds the two atoms a listener needs: the address first (a long port for TCP, a symbol for a
// local socket or pipe name), then the object that handles each accepted connection. av[1] starts
// zeroed and is then set to the handler.
long listen_on(t_object *listener, t_atom *where, t_object *handler)
{
    t_atom av[2] = {*where};
    atom_setobj(av + 1, handler);
    return startlistening(listener, 2, av);
}

// A unique local socket name for this process, so parallel test runs do not meet.
std::string unique_name(const char *stem)
{
    // Appending the process id keeps two test runs on one machine from opening the same socket or
    // pipe name at once.
    return std::string(stem) + "_" + std::to_string(getpid());
}

class TransportTest : public ::testing::Test {
protected:
    // Each test boots the kernel and sets up the remote classes first, because tcpconnection_new
    // and the echo helper need both.
    void SetUp() override
    {
        nox_test_boot();
        noxremote_init();
    }
};

// One request and its reply through a fresh client connection.
void round_trip(const std::string &url, t_object *echo, long expect_done)
{
    // A new client for each call, so each round is one connection carrying one request and one
    // reply.
    t_object *client = tcpconnection_new();
    ASSERT_EQ(call(client, "connect", gensym(url.c_str())), 0) << url;
    EXPECT_EQ(call(client, "isconnected"), 1);
    t_atom av[2];
    atom_setlong(av, 2);
    atom_setsym(av + 1, gensym("bang"));
    // The request has a flags value of 1 and 5 bytes of content; the echo handler sends back the
    // same atoms and content under the "_response" selector, with flags 0.
    ASSERT_EQ(noxremote_sendmessage(client, gensym("object_method_typed"), 2, av, 1, 5, "12345"), 0);
    t_symbol *sel = nullptr;
    // flags starts at 7 and not 0, so the later check for 0 shows that the read really wrote the
    // reply's flags.
    long argc = 0, flags = 7, len = 0;
    t_atom *argv = nullptr;
    char *content = nullptr;
    // The read allocates argv and content; both are released below with sysmem_freeptr.
    ASSERT_EQ(noxremote_doreadmessage(client, &sel, &argc, &argv, &flags, &len, &content), 0);
    EXPECT_EQ(sel, gensym("object_method_typed_response"));
    ASSERT_EQ(argc, 2);
    EXPECT_EQ(atom_getlong(argv), 2);
    EXPECT_EQ(atom_getsym(argv + 1), gensym("bang"));
    EXPECT_EQ(flags, 0);
    EXPECT_EQ(std::string(content, static_cast<size_t>(len)), "12345");
    sysmem_freeptr(argv);
    sysmem_freeptr(content);
    object_free(client); // closes: the server side's wait for the disconnect ends
    EXPECT_TRUE(remote_echo_wait(echo, expect_done, 5000));
}

TEST_F(TransportTest, RequestAndReplyOverTcpAndLocalSocket)
{
    long port = remote_free_port();
    ASSERT_GT(port, 0);
    std::string name = unique_name("echo");
    struct Case {
        const char *what;
        bool local;
        std::string url;
    };
    // The same TCP port is reached by numeric address and by host name, then a local socket by
    // name. A fresh listener per case reuses the port right after the previous one stopped.
    const Case cases[] = {
        {"tcp", false, "noxremote://127.0.0.1:" + std::to_string(port)},
        {"tcp by host name", false, "noxremote://localhost:" + std::to_string(port)},
        {"local socket", true, name},
    };
    for (const Case &k : cases) {
        t_object *echo = remote_echo_new();
        t_object *listener = tcpconnection_new();
        t_atom where;
        if (k.local)
            atom_setsym(&where, gensym(name.c_str()));
        else
            atom_setlong(&where, port);
        ASSERT_EQ(listen_on(listener, &where, echo), 0) << k.what;
        round_trip(k.url, echo, 1);
        round_trip(k.url, echo, 2); // one connection per request, on the same listener
        // Stopping must succeed before freeing, so the next case can listen on the same port.
        EXPECT_EQ(call(listener, "stoplistening"), 0);
        object_free(listener);
        object_free(echo);
    }
}

TEST_F(TransportTest, DocumentedAddresses)
{
    // The peer URL of a server on port 7000 reaches port 7001 over TCP; "zlk64_610_LS" is a local
    // socket of that name in the user's folder. Another program may hold these; then skip.
    t_object *echo = remote_echo_new();
    t_object *listener = tcpconnection_new();
    t_atom where;
    atom_setlong(&where, 7001);
    // Port 7001 may belong to another program; ADD_FAILURE records a failure but lets the test go
    // on to the local-socket form with the same listener.
    if (listen_on(listener, &where, echo) == 0) {
        round_trip("noxremote://127.0.0.1:7001", echo, 1);
        call(listener, "stoplistening");
    } else {
        ADD_FAILURE() << "port 7001 is in use here; the TCP form was not tried";
    }
    atom_setsym(&where, gensym("zlk64_610_LS"));
    // The listener stopped above is reused here, so one object can listen again under a different
    // kind of address.
    ASSERT_EQ(listen_on(listener, &where, echo), 0);
    char path[256];
    ASSERT_EQ(tcpconnection_localsocketpath("zlk64_610_LS", path, sizeof path), 0);
    char folder[256];
    ASSERT_EQ(tcpconnection_socketfolder(folder, sizeof folder), 0);
    // The socket folder is a fixed prefix under /tmp followed by the effective user id, so each
    // user gets a folder of their own.
    EXPECT_EQ(std::string(folder), "/tmp/org.nox.Nox." + std::to_string(geteuid()));
    EXPECT_EQ(std::string(path), std::string(folder) + "/zlk64_610_LS");
    struct stat st;
    EXPECT_EQ(stat(path, &st), 0);
    // The expected count is read from the echo and not fixed at 1, because the TCP round above may
    // have been skipped.
    round_trip("zlk64_610_LS", echo, remote_echo_done(echo) + 1);
    object_free(listener); // freeing a listener stops it
    object_free(echo);
}

TEST_F(TransportTest, AddressParsing)
{
    struct Case {
        const char *url;
        long tcp;
        const char *host;
        long port;
        const char *name;
    };
    // grokurl returns 1 for a host:port form and 0 for a plain name; the text before the first
    // "://" is dropped. A port that is not a number, or text after a second "://", leaves the port
    // at 0.
    const Case cases[] = {
        {"noxremote://127.0.0.1:7001", 1, "127.0.0.1", 7001, ""},
        {"zlk64_610_LS", 0, "", 0, "zlk64_610_LS"},
        {"any://name", 0, "", 0, "name"},
        {"a://b://c:9", 1, "b", 0, ""}, // only the first "://" is skipped
        {"host:notaport", 1, "host", 0, ""},
        {"", 0, "", 0, ""},
    };
    for (const Case &k : cases) {
        char host[64], name[64];
        // port starts at -1, so the expected 0 shows that grokurl always writes it.
        long port = -1;
        EXPECT_EQ(tcpconnection_grokurl(k.url, host, sizeof host, &port, name, sizeof name), k.tcp) << k.url;
        EXPECT_STREQ(host, k.host) << k.url;
        EXPECT_EQ(port, k.port) << k.url;
        EXPECT_STREQ(name, k.name) << k.url;
    }
    // A 3000-character name is cut to 2047 characters, even though the buffer holds 4096. Null
    // host and port outputs are accepted when only the name is wanted.
    std::string longname = "x://" + std::string(3000, 'n');
    char name[4096];
    EXPECT_EQ(tcpconnection_grokurl(longname.c_str(), nullptr, 0, nullptr, name, sizeof name), 0);
    EXPECT_EQ(strlen(name), 2047u);
}

TEST_F(TransportTest, LinesOverASocket)
{
    long port = remote_free_port();
    // A raw listening socket: the test accepts the connection itself instead of using a listening
    // thread, so it controls exactly which bytes arrive and when the peer closes.
    int lfd = noxremote::socket_listen_tcp(port);
    ASSERT_GE(lfd, 0);
    struct Case {
        const char *what;
        std::string sent;
        bool close_after;
        long err;
        std::string text;
    };
    const Case cases[] = {
        {"three letters", "abc\r\n", false, 0, "abc"},
        {"CR inside dropped", "a\rb\r\n", false, 0, "ab"},
        {"300 bytes", std::string(300, 'y') + "\r\n", false, 0, std::string(300, 'y')},
        {"bare CR LF", "\r\n", false, 0, ""},
        {"peer closes mid-line", "abc", true, -1, "abc"},
    };
    for (const Case &k : cases) {
        t_object *client = tcpconnection_new();
        // No scheme is given here, and "host:port" alone is still read as TCP.
        ASSERT_EQ(call(client, "connect", gensym(("127.0.0.1:" + std::to_string(port)).c_str())), 0);
        int peer = noxremote::socket_accept(lfd, 2000);
        ASSERT_GE(peer, 0);
        ASSERT_EQ(noxremote::socket_write(peer, k.sent.data(), static_cast<long>(k.sent.size())),
                  static_cast<long>(k.sent.size()));
        // When the peer closes before the line ends, readline returns -1 but still hands over the
        // partial text ("abc").
        if (k.close_after)
            noxremote::socket_close(peer);
        char *text = nullptr;
        long len = -1;
        // readline allocates the text without its line ending and reports its length. Every CR is
        // dropped, not just the one before LF.
        EXPECT_EQ(call(client, "readline", &text, &len), k.err) << k.what;
        ASSERT_NE(text, nullptr) << k.what;
        EXPECT_EQ(std::string(text, static_cast<size_t>(len)), k.text) << k.what;
        sysmem_freeptr(text);
        if (!k.close_after) {
            // "read" waits for all the bytes asked for.
            ASSERT_EQ(noxremote::socket_write(peer, "wxyz", 4), 4);
            char buf[4];
            // The byte count goes in as a pointer-sized integer; the read returns only when all 4
            // bytes are in.
            EXPECT_EQ(call(client, "read", buf, reinterpret_cast<void *>(4)), 4);
            EXPECT_EQ(std::string(buf, 4), "wxyz");
            noxremote::socket_close(peer);
        }
        // After the peer closed: both reads fail.
        EXPECT_EQ(call(client, "readline", &text, &len), -1);
        sysmem_freeptr(text);
        EXPECT_EQ(call(client, "disconnect"), 0);
        EXPECT_EQ(call(client, "isconnected"), 0);
        object_free(client);
    }
    noxremote::socket_close(lfd);
}

TEST_F(TransportTest, RefusalsAndConnectionsToNothing)
{
    t_object *x = tcpconnection_new();
    t_object *echo = remote_echo_new();
    // One atom: refused, nothing started.
    t_atom one;
    atom_setlong(&one, remote_free_port());
    // Listening needs both an address and a handler; with one atom or none it returns -1 and
    // starts nothing.
    EXPECT_EQ(startlistening(x, 1, &one), -1);
    EXPECT_EQ(startlistening(x, 0, nullptr), -1);

    // Socket paths: 103 bytes are taken, 104 refused (also by "startlistening").
    char folder[256];
    ASSERT_EQ(tcpconnection_socketfolder(folder, sizeof folder), 0);
    // The path is the folder, a slash and the name, so a name of this length makes the path
    // exactly TCPCONNECTION_LOCALPATH_MAX - 1 bytes long (103 in the check below). One more
    // character is refused.
    size_t room = TCPCONNECTION_LOCALPATH_MAX - strlen(folder) - 1;
    std::string fits(room, 'f'), toolong(room + 1, 'g');
    char path[512];
    EXPECT_EQ(tcpconnection_localsocketpath(fits.c_str(), path, sizeof path), 0);
    EXPECT_EQ(strlen(path), 103u);
    EXPECT_EQ(tcpconnection_localsocketpath(toolong.c_str(), path, sizeof path), -1);
    // On refusal the output path is left as an empty string, not partly written.
    EXPECT_STREQ(path, "");
    t_atom where;
    atom_setsym(&where, gensym(toolong.c_str()));
    EXPECT_EQ(listen_on(x, &where, echo), -1);
    // The low-level listener refuses the over-long path too, not only the address check above it.
    EXPECT_EQ(noxremote::socket_listen_local((std::string(folder) + "/" + toolong).c_str()), -1);

    // Connections to nothing fail, and fail quickly (a loose bound: the time-out is 100 ms).
    const std::string nothing[] = {unique_name("nobody_listens"),
                                   "noxremote://127.0.0.1:" + std::to_string(remote_free_port()),
                                   "noxremote://no.such.host.invalid:7001"};
    for (const std::string &url : nothing) {
        auto t0 = std::chrono::steady_clock::now();
        EXPECT_EQ(call(x, "connect", gensym(url.c_str())), -1) << url;
        // The bound is generous: it only has to show that a connection to nothing fails by
        // time-out and does not hang.
        EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5)) << url;
        EXPECT_EQ(call(x, "isconnected"), 0);
    }
    // Without a socket: read and readline -1, write 0, disconnect -1, waiting returns at once.
    char buf[4];
    char *text = nullptr;
    long len = 0;
    EXPECT_EQ(call(x, "read", buf, reinterpret_cast<void *>(4)), -1);
    EXPECT_EQ(call(x, "readline", &text, &len), -1);
    EXPECT_EQ(text, nullptr);
    // Without a socket, write reports 0 bytes written, while read, readline and disconnect report
    // -1.
    EXPECT_EQ(call(x, "write", buf, reinterpret_cast<void *>(4)), 0);
    EXPECT_EQ(call(x, "disconnect"), -1);
    // Has no socket to wait on, so it must return at once; otherwise the test would hang here.
    call(x, "waitforclientdisconnect");
    EXPECT_EQ(noxremote_sendmessage(x, gensym("object_free"), 0, nullptr, 0, 0, nullptr), -1);
    object_free(x);
    object_free(echo);
}

// A non-loopback IPv4 address of this machine, or "".
std::string outside_address()
{
    // getifaddrs allocates the list, which is released with freeifaddrs before returning on every
    // path after a successful call.
    ifaddrs *list = nullptr;
    if (getifaddrs(&list) != 0)
        return "";
    std::string found;
    for (ifaddrs *i = list; i && found.empty(); i = i->ifa_next) {
        if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET)
            continue;
        auto *sa = reinterpret_cast<sockaddr_in *>(i->ifa_addr);
        // s_addr is in network byte order, so ntohl puts the first octet in the top byte; any
        // 127.x.x.x address is skipped as loopback.
        if ((ntohl(sa->sin_addr.s_addr) >> 24) == 127)
            continue;
        char text[INET_ADDRSTRLEN];
        if (inet_ntop(AF_INET, &sa->sin_addr, text, sizeof text))
            found = text;
    }
    freeifaddrs(list);
    return found;
}

TEST_F(TransportTest, TcpListenerIsReachedOnLoopbackOnly)
{
    std::string outside = outside_address();
    if (outside.empty())
        GTEST_SKIP() << "no address besides loopback on this machine";
    long port = remote_free_port();
    t_object *echo = remote_echo_new();
    t_object *listener = tcpconnection_new();
    t_atom where;
    atom_setlong(&where, port);
    ASSERT_EQ(listen_on(listener, &where, echo), 0);
    t_object *client = tcpconnection_new();
    // The TCP listener answers on loopback only, so the same port reached through this machine's
    // outside address is refused.
    EXPECT_EQ(call(client, "connect", gensym(("noxremote://" + outside + ":" + std::to_string(port)).c_str())), -1)
        << outside;
    EXPECT_EQ(call(client, "connect", gensym(("noxremote://127.0.0.1:" + std::to_string(port)).c_str())), 0);
    object_free(client);
    // Only the loopback connection reached the handler, so the done count is 1.
    EXPECT_TRUE(remote_echo_wait(echo, 1, 5000));
    object_free(listener);
    object_free(echo);
}

TEST_F(TransportTest, LocalSocketIsTheOwnersOnly)
{
    std::string name = unique_name("perm");
    t_object *echo = remote_echo_new();
    t_object *listener = tcpconnection_new();
    t_atom where;
    atom_setsym(&where, gensym(name.c_str()));
    ASSERT_EQ(listen_on(listener, &where, echo), 0);
    char path[256], folder[256];
    ASSERT_EQ(tcpconnection_localsocketpath(name.c_str(), path, sizeof path), 0);
    ASSERT_EQ(tcpconnection_socketfolder(folder, sizeof folder), 0);
    struct stat st;
    ASSERT_EQ(stat(path, &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    // The socket file is readable and writable by its owner only, and belongs to the user running
    // the test.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_uid, geteuid());
    ASSERT_EQ(stat(folder, &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0755u);
    EXPECT_EQ(st.st_uid, geteuid());
    // The process's file creation mask is as it was.
    mode_t now = umask(022);
    umask(now);
    EXPECT_NE(now, 0177u);
    object_free(listener);
    object_free(echo);
    EXPECT_NE(stat(path, &st), 0); // the socket file goes when listening stops
}

TEST_F(TransportTest, SocketFolderRules)
{
    // The folder above must be the super-user's with the sticky bit; the socket folder is made
    // with 0755 or must already be the user's own with exactly 0755.
    if (geteuid() != 0)
        GTEST_SKIP() << "making a folder that belongs to the super-user needs the super-user";
    char tmpl[] = "/tmp/remote-folders-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string root = tmpl;
    std::string sticky = root + "/sticky", plain = root + "/plain";
    ASSERT_EQ(mkdir(sticky.c_str(), 0777), 0);
    ASSERT_EQ(chmod(sticky.c_str(), 01777), 0);
    ASSERT_EQ(mkdir(plain.c_str(), 0777), 0);
    ASSERT_EQ(chmod(plain.c_str(), 0777), 0);
    // A parent folder without the sticky bit is refused before anything is made under it.
    EXPECT_EQ(noxremote::socket_prepare_folder(plain.c_str(), (plain + "/s").c_str()), -1);
    EXPECT_EQ(noxremote::socket_prepare_folder(sticky.c_str(), (sticky + "/s").c_str()), 0);
    struct stat st;
    ASSERT_EQ(stat((sticky + "/s").c_str(), &st), 0);
    // A newly made socket folder gets mode 0755, whatever the process's mask.
    EXPECT_EQ(st.st_mode & 07777, 0755u);
    EXPECT_EQ(noxremote::socket_prepare_folder(sticky.c_str(), (sticky + "/s").c_str()), 0); // exists: accepted
    ASSERT_EQ(mkdir((sticky + "/open").c_str(), 0777), 0);
    ASSERT_EQ(chmod((sticky + "/open").c_str(), 0777), 0);
    // An existing folder whose mode is not exactly 0755 is refused.
    EXPECT_EQ(noxremote::socket_prepare_folder(sticky.c_str(), (sticky + "/open").c_str()), -1);
    ASSERT_EQ(close(open((sticky + "/file").c_str(), O_CREAT | O_WRONLY, 0755)), 0);
    // A regular file in the folder's place is refused.
    EXPECT_EQ(noxremote::socket_prepare_folder(sticky.c_str(), (sticky + "/file").c_str()), -1);
    // A missing parent folder is refused.
    EXPECT_EQ(noxremote::socket_prepare_folder((root + "/missing").c_str(), (sticky + "/s").c_str()), -1);
    std::filesystem::remove_all(root);
}

TEST_F(TransportTest, StopListeningEndsTheAcceptingThread)
{
    long port = remote_free_port();
    std::string url = "noxremote://127.0.0.1:" + std::to_string(port);
    t_object *echo = remote_echo_new();
    t_object *listener = tcpconnection_new();
    t_atom where;
    atom_setlong(&where, port);
    for (int round = 0; round < 3; round++) {
        // Each round listens again on the same port straight after stopping, so stopping must
        // release the port at once.
        ASSERT_EQ(listen_on(listener, &where, echo), 0) << round; // the port is reused at once
        round_trip(url, echo, round + 1);
        EXPECT_EQ(call(listener, "stoplistening"), 0);
        t_object *client = tcpconnection_new();
        // After stoplistening nothing accepts on the port, which shows the accepting thread and
        // its socket are gone.
        EXPECT_EQ(call(client, "connect", gensym(url.c_str())), -1) << round;
        object_free(client);
    }
    EXPECT_EQ(call(listener, "stoplistening"), 0); // again: nothing to stop
    // Listening again while listening replaces the earlier thread.
    ASSERT_EQ(listen_on(listener, &where, echo), 0);
    // Listening again while already listening must replace the earlier listener, or the port would
    // still be held. The done count then continues from 3 to 4.
    ASSERT_EQ(listen_on(listener, &where, echo), 0);
    round_trip(url, echo, 4);
    object_free(listener);
    object_free(echo);
}

TEST_F(TransportTest, NamedPipe)
{
    std::string name = unique_name("noxpipe");
    t_object *echo = remote_echo_new();
    t_object *listener = namedpipeconnection_new();
    t_atom one;
    atom_setsym(&one, gensym(name.c_str()));
    // The pipe listener also refuses an address without a handler.
    EXPECT_EQ(startlistening(listener, 1, &one), -1);
    ASSERT_EQ(listen_on(listener, &one, echo), 0);

    t_object *client = namedpipeconnection_new();
    EXPECT_EQ(call(client, "isconnected"), 0);
    // Before connecting, a write reports 0 bytes, as with a TCP connection that has no socket.
    EXPECT_EQ(call(client, "write", const_cast<char *>("x"), reinterpret_cast<void *>(1)), 0);
    // The listener makes its pipe on its own thread: wait for it to appear.
    long connected = -1;
    // Up to 200 tries 10 ms apart, about two seconds, for the listener's thread to create the
    // pipe.
    for (int i = 0; i < 200 && connected != 0; i++) {
        connected = call(client, "connect", gensym(name.c_str()));
        if (connected != 0)
            usleep(10000);
    }
    ASSERT_EQ(connected, 0);
    EXPECT_EQ(call(client, "isconnected"), 1);
    t_atom av[2];
    atom_setlong(av, 9);
    atom_setfloat(av + 1, 0.5);
    ASSERT_EQ(noxremote_sendmessage(client, gensym("object_attr_getvalueof"), 2, av, 0, 3, "abc"), 0);
    t_symbol *sel = nullptr;
    long argc = 0, len = 0;
    t_atom *argv = nullptr;
    char *content = nullptr;
    // A null flags output is allowed when the caller does not need the flags.
    ASSERT_EQ(noxremote_doreadmessage(client, &sel, &argc, &argv, nullptr, &len, &content), 0);
    EXPECT_EQ(sel, gensym("object_attr_getvalueof_response"));
    ASSERT_EQ(argc, 2);
    EXPECT_EQ(atom_getlong(argv), 9);
    EXPECT_DOUBLE_EQ(atom_getfloat(argv + 1), 0.5);
    EXPECT_EQ(std::string(content, static_cast<size_t>(len)), "abc");
    sysmem_freeptr(argv);
    sysmem_freeptr(content);
    EXPECT_EQ(call(client, "disconnect"), 0);
    // The first disconnect closed the pipe; a second has nothing to close and returns -1.
    EXPECT_EQ(call(client, "disconnect"), -1);
    object_free(client);
    EXPECT_TRUE(remote_echo_wait(echo, 1, 5000));
    EXPECT_EQ(call(listener, "stoplistening"), 0);
    object_free(listener);
    object_free(echo);
}

} // namespace
