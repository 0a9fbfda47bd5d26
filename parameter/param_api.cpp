// The parameter interface offered to external objects: the info codes shared by getinfo, setinfo
// and the notification filter, the method wrapping that lets a class see its own messages in
// parameter mode with its default wrappers, and the small record-side helpers.
#include <cstdarg>
#include <cstring>
#include <string>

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
#include "jpatcherlib/model/jpatcher.h"
#include "jpatcherlib/model/jpatcher_accessors.h"
#include "parameter/param_hub.h"
#include "parameter/param_object.h"
#include "parameter/param_value_internal.h"
#include "parameter/parameter.h"

using nox_kernel_internal::as_method;

namespace {

#define S(text) PARAM_SYM(text)

// A method pointer called with the signature it was made from.
template <class F> F as_fn(method m) { return reinterpret_cast<F>(reinterpret_cast<void (*)()>(m)); }

// The record attribute of each info code; null for the codes that name none.
const char *const k_codes[] = {
    "parameter_mval", "parameter_type", "parameter_type_enable", "parameter_order", "parameter_longname",
    "parameter_shortname", "parameter_mmin", "parameter_mmax", "parameter_enum", "parameter_modmode",
    "parameter_modmin", "parameter_modmax", "parameter_initial_enable", "parameter_initial",
    "parameter_initial_editable", "parameter_unitstyle", "parameter_exponent", "parameter_steps",
    "parameter_speedlim", nullptr, "parameter_units", "parameter_info", "parameter_focus", "parameter_invisible",
    "parameter_automation_value", "parameter_automation_state", "parameter_modulation_value", "parameter_dirty",
    "parameter_assignment_text_midi", "parameter_assignment_text_key", "parameter_assignment_text_macro",
    "parameter_learning_mode", "parameter_fileref_path", "parameter_fileref_displaypath",
    "parameter_fileref_displayname", "devicestatechanged", "parameter_defer", "parameter_mapping_index"};
// One slot per info code, the null one included, so a code is simply an index into k_codes; for
// example "parameter_initial" sits at index 13 and the table holds 38 entries.
constexpr long k_codecount = static_cast<long>(sizeof k_codes / sizeof k_codes[0]);

// The symbols of the codes' attributes and of their dummies ("_" and the name), made once:
// a user-interface object runs the notification filter for every change of its record.
struct CodeSymbols {
    // Indexed by code like k_codes; the slot whose k_codes entry is null stays null here.
    t_symbol *name[k_codecount];
    // The dummy of "parameter_mmax" is "_parameter_mmax", which the notification filter touches on
    // the object itself.
    t_symbol *dummy[k_codecount];
    CodeSymbols()
    {
        for (long i = 0; i < k_codecount; i++) {
            name[i] = k_codes[i] ? gensym(k_codes[i]) : nullptr;
            dummy[i] = k_codes[i] ? gensym((std::string("_") + k_codes[i]).c_str()) : nullptr;
        }
    }
};

const CodeSymbols &code_symbols()
{
    // A function-local static is built on the first call only, and C++ makes that first
    // construction happen once even under concurrent calls.
    static const CodeSymbols made;
    return made;
}

// Finds a code by comparing interned symbol pointers, so a name that is not one of the listed
// attributes yields -1.
long code_of(t_symbol *name)
{
    // Checked first so the null slot can never match a null name.
    if (!name)
        return -1;
    const CodeSymbols &c = code_symbols();
    for (long i = 0; i < k_codecount; i++)
        if (c.name[i] == name)
            return i;
    return -1;
}

// Codes whose change marks the patcher dirty (13, the initial value, only while it is enabled).
bool marks_dirty(long code)
{
    // Code 13 is left out on purpose: the caller adds it only while the record's initial value is
    // enabled; codes such as 0, 2 and 14 never dirty the patcher.
    switch (code) {
    case 1: case 3: case 4: case 5: case 6: case 7: case 8: case 9: case 10: case 11: case 12:
    case 15: case 16: case 17: case 18: case 20: case 21: case 23: case 24: case 26: case 32: case 36: case 37:
        return true;
    default:
        return false;
    }
}

// The record of an object in parameter mode, or null.
t_param_object *parameter_record(t_object *x) { return param_mode_on(x) ? param_record_of(x) : nullptr; }

} // namespace

