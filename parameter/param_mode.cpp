// Parameter mode for user-interface objects: the class attribute `parameter_enable`, the saved
// settings an object is made with, the object's `valueof` attribute with the parameter's settings
// as its sub-attributes, the dummy copies of those the inspector shows and saves, the rules that
// enable and disable them by type and mode, the scripting-name link and the parameter path.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/files/translation.h"
#include "core/kernel/atom.h"
#include "core/kernel/attr.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/class.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/hashtab.h"
#include "core/kernel/kernel_internal.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/registry.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/shell/post.h"
#include "jpatcherlib/model/jbox.h"
#include "jpatcherlib/model/jpatcher.h"
#include "jpatcherlib/model/jpatcher_accessors.h"
#include "parameter/param_object.h"
#include "parameter/param_value_internal.h"
#include "parameter/parameter.h"

using nox_kernel_internal::as_method;

namespace {

#define S(text) PARAM_SYM(text)

// Returns the attribute's name only when the pointer is a real attribute object, and null
// otherwise, so sub_get, sub_set and the dummy accessors can treat an unnamed call as having
// nothing to act on.
t_symbol *attr_name_of(void *attr) { return attr && attr_isattribute(attr) ? static_cast<t_attr *>(attr)->name : nullptr; }

// The owner a `valueof` attribute stands for, and its record.
t_object *owner_of(t_object *valueof) { return valueof ? static_cast<t_object *>(object_attr_getobj(valueof, S("parameter_owner"))) : nullptr; }
// Two hops lead from valueof to the record: the `parameter_owner` object that
// object_parameter_enable stores on valueof, then that owner's parameter record.
t_param_object *record_of_valueof(t_object *valueof) { return param_record_of(owner_of(valueof)); }

// The owner's `valueof` attribute exists only while parameter mode has built it, so null here
// means the object has no parameter sub-attributes yet.
t_object *valueof_of(t_object *owner) { return owner ? object_attr_get(owner, S("valueof")) : nullptr; }

// An attribute attribute of a sub-attribute as a long; `absent` when it is not there.
t_atom_long subattr_long(t_object *valueof, const char *sub, const char *key, t_atom_long absent)
{
    // The attribute attribute is first tested for presence, so `absent` tells a missing key apart
    // from a stored 0; set_type_enable passes -1 to see that difference.
    t_object *a = valueof ? object_attr_get(valueof, gensym(sub)) : nullptr;
    if (!a || !object_attr_get(a, gensym(key)))
        return absent;
    return object_attr_getlong(a, gensym(key));
}

// Sets one attribute attribute of an attribute of `x` (adding it when missing) to the atoms.
void set_aa(t_object *x, t_symbol *attr, const char *key, t_symbol *type, long ac, t_atom *av)
{
    // Does nothing when the attribute itself is missing. An existing attribute attribute gets the
    // atoms as its new value; a missing one is added with `type`, so callers need not know whether
    // the key exists yet.
    if (!x || !object_attr_get(x, attr))
        return;
    if (object_attr_attr_get(x, attr, gensym(key)))
        object_attr_attr_setvalueof(x, attr, gensym(key), ac, av);
    else
        object_attr_addattr_atoms(x, attr, key, type, 0, ac, av);
}

// Wraps one long in an atom for set_aa, adding the key as a long-typed attribute attribute when it
// is missing.
void set_aa_long(t_object *x, t_symbol *attr, const char *key, t_atom_long v)
{
    t_atom a;
    atom_setlong(&a, v);
    set_aa(x, attr, key, _sym_long, 1, &a);
}

// Wraps one symbol in an atom for set_aa, adding the key as a symbol-typed attribute attribute
// when it is missing.
void set_aa_sym(t_object *x, t_symbol *attr, const char *key, t_symbol *v)
{
    t_atom a;
    atom_setsym(&a, v);
    set_aa(x, attr, key, _sym_symbol, 1, &a);
}

// An attribute attribute holding a list written as text ("1 0 0 0 1", enum labels).
void set_aa_parse(t_object *x, t_symbol *attr, const char *key, const char *text)
{
    // Same rule as set_aa, but the text is parsed into atoms, so "1 0 0 0 1" becomes five atoms
    // and a quoted label such as "Int (0-255)" stays one symbol.
    if (!x || !object_attr_get(x, attr))
        return;
    if (object_attr_attr_get(x, attr, gensym(key)))
        object_attr_setparse(object_attr_get(x, attr), gensym(key), text);
    else
        object_attr_addattr_parse(x, attr, key, _sym_atom, 0, text);
}

// ---- checks of saved values -----------------------------------------------------------------------

bool is_number(const t_atom *a) { return atom_gettype(a) == atomtype_long || atom_gettype(a) == atomtype_float; }

} // namespace

// Whether atoms fit an attribute of a type: numbers for numeric types, no objects for the others
// (but a dictionary or atom array as the initial value). A value that does not fit is refused
// with an error.
bool param_atoms_fit(t_object *owner, t_symbol *name, t_symbol *type, long ac, t_atom *av)
{
    // An empty or null atom list never fits, whatever the type.
    bool fit = ac > 0 && av;
    // These type names count as numeric; every other type accepts symbols, and numbers too, since
    // only object atoms are tested there.
    bool numeric = type == _sym_long || type == _sym_char || type == S("int32") || type == _sym_float64 ||
                   type == _sym_float32 || type == S("atom_long");
    // Only the initial value may hold a dictionary or an atom array.
    bool objects = name == S("parameter_initial");
    // For numeric types each atom must be a long or a float. For other types each object atom must
    // be a dictionary or atom array, and only for `parameter_initial`. The loop stops at the first
    // misfit.
    for (long i = 0; fit && i < ac; i++) {
        if (numeric)
            fit = is_number(av + i);
        else if (atom_gettype(av + i) == atomtype_obj)
            fit = objects && (atomisdictionary(av + i) || atomisatomarray(av + i));
    }
    // The error names the sub-attribute, or "?" when none is given, and the caller then drops the
    // value.
    if (!fit)
        object_error(owner, "parameter: %s: value of the wrong kind, ignored", name ? name->name : "?");
    return fit;
}

