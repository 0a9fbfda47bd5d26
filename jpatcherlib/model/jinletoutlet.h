/* Inlet and outlet boxes (classes "inlet" and "outlet" in "box"): the boxes inside a subpatcher
 * that give the box holding it its inlets and outlets; and the assistance texts of any box's
 * inlets and outlets. C-compatible. */
#ifndef NOX_MODEL_JINLETOUTLET_H
#define NOX_MODEL_JINLETOUTLET_H

#include "core/graphics/jgraphics_types.h"
#include "core/kernel/globalsymbol.h"
#include "core/kernel/kernel_types.h"
#include "jpatcherlib/model/jbox.h"

NOX_EXTERN_C_BEGIN

struct _inlet;
struct _outlet;
struct _string;
struct _binbuf;

/* jinlet: an inlet box. `j_inlet` is the inlet it added to the patcher that holds it; messages
 * arriving there leave through the box's own outlet. */
typedef struct _jinlet {
    t_jbox j_box;
    struct _inlet *j_inlet;
    struct _string *j_comment;
    t_object *j_patcher;
    long j_lastindex;
} t_jinlet;

/* joutlet: an outlet box. `j_outlet` is the outlet it added to the patcher that holds it; the
 * box's own inlet forwards what it gets out of it. */
typedef struct _joutlet {
    t_jbox j_box;
    struct _outlet *j_outlet;
    struct _string *j_comment;
    t_object *j_patcher;
    long j_lastindex;
} t_joutlet;

void jinlet_initclass(void);
void joutlet_initclass(void);
/* Installs "comlet" as the "#N" maker's entry (jinlet_initclass does; call again after the maker
 * is made when it comes later). */
void jinletoutlet_install_comlet(void);

void *jinlet_new(t_symbol *s, long argc, t_atom *argv);
void jinlet_free(t_jinlet *x);
void *joutlet_new(t_symbol *s, long argc, t_atom *argv);
void joutlet_free(t_joutlet *x);

/* The 1-based number of the box among the holding box's inlets (outlets); 0 at top level. */
long jinlet_getindex(t_jinlet *x);
long joutlet_getindex(t_joutlet *x);
/* Registers the box's inlet (outlet) with the box that now holds its patcher. */
void jinlet_imbed(t_jinlet *x, t_jbox *holder);
void joutlet_imbed(t_joutlet *x, t_jbox *holder);
t_atom_long jinlet_getdrawparams(t_jinlet *x, t_object *view, t_jboxdrawparams *params);
t_atom_long joutlet_getdrawparams(t_joutlet *x, t_object *view, t_jboxdrawparams *params);
/* "Open Parent": shows the parent patcher and tinges the holding box there. */
void jinlet_mousedoubleclick(t_jinlet *x);
void joutlet_mousedoubleclick(t_joutlet *x);
/* Fills text (ASSIST_STRING_MAXSIZE bytes) with the box's hint. */
/* The inlet box (kind 1) or outlet box (kind 2) inside a subpatcher that made the holding box's
 * inlet or outlet number index; null when none did. */
t_jbox *jinletoutlet_maker(t_jbox *holder, long kind, long index);
void jinlet_assist(t_jinlet *x, void *box, long kind, long index, char *text);
void joutlet_assist(t_joutlet *x, void *box, long kind, long index, char *text);
/* Converts an old text line (x, y, size) and the pending "comlet" comment into the box dictionary. */
void jinlet_stdargs(struct _dictionary *d, t_symbol *s, long argc, t_atom *argv);

/* What a paint of the box draws, in the box's rectangle for the view: the unit square's parts
 * scaled to the box, and the number (empty when 0 or when the box is narrower than 14). */
typedef struct _jinlet_paintplan {
    t_rect bounds;            /* the box's rectangle in the view, origin 0 0 */
    t_rect outer;             /* background, corner radius outer_radius */
    double outer_radius;
    t_rect inner;             /* inner square, corner radius inner_radius */
    double inner_radius;
    t_rect stem;
    t_jrgba background;
    t_jrgba innercolor;
    t_jrgba textbackground;   /* the background given to the number's text layout */
    char number[24];          /* "%ld", or empty */
    double fontsize;          /* "Arial" bold at 0.45 of the width */
    t_rect textrect;          /* the number is centred in it (justification 36) */
} t_jinlet_paintplan;
/* Computes the plan for one view (null: the patching rectangle); 1 for an inlet box, 0 for an
 * outlet box. Also the number bookkeeping of a paint: a changed number redraws the peers. */
void jinletoutlet_paintplan(t_jbox *b, t_object *view, t_jinlet_paintplan *plan);
/* "paint" computes the plan for the view and hands it to the painter the interface layer installs
 * (null removes it), which draws it in the view's current context; without one nothing is drawn. */
typedef void (*t_jinletoutlet_painter)(t_jbox *b, t_object *view, const t_jinlet_paintplan *plan);
void jinletoutlet_setpainter(t_jinletoutlet_painter painter);

/* The shared buffer of "comlet" (bound to "g_inout_binlet"), null before the first "comlet". */
struct _binbuf *jinletoutlet_comletbuffer(void);

/* A subpatcher's inlets and outlets in the box that holds it: the box shows the patcher's chains,
 * sorted by the patching x of the inlet (outlet) boxes that made them (a moved one goes before
 * others at the same x). jbox_inlet/jbox_outlet take a new port; jbox_moveinlet/jbox_moveoutlet
 * re-sort after a move and renumber the box's cords; the relinks only re-sort. */
void jbox_inlet(t_jbox *box, struct _inlet *in);
void jbox_outlet(t_jbox *box, struct _outlet *out);
void jbox_moveinlet(t_jbox *box, struct _inlet *in);
void jbox_moveoutlet(t_jbox *box, struct _outlet *out);
void jbox_inrelink(t_jbox *box, struct _inlet *in);
void jbox_outrelink(t_jbox *box, struct _outlet *out);

/* Assistance text of a box's inlet (kind 1) or outlet (kind 2), index from 0. text and info are
 * each ASSIST_STRING_MAXSIZE bytes; both are cut to fit. Nothing is written when the box holds
 * no object. */
void assist_getstring(t_jbox *box, long kind, long index, char *text, char *info);

NOX_EXTERN_C_END

#endif
