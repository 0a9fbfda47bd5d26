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
    EVENTSTATE_KEY_SHIFT = 2,
    EVENTSTATE_KEY_CONTROL = 3,
    EVENTSTATE_KEY_OPTION = 4,
    EVENTSTATE_KEY_CAPSLOCK = 5,
    EVENTSTATE_KEY_LEFTBUTTON = 6, /* the left mouse button */
    /* Any key by the toolkit's key code: EVENTSTATE_KEY_CODE + code (0 to 0xffff). */
    EVENTSTATE_KEY_CODE = 0x10000
} t_eventstate_key;

/* Answers non-zero while the key is held now. */
typedef long (*t_eventstate_keyhook)(t_eventstate_key key);

/* Installs the key-state hook; null removes it (no key held). */
void eventstate_setkeyhook(t_eventstate_keyhook hook);

/* Answers non-zero while the application is the foreground process. */
typedef long (*t_eventstate_foregroundhook)(void);
/* Installs the foreground hook; null removes it (never in front). */
void eventstate_setforegroundhook(t_eventstate_foregroundhook hook);

/* 1 while the key is held (asked through the hook), else 0. */
short eventstate_keydown(long key);
/* 1 while the application is in front (asked through the hook), else 0. */
short eventstate_inforeground(void);

/* 1 while Command and period are held together and the application is in front, else 0. The
 * scheduler asks it before each run of its queue and stops when it answers 1. */
short CmdPeriodDown(void);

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
