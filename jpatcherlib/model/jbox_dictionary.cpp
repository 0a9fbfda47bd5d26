// The box's dictionary form: writing a box (its keys, its saved attributes without default
// values, frozen attributes, attributes of one box and saved attribute attributes) and the
// reading steps that jbox_new and jbox_ready run.
#include <algorithm>
#include <string>
#include <vector>

#include "core/kernel/atom.h"
#include "core/kernel/attr.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/class.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/hashtab.h"
#include "core/kernel/linklist.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/string_object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "jpatcherlib/model/jbox_internal.h"
#include "jpatcherlib/model/jpatcher_internal.h"

using namespace nox_model;

namespace {

// Owns an atom array that a getvalueof call allocates and frees it with sysmem_freeptr when it
// goes out of scope, so each early return in the readers below releases the value it read.
struct Atoms {
    long ac = 0;
    t_atom *av = nullptr;
    ~Atoms()
    {
        if (av)
            sysmem_freeptr(av);
    }
};

// Only the class name tells an array attribute apart from a scalar one; write_attribute relies on
// this so that an array holding one element is still written as a list.
bool is_array_attribute(t_object *attr)
{
    return attr && object_classname(attr) == gensym("attr_offset_array");
}

// Writes one attribute under its own name (its freeze value when frozen).
void write_attribute(t_object *o, t_symbol *name, t_dictionary *d, bool frozen)
{
    // A frozen attribute is read through the frozen accessor, so the written value is its freeze
    // value and not its live one.
    Atoms v;
    t_noxerr e = frozen ? object_attr_getvalueof_frozen(o, name, 1, &v.ac, &v.av)
                        : object_attr_getvalueof(o, name, &v.ac, &v.av);
    if (e != NOX_ERR_NONE || v.ac <= 0 || !v.av)
        return; // an attribute whose value cannot be read is not written
    // One atom from a scalar attribute is written as a single atom; anything else goes in as an
    // atom list. For example, an array attribute holding just 3 is written as the list [3], not as
    // the atom 3.
    t_object *attr = object_attr_get(o, name);
    if (v.ac == 1 && !is_array_attribute(attr))
        dictionary_appendatom(d, name, v.av);
    else
        dictionary_appendatoms(d, name, v.ac, v.av);
}

// The rule for one attribute; answers whether it was hand-frozen (for "frozen_box_attributes").
bool append_one(t_jbox *b, t_object *o, t_symbol *name, t_dictionary *d, bool save, bool frozen, bool autofrozen)
{
    // An attribute that is neither saved nor frozen is never written.
    if (!save && !frozen)
        return false;
    t_jpatcher *p = box_patcher(b);
    // When the box's patcher has p_imprint set, default values are written as well; a box with no
    // patcher does not imprint.
    bool imprint = p && p->p_imprint;
    // A frozen attribute is written even when it holds its default. An unfrozen one equal to its
    // default is left out unless imprinting.
    if (!frozen && !imprint && jbox_isdefaultattribute(o, name))
        return false;
    write_attribute(o, name, d, frozen);
    // True only for frozen attributes that are not autofrozen. A value is written for an
    // autofrozen attribute, but its name is kept out of the frozen list.
    return frozen && !autofrozen;
}

// Collects the names from the hashtab stored in the object's obex under "attributes". These are
// the attributes the object itself holds, not those its class declares. If there is no table, the
// result is empty.
std::vector<t_symbol *> own_attribute_names(t_object *o)
{
    std::vector<t_symbol *> out;
    t_object *table = nullptr;
    if (object_obex_lookup(o, gensym("attributes"), &table) != NOX_ERR_NONE || !table)
        return out;
    t_atom_long n = 0;
    t_symbol **keys = nullptr;
    hashtab_getkeys(reinterpret_cast<t_hashtab *>(table), &n, &keys);
    for (t_atom_long i = 0; i < n; i++)
        out.push_back(keys[i]);
    if (keys)
        sysmem_freeptr(keys);
    // A table's order is its slots': sort by name so a box writes the same bytes every run.
    std::sort(out.begin(), out.end(), [](t_symbol *a, t_symbol *b) { return std::string(a->name) < b->name; });
    return out;
}

// Finds or makes the linklist of attribute names stored in the box's obex under
// "frozen_pendingattrs". With make false, a missing list gives nullptr, so a reader that only
// looks never creates one.
t_linklist *pending_list(t_jbox *b, bool make)
{
    t_object *l = nullptr;
    if (object_obex_lookup(&b->b_ob, gensym("frozen_pendingattrs"), &l) == NOX_ERR_NONE && l)
        return reinterpret_cast<t_linklist *>(l);
    if (!make)
        return nullptr;
    t_linklist *list = linklist_new();
    if (!list)
        return nullptr;
    // The list's flags are set before it is stored and before any name is appended.
    linklist_flags(list, LINKLIST_FLAG_NOMETHODS);
    object_obex_store(&b->b_ob, gensym("frozen_pendingattrs"), &list->ob);
    return list;
}

} // namespace

