/* Forwarders from the kernel's loadbang-queue names to the queue the built-in objects install. */
#include "core/kernel/loadbang_queue.h"

namespace {
// Zero-initialized, so every forwarder below does nothing until loadbang_setqueuehooks installs
// functions.
t_loadbang_queuehooks g_hooks = {};
}

void loadbang_setqueuehooks(const t_loadbang_queuehooks *hooks)
{
    // Copies the whole struct; a null argument resets all five pointers to null, which turns every
    // forwarder back into a no-op.
    g_hooks = hooks ? *hooks : t_loadbang_queuehooks{};
}

void loadbang_getqueuehooks(t_loadbang_queuehooks *hooks)
{
    if (hooks)
        *hooks = g_hooks;
}

void loadbang_queueobject(t_object *patcher)
{
    // Null patchers are dropped here, so an installed hook never receives one.
    if (g_hooks.queueobject && patcher) g_hooks.queueobject(patcher);
}

void loadbang_deleteobject(t_object *patcher)
{
    if (g_hooks.deleteobject && patcher) g_hooks.deleteobject(patcher);
}

void loadbang_dequeue(void)
{
    if (g_hooks.dequeue) g_hooks.dequeue();
}

void loadbang_clearqueue(void)
{
    if (g_hooks.clearqueue) g_hooks.clearqueue();
}

void loadbang_patcher(t_object *patcher)
{
    if (g_hooks.patcher && patcher) g_hooks.patcher(patcher);
}
