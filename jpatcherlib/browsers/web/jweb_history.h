// The browsing history of a web view box: one entry per distinct URL, most recent first, and the
// back/forward stack of the URLs in visiting order with a position in it. The box embeds a
// t_jweb_historystate in place and hands it to these functions; the owner is the object that
// posts the errors (the box).
#ifndef NOX_JPATCHERLIB_BROWSERS_WEB_JWEB_HISTORY_H
#define NOX_JPATCHERLIB_BROWSERS_WEB_JWEB_HISTORY_H

#include <cstddef>

#include "core/kernel/kernel_types.h"
#include "core/kernel/linklist.h"

struct _xmltree_document;

// One history entry: a nobox object.
struct t_jweb_history {
    t_object ob;
    t_symbol *url;
    t_symbol *title;
    t_atom_long views;
    t_atom_long last_access; // seconds since 1 January 1904, local time
};

// The four history fields of the box.
struct t_jweb_historystate {
    t_linklist *history;       // entries, index 0 = most recent; owns them; null until the first
    t_linklist *history_stack; // URL symbols, index 0 = newest; null until the first push
    t_atom_long history_pos;   // position in the stack, 0 = newest
    char history_push;         // 0: the next push leaves the stack alone
};

// The size of the URL buffer the box hands to jweb_history_add.
constexpr size_t JWEB_URL_BUFSIZE = 2048;

void jweb_history_init(void);
void jweb_historystate_init(t_jweb_historystate *h);
void jweb_historystate_free(t_jweb_historystate *h);

t_jweb_history *jweb_history_new(void);
// Adds or updates the entry for url (a writable buffer of size bytes; "scheme://host" without a
// path gains a '/' in place when it fits) and pushes it onto the stack; the entry or null.
t_jweb_history *jweb_history_add(t_jweb_historystate *h, char *url, size_t size, t_symbol *title);
void jweb_history_pushtostack(t_jweb_historystate *h, t_jweb_history *entry);
t_symbol *jweb_history_back(t_jweb_historystate *h);
t_symbol *jweb_history_forward(t_jweb_historystate *h);
void jweb_history_canback(t_jweb_historystate *h, char *result);
void jweb_history_canforward(t_jweb_historystate *h, char *result);
// "gethistory": "history" url title views last_access per entry, then "history" "done".
void jweb_history_get(t_jweb_historystate *h, void *outlet);
// "writehistory" and the reader of its files.
void jweb_history_write(t_object *owner, t_jweb_historystate *h, t_symbol *s, long ac, t_atom *av);
void jweb_history_read(t_object *owner, t_jweb_historystate *h, t_symbol *s, long ac, t_atom *av);
// The reading steps after the file was parsed: 0 when the document was a history file.
long jweb_history_read_document(t_object *owner, t_jweb_historystate *h, struct _xmltree_document *doc);
void jweb_history_sort(t_jweb_historystate *h);
short jweb_history_getpath(void);
long jweb_history_url_find(t_jweb_history *entry, t_symbol *url);
long jweb_history_sortfn(t_jweb_history *a, t_jweb_history *b);

#endif
