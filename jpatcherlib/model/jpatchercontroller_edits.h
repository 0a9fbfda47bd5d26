/* The patcher controller's undoable edits of boxes, cords and attributes: box geometry, making,
 * deleting, replacing and retyping boxes, patch cords and their bend points, attributes and the
 * drawing order. Each edit runs as a named transaction of the controller and records, before it
 * changes anything, the controller messages that restore the state from before (see undo.md).
 * Boxes and cords are given as atoms: a moniker, a box id symbol, or the object itself. Main
 * thread only. C-compatible. */
#ifndef NOX_MODEL_JPATCHERCONTROLLER_EDITS_H
#define NOX_MODEL_JPATCHERCONTROLLER_EDITS_H

#include "core/graphics/jgraphics_types.h"
#include "jpatcherlib/model/jpatchercontroller.h"

NOX_EXTERN_C_BEGIN

struct _dictionary;

/* Creation flags of the new-box step. */
enum {
    JPC_NEW_BRINGTOFRONT = 1,
    JPC_NEW_SCROLL = 2,
    JPC_NEW_ATOFFSET = 4,
    JPC_NEW_FIXWIDTH = 8,
    JPC_NEW_SELECT = 16,
    JPC_NEW_AVOID = 32,
    JPC_NEW_KEEPVISIBLE = 64,
    JPC_NEW_PROTONAME = 128,
    JPC_NEW_ATPOSITION = 256
};

/* ---- box geometry ---- */
t_noxerr jpatchercontroller_setboxrect(t_jpatchercontroller *x, long record, t_atom *box, t_symbol *kind,
                                       const t_rect *r);
t_noxerr jpatchercontroller_moveboxes(t_jpatchercontroller *x, long count, t_atom *boxes, t_symbol *kind,
                                      double dx, double dy);
t_noxerr jpatchercontroller_sizeboxes(t_jpatchercontroller *x, long count, t_atom *boxes, t_symbol *kind,
                                      double dw, double dh);
t_noxerr jpatchercontroller_alignboxes(t_jpatchercontroller *x, t_symbol *kind, long count, t_atom *boxes);
t_noxerr jpatchercontroller_alignboxes_specific(t_jpatchercontroller *x, t_symbol *kind, t_symbol *command,
                                                long count, t_atom *boxes);
t_noxerr jpatchercontroller_distribute(t_jpatchercontroller *x, t_symbol *kind, t_symbol *direction, long count,
                                       t_atom *boxes);
t_noxerr jpatchercontroller_fixwidth(t_jpatchercontroller *x, t_object *view, long count, t_atom *boxes);
/* Writes one "setboxrect" record per box into the group; 0 for no boxes, -1 without a group. */
t_noxerr jpatchercontroller_dosaveboxrects(t_jpatchercontroller *x, t_jundo_commandgroup *group, t_symbol *kind,
                                           long count, t_atom *boxes);
/* The first atom is a view or a kind symbol, the rest are boxes. */
t_noxerr jpatchercontroller_saveboxrect(t_jpatchercontroller *x, t_jundo_commandgroup *group, long argc,
                                        t_atom *argv);
t_noxerr jpatchercontroller_savebothboxrects(t_jpatchercontroller *x, t_jundo_commandgroup *group, long count,
                                             t_atom *boxes);
/* Saves the rectangles in a transaction of their own (the start of a drag). */
t_noxerr jpatchercontroller_saveboxrects(t_jpatchercontroller *x, t_symbol *kind, long count, t_atom *boxes);
t_noxerr jpatchercontroller_movetoavoidcollision(t_jpatchercontroller *x, long count, t_atom *boxes,
                                                 t_object *view);
void jpatchercontroller_assignboxposition(t_jpatchercontroller *x, long count, t_atom *boxes, t_symbol *kind,
                                          double px, double py);
void jpatchercontroller_dofixwidth(t_jpatchercontroller *x, t_object *box, t_object *view);
/* "patching_rect", or "presentation_rect" for a view in presentation mode. */
t_symbol *jpatchercontroller_kindforview(t_object *view);

/* ---- making, deleting, replacing and retyping boxes ---- */
t_noxerr jpatchercontroller_newobjects(t_jpatchercontroller *x, long flags, long count, t_atom *dicts);
t_noxerr jpatchercontroller_removeobjects(t_jpatchercontroller *x, long count, t_atom *boxes);
t_noxerr jpatchercontroller_replaceboxes(t_jpatchercontroller *x, struct _dictionary *replacement, long count,
                                         t_atom *boxes, long flags);
/* Runs "entertext" inside an event context of text entry; frees `text` (a string object). */
t_noxerr jpatchercontroller_entertext(t_jpatchercontroller *x, t_atom *box, long fitwidth, t_object *text);
t_noxerr jpatchercontroller_beginentertext(t_jpatchercontroller *x, t_atom *box);
/* Makes one box from a box dictionary (freed afterwards); the box or null. */
t_object *jpatchercontroller_createobject(t_jpatchercontroller *x, struct _dictionary *box, long flags);
/* 0 when the prototype was applied, -1 when there is none. */
t_noxerr jpatchercontroller_applyboxprototype(t_jpatchercontroller *x, t_object *box, t_symbol *name, long flags);
/* The new-box step over the patcher's log of new boxes. */
t_noxerr jpatchercontroller_processnewobjects(t_jpatchercontroller *x, t_jundo_commandgroup *group, t_object *view,
                                              long flags);
