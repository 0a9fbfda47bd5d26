// What a project does with its items beyond filing them: the implicit items a patcher's
// "dependency_cache" names, watching item files, opening items, the answers to the file-usage
// messages, files dropped and dragged onto the project's view, and the view's item queries.
#include "jpatcherlib/projects/project_internal.h"

#include <string.h>

#include <algorithm>
#include <optional>
#include <string>

#include "core/files/filedialog.h"
#include "core/files/filekind.h"
#include "core/files/filelook.h"
#include "core/files/fileops.h"
#include "core/files/filewatcher.h"
#include "core/files/loader.h"
#include "core/files/path.h"
#include "core/formats/dictionary_io.h"
#include "core/kernel/atom.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/class.h"
#include "core/kernel/classlookup.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/kernel_internal.h"
#include "core/kernel/method.h"
#include "core/kernel/registry.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/kernel/sysstring.h"
#include "core/sched/eventcontext.h"
#include "core/shell/post.h"
#include "jpatcherlib/model/jpatcher_drag.h"

using nox_kernel_internal::as_method;
using nox_kernel_internal::is_live;
using nox_projects::is_patcher;
using nox_projects::refresh;

namespace
{

// Short form of gensym; the code below compares the symbols it returns by pointer, for example
// `derived == S("patcher")` and `what != S("showparents")`.
t_symbol *S(const char *s)
{
    return gensym(s);
}

// Builds a four-character type code from the first four characters of a symbol's name and pads
// shorter names with spaces. For example, "TEXT" gives 'T','E','X','T' and "js" gives 'j','s','
// ',' '. A null symbol gives 0, but an empty name gives four spaces, not 0.
uint32_t type_fromsym(t_symbol *s)
{
    if (!s) return 0;
    char c[4] = {' ', ' ', ' ', ' '};
    for (size_t i = 0; i < 4 && s->name[i]; ++i)
        c[i] = s->name[i];
    return NOX_FOURCC(c[0], c[1], c[2], c[3]);
}

// The one error message used for every rejected item name, whether the name is not plain, creation
// failed or filing failed.
void refuse(t_project *x, const char *name)
{
    object_error(x, "project: error adding dataspec for %s (invalid data type)", name);
}

// Locates an item again: its missing flag, kind, local and changed state follow what is found.
void relocate(t_project *x, t_dataspec *spec)
{
    // `local` is passed in and out, so the lookup starts from the item's stored search and reports
    // the search that actually found it.
    char found[MAX_PATH_CHARS];
    short at = 0;
    long local = spec->local;
    // A nonzero result means the item was not found. Only the missing flag changes then, and the
    // folder, kind and local state keep their old values.
    if (project_locate_dataspec(x, spec, found, &at, &local)) {
        spec->missing = 1;
        return;
    }
    spec->missing = 0;
    spec->located = at;
    // Only a negative folder id is an existing folder (as split_fullname also requires), so the
    // kind is read from the file only then, and only when that read succeeds.
    if (at < 0) {
        t_symbol *kind = nullptr;
        if (filekind_getname(found, at, &kind) == 0 && kind) spec->kind = kind;
    }
    // `changed` records that the item was found by the other search than the one it is stored for;
    // show_details prints it as "[expected global]" or "[expected project-local]".
    if (local != spec->local) {
        spec->changed = 1;
        spec->local = (int32_t)local;
    }
}

// Files an item again under the category its kind now belongs to.
void refile(t_project *x, t_dataspec *spec)
{
    // Nothing happens unless the item was unlisted. If filing again fails, the item is freed, so a
    // caller must not touch `spec` afterwards; add_dependencies_at checks for this with index_of
    // after each entry.
    if (!nox_projects::unlist_item(x, spec)) return;
    if (project_add_dataspec(x, spec) != 0) {
        refuse(x, spec->name->name);
        nox_projects::free_dataspec(x, spec);
    }
}

// Removes every item that is neither explicit nor listed as the dependency of another.
void remove_orphans(t_project *x)
{
    // The deletion happens outside each_item's walk, and the walk starts again after every
    // deletion. The loop ends only when a whole pass finds no item that is both implicit and
    // without parents.
    for (;;) {
        t_dataspec *orphan = nullptr;
        nox_projects::each_item(x, [&](t_dataspec *d) {
            if (!orphan && !d->isexplicit && d->parents.empty()) orphan = d;
        });
        if (!orphan) return;
        project_delete_dataspec(x, orphan, 1);
    }
}

// Removes every implicit item, whether or not it has parents, one per pass in the same way as
// remove_orphans. set_showdependencies calls it before dependencies are read again or dropped.
void remove_implicit(t_project *x)
{
    for (;;) {
        t_dataspec *implicit = nullptr;
        nox_projects::each_item(x, [&](t_dataspec *d) {
            if (!implicit && !d->isexplicit) implicit = d;
        });
        if (!implicit) return;
        project_delete_dataspec(x, implicit, 1);
    }
}

// One entry of a patcher's dependency cache: an implicit item with `parent` among its parents.
void add_dependency(t_project *x, t_dataspec *parent, const char *name, uint32_t type, const char *bootpath)
{
    // A name that is not a plain file name is refused before any lookup; the message shows "" for
    // a null name.
    if (!nox_projects::plain_filename(name)) {
        refuse(x, name ? name : "");
        return;
    }
    t_symbol *derived = nullptr;
    // The derived kind is used only to create a new item as a patcher; any other kind is left for
    // the item's own lookup to decide.
    filekind_getname_fromfilename(name, type, &derived);
    // The "bootpath" folder counts only for an item that is not found: it is resolved then (a look at
    // every folder of the name), not for every entry.
    auto bootfolder_of = [bootpath]() -> short {
        char file[MAX_PATH_CHARS] = "";
        short id = 0;
        // The bootpath counts only when it resolves to an existing folder (negative id) with no
        // file part, that is, when it names a folder rather than a file.
        if (bootpath && bootpath[0] && path_frompathname(bootpath, &id, file) == 0 && id < 0 && !file[0]) return id;
        return 0;
    };
    t_dataspec *item = nox_projects::find_item(x, name);
    const bool isnew = !item;
    // Locating the item and watching its file look at the file once (the scope ends before its own
    // dependencies are read).
    std::optional<nox_files::FileLookScope> looks(std::in_place);
    if (isnew) {
        // A new item takes its local state from its parent. It is created with the "patcher" kind
        // only when its name says so, and otherwise with no kind.
        item = project_create_dataspec(x, gensym(name), derived == S("patcher") ? derived : nullptr, 0, parent->local,
                                       0, 0);
        if (!item) {
            refuse(x, name);
            return;
        }
        short folder = 0;
        // A new item that is not found is tried again in the bootpath folder or, without one, in
        // its parent's folder. A parent with PROJECT_NOPATH, the device patcher, gives no folder
        // to try.
        if (item->missing) {
            const short bootfolder = bootfolder_of();
            folder = bootfolder ? bootfolder : parent->path;
        }
        if (item->missing && folder && folder != PROJECT_NOPATH) {
            item->path = folder;
            relocate(x, item);
        }
        // Cleared for a new item so that the difference between the search it was created for and
        // the search that found it is not shown as a change.
        item->changed = 0;
    } else {
        // An item that is already filed is located again each time a cache names it. It is filed
        // again only when its missing state or kind changed, because those decide its category.
        const int32_t wasmissing = item->missing;
        t_symbol *oldkind = item->kind;
        relocate(x, item);
        if (item->missing) {
            if (const short bootfolder = bootfolder_of()) {
                item->path = bootfolder;
                relocate(x, item);
            }
        }
        if (item->missing != wasmissing || item->kind != oldkind) refile(x, item);
    }
    // Each parent is recorded at most once, and an item never becomes its own parent, so a patcher
    // that lists itself cannot keep itself alive through remove_orphans.
    if (item != parent && std::find(item->parents.begin(), item->parents.end(), parent) == item->parents.end())
        item->parents.push_back(parent);
    if (isnew) {
        // Filing watches the new item's file.
        if (project_add_dataspec(x, item) != 0) {
            refuse(x, name);
            delete item;
            return;
        }
        // The recursion below reaches add_dependency again for each of the new item's entries, and
        // each of those calls opens its own scope.
        looks.reset();
        nox_projects::add_dependencies_filed(x, item);
    } else if (!item->missing) {
        project_watch_dataspec(x, item);
    }
}

// The item at a category and index, or null.
t_dataspec *item_at(t_project *x, t_symbol *category, long index)
{
    // An unknown category gives a negative index and a null result, and so does an index outside
    // that category's list.
    long c = nox_projects::category_index(category);
    if (c < 0 || index < 0 || (size_t)index >= x->state->items[(size_t)c].size()) return nullptr;
    return x->state->items[(size_t)c][(size_t)index];
}

// Searches every category list in order and gives the position within the list that holds `spec`,
// or -1 when it is filed nowhere. `*category` is written only when the item is found. Callers also
// use it to check whether an item is still filed.
long index_of(t_project *x, t_dataspec *spec, long *category)
{
    for (size_t c = 0; c < x->state->items.size(); ++c) {
        auto &list = x->state->items[c];
        auto it = std::find(list.begin(), list.end(), spec);
        if (it != list.end()) {
            if (category) *category = (long)c;
            return (long)(it - list.begin());
        }
    }
    return -1;
}

// A full name split into its folder and file name; false when it names no existing folder.
bool split_fullname(const char *full, short *folder, char *file)
{
    // `file` is emptied first, so callers can test `file[0]` even when the split fails. A full
    // name of a folder gives true with an empty file; project_dropfiles uses this to tell folders
    // from files.
    file[0] = 0;
    return full && full[0] && path_frompathname(full, folder, file) == 0 && *folder < 0;
}

// ---- messages ------------------------------------------------------------------------------------

void project_filechanged(t_project *x, char *name, t_ptr_int)
{
    // An empty name means a folder changed, not an item's file.
    if (!name || !name[0]) {
        // A folder changed: it is organised, or else the search path's cache is made again.
        if (x->autoorganize && project_organize(x, 0)) return;
        nox_projects::folderwatchers_stop(x);
        project_searchpath_rebuild(x);
        nox_projects::folderwatchers_start(x);
        return;
    }
    // A changed item file is announced to listeners as "modified" before its dependency cache is
    // read again. The view is refreshed even when the name belongs to no item.
    if (t_dataspec *spec = nox_projects::find_item(x, name)) {
        nox_projects::notify_item(x, "modified", spec);
        project_update_dependencies_forspec(x, spec);
    }
    refresh(x);
}

// project_add_file gives back an existing item that is found but returns 0 for it; the lookup by
// name covers the remaining cases. The item is marked to open on project load and then opened, and
// the result of opening is returned.
t_ptr_int project_addtoplevelpatcher(t_project *x, t_symbol *name, t_ptr_int path)
{
    if (!name) return 0;
    t_dataspec *spec = nullptr;
    project_add_file(x, name, (short)path, -1, &spec);
    if (!spec) spec = nox_projects::find_item(x, name->name);
    if (!spec) return 0;
    spec->toplevel = 1;
    return project_open_dataspec(x, spec);
}

void project_categoryitemdoubleclicked(t_project *x, t_symbol *category, long index)
{
    if (t_dataspec *spec = item_at(x, category, index)) project_open_dataspec(x, spec);
}

// Registered for the click messages so that they are accepted and do nothing; selection is handled
// by the "selected" messages.
void project_empty(t_project *) {}

void project_categoryitemselected(t_project *x, t_symbol *category, long index)
{
    // Marks left by "show parent(s)" are cleared on a user's selection but kept while
    // project_regenerate_restoreselection replays the selection.
    if (!x->state->restoring)
        nox_projects::each_item(x, [](t_dataspec *d) { d->mark = 0; });
    x->state->selected = item_at(x, category, index);
    nox_projects::show_details(x, x->state->selected, category);
}

void project_headeritemselected(t_project *x, t_symbol *category)
{
    x->state->selected = nullptr;
    nox_projects::show_details(x, nullptr, category);
}

void project_linkaction(t_project *x, t_symbol *what)
{
    // Only the "showparents" link acts: it marks the selected item's parents and refreshes the
    // view so that they are drawn marked.
    if (what != S("showparents") || !x->state->selected) return;
    for (t_dataspec *p : x->state->selected->parents)
        p->mark = 1;
    refresh(x);
}

void project_getitempathname(t_project *x, t_symbol *category, long index, char **out)
{
    // The result points into one static buffer shared by all projects, valid until the next call.
    // `*out` is always set, and it holds an empty string when the row has no item.
    static char s_buffer[MAX_PATH_CHARS + 64];
    if (!out) return;
    *out = s_buffer;
    s_buffer[0] = 0;
    t_dataspec *spec = item_at(x, category, index);
    if (!spec) return;
    // A missing item, or one held by the device patcher (PROJECT_NOPATH), is shown by its bare
    // name.
    if (spec->missing || spec->path == PROJECT_NOPATH) {
        strncpy_zero(s_buffer, spec->name->name, sizeof s_buffer);
        return;
    }
    char found[MAX_PATH_CHARS], full[MAX_PATH_CHARS];
    short at = 0;
    long local = spec->local;
    // A found item is shown as a boot-style path with slashes; any failed step falls through to
    // the "unable to locate" text.
    if (project_locate_dataspec(x, spec, found, &at, &local) == 0 && path_topathname(at, found, full) == 0 &&
        path_nameconform(full, s_buffer, PATH_STYLE_SLASH, PATH_TYPE_BOOT) == 0)
        return;
    snprintf_zero(s_buffer, sizeof s_buffer, "unable to locate %s", spec->name->name);
}

void project_regenerate_cacheselection(t_project *x, t_symbol *category, long index)
{
    t_dataspec *spec = item_at(x, category, index);
    // The selection is remembered by name rather than by row, because regeneration can change
    // rows; a row with no item forgets any earlier selection.
    x->state->remembered = spec ? spec->name : nullptr;
}

void project_regenerate_restoreselection(t_project *x)
{
    t_symbol *name = x->state->remembered;
    x->state->remembered = nullptr;
    if (!name) return;
    t_dataspec *spec = nox_projects::find_item(x, name->name);
    if (!spec) return;
    // The row is looked for in the category of the item's kind, and nothing is restored when the
    // item is not in that list.
    long c = project_category_for_filekind(spec->kind);
    if (c < 0) return;
    auto &list = x->state->items[(size_t)c];
    auto it = std::find(list.begin(), list.end(), spec);
    if (it == list.end() || !x->viewbox) return;
    // `restoring` is set only for the duration of the view's call, so a categoryitemselected sent
    // from inside it keeps the items' marks.
    x->state->restoring = true;
    object_method(x->viewbox, S("restoreselection"), nox_projects::category_name(c),
                  reinterpret_cast<void *>(static_cast<t_ptr_int>(it - list.begin())));
    x->state->restoring = false;
}

// "candropfiles": without a category, 1 for any row but the root; with one, 1 when the category
// accepts every file's kind.
t_ptr_int project_candropfiles(t_project *, t_symbol *category, long index, long count, t_atom *names)
{
    long c = nox_projects::category_index(category);
    if (c < 0) return index != 0 ? 1 : 0;
    if (count <= 0 || !names) return 0;
    for (long i = 0; i < count; ++i) {
        t_symbol *full = atom_getsym(names + i);
        short folder = 0;
        char file[MAX_PATH_CHARS];
        // Every name must be a full name of a file in an existing folder. A single folder or
        // unresolved name refuses the whole drop, and so does a single kind the category does not
        // accept.
        if (!split_fullname(full->name, &folder, file) || !file[0]) return 0;
        t_symbol *kind = nullptr;
        if (filekind_getname(file, folder, &kind) != 0 || !nox_projects::category_accepts(c, kind)) return 0;
    }
    return 1;
}

// "dropfiles": each file at the drop position, each folder with everything below it.
t_ptr_int project_dropfiles(t_project *x, t_symbol *category, long index, long count, t_atom *names)
{
    // A drop on the root or a header appends (-1). A drop on a row inserts after it and moves on
    // by one after each file that is added, so the files keep their order. For example, two files
    // dropped on row 2 land at rows 3 and 4.
    long at = nox_projects::category_index(category) < 0 ? -1 : index;
    bool added = false;
    for (long i = 0; i < count && names; ++i) {
        t_symbol *full = atom_getsym(names + i);
        short folder = 0;
        char file[MAX_PATH_CHARS];
        if (!split_fullname(full->name, &folder, file)) {
            object_error(x, "project: cannot add %s", full->name);
            continue;
        }
        if (!file[0]) {
            // A folder is passed to the project's "addfolder" message, and a null result counts as
            // an addition.
            added |= object_method(x, S("addfolder"), reinterpret_cast<void *>(static_cast<t_ptr_int>(folder))) ==
                     nullptr;
            continue;
        }
        // project_add_file returns 1 only for a newly created item, so a file that is already an
        // item does not move the insert position.
        if (project_add_file(x, gensym(file), folder, at, nullptr)) {
            added = true;
            if (at >= 0) ++at;
        }
    }
    if (added) refresh(x);
    return added ? 1 : 0;
}

// Whether a category takes a drag: one of its roles matches and none of its excluded ones.
bool category_takes(const t_jpatcher_dragservices *ds, t_object *drag, long c)
{
    // category_roles with false gives the roles that admit a drag and with true the roles that
    // exclude it; a category with no admitting roles takes nothing.
    const std::vector<const char *> &roles = nox_projects::category_roles(c, false);
    const std::vector<const char *> &excluded = nox_projects::category_roles(c, true);
    bool match = std::any_of(roles.begin(), roles.end(), [&](const char *r) { return ds->matchdragrole(drag, S(r), 1); });
    return match &&
           std::none_of(excluded.begin(), excluded.end(), [&](const char *r) { return ds->matchdragrole(drag, S(r), 1); });
}

t_ptr_int project_acceptsdrag(t_project *, t_symbol *category, long, t_object *drag)
{
    const t_jpatcher_dragservices *ds = jpatcher_getdragservices();
    if (!ds || !drag) return 0;
    long c = nox_projects::category_index(category);
    // With no category, the drag is accepted when any category would take it.
    if (c >= 0) return category_takes(ds, drag, c) ? 1 : 0;
    for (long i = 0; i < PROJECT_NUMCATEGORIES; ++i)
        if (category_takes(ds, drag, i)) return 1;
    return 0;
}

// "dragdrop": an item of this project dragged within the view moves to the drop row; a file
// dragged in from elsewhere is filed as a new item.
t_ptr_int project_dragdrop(t_project *x, t_symbol *category, long index, t_object *drag)
{
    const t_jpatcher_dragservices *ds = jpatcher_getdragservices();
    // Every path returns 1, so the drop counts as handled even when nothing was added or moved.
    if (!ds || !drag) return 1;
    std::string name = ds->getitemstring(drag, 0, 0);
    if (name.empty()) return 1;
    long c = nox_projects::category_index(category);
    short folder = 0;
    char file[MAX_PATH_CHARS] = "";
    // `full` means the dragged string resolved to a file in an existing folder. Such a drag is
    // looked up by its bare file name, and any other string is looked up as it is.
    const bool full = split_fullname(name.c_str(), &folder, file) && file[0];
    t_dataspec *old = nox_projects::find_item(x, full ? file : name.c_str());
    long oldcat = -1;
    // Only a bare name that is already filed, dropped in its own category or on the root, is
    // moved. A full path always goes on to be added as a file.
    if (old && index_of(x, old, &oldcat) >= 0 && (c < 0 || oldcat == c) && !full) {
        // Within the view: the item moves after the row it was dropped on.
        auto &list = x->state->items[(size_t)oldcat];
        list.erase(std::find(list.begin(), list.end(), old));
        // The item is taken out first and then put after the drop row, clamped to the end. For
        // example, with [a,b,c,d], dropping d on row 0 gives [a,d,b,c].
        size_t to = index < 0 ? list.size() : std::min(list.size(), (size_t)index + 1);
        list.insert(list.begin() + (long)to, old);
        // Cleared because the order of the list changed.
        x->state->indexed = false;
        refresh(x);
        return 1;
    }
    if (!full) {
        strncpy_zero(file, name.c_str(), sizeof file);
        // A bare name that is not an item is looked up through the global search, and nothing is
        // added when that search fails.
        if (project_locatefile_extended(file, &folder, nullptr, nullptr, 0, 0) != 0) return 1;
    }
    project_add_file(x, gensym(file), folder, c < 0 ? -1 : index, nullptr);
    refresh(x);
    return 1;
}

t_ptr_int project_getdragdescription(t_project *x, t_symbol *category, long index, t_symbol **name, t_symbol **role)
{
    t_dataspec *spec = item_at(x, category, index);
    if (!spec) return 0;
    if (name) *name = spec->name;
    // The item's kind serves as the drag role, which the roles tested in category_takes can match
    // when the item is dropped again.
    if (role) *role = spec->kind;
    return 1;
}

// The file-usage answers: the file is copied into its category's folder unless it is there.
void addfiletype_impl(t_project *x, long flags, t_symbol *name, short path, uint32_t type)
{
    // Bit 1 of the flags skips the message. The kind comes from the name and type code and,
    // failing that, from the file itself. The file is copied only when its category has a folder
    // and no file of that name is there yet; no item is added here.
    if ((flags & 1) || !name || !name->name[0]) return;
    t_symbol *kind = nullptr;
    if (filekind_getname_fromfilename(name->name, type, &kind) != 0 || !kind) filekind_getname(name->name, path, &kind);
    long c = kind ? project_category_for_filekind(kind) : -1;
    if (c < 0) return;
    short folder = project_getpathforcategory(x, nox_projects::category_name(c));
    if (!folder || path_exists(folder, name->name)) return;
    project_copylocalfile(x, name->name, path, nox_projects::category_name(c));
}

void project_addfile(t_project *x, t_atom_long flags, t_symbol *name, t_atom_long path)
{
    addfiletype_impl(x, (long)flags, name, (short)path, 0);
}

void project_addfiletype(t_project *x, t_atom_long flags, t_symbol *name, t_atom_long path, t_symbol *type)
{
    addfiletype_impl(x, (long)flags, name, (short)path, type_fromsym(type));
}

void project_addfilename(t_project *x, t_atom_long flags, t_symbol *name)
{
    // The name is resolved through the search first (see the comment on `local`). The folder and
    // type code that were found then go to the same copy step as "addfiletype".
    if ((flags & 1) || !name || !name->name[0]) return;
    char buf[MAX_PATH_CHARS];
    strncpy_zero(buf, name->name, sizeof buf);
    short path = 0;
    uint32_t type = 0;
    long local = 0; // the global search first
    if (project_locatefile_flags(x, buf, &path, &type, nullptr, 0, &local, 0) != 0) return;
    addfiletype_impl(x, (long)flags, gensym(buf), path, type);
}

} // namespace

