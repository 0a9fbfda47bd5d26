/* File search by name: finds a file asked for by a bare name (often without its suffix) and a list of
 * acceptable four-char types, in a fixed order: path names, the collective being loaded, the current
 * project, the open collectives, the default folder, the fast file cache, the search path (when slow
 * but complete searching is on) and, for standalone applications, the support path; the suffixes of
 * the listed types are tried when the bare name is not found.
 *
 * Name buffers hold at least MAX_PATH_CHARS bytes: on success the name found, on failure the name as
 * given. Searches return 0 when found and non-zero otherwise. Collectives and projects are reached
 * through hooks their layers set; with none set no collective matches and no project is current.
 * C-compatible. */
#ifndef NOX_FILES_LOCATEFILE_H
#define NOX_FILES_LOCATEFILE_H

#include "core/kernel/kernel_types.h"

NOX_EXTERN_C_BEGIN

struct _pathlink;

/* Collective-exclusive searching (the global receiver's "setoption" "searchformissingfiles" 0). */
extern long g_collective_exclusive;
/* Slow but complete searching ("useslowbutcompletesearching"). */
extern long g_nox_use_slow_but_complete_searching;

enum { LOCATEFILE_NOCOLLECTIVES = 1, LOCATEFILE_EXCLUSIVE = 2 };

short locatefile_extended(char *name, short *outpath, uint32_t *outtype, const uint32_t *typelist, short ntypes);
short locatefile_extended_flags(char *name, short *outpath, uint32_t *outtype, const uint32_t *typelist,
                                short ntypes, long flags);
short locatefile_extended_flags_internal(char *name, short *outpath, uint32_t *outtype, const uint32_t *typelist,
                                         short ntypes, long flags);
/* The patcher search: "noxb" and "TEXT", binary flag 1 for "noxb". */
short locatefile(char *name, short *outpath, short *binflag);
short locatefilelist(char *name, short *outpath, uint32_t *outtype, const uint32_t *typelist, short ntypes);
short locatefile_pathlist(struct _pathlink **list, char *name, short *outpath, uint32_t *outtype,
                          const uint32_t *typelist, short ntypes);
short locatefiletype(char *name, short *outpath, uint32_t type, uint32_t creator);
short locateanyfile(char *name, char *outname, short *outpath);
short path_searchanyfile(struct _pathlink **list, char *name, short *outpath);
short path_searchnoxfile(struct _pathlink **list, char *name, short *outpath, short *binflag);
short path_findfile(char *name, short path, short *resolvedpath, uint32_t *outtype, const uint32_t *typelist,
                    uint32_t creator, short ntypes, short followalias);
short path_searchfilelist(struct _pathlink **list, char *name, short *outpath, uint32_t *outtype,
                          const uint32_t *typelist, uint32_t creator, short ntypes, short followalias);
short path_searchpathname(char *name, short *outpath, uint32_t *outtype, const uint32_t *typelist, uint32_t creator,
                          short ntypes);
short path_pathlistextendedsearch(struct _pathlink **list, char *name, short *outpath, uint32_t *outtype,
                                  const uint32_t *typelist, short ntypes);
short path_xpcollextendedsearch(char *name, short *outpath, uint32_t *outtype, const uint32_t *typelist,
                                short ntypes, long *placeholder);
long path_fileisresource(void *ignored, short path);
short path_extension(const char *name, uint32_t *type, const uint32_t *typelist, short ntypes);
/* A "file://" URL for a file found by name; a tail from the first "#" (else "?") is kept. Every byte
 * outside the URL path characters is percent-encoded. 0, or -1 when the file is not found or the URL
 * would not fit MAX_PATH_CHARS. */
short path_tourl(const char *name, char *url);
/* "useslowbutcompletesearching". */
void locatefile_useslowbutcompletesearching(long on);

/* ---- hooks of the collective and project layers ------------------------------------------------------ */
/* A collective lookup: 0 when found, with the folder (the collective's volume id) and type; *placeholder
 * is 1 when the entry only stands in for a file normally found on disk. */
typedef short (*t_locatefile_collectivefn)(char *name, short *outpath, uint32_t *outtype, const uint32_t *typelist,
                                           short ntypes, long *placeholder);
typedef struct _locatefile_collectivehooks {
    t_locatefile_collectivefn open;    /* every open collective */
    t_locatefile_collectivefn loading; /* the collective of the current collective-load context */
    long (*isresource)(short path);    /* the collective was opened from a resource file */
} t_locatefile_collectivehooks;
/* The current project's search: *current is 0 when no project is current; else the result (0 found). */
typedef short (*t_locatefile_projectfn)(char *name, short *outpath, uint32_t *outtype, const uint32_t *typelist,
                                        short ntypes, long *current);
void locatefile_setcollectivehooks(const t_locatefile_collectivehooks *hooks);
void locatefile_setprojecthook(t_locatefile_projectfn fn);

NOX_EXTERN_C_END

#endif
