/* Search path lists and the default search path.
 *
 * Files are found by name on lists of folders: the search path (every folder the file search looks
 * in), the default path (the folder of the document being loaded; path id 0 names its first entry),
 * the support path of a standalone application and the startup, help and action lists. A list is
 * a singly linked chain of `t_pathlink` entries, each folder at most once; the functions take the
 * address of the list's first-entry pointer (`path_getsearchlist()` and its neighbours).
 *
 * The lists are built by path_init (the maker's folder and the application folder) and
 * path_initprefs (the package sub-folders), and change through the add and remove operations
 * below and the folder-changed callback of the fast file cache. Every append to and removal from
 * the search list is told to the clients that exist (the fast cache, the file database, the remote
 * path sync), through hooks they set.
 *
 * Main thread; the lists carry no lock (path id 0 is resolved from an atomic copy of the default
 * list's head, so the path table may be asked from any thread). C-compatible. */
#ifndef NOX_FILES_SEARCHPATH_H
#define NOX_FILES_SEARCHPATH_H

#include "core/kernel/kernel_types.h"

NOX_EXTERN_C_BEGIN

struct _linklist;
struct _dictionary;
struct _eventcontext;

/* pathlink: one entry of a path list. */
typedef struct _pathlink {
    short id;               /* the folder */
    short root;             /* the top folder under which the entry was added (its own id for a top entry) */
    long mark;              /* scratch mark of a rescan */
    struct _pathlink *next; /* next entry */
    short parent;           /* the folder whose subfolder this is (0 for a top entry) */
    short recursive;        /* top entry: its subfolders were added too; 1 for every subfolder entry */
} t_pathlink;

/* List numbers of path_addnamed and path_makefromsymbol (other numbers select nothing). */
enum { PATHLIST_STARTUP = 0, PATHLIST_SEARCH = 1, PATHLIST_STARTUP2 = 2, PATHLIST_HELP = 3 };

/* The package sub-folders added to the search path, in this order. */
#define PACKAGES_SUBFOLDER_COUNT 12
/* The most entries of "packages.txt" that are taken. */
#define PACKAGES_LIST_MAX 14

/* ---- the lists ------------------------------------------------------------------------------------- */
t_pathlink **path_getsearchlist(void);
t_pathlink **path_getdefaultlist(void);
t_pathlink **path_getstartuplist(void);
t_pathlink **path_gethelplist(void);
t_pathlink **path_getactionlist(void);
t_pathlink **path_getsupportlist(void);

/* ---- start-up ----------------------------------------------------------------------------------------- */
/* Adds the package sub-folders to the search path (the start-up step after the object classes). */
void path_initprefs(void);

/* ---- building and removing ------------------------------------------------------------------------- */
/* Adds folder id to list, with all its subfolders when recursive is non-zero. A recursive build from
 * a volume root is refused with an error; id 0 does nothing. */
void path_build(t_pathlink **list, short id, long recursive);
/* path_build on the search list; a non-zero slot also keeps the folder's name in that search-path
 * preference slot (searchpath_slots.h). 0. */
short path_addpath(short id, long recursive, long slot);
/* Resolves an existing folder's path name and builds list listnumber from it; the resolver's error, else 0. */
short path_addnamed(long listnumber, const char *pathname, long recursive);
short path_makefromsymbol(long listnumber, t_symbol *s, long recursive);
/* Removes from the search list every entry whose root is id (the folder and all added under it). */
void path_removepath(short id);
void path_removenamed(long ignored, const char *pathname);
/* Removes the first entry holding id; with children, first every entry below it. */
void path_remove(t_pathlink **list, short id, long withchildren);
void path_removechildren(t_pathlink **list, short parent);
void path_removefromlist(t_pathlink **list, short root);
/* Appends one non-recursive entry whose root is the first search entry's id. */
void path_addsearchpath(short id, short parent);

/* ---- the default path -------------------------------------------------------------------------------- */
/* A negative id empties the default list and builds it from id; 0 and positive ids change nothing. */
void path_setdefault(short id, long recursive);
void path_restoredefault(short id);
/* The first default entry's id, 0 when the list is empty. */
short path_getdefault(void);
/* Replaces the default list by a copy of list. */
void path_setdefaultlist(t_pathlink *list);

/* ---- walking and asking ----------------------------------------------------------------------------- */
/* id 0: the first entry's id; else the id after the entry holding id. 0, or -1 at the end or when id is
 * not in the list. */
short path_getnext(t_pathlink **list, short *id);
long path_listcount(t_pathlink **list);
t_pathlink *path_topathlink(short id);
t_pathlink *path_getnextlink(t_pathlink **list, t_pathlink *link);
/* The first search entry that is root or a direct subfolder of root and whose folder is named name. */
short path_nameinpath(const char *name, short root, short *out);
/* The first search entry at any depth whose folder is named name. */
short nameinpath(const char *name, short *out);
/* The application's named folder: in the application folder, in its "support" folder, in the maker's
 * folder, then anywhere on the search path. 0 and the id, or -1. */
