// Open collectives: the registry of volumes, opening from files, open files and named data, loading
// the patchers a collective marks, the lookups of the path and loader layers, opening an entry as a
// file, reference counting, and the temporary folders entries are extracted into.
#include "core/files/xpcoll_internal.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>

#include "core/files/fileformat.h"
#include "core/files/filekind.h"
#include "core/files/fileops.h"
#include "core/files/loader.h"
#include "core/files/locatefile.h"
#include "core/files/path.h"
#include "core/files/searchpath.h"
#include "core/files/sysfile.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/class.h"
#include "core/kernel/kernel_internal.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/registry.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/kernel/sysstring.h"
#include "core/sched/clock.h"
#include "core/sched/defer.h"
#include "core/sched/eventcontext.h"
#include "core/shell/post.h"
#include "core/shell/startup.h"
#include "system/resfile.h"

using nox_kernel_internal::as_method;
using nox_xpcoll::lowered;

using nox_xpcoll::fcc;
using nox_xpcoll::st;

namespace
{

// One minute: how long a named-data collective waits after a dereference before its clock checks
// whether it can be freed.
constexpr long k_latefree_ms = 60000;

t_noxclass *s_class = nullptr;
std::once_flag s_classonce;
std::vector<t_xpcoll *> s_registry; // in opening order
// Next volume id to hand out; xpcoll_init resets it to 10, and xpcoll_newvolid refuses once it
// reaches XPCOLL_MEMORY_PATH.
short s_nextvol = 10;
bool s_debug = false;
// Path id of the global "kzt" folder, or 0 when it could not be made; with 0, no instance folder
// is ever created.
short s_globaltemp = 0;
t_xpcoll *s_standalone = nullptr; // the standalone application's own collective

// ---- records -------------------------------------------------------------------------------------

// The name index: each name (A-Z ignoring case) leads to its first findable entry, later ones are
// chained, so a lookup keeps directory order without walking every entry.
void build_index(XpcollState &s)
{
    s.index.clear();
    s.index.reserve(s.entries.size());
    // -1 means no main entry; it becomes the first entry flagged MAIN that is not a resource.
    s.main = -1;
    // Holds the last index seen per name, so each new duplicate joins its chain in one step.
    // Example: three entries all named "a.txt" at 0, 1, 2 leave index["a.txt"] = 0, entry 0's
    // nextsame = 1 and entry 1's nextsame = 2.
    std::unordered_map<std::string_view, int32_t, nox_xpcoll::NameHash, nox_xpcoll::NameEqual> last;
    last.reserve(s.entries.size());
    for (size_t i = 0; i < s.entries.size(); ++i) {
        t_xpcentry &e = s.entries[i];
        e.nextsame = -1;
        // Resource entries are left out entirely: they are never found by name and never become
        // main.
        if (e.flags & XPCENTRY_FLAG_RESOURCE) continue;
        if (s.main < 0 && (e.flags & XPCENTRY_FLAG_MAIN)) s.main = (int32_t)i;
        if (!e.hasname) continue;
        auto it = last.find(e.name);
        if (it == last.end()) {
            s.index.emplace(e.name, (int32_t)i);
            last.emplace(e.name, (int32_t)i);
        } else {
            s.entries[(size_t)it->second].nextsame = (int32_t)i;
            it->second = (int32_t)i;
        }
    }
}

// Indexes one more entry (the last): it joins the end of its name's chain.
void index_add(XpcollState &s, size_t i)
{
    t_xpcentry &e = s.entries[i];
    e.nextsame = -1;
    if (e.flags & XPCENTRY_FLAG_RESOURCE) return;
    if (s.main < 0 && (e.flags & XPCENTRY_FLAG_MAIN)) s.main = (int32_t)i;
    if (!e.hasname) return;
    auto it = s.index.find(e.name);
    if (it == s.index.end()) {
        s.index.emplace(e.name, (int32_t)i);
        return;
    }
    // Unlike build_index there is no last-of-chain table here, so the chain is walked to its end;
    // this keeps directory order for the new duplicate.
    int32_t at = it->second;
    while (s.entries[(size_t)at].nextsame >= 0)
        at = s.entries[(size_t)at].nextsame;
    s.entries[(size_t)at].nextsame = (int32_t)i;
}

void free_method(t_xpcoll *x);

void define_class()
{
    std::call_once(s_classonce, [] {
        // No constructor is given: records are only made by object_alloc in new_record, and
        // free_method runs on object_free.
        t_noxclass *c =
            class_new("xpcoll", nullptr, as_method(free_method), (t_atom_long)sizeof(t_xpcoll), nullptr, 0);
        class_addmethod(c, as_method(xpcoll_reference), "fopen", atomtype_private, 0);
        class_addmethod(c, as_method(xpcoll_dereference), "fclose", atomtype_private, 0);
        // The merge's messages, sent by name.
        class_addmethod(c, as_method(xpcoll_initmerge), "initmerge", atomtype_private, 0);
        class_addmethod(c, as_method(xpcoll_numunresolvedconflicts), "numunresolvedconflicts", atomtype_private, 0);
        class_addmethod(c, as_method(xpcoll_numconflicts), "numconflicts", atomtype_private, 0);
        class_addmethod(c, as_method(xpcoll_nummergeaction), "nummergeaction", atomtype_private, 0);
        class_addmethod(c, as_method(xpcoll_nummergeactionusedisk), "nummergeactionusedisk", atomtype_private, 0);
        class_addmethod(c, as_method(xpcoll_nummergeactionusecollective), "nummergeactionusecollective",
                        atomtype_private, 0);
        class_addmethod(c, as_method(xpcoll_merge), "merge", atomtype_private, 0);
        class_addmethod(c, as_method(xpcoll_haslowpriority), "haslowpriority", atomtype_private, 0);
        class_addmethod(c, as_method(xpcoll_renameentry), "renameentry", atomtype_private, 0);
        class_register(gensym("nobox"), c);
        s_class = c;
    });
}

// The stem of a collective's name for its instance folder: cut at the last "." unless that is the
// first character.
std::string stem_of(const char *name)
{
    std::string s = nox_xpcoll::stem(name ? name : "");
    // The stem becomes part of a folder name: a separator would make it a path.
    std::replace(s.begin(), s.end(), '/', '_');
    return s;
}

// The instance folder is made on first use (the asset copy, the search path of a collective load, a
// caller asking for it): most collectives never need one, and every folder takes a path id for good.
short instance_folder(t_xpcoll *x)
{
    XpcollState &s = st(x);
    // An existing folder is reused; without a global temp folder the answer is 0.
    if (s.temppath || !s_globaltemp) return s.temppath;
    t_symbol *u = symbol_unique();
    std::string folder = stem_of(s.name ? s.name->name : "") + "_coll_" + (u ? u->name : "x");
    // A stem long enough to push the name to MAX_FILENAME_CHARS is dropped, leaving "coll_" and
    // the unique symbol's name.
    if (folder.size() >= MAX_FILENAME_CHARS) folder = std::string("coll_") + (u ? u->name : "x");
    short id = 0;
    // On failure temppath stays 0, so the next call tries again under a fresh unique name.
    if (path_createfolder(s_globaltemp, folder.c_str(), &id) == 0 && id) {
        s.temppath = id;
        s.tempfolder = folder;
    }
    return s.temppath;
}

// A new registered record with the next volume id; null (with an error) when no volume id is left.
t_xpcoll *new_record(const char *name, short vol)
{
    define_class();
    // A negative id is take_volid's failure, already reported; 0 is accepted and marks a
    // collective being written.
    if (vol < 0) return nullptr;
    auto *x = (t_xpcoll *)object_alloc(s_class);
    if (!x) return nullptr;
    // The state lives apart from the object; free_method deletes it and nulls x->state, which the
    // public calls test before use.
    x->state = new XpcollState;
    st(x).name = gensym(name ? name : "");
    st(x).vol = vol;
    // Registry order decides lookups by name: the earliest-opened collective holding a name wins.
    s_registry.push_back(x);
    return x;
}

short take_volid(const char *name)
{
    short v = xpcoll_newvolid();
    if (v < 0) error("%s: no more collectives can be opened (no volume id left)", name ? name : "");
    return v;
}

void free_method(t_xpcoll *x)
{
    if (!x->state) return;
    XpcollState &s = st(x);
    auto it = std::find(s_registry.begin(), s_registry.end(), x);
    if (it != s_registry.end()) s_registry.erase(it);
    if (s_standalone == x) s_standalone = nullptr;
    // The late-free clock is freed first, so it cannot fire on a record being torn down.
    if (s.latefree) clock_free(s.latefree);
    // A collective freed while being written was never ended: what it wrote is no collective, so
    // the safe write keeps the file it replaces and a file it created goes.
    bool unfinished = s.vol == 0 && s.source;
    if (unfinished) s.source->failed = 1;
    // The source file is closed here whoever opened it: once attached to the record, it belongs to
    // the record.
    if (s.source) sysfile_close(s.source);
    if (unfinished && s.created) path_deletefile(s.createdname.c_str(), s.createdpath);
    if (s.memory) sysmem_freehandle(s.memory);
    if (s.argv) sysmem_freeptr(s.argv);
    if (s.resfile) resfile_closenumber((short)s.resfile);
    // The instance folder goes with its collective.
    if (!s.tempfolder.empty() && s_globaltemp) path_deletefolder(s_globaltemp, s.tempfolder.c_str());
    delete x->state;
    x->state = nullptr;
}

void destroy(t_xpcoll *x)
{
    object_free(x);
}

void latefree_tick(void *arg)
{
    auto *x = (t_xpcoll *)arg;
    // The count is checked when the clock fires, not when it was set: a reference taken during the
    // minute keeps the collective.
    if (st(x).count <= 0) destroy(x);
}

// A file's length, or -1.
int64_t length_of(t_sysfile *f)
{
    int64_t n = 0;
    return sysfile_geteof_64(f, &n) ? -1 : n;
}

// The bytes of a memory file (a handle or a caller's pointer), or null.
char *memory_of(t_sysfile *f)
{
    if (!f || !(f->flags & (SYSFILE_MEM_HANDLE | SYSFILE_MEM_PTR)) || !f->memory) return nullptr;
    // The memory field points at the pointer to the bytes, so one dereference gives the bytes.
    return *(char **)f->memory;
}

bool is_collective_layout(uint32_t type)
{
    // In xpcoll_opensysfile only these three types are read as a directory; any other type becomes
    // a single-entry collective.
    return type == fcc("noxc") || type == fcc("kz@c") || type == fcc("kzfr");
}

// Reads the directory (or makes the single entry) and indexes it: 0, or the error.
long fill_directory(t_xpcoll *x, t_sysfile *f, uint32_t type, bool layout)
{
    XpcollState &s = st(x);
    if (layout) {
        long e = nox_xpcoll::read_directory(f, s.dir, s_debug, x, s.name->name);
        if (e) return e;
    } else {
        t_xpcentry e;
        s.dir.setname(e, s.dir.keep(s.name->name));
        e.type = type;
        int64_t n = length_of(f);
        // The size is clamped to 32 bits; an empty file or a failed length (-1) gives 0. Example:
        // a 5 GiB file gets size 4294967295.
        e.size = n > 0 ? (uint32_t)std::min<int64_t>(n, UINT32_MAX) : 0;
        // The single entry is marked for loading, so xpcoll_loadpatchers loads it when its type is
        // JSON, TEXT or noxb.
        e.flags = XPCENTRY_FLAG_LOAD;
        s.entries.push_back(std::move(e));
    }
    build_index(s);
    return 0;
}

// After the directory: the load (with load set) or only the asset copy.
void load_or_copy(t_xpcoll *x, long load, long argc, t_atom *argv)
{
    // A collective opened without load still gets its assets copied.
    if (load)
        xpcoll_load(x, argc, argv);
    else
        xpcoll_copyassets(x);
}

// The volume of the innermost paste context of kind 10 (a patcher loading from a collective), or 0;
// a context whose patcher has no volume is reported and passed by.
short loading_volume()
{
    for (t_eventcontext *c = eventcontext_get(); c; c = c->ec_previous) {
        if (c->ec_class != EVENTCONTEXT_CLASS_PASTE || !c->ec_object) continue;
        t_atom_long vol = object_attr_getlong(c->ec_object, gensym("vol"));
        // The accepted range is 1 through XPCOLL_MEMORY_PATH; any other value is reported, and the
        // search goes on to the enclosing context.
        if (vol > 0 && vol < XPCOLL_MEMORY_PATH + 1) return (short)vol;
        t_symbol *fn = object_attr_getsym(c->ec_object, gensym("filename"));
        post("bad trigger of collective load for patcher %s\n", fn ? fn->name : "");
    }
    return 0;
}

// The locate hook for the collective being loaded: the one-name step.
short loading_hook(char *name, short *outpath, uint32_t *outtype, const uint32_t *typelist, short ntypes,
                   long *placeholder)
{
    short vol = loading_volume();
    // The locate hooks answer 0 for found and 1 for not found.
    if (!vol) return 1;
    return xpcoll_filesearch(name, vol, outpath, outtype, typelist, ntypes, placeholder) == 0 ? 0 : 1;
}

short open_hook(char *name, short *outpath, uint32_t *outtype, const uint32_t *typelist, short ntypes,
                long *placeholder)
{
    // Volume 0 makes xpcoll_filesearch look the name up across all registered collectives.
    return xpcoll_filesearch(name, 0, outpath, outtype, typelist, ntypes, placeholder) == 0 ? 0 : 1;
}

long isresource_hook(short path)
{
    return xpcoll_sourcetype(path);
}

// The search path of a collective-load context: its collective's instance folder.
long contextsearch_hook(t_eventcontext *c, long *count, short **ids)
{
    if (!c || c->ec_class != EVENTCONTEXT_CLASS_PASTE || !c->ec_object) return 0;
    t_atom_long vol = object_attr_getlong(c->ec_object, gensym("vol"));
    t_xpcoll *x = vol > 0 ? xpcoll_fromvolid((short)vol) : nullptr;
    // Asking for the instance folder creates it on demand; without one, the context adds no search
    // path.
    if (!x || !instance_folder(x)) return 0;
    auto *a = (short *)sysmem_newptr(sizeof(short));
    if (!a) return 0;
    // A one-element array holding the instance folder's path id, allocated with sysmem_newptr.
    a[0] = st(x).temppath;
    *ids = a;
    *count = 1;
    return 1;
}

void *loader_open_hook(const char *name, short path, uint32_t type, long show, long argc, t_atom *argv)
{
    return xpcoll_open(name, path, type, show, argc, argv);
}

// Makes the global temporary folder "kzt" afresh; an item of that name that is not a folder (a
// symbolic link among them) is removed, never followed.
short make_global_temp()
{
    short tmp = path_tempfolder();
    char base[MAX_PATH_CHARS];
    // No temp folder, or one without a system path: reported with error number -1, and the global
    // temp stays 0.
    if (!tmp || path_toabsolutesystempath(tmp, "", base)) {
        cpost("error %d creating folder %s\n", -1, "kzt");
        return 0;
    }
    // Example: a base "/tmp" gives "/tmp/kzt", and a base "/tmp/" gives "/tmp/kzt" too.
    std::string p = std::string(base) + (base[0] && base[strlen(base) - 1] == '/' ? "" : "/") + "kzt";
    struct stat sb;
    if (lstat(p.c_str(), &sb) == 0) {
        if (S_ISDIR(sb.st_mode))
            path_deletefolder(tmp, "kzt");
        else
            unlink(p.c_str());
    }
    short id = 0;
    short e = path_createfolder(tmp, "kzt", &id);
    if (e || !id) {
        cpost("error %d creating folder %s\n", (int)(e ? e : -1), "kzt");
        return 0;
    }
    t_sysfile *f = nullptr;
    // A one-byte file "oobo" is written into the fresh folder; a failure to write it is ignored.
    if (path_createsysfile("oobo", id, 0, &f) == 0 && f) {
        t_ptr_size n = 1;
        sysfile_write(f, &n, "o");
        sysfile_close(f);
    }
    return id;
}

long load_entry(t_xpcoll *x, t_xpcentry &e)
{
    XpcollState &s = st(x);
    t_noxerr err = 0;
    std::string name(e.name);
    // The entry is loaded by name with the collective's volume as its path, passing the arguments
    // stored by xpcoll_loadpatchers.
    auto *o = (t_object *)fileload_extended(name.c_str(), s.vol, e.type, s.argc, s.argv, &err);
    // With a client callback set, its result replaces the default one, and no "frontcoll" message
    // is sent.
    if (s.client) return s.client(s.clientarg, x, o);
    if (o && s.loading && object_getmethod(o, gensym("frontcoll"))) {
        long flag = g_nox_singleplay ? 1 : 0;
        // Sent only while xpcoll_loadpatchers runs, and only to objects that answer "frontcoll";
        // the flag is 1 in a standalone application.
        object_method(o, gensym("frontcoll"), x, (void *)(t_ptr_int)flag);
    }
    // 0 when an object came back, -1 otherwise.
    return o ? 0 : -1;
}

// An old resource-file collective: the resources of the file's resource map are its entries.
t_xpcoll *open_resource_file(const char *name, short path, long load, long argc, t_atom *argv)
{
    short number = 0;
    if (path_opendataforkresfile(path, name, &number) || !number) {
        error("%s: error opening file", name);
        return nullptr;
    }
    // The volume id is taken only after the resource file opened; if the record cannot be made,
    // the file number is closed again.
    short vol = take_volid(name);
    t_xpcoll *x = new_record(name, vol);
    if (!x) {
        resfile_closenumber(number);
        error("%s: error opening file", name);
        return nullptr;
    }
    XpcollState &s = st(x);
    s.resfile = number;
    s.sourcepath = path;
    // A negative argument count with a folder path names the source path instead.
    if (path > 0 && (short)argc < 0) {
        // Example: path 5 with argc -3 gives source path -3 and no arguments.
        s.sourcepath = (short)argc;
        argc = 0;
    }
    // Any other negative count means no arguments.
    if (argc < 0) argc = 0;
    xpcoll_resdirectory(x);
    load_or_copy(x, load, argc, argv);
    return x;
}

} // namespace

