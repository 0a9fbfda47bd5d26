// Key event dispatch to the listener hooks and the shared outlets of the key classes.
#include "core/shell/keyevent.h"

#include "core/kernel/outlet.h"
#include "core/kernel/symbol.h"

t_outlet *g_key_keyout = nullptr;
t_outlet *g_key_codeout = nullptr;
t_outlet *g_key_modout = nullptr;
t_outlet *g_key_picodeout = nullptr;
t_outlet *g_keyup_keyout = nullptr;
t_outlet *g_keyup_codeout = nullptr;
t_outlet *g_keyup_modout = nullptr;
t_outlet *g_keyup_picodeout = nullptr;

namespace {

// The hook symbols, looked up once; their things are read on every event, so a hook bound later
// is called from then on.
t_symbol *hook_symbol(bool down)
{
    // Function-local statics intern each name only once, on the first event.
    static t_symbol *const s_down = gensym("##keylistener##");
    static t_symbol *const s_up = gensym("##keyuplistener##");
    return down ? s_down : s_up;
}

long dispatch(bool down, t_outlet *keyout, t_outlet *codeout, t_outlet *modout, t_outlet *picodeout,
              t_atom_long character, t_atom_long code, t_atom_long flags, t_atom_long picode)
{
    // The hook is read from the symbol on every call, so binding or unbinding it takes effect at
    // the next event. It runs even when flags carry KEYEVENT_SUPPRESS, because only
    // nox_dounicodekey checks that flag.
    if (void *hook = hook_symbol(down)->thing)
        reinterpret_cast<t_keylistener>(hook)(character, code, flags, picode);
    // The result is 0 when no outlet exists. Once any outlet exists it is 1, even when the event
    // is then suppressed.
    if (!keyout && !codeout && !modout && !picodeout)
        return 0;
    nox_dounicodekey(keyout, codeout, modout, picodeout, character, code, flags, picode);
    return 1;
}

} // namespace

t_atom_long keyevent_classicmodifiers(t_atom_long flags)
{
    static const struct {
        t_atom_long flag;
        t_atom_long classic;
    } map[] = {{KEYEVENT_COMMAND, 256}, {KEYEVENT_SHIFT, 512}, {KEYEVENT_CAPSLOCK, 1024},
               {KEYEVENT_OPTION, 2048}, {KEYEVENT_CONTROL, 4096}};
    t_atom_long m = 0;
    // Example: flags SHIFT|OPTION (2|8 = 10) give 512|2048 = 2560. KEYEVENT_SUPPRESS (512) has no
    // entry, so it never reaches the result.
    for (const auto &e : map)
        if (flags & e.flag)
            m |= e.classic;
    return m;
}

void nox_dounicodekey(t_outlet *keyout, t_outlet *codeout, t_outlet *modout, t_outlet *picodeout,
                      t_atom_long character, t_atom_long code, t_atom_long flags, t_atom_long picode)
{
    if (flags & KEYEVENT_SUPPRESS)
        return;
    // The rightmost outlet is sent first, so by the time the key outlet fires, the code and
    // modifier values have already gone out.
    if (picodeout)
        outlet_int(picodeout, picode);
    if (modout)
        outlet_int(modout, keyevent_classicmodifiers(flags));
    if (codeout && code != -1)
        outlet_int(codeout, code);
    if (keyout && character != 0)
        outlet_int(keyout, character);
}

long nox_unicodekeydown(t_atom_long character, t_atom_long code, t_atom_long flags, t_atom_long picode)
{
    // Presses use the key class's outlets; releases, below, use the keyup class's outlets.
    return dispatch(true, g_key_keyout, g_key_codeout, g_key_modout, g_key_picodeout, character, code, flags,
                    picode);
}

long nox_unicodekeyup(t_atom_long character, t_atom_long code, t_atom_long flags, t_atom_long picode)
{
    return dispatch(false, g_keyup_keyout, g_keyup_codeout, g_keyup_modout, g_keyup_picodeout, character, code,
                    flags, picode);
}