namespace nox_projects
{

// Listeners get a pointer to a record on this function's stack, which is valid only while
// object_notify runs.
void notify_namepath(t_project *x, const char *what, const char *name, short path)
{
    // The record the listeners read: the name, a zero word, the path id.
    struct NamePath {
        const char *name;
        long zero;
        short path;
    } np{name, 0, path};
    object_notify(x, gensym(what), &np);
}

void notify_item(t_project *x, const char *what, t_dataspec *spec)
{
    // An item without a name is announced with an empty name.
    notify_namepath(x, what, spec->name ? spec->name->name : "", spec->path);
}

void set_showdependencies(t_project *x, char on)
{
    // When the setting is unchanged, nothing happens. Otherwise every implicit item is removed;
    // turning the setting on then reads every patcher's cache again.
    if (x->showdependencies == on) return;
    x->showdependencies = on;
    remove_implicit(x);
    if (on) {
        // The patcher list is copied because reading caches files new patcher items into it.
        // index_of skips patchers that an earlier refiling freed.
        std::vector<t_dataspec *> patchers = x->state->items[PROJECT_CAT_PATCHERS];
        for (t_dataspec *spec : patchers)
            if (index_of(x, spec, nullptr) >= 0) project_add_dependencies_forspec(x, spec);
    }
    refresh(x);
}

void show_details(t_project *x, t_dataspec *spec, t_symbol *category)
{
    t_object *box = x->state->details;
    if (!box) return;
    // The box is emptied before the new text is sent, so a failure part-way leaves it blank rather
    // than stale.
    object_attr_setsym(box, S("text"), S(""));
    std::string text;
    // Text is escaped by the box's own "escapedtext" method, and the raw string is used when the
    // box gives nothing back.
    auto escaped = [box](const char *s) {
        t_symbol *out = nullptr;
        object_method(box, S("escapedtext"), gensym(s), &out);
        return std::string(out ? out->name : s);
    };
    if (!spec) {
        // A header shows just its category name, or nothing without a category.
        text = category ? category->name : "";
    } else {
        text = "<b>" + escaped(spec->name->name) + "</b><br />Kind: <i>" + escaped(spec->kind->name) + "</i><br />";
        if (spec->missing) {
            text += "Path: <i><b>missing</b></i><br />";
        } else {
            char *full = nullptr;
            long c = -1;
            long i = index_of(x, spec, &c);
            // The path is read from the static buffer project_getitempathname fills, which is why
            // it is copied into `text` at once.
            project_getitempathname(x, category_name(c), i, &full);
            text += "Path: <i>" + escaped(full ? full : "") + "</i> (" + (spec->local ? "project-local" : "global") +
                    ")" + (spec->changed ? (spec->local ? " [expected global]" : " [expected project-local]") : "") +
                    "<br />";
        }
        // The link's tag is the same word, "showparents", that project_linkaction acts on.
        if (!spec->parents.empty())
            text += std::string("<i>") + (spec->isexplicit ? "Explicit" : "Implicit") +
                    "</i> dependency [<showparents>show parent(s)</showparents>]<br />";
        if (is_patcher(spec))
            text += std::string("Is") + (spec->toplevel ? "" : " <i>not</i>") + " opened on project load" +
                    (spec->openpatcher ? " (currently open)" : "") + "<br />";
    }
    // Capped at 4095 bytes before being sent as a single symbol; for example, 5000 bytes of text
    // are cut to 4095, possibly inside a tag or a multibyte character.
    if (text.size() > 4095) text.resize(4095);
    t_atom a;
    atom_setsym(&a, gensym(text.c_str()));
    object_method_typed(box, S("prepend2"), 1, &a, nullptr);
}

void usage_register(t_noxclass *c)
{
    // The view's callbacks are registered as private methods with untyped arguments. The
    // file-usage messages that follow declare their argument types: long, symbol, long and, for
    // "addfiletype", a type symbol.
    class_addmethod(c, as_method(project_filechanged), "filechanged", atomtype_private, 0);
    class_addmethod(c, as_method(project_addtoplevelpatcher), "addtoplevelpatcher", atomtype_private, 0);
    class_addmethod(c, as_method(project_categoryitemdoubleclicked), "categoryitemdoubleclicked", atomtype_private, 0);
    class_addmethod(c, as_method(project_empty), "categoryitemclicked", atomtype_private, 0);
    class_addmethod(c, as_method(project_empty), "headeritemclicked", atomtype_private, 0);
    class_addmethod(c, as_method(project_categoryitemselected), "categoryitemselected", atomtype_private, 0);
    class_addmethod(c, as_method(project_headeritemselected), "headeritemselected", atomtype_private, 0);
    class_addmethod(c, as_method(project_linkaction), "linkaction", atomtype_private, 0);
    class_addmethod(c, as_method(project_getitempathname), "getitempathname", atomtype_private, 0);
    class_addmethod(c, as_method(project_regenerate_cacheselection), "regenerate_cacheselection", atomtype_private, 0);
    class_addmethod(c, as_method(project_regenerate_restoreselection), "regenerate_restoreselection",
                    atomtype_private, 0);
    class_addmethod(c, as_method(project_candropfiles), "candropfiles", atomtype_private, 0);
    class_addmethod(c, as_method(project_dropfiles), "dropfiles", atomtype_private, 0);
    class_addmethod(c, as_method(project_acceptsdrag), "acceptsdrag", atomtype_private, 0);
    class_addmethod(c, as_method(project_dragdrop), "dragdrop", atomtype_private, 0);
    class_addmethod(c, as_method(project_getdragdescription), "getdragdescription", atomtype_private, 0);
    class_addmethod(c, as_method(project_addfile), "addfile", atomtype_long, atomtype_sym, atomtype_long, 0);
    class_addmethod(c, as_method(project_addfiletype), "addfiletype", atomtype_long, atomtype_sym, atomtype_long,
                    atomtype_sym, 0);
    class_addmethod(c, as_method(project_addfilename), "addfilename", atomtype_long, atomtype_sym, 0);
}

} // namespace nox_projects

