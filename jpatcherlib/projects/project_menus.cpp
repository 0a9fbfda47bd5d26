// What the project view's menus and commands do: the item and header menus and their results,
// revealing files, the details panel's layout in the project window, the inspector, and the small
// item walks that nothing calls yet.
#include "jpatcherlib/projects/project_internal.h"

#include <string.h>

#include <string>
#include <vector>

#include "core/files/filedialog.h"
#include "core/files/fileops.h"
#include "core/files/loader.h"
#include "core/files/locatefile.h"
#include "core/files/path.h"
#include "core/files/pathcache_fast.h"
#include "core/files/workspace.h"
#include "core/kernel/atom.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/class.h"
#include "core/kernel/kernel_internal.h"
#include "core/kernel/method.h"
#include "core/kernel/registry.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/kernel/sysstring.h"
#include "core/shell/post.h"
#include "jpatcherlib/model/jpatcher.h"
#include "jpatcherlib/model/jpatcher_accessors.h"
#include "jpatcherlib/model/jpatcher_save.h"

using nox_kernel_internal::as_method;
using nox_kernel_internal::is_live;
using nox_projects::is_patcher;
using nox_projects::refresh;

namespace
{

t_symbol *S(const char *s)
{
    return gensym(s);
}

t_dataspec *item_at(t_project *x, t_symbol *category, long index)
{
    long c = nox_projects::category_index(category);
    // Same bounds checks as the item queries. The answer is null for an unknown category or an
    // index out of range, and every caller checks for null.
    if (c < 0 || index < 0 || (size_t)index >= x->state->items[(size_t)c].size()) return nullptr;
    return x->state->items[(size_t)c][(size_t)index];
}

// The category an item is listed in (-1 when it is not listed).
long category_of(t_project *x, t_dataspec *spec)
{
    // A linear scan over every list, answering the first category that holds the pointer.
    for (size_t c = 0; c < x->state->items.size(); ++c)
        for (t_dataspec *d : x->state->items[c])
            if (d == spec) return (long)c;
    return -1;
}

// Where the global search finds the item's name (0 when it does not).
short global_folder(t_dataspec *spec)
{
    char buf[MAX_PATH_CHARS];
    // The symbol's text is copied into a local buffer of MAX_PATH_CHARS, because the search takes
    // a char buffer.
    strncpy_zero(buf, spec->name->name, sizeof buf);
    short found = 0;
    return project_locatefile_extended(buf, &found, nullptr, nullptr, 0, 0) == 0 ? found : 0;
}

// Where the project's own search (its search path, its folder first) finds the name (0: nowhere).
short own_folder(t_project *x, t_dataspec *spec)
{
    char buf[MAX_PATH_CHARS];
    strncpy_zero(buf, spec->name->name, sizeof buf);
    short found = 0;
    uint32_t type = 0;
    // Only a found folder with a negative id counts. No cache, a failed search or a non-negative
    // folder all give 0.
    return x->state->cache && pathcache_fast_locatefile(x->state->cache, buf, &found, &type, nullptr, 0) == 0 &&
                   found < 0
               ? found
               : 0;
}

// Entries 5 and 6 of the item menu, by the item's local state and where its file is found.
void local_entries(t_project *x, t_dataspec *spec, std::vector<t_symbol *> &out)
{
    // A local item's entry 5 offers the global version, prefixed "(" when the global search finds
    // nothing. Entry 6 is "(Overwrite…" when the project's locate puts the file in the project
    // tree, else "Create…".
    if (spec->local) {
        char found[MAX_PATH_CHARS];
        short at = 0;
        long local = 1;
        out.push_back(S(global_folder(spec) ? "Use Global Version" : "(Use Global Version"));
        const bool intree = project_locate_dataspec(x, spec, found, &at, &local) == 0 &&
                            nox_projects::in_project_tree(x, at);
        out.push_back(S(intree ? "(Overwrite Project-Local Version" : "Create Project-Local Version"));
        return;
    }
    // For a non-local item the entries depend on the project's own search. If it finds nothing,
    // the pair is Create/"(Overwrite". If it finds a folder outside the project tree, the pair is
    // Use Project-Searchpath/Create. Inside the tree, it is Use Project-Local/Overwrite.
    short own = own_folder(x, spec);
    if (!own) {
        out.push_back(S("Create Project-Local Version"));
        out.push_back(S("(Overwrite Project-Local Version"));
    } else if (!nox_projects::in_project_tree(x, own)) {
        out.push_back(S("Use Project-Searchpath Version"));
        out.push_back(S("Create Project-Local Version"));
    } else {
        out.push_back(S("Use Project-Local Version"));
        out.push_back(S("Overwrite Project-Local Version"));
    }
}

std::vector<t_symbol *> item_menu(t_project *x, t_dataspec *spec)
{
    // Positions match contextualmenuresult's entry numbers: 0 Open, 1 Reveal, 2 separator, 3
    // remove/include, 4 open on load, 5 and 6 the local entries, 7 update dependencies.
    std::vector<t_symbol *> out;
    if (!spec) return out;
    const bool embedded = spec->path == PROJECT_NOPATH;
    // An embedded item of a device project offers Open alone, so only entry 0 can come back for
    // it.
    if (embedded && project_is_device(x)) {
        out.push_back(S("Open"));
        return out;
    }
    // Without a project folder, with a missing file, or when embedded in a non-device project,
    // four entries are offered, and only Remove is given without a "(" prefix.
    if (!project_getprojectfolder(x) || spec->missing || embedded) {
        for (const char *e : {"(Open", "(Reveal in Finder", "-", "Remove From Project"})
            out.push_back(S(e));
        return out;
    }
    out.push_back(S("Open"));
    out.push_back(S("Reveal in Finder"));
    out.push_back(S("-"));
    out.push_back(S(spec->isexplicit ? "Remove From Project" : "Include in Project"));
    // Only an explicit patcher can toggle opening on load, which matches the check for result 4.
    if (is_patcher(spec) && spec->isexplicit)
        out.push_back(S(spec->toplevel ? "Don't Open on Project Load" : "Open on Project Load"));
    else
        out.push_back(S("(Open on Project Load"));
    local_entries(x, spec, out);
    out.push_back(S(is_patcher(spec) ? "Update Dependencies" : "(Update Dependencies"));
    return out;
}

// Answers a list of entries as the view expects it: a count and a new block of symbols.
void hand_out(const std::vector<t_symbol *> &entries, long *count, t_symbol ***out)
{
    // Count is zeroed and *out nulled first. An empty list or a failed allocation therefore
    // answers 0 and null. The block comes from sysmem_newptr and is not freed here.
    if (count) *count = 0;
    if (!out) return;
    *out = nullptr;
    if (entries.empty()) return;
    auto **block = static_cast<t_symbol **>(sysmem_newptr((t_ptr_size)(entries.size() * sizeof(t_symbol *))));
    if (!block) return;
    for (size_t i = 0; i < entries.size(); ++i)
        block[i] = entries[i];
    *out = block;
    if (count) *count = (long)entries.size();
}

void project_getcontextualmenu(t_project *x, t_symbol *category, long index, long *count, t_symbol ***entries)
{
    hand_out(item_menu(x, item_at(x, category, index)), count, entries);
}

void project_getheadercontextualmenu(t_project *, t_symbol *, long *count, t_symbol ***entries)
{
    // Entry 0 is Add Existing and entry 1 is Add New, the numbers that
    // project_headercontextualmenuresult tests.
    hand_out({S("Add Existing File..."), S("Add New File...")}, count, entries);
}

// The file of an item is copied into its category folder; the item becomes local, found there.
void localize(t_project *x, t_dataspec *spec, const char *name, short from)
{
    // The item must be listed, since its category names the target folder. An unlisted item or a
    // failed copy posts an error and leaves the item unchanged. On success the item becomes local
    // with path 0, to be located again.
    long c = category_of(x, spec);
    if (c < 0 || !project_copylocalfile(x, name, from, nox_projects::category_name(c))) {
        object_error(x, "project: could not copy %s into the project folder", name);
        return;
    }
    spec->local = 1;
    spec->path = 0;
    spec->changed = 0;
}

// Result 5: a global item becomes local (copying a global file in when only that exists); a local
// one becomes global.
void toggle_local(t_project *x, t_dataspec *spec)
{
    char found[MAX_PATH_CHARS];
    short at = 0;
    if (!spec->local) {
        // To go local the item is first marked local and its stored path is cleared, so the locate
        // runs as for a local item. A hit in a negative folder outside the project tree is copied
        // in.
        spec->local = 1;
        long local = 1;
        const short stored = spec->path;
        spec->path = 0;
        if (project_locate_dataspec(x, spec, found, &at, &local) == 0 && at < 0 && !nox_projects::in_project_tree(x, at))
            localize(x, spec, found, at);
        else if (stored && !at)
            spec->path = stored;
    } else {
        // Going global clears the path, so the item is located again. Both directions then clear
        // changed.
        spec->local = 0;
        spec->path = 0;
    }
    spec->changed = 0;
}

// Result 7: the patcher file is saved again in the current format, keeping a ".bak" copy.
void update_dependencies(t_project *x, t_dataspec *spec)
{
    const bool wasopen = spec->openpatcher != nullptr;
    // An open patcher is sent "wclose". If it still exists afterwards, the project attaches to it
    // again and nothing is saved.
    if (t_object *open = spec->openpatcher) {
        object_detach_byptr(x, open);
        object_method(open, S("wclose"));
        if (is_live(open)) {
            object_attach_byptr_register(x, open, S("nobox"));
            return;
        }
        // Once closed, the record forgets the patcher and the open count drops. wasopen reopens
        // the item at the end.
        spec->openpatcher = nullptr;
        x->opencount--;
    }
    char found[MAX_PATH_CHARS];
    short at = 0;
    long local = spec->local;
    // Only a file that is found, and found in a negative folder, is rewritten.
    if (project_locate_dataspec(x, spec, found, &at, &local) || at >= 0) return;
    // The watch is set to no file (null, 0) before the backup and save touch the disk. It is set
    // to the saved file near the end.
    project_watch_dataspec_forfile(x, spec, nullptr, 0);
    std::string name = found, stem = name, suffix;
    size_t dot = name.rfind('.');
    // Example: "thing.noxpat" gives stem "thing", suffix ".noxpat" and backup "thing.bak.noxpat".
    // A name without a dot, or whose only dot is its first character, keeps the whole name as
    // stem: ".hidden" gives ".hidden.bak".
    if (dot != std::string::npos && dot > 0) {
        stem = name.substr(0, dot);
        suffix = name.substr(dot);
    }
    const std::string backup = stem + ".bak" + suffix;
    if (path_copyfile(at, found, at, backup.c_str()) != 0) {
        object_error(x, "project: could not keep a copy of %s as %s", found, backup.c_str());
        return;
    }
    // A suffix containing ".help" or ".noxhelp" is saved as .noxhelp, and any other as .noxpat.
    // Example: "a.help" gives "a.noxhelp", and "b.pat" gives "b.noxpat".
    const bool help = suffix.find(".help") != std::string::npos || suffix.find(".noxhelp") != std::string::npos;
    const std::string saved = stem + (help ? ".noxhelp" : ".noxpat");
    t_fileinfo info = {};
    path_fileinfo(found, at, &info);
    // The file is loaded as a separate patcher using the type from its file info, saved under the
    // new name in the same folder, and freed whether the save succeeds or not.
    auto *patcher = static_cast<t_object *>(fileload_unique(found, at, info.type, 1));
    if (!is_live(patcher) || !jpatcher_is_patcher(patcher)) {
        object_error(x, "project: could not load %s", found);
        return;
    }
    t_noxerr err = jpatcher_saveto(reinterpret_cast<t_jpatcher *>(patcher), nullptr, saved.c_str(), at, 0);
    object_free(patcher);
    if (err != NOX_ERR_NONE) {
        object_error(x, "project: could not save %s", saved.c_str());
        return;
    }
    spec->nodependencycache = 0;
    // When the saved name differs, the item is renamed and refiled, so its category and the name
    // index follow the new kind. If refiling fails the record is freed and nothing more is done.
    if (saved != found) {
        spec->name = gensym(saved.c_str());
        if (nox_projects::unlist_item(x, spec) && project_add_dataspec(x, spec) != 0) {
            nox_projects::free_dataspec(x, spec);
            return;
        }
    }
    project_watch_dataspec_forfile(x, spec, saved.c_str(), at);
    project_update_dependencies_forspec(x, spec);
    refresh(x);
    if (wasopen) project_open_dataspec(x, spec);
}

void project_contextualmenuresult(t_project *x, t_symbol *category, long index, long entry)
{
    t_dataspec *spec = item_at(x, category, index);
    if (!spec) return;
    // The menus of an item without a file offer opening (embedded items) and removing only.
    const bool full = project_getprojectfolder(x) && !spec->missing && spec->path != PROJECT_NOPATH;
    switch (entry) {
    case 0:
        project_open_dataspec(x, spec);
        return;
    case 1: {
        char found[MAX_PATH_CHARS];
        short at = 0;
        long local = spec->local;
        // Reveal needs the full menu and a file found in a negative folder. A nobox workspace
        // object is made for the reveal and freed right after; the folder id travels as a
        // pointer-sized integer.
        if (!full || project_locate_dataspec(x, spec, found, &at, &local) || at >= 0) return;
        t_object *ws = static_cast<t_object *>(object_new(S("nobox"), S("workspace")));
        if (!ws) {
            object_error(x, "project: cannot reveal %s", found);
            return;
        }
        object_method(ws, S("revealinfinder"), reinterpret_cast<void *>(static_cast<t_ptr_int>(at)), found);
        object_free(ws);
        return;
    }
    // The view's selection is cleared first. An explicit item is then removed (kept as implicit
    // while others depend on it), or an implicit one becomes explicit and gets its dependencies
    // added.
    case 3:
        if (x->viewbox) object_method(x->viewbox, S("deselect"));
        if (spec->isexplicit) {
            project_delete_dataspec(x, spec, 0);
        } else {
            spec->isexplicit = 1;
            project_add_dependencies_forspec(x, spec);
        }
        refresh(x);
        return;
    case 4:
        // The same conditions under which item_menu offers the toggle without a "(" prefix.
        if (!full || !is_patcher(spec) || !spec->isexplicit) return;
        spec->toplevel = !spec->toplevel;
        refresh(x);
        return;
    case 5:
    case 6: {
        if (!full) return;
        // Entry 5 toggles local and global. Entry 6 copies the found file in, and returns early
        // when nothing is found. Both notify "modified", watch the item again and refresh.
        if (entry == 5) {
            toggle_local(x, spec);
        } else {
            char found[MAX_PATH_CHARS];
            short at = 0;
            long local = spec->local;
            if (project_locate_dataspec(x, spec, found, &at, &local) || at >= 0) return;
            localize(x, spec, found, at);
        }
        nox_projects::notify_item(x, "modified", spec);
        project_watch_dataspec(x, spec);
        refresh(x);
        return;
    }
    case 7:
        // Only a patcher item in a full menu is rewritten.
        if (full && is_patcher(spec)) update_dependencies(x, spec);
        return;
    default:
        return;
    }
}

void project_headercontextualmenuresult(t_project *x, t_symbol *category, long entry)
{
    if (entry == 0)
        nox_projects::add_existing_file(x, category);
    else if (entry == 1)
        nox_projects::add_new_file(x, category);
}

// ---- commands ------------------------------------------------------------------------------------

void project_showitemdetails(t_project *x)
{
    // Toggles the details panel and lays the window out again at once. Without a window, layout
    // does nothing.
    x->detailsvisible = !x->detailsvisible;
    nox_projects::layout(x);
}

void project_showprojectinspector(t_project *x)
{
    t_atom a;
    atom_setobj(&a, x);
    // The inspector gets the project as its single object argument. When none can be made an error
    // is posted.
    if (!object_new_typed(S("nobox"), S("singleinspector"), 1, &a))
        object_error(x, "project: no inspector is available");
}

void project_showprojectfolder(t_project *x)
{
    short folder = project_getprojectfolder(x);
    char name[MAX_FILENAME_CHARS] = "";
    short parent = 0;
    // The folder is revealed from its parent, using the name and parent id from path_getname.
    // Nothing happens without a project folder or when the name lookup fails.
    if (!folder || path_getname(folder, name, &parent)) return;
    workspace_initclass();
    workspace_revealinfinder(parent, name);
}

void project_addnewfile_cmd(t_project *x)
{
    nox_projects::add_new_file(x, nullptr);
}

void project_addexistingfile_cmd(t_project *x)
{
    nox_projects::add_existing_file(x, nullptr);
}

} // namespace

