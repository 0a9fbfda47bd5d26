// The remote path sync object: top folders of the search path mirrored to and from a peer.
#include "core/files/remotepathsync.h"

#include <vector>

#include "core/files/path.h"
#include "core/files/searchpath.h"
#include "core/kernel/atom.h"
#include "core/kernel/atomarray.h"
#include "core/kernel/attr.h"
#include "core/kernel/class.h"
#include "core/kernel/kernel_internal.h"
#include "core/kernel/object.h"
#include "core/kernel/registry.h"
#include "core/kernel/symbol.h"

using nox_kernel_internal::as_method;

namespace {

// The instance. localobjid is a unique symbol whose thing points at this object while it lives.
// remoteobjid names the peer's object. remote caches that object once it has been looked up.
typedef struct _remotenoxpathsync {
    t_object ob;
    t_symbol *localobjid;
    t_symbol *remoteobjid;
    void *remote;
    long busy; // a request of the peer is being applied: its changes are not sent back
} t_remotenoxpathsync;

t_noxclass *s_class = nullptr;
t_remotenoxpathsync *s_current = nullptr; // the newest instance: the one the search path tells
t_remotepathsync_hooks s_hooks = {};

// Looks the peer object up on first need and caches it. The result stays null while the remote
// id's name is empty or either hook is unset, and in that case the lookup is tried again on the
// next call.
void *remotenoxpathsync_getremoteobject(t_remotenoxpathsync *x)
{
    if (!x->remote && x->remoteobjid && *x->remoteobjid->name && s_hooks.getremoteurl && s_hooks.object_get)
        x->remote = s_hooks.object_get(s_hooks.getremoteurl(), x->remoteobjid);
    return x->remote;
}

// Sends one search list change to the peer as "addpath" or "removepath". The arguments are the
// folder's absolute name and the recursive flag, which is 0 for a removal. Nothing is sent while
// busy, when there is no peer object or send hook, or when the id has no pathname. Whatever the
// peer returns in rv is ignored.
void remotenoxpathsync_handlenotify(t_remotenoxpathsync *x, short id, long added, long recursive)
{
    if (x->busy || !remotenoxpathsync_getremoteobject(x) || !s_hooks.object_method_typed)
        return;
    char name[MAX_PATH_CHARS];
    if (path_topathname(id, "", name) != 0)
        return;
    t_atom args[2];
    atom_setsym(args, gensym(name));
    atom_setlong(args + 1, added ? recursive : 0);
    t_atom rv;
    atom_setlong(&rv, 0);
    s_hooks.object_method_typed(x->remote, gensym(added ? "addpath" : "removepath"), 2, args, &rv);
}

void remotenoxpathsync_notifypathadded(t_remotenoxpathsync *x, long id, long recursive)
{
    remotenoxpathsync_handlenotify(x, static_cast<short>(id), 1, recursive);
}

void remotenoxpathsync_notifypathwillberemoved(t_remotenoxpathsync *x, long id)
{
    remotenoxpathsync_handlenotify(x, static_cast<short>(id), 0, 0);
}

// Handles the peer's "addpath". The first atom is the folder's pathname symbol and the optional
// second atom is its recursive flag, which defaults to 0. Malformed arguments and any
// path_addnamed failure, such as a name that points to a file, give NOX_ERR_GENERIC.
t_noxerr remotenoxpathsync_addpath(t_remotenoxpathsync *x, t_symbol *, long argc, t_atom *argv, t_atom *)
{
    if (argc < 1 || !argv || atom_gettype(argv) != atomtype_sym)
        return NOX_ERR_GENERIC;
    long recursive = argc > 1 ? static_cast<long>(atom_getlong(argv + 1)) : 0;
    // busy has to surround the call. path_addnamed goes through path_build, pathlink_append,
    // tell_added, client_added and then handlenotify, and handlenotify returns early while busy is
    // set. Without it the change would be sent back to the peer.
    x->busy = 1;
    short err = path_addnamed(PATHLIST_SEARCH, atom_getsym(argv)->name, recursive);
    x->busy = 0;
    return err ? NOX_ERR_GENERIC : NOX_ERR_NONE;
}

t_noxerr remotenoxpathsync_removepath(t_remotenoxpathsync *x, t_symbol *, long argc, t_atom *argv, t_atom *)
{
    if (argc < 1 || !argv || atom_gettype(argv) != atomtype_sym)
        return NOX_ERR_GENERIC;
    x->busy = 1;
    // Removes every search entry rooted at that folder; failures are not reported.
    path_removenamed(0, atom_getsym(argv)->name);
    x->busy = 0;
    return NOX_ERR_NONE;
}

// Walks the search list and keeps only top entries (parent 0) whose pathname resolves. It returns
// them as flat pairs of name and recursive flag, so two top folders give 4 atoms. The pairs are
// placed in rv as an atomarray object. When there are no top folders or rv is null, rv is left
// untouched and the call still succeeds.
t_noxerr remotenoxpathsync_getallpaths(t_remotenoxpathsync *, t_symbol *, long, t_atom *, t_atom *rv)
{
    t_pathlink **list = path_getsearchlist();
    std::vector<t_atom> pairs;
    for (t_pathlink *e = list ? *list : nullptr; e; e = e->next) {
        if (e->parent != 0)
            continue;
        char name[MAX_PATH_CHARS];
        if (path_topathname(e->id, "", name) != 0)
            continue;
        t_atom a[2];
        atom_setsym(a, gensym(name));
        atom_setlong(a + 1, e->recursive);
        pairs.push_back(a[0]);
        pairs.push_back(a[1]);
    }
    if (pairs.empty() || !rv)
        return NOX_ERR_NONE;
    t_atomarray *array = atomarray_new(static_cast<t_atom_long>(pairs.size()), pairs.data());
    if (!array)
        return NOX_ERR_OUT_OF_MEM;
    atom_setobj(rv, array);
    return NOX_ERR_NONE;
}

// Takes the flat pairs that getallpaths produces and adds each one through addpath. An odd
// trailing atom is ignored: with argc 5, only the pairs at 0 and 2 are used. A failure on one pair
// does not change the result.
t_noxerr remotenoxpathsync_addpaths(t_remotenoxpathsync *x, t_symbol *s, long argc, t_atom *argv, t_atom *rv)
{
    for (long i = 0; argv && i + 1 < argc; i += 2)
        remotenoxpathsync_addpath(x, s, 2, argv + i, rv);
    return NOX_ERR_NONE;
}

// The optional first atom is the peer object's id symbol. Without it the id is an empty symbol, so
// no lookup is ever made. The new instance becomes s_current, and from then on older instances
// stop receiving search list changes.
void *remotenoxpathsync_new(t_symbol *, long argc, t_atom *argv)
{
    auto *x = static_cast<t_remotenoxpathsync *>(object_alloc(s_class));
    if (!x)
        return nullptr;
    x->localobjid = symbol_unique();
    x->localobjid->thing = &x->ob;
    x->remoteobjid = argc > 0 && argv && atom_gettype(argv) == atomtype_sym ? atom_getsym(argv) : gensym("");
    x->remote = nullptr;
    x->busy = 0;
    s_current = x;
    return x;
}

// Removes the symbol binding only if it still points here. s_current is cleared only when it is
// this instance; an older instance does not take its place.
void remotenoxpathsync_free(t_remotenoxpathsync *x)
{
    if (x->localobjid && x->localobjid->thing == &x->ob)
        x->localobjid->thing = nullptr;
    if (s_current == x)
        s_current = nullptr;
}

// The search list's remote client: only top entries reach it.
void client_added(short id, short recursive, long top)
{
    // tell_added already passes only top entries to the remote slot, so this check repeats that.
    // Nothing is sent while no instance exists.
    if (s_current && top)
        remotenoxpathsync_notifypathadded(s_current, id, recursive);
}

void client_removed(short id, long top)
{
    if (s_current && top)
        remotenoxpathsync_notifypathwillberemoved(s_current, id);
}

} // namespace

