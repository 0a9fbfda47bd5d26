// Drag and drop onto a box: what a box offers for a drag over it (connecting a message box for
// attribute and message names, applying a prototype, setting a colour attribute, else what its
// drop target offers), hover and drop, the box's drop actions, its `droprole` attribute and the
// name of its circle-menu bar.
#include <string>
#include <vector>

#include "core/files/path.h"
#include "core/files/translation.h"
#include "core/kernel/atom.h"
#include "core/kernel/attr.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/class.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/linklist.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/prototype.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/kernel/kernel_internal.h"
#include "jpatcherlib/model/jpatcher_accessors.h"
#include "jpatcherlib/model/jpatcher_drag.h"
#include "jpatcherlib/model/jpatcher_internal.h"
#include "jpatcherlib/model/jpatchercontroller.h"
#include "jpatcherlib/model/jpatchercontroller_edits.h"

namespace {

// Shorthand for gensym.
t_symbol *S(const char *s) { return gensym(s); }

// The drag services table. Most callers below check it for null before using it.
const t_jpatcher_dragservices *svc() { return jpatcher_getdragservices(); }

t_jpatcher *patcher_of(t_jbox *b) { return reinterpret_cast<t_jpatcher *>(b->b_patcher); }

// Null when the box has no patcher or the patcher has no controller.
t_jpatchercontroller *controller_of(t_jbox *b)
{
    t_jpatcher *p = patcher_of(b);
    return p ? reinterpret_cast<t_jpatchercontroller *>(p->p_controller) : nullptr;
}

// Asks the target's "acceptsdrag_locked" or "acceptsdrag_unlocked"; 0 when it has none.
long ask_target(t_object *target, const char *selector, t_object *drag, t_object *view)
{
    // Any nonzero answer from the target's method becomes 1. A null target or a missing method
    // answers 0.
    method m = target ? zgetfn(target, S(selector)) : nullptr;
    return m ? (m(target, drag, view) ? 1 : 0) : 0;
}

// True when every name is an attribute of the object; else *missing is the first that is not.
bool all_attributes(t_object *o, const std::vector<t_symbol *> &names, t_symbol **missing)
{
    // An empty list passes, which is why offer_connect checks for emptiness separately.
    for (t_symbol *n : names)
        if (!object_attr_get(o, n)) {
            *missing = n;
            return false;
        }
    return true;
}

const char *kConnectText = "Connect a message box to this object";

// Gathers the symbol names carried by the drag. If every name is an attribute of the drop target,
// or failing that of the box itself, it offers to connect an attribute message box. Otherwise, if
// the first missing name is a method of the target, it offers a plain message box. For example,
// names "bgcolor" and "bang" on a target without a "bang" attribute but with a "bang" method give
// drag_connectmessage.
long offer_connect(t_jbox *b, t_object *drag, t_object *target)
{
    long count = 0;
    t_atom *atoms = nullptr;
    svc()->attribute_getnames(drag, &count, &atoms);
    std::vector<t_symbol *> names;
    for (long i = 0; i < count && atoms; i++)
        if (atom_gettype(atoms + i) == atomtype_sym)
            names.push_back(atom_getsym(atoms + i));
    if (atoms)
        sysmem_freeptr(atoms);
    t_symbol *missing = nullptr;
    bool all = all_attributes(target, names, &missing);
    if (!all && target != &b->b_ob)
        all = all_attributes(&b->b_ob, names, &missing);
    if (all) {
        // No names means nothing to offer, even though all_attributes passed.
        if (names.empty())
            return 0;
        svc()->add(drag, &b->b_ob, S("drag_attr_connectmessage"), str_tr(kConnectText), target);
        return 1;
    }
    if (missing && zgetfn(target, missing)) {
        svc()->add(drag, &b->b_ob, S("drag_connectmessage"), str_tr(kConnectText), target);
        return 1;
    }
    return 0;
}

long offer_prototype(t_jbox *b, t_object *drag, t_object *target)
{
    // Only the drag's first item is considered. It is offered only when the prototypes for the
    // target's class include that name.
    t_symbol *name = svc()->getitemsymbol(drag, 0);
    if (!name || !target || !prototype_contains(object_classname(target), name))
        return 0;
    char text[1024];
    sprintf_tr(text, sizeof(text), "Apply the %s prototype to this object", name->name);
    svc()->add(drag, &b->b_ob, S("drag_applyprototype"), text, target);
    return 1;
}

// Gives the first atom of the attribute attribute when that atom is a symbol, else null. The
// fetched array is freed either way.
t_symbol *attr_attr_symbol(t_object *o, t_symbol *attr, const char *which)
{
    long ac = 0;
    t_atom *av = nullptr;
    t_symbol *s = nullptr;
    if (object_attr_attr_getvalueof(o, attr, S(which), &ac, &av) == NOX_ERR_NONE && ac > 0 && av &&
        atom_gettype(av) == atomtype_sym)
        s = atom_getsym(av);
    if (av)
        sysmem_freeptr(av);
    return s;
}

// Offers one "Set ..." entry for each attribute styled "rgba", except "color" itself. Each entry
// is labelled by the attribute's "label" when it has one, else by its name, and carries the
// attribute name for drag_applycolor.
long offer_colors(t_jbox *b, t_object *drag)
{
    long count = 0;
    t_symbol **names = nullptr;
    long offered = 0;
    if (object_attr_getnames(&b->b_ob, &count, &names) != NOX_ERR_NONE)
        return 0;
    for (long i = 0; i < count && names; i++) {
        t_symbol *n = names[i];
        if (n == S("color") || attr_attr_symbol(&b->b_ob, n, "style") != S("rgba"))
            continue;
        t_symbol *label = attr_attr_symbol(&b->b_ob, n, "label");
        char text[1024];
        sprintf_tr(text, sizeof(text), "Set %s", (label ? label : n)->name);
        svc()->add(drag, &b->b_ob, S("drag_applycolor"), text, n);
        offered = 1;
    }
    if (names)
        sysmem_freeptr(names);
    return offered;
}

// Connects outlet 0 of a new box to inlet 0 of the box, through the controller on behalf of the
// view.
void connect_new_box(t_jbox *b, t_object *made, t_object *view)
{
    t_jpatchercontroller *c = controller_of(b);
    if (!made || !c)
        return;
    // The view is set only for the connect call and cleared right after, so the controller does
    // not keep it.
    jpatchercontroller_setpatcherview(c, view);
    jpatchercontroller_connectobjects(c, made, 0, &b->b_ob, 0);
    jpatchercontroller_setpatcherview(c, nullptr);
}

// A drop action of the patcher, placed relative to the box, whose new box is connected to it.
void *connect_patcher_action(t_jbox *b, t_object *drag, long item, t_object *view, const char *action)
{
    if (!svc() || !drag || !patcher_of(b))
        return nullptr;
    // The drop location is set before the patcher action, so the new box is placed relative to
    // this box.
    svc()->setboxlocation(drag, &b->b_ob);
    auto *made = static_cast<t_object *>(object_method(patcher_of(b), S(action), drag,
                                                       reinterpret_cast<void *>(static_cast<t_ptr_int>(item)), view,
                                                       nullptr));
    connect_new_box(b, made, view);
    return made;
}

void *generic_connect(t_jbox *b, t_object *drag, t_object *view, t_symbol *selector, long count, t_atom *atoms)
{
    if (!svc() || !drag || !selector)
        return nullptr;
    // The message box comes from the drag service; it is placed relative to this box and wired to
    // its inlet 0.
    svc()->setboxlocation(drag, &b->b_ob);
    t_object *made = svc()->createmessage(drag, view, selector, count, atoms);
    connect_new_box(b, made, view);
    return made;
}

t_symbol *item_symbol(t_object *drag, long item)
{
    // An item without a string falls back to the empty symbol.
    const char *s = svc()->getitemstring(drag, item, 0);
    return S(s ? s : "");
}

// ---- the box messages ----

#define M(f) nox_kernel_internal::as_method(f)
// Packs an integer answer into the void* return that registered messages use.
#define ANSWER(v) reinterpret_cast<void *>(static_cast<t_ptr_int>(v))

// These wrappers adapt the box's drag functions to the message signatures registered below.
void *box_acceptsdrag(t_jbox *b, t_object *drag, t_object *view) { return ANSWER(jbox_acceptsdrag(b, drag, view)); }
void *box_dragenter(t_jbox *b) { jbox_dragenter(b); return nullptr; }
void *box_dragexit(t_jbox *b) { jbox_dragexit(b); return nullptr; }
void *box_dragmove(t_jbox *) { return nullptr; }
void *box_dragdrop(t_jbox *b, t_object *drag, t_object *view, void *source, double x, double y)
{
    jbox_dragdrop(b, drag, view, source, x, y);
    return nullptr;
}

void *box_drag_attr_connectmessage(t_jbox *b, t_object *drag, t_ptr_int item, t_object *view)
{
    return connect_patcher_action(b, drag, static_cast<long>(item), view, "drag_attr_attrui");
}

void *box_drag_connectmessage(t_jbox *b, t_object *drag, t_ptr_int item, t_object *view)
{
    return connect_patcher_action(b, drag, static_cast<long>(item), view, "drag_message");
}

void *box_drag_generic_connectmessage(t_jbox *b, t_object *drag, void *, t_object *view, t_symbol *selector,
                                    t_ptr_int count, t_atom *atoms)
{
    return generic_connect(b, drag, view, selector, static_cast<long>(count), atoms);
}

void *box_drag_jbox_connect(t_jbox *b, t_object *drag, t_ptr_int item, t_object *view, t_symbol *selector)
{
    // The chosen item's string becomes the single symbol argument of the new message box.
    if (!svc() || !drag)
        return nullptr;
    t_atom a;
    atom_setsym(&a, item_symbol(drag, static_cast<long>(item)));
    return generic_connect(b, drag, view, selector, 1, &a);
}

// Sends the selector, with the item as its symbol argument, straight to the box; no new box is
// made.
void *box_drag_jbox_message(t_jbox *b, t_object *drag, t_ptr_int item, void *, t_symbol *selector)
{
    if (!svc() || !drag || !selector)
        return nullptr;
    t_atom a;
    atom_setsym(&a, item_symbol(drag, static_cast<long>(item)));
    object_method_typed(&b->b_ob, selector, 1, &a, nullptr);
    return nullptr;
}

void *box_drag_applyprototype(t_jbox *b, t_object *drag, t_ptr_int item)
{
    t_jpatchercontroller *c = controller_of(b);
    if (!svc() || !drag || !c)
        return nullptr;
    char name[MAX_PATH_CHARS];
    // The item string is reduced to a prototype name first. An empty result applies nothing.
    jpatcher_drag_reducename(svc()->getitemstring(drag, static_cast<long>(item), 0), name);
    if (name[0])
        jpatchercontroller_applyboxprototype(c, &b->b_ob, S(name), 0);
    return nullptr;
}

// Copies the "color" value of the first dragged object into the chosen attribute through the
// controller. This happens only when that value has at least 4 atoms, and exactly 4 are passed: a
// colour of 0.2 0.4 0.6 1 sets those four values.
void *box_drag_applycolor(t_jbox *b, t_object *drag, void *, void *, t_symbol *attr)
{
    t_jpatchercontroller *c = controller_of(b);
    t_object *o = svc() && drag ? svc()->getobject(drag, 0) : nullptr;
    if (!c || !o || !attr)
        return nullptr;
    long ac = 0;
    t_atom *av = nullptr;
    if (object_attr_getvalueof(o, S("color"), &ac, &av) == NOX_ERR_NONE && ac >= 4 && av) {
        t_atom box;
        atom_setobj(&box, &b->b_ob);
        jpatchercontroller_setattr(c, 1, &box, attr, 4, av);
    }
    if (av)
        sysmem_freeptr(av);
    return nullptr;
}

} // namespace

