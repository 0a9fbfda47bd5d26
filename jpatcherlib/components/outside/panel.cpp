// Stand-in for the filled rectangle "panel", for the reference sidebar's details panel. It paints
// `bgcolor` in a rectangle with corners of radius "rounded" and, when "border" is above 0, a frame
// of that width in `bordercolor`. "hidden" 1 hides it in locked views, as any box.
#include "core/kernel/attr_typed.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/object.h"
#include "jpatcherlib/components/outside/outside_internal.h"
#include "jpatcherlib/graphics/jgraphics.h"

namespace outside {

namespace {

struct t_panel {
    t_jbox box;
    t_atom_long border;
    t_atom_long rounded;
    t_jrgba bordercolor;
    t_jrgba bgcolor;
};

t_noxclass *s_class = nullptr;

void *panel_new(t_symbol *, long argc, t_atom *argv)
{
    auto *x = static_cast<t_panel *>(box_begin(s_class, JBOX_NODRAWBOX, argc, argv));
    return x ? box_end(&x->box, argc, argv) : nullptr;
}

void panel_free(t_panel *x) { jbox_free(&x->box); }

void *panel_paint(t_panel *x, t_object *view)
{
    t_rect r;
    t_jgraphics *g = paint_context(&x->box, view, &r);
    if (!g)
        return nullptr;
    const double b = x->border > 0 ? static_cast<double>(x->border) : 0.;
    const double corner = x->rounded > 0 ? 2. * static_cast<double>(x->rounded) : 0.;
    // The frame's line lies inside the box: its middle is half a width in from the edge.
    jgraphics_rectangle_rounded(g, b / 2., b / 2., r.width - b, r.height - b, corner, corner);
    jgraphics_set_source_jrgba(g, &x->bgcolor);
    if (b > 0.) {
        jgraphics_fill_preserve(g);
        jgraphics_set_source_jrgba(g, &x->bordercolor);
        jgraphics_set_line_width(g, b);
        jgraphics_stroke(g);
    } else {
        jgraphics_fill(g);
    }
    return nullptr;
}

} // namespace

void panel_initclass()
{
    if (s_class)
        return;
    t_noxclass *c = class_make("panel", M(panel_new), M(panel_free), sizeof(t_panel), 0);
    attr_add(c, "border", "long", 0, offsetof(t_panel, border), "0");
    attr_add(c, "rounded", "long", 0, offsetof(t_panel, rounded), "8");
    color_add(c, "bordercolor", offsetof(t_panel, bordercolor), "0.5 0.5 0.5 1.");
    color_add(c, "bgcolor", offsetof(t_panel, bgcolor), "1. 1. 1. 1.");
    class_addmethod(c, M(panel_paint), "paint", atomtype_private, 0);
    class_register(_sym_box, c);
    s_class = c;
}

} // namespace outside
