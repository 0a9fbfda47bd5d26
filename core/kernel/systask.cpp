// Background tasks: requests served first come, first served by four worker threads.
//
// The queue mutex guards the request list, the execute list and the count. join and cancel
// never read a request after it may have been freed: they only look for it in the lists.
// At termination the workers finish what is queued, end, and are joined before the mutex is
// freed, so no worker ever touches a freed mutex.
#include <algorithm>
#include <atomic>
#include <deque>
#include <mutex>

#include "core/kernel/quittask.h"
#include "core/kernel/kernel_internal.h"
#include "core/kernel/method.h"
#include "core/kernel/sysmem.h"
#include "core/kernel/systask.h"
#include "core/kernel/systhread.h"
#include "core/shell/post.h"

using nox_kernel_internal::as_method;

namespace {

using t_bgfn = void (*)(void *, void *, void *);
// Every task and completion is called through this three-argument signature as fn(owner, args,
// request), whatever method type it was stored as.
inline t_bgfn as_fn(method m) { return reinterpret_cast<t_bgfn>(reinterpret_cast<void (*)(void)>(m)); }

// A method request's record. It owns copies of both atom arrays, and free_caller releases them
// together with the record.
struct t_methodcaller {
    void *target;
    t_symbol *sel;
    long argc;
    t_atom *argv;
    void *ctarget;
    t_symbol *csel;
    long cargc;
    t_atom *cargv;
};

// Allocated zeroed with sysmem_newptrclear and built with placement new, so free_request runs the
// destructor by hand before sysmem_freeptr.
struct t_bgrequest {
    t_atom_long flags;
    std::atomic<t_atom_long> state; /* 1 queued, 2 running, 0 finished */
    t_atom_long reserved;
    void *owner;
    void *args;
    method task;
    method completion;
    t_methodcaller *caller;
    void *target;  /* copies of the caller record's targets: the record is freed by the */
    void *ctarget; /* completion while the request is still listed */
};

std::once_flag s_backgroundtask_init;
std::atomic<bool> s_backgroundtask_started{false};
t_systhread_mutex s_backgroundtask_mutex = nullptr;
std::deque<t_bgrequest *> s_backgroundtask_requestlist;
std::deque<t_bgrequest *> s_backgroundtask_executelist;
// Always equals the request list's size. It is raised on each push and lowered on each pop or
// cancel, and workers test it instead of the list.
t_atom_long s_backgroundtask_numrequests = 0;
std::atomic<bool> s_backgroundtask_exit{false};
// A slot whose thread could not be created stays null and is skipped when threads are joined.
t_systhread s_backgroundtask_thread_pool[4];

void free_request(t_bgrequest *r)
{
    r->~t_bgrequest();
    sysmem_freeptr(r);
}

void free_caller(t_methodcaller *c)
{
    if (!c) return;
    if (c->argv) sysmem_freeptr(c->argv);
    if (c->cargv) sysmem_freeptr(c->cargv);
    sysmem_freeptr(c);
}

void *worker_main(void *)
{
    for (;;) {
        t_bgrequest *r = nullptr;
        systhread_mutex_lock(s_backgroundtask_mutex);
        if (s_backgroundtask_numrequests > 0) {
            r = s_backgroundtask_requestlist.front();
            s_backgroundtask_requestlist.pop_front();
            // The request moves to the execute list before the mutex is released, so join and
            // cancel always find a live request in one of the two lists.
            s_backgroundtask_executelist.push_back(r);
            s_backgroundtask_numrequests--;
            r->state.store(2);
        }
        systhread_mutex_unlock(s_backgroundtask_mutex);
        if (!r) {
            // A worker quits only when it finds the queue empty and the exit flag set, so requests
            // already queued still run. Until then an idle worker polls every 5 ms.
            if (s_backgroundtask_exit.load()) break;
            systhread_sleep(5);
            continue;
        }
        // Task and completion run outside the mutex, so they may submit, join or cancel other
        // requests without deadlocking.
        if (r->task) as_fn(r->task)(r->owner, r->args, r);
        r->state.store(0);
        if (r->completion)
            as_fn(r->completion)(r->owner, r->args, r);
        // The request leaves the execute list only after its completion has run, so a join also
        // waits for the completion. It is freed only after removal, so anyone who no longer finds
        // it never touches it.
        systhread_mutex_lock(s_backgroundtask_mutex);
        auto it = std::find(s_backgroundtask_executelist.begin(), s_backgroundtask_executelist.end(), r);
        if (it != s_backgroundtask_executelist.end()) s_backgroundtask_executelist.erase(it);
        systhread_mutex_unlock(s_backgroundtask_mutex);
        free_request(r);
    }
    return nullptr;
}

bool listed(const std::deque<t_bgrequest *> &l, void *r)
{
    return std::find(l.begin(), l.end(), static_cast<t_bgrequest *>(r)) != l.end();
}

void caller_task(void *, void *args, void *)
{
    auto *c = static_cast<t_methodcaller *>(args);
    // A null target or selector skips the call, but the completion still runs and frees the
    // record.
    if (c->target && c->sel) object_method_typed(c->target, c->sel, c->argc, c->argv, nullptr);
}

void caller_completion(void *, void *args, void *)
{
    auto *c = static_cast<t_methodcaller *>(args);
    if (c->ctarget && c->csel) object_method_typed(c->ctarget, c->csel, c->cargc, c->cargv, nullptr);
    // The record is freed after the completion message, so a method request that runs always frees
    // its caller record here.
    free_caller(c);
}

t_atom *copy_atoms(long ac, const t_atom *av, bool &ok)
{
    // ok stays true with a null result when there is nothing to copy. It turns false only when the
    // allocation fails. The atoms are copied member by member.
    ok = true;
    if (ac <= 0 || !av) return nullptr;
    auto *p = static_cast<t_atom *>(sysmem_newptr(sizeof(t_atom) * static_cast<size_t>(ac)));
    if (!p) {
        ok = false;
        return nullptr;
    }
    std::copy(av, av + ac, p);
    return p;
}

void collect(void *object, std::deque<t_bgrequest *> &out)
{
    // Method requests are matched on the targets copied into the request, because their caller
    // record may already have been freed by the completion.
    auto matches = [object](t_bgrequest *r) {
        if (r->owner == object) return true;
        return r->caller && (r->target == object || r->ctarget == object);
    };
    // Only a snapshot is taken. Its pointers may be freed once the mutex is released, so join and
    // cancel just look them up in the lists.
    systhread_mutex_lock(s_backgroundtask_mutex);
    for (auto *r : s_backgroundtask_requestlist)
        if (matches(r)) out.push_back(r);
    for (auto *r : s_backgroundtask_executelist)
        if (matches(r)) out.push_back(r);
    systhread_mutex_unlock(s_backgroundtask_mutex);
}

} // namespace

