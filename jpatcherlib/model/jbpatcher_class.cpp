// The embedded patcher box's class: attributes, message table, context menu, drag and drop,
// opening views of the inner patcher, and the controller message that undoes a reload.
#include <cstring>
#include <string>

#include "core/files/loader.h"
#include "core/files/translation.h"
#include "core/kernel/atom.h"
#include "core/kernel/atomarray.h"
#include "core/kernel/attr.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/class.h"
#include "core/kernel/classlookup.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/kernel/kernel_internal.h"
#include "core/shell/post.h"
#include "jpatcherlib/model/jbpatcher_internal.h"
#include "jpatcherlib/model/jbpatcher_views.h"
#include "jpatcherlib/model/jpatcher.h"
#include "jpatcherlib/model/jpatcher_drag.h"
#include "jpatcherlib/model/jpatchercontroller.h"

namespace {

// Wraps each handler with nox_kernel_internal::as_method so the class and attribute tables below
// can hold functions of differing signatures.
#define M(f) nox_kernel_internal::as_method(f)

// Set at the end of jbpatcher_initclass and null before it; a set value makes a second
// jbpatcher_initclass return at once, and bpatcher_class() hands it out.
t_noxclass *s_class = nullptr;
t_symbol *S(const char *s) { return gensym(s); }

// Null while no patcher is loaded, so every caller below checks it before sending the patcher a
// message.
t_object *adopted(t_jbpatcher *x) { return jbpatcher_getpatcher(x); }

// ---- accessors ----------------------------------------------------------------------------------

t_noxerr noscroll_get(t_jbpatcher *x, void *, long *ac, t_atom **av)
{
    // `noscroll` is the inverse of `lockeddragscroll` and has no storage of its own:
    // lockeddragscroll 0 reads as noscroll 1, and 1 reads as 0.
    if (!ac || !av)
        return NOX_ERR_GENERIC;
    // Reuses an atom the caller supplies and allocates one only when *av is null.
    if (!*av && !(*av = static_cast<t_atom *>(sysmem_newptr(sizeof(t_atom)))))
        return NOX_ERR_OUT_OF_MEM;
    *ac = 1;
    atom_setlong(*av, x->j_lockeddragscroll ? 0 : 1);
    return NOX_ERR_NONE;
}

t_noxerr noscroll_set(t_jbpatcher *x, void *, long ac, t_atom *av)
{
    if (ac < 1 || !av)
        return NOX_ERR_GENERIC;
    // Any non-zero value clears lockeddragscroll: noscroll 1 gives 0, noscroll 0 gives 1.
    x->j_lockeddragscroll = atom_getlong(av) ? 0 : 1;
    return NOX_ERR_NONE;
}

t_noxerr patcherdictionary_get(t_jbpatcher *x, void *, long *ac, t_atom **av)
{
    if (!ac || !av)
        return NOX_ERR_GENERIC;
    // A fresh dictionary is built on every read, so the value reflects the adopted patcher at that
    // moment; with no patcher it stays empty.
    t_dictionary *d = dictionary_new();
    if (!d)
        return NOX_ERR_OUT_OF_MEM;
    if (t_object *p = adopted(x))
        object_method(p, S("appendtodictionary"), d);
    // The dictionary is freed here only when the atom cannot be allocated; otherwise it goes to
    // the caller inside the atom.
    if (!*av && !(*av = static_cast<t_atom *>(sysmem_newptr(sizeof(t_atom))))) {
        object_free(d);
        return NOX_ERR_OUT_OF_MEM;
    }
    *ac = 1;
    atom_setobj(*av, d);
    return NOX_ERR_NONE;
}

t_noxerr patcherdictionary_set(t_jbpatcher *x, void *, long ac, t_atom *av)
{
    // Accepts only an object atom whose class is dictionary; anything else returns an error and
    // leaves the box unchanged.
    t_object *o = ac >= 1 && av && atom_gettype(av) == atomtype_obj ? static_cast<t_object *>(atom_getobj(av)) : nullptr;
    if (!o || object_classname(o) != _sym_dictionary)
        return NOX_ERR_GENERIC;
    // The dictionary may be a patcher dictionary or one that holds "patcher";
    // jbpatcher_fromdictionary makes and adopts the patcher from it.
    jbpatcher_fromdictionary(x, reinterpret_cast<t_dictionary *>(o));
    return NOX_ERR_NONE;
}

t_noxerr offset_set(t_jbpatcher *x, void *, long ac, t_atom *av)
{
    // Two atoms are needed; with fewer, the stored offset stays as it was.
    if (ac < 2 || !av)
        return NOX_ERR_GENERIC;
    // The attribute system tells the listeners; the reaction moves the components.
    x->j_offset[0] = atom_getfloat(av);
    x->j_offset[1] = atom_getfloat(av + 1);
    return NOX_ERR_NONE;
}

t_noxerr name_set(t_jbpatcher *x, void *, long ac, t_atom *av)
{
    t_symbol *s = ac >= 1 && av ? atom_getsym(av) : nullptr;
    if (!s || !*s->name) {
        x->j_name = S("<none>");
        return NOX_ERR_NONE;
    }
    // The length must leave room for the terminator in a JBPATCHER_NAMEBUFSIZE buffer: 2047
    // characters pass and 2048 are refused, in which case j_name keeps its previous value.
    if (std::strlen(s->name) >= JBPATCHER_NAMEBUFSIZE) {
        object_error(&x->j_box.b_ob, "bpatcher: patcher name too long (%zu characters)", std::strlen(s->name));
        return NOX_ERR_GENERIC;
    }
    x->j_name = s;
    return NOX_ERR_NONE;
}

// ---- messages -----------------------------------------------------------------------------------

void *m_paint(t_jbpatcher *, t_object *) { return nullptr; }
// These message handlers forward to the jbpatcher_ functions and answer null.
void *m_pop(t_jbpatcher *x, t_atom_long n) { jbpatcher_pop(x, n); return nullptr; }
void *m_jsave(t_jbpatcher *x, t_dictionary *d) { jbpatcher_jsave(x, d); return nullptr; }
void *m_replace(t_jbpatcher *x, t_symbol *s) { jbpatcher_doreplace(x, s, 0); return nullptr; }
void *m_pupdate(t_jbpatcher *x) { jbpatcher_pupdate(x); return nullptr; }
void *m_setpatcher(t_jbpatcher *x, t_object *o) { jbpatcher_setpatcher(x, o); return nullptr; }
void *m_updatepath(t_jbpatcher *x) { jbpatcher_updatepath(x); return nullptr; }
void *m_notify(t_jbpatcher *x, t_symbol *s, t_symbol *msg, void *sender, void *data)
{
    return jbpatcher_notify(x, s, msg, sender, data);
}

void *m_name(t_jbpatcher *x)
{
    return x->j_name ? x->j_name : S("bpatcher");
}

void *m_getfilesquery(t_jbpatcher *, long *count, t_atom **atoms)
{
    // On success the caller gets a newly allocated pair of symbols; when allocation fails, count
    // is 0 and *atoms is null.
    if (!count || !atoms)
        return nullptr;
    *atoms = static_cast<t_atom *>(sysmem_newptr(2 * sizeof(t_atom)));
    if (!*atoms) {
        *count = 0;
        return nullptr;
    }
    atom_setsym(*atoms, S("bpatchers"));
    atom_setsym(*atoms + 1, S("replace"));
    *count = 2;
    return nullptr;
}

// A new view of the adopted patcher, shown.
void open_view(t_jbpatcher *x)
{
    // With no adopted patcher, no view is made.
    t_object *p = adopted(x);
    if (!p)
        return;
    t_atom a;
    atom_setobj(&a, p);
    // The view is made with the adopted patcher as its only argument and shown with "vis"; the box
    // keeps no reference to it.
    if (auto *view = static_cast<t_object *>(object_new_typed(_sym_nobox, S("patcherview"), 1, &a)))
        object_method(view, S("vis"));
}

// Opens a view the same way as context menu entry 2.
void *m_editobject(t_jbpatcher *x) { open_view(x); return nullptr; }

void *m_contextmenu(t_jbpatcher *x, long item, t_object *labels)
{
    // Returns the entry count or handled flag of jbpatcher_contextmenu, packed into the
    // pointer-sized return.
    return reinterpret_cast<void *>(static_cast<t_ptr_int>(jbpatcher_contextmenu(x, item, labels)));
}

void *m_dragtarget(t_jbpatcher *x, long flag)
{
    // A non-zero flag points the drag at the inner patcher, and zero points it at the box itself;
    // the former is null when nothing is loaded.
    if (flag)
        return adopted(x);
    return x;
}

// Drag and drop reaches the drag object through the drag services the interface layer installs
// (jpatcher_drag.h); without them nothing is offered.
void *m_acceptsdrag_unlocked(t_jbpatcher *x, t_object *drag, t_object *)
{
    const t_jpatcher_dragservices *svc = jpatcher_getdragservices();
    // The service table is null until the interface layer installs it, so no drag is accepted
    // before then.
    if (!drag || !svc)
        return nullptr;
    // Only drags carrying the "patcher" or "helpfile" role are offered.
    if (!svc->matchdragrole(drag, S("patcher"), 0) && !svc->matchdragrole(drag, S("helpfile"), 0))
        return nullptr;
    // Adds a single "Set Patcher" entry whose choice sends drag_replace to this box, and answers 1
    // to accept the drag.
    svc->add(drag, &x->j_box.b_ob, S("drag_replace"), str_tr("Set Patcher"), nullptr);
    return reinterpret_cast<void *>(1);
}

void *m_drag_replace(t_jbpatcher *x, t_object *drag, long item)
{
    const t_jpatcher_dragservices *svc = jpatcher_getdragservices();
    if (!drag || !svc)
        return nullptr;
    // The item string is the file name to load; an empty one is ignored.
    const char *text = svc->getitemstring(drag, item, 0);
    if (!text || !*text)
        return nullptr;
    auto *parent = reinterpret_cast<t_jpatcher *>(x->j_box.b_patcher);
    auto *c = parent ? reinterpret_cast<t_jpatchercontroller *>(parent->p_controller) : nullptr;
    // The change is wrapped in a transaction only when the parent has a controller and the
    // transaction began, and only then is it ended, so an end is never sent without a begin.
    const bool bracket = c && jpatchercontroller_begintransaction_localized(c, S("dragpatcher")) == NOX_ERR_NONE;
    // Setting through the attribute runs name_set and the change reactions instead of writing
    // j_name directly.
    object_attr_setsym(x, S("name"), gensym(text));
    if (bracket)
        jpatchercontroller_endtransaction(c);
    return nullptr;
}

// ---- the controller message that gives contents back ------------------------------------------------

t_symbol *ps_restore = nullptr;

// "restorebpatcher" moniker embed dictionary: sets `embed` and the contents of the box, recording
// first the message that gives the present state back.
void *controller_restore(t_jpatchercontroller *c, t_symbol *, long argc, t_atom *argv)
{
    // Expects three atoms: the moniker, the embed flag and the contents dictionary.
    if (!c || argc < 3 || !argv)
        return nullptr;
    auto *box = reinterpret_cast<t_jbpatcher *>(jpatchercontroller_objectformoniker(c, static_cast<t_object *>(atom_getobj(argv))));
    auto *d = static_cast<t_object *>(atom_getobj(argv + 2));
    // The box's class and the dictionary's class are both checked before either is used.
    if (!box || object_classname(box) != S("bpatcher") || !d || object_classname(d) != _sym_dictionary)
        return nullptr;
    // Records the present contents and embed flag first, so this restore can be undone too;
    // record_contents reads j_embed, so it must run before `embed` changes.
    nox_bpatcher::record_contents(box, 1);
    object_attr_setlong(box, S("embed"), atom_getlong(argv + 1));
    t_atom a;
    atom_setobj(&a, d);
    // Goes through the patcherdictionary setter, which hands the dictionary to
    // jbpatcher_fromdictionary.
    object_attr_setvalueof(box, S("patcherdictionary"), 1, &a);
    return nullptr;
}

} // namespace

