// The fast path cache: folders, file names and base names of the search path in memory.
//
// Lock order: the cache's lock, then the system notifications' lock (freeing a folder entry ends its
// watcher's subscription), then a scheduler's clock lock.
#include "core/files/pathcache_fast.h"

#include <algorithm>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include <ctype.h>
#include <stdio.h>
#include <string.h>
#include <time.h>

#include "core/files/fileformat.h"
#include "core/files/fileops.h"
#include "core/files/filewatcher.h"
#include "core/files/path.h"
#include "core/formats/compression.h"
#include "core/kernel/class.h"
#include "core/kernel/kernel_internal.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/kernel/sysstring.h"
#include "core/shell/post.h"
#include "system/sysfolders.h"

namespace
{

// Groups every indexed entry whose lowered base name is the same. index_file creates the group
// when the first such entry arrives, and unindex_and_free deletes it when the last one leaves.
// Lookups by type list search these groups.
struct BasenameEntry {
    t_symbol *basename;
    std::vector<t_file_entry *> files; // in the order added; does not own
};

// The mutex is recursive because pathcache_fast_locatefile holds it while calling
// folder_entry_removefile, which locks it again. Every table is read and changed only under it;
// unindex_and_free and dumpfolder_locked expect the caller to hold it already.
struct CacheData {
    std::recursive_mutex lock;
    std::unordered_map<short, t_folder_entry *> folders; // owns its entries
    // Each id here must be a key of folders, because the dumps look ids up with operator[].
    std::vector<short> order;                            // the folders in the order they were added
    // Keyed by text, so that a lookup interns nothing: names asked for need not be names of files.
    std::unordered_map<std::string, BasenameEntry *> basenames;
    // Later entries with the same lowered name do not replace the holder. They mark it
    // PATHCACHE_DUPLICATE instead, so lookups keep answering the file that was indexed first.
    std::unordered_map<std::string, t_file_entry *> filenames; // the first entry of a name; does not own
    // Called by folder_entry_filechanged with the changed folder's path id and changeddata.
    t_pathcache_folderchanged changed = nullptr;
    void *changeddata = nullptr;
};

} // namespace

// After pathcache_fast_free, d is null, and every entry point returns early on that.
struct _pathcache_fast {
    t_object ob;
    CacheData *d;
};

// cache stays null until pathcache_fast_addfolder indexes the entry, so freeing it earlier frees
// its files without touching any table. latestmoddate is the largest moddate among its indexed
// files, and 0 when it has none.
struct _folder_entry {
    t_object ob;
    std::vector<t_file_entry *> *files; // listing order; owns its entries
    t_atom_ulong latestmoddate;
    short path;
    t_filewatcher *watcher;
    t_pathcache_fast *cache;
};

