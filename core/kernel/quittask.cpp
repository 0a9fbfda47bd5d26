/*
 * Keeps quit tasks on a singly linked stack headed by s_head, newest first: quittask_install
 * pushes a record, the two remove functions unlink the first match from the newest, and
 * quittask_exec pops and runs records until the stack is empty. Records are freed only after they
 * leave the list.
 */
#include "core/kernel/quittask.h"

#include <mutex>

#include "core/kernel/sysmem.h"
#include "core/kernel/kernel_internal.h"

namespace {

// Records are pushed and popped under this lock; the functions run outside it, so a quit task
// may install or remove others.
std::mutex s_lock;
t_quittask *s_head = nullptr;

// With matcharg false the argument is ignored, so the newest record with this function goes
// whatever its argument.
void remove_first(method fn, bool matcharg, void *arg)
{
    t_quittask *gone = nullptr;
    {
        std::lock_guard<std::mutex> hold(s_lock);
        for (t_quittask **p = &s_head; *p; p = &(*p)->next) {
            if (nox_kernel_internal::as_method((*p)->fn) == fn && (!matcharg || (*p)->arg == arg)) {
                gone = *p;
                *p = gone->next;
                break;
            }
        }
    }
    // Freed after the lock is released, since the record is already unlinked.
    if (gone)
        sysmem_freeptr(gone);
}

} // namespace

extern "C" {

t_quittask *quittask_install(method fn, void *arg)
{
    if (!fn)
        return nullptr;
    auto *q = static_cast<t_quittask *>(sysmem_newptrclear(sizeof(t_quittask)));
    if (!q)
        return nullptr;
    q->fn = reinterpret_cast<t_quittask_fn>(reinterpret_cast<void (*)(void)>(fn));
    q->arg = arg;
    std::lock_guard<std::mutex> hold(s_lock);
    q->next = s_head;
    s_head = q;
    return q;
}

void quittask_remove(method fn)
{
    remove_first(fn, false, nullptr);
}

void quittask_remove2(method fn, void *arg)
{
    remove_first(fn, true, arg);
}

void quittask_exec(void)
{
    for (;;) {
        t_quittask *q;
        {
            std::lock_guard<std::mutex> hold(s_lock);
            q = s_head;
            if (!q)
                return;
            s_head = q->next;
        }
        // Called outside the lock, so a task installed here runs in this same loop.
        q->fn(q->arg);
        sysmem_freeptr(q);
    }
}

} // extern "C"
