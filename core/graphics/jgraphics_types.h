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

/* Non-zero when the two rectangles are equal in every value. */
long rect_equal(const t_rect *a, const t_rect *b);
/* Non-zero when the rectangles overlap (touching edges do not count). */
long jgraphics_rectintersectsrect(const t_rect *a, const t_rect *b);
/* Non-zero when a wholly contains b. */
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
static_assert(sizeof(t_jrgba) == 32 && offsetof(t_jrgba, alpha) == 24, "colour is four doubles");
#endif

#endif
