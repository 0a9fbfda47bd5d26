/* The inspector controller: it shows the attributes of the boxes selected in a patcher view in an
 * inspector window (the shared controller) or in a patcher window's sidebar (one controller per
 * holder), follows the view's selection, drags and transactions, lays out the window content
 * (view tab, search field, inspector box) and answers the inspector's menu commands with their
 * enablers. The content makers are shared with the single-object inspector. Main thread.
 * C-compatible. */
#ifndef NOX_COMPONENTS_JINSPECTOR_CONTROLLER_H
#define NOX_COMPONENTS_JINSPECTOR_CONTROLLER_H

#include "jpatcherlib/components/jinspector.h"

NOX_EXTERN_C_BEGIN

/* ---- the controller ---- */

t_inspectorcontroller *inspectorcontroller_new(void);
void inspectorcontroller_free(t_inspectorcontroller *x);
/* The controller that now shows these boxes (object atoms) of the view's selection; with
 * perholder the view's holder gets a controller of its own. */
t_inspectorcontroller *inspectorcontroller_setup(t_object *activeview, long count, t_atom *objects, long perholder);
/* Shows the content; answers the view that shows it. */
t_object *inspectorcontroller_vis(t_inspectorcontroller *x, long edit);
void inspectorcontroller_checkselection(t_inspectorcontroller *x, long force);
void inspectorcontroller_forcecheckselection(t_inspectorcontroller *x);
/* The view (first atom, or nothing) becomes the active view; then the selection is checked. */
void inspectorcontroller_setactiveview(t_inspectorcontroller *x, long ac, t_atom *av);
void inspectorcontroller_activewindow(t_inspectorcontroller *x, t_object *window);
void *inspectorcontroller_notify(t_inspectorcontroller *x, t_symbol *s, t_symbol *msg, void *sender, void *data);
void inspectorcontroller_resized(t_inspectorcontroller *x);
void inspectorcontroller_searchtext(t_inspectorcontroller *x, t_symbol *text);
/* Empties the filter and the search field, then shows the view (0 Basic … 3 All). */
void inspectorcontroller_change_view(t_inspectorcontroller *x, long view);
long inspectorcontroller_matchinspectees(t_inspectorcontroller *x, long count, t_atom *targets);
t_object *inspectorcontroller_getfontview(t_inspectorcontroller *x);
void inspectorcontroller_getcommontabname(t_inspectorcontroller *x, t_symbol **name);
void inspectorcontroller_getcommontabfiltermethod(t_inspectorcontroller *x, void **fn);
/* The common tab's test in the filter form: box attributes other than "ignoreclick", "varname",
 * "hint" and "annotation". */
long inspectorcontroller_commonfilter(t_object *object, t_object *attr);
long inspectorcontroller_updatecommand(t_inspectorcontroller *x, t_symbol *command, long *handled);
/* The menu text of "copy", "copyattribute" and "paste" when they act on a whole attribute ("%s
 * Attribute" with the given command text); null when the command keeps its own text. */
t_symbol *inspectorcontroller_commandtext(t_inspectorcontroller *x, t_symbol *command, t_symbol *text);
void inspectorcontroller_patcherview_invis(t_inspectorcontroller *x, t_object *view);
void inspectorcontroller_updatelookandfeel(t_inspectorcontroller *x);
/* Test support: the controller of a holder, or null. */
t_inspectorcontroller *inspectorcontroller_forholder(t_object *holder);

/* ---- enablers (1 enabled, 0 not) ---- */
long inspectorcontroller_addattr_enable(t_inspectorcontroller *x, t_symbol *s);
long inspectorcontroller_reveal_enable(t_inspectorcontroller *x, t_symbol *s);
long inspectorcontroller_cut_enable(t_inspectorcontroller *x, t_symbol *s);
long inspectorcontroller_makeselectedattr_enable(t_inspectorcontroller *x, t_symbol *s);
long inspectorcontroller_attr_ref_enable(t_inspectorcontroller *x, t_symbol *s);
long inspectorcontroller_copyattribute_enable(t_inspectorcontroller *x, t_symbol *s);
long inspectorcontroller_removeattr_enable(t_inspectorcontroller *x, t_symbol *s);
long inspectorcontroller_freeze_enable(t_inspectorcontroller *x, t_symbol *s);
long inspectorcontroller_unfreeze_enable(t_inspectorcontroller *x, t_symbol *s);
long inspectorcontroller_setfrozen_enable(t_inspectorcontroller *x, t_symbol *s);
long inspectorcontroller_setnameddefault_enable(t_inspectorcontroller *x, t_symbol *s);
long inspectorcontroller_setdefault_enable(t_inspectorcontroller *x, t_symbol *s);
long inspectorcontroller_revert_enable(t_inspectorcontroller *x, t_symbol *s);
long inspectorcontroller_copy_enable(t_inspectorcontroller *x, t_symbol *s);
long inspectorcontroller_paste_enable(t_inspectorcontroller *x, t_symbol *s);
long inspectorcontroller_showattrs_enable(t_inspectorcontroller *x, t_symbol *s);
long inspectorcontroller_showattrdetails_enable(t_inspectorcontroller *x, t_symbol *s);
long inspectorcontroller_undo_enable(t_inspectorcontroller *x, t_symbol *s);

