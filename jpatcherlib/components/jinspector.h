/* The attribute inspector's classes and shared state.
 *
 * jinspector_initclass (a step of the patcher library's start-up; it runs once) makes the classes
 * "inspector" (box), "objectlist", "attreditor", "inspectorcontroller", "singleinspector" and
 * "symobj" with their attributes, defaults, message and command tables, the inspector's shared
 * state and its three preferences ("inspectorwindow_rect", "inspector_tab",
 * "inspector_showattrs", category "Inspector", hidden from the Preferences window, saved). Table
 * rows whose handlers are not built yet are kept pending and not bound; a class whose constructor
 * is pending makes nothing. The shared records that other parts of the inspector own (the shared
 * controller, the recent attribute lists, the single-inspector clients) are made through makers
 * those parts register before the start-up. Main thread. C-compatible. */
#ifndef NOX_COMPONENTS_JINSPECTOR_H
#define NOX_COMPONENTS_JINSPECTOR_H

#include <stdint.h>

#include "core/graphics/jgraphics_types.h"
#include "core/kernel/kernel_types.h"
#include "jpatcherlib/components/objectlist.h"
#include "jpatcherlib/model/jbox.h"

NOX_EXTERN_C_BEGIN

struct _hashtab;
struct _dictionary;

/* The inspector box: the box header, then the fields its class attributes are stored in. */
typedef struct _jinspector {
    t_jbox box;
    t_object *dv;             /* "dv": the data view */
    char autosize;
    char boxtarget;
    char attrvisible;
    char cluelookupattr;
    char showsaveable;
    char objtype;
    char savelasttab;
    char modal;
    t_jrgba brgba;            /* background of even rows */
    t_jrgba frgba;            /* background of odd rows */
    t_jrgba frgba2;           /* third inspector colour */
    double name_minwidth, name_maxwidth, name_width;
    double attrname_minwidth, attrname_maxwidth, attrname_width;
    double value_minwidth, value_maxwidth, value_width;
    double rowheight;
    t_symbol *clueclass;
    int32_t top_inset;
    int32_t bottom_inset;
    t_object *controller;     /* the controller that owns the inspector */
    /* the box's own state after its attributes */
    t_objectlist *clients;    /* the inspected objects (boxes or other objects) */
    t_objectlist *inner;      /* the objects inside the client boxes, or null */
    struct _hashtab *rows;    /* attribute name -> row (t_attreditor) */
    struct _hashtab *categories; /* category name -> category record */
    t_symbol *category;       /* the category the category view shows */
    t_symbol *filter;         /* search text; the empty symbol: none */
    int64_t untitled;         /* number of the next new instance attribute */
    char changeactive;        /* a value change is under way */
    t_object *owner;          /* the single-object inspector that owns the box, or null */
    uint64_t lasttabdrag;     /* milliseconds */
    struct _hashtab *extra;   /* released on free */
} t_jinspector;

/* One attribute row of an inspector's data view. */
typedef struct _attreditor {
    t_object ob;
    t_object *attribute;      /* the first object's attribute */
    t_object *inspector;      /* the inspector box that owns the row */
    t_objectlist *objects;    /* the objects whose attribute the row edits */
    t_symbol *name;           /* the attribute name */
    t_symbol *dragrole;       /* "dragrole", "attribute" by default */
    t_atom *revertvalues;
    t_symbol *fileeditortype;
    long revertcount;         /* 0: nothing to revert to */
    char hasprotodefault;
    char marked;
    char objattr;             /* 1: edits the objects inside the boxes */
    char boxattr;
    char basic;
} t_attreditor;

/* The controller of the patchers' inspector window (jinspector_controller.h). */
typedef struct _inspectorcontroller {
    t_object ob;
    t_objectlist *objects;    /* the inspected boxes, or null */
    t_object *patcher;        /* the window patcher holding the content */
    t_object *view;           /* the view showing it (window view or sidebar view) */
    t_object *inspector;      /* the inspector box */
    t_object *receiver;       /* the global receiver (attached) */
    t_object *activeview;     /* the view whose selection is shown (attached), or null */
    t_object *holder;         /* key of a per-holder controller */
    t_object *title, *tab, *search, *details;
    char dragging;
    char intransaction;
    char checkpending;
    char detailsshown;
    int64_t currentview;
    double tabheight;
    struct _dictionary *widths; /* saved column widths, or null */
    int64_t perholder;        /* 1 for sidebar controllers */
} t_inspectorcontroller;

/* The inspector window of one fixed object. */
typedef struct _singleinspector {
    t_object ob;
    t_object *inspectee;          /* "inspectee": the inspected object */
    t_object *inspector_patcher;  /* "inspector_patcher": the inspector's patcher */
    t_object *view;               /* the window patcher's first view, or null */
    t_object *inspector;          /* the inspector box, or null */
    t_object *tab;                /* the view-selector tab, or null */
    t_object *search;             /* the search field, or null */
    t_symbol *category;           /* the category last chosen in the tab */
    t_objectlist *objects;        /* the one inspected object */
    int64_t tabheight;            /* 23 */
    char canshowattrs;
} t_singleinspector;

/* The shared state; every field is null until jinspector_initclass has run (and a record whose
 * maker is not registered stays null). */
typedef struct _jinspector_shared {
    struct _hashtab *classtabs;    /* class name -> name of the view last used for it (kept) */
    t_object *controller;          /* the main inspector window's controller */
    struct _hashtab *controllers;  /* further controllers */
    t_object *recentboxattrs;      /* recent box attributes (4 entries) */
    t_object *recentattrs;         /* recent attributes per class */
    t_object *singleclients;       /* single-inspector clients */
} t_jinspector_shared;

/* Which shared record a maker makes. */
enum {
    JINSPECTOR_MAKE_CONTROLLER = 0,
    JINSPECTOR_MAKE_RECENTBOXATTRS = 1,
    JINSPECTOR_MAKE_RECENTATTRS = 2,
    JINSPECTOR_MAKE_SINGLECLIENTS = 3,
    JINSPECTOR_MAKER_COUNT = 4
};
typedef t_object *(*t_jinspector_maker)(void);

/* Registers the maker of a shared record (before the start-up runs jinspector_initclass). */
void jinspector_setmaker(long which, t_jinspector_maker fn);
/* Runs once: the classes, the shared state and the preferences. */
void jinspector_initclass(void);
const t_jinspector_shared *jinspector_shared(void);

/* ---- the window state the preferences keep ---- */

/* Preference accessors, with the signatures of attribute getters and setters. */
t_noxerr jinspector_attr_getrect(void *x, void *attr, long *ac, t_atom **av);
t_noxerr jinspector_attr_setrect(void *x, void *attr, long ac, t_atom *av);
t_noxerr jinspector_attr_gettab(void *x, void *attr, long *ac, t_atom **av);
t_noxerr jinspector_attr_settab(void *x, void *attr, long ac, t_atom *av);
t_noxerr jinspector_attr_getshowattrs(void *x, void *attr, long *ac, t_atom **av);
t_noxerr jinspector_attr_setshowattrs(void *x, void *attr, long ac, t_atom *av);
/* The same state for the inspector's own code: x, y, width, height; the last tab view (-1 at
 * first); the show-attribute-names flag. */
void jinspector_getwindowrect(double *rect);
void jinspector_setwindowrect(const double *rect);
long jinspector_gettab(void);
void jinspector_settab(long tab);
long jinspector_getshowattrs(void);
void jinspector_setshowattrs(long flag);

NOX_EXTERN_C_END

#endif