namespace {

// ---- sub-attribute accessors --------------------------------------------------------------------------

// Names whose sub-attribute reads the record's field as a long and sets the record's attribute.
bool in(t_symbol *name, std::initializer_list<const char *> names)
{
    // A linear scan that interns each listed name through gensym on every call, so a name matches
    // only when it is the same symbol.
    for (const char *n : names)
        if (name == gensym(n))
            return true;
    return false;
}

// Getter shared by every sub-attribute of valueof. `target` is valueof itself, and the record is
// found through its `parameter_owner`. Some names read record fields directly, some go through the
// record's attributes, and some are computed from valueof's attribute attributes or from the
// owner's box.
t_noxerr sub_get(void *target, void *attr, long *ac, t_atom **av)
{
    auto *valueof = static_cast<t_object *>(target);
    t_symbol *name = attr_name_of(attr);
    t_param_object *x = record_of_valueof(valueof);
    t_atom a;
    // A single long 0 is the answer when there is no record or the attribute has no name.
    atom_setlong(&a, 0);
    if (!x || !name)
        return param_give_atoms(ac, av, 1, &a);
    // Each branch fills the one atom `a` by kind: record fields for flags, the record's attributes
    // as long, float or symbol, and computed values for the rest. Any name not listed falls
    // through to the record's own attribute of that name.
    if (name == S("parameter_invisible"))
        atom_setlong(&a, x->parameter_invisible);
    else if (name == S("parameter_defer"))
        atom_setlong(&a, x->parameter_defer);
    else if (name == S("parameter_initial_enable"))
        atom_setlong(&a, x->parameter_initial_enable);
    else if (in(name, {"parameter_order", "parameter_index", "parameter_mapping_index", "parameter_unitstyle", "parameter_steps"}))
        atom_setlong(&a, object_attr_getlong(x, name));
    else if (in(name, {"parameter_mmin", "parameter_mmax", "parameter_lmin", "parameter_lmax", "parameter_modmin",
                       "parameter_modmax", "parameter_exponent", "parameter_speedlim"}))
        atom_setfloat(&a, object_attr_getfloat(x, name));
    else if (in(name, {"parameter_info", "parameter_annotation_name"}))
        atom_setsym(&a, object_attr_getsym(x, name));
    else if (name == S("parameter_mval"))
        return x->owner ? object_attr_getvalueof(x->owner, S("valueof"), ac, av) : param_give_atoms(ac, av, 0, nullptr);
    else if (name == S("parameter_lval"))
        atom_setfloat(&a, x->parameter_lval);
    else if (name == S("parameter_linknames"))
        atom_setlong(&a, x->parameter_linknames);
    else if (name == S("parameter_type"))
        atom_setlong(&a, x->parameter_type);
    else if (name == S("parameter_type_enable"))
        atom_setlong(&a, subattr_long(valueof, "parameter_type", "inspector", 0) + subattr_long(valueof, "parameter_type", "blobenable", 0));
    else if (name == S("parameter_initial_editable"))
        atom_setlong(&a, subattr_long(valueof, "parameter_initial", "inspector", 1));
    else if (name == S("parameter_scriptname")) {
        // The scripting name is not stored on the record. It is read from the owner's box varname
        // each time, giving _sym_nothing when there is no box or no varname.
        t_jbox *b = x->owner ? param_box_of(x->owner) : nullptr;
        t_symbol *v = b ? jbox_get_varname(b) : nullptr;
        atom_setsym(&a, v ? v : _sym_nothing);
    } else if (name == S("parameter_path"))
        atom_setsym(&a, x->owner ? object_parameter_path_get(x->owner) : _sym_nothing);
    else
        return object_attr_getvalueof(x, name, ac, av); // the record's attribute of that name
    // Only branches that build the single atom `a` reach here. mval and the fall-through case
    // return their own atom lists.
    return param_give_atoms(ac, av, 1, &a);
}

// Forward declarations, because sub_set hands these names to helpers that are defined later.
void set_type_enable(t_object *valueof, t_param_object *x, t_atom_long d);
void set_initial_editable(t_object *valueof, t_param_object *x, t_atom_long v);
void set_scriptname(t_param_object *x, long ac, t_atom *av);
void set_linknames(t_param_object *x, t_atom_long v);

// Setter shared by every sub-attribute of valueof. It returns NOX_ERR_NONE without acting when
// there is no record or name. It returns NOX_ERR_GENERIC when a value of the wrong kind is
// refused.
t_noxerr sub_set(void *target, void *attr, long ac, t_atom *av)
{
    auto *valueof = static_cast<t_object *>(target);
    t_symbol *name = attr_name_of(attr);
    t_param_object *x = record_of_valueof(valueof);
    if (!x || !name)
        return NOX_ERR_NONE;
    // Checked before the empty-value test, so an empty set still reaches set_scriptname, which
    // then gives the box a unique name if it has none.
    if (name == S("parameter_scriptname")) {
        set_scriptname(x, ac, av);
        return NOX_ERR_NONE;
    }
    if (ac <= 0 || !av)
        return NOX_ERR_NONE;
    // The path is computed on every read from the patcher nesting, so a set is ignored and reports
    // success.
    if (name == S("parameter_path"))
        return NOX_ERR_NONE;
    // Setting mval is the same as setting the owner's `valueof` attribute, which mirrors the read
    // in sub_get.
    if (name == S("parameter_mval"))
        return x->owner ? object_attr_setvalueof(x->owner, S("valueof"), ac, av) : t_noxerr(NOX_ERR_NONE);
    // For these names only the first atom is checked, and as a number. float64 serves for long and
    // float names alike, because is_number accepts both kinds.
    if (in(name, {"parameter_order", "parameter_index", "parameter_mapping_index", "parameter_unitstyle", "parameter_steps",
                  "parameter_defer", "parameter_initial_enable", "parameter_invisible", "parameter_mmin", "parameter_mmax",
                  "parameter_lmin", "parameter_lmax", "parameter_modmin", "parameter_modmax", "parameter_exponent",
                  "parameter_speedlim", "parameter_lval", "parameter_linknames", "parameter_type",
                  "parameter_type_enable", "parameter_initial_editable"}) &&
        !param_atoms_fit(x->owner, name, _sym_float64, 1, av))
        return NOX_ERR_GENERIC;
    // Long-valued fields are converted to a single long atom before they reach the record's
    // attribute, so extra atoms are dropped.
    if (in(name, {"parameter_order", "parameter_index", "parameter_mapping_index", "parameter_unitstyle", "parameter_steps",
                  "parameter_defer", "parameter_initial_enable", "parameter_invisible"})) {
        t_atom a;
        atom_setlong(&a, atom_getlong(av));
        return object_attr_setvalueof(x, name, 1, &a);
    }
    if (in(name, {"parameter_mmin", "parameter_mmax", "parameter_lmin", "parameter_lmax", "parameter_modmin",
                  "parameter_modmax", "parameter_exponent", "parameter_speedlim"}))
        return object_attr_setfloat(x, name, atom_getfloat(av));
    // Info and annotation text take the first atom as a symbol, and an object atom is refused.
    if (in(name, {"parameter_info", "parameter_annotation_name"})) {
        if (atom_gettype(av) == atomtype_obj)
            return NOX_ERR_GENERIC;
        return object_attr_setsym(x, name, atom_getsym(av));
    }
    // The linear value goes through the record's setter rather than its attribute. A modified
    // notice for lval follows, then a touch of parameter_mval so listeners to the derived real
    // value hear the change too.
    if (name == S("parameter_lval")) {
        param_object_parameter_lval_setter(x, atom_getfloat(av));
        object_notify(x, _sym_attr_modified, attr);
        object_attr_touch(x, S("parameter_mval"));
        return NOX_ERR_NONE;
    }
    if (name == S("parameter_linknames")) {
        set_linknames(x, atom_getlong(av));
        return NOX_ERR_NONE;
    }
    // A type change is dropped silently, reporting success, unless the type sub-attribute is shown
    // in the inspector. A type of blob or above also needs `blobenable`, which set_type_enable
    // sets only for a value above 1.
    if (name == S("parameter_type")) {
        // Types the inspector may not offer are not passed on.
        t_atom_long t = atom_getlong(av);
        if (!subattr_long(valueof, "parameter_type", "inspector", 0))
            return NOX_ERR_NONE;
        if (t >= PARAM_TYPE_BLOB && !subattr_long(valueof, "parameter_type", "blobenable", 0))
            return NOX_ERR_NONE;
        return object_attr_setlong(x, name, t);
    }
    if (name == S("parameter_type_enable")) {
        set_type_enable(valueof, x, atom_getlong(av));
        return NOX_ERR_NONE;
    }
    if (name == S("parameter_initial_editable")) {
        set_initial_editable(valueof, x, atom_getlong(av));
        return NOX_ERR_NONE;
    }
    if (name == S("parameter_initial")) {
        for (long i = 0; i < ac; i++)
            if (atom_gettype(av + i) == atomtype_obj && !atomisdictionary(av + i) && !atomisatomarray(av + i))
                return NOX_ERR_GENERIC;
    } else {
        // Every sub-attribute not handled above refuses any object atom. Only `parameter_initial`
        // may carry a dictionary or atom array.
        for (long i = 0; i < ac; i++)
            if (atom_gettype(av + i) == atomtype_obj)
                return NOX_ERR_GENERIC;
    }
    // The atoms pass unchanged to the record's attribute of the same name, for example
    // parameter_longname or parameter_enum.
    return object_attr_setvalueof(x, name, ac, av); // the record's attribute of that name
}

// ---- dummies ---------------------------------------------------------------------------------------

bool is_dummy_name(t_symbol *name) { return name && std::strncmp(name->name, "_parameter_", 11) == 0; }

// Getter for an inspector dummy on the owner. Its name is "_" plus the sub-attribute name, so
// skipping the first character reads the matching sub-attribute of valueof.
t_noxerr dummy_get(void *target, void *attr, long *ac, t_atom **av)
{
    t_symbol *name = attr_name_of(attr);
    t_object *valueof = valueof_of(static_cast<t_object *>(target));
    if (!is_dummy_name(name) || !valueof)
        return NOX_ERR_GENERIC;
    // For example, "_parameter_steps" reads "parameter_steps" through sub_get.
    return object_attr_getvalueof(valueof, gensym(name->name + 1), ac, av);
}

// Setter for an inspector dummy. It writes through to the matching valueof sub-attribute, so the
// same checks and side effects as sub_set apply.
t_noxerr dummy_set(void *target, void *attr, long ac, t_atom *av)
{
    t_symbol *name = attr_name_of(attr);
    t_object *valueof = valueof_of(static_cast<t_object *>(target));
    if (!is_dummy_name(name) || !valueof)
        return NOX_ERR_GENERIC;
    t_noxerr e = object_attr_setvalueof(valueof, gensym(name->name + 1), ac, av);
    t_param_object *x = record_of_valueof(valueof);
    // The record is flagged dirty only when it has an index of 0 or more. The write's own result
    // is returned either way.
    if (x && x->parameter_index >= 0)
        x->parameter_dirty = 1;
    return e;
}

// Builds the dummy's name by prefixing "_", so "parameter_type" becomes "_parameter_type", which
// is_dummy_name recognises by its eleven-character "_parameter_" prefix.
t_symbol *dummy_of(t_symbol *sub)
{
    std::string n = "_";
    n += sub->name;
    return gensym(n.c_str());
}

// Sets a sub-attribute's disabled state and its dummy's.
void set_disabled(t_param_object *x, const char *sub, bool disabled)
{
    // A sub-attribute that valueof does not have is skipped. The owner's dummy follows only when
    // that dummy currently exists.
    t_object *valueof = x->value_attribute;
    if (!valueof || !object_attr_get(valueof, gensym(sub)))
        return;
    object_attr_setdisabled(valueof, gensym(sub), disabled ? 1 : 0);
    t_symbol *dummy = dummy_of(gensym(sub));
    if (x->owner && object_attr_get(x->owner, dummy))
        object_attr_setdisabled(x->owner, dummy, disabled ? 1 : 0);
}

// Replaces the per-choice enable list of an enum sub-attribute on valueof and, when present, on
// its dummy. The owner is notified so an inspector showing the dummy redraws its choices.
void set_enumenabled(t_param_object *x, const char *sub, const char *text)
{
    t_object *valueof = x->value_attribute;
    if (!valueof || !object_attr_get(valueof, gensym(sub)))
        return;
    set_aa_parse(valueof, gensym(sub), "enumenabled", text);
    t_symbol *dummy = dummy_of(gensym(sub));
    if (x->owner && object_attr_get(x->owner, dummy)) {
        set_aa_parse(x->owner, dummy, "enumenabled", text);
        object_notify(x->owner, _sym_attr_modified, object_attr_get(x->owner, dummy));
    }
}

// ---- type choices, scripting name ------------------------------------------------------------------------

void set_type_enable(t_object *valueof, t_param_object *x, t_atom_long d)
{
    // Keeps `inspector` and `blobenable` on the type sub-attribute in step with d, and stores d on
    // the record. sub_get reports their sum, so d = 2 reads back as 1 + 1 = 2, while d = 3 also
    // reads back as 2.
    t_symbol *type = S("parameter_type");
    if (!object_attr_get(valueof, type))
        return;
    // When both attribute attributes already match d, nothing is changed. This early return skips
    // rewriting the enum labels and re-adding the dummy on a repeated set.
    if (subattr_long(valueof, "parameter_type", "inspector", -1) == d &&
        subattr_long(valueof, "parameter_type", "blobenable", -1) == (d > 1 ? 1 : 0))
        return;
    set_aa_long(valueof, type, "inspector", d != 0);
    set_aa_long(valueof, type, "blobenable", d > 1);
    x->type_enable = static_cast<char>(d);
    if (d != 0) {
        // A value of 2 or above adds "Blob" as a fourth type choice. A value of 1 offers only the
        // first three.
        set_aa_parse(valueof, type, "enumvals", d >= 2 ? "Float \"Int (0-255)\" Enum Blob" : "Float \"Int (0-255)\" Enum");
        if (x->owner)
            object_parameter_add_dummy_attr(x->owner, valueof, type);
    } else if (x->owner && object_attr_get(x->owner, S("_parameter_type"))) {
        // Switching the type choice off removes the inspector's type dummy, if there is one.
        object_deleteattr(x->owner, S("_parameter_type"));
    }
}

// Does nothing without an owner or an initial-value sub-attribute. The `inspector` flag is written
// first, because object_parameter_add_dummy_attr reads it to decide whether an unsaved or
// invisible sub-attribute may get a dummy.
void set_initial_editable(t_object *valueof, t_param_object *x, t_atom_long v)
{
    t_symbol *initial = S("parameter_initial");
    if (!x->owner || !object_attr_get(valueof, initial))
        return;
    set_aa_long(valueof, initial, "inspector", v);
    // The dummy is added or deleted only when its presence differs from v, so repeated sets leave
    // it alone.
    bool has = object_attr_get(x->owner, S("_parameter_initial")) != nullptr;
    if (v && !has)
        object_parameter_add_dummy_attr(x->owner, valueof, initial);
    else if (!v && has)
        object_deleteattr(x->owner, S("_parameter_initial"));
}

// Treats a missing, _sym_nothing or empty varname alike as no scripting name, returning null.
t_symbol *varname_of(t_jbox *b)
{
    t_symbol *v = b ? jbox_get_varname(b) : nullptr;
    return v && v != _sym_nothing && v->name[0] ? v : nullptr;
}

// A symbol value becomes the box's varname unless it is already that name. An empty value gives a
// box with no varname a unique name built from the owner's class name, and only inside a real
// patcher.
void set_scriptname(t_param_object *x, long ac, t_atom *av)
{
    t_jbox *b = x->owner ? param_box_of(x->owner) : nullptr;
    if (!b)
        return;
    if (ac > 0 && av && atom_gettype(av) == atomtype_sym) {
        if (atom_getsym(av) != jbox_get_varname(b))
            jbox_set_varname(b, atom_getsym(av));
    } else if (ac <= 0 && !varname_of(b)) {
        t_object *p = param_patcher_of(x->owner);
        if (p && jpatcher_is_patcher(p))
            jbox_set_varname(b, jpatcher_uniqueboxname(reinterpret_cast<t_jpatcher *>(p), object_classname(x->owner)));
    }
    // Re-setting linknames to 1 through valueof runs sub_set and then set_linknames, which syncs
    // the long name with the scripting name just set.
    if (x->parameter_linknames && x->value_attribute)
        object_attr_setlong(x->value_attribute, S("parameter_linknames"), 1);
}

// Stores the flag as 0 or 1. Once linking is on, a box without a varname takes the long name as
// its varname. A box whose varname differs from the long name instead copies the varname into
// `parameter_longname`.
void set_linknames(t_param_object *x, t_atom_long v)
{
    x->parameter_linknames = v != 0;
    if (!x->parameter_linknames || !x->owner)
        return;
    t_jbox *b = param_box_of(x->owner);
    if (!b)
        return;
    if (!varname_of(b)) {
        if (x->parameter_longname && x->parameter_longname != _sym_nothing) {
            // `name_guard` is 1 only while the varname is being set from the long name.
            x->name_guard = 1;
            jbox_set_varname(b, x->parameter_longname);
            x->name_guard = 0;
        }
    } else if (varname_of(b) != x->parameter_longname) {
        object_attr_setsym(x, S("parameter_longname"), varname_of(b));
    }
}

// ---- making valueof ------------------------------------------------------------------------------------

struct SubAttr {
    // Sub-attribute name on valueof; the dummy's name is this with "_" prepended.
    const char *name;
    // Type name passed to gensym and then attribute_new.
    const char *type;
    // Takes effect only together with the record's read_only flag; see make_subattr.
    bool readonly_flag;    // flags 512 when the record is read only
    int save;              // -1: not set
    const char *label;     // null: not set; "\x01": untranslated (range labels)
    int order;             // -1: not set
    // Parsed by add_other_aas; the keys enumvals, enumenabled and style keep their text, and every
    // other key is read as a long.
    const char *other;     // further attribute attributes, "key value;key value"
    const char *defaultv;  // null: not set
};

// The sub-attributes in the order they are made.
const SubAttr k_subattrs[] = {
    {"parameter_order", "long", false, 1, "Order", 1, "showforblob 1;showforfile 1", "0"},
    {"parameter_linknames", "char", false, 1, "Link to Scripting Name", 2, "style onoff", "0"},
    {"parameter_longname", "symbol", false, 1, "Long Name", 3, "showforblob 1;showforfile 1", nullptr},
    {"parameter_shortname", "symbol", false, 1, "Short Name", 4, "showforblob 1", nullptr},
    {"parameter_index", "long", true, -1, nullptr, -1, "", nullptr},
    {"parameter_path", "symbol", true, -1, nullptr, -1, "", nullptr},
    {"parameter_type", "long", true, 1, "Type", 5,
     "invisible 1;inspector 0;style enumindex;enumvals Float \"Int (0-255)\" Enum;blobenable 0", nullptr},
    {"parameter_type_enable", "char", true, -1, nullptr, -1, "invisible 1", nullptr},
    {"parameter_mmin", "float64", true, 1, "\x01Min", 6, "invisible 1", "0"},
    {"parameter_mmax", "float64", true, 1, "\x01Max", 7, "invisible 1", "127"},
    {"parameter_mval", "atom", true, -1, nullptr, -1, "", nullptr},
    {"parameter_enum", "atom", true, 1, "Enumeration Values", -1, "invisible 1", nullptr},
    {"parameter_range", "atom", true, 0, "Range/Enum", 8, "inspector 1", nullptr},
    {"parameter_lmin", "float64", true, -1, nullptr, -1, "", nullptr},
    {"parameter_lmax", "float64", true, -1, nullptr, -1, "", nullptr},
    {"parameter_lval", "float64", true, -1, nullptr, -1, "", nullptr},
    {"parameter_modmode", "long", true, 1, "Modulation Mode", 9,
     "style enumindex;enumvals None Unipolar Bipolar Additive Absolute;enumenabled 1 1 1 1 1", "0"},
    {"parameter_modmin", "float64", true, 1, "Modulation Min", 10, "invisible 1", "0"},
    {"parameter_modmax", "float64", true, 1, "\x01Modulation Max", 11, "invisible 1", "127"},
    {"parameter_modrange", "atom", true, 0, "Modulation Range", 12, "inspector 1;disabled 1", nullptr},
    {"parameter_initial_enable", "char", true, 1, "Initial Enable", 13, "style onoff;showforblob 1;showforfile 1", "0"},
    {"parameter_initial", "atom", true, 1, "Initial Value", 14, "showforblob 1;showforfile 1;inspector 1", nullptr},
    {"parameter_initial_editable", "char", true, -1, nullptr, -1, "invisible 1;inspector 0", nullptr},
    {"parameter_unitstyle", "long", true, 1, "Unit Style", 15,
     "style enumindex;enumvals Int Float Time Hertz deciBel % Pan Semitones MIDI Custom Native;enumenabled 1 1 1 1 1 1 1 1 1 1 1",
     "10"},
    {"parameter_units", "symbol", true, 1, "Custom Units", 16, "", ""},
    {"parameter_exponent", "float64", true, 1, "Exponent", 17, "", "1"},
    {"parameter_steps", "long", true, 1, "Steps", 18, "", "0"},
    {"parameter_speedlim", "float64", true, 1, "Update Limit (ms)", 19, "", "1"},
    {"parameter_defer", "char", true, 1, "Defer Automation Output", 20, "style onoff", "0"},
    {"parameter_info", "symbol", true, 1, "Info View Text", 21, "invisible 1", ""},
    {"parameter_invisible", "char", true, 1, "Parameter Visibility", 22,
     "showforblob 1;style enumindex;enumvals \"Automated and Stored\" \"Stored Only\" Hidden;enumenabled 1 1 1", "0"},
    {"parameter_annotation_name", "symbol", true, 1, "Annotation Name", 0, "invisible 1", ""},
    {"parameter_scriptname", "symbol", true, -1, nullptr, -1, "invisible 1", nullptr},
    {"parameter_mapping_index", "long", true, 1, "Automapping Index", 23, "showonlyinStage9 1", "0"},
};

// Splits on ';' and then at the first blank of each item. "invisible 1;inspector 0" sets invisible
// = 1 and inspector = 0. An item with no blank is skipped, and an empty string adds nothing.
void add_other_aas(t_object *valueof, t_symbol *sub, const char *other)
{
    std::string all(other);
    size_t at = 0;
    while (at < all.size()) {
        size_t end = all.find(';', at);
        if (end == std::string::npos)
            end = all.size();
        std::string item = all.substr(at, end - at);
        at = end + 1;
        size_t blank = item.find(' ');
        if (blank == std::string::npos)
            continue;
        std::string key = item.substr(0, blank), value = item.substr(blank + 1);
        if (key == "enumvals" || key == "enumenabled" || key == "style")
            set_aa_parse(valueof, sub, key.c_str(), value.c_str());
        else
            set_aa_long(valueof, sub, key.c_str(), std::atol(value.c_str()));
    }
}

// Labels marked with a leading \x01 are interned without that byte and without translation. Every
// other label goes through gensym_tr.
t_symbol *label_sym(const char *label)
{
    if (label[0] == '\x01') {
        // The range labels are not translated; the top of a range shows the abbreviation "Max".
        return gensym(label + 1);
    }
    return gensym_tr(label);
}

// Makes one sub-attribute on valueof with sub_get and sub_set as its accessors. It then adds save,
// label, order, the extra attribute attributes and the default, skipping each field the table
// marks as not set.
void make_subattr(t_object *valueof, const SubAttr &d, bool readonly)
{
    t_symbol *type = gensym(d.type);
    // The sub-attribute is opaque to the user only when both the table entry and the record are
    // read only.
    long flags = d.readonly_flag && readonly ? ATTR_SET_OPAQUE_USER : 0;
    t_object *attr = attribute_new(d.name, type, flags, as_method(sub_get), as_method(sub_set));
    // If the attribute cannot be made or added, the new object is freed and no attribute
    // attributes are written.
    if (!attr || object_addattr(valueof, attr) != NOX_ERR_NONE) {
        if (attr)
            object_free(attr);
        return;
    }
    t_symbol *sub = gensym(d.name);
    if (d.save >= 0)
        set_aa_long(valueof, sub, "save", d.save);
    if (d.label)
        set_aa_sym(valueof, sub, "label", label_sym(d.label));
    if (d.order >= 0) {
        // The order is stored as a symbol of its digits, so 5 becomes "5", the same form
        // class_parameter_init uses for parameter_enable.
        char text[32];
        std::snprintf(text, sizeof text, "%d", d.order);
        set_aa_sym(valueof, sub, "order", gensym(text));
    }
    add_other_aas(valueof, sub, d.other);
    // An empty default string becomes the symbol _sym_nothing. Any other default is parsed, so
    // "127" becomes a number.
    if (d.defaultv) {
        if (d.defaultv[0])
            set_aa_parse(valueof, sub, "default", d.defaultv);
        else
            set_aa_sym(valueof, sub, "default", _sym_nothing);
    }
}

// Class-attribute accessor that forwards to object_parameter_enable_get.
t_noxerr parameter_enable_get(void *x, void *attr, long *ac, t_atom **av)
{
    return object_parameter_enable_get(static_cast<t_object *>(x), attr, ac, av);
}

// Class-attribute accessor that forwards to object_parameter_enable_set.
t_noxerr parameter_enable_set(void *x, void *attr, long ac, t_atom *av)
{
    return object_parameter_enable_set(static_cast<t_object *>(x), attr, ac, av);
}

// Reads the record's annotation name, or _sym_nothing when there is no record or no name.
t_noxerr annotation_get(void *x, void *, long *ac, t_atom **av)
{
    t_param_object *r = param_record_of(static_cast<t_object *>(x));
    t_atom a;
    atom_setsym(&a, r && r->parameter_annotation_name ? r->parameter_annotation_name : _sym_nothing);
    return param_give_atoms(ac, av, 1, &a);
}

// Only a leading symbol atom is applied, and success is reported in every case.
t_noxerr annotation_set(void *x, void *, long ac, t_atom *av)
{
    t_param_object *r = param_record_of(static_cast<t_object *>(x));
    if (r && ac > 0 && av && atom_gettype(av) == atomtype_sym)
        object_attr_setsym(r, S("parameter_annotation_name"), atom_getsym(av));
    return NOX_ERR_NONE;
}

// The value saved with a box of an automatic parameter class, kept until parameter mode is
// switched on (the box dictionary's "valueof" is no attribute to apply at creation). The owner
// takes it itself (its setvalueof), and the record's linear value follows, since the record is
// not loaded yet and could not pass it on.
t_symbol *saved_value_key() { return S("_parameter_savedvalue"); }

// The kept atom array is taken out of the obex before it is used and is freed at the end, so the
// saved value is applied at most once per object.
void apply_saved_value(t_object *owner, t_param_object *x)
{
    t_object *kept = nullptr;
    if (object_obex_lookup(owner, saved_value_key(), &kept) != NOX_ERR_NONE || !kept)
        return;
    object_obex_chuck(owner, saved_value_key());
    long ac = 0;
    t_atom *av = nullptr;
    atomarray_getatoms(reinterpret_cast<t_atomarray *>(kept), &ac, &av);
    if (ac > 0 && av) {
        object_setvalueof_ext(owner, ac, av, x);
        // Types up to enum take the first atom as a real value and set the linear value from it.
        // Higher types pass all the atoms as a blob value.
        if (x->parameter_type <= PARAM_TYPE_ENUM)
            param_object_parameter_do_lval_set(x, param_object_real2linear(x, atom_getfloat(av)));
        else
            param_object_parameter_setblobval(x, ac, av);
    }
    object_free(kept);
}

} // namespace

