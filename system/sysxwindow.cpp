// The X window system services the toolkit lacks (see the header). The few X library functions
// are looked up by name; their types are written out here.
#include "system/sysxwindow.h"

#include <dlfcn.h>
#include <stdlib.h>

#include <mutex>

namespace {

using Atom = unsigned long;
using Window = unsigned long;

// Function pointers to the X library entries, typed by hand because no X header is included, plus
// the one display connection. load requires the first eight entries; namedindicator, deleteprop
// and translate may stay null, and each caller that uses one of them checks it first.
struct X {
    void *display = nullptr;
    void *(*open)(const char *) = nullptr;
    Atom (*intern)(void *, const char *, int) = nullptr;
    Window (*root)(void *) = nullptr;
    int (*getprop)(void *, Window, Atom, long, long, int, Atom, Atom *, int *, unsigned long *, unsigned long *,
                   unsigned char **) = nullptr;
    int (*changeprop)(void *, Window, Atom, Atom, int, int, const unsigned char *, int) = nullptr;
    int (*unmap)(void *, Window) = nullptr;
    int (*sync)(void *, int) = nullptr;
    int (*xfree)(void *) = nullptr;
    int (*namedindicator)(void *, Atom, int *, int *, void *, int *) = nullptr;
    int (*deleteprop)(void *, Window, Atom) = nullptr;
    int (*translate)(void *, Window, Window, int, int, int *, int *, Window *) = nullptr;
};

// Kept for the life of the process (reachable, not a leak).
X s_x;

// Fills s_x from libX11. It fails when DISPLAY is unset or empty, when the library cannot be
// opened, when any required entry is absent, or when the display does not open. s_x is written
// only at the end, so after a failure it keeps its null defaults.
bool load()
{
    const char *name = getenv("DISPLAY");
    if (!name || !*name)
        return false;
    void *lib = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
    if (!lib)
        return false;
    X x;
    x.open = reinterpret_cast<decltype(x.open)>(dlsym(lib, "XOpenDisplay"));
    x.intern = reinterpret_cast<decltype(x.intern)>(dlsym(lib, "XInternAtom"));
    x.root = reinterpret_cast<decltype(x.root)>(dlsym(lib, "XDefaultRootWindow"));
    x.getprop = reinterpret_cast<decltype(x.getprop)>(dlsym(lib, "XGetWindowProperty"));
    x.changeprop = reinterpret_cast<decltype(x.changeprop)>(dlsym(lib, "XChangeProperty"));
    x.unmap = reinterpret_cast<decltype(x.unmap)>(dlsym(lib, "XUnmapWindow"));
    x.sync = reinterpret_cast<decltype(x.sync)>(dlsym(lib, "XSync"));
    x.xfree = reinterpret_cast<decltype(x.xfree)>(dlsym(lib, "XFree"));
    x.namedindicator = reinterpret_cast<decltype(x.namedindicator)>(dlsym(lib, "XkbGetNamedIndicator"));
    x.deleteprop = reinterpret_cast<decltype(x.deleteprop)>(dlsym(lib, "XDeleteProperty"));
    x.translate = reinterpret_cast<decltype(x.translate)>(dlsym(lib, "XTranslateCoordinates"));
    if (!x.open || !x.intern || !x.root || !x.getprop || !x.changeprop || !x.unmap || !x.sync || !x.xfree)
        return false;
    // With a null name, XOpenDisplay uses the DISPLAY variable checked above.
    x.display = x.open(nullptr);
    if (!x.display)
        return false;
    s_x = x;
    return true;
}

// call_once runs load a single time, even across threads. A failed load is not retried, so every
// later call answers null.
X *xlib()
{
    static std::once_flag once;
    static bool ok = false;
    std::call_once(once, [] { ok = load(); });
    return ok ? &s_x : nullptr;
}

} // namespace

long sysxwindow_capslock(void)
{
    X *x = xlib();
    if (!x || !x->namedindicator)
        return 0;
    int index = 0, on = 0;
    // The atom is looked up without being created. When the indicator call answers zero, caps lock
    // counts as off.
    if (!x->namedindicator(x->display, x->intern(x->display, "Caps Lock", 1), &index, &on, nullptr, nullptr))
        return 0;
    return on ? 1 : 0;
}