// Answers 1 only when every check passes: the attribute exists, it has no "defaultname", it has a
// non-empty "default", and the current value has the same number of atoms, each equal to the
// default. Any failure answers 0, which means the attribute is written.
long jbox_isdefaultattribute(t_object *o, t_symbol *name)
{
    t_object *attr = o ? object_attr_get(o, name) : nullptr;
    if (!attr)
        return 0;
    if (object_attr_attr_get(o, name, gensym("defaultname")))
        return 0; // compared with the object defaults, which answer nothing until they exist
    Atoms def, cur;
    // A missing or empty default counts as non-default, so the attribute is written.
    if (object_attr_attr_getvalueof(o, name, gensym("default"), &def.ac, &def.av) != NOX_ERR_NONE || def.ac <= 0)
        return 0;
    if (object_attr_getvalueof(o, name, &cur.ac, &cur.av) != NOX_ERR_NONE)
        return 0;
    if (cur.ac != def.ac)
        return 0;
    // Numbers are compared as floats, so a long 1 matches a float 1.0. Symbols and other atoms
    // must match exactly through atom_equal.
    for (long i = 0; i < cur.ac; i++) {
        const t_atom *a = cur.av + i, *e = def.av + i;
        bool num_a = atom_gettype(a) == atomtype_long || atom_gettype(a) == atomtype_float;
        bool num_e = atom_gettype(e) == atomtype_long || atom_gettype(e) == atomtype_float;
        if (num_a && num_e) {
            if (atom_getfloat(a) != atom_getfloat(e))
                return 0;
        } else if (!atom_equal(a, e)) {
            return 0;
        }
    }
    return 1;
}

// Prunes default values from a dictionary keyed by attribute name. Keys are taken as a snapshot
// first, so deleting entries while looping is harmless. A plain entry is tested against o. A
// sub-dictionary is tested key by key against the attribute object named by its key.
void jbox_removedefaultattributes(t_object *o, t_dictionary *d)
{
    if (!o || !d)
        return;
    long n = 0;
    t_symbol **keys = nullptr;
    dictionary_getkeys_ordered(d, &n, &keys);
    for (long i = 0; i < n; i++) {
        t_symbol *key = keys[i];
        t_object *sub = nullptr;
        if (dictionary_entryisdictionary(d, key) && dictionary_getdictionary(d, key, &sub) == NOX_ERR_NONE) {
            t_object *attr = object_attr_get(o, key);
            // A sub-dictionary whose key is not an attribute of o is left untouched.
            if (!attr)
                continue;
            auto *sd = reinterpret_cast<t_dictionary *>(sub);
            long m = 0;
            t_symbol **subkeys = nullptr;
            dictionary_getkeys_ordered(sd, &m, &subkeys);
            for (long k = 0; k < m; k++)
                if (jbox_isdefaultattribute(attr, subkeys[k]))
                    dictionary_deleteentry(sd, subkeys[k]);
            dictionary_freekeys(sd, m, subkeys);
            // A sub-dictionary emptied by the pruning is removed, so no empty entry is saved.
            if (dictionary_getentrycount(sd) == 0)
                dictionary_deleteentry(d, key);
        } else if (jbox_isdefaultattribute(o, key)) {
            dictionary_deleteentry(d, key);
        }
    }
    dictionary_freekeys(d, n, keys);
}

