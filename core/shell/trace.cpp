// The trace switch and the debug record object.
#include "core/shell/trace.h"

#include <stdarg.h>
#include <stddef.h>

#include "core/kernel/atom.h"
#include "core/kernel/attr.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/class.h"
#include "core/kernel/kernel_internal.h"
#include "core/kernel/msgstack.h"
#include "core/kernel/object.h"
#include "core/kernel/registry.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/shell/jmenu.h"
#include "core/shell/nox_app.h"

using nox_kernel_internal::as_method;

char g_nox_trace = 0;
char g_nox_tracewait = 0;

namespace {

// Null leaves trace_show with only the check mark to update.
void (*s_redraw)(void) = nullptr;

// Its enabledebug field is the class's "enabledebug" char attribute, reached through its offset;
// record calls write only while it is non-zero.
struct t_noxdebug {
    t_object ob;
    char enabledebug;
};

t_noxclass *s_noxdebug_class = nullptr;
// The single instance, made on demand by noxdebug_makeinstance; nothing here sets it back to null.
t_noxdebug *s_noxdebug = nullptr;

// Called after every change of g_nox_trace, so the "traceenable" check mark and the watchpoints
// follow the switch.
void trace_show(void)
{
    jmenu_command_setstate(gensym("traceenable"), g_nox_trace);
    if (s_redraw)
        s_redraw();
}

// The object a record call writes to, or null when recording is not possible.
t_noxdebug *recorder(void)
{
    if (!s_noxdebug_class)
        return nullptr;
    noxdebug_makeinstance();
    return (s_noxdebug && s_noxdebug->enabledebug) ? s_noxdebug : nullptr;
}

} // namespace

void trace_setredrawhook(void (*fn)(void)) { s_redraw = fn; }

void trace_enable(short on)
{
    if (on) {
        // Only the switch from off to on takes the lock: a second "on" must not leave overdrive
        // locked for good, since only one "off" will follow.
        if (g_nox_trace)
            return;
        nox_lockoverdrive(nullptr, 0);
    } else if (!g_nox_trace) {
        return;
    }
    // Cleared also on the paused-at-a-step path below, which returns before g_nox_trace changes.
    g_nox_tracewait = 0;
    if (!on && msg_debug_canstep()) {
        // The debugger is paused at a step: let it run on; tracing ends when it is done.
        msg_debug_autocontinue();
        return;
    }
    // Any non-zero "on" is stored as 1.
    g_nox_trace = on ? 1 : 0;
    msg_debug_settracing(g_nox_trace);
    trace_show();
    // Pairs with the lock taken above: overdrive stays locked for as long as g_nox_trace is 1.
    if (!g_nox_trace)
        nox_unlockoverdrive(nullptr, 0);
}

void tracing_ended(void)
{
    // The guard keeps the overdrive lock from being released twice when trace_enable has already
    // switched tracing off.
    if (!g_nox_trace)
        return;
    g_nox_trace = 0;
    g_nox_tracewait = 0;
    msg_debug_settracing(0);
    trace_show();
    nox_unlockoverdrive(nullptr, 0);
}

// ---- the debug record object ---------------------------------------------------------------------------

long noxdebug_isenabled(void) { return s_noxdebug ? s_noxdebug->enabledebug : 0; }

// Answers -1 with no recorder or no name. The first use of a name adds an "atom" attribute of that
// name; later calls only set its value. Errors from adding or setting are passed back.
long noxdebug_setatoms(t_symbol *name, long argc, t_atom *argv)
{
    t_noxdebug *x = recorder();
    if (!x || !name)
        return -1;
    if (!object_attr_get(x, name)) {
        t_noxerr err = object_addattr_atoms(&x->ob, name->name, gensym("atom"), 0, 0, nullptr);
        if (err)
            return err;
    }
    return object_attr_setvalueof(x, name, argc, argv);
}

long noxdebug_setparse(t_symbol *name, const char *text)
{
    // Answers 0, not -1, when nothing records, and skips the parsing altogether.
    if (!recorder())
        return 0;
    long ac = 0;
    t_atom *av = nullptr;
    atom_setparse(&ac, &av, text);
    long r = noxdebug_setatoms(name, ac, av);
    // The parsed atoms are freed here whatever noxdebug_setatoms answered.
    sysmem_freeptr(av);
    return r;
}

long noxdebug_setformat(t_symbol *name, const char *format, ...)
{
    // Same as noxdebug_setparse, but the atoms come from the format and its arguments.
    if (!recorder())
        return 0;
    long ac = 0;
    t_atom *av = nullptr;
    va_list args;
    va_start(args, format);
    atom_setformat_va(&ac, &av, format, args);
    va_end(args);
    long r = noxdebug_setatoms(name, ac, av);
    sysmem_freeptr(av);
    return r;
}

void noxdebug_makeinstance(void)
{
    // Keeps a single instance, and does nothing until noxdebug_initclass has registered the class.
    if (s_noxdebug || !s_noxdebug_class)
        return;
    s_noxdebug = static_cast<t_noxdebug *>(object_new(gensym("nobox"), gensym("noxdebug")));
}

void noxdebug_initclass(void)
{
    // Runs once; if class_new fails, the class stays null and every record call keeps returning at
    // once.
    if (s_noxdebug_class)
        return;
    t_noxclass *c = class_new("noxdebug", as_method(noxdebug_new), as_method(noxdebug_free), sizeof(t_noxdebug),
                              nullptr, 0);
    if (!c)
        return;
    class_addattr(c, attr_offset_new("enabledebug", gensym("char"), 0, nullptr, nullptr,
                                     offsetof(t_noxdebug, enabledebug)));
    class_register(gensym("nobox"), c);
    s_noxdebug_class = c;
}

t_object *noxdebug_new(void)
{
    noxdebug_initclass();
    if (!s_noxdebug_class)
        return nullptr;
    auto *x = static_cast<t_noxdebug *>(object_alloc(s_noxdebug_class));
    if (!x)
        return nullptr;
    x->enabledebug = 0;
    // Registered under a fresh unique name, then bound to the symbol "noxdebug" so it can be found
    // by that name.
    object_register(gensym("nobox"), symbol_unique(), x);
    gensym("noxdebug")->thing = &x->ob;
    return &x->ob;
}

// Nothing to release.
void noxdebug_free(t_object *) {}
