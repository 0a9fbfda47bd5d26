/* File kinds: named classes of documents ("patcher", "helpfile", "collective", ...) with an icon.
 *
 * Every file format registered with a kind adds its (suffix, type) pair to that kind; the first kind
 * registered for a pair keeps it. Kinds form a tree: a child kind with a defined folder name applies
 * to files that lie within four folder levels below a folder of that name.
 *
 * A kind is a kernel object of the class "filekind" ("nobox") with the attributes name, parent
 * (read-only: the parent's name), showextension, definedfoldername, definedpath (read-only) and
 * iconfile (opaque to users). Main thread. C-compatible. */
#ifndef NOX_FILES_FILEKIND_H
#define NOX_FILES_FILEKIND_H

#include "core/kernel/kernel_types.h"

NOX_EXTERN_C_BEGIN

struct _linklist;

typedef struct _filekind {
    t_object ob;
    t_symbol *name;
    struct _filekind *parent;
    char showextension;
    t_symbol *definedfoldername; /* the empty symbol when none */
    struct _linklist *children;  /* of t_filekind, not owned */
    struct _linklist *types;     /* pairs: t_symbol *[2] (suffix, type text), owned */
    t_symbol *iconfile;
    void *icon; /* the image surface, loaded on first request */
} t_filekind;

/* Loads an icon image from a file in a folder: set by the graphics layer at start-up. */
typedef void *(*t_filekind_iconloader)(t_symbol *file, short path);
/* Frees an icon image. */
typedef void (*t_filekind_iconfree)(void *image);

void filekind_initclass(void);
t_filekind *filekind_new(t_symbol *name);
void filekind_add(t_symbol *kindname, t_symbol *suffix, t_symbol *type, t_symbol *description);
/* "definekind": kind name, then attribute arguments: @parent name, @showextension n, @folder name. */
long filekind_define(void *x, t_symbol *s, long argc, t_atom *argv);
void filekind_addchild(t_filekind *parent, t_filekind *child);
t_noxerr filekind_getobj(const char *name, short path, t_filekind **kind);
t_noxerr filekind_getname(const char *name, short path, t_symbol **kindname);
/* As filekind_getname for an item the caller knows to be a plain file (neither a folder nor a
 * package): the look at the disk that tells a folder is left out. */
t_noxerr filekind_getname_forfile(const char *name, short path, t_symbol **kindname);
t_noxerr filekind_getname_fromfilename(const char *name, uint32_t type, t_symbol **kindname);
t_noxerr filekind_suffixtokindname(t_symbol *suffix, t_symbol *type, t_symbol **kindname);
void filekind_gettypeandsuffix(const char *name, short path, t_symbol **type, t_symbol **suffix);
/* A new array (sysmem_freeptr) of the kind's types in registration order. -1 for an unknown kind. */
t_noxerr filekind_getfiletypes(t_symbol *kindname, long *count, uint32_t **types, char *allocated);
t_noxerr filekind_getproperty(t_symbol *kindname, t_symbol *attribute, long *argc, t_atom **argv);
t_noxerr filekind_namelookup(t_symbol *name, t_filekind **kind);
/* A known kind's icon (kept), or an unknown name's "%s_icon.png" loaded for the caller; null without a
 * loader or an icon file. */
void *filekind_nametoicon(t_symbol *kindname);
void filekind_iconfileforname(t_symbol *kindname, t_symbol *file);
void filekind_seticonfile(t_filekind *kind, t_symbol *file);
/* "dumpkinds": posts "current kind mappings:" and " %s -> %s" (kind, parent) for every pair. */
void filekind_dump(void);
/* Frees every kind (and its loaded icon) and empties the tables: the file layer's shut-down. */
void filekind_freeall(void);
/* The graphics layer's image loader (null: no icons). */
void filekind_seticonloader(t_filekind_iconloader load, t_filekind_iconfree release);

NOX_EXTERN_C_END

#endif
