// Path table, path ids and path name conversion.
//
// Lock order: the id-creation lock (pathobject_genpath_dir) is taken before the table mutex; the
// table mutex is never held while another lock is taken.
#include "core/files/path.h"

#include <atomic>
#include <mutex>
#include <string>
#include <unordered_map>

#include <string.h>
#include <sys/stat.h>
#include <errno.h>

#include "core/files/fileops.h"
#include "core/files/path_internal.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/kernel/sysstring.h"
#include "core/kernel/systhread.h"
#include "core/shell/post.h"

// ---------------------------------------------------------------------------------------------
// The table. One mutex guards the array, its capacity and the highest used slot. Records are
// never changed after insertion, so a pointer handed out by path_indexlookup stays valid.

namespace
{

// Made on first use through make_lock, so whichever thread first touches the table creates the
// mutex exactly once.
t_systhread_mutex g_lock = nullptr;
std::once_flag g_lock_once;
t_pathobject **g_table = nullptr;
long g_capacity = 0;
// The highest slot ever filled. It only rises when path_newfrompathobject fills a higher slot.
long g_highest = 0;
// The last slot that ids may use; path_table_setmaxslots_internal can lower it but never past
// PATH_TABLE_MAX.
long g_maxslots = PATH_TABLE_MAX;
// Slots by the folder's device and inode, so that naming a folder does not scan the whole table
// (the search path names thousands of folders at start-up).
std::unordered_multimap<uint64_t, long> g_byinode;

uint64_t inode_key(const t_sysref &r)
{
    // Mixes the inode and the device into one key. Different folders may share a key, so every
    // lookup compares the full reference of each candidate.
    return r.ino * 0x9E3779B97F4A7C15ull ^ r.dev;
}

// Atomics, so the getters read them without taking the table lock.
std::atomic<short> g_apppath{0};
std::atomic<short> g_supportpath{0};
std::atomic<short> g_contentspath{0};
// The boot volume's name, used for "/" in names and conversions; read_boot trims it to its first
// component.
char g_boot[256] = SYSFOLDERS_BOOT_VOLUME;
t_fileref g_appfileref;
// Set only after g_appfileref is written, so a reader that sees true finds a complete reference.
std::atomic<bool> g_appfileref_set{false};

void make_lock()
{
    std::call_once(g_lock_once, [] { systhread_mutex_new(&g_lock, 0); });
}

struct Locked {
    bool held = true;
    // Holds the table mutex from construction, creating it first if needed.
    Locked()
    {
        make_lock();
        systhread_mutex_lock(g_lock);
    }
    void unlock()
    {
        if (held) systhread_mutex_unlock(g_lock);
        held = false;
    }
    ~Locked() { unlock(); }
};

// Grows the table to count slots; the caller holds the lock. Never shrinks; never beyond the
// highest slot a 16-bit id can name.
t_noxerr grow_locked(long count)
{
    // For example, with g_maxslots 1000 a request for 2000 slots becomes 1001: slots 1..1000.
    if (count > g_maxslots + 1) count = g_maxslots + 1; // slot 0 is never used
    // Asking for no more than there already is succeeds only when the clamped count equals the
    // capacity, which is what tells the caller of a full table that growing is impossible.
    if (count <= g_capacity) return count == g_capacity ? NOX_ERR_NONE : NOX_ERR_GENERIC;
    // A zeroed array makes every new slot read as free; the old pointers are copied across, so
    // records keep their slots and ids.
    auto **t = (t_pathobject **)sysmem_newptrclear((t_ptr_size)count * sizeof(t_pathobject *));
    if (!t) return NOX_ERR_OUT_OF_MEM;
    if (g_table) {
        memcpy(t, g_table, (size_t)g_capacity * sizeof(t_pathobject *));
        sysmem_freeptr(g_table);
    }
    g_table = t;
    g_capacity = count;
    return NOX_ERR_NONE;
}

short resolve_default(short id)
{
    // Id 0 stands for the default folder.
    return id == 0 ? path_getdefault() : id;
}

bool is_sep(char c)
{
    return c == '/' || c == ':' || c == '\\';
}

} // namespace