// ---- the class attribute ------------------------------------------------------------------------------

void class_parameter_init(t_noxclass *c)
{
    // Adds `parameter_enable` to a class as a char attribute with its inspector attribute
    // attributes. A null class or a failed attribute leaves the class unchanged.
    if (!c)
        return;
    t_object *attr = attribute_new("parameter_enable", _sym_char, 0, as_method(parameter_enable_get), as_method(parameter_enable_set));
    if (!attr)
        return;
    class_addattr(c, attr);
    t_symbol *name = S("parameter_enable");
    t_atom a;
    atom_setsym(&a, gensym("onoff"));
    class_attr_addattr_atoms(c, name, "style", _sym_symbol, 0, 1, &a);
    atom_setsym(&a, gensym_tr("Parameter Mode Enable"));
    class_attr_addattr_atoms(c, name, "label", _sym_symbol, 0, 1, &a);
    atom_setsym(&a, gensym("1"));
    class_attr_addattr_atoms(c, name, "order", _sym_symbol, 0, 1, &a);
    atom_setlong(&a, 1);
    class_attr_addattr_atoms(c, name, "save", _sym_long, 0, 1, &a);
    atom_setsym(&a, gensym_tr("Parameter"));
    class_attr_addattr_atoms(c, name, "category", _sym_symbol, 0, 1, &a);
}

