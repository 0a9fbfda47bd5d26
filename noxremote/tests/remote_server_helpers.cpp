// The main-thread pump and the "remotetester" class of the server tests.
#include "noxremote/tests/remote_server_helpers.h"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stddef.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>

#include "core/kernel/atom.h"
#include "core/kernel/attr.h"
#include "core/kernel/class.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/kernel_internal.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/systhread.h"
#include "core/sched/defer.h"
#include "core/sched/qelem.h"
#include "core/sched/scheduler.h"
#include "noxremote/noxserver.h"
#include "noxremote/remote_transport.h"
#include "noxremote/remoteobject.h"

using nox_kernel_internal::as_method;

namespace {

// One tester instance: value backs the "value" attribute, and marks records, behind its own heap
// mutex, which mark, secret and addpath calls were made, so tests can read them from another
// thread.
typedef struct _remotetester {
    t_object ob;
    t_atom_long value;
    t_dictionary *kept; // answered by "keepdict", never handed over
    std::vector<long> *marks;
    std::mutex *m;
} t_remotetester;

t_noxclass *s_class = nullptr;
t_noxclass *s_plain = nullptr;
std::atomic<long> s_freed{0};
std::atomic<long> s_plainfreed{0};
std::atomic<long> s_made{0};

void plain_free(t_object *) { s_plainfreed++; }

// marks and m are heap objects made here and deleted in tester_free; s_made counts every
// successful allocation.
void *tester_new(void)
{
    auto *x = static_cast<t_remotetester *>(object_alloc(s_class));
    if (x) {
        s_made++;
        x->marks = new std::vector<long>;
        x->m = new std::mutex;
    }
    return x;
}

void tester_free(t_remotetester *x)
{
    // The kept dictionary belongs to the tester, so it is freed only here.
    if (x->kept)
        object_free(x->kept);
    delete x->marks;
    delete x->m;
    s_freed++;
}

// Fewer than two atoms is an error; with 40 and 2 the result is 42.
t_noxerr tester_add(t_remotetester *, t_symbol *, long ac, t_atom *av, t_atom *rv)
{
    if (ac < 2)
        return -1;
    atom_setlong(rv, atom_getlong(av) + atom_getlong(av + 1));
    return 0;
}

t_noxerr tester_makedict(t_remotetester *, t_symbol *, long ac, t_atom *av, t_atom *rv)
{
    t_dictionary *d = dictionary_new();
    // Without both a key and a value, the new dictionary is returned empty.
    if (ac >= 2)
        dictionary_appendlong(d, atom_getsym(av), atom_getlong(av + 1));
    atom_setobj(rv, d);
    return 0;
}

t_noxerr tester_keepdict(t_remotetester *x, t_symbol *, long, t_atom *, t_atom *rv)
{
    // Built on the first call only; later calls answer the same dictionary, which stays owned by
    // the tester.
    if (!x->kept) {
        x->kept = dictionary_new();
        dictionary_appendlong(x->kept, gensym("kept"), 7);
    }
    atom_setobj(rv, x->kept);
    return 0;
}

t_noxerr tester_makeplain(t_remotetester *, t_symbol *, long, t_atom *, t_atom *rv)
{
    // An object of the remoteplain class, whose free only increments s_plainfreed.
    atom_setobj(rv, object_alloc(s_plain));
    return 0;
}

t_noxerr tester_content(t_remotetester *, t_symbol *, long, t_atom *, t_atom *rv)
{
    long len = 0;
    char *content = nullptr;
    // When no blob can be had, the result is the number -1 and the call itself still succeeds.
    if (noxserver_getcontent(&len, &content) != 0) {
        atom_setlong(rv, -1);
        return 0;
    }
    // Exactly len bytes are taken, so the blob needs no terminator.
    atom_setsym(rv, gensym(std::string(content, static_cast<size_t>(len)).c_str()));
    return 0;
}

t_noxerr tester_mark(t_remotetester *x, t_symbol *, long ac, t_atom *av, t_atom *rv)
{
    long n = ac ? static_cast<long>(atom_getlong(av)) : 0;
    {
        std::lock_guard<std::mutex> g(*x->m);
        x->marks->push_back(n);
    }
    atom_setlong(rv, n);
    return 0;
}

t_noxerr tester_secret(t_remotetester *x, t_symbol *, long, t_atom *, t_atom *rv)
{
    {
        std::lock_guard<std::mutex> g(*x->m);
        // Same record as mark, with the fixed value 999, so a test can tell whether this method
        // ran.
        x->marks->push_back(999);
    }
    atom_setlong(rv, 999);
    return 0;
}

t_noxerr tester_addpath(t_remotetester *x, t_symbol *, long ac, t_atom *av, t_atom *rv)
{
    // Only the second atom is read; with flag 1 the mark is 1001, and without it 1000.
    long recursive = ac >= 2 ? static_cast<long>(atom_getlong(av + 1)) : 0;
    {
        std::lock_guard<std::mutex> g(*x->m);
        x->marks->push_back(1000 + recursive);
    }
    atom_setlong(rv, 0);
    return 0;
}

t_noxerr tester_ping(t_remotetester *, t_symbol *, long ac, t_atom *av, t_atom *rv)
{
    if (ac < 3)
        return -1;
    // Atoms are url, bound name and n; the peer's add is called with n and 1, so an n of 5 answers
    // 6.
    t_object *peer = remote_object_get(atom_getsym(av)->name, atom_getsym(av + 1), 0, nullptr);
    if (!peer)
        return -1;
    t_atom args[2];
    atom_setlong(args, atom_getlong(av + 2));
    atom_setlong(args + 1, 1);
    t_noxerr err = remote_object_method_typed(peer, gensym("add"), 2, args, rv, 0, nullptr);
    // The proxy is freed whatever the call returned, and that call's error becomes this method's
    // own.
    object_free(peer);
    return err;
}

struct Spawn {
    std::string url;
    t_symbol *name;
    long n, flags;
};

// Runs on the detached thread and owns sp, deleting it on every path; a peer that cannot be
// reached just ends the thread.
void *spawn_thread(void *arg)
{
    auto *sp = static_cast<Spawn *>(arg);
    if (t_object *peer = remote_object_get_flags(sp->url.c_str(), sp->name, sp->flags, 0, nullptr)) {
        t_atom a;
        atom_setlong(&a, sp->n);
        t_atom rv;
        remote_object_method_typed_flags(peer, gensym("mark"), 1, &a, &rv, sp->flags, 0, nullptr);
        object_free(peer);
    }
    delete sp;
    return nullptr;
}

t_noxerr tester_spawn(t_remotetester *, t_symbol *, long ac, t_atom *av, t_atom *rv)
{
    if (ac < 5)
        return -1;
    auto *sp = new Spawn{atom_getsym(av)->name, atom_getsym(av + 1), static_cast<long>(atom_getlong(av + 2)),
                         static_cast<long>(atom_getlong(av + 3))};
    t_systhread t = nullptr;
    // If no thread starts, nothing else owns sp, so it is deleted here.
    if (systhread_create(spawn_thread, sp, 0, 0, 0, &t) != 0) {
        delete sp;
        return -1;
    }
    systhread_detach(t);
    // The reply is held back by the delay, so the spawned call can run while this request is still
    // unanswered.
    systhread_sleep(static_cast<long>(atom_getlong(av + 4)));
    atom_setlong(rv, 1);
    return 0;
}

} // namespace

