/* Dependency lists: every file a patcher uses, collected from the patcher's own explicit list, the
 * external classes its boxes make and what its objects declare through "fileusage", through its
 * subpatchers and every patcher file they reach; and the writing of the patcher with those files
 * into a collective.
 *
 * `dependencylist` and `dependency` are kernel objects of classes "dependencylist" and "dependency"
 * in "nobox". A list owns its dependencies. A refresh keeps the previous list while it walks, so
 * that a patcher file whose modification date did not change is not loaded again: its
 * dependencies are copied from the previous list. Main thread. C-compatible. */
#ifndef NOX_PROJECTS_DEPENDENCYLIST_H
#define NOX_PROJECTS_DEPENDENCYLIST_H

#include "core/kernel/kernel_types.h"

NOX_EXTERN_C_BEGIN

/* Flags of a dependency. */
enum {
    DEPENDENCY_FLAG_EXPLICIT = 1,      /* listed in the top patcher's own dependency list */
    DEPENDENCY_FLAG_FROMONLYFOLDER = 2 /* found only by listing a folder dependency */
};

/* Flags of dependencylist_buildcollective and dependencylist_getfilteredsize. */
enum {
    DEPENDENCYLIST_NOFACTORY = 1,  /* leave factory externals out */
    DEPENDENCYLIST_LOWPRIORITY = 2 /* building: every entry low priority */
};

typedef struct _dependency {
    t_object d_ob;
    t_symbol *d_name;
    int32_t d_type;         /* four-character code; "fold" for a folder, 0 when unknown */
    t_atom_long d_flags;
    short d_path;           /* where the file was found, 0 when it was not */
    t_atom_long d_modtime;  /* disk modification date (seconds), 0 when unknown */
    t_atom_long d_size;     /* disk size in bytes */
    t_symbol **d_sources;   /* the files that use this one, without duplicates, first use first */
    long d_nsources;
    long d_sourcesroom;
    void *d_origins;        /* where it was named: patcher file, source and folder listing (private) */
} t_dependency;

typedef struct _dependencylist t_dependencylist;

/* Function of dependencylist_funall. */
typedef void (*t_dependency_fn)(t_dependency *d, void *arg);

void dependency_initclass(void);
void dependencylist_initclass(void);

t_dependency *dependency_new(t_symbol *name, uint32_t type, t_atom_long modtime, t_atom_long size, short path);
/* Adds a source (nothing when it is already there). */
void dependency_addsource(t_dependency *d, t_symbol *source);

t_dependencylist *dependencylist_new(t_object *patcher);
void dependencylist_refresh(t_dependencylist *x);
long dependencylist_getsize(t_dependencylist *x);
long dependencylist_getfilteredsize(t_dependencylist *x, long flags);
t_dependency *dependencylist_getindex(t_dependencylist *x, long index);
t_dependency *dependencylist_getnamed(t_dependencylist *x, t_symbol *name, const uint32_t *types, long ntypes);
void dependencylist_funall(t_dependencylist *x, t_dependency_fn fn, void *arg);
/* The patcher walk's entry points (file-usage handlers). */
void dependencylist_addfile(t_dependencylist *x, long flags, t_symbol *name, short path);
void dependencylist_addfilename(t_dependencylist *x, long flags, t_symbol *name);
void dependencylist_addfiletype(t_dependencylist *x, long flags, t_symbol *name, short path, t_symbol *type);
t_dependency *dependencylist_adddependency(t_dependencylist *x, t_symbol *name, short path, const uint32_t *types,
                                           long ntypes, long flags, t_symbol *source, long skipinvestigation);
void dependencylist_appendpatcher(t_dependencylist *x, t_object *patcher, t_symbol *source);
/* Writes the patcher and its dependencies into a collective being written (an xpcoll). 0, or -1
 * without a collective. */
long dependencylist_buildcollective(t_dependencylist *x, t_object *collective, long flags);

/* Whether an object's class is a factory external (class file property "q51factoryexternal" is
 * "yes"). */
long dependency_isfactoryexternal(t_symbol *name);

/* Patcher files loaded by dependency lists since start (for tests and measurements). */
long dependencylist_loadcount(void);

NOX_EXTERN_C_END

#endif
