// "tcpconnection": a stream socket reached by TCP host and port or by a local socket name. A
// listener runs one accepting thread; each accepted peer becomes a new "tcpconnection" handed to
// the handler's "handleconnection" on a detached thread.
//
// The listening descriptor is made before the accepting thread starts and closed only after the
// thread has been joined: "stoplistening" sets the stop flag and shuts the socket down (which
// wakes a waiting accept) but never closes a descriptor another thread may still be using.
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>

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
#include "system/sysfolders.h"

using nox_kernel_internal::as_method;

namespace {

// The state behind one connection object (a C++ record, so the flag can be atomic).
struct TcpState {
    int fd = -1;              // the connected (or accepted) socket
    bool connected = false;
    int listenfd = -1;        // the listening socket while listening
    std::string localpath;    // the socket file listened on, removed when listening stops
    t_systhread listenthread = nullptr;
    std::atomic<bool> stop{false};
    t_object *handler = nullptr;
};

struct t_tcpconnection {
    t_object ob;
    TcpState *st;
};

t_noxclass *s_tcpconnection_class = nullptr;

long tcpconnection_stoplistening(t_tcpconnection *x);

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
    if (tcp) {
        fd = noxremote::socket_connect_tcp(host, port, TCPCONNECTION_CONNECT_TIMEOUT_MS);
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
    return 0;
}

void *tcpconnection_listenthread(void *arg)
{
    auto *x = static_cast<t_tcpconnection *>(arg);
    TcpState *st = x->st;
    while (!st->stop.load()) {
        int fd = noxremote::socket_accept(st->listenfd, 100);
        if (fd >= 0)
            noxremote_cpost(0, "tcpconnection_listenthread: returned %p from waitForNextConnection\n",
                            reinterpret_cast<void *>(static_cast<t_ptr_int>(fd)));
        if (fd < 0) {
            systhread_sleep(5);
            continue;
        }
        t_tcpconnection *peer = tcp_alloc(fd, st->handler);
        if (!peer) {
            noxremote::socket_close(fd);
            continue;
        }
        noxremote_cpost(0, "tcpconnection_listenthread: calling systhread_create\n");
        long err = noxremote_handoff(st->handler, &peer->ob);
        if (err != 0) {
            noxremote_cpost(0, "tcpconnection_listenthread: systhread_create returned error %x\n",
                            static_cast<unsigned>(err));
            object_free(peer);
        }
    }
    return nullptr;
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
    return noxremote::socket_read(x->st->fd, bytes, count);
}

long tcp_readbyte(void *ctx, char *c)
{
    return noxremote::socket_readbyte(*static_cast<int *>(ctx), c);
}

long tcpconnection_readline(t_tcpconnection *x, char **text, long *length)
{
    if (!tcpconnection_isconnected(x) || !text || !length)
        return -1;
    return static_cast<long>(noxremote_readline_bytes(tcp_readbyte, &x->st->fd, text, length, nullptr));
}

void tcpconnection_waitforclientdisconnect(t_tcpconnection *x)
{
    if (!tcpconnection_isconnected(x))
        return;
    char c;
    while (noxremote::socket_readbyte(x->st->fd, &c) == 1) {
    }
}

struct HandOff {
    t_object *handler;
    t_object *connection;
};

void *handoff_thread(void *arg)
{
    auto *h = static_cast<HandOff *>(arg);
    object_method(h->handler, gensym("handleconnection"), h->connection);
    delete h;
    return nullptr;
}

} // namespace

long noxremote_handoff(t_object *handler, t_object *connection)
{
    auto *h = new HandOff{handler, connection};
    t_systhread t = nullptr;
    long err = systhread_create(handoff_thread, h, 0, 0, 0, &t);
    if (err != 0) {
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
