// Search path lists, the default path, package folders and the path handlers of the global receiver.
#include "core/files/searchpath.h"
#include "core/files/searchpath_slots.h"

#include <algorithm>
#include <atomic>
#include <set>
#include <string>
#include <vector>

#include <ctype.h>
#include <string.h>

#include "core/files/fileops.h"
#include "core/files/locatefile.h"
#include "core/files/path.h"
#include "core/files/path_internal.h"
#include "core/files/pathcache_fast.h"
#include "core/kernel/atom.h"
#include "core/kernel/atomarray.h"
#include "core/kernel/class.h"
#include "core/kernel/kernel_internal.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/linklist.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/kernel/sysstring.h"
#include "core/kernel/typedmess.h"
#include "core/sched/eventcontext.h"
#include "core/shell/post.h"

namespace
{

// Only changes to this list reach the clients (see tell_added and tell_removed).
t_pathlink *s_search = nullptr;
// Whenever its head may change, the head id is mirrored into s_defaulthead.
t_pathlink *s_default = nullptr;
t_pathlink *s_startup = nullptr;
t_pathlink *s_help = nullptr;
t_pathlink *s_action = nullptr;
t_pathlink *s_support = nullptr;

// Path id 0 is resolved by the path table from any thread: it reads this copy of the default head.
std::atomic<short> s_defaulthead{0};

// Folder names that builds skip while s_skipon is set.
std::set<t_symbol *> s_skiplist;
bool s_skipon = false;
// Nesting depth of path_eachdo during a build.
long s_builddepth = 0;
short s_pref_resfile = -1;
bool s_standalone = false;

// Indexed by PATHLIST_CLIENT_* (at most 3 slots). Any callback in a slot may be null.
t_pathlist_client s_clients[3] = {};
t_pathcache_fast *s_pathcache_fast = nullptr;
const long s_enablepathcache = 1; // the fast cache is always enabled
void (*s_dumphook)(void) = nullptr;
t_path_contextsearch s_collectivesearch = nullptr;
t_path_projectsearch s_projectsearch = nullptr;

// Package roots, found on first use.
bool s_rootsknown = false;
// Package roots in the order they were found, without duplicates or 0.
std::vector<short> s_roots;

// The subfolder names that packages_path_build looks for in every package.
const char *const k_packagefolders[PACKAGES_SUBFOLDER_COUNT] = {
    "externals", "patchers", "help", "java-classes", "jsextensions", "jsui", "media", "misc", "docs",
    "clippings", "javascript", "code"};

void sync_default()
{
    s_defaulthead.store(s_default ? s_default->id : 0);
}

// Tells the clients about an entry added to the search list; additions to other lists are not
// reported. The remote slot hears only top entries (parent 0), while the other slots hear every
// entry with top passed as 1 or 0.
void tell_added(t_pathlink **list, const t_pathlink *e)
{
    if (list != &s_search) return;
    bool top = e->parent == 0;
    for (long i = 0; i < 3; ++i) {
        if (!s_clients[i].add) continue;
        if (i == PATHLIST_CLIENT_REMOTE && !top) continue;
        s_clients[i].add(e->id, e->recursive, top ? 1 : 0);
    }
}

void tell_removed(t_pathlink **list, const t_pathlink *e)
{
    if (list != &s_search) return;
    bool top = e->parent == 0;
    for (long i = 0; i < 3; ++i) {
        if (!s_clients[i].remove) continue;
        if (i == PATHLIST_CLIENT_REMOTE && !top) continue;
        s_clients[i].remove(e->id, top ? 1 : 0);
    }
}

t_pathlink *find(t_pathlink *list, short id)
{
    for (t_pathlink *e = list; e; e = e->next)
        if (e->id == id) return e;
    return nullptr;
}

// Appends unless the id is present: 1 when appended, 0 (with the existing entry) otherwise.
long pathlink_append(t_pathlink **list, short id, short root, short parent, short recursive, t_pathlink **out)
{
    t_pathlink **at = list;
    while (*at) {
        if ((*at)->id == id) {
            if (out) *out = *at;
            return 0;
        }
        at = &(*at)->next;
    }
    t_pathlink *e = pathlink_new(id, root, parent, recursive);
    if (!e) return 0;
    *at = e;
    if (out) *out = e;
    if (list == &s_default) sync_default();
    tell_added(list, e);
    return 1;
}

// Unlinks and frees one entry, telling the clients.
void unlink_entry(t_pathlink **list, t_pathlink **at)
{
    // The entry is unlinked and the clients are told before it is freed, so e->id is still valid
    // inside the callbacks.
    t_pathlink *e = *at;
    *at = e->next;
    if (list == &s_default) sync_default();
    tell_removed(list, e);
    pathlink_free(e);
}

// The folder's own name, without its parents; false if either step fails.
bool folder_name(short id, char *name)
{
    t_pathobject f;
    return pathobject_frompath(&f, id) == NOX_ERR_NONE && pathobject_getname(&f, name) == NOX_ERR_NONE;
}

// The subfolders of a folder that a build enters: plain folders (no packages), no dot names, not in
// the skip list while it is on; sorted by name (byte order), since the listing is unsorted.
std::vector<std::string> subfolder_names(short id)
{
    std::vector<std::string> names;
    t_folderstate *st = path_openfolder(id);
    if (!st) return names;
    char name[MAX_FILENAME_CHARS];
    uint32_t type = 0;
    while (path_foldernextfile(st, &type, name, 0)) {
        if (type != FILETYPE_FOLDER || name[0] == '.') continue;
        if (s_skipon && s_skiplist.count(gensym(name))) continue;
        names.push_back(name);
    }
    path_closefolder(st);
    // The sort is byte order, so uppercase names come before lowercase: "B" sorts before "a".
    std::sort(names.begin(), names.end());
    return names;
}

// The walk callback: a new entry is descended into (or every entry, for a rescan). Depth-first, a
// folder's entry before those of its subfolders.
using t_walkfn = bool (*)(t_pathlink **list, short sub, short root, short parent);

// Depth-first walk. fn is called for each resolvable subfolder, with the current folder as parent
// and a fixed root, and the walk descends only where fn returns true. pathlink_add returns true
// only for newly appended entries, so subtrees already in the list are not walked again.
// path_watch_updatefolder always returns true, so a rescan visits every subfolder.
void path_eachdo(t_pathlink **list, short folder, short root, t_walkfn fn)
{
    ++s_builddepth;
    for (const std::string &n : subfolder_names(folder)) {
        short sub = 0;
        if (path_getpath(folder, n.c_str(), &sub) != 0 || !sub) continue;
        if (fn(list, sub, root, folder)) path_eachdo(list, sub, root, fn);
    }
    --s_builddepth;
}

// The build callback: new entries get the recursive flag 1.
bool pathlink_add(t_pathlink **list, short sub, short root, short parent)
{
    return pathlink_append(list, sub, root, parent, 1, nullptr) == 1;
}

bool path_watch_updatefolder(t_pathlink **list, short sub, short root, short parent)
{
    t_pathlink *e = nullptr;
    // During a rescan, an entry that is still present has its mark cleared so the sweep in
    // path_pathcache_notifyfolderchanged keeps it.
    if (!pathlink_append(list, sub, root, parent, 1, &e) && e) e->mark = 0;
    return true;
}

// STARTUP and STARTUP2 share one list. Any other number, including default, action and support,
// gives null, so path_addnamed changes nothing.
t_pathlink **list_for(long listnumber)
{
    switch (listnumber) {
    case PATHLIST_STARTUP:
    case PATHLIST_STARTUP2:
        return &s_startup;
    case PATHLIST_SEARCH:
        return &s_search;
    case PATHLIST_HELP:
        return &s_help;
    default:
        return nullptr;
    }
}

bool absolute_name(short id, char *out)
{
    return path_topathname(id, "", out) == 0;
}

// ---- package roots -------------------------------------------------------------------------------

void add_root(short id)
{
    // Ignores 0 and duplicates.
    if (id && std::find(s_roots.begin(), s_roots.end(), id) == s_roots.end()) s_roots.push_back(id);
}

void resolve_listed_root(void *data, const char *entry)
{
    add_root(packages_resolveentry_internal(entry));
}

// Runs once until path_buildlists_internal resets s_rootsknown. The flag is set first, so a
// failure partway through is not retried. The roots come in this order: the application's
// "packages" folder, the user's "Packages" folder, then the entries of packages.txt in the
// application folder.
void find_roots()
{
    if (s_rootsknown) return;
    s_rootsknown = true;
    s_roots.clear();
    short app = path_getapppath();
    short id = 0;
    // A missing root is skipped: the roots after it are still scanned.
    if (app && path_getpath(app, "packages", &id) == 0) add_root(id);
    short user = path_usernoxfolder();
    if (user && path_getpath(user, "Packages", &id) == 0) add_root(id);
    if (!app) return;
    t_sysfile *f = nullptr;
    // With no packages.txt, only the first two roots are used.
    if (path_opensysfile("packages.txt", app, &f, 1) != 0 || !f) return;
    t_handle h = sysmem_newhandle(0);
    if (h && sysfile_readtextfile(f, h, 0, 0) == NOX_ERR_NONE) {
        long n = (long)sysmem_handlesize(h);
        packages_readlist_internal(*h, n, resolve_listed_root, nullptr);
    }
    if (h) sysmem_freehandle(h);
    sysfile_close(f);
}

// ---- the "packages" class -------------------------------------------------------------------------

typedef struct _packages {
    t_object ob;
} t_packages;

t_noxclass *s_packagesclass = nullptr;

void *packages_new()
{
    return s_packagesclass ? object_alloc(s_packagesclass) : nullptr;
}

// The first argument is a subfolder name and the optional second is the extra value passed to
// packages_getsubpathlist. It answers with the absolute names of the folders found, as an
// atomarray in rv. Ids without a pathname are dropped, and rv is untouched when nothing is found.
t_noxerr packages_getsubpaths(t_packages *x, t_symbol *s, long argc, t_atom *argv, t_atom *rv)
{
    if (argc < 1 || !argv || atom_gettype(argv) != atomtype_sym) return NOX_ERR_GENERIC;
    long extra = argc > 1 ? (long)atom_getlong(argv + 1) : 0;
    t_linklist *l = packages_getsubpathlist(atom_getsym(argv)->name, extra);
    if (!l) return NOX_ERR_GENERIC;
    long n = (long)linklist_getsize(l);
    std::vector<t_atom> atoms;
    char abs[MAX_PATH_CHARS];
    for (long i = 0; i < n; ++i) {
        short id = (short)(t_ptr_int)linklist_getindex(l, i);
        if (!absolute_name(id, abs)) continue;
        t_atom a;
        atom_setsym(&a, gensym(abs));
        atoms.push_back(a);
    }
    object_free(l);
    if (!atoms.empty() && rv) atom_setobj(rv, atomarray_new((t_atom_long)atoms.size(), atoms.data()));
    return NOX_ERR_NONE;
}

// Creates the class once. packages_getsubpathlist calls it on first use.
void packages_initclass()
{
    if (s_packagesclass) return;
    t_noxclass *c = class_new("packages", nox_kernel_internal::as_method(packages_new), nullptr, sizeof(t_packages), nullptr, 0);
    class_addmethod(c, nox_kernel_internal::as_method(packages_getsubpaths), "getsubpaths", atomtype_gimmeback, 0);
    class_register(gensym("nobox"), c);
    s_packagesclass = c;
}

// A file found by packages_getsubpathcontents.
struct PackageFile {
    // The full file name, the name without its suffix, and the id of the folder holding it.
    t_symbol *name;
    t_symbol *base;
    short path;
};

// The first-letter order: the first characters, case ignored, the smaller first.
bool package_file_alphabetical_cmpfn(const PackageFile &a, const PackageFile &b)
{
    // Only the first character is compared, so "apple" and "Avocado" count as equal, and
    // stable_sort keeps their earlier order.
    return tolower((unsigned char)a.name->name[0]) < tolower((unsigned char)b.name->name[0]);
}

// Binds the given pointer to the symbol's thing so it can be found by name.
void publish(const char *name, void *thing)
{
    t_symbol *s = gensym(name);
    if (s) s->thing = reinterpret_cast<t_object *>(thing);
}

} // namespace

