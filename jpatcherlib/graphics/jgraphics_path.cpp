// The current path of a context (kept in device space), shapes, hit tests, free-standing paths,
// fill, stroke, the fast whole-pixel drawing calls and diagonal hatching.
#include "jpatcherlib/graphics/jgraphics_internal.h"

#include <cmath>

namespace {

constexpr double kTwoPi = 6.283185307179586;

juce::Point<float> toDevice(t_jgraphics *g, double x, double y)
{
    float fx = (float)x, fy = (float)y;
    g->state->user.transformPoint(fx, fy);
    return {fx, fy};
}

// True when the path holds a line or curve (a path of move points only counts as empty).
bool hasSegments(const juce::Path &p)
{
    juce::Path::Iterator it(p);
    while (it.next()) {
        if (it.elementType == juce::Path::Iterator::lineTo || it.elementType == juce::Path::Iterator::quadraticTo ||
            it.elementType == juce::Path::Iterator::cubicTo)
            return true;
    }
    return false;
}

// A shape built in user coordinates joins the current path through the user transform.
void appendUser(t_jgraphics *g, const juce::Path &shape)
{
    g->path.addPath(shape, g->state->user);
}

// Adds the toolkit arc (angles from 12 o'clock, clockwise) of the ellipse in bounds, joined to
// the current point when the path already has a segment. The angles are first moved together by
// whole turns so the start lies in [0, 2 pi): the toolkit steps through the angle in small
// increments, which stop advancing at very large magnitudes.
void addArc(t_jgraphics *g, double bx, double by, double bw, double bh, double from, double to)
{
    if (!std::isfinite(bx) || !std::isfinite(by) || !std::isfinite(bw) || !std::isfinite(bh) ||
        !std::isfinite(from) || !std::isfinite(to))
        return;
    const double turns = std::floor(from / kTwoPi) * kTwoPi;
    from -= turns;
    to -= turns;
    const bool newSubPath = !hasSegments(g->path);
    auto *st = g->state;
    if (st->user.isIdentity()) {
        g->path.addArc((float)bx, (float)by, (float)bw, (float)bh, (float)from, (float)to, newSubPath);
        return;
    }
    g->path.applyTransform(st->inverseuser);
    g->path.addArc((float)bx, (float)by, (float)bw, (float)bh, (float)from, (float)to, newSubPath);
    g->path.applyTransform(st->user);
}

void arcClockwise(t_jgraphics *g, double bx, double by, double bw, double bh, double a1, double a2)
{
    if (!std::isfinite(a1) || !std::isfinite(a2))
        return;
    if (a1 > a2)
        a2 += std::ceil((a1 - a2) / kTwoPi) * kTwoPi; // the smallest number of turns reaching a1
    // The rounding of the step above: one turn corrects it; at magnitudes where a turn is below
    // the rounding (1e17 and beyond) adding turns changes nothing, and the sweep is empty.
    if (a1 > a2)
        a2 += kTwoPi;
    if (a1 > a2)
        a2 = a1;
    const double end = a2 - a1 > kTwoPi ? a1 + kTwoPi : a2;
    addArc(g, bx, by, bw, bh, a1 + kTwoPi / 4., end + kTwoPi / 4.);
}

// Scale factor of a transform: the length of the image of the diagonal unit vector.
float scaleFactor(const juce::AffineTransform &t)
{
    if (t.isIdentity())
        return 1.f;
    const float s = 0.70710677f;
    const float dx = t.mat00 * s + t.mat01 * s, dy = t.mat10 * s + t.mat11 * s;
    return std::sqrt(dx * dx + dy * dy);
}

juce::Graphics *currentGraphics(t_jgraphics *g)
{
    return g->state->surface->graphics;
}

void setWinding(t_jgraphics *g)
{
    g->path.setUsingNonZeroWinding(g->state->fillrule == JGRAPHICS_FILL_RULE_WINDING);
}

juce::Point<float> fastPoint(const juce::AffineTransform &t, double x, double y)
{
    float fx = (float)x, fy = (float)y;
    t.transformPoint(fx, fy);
    return {fx, fy};
}

} // namespace

