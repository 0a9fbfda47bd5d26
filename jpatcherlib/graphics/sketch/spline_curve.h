/* Multi-dimensional B-spline curves for the drawing object's strokes. A curve holds control points
 * of any number of values (position, colour, width, texture coordinate ...); each dimension has its
 * own order: 1 or more samples it with pieces of that degree, 0 or less keeps it constant.
 * Evaluation samples every knot interval of every interpolated dimension at a fixed number of steps
 * with de Boor's algorithm and hands back one array of samples per dimension.
 *
 * Ownership: a curve owns its orders, its point list and the points in it (the list only refers to
 * them: the curve frees them). An evaluation result owns its dimension results; the caller frees it
 * with spline_curve_eval_free.
 *
 * C-compatible. */
#ifndef NOX_JPATCHERLIB_GRAPHICS_SKETCH_SPLINE_CURVE_H
#define NOX_JPATCHERLIB_GRAPHICS_SKETCH_SPLINE_CURVE_H

#include "core/kernel/kernel_types.h"
#include "core/kernel/linklist.h"

NOX_EXTERN_C_BEGIN

enum { SPLINE_CURVE_CLOSED = 1 };

typedef struct _spline_curve {
    long flags;         /* SPLINE_CURVE_CLOSED */
    long dimcount;      /* values per point, at least 1 */
    long *orders;       /* dimcount orders */
    t_linklist *points; /* the control points in order: send the list "append" with a point */
} t_spline_curve;

typedef struct _spline_curve_point {
    long count;     /* at least 1 */
    double *values; /* count values */
} t_spline_curve_point;

typedef struct _spline_curve_dimresult {
    long capacity;    /* room in samples */
    long count;       /* samples written */
    double *samples;
} t_spline_curve_dimresult;

typedef struct _spline_curve_eval {
    long dimcount;
    t_spline_curve_dimresult **dims; /* dimcount results */
} t_spline_curve_eval;

/* A new empty curve: a count below 1 becomes 1; every order is the default order, or 3 when it is
 * below 1. Null when memory runs out (nothing is kept). */
t_spline_curve *spline_curve_new(long dimcount, long defaultorder);
/* Frees the points, the list, the orders and the record. Null is allowed. */
void spline_curve_free(t_spline_curve *x);

/* A new point of count values (a count below 1 becomes 1), all 0; when the template has at least
 * count values its first count values are copied. Null when memory runs out. */
t_spline_curve_point *spline_curve_point_new(long count, const t_spline_curve_point *templ);
void spline_curve_point_free(t_spline_curve_point *p);

/* Evaluates the curve with segments steps per interval (below 1 counts as 1) into *result, or
 * leaves *result null when an interpolated dimension has no points or memory runs out. A null
 * curve or result pointer does nothing. */
void spline_curve_evaluate(const t_spline_curve *x, long segments, t_spline_curve_eval **result);
void spline_curve_eval_free(t_spline_curve_eval *r);

/* The state of gathering one dimension's control values from the point list. */
typedef struct _spline_curve_gather {
    long dimension; /* which value of each point */
    long expected;  /* room in control */
    long gathered;  /* values written so far */
    double *control;
} t_spline_curve_gather;

/* The list walk's callback: copies the point's value of the gathered dimension into the control
 * array while fewer than expected were gathered (0 for a point without that value). */
void spline_curve_point_iter(t_spline_curve_point *p, t_spline_curve_gather *g);

/* The knots of a curve of s points and order k (s + 2k - 2 of them) into knot. Open curves: k
 * zeros, then 1, 2, ... up to s - 1, repeated to the end. Closed curves: (f + m) mod s from
 * f = s + 1 - k raised by s until it is not negative. */
void spline_curve_knots(long closed, long s, long k, double *knot);

/* De Boor sampling of degree k over n intervals: g + 1 samples per interval with a positive
 * length (neighbours repeat their shared end), appended to samples; *count counts them. */
void bspl_to_points(long k, long n, const double *control, const double *knot, long segments, double *samples,
                    long *count);

NOX_EXTERN_C_END

#endif
