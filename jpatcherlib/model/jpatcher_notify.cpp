// The patcher's three view notification channels (patcher, box and cord notifications, each
// handed to the main thread and then to every view), the spooled redraw pass, transaction
// brackets, apply-to-all helpers, the patcher's own kernel notifications, and its small messages.
#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "core/kernel/atom.h"
#include "core/kernel/attr.h"
#include "core/kernel/attr_paint.h"
#include "core/kernel/class.h"
#include "core/kernel/atom.h"
#include "core/kernel/attr.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/sysmem.h"
#include "core/kernel/typedmess.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/hashtab.h"
#include "core/kernel/linklist.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/registry.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/kernel/kernel_internal.h"
#include "core/kernel/systhread.h"
#include "core/kernel/attr_owner.h"
#include "core/sched/defer.h"
#include "core/shell/defaults.h"
#include "jpatcherlib/model/jpatcher.h"
#include "jpatcherlib/model/jpatcher_internal.h"
#include "jpatcherlib/model/jpatcher_notify.h"

using namespace nox_model;

#define M(f) nox_kernel_internal::as_method(f)

namespace {

t_jpatcher_pvarhooks s_pvarhooks = {};

std::vector<t_object *> snapshot(t_linklist *l)
{
    return list_snapshot<t_object>(l);
}

// ---- rows queued for boxes and cords that may go before the main thread reads them ----
//
// A notification raised on another thread is queued with the object's address and runs later on
// the main thread; the object may be freed on that thread meanwhile. Each such row carries a
// ticket: the generation under which its object was entered here when the row was queued. An
// object's entry is removed when its "free" notification is raised (on any thread: the object is
// freed right after), so a row whose generation no longer matches names an object that is gone
// (or a new one at the same address). The "free" row raised on another thread carries the ticket
// kGone. Rows raised on the main thread run at once and carry kUntracked.
// Invariant: an entry exists only for an object that has not yet raised "free" since it was made.
constexpr t_atom_long kUntracked = 0;
constexpr t_atom_long kGone = -1;

struct Tracked {
    t_atom_long generation;
    long rows; // rows queued and not yet delivered
};
std::mutex s_trackedLock;
std::unordered_map<const void *, Tracked> s_tracked;
t_atom_long s_nextGeneration = 1;
std::atomic<bool> s_anyTracked{false};

t_atom_long track_row(const void *o)
{
    std::lock_guard<std::mutex> hold(s_trackedLock);
    Tracked &t = s_tracked[o];
    if (t.rows == 0 && t.generation == 0)
        t.generation = s_nextGeneration++;
    t.rows++;
    s_anyTracked.store(true, std::memory_order_release);
    return t.generation;
}

// The object is about to be freed: rows queued for it so far find it gone.
void forget_object(const void *o)
{
    if (!s_anyTracked.load(std::memory_order_acquire))
        return;
    std::lock_guard<std::mutex> hold(s_trackedLock);
    s_tracked.erase(o);
    s_anyTracked.store(!s_tracked.empty(), std::memory_order_release);
}

// On the main thread, as a row is delivered: whether its object is still the one it was queued
// for. Reads nothing of the object.
bool row_alive(const void *o, t_atom_long ticket)
{
    if (ticket == kUntracked)
        return true;
    if (ticket == kGone)
        return false;
    std::lock_guard<std::mutex> hold(s_trackedLock);
    auto it = s_tracked.find(o);
    if (it == s_tracked.end() || it->second.generation != ticket)
        return false;
    if (--it->second.rows == 0)
        s_tracked.erase(it);
    s_anyTracked.store(!s_tracked.empty(), std::memory_order_release);
    return true;
}

t_atom_long row_ticket(short argc, t_atom *argv) { return argc > 1 ? atom_getlong(argv + 1) : kUntracked; }

// The object of the "free" row being delivered while that object is already freed (main thread).
t_object *s_goneObject = nullptr;

struct GoneDelivery {
    t_object *saved;
    explicit GoneDelivery(t_object *o) : saved(s_goneObject) { s_goneObject = o; }
    ~GoneDelivery() { s_goneObject = saved; }
    GoneDelivery(const GoneDelivery &) = delete;
    GoneDelivery &operator=(const GoneDelivery &) = delete;
};

// Tells every view: a view that takes the notification as a message of two atoms (name, object)
// gets it so; one that takes it as a direct call (name, object) is called.
void notify_views(t_jpatcher *x, t_symbol *selector, t_symbol *name, void *o)
{
    t_atom av[2];
    atom_setsym(av, name);
    atom_setobj(av + 1, o);
    // The views copied first (a view may go while it is told), on the stack for the usual few:
    // notifications come by the thousand a second from objects that redraw.
    void *few[8];
    std::vector<void *> many;
    void **views = few;
    const t_atom_long n = x->p_views ? linklist_getsize(x->p_views) : 0;
    if (n > 8) {
        many.resize(static_cast<size_t>(n));
        views = many.data();
    }
    const t_atom_long count = n > 0 ? linklist_makearray(x->p_views, views, n) : 0;
    for (t_atom_long i = 0; i < count; i++) {
        auto *v = static_cast<t_object *>(views[i]);
        t_messlist *m = v ? class_fastmess(object_class(v), selector) : nullptr;
        if (!m || !m->m_fun)
            continue;
        if (static_cast<unsigned char>(m->m_type[0]) == atomtype_gimme)
            m->m_fun(v, selector, 2L, av);
        else
            m->m_fun(v, name, o);
    }
}

void dopatchernotify(t_jpatcher *x, t_symbol *s, short, t_atom *)
{
    notify_views(x, ps_patchernotify, s, x);
    // A retitled patcher shown on a tab changes its tab's name.
    if (s == ps_title && x->p_tab)
        if (t_jpatcher *owner = patchertabimpl_getowner(static_cast<t_patchertabimpl *>(x->p_tab)))
            if (owner != x)
                jpatcher_patchernotify(owner, gensym("tabschanged"));
}

// The tinges shown while boxes move in one view: (view, tinge) pairs, faded when the move ends.
std::vector<std::pair<t_object *, t_object *>> s_pendingtinges;

bool view_locked(t_object *v)
{
    // A view without the attribute counts as locked: views in this edition always are.
    return !object_attr_get(v, gensym("locked")) || object_attr_getlong(v, gensym("locked")) != 0;
}

// Shows the selection of view `from` as a tinge in the other unlocked views of the patcher whose
// presentation state differs; keeps the pairs for the fade when `keep`.
void checktinge(t_jpatcher *x, t_object *from, bool keep)
{
    const long presentation = object_attr_getlong(from, gensym("presentation"));
    std::vector<t_object *> others;
    for (t_object *v : snapshot(x->p_views))
        if (v != from && !view_locked(v) && object_attr_getlong(v, gensym("presentation")) != presentation)
            others.push_back(v);
    if (others.empty())
        return;
    long ac = 0;
    t_atom *av = nullptr;
    if (object_attr_getvalueof(from, gensym("selectedboxes"), &ac, &av) != NOX_ERR_NONE || ac <= 0) {
        if (av)
            sysmem_freeptr(av);
        return;
    }
    for (t_object *v : others) {
        auto *tinge = static_cast<t_object *>(object_method(v, gensym("tinge"), reinterpret_cast<void *>(ac), av));
        if (keep)
            s_pendingtinges.emplace_back(v, tinge);
    }
    sysmem_freeptr(av);
}

void fadetinges()
{
    std::vector<std::pair<t_object *, t_object *>> pending;
    pending.swap(s_pendingtinges);
    for (auto &[view, tinge] : pending)
        object_method(view, gensym("fadetinge"), tinge);
}

bool is_view_of(t_jpatcher *x, void *sender)
{
    for (t_object *v : snapshot(x->p_views))
        if (v == sender)
            return true;
    return false;
}

// A default changed in a defaults object: the patcher and its boxes of the class take it.
void defaultvaluechanged(t_jpatcher *x, t_object *sender, t_defaultvaluechanged *change)
{
    if (!change || !change->attrname)
        return;
    t_object *own = nullptr;
    if (object_obex_lookup(&x->p_ob, gensym("defaults"), &own) == NOX_ERR_NONE && own && own != sender) {
        t_atom a;
        if (defaults_getatom(own, change->classname, change->attrname, &a) == NOX_ERR_NONE)
            return;
    }
    auto has_default = [&](t_object *o) {
        return object_attr_get(o, change->attrname) && object_attr_attr_get(o, change->attrname, gensym("defaultname"));
    };
    if (object_classname(&x->p_ob) == change->classname && has_default(&x->p_ob))
        defaults_setdefaultvalue(&x->p_ob, change);
    for (t_object *b : snapshot(x->p_boxes))
        if (b && object_classname(b) == change->classname && has_default(b))
            defaults_setdefaultvalue(b, change);
}

void dolinenotify(t_jpatcher *x, t_symbol *s, short argc, t_atom *argv)
{
    t_object *line = argc > 0 ? static_cast<t_object *>(atom_getobj(argv)) : nullptr;
    if (!row_alive(line, row_ticket(argc, argv))) {
        // A row for a cord already gone does nothing; its "free" still takes its views.
        if (s != ps_free)
            return;
        GoneDelivery gone(line);
        notify_views(x, ps_linenotify, s, line);
        return;
    }
    notify_views(x, ps_linenotify, s, line);
}

void doredraw(t_jpatcher *x, t_symbol *, short, t_atom *) { dopatchernotify(x, ps_redraw, 0, nullptr); }

void pvar_lowpriority(t_jpatcher *x, t_symbol *s, short argc, t_atom *argv)
{
    t_symbol *name = argc > 0 ? atom_getsym(argv) : nullptr;
    bool connect = argc > 1 && atom_getlong(argv + 1);
    if (!name)
        return;
    if (connect)
        object_notify(x, _sym_varname_set, name);
    auto fn = connect ? s_pvarhooks.connectsym : s_pvarhooks.disconnectsym;
    if (!fn)
        return;
    for (t_object *p : snapshot(x->p_pvars))
        fn(p, name);
    (void)s;
}

void queue_pvar(t_jpatcher *x, t_symbol *name, bool connect)
{
    t_atom a[2];
    atom_setsym(a, name);
    atom_setlong(a + 1, connect ? 1 : 0);
    defer_low(x, M(pvar_lowpriority), nullptr, 2, a);
}

// A box's name leaves the table, listeners hear of it, pvars disconnect later. The name is given
// (read from the box while it could be read); the box is only compared by address.
void name_unset(t_jpatcher *x, t_jbox *b, t_symbol *name)
{
    if (!name || name == _sym_nothing)
        return;
    object_notify(x, _sym_varname_unset, name);
    if (x->p_nametable) {
        t_object *o = nullptr;
        if (hashtab_lookup(x->p_nametable, name, &o) == NOX_ERR_NONE && o == &b->b_ob)
            hashtab_chuckkey(x->p_nametable, name);
    }
    queue_pvar(x, name, false);
}

// The cords of a box that goes are freed with it.
void free_lines_of(t_jpatcher *x, t_jbox *b)
{
    if (!x->p_lines || linklist_getsize(x->p_lines) == 0)
        return;
    for (t_object *l : snapshot(x->p_lines)) {
        void *b1 = object_attr_getobj(l, gensym("box1"));
        void *b2 = object_attr_getobj(l, gensym("box2"));
        if (b1 == b || b2 == b)
            object_free(l);
    }
}

void doboxnotify(t_jpatcher *x, t_symbol *s, short argc, t_atom *argv)
{
    auto *b = reinterpret_cast<t_jbox *>(argc > 0 ? atom_getobj(argv) : nullptr);
    if (!b)
        return;
    if (!row_alive(b, row_ticket(argc, argv))) {
        // A row for a box already gone does nothing. Its "free" (raised on the thread that freed
        // it, whose cords went there too) still clears the box from the patcher's records by
        // address and the name it carries, and takes the box's views.
        if (s != ps_free)
            return;
        if (x->p_newobjectlog)
            linklist_chuckobject(x->p_newobjectlog, b);
        name_unset(x, b, argc > 2 ? atom_getsym(argv + 2) : nullptr);
        GoneDelivery gone(&b->b_ob);
        notify_views(x, ps_boxnotify, s, b);
        return;
    }
    if (s == ps_free && x->p_newobjectlog)
        linklist_chuckobject(x->p_newobjectlog, b);
    if (s == _sym_varname_unset || s == ps_free)
        name_unset(x, b, b->b_name);
    if (s == _sym_varname_set && b->b_name && b->b_name != _sym_nothing) {
        if (x->p_nametable)
            hashtab_storeflags(x->p_nametable, b->b_name, &b->b_ob, HASHTAB_FLAG_KEEP);
        queue_pvar(x, b->b_name, true);
    }
    notify_views(x, ps_boxnotify, s, b);
    if (x->p_lines && linklist_getsize(x->p_lines) > 0) {
        if (s == ps_free) {
            // A freed box takes its cords with it (after the views heard of it).
            free_lines_of(x, b);
        } else if (s == ps_patching_rect && x->p_bulkupdate) {
            b->b_temp |= x->p_tempmark;
            x->p_tempused |= x->p_tempmark;
        } else if (s == ps_patching_rect) {
            jpatcher_updateconnectedlines(x, b);
        }
    }
}

} // namespace

