// The project document: the class and its record, the category table, creation, loading by file,
// freeing, the current project of an event, the default folders for new projects, and the hooks
// through which the kernel's file search, search-path, loader and preferences reach projects.
#include "jpatcherlib/projects/project_internal.h"

#include <stddef.h>
#include <string.h>

#include <algorithm>

#include "core/files/fileops.h"
#include "core/files/loader.h"
#include "core/files/locatefile.h"
#include "core/files/path.h"
#include "core/files/pathcache_fast.h"
#include "core/files/searchpath.h"
#include "core/files/workspace.h"
#include "core/kernel/attr.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/class.h"
#include "core/kernel/kernel_internal.h"
#include "core/kernel/method.h"
#include "core/kernel/outlet.h"
#include "core/kernel/registry.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/kernel/sysstring.h"
#include "core/kernel/atom.h"
#include "core/sched/defer.h"
#include "core/sched/eventcontext.h"
#include "core/sched/qelem.h"
#include "core/shell/post.h"
#include "core/shell/preferences.h"

using nox_kernel_internal::as_method;
using nox_kernel_internal::is_live;

namespace
{

// Set once by project_init. Because it is non-null afterwards, a second project_init returns at
// once.
t_noxclass *s_class = nullptr;

// The category table: name, accepted kinds (empty: any) and excluded kinds.
struct Category {
    const char *name;
    // An empty accepted list lets the category take any kind that is not in excluded (see
    // category_accepts).
    std::vector<const char *> accepted;
    std::vector<const char *> excluded;
};

const std::vector<Category> &categories()
{
    // Built on first use and read by position for indices 0 to PROJECT_NUMCATEGORIES - 1. "other"
    // accepts any kind except those listed, so a "collective" belongs to no category.
    static const std::vector<Category> table = {
        {"patchers", {"patcher", "helpfile", "clipping"}, {}},
        {"media", {"audiofile", "moviefile", "imagefile", "vectorimagefile"}, {}},
        {"code", {"javascript", "shader", "java", "lua", "luxqvr", "luxdsp"}, {}},
        {"data", {"textfile", "xmlfile", "json", "material", "model"}, {}},
        {"externals", {"object"}, {}},
        {"other",
         {},
         {"patcher", "helpfile", "luxqvr", "luxdsp", "audiofile", "moviefile", "imagefile", "vectorimagefile",
          "javascript", "shader", "java", "lua", "luxqvr", "luxdsp", "textfile", "xmlfile", "json", "material",
          "model", "collective", "object"}},
    };
    return table;
}

// The default folders: for projects (0) and devices (1), a path id and a full name.
struct DefaultFolder {
    short path = 0;
    t_symbol *name = nullptr;
};
// Index 0 is for projects and 1 for devices. path 0 means no folder has been resolved yet. name
// can be set from preferences before the folder exists.
DefaultFolder s_defaults[2];

const char *subfolder_name(long device)
{
    return device ? "Nox Stage Devices" : "Projects";
}

std::string project_filename(t_project *x)
{
    // project_load compares this with the file name it is asked to open. That is how a loaded
    // project is found again by "<name>.noxproj" and its folder.
    return std::string(x->name ? x->name->name : "") + ".noxproj";
}

bool is_project(t_object *o)
{
    // is_live is checked first, so a dead object is never asked for its class name.
    return is_live(o) && object_classname(o) == gensym("project");
}

// ---- creation and freeing ------------------------------------------------------------------------

void project_update_qfn(t_project *x)
{
    // Runs from the qelem set by project_update, so many update requests made before it runs lead
    // to one refresh.
    if (x->viewbox) object_method(x->viewbox, gensym("refresh"));
}

// The folder checks of creation: the home folder, a volume root or a folder named "Desktop" is no
// place for a project.
bool folder_is_acceptable(t_symbol *name, short folder)
{
    std::string full = nox_projects::folder_fullname(folder);
    char last[MAX_FILENAME_CHARS] = "";
    path_getname(folder, last, nullptr);
    // Any one of the three conditions refuses the folder. The two errors tell the user where the
    // project was found.
    if (folder == path_userfolder() || path_isroot(folder) || !strcmp(last, "Desktop")) {
        error("The project '%s' appears to have been moved to an inappropriate location (%s).", name->name,
              full.c_str());
        error("Please put the %s.noxproj file back in its original enclosing folder and try again.", name->name);
        return false;
    }
    return true;
}

void *project_new(t_symbol *name, t_ptr_int folderarg, t_ptr_int noautoopen)
{
    // 0 or PROJECT_NOPATH means the project has no folder; in that case the folder checks below
    // are skipped.
    short folder = (short)folderarg;
    if (folder && folder != PROJECT_NOPATH) {
        // folder_fullname returns an empty string for any id it does not resolve, including
        // positive ids, and creation then fails without a message.
        if (nox_projects::folder_fullname(folder).empty()) return nullptr;
        // name may still be null at this point, because its check comes later; the empty symbol is
        // used in the messages instead.
        if (!folder_is_acceptable(name ? name : gensym(""), folder)) return nullptr;
    }
    // A missing or empty name fails creation with a warning. This happens after the folder checks.
    if (!name || !name->name[0]) {
        object_warn(nullptr, "a project without a name is like a day without sunshine. fatal.");
        return nullptr;
    }
    auto *x = static_cast<t_project *>(object_alloc(s_class));
    if (!x) return nullptr;
    // state is deleted in project_free.
    x->state = new ProjectState;
    x->name = name;
    x->folder = folder;
    x->preferlocal = 1;
    x->autoorganize = 1;
    x->showdependencies = 1;
    x->noautoopen = noautoopen ? 1 : 0;
    x->rect[2] = 300;
    x->rect[3] = 500;
    x->update = qelem_new(x, reinterpret_cast<t_qelemfn>(project_update_qfn));
    systime_datetime(&x->created);
    x->modified = x->created;
    // Registered under a unique name, so several projects with the same name can exist at once.
    object_register(gensym("nobox"), symbol_unique(), x);
    // A project without a folder neither adds itself to the search path nor reads a file.
    if (folder != PROJECT_NOPATH) {
        nox_projects::searchpath_addself(x);
        nox_projects::initload(x); // rebuilds the cache when it reads a file
    }
    // When initload built no cache, the cache is built here, so lookups always find one after
    // creation.
    if (!x->state->cache) project_searchpath_rebuild(x);
    // Cleared after the initial build, so loading does not count as an edit. project_notify
    // rebuilds on the search window's close only when this flag is set.
    x->searchpathedited = 0;
    return x;
}

void project_free(t_project *x)
{
    auto &list = nox_projects::loaded();
    // The project is taken off the loaded list first, so project_load cannot hand it out again
    // while it is being freed.
    list.erase(std::remove(list.begin(), list.end(), x), list.end());
    if (x->state) nox_projects::folderwatchers_free(x);
    if (x->searchwindow) {
        // The window is detached before it is freed, so its notifications no longer reach this
        // project.
        object_detach_byptr(x, x->searchwindow);
        object_free(x->searchwindow);
        x->searchwindow = nullptr;
    }
    if (x->state) {
        for (auto &cat : x->state->items) {
            // Each category's items are moved out, and the index is marked stale, before any of
            // them is freed. While free_dataspec runs, the category is already empty.
            std::vector<t_dataspec *> items;
            items.swap(cat);
            x->state->indexed = false;
            for (t_dataspec *d : items)
                nox_projects::free_dataspec(x, d);
        }
        nox_projects::searchpath_free(x);
        // The cache is freed before the state that holds its pointer is deleted.
        if (x->state->cache) pathcache_fast_free(x->state->cache);
        delete x->state;
        x->state = nullptr;
    }
    if (x->update) qelem_free(x->update);
    x->update = nullptr;
}

// ---- messages ------------------------------------------------------------------------------------

t_ptr_int project_getdefaultpath_msg(t_project *x)
{
    return project_get_defaultpath(x);
}

void project_vis(t_project *)
{
    // The project window is not built: nothing to show.
}

void project_unvis(t_project *x)
{
    if (!x->window) return;
    t_object *w = x->window;
    // The window is detached before it is closed, so its close notification never reaches the
    // project. viewbox is cleared too, so project_update_qfn no longer refreshes it.
    object_detach_byptr(x, w);
    x->window = nullptr;
    x->viewbox = nullptr;
    object_method(w, gensym("wclose"));
}

t_ptr_int project_buildtohandle(t_project *)
{
    return 0;
}

void project_getfoldername(t_project *x, char *out)
{
    if (!out) return;
    std::string n = x->name ? x->name->name : "";
    // out must hold MAX_FILENAME_CHARS bytes; a longer name is cut to fit.
    strncpy_zero(out, n.c_str(), MAX_FILENAME_CHARS);
}

void project_update(t_project *x)
{
    if (x->update) qelem_set(x->update);
}

void project_notify(t_project *x, t_symbol *, t_symbol *msg, t_object *sender, void *)
{
    // When the search-path window closes, the search path is rebuilt, but only if it was edited
    // while that window was open.
    if (sender && sender == x->searchwindow && msg == gensym("wclose") && x->searchpathedited) {
        project_searchpath_rebuild(x);
        x->searchpathedited = 0;
    } else if (sender && msg == gensym("free")) {
        if (sender == x->searchwindow) x->searchwindow = nullptr;
        for (t_dataspec *d : x->state->items[PROJECT_CAT_PATCHERS]) {
            if (d->openpatcher == sender) {
                d->openpatcher = nullptr;
                object_detach_byptr(x, sender);
                x->opencount--;
                if (!x->window && x->opencount == 0)
                    defer_low(x, as_method(object_free), nullptr, 0, nullptr);
                break;
            }
        }
    }
}

void project_inspector_title(t_project *, t_symbol **out)
{
    if (out) *out = gensym("Project Inspector");
}

// Every flag attribute stores value != 0 when given a value.
t_noxerr project_flag_set(t_project *x, void *attr, long ac, t_atom *av)
{
    // A call without a value changes nothing and still reports success.
    if (ac < 1 || !av) return 0;
    t_symbol *name = static_cast<t_attr *>(attr)->name;
    // Any non-zero value is stored as 1; a value of 2, for example, becomes 1.
    char v = atom_getlong(av) != 0;
    if (name == gensym("autoorganize")) {
        x->autoorganize = v;
        // Organizing is set up again at once, whichever value is given.
        project_organize_setup(x, 0);
    } else if (name == gensym("hideprojectwindow"))
        x->hideprojectwindow = v;
    else if (name == gensym("showdependencies"))
        nox_projects::set_showdependencies(x, v);
    else if (name == gensym("autolocalize"))
        x->autolocalize = v;
    return 0;
}

void add_flag(t_noxclass *c, const char *name, const char *label, size_t offset)
{
    // The attribute is a char at the given offset of t_project. project_flag_set is its setter, so
    // the offset itself is not written by the attribute.
    class_addattr(c, attr_offset_new(name, gensym("char"), 0, nullptr, as_method(project_flag_set), (long)offset));
    class_attr_addattr_parse(c, gensym(name), "style", gensym("symbol"), 0, "onoff");
    class_attr_addattr_parse(c, gensym(name), "category", gensym("symbol"), 0, "Project");
    // The label is quoted so that parsing keeps a label of several words as one symbol.
    std::string quoted = std::string("\"") + label + "\"";
    class_attr_addattr_parse(c, gensym(name), "label", gensym("symbol"), 0, quoted.c_str());
}

// ---- hooks of the kernel ---------------------------------------------------------------------------

short locatefile_project(char *name, short *outpath, uint32_t *outtype, const uint32_t *typelist, short ntypes,
                         long *current)
{
    // *current reports whether an event project exists. Without one, 1 is returned, meaning not
    // found; otherwise the project does its own lookup.
    t_project *p = event_getproject();
    *current = p ? 1 : 0;
    if (!p) return 1;
    return project_object_locatefile(p, name, outpath, outtype, typelist, ntypes, 0);
}

long contextsearch_project(long *count, short **ids)
{
    t_project *p = event_getproject();
    // Returning 0 without a project leaves the kernel's ordinary search path in use. Otherwise the
    // project's "getsearchpath" fills count and ids.
    if (!p) return 0;
    object_method(p, gensym("getsearchpath"), count, ids);
    return 1;
}

void loader_project_load(const char *name, short path)
{
    project_load(name, path);
}

void loader_project_unpack(const char *name, short path)
{
    project_unpack(name, path);
}

void project_consolidate_msg(t_project *x)
{
    // consolidate passes (1, 0), deconsolidate (0, 0) and snapshot (1, 1).
    project_consolidate(x, 1, 0);
}

void project_deconsolidate_msg(t_project *x)
{
    project_consolidate(x, 0, 0);
}

void project_snapshot_msg(t_project *x)
{
    project_consolidate(x, 1, 1);
}

void prefs_get(char *out, long device)
{
    project_getdefaultpotentialpath(out, device);
}

void prefs_set(char *text, long device)
{
    project_setdefaultpotentialpath(text, device);
}

// Sets the project layer's hooks (on) or removes them, keeping the other layers' ones.
void set_hooks(bool on)
{
    locatefile_setprojecthook(on ? locatefile_project : nullptr);
    t_path_contextsearch collective = nullptr;
    // The current context-search and loader hooks are read back first and only the project entries
    // are replaced. The collective search hook and the other loader hooks stay as they were, so
    // set_hooks(false) undoes exactly what set_hooks(true) did.
    path_getcontextsearchhooks(&collective, nullptr);
    path_setcontextsearchhooks(collective, on ? contextsearch_project : nullptr);
    t_loader_hooks hooks{};
    loader_gethooks(&hooks);
    hooks.project_load = on ? loader_project_load : nullptr;
    hooks.project_unpack = on ? loader_project_unpack : nullptr;
    loader_sethooks(&hooks);
    preferences_setprojectfolderhooks(on ? prefs_get : nullptr, on ? prefs_set : nullptr);
}

// ---- default folders -----------------------------------------------------------------------------

short project_setdefaultpath(short folder, long device)
{
    std::string sub = subfolder_name(device);
    char own[MAX_FILENAME_CHARS] = "";
    short parent = 0;
    if (path_getname(folder, own, &parent) == 0) {
        // A folder that is itself the subfolder is replaced by its parent, so the subfolder is not
        // nested. For example, ".../Nox/Projects" gives ".../Nox" and then resolves
        // ".../Nox/Projects" again. For projects, a folder named "Nox 6 Projects" is kept under
        // that name.
        if (!strcmp(own, sub.c_str())) {
            folder = parent;
        } else if (!device && !strcmp(own, "Nox 6 Projects")) {
            folder = parent;
            sub = "Nox 6 Projects";
        }
    }
    short made = 0;
    // The subfolder is found or else created. If both fail, the possibly moved folder is returned
    // and the remembered default stays unchanged.
    if (path_getpath(folder, sub.c_str(), &made) != 0 && path_createfolder(folder, sub.c_str(), &made) != 0)
        return folder;
    std::string full = nox_projects::folder_fullname(made);
    if (full.empty()) return folder;
    // The default is remembered only once its full name resolves.
    s_defaults[device ? 1 : 0].path = made;
    s_defaults[device ? 1 : 0].name = gensym(full.c_str());
    return made;
}

// Removes the remembered default folder when it holds no file at all.
void project_clean_defaultpath(long device)
{
    DefaultFolder &d = s_defaults[device ? 1 : 0];
    if (!d.path) return;
    t_folderstate *st = path_openfolder(d.path);
    if (!st) return;
    char name[MAX_FILENAME_CHARS];
    // When no first entry exists, the folder counts as empty. It is then deleted through its
    // parent and its own name.
    bool empty = !path_foldernextfile(st, nullptr, name, 0);
    path_closefolder(st);
    if (!empty) return;
    char own[MAX_FILENAME_CHARS];
    short parent = 0;
    if (path_getname(d.path, own, &parent) == 0) path_deletefolder(parent, own);
}

} // namespace