// Out-of-range codes and the nameless slot give _sym_nothing, which getinfo and setinfo treat as
// failure.
t_symbol *object_parameter_type2symbol(long code)
{
    if (code < 0 || code >= k_codecount || !k_codes[code])
        return _sym_nothing;
    return code_symbols().name[code];
}

t_noxerr object_parameter_getinfo(t_object *x, long code, long *count, t_atom **atoms)
{
    // Device state is not a record attribute: it comes from the hub's cached value, refreshed by
    // asking the hub's plug device.
    if (code == PARAM_INFO_DEVICESTATE) {
        auto *hub = static_cast<t_param_hub *>(x ? object_parameter_get_hub(x) : nullptr);
        if (!hub)
            return NOX_ERR_GENERIC;
        t_atom a;
        atom_setlong(&a, static_cast<t_atom_long>(hub->device_state));
        if (hub->plug_device) {
            t_atom answer;
            // Preset to a symbol so a device that gives no numeric answer leaves the cached state
            // in place and it is returned.
            atom_setsym(&answer, _sym_nothing);
            object_method_typed(hub->plug_device, S("getdevicestate"), 0, nullptr, &answer);
            if (atom_gettype(&answer) == atomtype_long) {
                hub->device_state = static_cast<uint32_t>(atom_getlong(&answer));
                a = answer;
            }
        }
        // Without output pointers the call still refreshes the cache and reports success.
        return count && atoms ? param_give_atoms(count, atoms, 1, &a) : t_noxerr(NOX_ERR_NONE);
    }
    if (!atoms || !count)
        return NOX_ERR_GENERIC;
    // Only objects in parameter mode have a record; any other object fails here.
    t_param_object *r = parameter_record(x);
    t_symbol *name = object_parameter_type2symbol(code);
    if (!r || name == _sym_nothing)
        return NOX_ERR_GENERIC;
    return object_attr_getvalueof(r, name, count, atoms);
}

t_noxerr object_parameter_setinfo(t_object *x, long code, long count, t_atom *atoms)
{
    // Device state is read-only through this call, and an empty or null value list is rejected.
    if (code == PARAM_INFO_DEVICESTATE || count <= 0 || !atoms || !x)
        return NOX_ERR_GENERIC;
    t_param_object *r = parameter_record(x);
    t_symbol *name = object_parameter_type2symbol(code);
    // The record must actually carry the attribute named by the code.
    if (!r || name == _sym_nothing || !object_attr_get(r, name))
        return NOX_ERR_GENERIC;
    // The readonly flag is read only once it is known to exist; a read-only attribute is left
    // unchanged yet reported as success.
    if (object_attr_attr_get(r, name, S("readonly")) && object_attr_attr_getlong(r, name, S("readonly")))
        return NOX_ERR_NONE;
    return object_attr_setvalueof(r, name, count, atoms);
}

// Returns 1 when the notification is a parameter change and fills info; returns 0 for everything
// else, with info left at code -1 and no atoms.
t_atom_long object_parameter_notify(t_object *x, t_symbol *, t_symbol *msg, void *sender, void *data,
                                    t_param_notify_info *info)
{
    if (!info)
        return 0;
    // Reset before any early return so the caller never sees stale values in info.
    info->code = -1;
    info->count = 0;
    info->atoms = nullptr;
    // Only notifications sent by a parameter record are interpreted.
    if (!param_object_is(sender))
        return 0;
    auto *r = static_cast<t_param_object *>(sender);
    if (msg == S("devicestatechanged")) {
        info->code = PARAM_INFO_DEVICESTATE;
        // The state arrives packed into the data pointer; the one-atom array is the caller's to
        // free, and if allocation fails the code is still returned with count 0.
        info->atoms = static_cast<t_atom *>(sysmem_newptr(sizeof(t_atom)));
        if (info->atoms) {
            atom_setlong(info->atoms, static_cast<t_atom_long>(reinterpret_cast<t_ptr_int>(data)));
            info->count = 1;
        }
        return 1;
    }
    if (msg != _sym_attr_modified || !data)
        return 0;
    // The modified thing is either an attribute, whose name is read directly, or an object asked
    // for its name.
    auto *name = attr_isattribute(data) ? static_cast<t_attr *>(data)->name : static_cast<t_symbol *>(object_method(data, _sym_getname));
    long code = code_of(name);
    // Changes to attributes outside the table, and to the type-enable flag, are not reported.
    if (code < 0 || name == S("parameter_type_enable"))
        return 0;
    info->code = static_cast<int32_t>(code);
    long ac = 0;
    t_atom *av = nullptr;
    // On a failed read the code is still reported, with no atoms.
    if (object_attr_getvalueof(r, name, &ac, &av) == NOX_ERR_NONE) {
        info->count = ac;
        info->atoms = av;
    }
    // For example a change to parameter_mmax (code 7) dirties the patcher, and one to
    // parameter_initial (13) does so only while initial is enabled.
    if (marks_dirty(code) || (code == 13 && r->parameter_initial_enable)) {
        t_object *p = param_patcher_of(x);
        if (p && jpatcher_is_patcher(p))
            jpatcher_set_dirty(p, 1);
    }
    // If the object has the matching dummy attribute it is touched, so listeners on the object
    // itself hear about the record's change.
    t_symbol *dummy = code_symbols().dummy[code];
    if (x && object_attr_get(x, dummy))
        object_attr_touch(x, dummy);
    return 1;
}

