// The parameter record: its class and attributes, creation, the load step that gives it a unique
// long name in the top-level patcher's name table, take-over of a placeholder left by a deleted
// object, going bogus, copying and freeing.
#include "parameter/param_object.h"
#include "parameter/param_colors.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <type_traits>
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
#include "core/kernel/string_object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/sched/scheduler.h"
#include "core/shell/post.h"
#include "jpatcherlib/model/jbox.h"
#include "jpatcherlib/model/jpatcher.h"
#include "jpatcherlib/model/jpatchercontroller.h"
#include "jpatcherlib/model/jundo.h"
#include "parameter/param_hub.h"
#include "parameter/param_value_internal.h"
#include "parameter/parameter.h"

using nox_kernel_internal::as_method;

namespace {

// The record's class, made once by parameter_init. While it is null, param_object_new returns null
// and param_object_is answers false for every pointer.
t_noxclass *s_class = nullptr;

#define S(text) PARAM_SYM(text)

// Casts the untyped object that the attribute accessors receive to the record. It makes no check
// of the object's class.
t_param_object *rec(void *x) { return static_cast<t_param_object *>(x); }

t_jbox *box_of(t_object *x) { return param_box_of(x); }
t_object *patcher_of(t_object *x) { return param_patcher_of(x); }

// The atoms as one text (symbols unquoted), cut at `limit` characters.
std::string atoms_text(long ac, t_atom *av, size_t limit)
{
    // Empty or null input gives the empty string. The setters treat that as "leave the field as it
    // is", except set_units, which clears its field.
    if (ac <= 0 || !av)
        return std::string();
    char *text = nullptr;
    long size = 0;
    // atom_gettext allocates the text. It is copied into the std::string and freed at once, so the
    // caller owns nothing.
    if (atom_gettext(ac, av, &size, &text, ATOM_GETTEXT_NOQUOTE) != NOX_ERR_NONE || !text)
        return std::string();
    std::string s(text);
    sysmem_freeptr(text);
    // The cut counts bytes. set_enum passes 1024 and the name setters pass 32767, so a
    // 2000-character item keeps its first 1024 bytes.
    if (s.size() > limit)
        s.resize(limit);
    return s;
}

// Counts every type up to and including the enum type as numeric. The code here relies on the
// constants' order: set_type clamps into float..file, and blob and file are tested with >=
// PARAM_TYPE_BLOB.
bool is_numeric(const t_param_object *x) { return x->parameter_type <= PARAM_TYPE_ENUM; }

// Uses the same "_parameter" key that object_parameter_lookup reads and param_object_free removes.
// After a take-over it points the owner at the surviving record.
void store_owner_parameter(t_param_object *x)
{
    if (x->owner)
        object_obex_storeflags(x->owner, S("_parameter"), &x->ob, 2);
}

// ---- attribute accessors ----------------------------------------------------------------------

t_noxerr set_order(void *t, void *, long ac, t_atom *av)
{
    // Only a long atom sets the order. A float or a symbol is ignored, and the call still reports
    // no error.
    if (ac > 0 && av && atom_gettype(av) == atomtype_long)
        rec(t)->parameter_order = atom_getlong(av);
    return NOX_ERR_NONE;
}

t_noxerr set_longname(void *t, void *, long ac, t_atom *av)
{
    t_param_object *x = rec(t);
    // Empty input returns before `loaded` is cleared, so it neither renames nor schedules a
    // reload.
    if (ac <= 0 || !av)
        return NOX_ERR_NONE;
    // Empty text keeps the old name, but the reload below still runs.
    std::string text = atoms_text(ac, av, 32767);
    if (!text.empty()) {
        x->parameter_longname = gensym(text.c_str());
        // With linked names the box's varname mirrors the long name. name_guard stays set during
        // the write so that the notify handler's varname branch does not write the name back to
        // the record.
        if (x->parameter_linknames && x->owner) {
            if (t_jbox *b = box_of(x->owner)) {
                x->name_guard = 1;
                object_attr_setsym(b, S("varname"), x->parameter_longname);
                x->name_guard = 0;
            }
        }
    }
    // Clearing `loaded` makes the queued load step run in full again, registering the new name
    // uniquely in the table. Until then set_lval ignores values.
    x->loaded = 0;
    if (x->load_task)
        qelem_set(x->load_task);
    return NOX_ERR_NONE;
}

// Forwards to a sub-attribute of the owner's value attribute (made in parameter mode).
t_noxerr forward_get(t_param_object *x, const char *name, long *ac, t_atom **av)
{
    // Without a value attribute the answer is zero atoms, not an error.
    if (x->value_attribute)
        return object_attr_getvalueof(x->value_attribute, gensym(name), ac, av);
    return param_give_atoms(ac, av, 0, nullptr);
}

t_noxerr forward_set(t_param_object *x, const char *name, long ac, t_atom *av)
{
    // Without a value attribute the value is dropped and success is reported.
    if (x->value_attribute)
        return object_attr_setvalueof(x->value_attribute, gensym(name), ac, av);
    return NOX_ERR_NONE;
}

t_noxerr get_scriptname(void *t, void *, long *ac, t_atom **av) { return forward_get(rec(t), "parameter_scriptname", ac, av); }
t_noxerr set_scriptname(void *t, void *, long ac, t_atom *av) { return forward_set(rec(t), "parameter_scriptname", ac, av); }

t_noxerr set_shortname(void *t, void *, long ac, t_atom *av)
{
    // Unlike set_longname, an empty text leaves the short name unchanged and no reload is queued.
    std::string text = atoms_text(ac, av, 32767);
    if (!text.empty())
        rec(t)->parameter_shortname = gensym(text.c_str());
    return NOX_ERR_NONE;
}

// Re-applies the current value through the setter, so it is clipped and stepped again after the
// type, range or steps change.
void set_lval_again(t_param_object *x) { param_object_parameter_lval_setter(x, x->parameter_lval); }

// Declared ahead because set_type re-sends the invisibility through it.
t_noxerr set_invisible(void *t, void *, long ac, t_atom *av);

t_noxerr set_type(void *t, void *, long ac, t_atom *av)
{
    t_param_object *x = rec(t);
    if (ac <= 0 || !av)
        return NOX_ERR_NONE;
    // Values of 0 or less become float, and any value above PARAM_TYPE_FILE becomes file. For
    // example, -3 gives float.
    t_atom_long v = atom_getlong(av);
    x->parameter_type = v <= 0 ? PARAM_TYPE_FLOAT : static_cast<int32_t>(std::min<t_atom_long>(v, PARAM_TYPE_FILE));
    // For float and int the live range follows mmin and mmax. For enum it runs from 0 to
    // enum_count - 1, so three items give 0..2. Blob and file leave lmin and lmax alone.
    if (x->parameter_type == PARAM_TYPE_FLOAT || x->parameter_type == PARAM_TYPE_INT) {
        object_attr_setfloat(x, S("parameter_lmin"), x->parameter_mmin);
        object_attr_setfloat(x, S("parameter_lmax"), x->parameter_mmax);
    } else if (x->parameter_type == PARAM_TYPE_ENUM) {
        object_attr_setfloat(x, S("parameter_lmin"), 0.);
        object_attr_setfloat(x, S("parameter_lmax"), static_cast<double>(x->enum_count - 1));
    }
    // Only numeric types carry a value to re-clip.
    if (is_numeric(x))
        set_lval_again(x);
    // Re-sends the current invisibility so that set_invisible can turn "automated" into "stored
    // only" when the type has just become blob or file.
    t_atom a;
    atom_setlong(&a, x->parameter_invisible);
    set_invisible(x, nullptr, 1, &a);
    param_mode_update_enabled(x, true);
    return NOX_ERR_NONE;
}

t_noxerr get_mmin(void *t, void *, long *ac, t_atom **av)
{
    t_param_object *x = rec(t);
    t_atom a;
    // An enum always reports 0 as its minimum, whatever mmin holds. This matches the lmin that
    // set_type gives enums.
    if (x->parameter_type == PARAM_TYPE_ENUM)
        atom_setlong(&a, 0);
    else
        atom_setfloat(&a, x->parameter_mmin);
    return param_give_atoms(ac, av, 1, &a);
}

t_noxerr get_mmax(void *t, void *, long *ac, t_atom **av)
{
    t_param_object *x = rec(t);
    t_atom a;
    // An enum reports enum_count - 1 as its maximum; for example, four items report 3.
    if (x->parameter_type == PARAM_TYPE_ENUM)
        atom_setlong(&a, x->enum_count - 1);
    else
        atom_setfloat(&a, x->parameter_mmax);
    return param_give_atoms(ac, av, 1, &a);
}

void restep_if_needed(t_param_object *x)
{
    // Re-applies the value only when clipping and stepping would move it, so an unchanged range
    // does not send a redundant value.
    if (x->parameter_lval != param_object_clip_and_step(x, x->parameter_lval))
        set_lval_again(x);
}

t_noxerr set_mmax(void *t, void *, long ac, t_atom *av)
{
    t_param_object *x = rec(t);
    if (ac <= 0 || !av)
        return NOX_ERR_NONE;
    double v = atom_getfloat(av);
    // An int range spans at most 255. With mmin 0, asking for mmax 1000 stores 255.
    if (x->parameter_type == PARAM_TYPE_INT)
        v = std::min(v, x->parameter_mmin + 255.);
    x->parameter_mmax = v;
    // The automation value is pulled down into the new range. Then lmax follows and the current
    // value is re-clipped.
    if (x->parameter_automation_value > v)
        x->parameter_automation_value = v;
    object_attr_setfloat(x, S("parameter_lmax"), v);
    restep_if_needed(x);
    return NOX_ERR_NONE;
}

t_noxerr set_mmin(void *t, void *, long ac, t_atom *av)
{
    t_param_object *x = rec(t);
    if (ac <= 0 || !av)
        return NOX_ERR_NONE;
    double v = atom_getfloat(av);
    // The same 255 cap, measured from the maximum: with mmax 300, asking for mmin 0 stores 45.
    if (x->parameter_type == PARAM_TYPE_INT)
        v = std::max(v, x->parameter_mmax - 255.);
    x->parameter_mmin = v;
    // The automation value is raised into the new range before lmin follows.
    if (x->parameter_automation_value < v)
        x->parameter_automation_value = v;
    object_attr_setfloat(x, S("parameter_lmin"), v);
    restep_if_needed(x);
    return NOX_ERR_NONE;
}

t_noxerr get_mval(void *t, void *, long *ac, t_atom **av)
{
    t_param_object *x = rec(t);
    // The value lives in the owner's "valueof" attribute. The value_atom field that the attribute
    // is declared on is not read here. An owner without one gives zero atoms.
    if (x->owner && object_attr_get(x->owner, S("valueof")))
        return object_attr_getvalueof(x->owner, S("valueof"), ac, av);
    return param_give_atoms(ac, av, 0, nullptr);
}

t_noxerr set_mval(void *t, void *, long ac, t_atom *av)
{
    t_param_object *x = rec(t);
    // Without an owner "valueof" attribute the value is dropped.
    if (x->owner && object_attr_get(x->owner, S("valueof")))
        return object_attr_setvalueof(x->owner, S("valueof"), ac, av);
    return NOX_ERR_NONE;
}

t_noxerr get_enum(void *t, void *, long *ac, t_atom **av)
{
    t_param_object *x = rec(t);
    long n = 0;
    t_atom *atoms = nullptr;
    // The atoms belong to the atomarray. param_give_atoms copies them into the caller's buffer or
    // a new one.
    if (x->enum_items)
        atomarray_getatoms(x->enum_items, &n, &atoms);
    return param_give_atoms(ac, av, n, atoms);
}

t_noxerr set_enum(void *t, void *, long ac, t_atom *av)
{
    t_param_object *x = rec(t);
    if (ac <= 0 || !av)
        return NOX_ERR_NONE;
    // At most 256 items are kept; the rest of the list is ignored.
    ac = std::min<long>(ac, 256);
    if (x->enum_items)
        object_free(x->enum_items);
    // The old list is replaced, not extended.
    x->enum_items = atomarray_new(0, nullptr);
    for (long i = 0; i < ac; i++) {
        t_atom a;
        // Each item is stored as a symbol of its text, cut at 1024 bytes, so a numeric item
        // becomes a symbol too.
        atom_setsym(&a, gensym(atoms_text(1, av + i, 1024).c_str()));
        if (x->enum_items)
            atomarray_appendatom(x->enum_items, &a);
    }
    x->enum_count = ac;
    t_atom a;
    // Re-running set_type with the unchanged type recomputes the enum's lmin and lmax for the new
    // count and re-clips the value.
    atom_setlong(&a, x->parameter_type);
    set_type(x, nullptr, 1, &a);
    return NOX_ERR_NONE;
}

t_noxerr get_range(void *t, void *, long *ac, t_atom **av)
{
    t_param_object *x = rec(t);
    t_atom a[2];
    switch (x->parameter_type) {
    case PARAM_TYPE_FLOAT:
        atom_setfloat(a, x->parameter_mmin);
        atom_setfloat(a + 1, x->parameter_mmax);
        return param_give_atoms(ac, av, 2, a);
    case PARAM_TYPE_INT:
        atom_setfloat(a, x->parameter_mmin);
        atom_setfloat(a + 1, x->parameter_mmax);
        // The int range is sent as longs converted by atom_getlong from the stored floats.
        atom_setlong(a, atom_getlong(a));
        atom_setlong(a + 1, atom_getlong(a + 1));
        return param_give_atoms(ac, av, 2, a);
    case PARAM_TYPE_ENUM:
        // For an enum the "range" is the item list itself.
        return get_enum(t, nullptr, ac, av);
    default:
        return param_give_atoms(ac, av, 0, nullptr);
    }
}

t_noxerr set_range(void *t, void *, long ac, t_atom *av)
{
    t_param_object *x = rec(t);
    // Fewer than two atoms are ignored, even for an enum.
    if (ac < 2 || !av)
        return NOX_ERR_NONE;
    // An enum takes the whole list as its new items.
    if (x->parameter_type == PARAM_TYPE_ENUM)
        return set_enum(t, nullptr, ac, av);
    // Blob and file have no range, and a symbol in either bound of a numeric range leaves the
    // range unchanged.
    if (x->parameter_type > PARAM_TYPE_ENUM || atom_gettype(av) == atomtype_sym || atom_gettype(av + 1) == atomtype_sym)
        return NOX_ERR_NONE;
    if (x->parameter_type == PARAM_TYPE_FLOAT) {
        double a = atom_getfloat(av), b = atom_getfloat(av + 1);
        // The order of the pair does not matter: (5, 1) sets mmin 1 and mmax 5. Both go through
        // the attribute setters, so set_mmin and set_mmax still apply their rules.
        object_attr_setfloat(x, S("parameter_mmin"), std::min(a, b));
        object_attr_setfloat(x, S("parameter_mmax"), std::max(a, b));
        return NOX_ERR_NONE;
    }
    t_atom_long a = atom_getlong(av), b = atom_getlong(av + 1);
    // The span is capped at 255 from the lower bound: (0, 1000) gives 0..255.
    t_atom_long lo = std::min(a, b), hi = std::min(std::max(a, b), lo + 255);
    // The fields are written first so that the setters' 255 caps, which read the other bound, see
    // the new pair. Take 0..127 changed to -1000..-900: without this, set_mmin would clamp -1000
    // up to 127 - 255 = -128.
    x->parameter_mmin = static_cast<double>(lo);
    x->parameter_mmax = static_cast<double>(hi);
    object_attr_setfloat(x, S("parameter_mmin"), static_cast<double>(lo));
    object_attr_setfloat(x, S("parameter_mmax"), static_cast<double>(hi));
    return NOX_ERR_NONE;
}

t_noxerr get_lval(void *t, void *, long *ac, t_atom **av)
{
    t_param_object *x = rec(t);
    // The value attribute's parameter_lval sub-attribute answers when it exists; otherwise the
    // field is sent as a float.
    if (x->value_attribute)
        return object_attr_getvalueof(x->value_attribute, S("parameter_lval"), ac, av);
    t_atom a;
    atom_setfloat(&a, x->parameter_lval);
    return param_give_atoms(ac, av, 1, &a);
}

t_noxerr set_lval(void *t, void *, long ac, t_atom *av)
{
    t_param_object *x = rec(t);
    // Values are ignored until the load step has run. Saved attributes set during creation
    // therefore do not reach the setter, and the load step applies parameter_lval itself.
    if (ac > 0 && av && x->loaded)
        param_object_parameter_lval_setter(x, atom_getfloat(av));
    return NOX_ERR_NONE;
}

t_noxerr get_modmode(void *t, void *, long *ac, t_atom **av)
{
    t_param_object *x = rec(t);
    t_atom_long m = PARAM_MOD_NONE;
    // Float reports its stored mode. Int keeps only "absolute", and every other mode reads as
    // none. Enum, blob and file always report none.
    if (x->parameter_type == PARAM_TYPE_FLOAT)
        m = x->parameter_modmode;
    else if (x->parameter_type == PARAM_TYPE_INT && x->parameter_modmode == PARAM_MOD_ABSOLUTE)
        m = PARAM_MOD_ABSOLUTE;
    t_atom a;
    atom_setlong(&a, m);
    return param_give_atoms(ac, av, 1, &a);
}

t_noxerr set_modmode(void *t, void *, long ac, t_atom *av)
{
    t_param_object *x = rec(t);
    if (ac <= 0 || !av)
        return NOX_ERR_NONE;
    // The mode is clamped into none..absolute. Int can hold only absolute or none, and enum and
    // above are forced to none.
    t_atom_long m = std::clamp<t_atom_long>(atom_getlong(av), PARAM_MOD_NONE, PARAM_MOD_ABSOLUTE);
    if (x->parameter_type == PARAM_TYPE_INT && m != PARAM_MOD_ABSOLUTE)
        m = PARAM_MOD_NONE;
    else if (x->parameter_type >= PARAM_TYPE_ENUM)
        m = PARAM_MOD_NONE;
    x->parameter_modmode = static_cast<int32_t>(m);
    param_mode_update_enabled(x, false);
    // A unipolar modulation starts at 1.0 and every other mode starts at 0, and the ramp's first
    // slot restarts at 0.
    x->parameter_modulation_value = m == PARAM_MOD_UNIPOLAR ? 1.0 : 0.;
    x->modulation_ramp[0] = 0.;
    return NOX_ERR_NONE;
}

t_noxerr set_float_field(void *t, void *attr, long ac, t_atom *av)
{
    // Empty input is ignored rather than passed on. attr_offset_set writes the field at the
    // attribute's offset.
    if (ac > 0 && av)
        return attr_offset_set(t, attr, ac, av);
    return NOX_ERR_NONE;
}

t_noxerr get_modrange(void *t, void *, long *ac, t_atom **av)
{
    t_param_object *x = rec(t);
    t_atom a[2];
    atom_setfloat(a, x->parameter_modmin);
    atom_setfloat(a + 1, x->parameter_modmax);
    return param_give_atoms(ac, av, 2, a);
}

t_noxerr set_modrange(void *t, void *, long ac, t_atom *av)
{
    t_param_object *x = rec(t);
    if (ac < 2 || !av)
        return NOX_ERR_NONE;
    // The pair is sorted and goes through the modmin and modmax attributes: (10, -10) gives
    // -10..10.
    double a = atom_getfloat(av), b = atom_getfloat(av + 1);
    object_attr_setfloat(x, S("parameter_modmin"), std::min(a, b));
    object_attr_setfloat(x, S("parameter_modmax"), std::max(a, b));
    return NOX_ERR_NONE;
}

t_noxerr set_initial_enable(void *t, void *, long ac, t_atom *av)
{
    t_param_object *x = rec(t);
    if (ac <= 0 || !av)
        return NOX_ERR_NONE;
    x->parameter_initial_enable = atom_getlong(av) != 0;
    // Turning the flag on for a loaded record with an owner calls
    // object_parameter_current_to_initial for the owner. Before the load, only the flag is stored.
    if (x->loaded && x->parameter_initial_enable && x->owner)
        object_parameter_current_to_initial(x->owner);
    return NOX_ERR_NONE;
}

t_noxerr get_initial(void *t, void *, long *ac, t_atom **av)
{
    t_param_object *x = rec(t);
    long n = 0;
    t_atom *atoms = nullptr;
    if (x->initial_value)
        atomarray_getatoms(x->initial_value, &n, &atoms);
    return param_give_atoms(ac, av, n, atoms);
}

t_noxerr set_initial(void *t, void *, long ac, t_atom *av)
{
    t_param_object *x = rec(t);
    if (ac <= 0 || !av)
        return NOX_ERR_NONE;
    t_atomarray *made = nullptr;
    // A single atomarray atom is cloned whole, whatever the type.
    if (ac == 1 && atomisatomarray(av)) {
        made = atomarray_clone(static_cast<t_atomarray *>(atom_getobj(av)));
    } else {
        // Numeric types keep only the first atom. Blob and file keep up to 256.
        long n = is_numeric(x) ? 1 : std::min<long>(ac, 256);
        made = atomarray_new(0, nullptr);
        for (long i = 0; made && i < n; i++) {
            t_atom a = av[i];
            // Dictionaries are cloned so the record owns its copy; other atoms are copied as they
            // are.
            if (atomisdictionary(av + i))
                atom_setobj(&a, dictionary_clone(static_cast<t_dictionary *>(atom_getobj(av + i))));
            atomarray_appendatom(made, &a);
        }
    }
    // If the new array cannot be made, the old initial value stays.
    if (!made)
        return NOX_ERR_OUT_OF_MEM;
    atomarray_flags(made, atomarray_getflags(made) | 1);
    if (x->initial_value)
        object_free(x->initial_value);
    x->initial_value = made;
    // Before the load step, the new initial value also becomes the record's blob value.
    if (!x->loaded) {
        long n = 0;
        t_atom *atoms = nullptr;
        atomarray_getatoms(made, &n, &atoms);
        param_object_parameter_setblobval(x, n, atoms);
    }
    return NOX_ERR_NONE;
}

t_noxerr get_initial_editable(void *t, void *, long *ac, t_atom **av) { return forward_get(rec(t), "parameter_initial_editable", ac, av); }
t_noxerr set_initial_editable(void *t, void *, long ac, t_atom *av) { return forward_set(rec(t), "parameter_initial_editable", ac, av); }

t_noxerr set_unitstyle(void *t, void *, long ac, t_atom *av)
{
    t_param_object *x = rec(t);
    if (ac > 0 && av && x->owner) {
        // The style is clamped into 0..10; for example, 14 stores 10, which is also the default
        // param_object_new gives. Without an owner, nothing changes.
        x->parameter_unitstyle = static_cast<int32_t>(std::clamp<t_atom_long>(atom_getlong(av), 0, 10));
        param_mode_update_enabled(x, false);
    }
    return NOX_ERR_NONE;
}

t_noxerr set_steps(void *t, void *, long ac, t_atom *av)
{
    t_param_object *x = rec(t);
    // Steps are only taken once the record has an owner and a value attribute.
    if (ac <= 0 || !av || !x->owner || !x->value_attribute)
        return NOX_ERR_NONE;
    // A negative count is stored as 0. The value is then re-applied so the new stepping takes
    // effect.
    x->parameter_steps = std::max<t_atom_long>(atom_getlong(av), 0);
    set_lval_again(x);
    return NOX_ERR_NONE;
}

t_noxerr set_units(void *t, void *, long ac, t_atom *av)
{
    std::string text = atoms_text(ac, av, 32767);
    // Empty text clears the units to _sym_nothing, unlike the name setters, which keep the old
    // text.
    rec(t)->parameter_units = text.empty() ? _sym_nothing : gensym(text.c_str());
    return NOX_ERR_NONE;
}

t_noxerr get_invisible(void *t, void *, long *ac, t_atom **av)
{
    t_param_object *x = rec(t);
    t_atom a;
    long v = x->parameter_invisible;
    // Blob and file never report "automated"; they read as "stored only".
    if (x->parameter_type >= PARAM_TYPE_BLOB && v == PARAM_VISIBLE_AUTOMATED)
        v = PARAM_VISIBLE_STOREDONLY;
    atom_setlong(&a, v);
    return param_give_atoms(ac, av, 1, &a);
}

t_noxerr set_invisible(void *t, void *, long ac, t_atom *av)
{
    t_param_object *x = rec(t);
    if (ac <= 0 || !av)
        return NOX_ERR_NONE;
    // The value is clamped into 0..2, so 5 stores 2. Blob and file then lose "automated".
    t_atom_long v = std::clamp<t_atom_long>(atom_getlong(av), 0, 2);
    if (x->parameter_type >= PARAM_TYPE_BLOB && v == PARAM_VISIBLE_AUTOMATED)
        v = PARAM_VISIBLE_STOREDONLY;
    x->parameter_invisible = static_cast<char>(v);
    param_mode_update_enabled(x, false);
    return NOX_ERR_NONE;
}

t_noxerr get_type_enable(void *t, void *, long *ac, t_atom **av)
{
    t_param_object *x = rec(t);
    // With an owner and a value attribute the value attribute answers; otherwise the local field
    // does.
    if (x->owner && x->value_attribute)
        return forward_get(x, "parameter_type_enable", ac, av);
    t_atom a;
    atom_setlong(&a, x->type_enable);
    return param_give_atoms(ac, av, 1, &a);
}

t_noxerr set_type_enable(void *t, void *, long ac, t_atom *av)
{
    t_param_object *x = rec(t);
    if (ac <= 0 || !av)
        return NOX_ERR_NONE;
    // The local field is always updated, so it still holds the value if no value attribute is
    // there to forward to.
    x->type_enable = static_cast<char>(atom_getlong(av));
    if (x->owner && x->value_attribute)
        return forward_set(x, "parameter_type_enable", ac, av);
    return NOX_ERR_NONE;
}

t_noxerr get_learning_mode(void *t, void *, long *ac, t_atom **av)
{
    t_param_object *x = rec(t);
    t_object *device = nullptr;
    int32_t mode = 0;
    // The plug device is looked up from the record itself. With no device, or a device without
    // "getlearningcolor", the mode is 0. The colour that call fills in is discarded.
    object_parameter_getplugdevice(&x->ob, &device);
    if (device) {
        double color[4] = {0., 0., 0., 0.};
        if (method m = zgetfn(device, S("getlearningcolor")))
            m(device, color, &mode);
    }
    t_atom a;
    atom_setlong(&a, mode);
    return param_give_atoms(ac, av, 1, &a);
}

t_noxerr set_mapping_index(void *t, void *, long ac, t_atom *av)
{
    t_param_object *x = rec(t);
    // Only a long atom is accepted. Anything else returns an error and keeps the old index.
    if (ac <= 0 || !av || atom_gettype(av) != atomtype_long)
        return NOX_ERR_GENERIC;
    t_atom_long index = atom_getlong(av);
    // A nonzero index that the hub already knows only draws a warning; it is still stored. Index 0
    // is never checked.
    if (index != 0 && x->owner) {
        if (t_object *hub = static_cast<t_object *>(object_parameter_get_hub(x->owner))) {
            t_atom_long answer = 0;
            param_hub_automappingindexexists(reinterpret_cast<t_param_hub *>(hub), index, &answer);
            if (answer)
                object_warn(x->owner, "Automapping index exists.");
        }
    }
    x->parameter_mapping_index = index;
    return NOX_ERR_NONE;
}

t_noxerr set_fileref_path(void *t, void *, long ac, t_atom *av)
{
    t_param_object *x = rec(t);
    // Only a symbol is accepted. The hub is then told the record's long name with the new path.
    if (ac <= 0 || !av || atom_gettype(av) != atomtype_sym)
        return NOX_ERR_NONE;
    x->parameter_fileref_path = atom_getsym(av);
    if (x->owner) {
        if (t_object *hub = static_cast<t_object *>(object_parameter_get_hub(x->owner)))
            param_hub_fileref_changed(reinterpret_cast<t_param_hub *>(hub), x->parameter_longname,
                                      x->parameter_fileref_path);
    }
    return NOX_ERR_NONE;
}

// ---- methods -------------------------------------------------------------------------------------

void *param_object_notify(t_param_object *x, t_symbol *, t_symbol *msg, void *sender, void *data)
{
    // The owner's free does not free the record: it becomes a placeholder that a later load step
    // can take over. The attached patcher's free only clears the pointer, so param_object_free
    // will not detach from it again.
    if (msg == _sym_free) {
        if (sender && sender == x->owner)
            param_object_bogusify(x, static_cast<t_object *>(sender));
        else if (sender && sender == x->attached_patcher) {
            object_detach_byptr(x, sender);
            x->attached_patcher = nullptr;
        }
    } else if (msg == S("loadbang_parameter") || msg == S("imbed")) {
        param_object_loadfn(x);
    } else if (msg == S("attr_modified") && sender && sender == x->owner) {
        t_symbol *name = nullptr;
        // The notice's data may be an attribute object or an object that answers "getname"; either
        // way the changed attribute's name comes out.
        if (data && attr_isattribute(data))
            name = static_cast<t_attr *>(data)->name;
        else if (data)
            name = static_cast<t_symbol *>(object_method(data, _sym_getname));
        // The box's varname is copied into the long name only when names are linked,
        // set_longname's own write is not in progress, and a value attribute exists. An empty
        // varname is ignored.
        if (name == S("varname") && x->parameter_linknames && !x->name_guard && x->value_attribute) {
            t_jbox *b = box_of(x->owner);
            if (b && b->b_name && b->b_name != _sym_nothing)
                object_attr_setsym(x->value_attribute, S("parameter_longname"), b->b_name);
        }
    } else if (msg == S("modified") && sender && sender == x->owner) {
        param_object_owner_modified(x);
    }
    return nullptr;
}

void *param_object_automate(t_param_object *x, void *notice)
{
    // Automation notices are passed on only while at least one client has registered through
    // parameter_autoclient_add.
    if (x->client_count > 0)
        object_notify(x, S("param_automate"), notice);
    return nullptr;
}

void *param_object_modulate(t_param_object *x, void *notice)
{
    if (x->client_count > 0)
        object_notify(x, S("param_modulate"), notice);
    return nullptr;
}

// Registering and unregistering just count. The notice forwarders test the count for > 0.
void *param_object_autoclient_add(t_param_object *x, void *) { x->client_count++; return nullptr; }
void *param_object_autoclient_remove(t_param_object *x, void *) { x->client_count--; return nullptr; }

void *param_object_new_gimme(t_symbol *, long argc, t_atom *argv)
{
    // The owner is the first atom when it is an object. Any other first atom makes a record with
    // no owner.
    t_object *owner = argc > 0 && argv && atom_gettype(argv) == atomtype_obj ? static_cast<t_object *>(atom_getobj(argv)) : nullptr;
    return param_object_new(owner);
}

// The callback for load_task, which set_longname queues so that a rename runs the load step again.
void param_object_load_task(void *x) { param_object_loadfn(rec(x)); }

// Attribute set-up helpers.
void add_offset(const char *name, const char *type, long flags, method get, method set, long offset)
{
    // The attribute reads and writes the field at `offset` unless a getter or setter is given.
    class_addattr(s_class, attr_offset_new(name, gensym(type), flags, get, set, offset));
}

void add_array(const char *name, long flags, method get, method set)
{
    // These attributes hold up to 256 atoms at offset 0. Their storage lies wholly in the given
    // accessors.
    class_addattr(s_class, attr_offset_array_new(name, gensym("atom"), 256, flags, get, set, 0, 0));
}

#define OFF(f) static_cast<long>(offsetof(t_param_object, f))

void make_labels()
{
    // Every display label is passed through gensym_tr once at start-up.
    static const char *const labels[] = {
        "Native (Type-based)", "Integer", "Floating-point", "Milliseconds", "Frequency (Hertz)",
        "Loudness (Decibels)", "Percent", "Stereo Pan", "Semitones", "Midi Note Names", "Custom",
        "Exponential", "Scale & Offset", "Float", "Int (0-255)", "Enum", "Blob", "File", "None",
        "Unipolar", "Bipolar", "Additive", "Absolute", "Automated and Stored", "Stored Only", "Hidden"};
    for (const char *l : labels)
        gensym_tr(l);
}

} // namespace

