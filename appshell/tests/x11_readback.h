// Reading a window back from the X server, for the application's window tests: the part of the X
// library they need, loaded as the toolkit loads it, and a window's pixels as a picture. Include
// it last: the X library's macros (None, Bool, Status …) clash with other headers.
#ifndef NOX_APPSHELL_TESTS_X11_READBACK_H
#define NOX_APPSHELL_TESTS_X11_READBACK_H

#include <dlfcn.h>

#include <functional>

#include <juce_gui_basics/juce_gui_basics.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

// The part of the X library the window tests need, loaded as the toolkit loads it.
struct X11 {
    void *lib = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
    template <typename F> F fn(const char *name) { return lib ? reinterpret_cast<F>(dlsym(lib, name)) : nullptr; }
    decltype(&XOpenDisplay) open = fn<decltype(&XOpenDisplay)>("XOpenDisplay");
    decltype(&XCloseDisplay) close = fn<decltype(&XCloseDisplay)>("XCloseDisplay");
    decltype(&XDefaultRootWindow) root = fn<decltype(&XDefaultRootWindow)>("XDefaultRootWindow");
    decltype(&XQueryTree) tree = fn<decltype(&XQueryTree)>("XQueryTree");
    decltype(&XInternAtom) atom = fn<decltype(&XInternAtom)>("XInternAtom");
    decltype(&XGetWindowProperty) property = fn<decltype(&XGetWindowProperty)>("XGetWindowProperty");
    decltype(&XGetWindowAttributes) attributes = fn<decltype(&XGetWindowAttributes)>("XGetWindowAttributes");
    decltype(&XSendEvent) send = fn<decltype(&XSendEvent)>("XSendEvent");
    decltype(&XFlush) flush = fn<decltype(&XFlush)>("XFlush");
    decltype(&XFree) free = fn<decltype(&XFree)>("XFree");
    decltype(&XGetImage) image = fn<decltype(&XGetImage)>("XGetImage");
    decltype(&XSetErrorHandler) on_error = fn<decltype(&XSetErrorHandler)>("XSetErrorHandler");
    bool ok() const
    {
        return open && close && root && tree && atom && property && attributes && send && flush && free && image &&
               on_error;
    }
    ~X11()
    {
        if (lib)
            dlclose(lib);
    }
};

// The window's pixels as the X server holds them (24-bit true colour, as xvfb-run's screen).
juce::Image window_picture(X11 &x, Display *d, Window w)
{
    XWindowAttributes a;
    if (!x.attributes(d, w, &a) || a.width <= 0 || a.height <= 0)
        return {};
    XImage *img = x.image(d, w, 0, 0, static_cast<unsigned>(a.width), static_cast<unsigned>(a.height), AllPlanes,
                          ZPixmap);
    if (!img)
        return {};
    juce::Image out(juce::Image::RGB, a.width, a.height, false);
    for (int y = 0; y < a.height; y++)
        for (int xx = 0; xx < a.width; xx++) {
            const unsigned long p = img->f.get_pixel(img, xx, y);
            out.setPixelAt(xx, y, juce::Colour(static_cast<juce::uint8>((p >> 16) & 0xff), static_cast<juce::uint8>((p >> 8) & 0xff),
                                               static_cast<juce::uint8>(p & 0xff)));
        }
    img->f.destroy_image(img);
    return out;
}

// The window's picture once painting has settled: taken again after each wait (at most 40) until
// two in a row agree.
inline juce::Image settled_window_picture(X11 &x, Display *d, Window w, const std::function<void()> &wait)
{
    juce::Image shown;
    for (int i = 0; i < 40; i++) {
        wait();
        juce::Image now = window_picture(x, d, w);
        const bool same = shown.isValid() && now.isValid() && now.getBounds() == shown.getBounds() && [&] {
            for (int yy = 0; yy < now.getHeight(); yy++)
                for (int xx = 0; xx < now.getWidth(); xx++)
                    if (now.getPixelAt(xx, yy) != shown.getPixelAt(xx, yy))
                        return false;
            return true;
        }();
        shown = now;
        if (same)
            break;
    }
    return shown;
}

} // namespace

#endif