t_noxclass *nox_bpatcher::bpatcher_class() { return s_class; }

void nox_bpatcher::record_contents(t_jbpatcher *x, long keep)
{
    auto *parent = reinterpret_cast<t_jpatcher *>(x->j_box.b_patcher);
    auto *c = parent ? reinterpret_cast<t_jpatchercontroller *>(parent->p_controller) : nullptr;
    // Records only when there is a controller with an open transaction, keep is set and a patcher
    // is adopted; otherwise nothing is recorded.
    t_jundo_commandgroup *group = c ? jpatchercontroller_toptransaction(c) : nullptr;
    if (!group || !keep || !adopted(x))
        return;
    t_object *last = nullptr;
    // The newest command is taken off, the restore is recorded, and the command is put back. For a
    // group [A, B] this gives [A, R] and then [A, R, B], so B stays the newest.
    jundo_commandgroup_pop(group, &last);
    t_dictionary *moniker = jpatchercontroller_monikerforobject(c, &x->j_box.b_ob);
    t_dictionary *d = dictionary_new();
    if (moniker && d) {
        object_method(adopted(x), S("appendtodictionary"), d);
        t_atom av[3];
        atom_setobj(av, moniker);
        // A box part-way from embed 1 to 0 still records 1, so undo brings back the embedded
        // state.
        atom_setlong(av + 1, x->j_embed || x->j_unembedding ? 1 : 0);
        atom_setobj(av + 2, d);
        jpatchercontroller_record(c, str_tr("Reload Patcher"), ps_restore, 3, av);
    } else {
        // When either the moniker or the dictionary is missing, whichever one was made is freed,
        // and nothing is recorded.
        if (moniker)
            object_free(moniker);
        if (d)
            object_free(d);
    }
    if (last)
        jundo_commandgroup_push(group, last);
}

