// The cell answers of the dependencies and resolve-conflicts windows (see the header).
#include "jpatcherlib/projects/dependencies_cells.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "core/files/fileformat.h"
#include "core/files/filekind.h"
#include "core/files/fileops.h"
#include "core/files/locatefile.h"
#include "core/files/path.h"
#include "core/files/translation.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "jpatcherlib/model/jpatcher.h"
#include "jpatcherlib/model/jpatchercontroller.h"
#include "system/systime.h"

namespace {

// The folder type code, used both as a dependency's stored type and to restrict lookups to
// folders.
constexpr uint32_t kFold = NOX_FOURCC('f', 'o', 'l', 'd');

// Externals are told apart by type alone; the same test hides them in dependencies_isshown and
// strips their suffix in dependencies_searchname.
bool is_external_type(uint32_t type)
{
    return type == NOX_FOURCC('i', 'L', 'a', 'F') || type == NOX_FOURCC('i', 'N', 'o', 'X') ||
           type == NOX_FOURCC('k', 'z', '6', '4');
}

// Writes at most size - 1 characters plus a terminator; a null source writes an empty string, and
// a null buffer or a size of 0 or less writes nothing.
void copy_text(const char *from, char *text, long size)
{
    if (!text || size <= 0) return;
    std::snprintf(text, static_cast<size_t>(size), "%s", from ? from : "");
}

// The part of a source before its first ".noxpat".
std::string cut_source(const char *source)
{
    std::string s = source ? source : "";
    // Everything from the first ".noxpat" on is dropped: "main.noxpat" gives "main",
    // "a.noxpat.bak" gives "a", and a text without it is kept whole.
    size_t at = s.find(".noxpat");
    if (at != std::string::npos) s.erase(at);
    return s;
}

} // namespace

long dependencies_isshown(const t_dependency *d, long showobjects, long showfoldercontents)
{
    if (!d) return 0;
    // Explicit comes first, so an explicit dependency stays a row even when it is also folder-only
    // or an external.
    if (d->d_flags & DEPENDENCY_FLAG_EXPLICIT) return 1;
    if (!showfoldercontents && (d->d_flags & DEPENDENCY_FLAG_FROMONLYFOLDER)) return 0;
    if (!showobjects && is_external_type(static_cast<uint32_t>(d->d_type))) return 0;
    return 1;
}

long dependencies_filter(t_dependencylist *list, long showobjects, long showfoldercontents, long *rows, long room)
{
    long n = 0;
    for (long i = 0, count = dependencylist_getsize(list); i < count; i++) {
        if (!dependencies_isshown(dependencylist_getindex(list, i), showobjects, showfoldercontents)) continue;
        // Indices are written only while room lasts, but n keeps counting: with room 2 and 5 shown
        // rows, the answer is 5 and only the first two indices are filled.
        if (rows && n < room) rows[n] = i;
        n++;
    }
    return n;
}

void dependencies_typetext(const t_dependency *d, char *text, long size)
{
    if (!d) return copy_text("", text, size);
    uint32_t type = static_cast<uint32_t>(d->d_type);
    // Without a path the dependency was not found: the folder type reads "folder", any other type
    // "missing".
    if (!d->d_path) return copy_text(str_tr(type == kFold ? "folder" : "missing"), text, size);
    t_symbol *kind = nullptr;
    // The kind comes from the file name and type; a failed lookup, a null kind or an empty kind
    // name all read "unknown".
    if (filekind_getname_fromfilename(d->d_name ? d->d_name->name : "", type, &kind) != NOX_ERR_NONE || !kind ||
        !kind->name[0])
        return copy_text(str_tr("unknown"), text, size);
    // Symbols are unique, so this pointer comparison matches the kind named "object";
    // dependency_isfactoryexternal then splits it into the two object texts.
    if (kind == gensym("object"))
        return copy_text(str_tr(dependency_isfactoryexternal(d->d_name) ? "object" : "object (third-party)"), text,
                         size);
    copy_text(kind->name, text, size);
}

void dependencies_sourcename(t_symbol *source, char *text, long size)
{
    copy_text(cut_source(source ? source->name : "").c_str(), text, size);
}

void dependencies_sourcestext(const t_dependency *d, char *text, long size)
{
    std::string line;
    // Sources are joined by single spaces: "a.noxpat" and "b" give "a b"; a null source adds empty
    // text, so two null sources give one space.
    for (long i = 0; d && i < d->d_nsources; i++) {
        if (i) line += ' ';
        line += cut_source(d->d_sources[i] ? d->d_sources[i]->name : "");
    }
    copy_text(line.c_str(), text, size);
}

