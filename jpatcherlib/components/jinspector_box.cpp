// The inspector box: construction from a creation dictionary, its data view and columns, the
// rows made for the inspected objects, following the objects' changes, and freeing.
#include "jpatcherlib/components/jinspector_box.h"

#include "core/files/translation.h"

#include <string>
#include <unordered_set>
#include "core/kernel/atom.h"
#include "core/kernel/attr.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/class.h"
#include "core/kernel/classlookup.h"
#include "core/kernel/method.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/hashtab.h"
#include "core/kernel/object.h"
#include "core/kernel/registry.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "jpatcherlib/components/attrquery.h"
#include "jpatcherlib/components/jcolumn.h"
#include "jpatcherlib/components/jdataview.h"
#include "jpatcherlib/components/jinspector_rows.h"
#include "core/kernel/kernel_internal.h"
#include "core/sched/defer.h"
#include "jpatcherlib/graphics/fontpanel.h"
#include "jpatcherlib/model/jpatcher_accessors.h"

namespace {

// Interns a name as a symbol; the name checks below compare symbol pointers, so each name is
// looked up through here instead of comparing text.
t_symbol *S(const char *s) { return gensym(s); }

constexpr long kBoxFlags = 0x147;

// A null box gives a null view. Most callers still check x->dv first, because a box whose view
// could not be made keeps x->dv null.
t_jdataview *dv_of(t_jinspector *x) { return x ? reinterpret_cast<t_jdataview *>(x->dv) : nullptr; }
// Gives 0 for a null list, a list without an array, or a non-positive count, so the loops below
// are safe on lists that were never made or were already freed and set to null.
long count_of(const t_objectlist *x) { return x && x->objects && x->count > 0 ? x->count : 0; }

// Widths come from the box's double attributes and are truncated when converted to long, e.g.
// 120.7 becomes 120.
void set_widths(t_jcolumn *c, double width, double minwidth, double maxwidth)
{
    jcolumn_setwidth(c, static_cast<long>(width));
    jcolumn_setminwidth(c, static_cast<long>(minwidth));
    jcolumn_setmaxwidth(c, static_cast<long>(maxwidth));
}

// The Attribute and Setting columns share this set-up: the same row-component, value, clue,
// text-colour and text-style messages, an indent spacing of 10, and the custom name sort.
void name_cell_messages(t_jcolumn *c)
{
    jcolumn_setrowcomponentmsg(c, S("name_rowcomponent"));
    jcolumn_setvaluemsg(c, S("name_setvalue"), nullptr, nullptr);
    jcolumn_setcellcluemsg(c, S("cell_clue"));
    jcolumn_setcelltextcolormsg(c, S("name_textcolor"));
    jcolumn_setcelltextstylemsg(c, S("name_textstyle"));
    jcolumn_setindentspacing(c, 10);
    jcolumn_setcustomsort(c, S("name_sort"));
}

// One row per name, all on one list; the rows are added to the data view.
void make_rows(t_jinspector *x, t_objectlist *objects, long count, t_symbol **names, long inner)
{
    // A row that attreditor_new does not make is skipped. Without a data view the rows are still
    // made but nothing is added to a view.
    for (long i = 0; i < count; i++) {
        t_attreditor *r = attreditor_new(x, objects, names[i], 1, inner);
        if (r && x->dv)
            jdataview_addrow(dv_of(x), r);
    }
}

// Filled by jinspector_sethooks and null until then; every use below checks the hook before
// calling it.
t_jinspector_hooks s_hooks = {nullptr, nullptr, nullptr};

// The deferred forced selection check of a controller.
void force_check_selection(t_object *controller, t_symbol *, short, t_atom *)
{
    if (s_hooks.forcecheckselection)
        s_hooks.forcecheckselection(controller);
}

// Drops the rows and the lists of inspected objects: the view first (it holds the rows), then the
// row table, the categories, and the lists after detaching from their objects.
void forget_objects(t_jinspector *x)
{
    if (x->dv)
        jdataview_clear(dv_of(x));
    if (x->rows)
        object_free(x->rows);
    // Each pointer is nulled after freeing, so a later call here or in jinspector_free finds
    // nothing left to free.
    x->rows = nullptr;
    jinspector_clearcategorytable(x);
    for (long i = 0; i < count_of(x->clients); i++)
        object_detach_byptr(x, x->clients->objects[i]);
    if (x->clients)
        object_free(x->clients);
    x->clients = nullptr;
    for (long i = 0; i < count_of(x->inner); i++)
        object_detach_byptr(x, x->inner->objects[i]);
    if (x->inner)
        object_free(x->inner);
    x->inner = nullptr;
}

} // namespace

