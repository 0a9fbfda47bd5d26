// The inspector's attribute rows (see jinspector_rows.h).
#include "jpatcherlib/components/jinspector_rows.h"
#include "jpatcherlib/components/jinspector_views.h"

#include <cstdio>
#include <cstring>
#include <algorithm>
#include <string>
#include <vector>

#include "core/files/filekind.h"
#include "core/files/locatefile.h"
#include "core/files/path.h"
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
#include "core/kernel/typedmess.h"
#include "jpatcherlib/components/attrquery.h"
#include "jpatcherlib/components/jcolumn.h"
#include "jpatcherlib/components/jdataview.h"
#include "jpatcherlib/graphics/jfont.h"
#include "jpatcherlib/graphics/jgraphics.h"
#include "jpatcherlib/model/jpatcher.h"
#include "jpatcherlib/model/jpatcher_accessors.h"

namespace {

// Interns a C string as a symbol; every annotation, method and column name below is looked up
// through it.
t_symbol *S(const char *s) { return gensym(s); }

// A null list, a null array or a nonpositive count all give 0, so loops bounded by count_of(x) can
// index x->objects with no further check.
long count_of(const t_objectlist *x) { return x && x->objects && x->count > 0 ? x->count : 0; }
t_object *first_of(const t_objectlist *x) { return count_of(x) ? x->objects[0] : nullptr; }
// A null row or an empty list gives null; most row answers below read only this first object,
// whatever the number of inspected objects.
t_object *first_of(const t_attreditor *r) { return r ? first_of(r->objects) : nullptr; }

// A nonzero long annotation of the object's attribute (0 without the attribute or annotation).
long annot_long(t_object *o, t_symbol *name, const char *which)
{
    // Annotations are attributes of the attribute object itself: the attribute is fetched first,
    // then the annotation's presence is tested, so an absent annotation gives 0 without calling
    // the getter.
    t_object *a = o && name ? object_attr_get(o, name) : nullptr;
    if (!a || !object_attr_get(a, S(which)))
        return 0;
    return static_cast<long>(object_attr_getlong(a, S(which)));
}

// A symbol annotation, null when missing or empty.
t_symbol *annot_sym(t_object *o, t_symbol *name, const char *which)
{
    t_object *a = o && name ? object_attr_get(o, name) : nullptr;
    if (!a || !object_attr_get(a, S(which)))
        return nullptr;
    t_symbol *s = object_attr_getsym(a, S(which));
    // An empty name counts as missing, so callers fall back with a single null test, as row_label
    // does with the attribute name.
    return s && s->name && *s->name ? s : nullptr;
}

// A null column matches nothing; columns are compared by their text, not by symbol identity.
bool is_column(t_symbol *col, const char *name) { return col && std::strcmp(col->name, name) == 0; }

t_symbol *row_label(t_attreditor *row)
{
    // Only the first object's label is read; with several inspected objects the others' labels are
    // not consulted.
    t_symbol *l = annot_sym(first_of(row), row->name, "label");
    return l ? l : row->name;
}

// The Setting text: the label, and " {frozen text}" when any object has the attribute frozen.
std::string setting_text(t_attreditor *row)
{
    // Example: label "Size" with the first object's frozen text "10 20" gives "Size {10 20}"; when
    // nothing is frozen it is just "Size".
    std::string text = row_label(row)->name;
    if (!objectlist_attr_anyfrozen(row->objects, row->name))
        return text;
    long size = 0;
    char *frozen = nullptr;
    // The frozen text comes from the first object even when another object is the frozen one; a
    // failed or empty text leaves only the label.
    if (object_attr_gettext_frozen(first_of(row), row->name, 1, &size, &frozen) == NOX_ERR_NONE && frozen &&
        *frozen)
        text += std::string(" {") + frozen + "}";
    // The text is freed only when object_attr_text_isowned reports it as allocated for this
    // caller.
    if (frozen && object_attr_text_isowned(frozen))
        sysmem_freeptr(frozen);
    return text;
}

std::string value_text(t_attreditor *row)
{
    long size = 0;
    char *text = nullptr;
    std::string out;
    // A failed lookup, or a row whose list is empty, gives an empty string.
    if (object_attr_gettext(first_of(row), row->name, &size, &text) == NOX_ERR_NONE && text)
        out = text;
    if (text && object_attr_text_isowned(text))
        sysmem_freeptr(text);
    return out;
}

std::string cell_text(t_attreditor *row, t_symbol *col)
{
    // Unknown columns give empty text, so their text length is 0; in the attrname column names
    // starting with '_' show the translated "(hidden)".
    if (!row || !row->name)
        return {};
    if (is_column(col, "name"))
        return setting_text(row);
    if (is_column(col, "value"))
        return value_text(row);
    if (is_column(col, "attrname"))
        return row->name->name[0] == '_' ? str_tr("(hidden)") : row->name->name;
    return {};
}

} // namespace

// ---- common attributes and names ----

t_noxerr objectlist_getcommonboxattributes(t_objectlist *x, long *count, t_symbol ***names)
{
    // Null outputs are the only error; an empty list or a failed name lookup succeeds with *count
    // 0 and *names null.
    if (!count || !names)
        return NOX_ERR_GENERIC;
    *count = 0;
    *names = nullptr;
    t_object *first = first_of(x);
    long n = 0;
    t_symbol **all = nullptr;
    if (!first || object_attr_getnames(first, &n, &all) != NOX_ERR_NONE || n <= 0)
        return NOX_ERR_NONE;
    long kept = 0;
    // The first object's name array is filtered in place, kept names compacted to its front;
    // example: names [a b c] with b missing on the second object leave [a c] and kept 2.
    for (long i = 0; i < n; i++) {
        t_symbol *name = all[i];
        bool ok = true;
        // Every object, the first included, must find it inspectable and not mark it unique.
        for (long k = 0; ok && k < count_of(x); k++) {
            t_object *o = x->objects[k];
            // A null entry in the list fails every name, so such a list yields no common
            // attributes.
            ok = o && object_attr_get(o, name) && object_attr_inspectable(o, name) && !object_attr_unique(o, name);
        }
        if (ok)
            all[kept++] = name;
    }
    // With nothing kept the array is freed here, so *names is null exactly when *count is 0, and
    // otherwise the caller owns it.
    if (!kept) {
        sysmem_freeptr(all);
        return NOX_ERR_NONE;
    }
    *count = kept;
    *names = all;
    return NOX_ERR_NONE;
}

