// The project's search path and file lookup: search-path entries and their messages, the path-slot
// messages of the search-path editor, the project's fast file cache, gathering its folders for the
// kernel's search path, the lookup chain (items, own search, global search), locating items, the
// recursive find and the relative names stored in project files.
#include "jpatcherlib/projects/project_internal.h"

#include <dirent.h>
#include <string.h>
#include <sys/stat.h>

#include <algorithm>
#include <unordered_set>

#include "core/files/fileformat.h"
#include "core/files/filekind.h"
#include "core/files/fileops.h"
#include "core/files/locatefile.h"
#include "core/files/path.h"
#include "core/files/pathcache_fast.h"
#include "core/files/searchpath.h"
#include "core/kernel/atom.h"
#include "core/kernel/class.h"
#include "core/kernel/kernel_internal.h"
#include "core/kernel/method.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/kernel/sysstring.h"
#include "core/shell/post.h"

using nox_kernel_internal::as_method;

namespace
{

t_symbol *none_sym()
{
    return gensym("<none>");
}

// Bounds-checked lookup: a negative index or one past the end yields null, so callers can pass
// slot - 1 for any slot number without checking it first.
ProjectSearchEntry *entry_at(t_project *x, long index)
{
    auto &sp = x->state->searchpath;
    return index >= 0 && (size_t)index < sp.size() ? sp[(size_t)index] : nullptr;
}

// A negative index, or one at or after the end, appends; any other index puts the entry before the
// one now there. With three entries, index 1 makes it second, while 3 or -1 makes it last.
void insert_entry(t_project *x, ProjectSearchEntry *e, long index)
{
    auto &sp = x->state->searchpath;
    if (index < 0 || (size_t)index >= sp.size())
        sp.push_back(e);
    else
        sp.insert(sp.begin() + index, e);
}

// Removes every occurrence of the pointer from the list without freeing it; the caller either
// deletes the entry or reinserts it.
void take_entry(t_project *x, ProjectSearchEntry *e)
{
    auto &sp = x->state->searchpath;
    sp.erase(std::remove(sp.begin(), sp.end(), e), sp.end());
}

// Whether the file's type can be determined (given the type list): 1 with the type.
bool known_type(const char *name, short path, const uint32_t *types, short ntypes, uint32_t *type)
{
    // A failed info call and a zero type both count as unknown; *type is written only on success.
    t_fileinfo info = {};
    if (path_extendedfileinfo(name, path, &info, types, ntypes, 1) || !info.type) return false;
    if (type) *type = info.type;
    return true;
}

// The substitutable suffixes of the types, in order.
std::vector<std::string> suffixes_of(const uint32_t *types, short ntypes)
{
    // One type can map to several suffixes. Only those that fileformat_subok accepts are kept, in
    // type order and then suffix order, so earlier types are tried first. A null type list gives
    // an empty vector.
    std::vector<std::string> out;
    for (short i = 0; types && i < ntypes; ++i) {
        t_symbol *s[FILEFORMAT_MAXSUFFIXES];
        long n = 0;
        fileformat_typetosuffix(types[i], s, &n);
        for (long k = 0; k < n && k < FILEFORMAT_MAXSUFFIXES; ++k)
            if (s[k] && fileformat_subok(s[k]->name)) out.push_back(s[k]->name);
    }
    return out;
}

// ---- the own search ------------------------------------------------------------------------------

// The own search, answering the found file's type too.
short doresolvefile_typed(t_project *x, char *name, short *outpath, uint32_t *type)
{
    *outpath = 0;
    *type = 0;
    // Without a cache the own search finds nothing. The cache is filled only by
    // project_searchpath_rebuild, and it stays null after a failed allocation.
    if (!x->state->cache) return -1;
    return pathcache_fast_locatefile(x->state->cache, name, outpath, type, nullptr, 0);
}

short project_doresolvefile(t_project *x, char *name, short *outpath, long withcollectives)
{
    (void)withcollectives; // a device project's collective comes with the host device
    // The found type is dropped here; callers that need it use doresolvefile_typed.
    uint32_t type = 0;
    return doresolvefile_typed(x, name, outpath, &type);
}

short project_resolvefile_extended(t_project *x, char *name, short *outpath, const uint32_t *types, short ntypes)
{
    // Without types there are no suffixes to substitute, so the search fails at once.
    if (!types || ntypes <= 0) return -1;
    char stem[MAX_PATH_CHARS];
    strncpy_zero(stem, name, sizeof stem);
    // Any suffix that belongs to the given types is stripped, so a name that already carries one
    // is retried with each substitutable suffix in turn.
    fileformat_stripsuffix(stem, types, ntypes);
    for (const std::string &suffix : suffixes_of(types, ntypes)) {
        std::string tried = std::string(stem) + suffix;
        // A candidate too long for the buffer is skipped rather than truncated, since a cut-off
        // name could match a different file.
        if (tried.size() >= MAX_PATH_CHARS) continue;
        char buf[MAX_PATH_CHARS];
        strncpy_zero(buf, tried.c_str(), sizeof buf);
        if (project_doresolvefile(x, buf, outpath, 1) == 0) {
            // On success the caller's name becomes the candidate that matched, so the caller
            // learns the suffix that was found.
            strncpy_zero(name, buf, MAX_PATH_CHARS);
            return 0;
        }
    }
    *outpath = 0;
    return -1;
}

short project_containsfile(t_project *x, char *name, short *outpath, const uint32_t *types, short ntypes,
                           t_dataspec **outspec)
{
    *outpath = 0;
    if (outspec) *outspec = nullptr;
    // The name is first tried exactly as given, as an item of the project.
    t_dataspec *spec = nox_projects::find_item(x, name);
    if (!spec) {
        char suffix[MAX_FILENAME_CHARS] = "";
        if (types && ntypes > 0) fileformat_typesuffix(name, suffix, types, ntypes);
        // A name that already ends in one of the types' suffixes gets no other suffix: only bare
        // names are extended.
        if (suffix[0]) return -1;
        // Each substitutable suffix is appended to the bare name in turn, stopping at the first
        // name that is an item.
        for (const std::string &s : suffixes_of(types, ntypes)) {
            spec = nox_projects::find_item(x, (std::string(name) + s).c_str());
            if (spec) break;
        }
        if (!spec) return -1;
    }
    // The caller's name becomes the item's stored name, which may include the appended suffix.
    strncpy_zero(name, spec->name->name, MAX_PATH_CHARS);
    if (outspec) *outspec = spec;
    // A non-local item is found through the global search. A local one uses its recorded folder,
    // or the own search when it has no folder recorded.
    if (!spec->local) return project_locatefile_extended(name, outpath, nullptr, types, ntypes, 0);
    if (!spec->path) return project_doresolvefile(x, name, outpath, 1);
    *outpath = spec->path;
    return 0;
}

// ---- gathering ------------------------------------------------------------------------------------

// The collector of "getsearchpath": path ids in first-seen order, each once.
struct Collector {
    // ids keeps first-seen order, while seen exists only to reject repeats quickly.
    std::vector<short> ids;
    std::unordered_set<short> seen;
    Collector() { ids.reserve(128); }
    void add(short id)
    {
        // A zero id is dropped, and insert().second is false for a repeat, so each nonzero id
        // appears once, at its first position.
        if (id && seen.insert(id).second) ids.push_back(id);
    }
};

void collect_sub(short sub, void *data)
{
    // each_subfolder callback; data is the Collector being filled.
    static_cast<Collector *>(data)->add(sub);
}

t_ptr_int project_getsearchpath(t_project *x, long *count, short **ids)
{
    // The outputs are cleared first, so every early return leaves the caller with a count of 0 and
    // a null array.
    if (count) *count = 0;
    if (ids) *ids = nullptr;
    if (!count || !ids) return 0;
    Collector c;
    // Items come first: each item that locates into a negative path id adds that folder ahead of
    // the search-path entries.
    nox_projects::each_item(x, [&](t_dataspec *d) {
        char name[MAX_PATH_CHARS];
        short path = 0;
        long local = d->local;
        if (project_locate_dataspec(x, d, name, &path, &local) == 0 && path < 0) c.add(path);
    });
    // Then come the enabled entries that have a folder, each recursive one followed by its whole
    // subtree in each_subfolder's sorted depth-first order.
    for (ProjectSearchEntry *e : x->state->searchpath) {
        if (!e->enabled || !e->path) continue;
        c.add(e->path);
        if (e->recursive) nox_projects::each_subfolder(e->path, collect_sub, &c);
    }
    if (c.ids.empty()) return 0;
    // The array comes from sysmem_newptr and passes to the caller, since nothing here frees it.
    // The return is the count, or 0 when nothing was gathered or the allocation failed.
    auto *a = static_cast<short *>(sysmem_newptr(sizeof(short) * c.ids.size()));
    if (!a) return 0;
    std::copy(c.ids.begin(), c.ids.end(), a);
    *count = (long)c.ids.size();
    *ids = a;
    return *count;
}

// ---- messages ------------------------------------------------------------------------------------

long arg_long(long ac, t_atom *av, long i, long otherwise)
{
    // Reads the numeric argument at position i as a long, with floats going through atom_getlong.
    // A missing or non-numeric argument gives the fallback.
    return i < ac && av && (atom_gettype(av + i) == atomtype_long || atom_gettype(av + i) == atomtype_float)
               ? (long)atom_getlong(av + i)
               : otherwise;
}

t_noxerr project_addsearchpath(t_project *x, t_symbol *, long ac, t_atom *av, t_atom *rv)
{
    long r = -1;
    // Arguments: the folder symbol, then recursive (default 0), index (default -1, which appends),
    // enabled (default 1) and an optional label symbol at position 4.
    if (ac >= 1 && av && atom_gettype(av) == atomtype_sym) {
        t_symbol *label = ac >= 5 && atom_gettype(av + 4) == atomtype_sym ? atom_getsym(av + 4) : nullptr;
        r = project_searchpath_doadd(x, atom_getsym(av), arg_long(ac, av, 1, 0), arg_long(ac, av, 2, -1),
                                     arg_long(ac, av, 3, 1), label);
        // Only a successful add re-locates the items, because a new folder can change where they
        // resolve.
        if (r == 0) nox_projects::update_dataspecs(x);
    }
    // The add result, 0 or -1, goes back through rv; the handler itself always answers 0.
    if (rv) atom_setlong(rv, r);
    return 0;
}

void project_removesearchpath(t_project *x, t_symbol *, long ac, t_atom *av)
{
    long index = arg_long(ac, av, 0, 0);
    // Index 0 and any entry marked self are left in place.
    ProjectSearchEntry *e = index > 0 ? entry_at(x, index) : nullptr;
    if (!e || e->self) return;
    take_entry(x, e);
    // The list owns its entries, so a removed entry is deleted here.
    delete e;
    nox_projects::update_dataspecs(x);
}

void project_listsearchpath(t_project *x)
{
    long i = 0;
    // Posts each entry's index, name and enabled and recursive flags, in list order.
    for (ProjectSearchEntry *e : x->state->searchpath)
        object_post(&x->ob, "%ld: %s (e: %d, r: %d)", i++, e->name->name, (int)e->enabled, (int)e->recursive);
}

void project_reordersearchpath(t_project *x, t_symbol *, long ac, t_atom *av)
{
    long from = arg_long(ac, av, 0, 0), to = arg_long(ac, av, 1, 0);
    // Source index 0 is never moved.
    ProjectSearchEntry *e = from > 0 ? entry_at(x, from) : nullptr;
    if (!e) return;
    take_entry(x, e);
    // The target index applies to the list after removal. With A B C, moving 1 to 2 removes B to
    // leave A C, then inserts at 2, the end, giving A C B. A target of 0 or less appends.
    insert_entry(x, e, to <= 0 ? -1 : to);
    // Marks the search path as edited; unlike add and remove, reordering does not re-locate the
    // items.
    x->searchpathedited = 1;
}

void set_flag(t_project *x, long ac, t_atom *av, bool recursive)
{
    // Argument 0 is the entry index (0 is accepted here); argument 1 is the new flag, with nonzero
    // meaning on and a missing value meaning off.
    long index = arg_long(ac, av, 0, -1);
    ProjectSearchEntry *e = index >= 0 ? entry_at(x, index) : nullptr;
    // A self entry keeps its flags; otherwise the conditional below picks which flag to write.
    if (!e || e->self) return;
    (recursive ? e->recursive : e->enabled) = arg_long(ac, av, 1, 0) != 0;
}

void project_recursivesearchpath(t_project *x, t_symbol *, long ac, t_atom *av)
{
    set_flag(x, ac, av, true);
}

void project_enablesearchpath(t_project *x, t_symbol *, long ac, t_atom *av)
{
    set_flag(x, ac, av, false);
}

t_noxerr project_locatefile_msg(t_project *x, t_symbol *, long ac, t_atom *av, t_atom *rv)
{
    long r = -1;
    if (ac >= 1 && av && atom_gettype(av) == atomtype_sym) {
        char name[MAX_PATH_CHARS];
        strncpy_zero(name, atom_getsym(av)->name, sizeof name);
        // A nonzero second argument sets local to 0, so project_locatefile_flags tries the global
        // search first; zero or absent starts with the project.
        long local = arg_long(ac, av, 1, 0) ? 0 : 1;
        short path = 0;
        uint32_t type = 0;
        // name is a local copy, so any rewrite by the lookup is lost; only the result code is
        // answered.
        r = project_locatefile_flags(x, name, &path, &type, nullptr, 0, &local, 0);
    }
    if (rv) atom_setlong(rv, r);
    return 0;
}

// ---- path slots (slot n is entry n - 1) ------------------------------------------------------------

void pathslot_getname(t_project *x, long slot, t_symbol **out)
{
    if (!out) return;
    ProjectSearchEntry *e = entry_at(x, slot - 1);
    char buf[64];
    // Slot 1 always reads as the project default. Other slots use their label when it is nonempty,
    // or else a name numbered by entry index, so slot 3 gives project_searchpath_2.
    if (slot == 1) {
        *out = gensym("project default");
    } else if (e && e->label && e->label->name[0]) {
        *out = e->label;
    } else {
        snprintf(buf, sizeof buf, "project_searchpath_%d", (int)(slot - 1));
        *out = gensym(buf);
    }
}

void pathslot_setname(t_project *x, long slot, t_symbol *name)
{
    // A null name clears the label to the empty symbol; a slot with no entry is ignored.
    if (ProjectSearchEntry *e = entry_at(x, slot - 1)) e->label = name ? name : gensym("");
}

void pathslot_getpath(t_project *x, long slot, t_symbol **out)
{
    if (!out) return;
    // A slot with no entry reads as the empty symbol.
    ProjectSearchEntry *e = entry_at(x, slot - 1);
    *out = e ? e->name : gensym("");
}

void pathslot_setpath(t_project *x, long slot, t_symbol *name)
{
    // The old entry's flags and label carry over to the replacement; with no old entry the
    // defaults are non-recursive and enabled.
    ProjectSearchEntry *old = entry_at(x, slot - 1);
    long recursive = old ? old->recursive : 0, enabled = old ? old->enabled : 1;
    t_symbol *label = old ? old->label : nullptr;
    // A self entry is not deleted here. project_searchpath_doadd then reuses any entry already on
    // the new folder, self included.
    if (old && !old->self) {
        take_entry(x, old);
        delete old;
    }
    // The replacement goes to entry index slot - 1, the position the old entry held.
    project_searchpath_doadd(x, name, recursive, slot - 1, enabled, label);
    x->searchpathedited = 1;
}

void pathslot_getflags(t_project *x, long slot, long *out)
{
    ProjectSearchEntry *e = entry_at(x, slot - 1);
    // Reports only bit 0: 1 when the entry is recursive.
    if (out) *out = e && e->recursive ? 1 : 0;
}

void pathslot_setflags(t_project *x, long slot, long flags)
{
    ProjectSearchEntry *e = entry_at(x, slot - 1);
    if (!e || e->self) return;
    // Only bit 0 of flags is stored.
    e->recursive = (flags & 1) ? 1 : 0;
    x->searchpathedited = 1;
}

t_ptr_int pathslot_isreadonly(t_project *, long slot)
{
    // Only slot 1 is read-only, matching its fixed "project default" name in pathslot_getname.
    return slot == 1;
}

t_ptr_int pathslot_getprefsize(t_project *x)
{
    // The slot count equals the entry count, with the self entry included.
    return (t_ptr_int)x->state->searchpath.size();
}

void pathslot_addslot(t_project *x, long slot, t_symbol *folder, long flags, t_symbol *label)
{
    // A new slot is enabled, takes recursive from bit 0 of flags, and goes to entry index slot -
    // 1, or to the end when that is past it.
    project_searchpath_doadd(x, folder, flags & 1, slot - 1, 1, label);
    x->searchpathedited = 1;
}

void pathslot_removeslot(t_project *x, long slot)
{
    ProjectSearchEntry *e = entry_at(x, slot - 1);
    // Self entries cannot be removed through the editor.
    if (!e || e->self) return;
    take_entry(x, e);
    delete e;
    x->searchpathedited = 1;
}

void list_sub(short sub, void *data)
{
    // each_subfolder callback that appends each subfolder's full name on its own line, skipping
    // names that come back empty.
    std::string full = nox_projects::folder_fullname(sub);
    if (!full.empty()) *static_cast<std::string *>(data) += full + "\n";
}

t_handle pathslot_listpaths(t_project *x)
{
    // An empty list gives no handle at all rather than an empty text.
    if (x->state->searchpath.empty()) return nullptr;
    std::string text;
    for (ProjectSearchEntry *e : x->state->searchpath) {
        // Placeholder entries are left out. Each recursive entry with a folder is followed by all
        // of its subfolders, one per line.
        if (e->name == none_sym()) continue;
        text += std::string(e->name->name) + "\n";
        if (e->recursive && e->path) nox_projects::each_subfolder(e->path, list_sub, &text);
    }
    // The size plus one copies the terminating zero too, so the handle holds a C string; it passes
    // to the caller.
    t_handle h = sysmem_newhandle((t_ptr_size)text.size() + 1);
    if (h) memcpy(*h, text.c_str(), text.size() + 1);
    return h;
}

// ---- walking --------------------------------------------------------------------------------------

void cache_sub(short sub, void *data)
{
    // each_subfolder callback that adds each subfolder to the fast cache passed as data.
    pathcache_fast_addfolder(static_cast<t_pathcache_fast *>(data), sub);
}

struct FindArgs {
    const char *name;
    // Stays 0 until some subfolder resolves the name, then holds that subfolder's path.
    short found = 0;
    // The result of the most recent try; it stays -1 when no subfolder was visited.
    short last = -1;
};

} // namespace

