// The project file: the project as one dictionary ("serialize"), applying one ("deserialize"), the
// initial load of "%s.noxproj" when a project is made, reloading, and the open actions kept in
// "openactions.txt" beside it.
#include "jpatcherlib/projects/project_internal.h"

#include <string.h>

#include <string>

#include "core/files/filelook.h"
#include "core/files/fileops.h"
#include "core/files/loader.h"
#include "core/files/path.h"
#include "core/formats/binbuf.h"
#include "core/formats/dictionary_io.h"
#include "core/kernel/atom.h"
#include "core/kernel/class.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/kernel_internal.h"
#include "core/kernel/method.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/kernel/sysstring.h"
#include "core/sched/defer.h"
#include "core/sched/qelem.h"
#include "core/shell/post.h"
#include "core/files/sysfile.h"

using nox_kernel_internal::as_method;

namespace
{

// Wraps gensym so the many key lookups below stay short; the same text always yields the same
// symbol, so symbols can be compared by pointer (as `name != x->name` does).
t_symbol *S(const char *s)
{
    return gensym(s);
}

// A text entry of a dictionary, written as a string or as a symbol; null when absent.
const char *entry_text(t_dictionary *d, const char *key)
{
    // The key must exist as an atom first; a symbol is answered by its name, and any other type
    // falls through to the string accessor, so a numeric entry gives null.
    t_atom a;
    if (!d || dictionary_getatom(d, S(key), &a) != NOX_ERR_NONE) return nullptr;
    if (atom_gettype(&a) == atomtype_sym) return atom_getsym(&a)->name;
    const char *s = nullptr;
    if (dictionary_getstring(d, S(key), &s) == NOX_ERR_NONE) return s;
    return nullptr;
}

// Only entries that really hold a dictionary are answered, so a stored scalar under "searchpath"
// or "contents" reads as absent rather than failing later.
t_dictionary *sub_dictionary(t_dictionary *d, const char *key)
{
    t_object *o = nullptr;
    if (!d || !dictionary_entryisdictionary(d, S(key))) return nullptr;
    if (dictionary_getdictionary(d, S(key), &o) != NOX_ERR_NONE) return nullptr;
    return reinterpret_cast<t_dictionary *>(o);
}

// A flag entry: any nonzero value counts as 1; absent leaves the flag.
void read_flag(t_dictionary *d, const char *key, char *flag)
{
    // A value of 5 stores 1, 0 stores 0; a missing key or a non-integer entry leaves the flag
    // unchanged.
    t_atom_long v = 0;
    if (dictionary_hasentry(d, S(key)) && dictionary_getlong(d, S(key), &v) == NOX_ERR_NONE) *flag = v != 0;
}

// The full name of a file or folder conformed to a style, "" when it cannot be made.
std::string conformed_name(short path, const char *name, long style)
{
    // Both steps must succeed: with path 0 or an unknown path id, path_topathname fails and the
    // empty string tells callers to skip the entry.
    char full[MAX_PATH_CHARS], out[MAX_PATH_CHARS];
    if (path_topathname(path, name ? name : "", full) != 0) return std::string();
    if (path_nameconform(full, out, style, PATH_TYPE_BOOT) != 0) return std::string();
    return out;
}

// The project folder's full name that stored names are made relative to ("" without one).
std::string relative_root(t_project *x)
{
    // Device projects and others without a folder get "", which makes append_location write only
    // "bootpath".
    return project_has_path(x) ? nox_projects::folder_fullname(x->folder) : std::string();
}

// "bootpath" and, with a project folder (its full name from relative_root), "projectrelativepath"
// of a file or folder.
void append_location(t_dictionary *d, const std::string &full, const std::string &folder)
{
    // "bootpath" is always written; "projectrelativepath" only when a root exists and the relative
    // conversion succeeds, so a reader must accept either key alone.
    dictionary_appendstring(d, S("bootpath"), full.c_str());
    char rel[MAX_PATH_CHARS];
    if (!folder.empty() && path_torelativepath(folder.c_str(), full.c_str(), rel) == 0)
        dictionary_appendstring(d, S("projectrelativepath"), rel);
}

// ---- reading -------------------------------------------------------------------------------------

// The folder a search-path entry names: "path", else "bootpath", else the relative name against
// the project folder. Empty when none resolves to a folder.
std::string entry_folder(t_project *x, t_dictionary *e)
{
    // The absolute names are tried first; the relative name is only a fallback, so a project moved
    // as a whole still finds folders stored under the old absolute name.
    const char *name = entry_text(e, "path");
    if (!name) name = entry_text(e, "bootpath");
    if (name && name[0]) {
        short id = 0;
        char file[MAX_FILENAME_CHARS] = "";
        // The name counts only when it converts, gives a negative path id and leaves no file part,
        // i.e. it names a folder rather than a file.
        if (path_frompathname(name, &id, file) == 0 && id < 0 && !file[0]) return name;
    }
    const char *rel = entry_text(e, "projectrelativepath");
    if (rel && rel[0] && project_has_path(x)) {
        char file[MAX_PATH_CHARS];
        short id = 0;
        if (path_fromrelativepath(x->folder, rel, file, &id) == 0 && id < 0 && !file[0])
            return nox_projects::folder_fullname(id);
    }
    return std::string();
}

void deserialize_searchpath(t_project *x, t_dictionary *sp)
{
    long count = 0;
    t_symbol **keys = nullptr;
    // Keys are read in stored order, so entries are added in the order they were written ("0",
    // "1", ...), keeping the search order.
    if (!sp || dictionary_getkeys_ordered(sp, &count, &keys) != NOX_ERR_NONE) return;
    for (long i = 0; i < count; ++i) {
        t_dictionary *e = sub_dictionary(sp, keys[i]->name);
        if (!e) continue;
        std::string folder = entry_folder(x, e);
        // Entries whose folder no longer exists are dropped silently rather than added as dead
        // paths.
        if (folder.empty()) continue;
        t_symbol *label = nullptr;
        t_atom_long recursive = 0, enabled = 0;
        // Missing "label", "recursive" or "enabled" default to "", 0 and 0, so an entry without
        // "enabled" is added disabled.
        dictionary_getdefsym(e, S("label"), &label, S(""));
        dictionary_getdeflong(e, S("recursive"), &recursive, 0);
        dictionary_getdeflong(e, S("enabled"), &enabled, 0);
        project_searchpath_doadd(x, gensym(folder.c_str()), recursive != 0, -1, enabled != 0, label);
    }
    dictionary_freekeys(sp, count, keys);
}

// Where a stored item was found: "bootpath" as a file name, else the relative name; 0 for none.
short item_path(t_project *x, t_dictionary *singleton)
{
    if (!singleton) return 0;
    const char *boot = entry_text(singleton, "bootpath");
    short id = 0;
    char file[MAX_PATH_CHARS] = "";
    // Here a non-empty file part is required, the opposite of entry_folder, because an item's
    // singleton names a file.
    if (boot && boot[0] && path_frompathname(boot, &id, file) == 0 && id < 0 && file[0]) return id;
    const char *rel = entry_text(singleton, "projectrelativepath");
    // The relative fallback does not check the file part; 0 is answered when neither form
    // resolves.
    if (rel && rel[0] && project_has_path(x) && path_fromrelativepath(x->folder, rel, file, &id) == 0 && id < 0)
        return id;
    return 0;
}

void open_deferred(t_project *x, t_symbol *, short, t_atom *argv)
{
    // The item may be gone by the time the queue runs: find it again by name.
    t_dataspec *spec = nox_projects::find_item(x, atom_getsym(argv)->name);
    // A missing item is simply skipped, so a deferred open for a deleted item does nothing.
    if (spec) project_open_dataspec(x, spec);
}

void deserialize_item(t_project *x, t_symbol *name, t_dictionary *e)
{
    t_atom_long local = 0, toplevel = 0;
    t_symbol *kind = nullptr;
    dictionary_getdeflong(e, S("local"), &local, 0);
    dictionary_getdeflong(e, S("toplevel"), &toplevel, 0);
    if (dictionary_hasentry(e, S("kind"))) dictionary_getsym(e, S("kind"), &kind);
    short path = item_path(x, sub_dictionary(e, "singleton"));
    // An existing, present item is only promoted: it becomes explicit and takes the stored local
    // and toplevel flags, keeping its path and kind. A missing one is force-deleted and created
    // again from the stored data.
    if (t_dataspec *old = nox_projects::find_item(x, name->name)) {
        if (!old->missing) {
            old->isexplicit = 1;
            old->local = local != 0;
            old->toplevel = toplevel != 0;
            return;
        }
        project_delete_dataspec(x, old, 1);
    }
    t_dataspec *spec = nullptr;
    long filed = -1;
    {
        // Locating the item and watching its file look at the file once.
        nox_files::FileLookScope looks;
        // Names that are empty, ".", ".." or contain '/' (for example "sub/a.nox") create no item
        // and end in the error below.
        spec = nox_projects::plain_filename(name->name)
                   ? project_create_dataspec(x, name, kind, 1, local != 0, toplevel != 0, path)
                   : nullptr;
        if (spec) filed = project_add_dataspec(x, spec);
    }
    // Filing fails when no category accepts the kind; the item then still belongs to this function
    // and must be released here.
    if (!spec || filed != 0) {
        object_error(x, "project: error adding dataspec for %s (invalid data type)", name->name);
        if (spec) delete spec;
        return;
    }
    nox_projects::add_dependencies_filed(x, spec);
    // Only top-level items whose kind falls in the patchers category are opened, and only when the
    // project was not made with noautoopen; the name rather than the item pointer is queued.
    if (!x->noautoopen && spec->toplevel && project_category_for_filekind(spec->kind) == PROJECT_CAT_PATCHERS) {
        t_atom a;
        atom_setsym(&a, spec->name);
        defer_low(x, as_method(open_deferred), nullptr, 1, &a);
    }
}

void deserialize_contents(t_project *x, t_dictionary *contents)
{
    long count = 0;
    t_symbol **keys = nullptr;
    if (!contents || dictionary_getkeys_ordered(contents, &count, &keys) != NOX_ERR_NONE) return;
    for (long i = 0; i < count; ++i) {
        // An unknown category name only warns: its items are still read, and project_add_dataspec
        // files each one by its kind, so the stored category name never decides where an item
        // lands.
        if (nox_projects::category_index(keys[i]) < 0)
            object_warn(x, "invalid category %s in project %s", keys[i]->name, x->name->name);
        t_dictionary *cat = sub_dictionary(contents, keys[i]->name);
        long n = 0;
        t_symbol **names = nullptr;
        if (!cat || dictionary_getkeys_ordered(cat, &n, &names) != NOX_ERR_NONE) continue;
        for (long j = 0; j < n; ++j) {
            t_dictionary *e = sub_dictionary(cat, names[j]->name);
            // Entries that are not dictionaries are skipped without a message.
            if (e) deserialize_item(x, names[j], e);
        }
        dictionary_freekeys(cat, n, names);
    }
    dictionary_freekeys(contents, count, keys);
}

// ---- messages ------------------------------------------------------------------------------------

t_ptr_int serialize_msg(t_project *x)
{
    // The dictionary is new and the caller's to free; it travels back as a pointer-sized integer
    // because the message returns t_ptr_int.
    return reinterpret_cast<t_ptr_int>(project_serialize(x));
}

void deserialize_msg(t_project *x, t_dictionary *d)
{
    project_deserialize(x, d);
}

void openactions_deferred(t_project *x)
{
    project_openactions_read(x);
}

void showopenactions(t_project *x)
{
    project_openactions_open(x);
}

// Frees the project and loads its file again, from the queue (the project may be freed there).
void reload_deferred(t_project *x, t_symbol *, short, t_atom *)
{
    // The name and folder are copied before object_free, because x must not be read afterwards.
    std::string file = std::string(x->name->name) + ".noxproj";
    short folder = x->folder;
    object_free(x);
    project_load(file.c_str(), folder);
}

void reloadproject(t_project *x)
{
    // Without a project folder there is no "%s.noxproj" to read again, so nothing is queued.
    if (!project_has_path(x)) return;
    defer_low(x, as_method(reload_deferred), nullptr, 0, nullptr);
}

} // namespace

