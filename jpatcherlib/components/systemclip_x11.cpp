// The clipboard's image as the X selection CLIPBOARD's "image/png" target, read over a private X
// connection opened for each read: the toolkit's own connection is served by the message loop,
// which is busy while we wait. The X library is loaded at run time, as the toolkit loads it.
#include "jpatcherlib/components/systemclip.h"

#include <dlfcn.h>
#include <poll.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <type_traits>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include "core/kernel/sysmem.h"

// The toolkit's own window, which owns the selection after the toolkit copied text: our wait
// would block the loop that must answer, and that owner holds text only.
namespace juce {
extern ::Window juce_messageWindowHandle;
}

namespace {

// How long the selection owner has to answer, and the most data taken (bytes).
constexpr long kWaitMs = 500;
constexpr long kMaxBytes = 64L * 1024 * 1024;

struct Xlib {
    decltype(&XOpenDisplay) open = nullptr;
    decltype(&XCloseDisplay) close = nullptr;
    decltype(&XInternAtom) atom = nullptr;
    decltype(&XGetSelectionOwner) owner = nullptr;
    decltype(&XDefaultRootWindow) root = nullptr;
    decltype(&XCreateSimpleWindow) create = nullptr;
    decltype(&XDestroyWindow) destroy = nullptr;
    decltype(&XConvertSelection) convert = nullptr;
    decltype(&XFlush) flush = nullptr;
    decltype(&XCheckTypedWindowEvent) check = nullptr;
    decltype(&XConnectionNumber) fd = nullptr;
    decltype(&XGetWindowProperty) getprop = nullptr;
    decltype(&XFree) xfree = nullptr;
};

const Xlib *xlib()
{
    static const Xlib *loaded = [] () -> const Xlib * {
        void *lib = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
        if (!lib)
            return nullptr;
        static Xlib x;
        auto fn = [lib](auto &slot, const char *name) {
            slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(dlsym(lib, name));
            return slot != nullptr;
        };
        bool ok = fn(x.open, "XOpenDisplay") && fn(x.close, "XCloseDisplay") && fn(x.atom, "XInternAtom") &&
                  fn(x.owner, "XGetSelectionOwner") && fn(x.root, "XDefaultRootWindow") &&
                  fn(x.create, "XCreateSimpleWindow") && fn(x.destroy, "XDestroyWindow") &&
                  fn(x.convert, "XConvertSelection") && fn(x.flush, "XFlush") &&
                  fn(x.check, "XCheckTypedWindowEvent") && fn(x.fd, "XConnectionNumber") &&
                  fn(x.getprop, "XGetWindowProperty") && fn(x.xfree, "XFree");
        return ok ? &x : nullptr;
    }();
    return loaded;
}

long now_ms()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// Waits for the answer to our conversion request; false when none came in time.
bool wait_for_answer(const Xlib *x, Display *d, Window w, XEvent *ev)
{
    const long end = now_ms() + kWaitMs;
    for (;;) {
        if (x->check(d, w, SelectionNotify, ev))
            return true;
        const long left = end - now_ms();
        if (left <= 0)
            return false;
        pollfd p{x->fd(d), POLLIN, 0};
        poll(&p, 1, static_cast<int>(left < 20 ? left : 20));
    }
}

void *read_png(const Xlib *x, Display *d, t_ptr_size *size)
{
    const Atom clipboard = x->atom(d, "CLIPBOARD", False);
    const Atom png = x->atom(d, "image/png", False);
    const Atom incr = x->atom(d, "INCR", False);
    const Atom prop = x->atom(d, "NOX_CLIPBOARD_IMAGE", False);
    const Window owner = x->owner(d, clipboard);
    if (owner == None || owner == juce::juce_messageWindowHandle)
        return nullptr;
    const Window w = x->create(d, x->root(d), 0, 0, 1, 1, 0, 0, 0);
    void *out = nullptr;
    x->convert(d, clipboard, png, prop, w, CurrentTime);
    x->flush(d);
    XEvent ev;
    memset(&ev, 0, sizeof ev);
    if (wait_for_answer(x, d, w, &ev) && ev.xselection.property != None) {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char *data = nullptr;
        // The length is counted in 32-bit units.
        if (x->getprop(d, w, prop, 0, kMaxBytes / 4, True, AnyPropertyType, &type, &format, &count, &after,
                       &data) == Success) {
            // An incremental transfer is not followed: no image. Data beyond the limit is none too.
            if (type != incr && format == 8 && after == 0 && count > 0) {
                out = sysmem_newptr(static_cast<t_ptr_size>(count));
                if (out) {
                    memcpy(out, data, count);
                    *size = static_cast<t_ptr_size>(count);
                }
            }
            if (data)
                x->xfree(data);
        }
    }
    x->destroy(d, w);
    return out;
}

} // namespace

void *systemclip_x11_getpng(t_ptr_size *size)
{
    t_ptr_size ignored = 0;
    if (!size)
        size = &ignored;
    *size = 0;
    const char *name = getenv("DISPLAY");
    const Xlib *x = name && *name ? xlib() : nullptr;
    if (!x)
        return nullptr;
    Display *d = x->open(nullptr);
    if (!d)
        return nullptr;
    void *out = read_png(x, d, size);
    x->close(d);
    return out;
}