// ---- class -----------------------------------------------------------------------------------------

t_noxerr param_give_atoms(long *ac, t_atom **av, long n, const t_atom *atoms)
{
    // Without both output pointers there is nowhere to write, so the call fails.
    if (!ac || !av)
        return NOX_ERR_GENERIC;
    // A caller-supplied buffer (*ac > 0) receives at most *ac atoms: a buffer of 1 and two atoms
    // gives *ac 1.
    if (*ac > 0 && *av) {
        long k = std::min(*ac, n);
        for (long i = 0; i < k; i++)
            (*av)[i] = atoms[i];
        *ac = k;
        return NOX_ERR_NONE;
    }
    *ac = 0;
    *av = nullptr;
    // No atoms gives *ac 0, *av null and success.
    if (n <= 0)
        return NOX_ERR_NONE;
    *av = static_cast<t_atom *>(sysmem_newptr(static_cast<t_ptr_size>(n) * sizeof(t_atom)));
    if (!*av)
        return NOX_ERR_OUT_OF_MEM;
    for (long i = 0; i < n; i++)
        (*av)[i] = atoms[i];
    *ac = n;
    return NOX_ERR_NONE;
}

t_jbox *param_box_of(t_object *x)
{
    t_object *b = nullptr;
    // The box is the object stored under "#B" in the object's obex.
    if (x && object_obex_lookup(x, S("#B"), &b) == NOX_ERR_NONE && b)
        return reinterpret_cast<t_jbox *>(b);
    return nullptr;
}

