/* Texts of reference pages: a digest or description element turned into plain text (for display)
 * or XML text (markup kept, for a renderer), and the words of a whole page collected into one
 * growing buffer.
 *
 * Plain text: runs of whitespace become one blank, a run that begins with a line break and ends
 * the text node gives nothing, a blank before a comma goes, "br" gives a line break, "p" ends
 * with two, any other element is set off by one blank. XML text: the element itself with its
 * attributes and children; "&", "<" and ">" of text and also the quote of attribute values are
 * escaped, so the text parses back to the same values. Texts are sized exactly before writing.
 *
 * Main thread. C-compatible. */
#ifndef NOX_REFPAGES_REFPAGE_TEXT_H
#define NOX_REFPAGES_REFPAGE_TEXT_H

#include "core/kernel/kernel_types.h"

NOX_EXTERN_C_BEGIN

struct _xmltree_node;
struct _xmltree_element;

/* The plain (xml 0) or XML (xml non-zero) text of an element, a new block (sysmem_freeptr) of
 * exactly its length + 1 bytes, that size stored in *length (when length is given). Null when
 * nothing would be written, the text holds "TEXT_HERE", or memory fails. */
char *object_refpage_xmltree_text_fromelement(struct _xmltree_element *e, long *length, long xml);

/* Writes the plain text of the node's children at position (room: the bound below + 1) and
 * answers the new end (at the terminating zero). A null node or position writes nothing. */
char *object_refpage_xmltree_text_fromnode(struct _xmltree_node *node, char *position);
/* Upper bound of that plain text's length, without the zero. */
long object_refpage_xmltree_text_length(struct _xmltree_node *node);

/* Writes the XML text of the node itself at position and answers the new end; null for a null
 * node. Room needed: the length below + 1. */
char *object_refpage_xmltree_rawtext_fromnode(struct _xmltree_node *node, char *position);
/* The exact length of that XML text (0 for a null node). */
long object_refpage_xmltree_rawtext_length(struct _xmltree_node *node);

/* Collects the words of a node and its subtree (not of inlet, outlet, metadata and example
 * lists) into *buffer, making it (1,024 bytes) when it is null; answers the new write position.
 * With wanttitle set, the title (or name) of a "q51object", "vignette" or "tutorial" element is
 * stored as a new copy in *title, replacing (and freeing) one stored before; the caller frees it. */
char *object_refpage_text_from_node(struct _xmltree_node *node, char **buffer, char *position, char **title,
                                    long wanttitle);
/* Appends count characters of text as words at position (a blank before them unless the buffer is
 * empty or ends in one; whitespace runs become one blank), growing *buffer when needed (twice
 * its size, or 2 × (offset + count) + 4 when that is still too small). Answers the new position
 * (at the terminating zero); position unchanged when memory fails. */
char *object_refpage_text_from_node_append(char **buffer, char *position, const char *text, long count);

NOX_EXTERN_C_END

#endif
