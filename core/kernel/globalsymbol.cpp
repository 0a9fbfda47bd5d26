// Global symbols, named servers and assistance helpers.
//
// Global symbols live in one process-wide table keyed by the symbol "<name>_<classname>"; each
// is registered under a unique name in "nobox" so that clients can attach to it and be told when
// an object binds or unbinds. Named-server records hang off the thing of "<name>.connect"; a set
// of live records lets us tell such a record from anything else bound to that symbol.
// These services take no lock: they are used from the main thread and the scheduler's thread.
#include "core/kernel/globalsymbol.h"

#include <cstdarg>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

#include "core/files/sysres.h"
#include "core/kernel/class.h"
#include "core/kernel/legacy.h"
#include "core/kernel/object.h"
#include "core/kernel/registry.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/kernel/sysstring.h"
#include "core/kernel/typedmess.h"
#include "core/shell/post.h"

namespace {

t_noxclass *s_gs_class = nullptr;
t_symbol *s_binding = nullptr;
t_symbol *s_unbinding = nullptr;

// Made with new and never destroyed, so the table is still usable by frees that run late, during
// static teardown.
std::unordered_map<t_symbol *, t_globalsymbol *> &gs_table() {
    static auto *t = new std::unordered_map<t_symbol *, t_globalsymbol *>;
    return *t;
}

// Only pointers in this set are treated as connection records. record_of checks it before trusting
// a symbol's thing.
std::unordered_set<t_connection *> &connection_records() {
    static auto *s = new std::unordered_set<t_connection *>;
    return *s;
}

template <typename F> method M(F f) { return reinterpret_cast<method>(reinterpret_cast<void (*)()>(f)); }

// The table key: at most GLOBALSYMBOL_MAXKEY - 1 characters of "<name>_<classname>", so that
// overly long names are cut rather than written past the buffer.
t_symbol *gs_key(t_symbol *name, t_symbol *classname) {
    char buf[GLOBALSYMBOL_MAXKEY];
    snprintf_zero(buf, sizeof(buf), "%s_%s", name->name, classname->name);
    return gensym(buf);
}

t_globalsymbol *gs_find(t_symbol *name, t_symbol *classname) {
    auto &t = gs_table();
    // Different pairs can give the same key: name "a_b" with class "c" and name "a" with class
    // "b_c" both give "a_b_c". Callers therefore check gs_classname after this lookup.
    auto it = t.find(gs_key(name, classname));
    return it == t.end() ? nullptr : it->second;
}

void *gs_getname(t_globalsymbol *x) { return x->gs_name; }

void gs_free(t_globalsymbol *x) {
    auto &t = gs_table();
    auto it = t.find(gs_key(x->gs_name, x->gs_classname));
    // Erases the entry only if it still points to this record, so a newer record under the same
    // key is left alone.
    if (it != t.end() && it->second == x) t.erase(it);
}

t_globalsymbol *gs_make(t_symbol *name, t_symbol *classname) {
    globalsymbol_initclass();
    if (!s_gs_class) return nullptr;
    auto *x = static_cast<t_globalsymbol *>(object_alloc(s_gs_class));
    if (!x) return nullptr;
    x->gs_name = name;
    x->gs_classname = classname;
    x->gs_refcount = 0;
    x->gs_unused = 0;
    x->gs_object = nullptr;
    // Registering under a unique name is what lets clients attach to the record with
    // object_attach_byptr and receive its notifications.
    object_register(gensym("nobox"), symbol_unique(), x);
    gs_table()[gs_key(name, classname)] = x;
    return x;
}

bool empty(const char *s) { return !s || !*s; }

} // namespace

