// Atom and method utilities of the patcher library (jpatcher_atomutils.h).
#include "jpatcherlib/model/jpatcher_atomutils.h"

#include <cstdio>
#include <string>

#include "core/formats/jsonwriter.h"
#include "core/kernel/atom.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/shell/post.h"

void atom_copy(long n, const t_atom *src, t_atom *dst)
{
    // Nonpositive counts and null arrays do nothing; n is widened to t_ptr_size before the byte
    // count is formed, so 3 atoms copy 3 * sizeof(t_atom) bytes in one block.
    if (n <= 0 || !src || !dst)
        return;
    sysmem_copyptr(src, dst, static_cast<t_ptr_size>(n) * sizeof(t_atom));
}

method my_object_getmethod(void *x, t_symbol *s)
{
    // The kernel answers a fallback function for what a class does not bind (the same one it gives
    // a null object and selector); that is no method of the object's.
    method m = object_getmethod(x, s);
    // The kernel's answer for a null object and selector is the fallback, so comparing with it
    // turns an unbound selector into null and callers can test the result directly.
    return m == object_getmethod(nullptr, nullptr) ? nullptr : m;
}

t_object *atom_getobjclass(const t_atom *a, t_symbol *classname)
{
    // Only an object atom with a class name to compare can match; the magic check keeps a stale or
    // foreign pointer from reaching object_classname.
    if (!a || a->type != atomtype_obj || !classname)
        return nullptr;
    auto *o = static_cast<t_object *>(a->value.w_obj);
    if (!o || o->o_magic != OB_MAGIC)
        return nullptr;
    return object_classname(o) == classname ? o : nullptr;
}

t_noxerr atom_arg_getobjclass(t_object **out, long index, long argc, const t_atom *argv, t_symbol *classname)
{
    // Bounds are checked before argv + index is formed, so index 3 with argc 3 fails without
    // touching *out.
    if (!out || !argv || argc <= 0 || index < 0 || index >= argc)
        return NOX_ERR_GENERIC;
    *out = atom_getobjclass(argv + index, classname);
    return *out ? NOX_ERR_NONE : NOX_ERR_GENERIC;
}

void postdictionary(t_dictionary *d)
{
    if (!d)
        return;
    t_handle text = nullptr;
    // The dictionary is written as JSON text into a handle; a failed write or a null handle leaves
    // nothing to post or free.
    if (jsonwriter_writetohandle(reinterpret_cast<t_object *>(d), jsonwriter_writedictionary, &text) != NOX_ERR_NONE ||
        !text)
        return;
    // An empty text is freed without being posted.
    if (*text)
        post("%s", *text);
    sysmem_freehandle(text);
}

void postargs(long argc, const t_atom *argv)
{
    // The text each atom adds is what postatom shows for it, its trailing blank included.
    std::string line = " ";
    // Atoms stop being added once the line reaches 2048 characters, checked before each atom, so
    // the last one may run past it; a null argv posts only the blanks.
    for (long i = 0; argv && i < argc && line.size() < 2048; i++) {
        const t_atom *a = argv + i;
        char num[64];
        switch (a->type) {
        case atomtype_long:
            std::snprintf(num, sizeof num, "%lld ", static_cast<long long>(a->value.w_long));
            line += num;
            break;
        case atomtype_float:
            std::snprintf(num, sizeof num, "%f ", a->value.w_float);
            line += num;
            break;
        case atomtype_sym:
            line += a->value.w_sym ? a->value.w_sym->name : "";
            line += ' ';
            break;
        case atomtype_obj: {
            auto *o = static_cast<t_object *>(a->value.w_obj);
            // An object atom shows NULL, a marker for a failed magic check, or its class name.
            if (!o)
                line += "NULL ";
            else if (o->o_magic != OB_MAGIC)
                line += "<nogood_object> ";
            else {
                t_symbol *cls = object_classname(o);
                line += cls ? cls->name : "";
                line += ' ';
            }
            break;
        }
        case atomtype_dollar:
            std::snprintf(num, sizeof num, "$%lld ", static_cast<long long>(a->value.w_long));
            line += num;
            break;
        case atomtype_dollsym:
            line += '$';
            line += a->value.w_sym ? a->value.w_sym->name : "";
            line += ' ';
            break;
        // Other atom types add nothing, not even a blank.
        default:
            break;
        }
    }
    line += ' ';
    post("%s", line.c_str());
}
