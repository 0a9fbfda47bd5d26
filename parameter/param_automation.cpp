// The hub's host side: the queries a host makes about the automatable parameters by their table
// index, the sample rate, automation states and assignments, the device state, automapping,
// remotes, focus and gestures. Without a host every query answers its defaults. Main thread;
// the automation and modulation setters and the tick (any thread) are in param_hub.cpp.
#include <algorithm>
#include <cstring>

#include "core/kernel/atom.h"
#include "core/kernel/attr.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/class.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/kernel_internal.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/registry.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "jpatcherlib/model/jbox.h"
#include "jpatcherlib/model/jpatcher.h"
#include "parameter/param_hub.h"
#include "parameter/param_text.h"
#include "parameter/param_value_internal.h"
#include "parameter/parameter.h"

#define S(text) PARAM_SYM(text)

namespace {

// The record of a table slot after the checks every index operation makes, or null.
t_param_object *slot(t_param_hub *x, t_atom_long index)
{
    // The index must be below both the set's count and the table's size, so a count larger than
    // the table (or the reverse) never reads past either; for example, with count 3 and five table
    // entries, index 3 gives null.
    ParamSet *cur = x ? x->current : nullptr;
    if (index < 0 || !cur || cur->table.empty() || index >= cur->count || static_cast<size_t>(index) >= cur->table.size())
        return nullptr;
    return cur->table[static_cast<size_t>(index)];
}

// Gathers with 0 and then swaps. Callers read x->current again afterwards and still handle it
// being null.
void ensure_gathered(t_param_hub *x)
{
    param_hub_gather(x, 0);
    param_hub_swap(x);
}

// Treats both null and _sym_nothing as no name, so the name getters fail instead of handing out
// the text of the empty symbol.
const char *name_text(t_symbol *s) { return s && s != _sym_nothing ? s->name : nullptr; }

// The first atom of the record's initial value as a number (0 without one).
double initial_number(t_param_object *r)
{
    // A null initial_value, a failed read or an empty atom list all give 0.
    long ac = 0;
    t_atom *av = nullptr;
    if (r->initial_value && atomarray_getatoms(r->initial_value, &ac, &av) == NOX_ERR_NONE && ac > 0 && av)
        return atom_getfloat(av);
    return 0.;
}

} // namespace

t_noxerr param_hub_setsr(t_param_hub *x, double rate)
{
    if (!x)
        return NOX_ERR_GENERIC;
    x->sample_rate = rate;
    // Milliseconds per sample is 1000 / rate; for example, 48000 Hz gives about 0.0208 ms.
    x->ms_per_sample = 1. / (rate / 1000.);
    return NOX_ERR_NONE;
}

t_noxerr param_hub_getparamcount(t_param_hub *x, t_atom_long *count)
{
    if (!x || !count)
        return NOX_ERR_GENERIC;
    // The set is gathered lazily on the first count query. If there is still no set afterwards,
    // the count is -1 but the call still reports success.
    if (!x->current)
        ensure_gathered(x);
    *count = x->current ? x->current->count : -1;
    return NOX_ERR_NONE;
}

t_noxerr param_hub_getparamname(t_param_hub *x, t_atom_long index, const char **name)
{
    if (!name)
        return NOX_ERR_GENERIC;
    *name = nullptr;
    t_param_object *r = slot(x, index);
    // The assignment inside the test both stores the name and fails the call when the record has
    // no long name.
    if (!r || !(*name = name_text(r->parameter_longname)))
        return NOX_ERR_GENERIC;
    return NOX_ERR_NONE;
}

t_noxerr param_hub_getparamshortname(t_param_hub *x, t_atom_long index, const char **name)
{
    if (!name)
        return NOX_ERR_GENERIC;
    *name = nullptr;
    t_param_object *r = slot(x, index);
    // Same pattern as the long name, using the short name symbol.
    if (!r || !(*name = name_text(r->parameter_shortname)))
        return NOX_ERR_GENERIC;
    return NOX_ERR_NONE;
}

t_noxerr param_hub_getparamtype(t_param_hub *x, t_atom_long index, int32_t *type)
{
    if (!type)
        return NOX_ERR_GENERIC;
    *type = -1;
    t_param_object *r = slot(x, index);
    if (!r)
        return NOX_ERR_GENERIC;
    *type = r->parameter_type;
    return NOX_ERR_NONE;
}