namespace nox_projects
{

bool plain_filename(const char *name)
{
    // For example "patch.nox" passes, while "", ".", ".." and "lib/patch.nox" fail.
    if (!name || !name[0] || !strcmp(name, ".") || !strcmp(name, "..")) return false;
    return !strchr(name, '/');
}

void initload(t_project *x)
{
    if (!project_has_path(x)) return;
    std::string file = std::string(x->name->name) + ".noxproj";
    t_dictionary *d = nullptr;
    // A missing or unreadable project file leaves the project as it is, items included.
    if (!path_exists(x->folder, file.c_str()) || dictionary_read(file.c_str(), x->folder, &d) != NOX_ERR_NONE || !d)
        return;
    // Each category list is swapped into a local vector and emptied before its items are freed,
    // and the index is marked stale, so nothing reached from free_dataspec sees a half-freed list.
    for (auto &list : x->state->items) {
        std::vector<t_dataspec *> items;
        items.swap(list);
        x->state->indexed = false;
        for (t_dataspec *spec : items)
            free_dataspec(x, spec);
    }
    project_deserialize(x, d);
    object_free(d);
    // The view update and the open actions run after deserialization; the open actions are queued
    // so they run from the low-priority queue rather than inside the load.
    if (x->update) qelem_set(x->update);
    defer_low(x, as_method(openactions_deferred), nullptr, 0, nullptr);
}

void file_register(t_noxclass *c)
{
    // The four messages are registered with atomtype_private, so each handler receives the project
    // and its own argument types directly.
    class_addmethod(c, as_method(serialize_msg), "serialize", atomtype_private, 0);
    class_addmethod(c, as_method(deserialize_msg), "deserialize", atomtype_private, 0);
    class_addmethod(c, as_method(showopenactions), "showopenactions", atomtype_private, 0);
    class_addmethod(c, as_method(reloadproject), "reloadproject", atomtype_private, 0);
}

} // namespace nox_projects