// ---- message handlers (bound by the message table, jpatcher_messages.cpp) ----

namespace nox_model::msg {

void *m_getnextloadbang(t_jpatcher *x, t_object **out) { if (out) *out = x->p_nextloadbang; return nullptr; }
void *m_setnextloadbang(t_jpatcher *x, t_object *next) { x->p_nextloadbang = next; return nullptr; }
void *m_getcompiledflag(t_jpatcher *x, long *out) { if (out) *out = x->p_compiled; return nullptr; }
void *m_setcompiledflag(t_jpatcher *x, long flag) { x->p_compiled = flag != 0; return nullptr; }
void *m_getvnewobj(t_jpatcher *x, t_object **out) { if (out) *out = x->p_box; return nullptr; }

void *m_getvnewobjparent(t_jpatcher *x, t_object **out)
{
    if (out)
        *out = x->p_box ? reinterpret_cast<t_jbox *>(x->p_box)->b_patcher : nullptr;
    return nullptr;
}

void *m_getparent(t_jpatcher *, t_object **out) { if (out) *out = nullptr; return nullptr; }
void *m_subpatcher(t_jpatcher *x, long index, void *) { return index == 0 ? x : nullptr; }
void *m_setclassnamespace(t_jpatcher *x, t_symbol *s) { x->p_classnamespace = s; return nullptr; }

void *m_patcher(t_jpatcher *x, t_symbol *, long argc, t_atom *argv)
{
    char *text = nullptr;
    long size = 0;
    t_symbol *name = _sym_nothing;
    if (argc > 0 && argv && atom_gettext(argc, argv, &size, &text, 2) == NOX_ERR_NONE && text) {
        name = gensym(text);
        sysmem_freeptr(text);
    }
    x->p_name = name;
    jpatcher_patchernotify(x, ps_title);
    return nullptr;
}

void *m_setclass(t_jpatcher *x) { jpatcher_setabstraction(x, 1); return nullptr; }
void *m_clearclass(t_jpatcher *x) { jpatcher_setabstraction(x, 0); return nullptr; }
void *m_nothing(t_jpatcher *) { return nullptr; }
void *m_origin(t_jpatcher *, long, long) { return nullptr; }
void *m_zero(t_jpatcher *) { return nullptr; }
void *m_dirty(t_jpatcher *x) { object_attr_setlong_internal(x, gensym("dirty"), 1); return nullptr; }
void *m_clean(t_jpatcher *x) { object_attr_setlong_internal(x, gensym("dirty"), 0); return nullptr; }
// The patcher is the answer: it is the result of an old patcher text whose last line is "pop".
void *m_pop(t_jpatcher *x, long show) { jpatcher_pop(x, show); return x; }
void *m_getname(t_jpatcher *x, t_symbol **out) { if (out) *out = x->p_name; return nullptr; }
void *m_setname(t_jpatcher *x, t_symbol *s) { x->p_name = s ? s : _sym_nothing; jpatcher_patchernotify(x, ps_title); return nullptr; }
void *m_settitle(t_jpatcher *x, t_symbol *s) { x->p_title = s ? s : _sym_nothing; jpatcher_patchernotify(x, ps_title); return nullptr; }
void *m_getlocked(t_jpatcher *, long *out) { if (out) *out = 0; return nullptr; }
void *m_getfreed(t_jpatcher *x, long *out) { if (out) *out = x->p_freed; return nullptr; }
void *m_getassoc(t_jpatcher *x, t_object **out) { if (out) *out = x->p_assoc; return nullptr; }
void *m_setassoc(t_jpatcher *x, t_object *o) { x->p_assoc = o; return nullptr; }

void *m_setbglock(t_jpatcher *x, long v)
{
    x->p_bglocked = static_cast<char>(v);
    jpatcher_patchernotify(x, gensym("bglocked"));
    return nullptr;
}

void *m_brgb(t_jpatcher *x, t_symbol *, long argc, t_atom *argv)
{
    t_jrgba c = {0., 0., 0., 1.};
    double *parts = &c.red;
    for (long i = 0; i < 3 && i < argc; i++)
        parts[i] = atom_getlong(argv + i) / 255.;
    jpatcher_setbgcolor(x, &c);
    return nullptr;
}

void *m_brgba(t_jpatcher *x, t_symbol *, long argc, t_atom *argv)
{
    t_jrgba c;
    atomstojrgba(argc, argv, &c);
    jpatcher_setbgcolor(x, &c);
    return nullptr;
}

void *m_getlinecount(t_jpatcher *x) { return reinterpret_cast<void *>(static_cast<intptr_t>(x->p_linecount)); }
void *m_patchernotify(t_jpatcher *x, t_symbol *s) { jpatcher_patchernotify(x, s); return nullptr; }
void *m_snaptogrid_notify(t_jpatcher *x) { jpatcher_patchernotify(x, ps_snaptogrid); return nullptr; }
void *m_redraw(t_jpatcher *x) { jpatcher_redraw(x); return nullptr; }

void *m_appendtodictionary(t_jpatcher *x, t_dictionary *d)
{
    return reinterpret_cast<void *>(static_cast<intptr_t>(jpatcher_appendtodictionary(x, d)));
}

void *m_notify(t_jpatcher *x, t_symbol *, t_symbol *msg, void *sender, void *data)
{
    if (msg == gensym("inspectorchange"))
        return nullptr;
    if (msg == gensym("defaultvaluechanged") && sender != x) {
        defaultvaluechanged(x, static_cast<t_object *>(sender), static_cast<t_defaultvaluechanged *>(data));
        return nullptr;
    }
    if (sender && sender != x && jpatcher_getnumviews(x) > 1 && is_view_of(x, sender)) {
        auto *view = static_cast<t_object *>(sender);
        if (msg == _sym_attr_modified && data && !x->p_dragging &&
            reinterpret_cast<t_attr *>(data)->name == gensym("selectedboxes"))
            checktinge(x, view, false);
        else if (msg == gensym("startdrag"))
            x->p_dragging = 1;
        else if (msg == gensym("enddrag")) {
            x->p_dragging = 0;
            checktinge(x, view, false);
        } else if (msg == gensym("startmoveboxes"))
            checktinge(x, view, true);
        else if (msg == gensym("endmoveboxes"))
            fadetinges();
        return nullptr;
    }
    if (sender == x && msg == _sym_attr_modified && data) {
        t_symbol *name = reinterpret_cast<t_attr *>(data)->name;
        if (name && attr_paints(object_attr_get(x, name)))
            jpatcher_redraw(x);
    } else if (sender && sender == x->p_project && msg == _sym_free) {
        x->p_project = nullptr;
    }
    return nullptr;
}

} // namespace nox_model::msg

