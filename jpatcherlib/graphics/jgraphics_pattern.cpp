// Source patterns (solid, surface, linear and radial gradients), setting the source of a context,
// painting, and the shared checkerboard pattern.
#include <algorithm>
#include <cmath>

#include "core/shell/post.h"
#include "jpatcherlib/graphics/jfont_internal.h"
#include "jpatcherlib/graphics/jgraphics_internal.h"

namespace {

// Set only by buildSharedPatterns and never destroyed in this file, so it lives as long as the
// program.
t_jsurface *s_shared_surface = nullptr;
// The index into this array is the shared pattern number. Only index 0, the checkerboard, is
// filled.
t_jpattern *s_shared_patterns[1] = {nullptr};

// Runs both from jgraphics_init and lazily from jgraphics_set_source_shared. Once slot 0 is
// filled, later calls return at once.
void buildSharedPatterns()
{
    if (s_shared_patterns[0])
        return;
    s_shared_surface = jgraphics_image_surface_create(JGRAPHICS_FORMAT_RGB, 8, 8);
    for (long y = 0; y < 8; ++y)
        for (long x = 0; x < 8; ++x) {
            // A pixel is white when x+y is odd and black when it is even: (0,0) is black, (1,0)
            // white and (1,1) black, giving single-pixel squares.
            const double v = (x + y) % 2 ? 1. : 0.;
            jgraphics_image_surface_set_pixel(s_shared_surface, x, y, {v, v, v, 1.});
        }
    // The pattern takes its own surface reference through jgraphics_surface_reference and keeps
    // the default EXTEND_NONE.
    s_shared_patterns[0] = jgraphics_pattern_create_for_surface(s_shared_surface);
}

// Releases the state's source, first giving the Graphics back the toolkit's default fill.
void releaseSource(t_jgraphics *g)
{
    auto *st = g->state;
    if (!st->source)
        return;
    // Resetting the fill means the Graphics no longer holds a fill built from the pattern that is
    // about to be released.
    if (auto *gr = st->surface->graphics)
        gr->setFillType(juce::FillType(juce::Colours::black));
    // Drops this state's reference. The pattern is deleted only if the state held its last
    // reference.
    jgraphics_pattern_destroy(st->source);
    st->source = nullptr;
}

// Returned wherever no usable fill can be built, so the operation still runs but leaves nothing
// visible.
juce::FillType transparentFill()
{
    return juce::FillType(juce::Colours::transparentBlack);
}

// Whether the rasteriser can use a fill transform: it turns mapped coordinates into integers
// (24.8 fixed point for images), so entries that are not numbers or beyond 2^22 would overflow.
bool fillTransformFits(const juce::AffineTransform &t)
{
    // All six entries are checked, including the translations. An entry of 1e7 fails, while
    // 4194304 (2^22) passes.
    const float m[6] = {t.mat00, t.mat01, t.mat02, t.mat10, t.mat11, t.mat12};
    for (float v : m)
        if (!std::isfinite(v) || std::fabs(v) > (float)(1 << 22))
            return false;
    return true;
}

} // namespace

// ---- fills for one operation ---------------------------------------------------------------------

juce::FillType t_jpattern_solid::getFillType(const juce::AffineTransform &, double a)
{
    // Opacity is scaled only when a < 1, so a value of 1 or more keeps the colour's own alpha.
    juce::FillType f(juce_color_from_doubles(red, green, blue, alpha));
    if (a < 1.)
        f.setOpacity(f.colour.getFloatAlpha() * (float)a);
    return f;
}

juce::FillType t_jpattern_gradient::getFillType(const juce::AffineTransform &t, double a)
{
    // Without stops nothing is painted.
    if (stops.empty())
        return transparentFill();
    juce::FillType f(gradient);
    // The inverse of the pattern matrix takes pattern space into user space, and t then takes user
    // space to the device.
    f.transform = matrix.inverted().followedBy(t);
    const auto &p1 = gradient.point1, &p2 = gradient.point2;
    // The two gradient points are packed into a transform only so the same finiteness and 2^22
    // check can be reused on them.
    if (!fillTransformFits(f.transform) || !fillTransformFits(juce::AffineTransform(p1.x, p1.y, p2.x, p2.y, 0.f, 0.f)))
        return transparentFill();
    if (a < 1.)
        f.setOpacity((float)a);
    return f;
}

juce::FillType t_jpattern_image::getFillType(const juce::AffineTransform &t, double a)
{
    if (!image.isValid())
        return transparentFill();
    // The offset translation comes last, so it applies in device space after both the pattern and
    // context transforms.
    juce::FillType f(image, matrix.inverted().followedBy(t).followedBy(
                                juce::AffineTransform::translation((float)offsetx, (float)offsety)));
    if (!fillTransformFits(f.transform))
        return transparentFill();
    if (a < 1.)
        f.setOpacity((float)a);
    return f;
}

t_jpattern_image::~t_jpattern_image()
{
    jgraphics_surface_destroy(surface);
}

// ---- patterns ------------------------------------------------------------------------------------

