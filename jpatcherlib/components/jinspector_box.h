/* The inspector box: made from a creation dictionary holding "inspectees" (object references as
 * numbers), it shows one row per common inspectable attribute of those objects in a data view of
 * three columns ("attrname" hidden by default, "name", "value"), sorted by the Setting column.
 * Main thread. C-compatible. */
#ifndef NOX_COMPONENTS_JINSPECTOR_BOX_H
#define NOX_COMPONENTS_JINSPECTOR_BOX_H

#include "jpatcherlib/components/jinspector.h"

NOX_EXTERN_C_BEGIN

void *jinspector_new(t_symbol *s, long argc, t_atom *argv);
void jinspector_free(t_jinspector *x);
/* 1 while the box is alive (made and not yet freed), else 0. For code that runs a nested loop
 * (a pop-up menu) and must not touch a box freed meanwhile. */
long jinspector_islive(const t_jinspector *x);
/* The data view and its three columns, all hidden until jinspector_show. */
void jinspector_makedataview(t_jinspector *x);
/* Column visibility and widths from the box's attributes. */
void jinspector_show(t_jinspector *x);
/* The rows of the inspected objects (and of the objects inside them), the Basic rows, and
 * attaching to the objects. Nothing without clients. */
void jinspector_initialize(t_jinspector *x);
void *jinspector_notify(t_jinspector *x, t_symbol *s, t_symbol *msg, void *sender, void *data);
/* 1 when the object is inspected: is box 1 for a client, 0 for an object inside a client. */
long jinspector_isclient(t_jinspector *x, t_object *o, long *isbox);
/* Redraws the value cell of the named row when it is shown. */
void jinspector_redrawattribute(t_jinspector *x, t_symbol *name);
void jinspector_newpatcherview(t_jinspector *x, t_object *view);
void jinspector_freepatcherview(t_jinspector *x, t_object *view);

/* A row for an attribute added to the inspected objects (when it is inspectable); the row of a
 * deleted one goes from the view and the table. */
void jinspector_attr_added(t_jinspector *x, t_symbol *name);
void jinspector_attr_deleted(t_jinspector *x, t_symbol *name);
/* Cut, copy and paste of the text of the cell being edited; whether cell text is selected. */
void jinspector_textcut(t_jinspector *x);
void jinspector_textcopy(t_jinspector *x);
void jinspector_textpaste(t_jinspector *x);
long jinspector_textselected(t_jinspector *x);
/* Setter of "inspectees": the atoms' long values are the objects to inspect. The rows of the
 * objects inspected before go (they point at the old list) and, once the box is built, the rows
 * of the new objects are made and sorted. */
t_noxerr jinspector_inspectees_setattr(t_jinspector *x, void *attr, long ac, t_atom *av);
/* The box's patching size becomes the container size less the box's own position; answers 1. */
long jinspector_containersizechange(t_jinspector *x, double width, double height);
/* The inspected objects as object atoms (a new array the caller frees) and the font view the
 * controller answers to "getfontview" (null without one). */
void jinspector_getfonttarget(t_jinspector *x, long *count, t_atom **atoms, t_object **view);
/* Sends "set" with the font target to the font panel. */
void jinspector_updatefonttarget(t_jinspector *x);

/* What other parts of the inspector supply: each hook may stay null.
 * - inspector: the inspector box the controller (or single inspector) shows now; a value change
 *   that ends while its box was replaced stops there.
 * - forcecheckselection: the controller's forced selection check, deferred after a change of
 *   "parameter_enable" of an inspected object.
 * - addrecent: records an attribute the user changed in the recent lists, as a box attribute
 *   when boxattr is set. */
typedef struct _jinspector_hooks {
    t_object *(*inspector)(t_object *controller);
    void (*forcecheckselection)(t_object *controller);
    void (*addrecent)(t_jinspector *x, t_symbol *name, long boxattr);
} t_jinspector_hooks;
void jinspector_sethooks(const t_jinspector_hooks *hooks);
const t_jinspector_hooks *jinspector_gethooks(void);

/* Setters of "top_inset" and "bottom_inset": both insets go to the data view's row inset. */
t_noxerr jinspector_attr_settopinset(t_jinspector *x, void *attr, long ac, t_atom *av);
t_noxerr jinspector_attr_setbottominset(t_jinspector *x, void *attr, long ac, t_atom *av);

/* Shows or hides the Attribute column and keeps that as the "inspector_showattrs" preference;
 * whether it is shown. */
void jinspector_showattrnames(t_jinspector *x, long on);
long jinspector_attrnamesvisible(t_jinspector *x);
/* Sends the first inspected object "inspector_customize" with the box. */
void jinspector_customize(t_jinspector *x);
/* 0 "Basic", 1 the controller's common tab name, 2 "Recent", 3 "All" and a down triangle, above
 * that the empty symbol. */
t_symbol *jinspector_viewname(t_jinspector *x, long view);

NOX_EXTERN_C_END

#endif