// Writing happens in this order: class attributes in class order; the box's own instance
// attributes in an "instance_attributes" sub-dictionary; own attributes marked bogus, but only for
// a bogus box; the "frozen_box_attributes" list; then the parameters.
void jbox_appendattributes(t_jbox *b, t_dictionary *d)
{
    if (!b || !d)
        return;
    t_object *o = &b->b_ob;
    std::vector<t_symbol *> handfrozen;
    long n = 0;
    t_symbol **names = nullptr;
    class_attr_getnames_ordered(object_class(o), &n, &names);
    for (long i = 0; i < n; i++) {
        t_symbol *name = names[i];
        // Saving needs both conditions: the class declares a "save" attribute attribute, and the
        // box's own "save" value is nonzero.
        bool save = class_attr_attr_get(object_class(o), name, gensym("save")) &&
                    object_attr_attr_getlong(o, name, gensym("save"));
        bool frozen = object_attr_attr_getlong(o, name, gensym("frozen")) != 0;
        bool autofrozen = object_attr_attr_getlong(o, name, gensym("autofrozen")) != 0;
        if (append_one(b, o, name, d, save, frozen, autofrozen))
            handfrozen.push_back(name);
    }
    if (names)
        sysmem_freeptr(names);

    std::vector<t_symbol *> own = own_attribute_names(o);
    // The sub-dictionary is made only when at least one own attribute has instanceattr exactly 1.
    // Otherwise no empty "instance_attributes" entry would be written.
    bool any_instance = false;
    for (t_symbol *name : own)
        if (object_attr_attr_getlong(o, name, gensym("instanceattr")) == 1)
            any_instance = true;
    if (any_instance) {
        t_dictionary *inst = dictionary_new();
        if (inst) {
            dictionary_readonly(inst, 1);
            // The sub-dictionary is appended before it is filled; the entries added below are
            // written into it in place.
            dictionary_appenddictionary(d, gensym("instance_attributes"), &inst->ob);
            for (t_symbol *name : own) {
                if (object_attr_attr_getlong(o, name, gensym("instanceattr")) != 1)
                    continue;
                bool frozen = object_attr_attr_getlong(o, name, gensym("frozen")) != 0;
                bool autofrozen = object_attr_attr_getlong(o, name, gensym("autofrozen")) != 0;
                // Instance attributes pass save as true, so only the default rule and freezing
                // decide whether each one is written.
                if (append_one(b, o, name, inst, true, frozen, autofrozen))
                    handfrozen.push_back(name);
            }
        }
    }
    // For a bogus box, each own attribute whose "bogus" attribute attribute is nonzero is written
    // directly into d. It is never treated as frozen, and the default rule still applies.
    if (b->b_bogus)
        for (t_symbol *name : own)
            append_one(b, o, name, d, object_attr_attr_getlong(o, name, gensym("bogus")) != 0, false, false);
    // The names are collected in the order they were met across both passes.
    // jbox_markfrozenattributes reads this list back.
    if (!handfrozen.empty()) {
        std::vector<t_atom> a(handfrozen.size());
        for (size_t i = 0; i < handfrozen.size(); i++)
            atom_setsym(&a[i], handfrozen[i]);
        dictionary_appendatoms(d, gensym("frozen_box_attributes"), static_cast<long>(a.size()), a.data());
    }
    jbox_appendparameters(b, d);
}

// "valueof" is written only when its "save" attribute attribute is exactly 1. It is never written
// frozen and is not checked against its default here.
void jbox_appendparameters(t_jbox *b, t_dictionary *d)
{
    t_object *o = &b->b_ob;
    if (object_attr_get(o, gensym("valueof")) && object_attr_attr_getlong(o, gensym("valueof"), gensym("save")) == 1)
        write_attribute(o, gensym("valueof"), d, false);
    jbox_appendattrattributes(b, d);
}

