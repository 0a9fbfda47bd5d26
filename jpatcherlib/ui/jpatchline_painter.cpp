// Cord paths and painting (see jpatchline_painter.h). Paths are built in one shared context with
// an identity transform, so the cached path is in canvas coordinates; painting appends it to the
// view's context under that context's own transform.
#include "jpatcherlib/ui/jpatchline_painter.h"

#include <algorithm>
#include <vector>

#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "jpatcherlib/graphics/jgraphics.h"
#include "jpatcherlib/graphics/jgraphics_internal.h"
#include "jpatcherlib/model/jpatcher.h"
#include "jpatcherlib/model/jpatchline_draw.h"

namespace {

// One context serves every cord's path building. Its transform stays the identity, so paths come
// out in canvas coordinates.
t_jgraphics *s_pathcontext = nullptr; // made on first use, kept; main thread only

t_jgraphics *path_context()
{
    if (!s_pathcontext)
        s_pathcontext = jgraphics_create(nullptr);
    return s_pathcontext;
}

t_jpath *cached(t_jpatchline *x) { return static_cast<t_jpath *>(x->drawnpath); }

void free_path(t_jpatchline *x)
{
    jgraphics_path_destroy(cached(x));
    x->drawnpath = nullptr;
}

// Makes room for the midpoint count plus 2 operations; jpatchline_pathops fills them and returns
// how many it used, and it may change the corner radius from its default of 3. Bounds are the fill
// extents padded by 2 on every side, e.g. extents (10, 20)-(110, 60) give {8, 18, 104, 44}. With
// no operations, the bounds stay zero and an empty path is still cached.
void update_path(t_jpatchline *x)
{
    t_jgraphics *g = path_context();
    if (!g)
        return;
    std::vector<t_jpatchline_pathop> ops(static_cast<size_t>(jpatchline_nummidpoints(x) + 2));
    double radius = 3.;
    long count = jpatchline_pathops(x, ops.data(), &radius);
    jgraphics_new_path(g);
    for (long i = 0; i < count; i++) {
        const t_jpatchline_pathop &op = ops[static_cast<size_t>(i)];
        if (op.kind == JPATCHLINE_PATH_MOVE)
            jgraphics_move_to(g, op.x1, op.y1);
        else if (op.kind == JPATCHLINE_PATH_LINE)
            jgraphics_line_to(g, op.x1, op.y1);
        else
            jgraphics_curve_to(g, op.x1, op.y1, op.x2, op.y2, op.x3, op.y3);
    }
    jpatchline_freepath(x);
    x->bounds = {0., 0., 0., 0.};
    if (count > 0) {
        jgraphics_path_roundcorners(g, radius);
        double x1, y1, x2, y2;
        jgraphics_fill_extents(g, &x1, &y1, &x2, &y2);
        // Extents that do not form a rectangle leave the bounds at zero.
        if (x2 >= x1 && y2 >= y1)
            x->bounds = {x1 - 2., y1 - 2., x2 - x1 + 4., y2 - y1 + 4.};
    }
    x->drawnpath = jgraphics_copy_path(g);
    // Cleared so that the shared context keeps no path between cords.
    jgraphics_new_path(g);
}

// Answers 1 when the cached path crosses one of the rectangle's four edges. Only crossings are
// tested, so a path lying wholly inside the rectangle gives 0. With no cached path it answers 0.
long path_hit(t_jpatchline *x, const t_rect *r)
{
    t_jpath *p = cached(x);
    if (!p)
        return 0;
    const float l = static_cast<float>(r->x), t = static_cast<float>(r->y);
    const float rr = static_cast<float>(r->x + r->width), b = static_cast<float>(r->y + r->height);
    // Top, right, bottom, left.
    const juce::Line<float> edges[4] = {{l, t, rr, t}, {rr, t, rr, b}, {l, b, rr, b}, {l, t, l, b}};
    // The path is flattened once (at the tolerance of the toolkit's own line test, 1 pixel) and each
    // piece is tried against the four edges: flattening a long cord's curves is most of a hover's
    // cost, and a piece lying wholly beside the rectangle can meet none of its edges.
    juce::PathFlatteningIterator piece(p->path, juce::AffineTransform(), 1.f);
    juce::Point<float> where;
    while (piece.next()) {
        // A piece whose own box lies entirely to one side of the rectangle is skipped without a
        // line test.
        if (std::max(piece.x1, piece.x2) < l || std::min(piece.x1, piece.x2) > rr || std::max(piece.y1, piece.y2) < t ||
            std::min(piece.y1, piece.y2) > b)
            continue;
        const juce::Line<float> line(piece.x1, piece.y1, piece.x2, piece.y2);
        for (const auto &e : edges)
            if (e.intersects(line, where))
                return 1;
    }
    return 0;
}

// Widths above 1 lose one pixel, e.g. 3 gives 2, while 1 and 0.5 are kept. This is the width of
// the stroked shape that the outline is then drawn around.
double stroke_width(const t_jpatchline_drawparams &dp) { return dp.width > 1. ? dp.width - 1. : dp.width; }

t_jrgba contrasting(const t_jrgba &c, double amount)
{
    return jrgba_from_juce_color(juce_color_from_jrgba(&c).contrasting(static_cast<float>(amount)));
}

// Clears the current path first, so that only `p` is drawn next.
void set_path(t_jgraphics *g, t_jpath *p)
{
    jgraphics_new_path(g);
    jgraphics_append_path(g, p);
}

// The outline of the path stroked at width w (miter joins, butt caps), stroked at the outline
// width in colour c.
void stroke_outline(t_jgraphics *g, t_jpath *path, double w, const t_jpatchline_drawparams &dp, const t_jrgba &c)
{
    // The stroked shape is a new path, destroyed once its edge is drawn.
    t_jpath *outline = jgraphics_path_createstroked(path, w, JGRAPHICS_LINE_JOIN_MITER, JGRAPHICS_LINE_CAP_BUTT);
    set_path(g, outline);
    jgraphics_set_dash(g, nullptr, 0, 0.);
    jgraphics_set_line_width(g, dp.outlinewidth);
    jgraphics_set_source_jrgba(g, &c);
    jgraphics_stroke(g);
    jgraphics_path_destroy(outline);
}

// An outlined cord fills the shape of its stroke in the cord colour and then strokes that shape's
// edge in a contrasting colour at the outline width. Any other cord is stroked 1 pixel wide in its
// colour.
void default_paint(t_jpatchline *x, t_jgraphics *g, t_jpath *path)
{
    t_jpatchline_drawparams dp;
    jpatchline_getdrawparams(x, &dp);
    t_jrgba c;
    jpatchline_getcolor(x, &c);
    jgraphics_set_line_width(g, 1.);
    jgraphics_set_source_jrgba(g, &c);
    if (dp.outlined) {
        const double w = stroke_width(dp);
        t_jpath *outline = jgraphics_path_createstroked(path, w, JGRAPHICS_LINE_JOIN_MITER, JGRAPHICS_LINE_CAP_BUTT);
        set_path(g, outline);
        // The preserving fill keeps the shape for the edge stroke that follows.
        jgraphics_fill_preserve(g);
        t_jrgba edge = contrasting(c, dp.outlinecontrast);
        jgraphics_set_line_width(g, dp.outlinewidth);
        jgraphics_set_source_jrgba(g, &edge);
        jgraphics_stroke(g);
        jgraphics_path_destroy(outline);
    } else {
        set_path(g, path);
        jgraphics_stroke(g);
    }
}

// A type painter: the path stroked solid in the first colour, then dashed in the second, then the
// outline in the contrast colour.
void type_paint(t_jpatchline *x, t_object *view, t_symbol *type, double on, double off)
{
    // Works on the cached path directly, which paint has already made current before calling a
    // type painter.
    t_jgraphics *g = jpatchline_view_jgraphics(view);
    t_jpath *path = cached(x);
    if (!g || !path)
        return;
    t_jpatchline_drawparams dp;
    jpatchline_getdrawparams(x, &dp);
    t_jrgba first, second;
    jpatchline_typepaint_colors(x, type, &first, &second);
    const double w = stroke_width(dp);
    jgraphics_set_line_width(g, w);
    jgraphics_set_line_cap(g, JGRAPHICS_LINE_CAP_BUTT);
    jgraphics_set_dash(g, nullptr, 0, 0.);
    set_path(g, path);
    jgraphics_set_source_jrgba(g, &first);
    jgraphics_stroke(g);
    // The on and off lengths come from the callers: 2 on and 4 off for signal, 4 on and 2 off for
    // the two other types.
    double dashes[2] = {on, off};
    jgraphics_set_dash(g, dashes, 2, 0.);
    set_path(g, path);
    jgraphics_set_source_jrgba(g, &second);
    jgraphics_stroke(g);
    jgraphics_set_dash(g, nullptr, 0, 0.);
    if (dp.outlined) {
        // In both branches this picks the base colour, so the outline contrasts with the cord's
        // own colour.
        const t_jrgba &base = type == gensym("signal") ? first : second;
        stroke_outline(g, path, w, dp, contrasting(base, dp.outlinecontrast));
    }
}

void paint_signal(t_jpatchline *x, t_object *view, long, long) { type_paint(x, view, gensym("signal"), 2., 4.); }
void paint_matrix(t_jpatchline *x, t_object *view, long, long) { type_paint(x, view, gensym("qvr_matrix"), 4., 2.); }
void paint_texture(t_jpatchline *x, t_object *view, long, long) { type_paint(x, view, gensym("qvr_gl_texture"), 4., 2.); }

// A stale path is freed before jpatchline_getpath is asked for one. The cord's painter runs
// between save and restore, so its line and dash settings do not reach the selection stroke, which
// is drawn on top unless an edit is active.
void paint(t_jpatchline *x, t_object *view, long selected, long highlighted)
{
    t_jgraphics *g = jpatchline_view_jgraphics(view);
    if (!g)
        return;
    if (jpatchline_pathstale(x))
        jpatchline_freepath(x);
    t_jpath *path = static_cast<t_jpath *>(jpatchline_getpath(x));
    if (!path)
        return;
    jgraphics_save(g);
    // A registered paint method replaces the default painting entirely.
    if (x->paintmethod && x->paintmethod->paint)
        x->paintmethod->paint(x, view, selected, highlighted);
    else
        default_paint(x, g, path);
    jgraphics_restore(g);
    if (selected && !x->editactive) {
        jgraphics_save(g);
        set_path(g, path);
        jgraphics_set_line_cap(g, JGRAPHICS_LINE_CAP_BUTT);
        jgraphics_set_line_width(g, kCordHighlightWidth);
        jgraphics_set_source_jrgba(g, &kCordHighlightColor);
        jgraphics_stroke(g);
        jgraphics_restore(g);
    }
}

} // namespace

