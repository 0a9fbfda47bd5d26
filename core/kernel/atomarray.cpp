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

// Turns any function pointer into the class system's method type by way of a plain function
// pointer, so functions of differing signatures can be registered with class_addmethod; whoever
// calls them must call them with their real signature.
template <class F> inline method M(F f) { return reinterpret_cast<method>(reinterpret_cast<void (*)(void)>(f)); }

namespace {

// Set once by atomarray_init; while it is null (before the first init, or after class_new failed),
// atomarray_new tries the init again.
t_noxclass *s_atomarray_class = nullptr;

// The test nearly every entry point makes before touching the record: non-null, object magic
// present and a method list set. A pointer failing it makes getters answer 0 or null, setters
// return NOX_ERR_GENERIC, and void calls do nothing.
bool live(t_atomarray *x) { return x && x->ob.o_magic == OB_MAGIC && x->ob.o_messlist; }

// The byte size is computed in t_atom_long before it is converted to the allocator's size type.
t_atom *new_block(t_atom_long n) { return static_cast<t_atom *>(sysmem_newptr((t_ptr_size)(n * (t_atom_long)sizeof(t_atom)))); }

// Up to this many atoms are kept in the array's own block, right after the record, so that a
// short array (a rectangle, a colour, a pair) is one block instead of two. `atoms` then points
// there; larger arrays have a block of their own as before.
constexpr t_atom_long kInlineAtoms = 4;

// The inline atoms live right after the t_atomarray record in the same allocation; atomarray_init
// makes that room by registering the class with sizeof(t_atomarray) plus kInlineAtoms atoms.
t_atom *inline_atoms(t_atomarray *x) { return reinterpret_cast<t_atom *>(x + 1); }

// Decided by pointer identity alone; a null atoms pointer counts as not inline.
bool is_inline(t_atomarray *x) { return x->atoms == inline_atoms(x); }

// Storage for n atoms (n > 0): the inline place when they fit, else a new block; null when the
// block cannot be made.
t_atom *storage_for(t_atomarray *x, t_atom_long n) { return n <= kInlineAtoms ? inline_atoms(x) : new_block(n); }

// Gives back the atoms' block when it is one of its own.
void release_storage(t_atomarray *x)
{
    // Inline storage is part of the object and goes when the object goes, so only a separate block
    // is freed here. The count is left untouched; the caller must reset it, as atomarray_clear
    // does.
    if (x->atoms && !is_inline(x))
        sysmem_freeptr(x->atoms);
    x->atoms = nullptr;
}

// The same test as live, applied to an object held in an atom.
bool is_live_object(t_object *o) { return o && o->o_magic == OB_MAGIC && o->o_messlist; }

} // namespace

// Idempotent: after a successful first call, later calls return at once.
void atomarray_init(void)
{
    if (s_atomarray_class)
        return;
    // If kInlineAtoms changes, the instance size changes with it, so the inline room always
    // matches storage_for.
    t_noxclass *c = class_new("atomarray", M(atomarray_new), M(atomarray_free),
                              (t_atom_long)(sizeof(t_atomarray) + kInlineAtoms * sizeof(t_atom)), nullptr, 0);
    if (!c)
        return;
    s_atomarray_class = c;
    const int P = atomtype_private;
    class_addmethod(c, M(atomarray_setatoms), "setatoms", P, 0);
    class_addmethod(c, M(atomarray_getatoms), "getatoms", P, 0);
    class_addmethod(c, M(atomarray_setatoms64), "setatoms64", P, 0);
    class_addmethod(c, M(atomarray_getatoms64), "getatoms64", P, 0);
    class_addmethod(c, M(atomarray_copyatoms), "copyatoms", P, 0);
    // "getvalueof" and "setvalueof" are bound to the same functions as "copyatoms" and "setatoms".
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

// Copies count atoms bit for bit, so object atoms share their objects with the source. With count
// 0 or null atoms, or when no block can be made for a large count, the result is an empty array
// rather than null.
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
        x->atoms = storage_for(x, count);
        if (x->atoms) {
            memcpy(x->atoms, atoms, (size_t)count * sizeof(t_atom));
            x->count = count;
        }
    }
    return x;
}