void jinspector_sethooks(const t_jinspector_hooks *hooks)
{
    // A null argument resets every hook to null. Otherwise the struct is copied, so the caller's
    // struct need not outlive the call.
    s_hooks = hooks ? *hooks : t_jinspector_hooks{nullptr, nullptr, nullptr};
}

const t_jinspector_hooks *jinspector_gethooks(void) { return &s_hooks; }

void jinspector_makedataview(t_jinspector *x)
{
    t_jdataview *dv = jdataview_new();
    // x->dv holds the view's object header. When jdataview_new fails it stays null, and every
    // other function here then skips the view.
    x->dv = dv ? &dv->ob : nullptr;
    if (!dv)
        return;
    jdataview_setclient(dv, &x->box.b_ob);
    jdataview_setautosizeright(dv, 1);
    jdataview_setautosizebottom(dv, 0);
    // A row height of 0 or less keeps the view's default height. Likewise, an empty font name or a
    // non-positive font size leaves the view's font unchanged.
    if (x->rowheight > 0)
        jdataview_setheight(dv, static_cast<long>(x->rowheight));
    t_symbol *font = object_attr_getsym(x, S("fontname"));
    if (font && font != _sym_nothing)
        jdataview_setfontname(dv, font);
    const double size = object_attr_getfloat(x, S("fontsize"));
    if (size > 0)
        jdataview_setfontsize(dv, size);
    // Alternate rows take brgba and frgba; the selection colour comes from frgba2.
    jdataview_setrowcolor1(dv, &x->brgba);
    jdataview_setrowcolor2(dv, &x->frgba);
    jdataview_setselectcolor(dv, &x->frgba2);
    jdataview_setdragenabled(dv, 1);
    jdataview_setcolumnheadercluemsg(dv, S("columnheaderclue"));
    jdataview_setrowinset(dv, x->top_inset, x->bottom_inset);
    jdataview_setpaintcellseparator(dv, 1);

    // A column that cannot be made is skipped, and the rest of the set-up still runs. Columns are
    // added in the order Attribute, Setting, Value.
    t_jcolumn *attrname = jdataview_addcolumn_hidden(dv, S("attrname"), nullptr);
    if (attrname) {
        jcolumn_setlabel(attrname, gensym(str_tr("Attribute")));
        set_widths(attrname, x->attrname_width, x->attrname_minwidth, x->attrname_maxwidth);
        // Of the three columns, only this one is marked hideable.
        jcolumn_sethideable(attrname, 1);
        name_cell_messages(attrname);
    }
    t_jcolumn *name = jdataview_addcolumn_hidden(dv, S("name"), nullptr);
    if (name) {
        jcolumn_setlabel(name, gensym(str_tr("Setting")));
        set_widths(name, x->name_width, x->name_minwidth, x->name_maxwidth);
        name_cell_messages(name);
        // Search text is matched against the Setting column.
        jdataview_setsearchcolumn(dv, name);
    }
    t_jcolumn *value = jdataview_addcolumn_hidden(dv, S("value"), nullptr);
    if (value) {
        jcolumn_setlabel(value, gensym(str_tr("Value")));
        jcolumn_setrowcomponentmsg(value, S("value_rowcomponent"));
        // Only the value column gets begin-change and end-change messages around an edit; the name
        // columns pass null for both.
        jcolumn_setvaluemsg(value, S("value_setvalue"), S("value_beginchange"), S("value_endchange"));
        set_widths(value, x->value_width, x->value_minwidth, x->value_maxwidth);
        jcolumn_setcellcluemsg(value, S("cell_clue"));
        jdataview_setreturnkeycolumn(dv, value);
    }
    jdataview_setautosizerightcolumn(dv, 1);
}

