/* Object classes by name: the search that ends every unknown class name of an object box
 * (`newload`), and the loading of external object bundles.
 *
 * A class name is made, in this order, as a class already registered in the "box" name space, as
 * a class defined by an external bundle found on the search path (loaded once, then made), as a
 * legacy class named by the object-name table's file name, or as an abstraction (a patcher file
 * of that name, loaded as a nested document with the arguments); otherwise the box gets
 * "No such object".
 *
 * External bundles are folders "name.kzo" whose shared object is loaded with the dynamic loader
 * (system/sysbundle.h); its function "main" defines the classes. A bundle that fails to load is
 * not tried again (nor reported again) until the low-priority queue has run; what its load wrote
 * to standard error is posted under the error.
 *
 * Main thread only. C-compatible. */
#ifndef NOX_FILES_CLASSLOAD_H
#define NOX_FILES_CLASSLOAD_H

#include <stdint.h>

#include "core/kernel/kernel_types.h"

NOX_EXTERN_C_BEGIN

/* Refusing old fragment externals (the global receiver's "disablecfmobjects"); 1 at start-up. */
extern char g_nox_disablecfmobjects;

/* ---- making an object of a class by name ---- */

/* newload_internal with setclass 1, then the loader's preset path and type (loader_setpath) are
 * cleared. The catch-all of the new-object receiver "#N". */
void *newload(t_symbol *classname, long argc, t_atom *argv);
/* The search: a loaded class, an external, a legacy class by file name, an abstraction (sent
 * "setclass" when setclass is non-zero); null after "%s: No such object" on the box being made. */
void *newload_internal(t_symbol *classname, long argc, t_atom *argv, long setclass);
/* A class of that name loaded in "box" (no case, external suffix stripped): *found 1 and the new
 * object (null when it could not be made). Memory low: *found 1, null. Else *found 0, null. */
void *auxtable_search(long *found, t_symbol *classname, long argc, t_atom *argv);
/* An object of the "box" class found by name without case (loading it when missing), or null. */
void *auxtable_checkname(const char *name, long argc, t_atom *argv);
/* The own name of the loaded "box" class found by name without case, or null. */
t_symbol *auxtable_checksym(t_symbol *classname);
/* Loads the external file and makes an object of the class by its name, else by the file name
 * without its external suffix; null when memory is low or nothing could be made. */
void *extload(const char *filename, short path, t_symbol *classname, long argc, t_atom *argv);

/* ---- loading external files ---- */

/* 0 when loaded; -1 (or the file layer's error) when the file is no loadable external. */
short external_load(const char *filename, short path, t_symbol *classname);
/* Loads the bundle folder `filename` in `path`; a memory image (non-null) is refused. 0 or -1. */
short external_bundleload(void *memory, const char *filename, t_symbol *classname, short path);
/* Refuses an old fragment external: posts "%s: loading old CFM externals disabled" while refusing
 * is on. Answers 0. */
short external_fragload(const char *filename, short path);
/* The memory of bundles that failed: 1 when this one failed since the low-priority queue last
 * ran; remembering one queues the clearing of the memory there. */
long external_loadfailcheck(short path, const char *filename);
void external_loadfailset(short path, const char *filename);
void external_loadfailclear(void);
/* Resource files: there are none on this platform; kept for callers. */
void external_close(short resfile);
/* The path id of the file that defined the "box" class, 0 when none or not loaded. */
short external_vol(t_symbol *classname);
/* 1 when the "box" class came from an external file. */
long IsExternal(t_symbol *classname);

/* ---- capture of what a failing bundle writes to standard error ---- */

/* Sends standard error to a fresh capture file (unless already sent there). */
void install_openredirect(void);
/* Gives standard error back. */
void install_closeredirect(void);
/* Posts each non-empty captured line as " %s" (at most 255 bytes a line) and removes the file. */
void install_postredirect(void);

/* ---- old entry points ---- */

/* Reports "force_install: no longer supported" as a bug; answers 0. */
long force_install(void);
void Install(void);
void newobject_reset(void);

/* Start-up: hands class lookup the file search, the external loader and the path conversion
 * (class_loader_sethooks). */
void classload_init(void);

NOX_EXTERN_C_END

#endif