t_jgraphics *jpatchline_view_jgraphics(t_object *view)
{
    return view ? static_cast<t_jgraphics *>(object_method(view, gensym("getjgraphics"))) : nullptr;
}

void jpatchline_typepaint_colors(t_jpatchline *x, t_symbol *type, t_jrgba *first, t_jrgba *second)
{
    if (!x || !first || !second)
        return;
    // The base colour used when the cord has no custom colour and its type is neither signal nor
    // matrix, e.g. a texture cord.
    t_jrgba base = {142. / 255., 198. / 255., 243. / 255., 1.};
    if (x->customcolor)
        jpatchline_getcolor(x, &base);
    else if (type == gensym("signal"))
        jpatchline_getsignalcolor(x, &base);
    else if (type == gensym("qvr_matrix"))
        jpatchline_getmatrixcolor(x, &base);
    // The other colour is the base colour contrasted by 0.75. A signal cord draws the base solid
    // under dashes of the other colour; other types swap the two.
    const t_jrgba other = contrasting(base, 0.75);
    const bool signal = type == gensym("signal");
    *first = signal ? base : other;
    *second = signal ? other : base;
}

void jpatchline_painter_init()
{
    // The order is: rebuild the path, free it, paint, hit test.
    t_jpatchline_drawhooks hooks = {update_path, free_path, paint, path_hit};
    jpatchline_setdrawhooks(&hooks);
    jpatchline_addpaintmethod(gensym("signal"), paint_signal, 3, 3);
    jpatchline_addpaintmethod(gensym("qvr_matrix"), paint_matrix, 3, 3);
    jpatchline_addpaintmethod(gensym("qvr_gl_texture"), paint_texture, 3, 3);
}
