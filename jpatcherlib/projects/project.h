/* Projects: the project document (a kernel object of class `project` in "nobox"), its items by
 * category, its own search path and the file lookup that asks it before the global search.
 *
 * A project is a folder holding "%s.noxproj" and optional category folders. While a patcher of a
 * project is loaded or run, `event_getproject` answers that project, and the kernel's file search
 * asks it first (`project_object_locatefile`). C-compatible. */
#ifndef NOX_PROJECTS_PROJECT_H
#define NOX_PROJECTS_PROJECT_H

#include "core/kernel/kernel_types.h"

NOX_EXTERN_C_BEGIN

typedef struct _project t_project;
typedef struct _dataspec t_dataspec;

/* Path id of "no folder" (device projects) and of an item embedded in the device patcher. */
#define PROJECT_NOPATH 0x7fff

/* The six categories, in table order. */
enum {
    PROJECT_CAT_PATCHERS = 0,
    PROJECT_CAT_MEDIA,
    PROJECT_CAT_CODE,
    PROJECT_CAT_DATA,
    PROJECT_CAT_EXTERNALS,
    PROJECT_CAT_OTHER,
    PROJECT_NUMCATEGORIES
};

/* Item flags as reported to the view. */
enum {
    DATASPEC_FLAG_TOPLEVEL = 1,
    DATASPEC_FLAG_EXPLICIT = 2,
    DATASPEC_FLAG_LOCAL = 4,
    DATASPEC_FLAG_MISSING = 8,
    DATASPEC_FLAG_CHANGED = 16,
    DATASPEC_FLAG_MARK = 32
};

/* ---- start-up and shut-down (the kernel's class set-up calls them) ---- */
void project_init(void);
void project_shutdown(void);

/* ---- documents ---- */
/* Loads the project file name in path; a project already loaded from that file is sent "vis" and
 * answered. Null on failure. */
t_project *project_load(const char *name, short path);
/* The project of the current event (a project context, else the top patcher's "project"), or null. */
t_project *event_getproject(void);
t_symbol *project_getname(t_project *x);
/* The project folder's path id: 0 when none is known (a folder equal to the default folder is 0). */
short project_getprojectfolder(t_project *x);
long project_has_path(t_project *x);
/* The default folder for new projects (created when missing), 0 when it cannot be made. */
short project_get_defaultpath(t_project *x);
/* The preferences' accessors of "defaultprojectsfolder" (device 0) and "defaultstagedevicesfolder"
 * (device 1): out and text hold at least MAX_PATH_CHARS bytes. */
void project_getdefaultpotentialpath(char *out, long device);
void project_setdefaultpotentialpath(char *text, long device);

/* ---- items ---- */
t_dataspec *project_create_dataspec(t_project *x, t_symbol *name, t_symbol *kind, long isexplicit, long local,
                                    long toplevel, short path);
t_dataspec *project_create_dataspec_forfile(t_project *x, t_symbol *name, t_symbol *kind, long isexplicit,
                                            long local, long toplevel, short located, short stored);
/* Files an item under the first category accepting its kind: 0, or -1 (the item stays the caller's). */
long project_add_dataspec(t_project *x, t_dataspec *spec);
void project_delete_dataspec(t_project *x, t_dataspec *spec, long force);
/* The category folder (created when missing): its path id, 0 without a project folder. */
short project_getpathforcategory(t_project *x, t_symbol *category);
/* The category a file kind belongs to (index, or -1 for none). */
long project_category_for_filekind(t_symbol *kind);
/* An item's name, kind, stored path and flag bits. */
t_symbol *dataspec_getname(const t_dataspec *spec);
t_symbol *dataspec_getkind(const t_dataspec *spec);
short dataspec_getpath(const t_dataspec *spec);
long dataspec_getflags(const t_dataspec *spec);

/* Adds a file as an explicit item after row `index` of its category (appended when < 0): 1 when
 * a new item was filed, else 0 (an existing item of that name only becomes explicit). The item
 * goes to *out when out is given. */
long project_add_file(t_project *x, t_symbol *name, short path, long index, t_dataspec **out);
/* The implicit items a patcher item's "dependency_cache" names (with `showdependencies`). */
void project_add_dependencies_forspec(t_project *x, t_dataspec *spec);
/* Drops the item as a parent, adds its dependencies again and removes the orphaned implicit items. */
void project_update_dependencies_forspec(t_project *x, t_dataspec *spec);
/* Opens an item (an open one is sent "front"): 1 when opened. */
long project_open_dataspec(t_project *x, t_dataspec *spec);
/* Watches an item's file (replacing its watcher); missing and embedded items get none. */
void project_watch_dataspec(t_project *x, t_dataspec *spec);
void project_watch_dataspec_forfile(t_project *x, t_dataspec *spec, const char *name, short path);
/* Copies or moves a file under its own name into a category's folder; its path id, or 0. */
short project_copylocalfile(t_project *x, const char *name, short path, t_symbol *category);
short project_movelocalfile(t_project *x, const char *name, short path, t_symbol *category);