void jpatcher_setpvarhooks(const t_jpatcher_pvarhooks *hooks) { s_pvarhooks = hooks ? *hooks : t_jpatcher_pvarhooks{}; }

// ---- views ----------------------------------------------------------------------------------------

void nox_model::for_each_view(t_jpatcher *x, void (*fn)(t_object *, void *), void *arg)
{
    for (t_object *v : snapshot(x ? x->p_views : nullptr))
        fn(v, arg);
}

t_object *nox_model::first_view(t_jpatcher *x)
{
    if (!x || !x->p_views || linklist_getsize(x->p_views) == 0)
        return nullptr;
    return static_cast<t_object *>(linklist_getindex(x->p_views, 0));
}

void *nox_model::view_method(t_object *view, t_symbol *s, void *a, void *b)
{
    if (!view)
        return nullptr;
    method m = zgetfn(view, s);
    return m ? m(view, a, b) : nullptr;
}

long jpatcher_hasvisibleview(t_jpatcher *x)
{
    // An embedded patcher box shows its patcher inside the patcher that holds the box.
    for (int depth = 0; x && x->p_box && depth < 1024; depth++) {
        t_symbol *cls = object_classname(x->p_box);
        if (cls != gensym("bpatcher"))
            break;
        x = box_patcher(reinterpret_cast<t_jbox *>(x->p_box));
    }
    if (!x)
        return 0;
    for (t_object *v : snapshot(x->p_views))
        if (object_attr_getlong(v, gensym("visible")))
            return 1;
    return 0;
}