void remotenoxpathsync_sethooks(const t_remotepathsync_hooks *hooks)
{
    // The hooks are copied, so the caller's struct need not outlive the call. Null resets every
    // hook. A peer object that was already cached stays cached, but nothing more is sent because
    // the send hook is then null.
    s_hooks = hooks ? *hooks : t_remotepathsync_hooks{};
}

// The class is created and registered only once. If class_register fails, s_class stays null and
// the function returns before becoming the list client, so a later call tries again.
void remotenoxpathsync_initclass(void)
{
    if (!s_class) {
        t_noxclass *c = class_new("remotenoxpathsync", as_method(remotenoxpathsync_new),
                                  as_method(remotenoxpathsync_free), sizeof(t_remotenoxpathsync), nullptr,
                                  atomtype_gimme, 0);
        class_addmethod(c, as_method(remotenoxpathsync_notifypathadded), "notifypathadded", atomtype_private, 0);
        class_addmethod(c, as_method(remotenoxpathsync_notifypathwillberemoved), "notifypathwillberemoved",
                        atomtype_private, 0);
        class_addmethod(c, as_method(remotenoxpathsync_addpath), "addpath", atomtype_gimmeback, 0);
        class_addmethod(c, as_method(remotenoxpathsync_removepath), "removepath", atomtype_gimmeback, 0);
        class_addmethod(c, as_method(remotenoxpathsync_getallpaths), "getallpaths", atomtype_gimmeback, 0);
        class_addmethod(c, as_method(remotenoxpathsync_addpaths), "addpaths", atomtype_gimmeback, 0);
        class_addattr(c, attr_offset_new("localobjid", gensym("symbol"), ATTR_SET_OPAQUE_USER, nullptr, nullptr,
                                         offsetof(t_remotenoxpathsync, localobjid)));
        class_addattr(c, attr_offset_new("remoteobjid", gensym("symbol"), ATTR_SET_OPAQUE_USER, nullptr, nullptr,
                                         offsetof(t_remotenoxpathsync, remoteobjid)));
        if (class_register(gensym("nobox"), c) != NOX_ERR_NONE)
            return;
        s_class = c;
    }
    // There is no refresh callback, and path_pathcache_notifyfolderchanged skips the remote slot
    // in any case. path_setlistclient copies the struct.
    static const t_pathlist_client client = {client_added, client_removed, nullptr};
    path_setlistclient(PATHLIST_CLIENT_REMOTE, &client);
}