t_noxerr object_parameter_dictionary_process(t_object *x, t_dictionary *d)
{
    attr_dictionary_process(x, d);
    return NOX_ERR_NONE;
}

t_noxerr object_parameter_wants_focus(t_object *x)
{
    // Outside parameter mode there is no record, so the hub is not even looked up.
    t_param_object *r = parameter_record(x);
    t_object *hub = r ? static_cast<t_object *>(object_parameter_get_hub(x)) : nullptr;
    if (!hub)
        return NOX_ERR_GENERIC;
    // The hub is only messaged if it implements wantsfocus; success is returned either way.
    if (zgetfn(hub, S("wantsfocus")))
        object_method(hub, S("wantsfocus"), r);
    return NOX_ERR_NONE;
}

// ---- method wrapping ----------------------------------------------------------------------------------

namespace {

// Picks the default wrapper registered in place of the class's method; any selector other than
// bang, int or float, "list" included, gets the anything wrapper.
method override_for(const char *name)
{
    if (std::strcmp(name, "bang") == 0)
        return as_method(parameter_default_bang);
    if (std::strcmp(name, "int") == 0)
        return as_method(parameter_default_int);
    if (std::strcmp(name, "float") == 0)
        return as_method(parameter_default_float);
    return as_method(parameter_default_anything);
}

// Stores a function pointer as an object attribute of the method object under key; a null function
// adds no attribute, so function_of later returns null.
void add_function(t_object *mo, const char *key, method fn)
{
    if (!fn)
        return;
    t_object *attr = attribute_new(key, _sym_object, 0, nullptr, nullptr);
    if (!attr)
        return;
    // An attribute the method object refused is freed here, as nothing else owns it.
    if (object_addattr(mo, attr) != NOX_ERR_NONE) {
        object_free(attr);
        return;
    }
    object_attr_setobj(mo, gensym(key), reinterpret_cast<void *>(fn));
}

method function_of(t_object *mo, const char *key)
{
    // Checked first so a key never added reads as null rather than as an error.
    if (!object_attr_get(mo, gensym(key)))
        return nullptr;
    return reinterpret_cast<method>(object_attr_getobj(mo, gensym(key)));
}

} // namespace

