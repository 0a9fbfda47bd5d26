// Drawing contexts: creation and reference counting, the state stack, groups, the user transform,
// the colour transform and the line settings.
#include "jpatcherlib/graphics/jgraphics_internal.h"

namespace {

// A fresh state on the surface. A surface with an image gets its toolkit Graphics here, once:
// every context made on it shares that Graphics with its save stack and clip.
t_jgraphics_state *stateOnSurface(t_jsurface *s, const juce::AffineTransform &device)
{
    auto *st = new t_jgraphics_state;
    st->surface = jgraphics_surface_reference(s);
    if (s->image.isValid() && !s->graphics) {
        s->graphics = new juce::Graphics(s->image);
        s->ownsgraphics = 1;
    }
    st->device = device;
    st->source = jgraphics_pattern_create_rgba(0., 0., 0., 1.);
    return st;
}

t_jgraphics_state *stateCopy(const t_jgraphics_state *from)
{
    auto *st = new t_jgraphics_state(*from); // every field, the font with its count
    if (from->dashcount > 0 && from->dashes) {
        st->dashes = new float[(size_t)from->dashcount];
        std::copy(from->dashes, from->dashes + from->dashcount, st->dashes);
    } else {
        st->dashes = nullptr;
    }
    jgraphics_pattern_reference(st->source);
    jgraphics_surface_reference(st->surface);
    return st;
}

void stateFree(t_jgraphics_state *st)
{
    delete[] st->dashes;
    if (st->source)
        jgraphics_pattern_destroy(st->source);
    jgraphics_surface_destroy(st->surface);
    delete st;
}

t_jgraphics *createOn(t_jsurface *target, const juce::AffineTransform &device)
{
    if (!target) {
        target = jgraphics_image_surface_create(JGRAPHICS_FORMAT_ARGB, 1, 1); // lives as long as the context
    } else {
        jgraphics_surface_reference(target);
    }
    auto *g = new t_jgraphics;
    g->target = target;
    g->state = stateOnSurface(target, device);
    return g;
}

juce::Graphics *currentGraphics(t_jgraphics *g)
{
    return g->state->surface->graphics;
}

void mapPoint(const juce::AffineTransform &t, double *x, double *y)
{
    float fx = (float)*x, fy = (float)*y;
    t.transformPoint(fx, fy);
    *x = fx;
    *y = fy;
}

} // namespace

t_jgraphics *jgraphics_create(t_jsurface *target)
{
    return createOn(target, {});
}

t_jgraphics *jgraphics_create_zoomed(t_jsurface *target, double zoom)
{
    return createOn(target, juce::AffineTransform::scale((float)zoom));
}

t_jgraphics *jgraphics_create_internal(juce::Graphics &gr, const juce::AffineTransform &device, double width,
                                       double height)
{
    auto *s = new t_jsurface;
    s->graphics = &gr;
    s->width = width;
    s->height = height;
    auto *g = new t_jgraphics;
    g->target = s; // the creation reference
    g->state = stateOnSurface(s, device);
    return g;
}

t_jgraphics *jgraphics_reference(t_jgraphics *g)
{
    ++g->refcount;
    return g;
}

void jgraphics_destroy(t_jgraphics *g)
{
    if (g->refcount-- != 1)
        return;
    // Saves left open are unwound through restore, so the toolkit Graphics (which may belong to
    // a component or outlive this context on a shared surface) gets back its own saved states.
    while (!g->saved.empty())
        jgraphics_restore(g);
    stateFree(g->state);
    jgraphics_surface_destroy(g->target);
    delete g;
}

t_jsurface *jgraphics_get_target(t_jgraphics *g)
{
    return g->target;
}

t_jsurface *jgraphics_get_group_target(t_jgraphics *g)
{
    return g->state->surface;
}

void jgraphics_save(t_jgraphics *g)
{
    g->saved.push_back(stateCopy(g->state));
    if (auto *gr = currentGraphics(g))
        gr->saveState();
}

void jgraphics_restore(t_jgraphics *g)
{
    if (g->saved.empty())
        return;
    auto *st = g->saved.back();
    g->saved.pop_back();
    stateFree(g->state);
    g->state = st;
    if (auto *gr = currentGraphics(g))
        gr->restoreState();
}

void jgraphics_push_group(t_jgraphics *g)
{
    jgraphics_save(g);
    const t_jsurface *t = g->target;
    float w, h;
    if (t->width == 0. && t->height == 0. && t->image.isValid()) {
        // A context made on an image: the image is the painted area, already in target pixels.
        w = (float)t->image.getWidth();
        h = (float)t->image.getHeight();
    } else {
        w = (float)t->width;
        h = (float)t->height;
        g->state->device.transformPoint(w, h);
    }
    auto *s = jgraphics_image_surface_create(JGRAPHICS_FORMAT_ARGB, jgraphics_round(w < 1.f ? 1. : w),
                                             jgraphics_round(h < 1.f ? 1. : h));
    s->graphics = new juce::Graphics(s->image);
    s->ownsgraphics = 1;
    if (auto *old = currentGraphics(g))
        s->graphics->setFont(old->getCurrentFont());
    jgraphics_surface_destroy(g->state->surface); // the saved copy keeps its own reference
    g->state->surface = s;                        // takes over the creation reference
}

t_jsurface *jgraphics_pop_group_surface(t_jgraphics *g)
{
    auto *s = jgraphics_surface_reference(g->state->surface);
    jgraphics_restore(g);
    return s;
}