namespace
{

// Set once by make_classes and shared by every cache and folder entry.
t_noxclass *s_cacheclass = nullptr;
t_noxclass *s_folderclass = nullptr;
std::once_flag s_classes;

using nox_kernel_internal::as_method;

// Lower-cases byte by byte and interns the result with gensym. Because of this, lowered names can
// be compared by pointer, as unindex_and_free does.
t_symbol *lowered(const char *s)
{
    char buf[MAX_FILENAME_CHARS];
    strncpy_zero(buf, s, sizeof buf);
    for (char *c = buf; *c; ++c)
        *c = (char)tolower((unsigned char)*c);
    return gensym(buf);
}

// Removes a file entry from the tables (not from its folder's list) and frees it. The whole-name
// key goes only when it holds this entry; then the next entry of that name, if one remains, takes it.
void unindex_and_free(CacheData *d, t_file_entry *e)
{
    auto b = d->basenames.find(e->basename->name);
    BasenameEntry *be = b != d->basenames.end() ? b->second : nullptr;
    if (be) {
        auto &v = be->files;
        // Removes every pointer equal to e from the group.
        v.erase(std::remove(v.begin(), v.end(), e), v.end());
    }
    auto f = d->filenames.find(e->lowername->name);
    // Only the holder of the whole-name key hands it on. An entry that was only flagged as a
    // duplicate leaves the key untouched.
    if (f != d->filenames.end() && f->second == e) {
        d->filenames.erase(f);
        if (be) {
            t_file_entry *next = nullptr;
            long same = 0;
            // Counts the remaining entries of the same lowered name in this group. Example: E1, E2
            // and E3 are all named "a.txt" and E1 holds the key. Removing E1 gives next = E2 and
            // same = 2, so E2 takes the key still flagged. With only E2 left, same = 1 and its
            // flag is cleared.
            for (t_file_entry *o : be->files)
                if (o->lowername == e->lowername) {
                    if (!next) next = o;
                    ++same;
                }
            if (next) {
                if (same > 1)
                    next->flags |= PATHCACHE_DUPLICATE;
                else
                    next->flags &= ~PATHCACHE_DUPLICATE;
                d->filenames[e->lowername->name] = next;
            }
        }
    }
    // The group is erased by its own key text before it is deleted.
    if (be && be->files.empty()) {
        d->basenames.erase(be->basename->name);
        delete be;
    }
    // The caller must already have taken e out of its folder's list; after this the pointer is
    // dangling.
    sysmem_freeptr(e);
}

void folder_entry_filechanged(t_folder_entry *x, char *name, t_atom_long path)
{
    t_pathcache_fast *c = x->cache;
    short id = x->path;
    // The callback may rescan this folder and free this entry: nothing of it is used afterwards.
    if (c && c->d && c->d->changed) c->d->changed(c->d->changeddata, id);
}

// This is the folder class's free method, and it runs under the cache's lock when the folder is
// indexed. The watcher goes first, then each file. A file is unindexed when the folder belongs to
// a cache, and only freed when it does not.
void folder_entry_free(t_folder_entry *x)
{
    if (x->watcher) {
        object_free(x->watcher);
        x->watcher = nullptr;
    }
    if (x->files) {
        CacheData *d = x->cache ? x->cache->d : nullptr;
        for (t_file_entry *e : *x->files) {
            if (d)
                unindex_and_free(d, e);
            else
                sysmem_freeptr(e);
        }
        delete x->files;
        x->files = nullptr;
    }
}

void make_classes()
{
    // call_once lets the first calls from several threads register both classes exactly once. Only
    // the folder class gets the "filechanged" message its watcher sends.
    std::call_once(s_classes, [] {
        t_noxclass *c = class_new("pathcache_fast", nullptr, as_method(pathcache_fast_free), sizeof(t_pathcache_fast), nullptr, 0);
        class_register(gensym("nobox"), c);
        s_cacheclass = c;
        t_noxclass *f = class_new("folder_entry", nullptr, as_method(folder_entry_free), sizeof(t_folder_entry), nullptr, 0);
        class_addmethod(f, as_method(folder_entry_filechanged), "filechanged", atomtype_private, 0);
        class_register(gensym("nobox"), f);
        s_folderclass = f;
    });
}

// A file entry: the type of its suffix when none is given, the base name without the suffix that
// belongs to that type (a help file's suffix stays), both names lower-cased.
t_file_entry *file_entry_new(const char *name, short path, uint32_t type, t_atom_ulong moddate, t_atom_ulong size)
{
    // The cleared allocation leaves flags, stale and folder at zero; pathcache_fast_addfolder sets
    // folder later.
    auto *e = (t_file_entry *)sysmem_newptrclear(sizeof(t_file_entry));
    if (!e) return nullptr;
    // When no type is given, it is looked up from the suffix. If it stays 0, nothing is stripped
    // and the base name is the whole name.
    if (!type) fileformat_type(name, &type);
    char base[MAX_FILENAME_CHARS];
    strncpy_zero(base, name, sizeof base);
    if (type) fileformat_stripsuffix(base, &type, 1);
    e->type = type;
    e->name = gensym(name);
    e->lowername = lowered(name);
    e->basename = lowered(base);
    e->path = path;
    e->moddate = moddate;
    e->size = size;
    return e;
}

// Enters a file entry in the tables; false (and the entry freed) when that cannot be done.
bool index_file(CacheData *d, t_file_entry *e)
{
    BasenameEntry *be = nullptr;
    auto b = d->basenames.find(e->basename->name);
    if (b == d->basenames.end()) {
        // On allocation failure, e is freed here, and the caller must skip it.
        be = new (std::nothrow) BasenameEntry{e->basename, {}};
        if (!be) {
            sysmem_freeptr(e);
            return false;
        }
        d->basenames[e->basename->name] = be;
    } else
        be = b->second;
    auto f = d->filenames.find(e->lowername->name);
    // The first entry of a name takes the key, and later ones flag the holder. Example: folder -3
    // is indexed with "a.txt", then folder -5 with "a.txt". The entry of -3 becomes
    // PATHCACHE_DUPLICATE and is still the one answered.
    if (f == d->filenames.end())
        d->filenames[e->lowername->name] = e;
    else
        f->second->flags |= PATHCACHE_DUPLICATE;
    be->files.push_back(e);
    return true;
}

// Converts seconds counted from 1904 with sysfolders_from1904 and formats them in UTC as
// "YYYY-MM-DD hh:mm:ss".
std::string date_text(t_atom_ulong seconds1904)
{
    time_t t = (time_t)sysfolders_from1904((t_atom_long)seconds1904);
    struct tm tm;
    gmtime_r(&t, &tm);
    char buf[64];
    snprintf(buf, sizeof buf, "%4lu-%02lu-%02lu %02lu:%02lu:%02lu", (unsigned long)(tm.tm_year + 1900),
             (unsigned long)(tm.tm_mon + 1), (unsigned long)tm.tm_mday, (unsigned long)tm.tm_hour,
             (unsigned long)tm.tm_min, (unsigned long)tm.tm_sec);
    return buf;
}

// Hashes, with MD5, each file's name, moddate and size written together in decimal, each piece
// ending in a zero byte, in the folder's list order. Example: a file "a" with moddate 10 and size
// 3 adds "a103" and a zero byte. Because pathcache_fast_addfolder sorts by name, the same contents
// give the same signature. An empty folder has no signature.
bool signature_of(t_folder_entry *f, std::string &out)
{
    if (!f || !f->files || f->files->empty()) return false;
    std::vector<char> buf;
    buf.reserve(4096);
    for (t_file_entry *e : *f->files) {
        char piece[1024];
        snprintf(piece, sizeof piece, "%s%lu%lu", e->name->name, (unsigned long)e->moddate, (unsigned long)e->size);
        buf.insert(buf.end(), piece, piece + strlen(piece) + 1); // with its terminating zero
    }
    char *digest = nullptr;
    if (md5_hash(buf.data(), (long)buf.size(), &digest) != NOX_ERR_NONE || !digest) return false;
    out = digest;
    sysmem_freeptr(digest);
    return true;
}

// The caller holds the lock. An empty folder prints an empty signature, and type codes shorter
// than four characters are padded with spaces.
void dumpfolder_locked(t_folder_entry *f)
{
    std::string sig;
    signature_of(f, sig);
    char full[MAX_PATH_CHARS] = "";
    path_topathname(f->path, "", full);
    std::string date = date_text(f->latestmoddate);
    cpost("folder: %s    %s    %s\n", sig.c_str(), date.c_str(), full);
    for (t_file_entry *e : *f->files) {
        char t[5];
        fileformat_typetostring(e->type, t);
        for (int i = 0; i < 4; ++i)
            if (!t[i]) t[i] = ' ';
        std::string d = date_text(e->moddate);
        cpost("%10lu    '%c%c%c%c'    %s    %s\n", (unsigned long)e->size, t[0], t[1], t[2], t[3], d.c_str(),
              e->name->name);
    }
    cpost("%s\n", std::string(76, '-').c_str());
}

} // namespace

