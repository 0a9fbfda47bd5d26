// "tcpconnection": a stream socket reached by TCP host and port or by a local socket name. A
// listener runs one accepting thread; each accepted peer becomes a new "tcpconnection" handed to
// the handler's "handleconnection" on a detached thread.
//
// The accepting thread keeps the connections that have sent nothing yet in a poll set of its own
// (no thread each, at most `waiting` of them, the one silent longest closed to make room) and
// hands a connection off only once it has something to read and fewer than `connections`
// threads run. Reading goes through a buffer of the connection (one recv fills it; a header line
// is taken out of it byte by byte without a system call each); on an accepted connection every
// wait for bytes is bounded by the idle and request time-outs.
//
// The listening descriptor is made before the accepting thread starts and closed only after the
// thread has been joined: "stoplistening" sets the stop flag and shuts the socket down (which
// wakes a waiting accept) but never closes a descriptor another thread may still be using.
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include <poll.h>

#include "core/kernel/atom.h"
#include "core/kernel/class.h"
#include "core/kernel/kernel_internal.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/kernel/systhread.h"
#include "noxremote/noxremote.h"
#include "noxremote/noxremote_log.h"
#include "noxremote/remote_transport.h"
#include "noxremote/remotesocket.h"
#include "noxremote/remotetoken.h"
#include "system/sysfolders.h"

using nox_kernel_internal::as_method;

namespace {

using Clock = std::chrono::steady_clock;

constexpr long kReadBuffer = 4096;

// The state behind one connection object (a C++ record, so the flag can be atomic).
struct TcpState {
    int fd = -1;              // the connected (or accepted) socket
    bool connected = false;
    bool accepted = false;    // the server's side of a peer: its reads are bounded in time
    bool verified = false;    // accepted on a local socket from this very user
    bool timedout = false;
    Clock::time_point deadline{}; // accepted: when the present wait must end at the latest
    std::string token;        // client: the session token sent with every frame
    char rbuf[kReadBuffer];   // bytes received and not yet taken
    long rpos = 0, rlen = 0;
    int listenfd = -1;        // the listening socket while listening
    std::string localpath;    // the socket file listened on, removed when listening stops
    long tokenport = 0;       // the port whose token file this listener published
    std::string publishedtoken;
    t_systhread listenthread = nullptr;
    std::atomic<bool> stop{false};
    t_object *handler = nullptr;
};

// ---- limits and counts ---------------------------------------------------------------------------

constexpr t_noxremote_limits kDefaultLimits = {32, 256, 10000, 60000, 10000};

std::mutex s_limits_mutex;
t_noxremote_limits s_limits = kDefaultLimits;

t_noxremote_limits limits_now()
{
    std::lock_guard<std::mutex> g(s_limits_mutex);
    return s_limits;
}

std::atomic<long> s_active{0}, s_active_peak{0}, s_waiting_peak{0}, s_accepted{0}, s_evicted{0},
    s_refused_user{0}, s_timedout{0}, s_toolong{0};

void raise_peak(std::atomic<long> &peak, long value)
{
    long p = peak.load();
    while (value > p && !peak.compare_exchange_weak(p, value)) {
    }
}

// ---- reading through the buffer ------------------------------------------------------------------

// Waits for bytes on an accepted connection within its idle time-out and its deadline; a client
// connection waits without limit. False at the time-out (the connection is then marked).
bool wait_bytes(TcpState *st)
{
    if (!st->accepted)
        return true;
    long wait = limits_now().idle_ms;
    long left = static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(st->deadline - Clock::now()).count());
    wait = std::min(wait, std::max(left, 0L));
    if (wait > 0 && noxremote::socket_wait_readable(st->fd, wait))
        return true;
    if (!st->timedout) {
        st->timedout = true;
        s_timedout++;
        noxremote_refusal("closed a connection whose peer was silent or too slow");
    }
    return false;
}

