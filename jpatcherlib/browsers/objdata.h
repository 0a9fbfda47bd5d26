/* The object lookup data: the catalogue of object classes the browsers show, read once at start-up
 * from "obj-qlookup.json" of the interfaces folder merged with the packages' lookup files, indexed
 * by category, and filtered into category tables for the palette and the category list.
 *
 * Ownership: the object list and the load-time index live for the process. A filter result (the
 * table, its objcategory records and their lists, the dictionaries made for query rows) belongs to
 * the caller, who frees it with objdata_freefilterresult; the object entries it borrows are left
 * alone.
 *
 * Main thread only. C-compatible. */
#ifndef NOX_BROWSERS_OBJDATA_H
#define NOX_BROWSERS_OBJDATA_H

#include "core/kernel/kernel_types.h"

NOX_EXTERN_C_BEGIN

struct _dictionary;
struct _hashtab;
struct _hashtab_entry;
struct _linklist;

/* Bits of an object entry's "flags". */
enum {
    OBJDATA_FLAG_PALETTE = 1, /* filed under its palette's categories */
    OBJDATA_FLAG_QUERY = 2,   /* made from a query row while filtering (never on loaded entries) */
    OBJDATA_FLAG_AUDIO = 8,   /* a category processed at load contains "VOG" or "Audio" */
    OBJDATA_FLAG_QUIVER = 16  /* a category processed at load contains "Quiver" */
};

/* A category: its name and its object entries, ascending by "name" ignoring case (equal names in
 * the order they came). The list never frees its entries. */
typedef struct _objcategory {
    t_symbol *name;
    struct _linklist *objects;
} t_objcategory;

/* Chooses the objects of a filter pass: non-zero accepts. The kind is "object" for loaded
 * entries, the row's role name for query rows; query rows have no digest and the flags 2. */
typedef long (*t_objdata_filterfn)(void *userdata, t_symbol *name, t_symbol *digest, long flags, t_symbol *kind);

/* Loads and indexes the lookup data: 0, or -1 when the file is missing or unreadable. */
long objdata_init(void);
long objdata_getcategories(struct _linklist **list);
long objdata_getpalettecategories(struct _linklist **list);
long objdata_lookupcategory(t_symbol *category, t_objcategory **out);
long objdata_lookuppalettecategory(t_symbol *category, t_objcategory **out);
void objdata_getobjectbynameincategory(t_symbol *category, t_symbol *name, struct _dictionary **out);
/* A new table from category symbol to objcategory (stored by reference), or null before a
 * successful objdata_init. With bit 2 of flags, each of the count kinds adds the rows of its query
 * under its label. */
struct _hashtab *objdata_performfilter(t_objdata_filterfn fn, void *userdata, int flags, long count, t_object **kinds);
/* Frees a filter result: the table, its records and lists and the query rows' dictionaries. */
void objdata_freefilterresult(struct _hashtab *result);
t_symbol *objdata_appenduitoname(t_symbol *name);
t_objcategory *objcategory_new(t_symbol *name);
/* Frees a record and its list (not the entries in it). */
void objcategory_free(t_objcategory *x);
long objdata_categoryname_sort(struct _hashtab_entry *a, struct _hashtab_entry *b);
long objdata_checkinsert_objectname(struct _dictionary *newentry, struct _dictionary *existing);
long objdata_checkinsert_objcategory(t_objcategory *newcat, t_objcategory *existing);
long objdata_findbyname(struct _dictionary *entry, t_symbol *name);

/* Frees everything objdata_init made, so that it can run again (tests and the fuzz target). */
void objdata_release_internal(void);

NOX_EXTERN_C_END

#endif
