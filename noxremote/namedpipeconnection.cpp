// "namedpipeconnection": the same messages as "tcpconnection" over the toolkit's named pipe. A
// listener makes a pipe under its name and blocks reading one byte from it; that byte, when a
// peer writes one, is kept as the new connection's first byte and handed out by its first "read".
//
// The listener's current pipe is shared between the accepting thread and "stoplistening" (which
// cancels its pending read), so it is guarded by the listener's own mutex.
//
// A pipe here is a pair of FIFOs named after the pipe: every pipe made under one name reads the
// same FIFO. A listener that made its next pipe while a handed-off connection is still reading
// would take bytes of that connection's request, so it serves one connection at a time: it makes
// the next pipe only once the connection it handed off has been freed.
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

#include <juce_core/juce_core.h>

#include "core/kernel/atom.h"
#include "core/kernel/class.h"
#include "core/kernel/kernel_internal.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/systhread.h"
#include "noxremote/noxremote.h"
#include "noxremote/noxremote_log.h"
#include "noxremote/remote_transport.h"

using nox_kernel_internal::as_method;

namespace {

// A pipe gives no end of stream when its peer closes (the toolkit keeps its reading end open for
// writing too), so waiting for the peer to go away ends at the first read that stays empty this
// long.
constexpr int kDisconnectReadTimeoutMs = 100;

// Open while a handed-off connection lives; shared by the listener and that connection, so either
// may be freed first.
struct PipeGate {
    std::mutex lock;
    std::condition_variable cond;
    bool busy = false;
};

struct PipeState {
    std::unique_ptr<juce::NamedPipe> pipe;
    t_systhread listenthread = nullptr;
    std::atomic<bool> stop{false};
    t_object *handler = nullptr;
    t_symbol *pipename = nullptr;
    char firstbyte = 0;
    bool hasfirstbyte = false;
    std::mutex current_lock;              // guards current
    juce::NamedPipe *current = nullptr;   // the pipe the accepting thread waits on
    std::shared_ptr<PipeGate> gate;       // a listener's gate, or the one its peer keeps busy
};

struct t_namedpipeconnection {
    t_object ob;
    PipeState *st;
};

t_noxclass *s_pipe_class = nullptr;

long namedpipeconnection_stoplistening(t_namedpipeconnection *x);

t_namedpipeconnection *pipe_alloc(std::unique_ptr<juce::NamedPipe> pipe, t_object *handler)
{
    namedpipeconnection_initclass();
    if (!s_pipe_class)
        return nullptr;
    auto *x = static_cast<t_namedpipeconnection *>(object_alloc(s_pipe_class));
    if (!x)
        return nullptr;
    x->st = new PipeState;
    x->st->pipe = pipe ? std::move(pipe) : std::make_unique<juce::NamedPipe>();
    x->st->handler = handler;
    return x;
}

void *namedpipeconnection_new_method(t_symbol *, long, t_atom *)
{
    return pipe_alloc(nullptr, nullptr);
}

void namedpipeconnection_free(t_namedpipeconnection *x)
{
    if (!x->st)
        return;
    namedpipeconnection_stoplistening(x);
    x->st->pipe->close();
    if (std::shared_ptr<PipeGate> gate = x->st->gate) {
        {
            std::lock_guard<std::mutex> g(gate->lock);
            gate->busy = false;
        }
        gate->cond.notify_all();
    }
    delete x->st;
    x->st = nullptr;
}

bool pipe_open(t_namedpipeconnection *x)
{
    return x->st && x->st->pipe && x->st->pipe->isOpen();
}

long namedpipeconnection_connect(t_namedpipeconnection *x, t_symbol *name)
{
    if (!x->st || !name || !name->name || !*name->name)
        return -1;
    return x->st->pipe->openExisting(juce::String::fromUTF8(name->name)) ? 0 : -1;
}

long namedpipeconnection_disconnect(t_namedpipeconnection *x)
{
    if (!pipe_open(x))
        return -1;
    x->st->pipe->close();
    return 0;
}

void *namedpipeconnection_listenthread(void *arg)
{
    auto *x = static_cast<t_namedpipeconnection *>(arg);
    PipeState *st = x->st;
    const juce::String name = juce::String::fromUTF8(st->pipename->name);
    while (!st->stop.load()) {
        auto pipe = std::make_unique<juce::NamedPipe>();
        if (!pipe->createNewPipe(name, false)) {
            systhread_sleep(5); // a pipe that cannot be made now: try again without spinning
            continue;
        }
        t_namedpipeconnection *peer = pipe_alloc(std::move(pipe), st->handler);
        if (!peer)
            continue;
        juce::NamedPipe *p = peer->st->pipe.get();
        {
            std::lock_guard<std::mutex> g(st->current_lock);
            if (st->stop.load()) {
                object_free(peer);
                break;
            }
            st->current = p;
        }
        char c = 0;
        int n = p->read(&c, 1, -1);
        {
            std::lock_guard<std::mutex> g(st->current_lock);
            st->current = nullptr;
        }
        // A read cancelled by "stoplistening" may still deliver the byte the cancel wrote.
        if (n == 1 && !st->stop.load()) {
            peer->st->firstbyte = c;
            peer->st->hasfirstbyte = true;
            {
                std::lock_guard<std::mutex> g(st->gate->lock);
                st->gate->busy = true;
            }
            peer->st->gate = st->gate;
            if (noxremote_handoff(st->handler, &peer->ob) == 0) {
                std::unique_lock<std::mutex> g(st->gate->lock);
                st->gate->cond.wait(g, [st] { return !st->gate->busy || st->stop.load(); });
                continue;
            }
        }
        object_free(peer);
    }
    return nullptr;
}

long namedpipeconnection_startlistening(t_namedpipeconnection *x, t_symbol *, long argc, t_atom *argv)
{
    if (!x->st || argc < 2 || !argv || atom_gettype(argv) != atomtype_sym)
        return -1;
    t_symbol *name = atom_getsym(argv);
    if (!name || !name->name || !*name->name)
        return -1;
    namedpipeconnection_stoplistening(x);
    PipeState *st = x->st;
    st->pipename = name;
    st->handler = static_cast<t_object *>(atom_getobj(argv + 1));
    st->stop.store(false);
    st->gate = std::make_shared<PipeGate>();
    if (systhread_create(namedpipeconnection_listenthread, x, 0, 0, 0, &st->listenthread) != 0) {
        st->listenthread = nullptr;
        return -1;
    }
    return 0;
}

long namedpipeconnection_stoplistening(t_namedpipeconnection *x)
{
    PipeState *st = x->st;
    if (!st || !st->listenthread)
        return 0;
    {
        // Set under the gate's lock, so a listener about to wait on the gate sees it.
        std::lock_guard<std::mutex> g(st->gate->lock);
        st->stop.store(true);
    }
    st->gate->cond.notify_all();
    {
        std::lock_guard<std::mutex> g(st->current_lock);
        if (st->current)
            st->current->close(); // cancels the pending read; returns once it has ended
    }
    systhread_join(st->listenthread, nullptr);
    st->listenthread = nullptr;
    return 0;
}

long namedpipeconnection_isconnected(t_namedpipeconnection *x)
{
    return pipe_open(x) ? 1 : 0;
}

long namedpipeconnection_write(t_namedpipeconnection *x, const char *bytes, long count)
{
    if (!pipe_open(x))
        return 0;
    if (count < 0 || count > 0x7fffffff || (count > 0 && !bytes))
        return -1;
    return x->st->pipe->write(bytes, static_cast<int>(count), -1);
}

long namedpipeconnection_read(t_namedpipeconnection *x, char *bytes, long count)
{
    if (!pipe_open(x) || !bytes || count <= 0 || count > 0x7fffffff)
        return 0;
    PipeState *st = x->st;
    if (st->hasfirstbyte) {
        st->hasfirstbyte = false;
        bytes[0] = st->firstbyte;
        if (count == 1)
            return 1;
        int n = st->pipe->read(bytes + 1, static_cast<int>(count - 1), 1);
        return n > 0 ? n + 1 : 1;
    }
    return st->pipe->read(bytes, static_cast<int>(count), -1);
}

long pipe_readbyte(void *ctx, char *c)
{
    return namedpipeconnection_read(static_cast<t_namedpipeconnection *>(ctx), c, 1) == 1 ? 1 : 0;
}

long namedpipeconnection_readline(t_namedpipeconnection *x, char **text, long *length)
{
    if (!pipe_open(x) || !text || !length)
        return -1;
    return static_cast<long>(noxremote_readline_bytes(pipe_readbyte, x, text, length, nullptr));
}

void namedpipeconnection_waitforclientdisconnect(t_namedpipeconnection *x)
{
    if (!pipe_open(x))
        return;
    char c;
    while (x->st->pipe->read(&c, 1, kDisconnectReadTimeoutMs) == 1) {
    }
}

} // namespace

