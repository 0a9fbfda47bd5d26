// active: reports whether its patcher's window is the active one. The patcher's view calls its
// int method with 1 or 0 when it becomes active or inactive.
#include <mutex>

#include "core/kernel/atom.h"
#include "core/kernel/class.h"
#include "core/kernel/globalsymbol.h"
#include "core/kernel/kernel_internal.h"
#include "core/kernel/object.h"
#include "core/kernel/outlet.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysstring.h"
#include "internals/gates.h"

namespace {

using nox_kernel_internal::as_method;

t_noxclass *s_active_class = nullptr;

// Any non-zero value collapses to 1, so 5 gives 1 and 0 gives 0.
void active_int(t_object *x, t_atom_long v)
{
    outlet_int(x->o_outlet, v != 0 ? 1 : 0);
}

void active_assist(t_object *, void *, long, long index, char *text)
{
    if (text && index == 0)
        strncpy_zero(text, " 1 When Window Active, O When Window Inactive", ASSIST_STRING_MAXSIZE);
}

// The outlet pointer is not stored in a field; active_int reaches it through the object's
// o_outlet.
void *active_new(void)
{
    auto *x = static_cast<t_object *>(object_alloc(s_active_class));
    if (x)
        outlet_new(x, "int");
    return x;
}

} // namespace

void active_initclass(void)
{
    static std::once_flag once;
    std::call_once(once, [] {
        // Instances are a bare t_object with no arguments and no state beyond their outlet.
        t_noxclass *c = class_new("active", as_method(active_new), nullptr, sizeof(t_object), nullptr, 0);
        if (!c)
            return;
        class_addmethod(c, as_method(active_int), "int", atomtype_long, 0);
        class_addmethod(c, as_method(active_assist), "assist", atomtype_private, 0);
        class_register(gensym("box"), c);
        s_active_class = c;
    });
}
