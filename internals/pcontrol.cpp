// pcontrol: opens, closes and enables the subpatchers connected to its outlet; loads patchers.
#include "internals/pcontrol.h"

#include <mutex>

#include "core/files/loader.h"
#include "core/kernel/atom.h"
#include "core/kernel/class.h"
#include "core/kernel/globalsymbol.h"
#include "core/kernel/kernel_internal.h"
#include "core/kernel/object.h"
#include "core/kernel/outlet.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysstring.h"
#include "core/shell/post.h"
#include "core/sched/defer.h"
#include "jpatcherlib/model/jpatcher_accessors.h"

namespace {

using nox_kernel_internal::as_method;

// p_outlet goes to the patchers to be controlled; p_patcher is the patcher that held "#P" at
// creation, or null.
struct t_pcontrol {
    t_object p_ob;
    void *p_outlet;
    t_object *p_patcher;
};

t_noxclass *s_pcontrol_class = nullptr;

// The class name of the connected objects that are told: that of pcontrol's own patcher, so only
// subpatchers; a pcontrol made outside a patcher uses the patcher class's name.
t_symbol *patcher_classname(t_pcontrol *x)
{
    // The class name of the patcher holding pcontrol, so outlet_msg reaches only connected objects
    // of that class.
    t_symbol *cn = x->p_patcher ? object_classname(x->p_patcher) : nullptr;
    return cn ? cn : gensym("jpatcher");
}

void pcontrol_dowhat(t_pcontrol *x, t_symbol *s, short, t_atom *)
{
    // "open" becomes "dblclick"; any other selector, which here can only be "close", becomes
    // "wclose".
    t_symbol *sel = s == gensym("open") ? gensym("dblclick") : gensym("wclose");
    outlet_msg(static_cast<t_outlet *>(x->p_outlet), patcher_classname(x), sel, nullptr, nullptr);
}

void pcontrol_what(t_pcontrol *x, t_symbol *s, long argc, t_atom *argv)
{
    // The window action runs later through defer_low; the arguments are carried along.
    defer_low(x, as_method(pcontrol_dowhat), s, static_cast<short>(argc), argv);
}

void pcontrol_doenable(t_pcontrol *x, t_symbol *, short argc, t_atom *argv)
{
    t_atom values[2];
    // A missing argument counts as 0.
    atom_setlong(&values[0], argc > 0 ? atom_getlong(&argv[0]) : 0);
    atom_setlong(&values[1], argc > 1 ? atom_getlong(&argv[1]) : 0);
    // outlet_msg takes the argument count cast to a pointer, here 2 for the two values sent as
    // "setrock".
    outlet_msg(static_cast<t_outlet *>(x->p_outlet), patcher_classname(x), gensym("setrock"),
               reinterpret_cast<void *>(static_cast<t_ptr_int>(2)), values);
}

void pcontrol_enable(t_pcontrol *x, t_atom_long n, t_atom_long m)
{
    t_atom a[2];
    atom_setlong(&a[0], n);
    atom_setlong(&a[1], m);
    // The values travel as atoms because defer_low passes only a selector and an atom list.
    defer_low(x, as_method(pcontrol_doenable), gensym("enable"), 2, a);
}

void pcontrol_doload(t_pcontrol *x, t_symbol *s, short argc, t_atom *argv)
{
    // The first argument must be a symbol naming the file; anything else does nothing.
    if (argc < 1 || !argv || argv[0].type != atomtype_sym || !argv[0].value.w_sym)
        return;
    // "shroud" loads without showing; "loadunique" asks for a unique load; "load" shows and allows
    // repeats.
    const long show = s == gensym("shroud") ? 0 : 1;
    const long unique = s == gensym("loadunique") ? 1 : 0;
    t_noxerr err = 0;
    // "load foo 1 2" passes "foo" with the two atoms after it as arguments; only a failed load
    // that set err is reported.
    if (!nameload_unique(argv[0].value.w_sym->name, argc - 1, argv + 1, show, unique, &err) && err)
        object_error(&x->p_ob, "%s: can't find file", argv[0].value.w_sym->name);
}

void pcontrol_load(t_pcontrol *x, t_symbol *s, long argc, t_atom *argv)
{
    defer_low(x, as_method(pcontrol_doload), s, static_cast<short>(argc), argv);
}

void pcontrol_dohelp(t_pcontrol *, t_symbol *, short argc, t_atom *argv)
{
    // Opens the help for the named class; a missing or non-symbol name does nothing.
    if (argc > 0 && argv[0].type == atomtype_sym && argv[0].value.w_sym)
        classname_openhelp(argv[0].value.w_sym->name);
}

void pcontrol_help(t_pcontrol *x, t_symbol *name)
{
    t_atom a;
    atom_setsym(&a, name);
    defer_low(x, as_method(pcontrol_dohelp), gensym("help"), 1, &a);
}

void pcontrol_assist(t_pcontrol *, void *, long kind, long, char *text)
{
    if (!text)
        return;
    // Kind 1 describes the inlet; any other kind is answered as the outlet.
    strncpy_zero(text,
                 kind == 1 ? " Control Message to Send to Patcher Window" : " Connect to Inlet of Patcher to be Controlled",
                 ASSIST_STRING_MAXSIZE);
}

void *pcontrol_new(void)
{
    auto *x = static_cast<t_pcontrol *>(object_alloc(s_pcontrol_class));
    if (!x)
        return nullptr;
    x->p_outlet = outlet_new(x, nullptr);
    // Whatever "#P" holds when the object is made, kept for patcher_classname.
    x->p_patcher = gensym("#P")->thing;
    return x;
}

} // namespace

void pcontrol_initclass(void)
{
    // call_once registers the class a single time.
    static std::once_flag once;
    std::call_once(once, [] {
        t_noxclass *c = class_new("pcontrol", as_method(pcontrol_new), nullptr, sizeof(t_pcontrol), nullptr, 0);
        if (!c)
            return;
        // The second enable value defaults to 0 when omitted.
        class_addmethod(c, as_method(pcontrol_enable), "enable", atomtype_long, atomtype_deflong, 0);
        class_addmethod(c, as_method(pcontrol_what), "close", atomtype_gimme, 0);
        class_addmethod(c, as_method(pcontrol_what), "open", atomtype_gimme, 0);
        class_addmethod(c, as_method(pcontrol_load), "load", atomtype_gimme, 0);
        class_addmethod(c, as_method(pcontrol_load), "shroud", atomtype_gimme, 0);
        class_addmethod(c, as_method(pcontrol_load), "loadunique", atomtype_gimme, 0);
        class_addmethod(c, as_method(pcontrol_help), "help", atomtype_sym, 0);
        class_addmethod(c, as_method(pcontrol_assist), "assist", atomtype_private, 0);
        class_register(gensym("box"), c);
        s_pcontrol_class = c;
    });
}
