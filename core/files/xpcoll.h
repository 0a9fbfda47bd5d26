/* Collectives: one container file carrying a patcher with the files it uses, opened as a read-only
 * volume. Every open collective has a volume id (10 and up), a positive path id that the path layer
 * hands back here whenever a file is looked up, typed or opened in that volume.
 *
 * The container: a header chunk "kz@c" (size 16) holding the 8-byte offset of the directory, the
 * entries' bytes back to back from offset 16, then the directory chunk "dlst" holding one "dire"
 * chunk per entry, each a run of field chunks (docs/collectives.md lists them). Integers are
 * big-endian; a chunk is a 4-byte tag, a 4-byte size counting its 8 header bytes, then the payload.
 *
 * Everything here runs on the main thread. Results are 0 or -1 (or a file error). C-compatible. */
#ifndef NOX_FILES_XPCOLL_H
#define NOX_FILES_XPCOLL_H

#include "core/kernel/kernel_types.h"

NOX_EXTERN_C_BEGIN

struct _sysfile;
struct _eventcontext;

/* Entry flags. */
enum {
    XPCENTRY_FLAG_LOAD = 1,         /* a patcher opened when the collective is loaded */
    XPCENTRY_FLAG_RESOURCE = 2,     /* a resource copied from a resource file: never found by name */
    XPCENTRY_FLAG_RESFILE = 4,      /* listed from an old resource-file collective */
    XPCENTRY_FLAG_MAIN = 16,        /* the collective's own patcher: the lookup with no name */
    XPCENTRY_FLAG_LOWPRIORITY = 32  /* a disk file of the same name is preferred */
};

/* The path id of a collective whose source is memory. */
#define XPCOLL_MEMORY_PATH 32767

/* One entry of a collective (xpcoll_internal.h has the record). */
typedef struct _xpcentry t_xpcentry;
/* An open collective: a kernel object of class "xpcoll" (xpcoll_internal.h has the record). */
typedef struct _xpcoll t_xpcoll;

/* The client callback of a collective: receives each object its load makes; its result is the
 * entry's result. */
typedef long (*t_xpcoll_clientfn)(void *arg, t_xpcoll *x, t_object *loaded);

/* ---- start-up and shut-down ---- */
/* Volume counter 10, empty registry, the "kz@c" sniffer (kept when one exists), the global temporary
 * folder "kzt" made afresh in the temporary folder, and the path layer's hooks. */
void xpcoll_init(void);
/* Shut-down step: nothing to do. */
void xpcoll_close(void);
void xpcoll_inittemppath(void);
void xpcoll_addtemppathtosearchpath(void);
void xpcoll_deltempfiles(void);
/* Debug printing of every directory read (the global receiver's "dumpxpcolls"). */
void xpcoll_setdebug(long flag);

/* ---- opening and lifetime ---- */
t_xpcoll *xpcoll_open(const char *name, short path, uint32_t type, long load, long argc, t_atom *argv);
/* A collective over a file already open (memory): types "noxc", "kz@c" and "kzfr" have their
 * directory read, any other makes a single entry over the whole file. The collective owns the file
 * from then on; on failure the caller keeps it. */
t_xpcoll *xpcoll_opensysfile(const char *name, uint32_t type, struct _sysfile *file, long load, long argc,
                             t_atom *argv);
/* The first open collective holding an entry called name; else, with a handle and create, a memory
 * collective holding a copy of the handle's bytes under that name (freed 60 s after its last
 * dereference). */
t_xpcoll *xpcoll_fromnameddata(t_handle h, long create, const char *name);
void xpcoll_reference(t_xpcoll *x);
void xpcoll_dereference(t_xpcoll *x);
void xpcoll_setclientcallback(t_xpcoll *x, void *arg, t_xpcoll_clientfn fn);

/* ---- loading ---- */
long xpcoll_load(t_xpcoll *x, long argc, t_atom *argv);
long xpcoll_loadpatchers(t_xpcoll *x, long argc, t_atom *argv);
long xpcoll_copyassets(t_xpcoll *x);
long xpcoll_copyresources(t_xpcoll *x);
long xpcoll_copyjavastuff(t_xpcoll *x);
long xpcoll_copylibraries(t_xpcoll *x);