// Reports the record's enabled flag, or 0 when the object has no record.
t_noxerr object_parameter_enable_get(t_object *x, void *, long *ac, t_atom **av)
{
    t_param_object *r = param_record_of(x);
    t_atom a;
    atom_setlong(&a, r ? r->enabled : 0);
    return param_give_atoms(ac, av, 1, &a);
}

// An empty set does nothing. A nonzero value asks the lookup to make a record if needed; zero only
// looks one up. Only the low byte of the value is kept in `enabled`.
t_noxerr object_parameter_enable_set(t_object *x, void *, long ac, t_atom *av)
{
    if (ac <= 0 || !av)
        return NOX_ERR_NONE;
    t_atom_long v = atom_getlong(av);
    auto *r = static_cast<t_param_object *>(object_parameter_lookup(x, v != 0));
    if (!r)
        return NOX_ERR_NONE;
    r->enabled = static_cast<char>(v & 0xff);
    // Switching off removes the dummies, marks the record bogus and frees the valueof attribute.
    // The record itself stays, so a later switch-on can reattach it.
    if (v == 0) {
        object_parameter_remove_dummy_attrs(x);
        r->parameter_bogus = 1;
        object_parameter_free(x);
        return NOX_ERR_NONE;
    }
    r->owner = x;
    // valueof is built only the first time. If building it fails, the error is returned before any
    // dummies are added.
    if (!valueof_of(x) && object_parameter_enable(x, r) != NOX_ERR_NONE)
        return NOX_ERR_GENERIC;
    if (r->parameter_bogus == 1) {
        // Switching off detached the owner from its record (the record still hears its owner).
        object_attach_byptr_register(x, r, _sym_nobox);
        r->parameter_bogus = 0;
    }
    // For a record not loaded yet, the empty scripting-name set may give the box a unique name.
    // Re-setting the long name and type then pushes the record's values through their setters.
    if (!r->loaded && r->value_attribute) {
        object_attr_setvalueof(r->value_attribute, S("parameter_scriptname"), 0, nullptr);
        object_attr_setsym(r->value_attribute, S("parameter_longname"), r->parameter_longname);
        object_attr_setlong(r, S("parameter_type"), r->parameter_type);
    }
    // The dummies are added before the saved value is applied, and only after valueof and its
    // sub-attributes exist.
    object_parameter_add_dummy_attrs(x);
    apply_saved_value(x, r);
    return NOX_ERR_NONE;
}

