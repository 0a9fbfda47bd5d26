// The patcher's smaller services: editing permissions, the named-value (pvar) list, the signal
// chain, the collective and project a patcher came from, the host mixer's owner, the legacy box
// font, the inspector's answers, listing helpers, and the walks "setrock" and "notifypreview".
#include <cstring>
#include <string>

#include "core/files/translation.h"
#include "core/files/xpcoll.h"
#include "core/graphics/fontinfo.h"
#include "core/kernel/atom.h"
#include "core/kernel/atom_internal.h"
#include "core/kernel/attr.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/linklist.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/registry.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysstring.h"
#include "core/kernel/typedmess.h"
#include "core/kernel/kernel_internal.h"
#include "core/sched/defer.h"
#include "core/shell/defaults.h"
#include "jpatcherlib/model/jbox.h"
#include "jpatcherlib/model/jpatcher.h"
#include "jpatcherlib/model/jpatcher_accessors.h"
#include "jpatcherlib/model/jpatcher_internal.h"
#include "jpatcherlib/model/jpatcher_iterate.h"
#include "jpatcherlib/model/jpatcher_messages.h"
#include "parameter/parameter.h"

using namespace nox_model;

// Small patcher services. Editing permission climbs to the nearest patcher that has its own file
// and then spreads down to the patchers below it that have none. The signal chain and the
// collective are held links: each change releases the old one before taking the new one.
// Signal-chain lookup climbs through boxes and creator patchers. Walks hand an action to every
// object held by a box. The handlers in nox_model::msg forward to these functions and answer null
// or the value they found. M casts a function to the kernel's method type so it can be passed to
// defer_low and class registration.
#define M(f) nox_kernel_internal::as_method(f)

namespace {

// Calls fn on each object held by a box of the patcher, then, when `descend`, on those of every
// patcher below. Boxes without an object are skipped.
void each_object(t_jpatcher *x, bool descend, void (*fn)(t_object *o, void *arg), void *arg)
{
    // Bundles the callback and its argument so that a captureless lambda, which converts to a
    // plain function pointer, can reach them through jpatcher_iterate's data pointer.
    struct Walk {
        void (*fn)(t_object *, void *);
        void *arg;
    } w{fn, arg};
    jpatcher_iterate(
        x,
        [](void *data, t_object *o) -> long {
            auto *walk = static_cast<Walk *>(data);
            if (o)
                walk->fn(o, walk->arg);
            return 0;
        },
        &w, JPATCHER_ITERATE_SKIPEMPTY | (descend ? JPATCHER_ITERATE_DESCEND : 0), nullptr);
}

// allowmod on the patchers below that have no file of their own (nested abstractions keep theirs).
void allowmod_below(t_jpatcher *x)
{
    for_each_subpatcher(
        x,
        [](t_jpatcher *sub, void *) {
            if (!sub->p_vol)
                sub->p_allowmod = 1;
            return false;
        },
        nullptr);
}

// Deferred target of m_makemixerpatcherowner, so it runs later on the low-priority queue. Its
// arguments are ignored. It does nothing when no mixer engine is bound to its symbol, when there
// is no top patcher, or when the top patcher already has an owner.
void domixerowner(t_jpatcher *x, t_symbol *, short, t_atom *)
{
    t_object *engine = gensym("##mixerengineinstance##")->thing;
    if (!engine)
        return;
    t_jpatcher *top = jpatcher_gettoppatcher(x);
    if (!top)
        return;
    t_object *owner = nullptr;
    // Looks up an existing owner in the top patcher's obex. Any non-null entry means one was
    // already made, so calling this again does not make a second owner.
    if (object_obex_lookup(&top->p_ob, gensym("##mixerpatcherowner##"), &owner) == NOX_ERR_NONE && owner)
        return;
    t_atom a[2];
    atom_setobj(a, engine);
    atom_setobj(a + 1, &top->p_ob);
    // The owner is made with the engine and the top patcher as its two arguments. The new object
    // is not kept here.
    object_new_typed(_sym_nobox, gensym("mixerpatcherowner"), 2, a);
}

// Name of a patcher in listings: the filename, else the title, else the source filename, each used
// only when non-empty, and "" as a last resort. For example, a patcher with no filename and the
// title "synth" is listed as "synth".
const char *patcher_listing_name(t_jpatcher *p)
{
    if (p->p_filename && p->p_filename->name[0])
        return p->p_filename->name;
    if (p->p_title && p->p_title->name[0])
        return p->p_title->name;
    return p->p_sourcefilename ? p->p_sourcefilename->name : "";
}

} // namespace

