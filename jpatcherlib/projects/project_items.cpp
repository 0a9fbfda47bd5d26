// Project items: making, filing, finding and removing `dataspec` records, the category folders,
// and the item messages a project answers ("add", the category and item queries, "deleteitem").
#include "jpatcherlib/projects/project_internal.h"

#include <string.h>

#include <algorithm>

#include "core/files/filekind.h"
#include "core/files/fileformat.h"
#include "core/files/filelook.h"
#include "core/files/fileops.h"
#include "core/files/path.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/class.h"
#include "core/kernel/kernel_internal.h"
#include "core/kernel/method.h"
#include "core/kernel/registry.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysstring.h"

using nox_kernel_internal::as_method;

namespace
{

// The kind of a found file; `type` is the type the search found it with (0: not known).
t_symbol *kind_of(const char *name, short path, uint32_t type = 0)
{
    t_symbol *kind = nullptr;
    // A name with no real folder (0, to be located, or PROJECT_NOPATH, embedded) gets the generic
    // kind "file" without any look at the disk.
    if (!path || path == PROJECT_NOPATH) return gensym("file");
    // A type that is neither a folder's nor a package's says the search found a plain file: its kind
    // needs no second look at the disk.
    const bool plainfile = type && type != FILETYPE_FOLDER && !fileformat_packagesuffix(name, nullptr);
    // With a plain-file type the file-specific lookup runs; with no type (0), a folder or a
    // package suffix the general lookup runs. A nonzero result or a null kind falls back to
    // "file", so the answer is never null.
    if ((plainfile ? filekind_getname_forfile(name, path, &kind) : filekind_getname(name, path, &kind)) == 0 && kind)
        return kind;
    return gensym("file");
}

// Fills a new record (the kind from the name when not given).
t_dataspec *new_spec(t_symbol *name, t_symbol *kind, long isexplicit, long local, long toplevel, short path)
{
    // The record is made with new, so every path that drops it uses delete, either directly or
    // through free_dataspec. The three flags are stored as 0 or 1 whatever nonzero value was
    // passed.
    auto *d = new t_dataspec;
    d->name = name;
    if (!kind) {
        t_symbol *k = nullptr;
        // The guess uses the file name only (folder 0). A failed or empty answer leaves kind null,
        // which becomes "file" below.
        if (filekind_getname_fromfilename(name->name, 0, &k) == 0 && k) kind = k;
    }
    d->kind = kind ? kind : gensym("file");
    d->isexplicit = isexplicit ? 1 : 0;
    d->local = local ? 1 : 0;
    d->toplevel = toplevel ? 1 : 0;
    d->path = path;
    return d;
}

t_ptr_int project_getnumcategories(t_project *)
{
    return PROJECT_NUMCATEGORIES;
}

// A category's reference is its name, the symbol every other data-source answer takes; null for an
// index past the categories.
t_symbol *project_getcategoryreference(t_project *, t_ptr_int index)
{
    // The range check comes before the narrowing cast to long, so a huge index cannot wrap into a
    // valid category.
    return index >= 0 && index < PROJECT_NUMCATEGORIES ? nox_projects::category_name(static_cast<long>(index)) : nullptr;
}

t_ptr_int project_getnumitemsforcategory(t_project *x, t_symbol *category)
{
    // An unknown category name gives -1 and so a count of 0, letting the view show nothing rather
    // than fail.
    long c = nox_projects::category_index(category);
    return c < 0 ? 0 : (t_ptr_int)x->state->items[(size_t)c].size();
}

void project_getitemincategory(t_project *x, t_symbol *category, long index, t_symbol **name, t_symbol **kind,
                               long *flags)
{
    long c = nox_projects::category_index(category);
    // An unknown category or an index out of range returns without touching the outputs, so
    // callers must preset them.
    if (c < 0 || index < 0 || (size_t)index >= x->state->items[(size_t)c].size()) return;
    t_dataspec *d = x->state->items[(size_t)c][(size_t)index];
    if (name) *name = d->name;
    if (kind) *kind = d->kind;
    if (flags) *flags = dataspec_getflags(d);
}

void project_getcategoryheadername(t_project *, t_symbol *category, char *out)
{
    if (!out || !category) return;
    // Only the first ASCII letter is raised. Example: "PATCHERS" or "patchers" becomes "Patchers".
    // The copy into out is bounded by MAX_FILENAME_CHARS.
    std::string s = nox_projects::lowered(category->name);
    if (!s.empty() && s[0] >= 'a' && s[0] <= 'z') s[0] = (char)(s[0] - 'a' + 'A');
    strncpy_zero(out, s.c_str(), MAX_FILENAME_CHARS);
}

// "add": one file as an explicit item; 0, or -1 when nothing new was filed.
t_ptr_int project_add(t_project *x, t_symbol *name, t_ptr_int pathword)
{
    // An empty name is refused before anything is filed, and the path word is narrowed to a short
    // folder id.
    if (!name || !name->name[0]) return -1;
    return project_add_file(x, name, (short)pathword, -1, nullptr) ? 0 : -1;
}

// "addfolder": every file below the folder, every subfolder entered.
t_ptr_int project_addfolder(t_project *x, t_ptr_int pathword)
{
    short folder = (short)pathword;
    // Only negative folder ids are opened. Zero or positive ids return -1, just as a folder that
    // cannot be opened does.
    t_folderstate *st = folder < 0 ? path_openfolder(folder) : nullptr;
    if (!st) return -1;
    std::vector<std::string> files, folders;
    char name[MAX_FILENAME_CHARS];
    while (path_foldernextfile(st, nullptr, name, 0)) {
        // An entry flagged as a folder is walked into unless FILEREF_ASFILE is also set; in that
        // case it is added like any file.
        bool isfolder = (st->current.flags & FILEREF_FOLDER) && !(st->current.flags & FILEREF_ASFILE);
        (isfolder ? folders : files).push_back(name);
    }
    // The folder is closed before any adding or recursion, so only one folder state is open at a
    // time. Sorting gives a fixed order: this folder's files first, then each subfolder, depth
    // first.
    path_closefolder(st);
    std::sort(files.begin(), files.end());
    std::sort(folders.begin(), folders.end());
    for (const std::string &f : files)
        project_add(x, gensym(f.c_str()), folder);
    for (const std::string &f : folders) {
        short sub = 0;
        // A subfolder whose id cannot be resolved is skipped. Each recursive call sends its own
        // "update", so a tree of n folders sends n updates.
        if (path_getpath(folder, f.c_str(), &sub) == 0) project_addfolder(x, sub);
    }
    object_method(x, gensym("update"));
    return 0;
}

void project_getcategoryheadericon(t_project *, char *out)
{
    if (out) out[0] = 0;
}

void project_inspector_customize(t_project *, t_object *inspector)
{
    if (inspector) object_attr_setlong(inspector, gensym("name_width"), 260);
}

void project_inspector_rect(t_project *, double *, double *, double *width, double *height)
{
    // The origin pointers are ignored. Only a fixed size of 400 by 280 is answered.
    if (width) *width = 400;
    if (height) *height = 280;
}

void project_deleteitem(t_project *x, t_symbol *category, long index)
{
    long c = nox_projects::category_index(category);
    if (c < 0 || index < 0 || (size_t)index >= x->state->items[(size_t)c].size()) return;
    t_dataspec *d = x->state->items[(size_t)c][(size_t)index];
    // Only an explicit item is removed. With force 0 it stays listed as implicit while other items
    // depend on it. An implicit item is left as it is, yet the view is still updated.
    if (d->isexplicit) project_delete_dataspec(x, d, 0);
    object_method(x, gensym("update"));
}

} // namespace