// With ATOMARRAY_FLAG_FREECHILDREN set, each live object held in an atom is freed, and its atom is
// nulled before that. Afterwards the atom storage is released; the record itself is left to the
// object system.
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

// Hands out the array's own atoms, not a copy. The pointer goes stale after any call that can move
// or free them: set, append, chuck or clear.
t_noxerr atomarray_getatoms(t_atomarray *x, long *count, t_atom **atoms)
{
    if (!live(x) || !count || !atoms)
        return NOX_ERR_GENERIC;
    *count = (long)x->count;
    *atoms = x->atoms;
    return NOX_ERR_NONE;
}

// Two modes. With a caller array (*count and *atoms non-zero), *count is its capacity and
// min(size, capacity) atoms are copied; for example, capacity 3 and size 5 copy 3 atoms. Otherwise
// a new sysmem block holding all atoms is handed to the caller, and an empty array yields null
// with count 0 and success.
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

// A negative count, or a positive count with null atoms, clears the array. For an equal count the
// atoms are overwritten in place; memmove allows the source to overlap them.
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
    if (count == 0) {
        atomarray_clear(x);
        return NOX_ERR_NONE;
    }
    // One to four atoms always end up inline. A separate block is freed only after the move,
    // because the source may lie inside it.
    if (count <= kInlineAtoms) {
        // The source may be the array's own atoms (inline or not): moved before the block goes.
        memmove(inline_atoms(x), atoms, (size_t)count * sizeof(t_atom));
        if (x->atoms && !is_inline(x))
            sysmem_freeptr(x->atoms);
        x->atoms = inline_atoms(x);
        x->count = count;
        return NOX_ERR_NONE;
    }
    // The new block is filled before the old storage is released, so a source inside the old atoms
    // stays readable. If the block cannot be made, the array is cleared rather than kept.
    t_atom *b = new_block(count);
    if (!b) {
        atomarray_clear(x);
        return NOX_ERR_GENERIC;
    }
    memcpy(b, atoms, (size_t)count * sizeof(t_atom));
    release_storage(x);
    x->atoms = b;
    x->count = count;
    return NOX_ERR_NONE;
}

// An empty array defers to setatoms so the inline-or-block choice is made there. If resizing a
// separate block fails, nothing is appended and nothing reports it.
void atomarray_appendatoms(t_atomarray *x, long count, t_atom *atoms)
{
    if (!live(x) || count <= 0 || !atoms)
        return;
    if (x->count == 0) {
        atomarray_setatoms(x, count, atoms);
        return;
    }
    t_atom_long n = x->count + count;
    t_atom *b = nullptr;
    // Example: 3 inline atoms plus 2 more give n = 5 > 4, so the third branch makes a new 5-atom
    // block, copies the 3 and then appends the 2.
    if (!is_inline(x)) {
        b = static_cast<t_atom *>(sysmem_resizeptr(x->atoms, (t_ptr_size)(n * (t_atom_long)sizeof(t_atom))));
        if (!b)
            return;
    } else if (n <= kInlineAtoms) {
        b = x->atoms;
    } else {
        // Out of the inline place into a block of its own (the old atoms stay readable: they
        // are inside the record, so a source among them is still valid for the copy below).
        if (!(b = new_block(n)))
            return;
        memcpy(b, x->atoms, (size_t)x->count * sizeof(t_atom));
    }
    memmove(b + x->count, atoms, (size_t)count * sizeof(t_atom));
    x->atoms = b;
    x->count = n;
}

void atomarray_appendatom(t_atomarray *x, t_atom *a) { atomarray_appendatoms(x, 1, a); }

// The atom is copied out by value; the index must be in 0..count-1.
t_noxerr atomarray_getindex(t_atomarray *x, t_atom_long index, t_atom *out)
{
    if (!live(x) || !out || index < 0 || index >= x->count)
        return NOX_ERR_GENERIC;
    *out = x->atoms[index];
    return NOX_ERR_NONE;
}

// The old atom is overwritten as is; an object it held is not freed.
t_noxerr atomarray_setindex(t_atomarray *x, t_atom_long index, t_atom *a)
{
    if (!live(x) || !a || index < 0 || index >= x->count)
        return NOX_ERR_GENERIC;
    x->atoms[index] = *a;
    return NOX_ERR_NONE;
}

