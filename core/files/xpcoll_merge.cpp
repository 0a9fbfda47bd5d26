// Merging a collective with files on disk: every entry is compared with the file the search path
// finds under its name, an action is chosen per entry (which the resolve-conflicts window may
// change), and the merge writes the winning entries to disk, backing up what it replaces into a
// dated "discarded" folder.
//
// Entry names, the device name and the device-files folder name become file and folder names on
// disk: one that is not a plain file name (empty, ".", "..", holding "/" or NUL) is refused with an
// error naming it, and nothing is written for it, so a merge never writes outside its folders.
#include "core/files/xpcoll_internal.h"

#include <string.h>

#include "core/files/fileops.h"
#include "core/files/locatefile.h"
#include "core/files/path.h"
#include "core/files/searchpath.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/registry.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysstring.h"
#include "core/shell/post.h"
#include "system/systime.h"

using nox_xpcoll::Fields;

using nox_xpcoll::fcc;
using nox_xpcoll::st;

namespace
{

t_xpcoll_updatefn s_update = nullptr;

// The merge records of a collective, one per entry.
std::vector<XpcentryMerge> &records(t_xpcoll *x)
{
    XpcollState &s = st(x);
    if (s.merge.size() != s.entries.size()) s.merge.resize(s.entries.size());
    return s.merge;
}

// An entry's merge record, or null (an entry of no registered collective).
XpcentryMerge *record_of(const t_xpcentry *e, t_xpcoll **owner = nullptr)
{
    size_t i = 0;
    t_xpcoll *x = nox_xpcoll::owner_of(e, &i);
    if (!x) return nullptr;
    if (owner) *owner = x;
    return &records(x)[i];
}

long state_of(t_xpcoll *x, const t_xpcentry &e, const XpcentryMerge &m)
{
    if (!m.diskdate) return 1;
    uint64_t date = nox_xpcoll::details(x, &e).moddate;
    if (date < m.diskdate) return 3;
    if (m.diskdate < date) return 2;
    if (e.type == fcc("iNoX")) return 5;
    return e.size == m.disksize ? 5 : 4;
}

bool is_conflict(long state)
{
    return state == 2 || state == 3 || state == 4;
}

std::string fullname(short path, const char *name)
{
    char full[MAX_PATH_CHARS];
    if (path_toabsolutesystempath(path, name ? name : "", full)) return name ? name : "";
    return full;
}

struct Context {
    t_xpcoll *x = nullptr;
    t_object *client = nullptr;
    long flags = 0;
    t_symbol *device = nullptr;
    short destination = 0;
    std::string folder;
    short devicefiles = 0; // made on demand
    short subfolder = 0;
    short discarded = 0;
    bool triedfolders = false;
    bool trieddiscarded = false;
};

// The device-files folder and the device subfolder inside it (the folder itself with an empty
// device name); none without a folder name.
short device_subfolder(Context &c)
{
    if (c.triedfolders) return c.subfolder;
    c.triedfolders = true;
    if (c.folder.empty()) return 0;
    if (path_createfolder(c.destination, c.folder.c_str(), &c.devicefiles) || !c.devicefiles) return 0;
    if (!c.device->name[0])
        c.subfolder = c.devicefiles;
    else if (path_createfolder(c.devicefiles, c.device->name, &c.subfolder))
        c.subfolder = 0;
    return c.subfolder;
}

// "discarded/discarded_<local date and time>" in the device subfolder; none without one. Two
// merges in the same second share the folder.
short discarded_folder(Context &c)
{
    if (c.trieddiscarded) return c.discarded;
    c.trieddiscarded = true;
    short sub = device_subfolder(c), top = 0;
    if (!sub || path_createfolder(sub, "discarded", &top) || !top) return 0;
    t_datetime dt = {};
    systime_datetime(&dt);
    char name[64];
    snprintf(name, sizeof name, "discarded_%.4d-%.2d-%.2d_%.2d-%.2d-%.2d", (int)dt.year, (int)dt.month, (int)dt.day,
             (int)dt.hour, (int)dt.minute, (int)dt.second);
    if (path_createfolder(top, name, &c.discarded)) c.discarded = 0;
    return c.discarded;
}

// Writes an entry into a folder: a bundle rebuilt from its pieces, any other file copied, with the
// entry's date. 0 or -1.
short write_out(t_xpcoll *x, t_xpcentry *e, const char *name, short folder)
{
    if (e->type == fcc("iNoX")) return xpcoll_writemachoextern(x, e, name, name, folder, 1) ? -1 : 0;
    if (nox_xpcoll::write_entry(x, e, folder, name, e->type)) return -1;
    uint32_t date = nox_xpcoll::details(x, e).moddate;
    if (date) path_setfilemoddate(name, folder, date);
    return 0;
}

// Per-entry preparation: the disk twin, then the action.
void prepare(t_xpcoll *x, size_t i, long flags, bool &lowmissing, bool &haslow)
{
    t_xpcentry &e = st(x).entries[i];
    XpcentryMerge &m = records(x)[i];
    if ((e.flags & XPCENTRY_FLAG_MAIN) && !(flags & 1)) {
        m.action = 1;
        return;
    }
    bool low = (e.flags & XPCENTRY_FLAG_LOWPRIORITY) != 0;
    if (low) haslow = true;
    char name[MAX_PATH_CHARS];
    short path = 0;
    uint32_t type = 0;
    bool found = false;
    if (e.hasname && e.name.size() < MAX_FILENAME_CHARS) {
        strncpy_zero(name, std::string(e.name).c_str(), sizeof name);
        uint32_t types[1] = {e.type};
        found = locatefile_extended_flags(name, &path, &type, types, e.type ? 1 : 0, LOCATEFILE_NOCOLLECTIVES) == 0 &&
                path <= 0;
    }
    t_atom_long modified = 0;
    t_ptr_size size = 0;
    if (found && path_getfiledatesandsize(name, path, nullptr, &modified, nullptr, &size)) found = false;
    if (!found) {
        m.diskpath = 0;
        m.diskdate = 0;
        m.action = 2;
        if (low) lowmissing = true;
    } else {
        bool changed = (uint64_t)modified != m.diskdate || (uint32_t)size != m.disksize;
        m.diskdate = (uint64_t)modified;
        m.disksize = (uint32_t)size;
        m.diskpath = path;
        if (changed) m.action = low ? 1 : 2;
    }
    long state = state_of(x, e, m);
    if (state == 1) m.action = 2;
    if (state == 5) m.action = 1;
}

// Per-entry merge.
void merge_entry(Context &c, size_t i)
{
    t_xpcoll *x = c.x;
    t_xpcentry *e = &st(x).entries[i];
    if ((e->flags & XPCENTRY_FLAG_MAIN) && !(c.flags & 1)) return;
    if (xpcentry_ismachosubfile(e) || (e->flags & XPCENTRY_FLAG_RESOURCE)) return;
    std::string name = e->hasname ? std::string(e->name) : std::string();
    if (!nox_xpcoll::plain_file_name(name)) {
        error("xpcentry_merge: entry name %s is not a file name, not merged", name.c_str());
        return;
    }
    t_sysfile *f = nullptr;
    if (xpcoll_openentry(x, e, &f)) {
        error("xpcentry_merge: can't open entry %s\n", name.c_str());
        return;
    }
    XpcentryMerge m = records(x)[i];
    bool bundle = e->type == fcc("iNoX");
    if (m.action == 0) {
        bug("xpcentry_merge: mergeaction is unknown\n");
    } else if (m.action == 2) {
        if (m.diskpath < 0) {
            short discarded = discarded_folder(c);
            if (discarded) {
                std::string from = fullname(m.diskpath, name.c_str()), to = fullname(discarded, name.c_str());
                bool copied;
                if (bundle) {
                    copied = xpcoll_copymachoextern(x, e, discarded) == 0;
                } else {
                    copied = path_copyfile(m.diskpath, name.c_str(), discarded, name.c_str()) == 0;
                }
                if (copied)
                    post("copied original disk file from %s to %s\n", from.c_str(), to.c_str());
                else
                    error("error copying original disk file from %s to %s\n", from.c_str(), to.c_str());
            }
        }
        short sub = device_subfolder(c);
        short dest = m.diskpath;
        if (dest && (c.flags & 2)) {
            // Only a disk file inside the device subfolder is the entry's home.
            std::string home = sub ? fullname(sub, "") : std::string();
            std::string at = fullname(dest, "");
            if (home.empty() || at.compare(0, home.size(), home) != 0) dest = 0;
        }
        if (!dest) dest = sub;
        std::string where = fullname(dest, name.c_str());
        if (write_out(x, e, name.c_str(), dest) == 0) {
            post("file written to %s\n", where.c_str());
            if (e->type == fcc("JSON") && s_update) s_update(gensym(name.c_str()));
        } else {
            error("error writing file to %s\n", where.c_str());
        }
    } else if (m.action == 3) {
        if (e->type == fcc("JSON") && c.client) {
            // While the client updates, the disk file must be what it finds.
            st(x).flags |= 1;
            object_method(c.client, gensym("classupdate"), gensym(name.c_str()));
            if (x->state) st(x).flags &= ~(uint64_t)1;
        }
        short discarded = discarded_folder(c);
        if (discarded) {
            std::string backup = fullname(discarded, name.c_str());
            post("backing up file: %s\n", backup.c_str());
            if (write_out(x, e, name.c_str(), discarded)) error("unable to open file for writing: %s\n", backup.c_str());
        }
    }
    sysfile_close(f);
}

// The device's name: the main patcher's, else the client's "filename", "name" or "title", else a
// fresh unique name.
t_symbol *device_name(t_xpcoll *x, t_object *client)
{
    t_xpcentry *main = xpcoll_getnamedentry(x, nullptr);
    if (main && main->hasname && !main->name.empty()) return gensym(std::string(main->name).c_str());
    if (client) {
        for (const char *attr : {"filename", "name", "title"}) {
            t_symbol *s = object_attr_getsym(client, gensym(attr));
            if (s && s->name[0]) return s;
        }
    }
    t_symbol *u = symbol_unique();
    return u ? u : gensym("device");
}

} // namespace