short path_sysnameinpath(const char *name, short *out);
/* The search path of the current event context (a collective being loaded, else the current project):
 * the count, with a new array of ids the caller frees; 0 when nothing applies. */
long path_getsearchpath_forcontext(long *count, short **ids);

/* ---- list helpers ------------------------------------------------------------------------------------ */
t_pathlink *pathlink_new(short id, short root, short parent, short recursive);
void pathlink_free(t_pathlink *link);
void path_freelist(t_pathlink **list);
t_pathlink *path_copylist(t_pathlink *list);
void path_settemp(t_pathlink **list, short id, long mark);
void path_settemp_children(t_pathlink **list, short parent, long mark);
void path_addtoskiplist(t_symbol *name);
long path_checkskiplist(t_symbol *name);
void path_enableskiplist(long on);
void path_setpermanent(short id);

/* ---- printing ---------------------------------------------------------------------------------------- */
/* Posts " %s" with each entry's absolute name. */
void path_printlist(t_pathlink **list);
/* Posts " %s" with the absolute name of path_sysnameinpath(name), or " <no named path>". */
void path_printnamed(const char *name);
/* A new text handle: each entry's absolute name and a line feed, then a zero byte. */
t_handle path_tobuffer(t_pathlink **list);

/* ---- packages ---------------------------------------------------------------------------------------- */
/* A new list (LINKLIST_FLAG_KEEP; items are path ids cast to pointers) of the folders called name:
 * extra itself when negative, the application's named folder when extra is positive, then the
 * sub-folder name of every package in root order. The caller frees it with object_free. */
struct _linklist *packages_getsubpathlist(const char *name, long extra);
/* Every file whose name ends in exactly suffix, in the folders of packages_getsubpathlist: a
 * dictionary from the name without suffix to the atoms {file name, base name, path id}, ordered by
 * the first letter ignoring case; a later file of a base name replaces the record in its place.
 * The list and the dictionary go to the caller when asked for, else they are freed. */
t_noxerr packages_getsubpathcontents(const char *name, const char *suffix, long extra, struct _linklist **list,
                                     struct _dictionary **dict);
/* Adds the package sub-folders to the search path, recursively. */
void packages_path_build(void);

/* ---- handlers of the global receiver ---------------------------------------------------------------- */
/* "sendapppath": the object bound to s gets a message whose selector is the application folder's
 * absolute name with a final "/". */
void path_sendapppath(t_symbol *s);
/* "pathtest": names s in the default path; posts "result is %d" and, on success, the file name. */
void path_test(t_symbol *s, long n);
/* "dumppathcache": the fast cache posts its contents to the system log. */
void path_dumppathcache(void);
/* "setactionpath": does nothing. */
void path_setactionpath(t_symbol *s);
/* "paths": posts the lists. */
void path_printpaths(void);

/* ---- clients of the search list ------------------------------------------------------------------- */
/* A client told about the search list: add (a folder joined; top is 1 for a top entry), remove (a folder
 * left) and refresh (a watched folder changed). Any function may be null. */
typedef struct _pathlist_client {
    void (*add)(short id, short recursive, long top);
    void (*remove)(short id, long top);
    void (*refresh)(short id);
} t_pathlist_client;
enum { PATHLIST_CLIENT_CACHE = 0, PATHLIST_CLIENT_DATABASE = 1, PATHLIST_CLIENT_REMOTE = 2 };
/* Sets (or, with null, clears) a client. The remote client is told only about top entries. */
void path_setlistclient(long which, const t_pathlist_client *client);
/* The fast cache's "dumppathcache" service. */
void path_setdumphook(void (*fn)(void));

/* The search path of a context: the collective layer answers for a collective-load context (1 with a
 * count and a new array when it decides), the project layer for the current project. */
typedef long (*t_path_contextsearch)(struct _eventcontext *context, long *count, short **ids);
typedef long (*t_path_projectsearch)(long *count, short **ids);
void path_setcontextsearchhooks(t_path_contextsearch collective, t_path_projectsearch project);
/* The two hooks set, so that one layer can set its own and keep the other's. */
void path_getcontextsearchhooks(t_path_contextsearch *collective, t_path_projectsearch *project);

/* Builds the fast file cache over the search path (start-up step after the "init" folders): a cache
 * that exists already is logged ("error: s_pathcache_fast is already allocated!") and replaced. The
 * cache then follows every change of the search list. */
void path_buildcache(void);
/* The fast file cache of the search path, null until path_buildcache. */
struct _pathcache_fast *path_getpathcache(void);
/* "enablepathcache" (does nothing: the cache is always enabled) and "getenablepathcache" (sends "int"
 * with the flag, 1, to the object bound to s). */
void path_enablepathcache(long on);
void path_getenablepathcache(t_symbol *s);

/* The callback the fast cache calls when a watched folder changed (data unused). */
void path_pathcache_notifyfolderchanged(void *data, short id);

NOX_EXTERN_C_END

#endif
