// Watch managers and watch clients of patcher files (see filewatcherclient.h).
#include "jpatcherlib/model/filewatcherclient.h"

#include <cstdio>
#include <mutex>
#include <unordered_set>
#include <vector>

#include "core/files/filewatcher.h"
#include "core/kernel/class.h"
#include "core/kernel/hashtab.h"
#include "core/kernel/linklist.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/typedmess.h"
#include "core/kernel/kernel_internal.h"

namespace {

#define M(f) nox_kernel_internal::as_method(f)

t_noxclass *s_managerclass = nullptr;
t_noxclass *s_clientclass = nullptr;
t_hashtab *s_managers = nullptr; // key -> manager; the table never frees them
std::unordered_set<void *> s_liveclients; // the clients not yet freed (main thread)

// Makes a list with LINKLIST_FLAG_KEEP set, so that freeing the list leaves its entries alive;
// answers null when the list cannot be made.
t_linklist *new_keeplist()
{
    t_linklist *l = linklist_new();
    if (l)
        linklist_flags(l, LINKLIST_FLAG_KEEP);
    return l;
}

// A null list holds nothing; otherwise the object is looked up by pointer, so a client freed
// meanwhile (and thus chucked from the list) is no longer found.
bool holds(t_linklist *l, void *o) { return l && linklist_objptr2index(l, o) >= 0; }

// Both lists are keeping lists, so freeing them leaves the clients alone; the watcher is stopped
// only if it was started. The registry entry is removed only while the key still maps to this very
// manager, so a different manager stored under the same key stays registered.
void manager_freemethod(t_filewatchermanager *x)
{
    if (x->m_clients) {
        object_free(x->m_clients); // a keeping list: the clients stay
        x->m_clients = nullptr;
    }
    if (x->m_pending) {
        object_free(x->m_pending);
        x->m_pending = nullptr;
    }
    if (x->m_watcher) {
        if (x->m_running)
            filewatcher_stop(x->m_watcher);
        object_free(x->m_watcher);
        x->m_watcher = nullptr;
    }
    x->m_running = 0;
    t_object *found = nullptr;
    if (s_managers && x->m_key && hashtab_lookup(s_managers, x->m_key, &found) == NOX_ERR_NONE &&
        found == &x->m_ob)
        hashtab_chuckkey(s_managers, x->m_key);
}

// The client leaves s_liveclients first, which is what filewatcherclient_notifyotherclients checks
// afterwards. The manager is freed with its last client, but not while a notification is under way
// (m_pending set): filewatchermanager_notify frees it at the end instead.
void client_freemethod(t_filewatcherclient *x)
{
    s_liveclients.erase(x);
    t_filewatchermanager *m = x->c_manager;
    x->c_manager = nullptr;
    if (!m)
        return;
    // Out of both lists: a client made during a notification and freed before it ends must not
    // join the clients afterwards.
    if (m->m_clients)
        linklist_chuckobject(m->m_clients, x);
    if (m->m_pending)
        linklist_chuckobject(m->m_pending, x);
    if (!m->m_pending && (!m->m_clients || linklist_getsize(m->m_clients) == 0))
        object_free(m);
}

} // namespace

// Runs at most once per process; if class_new fails, s_managerclass stays null and
// filewatchermanager_new answers null from then on.
void filewatchermanager_initclass(void)
{
    static std::once_flag once;
    std::call_once(once, [] {
        t_noxclass *c = class_new("filewatchermanager", nullptr, M(manager_freemethod),
                                  sizeof(t_filewatchermanager), nullptr, 0);
        if (!c)
            return;
        class_addmethod(c, M(filewatchermanager_filechanged), "filechanged", atomtype_private, 0);
        class_register(gensym("nobox"), c);
        s_managerclass = c;
        // The registry keeps its values, so freeing it or chucking a key never frees a manager;
        // each manager removes itself in manager_freemethod.
        s_managers = hashtab_new(0);
        if (s_managers)
            hashtab_flags(s_managers, HASHTAB_FLAG_KEEP);
    });
}

void filewatcherclient_initclass(void)
{
    static std::once_flag once;
    std::call_once(once, [] {
        t_noxclass *c = class_new("filewatcherclient", nullptr, M(client_freemethod),
                                  sizeof(t_filewatcherclient), nullptr, 0);
        if (!c)
            return;
        class_addmethod(c, M(filewatcherclient_filechanged), "filechanged", atomtype_private, 0);
        class_register(gensym("nobox"), c);
        s_clientclass = c;
    });
}

// For example, path 3 and name "a.maxpat" give the symbol "3-a.maxpat"; a null name gives "3-".
t_symbol *filewatchermanager_key(short path, const char *name)
{
    char key[768];
    std::snprintf(key, sizeof key, "%ld-%s", static_cast<long>(path), name ? name : "");
    return gensym(key);
}

t_filewatchermanager *filewatchermanager_find(t_symbol *key)
{
    t_object *o = nullptr;
    if (!s_managers || !key || hashtab_lookup(s_managers, key, &o) != NOX_ERR_NONE)
        return nullptr;
    return reinterpret_cast<t_filewatchermanager *>(o);
}

// Stored in the registry only after its client list exists; on failure the half-made manager is
// freed before it is ever registered.
t_filewatchermanager *filewatchermanager_new(short path, const char *name)
{
    filewatchermanager_initclass();
    if (!s_managerclass || !s_managers)
        return nullptr;
    auto *x = static_cast<t_filewatchermanager *>(object_alloc(s_managerclass));
    if (!x)
        return nullptr;
    x->m_path = path;
    x->m_name = gensym(name ? name : "");
    x->m_key = filewatchermanager_key(path, name);
    x->m_clients = new_keeplist();
    x->m_watcher = filewatcher_new(&x->m_ob, path, x->m_name->name);
    if (!x->m_clients) {
        object_free(x);
        return nullptr;
    }
    hashtab_store(s_managers, x->m_key, &x->m_ob);
    return x;
}