t_noxerr objectlist_getcommonobjattributes(t_objectlist *x, long *count, t_symbol ***names)
{
    if (!count || !names)
        return NOX_ERR_GENERIC;
    *count = 0;
    *names = nullptr;
    t_object *first = first_of(x);
    // Object attributes are offered only for a non-empty list of one class whose first object is
    // not a patcher; anything else succeeds with no names.
    if (!first || !objectlist_sameclass(x) || jpatcher_is_patcher(first))
        return NOX_ERR_NONE;
    long n = 0;
    t_symbol **all = nullptr;
    if (object_attr_getnames(first, &n, &all) != NOX_ERR_NONE || n <= 0)
        return NOX_ERR_NONE;
    long kept = 0;
    for (long i = 0; i < n; i++)
        if (object_attr_inspectable(first, all[i]))
            all[kept++] = all[i];
    if (!kept) {
        sysmem_freeptr(all);
        return NOX_ERR_NONE;
    }
    *count = kept;
    *names = all;
    return NOX_ERR_NONE;
}

t_symbol *jinspector_classname(t_object *o)
{
    if (!o)
        return _sym_nothing;
    method fn = object_getmethod(o, S("helpname"));
    // An object whose helpname method is method_false is treated as having none, so it falls back
    // to object_classname.
    if (fn && fn != reinterpret_cast<method>(method_false)) {
        char buf[512];
        buf[0] = '\0';
        // The buffer size travels as a pointer-sized integer in the generic argument slot.
        object_method(o, S("helpname"), buf, reinterpret_cast<void *>(static_cast<t_ptr_int>(sizeof(buf))));
        // Forces termination in case the method filled the whole 512-byte buffer.
        buf[sizeof(buf) - 1] = '\0';
        if (buf[0]) // an empty answer names nothing: the class name stands
            return gensym(buf);
    }
    return object_classname(o);
}

t_symbol *jinspector_objectname(t_object *box)
{
    if (!box)
        return _sym_nothing;
    // Non-UI objects are named directly; for UI boxes the inner object's name is used unless there
    // is none, it is the box itself, or b_inspectself asks for the box.
    if (!class_is_ui(object_class(box)))
        return jinspector_classname(box);
    t_object *inner = jbox_get_object(box);
    if (!inner || inner == box || reinterpret_cast<t_jbox *>(box)->b_inspectself)
        return jinspector_classname(box);
    return jinspector_classname(inner);
}

t_symbol *objectlist_objectname(t_objectlist *x)
{
    // Example: objects naming A, A give A; A, B give the translated "multiple objects" as soon as
    // they differ; an empty list gives _sym_nothing.
    t_symbol *common = nullptr;
    for (long i = 0; i < count_of(x); i++) {
        t_symbol *s = jinspector_classname(x->objects[i]);
        if (common && s != common)
            return gensym(str_tr("multiple objects"));
        common = s;
    }
    return common ? common : _sym_nothing;
}

void jinspector_decomma(long ac, t_atom *av, t_atom *out)
{
    if (!out)
        return;
    // One atom passes through unchanged; several are joined into their text as one symbol; no
    // atoms, or a failed conversion, give _sym_nothing.
    if (ac == 1 && av) {
        *out = av[0];
        return;
    }
    long size = 0;
    char *text = nullptr;
    if (ac > 0 && av && atom_gettext(ac, av, &size, &text, 0) == NOX_ERR_NONE && text) {
        atom_setsym(out, gensym(text));
        sysmem_freeptr(text);
        return;
    }
    atom_setsym(out, _sym_nothing);
}

// ---- rows ----

t_hashtab *jinspector_rowtable(t_jinspector *x)
{
    // The row table is made on first use, so callers need not create it; a null inspector gives
    // null.
    if (x && !x->rows)
        x->rows = hashtab_new(0);
    return x ? x->rows : nullptr;
}

t_attreditor *attreditor_new(t_jinspector *inspector, t_objectlist *objects, t_symbol *name, long marked,
                             long objattr)
{
    // The class is looked up before anything is allocated, so a missing class, inspector or name
    // returns null with no side effects.
    t_noxclass *c = class_findbyname(S("nobox"), S("attreditor"));
    if (!c || !inspector || !name)
        return nullptr;
    t_attreditor *x = static_cast<t_attreditor *>(object_alloc(c));
    if (!x)
        return nullptr;
    x->inspector = &inspector->box.b_ob;
    x->objects = objects;
    x->name = name;
    // Caches the first object's attribute object; getformat later sends to it, and a row with no
    // objects has none.
    x->attribute = first_of(objects) ? object_attr_get(first_of(objects), name) : nullptr;
    x->dragrole = S("attribute");
    x->revertvalues = nullptr;
    x->revertcount = 0;
    x->fileeditortype = nullptr;
    x->marked = marked ? 1 : 0;
    x->objattr = objattr ? 1 : 0;
    x->hasprotodefault = 0;
    // Revert values are captured only for a single object; multi-object rows keep revertcount 0,
    // which disables revert and makes attreditor_changed answer 0.
    if (count_of(objects) == 1) {
        t_object *o = objects->objects[0];
        long ac = 0;
        t_atom *av = nullptr;
        // A non-empty value array is kept as the row's revert snapshot and freed in
        // attreditor_free; an empty one is freed at once.
        if (object_attr_getvalueof(o, name, &ac, &av) == NOX_ERR_NONE && ac > 0) {
            x->revertvalues = av;
            x->revertcount = ac;
        } else if (av) {
            sysmem_freeptr(av);
        }
        // A class default is offered only when the class prototype dictionary has an entry under
        // this attribute name.
        t_dictionary *proto = dictionary_prototypefromclass(object_class(o));
        if (proto && dictionary_hasentry(proto, name))
            x->hasprotodefault = 1;
    }
    // varname is always basic, whatever the objects mark; boxattr needs every object to mark it as
    // a box attribute.
    x->basic = (objectlist_attr_allbasic(objects, name) || name == S("varname")) ? 1 : 0;
    x->boxattr = objectlist_attr_alljboxattr(objects, name) ? 1 : 0;

    // The table holds one row per attribute name, so storing this row replaces any earlier row
    // kept under the same name.
    t_hashtab *rows = jinspector_rowtable(inspector);
    t_object *old = nullptr;
    if (rows && hashtab_lookup(rows, name, &old) == NOX_ERR_NONE && old && old != &x->ob && inspector->dv)
        jdataview_deleterow(reinterpret_cast<t_jdataview *>(inspector->dv), old); // before the table frees it
    if (rows)
        hashtab_store(rows, name, &x->ob);
    return x;
}

