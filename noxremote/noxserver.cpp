// The remote-control server.
//
// Threads: the listener's accepting thread hands each connection to a detached connection thread,
// which reads the request, queues a context and waits for it; the main thread runs the queued
// contexts (from the server's queue element, or while one of its own client calls waits). The
// state the threads share (pending list, its lock and condition) is a reference-counted core:
// the server object, each connection thread and each context hold a reference, so a connection
// thread still running when the server is freed never touches freed memory. The listener is not
// handed the server object itself but a relay made once and never freed, which finds the running
// server's core when a connection arrives; a connection handed off while the server is being
// freed therefore meets either the running server or none, and is closed in the second case.
#include "noxremote/noxserver.h"

#include <stddef.h>
#include <string.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <vector>

#include "core/files/remotepathsync.h"
#include "core/formats/tokenizer.h"
#include "core/kernel/atom.h"
#include "core/kernel/attr.h"
#include "core/kernel/class.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/kernel_internal.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/quittask.h"
#include "core/kernel/registry.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/kernel/systhread.h"
#include "core/sched/defer.h"
#include "core/sched/qelem.h"
#include "core/shell/nox_remote.h"
#include "core/shell/post.h"
#include "noxremote/noxremote.h"
#include "noxremote/noxremote_log.h"
#include "noxremote/noxserver_internal.h"
#include "noxremote/remote_transport.h"
#include "noxremote/remoteobject.h"
#include "noxremote/remotetoken.h"

using nox_kernel_internal::as_method;

