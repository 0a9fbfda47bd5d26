/* The patcher view object: class "patcherview" in "nobox", which joins one patcher to one canvas
 * (PatcherComponent). Made with (patcher), (patcher, owner) or (patcher, holder class, holder
 * arguments…); it keeps the view's state as attributes and answers the messages by which boxes,
 * windows and the shell query and drive the canvas. Main thread. */
#ifndef NOX_JPATCHERLIB_UI_PATCHERVIEW_H
#define NOX_JPATCHERLIB_UI_PATCHERVIEW_H

#include "core/graphics/jgraphics_types.h"
#include "core/kernel/kernel_types.h"

struct _jgraphics;
struct _qelem;
#ifdef __cplusplus
class PatcherComponent;
#else
typedef struct PatcherComponent PatcherComponent;
#endif

typedef struct _patcherview {
    t_object ob;
    void *obex;
    t_object *patcher;
    t_object *owner;
    t_object *holder;
    long holderowned;
    PatcherComponent *canvas;
    void *frame; /* the window content around the canvas; none yet */
    struct _jgraphics *jgraphics;
    char visible;
    char locked;
    char unlockedinteraction;
    char presentation;
    char enablehscroll;
    char enablevscroll;
    char skipnextactivation;
    char listwindow;
    char windowrequest;
    char grid;
    char gridsnap;
    char snaptoobjects;
    char bookmarksbarvisible;
    char statusbarvisible;
    char toolbarvisible;
    char active;
    char freeing;
    char showcpuusage;
    t_symbol *toolbarid;
    t_object *findmaster;
    struct _qelem *findupdate;
    double minimumviewspan[4];
    t_object *drawercontroller;
    t_object *keydelegate;
    t_object *explorertarget;
} t_patcherview;

NOX_EXTERN_C_BEGIN

/* Starts the toolkit and registers the class (once; later calls do nothing). */
void patcherview_initclass(void);
/* Live views, also published as "patcherview_instances". */
long patcherview_instancecount(void);

long patcherview_isvisible(t_object *view);
struct _jgraphics *patcherview_get_jgraphics(t_object *view);
long patcherview_set_jgraphics(t_object *view, struct _jgraphics *g);

NOX_EXTERN_C_END

#endif