// ---- the public functions -------------------------------------------------------------------------

t_dictionary *project_serialize_contents(t_project *x)
{
    t_dictionary *contents = dictionary_new();
    // A null project still gets an empty dictionary; null is answered only when allocation fails.
    if (!contents || !x) return contents;
    const std::string root = relative_root(x);
    for (long c = 0; c < PROJECT_NUMCATEGORIES; ++c) {
        t_dictionary *cat = nullptr;
        for (t_dataspec *spec : x->state->items[(size_t)c]) {
            // Only explicit, named items with a real stored path are written; items embedded in
            // the device patcher (PROJECT_NOPATH) are never written.
            if (!spec->isexplicit || spec->path == PROJECT_NOPATH || !spec->name) continue;
            t_dictionary *e = dictionary_new();
            if (!e) continue;
            dictionary_appendsym(e, S("kind"), spec->kind ? spec->kind : S("file"));
            if (spec->local) dictionary_appendlong(e, S("local"), 1);
            if (spec->toplevel) dictionary_appendlong(e, S("toplevel"), 1);
            char found[MAX_PATH_CHARS];
            short at = 0;
            long local = spec->local;
            // A "singleton" location is added only for items that are not missing and locate to a
            // negative path id; the local flag returned here is not stored.
            if (!spec->missing && project_locate_dataspec(x, spec, found, &at, &local) == 0 && at < 0) {
                t_dictionary *single = dictionary_new();
                std::string full = conformed_name(at, found, PATH_STYLE_DEFAULT);
                if (single && !full.empty()) {
                    append_location(single, full, root);
                    dictionary_appenddictionary(e, S("singleton"), reinterpret_cast<t_object *>(single));
                } else if (single) {
                    object_free(single);
                }
            }
            // Category dictionaries are made on the first written item, so categories without
            // explicit items are left out of "contents".
            if (!cat) cat = dictionary_new();
            if (cat) dictionary_appenddictionary(cat, spec->name, reinterpret_cast<t_object *>(e));
            else object_free(e);
        }
        if (cat)
            dictionary_appenddictionary(contents, nox_projects::category_name(c), reinterpret_cast<t_object *>(cat));
    }
    return contents;
}

