// Parameter objects and the host device: finding the device of a patcher that runs inside a host
// sequencer, gestures, selection, help text and the device's context-menu items, and the small
// queries other code asks of a parameter object. Without a host no device is ever found and
// every operation here does nothing.
#include <algorithm>

#include "core/kernel/atom.h"
#include "core/kernel/attr.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "jpatcherlib/model/jbox.h"
#include "jpatcherlib/model/jpatcher.h"
#include "parameter/param_object.h"
#include "parameter/param_value_internal.h"
#include "parameter/parameter.h"

namespace {

#define S(text) PARAM_SYM(text)

t_object *(*s_mousehook)(void) = nullptr;

t_object *patcher_of(t_object *x) { return param_patcher_of(x); }

t_object *device_of_patcher(t_object *patcher)
{
    t_object *top = param_toplevel_of(patcher);
    t_object *device = nullptr;
    if (top && object_obex_lookup(top, S("##plugdevice##"), &device) == NOX_ERR_NONE)
        return device;
    return nullptr;
}

} // namespace

// Parameter mode needs a parameter_enable attribute to exist before its char is read, so an object
// without that attribute counts as not in parameter mode.
bool param_mode_on(t_object *x)
{
    return x && object_attr_get(x, S("parameter_enable")) && object_attr_getchar(x, S("parameter_enable")) != 0;
}

// The record is kept in x's obex under "_parameter". An entry there that is not a parameter object
// gives null.
t_param_object *param_record_of(t_object *x)
{
    if (!x)
        return nullptr;
    t_object *found = nullptr;
    if (object_obex_lookup(x, S("_parameter"), &found) == NOX_ERR_NONE && param_object_is(found))
        return reinterpret_cast<t_param_object *>(found);
    return nullptr;
}

// An object without a value attribute is asked for its own record.
t_param_object *param_record_through_valueof(t_object *x)
{
    if (!x)
        return nullptr;
    // The value attribute names its owner, whose record is in the owner's obex: a record whose
    // value attribute is set and whose owner is x is the one the attribute leads to.
    t_param_object *r = param_record_of(x);
    if (r && r->value_attribute && r->owner == x)
        return r;
    // Otherwise the valueof attribute's parameter_owner leads to the record, as in
    // object_parameter_getparameter. x's own record, which may be null, is the last answer.
    if (t_object *valueof = object_attr_get(x, S("valueof")))
        return static_cast<t_param_object *>(object_parameter_getparameter(valueof));
    return r;
}

// ---- queries ---------------------------------------------------------------------------------------

t_atom_long object_parameter_is_parameter(t_object *x) { return param_mode_on(x) && param_record_of(x); }

// An automated parameter has parameter mode on, a record of a type no later than PARAM_TYPE_ENUM,
// a table slot (index 0 or more) and the automated visibility. The hub's gather gives index -1 to
// records it leaves out of the table.
t_atom_long object_parameter_is_automated(t_object *x)
{
    if (!param_mode_on(x))
        return 0;
    t_param_object *r = param_record_of(x);
    return r && r->parameter_type <= PARAM_TYPE_ENUM && r->parameter_index >= 0 && r->parameter_invisible == PARAM_VISIBLE_AUTOMATED;
}

t_atom_long object_parameter_is_initialized(t_object *x)
{
    if (!x || !param_mode_on(x))
        return 0;
    t_param_object *r = param_record_of(x);
    return r && r->loaded;
}

// A null x and an object without valueof both succeed and do nothing. Only parameter mode off is
// an error. The atoms read are freed whether or not they were copied into parameter_initial.
t_noxerr object_parameter_current_to_initial(t_object *x)
{
    if (!x)
        return NOX_ERR_NONE;
    if (!param_mode_on(x))
        return NOX_ERR_GENERIC;
    t_object *valueof = object_attr_get(x, S("valueof"));
    if (!valueof)
        return NOX_ERR_NONE;
    long ac = 0;
    t_atom *av = nullptr;
    if (object_attr_getvalueof(x, S("valueof"), &ac, &av) == NOX_ERR_NONE && ac > 0 && av)
        object_attr_setvalueof(valueof, S("parameter_initial"), ac, av);
    if (av)
        sysmem_freeptr(av);
    return NOX_ERR_NONE;
}

// The attribute carries its owner under parameter_owner, and the owner's record is the answer. It
// is null when either is missing.
void *object_parameter_getparameter(t_object *valueof_attribute)
{
    if (!valueof_attribute)
        return nullptr;
    t_object *owner = static_cast<t_object *>(object_attr_getobj(valueof_attribute, S("parameter_owner")));
    return param_record_of(owner);
}

