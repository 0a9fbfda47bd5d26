/* The bounded recent-items list (class "fifo", name space "nobox"): at most `length` opaque items
 * kept newest first; adding to a full list drops the oldest. The inspector keeps the attributes
 * changed last in such lists and saves them as symbols under dictionary keys of a JSON file.
 *
 * Ownership: with flags 0 the fifo owns its items (kernel objects): whatever it removes it frees,
 * and the removing operations then answer null, never the freed item. Any other flags value (1 at
 * creation) means it only refers to its items. Invariant: after every operation the item count is
 * at most the length.
 *
 * Not locked beyond the underlying list's own mutex: a fifo shared between threads is guarded by
 * its users. C-compatible. */
#ifndef NOX_KERNEL_FIFO_H
#define NOX_KERNEL_FIFO_H

#include "core/kernel/kernel_types.h"

NOX_EXTERN_C_BEGIN

struct _linklist;

typedef struct _fifo {
    t_object ob;
    struct _linklist *list; /* the items; index 0 is the newest */
    long length;            /* the most items kept */
    long flags;             /* 0: owns its items; anything else: refers to them */
} t_fifo;

/* Flags of fifo_symbols_fromatoms and fifo_symbols_readdictionary (bits combine). */
enum {
    FIFO_READ_KEEP = 1,   /* read only: keep the present items instead of clearing first */
    FIFO_ADD_UNIQUE = 2,  /* add with fifo_add_unique instead of fifo_add */
    FIFO_FIRST_TO_LAST = 4 /* take the atoms first to last (else last to first) */
};

/* Makes the class once (fifo_new calls it). */
void fifo_initclass(void);

/* A new empty fifo of that length (a negative length counts as 0), flags 1; freed with object_free. */
t_fifo *fifo_new(long length);
void fifo_free(t_fifo *x);

void fifo_setflags(t_fifo *x, long flags);
long fifo_getlength(t_fifo *x);
/* Shrinking below the item count removes the oldest items until the count equals the length. */
void fifo_setlength(t_fifo *x, long length);
struct _linklist *fifo_getlist(t_fifo *x);
long fifo_getitemcount(t_fifo *x);
long fifo_getavailablespace(t_fifo *x);

/* Puts the item first; answers the oldest item dropped because the list was full (null when none
 * was dropped, and when the fifo owns its items, which frees it). */
void *fifo_add(t_fifo *x, void *item);
/* The newest already: nothing. Elsewhere in the list: moved to the front. Otherwise fifo_add. */
void *fifo_add_unique(t_fifo *x, void *item);
/* Adds a new atom array holding a copy of the atoms, as fifo_add. */
void *fifo_addatoms(t_fifo *x, long ac, t_atom *av);
void *fifo_remove_newest(t_fifo *x);
void *fifo_remove_oldest(t_fifo *x);
/* Removes the item at that index (newest first); freed when the fifo owns its items. */
void fifo_deleteindex(t_fifo *x, long index);
/* Removes every item (freeing them when owned). */
void fifo_clear(t_fifo *x);
long fifo_contains(t_fifo *x, void *item);

void *fifo_getindex_newestfirst(t_fifo *x, long index);
void *fifo_getindex_oldestfirst(t_fifo *x, long index);
void *fifo_getnewest(t_fifo *x);
void *fifo_getoldest(t_fifo *x);
/* A new array of every item (the caller frees it with sysmem_freeptr; null when empty). */
void fifo_getall_newestfirst(t_fifo *x, long *count, void ***items);
void fifo_getall_oldestfirst(t_fifo *x, long *count, void ***items);

/* The items taken as symbols, as a new atom list newest first (sysmem_freeptr); with no items
 * the outputs are left as they are. */
void fifo_symbols_toatoms_newestfirst(t_fifo *x, long *ac, t_atom **av);
/* Adds the symbol of each atom; an atom that is not a symbol adds the empty symbol. */
void fifo_symbols_fromatoms(t_fifo *x, long ac, t_atom *av, long flags);
/* With items: writes {key: the symbols, newest first} as the JSON file. Without: writes nothing. */
t_noxerr fifo_symbols_writedictionary(t_fifo *x, t_symbol *key, const char *filename, short path);
/* Sets the flags to 1, reads the file and, when it reads, clears the fifo (unless FIFO_READ_KEEP)
 * and adds the symbols stored under the key. A file that cannot be read leaves the items. */
t_noxerr fifo_symbols_readdictionary(t_fifo *x, t_symbol *key, const char *filename, short path, long flags);

NOX_EXTERN_C_END

#endif