/* ---- commands (controller, command, argument count and atoms, result atom) ---- */
void *inspectorcontroller_addattr(t_inspectorcontroller *x, t_symbol *s, long ac, t_atom *av, t_atom *rv);
void *inspectorcontroller_removeattr(t_inspectorcontroller *x, t_symbol *s, long ac, t_atom *av, t_atom *rv);
void *inspectorcontroller_reveal(t_inspectorcontroller *x, t_symbol *s, long ac, t_atom *av, t_atom *rv);
void *inspectorcontroller_freeze(t_inspectorcontroller *x, t_symbol *s, long ac, t_atom *av, t_atom *rv);
void *inspectorcontroller_unfreeze(t_inspectorcontroller *x, t_symbol *s, long ac, t_atom *av, t_atom *rv);
void *inspectorcontroller_showattrs(t_inspectorcontroller *x, t_symbol *s, long ac, t_atom *av, t_atom *rv);
void *inspectorcontroller_undo(t_inspectorcontroller *x, t_symbol *s, long ac, t_atom *av, t_atom *rv);
void *inspectorcontroller_cut(t_inspectorcontroller *x, t_symbol *s, long ac, t_atom *av, t_atom *rv);
void *inspectorcontroller_copy(t_inspectorcontroller *x, t_symbol *s, long ac, t_atom *av, t_atom *rv);
void *inspectorcontroller_paste(t_inspectorcontroller *x, t_symbol *s, long ac, t_atom *av, t_atom *rv);
void *inspectorcontroller_attr_ref(t_inspectorcontroller *x, t_symbol *s, long ac, t_atom *av, t_atom *rv);
void *inspectorcontroller_makeselectedattr(t_inspectorcontroller *x, t_symbol *s, long ac, t_atom *av, t_atom *rv);
void *inspectorcontroller_revert(t_inspectorcontroller *x, t_symbol *s, long ac, t_atom *av, t_atom *rv);
void *inspectorcontroller_setdefault(t_inspectorcontroller *x, t_symbol *s, long ac, t_atom *av, t_atom *rv);
void *inspectorcontroller_setnameddefault(t_inspectorcontroller *x, t_symbol *s, long ac, t_atom *av, t_atom *rv);
void *inspectorcontroller_setfrozen(t_inspectorcontroller *x, t_symbol *s, long ac, t_atom *av, t_atom *rv);
/* Applies {"attributes": {…}} to the objects as one undoable "pasteattr" step; anything else
 * applies nothing. Answers 1 when something was applied. */
long inspectorcontroller_pasteattributes(t_objectlist *objects, struct _dictionary *d);

/* ---- window content, shared with the single-object inspector ---- */

/* The attribute texts of the makers (written into text, at most size bytes). rect: x, y, w, h. */
void inspector_patchertext(char *text, long size, const double *rect, t_symbol *toolbarid);
void inspector_inspectortext(char *text, long size, const double *rect, const t_jrgba *stripe, long boxtarget,
                             long attrvisible);
void inspector_tabtext(char *text, long size, double width, double tabheight, t_symbol *commontab, const char *extra);
void inspector_searchtext(char *text, long size, double width, double tabheight);
void inspector_titletext(char *text, long size, double width, double height);
void inspector_detailstext(char *text, long size, const double *rect);

t_object *inspector_makepatcher(t_object *owner, const double *rect, t_symbol *toolbarid);
t_object *inspector_makeinspector(t_object *owner, t_object *patcher, t_objectlist *objects, const t_jrgba *stripe,
                                  long boxtarget, double tabheight, long withtitle, long attrvisible, long withtab);
t_object *inspector_maketab(t_object *owner, t_object *patcher, t_object *inspector, t_object **search,
                            const char *extra, double tabheight);
t_object *inspector_maketitle(t_object *owner, t_object *patcher, double height);
t_object *inspector_makedetails(t_object *owner, t_object *patcher);

/* The rectangles of the content for a view of width w and height h (x, y, w, h each). */
typedef struct _inspector_layout {
    double title[4], tab[4], search[4], inspector[4];
} t_inspector_layout;
void inspector_layout(double w, double h, double tabheight, long withtitle, t_inspector_layout *out);
/* Lays the boxes out in a view of that size (missing boxes are skipped). */
void inspector_resized(double w, double h, t_object *inspector, t_object *title, t_object *tab, t_object *search,
                       t_object *details, double tabheight);

/* A message box "<name> $1" in the patcher, wired from its outlet 0 to inlet 0 of the box when
 * one is given; box and cord are one undo step. Answers the new box. */
t_object *attreditor_makeobject(t_attreditor *row, t_object *patcher, t_object *box);

/* Installs the controller's hooks (inspector box, drawer) and its maker of the shared
 * controller; called before the inspector's start-up step. */
void inspectorcontroller_install(void);

NOX_EXTERN_C_END

#endif