juce::PathStrokeType::JointStyle juce_jointstyle_from_linejoin(long join)
{
    return join == JGRAPHICS_LINE_JOIN_MITER  ? juce::PathStrokeType::mitered
           : join == JGRAPHICS_LINE_JOIN_ROUND ? juce::PathStrokeType::curved
                                               : juce::PathStrokeType::beveled;
}

juce::PathStrokeType::EndCapStyle juce_endcapstyle_from_linecap(long cap)
{
    return cap == JGRAPHICS_LINE_CAP_BUTT    ? juce::PathStrokeType::butt
           : cap == JGRAPHICS_LINE_CAP_ROUND ? juce::PathStrokeType::rounded
                                             : juce::PathStrokeType::square;
}

// ---- building the current path -------------------------------------------------------------------

void jgraphics_new_path(t_jgraphics *g)
{
    g->path.clear();
}

void jgraphics_close_path(t_jgraphics *g)
{
    g->path.closeSubPath();
}

void jgraphics_move_to(t_jgraphics *g, double x, double y)
{
    g->path.startNewSubPath(toDevice(g, x, y));
}

void jgraphics_line_to(t_jgraphics *g, double x, double y)
{
    g->path.lineTo(toDevice(g, x, y));
}

void jgraphics_curve_to(t_jgraphics *g, double x1, double y1, double x2, double y2, double x3, double y3)
{
    g->path.cubicTo(toDevice(g, x1, y1), toDevice(g, x2, y2), toDevice(g, x3, y3));
}

void jgraphics_rel_move_to(t_jgraphics *g, double dx, double dy)
{
    double x, y;
    jgraphics_get_current_point(g, &x, &y);
    jgraphics_move_to(g, x + dx, y + dy);
}

void jgraphics_rel_line_to(t_jgraphics *g, double dx, double dy)
{
    double x, y;
    jgraphics_get_current_point(g, &x, &y);
    jgraphics_line_to(g, x + dx, y + dy);
}

void jgraphics_rel_curve_to(t_jgraphics *g, double dx1, double dy1, double dx2, double dy2, double dx3, double dy3)
{
    double x, y;
    jgraphics_get_current_point(g, &x, &y);
    jgraphics_curve_to(g, x + dx1, y + dy1, x + dx2, y + dy2, x + dx3, y + dy3);
}

void jgraphics_arc(t_jgraphics *g, double xc, double yc, double radius, double angle1, double angle2)
{
    arcClockwise(g, xc - radius, yc - radius, 2. * radius, 2. * radius, angle1, angle2);
}

void jgraphics_ovalarc(t_jgraphics *g, double xc, double yc, double radiusx, double radiusy, double angle1,
                       double angle2)
{
    arcClockwise(g, xc - radiusx, yc - radiusy, 2. * radiusx, 2. * radiusy, angle1, angle2);
}

void jgraphics_arc_negative(t_jgraphics *g, double xc, double yc, double radius, double angle1, double angle2)
{
    if (!std::isfinite(angle1) || !std::isfinite(angle2))
        return;
    if (angle1 < angle2)
        angle2 -= std::ceil((angle2 - angle1) / kTwoPi) * kTwoPi;
    if (angle1 < angle2) // rounding of the step above, as in arcClockwise
        angle2 -= kTwoPi;
    if (angle1 < angle2)
        angle2 = angle1;
    const double end = angle1 - angle2 > kTwoPi ? angle1 - kTwoPi : angle2;
    addArc(g, xc - radius, yc - radius, 2. * radius, 2. * radius, angle1 + kTwoPi / 4., end + kTwoPi / 4.);
}

void jgraphics_rectangle(t_jgraphics *g, double x, double y, double width, double height)
{
    juce::Path shape;
    shape.addRectangle((float)x, (float)y, (float)width, (float)height);
    appendUser(g, shape);
}

void jgraphics_ellipse(t_jgraphics *g, double x, double y, double width, double height)
{
    juce::Path shape;
    shape.addEllipse((float)x, (float)y, (float)width, (float)height);
    appendUser(g, shape);
}

void jgraphics_oval(t_jgraphics *g, double x, double y, double width, double height)
{
    juce::Path shape;
    shape.startNewSubPath((float)(x + width / 2.), (float)y);
    shape.addArc((float)x, (float)y, (float)width, (float)height, 0.f, (float)kTwoPi, true);
    shape.closeSubPath();
    appendUser(g, shape);
}