static void terminate_at_quit(void *)
{
    backgroundtask_terminate();
}

void backgroundtask_init(void)
{
    // A worker that cannot be created is reported, not treated as fatal: the queue is served by
    // the threads that did start. started is set last, so join and cancel return at once before
    // this point.
    std::call_once(s_backgroundtask_init, [] {
        systhread_mutex_new(&s_backgroundtask_mutex, 0);
        for (auto &t : s_backgroundtask_thread_pool) {
            t = nullptr;
            long err = systhread_create(worker_main, nullptr, 0, 0, 0, &t);
            if (err) {
                t = nullptr;
                error("backgroundtask thread could not be created: %d", static_cast<int>(err));
            }
        }
        s_backgroundtask_started.store(true);
        // The workers are joined at shut-down, before anything they use goes away.
        quittask_install(nox_kernel_internal::as_method(terminate_at_quit), nullptr);
    });
}

void backgroundtask_terminate(void)
{
    // exchange lets only the first call join the workers. Later calls, and calls made before
    // initialisation, return at once.
    if (!s_backgroundtask_started.load() || s_backgroundtask_exit.exchange(true)) return;
    for (auto &t : s_backgroundtask_thread_pool) {
        if (t) systhread_join(t, nullptr);
        t = nullptr;
    }
    /* Every worker has ended; nothing touches the mutex any more. */
}

long backgroundtask_execute(void *owner, void *args, method task, method completion, void **request,
                            t_atom_long flags)
{
    // Refuses new work once termination has begun. The check is repeated under the mutex below,
    // for a termination that starts after this one.
    if (s_backgroundtask_exit.load()) return -1;
    backgroundtask_init();
    void *mem = sysmem_newptrclear(sizeof(t_bgrequest));
    if (!mem) return -1;
    auto *r = new (mem) t_bgrequest{};
    r->flags = flags;
    r->state.store(1);
    r->owner = owner;
    r->args = args;
    r->task = task;
    r->completion = completion;
    r->caller = nullptr;
    // A method request is recognised by its task pointer. Its targets are copied so that collect
    // can still match them after the record is freed.
    if (task == as_method(caller_task)) {
        r->caller = static_cast<t_methodcaller *>(args);
        r->target = r->caller->target;
        r->ctarget = r->caller->ctarget;
    }
    systhread_mutex_lock(s_backgroundtask_mutex);
    if (s_backgroundtask_exit.load()) {
        systhread_mutex_unlock(s_backgroundtask_mutex);
        free_request(r);
        return -1;
    }
    s_backgroundtask_requestlist.push_back(r);
    s_backgroundtask_numrequests++;
    // The handle is written under the mutex, before any worker can take the request.
    if (request) *request = r;
    systhread_mutex_unlock(s_backgroundtask_mutex);
    return 0;
}

