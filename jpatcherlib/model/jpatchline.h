/* Patch cords: the record of class "jpatchline" ("nobox"), the kernel connection a cord owns
 * while plugged, its dictionary form, its bend points and their snapping, its colour, and the
 * registration of painters by message type. C-compatible. */
#ifndef NOX_MODEL_JPATCHLINE_H
#define NOX_MODEL_JPATCHLINE_H

#include "core/graphics/jgraphics_types.h"
#include "core/kernel/kernel_types.h"
#include "jpatcherlib/model/jbox.h"

NOX_EXTERN_C_BEGIN

struct _jpatcher;
struct _outlet;
struct _dictionary;
struct _hashtab;
struct _jpatchline;

/* The bend-point block: count, capacity, then capacity points from the source end on. */
typedef struct _jpatchline_trail {
    long count;
    long capacity;
    t_pt points[1]; /* capacity points */
} t_jpatchline_trail;

/* A painter chosen by the type the cord carries: called with (cord, view, selected, highlighted). */
typedef void (*t_jpatchline_paintfn)(struct _jpatchline *x, t_object *view, long selected, long highlighted);
typedef struct _jpatchline_paintmethod {
    t_jpatchline_paintfn paint;
    long a; /* the two numbers given at registration, kept for the painter */
    long b;
} t_jpatchline_paintmethod;

/* jpatchline: a patch cord from outlet `outletnum` of `box1` to inlet `inletnum` of `box2`.
 * Invariants: `plugged` implies both boxes, `outlet` and `inlet`; without `box2` the cord is
 * pending; the trail's count never exceeds its capacity; `customcolor` is recomputed on every
 * colour change. */
typedef struct _jpatchline {
    t_object ob;
    struct _jpatcher *patcher;
    t_jbox *box1;
    long outletnum;
    t_jbox *box2;
    long inletnum;
    struct _outlet *outlet;   /* while plugged */
    void *inlet;              /* what the connection leads to, while plugged */
    long watchpoint_flags;    /* watchpoint flags asked for (wiretap.h) */
    long watchpoint_id;       /* number asked for, then the number given */
    t_object *wiretap;
    t_jpatchline_trail *trail;
    void *drawnpath;          /* cached drawn path (the drawing layer's), null: rebuild */
    double pathcurvature;
    long pathcurved;
    t_rect bounds;
    t_jpatchline_paintmethod *paintmethod;
    long temp;
    void *routedata;
    t_jrgba color;
    char disabled;
    char plugged;
    char straightstart;
    char straightend;
    char hidden;
    char pulsate;
    char customcolor;
    char probing;
    char editactive;
    double straightthresh;
    t_symbol *defpaintmethod;
} t_jpatchline;

/* Start-up: the class, its attributes and messages (once; jpatcher_initclass calls it). */
void jpatchline_initclass(void);

/* Making, plugging and freeing. */
void *jpatchline_new(t_symbol *s, long argc, t_atom *argv);
void jpatchline_free(t_jpatchline *x);
long jpatchline_plugin(t_jpatchline *x);
void jpatchline_unplug(t_jpatchline *x);
long jpatchline_completeconnection(t_jpatchline *x, t_jbox *box, long index);
void jpatchline_appendtodictionary(t_jpatchline *x, struct _dictionary *d);
void jpatchline_updateinletnum(t_jpatchline *x, long notify);
void jpatchline_updateoutletnum(t_jpatchline *x, long notify);
/* "patchlineupdate" to the source object, then the destination object (kind 0 disconnected,
 * 1 connected, 2 reordered); -1 without both boxes. */
long jpatchline_patchlineupdate(t_jpatchline *x, long kind);
void jpatchline_notifychanged(t_jpatchline *x);
void jpatchline_setcolor(t_jpatchline *x, const t_jrgba *c);
void jpatchline_getcolor(t_jpatchline *x, t_jrgba *c);
void jpatchline_sethidden(t_jpatchline *x, long flag);
void jpatchline_pulsate(t_jpatchline *x, long flag);
void jpatchline_setdisabled(t_jpatchline *x, long flag);

/* The next cord of the patcher's cord list, read from the list itself (the "nextline" attribute,
 * which the accessor jpatchline_get_nextline reads, answers it). */
t_jpatchline *jpatchline_nextline(t_jpatchline *x);

/* Type of a cord and painters. */
t_symbol *jpatchline_gettype(t_jpatchline *x);
long jpatchline_istype(t_jpatchline *x, t_symbol *type);
t_symbol *outlet_gets2(struct _outlet *o, t_object **owner, long *ordinal);
t_symbol *outlet_gets2_nth(struct _outlet *o, long n, t_object **owner, long *ordinal);
void jpatchline_addpaintmethod(t_symbol *type, t_jpatchline_paintfn fn, long a, long b);
void jpatchline_initpaintmethod(t_jpatchline *x);

/* Geometry: end points, bend points and their snapping. */
long jpatchline_getstartpoint(t_jpatchline *x, double *px, double *py);
long jpatchline_getendpoint(t_jpatchline *x, double *px, double *py);
long jpatchline_alloctrail(t_jpatchline *x, long capacity);
long jpatchline_insertsegment(t_jpatchline *x, long index, double px, double py);
long jpatchline_removesegment(t_jpatchline *x, long index);
long jpatchline_dosetmidpoint(t_jpatchline *x, long index, double px, double py);
long jpatchline_setmidpoint(t_jpatchline *x, long index, double px, double py);
long jpatchline_offsetmidpoints(t_jpatchline *x, double dx, double dy);
long jpatchline_movesegment(t_jpatchline *x, t_symbol *s, long argc, t_atom *argv);
long jpatchline_straighten(t_jpatchline *x, t_symbol *s, long argc, t_atom *argv);
void jpatchline_settrail(t_jpatchline *x, long argc, t_atom *argv);
void jpatchline_straightenends(t_jpatchline *x);
void jpatchline_dostraighten(t_jpatchline *x, long notify);
long jpatchline_nummidpoints(t_jpatchline *x);

NOX_EXTERN_C_END

#endif