void jgraphics_rectangle_rounded(t_jgraphics *g, double x, double y, double w, double h, double ovalwidth,
                                 double ovalheight)
{
    const double ch = juce::jlimit(0., std::max(h, 0.), ovalheight);
    const double cw = juce::jlimit(0., std::max(w, 0.), ovalwidth);
    juce::Path shape;
    if (!(cw > 0.) || !(ch > 0.)) {
        shape.addRectangle((float)x, (float)y, (float)w, (float)h);
        appendUser(g, shape);
        return;
    }
    const float pi = juce::MathConstants<float>::pi;
    shape.startNewSubPath((float)x, (float)(y + ch / 2.));
    shape.addArc((float)x, (float)y, (float)cw, (float)ch, pi * 1.5f, pi * 2.f, false);
    if (w - cw > 0.)
        shape.lineTo((float)(x + w - cw / 2.), (float)y);
    shape.addArc((float)(x + w - cw), (float)y, (float)cw, (float)ch, 0.f, pi * 0.5f, false);
    if (h - ch > 0.)
        shape.lineTo((float)(x + w), (float)(y + h - ch / 2.));
    shape.addArc((float)(x + w - cw), (float)(y + h - ch), (float)cw, (float)ch, pi * 0.5f, pi, false);
    if (w - cw > 0.)
        shape.lineTo((float)(x + cw / 2.), (float)(y + h));
    shape.addArc((float)x, (float)(y + h - ch), (float)cw, (float)ch, pi, pi * 1.5f, false);
    shape.closeSubPath();
    appendUser(g, shape);
}

void jgraphics_bubble(t_jgraphics *g, double bodyx, double bodyy, double bodywidth, double bodyheight,
                      double cornersize, double arrowtipx, double arrowtipy, double arrowedgeproportion,
                      double arrowwidth, long whichside)
{
    juce::Path shape;
    jgraphics_bubble_path(shape, (float)bodyx, (float)bodyy, (float)bodywidth, (float)bodyheight, (float)cornersize,
                          {(float)arrowtipx, (float)arrowtipy}, (float)arrowedgeproportion, (float)arrowwidth,
                          whichside);
    appendUser(g, shape);
}

void jgraphics_append_path(t_jgraphics *g, t_jpath *path)
{
    if (path)
        appendUser(g, path->path);
}

void jgraphics_path_roundcorners(t_jgraphics *g, double radius)
{
    // The toolkit's rounding reads past the end of a path that ends with a move, and corrupts a
    // path that goes on after a close without a move (found by fuzzing). So every segment after a
    // close starts with a move to the closed subpath's start (where the toolkit continues anyway),
    // moves at the end are taken off first and put back after, and a move followed by another
    // move (it draws nothing) is left out.
    juce::Path body;
    bool pending = false;
    float mx = 0.f, my = 0.f;
    for (juce::Path::Iterator it(g->path); it.next();) {
        if (pending && it.elementType != juce::Path::Iterator::startNewSubPath)
            body.startNewSubPath(mx, my);
        pending = false;
        switch (it.elementType) {
        case juce::Path::Iterator::startNewSubPath:
            pending = true;
            mx = it.x1, my = it.y1;
            break;
        case juce::Path::Iterator::lineTo: body.lineTo(it.x1, it.y1); break;
        case juce::Path::Iterator::quadraticTo: body.quadraticTo(it.x1, it.y1, it.x2, it.y2); break;
        case juce::Path::Iterator::cubicTo: body.cubicTo(it.x1, it.y1, it.x2, it.y2, it.x3, it.y3); break;
        case juce::Path::Iterator::closePath:
            body.closeSubPath();
            pending = true; // mx, my: the start of the subpath just closed
            break;
        }
    }
    g->path = body.createPathWithRoundedCorners((float)radius);
    if (pending)
        g->path.startNewSubPath(mx, my);
}

// ---- reading and testing -------------------------------------------------------------------------

void jgraphics_get_current_point(t_jgraphics *g, double *x, double *y)
{
    auto p = g->path.getCurrentPosition();
    g->state->inverseuser.transformPoint(p.x, p.y);
    *x = p.x;
    *y = p.y;
}

