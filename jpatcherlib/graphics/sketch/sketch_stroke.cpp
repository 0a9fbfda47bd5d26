// Strokes: the two stroke classes (line and ribbon) with their points, parameters and drawing, and
// the sketch messages that hold one pending stroke between beginstroke and endstroke.
#include "jpatcherlib/graphics/sketch/sketch_stroke.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/kernel/atom.h"
#include "core/kernel/class.h"
#include "core/kernel/linklist.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/shell/post.h"
#include "jpatcherlib/graphics/sketch/sketch.h"
#include "jpatcherlib/graphics/sketch/sketch_gl.h"

// Through void (*)(): methods of every signature are stored as one pointer type.
#define M(f) reinterpret_cast<method>(reinterpret_cast<void (*)()>(f))

namespace {

// Both stay null until sketch_stroke_init registers the classes, and stroke_new returns null for a
// null class, so no stroke can be made before that call.
t_noxclass *s_line = nullptr, *s_ribbon = nullptr;

// Dimensions of a line point.
constexpr long L_X = 0, L_COLOUR = 3;
// Dimensions of a ribbon point.
constexpr long R_X = 0, R_Y = 1, R_FILL = 2, R_OUT = 6, R_WIDTH = 10, R_TEX = 11;

// Both classes share t_sketch_stroke and the same methods, so the number of dimensions is what
// tells a ribbon from a line.
bool is_ribbon(const t_sketch_stroke *x) { return x->curve->dimcount == SKETCH_STROKE_RIBBON_DIMS; }

// The current point is written by strokepoint and strokeparam and then copied into every new curve
// point.
double *values(t_sketch_stroke *x) { return x->current->values; }

// ---- making and freeing ----

void stroke_free(t_sketch_stroke *x)
{
    // Both free calls return early on null, so this also handles a stroke whose curve or current
    // point was never allocated.
    spline_curve_free(x->curve);
    x->curve = nullptr;
    spline_curve_point_free(x->current);
    x->current = nullptr;
}

// Position dimensions get order 3, the others stay constant until changed after a point.
t_sketch_stroke *stroke_new(t_noxclass *c, long dims, long posdims, const double *initial)
{
    if (!c)
        return nullptr;
    auto *x = static_cast<t_sketch_stroke *>(object_alloc(c));
    if (!x)
        return nullptr;
    x->pointcount = 0;
    // The default is 20 segments per curve interval, which strokeparam "segments" or "slices" can
    // change.
    x->segments = 20;
    x->curve = spline_curve_new(dims, 3);
    x->current = spline_curve_point_new(dims, nullptr);
    if (!x->curve || !x->current) {
        object_free(x);
        return nullptr;
    }
    // Order 0 marks a dimension as constant: spline_curve_evaluate then gives it one sample, the
    // first point's value.
    for (long d = posdims; d < dims; d++)
        x->curve->orders[d] = 0;
    // initial must hold at least dims values.
    std::copy(initial, initial + dims, x->current->values);
    return x;
}

t_sketch_stroke *line_new(void)
{
    // The position is at the origin and the colour is 0, 0, 0 with alpha 1.
    static const double initial[SKETCH_STROKE_LINE_DIMS] = {0, 0, 0, 0, 0, 0, 1};
    t_sketch_stroke *x = stroke_new(s_line, SKETCH_STROKE_LINE_DIMS, 3, initial);
    if (x)
        x->flags = 0;
    return x;
}

t_sketch_stroke *ribbon_new(void)
{
    // Position 0, fill and outline both 0, 0, 0 with alpha 1, width 0.001 and texture coordinate
    // 0; the outline is on by default.
    static const double initial[SKETCH_STROKE_RIBBON_DIMS] = {0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0.001, 0};
    t_sketch_stroke *x = stroke_new(s_ribbon, SKETCH_STROKE_RIBBON_DIMS, 2, initial);
    if (x)
        x->flags = SKETCH_STROKE_OUTLINE;
    return x;
}

// ---- points and parameters ----

// Once the stroke has points, dimensions first .. last follow the position's order.
void interpolate(t_sketch_stroke *x, long first, long last)
{
    // Before the first point this does nothing, so the dimension keeps order 0 and the value
    // applies to the whole stroke. After a point exists, the dimensions take orders[0] for good,
    // and earlier points keep the value they copied when they were added.
    if (x->pointcount <= 0)
        return;
    for (long d = first; d <= last; d++)
        x->curve->orders[d] = x->curve->orders[0];
}

void *m_strokepoint(t_sketch_stroke *x, t_symbol *, long ac, t_atom *av)
{
    // A ribbon takes x and y and a line takes x, y and z. Missing atoms leave the previous
    // coordinates in place, and extra atoms are ignored.
    const long given = is_ribbon(x) ? 2 : 3;
    for (long i = 0; i < given && i < ac && av; i++)
        values(x)[i] = atom_getfloat(av + i);
    // The new point is a copy, so later changes to the current point never alter points already
    // added.
    t_spline_curve_point *p = spline_curve_point_new(x->curve->dimcount, x->current);
    if (!p)
        return nullptr;
    // On failure the point is freed and pointcount is left alone, which keeps it equal to the
    // list's size.
    if (linklist_append(x->curve->points, p) < 0) {
        spline_curve_point_free(p);
        return nullptr;
    }
    x->pointcount++;
    return nullptr;
}

// Up to four colour values from atom 1 on into dimensions first .. first + 3; the number given.
long read_colour(t_sketch_stroke *x, long first, long ac, t_atom *av)
{
    // Atom 0 is the parameter name. For example, "color 1 0 0" gives ac 4, so three values are
    // read and alpha is kept.
    long k = 0;
    for (; k < 4 && k + 1 < ac && av; k++)
        values(x)[first + k] = atom_getfloat(av + k + 1);
    return k;
}

void *m_strokeparam(t_sketch_stroke *x, t_symbol *, long ac, t_atom *av)
{
    if (ac < 1 || !av)
        return nullptr;
    const char *name = atom_getsym(av)->name;
    const bool ribbon = is_ribbon(x);
    const bool hasvalue = ac > 1;
    const double v = hasvalue ? atom_getfloat(av + 1) : 0;
    double *cur = values(x);
    long *orders = x->curve->orders;
    if (!std::strcmp(name, "segments") || !std::strcmp(name, "slices")) {
        t_atom_long n = hasvalue ? atom_getlong(av + 1) : 0;
        // A missing value or one below 1 becomes 1. Values above LONG_MAX are clamped for a
        // t_atom_long wider than long.
        x->segments = n < 1 ? 1 : static_cast<long>(std::min<t_atom_long>(n, LONG_MAX));
    } else if (!std::strcmp(name, "order")) {
        // With no value the position's current order is applied again. Only dimensions with an
        // order above 0 change, so constant ones stay constant.
        t_atom_long k = hasvalue ? atom_getlong(av + 1) : orders[0];
        k = std::clamp<t_atom_long>(k, 1, 64);
        for (long d = 0; d < x->curve->dimcount; d++)
            if (orders[d] > 0)
                orders[d] = static_cast<long>(k);
    } else if (!std::strcmp(name, "color")) {
        const long first = ribbon ? R_FILL : L_COLOUR;
        if (read_colour(x, first, ac, av) > 0)
            interpolate(x, first, first + 3);
        // Without an outline colour of its own, the outline follows the fill; this copy runs even
        // when no colour values were read.
        if (ribbon && !(x->flags & SKETCH_STROKE_OUTCOLOR))
            std::copy(cur + R_FILL, cur + R_FILL + 4, cur + R_OUT);
    } else if (!std::strcmp(name, "alpha")) {
        // A line given "alpha" with no value gets alpha 0, while a ribbon ignores the message.
        if (ribbon && !hasvalue)
            return nullptr;
        const long first = ribbon ? R_FILL : L_COLOUR;
        cur[first + 3] = v;
        interpolate(x, first, first + 3);
    } else if (!ribbon) {
        return nullptr; // the remaining parameters are the ribbon's
    } else if (!std::strcmp(name, "outcolor")) {
        // The flag is set even when no values follow, so later "color" messages no longer
        // overwrite the outline colour.
        x->flags |= SKETCH_STROKE_OUTCOLOR;
        if (read_colour(x, R_OUT, ac, av) > 0)
            interpolate(x, R_OUT, R_OUT + 3);
    } else if (!std::strcmp(name, "scale") || !std::strcmp(name, "texture")) {
        if (!hasvalue)
            return nullptr;
        // The two names differ in their first letter, which picks width or texture coordinate.
        const long dim = name[0] == 's' ? R_WIDTH : R_TEX;
        cur[dim] = v;
        interpolate(x, dim, dim);
    } else if (!std::strcmp(name, "closed")) {
        // The stroke flag removes the ribbon's end caps, and the curve flag makes the control
        // values and knots wrap around.
        x->flags |= SKETCH_STROKE_CLOSED;
        x->curve->flags |= SPLINE_CURVE_CLOSED;
    } else if (!std::strcmp(name, "outline")) {
        if (!hasvalue)
            return nullptr;
        // 0 turns the outline off and any other number turns it on.
        if (v == 0)
            x->flags &= ~SKETCH_STROKE_OUTLINE;
        else
            x->flags |= SKETCH_STROKE_OUTLINE;
    }
    return nullptr;
}

// ---- drawing ----

// The evaluated curve, or null (nothing to draw). A curve that would need more samples per
// dimension than SKETCH_STROKE_MAX_SAMPLES is refused with an error instead of exhausting memory.
t_spline_curve_eval *evaluate(t_sketch_stroke *x)
{
    // maxorder starts at 1 so that a stroke whose dimensions are all constant still gets a
    // positive span.
    long maxorder = 1;
    for (long d = 0; d < x->curve->dimcount; d++)
        maxorder = std::max(maxorder, x->curve->orders[d]);
    // This is the same bound as the sample capacity in evaluateDimension: (points + 2 × order + 2)
    // × (segments + 1). For example, 10 points of order 3 at 20 segments give 18 × 21 = 378
    // samples.
    long span = 0, samples = 0;
    if (__builtin_add_overflow(x->pointcount, 2 * maxorder + 2, &span) ||
        __builtin_mul_overflow(span, x->segments + 1, &samples) || samples > SKETCH_STROKE_MAX_SAMPLES) {
        error("sketch: a stroke of %ld points at %ld segments is too fine to draw", x->pointcount, x->segments);
        return nullptr;
    }
    t_spline_curve_eval *r = nullptr;
    // r stays null when evaluation fails, for instance when an interpolated dimension has no
    // points.
    spline_curve_evaluate(x->curve, x->segments, &r);
    return r;
}

// The samples of one dimension: sample i, or the last one when there are fewer; 0 without any.
struct Series {
    const t_spline_curve_dimresult *dim;
    // True for interpolated dimensions. A constant dimension has a single sample, which is
    // returned for every index.
    bool varies;
    double at(long i) const
    {
        if (!dim || dim->count < 1)
            return 0;
        if (!varies)
            return dim->samples[0];
        // Indices past the last sample are clamped to the last one.
        return dim->samples[std::min(i, dim->count - 1)];
    }
};

Series series(const t_spline_curve_eval *r, const t_sketch_stroke *x, long d)
{
    // r->dims[d] may be null, in which case at() returns 0.
    return Series{r->dims[d], x->curve->orders[d] > 0};
}

// Four series (a colour) from dimension first on.
struct Colour {
    Series c[4];
    // color, alpha and outcolor always change the orders of a colour's four dimensions together,
    // so the first dimension speaks for all four.
    bool varies() const { return c[0].varies; }
    void set(const t_sketch_gl *g, long i) const
    {
        const GLfloat v[4] = {static_cast<GLfloat>(c[0].at(i)), static_cast<GLfloat>(c[1].at(i)),
                              static_cast<GLfloat>(c[2].at(i)), static_cast<GLfloat>(c[3].at(i))};
        g->Color4fv(v);
    }
};

Colour colour(const t_spline_curve_eval *r, const t_sketch_stroke *x, long first)
{
    return Colour{{series(r, x, first), series(r, x, first + 1), series(r, x, first + 2), series(r, x, first + 3)}};
}

void draw_line(t_sketch_stroke *x, const t_sketch_gl *g, const t_spline_curve_eval *r)
{
    const Series X = series(r, x, L_X), Y = series(r, x, L_X + 1), Z = series(r, x, L_X + 2);
    const Colour c = colour(r, x, L_COLOUR);
    // The number of vertices comes from the x dimension.
    const long n = X.dim ? X.dim->count : 0;
    // The colour is set once before Begin; when it is constant, this is the only colour for the
    // whole strip.
    c.set(g, 0);
    g->Begin(GL_LINE_STRIP);
    for (long i = 0; i < n; i++) {
        if (c.varies())
            c.set(g, i);
        g->Vertex3d(X.at(i), Y.at(i), Z.at(i));
    }
    g->End();
}

// The ribbon's geometry: positions, edge offsets and texture coordinates of its n samples.
struct Ribbon {
    const t_sketch_gl *g;
    Series X, Y, W, T;
    // n is the sample count, the smaller of the x and y counts.
    long n;
    bool textured;
    // The per-sample offsets, each half the width along the unit normal of the sample's outgoing
    // segment.
    std::vector<double> ox, oy;

