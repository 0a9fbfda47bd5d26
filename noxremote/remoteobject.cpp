// The remote-control client: proxies and the request calls, and the reading of a reply on the
// right thread.
#include "noxremote/remoteobject.h"

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "core/kernel/atom.h"
#include "core/kernel/class.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/kernel_internal.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/kernel/systhread.h"
#include "noxremote/noxremote.h"
#include "noxremote/noxremote_log.h"
#include "noxremote/noxserver.h"
#include "noxremote/noxserver_internal.h"
#include "noxremote/remote_transport.h"

using nox_kernel_internal::as_method;

namespace {

// The proxy's state: url is the peer every call goes to and id is the object's number there. Id 0
// means nothing remote stands behind the proxy, so proxy() turns it away and freeing it sends no
// "object_free".
typedef struct _remoteobject {
    t_object ob;
    t_symbol *url;
    t_atom_long id;
} t_remoteobject;

// Set by remoteobject_initclass, which remoteobject_new runs before each allocation.
t_noxclass *s_class = nullptr;
// Numbers each read so that its "in" and "out" log lines can be paired. It is atomic because
// noxremote_readrequest may be called on the main thread and on other threads.
std::atomic<int> s_callnumber{0};

// A short form of gensym, used for the selectors and request names below.
t_symbol *S(const char *s) { return gensym(s); }

// Opens this call's connection; null (and nothing left over) when it cannot be made.
t_object *remoteobject_createconnection(t_symbol *url)
{
    t_object *c = tcpconnection_new();
    if (!c)
        return nullptr;
    noxremote_cpost(0, "remoteobject_createconnection: calling connect\n");
    // "connect" answers 0 on success as the method's pointer-sized return, hence the cast; any
    // other value frees the connection and gives null.
    if (reinterpret_cast<t_ptr_int>(object_method(c, S("connect"), url)) != 0) {
        object_free(c);
        return nullptr;
    }
    return c;
}

// One reply as the calls need it.
struct Reply {
    // Filled by noxremote_readmessage. The destructor frees argv and content, so every return path
    // of the calls below releases them, and atoms the caller keeps must be copied out first.
    t_symbol *selector = nullptr;
    long argc = 0;
    t_atom *argv = nullptr;
    long contentlength = 0;
    char *content = nullptr;
    ~Reply()
    {
        if (argv)
            sysmem_freeptr(argv);
        if (content)
            sysmem_freeptr(content);
    }
};

// Connects, sends one request and reads its reply. 0 when a reply with the request's
// "_response" selector and at least `need` atoms came; -1 otherwise.
long remote_call(t_symbol *url, const char *request, long argc, t_atom *argv, long flags, long contentlength,
                 const char *content, long need, Reply *reply)
{
    t_object *c = remoteobject_createconnection(url);
    if (!c)
        return -1;
    // The reply is read only when the send succeeded. The connection is freed before the reply is
    // checked on every path, so no call leaves one open.
    long r = noxremote_sendmessage(c, S(request), argc, argv, flags, contentlength, content);
    if (r == 0)
        r = noxremote_readmessage(c, &reply->selector, &reply->argc, &reply->argv, nullptr, &reply->contentlength,
                                  &reply->content);
    object_free(c);
    if (r != 0)
        return -1;
    // For example, "object_get" expects "object_get_response". A reply with another selector, or
    // with fewer than need atoms (connect asks 2: code and id), is -1 even when it was read whole.
    std::string expected = std::string(request) + "_response";
    if (!reply->selector || expected != reply->selector->name || reply->argc < need)
        return -1;
    return 0;
}

void remoteobject_free(t_remoteobject *x)
{
    // A proxy that never got an id, after a failed connect or from object_new of the class, has
    // nothing at the peer, so no request is sent.
    if (!x->id || !x->url)
        return;
    t_atom a;
    atom_setlong(&a, x->id);
    Reply reply;
    remote_call(x->url, "object_free", 1, &a, 0, 0, nullptr, 1, &reply); // the answer is not used
}

t_remoteobject *remoteobject_new(const char *url)
{
    remoteobject_initclass();
    auto *x = static_cast<t_remoteobject *>(object_alloc(s_class));
    if (!x)
        return nullptr;
    x->url = S(url ? url : "");
    // Id starts at 0, so freeing the proxy before its connect succeeds tells the peer nothing.
    x->id = 0;
    return x;
}

// "object_new_typed" and "object_get": the proxy takes the id, or is freed.
t_object *remoteobject_connect(t_remoteobject *x, const char *request, long argc, t_atom *argv, long flags,
                               long contentlength, const char *content)
{
    Reply reply;
    // The reply's first atom is the peer's error code and the second the new id. Reply [0, 17]
    // gives id 17; [0, 0] or [-1, …] frees the proxy instead.
    if (remote_call(x->url, request, argc, argv, flags, contentlength, content, 2, &reply) == 0 &&
        atom_getlong(reply.argv) == 0 && atom_getlong(reply.argv + 1) != 0) {
        x->id = atom_getlong(reply.argv + 1);
        return &x->ob;
    }
    object_free(&x->ob); // id 0: the peer is not told
    return nullptr;
}

t_remoteobject *proxy(t_object *x)
{
    // The object is read as a proxy without a class check, so callers pass a remoteobject. Null,
    // id 0 or no url give null, and each call then answers -1.
    auto *r = reinterpret_cast<t_remoteobject *>(x);
    return r && r->id != 0 && r->url ? r : nullptr;
}

// The request atoms: [id, name, atoms...].
std::vector<t_atom> idrequest(t_remoteobject *x, t_symbol *name, long argc, const t_atom *argv)
{
    // Worked example: argc 2 with atoms a, b gives [id, name, a, b], four atoms. A negative argc
    // counts as 0, and with a null argv the extra slots stay zero-initialised atoms.
    std::vector<t_atom> av(static_cast<size_t>(argc > 0 ? argc : 0) + 2);
    atom_setlong(av.data(), x->id);
    atom_setsym(av.data() + 1, name);
    for (long i = 0; i < argc && argv; i++)
        av[static_cast<size_t>(i) + 2] = argv[i];
    return av;
}

// The reader thread of a reply read on the main thread.
struct ClientContext {
    // The pointers are the caller's out-parameters, written by the reader thread. The context
    // lives on the main thread's stack, so that thread joins the reader before leaving.
    t_object *connection;
    const char *token;
    t_symbol **selector;
    long *argc;
    t_atom **argv;
    long *flags;
    long *contentlength;
    char **content;
    // Written once by the reader before done is set, and read by the main thread only after the
    // join.
    t_atom_long result = -1;
    std::atomic<bool> done{false};
};

void *clientcontext_read(void *arg)
{
    auto *cc = static_cast<ClientContext *>(arg);
    // Runs on the reader thread, writing straight into the caller's out-parameters.
    cc->result = noxremote_doreadrequest(cc->connection, cc->token, cc->selector, cc->argc, cc->argv, cc->flags,
                                         cc->contentlength, cc->content);
    // Must come last: once done is set, the main thread may leave its loop and join, ending the
    // context's life.
    nox_noxserver::wake_main(&cc->done);
    return nullptr;
}

// A proxy with no peer and id 0 (what object_new of the class gives).
void *remoteobject_alloc(void) { return object_alloc(s_class); }

} // namespace

