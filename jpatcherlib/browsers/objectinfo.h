/* Object information records: one record per listed item of the browsers (an object class, a
 * tutorial or vignette, a message, attribute or argument, a file a query returned), the two forms
 * of category record, the iteration records of the list-form filters, and the operations that
 * classify, list and open see-also items.
 *
 * Records own nothing they point to (symbols are interned; `info` is borrowed).
 *
 * Main thread only. C-compatible. */
#ifndef NOX_BROWSERS_OBJECTINFO_H
#define NOX_BROWSERS_OBJECTINFO_H

#include <stdint.h>

#include "core/kernel/kernel_types.h"

NOX_EXTERN_C_BEGIN

struct _dictionary;
struct _linklist;
struct _noxclass;

typedef struct _objectinfo {
    t_object ob;
    t_symbol *name;             /* the listed name */
    t_symbol *classnamespace;   /* where name is looked up; null means "box" */
    t_symbol *kind;             /* "object", "tutorial", "vignette", "attribute", "message",
                                   "argument", a query's file kind; empty: no database; null: not
                                   classified */
    t_symbol *digest;           /* null: not yet known; the empty symbol: known to be empty */
    char marked;                /* passes the box's current filter */
    struct _dictionary *info;   /* borrowed */
    t_symbol *pic;              /* icon palette only */
    t_symbol *palette_caption;  /* icon palette only */
    t_symbol *palette_action;   /* icon palette only */
} t_objectinfo;

/* Category record, array form (objects-by-category box, icon palette). */
typedef struct _catinfo {
    t_symbol *name;
    t_objectinfo **objects;     /* owned, `total` slots */
    char open;
    char showsall;
    int64_t count;              /* records filled so far */
    int64_t total;              /* capacity */
} t_catinfo;

/* Category record, list form (reference list, query list). */
typedef struct _catinfo_list {
    t_symbol *key;
    t_symbol *label;
    int64_t nummarked;          /* marked records after the last filter */
    struct _linklist *objects;  /* records in insertion order */
    char open;
    char showsall;
} t_catinfo_list;

/* Iteration records of the list-form filters. */
typedef struct _getmarkediter {
    t_objectinfo *result;       /* out */
    int64_t index;              /* in, counts down */
} t_getmarkediter;

typedef long (*t_objectinfo_filterfn)(t_objectinfo *record, void *arg);

typedef struct _filteriter {
    t_objectinfo_filterfn filter;
    int64_t count;              /* out */
    void *arg;                  /* the filter text */
} t_filteriter;

/* The two record classes ("nobox"). Each initclass registers its class once; the boxes of the
 * palette and the category list call them from their own class set-up. */
void obc_objectinfo_initclass(void);
void iconpalette_objectinfo_initclass(void);
t_objectinfo *obc_objectinfo_new(void);
t_objectinfo *iconpalette_objectinfo_new(void);
/* "getname" (and, for obc_objectinfo, "getmsgname"): the record's name. */
t_symbol *obc_objectinfo_getname(t_objectinfo *x);
t_symbol *iconpalette_objectinfo_getname(t_objectinfo *x);

/* Sets kind from name; a tutorial or vignette without a digest takes its document's title. */
void objectinfo_getseealso_docinfo(t_objectinfo *x);
/* One record per key of a see-also dictionary, in a zeroed block the caller frees with
 * sysmem_freeptr; null with a count of 0 when there are no keys. */
t_objectinfo *objectinfo_getseealsos(struct _dictionary *seealsos, long *count, t_objectinfo **records);
/* Opens what a record names (reads only name and kind). */
void objectinfo_open(t_objectinfo *x);

/* The n-th marked record of a list-form category, or null. */
t_objectinfo *catinfo_list_getmarked(t_catinfo_list *cat, int64_t n);
/* Marks the records that pass the filter and sets nummarked; answers it. */
int64_t catinfo_list_filter(t_catinfo_list *cat, t_objectinfo_filterfn filter, void *arg);

NOX_EXTERN_C_END

#endif