    void offsets()
    {
        // This needs n >= 2, which draw_ribbon checks before calling it.
        ox.assign(static_cast<size_t>(n), 0);
        oy.assign(static_cast<size_t>(n), 0);
        // e and f start at the x direction, so a leading zero-length segment gets an offset along
        // y.
        double e = 0, f = 1;
        for (long j = 0; j + 1 < n; j++) {
            const double dx = X.at(j + 1) - X.at(j), dy = Y.at(j + 1) - Y.at(j);
            const double len = std::sqrt(dx * dx + dy * dy);
            // A zero-length segment keeps the previous direction instead of dividing by zero.
            if (len != 0) {
                e = dy / len;
                f = dx / len;
            }
            // For example, a segment from (0,0) to (3,4) with width 2 gives len 5, e 0.8, f 0.6
            // and h 1, so point() puts side 1 at (X+0.8, Y-0.6) and side -1 at (X-0.8, Y+0.6).
            const double h = W.at(W.varies ? j : 0) / 2;
            ox[j] = e * h;
            oy[j] = f * h;
        }
        // The last sample has no outgoing segment, so it reuses the previous offset. When the
        // width varies, that offset is scaled by the ratio of the widths: widths 2 then 3 give k =
        // 1.5, and a zero width before it collapses the end to k = 0.
        ox[n - 1] = ox[n - 2];
        oy[n - 1] = oy[n - 2];
        if (W.varies) {
            const double before = W.at(n - 2);
            const double k = before != 0 ? W.at(n - 1) / before : 0;
            ox[n - 1] *= k;
            oy[n - 1] *= k;
        }
    }