void attreditor_free(t_attreditor *x)
{
    // x->inspector holds &inspector->box.b_ob, set in attreditor_new, and is read back as the
    // t_jinspector itself, so that object must sit at the start of the inspector.
    if (x) // the views may have put the row in a category section
        jinspector_forgetrow(reinterpret_cast<t_jinspector *>(x->inspector), x);
    if (x && x->revertvalues) {
        sysmem_freeptr(x->revertvalues);
        // Clearing the snapshot leaves revertcount 0, so attreditor_changed and the revert test
        // answer 0 for this row afterwards.
        x->revertvalues = nullptr;
        x->revertcount = 0;
    }
}

void attreditor_chuck(t_attreditor *x)
{
    auto *insp = x ? reinterpret_cast<t_jinspector *>(x->inspector) : nullptr;
    t_object *stored = nullptr;
    // only the row itself: another row stored under the name stays
    if (insp && insp->rows && hashtab_lookup(insp->rows, x->name, &stored) == NOX_ERR_NONE && stored == &x->ob)
        hashtab_chuckkey(insp->rows, x->name);
}

long attreditor_changed(t_attreditor *x)
{
    // Only rows with a snapshot can change: multi-object rows and rows whose value was empty at
    // creation always answer 0.
    if (!x || x->revertcount <= 0 || !x->revertvalues)
        return 0;
    long ac = 0;
    t_atom *av = nullptr;
    // A failed read leaves ac at 0, which differs from the positive revertcount and so counts as
    // changed.
    object_attr_getvalueof(first_of(x), x->name, &ac, &av);
    // Example: snapshot [1 2] and current [1 3] differ at index 1, giving 1; current [1] differs
    // in length, giving 1 without comparing atoms.
    long changed = ac != x->revertcount ? 1 : 0;
    for (long i = 0; !changed && i < ac; i++)
        if (!atom_equal(&av[i], &x->revertvalues[i]))
            changed = 1;
    if (av)
        sysmem_freeptr(av);
    return changed;
}

namespace {
// Whether the first object lets the user set the attribute; each tool's enabled test below
// requires it.
long cansetfirst(t_attreditor *x)
{
    t_object *o = first_of(x);
    return o && object_attr_usercanset(o, x->name) ? 1 : 0;
}
} // namespace

long attreditor_setnameddefault_enabled(t_attreditor *x)
{
    // Enabled when the user can set the attribute and the objects hold a named default that
    // deviates from their value.
    return x && cansetfirst(x) && objectlist_attr_hasnameddefault_deviating(x->objects, x->name) ? 1 : 0;
}

// hasprotodefault is set only for single-object rows, so the class default tool is off whenever
// several objects are inspected.
long attreditor_setdefault_enabled(t_attreditor *x) { return x && x->hasprotodefault && cansetfirst(x) ? 1 : 0; }

long attreditor_revert_enabled(t_attreditor *x)
{
    // Needs a snapshot, a current value that differs from it and a settable attribute.
    return x && x->revertcount > 0 && attreditor_changed(x) && cansetfirst(x) ? 1 : 0;
}

long jinspector_viewundo_enabled(t_object *view, t_symbol *command)
{
    if (!view)
        return 0;
    long handled = 0;
    // Enabled when the view's updatecommand answer is nonnull.
    return object_method(view, gensym("updatecommand"), command, &handled) ? 1 : 0;
}

void *jinspector_viewundo(t_object *view, t_symbol *command, t_atom *rv)
{
    // Without a view the answer is -1, both in rv when given and as the return value; with a view
    // the command is sent without arguments and null is returned.
    if (!view) {
        if (rv)
            atom_setlong(rv, -1);
        return reinterpret_cast<void *>(static_cast<t_ptr_int>(-1));
    }
    typedmess(view, command, 0, nullptr);
    return nullptr;
}

t_symbol *attreditor_category(t_attreditor *x)
{
    if (!x)
        return gensym(str_tr("Uncategorized"));
    // The category annotation wins; otherwise rows of a one-class list fall under the class name,
    // and mixed lists under the translated "Uncategorized".
    t_symbol *cat = annot_sym(first_of(x), x->name, "category");
    if (cat)
        return cat;
    if (count_of(x->objects) >= 1 && objectlist_sameclass(x->objects))
        return object_classname(first_of(x));
    return gensym(str_tr("Uncategorized"));
}

t_symbol *attreditor_getname(t_attreditor *x) { return x ? x->name : nullptr; }