long jbpatcher_contextmenu(t_jbpatcher *x, long item, t_object *labels)
{
    t_object *p = adopted(x);
    // With no adopted patcher the menu offers no entries and runs none.
    if (!x || !p)
        return 0;
    const char *name = x->j_name ? x->j_name->name : "";
    if (item == 0) {
        if (!labels)
            return 0;
        // Room for a full-length name plus the label text around it.
        char text[JBPATCHER_NAMEBUFSIZE + 64];
        t_atom a;
        // The first entry depends on the origin: a file patcher offers "Open Original", an
        // embedded one offers a new patcher holding a copy of its contents.
        if (x->j_fromfile)
            sprintf_tr(text, sizeof text, "Open Original %s", name);
        else
            sprintf_tr(text, sizeof text, "New Patcher With Contents of %s", name);
        atom_setsym(&a, gensym(text));
        atomarray_appendatom(reinterpret_cast<t_atomarray *>(labels), &a);
        sprintf_tr(text, sizeof text, "New View of %s", name);
        atom_setsym(&a, gensym(text));
        atomarray_appendatom(reinterpret_cast<t_atomarray *>(labels), &a);
        return 2;
    }
    if (item == 1) {
        // The file is loaded again from j_path and shown as its own object, apart from the adopted
        // copy.
        if (x->j_fromfile) {
            if (auto *o = static_cast<t_object *>(fileload(name, x->j_path)))
                object_method(o, S("vis"));
        } else if (t_jpatcher *np = jpatcher_newdefault()) {
            t_dictionary *d = dictionary_new();
            if (d) {
                object_method(p, S("appendtodictionary"), d);
                t_object *inner = nullptr;
                if (dictionary_getdictionary(d, S("patcher"), &inner) == NOX_ERR_NONE && inner)
                    jpatcher_pastefromdictionary(np, reinterpret_cast<t_dictionary *>(inner));
                object_free(d);
            }
        }
        // Answers 1 once the entry is handled, even if the load failed.
        return 1;
    }
    if (item == 2) {
        open_view(x);
        return 1;
    }
    // Any other item number is not handled.
    return 0;
}

