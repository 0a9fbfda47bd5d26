// Shared between the XML tree's model and its writer: node kinds, value text and the text form of
// a whole document (the file writer, the benchmark and the fuzz target use it).
#ifndef NOX_FORMATS_XMLTREE_INTERNAL_H
#define NOX_FORMATS_XMLTREE_INTERNAL_H

#include <string>

#include "core/formats/xmltree.h"

namespace xmltree_detail {

enum class Kind { Other, Document, Element, Attribute, Text, Comment, Cdata };

Kind kind_of(const t_xmltree_node *x);
bool is_charnode(const t_xmltree_node *x);
bool live(const void *x);

// Appends len bytes to a character node (any bytes, growing its block geometrically).
t_noxerr append_bytes(t_xmltree_charnode *x, const char *text, size_t len);

// A text node of the document holding len bytes (any bytes), not attached anywhere.
t_xmltree_text *create_text(t_xmltree_document *x, const char *text, size_t len);

// Building a tree that no other thread can reach yet (a read in progress, below a node not yet
// attached to its document): no locks, no checks. append_unshared appends a child that has no
// parent; add_attribute_unshared adds an attribute whose name the element does not hold yet.
// Both answer null when a list cannot be made (nothing is attached then).
t_xmltree_node *append_unshared(t_xmltree_node *parent, t_xmltree_node *child);
t_xmltree_attribute *add_attribute_unshared(t_xmltree_element *x, t_xmltree_attribute *attr);

// The value of a node as text (a text value as it is, atoms in their written form).
std::string value_text(const t_xmltree_node *x);
// Atoms in their written form: "1, 2", "1.", "$1" ...
std::string atoms_text(long ac, const t_atom *av);

// Appends the written form of a node and its subtree in the given layout (0 or 3) to out.
void write_node(std::string &out, const t_xmltree_node *x, long depth, long layout);
// The whole document as UTF-8 text: declaration, processing instruction and children.
std::string document_text(const t_xmltree_document *x, long layout);

} // namespace xmltree_detail

#endif