long sysxwindow_haswindowmanager(void)
{
    X *x = xlib();
    if (!x)
        return 0;
    // With only-if-exists set, an atom that no client has created answers 0. That means no manager
    // has announced itself, and the property read is skipped.
    Atom check = x->intern(x->display, "_NET_SUPPORTING_WM_CHECK", 1);
    if (!check)
        return 0;
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char *data = nullptr;
    // Reads at most one 32-bit item of any type from the root window, without deleting it. An rc
    // of 0 is Success, and a type of 0 means the property is absent.
    int rc = x->getprop(x->display, x->root(x->display), check, 0, 1, 0, 0 /* AnyPropertyType */, &type, &format,
                        &count, &after, &data);
    // The returned buffer is freed whether or not the read succeeded.
    if (data)
        x->xfree(data);
    return rc == 0 && type != 0 && count > 0 ? 1 : 0;
}

long sysxwindow_iconify(unsigned long window)
{
    X *x = xlib();
    // Acts only when no window manager runs; with one, the toolkit's own request reaches it.
    if (!x || !window || sysxwindow_haswindowmanager())
        return 0;
    // WM_STATE holds the state and the icon window; 3 is IconicState.
    Atom state = x->intern(x->display, "WM_STATE", 0);
    const long value[2] = {3, 0};
    x->changeprop(x->display, window, state, state, 32, 0 /* PropModeReplace */,
                  reinterpret_cast<const unsigned char *>(value), 2);
    x->unmap(x->display, window);
    // XSync with discard false sends the property change and the unmap to the server and waits, so
    // the window is gone when this returns.
    x->sync(x->display, 0);
    return 1;
}

namespace {
// The predefined atoms WM_TRANSIENT_FOR and WINDOW (X protocol constants).
constexpr Atom kTransientFor = 68;
constexpr Atom kWindowType = 33;
} // namespace

unsigned long sysxwindow_transientfor(unsigned long child)
{
    X *x = xlib();
    if (!x || !child)
        return 0;
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char *data = nullptr;
    // Asks for one item of type WINDOW. A hint of any other type, format or length leaves parent
    // at 0.
    const int rc = x->getprop(x->display, child, kTransientFor, 0, 1, 0, kWindowType, &type, &format, &count, &after,
                              &data);
    unsigned long parent = 0;
    if (rc == 0 && data && type == kWindowType && format == 32 && count == 1)
        parent = *reinterpret_cast<unsigned long *>(data); // 32-bit items come as longs
    if (data)
        x->xfree(data);
    return parent;
}

long sysxwindow_associatewithparent(unsigned long child, unsigned long parent)
{
    X *x = xlib();
    // Both ids must be non-zero, and a window cannot be named as its own parent.
    if (!x || !child || !parent || child == parent)
        return 0;
    const unsigned long value = parent;
    x->changeprop(x->display, child, kTransientFor, kWindowType, 32, 0 /* PropModeReplace */,
                  reinterpret_cast<const unsigned char *>(&value), 1);
    x->sync(x->display, 0);
    return 1;
}

long sysxwindow_disassociatefromparent(unsigned long child)
{
    X *x = xlib();
    // The hint is read first, so an answer of 1 means an existing hint was deleted. A child
    // without a hint answers 0 and nothing is sent.
    if (!x || !child || !x->deleteprop || !sysxwindow_transientfor(child))
        return 0;
    x->deleteprop(x->display, child, kTransientFor);
    x->sync(x->display, 0);
    return 1;
}

long sysxwindow_rootposition(unsigned long window, long *px, long *py)
{
    X *x = xlib();
    if (!x || !window || !x->translate)
        return 0;
    int rx = 0, ry = 0;
    Window child = 0;
    // Maps the window's origin (0,0) into root coordinates. The call answers False when the two
    // windows lie on different screens, and then neither out value is written. Either out pointer
    // may be null.
    if (!x->translate(x->display, window, x->root(x->display), 0, 0, &rx, &ry, &child))
        return 0;
    if (px)
        *px = rx;
    if (py)
        *py = ry;
    return 1;
}
