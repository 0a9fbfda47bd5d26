// The patcher's three view notification channels (patcher, box and cord notifications, each
// handed to the main thread and then to every view), the spooled redraw pass, transaction
// brackets, apply-to-all helpers, the patcher's own kernel notifications, and its small messages.
#include <cstring>
#include <vector>

#include "core/kernel/atom.h"
#include "core/kernel/attr.h"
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
#include "core/kernel/attr_owner.h"
#include "core/sched/defer.h"
#include "core/shell/defaults.h"
#include "jpatcherlib/model/jpatcher.h"
#include "jpatcherlib/model/jpatcher_internal.h"

using namespace nox_model;

#define M(f) nox_kernel_internal::as_method(f)

namespace {

t_jpatcher_pvarhooks s_pvarhooks = {};

std::vector<t_object *> snapshot(t_linklist *l)
{
    return list_snapshot<t_object>(l);
}

void dopatchernotify(t_jpatcher *x, t_symbol *s, short, t_atom *)
{
    for (t_object *v : snapshot(x->p_views))
        view_method(v, ps_patchernotify, s, x);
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
    for (t_object *v : snapshot(x->p_views))
        view_method(v, ps_linenotify, s, line);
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

// A box's name leaves the table, listeners hear of it, pvars disconnect later.
void name_unset(t_jpatcher *x, t_jbox *b)
{
    t_symbol *name = b->b_name;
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

void doboxnotify(t_jpatcher *x, t_symbol *s, short argc, t_atom *argv)
{
    auto *b = reinterpret_cast<t_jbox *>(argc > 0 ? atom_getobj(argv) : nullptr);
    if (!b)
        return;
    if (s == ps_free && x->p_newobjectlog)
        linklist_chuckobject(x->p_newobjectlog, b);
    if (s == _sym_varname_unset || s == ps_free)
        name_unset(x, b);
    if (s == _sym_varname_set && b->b_name && b->b_name != _sym_nothing) {
        if (x->p_nametable)
            hashtab_storeflags(x->p_nametable, b->b_name, &b->b_ob, HASHTAB_FLAG_KEEP);
        queue_pvar(x, b->b_name, true);
    }
    for (t_object *v : snapshot(x->p_views))
        view_method(v, ps_boxnotify, s, b);
    if (x->p_lines && linklist_getsize(x->p_lines) > 0) {
        if (s == ps_free) {
            // A freed box takes its cords with it (after the views heard of it).
            for (t_object *l : snapshot(x->p_lines)) {
                void *b1 = object_attr_getobj(l, gensym("box1"));
                void *b2 = object_attr_getobj(l, gensym("box2"));
                if (b1 == b || b2 == b)
                    object_free(l);
            }
        } else if (s == ps_patching_rect && x->p_bulkupdate) {
            b->b_temp |= x->p_tempmark;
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
        if (name && object_attr_attr_getlong(x, name, gensym("paint")))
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

void jpatcher_boxnotify(t_jpatcher *x, t_jbox *b, t_symbol *s)
{
    if (!x || !b || !s)
        return;
    t_atom a;
    atom_setobj(&a, b);
    defer(x, M(doboxnotify), s, 1, &a);
}

void jpatcher_linenotify(t_jpatcher *x, t_object *line, t_symbol *s)
{
    if (!x || !line || !s)
        return;
    t_atom a;
    atom_setobj(&a, line);
    defer(x, M(dolinenotify), s, 1, &a);
}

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

