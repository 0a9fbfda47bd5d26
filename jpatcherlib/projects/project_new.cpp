// Making projects: at a path, from the File menu, from a patcher; new and existing files added from
// the view's header; projects that live inside a host device and their embedding in the device
// patcher; unpacking project archives; and the "#CX" relay (class `project_cx`) that routes a
// patcher's file-usage messages to a dependency list.
#include "jpatcherlib/projects/project_internal.h"

#include <dirent.h>
#include <string.h>

#include <string>
#include <vector>

#include "core/files/filedialog.h"
#include "core/files/fileops.h"
#include "core/files/loader.h"
#include "core/files/path.h"
#include "core/files/sysfile.h"
#include "core/formats/binbuf.h"
#include "core/kernel/atom.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/class.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/kernel_internal.h"
#include "core/kernel/method.h"
#include "core/kernel/registry.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysstring.h"
#include "core/sched/defer.h"
#include "core/shell/nox.h"
#include "core/shell/post.h"
#include "jpatcherlib/model/jpatcher.h"
#include "jpatcherlib/model/jpatcher_accessors.h"
#include "jpatcherlib/model/jpatcher_iterate.h"
#include "jpatcherlib/model/jpatcher_save.h"
#include "jpatcherlib/projects/dependencylist.h"
#include "parameter/parameter.h"
#include "system/sysfolders.h"

using nox_kernel_internal::as_method;
using nox_kernel_internal::is_live;