// Builds the owner's `valueof` attribute, links it back to the owner through `parameter_owner`,
// makes every sub-attribute in table order, and adds `annotation_name`. It finishes by setting the
// enabled and disabled states as for a type change.
t_noxerr object_parameter_enable(t_object *x, void *record)
{
    auto *r = static_cast<t_param_object *>(record);
    if (!x || !r)
        return NOX_ERR_GENERIC;
    t_object *valueof = attribute_new("valueof", _sym_float64, 0, as_method(object_valueof_get), as_method(object_valueof_set));
    if (!valueof)
        return NOX_ERR_GENERIC;
    if (object_addattr(x, valueof) != NOX_ERR_NONE) {
        object_free(valueof);
        return NOX_ERR_GENERIC;
    }
    // The attribute is fetched back from the owner, and that object is the one attached to and
    // stored as the record's `value_attribute`.
    valueof = object_attr_get(x, S("valueof"));
    object_attach_byptr_register(x, valueof, _sym_nobox);
    r->value_attribute = valueof;
    t_symbol *v = S("valueof");
    set_aa_long(x, v, "invisible", 1);
    set_aa_sym(x, v, "label", gensym_tr("Parameter Value"));
    set_aa_long(x, v, "save", 0);
    set_aa_parse(x, v, "default", "0");
    set_aa_sym(x, v, "category", gensym_tr("Parameter"));
    set_aa_long(x, v, "attr_attr_save", 1);

    // Without this link owner_of finds no owner, and then sub_get and sub_set find no record.
    t_object *owner_attr = attribute_new("parameter_owner", _sym_object, 0, nullptr, nullptr);
    if (owner_attr && object_addattr(valueof, owner_attr) == NOX_ERR_NONE)
        object_attr_setobj(valueof, S("parameter_owner"), x);
    else if (owner_attr)
        object_free(owner_attr);
    bool readonly = r->read_only != 0;
    // The table lists `parameter_type` before `parameter_type_enable`. Setting type_enable right
    // after its own sub-attribute is made therefore finds the type sub-attribute that
    // set_type_enable needs.
    for (const SubAttr &d : k_subattrs) {
        make_subattr(valueof, d, readonly);
        if (std::strcmp(d.name, "parameter_type_enable") == 0)
            object_attr_setlong(valueof, S("parameter_type_enable"), r->type_enable);
    }
    // The annotation attribute becomes opaque to the user when the record is read only. If adding
    // it fails, it is freed.
    t_object *annotation = attribute_new("annotation_name", _sym_symbol, readonly ? ATTR_SET_OPAQUE_USER : 0,
                                         as_method(annotation_get), as_method(annotation_set));
    if (annotation && object_addattr(x, annotation) == NOX_ERR_NONE) {
        t_symbol *an = S("annotation_name");
        set_aa_sym(x, an, "label", gensym_tr("Annotation Name"));
        set_aa_sym(x, an, "category", gensym_tr("Description"));
        set_aa_long(x, an, "save", 1);
    } else if (annotation) {
        object_free(annotation);
    }
    param_mode_update_enabled(r, true);
    return NOX_ERR_NONE;
}