long backgroundtask_execute_method(void *target, t_symbol *sel, long argc, t_atom *argv,
                                   void *completiontarget, t_symbol *completionsel,
                                   long completionargc, t_atom *completionargv, void **request,
                                   t_atom_long flags)
{
    auto *c = static_cast<t_methodcaller *>(sysmem_newptrclear(sizeof(t_methodcaller)));
    if (!c) return -1;
    bool ok1, ok2;
    c->target = target;
    c->sel = sel;
    // Negative counts become 0. copy_atoms is given the original counts, but returns null for any
    // count of 0 or less.
    c->argc = argc > 0 ? argc : 0;
    c->argv = copy_atoms(argc, argv, ok1);
    c->ctarget = completiontarget;
    c->csel = completionsel;
    c->cargc = completionargc > 0 ? completionargc : 0;
    c->cargv = copy_atoms(completionargc, completionargv, ok2);
    if (!ok1 || !ok2) {
        free_caller(c);
        return -1;
    }
    long err = backgroundtask_execute(nullptr, c, as_method(caller_task),
                                      as_method(caller_completion), request, flags);
    // If the request was refused, no completion will ever run, so the record is freed here.
    if (err) free_caller(c);
    return err;
}

// Returns 0 when it had to wait at least once, -1 when the request was in neither list at the
// first look (already done, or never known), and 0 before initialisation. It polls every 5 ms.
long backgroundtask_join(void *request)
{
    if (!s_backgroundtask_started.load()) return 0;
    bool waited = false;
    for (;;) {
        systhread_mutex_lock(s_backgroundtask_mutex);
        bool there = listed(s_backgroundtask_requestlist, request) ||
                     listed(s_backgroundtask_executelist, request);
        systhread_mutex_unlock(s_backgroundtask_mutex);
        if (!there) break;
        waited = true;
        systhread_sleep(5);
    }
    return waited ? 0 : -1;
}

long backgroundtask_cancel(void *request)
{
    if (!s_backgroundtask_started.load()) return 0;
    systhread_mutex_lock(s_backgroundtask_mutex);
    auto it = std::find(s_backgroundtask_requestlist.begin(), s_backgroundtask_requestlist.end(),
                        static_cast<t_bgrequest *>(request));
    // A queued request is removed and freed without its task or completion running. Its caller
    // record is freed here because caller_completion will not run. free_caller accepts the null
    // caller of a plain request.
    if (it != s_backgroundtask_requestlist.end()) {
        t_bgrequest *r = *it;
        s_backgroundtask_requestlist.erase(it);
        s_backgroundtask_numrequests--;
        systhread_mutex_unlock(s_backgroundtask_mutex);
        free_caller(r->caller);
        free_request(r);
        return 0;
    }
    systhread_mutex_unlock(s_backgroundtask_mutex);
    // A running request is waited for until its completion has run. Both this case and an unknown
    // request return 1.
    for (;;) {
        systhread_mutex_lock(s_backgroundtask_mutex);
        bool running = listed(s_backgroundtask_executelist, request);
        systhread_mutex_unlock(s_backgroundtask_mutex);
        if (!running) break;
        systhread_sleep(5);
    }
    return 1;
}

void backgroundtask_join_object(void *object)
{
    if (!s_backgroundtask_started.load()) return;
    std::deque<t_bgrequest *> l;
    collect(object, l);
    // Requests for the object submitted after the snapshot are not waited for.
    for (auto *r : l) backgroundtask_join(r);
}

void backgroundtask_purge_object(void *object)
{
    if (!s_backgroundtask_started.load()) return;
    std::deque<t_bgrequest *> l;
    collect(object, l);
    // Queued requests of the object are dropped, and running ones are waited for until their
    // completions finish.
    for (auto *r : l) backgroundtask_cancel(r);
}
