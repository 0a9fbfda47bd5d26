/* Visiting the boxes and subpatchers of a patcher: iteration over boxes, traversal over patchers,
 * the search of the find window, the file list, reloading abstractions, the touched flags of
 * classes, and the life-cycle calls a patcher passes to its objects (loadbang, closebang,
 * freebang).
 *
 * Every walk runs on the main thread over the kernel's safe list walk: a visited function may free
 * any box of the patcher being walked, the box being visited included (the walk then neither
 * reads that box again nor descends into it). It must not free the patcher being walked itself.
 *
 * C-compatible. */
#ifndef NOX_MODEL_JPATCHER_ITERATE_H
#define NOX_MODEL_JPATCHER_ITERATE_H

#include "core/kernel/kernel_types.h"
#include "jpatcherlib/model/jbox.h"
#include "jpatcherlib/model/jpatcher.h"

NOX_EXTERN_C_BEGIN

struct _hashtab;
struct _noxclass;

/* Iteration flags. */
enum {
    JPATCHER_ITERATE_DESCEND = 1,   /* visit the boxes of every subpatcher of a box's object too */
    JPATCHER_ITERATE_SKIPEMPTY = 2, /* skip boxes without an object */
    JPATCHER_ITERATE_BOXES = 4,     /* pass the box, not its object */
    JPATCHER_ITERATE_BOXONLY = 8    /* descend only into subpatchers of the "box" name space */
};

/* Traversal flags. */
enum {
    JPATCHER_TRAVERSE_NOFILES = 1,  /* neither visit nor enter subpatchers with their own file */
    JPATCHER_TRAVERSE_POSTORDER = 2, /* visit a patcher after its contents */
    JPATCHER_TRAVERSE_SKIPONLY = 4  /* pre-order: a non-zero answer only skips that subpatcher's
                                       contents */
};

/* Search flags of jpatcher_find. */
enum {
    JPATCHER_FIND_CLASS = 0x1,        /* the class name of the box's object */
    JPATCHER_FIND_TEXT = 0x2,         /* the box text */
    JPATCHER_FIND_VARNAME = 0x4,      /* the scripting name */
    JPATCHER_FIND_CASE = 0x10000,     /* case sensitive */
    JPATCHER_FIND_WHOLE = 0x20000     /* the whole text must match */
};

/* The longest search text or candidate text compared, in characters. */
#define JPATCHER_FIND_MAXTEXT 2047

/* Called with (data, item): item is a box or a box's object. Non-zero stops the iteration. */
typedef long (*t_jpatcher_iterfn)(void *data, t_object *item);
/* Called with (patcher, data). Non-zero stops the traversal (see the flags). */
typedef long (*t_jpatcher_traversefn)(t_jpatcher *patcher, void *data);

/* One iteration in progress: the per-box step reads the function, data and flags and writes the
 * box at which, or inside which, the function stopped. */
typedef struct _jpatcher_iterrec {
    t_jpatcher_iterfn fn;
    void *data;
    long flags;
    t_object *result;
} t_jpatcher_iterrec;

/* Visits the patcher's boxes in list order. *result (when given) becomes the box of this patcher
 * at which, or inside whose subpatchers, the function answered non-zero, else null. Answers 0. */
t_atom_long jpatcher_iterate(t_jpatcher *x, t_jpatcher_iterfn fn, void *data, long flags, t_object **result);
/* The per-box step of iteration: non-zero stops the walk. */
long jpatcher_iterate_iterfun(t_jbox *box, t_jpatcher_iterrec *rec);

/* Traversal over the patcher and every patcher below it. *result (when given) becomes what
 * stopped the traversal: the function's answer on the patcher itself, 1 below it, 0 when nothing
 * stopped. Answer 0. */
t_atom_long jpatcher_traverse(t_jpatcher *x, t_jpatcher_traversefn fn, void *data, t_atom_long *result);
t_atom_long jpatcher_traverse_flags(t_jpatcher *x, t_jpatcher_traversefn fn, void *data, t_atom_long *result,
                                    long flags);
/* As jpatcher_traverse, visiting each patcher once: patchers found in `visited` (a hash table
 * keyed by patcher) are skipped, every patcher visited is stored there. */
t_atom_long jpatcher_traverseunique(t_jpatcher *x, t_jpatcher_traversefn fn, void *data, struct _hashtab *visited,
                                    t_atom_long *result);
/* The traversal of the subpatchers of the patcher's boxes, without the patcher itself: 1 when
 * the traversal stopped, else 0. `visited` may be null. */
t_atom_long jpatcher_subtraverse(t_jpatcher *x, t_jpatcher_traversefn fn, void *data, long flags,
                                 struct _hashtab *visited);
/* The per-box step of traversal: 1 when the traversal stops. */
long jpatcher_traverse_iterfun(t_jbox *box, void *walk);
/* Clears the `visited` mark of the patcher and of every patcher below it. Answers 0. */
t_atom_long jpatcher_traverseclear(t_jpatcher *x);

/* The search of the find window. Answers 0, or -1 when an argument is missing. The out-arrays
 * are made with sysmem_newptr only when there is something to answer; the caller frees them. */
t_atom_long jpatcher_find(t_jpatcher *x, const char *text, long flags, long *count, t_atom **ids,
                          long *patchercount, t_atom **patcherentries);
/* Opens a text window listing the external and subpatcher files the patcher uses. */
void jpatcher_listfiles(t_jpatcher *x);
/* Calls "pupdate" on the objects holding a subpatcher read from that file. Answers 0. */
t_atom_long jpatcher_classupdate(t_jpatcher *x, t_symbol *filename);
/* Sends "dump" to every box. */
void jpatcher_dumpboxes(t_jpatcher *x);

/* A typed message to an object: selector, count and atoms. */
typedef struct _jpatcher_typedmess {
    t_symbol *s;
    long argc;
    t_atom *argv;
} t_jpatcher_typedmess;
void *jpatcher_call_object_method_typed(t_object *o, t_jpatcher_typedmess *m);

/* Touched flags of classes (nothing in the system calls them). */
long class_touchedflag_get(struct _noxclass *c);
void class_touchedflag_set(struct _noxclass *c);
void class_touchedflag_clear(struct _noxclass *c);
long jbox_get_touchedflag(t_jbox *b);
void jbox_set_touchedflag(t_jbox *b, long flag);
void jpatcher_touchedflag_clear(t_jpatcher *x);

/* Loadbang, closebang, freebang. jpatcher_loadbang answers the tick serial number when the
 * patcher already sent loadbang in this tick, else the last notification's result. */
t_atom_long jpatcher_loadbang(t_jpatcher *x);
void jpatcher_loadbangfun(t_jbox *box, long pass);
void jpatcher_closebang(t_jpatcher *x);
void jpatcher_closebangfun(t_jbox *box);
/* Called first thing by jpatcher_free: subpatchers' freebang first, then each object's. Once. */
void jpatcher_freebang(t_jpatcher *x);
long jpatcher_freebang_iterfun1(t_jbox *box, void *unused);
long jpatcher_freebang_iterfun2(t_jbox *box, void *unused);

/* Installs the model's walkers: the loadbang queue's tree walk (subpatchers first) and the MIDI
 * system's walk over every object of every patcher. Called by jpatcher_initclass. */
void jpatcher_installwalkers(void);

NOX_EXTERN_C_END

#endif