// ---- the three channels ----------------------------------------------------------------------------

void jpatcher_patchernotify(t_jpatcher *x, t_symbol *s)
{
    if (x && s)
        defer(x, M(dopatchernotify), s, 0, nullptr);
}

// On the main thread a notification runs at once, inside the raising call. From another thread
// it is queued with a ticket (above). A box freed on another thread raises "free" just before its
// memory goes: the row is queued as gone, carrying the box's name, and the box's cords are freed
// there and then, while the box can still be read (on the main thread they go after the views
// heard of the box, in the same order).
void jpatcher_boxnotify(t_jpatcher *x, t_jbox *b, t_symbol *s)
{
    if (!x || !b || !s)
        return;
    t_atom a[3];
    atom_setobj(a, b);
    if (s == ps_free)
        forget_object(b);
    if (systhread_ismainthread()) {
        atom_setlong(a + 1, kUntracked);
        defer(x, M(doboxnotify), s, 2, a);
    } else if (s == ps_free) {
        atom_setlong(a + 1, kGone);
        atom_setsym(a + 2, b->b_name ? b->b_name : _sym_nothing);
        defer(x, M(doboxnotify), s, 3, a);
        free_lines_of(x, b);
    } else {
        atom_setlong(a + 1, track_row(b));
        defer(x, M(doboxnotify), s, 2, a);
    }
}

