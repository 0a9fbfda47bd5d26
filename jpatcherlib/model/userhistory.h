/* The typed-text history: per key (the object box uses "newobj"), the texts the user entered,
 * most recent first, each text at most once and without a limit on their number. Kept from one
 * run to the next in "userhistory.noxpref" of the preferences folder: read on first use, written
 * at quit (userhistory_save, the shut-down step of that name) when the history was used.
 *
 * Entries are kernel objects of class "historyentry" ("nobox"); the table is a hash table from
 * key to a linked list of entries. Main thread. C-compatible. */
#ifndef NOX_MODEL_USERHISTORY_H
#define NOX_MODEL_USERHISTORY_H

#include "core/kernel/kernel_types.h"

NOX_EXTERN_C_BEGIN

#define USERHISTORY_FILENAME "userhistory.noxpref"

typedef struct _historyentry {
    t_object ob;
    t_symbol *text;
    t_symbol *kind;
    t_symbol *othertext; /* the empty symbol when none */
    t_atom_long date;    /* systime_seconds when entered */
} t_historyentry;

/* Makes the table and the entry class when missing, then reads the file (once per run). */
void userhistory_init(void);
/* Puts the text at the front of the key's list (an older entry of the same text goes). A null
 * key or text adds nothing; null kind or other text read as the empty symbol. */
void userhistory_add(t_symbol *key, t_symbol *text, t_symbol *kind, t_symbol *othertext);
/* The key's entries whose text contains search (byte-wise, letter case as written), in list
 * order: *count of them, their texts and kinds in two new blocks (sysmem_newptr) the caller
 * frees. No match, an unknown key or a null argument: *count 0 and both arrays null. */
void userhistory_search(t_symbol *key, const char *search, long *count, t_symbol ***texts, t_symbol ***kinds);
/* Writes the file when the table exists and holds a key; otherwise the file is left alone. */
void userhistory_save(void);

/* Test support: forgets the table and the restored flag (the next use reads the file again). */
void userhistory_reset_internal(void);
/* Test support: how many times the file has been read since start (or the last reset). */
long userhistory_readcount_internal(void);

NOX_EXTERN_C_END

#endif