t_object *param_patcher_of(t_object *x)
{
    if (!x)
        return nullptr;
    t_object *p = nullptr;
    // "#P" is tried first; failing that, the box's patcher is used.
    if (object_obex_lookup(x, S("#P"), &p) == NOX_ERR_NONE && p)
        return p;
    t_jbox *b = param_box_of(x);
    return b ? b->b_patcher : nullptr;
}

t_object *param_toplevel_of(t_object *patcher)
{
    // A null pointer or a non-patcher gives null rather than a top patcher.
    if (!patcher || !jpatcher_is_patcher(patcher))
        return nullptr;
    return &jpatcher_gettoppatcher(reinterpret_cast<t_jpatcher *>(patcher))->p_ob;
}

bool param_object_is(void *x)
{
    // Liveness is tested before the class is read, so a pointer taken from a name table is checked
    // before it is dereferenced.
    return x && nox_kernel_internal::is_live(x) && s_class && object_class(x) == s_class;
}

// The registry namespace under which param_nametable looks up the name tables.
t_symbol *param_namespace(void) { return S("\"parameter\""); }

void parameter_init(void)
{
    // The class is built only on the first call. Later calls redo just the labels, the hub and
    // tester classes, and param_global_get.
    if (!s_class) {
        s_class = class_new("param_object", as_method(param_object_new_gimme), as_method(param_object_free),
                            sizeof(t_param_object), nullptr, atomtype_gimme, 0);
        class_addmethod(s_class, as_method(param_object_notify), "notify", atomtype_private, 0);
        class_addmethod(s_class, as_method(param_object_automate), "param_automate", atomtype_private, 0);
        class_addmethod(s_class, as_method(param_object_modulate), "param_modulate", atomtype_private, 0);
        class_addmethod(s_class, as_method(param_object_autoclient_add), "parameter_autoclient_add", atomtype_private, 0);
        class_addmethod(s_class, as_method(param_object_autoclient_remove), "parameter_autoclient_remove", atomtype_private, 0);
        method none = nullptr;
        add_offset("parameter_order", "long", 0, none, as_method(set_order), OFF(parameter_order));
        // The index is opaque to users: neither readable nor settable by them.
        add_offset("parameter_index", "long", ATTR_GET_OPAQUE_USER | ATTR_SET_OPAQUE_USER, none, none, OFF(parameter_index));
        add_offset("parameter_linknames", "char", 0, none, none, OFF(parameter_linknames));
        add_offset("parameter_longname", "symbol", 0, none, as_method(set_longname), OFF(parameter_longname));
        // The script name has no field of its own. Its offset is the long name's, but both of its
        // accessors forward to the value attribute.
        add_offset("parameter_scriptname", "symbol", 0, as_method(get_scriptname), as_method(set_scriptname), OFF(parameter_longname));
        add_offset("parameter_shortname", "symbol", 0, none, as_method(set_shortname), OFF(parameter_shortname));
        add_offset("parameter_type", "int32", 0, none, as_method(set_type), OFF(parameter_type));
        add_offset("parameter_mmin", "float64", 0, as_method(get_mmin), as_method(set_mmin), OFF(parameter_mmin));
        add_offset("parameter_mmax", "float64", 0, as_method(get_mmax), as_method(set_mmax), OFF(parameter_mmax));
        add_offset("parameter_mval", "atom", 0, as_method(get_mval), as_method(set_mval), OFF(value_atom));
        add_array("parameter_enum", 0, as_method(get_enum), as_method(set_enum));
        add_array("parameter_range", 0, as_method(get_range), as_method(set_range));
        add_offset("parameter_lmin", "float64", 0, none, none, OFF(parameter_lmin));
        add_offset("parameter_lmax", "float64", 0, none, none, OFF(parameter_lmax));
        add_offset("parameter_lval", "float64", 0, as_method(get_lval), as_method(set_lval), OFF(parameter_lval));
        add_offset("parameter_modmode", "int32", 0, as_method(get_modmode), as_method(set_modmode), OFF(parameter_modmode));
        add_offset("parameter_modmin", "float64", 0, none, as_method(set_float_field), OFF(parameter_modmin));
        add_offset("parameter_modmax", "float64", 0, none, as_method(set_float_field), OFF(parameter_modmax));
        add_array("parameter_modrange", 0, as_method(get_modrange), as_method(set_modrange));
        add_offset("parameter_initial_enable", "char", 0, none, as_method(set_initial_enable), OFF(parameter_initial_enable));
        add_array("parameter_initial", 0, as_method(get_initial), as_method(set_initial));
        // Offset 0 is never used, since both accessors forward.
        add_offset("parameter_initial_editable", "char", 0, as_method(get_initial_editable), as_method(set_initial_editable), 0);
        add_offset("parameter_unitstyle", "int32", 0, none, as_method(set_unitstyle), OFF(parameter_unitstyle));
        add_offset("parameter_exponent", "float64", 0, none, none, OFF(parameter_exponent));
        add_offset("parameter_steps", "long", 0, none, as_method(set_steps), OFF(parameter_steps));
        add_offset("parameter_speedlim", "float64", 0, none, none, OFF(parameter_speedlim));
        add_offset("parameter_defer", "char", 0, none, none, OFF(parameter_defer));
        add_offset("parameter_units", "symbol", 0, none, as_method(set_units), OFF(parameter_units));
        add_offset("parameter_info", "symbol", 0, none, none, OFF(parameter_info));
        add_offset("parameter_bogus", "int32", 0, none, none, OFF(parameter_bogus));
        add_offset("parameter_focus", "char", 0, none, none, OFF(parameter_focus));
        // Focus is read-only to users.
        class_attr_addattr_parse(s_class, S("parameter_focus"), "readonly", gensym("long"), 0, "1");
        add_offset("parameter_annotation_name", "symbol", 0, none, none, OFF(parameter_annotation_name));
        add_offset("parameter_invisible", "char", 0, as_method(get_invisible), as_method(set_invisible), OFF(parameter_invisible));
        add_offset("parameter_type_enable", "char", 0, as_method(get_type_enable), as_method(set_type_enable), OFF(type_enable));
        add_offset("parameter_automation_value", "float64", 0, none, none, OFF(parameter_automation_value));
        add_offset("parameter_modulation_value", "float64", 0, none, none, OFF(parameter_modulation_value));
        add_offset("parameter_automation_state", "int32", 0, none, none, OFF(parameter_automation_state));
        add_offset("parameter_dirty", "char", 0, none, none, OFF(parameter_dirty));
        add_offset("parameter_assignment_text_midi", "symbol", 0, none, none, OFF(parameter_assignment_text_midi));
        add_offset("parameter_assignment_text_key", "symbol", 0, none, none, OFF(parameter_assignment_text_key));
        add_offset("parameter_assignment_text_macro", "symbol", 0, none, none, OFF(parameter_assignment_text_macro));
        // The learning mode cannot be set. Its getter always asks the plug device.
        add_offset("parameter_learning_mode", "int32", ATTR_SET_OPAQUE | ATTR_SET_OPAQUE_USER, as_method(get_learning_mode), none,
                   OFF(parameter_learning_mode));
        add_offset("parameter_mapping_index", "long", 0, none, as_method(set_mapping_index), OFF(parameter_mapping_index));
        add_offset("parameter_fileref_path", "symbol", ATTR_SET_OPAQUE_USER, none, as_method(set_fileref_path), OFF(parameter_fileref_path));
        add_offset("parameter_fileref_displaypath", "symbol", ATTR_SET_OPAQUE | ATTR_SET_OPAQUE_USER, none, none,
                   OFF(parameter_fileref_displaypath));
        add_offset("parameter_fileref_displayname", "symbol", ATTR_SET_OPAQUE | ATTR_SET_OPAQUE_USER, none, none,
                   OFF(parameter_fileref_displayname));
        // Registering in the nobox namespace lets object_parameter_lookup create records with
        // object_new_typed by class name.
        class_register(_sym_nobox, s_class);
    }
    make_labels();
    param_hub_initclass();
    param_tester_initclass();
    param_global_get();
}