namespace {

struct Context;

// The state shared by the server object, its connection threads and its contexts.
struct Core {
    std::mutex m;
    std::condition_variable_any cv;
    std::vector<Context *> pending; // arrival order
    std::atomic<long> npending{0};  // pending.size(), readable without m (and while holding it)
    std::atomic<long> refs{1};
    bool closed = false;          // under m: the server was freed; nothing more is queued
    char token[NOXREMOTE_TOKEN_CHARS + 1] = ""; // the session token (empty: none could be made)
    t_object *server = nullptr;   // main thread only: the server object, null once freed
    t_qelem *qelem = nullptr;     // set under m while !closed
};

void core_retain(Core *c) { c->refs.fetch_add(1, std::memory_order_relaxed); }

void core_release(Core *c)
{
    if (c->refs.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete c;
}

typedef struct _noxserver {
    t_object ob;
    t_atom startparam;
    t_object *listener;
    t_atom_long nextid;
    t_symbol *peerurl;
    Core *core;
    std::map<t_atom_long, t_object *> *table; // id -> serverobject record
} t_noxserver;

typedef struct _serverobject {
    t_object ob;
    t_symbol *name;
    t_atom_long id;
    long owned;
} t_serverobject;

// One request: read on its connection thread, run on the main thread.
struct Context {
    t_object ob;
    Core *core;
    t_object *connection;
    t_symbol *selector;
    long argc;
    t_atom *argv;
    long flags;
    long contentlength;
    char *content;
    std::mutex *m;
    std::condition_variable *cv;
    bool done;    // under m
    bool replied; // set on the main thread before done
};

t_noxclass *s_server_class = nullptr;
t_noxclass *s_context_class = nullptr;
t_noxclass *s_serverobject_class = nullptr;
t_noxclass *s_relay_class = nullptr;
t_object *s_relay = nullptr;

// The running server: the object on the main thread; its core for connection threads.
t_noxserver *s_running = nullptr;
std::mutex s_run_mutex;
Core *s_run_core = nullptr; // under s_run_mutex, with a reference of its own

Context *s_current = nullptr; // main thread: the request being run
long s_entercount = 0;        // main thread: nesting of serviceconnections

std::mutex s_cmdline_mutex;
char *s_commandline = nullptr;

t_symbol *S(const char *s) { return gensym(s); }

bool isnonemptysym(const t_atom *a)
{
    return a && atom_gettype(a) == atomtype_sym && atom_getsym(a) && atom_getsym(a)->name &&
           atom_getsym(a)->name[0];
}

// ---- what a peer may reach ------------------------------------------------------------------------

// One class a peer may reach: whether it may make objects of it, find them by name, which
// messages it may send them (and whether each one's object result is handed over to the caller)
// and which attributes it may get and set. Main thread only (requests run there; entries are
// added at start-up). See docs/remote-control.md.
struct Access {
    bool make = false;
    bool get = false;
    std::map<t_symbol *, bool> messages; // selector -> its object result is the caller's
    std::set<t_symbol *> readable, writable;
};

std::map<t_symbol *, Access> &access_table()
{
    static std::map<t_symbol *, Access> table;
    return table;
}

const Access *access_of(t_object *o)
{
    t_symbol *cls = o ? object_classname(o) : nullptr;
    auto it = cls ? access_table().find(cls) : access_table().end();
    return it == access_table().end() ? nullptr : &it->second;
}

void refuse_reach(const char *what, t_symbol *name, t_symbol *cls)
{
    noxremote_refusal("a peer may not %s \"%s\"%s%s", what, name && name->name ? name->name : "",
                      cls ? " of class " : "", cls && cls->name ? cls->name : "");
}

// ---- serverobject ------------------------------------------------------------------------------

void serverobject_free(t_serverobject *x)
{
    if (x->owned && x->name && x->name->thing) {
        t_object *o = x->name->thing;
        x->name->thing = nullptr;
        object_free(o);
    }
}

t_object *serverobject_new(t_symbol *name, t_atom_long id, long owned)
{
    auto *x = static_cast<t_serverobject *>(object_alloc(s_serverobject_class));
    if (!x)
        return nullptr;
    x->name = name;
    x->id = id;
    x->owned = owned;
    return &x->ob;
}

// ---- the object table --------------------------------------------------------------------------

// The object behind an id: always through the record's name, as it is bound now.
t_object *noxserver_getobjectfromid(t_noxserver *x, t_atom_long id)
{
    t_serverobject *so = nullptr;
    if (x && x->table) {
        auto it = x->table->find(id);
        if (it != x->table->end())
            so = reinterpret_cast<t_serverobject *>(it->second);
    }
    t_object *o = so && so->name ? so->name->thing : nullptr;
    if (!o)
        noxremote_cpost(0, "noxserver_getobjectfromid: NULL object: so=%p bound_symbol=%s\n",
                        static_cast<void *>(so), so && so->name ? so->name->name : "(null)");
    return o;
}

// Hands out the next id for the name; 0 when no server runs any more or the record is not made.
t_atom_long noxserver_store(t_noxserver *x, t_symbol *name, long owned)
{
    if (!x || !x->table)
        return 0;
    t_object *rec = serverobject_new(name, x->nextid, owned);
    if (!rec)
        return 0;
    t_atom_long id = x->nextid++;
    (*x->table)[id] = rec;
    return id;
}

// ---- requests ----------------------------------------------------------------------------------

t_noxserver *context_server(Context *x) { return reinterpret_cast<t_noxserver *>(x->core->server); }

void context_reply(Context *x, const char *selector, long argc, t_atom *argv, long contentlength = 0,
                   const char *content = nullptr)
{
    x->replied = true;
    noxremote_sendmessage(x->connection, S(selector), argc, argv, 0, contentlength, content);
}

void reply_code_id(Context *x, const char *selector, t_noxerr err, t_atom_long id, t_atom *rv)
{
    t_atom av[2];
    atom_setlong(av, err);
    atom_setlong(av + 1, err == 0 ? id : 0);
    context_reply(x, selector, 2, av);
    if (rv)
        atom_setlong(rv, err);
}

void reply_code(Context *x, const char *selector, t_noxerr err, t_atom *rv)
{
    t_atom a;
    atom_setlong(&a, err);
    context_reply(x, selector, 1, &a);
    if (rv)
        atom_setlong(rv, err);
}

t_noxerr context_object_new_typed(Context *x, t_symbol *, long argc, t_atom *argv, t_atom *rv)
{
    const char *reply = "object_new_typed_response";
    if (argc < 2 || !isnonemptysym(argv) || !isnonemptysym(argv + 1)) {
        reply_code_id(x, reply, -1, 0, rv);
        return -1;
    }
    t_symbol *ns = atom_getsym(argv), *cls = atom_getsym(argv + 1);
    auto allowed = access_table().find(cls);
    if (allowed == access_table().end() || !allowed->second.make) {
        refuse_reach("make an object of the class", cls, nullptr);
        reply_code_id(x, reply, -1, 0, rv);
        return -1;
    }
    t_object *o = nullptr;
    for (int attempt = 0; attempt < 2 && !o; attempt++) {
        o = static_cast<t_object *>(object_new_typed(ns, cls, argc - 2, argv + 2));
        if (o)
            break;
        cpost("loading audio lib!\n");
        if (attempt == 0 && !S("dsp")->thing) {
            // Making (and freeing) an oscillator loads the audio extension, whose classes the
            // request may need; without the extension nothing is made.
            if (t_object *c = static_cast<t_object *>(newinstance(S("cycle~"), 0, nullptr)))
                object_free(c);
        }
    }
    t_atom_long id = 0;
    if (o && object_classname(o) != cls) {
        // The constructor answered an object of another class, which the table does not cover.
        refuse_reach("make an object of the class", object_classname(o), nullptr);
        object_free(o);
        o = nullptr;
    }
    if (o) {
        t_symbol *name = symbol_unique();
        name->thing = o;
        id = noxserver_store(context_server(x), name, 1);
        if (!id) { // the server went away while the object was made
            name->thing = nullptr;
            object_free(o);
        }
    }
    t_noxerr err = id ? 0 : -1;
    reply_code_id(x, reply, err, id, rv);
    return err;
}

t_noxerr context_object_get(Context *x, t_symbol *, long argc, t_atom *argv, t_atom *rv)
{
    const char *reply = "object_get_response";
    t_atom_long id = 0;
    if (argc >= 1 && isnonemptysym(argv) && atom_getsym(argv)->thing) {
        const Access *a = access_of(atom_getsym(argv)->thing);
        if (a && a->get)
            id = noxserver_store(context_server(x), atom_getsym(argv), 0);
        else
            refuse_reach("reach the object named", atom_getsym(argv), object_classname(atom_getsym(argv)->thing));
    }
    t_noxerr err = id ? 0 : -1;
    reply_code_id(x, reply, err, id, rv);
    return err;
}

t_noxerr context_object_free(Context *x, t_symbol *, long argc, t_atom *argv, t_atom *rv)
{
    t_noxerr err = -1;
    t_noxserver *srv = context_server(x);
    if (argc >= 1 && srv && srv->table) {
        auto it = srv->table->find(atom_getlong(argv));
        if (it != srv->table->end()) {
            t_object *rec = it->second;
            srv->table->erase(it);
            object_free(rec);
            err = 0;
        }
    }
    reply_code(x, "object_free_response", err, rv);
    return err;
}

t_noxerr context_object_method_typed(Context *x, t_symbol *, long argc, t_atom *argv, t_atom *rv)
{
    const char *reply = "object_method_typed_response";
    t_object *o = argc >= 2 ? noxserver_getobjectfromid(context_server(x), atom_getlong(argv)) : nullptr;
    if (!o || !isnonemptysym(argv + 1)) {
        reply_code(x, reply, -1, rv);
        return -1;
    }
    t_symbol *sel = atom_getsym(argv + 1);
    const Access *a = access_of(o);
    auto entry = a ? a->messages.find(sel) : std::map<t_symbol *, bool>::const_iterator{};
    if (!a || entry == a->messages.end()) {
        refuse_reach("send the message", sel, object_classname(o));
        reply_code(x, reply, -1, rv);
        return -1;
    }
    const bool handedover = entry->second;
    noxremote_cpost(0, "noxservercontext_object_method_typed: calling %s method on %p\n", sel->name,
                    static_cast<void *>(o));
    t_atom result;
    result.type = atomtype_none;
    result.value.w_long = 0;
    t_noxerr err = object_method_typed(o, sel, argc - 2, argv + 2, &result);
    t_handle h = nullptr;
    if (atom_gettype(&result) == atomtype_obj) {
        auto *ro = static_cast<t_object *>(atom_getobj(&result));
        if (!ro) {
            atom_setlong(&result, 0);
        } else {
            if (zgetfn(ro, S("serializeblob"))) {
                atom_setsym(&result, object_classname(ro));
                object_method(ro, S("serializeblob"), &h);
            } else {
                cpost("noxservercontext_object_method_typed: object atom but no serializeblob\n");
                atom_setlong(&result, 0);
            }
            // Only a result the method handed over is the server's to free; one it merely
            // answered (an object it keeps, such as a box's subpatcher) stays its owner's.
            if (handedover)
                object_free(ro);
        }
    }
    t_atom av[2];
    atom_setlong(av, err);
    av[1] = result;
    long size = h ? static_cast<long>(sysmem_handlesize(h)) : 0;
    context_reply(x, reply, 2, av, size, size > 0 ? *h : nullptr);
    if (h)
        sysmem_freehandle(h);
    if (rv)
        atom_setlong(rv, err);
    return err;
}

bool attr_reachable(t_object *o, t_symbol *attr, bool set)
{
    const Access *a = access_of(o);
    if (a && (set ? a->writable : a->readable).count(attr))
        return true;
    refuse_reach(set ? "set the attribute" : "get the attribute", attr, object_classname(o));
    return false;
}

t_noxerr context_object_attr_setvalueof(Context *x, t_symbol *, long argc, t_atom *argv, t_atom *rv)
{
    t_noxerr err = -1;
    t_object *o = argc >= 2 ? noxserver_getobjectfromid(context_server(x), atom_getlong(argv)) : nullptr;
    if (o && isnonemptysym(argv + 1) && !attr_reachable(o, atom_getsym(argv + 1), true))
        o = nullptr;
    if (o && isnonemptysym(argv + 1)) {
        noxremote_cpost(0, "noxservercontext_object_attr_setvalueof: attrname=%s and obj=%p\n",
                        atom_getsym(argv + 1)->name, static_cast<void *>(o));
        err = object_attr_setvalueof(o, atom_getsym(argv + 1), argc - 2, argv + 2);
    }
    reply_code(x, "object_attr_setvalueof_response", err, rv);
    return err;
}

t_noxerr context_object_attr_getvalueof(Context *x, t_symbol *, long argc, t_atom *argv, t_atom *rv)
{
    t_noxerr err = -1;
    long ac = 0;
    t_atom *av = nullptr;
    t_object *o = argc >= 2 ? noxserver_getobjectfromid(context_server(x), atom_getlong(argv)) : nullptr;
    if (o && isnonemptysym(argv + 1) && !attr_reachable(o, atom_getsym(argv + 1), false))
        o = nullptr;
    if (o && isnonemptysym(argv + 1)) {
        noxremote_cpost(0, "noxservercontext_object_attr_getvalueof: attrname=%s obj=%p\n",
                        atom_getsym(argv + 1)->name, static_cast<void *>(o));
        err = object_attr_getvalueof(o, atom_getsym(argv + 1), &ac, &av);
    }
    if (err != 0)
        ac = 0;
    std::vector<t_atom> out(static_cast<size_t>(ac) + 1);
    atom_setlong(out.data(), err);
    for (long i = 0; i < ac; i++)
        out[static_cast<size_t>(i) + 1] = av[i];
    context_reply(x, "object_attr_getvalueof_response", ac + 1, out.data());
    if (av)
        sysmem_freeptr(av);
    if (rv)
        atom_setlong(rv, err);
    return err;
}

// The selectors a peer may send. Anything else (including the kernel's own messages of every
// object, such as "free") is never dispatched.
bool known_request(t_symbol *s)
{
    static const char *const names[] = {"object_new_typed",       "object_get",
                                        "object_free",            "object_method_typed",
                                        "object_attr_setvalueof", "object_attr_getvalueof"};
    for (const char *n : names)
        if (s == S(n))
            return true;
    return false;
}

void context_finish(Context *x)
{
    std::lock_guard<std::mutex> g(*x->m);
    x->done = true;
    x->cv->notify_all();
}

// Runs one request on the main thread.
void noxservercontext_processconnection(Context *x)
{
    Context *previous = s_current;
    s_current = x;
    if (x->selector && known_request(x->selector)) {
        t_atom rv;
        atom_setlong(&rv, 0);
        object_method_typed(&x->ob, x->selector, x->argc, x->argv, &rv);
    } else {
        error("remote control: unknown request \"%s\": connection closed",
              x->selector ? x->selector->name : "");
    }
    s_current = previous;
    if (x->argv)
        sysmem_freeptr(x->argv);
    x->argv = nullptr;
    x->argc = 0;
    if (x->content)
        sysmem_freeptr(x->content);
    x->content = nullptr;
    x->contentlength = 0;
    context_finish(x);
}

void context_free(Context *x)
{
    if (x->argv)
        sysmem_freeptr(x->argv);
    if (x->content)
        sysmem_freeptr(x->content);
    if (x->connection)
        object_free(x->connection);
    delete x->m;
    delete x->cv;
    if (x->core)
        core_release(x->core);
}

Context *context_new(Core *core, t_object *connection)
{
    auto *x = static_cast<Context *>(object_alloc(s_context_class));
    if (!x)
        return nullptr;
    core_retain(core);
    x->core = core;
    x->connection = connection;
    x->m = new std::mutex;
    x->cv = new std::condition_variable;
    return x;
}

// ---- accepting a request (connection thread) ---------------------------------------------------

long noxserver_handleconnection_core(Core *core, t_object *connection)
{
    noxremote_cpost(0, "noxserver_handleconnection in\n");
    // A local-socket peer of this user (checked when it was accepted) needs no token; every other
    // peer must present the session token in its request, or is closed before anything runs.
    static t_symbol *const s_peerverified = S("peerverified");
    const bool verified = zgetfn(connection, s_peerverified) && object_method(connection, s_peerverified);
    const char *token = verified ? nullptr : core->token;
    if (token && !*token) {
        noxremote_refusal("refused a connection: this session has no token");
        object_free(connection);
        return -1;
    }
    t_symbol *sel = nullptr;
    long argc = 0, flags = 0, len = 0;
    t_atom *argv = nullptr;
    char *content = nullptr;
    if (noxremote_readrequest(connection, token, &sel, &argc, &argv, &flags, &len, &content) != 0) {
        if (token)
            noxremote_refusal("closed a connection whose request did not carry the session token or could "
                              "not be read");
        object_free(connection);
        return -1;
    }
    Context *x = context_new(core, connection);
    if (!x) {
        if (argv)
            sysmem_freeptr(argv);
        if (content)
            sysmem_freeptr(content);
        object_free(connection);
        return -1;
    }
    x->selector = sel;
    x->argc = argc;
    x->argv = argv;
    x->flags = flags;
    x->contentlength = len;
    x->content = content;

    bool queued = false;
    {
        std::lock_guard<std::mutex> g(core->m);
        if (!core->closed) {
            core->pending.push_back(x);
            core->npending.store(static_cast<long>(core->pending.size()));
            if (core->qelem)
                qelem_set(core->qelem);
            core->cv.notify_all();
            queued = true;
        }
    }
    if (queued) {
        std::unique_lock<std::mutex> l(*x->m);
        x->cv->wait(l, [x] { return x->done; });
    }
    if (x->replied) {
        noxremote_cpost(0, "noxserver_handleconnection: calling waitforclientdisconnect\n");
        object_method(connection, S("waitforclientdisconnect"));
        noxremote_cpost(0, "noxserver_handleconnection: back from waitforclientdisconnect \n");
    }
    // A request that was not answered (unknown, or the server was freed first) has its connection
    // closed at once, so the client's read ends instead of waiting for a reply that never comes.
    object_free(&x->ob); // frees the connection too
    return 0;
}

// The relay's "handleconnection": runs on the connection's own thread.
void *relay_handleconnection(t_object *, t_object *connection)
{
    Core *core = nullptr;
    {
        std::lock_guard<std::mutex> g(s_run_mutex);
        core = s_run_core;
        if (core)
            core_retain(core);
    }
    if (!core) {
        object_free(connection);
        return reinterpret_cast<void *>(static_cast<t_ptr_int>(-1));
    }
    long r = noxserver_handleconnection_core(core, connection);
    core_release(core);
    return reinterpret_cast<void *>(static_cast<t_ptr_int>(r));
}

// "remotetoken" (text, size): the session token, for a TCP listener to publish. 0, or -1 when
// there is none or it does not fit.
void *copy_token(Core *core, char *out, t_ptr_int size)
{
    if (!core || !out || !core->token[0] || size <= static_cast<t_ptr_int>(strlen(core->token)))
        return reinterpret_cast<void *>(static_cast<t_ptr_int>(-1));
    snprintf(out, static_cast<size_t>(size), "%s", core->token);
    return nullptr;
}

void *relay_remotetoken(t_object *, char *out, t_ptr_int size)
{
    std::lock_guard<std::mutex> g(s_run_mutex);
    return copy_token(s_run_core, out, size);
}

void *noxserver_remotetoken(t_noxserver *x, char *out, t_ptr_int size) { return copy_token(x->core, out, size); }

// "handleconnection" of the server object itself (code that hands it a connection by name).
void *noxserver_handleconnection(t_noxserver *x, t_object *connection)
{
    if (!x || !x->core) {
        object_free(connection);
        return reinterpret_cast<void *>(static_cast<t_ptr_int>(-1));
    }
    return reinterpret_cast<void *>(static_cast<t_ptr_int>(noxserver_handleconnection_core(x->core, connection)));
}

// ---- the server object -------------------------------------------------------------------------

void noxserver_qfn(void *) { noxserver_serviceconnections(0); }

void noxserver_quittask(t_object *x) { object_free(x); }

void *noxserver_alloc(void)
{
    auto *x = static_cast<t_noxserver *>(object_alloc(s_server_class));
    if (!x)
        return nullptr;
    atom_setlong(&x->startparam, 0);
    x->nextid = 1;
    x->table = new std::map<t_atom_long, t_object *>;
    x->core = new Core;
    x->core->server = &x->ob;
    if (noxremote_token_make(x->core->token, sizeof x->core->token) != 0)
        error("remote control: no random bytes for a session token; TCP connections will be refused");
    x->core->qelem = qelem_new(x, noxserver_qfn);
    return x;
}

void noxserver_free(t_noxserver *x)
{
    quittask_remove2(as_method(noxserver_quittask), x);
    if (S("s_noxserver_instance")->thing == &x->ob)
        S("s_noxserver_instance")->thing = nullptr;
    noxserver_stop(&x->ob);
    if (s_running == x) {
        s_running = nullptr;
        std::lock_guard<std::mutex> g(s_run_mutex);
        if (s_run_core == x->core) {
            core_release(s_run_core);
            s_run_core = nullptr;
        }
    }
    std::vector<Context *> abandoned;
    t_qelem *q = nullptr;
    {
        std::lock_guard<std::mutex> g(x->core->m);
        x->core->closed = true;
        x->core->server = nullptr;
        abandoned.swap(x->core->pending);
        x->core->npending.store(0);
        q = x->core->qelem;
        x->core->qelem = nullptr;
    }
    for (Context *c : abandoned)
        context_finish(c); // not run: its thread closes the connection
    if (q)
        qelem_free(q);
    // The records go; the objects made on request stay alive under their names.
    for (auto &e : *x->table) {
        reinterpret_cast<t_serverobject *>(e.second)->owned = 0;
        object_free(e.second);
    }
    delete x->table;
    x->table = nullptr;
    core_release(x->core);
    x->core = nullptr;
}

void noxserver_startlistening(t_noxserver *x, t_symbol *, short, t_atom *)
{
    if (!x->listener)
        return;
    t_atom av[2];
    av[0] = x->startparam;
    atom_setobj(av + 1, s_relay);
    t_atom rv;
    atom_setlong(&rv, 0);
    t_symbol *s = S("startlistening");
    long r = static_cast<long>(
        reinterpret_cast<t_ptr_int>(object_method(x->listener, s, s, reinterpret_cast<void *>(2L), av)));
    if (r != 0) {
        if (atom_gettype(&x->startparam) == atomtype_long)
            error("remote control: cannot listen on port %lld", static_cast<long long>(atom_getlong(&x->startparam)));
        else
            error("remote control: cannot listen on the local socket %s", atom_getsym(&x->startparam)->name);
    }
}

} // namespace

// ---- interface ---------------------------------------------------------------------------------

void noxserver_initclasses(void)
{
    static std::once_flag once;
    std::call_once(once, [] {
        const int C = atomtype_private, GB = atomtype_gimmeback;
        t_noxclass *c = class_new("noxserver", as_method(noxserver_alloc), as_method(noxserver_free),
                                  sizeof(t_noxserver), nullptr, 0, 0);
        class_addmethod(c, as_method(noxserver_start), "start", atomtype_gimme, 0);
        class_addmethod(c, as_method(noxserver_stop), "stop", C, 0);
        class_addmethod(c, as_method(noxserver_handleconnection), "handleconnection", C, 0);
        class_addmethod(c, as_method(noxserver_remotetoken), "remotetoken", C, 0);
        class_addattr(c, attr_offset_new("startparam", _sym_atom, 0, nullptr, nullptr,
                                         static_cast<long>(offsetof(t_noxserver, startparam))));
        class_register(_sym_nobox, c);
        s_server_class = c;

        c = class_new("noxservercontext", nullptr, as_method(context_free), sizeof(Context), nullptr, 0, 0);
        class_addmethod(c, as_method(context_object_new_typed), "object_new_typed", GB, 0);
        class_addmethod(c, as_method(context_object_get), "object_get", GB, 0);
        class_addmethod(c, as_method(context_object_free), "object_free", GB, 0);
        class_addmethod(c, as_method(context_object_method_typed), "object_method_typed", GB, 0);
        class_addmethod(c, as_method(context_object_attr_setvalueof), "object_attr_setvalueof", GB, 0);
        class_addmethod(c, as_method(context_object_attr_getvalueof), "object_attr_getvalueof", GB, 0);
        class_register(_sym_nobox, c);
        s_context_class = c;

        c = class_new("serverobject", nullptr, as_method(serverobject_free), sizeof(t_serverobject), nullptr, 0, 0);
        class_register(_sym_nobox, c);
        s_serverobject_class = c;

        // What remote use in this system needs: the search path's mirror of a peer reaches this
        // process's mirror object by name and tells it the folders added and removed.
        noxserver_allowclass(S("remotenoxpathsync"), 0, 1);
        noxserver_allowmessage(S("remotenoxpathsync"), S("addpath"), 0);
        noxserver_allowmessage(S("remotenoxpathsync"), S("removepath"), 0);
    });
}

t_object *noxserver_new(void)
{
    noxremote_init();
    if (s_running)
        return nullptr;
    static std::once_flag relay_once;
    std::call_once(relay_once, [] {
        // The listener's handler: made once, never freed (see the top of this file).
        s_relay_class = class_new("noxserverrelay", nullptr, nullptr, sizeof(t_object), nullptr, 0, 0);
        class_addmethod(s_relay_class, as_method(relay_handleconnection), "handleconnection", atomtype_private, 0);
        class_addmethod(s_relay_class, as_method(relay_remotetoken), "remotetoken", atomtype_private, 0);
        class_register(_sym_nobox, s_relay_class);
        s_relay = static_cast<t_object *>(object_alloc(s_relay_class));
    });
    auto *x = static_cast<t_noxserver *>(noxserver_alloc());
    if (!x)
        return nullptr;
    s_running = x;
    {
        std::lock_guard<std::mutex> g(s_run_mutex);
        core_retain(x->core);
        s_run_core = x->core;
    }
    S("s_noxserver_instance")->thing = &x->ob;
    quittask_install(as_method(noxserver_quittask), x);
    return &x->ob;
}

t_object *noxserver_running(void) { return s_running ? &s_running->ob : nullptr; }

void noxserver_allowclass(t_symbol *classname, long make, long get)
{
    if (!classname)
        return;
    Access &a = access_table()[classname];
    a.make = a.make || make;
    a.get = a.get || get;
}

void noxserver_allowmessage(t_symbol *classname, t_symbol *selector, long handsover)
{
    if (classname && selector)
        access_table()[classname].messages[selector] = handsover != 0;
}

void noxserver_allowattr(t_symbol *classname, t_symbol *attrname, long settable)
{
    if (!classname || !attrname)
        return;
    Access &a = access_table()[classname];
    a.readable.insert(attrname);
    if (settable)
        a.writable.insert(attrname);
}

t_atom_long noxserver_stop(t_object *server)
{
    auto *x = reinterpret_cast<t_noxserver *>(server);
    if (!x || !x->listener)
        return -1;
    t_object *l = x->listener;
    x->listener = nullptr;
    auto r = static_cast<t_atom_long>(reinterpret_cast<t_ptr_int>(object_method(l, S("stoplistening"))));
    object_free(l);
    return r;
}

t_atom_long noxserver_start(t_object *server, long argc, t_atom *argv)
{
    auto *x = reinterpret_cast<t_noxserver *>(server);
    if (!x)
        return -1;
    if (x->listener)
        noxserver_stop(server);
    char url[64];
    if (argc >= 1 && argv && atom_gettype(argv) == atomtype_long) {
        x->startparam = argv[0];
        snprintf(url, sizeof url, "noxremote://127.0.0.1:%lld", static_cast<long long>(atom_getlong(argv) + 1));
        x->peerurl = S(url);
    } else {
        atom_setsym(&x->startparam, S(NOXSERVER_LOCALSOCKET));
        x->peerurl = S(NOXSERVER_PEERSOCKET);
    }
    x->listener = tcpconnection_new();
    if (!x->listener)
        return -1;
    defer_low(x, as_method(noxserver_startlistening), nullptr, 0, nullptr);
    return 0;
}

void noxserver_setcommandline(const char *commandline)
{
    std::lock_guard<std::mutex> g(s_cmdline_mutex);
    if (s_commandline)
        sysmem_freeptr(s_commandline);
    s_commandline = nullptr;
    if (commandline) {
        size_t n = strlen(commandline);
        s_commandline = static_cast<char *>(sysmem_newptr(static_cast<t_ptr_size>(n + 1)));
        if (s_commandline)
            memcpy(s_commandline, commandline, n + 1);
    }
}

t_symbol *noxserver_getremoteurl(void)
{
    if (s_running)
        return s_running->peerurl;
    t_atom a;
    {
        std::lock_guard<std::mutex> g(s_cmdline_mutex);
        // Without a kept command line there is nothing to read (the old-system fallback to the
        // local socket does not apply here).
        if (!s_commandline)
            return nullptr;
        const char *p = strstr(s_commandline, "/sms ");
        if (!p)
            return nullptr;
        p += 5;
        long len = static_cast<long>(strlen(p));
        std::vector<char> text(p, p + len + 1);
        std::vector<char> token(static_cast<size_t>(len) + 2);
        char *t = text.data();
        long pos = 0;
        if (!readatom(token.data(), &t, &pos, len, &a))
            atom_setsym(&a, S(NOXSERVER_LOCALSOCKET)); // "/sms " with nothing after it
    }
    if (t_object *nox = S("nox")->thing)
        object_method_typed(nox, S("startnoxserver"), 1, &a, nullptr);
    else
        noxserver_startnoxserver(1, &a);
    return s_running ? s_running->peerurl : nullptr;
}

t_atom_long noxserver_getcontent(long *contentlength, char **content)
{
    if (!contentlength || !content)
        return -1;
    if (!s_current || !systhread_ismainthread()) {
        *contentlength = 0;
        *content = nullptr;
        return -1;
    }
    *contentlength = s_current->contentlength;
    *content = s_current->content;
    return 0;
}

void noxserver_serviceconnections(long fromread)
{
    if (!s_running || !systhread_ismainthread())
        return;
    Core *core = s_running->core;
    core_retain(core);
    s_entercount++;
    noxremote_cpost(0, "noxserver_serviceconnections: fromread=%s entercount=%d\n", fromread ? "true" : "false",
                    static_cast<int>(s_entercount));
    size_t i = 0;
    for (;;) {
        Context *c = nullptr;
        {
            std::lock_guard<std::mutex> g(core->m);
            while (i < core->pending.size() && fromread && (core->pending[i]->flags & 1))
                i++;
            if (i >= core->pending.size())
                break;
            c = core->pending[i];
            core->pending.erase(core->pending.begin() + static_cast<long>(i));
            core->npending.store(static_cast<long>(core->pending.size()));
        }
        noxservercontext_processconnection(c);
    }
    s_entercount--;
    core_release(core);
}

t_atom_long noxserver_readmessage_lock(void)
{
    if (!s_running)
        return -1;
    s_running->core->m.lock();
    return 0;
}

t_atom_long noxserver_readmessage_unlock(void)
{
    if (!s_running)
        return -1;
    s_running->core->m.unlock();
    return 0;
}

t_atom_long noxserver_readmessage_wait(void)
{
    if (!s_running)
        return -1;
    s_running->core->cv.wait(s_running->core->m);
    return 0;
}

t_atom_long noxserver_readmessage_signal(void)
{
    if (!s_running)
        return -1;
    s_running->core->cv.notify_all();
    return 0;
}

t_atom_long noxserver_connectionspending(void)
{
    if (!s_running)
        return 0;
    // Callable with the server's lock held (a waiting client call asks under it).
    return static_cast<t_atom_long>(s_running->core->npending.load());
}

void noxserver_startnoxserver(long argc, t_atom *argv)
{
    if (s_running)
        return;
    if (t_object *x = noxserver_new())
        noxserver_start(x, argc > 1 ? 1 : argc, argv);
}

void noxserver_stopnoxserver(void)
{
    if (s_running)
        object_free(&s_running->ob);
}

void noxserver_debugipc(long on) { noxremote_setdebug(on); }

namespace nox_noxserver {

void wake_main(std::atomic<bool> *done)
{
    Core *core = nullptr;
    {
        std::lock_guard<std::mutex> g(s_run_mutex);
        core = s_run_core;
        if (core)
            core_retain(core);
    }
    if (!core) {
        done->store(true);
        return;
    }
    {
        std::lock_guard<std::mutex> g(core->m);
        done->store(true);
        core->cv.notify_all();
    }
    core_release(core);
}

bool wait_main(std::atomic<bool> *done, long timeout_ms)
{
    if (!s_running)
        return false;
    Core *core = s_running->core;
    std::unique_lock<std::mutex> l(core->m);
    auto runnable = [core] {
        return std::any_of(core->pending.begin(), core->pending.end(), [](Context *c) { return !(c->flags & 1); });
    };
    if (!done->load() && !runnable())
        core->cv.wait_for(l, std::chrono::milliseconds(timeout_ms),
                          [&] { return done->load() || runnable(); });
    return true;
}

} // namespace nox_noxserver

// ---- hooks -------------------------------------------------------------------------------------

namespace {

void *pathsync_object_get(t_symbol *url, t_symbol *objectid)
{
    return url && objectid ? remote_object_get(url->name, objectid, 0, nullptr) : nullptr;
}

t_noxerr pathsync_object_method_typed(void *remote, t_symbol *s, long argc, t_atom *argv, t_atom *rv)
{
    return remote_object_method_typed(static_cast<t_object *>(remote), s, argc, argv, rv, 0, nullptr);
}

} // namespace

void noxremote_installhooks(void)
{
    t_nox_remotehooks h = {noxserver_startnoxserver, noxserver_stopnoxserver, noxserver_debugipc};
    nox_setremotehooks(&h);
    t_remotepathsync_hooks p = {noxserver_getremoteurl, pathsync_object_get, pathsync_object_method_typed};
    remotenoxpathsync_sethooks(&p);
}
