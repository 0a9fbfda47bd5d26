// Matrices in the toolkit's single precision, rectangle conversions and placement on the display.
#include <cmath>

#include "jpatcherlib/graphics/jgraphics_internal.h"

// Each double is narrowed to float, so a matrix that passes through here loses precision. The
// toolkit constructor takes rows, so xx, xy, x0 become the first row and yx, yy, y0 the second.
juce::AffineTransform juce_matrix_from_matrix(const t_jmatrix *m)
{
    return {(float)m->xx, (float)m->xy, (float)m->x0, (float)m->yx, (float)m->yy, (float)m->y0};
}

void matrix_from_juce_matrix(const juce::AffineTransform &t, t_jmatrix *m)
{
    // Reads the toolkit's fields back in init's argument order, so a round trip through
    // juce_matrix_from_matrix puts each value back in its own field.
    jgraphics_matrix_init(m, t.mat00, t.mat10, t.mat01, t.mat11, t.mat02, t.mat12);
}

void jgraphics_matrix_init(t_jmatrix *m, double xx, double yx, double xy, double yy, double x0, double y0)
{
    m->xx = xx;
    m->yx = yx;
    m->xy = xy;
    m->yy = yy;
    m->x0 = x0;
    m->y0 = y0;
}

void jgraphics_matrix_init_identity(t_jmatrix *m) { jgraphics_matrix_init(m, 1., 0., 0., 1., 0., 0.); }
void jgraphics_matrix_init_translate(t_jmatrix *m, double tx, double ty) { jgraphics_matrix_init(m, 1., 0., 0., 1., tx, ty); }
void jgraphics_matrix_init_scale(t_jmatrix *m, double sx, double sy) { jgraphics_matrix_init(m, sx, 0., 0., sy, 0., 0.); }

// Maps (1, 0) to (cos, sin); for an angle of pi/2 that is (0, 1).
void jgraphics_matrix_init_rotate(t_jmatrix *m, double angle)
{
    const double c = std::cos(angle), s = std::sin(angle);
    jgraphics_matrix_init(m, c, s, -s, c, 0., 0.);
}

// The result maps a point through m first and then through t, and its values are float-rounded.
static void append(t_jmatrix *m, const juce::AffineTransform &t)
{
    matrix_from_juce_matrix(juce_matrix_from_matrix(m).followedBy(t), m);
}

void jgraphics_matrix_translate(t_jmatrix *m, double tx, double ty) { append(m, juce::AffineTransform::translation((float)tx, (float)ty)); }
void jgraphics_matrix_scale(t_jmatrix *m, double sx, double sy) { append(m, juce::AffineTransform::scale((float)sx, (float)sy)); }
void jgraphics_matrix_rotate(t_jmatrix *m, double angle) { append(m, juce::AffineTransform::rotation((float)angle)); }

// Both inputs are converted before result is written, so result may be the same record as a or b.
// The product applies a first, then b.
void jgraphics_matrix_multiply(t_jmatrix *result, const t_jmatrix *a, const t_jmatrix *b)
{
    const auto ta = juce_matrix_from_matrix(a), tb = juce_matrix_from_matrix(b);
    matrix_from_juce_matrix(ta.followedBy(tb), result);
}

void jgraphics_matrix_invert(t_jmatrix *m)
{
    // The toolkit's inversion answers the transform itself when it is singular.
    matrix_from_juce_matrix(juce_matrix_from_matrix(m).inverted(), m);
}

// The point is mapped in float precision, so large coordinates come back rounded.
void jgraphics_matrix_transform_point(const t_jmatrix *m, double *x, double *y)
{
    float fx = (float)*x, fy = (float)*y;
    juce_matrix_from_matrix(m).transformPoint(fx, fy);
    *x = fx;
    *y = fy;
}

void rect_from_juce_rectangle(const juce::Rectangle<int> *r, t_rect *out)
{
    if (!r || !out)
        return;
    *out = {(double)r->getX(), (double)r->getY(), (double)r->getWidth(), (double)r->getHeight()};
}

// A null pointer on either side does nothing. Each field is truncated toward zero, so 2.7 becomes
// 2 and -1.5 becomes -1.
void juce_rectangle_from_rect(const t_rect *r, juce::Rectangle<int> *out)
{
    if (!r || !out)
        return;
    *out = {(int)r->x, (int)r->y, (int)r->width, (int)r->height};
}

// Tries below n, then above, then right, then left, taking the first side with strictly more room
// than p needs. With in = (0, 0, 100, 100), n = (10, 80, 20, 10) and a p 20 high, there are 10
// units below and 80 above, so p lands at y = 60 and x = 10. When no side fits, x and y start from
// 0 and only the clamping places p.
void jgraphics_position_one_rect_near_another_rect_but_keep_inside_a_third_rect(t_rect *p, const t_rect *n,
                                                                                const t_rect *in)
{
    if (!p || !n || !in)
        return;
    const double inright = in->x + in->width, inbottom = in->y + in->height;
    double x = 0., y = 0.;
    if (inbottom - (n->y + n->height) > p->height) {
        x = n->x;
        y = n->y + n->height;
    } else if (p->height < n->y - in->y) {
        x = n->x;
        y = n->y - p->height;
    } else if (p->width < inright - (n->x + n->width)) {
        x = n->x + n->width;
        y = n->y;
    } else if (p->width < n->x - in->x) {
        x = n->x - p->width;
        y = n->y;
    }
    // The left edge is tested first, so a p wider than in that starts inside is pushed left past
    // in->x.
    if (x < in->x)
        x = in->x;
    else if (inright < x + p->width)
        x = inright - p->width;
    if (y < in->y)
        y = in->y;
    else if (inbottom < y + p->height)
        y = inbottom - p->height;
    p->x = x;
    p->y = y;
}

// When both x and y are -1, the point is the centre of a. Flags are applied in the order shown, so
// a later flag on the same axis wins: 0x8 overrides 0x4, and the flags that read a override the
// point-based ones.
void rect_positionrect(const t_rect *a, t_rect *r, long flags, long gap, double x, double y)
{
    if (!r)
        return;
    if (x == -1. && y == -1. && a) {
        x = a->x + a->width / 2.;
        y = a->y + a->height / 2.;
    }
    if (flags & 0x1)
        r->x = x - r->width / 2.;
    if (flags & 0x2)
        r->y = y - r->height / 2.;
    if (flags & 0x4)
        r->y = y + gap;
    if (flags & 0x8)
        r->y = y - (gap + r->height);
    if (flags & 0x10)
        r->x = x - (gap + r->width);
    if (flags & 0x20)
        r->x = x + gap;
    if (a) {
        if (flags & 0x40)
            r->x = a->x + a->width - r->width;
        if (flags & 0x100)
            r->x = a->x;
        if (flags & 0x200)
            r->y = a->y;
        if (flags & 0x80)
            r->y = a->y + a->height - r->height;
    }
    t_rect d = {0., 0., 0., 0.};
    jmonitor_getdisplayrect_forpoint(1, &d, x, y);
    if (d.width <= 0. || d.height <= 0.)
        return; // no display known: nothing to keep it on
    // An edge that crosses the display is moved 10 units inside it. The right and bottom tests
    // come last, so they win for a rectangle larger than the display.
    if (r->x < d.x)
        r->x = d.x + 10.;
    if (r->x + r->width > d.x + d.width)
        r->x = d.x + d.width - r->width - 10.;
    if (r->y < d.y)
        r->y = d.y + 10.;
    if (r->y + r->height > d.y + d.height)
        r->y = d.y + d.height - r->height - 10.;
}