void parameter_free(void)
{
    // Calls param_global_get and then param_global_release.
    param_global_get();
    param_global_release();
}

#undef OFF

// ---- creation and lifecycle ------------------------------------------------------------------------

t_param_object *param_object_new(t_object *owner)
{
    if (!s_class)
        return nullptr;
    auto *x = static_cast<t_param_object *>(object_alloc(s_class));
    if (!x)
        return nullptr;
    // The patcher is found from the owner before anything is stored on the record.
    t_object *patcher = patcher_of(owner);
    t_scheduler *sched = owner ? scheduler_fromobject(owner) : nullptr;
    if (!sched && patcher)
        sched = scheduler_fromobject(patcher);
    t_object *found = nullptr;
    // The "#S" entry is looked up on the owner first and then on its patcher, and stored on the
    // record.
    if (owner && (object_obex_lookup(owner, S("#S"), &found) == NOX_ERR_NONE ||
                  (patcher && object_obex_lookup(patcher, S("#S"), &found) == NOX_ERR_NONE)) && found)
        object_obex_storeflags(&x->ob, S("#S"), found, 2);
    (void)sched;
    x->owner = owner;
    // An index of -1 means none assigned; param_object_get_automation_state skips such records.
    x->parameter_index = -1;
    x->parameter_longname = x->parameter_shortname = _sym_nothing;
    // A new record covers 0..127 for its stored, live and modulation ranges.
    x->parameter_mmax = 127.;
    atom_setlong(&x->value_atom, 0);
    x->parameter_lmax = 127.;
    x->parameter_modmax = 127.;
    x->parameter_unitstyle = 10;
    x->parameter_exponent = 1.0;
    x->parameter_speedlim = 1.0;
    x->parameter_units = x->parameter_info = _sym_nothing;
    x->table_name = _sym_nothing;
    x->parameter_annotation_name = _sym_nothing;
    x->parameter_assignment_text_midi = x->parameter_assignment_text_key = x->parameter_assignment_text_macro = _sym_nothing;
    x->parameter_fileref_path = x->parameter_fileref_displaypath = x->parameter_fileref_displayname = _sym_nothing;
    x->box_path = nullptr;
    // The record starts marked as restored.
    x->restored = 1;
    x->defer_task = qelem_new(x, param_object_defer_task);
    critical_new(&x->value_lock);
    // Registered under a unique symbol in the nobox namespace; param_object_free unregisters it.
    object_register(_sym_nobox, symbol_unique(), x);
    // The owner is attached to the record here. param_object_free detaches both directions.
    if (owner)
        object_attach_byptr_register(owner, x, _sym_nobox);
    if (patcher) {
        // The record is attached to the patcher, so the patcher's free notice reaches the notify
        // handler.
        object_attach_byptr_register(x, patcher, _sym_nobox);
        x->attached_patcher = patcher;
    }
    // The load task is made last. It only runs when queued: by set_longname, or by the notify
    // handler's load messages through param_object_loadfn directly.
    x->load_task = qelem_new(x, param_object_load_task);
    return x;
}