extern "C" {

// ---- start-up --------------------------------------------------------------------------------------

void xpcoll_init(void)
{
    define_class();
    // Volume ids restart at 10 on every start-up.
    s_nextvol = 10;
    // Collectives left from an earlier start-up of this process (tests start more than once).
    xpcoll_freeall_internal();
    s_globaltemp = make_global_temp();
    static const t_locatefile_collectivehooks hooks = {open_hook, loading_hook, isresource_hook};
    locatefile_setcollectivehooks(&hooks);
    t_loader_hooks lh;
    // The loader's current hooks are read first, so only the collective opener is replaced.
    loader_gethooks(&lh);
    lh.xpcoll_open = loader_open_hook;
    loader_sethooks(&lh);
    t_path_contextsearch coll = nullptr;
    t_path_projectsearch project = nullptr;
    // The project search hook is kept as it was; only the context search hook is replaced.
    path_getcontextsearchhooks(&coll, &project);
    path_setcontextsearchhooks(contextsearch_hook, project);
}

void xpcoll_close(void) {}
void xpcoll_inittemppath(void) {}
void xpcoll_addtemppathtosearchpath(void) {}
void xpcoll_deltempfiles(void) {}

void xpcoll_setdebug(long flag)
{
    s_debug = flag != 0;
}

// ---- opening -------------------------------------------------------------------------------------

t_xpcoll *xpcoll_open(const char *name, short path, uint32_t type, long load, long argc, t_atom *argv)
{
    if (!name) return nullptr;
    // Every type other than "kz@c" is opened as a resource-file collective.
    if (type != fcc("kz@c")) return open_resource_file(name, path, load, argc, argv);
    t_sysfile *f = nullptr;
    if (path_opensysfile(name, path, &f, 1) || !f) {
        error("%s: error opening file", name);
        return nullptr;
    }
    short vol = take_volid(name);
    t_xpcoll *x = new_record(name, vol);
    if (!x) {
        sysfile_close(f);
        error("%s: error opening file", name);
        return nullptr;
    }
    st(x).source = f;
    st(x).sourcelength = length_of(f);
    st(x).sourcepath = path;
    long e = fill_directory(x, f, type, true);
    if (e) {
        error("%s: error %d making directory", name, (int)e);
        // destroy closes f through free_method, since f is already the record's source; the volume
        // id stays used.
        destroy(x);
        return nullptr;
    }
    load_or_copy(x, load, argc, argv);
    return x;
}

t_xpcoll *xpcoll_opensysfile(const char *name, uint32_t type, t_sysfile *file, long load, long argc,
                             t_atom *argv)
{
    if (!name || !file) return nullptr;
    short vol = take_volid(name);
    t_xpcoll *x = new_record(name, vol);
    if (!x) {
        error("%s: error opening file", name);
        return nullptr;
    }
    // The source is marked as memory, so xpcoll_openentry reads entries from the bytes of the
    // given file rather than reopening a path.
    st(x).sourcepath = XPCOLL_MEMORY_PATH;
    long e = fill_directory(x, file, type, is_collective_layout(type));
    if (e) {
        error("%s: error %d making directory", name, (int)e);
        destroy(x); // the caller's file is not attached yet: it stays the caller's
        return nullptr;
    }
    st(x).source = file;
    st(x).sourcelength = length_of(file);
    load_or_copy(x, load, argc, argv);
    return x;
}

t_xpcoll *xpcoll_fromnameddata(t_handle h, long create, const char *name)
{
    if (!name) return nullptr;
    // A collective already holding an entry of this name is returned instead of making a second
    // one, even with create set.
    if (t_xpcoll *x = xpcoll_fromname(name)) return x;
    if (!h || !create) return nullptr;
    t_ptr_size n = sysmem_handlesize(h);
    // The copy is at least 16 bytes, zero-filled past the data. Example: a 4-byte handle gives a
    // 16-byte copy whose entry still has size 4.
    t_handle mem = sysmem_newhandle(std::max<t_ptr_size>(16, n));
    if (!mem) return nullptr;
    memset(*mem, 0, std::max<t_ptr_size>(16, n));
    if (n) memcpy(*mem, *h, n);
    short vol = take_volid(name);
    t_symbol *u = symbol_unique();
    // The record takes a unique symbol's name; the given name goes to its one entry, which is what
    // xpcoll_fromname finds.
    t_xpcoll *x = new_record(u ? u->name : name, vol);
    if (!x) {
        sysmem_freehandle(mem);
        return nullptr;
    }
    XpcollState &s = st(x);
    s.memory = mem;
    s.sourcepath = XPCOLL_MEMORY_PATH;
    // SYSFILE_NEVER_FREE leaves the copy to free_method, which frees s.memory after closing the
    // source.
    sysfile_openhandle(mem, SYSFILE_NEVER_FREE, &s.source);
    s.sourcelength = s.source ? length_of(s.source) : 0;
    // Only named-data collectives get the late-free clock, which makes the last dereference wait a
    // minute.
    s.latefree = clock_new(x, latefree_tick);
    t_xpcentry e;
    s.dir.setname(e, s.dir.keep(name));
    fileformat_filetype(name, 0, &e.type, nullptr, 0, 0);
    e.offset = 0;
    e.size = (uint32_t)n;
    s.entries.push_back(std::move(e));
    build_index(s);
    return x;
}

void xpcoll_reference(t_xpcoll *x)
{
    // Calls on null records or records whose state is gone are ignored.
    if (!x || !x->state) return;
    st(x).count++;
    // A new reference cancels a pending late free.
    if (st(x).latefree) clock_unset(st(x).latefree);
}

void xpcoll_dereference(t_xpcoll *x)
{
    if (!x || !x->state) return;
    XpcollState &s = st(x);
    s.count--;
    // With the clock, every dereference restarts the minute whatever the count, and the tick
    // decides; without it, the collective is freed as soon as the count reaches 0.
    if (s.latefree)
        clock_delay(s.latefree, k_latefree_ms);
    else if (s.count <= 0)
        destroy(x);
}

void xpcoll_setclientcallback(t_xpcoll *x, void *arg, t_xpcoll_clientfn fn)
{
    if (!x || !x->state) return;
    st(x).clientarg = arg;
    st(x).client = fn;
}

// ---- loading -------------------------------------------------------------------------------------

long xpcoll_loadpatchers(t_xpcoll *x, long argc, t_atom *argv)
{
    if (!x || !x->state) return -1;
    XpcollState &s = st(x);
    // Arguments of an earlier load are dropped; the new atoms are copied shallowly and kept for
    // load_entry.
    if (s.argv) sysmem_freeptr(s.argv);
    s.argv = nullptr;
    s.argc = 0;
    if (argc > 0 && argv) {
        s.argv = (t_atom *)sysmem_newptr(sizeof(t_atom) * (size_t)argc);
        if (s.argv) {
            memcpy(s.argv, argv, sizeof(t_atom) * (size_t)argc);
            s.argc = argc;
        }
    }
    s.loading = true;
    long result = 0;
    // The walks go by index: a load may open further collectives, never change this one's entries.
    for (size_t i = 0; x->state && i < st(x).entries.size(); ++i) {
        t_xpcentry &e = st(x).entries[i];
        // First pass: TEXT entries whose first five characters equal "init*", compared ignoring
        // A-Z case, load before the others.
        if (e.type == fcc("TEXT") && nox_xpcoll::NameEqual()(e.name.substr(0, 5), "init*")) result = load_entry(x, e);
    }
    for (size_t i = 0; x->state && i < st(x).entries.size(); ++i) {
        t_xpcentry &e = st(x).entries[i];
        if ((e.flags & XPCENTRY_FLAG_LOAD) &&
            (e.type == fcc("JSON") || e.type == fcc("TEXT") || e.type == fcc("noxb")))
            result = load_entry(x, e);
    }
    if (x->state) st(x).loading = false;
    // The result is that of the last entry loaded, not the first failure.
    return result;
}

long xpcoll_load(t_xpcoll *x, long argc, t_atom *argv)
{
    if (!x || !x->state) return -1;
    // The asset copy runs before the patchers load; its result is not part of the return value.
    xpcoll_copyassets(x);
    // Raised for the load, so a patcher freed meanwhile does not free the collective under it.
    st(x).count++;
    long r = xpcoll_loadpatchers(x, argc, argv);
    st(x).count--;
    return r;
}

long xpcoll_copyresources(t_xpcoll *x)
{
    // Resource entries go to the application's temporary resource file, which does not exist here.
    return x && x->state ? 0 : -1;
}

long xpcoll_copyjavastuff(t_xpcoll *x)
{
    if (!x || !x->state) return -1;
    XpcollState &s = st(x);
    long result = 0;
    for (size_t i = 0; i < s.entries.size(); ++i) {
        t_xpcentry &e = s.entries[i];
        if (!e.hasname) continue;
        t_symbol *kind = nullptr;
        // Only entries whose file kind resolves to "java" are copied.
        if (filekind_getname_fromfilename(e.name.data(), e.type, &kind) || kind != gensym("java")) continue;
        // The entry name becomes a file name in the instance folder, so empty names, ".", "..", or
        // names containing "/" are refused and counted as a failure.
        if (!nox_xpcoll::plain_file_name(e.name)) {
            error("%s: entry name is not a file name, not copied", e.name.data());
            result = -1;
            continue;
        }
        // Without an instance folder the entry is skipped, not counted as a failure.
        if (!instance_folder(x)) continue;
        t_sysfile *in = nullptr, *out = nullptr;
        if (xpcoll_openentry(x, &e, &in)) {
            result = -1;
            continue;
        }
        if (path_createsysfile(e.name.data(), s.temppath, e.type, &out) == 0) {
            // Exactly the entry's size is copied; a failed copy or close marks the result.
            if (sysfile_spoolcopy_64(in, out, e.size) || sysfile_close(out)) result = -1;
        } else
            result = -1;
        sysfile_close(in);
    }
    return result;
}

long xpcoll_copylibraries(t_xpcoll *x)
{
    return x && x->state ? 0 : -1;
}

long xpcoll_copyassets(t_xpcoll *x)
{
    if (!x || !x->state) return -1;
    st(x).count++;
    long r = xpcoll_copyresources(x);
    long j = xpcoll_copyjavastuff(x);
    st(x).count--;
    // xpcoll_copyresources gives 0 for any live record, so the result is in practice the Java
    // copy's.
    return r ? r : j;
}

// ---- lookups -------------------------------------------------------------------------------------

t_xpcoll *xpcoll_fromvolid(short vol)
{
    if (vol <= 0) return nullptr;
    for (t_xpcoll *x : s_registry)
        if (st(x).vol == vol) return x;
    return nullptr;
}

short xpcoll_getvol(t_xpcoll *x)
{
    return x && x->state ? st(x).vol : 0;
}

short xpcoll_newvolid(void)
{
    // Volume ids stay positive and below the memory marker; they are never reused.
    if (s_nextvol <= 0 || s_nextvol >= XPCOLL_MEMORY_PATH) return -1;
    return s_nextvol++;
}

short xpcoll_voltoname(short vol, char *dst)
{
    t_xpcoll *x = xpcoll_fromvolid(vol);
    if (!x || !dst) return -1;
    // The name is copied into at most MAX_FILENAME_CHARS bytes of dst.
    strncpy_zero(dst, st(x).name->name, MAX_FILENAME_CHARS);
    return 0;
}

t_xpcoll *xpcoll_fromname(const char *name)
{
    if (!name) return nullptr;
    for (t_xpcoll *x : s_registry) {
        // Collectives being written (volume 0) are no volume: the name search passes them by.
        if (st(x).vol <= 0 || (st(x).flags & 1)) continue;
        if (xpcoll_getnamedentry(x, name)) return x;
    }
    return nullptr;
}

t_xpcentry *xpcoll_getnamedentry_lowercase(t_xpcoll *x, const char *name)
{
    if (!x || !x->state) return nullptr;
    XpcollState &s = st(x);
    // A null name asks for the main entry.
    if (!name) return s.main >= 0 ? &s.entries[(size_t)s.main] : nullptr;
    // The index ignores case; a name given as lowered that is not finds nothing, as it never did.
    std::string_view n(name);
    // Example: "song.json" finds an entry "Song.json", but "Song.json" finds nothing here.
    if (nox_xpcoll::hasupper(n)) return nullptr;
    auto it = s.index.find(n);
    return it == s.index.end() ? nullptr : &s.entries[(size_t)it->second];
}

t_xpcentry *xpcoll_getnamedentry(t_xpcoll *x, const char *name)
{
    if (!name) return xpcoll_getnamedentry_lowercase(x, nullptr);
    if (!x || !x->state) return nullptr;
    XpcollState &s = st(x);
    auto it = s.index.find(std::string_view(name)); // the index ignores A-Z case
    return it == s.index.end() ? nullptr : &s.entries[(size_t)it->second];
}

t_xpcentry *xpcoll_gettypenamedentry(t_xpcoll *x, const char *name, uint32_t type)
{
    t_xpcentry *e = xpcoll_getnamedentry(x, name);
    // Type 0, or no entry of that name: the plain lookup stands.
    if (!type || !e) return e;
    XpcollState &s = st(x);
    if (!name) {
        // The main patcher of that type.
        for (t_xpcentry &c : s.entries)
            if ((c.flags & XPCENTRY_FLAG_MAIN) && !(c.flags & XPCENTRY_FLAG_RESOURCE) && c.type == type) return &c;
        return nullptr;
    }
    // The chain is walked in directory order, so the first entry of the name with the wanted type
    // is returned.
    while (e) {
        if (e->type == type) return e;
        e = e->nextsame >= 0 ? &s.entries[(size_t)e->nextsame] : nullptr;
    }
    return nullptr;
}

long xpcoll_hasname(t_xpcoll *x, const char *name, uint32_t type)
{
    return xpcoll_gettypenamedentry(x, name, type) ? 1 : 0;
}

void xpcoll_getmatchingentries(t_xpcoll *x, const char *part, t_xpcentry ***entries, long *count)
{
    if (count) *count = 0;
    if (entries) *entries = nullptr;
    if (!x || !x->state || !part || !entries || !count) return;
    // Substring match ignoring case. Example: "Syn" matches "mysynth.json".
    std::string p = lowered(part);
    std::vector<t_xpcentry *> found;
    std::string l;
    for (t_xpcentry &e : st(x).entries) {
        if (!e.hasname) continue;
        l = lowered(e.name);
        if (l.find(p) != std::string::npos) found.push_back(&e);
    }
    if (found.empty()) return;
    // The caller gets a sysmem_newptr array; with no match, entries stays null and count 0.
    auto **a = (t_xpcentry **)sysmem_newptr(sizeof(t_xpcentry *) * found.size());
    if (!a) return;
    std::copy(found.begin(), found.end(), a);
    *entries = a;
    *count = (long)found.size();
}

short xpcoll_searchopen(t_xpcoll *x, const char *name, t_xpcentry **entry, t_xpcoll **coll)
{
    t_xpcentry *e = xpcoll_getnamedentry(x, name);
    if (!e) return 0;
    if (entry) *entry = e;
    if (coll) *coll = x;
    return 1;
}

short xpcoll_filesearch(const char *name, short vol, short *path, uint32_t *type, const uint32_t *types,
                        short ntypes, long *lowpriority)
{
    // A nonzero volume restricts the search to that collective; 0 searches by name in registry
    // order.
    t_xpcoll *x = vol ? xpcoll_fromvolid(vol) : xpcoll_fromname(name);
    if (!x || st(x).vol == 0) return -1;
    t_xpcentry *e = xpcoll_getnamedentry(x, name);
    if (!e) return -1;
    // With no type list, every type is accepted; with one, the entry's type must be in it.
    if (ntypes > 0 && types) {
        bool listed = false;
        for (short i = 0; i < ntypes; ++i)
            listed = listed || types[i] == e->type;
        if (!listed) return -1;
    }
    // The path id reported for an entry is its collective's volume.
    if (path) *path = st(x).vol;
    if (type) *type = e->type;
    if (lowpriority) *lowpriority = (e->flags & XPCENTRY_FLAG_LOWPRIORITY) ? 1 : 0;
    return 0;
}

short event_locatefile_collectiveload(char *name, short *path, uint32_t *type, const uint32_t *types,
                                      short ntypes)
{
    if (!name) return 1;
    short vol = loading_volume();
    if (!vol) return 1;
    long low = 0;
    bool lowseen = false;
    if (xpcoll_filesearch(name, vol, path, type, types, ntypes, &low) == 0) {
        // A low-priority match stops the search: no suffixed names are tried and the caller gets
        // 1, so it can still prefer a disk file.
        if (!low) return 0;
        lowseen = true;
    }
    char suffix[MAX_FILENAME_CHARS];
    fileformat_typesuffix(name, suffix, types, ntypes);
    // When fileformat_typesuffix yields a suffix for the name, no suffixed variants are tried.
    if (suffix[0]) return 1;
    for (short i = 0; types && i < ntypes && !lowseen; ++i) {
        t_symbol *s[FILEFORMAT_MAXSUFFIXES];
        long n = 0;
        fileformat_typetosuffix(types[i], s, &n);
        for (long k = 0; k < n && k < FILEFORMAT_MAXSUFFIXES && !lowseen; ++k) {
            if (!fileformat_subok(s[k]->name)) continue;
            // Example: name "synth" and suffix ".json" try "synth.json".
            std::string tried = std::string(name) + s[k]->name;
            if (tried.size() >= MAX_FILENAME_CHARS) continue;
            if (xpcoll_filesearch(tried.c_str(), vol, path, type, types, ntypes, &low) == 0) {
                // The caller's name is rewritten to the suffixed one, even when the match is low
                // priority.
                strncpy_zero(name, tried.c_str(), MAX_FILENAME_CHARS);
                if (!low) return 0;
                lowseen = true;
            }
        }
    }
    // Not found, or only a low-priority match: the caller searches on and may prefer a disk file.
    return 1;
}

short xpcoll_gettype(const char *name, short vol, const uint32_t *types, short ntypes, uint32_t *type)
{
    // Only the collective of that volume: volume 0 would search them all.
    if (vol <= 0) return -1;
    return xpcoll_filesearch(name, vol, nullptr, type, types, ntypes, nullptr);
}

short xpcoll_openfile(const char *name, short vol, t_sysfile **file, short permission)
{
    if (!file) return -1;
    *file = nullptr;
    t_xpcoll *x = xpcoll_fromvolid(vol);
    if (x) {
        t_xpcentry *e = xpcoll_getnamedentry(x, name);
        return e ? xpcoll_openentry(x, e, file) : -1;
    }
    if (!name) return -1;
    char buf[MAX_PATH_CHARS];
    strncpy_zero(buf, name, sizeof buf);
    short path = 0;
    uint32_t type = 0;
    // A positive path, which the lookups here report for collective volumes, is refused; only a
    // file located on disk is opened.
    if (locatefile_extended(buf, &path, &type, nullptr, -1) || path > 0) return -1;
    return path_opensysfile(buf, path, file, permission) ? -1 : 0;
}

short xpcoll_openentry(t_xpcoll *x, t_xpcentry *e, t_sysfile **file)
{
    if (!x || !x->state || !e || !file) return -1;
    *file = nullptr;
    XpcollState &s = st(x);
    if (s.resfile) {
        // The resource of the entry's type and id, read from the collective's resource file.
        t_resfile *rf = resfile_fromnumber((short)s.resfile);
        nox_xpcoll::Fields d = nox_xpcoll::details(x, e);
        uint32_t rtype = d.rsrctype ? d.rsrctype : e->type; // "iLaF" entries hold "nOxL" resources
        // A negative size fails the open.
        long size = resfile_getsize(rf, rtype, d.rsrcid);
        if (size < 0) return -1;
        t_handle h = sysmem_newhandle((t_ptr_size)size);
        if (!h) return -1;
        t_sysfile *rfile = nullptr;
        // SYSFILE_OWNS_MEMORY hands the handle to the file; it is freed here only when the read or
        // the open fails.
        if (resfile_read(rf, rtype, d.rsrcid, *h, (size_t)size) ||
            sysfile_openhandle(h, SYSFILE_OWNS_MEMORY, &rfile)) {
            sysmem_freehandle(h);
            return -1;
        }
        // Every opened entry file holds a reference to its collective and carries the collective
        // as its object.
        xpcoll_reference(x);
        sysfile_setobject(rfile, &x->ob);
        *file = rfile;
        return 0;
    }
    // Computed in 64 bits so offset plus size cannot wrap. Example: offset 4294967280 and size 32
    // give 4294967312, beyond any 32-bit length.
    uint64_t end = (uint64_t)e->offset + e->size;
    t_sysfile *f = nullptr;
    if (s.sourcepath == XPCOLL_MEMORY_PATH) {
        char *mem = memory_of(s.source);
        if (!mem || (int64_t)end > s.sourcelength) return -1;
        // Memory source: the file covers only the entry's slice of the bytes.
        if (sysfile_openptrsize(mem + e->offset, e->size, 0, &f)) return -1;
    } else {
        if (!s.source || (int64_t)end > s.sourcelength) return -1;
        // A disk source is reopened by its name and source path as a separate file, then narrowed
        // to the entry's range.
        if (path_opensysfile(s.name->name, s.sourcepath, &f, 1) || !f) return -1;
        if (sysfile_subfile_64(f, e->offset, e->size)) {
            sysfile_close(f);
            return -1;
        }
    }
    // An empty decryptor name means the entry is read as stored.
    std::string decryptor = nox_xpcoll::decryptor(s.dir, *e);
    if (!decryptor.empty()) {
        // A class named by the file: its constructor may read words, so all eight are passed, null.
        t_object *d = (t_object *)object_new_imp(gensym("nobox"), gensym(decryptor.c_str()), nullptr, nullptr, nullptr,
                                                 nullptr, nullptr, nullptr, nullptr, nullptr);
        t_handle h = nullptr;
        if (d) {
            // The "decrypt" method writes a handle; no object, no such method, or no handle all
            // end in the error below.
            if (method m = object_getmethod(d, gensym("decrypt"))) m(d, f, &h);
            object_free(d);
        }
        // The stored file is closed either way; the decrypted handle replaces it.
        sysfile_close(f);
        f = nullptr;
        if (!h) {
            error("Unable to open entry %s", std::string(e->name).c_str());
            return -1;
        }
        if (sysfile_openhandle(h, SYSFILE_OWNS_MEMORY, &f)) {
            sysmem_freehandle(h);
            return -1;
        }
    }
    xpcoll_reference(x);
    sysfile_setobject(f, &x->ob);
    *file = f;
    return 0;
}

short xpcoll_gettemppath_forinstance(t_xpcoll *x)
{
    return x && x->state ? instance_folder(x) : 0;
}

long xpcoll_istemppath(short path)
{
    // Only the global folder itself counts; instance folders inside it have their own path ids.
    return path && path == s_globaltemp ? 1 : 0;
}

short xpcoll_seek(t_xpcoll *x, long offset)
{
    if (!x || !x->state || !st(x).source) return -1;
    // Relative to the current position.
    return sysfile_setpos_64(st(x).source, SYSFILE_FROMMARK, offset) ? -1 : 0;
}

short xpcoll_seekto(t_xpcoll *x, long offset)
{
    if (!x || !x->state || !st(x).source) return -1;
    // From the start of the source.
    return sysfile_setpos_64(st(x).source, SYSFILE_FROMSTART, offset) ? -1 : 0;
}

t_xpcoll *xpcoll_resfile(long number)
{
    // Resource number 0 never matches, since records without a resource file keep 0.
    if (!number) return nullptr;
    for (t_xpcoll *x : s_registry)
        if (st(x).resfile == number) return x;
    return nullptr;
}

long xpcoll_sourcetype(short vol)
{
    t_xpcoll *x = xpcoll_fromvolid(vol);
    // 1 only for a collective opened from a resource file.
    return x && st(x).resfile ? 1 : 0;
}

// ---- entries -------------------------------------------------------------------------------------

const char *xpcentry_getname(const t_xpcentry *e)
{
    return e && e->hasname ? e->name.data() : nullptr; // kept NUL-terminated
}
uint32_t xpcentry_gettype(const t_xpcentry *e)
{
    return e ? e->type : 0;
}
long xpcentry_getflags(const t_xpcentry *e)
{
    return e ? (long)e->flags : 0;
}
uint32_t xpcentry_getsize(const t_xpcentry *e)
{
    return e ? e->size : 0;
}
uint32_t xpcentry_getoffset(const t_xpcentry *e)
{
    return e ? e->offset : 0;
}
long xpcoll_getnumentries(t_xpcoll *x)
{
    return x && x->state ? (long)st(x).entries.size() : 0;
}
t_xpcentry *xpcoll_getentry(t_xpcoll *x, long index)
{
    // Out-of-range indices, negative ones included, give null.
    if (!x || !x->state || index < 0 || index >= (long)st(x).entries.size()) return nullptr;
    return &st(x).entries[(size_t)index];
}
t_symbol *xpcoll_getname(t_xpcoll *x)
{
    return x && x->state ? st(x).name : nullptr;
}

// ---- the standalone application ------------------------------------------------------------------

void single_open(void)
{
    char name[512];
    single_filename(name);
    // Opened without loading; single_checkappforfiles loads it later.
    s_standalone = xpcoll_open(name, path_getapppath(), fcc("kz@c"), 0, 0, nullptr);
}

long single_checkappforfiles(void)
{
    // Without an opened application collective, the check falls back to single_check.
    if (s_standalone) return xpcoll_load(s_standalone, 0, nullptr);
    return single_check();
}

static void checkappforfiles_deferred(void *, t_symbol *, short, t_atom *)
{
    single_checkappforfiles();
}

void kernel_init(void)
{
    // Only in a standalone application, and deferred at low priority rather than run during
    // initialization.
    if (g_nox_singleplay) defer_low(nullptr, as_method(checkappforfiles_deferred), nullptr, 0, nullptr);
}

// ---- test controls -------------------------------------------------------------------------------

void xpcoll_setnextvolid_internal(short vol)
{
    // Tests may set any value; xpcoll_newvolid refuses it when it is not positive or not below
    // XPCOLL_MEMORY_PATH.
    s_nextvol = vol;
}

t_xpcoll *xpcoll_newwriting_internal(const char *name, const char **entrynames, long count)
{
    // Volume 0: lookups by volume or by name pass the record by, and with no source, free_method
    // deletes no file.
    t_xpcoll *x = new_record(name, 0);
    if (!x) return nullptr;
    for (long i = 0; i < count; ++i) {
        t_xpcentry e;
        // Only the names are set.
        st(x).dir.setname(e, st(x).dir.keep(entrynames[i]));
        st(x).entries.push_back(std::move(e));
    }
    build_index(st(x));
    return x;
}

void xpcoll_free_internal(t_xpcoll *x)
{
    if (x) destroy(x);
}

void xpcoll_freeall_internal(void)
{
    // free_method removes each record from the registry, so the loop ends.
    while (!s_registry.empty())
        destroy(s_registry.back());
}

long xpcoll_count_internal(void)
{
    return (long)s_registry.size();
}

long xpcoll_refcount_internal(t_xpcoll *x)
{
    return x && x->state ? st(x).count : 0;
}

short xpcoll_globaltemppath_internal(void)
{
    return s_globaltemp;
}

} // extern "C"

