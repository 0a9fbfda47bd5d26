// The MIDI system object: start-up and shut-down, loading the drivers, the port lists, the port
// lookups, port deletion and the hooks of sysmidi_hooks.h. The ring and the dispatch are in
// sysmidi_ring.cpp, the messages and settings files in sysmidi_settings.cpp.
#include "midisystem/sysmidi.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "core/files/filedialog.h"
#include "core/files/fileops.h"
#include "core/files/loader.h"
#include "core/files/path.h"
#include "core/kernel/class.h"
#include "core/kernel/kernel_internal.h"
#include "core/kernel/linklist.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/kernel/typedmess.h"
#include "core/shell/post.h"
#include "midisystem/sysmidi_hooks.h"
#include "midisystem/sysmidi_internal.h"
#include "midisystem/sysmidi_messages.h"

namespace {

using nox_kernel_internal::as_method;

// The reserved word of a deleted port record.
constexpr t_atom_ulong kDeadMark = 0xDEADDEADDEADDEADull;

std::atomic<t_sysmidi *> s_instance{nullptr};
t_noxclass *s_class = nullptr;
std::atomic<t_atom_long> s_nextid{1};
short s_driverfolder = 0;   // the folder the drivers came from; 0 while unset
char s_usedrivers = 0;      // set by start-up; this system always uses drivers
std::atomic<t_sysmidi_objectwalker> s_walker{nullptr};
std::atomic<t_sysmidi_foldersearch> s_search{nullptr};
std::string s_fallback = "coremidi";

// Deleted port records: kept for the life of the process, reachable from here.
std::mutex s_grave_mutex;
std::vector<t_sysmidiport *> *s_graveyard = nullptr;

t_symbol *sym(const char *s) { return gensym(s); }

t_linklist *portlist(t_sysmidi *x, long isinput) { return isinput ? x->s_inports : x->s_outports; }

t_linklist *newlist()
{
    t_linklist *l = linklist_new();
    if (l)
        linklist_flags(l, LINKLIST_FLAG_KEEP);
    return l;
}

// The first port of the direction for which pred answers true, with its position; null and -1
// when none (or when there is no MIDI system).
template <class Pred>
t_sysmidiport *find_port(t_sysmidi *x, long isinput, Pred pred, t_atom_long *index = nullptr)
{
    if (index)
        *index = -1;
    if (!x)
        return nullptr;
    void *found = nullptr;
    t_atom_long i = linklist_findfirst(
        portlist(x, isinput), &found,
        [](void *item, void *arg) -> long { return (*static_cast<Pred *>(arg))(static_cast<t_sysmidiport *>(item)); },
        &pred);
    if (index)
        *index = found ? i : -1;
    return static_cast<t_sysmidiport *>(found);
}

template <class Pred>
t_sysmidiport *find_port(long isinput, Pred pred, t_atom_long *index = nullptr)
{
    return find_port(s_instance.load(std::memory_order_acquire), isinput, pred, index);
}

t_atom_long idof(const t_sysmidiport *p) { return p ? p->id : 0; }

// Takes a record off every use: the dispatch drops its packets from now on, sends are ignored,
// and the memory stays valid for whoever still holds the pointer.
void bury(t_sysmidiport *p)
{
    std::atomic_ref<t_atom_ulong>(p->reserved).store(kDeadMark, std::memory_order_release);
    std::atomic_ref<t_object *>(p->driver).store(nullptr, std::memory_order_release);
    std::lock_guard<std::mutex> lock(s_grave_mutex);
    if (!s_graveyard)
        s_graveyard = new std::vector<t_sysmidiport *>();
    s_graveyard->push_back(p);
}

struct TellContext {
    t_symbol *selector;
    t_sysmidiport *port;
};

void tell_one(t_object *o, void *arg)
{
    auto *c = static_cast<TellContext *>(arg);
    if (o && zgetfn(o, c->selector))
        object_method(o, c->selector, c->port);
}

// Gives every object of every patcher that answers "inportdeleted" / "outportdeleted" the record.
void tell_objects(t_sysmidiport *p, long isinput)
{
    t_sysmidi_objectwalker walk = s_walker.load();
    if (!walk)
        return;
    TellContext c{sym(isinput ? "inportdeleted" : "outportdeleted"), p};
    walk(tell_one, &c);
}

void remove_port(t_sysmidi *x, t_sysmidiport *p, long isinput)
{
    linklist_chuckobject(portlist(x, isinput), p);
    bury(p);
    tell_objects(p, isinput);
}

// Makes a driver object with "#SM_DI" naming the system for the time of its creation. Classes
// found in a folder are made by name (through the legacy object maker when it exists, else as a
// "box" class); the fall-back class is made directly from the name space given.
t_object *instantiate(t_sysmidi *x, t_symbol *name_space, t_symbol *classname)
{
    t_symbol *di = sym("#SM_DI");
    di->thing = &x->s_ob;
    void *d;
    if (name_space)
        d = object_new_typed(name_space, classname, 0, nullptr);
    else if (g_nox_qnewobj)
        d = newinstance(classname, 0, nullptr);
    else
        d = object_new_typed(sym("box"), classname, 0, nullptr);
    di->thing = nullptr;
    return static_cast<t_object *>(d);
}

// Asks a new driver object whether it can work; adds it when it can, frees it otherwise.
bool offer_driver(t_sysmidi *x, t_symbol *name, t_object *d)
{
    if (!d)
        return false;
    t_symbol *info = sym("mididriverinfo");
    if (!zgetfn(d, info)) {
        object_free(d);
        return false;
    }
    object_method(d, info);
    if (!reinterpret_cast<t_sysmididriver *>(d)->d_available) {
        object_free(d);
        return false;
    }
    sysmidi_adddriver(x, name, d);
    return true;
}

// The "mididrivers" folder: in the application folder, the maker's folder, then the search path
// (tests replace the search with sysmidi_setfoldersearch). Linux has no system-wide support
// folder of ours, so that place is not looked at.
bool find_driverfolder(short *folder)
{
    const char *name = "mididrivers";
    for (short base : {path_getapppath(), path_getsupportpath()}) {
        short id = 0;
        if (base && path_getpath(base, name, &id) == 0 && id) {
            *folder = id;
            return true;
        }
    }
    t_sysmidi_foldersearch search = s_search.load();
    short id = 0;
    if (search ? search(name, &id) == 0 : path_sysnameinpath(name, &id) == 0) {
        *folder = id;
        return true;
    }
    return false;
}

t_atom_long numdrivers(t_sysmidi *x) { return x && x->s_drivers ? linklist_getsize(x->s_drivers) : 0; }

} // namespace