namespace
{

t_symbol *S(const char *s)
{
    return gensym(s);
}

// File type passed to the loader's recent-files hook along with the ".noxproj" file name of a new
// project.
constexpr uint32_t kProjectType = NOX_FOURCC('m', 'P', 'r', 'j');

// ---- new projects --------------------------------------------------------------------------------

// The first free "name-1", "name-2", … in the folder.
std::string free_name(short folder, const std::string &name)
{
    // Tries "name-1", "name-2" and so on up to "name-99999", and returns the first one the folder
    // lacks. For example, if "Song-1" exists but "Song-2" does not, the result is "Song-2". When
    // every candidate is taken it returns an empty string, which project_newatpath reports as
    // having no free name.
    for (long i = 1; i < 100000; ++i) {
        std::string candidate = name + "-" + std::to_string(i);
        if (!path_exists(folder, candidate.c_str())) return candidate;
    }
    return std::string();
}

// Deferred-call signature, so project_newfrompatcherdictionary can schedule the open-actions read
// with defer_low instead of running it while the project is still being built.
void open_deferred(t_project *x, t_symbol *, short, t_atom *)
{
    project_openactions_read(x);
}

// ---- the patcher hierarchy of a new project ------------------------------------------------------

struct Gather {
    // The project that receives the gathered usage messages and any save errors.
    t_project *project;
    // The patcher already saved as the project's main file; save_separate skips it.
    t_jpatcher *top;
    // The folder every separate subpatcher file is written into (the patchers category folder).
    short folder;
    // The text that collects every object's "fileusage" messages for later evaluation.
    t_binbuf *usage;
};

// Saves a subpatcher that has a file of its own ("%s.noxpat" by its name) unless it is there.
long save_separate(t_jpatcher *p, void *data)
{
    // Callback for jpatcher_traverse that returns 0 in every case, so a failed save is reported
    // and the remaining patchers are still handled.
    auto *g = static_cast<Gather *>(data);
    if (p == g->top || !p->p_filename || !p->p_filename->name[0]) return 0;
    // Takes the patcher's name when it has one, else its file name, and drops the last suffix. For
    // example, "synth.noxpat" gives "synth" and then "synth.noxpat". The dot > 0 test keeps a name
    // such as ".x" whole.
    std::string stem = p->p_name && p->p_name->name[0] ? p->p_name->name : p->p_filename->name;
    size_t dot = stem.rfind('.');
    if (dot != std::string::npos && dot > 0) stem.resize(dot);
    std::string file = stem + ".noxpat";
    // A name that plain_filename rejects is skipped silently, and an existing file is never
    // overwritten.
    if (!nox_projects::plain_filename(file.c_str()) || path_exists(g->folder, file.c_str())) return 0;
    if (jpatcher_saveto(p, nullptr, file.c_str(), g->folder, 0) != NOX_ERR_NONE)
        object_error(reinterpret_cast<t_object *>(g->project), "project: could not save %s", file.c_str());
    return 0;
}

// Each object's file-usage messages, gathered into one text.
long gather_usage(void *data, t_object *o)
{
    auto *g = static_cast<Gather *>(data);
    // Only objects that answer "fileusage" are asked; each one appends its own messages to
    // g->usage.
    if (o && zgetfn(o, S("fileusage"))) object_method(o, S("fileusage"), g->usage);
    return 0;
}

// Evaluates a text of "#CX" messages with "#CX" naming the receiver for exactly that long.
void eval_cx(t_binbuf *text, t_object *receiver)
{
    // Saves the current binding of "#CX" and restores it after the evaluation, so the receiver is
    // reached only by this text and any earlier binding is back afterwards.
    t_symbol *cx = S("#CX");
    t_object *bound = cx->thing;
    cx->thing = receiver;
    binbuf_eval(text, 0, nullptr, nullptr);
    cx->thing = bound;
}

// ---- new and existing files ------------------------------------------------------------------------

short category_or_project_folder(t_project *x, t_symbol *category)
{
    // Uses the category's folder when the category is known and its folder exists. An unknown
    // category, or a folder id of 0, falls back to the project folder.
    short folder = nox_projects::category_index(category) >= 0 ? project_getpathforcategory(x, category) : 0;
    return folder ? folder : project_getprojectfolder(x);
}

// ---- device projects -----------------------------------------------------------------------------

t_object *obex_entry(t_object *o, const char *key)
{
    // Returns null for a null object or a failed lookup instead of passing on the lookup's error.
    t_object *v = nullptr;
    return o && object_obex_lookup(o, S(key), &v) == NOX_ERR_NONE ? v : nullptr;
}

// ---- the relay -------------------------------------------------------------------------------------

struct ProjectCx {
    // The object header comes first, so &relay->ob and the relay are the same address when the
    // relay is passed as a t_object.
    t_object ob;
    // The list the relay forwards to; when it is null, every add message is dropped.
    t_dependencylist *list;
};

// Created on first use by cx_initclass and kept for every later relay.
t_noxclass *s_cxclass = nullptr;

void cx_addfile(ProjectCx *x, t_atom_long flags, t_symbol *name, t_atom_long path)
{
    // Narrows the message's long path to the short folder id the dependency list takes.
    if (x->list) dependencylist_addfile(x->list, (long)flags, name, (short)path);
}

void cx_addfiletype(ProjectCx *x, t_atom_long flags, t_symbol *name, t_atom_long path, t_symbol *type)
{
    if (x->list) dependencylist_addfiletype(x->list, (long)flags, name, (short)path, type);
}

void cx_addfilename(ProjectCx *x, t_atom_long flags, t_symbol *name)
{
    if (x->list) dependencylist_addfilename(x->list, (long)flags, name);
}

// Accepts "copyfolder" and "makefolder" with any arguments and does nothing, so these messages in
// a usage text have no effect here.
void cx_ignore(ProjectCx *, t_symbol *, long, t_atom *) {}

void cx_initclass()
{
    // Repeated calls reuse the class registered the first time.
    if (s_cxclass) return;
    t_noxclass *c = class_new("project_cx", nullptr, nullptr, sizeof(ProjectCx), nullptr, 0);
    class_addmethod(c, as_method(cx_addfile), "addfile", atomtype_long, atomtype_sym, atomtype_long, 0);
    class_addmethod(c, as_method(cx_addfiletype), "addfiletype", atomtype_long, atomtype_sym, atomtype_long,
                    atomtype_sym, 0);
    class_addmethod(c, as_method(cx_addfilename), "addfilename", atomtype_long, atomtype_sym, 0);
    // A path name is looked up as a name is.
    class_addmethod(c, as_method(cx_addfilename), "addpathname", atomtype_long, atomtype_sym, 0);
    class_addmethod(c, as_method(cx_ignore), "copyfolder", atomtype_gimme, 0);
    class_addmethod(c, as_method(cx_ignore), "makefolder", atomtype_gimme, 0);
    // Registered in the "nobox" namespace so object_alloc in project_copyobjectfiles can make
    // relays of it.
    class_register(S("nobox"), c);
    s_cxclass = c;
}

} // namespace