// ---- editing permissions ----------------------------------------------------------------------------

long jpatcher_getnoedit(t_jpatcher *x)
{
    // Answers 1 when editing is refused, either by explicit noedit or for an abstraction that has
    // not been given allowmod. A null patcher answers 0.
    return x && (x->p_noedit || (x->p_abstraction && !x->p_allowmod));
}

// Grants allowmod to x only when x has no file of its own (p_vol unset), then to every fileless
// patcher below it.
void jpatcher_applyedit(t_jpatcher *x)
{
    if (!x)
        return;
    if (!x->p_vol)
        x->p_allowmod = 1;
    allowmod_below(x);
}

void jpatcher_clearvisited(t_jpatcher *x)
{
    if (x)
        x->p_visited = 0;
}

// Climbs from x itself to the nearest patcher with a p_vol. If none has one, nothing changes.
void jpatcher_allowmod(t_jpatcher *x)
{
    t_jpatcher *p = x;
    while (p && !p->p_vol)
        p = jpatcher_getparentpatcher(p);
    if (!p)
        return;
    p->p_allowmod = 1;
    allowmod_below(p);
    // Restores the toolbar id saved on the patcher, or sets _sym_nothing when none was saved.
    object_attr_setsym(&p->p_ob, gensym("toolbarid"), p->p_savetoolbarid ? p->p_savetoolbarid : _sym_nothing);
    if (p->p_fromlegacyargs) {
        const t_jpatcher_hooks *hooks = jpatcher_gethooks();
        // The warning text comes from the host's hooks. When there is no hook, or it answers null
        // or empty text, no message is shown.
        const char *clue = hooks && hooks->cluetext ? hooks->cluetext("jpatcher", "allowmodwarning") : nullptr;
        if (clue && clue[0])
            jpatcher_error_obtrusive_owner(p, nullptr, clue, nullptr, 0, nullptr);
    }
}

// ---- pvars ---------------------------------------------------------------------------------------

void jpatcher_addpvar(t_jpatcher *x, t_object *pvar)
{
    if (!x || !pvar)
        return;
    // The list is made on the first add. If it cannot be made, the pvar is simply not recorded.
    if (!x->p_pvars) {
        x->p_pvars = linklist_new();
        if (!x->p_pvars)
            return;
        linklist_flags(x->p_pvars, LINKLIST_FLAG_KEEP);
    }
    // There is no duplicate check, so a pvar added twice is listed twice.
    linklist_append(x->p_pvars, pvar);
}

void jpatcher_deletepvar(t_jpatcher *x, t_object *pvar)
{
    if (x && x->p_pvars && pvar)
        linklist_chuckobject(x->p_pvars, pvar);
}

// ---- signal chain -------------------------------------------------------------------------------

void jpatcher_setdspchain(t_jpatcher *x, t_object *chain)
{
    // Setting the chain that is already held does nothing, so refpatcher is never sent twice for
    // the same link.
    if (!x || chain == x->p_dspchain)
        return;
    // derefpatcher goes to the old chain before the new one is stored, and only when the old chain
    // is still a valid object.
    if (x->p_dspchain && nox_object_isvalid(x->p_dspchain))
        object_method(x->p_dspchain, gensym("derefpatcher"), x);
    x->p_dspchain = chain;
    if (chain)
        object_method(chain, gensym("refpatcher"), x);
}

t_object *jpatcher_getdspchain(t_jpatcher *x)
{
    // A patcher's own chain wins. A patcher held by a box defers to its parent. A top patcher with
    // no chain goes on to its creator. The 4096 cap ends the walk if the links form a cycle.
    for (int depth = 0; x && depth < 4096; depth++) {
        if (x->p_dspchain)
            return x->p_dspchain;
        if (x->p_box) {
            x = jpatcher_getparentpatcher(x);
            continue;
        }
        // These symbols' bound things are global, not per patcher: whenever either one is bound,
        // an unowned top patcher answers null.
        if (gensym("__poly~__")->thing || gensym("__pfft~__")->thing)
            return nullptr;
        // The attribute is first checked to exist and is then read. Only a nonzero value stops the
        // walk.
        if (x->p_assoc && nox_object_isvalid(x->p_assoc) && object_attr_get(x->p_assoc, gensym("ownsdspchain")) &&
            object_attr_getlong(x->p_assoc, gensym("ownsdspchain")))
            return nullptr;
        t_object *creator = x->p_creatorpatcher;
        // A creator that is the patcher itself, or that is not a patcher, ends the walk with null.
        x = creator && creator != &x->p_ob && jpatcher_is_patcher(creator) ? reinterpret_cast<t_jpatcher *>(creator)
                                                                          : nullptr;
    }
    return nullptr;
}

