/* The kernel's linked list: an ordered, doubly linked chain of pointers ("items"), each held in
 * an element record, guarded by a mutex of its own.
 *
 * A list is a kernel object of the class "linklist" (name space "nobox"): made by linklist_new,
 * freed with object_free. Its operations are also bound as private methods ("append",
 * "getsize", ...) so that any code can reach them through object_method.
 *
 * Ownership: a list whose flags are 0 owns its items: linklist_clear, the delete operations and
 * object_free of the list free them (kernel objects with freeobject, memory blocks with
 * sysmem_freeptr when the list's flags contain LINKLIST_FLAG_MEMORY). A list that only refers to
 * its items gets LINKLIST_FLAG_KEEP (or LINKLIST_FLAG_NOMETHODS) with linklist_flags, or is
 * emptied with the chuck operations, which never free items.
 *
 * Locking: every operation holds the list's mutex for its whole duration unless `readonly` is
 * non-zero. The mutex is not recursive: compare and match functions (sort, issorted,
 * insert_sorted, findfirst, findall) run with it held and must not call into the same list.
 * Walks (funall, funall_break, methodall, prune) release it around each callback, so a callback
 * may call any operation of the same list, including removing any element: the walk is told
 * about elements unlinked under it and never visits a freed element.
 *
 * Comparators follow one convention: cmp(a, b) is non-zero when a may stand before b. A
 * less-or-equal test gives a stable sort.
 *
 * C-compatible. */
#ifndef NOX_KERNEL_LINKLIST_H
#define NOX_KERNEL_LINKLIST_H

#include "core/kernel/kernel_types.h"

NOX_EXTERN_C_BEGIN

/* Flag bits of a list's `flags` and of an element's `flags`. */
enum {
    LINKLIST_FLAG_KEEP = 0x1,       /* deleting an element never frees its item */
    LINKLIST_FLAG_NOMETHODS = 0x2,  /* as KEEP; list: methodall/methodindex send nothing */
    LINKLIST_FLAG_MEMORY = 0x4,     /* list: items are memory blocks (sysmem_freeptr); methodall
                                       and methodindex send nothing. No effect on an element. */
    LINKLIST_FLAG_ITERATING = 0x1000 /* list: a walk is running */
};

/* linklistelem: one element, a plain block of the kernel allocator (no object header). */
typedef struct _linklistelem {
    void *item;                  /* the stored pointer */
    struct _linklistelem *next;  /* the following element, or null */
    struct _linklistelem *prev;  /* the preceding element, or null */
    t_atom_long flags;           /* per-element policy bits */
} t_linklistelem;

struct _linklist_walk;

/* linklist: the list object. */
typedef struct _linklist {
    t_object ob;
    t_atom_long count;           /* number of elements */
    t_linklistelem *head;        /* first element, or null */
    t_linklistelem *tail;        /* last element, or null */
    t_atom_long readonly;        /* non-zero: operations take no lock */
    void *lock;                  /* the list's mutex (a t_systhread_mutex), plain, not recursive */
    t_linklistelem *cache;       /* element last reached by linklist_last/next/prev, or null */
    t_atom_long flags;           /* policy bits and the iterating bit */
    t_linklistelem *cursor;      /* element the innermost running walk is visiting, or null */
    struct _linklist_walk *walks; /* the running walks (private: each walk's next element is kept
                                     here so that unlinking it under the walk moves the walk on) */
} t_linklist;

/* Match, compare and walk function types. Walk functions are kernel methods called as
 * fn(item, arg); for linklist_funall_break their result, read as an integer, stops the walk when
 * non-zero. */
typedef long (*t_linklist_cmpfn)(void *a, void *b);

/* Class set-up. Makes the class "linklist" once; registers it in "nobox" as soon as the class
 * registry exists, so it may be called again after the registry is made (further calls do
 * nothing more). */
void linklist_initclass(void);

/* Creation and destruction. */
t_linklist *linklist_new(void);
void linklist_free(t_linklist *x); /* the free method: clear, then free the mutex */
void linklist_chuck(t_linklist *x);

/* Reading. */
t_atom_long linklist_getsize(t_linklist *x);
void *linklist_getindex(t_linklist *x, t_atom_long index);
t_atom_long linklist_objptr2index(t_linklist *x, void *p);
t_atom_long linklist_makearray(t_linklist *x, void **a, t_atom_long max);
t_atom_long linklist_makeatomarray(t_linklist *x, t_atom_long max, t_atom *a);
t_noxerr linklist_last(t_linklist *x, void **o);
t_noxerr linklist_next(t_linklist *x, void *p, void **next);
t_noxerr linklist_prev(t_linklist *x, void *p, void **prev);
t_atom_long linklist_findfirst(t_linklist *x, void **o, t_linklist_cmpfn match, void *arg);
long linklist_match(void *a, void *b);
void linklist_findall(t_linklist *x, t_linklist **out, t_linklist_cmpfn match, void *arg);
long linklist_issorted(t_linklist *x, t_linklist_cmpfn cmp);
long linklist_isiterating(t_linklist *x);
t_atom_long linklist_getflags(t_linklist *x);
t_atom_long linklist_getobjptrflags(t_linklist *x, void *p);

