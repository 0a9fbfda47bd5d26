/* Strokes of the sketch object: smooth paths given one point at a time between beginstroke and
 * endstroke and drawn from their B-spline curve (spline_curve.h). Two kernel classes in the
 * "nobox" name space: sketch_stroke_line, a coloured 3-D line strip, and sketch_stroke_basic2d, a
 * 2-D ribbon of varying width and colour with an optional outline and texture coordinates.
 *
 * A stroke keeps a current point holding every per-point value; each point copies it into the
 * curve. A value set before the first point stays constant for the whole stroke; one changed
 * after points were added is interpolated along the curve with the position's order.
 *
 * Each stroke class answers three private messages taking (selector, count, atoms):
 * "strokepoint", "strokeparam" and "endstroke" (which draws through the GL table into whatever
 * context is current). C-compatible. */
#ifndef NOX_JPATCHERLIB_GRAPHICS_SKETCH_SKETCH_STROKE_H
#define NOX_JPATCHERLIB_GRAPHICS_SKETCH_SKETCH_STROKE_H

#include "core/kernel/kernel_types.h"
#include "jpatcherlib/graphics/sketch/spline_curve.h"

NOX_EXTERN_C_BEGIN

struct _noxclass;

enum {
    SKETCH_STROKE_CLOSED = 1,   /* the curve closes on itself; no caps */
    SKETCH_STROKE_OUTLINE = 2,  /* the ribbon's outline is drawn */
    SKETCH_STROKE_OUTCOLOR = 4, /* an outline colour of its own was given */
    SKETCH_STROKE_LINE_DIMS = 7,   /* x, y, z, red, green, blue, alpha */
    SKETCH_STROKE_RIBBON_DIMS = 12 /* x, y, fill rgba, outline rgba, width, texture coordinate */
};

/* More samples per dimension than this are not drawn: an error is posted instead. */
#define SKETCH_STROKE_MAX_SAMPLES (1L << 18)

typedef struct _sketch_stroke {
    t_object header;
    long flags;
    long pointcount;
    long segments; /* samples per curve interval minus one, at least 1 */
    t_spline_curve *curve;
    t_spline_curve_point *current;
} t_sketch_stroke;

/* Registers sketch_stroke_line and sketch_stroke_basic2d in "nobox" (once). */
void sketch_stroke_init(void);
/* Binds beginstroke, strokepoint, strokeparam and endstroke to the sketch class. */
void sketch_stroke_initclass(struct _noxclass *c);

NOX_EXTERN_C_END

#endif