// The names come from the union of class attributes and the box's own attributes, with duplicates
// dropped. For each attribute whose attr_attr_save is 1, its own attribute attributes with save 1
// go into a sub-dictionary. Both that sub-dictionary and the collecting dictionary are made only
// when there is something to put in them.
void jbox_appendattrattributes(t_jbox *b, t_dictionary *d)
{
    t_object *o = &b->b_ob;
    t_dictionary *collect = nullptr;
    long n = 0;
    t_symbol **names = nullptr;
    class_attr_getnames_ordered(object_class(o), &n, &names);
    std::vector<t_symbol *> all(names, names + n);
    if (names)
        sysmem_freeptr(names);
    for (t_symbol *s : own_attribute_names(o))
        if (std::find(all.begin(), all.end(), s) == all.end())
            all.push_back(s);
    for (t_symbol *name : all) {
        if (object_attr_attr_getlong(o, name, gensym("attr_attr_save")) != 1)
            continue;
        t_object *attr = object_attr_get(o, name);
        if (!attr)
            continue;
        std::vector<t_symbol *> aanames = own_attribute_names(attr);
        t_dictionary *sub = nullptr;
        for (t_symbol *aa : aanames) {
            if (object_attr_attr_getlong(attr, aa, gensym("save")) != 1)
                continue;
            if (!sub) {
                sub = dictionary_new();
                // If allocation fails, sub is still null, so the continue below skips this
                // attribute.
                if (!sub)
                    break;
                dictionary_readonly(sub, 1);
            }
            write_attribute(attr, aa, sub, object_attr_attr_getlong(attr, aa, gensym("frozen")) != 0);
        }
        if (!sub)
            continue;
        if (!collect) {
            collect = dictionary_new();
            if (!collect) {
                // sub has not been appended yet at this point, so it must be freed here or it
                // leaks.
                object_free(sub);
                return;
            }
            dictionary_readonly(collect, 1);
        }
        dictionary_appenddictionary(collect, name, &sub->ob);
    }
    if (!collect)
        return;
    // Defaults are pruned only after collecting. If that leaves nothing, the whole entry is
    // dropped and its dictionary freed.
    jbox_removedefaultattributes(o, collect);
    if (dictionary_getentrycount(collect) > 0)
        dictionary_appenddictionary(d, gensym("saved_attribute_attributes"), &collect->ob);
    else
        object_free(collect);
}

// Writing happens in this order: the class name (realclass when set and not _sym_nothing), hint,
// annotation, varname, prototypename, text, line counts, all attributes, and finally the object's
// own "jsave" method if it has one. Because jsave runs last, it sees every entry already written.
void jbox_appendtodictionary(t_jbox *b, t_dictionary *d)
{
    if (!b || !d)
        return;
    t_object *o = &b->b_ob;
    t_symbol *cls = object_classname(o);
    if (object_attr_get(o, gensym("realclass"))) {
        t_symbol *real = object_attr_getsym(o, gensym("realclass"));
        if (real && real != _sym_nothing)
            cls = real;
    }
    dictionary_appendsym(d, gensym("noxclass"), cls);
    if (b->b_hint)
        dictionary_appendsym(d, gensym("hint"), gensym(b->b_hint));
    if (b->b_annotation)
        dictionary_appendsym(d, gensym("annotation"), gensym(b->b_annotation));
    if (b->b_name && b->b_name != _sym_nothing)
        dictionary_appendsym(d, gensym("varname"), b->b_name);
    if (b->b_prototypename && b->b_prototypename != _sym_nothing)
        dictionary_appendsym(d, gensym("prototypename"), b->b_prototypename);
    if (b->b_binbuf) {
        t_jpatcher *p = box_patcher(b);
        t_object *frozen = object_attr_get(o, gensym("frozen_text")) ? static_cast<t_object *>(object_attr_getobj(o, gensym("frozen_text"))) : nullptr;
        // The stored frozen text is used only when the patcher asks for it through
        // p_save_frozen_text. Otherwise the typed text is written, unless it is empty.
        if (frozen && p && p->p_save_frozen_text) {
            dictionary_appendstring(d, gensym("text"), string_getptr(reinterpret_cast<t_string *>(frozen)));
        } else {
            std::string t = typedtext_string(b);
            if (!t.empty())
                dictionary_appendstring(d, gensym("text"), t.c_str());
        }
    }
    if (b->b_textfield && !object_attr_getlong(b->b_textfield, gensym("dontsave"))) {
        // The text field's text is written only when there is no binbuf, so "text" is never
        // written twice.
        if (!b->b_binbuf) {
            std::string t = textfield_text(b);
            if (!t.empty())
                dictionary_appendstring(d, gensym("text"), t.c_str());
        }
        // The line count is measured at the patching rectangle's size and written only when it is
        // 2 or more. A one-line box writes no "linecount".
        TextLayout l = textfield_layout(b, b->b_patching_rect.width, b->b_patching_rect.height);
        if (l.ok && l.lines >= 2)
            dictionary_appendlong(d, gensym("linecount"), l.lines);
        // The presentation line count is measured only when the presentation rectangle has a
        // positive width and height.
        if (b->b_presentation_rect.width > 0 && b->b_presentation_rect.height > 0) {
            l = textfield_layout(b, b->b_presentation_rect.width, b->b_presentation_rect.height);
            if (l.ok && l.lines >= 2)
                dictionary_appendlong(d, gensym("presentation_linecount"), l.lines);
        }
    }
    jbox_appendattributes(b, d);
    if (method m = zgetfn(o, gensym("jsave")))
        m(b, d);
}