nox_xpcoll::Fields nox_xpcoll::details(t_xpcoll *x, const t_xpcentry *e)
{
    if (!x || !x->state || !e) return Fields();
    XpcollState &s = st(x);
    // The index comes from the entry's address, so e must point into this collective's entries.
    size_t i = (size_t)(e - s.entries.data());
    // Entries past the end of made are read back from the directory.
    if (i < s.made.size()) {
        // Made in memory: every field is kept; the name and flags as the entry has them now.
        Fields f = s.made[i];
        f.hasname = e->hasname;
        f.name = e->hasname ? std::string(e->name) : std::string();
        f.flags = e->flags;
        return f;
    }
    return details(s.dir, *e);
}

std::string nox_xpcoll::stem(std::string_view name)
{
    size_t dot = name.rfind('.');
    // Examples: "a.b.c" gives "a.b", ".rc" stays ".rc", and "noext" stays "noext".
    return std::string(dot != std::string_view::npos && dot > 0 ? name.substr(0, dot) : name);
}

void nox_xpcoll::reindex(XpcollState &s)
{
    build_index(s);
}

bool nox_xpcoll::plain_file_name(std::string_view n)
{
    // Examples: "x.js" passes; "", ".", "..", "a/b" and names of MAX_FILENAME_CHARS or more are
    // refused.
    return !n.empty() && n != "." && n != ".." && n.find('/') == std::string_view::npos &&
           n.find('\0') == std::string_view::npos && n.size() < MAX_FILENAME_CHARS;
}

t_xpcentry *nox_xpcoll::append_entry(XpcollState &s, const Fields &f)
{
    t_xpcentry e;
    if (f.hasname) s.dir.setname(e, s.dir.keep(f.name));
    e.type = f.type;
    e.size = f.size;
    e.offset = f.offset;
    e.flags = f.flags;
    // made is padded to the entries' length first, so the new Fields land at the same index as the
    // new entry.
    s.made.resize(s.entries.size());
    s.entries.push_back(std::move(e));
    s.made.push_back(f);
    // The merge table, when in use, grows with the entries, so each entry keeps a slot.
    if (!s.merge.empty()) s.merge.resize(s.entries.size());
    index_add(s, s.entries.size() - 1);
    return &s.entries.back();
}

t_xpcoll *nox_xpcoll::owner_of(const t_xpcentry *e, size_t *index)
{
    if (!e) return nullptr;
    for (t_xpcoll *x : s_registry) {
        std::vector<t_xpcentry> &v = st(x).entries;
        // The entry is matched by address range against each registered collective's entry array;
        // index, if asked for, gets its position.
        if (!v.empty() && e >= v.data() && e < v.data() + v.size()) {
            if (index) *index = (size_t)(e - v.data());
            return x;
        }
    }
    return nullptr;
}