namespace nox_projects
{

void layout(t_project *x)
{
    if (!x->window) return;
    t_rect r = {};
    // The window's current rect is copied into x->rect first. If the read fails, the last stored
    // size is used.
    if (object_attr_get_rect(x->window, S("rect"), &r) == NOX_ERR_NONE) {
        x->rect[0] = r.x;
        x->rect[1] = r.y;
        x->rect[2] = r.width;
        x->rect[3] = r.height;
    }
    t_object *bg = x->state->detailsbg, *text = x->state->details;
    const double w = x->rect[2], h = x->rect[3];
    if (x->detailsvisible) {
        // With details shown, the view keeps all but the bottom 120 units. Example: a 400 by 300
        // window gives view (0, 0, 400, 180), background (0, 182, 401, 120) and text (0, 183, 401,
        // 119).
        const t_rect view = {0, 0, w, h - 120}, back = {0, h - 118, w + 1, 120}, inner = {0, h - 117, w + 1, 119};
        if (x->viewbox) object_attr_set_rect(x->viewbox, S("patching_rect"), &view);
        if (bg) object_attr_set_rect(bg, S("patching_rect"), &back);
        if (text) object_attr_set_rect(text, S("patching_rect"), &inner);
    } else {
        const t_rect view = {0, 0, w, h};
        if (x->viewbox) object_attr_set_rect(x->viewbox, S("patching_rect"), &view);
    }
    // The panels are hidden whenever details are off; their rects stay as last set.
    for (t_object *o : {bg, text})
        if (o) object_attr_setlong(o, S("hidden"), x->detailsvisible ? 0 : 1);
}

void menus_register(t_noxclass *c)
{
    class_addmethod(c, as_method(project_getcontextualmenu), "getcontextualmenu", atomtype_private, 0);
    class_addmethod(c, as_method(project_contextualmenuresult), "contextualmenuresult", atomtype_private, 0);
    class_addmethod(c, as_method(project_getheadercontextualmenu), "getheadercontextualmenu", atomtype_private, 0);
    class_addmethod(c, as_method(project_headercontextualmenuresult), "headercontextualmenuresult",
                    atomtype_private, 0);
    class_addmethod(c, as_method(project_showitemdetails), "showitemdetails", atomtype_private, 0);
    class_addmethod(c, as_method(project_showprojectinspector), "showprojectinspector", atomtype_private, 0);
    class_addmethod(c, as_method(project_showprojectfolder), "showprojectfolder", atomtype_private, 0);
    class_addmethod(c, as_method(project_addnewfile_cmd), "addnewfile", atomtype_private, 0);
    class_addmethod(c, as_method(project_addexistingfile_cmd), "addexistingfile", atomtype_private, 0);
}

} // namespace nox_projects

