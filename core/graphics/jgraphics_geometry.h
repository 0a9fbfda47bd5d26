/* Two pieces of plane geometry the patch-cord code needs from the toolkit's graphics module,
 * written here without any toolkit type so the patcher model can use them: the single-precision
 * intersection of two line segments, and a list of integer rectangles added without merging and
 * asked whether any of them meets a rectangle. C-compatible. */
#ifndef NOX_GRAPHICS_JGRAPHICS_GEOMETRY_H
#define NOX_GRAPHICS_JGRAPHICS_GEOMETRY_H

#include "core/kernel/kernel_types.h"

NOX_EXTERN_C_BEGIN

/* Whether segment (x1, y1)-(x2, y2) crosses segment (x3, y3)-(x4, y4), computed in single
 * precision: when the first segment's end equals the second's start they cross there; segments
 * that are parallel (or lie on one line) never cross; otherwise both intersection parameters must
 * lie in [0, 1]. The crossing point is written to *ix, *iy when they are given and the answer is 1. */
long jgraphics_lines_intersect(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                               float *ix, float *iy);

/* An integer rectangle. */
typedef struct _jrect_int {
    long x;
    long y;
    long width;
    long height;
} t_jrect_int;

/* A list of integer rectangles. Rectangles are kept as added (never merged); empty ones (width or
 * height not above 0) are not added. Queries use a copy sorted by left edge, made at the first
 * query after a change, so that one query looks only at rectangles whose left edge lies within
 * the widest rectangle's width of the one asked about. */
typedef struct _jrectlist {
    long count;
    long capacity;
    t_jrect_int *rects;
    t_jrect_int *byx;  /* count rectangles sorted by x, or null until queried */
    long maxwidth;     /* the widest rectangle's width */
} t_jrectlist;

/* Empties a list record (no memory is held afterwards). */
void jrectlist_init(t_jrectlist *list);
void jrectlist_clear(t_jrectlist *list);
/* Appends a copy; 0, or -4 when memory runs out (the list is unchanged). */
long jrectlist_add(t_jrectlist *list, const t_jrect_int *r);
/* 1 when some rectangle of the list overlaps r (both of positive size, sharing interior), else 0. */
long jrectlist_intersects(const t_jrectlist *list, const t_jrect_int *r);
/* Whether two integer rectangles of positive size overlap (touching edges do not). */
long jrect_int_intersects(const t_jrect_int *a, const t_jrect_int *b);

NOX_EXTERN_C_END

#endif