/* ---- lookups ---- */
t_xpcoll *xpcoll_fromvolid(short vol);
short xpcoll_getvol(t_xpcoll *x);
short xpcoll_newvolid(void);
short xpcoll_voltoname(short vol, char *dst);
t_xpcoll *xpcoll_fromname(const char *name);
t_xpcentry *xpcoll_getnamedentry(t_xpcoll *x, const char *name);
t_xpcentry *xpcoll_gettypenamedentry(t_xpcoll *x, const char *name, uint32_t type);
t_xpcentry *xpcoll_getnamedentry_lowercase(t_xpcoll *x, const char *name);
long xpcoll_hasname(t_xpcoll *x, const char *name, uint32_t type);
/* Looks the name up; when found stores the entry and the collective and answers 1, else 0. */
short xpcoll_searchopen(t_xpcoll *x, const char *name, t_xpcentry **entry, t_xpcoll **coll);
/* Every entry whose lowered name contains part: a new array (sysmem_freeptr) and its count. */
void xpcoll_getmatchingentries(t_xpcoll *x, const char *part, t_xpcentry ***entries, long *count);
short xpcoll_filesearch(const char *name, short vol, short *path, uint32_t *type, const uint32_t *types,
                        short ntypes, long *lowpriority);
/* The file in the collective a patcher is loading from (innermost paste context of kind 10 with a
 * volume): 0 when found (name may gain a suffix), else 1. */
short event_locatefile_collectiveload(char *name, short *path, uint32_t *type, const uint32_t *types,
                                      short ntypes);
short xpcoll_gettype(const char *name, short vol, const uint32_t *types, short ntypes, uint32_t *type);
short xpcoll_openfile(const char *name, short vol, struct _sysfile **file, short permission);
short xpcoll_openentry(t_xpcoll *x, t_xpcentry *e, struct _sysfile **file);
short xpcoll_gettemppath_forinstance(t_xpcoll *x);
long xpcoll_istemppath(short path);
short xpcoll_seek(t_xpcoll *x, long offset);
short xpcoll_seekto(t_xpcoll *x, long offset);
/* Whether the collective of a volume id was opened from a resource file. */
long xpcoll_sourcetype(short vol);

/* ---- entries ---- */
const char *xpcentry_getname(const t_xpcentry *e);
uint32_t xpcentry_gettype(const t_xpcentry *e);
long xpcentry_getflags(const t_xpcentry *e);
uint32_t xpcentry_getsize(const t_xpcentry *e);
uint32_t xpcentry_getoffset(const t_xpcentry *e);
long xpcoll_getnumentries(t_xpcoll *x);
t_xpcentry *xpcoll_getentry(t_xpcoll *x, long index);
t_symbol *xpcoll_getname(t_xpcoll *x);

/* ---- writing (xpcoll_write.cpp) ----
 * A collective being written has volume id 0: lookups never search it. Every write is checked: a
 * short or failed write, or an entry whose offset or size would pass 4 GiB, fails the build. A
 * failed add answers null (or the error); from then on adds answer null and xpcoll_endwrite
 * answers -1 and leaves the target as it was (an existing file byte for byte, a new file deleted).
 * The entry an add answers stays valid until the next add. */
short xpcoll_beginwrite(const char *name, short path, t_xpcoll **x);
short xpcoll_beginwritetofilehandle(const char *name, short path, struct _sysfile *file, t_xpcoll **x);
t_xpcentry *xpcoll_addhandle(t_xpcoll *x, t_handle h, const char *name, uint32_t type, uint32_t resourcetype,
                             long resourceid, long flags, t_atom_long date);
t_xpcentry *xpcoll_addfilehandle(t_xpcoll *x, const char *name, struct _sysfile *file, uint32_t type,
                                 t_atom_long date, long flags);
short xpcoll_addfile(t_xpcoll *x, const char *filename, const char *entryname, short path, uint32_t type,
                     t_atom_long date, long flags);
short xpcoll_addmachoextern(t_xpcoll *x, const char *bundlename, short path, t_atom_long date, long flags);
short xpcoll_addmachoresources(t_xpcoll *x, const char *bundlename, const char *stem, short path,
                               t_atom_long date, long flags);