// Detaches the owner from the record and from valueof, then deletes valueof, which also removes
// every sub-attribute hung on it.
void object_parameter_free(t_object *x)
{
    t_param_object *r = param_record_of(x);
    if (r) {
        object_detach_byptr(x, r);
        r->value_attribute = nullptr;
    }
    if (t_object *valueof = valueof_of(x)) {
        object_detach_byptr(x, valueof);
        object_deleteattr(x, S("valueof"));
    }
    // `annotation_name` is deleted only when it is an instance attribute, so a class that declares
    // it keeps it.
    if (object_attr_get(x, S("annotation_name")) && !class_attr_get(object_class(x), S("annotation_name")))
        object_deleteattr(x, S("annotation_name"));
}

// ---- dummies -------------------------------------------------------------------------------------------

void object_parameter_add_dummy_attrs(t_object *x)
{
    // Adds a dummy for each sub-attribute in table order. Blob and file types keep only entries
    // flagged showforblob or showforfile, and showonlyinStage9 entries need that host. For
    // example, a blob parameter keeps order, long and short name, initial enable, initial value
    // and visibility, and these must then still pass the checks in
    // object_parameter_add_dummy_attr.
    t_object *valueof = valueof_of(x);
    t_param_object *r = param_record_of(x);
    if (!valueof || !r)
        return;
    for (const SubAttr &d : k_subattrs) {
        t_symbol *sub = gensym(d.name);
        if (r->parameter_type == PARAM_TYPE_BLOB && !subattr_long(valueof, d.name, "showforblob", 0))
            continue;
        if (r->parameter_type == PARAM_TYPE_FILE && !subattr_long(valueof, d.name, "showforfile", 0))
            continue;
        if (subattr_long(valueof, d.name, "showonlyinStage9", 0) && !param_host_is_stage9())
            continue;
        object_parameter_add_dummy_attr(x, valueof, sub);
    }
}