// Refills the buffer with one recv: the bytes now in it, 0 when the peer closed, failed or timed out.
long fill(TcpState *st)
{
    st->rpos = st->rlen = 0;
    if (st->fd < 0 || !wait_bytes(st))
        return 0;
    long n = noxremote::socket_recv(st->fd, st->rbuf, kReadBuffer);
    if (n <= 0)
        return 0;
    st->rlen = n;
    return n;
}

long buffered_readbyte(void *ctx, char *c)
{
    auto *st = static_cast<TcpState *>(ctx);
    if (st->rpos >= st->rlen && fill(st) <= 0)
        return 0;
    *c = st->rbuf[st->rpos++];
    return 1;
}

// Reads until count bytes have arrived: first what the buffer holds, then straight into the
// caller's block. The bytes read (fewer when the peer closed or timed out), or -1 for none.
long buffered_read(TcpState *st, char *bytes, long count)
{
    if (count < 0 || (count > 0 && !bytes))
        return -1;
    long done = std::min(count, st->rlen - st->rpos);
    if (done > 0) {
        memcpy(bytes, st->rbuf + st->rpos, static_cast<size_t>(done));
        st->rpos += done;
    }
    while (done < count) {
        if (!wait_bytes(st))
            break;
        long n = noxremote::socket_recv(st->fd, bytes + done, count - done);
        if (n <= 0)
            break;
        done += n;
    }
    return (done > 0 || count == 0) ? done : -1;
}

struct t_tcpconnection {
    t_object ob;
    TcpState *st;
};

t_noxclass *s_tcpconnection_class = nullptr;

long tcpconnection_stoplistening(t_tcpconnection *x);

// Loopback hosts: only a peer on this machine is sent this user's session token.
bool is_loopback(const char *host)
{
    return host && (strcmp(host, "localhost") == 0 || strncmp(host, "127.", 4) == 0 || strcmp(host, "::1") == 0);
}

t_tcpconnection *tcp_alloc(int fd, t_object *handler)
{
    tcpconnection_initclass();
    if (!s_tcpconnection_class)
        return nullptr;
    auto *x = static_cast<t_tcpconnection *>(object_alloc(s_tcpconnection_class));
    if (!x)
        return nullptr;
    x->st = new TcpState;
    x->st->fd = fd;
    x->st->connected = fd >= 0;
    x->st->handler = handler;
    return x;
}

void *tcpconnection_new_method(t_symbol *, long, t_atom *)
{
    return tcp_alloc(-1, nullptr);
}

void tcpconnection_free(t_tcpconnection *x)
{
    if (!x->st)
        return;
    tcpconnection_stoplistening(x);
    noxremote::socket_close(x->st->fd);
    delete x->st;
    x->st = nullptr;
}

long tcpconnection_connect(t_tcpconnection *x, t_symbol *address)
{
    if (!x->st || !address || !address->name)
        return -1;
    char host[2048], name[2048];
    long port = 0;
    long tcp = tcpconnection_grokurl(address->name, host, sizeof host, &port, name, sizeof name);
    noxremote::socket_close(x->st->fd);
    x->st->fd = -1;
    x->st->connected = false;
    int fd;
    x->st->token.clear();
    x->st->rpos = x->st->rlen = 0;
    if (tcp) {
        fd = noxremote::socket_connect_tcp(host, port, TCPCONNECTION_CONNECT_TIMEOUT_MS);
        char token[NOXREMOTE_TOKEN_MAX + 1];
        if (fd >= 0 && is_loopback(host) && noxremote_token_read(port, token, sizeof token) == 0) {
            x->st->token = token;
            explicit_bzero(token, sizeof token);
        }
    } else {
        char path[TCPCONNECTION_LOCALPATH_MAX + 1];
        noxremote_cpost(0, "tcpconnection_connect: calling connect\n");
        fd = -1;
        if (tcpconnection_localsocketpath(name, path, sizeof path) == 0)
            fd = noxremote::socket_connect_local(path, TCPCONNECTION_CONNECT_TIMEOUT_MS);
    }
    if (fd < 0) {
        noxremote_cpost(0, "tcpconnection_connect: failed!\n");
        return -1;
    }
    noxremote_cpost(0, "tcpconnection_connect: succeeded\n");
    x->st->fd = fd;
    x->st->connected = true;
    return 0;
}