t_symbol *attreditor_getmsgname(t_attreditor *x)
{
    t_symbol *m = x ? annot_sym(first_of(x), x->name, "msgattrname") : nullptr;
    // The msgattrname annotation, when present and non-empty, replaces the attribute name as the
    // message name.
    return m ? m : (x ? x->name : nullptr);
}

void attreditor_getcurrentvalue(t_attreditor *x, long *ac, t_atom **av)
{
    if (!ac || !av)
        return;
    *ac = 0;
    *av = nullptr;
    // Outputs are reset first, so a null row or empty list gives 0 and null; the array comes from
    // object_attr_getvalueof, which the callers in this file free with sysmem_freeptr.
    if (x && first_of(x))
        object_attr_getvalueof(first_of(x), x->name, ac, av);
}

void attreditor_getrevertvalues(t_attreditor *x, long *ac, t_atom **av)
{
    if (ac)
        *ac = x ? x->revertcount : 0;
    if (av)
        *av = x ? x->revertvalues : nullptr;
}

void attreditor_getfirstobject(t_attreditor *x, t_object **o)
{
    if (o)
        *o = first_of(x);
}

void *attreditor_sendboxattr(t_attreditor *x)
{
    t_object *o = first_of(x);
    // Only UI boxes of class newobj answer; any other first object gives null.
    if (!o || object_classname(o) != S("newobj") || !class_is_ui(object_class(o)))
        return nullptr;
    t_object *inner = jbox_get_object(o);
    // The attribute goes to the box when it is marked jboxattr, when there is no inner object, or
    // when the inner object lacks the attribute; the answer is 1 or 0 carried in the pointer.
    const bool send = annot_long(o, x->name, "jboxattr") || !inner || !object_attr_get(inner, x->name);
    return reinterpret_cast<void *>(static_cast<t_ptr_int>(send ? 1 : 0));
}

// Rows can be dragged unless the first object marks the attribute dragdisabled; a null row answers
// 1.
long attreditor_candrag(t_attreditor *x) { return x && annot_long(first_of(x), x->name, "dragdisabled") ? 0 : 1; }

void attreditor_selectdropped(t_attreditor *, long *flag)
{
    // A dropped row never selects anything: the flag is always cleared.
    if (flag)
        *flag = 0;
}

void *attreditor_getformat(t_attreditor *x, void *a, void *b)
{
    if (!x || !x->attribute)
        return nullptr;
    // The format request is forwarded to the cached attribute object with the first object added
    // as its first argument.
    return object_method(x->attribute, S("getformat"), first_of(x), a, b);
}

// ---- the box's answers ----

void jinspector_getcelltext(t_jinspector *, t_symbol *col, t_attreditor *row, char *text, long size)
{
    if (!text || size <= 0)
        return;
    // Text longer than the buffer is truncated and still terminated; example: size 4 and "Color"
    // give "Col".
    std::string t = cell_text(row, col);
    size_t n = std::min(t.size(), static_cast<size_t>(size - 1));
    std::memcpy(text, t.data(), n);
    text[n] = '\0';
}

void jinspector_getcelltextlength(t_jinspector *, t_symbol *col, t_attreditor *row, long *length)
{
    // The length excludes the terminator, so a caller needs a buffer one byte larger.
    if (length)
        *length = static_cast<long>(cell_text(row, col).size());
}

void jinspector_getcellvalue(t_jinspector *, t_symbol *col, t_attreditor *row, long *ac, t_atom *av)
{
    if (!ac)
        return;
    // On entry *ac is the capacity of av, on return the count written; example: capacity 2 and a
    // four-atom value copy the first two atoms.
    long capacity = *ac;
    *ac = 0;
    if (!row || !av || capacity <= 0)
        return;
    if (is_column(col, "name")) {
        atom_setsym(av, row_label(row));
        *ac = 1;
    } else if (is_column(col, "attrname")) {
        atom_setsym(av, row->name);
        *ac = 1;
    } else if (is_column(col, "value")) {
        long n = 0;
        t_atom *v = nullptr;
        if (object_attr_getvalueof(first_of(row), row->name, &n, &v) == NOX_ERR_NONE && v) {
            *ac = std::min(n, capacity);
            for (long i = 0; i < *ac; i++)
                av[i] = v[i];
        }
        if (v)
            sysmem_freeptr(v);
    }
}

void jinspector_value_rowcomponent(t_jinspector *, t_symbol *, t_attreditor *row, long *kind, long *options)
{
    if (!kind || !options || !row)
        return;
    t_object *o = first_of(row);
    t_symbol *type = object_attr_geteditortype(o, row->name);
    const char *t = type && type->name ? type->name : "";
    // The disabled bit is added to options at the end, whatever branch sets the kind.
    const long disabled = annot_long(o, row->name, "disabled") ? 0x1000 : 0;
    auto is = [t](const char *s) { return std::strcmp(t, s) == 0; };
    if (!object_attr_usercanset(o, row->name)) {
        *kind = annot_long(o, row->name, "instanceattr") ? 2 : 0;
    } else if (is("rgba")) {
        *kind = 4;
    } else if (is("onoff")) {
        *kind = 1;
    } else if (is("enum")) {
        *kind = 5, *options = 8;
    } else if (is("enumindex")) {
        *kind = 5, *options = 9;
    } else if (is("font")) {
        *kind = 5;
        *options = 10 | (annot_long(o, row->name, "nofontpanel") ? 0x10 : 0) |
                   (annot_long(o, row->name, "clearitem") ? 0x20 : 0);
    } else if (is("fontsize")) {
        *kind = 2, *options = 0x800;
    } else if (is("text_onesymbol")) {
        *kind = 2, *options = 1;
    } else if (std::strstr(t, "file") || std::strstr(t, "patcher")) {
        *kind = 2, *options = 25;
        // Any editor type containing "file" or "patcher", such as "filefolder", lands here;
        // remembering it is what lets jinspector_getcellfiletypes answer, so this must run first
        // for the row.
        row->fileeditortype = type;
    } else if (is("text_large")) {
        *kind = 2, *options = 72;
    } else if (is("text_large_stringobject")) {
        *kind = 2, *options = 0x4448;
    } else if (is("time")) {
        *kind = 2, *options = 0x80;
    } else if (is("filtertext")) {
        *kind = 2, *options = 0x2000;
    } else {
        *kind = 2;
        // A numeric answer of 1 gives 0x200 and 2 gives 0x100; any other answer leaves options as
        // they came in.
        const long numeric = object_attr_numeric(o, row->name);
        if (numeric == 1)
            *options = 0x200;
        else if (numeric == 2)
            *options = 0x100;
    }
    *options += disabled;
}