// A locked drag goes straight to the target's "acceptsdrag_locked". An unlocked one tries the
// roles in a fixed order: attribute or message, prototype, colour. Only then is the target's own
// "acceptsdrag_unlocked" asked. The first role that matches decides, even when it offers nothing.
long jbox_acceptsdrag(t_jbox *b, t_object *drag, t_object *view)
{
    if (!b || !drag || !svc())
        return 0;
    long locked = jpatcher_dragislocked(patcher_of(b), view);
    t_object *target = jbox_get_dragtarget(b, locked);
    if (!target)
        return 0;
    if (locked)
        return ask_target(target, "acceptsdrag_locked", drag, view);
    if (svc()->matchdragrole(drag, S("attribute"), 0) || svc()->matchdragrole(drag, S("message"), 0))
        return offer_connect(b, drag, target);
    if (svc()->matchdragrole(drag, S("prototype"), 0))
        return offer_prototype(b, drag, target);
    if (svc()->matchdragrole(drag, S("color"), 0))
        return offer_colors(b, drag);
    return ask_target(target, "acceptsdrag_unlocked", drag, view);
}

void jbox_dragenter(t_jbox *b)
{
    if (!b)
        return;
    // The hover flag drives the highlight, so each change is followed by a redraw.
    b->b_draghover = 1;
    jbox_redraw(b);
}