namespace nox_projects
{

t_dataspec *find_item(t_project *x, const char *name, long *category)
{
    if (!x || !name) return nullptr;
    ProjectState &s = *x->state;
    // The index is rebuilt lazily. After any list change indexed is false, and the next lookup
    // fills byname from all categories in order.
    if (!s.indexed) {
        s.byname.clear();
        for (auto &list : s.items)
            for (t_dataspec *d : list)
                if (d->name) s.byname.emplace(lowered(d->name->name), d); // the first of a name stays
        s.indexed = true;
    }
    auto it = s.byname.find(lowered(name));
    if (it == s.byname.end()) return nullptr;
    // The category is found by scanning every list, and *category is written only if the item is
    // actually listed.
    if (category) {
        for (size_t c = 0; c < s.items.size(); ++c)
            if (std::find(s.items[c].begin(), s.items[c].end(), it->second) != s.items[c].end()) *category = (long)c;
    }
    return it->second;
}

void index_item(t_project *x, t_dataspec *spec)
{
    // While the index is stale nothing is added; the next find_item rebuilds it in full.
    ProjectState &s = *x->state;
    // A second item of a name may come before the first in category order: index again then.
    if (s.indexed && spec->name && !s.byname.emplace(lowered(spec->name->name), spec).second) s.indexed = false;
}

bool unlist_item(t_project *x, t_dataspec *spec)
{
    // Only the first occurrence is erased. The index is marked stale because removing an item can
    // change which item of a name comes first. The record is not freed: callers unlist before
    // free_dataspec.
    for (auto &list : x->state->items) {
        auto it = std::find(list.begin(), list.end(), spec);
        if (it != list.end()) {
            list.erase(it);
            x->state->indexed = false;
            return true;
        }
    }
    return false;
}

void free_dataspec(t_project *x, t_dataspec *spec)
{
    if (!spec) return;
    // The watcher is freed first. An open patcher that is not the embedded device patcher is
    // detached and sent "wclose"; either way the open count drops by one.
    if (spec->watcher) object_free(spec->watcher);
    if (spec->openpatcher && spec->openpatcher == spec->embedded) {
        // The device patcher owns the project: it is never closed from here.
        x->opencount--;
    } else if (spec->openpatcher) {
        object_detach_byptr(x, spec->openpatcher);
        object_method(spec->openpatcher, gensym("wclose"));
        x->opencount--;
    }
    // The name and path are copied out before delete, because the "delete" notification is sent
    // after the record is gone.
    t_symbol *name = spec->name;
    short path = spec->path;
    delete spec;
    notify_namepath(x, "delete", name ? name->name : "", path);
}

void items_register(t_noxclass *c)
{
    // Each handler is adapted by as_method and registered as a private method under its message
    // name.
    class_addmethod(c, as_method(project_add), "add", atomtype_private, 0);
    class_addmethod(c, as_method(project_getnumcategories), "getnumcategories", atomtype_private, 0);
    class_addmethod(c, as_method(project_getcategoryreference), "getcategoryreference", atomtype_private, 0);
    class_addmethod(c, as_method(project_getnumitemsforcategory), "getnumitemsforcategory", atomtype_private, 0);
    class_addmethod(c, as_method(project_getitemincategory), "getitemincategory", atomtype_private, 0);
    class_addmethod(c, as_method(project_getcategoryheadername), "getcategoryheadername", atomtype_private, 0);
    class_addmethod(c, as_method(project_deleteitem), "deleteitem", atomtype_private, 0);
    class_addmethod(c, as_method(project_addfolder), "addfolder", atomtype_private, 0);
    class_addmethod(c, as_method(project_getcategoryheadericon), "getcategoryheadericon", atomtype_private, 0);
    class_addmethod(c, as_method(project_inspector_customize), "inspector_customize", atomtype_private, 0);
    class_addmethod(c, as_method(project_inspector_rect), "inspector_rect", atomtype_private, 0);
}

} // namespace nox_projects