t_noxerr param_hub_getparamvaluerange(t_param_hub *x, t_atom_long index, float *min, float *max)
{
    if (!min || !max)
        return NOX_ERR_GENERIC;
    *min = *max = 0.f;
    t_param_object *r = slot(x, index);
    if (!r)
        return NOX_ERR_GENERIC;
    // Enum records report their entry positions, from 0 to enum_count - 1 (for example, 4 entries
    // give 0..3). Every other type reports its mmin/mmax pair as floats.
    if (r->parameter_type == PARAM_TYPE_ENUM) {
        *min = 0.f;
        *max = static_cast<float>(r->enum_count - 1);
    } else {
        *min = static_cast<float>(r->parameter_mmin);
        *max = static_cast<float>(r->parameter_mmax);
    }
    return NOX_ERR_NONE;
}

t_noxerr param_hub_getparammodmode(t_param_hub *x, t_atom_long index, int32_t *mode)
{
    if (!mode)
        return NOX_ERR_GENERIC;
    *mode = 0;
    t_param_object *r = slot(x, index);
    if (!r)
        return NOX_ERR_GENERIC;
    // Float records pass their own modulation mode through. Int records report only the absolute
    // mode. Every other case, including int with another mode, stays 0.
    if (r->parameter_type == PARAM_TYPE_FLOAT)
        *mode = r->parameter_modmode;
    else if (r->parameter_type == PARAM_TYPE_INT && r->parameter_modmode == PARAM_MOD_ABSOLUTE)
        *mode = PARAM_MOD_ABSOLUTE;
    return NOX_ERR_NONE;
}

t_noxerr param_hub_getparammodrange(t_param_hub *x, t_atom_long index, float *min, float *max)
{
    if (!min || !max)
        return NOX_ERR_GENERIC;
    *min = *max = 0.f;
    t_param_object *r = slot(x, index);
    if (!r)
        return NOX_ERR_GENERIC;
    *min = static_cast<float>(r->parameter_modmin);
    *max = static_cast<float>(r->parameter_modmax);
    return NOX_ERR_NONE;
}

// The default a host resets to: the initial value (a real value, converted to linear) when the
// record has one, else its present linear value, which is linear already and reported as it is.
t_noxerr param_hub_getparamdefault(t_param_hub *x, t_atom_long index, float *value, int32_t *flag)
{
    if (!value || !flag)
        return NOX_ERR_GENERIC;
    *value = 0.f;
    *flag = 0;
    t_param_object *r = slot(x, index);
    if (!r)
        return NOX_ERR_GENERIC;
    *flag = r->parameter_initial_enable;
    if (!r->parameter_initial_enable) {
        *flag = 1;
        *value = static_cast<float>(param_object_linear_value(r));
    } else {
        *value = static_cast<float>(param_object_real2linear(r, initial_number(r)));
    }
    return NOX_ERR_NONE;
}

t_noxerr param_hub_getparamvalue(t_param_hub *x, t_atom_long index, float *value)
{
    if (!value)
        return NOX_ERR_GENERIC;
    t_param_object *r = slot(x, index);
    if (!r)
        return NOX_ERR_GENERIC;
    // A record without an owner leaves *value as the caller passed it, and the call still reports
    // success.
    if (r->owner)
        *value = static_cast<float>(param_object_automation_value(r));
    return NOX_ERR_NONE;
}

t_noxerr param_hub_getparamvaluestring(t_param_hub *x, t_atom_long index, const char **text, double value)
{
    if (!text)
        return NOX_ERR_GENERIC;
    *text = "";
    t_param_object *r = slot(x, index);
    if (!r)
        return NOX_ERR_GENERIC;
    *text = param_object_parameter_string_get(r, nullptr, value);
    if (!*text)
        *text = "";
    return NOX_ERR_NONE;
}

t_noxerr param_hub_getstringparamvalue(t_param_hub *x, t_atom_long index, float *value, const char *text)
{
    if (!value)
        return NOX_ERR_GENERIC;
    *value = 0.f;
    t_param_object *r = slot(x, index);
    if (!r || !text)
        return NOX_ERR_GENERIC;
    *value = static_cast<float>(param_object_parameter_value_get(r, text));
    return NOX_ERR_NONE;
}