extern "C" {

t_pathcache_fast *pathcache_fast_new(void)
{
    make_classes();
    auto *x = (t_pathcache_fast *)object_alloc(s_cacheclass);
    if (!x) return nullptr;
    x->d = new (std::nothrow) CacheData;
    if (!x->d) {
        object_free(x);
        return nullptr;
    }
    return x;
}

// Freeing each folder unindexes its files and deletes the groups they empty. The loop after it
// deletes any group still left. filenames owns nothing, so clearing it is enough.
void pathcache_fast_free(t_pathcache_fast *x)
{
    if (!x || !x->d) return;
    {
        std::lock_guard<std::recursive_mutex> g(x->d->lock);
        for (auto &f : x->d->folders)
            object_free(f.second);
        x->d->folders.clear();
        x->d->order.clear();
        for (auto &b : x->d->basenames)
            delete b.second;
        x->d->basenames.clear();
        x->d->filenames.clear();
    }
    delete x->d;
    x->d = nullptr;
}

void pathacache_fast_setfolderchangedcallback(t_pathcache_fast *x, t_pathcache_folderchanged fn, void *data)
{
    if (!x || !x->d) return;
    std::lock_guard<std::recursive_mutex> g(x->d->lock);
    x->d->changed = fn;
    x->d->changeddata = data;
}

// Returns NOX_ERR_GENERIC for null, default, collective or unopenable folders. A folder indexed
// again replaces its old entry.
t_noxerr pathcache_fast_addfolder(t_pathcache_fast *x, short path)
{
    // Only folders of the path table: not the default path (0) nor a collective.
    if (!x || !x->d || path >= 0) return NOX_ERR_GENERIC;
    make_classes();
    auto *f = (t_folder_entry *)object_alloc(s_folderclass);
    if (!f) return NOX_ERR_GENERIC;
    // If this allocation fails, st stays null below and the new entry is freed.
    f->files = new (std::nothrow) std::vector<t_file_entry *>;
    f->path = path;
    f->cache = nullptr; // not indexed yet: freeing it touches no table
    f->latestmoddate = 0;
    // The watcher starts before the listing, so changes made while listing still reach the
    // callback.
    f->watcher = filewatcher_new((t_object *)f, path, "");
    if (f->watcher) filewatcher_start(f->watcher);
    t_folderstate *st = f->files ? path_openfolder(path) : nullptr;
    if (!st) {
        object_free(f);
        return NOX_ERR_GENERIC;
    }
    // List outside the lock: the disk is slow and signature readers should not wait for it.
    char name[MAX_FILENAME_CHARS];
    std::vector<t_file_entry *> listed;
    while (path_foldernextfile(st, nullptr, name, 0)) {
        // Names starting with '.' are never indexed.
        if (name[0] == '.') continue;
        t_fileref *r = &st->current;
        t_file_entry *e = file_entry_new(name, path, 0, (t_atom_ulong)r->modified, (t_atom_ulong)r->size);
        if (e) listed.push_back(e);
    }
    path_closefolder(st);
    // Listing order is the file system's: take the files by name, so every run indexes alike.
    std::sort(listed.begin(), listed.end(),
              [](const t_file_entry *a, const t_file_entry *b) { return strcmp(a->name->name, b->name->name) < 0; });
    std::lock_guard<std::recursive_mutex> g(x->d->lock);
    // A folder indexed before goes first, so its files are not taken for duplicates of the new ones.
    auto old = x->d->folders.find(path);
    if (old != x->d->folders.end()) {
        t_folder_entry *o = old->second;
        x->d->folders.erase(old);
        x->d->order.erase(std::remove(x->d->order.begin(), x->d->order.end(), path), x->d->order.end());
        object_free(o);
    }
    // cache is set only now, after the old entry is gone. A failed index_file has already freed
    // that entry, so it is just skipped.
    f->cache = x;
    for (t_file_entry *e : listed) {
        e->folder = f;
        if (!index_file(x->d, e)) continue;
        f->files->push_back(e);
        if (e->moddate > f->latestmoddate) f->latestmoddate = e->moddate;
    }
    x->d->folders[path] = f;
    x->d->order.push_back(path);
    return NOX_ERR_NONE;
}

// Freeing the folder unindexes its files. A same-named file of another folder then takes over the
// whole-name key.
t_noxerr pathcache_fast_removefolder(t_pathcache_fast *x, short path)
{
    if (!x || !x->d) return NOX_ERR_GENERIC;
    std::lock_guard<std::recursive_mutex> g(x->d->lock);
    auto it = x->d->folders.find(path);
    if (it == x->d->folders.end()) return NOX_ERR_GENERIC;
    t_folder_entry *f = it->second;
    x->d->folders.erase(it);
    x->d->order.erase(std::remove(x->d->order.begin(), x->d->order.end(), path), x->d->order.end());
    object_free(f);
    return NOX_ERR_NONE;
}

// Locks only when the folder is indexed. A file not in the folder's list is left alone and not
// freed.
void folder_entry_removefile(t_folder_entry *f, t_file_entry *file)
{
    if (!f || !file || !f->files) return;
    CacheData *d = f->cache ? f->cache->d : nullptr;
    std::unique_lock<std::recursive_mutex> g;
    if (d) g = std::unique_lock<std::recursive_mutex>(d->lock);
    auto &v = *f->files;
    auto it = std::find(v.begin(), v.end(), file);
    if (it == v.end()) return;
    v.erase(it);
    if (d)
        unindex_and_free(d, file);
    else
        sysmem_freeptr(file);
}

// On success, returns 0 and replaces name with the found file's own spelling, setting *outpath and
// *outtype. Otherwise it returns -1. name must hold MAX_FILENAME_CHARS.
short pathcache_fast_locatefile(t_pathcache_fast *x, char *name, short *outpath, uint32_t *outtype,
                                const uint32_t *typelist, short count)
{
    if (!x || !x->d || !name || !*name) return -1;
    CacheData *d = x->d;
    std::lock_guard<std::recursive_mutex> g(d->lock);
    char base[MAX_FILENAME_CHARS];
    strncpy_zero(base, name, sizeof base);
    for (char *c = base; *c; ++c)
        *c = (char)tolower((unsigned char)*c);
    const std::string wantlower = base;
    // Strips from the lowered name a suffix belonging to one of the wanted types. If one was
    // stripped, the caller named the file in full.
    if (count > 0 && typelist) fileformat_stripsuffix(base, typelist, count);
    bool stripped = wantlower != base;
    t_file_entry *found = nullptr;
    t_fileinfo info = {};
    t_fileinfo foundinfo = {};
    // With no type list, or a name that already has a listed suffix, only the whole name is looked
    // up. Otherwise the base name's group is ranked by type. Example: typelist {T1, T2} and name
    // "foo", where the group holds foo.x of type T2 and foo.y of type T1. Ranks 1 and 0 make foo.y
    // win.
    if (count <= 0 || !typelist || stripped) {
        auto f = d->filenames.find(wantlower);
        if (f == d->filenames.end()) return -1;
        t_file_entry *e = f->second;
        if (path_fileinfo(e->name->name, e->path, &info) != 0) {
            // Only the key goes; the entry stays in its folder and base-name group.
            d->filenames.erase(f); // gone from disk: the search goes on elsewhere
            return -1;
        }
        e->type = info.type;
        found = e;
        foundinfo = info;
    } else {
        auto b = d->basenames.find(base);
        if (b == d->basenames.end()) return -1;
        BasenameEntry *be = b->second;
        bool anystale = false;
        // Starting at count lets any listed type beat it. A whole-name match ends the search at
        // once, whatever its rank.
        long bestrank = count;
        for (t_file_entry *e : be->files) {
            if (path_fileinfo(e->name->name, e->path, &info) != 0) {
                e->stale = 1;
                anystale = true;
                continue;
            }
            e->type = info.type;
            long rank = -1;
            for (short i = 0; i < count; ++i)
                if (typelist[i] == e->type) {
                    rank = i;
                    break;
                }
            if (rank < 0) continue;
            if (wantlower == e->lowername->name) {
                found = e;
                foundinfo = info;
                break;
            }
            // On equal rank, the entry earlier in the group keeps its place.
            if (!found || rank < bestrank) {
                found = e;
                foundinfo = info;
                bestrank = rank;
            }
        }
        // Stale entries are removed only after the loop, so the group is not changed while it is
        // being walked.
        if (anystale) {
            std::vector<t_file_entry *> stale;
            for (auto it = be->files.rbegin(); it != be->files.rend(); ++it)
                if ((*it)->stale) stale.push_back(*it);
            for (t_file_entry *e : stale) // be may be deleted with the last one
                folder_entry_removefile(e->folder, e);
        }
    }
    if (!found) return -1;
    // Warns once per entry. PATHCACHE_WARNED stays set until the entry is freed.
    if ((found->flags & PATHCACHE_DUPLICATE) && !(found->flags & PATHCACHE_WARNED)) {
        char full[MAX_PATH_CHARS] = "";
        path_topathname(found->path, found->name->name, full);
        post("Warning: you have multiple files in your search path with the name %s", found->name->name);
        post("  using this file: %s", full);
        found->flags |= PATHCACHE_WARNED;
    }
    char out[MAX_FILENAME_CHARS];
    strncpy_zero(out, found->name->name, sizeof out);
    short path = found->path;
    // For an alias, the path comes from path_resolvefile, which may also rewrite out. If resolving
    // fails, the answer is -1 and name is left unchanged.
    if (foundinfo.flags & PATH_FILEINFO_ALIAS) {
        short resolved = 0;
        if (path_resolvefile(out, path, &resolved) != 0) return -1;
        path = resolved;
    }
    strncpy_zero(name, out, MAX_FILENAME_CHARS);
    if (outtype) *outtype = found->type;
    if (outpath) *outpath = path;
    return 0;
}

// On success, *signature is allocated with sysmem_newptr and belongs to the caller. It fails for
// unknown or empty folders.
t_noxerr pathcache_fast_getfoldersignature(t_pathcache_fast *x, short path, char **signature)
{
    if (!x || !x->d || !signature) return NOX_ERR_GENERIC;
    std::string sig;
    {
        std::lock_guard<std::recursive_mutex> g(x->d->lock);
        auto it = x->d->folders.find(path);
        if (it == x->d->folders.end() || !signature_of(it->second, sig)) return NOX_ERR_GENERIC;
    }
    auto *s = (char *)sysmem_newptr((t_ptr_size)sig.size() + 1);
    if (!s) return NOX_ERR_GENERIC;
    memcpy(s, sig.c_str(), sig.size() + 1);
    *signature = s;
    return NOX_ERR_NONE;
}

t_folder_entry *pathcache_fast_getfolderentry(t_pathcache_fast *x, short path)
{
    if (!x || !x->d) return nullptr;
    std::lock_guard<std::recursive_mutex> g(x->d->lock);
    auto it = x->d->folders.find(path);
    return it == x->d->folders.end() ? nullptr : it->second;
}

// Reads without the cache's lock.
t_noxerr folder_entry_getlatestmoddate(t_folder_entry *f, t_atom_ulong *date)
{
    if (!f || !date) return NOX_ERR_GENERIC;
    *date = f->latestmoddate;
    return NOX_ERR_NONE;
}

t_noxerr pathcache_fast_getfolderlatestmoddate(t_pathcache_fast *x, short path, t_atom_ulong *date)
{
    if (!x || !x->d) return NOX_ERR_GENERIC;
    std::lock_guard<std::recursive_mutex> g(x->d->lock);
    auto it = x->d->folders.find(path);
    if (it == x->d->folders.end()) return NOX_ERR_GENERIC;
    return folder_entry_getlatestmoddate(it->second, date);
}

// Counts whole-name keys, not files. Same-named files count once, and names whose key
// pathcache_fast_locatefile dropped do not count.
long pathcache_fast_getsize(t_pathcache_fast *x)
{
    if (!x || !x->d) return 0;
    std::lock_guard<std::recursive_mutex> g(x->d->lock);
    return (long)x->d->filenames.size();
}

struct _filewatcher *folder_entry_getwatcher(t_folder_entry *f)
{
    return f ? f->watcher : nullptr;
}

void pathcache_fast_dump(t_pathcache_fast *x)
{
    if (!x || !x->d) return;
    std::lock_guard<std::recursive_mutex> g(x->d->lock);
    cpost("pathcache_fast_dump: %d folders, %d files, and %d basenames\n", (int)x->d->folders.size(),
          (int)x->d->filenames.size(), (int)x->d->basenames.size());
    // Folders are dumped in the order they were added.
    for (short id : x->d->order)
        dumpfolder_locked(x->d->folders[id]);
}

void pathcache_fast_dumpfolder(t_pathcache_fast *x, short path)
{
    if (!x || !x->d) return;
    std::lock_guard<std::recursive_mutex> g(x->d->lock);
    auto it = x->d->folders.find(path);
    if (it != x->d->folders.end()) dumpfolder_locked(it->second);
}

void pathcache_fast_dumpsignatures(t_pathcache_fast *x)
{
    if (!x || !x->d) return;
    std::lock_guard<std::recursive_mutex> g(x->d->lock);
    for (short id : x->d->order) {
        t_folder_entry *f = x->d->folders[id];
        std::string sig;
        signature_of(f, sig);
        char full[MAX_PATH_CHARS] = "";
        path_topathname(f->path, "", full);
        cpost("%s    %s\n", sig.c_str(), full);
    }
}

} // extern "C"
