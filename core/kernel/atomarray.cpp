// The atom array.
#include "core/kernel/atomarray.h"

#include <cstring>

#include "core/kernel/atom.h"
#include "core/kernel/class.h"
#include "core/kernel/kernel_internal.h"
#include "core/kernel/object.h"
#include "core/kernel/string_object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/shell/post.h"
#include "core/formats/jsonreader.h"
#include "core/formats/jsonwriter.h"

template <class F> inline method M(F f) { return reinterpret_cast<method>(reinterpret_cast<void (*)(void)>(f)); }

namespace {

t_noxclass *s_atomarray_class = nullptr;

bool live(t_atomarray *x) { return x && x->ob.o_magic == OB_MAGIC && x->ob.o_messlist; }

t_atom *new_block(t_atom_long n) { return static_cast<t_atom *>(sysmem_newptr((t_ptr_size)(n * (t_atom_long)sizeof(t_atom)))); }

bool is_live_object(t_object *o) { return o && o->o_magic == OB_MAGIC && o->o_messlist; }

} // namespace

void atomarray_init(void)
{
    if (s_atomarray_class)
        return;
    t_noxclass *c = class_new("atomarray", M(atomarray_new), M(atomarray_free), (t_atom_long)sizeof(t_atomarray), nullptr, 0);
    if (!c)
        return;
    s_atomarray_class = c;
    const int P = atomtype_private;
    class_addmethod(c, M(atomarray_setatoms), "setatoms", P, 0);
    class_addmethod(c, M(atomarray_getatoms), "getatoms", P, 0);
    class_addmethod(c, M(atomarray_setatoms64), "setatoms64", P, 0);
    class_addmethod(c, M(atomarray_getatoms64), "getatoms64", P, 0);
    class_addmethod(c, M(atomarray_copyatoms), "copyatoms", P, 0);
    class_addmethod(c, M(atomarray_copyatoms), "getvalueof", P, 0);
    class_addmethod(c, M(atomarray_setatoms), "setvalueof", P, 0);
    class_addmethod(c, M(atomarray_getindex), "getindex", P, 0);
    class_addmethod(c, M(atomarray_setindex), "setindex", P, 0);
    class_addmethod(c, M(atomarray_duplicate), "duplicate", P, 0);
    class_addmethod(c, M(atomarray_getsize), "getsize", P, 0);
    class_addmethod(c, M(atomarray_clone), "object_clone", P, 0);
    class_addmethod(c, M(atomarray_appendatom), "append", P, 0);
    class_addmethod(c, M(atomarray_appendatoms), "appendatoms", P, 0);
    class_addmethod(c, M(atomarray_chuckindex), "chuckindex", P, 0);
    class_addmethod(c, M(atomarray_clear), "clear", P, 0);
    class_addmethod(c, M(atomarray_funall), "funall", P, 0);
    class_addmethod(c, M(atomarray_serializeblob), "serializeblob", P, 0);
    class_addmethod(c, M(atomarray_deserializeblob), "deserializeblob", P, 0);
    class_register(gensym("nobox"), c);
}

t_atomarray *atomarray_new(t_atom_long count, t_atom *atoms)
{
    if (!s_atomarray_class)
        atomarray_init();
    if (!s_atomarray_class)
        return nullptr;
    t_atomarray *x = static_cast<t_atomarray *>(object_alloc(s_atomarray_class));
    if (!x)
        return nullptr;
    x->count = 0;
    x->atoms = nullptr;
    x->flags = 0;
    if (count > 0 && atoms) {
        x->atoms = new_block(count);
        if (x->atoms) {
            memcpy(x->atoms, atoms, (size_t)count * sizeof(t_atom));
            x->count = count;
        }
    }
    return x;
}

void atomarray_free(t_atomarray *x)
{
    if (!x)
        return;
    if (x->flags & ATOMARRAY_FLAG_FREECHILDREN) {
        for (t_atom_long i = 0; i < x->count; i++) {
            t_atom *a = x->atoms + i;
            if (a->type == atomtype_obj && is_live_object(a->value.w_obj)) {
                t_object *o = a->value.w_obj;
                a->value.w_obj = nullptr;
                nox_kernel_internal::free_owned_value(o);
            }
        }
    }
    atomarray_clear(x);
}

