/* The inspector box's changes: a value change runs from "value_beginchange" to "value_endchange"
 * (with "boxtarget", one undoable transaction of the patcher's controller for all objects, the
 * boxes' "editactive" set meanwhile); the row tools (revert, class default, named default, frozen
 * value, freeze), instance attributes (add, remove, rename through the Setting cell), copying a
 * row's value to the clipboard, the selected row and editing a named row. Main thread.
 * C-compatible. */
#ifndef NOX_COMPONENTS_JINSPECTOR_EDIT_H
#define NOX_COMPONENTS_JINSPECTOR_EDIT_H

#include "jpatcherlib/components/jinspector.h"

NOX_EXTERN_C_BEGIN

void jinspector_value_beginchange(t_jinspector *x, t_symbol *col, t_attreditor *row);
void jinspector_value_setvalue(t_jinspector *x, t_symbol *col, t_attreditor *row, long ac, t_atom *av);
void jinspector_value_endchange(t_jinspector *x, t_symbol *col, t_attreditor *row);

/* Each tool sets between a begin and an end of a value change and redraws the value cell. */
void jinspector_tool_revert(t_jinspector *x, t_attreditor *row);
void jinspector_tool_default(t_jinspector *x, t_attreditor *row);
void jinspector_tool_settonamedvalue(t_jinspector *x, t_attreditor *row);
void jinspector_tool_settofrozenvalue(t_jinspector *x, t_attreditor *row);
void jinspector_tool_freeze(t_jinspector *x, t_attreditor *row, long on);

/* Adds "untitled_attr_<n>" (type atom) to every inspected object and answers its new row. */
t_attreditor *jinspector_tool_addinstance(t_jinspector *x);
/* Removes an instance attribute from every inspected object, with its row. */
void jinspector_tool_removeinstance(t_jinspector *x, t_attreditor *row);
/* The deferred form: the row named `name` is removed when the atom still holds that row. */
void jinspector_tool_removeinstance_deferred(t_jinspector *x, t_symbol *name, long ac, t_atom *av);
/* Renames an instance attribute (the Setting cell); an unchanged or taken name does nothing. */
void jinspector_name_setvalue(t_jinspector *x, t_symbol *col, t_attreditor *row, long ac, t_atom *av);

/* Puts {"attributes": {name: value}} of the selected row on the clipboard (or copies the
 * selected cell text). */
void jinspector_copy(t_jinspector *x);
/* 0 with the first selected row, -1 when none is selected. */
/* A row dropped on a target: for the role "patcher" a message box "<name> $1" is made in the
 * patcher; for "box" it is made in the box's patcher and connected to the box's first inlet. */
void attreditor_dropaction(t_attreditor *row, t_object *target, t_object *view, double x, double y);
long jinspector_getselected(t_jinspector *x, t_attreditor **row);
void jinspector_editattr(t_jinspector *x, t_symbol *name);

NOX_EXTERN_C_END

#endif