t_symbol *dependencies_storedname(const char *typed, long isfolder, uint32_t *type)
{
    std::string name = typed ? typed : "";
    uint32_t t = 0;
    // t starts at 0 and only fileformat_type can set it for a file, which gives the 0 a name
    // without a known suffix keeps.
    if (isfolder)
        t = kFold;
    else
        fileformat_type(name.c_str(), &t);
    if (type) *type = t;
    size_t cut = name.find_last_of("/:\\");
    // No separator, or a separator as the last character, keeps the text whole: "lib/" is stored
    // as "lib/".
    if (cut == std::string::npos || cut + 1 >= name.size()) return gensym(name.c_str());
    std::string last = name.substr(cut + 1);
    char found[MAX_PATH_CHARS] = {};
    // The search gets its own writable copy of the last component.
    std::snprintf(found, sizeof found, "%s", last.c_str());
    short path = 0;
    uint32_t foundtype = 0;
    bool onpath = false;
    // Folders are searched with the folder type as filter; files are filtered by their suffix type
    // when one is known, else by any type. "media/loop.wav" found on the search path is stored as
    // "loop.wav"; not found, as "media/loop.wav".
    if (t == kFold)
        onpath = locatefile_extended(found, &path, &foundtype, &t, 1) == 0;
    else
        onpath = locatefile_extended(found, &path, &foundtype, t ? &t : nullptr, t ? 1 : 0) == 0;
    return gensym(onpath ? last.c_str() : name.c_str());
}

void dependencies_searchname(const t_dependency *d, char *text, long size)
{
    std::string name = d && d->d_name ? d->d_name->name : "";
    // Only externals lose the text after their last "."; "abc.ext" gives "abc", and a name without
    // a dot is unchanged.
    if (d && is_external_type(static_cast<uint32_t>(d->d_type))) {
        size_t dot = name.rfind('.');
        if (dot != std::string::npos) name.erase(dot);
    }
    copy_text(name.c_str(), text, size);
}

namespace {

t_jpatchercontroller *controller_of(t_object *patcher)
{
    // Only an object of class "jpatcher" yields a controller; any other object gives null, and
    // each edit below then answers NOX_ERR_GENERIC.
    if (!patcher || object_classname(patcher) != gensym("jpatcher")) return nullptr;
    return reinterpret_cast<t_jpatchercontroller *>(reinterpret_cast<t_jpatcher *>(patcher)->p_controller);
}

} // namespace

t_noxerr dependencies_addexplicit(t_object *patcher, long folder)
{
    t_jpatchercontroller *c = controller_of(patcher);
    if (!c) return NOX_ERR_GENERIC;
    char name[64];
    // The number is the owner's own dependency count plus 1: with 2 own dependencies a new file
    // dependency is named "Dependency_3".
    std::snprintf(name, sizeof name, folder ? "Folder_%ld" : "Dependency_%ld",
                  jpatcher_getnumdependencies(reinterpret_cast<t_jpatcher *>(patcher)) + 1);
    return jpatchercontroller_adddependency(c, gensym(name), folder ? static_cast<long>(kFold) : 0);
}

long dependencies_canremove(const t_dependency *d)
{
    return d && (d->d_flags & DEPENDENCY_FLAG_EXPLICIT) ? 1 : 0;
}

t_noxerr dependencies_removeexplicit(t_object *patcher, const t_dependency *d)
{
    t_jpatchercontroller *c = controller_of(patcher);
    if (!c || !dependencies_canremove(d)) return NOX_ERR_GENERIC;
    // The controller edits by position, so the dependency is found again in the owner's own list
    // by name and type; not found answers NOX_ERR_GENERIC.
    long index = jpatcher_getdependencyindex(reinterpret_cast<t_jpatcher *>(patcher), d->d_name,
                                             static_cast<uint32_t>(d->d_type));
    if (index < 0) return NOX_ERR_GENERIC;
    return jpatchercontroller_removedependencyat(c, index);
}

