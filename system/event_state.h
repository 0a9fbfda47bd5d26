/* Event state: whether modifier keys are held at this moment, and a tick count that never
 * repeats.
 *
 * The key state comes from the user interface, which installs a hook at start-up that reads the
 * toolkit's real-time modifier keys (Command is the Control key on Linux). Without a hook (a
 * headless run) no key is held. Tests install a hook of their own to inject keys.
 *
 * Any thread. C-compatible. */
#ifndef NOX_SYSTEM_EVENT_STATE_H
#define NOX_SYSTEM_EVENT_STATE_H

#include "core/kernel/kernel_types.h"

NOX_EXTERN_C_BEGIN

/* The keys a hook is asked about. */
typedef enum _eventstate_key {
    EVENTSTATE_KEY_COMMAND = 1,
    EVENTSTATE_KEY_SHIFT = 2
} t_eventstate_key;

/* Answers non-zero while the key is held now. */
typedef long (*t_eventstate_keyhook)(t_eventstate_key key);

/* Installs the key-state hook; null removes it (no key held). */
void eventstate_setkeyhook(t_eventstate_keyhook hook);

/* 1 while the Command key is held, else 0. */
short CmdKeyDown(void);
/* 1 while the Shift key is held, else 0. */
short ShiftKeyDown(void);

/* The system tick count (sixtieths of a second, systime_ticks), made strictly increasing: a call
 * within the same tick as the previous one answers the previous value plus 1. The last value is
 * kept with an atomic compare-and-swap, so values never repeat across threads either. */
t_atom_long UniqueTickCount(void);

/* Replaces the tick source (tests); null restores systime_ticks. */
typedef t_atom_ulong (*t_eventstate_tickfn)(void);
void eventstate_settickfn(t_eventstate_tickfn fn);

NOX_EXTERN_C_END

#endif