namespace nox_projects
{

bool folder_holds_anything(short folder)
{
    char full[SYSREF_PATH_MAX];
    // Folder id 0, any positive id, and a folder whose system path cannot be found all count as
    // holding something, so callers that remove empty folders leave them alone.
    if (!folder || folder > 0 || path_toabsolutesystempath(folder, "", full)) return true;
    DIR *d = opendir(full);
    if (!d) return true; // unreadable: counted as holding something, so nothing is deleted
    bool any = false;
    while (struct dirent *e = readdir(d)) {
        // Skips only "." and ".."; a hidden file counts as content, and the scan stops at the
        // first entry it finds.
        if (strcmp(e->d_name, ".") && strcmp(e->d_name, "..")) {
            any = true;
            break;
        }
    }
    closedir(d);
    return any;
}

void add_new_file(t_project *x, t_symbol *category)
{
    short start = category_or_project_folder(x, category);
    if (!start) return;
    char name[MAX_FILENAME_CHARS];
    // The dialog's default name; the user may change both the name and the type.
    strncpy_zero(name, "New File.noxpat", sizeof name);
    // The dialog offers two types: the first writes a new empty patcher, the second an empty text
    // file.
    uint32_t types[2] = {NOX_FOURCC('J', 'S', 'O', 'N'), NOX_FOURCC('T', 'E', 'X', 'T')};
    uint32_t type = types[0];
    short path = 0;
    saveasdialog_pathset(start, 1);
    // A cancelled dialog or an empty name leaves the project unchanged.
    if (saveasdialog_extended(name, &path, &type, types, 2) != 0 || !name[0]) return;
    if (!nox_projects::plain_filename(name)) {
        object_error(x, "could not create file %s", name);
        return;
    }
    if (type == types[1]) {
        t_sysfile *f = nullptr;
        if (path_createsysfile(name, path, type, &f) != 0 || !f) {
            object_error(x, "could not create file %s", name);
            return;
        }
        // Sets the end of file to 0, so the text file is empty even when the name already existed.
        sysfile_seteof(f, 0);
        sysfile_close(f);
    } else {
        // A fresh patcher is made only to write its file, and is freed whether or not the save
        // worked.
        auto *p = static_cast<t_jpatcher *>(object_new_typed(S("nobox"), S("jpatcher"), 0, nullptr));
        t_noxerr err = p ? jpatcher_saveto(p, nullptr, name, path, 0) : (t_noxerr)NOX_ERR_GENERIC;
        if (p) object_free(p);
        if (err != NOX_ERR_NONE) {
            object_error(x, "could not create file %s", name);
            return;
        }
    }
    t_dataspec *spec = nullptr;
    // The spec may stay null here, so after organising (which can move the file into its category
    // folder) the item is looked up again by name.
    project_add_file(x, gensym(name), path, -1, &spec);
    project_organize_setup(x, 0);
    if (!spec) spec = nox_projects::find_item(x, name);
    if (!spec) return;
    project_open_dataspec(x, spec);
    // The new patcher's first view is unlocked so it opens ready for editing.
    if (spec->openpatcher)
        if (t_object *view = jpatcher_get_firstview(spec->openpatcher)) object_attr_setlong(view, S("locked"), 0);
    object_method(x, S("update"));
}

void add_existing_file(t_project *x, t_symbol *)
{
    char name[MAX_FILENAME_CHARS] = "";
    short path = 0;
    uint32_t type = 0;
    // No type filter is given, so any file may be chosen; a cancel or an empty name returns
    // without change.
    if (open_dialog(name, &path, &type, nullptr, 0) != 0 || !name[0]) return;
    project_add_file(x, gensym(name), path, -1, nullptr);
    object_method(x, S("update"));
}

} // namespace nox_projects