void param_hub_getnamedparameter(t_param_hub *x, t_symbol *name, t_param_object **record)
{
    if (!record)
        return;
    *record = nullptr;
    if (!x || !x->current || !name)
        return;
    // A linear scan bounded by both count and table size that compares interned symbol pointers.
    // With duplicate long names, the lowest index wins. It does not gather, so with no current set
    // it always yields null.
    for (t_atom_long i = 0; i < x->current->count && i < static_cast<t_atom_long>(x->current->table.size()); i++) {
        t_param_object *r = x->current->table[static_cast<size_t>(i)];
        if (r && r->parameter_longname == name) {
            *record = r;
            return;
        }
    }
}

t_noxerr param_hub_paramautomationstate(t_param_hub *x, t_atom_long index, t_atom_long bits, t_atom_long set)
{
    // An unknown index is silently ignored and still returns success.
    if (t_param_object *r = slot(x, index)) {
        auto b = static_cast<int32_t>(bits);
        // Setting ORs the bits in and clearing masks them out. For example, state 0b0101 with bits
        // 0b0100 and set 0 becomes 0b0001.
        r->parameter_automation_state = set ? (r->parameter_automation_state | b) : (r->parameter_automation_state & ~b);
    }
    return NOX_ERR_NONE;
}

t_noxerr param_hub_assignment_changed(t_param_hub *x, t_atom_long index, t_atom_long kind, const char *text)
{
    t_param_object *r = slot(x, index);
    if (!r)
        return NOX_ERR_NONE;
    // Null text stores _sym_nothing, which name_text elsewhere reads as no name.
    t_symbol *s = text ? gensym(text) : _sym_nothing;
    // Kind 1 is the MIDI assignment text, 2 the key text and 3 the macro text. Any other kind
    // changes nothing.
    if (kind == 1)
        r->parameter_assignment_text_midi = s;
    else if (kind == 2)
        r->parameter_assignment_text_key = s;
    else if (kind == 3)
        r->parameter_assignment_text_macro = s;
    return NOX_ERR_NONE;
}

t_noxerr param_hub_devicestate(t_param_hub *x, t_atom_long bits, t_atom_long set)
{
    if (!x)
        return NOX_ERR_NONE;
    uint32_t old = x->device_state;
    auto b = static_cast<uint32_t>(bits);
    uint32_t now = set ? (old | b) : (old & ~b);
    // No records are notified when the bits were already in the requested state.
    if (now == old)
        return NOX_ERR_NONE;
    x->device_state = now;
    if (x->current) {
        // Iterates a copy, so a notification that changes current->list cannot disturb the loop.
        std::vector<t_param_object *> records = x->current->list;
        for (t_param_object *r : records)
            if (param_object_is(r))
                object_notify(r, S("devicestatechanged"), reinterpret_cast<void *>(static_cast<t_ptr_int>(now)));
    }
    return NOX_ERR_NONE;
}

t_atom_long param_hub_getdevicestate(t_param_hub *x)
{
    if (!x)
        return 0;
    if (x->plug_device) {
        t_atom answer;
        // The answer is preloaded with the cached state. The device's reply replaces the cache
        // only if it comes back as a long.
        atom_setlong(&answer, static_cast<t_atom_long>(x->device_state));
        object_method_typed(x->plug_device, S("getdevicestate"), 0, nullptr, &answer);
        if (atom_gettype(&answer) == atomtype_long)
            x->device_state = static_cast<uint32_t>(atom_getlong(&answer));
    }
    return static_cast<t_atom_long>(x->device_state);
}

t_noxerr param_hub_getmaxautomappingindex(t_param_hub *x, t_atom_long *max)
{
    if (!max)
        return NOX_ERR_GENERIC;
    *max = 0;
    // Scans the record list rather than the table. The result is 0 when there is no set or every
    // mapping index is at most 0.
    if (x && x->current)
        for (t_param_object *r : x->current->list)
            *max = std::max(*max, r->parameter_mapping_index);
    return NOX_ERR_NONE;
}