void jbox_dragexit(t_jbox *b)
{
    if (!b)
        return;
    b->b_draghover = 0;
    jbox_redraw(b);
}

void jbox_dragmove(t_jbox *) {}

void jbox_dragdrop(t_jbox *b, t_object *drag, t_object *view, void *, double x, double y)
{
    if (!b)
        return;
    // The drop view is set only while process_drop runs, so get_droprole can judge locked or
    // unlocked against that view. It is cleared afterwards.
    b->b_dropview = view;
    if (drag && svc())
        svc()->process_drop(drag, &b->b_ob, view, S("dropaction"), x, y);
    b->b_draghover = 0;
    jbox_redraw(b);
    b->b_dropview = nullptr;
}

// Picks one of four menu names. "Files" applies when the target has "getfilesquery" or its inquiry
// list is not empty. "Prototypes" applies when its class has any prototypes.
t_symbol *jbox_wonderwheel_barname(t_jbox *b)
{
    t_object *target = b ? jbox_get_dragtarget(b, 0) : nullptr;
    bool files = false, prototypes = false;
    if (target) {
        if (zgetfn(target, S("getfilesquery"))) {
            files = true;
        } else if (svc()) {
            t_linklist *list = nullptr;
            svc()->inquire(target, &list);
            if (list) {
                files = linklist_getsize(list) > 0;
                svc()->freeinquirylist(list);
            }
        }
        prototypes = prototype_count(object_classname(target)) > 0;
    }
    if (files && prototypes)
        return S("_menus_wonderwheel_box_files_and_prototypes");
    if (files)
        return S("_menus_wonderwheel_box_files");
    if (prototypes)
        return S("_menus_wonderwheel_box_prototypes");
    return S("_menus_wonderwheel_box_blank");
}