void jinspector_name_rowcomponent(t_jinspector *, t_symbol *, t_attreditor *row, long *kind, long *options)
{
    if (!kind || !row)
        return;
    // Instance attributes get an editable name cell (kind 2, option 1 as for text_onesymbol
    // values); other rows get kind 0, the kind the value cell uses for attributes the user cannot
    // set.
    if (annot_long(first_of(row), row->name, "instanceattr")) {
        *kind = 2;
        if (options)
            *options = 1;
    } else {
        *kind = 0;
    }
}

long jinspector_getcellmenu(t_jinspector *, t_symbol *col, t_attreditor *row, long *count, t_atom *av,
                            char **enabled, long *current)
{
    // Only value cells have a menu; every path answers 0, the result being in the outputs.
    if (!is_column(col, "value") || !row || !count)
        return 0;
    t_object *o = first_of(row);
    // *count is the capacity of av on entry and the number of items copied on return; a null av
    // gives 0 items.
    long capacity = *count;
    *count = 0;
    long n = 0;
    t_atom *items = nullptr;
    if (av && object_attr_attr_getvalueof(o, row->name, S("enumvals"), &n, &items) == NOX_ERR_NONE && items) {
        *count = std::min(n, capacity);
        for (long i = 0; i < *count; i++)
            av[i] = items[i];
    }
    if (items)
        sysmem_freeptr(items);
    if (enabled) {
        *enabled = nullptr;
        long en = 0;
        t_atom *ev = nullptr;
        if (objectlist_attr_getenumenabled(row->objects, row->name, &en, &ev) == NOX_ERR_NONE && ev && en > 0) {
            *enabled = static_cast<char *>(sysmem_newptrclear(en));
            for (long i = 0; *enabled && i < en; i++)
                (*enabled)[i] = static_cast<char>(atom_getlong(&ev[i]));
        }
        if (ev)
            sysmem_freeptr(ev);
    }
    if (current) {
        *current = -1;
        long vc = 0;
        t_atom *v = nullptr;
        if (object_attr_getvalueof(o, row->name, &vc, &v) == NOX_ERR_NONE && v && vc > 0) {
            t_symbol *type = object_attr_geteditortype(o, row->name);
            if (type == S("enum") || type == S("fontsize")) {
                // The search covers only the copied items, so a value beyond the capacity, or
                // matching none, leaves *current at -1.
                for (long i = 0; i < *count; i++)
                    if (atom_equal(&av[i], &v[0])) {
                        *current = i;
                        break;
                    }
            } else if (type == S("enumindex")) {
                *current = static_cast<long>(atom_getlong(&v[0]));
            }
        }
        if (v)
            sysmem_freeptr(v);
    }
    return 0;
}

void jinspector_getcellcolor(t_jinspector *x, t_symbol *, t_attreditor *, t_ptr_int odd, t_jrgba *c)
{
    // Odd rows take frgba, even rows brgba.
    if (x && c)
        *c = odd ? x->frgba : x->brgba;
}

void jinspector_name_textcolor(t_jinspector *, t_symbol *, t_attreditor *row, t_jrgba *c)
{
    if (!row || !c)
        return;
    // Disabled wins over frozen; a row that is neither leaves the caller's color untouched.
    if (annot_long(first_of(row), row->name, "disabled"))
        *c = t_jrgba{0.6, 0.6, 0.6, 1.0};
    else if (objectlist_attr_anyfrozen(row->objects, row->name))
        *c = t_jrgba{57.0 / 255.0, 93.0 / 255.0, 157.0 / 255.0, 1.0};
}

void jinspector_name_textstyle(t_jinspector *x, t_symbol *, t_attreditor *row, long *style, long *)
{
    // Styling applies only when showsaveable is on.
    if (!x || !row || !style || !x->showsaveable)
        return;
    // Style 2 marks rows that are not saveable on every object, unless frozen on any object or a
    // parameter on the first.
    if (!objectlist_attr_allsaveable(row->objects, row->name) && !objectlist_attr_anyfrozen(row->objects, row->name) &&
        !object_attr_isparam(first_of(row), row->name))
        *style = 2;
}

long jinspector_getcellindentlevel(t_jinspector *x, t_symbol *col)
{
    // attrname cells always indent one level; name cells indent only while the attribute name
    // column is hidden.
    if (is_column(col, "attrname"))
        return 1;
    if (is_column(col, "name") && x && !x->attrvisible)
        return 1;
    return 0;
}

void jinspector_columnheaderclue(t_jinspector *, t_symbol *col, t_symbol **cls, t_symbol **name, long *flag)
{
    if (cls)
        *cls = S("inspector");
    if (name)
        *name = is_column(col, "attrname") ? S("attrnameheader")
                : is_column(col, "name")   ? S("nameheader")
                                           : S("valueheader");
    if (flag)
        *flag = 1;
}

t_symbol *jinspector_getcellfilterval(t_jinspector *, t_symbol *, t_attreditor *row)
{
    // Answers the filterval annotation of the first object, or null when absent or empty.
    return row ? annot_sym(first_of(row), row->name, "filterval") : nullptr;
}

t_object *jinspector_getrowobject(t_jinspector *, t_attreditor *row) { return row ? &row->ob : nullptr; }

// ---- row order and basic rows ----