void atomarray_flags(t_atomarray *x, t_atom_long flags)
{
    if (live(x))
        x->flags = flags;
}

t_atom_long atomarray_getflags(t_atomarray *x) { return live(x) ? x->flags : 0; }

t_atom_long atomarray_getsize(t_atomarray *x) { return live(x) ? x->count : 0; }

t_noxerr atomarray_getatoms(t_atomarray *x, long *count, t_atom **atoms)
{
    if (!live(x) || !count || !atoms)
        return NOX_ERR_GENERIC;
    *count = (long)x->count;
    *atoms = x->atoms;
    return NOX_ERR_NONE;
}

t_noxerr atomarray_copyatoms(t_atomarray *x, long *count, t_atom **atoms)
{
    if (!live(x) || !count || !atoms)
        return NOX_ERR_GENERIC;
    if (*count && *atoms) {
        long n = (long)x->count < *count ? (long)x->count : *count;
        if (n > 0)
            memcpy(*atoms, x->atoms, (size_t)n * sizeof(t_atom));
        *count = n;
        return NOX_ERR_NONE;
    }
    *count = 0;
    *atoms = nullptr;
    if (x->count <= 0)
        return NOX_ERR_NONE;
    *atoms = new_block(x->count);
    if (!*atoms)
        return NOX_ERR_GENERIC;
    memcpy(*atoms, x->atoms, (size_t)x->count * sizeof(t_atom));
    *count = (long)x->count;
    return NOX_ERR_NONE;
}

t_noxerr atomarray_setatoms(t_atomarray *x, long count, t_atom *atoms)
{
    if (!live(x))
        return NOX_ERR_GENERIC;
    if (count < 0 || (count > 0 && !atoms))
        count = 0;
    if (count > 0 && count == x->count && x->atoms) {
        memmove(x->atoms, atoms, (size_t)count * sizeof(t_atom));
        return NOX_ERR_NONE;
    }
    t_atom *b = nullptr;
    if (count > 0) {
        b = new_block(count);
        if (!b) {
            atomarray_clear(x);
            return NOX_ERR_GENERIC;
        }
        memcpy(b, atoms, (size_t)count * sizeof(t_atom));
    }
    if (x->atoms)
        sysmem_freeptr(x->atoms);
    x->atoms = b;
    x->count = count;
    return NOX_ERR_NONE;
}

void atomarray_appendatoms(t_atomarray *x, long count, t_atom *atoms)
{
    if (!live(x) || count <= 0 || !atoms)
        return;
    if (x->count == 0) {
        atomarray_setatoms(x, count, atoms);
        return;
    }
    t_atom_long n = x->count + count;
    t_atom *b = static_cast<t_atom *>(sysmem_resizeptr(x->atoms, (t_ptr_size)(n * (t_atom_long)sizeof(t_atom))));
    if (!b)
        return;
    memcpy(b + x->count, atoms, (size_t)count * sizeof(t_atom));
    x->atoms = b;
    x->count = n;
}

void atomarray_appendatom(t_atomarray *x, t_atom *a) { atomarray_appendatoms(x, 1, a); }

t_noxerr atomarray_getindex(t_atomarray *x, t_atom_long index, t_atom *out)
{
    if (!live(x) || !out || index < 0 || index >= x->count)
        return NOX_ERR_GENERIC;
    *out = x->atoms[index];
    return NOX_ERR_NONE;
}

t_noxerr atomarray_setindex(t_atomarray *x, t_atom_long index, t_atom *a)
{
    if (!live(x) || !a || index < 0 || index >= x->count)
        return NOX_ERR_GENERIC;
    x->atoms[index] = *a;
    return NOX_ERR_NONE;
}

void atomarray_chuckindex(t_atomarray *x, t_atom_long index)
{
    if (!live(x) || index < 0 || index >= x->count)
        return;
    if (x->count == 1) {
        atomarray_clear(x);
        return;
    }
    memmove(x->atoms + index, x->atoms + index + 1, (size_t)(x->count - index - 1) * sizeof(t_atom));
    x->count--;
    t_atom *b = static_cast<t_atom *>(sysmem_resizeptr(x->atoms, (t_ptr_size)(x->count * (t_atom_long)sizeof(t_atom))));
    if (b)
        x->atoms = b;
}