// ---- the public functions -------------------------------------------------------------------------

namespace
{

// The dependencies of a patcher item found as `name` in folder `at`.
void add_dependencies_at(t_project *x, t_dataspec *spec, const char *name, short at)
{
    // An item held by the device patcher (PROJECT_NOPATH) is read from the device patcher's own
    // dictionary, and a nonzero "appendtodictionary" result gives up. A positive folder id is not
    // an existing folder and is skipped.
    t_dictionary *d = nullptr;
    if (at == PROJECT_NOPATH) {
        if (!x->devicepatcher || !(d = dictionary_new())) return;
        if (object_method(x->devicepatcher, S("appendtodictionary"), d)) {
            object_free(d);
            return;
        }
    } else if (at > 0 || dictionary_read(name, at, &d) != NOX_ERR_NONE || !d) {
        return;
    }
    t_object *patcher = nullptr;
    long n = 0;
    t_atom *entries = nullptr;
    // An item is flagged as having no dependency cache unless it has a "patcher" dictionary that
    // holds a readable "dependency_cache".
    if (!dictionary_entryisdictionary(d, S("patcher")) || dictionary_getdictionary(d, S("patcher"), &patcher) ||
        !dictionary_hasentry(reinterpret_cast<t_dictionary *>(patcher), S("dependency_cache")) ||
        dictionary_getatoms(reinterpret_cast<t_dictionary *>(patcher), S("dependency_cache"), &n, &entries)) {
        spec->nodependencycache = 1;
        object_free(d);
        return;
    }
    for (long i = 0; i < n; ++i) {
        // Entries that are not live "dictionary" objects, or that have no "name", are skipped. The
        // type is optional, and "bootpath" is accepted as either a string or a symbol.
        if (atom_gettype(entries + i) != atomtype_obj) continue;
        auto *e = static_cast<t_object *>(atom_getobj(entries + i));
        if (!is_live(e) || object_classname(e) != S("dictionary")) continue;
        auto *ed = reinterpret_cast<t_dictionary *>(e);
        t_symbol *dep = nullptr, *type = nullptr;
        const char *bootpath = nullptr;
        if (dictionary_getsym(ed, S("name"), &dep) != NOX_ERR_NONE || !dep) continue;
        dictionary_getsym(ed, S("type"), &type);
        if (dictionary_getstring(ed, S("bootpath"), &bootpath) != NOX_ERR_NONE) {
            t_symbol *b = nullptr;
            bootpath = dictionary_getsym(ed, S("bootpath"), &b) == NOX_ERR_NONE && b ? b->name : nullptr;
        }
        add_dependency(x, spec, dep->name, type_fromsym(type), bootpath);
        if (index_of(x, spec, nullptr) < 0) break; // a refiling freed the parent
    }
    // The cache entries belong to `d`, so it is freed only after the loop, including after an
    // early break.
    object_free(d);
}

} // namespace

