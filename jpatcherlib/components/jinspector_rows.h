/* The inspector's attribute rows and the box's answers about them.
 *
 * The common attributes of a list of objects (the rows an inspector makes), the names shown for
 * inspected objects, the row record `attreditor` (made on an inspector and stored in its row
 * table) with its messages, and the inspector box's answers to its data view about one row: cell
 * texts and values, the value editor each row asks for, menus, colours and text styles. Main
 * thread. C-compatible. */
#ifndef NOX_COMPONENTS_JINSPECTOR_ROWS_H
#define NOX_COMPONENTS_JINSPECTOR_ROWS_H

#include "jpatcherlib/components/jinspector.h"

NOX_EXTERN_C_BEGIN

/* Records named by pointer below (declared here, at file scope, so C sees one type each). */
struct _jdv_sortrec;
struct _hashtab_entry;

/* ---- common attributes and names ---- */

/* The inspectable attributes every object of the list has, in the first object's order; a name
 * any object marks "unique" is left out. The caller frees *names (sysmem_freeptr) when *count
 * is above 0. */
t_noxerr objectlist_getcommonboxattributes(t_objectlist *x, long *count, t_symbol ***names);
/* The inner objects' attributes: the first object's inspectable names when every object is of
 * one class, the first is not a patcher and has attributes; else none. */
t_noxerr objectlist_getcommonobjattributes(t_objectlist *x, long *count, t_symbol ***names);
/* The object's "helpname" answer, else its class name. */
t_symbol *jinspector_classname(t_object *o);
/* The name of the box's inner object, or of the box itself when it inspects itself or holds none. */
t_symbol *jinspector_objectname(t_object *box);
/* The common name of the list's objects, or "multiple objects". */
t_symbol *objectlist_objectname(t_objectlist *x);
/* One atom as it is; several (or none) as one symbol of their text. */
void jinspector_decomma(long ac, t_atom *av, t_atom *out);

/* ---- rows ---- */

/* Makes a row for the attribute on the objects and stores it in the inspector's row table.
 * A row stored before under the same name leaves the data view before the table frees it. */
t_attreditor *attreditor_new(t_jinspector *inspector, t_objectlist *objects, t_symbol *name, long marked,
                             long objattr);
void attreditor_free(t_attreditor *x);
/* Takes the row out of its inspector's row table without freeing it (the caller then owns it). */
void attreditor_chuck(t_attreditor *x);
/* 1 when the row has revert values and the first object's value differs from them. */
long attreditor_changed(t_attreditor *x);
/* The row rules of the "setnameddefault", "setdefault" and "revert" enablers, the same for the
 * patcher inspector and the single-object inspector (1 enabled, 0 not); each needs the first
 * object to let the user set the attribute. "setnameddefault": some object's value differs from
 * its named default; "setdefault": the class prototype holds a default; "revert": the row has
 * revert values and the value has changed since. */
long attreditor_setnameddefault_enabled(t_attreditor *x);
long attreditor_setdefault_enabled(t_attreditor *x);
long attreditor_revert_enabled(t_attreditor *x);
/* "undo" and "redo" of either inspector act on the patcher view it works for: enabled as that view
 * answers "updatecommand", done by sending the command to it. With no view the command is not
 * handled: -1 in `rv` and as the result. */
long jinspector_viewundo_enabled(t_object *view, t_symbol *command);
void *jinspector_viewundo(t_object *view, t_symbol *command, t_atom *rv);
/* The attribute's "category", else the class name of a one-class list, else "Uncategorized". */
t_symbol *attreditor_category(t_attreditor *x);

/* "getname", "getmsgname" and "sendboxattr" answer as the drag services read them: the method's
 * result (a symbol, or a pointer-sized flag), with no argument. */
t_symbol *attreditor_getname(t_attreditor *x);
t_symbol *attreditor_getmsgname(t_attreditor *x);
void attreditor_getcurrentvalue(t_attreditor *x, long *ac, t_atom **av);
void attreditor_getrevertvalues(t_attreditor *x, long *ac, t_atom **av);
void attreditor_getfirstobject(t_attreditor *x, t_object **o);
void *attreditor_sendboxattr(t_attreditor *x);
long attreditor_candrag(t_attreditor *x);
void attreditor_selectdropped(t_attreditor *x, long *flag);
void *attreditor_getformat(t_attreditor *x, void *a, void *b);

/* The row table of an inspector (made on first use). */
struct _hashtab *jinspector_rowtable(t_jinspector *x);

/* ---- the box's answers about a row ---- */

void jinspector_getcelltext(t_jinspector *x, t_symbol *col, t_attreditor *row, char *text, long size);
void jinspector_getcelltextlength(t_jinspector *x, t_symbol *col, t_attreditor *row, long *length);
void jinspector_getcellvalue(t_jinspector *x, t_symbol *col, t_attreditor *row, long *ac, t_atom *av);
void jinspector_value_rowcomponent(t_jinspector *x, t_symbol *col, t_attreditor *row, long *kind, long *options);
void jinspector_name_rowcomponent(t_jinspector *x, t_symbol *col, t_attreditor *row, long *kind, long *options);
long jinspector_getcellmenu(t_jinspector *x, t_symbol *col, t_attreditor *row, long *count, t_atom *av,
                            char **enabled, long *current);
