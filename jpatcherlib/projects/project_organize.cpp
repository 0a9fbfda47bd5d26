// Keeping a project folder in order: organising its files into the category folders (with the
// folder watchers that start it), consolidating and deconsolidating the items, cloning a project,
// snapshots into archives and freezing a device file.
//
// Nothing here deletes a folder that holds anything: emptied folders are removed with the
// system's own "remove an empty folder" call, so a file the walk does not see (a hidden one) keeps
// its folder. Every failed move is reported by name and the run goes on.
#include "jpatcherlib/projects/project_internal.h"

#include <dirent.h>
#include <string.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "core/files/filedialog.h"
#include "core/files/fileformat.h"
#include "core/files/filekind.h"
#include "core/files/fileops.h"
#include "core/files/filewatcher.h"
#include "core/files/path.h"
#include "core/files/pathcache_fast.h"
#include "core/files/searchpath.h"
#include "core/files/sysfile.h"
#include "core/formats/dictionary_io.h"
#include "core/kernel/atom.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/class.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/kernel_internal.h"
#include "core/kernel/method.h"
#include "core/kernel/registry.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/kernel/sysstring.h"
#include "core/sched/defer.h"
#include "core/shell/post.h"
#include "jpatcherlib/model/jpatcher.h"
#include "jpatcherlib/model/jpatcher_accessors.h"
#include "jpatcherlib/model/jpatcher_save.h"
#include "system/systime.h"

using nox_kernel_internal::as_method;
using nox_kernel_internal::is_live;

