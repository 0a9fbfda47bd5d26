// The graphics value records: colour conversions from and to atoms and rectangle geometry.
#include "core/graphics/jgraphics_types.h"

#include "core/kernel/atom.h"

t_noxerr atoms_to_jrgba(long argc, const t_atom *argv, t_jrgba *c)
{
    if (!c || !argv || argc < 3)
        return NOX_ERR_GENERIC;
    c->red = atom_getfloat(argv);
    c->green = atom_getfloat(argv + 1);
    c->blue = atom_getfloat(argv + 2);
    c->alpha = argc > 3 ? atom_getfloat(argv + 3) : 1.;
    return NOX_ERR_NONE;
}

void jrgba_to_atoms(const t_jrgba *c, t_atom *argv)
{
    if (!c || !argv)
        return;
    atom_setfloat(argv, c->red);
    atom_setfloat(argv + 1, c->green);
    atom_setfloat(argv + 2, c->blue);
    atom_setfloat(argv + 3, c->alpha);
}

void atomstojrgba(long argc, const t_atom *argv, t_jrgba *c)
{
    if (!c)
        return;
    if (!argv)
        argc = 0;
    c->red = argc > 0 ? atom_getfloat(argv) : 0.;
    c->green = argc > 1 ? atom_getfloat(argv + 1) : 0.;
    c->blue = argc > 2 ? atom_getfloat(argv + 2) : 0.;
    c->alpha = argc > 3 ? atom_getfloat(argv + 3) : 1.;
}

long jrgba_compare(const t_jrgba *a, const t_jrgba *b)
{
    return a && b && a->red == b->red && a->green == b->green && a->blue == b->blue && a->alpha == b->alpha;
}

void jrgba_set(t_jrgba *c, double red, double green, double blue, double alpha)
{
    if (!c)
        return;
    c->red = red;
    c->green = green;
    c->blue = blue;
    c->alpha = alpha;
}

long rect_equal(const t_rect *a, const t_rect *b)
{
    return a && b && a->x == b->x && a->y == b->y && a->width == b->width && a->height == b->height;
}

long jgraphics_rectintersectsrect(const t_rect *a, const t_rect *b)
{
    if (!a || !b)
        return 0;
    return a->x < b->x + b->width && b->x < a->x + a->width && a->y < b->y + b->height &&
           b->y < a->y + a->height;
}

long jgraphics_rectcontainsrect(const t_rect *a, const t_rect *b)
{
    if (!a || !b)
        return 0;
    return b->x >= a->x && b->y >= a->y && b->x + b->width <= a->x + a->width &&
           b->y + b->height <= a->y + a->height;
}

long jgraphics_ptinrect(t_pt p, t_rect r)
{
    return p.x >= r.x && p.y >= r.y && p.x < r.x + r.width && p.y < r.y + r.height;
}

long jgraphics_ptinroundedrect(t_pt p, t_rect r, double ovalwidth, double ovalheight)
{
    if (p.x < r.x || p.x >= r.x + r.width || p.y < r.y || p.y >= r.y + r.height)
        return 0;
    if (r.width >= 2. * ovalwidth && p.x >= r.x + ovalwidth && p.x < r.x + r.width - ovalwidth)
        return 1; // the full-height middle band
    if (r.height >= 2. * ovalheight && p.y >= r.y + ovalheight && p.y < r.y + r.height - ovalheight)
        return 1; // the full-width middle band
    // A corner: each is a quarter ellipse of radii ow and oh, each no more than half the side.
    double rx = ovalwidth < r.width * 0.5 ? ovalwidth : r.width * 0.5;
    double ry = ovalheight < r.height * 0.5 ? ovalheight : r.height * 0.5;
    if (rx <= 0. || ry <= 0.)
        return 1; // square corners: the rectangle itself
    double cx = p.x < r.x + rx ? r.x + rx : (p.x >= r.x + r.width - rx ? r.x + r.width - rx : p.x);
    double cy = p.y < r.y + ry ? r.y + ry : (p.y >= r.y + r.height - ry ? r.y + r.height - ry : p.y);
    double dx = (p.x - cx) / rx, dy = (p.y - cy) / ry;
    return dx * dx + dy * dy <= 1. ? 1 : 0;
}