long tcpconnection_disconnect(t_tcpconnection *x)
{
    if (!x->st || x->st->fd < 0)
        return -1;
    noxremote::socket_close(x->st->fd);
    x->st->fd = -1;
    x->st->connected = false;
    x->st->rpos = x->st->rlen = 0;
    return 0;
}

struct Waiting {
    int fd;
    bool local;
    Clock::time_point since;
};

// Hands one accepted connection to the handler on a thread of its own; closes it when that fails.
void hand_off(TcpState *st, const Waiting &w)
{
    t_tcpconnection *peer = tcp_alloc(w.fd, st->handler);
    if (!peer) {
        noxremote::socket_close(w.fd);
        return;
    }
    peer->st->accepted = true;
    peer->st->verified = w.local; // socket_accept_now closed every local peer of another user
    peer->st->deadline = w.since + std::chrono::milliseconds(limits_now().request_ms);
    noxremote_cpost(0, "tcpconnection_listenthread: calling systhread_create\n");
    long err = noxremote_handoff(st->handler, &peer->ob);
    if (err != 0) {
        noxremote_cpost(0, "tcpconnection_listenthread: systhread_create returned error %x\n",
                        static_cast<unsigned>(err));
        object_free(peer);
    }
}

void *tcpconnection_listenthread(void *arg)
{
    auto *x = static_cast<t_tcpconnection *>(arg);
    TcpState *st = x->st;
    std::deque<Waiting> waiting; // oldest first
    std::vector<pollfd> pfds;
    while (!st->stop.load()) {
        const t_noxremote_limits lim = limits_now();
        const bool room = s_active.load() < lim.connections;
        pfds.clear();
        pfds.push_back({st->listenfd, POLLIN, 0});
        if (room)
            for (const Waiting &w : waiting)
                pfds.push_back({w.fd, POLLIN, 0});
        // Without room the silent ones are not polled (a closed one would wake the poll at once);
        // a thread that ends is noticed within 20 ms.
        int pr = poll(pfds.data(), pfds.size(), room ? 100 : 20);
        if (st->stop.load())
            break;
        if (pr < 0) {
            systhread_sleep(5);
            continue;
        }
        // Connections with something to read go to threads, oldest first, while there is room;
        // the silent ones past the idle time-out are closed.
        const Clock::time_point now = Clock::now();
        std::deque<Waiting> keep;
        for (size_t i = 0; i < waiting.size(); i++) {
            const Waiting &w = waiting[i];
            bool readable = room && pfds[i + 1].revents != 0;
            if (readable && s_active.load() < lim.connections) {
                hand_off(st, w);
            } else if (now - w.since >= std::chrono::milliseconds(lim.idle_ms)) {
                // Counted before the close: a peer that sees the close may read the figures at once.
                s_timedout++;
                noxremote::socket_close(w.fd);
                noxremote_refusal("closed a connection that sent nothing for %ld ms", lim.idle_ms);
            } else {
                keep.push_back(w);
            }
        }
        waiting.swap(keep);
        if (!(pfds[0].revents & (POLLIN | POLLERR | POLLHUP)))
            continue;
        // New connections: every one waiting on the listener, held until it sends something.
        for (;;) {
            bool local = false;
            int fd = noxremote::socket_accept_now(st->listenfd, &local);
            if (fd == -1)
                break;
            s_accepted++;
            if (fd == -2) {
                s_refused_user++;
                noxremote_refusal("refused a local-socket connection of another user");
                continue;
            }
            noxremote_cpost(0, "tcpconnection_listenthread: returned %p from waitForNextConnection\n",
                            reinterpret_cast<void *>(static_cast<t_ptr_int>(fd)));
            if (static_cast<long>(waiting.size()) >= lim.waiting) {
                noxremote::socket_close(waiting.front().fd);
                waiting.pop_front();
                s_evicted++;
                noxremote_refusal("too many connections: closed the one silent longest");
            }
            waiting.push_back({fd, local, Clock::now()});
            raise_peak(s_waiting_peak, static_cast<long>(waiting.size()));
        }
    }
    for (const Waiting &w : waiting)
        noxremote::socket_close(w.fd);
    return nullptr;
}

