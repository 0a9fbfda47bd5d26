// What the sketch object's files share: reading message arguments with defaults, the class test
// for objects handed over in messages, and the guard that puts back the caller's GL context.
#ifndef NOX_JPATCHERLIB_GRAPHICS_SKETCH_SKETCH_INTERNAL_H
#define NOX_JPATCHERLIB_GRAPHICS_SKETCH_SKETCH_INTERNAL_H

#include "core/kernel/atom.h"
#include "core/kernel/object.h"
#include "jpatcherlib/graphics/sketch/sketch.h"

namespace nox_sketch {

// Atom i as an integer, a float or a symbol; the default when the list has no atom i (and, for
// the symbol, when atom i is no symbol).
inline long arg_long(long ac, t_atom *av, long i, long dflt) { return (av && i < ac) ? atom_getlong(av + i) : dflt; }
inline double arg_float(long ac, t_atom *av, long i, double dflt)
{
    return (av && i < ac) ? atom_getfloat(av + i) : dflt;
}
inline t_symbol *arg_sym(long ac, t_atom *av, long i, t_symbol *dflt)
{
    return (av && i < ac && atom_gettype(av + i) == atomtype_sym) ? atom_getsym(av + i) : dflt;
}

// Whether the object (null: no) is of the named class.
inline bool is_class(t_object *o, t_symbol *name) { return o && object_classname(o) == name; }

// A context switch that puts back the caller's record when it goes out of scope.
struct SavedContext {
    t_sketch_context *saved = sketch_getcontext_sys();
    ~SavedContext() { sketch_setcontext_sys(saved); }
};

} // namespace nox_sketch

#endif