// ---- the public functions -------------------------------------------------------------------------

t_project *project_newatpath(const char *name, short folder, long noautoopen, long replace)
{
    // A null or non-plain name, or folder 0, is refused before anything is created.
    if (!name || !nox_projects::plain_filename(name) || !folder) {
        error("project: cannot make a project named %s", name ? name : "");
        return nullptr;
    }
    std::string chosen = name;
    short made = 0;
    bool reuse = false;
    if (path_exists(folder, name)) {
        // An existing folder is taken as it is only when it is empty: a folder that holds anything
        // is never deleted or emptied, the project takes the next free name instead.
        if (replace && path_getpath(folder, name, &made) == 0 && !nox_projects::folder_holds_anything(made)) {
            reuse = true;
        } else {
            // Taken when replace is off, the folder cannot be resolved, or it holds something.
            chosen = free_name(folder, name);
            if (chosen.empty()) {
                error("project: no free name for %s", name);
                return nullptr;
            }
            object_warn(nullptr, "The project %s already exists. Using the name %s instead", name, chosen.c_str());
        }
    }
    // `made` receives the new folder's id, or the reused folder's id from path_getpath above.
    if (!reuse && path_createfolder(folder, chosen.c_str(), &made) != 0) {
        error("project: could not create the folder %s", chosen.c_str());
        return nullptr;
    }
    // Constructor arguments are the final name, the project folder id, and noautoopen normalised
    // to 1 or 0.
    auto *x = static_cast<t_project *>(object_new(S("nobox"), S("project"), gensym(chosen.c_str()),
                                                  (void *)(t_ptr_int)made, (void *)(t_ptr_int)(noautoopen ? 1 : 0)));
    if (!x) return nullptr;
    project_organize_setup(x, 0);
    // Registered in the loaded list; snapshot removes its clone from this list before freeing it.
    nox_projects::loaded().push_back(x);
    t_loader_hooks hooks{};
    loader_gethooks(&hooks);
    std::string file = chosen + ".noxproj";
    // The recent-files hook is optional and is called only when the loader provides one.
    if (hooks.recent_add) hooks.recent_add(file.c_str(), made, kProjectType, 0);
    return x;
}

// The folder dialog of new projects: the chosen name and the folder to make it in.
static bool choose_project_folder(char *name, short *folder, bool withtype)
{
    strncpy_zero(name, "New Project", MAX_FILENAME_CHARS);
    // The dialog starts in the default project folder when there is one.
    short start = project_get_defaultpath(nullptr);
    if (start) saveasdialog_pathset(start, 1);
    short chosen = 0;
    // With withtype, the extended dialog offers only the folder type; otherwise the plain save-as
    // dialog is used.
    uint32_t fold = NOX_FOURCC('f', 'o', 'l', 'd'), type = fold;
    if (withtype ? saveasdialog_extended(name, &chosen, &type, &fold, 1) != 0 : saveas_dialog(name, &chosen, nullptr) != 0)
        return false;
    if (!name[0]) {
        // The chosen folder itself: its name, in its parent.
        short parent = 0;
        // Failing to find the chosen folder's name cancels the choice.
        if (path_getname(chosen, name, &parent) != 0) return false;
        chosen = parent;
    }
    *folder = chosen;
    // False when there is still no name, so callers create nothing.
    return name[0] != 0;
}

t_project *project_newfrommenu(void)
{
    char name[MAX_FILENAME_CHARS];
    short folder = 0;
    // replace = 1: an empty folder of the chosen name is reused; a non-empty one leads to
    // "name-N".
    if (!choose_project_folder(name, &folder, true)) return nullptr;
    return project_newatpath(name, folder, 0, 1);
}

