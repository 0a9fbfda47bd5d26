// Box-layer images (see jbox_layer_images.h).
#include "jpatcherlib/ui/jbox_layer_images.h"

#include "jpatcherlib/graphics/jgraphics.h"
#include "jpatcherlib/model/jbox_layer.h"
#include "jpatcherlib/ui/jpatchline_painter.h"

namespace {

t_jsurface *surface_of(t_boxlayer *l) { return static_cast<t_jsurface *>(l->surface); }
t_jgraphics *graphics_of(t_boxlayer *l) { return static_cast<t_jgraphics *>(l->graphics); }

// Makes a pw by ph pixel ARGB surface and a context on it scaled by scale, so drawing in box units
// fills the pixels. It answers -1 and leaves the layer untouched when either step fails,
// destroying a surface whose context could not be made.
long make_image(t_boxlayer *l, long pw, long ph, double scale)
{
    t_jsurface *s = jgraphics_image_surface_create(JGRAPHICS_FORMAT_ARGB, pw, ph);
    if (!s)
        return -1;
    t_jgraphics *g = jgraphics_create(s);
    if (!g) {
        jgraphics_surface_destroy(s);
        return -1;
    }
    jgraphics_scale(g, scale, scale);
    l->surface = s;
    l->graphics = g;
    return 0;
}

// Drops only the context, keeping the surface so the finished image can still be painted; the
// pointer is cleared so a second call does nothing.
void end_graphics(t_boxlayer *l)
{
    if (l->graphics)
        jgraphics_destroy(graphics_of(l));
    l->graphics = nullptr;
}

void free_image(t_boxlayer *l)
{
    end_graphics(l);
    if (l->surface)
        jgraphics_surface_destroy(surface_of(l));
    l->surface = nullptr;
}

// Answers the image's pixel size, or -1 with no image, leaving the outputs unset.
long image_size(t_boxlayer *l, long *pw, long *ph)
{
    if (!l->surface)
        return -1;
    *pw = jgraphics_image_surface_get_width(surface_of(l));
    *ph = jgraphics_image_surface_get_height(surface_of(l));
    return 0;
}

long paint(t_boxlayer *l, t_object *view, double x, double y, double scale)
{
    t_jgraphics *g = jpatchline_view_jgraphics(view);
    if (!g)
        return -1;
    // k is the total zoom. With scale 2 and drawzoom 1, k is 2: a box 50 units wide takes a source
    // 100 pixels wide and draws it into 50 units.
    const double k = scale * l->drawzoom;
    if (k == 1.) {
        // One image pixel to one unit of the context: copied as it is. (At any other zoom the
        // context's own transform scales the units; an image made at the zoom, copied pixel for
        // unit, came out scaled twice.)
        const double w = static_cast<double>(jgraphics_image_surface_get_width(surface_of(l)));
        const double h = static_cast<double>(jgraphics_image_surface_get_height(surface_of(l)));
        // The copy is moved to x, y and moved back afterwards, so the view's transform is left as
        // it was.
        jgraphics_translate(g, x, y);
        jgraphics_image_surface_draw(g, surface_of(l), t_rect{0., 0., w, h}, t_rect{0., 0., w, h});
        jgraphics_translate(g, -x, -y);
    } else {
        jgraphics_image_surface_draw(g, surface_of(l), t_rect{0., 0., l->width * k, l->height * k},
                                     t_rect{x, y, l->width, l->height});
    }
    return 0;
}

} // namespace

void jbox_layer_images_init()
{
    t_boxlayer_hooks hooks = {make_image, free_image, end_graphics, image_size, paint};
    boxlayer_sethooks(&hooks);
}
