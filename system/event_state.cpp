// Event state: the held modifier keys, asked through the hook the user interface installs, and
// the strictly increasing tick count.
#include "system/event_state.h"

#include <atomic>

#include "system/systime.h"

namespace {
std::atomic<t_eventstate_keyhook> g_keyhook{nullptr};
std::atomic<t_eventstate_foregroundhook> g_foregroundhook{nullptr};
std::atomic<t_eventstate_tickfn> g_tickfn{nullptr};
std::atomic<t_atom_long> g_lasttick{0}; // the last value UniqueTickCount answered

short held(long key)
{
    t_eventstate_keyhook hook = g_keyhook.load(std::memory_order_acquire);
    return hook && hook(static_cast<t_eventstate_key>(key)) ? 1 : 0;
}
} // namespace

short eventstate_keydown(long key)
{
    return held(key);
}

void eventstate_setforegroundhook(t_eventstate_foregroundhook hook)
{
    g_foregroundhook.store(hook, std::memory_order_release);
}

short eventstate_inforeground(void)
{
    t_eventstate_foregroundhook hook = g_foregroundhook.load(std::memory_order_acquire);
    return hook && hook() ? 1 : 0;
}

short CmdPeriodDown(void)
{
    // The cheap key questions first: the foreground question may ask the window system.
    return held(EVENTSTATE_KEY_COMMAND) && held(EVENTSTATE_KEY_CODE + '.') && eventstate_inforeground() ? 1 : 0;
}

void eventstate_setkeyhook(t_eventstate_keyhook hook)
{
    g_keyhook.store(hook, std::memory_order_release);
}

short CmdKeyDown(void)
{
    return held(EVENTSTATE_KEY_COMMAND);
}

short ShiftKeyDown(void)
{
    return held(EVENTSTATE_KEY_SHIFT);
}

void eventstate_settickfn(t_eventstate_tickfn fn)
{
    g_tickfn.store(fn, std::memory_order_release);
}

t_atom_long UniqueTickCount(void)
{
    t_eventstate_tickfn fn = g_tickfn.load(std::memory_order_acquire);
    // The platform's count is 32 bits wide, widened without sign.
    const auto now = static_cast<t_atom_long>((fn ? fn() : systime_ticks()) & 0xffffffffULL);
    t_atom_long last = g_lasttick.load(std::memory_order_relaxed);
    t_atom_long next;
    do {
        next = now > last ? now : last + 1;
    } while (!g_lasttick.compare_exchange_weak(last, next, std::memory_order_relaxed));
    return next;
}
