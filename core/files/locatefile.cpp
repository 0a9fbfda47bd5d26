// File search by name.
#include "core/files/locatefile.h"

#include <string>
#include <vector>

#include <ctype.h>
#include <stdio.h>
#include <string.h>

#include "core/files/fileformat.h"
#include "core/files/fileops.h"
#include "core/files/path.h"
#include "core/files/pathcache_fast.h"
#include "core/files/searchpath.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysstring.h"
#include "core/shell/post.h"

// When non-zero, searches stop at the collectives: the default folder, the fast cache and the
// search path are skipped, and `locatefile_extended_flags_internal` falls back to the support list
// instead.
long g_collective_exclusive = 0;
// Read only by `locatefile_extended_flags_internal`, where it adds the search list (exact name,
// then suffix completion) after the fast cache; `locatefile`, `locatefilelist` and
// `locatefiletype` search that list whatever its value.
long g_nox_use_slow_but_complete_searching = 0;

namespace
{

// All members start null, and `collective_lookup` treats a null function as "not found", so until
// a layer installs hooks no collective ever matches.
t_locatefile_collectivehooks s_coll = {nullptr, nullptr, nullptr};
// Null means no project is current, so the project step in the two public `locatefile_extended`
// entries is skipped.
t_locatefile_projectfn s_project = nullptr;

// The two types of the patcher search; `binflag` is 1 only for a match of this type.
const uint32_t k_noxb = NOX_FOURCC('n', 'o', 'x', 'b');
const uint32_t k_text = NOX_FOURCC('T', 'E', 'X', 'T');

// An empty or absent list accepts every type, so `ntypes` 0 means "any type".
bool listed(uint32_t type, const uint32_t *typelist, short ntypes)
{
    if (ntypes <= 0 || !typelist) return true;
    for (short i = 0; i < ntypes; ++i)
        if (typelist[i] == type) return true;
    return false;
}

// Any of the three separators marks the name as a path name rather than a bare file name.
bool has_separator(const char *name)
{
    return strchr(name, '/') || strchr(name, ':') || strchr(name, '\\');
}

// The suffixes tried by completion: every suffix of every listed type that may be stripped from names.
std::vector<std::string> completion_suffixes(const uint32_t *typelist, short ntypes)
{
    // Order follows the type list, then each type's own suffix order, so suffixes of earlier
    // listed types are tried first; suffixes rejected by `fileformat_subok` are left out.
    std::vector<std::string> out;
    for (short i = 0; typelist && i < ntypes; ++i) {
        t_symbol *s[FILEFORMAT_MAXSUFFIXES];
        long n = 0;
        fileformat_typetosuffix(typelist[i], s, &n);
        for (long k = 0; k < n; ++k)
            if (fileformat_subok(s[k]->name)) out.push_back(s[k]->name);
    }
    return out;
}

// Nothing to complete: the name already ends in a suffix of a listed type.
bool has_listed_suffix(const char *name, const uint32_t *typelist, short ntypes)
{
    // An empty suffix back from `fileformat_typesuffix` means no listed suffix ends the name.
    char suffix[MAX_FILENAME_CHARS];
    fileformat_typesuffix(name, suffix, typelist, ntypes);
    return suffix[0] != 0;
}

// Folds the hook's result into 0 (found) or 1, and reports the placeholder flag only on a hit, so
// a miss always leaves `*placeholder` 0.
short collective_lookup(t_locatefile_collectivefn fn, char *name, short *outpath, uint32_t *outtype,
                        const uint32_t *typelist, short ntypes, long *placeholder)
{
    if (!fn) return 1;
    long ph = 0;
    short r = fn(name, outpath, outtype, typelist, ntypes, &ph);
    if (placeholder) *placeholder = r == 0 ? ph : 0;
    return r == 0 ? 0 : 1;
}

// A placeholder result kept while the disk is searched.
struct Placeholder {
    bool have = false;
    std::string name;
    short path = 0;
    uint32_t type = 0;
};

} // namespace

