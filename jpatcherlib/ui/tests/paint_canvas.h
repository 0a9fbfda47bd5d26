// What the painter tests draw into: a cleared ARGB image with a drawing context on it, and a small
// view that answers "getjgraphics" with a context, as a patcher view does while painting.
#ifndef NOX_JPATCHERLIB_UI_TESTS_PAINT_CANVAS_H
#define NOX_JPATCHERLIB_UI_TESTS_PAINT_CANVAS_H

#include <juce_gui_basics/juce_gui_basics.h>

#include "core/kernel/class.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "jpatcherlib/graphics/jgraphics_internal.h"

namespace painttest {

struct PaintView {
    t_object ob;
    t_jgraphics *g;
};

inline void *paintview_getjgraphics(PaintView *v) { return v->g; }

// A view whose "getjgraphics" answers g (null: a view that is not painting). Freed with object_free.
inline PaintView *paintview_new(t_jgraphics *g)
{
    static t_noxclass *s_class = nullptr;
    if (!s_class) {
        s_class = class_new("testpaintview", nullptr, nullptr, sizeof(PaintView), nullptr, 0);
        auto fn = reinterpret_cast<method>(reinterpret_cast<void (*)(void)>(paintview_getjgraphics));
        class_addmethod(s_class, fn, "getjgraphics", atomtype_private, 0);
        class_register(_sym_nobox, s_class);
    }
    auto *v = static_cast<PaintView *>(object_alloc(s_class));
    v->g = g;
    return v;
}

struct Canvas {
    t_jsurface *surface;
    t_jgraphics *g;
    Canvas(int w, int h)
        : surface(jgraphics_image_surface_create(JGRAPHICS_FORMAT_ARGB, w, h)), g(jgraphics_create(surface))
    {
    }
    ~Canvas()
    {
        jgraphics_destroy(g);
        jgraphics_surface_destroy(surface);
    }
    Canvas(const Canvas &) = delete;
    Canvas &operator=(const Canvas &) = delete;
    juce::Colour at(int x, int y) const { return surface->image.getPixelAt(x, y); }
};

} // namespace painttest

#endif