t_jpattern *jgraphics_pop_group(t_jgraphics *g)
{
    auto *p = jgraphics_pattern_create_for_surface(g->state->surface);
    jgraphics_restore(g);
    // The group's pixels are in target space: the matrix undoes the device transform as well as
    // the user transform, so the group made the source under the same user transform paints
    // each pixel where it was drawn, whatever the zoom.
    p->matrix = g->state->user.followedBy(g->state->device);
    return p;
}

void jgraphics_pop_group_to_source(t_jgraphics *g)
{
    auto *p = jgraphics_pop_group(g);
    jgraphics_set_source(g, p);
    jgraphics_pattern_destroy(p);
}

// ---- the user transform ---------------------------------------------------------------------------

void jgraphics_translate(t_jgraphics *g, double tx, double ty)
{
    auto *st = g->state;
    st->user = juce::AffineTransform::translation((float)tx, (float)ty).followedBy(st->user);
    st->inverseuser = st->inverseuser.followedBy(juce::AffineTransform::translation(-(float)tx, -(float)ty));
}

void jgraphics_scale(t_jgraphics *g, double sx, double sy)
{
    auto *st = g->state;
    st->user = juce::AffineTransform::scale((float)sx, (float)sy).followedBy(st->user);
    st->inverseuser = st->inverseuser.followedBy(juce::AffineTransform::scale((float)(1. / sx), (float)(1. / sy)));
}

void jgraphics_rotate(t_jgraphics *g, double angle)
{
    auto *st = g->state;
    const float a = (float)angle;
    st->user = juce::AffineTransform::rotation(a).followedBy(st->user);
    st->inverseuser = st->inverseuser.followedBy(juce::AffineTransform::rotation(-a));
}

void jgraphics_transform(t_jgraphics *g, const t_jmatrix *m)
{
    auto *st = g->state;
    st->user = juce_matrix_from_matrix(m).followedBy(st->user);
    st->inverseuser = st->user.inverted();
}

void jgraphics_set_matrix(t_jgraphics *g, const t_jmatrix *m)
{
    auto *st = g->state;
    st->user = juce_matrix_from_matrix(m);
    st->inverseuser = st->user.inverted();
}

void jgraphics_identity_matrix(t_jgraphics *g)
{
    g->state->user = {};
    g->state->inverseuser = {};
}

void jgraphics_get_matrix(t_jgraphics *g, t_jmatrix *m)
{
    matrix_from_juce_matrix(g->state->user, m);
}

void jgraphics_user_to_device(t_jgraphics *g, double *x, double *y)
{
    mapPoint(g->state->user, x, y);
}

void jgraphics_device_to_user(t_jgraphics *g, double *x, double *y)
{
    mapPoint(g->state->inverseuser, x, y);
}

juce::AffineTransform jgraphics_get_user_to_screen_transform(t_jgraphics *g)
{
    return g->state->user.followedBy(g->state->device);
}

void jgraphics_user_to_screen(t_jgraphics *g, double *x, double *y)
{
    mapPoint(jgraphics_get_user_to_screen_transform(g), x, y);
}

void jgraphics_screen_to_user(t_jgraphics *g, double *x, double *y)
{
    mapPoint(jgraphics_get_user_to_screen_transform(g), x, y);
}

// ---- the colour transform ---------------------------------------------------------------------------

void jgraphics_scale_source_rgba(t_jgraphics *g, double red, double green, double blue, double alpha)
{
    double *ct = g->state->colortransform;
    ct[0] *= red;
    ct[2] *= green;
    ct[4] *= blue;
    ct[6] *= alpha;
}

void jgraphics_translate_source_rgba(t_jgraphics *g, double red, double green, double blue, double alpha)
{
    double *ct = g->state->colortransform;
    ct[1] += red;
    ct[3] += green;
    ct[5] += blue;
    ct[7] += alpha;
}

void jgraphics_apply_color_transform(t_jgraphics *g, double *red, double *green, double *blue, double *alpha)
{
    const double *ct = g->state->colortransform;
    *red = *red * ct[0] + ct[1];
    *green = *green * ct[2] + ct[3];
    *blue = *blue * ct[4] + ct[5];
    *alpha = *alpha * ct[6] + ct[7];
}

// ---- line and fill settings ---------------------------------------------------------------------------

void jgraphics_set_fill_rule(t_jgraphics *g, long rule) { g->state->fillrule = (uint32_t)rule; }
long jgraphics_get_fill_rule(t_jgraphics *g) { return g->state->fillrule; }
void jgraphics_set_line_cap(t_jgraphics *g, long cap) { g->state->linecap = (uint32_t)cap; }
long jgraphics_get_line_cap(t_jgraphics *g) { return g->state->linecap; }
void jgraphics_set_line_join(t_jgraphics *g, long join) { g->state->linejoin = (uint32_t)join; }
long jgraphics_get_line_join(t_jgraphics *g) { return g->state->linejoin; }
void jgraphics_set_line_width(t_jgraphics *g, double width) { g->state->linewidth = width; }
double jgraphics_get_line_width(t_jgraphics *g) { return g->state->linewidth; }

void jgraphics_set_dash(t_jgraphics *g, double *lengths, long count, double offset)
{
    auto *st = g->state;
    delete[] st->dashes;
    st->dashes = nullptr;
    if (!lengths && count > 0)
        count = 0; // no lengths: no dashes
    if (count > 0) {
        st->dashes = new float[(size_t)count];
        for (long i = 0; i < count; ++i)
            st->dashes[i] = (float)lengths[i];
    }
    st->dashcount = (int32_t)count;
    st->dashoffset = offset;
}

void jgraphics_select_jfont(t_jgraphics *g, t_jfont *font)
{
    if (font)
        g->state->font.font = font->font;
}