namespace nox_model::dragmsg {

void register_box_drag_messages(t_noxclass *c)
{
    // Every drag message is registered with the private argument type.
    const char P = atomtype_private;
    class_addmethod(c, M(box_acceptsdrag), "acceptsdrag", P, 0);
    class_addmethod(c, M(box_dragenter), "dragenter", P, 0);
    class_addmethod(c, M(box_dragexit), "dragexit", P, 0);
    class_addmethod(c, M(box_dragmove), "dragmove", P, 0);
    class_addmethod(c, M(box_dragdrop), "dragdrop", P, 0);
    class_addmethod(c, M(box_drag_attr_connectmessage), "drag_attr_connectmessage", P, 0);
    class_addmethod(c, M(box_drag_connectmessage), "drag_connectmessage", P, 0);
    class_addmethod(c, M(box_drag_generic_connectmessage), "drag_generic_connectmessage", P, 0);
    class_addmethod(c, M(box_drag_applyprototype), "drag_applyprototype", P, 0);
    class_addmethod(c, M(box_drag_jbox_message), "drag_jbox_message", P, 0);
    class_addmethod(c, M(box_drag_jbox_connect), "drag_jbox_connect", P, 0);
    class_addmethod(c, M(box_drag_applycolor), "drag_applycolor", P, 0);
}

// When unlocked, the list starts with "box" and is followed by the object's "droprole_unlocked"
// values. When locked, only "droprole_locked" is used. For example, an unlocked drop with
// droprole_unlocked "file" gives [box, file]. An empty result sets ac to 0 and leaves av
// untouched.
t_noxerr get_droprole(t_jbox *b, void *, long *ac, t_atom **av)
{
    t_object *o = jbox_get_object(b);
    std::vector<t_atom> out;
    if (o) {
        bool locked = jpatcher_dragislocked(patcher_of(b), b->b_dropview) != 0;
        if (!locked) {
            t_atom box;
            atom_setsym(&box, S("box"));
            out.push_back(box);
        }
        long n = 0;
        t_atom *got = nullptr;
        if (object_attr_getvalueof(o, S(locked ? "droprole_locked" : "droprole_unlocked"), &n, &got) ==
                NOX_ERR_NONE &&
            got)
            out.insert(out.end(), got, got + n);
        if (got)
            sysmem_freeptr(got);
    }
    if (out.empty()) {
        *ac = 0;
        return NOX_ERR_NONE;
    }
    // attr_room sizes the output array for the gathered atoms. If that fails, an out-of-memory
    // error is returned before anything is copied.
    if (!nox_model::attr_room(static_cast<long>(out.size()), ac, av))
        return NOX_ERR_OUT_OF_MEM;
    for (size_t i = 0; i < out.size(); i++)
        (*av)[i] = out[i];
    *ac = static_cast<long>(out.size());
    return NOX_ERR_NONE;
}

} // namespace nox_model::dragmsg