t_dictionary *project_serialize_searchpath(t_project *x)
{
    t_dictionary *sp = dictionary_new();
    if (!sp || !x) return sp;
    long written = 0;
    const std::string root = relative_root(x);
    for (ProjectSearchEntry *entry : x->state->searchpath) {
        if (entry->self || !entry->path || entry->name == S("<none>")) continue;
        std::string full = conformed_name(entry->path, "", PATH_STYLE_SLASH);
        if (full.empty()) continue;
        // One trailing slash is trimmed unless it follows ':' or is the whole name: "/a/lib/"
        // becomes "/a/lib", while "/" and "C:/" stay.
        if (full.size() > 1 && full.back() == '/' && full[full.size() - 2] != ':') full.pop_back();
        t_dictionary *e = dictionary_new();
        if (!e) continue;
        append_location(e, full, root);
        dictionary_appendsym(e, S("label"), entry->label ? entry->label : S(""));
        dictionary_appendlong(e, S("recursive"), entry->recursive ? 1 : 0);
        dictionary_appendlong(e, S("enabled"), entry->enabled ? 1 : 0);
        // Keys count only written entries, so skipped entries leave no gaps: three kept entries
        // become "0", "1" and "2".
        dictionary_appenddictionary(sp, gensym(std::to_string(written++).c_str()), reinterpret_cast<t_object *>(e));
    }
    return sp;
}

