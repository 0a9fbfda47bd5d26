/* The kernel's hash table and the quick map.
 *
 * A hash table (class "hashtab", name space "nobox") maps pointer-sized keys (as a rule symbols,
 * but any pointer-sized integer, 0 included) to pointer-sized values: kernel objects, memory
 * blocks, symbols or plain integers. Keys are not hashed: the slot of a key is the key, read as an
 * unsigned 64-bit integer, modulo the (odd) slot count. Each slot is a linked list of entry
 * objects (class "hashtab_entry"), made when the first key falls into it; within a slot, entries
 * stand in the order they were first stored.
 *
 * Flags (the table's, for all entries, and an entry's own; either having a bit counts):
 *   HASHTAB_FLAG_KEEP      (1)     values are never freed when replaced, deleted or cleared
 *   HASHTAB_FLAG_NOMETHODS (2)     as 1; hashtab_methodall sends nothing to such values
 *   HASHTAB_FLAG_MEMORY    (4)     values are memory blocks freed with sysmem_freeptr; they are
 *                                  sent nothing by hashtab_methodall
 *   HASHTAB_FLAG_SILENT    (0x100) no notifications
 *
 * Notifications (object_notify from the table; common symbols):
 *   "hashtab_entry_new"  data = key   after every store
 *   "hashtab_entry_free" data = key   before hashtab_delete / hashtab_chuckkey remove a key,
 *                                     while the value can still be looked up
 *   "hashtab_free"       data = null  after hashtab_clear, and once when the table is freed
 *                                     (hashtab_chuck included)
 *
 * Lookups: besides its slot lists, which keep the entries, their order and the walks, a table
 * keeps a private index from key to entry that grows with the table, so a lookup costs the same
 * whether the table holds ten keys or a million, whatever slot count it was made with. The slot
 * count stays the one the table was made with.
 *
 * Locking: lookups take no lock; they read the index and try again when a change overlapped
 * them. Every change of a table (store, delete, clear, key flags) holds the table's own write
 * lock, and each slot list guards its own operations as well, unless the table is read-only (then
 * neither is taken). Concurrent stores therefore never lose a slot list or duplicate a key.
 * Anything larger (read-modify-write of a value) is the user's to guard.
 *
 * The quick map (class "quickmap") is a two-way map between two sets of keys, made of two tables.
 *
 * C-compatible. */
#ifndef NOX_KERNEL_HASHTAB_H
#define NOX_KERNEL_HASHTAB_H

#include "core/kernel/kernel_types.h"
#include "core/kernel/linklist.h"

NOX_EXTERN_C_BEGIN

enum {
    HASHTAB_FLAG_KEEP = 0x1,
    HASHTAB_FLAG_NOMETHODS = 0x2,
    HASHTAB_FLAG_MEMORY = 0x4,
    HASHTAB_FLAG_SILENT = 0x100
};

/* Slot count of a table made with a count of 0 or less. */
#define HASHTAB_DEFAULT_SLOTS 59

/* hashtab: the table object. */
typedef struct _hashtab {
    t_object ob;
    t_atom_long slotcount;  /* number of slots, always odd */
    t_linklist **slots;     /* slotcount list pointers, null until a key falls into the slot */
    t_atom_long readonly;   /* non-zero: slot lists take no locks */
    t_atom_long flags;      /* table flags */
    void *extension;        /* never read by the table; null when made */
    struct _hashtab_index *index; /* private to the table: its lookup index and write lock */
} t_hashtab;

/* hashtab_entry: one entry, a kernel object. */
typedef struct _hashtab_entry {
    t_object ob;
    t_symbol *key;          /* compared as a pointer-sized integer */
    t_object *value;
    t_atom_long flags;      /* entry flags */
    struct _hashtab *table; /* the owning table (its flags are read when the entry is freed) */
} t_hashtab_entry;

/* quickmap: two tables, first keys to second keys and back. */
typedef struct _quickmap {
    t_object ob;
    t_hashtab *key1tab;
    t_hashtab *key2tab;
} t_quickmap;

/* Class set-up: "hashtab" and "hashtab_entry" (hashtab_initclass), "quickmap"
 * (quickmap_initclass). Each makes its classes once and registers them in "nobox" as soon as the
 * class registry exists, so it may be called again after the registry is made. */
void hashtab_initclass(void);
void quickmap_initclass(void);

