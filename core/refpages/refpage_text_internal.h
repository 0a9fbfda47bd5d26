// The text forms written into a caller's reusable buffer (the reader appends each text to its
// dictionary at once, so it needs no block of its own).
#ifndef NOX_REFPAGES_REFPAGE_TEXT_INTERNAL_H
#define NOX_REFPAGES_REFPAGE_TEXT_INTERNAL_H

#include <string>

#include "core/refpages/refpage_text.h"

// Writes the plain (xml false) or XML text of an element into out (replacing what it held);
// false, with out emptied, when object_refpage_xmltree_text_fromelement would answer null for
// anything but memory.
bool object_refpage_text_write(struct _xmltree_element *e, bool xml, std::string &out);

#endif