t_dictionary *project_serialize(t_project *x)
{
    if (!x) return nullptr;
    t_dictionary *d = dictionary_new();
    if (!d) return nullptr;
    // Device projects write no "name", matching project_deserialize, which checks the name only
    // when devicepatcher is unset.
    if (!x->devicepatcher) dictionary_appendsym(d, S("name"), x->name);
    // Version 1 is written; project_deserialize warns for 2 and above but reads the file anyway.
    dictionary_appendlong(d, S("version"), 1);
    dictionary_appendlong(d, S("creationdate"), systime_datetoseconds(&x->created));
    dictionary_appendlong(d, S("modificationdate"), systime_datetoseconds(&x->modified));
    t_atom rect[4];
    for (int i = 0; i < 4; ++i)
        atom_setfloat(rect + i, x->rect[i]);
    dictionary_appendatoms(d, S("viewrect"), 4, rect);
    dictionary_appendlong(d, S("autoorganize"), x->autoorganize);
    dictionary_appendlong(d, S("hideprojectwindow"), x->hideprojectwindow);
    dictionary_appendlong(d, S("showdependencies"), x->showdependencies);
    dictionary_appendlong(d, S("autolocalize"), x->autolocalize);
    dictionary_appenddictionary(d, S("contents"), reinterpret_cast<t_object *>(project_serialize_contents(x)));
    dictionary_appenddictionary(d, S("layout"), reinterpret_cast<t_object *>(dictionary_new()));
    dictionary_appenddictionary(d, S("searchpath"), reinterpret_cast<t_object *>(project_serialize_searchpath(x)));
    dictionary_appendlong(d, S("detailsvisible"), x->detailsvisible);
    return d;
}

void project_deserialize_searchpath(t_project *x, t_dictionary *d)
{
    if (x) deserialize_searchpath(x, d);
}

void project_deserialize_contents(t_project *x, t_dictionary *d)
{
    if (x) deserialize_contents(x, d);
}

