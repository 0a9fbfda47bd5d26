// Test access to the reference-page reader's run state.
#ifndef NOX_REFPAGES_REFPAGE_READER_INTERNAL_H
#define NOX_REFPAGES_REFPAGE_READER_INTERNAL_H

#include "core/kernel/kernel_types.h"

struct _dictionary;
struct _xmltree_document;

// The class-information dictionary of a page already read into doc (the page name decides the
// "jbox" rule), or null without a "q51object"; doc stays the caller's. The reader's body, also
// used by the fuzz target and the benchmark.
struct _dictionary *object_refpage_dictionary_fromdocument(struct _xmltree_document *doc, t_symbol *page);

// Frees the group pages and their element lists and empties their slots, so the next page that
// needs one reads it again (the class information table stays).
void object_refpage_reader_reset(void);
// How many group pages have been read from disk since start-up.
long object_refpage_reader_grouploads(void);

#endif
