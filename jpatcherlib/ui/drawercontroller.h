/* The sidebar drawer controller: class "drawercontroller" in "nobox", one per patcher view that has
 * a window frame. It names the drawer's tabs and opens the tools behind them (the explorer, the
 * inspector, the reference and the console), in the drawer or in their own windows. The drawer's
 * width is one value shared by every controller and by the preference "drawerwidth". Main
 * thread. */
#ifndef NOX_JPATCHERLIB_UI_DRAWERCONTROLLER_H
#define NOX_JPATCHERLIB_UI_DRAWERCONTROLLER_H

#include "core/kernel/kernel_types.h"

typedef struct _drawercontroller {
    t_object ob;
    t_object *view;           /* the patcher view that owns the controller */
    t_object *explorerview;   /* the explorer's view shown in the drawer, made on first use */
    t_object *consoleview;    /* the console's view shown in the drawer, made on first use */
    t_object *inspectorview;  /* the view the inspector answered when last shown (not owned) */
    t_object *referenceview;  /* the reference window's view shown in the drawer */
    t_object *activeview;     /* "activeview": the view shown in the drawer */
    t_symbol *activeviewname; /* "activeviewname": the tab last chosen */
} t_drawercontroller;

NOX_EXTERN_C_BEGIN

/* Registers the class, its "notify", its attributes, the tab titles and the three preferences
 * ("newpatchershowsdrawer", "helppatchershowsdrawer", "drawerwidth"). Once. */
void drawercontroller_initclass(void);
/* A controller for the view (registers the class on first use); null without a view. */
t_object *drawercontroller_new(t_object *view);
/* A click on a drawer tab by its name. */
void drawercontroller_clicked(t_object *x, t_symbol *tab);
/* The first entry of "tabs"; the empty symbol when there is none. */
t_symbol *drawercontroller_defaulttab(t_object *x);
void drawercontroller_objectexplorer(t_object *x, long indrawer, double px, double py);
void drawercontroller_inspector(t_object *x, long indrawer, long edit);
void drawercontroller_reference(t_object *x, long indrawer);
void drawercontroller_noxwindow(t_object *x, long indrawer);

/* The shared drawer width (400 until set); a negative width is taken as 0. */
long drawercontroller_getdrawerwidth(void);
void drawercontroller_setdrawerwidth(long width);

/* The inspector's controller, which the inspector installs: setup(view, count, selected boxes,
 * in drawer) answers the controller that shows them, vis(controller, edit) shows it and answers
 * its view. Without them "Inspector" opens nothing. */
typedef t_object *(*t_drawercontroller_inspectorsetup)(t_object *view, long count, t_atom *boxes, long indrawer);
typedef t_object *(*t_drawercontroller_inspectorvis)(t_object *controller, long edit);
void drawercontroller_setinspectorhooks(t_drawercontroller_inspectorsetup setup, t_drawercontroller_inspectorvis vis);

NOX_EXTERN_C_END

#endif