namespace nox_projects
{

bool excluded_folder(const char *name)
{
    // Version-control folders and "_DeletedItems" are matched exactly, while "discarded" and
    // "duplicates" match as prefixes through strncmp with their lengths.
    return !strcmp(name, ".git") || !strcmp(name, ".svn") || !strcmp(name, "_DeletedItems") ||
           !strncmp(name, "discarded", 9) || !strncmp(name, "duplicates", 10);
}

void each_subfolder(short folder, void (*fn)(short sub, void *data), void *data)
{
    // The subfolders come from the folder's listing, whose entries say what they are: a walk over
    // 20,000 files must not read each file's information (the cache it feeds reads it once).
    std::vector<std::string> names;
    char posix[MAX_PATH_CHARS];
    // The listing needs a system path, so a folder id that cannot be converted visits nothing.
    if (path_toabsolutesystempath(folder, "", posix)) return;
    DIR *dir = opendir(posix);
    if (!dir) return;
    while (struct dirent *e = readdir(dir)) {
        const char *name = e->d_name;
        if (!strcmp(name, ".") || !strcmp(name, "..") || excluded_folder(name)) continue;
        bool isfolder = e->d_type == DT_DIR;
        // When the listing cannot tell (unknown type) or the entry is a link, stat follows it to
        // see whether it ends in a folder.
        if (e->d_type == DT_UNKNOWN || e->d_type == DT_LNK) {
            struct stat st;
            isfolder = stat((std::string(posix) + "/" + name).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
        }
        // Folders named with a package suffix count as single files and are not descended.
        if (isfolder && !fileformat_packagesuffix(name, nullptr)) names.push_back(name);
    }
    closedir(dir);
    // Names are gathered first, so the directory is closed before recursing and only one handle is
    // open at a time. Sorting makes the visiting order independent of readdir's order.
    std::sort(names.begin(), names.end());
    for (const std::string &n : names) {
        short sub = 0;
        // A name the kernel cannot turn into a path id is skipped together with its subtree.
        if (path_getpath(folder, n.c_str(), &sub) != 0 || !sub) continue;
        // Preorder: fn sees a folder before any of its subfolders, depth first.
        fn(sub, data);
        each_subfolder(sub, fn, data);
    }
}

void searchpath_addself(t_project *x)
{
    // Does nothing for a project without a folder, or whose folder has no full name.
    if (!project_has_path(x)) return;
    std::string full = folder_fullname(x->folder);
    if (full.empty()) return;
    auto &sp = x->state->searchpath;
    // Walks backwards so that erasing does not skip the next element; every existing self entry is
    // deleted.
    for (size_t i = sp.size(); i-- > 0;) {
        if (sp[i]->self) {
            delete sp[i];
            sp.erase(sp.begin() + (long)i);
        }
    }
    // project_searchpath_doadd sees that the path equals x->folder, so it forces the entry to be
    // recursive, enabled and self, and puts it first.
    project_searchpath_doadd(x, gensym(full.c_str()), 1, -1, 1, nullptr);
}

void searchpath_free(t_project *x)
{
    for (ProjectSearchEntry *e : x->state->searchpath)
        delete e;
    x->state->searchpath.clear();
}

void update_dataspecs(t_project *x)
{
    // Each item is located again. A failure marks it missing but leaves local and changed as they
    // were; a success clears missing and sets changed when local moved between project and global.
    each_item(x, [x](t_dataspec *d) {
        char name[MAX_PATH_CHARS];
        short path = 0;
        long local = d->local;
        if (project_locate_dataspec(x, d, name, &path, &local)) {
            d->missing = 1;
        } else {
            d->changed = local != d->local;
            d->local = (int32_t)local;
            d->missing = 0;
        }
    });
    // The "update" message is sent only when x->update is set.
    if (x->update) object_method(x, gensym("update"));
}

// The gimmeback handlers answer through their t_atom result; the pathslot_ messages serve the
// search-path editor, one message per slot operation.
void searchpath_register(t_noxclass *c)
{
    class_addmethod(c, as_method(project_addsearchpath), "addsearchpath", atomtype_gimmeback, 0);
    class_addmethod(c, as_method(project_removesearchpath), "removesearchpath", atomtype_gimme, 0);
    class_addmethod(c, as_method(project_listsearchpath), "listsearchpath", atomtype_private, 0);
    class_addmethod(c, as_method(project_reordersearchpath), "reordersearchpath", atomtype_gimme, 0);
    class_addmethod(c, as_method(project_recursivesearchpath), "recursivesearchpath", atomtype_gimme, 0);
    class_addmethod(c, as_method(project_enablesearchpath), "enablesearchpath", atomtype_gimme, 0);
    class_addmethod(c, as_method(project_getsearchpath), "getsearchpath", atomtype_private, 0);
    class_addmethod(c, as_method(project_locatefile_msg), "locatefile", atomtype_gimmeback, 0);
    class_addmethod(c, as_method(pathslot_getname), "pathslot_getname", atomtype_private, 0);
    class_addmethod(c, as_method(pathslot_setname), "pathslot_setname", atomtype_private, 0);
    class_addmethod(c, as_method(pathslot_getpath), "pathslot_getpath", atomtype_private, 0);
    class_addmethod(c, as_method(pathslot_setpath), "pathslot_setpath", atomtype_private, 0);
    class_addmethod(c, as_method(pathslot_getflags), "pathslot_getflags", atomtype_private, 0);
    class_addmethod(c, as_method(pathslot_setflags), "pathslot_setflags", atomtype_private, 0);
    class_addmethod(c, as_method(pathslot_isreadonly), "pathslot_isreadonly", atomtype_private, 0);
    class_addmethod(c, as_method(pathslot_getprefsize), "pathslot_getprefsize", atomtype_private, 0);
    class_addmethod(c, as_method(pathslot_addslot), "pathslot_addslot", atomtype_private, 0);
    class_addmethod(c, as_method(pathslot_removeslot), "pathslot_removeslot", atomtype_private, 0);
    class_addmethod(c, as_method(pathslot_listpaths), "pathslot_listpaths", atomtype_private, 0);
}

} // namespace nox_projects

// ---- public functions -------------------------------------------------------------------------------

long project_searchpath_doadd(t_project *x, t_symbol *name, long recursive, long index, long enabled, t_symbol *label)
{
    if (!x) return -1;
    ProjectSearchEntry *e = nullptr;
    short path = 0;
    // A null, empty or placeholder name makes a placeholder entry with path 0, which gathering,
    // listing and cache building all skip.
    if (!name || !name->name[0] || name == none_sym()) {
        name = none_sym();
    } else {
        char buf[MAX_PATH_CHARS];
        strncpy_zero(buf, name->name, sizeof buf);
        uint32_t type = 0;
        // A full folder name names its folder directly; a bare name goes through the global search.
        char file[MAX_FILENAME_CHARS] = "";
        // A name that path_frompathname resolves with no file part into a negative id is taken as
        // a folder directly; anything else must be found by the global search.
        if (path_frompathname(buf, &path, file) == 0 && !file[0] && path < 0)
            type = FILETYPE_FOLDER;
        else if (project_locatefile_extended(buf, &path, &type, nullptr, 0, 0) != 0)
            path = 0;
        // A name that is not found, has a positive id, or is not a folder is refused with -1,
        // leaving the list unchanged.
        if (!path || path > 0 || type != FILETYPE_FOLDER) return -1;
        // An entry already on this folder is taken out and reused, so a folder appears at most
        // once; it moves to the new index with the new flags.
        for (ProjectSearchEntry *o : x->state->searchpath) {
            if (o->path == path) {
                e = o;
                take_entry(x, o);
                break;
            }
        }
    }
    if (!e) e = new ProjectSearchEntry;
    e->owner = x;
    // The stored name is always the folder's full name, however the folder was given.
    e->name = path ? gensym(nox_projects::folder_fullname(path).c_str()) : name;
    e->path = path;
    e->recursive = recursive ? 1 : 0;
    e->enabled = enabled ? 1 : 0;
    e->label = label ? label : gensym("");
    // The project's own folder is always recursive, enabled, self and first, whatever index was
    // asked for.
    if (path && path == x->folder) {
        e->recursive = 1;
        e->enabled = 1;
        e->self = 1;
        insert_entry(x, e, 0);
    } else {
        e->self = 0;
        insert_entry(x, e, index);
    }
    return 0;
}

void project_searchpath_rebuild(t_project *x)
{
    if (!x) return;
    // The old cache is freed and a new one built from scratch. If allocation fails the cache stays
    // null, and the own search fails until the next rebuild.
    if (x->state->cache) pathcache_fast_free(x->state->cache);
    x->state->cache = pathcache_fast_new();
    if (!x->state->cache) return;
    // Same traversal as project_getsearchpath without the items: enabled entries that have a
    // folder, plus the subfolders of recursive ones.
    for (ProjectSearchEntry *e : x->state->searchpath) {
        if (!e->enabled || !e->path) continue;
        pathcache_fast_addfolder(x->state->cache, e->path);
        if (e->recursive) nox_projects::each_subfolder(e->path, cache_sub, x->state->cache);
    }
}

short project_locatefile_extended(char *name, short *outpath, uint32_t *outtype, const uint32_t *typelist,
                                  short ntypes, long flags)
{
    // The default list is saved, the application path made the default for the search, and the
    // saved list restored and freed afterwards, so the change lasts only for this call.
    t_pathlink *saved = path_copylist(*path_getdefaultlist());
    short app = path_getapppath();
    if (app) path_setdefault(app, 0);
    short r = locatefile_extended_flags_internal(name, outpath, outtype, typelist, ntypes, flags);
    path_setdefaultlist(saved);
    path_freelist(&saved);
    return r;
}

short project_locatefile_flags(t_project *x, char *name, short *outpath, uint32_t *outtype,
                               const uint32_t *typelist, short ntypes, long *local, long flags)
{
    short path = 0;
    uint32_t type = 0;
    if (outpath) *outpath = 0;
    // A null project or an empty name fails at once, with *outpath already 0.
    if (!x || !name || !name[0]) return -1;
    bool triedglobal = false;
    // A local of 0 on entry means global first: a hit returns at once, with the name unchanged and
    // *local untouched.
    if (local && *local == 0) {
        if (project_locatefile_extended(name, &path, &type, typelist, ntypes, flags) == 0) {
            if (outpath) *outpath = path;
            if (outtype) *outtype = type;
            return 0;
        }
        triedglobal = true;
    }
    char buf[MAX_PATH_CHARS];
    strncpy_zero(buf, name, sizeof buf);
    t_dataspec *spec = nullptr;
    // Items come next; project_containsfile may rewrite buf, for example with an appended suffix.
    if (project_containsfile(x, buf, &path, typelist, ntypes, &spec) == 0 && spec && path) {
        bool counts = true;
        // With LOCATEFILE_NOCOLLECTIVES a positive path counts only if the own search finds the
        // name in a negative folder, which then replaces the path.
        if ((flags & LOCATEFILE_NOCOLLECTIVES) && path > 0) {
            short own = 0;
            counts = project_doresolvefile(x, buf, &own, 0) == 0 && own < 0;
            if (counts) path = own;
        }
        // When the caller tracks local, the item must belong to the side being searched: after a
        // failed global try only non-local items count, otherwise only local ones.
        if (counts && local) counts = spec->local == (triedglobal ? 0 : 1);
        // The file's type must also be known for the type list; a success reports the item's own
        // local flag.
        if (counts && known_type(buf, path, typelist, ntypes, &type)) {
            if (local) *local = spec->local;
            strncpy_zero(name, buf, MAX_PATH_CHARS);
            if (outpath) *outpath = path;
            if (outtype) *outtype = type;
            return 0;
        }
    }
    // buf is reset because project_containsfile may have rewritten it.
    strncpy_zero(buf, name, sizeof buf);
    // Own search: first the exact name, then the name with each substitutable suffix; a hit
    // reports local 1.
    if ((project_doresolvefile(x, buf, &path, 1) == 0 ||
         project_resolvefile_extended(x, buf, &path, typelist, ntypes) == 0) &&
        known_type(buf, path, typelist, ntypes, &type)) {
        if (local) *local = 1;
        strncpy_zero(name, buf, MAX_PATH_CHARS);
        if (outpath) *outpath = path;
        if (outtype) *outtype = type;
        return 0;
    }
    if (local) *local = 0;
    // The global search runs here only if it was not already tried at the start.
    if (!triedglobal && project_locatefile_extended(name, &path, &type, typelist, ntypes, flags) == 0) {
        if (outpath) *outpath = path;
        if (outtype) *outtype = type;
        return 0;
    }
    // Last resort: path_resolvefile with folder 0. Success here reports local 1.
    if (path_resolvefile(name, 0, &path) != 0) return -1;
    if (!known_type(name, path, typelist, ntypes, &type)) return -1;
    if (local) *local = 1;
    if (outpath) *outpath = path;
    if (outtype) *outtype = type;
    return 0;
}

short project_object_locatefile(t_project *x, char *name, short *outpath, uint32_t *outtype,
                                const uint32_t *typelist, short ntypes, long flags)
{
    // Passing no local pointer skips the item side check in the chain.
    return project_locatefile_flags(x, name, outpath, outtype, typelist, ntypes, nullptr, flags);
}

long project_locate_dataspec(t_project *x, t_dataspec *spec, char *name, short *outpath, long *local)
{
    return nox_projects::locate_typed(x, spec, name, outpath, local, nullptr);
}

long nox_projects::locate_typed(t_project *x, t_dataspec *spec, char *name, short *outpath, long *local,
                                uint32_t *outtype)
{
    // Unlike the search functions, this reports failure as 1 and success as 0; *outtype is set
    // only on success.
    if (outtype) *outtype = 0;
    if (!x || !spec || !name || !outpath) return 1;
    *outpath = 0;
    strncpy_zero(name, spec->name ? spec->name->name : "", MAX_PATH_CHARS);
    // An item with PROJECT_NOPATH can be located only when it is embedded, and then its path is
    // PROJECT_NOPATH itself.
    if (spec->path == PROJECT_NOPATH) {
        if (!spec->embedded) return 1;
        *outpath = PROJECT_NOPATH;
        return 0;
    }
    // A recorded folder that still holds the file is used directly, skipping every search.
    if (spec->path && path_exists(spec->path, name)) {
        *outpath = spec->path;
        return 0;
    }
    uint32_t *types = nullptr;
    long ntypes = 0;
    char allocated = 0;
    // Items of any kind other than "file" restrict the search to that kind's types; the array is
    // freed below when non-null.
    if (spec->kind && spec->kind != gensym("file")) filekind_getfiletypes(spec->kind, &ntypes, &types, &allocated);
    long result = 1;
    uint32_t type = 0;
    if (spec->local) {
        // Local items try the fast own search first, then the full chain, which may also find them
        // globally.
        if (doresolvefile_typed(x, name, outpath, &type) == 0) {
            result = 0;
        } else if (project_locatefile_flags(x, name, outpath, &type, types, (short)ntypes, local, 0) == 0) {
            // The folder is kept in the item only when the chain found it on the project side
            // (*local 1); a global hit clears it to 0.
            spec->path = local && *local == 1 ? *outpath : 0;
            result = 0;
        }
    } else {
        // Non-local items start with the global search.
        if (local) *local = 0;
        result = project_locatefile_flags(x, name, outpath, &type, types, (short)ntypes, local, 0) ? 1 : 0;
    }
    if (types) sysmem_freeptr(types);
    if (outtype && result == 0) *outtype = type;
    return result;
}

namespace
{
void find_in(short sub, void *data)
{
    auto *a = static_cast<FindArgs *>(data);
    // each_subfolder cannot be stopped, so once a match is found the remaining visits return at
    // once.
    if (a->found) return;
    char buf[MAX_PATH_CHARS];
    // The name is copied for every try, since path_resolvefile may rewrite it.
    strncpy_zero(buf, a->name, sizeof buf);
    short p = 0;
    a->last = path_resolvefile(buf, sub, &p);
    if (a->last == 0) a->found = p;
}
} // namespace

short path_resolvefile_recursive(char *name, short folder, short *outpath)
{
    if (!folder || !name || !outpath) return -1;
    // The folder itself is tried first, then every subfolder depth first in sorted order, and the
    // first hit wins.
    if (path_resolvefile(name, folder, outpath) == 0) return 0;
    FindArgs a;
    a.name = name;
    nox_projects::each_subfolder(folder, find_in, &a);
    if (a.found) {
        *outpath = a.found;
        return 0;
    }
    // On failure this is the result of the last subfolder tried, or -1 when there were no
    // subfolders to try.
    return a.last;
}

// ---- relative names ----------------------------------------------------------------------------------

namespace
{
// Keeps empty pieces: "a//b/" split on "/" gives "a", "", "b" and "".
std::vector<std::string> split(const std::string &s, char sep)
{
    std::vector<std::string> out;
    size_t start = 0;
    for (;;) {
        size_t at = s.find(sep, start);
        out.push_back(s.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos) break;
        start = at + 1;
    }
    return out;
}
} // namespace

short path_torelativepath(const char *folder, const char *file, char *out)
{
    if (!out) return -1;
    out[0] = 0;
    if (!folder || !file || !folder[0] || !file[0]) return -1;
    char f[MAX_PATH_CHARS], g[MAX_PATH_CHARS];
    // Both names are conformed to the same style first so their forms match before splitting on
    // "/".
    if (path_nameconform(folder, f, PATH_STYLE_DEFAULT, PATH_TYPE_BOOT) ||
        path_nameconform(file, g, PATH_STYLE_DEFAULT, PATH_TYPE_BOOT))
        return -1;
    std::vector<std::string> a = split(f, '/'), b = split(g, '/');
    // A trailing separator on the folder would leave an empty last segment that matches nothing,
    // so it is dropped.
    if (!a.empty() && a.back().empty() && a.size() > 1) a.pop_back(); // a final separator
    size_t common = 0;
    // Counts shared segments from the root. Folder /u/p and file /u/p/s/f.x share three segments:
    // "", "u" and "p".
    while (common < a.size() && common < b.size() && a[common] == b[common])
        ++common;
    std::string rel;
    // A fully shared folder gives "./s/f.x". File /u/q/f.x shares two segments, so one "../" is
    // added and the result is "../q/f.x".
    if (common == a.size())
        rel = "./";
    else
        for (size_t i = common; i < a.size(); ++i)
            rel += "../";
    for (size_t i = common; i < b.size(); ++i)
        rel += b[i] + (i + 1 < b.size() ? "/" : "");
    // A result that is too long fails and leaves out empty.
    if (rel.size() >= MAX_PATH_CHARS) return -1;
    strncpy_zero(out, rel.c_str(), MAX_PATH_CHARS);
    return 0;
}

short path_fromrelativepath(short folder, const char *name, char *outname, short *outpath)
{
    if (outname) outname[0] = 0;
    if (outpath) *outpath = 0;
    if (!name || !outname || !outpath || !name[0] || !folder) return -1;
    std::string n = name;
    // The first "/", "\" or ":" found decides the separator; a name with none of them is a single
    // segment.
    size_t sepat = n.find_first_of("/\\:");
    char sep = sepat == std::string::npos ? '/' : n[sepat];
    if (sep == ':') return -1; // only "/" and "\" separate relative names
    // The segments in order: "." stays, ".." goes one folder up (or drops the segment before it),
    // anything else goes down.
    std::vector<std::string> down;
    short at = folder;
    // From the folder /u/p, "../q/./f.x" moves up to /u, then down to q and f.x, giving /u/q/f.x.
    // In "a/../b" the ".." drops "a" instead of moving up.
    for (const std::string &seg : split(n, sep)) {
        if (seg.empty() || seg == ".") continue;
        if (seg == "..") {
            if (!down.empty()) {
                down.pop_back();
                continue;
            }
            short parent = 0;
            // Climbing fails when the folder has no parent, or its parent is the folder itself.
            if (path_getname(at, nullptr, &parent) != 0 || !parent || parent == at) return -1;
            at = parent;
            continue;
        }
        down.push_back(seg);
    }
    std::string full = nox_projects::folder_fullname(at);
    if (full.empty()) return -1;
    for (const std::string &seg : down)
        full += "/" + seg;
    // With no downward segments, the trailing "/" makes the name a folder, so path_frompathname
    // yields that folder's id with an empty file name.
    if (down.empty()) full += "/";
    if (full.size() >= MAX_PATH_CHARS) return -1;
    char file[MAX_PATH_CHARS] = "";
    short path = 0;
    if (path_frompathname(full.c_str(), &path, file) != 0) {
        return -1;
    }
    // outname gets only the file part, bounded by MAX_FILENAME_CHARS, while outpath gets the
    // folder id.
    strncpy_zero(outname, file, MAX_FILENAME_CHARS);
    *outpath = path;
    return 0;
}
