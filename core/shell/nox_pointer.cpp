// Pointer and scroll-multiplier messages of nox, reaching the interface layer through hooks.
#include "core/shell/nox_pointer.h"

#include <stdint.h>

#include <atomic>

#include "core/kernel/atom.h"
#include "core/kernel/class.h"
#include "core/kernel/systhread.h"
#include "core/sched/defer.h"
#include "core/shell/nox.h"

namespace {

std::atomic<t_nox_pointerhook> s_setposition{nullptr};
std::atomic<t_nox_scrollmultiplierhook> s_setscrollmultiplier{nullptr};

template <typename F> method M(F f) { return reinterpret_cast<method>(reinterpret_cast<void (*)(void)>(f)); }

// The deferred form of a move: the point travels as two long atoms.
void pointer_domove(t_object *, t_symbol *, short argc, t_atom *argv)
{
    t_nox_pointerhook hook = s_setposition.load();
    if (hook && argc >= 2)
        hook((long)atom_getlong(argv), (long)atom_getlong(argv + 1));
}

// Moves at once on the main thread; from any other thread the move is queued for it, since the
// toolkit's desktop may be touched only there.
void pointer_move(long x, long y)
{
    t_nox_pointerhook hook = s_setposition.load();
    if (!hook)
        return;
    if (systhread_ismainthread()) {
        hook(x, y);
        return;
    }
    t_atom av[2];
    atom_setlong(av, x);
    atom_setlong(av + 1, y);
    defer_low(nox_get(), M(pointer_domove), nullptr, 2, av);
}

void *m_movecursor(t_object *, t_atom_long x, t_atom_long y)
{
    // Each coordinate keeps its low 16 bits; the packed value is a signed 32-bit number, so that
    // unpacking gives each back as a signed 16-bit value.
    const uint32_t packed = ((uint32_t)(x & 0xffff) << 16) | (uint32_t)(y & 0xffff);
    movecursor((t_atom_long)(int32_t)packed);
    return nullptr;
}

void *m_pupdate(t_object *, t_atom_long x, t_atom_long y)
{
    pointer_move((long)x, (long)y);
    return nullptr;
}

} // namespace

void nox_setpointerhooks(t_nox_pointerhook setposition, t_nox_scrollmultiplierhook setscrollmultiplier)
{
    s_setposition.store(setposition);
    s_setscrollmultiplier.store(setscrollmultiplier);
}

void movecursor(t_atom_long packed)
{
    pointer_move((long)(packed >> 16), (long)(int16_t)(packed & 0xffff));
}

void *nox_setscrollmultiplier(t_object *, double factor)
{
    if (t_nox_scrollmultiplierhook hook = s_setscrollmultiplier.load())
        hook((float)factor);
    return nullptr;
}

void nox_bind_pointer(t_noxclass *c)
{
    class_addmethod(c, M(m_movecursor), "movecursor", atomtype_deflong, atomtype_deflong, 0);
    class_addmethod(c, M(m_pupdate), "pupdate", atomtype_long, atomtype_long, 0);
}
