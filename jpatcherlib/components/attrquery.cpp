// Attribute questions of the inspector about one object, and the value of an attribute as text.
#include "jpatcherlib/components/attrquery.h"

#include <cstring>

#include "core/kernel/atom.h"
#include "core/kernel/attr.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/kernel_internal.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"

namespace {

// Every name query in this file compares symbols by pointer (for example `style == S("enum")`), so
// it relies on gensym returning the same symbol for equal strings.
t_symbol *S(const char *s) { return gensym(s); }

// The shared text of a missing value: never freed, never written.
char s_emptytext[1] = {'\0'};

// A null object or a null name gives null here. Every query below therefore answers 0, null or the
// name, and never touches the object.
t_object *attr_of(t_object *x, t_symbol *name) { return x && name ? object_attr_get(x, name) : nullptr; }

// A symbol attribute of the attribute, or null when there is none (or it is empty).
t_symbol *attrattr_sym(t_object *x, t_symbol *name, const char *which)
{
    // The attribute's own attribute is first checked for existence. A missing one then answers
    // null, and object_attr_getsym is never called for it.
    t_object *a = attr_of(x, name);
    if (!a || !object_attr_get(a, S(which)))
        return nullptr;
    t_symbol *s = object_attr_getsym(a, S(which));
    // An empty symbol counts as missing. For example, an empty "label" makes object_attr_getlabel
    // fall back to the attribute name.
    return s && s->name && *s->name ? s : nullptr;
}

// Same lookup as attrattr_sym but for a number. A missing attribute or a missing
// attribute-attribute both answer 0, so "unset" and "set to 0" look the same to callers.
long attrattr_long(t_object *x, t_symbol *name, const char *which)
{
    t_object *a = attr_of(x, name);
    if (!a || !object_attr_get(a, S(which)))
        return 0;
    return static_cast<long>(object_attr_getlong(a, S(which)));
}

// The attribute answers "getsize" through the untyped method return, which is reinterpreted as the
// element count.
long element_count(t_object *attr)
{
    return reinterpret_cast<long>(object_method(attr, S("getsize")));
}

t_symbol *type_of(t_object *attr)
{
    return static_cast<t_symbol *>(object_method(attr, S("gettype")));
}

} // namespace

// "defaultname" is read through the object (object_attr_attr_get), not through the attribute
// object that attr_of returns. attr_of only serves as the existence check.
long object_attr_hasdefault(t_object *x, t_symbol *name)
{
    return attr_of(x, name) && object_attr_attr_get(x, name, S("defaultname")) ? 1 : 0;
}

long object_attr_saveable(t_object *x, t_symbol *name)
{
    // The first nonzero flag answers 1. The order only decides how many lookups run, not the
    // result.
    for (const char *which : {"save", "jboxattr", "selfsave"})
        if (attrattr_long(x, name, which))
            return 1;
    return 0;
}

t_symbol *object_attr_getlabel(t_object *x, t_symbol *name)
{
    t_symbol *label = attrattr_sym(x, name, "label");
    return label ? label : name;
}

t_symbol *object_attr_getcategory(t_object *x, t_symbol *name) { return attrattr_sym(x, name, "category"); }

t_symbol *object_attr_geteditortype(t_object *x, t_symbol *name)
{
    t_object *a = attr_of(x, name);
    if (!a)
        return nullptr;
    // A "style" overrides everything derived from the type below. Any style other than "enum" is
    // returned unchanged.
    if (t_symbol *style = attrattr_sym(x, name, "style")) {
        if (style != S("enum"))
            return style;
        // An "enum" style on "fontsize" or "default_fontsize" becomes the "fontsize" editor. Any
        // other attribute keeps "enum".
        return name == S("fontsize") || name == S("default_fontsize") ? S("fontsize") : S("enum");
    }
    t_symbol *type = type_of(a);
    // The element count is tested before the type. So a float64 attribute of two elements gets
    // "text", not "flonum".
    if (element_count(a) >= 2 || type == S("atom") || type == S("symbol"))
        return S("text");
    if (type == S("float32") || type == S("float64"))
        return S("flonum");
    if (type == S("char") || type == S("long"))
        return S("number");
    // Returns the type symbol itself. object_attr_gettext checks for it to drop quoting.
    if (type == S("text_onesymbol"))
        return type;
    return S("text");
}

long object_attr_numeric(t_object *x, t_symbol *name)
{
    t_object *a = attr_of(x, name);
    // Multi-element attributes are never numeric, whatever their type, which matches the "text"
    // editor chosen for them above.
    if (!a || element_count(a) >= 2)
        return 0;
    t_symbol *type = type_of(a);
    if (type == S("float32") || type == S("float64"))
        return 2;
    if (type == S("char") || type == S("long"))
        return 1;
    return 0;
}