t_jpattern *jgraphics_pattern_create_rgba(double red, double green, double blue, double alpha)
{
    auto *p = new t_jpattern_solid;
    p->red = red;
    p->green = green;
    p->blue = blue;
    p->alpha = alpha;
    // Solid and surface patterns start with EXTEND_NONE, while gradients start with EXTEND_PAD.
    p->extend = JGRAPHICS_EXTEND_NONE;
    return p;
}

t_jpattern *jgraphics_pattern_create_for_surface(t_jsurface *s)
{
    auto *p = new t_jpattern_image;
    // A null surface is accepted. The image then stays invalid, so getFillType returns the
    // transparent fill.
    p->surface = jgraphics_surface_reference(s);
    if (s)
        p->image = s->image;
    p->extend = JGRAPHICS_EXTEND_NONE;
    return p;
}

t_jpattern *jgraphics_pattern_create_linear(double x1, double y1, double x2, double y2)
{
    auto *p = new t_jpattern_gradient;
    p->gradient.point1 = {(float)x1, (float)y1};
    p->gradient.point2 = {(float)x2, (float)y2};
    p->gradient.isRadial = false;
    p->extend = JGRAPHICS_EXTEND_PAD;
    return p;
}

t_jpattern *jgraphics_pattern_create_radial(double cx0, double cy0, double r0, double cx1, double cy1, double r1)
{
    // Drawn as the outer circle; the inner circle's radius moves the stops outwards (exact when
    // the circles share a centre). See docs/graphics-context.md.
    auto *p = new t_jpattern_gradient;
    // The toolkit gives a radial gradient as a centre and a rim point, so point2 sits r1 to the
    // right of the outer centre. cx0 and cy0 are not used.
    p->gradient.point1 = {(float)cx1, (float)cy1};
    p->gradient.point2 = {(float)(cx1 + r1), (float)cy1};
    p->gradient.isRadial = true;
    // r0 and r1 are read only in jgraphics_pattern_add_color_stop_rgba, where they rescale stop
    // offsets.
    p->r0 = (float)r0;
    p->r1 = (float)r1;
    p->extend = JGRAPHICS_EXTEND_PAD;
    return p;
}

void jgraphics_pattern_add_color_stop_rgba(t_jpattern *p, double offset, double red, double green, double blue,
                                           double alpha)
{
    auto *gp = dynamic_cast<t_jpattern_gradient *>(p);
    if (!gp)
        return;
    // Offsets are clamped to [0,1]: -0.5 becomes 0 and 2 becomes 1.
    offset = offset < 0. ? 0. : (offset > 1. ? 1. : offset);
    if (gp->gradient.isRadial) {
        // Squeezes offsets into the ring between the circles. With r0=10 and r1=40, inner is 0.25,
        // so offset 0 becomes 0.25, 0.5 becomes 0.625 and 1 stays 1. A zero or negative r1 leaves
        // offsets unchanged.
        double inner = gp->r1 > 0. ? gp->r0 / gp->r1 : 0.;
        inner = inner < 0. ? 0. : (inner > 1. ? 1. : inner);
        offset = inner + offset * (1. - inner);
    }
    // Stops of equal offset keep the order they were added in.
    const t_jpattern_gradient::Stop stop = {offset, juce_color_from_doubles(red, green, blue, alpha)};
    // stops stays sorted by offset because each insert lands at its ordered place.
    auto at = std::upper_bound(gp->stops.begin(), gp->stops.end(), offset,
                               [](double o, const t_jpattern_gradient::Stop &s) { return o < s.offset; });
    gp->stops.insert(at, stop);
    // The toolkit's gradient runs from a colour at 0 to one at 1: the first and last stops are
    // carried out to the ends (so colours before the first stop are that stop's).
    juce::ColourGradient g;
    // The toolkit gradient is rebuilt from the whole stop list on every added stop. For example,
    // red at 0.2 and blue at 0.7 give red at 0, red at 0.2, blue at 0.7 and blue at 1.
    g.point1 = gp->gradient.point1;
    g.point2 = gp->gradient.point2;
    g.isRadial = gp->gradient.isRadial;
    if (gp->stops.front().offset > 0.)
        g.addColour(0., gp->stops.front().colour);
    for (const auto &s : gp->stops)
        g.addColour(s.offset, s.colour);
    if (gp->stops.back().offset < 1.)
        g.addColour(1., gp->stops.back().colour);
    gp->gradient = g;
}

t_jpattern *jgraphics_pattern_reference(t_jpattern *p)
{
    if (p)
        ++p->refcount;
    return p;
}

void jgraphics_pattern_destroy(t_jpattern *p)
{
    // Post-decrement compares the old count, so the pattern is deleted as the count goes from 1 to
    // 0.
    if (p && p->refcount-- == 1)
        delete p;
}