void param_object_free(t_param_object *x)
{
    // The clock and the deferred task go first, so neither can fire on a half-freed record.
    if (x->speedlim_clock) {
        clock_free(x->speedlim_clock);
        x->speedlim_clock = nullptr;
    }
    if (x->defer_task) {
        qelem_free(x->defer_task);
        x->defer_task = nullptr;
    }
    if (x->owner) {
        object_detach_byptr(x, x->owner);
        object_detach_byptr(x->owner, x);
        t_object *kept = nullptr;
        // The owner's "_parameter" entry is removed only if it still points at this record; after
        // a take-over it may name another one.
        if (object_obex_lookup(x->owner, S("_parameter"), &kept) == NOX_ERR_NONE && kept == &x->ob)
            object_obex_chuck(x->owner, S("_parameter"));
        x->owner = nullptr;
    }
    if (x->attached_patcher) {
        // The hub drops every reference it holds to the record before the record goes.
        if (auto *hub = static_cast<t_param_hub *>(parameter_get_hub_for_patcher(x->attached_patcher, 0)))
            param_hub_forget(hub, x);
        object_detach_byptr(x, x->attached_patcher);
        x->attached_patcher = nullptr;
    }
    // Unregistered before the tables are cleaned, matching object_register in param_object_new.
    object_unregister(x);
    if (x->load_task) {
        qelem_free(x->load_task);
        x->load_task = nullptr;
    }
    if (x->enum_items) {
        object_free(x->enum_items);
        x->enum_items = nullptr;
    }
    if (x->initial_value) {
        object_free(x->initial_value);
        x->initial_value = nullptr;
    }
    // A record whose table name was cleared (a placeholder taken over by a load step) skips the
    // tables entirely.
    if (x->table_name && x->table_name != _sym_nothing) {
        t_hashtab *names = param_nametable(x->table_name);
        t_hashtab *reverse = param_reversetable(x->table_name);
        t_object *held = nullptr;
        // The name entry is removed only while it holds this record. The reverse table is keyed by
        // the record pointer cast to a symbol.
        if (names && hashtab_lookup(names, x->parameter_longname, &held) == NOX_ERR_NONE && held == &x->ob)
            hashtab_chuckkey(names, x->parameter_longname);
        if (reverse)
            hashtab_chuckkey(reverse, reinterpret_cast<t_symbol *>(x));
        x->table_name = _sym_nothing;
    }
    if (x->stored_value) {
        object_free(x->stored_value);
        x->stored_value = nullptr;
    }
    // The value lock is released last, after everything else the record holds.
    critical_free(x->value_lock);
}

void *object_parameter_lookup(t_object *owner, long create)
{
    if (!owner)
        return nullptr;
    t_object *found = nullptr;
    // An existing record stored on the owner is returned as it is, even when `create` is set.
    if (object_obex_lookup(owner, S("_parameter"), &found) == NOX_ERR_NONE && found)
        return found;
    if (!create)
        return nullptr;
    t_atom a;
    atom_setobj(&a, owner);
    auto *x = static_cast<t_param_object *>(object_new_typed(_sym_nobox, S("param_object"), 1, &a));
    if (!x) {
        object_error(owner, "%s: could not create parameter object", object_classname(owner)->name);
        return nullptr;
    }
    t_object *dict = nullptr;
    if (object_obex_lookup(owner, S("_parameter_dictionary"), &dict) == NOX_ERR_NONE && dict) {
        auto *d = reinterpret_cast<t_dictionary *>(dict);
        // These four go first because later keys depend on them. The type decides how set_initial
        // and set_range read their atoms, and the int range cap needs the type already set.
        static const char *const first[] = {"parameter_linknames", "parameter_type", "parameter_mmin", "parameter_mmax"};
        for (const char *k : first) {
            long ac = 0;
            t_atom *av = nullptr;
            if (dictionary_getatoms(d, gensym(k), &ac, &av) == NOX_ERR_NONE && ac > 0) {
                // A value that does not fit a float64 is dropped from the dictionary and not
                // applied.
                if (!param_atoms_fit(owner, gensym(k), _sym_float64, 1, av)) {
                    dictionary_deleteentry(d, gensym(k));
                    continue;
                }
                t_atom v;
                // The range bounds go in as floats; the link flag and the type go in as longs.
                if (std::strcmp(k, "parameter_mmin") == 0 || std::strcmp(k, "parameter_mmax") == 0)
                    atom_setfloat(&v, atom_getfloat(av));
                else
                    atom_setlong(&v, atom_getlong(av));
                object_attr_setvalueof(x, gensym(k), 1, &v);
                // Each applied key is deleted, so the loop over the remaining keys does not set it
                // twice.
                dictionary_deleteentry(d, gensym(k));
            }
        }
        long nkeys = 0;
        t_symbol **keys = nullptr;
        if (dictionary_getkeys(d, &nkeys, &keys) == NOX_ERR_NONE && keys) {
            for (long i = 0; i < nkeys; i++) {
                long ac = 0;
                t_atom *av = nullptr;
                auto *attr = reinterpret_cast<t_attr *>(object_attr_get(x, keys[i]));
                // Keys that name no attribute of the record are skipped.
                if (!attr)
                    continue;
                // A value the dictionary cannot give as atoms (a dictionary) is of the wrong kind.
                if (dictionary_getatoms(d, keys[i], &ac, &av) != NOX_ERR_NONE)
                    ac = 0, av = nullptr;
                // Each value is checked against its attribute's own type before it is set.
                if (param_atoms_fit(owner, keys[i], attr->type, ac, av))
                    object_attr_setvalueof(x, keys[i], ac, av);
            }
            dictionary_freekeys(d, nkeys, keys);
        }
        // The dictionary is used only once: it is removed from the owner and freed.
        object_obex_chuck(owner, S("_parameter_dictionary"));
        object_free(dict);
    } else {
        // An owner without a saved dictionary gets a blob record.
        object_attr_setlong(x, S("parameter_type"), PARAM_TYPE_BLOB);
    }
    // The record is attached to the owner, so the owner's free, attr_modified and modified notices
    // reach param_object_notify.
    object_attach_byptr_register(x, owner, _sym_box);
    object_obex_storeflags(owner, S("_parameter"), &x->ob, 2);
    return x;
}