t_project *project_newfrompatcher(t_object *patcher)
{
    if (!is_live(patcher) || !jpatcher_is_patcher(patcher)) return nullptr;
    char name[MAX_FILENAME_CHARS];
    short folder = 0;
    if (!choose_project_folder(name, &folder, false)) return nullptr;
    // noautoopen = 1, because the patcher is added and shown below.
    t_project *x = project_newatpath(name, folder, 1, 1);
    if (!x) return nullptr;
    short patchers = project_getpathforcategory(x, nox_projects::category_name(PROJECT_CAT_PATCHERS));
    // The main file takes the project's final name, which may be the "name-N" picked by
    // project_newatpath.
    std::string file = std::string(x->name->name) + ".noxpat";
    auto *p = reinterpret_cast<t_jpatcher *>(patcher);
    // Separate subpatchers, usage gathering and freeing of the original all happen only after the
    // main save succeeds; otherwise the patcher is left alive and only the error is reported.
    if (patchers && jpatcher_saveto(p, nullptr, file.c_str(), patchers, 0) == NOX_ERR_NONE) {
        Gather g{x, p, patchers, binbuf_new()};
        t_atom_long result = 0;
        jpatcher_traverse(p, save_separate, &g, &result);
        if (g.usage) {
            jpatcher_iterate(p, gather_usage, &g, JPATCHER_ITERATE_DESCEND | JPATCHER_ITERATE_SKIPEMPTY, nullptr);
            // The usage messages go to the project itself, not through a relay.
            eval_cx(g.usage, reinterpret_cast<t_object *>(x));
            object_free(g.usage);
        }
        // The patcher passed in is freed here, so the caller must not use it after a successful
        // save; the project opens its own saved copy below.
        object_free(patcher);
    } else {
        object_error(x, "project: could not save %s", file.c_str());
    }
    // Rebuilt before the add, so the newly written files are on the search path when it runs.
    project_searchpath_rebuild(x);
    // Added only when the main file really exists, so a failed save adds nothing.
    if (patchers && path_exists(patchers, file.c_str()))
        object_method(x, S("addtoplevelpatcher"), gensym(file.c_str()), reinterpret_cast<void *>(static_cast<t_ptr_int>(patchers)));
    object_method(x, S("vis"));
    return x;
}

long project_is_device(t_project *x)
{
    if (!x || !x->devicepatcher) return 0;
    t_object *device = obex_entry(x->devicepatcher, "##plugdevice##");
    // Compares interned symbols, so the class name test is a pointer comparison.
    return device && is_live(device) && object_classname(device) == S("stageowner") ? 1 : 0;
}

void project_embed_in_existing_patcher(t_project *x)
{
    if (!x || !x->devicepatcher) return;
    auto *p = reinterpret_cast<t_jpatcher *>(x->devicepatcher);
    // Another project already on the device patcher is detached and freed before this one is
    // embedded.
    if (p->p_project && p->p_project != reinterpret_cast<t_object *>(x)) {
        post("existing project found while embedding project in patcher. freeing, but this should be investigated.\n");
        t_object *old = p->p_project;
        jpatcher_setproject(p, nullptr);
        p->p_ownsproject = 0;
        object_free(old);
    }
    object_method(x->devicepatcher, S("embedproject"), x);
    // The device's own item: it has no file to locate, it is the device patcher itself.
    auto *spec = new t_dataspec;
    spec->name = x->name;
    spec->kind = S("patcher");
    spec->isexplicit = 1;
    spec->local = 1;
    spec->toplevel = 1;
    spec->missing = 0;
    // PROJECT_NOPATH marks the device's own item; close_patchers and consolidation test for it to
    // leave the device patcher in place.
    spec->path = PROJECT_NOPATH;
    spec->embedded = x->devicepatcher;
    // On failure the spec is deleted here; on success the project holds it.
    if (project_add_dataspec(x, spec) != 0) {
        delete spec;
        return;
    }
    // Counted as open because the device patcher is already open.
    spec->openpatcher = x->devicepatcher;
    x->opencount++;
}

