// The graphics value records: colour conversions from and to atoms and rectangle geometry.
#include "core/graphics/jgraphics_types.h"

#include <cstdint>
#include <cstring>

#include "core/kernel/atom.h"
#include "core/kernel/attr.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/method.h"
#include "core/kernel/symbol.h"

// 6755399441055744 is 1.5 * 2^52, where one unit in the last place is 1. Example: 0.4 + 1.5e-8 +
// base rounds to base, whose low 32 bits are 0, so the result is 0.
int32_t jgraphics_round(double value)
{
    // Adding 1.5 * 2^52 leaves the integer part in the low mantissa bits, rounded to nearest
    // (ties to even) by the floating-point add itself; the bias makes halves round up.
    double d = value + 1.5e-8 + 6755399441055744.0;
    uint64_t bits;
    // memcpy reads the double's bit pattern without breaking aliasing rules.
    std::memcpy(&bits, &d, sizeof bits);
    // The base's low 32 bits are zero, so these bits are the integer in two's complement; negative
    // results come out right.
    return static_cast<int32_t>(static_cast<uint32_t>(bits));
}

t_noxerr atoms_to_jrgba(long argc, const t_atom *argv, t_jrgba *c)
{
    // Atoms past the fourth are ignored.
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
    // A null argv is treated as no atoms, which gives 0, 0, 0 with alpha 1.
    if (!argv)
        argc = 0;
    c->red = argc > 0 ? atom_getfloat(argv) : 0.;
    c->green = argc > 1 ? atom_getfloat(argv + 1) : 0.;
    c->blue = argc > 2 ? atom_getfloat(argv + 2) : 0.;
    c->alpha = argc > 3 ? atom_getfloat(argv + 3) : 1.;
}

