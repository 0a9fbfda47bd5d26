/* The single-object inspector ("singleinspector", nobox): the attributes of one fixed object (the
 * preferences on nox, the object defaults) in an inspector window of its own. There is at most one
 * per object; asking again brings its window to the front. The object customises the window
 * through its "inspector_*" answers and receives the window's object commands. Main thread.
 * C-compatible. */
#ifndef NOX_COMPONENTS_JSINGLEINSPECTOR_H
#define NOX_COMPONENTS_JSINGLEINSPECTOR_H

#include "jpatcherlib/components/jinspector.h"

NOX_EXTERN_C_BEGIN

/* The single inspector of the object (first atom), made or brought to the front. */
t_singleinspector *singleinspector_new(t_symbol *s, long ac, t_atom *av);
void singleinspector_free(t_singleinspector *x);
/* The open single inspector of an object, or null. */
t_singleinspector *singleinspector_find(t_object *object);

/* The window rectangle (x, y, w, h) for the object: the one saved for it, else its
 * "inspector_rect" answer with 100 for a zero x or y, 300 for a zero width, 400 for a zero height. */
void singleinspector_getclientrect(t_object *object, double *rect);
void singleinspector_saveclientrect(t_object *object, const double *rect);
/* Writes the object's "inspector_toolbarid", else the text of two double quotes. */
void singleinspector_gettoolbarid(t_object *object, t_symbol **id);

void *singleinspector_notify(t_singleinspector *x, t_symbol *s, t_symbol *msg, void *sender, void *data);
long singleinspector_updatecommand(t_singleinspector *x, t_symbol *command, long *handled);
void singleinspector_patcherview_invis(t_singleinspector *x, t_object *view);
void singleinspector_getcommontabname(t_singleinspector *x, t_symbol **name);
void singleinspector_getcommontabfiltermethod(t_singleinspector *x, void **fn);
/* Writes the single inspector itself into the result atom (it is its own font view) and answers it. */
t_object *singleinspector_getfontview(t_singleinspector *x, void *unused, t_atom *rv);
void singleinspector_updatelookandfeel(t_singleinspector *x);
void singleinspector_change_category(t_singleinspector *x, t_symbol *name);
void singleinspector_searchtext(t_singleinspector *x, t_symbol *text);
void singleinspector_resized(t_singleinspector *x);
/* Copies the object's font into the inspector's font attributes and the font panel when the
 * changed attribute is one of the object's font attributes or a generic font attribute; answers 1
 * only for a generic one that is not the object's. */
long singleinspector_fontupdate(t_singleinspector *x, t_symbol *changed);
/* The font panel's name, size (never 0) and face go to the object's font attributes. */
void singleinspector_fontinfochanged(t_singleinspector *x);

/* ---- enablers (1 enabled, 0 not) ---- */
long singleinspector_addattr_enable(t_singleinspector *x, t_symbol *s);
/* A selected row, and the object's "removeattr_enable" answer for the row's attribute name. */
long singleinspector_removeattr_enable(t_singleinspector *x, t_symbol *s);
/* The object's "command_enable" answer for the command and the selected row's name (null without). */
long singleinspector_command_enable(t_singleinspector *x, t_symbol *s);
long singleinspector_copyattribute_enable(t_singleinspector *x, t_symbol *s);
long singleinspector_revert_enable(t_singleinspector *x, t_symbol *s);
long singleinspector_setdefault_enable(t_singleinspector *x, t_symbol *s);
long singleinspector_setnameddefault_enable(t_singleinspector *x, t_symbol *s);
long singleinspector_undo_enable(t_singleinspector *x, t_symbol *s);
long singleinspector_showattrs_enable(t_singleinspector *x, t_symbol *s);

/* ---- commands (single inspector, command, argument count and atoms, result atom) ---- */
void *singleinspector_addattr(t_singleinspector *x, t_symbol *s, long ac, t_atom *av, t_atom *rv);
void *singleinspector_removeattr(t_singleinspector *x, t_symbol *s, long ac, t_atom *av, t_atom *rv);
/* "loadskin", "saveskin", "listpaths", "defaultdefaults", "showprefsfolder": sent to the object
 * with the command's arguments, the result preset to the selected row's name (or the empty symbol). */
void *singleinspector_command(t_singleinspector *x, t_symbol *s, long ac, t_atom *av, t_atom *rv);
void *singleinspector_copyattribute(t_singleinspector *x, t_symbol *s, long ac, t_atom *av, t_atom *rv);
void *singleinspector_revert(t_singleinspector *x, t_symbol *s, long ac, t_atom *av, t_atom *rv);
void *singleinspector_setdefault(t_singleinspector *x, t_symbol *s, long ac, t_atom *av, t_atom *rv);
void *singleinspector_setnameddefault(t_singleinspector *x, t_symbol *s, long ac, t_atom *av, t_atom *rv);
void *singleinspector_undo(t_singleinspector *x, t_symbol *s, long ac, t_atom *av, t_atom *rv);
void *singleinspector_showattrs(t_singleinspector *x, t_symbol *s, long ac, t_atom *av, t_atom *rv);

NOX_EXTERN_C_END

#endif