extern "C" {

// ---- start, stop and state ---------------------------------------------------------------------

void sysmidi_init(void)
{
    if (s_instance.load())
        return;
    s_usedrivers = 1;
    if (!s_class) {
        t_noxclass *c = class_new("sysmidi", nullptr, nullptr, sizeof(t_sysmidi), nullptr, 0);
        if (!c) {
            error("sysmidi: cannot make the class");
            return;
        }
        sysmidi_addmessages(c);
        class_register(sym("nobox"), c);
        s_class = c;
    }
    nox_sysmidi::alsadriver_initclass();

    auto *x = static_cast<t_sysmidi *>(object_alloc(s_class));
    if (!x) {
        error("sysmidi: cannot make the MIDI system");
        return;
    }
    x->s_inchans = 16;
    x->s_outchans = 16;
    x->s_drivers = newlist();
    x->s_inports = newlist();
    x->s_outports = newlist();
    x->s_portsopened = 0;
    x->s_reserved = 0;
    x->s_supportfolder = 0;
    sysmidi_initqueue(x);
    s_instance.store(x, std::memory_order_release);
    sym("#SM")->thing = &x->s_ob;
    nox_sysmidi::ring_sethooks(true);

    short folder = 0;
    if (find_driverfolder(&folder))
        sysmidi_tryfolder(x, folder);
    if (numdrivers(x) == 0) {
        // The fall-back driver is built in: made directly, it has no folder of its own.
        t_symbol *name = sym(s_fallback.c_str());
        offer_driver(x, name, instantiate(x, sym("nobox"), name));
        folder = 0;
    }
    if (numdrivers(x) == 0) {
        error("No midi driver folder or default driver");
        return;
    }
    s_driverfolder = folder;
    sysmidi_finishsetup(x);
    // The stand-alone builder keeps no registrations yet, so the support copier is not registered.
}

void sysmidi_stop(void)
{
    t_sysmidi *x = s_instance.load();
    if (!x)
        return;
    t_atom_long n = numdrivers(x);
    for (t_atom_long i = 0; i < n; i++) {
        auto *d = static_cast<t_object *>(linklist_getindex(x->s_drivers, i));
        if (d)
            sysmidi_savedriverprefs(d, x);
    }
    linklist_methodall(x->s_drivers, sym("stop"));
}

t_sysmidi *sysmidi_getinstance(void) { return s_instance.load(std::memory_order_acquire); }

long sysmidi_usingdriver(void) { return numdrivers(s_instance.load(std::memory_order_acquire)) > 0 ? 1 : 0; }

long sysmidi_hasdriver(void) { return sysmidi_usingdriver(); }

long sysmidi_numinports(void)
{
    t_sysmidi *x = s_instance.load();
    return x ? static_cast<long>(linklist_getsize(x->s_inports)) : 1;
}

long sysmidi_numoutports(void)
{
    t_sysmidi *x = s_instance.load();
    return x ? static_cast<long>(linklist_getsize(x->s_outports)) : 1;
}

long sysmidi_inchans(void)
{
    t_sysmidi *x = s_instance.load();
    return x ? 16 * static_cast<long>(linklist_getsize(x->s_inports)) : 16;
}

long sysmidi_outchans(void)
{
    t_sysmidi *x = s_instance.load();
    return x ? 16 * static_cast<long>(linklist_getsize(x->s_outports)) : 16;
}

void sysmidi_openports(void)
{
    t_sysmidi *x = s_instance.load();
    if (!x || x->s_portsopened)
        return;
    // Set first, so a driver that makes a MIDI object while opening does not open again.
    x->s_portsopened = 1;
    linklist_methodall(x->s_drivers, sym("openports"));
}

void sysmidi_finishsetup(t_sysmidi *x)
{
    if (!x)
        return;
    x->s_inchans = static_cast<short>(16 * linklist_getsize(x->s_inports));
    x->s_outchans = static_cast<short>(16 * linklist_getsize(x->s_outports));
}

long sysmidi_nodriver(t_sysmidi *x) { return numdrivers(x) == 0 ? 1 : 0; }

void sysmidi_resume(void)
{
    if (t_sysmidi *x = s_instance.load())
        linklist_methodall(x->s_drivers, sym("resume"));
}

void sysmidi_suspend(void)
{
    if (t_sysmidi *x = s_instance.load())
        linklist_methodall(x->s_drivers, sym("suspend"));
}

void sysmidi_changed(void) {}
void sysmidi_dochanged(void) {}
long sysmidi_deleted(void) { return 1; }

// ---- loading drivers ---------------------------------------------------------------------------

long sysmidi_tryfolder(t_sysmidi *x, short folder)
{
    uint32_t bundletypes[TYPELIST_MAX];
    short nbundletypes = 0;
    typelist_make(bundletypes, TYPELIST_EXTERNALS, &nbundletypes);
    t_folderstate *st = path_openfolder(folder);
    if (!st)
        return -1;
    // The platform lists a folder in no particular order: the names are sorted (byte order) so
    // that drivers load, and their ports are numbered, the same way on every run.
    std::vector<std::pair<std::string, uint32_t>> files;
    char name[MAX_FILENAME_CHARS];
    uint32_t type = 0;
    while (path_foldernextfile(st, &type, name, 0)) {
        if (typelist_included(type, bundletypes, nbundletypes))
            files.emplace_back(name, type);
    }
    path_closefolder(st);
    std::sort(files.begin(), files.end());
    for (const auto &f : files)
        sysmidi_trydriver(x, f.second, folder, f.first.c_str());
    return 0;
}

void sysmidi_trydriver(t_sysmidi *x, uint32_t type, short folder, const char *filename)
{
    if (!x || !filename || !*filename)
        return;
    // The bundle's file name is the class name. The class loader is told where the file is, so a
    // bundle outside the search path loads; a class already registered is made at once.
    t_symbol *name = gensym(filename);
    loader_setpath(type, folder);
    t_object *d = instantiate(x, nullptr, name);
    loader_setpath(0, 0); // not left for a later load when the class was made without the loader
    offer_driver(x, name, d);
}

void sysmidi_adddriver(t_sysmidi *x, t_symbol *name, t_object *driver)
{
    if (!x || !driver)
        return;
    if (linklist_objptr2index(x->s_drivers, driver) >= 0)
        return; // added already
    method setup = getfn(driver, sym("setup"));
    setup(driver, x);
    linklist_append(x->s_drivers, driver);
    sysmidi_restoreprefs(x, driver);
}

// ---- functions for drivers ---------------------------------------------------------------------

t_atom_long sysmidi_uniqueid(void) { return s_nextid.fetch_add(1); }

t_sysmidiport *sysmidi_createport(t_atom_long id, t_atom_long reference, t_symbol *name, t_object *driver,
                                  long isinput, long flags)
{
    t_sysmidi *x = s_instance.load();
    if (!x)
        return nullptr;
    if (!name) {
        error("sysmidi_createport: no port name");
        return nullptr;
    }
    auto *p = static_cast<t_sysmidiport *>(sysmem_newptrclear(sizeof(t_sysmidiport)));
    if (!p)
        return nullptr;
    p->name = name;
    p->driver = driver;
    p->reference = reference;
    p->id = id;
    p->enabled = (flags & SYSMIDI_PORT_ENABLED) ? 1 : 0;
    p->dynamic = (flags & SYSMIDI_PORT_DYNAMIC) ? 1 : 0;
    p->saved = (flags & SYSMIDI_PORT_SAVED) ? 1 : 0;
    sysmidi_initstate(&p->state);
    if (linklist_append(portlist(x, isinput), p) < 0) {
        sysmem_freeptr(p);
        return nullptr;
    }
    return p;
}

void sysmidi_deletemarked(long isinput)
{
    t_sysmidi *x = s_instance.load();
    if (!x)
        return;
    for (;;) {
        t_sysmidiport *p = find_port(x, isinput, [](t_sysmidiport *q) { return q->marked != 0; });
        if (!p)
            break;
        remove_port(x, p, isinput);
    }
}

void sysmidi_deleteport(t_symbol *name, long isinput)
{
    t_sysmidi *x = s_instance.load();
    t_sysmidiport *p = find_port(x, isinput, [name](t_sysmidiport *q) { return q->name == name; });
    if (p)
        remove_port(x, p, isinput);
}

long sysmidi_portisdead(const t_sysmidiport *port)
{
    if (!port)
        return 0;
    return std::atomic_ref<const t_atom_ulong>(port->reserved).load(std::memory_order_acquire) == kDeadMark ? 1 : 0;
}

long sysmidi_iterate(t_sysmidi_portfn fn, void *arg, long isinput)
{
    t_sysmidi *x = s_instance.load();
    if (!x || !fn)
        return 0;
    return static_cast<long>(linklist_funall(portlist(x, isinput), as_method(fn), arg));
}

// ---- port lookups ------------------------------------------------------------------------------

t_sysmidiport *sysmidi_indextoport(long index, long isinput)
{
    t_sysmidi *x = s_instance.load();
    if (!x || index < 0)
        return nullptr;
    return static_cast<t_sysmidiport *>(linklist_getindex(portlist(x, isinput), index));
}

t_atom_long sysmidi_indextoid(long index, long isinput) { return idof(sysmidi_indextoport(index, isinput)); }

t_symbol *sysmidi_indextoname(long index, long isinput)
{
    t_sysmidiport *p = sysmidi_indextoport(index, isinput);
    return p ? p->name : nullptr;
}

t_sysmidiport *sysmidi_idtoport(t_atom_long id, long isinput)
{
    return find_port(isinput, [id](t_sysmidiport *q) { return q->id == id; });
}

long sysmidi_idtoindex(t_atom_long id, long isinput)
{
    if (!s_instance.load())
        return 0;
    t_atom_long i = -1;
    find_port(isinput, [id](t_sysmidiport *q) { return q->id == id; }, &i);
    return static_cast<long>(i);
}

t_symbol *sysmidi_idtoname(t_atom_long id, long isinput)
{
    t_sysmidiport *p = sysmidi_idtoport(id, isinput);
    return p ? p->name : nullptr;
}

long sysmidi_idtooffset(t_atom_long id, long isinput)
{
    t_sysmidiport *p = sysmidi_idtoport(id, isinput);
    return p ? p->offset : 0;
}

t_object *sysmidi_idtodriver(t_sysmidi *x, t_atom_long id, long isinput)
{
    t_sysmidiport *p = find_port(x, isinput, [id](t_sysmidiport *q) { return q->id == id; });
    return p ? p->driver : nullptr;
}

t_sysmidiport *sysmidi_nametoport(t_symbol *name, long isinput)
{
    if (!name)
        return nullptr;
    return find_port(isinput, [name](t_sysmidiport *q) { return q->name == name; });
}

t_atom_long sysmidi_nametoid(t_symbol *name, long isinput) { return idof(sysmidi_nametoport(name, isinput)); }

t_sysmidiport *sysmidi_abbrevtoport(long abbrev, long isinput)
{
    return find_port(isinput, [abbrev](t_sysmidiport *q) { return q->abbrev == abbrev; });
}

t_atom_long sysmidi_abbrevtoid(long abbrev, long isinput) { return idof(sysmidi_abbrevtoport(abbrev, isinput)); }

t_sysmidiport *sysmidi_offsettoport(long offset, long isinput)
{
    return find_port(isinput, [offset](t_sysmidiport *q) { return q->offset == offset; });
}

t_atom_long sysmidi_offsettoid(long offset, long isinput) { return idof(sysmidi_offsettoport(offset, isinput)); }

t_atom_long sysmidi_chantoid(long channel, long isinput) { return sysmidi_offsettoid(channel & ~15L, isinput); }

t_atom_long sysmidi_rawport(long isinput, long k)
{
    // Channel offsets are 16-bit: a k whose 16 k leaves that range names no port (and 16 k must
    // not overflow).
    if (k < -2048 || k > 2047)
        return 0;
    return sysmidi_offsettoid(16 * k, isinput);
}

t_sysmidiport *sysmidi_data1toport(t_atom_long value, long isinput)
{
    return find_port(isinput, [value](t_sysmidiport *q) { return q->data1 == value; });
}

long sysmidi_porttoindex(t_sysmidiport *port, long isinput)
{
    t_sysmidi *x = s_instance.load();
    if (!x)
        return 0;
    if (!port)
        return -1;
    return static_cast<long>(linklist_objptr2index(portlist(x, isinput), port));
}

long sysmidi_numdriverports(t_sysmidi *x, t_object *driver, long isinput)
{
    if (!x)
        return 0;
    long n = 0;
    t_atom_long size = linklist_getsize(portlist(x, isinput));
    for (t_atom_long i = 0; i < size; i++) {
        auto *p = static_cast<t_sysmidiport *>(linklist_getindex(portlist(x, isinput), i));
        if (p && p->driver == driver)
            n++;
    }
    return n;
}

t_sysmidiport *sysmidi_indextodriverport(t_sysmidi *x, t_object *driver, long index, long isinput)
{
    if (index < 0)
        return nullptr;
    long k = 0;
    return find_port(x, isinput, [&k, driver, index](t_sysmidiport *q) {
        return q->driver == driver && k++ == index;
    });
}

// ---- the MIDI objects' side --------------------------------------------------------------------

t_atom_long sysmidi_parseport(t_symbol *name, long isinput, long *abbrev, long *found)
{
    if (abbrev)
        *abbrev = 0;
    if (found)
        *found = 0;
    t_sysmidi *x = s_instance.load();
    if (!x)
        return 0;
    if (t_sysmidiport *p = sysmidi_nametoport(name, isinput)) {
        if (abbrev)
            *abbrev = p->abbrev;
        if (found)
            *found = 1;
        return p->id;
    }
    if (name && name->name && name->name[0] && !name->name[1]) {
        long k = static_cast<unsigned char>(name->name[0]) - 96;
        t_sysmidiport *p = (k >= 1 && k <= 26) ? sysmidi_abbrevtoport(k, isinput) : nullptr;
        if (p) {
            if (abbrev)
                *abbrev = k;
            if (found)
                *found = 1;
            return p->id;
        }
    }
    t_sysmidiport *first = sysmidi_indextoport(0, isinput);
    return first ? first->id : -1;
}

// ---- hooks -------------------------------------------------------------------------------------

void sysmidi_setobjectwalker(t_sysmidi_objectwalker walker) { s_walker.store(walker); }

void sysmidi_setfoldersearch(t_sysmidi_foldersearch fn) { s_search.store(fn); }

void sysmidi_setfallback_for_tests(const char *classname)
{
    s_fallback = (classname && *classname) ? classname : "coremidi";
}

void sysmidi_reset_for_tests(void)
{
    nox_sysmidi::ring_sethooks(false);
    t_sysmidi *x = s_instance.exchange(nullptr);
    if (x) {
        t_symbol *sm = sym("#SM");
        if (sm->thing == &x->s_ob)
            sm->thing = nullptr;
        while (linklist_getsize(x->s_drivers) > 0) {
            auto *d = static_cast<t_object *>(linklist_getindex(x->s_drivers, 0));
            linklist_chuckindex(x->s_drivers, 0);
            if (d)
                object_free(d);
        }
        for (long isinput : {1L, 0L}) {
            t_linklist *l = portlist(x, isinput);
            while (linklist_getsize(l) > 0) {
                auto *p = static_cast<t_sysmidiport *>(linklist_getindex(l, 0));
                linklist_chuckindex(l, 0);
                if (p)
                    bury(p);
            }
        }
        object_free(x->s_drivers);
        object_free(x->s_inports);
        object_free(x->s_outports);
        nox_sysmidi::ring_reset(x);
        object_free(x);
    } else {
        nox_sysmidi::ring_reset(nullptr);
    }
    s_nextid.store(1);
    s_driverfolder = 0;
    s_usedrivers = 0;
}

short sysmidi_driverfolder(void) { return s_driverfolder; }

} // extern "C"