// A TCP listener whose handler has a session token ("remotetoken": the server) publishes it in
// the token file of its port, so that this user's clients can present it.
void publish_token(TcpState *st)
{
    static t_symbol *const s_remotetoken = gensym("remotetoken");
    char token[NOXREMOTE_TOKEN_MAX + 1] = "";
    if (!st->handler || !zgetfn(st->handler, s_remotetoken) ||
        object_method(st->handler, s_remotetoken, token, reinterpret_cast<void *>(static_cast<t_ptr_int>(sizeof token))) !=
            nullptr ||
        !token[0])
        return;
    long port = noxremote::socket_bound_port(st->listenfd);
    if (noxremote_token_write(port, token) != 0) {
        error("remote control: cannot write the session token for port %ld; no client can connect", port);
    } else {
        st->tokenport = port;
        st->publishedtoken = token;
    }
    explicit_bzero(token, sizeof token);
}

long tcpconnection_startlistening(t_tcpconnection *x, t_symbol *, long argc, t_atom *argv)
{
    if (!x->st || argc < 2 || !argv)
        return -1;
    tcpconnection_stoplistening(x);
    int fd;
    t_symbol *name = atom_gettype(argv) == atomtype_sym ? atom_getsym(argv) : nullptr;
    if (name && name->name && *name->name) {
        char path[TCPCONNECTION_LOCALPATH_MAX + 1];
        if (tcpconnection_localsocketpath(name->name, path, sizeof path) != 0)
            return -1;
        fd = noxremote::socket_listen_local(path);
        if (fd >= 0)
            x->st->localpath = path;
    } else {
        fd = noxremote::socket_listen_tcp(static_cast<long>(atom_getlong(argv)));
    }
    if (fd < 0)
        return -1;
    TcpState *st = x->st;
    st->listenfd = fd;
    st->handler = static_cast<t_object *>(atom_getobj(argv + 1));
    if (x->st->localpath.empty())
        publish_token(st);
    st->stop.store(false);
    if (systhread_create(tcpconnection_listenthread, x, 0, 0, 0, &st->listenthread) != 0) {
        st->listenthread = nullptr;
        noxremote::socket_close(fd);
        st->listenfd = -1;
        return -1;
    }
    return 0;
}

long tcpconnection_stoplistening(t_tcpconnection *x)
{
    TcpState *st = x->st;
    if (!st)
        return 0;
    st->stop.store(true);
    noxremote::socket_wake(st->listenfd);
    if (st->listenthread) {
        systhread_join(st->listenthread, nullptr);
        st->listenthread = nullptr;
    }
    noxremote::socket_close(st->listenfd);
    st->listenfd = -1;
    if (!st->localpath.empty()) {
        unlink(st->localpath.c_str());
        st->localpath.clear();
    }
    if (st->tokenport) {
        noxremote_token_remove(st->tokenport, st->publishedtoken.c_str());
        st->tokenport = 0;
        st->publishedtoken.clear();
    }
    return 0;
}

long tcpconnection_isconnected(t_tcpconnection *x)
{
    return (x->st && x->st->fd >= 0 && x->st->connected) ? 1 : 0;
}

long tcpconnection_write(t_tcpconnection *x, const char *bytes, long count)
{
    if (!x->st || x->st->fd < 0)
        return 0;
    return noxremote::socket_write(x->st->fd, bytes, count);
}