void filewatchermanager_free(t_filewatchermanager *x)
{
    if (x)
        object_free(x);
}

// The clients are copied into an array before the walk, because a reaction may free clients or add
// new ones. Clients added during the walk go to m_pending, so they are not told this round. When
// no client remains at the end, the outermost call frees the manager, and the caller must not
// touch x afterwards.
void filewatchermanager_notify(t_filewatchermanager *x)
{
    if (!x)
        return;
    // A nested notification (a client's reaction saving the same file) shares the outer pending
    // list; only the outermost walk lets the pending clients join.
    bool outermost = !x->m_pending;
    if (outermost) {
        x->m_pending = new_keeplist();
        if (!x->m_pending)
            return;
    }
    x->m_notifying++;
    std::vector<void *> clients(static_cast<size_t>(x->m_clients ? linklist_getsize(x->m_clients) : 0));
    if (!clients.empty())
        clients.resize(static_cast<size_t>(linklist_makearray(x->m_clients, clients.data(),
                                                               static_cast<t_atom_long>(clients.size()))));
    for (void *c : clients) {
        // A client freed by an earlier client's reaction has left the list.
        if (holds(x->m_clients, c))
            filewatcherclient_filechanged(static_cast<t_filewatcherclient *>(c));
    }
    x->m_notifying--;
    if (!outermost)
        return;
    // m_pending is cleared before the joined clients are appended, so
    // filewatcherclient_appendclient routes any later client straight to m_clients.
    t_linklist *pending = x->m_pending;
    x->m_pending = nullptr;
    std::vector<void *> joined(static_cast<size_t>(linklist_getsize(pending)));
    if (!joined.empty())
        joined.resize(static_cast<size_t>(
            linklist_makearray(pending, joined.data(), static_cast<t_atom_long>(joined.size()))));
    object_free(pending);
    for (void *c : joined)
        linklist_append(x->m_clients, c);
    if (linklist_getsize(x->m_clients) == 0)
        object_free(x);
}

void filewatchermanager_filechanged(t_filewatchermanager *x, char *, t_atom_long) { filewatchermanager_notify(x); }

// Clients of the same path and name share one manager, found by key or made here.
t_filewatcherclient *filewatcherclient_new(t_object *owner, short path, const char *name)
{
    filewatcherclient_initclass();
    if (!s_clientclass)
        return nullptr;
    t_filewatchermanager *m = filewatchermanager_find(filewatchermanager_key(path, name));
    if (!m)
        m = filewatchermanager_new(path, name);
    if (!m)
        return nullptr;
    auto *x = static_cast<t_filewatcherclient *>(object_alloc(s_clientclass));
    // A manager made just for this client, with no clients and no notification under way, is freed
    // rather than left registered and empty.
    if (!x) {
        if (!m->m_pending && linklist_getsize(m->m_clients) == 0)
            object_free(m);
        return nullptr;
    }
    x->c_owner = owner;
    x->c_manager = m;
    s_liveclients.insert(x);
    filewatcherclient_appendclient(x);
    return x;
}

void filewatcherclient_free(t_filewatcherclient *x)
{
    if (x)
        object_free(x);
}

// During a notification the client waits in m_pending and joins m_clients only when the outermost
// walk ends.
void filewatcherclient_appendclient(t_filewatcherclient *x)
{
    t_filewatchermanager *m = x ? x->c_manager : nullptr;
    if (!m)
        return;
    linklist_append(m->m_pending ? m->m_pending : m->m_clients, x);
}

// m_running belongs to the manager, so starting or stopping through one client starts or stops the
// watch for every client of the same file.
void filewatcherclient_start(t_filewatcherclient *x)
{
    t_filewatchermanager *m = x ? x->c_manager : nullptr;
    if (!m || m->m_running)
        return;
    if (m->m_watcher)
        filewatcher_start(m->m_watcher);
    m->m_running = 1;
}

void filewatcherclient_stop(t_filewatcherclient *x)
{
    t_filewatchermanager *m = x ? x->c_manager : nullptr;
    if (!m || !m->m_running)
        return;
    if (m->m_watcher)
        filewatcher_stop(m->m_watcher);
    m->m_running = 0;
}

// The client is suppressed for the duration of the walk so its own change is not reported back to
// it; the flag is cleared only if the client is still live afterwards.
void filewatcherclient_notifyotherclients(t_filewatcherclient *x)
{
    if (!x || !x->c_manager)
        return;
    x->c_suppressed = 1;
    filewatchermanager_notify(x->c_manager);
    // Another client's reaction may have freed this one meanwhile.
    if (s_liveclients.count(x))
        x->c_suppressed = 0;
}

// A suppressed client, or one without an owner, is skipped; otherwise the owner gets "filechanged"
// with no arguments.
void filewatcherclient_filechanged(t_filewatcherclient *x)
{
    if (!x || x->c_suppressed || !x->c_owner)
        return;
    object_method(x->c_owner, gensym("filechanged"));
}

// Null for a null client or one whose manager has gone.
t_symbol *filewatcherclient_getkey(t_filewatcherclient *x) { return x && x->c_manager ? x->c_manager->m_key : nullptr; }