// ---- names ------------------------------------------------------------------------------------------

t_symbol *param_object_patcher_to_hashtab_name(t_object *patcher)
{
    if (!patcher)
        return _sym_nothing;
    // The name depends on the address alone, and the load steps of one patcher's records ask for
    // it one after the other: the last one made on this thread is kept (symbols are never freed).
    static thread_local t_object *last_patcher = nullptr;
    static thread_local t_symbol *last_name = nullptr;
    if (patcher == last_patcher && last_name)
        return last_name;
    // "__parameter_" and the address as printf's %p writes it ("0x" and lower-case hex), by hand.
    char text[64] = "__parameter_0x";
    size_t len = std::strlen(text);
    // std::to_chars in base 16 writes lower-case digits with no prefix, so a patcher at 0x1a2b
    // gives "__parameter_0x1a2b".
    auto made = std::to_chars(text + len, text + sizeof text - 1, reinterpret_cast<uintptr_t>(patcher), 16);
    *made.ptr = 0;
    last_name = gensym(text);
    last_patcher = patcher;
    return last_name;
}

t_hashtab *param_nametable(t_symbol *tablename)
{
    // Empty or null table names give null rather than a lookup.
    if (!tablename || tablename == _sym_nothing)
        return nullptr;
    return static_cast<t_hashtab *>(object_findregistered(param_namespace(), tablename));
}

t_hashtab *param_reversetable(t_symbol *tablename)
{
    if (!tablename || tablename == _sym_nothing)
        return nullptr;
    // The reverse table is kept in the table name symbol's `thing` slot.
    return reinterpret_cast<t_hashtab *>(tablename->thing);
}

namespace {

// The top-level patcher of the owner's patcher; a record without a table name takes that
// patcher's.
t_object *toplevel_naming(t_param_object *x, t_object *patcher)
{
    // (No further comment; the existing comment covers it.)
    t_object *top = param_toplevel_of(patcher);
    if (top && (!x->table_name || x->table_name == _sym_nothing))
        x->table_name = param_object_patcher_to_hashtab_name(top);
    return top;
}

// 1 when a patcher between the owner's and the top-level one (that one excluded) was read from a
// file.
long readonly_below(t_object *p)
{
    if (!p || !jpatcher_is_patcher(p))
        return 0;
    auto *jp = reinterpret_cast<t_jpatcher *>(p);
    t_jpatcher *top = jpatcher_gettoppatcher(jp);
    // The walk stops at the top-level patcher without checking it. The bound of 4096 levels ends
    // the walk even if the parent chain never reaches the top.
    for (int depth = 0; jp && jp != top && depth < 4096; depth++) {
        t_symbol *path = object_attr_getsym(jp, S("filepath"));
        // Any non-empty "filepath" on a patcher in the walk marks the record read-only.
        if (path && path != _sym_nothing && path->name[0])
            return 1;
        jp = jpatcher_getparentpatcher(jp);
    }
    return 0;
}

} // namespace

t_object *param_object_toplevelpatcher(t_param_object *x) { return toplevel_naming(x, patcher_of(x->owner)); }

t_symbol *param_object_get_boxpath(t_param_object *x)
{
    // box_of accepts a null owner, so both cases give _sym_nothing.
    t_jbox *b = box_of(x->owner);
    if (!x->owner || !b)
        return _sym_nothing;
    return jbox_get_boxpath(b);
}

long param_object_determine_readonly(t_param_object *x) { return readonly_below(patcher_of(x->owner)); }

void param_object_get_automation_state(t_param_object *x)
{
    // Records without an owner or with no assigned index (-1) keep their state.
    if (!x->owner || x->parameter_index < 0)
        return;
    t_object *device = nullptr;
    object_parameter_getplugdevice(x->owner, &device);
    if (!device)
        return;
    t_atom arg, answer;
    atom_setlong(&arg, x->parameter_index);
    // The answer starts as a symbol, so a device that writes nothing back leaves a non-long
    // answer, and the state becomes 0.
    atom_setlong(&answer, 0);
    atom_setsym(&answer, _sym_nothing);
    object_method_typed(device, S("getparameterstate"), 1, &arg, &answer);
    x->parameter_automation_state = atom_gettype(&answer) == atomtype_long ? static_cast<int32_t>(atom_getlong(&answer)) : 0;
}

void parameter_atom_fix_objects(const t_atom *in, t_atom *out, long freesource)
{
    if (!in || !out)
        return;
    // A non-object atom is copied unchanged.
    if (atom_gettype(in) != atomtype_obj) {
        *out = *in;
        return;
    }
    t_object *o = static_cast<t_object *>(atom_getobj(in));
    // A string object becomes a symbol of its text and is freed only when `freesource` is set.
    if (o && atomisstring(in)) {
        const char *text = string_getptr(reinterpret_cast<t_string *>(o));
        atom_setsym(out, text ? gensym(text) : _sym_nothing);
        if (freesource)
            object_free(o);
    } else if (o && atomisdictionary(in)) {
        // A dictionary becomes a clone that the caller owns and must free. param_object_loadfn
        // frees its clones after reading.
        atom_setobj(out, dictionary_clone(reinterpret_cast<t_dictionary *>(o)));
    } else {
        // Any other object, including null, becomes _sym_nothing.
        atom_setsym(out, _sym_nothing);
    }
}

t_object *parameter_jpatcher_get_box(t_object *patcher, long *via_assoc)
{
    if (via_assoc)
        *via_assoc = 0;
    if (!patcher || !jpatcher_is_patcher(patcher))
        return nullptr;
    auto *p = reinterpret_cast<t_jpatcher *>(patcher);
    // A patcher with its own box answers directly, and `via_assoc` stays 0.
    if (p->p_box)
        return p->p_box;
    // "getassoc" writes the associated object through its argument (it answers nothing).
    t_object *assoc = nullptr;
    object_method(patcher, S("getassoc"), &assoc);
    t_jbox *b = assoc ? box_of(assoc) : nullptr;
    // `via_assoc` is set to 1 only when the box came from the associated object.
    if (b && via_assoc)
        *via_assoc = 1;
    return b ? &b->b_ob : nullptr;
}

