/* Merging a generated reference page with its hand-edited page: the hand-written texts and
 * sections are carried into the fresh page, matched by element paths ("/patcher/inletlist/0",
 * "/patcher/methodlist/bang/arglist"), so that a page can be generated again whenever the class
 * changes without losing the writing. Also the copy of pages written wholly by hand.
 *
 * Main thread only. C-compatible. */
#ifndef NOX_REFPAGES_REFPAGE_MERGE_H
#define NOX_REFPAGES_REFPAGE_MERGE_H

#include "core/kernel/kernel_types.h"

NOX_EXTERN_C_BEGIN

struct _xmltree_document;
struct _xmltree_element;
struct _xmltree_node;
struct _linklist;

/* A record of a node list: an element and its path. */
typedef struct _refnode {
    t_symbol *path;
    struct _xmltree_element *element;
} t_refnode;

/* Merges the edits page into the generated page: 0; -1 when a node list cannot be made. An edits
 * page without elements merges nothing. */
long object_refpage_merge(struct _xmltree_document *generated, struct _xmltree_document *edits);
/* Appends a record for every element below node (document order), paths under `path`. */
void object_refpage_xmltree_to_nodelist(struct _xmltree_node *node, struct _linklist *list, const char *path);
/* Frees the records, then the list (never the elements). */
void object_refpage_nodelist_free(struct _linklist *list);
/* True when the record's path is that symbol. */
long object_refpage_refnode_find(t_refnode *record, t_symbol *path);
/* The section code of a list tag (metadatalist 1 … seealsolist 8); any other tag keeps `previous`. */
long object_refpage_whatcontext(t_symbol *tag, long previous);
/* The first element of a tag of the edits page takes the place of the generated page's first
 * (with insert, it goes after the outlet list, inlet list, metadata list or description when the
 * generated page has none). */
void object_refpage_replace_node(struct _xmltree_document *edits, struct _xmltree_document *generated,
                                 t_symbol *tag, long insert);
/* Every element of a tag of the edits page, matched by its parent's "name". */
void object_refpage_replace_node_multiple(struct _xmltree_document *edits, struct _xmltree_document *generated,
                                          t_symbol *tag);
/* True when the element and its parent are live and the parent's "name" is that symbol. */
long object_refpage_matchparent_find(struct _xmltree_element *e, t_symbol *name);
/* Carries a page written wholly by hand from the edits folder to the output folder: read and
 * written in the reference-page layout (xml), or copied as a file. */
void object_refpage_manual_merge(short edits, short output, const char *source, const char *target, long xml);

NOX_EXTERN_C_END

#endif
