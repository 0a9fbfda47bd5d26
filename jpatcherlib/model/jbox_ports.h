/* A box's inlets and outlets: numbering and lookup, where each is drawn, the box's hit test, the
 * fan-out order of an outlet's connections, the checks that tell whether a connection may be
 * made, and inlets and outlets that change at run time. C-compatible. */
#ifndef NOX_MODEL_JBOX_PORTS_H
#define NOX_MODEL_JBOX_PORTS_H

#include "core/graphics/jgraphics_types.h"
#include "core/kernel/kernel_types.h"
#include "jpatcherlib/model/jbox.h"

NOX_EXTERN_C_BEGIN

struct _outlet;
struct _jpatcher;

/* Hit codes of jbox_hittest. */
enum { JBOX_HIT_NOTHING = 0, JBOX_HIT_BODY = 1, JBOX_HIT_INLET = 2, JBOX_HIT_OUTLET = 3 };

long jbox_numinlets(t_jbox *b);
long jbox_numoutlets(t_jbox *b);
/* Inlet n: the held object for inlet 0 when the box draws its first inlet, else a record of the
 * box's inlet chain; null past the end. */
void *jbox_getinlet(t_jbox *b, long n);
struct _outlet *jbox_getoutlet(t_jbox *b, long n);
long jbox_getinletindex(t_jbox *b, void *inlet);
long jbox_getoutletindex(t_jbox *b, struct _outlet *outlet);

/* Where inlet (is_outlet 0) or outlet `index` is drawn, relative to the box's top-left corner;
 * corner (optional) gets the patcher's iocornersize. 0, or -1 without a rectangle, box or patcher,
 * or for an index past the count. */
long jbox_ioplacement(t_jbox *b, t_object *view, long index, t_rect *r, double *corner, long is_outlet);
void jbox_updateinletoutletxpos(t_jbox *b);
double jbox_iowidth(t_jbox *b, t_object *view);
void jbox_hittest(t_jbox *b, t_object *view, long *code, long *part, double x, double y);
void jbox_getrect(t_jbox *b, t_symbol *which, t_rect *r);
long jbox_intersectspt(t_jbox *b, t_symbol *which, t_pt p);
long jbox_intersectsrect(t_jbox *b, t_symbol *which, t_rect r);

/* The fan-out order: connections to inlets further right first, for equal x the lower first,
 * equal keys in their previous order. */
void jbox_sort_outlet(t_jbox *b, struct _outlet *o);
/* The sign (-1, 0, 1) of the truncated difference that orders two destinations: positive when b
 * lies a unit or more right of a or, at the same truncated x, a unit or more lower (b first). */
long jbox_compare_inlets(struct _jpatcher *p, void *a, void *b);
void jbox_inlet_loc(struct _jpatcher *p, void *inlet, double *x, double *y);

/* May a connection be made; a negative number means any outlet or inlet. */
long jbox_outletcanconnecttoinlet(t_jbox *to, t_jbox *from, long outletnum, long inletnum);
long jbox_outletcanconnect(t_jbox *to, t_jbox *from, long outletnum);
long jbox_inletcanconnect(t_jbox *from, t_jbox *to, long inletnum);

/* Inlets and outlets that change at run time ("dynlet_begin", "dynlet_end", "dynlet_update"). */
void jbox_dynlet_begin(t_jbox *b);
void jbox_dynlet_end(t_jbox *b);
void jbox_dynlet_update(t_jbox *b);
/* Binds the three messages on a box class (jbox_initclass's share). */
void jbox_ports_register(struct _noxclass *c);

/* The object in an inlet or outlet box's "inlet" / "outlet" attribute: 0, or -1 when it is
 * missing or not one value. */
long jinlet_get_inlet(t_jbox *b, t_object **inlet);
long joutlet_get_outlet(t_jbox *b, t_object **outlet);

/* Every cord attached to the box unplugged, then plugged in again (those that fail are freed). */
void jbox_unpluglines(t_jbox *b);
void jbox_pluginlines(t_jbox *b);

NOX_EXTERN_C_END

#endif