void project_add_dependencies_forspec(t_project *x, t_dataspec *spec)
{
    // Only patchers are read, and only while dependencies are shown. An item that cannot be
    // located has nothing read.
    if (!x || !spec || !x->showdependencies || !is_patcher(spec)) return;
    char name[MAX_PATH_CHARS];
    short at = 0;
    long local = spec->local;
    if (project_locate_dataspec(x, spec, name, &at, &local)) return;
    add_dependencies_at(x, spec, name, at);
}

void nox_projects::add_dependencies_filed(t_project *x, t_dataspec *spec)
{
    // Same guards as project_add_dependencies_forspec. The shortcut is taken only when the item
    // was found in an existing folder (negative id); otherwise the item is located again.
    if (!x || !spec || !x->showdependencies || !is_patcher(spec)) return;
    // Just made and filed: the place it was found at is where locating would find it again.
    if (!spec->missing && spec->located < 0 && spec->path != PROJECT_NOPATH && spec->name)
        add_dependencies_at(x, spec, spec->name->name, spec->located);
    else
        project_add_dependencies_forspec(x, spec);
}

// Every item drops `spec` as a parent, then `spec`'s cache is read again, and then every item left
// implicit without parents is removed. For example, if a patcher's cache drops b.js, b.js loses
// that parent and goes unless it is explicit or another item still lists it.
void project_update_dependencies_forspec(t_project *x, t_dataspec *spec)
{
    if (!x || !spec) return;
    nox_projects::each_item(x, [spec](t_dataspec *d) {
        auto &p = d->parents;
        p.erase(std::remove(p.begin(), p.end(), spec), p.end());
    });
    project_add_dependencies_forspec(x, spec);
    remove_orphans(x);
}

