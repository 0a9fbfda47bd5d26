/* Which rows an inspector box shows: the views (0 Basic, 1 the owner's common tab, 2 Recent,
 * 3 All, 4 one category) and the text filter, the sections made per category, the category menu
 * of the All tab, the order of attribute names, and the process-wide lists of recently changed
 * attributes kept in "inspector_recent.noxpref". Main thread. C-compatible. */
#ifndef NOX_COMPONENTS_JINSPECTOR_VIEWS_H
#define NOX_COMPONENTS_JINSPECTOR_VIEWS_H

#include <stdint.h>

#include "jpatcherlib/components/jinspector.h"

NOX_EXTERN_C_BEGIN

struct _jdv_section;

/* The record a category of an inspector's category table holds. */
typedef struct _markedsection {
    struct _jdv_section *section; /* made for the current view, or null */
    char marked;                  /* at least one shown row is in this category */
    int32_t menuitem;             /* the item number in the category menu (0: none) */
} t_markedsection;

/* A row filter: nonzero shows the row. */
typedef long (*t_jinspector_rowfilter)(t_attreditor *row);
/* The common-tab filter an owner answers to "getcommontabfiltermethod": called with the row's
 * first object and its attribute object. */
typedef long (*t_jinspector_commonfilter)(t_object *object, t_object *attr);

/* Shows the rows of the view (0 to 4; any other number does nothing): one open section per
 * category holding a shown row, in byte-wise name order, the rows in name order, re-sorted,
 * scrolled to the top; the view's name is saved as the objects' tab preference (not for 4). */
void jinspector_selectview(t_jinspector *x, long view);
/* "Basic", "Common", "Recent" and the All name select views 0 to 3; any other name becomes the
 * current category and selects view 4. */
void jinspector_selectcategory(t_jinspector *x, t_symbol *name);

/* ---- the single steps of selecting a view ---- */
void jinspector_clearitems(t_jinspector *x);
void jinspector_clearcategories(t_jinspector *x);
/* Marks each row shown by the filter and the text filter, and its category. */
void jinspector_markcategories(t_jinspector *x, t_jinspector_rowfilter filter);
void jinspector_create_sections(t_jinspector *x);
void jinspector_addvisibleitems(t_jinspector *x);
void jinspector_defaultsort(t_jinspector *x);
/* Opens the section, closes every other category's section and scrolls to it. */
void jinspector_scrolltocategory(t_jinspector *x, struct _jdv_section *section);

/* Takes a row that is being freed out of every section of the box's data view (the data view's
 * own deletion reaches only its first section). */
void jinspector_forgetrow(t_jinspector *x, t_attreditor *row);

/* ---- filters ---- */
long jinspector_all_filter(t_attreditor *row);
long jinspector_category_filter(t_attreditor *row);
long jinspector_recent_filter(t_attreditor *row);
/* The box's filter text in the row's name or label, as written, then both upper-cased (at most
 * their first 511 characters). */
long jinspector_textfilter(t_attreditor *row);

/* ---- the category menu of the All tab ---- */

/* The tab's drag callback: for the All tab, unless the menu closed less than 1001 ms ago, pops
 * up the categories below the tab (from the x offset on) and scrolls to the one chosen (deferred).
 * A null tab name resets the closing time. */
void jinspector_tabdrag(t_jinspector *x, t_object *tab, t_symbol *tabname, long xoffset);
/* Test support: the millisecond clock the menu's guard reads (null: the toolkit's counter). */
typedef uint64_t (*t_jinspector_clock)(void);
void jinspector_settabdragclock(t_jinspector_clock fn);

/* ---- order of attribute names ---- */

/* Negative, 0 or positive as attribute a of the object goes before, with or after b: a name the
 * object lacks first, then by category ("zzz" without one), by "order", by label. */
long jinspector_compareattr(t_object *object, t_symbol *a, t_symbol *b);
/* Sorts the names (attributes of the list's first object) in place. */
void jinspector_sortattributes(void *ignored, t_objectlist *list, long count, t_symbol **names);

/* ---- recent attributes ---- */

/* The makers of the shared recent lists (a fifo of 4 box attributes; a table of per-class fifos
 * of 10), registered with jinspector_setmaker before the inspector's start-up step runs, and the
 * box's hook that adds the attributes the user changes to them. */
void jinspector_views_setmakers(void);
void jinspector_addrecent(t_jinspector *x, t_object *object, t_symbol *name, long isboxattr);
long jinspector_isrecent(t_jinspector *x, t_object *object, t_symbol *name, long isboxattr);
/* The preferences client: kind 1 reads the file from the folder (the data is its path id),
 * kind 2 writes it; any other kind does nothing. */
void jinspector_preferences(long kind, void *data);
void jinspector_loadrecent(short path);
void jinspector_saverecent(short path);

NOX_EXTERN_C_END

#endif
