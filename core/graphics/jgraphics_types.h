/* The graphics layer's value records and pure geometry: rectangles, points, sizes and colours as
 * plain C records of doubles, and the conversions between them and atoms. No toolkit type, so the
 * kernel, the patcher model and the drawing layer all share them. C-compatible. */
#ifndef NOX_GRAPHICS_JGRAPHICS_TYPES_H
#define NOX_GRAPHICS_JGRAPHICS_TYPES_H

#include "core/kernel/kernel_types.h"

NOX_EXTERN_C_BEGIN

/* rect: x, y, width, height. */
typedef struct _rect {
    double x;
    double y;
    double width;
    double height;
} t_rect;

/* pt: a point. */
typedef struct _pt {
    double x;
    double y;
} t_pt;

/* size: a width and a height. */
typedef struct _size {
    double width;
    double height;
} t_size;

/* jrgba: a colour, each component 0 to 1. */
typedef struct _jrgba {
    double red;
    double green;
    double blue;
    double alpha;
} t_jrgba;

/* matrix: an affine transform of six doubles; a point maps as x' = xx*x + xy*y + x0 and
 * y' = yx*x + yy*y + y0. */
typedef struct _jmatrix {
    double xx;
    double yx;
    double xy;
    double yy;
    double x0;
    double y0;
} t_jmatrix;

/* The graphics code's rounding: the nearest integer to value + 1.5e-8, halves rounding up
 * (2.5 gives 3, -2.5 gives -2, 0.49999999 gives 1). The low 32 bits of the integer. */
int32_t jgraphics_round(double value);

/* 3 or 4 atoms into a colour (alpha 1 when missing); -1 and the colour untouched with fewer
 * than 3 atoms or none. */
t_noxerr atoms_to_jrgba(long argc, const t_atom *argv, t_jrgba *c);
/* The colour as four float atoms; argv must have room for 4. */
void jrgba_to_atoms(const t_jrgba *c, t_atom *argv);
/* Up to four atoms: missing colour parts 0, a missing alpha 1 (any count, none included). */
void atomstojrgba(long argc, const t_atom *argv, t_jrgba *c);
/* Non-zero when the two colours are equal in every component. */
long jrgba_compare(const t_jrgba *a, const t_jrgba *b);
void jrgba_set(t_jrgba *c, double red, double green, double blue, double alpha);
/* Copies the four components; nothing when either pointer is null. */
void jrgba_copy(t_jrgba *dest, const t_jrgba *src);
/* Limits each component to 0..1 in place. */
void jgraphics_clip_rgba(t_jrgba *c);

/* ---- colour attributes ---------------------------------------------------------------------- */

/* Sets a colour attribute from the four components (object_attr_setdouble_array's result). */
t_noxerr object_attr_setjrgba(void *x, t_symbol *name, const t_jrgba *c);
/* Reads up to four values into c: 0 when the attribute gave at least one, 1 when it gave none.
 * Exactly three values give alpha 1; components past the values read keep what they held. */
t_noxerr object_attr_getjrgba(void *x, t_symbol *name, t_jrgba *c);
/* The setter of colour attributes: stores four doubles at the attribute's offset in the object
 * (missing colour parts 0, a missing alpha 1; values are not limited). Always 0; nothing is
 * stored for a null object or an attribute without an offset. */
t_noxerr jgraphics_attr_setrgba(void *x, void *attr, long argc, t_atom *argv);
/* The setter of legacy colour attributes given as three integers 0..255: the colour, with alpha
 * 1, goes to the attribute named by this attribute's "alias" when it has one (that setter's
 * result), else to this attribute's own offset (0). */
t_noxerr jgraphics_attr_setrgb_alias(void *x, void *attr, long argc, t_atom *argv);

/* Non-zero when the two rectangles are equal in every value. */
long rect_equal(const t_rect *a, const t_rect *b);
/* -1 (all bits set) when the rectangles overlap and a has a positive width and height, else 0.
 * Touching edges do not count. */
long jgraphics_rectintersectsrect(const t_rect *a, const t_rect *b);
/* -1 when a wholly contains b (shared edges allowed), else 0. */
long jgraphics_rectcontainsrect(const t_rect *a, const t_rect *b);
/* Non-zero when the point lies inside the rectangle (right and bottom edges excluded). */
long jgraphics_ptinrect(t_pt p, t_rect r);
/* Non-zero when the point lies inside the rectangle with rounded corners, each corner a quarter
 * ellipse ovalwidth wide and ovalheight high (at most half the side). Right and bottom edges are
 * outside. */
long jgraphics_ptinroundedrect(t_pt p, t_rect r, double ovalwidth, double ovalheight);

NOX_EXTERN_C_END

#ifdef __cplusplus
#include <cstddef>
static_assert(sizeof(t_rect) == 32 && offsetof(t_rect, height) == 24, "rect is four doubles");
static_assert(sizeof(t_pt) == 16, "point is two doubles");
static_assert(sizeof(t_size) == 16, "size is two doubles");
static_assert(sizeof(t_jmatrix) == 48 && offsetof(t_jmatrix, yx) == 8 && offsetof(t_jmatrix, y0) == 40,
              "matrix is six doubles xx, yx, xy, yy, x0, y0");
static_assert(offsetof(t_pt, y) == 8, "point is x then y");
static_assert(sizeof(t_jrgba) == 32 && offsetof(t_jrgba, alpha) == 24, "colour is four doubles");
#endif

#endif