void project_watch_dataspec_forfile(t_project *x, t_dataspec *spec, const char *name, short path)
{
    if (!x || !spec) return;
    if (spec->watcher) {
        // A watcher of that very file goes on as it is.
        auto *old = reinterpret_cast<t_filewatcher *>(spec->watcher);
        // A watcher of the same name in the same existing folder is kept rather than restarted;
        // any other watcher is freed.
        if (name && path < 0 && old->path == path && !strcmp(old->name, name)) return;
        object_free(spec->watcher);
    }
    spec->watcher = nullptr;
    // Only a non-empty name in an existing folder (negative id) gets a watcher; every other call
    // leaves the item unwatched.
    if (!name || !name[0] || path >= 0) return;
    t_filewatcher *w = filewatcher_new(reinterpret_cast<t_object *>(x), path, name);
    if (!w) return;
    filewatcher_start(w);
    spec->watcher = reinterpret_cast<t_object *>(w);
}

void project_watch_dataspec(t_project *x, t_dataspec *spec)
{
    if (!x || !spec) return;
    char found[MAX_PATH_CHARS];
    short at = 0;
    long local = spec->local;
    // A missing item, one held by the device patcher, or one that cannot be located has its
    // watcher stopped.
    if (spec->missing || spec->path == PROJECT_NOPATH || project_locate_dataspec(x, spec, found, &at, &local)) {
        project_watch_dataspec_forfile(x, spec, nullptr, 0);
        return;
    }
    project_watch_dataspec_forfile(x, spec, found, at);
}