// ---- shared helpers ------------------------------------------------------------------------------

namespace nox_projects
{

std::vector<t_project *> &loaded()
{
    // Holds only the projects opened through project_load; project_free removes them.
    static std::vector<t_project *> list;
    return list;
}

t_symbol *category_name(long index)
{
    // An index outside the table gives null.
    return index >= 0 && index < PROJECT_NUMCATEGORIES ? gensym(categories()[(size_t)index].name) : nullptr;
}

bool category_accepts(long index, t_symbol *kind)
{
    if (index < 0 || index >= PROJECT_NUMCATEGORIES || !kind) return false;
    const Category &c = categories()[(size_t)index];
    auto has = [kind](const std::vector<const char *> &l) {
        return std::any_of(l.begin(), l.end(), [kind](const char *k) { return !strcmp(k, kind->name); });
    };
    // For example, "patchers" with "patcher" gives true, while "other" with "collective" gives
    // false: the empty accepted list lets it through, but excluded stops it.
    return (c.accepted.empty() || has(c.accepted)) && !has(c.excluded);
}

const std::vector<const char *> &category_roles(long index, bool excluded)
{
    // A static empty list is returned for a bad index, so the reference stays valid.
    static const std::vector<const char *> none;
    if (index < 0 || index >= PROJECT_NUMCATEGORIES) return none;
    return excluded ? categories()[(size_t)index].excluded : categories()[(size_t)index].accepted;
}

bool in_project_tree(t_project *x, short folder)
{
    // Folders are compared as full-name text, and a project without a folder contains nothing. For
    // example, root "/a/proj" contains "/a/proj/media" but not "/a/project2". A root ending in
    // "/", such as a volume, needs only the prefix.
    std::string root = folder_fullname(project_getprojectfolder(x));
    std::string full = folder_fullname(folder);
    if (root.empty() || full.empty()) return false;
    return full == root || (full.size() > root.size() && full.compare(0, root.size(), root) == 0 &&
                            (root.back() == '/' || full[root.size()] == '/'));
}

long category_index(t_symbol *name)
{
    if (!name) return -1;
    // Case-insensitive, so "Media" matches "media".
    std::string l = lowered(name->name);
    for (long i = 0; i < PROJECT_NUMCATEGORIES; ++i)
        if (l == categories()[(size_t)i].name) return i;
    return -1;
}

bool is_patcher(const t_dataspec *spec)
{
    static t_symbol *const patcher = gensym("patcher"), *const helpfile = gensym("helpfile");
    return spec->kind == patcher || spec->kind == helpfile;
}

void refresh(t_project *x)
{
    // The refresh goes through the "update" message, so project_update queues it rather than
    // running it now.
    static t_symbol *const update = gensym("update");
    object_method(x, update);
}

std::string lowered(const char *s)
{
    std::string out = s ? s : "";
    // Only ASCII capitals are lowered; every other byte is kept.
    for (char &c : out)
        if (c >= 'A' && c <= 'Z') c = (char)(c - 'A' + 'a');
    return out;
}

std::string folder_fullname(short path)
{
    // Only ids below zero, other than PROJECT_NOPATH, are resolved; 0 and positive ids give an
    // empty string.
    if (!path || path == PROJECT_NOPATH || path > 0) return std::string();
    char full[MAX_PATH_CHARS];
    if (path_topathname(path, "", full)) return std::string();
    std::string s = full;
    // For example, "HD:/Users/x/" becomes "HD:/Users/x", while "HD:/" keeps its slash.
    if (s.size() > 1 && s.back() == '/' && s[s.size() - 2] != ':') s.pop_back(); // a volume keeps its "/"
    return s;
}

} // namespace nox_projects