long tcpconnection_read(t_tcpconnection *x, char *bytes, long count)
{
    if (!tcpconnection_isconnected(x))
        return -1;
    return buffered_read(x->st, bytes, count);
}

long tcpconnection_readline(t_tcpconnection *x, char **text, long *length)
{
    if (!tcpconnection_isconnected(x) || !text || !length)
        return -1;
    long r = static_cast<long>(noxremote_readline_bytes(buffered_readbyte, x->st, text, length, nullptr));
    if (r != 0 && *text && *length >= NOXREMOTE_LINE_MAX - 1) {
        s_toolong++;
        if (x->st->accepted)
            noxremote_refusal("closed a connection whose header line passed %ld bytes", NOXREMOTE_LINE_MAX);
    }
    return r;
}

// Reads and drops what the client still sends until it closes; on the server's side at most
// disconnect_ms long and at most NOXREMOTE_LINE_MAX bytes.
void tcpconnection_waitforclientdisconnect(t_tcpconnection *x)
{
    if (!tcpconnection_isconnected(x))
        return;
    TcpState *st = x->st;
    st->deadline = Clock::now() + std::chrono::milliseconds(limits_now().disconnect_ms);
    long dropped = st->rlen - st->rpos;
    while (!st->accepted || dropped <= NOXREMOTE_LINE_MAX) {
        long n = fill(st);
        if (n <= 0)
            break;
        dropped += n;
    }
    st->rpos = st->rlen = 0;
}

const char *tcpconnection_sessiontoken(t_tcpconnection *x)
{
    return x->st && !x->st->token.empty() ? x->st->token.c_str() : nullptr;
}

long tcpconnection_peerverified(t_tcpconnection *x) { return x->st && x->st->verified ? 1 : 0; }

struct HandOff {
    t_object *handler;
    t_object *connection;
};

void *handoff_thread(void *arg)
{
    auto *h = static_cast<HandOff *>(arg);
    object_method(h->handler, gensym("handleconnection"), h->connection);
    delete h;
    s_active--;
    return nullptr;
}

} // namespace

long noxremote_handoff(t_object *handler, t_object *connection)
{
    auto *h = new HandOff{handler, connection};
    t_systhread t = nullptr;
    raise_peak(s_active_peak, ++s_active);
    long err = systhread_create(handoff_thread, h, 0, 0, 0, &t);
    if (err != 0) {
        s_active--;
        delete h;
        return err;
    }
    systhread_detach(t);
    return 0;
}

void tcpconnection_initclass(void)
{
    static std::once_flag once;
    std::call_once(once, [] {
        t_noxclass *c = class_new("tcpconnection", as_method(tcpconnection_new_method),
                                  as_method(tcpconnection_free), sizeof(t_tcpconnection), nullptr,
                                  atomtype_gimme, 0);
        if (!c)
            return;
        class_addmethod(c, as_method(tcpconnection_connect), "connect", atomtype_private, 0);
        class_addmethod(c, as_method(tcpconnection_disconnect), "disconnect", atomtype_private, 0);
        class_addmethod(c, as_method(tcpconnection_startlistening), "startlistening", atomtype_gimme, 0);
        class_addmethod(c, as_method(tcpconnection_stoplistening), "stoplistening", atomtype_private, 0);
        class_addmethod(c, as_method(tcpconnection_isconnected), "isconnected", atomtype_private, 0);
        class_addmethod(c, as_method(tcpconnection_write), "write", atomtype_private, 0);
        class_addmethod(c, as_method(tcpconnection_read), "read", atomtype_private, 0);
        class_addmethod(c, as_method(tcpconnection_readline), "readline", atomtype_private, 0);
        class_addmethod(c, as_method(tcpconnection_waitforclientdisconnect), "waitforclientdisconnect",
                        atomtype_private, 0);
        class_addmethod(c, as_method(tcpconnection_sessiontoken), "sessiontoken", atomtype_private, 0);
        class_addmethod(c, as_method(tcpconnection_peerverified), "peerverified", atomtype_private, 0);
        class_register(gensym("nobox"), c);
        s_tcpconnection_class = c;
    });
}

