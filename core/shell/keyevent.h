/* Key event dispatch: every key pressed or released in a patcher window reaches an optional
 * listener hook and then every key (or keyup) object at once, through four shared outlets per
 * class that own nothing and that every instance's outlets are connected to.
 *
 * The shared outlets are made and set by the key classes (internals/key.cpp) with their first
 * instance and live to the end of the process; until then they are null and an event goes only
 * to the hook. The listener hooks are the things of the symbols "##keylistener##" (presses) and
 * "##keyuplistener##" (releases): a function taking the four values, bound by whoever wants one.
 *
 * Main thread only (the patcher view's key handling). C-compatible. */
#ifndef NOX_SHELL_KEYEVENT_H
#define NOX_SHELL_KEYEVENT_H

#include "core/kernel/kernel_types.h"

NOX_EXTERN_C_BEGIN

struct _outlet;

/* The kernel's modifier flags of a key event. */
enum {
    KEYEVENT_COMMAND = 1,
    KEYEVENT_SHIFT = 2,
    KEYEVENT_CONTROL = 4,
    KEYEVENT_OPTION = 8,
    KEYEVENT_CAPSLOCK = 256,
    KEYEVENT_SUPPRESS = 512 /* set by callers whose event must not reach the key objects */
};

/* The listener hook's type: character, platform code, modifier flags, independent code. */
typedef void (*t_keylistener)(t_atom_long character, t_atom_long code, t_atom_long flags, t_atom_long picode);

/* The shared outlets of the key class (presses) and of the keyup class (releases). */
extern struct _outlet *g_key_keyout;
extern struct _outlet *g_key_codeout;
extern struct _outlet *g_key_modout;
extern struct _outlet *g_key_picodeout;
extern struct _outlet *g_keyup_keyout;
extern struct _outlet *g_keyup_codeout;
extern struct _outlet *g_keyup_modout;
extern struct _outlet *g_keyup_picodeout;

/* A key press: runs the "##keylistener##" hook when one is bound, then sends the event through
 * the key outlets. 1 when they exist, 0 when no key object was ever made. character is 0 for a
 * key without one, code -1 when the platform has none. */
long nox_unicodekeydown(t_atom_long character, t_atom_long code, t_atom_long flags, t_atom_long picode);
/* The same for a release, with "##keyuplistener##" and the keyup outlets. */
long nox_unicodekeyup(t_atom_long character, t_atom_long code, t_atom_long flags, t_atom_long picode);

/* Sends one event on the given outlets (any may be null), rightmost first: the independent code,
 * the modifiers in the classic layout (command 256, shift 512, caps lock 1024, option 2048,
 * control 4096; other bits dropped), the platform code unless it is -1, the character unless it
 * is 0. Nothing at all when flags has KEYEVENT_SUPPRESS. */
void nox_dounicodekey(struct _outlet *keyout, struct _outlet *codeout, struct _outlet *modout,
                      struct _outlet *picodeout, t_atom_long character, t_atom_long code, t_atom_long flags,
                      t_atom_long picode);

/* The kernel's modifier flags in the classic layout sent on the modifier outlet. */
t_atom_long keyevent_classicmodifiers(t_atom_long flags);

NOX_EXTERN_C_END

#endif