t_noxerr jpatchercontroller_saveboxes(t_jpatchercontroller *x, t_jundo_commandgroup *group, long count,
                                      t_atom *boxes);
t_noxerr jpatchercontroller_savetext(t_jpatchercontroller *x, t_jundo_commandgroup *group, t_atom *box);
/* -1 (and an error on the console) when a box's object is on the debugger's message stack. */
t_noxerr jpatchercontroller_checkdebugstack(t_jpatchercontroller *x, long count, t_atom *boxes, const char *name);

/* ---- patch cords ---- */
t_noxerr jpatchercontroller_newlines(t_jpatchercontroller *x, long count, t_atom *dicts);
t_noxerr jpatchercontroller_removelines(t_jpatchercontroller *x, long count, t_atom *lines);
t_noxerr jpatchercontroller_completeconnection(t_jpatchercontroller *x, t_object *line, t_object *box, long inlet);
t_noxerr jpatchercontroller_route(t_jpatchercontroller *x, long count, t_atom *lines);
t_noxerr jpatchercontroller_alignlines(t_jpatchercontroller *x, long count, t_atom *lines);
t_noxerr jpatchercontroller_savelines(t_jpatchercontroller *x, t_jundo_commandgroup *group, long count,
                                      t_atom *lines);
t_noxerr jpatchercontroller_removesegment(t_jpatchercontroller *x, t_atom *line, long index);
t_noxerr jpatchercontroller_removesegments(t_jpatchercontroller *x, long count, t_atom *lines);
t_noxerr jpatchercontroller_savelinemidpoints(t_jpatchercontroller *x, long count, t_atom *lines);
t_noxerr jpatchercontroller_movesegment(t_jpatchercontroller *x, t_atom *line, long record, long segment, double px,
                                        double py);
t_noxerr jpatchercontroller_movelines(t_jpatchercontroller *x, long record, long count, t_atom *lines, double dx,
                                      double dy);
t_noxerr jpatchercontroller_alignconnections(t_jpatchercontroller *x, t_symbol *s, long count, t_atom *boxes);
void *jpatchercontroller_connectobjects(t_jpatchercontroller *x, t_object *src, long outlet, t_object *dst,
                                        long inlet);

/* ---- attributes and drawing order ---- */
t_noxerr jpatchercontroller_setattr(t_jpatchercontroller *x, long count, t_atom *objects, t_symbol *name, long ac,
                                    t_atom *av);
t_noxerr jpatchercontroller_setpatcherattr(t_jpatchercontroller *x, t_symbol *name, long ac, t_atom *av);
t_noxerr jpatchercontroller_hideobjects(t_jpatchercontroller *x, long count, t_atom *boxes);
t_noxerr jpatchercontroller_showobjects(t_jpatchercontroller *x, long count, t_atom *boxes);
t_noxerr jpatchercontroller_ignoreclick(t_jpatchercontroller *x, long count, t_atom *boxes);
t_noxerr jpatchercontroller_respondtoclick(t_jpatchercontroller *x, long count, t_atom *boxes);
t_noxerr jpatchercontroller_addtopresentation(t_jpatchercontroller *x, long count, t_atom *boxes);
t_noxerr jpatchercontroller_removefrompresentation(t_jpatchercontroller *x, long count, t_atom *boxes);
t_noxerr jpatchercontroller_bringtofront(t_jpatchercontroller *x, long count, t_atom *boxes);
t_noxerr jpatchercontroller_sendtoback(t_jpatchercontroller *x, long count, t_atom *boxes);
t_noxerr jpatchercontroller_bringforward(t_jpatchercontroller *x, long count, t_atom *boxes);
t_noxerr jpatchercontroller_sendbackward(t_jpatchercontroller *x, long count, t_atom *boxes);
t_noxerr jpatchercontroller_includebg(t_jpatchercontroller *x, long count, t_atom *boxes);
t_noxerr jpatchercontroller_excludebg(t_jpatchercontroller *x, long count, t_atom *boxes);
t_noxerr jpatchercontroller_setdefaults(t_jpatchercontroller *x, long count, t_atom *boxes);
t_noxerr jpatchercontroller_saveattr(t_jpatchercontroller *x, t_jundo_commandgroup *group, long count,
                                     t_atom *objects, t_symbol *name);
t_noxerr jpatchercontroller_savepatcherattr(t_jpatchercontroller *x, t_jundo_commandgroup *group, t_symbol *name);
t_noxerr jpatchercontroller_savezorders(t_jpatchercontroller *x, t_jundo_commandgroup *group, long count,
                                        t_atom *boxes);

NOX_EXTERN_C_END

#endif