extern "C" {

// ---- lists ------------------------------------------------------------------------------------------

t_pathlink **path_getsearchlist(void)
{
    return &s_search;
}
t_pathlink **path_getdefaultlist(void)
{
    return &s_default;
}
t_pathlink **path_getstartuplist(void)
{
    return &s_startup;
}
t_pathlink **path_gethelplist(void)
{
    return &s_help;
}
t_pathlink **path_getactionlist(void)
{
    return &s_action;
}
t_pathlink **path_getsupportlist(void)
{
    return &s_support;
}

t_pathlink *pathlink_new(short id, short root, short parent, short recursive)
{
    auto *e = (t_pathlink *)sysmem_newptrclear(sizeof(t_pathlink));
    if (!e) return nullptr;
    e->id = id;
    e->root = root;
    e->parent = parent;
    e->recursive = recursive;
    return e;
}

void pathlink_free(t_pathlink *link)
{
    if (link) sysmem_freeptr(link);
}

// Empties the list through unlink_entry, so clients hear about each search entry removed and the
// default head is mirrored again.
void path_freelist(t_pathlink **list)
{
    if (!list) return;
    while (*list)
        unlink_entry(list, list);
}

// Copies in order, marks included. On the first failed allocation it stops and returns the shorter
// copy. No clients are told.
t_pathlink *path_copylist(t_pathlink *list)
{
    t_pathlink *head = nullptr, **at = &head;
    for (t_pathlink *e = list; e; e = e->next) {
        t_pathlink *c = pathlink_new(e->id, e->root, e->parent, e->recursive);
        if (!c) break;
        c->mark = e->mark;
        *at = c;
        at = &c->next;
    }
    return head;
}

// ---- skip list -------------------------------------------------------------------------------------

void path_addtoskiplist(t_symbol *name)
{
    if (name) s_skiplist.insert(name);
}

long path_checkskiplist(t_symbol *name)
{
    // 1 only while the skip list is on and the name is in it.
    return s_skipon && name && s_skiplist.count(name) ? 1 : 0;
}

void path_enableskiplist(long on)
{
    s_skipon = on != 0;
}

void path_setpermanent(short id)
{
}

// ---- building -------------------------------------------------------------------------------------------

void path_build(t_pathlink **list, short id, long recursive)
{
    // Zero ids are refused, and so are recursive builds from a filesystem root. For example,
    // building /A recursively where /A/B exists gives A (root A, parent 0) and then B (root A,
    // parent A).
    if (!list || id == 0) return;
    if (recursive && path_isroot(id)) {
        error("cannot build search path from root directory");
        return;
    }
    t_pathlink *e = nullptr;
    pathlink_append(list, id, id, 0, recursive ? 1 : 0, &e);
    // An entry already present keeps its place; a recursive build still walks for new subfolders,
    // and a top entry built recursively now counts as recursive (its rescans walk the subfolders).
    if (recursive) {
        if (e && e->parent == 0) e->recursive = 1;
        // For a top entry, the walk's root is the id itself. If the id was already a subfolder of
        // another tree, that tree's root is used, so removing that root also removes the
        // subfolders added now. The id is used when the entry could not be made.
        path_eachdo(list, id, e && e->parent == 0 ? id : (e ? e->root : id), pathlink_add);
    }
}

short path_addpath(short id, long recursive, long slot)
{
    // Always returns 0. A nonzero slot also stores the folder's name and recursive flag in the
    // search prefs at that slot.
    path_build(&s_search, id, recursive);
    char name[MAX_PATH_CHARS];
    if (slot && path_topathname(id, "", name) == 0)
        path_setprefstring(PATHPREF_SEARCH, slot, gensym(name), recursive ? 1 : 0, gensym("<none>"), 0);
    return 0;
}

short path_addnamed(long listnumber, const char *pathname, long recursive)
{
    short id = 0;
    char name[MAX_FILENAME_CHARS];
    short err = path_frompathname(pathname, &id, name);
    // Errors from path_frompathname are passed on unchanged. A list number with no list mapped
    // still returns 0.
    if (err) return err;
    if (name[0]) return -1; // names a file, not a folder
    t_pathlink **list = list_for(listnumber);
    if (list) path_build(list, id, recursive);
    return 0;
}

short path_makefromsymbol(long listnumber, t_symbol *s, long recursive)
{
    if (!s) return -1;
    return path_addnamed(listnumber, s->name, recursive);
}

// Removes every entry with that root: a top folder and everything built under it. at moves forward
// only past entries that are kept, because unlink_entry rewrites *at.
void path_removefromlist(t_pathlink **list, short root)
{
    if (!list) return;
    t_pathlink **at = list;
    while (*at) {
        if ((*at)->root == root)
            unlink_entry(list, at);
        else
            at = &(*at)->next;
    }
}

void path_removepath(short id)
{
    // Removal is by root, so an id that is only a subfolder entry, with a different root, is not
    // removed.
    if (id) path_removefromlist(&s_search, id);
}

void path_removenamed(long ignored, const char *pathname)
{
    short id = 0;
    char name[MAX_FILENAME_CHARS];
    // Acts only when the pathname resolves to a folder.
    if (path_frompathname(pathname, &id, name) == 0 && !name[0]) path_removepath(id);
}

void path_removechildren(t_pathlink **list, short parent)
{
    if (!list || !parent) return;
    // The ids are collected first because path_remove frees entries. Through path_remove the
    // removal is depth-first, grandchildren before children.
    std::vector<short> children;
    for (t_pathlink *e = *list; e; e = e->next)
        if (e->parent == parent) children.push_back(e->id);
    for (short c : children)
        path_remove(list, c, 1);
}

// Descendants are removed first, then the first entry with that id.
void path_remove(t_pathlink **list, short id, long withchildren)
{
    if (!list) return;
    if (withchildren) path_removechildren(list, id);
    for (t_pathlink **at = list; *at; at = &(*at)->next) {
        if ((*at)->id == id) {
            unlink_entry(list, at);
            return;
        }
    }
}

void path_addsearchpath(short id, short parent)
{
    if (!id) return;
    // The new entry takes the first search entry's id as its root, or its own id when the list is
    // empty. Removing that root therefore also removes this entry.
    short root = s_search ? s_search->id : id;
    pathlink_append(&s_search, id, root, parent, 0, nullptr);
}

void path_settemp(t_pathlink **list, short id, long mark)
{
    if (!list) return;
    if (t_pathlink *e = find(*list, id)) e->mark = mark;
}

void path_settemp_children(t_pathlink **list, short parent, long mark)
{
    if (!list) return;
    for (t_pathlink *e = *list; e; e = e->next) {
        // Recursively marks every descendant. An entry that is its own parent is skipped, which
        // stops endless recursion.
        if (e->parent == parent && e->id != parent) {
            e->mark = mark;
            path_settemp_children(list, e->id, mark);
        }
    }
}

// ---- the default path -----------------------------------------------------------------------------

void path_setdefault(short id, long recursive)
{
    // Only negative ids are taken; zero or a positive id leaves the default list unchanged.
    if (id >= 0) return;
    path_freelist(&s_default);
    path_build(&s_default, id, recursive);
    sync_default();
}

void path_restoredefault(short id)
{
    path_setdefault(id, 0);
}

short path_getdefault(void)
{
    // Reads the atomic mirror rather than s_default.
    return s_defaulthead.load();
}

void path_setdefaultlist(t_pathlink *list)
{
    // The caller's list is copied and stays the caller's.
    path_freelist(&s_default);
    s_default = path_copylist(list);
    sync_default();
}

// ---- walking and asking ---------------------------------------------------------------------------

short path_getnext(t_pathlink **list, short *id)
{
    // Iterator. *id of 0 starts at the head, and any other value moves to the entry after that id.
    // It returns -1 at the end, when the id is absent, or when an argument is null. For a list A,
    // B: 0 gives A, A gives B, B gives -1.
    if (!list || !id) return -1;
    if (*id == 0) {
        if (!*list) return -1;
        *id = (*list)->id;
        return 0;
    }
    t_pathlink *e = find(*list, *id);
    if (!e || !e->next) return -1;
    *id = e->next->id;
    return 0;
}

long path_listcount(t_pathlink **list)
{
    long n = 0;
    for (t_pathlink *e = list ? *list : nullptr; e; e = e->next)
        ++n;
    return n;
}

t_pathlink *path_topathlink(short id)
{
    return find(s_search, id);
}

t_pathlink *path_getnextlink(t_pathlink **list, t_pathlink *link)
{
    if (!list) return nullptr;
    return link ? link->next : *list;
}

short path_nameinpath(const char *name, short root, short *out)
{
    // Finds the first search entry that is either root itself or a direct child of it and whose
    // folder name equals name exactly (case-sensitive). It returns -1 for a null name, a zero
    // root, or no match.
    if (!name || !root) return -1;
    char n[MAX_FILENAME_CHARS];
    for (t_pathlink *e = s_search; e; e = e->next) {
        if (e->id != root && e->parent != root) continue;
        if (folder_name(e->id, n) && !strcmp(n, name)) {
            if (out) *out = e->id;
            return 0;
        }
    }
    return -1;
}

short nameinpath(const char *name, short *out)
{
    if (!name) return -1;
    char n[MAX_FILENAME_CHARS];
    // Takes the first match in search list order, at any depth.
    for (t_pathlink *e = s_search; e; e = e->next) {
        if (folder_name(e->id, n) && !strcmp(n, name)) {
            if (out) *out = e->id;
            return 0;
        }
    }
    return -1;
}

// Searches in this order: under the application folder, then its "support" folder, then the
// support path, then the whole search list.
short path_sysnameinpath(const char *name, short *out)
{
    if (!name) return -1;
    short app = path_getapppath();
    if (app && path_nameinpath(name, app, out) == 0) return 0;
    // No bundle: the application's "support" folder stands where a bundle's Contents/support would.
    short support = 0;
    if (app && path_getpath(app, "support", &support) == 0 && path_nameinpath(name, support, out) == 0) return 0;
    short maker = path_getsupportpath();
    if (maker && path_nameinpath(name, maker, out) == 0) return 0;
    return nameinpath(name, out);
}

long path_getsearchpath_forcontext(long *count, short **ids)
{
    if (!count || !ids) return 0;
    *count = 0;
    *ids = nullptr;
    // The first answer wins. The collective hook is asked for each event context from the current
    // one outward, then the project hook is asked. If neither answers, the result is 0, with count
    // 0 and ids null.
    if (s_collectivesearch) {
        for (t_eventcontext *c = eventcontext_get(); c; c = c->ec_previous) {
            long n = 0;
            short *a = nullptr;
            if (s_collectivesearch(c, &n, &a)) {
                *count = n;
                *ids = a;
                return n;
            }
        }
    }
    if (s_projectsearch) {
        long n = 0;
        short *a = nullptr;
        if (s_projectsearch(&n, &a)) {
            *count = n;
            *ids = a;
            return n;
        }
    }
    return 0;
}

// ---- printing ----------------------------------------------------------------------------------------

void path_printlist(t_pathlink **list)
{
    char abs[MAX_PATH_CHARS];
    // Entries without a pathname are skipped.
    for (t_pathlink *e = list ? *list : nullptr; e; e = e->next)
        if (absolute_name(e->id, abs)) post(" %s", abs);
}

void path_printnamed(const char *name)
{
    short id = 0;
    char abs[MAX_PATH_CHARS];
    if (path_sysnameinpath(name, &id) == 0 && absolute_name(id, abs))
        post(" %s", abs);
    else
        post(" <no named path>");
}

// Writes one absolute name per line, each ending in a newline, plus a final NUL counted in the
// handle size. An empty list gives a 1-byte handle holding only the NUL. It returns null if
// allocation fails.
t_handle path_tobuffer(t_pathlink **list)
{
    std::string text;
    char abs[MAX_PATH_CHARS];
    for (t_pathlink *e = list ? *list : nullptr; e; e = e->next) {
        if (!absolute_name(e->id, abs)) continue;
        text += abs;
        text += '\n';
    }
    t_handle h = sysmem_newhandle((t_ptr_size)text.size() + 1);
    if (!h) return nullptr;
    memcpy(*h, text.c_str(), text.size() + 1);
    return h;
}

// ---- packages ---------------------------------------------------------------------------------------

t_linklist *packages_getsubpathlist(const char *name, long extra)
{
    packages_initclass();
    t_linklist *l = linklist_new();
    if (!l) return nullptr;
    linklist_flags(l, LINKLIST_FLAG_KEEP);
    // A null or empty name gives an empty list. The caller frees the list, whose items are path
    // ids stored as pointers.
    if (!name || !*name) return l;
    // A negative extra is appended as the id itself. A positive extra adds the folder that
    // path_sysnameinpath finds for name, which goes before all package folders.
    if (extra < 0)
        linklist_append(l, (void *)(t_ptr_int)extra);
    else if (extra > 0) {
        short id = 0;
        if (path_sysnameinpath(name, &id) == 0) linklist_append(l, (void *)(t_ptr_int)id);
    }
    find_roots();
    char item[MAX_FILENAME_CHARS];
    // Roots are visited in the order they were found, and each root's packages in byte order. A
    // package contributes its subfolder called name only if that subfolder exists.
    for (short root : s_roots) {
        t_folderstate *st = path_openfolder(root);
        if (!st) continue;
        uint32_t type = 0;
        std::vector<std::string> packages;
        while (path_foldernextfile(st, &type, item, 0))
            if (type == FILETYPE_FOLDER) packages.push_back(item);
        path_closefolder(st);
        std::sort(packages.begin(), packages.end());
        for (const std::string &p : packages) {
            short pkg = 0, sub = 0;
            if (path_getpath(root, p.c_str(), &pkg) == 0 && path_getpath(pkg, name, &sub) == 0)
                linklist_append(l, (void *)(t_ptr_int)sub);
        }
    }
    return l;
}

t_noxerr packages_getsubpathcontents(const char *name, const char *suffix, long extra, t_linklist **list,
                                     t_dictionary **dict)
{
    if (list) *list = nullptr;
    if (dict) *dict = nullptr;
    if (!name || !suffix) return NOX_ERR_GENERIC;
    t_linklist *folders = packages_getsubpathlist(name, extra);
    if (!folders) return NOX_ERR_GENERIC;
    std::vector<PackageFile> files;
    char item[MAX_FILENAME_CHARS];
    long n = (long)linklist_getsize(folders);
    for (long i = 0; i < n; ++i) {
        short id = (short)(t_ptr_int)linklist_getindex(folders, i);
        t_folderstate *st = path_openfolder(id);
        if (!st) continue;
        std::vector<std::string> names;
        while (path_foldernextfile(st, nullptr, item, 0))
            names.push_back(item);
        path_closefolder(st);
        std::sort(names.begin(), names.end());
        for (const std::string &f : names) {
            size_t dot = f.rfind('.');
            // The match starts at the last dot, so the suffix must include the dot. ".gz" matches
            // "x.tar.gz" and gives the base "x.tar", while "gz" matches nothing.
            if (dot == std::string::npos || f.compare(dot, std::string::npos, suffix) != 0) continue;
            PackageFile pf{gensym(f.c_str()), gensym(f.substr(0, dot).c_str()), id};
            // For files with the same base name, a file from a later folder replaces the earlier
            // record and keeps its position. For example, "a.js" in a second package wins over the
            // one in the first.
            auto same = std::find_if(files.begin(), files.end(), [&](const PackageFile &x) { return x.base == pf.base; });
            if (same != files.end())
                *same = pf; // a later file of the same base name replaces the record in its place
            else
                files.push_back(pf);
        }
    }
    // The sort uses only the first letter and is stable, so within a letter the folder order and
    // name order are kept.
    std::stable_sort(files.begin(), files.end(), package_file_alphabetical_cmpfn);
    if (dict) {
        t_dictionary *d = dictionary_new();
        for (const PackageFile &f : files) {
            t_atom rec[3];
            atom_setsym(rec, f.name);
            atom_setsym(rec + 1, f.base);
            atom_setlong(rec + 2, f.path);
            // The key is the base name, and the value is three atoms: name, base and folder id. If
            // the dictionary cannot be made, *dict is null.
            if (d) dictionary_appendatoms(d, f.base, 3, rec);
        }
        *dict = d;
    }
    // The folder list goes to the caller when asked for, and is freed otherwise.
    if (list)
        *list = folders;
    else
        object_free(folders);
    return NOX_ERR_NONE;
}

void packages_path_build(void)
{
    // Every package subfolder found under each standard name is added recursively to the search
    // list.
    for (const char *name : k_packagefolders) {
        t_linklist *l = packages_getsubpathlist(name, 0);
        if (!l) continue;
        long n = (long)linklist_getsize(l);
        for (long i = 0; i < n; ++i)
            path_build(&s_search, (short)(t_ptr_int)linklist_getindex(l, i), 1);
        object_free(l);
    }
}

void path_initprefs(void)
{
    packages_path_build();
}

// Splits the text of "packages.txt" into entries: each ends with ";", line feeds and carriage returns
// after a ";" are skipped, text after the last ";" is ignored and at most PACKAGES_LIST_MAX are taken.
long packages_readlist_internal(const char *text, long size, void (*fn)(void *data, const char *entry), void *data)
{
    // Example: "a;\nb;c" calls fn with "a" and then "b" and returns 2, while "c" is dropped. An
    // entry of MAX_PATH_CHARS-1 bytes or more still counts but is not passed to fn. A NUL byte
    // ends the scan.
    if (!text || size <= 0) return 0;
    long taken = 0;
    std::string entry;
    for (long i = 0; i < size && taken < PACKAGES_LIST_MAX; ++i) {
        char c = text[i];
        if (c == 0) break;
        if (c != ';') {
            entry += c;
            continue;
        }
        ++taken;
        if (fn && entry.size() < MAX_PATH_CHARS - 1) fn(data, entry.c_str());
        entry.clear();
        while (i + 1 < size && (text[i + 1] == '\n' || text[i + 1] == '\r'))
            ++i;
    }
    return taken;
}

short packages_resolveentry_internal(const char *entry)
{
    if (!entry || !*entry) return 0;
    std::string p = entry;
    // Relative to the application folder unless absolute ("/a/b" or "Volume:/a/b").
    if (p[0] != '/' && p[0] != '.' && p.find(':') == std::string::npos) p = "./" + p;
    // The trailing slash makes the name resolve as a folder. The result is 0 when it does not
    // resolve or names a file.
    if (p.back() != '/') p += '/';
    short id = 0;
    char name[MAX_FILENAME_CHARS];
    return path_frompathname(p.c_str(), &id, name) == 0 && !name[0] ? id : 0;
}

// ---- handlers of the global receiver ------------------------------------------------------------

void path_sendapppath(t_symbol *s)
{
    // The application folder's absolute name, with its final separator, is sent as the message
    // selector to the object bound to s. Nothing is sent when s is unbound.
    if (!s || !s->thing) return;
    char abs[MAX_PATH_CHARS];
    if (!absolute_name(path_getapppath(), abs)) return;
    path_finalseparator(abs, PATH_STYLE_SLASH);
    typedmess(s->thing, gensym(abs), 0, nullptr);
}

void path_test(t_symbol *s, long n)
{
    const char *name = s ? s->name : "";
    t_fileinfo info;
    // An empty name is not looked up and posts -1.
    short result = *name ? path_fileinfo(name, 0, &info) : (short)-1;
    post("result is %d", result);
    if (result == 0) post("filename is %s and vol is %d", name, 0);
}

void path_dumppathcache(void)
{
    if (s_dumphook) s_dumphook();
}

void path_setactionpath(t_symbol *s)
{
}

void path_printpaths(void)
{
    post("-- startup paths:");
    // The startup section prints the folder that path_sysnameinpath finds by name, not the
    // contents of s_startup.
    path_printnamed("nox-startup");
    post("-- search paths:");
    path_printlist(&s_search);
    post("-- help paths:");
    path_printlist(&s_help);
    post("-- action paths:");
    path_printlist(&s_action);
    post("-- current default paths:");
    path_printlist(&s_default);
}

// ---- clients and hooks ---------------------------------------------------------------------------------

void path_setlistclient(long which, const t_pathlist_client *client)
{
    // The client is copied. An out-of-range slot is ignored, and null clears the slot.
    if (which < 0 || which > 2) return;
    s_clients[which] = client ? *client : t_pathlist_client{};
}

void path_setdumphook(void (*fn)(void))
{
    s_dumphook = fn;
}

void path_setcontextsearchhooks(t_path_contextsearch collective, t_path_projectsearch project)
{
    s_collectivesearch = collective;
    s_projectsearch = project;
}

void path_getcontextsearchhooks(t_path_contextsearch *collective, t_path_projectsearch *project)
{
    if (collective) *collective = s_collectivesearch;
    if (project) *project = s_projectsearch;
}

// Called by the fast cache when a folder changes. If the id no longer resolves to an existing
// folder, its entry and all its descendants are removed and nothing is refreshed.
void path_pathcache_notifyfolderchanged(void *data, short id)
{
    t_pathlink *e = find(s_search, id);
    t_pathobject f;
    t_sysstat st;
    if (pathobject_frompath(&f, id) != NOX_ERR_NONE || sysfolders_stat(f.ref.path, 1, &st) != 0 || !st.isfolder) {
        path_remove(&s_search, id, 1);
        return;
    }
    // Mark and sweep for recursive entries. All marks are cleared, then the folder's descendants
    // are marked. The rescan clears the marks of subfolders still found and adds new ones. The
    // folder itself is left unmarked, and whatever is still marked has disappeared and is
    // unlinked. Non-recursive or unlisted ids go straight to the refresh step.
    if (e && e->recursive) {
        for (t_pathlink *x = s_search; x; x = x->next)
            x->mark = 0;
        path_settemp_children(&s_search, id, 1);
        path_eachdo(&s_search, id, e->root, path_watch_updatefolder);
        path_settemp(&s_search, id, 0);
        t_pathlink **at = &s_search;
        while (*at) {
            if ((*at)->mark)
                unlink_entry(&s_search, at);
            else
                at = &(*at)->next;
        }
    }
    // Every client except the remote one is asked to refresh the folder.
    for (const t_pathlist_client &c : s_clients) {
        if (&c == &s_clients[PATHLIST_CLIENT_REMOTE]) continue;
        if (c.refresh) c.refresh(id);
    }
}

// ---- the fast cache ------------------------------------------------------------------------------------

static void cache_add(short id, short recursive, long top)
{
    if (s_pathcache_fast) pathcache_fast_addfolder(s_pathcache_fast, id);
}

static void cache_remove(short id, long top)
{
    if (s_pathcache_fast) pathcache_fast_removefolder(s_pathcache_fast, id);
}

// Removing and then adding the folder makes the cache read it again.
static void cache_refresh(short id)
{
    if (!s_pathcache_fast) return;
    pathcache_fast_removefolder(s_pathcache_fast, id);
    pathcache_fast_addfolder(s_pathcache_fast, id);
}

static void cache_dump(void)
{
    if (s_pathcache_fast) pathcache_fast_dump(s_pathcache_fast);
}

void path_buildcache(void)
{
    if (!s_enablepathcache) return;
    // An existing cache is detached from its client slot before it is freed, so no callback
    // reaches the freed cache.
    if (s_pathcache_fast) {
        cpost("error: s_pathcache_fast is already allocated!\n");
        path_setlistclient(PATHLIST_CLIENT_CACHE, nullptr);
        object_free(s_pathcache_fast);
        s_pathcache_fast = nullptr;
    }
    s_pathcache_fast = pathcache_fast_new();
    if (!s_pathcache_fast) return;
    pathacache_fast_setfolderchangedcallback(s_pathcache_fast, path_pathcache_notifyfolderchanged, nullptr);
    static const t_pathlist_client client = {cache_add, cache_remove, cache_refresh};
    path_setlistclient(PATHLIST_CLIENT_CACHE, &client);
    path_setdumphook(cache_dump);
    // The client hears only later changes, so the cache is seeded here with every current entry.
    for (t_pathlink *e = s_search; e; e = e->next)
        pathcache_fast_addfolder(s_pathcache_fast, e->id);
}

struct _pathcache_fast *path_getpathcache(void)
{
    return s_pathcache_fast;
}

void path_enablepathcache(long on)
{
}

void path_getenablepathcache(t_symbol *s)
{
    if (!s || !s->thing) return;
    t_atom a;
    // Always answers 1.
    atom_setlong(&a, s_enablepathcache);
    typedmess(s->thing, gensym("int"), 1, &a);
}

// ---- start-up ------------------------------------------------------------------------------------------

// Steps of path_init after the path table and the well-known folders: the default path, the maker's
// folder and the application folder on the search path, and the published symbols. Runs again when
// tests point the application folder elsewhere.
void path_buildlists_internal(void)
{
    // Freeing goes through unlink_entry, so clients hear about each search entry removed before
    // the lists are rebuilt.
    path_freelist(&s_search);
    path_freelist(&s_default);
    path_freelist(&s_startup);
    path_freelist(&s_help);
    path_freelist(&s_action);
    path_freelist(&s_support);
    s_skiplist.clear();
    s_skipon = false;
    s_rootsknown = false;
    s_roots.clear();

    gensym("addpath");
    gensym("removepath");
    gensym("<none>");

    short app = path_getapppath();
    // The default path is the application folder, not recursive.
    path_setdefault(app, 0);

    // Standalone: the application folder holds a collective named after the application.
    s_standalone = false;
    char exe[MAX_PATH_CHARS];
    // The build is standalone when a file named after the executable, plus ".kzf", exists in the
    // application folder. For example, ".../App" looks for "App.kzf".
    if (app && sysfolders_executable(exe, sizeof(exe)) == 0) {
        const char *base = strrchr(exe, '/');
        std::string coll = std::string(base ? base + 1 : exe) + ".kzf";
        s_standalone = path_exists(app, coll.c_str()) != 0;
    }

    if (!s_standalone) cpost("startup call: %s\n", "path_getplugpaths");
    short maker = path_getsupportpath();
    // The skip list is on only while the support folder is built, so docs, examples and
    // translations are left out there but not elsewhere.
    path_addtoskiplist(gensym("docs"));
    path_addtoskiplist(gensym("examples"));
    path_addtoskiplist(gensym("translations"));
    path_enableskiplist(1);
    path_build(&s_search, maker, 1);
    path_enableskiplist(0);

    cpost("startup call: %s\n", "path_getapppaths");
    // A standalone build adds only the application folder itself, with its support folder added
    // recursively to both the search list and the support list.
    path_build(&s_search, app, s_standalone ? 0 : 1);
    if (s_standalone) {
        short support = 0;
        if (app && path_getpath(app, "support", &support) == 0) {
            path_build(&s_search, support, 1);
            path_build(&s_support, support, 1);
        }
    }

    // The addresses of the list heads are published rather than the heads themselves, so readers
    // always see the current head.
    publish("__pathlist_search__", &s_search);
    publish("__pathlist_startup__", &s_startup);
    publish("__pathlist_help__", &s_help);
    publish("__pathlist_default__", &s_default);
    publish("__pref_resfile__", &s_pref_resfile);
    publish("__path_getsearchpath_forcontext__", (void *)&path_getsearchpath_forcontext);
    publish("__locatefile_extended_flags__", (void *)&locatefile_extended_flags);
}

} // extern "C"