void jinspector_show(t_jinspector *x)
{
    t_jdataview *dv = dv_of(x);
    if (!dv)
        return;
    // The Attribute column follows attrvisible, and its width is reapplied only when it is shown.
    // The Setting and Value columns are always made visible at their attribute widths.
    if (t_jcolumn *c = jdataview_getnamedcolumn(dv, S("attrname"))) {
        jcolumn_setvisible(c, x->attrvisible ? 1 : 0);
        if (x->attrvisible)
            jcolumn_setwidth(c, static_cast<long>(x->attrname_width));
    }
    if (t_jcolumn *c = jdataview_getnamedcolumn(dv, S("name"))) {
        jcolumn_setvisible(c, 1);
        jcolumn_setwidth(c, static_cast<long>(x->name_width));
    }
    if (t_jcolumn *c = jdataview_getnamedcolumn(dv, S("value"))) {
        jcolumn_setvisible(c, 1);
        jcolumn_setwidth(c, static_cast<long>(x->value_width));
    }
}

void jinspector_initialize(t_jinspector *x)
{
    // Does nothing for a null box or an empty client list. The first client decides whether inner
    // rows are tried at all.
    if (!x || !count_of(x->clients))
        return;
    t_object *first = x->clients->objects[0];
    t_objectlist *inner = nullptr;
    bool innerrows = false;
    // only a box (a user-interface class) that does not inspect itself wraps an inner object
    const bool box = class_is_ui(object_class(first)) && !reinterpret_cast<t_jbox *>(first)->b_inspectself;
    t_object *firstinner = box ? jbox_get_object(first) : nullptr;
    // Inner rows are tried only when the first client wraps an object other than itself.
    if (firstinner && firstinner != first) {
        inner = objectlist_fromboxobjectlist(x->clients);
        // When the inner list matches the client list there is nothing distinct inside the boxes,
        // so no inner rows are made and the list is freed below.
        if (inner && !objectlist_same(inner, x->clients)) {
            long n = 0;
            t_symbol **names = nullptr;
            objectlist_getcommonobjattributes(inner, &n, &names);
            make_rows(x, inner, n, names, 1);
            // Whether any inner rows were made decides whether the inner list is kept or freed.
            innerrows = n > 0;
            if (names)
                sysmem_freeptr(names);
        }
    }
    long n = 0;
    t_symbol **names = nullptr;
    objectlist_getcommonboxattributes(x->clients, &n, &names);
    make_rows(x, x->clients, n, names, 0);
    if (names)
        sysmem_freeptr(names);
    // Categories, attribute analysis and attaching to the clients happen only when the clients
    // share at least one box attribute. With none in common, the box registers with no client.
    if (n > 0) {
        jinspector_collectcategories(x);
        jinspector_analyzeattributes(x);
        for (long i = 0; i < count_of(x->clients); i++)
            object_attach_byptr_register(x, x->clients->objects[i], _sym_box);
    }
    if (innerrows) {
        // the inner rows point at the inner list: it is kept while the box lives
        x->inner = inner;
        for (long i = 0; n > 0 && i < count_of(inner); i++)
            object_attach_byptr(x, inner->objects[i]);
    } else if (inner) {
        object_free(inner);
    }
}

namespace {
// The inspector boxes alive now (main thread only).
std::unordered_set<const t_jinspector *> &live_boxes()
{
    // Built on first use. It holds addresses only and never dereferences them, so stale addresses
    // are safe to look up.
    static std::unordered_set<const t_jinspector *> boxes;
    return boxes;
}
} // namespace

// True from the insertion in jinspector_new until jinspector_free erases the address.
long jinspector_islive(const t_jinspector *x) { return x && live_boxes().count(x) ? 1 : 0; }

void *jinspector_new(t_symbol *, long argc, t_atom *argv)
{
    t_dictionary *d = reinterpret_cast<t_dictionary *>(object_dictionaryarg(argc, argv));
    // Without a creation dictionary holding "inspectees", no box is made.
    if (!d || !dictionary_hasentry(d, S("inspectees")))
        return nullptr;
    // The class is found by name in the box namespace, so jinspector_initclass must have made
    // "inspector" before any box is created.
    t_noxclass *c = class_findbyname(_sym_box, S("inspector"));
    auto *x = reinterpret_cast<t_jinspector *>(c ? jbox_alloc(c, kBoxFlags, argc, argv) : nullptr);
    if (!x)
        return nullptr;
    // These fields are set before jbox_endnew because the "inspectees" setter runs inside it and
    // calls forget_objects, which reads and frees rows, clients and inner. With x->dv still null,
    // the setter stores the list but makes no rows.
    x->untitled = 1;
    x->clients = nullptr;
    x->inner = nullptr;
    x->owner = nullptr;
    x->rows = nullptr;
    x->filter = _sym_nothing;
    x->category = _sym_nothing;
    x->modal = 0;
    x->dv = nullptr;
    // the dictionary's "inspectees" reaches jinspector_inspectees_setattr here
    if (!jbox_endnew(&x->box, argc, argv))
        return nullptr;
    // Customising comes before the data view, so the first inspected object can adjust the box
    // attributes the view and columns are built from. Rows are made next, then the columns are
    // shown, and the rows are sorted on the Setting column.
    live_boxes().insert(x);
    jinspector_customize(x);
    jinspector_makedataview(x);
    jinspector_initialize(x);
    jinspector_show(x);
    if (x->dv)
        jdataview_sort(dv_of(x), S("name"), 1);
    // Attaching to itself sends the box's own attribute changes to the sender == x branch of
    // jinspector_notify.
    object_attach_byptr(x, x);
    return x;
}

