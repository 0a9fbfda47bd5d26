// Asynchronous files: the request ring, the worker thread that serves it in queue order, waiting
// for a request, and the files' own calls (create, read, write, length, close).
//
// Invariants kept here:
// - The ring (head, count, every slot) and the service state change only under s_lock.
// - A slot is reused only once its request is done (state free), even when the worker has already
//   taken it from the ring, so a waiter knows its request is done when the slot is free or holds a
//   later ticket. The ring therefore holds 4096 requests counting the one being served.
// - Callbacks run on the worker thread without s_lock held, so a callback may queue requests.
//   A waiting request made from the worker itself (inside a callback) is served by the worker on
//   the spot, in queue order, instead of waiting for itself.
// - The lock and conditions live for the whole process: a caller that arrives after quit finds
//   the service stopped and is refused instead of reaching a freed lock.
#include "core/files/asyncfile.h"

#include <atomic>
#include <mutex>

#include "core/files/fileops.h"
#include "core/kernel/kernel_internal.h"
#include "core/kernel/quittask.h"
#include "core/kernel/sysmem.h"
#include "core/kernel/systhread.h"
#include "core/shell/post.h"

namespace
{

using nox_kernel_internal::as_method;

enum ServiceState { kNotStarted = 0, kRunning = 1, kStopping = 2, kStopped = 3 };

std::once_flag s_once;
std::atomic<int> s_state{kNotStarted};
t_systhread_mutex s_lock = nullptr;
t_systhread_cond s_work = nullptr; // a request was queued
t_systhread_cond s_done = nullptr; // a request was done, or the service stopped
t_systhread_cond s_room = nullptr; // a slot was taken from the ring or freed
t_systhread s_thread = nullptr;

t_asyncfile_slot s_ring[ASYNCFILE_SLOTS];
long s_head = 0;
long s_count = 0;
uint64_t s_tickets = 0;
bool s_exit = false; // the worker has served the stop request (worker thread only)
// Threads sleeping on each condition (under s_lock): a condition nobody waits on is not signalled,
// which spares the hot path a system call per request.
long s_workwaiters = 0, s_donewaiters = 0, s_roomwaiters = 0;

thread_local bool t_on_worker = false;

// Sleeps on a condition with s_lock held, counted among its waiters.
void cond_wait(t_systhread_cond cond, long &waiters)
{
    ++waiters;
    systhread_cond_wait(cond, s_lock);
    --waiters;
}

void wake(t_systhread_cond cond, long waiters)
{
    if (waiters) systhread_cond_broadcast(cond);
}

bool slot_pending(const t_asyncfile_slot *slot, uint64_t ticket)
{
    return slot->state != ASYNCFILE_SLOT_FREE && slot->ticket == ticket;
}

// Carries out one request on the worker thread.
void serve(t_asyncfile_slot *slot)
{
    t_asyncfile_params *p = slot->params;
    if (!p) {
        asyncfile_completerequest(slot, nullptr, nullptr);
        return;
    }
    t_asyncfile *af = p->file;
    t_sysfile *f = af ? af->file : nullptr;
    if (p->type == ASYNCFILE_STOP) {
        s_exit = true;
    } else if (!f) {
        p->result = -1;
        if (p->type == ASYNCFILE_READ || p->type == ASYNCFILE_WRITE) p->done = 0;
    } else {
        switch (p->type) {
        case ASYNCFILE_READ:
        case ASYNCFILE_WRITE: {
            p->done = 0;
            if (p->requested < 0 || p->position < 0) {
                p->result = -1;
                break;
            }
            t_noxerr e = sysfile_setpos_64(f, SYSFILE_FROMSTART, p->position);
            if (!e) {
                t_ptr_size n = (t_ptr_size)p->requested;
                if (p->type == ASYNCFILE_READ)
                    e = sysfile_readnocache(f, &n, p->buffer);
                else
                    e = sysfile_writenocache(f, &n, p->buffer);
                p->done = (int64_t)n;
            }
            p->result = (long)e;
            break;
        }
        case ASYNCFILE_CLOSE:
            // The handle's record is freed whatever the outcome, so the file is closed either way.
            p->result = (long)sysfile_close(f);
            af->file = nullptr;
            break;
        case ASYNCFILE_GETEOF: {
            int64_t len = 0;
            p->result = (long)sysfile_geteof_64(f, &len);
            if (!p->result) p->position = len;
            break;
        }
        case ASYNCFILE_SETEOF:
            p->result = p->position < 0 ? -1 : (long)sysfile_seteof_64(f, p->position);
            break;
        default:
            p->result = -1;
            break;
        }
    }
    asyncfile_completerequest(slot, nullptr, nullptr);
}

// Takes the request at the head of the ring (waiting for one) and serves it. Worker thread only.
void serve_next()
{
    systhread_mutex_lock(s_lock);
    while (s_count == 0) cond_wait(s_work, s_workwaiters);
    t_asyncfile_slot *slot = &s_ring[s_head];
    slot->state = ASYNCFILE_SLOT_TAKEN;
    s_head = (s_head + 1) % ASYNCFILE_SLOTS;
    --s_count;
    wake(s_room, s_roomwaiters);
    systhread_mutex_unlock(s_lock);
    serve(slot);
}

void *worker(void *)
{
    t_on_worker = true;
    while (!s_exit) serve_next();
    return nullptr;
}

// Waits, with s_lock held, until the request with this ticket is done. On the worker thread the
// requests ahead of it, then it, are served here.
void wait_locked(t_asyncfile_slot *slot, uint64_t ticket)
{
    if (t_on_worker) {
        while (slot_pending(slot, ticket)) {
            systhread_mutex_unlock(s_lock);
            serve_next();
            systhread_mutex_lock(s_lock);
        }
        return;
    }
    while (slot_pending(slot, ticket)) cond_wait(s_done, s_donewaiters);
}

// Queues a request; with `waitroom` a full ring is waited out instead of refusing.
long enqueue(t_asyncfile_params *p, bool waitroom)
{
    if (!p) return -1;
    asyncfile_init();
    systhread_mutex_lock(s_lock);
    for (;;) {
        int st = s_state.load();
        if (st != kRunning && !(st == kStopping && p->type == ASYNCFILE_STOP)) {
            systhread_mutex_unlock(s_lock);
            return -1;
        }
        // The next slot must be free: not queued (a full ring) and not still being served (the
        // slot the worker took last is reused only once its request is done).
        const t_asyncfile_slot *next = &s_ring[(s_head + s_count) % ASYNCFILE_SLOTS];
        if (s_count < ASYNCFILE_SLOTS && next->state == ASYNCFILE_SLOT_FREE) break;
        // On the worker itself (inside a callback) room comes only from serving what is queued.
        if (!waitroom || (t_on_worker && s_count == 0)) {
            systhread_mutex_unlock(s_lock);
            return -1;
        }
        if (t_on_worker) {
            systhread_mutex_unlock(s_lock);
            serve_next();
            systhread_mutex_lock(s_lock);
        } else {
            cond_wait(s_room, s_roomwaiters);
        }
    }
    t_asyncfile_slot *slot = &s_ring[(s_head + s_count) % ASYNCFILE_SLOTS];
    slot->state = ASYNCFILE_SLOT_QUEUED;
    slot->params = p;
    slot->ticket = ++s_tickets;
    ++s_count;
    if (s_workwaiters) systhread_cond_signal(s_work);
    if (p->flags & ASYNCFILE_FLAG_WAIT) wait_locked(slot, slot->ticket);
    systhread_mutex_unlock(s_lock);
    return 0;
}

// A waiting request of the given type on a file; answers the request's result, -1 when refused.
long waiting_request(t_asyncfile *file, uint32_t type, int64_t position, int64_t *out, bool waitroom)
{
    t_asyncfile_params p;
    asyncfile_params_default(&p);
    p.file = file;
    p.type = type;
    p.flags = ASYNCFILE_FLAG_WAIT;
    p.position = position;
    if (enqueue(&p, waitroom)) return -1;
    if (!p.result && out) *out = p.position;
    return p.result;
}

// Makes the ring's lock and conditions; false when one cannot be had.
bool make_locks()
{
    systhread_mutex_new(&s_lock, SYSTHREAD_MUTEX_NORMAL);
    systhread_cond_new(&s_work, 0);
    systhread_cond_new(&s_done, 0);
    systhread_cond_new(&s_room, 0);
    s_head = 0;
    s_count = 0;
    return s_lock && s_work && s_done && s_room;
}

} // namespace