t_project *project_newfromdevice(const char *name, t_object *devicepatcher)
{
    // Only a host that passes param_host_is_stage9 gets device projects; a missing name or a dead
    // patcher also gives null.
    if (!param_host_is_stage9() || !name || !name[0] || !is_live(devicepatcher)) return nullptr;
    auto *x = static_cast<t_project *>(object_new(S("nobox"), S("project"), gensym(name),
                                                  (void *)(t_ptr_int)PROJECT_NOPATH, (void *)(t_ptr_int)1));
    if (!x) return nullptr;
    // The project window stays hidden for a project made this way.
    x->hideprojectwindow = 1;
    x->devicepatcher = devicepatcher;
    project_embed_in_existing_patcher(x);
    return x;
}

t_project *project_newfrompatcherdictionary(t_object *devicepatcher, t_dictionary *d)
{
    if (!param_host_is_stage9() || !is_live(devicepatcher) || !d) return nullptr;
    t_symbol *name = nullptr;
    if (object_obex_lookupsym(devicepatcher, S("##devicename##"), &name) != NOX_ERR_NONE || !name || !name->name[0]) {
        object_warn(nullptr, "device project: device patcher has no name!");
        return nullptr;
    }
    auto *x = static_cast<t_project *>(object_new(S("nobox"), S("project"), name, (void *)(t_ptr_int)PROJECT_NOPATH,
                                                  (void *)(t_ptr_int)1));
    if (!x) return nullptr;
    x->devicepatcher = devicepatcher;
    // Empties every item list before the dictionary is read, so only its items remain. Each list
    // is swapped out before its specs are freed, and the index is marked stale.
    for (auto &list : x->state->items) {
        std::vector<t_dataspec *> items;
        items.swap(list);
        x->state->indexed = false;
        for (t_dataspec *spec : items)
            nox_projects::free_dataspec(x, spec);
    }
    project_deserialize(x, d);
    object_method(x, S("update"));
    project_embed_in_existing_patcher(x);
    // Open actions run later from the low-priority queue, after embedding has finished.
    defer_low(x, as_method(open_deferred), nullptr, 0, nullptr);
    return x;
}

t_project *project_unpack(const char *archive, short path)
{
    if (!archive || !archive[0]) return nullptr;
    char full[MAX_PATH_CHARS], dest[MAX_PATH_CHARS];
    short def = project_get_defaultpath(nullptr);
    // Both the archive's full path and the default project folder's path must resolve, otherwise
    // nothing is unpacked.
    if (path_topathname(path, archive, full) || !def || path_topathname(def, "", dest)) {
        error("project: cannot unpack %s", archive);
        return nullptr;
    }
    t_object *zip = static_cast<t_object *>(object_new(S("nobox"), S("noxzlib")));
    if (!zip) {
        error("project: cannot unpack %s: no archive support (noxzlib)", archive);
        return nullptr;
    }
    char name[MAX_PATH_CHARS] = "";
    short out = 0;
    // The "unnoxzip" method reports 0 on success and fills in the unpacked project's file name and
    // folder.
    t_ptr_int result = reinterpret_cast<t_ptr_int>(
        object_method(zip, S("unnoxzip"), gensym(full), gensym(dest), name, &out));
    object_free(zip);
    if (result != 0) {
        error("project: could not unpack %s", archive);
        return nullptr;
    }
    t_object *nox = nox_get();
    // Even after a successful unpack, the project is loaded only when the application object's
    // "opennoxzip" attribute is set; otherwise the result is null.
    if (!name[0] || !nox || !object_attr_getlong(nox, S("opennoxzip"))) return nullptr;
    return project_load(name, out);
}

void project_copyobjectfiles(t_project *x, t_dependencylist *list, t_binbuf *text)
{
    if (!text) return;
    cx_initclass();
    // A relay is made for this one text and freed right after the evaluation; a failed allocation
    // does nothing.
    auto *relay = static_cast<ProjectCx *>(object_alloc(s_cxclass));
    if (!relay) return;
    relay->list = list;
    (void)x;
    eval_cx(text, &relay->ob);
    object_free(relay);
}