void jinspector_free(t_jinspector *x)
{
    // Erased first, so code checking jinspector_islive stops using the box before any of its parts
    // are freed.
    live_boxes().erase(x);
    object_detach_byptr(x, x);
    jbox_free(&x->box);
    if (x->dv)
        object_free(x->dv);
    x->dv = nullptr;
    if (x->extra)
        object_free(x->extra);
    for (long i = 0; i < count_of(x->clients); i++) {
        // Each client gets "editactive" set to 0 before the box detaches from it.
        object_attr_setlong(x->clients->objects[i], S("editactive"), 0);
        object_detach_byptr(x, x->clients->objects[i]);
    }
    if (x->clients)
        object_free(x->clients);
    for (long i = 0; i < count_of(x->inner); i++)
        object_detach_byptr(x, x->inner->objects[i]);
    if (x->inner)
        object_free(x->inner);
    if (x->rows)
        object_free(x->rows);
    jinspector_clearcategorytable(x);
}

void *jinspector_notify(t_jinspector *x, t_symbol *s, t_symbol *msg, void *sender, void *data)
{
    // The box's own notifications go to jbox_notify, and font attribute changes are then copied
    // into the data view.
    if (sender == x) {
        void *r = jbox_notify(&x->box, s, msg, sender, data);
        if (msg == S("attr_modified") && x->dv) {
            t_symbol *name = static_cast<t_symbol *>(object_method(data, S("getname")));
            if (name == S("fontname"))
                jdataview_setfontname(dv_of(x), object_attr_getsym(x, name));
            else if (name == S("fontsize"))
                jdataview_setfontsize(dv_of(x), object_attr_getfloat(x, name));
        }
        return r;
    }
    long isbox = 0;
    // Notifications from objects on neither list are ignored. isbox picks the list whose attribute
    // rows a change affects.
    if (!jinspector_isclient(x, static_cast<t_object *>(sender), &isbox))
        return nullptr;
    t_objectlist *list = isbox ? x->clients : x->inner;
    if (msg == S("attr_modified")) {
        t_symbol *name = data ? static_cast<t_symbol *>(object_method(data, S("getname"))) : nullptr;
        if (!name || name == _sym_nothing)
            return nullptr;
        jinspector_redrawattribute(x, name);
        if (name == S("fontname") || name == S("fontsize"))
            jinspector_updatefonttarget(x);
        // The selection check is deferred rather than run inside this notification, and it needs
        // both a controller and the hook.
        if (name == S("parameter_enable") && x->controller && s_hooks.forcecheckselection)
            defer_low(x->controller, nox_kernel_internal::as_method(force_check_selection), nullptr, 0, nullptr);
        if (x->controller && s_hooks.addrecent)
            s_hooks.addrecent(x, name, object_attr_attr_getlong(sender, name, S("jboxattr")) ? 1 : 0);
    } else if (msg == S("free")) {
        // The whole view is cleared, not just the freed object's rows, before the object leaves
        // its list.
        if (x->dv)
            jdataview_clear(dv_of(x));
        object_detach_byptr(x, sender);
        objectlist_remove(list, static_cast<t_object *>(sender));
    } else if (msg == S("attr_setdisabled") || msg == S("attr_setinvisible")) {
        t_symbol *name = data ? static_cast<t_symbol *>(object_method(data, S("getname"))) : nullptr;
        t_object *r = nullptr;
        // has is true only when the table holds a non-null row under that name.
        const bool has = name && x->rows && hashtab_lookup(x->rows, name, &r) == NOX_ERR_NONE && r;
        auto *row = reinterpret_cast<t_attreditor *>(r);
        if (msg == S("attr_setdisabled")) {
            // Only marked rows are enabled or disabled; a row is enabled when the sender's
            // "disabled" is 0.
            if (has && row->marked && x->dv)
                jdataview_enablerow(dv_of(x), r, object_attr_attr_getlong(sender, name, S("disabled")) ? 0 : 1);
        } else if (has && !object_attr_inspectable(static_cast<t_object *>(sender), name)) {
            if (row->marked && x->dv)
                jdataview_deleterow(dv_of(x), r);
            hashtab_delete(x->rows, name);
        } else if (!has && name && object_attr_inspectable(static_cast<t_object *>(sender), name)) {
            t_attreditor *made = attreditor_new(x, list, name, 1, isbox ? 0 : 1);
            if (made && x->dv)
                jdataview_addrow(dv_of(x), made);
        }
    }
    return nullptr;
}

