// File references, file information, file operations, folder iteration and temporary files.
#include "core/files/fileops.h"
#include "core/files/xpcoll.h"

#include <dirent.h>
#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "core/files/filelook.h"
#include "core/files/fileformat.h"
#include "core/files/fileops_internal.h"
#include "core/kernel/registry.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/kernel/sysstring.h"
#include "core/shell/post.h"
#include "system/resfile.h"

namespace
{

// The type that isnoxfile reports as binary; pathobject_createfile also gives new files of this
// type a fixed creator of their own.
const uint32_t k_noxb = NOX_FOURCC('n', 'o', 'x', 'b');
// The type that isnoxfile reports as text.
const uint32_t k_text = NOX_FOURCC('T', 'E', 'X', 'T');

// True only for one non-empty name with no '/' that is neither "." nor "..", so every path built
// from it stays exactly one level inside its folder; a null name is refused.
bool valid_component(const char *name)
{
    return name && *name && !strchr(name, '/') && strcmp(name, ".") && strcmp(name, "..");
}

// Adds a '/' only when the folder does not already end in one: "/a" and "b" give "/a/b", "/" and
// "b" give "/b", and an empty folder gives "/b".
std::string join(const char *folder, const char *name)
{
    std::string p = folder;
    if (p.empty() || p.back() != '/') p += '/';
    return p + name;
}

// The POSIX path of name in the folder of a path id (0 = default). Positive ids are collectives,
// which this layer does not open.
bool child_path(short path, const char *name, std::string &out, t_pathobject *folder = nullptr)
{
    // Collectives and names that are not one plain component fail before the path table is asked;
    // path 0 is passed on to pathobject_frompath as the default folder.
    if (path > 0 || !valid_component(name)) return false;
    t_pathobject f;
    if (pathobject_frompath(&f, path)) return false;
    out = join(f.ref.path, name);
    // The folder record is copied out only when the caller asks for it.
    if (folder) *folder = f;
    return true;
}

// As child_path, but for a folder record the caller already holds, so no table lookup happens; a
// null folder fails.
bool child_of(const t_pathobject *folder, const char *name, std::string &out)
{
    if (!folder || !valid_component(name)) return false;
    out = join(folder->ref.path, name);
    return true;
}

// The looks remembered while a look scope is open on this thread (core/files/filelook.h): the most
// recent few, each with whether its recorded type was read.
struct RememberedLook {
    // The full POSIX path: the key a later look must match exactly.
    std::string posix;
    // The reference as the look filled it, with the parent id of whoever took it.
    t_fileref ref;
    // Whether the type and creator were read; a look without them cannot answer one that needs
    // them.
    bool recorded;
};

struct LookMemo {
    // The number of FileLookScope objects open on this thread; looks are remembered and answered
    // only while it is above zero.
    int depth = 0;
    std::vector<RememberedLook> looks;
};

// Each thread has its own memo, so it needs no lock and a scope on one thread never answers looks
// taken on another.
thread_local LookMemo t_looks;

// The capacity of the memo; once it is full, each new path pushes out the oldest remembered one.
constexpr size_t k_rememberedlooks = 16;

// A remembered look that answers this one, copied out; false when there is none.
bool remembered_look(t_fileref *ref, const std::string &posix, short parent, bool recorded)
{
    // Outside every scope nothing answers, so each look goes to the disk.
    if (!t_looks.depth) return false;
    for (const RememberedLook &l : t_looks.looks) {
        // A look that read the recorded type can answer one that did not, but never the reverse.
        if (l.posix != posix || (recorded && !l.recorded)) continue;
        *ref = l.ref;
        // The same item can be reached through different path ids, so the asking caller's parent
        // replaces the stored one.
        ref->parent = parent;
        // When a recorded look answers an unrecorded one, a file's type and creator are cleared,
        // so the caller sees exactly what a fresh look without them would give.
        if (!recorded && !(ref->flags & FILEREF_FOLDER)) {
            // A look without the recorded type leaves type and creator empty.
            ref->type = 0;
            ref->creator = 0;
        }
        return true;
    }
    return false;
}

void remember_look(const t_fileref *ref, const std::string &posix, bool recorded)
{
    // Outside every scope nothing is kept.
    if (!t_looks.depth) return;
    auto &v = t_looks.looks;
    // An older entry for the same path is removed first, so each path has at most one entry and
    // the newest look moves to the end.
    for (auto it = v.begin(); it != v.end(); ++it)
        if (it->posix == posix) {
            v.erase(it);
            break;
        }
    // When the memo is full the front entry, the oldest, is dropped; the 17th distinct path pushes
    // out the first one remembered.
    if (v.size() >= k_rememberedlooks) v.erase(v.begin());
    // The reference is stored by value, so a caller that changes its copy later never changes the
    // memo.
    v.push_back(RememberedLook{posix, *ref, recorded});
}

// One look at the system for the item at a POSIX path (see fill_fileref).
t_noxerr look_fileref(t_fileref *ref, const std::string &posix, short parent, bool recorded)
{
    // lst describes the item itself and st the item a link leads to; st falls back to lst when
    // there is no link or its target is missing.
    t_sysstat st, lst;
    // A missing item fails here, before anything is written to ref.
    if (sysfolders_stat(posix.c_str(), 0, &lst) != 0) return NOX_ERR_GENERIC;
    // A link to a folder is seen as the folder; a dangling link as a file.
    if (!lst.islink || sysfolders_stat(posix.c_str(), 1, &st) != 0) st = lst;
    // Zeroed first, so the name, type, creator, package state and flags of a fresh look all start
    // at 0.
    memset(ref, 0, sizeof(*ref));
    // A path that does not fit into ref.path fails instead of being cut; ref is then left zeroed.
    if (posix.size() >= SYSREF_PATH_MAX) return NOX_ERR_GENERIC;
    strcpy(ref->ref.path, posix.c_str());
    // The identity comes from the item itself, so a link and the file it leads to have different
    // dev and ino values.
    ref->ref.dev = lst.dev;
    ref->ref.ino = lst.ino;
    ref->parent = parent;
    // Set for every link, whether or not its target exists.
    if (lst.islink) ref->flags |= FILEREF_LINK;
    // Decided from the followed look, so a link to a folder gets FILEREF_FOLDER.
    if (st.isfolder) {
        ref->flags |= FILEREF_FOLDER;
        ref->creator = 0;
    } else {
        // Marks the package question as already settled to "not a package", the same value
        // fileref_ispackage caches.
        ref->package = 2;
        uint32_t t = 0, c = 0;
        // The recorded type is read only on request; if reading it fails, type and creator stay 0
        // and the look still succeeds.
        if (recorded && sysfolders_getrecorded(posix.c_str(), &t, &c) == 0) {
            ref->type = t;
            ref->creator = c;
        }
    }
    // Dates and size also come from the followed look: a link to a file reports the target's size,
    // and a dangling link reports its own.
    ref->created = st.created;
    ref->modified = st.modified;
    ref->accessed = st.accessed;
    ref->size = st.size;
    return NOX_ERR_NONE;
}

// Fills a reference for the item at a POSIX path, without following a final symbolic link. The
// recorded type and creator cost a system call of their own; callers that only want dates or a
// size pass `recorded` false and get neither. Inside a look scope a look already taken answers.
t_noxerr fill_fileref(t_fileref *ref, const std::string &posix, short parent, bool recorded = true)
{
    // A remembered look answers first; only a successful disk look is remembered, so asking about
    // a missing item goes to the disk again.
    if (remembered_look(ref, posix, parent, recorded)) return NOX_ERR_NONE;
    t_noxerr err = look_fileref(ref, posix, parent, recorded);
    if (err == NOX_ERR_NONE) remember_look(ref, posix, recorded);
    return err;
}

// The text after the last '/'; "/a/b" gives "b", while a path with no '/' or ending in '/' is
// returned whole ("/a/" gives "/a/").
const char *base_of(const char *path)
{
    const char *s = strrchr(path, '/');
    return s && s[1] ? s + 1 : path;
}

// Compares whole components: "/a/b/c" and "/a/b" lie inside "/a/b", "/a/bc" does not, and an outer
// path ending in '/' such as "/" contains every path that starts with it.
bool same_or_inside(const char *inner, const char *outer)
{
    // An empty outer path matches every inner path, because n is 0 and the prefix test always
    // succeeds.
    size_t n = strlen(outer);
    if (strncmp(inner, outer, n) != 0) return false;
    return inner[n] == 0 || inner[n] == '/' || (n && outer[n - 1] == '/');
}

// The template that newly created files copy.
std::mutex g_template_lock;
// Set by path_setexistingfile and read by pathobject_createfile, possibly on different threads, so
// both go through g_template_lock.
std::string g_template_name;
// 0 whenever no template name is set.
short g_template_path = 0;
// "notypeinfo": new files get no recorded type.
std::atomic<long> g_notypeinfo{0};

// Recorded temporary files.
struct TempRecord {
    // Cut by strncpy_zero to fit the fixed buffer.
    char name[256];
    short path;
};
std::mutex g_temp_lock;
// Files to remove at path_deletetempfiles; added by path_appendtempfile under g_temp_lock.
std::vector<TempRecord> g_tempfiles;
// False until the first request for the temporary folder since start or the last reset; that first
// request sweeps the folders of ended processes.
std::atomic<bool> g_temp_used{false};

} // namespace