/* Adding. */
t_atom_long linklist_append(t_linklist *x, void *o);
void linklist_append_unique(t_linklist *x, void *o);
t_atom_long linklist_insertindex(t_linklist *x, void *o, t_atom_long index);
t_atom_long linklist_insert_sorted(t_linklist *x, void *o, t_linklist_cmpfn cmp);
t_linklistelem *linklist_insertbeforeobjptr(t_linklist *x, void *o, void *objptr);
t_linklistelem *linklist_insertafterobjptr(t_linklist *x, void *o, void *objptr);
t_linklistelem *linklist_movebeforeobjptr(t_linklist *x, void *o, void *objptr);
t_linklistelem *linklist_moveafterobjptr(t_linklist *x, void *o, void *objptr);

/* Replacing and reordering. */
t_noxerr linklist_substitute(t_linklist *x, void *p, void *newp);
void linklist_swap(t_linklist *x, t_atom_long a, t_atom_long b);
void linklist_reverse(t_linklist *x);
void linklist_rotate(t_linklist *x, t_atom_long n);
void linklist_shuffle(t_linklist *x);
void linklist_sort(t_linklist *x, t_linklist_cmpfn cmp);

/* Removing. */
t_atom_long linklist_deleteindex(t_linklist *x, t_atom_long index);
t_atom_long linklist_chuckindex(t_linklist *x, t_atom_long index);
long linklist_deleteobject(t_linklist *x, void *o);
long linklist_chuckobject(t_linklist *x, void *o);
void linklist_prune(t_linklist *x, t_linklist_cmpfn match, void *arg, long flags);
void linklist_clear(t_linklist *x);
void linklist_deleteobjrange(t_linklist *x, void **items); /* items: null-terminated array */

/* Walks. */
t_noxerr linklist_funall(t_linklist *x, method fn, void *arg);
t_atom_long linklist_funall_break(t_linklist *x, method fn, void *arg);
void *linklist_funindex(t_linklist *x, t_atom_long index, method fn, void *arg);
void linklist_methodall(t_linklist *x, t_symbol *s, ...);
void *linklist_methodindex(t_linklist *x, t_atom_long index, t_symbol *s, ...);

/* Settings. */
void linklist_readonly(t_linklist *x, t_atom_long readonly);
void linklist_flags(t_linklist *x, t_atom_long flags);
t_noxerr linklist_objptrflags(t_linklist *x, void *p, t_atom_long flags);

/* Diagnostic: posts the list's fields and each element's address. */
void linklist_print(t_linklist *x);

/* Element level, used inside the kernel only. */
t_linklistelem *linklistelem_new(void);
void linklistelem_free(t_linklist *x, t_linklistelem *elem);
t_linklistelem *linklist_objptr2nodeptr(t_linklist *x, void *p);
t_atom_long linklist_ptr2index(t_linklist *x, t_linklistelem *p);
t_linklistelem *linklist_index2ptr(t_linklist *x, t_atom_long index);
t_atom_long linklist_appendnode(t_linklist *x, t_linklistelem *p);
t_linklistelem *linklist_insertnodeptr(t_linklist *x, t_linklistelem *p, t_linklistelem *before);
t_linklistelem *linklist_insertptr(t_linklist *x, void *o, t_linklistelem *before);
t_atom_long linklist_insertnodeindex(t_linklist *x, t_linklistelem *p, t_atom_long index);
t_atom_long linklist_removenode(t_linklist *x, t_linklistelem *p);
t_atom_long linklist_deleteptr(t_linklist *x, t_linklistelem *p);
t_atom_long linklist_chuckptr(t_linklist *x, t_linklistelem *p);
t_atom_long linklist_funall_imp(t_linklist *x, method fn, void *arg, long stop);
void linklist_methodall_imp(t_linklist *x, t_symbol *s, void *p1, void *p2, void *p3, void *p4,
                            void *p5, void *p6, void *p7, void *p8);
void *linklist_methodindex_imp(t_linklist *x, t_atom_long index, t_symbol *s, void *p1, void *p2,
                               void *p3, void *p4, void *p5, void *p6, void *p7, void *p8);
/* The private element bit of linklist_append_inside (never among the flags callers read back). */
#define LINKLIST_ELEM_INSIDE_ITEM ((t_atom_long)1 << 62)
/* Appends an item whose block holds the element itself (`elem` lies inside the item): the
 * element is freed with its item, never on its own. Kernel containers use it for the records
 * they own, so that a record and its place in the list are one block. */
t_atom_long linklist_append_inside(t_linklist *x, void *o, t_linklistelem *elem);
t_atom_long linklist_append_inside_nolock(t_linklist *x, void *o, t_linklistelem *elem);
/* For the slot lists of the hash table: the first entry whose key is `key`. */
t_atom_long linklist_findfirst_hashkey(t_linklist *x, void **o, t_symbol *key);

/* Forms called while the caller holds the lock (or the list is read-only). */
t_linklistelem *linklist_objptr2nodeptr_nolock(t_linklist *x, void *p);
t_linklistelem *linklist_insertnodeptr_nolock(t_linklist *x, t_linklistelem *p,
                                              t_linklistelem *before);
t_atom_long linklist_appendnode_nolock(t_linklist *x, t_linklistelem *p);
t_atom_long linklist_removenode_nolock(t_linklist *x, t_linklistelem *p);
t_atom_long linklist_append_nolock(t_linklist *x, void *o);
t_linklistelem *linklist_insertptr_nolock(t_linklist *x, void *o, t_linklistelem *before);

NOX_EXTERN_C_END

#ifdef __cplusplus
static_assert(sizeof(t_linklistelem) == 4 * sizeof(void *), "element is {item, next, prev, flags}");
static_assert(offsetof(t_linklist, count) == sizeof(t_object), "list fields follow the header");
#endif

#endif
