// The global receiver's remote-control messages: each hands its work to the server's hook.
#include "core/shell/nox_remote.h"

#include <atomic>

#include "core/kernel/class.h"
#include "core/kernel/kernel_internal.h"

using nox_kernel_internal::as_method;

namespace {

// Atomic slots, so nox_setremotehooks can replace a hook while a handler on another thread reads
// it; each handler loads its slot once and calls only the copy it loaded.
std::atomic<void (*)(long, t_atom *)> s_start{nullptr};
std::atomic<void (*)(void)> s_stop{nullptr};
std::atomic<void (*)(long)> s_debug{nullptr};

// The whole atom list is passed on as it came; with no start hook installed the message does
// nothing.
void nox_startnoxserver(t_object *, t_symbol *, long argc, t_atom *argv)
{
    if (auto fn = s_start.load())
        fn(argc, argv);
}

void nox_stopnoxserver(t_object *)
{
    if (auto fn = s_stop.load())
        fn();
}

void nox_debugipc(t_object *, t_atom_long on)
{
    // Any nonzero value reaches the hook as 1.
    if (auto fn = s_debug.load())
        fn(on ? 1 : 0);
}

} // namespace

// A null pointer clears all three hooks; a struct with some null members clears just those.
void nox_setremotehooks(const t_nox_remotehooks *hooks)
{
    s_start.store(hooks ? hooks->startserver : nullptr);
    s_stop.store(hooks ? hooks->stopserver : nullptr);
    s_debug.store(hooks ? hooks->debug : nullptr);
}

void nox_bind_remote(t_noxclass *c)
{
    class_addmethod(c, as_method(nox_startnoxserver), "startnoxserver", atomtype_gimme, 0);
    class_addmethod(c, as_method(nox_stopnoxserver), "stopnoxserver", 0);
    class_addmethod(c, as_method(nox_debugipc), "debugipc", atomtype_long, 0);
}