long jrgba_compare(const t_jrgba *a, const t_jrgba *b)
{
    // Exact double equality; a null on either side gives 0.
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

void jrgba_copy(t_jrgba *dest, const t_jrgba *src)
{
    if (dest && src)
        *dest = *src;
}

static double clip01(double v)
{
    // A NaN passes through unchanged, since both comparisons are false.
    return v < 0. ? 0. : (v > 1. ? 1. : v);
}

void jgraphics_clip_rgba(t_jrgba *c)
{
    if (!c)
        return;
    c->red = clip01(c->red);
    c->green = clip01(c->green);
    c->blue = clip01(c->blue);
    c->alpha = clip01(c->alpha);
}

t_noxerr object_attr_setjrgba(void *x, t_symbol *name, const t_jrgba *c)
{
    if (!c)
        return NOX_ERR_GENERIC;
    double v[4] = {c->red, c->green, c->blue, c->alpha};
    return object_attr_setdouble_array(x, name, 4, v);
}

t_noxerr object_attr_getjrgba(void *x, t_symbol *name, t_jrgba *c)
{
    if (!c)
        return 1;
    // v starts from c's own components, so any the attribute does not supply keep their values.
    // Example: two values 0.2 and 0.4 set red and green and leave blue and alpha as they were.
    double v[4] = {c->red, c->green, c->blue, c->alpha};
    long n = object_attr_getdouble_array(x, name, 4, v);
    if (n < 1)
        return 1;
    c->red = v[0];
    c->green = v[1];
    c->blue = v[2];
    c->alpha = n == 3 ? 1. : v[3];
    return NOX_ERR_NONE;
}

t_noxerr jgraphics_attr_setrgba(void *x, void *attr, long argc, t_atom *argv)
{
    if (!x || !attr)
        return NOX_ERR_NONE;
    // An offset of 0 is taken as no offset, so this setter never writes at the object's start.
    auto offset = reinterpret_cast<t_ptr_uint>(object_method(attr, gensym("getoffset")));
    if (!offset)
        return NOX_ERR_NONE;
    if (!argv)
        argc = 0;
    double v[4] = {argc > 0 ? atom_getfloat(argv) : 0., argc > 1 ? atom_getfloat(argv + 1) : 0.,
                   argc > 2 ? atom_getfloat(argv + 2) : 0., argc > 3 ? atom_getfloat(argv + 3) : 1.};
    // Writes 32 bytes in t_jrgba's order (red, green, blue, alpha), which the header's
    // static_asserts fix.
    std::memcpy(static_cast<char *>(x) + offset, v, sizeof v);
    return NOX_ERR_NONE;
}

t_noxerr jgraphics_attr_setrgb_alias(void *x, void *attr, long argc, t_atom *argv)
{
    if (!argv)
        argc = 0;
    t_atom a[4];
    for (int i = 0; i < 3; i++)
        atom_setfloat(a + i, clip01(i < argc ? static_cast<double>(atom_getlong(argv + i)) / 255. : 0.));
    atom_setfloat(a + 3, 1.);
    t_symbol *alias = attr ? object_attr_getsym(attr, gensym("alias")) : nullptr;
    // An alias of "attrname" or the empty symbol counts as no alias.
    if (alias && alias != gensym("attrname") && alias != gensym(""))
        return object_attr_setvalueof(x, alias, 4, a);
    return jgraphics_attr_setrgba(x, attr, 4, a);
}

long rect_equal(const t_rect *a, const t_rect *b)
{
    return a && b && a->x == b->x && a->y == b->y && a->width == b->width && a->height == b->height;
}

long jgraphics_rectintersectsrect(const t_rect *a, const t_rect *b)
{
    if (!a || !b)
        return 0;
    // Example: a (0,0,10,10) and b (10,0,5,5) give 10 < 10 false, so the answer is 0. Only a's
    // size is tested here.
    return b->x < a->x + a->width && b->y < a->y + a->height && a->x < b->x + b->width &&
                   a->y < b->y + b->height && a->width > 0. && a->height > 0.
               ? -1
               : 0;
}

long jgraphics_rectcontainsrect(const t_rect *a, const t_rect *b)
{
    if (!a || !b)
        return 0;
    // Only edges are compared, so equal rectangles answer -1.
    return b->x >= a->x && b->y >= a->y && b->x + b->width <= a->x + a->width &&
                   b->y + b->height <= a->y + a->height
               ? -1
               : 0;
}

long jgraphics_ptinrect(t_pt p, t_rect r)
{
    // Half-open: with r (0,0,10,10), x 10 is outside and x 9.9 inside.
    return p.x >= r.x && p.y >= r.y && p.x < r.x + r.width && p.y < r.y + r.height;
}

long jgraphics_ptinroundedrect(t_pt p, t_rect r, double ovalwidth, double ovalheight)
{
    if (p.x < r.x || p.x >= r.x + r.width || p.y < r.y || p.y >= r.y + r.height)
        return 0;
    // Only points outside both bands, in a corner square, reach the ellipse test.
    if (r.width >= 2. * ovalwidth && p.x >= r.x + ovalwidth && p.x < r.x + r.width - ovalwidth)
        return 1; // the full-height middle band
    if (r.height >= 2. * ovalheight && p.y >= r.y + ovalheight && p.y < r.y + r.height - ovalheight)
        return 1; // the full-width middle band
    // A corner: each is a quarter ellipse of radii ow and oh, each no more than half the side.
    double rx = ovalwidth < r.width * 0.5 ? ovalwidth : r.width * 0.5;
    double ry = ovalheight < r.height * 0.5 ? ovalheight : r.height * 0.5;
    if (rx <= 0. || ry <= 0.)
        return 1; // square corners: the rectangle itself
    // Clamping p into the inner rectangle inset by rx and ry gives the centre of the corner
    // ellipse. Example: r (0,0,10,10) with ovals 4 gives centre (4,4). For p (0.5,0.5), dx = dy =
    // -0.875 and the sum is 1.53, so the answer is 0. For p (2,2), the sum is 0.5, so the answer
    // is 1.
    double cx = p.x < r.x + rx ? r.x + rx : (p.x >= r.x + r.width - rx ? r.x + r.width - rx : p.x);
    double cy = p.y < r.y + ry ? r.y + ry : (p.y >= r.y + r.height - ry ? r.y + r.height - ry : p.y);
    double dx = (p.x - cx) / rx, dy = (p.y - cy) / ry;
    return dx * dx + dy * dy <= 1. ? 1 : 0;
}