void jinspector_getcellcolor(t_jinspector *x, t_symbol *col, t_attreditor *row, t_ptr_int odd, t_jrgba *c);
void jinspector_name_textcolor(t_jinspector *x, t_symbol *col, t_attreditor *row, t_jrgba *c);
void jinspector_name_textstyle(t_jinspector *x, t_symbol *col, t_attreditor *row, long *style, long *second);
long jinspector_getcellindentlevel(t_jinspector *x, t_symbol *col);
void jinspector_columnheaderclue(t_jinspector *x, t_symbol *col, t_symbol **cls, t_symbol **name, long *flag);
/* Answered as the data view asks: the "filterval" symbol (or null); the row itself. */
t_symbol *jinspector_getcellfilterval(t_jinspector *x, t_symbol *col, t_attreditor *row);
t_object *jinspector_getrowobject(t_jinspector *x, t_attreditor *row);

/* ---- row order and basic rows ---- */

/* Keeps the data view's sort record for the row order during one sort. */
void jinspector_sortdata(t_jinspector *x, t_symbol *col, const struct _jdv_sortrec *rec);
/* 1 when row a goes before or with row b: positive "order"s first (ascending), then rows
 * without order by label (by name when sorting the Attribute column), then negative orders
 * (-1 before -2); a descending sort inverts the whole comparison. */
long attreditor_sort(t_attreditor *a, t_attreditor *b);
long jinspector_name_sort(t_attreditor *a, t_attreditor *b);
long aetab_sort(struct _hashtab_entry *a, struct _hashtab_entry *b);
/* Chooses the rows of the Basic view once the rows are made: with at most two basic rows, own
 * (not box) attributes in name order become basic until five are; with at most two own
 * attributes, the box attributes "hidden", "varname", "annotation" and "color" too. */
void jinspector_analyzeattributes(t_jinspector *x);
/* The analysis's steps on one row: counting (counters[0] own attributes, counters[1] basic
 * rows); making an own-attribute row basic while counters[1] (how many more are wanted) is above
 * 0, decreasing it; making a box-attribute row basic when its name is one of the four names. */
void jinspector_attreditor_countexclusives(t_attreditor *row, long *counters);
void jinspector_attreditor_forcebasicfromexclusive(t_attreditor *row, long *counters);
void jinspector_attreditor_setcommontobasic(t_attreditor *row, t_symbol **names);

/* ---- category icons, view tests, clues ---- */

struct _jsurface;
/* The icon file rendered at its own size, once per name for the process; null (nothing kept)
 * when the file is not found or is not SVG. The surface is never freed. */
struct _jsurface *jinspector_svgicon_getcached(const char *filename);
/* The Basic view: the row's basic flag. */
long jinspector_basic_filter(t_attreditor *row);
/* The patchers' common tab: box attributes other than "ignoreclick", "varname", "hint" and
 * "annotation". */
long jinspector_common_filter(t_attreditor *row);
/* 0 for the box attributes the common tab leaves out ("ignoreclick", "varname", "hint",
 * "annotation"), else 1. */
long jinspector_common_name(t_symbol *name);
/* The colour tab: attributes edited as colours. */
long jinspector_color_filter(t_attreditor *row);
/* The same test in the filter form an owner answers "getcommontabfiltermethod" with (object,
 * attribute object): the single-object inspector's common tab when its object names none. */
long jinspector_color_attrfilter(t_object *object, t_object *attr);
/* The row's reference description: none is available, so -1 with the fallback text; the label
 * is the attribute's label or name. */
long attreditor_cluefromobjref(t_attreditor *row, t_symbol **label, t_symbol **description, t_symbol **digest);
/* The clue of a cell, in the data view's cell-clue arguments: headline and text (the names of
 * symbols, kept for the process), the message flag and the user-text flag, each a char. The label
 * and the description, or with "cluelookupattr" the clue class and the attribute name to look up
 * (message flag 1). The user-text flag is always 0. */
void jinspector_cell_clue(t_jinspector *x, t_symbol *col, t_attreditor *row, char **label, char **text,
                          char *lookup, char *flag);
void jinspector_getcelldescription(t_jinspector *x, t_symbol *col, t_attreditor *row, char *text);
void jinspector_clientfontsize(t_jinspector *x, double *size);
void jinspector_clientfontname(t_jinspector *x, t_symbol **name);
void jinspector_clientfontface(t_jinspector *x, char *face);
/* Tells the box's listeners "selectedrow" with the row. */
void jinspector_selected(t_jinspector *x, t_symbol *col, t_attreditor *row);

/* ---- file types and units of a value cell ---- */

/* By the row's file style: "file" asks the object's "filetypemessage" method, "filefolder" gives
 * the folder type (flag 1), any other style the file kind's types (flag 1); none otherwise. */
void jinspector_getcellfiletypes(t_jinspector *x, t_symbol *col, t_attreditor *row, long *count, uint32_t **types,
                                 char *flag);
/* Value column only: the first object's units text, the units set on every object, the
 * attribute's "units" values (a new array). */
void jinspector_getcellunits(t_jinspector *x, t_symbol *col, t_attreditor *row, char *text, long size);
void jinspector_setcellunits(t_jinspector *x, t_symbol *col, t_attreditor *row, t_symbol *units);
void jinspector_getcellunitsyms(t_jinspector *x, t_symbol *col, t_attreditor *row, long *count, t_atom **av);

/* ---- categories ---- */

/* Adds the row's category (of a row-table entry) to the inspector's category table with a record
 * {no section, not marked}, unless it is there. */
void jinspector_attreditor_addcategory(struct _hashtab_entry *entry, t_jinspector *x);
/* Clears the mark of a category-table entry. */
void jinspector_markedsection_clear(struct _hashtab_entry *entry);
/* Every row's category into the category table. */
void jinspector_collectcategories(t_jinspector *x);
/* 1 (and its mark) when the category is in the table, else 0. */
long jinspector_category_marked(t_jinspector *x, t_symbol *category, long *marked);
/* Frees the category records and the table. */
void jinspector_clearcategorytable(t_jinspector *x);

NOX_EXTERN_C_END

#endif