// ---- reading --------------------------------------------------------------------------------------

void jbox_getinstanceattributes(t_jbox *b, t_dictionary *d)
{
    // Re-creates each entry of "instance_attributes" as an atom attribute on the box. Each is
    // marked instanceattr 1, so jbox_appendattributes writes it back under the same
    // sub-dictionary. Entries that fail plain_atoms are skipped.
    t_object *inst = nullptr;
    if (!b || !d || dictionary_getdictionary(d, gensym("instance_attributes"), &inst) != NOX_ERR_NONE || !inst)
        return;
    auto *id = reinterpret_cast<t_dictionary *>(inst);
    long n = 0;
    t_symbol **keys = nullptr;
    dictionary_getkeys_ordered(id, &n, &keys);
    for (long i = 0; i < n; i++) {
        long ac = 0;
        t_atom *av = nullptr;
        if (dictionary_getatoms(id, keys[i], &ac, &av) != NOX_ERR_NONE || !plain_atoms(ac, av))
            continue;
        object_addattr_atoms(&b->b_ob, keys[i]->name, gensym("atom"), 0x300, ac, av);
        object_attr_addattr_parse(&b->b_ob, keys[i], "instanceattr", gensym("long"), 0, "1");
    }
    dictionary_freekeys(id, n, keys);
}

void jbox_markattributefrozen(t_jbox *b, t_symbol *name)
{
    // Names are appended as they come, so a name given twice is listed twice. A null box or name
    // does nothing.
    if (t_linklist *l = b && name ? pending_list(b, true) : nullptr)
        linklist_append(l, name);
}

// Accepts each list entry as a symbol or as a string object. Other atoms are skipped. The names
// are only queued here; jbox_process_frozen_pendingattrs applies the frozen state later.
void jbox_markfrozenattributes(t_jbox *b, t_dictionary *d)
{
    long ac = 0;
    t_atom *av = nullptr;
    if (!b || !d || dictionary_getatoms(d, gensym("frozen_box_attributes"), &ac, &av) != NOX_ERR_NONE)
        return;
    for (long i = 0; i < ac; i++) {
        if (atom_gettype(av + i) == atomtype_sym) {
            jbox_markattributefrozen(b, atom_getsym(av + i));
        } else if (atom_gettype(av + i) == atomtype_obj && atom_getobj(av + i) &&
                   object_classname(atom_getobj(av + i)) == gensym("string")) {
            jbox_markattributefrozen(b, gensym(string_getptr(static_cast<t_string *>(atom_getobj(av + i)))));
        }
    }
}

// Needs the box's patcher. The saved sub-dictionary is cloned so the file's dictionary is not
// kept. In the "valueof" entry, '#' arguments are replaced by the patcher's arguments. The clone
// is parked in the obex until jbox_getattrattributes consumes it.
void jbox_cacheattrattributes(t_jbox *b, t_dictionary *d)
{
    t_object *saa = nullptr;
    if (!b || !d || !b->b_patcher ||
        dictionary_getdictionary(d, gensym("saved_attribute_attributes"), &saa) != NOX_ERR_NONE || !saa)
        return;
    t_dictionary *clone = dictionary_clone(reinterpret_cast<t_dictionary *>(saa));
    if (!clone)
        return;
    t_object *valueof = nullptr;
    if (dictionary_getdictionary(clone, gensym("valueof"), &valueof) == NOX_ERR_NONE && valueof)
        nox_model::replace_patcher_args(b->b_patcher, reinterpret_cast<t_dictionary *>(valueof));
    object_obex_store(&b->b_ob, gensym("saved_attribute_attributes"), &clone->ob);
}

