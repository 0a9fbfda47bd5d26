// The project record, its items and search-path entries, shared by the project's files. C++ only.
#ifndef NOX_PROJECTS_PROJECT_INTERNAL_H
#define NOX_PROJECTS_PROJECT_INTERNAL_H

#include <array>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/kernel/object.h"
#include "jpatcherlib/projects/project.h"
#include "system/systime.h"

struct _pathcache_fast;
struct _qelem;

// One file of the project. Owned by its category list (or, before it is filed, by its maker).
struct _dataspec {
    t_symbol *name = nullptr;
    t_symbol *kind = nullptr; // "file" when unknown
    int32_t toplevel = 0;
    int32_t isexplicit = 0; // added by the user (else a dependency of another item)
    int32_t local = 0;      // the project keeps its own copy
    int32_t missing = 0;
    int32_t changed = 0; // the local/global state changed when last located
    std::vector<t_dataspec *> parents; // items that depend on this one (not owned)
    t_object *openpatcher = nullptr;
    int32_t reopen = 0;
    int32_t nodependencycache = 0;
    int32_t mark = 0;
    t_object *watcher = nullptr;
    short path = 0; // 0: to be located; PROJECT_NOPATH: embedded in the device patcher
    // Where the file was found when the item was made or last located (0: not known). Filing
    // watches that file at once instead of searching for it a second time.
    short located = 0;
    t_object *embedded = nullptr;
};

// One entry of the project's search path. Owned by the project's list; invariants: at most one
// entry per folder id, and the project's own folder (self) is entry 0, recursive and enabled.
struct ProjectSearchEntry {
    t_project *owner = nullptr;
    t_symbol *name = nullptr; // the folder's full name; "<none>" for an empty slot
    short path = 0;
    char recursive = 0;
    char enabled = 0;
    char self = 0;
    t_symbol *label = nullptr;
};

// What the project keeps beside its object header (containers and the cache).
struct ProjectState {
    std::vector<ProjectSearchEntry *> searchpath;
    struct _pathcache_fast *cache = nullptr;
    std::array<std::vector<t_dataspec *>, PROJECT_NUMCATEGORIES> items;
    // The items by lowered name (the first in category order), made again after a list changed.
    std::unordered_map<std::string, t_dataspec *> byname;
    bool indexed = false;
    // The view's details text box (a markup box; null while no window shows the project).
    t_object *details = nullptr;
    // The item the view selected last, and the one remembered while the view is made again.
    t_dataspec *selected = nullptr;
    t_symbol *remembered = nullptr;
    bool restoring = false;
    // The details panel's background box (with `details`, laid out by the window).
    t_object *detailsbg = nullptr;
    // With `autoorganize`: watchers (filewatcher objects) of the project folder and of its
    // "patchers", "media", "data", "code" and "other" folders, in that order; null where none.
    std::array<t_object *, 6> folderwatchers{};
};

struct _project {
    t_object ob;
    t_symbol *name;
    short folder; // 0 unknown, PROJECT_NOPATH none (device projects)
    t_datetime created;
    t_datetime modified;
    char searchpathedited;
    t_object *viewbox;
    t_object *window;
    char preferlocal;
    char autoorganize;
    char hideprojectwindow;
    char showdependencies;
    char autolocalize;
    int64_t opencount;
    char noautoopen;
    t_object *searchwindow;
    double rect[4];
    char detailsvisible;
    struct _qelem *update;
    t_object *devicepatcher;
    ProjectState *state;
};