t_noxerr param_hub_getautomappingindices(t_param_hub *x, t_atom_long first, t_atom_long n, int32_t fill, int32_t *out)
{
    // A null out fails. A non-positive n with a valid out succeeds without writing anything.
    if (!out || n <= 0)
        return out ? NOX_ERR_NONE : NOX_ERR_GENERIC;
    // Every slot starts as fill, so positions with no mapped record keep that marker.
    std::fill(out, out + n, fill);
    if (!x || !x->current)
        return NOX_ERR_NONE;
    for (t_param_object *r : x->current->list) {
        t_atom_long m = r->parameter_mapping_index;
        // Only mapping indices in [first, first + n) land. For example, with first 4 and n 3,
        // mapping index 5 writes out[1]. If two records share a mapping index, the later one in
        // the list wins.
        if (m >= first && m - first < n)
            out[m - first] = static_cast<int32_t>(r->parameter_index);
    }
    return NOX_ERR_NONE;
}

t_noxerr param_hub_getremotecount(t_param_hub *x, t_atom_long *count)
{
    if (!x || !count)
        return NOX_ERR_GENERIC;
    // A remote count of -1 marks remotes not yet gathered, so that case triggers a gather too.
    if (!x->current || x->current->remotecount == -1)
        ensure_gathered(x);
    *count = x->current ? std::max<t_atom_long>(0, x->current->remotecount) : 0;
    return NOX_ERR_NONE;
}

t_noxerr param_hub_getremoteindex(t_param_hub *x, t_symbol *boxpath, t_atom_long *index)
{
    if (!index)
        return NOX_ERR_GENERIC;
    *index = -1;
    // Every lookup failure reports success with index -1. Only a null out-pointer is an error.
    if (!x || !x->current || !boxpath || !x->owner_patcher || !jpatcher_is_patcher(x->owner_patcher))
        return NOX_ERR_NONE;
    t_object *found = jpatcher_resolveobj_boxpath(reinterpret_cast<t_jpatcher *>(x->owner_patcher), boxpath);
    if (!found)
        return NOX_ERR_NONE;
    auto &remotes = x->current->remotes;
    auto it = std::find(remotes.begin(), remotes.end(), found);
    // The index is the position of the resolved object in the remotes vector.
    if (it != remotes.end())
        *index = static_cast<t_atom_long>(it - remotes.begin());
    return NOX_ERR_NONE;
}

void param_hub_resendremotes(t_param_hub *x)
{
    if (!x || !x->current)
        return;
    // Iterates a copy, so relinking cannot disturb the loop if it changes the remotes vector.
    std::vector<t_object *> remotes = x->current->remotes;
    for (t_object *r : remotes)
        if (r)
            object_method_typed(r, S("relink"), 0, nullptr, nullptr);
}

void param_hub_unselectdevice(t_param_hub *x)
{
    if (!x)
        return;
    // Clears the flag on the previously focused record before forgetting it, so at most one record
    // is marked through the hub.
    if (x->focused && x->focused->parameter_focus)
        x->focused->parameter_focus = 0;
    x->focused = nullptr;
}

void param_hub_wantsfocus(t_param_hub *x, t_param_object *record)
{
    if (!x)
        return;
    // The old focus is dropped even when the new record turns out invalid, which leaves nothing
    // focused.
    param_hub_unselectdevice(x);
    if (!record || !param_object_is(record))
        return;
    record->parameter_focus = 1;
    x->focused = record;
    if (!x->plug_device)
        return;
    // A record with parameter index -1 selects the whole device. Any other record is focused by
    // its index.
    if (record->parameter_index == -1)
        object_method(x->plug_device, S("deviceselected"));
    else
        object_method(x->plug_device, S("focus"), reinterpret_cast<void *>(static_cast<t_ptr_int>(record->parameter_index)));
}

void param_hub_boxclicked(t_param_hub *x, t_object *box)
{
    if (!x)
        return;
    t_object *o = box ? jbox_get_object(box) : nullptr;
    if (o) {
        // A UI parameter object that answers focusgained manages its own focus, so the click
        // returns without unselecting or notifying the device.
        bool focusable = zgetfn(o, S("focusgained")) != nullptr;
        if (focusable && class_is_ui(object_class(o)) && object_parameter_is_parameter(o))
            return;
        param_hub_unselectdevice(x);
        // Objects without focusgained select the first view of their patcher instead.
        if (!focusable) {
            t_object *patcher = param_patcher_of(o);
            if (patcher && jpatcher_is_patcher(patcher))
                if (t_object *view = jpatcher_get_firstview(patcher))
                    object_method(view, S("select"));
        }
    } else {
        param_hub_unselectdevice(x);
    }
    // Every path that reaches here, including a null box, tells the device it was selected.
    if (x->plug_device)
        object_method(x->plug_device, S("deviceselected"));
}