// ---- the public functions -------------------------------------------------------------------------

void project_init(void)
{
    if (s_class) return;
    t_noxclass *c = class_new("project", as_method(project_new), as_method(project_free),
                              (t_atom_long)sizeof(t_project), nullptr, atomtype_private, 0);
    class_addmethod(c, as_method(project_getdefaultpath_msg), "getdefaultpath", atomtype_private, 0);
    class_addmethod(c, as_method(project_update), "update", atomtype_private, 0);
    class_addmethod(c, as_method(project_vis), "vis", atomtype_private, 0);
    class_addmethod(c, as_method(project_unvis), "unvis", atomtype_private, 0);
    class_addmethod(c, as_method(project_buildtohandle), "buildtohandle", atomtype_private, 0);
    class_addmethod(c, as_method(project_getfoldername), "getfoldername", atomtype_private, 0);
    class_addmethod(c, as_method(project_notify), "notify", atomtype_private, 0);
    class_addmethod(c, as_method(project_inspector_title), "inspector_title", atomtype_private, 0);
    nox_projects::searchpath_register(c);
    nox_projects::items_register(c);
    nox_projects::file_register(c);
    nox_projects::usage_register(c);
    nox_projects::menus_register(c);
    class_addmethod(c, as_method(project_consolidate_msg), "consolidate", atomtype_private, 0);
    class_addmethod(c, as_method(project_deconsolidate_msg), "deconsolidate", atomtype_private, 0);
    class_addmethod(c, as_method(project_snapshot_msg), "snapshot", atomtype_private, 0);
    add_flag(c, "autoorganize", "Keep Project Folder Organized", offsetof(t_project, autoorganize));
    add_flag(c, "hideprojectwindow", "Hide Project Window After Opening", offsetof(t_project, hideprojectwindow));
    add_flag(c, "showdependencies", "Show Patcher Dependencies", offsetof(t_project, showdependencies));
    add_flag(c, "autolocalize", "Always Localize Project Items", offsetof(t_project, autolocalize));
    // name is opaque to attribute setting and hidden from the inspector.
    class_addattr(c, attr_offset_new("name", gensym("symbol"), ATTR_SET_OPAQUE | ATTR_SET_OPAQUE_USER, nullptr,
                                     nullptr, (long)offsetof(t_project, name)));
    class_attr_addattr_parse(c, gensym("name"), "invisible", gensym("long"), 0, "1");
    class_register(gensym("nobox"), c);
    s_class = c;
    gensym("<none>");
    gensym("project");
    workspace_initclass();
    // The hooks are installed last, after the class is registered, so a loader hook calling
    // project_load can already create a project.
    set_hooks(true);
}