t_dataspec *project_create_dataspec(t_project *x, t_symbol *name, t_symbol *kind, long isexplicit, long local,
                                    long toplevel, short path)
{
    // Empty names, ".", ".." and names containing "/" are refused with null, before any record is
    // made.
    if (!x || !name || !nox_projects::plain_filename(name->name)) return nullptr;
    t_dataspec *d = new_spec(name, kind, isexplicit, local, toplevel, path);
    char found[MAX_PATH_CHARS];
    short at = 0;
    long l = d->local;
    uint32_t type = 0;
    // A nonzero locate result means the file was not found. The record is still returned, flagged
    // missing, with the caller's kind or "file"; the kind guessed from the name is dropped.
    if (nox_projects::locate_typed(x, d, found, &at, &l, &type)) {
        d->kind = kind ? kind : gensym("file");
        d->missing = 1;
        return d;
    }
    if (at > 0 && at != PROJECT_NOPATH) { // found in a collective: an ordinary project refuses it
        delete d;
        return nullptr;
    }
    // A stored path that differs from where the file was found is cleared to 0 (to be located).
    // located keeps the found folder, so filing can watch it without a second search.
    if (d->path && d->path != at) d->path = 0;
    d->located = at;
    // When the search answers a different name, the item takes it. Example: asked for a.txt and
    // answered b.txt, the item is named b.txt, and its kind is looked up for b.txt in folder at.
    if (strcmp(found, name->name)) d->name = gensym(found);
    d->kind = kind_of(found, at, type);
    // A local/global answer that differs from the request is recorded in changed, which
    // dataspec_getflags reports as DATASPEC_FLAG_CHANGED.
    if (l != d->local) {
        d->changed = 1;
        d->local = (int32_t)l;
    }
    d->missing = 0;
    return d;
}

t_dataspec *project_create_dataspec_forfile(t_project *x, t_symbol *name, t_symbol *kind, long isexplicit,
                                            long local, long toplevel, short located, short stored)
{
    // A positive located folder is refused. 0 falls back to the full search with stored as the
    // item's path. A negative folder must hold the named file, and no search runs.
    if (!x || !name || !nox_projects::plain_filename(name->name) || located > 0) return nullptr;
    if (!located) return project_create_dataspec(x, name, kind, isexplicit, local, toplevel, stored);
    if (!path_exists(located, name->name)) return nullptr;
    t_dataspec *d = new_spec(name, kind, isexplicit, local, toplevel, stored);
    // kind_of is called with no type, so the general kind lookup runs on the located folder.
    d->kind = kind_of(name->name, located);
    d->located = located;
    return d;
}