extern "C" {

// The hooks are copied by value; null resets all three to null.
void locatefile_setcollectivehooks(const t_locatefile_collectivehooks *hooks)
{
    s_coll = hooks ? *hooks : t_locatefile_collectivehooks{nullptr, nullptr, nullptr};
}

void locatefile_setprojecthook(t_locatefile_projectfn fn)
{
    s_project = fn;
}

void locatefile_useslowbutcompletesearching(long on)
{
    // Any non-zero `on` is stored as 1.
    g_nox_use_slow_but_complete_searching = on ? 1 : 0;
}

short path_findfile(char *name, short path, short *resolvedpath, uint32_t *outtype, const uint32_t *typelist,
                    uint32_t creator, short ntypes, short followalias)
{
    if (!name || !*name) return 1;
    t_fileinfo info;
    // Reads the entry named in folder `path`; a failure here (no such entry) ends the search at
    // this folder.
    if (path_extendedfileinfo(name, path, &info, typelist, ntypes, 1) != 0) return 1;
    short at = path;
    // For an alias, the target is resolved and read instead, and on success `name` is overwritten
    // with the target's name (cut to `MAX_FILENAME_CHARS`) and the result folder becomes the
    // target's folder.
    if (info.flags & PATH_FILEINFO_ALIAS) {
        if (!followalias) return 1;
        char target[MAX_PATH_CHARS];
        strncpy_zero(target, name, sizeof target);
        short tpath = 0;
        if (path_resolvefile(target, path, &tpath) != 0) return 1;
        if (path_extendedfileinfo(target, tpath, &info, typelist, ntypes, 1) != 0) return 1;
        strncpy_zero(name, target, MAX_FILENAME_CHARS);
        at = tpath;
    }
    // Creator 0 accepts any creator; type and creator are checked after alias resolution, so the
    // target's values decide.
    if (creator && info.creator != creator) return 1;
    if (ntypes > 0 && !listed(info.type, typelist, ntypes)) return 1;
    if (outtype) *outtype = info.type;
    if (resolvedpath) *resolvedpath = at;
    return 0;
}

short path_searchfilelist(t_pathlink **list, char *name, short *outpath, uint32_t *outtype,
                          const uint32_t *typelist, uint32_t creator, short ntypes, short followalias)
{
    if (!list) return 1;
    // List order decides: the first folder holding a matching file wins.
    for (t_pathlink *e = *list; e; e = e->next) {
        short resolved = 0;
        if (path_findfile(name, e->id, &resolved, outtype, typelist, creator, ntypes, followalias) == 0) {
            // With aliases followed, the folder reported is the resolved target's; otherwise it is
            // the list entry's own id.
            if (outpath) *outpath = followalias ? resolved : e->id;
            return 0;
        }
    }
    return 1;
}

short path_searchpathname(char *name, short *outpath, uint32_t *outtype, const uint32_t *typelist, uint32_t creator,
                          short ntypes)
{
    // Only names with a separator are tried; on success `name` is reduced to the bare file name
    // and the folder is reported separately.
    if (!name || !has_separator(name)) return 1;
    short folder = 0;
    char file[MAX_FILENAME_CHARS];
    if (path_frompathname(name, &folder, file) != 0 || !file[0]) return 1;
    t_fileinfo info;
    if (path_extendedfileinfo(file, folder, &info, typelist, ntypes, 1) != 0) return 1;
    if (creator && info.creator != creator) return 1;
    if (ntypes > 0 && !listed(info.type, typelist, ntypes)) return 1;
    strncpy_zero(name, file, MAX_FILENAME_CHARS);
    if (outpath) *outpath = folder;
    if (outtype) *outtype = info.type;
    return 0;
}

short path_pathlistextendedsearch(t_pathlink **list, char *name, short *outpath, uint32_t *outtype,
                                  const uint32_t *typelist, short ntypes)
{
    // Completion runs only with a type list and only when the name carries no listed suffix yet;
    // e.g. "foo" with suffixes ".a" then ".b" tries "foo.a" then "foo.b", keeping the first hit.
    if (!name || ntypes <= 0 || has_listed_suffix(name, typelist, ntypes)) return 1;
    for (const std::string &suf : completion_suffixes(typelist, ntypes)) {
        std::string tried = std::string(name) + suf;
        // A completed name too long for a file name is skipped, not cut.
        if (tried.size() >= MAX_FILENAME_CHARS) continue;
        char buf[MAX_PATH_CHARS];
        strncpy_zero(buf, tried.c_str(), sizeof buf);
        // No type filter here: the suffix already picked the type. Aliases are followed.
        if (path_searchfilelist(list, buf, outpath, outtype, nullptr, 0, 0, 1) == 0) {
            strncpy_zero(name, buf, MAX_FILENAME_CHARS);
            return 0;
        }
    }
    return 1;
}

// Suffix completion in collectives: the name with each suffix of the listed types, through fn.
static short collective_complete(t_locatefile_collectivefn fn, char *name, short *outpath, uint32_t *outtype,
                                 const uint32_t *typelist, short ntypes, long *placeholder)
{
    // Same completion loop as `path_pathlistextendedsearch`, but each candidate goes through the
    // collective function with the type list. The first hit is returned even if it is a
    // placeholder; the caller decides.
    if (!name || !fn || ntypes <= 0 || has_listed_suffix(name, typelist, ntypes)) return 1;
    for (const std::string &suf : completion_suffixes(typelist, ntypes)) {
        std::string tried = std::string(name) + suf;
        if (tried.size() >= MAX_FILENAME_CHARS) continue;
        char buf[MAX_PATH_CHARS];
        strncpy_zero(buf, tried.c_str(), sizeof buf);
        if (collective_lookup(fn, buf, outpath, outtype, typelist, ntypes, placeholder) == 0) {
            strncpy_zero(name, buf, MAX_FILENAME_CHARS);
            return 0;
        }
    }
    return 1;
}

short path_xpcollextendedsearch(char *name, short *outpath, uint32_t *outtype, const uint32_t *typelist,
                                short ntypes, long *placeholder)
{
    return collective_complete(s_coll.open, name, outpath, outtype, typelist, ntypes, placeholder);
}

short locatefile_extended_flags_internal(char *name, short *outpath, uint32_t *outtype, const uint32_t *typelist,
                                         short ntypes, long flags)
{
    if (!name || !*name) return 1;
    // Either the global setting or the per-call flag turns on collective-only searching.
    bool exclusive = g_collective_exclusive || (flags & LOCATEFILE_EXCLUSIVE);
    // Kept so that every failure path can hand back the name exactly as given.
    std::string given = name;
    Placeholder ph;
    short path = 0;
    uint32_t type = 0;
    // Copies the found name back only when it lives in another buffer (a completion buffer or the
    // placeholder), then fills the outputs.
    auto found = [&](const char *n, short p, uint32_t t) {
        if (n != name) strncpy_zero(name, n, MAX_FILENAME_CHARS);
        if (outpath) *outpath = p;
        if (outtype) *outtype = t;
        return (short)0;
    };
    // Only the first placeholder is kept; later ones are ignored.
    auto remember = [&](const char *n, short p, uint32_t t) {
        if (ph.have) return;
        ph.have = true;
        ph.name = n;
        ph.path = p;
        ph.type = t;
    };
    // A path name.
    if (path_searchpathname(name, &path, &type, typelist, 0, ntypes) == 0) return found(name, path, type);
    bool pathname = false;
    // An absolute path name not found on disk is reduced to its last component so collectives can
    // be asked for it by bare name; relative path names keep their full text for the later steps.
    if (has_separator(name) && !path_nameisrelative(name, nullptr)) {
        char last[MAX_PATH_CHARS];
        path_namefrompathname(name, last);
        strncpy_zero(name, last, MAX_PATH_CHARS);
        pathname = true;
    }
    long placeholder = 0;
    // A real collective entry returns at once; a placeholder is held and the disk searched first.
    if (!(flags & LOCATEFILE_NOCOLLECTIVES)) {
        if (collective_lookup(s_coll.open, name, &path, &type, typelist, ntypes, &placeholder) == 0) {
            if (!placeholder) return found(name, path, type);
            remember(name, path, type);
        }
    }
    // A path name is never looked for on the search path.
    if (pathname) {
        // The name is restored and the search fails here, even if a placeholder was remembered
        // above.
        strncpy_zero(name, given.c_str(), MAX_PATH_CHARS);
        return 1;
    }
    if (!(flags & LOCATEFILE_NOCOLLECTIVES) && ntypes > 0) {
        // Completion works on a copy so `name` stays bare for the disk steps below.
        char buf[MAX_PATH_CHARS];
        strncpy_zero(buf, name, sizeof buf);
        if (path_xpcollextendedsearch(buf, &path, &type, typelist, ntypes, &placeholder) == 0) {
            if (!placeholder) return found(buf, path, type);
            remember(buf, path, type);
        }
    }
    // Disk order: default folder exactly, then with suffixes, then the fast cache, then the search
    // path when slow searching is on.
    if (!exclusive) {
        if (path_searchfilelist(path_getdefaultlist(), name, &path, &type, typelist, 0, ntypes, 1) == 0)
            return found(name, path, type);
        if (ntypes > 0 && path_pathlistextendedsearch(path_getdefaultlist(), name, &path, &type, typelist, ntypes) == 0)
            return found(name, path, type);
        // The cache may be absent; that step is then skipped.
        if (t_pathcache_fast *cache = path_getpathcache()) {
            char buf[MAX_PATH_CHARS];
            strncpy_zero(buf, name, sizeof buf);
            if (pathcache_fast_locatefile(cache, buf, &path, &type, typelist, ntypes) == 0)
                return found(buf, path, type);
        }
        if (g_nox_use_slow_but_complete_searching) {
            if (path_searchfilelist(path_getsearchlist(), name, &path, &type, typelist, 0, ntypes, 1) == 0)
                return found(name, path, type);
            if (ntypes > 0 &&
                path_pathlistextendedsearch(path_getsearchlist(), name, &path, &type, typelist, ntypes) == 0)
                return found(name, path, type);
        }
    }
    // A placeholder is used only when no disk step found the file, and before the support list is
    // consulted.
    if (ph.have) return found(ph.name.c_str(), ph.path, ph.type);
    // Only in exclusive mode: the support list is searched, and when it is empty an error is
    // posted.
    if (exclusive) {
        t_pathlink **support = path_getsupportlist();
        if (*support) {
            if (path_searchfilelist(support, name, &path, &type, typelist, 0, ntypes, 1) == 0)
                return found(name, path, type);
            if (ntypes > 0 && path_pathlistextendedsearch(support, name, &path, &type, typelist, ntypes) == 0)
                return found(name, path, type);
        } else
            error("%s: no such file in collective", name);
    }
    // Failure leaves the caller's buffer holding the name as it was given.
    strncpy_zero(name, given.c_str(), MAX_PATH_CHARS);
    return 1;
}

short locatefile_extended_flags(char *name, short *outpath, uint32_t *outtype, const uint32_t *typelist,
                                short ntypes, long flags)
{
    if (!name) return 1;
    // The name is conformed before any lookup, so the project and every later step see the same
    // form.
    locatefile_conformname(name);
    // The project is skipped in exclusive mode. When a project is current its answer is final, and
    // its failure is returned as -1 rather than 1.
    if (s_project && !g_collective_exclusive && !(flags & LOCATEFILE_EXCLUSIVE)) {
        long current = 0;
        short r = s_project(name, outpath, outtype, typelist, ntypes, &current);
        if (current) return r == 0 ? 0 : -1;
    }
    return locatefile_extended_flags_internal(name, outpath, outtype, typelist, ntypes, flags);
}

short locatefile_extended(char *name, short *outpath, uint32_t *outtype, const uint32_t *typelist, short ntypes)
{
    if (!name) return 1;
    locatefile_conformname(name);
    // The collective being loaded is asked first, by exact name and then by suffix completion,
    // working on a copy; a placeholder hit here is passed over and `name` left unchanged.
    if (s_coll.loading) {
        long placeholder = 0;
        short path = 0;
        uint32_t type = 0;
        char buf[MAX_PATH_CHARS];
        strncpy_zero(buf, name, sizeof buf);
        // Completion runs only when the exact lookup misses, and its placeholder flag then
        // replaces the earlier one.
        bool hit = collective_lookup(s_coll.loading, buf, &path, &type, typelist, ntypes, &placeholder) == 0 ||
                   collective_complete(s_coll.loading, buf, &path, &type, typelist, ntypes, &placeholder) == 0;
        if (hit && !placeholder) {
            strncpy_zero(name, buf, MAX_FILENAME_CHARS);
            if (outpath) *outpath = path;
            if (outtype) *outtype = type;
            return 0;
        }
    }
    // Unlike `locatefile_extended_flags`, the project is consulted even when collective-exclusive
    // searching is on.
    if (s_project) {
        long current = 0;
        short r = s_project(name, outpath, outtype, typelist, ntypes, &current);
        if (current) return r == 0 ? 0 : -1;
    }
    return locatefile_extended_flags_internal(name, outpath, outtype, typelist, ntypes, 0);
}

short path_searchnoxfile(t_pathlink **list, char *name, short *outpath, short *binflag)
{
    static const uint32_t types[2] = {k_noxb, k_text};
    uint32_t type = 0;
    // Aliases are not followed, and only the two patcher types are accepted.
    if (path_searchfilelist(list, name, outpath, &type, types, 0, 2, 0) != 0) return 1;
    if (binflag) *binflag = type == k_noxb ? 1 : 0;
    return 0;
}

short locatefile(char *name, short *outpath, short *binflag)
{
    if (!name || !*name) return 1;
    static const uint32_t types[2] = {k_noxb, k_text};
    uint32_t type = 0;
    long placeholder = 0;
    // Any collective hit counts here, placeholder or not.
    if (collective_lookup(s_coll.open, name, outpath, &type, types, 2, &placeholder) == 0) {
        if (binflag) *binflag = type == k_noxb ? 1 : 0;
        return 0;
    }
    if (g_collective_exclusive) {
        error("%s: can't find in collective", name);
        return 1;
    }
    // Default folder, then the search path whatever the slow-searching setting; no suffix
    // completion.
    if (path_searchnoxfile(path_getdefaultlist(), name, outpath, binflag) == 0) return 0;
    return path_searchnoxfile(path_getsearchlist(), name, outpath, binflag);
}

short locatefilelist(char *name, short *outpath, uint32_t *outtype, const uint32_t *typelist, short ntypes)
{
    if (!name || !*name) return 1;
    // No collectives, no exclusive check, aliases not followed.
    if (path_searchfilelist(path_getdefaultlist(), name, outpath, outtype, typelist, 0, ntypes, 0) == 0) return 0;
    return path_searchfilelist(path_getsearchlist(), name, outpath, outtype, typelist, 0, ntypes, 0);
}

short locatefile_pathlist(t_pathlink **list, char *name, short *outpath, uint32_t *outtype,
                          const uint32_t *typelist, short ntypes)
{
    if (!name || !*name) return 1;
    if (path_searchpathname(name, outpath, outtype, typelist, 0, ntypes) == 0) return 0;
    Placeholder ph;
    long placeholder = 0;
    short path = 0;
    uint32_t type = 0;
    if (collective_lookup(s_coll.open, name, &path, &type, typelist, ntypes, &placeholder) == 0) {
        if (!placeholder) {
            if (outpath) *outpath = path;
            if (outtype) *outtype = type;
            return 0;
        }
        // The placeholder keeps a copy of the name, folder and type while the given list is
        // searched.
        ph = {true, name, path, type};
    }
    // The given list is skipped in exclusive mode.
    if (!g_collective_exclusive && path_searchfilelist(list, name, outpath, outtype, typelist, 0, ntypes, 1) == 0)
        return 0;
    if (ph.have) {
        if (outpath) *outpath = ph.path;
        if (outtype) *outtype = ph.type;
        return 0;
    }
    if (g_collective_exclusive) error("%s: no such file in collective", name);
    return 1;
}

short locatefiletype(char *name, short *outpath, uint32_t type, uint32_t creator)
{
    if (!name || !*name) return 1;
    // Type 0 gives an empty list, so any type matches; otherwise `&type` serves as a one-element
    // list.
    short n = type ? 1 : 0;
    long placeholder = 0;
    short path = 0;
    uint32_t found = 0;
    bool haveph = false;
    short phpath = 0;
    // The creator filter applies only to the disk search; the collective lookup receives no
    // creator.
    if (collective_lookup(s_coll.open, name, &path, &found, &type, n, &placeholder) == 0) {
        if (!placeholder) {
            if (outpath) *outpath = path;
            return 0;
        }
        haveph = true;
        phpath = path;
    }
    if (!g_collective_exclusive) {
        if (path_searchfilelist(path_getdefaultlist(), name, outpath, &found, &type, creator, n, 0) == 0) return 0;
        if (path_searchfilelist(path_getsearchlist(), name, outpath, &found, &type, creator, n, 0) == 0) return 0;
    }
    if (haveph) {
        if (outpath) *outpath = phpath;
        return 0;
    }
    return 1;
}

short path_searchanyfile(t_pathlink **list, char *name, short *outpath)
{
    // Any type and creator, following aliases.
    return path_searchfilelist(list, name, outpath, nullptr, nullptr, 0, 0, 1);
}

short locateanyfile(char *name, char *outname, short *outpath)
{
    if (!name || !*name) return 1;
    char buf[MAX_PATH_CHARS];
    // Works on a copy: `name` is left untouched and the resolved name goes to `outname`.
    strncpy_zero(buf, name, sizeof buf);
    short r = path_searchpathname(buf, outpath, nullptr, nullptr, 0, 0);
    if (r != 0) r = path_searchanyfile(path_getdefaultlist(), buf, outpath);
    if (r != 0) r = path_searchanyfile(path_getsearchlist(), buf, outpath);
    if (r == 0 && outname) strncpy_zero(outname, buf, MAX_FILENAME_CHARS);
    return r;
}

long path_fileisresource(void *ignored, short path)
{
    // Only positive path ids are asked about; without the hook no path is a resource.
    if (path <= 0 || !s_coll.isresource) return 0;
    return s_coll.isresource(path) ? 1 : 0;
}

short path_extension(const char *name, uint32_t *type, const uint32_t *typelist, short ntypes)
{
    char base[MAX_FILENAME_CHARS];
    uint32_t t = 0;
    // Returns 1 when `fileformat_match` accepts the name against the list, else 0; the base name
    // it yields is discarded.
    if (!name || !fileformat_match(name, typelist, ntypes, base, &t)) return 0;
    if (type) *type = t;
    return 1;
}

short path_tourl(const char *name, char *url)
{
    if (!name || !url) return -1;
    url[0] = 0;
    std::string n = name, tail;
    size_t cut = n.find('#');
    // A "#" is cut first even when a "?" comes earlier: "a.txt?x#y" is searched as "a.txt?x" with
    // tail "#y".
    if (cut == std::string::npos) cut = n.find('?');
    if (cut != std::string::npos) {
        tail = n.substr(cut);
        n.resize(cut);
    }
    char buf[MAX_PATH_CHARS];
    if (n.size() >= sizeof buf) return -1;
    strncpy_zero(buf, n.c_str(), sizeof buf);
    short path = 0;
    uint32_t type = 0;
    // The file is found by the full search with no type list, so any type may match.
    if (locatefile_extended(buf, &path, &type, nullptr, 0) != 0) return -1;
    char abs[MAX_PATH_CHARS], boot[MAX_PATH_CHARS];
    if (path_topathname(path, buf, abs) != 0 || path_nameconform(abs, boot, PATH_STYLE_SLASH, PATH_TYPE_BOOT) != 0)
        return -1;
    // Percent-encode every byte outside the characters a URL path may hold.
    static const char *keep = "-._~!$&'()*+,;=:@/";
    std::string out = "file://";
    for (const unsigned char *c = (const unsigned char *)boot; *c; ++c) {
        // Only ASCII letters and digits are kept as they are, since `isalnum` may accept high
        // bytes in some locales; e.g. a space becomes "%20".
        if (isalnum(*c) && *c < 0x80)
            out += (char)*c;
        else if (strchr(keep, *c))
            out += (char)*c;
        else {
            char hex[4];
            // Four bytes hold '%', two hex digits and the terminating NUL.
            snprintf(hex, sizeof hex, "%%%02X", *c);
            out += hex;
        }
    }
    out += tail;
    if (out.size() >= MAX_PATH_CHARS) return -1; // a URL is never cut
    // The copy includes the terminating NUL; the size check above guarantees it fits.
    memcpy(url, out.c_str(), out.size() + 1);
    return 0;
}

} // extern "C"
