// The inspector box's changes: value changes (begin, set, end), the row tools, instance
// attributes, and copying a row to the clipboard.
#include "jpatcherlib/components/jinspector_edit.h"

#include <cstdio>
#include <string>
#include <vector>

#include "core/files/translation.h"
#include "core/kernel/atom.h"
#include "core/kernel/attr.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/class.h"
#include "core/kernel/classlookup.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/hashtab.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/registry.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/sched/eventcontext.h"
#include "core/shell/defaults.h"
#include "jpatcherlib/components/jdataview.h"
#include "jpatcherlib/components/jinspector_box.h"
#include "jpatcherlib/components/jinspector_controller.h"
#include "jpatcherlib/components/jinspector_rows.h"
#include "jpatcherlib/model/jbox.h"
#include "jpatcherlib/model/jpatcher.h"
#include "jpatcherlib/model/jpatcher_accessors.h"
#include "jpatcherlib/model/jpatchercontroller.h"
#include "jpatcherlib/model/jpatchercontroller_edits.h"
#include "jpatcherlib/model/jpatcher_connect.h"
#include "jpatcherlib/ui/jwind.h"

namespace {

// A short wrapper over gensym: equal text always answers the same symbol pointer, so comparisons
// such as role == S("box") below are pointer comparisons.
t_symbol *S(const char *s) { return gensym(s); }

// A null list, a null array or a count of zero or less all count as empty, so loops bounded by
// this never index such a list.
long count_of(const t_objectlist *x) { return x && x->objects && x->count > 0 ? x->count : 0; }
t_object *first_of(const t_objectlist *x) { return count_of(x) ? x->objects[0] : nullptr; }
t_jdataview *dv_of(t_jinspector *x) { return x ? reinterpret_cast<t_jdataview *>(x->dv) : nullptr; }

// The patcher an inspected object is in (a patcher is its own).
t_jpatcher *patcher_of(t_object *o)
{
    // A null object has no patcher.
    if (!o)
        return nullptr;
    // A patcher answers itself, so a patcher being inspected still finds its own controller for
    // transactions.
    if (jpatcher_is_patcher(o))
        return reinterpret_cast<t_jpatcher *>(o);
    // UI boxes name their patcher themselves; the answer is kept only when it really is a patcher.
    if (class_is_ui(object_class(o))) {
        t_object *p = jbox_get_patcher(reinterpret_cast<t_jbox *>(o));
        return p && jpatcher_is_patcher(p) ? reinterpret_cast<t_jpatcher *>(p) : nullptr;
    }
    // Other objects are looked up in their obex under "#P"; a failed lookup or a non-patcher
    // answer gives null.
    t_object *p = nullptr;
    if (object_obex_lookup(o, S("#P"), &p) == NOX_ERR_NONE && p && jpatcher_is_patcher(p))
        return reinterpret_cast<t_jpatcher *>(p);
    return nullptr;
}

t_jpatchercontroller *controller_of(t_jpatcher *p)
{
    return p ? reinterpret_cast<t_jpatchercontroller *>(p->p_controller) : nullptr;
}

// Only the first client decides which patcher controller takes the transactions of a change.
t_jpatchercontroller *first_controller(t_jinspector *x) { return controller_of(patcher_of(first_of(x->clients))); }

// Compared by class name; this picks the "patcherattrchange" transaction when the inspector is not
// targeting boxes.
bool first_is_patcher(t_jinspector *x)
{
    t_object *o = first_of(x->clients);
    return o && object_classname(o) == S("jpatcher");
}

// A null inspector, a missing table, a null name or a failed lookup all give null.
t_attreditor *row_named(t_jinspector *x, t_symbol *name)
{
    t_object *r = nullptr;
    if (!x || !x->rows || !name || hashtab_lookup(x->rows, name, &r) != NOX_ERR_NONE)
        return nullptr;
    return reinterpret_cast<t_attreditor *>(r);
}

// "editactive" is not the user's to set: it is set on the boxes directly, outside the undo record.
void set_editactive(t_jinspector *x, long on)
{
    // Walks the inspector's clients, not a row's objects.
    for (long i = 0; i < count_of(x->clients); i++)
        object_attr_setlong(x->clients->objects[i], S("editactive"), on);
}

// Runs a tool's setting between the begin and the end of a value change, then redraws the cell.
template <typename F> void bracketed(t_jinspector *x, t_attreditor *row, F set)
{
    // The begin comes first so it can capture revert values and open the transaction before the
    // set; the redraw comes after the end, once the transaction is closed.
    jinspector_value_beginchange(x, S("value"), row);
    set();
    jinspector_value_endchange(x, S("value"), row);
    if (x->dv)
        jdataview_redrawcell(dv_of(x), S("value"), row);
}

} // namespace