long project_add_dataspec(t_project *x, t_dataspec *spec)
{
    if (!x || !spec || !spec->name || !nox_projects::plain_filename(spec->name->name)) return -1;
    // The category is the first one whose table accepts the kind. If no category accepts it, -1 is
    // returned and the record stays with the caller, unlisted.
    long c = project_category_for_filekind(spec->kind);
    if (c < 0) return -1;
    x->state->items[(size_t)c].push_back(spec);
    nox_projects::index_item(x, spec);
    // A found record with a known negative folder is watched there directly. A missing record, or
    // one whose place is unknown, goes through project_watch_dataspec instead.
    if (!spec->missing && spec->located < 0)
        project_watch_dataspec_forfile(x, spec, spec->name->name, spec->located);
    else
        project_watch_dataspec(x, spec);
    // The listeners may change files: looks taken so far in a look scope no longer answer.
    nox_files::filelook_forget();
    nox_projects::notify_item(x, "add", spec);
    return 0;
}

void project_delete_dataspec(t_project *x, t_dataspec *spec, long force)
{
    if (!x || !spec) return;
    // Example: A is explicit, and B is implicit with parents {A}. Deleting A with force 0 finds A
    // without parents, so A is unlisted. B then loses A, is left with no parents, is implicit, and
    // is freed; A is freed last.
    bool keep = !force && !spec->parents.empty();
    if (keep)
        spec->isexplicit = 0;
    else
        nox_projects::unlist_item(x, spec);
    // Every other item drops it as a parent; an implicit item left without parents goes too.
    std::vector<t_dataspec *> orphans;
    // Orphans are only collected during the walk and removed afterwards, so no list shrinks while
    // each_item is indexing it.
    nox_projects::each_item(x, [&](t_dataspec *d) {
        if (d == spec) return;
        auto &p = d->parents;
        auto it = std::find(p.begin(), p.end(), spec);
        if (it == p.end()) return;
        p.erase(it);
        if (p.empty() && !d->isexplicit) orphans.push_back(d);
    });
    // Each orphan is unlisted before free_dataspec, which frees a record without unlisting it.
    for (t_dataspec *d : orphans) {
        nox_projects::unlist_item(x, d);
        nox_projects::free_dataspec(x, d);
    }
    // A kept item (it still has parents) stays listed and is not freed; only its explicit flag was
    // cleared above.
    if (!keep) nox_projects::free_dataspec(x, spec);
}

short project_getpathforcategory(t_project *x, t_symbol *category)
{
    // The category folder is the lowered category name inside the project folder (e.g. "Patchers"
    // gives "patchers"). It is made when absent. The answer is 0 with no project folder, no
    // category, or when making the folder fails.
    short folder = project_getprojectfolder(x);
    if (!folder || !category) return 0;
    std::string name = nox_projects::lowered(category->name);
    short sub = 0;
    if (path_getpath(folder, name.c_str(), &sub) == 0) return sub;
    if (path_createfolder(folder, name.c_str(), &sub) != 0) return 0;
    return sub;
}

long project_category_for_filekind(t_symbol *kind)
{
    // The first accepting category in table order wins, so the order of the category table decides
    // ties.
    for (long c = 0; c < PROJECT_NUMCATEGORIES; ++c)
        if (nox_projects::category_accepts(c, kind)) return c;
    return -1;
}

t_symbol *dataspec_getname(const t_dataspec *spec)
{
    return spec ? spec->name : nullptr;
}

t_symbol *dataspec_getkind(const t_dataspec *spec)
{
    return spec ? spec->kind : nullptr;
}

short dataspec_getpath(const t_dataspec *spec)
{
    return spec ? spec->path : 0;
}

long dataspec_getflags(const t_dataspec *spec)
{
    if (!spec) return 0;
    // The six state fields are folded into the DATASPEC_FLAG bits. A null record gives 0.
    return (spec->toplevel ? DATASPEC_FLAG_TOPLEVEL : 0) | (spec->isexplicit ? DATASPEC_FLAG_EXPLICIT : 0) |
           (spec->local ? DATASPEC_FLAG_LOCAL : 0) | (spec->missing ? DATASPEC_FLAG_MISSING : 0) |
           (spec->changed ? DATASPEC_FLAG_CHANGED : 0) | (spec->mark ? DATASPEC_FLAG_MARK : 0);
}