t_object *tcpconnection_new(void)
{
    t_tcpconnection *x = tcp_alloc(-1, nullptr);
    return x ? &x->ob : nullptr;
}

long tcpconnection_grokurl(const char *url, char *host, size_t hostsize, long *port, char *name, size_t namesize)
{
    if (host && hostsize)
        host[0] = '\0';
    if (name && namesize)
        name[0] = '\0';
    if (port)
        *port = 0;
    if (!url)
        return 0;
    const char *scheme = strstr(url, "://");
    const char *rest = scheme ? scheme + 3 : url;
    char buf[2048];
    snprintf(buf, sizeof buf, "%s", rest); // cut to 2,047 characters
    char *colon = strchr(buf, ':');
    if (colon) {
        *colon = '\0';
        if (host && hostsize)
            snprintf(host, hostsize, "%s", buf);
        if (port) {
            char *end = nullptr;
            long p = strtol(colon + 1, &end, 10);
            *port = end == colon + 1 ? 0 : p;
        }
        return 1;
    }
    if (name && namesize)
        snprintf(name, namesize, "%s", buf);
    return 0;
}

long tcpconnection_socketfolder(char *folder, size_t size)
{
    if (!folder || !size)
        return -1;
    int n = snprintf(folder, size, "/tmp/%s.%ld", SYSFOLDERS_BUNDLE_ID, static_cast<long>(geteuid()));
    if (n < 0 || static_cast<size_t>(n) >= size) {
        folder[0] = '\0';
        return -1;
    }
    return 0;
}

long tcpconnection_localsocketpath(const char *name, char *path, size_t size)
{
    if (!path || !size)
        return -1;
    path[0] = '\0';
    char folder[256];
    if (!name || tcpconnection_socketfolder(folder, sizeof folder) != 0)
        return -1;
    size_t need = strlen(folder) + 1 + strlen(name);
    if (need > TCPCONNECTION_LOCALPATH_MAX || need >= size)
        return -1;
    snprintf(path, size, "%s/%s", folder, name);
    return 0;
}

void noxremote_getlimits(t_noxremote_limits *limits)
{
    if (limits)
        *limits = limits_now();
}

void noxremote_setlimits(const t_noxremote_limits *limits)
{
    std::lock_guard<std::mutex> g(s_limits_mutex);
    const t_noxremote_limits &d = kDefaultLimits;
    if (!limits) {
        s_limits = d;
        return;
    }
    s_limits.connections = limits->connections > 0 ? limits->connections : d.connections;
    s_limits.waiting = limits->waiting > 0 ? limits->waiting : d.waiting;
    s_limits.idle_ms = limits->idle_ms > 0 ? limits->idle_ms : d.idle_ms;
    s_limits.request_ms = limits->request_ms > 0 ? limits->request_ms : d.request_ms;
    s_limits.disconnect_ms = limits->disconnect_ms > 0 ? limits->disconnect_ms : d.disconnect_ms;
}

void noxremote_getstats(t_noxremote_stats *stats)
{
    if (!stats)
        return;
    stats->active = s_active.load();
    stats->active_peak = s_active_peak.load();
    stats->waiting_peak = s_waiting_peak.load();
    stats->accepted = s_accepted.load();
    stats->evicted = s_evicted.load();
    stats->refused_user = s_refused_user.load();
    stats->timedout = s_timedout.load();
    stats->toolong = s_toolong.load();
}

void noxremote_resetstats(void)
{
    s_active_peak.store(s_active.load());
    s_waiting_peak.store(0);
    s_accepted.store(0);
    s_evicted.store(0);
    s_refused_user.store(0);
    s_timedout.store(0);
    s_toolong.store(0);
}
