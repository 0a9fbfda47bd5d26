/* The reference-page reader: a class's reference page (found by name on the search path) turned
 * into a class-information dictionary with the keys "q51object", "category", "module", "digest",
 * "description", "description_xml", "objargs", "methods", "attributes" and "seealsos".
 *
 * Pages of video-extension objects name messages and attributes documented by the two group
 * pages; those are read from disk at most once per run, into the slots of t_refpage_state, and
 * kept until object_refpage_free.
 *
 * Main thread only (the group-page slots take no lock). C-compatible. */
#ifndef NOX_REFPAGES_REFPAGE_READER_H
#define NOX_REFPAGES_REFPAGE_READER_H

#include "core/kernel/kernel_types.h"

NOX_EXTERN_C_BEGIN

struct _dictionary;
struct _linklist;
struct _xmltree_element;
struct _dictionary_entry;

/* The class-information dictionary of the page of an object name (page name as
 * object_refpage_objname2objname gives it, file "<page>.noxref.xml"), owned by the caller; null
 * when the page can't be found, the XML tree refuses it, or it has no "q51object" element. */
struct _dictionary *object_refpage_getdictionary(t_symbol *name);

/* Argument entries of an "arglist": for each node of children (a list of child nodes) in order,
 * an "arggroup" is walked the same way and an "arg" is stored as {"name", "type", "optional"}
 * under *number written in decimal, then *number goes up. Makes *d when it is null. 0. */
long object_refpage_getdictionary_doargs(struct _linklist *children, struct _dictionary **d, long *number);
/* The same, numbering from 0. 0. */
long object_refpage_getdictionary_args(struct _linklist *children, struct _dictionary **d);

/* True when e is a live element whose "name" attribute, as text, is the name of the symbol. */
long object_refpage_find_bynameattr(struct _xmltree_element *e, t_symbol *name);
/* Order of dictionary entries: true when a's key is not greater than b's in byte order. */
long object_refpage_sort_bykey(void *a, void *b);

NOX_EXTERN_C_END

#endif