void project_shutdown(void)
{
    // The hooks are removed first. Then each default folder is deleted, but only if it holds no
    // file.
    set_hooks(false);
    project_clean_defaultpath(0);
    project_clean_defaultpath(1);
}

t_project *project_load(const char *name, short path)
{
    if (!name) return nullptr;
    // A project already loaded from the same file and folder is shown again instead of being
    // loaded a second time.
    for (t_project *p : nox_projects::loaded()) {
        if (project_filename(p) == name && p->folder == path) {
            object_method(p, gensym("vis"));
            return p;
        }
    }
    std::string n = name;
    // Everything from the first ".noxproj" onward is cut, so "Song.noxproj" gives the name "Song".
    size_t at = n.find(".noxproj");
    if (at != std::string::npos) n.resize(at);
    auto *p = static_cast<t_project *>(
        object_new(gensym("nobox"), gensym("project"), gensym(n.c_str()), (void *)(t_ptr_int)path, (void *)0));
    if (p) nox_projects::loaded().push_back(p);
    return p;
}

t_project *event_getproject(void)
{
    t_object *top = nullptr;
    // The event contexts are walked from the newest to older ones. A project object is returned
    // directly. Otherwise the top patcher of a live object is remembered, kept across later
    // contexts, and asked for its "project" attribute.
    for (t_eventcontext *c = eventcontext_get(); c; c = c->ec_previous) {
        auto *o = static_cast<t_object *>(c->ec_object);
        if (is_live(o)) {
            if (object_classname(o) == gensym("project")) return reinterpret_cast<t_project *>(o);
            t_object *t = object_top_patcher(o);
            if (is_live(t)) top = t;
        }
        if (top) {
            auto *p = static_cast<t_object *>(object_attr_getobj(top, gensym("project")));
            if (is_project(p)) return reinterpret_cast<t_project *>(p);
        }
    }
    return nullptr;
}