namespace {

// The reverse table's name for the record, or null.
t_symbol *reverse_name(t_hashtab *reverse, t_param_object *x)
{
    t_symbol *name = nullptr;
    // The reverse table maps the record pointer, cast to a symbol key, to the long name it was
    // last stored under.
    if (reverse && hashtab_lookupsym(reverse, reinterpret_cast<t_symbol *>(x), &name) == NOX_ERR_NONE)
        return name;
    return nullptr;
}

// Takes the record's old name out of both tables (the record itself stays).
void drop_old_name(t_hashtab *names, t_hashtab *reverse, t_param_object *x, t_symbol *keep)
{
    t_symbol *old = reverse_name(reverse, x);
    // Nothing is dropped when the record has no old name, or when it is the name being kept, so
    // reloading under the same name keeps both entries.
    if (!old || old == keep)
        return;
    t_object *held = nullptr;
    // The name entry goes only while it still holds this record; another record may own that name
    // by now.
    if (names && hashtab_lookup(names, old, &held) == NOX_ERR_NONE && held == &x->ob)
        hashtab_chuckkey(names, old);
    hashtab_chuckkey(reverse, reinterpret_cast<t_symbol *>(x));
}

// "base[n]" (the base is at most 256 bytes), written by hand: a name search makes about ten of
// these per load step, and formatting through printf cost more than the rest of the probe.
t_symbol *variant_name(const char *base, size_t baselen, t_atom_long n)
{
    char text[300];
    // The base is cut to 268 bytes, leaving room for the brackets, the digits and the terminator.
    // For example, "gain" and 3 give "gain[3]".
    size_t len = std::min(baselen, sizeof text - 32);
    std::memcpy(text, base, len);
    text[len++] = '[';
    // The digits must end two bytes early, leaving space for ']' and the terminating zero.
    auto made = std::to_chars(text + len, text + sizeof text - 2, static_cast<long long>(n));
    len = static_cast<size_t>(made.ptr - text);
    text[len++] = ']';
    text[len] = 0;
    return gensym(text);
}

// The variant names of the base last searched on this thread, by number. A search probes about
// ten numbers between 1 and the table's size, and the next search of the same base (the usual
// case: objects copied under one name) mostly the same ones; making each by its text looked it
// up in the program's symbol table, a cold probe each time. Symbols are never freed, so the
// kept pointers stay valid; the names are exactly those variant_name makes.
// The record is trivially destructible, so it stays usable to the thread's very end: a load step
// can run while the thread's thread-locals are destroyed (from the destructor of another one, or
// on the main thread from a static destructor at exit). Its array is released by
// `VariantNamesRelease` at thread exit, which also closes it: a search after that makes its names
// without keeping them.
struct VariantNames {
    // The length is held in baselen, not by a terminator.
    char base[256]; // the base is at most 256 bytes (param_object_free_variant)
    size_t baselen;
    // Grown with realloc and released with free by VariantNamesRelease.
    t_symbol **bynumber; // room for `room`; the first `count` are this base's, null where not made yet
    size_t count;
    size_t room;
    bool closed;
};
static_assert(std::is_trivially_destructible_v<VariantNames>);

// Starts empty and open: no base, no array, closed false.
thread_local VariantNames t_kept_variants = {};

struct VariantNamesRelease {
    // Runs at thread exit, only on threads that reached the cache. Setting `closed` makes any
    // later search on the thread bypass the cache.
    ~VariantNamesRelease()
    {
        std::free(t_kept_variants.bynumber);
        t_kept_variants.bynumber = nullptr;
        t_kept_variants.count = 0;
        t_kept_variants.room = 0;
        t_kept_variants.baselen = 0;
        t_kept_variants.closed = true;
    }
};

// Negative numbers and numbers of 65536 or more bypass the cache, which bounds the array at 65536
// pointers.
constexpr t_atom_long kKeptVariants = 1 << 16;

// "base[n]" as variant_name makes it, from this thread's kept names. The kept base is checked at
// every call: releasing a placeholder during a search can run another search on this thread.
t_symbol *kept_variant(const char *base, size_t len, t_atom_long n)
{
    VariantNames &kept = t_kept_variants;
    // Capped at 256 so the base copy fits `kept.base`.
    len = std::min(len, sizeof kept.base);
    if (kept.closed || n < 0 || n >= kKeptVariants)
        return variant_name(base, len, n);
    // Constructed the first time this line runs, after the closed check, so a thread that never
    // caches never registers a destructor.
    static thread_local VariantNamesRelease release; // made at the thread's first search
    (void)release;
    // A new base resets the count but keeps the allocated room, so "gain" then "level" reuses the
    // same array.
    if (kept.baselen != len || std::memcmp(kept.base, base, len) != 0) {
        std::memcpy(kept.base, base, len);
        kept.baselen = len;
        kept.count = 0;
    }
    size_t i = static_cast<size_t>(n);
    if (i >= kept.count) {
        // The array grows to at least double: count 0 and n 5 give 6 slots; count 6 and n 6 give
        // 12.
        size_t count = std::max<size_t>(i + 1, 2 * kept.count);
        if (count > kept.room) {
            auto *grown = static_cast<t_symbol **>(std::realloc(kept.bynumber, count * sizeof(t_symbol *)));
            // A failed realloc leaves the old array intact and makes the name without keeping it.
            if (!grown)
                return variant_name(base, len, n);
            kept.bynumber = grown;
            kept.room = count;
        }
        // New slots start null and are filled only when asked for.
        std::fill(kept.bynumber + kept.count, kept.bynumber + count, nullptr);
        kept.count = count;
    }
    t_symbol *&s = kept.bynumber[i];
    // The name is made from the kept base, which matches `base` after the check above.
    if (!s)
        s = variant_name(kept.base, kept.baselen, n);
    return s;
}

t_atom_long round_probe(t_atom_long a, t_atom_long b)
{
    // The midpoint, rounded half up for positive sums: (1, 4) gives 3 and (1, 3) gives 2.
    return static_cast<t_atom_long>(std::trunc((static_cast<double>(a) + static_cast<double>(b)) / 2. + 0.5));
}

// Bogus statuses of 2 and 3 (set by param_object_bogusify) mark placeholders that a search or load
// step may reclaim.
bool is_placeholder(t_object *o) { return param_object_is(o) && reinterpret_cast<t_param_object *>(o)->parameter_bogus >= 2; }

} // namespace

t_symbol *param_object_free_variant(t_param_object *x, t_hashtab *names, t_hashtab *reverse, t_symbol *candidate,
                                    bool *adopted)
{
    *adopted = false;
    // The base: the text before the first "[", at most 256 bytes.
    const char *text = candidate->name;
    // The base is the text before the first '[', searched within 256 bytes: "gain[2]" gives
    // "gain".
    size_t len = strnlen(text, 256);
    if (const void *bracket = std::memchr(text, '[', len))
        len = static_cast<size_t>(static_cast<const char *>(bracket) - text);
    // The range runs 10 past the table's size, so the upper end is always above the number of
    // entries.
    t_atom_long low = 1, high = hashtab_getsize(names) + 10;
    t_atom_long probe = round_probe(low, high);
    // Halves the range: a taken name moves the search up, a free one moves it down, and the last
    // free probe is returned once the bounds cross. With "gain[1]".."gain[3]" taken and 3 entries:
    // the probes run 7, 4, 2, 3, 4, and the result is "gain[4]".
    for (;;) {
        t_symbol *name = kept_variant(text, len, probe);
        t_object *held = nullptr;
        bool taken = hashtab_lookup(names, name, &held) == NOX_ERR_NONE && held;
        // (No further comment; the existing comment covers it.)
        if (taken && held == &x->ob) {
            // The record already holds this variant (it was renamed to a name that collides):
            // it keeps it.
            *adopted = true;
            return name;
        }
        if (taken && is_placeholder(held)) {
            // The placeholder's reverse key is removed before the delete, which frees it.
            if (reverse)
                hashtab_chuckkey(reverse, reinterpret_cast<t_symbol *>(held));
            hashtab_delete(names, name); // releases the placeholder
            taken = false;
        }
        if (!taken) {
            high = probe - 1;
            if (low <= high) {
                probe = round_probe(low, high);
                continue;
            }
            return name;
        }
        // After a taken probe the upper bound is kept above the lower one, so the search goes on
        // climbing until it meets a free name.
        if (high <= low)
            high = low + 1;
        low = probe + 1;
        probe = round_probe(high, low);
    }
}

