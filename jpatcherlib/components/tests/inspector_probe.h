// A plain object class with an obex for the inspector's view tests: each test gives its objects
// the attributes (and annotations) the views are to show.
#ifndef NOX_COMPONENTS_TESTS_INSPECTOR_PROBE_H
#define NOX_COMPONENTS_TESTS_INSPECTOR_PROBE_H

#include <cstddef>

#include "core/kernel/class.h"
#include "core/kernel/classlookup.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/kernel_internal.h"
#include "core/kernel/object.h"
#include "core/kernel/registry.h"
#include "core/kernel/symbol.h"

namespace inspector_probe {

struct Probe {
    t_object ob;
    void *obex;
};

inline void *probe_new(t_symbol *s, long, t_atom *)
{
    t_noxclass *c = class_findbyname(_sym_nobox, s);
    return c ? object_alloc(c) : nullptr;
}

// Registers the class under that name (once) in "nobox".
inline void probe_class_init(const char *name)
{
    if (class_findbyname(_sym_nobox, gensym(name)))
        return;
    t_noxclass *c = class_new(name, nox_kernel_internal::as_method(probe_new), nullptr, sizeof(Probe), nullptr,
                              atomtype_gimme, 0);
    class_obexoffset_set(c, offsetof(Probe, obex));
    class_register(_sym_nobox, c);
}

// A new object of the class (made first when needed); the caller frees it.
inline t_object *probe_new_of(const char *name)
{
    probe_class_init(name);
    return static_cast<t_object *>(object_new_typed(_sym_nobox, gensym(name), 0, nullptr));
}

} // namespace inspector_probe

#endif
