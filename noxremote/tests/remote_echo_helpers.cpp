/*
 * Gives tests a nobox class whose handleconnection method answers one request on a connection and
 * then frees that connection, plus a helper that finds a free loopback port. remote_echo_new
 * registers the class once and gives each object a heap EchoState. Handlers raise its count under
 * the lock and signal the condition variable, which remote_echo_done and remote_echo_wait read.
 * The state lives until echo_free, so waiters must be finished before the object is freed.
 */
#include "noxremote/tests/remote_echo_helpers.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>

#include "core/kernel/class.h"
#include "core/kernel/kernel_internal.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "noxremote/noxremote.h"

using nox_kernel_internal::as_method;

namespace {

// Shared between handler threads and waiters; done only grows, and every access holds lock.
struct EchoState {
    std::mutex lock;
    std::condition_variable cond;
    long done = 0;
};

struct t_echo {
    t_object ob;
    EchoState *st;
};

t_noxclass *s_class = nullptr;

// Objects of this class are made by remote_echo_new through object_alloc, not through this method.
void *echo_new_method() { return nullptr; }

void echo_free(t_echo *x)
{
    // A handler that has just counted its connection may still be releasing the lock.
    { std::lock_guard<std::mutex> g(x->st->lock); }
    delete x->st;
    x->st = nullptr;
}

void echo_handleconnection(t_echo *x, t_object *connection)
{
    t_symbol *sel = nullptr;
    long argc = 0, flags = 0, len = 0;
    t_atom *argv = nullptr;
    char *content = nullptr;
    // Only a frame read without error is answered; a request with selector foo gets the reply
    // foo_response.
    if (noxremote_doreadmessage(connection, &sel, &argc, &argv, &flags, &len, &content) == 0) {
        std::string reply = std::string(sel->name) + "_response";
        noxremote_sendmessage(connection, gensym(reply.c_str()), argc, argv, 0, len, content);
        object_method(connection, gensym("waitforclientdisconnect"));
    }
    // Freed whether or not the read succeeded, and the connection is freed below, so the handler
    // takes ownership of it.
    if (argv)
        sysmem_freeptr(argv);
    if (content)
        sysmem_freeptr(content);
    object_free(connection);
    // Told under the lock: a test that sees the count may free the echo object (and the state)
    // as soon as it has the lock again, so nothing of the state is touched after it is released.
    std::lock_guard<std::mutex> g(x->st->lock);
    x->st->done++;
    x->st->cond.notify_all();
}

} // namespace

t_object *remote_echo_new(void)
{
    static std::once_flag once;
    std::call_once(once, [] {
        t_noxclass *c = class_new("test.remoteecho", as_method(echo_new_method), as_method(echo_free),
                                  sizeof(t_echo), nullptr, 0);
        class_addmethod(c, as_method(echo_handleconnection), "handleconnection", atomtype_private, 0);
        class_register(gensym("nobox"), c);
        s_class = c;
    });
    auto *x = static_cast<t_echo *>(object_alloc(s_class));
    if (!x)
        return nullptr;
    x->st = new EchoState;
    return &x->ob;
}

long remote_echo_done(t_object *x)
{
    EchoState *st = reinterpret_cast<t_echo *>(x)->st;
    std::lock_guard<std::mutex> g(st->lock);
    return st->done;
}

bool remote_echo_wait(t_object *x, long count, long timeout_ms)
{
    EchoState *st = reinterpret_cast<t_echo *>(x)->st;
    std::unique_lock<std::mutex> g(st->lock);
    // The predicate is checked first and after each wake-up, so a count already reached returns
    // true at once; on time-out the predicate's last value is returned.
    return st->cond.wait_for(g, std::chrono::milliseconds(timeout_ms), [&] { return st->done >= count; });
}

long remote_free_port(void)
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return 0;
    // sin_port stays 0, so bind lets the system choose a port, and getsockname then reads which
    // one it chose.
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t sl = sizeof sa;
    long port = 0;
    if (bind(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr *>(&sa), &sl) == 0)
        port = ntohs(sa.sin_port);
    // Closing releases the port, so another process may take it before the caller binds it.
    close(fd);
    return port;
}