// A sub-attribute gets a dummy when it is saved (save == 1) and not invisible, or when its
// `inspector` is 1. So parameter_range (save 0, inspector 1) gets one, but parameter_index (no
// save key) never does. An existing dummy is left as it is.
void object_parameter_add_dummy_attr(t_object *x, t_object *valueof, t_symbol *name)
{
    if (!x || !valueof || !name || !object_attr_get(valueof, name))
        return;
    bool saved = subattr_long(valueof, name->name, "save", 0) == 1;
    bool invisible = subattr_long(valueof, name->name, "invisible", 0) != 0;
    if ((!saved || invisible) && subattr_long(valueof, name->name, "inspector", 0) != 1)
        return;
    t_symbol *dummy = dummy_of(name);
    if (object_attr_get(x, dummy))
        return;
    t_object *attr = attribute_new(dummy->name, _sym_atom, 0, as_method(dummy_get), as_method(dummy_set));
    if (!attr)
        return;
    if (object_addattr(x, attr) != NOX_ERR_NONE) {
        object_free(attr);
        return;
    }
    // These attribute attributes are copied from the sub-attribute so the dummy shows the same
    // order, label, style, default and choices in the inspector.
    static const char *const copied[] = {"order", "label", "style", "default", "enumvals", "enumenabled"};
    t_object *subattr = object_attr_get(valueof, name);
    for (const char *key : copied) {
        auto *aa = reinterpret_cast<t_attr *>(object_attr_get(subattr, gensym(key)));
        if (!aa)
            continue;
        long ac = 0;
        t_atom *av = nullptr;
        // The atoms that the read allocates are freed after copying, even when the read returned
        // none.
        if (object_attr_getvalueof(subattr, gensym(key), &ac, &av) == NOX_ERR_NONE && ac > 0 && av)
            set_aa(x, dummy, key, aa->type, ac, av);
        if (av)
            sysmem_freeptr(av);
    }
    // Disabled is only ever set here, never cleared. Later changes go through set_disabled.
    if (subattr_long(valueof, name->name, "disabled", 0))
        set_aa_long(x, dummy, "disabled", 1);
    set_aa_sym(x, dummy, "category", gensym_tr("Parameter"));
    set_aa_long(x, dummy, "hidefromquickref", 1);
    set_aa_long(x, dummy, "nofreeze", 1);
    set_aa_long(x, dummy, "dragdisabled", 1);
}

// Deletes every attribute whose name begins with "_parameter_", whether or not add_dummy_attr made
// it. The names are gathered first and the key array is freed before any deletion.
void object_parameter_remove_dummy_attrs(t_object *x)
{
    t_object *table = nullptr;
    if (!x || object_obex_lookup(x, S("attributes"), &table) != NOX_ERR_NONE || !table)
        return;
    t_atom_long n = 0;
    t_symbol **keys = nullptr;
    hashtab_getkeys(reinterpret_cast<t_hashtab *>(table), &n, &keys);
    std::vector<t_symbol *> doomed;
    for (t_atom_long i = 0; i < n; i++)
        if (is_dummy_name(keys[i]))
            doomed.push_back(keys[i]);
    if (keys)
        sysmem_freeptr(keys);
    for (t_symbol *s : doomed)
        object_deleteattr(x, s);
}

// ---- enabled and disabled sub-attributes ------------------------------------------------------------------

void param_mode_update_enabled(t_param_object *x, bool type_changed)
{
    // Disables sub-attributes that do not apply to the current type and settings, on valueof and
    // on any dummies. The enum choice lists are rebuilt only when the type changed.
    if (!x || !x->value_attribute)
        return;
    int32_t t = x->parameter_type;
    bool noval = t >= PARAM_TYPE_BLOB;
    for (const char *sub : {"parameter_range", "parameter_exponent", "parameter_steps", "parameter_speedlim",
                            "parameter_defer", "parameter_info"})
        set_disabled(x, sub, noval);
    set_disabled(x, "parameter_unitstyle", t >= PARAM_TYPE_ENUM);
    set_disabled(x, "parameter_modmode", t >= PARAM_TYPE_ENUM);
    // 9 is the index of "Custom" in the unit-style enumvals, so custom units are enabled only for
    // that style with a type up to int.
    set_disabled(x, "parameter_units", !(x->parameter_unitstyle == 9 && t <= PARAM_TYPE_INT));
    // The modulation range is enabled only for types up to int when the modulation mode is
    // absolute.
    set_disabled(x, "parameter_modrange", !(t <= PARAM_TYPE_INT && x->parameter_modmode == PARAM_MOD_ABSOLUTE));
    set_disabled(x, "parameter_mapping_index", x->parameter_invisible != PARAM_VISIBLE_AUTOMATED);
    if (!type_changed)
        return;
    // Indexed by the type: for type 1, "1 0 0 0 1" leaves None and Absolute enabled. A type
    // outside 0 to 4 uses the first entry.
    static const char *const modes[] = {"1 1 1 1 1", "1 0 0 0 1", "1 0 0 0 0", "0 0 0 0 0", "0 0 0 0 0"};
    set_enumenabled(x, "parameter_modmode", modes[t >= 0 && t <= 4 ? t : 0]);
    // For blob and higher types the first visibility choice, "Automated and Stored", is switched
    // off.
    set_enumenabled(x, "parameter_invisible", noval ? "0 1 1" : "1 1 1");
}

// ---- saved settings at creation ---------------------------------------------------------------------------