// Each queued name that the box has as an attribute gets frozen set to 1 and freezevalue set to
// its current value. Unknown names are skipped. The list is then removed and freed, so a second
// call does nothing.
void jbox_process_frozen_pendingattrs(t_jbox *b)
{
    t_linklist *l = b ? pending_list(b, false) : nullptr;
    if (!l)
        return;
    long n = static_cast<long>(linklist_getsize(l));
    for (long i = 0; i < n; i++) {
        auto *name = static_cast<t_symbol *>(linklist_getindex(l, i));
        if (!name || !object_attr_get(&b->b_ob, name))
            continue;
        t_atom one;
        atom_setlong(&one, 1);
        object_attr_addattr_atoms(&b->b_ob, name, "frozen", gensym("char"), 0, 1, &one);
        Atoms v;
        if (object_attr_getvalueof(&b->b_ob, name, &v.ac, &v.av) == NOX_ERR_NONE && v.ac > 0)
            object_attr_addattr_atoms(&b->b_ob, name, "freezevalue", gensym("atom"), 0, v.ac, v.av);
    }
    object_obex_chuck(&b->b_ob, gensym("frozen_pendingattrs"));
    object_free(l);
}

// Applies the cached attribute attributes once. The cache is removed from the obex and freed at
// the end.
void jbox_getattrattributes(t_jbox *b)
{
    t_object *cache = nullptr;
    if (!b || object_obex_lookup(&b->b_ob, gensym("saved_attribute_attributes"), &cache) != NOX_ERR_NONE || !cache)
        return;
    auto *cd = reinterpret_cast<t_dictionary *>(cache);
    long n = 0;
    t_symbol **keys = nullptr;
    dictionary_getkeys_ordered(cd, &n, &keys);
    for (long i = 0; i < n; i++) {
        t_object *sub = nullptr;
        if (dictionary_getdictionary(cd, keys[i], &sub) != NOX_ERR_NONE || !sub)
            continue;
        auto *sd = reinterpret_cast<t_dictionary *>(sub);
        long m = 0;
        t_symbol **aakeys = nullptr;
        dictionary_getkeys_ordered(sd, &m, &aakeys);
        for (long k = 0; k < m; k++) {
            long ac = 0;
            t_atom *av = nullptr;
            // Entries that fail plain_atoms, or that name an attribute the box lacks, are skipped.
            if (dictionary_getatoms(sd, aakeys[k], &ac, &av) != NOX_ERR_NONE || !plain_atoms(ac, av) ||
                !object_attr_get(&b->b_ob, keys[i]))
                continue;
            // On this box's own copy of the attribute, so other boxes of the class keep theirs;
            // an attribute attribute read from the file stays one that is saved.
            object_attr_enforcelocal(&b->b_ob, keys[i]);
            t_object *attr = object_attr_get(&b->b_ob, keys[i]);
            if (!attr)
                continue;
            // An existing attribute attribute gets its value set; a missing one is added as an
            // atom attribute.
            if (object_attr_get(attr, aakeys[k]))
                object_attr_setvalueof(attr, aakeys[k], ac, av);
            else
                object_addattr_atoms(attr, aakeys[k]->name, gensym("atom"), 0, ac, av);
            // Marking both save flags makes jbox_appendattrattributes write these values again the
            // next time the box is saved.
            object_attr_addattr_parse(attr, aakeys[k], "save", gensym("long"), 0, "1");
            object_attr_addattr_parse(&b->b_ob, keys[i], "attr_attr_save", gensym("long"), 0, "1");
        }
        dictionary_freekeys(sd, m, aakeys);
    }
    dictionary_freekeys(cd, n, keys);
    object_obex_chuck(&b->b_ob, gensym("saved_attribute_attributes"));
    object_free(cache);
}

// Reads the patcher's "arguments". If there are none, the dictionary is left unchanged. Otherwise
// each key's atoms have their '#' arguments replaced, and the previous atoms handed back are
// freed.
void nox_model::replace_patcher_args(t_object *patcher, struct _dictionary *d)
{
    long pac = 0;
    t_atom *pav = nullptr;
    if (patcher && d && object_attr_getvalueof(patcher, gensym("arguments"), &pac, &pav) == NOX_ERR_NONE &&
        pac > 0 && pav) {
        long n = 0;
        t_symbol **keys = nullptr;
        if (dictionary_getkeys_ordered(d, &n, &keys) == NOX_ERR_NONE) {
            for (long i = 0; i < n; i++) {
                long oldcount = 0;
                t_atom *oldatoms = nullptr;
                dictionary_replaceargs(d, keys[i], pac, pav, '#', 0, &oldcount, &oldatoms);
                if (oldatoms)
                    sysmem_freeptr(oldatoms);
            }
            dictionary_freekeys(d, n, keys);
        }
    }
    if (pav)
        sysmem_freeptr(pav);
}