void jinspector_value_beginchange(t_jinspector *x, t_symbol *, t_attreditor *row)
{
    if (!x || !row)
        return;
    // Set even when no transaction is opened below, so the matching end still runs its branch.
    x->changeactive = 1;
    // Revert values are captured only once per row, while none are held, and only when the row
    // edits exactly one object. When several objects share no single value, nothing is captured.
    // An empty value that still came back allocated is freed.
    if (!row->revertvalues && count_of(row->objects) == 1) {
        long ac = 0;
        t_atom *av = nullptr;
        if (object_attr_getvalueof(row->objects->objects[0], row->name, &ac, &av) == NOX_ERR_NONE && ac > 0) {
            row->revertvalues = av;
            row->revertcount = ac;
        } else if (av) {
            sysmem_freeptr(av);
        }
    }
    // Box targets get "editactive" and an "attrchange" transaction. A patcher client gets
    // "patcherattrchange". Any other client opens no transaction.
    if (x->boxtarget) {
        set_editactive(x, 1);
        if (t_jpatchercontroller *pc = first_controller(x))
            jpatchercontroller_begintransaction_localized(pc, S("attrchange"));
    } else if (first_is_patcher(x)) {
        if (t_jpatchercontroller *pc = first_controller(x))
            jpatchercontroller_begintransaction_localized(pc, S("patcherattrchange"));
    }
}

void jinspector_value_setvalue(t_jinspector *x, t_symbol *col, t_attreditor *row, long ac, t_atom *av)
{
    if (!x || !row)
        return;
    // no window comes to front or takes activation while the objects are set
    const long locked = jwind_getlockactivewindow();
    jwind_setlockactivewindow(1);
    long kind = 0, options = 0;
    // Called for its side effect; kind and options are not used here.
    jinspector_value_rowcomponent(x, col, row, &kind, &options); // remembers the file style
    // Boxes are set inside a UI event context rooted at the top patcher of the first client's
    // patcher, or at null when there is none. Having a controller routes the setting through
    // objectlist_setattr.
    if (x->boxtarget) {
        t_jpatcher *p = patcher_of(first_of(x->clients));
        eventcontext_begin(EVENTCONTEXT_CLASS_UI, EVENTCONTEXT_VARIANT_NONE, 0,
                           p ? jpatcher_gettoppatcher(p) : nullptr);
        if (t_jpatchercontroller *pc = controller_of(p))
            objectlist_setattr(row->objects, row->name, pc, ac, av);
        else
            objectlist_attr_setvalueof(row->objects, row->name, ac, av);
        eventcontext_end();
    } else {
        // Non-box clients are set directly; the owner, if there is one, then hears
        // "inspectorchange" with the attribute name.
        objectlist_attr_setvalueof(row->objects, row->name, ac, av);
        if (x->owner)
            object_notify(x->owner, S("inspectorchange"), row->name);
    }
    jwind_setlockactivewindow(locked);
}

