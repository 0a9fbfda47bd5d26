/* Atoms as values, for building atom lists in place (C++ only). */
#ifndef NOX_KERNEL_ATOM_MAKE_H
#define NOX_KERNEL_ATOM_MAKE_H

#include "core/kernel/atom.h"
#include "core/kernel/symbol.h"

/* A symbol atom; a null symbol gives the empty symbol. */
inline t_atom nox_atom_sym(t_symbol *s)
{
    t_atom a;
    atom_setsym(&a, s ? s : gensym(""));
    return a;
}

/* An integer atom, 64 bits wide. */
inline t_atom nox_atom_long(t_atom_long v)
{
    t_atom a;
    atom_setlong(&a, v);
    return a;
}

#endif