namespace {
// Whether the path can be flattened at a tolerance of one unit: curves reaching beyond the
// rasteriser's range (or through points that are not numbers) would make billions of segments.
bool flattenable(const juce::Path &path)
{
    for (juce::Path::Iterator it(path); it.next();)
        if (it.elementType == juce::Path::Iterator::quadraticTo || it.elementType == juce::Path::Iterator::cubicTo)
            return jgraphics_path_fits_rasteriser(path, {});
    return true;
}
} // namespace

long jgraphics_in_fill(t_jgraphics *g, double x, double y)
{
    return flattenable(g->path) && g->path.contains(toDevice(g, x, y), 1.f) ? 1 : 0;
}

long jgraphics_path_intersects_line(t_jgraphics *g, double x1, double y1, double x2, double y2)
{
    return flattenable(g->path) && g->path.intersectsLine({toDevice(g, x1, y1), toDevice(g, x2, y2)}, 1.f) ? 1 : 0;
}

void jgraphics_fill_extents(t_jgraphics *g, double *x1, double *y1, double *x2, double *y2)
{
    float minx = 1e9f, miny = 1e9f, maxx = -1e9f, maxy = -1e9f;
    const bool flat = flattenable(g->path);
    if (!flat) {
        // The bounds of the control points, which hold the curves.
        const auto b = g->path.getBounds();
        minx = b.getX(), miny = b.getY(), maxx = b.getRight(), maxy = b.getBottom();
    }
    const juce::Path none;
    juce::PathFlatteningIterator it(flat ? g->path : none);
    while (it.next()) {
        minx = juce::jmin(minx, it.x1, it.x2);
        miny = juce::jmin(miny, it.y1, it.y2);
        maxx = juce::jmax(maxx, it.x1, it.x2);
        maxy = juce::jmax(maxy, it.y1, it.y2);
    }
    g->state->inverseuser.transformPoint(minx, miny);
    g->state->inverseuser.transformPoint(maxx, maxy);
    *x1 = minx;
    *y1 = miny;
    *x2 = maxx;
    *y2 = maxy;
}

// ---- free-standing paths ---------------------------------------------------------------------------

t_jpath *jgraphics_copy_path(t_jgraphics *g)
{
    auto *p = new t_jpath;
    p->path = g->path;
    return p;
}

t_jpath *jgraphics_path_createstroked(t_jpath *path, double thickness, long join, long cap)
{
    auto *out = new t_jpath;
    if (path) {
        juce::PathStrokeType stroke((float)thickness, juce_jointstyle_from_linejoin(join),
                                    juce_endcapstyle_from_linecap(cap));
        stroke.createStrokedPath(out->path, path->path, {}, 1.f);
    }
    return out;
}

long jgraphics_path_contains(t_jpath *path, double x, double y)
{
    return path && path->path.contains((float)x, (float)y, 1.f) ? 1 : 0;
}

long jgraphics_path_intersectsline(t_jpath *path, double x1, double y1, double x2, double y2)
{
    return path && path->path.intersectsLine({(float)x1, (float)y1, (float)x2, (float)y2}, 1.f) ? 1 : 0;
}

double jgraphics_path_getnearestpoint(t_jpath *path, double x, double y, double *nearestx, double *nearesty)
{
    const juce::Point<float> target((float)x, (float)y);
    juce::Point<float> nearest = target;
    if (path)
        path->path.getNearestPoint(target, nearest); // answers the position along the path
    const float distance = nearest.getDistanceFrom(target);
    if (nearestx)
        *nearestx = nearest.x;
    if (nearesty)
        *nearesty = nearest.y;
    return distance;
}

void jgraphics_path_getpointalongpath(t_jpath *path, double distance, double *x, double *y)
{
    const auto p = path ? path->path.getPointAlongPath((float)distance) : juce::Point<float>();
    *x = p.x;
    *y = p.y;
}

double jgraphics_path_getlength(t_jpath *path)
{
    return path ? path->path.getLength() : 0.;
}

// ---- rendering -------------------------------------------------------------------------------------

bool jgraphics_fits_rasteriser(const juce::Rectangle<float> &b)
{
    const float limit = (float)(1 << 22);
    const bool finite = std::isfinite(b.getX()) && std::isfinite(b.getY()) && std::isfinite(b.getRight())
                        && std::isfinite(b.getBottom());
    return finite && b.getX() >= -limit && b.getY() >= -limit && b.getRight() <= limit && b.getBottom() <= limit;
}