// ---- collective, project, mixer owner -------------------------------------------------------------

void jpatcher_setcoll(t_jpatcher *x, t_object *coll)
{
    // Re-setting the same collective returns early, so its reference count is not touched twice.
    if (!x || coll == x->p_collective)
        return;
    // The patcher holds one reference on the collective it came from.
    if (x->p_collective && nox_object_isvalid(x->p_collective))
        xpcoll_dereference(reinterpret_cast<t_xpcoll *>(x->p_collective));
    x->p_collective = coll;
    if (coll)
        xpcoll_reference(reinterpret_cast<t_xpcoll *>(coll));
}

void jpatcher_setproject(t_jpatcher *x, t_object *project)
{
    if (!x)
        return;
    // Any previous project is detached before the new one is attached, so a null project only
    // detaches. The toolbar id is set only when a project is given and is not restored when the
    // project is cleared.
    if (x->p_project)
        object_detach_byptr(x, x->p_project);
    x->p_project = project;
    if (project) {
        object_attach_byptr_register(x, project, _sym_nobox);
        object_attr_setsym(&x->p_ob, gensym("toolbarid"), gensym("projectpatcher"));
    }
}

// ---- listing helpers ------------------------------------------------------------------------------

long jpatcher_containedwithin(t_jpatcher *x, t_symbol *classname, long nearest)
{
    // Checks both the box holding x and the object inside that box against classname, climbing
    // while the patcher sits in a box. With nearest set, only the first box is checked. A
    // top-level patcher answers 0.
    for (int depth = 0; x && x->p_box && depth < 4096; depth++) {
        if (object_classname(x->p_box) == classname)
            return 1;
        t_object *o = jbox_getobject(reinterpret_cast<t_jbox *>(x->p_box));
        if (o && object_classname(o) == classname)
            return 1;
        if (nearest)
            return 0;
        x = jpatcher_getparentpatcher(x);
    }
    return 0;
}

// Sort callback: patchers come before other objects. Patchers are ordered by p_name and other
// objects by class name, answering -1, 0 or 1. For example, a patcher against a non-patcher
// answers -1.
long jpatcher_sortbyobjectname_cb(t_object *a, t_object *b)
{
    const bool pa = a && jpatcher_is_patcher(a), pb = b && jpatcher_is_patcher(b);
    if (pa != pb)
        return pa ? -1 : 1;
    const char *na = pa ? patcher_listing_name(reinterpret_cast<t_jpatcher *>(a)) : object_classname(a)->name;
    const char *nb = pb ? patcher_listing_name(reinterpret_cast<t_jpatcher *>(b)) : object_classname(b)->name;
    if (pa) {
        t_symbol *sa = reinterpret_cast<t_jpatcher *>(a)->p_name, *sb = reinterpret_cast<t_jpatcher *>(b)->p_name;
        // A null p_name sorts as "", ahead of any named patcher.
        na = sa ? sa->name : "";
        nb = sb ? sb->name : "";
    }
    const int c = std::strcmp(na, nb);
    return c < 0 ? -1 : c > 0 ? 1 : 0;
}

// Raises *longest only when this object's width is greater. A patcher counts the length of its
// listing name. Any other object counts its class name plus 4, but only when its class has a
// non-empty filename; otherwise it counts 0. For example, a class named "metro" with a file counts
// 9.
void jpatcher_longestobjectname_cb(t_object *o, long *longest)
{
    if (!o || !longest)
        return;
    long len = 0;
    if (jpatcher_is_patcher(o)) {
        len = static_cast<long>(std::strlen(patcher_listing_name(reinterpret_cast<t_jpatcher *>(o))));
    } else if (t_noxclass *c = object_class(o)) {
        if (c->filename && c->filename->name[0])
            len = static_cast<long>(std::strlen(object_classname(o)->name) + 4);
    }
    if (len > *longest)
        *longest = len;
}