long jinspector_isclient(t_jinspector *x, t_object *o, long *isbox)
{
    // isbox is zeroed first, so it reads 0 on every no-match return. Clients are searched before
    // inner objects, so an object on both lists reports isbox 1.
    if (isbox)
        *isbox = 0;
    if (!x || !o)
        return 0;
    for (long i = 0; i < count_of(x->clients); i++)
        if (x->clients->objects[i] == o) {
            if (isbox)
                *isbox = 1;
            return 1;
        }
    for (long i = 0; i < count_of(x->inner); i++)
        if (x->inner->objects[i] == o)
            return 1;
    return 0;
}

void jinspector_redrawattribute(t_jinspector *x, t_symbol *name)
{
    t_object *r = nullptr;
    // Only a marked row is redrawn, and only its value cell.
    if (x && x->rows && x->dv && hashtab_lookup(x->rows, name, &r) == NOX_ERR_NONE && r &&
        reinterpret_cast<t_attreditor *>(r)->marked)
        jdataview_redrawcell(dv_of(x), S("value"), r);
}

void jinspector_newpatcherview(t_jinspector *x, t_object *view)
{
    if (x && x->dv)
        jdataview_patchervis(dv_of(x), view, &x->box.b_ob);
}

void jinspector_freepatcherview(t_jinspector *x, t_object *view)
{
    if (x && x->dv)
        jdataview_patcherinvis(dv_of(x), view);
}

// ---- rows added and removed, the data view's cell editing, insets ----

void jinspector_attr_added(t_jinspector *x, t_symbol *name)
{
    // Inspectability is checked on the first client only, and nothing is made without clients.
    if (!x || !name || !count_of(x->clients) || !object_attr_inspectable(x->clients->objects[0], name))
        return;
    t_attreditor *r = attreditor_new(x, x->clients, name, 1, 0);
    if (r && x->dv)
        jdataview_addrow(dv_of(x), r);
}

void jinspector_attr_deleted(t_jinspector *x, t_symbol *name)
{
    t_object *r = nullptr;
    if (!x || !x->rows || !name || hashtab_lookup(x->rows, name, &r) != NOX_ERR_NONE || !r)
        return;
    if (x->dv)
        jdataview_deleterow(dv_of(x), r);
    hashtab_delete(x->rows, name); // frees the row
}

void jinspector_textcut(t_jinspector *x)
{
    if (x && x->dv)
        jdataview_cellcut(dv_of(x));
}

void jinspector_textcopy(t_jinspector *x)
{
    if (x && x->dv)
        jdataview_cellcopy(dv_of(x));
}

void jinspector_textpaste(t_jinspector *x)
{
    if (x && x->dv)
        jdataview_cellpaste(dv_of(x));
}

long jinspector_textselected(t_jinspector *x)
{
    return x && x->dv ? jdataview_iscelltextselected(dv_of(x), 0) : 0;
}

t_noxerr jinspector_inspectees_setattr(t_jinspector *x, void *, long ac, t_atom *av)
{
    if (!x)
        return NOX_ERR_GENERIC;
    // The old rows point at the old lists, so they go before the new list replaces them. With ac 0
    // the clients stay null and the box shows no rows.
    forget_objects(x);
    if (ac > 0 && av)
        x->clients = objectlist_new_fromatoms(ac, av, 1);
    if (x->dv) { // set after construction: the new objects' rows, in the first order
        jinspector_initialize(x);
        jinspector_show(x);
        jdataview_sort(dv_of(x), S("name"), 1);
    }
    return NOX_ERR_NONE;
}