/* ---- the project file ---- */
struct _dictionary;
/* The project as one dictionary ("serialize"): a new dictionary, or null. */
struct _dictionary *project_serialize(t_project *x);
struct _dictionary *project_serialize_contents(t_project *x);
struct _dictionary *project_serialize_searchpath(t_project *x);
/* Applies a project dictionary ("deserialize"); a different "name" applies nothing. */
void project_deserialize(t_project *x, struct _dictionary *d);
void project_deserialize_contents(t_project *x, struct _dictionary *d);
void project_deserialize_searchpath(t_project *x, struct _dictionary *d);
/* Runs the messages of "openactions.txt" in the project folder: 0, or an error (nothing ran). */
t_noxerr project_openactions_read(t_project *x);
/* Opens "openactions.txt" in the text editor ("showopenactions"), made empty when missing. */
void project_openactions_open(t_project *x);

/* ---- search path and lookup ---- */
short project_object_locatefile(t_project *x, char *name, short *outpath, uint32_t *outtype,
                                const uint32_t *typelist, short ntypes, long flags);
short project_locatefile_flags(t_project *x, char *name, short *outpath, uint32_t *outtype,
                               const uint32_t *typelist, short ntypes, long *local, long flags);
short project_locatefile_extended(char *name, short *outpath, uint32_t *outtype, const uint32_t *typelist,
                                  short ntypes, long flags);
long project_locate_dataspec(t_project *x, t_dataspec *spec, char *name, short *outpath, long *local);
long project_searchpath_doadd(t_project *x, t_symbol *name, long recursive, long index, long enabled,
                              t_symbol *label);
void project_searchpath_rebuild(t_project *x);
short path_resolvefile_recursive(char *name, short folder, short *outpath);
/* Relative names between a folder and a file (full names); 0, or -1 with empty outputs. */
short path_torelativepath(const char *folder, const char *file, char *out);
short path_fromrelativepath(short folder, const char *name, char *outname, short *outpath);

/* ---- new projects, device projects, archives ---- */
struct _binbuf;
struct _dependencylist;
/* Makes a project folder `name` in `folder` and its project. A folder of that name that holds
 * anything is never touched: the first free "name-N" is taken with a warning (an empty one is reused
 * when `replace` is set). Null on failure. */
t_project *project_newatpath(const char *name, short folder, long noautoopen, long replace);
/* The folder dialog, then project_newatpath: null when cancelled or on failure. */
t_project *project_newfrommenu(void);
/* A new project holding the patcher (saved into its "patchers" folder with the files its objects
 * use); the given patcher is freed once saved. */
t_project *project_newfrompatcher(t_object *patcher);
/* Inside the host: whether the project's device patcher belongs to a host device. */
long project_is_device(t_project *x);
t_project *project_newfromdevice(const char *name, t_object *devicepatcher);
t_project *project_newfrompatcherdictionary(t_object *devicepatcher, struct _dictionary *d);
void project_embed_in_existing_patcher(t_project *x);
/* Unpacks a project archive into the default projects folder and loads it ("opennoxzip"). */
t_project *project_unpack(const char *archive, short path);
/* Evaluates a text of file-usage messages into a dependency list through the "#CX" relay. */
void project_copyobjectfiles(t_project *x, struct _dependencylist *list, struct _binbuf *text);
/* Reveals the project file in the file manager. */
void project_reveal(t_project *x);
/* Item walks: rename the device item after its patcher's file name; count top-level items. */
long project_itfn_fixpatcherspecname(t_project *x, t_dataspec *spec);
long project_itfn_counttoplevel(t_project *x, t_dataspec *spec, long *count);
void *project_getdependencylist(t_project *x);
long project_add_spec_to_dependencylist(t_project *x, t_dataspec *spec, void *list);

/* ---- organisation, consolidation, snapshots ---- */
/* Moves the files of the project folder into their category folders: 1 when anything moved. With
 * `all`, files that are not items are taken too. */
long project_organize(t_project *x, long all);
/* Organises when `autoorganize` is set (keeping the folder watchers), else frees the watchers. */
void project_organize_setup(t_project *x, long all);
/* "consolidate" (1, 0), "deconsolidate" (0, 0) and "snapshot" (1, 1): 1 when it ran. */
long project_consolidate(t_project *x, long consolidate, long snapshot);
/* A copy of the project folder under a new name in `folder` (0: the default folder), loaded. */
t_project *project_clone(t_project *x, const char *name, short folder);
/* The device file with the frozen patcher, zipped into the archive: 0, or nonzero on failure. */
long project_freezedevice_and_ziptofile(t_project *x, const char *devicefile, short path, const char *archive);
/* Deletes the empty category folders; answers the project folder. */
short project_managefolders(t_project *x);

NOX_EXTERN_C_END

#endif
