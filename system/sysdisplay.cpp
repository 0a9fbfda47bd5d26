// Makes the window-manager atoms the toolkit needs exist on the X display (see the header).
// The X library is loaded at run time, as the toolkit loads it: nothing links against it.
#include "system/sysdisplay.h"

#include <dlfcn.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

namespace {

// The atoms the toolkit reads "only if they exist" and then uses to set window properties.
const char *const kAtoms[] = {
    "WM_PROTOCOLS",   "WM_TAKE_FOCUS",       "WM_DELETE_WINDOW", "_NET_WM_PING",         "WM_CHANGE_STATE",
    "WM_STATE",       "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE",    "_NET_WM_STATE_HIDDEN",
};

using OpenDisplay = void *(*)(const char *);
using InternAtom = unsigned long (*)(void *, const char *, int);
using Sync = int (*)(void *, int);

// The connection that keeps the atoms alive, held for the life of the process (and so reachable,
// not a leak).
void *s_display = nullptr;

long prepare()
{
    const char *name = getenv("DISPLAY");
    if (!name || !*name)
        return 0;
    void *lib = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
    if (!lib)
        return 0;
    auto open = reinterpret_cast<OpenDisplay>(dlsym(lib, "XOpenDisplay"));
    auto intern = reinterpret_cast<InternAtom>(dlsym(lib, "XInternAtom"));
    auto sync = reinterpret_cast<Sync>(dlsym(lib, "XSync"));
    if (!open || !intern || !sync)
        return 0;
    // Kept open on purpose: while this connection lives the server keeps the atoms. A server busy
    // accepting many clients at once (a test suite starting dozens of programs on one virtual
    // server) can refuse a connection for a moment, so a refused one is tried again for up to
    // about two seconds before the display counts as unreachable.
    for (int attempt = 0; attempt < 20 && !s_display; attempt++) {
        if (attempt > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        s_display = open(nullptr);
    }
    if (!s_display)
        return 0;
    for (const char *atom : kAtoms)
        intern(s_display, atom, 0); // 0: create it when missing
    sync(s_display, 0);
    return 1;
}

} // namespace

namespace {
std::atomic<long> s_prepared{0};
}

long sysdisplay_prepare(void)
{
    static std::once_flag once;
    std::call_once(once, [] { s_prepared.store(prepare()); });
    return s_prepared.load();
}

long sysdisplay_isprepared(void) { return s_prepared.load(); }
