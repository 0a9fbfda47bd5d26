/* How a patch cord is drawn, the part the model decides: the drawing parameters of the patcher,
 * the curved-cords switch and its animation, the drawn path as a list of path operations (curves
 * computed here, as pure functions of their points), and the hooks through which the interface
 * layer builds, caches, paints and hit-tests the path. Without the hooks there is no path: "getpath"
 * answers null, "getbounds" an all-zero rectangle, "paint" draws nothing, and a cord without bend
 * points is never hit. Also the value probe. C-compatible. */
#ifndef NOX_MODEL_JPATCHLINE_DRAW_H
#define NOX_MODEL_JPATCHLINE_DRAW_H

#include "jpatcherlib/model/jpatchline.h"

NOX_EXTERN_C_BEGIN

/* The patcher's cord-drawing parameters (set when a patcher is made, changed by nothing). */
typedef struct _jpatchline_drawparams {
    long outlined;         /* cords drawn with an outline */
    double outlinecontrast;
    double curvature;
    double width;          /* cord width */
    double outlinewidth;
} t_jpatchline_drawparams;

void jpatchline_getdrawparams(t_jpatchline *x, t_jpatchline_drawparams *p);

/* One operation of a drawn path: a move or line to (x1, y1), or a cubic curve through the control
 * points (x1, y1), (x2, y2) to (x3, y3). */
enum { JPATCHLINE_PATH_MOVE = 0, JPATCHLINE_PATH_LINE = 1, JPATCHLINE_PATH_CURVE = 2 };
typedef struct _jpatchline_pathop {
    long kind;
    double x1, y1, x2, y2, x3, y3;
} t_jpatchline_pathop;

/* The curve segment from (x0, y0) to (x1, y1) with curvature k and pixel offset d: a line to the
 * unrounded end when the segment is horizontal or vertical, else a curve leaving downward and
 * entering from above. */
void jpatchline_curveto(double k, double d, double x0, double y0, double x1, double y1, t_jpatchline_pathop *op);

/* The operations of the cord's drawn path (at most 2 + its bend points), with the corner radius the
 * path's corners are rounded by. Answers the number of operations written to ops (0: the start
 * point cannot be found, the path is empty). ops must hold jpatchline_nummidpoints(x) + 2 entries.
 * Records the curvature and switch the path was built with in the cord (unless animating). */
long jpatchline_pathops(t_jpatchline *x, t_jpatchline_pathop *ops, double *cornerradius);

/* Whether the cached path must be dropped before painting: the patcher's curvature or the curved
 * switch differs from what it was built with, or the animation runs. */
long jpatchline_pathstale(t_jpatchline *x);

/* The curved-cords switch, its animation (phase 0 to 1; running while the start time is set) and
 * the factor of the patcher's curvature the animation gives at phase t. */
long jpatchline_getcurved(void);
void jpatchline_setcurved(long on);
long jpatchline_animating(double *phase, double *duration);
double jpatchline_animationcurvature(double t, long curved);
/* One tick of the animator now (its clock calls it every 33 ms while it runs). */
void jpatchline_animatortick(void);

/* The hooks the interface layer installs. updatepath builds drawnpath and bounds (an empty path
 * when jpatchline_pathops answers 0); freepath frees drawnpath; paint draws the cord in the view's
 * current context; pathhit answers 1 when the drawn path crosses one of the rectangle's edges. */
typedef struct _jpatchline_drawhooks {
    void (*updatepath)(t_jpatchline *x);
    void (*freepath)(t_jpatchline *x);
    void (*paint)(t_jpatchline *x, t_object *view, long selected, long highlighted);
    long (*pathhit)(t_jpatchline *x, const t_rect *r);
} t_jpatchline_drawhooks;

/* Installs the hooks (copied); null removes them. */
void jpatchline_setdrawhooks(const t_jpatchline_drawhooks *hooks);

void jpatchline_updatepath(t_jpatchline *x);
void jpatchline_freepath(t_jpatchline *x);
void *jpatchline_getpath(t_jpatchline *x);
void jpatchline_getbounds(t_jpatchline *x, t_rect *r);
void jpatchline_paint(t_jpatchline *x, t_object *view, long selected, long highlighted);
/* 1 when the drawn path (built first when missing) crosses an edge of r; 0 without a path. */
long jpatchline_pathhit(t_jpatchline *x, const t_rect *r);
void jpatchline_getsignalcolor(t_jpatchline *x, t_jrgba *c);
void jpatchline_getmatrixcolor(t_jpatchline *x, t_jrgba *c);

/* Hit test and layouts. */
long jpatchline_lineintersectsrect(const t_pt *a, const t_pt *b, const t_rect *r);
long jpatchline_hittest(t_jpatchline *x, long argc, t_atom *argv, t_atom *result);
long jpatchline_lineup(t_jpatchline *x);
long jpatchline_route(t_jpatchline *x);
struct _astar;
struct _astarnode;
long jpatchline_movementcost(t_jpatchline *x, struct _astar *search, struct _astarnode *node, long cx, long cy,
                             long direction);

/* Value probes: "%s_startprobe" / "%s_probevalue" / "%s_endprobe" of the cord's source object, %s
 * its type. The probe-value method is called as (object, -1, ordinal, long *status, long *count,
 * t_atom **values) and answers by setting status to 0. */
long jpatchline_startprobe(t_jpatchline *x, long *result);
long jpatchline_getprobevalue(t_jpatchline *x, void *unused, long *count, t_atom **values);
long jpatchline_endprobe(t_jpatchline *x);

/* Registers the drawing messages ("paint", "getpath", "getbounds", "hittest", "lineup", "route",
 * "movementcost", the probes) and the "patchline_curved" preference on the cord class; called by
 * jpatchline_initclass. */
void jpatchline_initdrawing(struct _noxclass *c);

NOX_EXTERN_C_END

#endif
