/* The embedded patcher box in its parent views: one component per parent view, kept in step with
 * the adopted patcher, the offset and each view's zoom; the box's hit test and drag-scrolling;
 * the holder that stands in for a window for the inner views; and module mode (a frame whose
 * outlets drag patch cords to the tagged inlets of other modules). Main thread only. */
#ifndef NOX_MODEL_JBPATCHER_VIEWS_H
#define NOX_MODEL_JBPATCHER_VIEWS_H

#include "core/kernel/kernel_types.h"
#include "jpatcherlib/model/jbpatcher.h"

NOX_EXTERN_C_BEGIN

struct _jpatcher;

/* Registers the holder class "bpatcher_holder" ("nobox") and "module_helper" ("box"), and adds
 * the view, mouse and module methods to the "bpatcher" class. jbpatcher_initclass calls it. */
void jbpatcher_views_initclass(void);

/* A parent view starts (new) or stops (free) showing the box. Without a component factory no
 * component is made. */
void jbpatcher_newpatcherview(t_jbpatcher *x, t_object *parentview);
void jbpatcher_freepatcherview(t_jbpatcher *x, t_object *parentview);
/* The parent view rebuilds its content: every inner box gets "recreate_vis" or "recreate_invis"
 * with the inner view of that view's component. */
void jbpatcher_recreate(t_jbpatcher *x, t_object *parentview, long vis);
/* Zooms the component of that parent view to the view's "zoomfactor". */
void jbpatcher_notifyzoom(t_jbpatcher *x, t_object *parentview);
/* Sets every inner view's "enablehscroll" and "enablevscroll" to the box's values. */
void jbpatcher_updatescrollbars(t_jbpatcher *x);

/* Whether the box takes a click at the point (parent view coordinates relative to the box). */
long jbpatcher_hittest(t_jbpatcher *x, t_object *parentview, double px, double py);
/* Mouse handling in the box's coordinates; modifiers are the kernel bits (command 1, shift 2). */
void jbpatcher_mousedown(t_jbpatcher *x, t_object *parentview, double px, double py, long modifiers);
void jbpatcher_mousedrag(t_jbpatcher *x, t_object *parentview, double px, double py, long modifiers);
void jbpatcher_mouseup(t_jbpatcher *x, t_object *parentview, double px, double py, long modifiers);

/* Moves a view's cursor to a kind (1 the arrow, 7 the scrolling hand). The interface layer
 * installs it; without it cursors are left alone. */
typedef void (*t_jbpatcher_cursorfn)(t_object *view, long kind);
void jbpatcher_setcursorfn(t_jbpatcher_cursorfn fn);

/* The holder: hosts an inner view's toolkit component in the box's component. Moving toolkit
 * components is the interface layer's work: it installs this hook (show 1: add `component` to
 * `host` at the host's full size; 0: take it out of its parent). */
typedef void (*t_jbpatcher_hostfn)(void *host, void *component, long show);
void jbpatcher_setholderhostfn(t_jbpatcher_hostfn fn);

typedef struct _bpatcher_holder {
    t_object h_ob;
    void *h_host;          /* the toolkit component that hosts the inner view */
    t_object *h_view;      /* the inner patcher view */
    t_object *h_parent;    /* the parent patcher view, or null */
} t_bpatcher_holder;

/* ---- module mode ---- */

/* One painted square of the positions record. */
typedef struct _jbpatcher_moduleport {
    t_rect rect;
    long offered; /* inlets only: the state is not 0 */
    t_jrgba color;
} t_jbpatcher_moduleport;

/* What the component paints a module from. */
typedef struct _jbpatcher_modulepositions {
    float headerheight;    /* 18 */
    float second;          /* 6, read only by the painting */
    t_jrgba framecolor;
    long numinlets;        /* as the box has them; at most the first 16 entries are filled */
    long numoutlets;
    t_jbpatcher_moduleport inlets[JBPATCHER_MODULE_MAXPORTS];
    t_jbpatcher_moduleport outlets[JBPATCHER_MODULE_MAXPORTS];
} t_jbpatcher_modulepositions;

/* Module state when the box is made: no helper, nothing selected, the editor panel box looked up. */
void jbpatcher_module_init(t_jbpatcher *x);
/* Closes an open editor panel and frees the helper (the box is leaving or dropping its patcher). */
void jbpatcher_module_release(t_jbpatcher *x);
/* x of port i of n along a box w wide. */
double jbpatcher_module_portx(long i, long n, double w);
void jbpatcher_module_calcpositions(t_jbpatcher *x, t_jbpatcher_modulepositions *pos);
/* Colour of a port state. */
t_jrgba jbpatcher_module_statecolor(long state);
/* The tags of inlet or outlet n: a new array of symbols (freed with sysmem_freeptr), or null. */
void jbpatcher_module_gettagsforinlet(t_jbpatcher *x, long n, long *count, t_symbol ***tags);
void jbpatcher_module_gettagsforoutlet(t_jbpatcher *x, long n, long *count, t_symbol ***tags);
long jbpatcher_module_isconnectableinlet(t_jbpatcher *dst, t_jbpatcher *src, long outlet, long inlet, long count,
                                         t_symbol **tags);
/* Searches the parent patcher for the nearest offered inlet to the point (parent coordinates),
 * stores it as the current drag's destination and lights the destinations. */
void jbpatcher_module_find_nearest(t_jbpatcher *x, t_object *view, double px, double py);
/* The destination found during the current drag: the module (null: none) and its inlet. */
t_jbpatcher *jbpatcher_module_nearest(long *inlet);
void jbpatcher_module_mousemove(t_jbpatcher *x, t_object *view, double px, double py, long modifiers);
void jbpatcher_module_mouseleave(t_jbpatcher *x, t_object *view, double px, double py, long modifiers);
void jbpatcher_module_mousedown(t_jbpatcher *x, t_object *view, double px, double py, long modifiers);
void jbpatcher_module_mousedrag(t_jbpatcher *x, t_object *view, double px, double py, long modifiers);
void jbpatcher_module_mouseup(t_jbpatcher *x, t_object *view, double px, double py, long modifiers);
/* Opens or closes the editor panel. */
void jbpatcher_module_togglepanel(t_jbpatcher *x, t_object *view);

/* A new list (t_linklist, freed with object_free, not owning its items) of the boxes at the other
 * end of the patcher's cords: with outletside set, the destinations of the cords leaving outlet
 * `index` of the box (any outlet for -1); else the sources of the cords entering inlet `index`. */
t_object *jpatcher_getconnectedobjects(struct _jpatcher *p, t_jbox *box, long index, long outletside);

NOX_EXTERN_C_END

#endif