extern "C" {

// ---- references --------------------------------------------------------------------------------------

t_noxerr fileref_fromfsref_no_alias_resolution(t_fileref *ref, const t_sysref *sref)
{
    // A reference made from a system reference starts with parent id 0; fileref_getparentpath
    // works the parent out when it is asked for.
    if (!ref || !sref) return NOX_ERR_GENERIC;
    return fill_fileref(ref, sref->path, 0);
}

t_noxerr fileref_fromfsref(t_fileref *ref, const t_sysref *sref)
{
    // Links are not followed on either route, so both names give the same reference.
    return fileref_fromfsref_no_alias_resolution(ref, sref);
}

// Copies the stored system reference without looking at the disk.
t_noxerr fileref_tofsref(const t_fileref *ref, t_sysref *sref)
{
    if (!ref || !sref) return NOX_ERR_GENERIC;
    *sref = ref->ref;
    return NOX_ERR_NONE;
}

t_noxerr pathobject_getfileref_name_no_alias_resolution(const t_pathobject *folder, const char *name,
                                                        t_fileref *ref)
{
    std::string p;
    // A null reference, null folder or bad name fails before the disk is touched.
    if (!ref || !child_of(folder, name, p)) return NOX_ERR_GENERIC;
    // The reference's parent is the folder's id, which is 0 for a folder not yet in the path
    // table.
    return fill_fileref(ref, p, folder->id);
}

t_noxerr pathobject_getfileref_name(const t_pathobject *folder, const char *name, t_fileref *ref)
{
    return pathobject_getfileref_name_no_alias_resolution(folder, name, ref);
}

namespace {

// The dates and size of an item in a folder, without its recorded type and creator.
t_noxerr dates_of_child(const t_pathobject *folder, const char *name, t_fileref *ref)
{
    // Refuses names that are not one plain component.
    std::string p;
    if (!child_of(folder, name, p)) return NOX_ERR_GENERIC;
    // Passes recorded false: dates and size need no extra system call for the type.
    return fill_fileref(ref, p, folder->id, false);
}

} // namespace

t_noxerr pathobject_tofileref(const t_pathobject *folder, t_fileref *ref)
{
    if (!folder || !ref) return NOX_ERR_GENERIC;
    // The folder itself gets parent id 0.
    return fill_fileref(ref, folder->ref.path, 0);
}

t_noxerr fileref_frompath(t_fileref *ref, short path, const char *name)
{
    if (!ref) return NOX_ERR_GENERIC;
    // Path 0 with a name means the name is a full path, converted to the native system form first;
    // an empty result counts as failure.
    if (path == 0 && name && *name) {
        char posix[MAX_PATH_CHARS];
        if (path_nameconform(name, posix, PATH_STYLE_NATIVE, PATH_TYPE_SYSTEM) || !*posix)
            return NOX_ERR_GENERIC;
        t_fileref r;
        // Filled into a local copy, so the caller's reference is untouched when the look fails.
        if (fill_fileref(&r, posix, 0)) return NOX_ERR_GENERIC;
        *ref = r;
        return NOX_ERR_NONE;
    }
    t_pathobject f;
    // Otherwise the name is relative to a folder of the path table; collectives are refused.
    if (path > 0 || pathobject_frompath(&f, path)) return NOX_ERR_GENERIC;
    // Without a name, the reference is to the folder itself.
    if (!name || !*name) return pathobject_tofileref(&f, ref);
    return pathobject_getfileref_name(&f, name, ref);
}

t_noxerr fileref_fromstring(t_fileref *ref, const char *pathname)
{
    // Always path 0, so the string is read as a full path name.
    return fileref_frompath(ref, 0, pathname);
}

t_noxerr fileref_tostring(t_fileref *ref, char *out)
{
    if (!ref || !out) return NOX_ERR_GENERIC;
    // Written in slash style as an absolute path; out must hold whatever path_nameconform can
    // produce.
    return path_nameconform(ref->ref.path, out, PATH_STYLE_SLASH, PATH_TYPE_ABSOLUTE) ? NOX_ERR_GENERIC
                                                                                      : NOX_ERR_NONE;
}

t_symbol *fileref_getname(t_fileref *ref)
{
    if (!ref) return nullptr;
    // Worked out from the stored path on first request and cached; folder iteration sets the name
    // directly.
    if (!ref->name) ref->name = gensym(base_of(ref->ref.path));
    return ref->name;
}

t_noxerr fileref_getparent(t_fileref *ref, t_fileref *parent)
{
    if (!ref || !parent) return NOX_ERR_GENERIC;
    std::string p = ref->ref.path;
    size_t s = p.find_last_of('/');
    // Cut at the last '/': "/a/b" gives "/a" and "/a" gives "/"; "/" itself and paths without '/'
    // have no parent and fail.
    if (s == std::string::npos || p == "/") return NOX_ERR_GENERIC;
    // The parent is looked at afresh, recorded type included, and gets parent id 0.
    return fill_fileref(parent, s == 0 ? std::string("/") : p.substr(0, s), 0);
}

short fileref_getparentpath(t_fileref *ref)
{
    if (!ref) return 0;
    // Worked out once and cached; a failure leaves 0, so the next call tries again.
    if (!ref->parent) {
        std::string p = ref->ref.path;
        size_t s = p.find_last_of('/');
        if (s == std::string::npos || p == "/") return 0;
        t_sysref r;
        // path_fromfsref turns the parent folder into a path-table id.
        if (sysref_frompath(&r, s == 0 ? "/" : p.substr(0, s).c_str()) == 0) ref->parent = path_fromfsref(&r);
    }
    return ref->parent;
}

long fileref_ispackage(t_fileref *ref)
{
    if (!ref) return 0;
    // Anything that is not a folder, or a folder forced to count as a file, answers 1.
    if (!(ref->flags & FILEREF_FOLDER) || (ref->flags & FILEREF_ASFILE)) return 1;
    // Cached as 1 when the name's suffix is a registered package suffix and 2 otherwise; 0 means
    // not yet decided.
    if (ref->package == 0) ref->package = fileformat_packagesuffix(base_of(ref->ref.path), nullptr) ? 1 : 2;
    return ref->package == 1;
}

long fileref_isfolder(t_fileref *ref)
{
    return ref && (ref->flags & FILEREF_FOLDER) && !(ref->flags & FILEREF_ASFILE);
}

uint32_t fileref_getfiletype(t_fileref *ref, long detect)
{
    if (!ref) return 0;
    // Once set, the cached type is returned whatever detect says.
    if (ref->flags & FILEREF_TYPESET) return ref->type;
    uint32_t t = 0;
    if (ref->flags & FILEREF_FOLDER) {
        // A folder's type is the type of its package suffix, else FILETYPE_FOLDER.
        if (!fileformat_packagesuffix(base_of(ref->ref.path), &t)) t = FILETYPE_FOLDER;
    } else {
        // A file is typed by its name, and by its content when detect is set, in the folder of its
        // parent id; without a parent id this step is skipped.
        short parent = fileref_getparentpath(ref);
        if (!parent || !fileformat_filetype_foldertest(base_of(ref->ref.path), parent, &t, nullptr, 0, detect, 0))
            t = 0;
        // A type that folder iteration put off is read now, and only when name and content gave
        // nothing; clearing the flag keeps it to a single read.
        if (!t && (ref->flags & FILEREF_RECORDEDLATER)) {
            uint32_t recorded = 0, creator = 0;
            if (sysfolders_getrecorded(ref->ref.path, &recorded, &creator) == 0) {
                ref->type = recorded;
                ref->creator = creator;
            }
            ref->flags &= ~FILEREF_RECORDEDLATER;
        }
        if (!t) t = ref->type; // the recorded type, when the name and content say nothing
    }
    // The result is cached even when it is 0.
    ref->type = t;
    ref->flags |= FILEREF_TYPESET;
    return t;
}

t_noxerr fileref_getdatesandsize(t_fileref *ref, t_atom_long *created, t_atom_long *modified,
                                 t_atom_long *accessed, t_atom_ulong *size)
{
    // Each output is optional; only the non-null ones are written.
    if (!ref) return NOX_ERR_GENERIC;
    if (created) *created = ref->created;
    if (modified) *modified = ref->modified;
    if (accessed) *accessed = ref->accessed;
    if (size) *size = ref->size;
    return NOX_ERR_NONE;
}

t_noxerr fileref_getdates(t_fileref *ref, t_atom_long *created, t_atom_long *modified, t_atom_long *accessed)
{
    return fileref_getdatesandsize(ref, created, modified, accessed, nullptr);
}

t_atom_ulong fileref_getsize(t_fileref *ref)
{
    return ref ? ref->size : 0;
}

t_noxerr fileref_setdates(t_fileref *ref, const t_atom_long *modified, const t_atom_long *accessed,
                          const t_atom_long *created)
{
    if (!ref) return NOX_ERR_GENERIC;
    // Creation dates cannot be set on Linux; access and modification can.
    if (sysfolders_setdates(ref->ref.path, modified, accessed)) return NOX_ERR_GENERIC;
    if (modified) ref->modified = *modified;
    if (accessed) ref->accessed = *accessed;
    return NOX_ERR_NONE;
}

t_noxerr fileref_resolvealias(t_fileref *ref)
{
    if (!ref) return NOX_ERR_GENERIC;
    t_sysref r;
    // The stored path is handed to sysref_frompath, and the reference is then filled again from
    // the path it gives, replacing every cached field.
    if (sysref_frompath(&r, ref->ref.path)) return NOX_ERR_GENERIC;
    return fill_fileref(ref, r.path, 0);
}

// FILEREF_ASFILE makes a folder count as a file for fileref_isfolder and fileref_ispackage, and
// folder iteration sets it for packages.
void fileref_forcepackage(t_fileref *ref, long on)
{
    if (!ref) return;
    if (on)
        ref->flags |= FILEREF_ASFILE;
    else
        ref->flags &= ~FILEREF_ASFILE;
}

// ---- file information ----------------------------------------------------------------------------

// The type of a file of a folder when it is one of the listed types, else 0. A suffix shared by
// several types gives the content's type with sniffing, else the first registration's.
static uint32_t listed_filetype(const t_pathobject *folder, const char *name, const uint32_t *typelist, short ntypes,
                                short detect)
{
    // A copy, because pathobject_genpath takes a writable record; a folder without an id is
    // registered here.
    t_pathobject f = *folder;
    short id = f.id ? f.id : pathobject_genpath(&f);
    uint32_t t = 0;
    // An unknown folder or an unidentified name gives 0.
    if (!id || !fileformat_filetype_foldertest(name, id, &t, typelist, ntypes, detect, 0)) return 0;
    // The type must also be one of the listed ones: with the list {A, B}, a file found to be C
    // gives 0.
    for (short i = 0; i < ntypes; ++i)
        if (typelist[i] == t) return t;
    return 0;
}

t_noxerr pathobject_getfileinfo(const t_pathobject *folder, const char *name, t_fileinfo *info,
                                const uint32_t *typelist, short ntypes, short detect)
{
    t_fileref r;
    // Looks with the recorded type, so r.type and r.creator are the stored ones.
    if (!info || pathobject_getfileref_name(folder, name, &r)) return NOX_ERR_GENERIC;
    bool isfolder = (r.flags & FILEREF_FOLDER) != 0;
    uint32_t pkgtype = 0;
    // A folder is a package only when its suffix is registered as a package suffix, which also
    // yields pkgtype.
    bool ispkg = isfolder && fileformat_packagesuffix(name, &pkgtype);
    // Folders report no recorded type or creator.
    uint32_t type = isfolder ? 0 : r.type, creator = isfolder ? 0 : r.creator;
    // A recorded type outside the requested list is ignored: a file recorded as TEXT, asked for
    // {noxb} only, falls through to detection by name.
    if (type && ntypes > 0 && typelist) {
        bool listed = false;
        for (short i = 0; i < ntypes; ++i)
            if (typelist[i] == type) listed = true;
        if (!listed) type = 0;
    }
    // With a list, packages give their package type and plain folders FILETYPE_FOLDER, even when
    // these are not in the list, while files must match the list; without a list,
    // fileref_getfiletype decides.
    if (!type) {
        if (ntypes > 0 && typelist) {
            if (ispkg)
                type = pkgtype;
            else if (isfolder)
                type = FILETYPE_FOLDER;
            else
                type = listed_filetype(folder, name, typelist, ntypes, detect);
        } else
            type = fileref_getfiletype(&r, detect);
    }
    info->type = type;
    info->creator = creator;
    // The alias flag is set for any symbolic link, whether or not its target exists.
    info->flags = ((r.flags & FILEREF_LINK) ? PATH_FILEINFO_ALIAS : 0) | (isfolder ? PATH_FILEINFO_FOLDER : 0) |
                  (ispkg ? PATH_FILEINFO_PACKAGE : 0);
    return NOX_ERR_NONE;
}

short path_extendedfileinfo(const char *name, short path, t_fileinfo *info, const uint32_t *typelist,
                            short ntypes, short detect)
{
    // Positive ids are collectives, whose entries are asked of the collective itself.
    if (path > 0) {
        // A collective's entry: its type; no creator, no flags.
        uint32_t type = 0;
        if (!info || xpcoll_gettype(name, path, typelist, ntypes, &type)) return -1;
        info->type = type;
        info->creator = 0;
        info->flags = 0;
        return 0;
    }
    // Reads the path table's own record, not a copy.
    const t_pathobject *f = path_indexlookup(path);
    if (!f) return -1;
    return pathobject_getfileinfo(f, name, info, typelist, ntypes, detect) ? -1 : 0;
}

short path_fileinfo(const char *name, short path, t_fileinfo *info)
{
    // No type list and no sniffing: the type comes from the recorded type or from
    // fileref_getfiletype.
    return path_extendedfileinfo(name, path, info, nullptr, 0, 0);
}

t_noxerr pathobject_setfileinfo(const t_pathobject *folder, const char *name, const t_fileinfo *info)
{
    // Only the type and creator are written; the flags in info are ignored.
    std::string p;
    if (!info || !child_of(folder, name, p)) return NOX_ERR_GENERIC;
    // Type and creator go to the side store; the alias flag cannot turn a file into a link here.
    return sysfolders_setrecorded(p.c_str(), info->type, info->creator) ? NOX_ERR_GENERIC : NOX_ERR_NONE;
}

short path_setfileinfo(const char *name, short path, const t_fileinfo *info)
{
    t_pathobject f;
    // Collectives and unknown ids fail with -1.
    if (path > 0 || pathobject_frompath(&f, path)) return -1;
    return pathobject_setfileinfo(&f, name, info) ? -1 : 0;
}

// Fails for every argument; no file is ever marked as an alias.
t_noxerr pathobject_setfilealias(const t_pathobject *folder, const char *name, long on)
{
    // Aliases are symbolic links on Linux; a file cannot be marked as one.
    return NOX_ERR_GENERIC;
}

short path_getnoxfiletype(const char *name, short path, uint32_t *type)
{
    // Asks with three listed types and sniffing on, so a file's content may decide its type.
    static const uint32_t list[3] = {k_noxb, k_text, NOX_FOURCC('L', 'u', 'x', 'X')};
    t_fileinfo info;
    short r = path_extendedfileinfo(name, path, &info, list, 3, 1);
    // The type is written only on success.
    if (!r && type) *type = info.type;
    return r;
}

short isnoxfile(const char *name, short path, short *isbinary)
{
    uint32_t t = 0;
    if (path_getnoxfiletype(name, path, &t)) return -1;
    // Binary files answer 0 with isbinary 1.
    if (t == k_noxb) {
        if (isbinary) *isbinary = 1;
        return 0;
    }
    // Text files answer 0 with isbinary 0; the third listed type, like every other, answers -1.
    if (t == k_text) {
        if (isbinary) *isbinary = 0;
        return 0;
    }
    return -1;
}

short getfiletype(const char *name, short path, uint32_t *type)
{
    // A collective's entry is found through xpcoll_filesearch; the result is 1 on failure and 0 on
    // success, like the disk branch.
    if (path > 0) {
        short found = 0;
        return xpcoll_filesearch(name, path, &found, type, nullptr, 0, nullptr) ? 1 : 0;
    }
    std::string p;
    if (!child_path(path, name, p)) return 1;
    struct stat st;
    // stat follows links, so a dangling link counts as missing.
    if (stat(p.c_str(), &st) != 0) return 1;
    uint32_t t = 0;
    // A type of 0 also counts as failure, and the type is written only on success.
    if (!fileformat_filetype(name, path, &t, nullptr, 0, 1) || !t) return 1;
    if (type) *type = t;
    return 0;
}

t_noxerr pathobject_getfiledatesandsize(const t_pathobject *folder, const char *name, t_atom_long *created,
                                        t_atom_long *modified, t_atom_long *accessed, t_ptr_size *size)
{
    t_fileref r;
    // On failure every requested output is zeroed, so a caller never reads stale values.
    if (dates_of_child(folder, name, &r)) {
        if (created) *created = 0;
        if (modified) *modified = 0;
        if (accessed) *accessed = 0;
        if (size) *size = 0;
        return NOX_ERR_GENERIC;
    }
    if (created) *created = r.created;
    if (modified) *modified = r.modified;
    if (accessed) *accessed = r.accessed;
    // The size is narrowed to t_ptr_size.
    if (size) *size = (t_ptr_size)r.size;
    return NOX_ERR_NONE;
}

short path_getfiledatesandsize(const char *name, short path, t_atom_long *created, t_atom_long *modified,
                               t_atom_long *accessed, t_ptr_size *size)
{
    t_pathobject f;
    if (path > 0 || pathobject_frompath(&f, path)) {
        if (created) *created = 0;
        if (modified) *modified = 0;
        if (accessed) *accessed = 0;
        if (size) *size = 0;
        return -1;
    }
    return pathobject_getfiledatesandsize(&f, name, created, modified, accessed, size) ? -1 : 0;
}

t_noxerr pathobject_getfilesize(const t_pathobject *folder, const char *name, t_ptr_size *size)
{
    t_fileref r;
    // A null output fails without touching the disk.
    if (!size || dates_of_child(folder, name, &r)) return NOX_ERR_GENERIC;
    *size = (t_ptr_size)r.size;
    return NOX_ERR_NONE;
}

t_noxerr pathobject_getfilemoddate(const t_pathobject *folder, const char *name, t_atom_long *date)
{
    t_fileref r;
    if (!date || dates_of_child(folder, name, &r)) return NOX_ERR_GENERIC;
    *date = r.modified;
    return NOX_ERR_NONE;
}

t_noxerr pathobject_getfilecreationdate(const t_pathobject *folder, const char *name, t_atom_long *date)
{
    t_fileref r;
    if (!date || dates_of_child(folder, name, &r)) return NOX_ERR_GENERIC;
    *date = r.created;
    return NOX_ERR_NONE;
}

t_noxerr pathobject_setfilemoddate(const t_pathobject *folder, const char *name, t_atom_long date)
{
    t_fileref r;
    // The item must exist; only its modification date changes, and the access date is left as it
    // is.
    if (pathobject_getfileref_name(folder, name, &r)) return NOX_ERR_GENERIC;
    return fileref_setdates(&r, &date, nullptr, nullptr);
}

t_noxerr pathobject_getmoddate(const t_pathobject *folder, t_atom_long *date)
{
    t_sysstat st;
    // The folder's own modification date, following a link to the folder.
    if (!folder || !date || sysfolders_stat(folder->ref.path, 1, &st)) return NOX_ERR_GENERIC;
    *date = st.modified;
    return NOX_ERR_NONE;
}

// The path table's records never move once made: the calls below read the record itself rather than
// a copy of it (a record is a couple of kilobytes).
#define BY_PATH(call)                                                                                        \
    const t_pathobject *fp = path > 0 ? nullptr : path_indexlookup(path);                                    \
    if (!fp) return -1;                                                                                      \
    const t_pathobject &f = *fp;                                                                             \
    return (call) ? -1 : 0

// Collectives and unknown ids give -1, as with every BY_PATH call.
short path_getfilesize(const char *name, short path, t_ptr_size *size)
{
    BY_PATH(pathobject_getfilesize(&f, name, size));
}
short path_getfilemoddate(const char *name, short path, t_atom_long *date)
{
    BY_PATH(pathobject_getfilemoddate(&f, name, date));
}
short path_getfilecreationdate(const char *name, short path, t_atom_long *date)
{
    BY_PATH(pathobject_getfilecreationdate(&f, name, date));
}
short path_setfilemoddate(const char *name, short path, t_atom_long date)
{
    BY_PATH(pathobject_setfilemoddate(&f, name, date));
}
short path_getmoddate(short path, t_atom_long *date)
{
    BY_PATH(pathobject_getmoddate(&f, date));
}

long pathobject_isfolder(const t_pathobject *folder, const char *name, long nopackages)
{
    std::string p;
    if (!child_of(folder, name, p)) return 0;
    t_sysstat st;
    // The look follows links, so a link to a folder counts as a folder.
    if (sysfolders_stat(p.c_str(), 1, &st) || !st.isfolder) return 0;
    // With nopackages set, a package folder answers 0.
    return nopackages && st.ispackage ? 0 : 1;
}

long path_namesfolder(short path, const char *name, long nopackages)
{
    // Collectives and unknown ids answer 0, not an error.
    const t_pathobject *f = path > 0 ? nullptr : path_indexlookup(path);
    return f ? pathobject_isfolder(f, name, nopackages) : 0;
}

short path_infoforopensysfile(t_sysfile *file, char *name, short *path)
{
    // A handle with a negative descriptor fails.
    if (!file || file->fork < 0) return -1;
    char buf[SYSREF_PATH_MAX];
    // A stored final path is preferred; otherwise the kernel's link for the descriptor gives the
    // file's current path.
    if (file->finalpath)
        strncpy_zero(buf, file->finalpath, sizeof(buf));
    else {
        char link[64];
        snprintf(link, sizeof(link), "/proc/self/fd/%ld", file->fork);
        // readlink does not end the string, so one byte is kept back for the terminator.
        ssize_t n = readlink(link, buf, sizeof(buf) - 1);
        if (n <= 0) return -1;
        buf[n] = 0;
    }
    const char *slash = strrchr(buf, '/');
    if (!slash) return -1;
    // A file at the root gets the folder "/".
    std::string folder = slash == buf ? std::string("/") : std::string(buf, (size_t)(slash - buf));
    t_sysref r;
    if (sysref_frompath(&r, folder.c_str())) return -1;
    short id = path_fromfsref(&r);
    // Fails when the folder cannot be given a path-table id.
    if (!id) return -1;
    if (name) strncpy_zero(name, slash + 1, MAX_FILENAME_CHARS);
    if (path) *path = id;
    return 0;
}

// Stored as 0 or 1, whatever non-zero value is passed.
void path_setnotypeinfo(long on) { g_notypeinfo.store(on ? 1 : 0); }

long path_getnotypeinfo(void) { return g_notypeinfo.load(); }

void path_setexistingfile(const char *name, short path)
{
    std::lock_guard<std::mutex> g(g_template_lock);
    // A null or empty name clears the template, and its path is then stored as 0.
    g_template_name = name ? name : "";
    g_template_path = g_template_name.empty() ? 0 : path;
}

// ---- opening and creating -----------------------------------------------------------------------------

t_noxerr pathobject_openfile(const t_pathobject *folder, const char *name, t_sysfile **f, short permission)
{
    std::string p;
    // A null output or a bad name fails before anything is opened.
    if (!f || !child_of(folder, name, p)) return NOX_ERR_GENERIC;
    t_sysfile *h = nullptr;
    t_noxerr e = sysfile_openpath(p.c_str(), permission, 0, &h);
    if (e) return e;
    *f = h;
    return NOX_ERR_NONE;
}

short path_opensysfile(const char *name, short path, t_sysfile **f, short permission)
{
    if (path > 0) return xpcoll_openfile(name, path, f, permission) ? -1 : 0;
    const t_pathobject *folder = path_indexlookup(path);
    if (!folder) return -1;
    t_noxerr e = pathobject_openfile(folder, name, f, permission);
    // Errors that do not fit into a short become -1; the others are passed through.
    return e ? (short)(e < -32768 ? -1 : e) : 0;
}

t_noxerr pathobject_createfile(const t_pathobject *folder, const char *name, uint32_t type, t_sysfile **f)
{
    std::string p;
    if (!f || !child_of(folder, name, p)) return NOX_ERR_GENERIC;
    struct stat st;
    // Checked before opening, so only a file this call creates receives the template's dates and
    // type.
    bool existed = lstat(p.c_str(), &st) == 0;
    t_sysfile *h = nullptr;
    t_noxerr e = sysfile_openpath(p.c_str(), 3, 1, &h);
    if (e) return e;
    if (!existed) {
        // A new file copies the template's dates and recorded type and creator when one is set.
        std::string tname;
        short tpath;
        {
            std::lock_guard<std::mutex> g(g_template_lock);
            tname = g_template_name;
            tpath = g_template_path;
        }
        std::string tp;
        t_sysstat ts;
        // The template must exist; its modification and access dates go to the new file.
        if (!tname.empty() && child_path(tpath, tname.c_str(), tp) && !sysfolders_stat(tp.c_str(), 1, &ts)) {
            sysfolders_setdates(p.c_str(), &ts.modified, &ts.accessed);
            uint32_t tt = 0, tc = 0;
            sysfolders_getrecorded(tp.c_str(), &tt, &tc);
            // A type passed in replaces the template's recorded type, and the noxb type also sets
            // its fixed creator.
            if (type) tt = type;
            if (type == k_noxb) tc = NOX_FOURCC('n', 'o', 'x', '2');
            // Nothing is recorded when both are 0 or when notypeinfo is on.
            if ((tt || tc) && !g_notypeinfo.load()) sysfolders_setrecorded(p.c_str(), tt, tc);
        }
    }
    *f = h;
    return NOX_ERR_NONE;
}

short path_createsysfile(const char *name, short path, uint32_t type, t_sysfile **f)
{
    // Empty names and collectives are refused.
    if (!name || !*name || path > 0) return -1;
    t_pathobject folder;
    char file[MAX_FILENAME_CHARS];
    short fid = path;
    strncpy_zero(file, name, sizeof(file));
    // Only for path 0 or the default folder with a name holding a separator:
    // path_frompotentialpathname splits "/tmp/x.txt" into the folder "/tmp" and the name "x.txt".
    if ((path == 0 || path == path_getdefault()) &&
        (strchr(name, '/') || strchr(name, ':') || strchr(name, '\\'))) {
        // A full path name: the file goes into the folder it names (which must exist).
        if (path_frompotentialpathname(name, &fid, file)) return -1;
    }
    if (pathobject_frompath(&folder, fid)) return -1;
    t_noxerr e = pathobject_createfile(&folder, file, type, f);
    return e ? (short)(e < -32768 ? -1 : e) : 0;
}

// There are no resource forks: their calls answer as for a file that has none.
short path_createressysfile(const char *name, short path, uint32_t type, t_sysfile **f)
{
    // Answers as for a missing file.
    return SYSFOLDERS_ERR_NOTFOUND;
}
short path_openressysfile(const char *name, short path, t_sysfile **f, short permission)
{
    // A collective's "resource fork": a handle marked as belonging to the collective, holding its id.
    if (path > 0 && f && xpcoll_fromvolid(path)) {
        // A cleared handle that marks the collective and holds its id in fork; no file is opened.
        auto *h = (t_sysfile *)sysmem_newptrclear(sizeof(t_sysfile));
        if (!h) return -1;
        h->flags = SYSFILE_COLLECTIVE;
        h->fork = path;
        *f = h;
        return 0;
    }
    return SYSFOLDERS_ERR_NOTFOUND;
}
short path_openresfile(const char *name, short path, t_sysfile *f, short permission)
{
    return SYSFOLDERS_ERR_NOTFOUND;
}
short path_opendataforkresfile(short path, const char *name, short *refnumber)
{
    // The resources held in a file's data, read by the resource-file reader; a file without that
    // layout has none. The caller closes the number with resfile_closenumber.
    char full[MAX_PATH_CHARS];
    // Collectives, missing outputs and names that cannot be made into a full path all answer as a
    // missing file.
    if (!name || !refnumber || path > 0 || path_toabsolutesystempath(path, name, full)) return SYSFOLDERS_ERR_NOTFOUND;
    t_resfile *rf = resfile_open(full);
    if (!rf) return SYSFOLDERS_ERR_NOTFOUND;
    short n = resfile_register(rf);
    // A register number of 0 is failure; the reader is closed so it is not left open.
    if (!n) {
        resfile_close(rf);
        return -1;
    }
    *refnumber = n;
    return 0;
}

short path_overwritefile(const char *source, short path, const char *target, uint32_t type)
{
    if (!source || !target) return -1;
    // The same name in the same folder leaves nothing to do.
    if (!strcmp(source, target)) return 0;
    t_sysfile *in = nullptr, *out = nullptr;
    // The source is opened with permission 1.
    short e = path_opensysfile(source, path, &in, 1);
    if (e) {
        error("%s: error %d renaming file", source, e);
        return e;
    }
    // An existing target is opened, not replaced, and receives no template dates or type.
    e = path_createsysfile(target, path, type, &out);
    if (e) {
        sysfile_close(in);
        if (e == SYSFOLDERS_ERR_ACCESS)
            error("%s: file is read-only", target);
        else
            error("%s: error %d creating file", target, e);
        return e;
    }
    // Writing starts at the beginning of the target.
    sysfile_setpos(out, SYSFILE_FROMSTART, 0);
    short result = 0;
    if (sysfile_spoolcopy(in, out, 0)) {
        error("%s: error %d renaming file", source, -1);
        out->failed = 1; // the target keeps its old contents
        result = -1;
    }
    sysfile_close(in);
    // A close error is reported only when the copy succeeded, so each failure produces at most one
    // message.
    if (sysfile_close(out) && !result) {
        error("%s: error %d renaming file", source, -1);
        result = -1;
    }
    // On success the new type is recorded and the target's earlier creator is kept.
    if (type && !result) {
        t_fileinfo info = {type, 0, 0};
        uint32_t oldc = 0;
        std::string tp;
        if (child_path(path, target, tp)) sysfolders_getrecorded(tp.c_str(), nullptr, &oldc);
        info.creator = oldc;
        path_setfileinfo(target, path, &info);
    }
    return result;
}

// ---- changing files and folders ------------------------------------------------------------------------

t_noxerr pathobject_copyfile(const t_pathobject *folder, const char *name, const t_pathobject *target,
                             const char *newname)
{
    std::string from, to;
    // A null or empty new name keeps the old name.
    if (!child_of(folder, name, from) || !child_of(target, newname && *newname ? newname : name, to))
        return NOX_ERR_GENERIC;
    return sysfolders_copyfile(from.c_str(), to.c_str()) ? NOX_ERR_GENERIC : NOX_ERR_NONE;
}

short path_copyfile(short path, const char *name, short targetpath, const char *newname)
{
    t_pathobject f, t;
    if (path > 0 || targetpath > 0 || pathobject_frompath(&f, path) || pathobject_frompath(&t, targetpath))
        return -1;
    return pathobject_copyfile(&f, name, &t, newname) ? -1 : 0;
}

t_noxerr pathobject_movefile(const t_pathobject *folder, const char *name, const t_pathobject *target,
                             const char *newname)
{
    std::string from, to;
    if (!child_of(folder, name, from) || !child_of(target, newname && *newname ? newname : name, to))
        return NOX_ERR_GENERIC;
    // Moving an item onto itself succeeds without touching the disk.
    if (from == to) return NOX_ERR_NONE;
    if (rename(from.c_str(), to.c_str()) == 0) return NOX_ERR_NONE;
    // Only a move across volumes falls back to copying; every other rename error fails.
    if (errno != EXDEV) return NOX_ERR_GENERIC;
    // Another volume: copy, then remove the original only once the copy is complete.
    if (sysfolders_copyfile(from.c_str(), to.c_str())) return NOX_ERR_GENERIC;
    // The original is removed only after the copy succeeds; if removing it fails, both copies stay
    // and the call fails.
    return unlink(from.c_str()) == 0 ? NOX_ERR_NONE : NOX_ERR_GENERIC;
}

short path_movefile(short path, const char *name, short targetpath, const char *newname)
{
    t_pathobject f, t;
    if (path > 0 || targetpath > 0 || pathobject_frompath(&f, path) || pathobject_frompath(&t, targetpath))
        return -1;
    return pathobject_movefile(&f, name, &t, newname) ? -1 : 0;
}

t_noxerr pathobject_renamefile(const t_pathobject *folder, const char *name, const char *newname)
{
    std::string from, to;
    if (!child_of(folder, name, from) || !child_of(folder, newname, to)) return NOX_ERR_GENERIC;
    struct stat st;
    // Any existing target, a dangling link included, is refused; renaming to the same name goes
    // ahead.
    if (from != to && lstat(to.c_str(), &st) == 0) return NOX_ERR_GENERIC; // never replaces another item
    return rename(from.c_str(), to.c_str()) ? NOX_ERR_GENERIC : NOX_ERR_NONE;
}

short path_renamefile(const char *name, short path, const char *newname)
{
    t_pathobject f;
    if (path > 0 || pathobject_frompath(&f, path)) return -1;
    return pathobject_renamefile(&f, name, newname) ? -1 : 0;
}

t_noxerr pathobject_deletefile(const t_pathobject *folder, const char *name)
{
    std::string p;
    if (!child_of(folder, name, p)) return NOX_ERR_GENERIC;
    struct stat st;
    // lstat means a link is deleted itself, never its target.
    if (lstat(p.c_str(), &st)) return NOX_ERR_GENERIC;
    // A folder is removed only when it is empty.
    if (S_ISDIR(st.st_mode)) return rmdir(p.c_str()) ? NOX_ERR_GENERIC : NOX_ERR_NONE;
    return unlink(p.c_str()) ? NOX_ERR_GENERIC : NOX_ERR_NONE;
}

short path_deletefile(const char *name, short path)
{
    t_pathobject f;
    if (path > 0 || pathobject_frompath(&f, path)) return -1;
    return pathobject_deletefile(&f, name) ? -1 : 0;
}

short path_deletefolder(short path, const char *name)
{
    t_pathobject f;
    if (path > 0 || pathobject_frompath(&f, path)) return -1;
    std::string p;
    // Without a name, the folder of the path id itself is deleted.
    if (name && *name) {
        if (!child_of(&f, name, p)) return -1;
    } else
        p = f.ref.path;
    struct stat st;
    // The item must be a real folder; a link to a folder is refused.
    if (lstat(p.c_str(), &st) || !S_ISDIR(st.st_mode)) return -1;
    // Through the file-system API, never a shell: names are not interpreted.
    return sysfolders_deletetree(p.c_str()) ? -1 : 0;
}

static void do_copyfolder(short src, short dst, long recursive, long merge)
{
    t_folderstate *st = path_openfolder(src);
    if (!st) return;
    char name[MAX_FILENAME_CHARS];
    uint32_t type = 0;
    // Packages are reported as folders, so recursion copies what is inside them.
    while (path_foldernextfile(st, &type, name, PATH_REPORTPACKAGEASFOLDER)) {
        // Without recursion, folder entries are handed to path_copyfile like files.
        if (recursive && type == FILETYPE_FOLDER) {
            short sub = 0, newsub = 0;
            if (path_getpath(src, name, &sub)) continue; // resolves a link to a folder
            // Merging reuses a folder of that name through path_createfolder; otherwise
            // path_createnewfolder is used, and when it fails that subtree is skipped.
            short r =
                merge ? path_createfolder(dst, name, &newsub) : path_createnewfolder(dst, name, &newsub);
            if (!r) do_copyfolder(sub, newsub, recursive, merge);
        } else
            path_copyfile(src, name, dst, name); // failures of single items are not reported
    }
    path_closefolder(st);
}

short path_do_copyfolder(short path, short targetpath, const char *name, long recursive, short *newpath,
                         long merge)
{
    t_pathobject s, t;
    if (path > 0 || targetpath > 0 || pathobject_frompath(&s, path) || pathobject_frompath(&t, targetpath))
        return -1;
    // The new folder's name must be one plain component.
    if (!valid_component(name)) return -1;
    // A copy into the source itself would never end.
    if (same_or_inside(t.ref.path, s.ref.path)) return -1;
    short nid = 0;
    if (merge ? path_createfolder(targetpath, name, &nid) : path_createnewfolder(targetpath, name, &nid))
        return -1;
    do_copyfolder(path, nid, recursive, merge);
    // newpath is set only after the target folder exists.
    if (newpath) *newpath = nid;
    return 0;
}

short path_copyfolder(short path, short targetpath, const char *name, long recursive, short *newpath)
{
    return path_do_copyfolder(path, targetpath, name, recursive, newpath, 0);
}

short path_mergefolder(short path, short targetpath, const char *name, long recursive, short *newpath)
{
    return path_do_copyfolder(path, targetpath, name, recursive, newpath, 1);
}

short path_resolvefile(char *name, short path, short *resolvedpath)
{
    return path_resolvefile_pack(name, path, resolvedpath, 0);
}

short path_resolvefile_pack(char *name, short path, short *resolvedpath, long packflag)
{
    std::string p;
    // Collectives and bad names fail.
    if (!child_path(path, name, p)) return -1;
    t_sysref r;
    // The path goes through a system reference and back to a folder id and name.
    if (sysref_frompath(&r, p.c_str())) return -1;
    short id = 0;
    char n[MAX_FILENAME_CHARS];
    if (pathname_fromfsref(&id, n, &r)) return -1;
    // name is overwritten in place, so the caller's buffer must hold MAX_FILENAME_CHARS.
    strncpy_zero(name, n, MAX_FILENAME_CHARS);
    if (resolvedpath) *resolvedpath = id;
    return 0;
}

short path_setpermissions(short path, const char *name, long mode)
{
    std::string p;
    if (!child_path(path, name, p)) return -1;
    // Only the permission bits, 07777, are taken from mode.
    return chmod(p.c_str(), (mode_t)(mode & 07777)) ? -1 : 0;
}

// Bundles on Linux: "<name>.kzo/Contents/..." with the code in "Contents/Linux".
static bool bundle_contents(const char *name, short path, t_pathobject *contents)
{
    t_pathobject f, b;
    // The bundle is the named folder in path, and its "Contents" folder must exist.
    if (path > 0 || pathobject_frompath(&f, path) || pathobject_subfolder(&f, name, &b)) return false;
    return pathobject_subfolder(&b, "Contents", contents) == NOX_ERR_NONE;
}

static std::string bundle_base(const char *name)
{
    std::string b = name;
    // The suffix is cut at the last dot unless the dot comes first: "synth.kzo" gives "synth",
    // while ".kzo" stays whole.
    size_t dot = b.find_last_of('.');
    if (dot != std::string::npos && dot > 0) b.resize(dot);
    return b;
}

static short found_in(const t_pathobject *folder, const char *file, char *nameout, short *pathout)
{
    std::string p;
    struct stat st;
    // stat follows links, and the file must exist.
    if (!child_of(folder, file, p) || stat(p.c_str(), &st)) return -1;
    t_pathobject copy = *folder;
    // The folder is registered to get the id handed back.
    short id = pathobject_genpath(&copy);
    if (!id) return -1;
    if (nameout) strncpy_zero(nameout, file, MAX_FILENAME_CHARS);
    if (pathout) *pathout = id;
    return 0;
}

short path_getbundleexecutable(const char *name, short path, char *nameout, short *pathout)
{
    t_pathobject c, code;
    if (!name || !bundle_contents(name, path, &c)) return -1;
    std::string base = bundle_base(name);
    // Tried in order: Contents/Linux/<base>.so, then Contents/Linux/<base>, then
    // Contents/<base>.so.
    if (pathobject_subfolder(&c, "Linux", &code) == NOX_ERR_NONE) {
        if (!found_in(&code, (base + ".so").c_str(), nameout, pathout)) return 0;
        if (!found_in(&code, base.c_str(), nameout, pathout)) return 0;
    }
    return found_in(&c, (base + ".so").c_str(), nameout, pathout);
}

short path_getbundleplist(const char *name, short path, char *nameout, short *pathout)
{
    t_pathobject c;
    if (!name || !bundle_contents(name, path, &c)) return -1;
    return found_in(&c, "Info.plist", nameout, pathout);
}

short path_getbundleresfile(const char *name, short path, char *nameout, short *pathout)
{
    t_pathobject c, r;
    if (!name || !bundle_contents(name, path, &c) || pathobject_subfolder(&c, "Resources", &r)) return -1;
    return found_in(&r, (bundle_base(name) + ".rsrc").c_str(), nameout, pathout);
}

short path_getbundlenamedresfiles(const char *name, short path, t_symbol ***symbols, long *count,
                                  short *pathout)
{
    t_pathobject c, r;
    if (!name || !bundle_contents(name, path, &c) || pathobject_subfolder(&c, "Resources", &r)) return -1;
    short rid = pathobject_genpath(&r);
    if (!rid) return -1;
    std::vector<t_symbol *> files;
    if (t_folderstate *st = path_openfolder(rid)) {
        char n[MAX_FILENAME_CHARS];
        uint32_t type;
        // Only non-folders are collected; hidden names never reach here.
        while (path_foldernextfile(st, &type, n, PATH_REPORTPACKAGEASFOLDER))
            if (type != FILETYPE_FOLDER) files.push_back(gensym(n));
        path_closefolder(st);
    }
    // symbols is null when nothing was found; otherwise it is a sysmem_newptr array that the
    // caller frees.
    if (symbols) *symbols = nullptr;
    if (!files.empty() && symbols) {
        auto **a = (t_symbol **)sysmem_newptr(files.size() * sizeof(t_symbol *));
        if (!a) return -1;
        memcpy(a, files.data(), files.size() * sizeof(t_symbol *));
        *symbols = a;
    }
    if (count) *count = (long)files.size();
    if (pathout) *pathout = rid;
    return 0;
}

// ---- folder iteration -------------------------------------------------------------------------------

t_folderstate *path_openfolder(short path)
{
    t_pathobject f;
    if (path > 0 || pathobject_frompath(&f, path)) return nullptr;
    auto *st = (t_folderstate *)sysmem_newptrclear(sizeof(t_folderstate));
    if (!st) return nullptr;
    // The folder record is copied in; the listing itself opens on the first request for an item.
    st->folder = f;
    // Starts at 1 and counts every entry read, hidden ones included.
    st->itemcount = 1;
    return st;
}

void folderstate_getfileref_close(t_folderstate *state)
{
    // The iterator is cleared, so a second call does nothing.
    if (state && state->iterator) {
        closedir((DIR *)state->iterator);
        state->iterator = nullptr;
    }
}

// Reads the next item that is reported (names starting with "." are hidden and never are).
static bool folderstate_getfileref_next(t_folderstate *state)
{
    if (!state->iterator) {
        // Opened on the first call, and a folder that cannot be opened yields no items.
        state->iterator = opendir(state->folder.ref.path);
        if (!state->iterator) return false;
    }
    for (;;) {
        errno = 0;
        struct dirent *e = readdir((DIR *)state->iterator);
        // readdir returns null both at the end and on error, and either one ends the listing.
        if (!e) return false;
        state->itemcount++;
        if (e->d_name[0] == '.') continue; // ".", "..", ".DS_Store" and every hidden item
        std::string p = join(state->folder.ref.path, e->d_name);
        // The recorded type costs a system call of its own and most listings never need it: it is
        // read when the item's type is asked for and its name and content say nothing.
        if (fill_fileref(&state->current, p, state->folder.id, false)) continue; // vanished meanwhile
        // Files are marked so fileref_getfiletype reads their recorded type only if it is ever
        // needed.
        if (!(state->current.flags & FILEREF_FOLDER)) state->current.flags |= FILEREF_RECORDEDLATER;
        state->current.name = gensym(e->d_name);
        return true;
    }
}

short path_foldernextfile(t_folderstate *state, uint32_t *type, char *name, short flags)
{
    if (!state) return 0;
    if (!folderstate_getfileref_next(state)) return 0;
    t_fileref *r = &state->current;
    bool ispkg = false;
    if (r->flags & FILEREF_FOLDER) {
        ispkg = fileformat_packagesuffix(r->name->name, nullptr);
        // Counted as a folder unless it is a package shown as a file; FILEREF_ASFILE then makes
        // the type and package calls treat it as a file.
        if ((flags & PATH_REPORTPACKAGEASFOLDER) || !ispkg)
            state->foldercount++;
        else
            r->flags |= FILEREF_ASFILE;
    }
    if (type) {
        uint32_t t = fileref_getfiletype(r, (flags & PATH_SNIFF) ? 1 : 0);
        // When packages are reported as folders, a package's type is FILETYPE_FOLDER rather than
        // its package type.
        if ((flags & PATH_REPORTPACKAGEASFOLDER) && ispkg) t = FILETYPE_FOLDER;
        *type = t;
    }
    if (name) strncpy_zero(name, r->name->name, MAX_FILENAME_CHARS);
    return 1;
}

void path_closefolder(t_folderstate *state)
{
    if (!state) return;
    // The listing is closed before the state is freed.
    folderstate_getfileref_close(state);
    sysmem_freeptr(state);
}

// ---- temporary folder and files ----------------------------------------------------------------------

void path_tempfoldername(const char *bundleid, char *out, long size)
{
    // Keeps the last dot-separated part: "a.b.tool" gives "temp64-tool", while an empty id or a
    // trailing dot falls back to "Wobblatron".
    std::string last = bundleid && *bundleid ? bundleid : "";
    size_t dot = last.find_last_of('.');
    if (dot != std::string::npos) last = last.substr(dot + 1);
    if (last.empty()) last = "Wobblatron";
    // A part longer than 20 characters is cut to 19.
    if (last.size() > 20) last.resize(19);
    snprintf_zero(out, (size_t)size, "temp64-%s", last.c_str());
}

void path_tempfolder_reset_internal(void)
{
    // The next temporary-folder request sweeps the folders of ended processes again.
    g_temp_used.store(false);
}

// Each process keeps its temporary files in a folder of its own inside the temporary folder,
// named "<process id>-<process start time>" (the start time tells a reused process id apart), so
// several instances never delete each other's files. The first use in a process removes the
// folders of processes that have ended.
namespace {

// The start time of a process in clock ticks since boot (field 22 of /proc/<pid>/stat), 0 when
// the process does not exist.
unsigned long long process_starttime(long pid)
{
    char file[64];
    snprintf(file, sizeof file, "/proc/%ld/stat", pid);
    FILE *f = fopen(file, "r");
    if (!f) return 0;
    char buf[1024];
    size_t n = fread(buf, 1, sizeof buf - 1, f);
    fclose(f);
    // At most 1023 bytes are read, then ended for the string search.
    buf[n] = 0;
    // The command name in field 2 may hold blanks and parentheses: count fields after the last ')'.
    const char *p = strrchr(buf, ')');
    if (!p) return 0;
    unsigned long long start = 0;
    // The ')' ends field 2, and each blank after it starts the next field; in "7 (a b) S 1 ...",
    // the blank after ')' starts field 3.
    int field = 2;
    for (const char *q = p + 1; *q && field < 22; q++)
        if (*q == ' ') {
            field++;
            if (field == 22) start = strtoull(q + 1, nullptr, 10);
        }
    // 0 when the line holds fewer than 22 fields.
    return start;
}

std::string process_foldername()
{
    long pid = (long)getpid();
    // Process 4242 started at tick 98765 gives "4242-98765".
    return std::to_string(pid) + "-" + std::to_string(process_starttime(pid));
}

// Removes the folders of ended processes; anything else in the folder stays.
void remove_ended(const std::string &base)
{
    DIR *d = opendir(base.c_str());
    if (!d) return;
    std::vector<std::string> ended;
    while (struct dirent *e = readdir(d)) {
        long pid = 0;
        unsigned long long start = 0;
        int used = 0;
        // Only names of exactly the form "<positive number>-<number>" are considered; %n checks
        // that nothing follows, so other items stay.
        if (sscanf(e->d_name, "%ld-%llu%n", &pid, &start, &used) != 2 || e->d_name[used] || pid <= 0) continue;
        // Ended means the process is gone (start 0) or its id now belongs to a process started at
        // another time.
        if (process_starttime(pid) != start) ended.push_back(join(base.c_str(), e->d_name));
    }
    closedir(d);
    // Deleted after the listing is closed, so removal never disturbs readdir.
    for (const auto &p : ended)
        sysfolders_deletetree(p.c_str());
}

} // namespace

t_noxerr pathobject_tempfolder(t_pathobject *obj)
{
    // The exchange makes exactly one caller the first since the last reset, even across threads.
    bool first = !g_temp_used.exchange(true);
    char prefs[MAX_PATH_CHARS];
    if (!obj || sysfolders_find(SYSFOLDER_PREFERENCES, 1, prefs, sizeof(prefs))) return NOX_ERR_GENERIC;
    t_sysref pr;
    t_pathobject parent, shared;
    if (sysref_frompath(&pr, prefs) || pathobject_fromfsref(&parent, &pr)) return NOX_ERR_GENERIC;
    char name[64];
    path_tempfoldername(SYSFOLDERS_BUNDLE_ID, name, sizeof(name));
    std::string p = join(parent.ref.path, name);
    struct stat st;
    // A non-folder item that holds the shared folder's name is removed so that the folder can be
    // made.
    if (lstat(p.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) unlink(p.c_str());
    if (pathobject_createfolder(&parent, name, &shared)) return NOX_ERR_GENERIC;
    // The sweep runs before this process's own folder is made.
    if (first) remove_ended(p);
    return pathobject_createfolder(&shared, process_foldername().c_str(), obj);
}

short path_tempfolder(void)
{
    t_pathobject t;
    // 0 on failure, which path_tempfilename treats as an error.
    if (pathobject_tempfolder(&t)) return 0;
    return pathobject_genpath(&t);
}

short path_tempfilename(const char *name, char *out, short *path)
{
    short t = path_tempfolder();
    if (!t || !out) return -1;
    const char *suffix = name ? name : "";
    // Leading dots are skipped, so ".txt" and "txt" both give "<unique>.txt".
    while (*suffix == '.')
        ++suffix;
    // Only a name is made; no file is created.
    t_symbol *u = symbol_unique();
    if (!u) return -1;
    if (*suffix)
        snprintf_zero(out, MAX_FILENAME_CHARS, "%s.%s", u->name, suffix);
    else
        strncpy_zero(out, u->name, MAX_FILENAME_CHARS);
    if (path) *path = t;
    return 0;
}

short path_appendtempfile(short path, const char *name)
{
    if (!name || !*name) return -1;
    TempRecord r;
    strncpy_zero(r.name, name, sizeof(r.name));
    r.path = path;
    std::lock_guard<std::mutex> g(g_temp_lock);
    // Recorded without checking that the file exists, and duplicates are kept.
    g_tempfiles.push_back(r);
    return 0;
}

short path_copytotempfile(short path, const char *name, short *temppath, char *tempname)
{
    if (!name) return -1;
    // The suffix runs from the last dot; path_tempfilename drops the dot itself.
    const char *dot = strrchr(name, '.');
    char tname[MAX_FILENAME_CHARS];
    short tpath = 0;
    if (path_tempfilename(dot ? dot : "", tname, &tpath)) return -1;
    if (temppath) *temppath = tpath;
    uint32_t type = 0;
    // The type is looked up on a best-effort basis: failure leaves 0, so no type is recorded.
    getfiletype(name, path, &type);
    t_sysfile *in = nullptr, *out = nullptr;
    if (path_opensysfile(name, path, &in, 1)) return -1;
    if (path_createsysfile(tname, tpath, type, &out)) {
        sysfile_close(in);
        return -1;
    }
    t_noxerr e = sysfile_spoolcopy(in, out, 0);
    sysfile_close(in);
    if (sysfile_close(out) || e) {
        // A partial copy is deleted, and only complete copies are recorded for removal.
        path_deletefile(tname, tpath);
        return -1;
    }
    path_appendtempfile(tpath, tname);
    if (tempname) strncpy_zero(tempname, tname, MAX_FILENAME_CHARS);
    return 0;
}

short path_deltempfile(short path, const char *name)
{
    return path_deletefile(name, path);
}

void path_deletetempfiles(void)
{
    // The records are taken out under the lock and deleted after it is released; records added
    // meanwhile wait for the next call, and failed deletions are not tried again.
    std::vector<TempRecord> all;
    {
        std::lock_guard<std::mutex> g(g_temp_lock);
        all.swap(g_tempfiles);
    }
    for (const auto &r : all)
        path_deltempfile(r.path, r.name);
}

} // extern "C"

// ---- look scopes (core/files/filelook.h) ----------------------------------------------------------------

namespace nox_files
{

FileLookScope::FileLookScope()
{
    // Nested scopes share one memo on this thread.
    ++t_looks.depth;
}

FileLookScope::~FileLookScope()
{
    // Only the outermost scope, when it closes, clears the memo.
    if (--t_looks.depth == 0) t_looks.looks.clear();
}

void filelook_forget()
{
    // The scopes stay open; only what they remember is dropped.
    t_looks.looks.clear();
}

t_noxerr filelook_child(short path, const char *name, t_fileref *ref)
{
    // Only registered folders with negative ids are looked up; 0 and collectives fail.
    const t_pathobject *f = path < 0 ? path_indexlookup(path) : nullptr;
    std::string p;
    if (!ref || !f || !child_of(f, name, p)) return NOX_ERR_GENERIC;
    // Like a folder listing, without the recorded type, and with path as the parent.
    return fill_fileref(ref, p, path, false);
}

} // namespace nox_files