void remoteobject_initclass(void)
{
    // call_once registers the class once, even when first calls race on several threads.
    static std::once_flag once;
    std::call_once(once, [] {
        t_noxclass *c = class_new("remoteobject", as_method(remoteobject_alloc), as_method(remoteobject_free), sizeof(t_remoteobject),
                                  nullptr, 0, 0);
        class_register(_sym_nobox, c);
        s_class = c;
    });
}

// Reads the field by cast without a class check; null gives null.
t_symbol *remoteobject_geturl(t_object *x) { return x ? reinterpret_cast<t_remoteobject *>(x)->url : nullptr; }

t_atom_long remoteobject_getid(t_object *x) { return x ? reinterpret_cast<t_remoteobject *>(x)->id : 0; }

t_object *remote_object_new_typed_flags(const char *url, t_symbol *name_space, t_symbol *classname, long argc,
                                        t_atom *argv, long flags, long contentlength, const char *content)
{
    noxremote_init();
    if (!url || !name_space || !classname)
        return nullptr;
    t_remoteobject *x = remoteobject_new(url);
    if (!x)
        return nullptr;
    // Worked example: namespace nobox, class foo and one atom x give [nobox, foo, x], the same
    // layout as idrequest with two symbols in front.
    std::vector<t_atom> av(static_cast<size_t>(argc > 0 ? argc : 0) + 2);
    atom_setsym(av.data(), name_space);
    atom_setsym(av.data() + 1, classname);
    for (long i = 0; i < argc && argv; i++)
        av[static_cast<size_t>(i) + 2] = argv[i];
    // remoteobject_connect frees the proxy on failure, so a null result leaves nothing behind.
    return remoteobject_connect(x, "object_new_typed", static_cast<long>(av.size()), av.data(), flags,
                                contentlength, content);
}

