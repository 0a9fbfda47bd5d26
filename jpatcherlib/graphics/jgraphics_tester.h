/* The drawing test box "jgraphics_tester": paints one of thirty fixed drawing snippets, or an image
 * or SVG file, under a user matrix and over an optional background pattern. It is the project's
 * visual regression harness for the drawing interface: each snippet rendered into a 128 x 128
 * surface is compared with a reference picture kept beside the tests.
 *
 * Main thread only. */
#ifndef NOX_JPATCHERLIB_GRAPHICS_JGRAPHICS_TESTER_H
#define NOX_JPATCHERLIB_GRAPHICS_JGRAPHICS_TESTER_H

#include "core/graphics/jgraphics_types.h"
#include "jpatcherlib/graphics/jgraphics.h"
#include "jpatcherlib/model/jbox.h"

struct _jsvg;

enum { JGRAPHICS_TESTER_SNIPPETS = 30 };

struct _jgraphics_tester;
/* A snippet or painter: draws for the box into the context, for a box of w x h. */
typedef void (*t_jgraphics_tester_painter)(struct _jgraphics_tester *x, t_jgraphics *g, double w, double h);

typedef struct _jgraphics_tester {
    t_jbox box;
    long cursor;
    t_jgraphics_tester_painter snippet; /* the current snippet or painter, or null */
    double param[4];
    t_jmatrix matrix;
    t_jpattern *pattern;
    t_jmatrix patternmatrix;
    t_jsurface *image;
    struct _jsvg *svg;
    double x1, y1, r1, x2, y2, r2;
    long radial;
    double (*stops)[5]; /* offset, r, g, b, a */
    long nstops;
    long autoscale;
    t_symbol *text;
} t_jgraphics_tester;

void jgraphics_tester_initclass(void);

/* The snippet of an index 0..29, and its name; null outside. */
t_jgraphics_tester_painter jgraphics_tester_snippet(long index);
const char *jgraphics_tester_snippet_name(long index);

/* The box's body: draws into the context as "paint" does, for a box of w x h. */
void jgraphics_tester_draw(t_jgraphics_tester *x, t_jgraphics *g, double w, double h);

/* The painters of a read image or SVG drawing (they use the box's image or drawing). */
void jgraphics_tester_image(t_jgraphics_tester *x, t_jgraphics *g, double w, double h);
void jgraphics_tester_svg(t_jgraphics_tester *x, t_jgraphics *g, double w, double h);

/* Loads the file as "read" does once the low-priority queue runs it (null name: the open dialog). */
void jgraphics_tester_doread(t_jgraphics_tester *x, t_symbol *name);

#endif
