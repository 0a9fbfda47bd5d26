// Helpers shared by the kernel tests: functions as kernel methods, and single atoms built in one
// expression.
#ifndef NOX_TESTS_SUPPORT_TEST_OBJECTS_H
#define NOX_TESTS_SUPPORT_TEST_OBJECTS_H

#include "core/kernel/atom.h"
#include "core/kernel/class.h"
#include "core/kernel/kernel_internal.h"
#include "core/kernel/symbol.h"

#include <memory>
#include <string>

namespace nox_test {

// Any function as a kernel method.
template <class F> inline method M(F f)
{
    return nox_kernel_internal::as_method(f);
}

// A class that lives for one test: freeing it takes it out of its name space. The tests of one
// program share the name spaces, so a stand-in left registered under a name the system uses
// ("jpatcher", "jwind", "clipboard") would be found, and refuse a second registration, in every
// later test of the program.
using TestClass = std::unique_ptr<t_noxclass, t_noxerr (*)(t_noxclass *)>;
inline TestClass test_class(t_noxclass *c) { return TestClass(c, class_free); }

inline t_atom L(t_atom_long v)
{
    t_atom a;
    atom_setlong(&a, v);
    return a;
}

inline t_atom F(double v)
{
    t_atom a;
    atom_setfloat(&a, v);
    return a;
}

inline t_atom S(const char *t)
{
    t_atom a;
    atom_setsym(&a, gensym(t));
    return a;
}

inline t_atom O(void *o)
{
    t_atom a;
    atom_setobj(&a, o);
    return a;
}

// An atom of any type code, its value word set to v (also for codes no setter makes).
inline t_atom Tp(short type, t_atom_long v = 0)
{
    t_atom a;
    a.type = type;
    a.value.w_long = v;
    return a;
}

// One atom as text: numbers in decimal (floats with six decimals), symbols by name.
inline std::string atom_text(const t_atom &a)
{
    switch (a.type) {
    case atomtype_long: return std::to_string(a.value.w_long);
    case atomtype_float: return std::to_string(a.value.w_float);
    case atomtype_sym: return a.value.w_sym ? a.value.w_sym->name : "";
    default: return "?";
    }
}

// A message as one line: the selector, then each atom after a blank.
inline std::string message_text(t_symbol *s, long ac, const t_atom *av)
{
    std::string line = s ? s->name : "";
    for (long i = 0; i < ac; i++)
        line += " " + atom_text(av[i]);
    return line;
}

} // namespace nox_test

#endif