namespace {

// Registers the attribute and attaches its metadata. Category and label are translated; style and
// default are parsed, the default in the attribute's own type; save, paint and basic are set to 1
// only when asked for.
void add_attr(t_noxclass *c, t_object *attr, const char *category, const char *label, const char *style,
              const char *deflt, bool save, bool paint = false, bool basic = false)
{
    class_addattr(c, attr);
    t_symbol *name = reinterpret_cast<t_attr *>(attr)->name;
    t_atom a;
    if (category) {
        atom_setsym(&a, gensym_tr(category));
        class_attr_addattr_atoms(c, name, "category", S("symbol"), 0, 1, &a);
    }
    if (label) {
        atom_setsym(&a, gensym_tr(label));
        class_attr_addattr_atoms(c, name, "label", S("symbol"), 0, 1, &a);
    }
    if (style)
        class_attr_addattr_parse(c, name, "style", S("symbol"), 0, style);
    if (deflt)
        class_attr_addattr_parse(c, name, "default", reinterpret_cast<t_attr *>(attr)->type, 0, deflt);
    if (save)
        class_attr_addattr_parse(c, name, "save", S("long"), 0, "1");
    if (paint)
        class_attr_addattr_parse(c, name, "paint", S("long"), 0, "1");
    if (basic)
        class_attr_addattr_parse(c, name, "basic", S("long"), 0, "1");
}

// Converts an offsetof value to the long that the attribute constructors take.
long off(size_t o) { return static_cast<long>(o); }

} // namespace