    // The left (side -1) or right (side 1) point of sample j, with smoothed or raw offsets,
    // preceded by its texture coordinate when texturing is on and wanted.
    void point(long j, int side, bool smoothed, bool tex = true) const
    {
        double dx = ox[j], dy = oy[j];
        // Smoothing averages a sample's offset with the previous one, which rounds the joints;
        // sample 0 has nothing before it.
        if (smoothed && j > 0) {
            dx = (ox[j] + ox[j - 1]) / 2;
            dy = (oy[j] + oy[j - 1]) / 2;
        }
        if (textured && tex)
            g->TexCoord2d(T.at(j), side < 0 ? 0 : 1);
        // The ribbon lies flat at z 0.
        g->Vertex3d(X.at(j) + side * dx, Y.at(j) - side * dy, 0);
    }
};

void draw_ribbon(t_sketch_stroke *x, const t_sketch_gl *g, const t_spline_curve_eval *r)
{
    // n and textured are filled in below, once the series exist.
    Ribbon rb{g, series(r, x, R_X), series(r, x, R_Y), series(r, x, R_WIDTH), series(r, x, R_TEX), 0, false, {}, {}};
    rb.n = std::min(rb.X.dim ? rb.X.dim->count : 0, rb.Y.dim ? rb.Y.dim->count : 0);
    if (rb.n < 2)
        return;
    const bool outline = x->flags & SKETCH_STROKE_OUTLINE, outcolour = x->flags & SKETCH_STROKE_OUTCOLOR;
    const bool open = !(x->flags & SKETCH_STROKE_CLOSED);
    const Colour fill = colour(r, x, R_FILL);
    const Colour out = outcolour ? colour(r, x, R_OUT) : fill;
    const long n = rb.n;
    rb.offsets();
    // Texture coordinates are sent only when GL_TEXTURE_2D is enabled at the time of drawing.
    rb.textured = g->IsEnabled(GL_TEXTURE_2D) != 0;
    // One strip is enough when the fill is constant and the outline, if any, needs no colour of
    // its own: either textured with no outline, or untextured with the outline in the fill colour.
    const bool single =
        !fill.varies() && ((rb.textured && !outline) || (!rb.textured && !(outline && outcolour)));
    if (single) {
        fill.set(g, 0);
        g->Begin(GL_TRIANGLE_STRIP);
        for (long j = 0; j + 1 < n; j++) {
            rb.point(j, -1, true);
            rb.point(j, 1, true);
        }
        // The last pair uses raw offsets, because smoothing it with the previous one would shift
        // the end.
        rb.point(n - 1, -1, false);
        rb.point(n - 1, 1, false);
        g->End();
        // The loop runs forward along the right edge and back along the left, without texture
        // coordinates. Being a loop, it joins both ends whatever the closed flag says.
        if (outline) {
            g->Begin(GL_LINE_LOOP);
            for (long j = 0; j < n; j++)
                rb.point(j, 1, true, false);
            for (long j = n - 1; j >= 0; j--)
                rb.point(j, -1, true, false);
            g->End();
        }
        return;
    }
    // Otherwise each segment is drawn as its own strip with raw offsets, so that fill colours can
    // change per sample and outline colours per vertex.
    for (long k = 0; k + 1 < n; k++) {
        if (fill.varies()) {
            g->Begin(GL_TRIANGLE_STRIP);
            fill.set(g, k);
        } else {
            fill.set(g, 0);
            g->Begin(GL_TRIANGLE_STRIP);
        }
        rb.point(k, -1, false);
        rb.point(k, 1, false);
        if (fill.varies())
            fill.set(g, k + 1);
        rb.point(k + 1, -1, false);
        rb.point(k + 1, 1, false);
        g->End();
        if (!outline)
            continue;
        if (!out.varies())
            out.set(g, 0);
        // For an open stroke, the cap across the start is drawn once, before the sides of the
        // first segment.
        if (k == 0 && open) {
            out.set(g, 0);
            g->Begin(GL_LINES);
            rb.point(0, -1, false);
            rb.point(0, 1, false);
            g->End();
        }
        g->Begin(GL_LINES);
        const struct {
            long j;
            int side;
        } sides[] = {{k, -1}, {k + 1, -1}, {k, 1}, {k + 1, 1}};
        for (const auto &s : sides) {
            if (out.varies())
                out.set(g, s.j);
            rb.point(s.j, s.side, false);
        }
        g->End();
    }
    // An open stroke also gets a cap across its last sample.
    if (open && outline) {
        out.set(g, out.varies() ? n - 1 : 0);
        g->Begin(GL_LINES);
        rb.point(n - 1, -1, false);
        rb.point(n - 1, 1, false);
        g->End();
        sketch_gl_report_error(nullptr, "YOWSER2");
    }
}

// Draws into the context current on this thread.
void *m_endstroke(t_sketch_stroke *x, t_symbol *, long, t_atom *)
{
    const t_sketch_gl *g = sketch_gl();
    // With no GL table there is nothing to draw into, so the stroke is left undrawn.
    if (!g)
        return nullptr;
    t_spline_curve_eval *r = evaluate(x);
    if (!r)
        return nullptr;
    if (is_ribbon(x))
        draw_ribbon(x, g, r);
    else
        draw_line(x, g, r);
    // The evaluation is freed on every path that produced one.
    spline_curve_eval_free(r);
    return nullptr;
}

// ---- the sketch's messages ----

void *forward(t_object *stroke, t_symbol *s, long ac, t_atom *av)
{
    // The selector is both the message name and its first argument, and the count travels as a
    // pointer-sized value, matching the private (selector, count, atoms) signature.
    return object_method(stroke, s, s, reinterpret_cast<void *>(static_cast<intptr_t>(ac)), av);
}

void sketch_endstroke(t_sketch *x, t_symbol *, long, t_atom *)
{
    t_object *stroke = x->stroke;
    if (!stroke)
        return;
    // The pointer is cleared before drawing and freeing so that x->stroke never refers to a freed
    // stroke.
    x->stroke = nullptr;
    // Without a context of its own the object draws nothing, so the stroke is only freed. The
    // wait after drawing puts the whole stroke into the memory before the message returns.
    if (sketch_glend(x)) {
        forward(stroke, gensym("endstroke"), 0, nullptr);
        sketch_gl()->Finish();
    }
    // The stroke is freed whether or not it was drawn.
    object_free(stroke);
}

void sketch_beginstroke(t_sketch *x, t_symbol *, long ac, t_atom *av)
{
    // An unfinished stroke is drawn and freed before a new one starts.
    if (x->stroke)
        sketch_endstroke(x, nullptr, 0, nullptr);
    t_symbol *style = ac > 0 && av ? atom_getsym(av) : gensym("line");
    // Any style other than "basic2d", including the default "line", makes a line stroke.
    const char *cls = std::strcmp(style->name, "basic2d") == 0 ? "sketch_stroke_basic2d" : "sketch_stroke_line";
    // The result can be null, for instance before sketch_stroke_init; strokepoint, strokeparam and
    // endstroke then do nothing.
    x->stroke = static_cast<t_object *>(object_new(gensym("nobox"), gensym(cls)));
}

void sketch_strokepass(t_sketch *x, t_symbol *s, long ac, t_atom *av)
{
    if (x->stroke)
        forward(x->stroke, s, ac, av);
}

void add_stroke_methods(t_noxclass *c)
{
    // atomtype_private receives the arguments exactly as forward passes them.
    class_addmethod(c, M(m_strokepoint), "strokepoint", atomtype_private, 0);
    class_addmethod(c, M(m_strokeparam), "strokeparam", atomtype_private, 0);
    class_addmethod(c, M(m_endstroke), "endstroke", atomtype_private, 0);
}

t_noxclass *register_class(const char *name, method maker)
{
    // stroke_free is the class's free method, so object_free on a stroke releases its curve and
    // current point.
    t_noxclass *c = class_new(name, maker, M(stroke_free), sizeof(t_sketch_stroke), nullptr, 0);
    if (!c)
        return nullptr;
    add_stroke_methods(c);
    class_register(gensym("nobox"), c);
    return c;
}

} // namespace

void sketch_stroke_init(void)
{
    // The guards make repeated calls register each class only once.
    if (!s_line)
        s_line = register_class("sketch_stroke_line", M(line_new));
    if (!s_ribbon)
        s_ribbon = register_class("sketch_stroke_basic2d", M(ribbon_new));
}

void sketch_stroke_initclass(t_noxclass *c)
{
    // All four messages take their atoms as given (gimme) and either start a stroke or act on the
    // pending one.
    class_addmethod(c, M(sketch_beginstroke), "beginstroke", atomtype_gimme, 0);
    class_addmethod(c, M(sketch_strokepass), "strokepoint", atomtype_gimme, 0);
    class_addmethod(c, M(sketch_strokepass), "strokeparam", atomtype_gimme, 0);
    class_addmethod(c, M(sketch_endstroke), "endstroke", atomtype_gimme, 0);
}