t_symbol *project_getname(t_project *x)
{
    return x ? x->name : nullptr;
}

long project_has_path(t_project *x)
{
    if (!x) return 0;
    // A nameless project warns and reports no path.
    if (!x->name || !x->name->name[0]) {
        object_warn(nullptr, "project has invalid name (project_has_path()): what went wrong?");
        return 0;
    }
    return x->folder != 0 && x->folder != PROJECT_NOPATH;
}

short project_getprojectfolder(t_project *x)
{
    if (!x) return 0;
    if (!x->name || !x->name->name[0]) {
        object_warn(nullptr, "project has invalid name (project_getprojectfolder()): what went wrong?");
        return 0;
    }
    short def = project_get_defaultpath(x);
    short folder = x->folder;
    if (!folder || folder == PROJECT_NOPATH) {
        short sub = 0;
        // Without a folder of its own, the project looks for a subfolder named after itself in the
        // default folder. For example, "Song" gives "<default>/Song" if that subfolder exists, and
        // 0 otherwise.
        if (!def || path_getpath(def, x->name->name, &sub) != 0) return 0;
        folder = sub;
    }
    // A result equal to the default folder itself counts as no project folder.
    return folder == def ? 0 : folder;
}

short project_get_defaultpath(t_project *)
{
    // Device projects come with the host device; every project here takes the projects folder.
    DefaultFolder &d = s_defaults[0];
    if (d.path) return d.path;
    if (d.name) {
        short id = 0;
        char file[MAX_FILENAME_CHARS] = "";
        // A remembered name that is an existing folder (no file part left over) becomes the
        // default, with its subfolder resolved.
        if (path_frompathname(d.name->name, &id, file) == 0 && id && !file[0]) return project_setdefaultpath(id, 0);
        // A potential name: its folder is made where the name says.
        short made = 0;
        // Otherwise the name's last component is found or created inside its parent. When nothing
        // works, the user's Nox folder is used.
        if (path_frompotentialpathname(d.name->name, &id, file) == 0 && id && file[0] &&
            (path_getpath(id, file, &made) == 0 || path_createfolder(id, file, &made) == 0))
            return project_setdefaultpath(made, 0);
    }
    short nox = path_usernoxfolder();
    return nox ? project_setdefaultpath(nox, 0) : 0;
}