// Removing index 1 of 5 moves the 3 atoms at 2..4 down to 1..3. Removing the last remaining atom
// clears the array instead.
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
    // Only a separate block is shrunk, and it is never moved back inline. If shrinking fails, the
    // larger block stays in use, which is harmless.
    if (is_inline(x))
        return;
    t_atom *b = static_cast<t_atom *>(sysmem_resizeptr(x->atoms, (t_ptr_size)(x->count * (t_atom_long)sizeof(t_atom))));
    if (b)
        x->atoms = b;
}

// Skips the liveness test, so atomarray_free can call it on any non-null record.
void atomarray_clear(t_atomarray *x)
{
    if (!x)
        return;
    release_storage(x);
    x->count = 0;
}

void atomarray_funall(t_atomarray *x, method fn, void *arg)
{
    if (!live(x) || !fn)
        return;
    // fn is called as void(t_atom *, void *) with each atom in order, plus arg, and may change the
    // atom it is given.
    auto f = reinterpret_cast<void (*)(t_atom *, void *)>(reinterpret_cast<void (*)(void)>(fn));
    for (t_atom_long i = 0; i < x->count; i++)
        f(x->atoms + i, arg);
}

// A shallow copy: shared object pointers, flags reset to 0.
t_atomarray *atomarray_duplicate(t_atomarray *x)
{
    if (!live(x))
        return nullptr;
    return atomarray_new(x->count, x->atoms);
}

// Keeps the flags and replaces each object atom with object_clone of its object. When there is no
// clone, the atom holds null and a console line names the class.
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

// Answers 1 if atom_replacearg changed any atom, else 0; keepstring is always passed as 0.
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

// Writes the array as JSON into the handle through jsonwriter_writeatomarray.
t_noxerr atomarray_serializeblob(t_atomarray *x, t_handle *out)
{
    if (!live(x) || !out)
        return NOX_ERR_GENERIC;
    return jsonwriter_writetohandle(&x->ob, jsonwriter_writeatomarray, out);
}

// The size argument is not used. When the parse yields an atomarray, its atoms are exchanged with
// x's, and the parsed array is freed, taking x's old atoms with it. Any other parsed object is
// simply freed, and the parser's error code is returned in every case.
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
            // x's old inline atoms are saved in keep first, because storage_for(x, ...) may hand
            // back that same inline place and overwrite them.
            if (is_inline(p) || is_inline(x)) {
                // Inline atoms belong to their record: copied, not moved. The old atoms go to
                // the parsed array, which frees them as the exchanged ones would have been.
                t_atom keep[kInlineAtoms];
                t_atom_long n = x->count;
                t_atom *old = x->atoms;
                const bool old_inline = is_inline(x);
                if (old_inline)
                    memcpy(keep, old, (size_t)n * sizeof(t_atom));
                x->atoms = p->count > 0 ? storage_for(x, p->count) : nullptr;
                if (p->count > 0 && !x->atoms) {
                    x->atoms = old; // nothing taken: the array stays as it was
                    object_free(p);
                    return NOX_ERR_OUT_OF_MEM;
                }
                if (p->count > 0)
                    memcpy(x->atoms, p->atoms, (size_t)p->count * sizeof(t_atom));
                x->count = p->count;
                release_storage(p);
                // Old inline atoms get new storage in p, inline or a block, and only then are
                // copied back from keep.
                p->atoms = old_inline ? (n > 0 ? storage_for(p, n) : nullptr) : old;
                if (old_inline && n > 0)
                    memcpy(p->atoms, keep, (size_t)n * sizeof(t_atom));
                p->count = n;
            } else {
                t_atom_long n = x->count;
                t_atom *av = x->atoms;
                x->count = p->count;
                x->atoms = p->atoms;
                p->count = n;
                p->atoms = av;
            }
            object_free(p);
            // After the exchange, string_toatom is applied to every atom now held.
            for (t_atom_long i = 0; i < x->count; i++)
                string_toatom(x->atoms + i);
        } else
            object_free(o);
    }
    return err;
}

// The 64-bit variants are the plain ones, since a single atom type serves both.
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

// There is nothing to reset; it always returns NOX_ERR_NONE.
t_noxerr atomarray_reset64(void) { return NOX_ERR_NONE; }