void namedpipeconnection_initclass(void)
{
    static std::once_flag once;
    std::call_once(once, [] {
        t_noxclass *c = class_new("namedpipeconnection", as_method(namedpipeconnection_new_method),
                                  as_method(namedpipeconnection_free), sizeof(t_namedpipeconnection),
                                  nullptr, atomtype_gimme, 0);
        if (!c)
            return;
        class_addmethod(c, as_method(namedpipeconnection_connect), "connect", atomtype_private, 0);
        class_addmethod(c, as_method(namedpipeconnection_disconnect), "disconnect", atomtype_private, 0);
        class_addmethod(c, as_method(namedpipeconnection_startlistening), "startlistening", atomtype_gimme, 0);
        class_addmethod(c, as_method(namedpipeconnection_stoplistening), "stoplistening", atomtype_private, 0);
        class_addmethod(c, as_method(namedpipeconnection_isconnected), "isconnected", atomtype_private, 0);
        class_addmethod(c, as_method(namedpipeconnection_write), "write", atomtype_private, 0);
        class_addmethod(c, as_method(namedpipeconnection_read), "read", atomtype_private, 0);
        class_addmethod(c, as_method(namedpipeconnection_readline), "readline", atomtype_private, 0);
        class_addmethod(c, as_method(namedpipeconnection_waitforclientdisconnect),
                        "waitforclientdisconnect", atomtype_private, 0);
        class_register(gensym("nobox"), c);
        s_pipe_class = c;
    });
}

t_object *namedpipeconnection_new(void)
{
    t_namedpipeconnection *x = pipe_alloc(nullptr, nullptr);
    return x ? &x->ob : nullptr;
}