t_symbol *jpatcher_getboxfont(t_jpatcher *x, long fontnum, double *size)
{
    t_jpatcher_fontstate *fs = x ? x->p_fontstate : nullptr;
    // Without a font state, or with fontnum -1, the system name for fontnum is answered and *size
    // is left untouched.
    if (!fs || fs->fontnum == -1)
        return fontinfo_getname(fontnum);
    if (size)
        *size = fontinfo_getsize(static_cast<long>(fs->fontsize));
    // For these two values, the system name is preferred when it is non-empty, with the saved name
    // as the fallback. Any other value always answers the saved name.
    if (fs->fontnum == -100 || fs->fontnum == 0) {
        t_symbol *name = fontinfo_getname(fontnum);
        return name && name->name[0] ? name : fs->fontname;
    }
    return fs->fontname;
}

void jpatcher_viewnotify(t_jpatcher *, t_object *, t_symbol *) {}

// ---- box listeners ----------------------------------------------------------------------------------

void jpatcher_addboxlistener(t_jpatcher *x, t_object *listener)
{
    if (!x || !listener)
        return;
    // The list is made on the first add. A listener added twice is appended twice.
    if (!x->p_boxlisteners) {
        x->p_boxlisteners = linklist_new();
        if (!x->p_boxlisteners)
            return;
        linklist_flags(x->p_boxlisteners, LINKLIST_FLAG_NOMETHODS | LINKLIST_FLAG_KEEP);
    }
    linklist_append(x->p_boxlisteners, listener);
}

void jpatcher_removeboxlistener(t_jpatcher *x, t_object *listener)
{
    if (!x || !x->p_boxlisteners)
        return;
    // Only the first matching entry is removed. A listener that is not listed (negative index)
    // removes nothing.
    const t_atom_long index = linklist_objptr2index(x->p_boxlisteners, listener);
    if (index >= 0)
        linklist_chuckindex(x->p_boxlisteners, index);
    // An empty list is freed, so the next add starts a fresh one. This also happens when the
    // listener was not found but the list was already empty.
    if (linklist_getsize(x->p_boxlisteners) == 0) {
        object_free(x->p_boxlisteners);
        x->p_boxlisteners = nullptr;
    }
}

// ---- walks ----------------------------------------------------------------------------------------

void jpatcher_setrock(t_jpatcher *x, t_atom_long value, t_atom_long descend)
{
    if (!x)
        return;
    // Sends "enable" to every object, with value carried in the pointer argument. A nonzero
    // descend also reaches the patchers below.
    each_object(
        x, descend != 0,
        [](t_object *o, void *v) { object_method(o, gensym("enable"), v); },
        reinterpret_cast<void *>(static_cast<t_ptr_int>(value)));
}

void jpatcher_notifypreview(t_jpatcher *x, void *data)
{
    if (!x)
        return;
    each_object(
        x, true,
        [](t_object *o, void *d) {
            // Only objects whose class has a notifypreview method receive the message. The walk
            // always descends.
            if (zgetfn(o, gensym("notifypreview")))
                object_method(o, gensym("notifypreview"), d);
        },
        data);
}

// ---- message handlers ------------------------------------------------------------------------------