void remote_pump(void)
{
    sched_dequeue();
    sysqelem_dequeue();
    scheduler_tickmainthread();
}

bool remote_pump_until(bool (*pred)(void *), void *arg, long timeout_ms)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    // The predicate is tried before the clock, so one that already holds returns true even with a
    // zero time-out; between passes the thread sleeps 1 ms.
    while (!pred(arg)) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        remote_pump();
        systhread_sleep(1);
    }
    return true;
}

bool remote_can_connect(void *url)
{
    t_object *c = tcpconnection_new();
    // connect answers 0 on success; a throwaway connection is made and freed on each call.
    bool ok = reinterpret_cast<t_ptr_int>(object_method(c, gensym("connect"), url)) == 0;
    object_free(c);
    return ok;
}

void remotetester_initclass(void)
{
    static std::once_flag once;
    std::call_once(once, [] {
        const int GB = atomtype_gimmeback;
        t_noxclass *c = class_new("remotetester", as_method(tester_new), as_method(tester_free),
                                  sizeof(t_remotetester), nullptr, 0, 0);
        class_addmethod(c, as_method(tester_add), "add", GB, 0);
        class_addmethod(c, as_method(tester_makedict), "makedict", GB, 0);
        class_addmethod(c, as_method(tester_makeplain), "makeplain", GB, 0);
        class_addmethod(c, as_method(tester_keepdict), "keepdict", GB, 0);
        class_addmethod(c, as_method(tester_secret), "secret", GB, 0);
        class_addmethod(c, as_method(tester_content), "content", GB, 0);
        class_addmethod(c, as_method(tester_mark), "mark", GB, 0);
        class_addmethod(c, as_method(tester_ping), "ping", GB, 0);
        class_addmethod(c, as_method(tester_addpath), "addpath", GB, 0);
        class_addmethod(c, as_method(tester_spawn), "spawn", GB, 0);
        // The attribute reads and writes the value field through its offset in t_remotetester.
        class_addattr(c, attr_offset_new("value", _sym_long, 0, nullptr, nullptr,
                                         static_cast<long>(offsetof(t_remotetester, value))));
        class_register(_sym_nobox, c);
        s_class = c;
        // remoteplain has no new method and no fields beyond t_object; makeplain allocates it
        // directly.
        s_plain = class_new("remoteplain", nullptr, as_method(plain_free), sizeof(t_object), nullptr, 0, 0);
        class_register(_sym_nobox, s_plain);

        // What the tests' peers may reach: the tester (made and found by name), its messages
        // ("makedict" and "makeplain" hand their results over) and its attribute, dictionaries,
        // and "remotemissing", a class allowed but never registered.
        t_symbol *t = gensym("remotetester");
        noxserver_allowclass(t, 1, 1);
        // secret is left out of this list, so peers cannot call it.
        for (const char *m : {"add", "content", "mark", "ping", "addpath", "spawn", "keepdict"})
            noxserver_allowmessage(t, gensym(m), 0);
        noxserver_allowmessage(t, gensym("makedict"), 1);
        noxserver_allowmessage(t, gensym("makeplain"), 1);
        noxserver_allowattr(t, gensym("value"), 1);
        noxserver_allowclass(gensym("dictionary"), 1, 0);
        noxserver_allowclass(gensym("remotemissing"), 1, 0);
    });
}

