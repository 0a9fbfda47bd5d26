/* Box layers: cached off-screen images of part of a box's drawing, one per box, view and layer
 * name, kept by the box's view (class "boxlayer", "nobox", method "invalidate"). An object's paint
 * method calls jbox_start_layer; when that answers a drawing context it draws the layer into it and
 * calls jbox_end_layer; then it calls jbox_paint_layer to put the image into the view.
 *
 * The views answer "getboxlayer" (box, name: the layer, made on demand), "invalidateboxlayer"
 * (box, name), "invalidateallboxlayers" (box), "removeboxlayer" (box, name) and
 * "getdevicescalefactor" (address of a double), and have the attribute "zoomfactor". The images
 * and contexts are the drawing layer's, reached through hooks it installs; without them no layer
 * is ever drawn (jbox_start_layer answers null, jbox_paint_layer -1). C-compatible. */
#ifndef NOX_MODEL_JBOX_LAYER_H
#define NOX_MODEL_JBOX_LAYER_H

#include "core/kernel/kernel_types.h"

NOX_EXTERN_C_BEGIN

typedef struct _boxlayer {
    t_object ob;
    t_symbol *name;
    double width;    /* size in box coordinates at the last rebuild */
    double height;
    double zoom;     /* the view's zoom at the last start */
    double drawzoom; /* the zoom of the image: the view's, at most 4 */
    void *surface;   /* the cached image (the drawing layer's), or null */
    void *graphics;  /* the context handed out until jbox_end_layer, or null */
    long invalid;    /* 1: redraw; a new layer starts invalid */
} t_boxlayer;

/* What the drawing layer does for the layers: make an image of pw x ph pixels with a context on
 * it scaled by scale (setting surface and graphics; 0, or -1 when it cannot), free the image and
 * any context, free only the context, answer the image's size in pixels, and draw the image into
 * the view's current context (0, or -1 when the view has none). */
typedef struct _boxlayer_hooks {
    long (*makeimage)(t_boxlayer *layer, long pw, long ph, double scale);
    void (*freeimage)(t_boxlayer *layer);
    void (*endgraphics)(t_boxlayer *layer);
    long (*imagesize)(t_boxlayer *layer, long *pw, long *ph);
    long (*paint)(t_boxlayer *layer, t_object *view, double x, double y, double scale);
} t_boxlayer_hooks;

/* Installs the hooks (copied); null removes them. */
void boxlayer_sethooks(const t_boxlayer_hooks *hooks);

/* Registers the class (once). */
void boxlayer_initclass(void);
/* A new layer, invalid, for the view's table; freed with object_free (which frees its image). */
t_boxlayer *boxlayer_new(t_symbol *name);
void boxlayer_invalidate(t_boxlayer *x);

/* The view's device scale ("getdevicescalefactor"; 1 when it does not answer) and zoom. */
double boxlayer_viewscale(t_object *view);
double boxlayer_viewzoom(t_object *view);

void *jbox_start_layer(t_object *box, t_object *view, t_symbol *name, double width, double height);
long jbox_end_layer(t_object *box, t_object *view, t_symbol *name);
long jbox_paint_layer(t_object *box, t_object *view, t_symbol *name, double x, double y);
long jbox_invalidate_layer(t_object *box, t_object *view, t_symbol *name);
long jbox_remove_layer(t_object *box, t_object *view, t_symbol *name);
t_object *jbox_get_layer(t_object *box, t_object *view, t_symbol *name);

NOX_EXTERN_C_END

#endif