namespace {

// The data view's sort record as "sortdata" gave it: the data view's one shared record, which
// lives as long as the program and is cleared (no column) when its sort ends.
const t_jdv_sortrec *s_sortrec = nullptr;

// The record of the sort under way, or null: outside a sort (a cleared record) rows go in
// ascending order, whatever direction the last sort had.
const t_jdv_sortrec *sort_underway() { return s_sortrec && s_sortrec->column ? s_sortrec : nullptr; }

// The order annotation of the first object; 0 means no order.
t_atom_long row_order(t_attreditor *r) { return annot_long(first_of(r), r->name, "order"); }

// Rank of an order: positive orders first (ascending), then none, then negative ones (-1, -2 ...).
bool order_before(t_atom_long a, t_atom_long b)
{
    // Example: orders 3, 0, -2, 1, -1 rank as 1, 3, 0, -1, -2; equal orders answer true, matching
    // the sort's tie answer.
    auto group = [](t_atom_long o) { return o > 0 ? 0 : o == 0 ? 1 : 2; };
    if (group(a) != group(b))
        return group(a) < group(b);
    return a > 0 ? a <= b : a >= b;
}

} // namespace

// Only the pointer is kept; the record belongs to the data view.
void jinspector_sortdata(t_jinspector *, t_symbol *, const t_jdv_sortrec *rec) { s_sortrec = rec; }

long attreditor_sort(t_attreditor *a, t_attreditor *b)
{
    if (!a || !b)
        return 0;
    const t_jdv_sortrec *rec = sort_underway();
    // Outside a sort the direction is always forward.
    const bool forward = !rec || rec->forward;
    const t_atom_long oa = row_order(a), ob = row_order(b);
    bool before;
    if (oa == 0 && ob == 0) {
        // A record from sort_underway always has a column, so its name is safe to read; sorting by
        // attrname compares raw names, any other sort compares labels.
        const bool byname = rec && rec->column->name == S("attrname");
        const char *ta = byname ? a->name->name : row_label(a)->name;
        const char *tb = byname ? b->name->name : row_label(b)->name;
        // Ties answer 1 in either direction; example: labels "b" and "a" forward give strcmp > 0,
        // so 0.
        before = forward ? std::strcmp(ta, tb) <= 0 : std::strcmp(ta, tb) >= 0;
    } else {
        // When either row has an order the rank decides; example: a without order and b with order
        // 2 go b first, so forward answers 0.
        before = forward ? order_before(oa, ob) : order_before(ob, oa);
    }
    return before ? 1 : 0;
}

long jinspector_name_sort(t_attreditor *a, t_attreditor *b) { return attreditor_sort(a, b); }

long aetab_sort(t_hashtab_entry *a, t_hashtab_entry *b)
{
    if (!a || !b)
        return 0;
    // Table entries hold rows as their values.
    return attreditor_sort(reinterpret_cast<t_attreditor *>(a->value), reinterpret_cast<t_attreditor *>(b->value));
}

void jinspector_analyzeattributes(t_jinspector *x)
{
    if (!x || !x->rows)
        return;
    t_atom_long n = 0;
    t_symbol **keys = nullptr;
    hashtab_getkeys(x->rows, &n, &keys);
    if (n <= 0 || !keys)
        return;
    // Keys are sorted by name so the rows promoted below are the first ones by name.
    std::sort(keys, keys + n, [](t_symbol *a, t_symbol *b) { return std::strcmp(a->name, b->name) < 0; });
    std::vector<t_attreditor *> rows;
    for (long i = 0; i < n; i++) {
        t_object *r = nullptr;
        if (hashtab_lookup(x->rows, keys[i], &r) == NOX_ERR_NONE && r)
            rows.push_back(reinterpret_cast<t_attreditor *>(r));
    }
    sysmem_freeptr(keys);
    // counts[0] counts rows that are not box attributes, counts[1] rows already basic.
    long counts[2] = {0, 0}; // own attributes, basic rows
    for (t_attreditor *r : rows)
        jinspector_attreditor_countexclusives(r, counts);
    // With more than two basic rows neither promotion runs.
    if (counts[1] > 2)
        return;
    // Example: one basic row gives a quota of 4, spent on the first four non-box rows by name,
    // already basic ones included.
    long need[2] = {0, 5 - counts[1]};
    for (t_attreditor *r : rows)
        jinspector_attreditor_forcebasicfromexclusive(r, need);
    // The common box rows become basic only when at most two rows are the objects' own attributes.
    if (counts[0] > 2)
        return;
    t_symbol *common[4] = {S("hidden"), S("varname"), S("annotation"), S("color")};
    for (t_attreditor *r : rows)
        jinspector_attreditor_setcommontobasic(r, common);
}

void jinspector_attreditor_countexclusives(t_attreditor *row, long *counters)
{
    if (!row || !counters)
        return;
    // Feeds jinspector_analyzeattributes: one pass over all rows before any promotion.
    if (!row->boxattr)
        counters[0]++;
    if (row->basic)
        counters[1]++;
}

void jinspector_attreditor_forcebasicfromexclusive(t_attreditor *row, long *counters)
{
    // Decrements the quota for every non-box row it reaches while quota remains, even a row that
    // was already basic.
    if (row && counters && counters[1] > 0 && !row->boxattr) {
        row->basic = 1;
        counters[1]--;
    }
}

void jinspector_attreditor_setcommontobasic(t_attreditor *row, t_symbol **names)
{
    // Only box attribute rows whose name is among the four given become basic; other rows are left
    // alone.
    if (!row || !names || !row->boxattr)
        return;
    for (int i = 0; i < 4; i++)
        if (row->name == names[i])
            row->basic = 1;
}

// ---- category icons, view tests, clues and the remaining answers ----