// ---- the public functions -------------------------------------------------------------------------

void project_reveal(t_project *x)
{
    short folder = project_getprojectfolder(x);
    if (!folder) return;
    workspace_initclass();
    // Reveals the project file "<name>.noxproj" inside the project folder; nothing happens without
    // a folder.
    std::string file = std::string(x->name->name) + ".noxproj";
    workspace_revealinfinder(folder, file.c_str());
}

long project_itfn_fixpatcherspecname(t_project *x, t_dataspec *spec)
{
    // Only an embedded item of a project with a device patcher is renamed after the patcher's
    // filename. The name index is then marked stale and the dependencies are read again. The
    // answer is always 0.
    if (!x || !spec || spec->path != PROJECT_NOPATH || !x->devicepatcher) return 0;
    t_symbol *name = object_attr_getsym(x->devicepatcher, S("filename"));
    if (name && name->name[0] && name != spec->name) {
        spec->name = name;
        x->state->indexed = false;
        project_update_dependencies_forspec(x, spec);
    }
    return 0;
}

long project_itfn_counttoplevel(t_project *x, t_dataspec *spec, long *count)
{
    // Each call adds one for a top-level item. The answer is always 0.
    if (x && spec && count && spec->toplevel) ++*count;
    return 0;
}

void *project_getdependencylist(t_project *)
{
    return nullptr;
}

long project_add_spec_to_dependencylist(t_project *, t_dataspec *, void *)
{
    return 0;
}
