// freebang: sends bang when its patcher is freed; the patcher calls its "freebang" method then.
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

// Set by freebang_initclass only after registration succeeds; freebang_new allocates from it, so
// instances can be made only once the class is registered.
t_noxclass *s_freebang_class = nullptr;

void freebang_freebang(t_object *x)
{
    outlet_bang(x->o_outlet);
}

void freebang_assist(t_object *, void *, long, long index, char *text)
{
    // kind is not checked, so inlet 0 and outlet 0 both show this text; any other index leaves
    // text untouched.
    if (text && index == 0)
        strncpy_zero(text, " Sends bang When Patcher Is Freed", ASSIST_STRING_MAXSIZE);
}

void *freebang_new(void)
{
    auto *x = static_cast<t_object *>(object_alloc(s_freebang_class));
    if (x)
        outlet_new(x, "bang");
    return x;
}

} // namespace

void freebang_initclass(void)
{
    static std::once_flag once;
    std::call_once(once, [] {
        t_noxclass *c = class_new("freebang", as_method(freebang_new), nullptr, sizeof(t_object), nullptr, 0);
        if (!c)
            return;
        class_addmethod(c, as_method(freebang_freebang), "freebang", atomtype_private, 0);
        class_addmethod(c, as_method(freebang_assist), "assist", atomtype_private, 0);
        class_register(gensym("box"), c);
        // If class_new fails, this stays null, and call_once still counts the lambda as run, so
        // later calls do not retry.
        s_freebang_class = c;
    });
}