void jbpatcher_initclass(void)
{
    // Registering twice is avoided; s_class is set only after the first registration completes.
    if (s_class)
        return;
    // Set before any record can be made, because record_contents sends this symbol.
    ps_restore = S("restorebpatcher");
    t_noxclass *c = class_new("bpatcher", M(jbpatcher_new), M(jbpatcher_free), sizeof(t_jbpatcher), nullptr,
                              atomtype_gimme, 0);
    // With this flag the constructor receives the box dictionary that jbpatcher_new requires as
    // its first atom.
    c->flags |= CLASS_FLAG_NEWDICTIONARY;
    // The box has no inlet of its own; its ports come from the inlet and outlet boxes inside the
    // adopted patcher.
    class_setnoinlet(c);
    jbox_initclass(c, 0);

    t_symbol *chr = S("char"), *f64 = S("float64");
    add_attr(c, attr_offset_array_new("offset", f64, 2, 0, nullptr, M(offset_set), 0, off(offsetof(t_jbpatcher, j_offset))),
             "Appearance", "Offset", nullptr, "0. 0.", true);
    add_attr(c, attr_offset_new("border", chr, 0, nullptr, nullptr, off(offsetof(t_jbpatcher, j_border))),
             "Appearance", "Border", "onoff", "0", true, true, true);
    add_attr(c, attr_offset_new("modulemode", chr, 0, nullptr, nullptr, off(offsetof(t_jbpatcher, j_modulemode))),
             "Behavior", "Module Mode", "onoff", "0", true, true);
    // Module mode is saved but marked invisible.
    class_attr_addattr_parse(c, S("modulemode"), "invisible", S("long"), 0, "1");
    add_attr(c, attr_offset_new("name", S("symbol"), 0, nullptr, M(name_set), off(offsetof(t_jbpatcher, j_name))),
             "Patcher", "Patcher File", "patcher", "<none>", true, false, true);
    // The "order" values 1, 2 and 3 list name, args and embed in that sequence.
    class_attr_addattr_parse(c, S("name"), "order", S("long"), 0, "1");
    // Holds up to JBPATCHER_MAXARGS atoms, with the count kept in j_argc.
    add_attr(c, attr_offset_array_new("args", S("atom"), JBPATCHER_MAXARGS, 0, nullptr, nullptr,
                                      off(offsetof(t_jbpatcher, j_argc)), off(offsetof(t_jbpatcher, j_args))),
             "Patcher", "Argument(s)", "text_large", nullptr, true);
    class_attr_addattr_parse(c, S("args"), "order", S("long"), 0, "2");
    add_attr(c, attr_offset_new("embed", chr, 0, nullptr, M(jbpatcher_attrsetembed), off(offsetof(t_jbpatcher, j_embed))),
             "Patcher", "Embed Patcher in Parent", "onoff", "0", true, false, true);
    class_attr_addattr_parse(c, S("embed"), "order", S("long"), 0, "3");
    // Works together with bgmode: jbpatcher_updatebgcolor leaves bgcolor enabled only when bgmode
    // is 2.
    add_attr(c, attr_offset_array_new("bgcolor", f64, 4, 0, nullptr, nullptr, 0, off(offsetof(t_jbpatcher, j_bgcolor))),
             "Color", "Background Color", "rgba", "1. 1. 1. 1.", true, true);
    add_attr(c, attr_offset_new("bgmode", chr, 0, nullptr, nullptr, off(offsetof(t_jbpatcher, j_bgmode))),
             "Appearance", "Background Mode", "enumindex", "0", true);
    {
        t_atom e[3];
        atom_setsym(e, gensym_tr("Transparent"));
        atom_setsym(e + 1, gensym_tr("Patcher Background Color"));
        atom_setsym(e + 2, gensym_tr("Override Background Color"));
        // The indices 0 to 2 of these labels are the values bgmode stores; 2 is "Override
        // Background Color".
        class_attr_addattr_atoms(c, S("bgmode"), "enumvals", S("atom"), 0, 3, e);
    }
    add_attr(c, attr_offset_new("lockeddragscroll", chr, 0, nullptr, nullptr, off(offsetof(t_jbpatcher, j_lockeddragscroll))),
             "Behavior", "Enable Drag-Scrolling when Locked", "onoff", "0", true);
    add_attr(c, attr_offset_new("clickthrough", chr, 0, nullptr, nullptr, off(offsetof(t_jbpatcher, j_clickthrough))),
             "Behavior", "Click-through", "onoff", "0", true);
    add_attr(c, attr_offset_new("enablehscroll", chr, 0, nullptr, nullptr, off(offsetof(t_jbpatcher, j_enablehscroll))),
             "Behavior", "Enable Horizontal Scrollbar", "onoff", "0", true);
    add_attr(c, attr_offset_new("enablevscroll", chr, 0, nullptr, nullptr, off(offsetof(t_jbpatcher, j_enablevscroll))),
             "Behavior", "Enable Vertical Scrollbar", "onoff", "0", true);
    // A computed attribute with no storage; its accessors map it onto lockeddragscroll.
    class_addattr(c, attribute_new("noscroll", S("long"), 0, M(noscroll_get), M(noscroll_set)));
    class_attr_addattr_parse(c, S("noscroll"), "invisible", S("long"), 0, "1");
    // A computed attribute: reading it snapshots the adopted patcher, and writing it builds a new
    // patcher from the dictionary.
    class_addattr(c, attribute_new("patcherdictionary", S("object"), 0, M(patcherdictionary_get), M(patcherdictionary_set)));
    class_attr_addattr_parse(c, S("patcherdictionary"), "invisible", S("long"), 0, "1");
    // A new box defaults to 128 by 128 at the origin.
    class_attr_addattr_parse(c, S("patching_rect"), "default", f64, 0, "0. 0. 128. 128.");

    const long P = atomtype_private;
    class_addmethod(c, M(jbpatcher_stdargs), "stdargs", atomtype_private, 0);
    class_addmethod(c, M(m_notify), "notify", P, 0);
    class_addmethod(c, M(m_paint), "paint", P, 0);
    // `pop` without an argument passes 0.
    class_addmethod(c, M(m_pop), "pop", atomtype_deflong, 0);
    class_addmethod(c, M(m_jsave), "jsave", P, 0);
    class_addmethod(c, M(m_replace), "replace", atomtype_sym, 0);
    class_addmethod(c, M(m_pupdate), "pupdate", 0);
    class_addmethod(c, M(m_setpatcher), "setpatcher", atomtype_obj, 0);
    class_addmethod(c, M(m_name), "pname", P, 0);
    class_addmethod(c, M(m_contextmenu), "contextmenu", P, 0);
    class_addmethod(c, M(m_acceptsdrag_unlocked), "acceptsdrag_unlocked", P, 0);
    class_addmethod(c, M(m_dragtarget), "dragtarget", P, 0);
    class_addmethod(c, M(m_drag_replace), "drag_replace", P, 0);
    class_addmethod(c, M(m_updatepath), "updatepath", 0);
    class_addmethod(c, M(m_getfilesquery), "getfilesquery", P, 0);
    class_addmethod(c, M(m_editobject), "editobject", 0);
    // The view methods are added before the class is registered, so the registered class already
    // has them.
    jbpatcher_views_addmethods(c);
    class_register(_sym_box, c);
    // s_class is set only here, after registration; jbpatcher_views_initclass runs afterwards,
    // when bpatcher_class() already returns the class.
    s_class = c;
    jbpatcher_views_initclass();

    // The record that undoes a reload is a message of the parent's controller.
    jpatchercontroller_initclass();
    // The controller class is initialised just before, so the lookup can find it; the restore
    // message is added only when it is found.
    if (t_noxclass *cc = class_findbyname(_sym_nobox, S("jpatchercontroller")))
        class_addmethod(cc, M(controller_restore), "restorebpatcher", atomtype_gimme, 0);
}