void param_object_loadfn(t_param_object *x)
{
    // Without a table name the next call works it out for the top-level patcher it finds.
    bool hadtablename = x->table_name && x->table_name != _sym_nothing;
    // The owner's own patcher is kept for the read-only walk below; the top patcher is used for
    // naming.
    t_object *patcher = patcher_of(x->owner);
    t_object *top = toplevel_naming(x, patcher);
    // A record outside any patcher tree is left unloaded.
    if (!top)
        return;
    // A placeholder that has never loaded does not load.
    if (x->parameter_bogus != 0 && !x->loaded)
        return;
    // A loaded record already attached to its top patcher does nothing. This is why set_longname
    // clears `loaded` to force a rename through.
    if (x->attached_patcher == top && x->loaded)
        return;
    bool moved = x->attached_patcher != top;
    // A record whose top patcher changed re-attaches to the new one, so that patcher's free
    // reaches the notify handler.
    if (moved) {
        if (x->attached_patcher)
            object_detach_byptr(x, x->attached_patcher);
        object_attach_byptr_register(x, top, _sym_nobox);
        x->attached_patcher = top;
    }
    // The hub is created for the top patcher if it has none yet.
    auto *hub = static_cast<t_param_hub *>(parameter_get_hub_for_patcher(top, 1));
    if (!hub)
        post("missing phub in loadfn\n");
    // The speed-limit clock is made when a limit first holds an output back (most records never
    // need one); a load drops the clock of an earlier one, with anything it had pending.
    if (t_clock *before = std::atomic_ref<t_clock *>(x->speedlim_clock).exchange(nullptr))
        clock_free(before);
    t_scheduler *sched = hub ? param_hub_getscheduler(hub) : nullptr;
    // Without a hub scheduler the global one is used.
    x->speedlim_scheduler = sched ? sched : scheduler_getglobal(0);

    // A record that moved takes the new top's table name. toplevel_naming already filled an empty
    // name, so hadtablename tells a moved record from a new one.
    if ((moved && hadtablename) || !x->table_name || x->table_name == _sym_nothing)
        x->table_name = param_object_patcher_to_hashtab_name(top);
    t_hashtab *names = param_nametable(x->table_name);
    if (!names)
        post("missing htab in loadfn\n");
    t_hashtab *reverse = param_reversetable(x->table_name);
    if (!reverse)
        post("missing rtab in loadfn\n");

    // The old names are kept to decide, at the end, which attribute notices to send.
    t_symbol *oldlong = x->parameter_longname, *oldshort = x->parameter_shortname;
    t_symbol *candlong = x->parameter_longname, *candshort = x->parameter_shortname;
    t_atom_long neworder = -1;
    bool hasorder = false;
    if (hub) {
        // The hub may hold saved names for this record: the long name, the short name and the
        // order, in that order. The returned array is the caller's to free.
        if (t_atomarray *saved = param_hub_getnamesforrecord(hub, x)) {
            long n = 0;
            t_atom *atoms = nullptr;
            atomarray_getatoms(saved, &n, &atoms);
            t_atom fixed[3];
            for (long i = 0; i < n && i < 3; i++)
                parameter_atom_fix_objects(atoms + i, fixed + i, 0);
            if (n >= 1 && atom_gettype(fixed) == atomtype_sym)
                candlong = atom_getsym(fixed);
            if (n >= 2 && atom_gettype(fixed + 1) == atomtype_sym)
                candshort = atom_getsym(fixed + 1);
            if (n >= 3) {
                neworder = atom_getlong(fixed + 2);
                hasorder = true;
            }
            for (long i = 0; i < n && i < 3; i++)
                if (atom_gettype(fixed + i) == atomtype_obj)
                    object_free(atom_getobj(fixed + i));
            object_free(saved);
        }
    }
    bool generated = false;
    // A record with no long name takes its box's varname. Failing that, it gets a unique box name
    // built from the owner's class name. `generated` forces the long-name notice at the end.
    if (!x->parameter_longname || x->parameter_longname == _sym_nothing) {
        t_jbox *b = box_of(x->owner);
        t_symbol *made = b ? jbox_get_varname(b) : nullptr;
        if (!made || made == _sym_nothing) {
            if (!b || !made || made == _sym_nothing)
                made = jpatcher_uniqueboxname(reinterpret_cast<t_jpatcher *>(top), object_classname(x->owner));
        }
        x->parameter_longname = candlong = made ? made : _sym_nothing;
        generated = true;
    }
    // If the hub's saved long name is empty, the record's own name is the candidate.
    if (!candlong || candlong == _sym_nothing)
        candlong = x->parameter_longname;

    t_param_object *takenover = nullptr;
    t_object *held = nullptr;
    bool found = names && hashtab_lookup(names, candlong, &held) == NOX_ERR_NONE && held;
    // Already registered under this name, the record just becomes loaded. This skips the
    // short-name, order and initial-value steps below.
    if (found && held == &x->ob) {
        x->loaded = 1;
        return;
    }
    // A placeholder under the name is taken over. The record's old name is dropped; status 2
    // copies the placeholder's settings (status 3, from a "replace" transaction, does not); the
    // placeholder loses its entries and table name, so its free will not touch the tables.
    if (found && is_placeholder(held)) {
        auto *other = reinterpret_cast<t_param_object *>(held);
        drop_old_name(names, reverse, x, candlong);
        if (other->parameter_bogus == 2)
            param_object_copy(other, x);
        x->parameter_bogus = 0;
        hashtab_chuckkey(names, candlong);
        if (reverse)
            hashtab_chuckkey(reverse, reinterpret_cast<t_symbol *>(other));
        other->table_name = _sym_nothing;
        store_owner_parameter(x);
        takenover = other;
    } else {
        // A live record already holds the name, so this one takes a free "name[n]" variant.
        if (found) {
            bool adopted = false;
            candlong = param_object_free_variant(x, names, reverse, candlong, &adopted);
        }
        if (reverse)
            drop_old_name(names, reverse, x, candlong);
    }

    // Step 10: the names.
    x->parameter_longname = candlong;
    // The short name comes from the hub's saved names when those were found.
    if (x->parameter_shortname != candshort)
        x->parameter_shortname = candshort;
    // An empty short name falls back to the long name.
    if (!x->parameter_shortname || x->parameter_shortname == _sym_nothing)
        x->parameter_shortname = x->parameter_longname;
    // The saved order replaces the current one only when it is non-negative and different.
    if (hasorder && neworder >= 0 && neworder != x->parameter_order)
        x->parameter_order = neworder;
    // The read-only flag decides whether a later param_object_copy from this record carries its
    // settings.
    x->read_only = static_cast<char>(readonly_below(patcher));
    if (reverse)
        hashtab_storeflags(reverse, reinterpret_cast<t_symbol *>(x), reinterpret_cast<t_object *>(candlong), 2);
    if (names) {
        held = nullptr;
        // The name entry is stored only if it does not already hold this record.
        if (hashtab_lookup(names, candlong, &held) != NOX_ERR_NONE || held != &x->ob)
            hashtab_store(names, candlong, &x->ob);
    }

    if (takenover) {
        // The hub's current data moves to this record before the placeholder is freed.
        if (hub)
            param_hub_substitute_curdata(hub, takenover, x);
        object_free(takenover);
    }

    // `loaded` is set before the value is applied, so set_lval accepts values from here on.
    x->loaded = 1;
    param_object_parameter_do_lval_set(x, x->parameter_lval);

    if (x->initial_value && x->parameter_initial_enable) {
        t_object *device = nullptr;
        object_parameter_getplugdevice(x->owner, &device);
        // The initial value is applied when there is no plug device. With a device, it is applied
        // only if the owner is not automated and either the hub has gathered or the record is
        // hidden.
        bool apply = !device;
        if (!apply && !object_parameter_is_automated(x->owner))
            apply = (hub && param_hub_has_gathered(hub)) || x->parameter_invisible == PARAM_VISIBLE_HIDDEN;
        if (apply) {
            long n = 0;
            t_atom *atoms = nullptr;
            atomarray_getatoms(x->initial_value, &n, &atoms);
            // It goes through the parameter_mval attribute, so it reaches the owner's "valueof".
            if (n > 0)
                object_attr_setvalueof(x, S("parameter_mval"), n, atoms);
        }
    }
    param_object_get_automation_state(x);
    // The names' notifications, as touching the attributes sends them, through the class's
    // attribute objects found once (a record has no attributes of its own by these names).
    static t_object *const longattr = class_attr_get(s_class, S("parameter_longname"));
    static t_object *const shortattr = class_attr_get(s_class, S("parameter_shortname"));
    // The long-name notice also goes out for a generated name that happens to equal the old one.
    if ((x->parameter_longname != oldlong || generated) && longattr)
        object_notify(x, _sym_attr_modified, longattr);
    if (x->parameter_shortname != oldshort && shortattr)
        object_notify(x, _sym_attr_modified, shortattr);
}

// ---- bogus, copy ---------------------------------------------------------------------------------------

void param_object_bogusify(t_param_object *x, t_object *sender)
{
    // The sender is the owner being freed; both attachments between record and owner end here.
    if (sender)
        object_detach_byptr(x, sender);
    if (x->owner)
        object_detach_byptr(x->owner, x);
    // The default placeholder status is 2. It becomes 3 when the patcher's current top undo
    // transaction is named "replace", in its localized text or plain.
    int32_t status = 2;
    t_object *p = patcher_of(x->owner);
    if (p && jpatcher_is_patcher(p)) {
        auto *controller = reinterpret_cast<t_jpatchercontroller *>(reinterpret_cast<t_jpatcher *>(p)->p_controller);
        t_jundo_commandgroup *g = controller ? jpatchercontroller_toptransaction(controller) : nullptr;
        if (g && g->g_name) {
            t_symbol *replace = nullptr;
            localize_lookupstring(S("transactions"), S("replace"), &replace);
            if (!replace)
                replace = S("replace");
            if (std::strcmp(g->g_name, replace->name) == 0)
                status = 3;
        }
    }
    if (x->owner) {
        // The box path is read while the owner is still set, since param_object_get_boxpath needs
        // it.
        x->box_path = param_object_get_boxpath(x);
        x->owner = nullptr;
    }
    x->parameter_bogus = status;
    // The hub is told a placeholder now exists in the attached patcher's tree.
    if (x->attached_patcher)
        param_hub_placeholder_made(static_cast<t_param_hub *>(parameter_get_hub_for_patcher(x->attached_patcher, 0)));
}

namespace {

// A null array gives null rather than a clone.
t_atomarray *clone_array(t_atomarray *a) { return a ? atomarray_clone(a) : nullptr; }

} // namespace

void param_object_copy(t_param_object *from, t_param_object *to)
{
    // Names, index, assignments, mapping and file reference always pass to the target.
    to->parameter_order = from->parameter_order;
    to->parameter_longname = from->parameter_longname;
    to->parameter_shortname = from->parameter_shortname;
    to->parameter_index = from->parameter_index;
    to->parameter_automation_state = from->parameter_automation_state;
    to->parameter_dirty = from->parameter_dirty;
    to->parameter_assignment_text_midi = from->parameter_assignment_text_midi;
    to->parameter_assignment_text_key = from->parameter_assignment_text_key;
    to->parameter_assignment_text_macro = from->parameter_assignment_text_macro;
    to->parameter_learning_mode = from->parameter_learning_mode;
    to->parameter_mapping_index = from->parameter_mapping_index;
    to->parameter_fileref_path = from->parameter_fileref_path;
    to->parameter_fileref_displaypath = from->parameter_fileref_displaypath;
    to->parameter_fileref_displayname = from->parameter_fileref_displayname;
    // The settings pass only when the source was not read-only.
    if (!from->read_only) {
        to->parameter_type = from->parameter_type;
        to->type_enable = from->type_enable;
        to->parameter_mmin = from->parameter_mmin;
        to->parameter_mmax = from->parameter_mmax;
        if (to->enum_items)
            object_free(to->enum_items);
        // Arrays are cloned so that each record owns and frees its own.
        to->enum_items = clone_array(from->enum_items);
        to->enum_count = from->enum_count;
        to->parameter_lmin = from->parameter_lmin;
        to->parameter_lmax = from->parameter_lmax;
        to->parameter_modmode = from->parameter_modmode;
        to->parameter_modmin = from->parameter_modmin;
        to->parameter_modmax = from->parameter_modmax;
        to->parameter_initial_enable = from->parameter_initial_enable;
        if (to->initial_value)
            object_free(to->initial_value);
        to->initial_value = clone_array(from->initial_value);
        to->initial_applied = from->initial_applied;
        to->parameter_unitstyle = from->parameter_unitstyle;
        to->parameter_exponent = from->parameter_exponent;
        to->parameter_steps = from->parameter_steps;
        to->parameter_speedlim = from->parameter_speedlim;
        to->parameter_defer = from->parameter_defer;
        to->parameter_units = from->parameter_units;
        to->parameter_info = from->parameter_info;
        to->parameter_annotation_name = from->parameter_annotation_name;
        to->parameter_invisible = from->parameter_invisible;
        // A source without a stored value leaves the target's stored value in place.
        if (from->stored_value) {
            if (to->stored_value)
                object_free(to->stored_value);
            to->stored_value = atomarray_clone(from->stored_value);
        }
    }
    // The target counts as loaded, so set_lval accepts values at once.
    to->loaded = 1;
}

int param_object_compare(const t_param_object *a, const t_param_object *b)
{
    // Records sort by order first: order 1 comes before order 2 whatever the names.
    if (a->parameter_order != b->parameter_order)
        return a->parameter_order < b->parameter_order ? -1 : 1;
    // Equal orders fall back to the long names, with a null name read as "". For example, "amp"
    // sorts before "gain".
    const char *na = a->parameter_longname ? a->parameter_longname->name : "";
    const char *nb = b->parameter_longname ? b->parameter_longname->name : "";
    return std::strcmp(na, nb);
}
