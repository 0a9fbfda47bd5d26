// Parallel tasks and background tasks.
//
// Lock order (parallel pools): slot mutex, then pool mutex; the pool mutex is never held while a
// slot mutex is taken. A pool thread holds its slot mutex except while waiting and takes the pool
// mutex only to lower the busy count.
//
// Background queue: one mutex guards both lists and the count; task and completion functions run
// outside it.
#include "core/kernel/sysparallel.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "core/kernel/attr.h"
#include "core/kernel/class.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/kernel_internal.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/shell/post.h"

using nox_kernel_internal::as_method;

long g_parallel_host_multithreads_low = 0;
long g_parallel_host_multithreads_med = 1;
long g_parallel_host_multithreads_high = 1;
long g_parallel_host_task_owns_threadpool = 1;

namespace {

t_noxclass *s_task_class = nullptr;
t_noxclass *s_worker_class = nullptr;
// Set to true only as the last step of the one-time setup in sysparallel_init.
std::atomic<bool> s_init{false};

// Shared pools, one per priority level, used by every task whose level has its multithreads flag
// at 0; sysparallel_init sets them up once.
t_sysparallel_pool _pool_low;
t_sysparallel_pool _pool_med;
t_sysparallel_pool _pool_high;

/* Time-constraint parameters: this platform has no such scheduling class, so reading leaves
 * them cleared and applying them does nothing. */
unsigned int _threadpolicy_high[4];
std::atomic<bool> _init_threadpolicy_high{false};

// Runs at most once in effect. The load and the store are not one atomic step, so two threads may
// both clear the array, but both only write zeros.
void read_threadpolicy()
{
    if (_init_threadpolicy_high.load()) return;
    for (auto &v : _threadpolicy_high) v = 0;
    _init_threadpolicy_high.store(true);
}

/* Milliseconds of a steady clock (the kernel library cannot reach the timer layer). */
double now_ms()
{
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

// The initialised flag makes a second call harmless. Each slot starts idle (state 0) with no
// thread; threads are created lazily by sysparallel_task_execute. Slot states are 0 idle, 1 worker
// handed over and 3 exit.
void pool_init(t_sysparallel_pool *p)
{
    if (p->initialised) return;
    for (int i = 0; i < SYSPARALLEL_MAX_WORKERS; i++) {
        t_sysparallel_thread *t = &p->threads[i];
        t->thread = nullptr;
        systhread_mutex_new(&t->mutex, 0);
        systhread_cond_new(&t->cond, 0);
        t->worker = nullptr;
        t->state = 0;
        t->pool = p;
    }
    p->busy = 0;
    systhread_mutex_new(&p->mutex, 0);
    systhread_cond_new(&p->cond, 0);
    p->initialised = 1;
}

// Taking the slot mutex blocks while that slot's thread is running a worker, because the thread
// holds its mutex then. State 3 is therefore seen after the worker ends, and the join returns. The
// final reset clears initialised, so pool_init could set the pool up again.
void pool_end(t_sysparallel_pool *p)
{
    if (!p->initialised) return;
    for (int i = 0; i < SYSPARALLEL_MAX_WORKERS; i++) {
        t_sysparallel_thread *t = &p->threads[i];
        if (t->thread) {
            systhread_mutex_lock(t->mutex);
            t->state = 3;
            systhread_cond_signal(t->cond);
            systhread_mutex_unlock(t->mutex);
            systhread_join(t->thread, nullptr);
            t->thread = nullptr;
        }
        systhread_mutex_free(t->mutex);
        systhread_cond_free(t->cond);
    }
    systhread_mutex_free(p->mutex);
    systhread_cond_free(p->cond);
    *p = t_sysparallel_pool{};
}

// The slot mutex is held for the thread's whole life except inside cond_wait, including while a
// worker runs. The thread is created with state already 1, so its first loop pass runs the worker
// without waiting for a signal.
void *pool_thread_main(void *arg)
{
    auto *t = static_cast<t_sysparallel_thread *>(arg);
    systhread_mutex_lock(t->mutex);
    if (t->worker && t->worker->task) {
        // The priority is applied once, from the first task that starts this thread. Later tasks
        // with other priority bits on the same slot thread do not change it.
        unsigned char prio = static_cast<unsigned char>(t->worker->task->priority);
        if (prio & 8) {
            /* no time-constraint scheduling here: the parameters read are applied as nothing */
        } else if (prio & 4) {
            systhread_setpriority(systhread_self(), 15);
        }
    }
    for (;;) {
        // The state is tested under the mutex before every wait. This covers a signal sent before
        // the thread reached cond_wait and spurious wakeups.
        if (t->state == 3) break;
        if (t->state == 1) {
            sysparallel_worker_execute(t->worker);
            // The slot is made idle before busy is lowered. When the caller sees busy fall, this
            // slot can take a new worker.
            t->state = 0;
            t_sysparallel_pool *p = t->pool;
            systhread_mutex_lock(p->mutex);
            p->busy--;
            // Broadcast, because the caller of sysparallel_task_execute waits on this cond until
            // busy falls to 1.
            systhread_cond_broadcast(p->cond);
            systhread_mutex_unlock(p->mutex);
            continue;
        }
        systhread_cond_wait(t->cond, t->mutex);
    }
    systhread_mutex_unlock(t->mutex);
    return nullptr;
}

// Picks a pool from the priority byte. Bits 0x80 or 0x20 always give the task its own pool.
// Exactly 4 uses the medium flag, exactly 8 the high flag, and any other value the low flag, so
// priority 12 goes to the low path. Example: priority 4 with the medium flag 1 and owns 1 gives
// the task's own pool. With owns 0 it gives null, and the task runs single-threaded.
t_sysparallel_pool *choose_pool(t_sysparallel_task *x)
{
    unsigned char prio = static_cast<unsigned char>(x->priority);
    auto own = [x]() {
        // The task's own pool is made once and kept until sysparallel_task_free. If allocation
        // fails this answers null, which also means one worker.
        if (!x->pool) {
            x->pool = static_cast<t_sysparallel_pool *>(sysmem_newptrclear(sizeof(t_sysparallel_pool)));
            if (x->pool) pool_init(x->pool);
        }
        return x->pool;
    };
    if (prio & 0xA0) {
        if (prio & 8) read_threadpolicy();
        return own();
    }
    if (prio == 4) {
        if (!g_parallel_host_multithreads_med) return &_pool_med;
        return g_parallel_host_task_owns_threadpool ? own() : nullptr;
    }
    if (prio == 8) {
        read_threadpolicy();
        if (!g_parallel_host_multithreads_high) return &_pool_high;
        return g_parallel_host_task_owns_threadpool ? own() : nullptr;
    }
    if (!g_parallel_host_multithreads_low) return &_pool_low;
    return g_parallel_host_task_owns_threadpool ? own() : nullptr;
}

// Wrappers bound as the "execute" and "cancel" messages of the task class.
t_noxerr task_execute_msg(t_sysparallel_task *x) { return sysparallel_task_execute(x); }
t_noxerr task_cancel_msg(t_sysparallel_task *x) { return sysparallel_task_cancel(x); }

} // namespace

long sysparallel_processorcount(void)
{
    // hardware_concurrency answers 0 when the count is unknown, so 1 is used instead.
    unsigned n = std::thread::hardware_concurrency();
    return n ? static_cast<long>(n) : 1;
}

// call_once lets every constructor call this first. It registers the task and worker classes in
// the "nobox" namespace, exposes their fields as offset attributes, sets up the three shared pools
// and resets the host flags to their defaults.
void sysparallel_init(void)
{
    static std::once_flag once;
    std::call_once(once, [] {
        t_noxclass *c = class_new("sysparallel_task", nullptr, as_method(sysparallel_task_free),
                                  sizeof(t_sysparallel_task), nullptr, 0);
        class_obexoffset_set(c, offsetof(t_sysparallel_task, obex));
        class_addmethod(c, as_method(task_execute_msg), "execute", 0);
        class_addmethod(c, as_method(task_cancel_msg), "cancel", 0);
        // Private setters that also copy the new value into every worker, since each worker keeps
        // its own data and workerproc.
        class_addmethod(c, as_method(sysparallel_task_data), "data", atomtype_private, 0);
        class_addmethod(c, as_method(sysparallel_task_workerproc), "workerproc", atomtype_private, 0);
        struct Field {
            const char *name;
            t_symbol *type;
            long offset;
        };
        const Field taskfields[] = {
            {"priority", _sym_char, (long)offsetof(t_sysparallel_task, priority)},
            {"benchmark", _sym_char, (long)offsetof(t_sysparallel_task, benchmark)},
            {"iteration", _sym_long, (long)offsetof(t_sysparallel_task, iteration)},
            {"begintime", _sym_float64, (long)offsetof(t_sysparallel_task, begintime)},
            {"endtime", _sym_float64, (long)offsetof(t_sysparallel_task, endtime)},
        };
        for (const Field &f : taskfields)
            class_addattr(c, attr_offset_new(f.name, f.type, 0, nullptr, nullptr, f.offset));
        class_register(gensym("nobox"), c);
        s_task_class = c;
        t_noxclass *w = class_new("sysparallel_worker", nullptr, as_method(sysparallel_worker_free),
                                  sizeof(t_sysparallel_worker), nullptr, 0);
        class_addmethod(w, as_method(sysparallel_worker_execute), "execute", 0);
        const Field workerfields[] = {
            {"id", _sym_long, (long)offsetof(t_sysparallel_worker, id)},
            {"begintime", _sym_float64, (long)offsetof(t_sysparallel_worker, begintime)},
            {"endtime", _sym_float64, (long)offsetof(t_sysparallel_worker, endtime)},
        };
        for (const Field &f : workerfields)
            class_addattr(w, attr_offset_new(f.name, f.type, 0, nullptr, nullptr, f.offset));
        class_register(gensym("nobox"), w);
        s_worker_class = w;
        pool_init(&_pool_low);
        pool_init(&_pool_med);
        pool_init(&_pool_high);
        g_parallel_host_multithreads_low = 0;
        g_parallel_host_multithreads_med = 1;
        g_parallel_host_multithreads_high = 1;
        g_parallel_host_task_owns_threadpool = 1;
        s_init.store(true);
    });
}

t_sysparallel_worker *sysparallel_worker_new(void *data, method workerproc, t_sysparallel_task *task)
{
    // Both are required; the worker's id is left 0 for the caller to set.
    if (!workerproc || !task) return nullptr;
    sysparallel_init();
    auto *w = static_cast<t_sysparallel_worker *>(object_alloc(s_worker_class));
    if (!w) return nullptr;
    w->data = data;
    w->workerproc = workerproc;
    w->task = task;
    w->id = 0;
    w->begintime = w->endtime = 0;
    return w;
}

// The workerproc gets the worker itself, so it reads its data, id and task from there. Timestamps
// in milliseconds are taken only when the owning task has benchmark set, otherwise both are 0.
t_noxerr sysparallel_worker_execute(t_sysparallel_worker *x)
{
    if (!x || !x->workerproc) return NOX_ERR_INVALID_PTR;
    bool bench = x->task && x->task->benchmark;
    x->begintime = bench ? now_ms() : 0;
    x->workerproc(x);
    x->endtime = bench ? now_ms() : 0;
    return NOX_ERR_NONE;
}

// Nothing to release: the worker does not own its data or its task.
void sysparallel_worker_free(t_sysparallel_worker *) {}

t_sysparallel_task *sysparallel_task_new(void *data, method workerproc, long maxworkercount)
{
    sysparallel_init();
    if (!workerproc) return nullptr;
    // Example: maxworkercount -1 on an 8-core machine gives 8, then it is capped at
    // SYSPARALLEL_MAX_WORKERS.
    if (maxworkercount <= 0) maxworkercount = sysparallel_processorcount();
    if (maxworkercount > SYSPARALLEL_MAX_WORKERS) maxworkercount = SYSPARALLEL_MAX_WORKERS;
    auto *x = static_cast<t_sysparallel_task *>(object_alloc(s_task_class));
    if (!x) return nullptr;
    x->data = data;
    x->workerproc = workerproc;
    x->maxworkercount = maxworkercount;
    x->workercount = maxworkercount;
    x->priority = 0;
    x->benchmark = 0;
    x->iteration = 0;
    x->begintime = x->endtime = 0;
    x->cancel = 0;
    x->pool = nullptr;
    x->flags = 0;
    // Sized for the maximum, not for maxworkercount, and cleared, so entries past maxworkercount
    // stay null and sysparallel_task_free can scan the full array.
    x->workers = static_cast<t_sysparallel_worker **>(
        sysmem_newptrclear(sizeof(t_sysparallel_worker *) * SYSPARALLEL_MAX_WORKERS));
    if (!x->workers) {
        object_free(x);
        return nullptr;
    }
    for (long i = 0; i < maxworkercount; i++) {
        t_sysparallel_worker *w = sysparallel_worker_new(data, workerproc, x);
        if (!w) {
            // object_free runs sysparallel_task_free, which frees the workers already made and the
            // array.
            object_free(x);
            return nullptr;
        }
        w->id = i;
        x->workers[i] = w;
    }
    return x;
}

// The sign is dropped, the count is capped at maxworkercount, and 0 means the processor count
// (also capped). Example with a maximum of 8: -3 gives 3, 20 gives 8, and 0 on 4 cores gives 4.
t_noxerr sysparallel_task_workercount(t_sysparallel_task *x, long n)
{
    if (!x) return NOX_ERR_INVALID_PTR;
    t_atom_long m = n < 0 ? -static_cast<t_atom_long>(n) : n;
    if (m > x->maxworkercount) m = x->maxworkercount;
    if (m == 0) {
        m = sysparallel_processorcount();
        if (m > x->maxworkercount) m = x->maxworkercount;
    }
    x->workercount = m;
    return NOX_ERR_NONE;
}

// Runs workers 0..n-2 on pool slots 0..n-2 and worker n-1 on the calling thread, then waits for
// all of them. Example: workercount 4 with a pool makes busy go from 1 to 4, then back toward 1 as
// workers finish. With flag bit 1 set, only worker n-1 runs, on the caller. workercount is
// restored before returning.
t_noxerr sysparallel_task_execute(t_sysparallel_task *x)
{
    if (!x || !x->workers) return NOX_ERR_INVALID_PTR;
    t_atom_long saved = x->workercount;
    t_sysparallel_pool *p = choose_pool(x);
    // Without a pool only workers[0] runs (n - 1 is 0).
    if (!p) x->workercount = 1;
    t_atom_long n = x->workercount;
    if (n < 1) n = 1;

    /* Claim the pool: the busy test and the claim are one step under the pool mutex, so two
     * tasks on one shared pool never both pass. The claim itself counts one (the caller);
     * every worker handed to a pool thread adds one more. */
    if (p) {
        systhread_mutex_lock(p->mutex);
        // Another execute holds this pool, for example another task on a shared pool. The call is
        // refused rather than queued.
        if (p->busy != 0) {
            systhread_mutex_unlock(p->mutex);
            x->workercount = saved;
            return NOX_ERR_GENERIC;
        }
        p->busy = 1;
        systhread_mutex_unlock(p->mutex);
    }

    x->begintime = x->benchmark ? now_ms() : 0;
    if (p && !(x->flags & 1)) {
        for (t_atom_long i = 0; i < n - 1; i++) {
            t_sysparallel_worker *w = x->workers[i];
            if (!w) continue;
            t_sysparallel_thread *t = &p->threads[i];
            // This blocks while the slot thread is still running an earlier worker, since the
            // thread holds its mutex during execution.
            systhread_mutex_lock(t->mutex);
            bool idle = (t->state == 0);
            if (idle) {
                /* counted before the thread can finish and lower it */
                systhread_mutex_lock(p->mutex);
                p->busy++;
                systhread_mutex_unlock(p->mutex);
                t->worker = w;
                t->pool = p;
                t->state = 1;
                if (!t->thread) {
                    // The new thread blocks on the slot mutex until it is unlocked below, then
                    // finds state 1. If creation fails, the count and state are undone and the
                    // worker runs inline.
                    if (systhread_create(pool_thread_main, t, 0, 0, 0, &t->thread) != 0) {
                        t->thread = nullptr;
                        t->state = 0;
                        idle = false;
                        systhread_mutex_lock(p->mutex);
                        p->busy--;
                        systhread_mutex_unlock(p->mutex);
                    }
                }
                if (idle) systhread_cond_signal(t->cond);
            }
            systhread_mutex_unlock(t->mutex);
            /* A slot that cannot take the worker never drops it: the caller runs it. */
            if (!idle) sysparallel_worker_execute(w);
        }
    } else if (!p && !(x->flags & 1)) {
        /* no pool: the run was reduced to one worker above */
    }
    // The last worker runs on the calling thread, alongside the pool threads.
    if (x->workers[n - 1]) sysparallel_worker_execute(x->workers[n - 1]);
    if (p) {
        systhread_mutex_lock(p->mutex);
        while (p->busy > 1) systhread_cond_wait(p->cond, p->mutex);
        // Setting busy to 0 releases the pool for the next execute.
        p->busy = 0;
        systhread_mutex_unlock(p->mutex);
    }
    x->endtime = x->benchmark ? now_ms() : 0;
    x->workercount = saved;
    return NOX_ERR_NONE;
}

t_noxerr sysparallel_task_cancel(t_sysparallel_task *x)
{
    if (!x) return NOX_ERR_INVALID_PTR;
    // Only raises the flag, atomically. Workerprocs must poll the task's cancel field themselves.
    // In the code shown, only sysparallel_task_new sets it back to 0.
    std::atomic_ref<t_atom_long>(x->cancel).store(1);
    return NOX_ERR_NONE;
}

void sysparallel_task_data(t_sysparallel_task *x, void *data)
{
    if (!x) return;
    x->data = data;
    // Each worker keeps its own copy of data, so changing the task's field alone would not reach
    // the workerprocs.
    for (t_atom_long i = 0; i < x->maxworkercount && x->workers; i++)
        if (x->workers[i]) x->workers[i]->data = data;
}

void sysparallel_task_workerproc(t_sysparallel_task *x, method workerproc)
{
    if (!x) return;
    x->workerproc = workerproc;
    for (t_atom_long i = 0; i < x->maxworkercount && x->workers; i++)
        if (x->workers[i]) x->workers[i]->workerproc = workerproc;
}

void sysparallel_task_free(t_sysparallel_task *x)
{
    if (!x) return;
    // The task's own pool is ended first, which joins its threads, so no slot thread still points
    // at a worker when the workers are freed. Shared pools are left as they are.
    if (x->pool) {
        pool_end(x->pool);
        sysmem_freeptr(x->pool);
        x->pool = nullptr;
    }
    if (x->workers) {
        for (int i = 0; i < SYSPARALLEL_MAX_WORKERS; i++)
            if (x->workers[i]) object_free(x->workers[i]);
        sysmem_freeptr(x->workers);
        x->workers = nullptr;
    }
}

// Times come from now_ms and are non-zero only if benchmark was set during the last execute.
// Workers 0..workercount-1 are reported. The average divides by workercount and gives 0 when it is
// 0.
void sysparallel_task_benchprint(t_sysparallel_task *x)
{
    if (!x) return;
    post("SYSPARALLEL BENCH");
    post("PROCESSOR COUNT: %d", static_cast<int>(sysparallel_processorcount()));
    post("WORKER COUNT: %d", static_cast<int>(x->workercount));
    post("TOTAL TASK TIME:  %f", x->endtime - x->begintime);
    double sum = 0;
    for (t_atom_long i = 0; i < x->workercount; i++) {
        t_sysparallel_worker *w = x->workers ? x->workers[i] : nullptr;
        if (!w) {
            post("error trying to print worker[%d]", static_cast<int>(i));
            continue;
        }
        double d = w->endtime - w->begintime;
        sum += d;
        post("WORKER[%d] TIME:  %f", static_cast<int>(i), d);
    }
    post("AVERAGE WORKER TIME: %f", x->workercount ? sum / static_cast<double>(x->workercount) : 0.0);
}