t_object *remotetester_new(void)
{
    // Makes sure the class exists before tester_new allocates from s_class.
    remotetester_initclass();
    return static_cast<t_object *>(tester_new());
}

std::vector<long> remotetester_marks(t_object *x)
{
    auto *t = reinterpret_cast<t_remotetester *>(x);
    // A copy is returned under the mutex, so the caller can read it while handlers keep appending.
    std::lock_guard<std::mutex> g(*t->m);
    return *t->marks;
}

long remotetester_freed(void) { return s_freed.load(); }

long remotetester_made(void) { return s_made.load(); }

t_dictionary *remotetester_kept(t_object *x) { return reinterpret_cast<t_remotetester *>(x)->kept; }

long remoteplain_freed(void) { return s_plainfreed.load(); }

long remote_peer_start(const char *program, long port, const char *localname, long timeout_ms)
{
    int fds[2];
    if (pipe(fds) != 0)
        return 0;
    posix_spawn_file_actions_t fa;
    // The child's standard output becomes the pipe's write end and its copy of the read end is
    // closed, so only the parent reads the ready line.
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
    posix_spawn_file_actions_addclose(&fa, fds[0]);
    std::string portarg = std::to_string(port);
    // argv holds the program, the port in decimal, the local name when given, and a terminating
    // null.
    std::vector<char *> args = {const_cast<char *>(program), portarg.data()};
    if (localname)
        args.push_back(const_cast<char *>(localname));
    args.push_back(nullptr);
    pid_t pid = 0;
    int err = posix_spawn(&pid, program, &fa, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    // The parent's write end is closed, so read sees end of file once the child's output closes.
    close(fds[1]);
    if (err != 0) {
        close(fds[0]);
        return 0;
    }
    std::string got;
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    // Output is gathered until it contains ready followed by a newline, so a line split across
    // reads still counts; each poll waits at most 50 ms, so the deadline keeps being checked.
    while (got.find("ready\n") == std::string::npos && std::chrono::steady_clock::now() < end) {
        struct pollfd p = {fds[0], POLLIN, 0};
        if (poll(&p, 1, 50) <= 0)
            continue;
        char buf[64];
        ssize_t n = read(fds[0], buf, sizeof buf);
        // End of file or a read error stops the wait before the deadline.
        if (n <= 0)
            break;
        got.append(buf, static_cast<size_t>(n));
    }
    close(fds[0]);
    if (got.find("ready\n") == std::string::npos) {
        // A peer that never became ready is terminated and reaped before 0 is returned.
        remote_peer_stop(pid);
        return 0;
    }
    return pid;
}

void remote_peer_stop(long pid)
{
    // Zero or negative, as remote_peer_start returns on failure, is ignored.
    if (pid <= 0)
        return;
    kill(static_cast<pid_t>(pid), SIGTERM);
    int status = 0;
    // Blocks until the child ends, so it leaves no zombie behind.
    waitpid(static_cast<pid_t>(pid), &status, 0);
}
