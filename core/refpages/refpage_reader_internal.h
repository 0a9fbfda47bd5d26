// Test access to the reference-page reader's run state.
#ifndef NOX_REFPAGES_REFPAGE_READER_INTERNAL_H
#define NOX_REFPAGES_REFPAGE_READER_INTERNAL_H

// Frees the group pages and their element lists and empties their slots, so the next page that
// needs one reads it again (the class information table stays).
void object_refpage_reader_reset(void);
// How many group pages have been read from disk since start-up.
long object_refpage_reader_grouploads(void);

#endif