extern "C" {

t_asyncfile_params *asyncfile_params_new(void)
{
    auto *p = (t_asyncfile_params *)sysmem_newptrclear(sizeof(t_asyncfile_params));
    return p;
}

void asyncfile_params_default(t_asyncfile_params *params)
{
    if (params) *params = t_asyncfile_params{};
}

void asyncfile_params_free(t_asyncfile_params *params)
{
    sysmem_freeptr(params);
}

void asyncfile_init(void)
{
    std::call_once(s_once, [] {
        if (!make_locks()) {
            error("asyncfile thread could not be created: %d", -1);
            s_state = kStopped;
            return;
        }
        s_state = kRunning;
        long err = systhread_create(worker, nullptr, 0, SYSTHREAD_PRIORITY_DEFAULT, 0, &s_thread);
        if (err) {
            // Without a worker nothing would ever be served: refuse every request instead.
            error("asyncfile thread could not be created: %ld", err);
            s_state = kStopped;
            return;
        }
        quittask_install(as_method(+[](void *) { asyncfile_terminate(); }), nullptr);
    });
}

void asyncfile_terminate(void)
{
    // A service that never ran is stopped without starting its worker.
    std::call_once(s_once, [] {
        make_locks();
        s_state = kStopped;
    });
    if (!s_lock) return;
    systhread_mutex_lock(s_lock);
    if (s_state.load() != kRunning) {
        systhread_mutex_unlock(s_lock);
        return;
    }
    s_state = kStopping;
    systhread_mutex_unlock(s_lock);

    t_asyncfile_params stop;
    asyncfile_params_default(&stop);
    stop.type = ASYNCFILE_STOP;
    stop.flags = ASYNCFILE_FLAG_WAIT;
    enqueue(&stop, true);
    if (!t_on_worker) systhread_join(s_thread, nullptr);

    systhread_mutex_lock(s_lock);
    s_state = kStopped;
    systhread_cond_broadcast(s_done);
    systhread_mutex_unlock(s_lock);
}

long asyncfile_makerequest(t_asyncfile_params *params)
{
    return enqueue(params, false);
}

void asyncfile_completerequest(t_asyncfile_slot *slot, void *a, void *b)
{
    if (!slot) return;
    t_asyncfile_params *p = slot->params;
    if (p && p->callback) p->callback(p, a, b);
    systhread_mutex_lock(s_lock);
    slot->state = ASYNCFILE_SLOT_FREE;
    slot->params = nullptr;
    wake(s_done, s_donewaiters);
    wake(s_room, s_roomwaiters);
    systhread_mutex_unlock(s_lock);
}

void asyncfile_waitrequest(t_asyncfile_slot *slot)
{
    if (!slot || !s_lock) return;
    systhread_mutex_lock(s_lock);
    wait_locked(slot, slot->ticket);
    systhread_mutex_unlock(s_lock);
}

t_asyncfile_callback asyncfile_callback_new(t_asyncfile_callback fn)
{
    return fn;
}

void asyncfile_callback_free(t_asyncfile_callback)
{
}

t_noxerr asyncfile_create(const char *name, short path, long permission, uint32_t type,
                          t_asyncfile **out, t_atom_long value)
{
    if (!out || !name) return -1;
    asyncfile_init();
    if (s_state.load() != kRunning) return -1;
    auto *af = (t_asyncfile *)sysmem_newptrclear(sizeof(t_asyncfile));
    if (!af) return -1;
    t_sysfile *f = nullptr;
    short err;
    if (permission == 2 || permission == 3)
        err = path_createsysfile(name, path, type, &f);
    else
        err = path_opensysfile(name, path, &f, (short)permission);
    if (err || !f) {
        sysmem_freeptr(af);
        return err ? err : -1;
    }
    af->file = f;
    af->value = value;
    af->permission = permission;
    *out = af;
    return 0;
}

long asyncfile_read(t_asyncfile_params *params)
{
    if (!params) return -1;
    params->type = ASYNCFILE_READ;
    return enqueue(params, false);
}

long asyncfile_write(t_asyncfile_params *params)
{
    if (!params) return -1;
    params->type = ASYNCFILE_WRITE;
    return enqueue(params, false);
}

long asyncfile_geteof(t_asyncfile *file, int64_t *length)
{
    return waiting_request(file, ASYNCFILE_GETEOF, 0, length, false);
}

long asyncfile_seteof(t_asyncfile *file, int64_t length)
{
    return waiting_request(file, ASYNCFILE_SETEOF, length, nullptr, false);
}

long asyncfile_close(t_asyncfile *file)
{
    if (!file) return 0;
    if (file->file && waiting_request(file, ASYNCFILE_CLOSE, 0, nullptr, true) == -1 && file->file) {
        // Refused: the service is stopping. Its worker is the only one touching handles until it
        // has ended, so wait for that (the worker itself may go ahead), then close here, so that
        // the file's writes are kept.
        if (!t_on_worker && s_lock) {
            systhread_mutex_lock(s_lock);
            while (s_state.load() == kStopping) cond_wait(s_done, s_donewaiters);
            systhread_mutex_unlock(s_lock);
        }
        if (file->file) sysfile_close(file->file);
        file->file = nullptr;
    }
    sysmem_freeptr(file);
    return 0;
}

} // extern "C"
