/* Class categories: for each category name, the names of the object classes filed under it.
 *
 * The global receiver `nox` files a class with the message "oblist" (category, class, an optional
 * third word that is ignored) and posts the whole registry with "findertest". The object-list
 * menu of the patcher view and the reference-page generator read it.
 *
 * The registry is one linked list of category records kept in order of category name; each
 * record holds a linked list of class-name symbols kept in order of name. Both orders compare
 * names case-insensitively, and names equal but for case stay in filing order (newer after
 * older). A category and a class are found by symbol identity, so "Control" and "control" are
 * two categories. Nothing removes a class or a category: the registry only grows.
 *
 * Threads: every list of the registry is in the linked list's unlocked mode. The registry is
 * read and written on the main thread only: "oblist" and "findertest" arriving on another
 * thread are handed to the main thread (defer to `nox`) and run there.
 *
 * Result arrays are `t_symbol *` arrays made with sysmem_newptr, exactly as long as the count
 * returned with them; the caller frees them with sysmem_freeptr (never the symbols).
 *
 * C-compatible. */
#ifndef NOX_REFPAGES_FINDER_H
#define NOX_REFPAGES_FINDER_H

#include "core/kernel/kernel_types.h"

NOX_EXTERN_C_BEGIN

struct _linklist;

/* findcat: one category record: its class list, then its name. Made with sysmem_newptr. */
typedef struct _findcat {
    struct _linklist *classes; /* class-name symbols, in order of name */
    t_symbol *name;            /* the category name */
} t_findcat;

/* The `nox` message "oblist": files the class under the category (the receiver and the third
 * word are ignored). On the main thread it files at once; from any other thread the filing is
 * queued for the main thread. Answers 0. */
long finder_symaddclass(t_object *x, t_symbol *category, t_symbol *classname, t_symbol *ignored);
/* Makes a category record with an empty class list and inserts it into the registry at its
 * sorted place (the registry must exist). Null when memory can't be had. */
t_findcat *findcat_new(t_symbol *category);
/* All category names, in registry order. Count 0 leaves *array as the caller set it. */
void finder_getcategories(long *count, t_symbol ***array);
/* The class names filed under one category, in list order (a class filed twice is listed
 * twice). Count 0 (category never filed, or no classes) leaves *array as the caller set it. */
void finder_getclasses(t_symbol *category, long *count, t_symbol ***array);
/* The categories under which the class is filed, each once, in registry order. -1 when count or
 * array is missing; -4 when the working array can't be made; else 0 (count 0, array null when
 * the class is filed nowhere). */
long finder_getcategories_forclassname(t_symbol *classname, long *count, t_symbol ***array);
/* The `nox` message "findertest": posts "cat: <name>" for each category, then " <class>" for each
 * of its classes. Queued for the main thread when it arrives on another one. */
void finder_test(t_object *x);
/* Installs a new, empty registry (the registry is otherwise made by the first filing). The
 * registry it replaces is released. Main thread only. */
void finder_init(void);
/* Handed to external objects: files nothing and returns at once. */
void finder_addclass(const char *category, const char *classname);

/* List callbacks. The searches and comparisons are called by the linked list; the fill
 * callbacks walk a list with a t_finder_fill pair set to {0, new array}. */
typedef struct _finder_fill {
    long filled;      /* entries filled so far */
    t_symbol **array; /* the result array */
} t_finder_fill;
long finder_catsearch_cb(void *record, void *name);
long finder_catcompare_cb(void *newrecord, void *record);
long finder_classcompare_cb(void *newclass, void *classname);
void *finder_fillcatlist_cb(void *record, void *fill);
void *finder_fillclasslist_cb(void *classname, void *fill);

NOX_EXTERN_C_END

#endif