namespace
{

t_symbol *S(const char *s)
{
    return gensym(s);
}

// The folders with a folder watcher besides the project folder itself ("externals" is not watched).
const char *const kWatched[] = {"patchers", "media", "data", "code", "other"};

// ---- folder watchers -----------------------------------------------------------------------------

void watcher_free(t_object *&w)
{
    // Takes the slot by reference so the caller's pointer is cleared as well; an empty slot is
    // fine.
    if (w) object_free(w);
    w = nullptr;
}

// ---- one folder ----------------------------------------------------------------------------------

struct Entry {
    // The entry's name as listed, without a path.
    std::string name;
    // True for a real folder; a package folder is counted as a file.
    bool folder;
};

// The folder's entries the walk sees (hidden ones are not listed), folders told apart by the
// listing itself (a link or an entry of unknown kind is looked at): organising 5,000 files must not
// read each file's information to find the few folders. A package folder counts as a file.
std::vector<Entry> entries_of(short folder)
{
    std::vector<Entry> out;
    char posix[MAX_PATH_CHARS];
    // A folder that cannot be resolved or opened gives an empty list, which callers treat as a
    // folder with nothing to organise.
    if (path_toabsolutesystempath(folder, "", posix)) return out;
    DIR *dir = opendir(posix);
    if (!dir) return out;
    while (struct dirent *e = readdir(dir)) {
        const char *name = e->d_name;
        if (name[0] == '.') continue; // ".", "..", and every hidden item
        bool isfolder = e->d_type == DT_DIR;
        // stat follows a link, so a link to a folder counts as a folder.
        if (e->d_type == DT_UNKNOWN || e->d_type == DT_LNK) {
            struct stat st;
            isfolder = stat((std::string(posix) + "/" + name).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
        }
        out.push_back({name, isfolder && !fileformat_packagesuffix(name, nullptr)});
    }
    closedir(dir);
    return out;
}

// Names an organisation or consolidation never walks into or moves (files and folders alike).
bool never_moved(const std::string &n)
{
    // Prefix tests catch every "discarded…" and "duplicates…" name, including the per-run
    // duplicates folders. The ".noxproj" test matches anywhere in the name, so backup copies of
    // the project file stay put too.
    return n.empty() || n[0] == '.' || n == "_DeletedItems" || n == "_ConsolidateTemp" ||
           n.compare(0, 9, "discarded") == 0 || n.compare(0, 10, "duplicates") == 0 || n == "openactions.txt" ||
           n.find(".noxproj") != std::string::npos;
}

// Removes a folder only when it is empty (the system refuses otherwise).
bool remove_empty_folder(short parent, const char *name)
{
    // Relies on the system refusing to delete a non-empty folder, which gives false.
    return path_deletefile(name, parent) == 0;
}

// Two files of one name are the same file when date, size and every byte agree (date and size
// alone would let a merge overwrite a different file written in the same second).
bool same_file(short a, short b, const char *name)
{
    // Cheap checks first: a differing date or size, or a failed query, is enough to report
    // different files without reading them.
    t_atom_long da = 0, db = 0;
    t_ptr_size sa = 0, sb = 0;
    if (path_getfilemoddate(name, a, &da) || path_getfilemoddate(name, b, &db) || da != db ||
        path_getfilesize(name, a, &sa) || path_getfilesize(name, b, &sb) || sa != sb)
        return false;
    t_sysfile *fa = nullptr, *fb = nullptr;
    // Both files must open for reading, otherwise the result is false.
    bool same = path_opensysfile(name, a, &fa, 1) == 0 && fa && path_opensysfile(name, b, &fb, 1) == 0 && fb;
    char ba[65536], bb[65536];
    while (same) {
        t_ptr_size na = sizeof ba, nb = sizeof bb;
        sysfile_read(fa, &na, ba);
        sysfile_read(fb, &nb, bb);
        // Compares block by block and stops at the first short block. For example, two
        // 100,000-byte files take one full 65,536-byte read each, then a 34,464-byte read that
        // ends the loop.
        if (na != nb || memcmp(ba, bb, na)) same = false;
        if (na < sizeof ba) break;
    }
    if (fa) sysfile_close(fa);
    if (fb) sysfile_close(fb);
    return same;
}

struct Run {
    // The project being organised.
    t_project *x;
    // The project folder; a clash with a file in it is settled by moving the root copy aside.
    short root;
    // True when every file is sorted, false when only files that are project items are.
    bool all;
    // The stamped folder name used for every clash in this run.
    std::string duplicates; // this run's folder name inside "duplicates"
    // Set once any move or folder removal is queued.
    bool changed = false;
    // Indexed by category; 0 means not looked up yet.
    std::array<short, PROJECT_NUMCATEGORIES> folders{}; // category folders found or made so far
};

// A category's folder for this run (found or made once).
short category_folder(Run &run, t_symbol *category)
{
    // An unknown category gives 0, which move_into_category reports as a failed move.
    long c = nox_projects::category_index(category);
    if (c < 0) return 0;
    short &f = run.folders[(size_t)c];
    if (!f) f = project_getpathforcategory(run.x, category);
    return f;
}

// The kind that sorts a file: from its name when the name's suffix is registered (no file read),
// else from the file itself.
t_symbol *sorting_kind(const char *name, short folder)
{
    t_symbol *kind = nullptr;
    // Kind from the file name first; the file itself is read only when the suffix does not settle
    // it.
    if (filekind_getname_fromfilename(name, 0, &kind) == NOX_ERR_NONE && kind) return kind;
    kind = nullptr;
    return filekind_getname(name, folder, &kind) == NOX_ERR_NONE ? kind : nullptr;
}

struct Move {
    std::string name;
    short from;
    t_symbol *category; // null: a folder to delete when it is empty
    bool folder;
};

void move_into_category(Run &run, const Move &m)
{
    // The item's watcher is freed first because the file is about to move. It is watched again at
    // `at`, its final place, when that is known.
    t_project *x = run.x;
    t_dataspec *item = nox_projects::find_item(x, m.name.c_str());
    if (item && item->watcher) watcher_free(item->watcher);
    short target = category_folder(run, m.category);
    if (!target) {
        object_error(x, "project: could not move %s into %s", m.name.c_str(), m.category->name);
        return;
    }
    short at = 0;
    // Four cases. The target lacks the name: move it. The target holds an identical file: move
    // over it. The target differs and the file is in the root: the root copy goes to
    // duplicates/<run name>. The target differs and the file is in a subfolder: report and leave
    // both.
    if (!path_exists(target, m.name.c_str())) {
        if (path_movefile(m.from, m.name.c_str(), target, m.name.c_str()) == 0) {
            at = target;
        } else {
            object_error(x, "project: could not move %s into %s", m.name.c_str(), m.category->name);
        }
    } else if (same_file(m.from, target, m.name.c_str())) {
        object_warn(x, "Multiple identical files named %s were found in the project folder. Merged to %s.",
                    m.name.c_str(), m.category->name);
        if (path_movefile(m.from, m.name.c_str(), target, m.name.c_str()) == 0)
            at = target;
        else
            object_error(x, "project: could not move %s into %s", m.name.c_str(), m.category->name);
    } else if (m.from == run.root) {
        short dups = 0, folder = 0;
        // Finds or creates "duplicates" in the root and this run's folder inside it; any failure
        // is reported and the file stays in the root.
        if ((path_getpath(run.root, "duplicates", &dups) == 0 || path_createfolder(run.root, "duplicates", &dups) == 0) &&
            (path_getpath(dups, run.duplicates.c_str(), &folder) == 0 ||
             path_createfolder(dups, run.duplicates.c_str(), &folder) == 0) &&
            path_movefile(m.from, m.name.c_str(), folder, m.name.c_str()) == 0) {
            object_warn(x, "Multiple files named %s were found in the project folder. The copy in the root was disabled to %s.",
                        m.name.c_str(), run.duplicates.c_str());
        } else {
            object_error(x, "project: could not move %s into duplicates", m.name.c_str());
        }
        // The item follows the copy already in the category folder.
        at = target;
    } else {
        std::string holder = nox_projects::folder_fullname(m.from);
        error("Multiple files named %s were found in the project folder (this one in %s). Please remove or rename any "
              "unused copies.",
              m.name.c_str(), holder.c_str());
        at = m.from;
    }
    if (item && at) project_watch_dataspec_forfile(x, item, m.name.c_str(), at);
}

// Organises one folder whose expected category is `expected`: true when it ends up empty.
bool organize_folder(Run &run, short folder, const std::string &expected)
{
    // Moves are collected first and done afterwards, so the listing is not changed while it is
    // walked.
    std::vector<Move> moves;
    for (const Entry &e : entries_of(folder)) {
        if (never_moved(e.name)) continue;
        if (e.folder) {
            short sub = 0;
            if (path_getpath(folder, e.name.c_str(), &sub) != 0) continue;
            // Subfolders are organised first, with their own name as the expected category. A
            // subfolder that ends up empty is queued for removal only when its name is a category.
            if (organize_folder(run, sub, e.name) && nox_projects::category_index(S(e.name.c_str())) >= 0)
                moves.push_back({e.name, folder, nullptr, true});
            continue;
        }
        if (!run.all && !nox_projects::find_item(run.x, e.name.c_str())) continue;
        t_symbol *kind = sorting_kind(e.name.c_str(), folder);
        if (!kind) continue;
        long c = project_category_for_filekind(kind);
        if (c < 0) continue;
        t_symbol *cat = nox_projects::category_name(c);
        // A file already in the folder of its category stays. For the root, `expected` is the
        // project's name, so categorised root files move out.
        if (expected != cat->name) moves.push_back({e.name, folder, cat, false});
    }
    if (!moves.empty()) run.changed = true;
    for (const Move &m : moves) {
        if (m.folder) {
            short sub = 0;
            if (path_getpath(m.from, m.name.c_str(), &sub) == 0 && !nox_projects::folder_holds_anything(sub) &&
                remove_empty_folder(m.from, m.name.c_str()))
                run.folders.fill(0); // it may have been one of them: found again when next needed
        } else {
            move_into_category(run, m);
        }
    }
    // Checked after the moves, so a folder emptied by this call reports true to its parent.
    return !nox_projects::folder_holds_anything(folder);
}

// With a name, the format takes the name, six signed date fields and two strings. Without a name
// it takes six unsigned date fields. The result is cut to MAX_FILENAME_CHARS.
std::string stamp(const char *format, const char *name, const t_datetime &t, const char *a, const char *b)
{
    char out[MAX_FILENAME_CHARS];
    if (name)
        snprintf_zero(out, sizeof out, format, name, t.year, t.month, t.day, t.hour, t.minute, t.second, a, b);
    else
        snprintf_zero(out, sizeof out, format, (unsigned)t.year, (unsigned)t.month, (unsigned)t.day, (unsigned)t.hour,
                      (unsigned)t.minute, (unsigned)t.second);
    return out;
}

// ---- consolidation -------------------------------------------------------------------------------

bool inside(short folder, short area)
{
    // Compares full names, and the next character must be '/'. For example, "/a/b" is inside "/a",
    // but "/ab" is not. An unresolvable folder is never inside.
    std::string f = nox_projects::folder_fullname(folder), a = nox_projects::folder_fullname(area);
    return !a.empty() && !f.empty() && (f == a || (f.size() > a.size() && f.compare(0, a.size(), a) == 0 && f[a.size()] == '/'));
}

void reopen_deferred(t_project *x, t_symbol *, short, t_atom *)
{
    // Reopens only the items close_patchers flagged, clearing each flag so a later run does not
    // open them twice.
    nox_projects::each_item(x, [x](t_dataspec *d) {
        if (!d->reopen) return;
        d->reopen = 0;
        project_open_dataspec(x, d);
    });
}

// Step 1: every open patcher closes; false (nothing else changed) when one refuses.
bool close_patchers(t_project *x)
{
    // Device items stay open and are only saved when dirty. Any other patcher is detached and sent
    // "wclose". If it is still alive (the close was refused), it is attached again and the step
    // fails. Patchers closed before that stay closed.
    std::vector<t_dataspec *> open;
    nox_projects::each_item(x, [&](t_dataspec *d) {
        if (d->openpatcher) open.push_back(d);
    });
    for (t_dataspec *d : open) {
        t_object *p = d->openpatcher;
        if (d->path == PROJECT_NOPATH && project_is_device(x)) {
            if (object_attr_getlong(p, S("dirty")))
                if (t_object *view = jpatcher_get_firstview(p)) object_method(view, S("rawsave"));
            continue;
        }
        object_detach_byptr(x, p);
        object_method(p, S("wclose"));
        if (is_live(p)) {
            object_attach_byptr_register(x, p, S("nobox"));
            return false;
        }
        d->openpatcher = nullptr;
        d->reopen = 1;
        x->opencount--;
        project_update_dependencies_forspec(x, d);
    }
    // Item watchers are freed only when every patcher closed.
    nox_projects::each_item(x, [](t_dataspec *d) { watcher_free(d->watcher); });
    return true;
}

bool move_or_report(t_project *x, short from, const char *name, short to, const char *what)
{
    if (path_movefile(from, name, to, name) == 0) return true;
    object_error(x, "project: could not move %s into %s", name, what);
    return false;
}

// Step 5: what is left in the work area goes to "_DeletedItems".
void empty_work_area(t_project *x, short root, short work)
{
    // Made at most once, on first need; 0 when it cannot be found or created, and then the entry
    // is left in place.
    short deleted = 0;
    auto deleted_folder = [&]() {
        if (!deleted && path_getpath(root, "_DeletedItems", &deleted) != 0 &&
            path_createfolder(root, "_DeletedItems", &deleted) != 0)
            deleted = 0;
        return deleted;
    };
    for (const Entry &e : entries_of(work)) {
        if (!e.folder) {
            if (deleted_folder()) move_or_report(x, work, e.name.c_str(), deleted, "_DeletedItems");
            continue;
        }
        short sub = 0;
        if (path_getpath(work, e.name.c_str(), &sub) != 0) continue;
        // A folder with content is merged into _DeletedItems and then deleted; an empty one is
        // just removed.
        if (nox_projects::folder_holds_anything(sub)) {
            short merged = 0;
            if (!deleted_folder() || path_mergefolder(sub, deleted, e.name.c_str(), 1, &merged) != 0) {
                object_error(x, "project: could not move %s into _DeletedItems", e.name.c_str());
                continue;
            }
            path_deletefolder(work, e.name.c_str());
        } else {
            remove_empty_folder(work, e.name.c_str());
        }
    }
}

void set_own_entry(t_project *x, char enabled)
{
    // Turns the project's own search entry on or off; the other entries are untouched.
    for (ProjectSearchEntry *e : x->state->searchpath)
        if (e->self) e->enabled = enabled;
}

bool is_device_item(t_project *x, t_dataspec *d)
{
    return d->path == PROJECT_NOPATH && project_is_device(x);
}

void consolidate_items(t_project *x, short work)
{
    // Rebuilt first so locating sees the current folders.
    project_searchpath_rebuild(x);
    std::vector<t_dataspec *> items;
    nox_projects::each_item(x, [&](t_dataspec *d) { items.push_back(d); });
    for (t_dataspec *d : items) {
        if (is_device_item(x, d)) continue;
        char found[MAX_PATH_CHARS];
        short at = 0;
        long local = d->local;
        // Only items that are located with a negative folder id go on; the others keep their
        // current settings.
        if (project_locate_dataspec(x, d, found, &at, &local) || at >= 0) continue;
        long c = project_category_for_filekind(d->kind);
        if (c < 0) continue;
        t_symbol *cat = nox_projects::category_name(c);
        short target = project_getpathforcategory(x, cat);
        if (!target) continue;
        // A file outside the work area is copied, leaving the original, unless the category folder
        // already has that name. A file inside the work area is moved back.
        if (!inside(at, work)) {
            if (!path_exists(target, found) && path_copyfile(at, found, target, found) != 0)
                object_error(x, "project: could not copy %s into %s", found, cat->name);
        } else {
            move_or_report(x, at, found, target, cat->name);
        }
        // The item is then local to the project, in its category folder, and watched there.
        d->local = 1;
        d->path = 0;
        d->changed = 0;
        project_watch_dataspec_forfile(x, d, found, target);
    }
}

void deconsolidate_items(t_project *x, short work)
{
    // The project's own entry is disabled so locating finds copies outside the project first.
    set_own_entry(x, 0);
    project_searchpath_rebuild(x);
    std::vector<t_dataspec *> items;
    nox_projects::each_item(x, [&](t_dataspec *d) { items.push_back(d); });
    // The default path stands for the application folder while the global copies are looked for.
    const short olddefault = path_getdefault();
    path_setdefault(path_getapppath(), 0);
    for (t_dataspec *d : items) {
        if (is_device_item(x, d)) continue;
        char name[MAX_PATH_CHARS];
        strncpy_zero(name, d->name->name, sizeof name);
        short at = 0;
        long local = 0; // the global search first
        // A copy found outside the work area becomes the item's file, and its copy in the work
        // area goes to _DeletedItems in step 5.
        if (project_locatefile_flags(x, name, &at, nullptr, nullptr, 0, &local, 0) == 0 && at < 0 && !inside(at, work)) {
            d->local = (int32_t)local;
            d->path = 0;
        } else {
            // No copy elsewhere: the item's own file comes back out of the work area.
            strncpy_zero(name, d->name->name, sizeof name);
            // Otherwise the item's file is looked for anywhere in the work area and copied back to
            // its category folder; the work-area copy is deleted only when that succeeds.
            if (path_resolvefile_recursive(name, work, &at) == 0 && at < 0) {
                long c = project_category_for_filekind(d->kind);
                short target = c < 0 ? 0 : project_getpathforcategory(x, nox_projects::category_name(c));
                if (target && (path_exists(target, name) || path_copyfile(at, name, target, name) == 0))
                    path_deletefile(name, at);
                else
                    object_error(x, "project: could not copy %s out of _ConsolidateTemp", name);
                d->local = 1;
                d->path = 0;
            }
        }
        d->changed = 0;
    }
    // Restores the default path and the project's own entry before rebuilding, so the later search
    // sees the project again.
    path_setdefault(olddefault, 0);
    set_own_entry(x, 1);
    project_searchpath_rebuild(x);
    nox_projects::each_item(x, [x](t_dataspec *d) {
        if (!is_device_item(x, d)) project_watch_dataspec(x, d);
    });
}

// Order: close patchers; turn off auto-organising and free the folder watchers so the moves below
// trigger nothing; move every movable root entry into _ConsolidateTemp; consolidate or
// deconsolidate; empty and remove the work area; restore and reopen. The result is 1 when done, 0
// when nothing was changed.
long consolidate(t_project *x, bool forward)
{
    short root = project_getprojectfolder(x);
    if (!root) return 0;
    if (!close_patchers(x)) return 0;
    const char autoorganize = x->autoorganize;
    x->autoorganize = 0;
    nox_projects::folderwatchers_free(x);
    short work = 0;
    // If the work area cannot be made, auto-organising and its watchers are restored and nothing
    // has moved.
    if (path_getpath(root, "_ConsolidateTemp", &work) != 0 && path_createfolder(root, "_ConsolidateTemp", &work) != 0) {
        object_error(x, "project: could not create _ConsolidateTemp");
        x->autoorganize = autoorganize;
        project_organize_setup(x, 0);
        return 0;
    }
    for (const Entry &e : entries_of(root))
        if (!never_moved(e.name)) move_or_report(x, root, e.name.c_str(), work, "_ConsolidateTemp");
    if (forward)
        consolidate_items(x, work);
    else
        deconsolidate_items(x, work);
    // The cached paths point into the old layout, so the cache is dropped.
    if (x->state->cache) {
        pathcache_fast_free(x->state->cache);
        x->state->cache = nullptr;
    }
    empty_work_area(x, root, work);
    if (!remove_empty_folder(root, "_ConsolidateTemp"))
        object_error(x, "project: _ConsolidateTemp still holds files");
    project_searchpath_rebuild(x);
    x->autoorganize = autoorganize;
    project_organize_setup(x, 0);
    defer_low(x, as_method(reopen_deferred), nullptr, 0, nullptr);
    object_method(x, S("update"));
    return 1;
}

// ---- snapshots -------------------------------------------------------------------------------------

bool full_name(short path, const char *name, std::string &out)
{
    char buf[MAX_PATH_CHARS];
    // path_topotentialname returns nonzero on failure; the name need not exist yet.
    if (path_topotentialname(path, name, buf, 0)) return false;
    out = buf;
    return true;
}

long zip_to(t_project *x, const std::string &source, const std::string &archive)
{
    t_object *zip = static_cast<t_object *>(object_new(S("nobox"), S("noxzlib")));
    if (!zip) {
        object_error(x, "project: no archive support (noxzlib)");
        return -1;
    }
    // The "noxzip" method returns 0 on success; any other value is reported as -1.
    t_ptr_int r = reinterpret_cast<t_ptr_int>(object_method(zip, S("noxzip"), gensym(source.c_str()), gensym(archive.c_str())));
    object_free(zip);
    return r ? -1 : 0;
}

long snapshot(t_project *x)
{
    short root = project_getprojectfolder(x);
    if (!root) return 0;
    const bool device = project_is_device(x) != 0;
    const char *archivesuffix = device ? ".zip" : ".noxzip";
    const char *devicesuffix = device ? ".akzd" : "";
    t_datetime now;
    systime_datetime(&now);
    // Proposes "<project>_YYYYMMDD_HHMMSS" followed by ".akzd.zip" for a device, or just ".noxzip"
    // otherwise.
    std::string proposed = stamp("%s_%4d%02d%02d_%02d%02d%02d%s%s", x->name->name, now, devicesuffix, archivesuffix);
    char name[MAX_FILENAME_CHARS];
    strncpy_zero(name, proposed.c_str(), sizeof name);
    uint32_t type = device ? NOX_FOURCC('z', 'i', 'p', ' ') : NOX_FOURCC('m', 'Z', 'i', 'p');
    uint32_t chosentype = type;
    short folder = 0;
    if (saveasdialog_extended(name, &folder, &chosentype, &type, 1) != 0 || !name[0]) return 0;
    std::string chosen = name;
    // Appends the suffix when the chosen name lacks it. `base` is the text before its first
    // occurrence, so "Take.noxzip" gives "Take".
    if (chosen.find(archivesuffix) == std::string::npos) chosen += archivesuffix;
    std::string base = chosen.substr(0, chosen.find(archivesuffix));
    if (device) {
        std::string file = stamp("%s_%4d%02d%02d_%02d%02d%02d%s%s", x->name->name, now, ".akzd", "");
        // The device file is named "<project>_<stamp>.akzd", whatever the archive is called.
        if (project_freezedevice_and_ziptofile(x, file.c_str(), folder, chosen.c_str()) != 0) {
            object_error(x, "%s: could not create device project snapshot", x->name->name);
            return 0;
        }
        return 1;
    }
    short temp = path_tempfolder();
    // A normal project is cloned into the temp folder under `base`, consolidated there, and zipped
    // as a folder.
    t_project *clone = temp ? project_clone(x, base.c_str(), temp) : nullptr;
    if (!clone) {
        object_error(x, "%s: could not copy the project for its snapshot", x->name->name);
        return 0;
    }
    short clonefolder = project_getprojectfolder(clone);
    project_consolidate(clone, 1, 0);
    auto &list = nox_projects::loaded();
    // Dropped from the loaded list before being freed, so the list keeps no pointer to it.
    list.erase(std::remove(list.begin(), list.end(), clone), list.end());
    object_free(clone);
    std::string source, archive;
    if (!full_name(clonefolder, "", source) || !full_name(folder, chosen.c_str(), archive) ||
        zip_to(x, source, archive) != 0) {
        object_error(x, "%s: could not create the snapshot %s", x->name->name, chosen.c_str());
        return 0;
    }
    // The temp copy is deleted only after the zip succeeds.
    path_deletefolder(temp, base.c_str());
    return 1;
}

// The copy's items are its own files: where an item's place is also stored relative to the
// project folder, its full name (the original's file) is dropped, so the copy finds the file in
// its own folder.
void forget_bootpaths(t_dictionary *d)
{
    t_object *contents = nullptr;
    // Walks contents → category → item → "singleton"; a missing level is skipped.
    if (dictionary_getdictionary(d, S("contents"), &contents) != NOX_ERR_NONE || !contents) return;
    for (long c = 0; c < PROJECT_NUMCATEGORIES; ++c) {
        t_object *cat = nullptr;
        if (dictionary_getdictionary(reinterpret_cast<t_dictionary *>(contents), nox_projects::category_name(c), &cat) !=
                NOX_ERR_NONE ||
            !cat)
            continue;
        long count = 0;
        t_symbol **keys = nullptr;
        auto *cd = reinterpret_cast<t_dictionary *>(cat);
        if (dictionary_getkeys(cd, &count, &keys) != NOX_ERR_NONE) continue;
        for (long i = 0; i < count; ++i) {
            t_object *item = nullptr, *single = nullptr;
            if (dictionary_getdictionary(cd, keys[i], &item) != NOX_ERR_NONE || !item ||
                dictionary_getdictionary(reinterpret_cast<t_dictionary *>(item), S("singleton"), &single) !=
                    NOX_ERR_NONE ||
                !single)
                continue;
            auto *sd = reinterpret_cast<t_dictionary *>(single);
            // "bootpath" is dropped only where "projectrelativepath" is also present, so an item
            // with no relative place keeps its full name.
            if (dictionary_hasentry(sd, S("projectrelativepath"))) dictionary_deleteentry(sd, S("bootpath"));
        }
        dictionary_freekeys(cd, count, keys);
    }
}

// ---- device files ------------------------------------------------------------------------------------

uint32_t le32(const unsigned char *b)
{
    // Little-endian: bytes 01 00 00 00 read as 1.
    return (uint32_t)b[0] | ((uint32_t)b[1] << 8) | ((uint32_t)b[2] << 16) | ((uint32_t)b[3] << 24);
}

void put_le32(unsigned char *b, uint32_t v)
{
    // Inverse of le32: 5000 is written as 88 13 00 00.
    for (int i = 0; i < 4; ++i)
        b[i] = (unsigned char)(v >> (8 * i));
}

} // namespace

namespace nox_projects
{

void folderwatchers_free(t_project *x)
{
    for (t_object *&w : x->state->folderwatchers)
        watcher_free(w);
}

// With `autoorganize`, the project folder and its watched category folders each have a started
// watcher; a folder that is gone loses its watcher.
void folderwatchers_start(t_project *x)
{
    // Without auto-organising or a project folder, every watcher is freed.
    short root = project_getprojectfolder(x);
    if (!x->autoorganize || !root) {
        folderwatchers_free(x);
        return;
    }
    for (size_t i = 0; i < x->state->folderwatchers.size(); ++i) {
        t_object *&w = x->state->folderwatchers[i];
        short folder = root;
        // A category folder that is gone loses its slot's watcher.
        if (i > 0 && path_getpath(root, kWatched[i - 1], &folder) != 0) {
            watcher_free(w);
            continue;
        }
        // A watcher on another folder is replaced; each watcher left in a slot is then started.
        if (w && reinterpret_cast<t_filewatcher *>(w)->path != folder) watcher_free(w);
        if (!w) w = reinterpret_cast<t_object *>(filewatcher_new(reinterpret_cast<t_object *>(x), folder, ""));
        if (w) filewatcher_start(reinterpret_cast<t_filewatcher *>(w));
    }
}

void folderwatchers_stop(t_project *x)
{
    // Stops the watchers but keeps them, so folderwatchers_start can start them again.
    for (t_object *w : x->state->folderwatchers)
        if (w) filewatcher_stop(reinterpret_cast<t_filewatcher *>(w));
}

bool parse_device_header(const unsigned char *data, size_t size, size_t *headerlength)
{
    size_t at = 0;
    // Chunks are a 4-byte tag and a 4-byte little-endian length. For example, a 12-byte chunk at 0
    // moves `at` to 20, and a "ptch" tag there gives a header length of 28. Running past `size` or
    // kDeviceHeaderMax without finding "ptch" fails.
    while (at + 8 <= size && at + 8 <= kDeviceHeaderMax) {
        const bool patcher = !memcmp(data + at, "ptch", 4);
        const uint32_t length = le32(data + at + 4);
        at += 8;
        if (patcher) {
            *headerlength = at;
            return true;
        }
        if (length > kDeviceHeaderMax || at + length > kDeviceHeaderMax) return false;
        at += length;
    }
    return false;
}

} // namespace nox_projects

// ---- the public functions -------------------------------------------------------------------------

long project_organize(t_project *x, long all)
{
    // Watchers are stopped so this run's own moves do not start another run.
    short root = x ? project_getprojectfolder(x) : 0;
    if (!root) return 0;
    nox_projects::folderwatchers_stop(x);
    t_datetime now;
    systime_datetime(&now);
    // Every clash in this run goes into the same "duplicates_<date>_<time>" folder.
    Run run{x, root, all != 0, stamp("duplicates_%.4u-%.2u-%.2u_%.2u-%.2u-%.2u", nullptr, now, nullptr, nullptr)};
    organize_folder(run, root, x->name->name);
    if (run.changed) project_searchpath_rebuild(x);
    nox_projects::folderwatchers_start(x);
    // Returns 1 when anything was queued to move or be removed.
    return run.changed ? 1 : 0;
}

void project_organize_setup(t_project *x, long all)
{
    if (!x) return;
    // With auto-organising off, the folder watchers are freed instead.
    if (x->autoorganize)
        project_organize(x, all);
    else
        nox_projects::folderwatchers_free(x);
}

long project_consolidate(t_project *x, long forward, long snap)
{
    if (!x) return 0;
    // snap selects a snapshot; then forward is ignored.
    return snap ? snapshot(x) : consolidate(x, forward != 0);
}

t_project *project_clone(t_project *x, const char *name, short folder)
{
    short root = x ? project_getprojectfolder(x) : 0;
    if (!root || !name || !nox_projects::plain_filename(name)) return nullptr;
    if (!folder) folder = project_get_defaultpath(x);
    char own[MAX_FILENAME_CHARS];
    short parent = 0, copy = 0;
    // The default project folder stands in for folder 0; the source folder's name must be
    // readable.
    if (!folder || path_getname(root, own, &parent) != 0) return nullptr;
    if (path_exists(folder, name)) {
        object_error(x, "project: %s already exists", name);
        return nullptr;
    }
    if (path_copyfolder(root, folder, name, 1, &copy) != 0 || !copy) {
        object_error(x, "project: could not copy the project folder to %s", name);
        return nullptr;
    }
    std::string oldfile = std::string(x->name->name) + ".noxproj", newfile = std::string(name) + ".noxproj";
    t_dictionary *d = nullptr;
    if (path_exists(copy, oldfile.c_str())) {
        // The copied project file takes the new name; a failed rename gives null, and the copied
        // folder stays.
        if (oldfile != newfile && path_renamefile(oldfile.c_str(), copy, newfile.c_str()) != 0) return nullptr;
        if (dictionary_read(newfile.c_str(), copy, &d) != NOX_ERR_NONE) d = nullptr;
    } else {
        // A project that was never written: its current state stands for the file.
        d = project_serialize(x);
    }
    if (!d) return nullptr;
    dictionary_appendsym(d, S("name"), gensym(name));
    forget_bootpaths(d);
    t_dictionary *sp = nullptr;
    // Search path entry "0" is removed from the copy's file.
    if (dictionary_getdictionary(d, S("searchpath"), reinterpret_cast<t_object **>(&sp)) == NOX_ERR_NONE && sp)
        dictionary_deleteentry(sp, S("0"));
    t_noxerr err = dictionary_write(d, newfile.c_str(), copy);
    object_free(d);
    if (err != NOX_ERR_NONE) return nullptr;
    // The copy is opened with noautoopen = 1.
    return static_cast<t_project *>(object_new(S("nobox"), S("project"), gensym(name), (void *)(t_ptr_int)copy,
                                               (void *)(t_ptr_int)1));
}

long project_freezedevice_and_ziptofile(t_project *x, const char *devicefile, short path, const char *archive)
{
    if (!x || !devicefile || !archive || !project_is_device(x)) return -1;
    t_object *p = x->devicepatcher;
    short vol = (short)object_attr_getlong(p, S("vol"));
    t_symbol *own = object_attr_getsym(p, S("filename"));
    // The device patcher must have a folder ("vol") and a file name, and that file must exist.
    if (!vol || !own || !own->name[0] || !path_exists(vol, own->name)) return -1;
    // The header: every chunk up to the patcher chunk's length field (at most 128 bytes).
    unsigned char header[nox_projects::kDeviceHeaderMax];
    t_sysfile *in = nullptr;
    if (path_opensysfile(own->name, vol, &in, 1) != 0 || !in) return -1;
    t_ptr_size count = sizeof header;
    sysfile_read(in, &count, header);
    sysfile_close(in);
    size_t length = 0;
    // The header ends just after the patcher chunk's length field, as found by
    // parse_device_header.
    if (!nox_projects::parse_device_header(header, (size_t)count, &length)) return -1;
    // The frozen patcher data: the patcher's JSON text.
    t_handle text = nullptr;
    if (jpatcher_savetext(reinterpret_cast<t_jpatcher *>(p), &text) != NOX_ERR_NONE || !text) return -1;
    const size_t size = strlen(*text);
    // The last 4 header bytes are the patcher chunk's length field, which is set to the length of
    // the new JSON text.
    put_le32(header + length - 4, (uint32_t)size);
    short temp = path_tempfolder();
    t_sysfile *out = nullptr;
    long result = -1;
    // The device file is written to the temp folder as the header followed by the text, and then
    // zipped into `archive` in `path`; any failure gives -1.
    if (temp && path_createsysfile(devicefile, temp, NOX_FOURCC('a', 'k', 'z', 'd'), &out) == 0 && out) {
        t_ptr_size n = (t_ptr_size)length, m = (t_ptr_size)size;
        bool ok = sysfile_seteof(out, 0) == NOX_ERR_NONE && sysfile_write(out, &n, header) == NOX_ERR_NONE &&
                  sysfile_write(out, &m, *text) == NOX_ERR_NONE;
        if (sysfile_close(out) != NOX_ERR_NONE) ok = false;
        std::string source, target;
        if (ok && full_name(temp, devicefile, source) && full_name(path, archive, target))
            result = zip_to(x, source, target);
    }
    // The text handle is freed on every path after it was made.
    sysmem_freehandle(text);
    return result;
}

short project_managefolders(t_project *x)
{
    short root = x ? project_getprojectfolder(x) : 0;
    if (!root) return 0;
    for (long c = 0; c < PROJECT_NUMCATEGORIES; ++c) {
        short sub = 0;
        const char *n = nox_projects::category_name(c)->name;
        // Removes each category folder that exists and is empty; folders holding anything stay.
        // Returns the project folder, or 0 when there is none.
        if (path_getpath(root, n, &sub) == 0 && !nox_projects::folder_holds_anything(sub)) remove_empty_folder(root, n);
    }
    return root;
}