extern "C" {

void xpcoll_setupdatehook(t_xpcoll_updatefn fn)
{
    s_update = fn;
}

long xpcoll_initmerge(t_xpcoll *x, long flags)
{
    if (!x || !x->state) return 0;
    st(x).conflictsdirty = true;
    bool lowmissing = false, haslow = false;
    records(x);
    for (size_t i = 0; i < st(x).entries.size(); ++i)
        prepare(x, i, flags, lowmissing, haslow);
    return (lowmissing ? 2 : 0) + (haslow ? 1 : 0);
}

long xpcoll_merge(t_xpcoll *x, t_object *client, short path, const char *foldername, long flags)
{
    if (!x || !x->state) return -1;
    Context c;
    c.x = x;
    c.client = client;
    c.flags = flags;
    c.destination = path;
    c.folder = foldername ? foldername : "";
    c.device = device_name(x, client);
    if (!c.folder.empty() && !nox_xpcoll::plain_file_name(c.folder)) {
        error("xpcoll_merge: folder name %s is not a file name, nothing merged", c.folder.c_str());
        return -1;
    }
    if (c.device->name[0] && !nox_xpcoll::plain_file_name(c.device->name)) {
        error("xpcoll_merge: device name %s is not a file name, nothing merged", c.device->name);
        return -1;
    }
    records(x);
    // Held for the walk: closing the last entry file of an unreferenced collective frees it.
    st(x).count++;
    for (size_t i = 0; i < st(x).entries.size(); ++i)
        merge_entry(c, i);
    st(x).count--;
    if (c.devicefiles) path_addpath(c.device->name[0] ? c.subfolder : c.devicefiles, 0, 0);
    return 0;
}

void xpcoll_updatenumconflicts(t_xpcoll *x)
{
    if (!x || !x->state) return;
    long conflicts = 0, unresolved = 0;
    std::vector<XpcentryMerge> &r = records(x);
    for (size_t i = 0; i < r.size(); ++i) {
        if (!is_conflict(state_of(x, st(x).entries[i], r[i]))) continue;
        conflicts++;
        if (r[i].action == 0) unresolved++;
    }
    st(x).numconflicts = conflicts;
    st(x).numunresolved = unresolved;
    st(x).conflictsdirty = false;
}

void xpcoll_dirtynumconflicts(t_xpcoll *x)
{
    if (x && x->state) st(x).conflictsdirty = true;
}

long xpcoll_numconflicts(t_xpcoll *x)
{
    if (!x || !x->state) return 0;
    if (st(x).conflictsdirty) xpcoll_updatenumconflicts(x);
    return st(x).numconflicts;
}

long xpcoll_numunresolvedconflicts(t_xpcoll *x)
{
    if (!x || !x->state) return 0;
    if (st(x).conflictsdirty) xpcoll_updatenumconflicts(x);
    return st(x).numunresolved;
}

long xpcoll_nummergeaction(t_xpcoll *x, long action)
{
    if (!x || !x->state) return 0;
    long n = 0;
    for (const XpcentryMerge &m : records(x))
        if (m.action == action) n++;
    return n;
}

long xpcoll_nummergeactionusecollective(t_xpcoll *x)
{
    return xpcoll_nummergeaction(x, 2);
}

long xpcoll_nummergeactionusedisk(t_xpcoll *x)
{
    return xpcoll_nummergeaction(x, 3);
}

long xpcoll_haslowpriority(t_xpcoll *x)
{
    if (!x || !x->state) return 0;
    for (const t_xpcentry &e : st(x).entries)
        if (e.flags & XPCENTRY_FLAG_LOWPRIORITY) return 1;
    return 0;
}

void xpcoll_renameentry(t_xpcoll *x, const char *oldname, const char *newname)
{
    if (!x || !x->state || !newname) return;
    t_xpcentry *e = xpcoll_getnamedentry(x, oldname);
    if (!e) return;
    XpcollState &s = st(x);
    // An entry made in memory needs nothing more: its fields answer the entry's own name.
    s.dir.setname(*e, s.dir.keep(newname));
    nox_xpcoll::reindex(s);
}

long xpcentry_mergestate(const t_xpcentry *e)
{
    t_xpcoll *x = nullptr;
    XpcentryMerge *m = record_of(e, &x);
    return m ? state_of(x, *e, *m) : 1;
}

long xpcentry_isconflict(const t_xpcentry *e)
{
    return is_conflict(xpcentry_mergestate(e)) ? 1 : 0;
}

long xpcentry_isunresolvedconflict(const t_xpcentry *e)
{
    return xpcentry_isconflict(e) && xpcentry_mergeaction(e) == 0 ? 1 : 0;
}

long xpcentry_mergeaction(const t_xpcentry *e)
{
    XpcentryMerge *m = record_of(e);
    return m ? m->action : 2;
}

void xpcentry_setmergeaction(t_xpcentry *e, long action)
{
    t_xpcoll *x = nullptr;
    XpcentryMerge *m = record_of(e, &x);
    if (!m) return;
    m->action = action;
    st(x).conflictsdirty = true;
}

} // extern "C"

void xpcentry_getversions(const t_xpcentry *e, t_atom_long *date, short *diskpath, t_atom_long *diskdate,
                          t_atom_long *disksize)
{
    t_xpcoll *x = nullptr;
    XpcentryMerge *m = e ? record_of(e, &x) : nullptr;
    if (date) *date = m ? (t_atom_long)nox_xpcoll::details(x, e).moddate : 0;
    if (diskpath) *diskpath = m ? m->diskpath : 0;
    if (diskdate) *diskdate = m ? (t_atom_long)m->diskdate : 0;
    if (disksize) *disksize = m ? (t_atom_long)m->disksize : 0;
}