void project_deserialize(t_project *x, t_dictionary *d)
{
    // The order matters: the name is checked before anything changes, and the contents are read
    // last, after the search path has been replaced.
    if (!x || !d) return;
    t_symbol *name = nullptr;
    // A stored name different from the project's rejects the whole dictionary, so nothing at all
    // is applied.
    if (!x->devicepatcher && dictionary_hasentry(d, S("name")) && dictionary_getsym(d, S("name"), &name) == NOX_ERR_NONE &&
        name && name != x->name) {
        object_error(x, "wrong name");
        return;
    }
    if (!x->name || !x->name->name[0]) {
        object_warn(nullptr, "project has invalid name (project_deserialize()): what went wrong?");
        return;
    }
    t_atom_long version = 0;
    if (dictionary_getlong(d, S("version"), &version) == NOX_ERR_NONE && version >= 2)
        object_warn(x, "project %s created with a newer version of Nox", x->name->name);
    t_atom_long seconds = 0;
    if (dictionary_getlong(d, S("creationdate"), &seconds) == NOX_ERR_NONE) systime_secondstodate(seconds, &x->created);
    if (dictionary_getlong(d, S("modificationdate"), &seconds) == NOX_ERR_NONE)
        systime_secondstodate(seconds, &x->modified);
    long n = 0;
    t_atom *rect = nullptr;
    // "viewrect" is applied only with exactly four atoms; any other count leaves the rectangle as
    // it was.
    if (dictionary_getatoms(d, S("viewrect"), &n, &rect) == NOX_ERR_NONE && n == 4)
        for (int i = 0; i < 4; ++i)
            x->rect[i] = atom_getfloat(rect + i);
    // Organising is set up only when "autoorganize" is stored, and then with all set to 1; without
    // the key the watchers are left untouched.
    if (dictionary_hasentry(d, S("autoorganize"))) {
        read_flag(d, "autoorganize", &x->autoorganize);
        project_organize_setup(x, 1);
    }
    read_flag(d, "preferlocal", &x->preferlocal);
    read_flag(d, "hideprojectwindow", &x->hideprojectwindow);
    read_flag(d, "showdependencies", &x->showdependencies);
    read_flag(d, "autolocalize", &x->autolocalize);
    read_flag(d, "detailsvisible", &x->detailsvisible);
    // The old search path is discarded completely, then the stored entries are added, then the
    // project's own folder, then the lookup is rebuilt.
    nox_projects::searchpath_free(x);
    deserialize_searchpath(x, sub_dictionary(d, "searchpath"));
    nox_projects::searchpath_addself(x);
    project_searchpath_rebuild(x);
    deserialize_contents(x, sub_dictionary(d, "contents"));
}

t_noxerr project_openactions_read(t_project *x)
{
    // A missing project folder and a missing file both give the generic error, just like a failed
    // read, so callers cannot tell them apart.
    if (!x || !project_has_path(x) || !path_exists(x->folder, "openactions.txt")) return NOX_ERR_GENERIC;
    t_binbuf *b = binbuf_new();
    if (!b) return NOX_ERR_OUT_OF_MEM;
    if (binbuf_read(b, "openactions.txt", x->folder, 0) != 0) {
        object_free(b);
        return NOX_ERR_GENERIC;
    }
    // Without a receiver, each message goes to the object bound to its first word.
    binbuf_eval(b, 0, nullptr, nullptr);
    // The text is freed right after evaluation; any failure of an individual message does not
    // change the answer.
    object_free(b);
    return NOX_ERR_NONE;
}

void project_openactions_open(t_project *x)
{
    if (!x || !project_has_path(x)) return;
    // An empty TEXT file is created first so the editor has a file to open; if creation fails,
    // nothing is opened.
    if (!path_exists(x->folder, "openactions.txt")) {
        t_sysfile *f = nullptr;
        if (path_createsysfile("openactions.txt", x->folder, NOX_FOURCC('T', 'E', 'X', 'T'), &f) != 0 || !f) return;
        sysfile_close(f);
    }
    t_loader_hooks hooks{};
    loader_gethooks(&hooks);
    // The editor is reached only through the loader's hook; when no editor hook is installed, the
    // call quietly does nothing.
    if (hooks.jed_openfile) hooks.jed_openfile("openactions.txt", x->folder);
}