bool jgraphics_transformed_fits_rasteriser(const juce::Rectangle<float> &r, const juce::AffineTransform &t)
{
    // Each mapped coordinate is bounded by the sum of its terms' magnitudes: the toolkit's float
    // arithmetic may round a sum of huge terms anywhere below that bound, even where the exact
    // result cancels to something small.
    const double limit = (double)(1 << 22);
    const double xs[2] = {r.getX(), r.getRight()}, ys[2] = {r.getY(), r.getBottom()};
    for (double x : xs)
        for (double y : ys) {
            const double rx = std::fabs((double)t.mat00 * x) + std::fabs((double)t.mat01 * y) + std::fabs((double)t.mat02);
            const double ry = std::fabs((double)t.mat10 * x) + std::fabs((double)t.mat11 * y) + std::fabs((double)t.mat12);
            if (!(rx <= limit) || !(ry <= limit))
                return false;
        }
    return true;
}

bool jgraphics_path_fits_rasteriser(const juce::Path &path, const juce::AffineTransform &t)
{
    // The bounds alone miss points that are not numbers (min and max pass over them).
    for (juce::Path::Iterator it(path); it.next();) {
        const int n = it.elementType == juce::Path::Iterator::cubicTo       ? 3
                      : it.elementType == juce::Path::Iterator::quadraticTo ? 2
                      : it.elementType == juce::Path::Iterator::closePath   ? 0
                                                                            : 1;
        const float v[6] = {it.x1, it.y1, it.x2, it.y2, it.x3, it.y3};
        for (int i = 0; i < 2 * n; ++i)
            if (!std::isfinite(v[i]))
                return false;
    }
    return jgraphics_fits_rasteriser(path.getBoundsTransformed(t));
}

void jgraphics_fill_preserve_with_alpha(t_jgraphics *g, double alpha)
{
    setWinding(g);
    jgraphics_set_fill_from_source(g, alpha);
    auto *gr = currentGraphics(g);
    if (gr && jgraphics_path_fits_rasteriser(g->path, g->state->device))
        gr->fillPath(g->path, g->state->device);
}

void jgraphics_fill_with_alpha(t_jgraphics *g, double alpha)
{
    jgraphics_fill_preserve_with_alpha(g, alpha);
    g->path.clear();
}

void jgraphics_fill_preserve(t_jgraphics *g)
{
    jgraphics_fill_preserve_with_alpha(g, 1.);
}

void jgraphics_fill(t_jgraphics *g)
{
    jgraphics_fill_with_alpha(g, 1.);
}

void jgraphics_stroke_preserve_with_alpha(t_jgraphics *g, double alpha)
{
    auto *st = g->state;
    auto *gr = currentGraphics(g);
    const auto joint = juce_jointstyle_from_linejoin(st->linejoin);
    const auto cap = juce_endcapstyle_from_linecap(st->linecap);
    // Dashes of no positive length would never advance along the path: such a pattern strokes
    // as a solid line.
    bool dashed = false;
    for (int32_t i = 0; st->dashes && i < st->dashcount; ++i)
        dashed = dashed || st->dashes[i] > 0.f;
    if (!dashed) {
        const float thickness = (float)st->linewidth * scaleFactor(st->user.followedBy(st->device));
        setWinding(g);
        jgraphics_set_fill_from_source(g, alpha);
        // The outline is made here, as the toolkit's strokePath would make it, so that its extent
        // can be checked before it is filled.
        // A path beyond the range gives an outline beyond it too; flattening its huge curves for
        // the outline would take gigabytes first.
        if (!gr || !jgraphics_path_fits_rasteriser(g->path, st->device))
            return;
        juce::Path outline;
        juce::PathStrokeType(thickness, joint, cap)
            .createStrokedPath(outline, g->path, st->device, gr->getInternalContext().getPhysicalPixelScaleFactor());
        if (jgraphics_path_fits_rasteriser(outline, {}))
            gr->fillPath(outline);
        return;
    }
    const float factor = scaleFactor(st->user);
    std::vector<float> lengths((size_t)st->dashcount);
    for (int32_t i = 0; i < st->dashcount; ++i)
        lengths[(size_t)i] = juce::jmax(0.f, st->dashes[i]) * factor;
    juce::Path outline;
    juce::PathStrokeType((float)st->linewidth * factor, joint, cap)
        .createDashedStroke(outline, g->path, lengths.data(), (int)lengths.size(), {}, 1.f);
    jgraphics_set_fill_from_source(g, alpha);
    if (gr && jgraphics_path_fits_rasteriser(outline, st->device))
        gr->fillPath(outline, st->device);
}