void project_getdefaultpotentialpath(char *out, long device)
{
    if (!out) return;
    DefaultFolder &d = s_defaults[device ? 1 : 0];
    out[0] = 0;
    // A remembered name is preferred. Otherwise the resolved folder's full name is used, and
    // failing that the Nox folder plus the subfolder. The result is cached in d.name. out holds
    // MAX_PATH_CHARS bytes.
    if (d.name) {
        strncpy_zero(out, d.name->name, MAX_PATH_CHARS);
        return;
    }
    std::string full;
    if (d.path) full = nox_projects::folder_fullname(d.path);
    if (full.empty()) {
        std::string nox = nox_projects::folder_fullname(path_usernoxfolder());
        if (nox.empty()) return;
        full = nox + "/" + subfolder_name(device);
    }
    d.name = gensym(full.c_str());
    strncpy_zero(out, full.c_str(), MAX_PATH_CHARS);
}

void project_setdefaultpotentialpath(char *text, long device)
{
    if (!text || !text[0]) return;
    std::string sub = subfolder_name(device);
    std::string t = text;
    while (t.size() > 1 && t.back() == '/')
        t.pop_back();
    size_t slash = t.rfind('/');
    // Trailing slashes have already been dropped. Text with no "/" left is emptied, and nothing is
    // stored.
    if (slash == std::string::npos) {
        text[0] = 0;
        return;
    }
    std::string parent = t.substr(0, slash), last = t.substr(slash + 1);
    auto is_sub = [&](const std::string &n) { return n == sub || (!device && n == "Nox 6 Projects"); };
    short id = 0;
    char file[MAX_FILENAME_CHARS] = "";
    // For an existing folder, the subfolder is appended unless the folder already has that name;
    // "/Users/a/Documents" becomes "/Users/a/Documents/Projects".
    if (path_frompathname(t.c_str(), &id, file) == 0 && id && !file[0]) {
        if (!is_sub(last)) t += "/" + sub;
    } else if (last == "Nox 6 Projects" ||
               (last == "Nox Stage Devices" && parent == nox_projects::folder_fullname(path_userdocfolder()))) {
        std::string nox = nox_projects::folder_fullname(path_usernoxfolder());
        t = (nox.empty() ? parent : nox) + "/" + sub;
    } else if (!is_sub(last)) {
        t = parent + "/" + sub;
    }
    // The old default folder is removed if it is empty, and path is reset, so
    // project_get_defaultpath resolves the new name the next time it is called.
    project_clean_defaultpath(device);
    s_defaults[device ? 1 : 0].path = 0;
    s_defaults[device ? 1 : 0].name = gensym(t.c_str());
    // The normalized name is written back into text for the caller.
    strncpy_zero(text, t.c_str(), MAX_PATH_CHARS);
}