/* Hash table. A null table gives -1 (null for pointers, 0 for counts) and changes nothing. */
t_hashtab *hashtab_new(t_atom_long slotcount);
void hashtab_free(t_hashtab *x); /* the free method */
t_noxerr hashtab_store(t_hashtab *x, t_symbol *key, t_object *val);
t_noxerr hashtab_storesym(t_hashtab *x, t_symbol *key, t_symbol *val);
t_noxerr hashtab_storelong(t_hashtab *x, t_symbol *key, t_atom_long val);
t_noxerr hashtab_storeflags(t_hashtab *x, t_symbol *key, t_object *val, t_atom_long flags);
t_noxerr hashtab_store_safe(t_hashtab *x, t_symbol *key, t_object *val);
t_noxerr hashtab_lookup(t_hashtab *x, t_symbol *key, t_object **val);
t_noxerr hashtab_lookupsym(t_hashtab *x, t_symbol *key, t_symbol **val);
t_noxerr hashtab_lookuplong(t_hashtab *x, t_symbol *key, t_atom_long *val);
t_noxerr hashtab_lookupentry(t_hashtab *x, t_symbol *key, t_hashtab_entry **entry);
t_noxerr hashtab_lookupflags(t_hashtab *x, t_symbol *key, t_object **val, t_atom_long *flags);
t_atom_long hashtab_getkeyflags(t_hashtab *x, t_symbol *key);
t_noxerr hashtab_keyflags(t_hashtab *x, t_symbol *key, t_atom_long flags);
t_noxerr hashtab_delete(t_hashtab *x, t_symbol *key);
t_noxerr hashtab_chuckkey(t_hashtab *x, t_symbol *key);
t_noxerr hashtab_clear(t_hashtab *x); /* 0 on success, -1 for an invalid table */
t_noxerr hashtab_chuck(t_hashtab *x); /* 0 on success, -1 for an invalid table */
t_atom_long hashtab_getsize(t_hashtab *x);
t_noxerr hashtab_getkeys(t_hashtab *x, t_atom_long *kc, t_symbol ***kv);
t_noxerr hashtab_findfirst(t_hashtab *x, void **o, t_linklist_cmpfn match, void *arg);
t_noxerr hashtab_funall(t_hashtab *x, method fn, void *arg);
t_noxerr hashtab_funall_sorted(t_hashtab *x, method fn, void *arg, t_linklist_cmpfn cmp);
t_noxerr hashtab_objfunall(t_hashtab *x, method fn, void *arg);
t_noxerr hashtab_methodall(t_hashtab *x, t_symbol *s, ...);
t_noxerr hashtab_methodall_imp(t_hashtab *x, t_symbol *s, void *p1, void *p2, void *p3,
                               void *p4, void *p5, void *p6, void *p7);
t_linklist *hashtab_tolinklist(t_hashtab *x, t_linklist *list);
t_linklist *hashtab_entriestolinklist(t_hashtab *x, t_linklist *list);
void hashtab_readonly(t_hashtab *x, t_atom_long readonly);
void hashtab_flags(t_hashtab *x, t_atom_long flags);
t_atom_long hashtab_getflags(t_hashtab *x);
void hashtab_print(t_hashtab *x);
t_noxerr hashtab_merge_funall_sorted(t_hashtab *x, t_hashtab *y, method fn, void *arg,
                                     t_linklist_cmpfn cmp);

/* Entries (used by the table, not by clients). */
t_hashtab_entry *hashtab_entry_new(t_symbol *key, t_object *val);
void hashtab_entry_free(t_hashtab_entry *x);
void *hashtab_entry_forward(t_hashtab_entry *x, t_symbol *s, void *p1, void *p2, void *p3,
                            void *p4, void *p5, void *p6, void *p7);
void hashtab_entry_objfun(t_hashtab_entry *x, method fn, void *arg);
void hashtab_entry_null(t_hashtab_entry *x);
long hashtab_cmpfn(t_hashtab_entry *x, void **pair); /* pair: {match function, its argument} */
long entry_symcompare(t_hashtab_entry *x, t_symbol *key);

/* Quick map. */
t_quickmap *quickmap_new(void);
void quickmap_free(t_quickmap *x);
t_noxerr quickmap_add(t_quickmap *x, void *key1, void *key2);
t_noxerr quickmap_drop(t_quickmap *x, void *key1, void *key2);
t_noxerr quickmap_lookup_key1(t_quickmap *x, void *key1, void **key2);
t_noxerr quickmap_lookup_key2(t_quickmap *x, void *key2, void **key1);
void quickmap_readonly(t_quickmap *x, t_atom_long readonly);

NOX_EXTERN_C_END

#ifdef __cplusplus
static_assert(offsetof(t_hashtab, slotcount) == sizeof(t_object), "table fields follow the header");
static_assert(offsetof(t_hashtab_entry, key) == sizeof(t_object), "entry fields follow the header");
#endif

#endif