t_object *remote_object_new_typed(const char *url, t_symbol *name_space, t_symbol *classname, long argc,
                                  t_atom *argv, long contentlength, const char *content)
{
    return remote_object_new_typed_flags(url, name_space, classname, argc, argv, 0, contentlength, content);
}

t_object *remote_object_get_flags(const char *url, t_symbol *name, long flags, long contentlength,
                                  const char *content)
{
    noxremote_init();
    if (!url || !name)
        return nullptr;
    t_remoteobject *x = remoteobject_new(url);
    if (!x)
        return nullptr;
    t_atom a;
    atom_setsym(&a, name);
    // The lookup sends the name alone; the peer answers with code and id as for a new object.
    return remoteobject_connect(x, "object_get", 1, &a, flags, contentlength, content);
}

t_object *remote_object_get(const char *url, t_symbol *name, long contentlength, const char *content)
{
    return remote_object_get_flags(url, name, 0, contentlength, content);
}

t_noxerr remote_object_method_typed_flags(t_object *ob, t_symbol *s, long argc, t_atom *argv, t_atom *rv,
                                          long flags, long contentlength, const char *content)
{
    // Cleared first so that each -1 return leaves rv as a none atom, not stale data.
    if (rv) {
        rv->type = atomtype_none;
        rv->value.w_long = 0;
    }
    t_remoteobject *x = proxy(ob);
    if (!x || !s)
        return -1;
    std::vector<t_atom> av = idrequest(x, s, argc, argv);
    Reply reply;
    if (remote_call(x->url, "object_method_typed", static_cast<long>(av.size()), av.data(), flags, contentlength,
                    content, 1, &reply) != 0)
        return -1;
    // need 1 guarantees argv[0]. The peer's code is returned as is, even when a result follows.
    auto err = static_cast<t_noxerr>(atom_getlong(reply.argv));
    // Only the code came, or the caller wants no value: the code alone is returned.
    if (reply.argc < 2 || !rv)
        return err;
    // A nonempty blob marks the result as an object whose class name is in argv[1]; otherwise
    // argv[1] is the plain result atom.
    if (reply.content && reply.contentlength > 0) {
        // An object result: rebuilt here from its class name and bytes, owned by the caller.
        t_symbol *cls = atom_getsym(reply.argv + 1);
        // The peer names the class: its constructor may read words no caller here knows of, so
        // all eight are passed, null.
        auto *o = cls && cls->name[0] ? static_cast<t_object *>(object_new_imp(_sym_nobox, cls, nullptr, nullptr,
                                                                                nullptr, nullptr, nullptr, nullptr,
                                                                                nullptr, nullptr))
                                      : nullptr;
        // When the class is empty or cannot be made here, rv stays the none atom and only the
        // peer's code comes back.
        if (o) {
            // "deserializeblob" gets the length as a pointer-sized word, then the bytes. A nonzero
            // answer frees the half-made object and replaces the peer's code as the result.
            auto r = static_cast<t_noxerr>(reinterpret_cast<t_ptr_int>(object_method(
                o, S("deserializeblob"), reinterpret_cast<void *>(static_cast<t_ptr_int>(reply.contentlength)),
                reply.content)));
            if (r != 0) {
                object_free(o);
                return r;
            }
            atom_setobj(rv, o);
        }
    } else {
        *rv = reply.argv[1];
    }
    return err;
}

t_noxerr remote_object_method_typed(t_object *x, t_symbol *s, long argc, t_atom *argv, t_atom *rv,
                                    long contentlength, const char *content)
{
    return remote_object_method_typed_flags(x, s, argc, argv, rv, 0, contentlength, content);
}

t_noxerr remote_object_attr_setvalueof_flags(t_object *ob, t_symbol *attrname, long argc, t_atom *argv, long flags,
                                             long contentlength, const char *content)
{
    t_remoteobject *x = proxy(ob);
    if (!x || !attrname)
        return -1;
    std::vector<t_atom> av = idrequest(x, attrname, argc, argv);
    Reply reply;
    if (remote_call(x->url, "object_attr_setvalueof", static_cast<long>(av.size()), av.data(), flags,
                    contentlength, content, 1, &reply) != 0)
        return -1;
    // The peer's code is the whole answer; any further atoms go unused.
    return static_cast<t_noxerr>(atom_getlong(reply.argv));
}

