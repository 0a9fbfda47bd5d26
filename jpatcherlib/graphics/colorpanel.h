/* The colour panel: one client at a time picks a colour through the platform's colour window.
 *
 * The panel (class "colorpanel", "nobox") is a singleton made at start-up. It shows the platform
 * window for its client and tells the client what happens through kernel notifications:
 * "panelattaching", "paneldetaching", "colorchanged" (with a t_jrgba pointer) and "colormouseup".
 * The platform window reports no mouse release, so a 100 ms timer watches the left button and
 * reports "colormouseup" when it is let go: that is how a gesture of many colour changes becomes
 * one undoable edit.
 *
 * Clients: a colour proxy ("colorproxy", for code that is not itself a kernel object: a callback
 * with phases 1 begin, 2 more, 3 end of a gesture, 4 left by the panel), the colour popup
 * ("colorpopup", which colours the selected boxes and cords of a patcher view, one edit per
 * gesture) and the "colorselector" box, whose view is the colour selector component.
 *
 * Main thread only. C-compatible. */
#ifndef NOX_JPATCHERLIB_GRAPHICS_COLORPANEL_H
#define NOX_JPATCHERLIB_GRAPHICS_COLORPANEL_H

#include "core/graphics/jgraphics_types.h"
#include "core/kernel/kernel_types.h"
#include "jpatcherlib/model/jbox.h"

NOX_EXTERN_C_BEGIN

struct _jpatchercontroller;
struct _atomarray;

typedef struct _colorpanel {
    t_object ob;
    t_object *patcher;  /* the hidden colour patcher, when made */
    t_object *selector; /* its colorselector box */
    t_object *client;   /* the current client, attached to the panel */
    t_jrgba color;      /* the colour last given by the client */
    char open;          /* the platform window is shown for a client */
    char tracking;      /* the mouse-track timer runs */
    void *timer;        /* the mouse-track timer, made on first use */
} t_colorpanel;

/* (owner, phase, colour or null) */
typedef void (*t_colorproxy_fn)(void *owner, long phase, t_jrgba *color);

typedef struct _colorproxy {
    t_object ob;
    t_colorproxy_fn callback;
    void *owner;
    long state; /* 1 attached, no gesture; 2 inside a gesture; 3 gesture ended */
} t_colorproxy;

typedef struct _colorpopup {
    t_object ob;
    t_symbol *attrname;
    struct _atomarray *objects;
    struct _jpatchercontroller *controller;
    t_colorproxy *proxy;
    char freeing;
    char changing;
    t_object *view;
    t_object *receiver;
} t_colorpopup;

typedef struct _colorselector {
    t_jbox box;
    void *component; /* the view's ColourSelectorWithSwatches, while a view shows the box */
    void *listener;
    t_jrgba color;
    t_object *panel;
} t_colorselector;

/* Registers colorpanel, colorproxy, colorselector ("box") and colorpopup, and makes the panel. */
void colorpanel_initclass(void);
/* The panel singleton (null before the classes are made). */
t_colorpanel *colorpanel_get(void);

/* With a colour: the object becomes the client and the platform window shows the colour. With
 * null: the object, if it is the client, is left ("paneldetaching"). */
void colorpanel_enable(t_object *client, const t_jrgba *color);
/* For the current client only: stores the colour and shows it without echo. Answers 0. */
long colorpanel_client_setcolor(t_object *client, const t_jrgba *color);
void colorpanel_startmousetracktimer(t_colorpanel *x);
void colorpanel_stopmousetracktimer(t_colorpanel *x);
void colorpanel_clientwantsmousetracktimer(t_object *client);
void colorpanel_open(t_colorpanel *x);
void colorpanel_setcolor(t_colorpanel *x);
void colorpanel_mouseup(t_colorpanel *x);
/* Builds the hidden "Colors" patcher with one colorselector box linked to the panel. */
t_object *colorpanel_makepatcher(t_colorpanel *x);

t_colorproxy *colorproxy_new(t_colorproxy_fn callback, void *owner);
void colorproxy_enable(t_colorproxy *x, const t_jrgba *color);
void colorproxy_setcolor(t_colorproxy *x, const t_jrgba *color);
void colorproxy_free(t_colorproxy *x);

/* The popup's class constructor: (patcher view, count, object atoms). */
t_colorpopup *colorpopup_new(t_object *view, long count, t_atom *objects);
void colorpopup_colorchanged(void *owner, long phase, t_jrgba *color);
void colorpopup_endcolorchange(t_colorpopup *x);
void colorpopup_checkselection(t_colorpopup *x);

void colorselector_setcolor(t_colorselector *x, double red, double green, double blue, double alpha);

/* One tick of the mouse-track timer, as the toolkit runs it every 100 ms (for tests). */
void colorpanel_mousetrack_tick_internal(void);
/* Whether the timer is armed (for tests). */
long colorpanel_mousetrack_armed_internal(void);

NOX_EXTERN_C_END

#endif