void object_parameter_alloc(t_object *x)
{
    // The class can give a default type through the "paramtype" class extra; without it the type
    // defaults to blob.
    if (!x)
        return;
    long type = PARAM_TYPE_BLOB;
    if (auto *p = static_cast<int32_t *>(class_extra_lookup(object_class(x), S("paramtype"))))
        type = *p;
    object_parameter_init(x, type);
}

// Prepares the settings dictionary an object is made with and stores it in the obex as
// "_parameter_dictionary". It fails without an obex offset and does nothing when the object
// already has a "_parameter" entry.
t_noxerr object_parameter_init(t_object *x, long type)
{
    if (!x || class_obexoffset_get(object_class(x)) <= 0)
        return NOX_ERR_GENERIC;
    t_object *found = nullptr;
    if (object_obex_lookup(x, S("_parameter"), &found) == NOX_ERR_NONE && found)
        return NOX_ERR_NONE;
    // The symbol "#D" is bound to the box dictionary being read, if any; it is used only when it
    // is live and is a dictionary.
    t_object *box = S("#D")->thing;
    t_dictionary *d = nullptr;
    if (box && nox_kernel_internal::is_live(box) && object_classname(box) == _sym_dictionary)
        d = object_parameter_do_dictionary_process(x, reinterpret_cast<t_dictionary *>(box));
    // Without saved settings a fresh dictionary is used, so the type entries below are always
    // present.
    if (!d)
        d = dictionary_new();
    if (!d)
        return NOX_ERR_OUT_OF_MEM;
    if (!dictionary_hasentry(d, S("parameter_type")))
        dictionary_appendlong(d, S("parameter_type"), type);
    // Classes flagged as parameters get type_enable 2, which offers all four type choices, unless
    // the saved settings already hold a value.
    if ((object_class(x)->flags & CLASS_FLAG_PARAMETER) && !dictionary_hasentry(d, S("parameter_type_enable")))
        dictionary_appendlong(d, S("parameter_type_enable"), 2);
    object_obex_store(x, S("_parameter_dictionary"), &d->ob);
    return NOX_ERR_NONE;
}

namespace {

// A saved speed limit of the long 0 means the default.
void fix_speedlim(t_dictionary *d)
{
    // Only a long 0 is replaced with the float 1.0. A float 0.0 or any other value is kept.
    long ac = 0;
    t_atom *av = nullptr;
    if (d && dictionary_getatoms(d, S("parameter_speedlim"), &ac, &av) == NOX_ERR_NONE && ac > 0 && av &&
        atom_gettype(av) == atomtype_long && atom_getlong(av) == 0) {
        dictionary_deleteentry(d, S("parameter_speedlim"));
        dictionary_appendfloat(d, S("parameter_speedlim"), 1.0);
    }
}

} // namespace

// Returns a mended copy of the saved `valueof` attribute attributes, or null when there are none.
// As a side effect it moves any saved value out of the box's attributes.
t_dictionary *object_parameter_do_dictionary_process(t_object *x, t_dictionary *box)
{
    if (!x || !box)
        return nullptr;
    t_object *sub = nullptr;
    // Saved attributes may sit in a "saved_object_attributes" sub-dictionary; otherwise the box
    // dictionary itself is searched.
    t_dictionary *attrs = box;
    if (dictionary_getdictionary(box, S("saved_object_attributes"), &sub) == NOX_ERR_NONE && sub)
        attrs = reinterpret_cast<t_dictionary *>(sub);
    if (dictionary_hasentry(attrs, S("valueof"))) {
        long ac = 0;
        t_atom *av = nullptr;
        if (dictionary_getatoms(attrs, S("valueof"), &ac, &av) == NOX_ERR_NONE && ac > 0 && av) {
            bool plain = true;
            for (long i = 0; i < ac; i++)
                plain = plain && atom_gettype(av + i) != atomtype_obj;
            // A saved value is kept for apply_saved_value only when none of its atoms is an
            // object.
            if (plain)
                object_obex_store(x, saved_value_key(), &atomarray_new(ac, av)->ob);
        }
        // The entry is deleted even when it was not kept, so the owner never sees `valueof` as an
        // attribute at creation.
        dictionary_deleteentry(attrs, S("valueof"));
    }
    t_object *saa = nullptr, *saved = nullptr;
    if (dictionary_getdictionary(box, S("saved_attribute_attributes"), &saa) != NOX_ERR_NONE || !saa ||
        dictionary_getdictionary(reinterpret_cast<t_dictionary *>(saa), S("valueof"), &saved) != NOX_ERR_NONE || !saved)
        return nullptr;
    // The saved settings are mended before the record's copy is taken, so that both the record and
    // the box's own later reading of them see the default speed limit.
    fix_speedlim(reinterpret_cast<t_dictionary *>(saved));
    t_dictionary *made = dictionary_clone(reinterpret_cast<t_dictionary *>(saved));
    fix_speedlim(made);
    return made;
}

// ---- the parameter path -------------------------------------------------------------------------------------

t_symbol *object_parameter_path_get(t_object *x)
{
    // Builds the path from the owner's box id outward, putting each enclosing box id in front with
    // the patcher separator. For example, own id obj-3 inside box obj-7 whose getindex gives 2
    // becomes "obj-7.2", the separator, then "obj-3".
    constexpr size_t limit = 2048;
    t_jbox *own = param_box_of(x);
    t_symbol *id = own ? jbox_get_id(own) : nullptr;
    std::string path = id && id != _sym_nothing ? id->name : "";
    const char *sep = jpatcher_namepath_separator();
    t_object *p = param_patcher_of(x);
    // At most 4096 levels are walked. A missing enclosing box ends the walk normally.
    for (int depth = 0; p && depth < 4096; depth++) {
        long via_assoc = 0;
        t_object *b = parameter_jpatcher_get_box(p, &via_assoc);
        if (!b)
            break;
        t_symbol *bid = jbox_get_id(reinterpret_cast<t_jbox *>(b));
        t_object *bobj = jbox_getobject(reinterpret_cast<t_jbox *>(b));
        // An enclosing box without an id, or a box reached by association but holding no object,
        // is reported, and the path built so far is returned.
        if (!bid || bid == _sym_nothing || !bid->name[0] || (via_assoc && !bobj)) {
            object_error(x, "error constructing path for parameter object");
            break;
        }
        std::string step = bid->name;
        // Only boxes reached by association and answering getindex add an index, and only an index
        // of 1 or more.
        if (via_assoc && bobj && zgetfn(bobj, S("getindex"))) {
            auto i = reinterpret_cast<t_atom_long>(object_method(bobj, S("getindex"), p));
            if (i >= 1)
                step += "." + std::to_string(static_cast<long long>(i));
        }
        path = step + sep + path;
        // Resizing keeps the leading characters, so past 2048 the innermost end of the path is
        // cut.
        if (path.size() > limit)
            path.resize(limit);
        p = jbox_get_patcher(reinterpret_cast<t_jbox *>(b));
    }
    if (path.size() > limit)
        path.resize(limit);
    return gensym(path.c_str());
}