void atomarray_clear(t_atomarray *x)
{
    if (!x)
        return;
    if (x->atoms)
        sysmem_freeptr(x->atoms);
    x->atoms = nullptr;
    x->count = 0;
}

void atomarray_funall(t_atomarray *x, method fn, void *arg)
{
    if (!live(x) || !fn)
        return;
    auto f = reinterpret_cast<void (*)(t_atom *, void *)>(reinterpret_cast<void (*)(void)>(fn));
    for (t_atom_long i = 0; i < x->count; i++)
        f(x->atoms + i, arg);
}

t_atomarray *atomarray_duplicate(t_atomarray *x)
{
    if (!live(x))
        return nullptr;
    return atomarray_new(x->count, x->atoms);
}

t_atomarray *atomarray_clone(t_atomarray *x)
{
    if (!live(x))
        return nullptr;
    t_atomarray *c = atomarray_new(x->count, x->atoms);
    if (!c)
        return nullptr;
    c->flags = x->flags;
    for (t_atom_long i = 0; i < c->count; i++) {
        t_atom *a = c->atoms + i;
        if (a->type != atomtype_obj)
            continue;
        t_object *o = a->value.w_obj;
        t_object *copy = is_live_object(o) ? object_clone(o) : nullptr;
        if (!copy) {
            t_symbol *cn = is_live_object(o) ? object_classname(o) : nullptr;
            cpost("atomarray_clone: non-clonable entity; class is %s", cn ? cn->name : "<NULL>");
        }
        a->value.w_obj = copy;
    }
    return c;
}

long atomarray_replaceargs(t_atomarray *x, long argc, t_atom *argv, char mark, long unmatched)
{
    if (!live(x))
        return 0;
    long changed = 0;
    for (t_atom_long i = 0; i < x->count; i++)
        if (atom_replacearg(x->atoms + i, argc, argv, mark, unmatched, 0))
            changed = 1;
    return changed;
}

long atomarray_replacepoundargs(t_atomarray *x, long argc, t_atom *argv)
{
    return atomarray_replaceargs(x, argc, argv, '#', 0);
}

t_noxerr atomarray_serializeblob(t_atomarray *x, t_handle *out)
{
    if (!live(x) || !out)
        return NOX_ERR_GENERIC;
    return jsonwriter_writetohandle(&x->ob, jsonwriter_writeatomarray, out);
}

t_noxerr atomarray_deserializeblob(t_atomarray *x, long size, const char *text)
{
    (void)size;
    if (!live(x) || !text)
        return NOX_ERR_GENERIC;
    t_jsonreader *r = jsonreader_new();
    if (!r)
        return NOX_ERR_GENERIC;
    t_atom result;
    result.type = atomtype_none;
    result.value.w_long = 0;
    t_noxerr err = jsonreader_parse(r, text, &result);
    object_free(r);
    if (result.type == atomtype_obj && result.value.w_obj) {
        t_object *o = result.value.w_obj;
        if (object_class(o) == s_atomarray_class) {
            t_atomarray *p = reinterpret_cast<t_atomarray *>(o);
            t_atom_long n = x->count;
            t_atom *av = x->atoms;
            x->count = p->count;
            x->atoms = p->atoms;
            p->count = n;
            p->atoms = av;
            object_free(p);
            for (t_atom_long i = 0; i < x->count; i++)
                string_toatom(x->atoms + i);
        } else
            object_free(o);
    }
    return err;
}

t_noxerr atomarray_getatoms64(t_atomarray *x, long *count, t_atom **atoms) { return atomarray_getatoms(x, count, atoms); }
t_noxerr atomarray_setatoms64(t_atomarray *x, long count, t_atom *atoms) { return atomarray_setatoms(x, count, atoms); }

void atom64_from_atom(t_atom *dst, const t_atom *src)
{
    if (dst && src)
        *dst = *src;
}

void atom_from_atom64(t_atom *dst, const t_atom *src)
{
    if (dst && src)
        *dst = *src;
}

t_noxerr atomarray_reset64(void) { return NOX_ERR_NONE; }