// ---- the host device ---------------------------------------------------------------------------------

t_atom_long param_host_is_stage9(void)
{
    // The host marks itself by setting this symbol's thing to 1. Any other value, null included,
    // answers 0.
    t_symbol *s = S("##is_host_Stage9##");
    return s->thing == reinterpret_cast<t_object *>(1) ? 1 : 0;
}

// A record has no patcher of its own, so it is looked up through its owner. *device is left
// untouched when x, device or the owner is null, which is why callers set it to null first.
void object_parameter_getplugdevice(t_object *x, t_object **device)
{
    if (!device || !x)
        return;
    if (param_object_is(x)) {
        t_object *owner = reinterpret_cast<t_param_object *>(x)->owner;
        if (!owner)
            return;
        x = owner;
    }
    *device = device_of_patcher(patcher_of(x));
}

t_atom_long object_parameter_is_plugged(t_object *x)
{
    t_object *device = nullptr;
    object_parameter_getplugdevice(x, &device);
    return device ? 1 : 0;
}

void object_parameter_stage_gesture_begin(t_object *device)
{
    if (device)
        object_method(device, S("begingesture"));
}

void parameter_setmousehook(t_object *(*getobject)(void)) { s_mousehook = getobject; }

// A patcher under the mouse is its own starting point. Any other object goes through its patcher,
// and a record through its owner. Without a hook the answer is null.
t_object *object_parameter_deviceundermouse(void)
{
    t_object *o = s_mousehook ? s_mousehook() : nullptr;
    if (!o)
        return nullptr;
    if (object_classname(o) == S("jpatcher"))
        return device_of_patcher(o);
    t_object *device = nullptr;
    object_parameter_getplugdevice(o, &device);
    return device;
}

void object_parameter_clue_clear(void)
{
    // The kernel object is the thing of the "vurt_kernel" symbol. Without it nothing is cleared.
    auto *kernel = S("vurt_kernel")->thing;
    if (kernel)
        object_method(kernel, S("clearhelptext"), object_parameter_deviceundermouse());
}

// Only whether first is non-null matters. With it, second and third go to the kernel's
// showhelptext; without it, the help text is cleared.
void object_parameter_clue_writetext(void *first, void *second, void *third)
{
    auto *kernel = S("vurt_kernel")->thing;
    if (!kernel)
        return;
    if (first)
        object_method(kernel, S("showhelptext"), second, third);
    else
        object_parameter_clue_clear();
}

// Automated parameters are skipped. Selecting any other object whose patcher belongs to a device
// sends that device "deviceselected".
void object_parameter_box_selected(t_object *box)
{
    t_object *o = box ? jbox_getobject(reinterpret_cast<t_jbox *>(box)) : nullptr;
    if (!o || object_parameter_is_automated(o))
        return;
    t_object *device = nullptr;
    object_parameter_getplugdevice(o, &device);
    if (device)
        object_method(device, S("deviceselected"));
}

// *count is zeroed first, so every early return reports no items. Only automated parameters inside
// a device ask the host, passing the record's table index.
void object_parameter_getcontextmenuitems(t_object *x, long *count, t_symbol **items, void *second, char *text)
{
    if (!count)
        return;
    *count = 0;
    t_object *device = nullptr;
    object_parameter_getplugdevice(x, &device);
    if (!device || !object_parameter_is_automated(x))
        return;
    t_param_object *r = param_record_through_valueof(x);
    if (!r)
        return;
    object_method(device, S("contextmenu_items"), reinterpret_cast<void *>(r->parameter_index), count, items, second, text);
    // The host fills at most the 256 places it was given; any other count it reports is cut to
    // what the arrays hold.
    *count = std::clamp<long>(*count, 0, PARAM_CONTEXTMENU_MAXITEMS);
}

// Unlike the menu items, the action is not limited to automated parameters. Any object with a
// device and a record passes its index and the chosen item to the host.
void object_parameter_contextaction(t_object *x, long choice)
{
    t_object *device = nullptr;
    object_parameter_getplugdevice(x, &device);
    if (!device)
        return;
    t_param_object *r = param_record_through_valueof(x);
    if (!r)
        return;
    object_method(device, S("contextmenu_action"), reinterpret_cast<void *>(r->parameter_index),
                  reinterpret_cast<void *>(static_cast<t_ptr_int>(choice)));
}