void jinspector_value_endchange(t_jinspector *x, t_symbol *, t_attreditor *)
{
    // Without a preceding begin nothing is ended, so a stray end closes no transaction it did not
    // open.
    if (!x || !x->changeactive)
        return;
    if (x->boxtarget) {
        t_jpatchercontroller *pc = first_controller(x);
        t_object *owner = x->controller; // read before the end: it may rebuild its inspector
        long open = 0;
        if (pc) {
            // The open-transaction count is read before the end; the clients are redrawn only when
            // it was nonzero.
            open = jpatchercontroller_toptransactioncount(pc);
            jpatchercontroller_endtransaction(pc);
        }
        // Ending the transaction lets the controller check its selection again, which may have
        // freed this box: only the pointer is compared before the box is touched again.
        if (owner && jinspector_gethooks()->inspector && jinspector_gethooks()->inspector(owner) != &x->box.b_ob)
            return;
        set_editactive(x, 0);
        if (open)
            objectlist_redraw(x->clients);
    } else if (first_is_patcher(x)) {
        if (t_jpatchercontroller *pc = first_controller(x))
            jpatchercontroller_endtransaction(pc);
    }
    // Cleared last, so a second end after the first does nothing.
    x->changeactive = 0;
}

void jinspector_tool_revert(t_jinspector *x, t_attreditor *row)
{
    // Rows that never captured values do nothing here, whether they edit several objects or never
    // began a change.
    if (!x || !row || row->revertcount <= 0 || !row->revertvalues)
        return;
    // the values are copied: setting may replace the row's own revert values
    std::vector<t_atom> values(row->revertvalues, row->revertvalues + row->revertcount);
    bracketed(x, row, [&] {
        jinspector_value_setvalue(x, S("value"), row, static_cast<long>(values.size()), values.data());
    });
}

void jinspector_tool_default(t_jinspector *x, t_attreditor *row)
{
    // Only rows flagged hasprotodefault. The value comes from the prototype dictionary of the
    // first object's class; a missing dictionary, a missing key or an empty value changes nothing.
    if (!x || !row || !row->hasprotodefault || !first_of(row->objects))
        return;
    t_dictionary *proto = dictionary_prototypefromclass(object_class(first_of(row->objects)));
    long ac = 0;
    t_atom *av = nullptr;
    if (!proto || dictionary_getatoms(proto, row->name, &ac, &av) != NOX_ERR_NONE || ac <= 0)
        return;
    std::vector<t_atom> values(av, av + ac);
    bracketed(x, row, [&] {
        jinspector_value_setvalue(x, S("value"), row, static_cast<long>(values.size()), values.data());
    });
}

void jinspector_tool_settonamedvalue(t_jinspector *x, t_attreditor *row)
{
    if (!x || !row)
        return;
    // The first object with a stored named default supplies the value for every object of the row.
    // Example: objects A, with no default, and B, with default 5, set both to 5. Objects whose
    // lookup fails or is empty are skipped.
    for (long i = 0; i < count_of(row->objects); i++) {
        long ac = 0;
        t_atom *av = nullptr;
        char freeit = 0;
        if (defaults_attr_getvalueof(row->objects->objects[i], row->name, &ac, &av, &freeit) != NOX_ERR_NONE ||
            ac <= 0 || !av)
            continue;
        bracketed(x, row, [&] { jinspector_value_setvalue(x, S("value"), row, ac, av); });
        if (freeit)
            sysmem_freeptr(av);
        return; // only the first object that has one
    }
}

void jinspector_tool_settofrozenvalue(t_jinspector *x, t_attreditor *row)
{
    if (!x || !row)
        return;
    // Only objects whose attribute carries a nonzero "frozen" flag count. The first such object
    // ends the loop even if reading its frozen value fails.
    for (long i = 0; i < count_of(row->objects); i++) {
        t_object *o = row->objects->objects[i];
        t_object *a = object_attr_get(o, row->name);
        if (!a || !object_attr_get(a, S("frozen")) || !object_attr_getlong(a, S("frozen")))
            continue;
        long ac = 0;
        t_atom *av = nullptr;
        if (object_attr_getvalueof_frozen(o, row->name, 1, &ac, &av) == NOX_ERR_NONE && ac > 0 && av)
            bracketed(x, row, [&] { jinspector_value_setvalue(x, S("value"), row, ac, av); });
        if (av)
            sysmem_freeptr(av);
        return;
    }
}