extern "C" {

t_noxerr path_allocate_internal(long count)
{
    Locked l;
    // A request at or below the capacity succeeds without growing.
    if (count <= g_capacity) return NOX_ERR_NONE;
    return grow_locked(count);
}

t_noxerr path_allocate(long count)
{
    return path_allocate_internal(count);
}

void path_table_setmaxslots_internal(long slots)
{
    Locked l;
    // Zero, negative or too-large requests restore PATH_TABLE_MAX.
    g_maxslots = slots <= 0 || slots > PATH_TABLE_MAX ? PATH_TABLE_MAX : slots;
}

long path_table_highest_internal(void)
{
    Locked l;
    return g_highest;
}

long path_table_capacity_internal(void)
{
    Locked l;
    return g_capacity;
}

void path_setboot_internal(const char *name)
{
    // A null or empty name restores the configured boot volume.
    strncpy_zero(g_boot, name && *name ? name : SYSFOLDERS_BOOT_VOLUME, sizeof(g_boot));
}

t_pathobject *path_indexlookup(short id)
{
    id = resolve_default(id);
    // Valid ids are negative and slot = -id, so id -3 names slot 3; 0 has already become the
    // default folder's id.
    if (id >= 0) return nullptr;
    long slot = -(long)id;
    t_pathobject *p = nullptr;
    {
        Locked l;
        // An id past the capacity answers null without a message. An empty slot inside the table
        // is reported below, after the lock is released.
        if (slot >= g_capacity) return nullptr;
        p = g_table[slot];
    }
    if (!p) cpost("path_indexlookup: NULL pointer at %ld", slot);
    return p;
}

t_noxerr pathobject_frompath(t_pathobject *dst, short id)
{
    t_pathobject *p = path_indexlookup(id);
    if (!p || !dst) return NOX_ERR_GENERIC;
    *dst = *p;
    return NOX_ERR_NONE;
}

t_pathobject *pathobject_newfrompath(short id)
{
    t_pathobject *p = path_indexlookup(id);
    if (!p) return nullptr;
    // The copy is the caller's, and is freed with sysmem_freeptr.
    auto *c = (t_pathobject *)sysmem_newptr(sizeof(t_pathobject));
    if (c) *c = *p;
    return c;
}

long pathobject_equal(const t_pathobject *a, const t_pathobject *b)
{
    if (!a || !b) return 0;
    // Two records with ids compare by id. If either lacks one, the file system references decide.
    if (a->id && b->id) return a->id == b->id;
    return sysref_equal(&a->ref, &b->ref);
}

short pathobject_lookup(t_pathobject *obj)
{
    if (!obj) return 0;
    Locked l;
    auto range = g_byinode.equal_range(inode_key(obj->ref));
    long found = 0;
    for (auto it = range.first; it != range.second; ++it) {
        long i = it->second;
        // Slots beyond the capacity are treated as empty.
        t_pathobject *p = i < g_capacity ? g_table[i] : nullptr;
        // Among several matching slots the lowest wins, so one folder always answers the same id.
        if (p && sysref_equal(&p->ref, &obj->ref) && (!found || i < found)) found = i;
    }
    if (!found) return 0;
    // The id is written back into obj, which lets pathobject_genpath_dir answer it without another
    // lookup.
    obj->id = (short)-found;
    return obj->id;
}

short path_newfrompathobject(t_pathobject *obj)
{
    if (!obj) return 0;
    // The record is copied before the lock is taken, so the allocation happens outside it; obj
    // itself is never stored.
    auto *copy = (t_pathobject *)sysmem_newptr(sizeof(t_pathobject));
    if (!copy) return 0;
    *copy = *obj;
    Locked l;
    // The first insertion sizes the table.
    if (!g_table && grow_locked(PATH_TABLE_INITIAL) != NOX_ERR_NONE) {
        sysmem_freeptr(copy);
        return 0;
    }
    for (;;) {
        long limit = g_capacity < g_maxslots + 1 ? g_capacity : g_maxslots + 1;
        // The lowest free slot is taken first, starting at 1.
        for (long i = 1; i < limit; ++i) {
            if (!g_table[i]) {
                copy->id = (short)-i;
                g_table[i] = copy;
                // Indexed by inode as well, so that pathobject_lookup can find the new folder.
                g_byinode.emplace(inode_key(copy->ref), i);
                obj->id = copy->id;
                // g_highest tracks the highest slot ever used.
                if (i > g_highest) g_highest = i;
                return copy->id;
            }
        }
        // No free slot: grow by 512, up to the last slot a 16-bit id can name.
        if (g_capacity > g_maxslots || limit < g_capacity ||
            grow_locked(g_capacity + PATH_TABLE_GROW) != NOX_ERR_NONE)
            break;
    }
    long maxslots = g_maxslots;
    // The lock is released before freeing and posting, in keeping with never holding the table
    // mutex while another lock is taken.
    l.unlock();
    sysmem_freeptr(copy);
    error("path table full: no more than %ld folders can have a path id", maxslots);
    return 0;
}

short pathobject_genpath_dir(t_pathobject *obj)
{
    if (!obj) return 0;
    // An object that already carries an id is answered as is, with no table check.
    if (obj->id) return obj->id;
    // Lookup and allocation are two steps: two threads naming the same new folder at once could
    // both allocate. Serialise them with a second lock taken before the table lock.
    static std::mutex genlock;
    std::lock_guard<std::mutex> g(genlock);
    if (pathobject_lookup(obj)) return obj->id;
    return path_newfrompathobject(obj);
}

short pathobject_genpath(t_pathobject *obj)
{
    return pathobject_genpath_dir(obj);
}

short pathobject_genpath_pack(t_pathobject *obj, long packflag)
{
    // Packages get ids like any folder; the flag does not change the result.
    return pathobject_genpath_dir(obj);
}

// ---------------------------------------------------------------------------------------------
// Folder records.

t_noxerr pathobject_fromfsref(t_pathobject *obj, const t_sysref *ref)
{
    if (!obj || !ref) return NOX_ERR_GENERIC;
    t_sysstat st;
    // Only folders are accepted; a file or a missing item fails.
    if (sysfolders_stat(ref->path, 1, &st) != 0 || !st.isfolder) return NOX_ERR_GENERIC;
    // Zeroing leaves id 0, so the record is looked up or allocated when it gets a path id.
    memset(obj, 0, sizeof(*obj));
    obj->ref = *ref;
    return NOX_ERR_NONE;
}

t_noxerr pathobject_tofsref(const t_pathobject *obj, t_sysref *ref)
{
    if (!obj || !ref) return NOX_ERR_GENERIC;
    *ref = obj->ref;
    return NOX_ERR_NONE;
}

static t_noxerr pathobject_fromposix(t_pathobject *obj, const char *posix)
{
    t_sysref r;
    if (sysref_frompath(&r, posix) != 0) return NOX_ERR_GENERIC;
    return pathobject_fromfsref(obj, &r);
}

t_noxerr pathobject_getname(const t_pathobject *obj, char *name)
{
    if (!obj || !name) return NOX_ERR_GENERIC;
    // The root is named after the boot volume, not "/".
    if (!strcmp(obj->ref.path, "/")) {
        strncpy_zero(name, g_boot, MAX_FILENAME_CHARS);
        return NOX_ERR_NONE;
    }
    const char *s = strrchr(obj->ref.path, '/');
    // Otherwise the name is the text after the last slash.
    strncpy_zero(name, s ? s + 1 : obj->ref.path, MAX_FILENAME_CHARS);
    return NOX_ERR_NONE;
}

t_noxerr pathobject_getparent(const t_pathobject *obj, t_pathobject *parent)
{
    if (!obj || !parent) return NOX_ERR_GENERIC;
    t_sysref r;
    // The parent must also be a folder for pathobject_fromfsref to accept it.
    if (sysref_parent(&obj->ref, &r) != 0) return NOX_ERR_GENERIC;
    return pathobject_fromfsref(parent, &r);
}

t_noxerr pathobject_getparent_inplace(t_pathobject *obj)
{
    t_pathobject p;
    if (pathobject_getparent(obj, &p) != NOX_ERR_NONE) return NOX_ERR_GENERIC;
    *obj = p;
    return NOX_ERR_NONE;
}

t_noxerr pathobject_subfolder(const t_pathobject *obj, const char *name, t_pathobject *out)
{
    if (!obj || !name || !out) return NOX_ERR_GENERIC;
    t_sysref r;
    if (sysref_child(&obj->ref, name, &r) != 0) return NOX_ERR_GENERIC;
    return pathobject_fromfsref(out, &r); // fails for a file
}

t_noxerr pathobject_subfolder_inplace(t_pathobject *obj, const char *name)
{
    t_pathobject p;
    if (pathobject_subfolder(obj, name, &p) != NOX_ERR_NONE) return NOX_ERR_GENERIC;
    *obj = p;
    return NOX_ERR_NONE;
}

long pathobject_isroot(const t_pathobject *obj)
{
    return obj ? sysref_isroot(&obj->ref) : 0;
}

t_noxerr path_docreatefolder(const t_pathobject *parent, const char *name, t_pathobject *out)
{
    // Only a single plain component is accepted: no slash, and neither "." nor "..".
    if (!parent || !name || !*name || strchr(name, '/') || !strcmp(name, ".") || !strcmp(name, ".."))
        return NOX_ERR_GENERIC;
    std::string p = parent->ref.path;
    // Without this test, the root would give "//name".
    if (p.back() != '/') p += '/';
    p += name;
    // An existing item is accepted, but pathobject_fromposix then fails if it is a file.
    if (mkdir(p.c_str(), 0755) != 0 && errno != EEXIST) return NOX_ERR_GENERIC;
    return pathobject_fromposix(out, p.c_str());
}

t_noxerr pathobject_createfolder(const t_pathobject *parent, const char *name, t_pathobject *out)
{
    t_pathobject tmp;
    // An existing folder is reused as is, keeping its contents.
    if (pathobject_subfolder(parent, name, &tmp) == NOX_ERR_NONE) {
        *out = tmp;
        return NOX_ERR_NONE;
    }
    return path_docreatefolder(parent, name, out);
}

t_noxerr pathobject_tostring(const t_pathobject *obj, char *out)
{
    if (!obj || !out) return NOX_ERR_GENERIC;
    // Always absolute, slash style.
    return path_nameconform(obj->ref.path, out, PATH_STYLE_SLASH, PATH_TYPE_ABSOLUTE) == 0 ? NOX_ERR_NONE
                                                                                           : NOX_ERR_GENERIC;
}

t_noxerr pathobject_topotentialname(const t_pathobject *obj, const char *name, char *out, short check)
{
    if (!obj || !out) return NOX_ERR_GENERIC;
    char folder[MAX_PATH_CHARS];
    if (pathobject_tostring(obj, folder) != NOX_ERR_NONE) return NOX_ERR_GENERIC;
    // Without a name, the answer is the folder's own name.
    if (!name || !*name) {
        strncpy_zero(out, folder, MAX_PATH_CHARS);
        return NOX_ERR_NONE;
    }
    if (check) {
        t_sysref r;
        // Checking requires the item to exist. A name containing a slash is rejected in the
        // fallback test.
        if (sysref_child(&obj->ref, name, &r) != 0) {
            struct stat st; // a dangling symbolic link still names an existing item
            std::string p = std::string(obj->ref.path) + "/" + name;
            if (strchr(name, '/') || lstat(p.c_str(), &st) != 0) return NOX_ERR_GENERIC;
        }
    }
    char joined[MAX_PATH_CHARS];
    // The joined name is conformed again, so the answer is absolute and slash style.
    path_concat(joined, folder, name, '/');
    return path_nameconform(joined, out, PATH_STYLE_SLASH, PATH_TYPE_ABSOLUTE) == 0 ? NOX_ERR_NONE
                                                                                    : NOX_ERR_GENERIC;
}

t_noxerr FSRefMakePathFormC(const t_sysref *ref, char *out, long size)
{
    if (!ref || !out || size <= 0) return NOX_ERR_GENERIC;
    // Fails rather than truncating when the path and its terminator do not fit in size.
    if ((long)strlen(ref->path) >= size) return NOX_ERR_GENERIC;
    strncpy_zero(out, ref->path, size);
    return NOX_ERR_NONE;
}

void locatefile_conformname(char *name)
{
    // File names on Linux are byte strings: a name must stay byte for byte as it is on disk to
    // open the file, so no normal form is imposed here.
}

t_noxerr pathobject_parse(const char *pathname, t_pathobject *folder, char *name)
{
    if (!pathname || !*pathname || !folder) return NOX_ERR_GENERIC;
    char posix[MAX_PATH_CHARS];
    // The given name is first turned into a POSIX system path; an empty result fails.
    if (path_nameconform(pathname, posix, PATH_STYLE_NATIVE, PATH_TYPE_SYSTEM) != 0 || !*posix)
        return NOX_ERR_GENERIC;
    t_sysref r;
    if (sysref_frompath(&r, posix) != 0) return NOX_ERR_GENERIC; // follows symbolic links
    t_sysstat st;
    // The item must exist for the parse to succeed.
    if (sysfolders_stat(r.path, 1, &st) != 0) return NOX_ERR_GENERIC;
    // A package is split like a file: its parent folder and its own name.
    if (st.isfolder && !st.ispackage) {
        memset(folder, 0, sizeof(*folder));
        folder->ref = r;
        if (name) name[0] = 0;
        return NOX_ERR_NONE;
    }
    t_sysref parent;
    if (sysref_parent(&r, &parent) != 0 || pathobject_fromfsref(folder, &parent) != NOX_ERR_NONE)
        return NOX_ERR_GENERIC;
    const char *s = strrchr(r.path, '/');
    if (name) strncpy_zero(name, s ? s + 1 : r.path, MAX_FILENAME_CHARS);
    return NOX_ERR_NONE;
}

t_noxerr pathobject_fromstring(t_pathobject *obj, const char *pathname)
{
    char name[MAX_FILENAME_CHARS];
    t_pathobject p;
    // A name left over means the string named a file, which is not a folder.
    if (pathobject_parse(pathname, &p, name) != NOX_ERR_NONE || name[0]) return NOX_ERR_GENERIC;
    *obj = p;
    return NOX_ERR_NONE;
}

t_pathobject *pathobject_newfromstring(const char *pathname)
{
    t_pathobject p;
    if (pathobject_fromstring(&p, pathname) != NOX_ERR_NONE) return nullptr;
    auto *c = (t_pathobject *)sysmem_newptr(sizeof(t_pathobject));
    if (c) *c = p;
    return c;
}

void *path_getcache(void)
{
    // The cache is whatever object is stored on this symbol; null when the symbol is missing.
    t_symbol *s = gensym("##pathcache##");
    return s ? (void *)s->thing : nullptr;
}

t_noxerr pathobject_getfileref_potential(const t_pathobject *obj, const char *name, struct _fileref *ref)
{
    return NOX_ERR_GENERIC;
}

// ---------------------------------------------------------------------------------------------
// Operations by path id.

short path_getpath(short id, const char *name, short *outid)
{
    return path_getpath_pack(id, name, outid, 0);
}

short path_getpath_pack(short id, const char *name, short *outid, long packflag)
{
    t_pathobject f, sub;
    // Either a missing id or no such subfolder answers -1.
    if (pathobject_frompath(&f, id) || pathobject_subfolder(&f, name, &sub)) return -1;
    short r = pathobject_genpath_pack(&sub, packflag);
    if (!r) return -1;
    if (outid) *outid = r;
    return 0;
}

short path_getname(short id, char *name, short *parentid)
{
    t_pathobject f, parent;
    if (pathobject_frompath(&f, id) || pathobject_getparent(&f, &parent)) return -1;
    short pid = pathobject_genpath(&parent);
    if (!pid) return -1;
    // The name is filled only once the parent has an id.
    if (name) pathobject_getname(&f, name);
    if (parentid) *parentid = pid;
    return 0;
}

short path_createfolder(short id, const char *name, short *outid)
{
    t_pathobject f, sub;
    // An existing subfolder is reused; a new one is created otherwise.
    if (pathobject_frompath(&f, id) || pathobject_createfolder(&f, name, &sub)) return -1;
    short r = pathobject_genpath(&sub);
    if (!r) return -1;
    if (outid) *outid = r;
    return 0;
}

short path_createnewfolder(short id, const char *name, short *outid)
{
    t_pathobject f, sub;
    if (pathobject_frompath(&f, id)) return -1;
    if (pathobject_subfolder(&f, name, &sub) == NOX_ERR_NONE) {
        // Everything in it goes; the folder itself stays, so it keeps its path id.
        if (sysfolders_emptyfolder(sub.ref.path) != 0) return -1;
    } else if (path_docreatefolder(&f, name, &sub))
        return -1;
    short r = pathobject_genpath(&sub);
    if (!r) return -1;
    if (outid) *outid = r;
    return 0;
}

long path_isroot(short id)
{
    t_pathobject f;
    if (pathobject_frompath(&f, id)) return 0;
    return pathobject_isroot(&f);
}

short path_fromfsref(const t_sysref *ref)
{
    t_pathobject p;
    if (pathobject_fromfsref(&p, ref)) return 0;
    return pathobject_genpath(&p);
}

short pathname_fromfsref(short *id, char *name, const t_sysref *ref)
{
    if (!ref) return -1;
    t_sysstat st;
    if (sysfolders_stat(ref->path, 1, &st) != 0) return -1;
    // Packages count as files: the answer is the parent's id and the package's name.
    if (st.isfolder && !st.ispackage) {
        short r = path_fromfsref(ref);
        if (!r) return -1;
        if (id) *id = r;
        if (name) name[0] = 0;
        return 0;
    }
    t_sysref parent;
    if (sysref_parent(ref, &parent) != 0) return -1;
    short r = path_fromfsref(&parent);
    if (!r) return -1;
    if (id) *id = r;
    const char *s = strrchr(ref->path, '/');
    if (name) strncpy_zero(name, s ? s + 1 : ref->path, MAX_FILENAME_CHARS);
    return 0;
}

short path_tofsref(short id, const char *name, t_sysref *ref)
{
    t_pathobject f;
    if (pathobject_frompath(&f, id) || !ref) return -1;
    // Without a name, the folder's own reference is answered.
    if (!name || !*name) {
        *ref = f.ref;
        return 0;
    }
    t_sysref r;
    if (sysref_child(&f.ref, name, &r) != 0) return -1;
    *ref = r;
    return 0;
}

short path_frompathname(const char *pathname, short *id, char *name)
{
    t_pathobject f;
    char n[MAX_FILENAME_CHARS];
    // Needs an existing item: an existing folder gives an empty name, anything else its parent and
    // its name.
    if (pathobject_parse(pathname, &f, n)) return -1;
    short r = pathobject_genpath(&f);
    if (!r) return -1;
    if (id) *id = r;
    if (name) strncpy_zero(name, n, MAX_FILENAME_CHARS);
    return 0;
}

short path_fsreftopath(const t_sysref *ref, char *name, short *id)
{
    if (!ref) return -1;
    char abs[MAX_PATH_CHARS];
    // The reference's path is conformed to absolute slash form, then parsed like any path name.
    if (path_nameconform(ref->path, abs, PATH_STYLE_SLASH, PATH_TYPE_ABSOLUTE)) return -1;
    return path_frompathname(abs, id, name);
}

short path_frompotentialpathname(const char *pathname, short *id, char *name)
{
    // An existing item is tried first. Only when that fails is the last component allowed not to
    // exist.
    if (path_frompathname(pathname, id, name) == 0) return 0;
    if (!pathname) return -1;
    char folder[MAX_PATH_CHARS], file[MAX_PATH_CHARS];
    path_splitnames(pathname, folder, file);
    // An empty last component, or one too long for a file name, fails.
    if (!file[0] || strlen(file) >= MAX_FILENAME_CHARS) return -1;
    // A folder part without separators ("Disk:") names a volume root.
    if (!strchr(folder, '/') && !strchr(folder, '\\') && folder[0] && folder[strlen(folder) - 1] == ':')
        strncat_zero(folder, "/", sizeof(folder));
    t_pathobject f;
    // The folder part must name an existing folder.
    if (pathobject_fromstring(&f, folder)) return -1;
    short r = pathobject_genpath(&f);
    if (!r) return -1;
    if (id) *id = r;
    if (name) strncpy_zero(name, file, MAX_FILENAME_CHARS);
    return 0;
}

short path_topathname(short id, const char *name, char *out)
{
    // A checked name must exist; path_topotentialname with check 0 accepts one that does not.
    return path_topotentialname(id, name, out, 1);
}

short path_topotentialname(short id, const char *name, char *out, short check)
{
    t_pathobject f;
    if (pathobject_frompath(&f, id)) return -1;
    return pathobject_topotentialname(&f, name, out, check) ? -1 : 0;
}

// UTF-16 <-> UTF-8 for the unicode name forms (invalid input fails).
static bool utf16_to_utf8(const uint16_t *s, std::string &out)
{
    // A high surrogate must be followed by a low one. A high surrogate just before the terminator
    // meets 0 and fails, so the read never passes the end.
    for (size_t i = 0; s[i]; ++i) {
        uint32_t c = s[i];
        if (c >= 0xD800 && c <= 0xDBFF) {
            uint32_t d = s[i + 1];
            if (d < 0xDC00 || d > 0xDFFF) return false;
            // For example, D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, written as
            // four bytes.
            c = 0x10000 + ((c - 0xD800) << 10) + (d - 0xDC00);
            ++i;
        } else if (c >= 0xDC00 && c <= 0xDFFF)
            return false;
        if (c < 0x80)
            out += (char)c;
        else if (c < 0x800) {
            out += (char)(0xC0 | (c >> 6));
            out += (char)(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += (char)(0xE0 | (c >> 12));
            out += (char)(0x80 | ((c >> 6) & 0x3F));
            out += (char)(0x80 | (c & 0x3F));
        } else {
            out += (char)(0xF0 | (c >> 18));
            out += (char)(0x80 | ((c >> 12) & 0x3F));
            out += (char)(0x80 | ((c >> 6) & 0x3F));
            out += (char)(0x80 | (c & 0x3F));
        }
        // The result may not reach MAX_PATH_CHARS bytes.
        if (out.size() >= MAX_PATH_CHARS) return false;
    }
    return true;
}

static bool utf8_to_utf16(const char *s, std::u16string &out)
{
    const auto *p = (const unsigned char *)s;
    while (*p) {
        uint32_t c;
        int n;
        // The lead byte gives the count of continuation bytes, 0 to 3; any other lead byte fails.
        if (*p < 0x80) {
            c = *p;
            n = 0;
        } else if ((*p & 0xE0) == 0xC0) {
            c = *p & 0x1F;
            n = 1;
        } else if ((*p & 0xF0) == 0xE0) {
            c = *p & 0x0F;
            n = 2;
        } else if ((*p & 0xF8) == 0xF0) {
            c = *p & 0x07;
            n = 3;
        } else
            return false;
        ++p;
        for (int k = 0; k < n; ++k, ++p) {
            // A terminator inside a sequence fails this test, so the walk never passes the end.
            if ((*p & 0xC0) != 0x80) return false;
            c = (c << 6) | (*p & 0x3F);
        }
        // Values above the 16-bit range become a surrogate pair, as in the reverse conversion.
        if (c >= 0x10000) {
            c -= 0x10000;
            out += (char16_t)(0xD800 + (c >> 10));
            out += (char16_t)(0xDC00 + (c & 0x3FF));
        } else
            out += (char16_t)c;
    }
    return true;
}

short path_fromunicodepathname(const uint16_t *text16, short *id, char *name, long flag)
{
    if (!text16) return -1;
    std::string s;
    if (!utf16_to_utf8(text16, s)) return -1;
    // A nonzero flag requires the item to exist; 0 also accepts a missing last component.
    return flag ? path_frompathname(s.c_str(), id, name) : path_frompotentialpathname(s.c_str(), id, name);
}

short path_topotentialunicodename(short id, const char *name, uint16_t **text16, long *length)
{
    char abs[MAX_PATH_CHARS], sys[MAX_PATH_CHARS];
    // check 0, so the named item need not exist.
    if (!text16 || path_topotentialname(id, name, abs, 0)) return -1;
    if (path_nameconform(abs, sys, PATH_STYLE_NATIVE, PATH_TYPE_SYSTEM)) return -1;
    std::u16string u;
    if (!utf8_to_utf16(sys, u)) return -1;
    // The array is allocated with sysmem_newptr and belongs to the caller. length excludes the
    // terminating zero.
    auto *out = (uint16_t *)sysmem_newptr((u.size() + 1) * sizeof(uint16_t));
    if (!out) return -1;
    memcpy(out, u.data(), u.size() * sizeof(uint16_t));
    out[u.size()] = 0;
    *text16 = out;
    if (length) *length = (long)u.size();
    return 0;
}

short path_toabsolutesystempath(short id, const char *name, char *out)
{
    char abs[MAX_PATH_CHARS];
    if (!out || path_topotentialname(id, name, abs, 0)) return -1;
    // The boot volume is the file system's root here; other volumes live under the volume root.
    return path_nameconform(abs, out, PATH_STYLE_NATIVE, PATH_TYPE_SYSTEM) ? -1 : 0;
}

long path_exists(short id, const char *name)
{
    struct stat st;
    // Id 0 means the name is a full path name, not a name in a folder.
    if (id == 0) {
        if (!name || !*name) return 0;
        char posix[MAX_PATH_CHARS];
        if (path_nameconform(name, posix, PATH_STYLE_NATIVE, PATH_TYPE_SYSTEM) || !*posix) return 0;
        // lstat counts a dangling symbolic link as existing.
        return lstat(posix, &st) == 0;
    }
    const t_pathobject *f = path_indexlookup(id);
    if (!f) return 0;
    if (!name || !*name) return 1;
    // Inside a folder only a single component is accepted.
    if (strchr(name, '/')) return 0;
    // At the root no extra slash is added.
    std::string p = std::string(f->ref.path) + (strcmp(f->ref.path, "/") ? "/" : "") + name;
    return lstat(p.c_str(), &st) == 0;
}

// ---------------------------------------------------------------------------------------------
// Well-known folders.

static short folder_id(long which, long create)
{
    char p[MAX_PATH_CHARS];
    // Answers 0 when the system folder cannot be found or is not a folder.
    if (sysfolders_find(which, create, p, sizeof(p)) != 0) return 0;
    t_pathobject f;
    if (pathobject_fromposix(&f, p)) return 0;
    return pathobject_genpath(&f);
}

// The application folder and those found from it: no bundle, so the application folder holds what
// a bundle's Contents folder would; the maker's folder is its "Orrery", else the folder itself.
static void set_app_paths(short app)
{
    g_apppath.store(app);
    g_contentspath.store(app);
    short support = 0;
    // Without an "Orrery" subfolder the application folder itself serves; with no application
    // folder everything stays 0.
    if (app && path_getpath(app, "Orrery", &support) != 0) support = app;
    g_supportpath.store(support);
}

static void compute_app_paths()
{
    set_app_paths(folder_id(SYSFOLDER_APPLICATION, 0));
}

void path_getappfileref(void)
{
    char exe[MAX_PATH_CHARS];
    if (sysfolders_executable(exe, sizeof(exe)) != 0) return;
    t_fileref r;
    // The string form is tried first; failing that, the file system reference of the executable is
    // used.
    if (fileref_fromstring(&r, exe) == NOX_ERR_NONE) {
        g_appfileref = r;
        g_appfileref_set.store(true);
    } else {
        t_sysref s;
        if (sysref_frompath(&s, exe) == 0 && fileref_fromfsref(&r, &s) == NOX_ERR_NONE) {
            g_appfileref = r;
            g_appfileref_set.store(true);
        }
    }
}

void fileref_fromapp(struct _fileref *ref)
{
    if (!ref) return;
    // Looked up on first use; when unavailable the answer is a zeroed reference.
    if (!g_appfileref_set.load()) path_getappfileref();
    if (g_appfileref_set.load())
        *ref = g_appfileref;
    else
        memset(ref, 0, sizeof(*ref));
}

const char *path_getboot(void)
{
    return g_boot;
}

static void read_boot()
{
    // The configured boot volume's name, up to its first separator.
    const char *b = SYSFOLDERS_BOOT_VOLUME;
    size_t n = 0;
    // For example, a configured "Disk:/" keeps "Disk". The length is bounded so that the
    // terminator always fits in g_boot.
    while (b[n] && !is_sep(b[n]) && n + 1 < sizeof(g_boot))
        ++n;
    memcpy(g_boot, b, n);
    g_boot[n] = 0;
}

void path_init(void)
{
    static std::once_flag once;
    // The order matters: folder ids need the table, the boot name must precede name conversion,
    // and the lists are built only after the application folders are known.
    std::call_once(once, [] {
        path_allocate(PATH_TABLE_INITIAL);
        read_boot();
        if (!g_appfileref_set.load()) path_getappfileref();
        compute_app_paths();
        t_symbol *s = gensym("##temppath##");
        // The temp-folder function is stored on the symbol, for code that looks it up by that
        // name.
        if (s) s->thing = reinterpret_cast<t_object *>(reinterpret_cast<void *>(&path_tempfolder));
        path_buildlists_internal();
    });
}

void path_setappfolder_internal(const char *posix)
{
    path_init();
    short app = 0;
    t_pathobject f;
    // An empty name, or one that is not a folder, falls back to the system's application folder.
    if (posix && *posix && pathobject_fromposix(&f, posix) == NOX_ERR_NONE)
        app = pathobject_genpath(&f);
    else
        app = folder_id(SYSFOLDER_APPLICATION, 0);
    set_app_paths(app);
    // The lists are rebuilt because the application folder may have changed.
    path_buildlists_internal();
}

short path_getapppath(void)
{
    return g_apppath.load();
}
short path_getsupportpath(void)
{
    return g_supportpath.load();
}
short path_contentspath(void)
{
    return g_contentspath.load();
}

t_noxerr path_getcontentspathobject(t_pathobject *obj)
{
    return pathobject_frompath(obj, g_contentspath.load());
}

t_noxerr pathobject_getappresources(t_pathobject *obj)
{
    t_pathobject c;
    if (path_getcontentspathobject(&c)) return NOX_ERR_GENERIC;
    // Without a "Resources" subfolder, the contents folder itself is answered.
    if (pathobject_subfolder(&c, "Resources", obj) == NOX_ERR_NONE) return NOX_ERR_NONE;
    *obj = c;
    return NOX_ERR_NONE;
}

t_noxerr path_getappresourcespath(short *id)
{
    t_pathobject r;
    if (pathobject_getappresources(&r)) return NOX_ERR_GENERIC;
    short i = pathobject_genpath(&r);
    if (!i) return NOX_ERR_GENERIC;
    if (id) *id = i;
    return NOX_ERR_NONE;
}

t_noxerr pathobject_desktopfolder(t_pathobject *obj)
{
    char p[MAX_PATH_CHARS];
    if (sysfolders_find(SYSFOLDER_DESKTOP, 0, p, sizeof(p))) return NOX_ERR_GENERIC;
    return pathobject_fromposix(obj, p);
}

t_noxerr pathobject_userfolder(t_pathobject *obj)
{
    char p[MAX_PATH_CHARS];
    if (sysfolders_find(SYSFOLDER_HOME, 0, p, sizeof(p))) return NOX_ERR_GENERIC;
    return pathobject_fromposix(obj, p);
}

short path_desktopfolder(void)
{
    return folder_id(SYSFOLDER_DESKTOP, 0);
}
short path_userfolder(void)
{
    return folder_id(SYSFOLDER_HOME, 0);
}
short path_userdocfolder(void)
{
    return folder_id(SYSFOLDER_DOCUMENTS, 0);
}

short path_usernoxfolder(void)
{
    char docs[MAX_PATH_CHARS];
    if (sysfolders_find(SYSFOLDER_DOCUMENTS, 0, docs, sizeof(docs))) return 0;
    // Created in the documents folder when missing; an existing item of that name is accepted
    // here.
    std::string p = std::string(docs) + "/Nox";
    if (mkdir(p.c_str(), 0755) != 0 && errno != EEXIST) {
        error("could not create 'Nox' folder in the documents folder (%i)", errno);
        return 0;
    }
    t_pathobject f;
    // This fails when the existing "Nox" is not a folder.
    if (pathobject_fromposix(&f, p.c_str())) {
        error("could not create 'Nox' folder in the documents folder (%i)", -1);
        return 0;
    }
    return pathobject_genpath(&f);
}

} // extern "C"

// ---------------------------------------------------------------------------------------------
// Path name conversion.

namespace
{

// How one path style spells separators, relative names, volume names and the boot root.
struct Spelling {
    char sep;
    const char *rel;     // relative prefix
    const char *volfmt;  // volume form, "%s" the volume
    const char *bootpfx; // boot prefix
};

const Spelling k_slash = {'/', "./", "%s:/", "/"};
const Spelling k_colon = {':', ":", "%s:", "^:"};
const Spelling k_backslash = {'\\', ".\\", "%s:\\", "\\"};

const Spelling &spelling_for(long style)
{
    if (style == PATH_STYLE_COLON) return k_colon;
    if (style == PATH_STYLE_BACKSLASH) return k_backslash;
    return k_slash;
}

// Drops the leading "%s" and prefixes the volume: "Disk" in slash style gives "Disk:/", in colon
// style "Disk:".
std::string volform(const Spelling &sp, const std::string &vol)
{
    std::string f = sp.volfmt;
    return vol + f.substr(2);
}

// The starting point of a name: relative, the boot root, one of four symbolic folders, or a named
// volume.
enum Kind { K_EMPTY, K_RELATIVE, K_BOOT, K_MAKER, K_DESKTOP, K_HOME, K_TEMP, K_VOLUME };

constexpr size_t k_limit = MAX_PATH_CHARS - 1; // 2047 characters

bool name_is(const std::string &comp, const char *word)
{
    // The first letter in either case, the rest exactly.
    if (comp.size() != strlen(word) || comp.empty()) return false;
    // For example, "desktop" matches "Desktop", while "DESKTOP" does not.
    if (tolower((unsigned char)comp[0]) != tolower((unsigned char)word[0])) return false;
    return comp.compare(1, std::string::npos, word + 1) == 0;
}

struct Parsed {
    Kind kind = K_EMPTY;
    std::string working; // the name in the requested style
    std::string rest;    // what follows the starting point, in the requested style
    std::string first;   // the first component (volume or symbolic folder)
};

// Steps 4 to 7: the kind of the name and its working form in the style.
Parsed parse_name(const char *source, const Spelling &sp)
{
    Parsed p;
    std::string name = source;
    // Overlong names are cut to k_limit characters before parsing.
    if (name.size() > k_limit) name.resize(k_limit);
    // A leading ".." becomes relative to the application folder.
    if (name.size() >= 3 && name[0] == '.' && name[1] == '.' && is_sep(name[2])) name = "./" + name;
    // "/Volumes/Disk/rest" names the volume Disk. The first character must be a separator too:
    // "xVolumes/..." is an ordinary name.
    if (name.size() > 8 && is_sep(name[0]) && name.compare(1, 7, "Volumes") == 0 && is_sep(name[8])) {
        // The volume's name starts right after "/Volumes/".
        size_t end = 9;
        while (end < name.size() && !is_sep(name[end]))
            ++end;
        std::string vol = name.substr(9, end - 9);
        while (end < name.size() && is_sep(name[end]))
            ++end;
        // With an empty volume name, as in "/Volumes//x", the name is left alone and parses as
        // boot-relative.
        if (!vol.empty()) name = vol + ":/" + name.substr(end);
    }
    if (name.empty()) return p;
    size_t restpos;
    // A leading colon is relative; so are "./" and ".\".
    if (name[0] == ':') {
        p.kind = K_RELATIVE;
        p.working = sp.rel;
        restpos = 1;
    } else if (name.size() >= 2 && name[0] == '.' && (name[1] == '/' || name[1] == '\\')) {
        p.kind = K_RELATIVE;
        p.working = sp.rel;
        restpos = 2;
    } else if (name[0] == '/' || name[0] == '\\' || name[0] == '^') {
        p.kind = K_BOOT;
        p.working = sp.bootpfx;
        restpos = (name.size() >= 2 && is_sep(name[1])) ? 2 : 1;
    } else {
        size_t end = 0;
        while (end < name.size() && !is_sep(name[end]))
            ++end;
        p.first = name.substr(0, end);
        if (name_is(p.first, "Q51"))
            p.kind = K_MAKER;
        else if (name_is(p.first, "Desktop"))
            p.kind = K_DESKTOP;
        else if (p.first == "~")
            p.kind = K_HOME;
        else if (name_is(p.first, "Tempfolder"))
            p.kind = K_TEMP;
        else
            p.kind = K_VOLUME;
        p.working = volform(sp, p.first);
        restpos = end;
        // At most two separators are skipped, so "Disk:/a/b" gives first "Disk" and rest "a/b".
        for (int k = 0; k < 2 && restpos < name.size() && is_sep(name[restpos]); ++k)
            ++restpos;
    }
    // Every separator in the rest is respelled, so "a\b" in slash style becomes "a/b".
    for (size_t i = restpos; i < name.size(); ++i)
        p.rest += is_sep(name[i]) ? sp.sep : name[i];
    p.working += p.rest;
    if (p.working.size() > k_limit) p.working.resize(k_limit);
    return p;
}

// A well-known folder's absolute name in the style (type 0), optionally with a final separator.
bool folder_name(short id, long style, bool withsep, std::string &out)
{
    if (!id) return false;
    t_pathobject f;
    char abs[MAX_PATH_CHARS], styled[MAX_PATH_CHARS];
    if (pathobject_frompath(&f, id) || pathobject_tostring(&f, abs)) return false;
    // The folder's name is converted without a type change, only respelled in the style.
    if (path_nameconform(abs, styled, style, PATH_TYPE_NONE)) return false;
    out = styled;
    // The separator is added only when missing, so a root that already ends in one keeps a single
    // separator.
    if (withsep && (out.empty() || !is_sep(out.back()))) out += spelling_for(style).sep;
    return true;
}

short symbolic_folder(Kind k)
{
    switch (k) {
    case K_MAKER:
        return path_getsupportpath();
    case K_DESKTOP:
        return path_desktopfolder();
    case K_HOME:
        return path_userfolder();
    case K_TEMP:
        return path_tempfolder();
    default:
        return 0;
    }
}

// The prefix test: the working name begins with the folder's name, at a component boundary;
// the rest starts after it and after one separator.
bool prefix_rest(const std::string &working, short folder, long style, std::string &rest)
{
    std::string fname;
    if (!folder_name(folder, style, false, fname)) return false;
    if (working.compare(0, fname.size(), fname) != 0) return false;
    size_t pos = fname.size();
    // A folder name ending in a separator, like a volume root "Disk:/", matches anywhere.
    // Otherwise the match must end at a separator or at the end: folder "Disk:/X" matches
    // "Disk:/X/a" with rest "a", but not "Disk:/Xy".
    bool boundary = pos == working.size() || is_sep(working[pos]) || (!fname.empty() && is_sep(fname.back()));
    if (!boundary) return false;
    if (pos < working.size() && is_sep(working[pos])) ++pos;
    rest = working.substr(pos);
    return true;
}

bool put(char *dst, const std::string &s)
{
    // Too long for the destination: dst is emptied and the call fails.
    if (s.size() > k_limit) {
        dst[0] = 0;
        return false;
    }
    memcpy(dst, s.c_str(), s.size() + 1);
    return true;
}

short fail(char *dst)
{
    dst[0] = 0;
    return -1;
}

} // namespace

extern "C" {

short path_nameconform(const char *src, char *dst, long style, long type)
{
    if (!src || !dst) return -1;
    // An absolute POSIX path asked for in native system form is copied as is, without parsing.
    if (src[0] == '/' && style == PATH_STYLE_NATIVE && type == PATH_TYPE_SYSTEM) {
        strncpy_zero(dst, src, MAX_PATH_CHARS);
        return 0;
    }
    // Native and unknown styles are spelled with slashes.
    if (style != PATH_STYLE_COLON && style != PATH_STYLE_BACKSLASH) style = PATH_STYLE_SLASH;
    const Spelling &sp = spelling_for(style);
    Parsed p = parse_name(src, sp);
    // An empty name converts to an empty name and succeeds.
    if (p.kind == K_EMPTY) {
        dst[0] = 0;
        return 0;
    }
    // The boot volume in volume form, for example "Root:/" in slash style.
    std::string bootvol = volform(sp, g_boot);
    switch (type) {
    case PATH_TYPE_ABSOLUTE: {
        std::string base;
        switch (p.kind) {
        case K_RELATIVE:
            // A relative name is resolved against the application folder.
            if (!folder_name(path_getapppath(), style, true, base)) return fail(dst);
            break;
        case K_BOOT:
            base = bootvol;
            break;
        case K_MAKER:
        case K_DESKTOP:
        case K_HOME:
        case K_TEMP:
            if (!folder_name(symbolic_folder(p.kind), style, true, base)) return fail(dst);
            break;
        default:
            // A named volume is already absolute.
            return put(dst, p.working) ? 0 : -1;
        }
        return put(dst, base + p.rest) ? 0 : -1;
    }
    case PATH_TYPE_RELATIVE: {
        // Only a name under the application folder has a relative form; symbolic folders fail.
        if (p.kind == K_RELATIVE) return put(dst, p.working) ? 0 : -1;
        if (p.kind != K_VOLUME && p.kind != K_BOOT) return fail(dst);
        char abs[MAX_PATH_CHARS];
        std::string working = p.working;
        if (p.kind == K_BOOT) {
            if (path_nameconform(src, abs, style, PATH_TYPE_ABSOLUTE)) return fail(dst);
            working = abs;
        }
        std::string rest;
        if (!prefix_rest(working, path_getapppath(), style, rest)) return fail(dst);
        return put(dst, std::string(sp.rel) + rest) ? 0 : -1;
    }
    case PATH_TYPE_BOOT:
    case PATH_TYPE_SYSTEM: {
        // A boot-rooted name is already in system form.
        if (p.kind == K_BOOT) return put(dst, p.working) ? 0 : -1;
        std::string working = p.working;
        if (p.kind != K_VOLUME) {
            char abs[MAX_PATH_CHARS];
            if (path_nameconform(src, abs, style, PATH_TYPE_ABSOLUTE)) return fail(dst);
            working = abs;
        }
        // On the boot volume the volume prefix becomes the boot prefix: "Root:/a" gives "/a".
        if (working.compare(0, bootvol.size(), bootvol) == 0) {
            size_t pos = bootvol.size();
            if (pos < working.size() && is_sep(working[pos])) ++pos;
            return put(dst, std::string(sp.bootpfx) + working.substr(pos)) ? 0 : -1;
        }
        // The boot volume named without its separator ("Root:" in the slash style) is its root.
        std::string bare = std::string(g_boot) + ":";
        if (working == bare) return put(dst, sp.bootpfx) ? 0 : -1;
        size_t end = 0;
        while (end < working.size() && !is_sep(working[end]))
            ++end;
        std::string vol = working.substr(0, end);
        while (end < working.size() && is_sep(working[end]))
            ++end;
        // Any other volume goes under "Volumes": "Other:/x" gives "/Volumes/Other/x".
        std::string out = std::string(sp.bootpfx) + "Volumes" + sp.sep + vol + sp.sep + working.substr(end);
        return put(dst, out) ? 0 : -1;
    }
    case PATH_TYPE_MAKER:
    case PATH_TYPE_DESKTOP:
    case PATH_TYPE_HOME:
    case PATH_TYPE_TEMPFOLDER: {
        Kind want = type == PATH_TYPE_MAKER     ? K_MAKER
                    : type == PATH_TYPE_DESKTOP ? K_DESKTOP
                    : type == PATH_TYPE_HOME    ? K_HOME
                                                : K_TEMP;
        const char *word = want == K_MAKER     ? "Q51"
                           : want == K_DESKTOP ? "Desktop"
                           : want == K_HOME    ? "~"
                                               : "Tempfolder";
        // A name already in the wanted symbolic form is kept.
        if (p.kind == want) return put(dst, p.working) ? 0 : -1;
        if (p.kind == K_RELATIVE) return fail(dst);
        bool othersymbolic = p.kind == K_MAKER || p.kind == K_DESKTOP || p.kind == K_HOME || p.kind == K_TEMP;
        // A name in another symbolic folder converts only to the maker form.
        if (othersymbolic && want != K_MAKER) return fail(dst);
        std::string working = p.working;
        if (p.kind == K_BOOT || othersymbolic) {
            char abs[MAX_PATH_CHARS];
            if (path_nameconform(src, abs, style, PATH_TYPE_ABSOLUTE)) return fail(dst);
            working = abs;
        }
        short folder = symbolic_folder(want);
        std::string rest;
        if (!folder || !prefix_rest(working, folder, style, rest)) return fail(dst);
        // The answer is the folder word in volume form plus the rest: a name under the desktop
        // becomes "Desktop:/a" in slash style.
        return put(dst, volform(sp, word) + rest) ? 0 : -1;
    }
    default:
        return put(dst, p.working) ? 0 : -1;
    }
}

short path_getstyle(const char *name)
{
    if (!name) return -1;
    // The first slash or colon decides. ":/" is slash style and ":\" is backslash style, and -1
    // means no slash or colon occurs.
    for (const char *c = name; *c; ++c) {
        if (*c == '/') return PATH_STYLE_SLASH;
        if (*c == ':') {
            if (c[1] == '/') return PATH_STYLE_SLASH;
            if (c[1] == '\\') return PATH_STYLE_BACKSLASH;
            return PATH_STYLE_COLON;
        }
    }
    return -1;
}

char path_getseparator(const char *name)
{
    if (!name) return 0;
    for (const char *c = name; *c; ++c) {
        if (*c == '/') return '/';
        // A colon followed by a slash counts as slash style, as in "Disk:/a".
        if (*c == ':') return c[1] == '/' ? '/' : ':';
        if (*c == '\\') return '\\';
    }
    return 0;
}

short path_nameisrelative(const char *name, short *kind)
{
    short k = 0;
    // Kind 1 is a leading colon, kind 2 a leading "./" or ".\".
    if (name && name[0] == ':')
        k = 1;
    else if (name && name[0] == '.' && (name[1] == '/' || name[1] == '\\'))
        k = 2;
    if (kind) *kind = k;
    return k ? 1 : 0;
}

short path_namehasseparators(const char *name, short *full)
{
    if (full) *full = 0;
    if (!name) return 0;
    bool any = false, isfull = false;
    for (const char *c = name; *c; ++c) {
        if (is_sep(*c)) any = true;
        // Colons and backslashes mark a full name; a name with only slashes is full only when
        // relative or starting with a separator.
        if (*c == ':' || *c == '\\') isfull = true;
    }
    if (path_nameisrelative(name, nullptr) || is_sep(name[0])) isfull = true;
    if (full) *full = isfull ? 1 : 0;
    return any ? 1 : 0;
}

void path_finalseparator(char *name, long style)
{
    if (!name) return;
    size_t n = strlen(name);
    // Nothing is added when a separator already ends the name or the terminator would not fit.
    if (n && is_sep(name[n - 1])) return;
    if (n + 1 >= MAX_PATH_CHARS) return;
    name[n] = style == PATH_STYLE_COLON ? ':' : style == PATH_STYLE_BACKSLASH ? '\\' : '/';
    name[n + 1] = 0;
}

void path_lastname(const char *name, char *out)
{
    if (!out) return;
    if (!name) {
        out[0] = 0;
        return;
    }
    std::string s = name;
    // Trailing separators are dropped first, so "a/b/" gives "b".
    while (!s.empty() && is_sep(s.back()))
        s.pop_back();
    size_t i = s.find_last_of("/:\\");
    strncpy_zero(out, (i == std::string::npos ? s : s.substr(i + 1)).c_str(), MAX_PATH_CHARS);
}

void path_namefrompathname(const char *name, char *out)
{
    if (!out) return;
    if (!name) {
        out[0] = 0;
        return;
    }
    const char *last = nullptr;
    // Unlike path_lastname, a trailing separator yields an empty name: "a/b/" gives "".
    for (const char *c = name; *c; ++c)
        if (is_sep(*c)) last = c;
    strncpy_zero(out, last ? last + 1 : name, MAX_PATH_CHARS);
}

short path_splitnames(const char *name, char *folder, char *filename)
{
    if (!name) return -1;
    std::string s = name;
    long split = -1;
    // The final character is never the split point, so "a/b/" splits into "a" and "b", and "abc"
    // gives folder "abc" with an empty name.
    for (long i = 0; i + 1 < (long)s.size(); ++i)
        if (is_sep(s[i])) split = i;
    std::string f, n;
    if (split < 0) {
        f = s;
        if (!f.empty() && is_sep(f.back())) f.pop_back();
    } else {
        f = s.substr(0, split);
        n = s.substr(split + 1);
        if (!n.empty() && is_sep(n.back())) n.pop_back();
        // "Disk:/a" splits at the slash: the folder keeps its colon ("Disk:").
    }
    if (folder) strncpy_zero(folder, f.c_str(), MAX_PATH_CHARS);
    if (filename) strncpy_zero(filename, n.c_str(), MAX_PATH_CHARS);
    return 0;
}

void path_concat(char *out, const char *folder, const char *name, char separator)
{
    if (!out) return;
    std::string s = folder ? folder : "";
    // An empty folder still gets the separator, so ("", "x", '/') gives "/x".
    if (s.empty() || !is_sep(s.back())) s += separator;
    s += name ? name : "";
    strncpy_zero(out, s.c_str(), MAX_PATH_CHARS);
}

void add_percent_escapes(const char *in, char *out)
{
    if (!out) return;
    std::string s;
    for (const char *c = in ? in : ""; *c; ++c) {
        // Only spaces are escaped: "a b" becomes "a%20b".
        if (*c == ' ')
            s += "%20";
        else
            s += *c;
    }
    strncpy_zero(out, s.c_str(), MAX_PATH_CHARS);
}

} // extern "C"