long project_open_dataspec(t_project *x, t_dataspec *spec)
{
    if (!x || !spec) return 0;
    // An item that is already open is brought to the front instead of being loaded again.
    if (spec->openpatcher) {
        object_method(spec->openpatcher, S("front"));
        return 1;
    }
    char name[MAX_PATH_CHARS];
    short at = 0;
    long local = spec->local;
    if (project_locate_dataspec(x, spec, name, &at, &local)) return 0;
    // The device patcher's item is shown through the device patcher itself, and it fails only when
    // there is none.
    if (at == PROJECT_NOPATH) {
        if (!x->devicepatcher) return 0;
        object_method(x->devicepatcher, S("vis"));
        return 1;
    }
    uint32_t types[TYPELIST_MAX];
    short ntypes = 0;
    typelist_make(types, TYPELIST_PATCHERS, &ntypes);
    t_fileinfo info = {};
    // Only files whose type is in the patcher type list are opened; any other file gives 0.
    if (path_extendedfileinfo(name, at, &info, types, ntypes, 1) || !typelist_included(info.type, types, ntypes))
        return 0;
    t_loader_hooks hooks{};
    loader_gethooks(&hooks);
    long result = 0;
    t_object *patcher = nullptr;
    // Nested lookups of the load ask this project first.
    eventcontext_begin(EVENTCONTEXT_CLASS_UNKNOWN, EVENTCONTEXT_VARIANT_NONE, 0, x);
    // JSON, TEXT and noxb files are loaded through fileload_unique and count as opened (1) even
    // when no object comes back. Other types are handed to dropload, whose result is returned.
    if (info.type == NOX_FOURCC('J', 'S', 'O', 'N') || info.type == NOX_FOURCC('T', 'E', 'X', 'T') ||
        info.type == NOX_FOURCC('n', 'o', 'x', 'b')) {
        patcher = static_cast<t_object *>(fileload_unique(name, at, info.type, 0));
        // A loaded patcher is added to the recent list, and a null load is reported to the
        // opened-load hook; either hook may be absent.
        if (patcher && hooks.recent_add) hooks.recent_add(name, at, info.type, 0);
        if (!patcher && hooks.opened_load) hooks.opened_load(name, at, info.type);
        result = 1;
    } else {
        result = dropload(name, at) ? 1 : 0;
    }
    eventcontext_end();
    // Only a live "jpatcher" result is tied to the project: it gets the project attribute, is
    // shown, and is attached to the project. It is then recorded as the item's open patcher and
    // counted in opencount.
    if (is_live(patcher) && object_classname(patcher) == S("jpatcher")) {
        object_attr_setobj(patcher, S("project"), reinterpret_cast<t_object *>(x));
        object_method(patcher, S("vis"));
        object_attach_byptr_register(x, patcher, S("nobox"));
        spec->openpatcher = patcher;
        x->opencount++;
    }
    return result;
}