namespace nox_model::msg {

void *m_allowmod(t_jpatcher *x)
{
    jpatcher_allowmod(x);
    return nullptr;
}

void *m_addpvar(t_jpatcher *x, t_object *pvar)
{
    jpatcher_addpvar(x, pvar);
    return nullptr;
}

void *m_deletepvar(t_jpatcher *x, t_object *pvar)
{
    jpatcher_deletepvar(x, pvar);
    return nullptr;
}

void *m_setdspchain(t_jpatcher *x, t_object *chain)
{
    jpatcher_setdspchain(x, chain);
    return nullptr;
}

void *m_getdspchain(t_jpatcher *x, t_object **out)
{
    // The chain found by the upward walk is both written to *out (when given) and returned.
    t_object *chain = jpatcher_getdspchain(x);
    if (out)
        *out = chain;
    return chain;
}

void *m_signal_getcpuusage(t_jpatcher *x, void *a, void *b, void *c)
{
    // Only the patcher's own chain is asked. A chain inherited from a parent is not consulted
    // here.
    if (x->p_dspchain)
        object_method(x->p_dspchain, gensym("getcpuusage_forpatcher"), x, a, b, c);
    return nullptr;
}

void *m_gethub(t_jpatcher *x, long create)
{
    return parameter_get_hub_for_patcher(&x->p_ob, create);
}

void *m_makemixerpatcherowner(t_jpatcher *x)
{
    x->p_mixerownerqueue = &x->p_ob; // marks the update as queued
    // The creation runs later on the low-priority queue with no arguments. domixerowner finds the
    // top patcher itself.
    defer_low(x, M(domixerowner), nullptr, 0, nullptr);
    return nullptr;
}

void *m_setcoll(t_jpatcher *x, t_object *coll)
{
    jpatcher_setcoll(x, coll);
    return nullptr;
}

void *m_frontcoll(t_jpatcher *x, t_object *coll, long flag)
{
    jpatcher_setcoll(x, coll);
    // With flag set, the window first gets the noclose flag and is then executed. The patcher is
    // always made visible and set to noedit 1, whatever the flag.
    if (flag) {
        t_atom a[2];
        atom_setsym(a, gensym("flags"));
        atom_setsym(a + 1, gensym("noclose"));
        typedmess(&x->p_ob, gensym("window"), 2, a);
        atom_setsym(a, gensym("exec"));
        typedmess(&x->p_ob, gensym("window"), 1, a);
    }
    object_method(&x->p_ob, gensym("vis"));
    object_attr_setlong(&x->p_ob, gensym("noedit"), 1);
    return nullptr;
}

void *m_embedproject(t_jpatcher *x, t_object *project)
{
    object_attr_setobj(&x->p_ob, gensym("project"), project);
    // The attribute set may already store the project. Calling setproject only when it differs
    // avoids detaching and reattaching the same project.
    if (x->p_project != project)
        jpatcher_setproject(x, project);
    x->p_ownsproject = 1;
    return nullptr;
}

void *m_showproject(t_jpatcher *x)
{
    if (x->p_project)
        object_method(x->p_project, gensym("vis"));
    return nullptr;
}

void *m_inspector_rect(t_jpatcher *, double *x, double *y, double *width, double *height)
{
    // A fixed rectangle (x 100, y 100, width 560, height 500) is written to whichever out pointers
    // are non-null.
    const double r[4] = {100., 100., 560., 500.};
    double *out[4] = {x, y, width, height};
    for (int i = 0; i < 4; i++)
        if (out[i])
            *out[i] = r[i];
    return nullptr;
}

void *m_inspector_color(t_jpatcher *, t_jrgba *c)
{
    if (c)
        *c = t_jrgba{243. / 255., 237. / 255., 235. / 255., 1.};
    return nullptr;
}

void *m_inspector_title(t_jpatcher *x, t_symbol **title)
{
    char text[256];
    // The title is "<name> inspector", built in a 256-byte buffer. A patcher with no name gives "
    // inspector". The interned symbol is both written and returned.
    sprintf_tr(text, sizeof text, "%s inspector", x->p_name ? x->p_name->name : "");
    t_symbol *s = gensym(text);
    if (title)
        *title = s;
    return s;
}

void *m_inspector_customize(t_jpatcher *, t_object *inspector)
{
    // Widens the inspector's name column to 260.
    if (inspector)
        object_attr_setlong(inspector, gensym("name_width"), 260);
    return nullptr;
}

void *m_inspector_fontattr(t_jpatcher *, t_symbol **name, t_symbol **size, t_symbol **face)
{
    if (name)
        *name = gensym("default_fontname");
    if (size)
        *size = gensym("default_fontsize");
    if (face)
        *face = gensym("default_fontface");
    return nullptr;
}

void *m_inspector_toolbarid(t_jpatcher *, t_symbol **id)
{
    if (id)
        *id = gensym("patcherinspector");
    return gensym("patcherinspector");
}

void *m_setrock(t_jpatcher *x, t_atom_long value, t_atom_long descend)
{
    jpatcher_setrock(x, value, descend);
    return nullptr;
}

void *m_notifypreview(t_jpatcher *x, void *data)
{
    jpatcher_notifypreview(x, data);
    return nullptr;
}

void *m_grabfocus(t_jpatcher *x, t_symbol *, long argc, t_atom *argv)
{
    // Anything other than an object as the first argument is ignored without notifying.
    if (argc < 1 || atom_gettype(argv) != atomtype_obj)
        return nullptr;
    auto *box = static_cast<t_jbox *>(atom_getobj(argv));
    jpatcher_boxnotify(x, box, gensym("grabfocus"));
    return nullptr;
}

} // namespace nox_model::msg