extern "C" {

// std::call_once runs the setup a single time. If class_new fails, s_gs_class stays null and every
// later gs_make answers null.
void globalsymbol_initclass(void) {
    static std::once_flag once;
    std::call_once(once, [] {
        s_binding = gensym("globalsymbol_binding");
        s_unbinding = gensym("globalsymbol_unbinding");
        t_noxclass *c = class_new("globalsymbol", nullptr, M(gs_free), (t_atom_long)sizeof(t_globalsymbol), nullptr, 0);
        if (!c) {
            error("globalsymbol: cannot make its class");
            return;
        }
        class_addmethod(c, M(gs_getname), "getname", atomtype_private, 0);
        class_register(gensym("nobox"), c);
        s_gs_class = c;
    });
}

// Creates the record when none exists yet and counts the reference. The answer is the bound
// object, or null while nothing is bound; an attached client learns of a later bind through the
// "globalsymbol_binding" notification.
void *globalsymbol_reference(t_object *client, const char *name, const char *classname) {
    if (empty(name) || empty(classname)) return nullptr;
    t_symbol *n = gensym(name), *cn = gensym(classname);
    t_globalsymbol *x = gs_find(n, cn);
    if (!x) x = gs_make(n, cn);
    if (!x) return nullptr;
    x->gs_refcount++;
    if (client) object_attach_byptr(client, x);
    return x->gs_object;
}

void globalsymbol_dereference(t_object *client, const char *name, const char *classname) {
    if (empty(name) || empty(classname)) return;
    t_symbol *cn = gensym(classname);
    t_globalsymbol *x = gs_find(gensym(name), cn);
    if (!x || x->gs_classname != cn) return;
    if (client) object_detach_byptr(client, x);
    if (x->gs_refcount > 0) x->gs_refcount--;
    // The record is freed only when no references remain and no object is bound.
    if (x->gs_refcount == 0 && !x->gs_object) object_free(x);
}

t_noxerr globalsymbol_bind(t_object *object, const char *name) {
    if (!object || empty(name)) return NOX_ERR_GENERIC;
    t_symbol *n = gensym(name), *cn = object_classname(object);
    if (!cn) return NOX_ERR_GENERIC;
    t_globalsymbol *x = gs_find(n, cn);
    // A record made here had no referencing client, since globalsymbol_reference would have
    // created it first. So no one is notified.
    if (!x) {
        x = gs_make(n, cn);
        if (!x) return NOX_ERR_GENERIC;
        x->gs_object = object;
        return NOX_ERR_NONE;
    }
    if (x->gs_classname != cn) {
        // Two different name/class pairs gave the same key (names containing "_").
        object_error(object, "%s: already bound to a %s", n->name, x->gs_classname->name);
        return NOX_ERR_GENERIC;
    }
    // Binding again replaces the object without a check; the attached clients are then told about
    // the new object.
    x->gs_object = object;
    object_notify(x, s_binding, object);
    return NOX_ERR_NONE;
}

void globalsymbol_unbind(t_object *object, const char *name) {
    if (!object || empty(name)) return;
    t_symbol *cn = object_classname(object);
    if (!cn) return;
    t_globalsymbol *x = gs_find(gensym(name), cn);
    if (!x || x->gs_classname != cn) return;
    // Clients are told before the binding is cleared. The record survives for as long as
    // references remain.
    object_notify(x, s_unbinding, object);
    x->gs_object = nullptr;
    if (x->gs_refcount == 0) object_free(x);
}

void globalsymbol_notify(t_object *object, const char *name, t_symbol *message, void *data) {
    if (!object || empty(name) || !message) return;
    t_symbol *cn = object_classname(object);
    if (!cn) return;
    t_globalsymbol *x = gs_find(gensym(name), cn);
    if (!x || x->gs_classname != cn) return;
    object_notify(x, message, data);
}

/* ---- named servers ------------------------------------------------------------------------- */

static t_connection *record_of(t_symbol *key) {
    if (!key || !key->thing) return nullptr;
    auto *r = reinterpret_cast<t_connection *>(key->thing);
    return connection_records().count(r) ? r : nullptr;
}

// Without a next function, no client gets the message, not even c_first. Each client's successor
// is fetched before the client's method runs, and the method is called as fn(client, server,
// argument).
static void send_all(t_connection *x, t_symbol *message, void *argument) {
    if (!x->c_next) return;
    t_object *client = x->c_first;
    while (client) {
        method fn = getfn(client, message); // reports a missing method itself
        t_object **link = nullptr;
        t_object *next = x->c_next(client, &link);
        if (fn) fn(client, x->c_server, argument);
        client = next;
    }
}

// The next function answers a client's successor and, through link, the place where that client
// stores it. Appending walks to the last client and writes into its link. A client already in the
// list is left as it is, and when no link comes back nothing is appended.
static void append_client(t_connection *x, t_object *client) {
    if (!x->c_first) {
        x->c_first = client;
        return;
    }
    if (!x->c_next) return;
    t_object *last = x->c_first;
    t_object **link = nullptr;
    for (;;) {
        if (last == client) return; // already a client
        t_object *after = x->c_next(last, &link);
        if (!after) break;
        last = after;
    }
    if (link) *link = client;
}

// Finds the link that points to the client, which is c_first or the previous client's link, and
// writes the client's successor into it. The walk stops when a client gives no link.
static void remove_client(t_connection *x, t_object *client) {
    if (!x->c_next) return;
    t_object **link = nullptr;
    t_object *successor = x->c_next(client, &link);
    t_object **prevlink = &x->c_first;
    t_object *c = x->c_first;
    while (c) {
        if (c == client) {
            *prevlink = successor;
            return;
        }
        t_object **l = nullptr;
        t_object *after = x->c_next(c, &l);
        if (!l) return;
        prevlink = l;
        c = after;
    }
}

// The legacy class of named-server records, installed through its class handle.
static t_messlist *s_connection_list = nullptr;

void c_connection(void) {
    // The legacy class is set up and installed only once, guarded by its class handle.
    if (s_connection_list) return;
    c_setup(nullptr, nullptr, 0, nullptr);
    c_new("connection", M(connection_free), sizeof(t_connection), 1, 0);
    c_install(&s_connection_list);
}

t_symbol *connection_key(const char *name) {
    if (!name) return nullptr;
    char buf[256];
    // With 247 characters of the name, the 8 of ".connect" and the terminating zero, the 256-byte
    // buffer is exactly full.
    strncpy_zero(buf, name, CONNECTION_MAXNAME + 1); // at most 247 characters of the name
    std::strcat(buf, ".connect");
    return gensym(buf);
}

t_connection *connection_new(t_symbol *key) {
    if (!key) return nullptr;
    c_connection();
    auto *x = static_cast<t_connection *>(c_newobject(s_connection_list));
    if (!x) return nullptr;
    x->c_key = key;
    // The key's thing points to the record, and the set marks it as a real record for record_of.
    key->thing = reinterpret_cast<t_object *>(x);
    connection_records().insert(x);
    return x;
}

void connection_free(t_connection *x) {
    // Pointers that are not live records are ignored. The key is cleared only if it still points
    // to this record.
    if (!x || !connection_records().erase(x)) return;
    if (x->c_key && x->c_key->thing == reinterpret_cast<t_object *>(x)) x->c_key->thing = nullptr;
}

void connection_server(t_object *server, const char *name) {
    t_symbol *key = connection_key(name);
    if (!key || !server) return;
    t_connection *x = record_of(key);
    // When a server replaces another, the clients first get "freeserver" for the old one and then
    // "newserver".
    if (x) {
        if (x->c_server) send_all(x, gensym("freeserver"), nullptr);
        x->c_server = server;
        send_all(x, gensym("newserver"), nullptr);
        return;
    }
    if (key->thing) {
        error("%s: already bound to something else", key->name);
        return;
    }
    // A new record has no clients yet, so the server's arrival is sent to no one.
    x = connection_new(key);
    if (x) x->c_server = server;
}

void *connection_client(t_object *client, const char *name, const char *classname, t_connection_next next) {
    t_symbol *key = connection_key(name);
    if (!key || !client) return nullptr;
    t_connection *x = record_of(key);
    if (x) {
        // A server of another class answers (void *)-1, and the client is not added. Otherwise
        // each call replaces the next function used for the whole client list.
        if (x->c_server && classname && object_classname(x->c_server) != gensym(classname)) return (void *)-1;
        x->c_next = next;
        append_client(x, client);
        return x->c_server;
    }
    if (key->thing) {
        error("%s: already bound to something else", key->name);
        return nullptr;
    }
    x = connection_new(key);
    if (!x) return nullptr;
    x->c_next = next;
    append_client(x, client);
    return nullptr;
}

void connection_send(t_object *server, const char *name, t_symbol *message, void *argument) {
    t_connection *x = record_of(connection_key(name));
    // Only the record's own server can send to the clients.
    if (x && server && x->c_server == server && message) send_all(x, message, argument);
}

void connection_delete(t_object *object, const char *name) {
    t_connection *x = record_of(connection_key(name));
    if (!x || !object) return;
    // A server with no clients frees the record. With clients, they are told the server is gone
    // and the record stays for them. A departing client is only unlinked, and the record is kept
    // even when the last client leaves.
    if (object == x->c_server) {
        if (!x->c_first) {
            object_free(x);
        } else {
            send_all(x, gensym("freeserver"), nullptr);
            x->c_server = nullptr;
        }
    } else {
        remove_client(x, object);
    }
}

/* ---- assistance ---------------------------------------------------------------------------- */

void stdinletinfo(t_object *, void *, long index, char *out) {
    // Writes 1 for every inlet but the first and leaves the first inlet's value as it is.
    if (index != 0 && out) *out = 1;
}

void stdassist(t_object *, void *, long, long, char *) {}
void assist_text(void) {}
void assist_sprintf(void) {}

void assist_string(t_atom_long resource, long kind, long number, long firstinlet, long firstoutlet,
                   char *text, ...) {
    if (!text) return;
    char format[SYSRES_STRINGMAX];
    // The string number is offset by the first inlet for kind 1 and by the first outlet otherwise.
    // With kind 1, number 2 and firstinlet 1, string 3 is used.
    sysres_getstring(resource, number + (kind == 1 ? firstinlet : firstoutlet), format);
    va_list ap;
    va_start(ap, text);
    // The format is the external's own text for its own arguments.
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#endif
    // Writes at most ASSIST_STRING_MAXSIZE bytes into the caller's text.
    vsnprintf_zero(text, ASSIST_STRING_MAXSIZE, format, ap);
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
    va_end(ap);
}

} // extern "C"