void jgraphics_stroke_with_alpha(t_jgraphics *g, double alpha)
{
    jgraphics_stroke_preserve_with_alpha(g, alpha);
    g->path.clear();
}

void jgraphics_stroke_preserve(t_jgraphics *g)
{
    jgraphics_stroke_preserve_with_alpha(g, 1.);
}

void jgraphics_stroke(t_jgraphics *g)
{
    jgraphics_stroke_with_alpha(g, 1.);
}

// ---- fast drawing ----------------------------------------------------------------------------------

void jgraphics_line_draw_fast(t_jgraphics *g, double x1, double y1, double x2, double y2, double linewidth)
{
    auto *gr = currentGraphics(g);
    if (!gr)
        return;
    const auto t = jgraphics_get_user_to_screen_transform(g);
    const auto p0 = fastPoint(t, x1, y1), p1 = fastPoint(t, x2, y2);
    const auto w = fastPoint(t, x1 + linewidth, y1 + linewidth);
    gr->setColour(g->state->currentcolour);
    gr->drawLine(p0.x, p0.y, p1.x, p1.y, w.x - p0.x);
}

namespace {

// The whole-pixel rectangle of (x, y, width, height) in target space.
juce::Rectangle<int> fastRect(t_jgraphics *g, double x, double y, double width, double height,
                              juce::Point<float> *p0out = nullptr)
{
    const auto t = jgraphics_get_user_to_screen_transform(g);
    const auto p0 = fastPoint(t, x, y), p1 = fastPoint(t, x + width, y + height);
    if (p0out)
        *p0out = p0;
    return {jgraphics_round(p0.x), jgraphics_round(p0.y), jgraphics_round(p1.x - p0.x), jgraphics_round(p1.y - p0.y)};
}

} // namespace

void jgraphics_rectangle_draw_fast(t_jgraphics *g, double x, double y, double width, double height, double linewidth)
{
    auto *gr = currentGraphics(g);
    if (!gr)
        return;
    juce::Point<float> p0;
    const auto r = fastRect(g, x, y, width, height, &p0);
    const auto w = fastPoint(jgraphics_get_user_to_screen_transform(g), x + linewidth, y + linewidth);
    gr->setColour(g->state->currentcolour);
    gr->drawRect(r, jgraphics_round(w.x - p0.x));
}

void jgraphics_rectangle_fill_fast(t_jgraphics *g, double x, double y, double width, double height)
{
    auto *gr = currentGraphics(g);
    if (!gr)
        return;
    const auto r = fastRect(g, x, y, width, height);
    gr->setColour(g->state->currentcolour);
    gr->fillRect(r);
}

void jgraphics_diagonal_line_fill(t_jgraphics *g, double spacing, double x, double y, double width, double height)
{
    (void)x; // the stripes start at the left edge whatever x is
    // A spacing or size that is not positive would give no step forward (or no stripes at all).
    if (!(spacing > 0.) || !(width > 0.) || !(height > 0.) || !std::isfinite(spacing) || !std::isfinite(width) ||
        !std::isfinite(height))
        return;
    jgraphics_save(g);
    jgraphics_scale(g, width, width);
    jgraphics_set_line_width(g, spacing / width);
    const double d = height / width;
    const double limit = std::max(2. * width / height, 2. * height / width);
    const double step = 2.5 * spacing / width;
    // Counted rather than stepped, so a step too small to move u still ends (after at most a
    // million stripes).
    const long count = static_cast<long>(std::min(std::ceil(limit / step), 1e6));
    for (long i = 0; i < count; i++) {
        const double u = static_cast<double>(i) * step;
        jgraphics_move_to(g, u, y);
        jgraphics_line_to(g, u - d, y + d);
        jgraphics_stroke_with_alpha(g, 1.);
    }
    jgraphics_restore(g);
}