t_jsurface *jinspector_svgicon_getcached(const char *filename)
{
    // Process-wide: the name of an icon file -> its surface, rendered once and never freed.
    static t_hashtab *s_icons = nullptr;
    if (!filename || !*filename)
        return nullptr;
    if (!s_icons)
        s_icons = hashtab_new(0);
    t_object *hit = nullptr;
    if (s_icons && hashtab_lookup(s_icons, gensym(filename), &hit) == NOX_ERR_NONE && hit)
        return reinterpret_cast<t_jsurface *>(hit);
    char name[MAX_PATH_CHARS];
    std::snprintf(name, sizeof(name), "%s", filename);
    short path = 0;
    uint32_t type = 0;
    // A file that cannot be found gives null and is not cached, so it is searched again on the
    // next call.
    if (locatefile_extended(name, &path, &type, nullptr, 0) != 0)
        return nullptr;
    t_jsvg *svg = jsvg_create_from_file(name, path);
    if (!svg)
        return nullptr;
    double w = 0, h = 0;
    jsvg_get_size(svg, &w, &h);
    // The surface is at least 1 by 1, even when the SVG reports a zero size.
    t_jsurface *surface = jgraphics_image_surface_create(JGRAPHICS_FORMAT_ARGB, std::max(1L, static_cast<long>(w)),
                                                         std::max(1L, static_cast<long>(h)));
    if (surface) {
        t_jgraphics *g = jgraphics_create(surface);
        if (g) {
            jsvg_render(svg, g);
            jgraphics_destroy(g);
        }
        if (s_icons)
            hashtab_storeflags(s_icons, gensym(filename), reinterpret_cast<t_object *>(surface), 1);
    }
    jsvg_destroy(svg);
    return surface;
}

// The filter for basic rows: a null row is excluded.
long jinspector_basic_filter(t_attreditor *row) { return row && row->basic ? 1 : 0; }

long jinspector_common_name(t_symbol *name)
{
    // These four names answer 0; every other name answers 1.
    for (const char *n : {"ignoreclick", "varname", "hint", "annotation"})
        if (name == S(n))
            return 0;
    return 1;
}

// Box attribute rows other than the four excluded names pass.
long jinspector_common_filter(t_attreditor *row) { return row && row->boxattr ? jinspector_common_name(row->name) : 0; }

namespace {
long edited_as_color(t_object *object, t_symbol *name)
{
    return object && name && object_attr_geteditortype(object, name) == S("rgba") ? 1 : 0;
}
} // namespace

long jinspector_color_filter(t_attreditor *row) { return row ? edited_as_color(first_of(row), row->name) : 0; }

// The attribute's name comes from its getname method, then the same rgba editor test as for rows.
long jinspector_color_attrfilter(t_object *object, t_object *attr)
{
    return attr ? edited_as_color(object, static_cast<t_symbol *>(object_method(attr, S("getname")))) : 0;
}

long attreditor_cluefromobjref(t_attreditor *row, t_symbol **label, t_symbol **description, t_symbol **digest)
{
    // Reference descriptions answer nothing in this edition: only the fallback text and the label.
    if (description)
        *description = gensym(str_tr("No reference description available"));
    if (digest)
        *digest = _sym_nothing;
    if (label)
        *label = row ? row_label(row) : _sym_nothing;
    // Every row answers -1 here, which jinspector_cell_clue treats as no description found.
    return -1;
}

void jinspector_cell_clue(t_jinspector *x, t_symbol *col, t_attreditor *row, char **label, char **text,
                          char *lookup, char *flag)
{
    // Both flags are cleared first, so a tool column or a null row returns with no clue and no
    // lookup.
    if (flag)
        *flag = 0;
    if (lookup)
        *lookup = 0;
    if (!x || !row || is_column(col, "tool"))
        return;
    t_symbol *headline = nullptr, *description = nullptr;
    const long found = attreditor_cluefromobjref(row, &headline, &description, nullptr);
    // Since the reference answer is never 0, a set cluelookupattr always replaces the clue:
    // headline clueclass, or "inspector", text the attribute name, with lookup set.
    if (found != 0 && x->cluelookupattr) {
        headline = x->clueclass ? x->clueclass : S("inspector");
        description = row->name;
        if (lookup)
            *lookup = 1;
    }
    // symbol names live as long as the process; the data view only reads them (its arguments are
    // not const)
    if (label)
        *label = headline ? const_cast<char *>(headline->name) : nullptr;
    if (text)
        *text = description ? const_cast<char *>(description->name) : nullptr;
}

void jinspector_getcelldescription(t_jinspector *, t_symbol *, t_attreditor *row, char *text)
{
    if (!text)
        return;
    text[0] = '\0';
    // The first object's attribute label becomes the description; no label leaves an empty string.
    t_symbol *l = row ? object_attr_getlabel(first_of(row), row->name) : nullptr;
    if (l && l->name)
        std::snprintf(text, 256, "%s", l->name); // the description buffers handed in hold at least 256 bytes
}

void jinspector_clientfontsize(t_jinspector *x, double *size)
{
    // Without clients the output keeps the caller's value; the same holds for the font name and
    // face below.
    if (size && x && first_of(x->clients))
        *size = object_attr_getfloat(first_of(x->clients), S("fontsize"));
}

void jinspector_clientfontname(t_jinspector *x, t_symbol **name)
{
    if (name && x && first_of(x->clients))
        *name = object_attr_getsym(first_of(x->clients), S("fontname"));
}

void jinspector_clientfontface(t_jinspector *x, char *face)
{
    if (face && x && first_of(x->clients))
        *face = static_cast<char>(object_attr_getlong(first_of(x->clients), S("fontface")));
}

void jinspector_selected(t_jinspector *x, t_symbol *, t_attreditor *row)
{
    // Notifies the inspector's listeners with "selectedrow" and the row as given.
    if (x)
        object_notify(x, S("selectedrow"), row);
}

// ---- file types and units of a value cell ----