void jinspector_tool_freeze(t_jinspector *x, t_attreditor *row, long on)
{
    if (!x || !row)
        return;
    // No value-change bracket and no revert capture: freezing goes straight to the objects and
    // only the row is redrawn.
    objectlist_freeze(row->objects, row->name, on);
    if (x->dv)
        jdataview_redrawrow(dv_of(x), row);
}

t_attreditor *jinspector_tool_addinstance(t_jinspector *x)
{
    if (!x || !count_of(x->clients))
        return nullptr;
    char name[64];
    // The counter is used and then incremented, so successive calls make untitled_attr_0, then
    // untitled_attr_1. 64 bytes hold any long long.
    std::snprintf(name, sizeof(name), "untitled_attr_%lld", static_cast<long long>(x->untitled++));
    // The attribute is added to every client, with type "atom" and no value, before its row is
    // made.
    objectlist_addattr(x->clients, gensym(name), S("atom"), 0, 0, nullptr);
    t_attreditor *row = attreditor_new(x, x->clients, gensym(name), 1, 0);
    if (row && x->dv)
        jdataview_addrow(dv_of(x), row);
    return row;
}

void jinspector_tool_removeinstance(t_jinspector *x, t_attreditor *row)
{
    if (!x || !row || !first_of(x->clients))
        return;
    t_object *a = object_attr_get(first_of(x->clients), row->name);
    // Only attributes flagged "instanceattr" on the first client can be removed.
    if (!a || !object_attr_get(a, S("instanceattr")) || !object_attr_getlong(a, S("instanceattr")))
        return;
    // The name is kept locally because the hashtab deletion below frees the row.
    t_symbol *name = row->name;
    objectlist_deleteattr(x->clients, name);
    if (x->dv)
        jdataview_deleterow(dv_of(x), row);
    if (x->rows)
        hashtab_delete(x->rows, name); // frees the row
}

void jinspector_tool_removeinstance_deferred(t_jinspector *x, t_symbol *name, long ac, t_atom *av)
{
    // the row may have gone while the call waited: it is only compared, never read, until found
    t_attreditor *row = row_named(x, name);
    // The atom must be an object equal to the row now stored under that name; a different row that
    // reuses the name is left alone.
    if (row && ac > 0 && av && atom_gettype(av) == atomtype_obj && atom_getobj(av) == &row->ob)
        jinspector_tool_removeinstance(x, row);
}

void jinspector_name_setvalue(t_jinspector *x, t_symbol *, t_attreditor *row, long ac, t_atom *av)
{
    if (!x || !row || ac <= 0 || !av)
        return;
    t_symbol *newname = atom_getsym(av);
    t_symbol *old = row->name;
    // Rejects a null name, _sym_nothing, an unchanged name or one already used by a row, so two
    // rows never share a key.
    if (!newname || newname == _sym_nothing || newname == old || row_named(x, newname))
        return;
    // Each object hears "attr_renamed" with the old and new names before the attribute changes.
    for (long i = 0; i < count_of(row->objects); i++) {
        t_atom names[2];
        atom_setsym(names, old);
        atom_setsym(names + 1, newname);
        object_notify(row->objects->objects[i], S("attr_renamed"), names);
    }
    long vc = 0;
    t_atom *vv = nullptr;
    // The new attribute takes the first object's current value and is added to all clients; the
    // old one is removed from the row's objects.
    object_attr_getvalueof(first_of(row->objects), old, &vc, &vv);
    objectlist_addattr(x->clients, newname, S("atom"), 0, vc, vv);
    if (vv)
        sysmem_freeptr(vv);
    objectlist_deleteattr(row->objects, old);
    // re-key the row without freeing it
    hashtab_chuckkey(x->rows, old);
    row->name = newname;
    // Refreshed from the first object, since the old attribute was deleted.
    row->attribute = object_attr_get(first_of(row->objects), newname);
    hashtab_store(x->rows, newname, &row->ob);
    if (x->dv)
        jdataview_redrawrow(dv_of(x), row);
}