void param_hub_begingesture(t_param_hub *x)
{
    // Gestures are written as points on PARAM_GESTURE_INDEX: 1 at the start and 0 at the end, only
    // with a plug interface and a stage9 host.
    if (x && x->plug_interface && param_host_is_stage9())
        param_hub_write_point(x, PARAM_GESTURE_INDEX, 1.f);
}

void param_hub_endgesture(t_param_hub *x)
{
    if (x && x->plug_interface && param_host_is_stage9())
        param_hub_write_point(x, PARAM_GESTURE_INDEX, 0.f);
}

// ---- the hub's direct-call methods ---------------------------------------------------------------
// Callers find the function with object_method_direct_getmethod and call it with these
// signatures (the ones with 64-bit floats cannot be reached through object_method).

namespace {

using nox_kernel_internal::as_method;

// Packs the error code into the pointer-sized return that the method table expects.
void *result(t_noxerr e) { return reinterpret_cast<void *>(static_cast<t_ptr_int>(e)); }

void *m_setsr(t_param_hub *x, double rate) { return result(param_hub_setsr(x, rate)); }
void *m_getparamcount(t_param_hub *x, t_atom_long *n) { return result(param_hub_getparamcount(x, n)); }
void *m_getparamname(t_param_hub *x, t_atom_long i, const char **s) { return result(param_hub_getparamname(x, i, s)); }
void *m_getparamshortname(t_param_hub *x, t_atom_long i, const char **s)
{
    return result(param_hub_getparamshortname(x, i, s));
}
void *m_getparamtype(t_param_hub *x, t_atom_long i, int32_t *t) { return result(param_hub_getparamtype(x, i, t)); }
void *m_getparamvaluerange(t_param_hub *x, t_atom_long i, float *a, float *b)
{
    return result(param_hub_getparamvaluerange(x, i, a, b));
}
void *m_getparammodmode(t_param_hub *x, t_atom_long i, int32_t *m) { return result(param_hub_getparammodmode(x, i, m)); }
void *m_getparammodrange(t_param_hub *x, t_atom_long i, float *a, float *b)
{
    return result(param_hub_getparammodrange(x, i, a, b));
}
void *m_getparamdefault(t_param_hub *x, t_atom_long i, float *v, int32_t *f)
{
    return result(param_hub_getparamdefault(x, i, v, f));
}
void *m_getparamvalue(t_param_hub *x, t_atom_long i, float *v) { return result(param_hub_getparamvalue(x, i, v)); }
void *m_getparamvaluestring(t_param_hub *x, t_atom_long i, const char **s, double v)
{
    return result(param_hub_getparamvaluestring(x, i, s, v));
}
void *m_getstringparamvalue(t_param_hub *x, t_atom_long i, float *v, const char *s)
{
    return result(param_hub_getstringparamvalue(x, i, v, s));
}
// Has no status to report, so it always returns null and the answer travels through r.
void *m_getnamedparameter(t_param_hub *x, t_symbol *s, t_param_object **r)
{
    param_hub_getnamedparameter(x, s, r);
    return nullptr;
}
void *m_paramautomationstate(t_param_hub *x, t_atom_long i, t_atom_long bits, t_atom_long set)
{
    return result(param_hub_paramautomationstate(x, i, bits, set));
}
void *m_assignment_changed(t_param_hub *x, t_atom_long i, t_atom_long kind, const char *s)
{
    return result(param_hub_assignment_changed(x, i, kind, s));
}
void *m_devicestate(t_param_hub *x, t_atom_long bits, t_atom_long set) { return result(param_hub_devicestate(x, bits, set)); }
// Returns the device state itself in the pointer, not an error code.
void *m_getdevicestate(t_param_hub *x) { return reinterpret_cast<void *>(static_cast<t_ptr_int>(param_hub_getdevicestate(x))); }
void *m_getmaxautomappingindex(t_param_hub *x, t_atom_long *m) { return result(param_hub_getmaxautomappingindex(x, m)); }
// fill arrives as t_atom_long and is narrowed to int32_t for the output array.
void *m_getautomappingindices(t_param_hub *x, t_atom_long first, t_atom_long n, t_atom_long fill, int32_t *out)
{
    return result(param_hub_getautomappingindices(x, first, n, static_cast<int32_t>(fill), out));
}
void *m_setautomationvalue(t_param_hub *x, t_atom_long i, double v, double t, double ramp, double extra)
{
    param_hub_set_automation_value(x, i, v, t, ramp, extra);
    return nullptr;
}
void *m_setmodulationvalue(t_param_hub *x, t_atom_long i, double v, double t, double ramp, double extra)
{
    param_hub_set_modulation_value(x, i, v, t, ramp, extra);
    return nullptr;
}
void *m_getremotecount(t_param_hub *x, t_atom_long *n) { return result(param_hub_getremotecount(x, n)); }
void *m_getremoteindex(t_param_hub *x, t_symbol *path, t_atom_long *i) { return result(param_hub_getremoteindex(x, path, i)); }
void *m_resendremotes(t_param_hub *x)
{
    param_hub_resendremotes(x);
    return nullptr;
}
void *m_unselectdevice(t_param_hub *x)
{
    param_hub_unselectdevice(x);
    return nullptr;
}
void *m_wantsfocus(t_param_hub *x, t_param_object *r)
{
    param_hub_wantsfocus(x, r);
    return nullptr;
}
void *m_boxclicked(t_param_hub *x, t_object *box)
{
    param_hub_boxclicked(x, box);
    return nullptr;
}
void *m_begingesture(t_param_hub *x)
{
    param_hub_begingesture(x);
    return nullptr;
}
void *m_endgesture(t_param_hub *x)
{
    param_hub_endgesture(x);
    return nullptr;
}

} // namespace

