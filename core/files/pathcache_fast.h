/* The fast path cache: an in-memory index of the files of every search folder, so that a file asked
 * for by name is found without touching the disk.
 *
 * Three tables: path id -> folder entry (owns its file entries), lower-case base name (the name
 * without the suffix of its type) -> the file entries sharing it in the order added, lower-case
 * whole name -> the first file entry of that name. Each folder entry watches its folder; a change
 * calls the cache's folder-changed function with the folder's path id (on the main thread).
 *
 * Built, changed and asked on the main thread; one lock of the cache guards adding and removing
 * folders, lookups and the signature reads that the file database's threads make. The tables grow
 * with their contents. The cache and the folder entries are kernel objects of the classes
 * "pathcache_fast" and "folder_entry" ("nobox"). C-compatible. */
#ifndef NOX_FILES_PATHCACHE_FAST_H
#define NOX_FILES_PATHCACHE_FAST_H

#include "core/kernel/kernel_types.h"

NOX_EXTERN_C_BEGIN

typedef struct _pathcache_fast t_pathcache_fast;
typedef struct _folder_entry t_folder_entry;
typedef struct _file_entry t_file_entry;

/* file_entry: one file of a folder. */
struct _file_entry {
    uint32_t type;
    t_symbol *name;      /* as listed, case kept */
    t_symbol *lowername; /* the whole name in lower case */
    t_symbol *basename;  /* lower case, without the suffix of its type */
    short path;
    short stale;         /* the file was missing at a lookup */
    long flags;          /* PATHCACHE_DUPLICATE, PATHCACHE_WARNED */
    t_atom_ulong moddate;
    t_atom_ulong size;
    t_folder_entry *folder;
};

enum { PATHCACHE_DUPLICATE = 1, PATHCACHE_WARNED = 2 };

typedef void (*t_pathcache_folderchanged)(void *data, short path);

t_pathcache_fast *pathcache_fast_new(void);
void pathcache_fast_free(t_pathcache_fast *x);
/* The change function (the name is spelled this way). */
void pathacache_fast_setfolderchangedcallback(t_pathcache_fast *x, t_pathcache_folderchanged fn, void *data);
/* Indexes one folder (replacing an earlier index of it); -1 when it cannot be listed. */
t_noxerr pathcache_fast_addfolder(t_pathcache_fast *x, short path);
t_noxerr pathcache_fast_removefolder(t_pathcache_fast *x, short path);
/* Finds a file by name (buffer of MAX_FILENAME_CHARS, given back as found) among the types (count 0
 * or less: any). 0 with the folder and type, -1 when not found. */
short pathcache_fast_locatefile(t_pathcache_fast *x, char *name, short *outpath, uint32_t *outtype,
                                const uint32_t *typelist, short count);
/* A new string (sysmem_freeptr): the MD5 of the folder's names, dates and sizes; -1 when the folder is
 * unknown or has no files. */
t_noxerr pathcache_fast_getfoldersignature(t_pathcache_fast *x, short path, char **signature);
t_folder_entry *pathcache_fast_getfolderentry(t_pathcache_fast *x, short path);
t_noxerr pathcache_fast_getfolderlatestmoddate(t_pathcache_fast *x, short path, t_atom_ulong *date);
t_noxerr folder_entry_getlatestmoddate(t_folder_entry *f, t_atom_ulong *date);
/* The number of distinct lower-case file names. */
long pathcache_fast_getsize(t_pathcache_fast *x);
void folder_entry_removefile(t_folder_entry *f, t_file_entry *file);
/* Debugging output to the system log. */
void pathcache_fast_dump(t_pathcache_fast *x);
void pathcache_fast_dumpfolder(t_pathcache_fast *x, short path);
void pathcache_fast_dumpsignatures(t_pathcache_fast *x);

/* For tests: the folder entry's watcher (null when none could be made). */
struct _filewatcher *folder_entry_getwatcher(t_folder_entry *f);

NOX_EXTERN_C_END

#endif