namespace nox_projects {

// The category names in table order, and whether a category accepts a file kind.
t_symbol *category_name(long index);
bool category_accepts(long index, t_symbol *kind);
// A category by name (case ignored), or -1.
long category_index(t_symbol *name);
// Whether an item is a patcher (a help file counts as one).
bool is_patcher(const t_dataspec *spec);
// The project's "update": its views read the items again.
void refresh(t_project *x);
// The item of that name in any category (case ignored; categories in order), or null.
t_dataspec *find_item(t_project *x, const char *name, long *category = nullptr);
// Every item, categories in order, within a category from the last to the first.
template <typename F> void each_item(t_project *x, F fn)
{
    for (auto &list : x->state->items)
        for (size_t i = list.size(); i-- > 0;)
            fn(list[i]);
}
// Adds a newly listed item to the name index (kept while it stays exact).
void index_item(t_project *x, t_dataspec *spec);
// Removes an item from its list without freeing it; true when it was listed.
bool unlist_item(t_project *x, t_dataspec *spec);
void free_dataspec(t_project *x, t_dataspec *spec);
// ASCII-lowered copy.
std::string lowered(const char *s);
// Whether a recursive walk of this subsystem never enters a folder of this name.
bool excluded_folder(const char *name);
// The subfolders a recursive walk enters, depth first, in name order.
void each_subfolder(short folder, void (*fn)(short sub, void *data), void *data);
// A folder's full name ("" when it has none).
std::string folder_fullname(short path);
// Search-path lifecycle.
void searchpath_addself(t_project *x);
void searchpath_free(t_project *x);
void searchpath_register(t_noxclass *c);
// Locating every item again after a search-path change.
void update_dataspecs(t_project *x);
// Registers the project messages of the item operations.
void items_register(t_noxclass *c);
// The loaded projects (creation order).
std::vector<t_project *> &loaded();
// A category's drag roles: its accepted kinds, or (excluded) the kinds it refuses.
const std::vector<const char *> &category_roles(long index, bool excluded);
// Whether a name is one plain file name: not empty, ".", ".." and without "/".
bool plain_filename(const char *name);
// Whether a folder lies in the project folder's tree.
bool in_project_tree(t_project *x, short folder);
// Notifies the project's listeners with an item's name/path record ("add", "delete", "modified").
void notify_item(t_project *x, const char *what, t_dataspec *spec);
void notify_namepath(t_project *x, const char *what, const char *name, short path);
// The setter of `showdependencies`: the implicit items are made again or removed.
void set_showdependencies(t_project *x, char on);
// project_locate_dataspec, also answering the type the search found the file with (0 when the
// search does not tell it).
long locate_typed(t_project *x, t_dataspec *spec, char *name, short *outpath, long *local, uint32_t *outtype);
// The dependencies of an item just made and filed, read from the place it was found at (located
// again when that place is not known).
void add_dependencies_filed(t_project *x, t_dataspec *spec);
// Shows an item's (or a category's) details in the view's details box, when there is one.
void show_details(t_project *x, t_dataspec *spec, t_symbol *category);
// Reads "%s.noxproj" from the project folder into a new project.
void initload(t_project *x);
// Registers the messages of the project file and of the item usage.
void file_register(t_noxclass *c);
void usage_register(t_noxclass *c);

// Whether a folder holds any entry at all, hidden ones included (an unreadable folder counts as
// holding something, so that nothing deletes it).
bool folder_holds_anything(short folder);
// The header actions: a new file (dialog, made and opened) and an existing file (dialog, added), in a
// category's folder (null: the project folder).
void add_new_file(t_project *x, t_symbol *category);
void add_existing_file(t_project *x, t_symbol *category);
// Lays the project window out (view box and details panel); nothing without a window.
void layout(t_project *x);
// Registers the menu messages and the commands.
void menus_register(t_noxclass *c);
// The folder watchers of `autoorganize`: started (made on demand, freed for folders that are gone),
// stopped, freed.
void folderwatchers_start(t_project *x);
void folderwatchers_stop(t_project *x);
void folderwatchers_free(t_project *x);
// A device file's header: the chunks (tag, 32-bit little-endian length, payload) up to and including
// the length field of the "ptch" chunk, at most kDeviceHeaderMax bytes. False when there is no such
// chunk within that many bytes; else *headerlength is the header's length.
constexpr size_t kDeviceHeaderMax = 128;
bool parse_device_header(const unsigned char *data, size_t size, size_t *headerlength);

} // namespace nox_projects

#endif