void jinspector_getcellfiletypes(t_jinspector *, t_symbol *, t_attreditor *row, long *count, uint32_t **types,
                                 char *flag)
{
    // Outputs are reset first, so rows without a file editor type, which is set only by
    // jinspector_value_rowcomponent, answer no types.
    if (!count || !types)
        return;
    *count = 0;
    *types = nullptr;
    if (flag)
        *flag = 0;
    if (!row || !row->fileeditortype || row->fileeditortype == _sym_nothing)
        return;
    t_object *o = first_of(row);
    if (row->fileeditortype == S("file")) {
        t_symbol *msg = annot_sym(o, row->name, "filetypemessage");
        // For file editors the first object's own filetypemessage method fills the outputs, when
        // the annotation names a method the object has.
        if (msg && o && object_getmethod(o, msg))
            object_method(o, msg, count, types, flag);
    } else if (row->fileeditortype == S("filefolder")) {
        *types = static_cast<uint32_t *>(sysmem_newptr(sizeof(uint32_t)));
        if (*types) {
            **types = 0x666f6c64; // the folder type code 'fold'
            *count = 1;
            if (flag)
                *flag = 1;
        }
    } else {
        char allocated = 0;
        if (filekind_getfiletypes(row->fileeditortype, count, types, &allocated) == NOX_ERR_NONE) {
            if (flag)
                *flag = 1;
        } else {
            *count = 0;
            *types = nullptr;
        }
    }
}

void jinspector_getcellunits(t_jinspector *, t_symbol *col, t_attreditor *row, char *text, long size)
{
    if (!text || size <= 0)
        return;
    text[0] = '\0';
    // The first object's getunitstext method writes into the buffer, its size passed as a
    // pointer-sized integer.
    if (is_column(col, "value") && row && first_of(row))
        object_method(first_of(row), S("getunitstext"), row->name, text,
                      reinterpret_cast<void *>(static_cast<t_ptr_int>(size)));
    // Termination is forced at the last byte whether or not the method wrote anything.
    text[size - 1] = '\0';
}

void jinspector_setcellunits(t_jinspector *, t_symbol *col, t_attreditor *row, t_symbol *units)
{
    // Units are set on the row's whole object list, and only from the value column.
    if (is_column(col, "value") && row)
        objectlist_attr_setunits(row->objects, row->name, units);
}

void jinspector_getcellunitsyms(t_jinspector *, t_symbol *col, t_attreditor *row, long *count, t_atom **av)
{
    if (!count || !av)
        return;
    *count = 0;
    *av = nullptr;
    if (!is_column(col, "value") || !row)
        return;
    // The units annotation's values; a failed read resets the outputs to none.
    if (object_attr_attr_getvalueof(first_of(row), row->name, S("units"), count, av) != NOX_ERR_NONE) {
        *count = 0;
        *av = nullptr;
    }
}

// ---- categories ----

namespace {

// The record of one category (its data view section, its mark, its menu item): the views' record.
using CategoryRecord = t_markedsection;

} // namespace

void jinspector_attreditor_addcategory(t_hashtab_entry *entry, t_jinspector *x)
{
    if (!entry || !x || !entry->value)
        return;
    // One record per category: the first row seen for a category makes it, later rows of that
    // category find it and return.
    t_symbol *cat = attreditor_category(reinterpret_cast<t_attreditor *>(entry->value));
    if (!x->categories)
        x->categories = hashtab_new(0);
    t_object *had = nullptr;
    if (!x->categories || hashtab_lookup(x->categories, cat, &had) == NOX_ERR_NONE)
        return;
    // A zeroed record, so each category starts unmarked.
    auto *rec = static_cast<CategoryRecord *>(sysmem_newptrclear(sizeof(CategoryRecord)));
    if (rec) // kept by the table without freeing; jinspector_clearcategorytable frees the records
        hashtab_storeflags(x->categories, cat, reinterpret_cast<t_object *>(rec), 1);
}

void jinspector_markedsection_clear(t_hashtab_entry *entry)
{
    // Clears a category's mark; the record and its table entry stay.
    if (entry && entry->value)
        reinterpret_cast<CategoryRecord *>(entry->value)->marked = 0;
}

void jinspector_collectcategories(t_jinspector *x)
{
    if (!x || !x->rows)
        return;
    t_atom_long n = 0;
    t_symbol **keys = nullptr;
    hashtab_getkeys(x->rows, &n, &keys);
    for (t_atom_long i = 0; i < n; i++) {
        t_hashtab_entry *e = nullptr;
        // Visits every row, so each category in use gets a record.
        if (hashtab_lookupentry(x->rows, keys[i], &e) == NOX_ERR_NONE)
            jinspector_attreditor_addcategory(e, x);
    }
    if (keys)
        sysmem_freeptr(keys);
}

long jinspector_category_marked(t_jinspector *x, t_symbol *category, long *marked)
{
    t_object *v = nullptr;
    // Answers 1 and writes the mark only for a known category; unknown categories answer 0 and
    // leave *marked untouched.
    if (!x || !x->categories || !category || hashtab_lookup(x->categories, category, &v) != NOX_ERR_NONE || !v)
        return 0;
    if (marked)
        *marked = reinterpret_cast<CategoryRecord *>(v)->marked;
    return 1;
}

void jinspector_clearcategorytable(t_jinspector *x)
{
    if (!x || !x->categories)
        return;
    t_atom_long n = 0;
    t_symbol **keys = nullptr;
    hashtab_getkeys(x->categories, &n, &keys);
    for (t_atom_long i = 0; i < n; i++) {
        t_object *v = nullptr;
        // Records were stored with flag 1, so each one is freed here before the table itself is
        // freed.
        if (hashtab_lookup(x->categories, keys[i], &v) == NOX_ERR_NONE && v)
            sysmem_freeptr(v);
    }
    if (keys)
        sysmem_freeptr(keys);
    object_free(x->categories);
    // Resetting to null lets jinspector_attreditor_addcategory make a fresh table on the next
    // collection.
    x->categories = nullptr;
}