long project_add_file(t_project *x, t_symbol *name, short path, long index, t_dataspec **out)
{
    if (out) *out = nullptr;
    // A positive folder id is not an existing folder and is rejected; 0 means no folder was given.
    if (!x || !name || path > 0) return 0;
    if (!nox_projects::plain_filename(name->name)) {
        refuse(x, name->name);
        return 0;
    }
    t_symbol *kind = nullptr;
    // With a folder, the kind is read from the file; without one, or when that read fails, it is
    // derived from the name with no type code.
    if (path && filekind_getname(name->name, path, &kind) != 0) kind = nullptr;
    if (!kind) filekind_getname_fromfilename(name->name, 0, &kind);
    long c = kind ? project_category_for_filekind(kind) : -1;
    if (c < 0) return 0;
    // For externals, the class name is the file name with its last extension removed, for example
    // "abc.ext" gives "abc" while ".abc" stays whole. Classes marked as Q51 factory externals are
    // refused with a warning.
    if (c == PROJECT_CAT_EXTERNALS) {
        std::string classname = name->name;
        size_t dot = classname.rfind('.');
        if (dot != std::string::npos && dot > 0) classname.resize(dot);
        if (classfilename_getproperty(gensym(classname.c_str()), S("q51factoryexternal")) == S("yes")) {
            object_warn(x, "%s: cannot add Q51 factory externals to projects", name->name);
            return 0;
        }
    }
    // A name that is already filed and found is made explicit and returned through `out`, but the
    // result is 0 because nothing new was filed. A missing item of that name is deleted and
    // replaced.
    if (t_dataspec *old = nox_projects::find_item(x, name->name)) {
        if (!old->missing) {
            old->isexplicit = 1;
            refresh(x);
            if (out) *out = old;
            return 0;
        }
        project_delete_dataspec(x, old, 1);
    }
    long local = 1;
    short stored = path;
    bool copied = false;
    short folder = project_getprojectfolder(x);
    // Copying happens only when the project has a folder, autolocalize is on, a folder was given
    // and that folder is outside the project's tree.
    if (folder && x->autolocalize && path && !nox_projects::in_project_tree(x, path)) {
        // The project keeps its own copy, found through its own search.
        copied = project_copylocalfile(x, name->name, path, nox_projects::category_name(c)) != 0;
        stored = 0;
    } else {
        // Global when the global search finds the name in that very folder; else local, with the
        // folder stored unless the project's own search finds it there.
        char buf[MAX_PATH_CHARS];
        strncpy_zero(buf, name->name, sizeof buf);
        short found = 0;
        if (project_locatefile_extended(buf, &found, nullptr, nullptr, 0, 0) == 0 && found == path &&
            !strcmp(buf, name->name)) {
            local = 0;
            stored = 0;
        } else {
            strncpy_zero(buf, name->name, sizeof buf);
            long l = 1;
            if (project_locatefile_flags(x, buf, &found, nullptr, nullptr, 0, &l, 0) == 0 && l == 1 && found == path)
                stored = 0;
        }
    }
    // True only for the first patcher of a project whose patcher list is empty; it is passed to
    // creation.
    const bool first = c == PROJECT_CAT_PATCHERS && x->state->items[PROJECT_CAT_PATCHERS].empty();
    t_dataspec *spec = copied ? project_create_dataspec(x, name, kind, 1, 1, first, 0)
                              : project_create_dataspec_forfile(x, name, kind, 1, local, first, path, stored);
    if (!spec) return 0;
    auto &list = x->state->items[(size_t)c];
    // Inserted after the given row, clamped to the end; a negative index appends. For example,
    // with two items and index 5, `to` is 2.
    size_t to = index < 0 ? list.size() : std::min(list.size(), (size_t)index + 1);
    list.insert(list.begin() + (long)to, spec);
    // The new item is indexed and announced as "add" before its dependencies are read, since
    // reading them can file further items.
    nox_projects::index_item(x, spec);
    nox_projects::notify_item(x, "add", spec);
    project_add_dependencies_forspec(x, spec);
    if (out) *out = spec;
    return 1;
}

short project_copylocalfile(t_project *x, const char *name, short path, t_symbol *category)
{
    // The file keeps its name in the category's folder. The search path is rebuilt so that the
    // copy is found, and the folder id (nonzero) is returned as success, or 0 on any failure.
    short folder = project_getpathforcategory(x, category);
    if (!folder || !name || path_copyfile(path, name, folder, name) != 0) return 0;
    project_searchpath_rebuild(x);
    return folder;
}

short project_movelocalfile(t_project *x, const char *name, short path, t_symbol *category)
{
    // Same as project_copylocalfile, but the file is moved, so it is no longer in its old folder
    // after success.
    short folder = project_getpathforcategory(x, category);
    if (!folder || !name || path_movefile(path, name, folder, name) != 0) return 0;
    project_searchpath_rebuild(x);
    return folder;
}