void param_automation_addmethods(t_noxclass *c)
{
    struct Entry {
        method fn;
        const char *name;
    };
    // Callers look each wrapper up by the name string here, so renaming an entry breaks that
    // lookup.
    const Entry entries[] = {
        {as_method(m_setsr), "setsr"},
        {as_method(m_getparamcount), "getparamcount"},
        {as_method(m_getparamname), "getparamname"},
        {as_method(m_getparamshortname), "getparamshortname"},
        {as_method(m_getparamtype), "getparamtype"},
        {as_method(m_getparamvaluerange), "getparamvaluerange"},
        {as_method(m_getparammodmode), "getparammodmode"},
        {as_method(m_getparammodrange), "getparammodrange"},
        {as_method(m_getparamdefault), "getparamdefault"},
        {as_method(m_getparamvaluestring), "getparamvaluestring"},
        {as_method(m_getstringparamvalue), "getstringparamvalue"},
        {as_method(m_paramautomationstate), "paramautomationstate"},
        {as_method(m_assignment_changed), "assignment_changed"},
        {as_method(m_devicestate), "devicestate"},
        {as_method(m_getdevicestate), "getdevicestate"},
        {as_method(m_getmaxautomappingindex), "getmaxautomappingindex"},
        {as_method(m_getautomappingindices), "getautomappingindices"},
        {as_method(m_getparamvalue), "getparamvalue"},
        {as_method(m_getnamedparameter), "getnamedparameter"},
        {as_method(m_setautomationvalue), "setautomationvalue"},
        {as_method(m_setmodulationvalue), "setmodulationvalue"},
        {as_method(m_getremotecount), "getremotecount"},
        {as_method(m_getremoteindex), "getremoteindex"},
        {as_method(m_resendremotes), "resendremotes"},
        {as_method(m_unselectdevice), "unselectdevice"},
        {as_method(m_wantsfocus), "wantsfocus"},
        {as_method(m_boxclicked), "boxclicked"},
        {as_method(m_begingesture), "begingesture"},
        {as_method(m_endgesture), "endgesture"},
    };
    for (const Entry &e : entries)
        class_addmethod(c, e.fn, e.name, atomtype_private, 0);
}