short xpcoll_addwinextern(t_xpcoll *x, const char *stem, long flags, uint32_t type);
short xpcoll_endwrite(t_xpcoll *x);
short xpcoll_duplicate(t_xpcoll *source, t_xpcoll *destination);
/* Registers (or with an empty class name removes) the encryptor class of a file type. */
short xpcoll_setencrypt(uint32_t type, t_symbol *classname);

/* ---- external bundles and resources (xpcoll_write.cpp) ---- */
/* Loads the bundle entry name (type "iNoX") of the collective of volume path: rebuilt into the
 * global temporary folder and loaded from there. -1 when there is none or the rebuild fails. */
short xpcoll_extload(const char *name, t_symbol *classname, short path);
short xpcoll_machoload(t_xpcoll *x, t_xpcentry *e, t_symbol *classname);
/* Rebuilds the bundle folder bundlename in destination from the pieces of the placeholder entry
 * (its name is entryname): Contents/Info.plist, Contents/PkgInfo, Contents/Linux/<stem>.so,
 * Contents/Resources only for resource pieces. 0, -1 or the open error. */
short xpcoll_writemachoextern(t_xpcoll *x, t_xpcentry *e, const char *entryname, const char *bundlename,
                              short destination, long setdate);
short xpcoll_copymachoextern(t_xpcoll *x, t_xpcentry *e, short destination);
long xpcentry_ismachosubfile(const t_xpcentry *e);
/* Adds every resource of a resource file (except "cfrg" and "vers") as an entry of type "rsrc". */
short xpcoll_addresfile(t_xpcoll *x, const char *filename, short path, uint32_t type, t_atom_long date);
/* Lists the resources of a resource-file collective as its entries. */
short xpcoll_resdirectory(t_xpcoll *x);
/* The open collective whose resource file has that number, or null. */
t_xpcoll *xpcoll_resfile(long number);
long xpcoll_copyrsrcentry(t_xpcoll *x, t_xpcentry *e);
long xpcoll_resextload(t_xpcoll *x, void *ignored, t_symbol *classname);

/* ---- merging with files on disk (xpcoll_merge.cpp) ---- */
/* The hook that makes open patchers of a file name update after a merge wrote it (the model layer
 * sets it at start-up). */
typedef void (*t_xpcoll_updatefn)(t_symbol *filename);
void xpcoll_setupdatehook(t_xpcoll_updatefn fn);
long xpcoll_initmerge(t_xpcoll *x, long flags);
long xpcoll_merge(t_xpcoll *x, t_object *client, short path, const char *foldername, long flags);
long xpcoll_numconflicts(t_xpcoll *x);
long xpcoll_numunresolvedconflicts(t_xpcoll *x);
void xpcoll_updatenumconflicts(t_xpcoll *x);
void xpcoll_dirtynumconflicts(t_xpcoll *x);
long xpcoll_nummergeaction(t_xpcoll *x, long action);
long xpcoll_nummergeactionusecollective(t_xpcoll *x);
long xpcoll_nummergeactionusedisk(t_xpcoll *x);
long xpcoll_haslowpriority(t_xpcoll *x);
void xpcoll_renameentry(t_xpcoll *x, const char *oldname, const char *newname);
long xpcentry_mergestate(const t_xpcentry *e);
long xpcentry_isconflict(const t_xpcentry *e);
long xpcentry_isunresolvedconflict(const t_xpcentry *e);
long xpcentry_mergeaction(const t_xpcentry *e);
void xpcentry_setmergeaction(t_xpcentry *e, long action);
/* The entry's own modification date, and the disk file the merge preparation found for it (path 0,
 * date 0 and size 0 when none). */
void xpcentry_getversions(const t_xpcentry *e, t_atom_long *date, short *diskpath, t_atom_long *diskdate,
                          t_atom_long *disksize);

/* ---- the standalone application (start-up steps) ---- */
/* Opens the application's own collective (single_filename, in the application folder) without loading it. */
void single_open(void);
/* Loads the standalone collective's patchers when it was opened, else answers whether its file exists. */
long single_checkappforfiles(void);
/* In standalone mode, queues single_checkappforfiles as a low-priority call. */
void kernel_init(void);

NOX_EXTERN_C_END

#endif