// The variable arguments come in this order: the extra method pointers the flags ask for, then up
// to seven type codes ended by 0. With flags 0x8000 m is registered as is; with 4 the next
// argument is registered and m becomes the real method; otherwise the default wrapper is
// registered, m is real, and flags 1 and 2 take pre and then post.
t_noxerr class_parameter_addmethod(t_noxclass *c, method m, const char *name, long flags, ...)
{
    if (!c)
        return -2;
    if (!name)
        return NOX_ERR_GENERIC;
    va_list ap;
    va_start(ap, flags);
    method own = nullptr, real = nullptr, pre = nullptr, post = nullptr;
    if (flags & 0x8000) {
        own = m;
    } else if (flags & 4) {
        own = va_arg(ap, method);
        real = m;
    } else {
        own = override_for(name);
        real = m;
        if (flags & 1)
            pre = va_arg(ap, method);
        if (flags & 2)
            post = va_arg(ap, method);
    }
    int types[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    // At most seven types are read; the eighth slot stays 0 so the type list is always terminated.
    for (int i = 0; i < 7; i++) {
        types[i] = va_arg(ap, int);
        if (types[i] == 0)
            break;
    }
    va_end(ap);
    // Classes that only use method objects skip the ordinary message table.
    if (!(c->flags & CLASS_FLAG_METHODOBJECTSONLY))
        class_addmethod(c, own, name, types[0], types[1], types[2], types[3], types[4], types[5], types[6], 0);
    t_messlist entry;
    entry.m_sym = gensym(name);
    entry.m_fun = own;
    for (int i = 0; i < 8; i++)
        entry.m_type[i] = static_cast<char>(types[i]);
    t_method_object *mo = method_object_new_messlist(&entry);
    if (!mo)
        return NOX_ERR_GENERIC;
    if (g_nox_objecthooks.class_sticky_apply_method)
        g_nox_objecthooks.class_sticky_apply_method(c, &mo->ob);
    // This stores the method object in the class's methods table, the one parameter_get_methods
    // looks selectors up in.
    class_sticky(c, _sym_methods, gensym(name), &mo->ob);
    // Missing pre or post functions simply leave no attribute, which reads back as null.
    add_function(&mo->ob, "real_method", real);
    add_function(&mo->ob, "pre_method", pre);
    add_function(&mo->ob, "post_method", post);
    return NOX_ERR_NONE;
}

void parameter_get_methods(t_object *x, t_symbol *selector, long with_pre_post, method *real, method *pre, method *post)
{
    // All outputs are cleared first, so an object without a methods table yields three nulls.
    if (real)
        *real = nullptr;
    if (pre)
        *pre = nullptr;
    if (post)
        *post = nullptr;
    auto *table = x ? static_cast<t_hashtab *>(class_extra_lookup(object_class(x), _sym_methods)) : nullptr;
    if (!table)
        return;
    t_object *mo = nullptr;
    // A selector without its own entry falls back to the anything entry.
    if (hashtab_lookup(table, selector, &mo) != NOX_ERR_NONE || !mo)
        hashtab_lookup(table, _sym_anything, &mo);
    if (!mo)
        return;
    if (real)
        *real = function_of(mo, "real_method");
    if (with_pre_post) {
        if (pre)
            *pre = function_of(mo, "pre_method");
        if (post)
            *post = function_of(mo, "post_method");
    }
}

namespace {

// An object with no parameter_enable attribute counts as out of parameter mode.
bool mode_of(t_object *x) { return object_attr_get(x, S("parameter_enable")) && object_attr_getchar(x, S("parameter_enable")); }

// Sets the object's valueof to the atoms and reads it back (so the value path runs both ways).
void set_and_read_back(t_object *x, long ac, t_atom *av)
{
    if (!object_attr_get(x, S("valueof")))
        return;
    object_attr_setvalueof(x, S("valueof"), ac, av);
    long n = 0;
    t_atom *back = nullptr;
    // The value read back is discarded and its atoms freed; only the round trip matters.
    object_attr_getvalueof(x, S("valueof"), &n, &back);
    if (back)
        sysmem_freeptr(back);
}

} // namespace

void parameter_default_bang(t_object *x)
{
    method real = nullptr;
    // Bang has no pre or post step and never touches valueof.
    parameter_get_methods(x, _sym_bang, 0, &real, nullptr, nullptr);
    if (real)
        real(x);
}

namespace {

// The wrapper of a number message: in parameter mode the pre function may change the value, and
// after the class's own method the post function (or the default one) hands it to valueof.
template <class T> void default_number(t_object *x, t_symbol *selector, T v, void (*default_post)(t_object *, T))
{
    bool m = mode_of(x);
    method real = nullptr, pre = nullptr, post = nullptr;
    // Pre and post are fetched only in parameter mode, so outside it only the real method runs.
    parameter_get_methods(x, selector, m, &real, &pre, &post);
    if (m && pre)
        v = as_fn<T (*)(t_object *, T)>(pre)(x, v);
    if (real)
        as_fn<void (*)(t_object *, T)>(real)(x, v);
    if (!m)
        return;
    // A class-supplied post replaces the default post, which writes the value to valueof.
    if (post)
        as_fn<void (*)(t_object *, T)>(post)(x, v);
    else
        default_post(x, v);
}

} // namespace

void parameter_default_int(t_object *x, t_atom_long n) { default_number<t_atom_long>(x, _sym_int, n, parameter_default_int_post); }

void parameter_default_float(t_object *x, double f) { default_number<double>(x, _sym_float, f, parameter_default_float_post); }

void parameter_default_anything(t_object *x, t_symbol *s, long count, t_atom *atoms)
{
    using anything_fn = void (*)(t_object *, t_symbol *, long, t_atom *);
    bool m = mode_of(x);
    method real = nullptr, pre = nullptr, post = nullptr;
    parameter_get_methods(x, s, m, &real, &pre, &post);
    // Unlike the number wrapper, the pre function here returns nothing, so the message reaches the
    // real method as received.
    if (m && pre)
        as_fn<anything_fn>(pre)(x, s, count, atoms);
    if (real)
        as_fn<anything_fn>(real)(x, s, count, atoms);
    if (!m)
        return;
    if (post)
        as_fn<anything_fn>(post)(x, s, count, atoms);
    else
        parameter_default_anything_post(x, s, count, atoms);
}

// The default pre functions pass the value through unchanged.
t_atom_long parameter_default_int_pre(t_object *, t_atom_long n) { return n; }

double parameter_default_float_pre(t_object *, double f) { return f; }

void parameter_default_anything_pre(t_object *, t_symbol *, long, t_atom *) {}

void parameter_default_int_post(t_object *x, t_atom_long n)
{
    t_atom a;
    atom_setlong(&a, n);
    set_and_read_back(x, 1, &a);
}

void parameter_default_float_post(t_object *x, double f)
{
    t_atom a;
    atom_setfloat(&a, f);
    set_and_read_back(x, 1, &a);
}

void parameter_default_anything_post(t_object *x, t_symbol *s, long count, t_atom *atoms)
{
    // A negative count, or atoms missing for a positive count, is treated as an empty message.
    if (count < 0 || (count > 0 && !atoms))
        count = 0;
    if (s == _sym_list) {
        // A list goes to valueof unchanged and an empty list sets nothing.
        if (count > 0)
            object_attr_setvalueof(x, S("valueof"), count, atoms);
        return;
    }
    // Any other selector is prepended: "set 1 2" becomes the three atoms set, 1, 2.
    auto *all = static_cast<t_atom *>(sysmem_newptr(static_cast<t_ptr_size>(count + 1) * sizeof(t_atom)));
    if (!all)
        return;
    atom_setsym(all, s ? s : _sym_nothing);
    for (long i = 0; i < count; i++)
        all[i + 1] = atoms[i];
    if (object_attr_get(x, S("valueof")))
        object_attr_setvalueof(x, S("valueof"), count + 1, all);
    sysmem_freeptr(all);
}

// ---- record-side helpers ----------------------------------------------------------------------------------

void object_parameter_getnames(t_object *x)
{
    // Posts the names of the parameters registered under the object's top-level patcher; the keys
    // array is freed afterwards.
    t_object *top = param_toplevel_of(param_patcher_of(x));
    t_hashtab *names = top ? param_nametable(param_object_patcher_to_hashtab_name(top)) : nullptr;
    if (!names)
        return;
    t_atom_long n = 0;
    t_symbol **keys = nullptr;
    hashtab_getkeys(names, &n, &keys);
    for (t_atom_long i = 0; i < n; i++)
        post("name %ld: %s", static_cast<long>(i), keys[i] ? keys[i]->name : "");
    if (keys)
        sysmem_freeptr(keys);
}

void object_parameter_anything(t_object *x, t_symbol *s, long count, t_atom *atoms)
{
    t_object *valueof = x ? object_attr_get(x, S("valueof")) : nullptr;
    if (!valueof || !s)
        return;
    // "getmin" posts valueof's min attribute; the bare "get" is too short and goes on to the
    // setting branch.
    if (std::strlen(s->name) > 3 && std::strncmp(s->name, "get", 3) == 0) {
        t_symbol *name = gensym(s->name + 3);
        long ac = 0;
        t_atom *av = nullptr;
        if (object_attr_get(valueof, name) && object_attr_getvalueof(valueof, name, &ac, &av) == NOX_ERR_NONE) {
            char *text = nullptr;
            long size = 0;
            atom_gettext(ac, av, &size, &text, 0);
            post("%s: %s", name->name, text ? text : "");
            if (text)
                sysmem_freeptr(text);
        }
        // Freed even when the attribute was missing, since av then stays null.
        if (av)
            sysmem_freeptr(av);
        return;
    }
    // Any other message sets the valueof attribute of that name, if it has one.
    if (object_attr_get(valueof, s))
        object_attr_setvalueof(valueof, s, count, atoms);
}

// A null record never matches any order.
bool param_object_find_by_order(t_param_object *x, t_atom_long order) { return x && x->parameter_order == order; }