long jinspector_containersizechange(t_jinspector *x, double width, double height)
{
    return x ? jdataview_containersizechange(&x->box.b_ob, nullptr, nullptr, 1, 1, width, height) : 0;
}

void jinspector_getfonttarget(t_jinspector *x, long *count, t_atom **atoms, t_object **view)
{
    // The outputs are cleared first, so every early return leaves a count of 0 and null atoms and
    // view.
    if (count)
        *count = 0;
    if (atoms)
        *atoms = nullptr;
    if (view)
        *view = nullptr;
    if (!x || !count || !atoms)
        return;
    const long n = count_of(x->clients);
    if (n > 0) {
        *atoms = static_cast<t_atom *>(sysmem_newptr(n * static_cast<long>(sizeof(t_atom))));
        // If allocation fails, the count stays 0 and the view is not looked up.
        if (!*atoms)
            return;
        for (long i = 0; i < n; i++)
            atom_setobj(*atoms + i, x->clients->objects[i]);
        *count = n;
    }
    if (view && x->controller) {
        // a single inspector writes itself into the atom; a controller answers its view
        t_atom v;
        atom_setobj(&v, nullptr);
        void *answer = object_method(x->controller, S("getfontview"), nullptr, &v);
        // An object written into the atom wins over the method's return value.
        t_object *written = atom_gettype(&v) == atomtype_obj ? static_cast<t_object *>(atom_getobj(&v)) : nullptr;
        *view = written ? written : static_cast<t_object *>(answer);
    }
}

void jinspector_updatefonttarget(t_jinspector *x)
{
    long count = 0;
    t_atom *atoms = nullptr;
    t_object *view = nullptr;
    jinspector_getfonttarget(x, &count, &atoms, &view);
    // The panel is told only when at least one object was found; the array is freed either way.
    if (count > 0 && atoms)
        if (t_object *panel = reinterpret_cast<t_object *>(fontpanel_getinstance()))
            object_method(panel, S("set"), reinterpret_cast<void *>(static_cast<t_ptr_int>(count)), atoms, view);
    if (atoms)
        sysmem_freeptr(atoms);
}

t_noxerr jinspector_attr_settopinset(t_jinspector *x, void *, long ac, t_atom *av)
{
    // A missing argument keeps the old inset but still reapplies both insets to the view.
    if (ac > 0 && av)
        x->top_inset = static_cast<int32_t>(atom_getlong(av));
    if (x->dv)
        jdataview_setrowinset(dv_of(x), x->top_inset, x->bottom_inset);
    return NOX_ERR_NONE;
}

t_noxerr jinspector_attr_setbottominset(t_jinspector *x, void *, long ac, t_atom *av)
{
    if (ac > 0 && av)
        x->bottom_inset = static_cast<int32_t>(atom_getlong(av));
    if (x->dv)
        jdataview_setrowinset(dv_of(x), x->top_inset, x->bottom_inset);
    return NOX_ERR_NONE;
}

// ---- the Attribute column, view names, customising ----

void jinspector_showattrnames(t_jinspector *x, long on)
{
    if (!x)
        return;
    // Any non-zero value is stored as 1, both on the box and in the preference.
    x->attrvisible = on ? 1 : 0;
    jinspector_show(x);
    jinspector_setshowattrs(on ? 1 : 0);
}

long jinspector_attrnamesvisible(t_jinspector *x)
{
    t_jcolumn *c = x && x->dv ? jdataview_getnamedcolumn(dv_of(x), S("attrname")) : nullptr;
    // Gives 0 when there is no data view or no Attribute column.
    return c ? jcolumn_getvisible(c) : 0;
}

void jinspector_customize(t_jinspector *x)
{
    // Gives the first client a chance to adjust the box; does nothing without clients.
    if (x && count_of(x->clients))
        object_method(x->clients->objects[0], S("inspector_customize"), x);
}

t_symbol *jinspector_viewname(t_jinspector *x, long view)
{
    switch (view) {
    case 0:
        return gensym(str_tr("Basic"));
    case 1: {
        // name stays null when there is no controller or it writes no name, and then the empty
        // symbol is returned.
        t_symbol *name = nullptr;
        if (x && x->controller)
            object_method(x->controller, S("getcommontabname"), &name);
        return name ? name : _sym_nothing;
    }
    case 2:
        return gensym(str_tr("Recent"));
    case 3:
        return gensym((std::string(str_tr("All")) + " \xE2\x96\xBC").c_str());
    default:
        return _sym_nothing;
    }
}