// These four accessors dereference p directly, so it must not be null.
long jgraphics_pattern_get_type(t_jpattern *p) { return p->getType(); }
void jgraphics_pattern_set_extend(t_jpattern *p, long extend) { p->extend = (uint32_t)extend; }
long jgraphics_pattern_get_extend(t_jpattern *p) { return p->extend; }
// Replaces the matrix outright. Translate, scale, rotate and transform instead compose onto the
// existing matrix with followedBy.
void jgraphics_pattern_set_matrix(t_jpattern *p, const t_jmatrix *m) { p->matrix = juce_matrix_from_matrix(m); }
void jgraphics_pattern_get_matrix(t_jpattern *p, t_jmatrix *m) { matrix_from_juce_matrix(p->matrix, m); }

void jgraphics_pattern_identity_matrix(t_jpattern *p)
{
    if (p)
        p->matrix = {};
}

void jgraphics_pattern_translate(t_jpattern *p, double tx, double ty)
{
    if (p)
        p->matrix = p->matrix.followedBy(juce::AffineTransform::translation((float)tx, (float)ty));
}

void jgraphics_pattern_scale(t_jpattern *p, double sx, double sy)
{
    if (p)
        p->matrix = p->matrix.followedBy(juce::AffineTransform::scale((float)sx, (float)sy));
}

void jgraphics_pattern_rotate(t_jpattern *p, double angle)
{
    if (p)
        p->matrix = p->matrix.followedBy(juce::AffineTransform::rotation((float)angle));
}

void jgraphics_pattern_transform(t_jpattern *p, const t_jmatrix *m)
{
    if (p && m)
        p->matrix = p->matrix.followedBy(juce_matrix_from_matrix(m));
}

t_jsurface *jgraphics_pattern_get_surface(t_jpattern *p)
{
    // Only surface patterns have a surface; solid and gradient patterns give null.
    auto *ip = dynamic_cast<t_jpattern_image *>(p);
    return ip ? ip->surface : nullptr;
}

// ---- sources -------------------------------------------------------------------------------------

void jgraphics_set_source(t_jgraphics *g, t_jpattern *p)
{
    auto *st = g->state;
    // Without this check, setting the current source again would let releaseSource delete it
    // before it could be referenced again.
    if (p == st->source)
        return;
    releaseSource(g);
    if (p) {
        // The state holds its own reference, so the caller may destroy its reference right away,
        // as jgraphics_set_source_surface does.
        st->source = jgraphics_pattern_reference(p);
        // The pattern is pinned to the user transform in force now. Later changes to the user
        // transform do not move it.
        st->patterntransform = st->user;
    }
}

void jgraphics_set_source_rgba(t_jgraphics *g, double red, double green, double blue, double alpha)
{
    releaseSource(g);
    // The colour transform may alter all four components. The results feed both the new solid
    // pattern and currentcolour.
    jgraphics_apply_color_transform(g, &red, &green, &blue, &alpha);
    g->state->source = jgraphics_pattern_create_rgba(red, green, blue, alpha);
    g->state->currentcolour = juce_color_from_doubles(red, green, blue, alpha);
}

void jgraphics_set_source_rgb(t_jgraphics *g, double red, double green, double blue)
{
    jgraphics_set_source_rgba(g, red, green, blue, 1.);
}

void jgraphics_set_source_jrgba(t_jgraphics *g, const t_jrgba *c)
{
    if (g && c)
        jgraphics_set_source_rgba(g, c->red, c->green, c->blue, c->alpha);
}

void jgraphics_set_source_surface(t_jgraphics *g, t_jsurface *s, double x, double y)
{
    auto *p = jgraphics_pattern_create_for_surface(s);
    // The matrix maps user to pattern space. Translating by (-x,-y) sends user point (x,y) to
    // pattern (0,0), so the image's corner lands at (x,y).
    if (x != 0. || y != 0.)
        jgraphics_pattern_translate(p, -x, -y);
    jgraphics_set_source(g, p);
    jgraphics_pattern_destroy(p);
}

void jgraphics_set_source_shared(t_jgraphics *g, long index)
{
    // Any index but 0 reports an error and leaves the current source as it was.
    if (index != 0) {
        error("jgraphics: no shared pattern %ld", index);
        return;
    }
    buildSharedPatterns();
    jgraphics_set_source(g, s_shared_patterns[0]);
}

void jgraphics_init(void)
{
    buildSharedPatterns();
    jgraphics_imagefile_init();
    jfont_startup();
}

// ---- painting ------------------------------------------------------------------------------------

void jgraphics_set_fill_from_source(t_jgraphics *g, double alpha)
{
    auto *st = g->state;
    auto *gr = st->surface->graphics;
    if (!st->source || !gr)
        return;
    // The fill is built fresh for each operation from the saved pattern transform followed by the
    // current device transform.
    gr->setFillType(st->source->getFillType(st->patterntransform.followedBy(st->device), alpha));
}

void jgraphics_paint_with_alpha(t_jgraphics *g, double alpha)
{
    jgraphics_set_fill_from_source(g, alpha);
    // fillAll covers the whole clip region. With no source, whatever fill the Graphics already
    // holds is used.
    if (auto *gr = g->state->surface->graphics)
        gr->fillAll();
}

void jgraphics_paint(t_jgraphics *g)
{
    jgraphics_paint_with_alpha(g, 1.);
}