t_noxerr remote_object_attr_setvalueof(t_object *x, t_symbol *attrname, long argc, t_atom *argv, long contentlength,
                                       const char *content)
{
    return remote_object_attr_setvalueof_flags(x, attrname, argc, argv, 0, contentlength, content);
}

t_noxerr remote_object_attr_getvalueof_flags(t_object *ob, t_symbol *attrname, long *argc, t_atom **argv, long flags,
                                             long contentlength, const char *content)
{
    t_remoteobject *x = proxy(ob);
    if (!x || !attrname || !argc || !argv)
        return -1;
    // Only [id, attrname] is sent, hence the count of 2 below.
    std::vector<t_atom> av = idrequest(x, attrname, 0, nullptr);
    Reply reply;
    if (remote_call(x->url, "object_attr_getvalueof", 2, av.data(), flags, contentlength, content, 1, &reply) != 0)
        return -1;
    *argc = reply.argc - 1;
    *argv = nullptr;
    // Worked example: reply [0, 1.5, 2.5] gives argc 2 and a new array holding both values; reply
    // [0] gives argc 0 and argv null. The copy is needed because the Reply frees its atoms on
    // return.
    if (*argc > 0) {
        *argv = static_cast<t_atom *>(sysmem_newptr(static_cast<t_ptr_size>(sizeof(t_atom) * static_cast<size_t>(*argc))));
        if (!*argv) {
            *argc = 0;
            return -1;
        }
        for (long i = 0; i < *argc; i++)
            (*argv)[i] = reply.argv[i + 1];
    }
    // The code is read after the copy; a failed allocation answers -1 instead of the peer's code.
    return static_cast<t_noxerr>(atom_getlong(reply.argv));
}

t_noxerr remote_object_attr_getvalueof(t_object *x, t_symbol *attrname, long *argc, t_atom **argv,
                                       long contentlength, const char *content)
{
    return remote_object_attr_getvalueof_flags(x, attrname, argc, argv, 0, contentlength, content);
}

t_atom_long noxremote_readmessage(t_object *connection, t_symbol **selector, long *argc, t_atom **argv, long *flags,
                                  long *contentlength, char **content)
{
    // No token is passed, so a reply is read without a session-token check.
    return noxremote_readrequest(connection, nullptr, selector, argc, argv, flags, contentlength, content);
}

t_atom_long noxremote_readrequest(t_object *connection, const char *token, t_symbol **selector, long *argc,
                                  t_atom **argv, long *flags, long *contentlength, char **content)
{
    int n = ++s_callnumber;
    t_atom_long r;
    // Off the main thread nothing else waits on this one, so the read blocks here.
    if (!systhread_ismainthread()) {
        noxremote_cpost(0, "noxremote_readmessage in(%d): called on secondary thread\n", n);
        r = noxremote_doreadrequest(connection, token, selector, argc, argv, flags, contentlength, content);
    } else {
        noxremote_cpost(0, "noxremote_readmessage in(%d): called on main thread\n", n);
        ClientContext cc{connection, token, selector, argc, argv, flags, contentlength, content};
        t_systhread thread = nullptr;
        // Checked before a thread is started, so a bad call answers -1 at once.
        if (!connection || !selector) {
            r = -1;
        } else if (systhread_create(clientcontext_read, &cc, 0, 0, 0, &thread) != 0) {
            r = -1; // nothing will be read: answer at once rather than wait for a reply that cannot come
        } else {
            // Each pass runs pending requests that a waiting call may run; requests with flag bit
            // 0 set stay waiting. The thread then sleeps on the server's condition until
            // wake_main, a new request or 20 ms ends the wait.
            while (!cc.done.load()) {
                noxserver_serviceconnections(1);
                if (!nox_noxserver::wait_main(&cc.done, 20))
                    systhread_sleep(0 - 200); // no server: poll the reader every 0.2 ms
            }
            // The join must come before cc leaves scope, since the reader writes into it.
            systhread_join(thread, nullptr);
            r = cc.result;
        }
    }
    // Logged on every path; out-pointers that are null print as 0, and a null selector as
    // "(null)".
    noxremote_cpost(0, "noxremote_readmessage out(%d): err=%d s=%s argc=%d flags=%d contentlength=%d\n", n,
                    static_cast<int>(r), selector && *selector ? (*selector)->name : "(null)",
                    argc ? static_cast<int>(*argc) : 0, flags ? static_cast<int>(*flags) : 0,
                    contentlength ? static_cast<int>(*contentlength) : 0);
    return r;
}