long object_attr_isparam(t_object *x, t_symbol *name)
{
    // Only the existence of "parameter_enable" is checked here, not its value.
    // object_attr_params_purgeable reads the value.
    return attr_of(x, name) && attr_of(x, S("parameter_enable")) &&
                   attrattr_sym(x, name, "category") == S("Parameter")
               ? 1
               : 0;
}

t_noxerr object_attr_gettext(t_object *x, t_symbol *name, long *size, char **text)
{
    return object_attr_gettext_frozen(x, name, 0, size, text);
}

t_noxerr object_attr_gettext_frozen(t_object *x, t_symbol *name, long frozen, long *size, char **text)
{
    // Null arguments are the only error result. A failed read is reported further down as the
    // empty text instead.
    if (!x || !name || !size || !text)
        return NOX_ERR_GENERIC;
    long ac = 0;
    t_atom *av = nullptr;
    // A frozen read passes 1 as its third argument. Either way av, when set, belongs to this
    // function and is freed before returning.
    t_noxerr e = frozen ? object_attr_getvalueof_frozen(x, name, 1, &ac, &av) : object_attr_getvalueof(x, name, &ac, &av);
    // A failed read, a zero count or no atoms still answers success. The text becomes the shared
    // empty text, which callers must not free (see object_attr_text_isowned).
    if (e != NOX_ERR_NONE || ac <= 0 || !av) {
        if (av)
            sysmem_freeptr(av);
        *text = s_emptytext;
        *size = 0;
        return NOX_ERR_NONE;
    }
    *text = nullptr;
    *size = 0;
    if (frozen) {
        // Frozen values skip both the object's "getattrtext" and the attribute's "gettext". All
        // atoms are written with two-digit floats.
        atom_gettext(ac, av, size, text, 1 | ATOM_GETTEXT_TWODIGITS);
    } else if (atom_gettype(av) == atomtype_obj) {
        t_object *o = static_cast<t_object *>(atom_getobj(av));
        method fn = o ? object_getmethod(o, S("getattrtext")) : nullptr;
        if (fn)
            fn(o, name, ac, av, size, text);
        else
            atom_gettext(1, av, size, text, 0);
    } else {
        // Flags start at 1. The "text_onesymbol" editor adds NOQUOTE, so such a value is written
        // without quotes.
        long flags = 1;
        if (object_attr_geteditortype(x, name) == S("text_onesymbol"))
            flags |= ATOM_GETTEXT_NOQUOTE;
        // The attribute's "gettext" is asked first, with the attribute's target. If it leaves
        // *text null, size is reset and all atoms are written with the same flags.
        if (t_object *a = attr_of(x, name))
            object_method(a, S("gettext"), object_attr_gettarget(x, name), size, text, nullptr, nullptr,
                          reinterpret_cast<void *>(static_cast<t_ptr_int>(flags)));
        if (!*text) {
            *size = 0;
            atom_gettext(ac, av, size, text, flags);
        }
    }
    sysmem_freeptr(av);
    // Reached by every writer path, so a writer that failed still yields the shared empty text
    // rather than null.
    if (!*text) { // nothing could be written: the empty text
        *text = s_emptytext;
        *size = 0;
    }
    return NOX_ERR_NONE;
}

// Both null and the shared empty text are unowned. Any other pointer came from a writer above and
// is freed with sysmem_freeptr.
long object_attr_text_isowned(const char *text) { return text && text != s_emptytext ? 1 : 0; }

long object_attr_unique(t_object *x, t_symbol *name)
{
    return attr_of(x, name) && attrattr_long(x, name, "unique") ? 1 : 0;
}

long object_attr_inspectable(t_object *x, t_symbol *name)
{
    // A missing attribute, or one the user cannot read, is never inspectable. The alias and flag
    // checks run only after that.
    if (!attr_of(x, name) || !object_attr_usercanget(x, name))
        return 0;
    // Any non-empty "alias" hides the attribute, whatever its other flags.
    if (attrattr_sym(x, name, "alias"))
        return 0;
    return attrattr_long(x, name, "invisible") == 0 && attrattr_long(x, name, "dynamicattr") == 0 ? 1 : 0;
}

long object_attr_params_purgeable(t_object *x, t_symbol *name)
{
    t_symbol *enable = S("parameter_enable");
    // "parameter_enable" itself is excluded. So is every attribute of an object that lacks
    // "parameter_enable".
    if (!attr_of(x, name) || name == enable || !attr_of(x, enable))
        return 0;
    if (attrattr_sym(x, name, "category") != S("Parameter"))
        return 0;
    // Purgeable only while parameters are disabled. A value of 1 or any other nonzero keeps the
    // parameter attributes.
    return object_attr_getlong(x, enable) == 0 ? 1 : 0;
}