void jpatcher_linenotify(t_jpatcher *x, t_object *line, t_symbol *s)
{
    if (!x || !line || !s)
        return;
    t_atom a[2];
    atom_setobj(a, line);
    if (s == ps_free)
        forget_object(line);
    if (systhread_ismainthread())
        atom_setlong(a + 1, kUntracked);
    else
        atom_setlong(a + 1, s == ps_free ? kGone : track_row(line));
    defer(x, M(dolinenotify), s, 2, a);
}

long jpatcher_notifyobjectgone(t_object *o) { return o && o == s_goneObject ? 1 : 0; }

void jpatcher_redraw(t_jpatcher *x)
{
    if (x)
        defer(x, M(doredraw), nullptr, 0, nullptr);
}

void jpatcher_redrawqfn(t_jpatcher *x)
{
    if (!x || !x->p_boxes)
        return;
    for (t_object *o : snapshot(x->p_boxes)) {
        auto *b = reinterpret_cast<t_jbox *>(o);
        char spool = b->b_spooled;
        if (!spool)
            continue;
        b->b_spooled = 0;
        jpatcher_boxnotify(x, b, spool == 1 ? ps_redrawcontents : ps_redraw);
    }
}

void jpatcher_updatelines(t_jpatcher *x)
{
    for (t_object *l : snapshot(x ? x->p_lines : nullptr))
        jpatcher_linenotify(x, l, ps_linechanged);
}

namespace {
void bracket(t_jpatcher *x, t_object *o, t_symbol *s)
{
    if (o) {
        object_notify(o, s, nullptr);
        return;
    }
    for (t_object *v : snapshot(x->p_views))
        object_notify(v, s, nullptr);
}
} // namespace

void jpatcher_notifybegintransaction(t_jpatcher *x, t_object *o) { if (x) bracket(x, o, gensym("begintransaction")); }
void jpatcher_notifyendtransaction(t_jpatcher *x, t_object *o) { if (x) bracket(x, o, gensym("endtransaction")); }

void jpatcher_applytoboxes(t_jpatcher *x, t_jpatcher_applyfn fn, void *a, void *b, void *c)
{
    if (!fn)
        return;
    for (t_object *o : snapshot(x ? x->p_boxes : nullptr))
        fn(o, a, b, c);
}

void jpatcher_applytolines(t_jpatcher *x, t_jpatcher_applyfn fn, void *a, void *b, void *c)
{
    if (!fn)
        return;
    for (t_object *o : snapshot(x ? x->p_lines : nullptr))
        fn(o, a, b, c);
}