void jinspector_copy(t_jinspector *x)
{
    t_attreditor *row = nullptr;
    if (!x || jinspector_getselected(x, &row) != 0 || !row)
        return;
    // Selected cell text is copied as text. Otherwise the whole attribute is copied as
    // {"attributes": {name: value}}, the form inspectorcontroller_pasteattributes applies. A value
    // of zero atoms gives an empty "attributes".
    if (x->dv && jdataview_iscelltextselected(dv_of(x), 0)) {
        jdataview_cellcopy(dv_of(x));
        return;
    }
    t_dictionary *attrs = dictionary_new();
    long ac = 0;
    t_atom *av = nullptr;
    // one value is written as itself, several as an array (as box dictionaries hold them)
    if (object_attr_getvalueof(first_of(row->objects), row->name, &ac, &av) == NOX_ERR_NONE && ac == 1)
        dictionary_appendatom(attrs, row->name, av);
    else if (ac > 1)
        dictionary_appendatoms(attrs, row->name, ac, av);
    if (av)
        sysmem_freeptr(av);
    t_dictionary *d = dictionary_new();
    dictionary_appenddictionary(d, S("attributes"), reinterpret_cast<t_object *>(attrs));
    // A "nobox" clipboard object is created, fed the dictionary and freed again; if it cannot be
    // made, nothing reaches the clipboard.
    t_object *clip = static_cast<t_object *>(object_new(S("nobox"), S("clipboard")));
    if (clip) {
        object_method(clip, S("fromdictionary"), d);
        object_free(clip);
    }
    object_free(d);
}

void attreditor_dropaction(t_attreditor *row, t_object *target, t_object *, double, double)
{
    if (!row || !row->name || !target)
        return;
    // The target's "droprole" symbol decides the drop. "box" on a UI object makes a message box
    // wired to that box in its patcher. "patcher", no role or _sym_nothing on a patcher makes an
    // unwired box there. Anything else does nothing.
    t_symbol *role = nullptr;
    long rc = 0;
    t_atom *rv = nullptr;
    if (object_attr_getvalueof(target, S("droprole"), &rc, &rv) == NOX_ERR_NONE && rc > 0 &&
        atom_gettype(rv) == atomtype_sym)
        role = atom_getsym(rv);
    if (rv)
        sysmem_freeptr(rv);
    t_jpatcher *patcher = nullptr;
    t_jbox *box = nullptr;
    if (role == S("box") && class_is_ui(object_class(target))) {
        box = reinterpret_cast<t_jbox *>(target);
        patcher = patcher_of(target);
    } else if ((role == S("patcher") || !role || role == _sym_nothing) && jpatcher_is_patcher(target)) {
        patcher = reinterpret_cast<t_jpatcher *>(target); // a patcher without a role is the patcher
    }
    if (patcher)
        attreditor_makeobject(row, reinterpret_cast<t_object *>(patcher), box ? &box->b_ob : nullptr);
}

// Answers 0 with the first selected row, or -1 with *row null when there is no view, no selection
// array or a null first entry. Only the first selected row is used, and the array is freed.
long jinspector_getselected(t_jinspector *x, t_attreditor **row)
{
    if (row)
        *row = nullptr;
    if (!x || !x->dv)
        return -1;
    void **rows = jdataview_getselectedrows(dv_of(x));
    if (!rows)
        return -1;
    t_attreditor *first = static_cast<t_attreditor *>(rows[0]);
    sysmem_freeptr(rows);
    if (!first)
        return -1;
    if (row)
        *row = first;
    return 0;
}

void jinspector_editattr(t_jinspector *x, t_symbol *name)
{
    // Unknown names, or an inspector without a view, start no edit.
    t_attreditor *row = row_named(x, name);
    if (row && x->dv)
        jdataview_editcell(dv_of(x), S("value"), row);
}