t_noxerr dependencies_renameexplicit(t_object *patcher, t_dependency *d, const char *typed)
{
    t_jpatchercontroller *c = controller_of(patcher);
    if (!c || !dependencies_canremove(d) || !typed || !typed[0]) return NOX_ERR_GENERIC;
    long index = jpatcher_getdependencyindex(reinterpret_cast<t_jpatcher *>(patcher), d->d_name,
                                             static_cast<uint32_t>(d->d_type));
    if (index < 0) return NOX_ERR_GENERIC;
    uint32_t type = 0;
    // The folder flag comes from d's current type, so a folder dependency is stored again as a
    // folder.
    t_symbol *stored = dependencies_storedname(typed, static_cast<uint32_t>(d->d_type) == kFold, &type);
    t_noxerr err = jpatchercontroller_setdependencyat(c, index, stored, static_cast<long>(type));
    // The owner's list keeps the stored name while the row's name becomes the text as typed: typed
    // "media/loop.wav" found on the search path is stored as "loop.wav" yet shown as
    // "media/loop.wav".
    if (err == NOX_ERR_NONE) d->d_name = gensym(typed);
    return err;
}

void resolveconflicts_infostr(uint32_t type, t_atom_long date, t_atom_long size, char *text, long size_room)
{
    char when[128] = {};
    // Dates are local seconds; the formatter reads its record as universal time.
    t_datetime dt = {};
    systime_secondstodate(date + systime_seconds_behind_utc(), &dt);
    // When formatting fails the date text is empty and only the size part remains.
    if (sysdateformat_formatdatetime(&dt, SYSDATEFORMAT_RELATIVE, 0, when, sizeof when) != NOX_ERR_NONE) when[0] = 0;
    char amount[64] = {};
    if (type != NOX_FOURCC('i', 'N', 'o', 'X')) {
        // Integer division truncates: 1048576 bytes give " - 1 MB", 1572864 give " - 1 MB",
        // 1048575 give " - 1023 KB", and 1023 give " - 1023 bytes".
        if (size > 1048575)
            sprintf_tr(amount, sizeof amount, (" - %ld MB"), static_cast<long>(size / 1048576));
        else if (size >= 1024)
            sprintf_tr(amount, sizeof amount, (" - %ld KB"), static_cast<long>(size / 1024));
        else
            sprintf_tr(amount, sizeof amount, (" - %ld bytes"), static_cast<long>(size));
    }
    // The date comes first, then the size part, which already starts with " - ".
    if (text && size_room > 0) std::snprintf(text, static_cast<size_t>(size_room), "%s%s", when, amount);
}

const char *resolveconflicts_actiontext(long action)
{
    // The texts live in static strings so the returned pointer stays valid after return; the next
    // call for the same action rebuilds that string.
    static std::string device, disk;
    if (action == 2) {
        device = std::string("\xE2\x86\x90 ") + str_tr("Use Device Version");
        return device.c_str();
    }
    if (action == 3) {
        disk = std::string(str_tr("Use Disk Version")) + " \xE2\x86\x92";
        return disk.c_str();
    }
    return str_tr("Choose...");
}

void resolveconflicts_menuitem(long item, t_atom_long entrydate, t_atom_long diskdate, char *text, long size)
{
    char inner[128] = {};
    if (item == 1) {
        // The device version reads "Newer" only when its date is strictly later than the disk's.
        sprintf_tr(inner, sizeof inner, ("Use (%s) Device Version"),
                      str_tr(entrydate > diskdate ? "Newer" : "Older"));
        std::string s = std::string("\xE2\x86\x90 ") + inner;
        return copy_text(s.c_str(), text, size);
    }
    if (item == 2) {
        sprintf_tr(inner, sizeof inner, ("Use (%s) Disk Version"),
                      str_tr(diskdate > entrydate ? "Newer" : "Older"));
        std::string s = std::string(inner) + " \xE2\x86\x92";
        return copy_text(s.c_str(), text, size);
    }
    copy_text(str_tr("No Action"), text, size);
}

long resolveconflicts_menuindex(long action)
{
    // Actions 2 and 3 are the only ones with their own items; any other action shows item 0.
    return action == 2 ? 1 : action == 3 ? 2 : 0;
}

long resolveconflicts_actionfromindex(long index)
{
    return index == 1 ? 2 : index == 2 ? 3 : 0;
}

long resolveconflicts_isunresolvedaction(long action)
{
    return action != 2 && action != 3;
}

// Rows count only conflicting entries, from 1: with entries [conflict, no conflict, conflict], row
// 2 is the third entry; row 0 or a row past the last conflict gives null.
t_xpcentry *resolveconflicts_row(t_xpcoll *x, long row)
{
    if (!x || row < 1) return nullptr;
    long n = 0;
    for (long i = 0, count = xpcoll_getnumentries(x); i < count; i++) {
        t_xpcentry *e = xpcoll_getentry(x, i);
        if (e && xpcentry_isconflict(e) && ++n == row) return e;
    }
    return nullptr;
}
