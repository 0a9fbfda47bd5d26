/* The loader: a file named by a path id and a name becomes a running document, chosen by its
 * four-char type (JSON patcher, message text, old binary, collective, project, external bundle).
 * It guards against a patcher file that contains itself, pads the arguments a nested patcher
 * receives, caches parsed patcher dictionaries while one outermost load runs, and sends the
 * loadbang of the new document once the outermost load has finished.
 *
 * Patchers are made by name (class "jpatcher" in the "nobox" name space, one atom: the "patcher"
 * dictionary) and told their file by the `filename` message. Services of higher layers (windows,
 * the text editor, collectives, projects, the recent-files list, "opened" objects) are reached
 * through hooks set at start-up; an unset hook fails quietly. External bundles are loaded by the
 * class loader (classload.h).
 * Main thread only. C-compatible. */
#ifndef NOX_FILES_LOADER_H
#define NOX_FILES_LOADER_H

#include <stdint.h>

#include "core/kernel/kernel_types.h"

NOX_EXTERN_C_BEGIN

struct _object;
struct _symbol;

/* Nesting depth of jpatcher_load_namespace; object boxes read it to know they are being made
 * during a file load. */
extern long g_jpatcher_loaddepth;
/* Set while an outermost lowload_type (or memload) runs. */
extern char g_loader_inlowload;
/* Counter that makes each $0 unique; argpad takes one value per call. Starts at 1000. */
extern t_atom_long g_nox_dollzerocount;
/* Cleared before every load. */
extern char g_nox_hidethisobject;
/* Set while a file with a positive path id (a collective entry) or a buffer is loaded; patchers
 * made meanwhile cannot be unlocked. Also set by the old binary reader for protected files. */
extern char g_nox_no_unlock;

/* ---- patcher files ---- */
t_object *jpatcher_load_namespace(const char *name, short path, long argc, t_atom *argv, t_symbol *name_space);
t_object *jpatcher_load(const char *name, short path, long argc, t_atom *argv);
t_object *jpatcher_load_frombuffer_namespace(const char *name, short path, const char *text, long length,
                                             long argc, t_atom *argv, t_symbol *name_space);
t_object *jpatcher_load_frombuffer(const char *name, short path, const char *text, long length, long argc,
                                   t_atom *argv);
t_object *jpatcher_load_fromdictionary_namespace(const char *name, short path, t_object *dictionary, long argc,
                                                 t_atom *argv, t_symbol *name_space);
t_object *jpatcher_load_fromdictionary(const char *name, short path, t_object *dictionary, long argc,
                                       t_atom *argv);
/* The cache key "name+path" as a symbol. */
t_symbol *jpatcher_jsonhash_getkey(const char *name, short path);
t_object *lowload_jpatcher_frombuffer(const char *text, long length);
t_object *lowload_jpatcher_frombuffer_withobexprototype(const char *text, long length, t_object *prototype);

/* ---- files of any type ---- */
void *lowload_type(const char *name, short path, uint32_t type, long argc, t_atom *argv, long openother);
void *lowload(const char *name, short path, long argc, t_atom *argv, long openother);
void *intload_type(const char *name, short path, uint32_t type, t_symbol *classname, long argc, t_atom *argv,
                   long openother);
void *intload(const char *name, short path, t_symbol *classname, long argc, t_atom *argv, long openother);
void *primload_type(const char *name, short path, uint32_t type);
void *primload(const char *name, short path);
long startupfile(const char *name, short path, uint32_t type);
void *fileload_extended(const char *name, short path, uint32_t type, long argc, t_atom *argv, t_noxerr *err);
void *fileload_unique(const char *name, short path, uint32_t type, long unique);
void *fileload_type(const char *name, short path, uint32_t type);
void *fileload(const char *name, short path);
void *stringload_unique(const char *name, long unique);
void *stringload(const char *name);
void *stringload_path_unique(const char *name, short path, long unique);
void *nameload_unique(const char *name, long argc, t_atom *argv, long show, long unique, t_noxerr *err);
void *nameload(const char *name, long argc, t_atom *argv, long show, t_noxerr *err);
void *nameload_unique_internal(const char *name, short path, uint32_t type, long argc, t_atom *argv, long show,
                               long unique, t_noxerr *err);
long dropload(const char *name, short path);
void menuload(void);
void *memload_type(t_handle h, long size, const char *name, uint32_t type, long argc, t_atom *argv);
void *memload(t_handle h, long size, long argc, t_atom *argv);

/* Pads a nested patcher's arguments: out gets ten atoms, the first a fresh $0. */
void argpad(long argc, const t_atom *argv, t_atom *out);
/* The ten symbols "#0" .. "#9". */
void crosshatch(t_atom *out);

/* ---- loadbang control ---- */
long loadbang_suspend(void);
void loadbang_resume(void);

/* ---- settings ---- */
void loader_setpath(uint32_t type, short path);
void loader_getpath(uint32_t *type, short *path);
long loader_setdisablesetoldreadatom(long flag);
void loader_startrecursecheck(void);
long loader_checkrecurse(const char *name);
void loader_collapserecurse(void);
t_object *loader_findtoplevelwindow(const char *name, short path);

/* ---- services of higher layers, set at start-up (null members fail quietly) ---- */
typedef struct _loader_hooks {
    /* The patcher of the first top-level patcher window whose "filepath" is fullpath, or null. */
    t_object *(*findwindow)(const char *fullpath);
    void (*jed_openfile)(const char *name, short path);
    void (*jed_binbuf)(void *binbuf, const char *name);
    void (*opened_load)(const char *name, short path, uint32_t type);
    void *(*xpcoll_open)(const char *name, short path, uint32_t type, long show, long argc, t_atom *argv);
    void (*project_load)(const char *name, short path);
    void (*project_unpack)(const char *name, short path);
    void (*recent_add)(const char *name, short path, uint32_t type, long flags);
    void (*setobexprototype)(t_object *prototype);
} t_loader_hooks;

/* Installs the hooks (copied); null removes them. */
void loader_sethooks(const t_loader_hooks *hooks);
/* A copy of the hooks installed, so that one layer can set its own and keep the others'. */
void loader_gethooks(t_loader_hooks *hooks);

NOX_EXTERN_C_END

#endif
